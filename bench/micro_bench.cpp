// Micro-benchmarks of the pieces on the hot path: the uniform draw, the hand-off queue and
// the whole generator.
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "generator/char_pool.h"
#include "generator/chunk_generator.h"
#include "platform/handoff/handoff_queue.h"
#include "platform/handoff/processor_count.h"
#include "platform/secret/secure_random.h"

namespace {

// Draws below the full pool's size, one at a time.
void BM_DrawBelow(benchmark::State& state) {
  RandomStream stream(kernelRandomBytes);
  for (auto _ : state) benchmark::DoNotOptimize(drawBelow(stream, 91));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DrawBelow)->Threads(1)->Threads(usableProcessorCount())->UseRealTime();

// Draws below the full pool's size, a chunk's worth at a time, as the workers do.
void BM_DrawManyBelow(benchmark::State& state) {
  RandomStream stream(kernelRandomBytes);
  std::uint32_t out[chunkSize];
  for (auto _ : state) {
    benchmark::DoNotOptimize(drawManyBelow(stream, 91, out, chunkSize));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * chunkSize);
}
BENCHMARK(BM_DrawManyBelow)->Threads(1)->Threads(usableProcessorCount())->UseRealTime();

// Hand-offs per second from `producers` threads to one consumer.
void BM_Handoff(benchmark::State& state) {
  const int producers = static_cast<int>(state.range(0));
  auto* queue = new HandoffQueue<Chunk>(producers, usableProcessorCount());
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int p = 0; p < producers; ++p) {
    threads.emplace_back([queue, &stop, p] {
      Chunk chunk{};
      const auto slot = static_cast<std::size_t>(p);
      while (!stop.load(std::memory_order_relaxed)) queue->put(slot, chunk);
      queue->leave(slot);
    });
  }
  std::vector<Chunk> out(static_cast<std::size_t>(producers));
  std::int64_t taken = 0;
  for (auto _ : state) taken += static_cast<std::int64_t>(queue->take(out.data(), out.size()));
  stop = true;
  while (queue->take(out.data(), out.size()) != 0) {
  }
  for (std::thread& t : threads) t.join();
  delete queue;
  state.SetItemsProcessed(taken);
}
BENCHMARK(BM_Handoff)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(12)
    ->Arg(14)
    ->Arg(usableProcessorCount())
    ->UseRealTime();

// Whole passwords.
void BM_GeneratePassword(benchmark::State& state) {
  charPool = initialCharPool();
  const auto length = static_cast<std::int32_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(generatePassword(length));
  state.SetItemsProcessed(state.iterations() * length);
}
BENCHMARK(BM_GeneratePassword)->Arg(1000)->Arg(100000)->Arg(10000000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
