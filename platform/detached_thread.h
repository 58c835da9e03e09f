// Detached threads that the process never joins.
#pragma once

// Runs body(argument) on a new detached thread with a small stack. Returns false when no thread
// could be made.
bool startDetachedThread(void* (*body)(void*), void* argument);
