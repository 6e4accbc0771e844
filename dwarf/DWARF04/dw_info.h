// The .debug_info model: DW_INFO (one section), DW_INFO_CU (one compile unit) and DW_INFO_DIE
// (one debugging information entry), with the public-name and address-range records built from
// the entries.
//
// Reading is two-level: the unit headers and every entry's place in its tree (offset,
// abbreviation declaration, parent, children, siblings) are read with the section; an entry's
// tag and attribute values are read when first asked for and dropped again while unmodified when
// too many are loaded. Attribute values are decoded from their forms into value classes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/CONTAINERS/oalloc.h"
#include "base/DATA_MAP/data_map.h"
#include "base/MD5/md5sum.h"
#include "dwarf/DWARF04/dw_edit.h"

class FHM_FILE;
class XMLGEN;

namespace OFE {
class OBJECT_FILE;
class OF_SECTION;
class OF_SYMBOL;
class OF_GROUP_TABLE;
}  // namespace OFE

namespace DWE {

class DW_ABBREV;
class DW_ABBREV_TABLE;
class DW_ABBREV_DECL;
class DW_READER;
class DW_LOC;
class DW_LOC_LIST;
class DW_RANGES;
class DW_STR;
class DW_LINE_CU;
class DW_MACINFO_CU;
class DW_INFO;
class DW_INFO_CU;

// Value classes of attribute values.
enum DW_VALUE_CLASS : int {
  AV_ADDR = 0,
  AV_BLOCK = 1,
  AV_UCONST = 2,
  AV_SCONST = 3,
  AV_FLAG = 4,
  AV_CUOFFSET = 5,
  AV_SECOFFSET = 6,
  AV_DIEREF = 7,
  AV_STRING = 8,
  AV_LOCLIST = 9,
  AV_RANGELIST = 10,
  AV_CUREF = 11,
  AV_INVALID = 12
};

// Producer families of a unit.
enum DW_VENDOR : uint32_t { DWV_UNKNOWN = 0, DWV_OTHER = 1, DWV_VX = 2, DWV_ARM = 3, DWV_GNU = 4 };

// A source position.
struct PSN {
  const char* file = nullptr;
  uint32_t line = 0;
  uint32_t column = 0;
  static bool less_than(const PSN* a, const PSN* b);
  static bool greater_than(const PSN* a, const PSN* b) { return less_than(b, a); }
};

class DW_INFO_DIE : public OALLOC<DW_INFO_DIE> {
 public:
  // One attribute. Numbers (addresses, constants, flags, offsets) are kept in `value`, in 64 bits;
  // blocks, texts, entries, lists and units in `ptr`.
  struct ATTR {
    uint16_t code = 0;
    uint8_t form = 0;
    int value_class = AV_INVALID;
    uint64_t value = 0;
    void* ptr = nullptr;
    ATTR* next = nullptr;
    uint32_t position = 0;  // section offset of the value as read (0 for an attribute made in memory)
    // Of an address (AV_ADDR, or the address operand of an AV_BLOCK expression) read from a
    // relocatable file: the symbol the file's relocation at it names, null when it has none; the
    // relocation written for the value names the same symbol.
    OFE::OF_SYMBOL* symbol = nullptr;
    bool symbol_known = false;
    // Of an AV_BLOCK expression: the entries its reference operands name, in the order of the
    // operands (null where one names none); they are written with the entries' offsets then.
    std::vector<DW_INFO_DIE*>* expr_dies = nullptr;

    DATA_MAP* block() const { return value_class == AV_BLOCK ? static_cast<DATA_MAP*>(ptr) : nullptr; }
    DW_INFO_DIE* die() const { return value_class == AV_DIEREF ? static_cast<DW_INFO_DIE*>(ptr) : nullptr; }
    const char* string() const { return value_class == AV_STRING ? static_cast<const char*>(ptr) : nullptr; }
    DW_LOC_LIST* list() const {
      return value_class == AV_LOCLIST || value_class == AV_RANGELIST ? static_cast<DW_LOC_LIST*>(ptr) : nullptr;
    }
    DW_INFO_CU* unit() const { return value_class == AV_CUREF ? static_cast<DW_INFO_CU*>(ptr) : nullptr; }
    int64_t sval() const { return static_cast<int64_t>(value); }
    // Frees what the attribute owns (an expression's block, a list, the entries an expression
    // names), but for `keep` (a list given to it again).
    void free_owned(const void* keep = nullptr);
  };

