// Linux's confinement: the answers of its calls, the refusal by kernel release, the allow-list
// argument by argument, and confined children that die at a refused call.
#include "platform/secret/sandbox_linux.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/futex.h>
#include <linux/membarrier.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/personality.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/handoff/detached_thread.h"
#include "platform/handoff/futex.h"
#include "tests/confined_child.h"
#include "tests/seccomp_run_linux.h"

namespace {

// How each of Linux's calls answers, for confineWithSeccomp: a value, or -errno.
struct CallAnswers {
  static inline int personality = 0;  // the persona
  static inline unsigned admits = 0;  // the personality requests a parent's filter admits
  static inline int mode = 0;
  static inline int noNewPrivs = 0;
  static inline int setNoNewPrivs = 0;
  static inline int install = 0;
  static inline bool inForce = true;
  static inline int setNoNewPrivsCalls = 0;
  static inline int installCalls = 0;
  static inline int closeRangeAnswer = 0;
  static inline int calls = 0;       // every call of the seam so far
  static inline int rangeAt = -1;    // when close_range was called, by `calls`
  static inline int eachAt = -1;     // when the descriptors were closed one by one
  static inline int installAt = -1;  // when the list was installed
  static int answer(int value) {
    if (value >= 0) return value;
    errno = -value;
    return -1;
  }
  // personality(asked): the old persona, and `asked` the new one unless it only asks; refused
  // where `admits` does not hold the request.
  static int persona(unsigned long asked) {
    const unsigned request = asked == 0xffffffff    ? ask
                             : asked == PER_LINUX   ? toLinux
                             : asked == PER_LINUX32 ? toLinux32
                                                    : other;
    if ((admits & request) == 0) return answer(-EPERM);
    const int old = personality;
    if (asked != 0xffffffff) personality = static_cast<int>(asked);
    return old;
  }
  // The requests: asked, set to PER_LINUX, set to PER_LINUX32, anything else.
  static constexpr unsigned ask = 1, toLinux = 2, toLinux32 = 4, other = 8, any = 15;
  static int seccompMode() { return answer(mode); }
  static int newPrivilegesForbidden() { return answer(noNewPrivs); }
  static int forbidNewPrivileges() {
    ++setNoNewPrivsCalls;
    return answer(setNoNewPrivs);
  }
  static int installList(const SeccompProgram&) {
    ++installCalls;
    installAt = calls++;
    return answer(install);
  }
  static int closeRange() {
    rangeAt = calls++;
    return answer(closeRangeAnswer);
  }
  static void closeEach() { eachAt = calls++; }
  // Every answer as a kernel with filters gives it, and no call made yet.
  static void reset() {
    personality = 0;
    admits = any;
    mode = noNewPrivs = setNoNewPrivs = install = closeRangeAnswer = 0;
    inForce = true;
    setNoNewPrivsCalls = installCalls = calls = 0;
    rangeAt = eachAt = installAt = -1;
  }
  // The seam, answering as set.
  static SeccompCalls seam() {
    return {persona,   seccompMode, newPrivilegesForbidden, forbidNewPrivileges, closeRange,
            closeEach, installList, filterInForce};
  }
  static bool filterInForce() { return inForce; }
};

// Every way a kernel, an emulator or a parent's filter can answer, as containers and launchers
// do: refusals under a parent's filter stop the program, whatever the error; only a kernel that
// shows it has no filters, with none in force, lets it run on unconfined.
TEST(Confinement, EachAnswerOfLinuxHasItsOutcome) {
  struct Case {
    const char* what;
    int personality;
    unsigned admits;
    int mode, noNewPrivs, setNoNewPrivs, install;
    bool inForce;
    ConfinementResult result;
  };
  using C = Confinement;
  using S = ConfinementStep;
  // Where a 64-bit exec has cleared READ_IMPLIES_EXEC, a persona that cannot be read is safe.
  const ConfinementResult unknownPersona =
      sizeof(void*) == 8 ? ConfinementResult{C::confined, S::none}
                         : ConfinementResult{C::failed, S::unknownPersonality};
  constexpr int ri = READ_IMPLIES_EXEC, nr = ADDR_NO_RANDOMIZE, x86 = PER_LINUX32;
  constexpr unsigned any = CallAnswers::any, none = 0, pl = CallAnswers::toLinux,
                     pl32 = CallAnswers::toLinux32;
  // One row a case, its answers in columns; `admits` the personality requests a parent's filter
  // lets through (pl: set to PER_LINUX, pl32: set to PER_LINUX32).
  // clang-format off
  const Case cases[] = {
      // what                                    persona admits  mode     getNNP   setNNP   install  probe  outcome
      {"a kernel with filters",                  0,     any,     0,       0,       0,       0,       true,  {C::confined, S::none}},
      {"under a parent's filter",                0,     any,     2,       1,       0,       0,       true,  {C::confined, S::none}},
      {"no_new_privs set, setting it refused",   0,     any,     2,       1,       -EPERM,  0,       true,  {C::confined, S::none}},
      {"no_new_privs set, setting it ENOSYS",    0,     any,     2,       1,       -ENOSYS, 0,       true,  {C::confined, S::none}},
      {"no seccomp in the kernel",               0,     any,     -EINVAL, 0,       0,       -EINVAL, true,  {C::unavailable, S::none}},
      {"filters not built in",                   0,     any,     0,       0,       0,       -EINVAL, true,  {C::unavailable, S::none}},
      {"qemu-user",                              0,     any,     -EINVAL, 0,       0,       -EINVAL, true,  {C::unavailable, S::none}},
      {"installing ENOSYS, only a filter's",     0,     any,     0,       0,       0,       -ENOSYS, true,  {C::failed, S::filter}},
      {"installing refused",                     0,     any,     0,       0,       0,       -EPERM,  true,  {C::failed, S::filter}},
      {"installing refused, EACCES",             0,     any,     2,       1,       0,       -EACCES, true,  {C::failed, S::filter}},
      {"installing EINVAL, a parent's filter",   0,     any,     2,       1,       0,       -EINVAL, true,  {C::failed, S::filter}},
      {"installing ENOSYS, a parent's filter",   0,     any,     2,       1,       0,       -ENOSYS, true,  {C::failed, S::filter}},
      {"installing out of memory",               0,     any,     0,       0,       0,       -ENOMEM, true,  {C::failed, S::filter}},
      {"installing answers 0, installs nothing", 0,     any,     2,       1,       0,       0,       false, {C::failed, S::filterInForce}},
      {"no_new_privs refused",                   0,     any,     0,       0,       -EPERM,  0,       true,  {C::failed, S::noNewPrivileges}},
      {"every prctl EINVAL",                     0,     any,     -EINVAL, -EINVAL, -EINVAL, -EINVAL, true,  {C::failed, S::noNewPrivileges}},
      {"no_new_privs ENOSYS, a parent's filter", 0,     any,     2,       0,       -ENOSYS, 0,       true,  {C::failed, S::noNewPrivileges}},
      {"every prctl ENOSYS",                     0,     any,     -ENOSYS, -ENOSYS, -ENOSYS, 0,       true,  {C::failed, S::seccompMode}},
      {"every prctl EPERM",                      0,     any,     -EPERM,  -EPERM,  -EPERM,  0,       true,  {C::failed, S::seccompMode}},
      {"the persona cannot be read",             0,     none,    0,       0,       0,       0,       true,  unknownPersona},
      {"readable memory executable",             ri,    any,     0,       0,       0,       0,       true,  {C::failed, S::readImpliesExec}},
      {"another personality",                    nr,    any,     0,       0,       0,       0,       true,  {C::confined, S::none}},
      {"only PER_LINUX admitted, as Flatpak",    0,     pl,      2,       1,       0,       0,       true,  {C::confined, S::none}},
      {"the same, readable memory executable",   ri,    pl,      2,       1,       0,       0,       true,  {C::failed, S::readImpliesExec}},
      {"locked at PER_LINUX32, as systemd's x86",x86,   pl32,    2,       1,       0,       0,       true,  {C::confined, S::none}},
      {"the same, readable memory executable",   x86|ri,pl32,    2,       1,       0,       0,       true,  {C::failed, S::readImpliesExec}},
  };
  // clang-format on
  const SeccompProgram list = allowList(SECCOMP_RET_KILL_PROCESS);
  for (const Case& c : cases) {
    CallAnswers::reset();
    CallAnswers::personality = c.personality;
    CallAnswers::admits = c.admits;
    CallAnswers::mode = c.mode;
    CallAnswers::noNewPrivs = c.noNewPrivs;
    CallAnswers::setNoNewPrivs = c.setNoNewPrivs;
    CallAnswers::install = c.install;
    CallAnswers::inForce = c.inForce;
    const ConfinementResult result = confineWithSeccomp(CallAnswers::seam(), list);
    EXPECT_EQ(result.outcome, c.result.outcome) << c.what;
    EXPECT_EQ(result.refused, c.result.refused) << c.what;
    // The generator is told of a parent's filter, which may kill what the list admits.
    if (result.outcome != Confinement::failed) {
      EXPECT_EQ(result.parentFilters, c.mode > 0) << c.what;
    }
    // Set only where it is not already.
    if (c.noNewPrivs == 1) {
      EXPECT_EQ(CallAnswers::setNoNewPrivsCalls, 0) << c.what;
    }
  }
  // A list that the kernel would not load is never handed to it.
  CallAnswers::reset();
  SeccompProgram broken = list;
  broken.code[broken.length - 1] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 0);  // no return at the end
  const ConfinementResult result = confineWithSeccomp(CallAnswers::seam(), broken);
  EXPECT_EQ(result.outcome, Confinement::failed);
  EXPECT_EQ(result.refused, ConfinementStep::allowList);
  EXPECT_EQ(CallAnswers::installCalls, 0);
}
// A refused personality request as glibc's wrapper reports it on 32-bit x86: the call never
// fails there, so a refusal comes back as -errno for its value, errno untouched (EPERM reads as
// -1 only by chance). Such a value is no persona: the next request is tried, as for -1.
struct RefusalAsValue {
  static inline int persona = 0;                 // the persona
  static inline unsigned long admitted = 0;      // the request a parent's filter admits
  static inline unsigned long alsoAdmitted = 0;  // and another, if not 0
  static inline int error = 0;                   // what it answers the others
  static int personality(unsigned long asked) {
    if (asked != admitted && (alsoAdmitted == 0 || asked != alsoAdmitted)) return -error;
    const int old = persona;
    if (asked != 0xffffffff) persona = static_cast<int>(asked);
    return old;
  }
};

