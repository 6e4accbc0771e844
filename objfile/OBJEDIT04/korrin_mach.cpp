/*
 * Answers machine-specific questions about Korrin object files in ELF and VXCOFF form, and holds
 * the constant tables behind those answers. Attribute queries read the OBJECT_FILE in ofile_m:
 * build attributes come first, and some queries then fall back on the VXCOFF header flags, the
 * dynamic section or a fixed default. The *_name methods turn the numbers into text for
 * of_tag_value and the reports. Dynamic entries take two passes: elf_gen_dynamic_tags creates
 * them, with zeros for values still to come, and elf_format_dynamic_tags fills those in from the
 * layout plan. DSBT values read from a loaded file are cached in the object.
 */
#include "objfile/OBJEDIT04/korrin_mach.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/DATA_MAP/data_map.h"
#include "base/FILEIO/fhm.h"
#include "base/CONTAINERS/text_table.h"
#include "objfile/OBJEDIT04/dyn_db.h"
#include "objfile/OBJEDIT04/dyn_table.h"
#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/elf_layout.h"
#include "objfile/OBJEDIT04/elf_section.h"
#include "objfile/OBJEDIT04/elf_strtab.h"
#include "objfile/OBJEDIT04/elf_symbol.h"
#include "objfile/OBJEDIT04/object_file.h"

