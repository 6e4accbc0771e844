#pragma once
// One DWARF 2 debugging information entry with its attributes and children.
// Entries are read by form through a section's data cursor with the unit's
// abbreviation table, keep the input relocations of address-bearing values,
// are edited, checked, sized, given offsets, written back with relocations
// and dumped. Entries and attributes live in their DEBUG_INFO's entry zone.

#include <cstdint>
#include <cstdio>

#include "base/CONTAINERS/kvtlist.h"
#include "winbuild/dwarf2/dw_names.h"
#include "winbuild/loader/xmlgen.h"

namespace VARNEL {

struct ABBREV_ATTR;
class ABBREV_TABLE;
class COFF_RELOC;
class COFF_SECTION;
class DEBUG_INFO;
class DW_DIE;
class INFO_CU;
class LINE_CU;
class TYPE;

// A block value: a length and that many bytes (a location expression for
// location-like attributes).
struct DW_BLOCK {
  uint32_t length;
  uint8_t* data;
};

// The relocation pair of a subprogram entry read from a relocatable section.
struct DW_RANGE_RELOCS {
  COFF_RELOC* obj;    // RM_OBJ
  COFF_RELOC* range;  // RM_RANGE
};

class DW_DIE_ATTR {
 public:
  explicit DW_DIE_ATTR(DW_DIE* entry) : entry(entry) {}
  virtual ~DW_DIE_ATTR() {}
  virtual void xml(XMLGEN& x);

  void read(COFF_SECTION* section, const ABBREV_ATTR* spec);
  void write(COFF_SECTION* section, bool with_relocs);
  uint32_t size();
  // Whether the value holds a relocatable address; moves *offset from the
  // value's start to the address.
  bool address_offset(uint32_t* offset);
  uint32_t loc_expr(uint32_t start);
  // Appends one operation to a block value: DW_OP_addr (address),
  // DW_OP_constu/plus_uconst/regx (operand), DW_OP_reg0-31, DW_OP_breg0-31
  // (offset in `a`), DW_OP_bregx (register, offset).
  void add_data(uint8_t op, uint32_t a = 0, int32_t b = 0);
  static const char* op_text(const DW_BLOCK* block, bool big_endian = false);
  void print(FILE* fp, int indent);
  static uint8_t default_form(uint16_t attribute);

  // The value by form.
  uint32_t number() const { return static_cast<uint32_t>(value); }
  int32_t sdata() const { return static_cast<int32_t>(value); }
  const char* text() const;  // strings (DW_FORM_strp: from .debug_str); "" otherwise
  DW_BLOCK* block() const { return is_block() ? reinterpret_cast<DW_BLOCK*>(value) : nullptr; }
  TYPE* type_ref() const { return form == DW_FORM_type_ref ? reinterpret_cast<TYPE*>(value) : nullptr; }
  DW_DIE* die_ref() const { return form == DW_FORM_die_ref ? reinterpret_cast<DW_DIE*>(value) : nullptr; }
  void* pointer() const { return reinterpret_cast<void*>(static_cast<uintptr_t>(value)); }
  void set_pointer(const void* p) { value = reinterpret_cast<uintptr_t>(p); }
  bool is_block() const {
    return form == DW_FORM_block1 || form == DW_FORM_block2 || form == DW_FORM_block4 || form == DW_FORM_block;
  }
  bool is_string() const { return form == DW_FORM_string || form == DW_FORM_strp; }
  // The byte order of the file the entry belongs to.
  bool big_endian() const;

  // Wide enough for a pointer (the in-memory forms) and for DW_FORM_data8.
  uint64_t value = 0;
  COFF_RELOC* reloc = nullptr;
  uint16_t attribute = 0;
  uint8_t form = 0;
  DW_DIE* entry;
};

class DW_DIE {
 public:
  explicit DW_DIE(DEBUG_INFO* info);
  // A new entry from the info's entry zone.
  static DW_DIE* create(DEBUG_INFO* info, uint16_t tag = 0);

  // Reading, sizes, offsets and writing.
  void read(COFF_SECTION* section, ABBREV_TABLE* abbrevs) { read_entry(section, abbrevs, 0); }
  void write(COFF_SECTION* section);
  uint32_t own_size();
  uint32_t tree_size();
  uint32_t assign_offsets(uint32_t offset);

