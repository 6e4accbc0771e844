/*
 * Translates numeric DWARF codes for tags, attributes, forms and address classes into names for
 * dumps and messages, by linear search through constant tables. A code without a row gets a text
 * made from its number, except in dw_tag_name, which answers null. Such a text sits in a static
 * buffer of the function that made it and lasts until that function meets its next unknown code.
 * Two predicates sort type and modifier tags, and a further table supplies the form for attributes
 * that DW_DIE::add_attribute is given without one.
 */
#include "winbuild/dwarf2/dw_names.h"

#include <cstdio>

#include "winbuild/dwarf2/dw_die.h"
#include "winbuild/loader/user_msg.h"

namespace VARNEL {

namespace {

// The names are string literals, so a pointer taken from a row stays valid for the whole run,
// unlike the texts made for unknown codes.
struct NAME_ROW {
  uint32_t code;
  const char* name;
};

// The gaps are codes without a name here, and the order of rows has no effect on the search. Codes
// from 0x4080 on lie in the range DWARF leaves to producers, so another tool chain may use the
// same numbers for other tags.
const NAME_ROW kTags[] = {
    {0x01, "DW_TAG_array_type"}, {0x02, "DW_TAG_class_type"}, {0x03, "DW_TAG_entry_point"},
    {0x04, "DW_TAG_enumeration_type"}, {0x05, "DW_TAG_formal_parameter"},
    {0x08, "DW_TAG_imported_declaration"}, {0x0a, "DW_TAG_label"}, {0x0b, "DW_TAG_lexical_block"},
    {0x0d, "DW_TAG_member"}, {0x0f, "DW_TAG_pointer_type"}, {0x10, "DW_TAG_reference_type"},
    {0x11, "DW_TAG_compile_unit"}, {0x12, "DW_TAG_string_type"}, {0x13, "DW_TAG_structure_type"},
    {0x15, "DW_TAG_subroutine_type"}, {0x16, "DW_TAG_typedef"}, {0x17, "DW_TAG_union_type"},
    {0x18, "DW_TAG_unspecified_parameters"}, {0x19, "DW_TAG_variant"}, {0x1a, "DW_TAG_common_block"},
    {0x1b, "DW_TAG_common_inclusion"}, {0x1c, "DW_TAG_inheritance"}, {0x1d, "DW_TAG_inlined_subroutine"},
    {0x1e, "DW_TAG_module"}, {0x1f, "DW_TAG_ptr_to_member_type"}, {0x20, "DW_TAG_set_type"},
    {0x21, "DW_TAG_subrange_type"}, {0x22, "DW_TAG_with_stmt"}, {0x23, "DW_TAG_access_declaration"},
    {0x24, "DW_TAG_base_type"}, {0x25, "DW_TAG_catch_block"}, {0x26, "DW_TAG_const_type"},
    {0x27, "DW_TAG_constant"}, {0x28, "DW_TAG_enumerator"}, {0x29, "DW_TAG_file_type"},
    {0x2a, "DW_TAG_friend"}, {0x2b, "DW_TAG_namelist"}, {0x2c, "DW_TAG_namelist_item"},
    {0x2d, "DW_TAG_packed_type"}, {0x2e, "DW_TAG_subprogram"}, {0x2f, "DW_TAG_template_type_param"},
    {0x30, "DW_TAG_template_value_param"}, {0x31, "DW_TAG_thrown_type"}, {0x32, "DW_TAG_try_block"},
    {0x33, "DW_TAG_variant_part"}, {0x34, "DW_TAG_variable"}, {0x35, "DW_TAG_volatile_type"},
    {0x4080, "DW_TAG_far_type"}, {0x4081, "DW_TAG_near_type"}, {0x4082, "DW_TAG_assign_register"},
    {0x4083, "DW_TAG_ioport_type"}, {0x4084, "DW_TAG_restrict_type"}, {0x4085, "DW_TAG_onchip_type"},
    {0x4086, "DW_TAG_loop"}, {0x4087, "DW_TAG_loop_range"}, {0x4088, "DW_TAG_branch"},
    {0x4089, "DW_TAG_asm_range"},
};

// The rows from 0x2000 on belong to the user range of DWARF attributes, 0x2000 to 0x3fff.
// dw_at_name words its fallback differently for codes in that range.
const NAME_ROW kAttributes[] = {
    {0x01, "DW_AT_sibling"}, {0x02, "DW_AT_location"}, {0x03, "DW_AT_name"}, {0x09, "DW_AT_ordering"},
    {0x0b, "DW_AT_byte_size"}, {0x0c, "DW_AT_bit_offset"}, {0x0d, "DW_AT_bit_size"},
    {0x10, "DW_AT_stmt_list"}, {0x11, "DW_AT_low_pc"}, {0x12, "DW_AT_high_pc"}, {0x13, "DW_AT_language"},
    {0x15, "DW_AT_discr"}, {0x16, "DW_AT_discr_value"}, {0x17, "DW_AT_visibility"}, {0x18, "DW_AT_import"},
    {0x19, "DW_AT_string_length"}, {0x1a, "DW_AT_common_reference"}, {0x1b, "DW_AT_comp_dir"},
    {0x1c, "DW_AT_const_value"}, {0x1d, "DW_AT_containing_type"}, {0x1e, "DW_AT_default_value"},
    {0x20, "DW_AT_inline"}, {0x21, "DW_AT_is_optional"}, {0x22, "DW_AT_lower_bound"},
    {0x25, "DW_AT_producer"}, {0x27, "DW_AT_prototyped"}, {0x2a, "DW_AT_return_addr"},
    {0x2c, "DW_AT_start_scope"}, {0x2e, "DW_AT_stride_size"}, {0x2f, "DW_AT_upper_bound"},
    {0x31, "DW_AT_abstract_origin"}, {0x32, "DW_AT_accessibility"}, {0x33, "DW_AT_address_class"},
    {0x34, "DW_AT_artificial"}, {0x35, "DW_AT_base_types"}, {0x36, "DW_AT_calling_convention"},
    {0x37, "DW_AT_count"}, {0x38, "DW_AT_data_member_location"}, {0x39, "DW_AT_decl_column"},
    {0x3a, "DW_AT_decl_file"}, {0x3b, "DW_AT_decl_line"}, {0x3c, "DW_AT_declaration"},
    {0x3d, "DW_AT_discr_list"}, {0x3e, "DW_AT_encoding"}, {0x3f, "DW_AT_external"},
    {0x40, "DW_AT_frame_base"}, {0x41, "DW_AT_friend"}, {0x42, "DW_AT_identifier_case"},
    {0x43, "DW_AT_macro_info"}, {0x44, "DW_AT_namelist_item"}, {0x45, "DW_AT_priority"},
    {0x46, "DW_AT_segment"}, {0x47, "DW_AT_specification"}, {0x48, "DW_AT_static_link"},
    {0x49, "DW_AT_type"}, {0x4a, "DW_AT_use_location"}, {0x4b, "DW_AT_variable_parameter"},
    {0x4c, "DW_AT_virtuality"}, {0x4d, "DW_AT_vtable_elem_location"},
    {0x2000, "DW_AT_veneer"}, {0x2001, "DW_AT_symbol_name"}, {0x2002, "DW_AT_coff_debug"},
    {0x2003, "DW_AT_begin_file"}, {0x2004, "DW_AT_begin_line"}, {0x2005, "DW_AT_begin_column"},
    {0x2006, "DW_AT_end_file"}, {0x2007, "DW_AT_end_line"}, {0x2008, "DW_AT_end_column"},
    {0x2009, "DW_AT_return"}, {0x200a, "DW_AT_call"}, {0x200b, "DW_AT_VX_VERSION"}, {0x200c, "DW_AT_asm"},
    {0x200d, "DW_AT_indirect"}, {0x200e, "DW_AT_skeletal"}, {0x200f, "DW_AT_category"},
    {0x2010, "DW_AT_trampoline"},
};

// Codes up to 0x16 are the forms DWARF 2 defines for files. Of those from 0x80 on, the type, entry
// and member function references hold pointers in DW_DIE_ATTR::value; resolve_internal_refs and
// refs_to_offsets turn them into DW_FORM_ref_addr.
const NAME_ROW kForms[] = {
    {0x01, "DW_FORM_addr"}, {0x03, "DW_FORM_block2"}, {0x04, "DW_FORM_block4"}, {0x05, "DW_FORM_data2"},
    {0x06, "DW_FORM_data4"}, {0x07, "DW_FORM_data8"}, {0x08, "DW_FORM_string"}, {0x09, "DW_FORM_block"},
    {0x0a, "DW_FORM_block1"}, {0x0b, "DW_FORM_data1"}, {0x0c, "DW_FORM_flag"}, {0x0d, "DW_FORM_sdata"},
    {0x0e, "DW_FORM_strp"}, {0x0f, "DW_FORM_udata"}, {0x10, "DW_FORM_ref_addr"}, {0x11, "DW_FORM_ref1"},
    {0x12, "DW_FORM_ref2"}, {0x13, "DW_FORM_ref4"}, {0x14, "DW_FORM_ref8"}, {0x15, "DW_FORM_ref_udata"},
    {0x16, "DW_FORM_indirect"}, {0x80, "DW_FORM_type_ref"}, {0x81, "DW_FORM_die_ref"},
    {0x82, "DW_FORM_mfunc_ref"}, {0x83, "DW_FORM_symbol_ref"}, {0x84, "DW_FORM_invalid"},
};

const NAME_ROW kAddressClasses[] = {
    {0, "DW_ADDR_none"}, {8, "DW_AC_PTR8"}, {16, "DW_AC_PTR16"}, {22, "DW_AC_PTR22"},
    {23, "DW_AC_PTR23"}, {24, "DW_AC_PTR24"}, {32, "DW_AC_PTR32"},
};

// Taking the array by reference lets the compiler deduce its length, so the tables need no end
// marker and a row can be added without touching a count. The first matching row wins; null means
// the code has none.
template <size_t N> const char* lookup(const NAME_ROW (&rows)[N], uint32_t code) {
  for (const NAME_ROW& r : rows)
    if (r.code == code) return r.name;
  return nullptr;
}

// Default forms of the attributes an importer may add without a form.
struct DEFAULT_FORM {
  uint16_t attribute;
  uint8_t form;
};

// The form limits what a value can be: DW_FORM_data1 is written as one byte, and DW_FORM_block1
// has a one-byte length, so at most 255 bytes. A caller with a larger value must name a wider
// form. The same goes for a pointer to a type or entry, since references default to
// DW_FORM_ref_addr, a plain offset.
const DEFAULT_FORM kDefaultForms[] = {
    {DW_AT_location, DW_FORM_block1}, {DW_AT_data_member_location, DW_FORM_block1},
    {DW_AT_frame_base, DW_FORM_block1}, {DW_AT_vtable_elem_location, DW_FORM_block1},
    {DW_AT_name, DW_FORM_string}, {DW_AT_producer, DW_FORM_string}, {DW_AT_symbol_name, DW_FORM_string},
    {DW_AT_byte_size, DW_FORM_data4}, {DW_AT_bit_offset, DW_FORM_data4}, {DW_AT_bit_size, DW_FORM_data4},
    {DW_AT_stmt_list, DW_FORM_data4}, {DW_AT_const_value, DW_FORM_data4}, {DW_AT_upper_bound, DW_FORM_data4},
    {DW_AT_address_class, DW_FORM_data4}, {DW_AT_low_pc, DW_FORM_addr}, {DW_AT_high_pc, DW_FORM_addr},
    {DW_AT_language, DW_FORM_data1}, {DW_AT_accessibility, DW_FORM_data1}, {DW_AT_encoding, DW_FORM_data1},
    {DW_AT_virtuality, DW_FORM_data1}, {DW_AT_VX_VERSION, DW_FORM_data1},
    {DW_AT_containing_type, DW_FORM_ref_addr}, {DW_AT_friend, DW_FORM_ref_addr},
    {DW_AT_specification, DW_FORM_ref_addr}, {DW_AT_type, DW_FORM_ref_addr},
    {DW_AT_declaration, DW_FORM_flag}, {DW_AT_external, DW_FORM_flag}, {DW_AT_veneer, DW_FORM_flag},
    {DW_AT_coff_debug, DW_FORM_flag}, {DW_AT_trampoline, DW_FORM_flag},
};

}  // namespace

// Null for an unknown tag, which lets a caller tell known from unknown; dw_tag_text is the variant
// that can be printed without a test.
const char* dw_tag_name(uint32_t tag) { return lookup(kTags, tag); }

const char* dw_tag_text(uint32_t tag) {
  const char* name = dw_tag_name(tag);
  if (name) return name;
  static char buf[32];
  // An unlisted tag 0x4090 gives "DW_TAG_0x4090". Even eight hex digits fit the buffer.
  std::snprintf(buf, sizeof buf, "DW_TAG_0x%x", tag);
  return buf;
}

const char* dw_at_name(uint32_t attribute) {
  const char* name = lookup(kAttributes, attribute);
  if (name) return name;
  static char buf[40];
  // Keeps unlisted user attributes apart from codes outside that range: 0x2011 gives
  // "DW_AT_user_2011", while 0x0f gives "Invalid Attribute 0x0000000f".
  if (attribute >= 0x2000 && attribute <= 0x3FFF)
    std::snprintf(buf, sizeof buf, "%s_%04x", "DW_AT_user", attribute);
  else
    std::snprintf(buf, sizeof buf, "%s 0x%08lx", "Invalid Attribute", static_cast<unsigned long>(attribute));
  return buf;
}

// Two unknown forms in one print call would both show the text made last, because they share the
// buffer. Known forms are not affected.
const char* dw_form_name(uint32_t form) {
  const char* name = lookup(kForms, form);
  if (name) return name;
  static char buf[40];
  std::snprintf(buf, sizeof buf, "%s 0x%08lx", "Invalid Form", static_cast<unsigned long>(form));
  return buf;
}

// Class 25, for example, has no row and gives "Invalid Address Class 0x00000019".
const char* dw_ac_name(uint32_t address_class) {
  const char* name = lookup(kAddressClasses, address_class);
  if (name) return name;
  static char buf[48];
  std::snprintf(buf, sizeof buf, "%s 0x%08lx", "Invalid Address Class", static_cast<unsigned long>(address_class));
  return buf;
}

// True for tags whose entries stand for a type. DW_TAG_subrange_type is in neither switch and so
// does not count as one, despite its name.
bool is_type_tag(uint32_t tag) {
  switch (tag) {
    case DW_TAG_array_type: case DW_TAG_class_type: case DW_TAG_enumeration_type: case DW_TAG_pointer_type:
    case DW_TAG_reference_type: case DW_TAG_string_type: case DW_TAG_structure_type:
    case DW_TAG_subroutine_type: case DW_TAG_typedef: case DW_TAG_union_type: case DW_TAG_ptr_to_member_type:
    case DW_TAG_set_type: case DW_TAG_base_type: case DW_TAG_const_type: case DW_TAG_file_type:
    case DW_TAG_packed_type: case DW_TAG_thrown_type: case DW_TAG_volatile_type:
      return true;
    default:
      // Adds the modifiers not listed above: far, near, ioport, restrict and onchip.
      return is_modifier_tag(tag) && tag != DW_TAG_const_type && tag != DW_TAG_packed_type &&
             tag != DW_TAG_volatile_type;
  }
}

// Tags that qualify another type instead of describing one of their own. Each is a type tag as
// well, and a modifier added here becomes one through the default case of is_type_tag.
bool is_modifier_tag(uint32_t tag) {
  switch (tag) {
    case DW_TAG_const_type: case DW_TAG_packed_type: case DW_TAG_volatile_type: case DW_TAG_far_type:
    case DW_TAG_near_type: case DW_TAG_ioport_type: case DW_TAG_restrict_type: case DW_TAG_onchip_type:
      return true;
    default:
      return false;
  }
}

// Serves the add_attribute and add_string overloads that take no form. DW_AT_type, for example,
// gives DW_FORM_ref_addr. An attribute has to get a row in kDefaultForms before it can be added
// that way.
uint8_t DW_DIE_ATTR::default_form(uint16_t attribute) {
  for (const DEFAULT_FORM& d : kDefaultForms)
    if (d.attribute == attribute) return d.form;
  // A missing row is a programming error and is reported with the attribute's code in decimal.
  // DW_FORM_invalid is the answer should die return.
  USER_MSG::get_umsg_obj()->die("DW_DIE_ATTR::default_form", "Unsupported attribute %d", attribute);
  return DW_FORM_invalid;
}

}  // namespace VARNEL
