// Runs the built program and checks exactly what reaches its standard streams.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/expected_replies.h"
#include "tests/pool_text.h"
#include "tests/process_runner.h"

namespace {

int usableProcessors() {
  cpu_set_t set;
  sched_getaffinity(0, sizeof set, &set);
  return CPU_COUNT(&set);
}

const std::string helpOutput = expected::helpText + "\n";

using expected::lettersAndDigits;

TEST(Process, RepliesGoToStandardOutputWithStatusZero) {
  struct Case {
    std::vector<std::string> arguments;
    std::string out;
  };
  const Case cases[] = {
      {{}, expected::noLength + "\n"},
      {{"-h"}, helpOutput},
      {{"-h", "anything", "at all"}, helpOutput},
      {{"-v", "x"}, expected::versionText + "\n"},
      {{"abc"}, expected::invalidFirst("abc") + "\n"},
      {{"16", "-h"}, expected::invalid("-h") + "\n"},
      {{"-0"}, expected::badLength + "\n"},
      {{"-2147483648"}, expected::badLength + "\n"},
      {{"2147483648"}, expected::invalidFirst("2147483648") + "\n"},
      {{"+2147483648"}, expected::invalidFirst("+2147483648") + "\n"},
      {{"-2147483649"}, expected::invalidFirst("-2147483649") + "\n"},
      {{"5", "-s", "-r=" + lettersAndDigits}, expected::emptyPool + "\n"},
  };
  for (const Case& c : cases) {
    const RunResult run = runQuorvel(c.arguments);
    EXPECT_EQ(run.out, c.out) << testing::PrintToString(c.arguments);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitStatus, 0);
  }
}

TEST(Process, PasswordIsOneLineOfExactlyTheLength) {
  for (const int length : {1, 15, 16, 17, 32, 1000000}) {
    const RunResult run = runQuorvel({std::to_string(length), "-s"});
    ASSERT_EQ(run.out.size(), static_cast<std::size_t>(length) + 1);
    EXPECT_EQ(run.out.back(), '\n');
    EXPECT_EQ(run.out.find_first_not_of(lettersAndDigits), static_cast<std::size_t>(length));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitStatus, 0);
  }
}

TEST(Process, SlowReaderGetsTheWholePassword) {
  RunOptions options;
  options.stdoutMode = Stdout::slowPipe;
  const RunResult run = runQuorvel({"150000"}, options);  // more than two pipe buffers
  EXPECT_EQ(run.out.size(), 150001u);
  EXPECT_EQ(run.exitStatus, 0);
}

// A non-blocking standard output is no failure: the program waits until it can write.
TEST(Process, NonBlockingOutputGetsTheWholeReply) {
  struct Case {
    Stdout mode;
    std::vector<std::string> arguments;
    std::size_t bytes;
  };
  const Case cases[] = {
      {Stdout::nonBlockingLate, {"200000"}, 200001},  // beyond a pipe buffer
      {Stdout::nonBlockingFull, {"16"}, 17},
      {Stdout::nonBlockingFull, {"200000"}, 200001},
      {Stdout::nonBlockingFull, {"-v"}, expected::versionText.size() + 1},
  };
  for (const Case& c : cases) {
    RunOptions options;
    options.stdoutMode = c.mode;
    const RunResult run = runQuorvel(c.arguments, options);
    EXPECT_EQ(run.out.size(), c.bytes) << c.arguments[0];
    EXPECT_TRUE(run.out.ends_with('\n'));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitStatus, 0);
  }
}

TEST(Process, FailedWritesAreReportedNotHidden) {
  for (const Stdout mode : {Stdout::devFull, Stdout::closed}) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"16"}, std::vector<std::string>{"-v"}}) {
      RunOptions options;
      options.stdoutMode = mode;
      const RunResult run = runQuorvel(arguments, options);
      EXPECT_EQ(run.err, expected::writeFailed + "\n");
      EXPECT_EQ(run.exitStatus, expected::writeFailedStatus);
    }
  }
}

