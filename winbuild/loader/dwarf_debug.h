#pragma once
// The entry to the DWARF 2 debug information of one COFF file: it finds the
// file's .debug_abbrev, .debug_info, .debug_line and .debug_frame sections,
// owns their readers and writers, replaces COFF symbolic debug information
// by DWARF, writes the sections back, dumps them, and answers the loader's
// questions through three small answer classes: DWARF_SYMBOL (a function or
// variable entry), DWARF_BRANCH (a branch entry) and DWARF_ADDRESS_ENTRY
// (anything that holds a code address).

#include <cstdint>
#include <cstdio>

#include "base/CONTAINERS/kvthash.h"
#include "base/CONTAINERS/kvtlist.h"
#include "base/ZALLOC/zalloc.h"
#include "winbuild/dwarf2/debug_line.h"
#include "winbuild/loader/xmlgen.h"

namespace VARNEL {

class COFF_FILE;
class COFF_SECTION;
class DEBUG_FRAME;
class DEBUG_INFO;
class DW_DIE;
class TYPE;
struct CFA_FDE;
struct CFA_ROW;

// Process-wide debug options of the container.
enum { DEBUG_OPT_TYPE_PACKAGE = 0, DEBUG_OPT_IMPORT_COFF_DEBUG = 1 };

class DWARF_SYMBOL {
 public:
  explicit DWARF_SYMBOL(DW_DIE* die);
  TYPE* type();
  const char* symbol_name();
  bool is_veneer();
  bool is_function();
  bool is_asm_range();
  bool is_variable();
  bool is_skeletal();
  uint32_t low_pc();
  uint32_t address();
  uint32_t size();
  COFF_SECTION* section();
  SOURCE_POSITION* source_position();
  const char* name();
  // Whether name() finds a name (it ends the program when it finds none).
  bool has_name();
  // The address when it can be taken without an error (false otherwise).
  bool known_address(uint32_t* address);
  // The size of a function or assembly range when size() takes it without an error: a veneer, or
  // an entry with DW_AT_low_pc and a DW_AT_high_pc not below it (false otherwise).
  bool known_size(uint32_t* size);

  DW_DIE* die;
};

class DWARF_BRANCH {
 public:
  explicit DWARF_BRANCH(DW_DIE* die);
  uint32_t get_address() const { return address; }
  COFF_SECTION* get_section() const { return section; }
  bool is_call();
  bool is_return();
  bool is_call_return();
  DWARF_SYMBOL* get_callee();
  void print(FILE* fp);
  static int compare(const void* a, const void* b);

  DW_DIE* die;
  uint32_t address = 0;
  COFF_SECTION* section = nullptr;
  DWARF_SYMBOL* callee = nullptr;
  DWARF_SYMBOL* function = nullptr;  // the subprogram or assembly range holding the branch
};

class DWARF_ADDRESS_ENTRY {
 public:
  enum { VOID_ENTRY = 0, SCOPE = 1, LINE_SEQ = 2, LINE_ROW_ENTRY = 3, CFA_INSTR = 4, FDE_ENTRY = 5 };
  DWARF_ADDRESS_ENTRY(DW_DIE* die, DW_DIE* parent);
  explicit DWARF_ADDRESS_ENTRY(LINE_SEQUENCE* seq);
  explicit DWARF_ADDRESS_ENTRY(LINE_ROW* row);
  explicit DWARF_ADDRESS_ENTRY(CFA_ROW* instr);
  explicit DWARF_ADDRESS_ENTRY(CFA_FDE* fde, DEBUG_FRAME* frame);
  ~DWARF_ADDRESS_ENTRY() { children.clear(); }

  uint32_t start();
  uint32_t end();
  uint32_t length() { return end() - start(); }
  bool is_point() { return end() == start(); }
  COFF_SECTION* section();
  void print(FILE* fp);
  static int compare(const void* a, const void* b);
  void release();
  void set_range(uint32_t start, uint32_t length);

  int32_t kind;
  SLIST children;
  void* object;
  DW_DIE* parent_die = nullptr;
  DEBUG_FRAME* frame = nullptr;  // the owner of an FDE entry
};

class DWARF_DEBUG {
 public:
  // A container over the file's DWARF sections, read at once.
  explicit DWARF_DEBUG(COFF_FILE* file);
  // The same, empty until `read`: `COFF_FILE::dwarf` holds its container before the sections are
  // read, so that what a reading ended by a reported error made goes with the file.
  struct UNREAD {};
  DWARF_DEBUG(COFF_FILE* file, UNREAD);
  virtual ~DWARF_DEBUG();
  // Reads the sections, or imports the file's COFF debug information when that was asked for.
  void read();
  DWARF_DEBUG(const DWARF_DEBUG&) = delete;
  DWARF_DEBUG& operator=(const DWARF_DEBUG&) = delete;

  virtual void import_coff_debug();
  // Writes the DWARF sections anew; false, with the sections as they were, when they cannot be
  // written whole: a unit or line program was passed over when they were read, an entry refers
  // to one no longer in the tree (DEBUG_INFO::writable), a line program's rows cannot be written
  // (DEBUG_LINE::writable).
  virtual bool write(bool with_relocs, bool check_types);
  virtual DEBUG_INFO* debug_info() { return info; }
  virtual void xml(XMLGEN& x);
  virtual void dump(FILE* fp);
  virtual bool coverage_update(uint32_t address, COFF_SECTION* section, uint32_t value);
  virtual void print_coverage(FILE* fp);
  virtual SOURCE_POSITION* source_position(uint32_t address, COFF_SECTION* section);
  virtual void collect_symbols(SLIST& list);
  virtual void collect_functions(SLIST& list);
  virtual void collect_address_entries(SLIST& list);
  virtual void set_min_instruction_length(uint8_t value);
  virtual void collect_branches(SLIST& list);
  virtual void callees_at(uint32_t address, COFF_SECTION* section, SLIST& names);
  virtual bool max_stack_size(uint32_t address, COFF_SECTION* section, uint32_t* size);

  static void set_debug_option(uint32_t option);
  static void clear_debug_option(uint32_t option);
  static bool debug_option(uint32_t option);
  static void register_xml_tags(XMLTAG_LIST& list);
  static XMLTAG* root_tag();

  // A section leaving the file (COFF_FILE::remove_section): the container no longer writes it,
  // and the models forget what they hold of it (DEBUG_INFO::forget_section and the others).
  void forget_section(COFF_SECTION* section);

  // The callee index, built on first use.
  DWARF_SYMBOL* callee_named(const char* name);

  COFF_FILE* file;
  COFF_SECTION* abbrev_section = nullptr;
  COFF_SECTION* info_section = nullptr;
  COFF_SECTION* line_section = nullptr;
  COFF_SECTION* frame_section = nullptr;
  DEBUG_INFO* info = nullptr;
  DEBUG_LINE* line = nullptr;
  DEBUG_FRAME* frame = nullptr;
  MZONE* zone;
  uint32_t xml_version = 4;
  bool converted = false;
  SHASH* callee_index = nullptr;
};

// The container that answers for the file an entry belongs to.
DWARF_DEBUG* container_of(DW_DIE* die);

}  // namespace VARNEL
