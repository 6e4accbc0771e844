#pragma once
// The .debug_info section of one COFF file in DWARF 2 form: a list of
// compile units, each with a tree of entries. Read from the file's
// .debug_info and .debug_abbrev sections or filled by the conversion of COFF
// symbolic debug information; answers the container's queries; finalized and
// written back with one abbreviation table and relocations.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "base/CONTAINERS/kvthash.h"
#include "base/CONTAINERS/kvtlist.h"
#include "base/ZALLOC/zalloc.h"
#include "winbuild/dwarf2/abbrev_table.h"
#include "winbuild/dwarf2/dw_die.h"
#include "winbuild/dwarf2/dw_passed_over.h"
#include "winbuild/loader/xmlgen.h"

namespace VARNEL {

class COFF_FILE;
class COFF_RELOC;
class COFF_SECTION;
class COFF_SYMBOL;
class DEBUG_INFO;
class DWARF_ADDRESS_ENTRY;
class DWARF_DEBUG;
struct DW_EXCHANGE;
class DWARF_SYMBOL;
class LINE_CU;
class TYPE;
struct TP_MFUNC_PAIR;
class TYPE_PKG;

// Register numbers of the target: 96 default names; 95 is the return-address column.
enum { DW_REG_COUNT = 96, DW_REG_SP = 31, DW_REG_RA = 95 };
const char* default_register_name(uint32_t number);

class INFO_CU {
 public:
  explicit INFO_CU(DEBUG_INFO* info);
  virtual ~INFO_CU();
  virtual void xml(XMLGEN& x);

  DW_DIE* cu_die();
  uint32_t size();
  const char* register_name(int32_t number);
  int32_t get_regid(const char* name);
  void set_default_registers();
  void add_register(uint32_t number, const char* name);
  void collect();
  // The children of the compile-unit entry's register table as new entries under a new root.
  DW_DIE* build_register_entries();

  uint32_t unit_length = 0;
  uint16_t version = 2;
  uint8_t address_size = 4;
  uint32_t unit_offset = 0;  // where the unit was read
  DW_DIE* root = nullptr;
  SHASH regs;
  SHASH reg_ids;
  COFF_RELOC* length_reloc = nullptr;
  // The line program the unit's DW_AT_stmt_list named when it was read (DWARF_DEBUG links them),
  // or null.
  LINE_CU* line_program = nullptr;
  SLIST symbols;
  DEBUG_INFO* info;
};

class DEBUG_INFO {
 public:
  DEBUG_INFO(COFF_FILE* file, DWARF_DEBUG* container);
  virtual ~DEBUG_INFO();
  DEBUG_INFO(const DEBUG_INFO&) = delete;
  DEBUG_INFO& operator=(const DEBUG_INFO&) = delete;

  virtual void read(COFF_SECTION* info_section, COFF_SECTION* abbrev_section);
  virtual void write(COFF_SECTION* info_section, COFF_SECTION* abbrev_section, bool with_relocs);
  virtual void import_coff();
  virtual TYPE* coff_type(COFF_SYMBOL* symbol);
  virtual void read_coff_type(SLIST::NODE* node);
  // The size of the abbreviations; 0, with `finalized` not set, when the finalization leaves a
  // reference to an entry it took out of the trees (reported).
  virtual uint32_t finalize(bool check);
  virtual void resolve_types(bool check);
  virtual uint32_t build_abbrevs();
  virtual void import_types();
  virtual void export_types();
  virtual const char* fake_name();
  virtual uint32_t size();
  virtual uint32_t size_abbrev();
  virtual void get_symbols(SLIST& list);
  virtual void get_scopes(SLIST& list);
  virtual const char* register_name(int32_t number, uint32_t address, COFF_SECTION* section);
  virtual int32_t get_regid(const char* name, uint32_t address, COFF_SECTION* section);
  virtual void get_branches(SLIST* list);
  virtual const char* file_name(uint32_t address, COFF_SECTION* section);
  virtual DWARF_SYMBOL* symbol_at(uint32_t address, COFF_SECTION* section);
  virtual void callees_at(uint32_t address, COFF_SECTION* section, SLIST& list);
  virtual bool max_stack_size(uint32_t address, COFF_SECTION* section, uint32_t* size);
  virtual INFO_CU* unit_at(uint32_t address, COFF_SECTION* section);
  virtual void xml(XMLGEN& x);
  virtual void dump(FILE* fp, int indent);

