#include "platform/sandbox.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/audit.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#endif

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tests/process_runner.h"

namespace {

// How each step of a confinement answers, for confineWith: 0 for success, else the errno.
struct StepAnswers {
  static inline int descriptor[3] = {0, 0, 0};
  static inline int entering = 0;
  static inline int narrowed = 0;  // calls of narrowDescriptor
  static int narrow(int fd) {
    ++narrowed;
    return answer(descriptor[fd]);
  }
  static int enter() { return answer(entering); }
  static int answer(int error) {
    if (error == 0) return 0;
    errno = error;
    return -1;
  }
};

// Every way a system can answer, FreeBSD's among them: a closed descriptor, one a parent already
// narrowed, a kernel without Capsicum or without seccomp filters, and refusals.
TEST(Confinement, EachAnswerOfTheSystemHasItsOutcome) {
  struct Case {
    const char* what;
    int descriptor[3];
    int entering;
    Confinement outcome;
  };
#if defined(ENOTCAPABLE)
  constexpr int narrower = ENOTCAPABLE;
#else
  constexpr int narrower = EBADF;  // no such answer here; a closed descriptor stands in
#endif
  const Case cases[] = {
      {"every step succeeds", {0, 0, 0}, 0, Confinement::confined},
      {"standard output closed", {0, EBADF, 0}, 0, Confinement::confined},
      {"standard error already narrower", {0, 0, narrower}, 0, Confinement::confined},
      {"no Capsicum in the kernel", {ENOSYS, 0, 0}, 0, Confinement::unavailable},
      {"no confinement at the last step", {0, 0, 0}, ENOSYS, Confinement::unavailable},
      {"filters not built in, or an emulator", {0, 0, 0}, EINVAL, Confinement::unavailable},
      {"entering refused", {0, 0, 0}, EPERM, Confinement::failed},
      {"entering out of memory", {0, 0, 0}, ENOMEM, Confinement::failed},
      {"a descriptor refused", {0, EPERM, 0}, 0, Confinement::failed},
  };
  for (const Case& c : cases) {
    std::memcpy(StepAnswers::descriptor, c.descriptor, sizeof c.descriptor);
    StepAnswers::entering = c.entering;
    EXPECT_EQ(confineWith({StepAnswers::narrow, StepAnswers::enter}), c.outcome) << c.what;
  }
  // Linux narrows no descriptor.
  StepAnswers::narrowed = 0;
  StepAnswers::entering = 0;
  EXPECT_EQ(confineWith({nullptr, StepAnswers::enter}), Confinement::confined);
  EXPECT_EQ(StepAnswers::narrowed, 0);
}

TEST(Confinement, OnlyAFailureStopsTheProgram) {
  EXPECT_TRUE(mustStop(Confinement::failed));
  EXPECT_FALSE(mustStop(Confinement::confined));
#if !QUORVEL_REQUIRE_SANDBOX
  EXPECT_FALSE(mustStop(Confinement::unavailable));
#endif
}

// A confined process that tries to open a file dies, whatever it was about to do with it.
TEST(Confinement, AConfinedProcessCannotOpenAFile) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const Confinement outcome = confineProcess();
    if (outcome == Confinement::unavailable) _exit(3);
    if (outcome != Confinement::confined) _exit(2);
#if defined(__linux__)
    syscall(SYS_openat, AT_FDCWD, "/etc/passwd", O_RDONLY);
#else
    if (open("/etc/passwd", O_RDONLY) < 0 && errno == ECAPMODE) _exit(4);
#endif
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Where it must work, unavailable is a failure like any other.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 3 && (!QUORVEL_SANDBOX || throughEmulator())) {
    GTEST_SKIP() << "skipped: no confinement here (an emulator, or a build without)";
  }
#if defined(__linux__)
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS) << status;
#else
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4) << status;
#endif
}

#if defined(__linux__)

// Runs a classic BPF program over one call, as the kernel would: the instructions the allow-list
// uses, and nothing else (any other ends the run with a refusal nobody gives).
std::uint32_t run(const SeccompProgram& program, const seccomp_data& call) {
  constexpr std::uint32_t unknown = 0xdeadbeef;
  std::uint32_t a = 0;
  for (std::size_t pc = 0; pc < program.length; ++pc) {
    const sock_filter& op = program.code[pc];
    switch (op.code) {
      case BPF_LD | BPF_W | BPF_ABS:
        if (op.k + 4 > sizeof call) return unknown;
        std::memcpy(&a, reinterpret_cast<const char*>(&call) + op.k, 4);
        break;
      case BPF_ALU | BPF_AND | BPF_K:
        a &= op.k;
        break;
      case BPF_JMP | BPF_JEQ | BPF_K:
        pc += a == op.k ? op.jt : op.jf;
        break;
      case BPF_JMP | BPF_JGE | BPF_K:
        pc += a >= op.k ? op.jt : op.jf;
        break;
      case BPF_JMP | BPF_JSET | BPF_K:
        pc += (a & op.k) != 0 ? op.jt : op.jf;
        break;
      case BPF_RET | BPF_K:
        return op.k;
      default:
        return unknown;
    }
  }
  return unknown;  // ran off the end, which the kernel would not load
}

