// Compiled as a generator file is: the front end's header must not be found.
#include "generator/char_pool.h"
#include "command_line.h"
