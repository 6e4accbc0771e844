// Constant moves, NOPs, simple control forms and the fallback handlers.
#pragma once

#include <cstdint>

int exec_mvk_S();
int exec_mvk_L();
int exec_mvk_D();
int exec_mvklh_S();
int exec_mvd_M();
int exec_nointr_S();
int exec_nop();
int exec_nop_plain();
int exec_compact_header();
int exec_idle();
int exec_ddbg();
int exec_aborti();
int exec_swbp();
int exec_c_swbp();
int exec_c_mark();

// Fallbacks.
int exec_illegal_opcode();
int exec_sim_error();
// A decoded form whose handler is not built: "<form> not implemented", exit status 1.
int exec_not_implemented();
// ORs an exception code into pending_exceptions; a code without bit 0, 1, 30 or 31 ends the run.
void raise_exception(uint32_t code);
