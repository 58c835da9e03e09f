#include "platform/text/write_fully.h"

#include <poll.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>

namespace {

// The most one call asks for. FreeBSD refuses more than INT_MAX bytes from a 32-bit process
// with EINVAL rather than writing part; Linux writes at most about as much anyway.
constexpr std::size_t maxPerCall = INT_MAX;

// Waits until `fd` takes more bytes. A descriptor that never will (an error, a closed reader)
// is reported as ready too: the next write then fails and says why. False when poll failed or
// calls the descriptor invalid, since then the next write would only meet a full pipe again.
bool awaitWritable(int fd, PollCall wait) {
  pollfd waiting{fd, POLLOUT, 0};
  for (;;) {
    if (wait(&waiting, 1, -1) >= 0) return (waiting.revents & POLLNVAL) == 0;
    if (errno != EINTR) return false;
  }
}

}  // namespace

bool writeFully(int fd, std::string_view head, std::string_view tail, WritevCall call,
                PollCall wait) {
  iovec parts[2] = {{const_cast<char*>(head.data()), head.size()},
                    {const_cast<char*>(tail.data()), tail.size()}};
  int first = 0;
  while (first < 2) {
    if (parts[first].iov_len == 0) {
      ++first;
      continue;
    }
    iovec asked[2];
    int count = 0;
    std::size_t budget = maxPerCall;
    for (int k = first; k < 2 && budget > 0; ++k) {
      const std::size_t size = std::min(parts[k].iov_len, budget);
      asked[count++] = {parts[k].iov_base, size};
      budget -= size;
    }
    const ssize_t written = call(fd, asked, count);
    if (written < 0 && errno == EINTR) continue;
    // A non-blocking descriptor that is full now is not broken: wait, then go on.
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!awaitWritable(fd, wait)) return false;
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
