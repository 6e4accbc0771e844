// Queries of the loaded program: its sections, its function table and its branch sites.
//
// The function table and the branch sites come from the program's debug information; until the
// debug-information reader is part of the simulator they are empty, and the entry test falls back
// to the symbol table as it does for a program without debug information.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "objfile/OBJEDIT04/object_file.h"
#include "objfile/OBJEDIT04/of_section.h"
#include "objfile/OBJEDIT04/of_symbol.h"
#include "sim/frontend/loader.h"

namespace {

void build_function_table(program_info* info) {
  if (info->functions_built) return;
  info->functions_built = true;
}

const function_record* function_holding(program_info* info, uint32_t a) {
  build_function_table(info);
  for (const function_record& f : info->functions)
    if (f.low <= a && a <= f.last) return &f;
  return nullptr;
}

int give_record(program_info* info, const char** name, uint32_t* low, uint32_t* last, uint32_t* entry,
                const char** file) {
  if (info->iterator >= info->functions.size()) return 0;
  const function_record& f = info->functions[info->iterator];
  if (name) *name = f.name.c_str();
  if (low) *low = f.low;
  if (last) *last = f.last;
  if (entry) *entry = f.entry;
  if (file) *file = f.file.c_str();
  return 1;
}

[[noreturn]] void not_implemented(const char* name) {
  std::printf("%s not implemented yet\n", name);
  std::fflush(stdout);
  std::exit(1);
}

}  // namespace

uint32_t program_section_count(program_info* info) { return static_cast<uint32_t>(info->sections.size()); }

const char* program_section_name(program_info* info, uint32_t index) { return info->sections[index]->name(); }

uint32_t program_section_index(program_info* info, uint32_t address) {
  for (uint32_t i = 0; i < info->sections.size(); ++i) {
    OFE::OF_SECTION* s = info->sections[i];
    const uint64_t run = s->run_addr();
    if (run <= address && address < run + s->size_in_octets()) return i;
  }
  return program_section_count(info);
}

int program_section_range(program_info* info, uint32_t index, uint32_t* first, uint32_t* last) {
  OFE::OF_SECTION* s = info->sections[index];
  *first = static_cast<uint32_t>(s->run_addr());
  *last = static_cast<uint32_t>(s->run_addr() + s->size_in_octets() - 1);
  return 1;
}

uint32_t program_code_size(program_info* info) {
  uint32_t size = 0;
  for (OFE::OF_SECTION* s : info->sections)
    if (s->exec()) size += static_cast<uint32_t>(s->size_in_octets());
  return size;
}

uint32_t program_function_count(program_info* info) {
  build_function_table(info);
  return static_cast<uint32_t>(info->functions.size());
}

const char* program_function_name(program_info* info, uint32_t index) {
  build_function_table(info);
  return info->functions[index].name.c_str();
}

uint32_t program_function_index(program_info* info, uint32_t address) {
  build_function_table(info);
  for (uint32_t i = 0; i < info->functions.size(); ++i)
    if (info->functions[i].low <= address && address < info->functions[i].last) return i;
  return static_cast<uint32_t>(info->functions.size());
}

const char* program_function_at(program_info* info, uint32_t address, uint32_t* low, uint32_t* last,
                                 uint32_t* entry, const char** file) {
  const function_record* f = function_holding(info, address);
  if (!f) return nullptr;
  if (low) *low = f->low;
  if (last) *last = f->last;
  if (entry) *entry = f->entry;
  if (file) *file = f->file.c_str();
  return f->name.c_str();
}

int program_function_lookup(program_info* info, const char* name, const char** file, uint32_t* low,
                            uint32_t* last, uint32_t* entry) {
  build_function_table(info);
  for (const function_record& f : info->functions) {
    if (f.name != name) continue;
    if (file) *file = f.file.c_str();
    if (low) *low = f.low;
    if (last) *last = f.last;
    if (entry) *entry = f.entry;
    return 1;
  }
  return 0;
}

int program_function_first(program_info* info, const char** name, uint32_t* low, uint32_t* last,
                           uint32_t* entry, const char** file) {
  build_function_table(info);
  info->iterator = 0;
  return give_record(info, name, low, last, entry, file);
}

int program_function_next(program_info* info, const char** name, uint32_t* low, uint32_t* last,
                          uint32_t* entry, const char** file) {
  build_function_table(info);
  ++info->iterator;
  return give_record(info, name, low, last, entry, file);
}

int program_crosses_function(program_info* info, uint32_t a, uint32_t b) {
  build_function_table(info);
  for (const function_record& f : info->functions) {
    const bool has_a = f.low <= a && a <= f.last;
    const bool has_b = f.low <= b && b <= f.last;
    if (has_a || has_b) return has_a && has_b ? 0 : 1;
  }
  return 0;
}

int program_is_function_entry(program_info* info, uint32_t address) {
  if (const function_record* f = function_holding(info, address)) return address == f->entry || address == f->low;
  OFE::OF_SYMBOL_TABLE* symbols = info->object_file ? info->object_file->symbol_table() : nullptr;
  if (!symbols) return 0;
  for (unsigned i = 0; i < symbols->symnum();) {
    OFE::OF_SYMBOL* s = symbols->symbol(i);
    if (s && s->value() == address && (s->type() == OFE::OFST_OBJECT || s->type() == OFE::OFST_FUNCTION)) return 1;
    const unsigned next = symbols->next_symbol_id(i);
    if (next <= i) break;
    i = next;
  }
  return 0;
}

uint32_t program_branch_sites(program_info*, BranchSite** sites) {
  *sites = nullptr;
  return 0;
}

void symbol_lookup_name(const char*) { not_implemented("symbol_lookup_name"); }
