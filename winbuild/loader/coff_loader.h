#pragma once
// Varnel's program loader: one COFF (version 2) Korrin executable read through the COFF
// library and its DWARF container, laid out as instruction and data segments of the memory
// model, copied into them, its .cinit records applied, and the program record that profiling,
// reports, call discovery and option resolution query for the rest of the run.

#include <cstdint>
#include <cstdio>

#include "base/CONTAINERS/kvtlist.h"

namespace VARNEL {

class COFF_FILE;
class COFF_SECTION;

enum : uint32_t {
  PROGRAM_MAX_SEGMENTS = 1024,  // instruction segments, and data segments
  PROGRAM_MAX_REGIONS = 16,     // additional memory regions (-alloc and load images)
  PROGRAM_FILE_NAME_SIZE = 256, // current file name of the symbol scan, terminator included
};

struct function_record {
  char* name;
  char* file;
  int32_t id;      // creation order from 0
  uint32_t start;
  uint32_t end;    // address of the function's last 32-bit word
  uint32_t entry;
  function_record* next;
};

// One file's piece of an output section (a profile section once grouped).
struct section_record {
  char* name;      // "{file(section)}" once loading is done
  char* file;      // or null
  int32_t group;
  uint32_t start;
  uint32_t end;    // start + size - 1
  uint32_t size;   // the first piece of a group holds the group's size
  section_record* next;
};

struct variable_record {
  char* name;      // linker name
  uint32_t address;
  uint32_t is_code;
  variable_record* next;
};

struct symbol_record {
  char* name;
  uint32_t address;
  uint32_t size;      // 0 for variables
  int32_t segment;    // index of the code section (from 0) or data section (after them), -1 when none
  uint32_t is_function;
};

struct branch_record {
  uint32_t address;
  uint32_t kind;  // 2 call that also returns, 1 call, 0 return or neither
};

struct program_info {
  COFF_FILE* file;
  SLIST* sections;
  SLIST* symbols;
  SLIST* functions;
  COFF_SECTION** code_sections;
  uint32_t code_section_count;
  COFF_SECTION** data_sections;
  uint32_t data_section_count;
  symbol_record* symbol_records;
  uint32_t symbol_record_count;
  uint32_t data_segment_count;
  uint32_t code_segment_count;
  uint32_t code_segment_start[PROGRAM_MAX_SEGMENTS];
  uint32_t code_segment_end[PROGRAM_MAX_SEGMENTS];
  void* code_segment_store[PROGRAM_MAX_SEGMENTS];
  uint32_t data_segment_start[PROGRAM_MAX_SEGMENTS];
  uint32_t data_segment_end[PROGRAM_MAX_SEGMENTS];
  void* data_segment_store[PROGRAM_MAX_SEGMENTS];
  uint32_t big_endian;
  uint32_t code_bytes;
  uint32_t region_start[PROGRAM_MAX_REGIONS];
  uint32_t region_end[PROGRAM_MAX_REGIONS];
  uint32_t region_count;
  function_record* function_list;
  function_record* function_cursor;
  int32_t function_count;
  int32_t section_group_count;
  section_record* section_list;
  variable_record* variable_list;
  uint32_t cinit_value;
};

// The process-wide program record.
extern program_info* program;

program_info* program_info_create();

// Loads the program from an open stream; every failure ends the process. Outputs: entry point,
// 1 for a little-endian file, the addresses of C$$IO$$, __CIOBUF_, C$$EXIT and ___c_args__ (all
// ones when absent) and the size of the .args section (0 when absent).
void load_coff_program(program_info* info, FILE* fp, uint32_t* entry, uint32_t* little_endian, uint32_t* cio,
                       uint32_t* ciobuf, uint32_t* exit_address, uint32_t* c_args, uint32_t* args_size);

// Adds [start, start + size - 1] to the additional memory regions, in start order.
void program_add_memory_region(program_info* info, uint32_t start, uint32_t size);

// The program's branches (call discovery): a malloc'ed array and its count (0 and null when none).
uint32_t program_branch_table(program_info* info, branch_record** table);

// Functions, in address order.
int32_t program_function_count(program_info* info);
int program_function_first(program_info* info, const char** name, uint32_t* start, uint32_t* end,
                           uint32_t* entry, const char** file);
int program_function_next(program_info* info, const char** name, uint32_t* start, uint32_t* end,
                          uint32_t* entry, const char** file);
int32_t program_function_index(program_info* info, uint32_t address);
const char* program_function_at(program_info* info, uint32_t address, uint32_t* start, uint32_t* end,
                                uint32_t* entry, const char** file);
const char* program_function_name(program_info* info, int32_t id);
int program_function_lookup(program_info* info, const char* name, const char** file, uint32_t* start,
                            uint32_t* end, uint32_t* entry);
int program_is_function_entry(program_info* info, uint32_t address);
int program_crosses_function(program_info* info, uint32_t a, uint32_t b);

// Profile sections (groups of per-file section pieces).
int32_t program_section_count(program_info* info);
int32_t program_section_index(program_info* info, uint32_t address);
const char* program_section_name(program_info* info, int32_t group);
int program_section_range(program_info* info, int32_t group, uint32_t* first, uint32_t* last);

// Other lookups.
int program_variable_lookup(program_info* info, const char* name, uint32_t* address, uint32_t* is_code);
int program_coff_symbol_lookup(program_info* info, const char* name, uint32_t* value, uint32_t* is_code);
uint32_t program_symbol_record_count(program_info* info);
int program_symbol_record(program_info* info, uint32_t index, symbol_record* record);
uint32_t program_load_section_count(program_info* info);
int program_load_section(program_info* info, uint32_t index, const char** name, uint32_t* start, uint32_t* size,
                         uint32_t* is_code);
uint32_t program_time_stamp(program_info* info);

}  // namespace VARNEL