  struct LOADED_INFO : public OALLOC<LOADED_INFO> {
    DW_ABBREV_DECL* decl = nullptr;
    uint32_t abbrev_code = 0;
    uint16_t tag = 0;
    ATTR* attrs = nullptr;
    ATTR* attrs_tail = nullptr;
    OFE::OF_SECTION* refd_section = nullptr;
    uint8_t flags = 0;  // bit 0 modified, bit 1 visited by the current digest
  };
  enum : uint8_t { DIE_MODIFIED = 1, DIE_VISITED = 2 };

  DW_INFO_DIE(DW_INFO_CU* cu, uint32_t offset) : cu_m(cu), offset_m(offset) {}
  ~DW_INFO_DIE();
  DW_INFO_DIE(const DW_INFO_DIE&) = delete;
  DW_INFO_DIE& operator=(const DW_INFO_DIE&) = delete;

  // ---- place in the tree ----
  DW_INFO_CU* cu() const { return cu_m; }
  uint32_t offset() const { return offset_m; }
  void set_offset(uint32_t offset) { offset_m = offset; }
  DW_INFO_DIE* parent() const { return parent_m; }
  DW_INFO_DIE* children() const { return children_m; }
  DW_INFO_DIE* last_child() const { return last_child_m; }
  DW_INFO_DIE* next_sib() const { return next_sib_m; }
  DW_INFO_DIE* prev_sib() const { return prev_sib_m; }
  DW_INFO_DIE* merged_into() const { return merged_into_m; }
  void add_child(DW_INFO_DIE* child);
  DW_INFO_DIE* make_orphan() {
    orphan();
    return this;
  }
  DW_INFO* debug_info() const;
  DWARF_EDITOR* dw_edit() const;
  OFE::OBJECT_FILE* ofile() const;
  OFE::OF_SECTION* section() const;

  // ---- loading ----
  uint16_t tag() const;
  uint32_t abbrev_code() const;
  DW_ABBREV_DECL* decl() const { return loaded_m ? loaded_m->decl : decl_m; }
  void set_decl(DW_ABBREV_DECL* decl) { decl_m = decl; }
  bool is_loaded() const { return loaded_m != nullptr; }
  bool modified() const { return loaded_m && (loaded_m->flags & DIE_MODIFIED); }
  void set_modified();
  ATTR* attrs();
  int load();
  int unload();
  void free_loaded_info();
  ATTR* alloc_attr();
  DATA_MAP* alloc_attr_value_block(uint32_t size);
  void load_attr_value(ATTR* attr, DW_READER& in);
  void set_attr_form(ATTR* attr);
  uint32_t attr_size(const ATTR* attr) const;
  uint32_t size() const;
  uint32_t tree_size() const;
  uint32_t update_offset(uint32_t start);
  // Section offset of an attribute's value (entry offset + code + the attributes before it).
  uint32_t attr_position(const ATTR* attr);
  static int attr_type_cmp(const ATTR* a, const ATTR* b);
  static int attr_value_cmp(const ATTR* a, const ATTR* b);

  // ---- editing ----
  // An attribute of a class with its value: numbers in `value`; a text, entry, list (which the
  // attribute then owns) or unit in `ptr`. An attribute of that code the entry has already is
  // given the new class and value (and answered) in place of a second one.
  ATTR* new_attr(uint16_t code, int value_class, uint64_t value = 0, const void* ptr = nullptr);
  void delete_attr(ATTR* attr);
  void set_tag(uint16_t tag);
  void gen_child_siblings();
  void sort_attrs();
  void sort_children();
  void gen_decl();
  void update_die_refs();
  void update_file_refs(DW_LINE_CU* old_unit, DW_LINE_CU* new_unit);
  void set_merged_into(DW_INFO_DIE* d) { merged_into_m = d; }
  void clear_visited() {
    if (loaded_m) loaded_m->flags &= static_cast<uint8_t>(~DIE_VISITED);
  }

