// The loaded program as the shared front end asks for it (sim/frontend/program_info.h), answered
// by Varnel's COFF loader and its program record.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "sim/frontend/program_info.h"
#include "winbuild/coff/coff_file.h"
#include "winbuild/coff/coff_symbol.h"
#include "winbuild/loader/coff_loader.h"

// Pairs the library's record with a symbol list that this file builds itself. The list holds
// pointers to symbols that belong to the file's COFF symbol table, so they are usable only while
// that table exists. The separate flag tells "not listed yet" from "listed, but the table was
// empty".
struct program_info {
  VARNEL::program_info* record;
  std::vector<VARNEL::COFF_SYMBOL*> symbols;  // the COFF symbol table in order, listed on first use
  bool symbols_listed = false;
};

// Distinct from VARNEL::program, which is the bare library record. symbol_lookup_name reads this
// pointer, so it must be set before any name is resolved.
program_info* program = nullptr;
uint64_t loader_memory_limit = 0;  // -mem_limit: this loader lays out only what the file names

// Also publishes the new record as VARNEL::program, so a second call redirects the library's
// global to the newer record. The front end's own global is not set here; the caller has to keep
// the returned pointer.
program_info* program_info_create() {
  program_info* p = new program_info{VARNEL::program_info_create(), {}, false};
  VARNEL::program = p->record;
  return p;
}

void program_add_memory_range(program_info* info, uint32_t start, uint32_t size) {
  VARNEL::program_add_memory_region(info->record, start, size);
}

void load_program(program_info* info, const char* file_name, uint32_t* pc, uint32_t* little_endian, uint32_t* cio_bp,
                  uint32_t* ciobuf, uint32_t* exit_bp, uint32_t* args_addr, uint32_t* args_size) {
  // Binary reads; the stream stays open for the library's lazy reads until the run ends.
  std::FILE* fp = std::fopen(file_name, "rb");
  if (!fp) {
    // Flushing stdout first keeps earlier normal output ahead of the error when both streams go to
    // the same place.
    std::fflush(stdout);
    std::fprintf(stderr, "Couldn't open file %s\n", file_name);
    std::exit(-1);
  }
  // Must come before the check below, which reads the cio_bp and ciobuf values. In that check
  // 0xFFFFFFFF means "not found": cio_bp 0x8000 with ciobuf 0xFFFFFFFF ends the run with status 1,
  // while both at 0xFFFFFFFF pass as a program without C I/O.
  VARNEL::load_coff_program(info->record, fp, pc, little_endian, cio_bp, ciobuf, exit_bp, args_addr, args_size);
  // A program that makes C I/O requests without the buffer they are written to would stop at its
  // first request; this build knows the buffer only by its COFF name.
  if (*cio_bp != 0xFFFFFFFFu && *ciobuf == 0xFFFFFFFFu) {
    std::fflush(stdout);
    std::fprintf(stderr, "Error: cannot load \"%s\": it has C$$IO$$ but no C I/O buffer (__CIOBUF_)\n", file_name);
    std::exit(1);
  }
}

int program_function_lookup(program_info* info, const char* name, const char** file, uint32_t* low, uint32_t* last,
                            uint32_t* entry) {
  return VARNEL::program_function_lookup(info->record, name, file, low, last, entry);
}

const char* program_function_at(program_info* info, uint32_t address, uint32_t* low, uint32_t* last, uint32_t* entry,
                                const char** file) {
  return VARNEL::program_function_at(info->record, address, low, last, entry, file);
}

// Copies the library's branch table into the front end's own BranchSite layout and returns the
// number of entries. The caller owns the array and must release it with free, since it comes from
// malloc. With no branches the result is 0 and *sites is null.
uint32_t program_branch_sites(program_info* info, BranchSite** sites) {
  VARNEL::branch_record* table = nullptr;
  const uint32_t n = VARNEL::program_branch_table(info->record, &table);
  *sites = nullptr;
  if (n) {
    *sites = static_cast<BranchSite*>(std::malloc(n * sizeof(BranchSite)));
    if (!*sites) {
      std::fputs("Internal memory allocation error file: branch sites\n", stderr);
      std::exit(1);
    }
    for (uint32_t k = 0; k < n; ++k) (*sites)[k] = BranchSite{table[k].address, table[k].kind};
  }
  // The library hands over its table, so it is released here once copied. With no table the
  // pointer is still null, which free accepts.
  std::free(table);
  return n;
}

// Tries the program's variables first and falls back to the raw COFF symbols, so a name known to
// both gets the variable's address. Failure ends the run instead of returning, which leaves 0
// usable as a real address. The entry_point flag changes nothing but the wording of the error.
uint32_t symbol_lookup_name(const char* name, bool entry_point) {
  uint32_t address = 0, is_code = 0;
  if (VARNEL::program_variable_lookup(program->record, name, &address, &is_code)) return address;
  if (VARNEL::program_coff_symbol_lookup(program->record, name, &address, &is_code)) return address;
  std::fflush(stdout);
  std::fprintf(stderr, entry_point ? "Failed to resolve entry_pt ident %s\n" : "Failed to resolve ident %s\n", name);
  std::exit(1);
}

uint32_t program_code_size(program_info* info) { return info->record->code_bytes; }

uint32_t program_function_count(program_info* info) {
  return static_cast<uint32_t>(VARNEL::program_function_count(info->record));
}

int program_function_first(program_info* info, const char** name, uint32_t* low, uint32_t* last, uint32_t* entry,
                           const char** file) {
  return VARNEL::program_function_first(info->record, name, low, last, entry, file);
}

