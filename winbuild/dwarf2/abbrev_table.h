#pragma once
// One abbreviation table of a DWARF 2 .debug_abbrev section: the
// declarations one compile unit refers to, read from a section's data cursor,
// or built for writing, where entries of identical shape share one code.

#include <cstdint>
#include <cstdio>

#include "base/CONTAINERS/kvtlist.h"
#include "base/ZALLOC/zalloc.h"

namespace VARNEL {

class COFF_SECTION;
class ABBREV_TABLE;

// One (attribute, form) specification; interned per table.
struct ABBREV_ATTR {
  uint16_t attribute;
  uint8_t form;
  uint32_t size() const;
  void dump(FILE* fp) const;
};

class ABBREV_DECL {
 public:
  explicit ABBREV_DECL(ABBREV_TABLE* table);
  void add_attr(uint16_t attribute, uint8_t form);
  uint32_t size() const;
  bool equals(const ABBREV_DECL* other) const;
  void dump(FILE* fp) const;
  ABBREV_ATTR* attr(const SLIST::NODE* n) const { return static_cast<ABBREV_ATTR*>(n->item); }

  uint32_t code = 0;
  SLIST attrs;
  uint16_t tag = 0xFFFF;
  uint8_t has_children = 0;
  ABBREV_TABLE* table;
};

class ABBREV_TABLE {
 public:
  ABBREV_TABLE();
  ABBREV_TABLE(COFF_SECTION* section, uint32_t offset);
  virtual ~ABBREV_TABLE();
  ABBREV_TABLE(const ABBREV_TABLE&) = delete;
  ABBREV_TABLE& operator=(const ABBREV_TABLE&) = delete;

  virtual void init();
  virtual void read(COFF_SECTION* section, uint32_t offset);
  virtual void write(COFF_SECTION* section);
  virtual void build_decl_map();
  virtual ABBREV_DECL* new_decl();
  virtual uint32_t add_decl(bool share);
  virtual uint32_t size();
  virtual uint32_t offset() { return offset_m; }
  virtual ABBREV_DECL* find_decl(uint32_t code);
  virtual ABBREV_ATTR* attr_spec(uint16_t attribute, uint8_t form);
  virtual ABBREV_ATTR* find_attr_spec(uint16_t attribute, uint8_t form);
  virtual void dump();

  SLIST& decls() { return decls_m; }
  MZONE* zone() const { return zone_m; }
  // The highest code the map can hold: entries keep their codes in 16 bits.
  static const uint32_t kMaxCode = 0xFFFF;

 private:
  SLIST decls_m;
  ABBREV_DECL** decl_map_m = nullptr;
  uint32_t map_size_m = 0;
  uint32_t offset_m = 0;
  uint32_t next_code_m = 1;
  MZONE* zone_m = nullptr;
  ABBREV_DECL* pending_m = nullptr;
  SLIST* specs_m = nullptr;
};

}  // namespace VARNEL
