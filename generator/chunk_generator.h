// Parallel generation of a password in fixed-size chunks from the secure random source.
#pragma once

#include <array>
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

// One worker's batch of drawn characters.
using Chunk = std::array<CodePoint, chunkSize>;

// The zero-capacity queue through which workers hand chunks to the collector.
using ChunkQueue = HandoffQueue<Chunk>;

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

// Returns a password of exactly `length` (> 0) characters, each drawn uniformly from charPool
// by one worker thread per usable processor. The workers are left running.
Generated generatePassword(std::int32_t length);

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

// generatePassword with `body` as every worker's, each started by `starter`: for measuring the
// collector with workers that do not draw (bench/collector_limit.cpp), and for tests that answer
// the threads' starts.
Generated generatePassword(std::int32_t length, RandomBytesSource source, WorkerBody body,
                           ThreadStarter starter = startDetachedThread);
