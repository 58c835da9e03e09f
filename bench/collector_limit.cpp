// The collector's limit: what the hand-off queue costs when producers never draw, so that the
// collector alone decides the pace.
//   collector_limit N         the whole program's work for N characters, with workers that hand
//                             over one ready chunk again and again: quorvel's own generation
//                             (pages, locking, pacing), writing the text to standard output.
//   collector_limit chunks N [K]
//                             N chunks taken and copied in this process from producers that each
//                             re-publish a ready chunk: one per usable processor, paced as in
//                             quorvel; or K, all active. Prints the nanoseconds a chunk and the
//                             mean producers active (the median run of three).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "generator/chunk_generator.h"
#include "platform/handoff/processor_count.h"
#include "platform/text/decimal_int32.h"
#include "platform/text/write_fully.h"

namespace {

// A worker that fills its chunk once and hands it over for ever.
void readyChunkWorker(ChunkQueue& queue, std::size_t slot, const CharPool& pool,
                      WorkerSecrets& secrets) {
  for (std::size_t i = 0; i < chunkSize; ++i) secrets.chunk[i] = pool.chars[i % pool.length];
  for (;;) queue.put(slot, secrets.chunk);
}

// The whole program's generation with readyChunkWorker; writes the text.
int wholeProcess(std::int32_t length) {
  const Generated generated = generatePassword(length, GenerationSetup{.body = readyChunkWorker});
  if (generated.error != GenerationError::none) return 1;
  return writeFully(STDOUT_FILENO, generated.password.view(), "\n") ? 0 : 1;
}

// What one run of takeAndCopy measured.
struct Taken {
  double nanosPerChunk;
  double meanActive;  // producers active, sampled once a window
};

// Takes `chunks` chunks from `producers` producers, copying each into a ring of its own, after
// a warm-up of two windows' worth. Paced, the queue is quorvel's own for that many processors,
// and its rule rests the producers it finds surplus; otherwise there is one processor more than
// producers and a window longer than the run, so all of them stay active. The producers are
// left asleep.
Taken takeAndCopy(long chunks, int producers, bool paced) {
  const auto window = static_cast<long>(PacingRule::defaultWindow);
  // The sleep fence where quorvel would put it for that many chunks.
  const SleepFence fence = sleepFenceFor(static_cast<std::size_t>(chunks) * chunkSize);
  auto* queue = paced ? new ChunkQueue(producers, producers, PacingRule::defaultWindow, fence)
                      : new ChunkQueue(producers, producers + 1,
                                       static_cast<std::size_t>(chunks + 2 * window) * 2, fence);
  for (int slot = 0; slot < producers; ++slot) {
    std::thread([queue, slot] {
      Chunk chunk{};
      for (std::size_t i = 0; i < chunkSize; ++i) chunk[i] = charPool.chars[i];
      for (;;) queue->put(static_cast<std::size_t>(slot), chunk);
    }).detach();
  }
  static Chunk ring[1024];  // long against a sweep, short against the cache
  static std::size_t next = 0;
  const auto place = [](const Chunk& chunk) {
    ring[next] = chunk;
    next = (next + 1) % 1024;
  };
  for (long taken = 0; taken < 2 * window;) taken += static_cast<long>(queue->take(64, place));
  long taken = 0, windows = 0, activeSum = 0, nextSample = window;
  const auto start = std::chrono::steady_clock::now();
  while (taken < chunks) {
    taken += static_cast<long>(queue->take(64, place));
    if (taken >= nextSample) {
      activeSum += static_cast<long>(queue->activeProducers());
      ++windows;
      nextSample += window;
    }
  }
  const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
  queue->stopTaking();
  return {elapsed.count() / static_cast<double>(taken),
          windows > 0 ? static_cast<double>(activeSum) / static_cast<double>(windows) : 0.0};
}

// Paced (count 0): one producer per usable processor, as quorvel. Otherwise that many
// producers, all active. Prints the median of three runs.
int measureChunks(long chunks, int count) {
  Taken runs[3];
  for (Taken& run : runs) {
    run = count == 0 ? takeAndCopy(chunks, usableProcessorCount(), true)
                     : takeAndCopy(chunks, count, false);
  }
  std::sort(runs, runs + 3,
            [](const Taken& a, const Taken& b) { return a.nanosPerChunk < b.nanosPerChunk; });
  std::printf("%.1f ns a chunk, %.1f producers active\n", runs[1].nanosPerChunk,
              runs[1].meanActive);
  std::fflush(stdout);
  _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "chunks") == 0) {
    return measureChunks(std::atol(argv[2]), argc == 4 ? std::atoi(argv[3]) : 0);
  }
  const auto length = argc == 2 ? parseDecimalInt32(argv[1]) : std::nullopt;
  if (!length || *length <= 0) return 2;
  return wholeProcess(*length);
}