#if defined(QUORVEL_HAS_ALLOW_LIST)
constexpr std::uint32_t refusal = SECCOMP_RET_KILL_PROCESS;
constexpr std::uint64_t highBit = std::uint64_t{1} << 32;

// The allow-list of this build's ABI, over the calls the program makes and those it must not:
// x86-64's on the native build, i386's on the i686 build, arm's on the armhf build (under
// qemu-arm, which cannot install it).
TEST(Confinement, TheAllowListAdmitsWhatTheProgramDoesAndNothingElse) {
  const SeccompProgram list = allowList(refusal);
  ASSERT_GT(list.length, 0u);
  ASSERT_LE(list.length, mostFilterInstructions);
  struct Case {
    const char* what;
    long number;
    std::uint64_t args[6];
    std::uint32_t action;
  };
#if defined(SYS_mmap2)
  constexpr long mapCall = SYS_mmap2;
#else
  constexpr long mapCall = SYS_mmap;
#endif
  const std::uint32_t allow = SECCOMP_RET_ALLOW;
  const Case cases[] = {
    {"futex", SYS_futex, {}, allow},
    {"getrandom", SYS_getrandom, {0, 4096, 0}, allow},
    {"writev to standard output", SYS_writev, {1, 0, 2}, allow},
    {"writev to standard error", SYS_writev, {2, 0, 1}, allow},
    {"writev to standard input", SYS_writev, {0, 0, 1}, refusal},
    {"writev to descriptor 3", SYS_writev, {3, 0, 1}, refusal},
    {"writev to 1 + 2^32", SYS_writev, {1 + highBit, 0, 1}, refusal},
    {"write to standard error", SYS_write, {2, 0, 10}, allow},
    {"write to descriptor 4", SYS_write, {4, 0, 10}, refusal},
    {"a readable, writable mapping", mapCall, {0, 4096, PROT_READ | PROT_WRITE, 0x22}, allow},
    {"an executable mapping", mapCall, {0, 4096, PROT_READ | PROT_EXEC, 0x22}, refusal},
    {"a guard page made writable", SYS_mprotect, {0, 4096, PROT_READ | PROT_WRITE}, allow},
    {"a page made executable", SYS_mprotect, {0, 4096, PROT_EXEC}, refusal},
    {"a thread",
     SYS_clone,
     {CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND | CLONE_THREAD},
     allow},
    {"a process (fork)", SYS_clone, {SIGCHLD}, refusal},
    {"a process sharing memory (vfork)", SYS_clone, {CLONE_VM | CLONE_VFORK | SIGCHLD}, refusal},
    {"clone3", SYS_clone3, {}, SECCOMP_RET_ERRNO | ENOSYS},
    {"reading a limit", SYS_prlimit64, {0, 7, 0, 0x1000}, allow},
    {"setting a limit", SYS_prlimit64, {0, 7, 0x1000, 0}, refusal},
    {"setting a limit at 2^32", SYS_prlimit64, {0, 7, highBit, 0}, refusal},
    {"pinning to a processor", SYS_sched_setaffinity, {0, 128, 0x1000}, allow},
    {"exit_group", SYS_exit_group, {}, allow},
    {"openat", SYS_openat, {static_cast<std::uint64_t>(AT_FDCWD), 0, O_RDONLY}, refusal},
    {"execve", SYS_execve, {}, refusal},
    {"kill", SYS_kill, {1, SIGKILL}, refusal},
    {"ptrace", SYS_ptrace, {}, refusal},
    {"setrlimit's own", SYS_setrlimit, {}, refusal},
    {"process_vm_writev", SYS_process_vm_writev, {}, refusal},
#if defined(SYS_socket)
    {"socket", SYS_socket, {2, 1, 0}, refusal},
#endif
#if defined(SYS_socketcall)
    {"socketcall", SYS_socketcall, {1, 0}, refusal},
#endif
#if defined(SYS_open)
    {"open", SYS_open, {0, O_RDONLY}, refusal},
#endif
#if defined(SYS_fork)
    {"fork", SYS_fork, {}, refusal},
#endif
  };
  for (const Case& c : cases) {
    seccomp_data call{};
    call.nr = static_cast<int>(c.number);
    call.arch = allowListArch;
    for (int k = 0; k < 6; ++k) call.args[k] = c.args[k];
    EXPECT_EQ(run(list, call), c.action) << c.what;
  }
  // A call of another ABI is refused, even with a number that this one allows.
  seccomp_data foreign{};
  foreign.nr = SYS_futex;
  foreign.arch = allowListArch == AUDIT_ARCH_I386 ? AUDIT_ARCH_X86_64 : AUDIT_ARCH_I386;
  EXPECT_EQ(run(list, foreign), refusal);
#if defined(__x86_64__)
  // An x32 call arrives with x86-64's arch word and bit 30 in its number.
  seccomp_data x32{};
  x32.nr = 0x40000000 | SYS_futex;
  x32.arch = allowListArch;
  EXPECT_EQ(run(list, x32), refusal);
#endif
  // The refusal is the caller's: SIGSYS by trap where the kernel cannot kill the process.
  seccomp_data open{};
  open.nr = SYS_openat;
  open.arch = allowListArch;
  EXPECT_EQ(run(allowList(SECCOMP_RET_TRAP), open), SECCOMP_RET_TRAP);
}
#endif

#endif

}  // namespace
