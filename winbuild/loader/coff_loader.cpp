/*
 * Reads a COFF executable for the simulated target, places its bytes in simulated memory and then
 * answers queries about it. load_coff_program fills one program_info in a fixed order: sections
 * are split into code and data, symbols and functions are gathered from the COFF table and the
 * DWARF data, and last come segments, their host stores and the section contents, since each of
 * these needs the one before. The program_* queries then walk the sorted lists and arrays held in
 * that record. The load returns no status, because a failure detected here prints a message and
 * ends the process.
 */
#include "winbuild/loader/coff_loader.h"

#include <cstdlib>
#include <cstring>

#include "sim/engine/engine_state.h"
#include "sim/memsys/mem_model.h"
#include "winbuild/coff/coff_file.h"
#include "winbuild/coff/coff_section.h"
#include "winbuild/coff/coff_symbol.h"
#include "winbuild/loader/dwarf_debug.h"

namespace VARNEL {

program_info* program = nullptr;

namespace {

// The SEC_ values are tested against section flags and FLAG_BIG_ENDIAN against the file header's
// flags. NONE marks an address that was not found as well as an empty segment slot.
enum : uint32_t {
  SEC_COPY = 0x10,
  SEC_TEXT = 0x20,
  SEC_DATA = 0x40,
  SEC_BSS = 0x80,
  FLAG_BIG_ENDIAN = 0x0200,
  NONE = 0xFFFFFFFFu,
  MERGE_DISTANCE = 0x8000,
};

// Flushes stdout first, so that output already printed appears before the error text.
[[noreturn]] void fail(int status, const char* text) {
  std::fflush(stdout);
  std::fputs(text, stderr);
  std::exit(status);
}

[[noreturn]] void allocation_failed(const char* what, uint64_t bytes) {
  std::fflush(stdout);
  std::fprintf(stderr, "Error: unable to allocate memory for %s\n", what);
  std::fprintf(stderr, "       attempted to allocate %llu bytes\n", static_cast<unsigned long long>(bytes));
  std::exit(1);
}

// The caller owns the copy and releases it with free. Null stays null, so an optional name needs
// no check before the call.
char* copy_text(const char* text) {
  if (!text) return nullptr;
  const size_t n = std::strlen(text) + 1;
  char* s = static_cast<char*>(std::malloc(n));
  if (!s) allocation_failed("the program record", n);
  std::memcpy(s, text, n);
  return s;
}

// calloc runs no constructor, so T must be valid when all its bytes are zero. The lists and
// counters in the record rely on this to start out empty.
template <class T> T* new_record() {
  T* r = static_cast<T*>(std::calloc(1, sizeof(T)));
  if (!r) allocation_failed("the program record", sizeof(T));
  return r;
}

// The list holds untyped items, so these casts are right only for lists filled with that kind of
// object.
COFF_SECTION* section_of(SLIST::NODE* n) { return static_cast<COFF_SECTION*>(n->item); }
COFF_SYMBOL* symbol_of(SLIST::NODE* n) { return static_cast<COFF_SYMBOL*>(n->item); }

// Target generation by the CPU-version bits of the file header.
struct IsaChoice {
  uint32_t version_bits;
  uint32_t features;
};
// Looked up with the header flags masked by 0xF0. Different versions may share a feature set, as
// 0x20 and 0xA0 do with 0x11. A version that is not listed ends the load.
const IsaChoice isa_by_version[] = {
    {0x00, 0x01}, {0x20, 0x11}, {0xA0, 0x11}, {0x40, 0x05}, {0x60, 0x32}, {0x90, 0x7A}, {0xC0, 0x45},
};

// ----- sections and segments

void sort_by_physical_address(COFF_SECTION** s, uint32_t n) {
  // The comparison is signed, so a section at 0x80000000 sorts before one at 0. This order fixes
  // the indexes that segment_index and program_load_section use. Writing i + 1 < n rather than i <
  // n - 1 keeps n = 0 from wrapping.
  for (uint32_t i = 0; i + 1 < n; ++i)
    for (uint32_t j = i + 1; j < n; ++j)
      if (static_cast<int32_t>(s[j]->paddr()) < static_cast<int32_t>(s[i]->paddr())) {
        COFF_SECTION* t = s[i];
        s[i] = s[j];
        s[j] = t;
      }
}

// Start and end are parallel arrays, so both must be swapped together. The comparison is unsigned,
// unlike the one for sections, because merge_segments needs neighbours in plain address order.
void sort_segments(uint32_t* start, uint32_t* end, uint32_t n) {
  for (uint32_t i = 0; i + 1 < n; ++i)
    for (uint32_t j = i + 1; j < n; ++j)
      if (start[j] < start[i]) {
        uint32_t t = start[i];
        start[i] = start[j];
        start[j] = t;
        t = end[i];
        end[i] = end[j];
        end[j] = t;
      }
}

// True when one of the other kind's segments lies wholly within [first, last].
bool holds_other_segment(uint32_t first, uint32_t last, const uint32_t* start, const uint32_t* end, uint32_t n) {
  // A partial overlap does not count: for the range 0x1000..0x2FFF, a segment at 0x1800..0x1FFF
  // gives true, but one at 0x2800..0x37FF does not. The other segments may be in any order, as
  // they are all examined.
  for (uint32_t k = 0; k < n; ++k)
    if (start[k] >= first && end[k] <= last) return true;
  return false;
}

// Merges neighbours that share a mergeable attribute range, lie less than 0x8000 bytes apart
// and keep no segment of the other kind between them.
void merge_segments(uint32_t* start, uint32_t* end, uint32_t* count, const uint32_t* other_start,
                    const uint32_t* other_end, uint32_t other_count) {
  // The input must be sorted by start. After a merge i stays where it is, so the grown segment is
  // tested against its new neighbour, and a chain of close segments collapses into one.
  uint32_t i = 0;
  while (i + 1 < *count) {
    const uint32_t next_start = start[i + 1], next_end = end[i + 1];
    // The distance is computed in 64 bits so that an end near 0xFFFFFFFF does not wrap. With
    // end[i] = 0x1FFF the limit is 0x9FFF: a neighbour starting at 0x9FFE can merge, one starting
    // at 0x9FFF cannot.
    const bool merge = mem_attribute_covers(next_start, next_end, start[i], end[i]) &&
                       uint64_t(next_start) < uint64_t(end[i]) + MERGE_DISTANCE &&
                       !holds_other_segment(start[i], next_end, other_start, other_end, other_count);
    if (!merge) {
      ++i;
      continue;
    }
    // A segment inside the current one does not shorten it.
    if (next_end > end[i]) end[i] = next_end;
    // Closes the gap left by the absorbed segment, keeping both arrays dense and in order.
    for (uint32_t k = i + 1; k + 1 < *count; ++k) {
      start[k] = start[k + 1];
      end[k] = end[k + 1];
    }
    --*count;
    // The count has just dropped, so this is the vacated last slot. Its start goes back to NONE,
    // as build_segments set it for unused slots.
    start[*count] = NONE;
  }
}

// Turns code sections into code segments, and data sections plus extra regions into data segments.
// It needs the arrays filled by classify_sections, which hold no empty sections.
void build_segments(program_info* p) {
  for (uint32_t k = 0; k < PROGRAM_MAX_SEGMENTS; ++k) p->code_segment_start[k] = p->data_segment_start[k] = NONE;
  p->code_segment_count = p->data_segment_count = 0;
  for (uint32_t i = 0; i < p->code_section_count; ++i) {
    COFF_SECTION* s = p->code_sections[i];
    // A code section with two different addresses also needs memory at vaddr(), where
    // copy_sections will put its bytes. This has to happen before the region loop below, which
    // turns the region into a data segment.
    if (s->vaddr() != s->paddr()) program_add_memory_region(p, s->vaddr(), s->data_size());
    if (p->code_segment_count == PROGRAM_MAX_SEGMENTS) fail(1, "Error: too many instruction segments!\n");
    p->code_segment_start[p->code_segment_count] = s->paddr();
    // Ends are inclusive. The size is at least 1, and check_range has ruled out a range past the
    // last address, so 0xFFFFF000 with size 0x1000 gives 0xFFFFFFFF even though the intermediate
    // sum wraps to 0.
    p->code_segment_end[p->code_segment_count++] = s->paddr() + s->data_size() - 1;
  }
  // Sections and regions share one limit on the number of data segments, which is checked before
  // merging can reduce the count.
  auto add_data = [p](uint32_t first, uint32_t last) {
    if (p->data_segment_count == PROGRAM_MAX_SEGMENTS) fail(1, "Error: too many data segments!\n");
    p->data_segment_start[p->data_segment_count] = first;
    p->data_segment_end[p->data_segment_count++] = last;
  };
  for (uint32_t i = 0; i < p->data_section_count; ++i) {
    COFF_SECTION* s = p->data_sections[i];
    add_data(s->paddr(), s->paddr() + s->data_size() - 1);
  }
  for (uint32_t r = 0; r < p->region_count; ++r) add_data(p->region_start[r], p->region_end[r]);

  sort_segments(p->code_segment_start, p->code_segment_end, p->code_segment_count);
  // The data segments are still unsorted and unmerged here, which is fine because they only serve
  // as obstacles between code segments.
  merge_segments(p->code_segment_start, p->code_segment_end, &p->code_segment_count, p->data_segment_start,
                 p->data_segment_end, p->data_segment_count);
  sort_segments(p->data_segment_start, p->data_segment_end, p->data_segment_count);
  // Here the obstacles are the code segments as already merged, so swapping the two merges could
  // give different segments.
  merge_segments(p->data_segment_start, p->data_segment_end, &p->data_segment_count, p->code_segment_start,
                 p->code_segment_end, p->code_segment_count);
}

// Gives each segment its own zeroed host block and registers it with the memory model. This must
// come after merging, since the blocks are sized from the final segments, and before
// copy_sections, which writes through the registered memory.
void allocate_stores(program_info* p) {
  for (uint32_t k = 0; k < PROGRAM_MAX_SEGMENTS; ++k) p->code_segment_store[k] = p->data_segment_store[k] = nullptr;
  for (uint32_t k = 0; k < p->code_segment_count; ++k) {
    // Computed in 64 bits, because a segment covering 0..0xFFFFFFFF has 0x100000000 bytes, which
    // 32 bits would turn into 0.
    const uint64_t size = uint64_t(p->code_segment_end[k]) - p->code_segment_start[k] + 1;
    // Whole words, rounded up: the last bytes of a segment whose size is no multiple of 4 stay
    // addressable.
    const uint64_t bytes = (size + 3) / 4 * 4;
    // On a host whose size_t is narrower than 64 bits the size may not fit. That case is treated
    // as a failed allocation rather than being cut to a smaller block.
    void* store = bytes <= SIZE_MAX ? std::calloc(static_cast<size_t>(bytes / 4), 4) : nullptr;
    if (!store) allocation_failed("code store", bytes);
    p->code_segment_store[k] = store;
    mem_add_code_segment(p->code_segment_start[k], p->code_segment_end[k],
                         mem_delta_for(static_cast<uint8_t*>(store), p->code_segment_start[k]), nullptr, nullptr);
  }
  for (uint32_t k = 0; k < p->data_segment_count; ++k) {
    const uint64_t size = uint64_t(p->data_segment_end[k]) - p->data_segment_start[k] + 1;
    void* store = size <= SIZE_MAX ? std::calloc(static_cast<size_t>(size), 1) : nullptr;
    if (!store && size <= SIZE_MAX) {
      // A failed calloc gets a second attempt with malloc, cleared by hand so that the store still
      // starts as zeros.
      store = std::malloc(static_cast<size_t>(size));
      if (store) std::memset(store, 0, static_cast<size_t>(size));
    }
    if (!store) allocation_failed("data store", size);
    p->data_segment_store[k] = store;
    mem_add_segment(p->data_segment_start[k], p->data_segment_end[k],
                    mem_delta_for(static_cast<uint8_t*>(store), p->data_segment_start[k]),
                    static_cast<uint8_t*>(store), nullptr, nullptr, 1);
  }
}

// Goes through the memory model one byte at a time, so the bytes land in the order given whatever
// the target's byte order is.
void write_bytes(const uint8_t* bytes, uint32_t n, uint32_t address) {
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t b = bytes[i];
    mem_access(&b, MEM_WRITE8, address + i);
  }
}

void copy_sections(program_info* p) {
  for (SLIST::NODE* n = p->sections->begin(); n; n = n->next) {
    COFF_SECTION* s = section_of(n);
    // Sections flagged SEC_COPY are not placed in memory as they stand; .cinit, whose records
    // process_cinit decodes, is looked up by that same flag.
    if (!s->has_raw_data() || s->data_size() == 0 || (s->flags() & SEC_COPY)) continue;
    if (s->flags() & SEC_TEXT) {
      uint8_t* host = mem_fetch_pointer(s->paddr());
      if (!host) fail(1, "Error while initializing code memory\n");
      const uint8_t* data = s->raw_data();
      if (s->vaddr() == s->paddr()) {
        // One memcpy is enough because build_segments made a segment from the whole section and
        // merging only enlarges segments, so the section lies within a single host block.
        if (data) std::memcpy(host, data, s->data_size());
      } else if (data) {
        // The bytes go to vaddr(), into the region that build_segments added for this section, and
        // not to the code store at paddr().
        write_bytes(data, s->data_size(), s->vaddr());
      }
    } else if (s->flags() & (SEC_DATA | SEC_BSS)) {
      const uint8_t* data = s->raw_data();
      // Without data nothing is written, and the section keeps the zeros that its store was
      // allocated with.
      if (data) write_bytes(data, s->data_size(), s->paddr());
    }
  }
}

// Builds the word from single bytes, so neither host byte order nor alignment matters. Bytes 12 34
// 56 78 (hex) give 0x12345678 when big-endian and 0x78563412 when little-endian.
uint32_t read_word(const uint8_t* b, bool big_endian) {
  return big_endian ? (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3]
                    : (uint32_t(b[3]) << 24) | (uint32_t(b[2]) << 16) | (uint32_t(b[1]) << 8) | b[0];
}

// Load-time initialisation: records of (byte count, destination, bytes), each 8-byte aligned,
// ended by a count of 0. A record that runs past the section's data ends the processing.
void process_cinit(program_info* p) {
  if (p->cinit_value != NONE) return;
  COFF_SECTION* cinit = nullptr;
  for (SLIST::NODE* n = p->sections->begin(); n && !cinit; n = n->next)
    if (std::strcmp(section_of(n)->section_name(), ".cinit") == 0 && (section_of(n)->flags() & SEC_COPY))
      cinit = section_of(n);
  if (!cinit) return;
  const uint8_t* data = cinit->raw_data();
  const uint32_t size = data ? cinit->data_size() : 0;
  // The two extra words keep the request above zero for an empty section and cover the division's
  // remainder: 10 bytes ask for 4 words, which is 16 bytes.
  uint32_t* buffer = static_cast<uint32_t*>(std::calloc(size / 4 + 2, 4));
  if (!buffer) fail(1, "Internal memory allocation error when reading .cinit\n");
  if (size) std::memcpy(buffer, data, size);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(buffer);
  const bool big = p->big_endian != 0;
  uint64_t at = 0;
  for (;;) {
    // Only the count is required at this point, since the closing zero count needs no destination
    // after it. Data that ends without that zero also leaves the loop here and gets the warning.
    if (at + 4 > size) break;
    const uint32_t count = read_word(bytes + at, big);
    if (count == 0) {
      std::free(buffer);
      return;
    }
    // The sum is 64 bits wide, so a huge count cannot wrap and pass the test. It is checked before
    // the destination is read, so a record that does not fit writes nothing at all.
    if (at + 8 + uint64_t(count) > size) break;
    const uint32_t destination = read_word(bytes + at + 4, big);
    write_bytes(bytes + at + 8, count, destination);
    // Steps over the 8 header bytes and the data, then rounds up to a multiple of 8 from the
    // section start. At offset 0 with count 5, (0 + 8 + 5 + 7) & ~7 gives 16.
    at = (at + 8 + count + 7) & ~uint64_t(7);
  }
  std::free(buffer);
  std::fflush(stdout);
  std::fprintf(stderr, "Warning: .cinit records run past the end of the section at offset %llu; the rest is ignored\n",
               static_cast<unsigned long long>(at));
}

// ----- section pieces

bool ignored_piece(const char* name, uint32_t size) {
  static const char* const kIgnored[] = {".data", ".bss", ".cinit", ".stack", "$BRID"};
  // An empty piece must be dropped, because its inclusive end, start + size - 1, would fall before
  // its start.
  if (size == 0) return true;
  for (const char* n : kIgnored)
    if (std::strcmp(name, n) == 0) return true;
  return false;
}

// Keeps the list sorted by start address, with equal starts in order of arrival. The count raised
// here is of pieces; group_section_pieces later replaces it with the number of groups.
void add_section_piece(program_info* p, const char* name, uint32_t start, const char* file, uint32_t size) {
  if (ignored_piece(name, size)) return;
  section_record* r = new_record<section_record>();
  r->name = copy_text(name);
  r->file = copy_text(file);
  r->start = start;
  r->size = size;
  r->end = start + size - 1;
  section_record** at = &p->section_list;
  while (*at && (*at)->start <= start) at = &(*at)->next;
  r->next = *at;
  *at = r;
  ++p->section_group_count;
}

// Two null texts are equal, while null and a real text are not.
bool same_text(const char* a, const char* b) { return a == b || (a && b && std::strcmp(a, b) == 0); }

// Pieces with the same name and file form one group, numbered from 0 in address order. The
// earliest piece collects the group's total size, while each piece keeps its own start and end.
void group_section_pieces(program_info* p) {
  int32_t groups = 0;
  for (section_record* r = p->section_list; r; r = r->next) {
    section_record* first = nullptr;
    for (section_record* e = p->section_list; e != r && !first; e = e->next)
      if (same_text(e->name, r->name) && same_text(e->file, r->file)) first = e;
    if (first) {
      r->group = first->group;
      first->size += r->size;
    } else {
      r->group = groups++;
    }
  }
  // Renaming waits for a second pass because the grouping above compares the plain names.
  for (section_record* r = p->section_list; r; r = r->next) {
    const char* file = r->file ? r->file : "";
    // The 5 covers two braces, two parentheses and the terminator. For file "main.c" and piece
    // ".text" that is 6 + 5 + 5 = 16 bytes for "{main.c(.text)}".
    const size_t n = std::strlen(file) + std::strlen(r->name) + 5;
    char* name = static_cast<char*>(std::malloc(n));
    if (!name) allocation_failed("the program record", n);
    std::snprintf(name, n, "{%s(%s)}", file, r->name);
    std::free(r->name);
    r->name = name;
  }
  p->section_group_count = groups;
}

// ----- the COFF symbol scan

void scan_symbols(program_info* p, uint32_t* cio, uint32_t* ciobuf, uint32_t* exit_address, uint32_t* c_args) {
  // Longer file names are cut to the buffer (255 characters and the terminator).
  char current_file[PROGRAM_FILE_NAME_SIZE] = "";
  // The special names are tested before the storage class, so a symbol with one of them is never
  // taken for a file or a section piece. If such a name occurs twice, the later value stays.
  COFF_SYMBOL_TABLE* table = p->file->symbol_table();
  for (SLIST::NODE* n = table->first(); n; n = table->next(n)) {
    COFF_SYMBOL* s = symbol_of(n);
    const char* name = s->name() ? s->name() : "";
    if (std::strcmp(name, "C$$IO$$") == 0) {
      *cio = s->value();
    } else if (std::strcmp(name, "C$$EXIT") == 0) {
      *exit_address = s->value();
    } else if (std::strcmp(name, "__CIOBUF_") == 0) {
      *ciobuf = s->value();
    } else if (std::strcmp(name, "___c_args__") == 0) {
      *c_args = s->value();
    } else if (std::strcmp(name, "___cinit__") == 0) {
      p->cinit_value = s->value();
    } else if (s->storage_class() == C_FILE) {
      // Applies to the symbols that follow until the next C_FILE symbol, so the table has to be
      // walked in its own order.
      std::snprintf(current_file, sizeof current_file, "%s", name);
    } else if ((s->storage_class() & 0xF) == C_STAT && (s->type() & 0x3F) == 0 && s->kind() == SYM_DEFINED &&
               s->has_aux() && s->section() && (s->section()->flags() & (SEC_TEXT | SEC_DATA | SEC_BSS)) &&
               s->section()->data_size() != 0) {
      // Reached by defined static symbols of no type that carry an auxiliary entry and belong to a
      // non-empty code, data or bss section. The first auxiliary word supplies the size of the
      // piece.
      add_section_piece(p, name, s->value(), current_file, s->aux_word(0));
    }
  }
}

// ----- functions, variables, symbol records

int32_t segment_index(const program_info* p, uint32_t address) {
  // Compares the offset rather than an end address, so a section that reaches 0xFFFFFFFF is
  // handled without overflow.
  auto holds = [address](const COFF_SECTION* s) {
    return s->data_size() != 0 && address >= s->paddr() && address - s->paddr() < s->data_size();
  };
  // Code sections are numbered first and data sections after them: with 2 code sections, the
  // second data section has index 3. program_load_section uses the same numbering, and -1 means
  // that no section holds the address.
  for (uint32_t i = 0; i < p->code_section_count; ++i)
    if (holds(p->code_sections[i])) return static_cast<int32_t>(i);
  for (uint32_t i = 0; i < p->data_section_count; ++i)
    if (holds(p->data_sections[i])) return static_cast<int32_t>(p->code_section_count + i);
  return -1;
}

// Growable array of records. It has no destructor on purpose of ownership: load_coff_program hands
// items over to the program_info, which keeps using it after this object is gone.
struct SymbolRecords {
  symbol_record* items = nullptr;
  uint32_t count = 0, capacity = 0;
  void add(const char* name, uint32_t address, uint32_t size, int32_t segment, uint32_t is_function) {
    if (count == capacity) {
      // Capacity goes 64, 128, 256 and so on, which keeps the number of reallocations low.
      capacity = capacity ? 2 * capacity : 64;
      void* grown = std::realloc(items, capacity * sizeof(symbol_record));
      if (!grown) allocation_failed("the program record", uint64_t(capacity) * sizeof(symbol_record));
      items = static_cast<symbol_record*>(grown);
    }
    items[count++] = symbol_record{copy_text(name), address, size, segment, is_function};
  }
};

// Keeps the list sorted by name and without duplicates. If a name comes up again, the first
// address and kind stay.
void add_variable(program_info* p, const char* name, uint32_t address, uint32_t is_code) {
  variable_record** at = &p->variable_list;
  while (*at && std::strcmp((*at)->name, name) < 0) at = &(*at)->next;
  if (*at && std::strcmp((*at)->name, name) == 0) return;
  variable_record* r = new_record<variable_record>();
  r->name = copy_text(name);
  r->address = address;
  r->is_code = is_code;
  r->next = *at;
  *at = r;
}

void add_function_record(program_info* p, const char* name, const char* file, uint32_t start, uint32_t size,
                         uint32_t entry) {
  if (!name || !file) return;
  function_record* r = new_record<function_record>();
  r->name = copy_text(name);
  r->file = copy_text(file);
  // Ids follow the order of adding, not the position in the list, which is ordered by address.
  r->id = p->function_count++;
  r->start = start;
  // The end is the address of the last word, not of the last byte: start 0x100 with size 0x20
  // gives 0x11F & ~3 = 0x11C.
  r->end = (start + size - 1) & ~3u;
  r->entry = entry;
  function_record* first = p->function_list;
  if (!first || first->start > r->end) {
    r->next = first;
    p->function_list = r;
    return;
  }
  // The first record does not start above the new one, so the search begins behind it and passes
  // the records that end before start. Functions that do not overlap therefore stay in address
  // order.
  function_record* after = first;
  if (first->next)
    while (after->next && after->next->end < start) after = after->next;
  r->next = after->next;
  after->next = r;
}

void collect_variables(program_info* p, SymbolRecords& records) {
  for (SLIST::NODE* n = p->symbols->begin(); n; n = n->next) {
    DWARF_SYMBOL* s = static_cast<DWARF_SYMBOL*>(n->item);
    uint32_t address = 0;
    if (!s->is_variable() || !s->section() || !s->known_address(&address)) continue;
    const char* linker_name = s->symbol_name();
    if (!linker_name) continue;  // nothing to look it up by
    // The variable list is keyed by linker name, while the symbol record below carries the source
    // name and is added even if the linker name was a duplicate.
    add_variable(p, linker_name, address, (s->section()->flags() & SEC_TEXT) ? 1 : 0);
    if (s->has_name()) records.add(s->name(), address, 0, segment_index(p, address), 0);
  }
}

// The entry: the first COFF symbol of the function's name strictly inside it, else its start.
uint32_t function_entry(program_info* p, const char* name, uint32_t start, uint32_t size) {
  COFF_SYMBOL_TABLE* table = p->file->symbol_table();
  for (SLIST::NODE* n = table->first(); n; n = table->next(n)) {
    COFF_SYMBOL* s = symbol_of(n);
    // The sum is 64 bits wide so that a function ending at the top of memory does not wrap. A
    // symbol exactly at start is passed over, as the fallback returns that address anyway.
    if (s->name() && std::strcmp(s->name(), name) == 0 && s->value() > start && uint64_t(s->value()) < uint64_t(start) + size)
      return s->value();
  }
  return start;
}

void collect_functions(program_info* p, SymbolRecords& records) {
  for (SLIST::NODE* n = p->functions->begin(); n; n = n->next) {
    DWARF_SYMBOL* s = static_cast<DWARF_SYMBOL*>(n->item);
    uint32_t start = 0;
    // A declaration has no address to place it by.
    if (!s->known_address(&start)) continue;
    SOURCE_POSITION* where = s->source_position();
    if (!where || !where->file) continue;
    const char* name = s->symbol_name();
    if (!name && !s->has_name()) continue;  // nothing to show it by
    // Nor is one whose extent is unknown (no DW_AT_high_pc, or one below its start).
    uint32_t size = 0;
    if (!s->known_size(&size)) continue;
    // The linker name is preferred. The source name stands in only when there is none.
    if (!name) name = s->name();
    char* file = copy_text(where->file);  // the position is overwritten by the next query
    add_function_record(p, name, file, start, size, function_entry(p, name, start, size));
    records.add(name, start, size, segment_index(p, start), 1);
    // Can be released here because add_function_record stored its own copy.
    std::free(file);
  }
}

// A section whose range [start, start + size - 1] runs past the last target address has no segment
// to hold it: the run stops, naming the section and its range.
void check_range(const COFF_SECTION* s, uint32_t start) {
  // The size must not be 0, which classify_sections ensures. At 0xFFFFFFF0, size 0x10 ends at
  // 0xFFFFFFFF and passes, while size 0x20 ends at 0x10000000F and stops the run.
  const uint64_t last = uint64_t(start) + s->data_size() - 1;
  if (last <= 0xFFFFFFFFu) return;
  std::fflush(stdout);
  std::fprintf(stderr, "Error: section %s at 0x%08x..0x%llx runs past the end of target memory\n", s->section_name(),
               start, static_cast<unsigned long long>(last));
  std::exit(1);
}

// Fills the two arrays that segment building and section lookups rely on. Empty sections are left
// out, so later code can compute size - 1 without wrapping.
void classify_sections(program_info* p, uint32_t* args_size) {
  const uint32_t n = p->sections->size();
  // Either array might have to take every section, so both get the full length. At least one slot
  // is requested because calloc may return null for a size of zero, which would look like a
  // failure.
  p->code_sections = static_cast<COFF_SECTION**>(std::calloc(n ? n : 1, sizeof(COFF_SECTION*)));
  p->data_sections = static_cast<COFF_SECTION**>(std::calloc(n ? n : 1, sizeof(COFF_SECTION*)));
  if (!p->code_sections || !p->data_sections) allocation_failed("the program record", uint64_t(n) * 2 * sizeof(void*));
  for (SLIST::NODE* node = p->sections->begin(); node; node = node->next) {
    COFF_SECTION* s = section_of(node);
    if (s->data_size() == 0) continue;
    if (std::strcmp(s->section_name(), ".args") == 0) *args_size = s->data_size();
    // Code is tested first, so a section flagged as both code and data counts as code only.
    if (s->flags() & SEC_TEXT) {
      check_range(s, s->paddr());
      if (s->vaddr() != s->paddr()) check_range(s, s->vaddr());
      p->code_sections[p->code_section_count++] = s;
      p->code_bytes += s->data_size();
    } else if (s->flags() & (SEC_DATA | SEC_BSS)) {
      check_range(s, s->paddr());
      p->data_sections[p->data_section_count++] = s;
    }
  }
  sort_by_physical_address(p->code_sections, p->code_section_count);
  sort_by_physical_address(p->data_sections, p->data_section_count);
}

function_record* function_containing(program_info* p, uint32_t address) {
  for (function_record* f = p->function_list; f; f = f->next)
    if (f->start <= address && address <= f->end) return f;
  return nullptr;
}

// The first piece found is the one with the lowest start, and also the one in which
// group_section_pieces summed the size.
section_record* group_head(program_info* p, int32_t group) {
  for (section_record* r = p->section_list; r; r = r->next)
    if (r->group == group) return r;
  return nullptr;
}

// Each output may be null if the caller does not want it. Without a function the result is 0 and
// the outputs stay untouched. The texts still belong to the record.
int give_function(const function_record* f, const char** name, uint32_t* start, uint32_t* end, uint32_t* entry,
                  const char** file) {
  if (!f) return 0;
  if (name) *name = f->name;
  if (start) *start = f->start;
  if (end) *end = f->end;
  if (entry) *entry = f->entry;
  if (file) *file = f->file;
  return 1;
}

}  // namespace

