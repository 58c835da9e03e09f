// A zero-capacity hand-off queue: many producers, one consumer.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "platform/current_processor.h"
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
// taken that very item; take() waits until some producer hands one over. Nothing is buffered:
// each producer has at most one item handed over and not yet taken.
//
// Every producer owns a slot with two item buffers used in turn. A hand-off is one store each
// way: the producer publishes its slot full, the consumer marks it taken and only then copies
// the item, since the producer's next item goes to the other buffer. No lock is taken.
//
// Waiting. On P processors only P threads should want to run, so at most max(1, P - 1) producers
// are active; the others are spares. A spare hands over its item like any producer, then sleeps
// until it is made active: when an active producer leaves, or when the consumer needs one (see
// below). A waiter spins only while the thread it waits for last ran on another processor: the
// consumer for at most spinFor, a producer while the consumer's heartbeat shows that it runs.
// Spinning against a thread that needs our processor only delays it. Otherwise a waiter sleeps
// on a futex, with no timeout, because no wake-up can be lost:
// - A producer that would sleep sets its slot's sleeper flag, then (after a sequentially
//   consistent fence) looks at the slot once more, and sleeps only while the slot still holds
//   the item it published (the futex compares). The consumer marks the slots of a sweep taken,
//   then (after a fence) reads their sleeper flags and wakes those that are set. By the two
//   fences, either the producer's look sees taken or the consumer sees the flag; a wake that
//   comes before the producer sleeps is harmless, since the futex then finds the slot changed.
// - The consumer sets consumerSleeping_, then looks at every slot once more before it sleeps.
//   A producer publishes its slot, then reads consumerSleeping_ (both sequentially consistent):
//   either the consumer's last look sees the item, or the producer sees the flag and wakes it.
//   leave() does the same with the count of live producers.
// - A spare sleeps while its role word reads spare. Activation turns the word from spare to
//   active by compare-and-swap, then wakes it; a spare that leaves turns its own word from spare
//   to gone the same way. Exactly one of the two wins: either the spare is gone, and activation
//   moves on to the next spare, or it was made active, and leaving passes the place on. So an
//   active place never goes to a producer that has left, and none is lost while a spare lives.
//
// How many are active. A waiting producer spins on a processor of its own, so only as many draw
// as the consumer can use. After every window of items the consumer looks at how long the window
// took and at how many items each producer handed over in it. If its takes starved (the first
// sweep found nothing) one time in 32, or the window took over 6/5 of the fastest so far, it
// makes a spare active. Otherwise, with two or more active, it asks the active producer with the
// fewest items to rest: if that one handed over under 7/10 of an even share while the window kept
// within 11/10 of the fastest, or under 1/8 of an even share at any pace. A far or preempted
// producer costs a processor and adds little. The producer asked turns itself spare before it
// publishes its next item. No item waits for ever and no activation is lost:
// - Only a producer moves its own role away from active: to spare when asked, to gone when it
//   leaves. Others only move spare to active. A rester's item is published and taken like any.
// - Before it sleeps, the consumer makes a spare active if fewer than the most are active, and
//   looks again. A rester turns spare before it publishes, so a consumer that took its item sees
//   the spare. So the consumer never sleeps while a spare could be made active and no active
//   producer is left to hand it an item; and a leave passes its place on as above.
// - A request names one slot and lapses after its window, so at most one producer rests per
//   window, and the consumer asks only while two or more are active.
// - The consumer counts the roles one at a time, so when a leave wakes a spare meanwhile, both
//   may: one more than the most can be active for a while, never more than every producer.
//
// tests/model/handoff_queue.pml models this protocol (slots, both buffers, sleeper flags, the
// consumer's sleep, roles, activation, rests asked after any take, producers that fail or never
// start), and SPIN checks every interleaving of it in CI. The model reads every access as
// sequentially consistent. The code gives that reading wherever the argument needs it: the only
// reordering that weaker orders allow here and the argument cannot take is a load overtaking an
// earlier store (a state before its sleeper flag, consumerSleeping before the slots, a published
// slot before consumerSleeping), and each such store-load pair is split by a sequentially
// consistent fence or made of sequentially consistent accesses. Everything else is
// release/acquire, which orders what it must in either reading: a rester's role, stored before
// its slot is published, is seen by the consumer that takes the item.
template <typename T>
class HandoffQueue {
 public:
  // Passed to leave() by a producer that never joined.
  static constexpr std::size_t noSlot = SIZE_MAX;

