// libFuzzer target for the argument front end. The input is split at NUL bytes into an argument
// list, as the kernel would hand it over; matchArguments runs on it with the pool narrowing,
// the length parser and the UTF-8 decoder, and the reply and the pool are checked against an
// independent model of the rules. Generation is replaced by a stand-in (below), so each input
// runs in microseconds and starts no thread.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "generator/char_pool.h"
#include "generator/chunk_generator.h"
#include "platform/text/decimal_int32.h"
#include "platform/text/utf8.h"
#include "tests/expected_replies.h"
#include "tests/pool_text.h"

namespace {

int generateCalls = 0;
std::int32_t generatedLength = 0;
constexpr std::string_view generatedText = "<password>";

const std::string& initialPool = expected::fullPool;
using expected::helpText;
using expected::symbols;

[[noreturn]] void fail(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "invariant broken: %s %s\n", what, detail.c_str());
  std::abort();
}

// The length grammar, decided on the digits as text rather than by arithmetic.
bool modelLength(std::string_view text, bool& positive) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  const std::size_t first = text.find_first_not_of('0');
  const std::string_view digits = first == std::string_view::npos ? "" : text.substr(first);
  const std::string_view limit = negative ? "2147483648" : "2147483647";
  if (digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit)) {
    return false;
  }
  positive = !negative && !digits.empty();
  return true;
}

void removeFrom(std::string& pool, std::string_view characters) {
  std::string kept;
  for (const char c : pool) {
    if (characters.find(c) == std::string_view::npos) kept += c;
  }
  pool = kept;
}

// The reply the rules give, with the pool they leave in `pool`, and whether they ask the
// generator (which reports an empty pool itself) and get a password.
std::string modelReply(const std::vector<std::string_view>& arguments, std::string& pool,
                       bool& asks, bool& generates) {
  asks = generates = false;
  if (arguments.empty()) return expected::noLength;
  const std::string_view first = arguments[0];
  if (first == "-h") return helpText;
  if (first == "-v") return expected::versionText;
  bool positive = false;
  if (!modelLength(first, positive)) return expected::invalidFirst(std::string(first));
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string_view a = arguments[i];
    if (a == "-s") {
      removeFrom(pool, symbols);
    } else if (a.substr(0, 3) == "-r=") {
      // An ASCII byte always decodes as itself, and the pool holds only ASCII.
      std::string ascii;
      for (const char c : a.substr(3)) {
        if (static_cast<unsigned char>(c) < 0x80) ascii += c;
      }
      removeFrom(pool, ascii);
    } else {
      return expected::invalid(std::string(a));
    }
  }
  if (!positive) return expected::badLength;
  asks = true;
  if (pool.empty()) {
    return expected::emptyPool;
  }
  generates = true;
  return std::string(generatedText);
}

// The well-formed UTF-8 byte sequences, as ranges per byte (the Unicode standard's table of
// them); everything else is malformed.
struct SequenceForm {
  int length;
  unsigned char low[4], high[4];
};
constexpr SequenceForm sequenceForms[] = {
    {1, {0x00}, {0x7F}},
    {2, {0xC2, 0x80}, {0xDF, 0xBF}},
    {3, {0xE0, 0xA0, 0x80}, {0xE0, 0xBF, 0xBF}},
    {3, {0xE1, 0x80, 0x80}, {0xEC, 0xBF, 0xBF}},
    {3, {0xED, 0x80, 0x80}, {0xED, 0x9F, 0xBF}},
    {3, {0xEE, 0x80, 0x80}, {0xEF, 0xBF, 0xBF}},
    {4, {0xF0, 0x90, 0x80, 0x80}, {0xF0, 0xBF, 0xBF, 0xBF}},
    {4, {0xF1, 0x80, 0x80, 0x80}, {0xF3, 0xBF, 0xBF, 0xBF}},
    {4, {0xF4, 0x80, 0x80, 0x80}, {0xF4, 0x8F, 0xBF, 0xBF}},
};