program_info* program_info_create() { return new_record<program_info>(); }

// As the simulator's loader does with the ranges it is given: a region of no bytes adds nothing,
// and one that runs past the last address ends there.
void program_add_memory_region(program_info* info, uint32_t start, uint32_t size) {
  // Regions become memory only when build_segments runs, so a caller has to add its own before
  // load_coff_program.
  if (size == 0) return;
  if (info->region_count == PROGRAM_MAX_REGIONS) fail(1, "Error: exceeded max number of additional memory sections\n");
  uint32_t at = 0;
  while (at < info->region_count && info->region_start[at] <= start) ++at;
  // Shifts from the top down so that no entry is overwritten before it has been moved.
  for (uint32_t k = info->region_count; k > at; --k) {
    info->region_start[k] = info->region_start[k - 1];
    info->region_end[k] = info->region_end[k - 1];
  }
  info->region_start[at] = start;
  info->region_end[at] = uint64_t(start) + size - 1 > 0xFFFFFFFFu ? 0xFFFFFFFFu : start + size - 1;
  ++info->region_count;
}

void load_coff_program(program_info* p, FILE* fp, uint32_t* entry, uint32_t* little_endian, uint32_t* cio,
                       uint32_t* ciobuf, uint32_t* exit_address, uint32_t* c_args, uint32_t* args_size) {
  p->file = new COFF_FILE(true);
  p->file->read(fp, true);
  if (p->file->target_id() != COFF_TARGET_KORRIN) fail(2, "This is not an Korrin executable\n");

  *little_endian = (p->file->flags() & FLAG_BIG_ENDIAN) ? 0 : 1;
  p->big_endian = *little_endian ? 0 : 1;
  // Must precede allocate_stores and copy_sections, which register segments with the memory model
  // and write through it.
  mem_init(p->big_endian);

  const uint32_t version = p->file->flags() & 0xF0;
  const IsaChoice* isa = nullptr;
  for (const IsaChoice& c : isa_by_version)
    if (c.version_bits == version) isa = &c;
  if (!isa) {
    std::fflush(stdout);
    std::fprintf(stderr, "Illegal target version 0x%x in file header\n", version);
    std::exit(1);
  }
  isa_features = isa->features;

  *entry = p->file->opt_header_size() ? static_cast<uint32_t>(p->file->entry_point()) : NONE;
  p->sections = new SLIST(nullptr);
  p->file->sections(*p->sections);
  *args_size = 0;
  // Has to come before the symbol collection below, because segment_index searches the arrays that
  // this fills.
  classify_sections(p, args_size);

  DWARF_DEBUG* debug = p->file->dwarf();
  p->symbols = new SLIST(nullptr);
  debug->collect_symbols(*p->symbols);
  p->functions = new SLIST(nullptr);
  debug->collect_functions(*p->functions);

  *cio = *ciobuf = *exit_address = *c_args = NONE;
  // Only values whose symbols are found get written, so the others keep the NONE set just above.
  scan_symbols(p, cio, ciobuf, exit_address, c_args);
  group_section_pieces(p);

  SymbolRecords records;
  // Variables are collected first, so their records come before those of the functions in the
  // symbol record array.
  collect_variables(p, records);
  collect_functions(p, records);
  p->symbol_records = records.items;
  p->symbol_record_count = records.count;

  build_segments(p);
  allocate_stores(p);
  copy_sections(p);
  process_cinit(p);
}

