// Linux's confinement: a seccomp allow-list, installed through seams that tests feed every
// answer. Built only on Linux (sandbox_linux.cpp); the rule it follows is at the top of
// sandbox.h.
#pragma once

#include <linux/audit.h>

#include <cerrno>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/secret/sandbox.h"
#include "platform/secret/seccomp_program.h"

// The ABIs that have an allow-list, and the architecture word their calls arrive with.
#if defined(__x86_64__)
#define QUORVEL_HAS_ALLOW_LIST 1
inline constexpr std::uint32_t allowListArch = AUDIT_ARCH_X86_64;
#elif defined(__i386__)
#define QUORVEL_HAS_ALLOW_LIST 1
inline constexpr std::uint32_t allowListArch = AUDIT_ARCH_I386;
#elif defined(__arm__)
#define QUORVEL_HAS_ALLOW_LIST 1
inline constexpr std::uint32_t allowListArch = AUDIT_ARCH_ARM;
#endif

// Linux's calls, as a seam for tests. Each returns what the call returns, -1 with errno set.
struct SeccompCalls {
  int (*personality)(unsigned long persona);  // personality(persona): the one before it
  int (*seccompMode)();             // prctl(PR_GET_SECCOMP): 0, or 2 under a parent's filter
  int (*newPrivilegesForbidden)();  // prctl(PR_GET_NO_NEW_PRIVS): 0 or 1
  int (*forbidNewPrivileges)();     // prctl(PR_SET_NO_NEW_PRIVS, 1)
  int (*closeRange)();  // close_range(3, ~0U, 0): every descriptor from 3 up, since Linux 5.9
  void (*closeEach)();  // close() on each descriptor from 3 up to the limit: where it is not
  int (*install)(const SeccompProgram& list);  // prctl(PR_SET_SECCOMP): this thread and its own
  bool (*inForce)();                           // whether the probe call got the list's own answer
};

// Confines with `calls` and `list`, by the rule at the top of sandbox.h.
ConfinementResult confineWithSeccomp(const SeccompCalls& calls, const SeccompProgram& list);

// The action for a refused call on kernel `release` (uname's): SECCOMP_RET_KILL_PROCESS from
// 4.14, else SECCOMP_RET_TRAP, whose SIGSYS ends the process too; never the old KILL, which
// ends only the calling thread. Read from the release rather than asked of seccomp(2), which
// systemd's @system-service filter answers by killing the process.
std::uint32_t refusalFor(std::string_view release);

// What the list answers to getppid, a call that cannot fail and that the program never makes
// otherwise: an error that no kernel gives for it, so that getting it shows the list in force.
inline constexpr int probeAnswer = ENOTRECOVERABLE;

// The allow-list for this build's ABI (x86-64, i386 or arm; empty for others): the calls this
// program makes once confined, each with the arguments it passes where they matter, and
// `refusal` as the action for every other call. Exposed so that tests can run it over chosen
// calls, even where the kernel cannot install it. `more` are rules added to it, for tests of
// the room left.
SeccompProgram allowList(std::uint32_t refusal, std::span<const SeccompRule> more = {});
