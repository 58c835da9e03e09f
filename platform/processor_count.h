// The logical processors this process may run on.
#pragma once

// Returns the count of processors in the process's affinity mask as it stood when the process
// started; at least 1.
int usableProcessorCount();

// Returns the number of the processor at `index` (modulo the count) in that mask, or -1 when
// the mask could not be read.
int usableProcessorNumber(int index);
