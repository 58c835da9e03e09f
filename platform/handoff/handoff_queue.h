// A zero-capacity hand-off queue: many producers, one consumer.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>

#include "platform/handoff/current_processor.h"
#include "platform/handoff/futex.h"
#include "platform/handoff/pacing_rule.h"
#include "platform/handoff/process_fence.h"
#include "platform/handoff/process_time.h"
#include "platform/handoff/spin_wait.h"

// Where the fences of [S] stand (see HandoffQueue).
enum class SleepFence {
  eachSide,     // a sequentially consistent fence on each side
  sleeperSide,  // the process-wide fence by the producer about to sleep, where it is to be had
};

// A rendezvous between producers and one consumer. put() returns only once the consumer has
// taken that very item; take() waits until some producer hands one over. Nothing is buffered:
// each producer has at most one item handed over and not yet taken.
//
// Every producer owns a slot, given by the caller, with two item buffers used in turn. A
// hand-off is one store each way: the producer publishes its slot full, the consumer marks it
// taken and only then copies the item. No lock is taken. An item that fits twice beside the
// state travels in the state's own line, so that a hand-off moves that one line each way; a
// wider one has a line per buffer.
// The copy after the mark. The producer's next item goes to the other buffer; it writes this
// one again only once it has seen that next item taken (acquire), a mark the consumer stores
// (release) after this copy, so the copy happens before the write. In the state's line the
// producer may write the other buffer while the consumer still copies this one: other bytes of
// one line, which is no race; the line only moves once more.
//
// Roles. On P processors at most max(1, P - 1) producers are active; the others are spares. A
// spare hands over its item like any producer, then sleeps until it is made active: when an
// active producer leaves, when the consumer would otherwise sleep, or on the pacing rule's advice
// (platform/handoff/pacing_rule.h). A producer the rule asks to rest turns itself spare before it
// publishes its next item. Waiters sleep on futexes with no timeout, because no wake-up can be
// lost. Each handshake is a pair of store-then-load sequences, one per side; a sequentially
// consistent fence or sequentially consistent accesses on each side forbid the outcome in which
// both loads miss the other side's store. The labels stand at the accesses.
//
// [S] a producer's sleep against the consumer's taken mark
//   producer  S1 sleeper = 1, fence, S2 loads state: sleeps while it still holds its item
//   consumer  S3 state = taken, fence, S4 loads sleeper: wakes the producer if it is set
//   forbidden S2 reads the item and S4 reads 0. A wake before the sleep is harmless: the futex
//             compares the state and does not sleep.
//   or        the producer's fence is the process's (processFence), the consumer's only a
//             compiler barrier that keeps S3 before S4 in its instructions. The process's fence
//             runs a fence in the consumer too, at some point of its instructions: before S3,
//             and S4 after it sees S1, reading 1; after S3, and S2 sees S3, reading taken.
//             The consumer, which fences on every hand-off, pays nothing; the producer only
//             when it goes to sleep.
// [C] the consumer's sleep against a publish
//   consumer  C1 consumerSleeping = 1, C2 loads every state once more, then sleeps
//   producer  C3 state = full, C4 loads consumerSleeping: wakes the consumer if it is set
//   forbidden C2 reads no item and C4 reads 0 (all four are sequentially consistent)
// [L] leave() against the consumer's sleep
//   producer  L1 liveProducers -= 1, L2 loads consumerSleeping: wakes the consumer if it is set
//   consumer  C1, then L3 loads liveProducers: returns when it is 0
//   forbidden L3 reads the last producer live and L2 reads 0
// [A] activation against a spare that leaves
//   activator A1 CAS of the spare's role from spare to active, then a wake
//   leaver    A2 CAS of its own role to gone; if it read active, it activates the next spare
//   forbidden both win: one word, so one CAS fails. Either the spare is gone and activation moves
//             on, or it was made active and its leave passes the place on.
// [R] a rest against the consumer that takes the rester's item
//   rester    R1 role = spare, R2 state = full (both sequentially consistent)
//   consumer  R3 loads the state full, takes the item, R4 loads the roles before it sleeps
//   forbidden R4 reads the rester active: so the consumer makes a spare active rather than sleep
//             with every producer resting.
// The bound. The consumer activates a spare only when it counts fewer than the most active. It
// counts the roles one at a time, so it can miss a spare that a leave activates meanwhile, and
// activate one more: so active producers never exceed the most plus the producers that have
// left, nor the producers still there. The model asserts this bound at every activation, the
// only step that raises the count.
//
// tests/model/handoff_queue.pml models this mechanism, with any advice after any take, and SPIN
// checks every interleaving of it for two and three producers in CI, and part of a larger
// case. The model reads every access as sequentially consistent; the code gives that reading
// wherever the argument needs it. The only reordering that weaker orders allow here and the
// argument cannot take is a load overtaking an earlier store, and each such pair above is
// split. Everything else is release/acquire. [S], the one pair split by fences, is also checked
// with its stores held in store buffers, under either placement of its fence; that check also
// leans on the futex's own order: a wake fences before it wakes, so a producer woken after the
// consumer's taken mark sees it.
template <typename T>
class HandoffQueue {
 public:
  // Makes a queue for `producers` producers in slots 0 to producers - 1, all of which count as
  // live until they leave(), on `processors` processors (0: as many as producers). With one
  // processor nobody spins. The pacing rule is asked after every `window` items taken. `fence`
  // sleeperSide moves [S]'s fence to the sleeper only where waiters spin, and the process's
  // fence is to be had (processFenceReady); otherwise, and with eachSide, it stays on each.
  // `processClock` reads the process's processor time for the rule: the system's, or a test's.
  explicit HandoffQueue(int producers, int processors = 0,
                        std::size_t window = PacingRule::defaultWindow,
                        SleepFence fence = SleepFence::eachSide,
                        ClockGetTime processClock = clock_gettime)
      : slotCount_(producers > 0 ? static_cast<std::size_t>(producers) : 1),
        mostActive_(processors == 0
                        ? slotCount_
                        : std::min<std::size_t>(slotCount_, processors > 2 ? processors - 1 : 1)),
        spin_(processors != 1),
        sleeperFence_(spin_ && fence == SleepFence::sleeperSide && processFenceReady()),
        window_(window > 0 ? window : 1),
        processClock_(processClock),
        consumerSpinRounds_(spin_ ? spinRoundsFor(consumerSpin) : 0),
        stallRounds_(spin_ ? spinRoundsFor(stallAfter) : 0),
        slots_(new Slot[slotCount_]),
        sweptStates_(new std::uint32_t[slotCount_]),
        sweptSlots_(new std::size_t[slotCount_]),
        itemsBySlot_(new std::uint32_t[slotCount_]()),
        liveProducers_(producers) {
    for (std::size_t k = mostActive_; k < slotCount_; ++k) slots_[k].role.store(spare);
  }

