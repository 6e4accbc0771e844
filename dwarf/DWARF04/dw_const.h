// DWARF 2 and 3 constants the editor works with, and the maker's vendor extensions.
#pragma once

#include <cstdint>

namespace DWE {

// Tags.
enum : uint16_t {
  // These values are stored in the files themselves, so they are fixed by the format and cannot be
  // renumbered.
  DW_TAG_enumeration_type = 0x04,
  DW_TAG_formal_parameter = 0x05,
  DW_TAG_lexical_block = 0x0B,
  DW_TAG_member = 0x0D,
  DW_TAG_compile_unit = 0x11,
  DW_TAG_structure_type = 0x13,
  DW_TAG_typedef = 0x16,
  DW_TAG_base_type = 0x24,
  DW_TAG_enumerator = 0x28,
  DW_TAG_subprogram = 0x2E,
  DW_TAG_variable = 0x34,
  DW_TAG_partial_unit = 0x3C,
  // Same value as the last row of kTagNames in dw_abbrev.cpp. Standard tags end here, and the ones
  // below lie in the range the standard leaves to vendors, from 0x4080.
  DW_TAG_last_standard = 0x3E,
  DW_TAG_VX_far_type = 0x4080,
  DW_TAG_VX_assign_register = 0x4082,
  DW_TAG_VX_restrict_type = 0x4084,
  DW_TAG_VX_branch = 0x4088,
  DW_TAG_VX_asm_range = 0x4089,
  DW_TAG_VX_pprof = 0x4090,
  DW_TAG_VX_func_ppinfo = 0x4091,
};

// Attributes.
enum : uint16_t {
  DW_AT_sibling = 0x01,
  DW_AT_location = 0x02,
  DW_AT_name = 0x03,
  DW_AT_byte_size = 0x0B,
  DW_AT_stmt_list = 0x10,
  DW_AT_low_pc = 0x11,
  DW_AT_high_pc = 0x12,
  DW_AT_language = 0x13,
  DW_AT_import = 0x18,
  DW_AT_comp_dir = 0x1B,
  DW_AT_const_value = 0x1C,
  DW_AT_producer = 0x25,
  DW_AT_prototyped = 0x27,
  DW_AT_address_class = 0x33,
  DW_AT_artificial = 0x34,
  DW_AT_decl_column = 0x39,
  DW_AT_decl_file = 0x3A,
  DW_AT_decl_line = 0x3B,
  DW_AT_declaration = 0x3C,
  DW_AT_encoding = 0x3E,
  DW_AT_external = 0x3F,
  DW_AT_macro_info = 0x43,
  DW_AT_specification = 0x47,
  DW_AT_type = 0x49,
  DW_AT_ranges = 0x55,
  // Matches the last row of kAttrNames. Attributes from 0x2000 up are vendor ones, so the text
  // dump shows them by number.
  DW_AT_last_standard = 0x5A,
  DW_AT_GNU_locviews = 0x2137,  // the location views of the entry's location list, in .debug_loc
  DW_AT_VX_veneer = 0x2000,
  DW_AT_VX_symbol_name = 0x2001,
  DW_AT_VX_coff_debug = 0x2002,
  DW_AT_VX_begin_file = 0x2003,
  DW_AT_VX_begin_line = 0x2004,
  DW_AT_VX_begin_column = 0x2005,
  DW_AT_VX_return = 0x2009,
  DW_AT_VX_call = 0x200A,
  DW_AT_VX_trampoline = 0x2010,
  DW_AT_VX_max_frame_size = 0x2014,
};

// Forms.
enum : uint8_t {
  DW_FORM_addr = 0x01,
  DW_FORM_block2 = 0x03,
  DW_FORM_block4 = 0x04,
  DW_FORM_data2 = 0x05,
  // In DWARF 2 and 3 this form carries plain constants as well as offsets into other sections, and
  // the attribute decides which one is meant.
  DW_FORM_data4 = 0x06,
  DW_FORM_data8 = 0x07,
  DW_FORM_string = 0x08,
  DW_FORM_block = 0x09,
  DW_FORM_block1 = 0x0A,
  DW_FORM_data1 = 0x0B,
  DW_FORM_flag = 0x0C,
  DW_FORM_sdata = 0x0D,
  DW_FORM_strp = 0x0E,
  DW_FORM_udata = 0x0F,
  // Counts from the start of .debug_info, while the ref1 to ref_udata forms count from the start
  // of the unit.
  DW_FORM_ref_addr = 0x10,
  DW_FORM_ref1 = 0x11,
  DW_FORM_ref2 = 0x12,
  DW_FORM_ref4 = 0x13,
  DW_FORM_ref8 = 0x14,
  DW_FORM_ref_udata = 0x15,
  // The real form stands in the entry itself, as a ULEB128 in front of the value.
  DW_FORM_indirect = 0x16,
};

// Location operations named in code (the whole table is in dw_locexpr.cpp).
enum : uint8_t {
  DW_OP_addr = 0x03,
  DW_OP_deref = 0x06,
  DW_OP_reg0 = 0x50,
  // The register number is part of the opcode: 0x50 + 31 = 0x6F. Higher registers need DW_OP_regx
  // with an operand.
  DW_OP_reg31 = 0x6F,
  DW_OP_breg0 = 0x70,
  DW_OP_regx = 0x90,
  DW_OP_fbreg = 0x91,
  DW_OP_bregx = 0x92,
  DW_OP_piece = 0x93,
  DW_OP_deref_size = 0x94,
  DW_OP_nop = 0x96,
  DW_OP_push_object_address = 0x97,
  DW_OP_call_ref = 0x9A,
};

// Line-number program opcodes.
enum : uint8_t {
  // Introduces an extended opcode: a length follows, then one of the DW_LNE values.
  DW_LNS_extended = 0x00,
  DW_LNS_copy = 0x01,
  DW_LNS_advance_pc = 0x02,
  DW_LNS_advance_line = 0x03,
  DW_LNS_set_file = 0x04,
  DW_LNS_set_column = 0x05,
  DW_LNS_negate_stmt = 0x06,
  DW_LNS_set_basic_block = 0x07,
  DW_LNS_const_add_pc = 0x08,
  DW_LNS_fixed_advance_pc = 0x09,
  DW_LNS_set_prologue_end = 0x0A,
  DW_LNS_set_epilogue_begin = 0x0B,
  DW_LNS_set_isa = 0x0C,
  // The DW_LNE values overlap the standard opcodes, so 1 means DW_LNS_copy or end of sequence
  // depending on whether it follows the extended prefix.
  DW_LNE_end_sequence = 0x01,
  DW_LNE_set_address = 0x02,
  DW_LNE_define_file = 0x03,
  DW_LNE_set_discriminator = 0x04,
};

}  // namespace DWE
