#include "generator/char_pool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/pool_text.h"

namespace {

using expected::digits;
using expected::lower;
using expected::symbols;
using expected::upper;

std::vector<CodePoint> codePointsOf(const std::string& text) {
  return std::vector<CodePoint>(text.begin(), text.end());
}

class CharPoolTest : public testing::Test {
 protected:
  void SetUp() override { charPool = initialCharPool(); }
};

TEST_F(CharPoolTest, StartsWithTheNinetyOneCharactersInOrder) {
  EXPECT_EQ(poolText(), lower + upper + digits + symbols);
  std::string symbolText;
  for (const CodePoint c : symbolChars) symbolText += static_cast<char>(c);
  EXPECT_EQ(symbolText, symbols);
}

TEST_F(CharPoolTest, RemovalsAccumulateAndKeepTheOrder) {
  struct Case {
    const char* name;
    std::vector<std::vector<CodePoint>> removals;
    std::string remaining;
  };
  const std::vector<CodePoint> symbolList(symbolChars.begin(), symbolChars.end());
  const Case cases[] = {
      {"symbols", {symbolList}, lower + upper + digits},
      {"symbols twice", {symbolList, symbolList}, lower + upper + digits},
      {"abc then symbols", {codePointsOf("abc"), symbolList}, lower.substr(3) + upper + digits},
      {"empty list", {{}}, lower + upper + digits + symbols},
      {"only absent members",
       {{'=', ' ', '"', '-', 0xE9, replacementCharacter, -5}},
       lower + upper + digits + symbols},
      {"a three times", {codePointsOf("aaa")}, lower.substr(1) + upper + digits + symbols},
      {"scattered",
       {codePointsOf("z0A?`")},
       lower.substr(0, 25) + upper.substr(1) + digits.substr(0, 9) + symbols.substr(1, 27)},
      {"everything", {symbolList, codePointsOf(lower + upper + digits)}, ""},
  };
  for (const Case& c : cases) {
    charPool = initialCharPool();
    for (const auto& list : c.removals) removeDisallowed(list);
    EXPECT_EQ(poolText(), c.remaining) << c.name;
  }
}

}  // namespace
