#include "platform/thread_affinity.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <cerrno>
#include <span>
#include <thread>
#include <vector>

#include "platform/processor_count.h"

namespace {

// What FreeBSD answers a sandboxed call it refuses; EPERM where there is no such error.
#if defined(ECAPMODE)
constexpr int capabilityModeRefusal = ECAPMODE;
#else
constexpr int capabilityModeRefusal = EPERM;
#endif

// Whether the calling thread may run on exactly the processors the process could use at start.
bool mayRunOnEveryUsableProcessor() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (pthread_getaffinity_np(pthread_self(), sizeof set, &set) != 0) return false;
  const std::span<const unsigned long> mask = usableProcessorMask();
  for (std::size_t bit = 0; bit < mask.size() * bitsPerMaskWord && bit < CPU_SETSIZE; ++bit) {
    const bool usable = (mask[bit / bitsPerMaskWord] >> (bit % bitsPerMaskWord) & 1) != 0;
    if (usable != (CPU_ISSET(bit, &set) != 0)) return false;
  }
  return true;
}

// Run on a thread of its own, so that the test's main thread keeps its mask whatever happens.
TEST(ThreadAffinity, LeavingMovesTheThreadOffItsProcessorAndLetsItRunEverywhereAgain) {
  std::thread([] {
    const int here = sched_getcpu();
    ASSERT_GE(here, 0);
    if (usableProcessorCount() < 2) {
      EXPECT_FALSE(leaveThisProcessor()) << "there is no other processor to go to";
    } else {
      ASSERT_TRUE(leaveThisProcessor());
      EXPECT_NE(sched_getcpu(), here);
    }
    EXPECT_TRUE(mayRunOnEveryUsableProcessor());
  }).join();
}

// A stand-in for the system's mask call: records each mask, refuses the calls from `refuseFrom`
// on (0: none) with `refusal`.
struct FakeMaskCall {
  static inline std::vector<std::vector<unsigned long>> masks;
  static inline int refuseFrom = 0, refusal = 0;
  static int set(const unsigned long* words, std::size_t count) {
    masks.emplace_back(words, words + count);
    return refuseFrom != 0 && static_cast<int>(masks.size()) >= refuseFrom ? refusal : 0;
  }
};

// The usable mask without `processor`.
std::vector<unsigned long> usableWithout(int processor) {
  const std::span<const unsigned long> mask = usableProcessorMask();
  std::vector<unsigned long> words(mask.begin(), mask.end());
  const auto bit = static_cast<std::size_t>(processor);
  words[bit / bitsPerMaskWord] &= ~(1UL << (bit % bitsPerMaskWord));
  return words;
}

TEST(ThreadAffinity, EachAnswerOfTheSystemToLeavingHasItsOutcome) {
  const std::span<const unsigned long> mask = usableProcessorMask();
  ASSERT_FALSE(mask.empty());
  const int first = usableProcessorNumber(0);
  const std::vector<unsigned long> all(mask.begin(), mask.end());
  const bool others = usableProcessorCount() > 1;
  const struct {
    const char* what;
    int here, refuseFrom, refusal;
    bool left;
    std::vector<std::vector<unsigned long>> masks;  // the calls made, in order
  } cases[] = {
      {"accepted: the mask without this processor, then the whole mask", first, 0, 0, others,
       others ? std::vector<std::vector<unsigned long>>{usableWithout(first), all}
              : std::vector<std::vector<unsigned long>>{}},
      {"refused, as FreeBSD's capability mode may: the thread stays", first, 1,
       capabilityModeRefusal, false,
       others ? std::vector<std::vector<unsigned long>>{usableWithout(first)}
              : std::vector<std::vector<unsigned long>>{}},
      {"the whole mask refused afterwards: the thread has moved all the same", first, 2, EPERM,
       others,
       others ? std::vector<std::vector<unsigned long>>{usableWithout(first), all}
              : std::vector<std::vector<unsigned long>>{}},
      {"the processor unknown", -1, 0, 0, false, {}},
      {"a processor beyond the mask",
       static_cast<int>(mask.size() * bitsPerMaskWord),
       0,
       0,
       false,
       {}},
  };
  for (const auto& c : cases) {
    FakeMaskCall::masks.clear();
    FakeMaskCall::refuseFrom = c.refuseFrom;
    FakeMaskCall::refusal = c.refusal;
    EXPECT_EQ(leaveProcessor(c.here, FakeMaskCall::set), c.left) << c.what;
    EXPECT_EQ(FakeMaskCall::masks, c.masks) << c.what;
  }
}

}  // namespace
