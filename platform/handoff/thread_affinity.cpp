#include "platform/handoff/thread_affinity.h"

#include <pthread.h>
#include <sched.h>
#if defined(__FreeBSD__)
#include <pthread_np.h>
#endif

#include <exception>

#include "platform/handoff/processor_count.h"

namespace {

// Sets the calling thread's affinity to the mask in `words`, laid out as cpu_set_t is. On Linux
// by id 0, the calling thread, which is all that the allow-list admits
// (platform/secret/sandbox_linux.cpp).
bool restrictTo(const unsigned long* words, std::size_t count) {
  const std::size_t bytes = count * sizeof(unsigned long);
  const auto* mask = reinterpret_cast<const cpu_set_t*>(words);
#if defined(__linux__)
  return sched_setaffinity(0, bytes, mask) == 0;
#else
  return pthread_setaffinity_np(pthread_self(), bytes, mask) == 0;
#endif
}

}  // namespace

ProcessorPin pinForProcessor(int index) {
  ProcessorPin pin;
  const int processor = usableProcessorNumber(index);
  if (processor < 0) return pin;
  try {
    // A set of the start mask's size, which the system took then.
    pin.words.assign(usableProcessorMask().size(), 0);
    const auto bit = static_cast<std::size_t>(processor);
    pin.words[bit / bitsPerMaskWord] |= 1UL << (bit % bitsPerMaskWord);
  } catch (const std::exception&) {  // std::bad_alloc: nothing to pin to
    pin.words.clear();
  }
  return pin;
}

bool pinToProcessor(const ProcessorPin& pin) {
  return !pin.words.empty() && restrictTo(pin.words.data(), pin.words.size());
}

void unpinFromProcessor() {
  const std::span<const unsigned long> mask = usableProcessorMask();
  if (!mask.empty()) restrictTo(mask.data(), mask.size());
}
