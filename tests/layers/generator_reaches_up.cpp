// Compiled as a generator file is: the front end's header must not be found.
#include "command_line.h"
#include "generator/char_pool.h"