namespace OFE {

// ---------------------------------------------------------------- tables

const OFBA_TAG OFBA_KRXABI_TAG_DB[] = {
    {4, "Tag_ISA", "krxabi"},
    {6, "Tag_ABI_wchar_t", "krxabi"},
    {8, "Tag_ABI_stack_align_needed", "krxabi"},
    {10, "Tag_ABI_stack_align_preserved", "krxabi"},
    {12, "Tag_ABI_DSBT", "krxabi"},
    {14, "Tag_ABI_PID", "krxabi"},
    {16, "Tag_ABI_PIC", "krxabi"},
    {18, "Tag_ABI_array_object_alignment", "krxabi"},
    {20, "Tag_ABI_array_object_align_expected", "krxabi"},
    {OF_TABLE_END, nullptr, nullptr},
};

// tag_in_table scans this table from the top, so the order of the rows does not matter to it. The
// OF_TABLE_END row has to stay last: its vendor is null, and the scan stops on the id before it
// would compare that vendor.
const OFBA_TAG OFBA_VX_KORRIN_TAG_DB[] = {
    {258, "Tag_ABI", "VX"},
    {260, "Tag_Long_Precision_Bits", "VX"},
    {270, "Tag_Bitfield_layout", "VX"},
    {272, "Tag_ABI_enum_size", "VX"},
    {256, "Tag_ISA", "VX"},
    {262, "Tag_ABI_PCS_DSBT", "VX"},
    {264, "Tag_ABI_PCS_PIC", "VX"},
    {274, "Tag_ABI_stack_align_needed", "VX"},
    {276, "Tag_ABI_stack_align_preserved", "VX"},
    {OF_TABLE_END, nullptr, nullptr},
};

// Rows are keyed by the id in the first column, which both relocation type tables below refer to.
// Within the SBR families the last column goes 0, 1, 2 for _B, _H, _W, and the H16 rows hold the
// matching L16 value plus 16: L16_H has 1, H16_H has 17. A changed row affects ELF and VXCOFF
// alike, since both map onto the same templates.
const OF_RELOC_TEMPLATE OF_KORRIN_RTEMPL_DB[] = {
    {0x800, "OFR_KRNBASE", 0xc004, 0xffffffff, 2, 15, 8, 32, 0},
    {0x801, "OFR_KRNSECT", 0xc004, 0xffffffff, 2, 15, 8, 32, 0},
    {0x802, "OFR_KRNDIR15", 0x4004, 0xffffffff, 2, 15, 8, 32, 0},
    {0x803, "OFR_KRNPCR21", 0x2005, 0xffffffe0, 1, 21, 7, 32, 2},
    {0x804, "OFR_KRNPCR10", 0x5, 0xffffffe0, 1, 10, 13, 32, 2},
    {0x805, "OFR_KRNLO16", 0x80004804, 0xffffffff, 2, 16, 7, 32, 0},
    {0x806, "OFR_KRNHI16", 0x80004804, 0xffffffff, 2, 16, 7, 32, 16},
    {0x807, "OFR_KRNS16", 0x80000004, 0xffffffff, 1, 16, 7, 32, 0},
    {0x808, "OFR_KRNPCR7", 0x5, 0xffffffe0, 1, 7, 16, 32, 2},
    {0x809, "OFR_KRNPCR12", 0x5, 0xffffffe0, 1, 12, 16, 32, 2},
    {0x80a, "OFR_KRNALIGN", 0x80000804, 0xffffffff, 0, 0, 0, 0, 0},
    {0x80b, "OFR_KRNFPHEAD", 0x80000804, 0xffffffff, 0, 0, 0, 0, 0},
    {0x80c, "OFR_KRNNOCMP", 0x4, 0xffffffff, 0, 0, 0, 0, 0},
    {0x80d, "OFR_KRN_SBR_U15_B", 0x80008004, 0xffffffff, 2, 15, 8, 32, 0},
    {0x80e, "OFR_KRN_SBR_U15_H", 0x80008004, 0xffffffff, 2, 15, 8, 32, 1},
    {0x80f, "OFR_KRN_SBR_U15_W", 0x80008004, 0xffffffff, 2, 15, 8, 32, 2},
    {0x810, "OFR_KRN_SBR_S16", 0x80008004, 0xffffffff, 1, 16, 7, 32, 0},
    {0x811, "OFR_KRN_SBR_L16_B", 0x8000c004, 0xffffffff, 2, 16, 7, 32, 0},
    {0x812, "OFR_KRN_SBR_L16_H", 0x8000c004, 0xffffffff, 2, 16, 7, 32, 1},
    {0x813, "OFR_KRN_SBR_L16_W", 0x8000c004, 0xffffffff, 2, 16, 7, 32, 2},
    {0x814, "OFR_KRN_SBR_H16_B", 0x8000c804, 0xffffffff, 2, 16, 7, 32, 16},
    {0x815, "OFR_KRN_SBR_H16_H", 0x8000c804, 0xffffffff, 2, 16, 7, 32, 17},
    {0x816, "OFR_KRN_SBR_H16_W", 0x8000c804, 0xffffffff, 2, 16, 7, 32, 18},
    {0x817, "OFR_KRN_SBR_GOT_U15_W", 0x80028804, 0xffffffff, 2, 15, 8, 32, 2},
    {0x818, "OFR_KRN_SBR_GOT_L16_W", 0x8002c804, 0xffffffff, 2, 16, 7, 32, 2},
    {0x819, "OFR_KRN_SBR_GOT_H16_W", 0x8002c804, 0xffffffff, 2, 16, 7, 32, 18},
    {0x81a, "OFR_KRN_DSBT_INDEX", 0x8004, 0xffffffff, 2, 15, 8, 32, 0},
    {0x81b, "OFR_KRN_PREL31", 0x5, 0xffffffff, 1, 31, 0, 32, 1},
    {0x81c, "OFR_KRN_COPY", 0x4, 0xffffffff, 2, 32, 0, 32, 0},
    {OF_TABLE_END, nullptr, 0, 0, 0, 0, 0, 0, 0},
};

// Maps the relocation number stored in an ELF file to a template id. R_KORRIN_PCR_S21, for
// example, is number 4 and leads to 0x803, the OFR_KRNPCR21 row. The ids below 0x800, such as
// 0x11e for R_KORRIN_ABS32, have no row in OF_KORRIN_RTEMPL_DB and so must come from templates
// entered elsewhere.
const OF_RELOC_TYPE OF_KORRIN_ELF_RELOC_TYPE_DB[] = {
    {"R_KORRIN_NONE", 0, 0x100, nullptr},
    {"R_KORRIN_ABS32", 1, 0x11e, nullptr},
    {"R_KORRIN_ABS16", 2, 0x11d, nullptr},
    {"R_KORRIN_ABS8", 3, 0x11c, nullptr},
    {"R_KORRIN_PCR_S21", 4, 0x803, nullptr},
    {"R_KORRIN_PCR_S12", 5, 0x809, nullptr},
    {"R_KORRIN_PCR_S10", 6, 0x804, nullptr},
    {"R_KORRIN_PCR_S7", 7, 0x808, nullptr},
    {"R_KORRIN_ABS_S16", 8, 0x807, nullptr},
    {"R_KORRIN_ABS_L16", 9, 0x805, nullptr},
    {"R_KORRIN_ABS_H16", 10, 0x806, nullptr},
    {"R_KORRIN_SBR_U15_B", 11, 0x80d, nullptr},
    {"R_KORRIN_SBR_U15_H", 12, 0x80e, nullptr},
    {"R_KORRIN_SBR_U15_W", 13, 0x80f, nullptr},
    {"R_KORRIN_SBR_S16", 14, 0x810, nullptr},
    {"R_KORRIN_SBR_L16_B", 15, 0x811, nullptr},
    {"R_KORRIN_SBR_L16_H", 16, 0x812, nullptr},
    {"R_KORRIN_SBR_L16_W", 17, 0x813, nullptr},
    {"R_KORRIN_SBR_H16_B", 18, 0x814, nullptr},
    {"R_KORRIN_SBR_H16_H", 19, 0x815, nullptr},
    {"R_KORRIN_SBR_H16_W", 20, 0x816, nullptr},
    {"R_KORRIN_SBR_GOT_U15_W", 21, 0x817, nullptr},
    {"R_KORRIN_SBR_GOT_L16_W", 22, 0x818, nullptr},
    {"R_KORRIN_SBR_GOT_H16_W", 23, 0x819, nullptr},
    {"R_KORRIN_DSBT_INDEX", 24, 0x81a, nullptr},
    {"R_KORRIN_PREL31", 25, 0x81b, nullptr},
    {"R_KORRIN_COPY", 26, 0x81c, nullptr},
    {"R_KORRIN_ALIGN", 253, 0x80a, nullptr},
    {"R_KORRIN_FPHEAD", 254, 0x80b, nullptr},
    {"R_KORRIN_NOCMP", 255, 0x80c, nullptr},
    {nullptr, OF_TABLE_END, 0, nullptr},
};

// The VXCOFF numbers for the same templates. Template ids do not follow the numbers in step: 81
// leads to 0x802 while 0x801 belongs to 86, so the id cannot be computed from the number and has
// to be looked up.
const OF_RELOC_TYPE OF_KORRIN_VXCOFF_RELOC_TYPE_DB[] = {
    {"R_KRNBASE", 80, 0x800, nullptr},    {"R_KRNDIR15", 81, 0x802, nullptr},  {"R_KRNPCR21", 82, 0x803, nullptr},
    {"R_KRNPCR10", 83, 0x804, nullptr},   {"R_KRNLO16", 84, 0x805, nullptr},   {"R_KRNHI16", 85, 0x806, nullptr},
    {"R_KRNSECT", 86, 0x801, nullptr},    {"R_KRNS16", 87, 0x807, nullptr},    {"R_KRNPCR7", 112, 0x808, nullptr},
    {"R_KRNPCR12", 113, 0x809, nullptr},  {"R_KRNALIGN", 118, 0x80a, nullptr}, {"R_KRNFPHEAD", 119, 0x80b, nullptr},
    {"R_KRNNOCMP", 256, 0x80c, nullptr},  {nullptr, OF_TABLE_END, 0, nullptr},
};

// The second column is the section type; its processor and vendor values have to agree with the
// cases in elf_sh_type_name, which prints them. The walk in elf_build_special_section_hash ends at
// the null name.
const ELF_SPECIAL_SECTION KORRIN_SPECIAL_SECTIONS[] = {
    {".krxabi.exidx", 0x70000001, 8, 0x82},
    {".krxabi.extab", 1, 0, 0x2},
    {".VX.preempt.map", 0x70000002, 0, 0x2},
    {".krxabi.attributes", 0x70000003, 0, 0},
    {".VX.icode", 0x7f000000, 0, 0},
    {".VX.xref", 0x7f000001, 0, 0},
    {".const:handler_table", 0x7f000002, 4, 0x2},
    {".cinit", 0x7f000003, 0, 0x2},
    {".dsbt", 1, 4, 0x3},
    {".neardata", 1, 0, 0x3},
    {".fardata", 1, 0, 0x3},
    {".far", 8, 0, 0x3},
    {".VX.phattrs", 0x7f000004, 0, 0},
    {nullptr, 0, 0, 0},
};

// The EDYN_PTR and EDYN_VAL column matches how elf_gen_dsbt_tags and elf_gen_global_symtab_tags
// fill the entries: DSBT_BASE through set_ptr, the sizes, offsets and index through set_val.
// DT_KORRIN_PREEMPTMAP is described here so that it can be recognized, but the generators below do
// not create it.
const EDYN_TAG KORRIN_DYNTAG_DB[] = {
    {"DT_KORRIN_DSBT_SIZE", DT_KORRIN_DSBT_SIZE, EDYN_VAL, EDYN_OPTIONAL, EDYN_OPTIONAL},
    {"DT_KORRIN_DSBT_BASE", DT_KORRIN_DSBT_BASE, EDYN_PTR, EDYN_OPTIONAL, EDYN_OPTIONAL},
    {"DT_KORRIN_PREEMPTMAP", DT_KORRIN_PREEMPTMAP, EDYN_PTR, EDYN_OPTIONAL, EDYN_OPTIONAL},
    {"DT_KORRIN_DSBT_INDEX", DT_KORRIN_DSBT_INDEX, EDYN_VAL, EDYN_OPTIONAL, EDYN_OPTIONAL},
    {"DT_KORRIN_GSYM_OFFSET", DT_KORRIN_GSYM_OFFSET, EDYN_VAL, EDYN_OPTIONAL, EDYN_OPTIONAL},
    {"DT_KORRIN_GSTR_OFFSET", DT_KORRIN_GSTR_OFFSET, EDYN_VAL, EDYN_OPTIONAL, EDYN_OPTIONAL},
    {nullptr, -1, 0, 0, 0},
};

namespace {

// Ties an ISA version to its display name and to the code kept in bits 4 to 7 of the VXCOFF header
// flags.
struct ISA_ROW {
  unsigned long version;
  const char* name;
  int vx_code;  // -1: no code
};

// Versions and codes are unique, but names are not: versions 2 and 3 are both "K5000", with codes
// 0x10 and 0x40. A name therefore cannot be turned back into a version. The -1 of version 10 can
// never equal a masked header code, so reading a header does not yield 10.
const ISA_ROW isa_rows[] = {
    {1, "K1000", 0x00}, {2, "K5000", 0x10}, {3, "K5000", 0x40},        {4, "K5000+", 0xc0},
    {5, "K3000", 0x20}, {6, "K3000", 0xa0}, {7, "K3000+", 0x60},       {8, "K7000", 0x90},
    {9, "Krx - Dornet", 0x70}, {10, "K9000", -1},
};

}  // namespace

// ---------------------------------------------------------------- helpers

bool KORRIN_MACHINE_DB::is_elf() { return ofile_m->format() == OFF_ELF; }

// Tests that attributes are present, which differs from build_attributes_supported():
// set_isa_version uses the latter because it may be writing the first attribute.
bool KORRIN_MACHINE_DB::has_battrs() { return ofile_m->build_attributes_exist(); }

// ---------------------------------------------------------------- ISA version

unsigned long KORRIN_MACHINE_DB::isa_version() {
  // A version set with cache_only wins over whatever the file records. The result of
  // find_isa_version is not stored, so without such a setting each call reads the file again and
  // sees attribute changes.
  if (isa_version_m != 0) return isa_version_m;
  return find_isa_version();
}

// Looks for the version in falling order of precedence: the krxabi ISA tag (ELF files), the VX ISA
// tag, then the VXCOFF header. A tag value of 0 counts as absent and moves on to the next source;
// 0 as the result means that no source had a version.
unsigned long KORRIN_MACHINE_DB::find_isa_version() {
  if (has_battrs()) {
    unsigned long v = 0;
    if (is_elf()) v = ofile_m->abi_battr_uval(4);
    if (v == 0) v = ofile_m->vx_battr_uval(256);
    if (v != 0) return v;
  }
  if (ofile_m->format() == OFF_VXCOFF) return vxcoff_fh_isa();
  return 0;
}

// Version 0 asks for the name of this file's own version. If that is 0 as well, no row matches and
// the text is "(unknown)".
const char* KORRIN_MACHINE_DB::isa_version_name(unsigned long version) {
  if (version == 0) version = isa_version();
  for (const ISA_ROW& row : isa_rows)
    if (row.version == version) return row.name;
  return "(unknown)";
}

unsigned long KORRIN_MACHINE_DB::vxcoff_fh_isa() {
  if (ofile_m->format() != OFF_VXCOFF) return 0;
  // Isolates the code bits. Flags of 0x1240 give 0x40, which is version 3; flags of 0x1230 give
  // 0x30, which no row has, so the result is 0.
  int code = static_cast<int>(ofile_m->vx_header_flags() & 0xf0);
  for (const ISA_ROW& row : isa_rows)
    if (row.vx_code == code) return row.version;
  return 0;
}

// Replaces the code bits and keeps the other header flags. With version 4 and flags 0x1210,
// clearing 0xf0 leaves 0x1200 and adding 0xc0 gives 0x12c0. A version without a row clears the
// bits to 0, which reads back as version 1, so callers should pass 1 to 9.
void KORRIN_MACHINE_DB::set_vxcoff_fh_isa(unsigned long version) {
  if (ofile_m->format() != OFF_VXCOFF) return;
  uint32_t code = 0;
  // The upper limit keeps the -1 of version 10 out of the flags; converted to unsigned it would
  // set every bit.
  for (const ISA_ROW& row : isa_rows)
    if (row.version == version && version <= 9) code = static_cast<uint32_t>(row.vx_code);
  ofile_m->set_vx_header_flags((ofile_m->vx_header_flags() & ~0xf0u) | code);
}

// With cache_only the version is remembered in this object and the file stays untouched. Otherwise
// it is written to each place the format offers, and isa_version_m is left alone.
void KORRIN_MACHINE_DB::set_isa_version(unsigned long version, bool cache_only) {
  if (cache_only) {
    isa_version_m = static_cast<uint32_t>(version);
    return;
  }
  if (ofile_m->build_attributes_supported()) {
    // ELF files get the version under both vendors, because find_isa_version asks the krxabi tag
    // first and would otherwise return an older value from there.
    if (is_elf()) ofile_m->abi_battr_set_uval(4, version);
    ofile_m->vx_battr_set_uval(256, version);
  }
  // Versions without a header code (0, 10 and above) leave the header as it is: code 0x00 would
  // make them read back as version 1.
  if (ofile_m->format() == OFF_VXCOFF && version >= 1 && version <= 9) set_vxcoff_fh_isa(version);
  // Reads the version back through the normal lookup, not the cache, so the check compares the
  // request with what the file now reports.
  check_isa_recorded(version, find_isa_version());
}

// ---------------------------------------------------------------- attribute values

unsigned long KORRIN_MACHINE_DB::abi_version() {
  unsigned long v = has_battrs() ? ofile_m->vx_battr_uval(258) : 0;
  if (v) return v;
  // Without an attribute the format decides: 2 (EABI) for ELF, 1 (COFF ABI) for other formats. The
  // result is therefore never 0.
  return is_elf() ? 2 : 1;
}

unsigned long KORRIN_MACHINE_DB::long_precision_bits() {
  unsigned long v = has_battrs() ? ofile_m->vx_battr_uval(260) : 0;
  if (v) return v;
  // A VXCOFF file without the attribute counts as 1, which long_precision_bits_name shows as a
  // 40-bit long. Other formats stay at 0 and show as "(unknown)".
  return ofile_m->format() == OFF_VXCOFF ? 1 : 0;
}

unsigned long KORRIN_MACHINE_DB::wchar_t_size() { return has_battrs() && is_elf() ? ofile_m->abi_battr_uval(6) : 0; }
unsigned long KORRIN_MACHINE_DB::pic_state() { return has_battrs() && is_elf() ? ofile_m->abi_battr_uval(16) : 0; }

unsigned long KORRIN_MACHINE_DB::pid_state() {
  if (!has_battrs()) return 0;
  unsigned long v = is_elf() ? ofile_m->abi_battr_uval(14) : 0;
  if (v) return v;
  return ofile_m->vx_battr_uval(264);
}

unsigned long KORRIN_MACHINE_DB::array_object_alignment() {
  return has_battrs() && is_elf() ? ofile_m->abi_battr_uval(18) : 0;
}
unsigned long KORRIN_MACHINE_DB::array_object_align_expected() {
  return has_battrs() && is_elf() ? ofile_m->abi_battr_uval(20) : 0;
}
unsigned long KORRIN_MACHINE_DB::abi_enum_size() { return has_battrs() ? ofile_m->vx_battr_uval(272) : 0; }
unsigned long KORRIN_MACHINE_DB::stack_align_needed() { return has_battrs() ? ofile_m->abi_battr_uval(8) : 0; }
unsigned long KORRIN_MACHINE_DB::stack_align_preserved() { return has_battrs() ? ofile_m->abi_battr_uval(10) : 0; }

// Asking a non-ELF file is reported as an error, so callers should test the format first. In an
// ELF file 0 is a meaningful layout as well as the result for a missing attribute.
unsigned long KORRIN_MACHINE_DB::bitfield_layout() {
  if (!is_elf()) {
    ofile_m->set_error(OFE_FORMAT, "attempting to get an EABI-only build attribute (bitfield layout) from a non-ELF file");
    return 0;
  }
  return has_battrs() ? ofile_m->vx_battr_uval(270) : 0;
}

// Tries the krxabi tag, then the VX tag, then the dynamic section. An attribute that is present
// with value 0 does not settle the matter; the search goes on as if it were missing.
unsigned long KORRIN_MACHINE_DB::dsbt_state() {
  if (has_battrs()) {
    unsigned long v = is_elf() ? ofile_m->abi_battr_uval(12) : 0;
    if (!v) v = ofile_m->vx_battr_uval(262);
    if (v) return v;
  }
  // Here the presence of a DSBT_BASE entry is the evidence. Its address does not matter, so the
  // value is dropped.
  uint32_t unused = 0;
  return scan_dynamic(DT_KORRIN_DSBT_BASE, &unused) ? 1 : 0;
}

// As in the other *_name methods, 0 stands for "use this file's value" and not for a value to be
// named. Here the replacement is 1 or 2 when no attribute exists, so "(unknown)" appears only for
// values above 2.
const char* KORRIN_MACHINE_DB::abi_version_name(unsigned long v) {
  if (v == 0) v = abi_version();
  return v == 1 ? "COFF ABI" : v == 2 ? "EABI" : "(unknown)";
}

const char* KORRIN_MACHINE_DB::long_precision_bits_name(unsigned long v) {
  if (v == 0) v = long_precision_bits();
  switch (v) {
    case 2: return "32-bit Long Type";
    case 1: return "40-bit Long Type";
    case 3: return "No Long Types in Interface";
    default: return "(unknown)";
  }
}

const char* KORRIN_MACHINE_DB::wchar_t_size_name(unsigned long v) {
  // A result that is still 0 after the query falls through to "wchar_t is not used", as does a
  // value above 2.
  if (v == 0) v = wchar_t_size();
  return v == 1 ? "wchar_t size is 2" : v == 2 ? "wchar_t size is 4" : "wchar_t is not used";
}

const char* KORRIN_MACHINE_DB::pic_name(unsigned long v) {
  if (v == 0) v = pic_state();
  return v == 1 ? "Position Indendependent Code" : "no Position Independent Code";
}

const char* KORRIN_MACHINE_DB::pid_name(unsigned long v) {
  if (v == 0) v = pid_state();
  return v == 1 ? "near Position Independent Data"
                : v == 2 ? "far Position Independent Data" : "no Position Independent Data";
}

// Unlike the ISA and ABI names, 0 is a real value here. It goes through the query first and, if
// the file has no other value, ends in case 0, the 8-byte default.
const char* KORRIN_MACHINE_DB::array_object_alignment_name(unsigned long v) {
  if (v == 0) v = array_object_alignment();
  switch (v) {
    case 0: return "TOP array object alignment of 8 bytes";
    case 1: return "TOP array object alignment of 4 bytes";
    case 2: return "TOP array object alignment of 16 bytes";
    default: return "invalid attribute value";
  }
}

const char* KORRIN_MACHINE_DB::array_object_align_expected_name(unsigned long v) {
  if (v == 0) v = array_object_align_expected();
  switch (v) {
    case 0: return "Compiler generated code expecting TOP Array alignment of 8 bytes";
    case 1: return "Compiler generated code expecting TOP Array alignment of 4 bytes";
    case 2: return "Compiler generated code expecting TOP Array alignment of 16 bytes";
    default: return "invalid attribute value";
  }
}

// Value 0 has no case of its own, so a file without the attribute shows "(unknown)".
const char* KORRIN_MACHINE_DB::abi_enum_size_name(unsigned long v) {
  if (v == 0) v = abi_enum_size();
  switch (v) {
    case 1: return "Enum values occupy the smallest container big enough to hold all values";
    case 2: return "Enum containers are 32-bits or wider";
    case 3: return "No enums that affect object file compatibility are used";
    default: return "(unknown)";
  }
}

const char* KORRIN_MACHINE_DB::stack_align_needed_name(unsigned long v) {
  if (v == 0) v = stack_align_needed();
  switch (v) {
    case 0: return "Code requires 8-byte stack alignment at all function boundaries";
    case 1: return "Code requires 16-byte stack alignment at all function boundaries";
    default: return "(unknown)";
  }
}

const char* KORRIN_MACHINE_DB::stack_align_preserved_name(unsigned long v) {
  if (v == 0) v = stack_align_preserved();
  switch (v) {
    case 0: return "Code preserves 8-byte stack alignment at all function boundaries";
    case 1: return "Code preserves 16-byte stack alignment at all function boundaries";
    default: return "(unknown)";
  }
}

// With 0 on a non-ELF file the query reports an error through set_error before the text is chosen,
// so pass the known value when there is one.
const char* KORRIN_MACHINE_DB::bitfield_layout_name(unsigned long v) {
  if (v == 0) v = bitfield_layout();
  switch (v) {
    case 1: return "Require Small Container Bitfield Layout";
    case 2: return "Compatible with any Bitfield Layout";
    case 0: return "Require EABI Bitfield Layout";
    default: return "(unknown)";
  }
}

// The query may scan the dynamic section, so a file without DSBT attributes can still be shown as
// using DSBT.
const char* KORRIN_MACHINE_DB::dsbt_name(unsigned long v) {
  if (v == 0) v = dsbt_state();
  return v == 1 ? "DSBT addressing used" : "DSBT addressing NOT used";
}

// Chooses the text by vendor and tag id, since the two vendors number their tags independently.
// The result says whether *text was set.
bool KORRIN_MACHINE_DB::of_tag_value(const OFBA_TAG* tag, const OFBA_AVAL* value, const char** text) {
  *text = nullptr;
  // A missing value becomes 0, which the *_name methods replace with the file's own value. A
  // stored value of 0 takes the same path.
  unsigned long v = value ? value->uval : 0;
  // Keeps strcmp away from a null vendor.
  const char* vendor = tag && tag->vendor ? tag->vendor : "";
  if (tag && std::strcmp(vendor, "krxabi") == 0) {
    switch (tag->id) {
      case 4: *text = isa_version_name(v); break;
      case 6: *text = wchar_t_size_name(v); break;
      case 8: *text = stack_align_needed_name(v); break;
      case 10: *text = stack_align_preserved_name(v); break;
      case 12: *text = dsbt_name(v); break;
      case 14: *text = pid_name(v); break;
      case 16: *text = pic_name(v); break;
      case 18: *text = array_object_alignment_name(v); break;
      case 20: *text = array_object_align_expected_name(v); break;
      default: break;
    }
  } else if (tag && std::strcmp(vendor, "VX") == 0) {
    switch (tag->id) {
      case 258: *text = abi_version_name(v); break;
      case 260: *text = long_precision_bits_name(v); break;
      case 270: *text = bitfield_layout_name(v); break;
      case 272: *text = abi_enum_size_name(v); break;
      case 256: *text = isa_version_name(v); break;
      case 262: *text = dsbt_name(v); break;
      case 264: *text = pid_name(v); break;
      case 274: *text = stack_align_needed_name(v); break;
      case 276: *text = stack_align_preserved_name(v); break;
      default: break;
    }
  } else if (tag && vendor[0] == '\0' && tag->id == 2) {
    *text = "DEPRECATED OFBA_KRXABI_Tag_CPU_arch";
  }
  // Tags without a text here go to the base class. It gets the address of a local copy, so it has
  // a value object to work on even when the caller passed null, and the caller's value is not
  // exposed to changes.
  if (!*text) {
    OFBA_AVAL copy;
    if (value) copy = *value;
    OF_MACHINE_DB::of_tag_value(tag, &copy, text);
  }
  return *text != nullptr;
}

// ---------------------------------------------------------------- build-attribute tags

namespace {

// The vendor name as text that prints: the bytes of a damaged name outside printable ASCII, and
// the backslash, as \xNN.
std::string printable(const char* s) {
  std::string out;
  // The bytes are read as unsigned so that values from 0x80 up compare and print as 0x80 to 0xff;
  // a negative char would be widened and print as eight hex digits.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
    // The backslash is escaped too, as \x5c, so a backslash in the output is sure to begin an
    // escape.
    if (*p >= 0x20 && *p < 0x7f && *p != '\\') {
      out += static_cast<char>(*p);
    } else {
      // An escape takes four characters and the terminator, which fits in the eight bytes.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", *p);
      out += buf;
    }
  }
  return out;
}

// Checks the vendor along with the id. The vendor is compared only for rows before the end row,
// whose vendor is null.
bool tag_in_table(const OFBA_TAG* rows, const char* vendor, unsigned long tag) {
  for (unsigned i = 0; rows[i].id != OF_TABLE_END; ++i)
    if (rows[i].id == tag && std::strcmp(rows[i].vendor, vendor) == 0) return true;
  return false;
}

}  // namespace

