// .L floating-point, Lumet and Ferrin forms.
#include "sim/isa/decode_rows.h"

const DecodeSegment decode_rows_l_float = {nullptr, 0};