  HandoffQueue(const HandoffQueue&) = delete;
  HandoffQueue& operator=(const HandoffQueue&) = delete;

  // The memory that holds the slots, and so every item while it is handed over: for a caller
  // whose items are secret, to lock it.
  std::span<const std::byte> slotMemory() const {
    return {reinterpret_cast<const std::byte*>(slots_.get()), sizeof(Slot) * slotCount_};
  }

  // Whether [S]'s fence is the sleeper's alone (processFence), the sweep keeping none.
  bool fencesOnSleepersSide() const { return sleeperFence_; }

  // Whether the producer of `slot` is active from the start, rather than a spare.
  bool startsActive(std::size_t slot) const { return slot < mostActive_; }

  // How many producers are active now: a snapshot, since producers rest and are woken.
  std::size_t activeProducers() const {
    std::size_t count = 0;
    for (std::size_t k = 0; k < slotCount_; ++k) {
      count += slots_[k].role.load(std::memory_order_relaxed) == active;
    }
    return count;
  }

  // Hands `item` over through `slot` and waits until the consumer has taken it (and, for a
  // spare, until it is made active). Each slot has one producer.
  void put(std::size_t slot, const T& item) {
    Slot& s = slots_[slot];
    const std::uint32_t buffer = s.nextBuffer;
    s.nextBuffer ^= 1;
    s.items[buffer] = item;
    s.processor.store(s.note.use(), std::memory_order_relaxed);
    std::size_t request = slot + 1;
    if (restRequest_.load(std::memory_order_relaxed) == request &&
        restRequest_.compare_exchange_strong(request, 0, std::memory_order_relaxed) &&
        s.role.load(std::memory_order_relaxed) == active) {
      s.role.store(spare, std::memory_order_seq_cst);  // R1
    }
    s.state.store(full | buffer << 1, std::memory_order_seq_cst);  // C3, R2
    wakeConsumer();
    if (s.role.load(std::memory_order_acquire) == spare) {
      do futexWait(s.role, spare, -1);
      while (s.role.load(std::memory_order_acquire) == spare);
      s.note.forget();
    }
    waitUntilTaken(s, full | buffer << 1);
  }

