// Statistical tests of passwords drawn through the real random source: character frequencies,
// frequencies at each position within a chunk, and pairs of neighbours, each by a chi-square
// test. Every test rejects at p < alpha = 1e-8, so the 57 of them together fail a correct
// generator with a chance of 1 - (1 - 1e-8)^57, about 5.7e-7: once in 1.75 million runs. The
// self-checks feed the same tests subtly biased sequences and expect them to be rejected.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "generator/char_pool.h"
#include "generator/chunk_generator.h"
#include "platform/secret/secure_random.h"
#include "tests/pool_text.h"

namespace {

constexpr double alpha = 1e-8;
constexpr std::size_t sampleSize = 2'000'000;

// Q(a, x), the regularized upper incomplete gamma function (series or continued fraction).
double upperGamma(double a, double x) {
  if (x <= 0) return 1;
  const double logPrefix = -x + a * std::log(x) - std::lgamma(a);
  if (x < a + 1) {
    double term = 1 / a, sum = term;
    for (int n = 1; n < 1000000 && std::fabs(term) > std::fabs(sum) * 1e-15; ++n) {
      term *= x / (a + n);
      sum += term;
    }
    return 1 - sum * std::exp(logPrefix);
  }
  // Lentz's method for the continued fraction.
  const double tiny = 1e-300;
  double b = x + 1 - a, c = 1 / tiny, d = 1 / b, h = d;
  for (int i = 1; i < 1000000; ++i) {
    const double an = -i * (i - a);
    b += 2;
    d = an * d + b;
    if (std::fabs(d) < tiny) d = tiny;
    c = b + an / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1 / d;
    const double delta = d * c;
    h *= delta;
    if (std::fabs(delta - 1) < 1e-15) break;
  }
  return std::exp(logPrefix) * h;
}

// The p-value of a chi-square test of `counts` against equal expected counts.
double uniformityPValue(const std::vector<double>& counts) {
  double total = 0;
  for (const double c : counts) total += c;
  const double expected = total / static_cast<double>(counts.size());
  double statistic = 0;
  for (const double c : counts) statistic += (c - expected) * (c - expected) / expected;
  return upperGamma((static_cast<double>(counts.size()) - 1) / 2, statistic / 2);
}

// Maps each byte of a text to its place in a pool.
struct PoolIndex {
  explicit PoolIndex(const std::string& pool) : size(pool.size()) {
    index.fill(-1);
    for (std::size_t i = 0; i < pool.size(); ++i) index[static_cast<unsigned char>(pool[i])] = i;
  }
  std::size_t operator()(char c) const {
    const int i = index[static_cast<unsigned char>(c)];
    EXPECT_GE(i, 0) << "character outside the pool: " << c;
    return i < 0 ? 0 : static_cast<std::size_t>(i);
  }
  std::array<int, 256> index;
  std::size_t size;
};

double frequencyPValue(const std::string& text, const PoolIndex& pool) {
  std::vector<double> counts(pool.size);
  for (const char c : text) ++counts[pool(c)];
  return uniformityPValue(counts);
}

// The p-value of the characters at positions p, p + 16, p + 32, ..., one place in each chunk.
double positionPValue(const std::string& text, const PoolIndex& pool, std::size_t position) {
  std::vector<double> counts(pool.size);
  for (std::size_t i = position; i < text.size(); i += chunkSize) ++counts[pool(text[i])];
  return uniformityPValue(counts);
}

// The p-value of the pairs (text[i], text[i + 1]) for i = start, start + 2, ...: disjoint pairs,
// so independent; starting at 0 and at 1 covers every neighbourhood, chunk borders included.
double pairPValue(const std::string& text, const PoolIndex& pool, std::size_t start) {
  std::vector<double> counts(pool.size * pool.size);
  for (std::size_t i = start; i + 1 < text.size(); i += 2) {
    ++counts[pool(text[i]) * pool.size + pool(text[i + 1])];
  }
  return uniformityPValue(counts);
}

// Runs every test on `text` and returns the smallest p-value with the name of its test.
std::pair<double, std::string> weakestResult(const std::string& text, const std::string& pool) {
  const PoolIndex index(pool);
  std::pair<double, std::string> weakest{frequencyPValue(text, index), "frequencies"};
  const auto consider = [&weakest](double p, std::string name) {
    if (p < weakest.first) weakest = {p, std::move(name)};
  };
  for (std::size_t position = 0; position < chunkSize; ++position) {
    consider(positionPValue(text, index, position), "chunk position " + std::to_string(position));
  }
  consider(pairPValue(text, index, 0), "pairs from even places");
  consider(pairPValue(text, index, 1), "pairs from odd places");
  return weakest;
}

// Narrows charPool to exactly the characters of `keep`.
void keepOnly(const std::string& keep) {
  std::vector<CodePoint> others;
  for (std::size_t i = 0; i < charPool.length; ++i) {
    if (keep.find(static_cast<char>(charPool.chars[i])) == std::string::npos) {
      others.push_back(charPool.chars[i]);
    }
  }
  removeDisallowed(others);
}

class StatisticsTest : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    charPool = initialCharPool();
    const std::string which = GetParam();
    if (which == "letters and digits") {
      removeDisallowed(symbolChars);
    } else if (which == "three characters") {
      keepOnly("q7%");
    }
  }
};

