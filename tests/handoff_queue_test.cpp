#include "platform/handoff_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(HandoffQueue, PutReturnsOnlyOnceTheItemIsTaken) {
  HandoffQueue<int> queue(1);
  std::atomic<bool> returned{false};
  std::thread producer([&] {
    queue.put(7);
    returned = true;
  });
  // Long enough for a producer that does not wait to have returned, spinning or asleep.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(returned);
  EXPECT_EQ(queue.take(), 7);
  producer.join();
  EXPECT_TRUE(returned);
}

TEST(HandoffQueue, TakeWaitsForAProducer) {
  HandoffQueue<int> queue(1);
  std::atomic<bool> taken{false};
  std::thread consumer([&] {
    EXPECT_EQ(queue.take(), 3);
    taken = true;
  });
  std::this_thread::sleep_for(200ms);  // the consumer is asleep by now
  EXPECT_FALSE(taken);
  queue.put(3);
  consumer.join();
  EXPECT_TRUE(taken);
}

TEST(HandoffQueue, EveryItemIsTakenExactlyOnce) {
  constexpr int producers = 8;
  constexpr int perProducer = 20000;
  HandoffQueue<int> queue(producers);
  std::vector<std::thread> threads;
  for (int p = 0; p < producers; ++p) {
    threads.emplace_back([&queue, p] {
      for (int i = 0; i < perProducer; ++i) queue.put(p * perProducer + i);
      queue.leave();
    });
  }
  std::vector<int> seen(producers * perProducer, 0);
  std::vector<int> lastFrom(producers, -1);
  while (std::optional<int> item = queue.take()) {
    ASSERT_GE(*item, 0);
    ASSERT_LT(*item, producers * perProducer);
    ++seen[*item];
    // One producer's items arrive in the order it put them: each put waited for its take.
    const int producer = *item / perProducer;
    EXPECT_GT(*item, lastFrom[producer]);
    lastFrom[producer] = *item;
  }
  for (std::thread& t : threads) t.join();
  for (std::size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], 1) << "item " << i;
}

TEST(HandoffQueue, MoreProducersThanSlotsStillHandOverEverything) {
  HandoffQueue<int> queue(2);  // four threads share two slots
  std::vector<std::thread> threads;
  for (int p = 0; p < 4; ++p) {
    threads.emplace_back([&queue] {
      for (int i = 0; i < 1000; ++i) queue.put(1);
    });
  }
  int sum = 0;
  for (int i = 0; i < 4000; ++i) sum += queue.take().value_or(0);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(sum, 4000);
}

TEST(HandoffQueue, TakeEndsOnceEveryProducerHasLeft) {
  HandoffQueue<int> queue(3);
  std::atomic<bool> ended{false};
  std::thread consumer([&] {
    EXPECT_EQ(queue.take(), std::nullopt);
    ended = true;
  });
  queue.leave();
  queue.leave();
  std::this_thread::sleep_for(200ms);  // one producer is still live: the consumer must wait
  EXPECT_FALSE(ended);
  queue.leave();
  consumer.join();
  EXPECT_TRUE(ended);
}

}  // namespace
