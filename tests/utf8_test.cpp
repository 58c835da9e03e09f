#include "platform/text/utf8.h"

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
  ByteBuffer out;
  ASSERT_TRUE(out.append("x"));
  const std::vector<CodePoint> codePoints = {'a', 0xE9, 0x20AC, 0x1F600, 0xD800, -1, 0x110000};
  ASSERT_TRUE(appendUtf8(out, codePoints));
  EXPECT_EQ(out.view(),
            "xa\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
}

// Code points appended to a text with room for one byte a character must grow the text, not be
// cut, when they are wider.
TEST(AppendUtf8, WiderCodePointsGrowATextSizedForAscii) {
  struct Case {
    std::vector<CodePoint> chunk;
    std::string bytes;
  };
  const Case cases[] = {
      {{'a', 'b', 'c'}, "abc"},
      {{'a', 0xE9, 'c'},
       "a\xc3\xa9"
       "c"},
      {{0x1F600, 0x1F600, 0x1F600}, "\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80"},
      {{-1, 'z', 0x80}, "\xef\xbf\xbdz\xc2\x80"},
  };
  for (const Case& c : cases) {
    ByteBuffer out;
    ASSERT_TRUE(out.reserve(1000));
    const std::string start(out.capacity() - 2, '.');  // room for two bytes only
    ASSERT_TRUE(out.append(start));
    ASSERT_TRUE(appendUtf8(out, c.chunk));
    EXPECT_EQ(out.view(), start + c.bytes) << testing::PrintToString(c.chunk);
  }
}

TEST(AppendUtf8, RoundTripsEveryScalarValue) {
  std::vector<CodePoint> all;
  for (CodePoint c = 0; c <= 0x10FFFF; ++c) {
    if (c < 0xD800 || c > 0xDFFF) all.push_back(c);
  }
  ByteBuffer text;
  ASSERT_TRUE(appendUtf8(text, all));
  EXPECT_EQ(decodeUtf8(text.view()), all);
}

}  // namespace
