// The .debug_line model: DW_LINE (one section) and DW_LINE_CU (one unit's line-number program,
// run through the state machine when read and kept as rows, one list per code section).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/CONTAINERS/oalloc.h"

class DATA_MAP;
class FHM_FILE;
class XMLGEN;

namespace OFE {
class OF_SECTION;
}

namespace DWE {

class DWARF_EDITOR;
class DW_INFO_CU;
class DW_LINE;
class DW_READER;

// The header of a unit as held in memory.
struct Dwarf32_LHdr {
  uint32_t unit_length = 0;
  uint16_t version = 0;
  uint32_t header_len = 0;
  uint8_t minimum_instruction_length = 1;
  uint8_t default_is_stmt = 1;
  int8_t line_base = 0;
  uint8_t line_range = 1;
  uint8_t opcode_base = 1;
  // Operand counts of the standard opcodes 1 .. opcode_base - 1.
  uint8_t standard_opcode_lengths[255] = {};
};

// One row, also the register set of the state machine.
struct Dwarf32_LState {
  uint64_t address = 0;
  uint32_t file = 1;
  int32_t line = 1;
  uint32_t column = 0;
  uint8_t is_stmt = 0;
  uint8_t basic_block = 0;
  uint8_t end_sequence = 0;
  uint8_t prologue_end = 0;
  uint8_t epilogue_begin = 0;
  uint32_t isa = 0;
  // The block of the row among the blocks of one source line (DW_LNE_set_discriminator); 0 for none.
  uint32_t discriminator = 0;
};

// Orders code sections by their index in the file (no section first).
struct DW_SECTION_ORDER {
  bool operator()(OFE::OF_SECTION* a, OFE::OF_SECTION* b) const;
};

class DW_LINE_CU : public OALLOC<DW_LINE_CU> {
 public:
  struct FILE_RECORD : public OALLOC<FILE_RECORD> {
    std::string name;
    uint32_t dir_idx = 0;
    uint64_t mod_tstamp = 0;
    uint64_t file_length = 0;
  };
  struct DW_LINE_SEQUENCE : public OALLOC<DW_LINE_SEQUENCE> {
    OFE::OF_SECTION* code_section = nullptr;
    std::vector<Dwarf32_LState> line_entries;
  };

  DW_LINE_CU(DW_LINE* owner, DW_INFO_CU* info_cu);
  ~DW_LINE_CU();
  DW_LINE_CU(const DW_LINE_CU&) = delete;
  DW_LINE_CU& operator=(const DW_LINE_CU&) = delete;

  int load(DW_READER& in);
  int save(DATA_MAP& out);
  void update_line_range();
  // The special opcode for a line and address advance (the address in instruction units), or 0.
  uint8_t SPECIAL(int64_t line_advance, uint64_t address_advance) const;
  void add_lentry(OFE::OF_SECTION* section, const Dwarf32_LState& row);
  const Dwarf32_LState* find_lentry(uint64_t address, OFE::OF_SECTION* section) const;
  DW_LINE_SEQUENCE* sequence(OFE::OF_SECTION* section) const;
  const std::map<OFE::OF_SECTION*, DW_LINE_SEQUENCE*, DW_SECTION_ORDER>& sequences() const { return sequences_m; }
  // The name of file `index` (any width: past the table, or 0, names no file: "(unknown)").
  const char* file_name(uint64_t index, bool full);
  const char* dir_name(uint32_t index);
  uint32_t file_id(const char* name);
  // The index here of file `index` of another unit, whose record is copied in when it is missing;
  // an index that names no file there (0, or past its table) is kept as it is.
  uint64_t import_file(DW_LINE_CU* other, uint64_t index);
  void update_file_refs(DW_LINE_CU* other);
  uint32_t dirnum() const { return static_cast<uint32_t>(include_directories_m.size()); }
  uint32_t filenum() const { return static_cast<uint32_t>(file_names_m.size()); }
  const FILE_RECORD* file(uint64_t i) const { return i < file_names_m.size() ? file_names_m[static_cast<size_t>(i)] : nullptr; }
  uint16_t dwarf_version() const { return header_m.version; }
  const Dwarf32_LHdr& header() const { return header_m; }
  uint32_t offset() const { return offset_m; }
  DW_INFO_CU* debug_info_cu() const { return debug_info_cu_m; }
  void set_debug_info_cu(DW_INFO_CU* cu) { debug_info_cu_m = cu; }
  std::vector<std::string>& include_directories() { return include_directories_m; }
  // Takes the sequence of a code section away (null when there is none).
  DW_LINE_SEQUENCE* take_sequence(OFE::OF_SECTION* section);
  void put_sequence(DW_LINE_SEQUENCE* seq);
  DW_LINE* debug_line() const { return debug_line_m; }
  OFE::OF_SECTION* section() const;
  void reset_state(Dwarf32_LState& regs) const;
  // Whether an extended opcode was read that the model does not keep; the first such opcode and
  // its offset in the section.
  bool has_unkept_opcode() const { return has_unkept_opcode_m; }
  uint8_t unkept_opcode() const { return unkept_opcode_m; }
  uint32_t unkept_opcode_offset() const { return unkept_opcode_offset_m; }

 private:
  void lseq_add(std::vector<Dwarf32_LState>& rows, int64_t address_position);
  // Says which of the prologue_end, epilogue_begin and isa registers a save left out of the
  // program, which has no opcodes for them (once per unit and save).
  void report_left_out(const bool left_out[3]) const;

  DW_LINE* debug_line_m;
  DW_INFO_CU* debug_info_cu_m;
  uint32_t offset_m = 0;
  Dwarf32_LHdr header_m;
  std::vector<std::string> include_directories_m;  // index 0 unused (the compilation directory)
  std::vector<FILE_RECORD*> file_names_m;          // index 0 is "(unknown)"
  std::map<OFE::OF_SECTION*, DW_LINE_SEQUENCE*, DW_SECTION_ORDER> sequences_m;
  bool has_unkept_opcode_m = false;
  uint8_t unkept_opcode_m = 0;
  uint32_t unkept_opcode_offset_m = 0;
};

class DW_LINE {
 public:
  DW_LINE(DWARF_EDITOR* editor, OFE::OF_SECTION* section);
  ~DW_LINE();
  DW_LINE(const DW_LINE&) = delete;
  DW_LINE& operator=(const DW_LINE&) = delete;

  DWARF_EDITOR* editor() const { return editor_m; }
  OFE::OF_SECTION* section() const { return section_m; }
  uint32_t cunum() const { return static_cast<uint32_t>(cus_m.size()); }
  DW_LINE_CU* cu(uint32_t i) const { return i < cus_m.size() ? cus_m[i] : nullptr; }
  DW_LINE_CU* new_cu(DW_INFO_CU* info_cu);
  // Takes a program out of the section and destroys it.
  void remove_cu(DW_LINE_CU* cu);
  int load();
  int save();
  int save_text(FHM_FILE* file);
  int save_xml(XMLGEN& xml);

 private:
  DWARF_EDITOR* editor_m;
  OFE::OF_SECTION* section_m;
  std::vector<DW_LINE_CU*> cus_m;
};

}  // namespace DWE
