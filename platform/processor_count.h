// The number of logical processors this process may run on.
#pragma once

// Returns the count of processors in the process's affinity mask as it stood when the process
// started; at least 1.
int usableProcessorCount();
