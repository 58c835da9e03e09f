// Uniform draws from the kernel's cryptographically secure random source.
#pragma once

#include <sys/types.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>

// Fills `size` bytes (at most randomBatchSize) with random bytes; false when the source failed.
using RandomBytesSource = bool (*)(unsigned char* buffer, std::size_t size);

// Bytes fetched from the source at a time: enough that the system call costs little per byte.
inline constexpr std::size_t randomBatchSize = 4096;

// Bytes of a stream's first batch: a short password needs no more, and its workers should not
// spend time on bytes that nobody takes.
inline constexpr std::size_t firstRandomBatchSize = 256;

// Reads `size` bytes from the kernel's secure generator with getrandom(2). A read of more than
// 256 bytes may be cut short by a signal; the rest is read again. Only an error is a failure.
// Safe for concurrent use.
bool kernelRandomBytes(unsigned char* buffer, std::size_t size);

// A getrandom(2)-shaped call: the system's, or a test's answers for it.
using GetRandomCall = ssize_t (*)(void* buffer, std::size_t size, unsigned int flags);

// kernelRandomBytes through `call`: asks for what is still missing until it has all of it, again
// after EINTR (nothing was read) and after a read cut short; any other error, or no byte, fails.
bool randomBytesThrough(GetRandomCall call, unsigned char* buffer, std::size_t size);

// One thread's buffer of random bytes, refilled from `source` a batch at a time.
struct RandomStream {
  explicit RandomStream(RandomBytesSource from) : source(from) {}
  RandomBytesSource source;
  std::size_t next = 0;                          // index of the first unused byte
  std::size_t filled = 0;                        // bytes of the current batch
  std::size_t nextBatch = firstRandomBatchSize;  // bytes the next refill fetches
  unsigned char bytes[randomBatchSize];
};

// Refills the stream's buffer from its source; false when the source failed.
bool refillRandomStream(RandomStream& stream);

// The bits that a candidate below `bound` (>= 1) keeps: those of the bit width of bound - 1.
inline std::uint32_t candidateMask(std::uint32_t bound) {
  const int bits = std::bit_width(bound - 1);
  return bits == 0 ? 0 : ~std::uint32_t{0} >> (32 - bits);
}

// Draws an integer uniformly distributed in [0, bound) for bound >= 1, or nothing when the
// source failed (or bound is 0). Each candidate is read from fresh bytes, masked to the bit
// width of bound - 1 and rejected while it is >= bound, so no value is favoured.
inline std::optional<std::uint32_t> drawBelow(RandomStream& stream, std::uint32_t bound) {
  if (bound == 0) return std::nullopt;
  const std::uint32_t mask = candidateMask(bound);
  // Even a bound of 1 costs a byte, so that every draw depends on the source alike.
  const int bits = std::bit_width(mask);
  const std::size_t width = bits <= 8 ? 1 : static_cast<std::size_t>((bits + 7) / 8);
  for (;;) {
    if (stream.filled - stream.next < width && !refillRandomStream(stream)) return std::nullopt;
    std::uint32_t candidate = 0;
    for (std::size_t k = 0; k < width; ++k) {
      candidate |= std::uint32_t{stream.bytes[stream.next + k]} << (8 * k);
    }
    stream.next += width;
    candidate &= mask;
    if (candidate < bound) return candidate;
  }
}

// Draws `count` integers below `bound` into `out`, with exactly the results of as many
// drawBelow calls in a row; false when the source failed (then `out` is partly written).
// For bounds up to 256 it reads every byte once and keeps the accepted ones without a branch.
inline bool drawManyBelow(RandomStream& stream, std::uint32_t bound, std::uint32_t* out,
                          std::size_t count) {
  if (bound == 0 || bound > 256) {
    for (std::size_t i = 0; i < count; ++i) {
      const std::optional<std::uint32_t> r = drawBelow(stream, bound);
      if (!r) return false;
      out[i] = *r;
    }
    return true;
  }
  const std::uint32_t mask = candidateMask(bound);
  std::size_t done = 0;
  while (done < count) {
    if (stream.next == stream.filled && !refillRandomStream(stream)) return false;
    // Each byte is a candidate. It is stored at the next free place, which moves on only when
    // the value is accepted; a rejected one is overwritten by the next candidate.
    while (done < count && stream.next < stream.filled) {
      const std::uint32_t candidate = stream.bytes[stream.next++] & mask;
      out[done] = candidate;
      done += candidate < bound;
    }
  }
  return true;
}
