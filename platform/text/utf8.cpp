#include "platform/text/utf8.h"

#include <cstddef>
#include <cstdint>

namespace {

// Length of a well-formed sequence starting at bytes[i] and its value, or 0 when the byte at i
// does not start one.
std::size_t decodeOne(std::string_view bytes, std::size_t i, CodePoint& value) {
  const auto byteAt = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char lead = byteAt(i);
  if (lead < 0x80) {
    value = lead;
    return 1;
  }
  std::size_t length;
  CodePoint minimum;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, minimum = 0x80, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, minimum = 0x800, value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, minimum = 0x10000, value = lead & 0x07;
  } else {
    return 0;  // a continuation byte, C0, C1 or F5 to FF
  }
  if (bytes.size() - i < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char next = byteAt(i + k);
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return length;
}

bool isScalarValue(CodePoint c) { return c >= 0 && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

std::size_t encodedLength(CodePoint c) {
  if (c >= 0 && c < 0x80) return 1;
  if (!isScalarValue(c)) return 3;  // written as U+FFFD
  return c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

}  // namespace

std::vector<CodePoint> decodeUtf8(std::string_view bytes) {
  std::vector<CodePoint> result;
  result.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    CodePoint value = 0;
    const std::size_t length = decodeOne(bytes, i, value);
    if (length == 0) {
      result.push_back(replacementCharacter);
      i += 1;
    } else {
      result.push_back(value);
      i += length;
    }
  }
  return result;
}

bool appendUtf8(ByteBuffer& out, std::span<const CodePoint> codePoints) {
  std::size_t size = 0;
  for (const CodePoint c : codePoints) size += encodedLength(c);
  if (!out.makeRoom(size)) return false;
  char* p = out.unused();
  for (CodePoint c : codePoints) {
    if (!isScalarValue(c)) c = replacementCharacter;
    const auto u = static_cast<std::uint32_t>(c);
    if (u < 0x80) {
      *p++ = static_cast<char>(u);
    } else if (u < 0x800) {
      *p++ = static_cast<char>(0xC0 | (u >> 6));
      *p++ = static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
      *p++ = static_cast<char>(0xE0 | (u >> 12));
      *p++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      *p++ = static_cast<char>(0x80 | (u & 0x3F));
    } else {
      *p++ = static_cast<char>(0xF0 | (u >> 18));
      *p++ = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
      *p++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      *p++ = static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  out.markWritten(size);
  return true;
}
