// Keeping secrets out of core files.
#pragma once

// Sets the core file size limit to 0, so that a crash or a signal such as SIGQUIT writes no
// core file holding the process's memory. Failure is ignored: the program runs on.
void disableCoreDumps();