  // Announces that the producer of `slot` hands over nothing more, or that it never started.
  // The slot is gone for good; an active producer's place goes to a spare that is still there.
  void leave(std::size_t slot) {
    std::uint32_t role = slots_[slot].role.load(std::memory_order_acquire);
    while (role != gone && !slots_[slot].role.compare_exchange_weak(role, gone)) {  // A2
    }
    if (role == active) activateSpare();
    liveProducers_.fetch_sub(1, std::memory_order_seq_cst);  // L1
    wakeConsumer();                                          // L2
  }

  // Tells the producers that the consumer takes nothing more for now, as before its first
  // take(), so that a waiting producer sleeps at once instead of spinning. Producers still wait
  // for their items to be taken; it ends nobody's wait.
  void stopTaking() { consumerAway_.store(true, std::memory_order_relaxed); }

  // Takes one item, waiting until a producer hands one over. Returns nothing once every
  // producer has left, since then nothing can come.
  std::optional<T> take() {
    std::optional<T> item;
    take(1, [&item](const T& one) { item = one; });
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
    if (consumerAway_.load(std::memory_order_relaxed)) {
      consumerAway_.store(false, std::memory_order_relaxed);
    }
    std::size_t got = sweep(max, place);
    if (got != 0) {
      countTake(FirstSweep::found);
      return got;
    }
    const auto arrived = [&] {
      got = sweep(max, place);                                                 // C2
      return got != 0 || liveProducers_.load(std::memory_order_seq_cst) <= 0;  // L3
    };
    for (;;) {
      const int here = consumerNote_.use();
      if (here != consumerProcessor_.load(std::memory_order_relaxed)) {
        consumerProcessor_.store(here, std::memory_order_relaxed);
      }
      if (spin_ && anyProducerElsewhere(here) && spinUntil(arrived, consumerSpinRounds_)) {
        break;
      }
      consumerSleeping_.store(1, std::memory_order_seq_cst);  // C1
      if (arrived()) {
        consumerSleeping_.store(0, std::memory_order_relaxed);
        break;
      }
      // Rather than sleep, the consumer puts a spare to work while fewer than the most are active.
      if (activeProducers() < mostActive_ && activateSpare()) {  // R4
        consumerSleeping_.store(0, std::memory_order_relaxed);
        continue;
      }
      futexWait(consumerSleeping_, 1, -1);
      consumerNote_.forget();
      // Cleared by whoever woke us; not after a spurious return. Producers must not take the
      // consumer for asleep while it runs.
      consumerSleeping_.store(0, std::memory_order_relaxed);
      if (arrived()) break;
    }
    countTake(FirstSweep::empty);
    return got;
  }

 private:
  // Slot states in the low bit; the buffer of a full slot's item in bit 1. The producer moves
  // its slot to full and the consumer back to taken.
  enum : std::uint32_t { taken = 0, full = 1 };
  // Slot roles. Only a spare is ever made active, and a slot whose producer left is gone.
  enum : std::uint32_t { active = 0, spare = 1, gone = 2 };
  // Whether a take's first sweep found an item, or the consumer had to wait.
  enum class FirstSweep { found, empty };

