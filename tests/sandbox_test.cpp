#include "platform/secret/sandbox.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/audit.h>
#include <linux/futex.h>
#include <linux/membarrier.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/personality.h>
#include <sys/syscall.h>
#include <time.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>
#include <utility>

#include "tests/process_runner.h"
#if defined(__linux__)
#include "tests/seccomp_run.h"
#endif

#if defined(__GLIBC__)
// glibc's handlers for a failed buffer check and a smashed stack.
extern "C" [[noreturn]] void __chk_fail();
extern "C" [[noreturn]] void __stack_chk_fail();
#endif

namespace {

// How each of FreeBSD's steps answers, for confineWith: 0 for success, else the errno.
struct StepAnswers {
  static inline int descriptor[3] = {0, 0, 0};
  static inline int closing = 0;
  static inline int entering = 0;
  static inline int entered = 0;  // calls of enter
  static int narrow(int fd) { return answer(descriptor[fd]); }
  static int closeInherited() { return answer(closing); }
  static int enter() {
    ++entered;
    return answer(entering);
  }
  static int answer(int error) {
    if (error == 0) return 0;
    errno = error;
    return -1;
  }
};

// Every way FreeBSD can answer: a closed descriptor, one a parent already narrowed, a kernel
// without Capsicum, and refusals, each naming its step.
TEST(Confinement, EachAnswerOfFreeBsdHasItsOutcome) {
  struct Case {
    const char* what;
    int descriptor[3];
    int closing;
    int entering;
    ConfinementResult result;
    bool entered;
  };
#if defined(ENOTCAPABLE)
  constexpr int narrower = ENOTCAPABLE;
#else
  constexpr int narrower = EBADF;  // no such answer here; a closed descriptor stands in
#endif
  using C = Confinement;
  using S = ConfinementStep;
  const Case cases[] = {
      {"every step succeeds", {0, 0, 0}, 0, 0, {C::confined, S::none}, true},
      {"standard output closed", {0, EBADF, 0}, 0, 0, {C::confined, S::none}, true},
      {"standard error already narrower", {0, 0, narrower}, 0, 0, {C::confined, S::none}, true},
      {"no Capsicum in the kernel", {ENOSYS, 0, 0}, 0, 0, {C::unavailable, S::none}, false},
      {"no capability mode", {0, 0, 0}, 0, ENOSYS, {C::unavailable, S::none}, true},
      {"entering refused", {0, 0, 0}, 0, EPERM, {C::failed, S::capabilityMode}, true},
      {"entering answers EINVAL", {0, 0, 0}, 0, EINVAL, {C::failed, S::capabilityMode}, true},
      {"a descriptor refused", {0, EPERM, 0}, 0, 0, {C::failed, S::descriptor}, false},
      {"inherited descriptors kept",
       {0, 0, 0},
       EINVAL,
       0,
       {C::failed, S::inheritedDescriptors},
       false},
  };
  for (const Case& c : cases) {
    std::memcpy(StepAnswers::descriptor, c.descriptor, sizeof c.descriptor);
    StepAnswers::closing = c.closing;
    StepAnswers::entering = c.entering;
    StepAnswers::entered = 0;
    const ConfinementResult result =
        confineWith({StepAnswers::narrow, StepAnswers::closeInherited, StepAnswers::enter});
    EXPECT_EQ(result.outcome, c.result.outcome) << c.what;
    EXPECT_EQ(result.refused, c.result.refused) << c.what;
    EXPECT_EQ(StepAnswers::entered > 0, c.entered) << c.what;
  }
}

#if defined(__linux__)
// How each of Linux's calls answers, for confineWithSeccomp: a value, or -errno.
struct CallAnswers {
  static inline int personality = 0;
  static inline int mode = 0;
  static inline int noNewPrivs = 0;
  static inline int setNoNewPrivs = 0;
  static inline int install = 0;
  static inline bool inForce = true;
  static inline int setNoNewPrivsCalls = 0;
  static inline int installCalls = 0;
  static int answer(int value) {
    if (value >= 0) return value;
    errno = -value;
    return -1;
  }
  static int clearPersonality() { return answer(personality); }
  static int seccompMode() { return answer(mode); }
  static int newPrivilegesForbidden() { return answer(noNewPrivs); }
  static int forbidNewPrivileges() {
    ++setNoNewPrivsCalls;
    return answer(setNoNewPrivs);
  }
  static int installList(const SeccompProgram&) {
    ++installCalls;
    return answer(install);
  }
  static bool filterInForce() { return inForce; }
};

// Every way a kernel, an emulator or a parent's filter can answer, as containers and launchers
// do: refusals under a parent's filter stop the program, whatever the error; only a kernel that
// shows it has no filters, with none in force, lets it run on unconfined.
TEST(Confinement, EachAnswerOfLinuxHasItsOutcome) {
  struct Case {
    const char* what;
    int personality, mode, noNewPrivs, setNoNewPrivs, install;
    bool inForce;
    ConfinementResult result;
  };
  using C = Confinement;
  using S = ConfinementStep;
  // Where a 64-bit exec has cleared READ_IMPLIES_EXEC, a persona that cannot be read is safe.
  const ConfinementResult unknownPersona = sizeof(void*) == 8
                                               ? ConfinementResult{C::confined, S::none}
                                               : ConfinementResult{C::failed, S::readImpliesExec};
  constexpr int ri = READ_IMPLIES_EXEC, nr = ADDR_NO_RANDOMIZE;
  // One row a case, its answers in columns.
  // clang-format off
  const Case cases[] = {
      // what                                    persona mode     getNNP   setNNP   install  probe  outcome
      {"a kernel with filters",                  0,      0,       0,       0,       0,       true,  {C::confined, S::none}},
      {"under a parent's filter",                0,      2,       1,       0,       0,       true,  {C::confined, S::none}},
      {"no_new_privs set, setting it refused",   0,      2,       1,       -EPERM,  0,       true,  {C::confined, S::none}},
      {"no_new_privs set, setting it ENOSYS",    0,      2,       1,       -ENOSYS, 0,       true,  {C::confined, S::none}},
      {"no seccomp in the kernel",               0,      -EINVAL, 0,       0,       -EINVAL, true,  {C::unavailable, S::none}},
      {"filters not built in",                   0,      0,       0,       0,       -EINVAL, true,  {C::unavailable, S::none}},
      {"qemu-user",                              0,      -EINVAL, 0,       0,       -EINVAL, true,  {C::unavailable, S::none}},
      {"installing ENOSYS, only a filter's",     0,      0,       0,       0,       -ENOSYS, true,  {C::failed, S::filter}},
      {"installing refused",                     0,      0,       0,       0,       -EPERM,  true,  {C::failed, S::filter}},
      {"installing refused, EACCES",             0,      2,       1,       0,       -EACCES, true,  {C::failed, S::filter}},
      {"installing EINVAL, a parent's filter",   0,      2,       1,       0,       -EINVAL, true,  {C::failed, S::filter}},
      {"installing ENOSYS, a parent's filter",   0,      2,       1,       0,       -ENOSYS, true,  {C::failed, S::filter}},
      {"installing out of memory",               0,      0,       0,       0,       -ENOMEM, true,  {C::failed, S::filter}},
      {"installing answers 0, installs nothing", 0,      2,       1,       0,       0,       false, {C::failed, S::filterInForce}},
      {"no_new_privs refused",                   0,      0,       0,       -EPERM,  0,       true,  {C::failed, S::noNewPrivileges}},
      {"every prctl EINVAL",                     0,      -EINVAL, -EINVAL, -EINVAL, -EINVAL, true,  {C::failed, S::noNewPrivileges}},
      {"no_new_privs ENOSYS, a parent's filter", 0,      2,       0,       -ENOSYS, 0,       true,  {C::failed, S::noNewPrivileges}},
      {"every prctl ENOSYS",                     0,      -ENOSYS, -ENOSYS, -ENOSYS, 0,       true,  {C::failed, S::seccompMode}},
      {"every prctl EPERM",                      0,      -EPERM,  -EPERM,  -EPERM,  0,       true,  {C::failed, S::seccompMode}},
      {"the persona cannot be read",             -EPERM, 0,       0,       0,       0,       true,  unknownPersona},
      {"readable memory executable",             ri,     0,       0,       0,       0,       true,  {C::failed, S::readImpliesExec}},
      {"another personality",                    nr,     0,       0,       0,       0,       true,  {C::confined, S::none}},
  };
  // clang-format on
  const SeccompProgram list = allowList(SECCOMP_RET_KILL_PROCESS);
  for (const Case& c : cases) {
    CallAnswers::personality = c.personality;
    CallAnswers::mode = c.mode;
    CallAnswers::noNewPrivs = c.noNewPrivs;
    CallAnswers::setNoNewPrivs = c.setNoNewPrivs;
    CallAnswers::install = c.install;
    CallAnswers::inForce = c.inForce;
    CallAnswers::setNoNewPrivsCalls = 0;
    const ConfinementResult result =
        confineWithSeccomp({CallAnswers::clearPersonality, CallAnswers::seccompMode,
                            CallAnswers::newPrivilegesForbidden, CallAnswers::forbidNewPrivileges,
                            CallAnswers::installList, CallAnswers::filterInForce},
                           list);
    EXPECT_EQ(result.outcome, c.result.outcome) << c.what;
    EXPECT_EQ(result.refused, c.result.refused) << c.what;
    // Set only where it is not already.
    if (c.noNewPrivs == 1) {
      EXPECT_EQ(CallAnswers::setNoNewPrivsCalls, 0) << c.what;
    }
  }
  // A list that the kernel would not load is never handed to it.
  CallAnswers::personality = 0;
  CallAnswers::mode = 0;
  CallAnswers::noNewPrivs = 0;
  CallAnswers::setNoNewPrivs = 0;
  CallAnswers::install = 0;
  CallAnswers::inForce = true;
  CallAnswers::installCalls = 0;
  SeccompProgram broken = list;
  broken.code[broken.length - 1] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 0);  // no return at the end
  const ConfinementResult result = confineWithSeccomp(
      {CallAnswers::clearPersonality, CallAnswers::seccompMode, CallAnswers::newPrivilegesForbidden,
       CallAnswers::forbidNewPrivileges, CallAnswers::installList, CallAnswers::filterInForce},
      broken);
  EXPECT_EQ(result.outcome, Confinement::failed);
  EXPECT_EQ(result.refused, ConfinementStep::allowList);
  EXPECT_EQ(CallAnswers::installCalls, 0);
}
#endif

