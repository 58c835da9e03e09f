// No worker thread takes memory from the heap, on any path: FreeBSD's malloc cannot be relied on
// to fail cleanly on a thread's first allocation when the address space is short, so whatever a
// worker needs is made before it starts. This binary counts every allocation made on a thread
// other than the main one: operator new is replaced here, and malloc and its kin are wrapped at
// link time (-Wl,--wrap).

#include <pthread.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "generator/char_pool.h"
#include "generator/chunk_generator.h"
#include "platform/handoff/processor_count.h"
#include "tests/scripted_source.h"

namespace {

const pthread_t mainThread = pthread_self();
std::atomic<unsigned long> workerAllocations{0};

void countAllocation() {
  if (!pthread_equal(pthread_self(), mainThread)) {
    workerAllocations.fetch_add(1, std::memory_order_relaxed);
  }
}

}  // namespace

extern "C" {
void* __real_malloc(std::size_t size);
void* __real_calloc(std::size_t count, std::size_t size);
void* __real_realloc(void* old, std::size_t size);
void* __real_aligned_alloc(std::size_t alignment, std::size_t size);
int __real_posix_memalign(void** out, std::size_t alignment, std::size_t size);

void* __wrap_malloc(std::size_t size) {
  countAllocation();
  return __real_malloc(size);
}
void* __wrap_calloc(std::size_t count, std::size_t size) {
  countAllocation();
  return __real_calloc(count, size);
}
void* __wrap_realloc(void* old, std::size_t size) {
  countAllocation();
  return __real_realloc(old, size);
}
void* __wrap_aligned_alloc(std::size_t alignment, std::size_t size) {
  countAllocation();
  return __real_aligned_alloc(alignment, size);
}
int __wrap_posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  countAllocation();
  return __real_posix_memalign(out, alignment, size);
}
}

// Every form of operator new goes through malloc above, so that the C++ library's own calls are
// counted too.
void* operator new(std::size_t size) {
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size != 0 ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size != 0 ? size : 1);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  void* p = nullptr;
  const auto align = std::max(static_cast<std::size_t>(alignment), sizeof(void*));
  if (posix_memalign(&p, align, size != 0 ? size : 1) == 0) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return operator new(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  try {
    return operator new(size, alignment);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return operator new(size, alignment, std::nothrow);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

class WorkerHeapTest : public testing::Test {
 protected:
  void SetUp() override {
    charPool = initialCharPool();
    // Standard error is where a worker whose draw failed reports; not in this test's output.
    saved_ = dup(STDERR_FILENO);
    FILE* sink = std::fopen("/dev/null", "w");
    dup2(fileno(sink), STDERR_FILENO);
    std::fclose(sink);
    before_ = workerAllocations.load();
  }
  void TearDown() override {
    // Workers go on after the password is done (the last hand-off, a rest, a leave): give them
    // time to get there before counting.
    usleep(100000);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    EXPECT_EQ(workerAllocations.load() - before_, 0u)
        << "heap allocations on worker threads, on " << usableProcessorCount() << " processors";
  }

 private:
  int saved_ = -1;
  unsigned long before_ = 0;
};

TEST_F(WorkerHeapTest, ShortAndLongPasswords) {
  for (const std::int32_t length : {1, 16, 1000, 1000000}) {
    EXPECT_EQ(generatePassword(length).password.size(), static_cast<std::size_t>(length));
  }
}

TEST_F(WorkerHeapTest, EveryWorkerFailingAtItsFirstDraw) {
  using Source = ScriptedSource<1>;
  Source::fails = [](int, int) { return true; };
  EXPECT_EQ(generatePassword(100, Source::draw).error, GenerationError::randomSourceFailed);
}

TEST_F(WorkerHeapTest, AllButTheLastWorkerFailingSoThatSparesTakeOver) {
  using Source = ScriptedSource<2>;
  Source::fails = [](int worker, int) { return worker < usableProcessorCount() - 1; };
  EXPECT_EQ(generatePassword(100000, Source::draw).error, GenerationError::none);
}

TEST_F(WorkerHeapTest, EveryWorkerFailingAfterItsFirstBatches) {
  using Source = ScriptedSource<3>;
  Source::fails = [](int, int call) { return call >= 2; };
  EXPECT_EQ(generatePassword(INT32_MAX / 64, Source::draw).error,
            GenerationError::randomSourceFailed);
}

// The counter itself: an allocation on another thread is seen.
TEST(WorkerHeapCounter, SeesAnAllocationOnAnotherThread) {
  const unsigned long before = workerAllocations.load();
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, nullptr,
                [](void*) -> void* {
                  // Through a volatile pointer, so that the compiler cannot drop the pair.
                  static void* (*volatile allocate)(std::size_t) = std::malloc;
                  std::free(allocate(64));
                  return nullptr;
                },
                nullptr),
            0);
  pthread_join(thread, nullptr);
  EXPECT_GT(workerAllocations.load(), before);
}

}  // namespace
