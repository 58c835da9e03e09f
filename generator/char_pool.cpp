#include "generator/char_pool.h"

#include <unordered_set>

namespace {

constexpr std::array<CodePoint, 29> symbols = {'`', '~',  '!', '@', '#', '$', '%',  '^', '&', '*',
                                               '(', ')',  '_', '+', '[', ']', '\\', '{', '}', '|',
                                               ';', '\'', ':', ',', '.', '/', '<',  '>', '?'};

constexpr CharPool makeInitialPool() {
  CharPool pool{};
  std::size_t k = 0;
  for (char c = 'a'; c <= 'z'; ++c) pool.chars[k++] = c;
  for (char c = 'A'; c <= 'Z'; ++c) pool.chars[k++] = c;
  for (char c = '1'; c <= '9'; ++c) pool.chars[k++] = c;
  pool.chars[k++] = '0';
  for (const CodePoint c : symbols) pool.chars[k++] = static_cast<char>(c);
  pool.length = k;
  return pool;
}

constexpr CharPool initialPool = makeInitialPool();
static_assert(initialPool.length == initialPoolSize);

}  // namespace

const std::array<CodePoint, 29> symbolChars = symbols;

CharPool initialCharPool() { return initialPool; }

constinit CharPool charPool = initialPool;

void removeDisallowed(std::span<const CodePoint> disallowed) {
  std::unordered_set<CodePoint> set(disallowed.begin(), disallowed.end(), disallowed.size());
  const std::size_t n = charPool.length;
  std::size_t k = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = charPool.chars[i];
    if (!set.contains(c)) charPool.chars[k++] = c;
  }
  charPool.length = k;
}
