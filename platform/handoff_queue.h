// A zero-capacity hand-off queue: many producers, one consumer.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

#include "platform/futex.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// Tells the processor that the thread is busy-waiting.
inline void spinPause() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#elif defined(__aarch64__) || (defined(__arm__) && __ARM_ARCH >= 7)
  asm volatile("yield");
#endif
}

// A rendezvous between producers and one consumer. put() returns only once the consumer has
// taken that very item; take() waits until some producer hands one over. Nothing is buffered.
//
// Every producer owns a slot, so a hand-off moves one item through memory that no other producer
// touches, and costs as few cache-line transfers between cores as a rendezvous can. The consumer
// marks a slot taken with a plain store, which never stalls it. Waiting threads spin briefly, then
// yield, then sleep in the kernel; a sleeper is woken only when it has said that it sleeps, so the
// common hand-off costs no system call. A producer that says so just as the consumer takes its item
// may miss that wake-up; it sleeps with a timeout (1 ms, doubling while nothing comes), so it is
// late at worst, never stuck.
template <typename T>
class HandoffQueue {
 public:
  // Makes a queue for up to `producers` producers handing over at the same time, all of which
  // count as live until they leave(). Waiters busy-wait a little first only when `spin` is
  // set: that pays off only when the other side can run on another processor meanwhile.
  explicit HandoffQueue(int producers, bool spin = true)
      : slotCount_(producers > 0 ? static_cast<std::size_t>(producers) : 1),
        spinRounds_(spin ? 2000 : 0),
        slots_(new Slot[slotCount_]),
        seen_(new std::uint32_t[slotCount_]),
        liveProducers_(producers) {}

  HandoffQueue(const HandoffQueue&) = delete;
  HandoffQueue& operator=(const HandoffQueue&) = delete;

  // Registers the calling thread as one of the producers and returns its slot, through which
  // it hands over every item. At most `producers` threads may join.
  std::size_t join() { return nextSlot_.fetch_add(1, std::memory_order_relaxed) % slotCount_; }

  // Hands `item` over through the producer's `slot` and waits until the consumer has taken it.
  void put(std::size_t slot, const T& item) {
    Slot& s = slots_[slot];
    s.item = item;
    s.state.store(full, std::memory_order_seq_cst);
    wakeConsumer();
    waitUntilTaken(s);
  }

  // Announces that a producer will hand over nothing more.
  void leave() {
    liveProducers_.fetch_sub(1, std::memory_order_seq_cst);
    wakeConsumer();
  }

  // Tells the producers that the consumer takes nothing more for now, so that a waiting
  // producer sleeps at once instead of spinning and taking processors from the consumer.
  // Producers still wait for their items to be taken; it ends nobody's wait.
  void rest() { resting_.store(true, std::memory_order_relaxed); }

  // Takes one item, waiting until a producer hands one over. Returns nothing once every
  // producer has left, since then nothing can come.
  std::optional<T> take() {
    T item;
    if (take(&item, 1) == 0) return std::nullopt;
    return item;
  }

  // Takes between 1 and `max` items into `out`, in the order taken, waiting until at least one
  // is handed over. Several producers waiting at once are served in one sweep, so the transfers
  // of their items overlap. Returns 0 once every producer has left.
  std::size_t take(T* out, std::size_t max) {
    for (;;) {
      std::size_t got = 0;
      const auto ready = [&] {
        got = tryTake(out, max);
        return got != 0 || liveProducers_.load(std::memory_order_seq_cst) <= 0;
      };
      if (waitBriefly(ready, nullptr)) return got;
      // Say that we sleep, then look once more: a producer that published before seeing the
      // flag is found by this look, one that publishes after it sees the flag and wakes us.
      consumerSleeping_.store(1, std::memory_order_seq_cst);
      if (ready()) {
        consumerSleeping_.store(0, std::memory_order_relaxed);
        return got;
      }
      futexWait(consumerSleeping_, 1, -1);
    }
  }

 private:
  // Slot states. The producer moves its slot to full (then maybe to fullSleeping) and the
  // consumer moves it to taken, where it stays until the producer's next put.
  enum : std::uint32_t { empty, full, fullSleeping, taken };

