#include "platform/current_processor.h"

#include <sched.h>

// sched_getcpu is glibc's on Linux (served from the rseq area) and libc's on FreeBSD 13.1+.
int currentProcessor() { return sched_getcpu(); }