// The base class enters its rows first, and then the Korrin rows for the section's vendor are
// added. A vendor other than krxabi and VX brings a warning, not a failure: the return value is 0
// in both cases.
int KORRIN_MACHINE_DB::of_build_tag_hash(OFBA_VENDOR_SCN* vscn) {
  OF_MACHINE_DB::of_build_tag_hash(vscn);
  const char* vendor = vscn->vendor_name();
  if (std::strcmp(vendor, "krxabi") == 0)
    enter_checked_tag_rows(vscn, OFBA_KRXABI_TAG_DB, "OFBA_KRXABI_TAG_DB");
  else if (std::strcmp(vendor, "VX") == 0)
    enter_checked_tag_rows(vscn, OFBA_VX_KORRIN_TAG_DB, "OFBA_VX_KORRIN_TAG_DB");
  else
    vscn->tag_table_warning(
        ofile_m, ("INTERNAL WARNING: unhandled vendor section: '" + printable(vendor) + "'").c_str());
  return 0;
}

// Reports an invalid tag through set_error and returns nothing, so a caller learns of it from the
// error state. With an unrecognized vendor, valid stays false and the tag is reported whatever its
// id.
void KORRIN_MACHINE_DB::ofba_tag_valid_in_section(const char* vendor, unsigned long tag) {
  bool valid = false;
  if (std::strcmp(vendor, "krxabi") == 0) {
    valid = tag_in_table(OFBA_KRXABI_TAG_DB, vendor, tag);
  } else if (std::strcmp(vendor, "VX") == 0) {
    // These four ids are accepted for VX although OFBA_VX_KORRIN_TAG_DB has no rows for them.
    valid = tag == 5 || tag == 8 || tag == 10 || tag == 12 || tag_in_table(OFBA_VX_KORRIN_TAG_DB, vendor, tag);
  }
  if (!valid)
    ofile_m->set_error(OFE_ILLEGAL, "invalid tag with id %lu requested from section %s of file \"%s\"", tag, vendor,
                       ofile_m->name());
}

