// Complete writes to a file descriptor.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <string_view>

// The call that writes: writev(2), or a stand-in that a test gives.
using WritevCall = ssize_t (*)(int fd, const iovec* parts, int count);

// Writes `head` then `tail` to `fd`, as one writev(2) call when the kernel takes it all,
// continuing after partial writes, retrying after EINTR and waiting with poll(2) while a
// non-blocking descriptor is full. No call asks for more than INT_MAX bytes, which FreeBSD
// refuses in a 32-bit process. Returns false when writing failed.
bool writeFully(int fd, std::string_view head, std::string_view tail = {},
                WritevCall call = ::writev);
