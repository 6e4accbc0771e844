// Address functions by addressing mode (0-15). Modes 2, 3, 6 and 7 name none; a null entry makes
// the load or store row decline.
#include "sim/engine/decoder.h"

const AddressFn addr_mode_functions[16] = {};
const AddressFn addr_mode_functions_nonaligned[16] = {};