// Kernels from 4.14 can kill the whole process for a refused call; older ones trap, and the
// SIGSYS ends it too.
TEST(Confinement, TheRefusalKillsTheProcessWhereTheKernelCan) {
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"6.1.0-18-amd64", SECCOMP_RET_KILL_PROCESS},
      {"4.14.0", SECCOMP_RET_KILL_PROCESS},
      {"5.0", SECCOMP_RET_KILL_PROCESS},
      {"10.2.1", SECCOMP_RET_KILL_PROCESS},
      {"4.13.16-generic", SECCOMP_RET_TRAP},
      {"4.4.0", SECCOMP_RET_TRAP},  // gVisor's
      {"3.10.0-1160.el7.x86_64", SECCOMP_RET_TRAP},
      {"4", SECCOMP_RET_TRAP},
      {"4.", SECCOMP_RET_TRAP},
      {"", SECCOMP_RET_TRAP},
      {"linux", SECCOMP_RET_TRAP},
      {"99999999999.1", SECCOMP_RET_TRAP},  // too long to read: counted as old
  };
  for (const auto& [release, action] : cases) EXPECT_EQ(refusalFor(release), action) << release;
}

TEST(Confinement, OnlyAFailureStopsTheProgram) {
  EXPECT_TRUE(mustStop(Confinement::failed));
  EXPECT_FALSE(mustStop(Confinement::confined));
#if !QUORVEL_REQUIRE_SANDBOX
  EXPECT_FALSE(mustStop(Confinement::unavailable));
#endif
}

