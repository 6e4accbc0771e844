// Queries of the loaded program: its sections, its function table and its branch sites.
//
// The function table and the branch sites come from the program's DWARF information: the
// subprograms among its public names, with their address ranges and source files, and the marked
// call and return sites inside them. Without such entries the table is empty and the entry test
// falls back to the symbol table.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dwarf/DWARF04/dw_const.h"
#include "dwarf/DWARF04/dw_edit.h"
#include "dwarf/DWARF04/dw_info.h"
#include "objfile/OBJEDIT04/object_file.h"
#include "objfile/OBJEDIT04/of_section.h"
#include "objfile/OBJEDIT04/of_symbol.h"
#include "sim/frontend/loader.h"

namespace {

// The public names of subprograms, each naming its entry.
std::vector<DWE::DW_PUBNAME*> subprograms(program_info* info) {
  std::vector<DWE::DW_PUBNAME*> list;
  DWE::DWARF_EDITOR* editor = program_dwarf_editor(info);
  if (!editor) return list;
  for (uint32_t i = 0, n = editor->pubnamenum(); i < n; ++i) {
    DWE::DW_PUBNAME* p = editor->pubname(i);
    if (p && p->die->tag() == DWE::DW_TAG_subprogram) list.push_back(p);
  }
  return list;
}

// Runs once, on the first query that needs the table: sorts the subprogram names, drops those
// without an address range, and takes each entry from the symbol table and each section from
// info->sections.
void build_function_table(program_info* info) {
  if (info->functions_built) return;
  info->functions_built = true;
  std::vector<DWE::DW_PUBNAME*> list = subprograms(info);
  // Names that compare equal keep their public-name order. The order matters to callers, because
  // lookups by address or by name stop at the first match.
  std::stable_sort(list.begin(), list.end(),
                   [](const DWE::DW_PUBNAME* a, const DWE::DW_PUBNAME* b) { return DWE::DW_PUBNAME::cmp(a, b) < 0; });
  OFE::OF_SYMBOL_TABLE* symbols = info->object_file ? info->object_file->symbol_table() : nullptr;
  for (DWE::DW_PUBNAME* p : list) {
    DWE::DW_INFO_DIE* die = p->die;
    // An inlined-only subprogram has no code of its own: it is no function of the program.
    if (!die->has_pcrange()) continue;
    function_record f;
    f.name = p->name;
    f.low = static_cast<uint32_t>(die->low_pc());
    const uint32_t high = static_cast<uint32_t>(die->high_pc());
    // Without a high address (or with one not above the low) the function holds its low address only.
    const bool has_high = high > f.low;
    // With low 0x8000 and high 0x8022 the size is 0x22 and last is 0x8021 rounded down to a
    // multiple of four, 0x8020. With no usable high address the size is 0 and last equals low.
    f.size = has_high ? high - f.low : 0;
    f.last = has_high ? (high - 1) & ~3u : f.low;
    const DWE::PSN psn = die->position(true);
    f.file = psn.file ? psn.file : "NO_FILE";
    // The symbol-name attribute, where present, is the name to search the symbol table for; it can
    // differ from the public name.
    DWE::DW_INFO_DIE::ATTR* symbol_name = nullptr;
    const std::string symbol = die->has_attr(DWE::DW_AT_VX_symbol_name, &symbol_name) && symbol_name->string()
                                   ? symbol_name->string()
                                   : f.name;
    // The entry is the low address unless the symbol lies inside the function's range. The end is
    // added in 64 bits, so low 0xFFFFFFF0 with size 0x10 ends at 0x100000000 and not at 0. A size
    // of 0 leaves the entry at low.
    f.entry = f.low;
    if (OFE::OF_SYMBOL* s = symbols ? symbols->symbol_name(symbol.c_str()) : nullptr)
      if (f.low <= s->value() && s->value() < static_cast<uint64_t>(f.low) + f.size) f.entry = static_cast<uint32_t>(s->value());
    f.section = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < info->sections.size(); ++i) {
      OFE::OF_SECTION* s = info->sections[i];
      const uint64_t run = s->run_addr();
      if (run <= f.low && f.low <= run + s->size_in_octets() - 1) {
        f.section = i;
        break;
      }
    }
    info->functions.push_back(f);
  }
}

// Linear search in table order, both ends included. The result points into info->functions, so it
// holds only while that vector is left unchanged.
const function_record* function_holding(program_info* info, uint32_t a) {
  build_function_table(info);
  for (const function_record& f : info->functions)
    if (f.low <= a && a <= f.last) return &f;
  return nullptr;
}

// Hands out the record at info->iterator for the first/next pair. Output pointers may be null.
// Past the end it returns 0 and leaves the outputs as they were; the strings belong to the table.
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

// Every loaded section is a group of its own.
uint32_t program_section_group_count(program_info* info) { return program_section_count(info); }

const char* program_section_name(program_info* info, uint32_t index) { return info->sections[index]->name(); }

// Returns the section count, which is no valid index, when no section holds the address. A section
// at 0x1000 of 0x100 octets holds 0x10FF but not 0x1100; the 64-bit sum keeps one ending at the
// top of the address space from wrapping to 0.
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