uint32_t program_branch_table(program_info* info, branch_record** table) {
  *table = nullptr;
  if (!info->file) return 0;
  SLIST branches(nullptr);
  info->file->dwarf()->collect_branches(branches);
  const uint32_t n = branches.size();
  if (n == 0) return 0;
  // The caller receives this block and releases it with free. When there are no branches, or
  // nothing is loaded yet, the table is null and the count 0.
  branch_record* t = static_cast<branch_record*>(std::malloc(n * sizeof(branch_record)));
  if (!t) allocation_failed("the branch table", uint64_t(n) * sizeof(branch_record));
  uint32_t k = 0;
  for (SLIST::NODE* node = branches.begin(); node; node = node->next, ++k) {
    DWARF_BRANCH* b = static_cast<DWARF_BRANCH*>(node->item);
    t[k].address = b->get_address();
    // The call-return test comes first, so a branch that answers yes to both tests gets 2 and not
    // 1.
    t[k].kind = b->is_call_return() ? 2 : b->is_call() ? 1 : 0;
  }
  *table = t;
  return n;
}

int32_t program_function_count(program_info* info) { return info->function_count; }

int program_function_first(program_info* info, const char** name, uint32_t* start, uint32_t* end, uint32_t* entry,
                           const char** file) {
  // The cursor lives in the program_info, so there can be only one walk at a time: starting
  // another one moves the position of the first.
  info->function_cursor = info->function_list;
  return give_function(info->function_cursor, name, start, end, entry, file);
}

