// The pool's characters as the tests expect them, and the current pool as text.
#pragma once

#include <string>

#include "generator/char_pool.h"

namespace expected {

inline const std::string lower = "abcdefghijklmnopqrstuvwxyz";
inline const std::string upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
inline const std::string digits = "1234567890";
inline const std::string symbols = "`~!@#$%^&*()_+[]\\{}|;':,./<>?";
inline const std::string lettersAndDigits = lower + upper + digits;
inline const std::string fullPool = lettersAndDigits + symbols;

}  // namespace expected

// The characters now in charPool, in order.
inline std::string poolText() {
  std::string text;
  for (std::size_t i = 0; i < charPool.length; ++i) text += static_cast<char>(charPool.chars[i]);
  return text;
}