// A reader that has gone away: by default SIGPIPE ends quorvel, as it does any filter; with
// SIGPIPE ignored, the failed write is reported with its own status. Either way nothing claims
// success.
TEST(Process, AClosedPipeEndsTheRunBySigpipeOrReportsIt) {
  for (const bool ignored : {false, true}) {
    RunOptions options;
    options.stdoutMode = Stdout::closedPipe;
    options.ignoreSigpipe = ignored;
    const RunResult run = runQuorvel({"16"}, options);
    if (ignored) {
      EXPECT_EQ(run.err, expected::writeFailed + "\n");
      EXPECT_EQ(run.exitStatus, expected::writeFailedStatus);
    } else {
      EXPECT_EQ(run.signal, SIGPIPE);
      EXPECT_EQ(run.err, "");
    }
  }
}

// The password's pages are locked in memory, so never written to swap, as far as RLIMIT_MEMLOCK
// allows: first the slots, through which every character passes, then each worker's secrets
// (about 4.2 KiB each), then as much of the text as is left, so that at most a worker's two
// pages of the limit go unused. Read while quorvel writes a password, as nobody, whom the limit
// binds (root with CAP_IPC_LOCK locks everything). Under 8 MiB, the manual page's figures: the
// whole of a password of 8 million characters, and nearly 8 MiB of a longer one.
TEST(Process, ThePasswordIsLockedInMemoryAsFarAsTheLimitAllows) {
  if (lockedMemoryKib(getpid()) < 0)
    GTEST_SKIP() << "skipped: the locked memory cannot be read here";
  // Their runtimes make mlock a no-op, which with shadow memory could lock too much.
  if (sanitizerShadowMemory) GTEST_SKIP() << "skipped: the sanitizers do not lock memory";
  const long page = sysconf(_SC_PAGESIZE) / 1024;
  const auto pagesKib = [page](long bytes) {
    return (bytes + page * 1024 - 1) / (page * 1024) * page;
  };
  // The least that everything takes: the text, the workers' secrets and a page of slots.
  const auto everything = [&](long length) {
    return pagesKib(length) + pagesKib(4288L * usableProcessors()) + page;
  };
  struct Case {
    long limitKib;
    long length;
    long leastKib, mostKib;  // VmLck while it writes
  };
  const long all = std::numeric_limits<long>::max();  // as much as everything takes
  const Case cases[] = {
      {0, 1000000, 0, 0},                      // nothing may be locked
      {16, 1000000, 16 - 2 * page, 16},        // the slots and a worker or two
      {56, 1000000, 56 - 2 * page, 56},        // the slots and most workers
      {64, 1000000, 64 - 2 * page, 64},        // the slots and every worker on up to 14
      {200, 1000000, 200 - 2 * page, 200},     // and some of the text
      {8192, 1000000, all, 8192},              // everything
      {8192, 8000000, all, 8192},              // everything of 8 million characters
      {8192, 16000000, 8192 - 2 * page, 8192}  // nearly 8 MiB of twice as many
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << " characters under " << c.limitKib << " KiB");
    RunOptions options;
    options.readLockedMemory = true;
    options.asNobody = true;
    options.lockedMemoryLimit = static_cast<unsigned long>(c.limitKib) << 10;
    options.countOnlyAllowed = expected::fullPool + "\n";
    const RunResult run = runQuorvel({std::to_string(c.length)}, options);
    if (run.exitStatus == 126) GTEST_SKIP() << "skipped: nobody cannot run " << quorvelBinary();
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.outBytes, static_cast<std::size_t>(c.length) + 1);
    EXPECT_EQ(run.err, "");
    EXPECT_GE(run.lockedKib, std::min(c.leastKib, everything(c.length)));
    EXPECT_LE(run.lockedKib, c.mostKib);
  }
}