int program_function_next(program_info* info, const char** name, uint32_t* start, uint32_t* end, uint32_t* entry,
                          const char** file) {
  // Once the end is reached the cursor stays null, and further calls return 0 until
  // program_function_first starts again.
  if (!info->function_cursor) return 0;
  info->function_cursor = info->function_cursor->next;
  return give_function(info->function_cursor, name, start, end, entry, file);
}

int32_t program_function_index(program_info* info, uint32_t address) {
  const function_record* f = function_containing(info, address);
  // Ids run from 0 to function_count - 1, so the count itself can stand for "in no function".
  return f ? f->id : info->function_count;
}

const char* program_function_at(program_info* info, uint32_t address, uint32_t* start, uint32_t* end,
                                uint32_t* entry, const char** file) {
  const function_record* f = function_containing(info, address);
  give_function(f, nullptr, start, end, entry, file);
  return f ? f->name : nullptr;
}

const char* program_function_name(program_info* info, int32_t id) {
  for (function_record* f = info->function_list; f; f = f->next)
    if (f->id == id) return f->name;
  return nullptr;
}

int program_function_lookup(program_info* info, const char* name, const char** file, uint32_t* start, uint32_t* end,
                            uint32_t* entry) {
  if (!name) return 0;
  for (function_record* f = info->function_list; f; f = f->next)
    if (std::strcmp(f->name, name) == 0) return give_function(f, nullptr, start, end, entry, file);
  return 0;
}

