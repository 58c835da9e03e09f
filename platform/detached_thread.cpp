#include "platform/detached_thread.h"

#include <pthread.h>
#if defined(__FreeBSD__)
#include <sys/mman.h>
#endif

#include <cstddef>

namespace {

// Enough for the workers, which keep a few hundred bytes of state; sanitizer builds need more.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t stackSize = std::size_t{4} << 20;
#else
constexpr std::size_t stackSize = std::size_t{256} << 10;
#endif

// Whether the address space has room for a thread's stack and the blocks the C library makes
// for it. FreeBSD's static libc makes a new thread's TLS block before its stack and does not
// check that allocation, so a full address space would crash pthread_create instead of failing
// it; the probe turns that into a clean refusal.
bool roomForAThread() {
#if defined(__FreeBSD__)
  const std::size_t room = stackSize + (std::size_t{64} << 10);
  void* probe = mmap(nullptr, room, PROT_NONE, MAP_PRIVATE | MAP_ANON, -1, 0);
  if (probe == MAP_FAILED) return false;
  munmap(probe, room);
#endif
  return true;
}

}  // namespace

bool startDetachedThread(void* (*body)(void*), void* argument) {
  if (!roomForAThread()) return false;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attributes, stackSize);  // on failure, the default size serves
  pthread_t thread;
  const bool started = pthread_create(&thread, &attributes, body, argument) == 0;
  pthread_attr_destroy(&attributes);
  return started;
}
