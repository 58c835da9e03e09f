// Which processor the calling thread runs on.
#pragma once

// Returns the number of the processor the calling thread runs on now, or -1 when that cannot be
// told. Only a hint: the thread may move at any time.
int currentProcessor();

// How many times currentProcessor() has asked, in every thread together.
unsigned long processorLookups();

// Whether currentProcessor() is cheap: glibc reads it from the rseq area or the vDSO there.
#if defined(__linux__) && (defined(__x86_64__) || defined(__i386__) || defined(__aarch64__))
inline constexpr bool processorLookupIsCheap = true;
#else
inline constexpr bool processorLookupIsCheap = false;
#endif

// A thread's note of the processor it runs on. Where the lookup is cheap it asks every time, since
// a stale answer misleads the waiting rules; elsewhere only on every 64th use and on the first use
// after forget(), which the thread calls after it slept and may have moved, because a system call
// on every hand-off would cost more than the hand-off.
struct ProcessorNote {
  int processor = -1;
  unsigned uses = 0;

  // The processor, as last asked.
  int get() {
    if (uses == 0) processor = currentProcessor();
    if (!processorLookupIsCheap) uses = (uses + 1) % 64;
    return processor;
  }

  // Asks again at the next use.
  void forget() { uses = 0; }
};