  // Items between two looks at the number of active producers: a few hundred microseconds.
  static constexpr std::size_t defaultWindow = 4096;

  // Makes a queue for `producers` producers, all of which count as live until they leave(), on
  // `processors` processors (0: as many as producers). With one processor nobody spins. The
  // number of active producers is looked at after every `window` items taken.
  explicit HandoffQueue(int producers, int processors = 0, std::size_t window = defaultWindow)
      : slotCount_(producers > 0 ? static_cast<std::size_t>(producers) : 1),
        spin_(processors != 1),
        slots_(new Slot[slotCount_]),
        ready_(new std::uint32_t[slotCount_]),
        takenSlots_(new std::size_t[slotCount_]),
        activeCount_(processors == 0
                         ? slotCount_
                         : std::min<std::size_t>(slotCount_, processors > 2 ? processors - 1 : 1)),
        liveProducers_(producers),
        window_(window > 0 ? window : 1),
        takesBySlot_(new std::uint32_t[slotCount_]()) {
    for (std::size_t k = activeCount_; k < slotCount_; ++k) slots_[k].role.store(spare);
  }

  HandoffQueue(const HandoffQueue&) = delete;
  HandoffQueue& operator=(const HandoffQueue&) = delete;

  // Registers the calling thread as one of the producers and returns its slot, through which
  // it hands over every item. Joining beyond the count given at construction aborts.
  std::size_t join() {
    const std::size_t slot = nextSlot_.fetch_add(1, std::memory_order_relaxed);
    if (slot >= slotCount_ || slot > absentSlot_.load(std::memory_order_relaxed)) {
      std::fputs("HandoffQueue: more producers joined than it was made for\n", stderr);
      std::abort();
    }
    return slot;
  }

  // Whether the producer of `slot` is active from the start, rather than a spare.
  bool startsActive(std::size_t slot) const { return slot < activeCount_; }

  // How many producers are active now: a snapshot, since producers rest and are woken.
  std::size_t activeProducers() const {
    std::size_t count = 0;
    for (std::size_t k = 0; k < slotCount_; ++k) {
      count += slots_[k].role.load(std::memory_order_relaxed) == active;
    }
    return count;
  }

  // Hands `item` over through the producer's `slot` and waits until the consumer has taken it
  // (and, for a spare, until it is made active).
  void put(std::size_t slot, const T& item) {
    Slot& s = slots_[slot];
    const std::uint32_t buffer = s.nextBuffer;
    s.nextBuffer ^= 1;
    s.items[buffer].value = item;
    s.processor.store(s.note.get(), std::memory_order_relaxed);
    // Asked to rest, a producer turns spare before it publishes, so that the consumer which takes
    // this item sees the spare. Only the producer moves its own role away from active.
    std::size_t request = slot + 1;
    if (restRequest_.load(std::memory_order_relaxed) == request &&
        restRequest_.compare_exchange_strong(request, 0, std::memory_order_relaxed) &&
        s.role.load(std::memory_order_relaxed) == active) {
      s.role.store(spare, std::memory_order_seq_cst);
    }
    s.state.store(full | buffer << 1, std::memory_order_seq_cst);
    wakeConsumer();
    if (s.role.load(std::memory_order_acquire) == spare) {
      do futexWait(s.role, spare, -1);
      while (s.role.load(std::memory_order_acquire) == spare);
      s.note.forget();
    }
    waitUntilTaken(s, full | buffer << 1);
  }

  // Announces that the producer of `slot` (noSlot if it never joined) hands over nothing more.
  // Its slot is gone for good. An active producer's place goes to a spare that is still there.
  // A producer that never joined stands for the highest slot nobody joined, whose role it
  // would have had.
  void leave(std::size_t slot) {
    if (slot == noSlot) {
      slot = absentSlot_.fetch_sub(1, std::memory_order_relaxed);
      if (slot >= slotCount_) {
        std::fputs("HandoffQueue: more producers left than it was made for\n", stderr);
        std::abort();
      }
    }
    // A spare gives up its role, unless it was made active meanwhile; then it passes that on.
    std::uint32_t role = slots_[slot].role.load(std::memory_order_acquire);
    while (role != gone && !slots_[slot].role.compare_exchange_weak(role, gone)) {
    }
    if (role == active) activateSpare();
    liveProducers_.fetch_sub(1, std::memory_order_seq_cst);
    wakeConsumer();
  }

