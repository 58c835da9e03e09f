// Complete writes to a file descriptor.
#pragma once

#include <string_view>

// Writes `head` then `tail` to `fd`, as one writev(2) call when the kernel takes it all,
// continuing after partial writes, retrying after EINTR and waiting with poll(2) while a
// non-blocking descriptor is full. Returns false when writing failed.
bool writeFully(int fd, std::string_view head, std::string_view tail = {});
