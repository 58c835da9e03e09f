#include "platform/handoff/processor_count.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// A stand-in for the system's answer: EINVAL for sets smaller than `neededBytes`, as Linux gives
// past CPU_SETSIZE processors, then a mask of the processors in `processors`; or `refusal`.
struct FakeAffinity {
  static inline std::size_t neededBytes = 0;
  static inline std::vector<int> processors;
  static inline int refusal = 0;
  static inline int calls = 0;
  static int query(void* set, std::size_t bytes) {
    ++calls;
    if (refusal != 0 || bytes < neededBytes) {
      errno = refusal != 0 ? refusal : EINVAL;
      return -1;
    }
    std::memset(set, 0, bytes);
    auto* words = static_cast<unsigned long*>(set);
    for (const int p : processors) {
      const auto bit = static_cast<std::size_t>(p);
      words[bit / bitsPerMaskWord] |= 1UL << (bit % bitsPerMaskWord);
    }
    return 0;
  }
};

int onlineProcessors() { return static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)); }

// Whether bit `processor` is set in `mask`.
bool holds(const ProcessorMask& mask, int processor) {
  const auto bit = static_cast<std::size_t>(processor);
  return bit / bitsPerMaskWord < mask.words.size() &&
         (mask.words[bit / bitsPerMaskWord] >> (bit % bitsPerMaskWord) & 1) != 0;
}

TEST(ProcessorMask, ReadsMasksOfAnySizeAndCountsOnlineProcessorsOnlyWhenRefused) {
  struct Case {
    const char* what;
    std::size_t neededBytes;
    std::vector<int> processors;
    int refusal;
    int count;  // -1: the online count, and no mask
  };
  const Case cases[] = {
      {"a mask that fits cpu_set_t", 0, {0, 3, 7}, 0, 3},
      {"one processor of 4096, EINVAL up to 511 bytes", 512, {3000}, 0, 1},
      {"two processors past 1024, EINVAL up to 256 bytes", 257, {1025, 2047}, 0, 2},
      {"EPERM under a sandbox", 0, {0}, EPERM, -1},
      {"ENOSYS under a sandbox", 0, {0}, ENOSYS, -1},
      {"EINVAL for every size", SIZE_MAX, {0}, 0, -1},
      {"an empty mask", 0, {}, 0, -1},
  };
  for (const Case& c : cases) {
    FakeAffinity::neededBytes = c.neededBytes;
    FakeAffinity::processors = c.processors;
    FakeAffinity::refusal = c.refusal;
    FakeAffinity::calls = 0;
    const ProcessorMask mask = readProcessorMask(FakeAffinity::query);
    if (c.count < 0) {
      EXPECT_EQ(mask.count, onlineProcessors()) << c.what;
      EXPECT_TRUE(mask.words.empty()) << c.what;
      continue;
    }
    EXPECT_EQ(mask.count, c.count) << c.what;
    for (const int p : c.processors) EXPECT_TRUE(holds(mask, p)) << c.what << ": " << p;
    EXPECT_GE(mask.words.size() * sizeof(unsigned long), c.neededBytes) << c.what;
  }
  // Sets double in size, so even a refusal at every size ends after a few calls.
  FakeAffinity::neededBytes = SIZE_MAX;
  FakeAffinity::calls = 0;
  readProcessorMask(FakeAffinity::query);
  EXPECT_LE(FakeAffinity::calls, 20);
}

}  // namespace