// Answers for the same single tag that of_tag_value gives a fixed text, and leaves the others to
// the base class.
bool KORRIN_MACHINE_DB::ofba_arg_types(const OFBA_TAG* tag, unsigned* arg_types) {
  if (tag && tag->vendor && tag->vendor[0] == '\0' && tag->id == 2) {
    *arg_types = 3;
    return true;
  }
  return OF_MACHINE_DB::ofba_arg_types(tag, arg_types);
}

// ---------------------------------------------------------------- DSBT

bool KORRIN_MACHINE_DB::scan_dynamic(uint32_t tag, uint32_t* value) {
  // A file that was built in memory has no stored dynamic section to read, so the scan applies to
  // loaded ELF files. *value keeps its old contents whenever the result is false.
  if (!ofile_m->loaded_from_file() || !is_elf()) return false;
  ELF_FILE* elf = static_cast<ELF_FILE*>(ofile_m);
  ELF_SECTION_TABLE* table = elf->elf_section_table();
  bool found = false;
  // Starts at 1 because index 0 of an ELF section table is the reserved null section.
  for (unsigned i = 1; i < table->scnnum(); ++i) {
    ELF_SECTION* s = table->elf_section(i);
    if (!s || !s->dynamic_type()) continue;
    DATA_MAP& d = s->raw_data_map();
    bool swap = elf->swap_control_data();
    // Steps by whole entries; a partial entry at the end of the section is not read. With 8-byte
    // entries and 20 bytes of data, positions 0 and 8 are read and 16 is not.
    for (uint32_t pos = 0; pos + ELF32_DYN_SIZE <= d.size(); pos += ELF32_DYN_SIZE) {
      d.seek(pos);
      Elf32_Dyn dyn;
      read_Elf32_Dyn(d, dyn, swap);
      // DT_NULL ends the dynamic array, so entries behind it are padding.
      if (dyn.d_tag == 0) break;
      if (static_cast<uint32_t>(dyn.d_tag) == tag) {
        *value = dyn.d_un.d_val;
        // The scan goes on after a match, so the last of several entries with the same tag
        // supplies the value.
        found = true;
      }
    }
    // Stops after the first dynamic section, whether or not the tag was found in it.
    break;
  }
  return found;
}

