// Interval profiling (-time_prof) and the profile-viewer files it writes.
//
// An interval profile records, for every interval of N cycles, which address units were accessed
// (unit = address >> shift) and how (the OR of the kind bits of the accesses to each unit). Each
// closed interval becomes a run of compact records in the profile's file; the end of the run
// completes the file with its description: titles, the views that tell a viewer how to colour the
// kinds, the program's symbols and sections, and an index over time.
//
// File (integers unsigned 32-bit little-endian unless marked 16-bit; "(string)" = offset in the
// string pool, 0 = none; D = data bytes, C = index capacity, X = 48 + D + 4 C):
//   0       header, 48 bytes: "VIEWLOOM" (no NUL), 3, creation time, 1 (directory entries),
//           X, pool offset, pool size, symbols offset, symbol count, sections offset, section count
//   48      data stream: per interval its records in ascending unit order, then FF FF FF FF
//   48 + D  interval index: C words, the used ones file offsets of every tenth interval's records
//   X       directory entry, 28 bytes: 0, 0, 0, 48, D, X + 28, 76
//   X + 28  descriptor, 76 bytes: address kind (16-bit), 0 (16-bit), source file (string),
//           program time stamp, unit size, lowest unit, highest unit, interval length, 0, total
//           time, 1, 0, interference size, views, views offset, intervals per index entry (10),
//           index offset, C, trace text (string), simulator text (string)
//   X + 104 views (16 bytes: bits (16-bit), selects (16-bit), first select offset, colour maps,
//           first colour-map offset), selects (12: name (string), mask, default on), colour maps
//           (16: name (string), table offset, legends, first legend offset), legends (8: text
//           (string), colour), colour tables (2^bits colours each, one per colour map), symbols
//           (20: name (string), value, size, type, binding), sections (16: name (string), run
//           address, size in bytes, 1 for code else 0), the string pool.
// Records: long (5 bytes, 6 with a run): bit 7 clear, bit 6 run flag, bits 5-0 unit bits 29-24,
// then unit bits 23-0 high byte first, then the kinds (and the run count); short (2, or 3 with a
// run): bit 7 set, bit 6 run flag, bits 5-0 the distance (1-63) from the last unit of the record
// before, then the kinds (and the run count). A run count c covers the c following units too. The
// first record of an interval is long.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "sim/frontend/run_files.h"

struct program_info;

enum : uint32_t {
  TIP_NONE = 0xFFFFFFFFu,      // no unit, no index
  TIP_HEADER_SIZE = 48,        // also where the data stream starts
  TIP_BUFFER_SIZE = 8192,      // output buffer of the data stream
  TIP_FLUSH_MARK = 7168,       // the buffer goes to the file once the write position passes this
  TIP_INTERVALS_PER_INDEX = 10,
  TIP_INDEX_STEP = 1000,       // the index starts with and grows by this many entries
  TIP_POOL_START = 8192,       // first size of the string pool
};

// The view description: views, and the selects, colour maps and legends they own, each owner
// holding a contiguous slice [first, first + count) of the shared array (first TIP_NONE while the
// owner has never had a slice).
struct tip_select {
  uint32_t name;  // (string)
  uint32_t mask;
  uint32_t default_on;
};
struct tip_legend {
  uint32_t text;  // (string)
  uint32_t color;
};
struct tip_color_map {
  uint32_t name;                // (string); TIP_NONE until set
  uint32_t num_legend_entries;
  uint32_t first_legend;
  const uint32_t* table;        // the caller's colour table (2^bits of the view); none until set
};
struct tip_view {
  uint16_t num_bits;
  uint16_t num_selects;
  uint32_t first_select;
  uint32_t num_color_maps;
  uint32_t first_color_map;
};
struct tip_view_description {
  uint32_t relocatable = 0;
  std::vector<tip_view> views;
  std::vector<tip_select> selects;
  std::vector<tip_color_map> color_maps;
  std::vector<tip_legend> legends;
};

// The distinct units of the interval in progress with their kinds: an open-addressing hash table
// over a dense array. Adding costs one hash probe; the interval end sorts the dense array.
struct tip_unit {
  uint32_t unit;
  uint32_t kinds;
  uint32_t slot;  // its slot in the hash table (a slot is live when its unit points back at it)
};
struct tip_unit_set {
  tip_unit* units = nullptr;
  uint32_t count = 0;
  uint32_t* slots = nullptr;  // index + 1 into units; 0 = never used
  uint32_t slot_bits = 0;     // 2^slot_bits slots, at most half of them live
};

