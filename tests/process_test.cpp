// Runs the built program and checks exactly what reaches its standard streams.
#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/expected_replies.h"
#include "tests/pool_text.h"
#include "tests/process_runner.h"

namespace {

const std::string helpOutput = expected::helpText + "\n";
using expected::lettersAndDigits;

TEST(Process, RepliesGoToStandardOutputWithStatusZero) {
  struct Case {
    std::vector<std::string> arguments;
    std::string out;
  };
  const Case cases[] = {
      {{}, "No password length specified! (ex: quorvel 16)\n"},
      {{"-h"}, helpOutput},
      {{"-h", "anything", "at all"}, helpOutput},
      {{"-v", "x"}, "Quorvel version 1.3.1\n"},
      {{"abc"}, "Invalid first argument (\"abc\") supplied! (Type quorvel -h for help)\n"},
      {{"16", "-h"}, "Invalid argument (\"-h\") supplied! (Type quorvel -h for help)\n"},
      {{"-0"}, "No/invalid password length specified! (ex: quorvel 16)\n"},
      {{"-2147483648"}, "No/invalid password length specified! (ex: quorvel 16)\n"},
      {{"2147483648"},
       "Invalid first argument (\"2147483648\") supplied! (Type quorvel -h for help)\n"},
      {{"+2147483648"},
       "Invalid first argument (\"+2147483648\") supplied! (Type quorvel -h for help)\n"},
      {{"-2147483649"},
       "Invalid first argument (\"-2147483649\") supplied! (Type quorvel -h for help)\n"},
      {{"5", "-s", "-r=" + lettersAndDigits},
       "No characters left to generate a password from! (Type quorvel -h for help)\n"},
  };
  for (const Case& c : cases) {
    const RunResult run = runQuorvel(c.arguments);
    EXPECT_EQ(run.out, c.out) << testing::PrintToString(c.arguments);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitStatus, 0);
  }
}

TEST(Process, EmptyArgumentVectorActsAsNoArguments) {
  if (throughEmulator()) GTEST_SKIP() << "an emulator cannot pass an empty argument vector";
#if defined(__FreeBSD__)
  GTEST_SKIP() << "FreeBSD's execve refuses an empty argument vector";
#endif
  RunOptions options;
  options.emptyArgv = true;
  const RunResult run = runQuorvel({"ignored"}, options);
  EXPECT_EQ(run.out, "No password length specified! (ex: quorvel 16)\n");
  EXPECT_EQ(run.exitStatus, 0);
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
      EXPECT_EQ(run.err, "Error writing to standard output!\n");
      EXPECT_EQ(run.exitStatus, 1);
    }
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

// Under a tight address-space limit, reading a large -r= may find no memory. That is reported
// cleanly, whatever the limit: never a crash, never an abort.
TEST(Process, NoMemoryWhileReadingArgumentsIsReportedCleanly) {
  if (sanitizerShadowMemory) GTEST_SKIP() << "sanitizer shadow memory exceeds any such limit";
  if (throughEmulator()) GTEST_SKIP() << "the limit would bind the emulator, not the program";
  std::string disallow = "-r=";
  for (int i = 0; i < 60000; ++i) disallow += "\xc3\xa9";  // é, decoded into 60000 code points
  const std::string noMemory[] = {"Not enough memory to read the arguments!\n",
                                  "Not enough memory for a password of 16 characters!\n",
                                  "No password could be generated: no worker thread could be "
                                  "started!\n"};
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
  int served = 0, refused = 0;
  for (unsigned long kib = floor - 256; kib <= floor + 2048; kib += 32) {
    RunOptions options;
    options.addressSpaceLimit = kib << 10;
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
      EXPECT_EQ(run.exitStatus, 1) << kib << " KiB";
      EXPECT_EQ(run.out, "") << kib << " KiB";
      EXPECT_NE(std::find(std::begin(noMemory), std::end(noMemory), run.err), std::end(noMemory))
          << kib << " KiB: exit " << run.exitStatus << ", signal " << run.signal << ": " << run.err;
    }
  }
  EXPECT_GT(refused, 0) << "no limit was tight enough to matter";
  EXPECT_GT(served, 0) << "no limit was loose enough to serve";
}

TEST(Process, OneUsableProcessorMeansOneWorker) {
  RunOptions options;
  options.onlyFirstCpu = true;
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
    EXPECT_EQ(run.err, "Not enough memory for a password of " + length + " characters!\n");
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.signal, 0);
  }
}

}  // namespace

namespace {

int usableProcessors() {
  cpu_set_t set;
  sched_getaffinity(0, sizeof set, &set);
  return CPU_COUNT(&set);
}

TEST(Process, KernelRandomSourceFailingIsReportedNotHidden) {
  if (!canFailGetrandom()) GTEST_SKIP() << "seccomp cannot make getrandom fail here";
  RunOptions options;
  options.failGetrandom = true;
  const RunResult run = runQuorvel({"16"}, options);
  std::string expected;
  for (int i = 0; i < usableProcessors(); ++i) {
    expected += "Error securely generating random character chunk!\n";
  }
  expected += "No password could be generated: the secure random source failed!\n";
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, expected);
  EXPECT_EQ(run.exitStatus, 1);
}

// The largest length there is, on 32-bit targets too, when the machine has the 2 GiB it needs
// and some to spare.
TEST(Process, LargestLengthIsServedWhole) {
  if (sanitizerShadowMemory) GTEST_SKIP() << "skipped: too large for an instrumented build";
  long availableKib = 0;
  std::ifstream meminfo("/proc/meminfo");
  for (std::string key; meminfo >> key;) {
    if (key == "MemAvailable:") meminfo >> availableKib;
  }
  if (availableKib < (4l << 20)) GTEST_SKIP() << "skipped: less than 4 GiB of memory free";
  RunOptions options;
  options.countOnlyAllowed = expected::fullPool + "\n";
  const RunResult run = runQuorvel({"2147483647"}, options);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.outBytes, 2147483648u);  // every character and the line feed
  EXPECT_EQ(run.outBytesNotAllowed, 0u);
}

}  // namespace