  // ---- writing ----
  int save(DATA_MAP& out);
  int save_attr(DATA_MAP& out, ATTR* attr);
  void add_attr_reloc(DATA_MAP& out, ATTR* attr);
  // The location list whose views DW_AT_GNU_locviews names (null when the entry has none).
  DW_LOC_LIST* views_list();

  // ---- dumps ----
  bool display_die();
  bool display_attr(ATTR* attr);
  const char* expression(DATA_MAP& block, bool hex);
  std::string value_text(ATTR* attr);
  int save_text(FHM_FILE* file, uint32_t depth);
  int save_xml(XMLGEN& xml);

  // ---- digests and type identity ----
  void calc_md5(MD5sum& md5);
  void calc_md5_attr(MD5sum& md5, ATTR* attr);
  void calc_md5_expr(MD5sum& md5, DATA_MAP& block);
  void type_dies(std::vector<DW_INFO_DIE*>& out);
  const char* type_name();
  static bool type_full_cmp(DW_INFO_DIE* a, DW_INFO_DIE* b);
  static bool type_cmp(DW_INFO_DIE* a, DW_INFO_DIE* b);

  // ---- queries ----
  bool has_attr(uint16_t code, ATTR** out = nullptr);
  uint64_t low_pc();
  uint64_t high_pc();
  bool has_pcrange();
  bool contains_pc(uint64_t address);
  PSN position(bool search_parent);
  static int die_cmp(DW_INFO_DIE* a, DW_INFO_DIE* b);
  const char* name(bool qualified);
  bool is_global_sym();
  bool is_cu_die();
  bool is_type();
  OFE::OF_SECTION* refd_section();
  void set_refd_section(OFE::OF_SECTION* section);
  int resolve_refd_section();
  // Whether an entry of the tag names the section it describes (else its parent's is its own).
  bool takes_refd_section(uint16_t tag);
  // After an edit of the attribute: the section the entry describes, found again when its address
  // decides it.
  void follow_address_edit(uint16_t code);

  // ---- names of constants, with the maker's extensions in its own units ----
  const char* tag_name(uint16_t tag) const;
  const char* attr_id_name(uint16_t attr) const;
  const char* attr_form_name(uint8_t form) const;
  const char* aclass_name(uint16_t aclass) const;
  static const char* encoding_name(uint8_t encoding);
  static const char* lang_name(uint16_t lang);

 private:
  friend class DW_INFO;
  friend class DW_INFO_CU;
  void attach_views();
  // The location views go with the list they describe: gone with it (replaced or deleted).
  void drop_views();
  void bind_expression_refs();
  // Collects the entries the reference operands of an expression name; false (and an error) when a
  // reference names none. `position` is where the expression lies in `holder`.
  bool bind_expression(DATA_MAP* expr, OFE::OF_SECTION* holder, uint32_t position, std::vector<DW_INFO_DIE*>& out);
  void normalize_lists();
  void orphan();

  DW_INFO_CU* cu_m;
  uint32_t offset_m;
  DW_INFO_DIE* parent_m = nullptr;
  DW_INFO_DIE* children_m = nullptr;
  DW_INFO_DIE* last_child_m = nullptr;
  DW_INFO_DIE* next_sib_m = nullptr;
  DW_INFO_DIE* prev_sib_m = nullptr;
  DW_INFO_DIE* merged_into_m = nullptr;
  DW_ABBREV_DECL* decl_m = nullptr;   // the declaration while not loaded
  LOADED_INFO* loaded_m = nullptr;
};

// A public name or type: the entry and its qualified name.
struct DW_PUBNAME : public OALLOC<DW_PUBNAME> {
  OFE::OF_SECTION* refd_section = nullptr;
  DW_INFO_DIE* die = nullptr;
  const char* name = "";
  static int cmp(const DW_PUBNAME* a, const DW_PUBNAME* b);
};

// One address range of a unit.
struct DW_ADDR_RANGE : public OALLOC<DW_ADDR_RANGE> {
  OFE::OF_SECTION* section = nullptr;
  uint64_t low = 0;
  uint64_t length = 0;
  DW_INFO_CU* cu = nullptr;
  static int cmp(const DW_ADDR_RANGE* a, const DW_ADDR_RANGE* b);
  static int find_cmp(const DW_ADDR_RANGE* a, const DW_ADDR_RANGE* b);
};

class DW_INFO_CU : public OALLOC<DW_INFO_CU> {
 public:
  explicit DW_INFO_CU(DW_INFO* info) : debug_info_m(info) {}
  ~DW_INFO_CU();
  DW_INFO_CU(const DW_INFO_CU&) = delete;
  DW_INFO_CU& operator=(const DW_INFO_CU&) = delete;