// A password must not be left behind in a core file: killed by SIGQUIT while its reader is
// slow, with core dumps allowed, the program leaves none.
TEST(Process, NoCoreDumpHoldsThePassword) {
  const std::string pattern = corePattern();
  if (pattern.empty() || pattern[0] == '|' || pattern.find('/') != std::string::npos) {
    GTEST_SKIP() << "core_pattern is not a plain file name: " << pattern;
  }
  char directory[] = "/tmp/quorvel-core-XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  RunOptions options;
  options.stdoutMode = Stdout::slowPipe;
  options.allowCoreDumps = true;
  options.workingDirectory = directory;
  options.signalAfterOutput = SIGQUIT;
  const RunResult run = runQuorvel({"200000"}, options);
  EXPECT_EQ(run.signal, SIGQUIT);
  EXPECT_FALSE(run.coreDumped);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    left.push_back(entry.path().filename());
  }
  EXPECT_TRUE(left.empty()) << testing::PrintToString(left);
  std::filesystem::remove_all(directory);
}

// What a process of the same user, without privileges, manages against a running quorvel.
struct Intrusion {
  bool ran = false;               // quorvel was caught while it wrote
  int errors[mostReadWays] = {};  // each of readWays(): 0 when it succeeded, else its error
  rlim_t coreLimit = 1;           // quorvel's own RLIMIT_CORE as it ran
};

