// Constant moves, NOPs and simple control forms.
#pragma once

#include <cstdint>

#include "sim/engine/decoder.h"  // the decoder's own outcomes (exec_illegal_opcode, exec_swbp, ...)

int exec_mvk_S();
int exec_mvk_L();
int exec_mvk_D();
int exec_mvklh_S();
int exec_mvd_M();
int exec_nointr_S();
int exec_nop();
int exec_nop_plain();
int exec_idle();
int exec_ddbg();
int exec_aborti();
int exec_c_swbp();
int exec_c_mark();

