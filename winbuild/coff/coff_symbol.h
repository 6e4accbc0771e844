#pragma once
// The symbol table of a COFF version 2 file: 18-byte entries with at most one
// auxiliary entry, read lazily, linked to each other (tags to their members,
// blocks and functions to their ends, symbols to their tags, functions to
// their line numbers), stripped, renumbered, written and dumped.

#include <cstdint>
#include <cstdio>

#include "base/CONTAINERS/kvtlist.h"
#include "base/ZALLOC/zalloc.h"
#include "winbuild/coff/coff_codec.h"
#include "winbuild/loader/xmlgen.h"

namespace VARNEL {

class COFF_FILE;
class COFF_SECTION;

// Storage classes.
enum : uint8_t {
  C_AUTO = 1, C_EXT = 2, C_STAT = 3, C_REG = 4, C_EXTREF = 5, C_LABEL = 6, C_ULABEL = 7, C_MOS = 8,
  C_ARG = 9, C_STRTAG = 10, C_MOU = 11, C_UNTAG = 12, C_TPDEF = 13, C_USTATIC = 14, C_ENTAG = 15,
  C_MOE = 16, C_REGPARM = 17, C_FIELD = 18, C_UEXT = 19, C_STATLAB = 20, C_EXTLAB = 21, C_VREG = 22,
  C_SYSTEM = 23, C_STATREG = 24, C_EXTREG = 25, C_EXTREFREG = 26, C_VARARG = 27, C_EXTDEF = 28,
  C_USTATREG = 29, C_BLOCK = 100, C_FCN = 101, C_EOS = 102, C_FILE = 103, C_LINE = 104, C_ALIAS = 105,
  C_PREF = 106, C_GRPTAG = 107, C_SMOG = 108, C_EMOG = 109, C_EOG = 110,
};

// Basic types (bits 0-3) and derived types (six 2-bit fields from bit 4).
enum : uint16_t {
  T_VOID = 0, T_SCHAR = 1, T_CHAR = 2, T_SHORT = 3, T_INT = 4, T_LONG = 5, T_FLOAT = 6, T_DOUBLE = 7,
  T_STRUCT = 8, T_UNION = 9, T_ENUM = 10, T_LDOUBLE = 11, T_UCHAR = 12, T_USHORT = 13, T_UINT = 14,
  T_ULONG = 15,
};
enum : uint16_t { DT_NON = 0, DT_PTR = 1, DT_FCN = 2, DT_ARY = 3 };

// Symbol kinds.
enum : int32_t { SYM_DEBUG = 0, SYM_ABSOLUTE = 1, SYM_UNDEFINED = 2, SYM_DEFINED = 3 };

// The auxiliary entry layouts.
enum AUX_LAYOUT { AUX_TAG, AUX_BLOCK, AUX_BF, AUX_FCN, AUX_EOS, AUX_FILE, AUX_FUNCTION, AUX_ARRAY, AUX_TYPED, AUX_SECTION };

const char* storage_class_name(uint8_t sclass);

class COFF_SYMBOL {
 public:
  // Accessors.
  const char* name() const { return name_m; }
  COFF_FILE* file() const { return file_m; }
  COFF_SECTION* section() const { return kind_m == SYM_DEFINED ? section_m : nullptr; }
  void set_section(COFF_SECTION* s) {
    section_m = s;
    kind_m = SYM_DEFINED;
  }
  int32_t kind() const { return kind_m; }
  void set_kind(int32_t kind) { kind_m = kind; }
  uint32_t value() const { return record_m.value; }
  void set_value(uint32_t v) { record_m.value = v; }
  uint16_t type() const { return record_m.type; }
  void set_type(uint16_t t) { record_m.type = t; }
  uint8_t storage_class() const { return record_m.sclass; }
  void set_storage_class(uint8_t c) { record_m.sclass = c; }
  bool has_aux() const { return record_m.numaux > 0; }
  uint32_t record_size() const { return has_aux() ? 36 : 18; }
  int32_t index() const { return index_m; }
  void set_index(int32_t i) { index_m = i; }
  bool removed() const { return removed_m; }
  void set_removed(bool r) { removed_m = r; }
  SLIST::NODE* end_link() const { return end_link_m; }
  void set_end_link(SLIST::NODE* n) { end_link_m = n; }
  SLIST::NODE* tag_link() const { return tag_link_m; }
  void set_tag_link(SLIST::NODE* n) { tag_link_m = n; }
  SLIST::NODE* line_block() const { return line_block_m; }
  void set_line_block(SLIST::NODE* n) { line_block_m = n; }
  SLIST::NODE* node() const { return node_m; }
  bool is_section_symbol() const;
  bool is_function() const;
  bool is_tag() const;
  AUX_LAYOUT aux_layout() const;

