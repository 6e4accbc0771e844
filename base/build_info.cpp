/*
 * Returns a string literal, which callers must not free.
 */
#include "base/build_info.h"

const char *korrin_build_name() { return "korrin tools"; }