// The exit of a confined child that found no confinement, and of one that failed to confine.
constexpr int foundNoConfinement = 3, failedToConfine = 2;

// In a forked child: confines it, or ends it with one of the exits above.
void confineOrExit() {
  const Confinement outcome = confineProcess().outcome;
  if (outcome == Confinement::unavailable) _exit(foundNoConfinement);
  if (outcome != Confinement::confined) _exit(failedToConfine);
}

// Whether a child that ended with `status` found no confinement where none is to be had (an
// emulator, a build without); where it must work, that is a failure like any other.
bool noConfinementHere(int status) {
  return WIFEXITED(status) && WEXITSTATUS(status) == foundNoConfinement &&
         (!QUORVEL_SANDBOX || throughEmulator());
}

// A confined process that tries to open a file dies, whatever it was about to do with it.
TEST(Confinement, AConfinedProcessCannotOpenAFile) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    confineOrExit();
#if defined(__linux__)
    syscall(SYS_openat, AT_FDCWD, "/etc/passwd", O_RDONLY);
#else
    if (open("/etc/passwd", O_RDONLY) < 0 && errno == ECAPMODE) _exit(4);
#endif
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  if (noConfinementHere(status)) {
    GTEST_SKIP() << "skipped: no confinement here (an emulator, or a build without)";
  }
