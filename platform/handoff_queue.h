// A zero-capacity hand-off queue: many producers, one consumer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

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
// Every producer owns a slot while it hands over, so a hand-off moves one item through memory
// that no other producer touches. Waiting threads spin briefly, then yield, then sleep in the
// kernel (std::atomic::wait); a sleeper is woken only when it has said that it sleeps, so the
// common hand-off costs no system call.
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
        liveProducers_(producers) {}

  HandoffQueue(const HandoffQueue&) = delete;
  HandoffQueue& operator=(const HandoffQueue&) = delete;

  // Hands `item` over and waits until the consumer has taken it.
  void put(const T& item) {
    Slot& slot = claimSlot();
    slot.item = item;
    slot.state.store(full, std::memory_order_seq_cst);
    wakeConsumer();
    waitUntilTaken(slot);
    slot.state.store(empty, std::memory_order_release);
  }

  // Announces that the calling producer will hand over nothing more.
  void leave() {
    liveProducers_.fetch_sub(1, std::memory_order_seq_cst);
    wakeConsumer();
  }

  // Takes one item, waiting until a producer hands one over. Returns nothing once every
  // producer has left, since then nothing can come.
  std::optional<T> take() {
    for (int round = 0;; ++round) {
      if (std::optional<T> item = tryTake()) return item;
      if (liveProducers_.load(std::memory_order_seq_cst) <= 0) return std::nullopt;
      if (round < spinRounds_) {
        spinPause();
      } else if (round < spinRounds_ + yieldRounds) {
        std::this_thread::yield();
      } else {
        // Say that we sleep, then look once more: a producer that published before seeing the
        // flag is found by this look, one that publishes after it sees the flag and wakes us.
        consumerSleeping_.store(1, std::memory_order_seq_cst);
        if (std::optional<T> item = tryTake()) {
          consumerSleeping_.store(0, std::memory_order_relaxed);
          return item;
        }
        if (liveProducers_.load(std::memory_order_seq_cst) <= 0) return std::nullopt;
        consumerSleeping_.wait(1, std::memory_order_seq_cst);
        round = 0;
      }
    }
  }

 private:
  // Slot states. A producer moves its slot empty -> claimed -> full (-> fullSleeping), the
  // consumer moves it to taken, and the producer returns it to empty.
  enum : std::uint32_t { empty, claimed, full, fullSleeping, taken };

  static constexpr int yieldRounds = 50;

  struct alignas(64) Slot {
    std::atomic<std::uint32_t> state{empty};
    T item{};
  };

  static thread_local std::size_t slotHint_;

  Slot& claimSlot() {
    for (std::size_t tried = 0;; ++tried) {
      const std::size_t index = (slotHint_ + tried) % slotCount_;
      Slot& slot = slots_[index];
      std::uint32_t expected = empty;
      if (slot.state.load(std::memory_order_relaxed) == empty &&
          slot.state.compare_exchange_strong(expected, claimed, std::memory_order_acquire)) {
        slotHint_ = index;
        return slot;
      }
      if (tried >= slotCount_) std::this_thread::yield();  // more producers than slots
    }
  }

  void waitUntilTaken(Slot& slot) {
    for (int round = 0; round < spinRounds_ + yieldRounds; ++round) {
      if (slot.state.load(std::memory_order_acquire) == taken) return;
      if (round < spinRounds_) {
        spinPause();
      } else {
        std::this_thread::yield();
      }
    }
    std::uint32_t expected = full;
    if (!slot.state.compare_exchange_strong(expected, fullSleeping, std::memory_order_acquire)) {
      return;  // taken meanwhile
    }
    while (slot.state.load(std::memory_order_acquire) != taken) {
      slot.state.wait(fullSleeping, std::memory_order_acquire);
    }
  }

  void wakeConsumer() {
    if (consumerSleeping_.load(std::memory_order_seq_cst) != 0 &&
        consumerSleeping_.exchange(0, std::memory_order_seq_cst) != 0) {
      consumerSleeping_.notify_one();
    }
  }

  // Takes an item from the first full slot after the last one served, if there is one.
  std::optional<T> tryTake() {
    for (std::size_t k = 0; k < slotCount_; ++k) {
      const std::size_t index = cursor_;
      cursor_ = cursor_ + 1 == slotCount_ ? 0 : cursor_ + 1;
      Slot& slot = slots_[index];
      const std::uint32_t state = slot.state.load(std::memory_order_seq_cst);
      if (state != full && state != fullSleeping) continue;
      std::optional<T> item{slot.item};
      if (slot.state.exchange(taken, std::memory_order_acq_rel) == fullSleeping) {
        slot.state.notify_one();
      }
      return item;
    }
    return std::nullopt;
  }

  const std::size_t slotCount_;
  const int spinRounds_;
  const std::unique_ptr<Slot[]> slots_;
  alignas(64) std::atomic<int> liveProducers_;
  alignas(64) std::atomic<std::uint32_t> consumerSleeping_{0};
  alignas(64) std::size_t cursor_ = 0;  // the consumer's own
};

template <typename T>
thread_local std::size_t HandoffQueue<T>::slotHint_ = 0;
