#include "platform/text/write_fully.h"

#include <poll.h>
#include <sys/uio.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <string_view>
#include <vector>

namespace {

std::vector<std::size_t> callSizes;

// A writev(2) that takes everything, except that it refuses any call of more than INT_MAX bytes
// with EINVAL, as FreeBSD does in a 32-bit process. It never touches the bytes.
ssize_t strictWritev(int, const iovec* parts, int count) {
  std::size_t total = 0;
  for (int k = 0; k < count; ++k) total += parts[k].iov_len;
  callSizes.push_back(total);
  if (total > static_cast<std::size_t>(INT_MAX)) {
    errno = EINVAL;
    return -1;
  }
  return static_cast<ssize_t>(total);
}

// The largest password and its line feed are 2^31 bytes, one more than such a system takes in
// one call.
TEST(WriteFully, NoCallExceedsWhatEverySystemTakes) {
  static const char byte = 'x';
  const std::size_t length = INT_MAX;
  const std::string_view password(&byte, length);  // only its size is ever used
  callSizes.clear();
  EXPECT_TRUE(writeFully(1, password, "\n", strictWritev));
  std::size_t total = 0;
  for (const std::size_t size : callSizes) {
    EXPECT_LE(size, static_cast<std::size_t>(INT_MAX));
    total += size;
  }
  EXPECT_EQ(total, length + 1);
  EXPECT_EQ(callSizes.size(), 2u);
}

int pollCalls = 0;

// A pipe that stays full, as a non-blocking one whose reader is gone for good; after a hundred
// waits it fails, so that a writer that would spin ends all the same.
ssize_t fullPipe(int, const iovec*, int) {
  errno = pollCalls > 100 ? EIO : EAGAIN;
  return -1;
}

// poll as FreeBSD answers it for a descriptor without CAP_EVENT: at once, POLLNVAL.
int invalidDescriptorPoll(pollfd* fds, nfds_t, int) {
  ++pollCalls;
  fds[0].revents = POLLNVAL;
  return 1;
}

// Were the answer taken for room, the write would spin for ever; it fails instead.
TEST(WriteFully, ADescriptorThatPollCallsInvalidFailsRatherThanSpins) {
  pollCalls = 0;
  EXPECT_FALSE(writeFully(1, "password", "\n", fullPipe, invalidDescriptorPoll));
  EXPECT_EQ(pollCalls, 1);
}

}  // namespace
