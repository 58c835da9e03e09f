// Reference for the whole-process comparison: one thread draws the characters straight into the
// text with the same uniform draw as quorvel, and writes it. What the work costs without the
// parallel machinery.
#include <unistd.h>

#include <algorithm>
#include <string>

#include "generator/char_pool.h"
#include "platform/secret/secure_random.h"
#include "platform/text/decimal_int32.h"
#include "platform/text/write_fully.h"

int main(int argc, char** argv) {
  const auto length = argc > 1 ? parseDecimalInt32(argv[1]) : std::nullopt;
  if (!length || *length <= 0) return 2;
  const auto poolSize = static_cast<std::uint32_t>(charPool.length);
  RandomStream stream(kernelRandomBytes);
  std::string text(static_cast<std::size_t>(*length), '\0');
  std::uint32_t draws[4096];
  for (std::size_t done = 0; done < text.size(); done += 4096) {
    const std::size_t count = std::min<std::size_t>(4096, text.size() - done);
    if (!drawManyBelow(stream, poolSize, draws, count)) return 1;
    for (std::size_t i = 0; i < count; ++i)
      text[done + i] = static_cast<char>(charPool.chars[draws[i]]);
  }
  return writeFully(STDOUT_FILENO, text, "\n") ? 0 : 1;
}