int program_is_function_entry(program_info* info, uint32_t address) {
  // Inside a known function only its entry and its start qualify. COFF symbols are consulted just
  // for addresses outside those functions, and there a symbol of any kind with that value is
  // enough.
  if (const function_record* f = function_containing(info, address)) return address == f->entry || address == f->start;
  if (!info->file) return 0;
  COFF_SYMBOL_TABLE* table = info->file->symbol_table();
  for (SLIST::NODE* n = table->first(); n; n = table->next(n))
    if (symbol_of(n)->value() == address) return 1;
  return 0;
}

int program_crosses_function(program_info* info, uint32_t a, uint32_t b) {
  for (function_record* f = info->function_list; f; f = f->next) {
    const bool has_a = f->start <= a && a <= f->end, has_b = f->start <= b && b <= f->end;
    // The first function that holds either address decides. One address inside and the other
    // outside gives 1, even if the other lies in no function; if neither is in a function the
    // result is 0.
    if (has_a || has_b) return has_a != has_b;
  }
  return 0;
}

int32_t program_section_count(program_info* info) { return info->section_group_count; }

int32_t program_section_index(program_info* info, uint32_t address) {
  // Tests each piece's own end, since the size of a group's first piece also includes the later
  // pieces. An address in no piece yields the group count, which is never a group number.
  for (section_record* r = info->section_list; r; r = r->next)
    if (r->start <= address && address <= r->end) return r->group;
  return info->section_group_count;
}

