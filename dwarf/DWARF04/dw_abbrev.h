// The .debug_abbrev model: DW_ABBREV (one section) holds abbreviation tables, a table holds
// declarations numbered by abbreviation code, a declaration a tag, a children flag and its
// attribute specifications. Entries of equal shape share one declaration through add_decl.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "base/CONTAINERS/oalloc.h"

class DATA_MAP;
class FHM_FILE;

namespace OFE {
class OF_SECTION;
}

namespace DWE {

class DWARF_EDITOR;
class DW_ABBREV;
class DW_READER;

// Owns its attribute nodes, which is why copying is deleted: two copies would free the same list.
class DW_ABBREV_DECL : public OALLOC<DW_ABBREV_DECL> {
 public:
  struct ABBREV_ATTR : public OALLOC<ABBREV_ATTR> {
    uint16_t attr_id = 0;
    uint8_t form = 0;
    // The list order is the order of the values in an entry, so it must not be rearranged for
    // entries already encoded.
    ABBREV_ATTR* next = nullptr;
  };

  DW_ABBREV_DECL() {}
  virtual ~DW_ABBREV_DECL();
  DW_ABBREV_DECL(const DW_ABBREV_DECL&) = delete;
  DW_ABBREV_DECL& operator=(const DW_ABBREV_DECL&) = delete;

  uint32_t abbrev_code() const { return abbrev_code_m; }
  // The table keeps this equal to the declaration's slot. Changing it from elsewhere would make
  // decl() and save() disagree.
  void set_abbrev_code(uint32_t code) { abbrev_code_m = code; }
  uint16_t tag() const { return tag_m; }
  void set_tag(uint16_t tag) { tag_m = tag; }
  uint8_t has_children() const { return has_children_m; }
  void set_has_children(uint8_t v) { has_children_m = v; }
  ABBREV_ATTR* attributes() const { return attributes_m; }
  void add_attribute(uint16_t attr, uint8_t form);
  // Returns -1, 0 or 1 and leaves the abbreviation code out of the comparison.
  static int cmp(const DW_ABBREV_DECL* a, const DW_ABBREV_DECL* b);

 private:
  uint32_t abbrev_code_m = 0;
  uint16_t tag_m = 0;
  uint8_t has_children_m = 0;
  ABBREV_ATTR* attributes_m = nullptr;
  // Last node of the list, null when the list is empty, so that appending needs no walk.
  ABBREV_ATTR* tail_m = nullptr;
};

// Owns its declarations. They keep their address when the table is sorted but not their code, so
// hold the pointer and read the code late.
class DW_ABBREV_TABLE : public OALLOC<DW_ABBREV_TABLE> {
 public:
  explicit DW_ABBREV_TABLE(DW_ABBREV* owner) : debug_abbrev_m(owner) {}
  virtual ~DW_ABBREV_TABLE();
  DW_ABBREV_TABLE(const DW_ABBREV_TABLE&) = delete;
  DW_ABBREV_TABLE& operator=(const DW_ABBREV_TABLE&) = delete;

  DW_ABBREV* debug_abbrev() const { return debug_abbrev_m; }
  OFE::OF_SECTION* section() const;
  uint32_t offset() const { return offset_m; }
  uint32_t declnum() const { return declnum_m; }
  // The declaration with the code, or null.
  DW_ABBREV_DECL* decl(uint64_t code) const;
  // The result belongs to the caller until add_decl takes it over.
  DW_ABBREV_DECL* new_decl() { return new DW_ABBREV_DECL(); }
  // May delete its argument, so use the returned pointer.
  DW_ABBREV_DECL* add_decl(DW_ABBREV_DECL* decl);
  void sort_decls();
  // Not a plain lookup: it can sort the table and so renumber it.
  DW_ABBREV_DECL* decl_bsearch(const DW_ABBREV_DECL* decl);
  void swap_decls(uint32_t a, uint32_t b);
  void decl_qsort(uint32_t first, uint32_t count);
  int load(DW_READER& in);
  int save(DATA_MAP& out) const;
  int save_text(FHM_FILE* file) const;

 private:
  friend class DW_ABBREV;
  DW_ABBREV* debug_abbrev_m;
  // Cleared whenever add_decl appends, so that the next search sorts first.
  bool sorted_m = false;
  // Where load found the table in the section, or 0 for a table that was not loaded.
  uint32_t offset_m = 0;
  std::vector<DW_ABBREV_DECL*> decls_m;  // by code; slot 0 unused
  // One past the highest slot in use and the next code add_decl gives out. It is 0 until the first
  // declaration.
  uint32_t declnum_m = 0;
};

// Owns its tables, and refers to the editor and section without deleting them.
class DW_ABBREV {
 public:
  DW_ABBREV(DWARF_EDITOR* editor, OFE::OF_SECTION* section);
  virtual ~DW_ABBREV();
  DW_ABBREV(const DW_ABBREV&) = delete;
  DW_ABBREV& operator=(const DW_ABBREV&) = delete;

  DWARF_EDITOR* editor() const { return editor_m; }
  OFE::OF_SECTION* section() const { return section_m; }
  uint32_t tablenum() const { return static_cast<uint32_t>(tables_m.size()); }
  DW_ABBREV_TABLE* table(uint32_t i) const { return i < tables_m.size() ? tables_m[i] : nullptr; }
  DW_ABBREV_TABLE* new_table();
  DW_ABBREV_TABLE* table_offset(uint32_t offset);
  int load();
  int save();
  void clear();
  int save_text(FHM_FILE* file) const;

  static const char* attr_form_name(uint8_t form);
  static const char* attr_id_name(uint16_t attr);
  static const char* tag_name(uint16_t tag);

 private:
  DWARF_EDITOR* editor_m;
  OFE::OF_SECTION* section_m;
  std::vector<DW_ABBREV_TABLE*> tables_m;
  // Null until table_offset is first called, and again after clear().
  std::map<uint32_t, DW_ABBREV_TABLE*>* offset_index_m = nullptr;
};

}  // namespace DWE
