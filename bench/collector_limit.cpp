// The collector's limit: what the hand-off queue costs when producers never draw, so that the
// collector alone decides the pace.
//   collector_limit N         the whole program's work for N characters, with workers that hand
//                             over one ready chunk again and again: quorvel's own generation
//                             (pages, locking, pacing), writing the text to standard output.
//   collector_limit chunks N  N chunks taken and copied in this process from producers that
//                             each re-publish a ready chunk, all active, for each count from one
//                             to one fewer than the usable processors. Prints the nanoseconds a
//                             chunk of each count (median of three), and the least.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "generator/chunk_generator.h"
#include "platform/decimal_int32.h"
#include "platform/processor_count.h"
#include "platform/write_fully.h"

namespace {

// A worker that fills its chunk once and hands it over for ever.
void readyChunkWorker(ChunkQueue& queue, std::size_t slot, const CharPool& pool,
                      WorkerSecrets& secrets) {
  for (std::size_t i = 0; i < chunkSize; ++i) secrets.chunk[i] = pool.chars[i % pool.length];
  for (;;) queue.put(slot, secrets.chunk);
}

// The whole program's generation with readyChunkWorker; writes the text.
int wholeProcess(std::int32_t length) {
  const Generated generated = generatePassword(length, kernelRandomBytes, readyChunkWorker);
  if (generated.error != GenerationError::none) return 1;
  return writeFully(STDOUT_FILENO, generated.password.view(), "\n") ? 0 : 1;
}

// Takes `chunks` chunks from `producers` producers, all active (no pacing), copying each into a
// ring of its own, after a warm-up of two windows' worth. Returns the nanoseconds a chunk. The
// producers are left asleep.
double takeAndCopy(long chunks, int producers) {
  // One processor more than producers, so that all of them are active and spin; a window longer
  // than the run, so that the pacing rule never acts.
  auto* queue = new ChunkQueue(producers, producers + 1, static_cast<std::size_t>(chunks) * 4);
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
  constexpr long warmUp = 2 * static_cast<long>(PacingRule::defaultWindow);
  for (long taken = 0; taken < warmUp;) taken += static_cast<long>(queue->take(64, place));
  long taken = 0;
  const auto start = std::chrono::steady_clock::now();
  while (taken < chunks) taken += static_cast<long>(queue->take(64, place));
  const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
  queue->stopTaking();
  return elapsed.count() / static_cast<double>(taken);
}

// For each count of producers from 1 to one fewer than the processors, the median of three
// runs of takeAndCopy; then the least of those medians and its count.
int sweepCounts(long chunks) {
  const int most = std::max(1, usableProcessorCount() - 1);
  double best = 0;
  int bestCount = 0;
  for (int producers = 1; producers <= most; ++producers) {
    double runs[3];
    for (double& run : runs) run = takeAndCopy(chunks, producers);
    std::sort(runs, runs + 3);
    std::printf("%d producers: %.1f ns a chunk\n", producers, runs[1]);
    if (bestCount == 0 || runs[1] < best) best = runs[1], bestCount = producers;
  }
  std::printf("least: %.1f ns a chunk, %d producers\n", best, bestCount);
  std::fflush(stdout);
  _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "chunks") == 0) return sweepCounts(std::atol(argv[2]));
  const auto length = argc == 2 ? parseDecimalInt32(argv[1]) : std::nullopt;
  if (!length || *length <= 0) return 2;
  return wholeProcess(*length);
}
