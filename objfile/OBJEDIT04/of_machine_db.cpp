/*
 * Gives the generic machine answers about an object file, and picks the database object for a
 * machine number. Static rows feed two kinds of lookup: tag rows are checked and entered by
 * address in a vendor subsection's map, while relocation rows are copied, registered under both
 * template and number, and linked to a template. The format, and for ELF the e_machine field,
 * decides which relocation rows are used. Problems found on the way go to the file's error state
 * while the loops carry on, so a caller sees them there and, for tag rows, in the result as well.
 */
#include "objfile/OBJEDIT04/of_machine_db.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/FILEIO/fhm.h"
#include "base/CONTAINERS/text_table.h"
#include "objfile/OBJEDIT04/arm_mach.h"
#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/elf_section.h"
#include "objfile/OBJEDIT04/korrin_mach.h"
#include "objfile/OBJEDIT04/maro_mach.h"
#include "objfile/OBJEDIT04/nivo_mach.h"
#include "objfile/OBJEDIT04/object_file.h"
#include "objfile/OBJEDIT04/of_build_attr.h"
#include "objfile/OBJEDIT04/pellan_mach.h"

namespace OFE {

// Rows must outlive every tag map built from them, because the map keeps their addresses. The loop
// that reads them stops at the id OF_TABLE_END, so that row has to stay last.
const OFBA_TAG OFBA_VX_TAG_DB[] = {
    {4, "Tag_RTS_Vendor", "VX"},       {5, "Tag_Producer_Name", "VX"},    {6, "Tag_Exceptions", "VX"},
    {8, "Tag_Producer_VMajor", "VX"},  {10, "Tag_Producer_VMinor", "VX"}, {12, "Tag_Producer_VPatch", "VX"},
    {64, "Tag_Marked_Pro", "VX"},      {OF_TABLE_END, nullptr, nullptr},
};

// Templates shared by the relocation types below, which refer to them by the id in the first
// column. The ids start at 0x100 because rel_add_machine_reloc_types looks a template up only for
// ids above 255; a smaller id here would never be linked.
const OF_RELOC_TEMPLATE OF_COMMON_RTEMPL_DB[] = {
    {0x100, "OFR_NONE", 0x1004, 0xffffffff, 0, 0, 0, 0, 0},
    {0x101, "OFR_ABS", 0x4, 0xffffffff, 0, 0, 0, 0, 0},
    {0x102, "OFRE_ADD", 0x8, 0xffffffff, 0, 0, 0, 0, 0},
    {0x103, "OFRE_SUB", 0x8, 0xffffffff, 0, 0, 0, 0, 0},
    {0x104, "OFRE_NEG", 0xa, 0xffffffff, 0, 0, 0, 0, 0},
    {0x105, "OFRE_MPY", 0x8, 0xffffffff, 0, 0, 0, 0, 0},
    {0x106, "OFRE_DIV", 0x8, 0xffffffff, 0, 0, 0, 0, 0},
    {0x107, "OFRE_MOD", 0x8, 0xffffffff, 0, 0, 0, 0, 0},
    {0x108, "OFRE_SR", 0x8, 0xffffffff, 0, 0, 0, 0, 0},
    {0x109, "OFRE_ASR", 0x8, 0xffffffff, 0, 0, 0, 0, 0},
    {0x10a, "OFRE_SL", 0x8, 0xffffffff, 0, 0, 0, 0, 0},
    {0x10b, "OFRE_AND", 0x8, 0xffffffff, 0, 0, 0, 0, 0},
    {0x10c, "OFRE_OR", 0x8, 0xffffffff, 0, 0, 0, 0, 0},
    {0x10d, "OFRE_XOR", 0x8, 0xffffffff, 0, 0, 0, 0, 0},
    {0x10e, "OFRE_NOTB", 0xa, 0xffffffff, 0, 0, 0, 0, 0},
    {0x10f, "OFRE_ULDFLD", 0x120, 0xffffffff, 2, 0, 0, 0, 0},
    {0x110, "OFRE_SLDFLD", 0x120, 0xffffffff, 1, 0, 0, 0, 0},
    {0x111, "OFRE_USTFLD", 0x140, 0xffffffff, 2, 0, 0, 0, 0},
    {0x112, "OFRE_SSTFLD", 0x140, 0xffffffff, 1, 0, 0, 0, 0},
    {0x113, "OFRE_PUSH", 0x14, 0xffffffff, 0, 0, 0, 0, 0},
    {0x114, "OFRE_PUSHSK", 0x210, 0xffffffff, 0, 0, 0, 0, 0},
    {0x115, "OFRE_PUSHUK", 0x210, 0xffffffff, 0, 0, 0, 0, 0},
    {0x116, "OFRE_PUSHPC", 0x410, 0xffffffff, 0, 0, 0, 0, 0},
    {0x117, "OFRE_DUP", 0x10, 0xffffffff, 0, 0, 0, 0, 0},
    {0x118, "OFRE_XSTFLD", 0x140, 0xffffffff, 3, 0, 0, 0, 0},
    {0x119, "OFRM_RANGE", 0x280, 0xffffffff, 0, 0, 0, 0, 0},
    {0x11a, "OFRM_OBJ", 0x84, 0xffffffff, 0, 0, 0, 0, 0},
    {0x11b, "OFRM_DWARF_LENGTH", 0x280, 0xffffffff, 0, 0, 0, 0, 0},
    {0x11c, "OFR_RELBYTE", 0x4, 0xffffffff, 0, 8, 0, 8, 0},
    {0x11d, "OFR_RELWORD", 0x4, 0xffffffff, 3, 16, 0, 16, 0},
    {0x11e, "OFR_RELLONG", 0x4, 0xffffffff, 0, 32, 0, 32, 0},
    {0x11f, "OFR_PCRBYTE", 0x5, 0xffffffff, 1, 8, 0, 8, 0},
    {0x120, "OFR_PCRWORD", 0x5, 0xffffffff, 1, 16, 0, 16, 0},
    {0x121, "OFR_PCRLONG", 0x5, 0xffffffff, 0, 32, 0, 32, 0},
    {OF_TABLE_END, nullptr, 0, 0, 0, 0, 0, 0, 0},
};

// Each row gives a type's name, its number in the file, the template id, and a template pointer
// that is filled only in the registered copy. For example R_RELWORD is number 16 and uses template
// 0x11d, OFR_RELWORD. The end mark stands in the number column, as R_ABS already uses number 0.
const OF_RELOC_TYPE OF_COMMON_VXCOFF_RELOC_TYPE_DB[] = {
    {"R_ABS", 0, 0x101, nullptr},         {"R_NONE", 150, 0x100, nullptr},      {"RE_ADD", 0x4000, 0x102, nullptr},
    {"RE_SUB", 0x4001, 0x103, nullptr},   {"RE_NEG", 0x4002, 0x104, nullptr},   {"RE_MPY", 0x4003, 0x105, nullptr},
    {"RE_DIV", 0x4004, 0x106, nullptr},   {"RE_MOD", 0x4005, 0x107, nullptr},   {"RE_SR", 0x4006, 0x108, nullptr},
    {"RE_ASR", 0x4007, 0x109, nullptr},   {"RE_SL", 0x4008, 0x10a, nullptr},    {"RE_AND", 0x4009, 0x10b, nullptr},
    {"RE_OR", 0x400a, 0x10c, nullptr},    {"RE_XOR", 0x400b, 0x10d, nullptr},   {"RE_NOTB", 0x400c, 0x10e, nullptr},
    {"RE_ULDFLD", 0x400d, 0x10f, nullptr}, {"RE_SLDFLD", 0x400e, 0x110, nullptr}, {"RE_USTFLD", 0x400f, 0x111, nullptr},
    {"RE_SSTFLD", 0x4010, 0x112, nullptr}, {"RE_PUSH", 0x4011, 0x113, nullptr}, {"RE_PUSHSK", 0x4012, 0x114, nullptr},
    {"RE_PUSHUK", 0x4013, 0x115, nullptr}, {"RE_PUSHPC", 0x4014, 0x116, nullptr}, {"RE_DUP", 0x4015, 0x117, nullptr},
    {"RE_XSTFLD", 0x4016, 0x118, nullptr}, {"RM_RANGE", 0x5000, 0x119, nullptr}, {"RM_OBJ", 0x5001, 0x11a, nullptr},
    {"RM_DWARF_LENGTH", 0x5002, 0x11b, nullptr}, {"R_RELBYTE", 15, 0x11c, nullptr}, {"R_RELWORD", 16, 0x11d, nullptr},
    {"R_RELLONG", 17, 0x11e, nullptr},    {"R_PCRBYTE", 18, 0x11f, nullptr},    {"R_PCRWORD", 19, 0x120, nullptr},
    {"R_PCRLONG", 20, 0x121, nullptr},    {nullptr, OF_TABLE_END, 0, nullptr},
};

// The relocation types of Intel 80386 ELF files (EM_386). The data and PC-relative types have the
// common templates; the types of dynamic linking and thread-local storage have none.
const OF_RELOC_TYPE OF_I386_ELF_RELOC_TYPE_DB[] = {
    {"R_386_NONE", 0, 0x100, nullptr},          {"R_386_32", 1, 0x11e, nullptr},
    {"R_386_PC32", 2, 0x121, nullptr},          {"R_386_GOT32", 3, 0, nullptr},
    {"R_386_PLT32", 4, 0, nullptr},             {"R_386_COPY", 5, 0, nullptr},
    {"R_386_GLOB_DAT", 6, 0, nullptr},          {"R_386_JMP_SLOT", 7, 0, nullptr},
    {"R_386_RELATIVE", 8, 0, nullptr},          {"R_386_GOTOFF", 9, 0, nullptr},
    {"R_386_GOTPC", 10, 0, nullptr},            {"R_386_32PLT", 11, 0, nullptr},
    {"R_386_TLS_TPOFF", 14, 0, nullptr},        {"R_386_TLS_IE", 15, 0, nullptr},
    {"R_386_TLS_GOTIE", 16, 0, nullptr},        {"R_386_TLS_LE", 17, 0, nullptr},
    {"R_386_TLS_GD", 18, 0, nullptr},           {"R_386_TLS_LDM", 19, 0, nullptr},
    {"R_386_16", 20, 0x11d, nullptr},           {"R_386_PC16", 21, 0x120, nullptr},
    {"R_386_8", 22, 0x11c, nullptr},            {"R_386_PC8", 23, 0x11f, nullptr},
    {"R_386_TLS_GD_32", 24, 0, nullptr},        {"R_386_TLS_GD_PUSH", 25, 0, nullptr},
    {"R_386_TLS_GD_CALL", 26, 0, nullptr},      {"R_386_TLS_GD_POP", 27, 0, nullptr},
    {"R_386_TLS_LDM_32", 28, 0, nullptr},       {"R_386_TLS_LDM_PUSH", 29, 0, nullptr},
    {"R_386_TLS_LDM_CALL", 30, 0, nullptr},     {"R_386_TLS_LDM_POP", 31, 0, nullptr},
    {"R_386_TLS_LDO_32", 32, 0, nullptr},       {"R_386_TLS_IE_32", 33, 0, nullptr},
    {"R_386_TLS_LE_32", 34, 0, nullptr},        {"R_386_TLS_DTPMOD32", 35, 0, nullptr},
    {"R_386_TLS_DTPOFF32", 36, 0, nullptr},     {"R_386_TLS_TPOFF32", 37, 0, nullptr},
    {"R_386_SIZE32", 38, 0, nullptr},           {"R_386_TLS_GOTDESC", 39, 0, nullptr},
    {"R_386_TLS_DESC_CALL", 40, 0, nullptr},    {"R_386_TLS_DESC", 41, 0, nullptr},
    {"R_386_IRELATIVE", 42, 0, nullptr},        {"R_386_GOT32X", 43, 0, nullptr},
    {nullptr, OF_TABLE_END, 0, nullptr},
};

// Returns a newly allocated database; a number without a case of its own, 0 included, gets the
// generic base class. Case 1 must keep creating an ARM_MACHINE_DB, since ARM_api casts on the
// strength of machine() being 1.
OF_MACHINE_DB* OF_MACHINE_DB::machine_db(OBJECT_FILE* ofile, int machine) {
  switch (machine) {
    case 1: return new ARM_MACHINE_DB(ofile);
    case 2: return new NIVO_MACHINE_DB(ofile);
    case 3: return new MARO_MACHINE_DB(ofile);
    case 4: return new TASKO_MACHINE_DB(ofile);
    case 5: return new PELLAN_MACHINE_DB(ofile);
    case 6: return new KORRIN_MACHINE_DB(ofile);
    case 7: return new PELLANPLUS_MACHINE_DB(ofile);
    case 8: return new WELO_MACHINE_DB(ofile);
    case 9: return new OSTRA_MACHINE_DB(ofile);
    default: return new OF_MACHINE_DB(ofile);
  }
}

// Every line is printed even when its value is not recognised: an unknown format or byte order
// leaves the text after the colon empty.
void OF_MACHINE_DB::mach_info(FHM_FILE* out) {
  FILE* fp = out->fp();
  std::fprintf(fp, "FILE:\"%s\"\n", ofile_m->name());
  int format = ofile_m->format();
  std::fprintf(fp, "FORMAT:%s\n", format == OFF_VXCOFF ? "COFF" : format == OFF_ELF ? "ELF" : "");
  std::fprintf(fp, "FORMAT_VER:%s\n", OBJECT_FILE::format_version_name(ofile_m->format_version()));
  std::fprintf(fp, "MACHINE_NAME:%s\n", ofile_m->machine_name(ofile_m->machine()));
  int e = ofile_m->machine_endian();
  std::fprintf(fp, "ENDIAN:%s\n", e == 1 ? "LITTLE" : e == 2 ? "BIG" : "");
}

// A result of 0 also covers a file without build attributes; of_tag_value words that same value of
// tag 4 as "Unknown".
unsigned long OF_MACHINE_DB::rts_vendor() {
  if (!ofile_m->build_attributes_exist()) return 0;
  return ofile_m->battr_uval("VX", 4);
}

// The result is true exactly when a text was found, and *text is null otherwise, so a caller may
// test either one.
bool OF_MACHINE_DB::of_tag_value(const OFBA_TAG* tag, const OFBA_AVAL* value, const char** text) {
  *text = nullptr;
  // The texts are those of the "VX" tags: another vendor's tag of the same number means something
  // else (aeabi 6 is the CPU architecture, not exception support).
  if (!tag || !tag->vendor || std::strcmp(tag->vendor, "VX") != 0) return false;
  // A missing value counts as 0, so tag 4 without a value reads "Unknown" rather than failing.
  unsigned long v = value ? value->uval : 0;
  switch (tag->id) {
    case 4:
      if (v == 0) *text = "Unknown";
      else if (v == 1) *text = "VX";
      else if (v == 2) *text = "Dinkumware";
      // Vendor values above 2 have no text and end in a false result.
      break;
    case 6:
      if (v == 0) *text = "C++ Exception Support Not Needed";
      else if (v == 1) *text = "C++ Exceptions Supported";
      break;
    // The version tags hold the version plus one, which leaves 0 free for "Unknown": a stored 3
    // means major version 2. The text only labels that encoding; the number itself is not worked
    // into it.
    case 8: *text = v == 0 ? "Unknown" : "Producer Major Version + 1"; break;
    case 10: *text = v == 0 ? "Unknown" : "Producer Minor Version + 1"; break;
    case 12: *text = v == 0 ? "Unknown" : "Producer Patch Version + 1"; break;
    // Unlike tags 4 and 6, this one has a text for every value: anything but 1 is "Unknown".
    case 64: *text = v == 1 ? "Marked as PRO tools" : "Unknown"; break;
    default: break;
  }
  return *text != nullptr;
}

// Another vendor's subsection is not an error here: its map is left as it was and 0 is returned.
int OF_MACHINE_DB::of_build_tag_hash(OFBA_VENDOR_SCN* vscn) {
  if (std::strcmp(vscn->vendor_name(), "VX") != 0) return 0;
  return enter_checked_tag_rows(vscn, OFBA_VX_TAG_DB, "VX_TAG");
}

// A wrong row of a static tag table is an internal fault of the library: it is reported to the
// caller through the file's error and the row is left out; the process goes on.
int OF_MACHINE_DB::enter_checked_tag_rows(OFBA_VENDOR_SCN* vscn, const OFBA_TAG* rows, const char* table_name) {
  std::map<unsigned long, const OFBA_TAG*>& map = vscn->tag_map();
  int result = 0;
  for (int i = 0; rows[i].id != OF_TABLE_END; ++i) {
    const OFBA_TAG& row = rows[i];
    bool wrong = true;
    // The duplicate test comes first and the row is then skipped, so the entry already in the map
    // wins. Entering the same table twice into one map therefore reports each row and returns -1.
    if (map.count(row.id))
      ofile_m->set_error(OFE_INTERNAL, "overwriting %s[%lu]", table_name, row.id);
    else if (row.id <= 3)
      ofile_m->set_error(OFE_INTERNAL, "illegal %s id: %lu", table_name, row.id);
    else if (!row.vendor || std::strcmp(row.vendor, vscn->vendor_name()) != 0)
      ofile_m->set_error(OFE_INTERNAL, "wrong vendor for %s[%d]", table_name, i);
    else
      wrong = false;
    // One wrong row makes the whole result -1, yet the rows after it are still checked and
    // entered.
    if (wrong) {
      result = -1;
      continue;
    }
    // The map takes the address of the static row, not a copy.
    map[row.id] = &row;
  }
  return result;
}

// For the four vendors listed, the parity of the tag id decides: odd gives 2, even gives 3. Tag 5,
// Tag_Producer_Name, thus gets 2 and tag 4 gets 3. On a false result *arg_types is not written, so
// the caller needs its own default.
bool OF_MACHINE_DB::ofba_arg_types(const OFBA_TAG* tag, unsigned* arg_types) {
  if (!tag || !tag->vendor) return false;
  const char* v = tag->vendor;
  if (std::strcmp(v, "aeabi") == 0 || std::strcmp(v, "krxabi") == 0 || std::strcmp(v, "nivoabi") == 0 ||
      std::strcmp(v, "VX") == 0) {
    *arg_types = (tag->id & 1) ? 2 : 3;
    return true;
  }
  return false;
}

// Appends one row to the table. The row number is read once beforehand so that label and value
// land in the same row even if the first set_text adds it. The value is bits 4 to 7 of the header
// flags: flags 0x1a5 print as 0xa.
bool OF_MACHINE_DB::vxcoff_fh_cpu_info(VXCOFF_FILE*, TEXT_TABLE& table) {
  int row = table.nrows();
  table.set_text(row, 0, "CPU Generation:");
  table.set_text(row, 1, "0x%x", (ofile_m->vx_header_flags() & 0xf0) >> 4);
  return true;
}

// Only e_machine 2 and 3 (SPARC and 80386) are answered here; for others the result is false and
// *gnu keeps what the caller put in it.
bool OF_MACHINE_DB::elf_gnu_symver(ELF_FILE* file, bool* gnu) {
  uint16_t m = file->file_header().e_machine;
  if (m == 2 || m == 3) {
    *gnu = true;
    return true;
  }
  return false;
}

// The cast is unchecked, so it relies on machine() returning 1 for ARM databases alone.
ARM_MACHINE_DB* OF_MACHINE_DB::ARM_api() { return machine() == 1 ? static_cast<ARM_MACHINE_DB*>(this) : nullptr; }

// Version 0 is never reported, whatever is read back. The check only sets the file's error and
// returns nothing, so a caller has to look there.
void OF_MACHINE_DB::check_isa_recorded(unsigned long version, unsigned long read_back) {
  if (version == 0 || read_back == version) return;
  ofile_m->set_error(OFE_ILLEGAL, "ISA version %lu cannot be recorded in file \"%s\"; it reads back as version %lu",
                     version, ofile_m->name(), read_back);
}

// Expects an ELF section table, as each section is cast to ELF_SECTION without a test, and a
// translation map from old to new indexes that is already built. Run it once per renumbering: a
// second pass would take the new links for old ones and translate them again.
void OF_MACHINE_DB::translate_unwind_links(OF_SECTION_TABLE* table) {
  const RECORD_MAP<unsigned long>& map = table->translations();
  for (unsigned i = 0; i < table->scnnum(); ++i) {
    OF_SECTION* s = table->section(i);
    if (!s || table->is_deleted(s)) continue;
    ELF_SECTION* es = static_cast<ELF_SECTION*>(s);
    Elf32_Shdr& h = es->section_header();
    // An unwind index that follows its code section's order has had its link renumbered with the
    // section headers already.
    if (h.sh_type != 0x70000001 || es->link_is_section_index()) continue;
    // With map[5] equal to 3, a link of 5 becomes 3. A link beyond the map, or one whose section
    // has no new index, becomes 0.
    unsigned long t = h.sh_link < map.size() ? map[h.sh_link] : OF_SECTION_TABLE::NO_INDEX;
    h.sh_link = t == OF_SECTION_TABLE::NO_INDEX ? 0 : static_cast<uint32_t>(t);
  }
}

// The common templates must be in the table before this runs, or each type that names one is
// reported as lacking it. ELF files of machines other than 3 get no types from here, and the
// result is still 0.
int OF_MACHINE_DB::rel_build_type_table(OF_RTEMPL_TABLE& templates) {
  if (ofile_m->format() == OFF_VXCOFF) rel_add_machine_reloc_types(templates, OF_COMMON_VXCOFF_RELOC_TYPE_DB);
  if (ofile_m->format() == OFF_ELF && ofile_m->ELF_api() && ofile_m->ELF_api()->file_header().e_machine == 3)
    rel_add_machine_reloc_types(templates, OF_I386_ELF_RELOC_TYPE_DB);
  return 0;
}

int OF_MACHINE_DB::rel_add_machine_reloc_types(OF_RTEMPL_TABLE& templates, const OF_RELOC_TYPE* rows) {
  OF_MACHINE_RELTYPES* reg = ofile_m->machine_reltypes_raw();
  // The loop tests the number, so a row with number 0, such as R_386_NONE, is entered like the
  // rest.
  for (const OF_RELOC_TYPE* row = rows; row->number != OF_TABLE_END; ++row) {
    // The static rows are const and shared between files, so each file gets its own copy to hold
    // the template pointer. One copy serves both indexes, and the link set below is seen through
    // either.
    OF_RELOC_TYPE* t = new OF_RELOC_TYPE(*row);
    reg->add(reg->by_template, t->template_id, t);
    reg->add(reg->by_number, t->number, t);
    // R_386_32 has template id 0x11e, which is 286, and is linked to OFR_RELLONG. R_386_GOT32 has
    // id 0, so it skips the lookup and keeps a null template without a warning.
    if (t->template_id > 255) {
      OF_RTEMPL_TABLE::const_iterator it = templates.find(t->template_id);
      t->templ = it == templates.end() ? nullptr : it->second;
      // A type whose template is not found stays registered with a null templ, so code using a
      // type must allow for that.
      if (!t->templ)
        ofile_m->set_error(OFE_WARNING, "cannot find relocation template %ld for %s relocation type %s (%ld)",
                           static_cast<long>(t->template_id), ofile_m->machine_name(ofile_m->machine()), t->name,
                           static_cast<long>(t->number));
    }
  }
  return 0;
}

}  // namespace OFE