  // Tells the producers that the consumer takes nothing more for now, as before its first
  // take(), so that a waiting producer sleeps at once instead of spinning. Producers still wait
  // for their items to be taken; it ends nobody's wait.
  void rest() { resting_.store(true, std::memory_order_relaxed); }

  // Takes one item, waiting until a producer hands one over. Returns nothing once every
  // producer has left, since then nothing can come.
  std::optional<T> take() {
    std::optional<T> item;
    take(1, [&item](const T& taken) { item = taken; });
    return item;
  }

  // Takes between 1 and `max` items into `out`, in the order taken; 0 once every producer left.
  std::size_t take(T* out, std::size_t max) {
    return take(max, [&out](const T& item) { *out++ = item; });
  }

  // Takes between 1 and `max` items, calling place(item) on each in the order taken, waiting
  // until at least one is handed over. Several producers waiting at once are served in one
  // sweep, so the transfers of their items overlap. Returns 0 once every producer has left.
  template <typename Place>
  std::size_t take(std::size_t max, Place&& place) {
    // Producers that came before the consumer sleep rather than spin for it.
    if (resting_.load(std::memory_order_relaxed)) resting_.store(false, std::memory_order_relaxed);
    std::size_t got = sweep(max, place);
    if (got != 0) {
      steer(false);
      return got;
    }
    const auto ready = [&] {
      got = sweep(max, place);
      return got != 0 || liveProducers_.load(std::memory_order_seq_cst) <= 0;
    };
    for (;;) {
      const int here = consumerNote_.get();
      if (here != consumerProcessor_.load(std::memory_order_relaxed)) {
        consumerProcessor_.store(here, std::memory_order_relaxed);
      }
      if (spin_ && anyProducerElsewhere(here) && spinUntil(ready)) {
        steer(true);
        return got;
      }
      consumerSleeping_.store(1, std::memory_order_seq_cst);
      if (ready()) {
        consumerSleeping_.store(0, std::memory_order_relaxed);
        steer(true);
        return got;
      }
      // Rather than sleep, the consumer puts a spare to work while fewer than the most are active.
      if (activeProducers() < activeCount_ && activateSpare()) {
        consumerSleeping_.store(0, std::memory_order_relaxed);
        continue;
      }
      futexWait(consumerSleeping_, 1, -1);
      consumerNote_.forget();
      // Cleared by whoever woke us; not after a spurious return. Producers must not take the
      // consumer for asleep while it runs.
      consumerSleeping_.store(0, std::memory_order_relaxed);
      if (ready()) {
        steer(true);
        return got;
      }
    }
  }

 private:
  // Slot states in the low bit; the buffer of a full slot's item in bit 1. The producer moves
  // its slot to full and the consumer back to taken.
  enum : std::uint32_t { taken = 0, full = 1 };
  // Slot roles. Only a spare is ever made active, and a slot whose producer left is gone.
  enum : std::uint32_t { active = 0, spare = 1, gone = 2 };

  // The longest a waiter spins before it sleeps: a few hand-offs' worth, far less than the
  // cost of the time slice that a preempted partner may need to come back.
  static constexpr auto spinFor = std::chrono::microseconds(20);
  // How long the consumer's heartbeat may stand still before a spinning producer takes it for
  // preempted: many sweeps, yet well below a scheduler time slice.
  static constexpr auto stallAfter = std::chrono::microseconds(200);

  // One line of a slot is written on every hand-off, one only when its producer sleeps, so the
  // consumer's look at the flags after a sweep finds them in its cache.
  struct alignas(64) Slot {
    std::atomic<std::uint32_t> state{taken};
    std::atomic<std::uint32_t> role{active};
    std::atomic<int> processor{-1};  // where the producer ran when it last published
    std::uint32_t nextBuffer = 0;    // the producer's own
    ProcessorNote note;              // the producer's own
    alignas(64) std::atomic<std::uint32_t> sleeper{
        0};  // 1 while the producer sleeps or is about to
    struct alignas(64) Item {
      T value{};
    } items[2];
  };

