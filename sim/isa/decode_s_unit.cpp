// .S unit formats.
#include "sim/isa/basic_handlers.h"
#include "sim/isa/decode_rows.h"

namespace {

const DecodeRow kRows[] = {
    // gate  mask   value  id     handler       unit    forms       cyc
    {0x03, 0x7C, 0x28, 0x0DE, exec_mvk_S, UNIT_S, OP_SCST16, 0, nullptr, nullptr},    // "mvk       .S"
    {0x03, 0x7C, 0x68, 0x0DF, exec_mvklh_S, UNIT_S, OP_SCST16, 0, nullptr, nullptr},  // "mvklh     .S"
};

}  // namespace

DECODE_SEGMENT(decode_rows_s_unit, kRows);