#if defined(__linux__)
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS) << status;
#else
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4) << status;
#endif
}

// A descriptor that the parent left open is out of reach once confined: mapping the file it
// opens, to read it or to write it, ends the process (Linux), or finds no descriptor (FreeBSD).
TEST(Confinement, AnInheritedDescriptorCannotBeMapped) {
  char path[] = "/tmp/quorvel-inherited-XXXXXX";
  const int file = mkstemp(path);
  ASSERT_GE(file, 0);
  ASSERT_EQ(write(file, "secret!\n", 8), 8);
  unlink(path);
  struct Case {
    const char* what;
    int protection;
    int flags;
  };
  const Case cases[] = {
      {"read through a private mapping", PROT_READ, MAP_PRIVATE},
      {"written through a shared mapping", PROT_READ | PROT_WRITE, MAP_SHARED},
  };
  for (const Case& c : cases) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      confineOrExit();
      void* pages = mmap(nullptr, 4096, c.protection, c.flags, file, 0);
      if (pages == MAP_FAILED) _exit(4);
      if (c.protection & PROT_WRITE) static_cast<char*>(pages)[0] = 'S';
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (noConfinementHere(status)) {
      close(file);
      GTEST_SKIP() << "skipped: no confinement here (an emulator, or a build without)";
    }
#if defined(__linux__)
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS) << c.what << ": " << status;
#else
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4) << c.what << ": " << status;
#endif
  }
  char first = 0;
  EXPECT_EQ(pread(file, &first, 1, 0), 1);
  EXPECT_EQ(first, 's') << "a confined process wrote into its parent's file";
  close(file);
}

