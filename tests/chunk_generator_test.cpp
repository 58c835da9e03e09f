#include "generator/chunk_generator.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "generator/char_pool.h"
#include "platform/handoff/processor_count.h"
#include "tests/expected_replies.h"
#include "tests/pool_text.h"
#include "tests/process_runner.h"
#include "tests/scripted_source.h"

namespace {

int threadCount() { return ::threadCount(getpid()); }

// Collects what is written to standard error while it lives.
class StderrCapture {
 public:
  StderrCapture() : file_(std::tmpfile()), saved_(dup(STDERR_FILENO)) {
    dup2(fileno(file_), STDERR_FILENO);
  }
  ~StderrCapture() {
    restore();
    std::fclose(file_);
  }
  std::string text() {
    restore();
    return peek();
  }
  // What has been written so far, leaving the capture in place. pread leaves the file offset,
  // which standard error shares, where the writers expect it.
  std::string peek() {
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = pread(fileno(file_), buffer, sizeof buffer,
                                   static_cast<off_t>(text.size()))) > 0;) {
      text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
  }

 private:
  void restore() {
    if (saved_ >= 0) dup2(saved_, STDERR_FILENO), close(saved_), saved_ = -1;
  }
  std::FILE* file_;
  int saved_;
};

std::string repeated(const std::string& line, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += line;
  return text;
}

const std::string drawFailedLine = expected::drawFailed + "\n";

class ChunkGeneratorTest : public testing::Test {
 protected:
  void SetUp() override { charPool = initialCharPool(); }
};

TEST_F(ChunkGeneratorTest, GivesExactlyTheLengthFromThePoolAsItStood) {
  const std::vector<CodePoint> symbols(symbolChars.begin(), symbolChars.end());
  removeDisallowed(symbols);
  const std::string pool = poolText();
  for (const std::int32_t length : {1, 15, 16, 17, 32, 33, 1000, 100001}) {
    const Generated generated = generatePassword(length);
    ASSERT_EQ(generated.error, GenerationError::none);
    ASSERT_EQ(generated.password.view().size(), static_cast<std::size_t>(length));
    EXPECT_EQ(generated.password.view().find_first_not_of(pool), std::string::npos) << length;
  }
}

TEST_F(ChunkGeneratorTest, EveryCharacterOfAPoolTurnsUp) {
  // 91 characters over 100000 draws: the chance that a correct generator misses one is about
  // 91 * (90/91)^100000, far below one in a million.
  const Generated generated = generatePassword(100000);
  const std::string_view password = generated.password.view();
  const std::string pool = poolText();
  for (const char c : pool) EXPECT_NE(password.find(c), std::string::npos) << c;
}

TEST_F(ChunkGeneratorTest, SingleCharacterPoolRepeatsIt) {
  std::vector<CodePoint> allButQ;
  for (std::size_t i = 0; i < charPool.length; ++i) {
    if (charPool.chars[i] != 'Q') allButQ.push_back(charPool.chars[i]);
  }
  removeDisallowed(allButQ);
  EXPECT_EQ(generatePassword(77).password.view(), std::string(77, 'Q'));
}

TEST_F(ChunkGeneratorTest, EmptyPoolIsReportedWithoutStartingWorkers) {
  const int before = threadCount();
  charPool.length = 0;
  EXPECT_EQ(generatePassword(16).error, GenerationError::emptyPool);
  EXPECT_EQ(threadCount(), before);
}

TEST_F(ChunkGeneratorTest, StartsOneWorkerPerUsableProcessor) {
  cpu_set_t set;
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  EXPECT_EQ(usableProcessorCount(), CPU_COUNT(&set));
  generatePassword(1);  // lets any runtime helper thread start before counting
  const int before = threadCount();
  ASSERT_EQ(generatePassword(1000).password.size(), 1000u);
  EXPECT_EQ(threadCount() - before, usableProcessorCount());
}

// Only a password beyond a pacing window of chunks moves the sleep fence to the sleeper: 16
// characters never pay for registering.
TEST(SleepFenceFor, OnlyPasswordsBeyondAWindowOfChunks) {
  const struct {
    std::size_t length;
    SleepFence fence;
  } cases[] = {
      {1, SleepFence::eachSide},
      {16, SleepFence::eachSide},
      {sleeperFenceBeyond, SleepFence::eachSide},
      {sleeperFenceBeyond + 1, SleepFence::sleeperSide},
      {100000000, SleepFence::sleeperSide},
  };
  for (const auto& c : cases) EXPECT_EQ(sleepFenceFor(c.length), c.fence) << c.length;
}

// The bench's fixed count starts exactly that many workers, whatever the processors, and its
// passwords are whole and from the pool, short and long (beyond a pacing window of chunks).
TEST_F(ChunkGeneratorTest, AFixedCountStartsThatManyWorkers) {
  const std::string pool = poolText();
  generatePassword(1);  // lets any runtime helper thread start before counting
  for (const int count : {1, 2, 5}) {
    const int before = threadCount();
    const Generated generated = generatePassword(100000, GenerationSetup{.drawing = count});
    ASSERT_EQ(generated.error, GenerationError::none);
    ASSERT_EQ(generated.password.size(), 100000u);
    EXPECT_EQ(generated.password.view().find_first_not_of(pool), std::string::npos) << count;
    EXPECT_EQ(threadCount() - before, count);
  }
}

