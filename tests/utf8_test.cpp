#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr CodePoint bad = replacementCharacter;

struct DecodeCase {
  std::string bytes;
  std::vector<CodePoint> codePoints;
};

TEST(DecodeUtf8, WellFormedAndMalformedInput) {
  const DecodeCase cases[] = {
      {"", {}},
      {"abc", {'a', 'b', 'c'}},
      {"\xc3\xa9", {0xE9}},               // é
      {"\xe2\x82\xac", {0x20AC}},         // €
      {"\xf0\x9f\x98\x80", {0x1F600}},    // emoji
      {"\xf4\x8f\xbf\xbf", {0x10FFFF}},   // the last scalar value
      {"\xef\xbf\xbd", {0xFFFD}},         // a real U+FFFD
      {"\xc1\x81", {bad, bad}},           // overlong "A"
      {"\xc0\xaf", {bad, bad}},           // overlong "/"
      {"\xe0\x80\x80", {bad, bad, bad}},  // overlong NUL
      {"\xf0\x80\x80\x80", {bad, bad, bad, bad}},
      {"\xed\xa0\x80", {bad, bad, bad}},           // surrogate U+D800
      {"\xed\xbf\xbf", {bad, bad, bad}},           // surrogate U+DFFF
      {"\xf4\x90\x80\x80", {bad, bad, bad, bad}},  // above U+10FFFF
      {"\xf5\x80\x80\x80", {bad, bad, bad, bad}},
      {"\x80", {bad}},  // stray continuation
      {"\xff", {bad}},
      {"\xe2\x82", {bad, bad}},  // truncated at the end
      {"\xe2\x82"
       "a",
       {bad, bad, 'a'}},  // truncated before an ASCII byte
      {"\xc3"
       "\xc3\xa9",
       {bad, 0xE9}},  // a lead byte that a new sequence follows
      {std::string("a\0b", 3), {'a', 0, 'b'}},
  };
  for (const DecodeCase& c : cases) {
    EXPECT_EQ(decodeUtf8(c.bytes), c.codePoints) << testing::PrintToString(c.bytes);
  }
}

TEST(AppendUtf8, EncodesScalarValuesAndReplacesTheRest) {
  std::string out = "x";
  const std::vector<CodePoint> codePoints = {'a', 0xE9, 0x20AC, 0x1F600, 0xD800, -1, 0x110000};
  appendUtf8(out, codePoints);
  EXPECT_EQ(out, "xa\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
}

TEST(AppendUtf8, RoundTripsEveryScalarValue) {
  std::vector<CodePoint> all;
  for (CodePoint c = 0; c <= 0x10FFFF; ++c) {
    if (c < 0xD800 || c > 0xDFFF) all.push_back(c);
  }
  std::string text;
  appendUtf8(text, all);
  EXPECT_EQ(decodeUtf8(text), all);
}

}  // namespace
