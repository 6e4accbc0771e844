// Location lists (.debug_loc, DW_LOC) and range lists (.debug_ranges, DW_RANGES): both hold their
// lists as DW_LOC_LIST, whose entries are address entries, base-address selections and the end
// of the list; range-list entries carry no expression.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "base/CONTAINERS/oalloc.h"

class DATA_MAP;
class FHM_FILE;
class XMLGEN;

namespace OFE {
class OBJECT_FILE;
class OF_SECTION;
class OF_SYMBOL;
}

namespace DWE {

class DWARF_EDITOR;
class DW_INFO_CU;
class DW_INFO_DIE;
class DW_LOC_LIST;
class DW_READER;

class DW_LOC_LIST : public OALLOC<DW_LOC_LIST> {
 public:
  static const uint32_t BASE_MARK = 0xFFFFFFFF;

  struct ENTRY : public OALLOC<ENTRY> {
    uint64_t low_pc_m = 0;
    uint64_t high_pc_m = 0;
    DATA_MAP* block_m = nullptr;
    DW_LOC_LIST* llist_m = nullptr;
    OFE::OF_SECTION* refd_section = nullptr;
    // Of a list read from a relocatable file: the symbol its addresses are relative to (the
    // relocation at its beginning address, or the base address in force) and the one the
    // expression's address operand names; written again as the relocations of the entry.
    OFE::OF_SYMBOL* range_symbol = nullptr;
    OFE::OF_SYMBOL* operand_symbol = nullptr;
    bool operand_known = false;
    // A base address written as it stands, without a relocation (the absolute base of 0 under
    // entries that carry relocations of their own).
    bool fixed = false;
    // Where the expression was read, and the entries its reference operands name (see
    // DW_INFO_DIE::ATTR::expr_dies).
    uint32_t expr_position = 0;
    std::vector<DW_INFO_DIE*> expr_dies;
    // The location views of an address entry (the compiler's view numbers at its two ends), when
    // the list has views.
    uint64_t view_begin = 0;
    uint64_t view_end = 0;

    ~ENTRY();
    bool is_base() const { return low_pc_m == BASE_MARK; }
    bool is_end() const { return low_pc_m == 0 && high_pc_m == 0 && !range_symbol; }
    void make_base(uint64_t address) {
      low_pc_m = BASE_MARK;
      high_pc_m = address;
    }
    // The expression of an address entry, made empty on first use; null for the other kinds.
    DATA_MAP* block();
  };

  explicit DW_LOC_LIST(bool big_endian) : big_endian_m(big_endian) {}
  DW_LOC_LIST(const DW_LOC_LIST& other);
  ~DW_LOC_LIST();
  DW_LOC_LIST& operator=(const DW_LOC_LIST&) = delete;

  DW_LOC_LIST* copy() const { return new DW_LOC_LIST(*this); }
  ENTRY* new_entry(bool at_front);
  // Takes these entries (the list's own, reordered, and new ones) as the list's entries.
  void replace_entries(const std::vector<ENTRY*>& entries);
  // Removes (and destroys) the entries for which the predicate holds.
  template <class P> void remove_entries(P pred);
  const std::vector<ENTRY*>& entries() const { return entries_m; }
  uint32_t offset() const { return offset_m; }
  void set_offset(uint32_t offset) { offset_m = offset; }
  bool big_endian() const { return big_endian_m; }
  OFE::OF_SECTION* refd_section() const { return refd_section_m; }
  void set_refd_section(OFE::OF_SECTION* section) { refd_section_m = section; }
  // Location views: one pair of view numbers per address entry, kept in .debug_loc before the list
  // and named by the entry's DW_AT_GNU_locviews.
  bool has_views() const { return has_views_m; }
  void set_has_views(bool on) { has_views_m = on; }
  uint32_t views_offset() const { return views_offset_m; }
  void set_views_offset(uint32_t offset) { views_offset_m = offset; }
  // The unit whose entry holds the list (set for the lists being written): the references in
  // its expressions are relative to it.
  DW_INFO_CU* unit() const { return unit_m; }
  void set_unit(DW_INFO_CU* unit) { unit_m = unit; }
  uint64_t low_pc() const;
  uint64_t high_pc() const;
  bool contains_pc(uint64_t address) const;
  static int cmp(const DW_LOC_LIST* a, const DW_LOC_LIST* b);

 private:
  uint32_t offset_m = 0;
  std::vector<ENTRY*> entries_m;
  OFE::OF_SECTION* refd_section_m = nullptr;
  bool big_endian_m;
  bool has_views_m = false;
  uint32_t views_offset_m = 0;
  DW_INFO_CU* unit_m = nullptr;
};

template <class P> void DW_LOC_LIST::remove_entries(P pred) {
  size_t k = 0;
  for (ENTRY* e : entries_m) {
    if (pred(e))
      delete e;
    else
      entries_m[k++] = e;
  }
  entries_m.resize(k);
}

// The common model of the two list sections; `with_expressions` tells which one it is.
class DW_LIST_SECTION {
 public:
  DW_LIST_SECTION(DWARF_EDITOR* editor, OFE::OF_SECTION* section, bool with_expressions);
  ~DW_LIST_SECTION();
  DW_LIST_SECTION(const DW_LIST_SECTION&) = delete;
  DW_LIST_SECTION& operator=(const DW_LIST_SECTION&) = delete;

  // Makes the bytes ready; the lists are read where the debug information names them, for the
  // section may hold more than lists (the location views before them).
  int load();
  // The list that begins at the offset, read on first use; null (and an error) when none can be
  // read there.
  DW_LOC_LIST* list(uint32_t offset);
  // Reads the view pairs at the offset, one for each address entry of the list, into its entries;
  // false when they do not fit in the section.
  bool read_views(uint32_t offset, DW_LOC_LIST* list);
  // Registers a list to write (the section then owns it); lists are numbered in registration order.
  void add_list(DW_LOC_LIST* list);
  int save();
  int save_text(FHM_FILE* file);
  int save_xml(XMLGEN& xml);
  DWARF_EDITOR* dw_edit() const { return editor_m; }
  OFE::OBJECT_FILE* ofile() const;
  OFE::OF_SECTION* section() const { return section_m; }
  OFE::OF_SECTION* code_section() const { return code_section_m; }
  void set_code_section(OFE::OF_SECTION* section) { code_section_m = section; }
  uint32_t count() const { return count_m; }
  const std::map<uint32_t, DW_LOC_LIST*>& lists() const { return lists_m; }

 private:
  DWARF_EDITOR* editor_m;
  OFE::OF_SECTION* section_m;
  bool with_expressions_m;
  DW_LOC_LIST* read_list(DW_READER& in, bool* truncated);

  std::map<uint32_t, DW_LOC_LIST*> lists_m;
  OFE::OF_SECTION* code_section_m = nullptr;
  uint32_t count_m = 0;
};

class DW_LOC : public DW_LIST_SECTION {
 public:
  DW_LOC(DWARF_EDITOR* editor, OFE::OF_SECTION* section) : DW_LIST_SECTION(editor, section, true) {}
  DW_LOC_LIST* loclist(uint32_t offset) { return list(offset); }
  void add_loclist(DW_LOC_LIST* l) { add_list(l); }
};

class DW_RANGES : public DW_LIST_SECTION {
 public:
  DW_RANGES(DWARF_EDITOR* editor, OFE::OF_SECTION* section) : DW_LIST_SECTION(editor, section, false) {}
  DW_LOC_LIST* rangelist(uint32_t offset) { return list(offset); }
  void add_rangelist(DW_LOC_LIST* l) { add_list(l); }
};

}  // namespace DWE
