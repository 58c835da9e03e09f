#include "platform/handoff/detached_thread.h"

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "platform/handoff/futex.h"

namespace {

// Enough for the workers, which keep a few hundred bytes of state; sanitizer builds need more.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t stackSize = std::size_t{4} << 20;
#else
constexpr std::size_t stackSize = std::size_t{256} << 10;
#endif

// The address-space probe, for FreeBSD. Its libthr checks most of what starting a thread
// takes: the thread's record (malloc) and its stack with one guard page (mmap) fail cleanly.
// But a static program's TLS block comes from libc's __libc_allocate_tls, which does not check
// jemalloc's bootstrap calloc, so a full address space crashes pthread_create instead of failing
// it. That calloc comes from arena 0 and may need a new slab and, for the slab's record, a new
// base block of one huge page. The new thread itself allocates nothing (runWorker), so jemalloc
// never makes it an arena of its own. The probe maps all of that at once and gives it back,
// which turns the crash into a clean refusal: for want of memory when the map says ENOMEM.
// One jemalloc base block: a huge page, 2 MiB on every FreeBSD target.
constexpr std::size_t allocatorBlock = std::size_t{2} << 20;
// A slab for the TLS block and the stack's guard page, with room to spare.
constexpr std::size_t slabAndGuard = std::size_t{64} << 10;
// All that the probe maps.
constexpr std::size_t probeRoom = stackSize + allocatorBlock + slabAndGuard;

// Whether the address space has room for all that starting a thread takes.
ThreadStart probeAddressSpace(const ThreadCalls& calls) {
  void* probe = calls.map(nullptr, probeRoom, PROT_NONE, MAP_PRIVATE | MAP_ANON, -1, 0);
  if (probe == MAP_FAILED) return errno == ENOMEM ? ThreadStart::noMemory : ThreadStart::refused;
  calls.unmap(probe, probeRoom);
  return ThreadStart::started;
}

}  // namespace

ThreadStart threadStartFor(int error) {
  if (error == 0) return ThreadStart::started;
  return error == EAGAIN || error == ENOMEM ? ThreadStart::noMemory : ThreadStart::refused;
}

ThreadStart startDetachedThread(void* (*body)(void*), void* argument, const ThreadCalls& calls) {
  if (calls.probe) {
    const ThreadStart room = probeAddressSpace(calls);
    if (room != ThreadStart::started) return room;
  }
  pthread_attr_t attributes;
  const int made = calls.initAttributes(&attributes);
  if (made != 0) return threadStartFor(made);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attributes, stackSize);  // on failure, the default size serves
  pthread_t thread;
  const int created = calls.create(&thread, &attributes, body, argument);
  pthread_attr_destroy(&attributes);
  return threadStartFor(created);
}

ThreadStart startDetachedThread(void* (*body)(void*), void* argument) {
  return startDetachedThread(body, argument, ThreadCalls{});
}

void parkThisThread() {
  static std::atomic<std::uint32_t> never{0};  // nobody changes it or wakes its waiters
  for (;;) futexWait(never, 0, -1);
}
