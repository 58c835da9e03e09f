// Compiled as a platform file is: the generator's header must not be found.
#include "platform/utf8.h"
#include "generator/char_pool.h"