// Reads index and size once. Tags that are missing leave the members as they were, and the flag is
// set even then, so later calls do not scan again.
void KORRIN_MACHINE_DB::elf_parse_dynamic_tags() {
  if (dynamic_tags_parsed_m) return;
  uint32_t v = 0;
  if (scan_dynamic(DT_KORRIN_DSBT_INDEX, &v)) dsbt_index_m = static_cast<int32_t>(v);
  if (scan_dynamic(DT_KORRIN_DSBT_SIZE, &v)) dsbt_size_m = v;
  dynamic_tags_parsed_m = true;
}

long KORRIN_MACHINE_DB::dsbt_index() {
  if (dsbt_index_m == -1) {
    elf_parse_dynamic_tags();
    // Turns "not looked up" (-1) into "looked up, none there" (-2). elf_gen_dsbt_tags relies on -2
    // to leave the index entry out.
    if (dsbt_index_m == -1) dsbt_index_m = -2;
  }
  return dsbt_index_m;
}

// Gives 0 unless DSBT state is 1. A size of 0 also means "not read yet", so the parse is requested
// again on later calls, but its flag makes that a quick return.
unsigned long KORRIN_MACHINE_DB::dsbt_size() {
  if (dsbt_state() != 1) return 0;
  if (dsbt_size_m == 0) elf_parse_dynamic_tags();
  return dsbt_size_m;
}

