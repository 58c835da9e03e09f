// Keeping secret bytes out of swap and out of core files.
#pragma once

#include <cstddef>

// The bytes this process may lock in memory: RLIMIT_MEMLOCK's soft limit, SIZE_MAX when it is
// unlimited, 0 when it cannot be read.
std::size_t lockableMemory();

// Locks the pages that hold the `size` bytes at `data`, so that they are never written to swap
// or into a hibernation image. False when the system refused (RLIMIT_MEMLOCK spent, say): the
// bytes then stay where they are, unlocked, and work on.
bool lockInMemory(const void* data, std::size_t size);

// Leaves the pages that hold the `size` bytes at `data` out of core files, where the system
// offers it (MADV_DONTDUMP on Linux, MADV_NOCORE on FreeBSD): whole pages, so neighbours on the
// same pages are left out too.
void leaveOutOfCoreFiles(const void* data, std::size_t size);

// Both of the above: the pages are left out of core files, and locked if `lock`.
void protectSecret(const void* data, std::size_t size, bool lock = true);