// A length whose text the address space cannot hold fails at once, before any worker starts.
// Run in a child process whose address space is limited to a little more than it uses now.
TEST_F(ChunkGeneratorTest, LengthsThatCannotBeServedReportNoMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "sanitizer shadow memory exceeds any such limit";
#endif
  if (throughEmulator()) GTEST_SKIP() << "the limit would bind the emulator, not the program";
  const pid_t child = fork();
  if (child == 0) {
    const auto size = static_cast<rlim_t>(addressSpaceInUse());
    if (size == 0) _exit(2);
    const rlimit limit{size + (64 << 20), size + (64 << 20)};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
    const int before = threadCount();
    const bool refused = generatePassword(INT32_MAX).error == GenerationError::outOfMemory &&
                         generatePassword(100000000).error == GenerationError::outOfMemory;
    _exit(refused && threadCount() == before ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Waits until `capture` holds `lines` failure lines (a worker may still be writing its line
// when the others have finished), for at most ten seconds.
std::string awaitLines(StderrCapture& capture, int lines) {
  for (int tries = 0; tries < 1000; ++tries) {
    const std::string text = capture.peek();
    if (text.size() >= lines * drawFailedLine.size()) return text;
    usleep(10000);
  }
  return capture.peek();
}

TEST_F(ChunkGeneratorTest, WorkersFailingAtTheStartOrLaterLeaveTheOthersToFinish) {
  if (usableProcessorCount() < 3) GTEST_SKIP() << "needs a third worker";
  using Source = ScriptedSource<1>;
  // One worker fails on its first draw, another once its first batch is spent (about its
  // eleventh chunk), if it gets that far before the password is done.
  Source::fails = [](int worker, int call) {
    return (worker == 0 && call == 0) || (worker == 1 && call == 1);
  };
  StderrCapture capture;
  const Generated generated = generatePassword(1000000, Source::draw);
  ASSERT_EQ(generated.error, GenerationError::none);
  ASSERT_EQ(generated.password.view().size(), 1000000u);
  EXPECT_EQ(generated.password.view().find_first_not_of(poolText()), std::string::npos);
  // Worker 0's line is certain, though it may come after the password; a line of worker 1
  // may still be on its way.
  const std::string err = awaitLines(capture, 1);
  const int failures = Source::failures;
  const std::size_t lines = err.size() / drawFailedLine.size();
  EXPECT_GE(lines, 1u);
  EXPECT_LE(lines, static_cast<std::size_t>(failures));
  // Whole lines, never interleaved; at most the start of one more that is being written.
  EXPECT_EQ(err.substr(0, lines * drawFailedLine.size()),
            repeated(drawFailedLine, static_cast<int>(lines)));
  EXPECT_TRUE(drawFailedLine.starts_with(err.substr(lines * drawFailedLine.size())));
}

// On two processors: fails the active worker, which keeps to the second processor, at its first
// draw, and notes how many processors the spare that takes over may run on when it draws.
struct TakeoverSource {
  static inline std::atomic<bool> activeFailed{false};
  static inline std::atomic<int> spareProcessors{0};
  static bool draw(unsigned char* buffer, std::size_t size) {
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);  // 0: the calling thread, on both systems
    if (CPU_COUNT(&set) == 1 && CPU_ISSET(usableProcessorNumber(1), &set)) {
      activeFailed = true;
      return false;
    }
    if (activeFailed) spareProcessors = CPU_COUNT(&set);
    return kernelRandomBytes(buffer, size);
  }
};

// The collector keeps to the first processor while it works. A spare that takes over from the
// active worker must not stay there with it.
TEST_F(ChunkGeneratorTest, OnTwoProcessorsASpareThatTakesOverLeavesTheCollectorsProcessor) {
  if (usableProcessorCount() != 2) GTEST_SKIP() << "needs exactly two processors: taskset -c 0,1";
  StderrCapture capture;
  const Generated generated = generatePassword(1000000, TakeoverSource::draw);
  ASSERT_EQ(generated.error, GenerationError::none);
  EXPECT_EQ(generated.password.size(), 1000000u);
  EXPECT_EQ(awaitLines(capture, 1), drawFailedLine);
  EXPECT_EQ(TakeoverSource::spareProcessors, 2);
}

// Where the optional calls are avoided (a parent's filter may kill sched_setaffinity), no thread
// keeps to a processor on two either: the workers draw on both.
struct UnpinnedSource {
  static inline std::atomic<int> fewestProcessors{1000};
  static bool draw(unsigned char* buffer, std::size_t size) {
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);  // 0: the calling thread, on both systems
    if (CPU_COUNT(&set) < fewestProcessors) fewestProcessors = CPU_COUNT(&set);
    return kernelRandomBytes(buffer, size);
  }
};

TEST_F(ChunkGeneratorTest, OnTwoProcessorsWithoutPinningNoWorkerKeepsToOne) {
  if (usableProcessorCount() != 2) GTEST_SKIP() << "needs exactly two processors: taskset -c 0,1";
  const Generated generated = generatePassword(
      1000000,
      GenerationSetup{.source = UnpinnedSource::draw, .optionalCalls = OptionalCalls::avoid});
  ASSERT_EQ(generated.error, GenerationError::none);
  EXPECT_EQ(UnpinnedSource::fewestProcessors, 2);
}

TEST_F(ChunkGeneratorTest, TheLastLiveWorkerFinishesThePassword) {
  if (usableProcessorCount() < 2) GTEST_SKIP() << "needs a second worker";
  using Source = ScriptedSource<2>;
  Source::fails = [](int worker, int) { return worker < usableProcessorCount() - 1; };
  StderrCapture capture;
  const Generated generated = generatePassword(100000, Source::draw);
  ASSERT_EQ(generated.error, GenerationError::none);
  EXPECT_EQ(generated.password.view().size(), 100000u);
  EXPECT_EQ(generated.password.view().find_first_not_of(poolText()), std::string::npos);
  const int others = usableProcessorCount() - 1;
  EXPECT_EQ(awaitLines(capture, others), repeated(drawFailedLine, others));
}

TEST_F(ChunkGeneratorTest, EveryWorkerFailingEndsTheWait) {
  using Source = ScriptedSource<3>;
  Source::fails = [](int, int) { return true; };
  StderrCapture capture;
  const Generated generated = generatePassword(100, Source::draw);
  EXPECT_EQ(generated.error, GenerationError::randomSourceFailed);
  EXPECT_EQ(generated.password.size(), 0u);
  // Every worker has written its line before the collector gives up.
  EXPECT_EQ(capture.text(), repeated(drawFailedLine, usableProcessorCount()));
}

TEST_F(ChunkGeneratorTest, EveryWorkerFailingLaterEndsTheWaitToo) {
  using Source = ScriptedSource<4>;
  Source::fails = [](int, int call) { return call >= 2; };  // after two batches each
  StderrCapture capture;
  const Generated generated =
      generatePassword(INT32_MAX / 64, Source::draw);  // more than they make
  EXPECT_EQ(generated.error, GenerationError::randomSourceFailed);
  EXPECT_EQ(capture.text(), repeated(drawFailedLine, usableProcessorCount()));
}

}  // namespace

namespace {

// Answers each worker's start in turn, from a script of the worker's index and the count of
// workers; a start it answers as made is made for real.
struct ScriptedStarts {
  static inline ThreadStart (*answer)(int worker, int workers) = nullptr;
  static inline int calls = 0;
  static ThreadStart start(void* (*body)(void*), void* argument) {
    const ThreadStart scripted = answer(calls++, usableProcessorCount());
    return scripted == ThreadStart::started ? startDetachedThread(body, argument) : scripted;
  }
};

// No worker started, and at least one for want of memory, is the memory failure; no worker for
// any other reason is no worker; one worker is enough for the whole password.
TEST_F(ChunkGeneratorTest, AWorkerThatCannotStartForWantOfMemoryIsTheMemoryFailure) {
  using S = ThreadStart;
  struct Case {
    const char* what;
    ThreadStart (*answer)(int worker, int workers);
    GenerationError error;
  };
  const Case cases[] = {
      {"every start without memory", [](int, int) { return S::noMemory; },
       GenerationError::outOfMemory},
      {"every start refused", [](int, int) { return S::refused; }, GenerationError::noWorkers},
      {"the first without memory, the others refused",
       [](int i, int) { return i == 0 ? S::noMemory : S::refused; }, GenerationError::outOfMemory},
      {"the last without memory, the others refused",
       [](int i, int n) { return i == n - 1 ? S::noMemory : S::refused; },
       GenerationError::outOfMemory},
      {"only the last started, the others without memory",
       [](int i, int n) { return i == n - 1 ? S::started : S::noMemory; }, GenerationError::none},
      {"only the first started, the others refused",
       [](int i, int) { return i == 0 ? S::started : S::refused; }, GenerationError::none},
  };
  for (const Case& c : cases) {
    ScriptedStarts::answer = c.answer;
    ScriptedStarts::calls = 0;
    const Generated generated =
        generatePassword(100000, GenerationSetup{.starter = ScriptedStarts::start});
    EXPECT_EQ(static_cast<int>(generated.error), static_cast<int>(c.error)) << c.what;
    EXPECT_EQ(ScriptedStarts::calls, usableProcessorCount()) << c.what;
    const std::size_t size = c.error == GenerationError::none ? 100000 : 0;
    EXPECT_EQ(generated.password.view().size(), size) << c.what;
    EXPECT_EQ(generated.password.view().find_first_not_of(poolText()), std::string::npos);
  }
}

}  // namespace
