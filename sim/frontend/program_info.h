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

// 1 and the fields of the first function of that name; 0 when there is none.
int program_function_lookup(program_info* info, const char* name, const char** file, uint32_t* low,
                            uint32_t* last, uint32_t* entry);

// The name of the function holding the address, or null (outputs untouched).
const char* program_function_at(program_info* info, uint32_t address, uint32_t* low, uint32_t* last,
                                 uint32_t* entry, const char** file);

// The program's marked branches: kind 1 call, 0 return, 2 both.
struct BranchSite {
  uint32_t address;
  uint32_t kind;
};
// Number of sites and a malloc'ed array the caller frees.
uint32_t program_branch_sites(program_info* info, BranchSite** sites);

// Lookup of a symbol by name: not available in this simulator; reports so and ends the
// run with status 1.
[[noreturn]] void symbol_lookup_name(const char* name);
