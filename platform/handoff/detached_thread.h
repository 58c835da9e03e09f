// Detached threads that the process never joins.
#pragma once

#include <pthread.h>
#include <sys/mman.h>
#include <sys/types.h>

#include <cstddef>

// How starting a thread ended.
enum class ThreadStart {
  started,
  noMemory,  // the system had no memory for it (or, EAGAIN, some other resource it counts)
  refused,   // the system refused it for any other reason
};

// What an answer of pthread_create or pthread_attr_init means: 0 is a thread; EAGAIN and ENOMEM
// are a want of memory (both C libraries answer EAGAIN for a stack or a thread record they could
// not get, and for the user's process limit); anything else is a refusal.
ThreadStart threadStartFor(int error);

// Whether a thread's start first probes the address space for all it takes (FreeBSD: see
// detached_thread.cpp).
#if defined(__FreeBSD__)
inline constexpr bool probesAddressSpace = true;
#else
inline constexpr bool probesAddressSpace = false;
#endif

// The calls that starting a thread makes: the system's, or a test's answers for them.
struct ThreadCalls {
  int (*initAttributes)(pthread_attr_t*) = pthread_attr_init;  // FreeBSD's allocates
  int (*create)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) = pthread_create;
  void* (*map)(void*, std::size_t, int, int, int, off_t) = mmap;  // the probe's mapping
  int (*unmap)(void*, std::size_t) = munmap;                      // and its return
  bool probe = probesAddressSpace;                                // whether to probe at all
};

// Runs body(argument) on a new detached thread with a small stack, through `calls`.
ThreadStart startDetachedThread(void* (*body)(void*), void* argument, const ThreadCalls& calls);

// The same, through the system's own calls.
ThreadStart startDetachedThread(void* (*body)(void*), void* argument);

// A way to start a detached thread: startDetachedThread, or a test's.
using ThreadStarter = ThreadStart (*)(void* (*body)(void*), void* argument);

// Blocks the calling thread for good, taking no memory and making no call but a wait: for a
// detached thread that has nothing more to do and must not run the thread-exit path.
[[noreturn]] void parkThisThread();
