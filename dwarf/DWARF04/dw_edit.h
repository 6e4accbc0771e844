// DWARF_EDITOR: the entry to the DWARF debug information of one object file (ELF or VX-COFF).
//
//   DWE::DWARF_EDITOR ed(ofile);          // the file stays the caller's
//   ed.load();                            // finds and sorts the .debug sections by kind
//   for (unsigned i = 0; i < ed.pubnamenum(); ++i) {
//     DWE::DW_PUBNAME* p = ed.pubname(i);  // a public name and its entry
//     p->die->low_pc(); p->die->high_pc(); p->die->position(true); ...
//   }
//
// The editor keeps one table of section records per kind and creates a section's model (the
// .debug_info model, the .debug_abbrev model, ...) the first time it is asked for. Every model
// reports through set_error; the first error stays until the owner clears it. Queries never fail.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "base/CONTAINERS/oalloc.h"
#include "base/CONTAINERS/strflags.h"

class DATA_MAP;
class FHM_FILE;
class XMLGEN;

namespace OFE {
class OBJECT_FILE;
class OF_SECTION;
class OF_RELOC;
class OF_SYMBOL;
}  // namespace OFE

namespace DWE {

class DW_ABBREV;
class DW_FRAME;
class DW_INFO;
class DW_INFO_CU;
class DW_INFO_DIE;
class DW_LINE;
class DW_LOC;
class DW_MACINFO;
class DW_RANGES;
class DW_STR;
struct DW_PUBNAME;
struct DW_ADDR_RANGE;

// Section kinds; a kind is also the index of the editor's table that holds its sections.
enum DW_SECTION_KIND : int {
  DWK_ABBREV = 0,
  DWK_INFO = 1,
  DWK_LINE = 2,
  DWK_FRAME = 3,
  DWK_LOC = 4,
  DWK_RANGES = 5,
  DWK_ARANGES = 6,
  DWK_PUBNAMES = 7,
  DWK_PUBTYPES = 8,
  DWK_STR = 9,
  DWK_MACINFO = 10,
  DWK_COUNT = 11
};

// Error codes recorded by set_error.
enum DW_ERROR : int {
  DWE_NONE = 0,
  DWE_FILE_ACCESS = 1,
  DWE_NO_SECTION = 2,
  DWE_ILLEGAL = 3,
  DWE_SYNTAX = 4,
  DWE_INTERNAL = 5,
  DWE_DEVELOPMENT = 6
};

// Generic relocation templates the writers use (the file's machine gives its own types for them).
enum DW_RELOC_TEMPLATE : unsigned long { OFRM_RANGE = 0x119, OFRM_OBJ = 0x11A, OFRM_DWARF_LENGTH = 0x11B, OFR_RELLONG = 0x11E };

// Which sections find_refd_section may answer.
enum : unsigned { DWREF_CODE = 1, DWREF_DATA = 2, DWREF_DWARF = 4 };

// Operand kinds of location operations.
enum DW_OPND : uint8_t {
  OPND_NONE = 0,
  OPND_ADDR = 1,
  OPND_U1 = 2,
  OPND_S1 = 3,
  OPND_U2 = 4,
  OPND_S2 = 5,
  OPND_U4 = 6,
  OPND_S4 = 7,
  OPND_U8 = 8,
  OPND_S8 = 9,
  OPND_ULEB = 10,
  OPND_SLEB = 11,
  OPND_PICK = 12,
  OPND_SIZE = 13,
  OPND_REF2 = 14,
  OPND_REF4 = 15
};

// One location operation the editor understands.
struct DW_LOCOP {
  uint8_t code;
  uint8_t opnd1;
  uint8_t opnd2;
  const char* name;
};

// An operand of a location expression that holds an address or names an entry: its kind, its
// position in the expression's bytes (nested expressions included) and its value.
enum DW_EXPR_OPERAND_KIND : uint8_t {
  EXPR_ADDR = 0,         // DW_OP_addr
  EXPR_UNIT_REF = 1,     // an entry by its offset in the unit (DW_OP_call2/4, GNU parameter references)
  EXPR_UNIT_REF_LEB = 2, // the same as an unsigned LEB128 (the base type of the typed GNU operations; 0: none)
  EXPR_SECTION_REF = 3   // an entry by its offset in .debug_info (DW_OP_call_ref, GNU implicit pointers)
};
struct DW_EXPR_OPERAND {
  uint8_t kind;
  uint32_t at;
  uint64_t value;
};

// The display flags of the dumps: which section kinds, and whether types and register tables.
class DW_DISPFLAGS : public STRFLAGS {
 public:
  DW_DISPFLAGS();
  void set_ascii_defaults() { set_all_flags(true); }
};

class DWARF_EDITOR {
 public:
  // One DWARF section of the file.
  struct DW_SECTION : public OALLOC<DW_SECTION> {
    int kind = 0;
    OFE::OF_SECTION* section = nullptr;
    // The kind's model, made on first use; for the lookup kinds written by the editor, the code
    // section the table describes.
    void* model = nullptr;
  };
  typedef void (*ERROR_CALLBACK)(DWARF_EDITOR* editor, int code, const char* message);