TEST(Confinement, APersonaRefusalReportedAsAValueIsNoPersona) {
  struct Case {
    const char* what;
    int persona;
    unsigned long admitted;
    int error;
    ConfinementStep refused;
    unsigned long alsoAdmitted = 0;
  };
  constexpr int x86 = PER_LINUX32, ri = READ_IMPLIES_EXEC;
  const Case cases[] = {
      {"locked at PER_LINUX32, the rest ENOSYS", x86, PER_LINUX32, ENOSYS, ConfinementStep::none},
      {"locked at PER_LINUX32, the rest EACCES", x86, PER_LINUX32, EACCES, ConfinementStep::none},
      {"only PER_LINUX, the rest EINVAL", 0, PER_LINUX, EINVAL, ConfinementStep::none},
      {"locked, readable memory executable", x86 | ri, PER_LINUX32, ENOSYS,
       ConfinementStep::readImpliesExec},
      // A parent's persona of -ENOSYS itself, READ_IMPLIES_EXEC among its bits: setting PER_LINUX
      // answers it and is made, and setting PER_LINUX32 then answers PER_LINUX. Nothing read can
      // be trusted; a 64-bit exec has cleared the flag anyway.
      {"a persona in the error range", -ENOSYS, PER_LINUX, ENOSYS,
       sizeof(void*) == 8 ? ConfinementStep::none : ConfinementStep::unknownPersonality,
       PER_LINUX32},
  };
  const SeccompProgram list = allowList(SECCOMP_RET_KILL_PROCESS);
  for (const Case& c : cases) {
    CallAnswers::reset();
    RefusalAsValue::persona = c.persona;
    RefusalAsValue::admitted = c.admitted;
    RefusalAsValue::alsoAdmitted = c.alsoAdmitted;
    RefusalAsValue::error = c.error;
    SeccompCalls calls = CallAnswers::seam();
    calls.personality = RefusalAsValue::personality;
    const ConfinementResult result = confineWithSeccomp(calls, list);
    EXPECT_EQ(result.refused, c.refused) << c.what;
  }
}