  // Bytes of a cache line, the unit in which the slots move between processors.
  static constexpr std::size_t lineBytes = 64;

  // What a slot holds beside its items in its first line: the state and what the consumer
  // reads with it, and the producer's own.
  struct SlotHead {
    std::atomic<std::uint32_t> state{taken};
    // Only the slot's producer moves its role away from active: to spare when asked to rest, to
    // gone when it leaves. Anyone else only moves spare to active, by CAS.
    std::atomic<std::uint32_t> role{active};
    std::atomic<int> processor{-1};  // where the producer ran when it last published
    std::uint32_t nextBuffer = 0;    // the producer's own
    ProcessorNote note;              // the producer's own
  };

  // Whether both item buffers fit in the first line beside the head: then a hand-off moves that
  // one line each way, the item arriving with its state.
  static constexpr bool itemsInStateLine =
      (sizeof(SlotHead) + alignof(T) - 1) / alignof(T) * alignof(T) + 2 * sizeof(T) <= lineBytes;

  // The two buffers in the state's line, side by side.
  struct ItemsInStateLine {
    T values[2]{};
    T& operator[](std::uint32_t buffer) { return values[buffer]; }
  };
  // The two buffers on lines of their own, for an item too wide to travel with the state.
  struct ItemsOnOwnLines {
    struct alignas(lineBytes) Item {
      T value{};
    } items[2];
    T& operator[](std::uint32_t buffer) { return items[buffer].value; }
  };

  // The first line is written on every hand-off and, for a narrow item, holds it too; the
  // sleeper's line only when its producer sleeps, so the consumer's look at the flags after a
  // sweep finds them in its cache.
  struct alignas(lineBytes) Slot : SlotHead {
    std::conditional_t<itemsInStateLine, ItemsInStateLine, ItemsOnOwnLines> items;
    // 1 while the producer sleeps or is about to.
    alignas(lineBytes) std::atomic<std::uint32_t> sleeper{0};
  };

  // The sleeper flags are ordered against the slot states ([S]) by a sequentially consistent
  // fence on each side, or, with sleeperFence_, by the process's fence that the producer about
  // to sleep issues (processFence): it acts as a fence in every running thread, the consumer
  // among them, so the consumer's sweep, which runs on every hand-off, needs only a compiler
  // barrier to keep its taken marks before its look at the flags. ThreadSanitizer follows
  // neither kind of fence; there the four accesses are sequentially consistent themselves
  // instead, which orders them alike, and both fences are left to the compiler.
#if defined(__SANITIZE_THREAD__)
  static constexpr std::memory_order flagOrder = std::memory_order_seq_cst;
  static constexpr std::memory_order takenOrder = std::memory_order_seq_cst;
  static constexpr std::memory_order lookOrder = std::memory_order_seq_cst;
  static void storeLoadFence() {}
  static void sleepersFence() {}
#else
  static constexpr std::memory_order flagOrder = std::memory_order_relaxed;
  static constexpr std::memory_order takenOrder = std::memory_order_release;
  static constexpr std::memory_order lookOrder = std::memory_order_acquire;
  static void storeLoadFence() { std::atomic_thread_fence(std::memory_order_seq_cst); }
  static void sleepersFence() { processFence(); }
#endif

  // [S]'s fence on the consumer's side, after its taken marks and before its look at the flags.
  void sweepFence() const {
    if (sleeperFence_) {
      std::atomic_signal_fence(std::memory_order_seq_cst);
    } else {
      storeLoadFence();
    }
  }

  // [S]'s fence on the producer's side, after its sleeper flag and before its look at the state.
  void sleepFence() const {
    if (sleeperFence_) {
      sleepersFence();
    } else {
      storeLoadFence();
    }
  }

  // Makes the first spare that has not left active, if there is one; says whether there was.
  bool activateSpare() {
    for (std::size_t k = 0; k < slotCount_; ++k) {
      std::uint32_t expected = spare;
      if (slots_[k].role.load(std::memory_order_relaxed) == spare &&
          slots_[k].role.compare_exchange_strong(expected, active)) {  // A1
        futexWake(slots_[k].role);
        return true;
      }
    }
    return false;
  }

