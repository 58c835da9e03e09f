#include "platform/secure_random.h"

#include <sys/random.h>
#include <sys/types.h>

#include <cerrno>

bool kernelRandomBytes(unsigned char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = getrandom(buffer, size, 0);
    if (got == static_cast<ssize_t>(size)) return true;
    if (got < 0 && errno == EINTR) continue;  // no bytes were taken: ask again
    return false;
  }
}

bool refillRandomStream(RandomStream& stream) {
  if (!stream.source(stream.bytes, randomBatchSize)) return false;
  stream.next = 0;
  return true;
}