const char* program_section_name(program_info* info, int32_t group) {
  const section_record* r = group_head(info, group);
  return r ? r->name : nullptr;
}

int program_section_range(program_info* info, int32_t group, uint32_t* first, uint32_t* last) {
  // The range starts at the group's lowest piece and spans the summed size: pieces of 0x20 and
  // 0x10 bytes with the lowest at 0x100 give 0x100..0x12F.
  const section_record* r = group_head(info, group);
  if (!r) return 0;
  *first = r->start;
  *last = r->start + r->size - 1;
  return 1;
}

int program_variable_lookup(program_info* info, const char* name, uint32_t* address, uint32_t* is_code) {
  if (!name) return 0;
  // Names here are linker names, as stored by collect_variables, and are unique in the list.
  for (variable_record* v = info->variable_list; v; v = v->next)
    if (std::strcmp(v->name, name) == 0) {
      if (address) *address = v->address;
      if (is_code) *is_code = v->is_code;
      return 1;
    }
  return 0;
}

int program_coff_symbol_lookup(program_info* info, const char* name, uint32_t* value, uint32_t* is_code) {
  if (!name || !info->file) return 0;
  COFF_SYMBOL_TABLE* table = info->file->symbol_table();
  for (SLIST::NODE* n = table->first(); n; n = table->next(n)) {
    COFF_SYMBOL* s = symbol_of(n);
    // Nameless symbols are skipped, and the first match in table order wins when a name occurs
    // more than once.
    if (!s->name() || std::strcmp(s->name(), name) != 0) continue;
    if (value) *value = s->value();
    // A symbol outside every section is no code.
    if (is_code) *is_code = s->section() && (s->section()->flags() & SEC_TEXT) ? 1 : 0;
    return 1;
  }
  return 0;
}