  // Counts one take and, after every window of items, acts on the pacing rule's advice. A
  // request to rest is written every window, so one that was not taken up lapses.
  void countTake(FirstSweep first) {
    ++windowTakes_;
    windowStarvedTakes_ += first == FirstSweep::empty;
    if (windowItems_ < window_) return;
    const auto now = readClock();
    PacingWindow window{
        now - windowStart_, windowTakes_, windowStarvedTakes_, windowItems_, 0, mostActive_, 0, 0};
    // The process's processor time once a span, not once a window: reading it brings every
    // running thread's scheduler accounting up to date, which beside busy neighbours preempts
    // threads early.
    if (now - usedReadAt_ >= PacingRule::shareSpan) {
      const auto used = processTime(processClock_);
      if (used.count() >= 0 && lastUsed_.count() >= 0) window.processorTime = used - lastUsed_;
      lastUsed_ = used;
      usedReadAt_ = now;
    }
    windowStart_ = now;
    countProducers(window, itemsBySlot_.get(), slotCount_, [this](std::size_t k) {
      return slots_[k].role.load(std::memory_order_relaxed) == active;
    });
    const PacingAdvice advice = pacing_.advise(window);
    // Whatever the rule says, never beyond the most: the bound at the top rests on it.
    if (advice.action == PacingAction::activateSpare && window.active < mostActive_) {
      activateSpare();
    }
    const bool rest = advice.action == PacingAction::askToRest;
    restRequest_.store(rest ? advice.slot + 1 : 0, std::memory_order_relaxed);
    for (std::size_t k = 0; k < slotCount_; ++k) itemsBySlot_[k] = 0;
    windowItems_ = windowTakes_ = windowStarvedTakes_ = 0;
  }

  void wakeConsumer() {
    if (consumerSleeping_.load(std::memory_order_seq_cst) != 0 &&  // C4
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
    if (++sweeps_ % sweepsPerBeat == 0) {
      heartbeat_.store(sweeps_ / sweepsPerBeat, std::memory_order_relaxed);
    }
    std::size_t found = 0;
    for (std::size_t k = 0; k < slotCount_; ++k) {
      const std::uint32_t state = slots_[k].state.load(std::memory_order_seq_cst);  // C2, R3
      sweptStates_[k] = state;
      found += (state & 1) != taken;
    }
    if (found == 0) return 0;
    std::size_t got = 0;
    for (std::size_t k = 0; k < slotCount_ && got < max; ++k) {
      const std::size_t index = cursor_;
      cursor_ = cursor_ + 1 == slotCount_ ? 0 : cursor_ + 1;
      const std::uint32_t state = sweptStates_[index];
      if ((state & 1) == taken) continue;
      Slot& slot = slots_[index];
      if constexpr (!itemsInStateLine) __builtin_prefetch(&slot.items[state >> 1]);
      // The producer's next item goes to the other buffer, so it may go on before the copy.
      slot.state.store(taken, takenOrder);  // S3
      sweptSlots_[got++] = index;
      ++itemsBySlot_[index];
    }
    for (std::size_t k = 0; k < got; ++k) {
      const std::size_t index = sweptSlots_[k];
      place(slots_[index].items[sweptStates_[index] >> 1]);
    }
    windowItems_ += got;
    // Only now, with the stores above long on their way, the fence of [S].
    sweepFence();
    for (std::size_t k = 0; k < got; ++k) {
      Slot& slot = slots_[sweptSlots_[k]];
      if (slot.sleeper.load(flagOrder) != 0) futexWake(slot.state);  // S4
    }
    return got;
  }

  void waitUntilTaken(Slot& slot, std::uint32_t published) {
    if (spinWhileConsumerRuns(slot)) return;
    slot.sleeper.store(1, flagOrder);  // S1
    sleepFence();
    while (slot.state.load(lookOrder) == published) {  // S2
      futexWait(slot.state, published, -1);
      slot.note.forget();
    }
    slot.sleeper.store(0, std::memory_order_relaxed);
  }

  // Spinning. Whether a waiter spins or sleeps at once has no effect on correctness: a spin only
  // looks early for what the sleep path above would find. A waiter spins only while the thread
  // it waits for last ran on another processor, since spinning against a thread that needs our
  // processor only delays it.

  // The longest the consumer spins before it sleeps: a few hand-offs' worth, far less than the
  // cost of the time slice that a preempted producer may need to come back.
  static constexpr auto consumerSpin = std::chrono::microseconds(20);
  // How long the consumer's heartbeat may stand still before a spinning producer takes it for
  // preempted: many sweeps, yet well below a scheduler time slice.
  static constexpr auto stallAfter = std::chrono::microseconds(200);
  // Sweeps per heartbeat: seldom, to keep the heartbeat's line quiet.
  static constexpr std::uint32_t sweepsPerBeat = 16;
  // Looks at the slot between two looks at the heartbeat.
  static constexpr int roundsPerBeatLook = 256;

  // Whether an active producer last published from a processor other than `here`.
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
    return spin_ && !consumerAway_.load(std::memory_order_relaxed) &&
           consumerSleeping_.load(std::memory_order_relaxed) == 0 &&
           consumerProcessor_.load(std::memory_order_relaxed) != here;
  }