// Every way the program can end once confined ends as it would unconfined: its own exit with
// its status, and the aborts (std::terminate, glibc's fatal checks after their line on
// standard error) by SIGABRT, not by a refused call.
TEST(Confinement, EveryWayToEndEndsAsUnconfined) {
  struct Case {
    const char* what;
    void (*end)();
    int signal;        // 0: exits with status 7
    const char* line;  // what standard error begins with, or nullptr for nothing
  };
  const Case cases[] = {
    {"an exit after a line on standard error",
     [] {
       (void)!write(STDERR_FILENO, "failed\n", 7);
       std::exit(7);
     },
     0, "failed\n"},
    {"std::terminate", [] { std::terminate(); }, SIGABRT, "terminate called"},
    {"an exception out of a thread",
     [] {
       std::thread t([] { throw 1; });
       t.join();
     },
     SIGABRT, "terminate called"},
    {"abort", [] { std::abort(); }, SIGABRT, nullptr},
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
    {"a buffer overflow caught", [] { __chk_fail(); }, SIGABRT, "*** buffer overflow detected"},
    {"a smashed stack", [] { __stack_chk_fail(); }, SIGABRT, "*** stack smashing detected"},
#endif
    {"a reader gone (SIGPIPE)",
     [] {
       (void)!write(STDOUT_FILENO, "x", 1);
       std::exit(9);
     },
     SIGPIPE, nullptr},
  };
  for (const Case& c : cases) {
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Standard output is a pipe whose reader is gone.
      int out[2];
      if (pipe(out) != 0) _exit(4);
      close(out[0]);
      dup2(out[1], STDOUT_FILENO);
      dup2(err[1], STDERR_FILENO);
      signal(SIGPIPE, SIG_DFL);
      confineOrExit();
      c.end();
      _exit(0);
    }
    close(err[1]);
    std::string said;
    char buffer[256];
    for (ssize_t got; (got = read(err[0], buffer, sizeof buffer)) > 0;) said.append(buffer, got);
    close(err[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (noConfinementHere(status)) {
      GTEST_SKIP() << "skipped: no confinement here (an emulator, or a build without)";
    }
    if (c.signal == 0) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << c.what << ": " << status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << c.what << ": " << status;
    }
    if (c.line != nullptr) {
      EXPECT_EQ(said.rfind(c.line, 0), 0u) << c.what << ": " << said;
    }
  }
}

#if defined(__linux__)

#if defined(QUORVEL_HAS_ALLOW_LIST)
constexpr std::uint32_t refusal = SECCOMP_RET_KILL_PROCESS;
constexpr std::uint64_t highBit = std::uint64_t{1} << 32;

