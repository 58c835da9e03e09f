// The logical processors this process may run on.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

// Returns the count of processors in the process's affinity mask as it stood when the process
// started; at least 1.
int usableProcessorCount();

// Returns the number of the processor at `index` (modulo the count) in that mask, or -1 when
// the mask could not be read.
int usableProcessorNumber(int index);

// That mask as words of bits, processor n being bit n % bitsPerMaskWord of word
// n / bitsPerMaskWord, as cpu_set_t and cpuset_t lay it out; empty when it could not be read.
std::span<const unsigned long> usableProcessorMask();

// Bits in one word of a mask.
inline constexpr std::size_t bitsPerMaskWord = 8 * sizeof(unsigned long);

// Asks the system for the process's affinity mask into the `bytes` bytes at `set`, as
// sched_getaffinity does: 0, or -1 with errno set (EINVAL when the set is too small for it).
using AffinityQuery = int (*)(void* set, std::size_t bytes);

// A mask and the count of processors it holds.
struct ProcessorMask {
  std::vector<unsigned long> words;  // empty when the mask could not be read
  int count = 1;                     // the online processors then
};

// Reads the mask through `query`, with sets of growing size while it answers EINVAL (a machine
// with more processors than a cpu_set_t holds); counts the online processors only when it
// refuses outright (EPERM or ENOSYS under a sandbox, say) or no set up to a million processors
// is big enough.
ProcessorMask readProcessorMask(AffinityQuery query);
