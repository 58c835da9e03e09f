#include "platform/secret/secure_random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// A scripted source: the same bytes, from the start, after every reset().
struct ScriptedBytes {
  static inline std::uint64_t position = 0;
  static void reset() { position = 0; }
  // Splitmix64 of the byte's position: fixed, and varied enough to reach every rejection path.
  static bool fill(unsigned char* buffer, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      std::uint64_t z = (position++ + 1) * 0x9e3779b97f4a7c15u;
      z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
      z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
      buffer[i] = static_cast<unsigned char>(z ^ (z >> 31));
    }
    return true;
  }
};

// The branch-free batch draw must give exactly the results of single draws, from the same bytes,
// and consume exactly as many: the workers use the one and the reasoning about uniformity the
// other. Several thousand draws span the short first batch and full ones.
TEST(SecureRandom, BatchDrawsMatchSingleDrawsOnTheSameBytes) {
  constexpr std::size_t count = 5000;
  for (std::uint32_t bound = 1; bound <= 300; ++bound) {
    ScriptedBytes::reset();
    RandomStream single(ScriptedBytes::fill);
    std::vector<std::uint32_t> one(count);
    for (std::uint32_t& value : one) {
      const std::optional<std::uint32_t> drawn = drawBelow(single, bound);
      ASSERT_TRUE(drawn);
      value = *drawn;
    }
    const std::uint64_t singleBytes = ScriptedBytes::position - (single.filled - single.next);

    ScriptedBytes::reset();
    RandomStream batch(ScriptedBytes::fill);
    std::vector<std::uint32_t> many(count);
    // In chunks of 16, as the workers draw, and one odd chunk to cross batches unevenly.
    std::size_t done = 0;
    for (std::size_t size = 7; done < count; size = 16) {
      const std::size_t n = std::min(size, count - done);
      ASSERT_TRUE(drawManyBelow(batch, bound, many.data() + done, n));
      done += n;
    }
    const std::uint64_t batchBytes = ScriptedBytes::position - (batch.filled - batch.next);

    ASSERT_EQ(one, many) << "bound " << bound;
    ASSERT_EQ(singleBytes, batchBytes) << "bound " << bound;
    for (const std::uint32_t value : many) ASSERT_LT(value, bound);
  }
}

}  // namespace