// Every descriptor from 3 up is closed before the list is installed: by close_range, or one by
// one where close_range is missing (before Linux 5.9) or refused, and under any parent's filter,
// which may kill close_range where its list is older than the call (close is in every list).
TEST(Confinement, InheritedDescriptorsAreClosedBeforeTheFilter) {
  struct Case {
    const char* what;
    int closeRange;  // 0, or -errno
    int mode;        // what PR_GET_SECCOMP answers: 2 under a parent's filter
    bool askRange;
    bool oneByOne;
  };
  const Case cases[] = {
      {"close_range closes them", 0, 0, true, false},
      {"no close_range in the kernel", -ENOSYS, 0, true, true},
      {"close_range refused by a parent's filter", -EPERM, 0, true, true},
      {"close_range answers EINVAL", -EINVAL, 0, true, true},
      {"under a parent's filter, one by one", 0, 2, false, true},
  };
  const SeccompProgram list = allowList(SECCOMP_RET_KILL_PROCESS);
  for (const Case& c : cases) {
    CallAnswers::reset();
    CallAnswers::closeRangeAnswer = c.closeRange;
    CallAnswers::mode = c.mode;
    const ConfinementResult result = confineWithSeccomp(CallAnswers::seam(), list);
    EXPECT_EQ(result.outcome, Confinement::confined) << c.what;
    ASSERT_GE(CallAnswers::installAt, 0) << c.what;
    if (c.askRange) {
      EXPECT_LT(CallAnswers::rangeAt, CallAnswers::installAt) << c.what;
      EXPECT_GE(CallAnswers::rangeAt, 0) << c.what;
    } else {
      EXPECT_EQ(CallAnswers::rangeAt, -1) << c.what;
    }
    if (c.oneByOne) {
      EXPECT_GT(CallAnswers::eachAt, CallAnswers::rangeAt) << c.what;
      EXPECT_LT(CallAnswers::eachAt, CallAnswers::installAt) << c.what;
    } else {
      EXPECT_EQ(CallAnswers::eachAt, -1) << c.what;
    }
  }
}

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