  int load(DW_READER& in);
  DW_INFO_DIE* parse_die(DW_READER& in);
  uint32_t size() const;
  uint32_t update_offsets(uint32_t start);
  int save(DATA_MAP& out);
  int save_text(FHM_FILE* file);
  int save_xml(XMLGEN& xml);

  // The base address the unit's lists were written against in the file: its compile-unit entry's
  // DW_AT_low_pc as read (0 without one), taken when that entry is first read, before any edit of
  // it; an entry read later is read against it, whatever the unit's base is by then.
  void read_base(uint64_t* base, OFE::OF_SYMBOL** symbol);
  void note_read_base(uint64_t base, OFE::OF_SYMBOL* symbol);

  // ---- editing ----
  DW_INFO_DIE* new_die(DW_INFO_DIE* parent);
  DW_INFO_DIE* copy_die(DW_INFO_DIE* source, DW_INFO_DIE* parent);
  // Both refuse (null, error 3, nothing changed) a parent that is the entry itself or lies in its
  // subtree.
  DW_INFO_DIE* copy_die_tree(DW_INFO_DIE* source, DW_INFO_DIE* parent);
  DW_INFO_DIE* move_die_tree(DW_INFO_DIE* die, DW_INFO_DIE* new_parent);
  // An entry no longer in the tree (deleted, still named by references a save refuses) whose own
  // unit goes: it names this unit from then on, and keeps its offset.
  void adopt_stale_die(DW_INFO_DIE* die);
  void remove_root(DW_INFO_DIE* die);
  void gen_siblings();
  // The sibling attributes the entries have name the entries after their subtrees in the tree as
  // it is now (a moved or copied entry keeps the links of its old place until then).
  void relink_siblings();
  void gen_decls();
  void update_file_refs(DW_LINE_CU* old_unit);
  void calc_md5(MD5sum& md5);
  void type_dies(std::vector<DW_INFO_DIE*>& out);

  DW_INFO* debug_info() const { return debug_info_m; }
  DWARF_EDITOR* dw_edit() const;
  OFE::OBJECT_FILE* ofile() const;
  OFE::OF_SECTION* section() const;
  uint16_t dwarf_version() const { return version_m; }
  uint32_t offset() const { return offset_m; }
  uint32_t unit_length() const { return unit_length_m; }
  uint32_t end() const { return offset_m + unit_length_m + 4; }
  uint32_t abbrev_offset() const { return abbrev_offset_m; }
  uint8_t addr_size() const { return addr_size_m; }
  const std::vector<DW_INFO_DIE*>& roots() const { return roots_m; }
  void add_root(DW_INFO_DIE* die) { roots_m.push_back(die); }
  DW_ABBREV_TABLE* abbrev_table();
  DW_INFO_DIE* die(uint32_t offset) const;
  DW_INFO_DIE* cu_die() const;
  void get_global_dies(std::vector<DW_INFO_DIE*>& out) const;

  // Resolvers of values that point elsewhere (position of the value in .debug_info, value).
  const char* str_ref(uint32_t position, uint32_t value);
  DW_INFO_DIE* die_ref(uint32_t position, uint32_t value);
  // An entry named by its .debug_info offset, stored at `position` of `holder` (a section of the
  // DWARF that may carry the relocation naming the .debug_info section).
  DW_INFO_DIE* section_die_ref(OFE::OF_SECTION* holder, uint32_t position, uint32_t value);
  DW_INFO_CU* cu_ref(uint32_t position, uint32_t value);
  DW_LOC_LIST* rng_ref(uint32_t position, uint32_t value);
  DW_LOC_LIST* loc_ref(uint32_t position, uint32_t value);
  OFE::OF_SECTION* find_debug_section(uint16_t attr);

