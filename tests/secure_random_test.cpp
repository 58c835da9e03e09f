#include "platform/secret/secure_random.h"

#include <gtest/gtest.h>

#include <cerrno>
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

namespace {

// A stand-in for getrandom(2): answers each call in turn from a script (a count of bytes, or
// -1 with an errno), and notes where each call asked to write, how much, and with which flags.
struct ScriptedGetrandom {
  struct Answer {
    ssize_t bytes;
    int error = 0;
  };
  struct Call {
    std::size_t offset, size;
    unsigned int flags;
  };
  static inline std::vector<Answer> answers;
  static inline std::vector<Call> calls;
  static inline const unsigned char* start = nullptr;
  static ssize_t call(void* buffer, std::size_t size, unsigned int flags) {
    const std::size_t offset =
        static_cast<std::size_t>(static_cast<unsigned char*>(buffer) - start);
    calls.push_back({offset, size, flags});
    if (calls.size() > answers.size()) return static_cast<ssize_t>(size);  // the rest, whole
    const Answer a = answers[calls.size() - 1];
    if (a.bytes < 0) errno = a.error;
    return a.bytes;
  }
};

// Each call asks for exactly what is still missing, at its place: after EINTR (nothing read) and
// after a read cut short by a signal; any other error, or a read of nothing, fails at once. The
// secure source is asked for without flags (never GRND_INSECURE or GRND_NONBLOCK).
TEST(SecureRandom, GetrandomIsAskedForWhatIsMissingUntilItIsAllThere) {
  using Call = ScriptedGetrandom::Call;
  struct Case {
    const char* what;
    std::vector<ScriptedGetrandom::Answer> answers;
    bool filled;
    std::vector<Call> calls;
  };
  const std::size_t n = randomBatchSize;
  const Case cases[] = {
      {"all at once", {{4096}}, true, {{0, n, 0}}},
      {"cut short by a signal", {{256}}, true, {{0, n, 0}, {256, n - 256, 0}}},
      {"interrupted before a byte", {{-1, EINTR}}, true, {{0, n, 0}, {0, n, 0}}},
      {"cut short, interrupted, cut short again",
       {{256}, {-1, EINTR}, {1000}},
       true,
       {{0, n, 0}, {256, n - 256, 0}, {256, n - 256, 0}, {1256, n - 1256, 0}}},
      {"an error", {{-1, EIO}}, false, {{0, n, 0}}},
      {"an error after a part", {{512}, {-1, EFAULT}}, false, {{0, n, 0}, {512, n - 512, 0}}},
      {"no byte at all", {{0}}, false, {{0, n, 0}}},
  };
  for (const Case& c : cases) {
    unsigned char buffer[randomBatchSize];
    ScriptedGetrandom::answers = c.answers;
    ScriptedGetrandom::calls.clear();
    ScriptedGetrandom::start = buffer;
    EXPECT_EQ(randomBytesThrough(ScriptedGetrandom::call, buffer, n), c.filled) << c.what;
    ASSERT_EQ(ScriptedGetrandom::calls.size(), c.calls.size()) << c.what;
    for (std::size_t k = 0; k < c.calls.size(); ++k) {
      EXPECT_EQ(ScriptedGetrandom::calls[k].offset, c.calls[k].offset) << c.what << ", call " << k;
      EXPECT_EQ(ScriptedGetrandom::calls[k].size, c.calls[k].size) << c.what << ", call " << k;
      EXPECT_EQ(ScriptedGetrandom::calls[k].flags, 0u) << c.what << ", call " << k;
    }
  }
}

// A worker's stream asks its source for 256 bytes first, then 4 KiB a call, never more.
TEST(SecureRandom, AStreamAsksFor4KiBACallAfterAShortFirst) {
  static std::vector<std::size_t> sizes;
  sizes.clear();
  RandomStream stream([](unsigned char* buffer, std::size_t size) {
    sizes.push_back(size);
    return ScriptedBytes::fill(buffer, size);
  });
  std::uint32_t draws[16];
  for (int chunk = 0; chunk < 10000; ++chunk) ASSERT_TRUE(drawManyBelow(stream, 91, draws, 16));
  ASSERT_GT(sizes.size(), 2u);
  EXPECT_EQ(sizes.front(), 256u);
  for (std::size_t k = 1; k < sizes.size(); ++k) EXPECT_EQ(sizes[k], 4096u) << "call " << k;
}

}  // namespace
