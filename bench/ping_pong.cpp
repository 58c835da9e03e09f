// Reference hand-offs for the whole-process comparison.
//   ping_pong same N   N hand-offs of a chunk through the queue between two threads on one
//                      processor (the first usable one), waiting as quorvel's threads do there:
//                      the two context switches per chunk that one processor cannot avoid.
//                      Prints the seconds taken.
//   ping_pong cross N  N round trips of a cache line between threads spinning on the first two
//                      usable processors. Prints nanoseconds per round trip.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "generator/chunk_generator.h"
#include "platform/handoff/thread_affinity.h"

namespace {

double seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

double sameProcessor(long rounds) {
  pinToProcessor(pinForProcessor(0));
  auto* queue = new ChunkQueue(1, 1);  // one processor: nobody spins
  std::thread producer([queue, rounds] {
    pinToProcessor(pinForProcessor(0));
    constexpr std::size_t slot = 0;
    const Chunk chunk{};
    for (long i = 0; i < rounds; ++i) queue->put(slot, chunk);
    queue->leave(slot);
  });
  const auto start = std::chrono::steady_clock::now();
  while (queue->take()) {
  }
  const double taken = seconds(std::chrono::steady_clock::now() - start);
  producer.join();
  return taken;
}

double crossProcessor(long rounds) {
  alignas(64) static std::atomic<long> ball{0};
  std::thread partner([rounds] {
    pinToProcessor(pinForProcessor(1));
    for (long i = 0; i < rounds; ++i) {
      while (ball.load(std::memory_order_acquire) != 2 * i + 1) {
      }
      ball.store(2 * i + 2, std::memory_order_release);
    }
  });
  pinToProcessor(pinForProcessor(0));
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < rounds; ++i) {
    ball.store(2 * i + 1, std::memory_order_release);
    while (ball.load(std::memory_order_acquire) != 2 * i + 2) {
    }
  }
  const double taken = seconds(std::chrono::steady_clock::now() - start);
  partner.join();
  return taken * 1e9 / static_cast<double>(rounds);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const long rounds = std::atol(argv[2]);
  if (std::strcmp(argv[1], "same") == 0) {
    std::printf("%.6f\n", sameProcessor(rounds));
  } else if (std::strcmp(argv[1], "cross") == 0) {
    std::printf("%.1f\n", crossProcessor(rounds));
  } else {
    return 2;
  }
  return 0;
}
