/*
 * Reads and writes the ISA version of Nivo and Ostra object files and turns their build attributes
 * into text, with a small database for Welo targets. Nivo facts can sit in three places, asked in
 * a fixed order: the "nivoabi" attributes of ELF files, the "VX" attributes, and the VX-COFF
 * header code. Setting the Nivo version writes the places that fit the file's format and then
 * reads the result back. Tag numbers depend on vendor and machine, so the text and hash methods
 * test the vendor name before they use a tag id.
 */
#include "objfile/OBJEDIT04/nivo_mach.h"

#include <cstring>

#include "base/CONTAINERS/text_table.h"
#include "objfile/OBJEDIT04/object_file.h"

namespace OFE {

// ---------------------------------------------------------------- tables

const OFBA_TAG OFBA_NIVOABI_TAG_DB[] = {
    {4, "Tag_ISA", "nivoabi"},
    {6, "Tag_Code_Model", "nivoabi"},
    {8, "Tag_Data_Model", "nivoabi"},
    {OF_TABLE_END, nullptr, nullptr},
};

// Carries the same three facts as the "nivoabi" tags 4, 6 and 8 under other numbers, and adds the
// ABI, which has no "nivoabi" tag in the table above.
const OFBA_TAG OFBA_VX_NIVO_TAG_DB[] = {
    {256, "Tag_ISA", "VX"},
    {258, "Tag_Code_Model", "VX"},
    {260, "Tag_Data_Model", "VX"},
    {262, "Tag_ABI", "VX"},
    {OF_TABLE_END, nullptr, nullptr},
};

// Tag 258 is the code model for Nivo but the Welo tag here, so a tag number can't be read without
// knowing the machine.
const OFBA_TAG OFBA_VX_OSTRA_TAG_DB[] = {
    {256, "Tag_ISA", "VX"},
    {258, "Tag_Welo", "VX"},
    {OF_TABLE_END, nullptr, nullptr},
};

// Welo uses number 262, which is the ABI tag in the Nivo table; the two tables must not be entered
// for the same machine.
const OFBA_TAG OFBA_VX_WELO_TAG_DB[] = {
    {262, "Tag_Welo", "VX"},
    {OF_TABLE_END, nullptr, nullptr},
};

// 0x11d and 0x120 repeat common template ids with other flags: these rows are the ones Nivo files get.
const OF_RELOC_TEMPLATE OF_NIVO_RTEMPL_DB[] = {
    {0x11d, "OFR_RELWORD", 0x4004, 0xffffffff, 3, 16, 0, 16, 0},
    {0x120, "OFR_PCRWORD", 0x4005, 0xffffffff, 1, 16, 0, 16, 0},
    {0x400, "OFR_NIVO_PCR20_SRC", 0x4005, 0xffffffff, 1, 20, 0, 48, 0},
    {0x401, "OFR_NIVO_PCR20_DST", 0x4005, 0xffffffff, 1, 20, 0, 48, 0},
    {0x402, "OFR_NIVO_PCR20_ODST", 0x4005, 0xffffffff, 1, 20, 0, 64, 0},
    {0x403, "OFR_NIVO_EXT20_SRC", 0x4004, 0xffffffff, 2, 20, 0, 48, 0},
    {0x404, "OFR_NIVO_EXT20_DST", 0x4004, 0xffffffff, 2, 20, 0, 48, 0},
    {0x405, "OFR_NIVO_EXT20_ODST", 0x4004, 0xffffffff, 2, 20, 0, 64, 0},
    {0x406, "OFR_NIVO_REL20_SRC", 0x4004, 0xffffffff, 2, 20, 0, 32, 0},
    {0x407, "OFR_NIVO_REL20_DST", 0x4004, 0xffffffff, 2, 20, 0, 32, 0},
    {0x408, "OFR_NIVO_PCR16", 0x4005, 0xffffffff, 1, 16, 0, 16, 0},
    {0x409, "OFR_NIVO_PCR20_CALL", 0x4005, 0xffffffff, 1, 20, 0, 32, 0},
    {0x40a, "OFR_NIVO_REL16", 0x4004, 0xffffffff, 3, 16, 0, 16, 0},
    {0x40b, "OFR_NIVO_HI16", 0x4004, 0xffffffff, 3, 16, 0, 16, 16},
    {OF_TABLE_END, nullptr, 0, 0, 0, 0, 0, 0, 0},
};const OF_RELOC_TYPE OF_NIVO_ELF_RELOC_TYPE_DB[] = {
    {"R_NIVO_NONE", 0, 0x100, nullptr},
    {"R_NIVO_ABS32", 1, 0x11e, nullptr},
    {"R_NIVO_ABS16", 2, 0x11d, nullptr},
    {"R_NIVO_ABS8", 3, 0x11c, nullptr},
    {"R_NIVO_PCR16", 4, 0x120, nullptr},
    {"R_NIVO_PCR20_SRC", 5, 0x400, nullptr},
    {"R_NIVO_PCR20_DST", 6, 0x401, nullptr},
    {"R_NIVO_PCR20_ODST", 7, 0x402, nullptr},
    {"R_NIVO_EXT20_SRC", 8, 0x403, nullptr},
    {"R_NIVO_EXT20_DST", 9, 0x404, nullptr},
    {"R_NIVO_EXT20_ODST", 10, 0x405, nullptr},
    {"R_NIVO_REL20_SRC", 11, 0x406, nullptr},
    {"R_NIVO_REL20_DST", 12, 0x407, nullptr},
    {"R_NIVO_PCR16_NIVOX", 13, 0x408, nullptr},
    {"R_NIVO_PCR20_CALL", 14, 0x409, nullptr},
    {"R_NIVO_ABS16_NIVOX", 15, 0x40a, nullptr},
    {"R_NIVO_ABS_HI16", 16, 0x40b, nullptr},
    {nullptr, OF_TABLE_END, 0, nullptr},
};const OF_RELOC_TYPE OF_NIVO_VXCOFF_RELOC_TYPE_DB[] = {
    {"R_RELWORD", 16, 0x11d, nullptr},
    {"R_PCRWORD", 19, 0x120, nullptr},
    {"R_NIVO_PCR20_SRC", 151, 0x400, nullptr},
    {"R_NIVO_PCR20_DST", 152, 0x401, nullptr},
    {"R_NIVO_PCR20_ODST", 153, 0x402, nullptr},
    {"R_NIVO_EXT20_SRC", 154, 0x403, nullptr},
    {"R_NIVO_EXT20_DST", 155, 0x404, nullptr},
    {"R_NIVO_EXT20_ODST", 156, 0x405, nullptr},
    {"R_NIVO_REL20_SRC", 157, 0x406, nullptr},
    {"R_NIVO_REL20_DST", 158, 0x407, nullptr},
    {"R_NIVO_PCR16", 159, 0x408, nullptr},
    {"R_NIVO_PCR20_CALL", 160, 0x409, nullptr},
    {"R_NIVO_REL16", 161, 0x40a, nullptr},
    {nullptr, OF_TABLE_END, 0, nullptr},
};const OF_RELOC_TEMPLATE OF_OSTRA_RTEMPL_DB[] = {
    {0x900, "OFR_OSTRA_PCR9_BR", 0x5, 0xffffffff, 1, 9, 7, 16, 1},
    {0x901, "OFR_OSTRA_HI16", 0x4804, 0xffffffff, 2, 16, 0, 16, 16},
    {0x902, "OFR_OSTRA_LO16", 0x4004, 0xffffffff, 2, 16, 0, 16, 0},
    {0x903, "OFR_OSTRA_S16", 0x4, 0xffffffff, 1, 16, 0, 16, 0},
    {0x904, "OFR_OSTRA_U3_B", 0x4, 0xffffffff, 2, 3, 7, 16, 0},
    {0x905, "OFR_OSTRA_U3_H", 0x4, 0xffffffff, 2, 3, 7, 16, 1},
    {0x906, "OFR_OSTRA_U3_W", 0x4, 0xffffffff, 2, 3, 7, 16, 2},
    {0x907, "OFR_OSTRA_U6_B", 0x4, 0xffffffff, 2, 6, 7, 16, 0},
    {0x908, "OFR_OSTRA_U6_H", 0x4, 0xffffffff, 2, 6, 7, 16, 1},
    {0x909, "OFR_OSTRA_U6_W", 0x4, 0xffffffff, 2, 6, 7, 16, 2},
    {0x90a, "OFR_OSTRA_U16_B", 0x4, 0xffffffff, 2, 16, 16, 32, 0},
    {0x90b, "OFR_OSTRA_U16_H", 0x4, 0xffffffff, 2, 16, 16, 32, 1},
    {0x90c, "OFR_OSTRA_U16_W", 0x4, 0xffffffff, 2, 16, 16, 32, 2},
    {0x90d, "OFR_OSTRA_U19_B", 0x4, 0xffffffff, 2, 19, 0, 32, 0},
    {0x90e, "OFR_OSTRA_U19_H", 0x4, 0xffffffff, 2, 19, 0, 32, 1},
    {0x90f, "OFR_OSTRA_U19_W", 0x4, 0xffffffff, 2, 19, 0, 32, 2},
    {0x910, "OFR_OSTRA_SBR_U19_B", 0x8004, 0xffffffff, 2, 19, 0, 32, 0},
    {0x911, "OFR_OSTRA_SBR_U19_H", 0x8004, 0xffffffff, 2, 19, 0, 32, 1},
    {0x912, "OFR_OSTRA_SBR_U19_W", 0x8004, 0xffffffff, 2, 19, 0, 32, 2},
    {0x913, "OFR_OSTRA_PCR16_BR", 0x5, 0xffffffff, 1, 16, 16, 32, 1},
    {0x914, "OFR_OSTRA_PCR16_SLA", 0x5, 0xffffffff, 2, 16, 16, 32, 1},
    {OF_TABLE_END, nullptr, 0, 0, 0, 0, 0, 0, 0},
};const OF_RELOC_TYPE OF_OSTRA_ELF_RELOC_TYPE_DB[] = {
    {"R_OSTRA_NONE", 0, 0x100, nullptr},
    {"R_OSTRA_ABS32", 1, 0x11e, nullptr},
    {"R_OSTRA_ABS16", 2, 0x11d, nullptr},
    {"R_OSTRA_ABS8", 3, 0x11c, nullptr},
    {"R_OSTRA_PCR16", 4, 0x120, nullptr},
    {"R_OSTRA_PCR9_BR", 5, 0x900, nullptr},
    {"R_OSTRA_HI16", 6, 0x901, nullptr},
    {"R_OSTRA_LO16", 7, 0x902, nullptr},
    {"R_OSTRA_S16", 8, 0x903, nullptr},
    {"R_OSTRA_U3_B", 9, 0x904, nullptr},
    {"R_OSTRA_U3_H", 10, 0x905, nullptr},
    {"R_OSTRA_U3_W", 11, 0x906, nullptr},
    {"R_OSTRA_U6_B", 12, 0x907, nullptr},
    {"R_OSTRA_U6_H", 13, 0x908, nullptr},
    {"R_OSTRA_U6_W", 14, 0x909, nullptr},
    {"R_OSTRA_U16_B", 15, 0x90a, nullptr},
    {"R_OSTRA_U16_H", 16, 0x90b, nullptr},
    {"R_OSTRA_U16_W", 17, 0x90c, nullptr},
    {"R_OSTRA_U19_B", 18, 0x90d, nullptr},
    {"R_OSTRA_U19_H", 19, 0x90e, nullptr},
    {"R_OSTRA_U19_W", 20, 0x90f, nullptr},
    {"R_OSTRA_SBR_U19_B", 21, 0x910, nullptr},
    {"R_OSTRA_SBR_U19_H", 22, 0x911, nullptr},
    {"R_OSTRA_SBR_U19_W", 23, 0x912, nullptr},
    {"R_OSTRA_PCR16_BR", 24, 0x913, nullptr},
    {"R_OSTRA_PCR16_SLA", 25, 0x914, nullptr},
    {nullptr, OF_TABLE_END, 0, nullptr},
};namespace {

// The version numbers are also used as code models when no attribute gives one, see
// get_code_model().
const MACH_ISA_NAME nivo_isa[] = {{1, "Nivo"}, {2, "NivoX"}, {0, nullptr}};
// The order matters: a version is the upper part of the header code plus one, so Ostra Lumo,
// version 3, has code 0x20.
const MACH_ISA_NAME ostra_isa[] = {
    {1, "Ostra Rano"}, {2, "Ostra Rilo"}, {3, "Ostra Lumo"}, {4, "Ostra Pira"}, {5, "Ostra Sedo"}, {0, nullptr}};

// The "nivoabi" tag table has no place in this descriptor, which is why of_build_tag_hash() and
// of_tag_value() below handle that vendor themselves.
const SMALL_MACH_DESC nivo_desc = {2,
                                   0xa0,
                                   105,
                                   8,
                                   nivo_isa,
                                   OFBA_VX_NIVO_TAG_DB,
                                   OF_NIVO_RTEMPL_DB,
                                   OF_NIVO_ELF_RELOC_TYPE_DB,
                                   OF_NIVO_VXCOFF_RELOC_TYPE_DB,
                                   true};
// The null is the VX-COFF relocation table: Ostra supplies relocation types for ELF only, although
// its header code is read and written for VX-COFF.
const SMALL_MACH_DESC ostra_desc = {9,       0xa2, 143, 8, ostra_isa, OFBA_VX_OSTRA_TAG_DB, OF_OSTRA_RTEMPL_DB,
                                    OF_OSTRA_ELF_RELOC_TYPE_DB, nullptr, true};

}  // namespace

// ---------------------------------------------------------------- Nivo

NIVO_MACHINE_DB::NIVO_MACHINE_DB(OBJECT_FILE* ofile) : SMALL_MACHINE_DB(ofile, nivo_desc) {}

// Success is told by the return value and not by the number, so callers can tell a recorded 0 from
// a missing tag. On failure *value keeps what the caller put there.
bool NIVO_MACHINE_DB::nivoabi_tag(unsigned long tag, unsigned long* value) {
  if (!is_elf() || !ofile_m->build_attributes_exist()) return false;
  OFBA_ATTR* a = ofile_m->battr("nivoabi", tag);
  if (!a) return false;
  *value = a->uval();
  return true;
}

unsigned long NIVO_MACHINE_DB::find_isa_version() {
  unsigned long v = 0;
  // A "nivoabi" version wins even when it is 0; the base class search runs only when the tag is
  // missing.
  if (nivoabi_tag(4, &v)) return v;
  return SMALL_MACHINE_DB::find_isa_version();
}

unsigned long NIVO_MACHINE_DB::vxcoff_fh_isa() {
  // Needed first because 0x00 is the valid code of version 1: without it, a zero code from another
  // format would pass for plain Nivo.
  if (!is_vxcoff()) return 0;
  uint32_t code = header_code();
  // The whole code is compared, with no bits masked off, so 0x11 gives 0 and not version 2.
  return code == 0x00 ? 1 : code == 0x10 ? 2 : 0;
}

// Every version but 2 is written as 0x00, the code of version 1; set_isa_header() keeps other
// versions from getting here.
void NIVO_MACHINE_DB::set_vxcoff_fh_isa(unsigned long version) { set_header_code(version == 2 ? 0x10 : 0x00); }

// Versions 1 and 2 have their code; others leave the header alone.
void NIVO_MACHINE_DB::set_isa_header(unsigned long version) {
  if (version == 1 || version == 2) set_vxcoff_fh_isa(version);
}

// Records the version in the file, or with cache_only just in this object. A full call on a
// VX-COFF file that supports attributes writes both VX tag 256 and the header code, so that both
// sources agree for versions 1 and 2.
void NIVO_MACHINE_DB::set_isa_version(unsigned long version, bool cache_only) {
  if (cache_only) {
    // Nothing in the file changes on this path, and the read-back check is skipped too.
    isa_version_m = static_cast<uint32_t>(version);
    return;
  }
  if (ofile_m->build_attributes_supported()) {
    if (is_elf()) {
      // Creation may yield no attribute; the version is then left unwritten here and the read-back
      // at the end works on what the file holds.
      if (OFBA_ATTR* a = ofile_m->battr_create("nivoabi", 4)) a->set_uval(version);
    } else {
      // Formats other than ELF take the VX tag because nivoabi_tag() looks in ELF files only.
      ofile_m->vx_battr_set_uval(256, version);
    }
  }
  if (is_vxcoff()) set_isa_header(version);
  // Must stay last: find_isa_version() reads what the steps above left in the file, and that is
  // compared with the version asked for.
  check_isa_recorded(version, find_isa_version());
}

// Returns 1 for small and 2 for large code, or 0 when no source knows. The VX tag counts only when
// nonzero, while a "nivoabi" tag of 0 ends the search.
unsigned long NIVO_MACHINE_DB::get_code_model() {
  unsigned long v = 0;
  if (nivoabi_tag(6, &v)) return v;
  if ((v = vx_tag(258)) != 0) return v;
  unsigned long isa = vxcoff_fh_isa();
  // Without attributes the generation decides: Nivo, 1, means small code and NivoX, 2, means large
  // code.
  return isa == 1 || isa == 2 ? isa : 0;
}

unsigned long NIVO_MACHINE_DB::get_data_model() {
  unsigned long v = 0;
  if (nivoabi_tag(8, &v)) return v;
  if ((v = vx_tag(260)) != 0) return v;
  unsigned long isa = vxcoff_fh_isa();
  // Unlike the code model, both generations fall back on small data. A NivoX VX-COFF file without
  // attributes is thus "large code" with "small data".
  return isa == 1 || isa == 2 ? 1 : 0;
}

// Never returns 0: without the VX tag the file format decides, 2 (EABI) for ELF and 1 (COFF ABI)
// for the rest.
unsigned long NIVO_MACHINE_DB::abi_version() {
  if (unsigned long v = vx_tag(262)) return v;
  return is_elf() ? 2 : 1;
}

// Here 0 is not looked up in the file, unlike in abi_version_name(); it reads as "(unknown code)".
const char* NIVO_MACHINE_DB::code_model_name(unsigned long value) {
  return value == 1 ? "small code" : value == 2 ? "large code" : "(unknown code)";
}

const char* NIVO_MACHINE_DB::data_model_name(unsigned long value) {
  return value == 1 ? "small data" : value == 2 ? "large data" : value == 3 ? "restricted large data" : "(unknown data)";
}

const char* NIVO_MACHINE_DB::abi_version_name(unsigned long value) {
  // A 0 asks for the ABI of this file, so an ELF file without the tag reads as "EABI".
  if (value == 0) value = abi_version();
  return value == 1 ? "COFF ABI" : value == 2 ? "EABI" : "(unknown)";
}

const char* NIVO_MACHINE_DB::vx_tag_text(unsigned long tag, unsigned long value) {
  switch (tag) {
    case 256: return isa_version_name(value);
    case 258: return code_model_name(value);
    case 260: return data_model_name(value);
    case 262: return abi_version_name(value);
    default: return nullptr;
  }
}

// Handles the "nivoabi" vendor and passes tags of other vendors, or with no vendor, to the base
// class. The vendor test must precede the id test, since small ids such as 4 are not unique to
// "nivoabi".
bool NIVO_MACHINE_DB::of_tag_value(const OFBA_TAG* tag, const OFBA_AVAL* value, const char** text) {
  if (!tag || !tag->vendor || std::strcmp(tag->vendor, "nivoabi") != 0)
    return SMALL_MACHINE_DB::of_tag_value(tag, value, text);
  // A missing value counts as 0, so the naming calls below never touch a null pointer.
  unsigned long v = value ? value->uval : 0;
  *text = tag->id == 4 ? isa_version_name(v) : tag->id == 6 ? code_model_name(v) : tag->id == 8 ? data_model_name(v)
                                                                                                  : nullptr;
  // Reached for "nivoabi" tags other than 4, 6 and 8, or when a name came back null. The common
  // method gets a local copy, so it has a value to work with even when the caller gave none, and
  // the caller's const value stays untouched.
  if (!*text) {
    OFBA_AVAL copy;
    if (value) copy = *value;
    OF_MACHINE_DB::of_tag_value(tag, &copy, text);
  }
  return *text != nullptr;
}

// Adds the "nivoabi" rows after the base class has done its part; sections of other vendors get
// nothing more here.
int NIVO_MACHINE_DB::of_build_tag_hash(OFBA_VENDOR_SCN* vscn) {
  SMALL_MACHINE_DB::of_build_tag_hash(vscn);
  if (std::strcmp(vscn->vendor_name(), "nivoabi") == 0) enter_tag_rows(vscn, OFBA_NIVOABI_TAG_DB);
  return 0;
}

bool NIVO_MACHINE_DB::ofba_arg_types(const OFBA_TAG* tag, unsigned* arg_types) {
  // The ids listed here must match the rows of OFBA_NIVOABI_TAG_DB; a tag added there as a number
  // needs its id here as well.
  if (tag && tag->vendor && std::strcmp(tag->vendor, "nivoabi") == 0 && (tag->id == 4 || tag->id == 6 || tag->id == 8)) {
    *arg_types = OFBA_ARG_NUMBER;
    return true;
  }
  return OF_MACHINE_DB::ofba_arg_types(tag, arg_types);
}

// ---------------------------------------------------------------- Ostra

OSTRA_MACHINE_DB::OSTRA_MACHINE_DB(OBJECT_FILE* ofile) : SMALL_MACHINE_DB(ofile, ostra_desc) {}

unsigned long OSTRA_MACHINE_DB::vxcoff_fh_isa() {
  if (!is_vxcoff()) return 0;
  // Drops the low four bits, so 0x20 and 0x23 both give 3. Codes from 0x50 up give 0, unknown.
  uint32_t k = header_code() >> 4;
  return k <= 4 ? k + 1 : 0;
}

void OSTRA_MACHINE_DB::set_vxcoff_fh_isa(unsigned long version) {
  // Inverse of vxcoff_fh_isa(): version 5 is written as 0x40. Versions outside 1 to 5 leave the
  // header alone, and the test also keeps version 0 from wrapping around in the subtraction.
  if (version >= 1 && version <= 5) set_header_code(static_cast<uint32_t>(version - 1) << 4);
}

const char* OSTRA_MACHINE_DB::vx_tag_text(unsigned long tag, unsigned long value) {
  if (tag == 256) return isa_version_name(value);
  // The text is fixed: the tag's value does not show in it.
  if (tag == 258) return "Welo Tag";
  return nullptr;
}

// The common texts come first here: they are asked by tag number alone.
bool OSTRA_MACHINE_DB::of_tag_value(const OFBA_TAG* tag, const OFBA_AVAL* value, const char** text) {
  // The copy gives the common method a value it may work on even when the caller passed null, and
  // the VX lookup below reuses it.
  OFBA_AVAL copy;
  if (value) copy = *value;
  if (OF_MACHINE_DB::of_tag_value(tag, &copy, text)) return true;
  *text = nullptr;
  // Only VX tags may reach vx_tag_text(), because it sees the bare number and would give another
  // vendor's 256 an ISA name.
  if (tag && tag->vendor && std::strcmp(tag->vendor, "VX") == 0) *text = vx_tag_text(tag->id, copy.uval);
  return *text != nullptr;
}

// ---------------------------------------------------------------- Welo

int WELO_MACHINE_DB::of_build_tag_hash(OFBA_VENDOR_SCN* vscn) {
  // Goes straight to the common class, then enters the single Welo row for the "VX" vendor section
  // only.
  OF_MACHINE_DB::of_build_tag_hash(vscn);
  if (std::strcmp(vscn->vendor_name(), "VX") == 0) enter_tag_rows(vscn, OFBA_VX_WELO_TAG_DB);
  return 0;
}

bool WELO_MACHINE_DB::vxcoff_fh_cpu_info(VXCOFF_FILE*, TEXT_TABLE& table) {
  // A false return leaves the table as it was.
  if (ofile_m->format() != OFF_VXCOFF) return false;
  // The row index is taken once, before either cell is written, so that label and text land in the
  // same new row at the end of the table.
  int row = table.nrows();
  table.set_text(row, 0, "CPU Generation:");
  table.set_text(row, 1, "%s", "Welo Target");
  return true;
}

}  // namespace OFE
