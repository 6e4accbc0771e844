// Names of DWARF constants with the maker's vendor layer, and the legality of tags and attributes
// for a unit's version and producer.
#include <cstdio>

#include "dwarf/DWARF04/dw_abbrev.h"
#include "dwarf/DWARF04/dw_const.h"
#include "dwarf/DWARF04/dw_info.h"

namespace DWE {

namespace {

// The tag, attribute, form and address class tables pair a code with its name and are scanned row
// by row, so their rows may stand in any order and may leave gaps. If a code were entered twice,
// the first row would win.
struct NAMED {
  uint16_t value;
  const char* name;
};

const NAMED kVendorTags[] = {
    {0x4080, "DW_TAG_VX_far_type"},     {0x4081, "DW_TAG_VX_near_type"},  {0x4082, "DW_TAG_VX_assign_register"},
    {0x4083, "DW_TAG_VX_ioport_type"},  {0x4084, "DW_TAG_VX_restrict_type"}, {0x4085, "DW_TAG_VX_onchip_type"},
    {0x4086, "DW_TAG_VX_loop"},         {0x4087, "DW_TAG_VX_loop_range"}, {0x4088, "DW_TAG_VX_branch"},
    {0x4089, "DW_TAG_VX_asm_range"},    {0x4090, "DW_TAG_VX_pprof"},      {0x4091, "DW_TAG_VX_func_ppinfo"},
};

const NAMED kVendorAttrs[] = {
    {0x2000, "DW_AT_VX_veneer"},       {0x2001, "DW_AT_VX_symbol_name"}, {0x2002, "DW_AT_VX_coff_debug"},
    {0x2003, "DW_AT_VX_begin_file"},   {0x2004, "DW_AT_VX_begin_line"},  {0x2005, "DW_AT_VX_begin_column"},
    {0x2006, "DW_AT_VX_end_file"},     {0x2007, "DW_AT_VX_end_line"},    {0x2008, "DW_AT_VX_end_column"},
    {0x2009, "DW_AT_VX_return"},       {0x200A, "DW_AT_VX_call"},        {0x200B, "DW_AT_VX_version"},
    {0x200C, "DW_AT_VX_asm"},          {0x200D, "DW_AT_VX_indirect"},    {0x200E, "DW_AT_VX_skeletal"},
    {0x200F, "DW_AT_VX_category"},     {0x2010, "DW_AT_VX_trampoline"},  {0x2011, "DW_AT_VX_interrupt"},
    {0x2012, "DW_AT_VX_plt_entry"},    {0x2013, "DW_AT_VX_count"},       {0x2014, "DW_AT_VX_max_frame_size"},
};

const NAMED kVendorForms[] = {
    {0x80, "DW_FORM_VX_type_ref"},   {0x81, "DW_FORM_VX_die_ref"}, {0x82, "DW_FORM_VX_mfunc_ref"},
    {0x83, "DW_FORM_VX_symbol_ref"}, {0x84, "DW_FORM_VX_invalid"},
};

const NAMED kAddressClasses[] = {
    {0x00, "DW_ADDR_none"},      {0x08, "DW_ADDR_VX_PTR8"},  {0x10, "DW_ADDR_VX_PTR16"}, {0x16, "DW_ADDR_VX_PTR22"},
    {0x17, "DW_ADDR_VX_PTR23"}, {0x18, "DW_ADDR_VX_PTR24"}, {0x20, "DW_ADDR_VX_PTR32"},
};

// The index is the encoding code itself, so a new name must go at the position of its code. Slot 0
// is null because no encoding has that code, and encoding_name() treats a null slot as unnamed.
const char* const kEncodings[] = {nullptr,           "DW_ATE_address",     "DW_ATE_boolean",
                                  "DW_ATE_complex_float", "DW_ATE_float", "DW_ATE_signed",
                                  "DW_ATE_signed_char",   "DW_ATE_unsigned", "DW_ATE_unsigned_char",
                                  "DW_ATE_imaginary_float"};

// Indexed by language code in the same way: DW_LANG_C99 is 12 and stands in slot 12. Inserting a
// name in the middle would shift every language after it.
const char* const kLanguages[] = {nullptr,
                                  "DW_LANG_C89",        "DW_LANG_C",          "DW_LANG_Ada83",
                                  "DW_LANG_C_plus_plus", "DW_LANG_Cobol74",   "DW_LANG_Cobol85",
                                  "DW_LANG_Fortran77",  "DW_LANG_Fortran90",  "DW_LANG_Pascal83",
                                  "DW_LANG_Modula2",    "DW_LANG_Java",       "DW_LANG_C99",
                                  "DW_LANG_Ada95",      "DW_LANG_Fortran95",  "DW_LANG_PLI"};

// The table length comes from the array type, so adding a row needs no other change. A null result
// tells the caller to fall back to the general names.
template <size_t N> const char* find_name(const NAMED (&table)[N], unsigned value) {
  for (const NAMED& n : table)
    if (n.value == value) return n.name;
  return nullptr;
}

// Both ends of a range belong to it, which is why a single code is written as a pair of equal
// values, such as {0x08, 0x08}.
bool in_ranges(unsigned v, std::initializer_list<std::pair<unsigned, unsigned>> ranges) {
  for (const auto& r : ranges)
    if (v >= r.first && v <= r.second) return true;
  return false;
}

}  // namespace

// Codes in the user range mean different things to different makers, so the vendor table is
// consulted just for units whose producer was recognised as DWV_VX. Any code it lacks goes on to
// the general table.
const char* DW_INFO_DIE::tag_name(uint16_t tag) const {
  if (cu_m->vendor() == DWV_VX)
    if (const char* n = find_name(kVendorTags, tag)) return n;
  return DW_ABBREV::tag_name(tag);
}

const char* DW_INFO_DIE::attr_id_name(uint16_t attr) const {
  if (cu_m->vendor() == DWV_VX)
    if (const char* n = find_name(kVendorAttrs, attr)) return n;
  return DW_ABBREV::attr_id_name(attr);
}

const char* DW_INFO_DIE::attr_form_name(uint8_t form) const {
  if (cu_m->vendor() == DWV_VX)
    if (const char* n = find_name(kVendorForms, form)) return n;
  return DW_ABBREV::attr_form_name(form);
}

const char* DW_INFO_DIE::aclass_name(uint16_t aclass) const {
  if (cu_m->vendor() == DWV_VX)
    if (const char* n = find_name(kAddressClasses, aclass)) return n;
  // The fallback text lives in one static buffer, so the next unnamed class overwrites it and a
  // caller that keeps the text must copy it. In a DWV_VX unit, class 0x21 gives
  // "DW_ADDR_user_0x0021".
  static char buffer[24];
  std::snprintf(buffer, sizeof buffer, "DW_ADDR_user_0x%04x", aclass);
  return buffer;
}

const char* DW_INFO_DIE::encoding_name(uint8_t encoding) {
  // The bounds test must come before the lookup. The table has slots 0 to 9, so code 10 fails the
  // first test and code 0 the second, and both get a made-up name such as "DW_ATE_user_0x0a".
  if (encoding < sizeof kEncodings / sizeof kEncodings[0] && kEncodings[encoding]) return kEncodings[encoding];
  static char buffer[24];
  std::snprintf(buffer, sizeof buffer, "DW_ATE_user_0x%02x", encoding);
  return buffer;
}

const char* DW_INFO_DIE::lang_name(uint16_t lang) {
  if (lang < sizeof kLanguages / sizeof kLanguages[0] && kLanguages[lang]) return kLanguages[lang];
  static char buffer[24];
  std::snprintf(buffer, sizeof buffer, "DW_LANG_user_0x%04x", lang);
  return buffer;
}

bool DW_INFO_CU::legal_tag(uint16_t tag) {
  // These codes pass in a unit of any version. The holes between the ranges are deliberate: 0x06,
  // for example, matches nothing here or below and is refused.
  if (in_ranges(tag, {{0x01, 0x05}, {0x08, 0x08}, {0x0A, 0x0B}, {0x0D, 0x0D}, {0x0F, 0x13}, {0x15, 0x35}})) return true;
  // Later standard tags need a unit version of exactly 3, so 0x36 is refused in a version 2 unit.
  if (version_m == 3 && tag >= 0x36 && tag <= DW_TAG_last_standard) return true;
  if (vendor() == DWV_VX) {
    if (in_ranges(tag, {{0x4080, 0x4083}, {0x4085, 0x4089}, {0x4090, 0x4091}})) return true;
    // 0x4084 is left out of the ranges above because it depends on the version held by the editor,
    // not on this unit's version_m.
    if (tag == DW_TAG_VX_restrict_type) return dw_edit()->dwarf_version() == 2;
  }
  return false;
}

bool DW_INFO_CU::legal_attr(uint16_t attr) {
  if (in_ranges(attr, {{0x01, 0x03}, {0x09, 0x09}, {0x0B, 0x0D}, {0x10, 0x13}, {0x15, 0x1E}, {0x20, 0x22},
                       {0x25, 0x25}, {0x27, 0x27}, {0x2A, 0x2A}, {0x2C, 0x2C}, {0x2E, 0x2F}, {0x31, 0x4D}}))
    return true;
  if (version_m == 3 && attr >= 0x4E && attr <= DW_AT_last_standard) return true;
  if (vendor() == DWV_VX) {
    if (in_ranges(attr, {{0x2000, 0x2001}, {0x2003, 0x200F}, {0x2011, 0x2014}})) return true;
    // 0x2002 and 0x2010 are the two gaps in the vendor ranges above, and they are accepted just
    // when the editor's version is 2.
    if (attr == DW_AT_VX_coff_debug || attr == DW_AT_VX_trampoline) return dw_edit()->dwarf_version() == 2;
  }
  return false;
}

bool DW_INFO_CU::legal_type_encoding(uint8_t encoding) const {
  // Encoding 9, the imaginary float, came with version 3, so a version 2 unit accepts 1 to 8.
  return (encoding >= 1 && encoding <= 8) || (encoding == 9 && version_m == 3);
}

bool DW_INFO_CU::legal_lang(uint16_t lang) const {
  return (lang >= 1 && lang <= 10) || (lang >= 11 && lang <= 15 && version_m == 3);
}

}  // namespace DWE
