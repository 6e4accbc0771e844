// .M unit formats.
#include "sim/isa/basic_handlers.h"
#include "sim/isa/decode_rows.h"

namespace {

const DecodeRow kRows[] = {
    // gate  mask     value    id     handler     unit    forms  cyc
    {0x10, 0x3EFFC, 0x340F0, 0x0DD, exec_mvd_M, UNIT_M, OP_X2, 4, nullptr, nullptr},  // "mvd       .M"
};

}  // namespace

DECODE_SEGMENT(decode_rows_m_unit, kRows);