// ---------------------------------------------------------------- dynamic entries

int KORRIN_MACHINE_DB::elf_build_dyntag_db(ELF_DYNAMIC_TABLE* table) {
  // The end row is recognized by its tag of -1.
  for (const EDYN_TAG* row = KORRIN_DYNTAG_DB; row->d_tag_value != -1; ++row) table->add_tag_row(row);
  return 0;
}

int KORRIN_MACHINE_DB::elf_gen_dynamic_tags(ELF_DYNAMIC_DB* db) {
  elf_gen_global_symtab_tags(db);
  elf_gen_dsbt_tags(db);
  return 0;
}

// These two entries are created for the bare-metal OSABI alone. Their zeros are replaced in
// elf_format_dynamic_tags, once the symbol order and the string table can be consulted.
void KORRIN_MACHINE_DB::elf_gen_global_symtab_tags(ELF_DYNAMIC_DB* db) {
  if (!is_baremetal_osabi()) return;
  ELF_DYNAMIC_TABLE* t = db->dynamic_table();
  if (!t) return;
  for (int32_t tag : {DT_KORRIN_GSYM_OFFSET, DT_KORRIN_GSTR_OFFSET}) {
    ELF_DYNAMIC* d = t->new_dynamic();
    d->set_tag(tag);
    d->set_val(0);
  }
}

