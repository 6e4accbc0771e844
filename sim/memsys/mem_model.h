// Target memory: the whole 32-bit address space as two ordered tables of segments (data and
// register segments, code segments), the element and block access paths in their plain, traced
// and profiled variants, the unmapped-access policies with the allocator, and the memory
// attribute ranges that tell the loader which sections it may merge.
//
// Storage always holds the target's byte image; the element handlers turn it into host values
// (byte-swapping for a big-endian target). A segment's handlers receive host addresses: the
// target address plus the segment's delta (for a handler-only segment, whose delta is 0, that is
// the target address itself).
#pragma once

#include <cstdint>
#include <cstdio>

#include "sim/engine/engine_state.h"

// Element handler: (caller buffer, host address). Reads copy from the host address into the
// buffer, writes the other way.
using MemElementFn = void (*)(void* buffer, uint8_t* host);
// Block handler: (caller buffer, length, host address).
using MemBlockFn = void (*)(void* buffer, uint32_t length, uint8_t* host);

struct mem_segment {
  uint32_t hi;          // last target address (inclusive)
  uint32_t lo;          // first target address
  uintptr_t delta;      // host address of target address A is A + delta; 0 for handler-only segments
  uint32_t holds_code;  // 1 in code segments; set in a data segment when the CPU fetches from it
  uint8_t* storage;     // storage of a data segment; null in code and register segments
  uint32_t* load_counts;  // per-word profile counters, null unless memory profiling allocated them
  uint32_t* store_counts;
  uint32_t* load_miss_counts;
  uint32_t* store_miss_counts;
  uint32_t* l2_miss_counts;
  uint32_t profiled;    // 1 when the segment takes part in memory profiling
  MemElementFn element[MEM_ACCESS_CODES];
  MemBlockFn block[2];  // read, write
  uint32_t owns_storage;  // storage made by the allocator, freed by the next mem_init
  // Set when the segment is added: bit 0 (MEM_WINDOW_READ) its reads, bit 1 (MEM_WINDOW_WRITE)
  // its writes are host-order copies and no earlier data segment overlaps it, so the plain path
  // may make it the window of that direction (engine_state.h: MemWindow).
  uint32_t window_ok;
};
enum : uint32_t { MEM_WINDOW_READ = 1, MEM_WINDOW_WRITE = 2 };

// ---------------------------------------------------------------------------------------------
// Handlers of ordinary memory
// ---------------------------------------------------------------------------------------------

void mem_read8(void* buffer, uint8_t* host);
void mem_read16(void* buffer, uint8_t* host);
void mem_read32(void* buffer, uint8_t* host);
void mem_read64(void* buffer, uint8_t* host);
void mem_write8(void* buffer, uint8_t* host);
void mem_write16(void* buffer, uint8_t* host);
void mem_write32(void* buffer, uint8_t* host);
void mem_write64(void* buffer, uint8_t* host);
void mem_read16_swapped(void* buffer, uint8_t* host);
void mem_read32_swapped(void* buffer, uint8_t* host);
void mem_read64_swapped(void* buffer, uint8_t* host);
void mem_write16_swapped(void* buffer, uint8_t* host);
void mem_write32_swapped(void* buffer, uint8_t* host);
void mem_write64_swapped(void* buffer, uint8_t* host);
void mem_read_block(void* buffer, uint32_t length, uint8_t* host);
void mem_write_block(void* buffer, uint32_t length, uint8_t* host);

// Templates: little-endian target (plain copies) and big-endian target (swapped elements).
extern const mem_segment mem_handlers_le;
extern const mem_segment mem_handlers_swapped;
// The template every new segment copies (one of the two above, chosen by mem_init).
extern mem_segment segment_template;

// ---------------------------------------------------------------------------------------------
// Segment tables
// ---------------------------------------------------------------------------------------------

extern mem_segment* dseg_table;  // data and register segments, in order of creation
extern mem_segment* iseg_table;  // code segments
extern uint32_t dseg_count;
extern uint32_t iseg_count;
extern uint32_t segment_capacity;  // shared by both tables; grows by 64

// Resets the model for a program of the given byte order (1 big-endian): empty tables, default
// policies, the access variants chosen from the profiling switches, the template. Installs
// mem_access, mem_block_access and mem_fetch_pointer. Tables, counters and allocator storage of
// an earlier model are freed (storage given by the loader is the loader's).
void mem_init(uint32_t big_endian);

// Appends a data (or register) segment. Null handler arrays keep the template's handlers.
void mem_add_segment(uint32_t lo, uint32_t hi, uintptr_t delta, uint8_t* storage,
                     const MemElementFn* element_handlers, const MemBlockFn* block_handlers,
                     uint32_t profiled);
// Appends a code segment (holds_code 1, no storage pointer, profiled 1).
void mem_add_code_segment(uint32_t lo, uint32_t hi, uintptr_t delta,
                          const MemElementFn* element_handlers, const MemBlockFn* block_handlers);

// Host displacement of storage that holds target address lo at its first byte.
inline uintptr_t mem_delta_for(const uint8_t* storage, uint32_t lo) {
  return reinterpret_cast<uintptr_t>(storage) - lo;
}