  // Spins until `slot` is taken while the consumer shows that it runs on another processor:
  // then it serves this slot within one sweep of the others. The heartbeat moves on every few
  // sweeps; when it stands still, the consumer was preempted, and spinning would only burn a
  // processor. Says whether the slot was seen taken.
  bool spinWhileConsumerRuns(Slot& slot) {
    const int here = slot.note.lastKnown();
    std::uint32_t beat = heartbeat_.load(std::memory_order_relaxed);
    long stillRounds = 0;  // since the heartbeat last moved
    while (consumerRunsElsewhere(here)) {
      for (int round = 0; round < roundsPerBeatLook; ++round) {
        if (slot.state.load(std::memory_order_acquire) == taken) return true;
        spinPause();
      }
      const std::uint32_t now = heartbeat_.load(std::memory_order_relaxed);
      if (now != beat) {
        beat = now;
        stillRounds = 0;
      } else if ((stillRounds += roundsPerBeatLook) > stallRounds_) {
        return false;
      }
    }
    return false;
  }

  const std::size_t slotCount_;
  const std::size_t mostActive_;
  const bool spin_;
  const bool sleeperFence_;  // [S]'s fence by the sleeper alone (processFence)
  const std::size_t window_;
  const ClockGetTime processClock_;  // the process's processor time, for the rule
  const long consumerSpinRounds_;    // consumerSpin as spin rounds
  const long stallRounds_;           // stallAfter as spin rounds
  const std::unique_ptr<Slot[]> slots_;
  const std::unique_ptr<std::uint32_t[]> sweptStates_;  // the consumer's own
  const std::unique_ptr<std::size_t[]> sweptSlots_;     // the consumer's own
  const std::unique_ptr<std::uint32_t[]> itemsBySlot_;  // the consumer's own, in this window
  alignas(64) std::atomic<int> liveProducers_;
  alignas(64) std::atomic<std::uint32_t> consumerSleeping_{0};
  std::atomic<int> consumerProcessor_{-1};
  std::atomic<bool> consumerAway_{true};  // until the consumer first comes to take
  alignas(64) std::atomic<std::uint32_t> heartbeat_{0};
  // The slot + 1 whose producer is asked to rest at its next hand-off; 0 for none.
  alignas(64) std::atomic<std::size_t> restRequest_{0};
  // The rest is the consumer's own.
  alignas(64) std::size_t cursor_ = 0;
  std::uint32_t sweeps_ = 0;
  ProcessorNote consumerNote_;
  PacingRule pacing_;
  std::size_t windowItems_ = 0, windowTakes_ = 0, windowStarvedTakes_ = 0;
  std::chrono::steady_clock::time_point windowStart_;
  std::chrono::steady_clock::time_point usedReadAt_;  // when the processor time was last read
  std::chrono::nanoseconds lastUsed_{-1};             // what it was then
};
