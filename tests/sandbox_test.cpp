#include "platform/secret/sandbox.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>
#include <utility>

#include "platform/handoff/futex.h"
#include "tests/confined_child.h"
#include "tests/process_runner.h"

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

TEST(Confinement, OnlyAFailureStopsTheProgram) {
  EXPECT_TRUE(mustStop(Confinement::failed));
  EXPECT_FALSE(mustStop(Confinement::confined));
#if !QUORVEL_REQUIRE_SANDBOX
  EXPECT_FALSE(mustStop(Confinement::unavailable));
#endif
}

// A descriptor that the parent left open is out of reach once confined: mapping the file it
// opened, to read it or to write it, is refused as this system refuses it (mappingRefused).
TEST(Confinement, AnInheritedDescriptorCannotBeMapped) {
  const InheritedFile file;
  ASSERT_GE(file.fd, 0);
  for (const MappingCase& c : mappingCases) {
    const int status = statusOfConfinedChild([&] { mapAndTouch(file.fd, c); });
    ASSERT_NE(status, -1);
    if (noConfinementHere(status)) GTEST_SKIP() << noConfinementReason;
    EXPECT_TRUE(mappingRefused(status)) << c.what << ": " << status;
  }
  EXPECT_EQ(file.first(), 's') << "a confined process wrote into its parent's file";
}

// What the C++ runtime writes on standard error before std::terminate aborts: libstdc++ says
// "terminate called"; FreeBSD's libcxxrt writes nothing, so there only the end is checked.
#if defined(__GLIBCXX__)
constexpr const char* terminateLine = "terminate called";
#else
constexpr const char* terminateLine = nullptr;
#endif

// Everything that can still be read from `fd`, which is then closed.
std::string drain(int fd) {
  std::string said;
  char buffer[256];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) said.append(buffer, got);
  close(fd);
  return said;
}

// Every way the program can end once confined ends as it would unconfined: its own exit with
// its status, and the aborts (std::terminate, glibc's fatal checks after their line on
// standard error) by SIGABRT, not by a refused call; and none writes on standard output.
TEST(Confinement, EveryWayToEndEndsAsUnconfined) {
  struct Case {
    const char* what;
    void (*end)();
    int signal;        // 0: exits with status 7
    const char* line;  // what standard error begins with, or nullptr where not known
    bool readerGone;   // standard output is a pipe whose reader has closed it
  };
  const Case cases[] = {
    {"an exit after a line on standard error",
     [] {
       (void)!write(STDERR_FILENO, "failed\n", 7);
       std::exit(7);
     },
     0, "failed\n", false},
    {"std::terminate", [] { std::terminate(); }, SIGABRT, terminateLine, false},
    // Without a join, whose wait glibc makes shared (as libstdc++'s atomic wait is), which the
    // filter refuses: the main thread waits on a private word until the abort ends it.
    {"an exception out of a thread",
     [] {
       std::thread([] { throw 1; }).detach();
       std::atomic<std::uint32_t> never{0};
       for (;;) futexWait(never, 0, -1);
     },
     SIGABRT, terminateLine, false},
    {"abort", [] { std::abort(); }, SIGABRT, nullptr, false},
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
    {"a buffer overflow caught", [] { __chk_fail(); }, SIGABRT, "*** buffer overflow detected",
     false},
    {"a smashed stack", [] { __stack_chk_fail(); }, SIGABRT, "*** stack smashing detected", false},
#endif
    {"a reader gone (SIGPIPE)",
     [] {
       (void)!write(STDOUT_FILENO, "x", 1);
       std::exit(9);
     },
     SIGPIPE, nullptr, true},
  };
  for (const Case& c : cases) {
    int err[2], out[2];
    ASSERT_EQ(pipe(err), 0);
    ASSERT_EQ(pipe(out), 0);
    if (c.readerGone) close(out[0]);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      dup2(out[1], STDOUT_FILENO);
      dup2(err[1], STDERR_FILENO);
      signal(SIGPIPE, SIG_DFL);
      confineOrExit();
      c.end();
      _exit(0);
    }
    close(err[1]);
    close(out[1]);
    const std::string said = drain(err[0]);
    const std::string written = c.readerGone ? std::string() : drain(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (noConfinementHere(status)) GTEST_SKIP() << noConfinementReason;
    if (c.signal == 0) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << c.what << ": " << status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << c.what << ": " << status;
    }
    if (c.line != nullptr) {
      EXPECT_EQ(said.rfind(c.line, 0), 0u) << c.what << ": " << said;
    }
    EXPECT_EQ(written, "") << c.what;
  }
}

}  // namespace
