// The count of drawing workers pinned, for the frontier of bench/compare.sh: wall and processor
// time at each count, beside where the pacing rule lands.
//   pinned_count K N   N characters from K workers, all active, never paced; K = 0: quorvel's
//                      own generation, paced. Writes the text to standard output, as quorvel.
#include <unistd.h>

#include <cstdlib>

#include "generator/chunk_generator.h"
#include "platform/text/decimal_int32.h"
#include "platform/text/write_fully.h"

int main(int argc, char** argv) {
  const auto length = argc == 3 ? parseDecimalInt32(argv[2]) : std::nullopt;
  const int count = argc == 3 ? std::atoi(argv[1]) : -1;
  if (!length || *length <= 0 || count < 0) return 2;
  const Generated generated = generatePassword(*length, GenerationSetup{.drawing = count});
  if (generated.error != GenerationError::none) return 1;
  return writeFully(STDOUT_FILENO, generated.password.view(), "\n") ? 0 : 1;
}
