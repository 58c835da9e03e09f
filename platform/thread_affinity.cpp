#include "platform/thread_affinity.h"

#include <pthread.h>
#include <sched.h>
#if defined(__FreeBSD__)
#include <pthread_np.h>
#endif

#include <exception>

#include "platform/processor_count.h"

namespace {

// Sets the calling thread's affinity to the mask in `words`, laid out as cpu_set_t is.
bool restrictTo(const unsigned long* words, std::size_t count) {
  return pthread_setaffinity_np(pthread_self(), count * sizeof(unsigned long),
                                reinterpret_cast<const cpu_set_t*>(words)) == 0;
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
