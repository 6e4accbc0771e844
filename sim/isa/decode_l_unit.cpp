// .L format and fixed-point forms.
#include "sim/isa/basic_handlers.h"
#include "sim/isa/decode_rows.h"

namespace {

// "mvk       .L": the constant is the src2 field, signed.
void fill_mvk_l(DecodeContext& d, PredecodedInstruction& r) { r.const2 = sext(d.src2, 5); }

const DecodeRow kRows[] = {
    // gate  mask     value   id     handler     unit    forms cyc
    {0x10, 0x3EFFC, 0xA358, 0x0E0, exec_mvk_L, UNIT_L, 0, 0, fill_mvk_l, nullptr},  // "mvk       .L"
};

}  // namespace

DECODE_SEGMENT(decode_rows_l_unit, kRows);
