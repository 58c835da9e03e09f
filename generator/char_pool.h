// The program-wide pool of characters that passwords are drawn from.
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "platform/text/utf8.h"

// Number of characters the pool starts with.
inline constexpr std::size_t initialPoolSize = 91;

// An ordered set of printable ASCII characters; only its first `length` entries are in use.
// ASCII is a contract: each character is its own byte in the text, so chunks carry and the
// text receives the bytes as they are (generator/chunk_generator.h).
struct CharPool {
  std::array<char, initialPoolSize> chars;
  std::size_t length;
};

// The 29 symbols that the -s option removes, in pool order.
extern const std::array<CodePoint, 29> symbolChars;

// Returns the pool as it starts: a-z, A-Z, 1-9, 0, then the symbols.
CharPool initialCharPool();

// The pool itself. Holds its initial characters before any code runs; narrowed on the main
// thread while the arguments are read, and only read once generation starts.
extern constinit CharPool charPool;

// Removes from charPool every character that occurs in `disallowed`, keeping the order of the
// rest. Members that are not in the pool, and duplicates, have no further effect.
void removeDisallowed(std::span<const CodePoint> disallowed);