// Access variants (mem_init installs one pair into mem_access / mem_block_access).
void mem_access_plain(void* buffer, uint32_t code, uint32_t address);
void mem_block_access_plain(void* buffer, uint32_t direction, uint32_t length, uint32_t address);
void mem_access_traced(void* buffer, uint32_t code, uint32_t address);
void mem_block_access_traced(void* buffer, uint32_t direction, uint32_t length, uint32_t address);
void mem_access_profiled(void* buffer, uint32_t code, uint32_t address);
void mem_block_access_profiled(void* buffer, uint32_t direction, uint32_t length,
                               uint32_t address);

// Host pointer of the program word at an address (code segments first, then data segments, which
// are then marked as holding code); null when no segment holds all four bytes of the word (the
// fetch reads them all, also in a segment that starts or ends off a word boundary).
uint8_t* mem_fetch_pointer_segments(uint32_t address);

// ---------------------------------------------------------------------------------------------
// Profiling switches and counters; the traced variants' checks
// ---------------------------------------------------------------------------------------------

// Stores the switches; called before the loader (and before mem_init, which normalises them).
void mem_set_profiling(uint32_t memory_profiling, uint32_t interval_profiling, uint32_t traced,
                       void* data_profile, uint32_t data_cache_present);
extern uint32_t mem_profiling_on;
extern uint32_t mem_interval_profiling_on;
extern uint32_t mem_traced_on;
extern void* mem_data_profile;
extern uint32_t mem_data_cache_present;

// Counting entry points of the cache models.
void mem_count_l2_miss(uint32_t address);
void mem_count_load_miss(uint32_t address);
void mem_count_store_miss(uint32_t address);

// Memory profiles, one line per word with a non-zero value ("address<TAB>value"), for every
// profiled data segment in table order (l2miss: then every code segment). Rates print the
// percentage with two decimals and skip words whose denominator is 0.
void mem_prof_print_read(std::FILE* out);
void mem_prof_print_write(std::FILE* out);
void mem_prof_print_ref(std::FILE* out);
void mem_prof_print_rmiss(std::FILE* out);
void mem_prof_print_wmiss(std::FILE* out);
void mem_prof_print_miss(std::FILE* out);
void mem_prof_print_l2miss(std::FILE* out);
void mem_prof_print_rmissrate(std::FILE* out);
void mem_prof_print_wmissrate(std::FILE* out);
void mem_prof_print_missrate(std::FILE* out);

// Hooks the front end fills in when its services exist; the defaults do nothing.
// Interval profiler: (profile, address, kind 1 read / 2 write).
extern void (*mem_interval_profile_hook)(void* profile, uint32_t address, uint32_t kind);
// Memory watch points after a write, DMA trace after a read: (first, last address).
extern void (*mem_watch_check_hook)(uint32_t first, uint32_t last);
extern void (*mem_dma_trace_check_hook)(uint32_t first, uint32_t last);

// ---------------------------------------------------------------------------------------------
// Unmapped accesses
// ---------------------------------------------------------------------------------------------

enum : uint32_t {
  MEM_POLICY_IGNORE = 1,
  MEM_POLICY_WARN = 2,
  MEM_POLICY_TRAP = 3,
  MEM_POLICY_ALLOC = 4,
  MEM_WARNING_LIMIT = 10000,
};

extern uint32_t mem_unmapped_address;  // target address the unmapped handlers report or allocate
extern uint32_t mem_load_policy;
extern uint32_t mem_store_policy;
extern uint32_t mem_alloc_size;
extern uint32_t mem_warning_count;

// Stores the alloc size and both policies (an alloc size below 2 keeps the current one).
void mem_set_access_modes(uint32_t alloc_size, uint32_t load_policy, uint32_t store_policy);

void mem_unmapped_read8(void* buffer, uint8_t* host);
void mem_unmapped_read16(void* buffer, uint8_t* host);
void mem_unmapped_read32(void* buffer, uint8_t* host);
void mem_unmapped_read64(void* buffer, uint8_t* host);
void mem_unmapped_write8(void* buffer, uint8_t* host);
void mem_unmapped_write16(void* buffer, uint8_t* host);
void mem_unmapped_write32(void* buffer, uint8_t* host);
void mem_unmapped_write64(void* buffer, uint8_t* host);
void mem_unmapped_read_block(void* buffer, uint32_t length, uint8_t* host);
void mem_unmapped_write_block(void* buffer, uint32_t length, uint8_t* host);
extern const MemElementFn mem_unmapped_handlers[MEM_ACCESS_CODES];
extern const MemBlockFn mem_unmapped_block_handlers[2];

// Creates a zeroed data segment of the alloc size around an address that no segment covers.
void mem_alloc_segment(uint32_t address);

// ---------------------------------------------------------------------------------------------
// Memory attribute ranges
// ---------------------------------------------------------------------------------------------

struct mem_attribute_range {
  uint32_t first;
  uint32_t last;  // inclusive
  uint32_t attribute;
  uint32_t mergeable;
  mem_attribute_range* next;
};
extern mem_attribute_range* mem_attribute_list;  // sorted by address, no gaps once seeded

// Carves [first, last] out of the list; a range crossing an existing boundary ends the run.
void mem_add_attribute_range(uint32_t first, uint32_t last, uint32_t attribute,
                             uint32_t mergeable);
// Frees every range (the front end seeds the list again with [0, 0xFFFFFFFF]).
void mem_clear_attribute_ranges();
// 1 when both ranges lie in one mergeable range.
uint32_t mem_attribute_covers(uint32_t first1, uint32_t last1, uint32_t first2, uint32_t last2);
