#include "platform/sandbox.h"

#include <cerrno>

#if defined(__linux__)
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#elif defined(__FreeBSD__)
#include <pthread.h>
#include <sys/capsicum.h>
#include <unistd.h>
#endif

namespace {

// ENOTCAPABLE where the system has it: a descriptor already narrower than asked.
#if defined(ENOTCAPABLE)
constexpr int alreadyNarrower = ENOTCAPABLE;
#else
constexpr int alreadyNarrower = -1;
#endif

#if defined(__linux__) && QUORVEL_SANDBOX && defined(QUORVEL_HAS_ALLOW_LIST)
#define QUORVEL_SECCOMP 1
#endif

}  // namespace

Confinement confineWith(const ConfinementSteps& steps) {
  if (steps.narrowDescriptor != nullptr) {
    for (int fd = 0; fd <= 2; ++fd) {
      if (steps.narrowDescriptor(fd) == 0) continue;
      if (errno == EBADF || errno == alreadyNarrower) continue;
      return errno == ENOSYS ? Confinement::unavailable : Confinement::failed;
    }
  }
  if (steps.enter() == 0) return Confinement::confined;
  return errno == ENOSYS || errno == EINVAL ? Confinement::unavailable : Confinement::failed;
}

bool mustStop(Confinement outcome) {
#if QUORVEL_REQUIRE_SANDBOX
  return outcome != Confinement::confined;
#else
  return outcome == Confinement::failed;
#endif
}

#if defined(__linux__)
namespace {

// The fields of seccomp_data, as offsets; an argument's two words, least significant first on
// these little-endian ABIs.
constexpr std::uint32_t numberAt = offsetof(seccomp_data, nr);
constexpr std::uint32_t archAt = offsetof(seccomp_data, arch);
constexpr std::uint32_t lowWordAt(int argument) {
  return offsetof(seccomp_data, args) + 8 * static_cast<std::uint32_t>(argument);
}
constexpr std::uint32_t highWordAt(int argument) { return lowWordAt(argument) + 4; }

// Where a conditional jump inside a checked call's block goes.
enum class Target { next, allow, refuse };

// Writes a program a block at a time. A call that is allowed outright takes two instructions;
// a call whose arguments are checked takes a block that ends in its own two returns, allow and
// refuse, so that its jumps need no labels.
class ProgramWriter {
 public:
  explicit ProgramWriter(std::uint32_t refusal) : refusal_(refusal) {}

  void load(std::uint32_t offset) { put(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset)); }
  void give(std::uint32_t action) { put(BPF_STMT(BPF_RET | BPF_K, action)); }
  void refuse() { give(refusal_); }

