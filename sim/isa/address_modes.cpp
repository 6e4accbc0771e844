// Address functions by addressing mode (0-15). Modes 2, 3, 6 and 7 name none; a null entry makes
// the load or store row decline.
#include "sim/engine/decoder.h"
#include "sim/isa/mem_handlers.h"

const AddressFn addr_mode_functions[16] = {
    addr_minus_cst,     addr_plus_cst,       nullptr,             nullptr,
    addr_minus_reg,     addr_plus_reg,       nullptr,             nullptr,
    addr_pre_dec_const, addr_pre_inc_const,  addr_post_dec_const, addr_post_inc_const,
    addr_pre_dec_reg,   addr_preinc_reg,     addr_post_dec_reg,   addr_post_inc_reg,
};

const AddressFn addr_mode_functions_nonaligned[16] = {
    addr_minus_cst_nonaligned,    addr_plus_cst_nonaligned,
    nullptr,                      nullptr,
    addr_minus_reg_nonaligned,    addr_plus_reg_nonaligned,
    nullptr,                      nullptr,
    addr_pre_dec_const_unaligned, addr_pre_inc_const_unaligned,
    addr_post_dec_const_unaligned, addr_post_inc_const_unaligned,
    addr_pre_dec_reg_unaligned,   addr_pre_inc_reg_unaligned,
    addr_post_dec_reg_unaligned,  addr_post_inc_reg_unaligned,
};