uint32_t program_symbol_record_count(program_info* info) { return info->symbol_record_count; }

int program_symbol_record(program_info* info, uint32_t index, symbol_record* record) {
  // The record is copied out, but its name still points to text owned by the program_info.
  if (index >= info->symbol_record_count) return 0;
  *record = info->symbol_records[index];
  return 1;
}

uint32_t program_load_section_count(program_info* info) { return info->code_section_count + info->data_section_count; }

int program_load_section(program_info* info, uint32_t index, const char** name, uint32_t* start, uint32_t* size,
                         uint32_t* is_code) {
  COFF_SECTION* s = nullptr;
  uint32_t code = 0;
  // Code sections come first, then data sections. The subtraction in the second test cannot wrap,
  // because it is reached only when index is at least the code count.
  if (index < info->code_section_count) {
    s = info->code_sections[index];
    code = 1;
  } else if (index - info->code_section_count < info->data_section_count) {
    s = info->data_sections[index - info->code_section_count];
  }
  if (!s) return 0;
  if (name) *name = s->section_name();
  if (start) *start = s->paddr();
  if (size) *size = s->data_size();
  if (is_code) *is_code = code;
  return 1;
}

uint32_t program_time_stamp(program_info* info) { return info->file ? info->file->timestamp() : 0; }

}  // namespace VARNEL