  // Auxiliary fields (0 without an auxiliary entry).
  uint32_t aux_word(unsigned off) const;
  void set_aux_word(unsigned off, uint32_t v);
  uint16_t aux_half(unsigned off) const;
  void set_aux_half(unsigned off, uint16_t v);
  uint16_t dimension(unsigned i) const { return aux_half(8 + 2 * i); }
  // Gives the symbol an (empty) auxiliary entry.
  void add_aux();
  void drop_aux();

  COFF_SYMBOL* find_bf();
  uint16_t bf_line();
  uint16_t bf_line_count();
  uint32_t bf_save_mask();
  uint32_t bf_frame_size();
  void collect_function_lines(SLIST& list);
  SLIST::NODE* find_ef();

  void read(COFF_FILE* file, COFF_SECTION** sections);
  void write(FILE* fp);
  void dump(FILE* fp);
  void dump_aux(FILE* fp);
  const char* index_text(int32_t index);
  void xml(XMLGEN& x);
  void xml_aux(XMLGEN& x);
  COFF_SYMBOL* clone();
  void set_name(const char* name);

  // A blank symbol: kind 2, all else 0 or null.
  static COFF_SYMBOL* make(MZONE* zone, COFF_FILE* file);

  SYMENT& record() { return record_m; }

 private:
  friend class COFF_SYMBOL_TABLE;
  COFF_SYMBOL() {}

  const char* name_m = nullptr;
  COFF_FILE* file_m = nullptr;
  COFF_SECTION* section_m = nullptr;
  int32_t kind_m = SYM_UNDEFINED;
  SYMENT record_m = {};
  uint8_t* aux_m = nullptr;  // 20 bytes: the 18-byte entry with host values
  SLIST::NODE* end_link_m = nullptr;
  SLIST::NODE* tag_link_m = nullptr;
  SLIST::NODE* line_block_m = nullptr;
  SLIST::NODE* node_m = nullptr;  // this symbol's node in the table's list
  int32_t index_m = 0;
  bool removed_m = false;
  MZONE* zone_m = nullptr;
};

class COFF_SYMBOL_TABLE {
 public:
  COFF_SYMBOL_TABLE();
  ~COFF_SYMBOL_TABLE();
  COFF_SYMBOL_TABLE(const COFF_SYMBOL_TABLE&) = delete;
  COFF_SYMBOL_TABLE& operator=(const COFF_SYMBOL_TABLE&) = delete;

  void attach(COFF_FILE* file, COFF_SECTION** sections, uint32_t nsections);
  void read_symbols();
  uint32_t count();
  uint32_t byte_size() { return count() * 18; }
  SLIST::NODE* first();
  SLIST::NODE* next(SLIST::NODE* n) { return n ? n->next : nullptr; }
  SLIST::NODE* find_index(int32_t index);
  void symbols_at(uint32_t value, COFF_SECTION* section, SLIST& list);
  SLIST::NODE* function_at(uint32_t address);
  const char* source_file_of(COFF_SYMBOL* symbol);
  COFF_SYMBOL* new_symbol();
  COFF_SYMBOL* new_section_symbol(COFF_SECTION* section);
  void update_section_symbol(COFF_SECTION* section);
  void remove_section_symbols(COFF_SECTION* section);
  void purge_removed();
  void strip_debug();
  void prepare_conversion();
  void strip_symbols(bool keep);
  void resolve_links();
  void store_links();
  void prepare_write();
  void write(FILE* fp);
  void dump(FILE* fp);
  void xml(XMLGEN& x);

  COFF_FILE* file() const { return file_m; }
  void set_file(COFF_FILE* file) { file_m = file; }
  MZONE* zone() const { return zone_m; }
  bool loaded() const { return loaded_m; }
  static COFF_SYMBOL* symbol_of(const SLIST::NODE* n) { return n ? static_cast<COFF_SYMBOL*>(n->item) : nullptr; }
  // The node a walk jumps to from `from`: `to` (null: the end of the table),
  // unless it lies at or before `from`, where the walk would never end: then
  // the next node.
  static SLIST::NODE* forward(SLIST::NODE* from, SLIST::NODE* to);
  // The next node of a walk that passes over a tag's members.
  static SLIST::NODE* walk_next(SLIST::NODE* n);
  static int index_cmp(const void* a, const void* b);
  static void make_xml_tags();
  static void register_xml_tags(XMLTAG_LIST& list);

 private:
  void mark_range(SLIST::NODE* from, SLIST::NODE* to);
  SLIST::NODE* append(COFF_SYMBOL* s);

  SLIST symbols_m;
  COFF_FILE* file_m = nullptr;
  MZONE* zone_m;
  uint32_t pending_offset_m = 0;
  uint32_t pending_count_m = 0;
  COFF_SECTION** pending_sections_m = nullptr;
  uint32_t pending_nsections_m = 0;
  bool loaded_m = true;
};

}  // namespace VARNEL
