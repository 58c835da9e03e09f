#include "platform/thread_affinity.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <span>
#include <thread>

#include "platform/processor_count.h"

namespace {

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

}  // namespace