// A confined process that tries to open a file dies, whatever it was about to do with it.
TEST(Confinement, AConfinedProcessCannotOpenAFile) {
  const int status =
      statusOfConfinedChild([] { syscall(SYS_openat, AT_FDCWD, "/etc/passwd", O_RDONLY); });
  ASSERT_NE(status, -1);
  if (noConfinementHere(status)) GTEST_SKIP() << noConfinementReason;
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS) << status;
}

#if defined(QUORVEL_HAS_ALLOW_LIST)
constexpr std::uint32_t refusal = SECCOMP_RET_KILL_PROCESS;
constexpr std::uint64_t highBit = std::uint64_t{1} << 32;

// The most instructions that any call number up to 1023 walks in `list`, with arguments that
// fail a block's first test at once.
std::size_t longestWalk(const SeccompProgram& list) {
  std::size_t longest = 0;
  for (int number = 0; number < 1024; ++number) {
    seccomp_data call{};
    call.nr = number;
    call.arch = allowListArch;
    call.args[0] = call.args[1] = call.args[2] = ~std::uint64_t{0};
    longest = std::max(longest, evaluate(list, call).steps);
  }
  return longest;
}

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
    {"a timed futex wait",
     SYS_futex,
     {0x1000, FUTEX_WAIT_BITSET_PRIVATE | FUTEX_CLOCK_REALTIME, 0},
     allow},
    {"a requeue", SYS_futex, {0x1000, FUTEX_CMP_REQUEUE_PRIVATE, 1}, allow},
    // Without the private flag a word is found by its page, which a file shared with another
    // process may back: these reach outside the process.
    {"a shared futex wait", SYS_futex, {0x1000, FUTEX_WAIT, 0}, refusal},
    {"a shared futex wake", SYS_futex, {0x1000, FUTEX_WAKE, 1}, refusal},
    {"a shared timed futex wait",
     SYS_futex,
     {0x1000, FUTEX_WAIT_BITSET | FUTEX_CLOCK_REALTIME, 0},
     refusal},
    {"a shared requeue", SYS_futex, {0x1000, FUTEX_CMP_REQUEUE, 1}, refusal},
    {"a shared wake-op", SYS_futex, {0x1000, FUTEX_WAKE_OP, 1}, refusal},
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
  // Every number is found by halving: it walks no more than the writer's shape allows
  // (seccompWalkBound, a step for each halving of the rules), a block's first test included,
  // where a list tried in order walked up to 80 before the refusal. The kernel walks each
  // number when it installs.
  EXPECT_LE(longestWalk(list), list.mostSteps);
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

