// Compiled as the generator's files are, this makes a chunk of code points, the characters of
// a wider pool: it must not build, since chunks are appended to the text byte for byte.
#include "generator/chunk_generator.h"

ChunkOf<CodePoint> wideChunk{};