  // How long a waiter keeps yielding before it sleeps: about one scheduler time slice, so that
  // a partner that was only preempted is met again without the cost of a kernel wake-up.
  static constexpr auto yieldFor = std::chrono::milliseconds(4);
  // A sleeping producer's first timeout, doubled while nothing comes, up to the last.
  static constexpr long firstSleepMicros = 1000;
  static constexpr long lastSleepMicros = 1000000;

  struct alignas(64) Slot {
    std::atomic<std::uint32_t> state{empty};
    T item{};
  };

  // Waits a short while for `done()` to hold and says whether it did. Spins while the other
  // side shows that it runs (the counter at `progress` moves on; without one it counts as
  // running), since only then can spinning end soon; otherwise, and after the spin, it yields
  // the processor, which the other side may be waiting for.
  template <typename Done>
  bool waitBriefly(Done&& done, const std::atomic<std::uint32_t>* progress) const {
    if (progress && resting_.load(std::memory_order_relaxed)) return done();
    std::uint32_t seen = progress ? progress->load(std::memory_order_relaxed) : 0;
    for (int round = 1; round <= spinRounds_; ++round) {
      if (done()) return true;
      spinPause();
      if (progress && round % 256 == 0) {
        const std::uint32_t now = progress->load(std::memory_order_relaxed);
        if (now == seen) break;  // not running: it cannot end our wait while we spin
        seen = now;
      }
    }
    const auto until = std::chrono::steady_clock::now() + yieldFor;
    do {
      for (int round = 0; round < 16; ++round) {
        if (done()) return true;
        std::this_thread::yield();
      }
    } while (std::chrono::steady_clock::now() < until);
    return done();
  }

  void waitUntilTaken(Slot& slot) {
    const auto isTaken = [&slot] { return slot.state.load(std::memory_order_acquire) == taken; };
    if (waitBriefly(isTaken, &heartbeat_)) return;
    std::uint32_t expected = full;
    if (!slot.state.compare_exchange_strong(expected, fullSleeping, std::memory_order_acquire)) {
      return;  // taken meanwhile
    }
    for (long timeout = firstSleepMicros; slot.state.load(std::memory_order_acquire) != taken;
         timeout = std::min(2 * timeout, lastSleepMicros)) {
      futexWait(slot.state, fullSleeping, timeout);
    }
  }

  void wakeConsumer() {
    if (consumerSleeping_.load(std::memory_order_seq_cst) != 0 &&
        consumerSleeping_.exchange(0, std::memory_order_seq_cst) != 0) {
      futexWake(consumerSleeping_);
    }
  }

  // Takes up to `max` items from the full slots, starting after the last slot served. The
  // states are read first, all at once, so that their cache misses overlap.
  std::size_t tryTake(T* out, std::size_t max) {
    // Shows waiting producers that the consumer runs; seldom, to keep the line quiet.
    if (++sweeps_ % 16 == 0) heartbeat_.store(sweeps_ / 16, std::memory_order_relaxed);
    for (std::size_t k = 0; k < slotCount_; ++k) {
      seen_[k] = slots_[k].state.load(std::memory_order_seq_cst);
    }
    std::size_t got = 0;
    for (std::size_t k = 0; k < slotCount_ && got < max; ++k) {
      const std::size_t index = cursor_;
      cursor_ = cursor_ + 1 == slotCount_ ? 0 : cursor_ + 1;
      const std::uint32_t state = seen_[index];
      if (state != full && state != fullSleeping) continue;
      Slot& slot = slots_[index];
      out[got++] = slot.item;
      slot.state.store(taken, std::memory_order_release);
      if (state == fullSleeping) futexWake(slot.state);
    }
    return got;
  }

  const std::size_t slotCount_;
  const int spinRounds_;
  const std::unique_ptr<Slot[]> slots_;
  const std::unique_ptr<std::uint32_t[]> seen_;  // the consumer's own
  alignas(64) std::atomic<int> liveProducers_;
  std::atomic<std::size_t> nextSlot_{0};
  alignas(64) std::atomic<std::uint32_t> consumerSleeping_{0};
  alignas(64) std::atomic<std::uint32_t> heartbeat_{0};
  std::atomic<bool> resting_{false};
  alignas(64) std::size_t cursor_ = 0;  // the consumer's own
  std::uint32_t sweeps_ = 0;            // the consumer's own
};
