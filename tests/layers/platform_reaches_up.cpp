// Compiled as a platform file is: the generator's header must not be found.
#include "generator/char_pool.h"
#include "platform/text/utf8.h"
