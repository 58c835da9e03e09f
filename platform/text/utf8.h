// UTF-8 decoding and encoding of Unicode code points.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/text/byte_buffer.h"

// One Unicode scalar value.
using CodePoint = std::int32_t;

// The replacement character that stands in for every malformed byte.
inline constexpr CodePoint replacementCharacter = 0xFFFD;

// Decodes `bytes` as UTF-8. Each byte that does not belong to a well-formed sequence (stray
// continuation, overlong form, surrogate, value above U+10FFFF, truncated sequence) becomes one
// U+FFFD.
std::vector<CodePoint> decodeUtf8(std::string_view bytes);

// Appends the UTF-8 form of `codePoints` to `out`, growing it as needed; a value that is no
// scalar value is written as U+FFFD. False, with `out` as it was, when it cannot grow.
bool appendUtf8(ByteBuffer& out, std::span<const CodePoint> codePoints);