  // The sleeper flags are ordered against the slot states by a sequentially consistent fence on
  // each side. ThreadSanitizer cannot follow fences; there the four accesses are sequentially
  // consistent themselves instead, which orders them alike.
#if defined(__SANITIZE_THREAD__)
  static constexpr std::memory_order flagOrder = std::memory_order_seq_cst;
  static constexpr std::memory_order takenOrder = std::memory_order_seq_cst;
  static constexpr std::memory_order lookOrder = std::memory_order_seq_cst;
  static void storeLoadFence() {}
#else
  static constexpr std::memory_order flagOrder = std::memory_order_relaxed;
  static constexpr std::memory_order takenOrder = std::memory_order_release;
  static constexpr std::memory_order lookOrder = std::memory_order_acquire;
  static void storeLoadFence() { std::atomic_thread_fence(std::memory_order_seq_cst); }
#endif

  // Spins until done() holds, for at most spinFor; says whether it held.
  template <typename Done>
  static bool spinUntil(Done&& done) {
    const auto until = std::chrono::steady_clock::now() + spinFor;
    for (;;) {
      for (int round = 0; round < 64; ++round) {
        if (done()) return true;
        spinPause();
      }
      if (std::chrono::steady_clock::now() >= until) return done();
    }
  }

  // Makes the first spare that has not left active, if there is one; says whether there was.
  bool activateSpare() {
    for (std::size_t k = 0; k < slotCount_; ++k) {
      std::uint32_t expected = spare;
      if (slots_[k].role.load(std::memory_order_relaxed) == spare &&
          slots_[k].role.compare_exchange_strong(expected, active)) {
        futexWake(slots_[k].role);
        return true;
      }
    }
    return false;
  }

  // Counts one take, starved when its first sweep found nothing, and after every window of items
  // steps the number of active producers (see the rule at the top of the class).
  void steer(bool starved) {
    ++windowTakes_;
    windowStarved_ += starved;
    if (windowItems_ < window_) return;
    const auto now = std::chrono::steady_clock::now();
    const auto time = now - windowStart_;
    windowStart_ = now;
    std::size_t request = 0;
    // The first window holds the producers' start; it only starts the clock.
    if (windows_++ != 0) {
      if (windows_ == 2 || time < best_) best_ = time;
      const std::size_t activeNow = activeProducers();
      const bool behind = windowStarved_ * 32 >= windowTakes_ || time * 5 > best_ * 6;
      if (behind) {
        if (activeNow < activeCount_) activateSpare();
      } else if (activeNow >= 2) {
        std::size_t slowest = slotCount_;
        for (std::size_t k = 0; k < slotCount_; ++k) {
          if (slots_[k].role.load(std::memory_order_relaxed) == active &&
              (slowest == slotCount_ || takesBySlot_[k] < takesBySlot_[slowest])) {
            slowest = k;
          }
        }
        // Its items as a share of an even split among the active producers.
        const std::size_t share = takesBySlot_[slowest] * activeNow;
        const bool atPace = time * 10 <= best_ * 11;
        if (share * 8 < windowItems_ || (atPace && share * 10 < windowItems_ * 7)) {
          request = slowest + 1;
        }
      }
    }
    // A request that was not taken up within the window lapses.
    restRequest_.store(request, std::memory_order_relaxed);
    for (std::size_t k = 0; k < slotCount_; ++k) takesBySlot_[k] = 0;
    windowItems_ = windowTakes_ = windowStarved_ = 0;
  }

  bool anyProducerElsewhere(int here) const {
    for (std::size_t k = 0; k < slotCount_; ++k) {
      const Slot& s = slots_[k];
      if (s.role.load(std::memory_order_relaxed) == active &&
          s.processor.load(std::memory_order_relaxed) != here) {
        return true;
      }
    }
    return false;
  }

  // Whether a producer on processor `here` may spin for the consumer: it runs elsewhere, is not
  // asleep, and still wants items.
  bool consumerRunsElsewhere(int here) const {
    return spin_ && !resting_.load(std::memory_order_relaxed) &&
           consumerSleeping_.load(std::memory_order_relaxed) == 0 &&
           consumerProcessor_.load(std::memory_order_relaxed) != here;
  }

  void waitUntilTaken(Slot& slot, std::uint32_t published) {
    // Spins while the consumer shows that it runs on another processor: then it serves this slot
    // within one sweep of the others. The heartbeat moves on every few sweeps; when it stands
    // still, the consumer was preempted, and spinning would only burn a processor.
    const int here = slot.note.latest();
    std::uint32_t beat = heartbeat_.load(std::memory_order_relaxed);
    auto lastBeat = std::chrono::steady_clock::now();
    while (consumerRunsElsewhere(here)) {
      for (int round = 0; round < 256; ++round) {
        if (slot.state.load(std::memory_order_acquire) == taken) return;
        spinPause();
      }
      const std::uint32_t now = heartbeat_.load(std::memory_order_relaxed);
      const auto time = std::chrono::steady_clock::now();
      if (now != beat) {
        beat = now;
        lastBeat = time;
      } else if (time - lastBeat > stallAfter) {
        break;
      }
    }
    slot.sleeper.store(1, flagOrder);
    storeLoadFence();
    while (slot.state.load(lookOrder) == published) {
      futexWait(slot.state, published, -1);
      slot.note.forget();
    }
    slot.sleeper.store(0, std::memory_order_relaxed);
  }

