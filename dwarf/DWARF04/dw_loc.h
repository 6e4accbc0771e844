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
}

namespace DWE {

class DWARF_EDITOR;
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

    ~ENTRY();
    bool is_base() const { return low_pc_m == BASE_MARK; }
    bool is_end() const { return low_pc_m == 0 && high_pc_m == 0; }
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
  // Removes (and destroys) the entries for which the predicate holds.
  template <class P> void remove_entries(P pred);
  const std::vector<ENTRY*>& entries() const { return entries_m; }
  uint32_t offset() const { return offset_m; }
  void set_offset(uint32_t offset) { offset_m = offset; }
  bool big_endian() const { return big_endian_m; }
  OFE::OF_SECTION* refd_section() const { return refd_section_m; }
  void set_refd_section(OFE::OF_SECTION* section) { refd_section_m = section; }
  uint64_t low_pc() const;
  uint64_t high_pc() const;
  bool contains_pc(uint64_t address) const;
  static int cmp(const DW_LOC_LIST* a, const DW_LOC_LIST* b);

 private:
  uint32_t offset_m = 0;
  std::vector<ENTRY*> entries_m;
  OFE::OF_SECTION* refd_section_m = nullptr;
  bool big_endian_m;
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

  int load();
  // The list that begins at the offset: one of the section's lists, or the tail of one.
  DW_LOC_LIST* list(uint32_t offset);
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
  std::map<uint32_t, DW_LOC_LIST*> tails_m;  // lists that begin inside another, read when named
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