  explicit DWARF_EDITOR(OFE::OBJECT_FILE* ofile);
  ~DWARF_EDITOR();
  DWARF_EDITOR(const DWARF_EDITOR&) = delete;
  DWARF_EDITOR& operator=(const DWARF_EDITOR&) = delete;

  // Sorts the file's .debug sections into the kind tables and chooses the subsection separator.
  int load();

  // ---- section tables ----
  unsigned section_count(int kind) const;
  DW_SECTION* section_record(int kind, unsigned index) const;
  OFE::OF_SECTION* section(int kind, unsigned index) const;
  static const char* kind_name(int kind);

  unsigned abbrevnum() const { return section_count(DWK_ABBREV); }
  unsigned infonum() const { return section_count(DWK_INFO); }
  unsigned linenum() const { return section_count(DWK_LINE); }
  unsigned framenum() const { return section_count(DWK_FRAME); }
  unsigned locnum() const { return section_count(DWK_LOC); }
  unsigned rangesnum() const { return section_count(DWK_RANGES); }
  unsigned arangesnum() const { return section_count(DWK_ARANGES); }
  unsigned pubnamesnum() const { return section_count(DWK_PUBNAMES); }
  unsigned pubtypesnum() const { return section_count(DWK_PUBTYPES); }
  unsigned strnum() const { return section_count(DWK_STR); }
  unsigned macinfonum() const { return section_count(DWK_MACINFO); }

  DW_ABBREV* debug_abbrev(unsigned index);
  DW_INFO* debug_info(unsigned index);
  DW_LINE* debug_line(unsigned index);
  DW_LOC* debug_loc(unsigned index);
  DW_RANGES* debug_ranges(unsigned index);
  DW_STR* debug_str(unsigned index);
  DW_MACINFO* debug_macinfo(unsigned index);
  DW_FRAME* debug_frame(unsigned index);

  DW_ABBREV* new_debug_abbrev(const char* suffix);
  DW_INFO* new_debug_info(const char* suffix);
  DW_LINE* new_debug_line(const char* suffix);
  DW_LOC* new_debug_loc(const char* suffix);
  DW_RANGES* new_debug_ranges(const char* suffix);
  DW_STR* new_debug_str(const char* suffix);
  DW_MACINFO* new_debug_macinfo(const char* suffix);
  DW_FRAME* new_debug_frame(const char* suffix);

  // The model of the section of the kind named with the suffix, made when there is none.
  DW_ABBREV* abbrev_for_suffix(const char* suffix);
  DW_STR* str_for_suffix(const char* suffix);

  // The model of the given kind whose section is `section`, or null.
  DW_ABBREV* abbrev_for(OFE::OF_SECTION* section);
  DW_INFO* info_for(OFE::OF_SECTION* section);
  DW_LOC* loc_for(OFE::OF_SECTION* section);
  DW_RANGES* ranges_for(OFE::OF_SECTION* section);
  DW_STR* str_for(OFE::OF_SECTION* section);

  // ---- dumps ----
  DW_DISPFLAGS* disp_flags() const { return disp_flags_m; }
  bool disp_flag(const char* name) const { return disp_flags_m && disp_flags_m->flag(name); }
  int save_text(FHM_FILE* file);
  int save_text(const char* file_name);
  int save_xml(XMLGEN& xml);
  int save_xml(FHM_FILE* file);
  int save_xml(const char* file_name);

  // ---- subsections ----
  int make_subsections();
  int make_debug_info_subsections(DW_INFO* info, DW_LINE* line);
  int make_progdata_subsections(DW_INFO* info, DW_INFO_DIE* root);
  int make_type_subsections(DW_INFO_DIE* root, DW_LINE* line);
  DW_INFO* new_debug_info_subsection(DW_INFO_DIE* entry, const char* suffix);
  int make_debug_line_subsections(DW_LINE* line);
  int make_debug_macinfo_subsections(DW_MACINFO* macinfo);
  int make_debug_frame_subsections(DW_FRAME* frame);
  void localize_unit_refs();
  bool subsections_made() const { return subsections_made_m; }