  // Whether `finalize` and `write` can make the section from the units without losing anything:
  // no unit was passed over when the section was read, and no entry refers to an entry that is no
  // longer in a unit's tree (removed, with what it holds). Each reason is reported.
  bool writable();
  // Reports the first reference of an entry of the trees to an entry that is in none (and how many
  // more there are): their number.
  size_t stale_references();
  // A section leaving the file: relocations against its symbols go, and values of DW_FORM_strp, when
  // it is .debug_str, become the texts they name (DW_FORM_string).
  void forget_section(COFF_SECTION* section);
  // The compile-unit entry of a new unit of version 2 and address size 4.
  DW_DIE* new_unit();
  // The entry read or placed at an offset, or null.
  DW_DIE* die_at(uint32_t offset);
  void register_die(DW_DIE* die, uint32_t offset);
  // Memory of the entry zone (zero-filled).
  void* alloc(size_t n) { return die_zone->alloc(n); }
  char* copy_text(const char* text, size_t len);
  static INFO_CU* unit_of(const SLIST::NODE* n) { return static_cast<INFO_CU*>(n->item); }
  static void make_xml_tags();
  static void register_xml_tags(XMLTAG_LIST& list);
  static XMLTAG* unit_tag();

  SLIST units;
  // The units the reader passed over (of other versions or of 64-bit DWARF).
  DW_PASSED_OVER passed_over;
  SHASH die_by_offset;
  ABBREV_TABLE* abbrevs = nullptr;
  COFF_SECTION* out_section = nullptr;
  bool write_relocs = false;
  bool finalized = false;
  COFF_FILE* file;
  DWARF_DEBUG* container;
  MZONE* die_zone;
  bool uses_type_package;
  // The type package and its exchange with the entries (present with the package).
  TYPE_PKG* pkg = nullptr;
  DW_EXCHANGE* exchange = nullptr;
  // The COFF conversion's tag symbol index to TYPE.
  SHASH* coff_types = nullptr;

  // Every entry made for this object (their attribute lists are emptied at the end).
  std::vector<DW_DIE*> entries;
  // The address entries made by the scope query.
  std::vector<std::unique_ptr<DWARF_ADDRESS_ENTRY>> address_entries;

 private:
  DWARF_SYMBOL* find_symbol(uint32_t address, COFF_SECTION* section, INFO_CU** unit);
};

// The exchange of types with the type package: the export of one unit's type
// entries, the cross-unit check, the import of every needed type as the
// children of one container entry, and the entries it made (dw_type_exchange.cpp).
DW_EXCHANGE* new_exchange(DEBUG_INFO* info);
void delete_exchange(DW_EXCHANGE* exchange);
void export_unit(INFO_CU* unit);
void forget_exported(DEBUG_INFO* info);
void forget_extern_symbols(DEBUG_INFO* info);
DW_DIE* tp_import_all(DEBUG_INFO* info);
DW_DIE* entry_of_type(DEBUG_INFO* info, TYPE* type);
DW_DIE* entry_of_mfunc(DEBUG_INFO* info, const char* symbol_name);
// The declaration's entry of the member a definition names (a member function or a static data
// member: its class and record).
DW_DIE* entry_of_mfunc(DEBUG_INFO* info, const TP_MFUNC_PAIR* pair);
// Marks what a definition of that member needs written: its type and its class.
void mark_declaring_class(TP_MFUNC_PAIR* pair);
void forget_imported(DEBUG_INFO* info);
// Clears the needed and imported marks of every type in the process: each
// finalization imports the types its own entries need.
void reset_type_flags();

}  // namespace VARNEL
