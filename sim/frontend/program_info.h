// What the front end asks of the loaded program: the program information record, the
// loader and the function-table queries. The loader is in loader_program.cpp, the queries
// in loader_program_info.cpp; loader.h has the record itself and the other queries.
#pragma once

#include <cstdint>

struct program_info;
extern program_info* program;

program_info* program_info_create();

// Appends a data range [start, start + size - 1] for -alloc.
void program_add_memory_range(program_info* info, uint32_t start, uint32_t size);

// Loads the program; every failure ends the process. Outputs: entry point, 1 for a
// little-endian file, the addresses of C$$IO$$, __CIOBUF_ and C$$EXIT, the address of
// the .args area (all ones when absent) and its size.
void load_program(program_info* info, const char* file_name, uint32_t* pc, uint32_t* little_endian,
                  uint32_t* cio_bp, uint32_t* ciobuf, uint32_t* exit_bp, uint32_t* args_addr,
                  uint32_t* args_size);

// -mem_limit: the loader refuses a program whose memory ranges need more bytes than the host has
// only when they also need more than this.
extern uint64_t loader_memory_limit;

// Total size in bytes of the program's code.
uint32_t program_code_size(program_info* info);

// What the profile-viewer files list of the program.
// 1 once a program file is loaded.
int program_loaded(program_info* info);
// The object file's time stamp. A file that is not VX-COFF has none: the first time in a run, the
// line "warning: timestamp not supported by ELF." goes to the standard error stream.
uint32_t program_time_stamp(program_info* info);
// The loaded sections. Section i: its name, and in `words` its run address, its size in bytes and
// 1 when it holds code (else 0).
uint32_t program_section_count(program_info* info);
const char* coff_get_sec(program_info* info, uint32_t index, uint32_t words[3]);
// The program's own symbol table: every symbol in index order (0 without an object file). Symbol
// i: its name, and in `words` its value, size, type and binding (the object-file model's codes:
// type 0 none, 1 object, 2 function, 3 section, 4 file, 5 common; binding 0 unknown, 1 local,
// 2 global, 3 weak).
uint32_t program_symtab_count(program_info* info);
const char* coff_get_sym(program_info* info, uint32_t index, uint32_t words[4]);

// The function table in address order (the profiles walk it).
uint32_t program_function_count(program_info* info);
int program_function_first(program_info* info, const char** name, uint32_t* low, uint32_t* last,
                           uint32_t* entry, const char** file);
int program_function_next(program_info* info, const char** name, uint32_t* low, uint32_t* last,
                          uint32_t* entry, const char** file);

// 1 and the fields of the first function of that name; 0 when there is none.
int program_function_lookup(program_info* info, const char* name, const char** file, uint32_t* low,
                            uint32_t* last, uint32_t* entry);

// The name of the function holding the address, or null (outputs untouched).
const char* program_function_at(program_info* info, uint32_t address, uint32_t* low, uint32_t* last,
                                 uint32_t* entry, const char** file);

// Function i of the table (i below the count): its name, null when it has none. The function
// holding an address (its last word excluded), the count when none does.
const char* program_function_name(program_info* info, uint32_t index);
uint32_t program_function_index(program_info* info, uint32_t address);
// 1 when the first function holding a or b does not hold both.
int program_crosses_function(program_info* info, uint32_t a, uint32_t b);
// 1 when the address is the entry or the start of the function holding it or, outside every
// function, the value of a symbol.
int program_is_function_entry(program_info* info, uint32_t address);

// The program's sections as the conflict graph groups them (-conflict_sections): the count, a
// group's name (null when it has none) and address range, and the group holding an address (the
// count when none does).
uint32_t program_section_group_count(program_info* info);
const char* program_section_name(program_info* info, uint32_t index);
uint32_t program_section_index(program_info* info, uint32_t address);
int program_section_range(program_info* info, uint32_t index, uint32_t* first, uint32_t* last);

// The program's marked branches: kind 1 call, 0 return, 2 both.
struct BranchSite {
  uint32_t address;
  uint32_t kind;
};
// Number of sites and a malloc'ed array the caller frees.
uint32_t program_branch_sites(program_info* info, BranchSite** sites);

// The address of an identifier that names no function (entry_point: the -entry_pt identifier);
// an identifier it cannot resolve is reported and ends the run. The ELF loader resolves none.
uint32_t symbol_lookup_name(const char* name, bool entry_point);