// Decodes by the table: a well-formed sequence becomes its code point, and each byte that
// starts none becomes one U+FFFD, after which decoding goes on at the next byte.
std::vector<CodePoint> modelDecode(std::string_view text) {
  std::vector<CodePoint> out;
  for (std::size_t i = 0; i < text.size();) {
    const SequenceForm* match = nullptr;
    for (const SequenceForm& form : sequenceForms) {
      if (text.size() - i < static_cast<std::size_t>(form.length)) continue;
      bool fits = true;
      for (int k = 0; k < form.length; ++k) {
        const auto byte = static_cast<unsigned char>(text[i + k]);
        fits &= byte >= form.low[k] && byte <= form.high[k];
      }
      if (fits) match = &form;
    }
    if (match == nullptr) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    const auto lead = static_cast<unsigned char>(text[i]);
    CodePoint value = match->length == 1 ? lead : lead & (0xFF >> (match->length + 1));
    for (int k = 1; k < match->length; ++k) value = value << 6 | (text[i + k] & 0x3F);
    out.push_back(value);
    i += static_cast<std::size_t>(match->length);
  }
  return out;
}

void checkDecoder(std::string_view bytes) {
  const std::vector<CodePoint> decoded = decodeUtf8(bytes);
  if (decoded != modelDecode(bytes)) fail("decoder disagrees with the table of sequences");
  if (decoded.size() > bytes.size()) fail("decoder made more code points than bytes");
  bool replaced = false;
  for (const CodePoint c : decoded) {
    if (c < 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) fail("decoder made a non-scalar");
    replaced |= c == replacementCharacter;
  }
  if (!replaced) {
    ByteBuffer again;
    if (!appendUtf8(again, decoded)) fail("no memory to encode");
    if (again.view() != bytes) fail("well-formed input did not round-trip");
  }
}

}  // namespace

// Stands in for the threaded generator: records the call and answers as it would.
Generated generatePassword(std::int32_t length, OptionalCalls) {
  ++generateCalls;
  generatedLength = length;
  if (charPool.length == 0) return {{}, GenerationError::emptyPool};
  return {ByteBuffer::borrowed(generatedText), GenerationError::none};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> arguments;
  for (std::size_t start = 0; start < input.size() && arguments.size() < 64;) {
    const std::size_t end = std::min(input.find('\0', start), input.size());
    arguments.push_back(input.substr(start, end - start));
    start = end + 1;
  }

  charPool = initialCharPool();
  generateCalls = 0;
  std::string pool = initialPool;
  bool asks = false, generates = false;
  const std::string expected = modelReply(arguments, pool, asks, generates);
  const Reply reply = matchArguments(arguments);

  if (reply.status != 0) fail("a complaint about arguments went to standard error");
  if (reply.text.view() != expected) {
    fail("reply", std::string(reply.text.view()) + " instead of " + expected);
  }
  if (generateCalls != (asks ? 1 : 0))
    fail("generatePassword called", std::to_string(generateCalls));
  if (asks && generatedLength != parseDecimalInt32(arguments[0]).value_or(0)) {
    fail("generated length");
  }

  std::string actual;
  for (std::size_t i = 0; i < charPool.length; ++i) actual += static_cast<char>(charPool.chars[i]);
  // The pool is narrowed up to the first invalid argument, and not restored.
  if (actual != pool) fail("pool", actual + " instead of " + pool);
  std::size_t at = 0;
  for (const char c : actual) {  // in initial order, hence no duplicates
    at = initialPool.find(c, at);
    if (at == std::string::npos) fail("pool order or duplicates", actual);
    ++at;
  }
  if (actual.find_first_of(" \"-=") != std::string::npos) fail("forbidden character in pool");

  if (!arguments.empty()) {
    bool positive = false;
    if (parseDecimalInt32(arguments[0]).has_value() != modelLength(arguments[0], positive)) {
      fail("length parser", std::string(arguments[0]));
    }
  }
  for (const std::string_view a : arguments) checkDecoder(a);
  return 0;
}
