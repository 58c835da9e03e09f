// Hints for large buffers.
#pragma once

#include <cstddef>

// Asks the kernel to back [data, data + size) with huge pages where it can, so that filling a
// large buffer takes a few hundred page faults instead of hundreds of thousands. A no-op where
// the hint does not exist.
void adviseHugePages(void* data, std::size_t size);