  // ---- writing back ----
  // Writes every DWARF section anew in a fixed order; `relocatable` makes the writers add the
  // relocations their references need.
  // Refused (non-zero, error set, nothing changed) when something was not read whole or an error
  // is recorded, when the machine has no relocation type for a template the writers need, and
  // without relocations for a relocatable file whose DWARF sections carry relocations.
  int save(bool relocatable);
  int check_writable(bool relocatable);
  // Refused (non-zero, error set) when an entry refers to an entry or a unit that is no longer in
  // the DWARF; a sibling attribute is not refused but written from the tree (drop_stale_siblings).
  int check_references();
  void drop_stale_siblings();
  // Refused (non-zero, error set) when a value cannot be written: a reference or list that is not
  // there, location views without their list, an expression that cannot be written again for
  // its unit, line or frame rows that go back, a line sequence without its end. What the writers
  // would otherwise find while the sections are being rewritten is found here, before.
  int check_values();
  bool has_reloc_type(unsigned long template_id);
  int save_locs();
  int save_ranges();
  void remove_dwarf_sections(int kind, bool delete_sections);
  DW_INFO_CU* find_info_compile_unit(uint64_t address, OFE::OF_SECTION* section);
  void build_groups();
  void add_group_members();
  // Whole-file clean-ups.
  void normalize();
  int compress();
  int merge_types();
  int remove_extern_decls();

  // ---- public names and types over all .debug_info sections ----
  uint32_t pubnamenum();
  DW_PUBNAME* pubname(uint32_t index);
  uint32_t pubtypenum();
  DW_PUBNAME* pubtype(uint32_t index);
  // Generation of .debug_pubnames/.debug_pubtypes and .debug_aranges from the entries.
  int save_pubnames();
  int save_aranges();
  // Dumps of lookup sections straight from their bytes.
  int save_text_pubnames(DW_SECTION* record, FHM_FILE* file);
  int save_text_aranges(DW_SECTION* record, FHM_FILE* file);
  int save_xml_pubnames(DW_SECTION* record, XMLGEN& xml);
  int save_xml_aranges(DW_SECTION* record, XMLGEN& xml);

  // ---- accessors and settings ----
  OFE::OBJECT_FILE* ofile() const { return ofile_m; }
  uint16_t dwarf_version() const { return dwarf_version_m; }
  void set_dwarf_version(uint16_t v) { dwarf_version_m = v; }
  const char* tool_name() const { return has_tool_name_m ? tool_name_m.c_str() : nullptr; }
  void set_tool_name(const char* name);
  bool relocatable_output() const { return relocatable_output_m; }
  void set_relocatable_output(bool on) { relocatable_output_m = on; }
  bool markers_with_subsections() const { return markers_with_subsections_m; }
  void set_markers_with_subsections(bool on) { markers_with_subsections_m = on; }
  bool use_debug_str() const { return use_debug_str_m; }
  void set_use_debug_str(bool on) { use_debug_str_m = on; }
  bool subsections_enabled() const { return subsections_enabled_m; }
  void set_subsections_enabled(bool on) { subsections_enabled_m = on; }
  bool cu_relative_refs() const { return cu_relative_refs_m; }
  const char* subsection_separator() const { return subsection_separator_m; }
  uint32_t xml_version() const { return xml_version_m; }
  std::list<DW_INFO_DIE*>& loaded_dies() { return loaded_dies_m; }
  // Every entry made for the editor's sections; entries live until the editor is destroyed, so that
  // references to entries that were moved or deleted never dangle.
  DW_INFO_DIE* adopt_die(DW_INFO_DIE* die) {
    dies_m.push_back(die);
    return die;
  }
  bool is_big_endian() const;

