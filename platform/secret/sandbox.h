// Confinement: once it has started, the process can do little but write its reply. On Linux a
// seccomp allow-list of the calls the program makes; on FreeBSD Capsicum's capability mode, with
// standard input unusable, standard output and error limited to writing, and no other
// descriptor left open.
//
// The rule a reader can check against sandbox_linux.cpp and sandbox_freebsd.cpp:
//   refused   : whenever the system has confinement and a step is refused, the outcome is a
//               failure that names the step; the program stops (mustStop).
//   missing   : only EINVAL from installing, where PR_GET_SECCOMP shows no filter of a parent's
//               (0, or EINVAL without seccomp), is a system without filters (a kernel built
//               so, qemu-user): the program runs on unconfined. Under a parent's filter EINVAL
//               is the parent's; ENOSYS, and any failure of no_new_privs, always are.
//   loads     : a list that the kernel would not load is a failure, found before installing.
//   in force  : a filter counts only once a call it answers in its own way gets that answer.
//   no exec   : a personality that makes readable memory executable (READ_IMPLIES_EXEC, which
//               a 32-bit exec keeps) stops the program, and so does one that cannot be known on
//               a 32-bit ABI: what is mapped already stays executable. It is read by asking,
//               else by setting PER_LINUX or PER_LINUX32, whichever a parent's filter admits
//               (each gives the one before it); each failure names what was seen.
//   limits    : a parent's filter that imitates a kernel without filters (PR_GET_SECCOMP 0 or
//               EINVAL, installing EINVAL) cannot be told from one; nor one that fakes the
//               install and the probe. QUORVEL_REQUIRE_SANDBOX stops the program there too.
#pragma once

// How confinement went.
enum class Confinement {
  confined,     // the system confines the process from now on
  unavailable,  // the system has no such confinement (an old kernel, an emulator): runs on
  failed,       // the system has it and refused a step: a fault, to be reported
};

// The step of confining that the system refused.
enum class ConfinementStep {
  none,
  readImpliesExec,       // Linux: a personality that makes readable memory executable
  unknownPersonality,    // Linux, 32-bit: a personality that no request admitted could read
  seccompMode,           // Linux: prctl(PR_GET_SECCOMP)
  noNewPrivileges,       // Linux: prctl(PR_SET_NO_NEW_PRIVS)
  allowList,             // Linux: the list itself, which the kernel would not load
  filter,                // Linux: installing the list, by prctl(PR_SET_SECCOMP)
  filterInForce,         // Linux: the filter did not answer its own probe, so is not in force
  descriptor,            // FreeBSD: cap_rights_limit on standard input, output or error
  inheritedDescriptors,  // FreeBSD: closing the descriptors from 3 up (close_range)
  capabilityMode,        // FreeBSD: cap_enter
};

// The outcome, and with a failure the step refused.
struct ConfinementResult {
  Confinement outcome = Confinement::unavailable;
  ConfinementStep refused = ConfinementStep::none;
  // Linux: a parent's seccomp filter was in force (PR_GET_SECCOMP), which may kill calls that
  // the program's own list admits.
  bool parentFilters = false;
};

// FreeBSD's steps, as a seam for tests. Each returns 0, or -1 with errno set.
struct ConfinementSteps {
  // Narrows standard descriptor `fd`: 0 to nothing, 1 and 2 to writing and waiting for room.
  int (*narrowDescriptor)(int fd);
  // Closes every descriptor from 3 up: capability mode leaves an inherited one usable.
  int (*closeInherited)();
  // Enters confinement, for good.
  int (*enter)();
};

// Takes `steps`: descriptors 0, 1 and 2, then the rest, then entering. A standard descriptor
// that is closed (EBADF) or already narrower than asked (ENOTCAPABLE) stays as it is. ENOSYS
// from narrowing or entering means that the system has no such confinement; any other error
// is a failure.
ConfinementResult confineWith(const ConfinementSteps& steps);

// Confines this process with the system's own steps. Unavailable where none is built in: other
// systems and ABIs, and builds without QUORVEL_SANDBOX (the sanitizers', whose runtimes make
// calls of their own).
ConfinementResult confineProcess();

// Whether the program must stop after `outcome`: a failure always; no confinement at all only
// where the build requires it (QUORVEL_REQUIRE_SANDBOX, for packagers).
bool mustStop(Confinement outcome);
