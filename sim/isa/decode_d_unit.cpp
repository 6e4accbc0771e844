// .D unit arithmetic formats.
#include "sim/isa/basic_handlers.h"
#include "sim/isa/decode_rows.h"

namespace {

const DecodeRow kRows[] = {
    // gate  mask    value id     handler     unit    forms     cyc
    {0x10, 0x1FFC, 0x40, 0x0E1, exec_mvk_D, UNIT_D, OP_SCST5, 0, nullptr, nullptr},  // "mvk       .D"
};

}  // namespace

DECODE_SEGMENT(decode_rows_d_unit, kRows);
