#include "platform/secret/secure_random.h"

#include <sys/random.h>
#include <sys/types.h>

#include <cerrno>

bool kernelRandomBytes(unsigned char* buffer, std::size_t size) {
  return randomBytesThrough(getrandom, buffer, size);
}

bool randomBytesThrough(GetRandomCall call, unsigned char* buffer, std::size_t size) {
  while (size > 0) {
    const ssize_t got = call(buffer, size, 0);
    if (got < 0 && errno == EINTR) continue;  // no bytes were taken: ask again
    if (got <= 0) return false;
    buffer += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

bool refillRandomStream(RandomStream& stream) {
  if (!stream.source(stream.bytes, stream.nextBatch)) return false;
  stream.filled = stream.nextBatch;
  stream.next = 0;
  stream.nextBatch = randomBatchSize;
  return true;
}