// Runs quorvel 200000 as the child of a prober that reads its output slowly and, once the first
// bytes came, tries each way into its memory. As root both run as nobody, so that the prober has
// no privilege; being quorvel's parent, it passes any check that only parents pass (Yama).
Intrusion intrude() {
  const char* program = quorvelBinary().c_str();
  int report[2];
  if (pipe(report) != 0) std::abort();
  const pid_t prober = fork();
  if (prober == 0) {
    close(report[0]);
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    int out[2];
    if (pipe(out) != 0) _exit(2);
    const pid_t child = fork();
    if (child == 0) {
      const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
      setrlimit(RLIMIT_CORE, &unlimited);
      dup2(out[1], STDOUT_FILENO);
      execl(program, program, "200000", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    char byte;
    Intrusion found;
    found.ran = read(out[0], &byte, 1) == 1;
    rlimit core{};
    if (limitOf(child, RLIMIT_CORE, &core)) found.coreLimit = core.rlim_cur;
    for (std::size_t k = 0; k < readWays().size(); ++k) {
      found.errors[k] = readWays()[k].attempt(child);
    }
    if (write(report[1], &found, sizeof found) != sizeof found) _exit(2);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    _exit(0);
  }
  close(report[1]);
  Intrusion found;
  if (read(report[0], &found, sizeof found) != sizeof found) found = {};
  close(report[0]);
  waitpid(prober, nullptr, 0);
  return found;
}

// Nobody else may look into the password's memory: no tracer, no /proc/PID/mem, no
// process_vm_readv.
TEST(Process, OtherProcessesOfTheUserCannotReadTheMemory) {
  if (throughEmulator()) GTEST_SKIP() << "the emulator does not pass ptrace on";
  const Intrusion found = intrude();
  ASSERT_TRUE(found.ran);
  const auto refused = [](int error) { return error == EPERM || error == EACCES; };
  ASSERT_FALSE(readWays().empty());
  for (std::size_t k = 0; k < readWays().size(); ++k) {
    EXPECT_TRUE(refused(found.errors[k]))
        << readWays()[k].name << ": " << std::strerror(found.errors[k]);
  }
}

// A core file limit of its own, besides what makes the process untraceable: the limit that the
// program was started with is gone.
TEST(Process, CoreFilesAreOffWhateverTheStartingLimit) {
  if (throughEmulator()) GTEST_SKIP() << "the limit would be the emulator's";
  const Intrusion found = intrude();
  ASSERT_TRUE(found.ran);
  EXPECT_EQ(found.coreLimit, 0u);
}

// Under a tight address-space limit, reading a large -r= may find no memory. That is reported
// cleanly, whatever the limit: never a crash, never an abort.
TEST(Process, NoMemoryWhileReadingArgumentsIsReportedCleanly) {
  if (sanitizerShadowMemory) GTEST_SKIP() << "sanitizer shadow memory exceeds any such limit";
  if (throughEmulator()) GTEST_SKIP() << "the limit would bind the emulator, not the program";
  std::string disallow = "-r=";
  for (int i = 0; i < 60000; ++i) disallow += "\xc3\xa9";  // é, decoded into 60000 code points
  struct Refusal {
    std::string err;
    int status;
  };
  // A thread that finds no room is a want of memory too, never "no worker thread".
  const Refusal refusals[] = {{expected::noMemoryForArguments + "\n", expected::noMemoryStatus},
                              {expected::noMemoryFor("16") + "\n", expected::noMemoryStatus}};
  // Below some limit the program cannot even start with such an argument: the kernel or the C
  // library's start-up kills it before main (about 1.3 MiB on Linux, 3 MiB on FreeBSD). -v with
  // the same argument shows where; the sweep covers the 2 MiB above that.
  const auto starts = [&](unsigned long kib) {
    RunOptions options;
    options.addressSpaceLimit = kib << 10;
    return runQuorvel({"-v", disallow}, options).exitStatus == 0;
  };
  unsigned long floor = 512;
  while (floor < (64ul << 10) && !starts(floor)) floor += 256;
  // On all processors, and on two, where the workers keep to processors. The 4 MiB above the
  // floor hold what a thread takes on FreeBSD (platform/handoff/detached_thread.cpp) with room to
  // serve.
  for (const int processors : {0, 2}) {
    SCOPED_TRACE(processors == 0 ? "on all processors" : "on two processors");
    int served = 0, refused = 0;
    for (unsigned long kib = floor - 256; kib <= floor + 4096; kib += 64) {
      RunOptions options;
      options.addressSpaceLimit = kib << 10;
      options.processors = processors;
      if (!starts(kib)) continue;
      const RunResult run = runQuorvel({"16", "-s", disallow}, options);
      EXPECT_EQ(run.signal, 0) << kib << " KiB: " << run.err;
      EXPECT_EQ(run.err.find("terminate"), std::string::npos) << kib << " KiB";
      if (run.exitStatus == 0) {
        ++served;
        EXPECT_EQ(run.out.size(), 17u) << kib << " KiB";
        EXPECT_EQ(run.out.find_first_not_of(lettersAndDigits), 16u) << kib << " KiB";
        EXPECT_EQ(run.err, "");
      } else {
        ++refused;
        EXPECT_EQ(run.out, "") << kib << " KiB";
        const auto refusal = std::find_if(std::begin(refusals), std::end(refusals),
                                          [&](const Refusal& r) { return r.err == run.err; });
        EXPECT_TRUE(refusal != std::end(refusals) && refusal->status == run.exitStatus)
            << kib << " KiB: exit " << run.exitStatus << ", signal " << run.signal << ": "
            << run.err;
      }
    }
    EXPECT_GT(refused, 0) << "no limit was tight enough to matter";
    EXPECT_GT(served, 0) << "no limit was loose enough to serve";
  }
}

TEST(Process, OneUsableProcessorMeansOneWorker) {
  RunOptions options;
  options.processors = 1;
  options.stdoutMode = Stdout::devNull;
  // Long enough on one processor that the runner sees the worker; the worker never ends.
  const RunResult run = runQuorvel({"4000000"}, options);
  EXPECT_EQ(run.exitStatus, 0);
  // The collector and its single worker, and whatever threads the runtime brings.
  EXPECT_EQ(run.maxThreads, 2 + sanitizerThreads + (throughEmulator() ? 1 : 0));
}

TEST(Process, LengthBeyondTheAddressSpaceReportsNoMemory) {
  if (sanitizerShadowMemory) GTEST_SKIP() << "sanitizer shadow memory exceeds any such limit";
  if (throughEmulator()) GTEST_SKIP() << "the limit would bind the emulator, not the program";
  RunOptions options;
  options.addressSpaceLimit = 512ul << 20;
  for (const std::string length : {"2147483647", "600000000"}) {
    const RunResult run = runQuorvel({length}, options);
    EXPECT_TRUE(run.out.empty()) << run.out.size() << " bytes on standard output";
    EXPECT_EQ(run.err, expected::noMemoryFor(length) + "\n");
    EXPECT_EQ(run.exitStatus, expected::noMemoryStatus);
    EXPECT_EQ(run.signal, 0);
  }
}

}  // namespace

namespace {

// FreeBSD in capability mode may refuse a thread's own affinity (ECAPMODE). Pinning is only
// a help: with every sched_setaffinity refused, on two processors and on all, the password
// comes out whole and nothing is said.
TEST(Process, RefusedPinningIsNoFault) {
  if (!canFailGetrandom()) GTEST_SKIP() << "skipped: seccomp cannot refuse calls here";
  for (const int processors : {2, 0}) {
    RunOptions options;
    options.processors = processors;
    options.refuseAffinity = true;
    options.countOnlyAllowed = expected::fullPool + "\n";
    const RunResult run = runQuorvel({"1000000"}, options);
    EXPECT_EQ(run.exitStatus, 0) << processors << " processors";
    EXPECT_EQ(run.outBytes, 1000001u) << processors << " processors";
    EXPECT_EQ(run.outBytesNotAllowed, 0u) << processors << " processors";
    EXPECT_EQ(run.err, "") << processors << " processors";
  }
}

TEST(Process, KernelRandomSourceFailingIsReportedNotHidden) {
  if (!canFailGetrandom()) GTEST_SKIP() << "seccomp cannot make getrandom fail here";
  RunOptions options;
  options.failGetrandom = true;
  const RunResult run = runQuorvel({"16"}, options);
  std::string expected;
  for (int i = 0; i < usableProcessors(); ++i) {
    expected += expected::drawFailed + "\n";
  }
  expected += expected::sourceFailed + "\n";
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, expected);
  EXPECT_EQ(run.exitStatus, expected::sourceFailedStatus);
}

// One way to end a run: how it is started, and the last line it must write, on standard error
// for a failure and on standard output for a reply, with the status it must end with.
struct Ending {
  const char* what;
  RunOptions options;
  std::vector<std::string> arguments;
  std::string line;
  int status;
  const char* cannot = nullptr;  // why this build or system cannot show it, if so
  bool quoted = true;            // whether the documents quote the line (not a password)
};

// Every kind of failure, each brought about for real, and a reply of each kind.
std::vector<Ending> endings() {
  const bool seccomp = canFailGetrandom();
  const char* noSeccomp = seccomp ? nullptr : "seccomp cannot refuse calls here";
  std::vector<Ending> all;
  // From a pool of one character, so that the password is known.
  all.push_back({"a password",
                 {},
                 {"16", "-s", "-r=" + lettersAndDigits.substr(1)},
                 std::string(16, lettersAndDigits[0]),
                 expected::replyStatus});
  all.back().quoted = false;
  all.push_back({"no arguments", {}, {}, expected::noLength, expected::replyStatus});
  all.push_back(
      {"a bad first argument", {}, {"abc"}, expected::invalidFirst("abc"), expected::replyStatus});
  all.push_back(
      {"a bad argument", {}, {"16", "-S"}, expected::invalid("-S"), expected::replyStatus});
  all.push_back({"a length of 0", {}, {"0"}, expected::badLength, expected::replyStatus});
  all.push_back({"an empty pool",
                 {},
                 {"5", "-s", "-r=" + lettersAndDigits},
                 expected::emptyPool,
                 expected::replyStatus});
  Ending confinement{"confinement refused",
                     {},
                     {"16"},
                     expected::confinementCallRefused("installing its seccomp filter"),
                     expected::notConfinedStatus,
                     noSeccomp};
  confinement.options.refuseConfinement = true;
  if (!QUORVEL_SANDBOX) confinement.cannot = "this build does not confine the program";
  if (throughEmulator()) confinement.cannot = "an emulator cannot be confined";
  all.push_back(confinement);
  Ending memory{"no memory for the password",
                {},
                {"2147483647"},
                expected::noMemoryFor("2147483647"),
                expected::noMemoryStatus};
  memory.options.addressSpaceLimit = 512ul << 20;
  if (sanitizerShadowMemory) memory.cannot = "sanitizer shadow memory exceeds any such limit";
  if (throughEmulator()) memory.cannot = "the limit would bind the emulator, not the program";
  all.push_back(memory);
  Ending source{"the random source failing",  {},       {"16"}, expected::sourceFailed,
                expected::sourceFailedStatus, noSeccomp};
  source.options.failGetrandom = true;
  all.push_back(source);
  // A thread refused for want of memory (EAGAIN, which pthread_create also gives for a stack
  // it could not map) is the memory failure; refused for any other reason, there is no worker.
  const char* ownThreads =
      sanitizerShadowMemory ? "the sanitizer runtimes start threads of their own" : nullptr;
  struct ThreadRefusal {
    const char* what;
    int error;
    std::string line;
    int status;
  };
  const ThreadRefusal threadRefusals[] = {
      {"no thread for want of memory (EAGAIN)", EAGAIN, expected::noMemoryFor("16"),
       expected::noMemoryStatus},
      {"no thread for want of memory (ENOMEM)", ENOMEM, expected::noMemoryFor("16"),
       expected::noMemoryStatus},
      {"no worker thread (EPERM)", EPERM, expected::noWorkers, expected::noWorkersStatus},
      {"no worker thread (EINVAL)", EINVAL, expected::noWorkers, expected::noWorkersStatus},
  };
  for (const ThreadRefusal& refusal : threadRefusals) {
    Ending threads{refusal.what, {}, {"16"}, refusal.line, refusal.status, noSeccomp};
    threads.options.refuseThreads = refusal.error;
    if (ownThreads != nullptr) threads.cannot = ownThreads;
    all.push_back(threads);
  }
  // The user's process limit, which the kernel answers with EAGAIN: a resource, as memory is.
  Ending processes{"no thread under RLIMIT_NPROC",
                   {},
                   {"16"},
                   expected::noMemoryFor("16"),
                   expected::noMemoryStatus};
  processes.options.asNobody = true;
  processes.options.processLimit = 0;
  RunOptions nobody;
  nobody.asNobody = true;
  if (runQuorvel({"-v"}, nobody).exitStatus != 0) processes.cannot = "nobody cannot run it here";
  if (ownThreads != nullptr) processes.cannot = ownThreads;
  if (throughEmulator()) processes.cannot = "the emulator starts threads of its own first";
  if (!processLimitBindsThreads()) processes.cannot = "the process limit binds no thread here";
  all.push_back(processes);
  for (const Stdout mode : {Stdout::devFull, Stdout::closed}) {
    Ending write{mode == Stdout::devFull ? "a full disk" : "a closed standard output",
                 {},
                 {"16"},
                 expected::writeFailed,
                 expected::writeFailedStatus};
    write.options.stdoutMode = mode;
    all.push_back(write);
  }
  return all;
}

// The last line of `text`, without its line feed.
std::string lastLine(const std::string& text) {
  const std::string line = text.ends_with('\n') ? text.substr(0, text.size() - 1) : text;
  return line.substr(line.rfind('\n') + 1);
}

// Each kind of failure has its own message and exit status, brought about for real; every reply
// has status 0.
TEST(Process, EachFailureHasItsOwnMessageAndStatus) {
  int shown = 0;
  for (const Ending& ending : endings()) {
    if (ending.cannot != nullptr) {
      std::cout << "not shown: " << ending.what << ": " << ending.cannot << "\n";
      continue;
    }
    ++shown;
    const RunResult run = runQuorvel(ending.arguments, ending.options);
    const bool failure = ending.status != expected::replyStatus;
    EXPECT_EQ(run.exitStatus, ending.status) << ending.what << ": " << run.err;
    EXPECT_EQ(lastLine(failure ? run.err : run.out), ending.line) << ending.what;
    if (failure && ending.options.stdoutMode == Stdout::captured) {
      EXPECT_EQ(run.out, "") << ending.what;
    }
    if (!failure) {
      EXPECT_EQ(run.err, "") << ending.what;
    }
  }
  EXPECT_GE(shown, 8);  // the replies and the write failures are shown everywhere
}

// The number that `text` holds at `at`, or -1 when no digit is there. Plain parsing, since
// GCC 12's <regex> does not build under -Werror with the sanitizers.
int numberAt(const std::string& text, std::size_t at) {
  if (at >= text.size() || text[at] < '0' || text[at] > '9') return -1;
  return std::atoi(text.c_str() + at);
}

// The form a document gives a reply in: what was quoted as "X", lengths as N, and the step of a
// confinement refused as STEP, the rest of its message left out.
std::string asDocumented(std::string line) {
  const std::string confinement = "Error confining the process: ";
  if (line.starts_with(confinement)) return confinement + "STEP! ...";
  const std::size_t open = line.find("(\""), close = line.find("\")", open);
  if (open != std::string::npos && close != std::string::npos) {
    line.replace(open, close + 2 - open, "(\"X\")");
  }
  const std::size_t of = line.find("of "), characters = line.find(" characters", of);
  if (of != std::string::npos && characters != std::string::npos && numberAt(line, of + 3) >= 0 &&
      line.find_first_not_of("0123456789", of + 3) == characters) {
    line.replace(of + 3, characters - of - 3, "N");
  }
  return line;
}

// The exit status that each reply has in the README's table of replies: the text between the
// first backquotes of a row, and its last column.
std::multimap<std::string, int> readmeStatuses(std::istream& readme) {
  std::multimap<std::string, int> statuses;
  for (std::string line; std::getline(readme, line);) {
    if (!line.starts_with("| `") || !line.ends_with(" |")) continue;
    const std::size_t end = line.find('`', 3), last = line.rfind("| ", line.size() - 2);
    if (end == std::string::npos || last == std::string::npos) continue;
    const int status = numberAt(line, last + 2);
    if (status < 0 || line.find_first_not_of("0123456789", last + 2) != line.size() - 2) continue;
    statuses.emplace(line.substr(3, end - 3), status);
  }
  return statuses;
}

// The exit status that each quoted reply has in the manual page: the list items of EXIT STATUS
// (".It 3", then the replies it quotes with .Dq) and the list of DIAGNOSTICS that follows a line
// naming its status ("with exit status 0:"), up to the end of each list.
std::multimap<std::string, int> pageStatuses(std::istream& page) {
  std::multimap<std::string, int> statuses;
  int status = -1;
  for (std::string line; std::getline(page, line);) {
    if (line.starts_with(".Sh") || line == ".El") status = -1;
    const std::size_t named = line.find("exit status ");
    if (line.starts_with(".It ") && numberAt(line, 4) >= 0 &&
        line.find_first_not_of("0123456789", 4) == std::string::npos) {
      status = numberAt(line, 4);
    } else if (named != std::string::npos && numberAt(line, named + 12) >= 0) {
      status = numberAt(line, named + 12);
    } else if (status >= 0 && (line.starts_with(".Dq ") || line.starts_with(".It Dq "))) {
      std::string quoted = line.substr(line.find("Dq ") + 3);
      for (std::size_t at; (at = quoted.find("\\&")) != std::string::npos;) quoted.erase(at, 2);
      statuses.emplace(quoted, status);
    }
  }
  return statuses;
}

// The statuses that a document gives `line`, as text: "none" when it gives none.
std::string documented(const std::multimap<std::string, int>& statuses, const std::string& line) {
  const auto [first, last] = statuses.equal_range(asDocumented(line));
  std::string all;
  for (auto it = first; it != last; ++it) {
    if (!all.empty()) all += ' ';
    all += std::to_string(it->second);
  }
  return all.empty() ? "none" : all;
}

// The README's table of replies and the manual page give each reply the status the program ends
// with: each kind of failure brought about for real, and replies of every kind.
TEST(Process, TheDocumentsGiveEachReplyItsStatus) {
  std::ifstream readme(QUORVEL_SOURCE_DIR "/README.md"), page(QUORVEL_SOURCE_DIR "/man/quorvel.1");
  if (!readme || !page) GTEST_SKIP() << "skipped: the README and the manual page are not here";
  const auto inReadme = readmeStatuses(readme), inPage = pageStatuses(page);
  ASSERT_FALSE(inReadme.empty());
  ASSERT_FALSE(inPage.empty());
  for (const Ending& ending : endings()) {
    if (ending.cannot != nullptr || !ending.quoted) continue;
    const RunResult run = runQuorvel(ending.arguments, ending.options);
    const bool failure = run.exitStatus != expected::replyStatus;
    const std::string line = lastLine(failure ? run.err : run.out);
    const std::string status = std::to_string(run.exitStatus);
    EXPECT_EQ(documented(inReadme, line), status) << "README.md, " << ending.what << ": " << line;
    EXPECT_EQ(documented(inPage, line), status) << "man/quorvel.1, " << ending.what << ": " << line;
  }
}

// The line a worker writes when its draw fails comes before the reply, one a worker; the README
// and the manual page quote it as the program writes it.
TEST(Process, TheDocumentsQuoteAWorkersLineAsWritten) {
  if (!canFailGetrandom()) GTEST_SKIP() << "seccomp cannot make getrandom fail here";
  std::ifstream readme(QUORVEL_SOURCE_DIR "/README.md"), page(QUORVEL_SOURCE_DIR "/man/quorvel.1");
  if (!readme || !page) GTEST_SKIP() << "skipped: the README and the manual page are not here";
  const std::string readmeText(std::istreambuf_iterator<char>(readme), {});
  const std::string pageText(std::istreambuf_iterator<char>(page), {});
  RunOptions options;
  options.failGetrandom = true;
  const RunResult run = runQuorvel({"16"}, options);
  const std::string line = run.err.substr(0, run.err.find('\n'));
  EXPECT_NE(lastLine(run.err), line) << "the worker's line comes before the reply";
  EXPECT_NE(readmeText.find("`" + line + "`"), std::string::npos) << line;
  EXPECT_NE(pageText.find(".Dq " + line), std::string::npos) << line;
}

// The largest length there is, on 32-bit targets too, when the machine has the 2 GiB it needs
// and some to spare.
TEST(Process, LargestLengthIsServedWhole) {
  if (sanitizerShadowMemory) GTEST_SKIP() << "skipped: too large for an instrumented build";
  // Minutes under qemu-arm; the i686 build runs it natively for the 32-bit targets.
  if (throughEmulator()) GTEST_SKIP() << "skipped: too slow through an emulator";
  if (freeMemory() < (std::uint64_t{4} << 30)) {
    GTEST_SKIP() << "skipped: less than 4 GiB of memory free";
  }
  RunOptions options;
  options.countOnlyAllowed = expected::fullPool + "\n";
  // The bytes taken every ten seconds, and the child's processor time. quorvel writes the whole
  // password at the end, so no byte comes for most of the run, however long the machine makes
  // it (3142 s in an emulated FreeBSD/i386 guest): a stall is five minutes with no byte and its
  // processor time standing still (tests/stall_rule.h), and a slow run goes on to ctest's
  // timeout for this test alone (tests/CMakeLists.txt).
  options.progressSeconds = 10;
  options.stallSeconds = 300;
  const RunResult run = runQuorvel({"2147483647"}, options);
  std::string record = "seconds, bytes taken in the interval, quorvel's processor time (ms):";
  for (const RunProgress& p : run.progress) {
    record += "\n  " + std::to_string(p.seconds) + " s: " + std::to_string(p.bytes) + " B, " +
              std::to_string(p.processorMs) + " ms";
  }
  ASSERT_FALSE(run.stalled) << "no byte and no processor time for " << options.stallSeconds
                            << " s\n"
                            << record;
  EXPECT_EQ(run.exitStatus, 0) << record;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.outBytes, 2147483648u);  // every character and the line feed
  EXPECT_EQ(run.outBytesNotAllowed, 0u);
}

}  // namespace
