// The loaded program: the program information record that the loader fills (object file, byte
// order, loaded sections, memory ranges) and the queries the rest of the simulator asks of it.
// The public entry points are declared in program_info.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/frontend/program_info.h"

namespace OFE {
class OBJECT_FILE;
class OF_SECTION;
}  // namespace OFE
namespace DWE {
class DWARF_EDITOR;
}  // namespace DWE

// One range of target memory that the program occupies.
struct memory_range {
  uint32_t start;
  uint32_t end;    // last byte, inclusive
  int kind;        // 0 code, 1 data
  void* store;     // host storage the loader gave it
};

struct function_record {
  std::string name;
  std::string file;
  uint32_t low;
  uint32_t last;
  uint32_t size;
  uint32_t section;
  uint32_t entry;
};

struct program_info {
  OFE::OBJECT_FILE* object_file = nullptr;
  bool big_endian = false;
  uint32_t iterator = 0;
  std::vector<OFE::OF_SECTION*> sections;  // loaded sections by run address
  std::vector<memory_range> ranges;
  DWE::DWARF_EDITOR* dwarf = nullptr;  // made when the function table or the branch sites need it
  std::vector<function_record> functions;
  bool functions_built = false;
  std::vector<uint32_t> symbol_ids;  // the symbol table's ids in order, listed on first use
  bool symbols_listed = false;
  uint32_t isa_version = 0;
};

// Frees a record, its object file and its stores (a run keeps its record to the end; tests and
// tools that load several programs release them). The memory model must not be used on them after.
void program_info_release(program_info* info);

// The host's memory in bytes (0 when the system does not say): the most that the program's memory
// and the instruction store can be given.
uint64_t host_memory_bytes();

// Builds the final range list from the program's own ranges and the -alloc ranges: sorted,
// merged where the memory attributes allow, extended by up to 8 bytes for ISA versions 5 to 8.
std::vector<memory_range> loader_merge_ranges(std::vector<memory_range> ranges, uint32_t isa_version);

// The DWARF editor of the program's file, made and loaded on first use.
DWE::DWARF_EDITOR* program_dwarf_editor(program_info* info);