// Base and size are placeholders for elf_format_dynamic_tags. The index gets its real value here,
// because the formatting pass has no case for it.
void KORRIN_MACHINE_DB::elf_gen_dsbt_tags(ELF_DYNAMIC_DB* db) {
  if (dsbt_state() != 1) return;
  ELF_DYNAMIC_TABLE* t = db->dynamic_table();
  if (!t) return;
  long index = dsbt_index();
  ELF_DYNAMIC* d = t->new_dynamic();
  d->set_tag(DT_KORRIN_DSBT_BASE);
  d->set_ptr(0);
  d = t->new_dynamic();
  d->set_tag(DT_KORRIN_DSBT_SIZE);
  d->set_val(0);
  // Leaves the entry out when no index was assigned; writing -2 would put 0xfffffffe into the
  // file.
  if (index != -2) {
    d = t->new_dynamic();
    d->set_tag(DT_KORRIN_DSBT_INDEX);
    d->set_val(static_cast<Elf32_Word>(index));
  }
}

// Computes the values for the entries made by elf_gen_dynamic_tags and hands them to the layout
// plan with set_dynamic_value. Entries with other tags keep what they have.
int KORRIN_MACHINE_DB::elf_format_dynamic_tags(ELF_DYNAMIC_DB* db, ELF_LAYOUT& plan) {
  ELF_DYNAMIC_TABLE* t = db->section(ELF_DYNAMIC_DB::SLOT_DYNAMIC) ? db->dynamic_table() : nullptr;
  if (!t) return 0;
  // G: the leading local symbols of the dynamic symbol table; GSTR: the lowest string offset of
  // the names of the symbols from G on.
  ELF_SECTION* dynsym = db->section(ELF_DYNAMIC_DB::SLOT_DYNSYM) ? db->symbol_table_section() : nullptr;
  ELF_SYMBOL_TABLE* symbols = dynsym ? dynsym->symbol_table_api() : nullptr;
  uint32_t g = 0, gstr = 0;
  if (symbols) {
    while (g < symbols->symnum() && symbols->symbol(g) && symbols->symbol(g)->binding() == 1) ++g;
    ELF_STRING_TABLE* strings = symbols->string_table();
    // gstr starts at 0, which would beat every offset in a plain minimum, so the first name found
    // sets it outright. Offsets 40, 12 and 27 give 12.
    bool first = true;
    for (uint32_t i = g; strings && i < symbols->symnum(); ++i) {
      OF_SYMBOL* s = symbols->symbol(i);
      unsigned long offset = 0;
      // Symbols whose name is not in the string table are left out of the minimum. If none is
      // found, gstr stays 0.
      if (!s || !strings->find_string(s->name(), &offset)) continue;
      if (first || offset < gstr) gstr = static_cast<uint32_t>(offset);
      first = false;
    }
  }
  ELF_SECTION* dsbt = nullptr;
  // Records that the lookup took place, so a missing .dsbt section is not searched for again on a
  // further DSBT_BASE entry.
  bool dsbt_searched = false;
  for (uint32_t i = 0; i < t->dynnum(); ++i) {
    ELF_DYNAMIC* d = t->dynamic(i);
    if (!d) continue;
    switch (static_cast<uint32_t>(d->tag())) {
      case DT_KORRIN_DSBT_BASE:
        if (!dsbt_searched) {
          dsbt = static_cast<ELF_SECTION*>(db->efile()->section_table()->section_name(".dsbt"));
          dsbt_searched = true;
        }
        // The address comes from the plan, not from the section itself. Without a .dsbt section
        // the entry keeps its earlier value.
        if (dsbt) plan.set_dynamic_value(d, plan.section(dsbt).addr);
        break;
      case DT_KORRIN_DSBT_SIZE: plan.set_dynamic_value(d, static_cast<Elf32_Word>(dsbt_size())); break;
      case DT_KORRIN_GSYM_OFFSET:
        // Byte offset of symbol g in the table: g = 3 with 16-byte symbols gives 48. The 16 used
        // without a symbol table has no effect on the result, because g is then 0.
        plan.set_dynamic_value(d, static_cast<Elf32_Word>(g * (symbols ? symbols->symbol_size() : 16ul)));
        break;
      case DT_KORRIN_GSTR_OFFSET: plan.set_dynamic_value(d, gstr); break;
      default: break;
    }
  }
  return 0;
}

// ---------------------------------------------------------------- ELF names and sections

