// Which processor the calling thread runs on.
#pragma once

// Returns the number of the processor the calling thread runs on now, or -1 when that cannot be
// told. Cheap (no system call on Linux), and only a hint: the thread may move at any time.
int currentProcessor();