int program_loaded(program_info* info) { return info->object_file ? 1 : 0; }

uint32_t program_time_stamp(program_info* info) {
  OFE::OBJECT_FILE* file = info->object_file;
  if (!file) return 0;
  // Said once a run, on a line of its own, however many files ask.
  static bool warned = false;
  if (file->format() != OFE::OFF_VXCOFF && !warned) {
    std::fputs("warning: timestamp not supported by ELF.\n", stderr);
    warned = true;
  }
  return static_cast<uint32_t>(file->time_stamp());
}

const char* coff_get_sec(program_info* info, uint32_t index, uint32_t words[3]) {
  OFE::OF_SECTION* s = info->sections[index];
  words[0] = static_cast<uint32_t>(s->run_addr());
  words[1] = static_cast<uint32_t>(s->size_in_octets());
  words[2] = s->exec() ? 1 : 0;
  return s->name();
}

// Lists the symbols once. Ids in the symbol table may have gaps, so symbol_ids maps a dense index
// to an id: if the ids are 0, 2 and 5, index 1 stands for id 2 and the count is 3.
uint32_t program_symtab_count(program_info* info) {
  if (!info->symbols_listed) {
    info->symbols_listed = true;
    OFE::OF_SYMBOL_TABLE* symbols = info->object_file ? info->object_file->symbol_table() : nullptr;
    if (symbols) {
      for (unsigned i = 0; i < symbols->symnum();) {
        if (symbols->symbol(i)) info->symbol_ids.push_back(i);
        const unsigned next = symbols->next_symbol_id(i);
        // An id that does not advance would keep this loop running forever.
        if (next <= i) break;
        i = next;
      }
    }
  }
  return static_cast<uint32_t>(info->symbol_ids.size());
}

const char* coff_get_sym(program_info* info, uint32_t index, uint32_t words[4]) {
  // Called for its effect: it fills symbol_ids, which the index refers to. An index below the
  // count also implies a symbol table.
  program_symtab_count(info);
  OFE::OF_SYMBOL* s = info->object_file->symbol_table()->symbol(info->symbol_ids[index]);
  words[0] = static_cast<uint32_t>(s->value());
  words[1] = static_cast<uint32_t>(s->size());
  words[2] = static_cast<uint32_t>(s->type());
  words[3] = static_cast<uint32_t>(s->binding());
  return s->name();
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

// Names need not be unique: the first record in table order answers. When nothing matches, the
// outputs are left untouched.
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

// Starts a walk. The position is kept in program_info, so a program has one walk at a time and
// another call here restarts it.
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

// Tells whether a function boundary separates a and b. The first function holding either address
// decides: for one spanning 0x100 to 0x11C, the pair 0x110 and 0x118 gives 0, and the pair 0x110
// and 0x120 gives 1. Two addresses outside all functions give 0.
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
  // An address inside a known function is settled here, and both its entry and its low address are
  // accepted. The symbols below are asked only about addresses that no function holds, and there
  // data objects count as well as functions.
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

// Creates and loads the editor on first use and keeps it in info->dwarf. Without an object file
// the result is null, which callers must test.
DWE::DWARF_EDITOR* program_dwarf_editor(program_info* info) {
  if (!info->dwarf && info->object_file) {
    info->dwarf = new DWE::DWARF_EDITOR(info->object_file);
    info->dwarf->load();
  }
  return info->dwarf;
}

// Collects the marked branches that are direct children of each subprogram's entry. The array
// comes from calloc and passes to the caller, who releases it with free; with no sites, *sites is
// null and the result is 0.
uint32_t program_branch_sites(program_info* info, BranchSite** sites) {
  std::vector<BranchSite> found;
  for (DWE::DW_PUBNAME* p : subprograms(info)) {
    for (DWE::DW_INFO_DIE* c = p->die->children(); c; c = c->next_sib()) {
      if (c->tag() != DWE::DW_TAG_VX_branch) continue;
      DWE::DW_INFO_DIE::ATTR* low = nullptr;
      if (!c->has_attr(DWE::DW_AT_low_pc, &low)) continue;
      const uint32_t address = static_cast<uint32_t>(low->value);
      const bool call = c->has_attr(DWE::DW_AT_VX_call);
      const bool ret = c->has_attr(DWE::DW_AT_VX_return);
      if (!call && !ret) continue;
      // The kind is 0 for a return alone, 1 for a call alone and 2 for both at once.
      found.push_back(BranchSite{address, call ? (ret ? 2u : 1u) : 0u});
    }
  }
  *sites = nullptr;
  // Tested before allocating, because calloc of zero elements may give a non-null pointer.
  if (found.empty()) return 0;
  *sites = static_cast<BranchSite*>(std::calloc(found.size(), sizeof(BranchSite)));
  if (!*sites) return 0;
  std::memcpy(*sites, found.data(), found.size() * sizeof(BranchSite));
  return static_cast<uint32_t>(found.size());
}

uint32_t symbol_lookup_name(const char*, bool) { not_implemented("symbol_lookup_name"); }
