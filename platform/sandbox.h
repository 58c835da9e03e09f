// Confinement: once it has started, the process can do little but write its reply. On Linux a
// seccomp allow-list of the calls the program makes; on FreeBSD Capsicum's capability mode, with
// standard input unusable and standard output and error limited to writing.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <linux/audit.h>
#include <linux/filter.h>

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
#endif

// How confinement went.
enum class Confinement {
  confined,     // the system confines the process from now on
  unavailable,  // the system has no such confinement (an old kernel, an emulator): runs on
  failed,       // the system has it and refused: a fault, to be reported
};

// The steps that confine a process, as a seam for tests. Each returns 0, or -1 with errno set.
struct ConfinementSteps {
  // Narrows standard descriptor `fd`: 0 to nothing, 1 and 2 to writing and waiting for room.
  // nullptr where the system confines without narrowing descriptors.
  int (*narrowDescriptor)(int fd);
  // Enters confinement, for good.
  int (*enter)();
};

// Takes `steps`: descriptors 0, 1 and 2 first, then entering. A descriptor that is closed (EBADF)
// or already narrower than asked (ENOTCAPABLE) stays as it is. ENOSYS from any step, or EINVAL
// from entering (a kernel built without the feature), means that the system has no such
// confinement; any other error is a failure.
Confinement confineWith(const ConfinementSteps& steps);

// Confines this process with the system's own steps. Unavailable where none is built in: other
// systems and ABIs, and builds without QUORVEL_SANDBOX (the sanitizers', whose runtimes make
// calls of their own).
Confinement confineProcess();

// Whether the program must stop after `outcome`: a failure always; no confinement at all only
// where the build requires it (QUORVEL_REQUIRE_SANDBOX, for packagers).
bool mustStop(Confinement outcome);

#if defined(__linux__)
// The most instructions the allow-list takes.
inline constexpr std::size_t mostFilterInstructions = 160;

// A classic BPF program for seccomp.
struct SeccompProgram {
  sock_filter code[mostFilterInstructions];
  std::size_t length = 0;
};

// The allow-list for this build's ABI (x86-64, i386 or arm; empty for others): the calls this
// program makes once confined, each with the arguments it passes where they matter, and
// `refusal` as the action for every other call. Exposed so that tests can run it over chosen
// calls, even where the kernel cannot install it.
SeccompProgram allowList(std::uint32_t refusal);
#endif
