#include "platform/write_fully.h"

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

}  // namespace