  // An expression of this unit written anew with the current offsets of the entries it names
  // (stored in `here`); true when its size changed. Then the relocations of its .debug_info
  // references, the expression lying at `position` of `here`.
  bool rewrite_expression(DATA_MAP*& expr, const std::vector<DW_INFO_DIE*>& dies, OFE::OF_SECTION* here);
  void add_expression_relocs(DATA_MAP& expr, const std::vector<DW_INFO_DIE*>& dies, OFE::OF_SECTION* here,
                             uint32_t position);

  DW_LINE_CU* debug_line() const { return debug_line_m; }
  void set_debug_line(DW_LINE_CU* line) { debug_line_m = line; }
  DW_MACINFO_CU* debug_macinfo() const { return debug_macinfo_m; }
  void set_debug_macinfo(DW_MACINFO_CU* macinfo) { debug_macinfo_m = macinfo; }

  // ---- queries ----
  uint32_t vendor();
  const char* file_name();
  bool has_file_name();
  bool has_pcrange();
  DW_INFO_DIE* find_function(uint64_t address, OFE::OF_SECTION* section);
  void load_reg_map();
  const char* reg_name(uint32_t reg);

  // ---- legality ----
  bool legal_tag(uint16_t tag);
  bool legal_attr(uint16_t attr);
  bool legal_type_encoding(uint8_t encoding) const;
  bool legal_lang(uint16_t lang) const;
  static bool legal_access(uint8_t access) { return access >= 1 && access <= 3; }
  static bool legal_mactype(uint8_t type) { return (type >= 1 && type <= 4) || type == 255; }

  // ---- public names and address ranges ----
  uint32_t pubnamenum() const { return static_cast<uint32_t>(pubnames_m.size()); }
  uint32_t pubtypenum() const { return static_cast<uint32_t>(pubtypes_m.size()); }
  DW_PUBNAME* pubname(uint32_t i) const { return i < pubnames_m.size() ? pubnames_m[i] : nullptr; }
  DW_PUBNAME* pubtype(uint32_t i) const { return i < pubtypes_m.size() ? pubtypes_m[i] : nullptr; }
  const std::vector<DW_ADDR_RANGE*>& aranges() const { return aranges_m; }
  int save_pubnames(OFE::OF_SECTION* into, bool types);
  int save_aranges(OFE::OF_SECTION* into);

 private:
  friend class DW_INFO;
  void clear_pubnames();
  void clear_aranges();
  void forget_abbrev_table() {
    abbrev_table_m = nullptr;
    abbrev_table_found_m = false;
  }

  DW_INFO* debug_info_m;
  OFE::OF_SECTION* line_section_m = nullptr;
  OFE::OF_SECTION* macinfo_section_m = nullptr;
  DW_LINE_CU* debug_line_m = nullptr;
  DW_MACINFO_CU* debug_macinfo_m = nullptr;
  uint32_t offset_m = 0;
  uint32_t unit_length_m = 0;
  uint16_t version_m = 0;
  uint32_t abbrev_offset_m = 0;
  uint8_t addr_size_m = 0;
  DW_ABBREV_TABLE* abbrev_table_m = nullptr;
  bool abbrev_table_found_m = false;
  std::vector<DW_INFO_DIE*> roots_m;
  std::vector<DW_ADDR_RANGE*> aranges_m;
  std::vector<DW_PUBNAME*> pubnames_m;
  std::vector<DW_PUBNAME*> pubtypes_m;
  std::map<uint32_t, const char*> reg_names_m;
  bool reg_map_loaded_m = false;
  uint32_t vendor_m = DWV_UNKNOWN;
  bool read_base_known_m = false;
  uint64_t read_base_m = 0;
  OFE::OF_SYMBOL* read_base_symbol_m = nullptr;
};

class DW_INFO {
 public:
  DW_INFO(DWARF_EDITOR* editor, OFE::OF_SECTION* section);
  ~DW_INFO();
  DW_INFO(const DW_INFO&) = delete;
  DW_INFO& operator=(const DW_INFO&) = delete;