bool KORRIN_MACHINE_DB::is_baremetal_osabi() {
  return is_elf() && static_cast<ELF_FILE*>(ofile_m)->ei_osabi() == 0x40;
}
bool KORRIN_MACHINE_DB::is_linux_osabi() { return is_elf() && static_cast<ELF_FILE*>(ofile_m)->ei_osabi() == 0x41; }
// Tests the same bit that elf_e_flag_name prints as EF_KORRIN_REL.
bool KORRIN_MACHINE_DB::is_e_flag_korrin_rel() {
  return is_elf() && (static_cast<ELF_FILE*>(ofile_m)->flags() & 0x1) != 0;
}

bool KORRIN_MACHINE_DB::elf_ei_osabi_name(ELF_FILE*, unsigned osabi, bool, const char** text) {
  *text = nullptr;
  if (osabi == 0x40) *text = "ELFOSABI_KORRIN_EABI";
  if (osabi == 0x41) *text = "ELFOSABI_KORRIN_LINUX";
  return *text != nullptr;
}

bool KORRIN_MACHINE_DB::elf_e_flag_name(ELF_FILE*, uint32_t bit, bool, const char** out) {
  *out = nullptr;
  if (bit == 1) *out = "EF_KORRIN_REL";
  return *out != nullptr;
}

bool KORRIN_MACHINE_DB::elf_p_type_name(ELF_SEGMENT*, uint32_t p_type, const char** out) {
  *out = nullptr;
  if (p_type == 0x70000000) *out = "PT_KORRIN_PHATTR";
  return *out != nullptr;
}

// Names the processor and vendor section types listed in KORRIN_SPECIAL_SECTIONS. A false result,
// with *out null, tells the caller that the type is not a Korrin one.
bool KORRIN_MACHINE_DB::elf_sh_type_name(ELF_SECTION*, uint32_t sh_type, const char** out) {
  *out = nullptr;
  switch (sh_type) {
    case 0x70000001: *out = "SHT_KORRIN_UNWIND"; break;
    case 0x70000002: *out = "SHT_KORRIN_PREEMPTMAP"; break;
    case 0x70000003: *out = "SHT_KORRIN_ATTRIBUTES"; break;
    case 0x7f000000: *out = "SHT_VX_ICODE"; break;
    case 0x7f000001: *out = "SHT_VX_XREF"; break;
    case 0x7f000002: *out = "SHT_VX_HANDLER"; break;
    case 0x7f000003: *out = "SHT_VX_INITINFO"; break;
    case 0x7f000004: *out = "SHT_VX_PHATTRS"; break;
    default: break;
  }
  return *out != nullptr;
}

// Translates this one name to the attribute section's ELF name, which has its row in
// KORRIN_SPECIAL_SECTIONS.
bool KORRIN_MACHINE_DB::elf_special_section_name(ELF_SECTION_TABLE*, const char* name, const char** out) {
  *out = nullptr;
  if (name && std::strcmp(name, "__VX_build_attributes") == 0) *out = ".krxabi.attributes";
  return *out != nullptr;
}

int KORRIN_MACHINE_DB::elf_build_special_section_hash(ELF_SECTION_TABLE* table) {
  for (const ELF_SPECIAL_SECTION* row = KORRIN_SPECIAL_SECTIONS; row->name; ++row) table->add_special_section(row);
  return 0;
}

int KORRIN_MACHINE_DB::of_update_section_refs(OF_SECTION_TABLE* table) {
  if (is_elf()) translate_unwind_links(table);
  return 0;
}

// ---------------------------------------------------------------- segment attributes

bool KORRIN_MACHINE_DB::is_bound(OF_SECTION* section) {
  if (!section || !is_elf()) return false;
  return static_cast<ELF_FILE*>(ofile_m)->section_seg_attr(section, 1);
}

bool KORRIN_MACHINE_DB::is_readonly(OF_SECTION* section) {
  if (!section || !is_elf()) return false;
  return static_cast<ELF_FILE*>(ofile_m)->section_seg_attr(section, 2);
}

// ---------------------------------------------------------------- text

void KORRIN_MACHINE_DB::mach_info(FHM_FILE* out) {
  OF_MACHINE_DB::mach_info(out);
  unsigned long v = isa_version();
  // Adds a line such as "ISA:3:K5000" after the base class text; a file without a version gives
  // "ISA:0:(unknown)".
  std::fprintf(out->fp(), "ISA:%ld:%s\n", static_cast<long>(v), isa_version_name(v));
}

bool KORRIN_MACHINE_DB::vxcoff_fh_cpu_info(VXCOFF_FILE*, TEXT_TABLE& table) {
  if (ofile_m->format() != OFF_VXCOFF) return false;
  // The row number is taken once, before the first cell is set, so label and value share a row
  // even if setting a cell adds one.
  int row = table.nrows();
  table.set_text(row, 0, "CPU Generation:");
  // An unrecognized header code arrives here as 0, and isa_version_name then falls back on
  // isa_version(), which can take the name from the attributes.
  table.set_text(row, 1, "%s", isa_version_name(vxcoff_fh_isa()));
  return true;
}

// ---------------------------------------------------------------- relocation types

int KORRIN_MACHINE_DB::rel_build_type_table(OF_RTEMPL_TABLE& templates) {
  // Enters the templates before the types, because the type rows refer to them by id. The table
  // stores pointers into the constant array, so no copies need to be freed.
  for (const OF_RELOC_TEMPLATE* t = OF_KORRIN_RTEMPL_DB; t->id != OF_TABLE_END; ++t) templates[t->id] = t;
  if (is_elf()) {
    rel_add_machine_reloc_types(templates, OF_KORRIN_ELF_RELOC_TYPE_DB);
  } else if (ofile_m->format() == OFF_VXCOFF) {
    // VXCOFF takes the common types as well as the Korrin ones, while ELF needs its single table.
    // For other formats just the templates are entered.
    rel_add_machine_reloc_types(templates, OF_COMMON_VXCOFF_RELOC_TYPE_DB);
    rel_add_machine_reloc_types(templates, OF_KORRIN_VXCOFF_RELOC_TYPE_DB);
  }
  return 1;
}

}  // namespace OFE
