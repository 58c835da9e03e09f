#include "platform/write_fully.h"

#include <poll.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstddef>

namespace {

// Waits until `fd` takes more bytes. A descriptor that never will (an error, a closed reader)
// is reported as ready too: the next write then fails and says why. False when poll failed.
bool awaitWritable(int fd) {
  pollfd waiting{fd, POLLOUT, 0};
  for (;;) {
    if (poll(&waiting, 1, -1) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

bool writeFully(int fd, std::string_view head, std::string_view tail) {
  iovec parts[2] = {{const_cast<char*>(head.data()), head.size()},
                    {const_cast<char*>(tail.data()), tail.size()}};
  int first = 0;
  while (first < 2) {
    if (parts[first].iov_len == 0) {
      ++first;
      continue;
    }
    const ssize_t written = writev(fd, parts + first, 2 - first);
    if (written < 0 && errno == EINTR) continue;
    // A non-blocking descriptor that is full now is not broken: wait, then go on.
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!awaitWritable(fd)) return false;
      continue;
    }
    if (written <= 0) return false;
    auto left = static_cast<std::size_t>(written);
    while (first < 2 && left >= parts[first].iov_len) {
      left -= parts[first].iov_len;
      parts[first].iov_len = 0;
      ++first;
    }
    if (first < 2) {
      parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + left;
      parts[first].iov_len -= left;
    }
  }
  return true;
}
