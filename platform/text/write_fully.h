// Complete writes to a file descriptor.
#pragma once

#include <poll.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <string_view>

// The call that writes: writev(2), or a stand-in that a test gives.
using WritevCall = ssize_t (*)(int fd, const iovec* parts, int count);

// The call that waits for room: poll(2), or a stand-in that a test gives.
using PollCall = int (*)(pollfd* fds, nfds_t count, int timeout);

// Writes `head` then `tail` to `fd`, as one writev(2) call when the kernel takes it all,
// continuing after partial writes, retrying after EINTR and waiting with poll(2) while a
// non-blocking descriptor is full. No call asks for more than INT_MAX bytes, which FreeBSD
// refuses in a 32-bit process. A descriptor that poll calls invalid (POLLNVAL, which FreeBSD
// also answers for one without CAP_EVENT) fails rather than being retried without end. Returns
// false when writing failed.
bool writeFully(int fd, std::string_view head, std::string_view tail = {},
                WritevCall call = ::writev, PollCall wait = ::poll);
