// Load and store formats.
#include "sim/isa/decode_rows.h"

const DecodeSegment decode_rows_load_store = {nullptr, 0};