  // ---- errors ----
  void set_error(int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void vset_error(int code, const char* format, va_list ap);
  bool error_is_set() const { return error_code_m != 0; }
  int error_code() const { return error_code_m; }
  const char* error_msg() const { return error_msg_m; }
  void clear_error();
  void set_error_callback(ERROR_CALLBACK callback) { error_callback_m = callback; }
  static const char* error_code_name(int code);

  // ---- shared services ----
  static const char* producer_prefix() { return "__VX_DW"; }
  bool make_marker_relocs();
  bool scnref_needs_global_sym(OFE::OF_SECTION* from, OFE::OF_SECTION* to);
  OFE::OF_RELOC* find_symrel_reloc(OFE::OF_SECTION* section, uint32_t offset);
  OFE::OF_SECTION* find_refd_section(OFE::OF_SECTION* section, uint32_t offset, uint64_t address, unsigned selector);
  OFE::OF_SECTION* find_refd_dwarf_section(OFE::OF_SECTION* section, uint32_t offset) {
    return find_refd_section(section, offset, 0, DWREF_DWARF);
  }
  OFE::OF_SECTION* find_refd_data_section(OFE::OF_SECTION* section, uint32_t offset, uint64_t address) {
    return find_refd_section(section, offset, address, DWREF_DATA);
  }
  OFE::OF_SECTION* find_refd_code_section(OFE::OF_SECTION* section, uint32_t offset, uint64_t address) {
    return find_refd_section(section, offset, address, DWREF_CODE);
  }
  // In a relocatable file, the symbol that the relocation at `offset` of a DWARF section names
  // (null without one), with *known set; in other files null with *known clear.
  OFE::OF_SYMBOL* address_symbol(OFE::OF_SECTION* section, uint32_t offset, bool* known);
  // True when references into sections of this kind are found by offset alone (files with one
  // section of the kind, and linked ELF files); otherwise through the relocation at the value.
  bool single_section_rule(int kind) const;
  // Whether the file's DWARF may be spread over several sections of a kind: not in a linked ELF
  // file, where the sections are found by offset alone.
  bool several_sections_allowed() const;
  const char* section_name_suffix(int kind, const char* name);
  const char* build_section_name(int kind, const char* suffix);
  static uint32_t gcd(int64_t a, int64_t b);
  // A relocation at `offset` of `section` of the machine's type for a generic template, against
  // `symbol` (none for markers).
  OFE::OF_RELOC* new_reloc(OFE::OF_SECTION* section, uint32_t offset, unsigned long template_id,
                           OFE::OF_SYMBOL* symbol);
  // Drops the relocations a section held (before it is written anew with its own).
  void discard_relocs(OFE::OF_SECTION* section);
  // The byte span a range or end marker covers (VX-COFF marker relocations).
  void set_marker_length(OFE::OF_RELOC* marker, uint32_t length);
  // Records a section the editor wrote; for the lookup kinds `model` is the code section it describes.
  DW_SECTION* add_section_record(int kind, OFE::OF_SECTION* section, void* model);
  static const char* alloc_string(const char* text);

  // ---- location expressions ----
  static const DW_LOCOP* opnode_info(uint8_t op);
  bool legal_locop(uint8_t op) const;
  static const char* op_name(uint8_t op);
  // One-line text of an expression, in a buffer the next call replaces.
  const char* expression(DATA_MAP& expr, bool hex);
  // Appends one operation with its operands (kinds 8 and 9 take their two 4-byte words from a and b).
  void new_locop(DATA_MAP& expr, uint8_t op, int64_t a = 0, int64_t b = 0);
  // Whether the block value of an attribute of the given form holds a 4-byte address (DW_OP_addr);
  // where (offset within the encoded value) and what.
  bool block_refs_addr(uint8_t form, DATA_MAP& expr, uint32_t* offset, uint32_t* value);
  // Walks an expression, nested ones included, calling `visit` for every address and entry
  // reference operand; `visit` answers the value to write. With `out`, writes the expression there
  // anew: references in their shortest encoding, nested lengths recomputed, branch and skip
  // offsets aimed at where their targets now lie. False when an operation is not understood
  // (nothing after it is visited), and, with `out`, when a branch goes elsewhere than to an
  // operation or the end of its expression. The operations are those of DWARF 2 to 5 and the GNU
  // extensions.
  typedef std::function<uint64_t(const DW_EXPR_OPERAND&)> EXPR_VISIT;
  bool transcode_expression(const uint8_t* bytes, uint32_t size, DATA_MAP* out, const EXPR_VISIT& visit);

 private:
  template <class T> T* model(int kind, unsigned index);
  template <class T> T* model_for(int kind, OFE::OF_SECTION* section);
  DW_SECTION* new_section_record(int kind, const char* suffix);
  void destroy_model(DW_SECTION* record);

  OFE::OBJECT_FILE* ofile_m;
  uint16_t dwarf_version_m = 2;
  std::string tool_name_m;
  bool has_tool_name_m = false;
  bool relocatable_output_m = false;
  bool markers_with_subsections_m = false;
  bool use_debug_str_m = false;
  bool subsections_enabled_m = false;
  bool cu_relative_refs_m = true;
  std::vector<DW_SECTION*> tables_m[DWK_COUNT];
  const char* subsection_separator_m = nullptr;
  uint32_t xml_version_m = 5;
  std::list<DW_INFO_DIE*> loaded_dies_m;
  std::vector<DW_INFO_DIE*> dies_m;
  bool subsections_made_m = false;
  DW_DISPFLAGS* disp_flags_m = nullptr;
  std::vector<DW_ADDR_RANGE*> addr_ranges_m;  // every unit's ranges, sorted; built on first use
  int error_code_m = DWE_NONE;
  const char* error_msg_m = "";
  ERROR_CALLBACK error_callback_m = nullptr;
};

}  // namespace DWE