TEST_P(StatisticsTest, PasswordsLookUniformAndIndependent) {
  const std::string pool = poolText();
  const Generated generated = generatePassword(static_cast<std::int32_t>(sampleSize));
  ASSERT_EQ(generated.password.size(), sampleSize);
  const auto [p, test] = weakestResult(std::string(generated.password.view()), pool);
  EXPECT_GE(p, alpha) << test << " rejected for a pool of " << pool.size();
}

INSTANTIATE_TEST_SUITE_P(Pools, StatisticsTest,
                         testing::Values("full pool", "letters and digits", "three characters"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// Biased generators that the tests must catch.
class StatisticsSelfCheck : public testing::Test {
 protected:
  void SetUp() override { charPool = initialCharPool(); }
  // Characters drawn with `draw`, which is given a stream and the pool size.
  template <typename Draw>
  std::string sequence(const std::string& pool, Draw draw) {
    RandomStream stream(kernelRandomBytes);
    std::string text(sampleSize, ' ');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = pool[draw(stream, i, text)];
    return text;
  }
  static std::uint32_t fairDraw(RandomStream& stream, std::uint32_t bound) {
    return drawBelow(stream, bound).value();
  }
};

TEST_F(StatisticsSelfCheck, ModuloReducedDrawIsRejected) {
  removeDisallowed(symbolChars);  // 62: 256 = 4 * 62 + 8, so eight characters come 5/4 as often
  const std::string pool = poolText();
  const std::string text =
      sequence(pool, [&](RandomStream& stream, std::size_t, const std::string&) {
        return drawBelow(stream, 256).value() % pool.size();
      });
  EXPECT_LT(weakestResult(text, pool).first, alpha);
}

TEST_F(StatisticsSelfCheck, OneChunkPositionMissingACharacterIsRejected) {
  const std::string pool = poolText();
  const auto size = static_cast<std::uint32_t>(pool.size());
  const std::string text =
      sequence(pool, [&](RandomStream& stream, std::size_t i, const std::string&) {
        return fairDraw(stream, i % chunkSize == 5 ? size - 1 : size);  // never the last one there
      });
  const auto [p, test] = weakestResult(text, pool);
  EXPECT_LT(p, alpha);
  EXPECT_EQ(test, "chunk position 5");
}

TEST_F(StatisticsSelfCheck, NeighboursThatNeverRepeatAreRejected) {
  keepOnly("q7%");
  const std::string pool = poolText();
  const auto size = static_cast<std::uint32_t>(pool.size());
  const std::string text = sequence(pool, [&](RandomStream& stream, std::size_t i,
                                              const std::string& t) {
    if (i == 0) return fairDraw(stream, size);
    const auto previous = static_cast<std::uint32_t>(pool.find(t[i - 1]));
    return (previous + 1 + fairDraw(stream, size - 1)) % size;  // any character but the last one
  });
  const auto [p, test] = weakestResult(text, pool);
  EXPECT_LT(p, alpha);
  EXPECT_EQ(test.substr(0, 5), "pairs");
}

TEST(UpperGamma, MatchesKnownValues) {
  EXPECT_NEAR(upperGamma(1, 2), std::exp(-2), 1e-12);    // chi-square with 2 df at 4
  EXPECT_NEAR(upperGamma(0.5, 1.92073), 0.05, 1e-5);     // 1 df, x = 3.84146
  EXPECT_NEAR(upperGamma(45, 113.145 / 2), 0.05, 1e-4);  // 90 df, x = 113.145
  EXPECT_NEAR(upperGamma(1, -2 * std::log(1e-9) / 2), 1e-9, 1e-15);
}

}  // namespace
