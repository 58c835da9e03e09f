// Hints for large buffers.
#pragma once

#include <cstddef>

// The size of the huge pages that large buffers are laid out for.
inline constexpr std::size_t hugePageSize = std::size_t{2} << 20;

// Asks the kernel to back [data, data + size) with huge pages where it can, so that filling a
// large buffer takes a few hundred page faults instead of hundreds of thousands. A no-op where
// the hint does not exist.
void adviseHugePages(void* data, std::size_t size);
