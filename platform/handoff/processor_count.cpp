#include "platform/handoff/processor_count.h"

#include <sched.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <exception>

namespace {

// The largest set asked for: a million processors, far beyond any machine.
constexpr std::size_t largestMaskBytes = std::size_t{1} << 17;

// sched_getaffinity on Linux and on FreeBSD 13.1 and later, which answers EINVAL for a set too
// small for the mask (FreeBSD's libc turns the kernel's ERANGE into EINVAL).
int systemAffinity(void* set, std::size_t bytes) {
  return sched_getaffinity(0, bytes, static_cast<cpu_set_t*>(set));
}

int onlineProcessors() {
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

// Never destroyed: detached workers may still read it while the process exits.
const ProcessorMask& startMask() {
  static const ProcessorMask& mask = *new ProcessorMask(readProcessorMask(systemAffinity));
  return mask;
}

}  // namespace

ProcessorMask readProcessorMask(AffinityQuery query) {
  ProcessorMask mask;
  try {
    for (std::size_t bytes = sizeof(cpu_set_t); bytes <= largestMaskBytes; bytes *= 2) {
      mask.words.assign(bytes / sizeof(unsigned long), 0);
      if (query(mask.words.data(), bytes) == 0) {
        int count = 0;
        for (const unsigned long word : mask.words) count += std::popcount(word);
        if (count == 0) break;
        mask.count = count;
        return mask;
      }
      if (errno != EINVAL) break;
    }
  } catch (const std::exception&) {  // std::bad_alloc
  }
  mask.words.clear();
  mask.count = onlineProcessors();
  return mask;
}

int usableProcessorCount() { return startMask().count; }

std::span<const unsigned long> usableProcessorMask() { return startMask().words; }

int usableProcessorNumber(int index) {
  const ProcessorMask& mask = startMask();
  if (mask.words.empty()) return -1;
  int wanted = index % mask.count;
  for (std::size_t word = 0; word < mask.words.size(); ++word) {
    for (unsigned long bits = mask.words[word]; bits != 0; bits &= bits - 1) {
      if (wanted-- == 0) {
        return static_cast<int>(word * bitsPerMaskWord + std::countr_zero(bits));
      }
    }
  }
  return -1;
}

namespace {

// Makes sure the mask is read before main at the latest, so later changes to the affinity
// are not seen, while code that runs even earlier still gets the right value.
[[maybe_unused]] const int readAtStart = usableProcessorCount();

}  // namespace