  void wakeConsumer() {
    if (consumerSleeping_.load(std::memory_order_seq_cst) != 0 &&
        consumerSleeping_.exchange(0, std::memory_order_seq_cst) != 0) {
      futexWake(consumerSleeping_);
    }
  }

  // Takes up to `max` items from the full slots, starting after the last slot served. The
  // states are read first, all at once, so that their cache misses overlap; then each full slot
  // is marked taken with its item fetched ahead, the items are placed, and last the sleeping
  // producers among them are woken.
  template <typename Place>
  std::size_t sweep(std::size_t max, Place& place) {
    // Shows spinning producers that the consumer runs; seldom, to keep the line quiet.
    if (++sweeps_ % 16 == 0) heartbeat_.store(sweeps_ / 16, std::memory_order_relaxed);
    std::size_t found = 0;
    for (std::size_t k = 0; k < slotCount_; ++k) {
      const std::uint32_t state = slots_[k].state.load(std::memory_order_seq_cst);
      ready_[k] = state;
      found += (state & 1) != taken;
    }
    if (found == 0) return 0;
    std::size_t got = 0;
    for (std::size_t k = 0; k < slotCount_ && got < max; ++k) {
      const std::size_t index = cursor_;
      cursor_ = cursor_ + 1 == slotCount_ ? 0 : cursor_ + 1;
      const std::uint32_t state = ready_[index];
      if ((state & 1) == taken) continue;
      Slot& slot = slots_[index];
      __builtin_prefetch(&slot.items[state >> 1].value);
      // The producer's next item goes to the other buffer, so it may go on before the copy.
      slot.state.store(taken, takenOrder);
      takenSlots_[got++] = index;
      ++takesBySlot_[index];
    }
    for (std::size_t k = 0; k < got; ++k) {
      const std::size_t index = takenSlots_[k];
      place(slots_[index].items[ready_[index] >> 1].value);
    }
    windowItems_ += got;
    // Only now, with the stores above long on their way, the fence that orders them before the
    // look at the sleeper flags.
    storeLoadFence();
    for (std::size_t k = 0; k < got; ++k) {
      Slot& slot = slots_[takenSlots_[k]];
      if (slot.sleeper.load(flagOrder) != 0) futexWake(slot.state);
    }
    return got;
  }

  const std::size_t slotCount_;
  const bool spin_;
  const std::unique_ptr<Slot[]> slots_;
  const std::unique_ptr<std::uint32_t[]> ready_;     // the consumer's own
  const std::unique_ptr<std::size_t[]> takenSlots_;  // the consumer's own
  const std::size_t activeCount_;
  alignas(64) std::atomic<int> liveProducers_;
  std::atomic<std::size_t> nextSlot_{0};
  // The next slot that a producer which never joined stands for, counting down.
  std::atomic<std::size_t> absentSlot_{slotCount_ - 1};
  alignas(64) std::atomic<std::uint32_t> consumerSleeping_{0};
  std::atomic<int> consumerProcessor_{-1};
  std::atomic<bool> resting_{true};  // until the consumer first comes to take
  alignas(64) std::atomic<std::uint32_t> heartbeat_{0};
  // The slot + 1 whose producer is asked to rest at its next hand-off; 0 for none.
  alignas(64) std::atomic<std::size_t> restRequest_{0};
  // The rest is the consumer's own.
  alignas(64) std::size_t cursor_ = 0;
  std::uint32_t sweeps_ = 0;
  ProcessorNote consumerNote_;
  const std::size_t window_;
  const std::unique_ptr<std::uint32_t[]> takesBySlot_;  // in this window
  std::size_t windowItems_ = 0, windowTakes_ = 0, windowStarved_ = 0, windows_ = 0;
  std::chrono::steady_clock::time_point windowStart_;
  std::chrono::steady_clock::duration best_{};  // the fastest window so far
};