// A rule for `number` with a test of two values on its first argument, as a new call would have.
SeccompRule ruleWithATest(std::uint32_t number) {
  SeccompRule rule{number, SECCOMP_RET_ALLOW, {}, 1};
  rule.tests[0].values[0] = 1;
  rule.tests[0].values[1] = 2;
  rule.tests[0].valueCount = 2;
  return rule;
}

// The list has room for two more rules, each with a test (membarrier's command, say), on every
// ABI: the program still loads, and every number still walks within its shape's bound. What
// ends the room is a jump to the shared returns that would cross more than 255 instructions.
TEST(Confinement, TheAllowListHasRoomForTwoMoreRules) {
  // Numbers that no ABI's list names.
  const SeccompRule more[] = {ruleWithATest(1000), ruleWithATest(1001)};
  for (std::size_t count = 0; count <= std::size(more); ++count) {
    const SeccompProgram list = allowList(refusal, std::span(more, count));
    ASSERT_GT(list.length, 0u) << count << " more";
    EXPECT_TRUE(seccompProgramLoads(list)) << count << " more";
    EXPECT_LE(longestWalk(list), list.mostSteps) << count << " more";
  }
  // How many plain rules fit, for whoever adds one: the list's own room (Rules::mostRules) ends
  // before the jumps' reach does.
  std::vector<SeccompRule> plain;
  while (plain.size() < 64 && allowList(refusal, plain).length > 0) {
    plain.push_back({static_cast<std::uint32_t>(1000 + plain.size()), SECCOMP_RET_ALLOW, {}, 0});
  }
  std::cout << "room for " << plain.size() - 1 << " more plain rules, in "
            << allowList(refusal).length << " instructions\n";
}
#endif

// Whether `address` lies in a private anonymous mapping of this process (/proc/self/maps: a
// 'p', inode 0, and no file).
bool onPrivateAnonymousPage(std::uintptr_t address) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::uintptr_t start = 0, end = 0;
    char dash = 0;
    std::string permissions, offset, device, path;
    unsigned long inode = 0;
    fields >> std::hex >> start >> dash >> end >> permissions >> offset >> device >> std::dec >>
        inode >> path;
    if (address < start || address >= end) continue;
    return permissions.size() == 4 && permissions[3] == 'p' && inode == 0 &&
           (path.empty() || path[0] == '[');
  }
  return false;
}

// The word that the kernel clears and wakes, with a shared wake, when a thread ends
// (CLONE_CHILD_CLEARTID, glibc's own tid in the thread's record): a filter never sees that wake.
// On a private anonymous page a shared wake is keyed by this process's memory, so it reaches
// no other process. The main thread's record and a worker's, as startDetachedThread makes it.
TEST(Confinement, TheThreadExitWakeStaysInTheProcess) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    static std::atomic<std::uint32_t> record{0};
    static std::atomic<std::uintptr_t> workerRecord{0};
    const auto body = [](void*) -> void* {
      workerRecord = static_cast<std::uintptr_t>(pthread_self());
      record = 1;
      futexWake(record);
      parkThisThread();
    };
    if (startDetachedThread(body, nullptr) != ThreadStart::started) _exit(2);
    while (record.load() == 0) futexWait(record, 0, -1);
    const bool mainPrivate = onPrivateAnonymousPage(static_cast<std::uintptr_t>(pthread_self()));
    const bool workerPrivate = onPrivateAnonymousPage(workerRecord);
    _exit(!mainPrivate ? 4 : !workerPrivate ? 3 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_NE(WEXITSTATUS(status), 3) << "a worker's record is on a shared or file-backed page";
  EXPECT_NE(WEXITSTATUS(status), 4)
      << "the main thread's record is on a shared or file-backed page";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace

// Linux kills a confined child at the refused mmap.
bool mappingRefused(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS; }
