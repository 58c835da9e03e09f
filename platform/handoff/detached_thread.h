// Detached threads that the process never joins.
#pragma once

// Runs body(argument) on a new detached thread with a small stack. Returns false when no thread
// could be made.
bool startDetachedThread(void* (*body)(void*), void* argument);

// Blocks the calling thread for good, taking no memory and making no call but a wait: for a
// detached thread that has nothing more to do and must not run the thread-exit path.
[[noreturn]] void parkThisThread();