  int load();
  uint32_t cunum() const { return static_cast<uint32_t>(cus_m.size()); }
  DW_INFO_CU* cu(uint32_t i) const { return i < cus_m.size() ? cus_m[i] : nullptr; }
  // The units a save left without entries, which the model keeps until it goes.
  const std::vector<DW_INFO_CU*>& dropped_cus() const { return dropped_cus_m; }
  DW_INFO_CU* cu_offset(uint32_t offset) const;
  DW_INFO_CU* new_cu();
  DW_INFO_DIE* die(uint32_t offset) const;
  void index_die(DW_INFO_DIE* die);
  void unindex_die(DW_INFO_DIE* die);
  void reindex_die(DW_INFO_DIE* die, uint32_t old_offset);
  uint32_t next_offset() const { return next_offset_m; }
  // Whether part of the section was not read (a unit of another version, a damaged unit): such a
  // section cannot be written back.
  bool read_whole() const { return !skipped_m; }
  void note_skipped() { skipped_m = true; }
  void note_offset(uint32_t offset) {
    if (next_offset_m <= offset) next_offset_m = offset + 1;
  }

  DWARF_EDITOR* dw_edit() const { return editor_m; }
  OFE::OF_SECTION* section() const { return section_m; }
  OFE::OBJECT_FILE* ofile() const;
  OFE::OF_SYMBOL* symbol(bool create);
  // The section symbol of the section (of its kind, at its start), when the file has one.
  OFE::OF_SYMBOL* section_symbol() const;
  bool in_group() const { return in_group_m; }
  bool base_types() const { return base_types_m; }
  bool use_debug_str() const;
  const char* alloc_string(const char* text) { return DWARF_EDITOR::alloc_string(text); }
  const char* cu_file();

  // The section's bytes, loaded again when they were dropped after reading.
  DW_READER reader();
  void unload_data();

  // The code section whose entries a subsection holds (null for a whole unit).
  OFE::OF_SECTION* code_section() const { return code_section_m; }
  void set_code_section(OFE::OF_SECTION* s) { code_section_m = s; }
  void set_in_group(bool on) { in_group_m = on; }
  void set_base_types(bool on) { base_types_m = on; }
  // Drops the links to the models of a kind that the editor destroyed.
  void forget_models(int kind);
  // Takes an entry and its subtree out of its tree and out of the index (the entries stay in memory).
  // Every entry of the editor is loaded first, so that a reference to the entries is held as such
  // (and refused when the DWARF is saved) rather than looked up by an offset that names nothing,
  // and the line and macro models are made, which pair their programs with the units.
  void delete_die_tree(DW_INFO_DIE* die);
  // Takes the units left without entries (their root deleted) out of the section, with their line
  // and macro programs: a unit is written with its entries or not at all. The units stay in memory
  // for the entries that were theirs.
  void drop_empty_units();
  void add_lookup_sections_to(OFE::OF_GROUP_TABLE* group);

  DW_ABBREV* debug_abbrev() const { return debug_abbrev_m; }
  DW_STR* debug_str() const { return debug_str_m; }
  DW_LOC* debug_loc() const { return debug_loc_m; }
  DW_RANGES* debug_ranges() const { return debug_ranges_m; }
  void resolve_debug_abbrev(uint32_t position);
  // The model of `kind` that a value at `position` refers to, by the single-section or relocation rule.
  OFE::OF_SECTION* referenced_section(int kind, uint32_t position);

  // Calls f(entry) for every entry of the section in tree order.
  template <class F> void for_each_die(F f) const;

  // Memory bound and loading.
  uint32_t dies_loaded();
  void unload_dies();
  void load_all_dies_into_mem();

