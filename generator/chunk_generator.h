// Parallel generation of a password in fixed-size chunks from the secure random source.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>

#include "generator/char_pool.h"
#include "platform/handoff/detached_thread.h"
#include "platform/handoff/handoff_queue.h"
#include "platform/secret/secure_random.h"
#include "platform/text/byte_buffer.h"
#include "platform/text/utf8.h"

// Characters in every chunk a worker fills.
inline constexpr std::size_t chunkSize = 16;

// A character that is one byte of the text as it is. The pool holds ASCII only, one byte a
// character, and so a chunk carries the pool's bytes, 16 of them beside its slot's state in one
// line (platform/handoff/handoff_queue.h), and generatePassword appends them to the text
// unencoded. A pool of wider characters would need encoding: it must not build.
template <typename C>
concept TextByte = std::same_as<C, char>;

// A batch of `chunkSize` drawn characters of type C.
template <TextByte C>
using ChunkOf = std::array<C, chunkSize>;

// One worker's batch of drawn characters: the pool's own.
using Chunk = ChunkOf<decltype(CharPool::chars)::value_type>;

// The zero-capacity queue through which workers hand chunks to the collector.
using ChunkQueue = HandoffQueue<Chunk>;

// Passwords longer than this, a pacing window of chunks, move the queue's sleep fence to the
// sleeper (SleepFence), so that no sweep fences.
inline constexpr std::size_t sleeperFenceBeyond = PacingRule::defaultWindow * chunkSize;

// Where the queue's sleep fence stands for a password of `length` characters.
SleepFence sleepFenceFor(std::size_t length);

// Why generation produced no password.
enum class GenerationError {
  none,
  emptyPool,           // there is nothing to draw from
  randomSourceFailed,  // every worker ended after a failed draw
  outOfMemory,         // the text, or every worker's thread, could not be made for want of memory
  noWorkers,           // no worker thread could be started, for any other reason
};

// A password, or the reason there is none.
struct Generated {
  ByteBuffer password;
  GenerationError error = GenerationError::none;
};

// Whether generation makes the calls that only make it faster: the collector and the active
// worker keeping to processors on two (keepToProcessor, by sched_setaffinity), and the sleep
// fence on the sleeper's side (process_fence.h, by membarrier). No password needs them, and a
// parent's seccomp filter may kill either (systemd's SystemCallFilter=~@resources kills
// sched_setaffinity), so they are avoided under one.
enum class OptionalCalls {
  make,
  avoid,
};

// Returns a password of exactly `length` (> 0) characters, each drawn uniformly from charPool
// by one worker thread per usable processor, making the optional calls as `optionalCalls` says.
// The workers are left running.
Generated generatePassword(std::int32_t length, OptionalCalls optionalCalls = OptionalCalls::make);

// The same, drawing random bytes from `source` instead of the kernel.
Generated generatePassword(std::int32_t length, RandomBytesSource source);

// What a worker holds that is secret: its random bytes, its draws and the chunk it fills. The
// workers' are kept side by side in pages of their own, which can be locked; each on lines of
// its own, since its worker writes it all the time.
struct alignas(64) WorkerSecrets {
  explicit WorkerSecrets(RandomBytesSource source) : stream(source) {}
  RandomStream stream;
  std::uint32_t draws[chunkSize];
  Chunk chunk;
};

// A worker's body: fills chunks from `pool` with random bytes from `secrets`' stream and hands
// each to `queue` through `slot`, without end. After a failed draw it reports on standard
// error, leaves the queue and returns.
void chunkWorker(ChunkQueue& queue, std::size_t slot, const CharPool& pool, WorkerSecrets& secrets);

// A worker's body, as chunkWorker.
using WorkerBody = void (*)(ChunkQueue& queue, std::size_t slot, const CharPool& pool,
                            WorkerSecrets& secrets);

// How generatePassword goes about its work. The program changes only the optional calls; tests and
// benchmarks change the rest.
struct GenerationSetup {
  RandomBytesSource source = kernelRandomBytes;  // where the random bytes come from
  // Every worker's body: another one measures the collector with workers that do not draw
  // (bench/collector_limit.cpp).
  WorkerBody body = chunkWorker;
  // How each worker's thread is started: tests answer the starts as the system may.
  ThreadStarter starter = startDetachedThread;
  OptionalCalls optionalCalls = OptionalCalls::make;  // pinning and the process-wide fence
  // Exactly this many drawing workers, all active and never paced, for measuring each count
  // against where the pacing rule lands (bench/pinned_count.cpp; no user option reaches it); 0
  // for one per usable processor, paced.
  int drawing = 0;
};

// generatePassword as `setup` says.
Generated generatePassword(std::int32_t length, const GenerationSetup& setup);