  // Refuses every call unless the loaded word is `value`.
  void refuseUnless(std::uint32_t value) {
    put(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 1, 0));
    refuse();
  }
  // Refuses every call whose loaded word is at least `value`.
  void refuseAtOrAbove(std::uint32_t value) {
    put(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, value, 0, 1));
    refuse();
  }

  // The call `number` (already loaded) is allowed whatever its arguments.
  void allow(long number) {
    put(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(number), 0, 1));
    give(SECCOMP_RET_ALLOW);
  }

  // The call `number` gets `action` whatever its arguments.
  void answer(long number, std::uint32_t action) {
    put(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(number), 0, 1));
    give(action);
  }

  // Opens the block of checks for `number`; the checks follow, then closeCheck().
  void openCheck(long number) {
    blockStart_ = program_.length;
    put(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(number), 0, 0));
    pending_ = 0;
  }
  // In a block: when the loaded word equals `value`, go to `equal`, else to `other`.
  void whenEqual(std::uint32_t value, Target equal, Target other) {
    jump(BPF_JEQ, value, equal, other);
  }
  // In a block: when the loaded word has any of `bits`, go to `any`, else to `none`.
  void whenAnyBit(std::uint32_t bits, Target any, Target none) { jump(BPF_JSET, bits, any, none); }
  // Ends the block with its two returns and points its jumps at them.
  void closeCheck() {
    const std::size_t allowAt = program_.length;
    give(SECCOMP_RET_ALLOW);
    refuse();
    for (std::size_t k = 0; k < pending_; ++k) {
      sock_filter& jumpHere = program_.code[pendingAt_[k]];
      const auto distance = [&](Target t) {
        return static_cast<std::uint8_t>(t == Target::next    ? 0
                                         : t == Target::allow ? allowAt - pendingAt_[k] - 1
                                                              : allowAt + 1 - pendingAt_[k] - 1);
      };
      jumpHere.jt = distance(pendingTrue_[k]);
      jumpHere.jf = distance(pendingFalse_[k]);
    }
    // The call's own test skips the whole block when the number differs.
    program_.code[blockStart_].jf = static_cast<std::uint8_t>(program_.length - blockStart_ - 1);
  }

  // Checks: argument `argument` is descriptor 1 or 2.
  void checkStandardOutputOrError(long number, int argument) {
    openCheck(number);
    load(highWordAt(argument));
    whenEqual(0, Target::next, Target::refuse);
    load(lowWordAt(argument));
    whenEqual(STDOUT_FILENO, Target::allow, Target::next);
    whenEqual(STDERR_FILENO, Target::allow, Target::refuse);
    closeCheck();
  }
  // Checks: argument `argument` is a null pointer.
  void checkNull(long number, int argument) {
    openCheck(number);
    load(highWordAt(argument));
    whenEqual(0, Target::next, Target::refuse);
    load(lowWordAt(argument));
    whenEqual(0, Target::allow, Target::refuse);
    closeCheck();
  }
  // Checks: argument `argument` has none of `bits`.
  void checkNoBits(long number, int argument, std::uint32_t bits) {
    openCheck(number);
    load(lowWordAt(argument));
    whenAnyBit(bits, Target::refuse, Target::allow);
    closeCheck();
  }
  // Checks: argument `argument` has all of `bits`.
  void checkAllBits(long number, int argument, std::uint32_t bits) {
    openCheck(number);
    load(lowWordAt(argument));
    put(BPF_STMT(BPF_ALU | BPF_AND | BPF_K, bits));
    whenEqual(bits, Target::allow, Target::refuse);
    closeCheck();
  }

  // The program; empty when it did not fit, so that it is never installed cut short, which
  // the kernel would refuse as if it had no filters at all.
  SeccompProgram done() { return overflowed_ ? SeccompProgram{} : program_; }

 private:
  void put(sock_filter instruction) {
    if (program_.length == mostFilterInstructions) {
      overflowed_ = true;
      return;
    }
    program_.code[program_.length++] = instruction;
  }
  void jump(std::uint16_t test, std::uint32_t value, Target yes, Target no) {
    if (pending_ == mostJumpsInABlock) {
      overflowed_ = true;
      return;
    }
    pendingAt_[pending_] = program_.length;
    pendingTrue_[pending_] = yes;
    pendingFalse_[pending_] = no;
    ++pending_;
    put(BPF_JUMP(BPF_JMP | test | BPF_K, value, 0, 0));
  }

  static constexpr std::size_t mostJumpsInABlock = 4;
  const std::uint32_t refusal_;
  SeccompProgram program_;
  bool overflowed_ = false;
  std::size_t blockStart_ = 0;
  std::size_t pending_ = 0;
  std::size_t pendingAt_[mostJumpsInABlock] = {};
  Target pendingTrue_[mostJumpsInABlock] = {};
  Target pendingFalse_[mostJumpsInABlock] = {};
};

#if QUORVEL_SECCOMP
// SECCOMP_RET_KILL_PROCESS where the kernel has it (4.14 and later), else SECCOMP_RET_TRAP,
// whose SIGSYS ends the process too; never the old KILL, which ends only the calling thread.
std::uint32_t refusalAction() {
  std::uint32_t action = SECCOMP_RET_KILL_PROCESS;
  return syscall(SYS_seccomp, SECCOMP_GET_ACTION_AVAIL, 0, &action) == 0 ? action
                                                                         : SECCOMP_RET_TRAP;
}

int enterSeccomp() {
  // Needed to install a filter without privileges; it also keeps any later execve from gaining
  // any.
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -1;
  SeccompProgram list = allowList(refusalAction());
  if (list.length == 0) {  // a list that outgrew its room: a fault, not a missing feature
    errno = E2BIG;
    return -1;
  }
  const sock_fprog program{static_cast<unsigned short>(list.length), list.code};
  if (syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0) return 0;
  if (errno != ENOSYS) return -1;
  // Kernels before 3.17; EINVAL where seccomp filters are not built in, and under qemu-user.
  return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0);
}
#endif

}  // namespace

