// Keeping other processes out of this one's memory.
#pragma once

// Forbids attaching a debugger to the process and reading its memory from outside (ptrace,
// /proc/PID/mem), which the same user could otherwise do. On Linux this marks the process as not
// dumpable, which also stops core dumps, even those piped to a handler; on FreeBSD it turns
// tracing off with procctl(2). Failure is ignored: the program runs on.
void disableTracing();