// The allow-list of this build's ABI, over the calls the program makes and those it must not:
// x86-64's on the native build, i386's on the i686 build, arm's on the armhf build (under
// qemu-arm, which cannot install it).
TEST(Confinement, TheAllowListAdmitsWhatTheProgramDoesAndNothingElse) {
  const SeccompProgram list = allowList(refusal);
  ASSERT_GT(list.length, 0u);
  ASSERT_TRUE(seccompProgramLoads(list));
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
  const auto self = static_cast<std::uint64_t>(getpid());
  constexpr std::uint64_t threadFlags = CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SYSVSEM |
                                        CLONE_SIGHAND | CLONE_THREAD | CLONE_SETTLS |
                                        CLONE_PARENT_SETTID | CLONE_CHILD_CLEARTID;
  // A clock id that names process 4242's processor time, as clock_getcpuclockid makes it.
  constexpr std::uint64_t processClockOf4242 = static_cast<std::uint32_t>((~4242 << 3) | 2);
  const Case cases[] = {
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
    {"a thread, as pthread_create makes it", SYS_clone, {threadFlags}, allow},
    {"a thread without its parent's files", SYS_clone, {threadFlags & ~CLONE_FILES}, refusal},
    {"a process (fork)", SYS_clone, {SIGCHLD}, refusal},
    {"a process sharing memory (vfork)", SYS_clone, {CLONE_VM | CLONE_VFORK | SIGCHLD}, refusal},
    {"clone3", SYS_clone3, {}, SECCOMP_RET_ERRNO | ENOSYS},
    {"reading a limit", SYS_prlimit64, {0, 7, 0, 0x1000}, allow},
    {"setting a limit", SYS_prlimit64, {0, 7, 0x1000, 0}, refusal},
    {"setting a limit at 2^32", SYS_prlimit64, {0, 7, highBit, 0}, refusal},
    {"pinning the calling thread", SYS_sched_setaffinity, {0, 128, 0x1000}, allow},
    {"pinning another process", SYS_sched_setaffinity, {4242, 128, 0x1000}, refusal},
    {"reading another process's limit", SYS_prlimit64, {4242, 7, 0, 0x1000}, refusal},
    {"a file mapped private", mapCall, {0, 4096, PROT_READ, MAP_PRIVATE, 3, 0}, refusal},
    {"a file mapped shared", mapCall, {0, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, 3}, refusal},
    {"shared anonymous memory", mapCall, {0, 4096, PROT_READ, MAP_SHARED | MAP_ANONYMOUS}, allow},
    {"an executable anonymous mapping",
     mapCall,
     {0, 4096, PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS},
     refusal},
    {"advice: free these pages", SYS_madvise, {0, 4096, MADV_DONTNEED}, allow},
    {"advice: leave out of cores", SYS_madvise, {0, 4096, MADV_DONTDUMP}, allow},
    {"advice: huge pages", SYS_madvise, {0, 4096, MADV_HUGEPAGE}, allow},
    {"advice: poison a page", SYS_madvise, {0, 4096, MADV_HWPOISON}, refusal},
    {"advice: take a page offline", SYS_madvise, {0, 4096, 101 /* MADV_SOFT_OFFLINE */}, refusal},
    {"advice: page out", SYS_madvise, {0, 4096, MADV_PAGEOUT}, refusal},
    {"the monotonic clock", SYS_clock_gettime, {CLOCK_MONOTONIC, 0x1000}, allow},
    {"this process's processor time", SYS_clock_gettime, {CLOCK_PROCESS_CPUTIME_ID, 0x1000}, allow},
    {"another process's processor time", SYS_clock_gettime, {processClockOf4242, 0x1000}, refusal},
    {"a futex wait", SYS_futex, {0x1000, FUTEX_WAIT_PRIVATE, 0, 0}, allow},
    {"a futex wake", SYS_futex, {0x1000, FUTEX_WAKE_PRIVATE, 1}, allow},
    {"a timed futex wait", SYS_futex, {0x1000, FUTEX_WAIT_BITSET | FUTEX_CLOCK_REALTIME, 0}, allow},
    {"a priority-inheriting lock", SYS_futex, {0x1000, FUTEX_LOCK_PI_PRIVATE}, refusal},
    {"a thread with namespaces of its own",
     SYS_clone,
     {CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND | CLONE_THREAD | CLONE_NEWNET},
     refusal},
    {"exit_group", SYS_exit_group, {}, allow},
    {"abort's SIGABRT to this process's thread", SYS_tgkill, {self, 77, SIGABRT}, allow},
    {"SIGKILL to this process's thread", SYS_tgkill, {self, 77, SIGKILL}, refusal},
    {"SIGABRT to another process's thread", SYS_tgkill, {self + 1, 77, SIGABRT}, refusal},
    {"registering for the private fence",
     SYS_membarrier,
     {MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0},
     allow},
    {"the private fence", SYS_membarrier, {MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0}, allow},
    {"the private fence with flags",
     SYS_membarrier,
     {MEMBARRIER_CMD_PRIVATE_EXPEDITED, 1},
     refusal},
    {"the global fence", SYS_membarrier, {MEMBARRIER_CMD_GLOBAL, 0}, refusal},
    {"registering for the global fence",
     SYS_membarrier,
     {MEMBARRIER_CMD_REGISTER_GLOBAL_EXPEDITED, 0},
     refusal},
    {"the membarrier query", SYS_membarrier, {MEMBARRIER_CMD_QUERY, 0}, refusal},
    {"the probe", SYS_getppid, {}, SECCOMP_RET_ERRNO | probeAnswer},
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
  // Every number is found by halving: it walks at most 20 instructions to its answer, a
  // block's first test included (futex's, of seven values, is the longest), where a list tried
  // in order walked up to 80 before the refusal. The kernel walks each number when it installs.
  constexpr std::size_t mostSteps = 20;
  std::size_t longest = 0;
  for (int number = 0; number < 1024; ++number) {
    seccomp_data call{};
    call.nr = number;
    call.arch = allowListArch;
    call.args[0] = ~std::uint64_t{0};  // fails a block's first test at once
    call.args[1] = ~std::uint64_t{0};
    call.args[2] = ~std::uint64_t{0};
    longest = std::max(longest, evaluate(list, call).steps);
  }
  EXPECT_LE(longest, mostSteps);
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
