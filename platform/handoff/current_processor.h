// Which processor the calling thread runs on.
#pragma once

// Returns the number of the processor the calling thread runs on now, or -1 when that cannot be
// told. Only a hint: the thread may move at any time.
int currentProcessor();

// How many times currentProcessor() has asked, in every thread together; counted only where the
// lookup is not cheap (see below), 0 elsewhere.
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
  static constexpr unsigned period = processorLookupIsCheap ? 1 : 64;
  int processor = -1;
  unsigned uses = 0;  // since it last asked
  bool stale = true;  // forgotten since

  // The processor for one more use: asked for again if this is the period's first use or it
  // was forgotten.
  int use() {
    if (stale || uses == period) {
      processor = currentProcessor();
      uses = 0;
      stale = false;
    }
    ++uses;
    return processor;
  }

  // The processor as last known, asked for again only if it was forgotten or the lookup is
  // cheap.
  int lastKnown() { return stale || processorLookupIsCheap ? use() : processor; }

  // Asks again at the next use.
  void forget() { stale = true; }
};