  // Lists in memory hold absolute addresses: base-address entries applied and removed. In a
  // relocatable file every entry then names the symbol its addresses are relative to (its own
  // relocation's, or the base's: `base_symbol` for the unit's base address).
  void normalize_loclist(DW_INFO_CU* cu, DW_LOC_LIST* list, uint64_t base, OFE::OF_SYMBOL* base_symbol = nullptr);
  // The copy of a list as the file holds it, for the code section `code`: addresses relative to
  // the unit's base. With relocations, an entry whose addresses are relative to another symbol than
  // the base's keeps that symbol (its addresses are then relocated) or gets a base-address entry of
  // its own. No range but the end is written as a pair of zeros: an empty range at the base goes
  // under a base of 0, and one at address 0 that nothing relocates is left out (counted in
  // `left_out`).
  DW_LOC_LIST* factor_loclist(DW_INFO_CU* cu, DW_LOC_LIST* list, OFE::OF_SECTION* code, unsigned* left_out);

  // ---- writing ----
  bool has_ranges();
  bool has_locs();
  int save_ranges(DW_RANGES* ranges);
  int save_locs(DW_LOC* locs);
  // After the list sections are written: the lists of the entries take their written offsets.
  void sync_list_offsets();
  void update_die_refs();
  // Writes the expressions of the attributes with the entries' current offsets; true when a size
  // changed.
  bool rewrite_expression_refs();
  // The value a reference stored in `here` writes for an entry by its .debug_info offset, and the
  // relocation that goes with it.
  static uint64_t section_ref_value(OFE::OF_SECTION* here, DW_INFO_DIE* target);
  static void add_die_ref_reloc(OFE::OF_SECTION* here, uint32_t at, DW_INFO_DIE* target);
  void prepare_for_writing();
  bool prepared() const { return prepared_m; }
  const char* group_name();
  int save();
  void calc_md5();
  MD5sum& md5() { return md5_m; }
  int save_text(FHM_FILE* file);
  int save_xml(XMLGEN& xml);
  void stats(FHM_FILE* file);
  void type_dies(std::vector<DW_INFO_DIE*>& out);

  // ---- public names and address ranges ----
  void build_pubnames();
  uint32_t pubnamenum();
  DW_PUBNAME* pubname(uint32_t i);
  uint32_t pubtypenum();
  DW_PUBNAME* pubtype(uint32_t i);
  bool has_pubnames();
  bool has_pubtypes();
  void update_pubnames();
  int save_pubnames(OFE::OF_SECTION* section, bool types);
  void build_aranges();
  bool has_aranges();
  void update_aranges();
  int save_aranges(OFE::OF_SECTION* section);

 private:
  friend class DW_INFO_CU;
  DWARF_EDITOR* editor_m;
  OFE::OF_SECTION* section_m;
  OFE::OF_SECTION* code_section_m = nullptr;
  std::vector<DW_INFO_CU*> cus_m;
  std::vector<DW_INFO_CU*> dropped_cus_m;
  std::unordered_map<uint32_t, DW_INFO_DIE*> die_index_m;
  uint32_t next_offset_m = 1;
  OFE::OF_SYMBOL* symbol_m = nullptr;
  bool in_group_m = false;
  bool base_types_m = false;
  DW_ABBREV* debug_abbrev_m = nullptr;
  DW_LOC* debug_loc_m = nullptr;
  DW_RANGES* debug_ranges_m = nullptr;
  DW_STR* debug_str_m = nullptr;
  OFE::OF_SECTION* pubnames_section_m = nullptr;
  OFE::OF_SECTION* pubtypes_section_m = nullptr;
  OFE::OF_SECTION* aranges_section_m = nullptr;
  bool prepared_m = false;
  bool skipped_m = false;
  bool all_pinned_m = false;
  const char* group_name_m = nullptr;
  MD5sum md5_m;
  // Lists written for the entries: the entry's list and the factored copy the list section wrote.
  std::vector<std::pair<DW_LOC_LIST*, DW_LOC_LIST*>> written_lists_m;
};

template <class F> void DW_INFO::for_each_die(F f) const {
  std::vector<DW_INFO_DIE*> stack;
  for (DW_INFO_CU* cu : cus_m) {
    for (auto it = cu->roots().rbegin(); it != cu->roots().rend(); ++it) stack.push_back(*it);
    while (!stack.empty()) {
      DW_INFO_DIE* d = stack.back();
      stack.pop_back();
      f(d);
      for (DW_INFO_DIE* c = d->last_child(); c; c = c->prev_sib()) stack.push_back(c);
    }
  }
}

}  // namespace DWE