int program_function_next(program_info* info, const char** name, uint32_t* low, uint32_t* last, uint32_t* entry,
                          const char** file) {
  return VARNEL::program_function_next(info->record, name, low, last, entry, file);
}

const char* program_function_name(program_info* info, uint32_t index) {
  return VARNEL::program_function_name(info->record, static_cast<int32_t>(index));
}

// The casts keep the bit pattern: a library result of -1 would leave here as 0xFFFFFFFF, and
// program_function_name would turn that back into -1.
uint32_t program_function_index(program_info* info, uint32_t address) {
  return static_cast<uint32_t>(VARNEL::program_function_index(info->record, address));
}

int program_crosses_function(program_info* info, uint32_t a, uint32_t b) {
  return VARNEL::program_crosses_function(info->record, a, b);
}

int program_is_function_entry(program_info* info, uint32_t address) {
  return VARNEL::program_is_function_entry(info->record, address);
}

// Mind the crossed names: this forwards to the library's program_section_count, whereas
// program_section_count below forwards to program_load_section_count. The two counts must not be
// swapped as loop limits.
uint32_t program_section_group_count(program_info* info) {
  return static_cast<uint32_t>(VARNEL::program_section_count(info->record));
}

const char* program_section_name(program_info* info, uint32_t index) {
  return VARNEL::program_section_name(info->record, static_cast<int32_t>(index));
}

uint32_t program_section_index(program_info* info, uint32_t address) {
  return static_cast<uint32_t>(VARNEL::program_section_index(info->record, address));
}

int program_section_range(program_info* info, uint32_t index, uint32_t* first, uint32_t* last) {
  return VARNEL::program_section_range(info->record, static_cast<int32_t>(index), first, last);
}

// What the profile-viewer files list: the file's time stamp, the loaded sections (code sections
// first, as the record orders them) and the COFF symbol table with the object-file model's type
// and binding codes.
int program_loaded(program_info* info) { return info->record->file ? 1 : 0; }

uint32_t program_time_stamp(program_info* info) { return VARNEL::program_time_stamp(info->record); }

// The limit for the index given to coff_get_sec, as both use the library's list of loaded
// sections.
uint32_t program_section_count(program_info* info) { return VARNEL::program_load_section_count(info->record); }

const char* coff_get_sec(program_info* info, uint32_t index, uint32_t words[3]) {
  const char* name = nullptr;
  // Cleared first, like the name, so that outputs the library leaves untouched read as zero and
  // null rather than as stale values.
  words[0] = words[1] = words[2] = 0;
  VARNEL::program_load_section(info->record, index, &name, &words[0], &words[1], &words[2]);
  return name;
}

// Walks the linked symbol table once and keeps its order in a vector, so that coff_get_sym can
// index it directly. Before a file is loaded it returns 0 without setting the flag, and a later
// call can still build the list.
uint32_t program_symtab_count(program_info* info) {
  if (!info->symbols_listed && info->record->file) {
    info->symbols_listed = true;
    VARNEL::COFF_SYMBOL_TABLE* table = info->record->file->symbol_table();
    for (SLIST::NODE* n = table->first(); n; n = table->next(n))
      info->symbols.push_back(static_cast<VARNEL::COFF_SYMBOL*>(n->item));
  }
  return static_cast<uint32_t>(info->symbols.size());
}

namespace {
enum : uint32_t { SYMBOL_NONE = 0, SYMBOL_OBJECT = 1, SYMBOL_SECTION = 3, SYMBOL_FILE = 4 };
enum : uint32_t { BINDING_UNKNOWN = 0, BINDING_LOCAL = 1, BINDING_GLOBAL = 2 };

// Storage class 0 is unknown, the external classes listed are global, and every other class counts
// as local.
uint32_t binding_of(const VARNEL::COFF_SYMBOL* s) {
  using namespace VARNEL;
  switch (s->storage_class()) {
    case 0: return BINDING_UNKNOWN;
    case C_EXT: case C_EXTREF: case C_UEXT: case C_EXTLAB: case C_SYSTEM: case C_EXTREG: case C_EXTREFREG:
    case C_EXTDEF: case C_EMOG: return BINDING_GLOBAL;
    default: return BINDING_LOCAL;
  }
}

// The order of the tests matters: a section symbol would also satisfy the object test below it, so
// it has to be recognised first.
uint32_t type_of(const VARNEL::COFF_SYMBOL* s) {
  using namespace VARNEL;
  if (s->storage_class() == C_FILE) return SYMBOL_FILE;
  // The masks ignore the higher bits: a type of 0x40 gives 0 and passes, 0x41 gives 1 and does
  // not. A static symbol without an auxiliary entry falls through to SYMBOL_OBJECT.
  if (s->section() && (s->storage_class() & 0xF) == C_STAT && (s->type() & 0x3F) == 0 && s->has_aux())
    return SYMBOL_SECTION;
  // Functions and data alike end up here, as long as they have a section. Labels and symbols
  // without a section get SYMBOL_NONE.
  if (s->section() && s->storage_class() != C_LABEL) return SYMBOL_OBJECT;
  return SYMBOL_NONE;
}
}  // namespace

const char* coff_get_sym(program_info* info, uint32_t index, uint32_t words[4]) {
  // Called for its side effect of filling the list; the count is dropped. The index must be below
  // that count, as the vector access does not check it.
  program_symtab_count(info);
  const VARNEL::COFF_SYMBOL* s = info->symbols[index];
  words[0] = s->value();
  words[1] = 0;  // COFF symbols carry no size
  words[2] = type_of(s);
  words[3] = binding_of(s);
  return s->name();
}
