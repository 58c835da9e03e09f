// Keeping secret bytes out of swap and out of core files.
#pragma once

#include <cstddef>

// Locks the pages that hold the `size` bytes at `data`, so that they are never written to swap.
// False when the system refused (RLIMIT_MEMLOCK spent, say): the bytes then stay where they are,
// unlocked, and work on.
bool lockInMemory(const void* data, std::size_t size);

// Locks as many of the pages that hold the `size` bytes at `data` as the system allows, from the
// first on: it tries them all, and after each refusal half as many, going on after each success.
// A refused mlock is cheap, since the limit is checked before any page is touched; the limit
// itself is not predicted, because with CAP_IPC_LOCK it does not apply. Returns the bytes of
// whole pages locked.
std::size_t lockAsMuchAsAllowed(const void* data, std::size_t size);

// Leaves the pages that hold the `size` bytes at `data` out of core files, where the system
// offers it (MADV_DONTDUMP on Linux, MADV_NOCORE on FreeBSD): whole pages, so neighbours on the
// same pages are left out too.
void leaveOutOfCoreFiles(const void* data, std::size_t size);
