#include "platform/text/decimal_int32.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  std::string text;
  std::optional<std::int32_t> value;
};

TEST(ParseDecimalInt32, AcceptsExactlyTheGrammarAndTheRange) {
  const Case cases[] = {
      {"16", 16},
      {"+16", 16},
      {"016", 16},
      {"-3", -3},
      {"-0", 0},
      {"0", 0},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"+0002147483647", INT32_MAX},
      {std::string(5000, '0') + "7", 7},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"--1", std::nullopt},
      {" 16", std::nullopt},
      {"16 ", std::nullopt},
      {"16.5", std::nullopt},
      {"1_000", std::nullopt},
      {"0x10", std::nullopt},
      {"1e3", std::nullopt},
      {"abc", std::nullopt},
      {"\xd9\xa1\xd9\xa6", std::nullopt},  // Arabic-Indic digits are no ASCII digits
      {std::string("1\0"
                   "6",
                   3),
       std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseDecimalInt32(c.text), c.value) << '"' << c.text << '"';
  }
}

}  // namespace