struct interval_prof {
  std::FILE* file = nullptr;            // opened "wb+" once the program is loaded
  program_info* program = nullptr;      // symbols, sections and time stamp; none in some tests
  tip_unit_set units;                   // accesses of the interval in progress
  uint32_t instruction = 0;             // 1 for the instruction profile
  uint32_t interference_size = 0;
  std::optional<std::string> src_file_name, trace_text, sim_text;
  uint32_t created = 0;                 // seconds since the epoch
  uint32_t* index = nullptr;            // data offsets of every tenth interval, entry 0 = 0
  uint32_t index_count = 0;
  uint32_t index_capacity = 0;
  uint32_t intervals_per_index = TIP_INTERVALS_PER_INDEX;
  char* pool = nullptr;                 // NUL-terminated texts back to back; offset 0 = none
  uint32_t pool_capacity = 0;
  uint32_t pool_used = 0;
  uint32_t shift = 0;
  uint32_t previous_unit = TIP_NONE;    // last unit of the last record of this interval
  uint32_t previous_kinds = 0;
  uint8_t buffer[TIP_BUFFER_SIZE];
  uint32_t last_length = 0;             // 0, 2, 3, 5 or 6: the open last record at write_position
  uint32_t write_position = 0;
  uint32_t run_count = 0;
  uint32_t lowest_unit = TIP_NONE;
  uint32_t highest_unit = 0;
  uint32_t reserved = 0;                // written into the descriptor
  uint32_t total_time = 0;              // interval length x closed intervals
  uint32_t interval_counter = 0;        // 0 to 9
  uint32_t interval_length = 0;
  uint32_t data_offset = TIP_HEADER_SIZE;
  uint32_t bytes_written = 0;           // data bytes in the file so far
  int write_error = 0;                  // the system's reason of the first write that failed
  tip_view_description views;
};

// ---------------------------------------------------------------------------------------------
// Interval profiles
// ---------------------------------------------------------------------------------------------

// A new profile writing to `file` (positioned after the header room), or to the file that
// interval_prof_set_file gives it later (null). The interval is cut to its whole cycles.
interval_prof* interval_prof_create(std::FILE* file, program_info* program, uint32_t shift, double interval,
                                    uint32_t instruction);
// The file of a profile made without one, before its first interval ends.
void interval_prof_set_file(interval_prof* p, std::FILE* file);
// Frees a profile and closes the file it still has (a run keeps its profiles to the end; tests
// and tools that make several release them).
void interval_prof_release(interval_prof* p);
// One access in the interval in progress; only the low 8 bits of the kind count.
void interval_prof_access(interval_prof* p, uint32_t address, uint32_t kind);
// Closes the interval in progress: its units become records, then the terminator.
void interval_prof_end_interval(interval_prof* p);
// Appends a text to the string pool and answers its offset (0 for none).
uint32_t interval_prof_add_string(interval_prof* p, const char* text);
// The record encoder: one unit and its kinds, extending the last record into a run when it can.
void interval_prof_emit(interval_prof* p, uint32_t unit, uint32_t kinds);

// Sets one item of the view description by key ("relocatable", "trace_text", "sim_text",
// "src_file_name", "interference_size", "num_views", "view[V].num_bits", "view[V].num_selects",
// "view[V].num_color_maps", "view[V].select[S].name|default_on|mask",
// "view[V].color_map[C].name|map|num_legend_entries", "view[V].color_map[C].legend[L].text|color").
// Indexes are decimal, octal (leading 0) or hexadecimal (leading 0x) and must be below the current
// count. `value` points at a uint32_t, at a text, or (for "map") is the colour table itself, which
// the caller keeps alive until the finish. Answers 1 when the key was applied, 0 when it was not
// recognised (nothing changes then).
int interval_prof_set(interval_prof* p, const char* key, const void* value);
// Writes everything but the data stream and flushes the file, which stays open for its owner.
// Once per profile. Answers 0, or the system's error number of the first write of the file that
// failed (then or while the run wrote the data stream).
int interval_prof_finish(interval_prof* p);

// ---------------------------------------------------------------------------------------------
// The run's profiles (sim/frontend/tip_viewer.cpp)
// ---------------------------------------------------------------------------------------------

// The profiles of -time_prof (null when not made): DMA only with -dma_viewer.
struct viewer_profile_set {
  interval_prof* dma = nullptr;
  interval_prof* instruction = nullptr;
  interval_prof* data = nullptr;
  interval_prof* execute = nullptr;
};
extern viewer_profile_set viewer_profiles;

// Makes and describes the viewer profiles and connects them: the run loops' interval end, the cache
// paths' profiles and the memory model's recording hook. The data profile goes to the memory model
// through mem_set_profiling. Their files are opened once the program is loaded (viewer_open_files).
void viewer_setup(const char* banner);
// The viewer files of the profiles made (output base + ".dma.tip", ".i.tip", ".d.tip", ".x.tip").
void viewer_outputs(std::vector<RunOutput>& outputs);
// Opens them; a file that cannot be opened ends the run (status 1).
void viewer_open_files();
// The view a profile without a configured one is written with: the cache hits and misses of the
// instruction profile, and for the others also their loads and stores (4 bits).
void tip_set_default_view(interval_prof* p);
// Closes every interval profile's file at the end of the run (DMA, data, instruction, execute).
void viewer_finish();
// The run loops' interval end: the current interval of every profile, in the same order.
void viewer_end_interval();
