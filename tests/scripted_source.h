// A random source for tests that fails where a test says, on any worker.
#pragma once

#include <atomic>
#include <cstddef>

#include "platform/secret/secure_random.h"

// A random source that fails where `fails(worker, call)` says: `worker` numbers the threads in
// the order of their first call, `call` counts that thread's calls. One instantiation per test,
// so that leftover workers of other tests never touch its counters. Its thread_local counters
// sit in the program's static TLS block, so a worker that draws from it takes no heap.
template <int test>
struct ScriptedSource {
  static inline std::atomic<int> workersSeen{0};
  static inline std::atomic<int> failures{0};
  static inline bool (*fails)(int worker, int call) = nullptr;
  static bool draw(unsigned char* buffer, std::size_t size) {
    thread_local int worker = -1;
    thread_local int calls = 0;
    if (worker < 0) worker = workersSeen++;
    if (fails(worker, calls++)) {
      ++failures;
      return false;
    }
    return kernelRandomBytes(buffer, size);
  }
};
