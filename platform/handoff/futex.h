// Sleeping on a 32-bit atomic word until another thread wakes it (Linux futex, FreeBSD umtx).
#pragma once

#include <atomic>
#include <cstdint>

// Sleeps while `word` holds `expected`, until woken by futexWake, for at most `timeoutMicros`
// microseconds (forever when negative). May return early or spuriously: callers recheck.
void futexWait(std::atomic<std::uint32_t>& word, std::uint32_t expected, long timeoutMicros);

// Wakes every thread sleeping on `word`.
void futexWake(std::atomic<std::uint32_t>& word);
