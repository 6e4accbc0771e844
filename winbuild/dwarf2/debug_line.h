#pragma once
// The .debug_line section of one COFF file in DWARF 2 form: one line-number
// program per compile unit, run through the line-number state machine into
// sequences of rows (address, file, line, column); source positions by
// address, coverage values per row, and the programs written back with
// relocations.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "base/CONTAINERS/kvtlist.h"
#include "base/ZALLOC/zalloc.h"
#include "winbuild/dwarf2/dw_passed_over.h"
#include "winbuild/loader/xmlgen.h"

namespace VARNEL {

class COFF_FILE;
class COFF_RELOC;
class COFF_SECTION;
class DEBUG_LINE;
class DWARF_ADDRESS_ENTRY;
class LINE_CU;

struct LINE_FILE {
  int32_t number;  // -1 in a record that was not numbered
  const char* name;
  uint32_t dir;
  uint32_t mtime;
  uint32_t length;
};

struct LINE_SEQUENCE;

struct LINE_ROW {
  LINE_FILE* file;
  uint32_t address;
  uint32_t line;
  uint32_t column;
  uint32_t low;   // lowest value recorded (coverage)
  uint32_t high;  // highest value recorded
  bool has_value;
  LINE_SEQUENCE* sequence;
};

struct LINE_SEQUENCE {
  explicit LINE_SEQUENCE(LINE_CU* u);
  uint32_t start = 0;
  uint32_t end = 0;
  COFF_RELOC* reloc = nullptr;
  COFF_SECTION* section = nullptr;
  SLIST rows;  // LINE_ROW, in the order produced
  LINE_CU* unit;
  static LINE_ROW* row_of(const SLIST::NODE* n) { return static_cast<LINE_ROW*>(n->item); }
};

// A source position answered by the line queries.
struct SOURCE_POSITION {
  const char* file;
  uint32_t line;
  uint32_t column;
};

class LINE_CU {
 public:
  explicit LINE_CU(DEBUG_LINE* owner);
  virtual ~LINE_CU();

  virtual void read(COFF_SECTION* section, COFF_FILE* file);
  // False (and nothing written) when the program is not writable().
  virtual bool write(COFF_SECTION* section, bool with_relocs);
  virtual uint32_t count_include_dirs(COFF_SECTION* section);
  virtual uint32_t count_files(COFF_SECTION* section);
  virtual void start_coff_program(SLIST::NODE** node);
  virtual void add_coff_function(SLIST::NODE** node);
  virtual LINE_ROW* source_position(uint32_t address, COFF_SECTION* section);
  virtual void collect_lines(SLIST& list);
  virtual bool coverage_update(uint32_t address, COFF_SECTION* section, uint32_t value);
  virtual void print_coverage(FILE* fp);
  virtual void xml(XMLGEN& x);
  virtual void dump(FILE* fp);

  // Whether every sequence can be written as forward steps from its start to its end: its rows in
  // address order, none before its start or past its end. Each one that cannot is reported.
  bool writable();
  // Header values of the programs the COFF conversion makes.
  void set_default_header();
  LINE_FILE* add_file(const char* name, uint32_t dir, uint32_t mtime, uint32_t length);
  LINE_SEQUENCE* new_sequence();
  LINE_ROW* new_row(LINE_SEQUENCE* seq, LINE_FILE* file, uint32_t address, uint32_t line, uint32_t column);
  LINE_FILE* file_record(uint32_t number) { return number >= 1 && number <= file_count ? files[number - 1] : nullptr; }
  void remove_sequence(LINE_SEQUENCE* seq);
  static LINE_SEQUENCE* sequence_of(const SLIST::NODE* n) { return static_cast<LINE_SEQUENCE*>(n->item); }

  std::vector<LINE_FILE*> files;  // file numbers from 1
  uint32_t file_count = 0;
  std::vector<const char*> include_dirs;
  uint32_t dir_count = 0;
  SLIST sequences;
  uint32_t line_offset = 0;
  DEBUG_LINE* owner;
  uint32_t unit_length = 0;
  uint16_t version = 2;
  uint32_t header_length = 0;
  uint8_t min_inst_length = 4;
  uint8_t default_is_stmt = 1;
  int8_t line_base = 0;
  uint8_t line_range = 10;
  uint8_t opcode_base = 10;
  uint8_t std_opcode_lengths[256] = {};
  // The state machine while reading.
  uint32_t address = 0;
  uint32_t file = 1;
  uint32_t line = 1;
  uint32_t column = 0;
  uint8_t is_stmt = 1;
  uint8_t basic_block = 0;
};

class DEBUG_LINE {
 public:
  explicit DEBUG_LINE(COFF_FILE* file);
  virtual ~DEBUG_LINE();
  DEBUG_LINE(const DEBUG_LINE&) = delete;
  DEBUG_LINE& operator=(const DEBUG_LINE&) = delete;

  virtual void read(COFF_SECTION* section);
  // False (and nothing written) when a program is not writable().
  virtual bool write(COFF_SECTION* section, bool with_relocs);
  virtual void import_coff();
  virtual SOURCE_POSITION* source_position(uint32_t address, COFF_SECTION* section);
  virtual void collect_lines(SLIST& list);
  virtual int64_t program_offset(uint32_t address, COFF_SECTION* section);
  virtual void set_min_instruction_length(uint8_t n);
  // Whether every program can be written (LINE_CU::writable) and none was passed over when the
  // section was read; each reason is reported.
  bool writable();
  virtual bool coverage_update(uint32_t address, COFF_SECTION* section, uint32_t value);
  virtual void print_coverage(FILE* fp);
  virtual void xml(XMLGEN& x);
  virtual void dump(FILE* fp);

  // A section leaving the file: the sequences of its addresses have no section and no relocation.
  void forget_section(COFF_SECTION* section);
  LINE_CU* new_unit();
  void* alloc(size_t n) { return zone->alloc(n); }
  const char* copy_text(const char* text, size_t len);
  static LINE_CU* unit_of(const SLIST::NODE* n) { return static_cast<LINE_CU*>(n->item); }
  static void register_xml_tags(XMLTAG_LIST& list);

  SLIST units;
  // The programs the reader passed over (of other versions or of 64-bit DWARF).
  DW_PASSED_OVER passed_over;
  COFF_FILE* file;
  MZONE* zone;
  SOURCE_POSITION answer = {nullptr, 0, 0};
  std::vector<std::unique_ptr<LINE_CU>> owned_units;
  std::vector<std::unique_ptr<LINE_SEQUENCE>> owned_sequences;
  std::vector<std::unique_ptr<DWARF_ADDRESS_ENTRY>> address_entries;
};

// Names of the line-program opcodes (null for other values).
const char* dw_lns_name(uint32_t opcode);
const char* dw_lne_name(uint32_t opcode);

}  // namespace VARNEL