  // Attributes.
  DW_DIE_ATTR* find_attr(uint16_t attribute);
  void remove_attr(uint16_t attribute);
  void erase_attr(DW_DIE_ATTR* attr);
  // A new attribute of the given form; numbers, flags and the in-memory forms
  // take `value`, string forms the text, block forms start empty. An
  // attribute of that code the entry has already takes the form and value
  // (and is answered) in place of a second one.
  DW_DIE_ATTR* add_attribute(uint16_t attribute, uint8_t form, uint64_t value);
  DW_DIE_ATTR* add_attribute(uint16_t attribute, uint8_t form, const char* text);
  // The same with the attribute's default form.
  DW_DIE_ATTR* add_attribute(uint16_t attribute, uint64_t value) {
    return add_attribute(attribute, DW_DIE_ATTR::default_form(attribute), value);
  }
  DW_DIE_ATTR* add_string(uint16_t attribute, const char* text) {
    return add_attribute(attribute, DW_DIE_ATTR::default_form(attribute), text);
  }
  void attach_reloc(uint16_t attribute, COFF_RELOC* reloc);
  // A relocation copy from the entry zone.
  COFF_RELOC* copy_reloc(const COFF_RELOC* from);

  // Relatives.
  void add_child(DW_DIE* child);
  DW_DIE* new_child(uint16_t tag);
  void adopt_children(DW_DIE* other);
  void remove_child(DW_DIE* child);
  void remove_register_children();
  bool is_null() const { return abbrev_code == 0; }
  bool is_root() const { return tag == DW_TAG_root; }

  // Checks, abbreviations and dumps.
  void check();
  void check_tree();
  void build_abbrevs(ABBREV_TABLE* table);
  void print_entry(FILE* fp, int indent);
  void dump(FILE* fp, int indent);
  void xml(XMLGEN& x);

  // Finalization steps and queries.
  // `own_program`: the unit's line program as read, its offset the one to give where the unit's
  // first function gives none.
  void set_producer_attribute(const LINE_CU* own_program = nullptr);
  // Internal references (types, member functions) become references to
  // their entries; once offsets are assigned, refs_to_offsets writes them.
  void resolve_internal_refs();
  void refs_to_offsets();
  void mark_used_types();
  // References read from the file become references to their entries, so
  // that they follow the entries when offsets change.
  void refs_to_entries(INFO_CU* unit);
  void fill_register_table(INFO_CU* unit);
  void collect_symbols(SLIST& list);
  void collect_scopes(SLIST& list, DW_DIE* parent);
  void collect_branches(SLIST& list, DW_DIE* function);
  void callees_at(uint32_t address, SLIST& list);
  bool max_stack_size(uint32_t address, uint32_t* size);
  static const char* simple_name(const char* name, bool strip_scope);
  static void add_accessibility(DW_DIE* entry, int access);

  // The conversion of COFF symbolic debug information.
  bool read_coff_compile_unit(SLIST::NODE** node);
  void read_coff_function(SLIST::NODE** node);
  bool read_coff_sym(SLIST::NODE** node, DW_DIE* parent);

  // The cross-unit check of a compile-unit entry (with the type package).
  void resolve_extrefs(bool check);
  // References of a unit read from the file, unit-relative ones included,
  // become references by section offset.
  void refs_to_section_offsets(uint32_t unit_offset);

  // Attribute values by code (0, "" or false when absent).
  bool has_attr(uint16_t attribute) { return find_attr(attribute) != nullptr; }
  uint32_t attr_number(uint16_t attribute);
  const char* attr_text(uint16_t attribute);
  // The entry a reference attribute names (by entry, or by section offset while the offsets read
  // are valid), or null.
  DW_DIE* referenced(uint16_t attribute);
  // The entry an attribute of this entry refers to: by entry, or by an offset read or assigned
  // (from the start of the section, or for the unit-relative forms from `unit_offset`); null for a
  // value that is no reference or names no entry.
  DW_DIE* reference_target(const DW_DIE_ATTR* a, uint32_t unit_offset);
  static DW_DIE_ATTR* attr_of(const SLIST::NODE* n) { return static_cast<DW_DIE_ATTR*>(n->item); }

  DEBUG_INFO* info;
  SLIST attrs;
  DW_DIE* sibling = nullptr;
  DW_DIE* first_child = nullptr;
  DW_DIE* last_child = nullptr;
  uint32_t die_offset = 0;
  uint16_t abbrev_code = 0;
  uint16_t tag = 0;
  DW_RANGE_RELOCS* range_relocs = nullptr;

 private:
  void read_entry(COFF_SECTION* section, ABBREV_TABLE* abbrevs, int depth);
  DW_DIE_ATTR* attribute_slot(uint16_t attribute, uint8_t form);
};

// The XML tags of entries and attributes, for the documentation collection.
void register_die_xml_tags(XMLTAG_LIST& list);

}  // namespace VARNEL