SeccompProgram allowList(std::uint32_t refusal) {
  ProgramWriter list(refusal);
#if defined(QUORVEL_HAS_ALLOW_LIST)
  // Calls of another ABI than this build's: refused, whatever their number.
  list.load(archAt);
  list.refuseUnless(allowListArch);
  list.load(numberAt);
#if defined(__x86_64__)
  // x32 calls arrive with AUDIT_ARCH_X86_64 and this bit in their number.
  list.refuseAtOrAbove(0x40000000);
#endif
  // The hand-offs: futexWait and futexWake, and glibc's own locks.
  list.allow(SYS_futex);
#if defined(SYS_futex_time64)
  list.allow(SYS_futex_time64);  // futexWait with a timeout on 32-bit ABIs
#endif
  // currentProcessor (sched_getcpu), where glibc has neither rseq nor the vDSO for it.
  list.allow(SYS_getcpu);
  // The workers' random bytes: kernelRandomBytes.
  list.allow(SYS_getrandom);
  // readClock (once a pacing window), where the vDSO does not serve it.
  list.allow(SYS_clock_gettime);
#if defined(SYS_clock_gettime64)
  list.allow(SYS_clock_gettime64);
#endif
  // writeReply and a worker's failure line: writeFully's writev, to standard output or error.
  list.checkStandardOutputOrError(SYS_writev, 0);
  list.checkStandardOutputOrError(SYS_write, 0);  // glibc's own last words, on standard error
  // writeFully's wait while a non-blocking standard output is full.
  list.allow(SYS_poll);
#if defined(SYS_ppoll)
  list.allow(SYS_ppoll);
#endif
#if defined(SYS_ppoll_time64)
  list.allow(SYS_ppoll_time64);
#endif
  // Memory: the text and the workers' pages (ByteBuffer), the thread stacks and their guard
  // pages (pthread_create), malloc, the huge-page and core-file hints, and the locks; never
  // executable.
#if defined(SYS_mmap2)
  list.checkNoBits(SYS_mmap2, 2, PROT_EXEC);
#else
  list.checkNoBits(SYS_mmap, 2, PROT_EXEC);
#endif
  list.checkNoBits(SYS_mprotect, 2, PROT_EXEC);
  list.allow(SYS_munmap);
  list.allow(SYS_brk);
  list.allow(SYS_madvise);
  list.allow(SYS_mlock);
  // startDetachedThread: pthread_create makes threads, never processes; clone3 answers ENOSYS,
  // so that glibc falls back on clone, whose flags can be checked.
  list.checkAllBits(SYS_clone, 0, CLONE_THREAD);
  list.answer(SYS_clone3, SECCOMP_RET_ERRNO | ENOSYS);
  list.allow(SYS_set_robust_list);  // a new thread, in glibc
  list.allow(SYS_rseq);             // a new thread, in glibc
  list.allow(SYS_rt_sigprocmask);   // pthread_create blocks signals while it makes a thread
  list.allow(SYS_rt_sigaction);     // glibc's first pthread_create installs its setxid handler
  list.allow(SYS_rt_sigreturn);
#if defined(SYS_sigreturn)
  list.allow(SYS_sigreturn);
#endif
  list.allow(SYS_restart_syscall);  // a wait resumed after SIGSTOP and SIGCONT
  // keepToProcessor on two processors: pinToProcessor and unpinFromProcessor.
  list.allow(SYS_sched_setaffinity);
  // Reading a limit, never setting one (getrlimit in glibc).
  list.checkNull(SYS_prlimit64, 2);
  list.allow(SYS_exit_group);
  list.allow(SYS_exit);
#endif
  list.refuse();
  return list.done();
}

Confinement confineProcess() {
#if QUORVEL_SECCOMP
  return confineWith({nullptr, enterSeccomp});
#else
  return Confinement::unavailable;
#endif
}

#elif defined(__FreeBSD__)

namespace {

#if QUORVEL_SANDBOX
int narrowDescriptor(int fd) {
  cap_rights_t rights;
  // CAP_EVENT, since poll answers POLLNVAL at once for a descriptor without it, which would
  // make writeFully's wait for a full pipe spin.
  if (fd == STDIN_FILENO) {
    cap_rights_init(&rights);
  } else {
    cap_rights_init(&rights, CAP_WRITE, CAP_EVENT);
  }
  return cap_rights_limit(fd, &rights);
}

int enterCapabilityMode() {
  // What libthr reads with sysctls not open in capability mode (kern.usrstack, the stack limit,
  // the processor count) it reads when it first initialises; pthread_self makes sure that has
  // happened. The page size comes from the auxiliary vector.
  (void)pthread_self();
  (void)sysconf(_SC_PAGESIZE);
  return cap_enter();
}
#endif

}  // namespace

Confinement confineProcess() {
#if QUORVEL_SANDBOX
  return confineWith({narrowDescriptor, enterCapabilityMode});
#else
  return Confinement::unavailable;
#endif
}

#else

Confinement confineProcess() { return Confinement::unavailable; }

#endif
