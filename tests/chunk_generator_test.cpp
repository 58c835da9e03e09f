#include "generator/chunk_generator.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "generator/char_pool.h"
#include "platform/processor_count.h"

namespace {

std::string poolText() {
  std::string text;
  for (std::size_t i = 0; i < charPool.length; ++i) text += static_cast<char>(charPool.chars[i]);
  return text;
}

int threadCount() {
  DIR* dir = opendir("/proc/self/task");
  int count = 0;
  while (const dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
  closedir(dir);
  return count;
}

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
    std::string text;
    std::rewind(file_);
    for (int c; (c = std::fgetc(file_)) != EOF;) text += static_cast<char>(c);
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

const std::string drawFailedLine = "Error securely generating random character chunk!\n";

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
    ASSERT_EQ(generated.password.size(), static_cast<std::size_t>(length));
    EXPECT_EQ(generated.password.find_first_not_of(pool), std::string::npos) << length;
  }
}

TEST_F(ChunkGeneratorTest, EveryCharacterOfAPoolTurnsUp) {
  // 91 characters over 100000 draws: the chance that a correct generator misses one is about
  // 91 * (90/91)^100000, far below one in a million.
  const std::string password = generatePassword(100000).password;
  const std::string pool = poolText();
  for (const char c : pool) EXPECT_NE(password.find(c), std::string::npos) << c;
}

TEST_F(ChunkGeneratorTest, SingleCharacterPoolRepeatsIt) {
  std::vector<CodePoint> allButQ;
  for (std::size_t i = 0; i < charPool.length; ++i) {
    if (charPool.chars[i] != 'Q') allButQ.push_back(charPool.chars[i]);
  }
  removeDisallowed(allButQ);
  EXPECT_EQ(generatePassword(77).password, std::string(77, 'Q'));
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

TEST_F(ChunkGeneratorTest, LengthsThatCannotBeServedReportNoMemory) {
  // Far beyond the address space of a 32-bit target; on a 64-bit one more than fits in RAM is
  // not promised to fail, so only the 32-bit case is certain.
  if (sizeof(void*) > 4) GTEST_SKIP() << "a 64-bit address space may serve it";
  EXPECT_EQ(generatePassword(INT32_MAX).error, GenerationError::outOfMemory);
}

// Random sources that fail in chosen ways.
std::atomic<bool> failedOnce{false};
bool failFirstCallOnly(unsigned char* buffer, std::size_t size) {
  if (!failedOnce.exchange(true)) return false;
  return kernelRandomBytes(buffer, size);
}
bool alwaysFail(unsigned char*, std::size_t) { return false; }

TEST_F(ChunkGeneratorTest, OneFailedWorkerLeavesTheOthersToFinish) {
  if (usableProcessorCount() < 2) GTEST_SKIP() << "needs a second worker";
  StderrCapture capture;
  const Generated generated = generatePassword(5000, failFirstCallOnly);
  ASSERT_EQ(generated.error, GenerationError::none);
  EXPECT_EQ(generated.password.size(), 5000u);
  EXPECT_EQ(generated.password.find_first_not_of(poolText()), std::string::npos);
  EXPECT_EQ(capture.text(), drawFailedLine);
}

TEST_F(ChunkGeneratorTest, EveryWorkerFailingEndsTheWait) {
  StderrCapture capture;
  const Generated generated = generatePassword(100, alwaysFail);
  EXPECT_EQ(generated.error, GenerationError::randomSourceFailed);
  EXPECT_TRUE(generated.password.empty());
  EXPECT_EQ(capture.text(), repeated(drawFailedLine, usableProcessorCount()));
}

}  // namespace
