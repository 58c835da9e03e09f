// Runs the built program and checks exactly what reaches its standard streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/process_runner.h"

namespace {

const std::string helpOutput =
    "Quorvel - A simple password generator written in C++\n"
    "Usage: quorvel [length] [disallowed characters] [optional remove symbols -s]\n"
    "     Example: quorvel 16\n"
    "     Example: quorvel 16 -r=abc123!@#\n"
    "     Example: quorvel 16 -s\n"
    "\n"
    "For help (this output): quorvel -h\n"
    "For version: quorvel -v\n"
    "\n";
const std::string lettersAndDigits =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890";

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
  RunOptions options;
  options.emptyArgv = true;
  const RunResult run = runQuorvel({"ignored"}, options);
  EXPECT_EQ(run.out, "No password length specified! (ex: quorvel 16)\n");
  EXPECT_EQ(run.exitStatus, 0);
}

TEST(Process, PasswordIsOneLineOfExactlyTheLength) {
  for (const int length : {1, 16, 17, 1000000}) {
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

TEST(Process, OneUsableProcessorMeansOneWorker) {
  RunOptions options;
  options.onlyFirstCpu = true;
  options.stdoutMode = Stdout::devNull;
  // Long enough on one processor that the runner sees the worker; the worker never ends.
  const RunResult run = runQuorvel({"4000000"}, options);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.maxThreads, 2 + sanitizerThreads);  // the collector and its single worker
}

TEST(Process, LengthBeyondTheAddressSpaceReportsNoMemory) {
  if (sanitizerShadowMemory) GTEST_SKIP() << "sanitizer shadow memory exceeds any such limit";
  RunOptions options;
  options.addressSpaceLimit = 512ul << 20;
  for (const std::string length : {"2147483647", "200000000"}) {
    const RunResult run = runQuorvel({length}, options);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Not enough memory for a password of " + length + " characters!\n");
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.signal, 0);
  }
}

}  // namespace
