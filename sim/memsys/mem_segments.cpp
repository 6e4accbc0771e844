// Target memory segments, their handlers and the access paths.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/engine/engine_state.h"
#include "sim/engine/sim_report.h"
#include "sim/memsys/mem_model.h"

// ---------------------------------------------------------------------------------------------
// Element and block handlers of ordinary memory
// ---------------------------------------------------------------------------------------------

void mem_read8(void* buffer, uint8_t* host) { std::memcpy(buffer, host, 1); }
// Each element handler copies with memcpy because the host pointer may have any alignment: a
// target address need not be a multiple of the element size.
void mem_read16(void* buffer, uint8_t* host) { std::memcpy(buffer, host, 2); }
void mem_read32(void* buffer, uint8_t* host) { std::memcpy(buffer, host, 4); }
void mem_read64(void* buffer, uint8_t* host) { std::memcpy(buffer, host, 8); }
void mem_write8(void* buffer, uint8_t* host) { std::memcpy(host, buffer, 1); }
void mem_write16(void* buffer, uint8_t* host) { std::memcpy(host, buffer, 2); }
void mem_write32(void* buffer, uint8_t* host) { std::memcpy(host, buffer, 4); }
void mem_write64(void* buffer, uint8_t* host) { std::memcpy(host, buffer, 8); }

namespace {
inline uint16_t load16(const void* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline uint32_t load32(const void* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void store16(void* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline void store32(void* p, uint32_t v) { std::memcpy(p, &v, 4); }
}  // namespace

void mem_read16_swapped(void* buffer, uint8_t* host) {
  store16(buffer, __builtin_bswap16(load16(host)));
}
void mem_read32_swapped(void* buffer, uint8_t* host) {
  store32(buffer, __builtin_bswap32(load32(host)));
}
// Each 32-bit half is swapped on its own and the halves keep their places, so bytes 0 1 2 3 4 5 6
// 7 arrive as 3 2 1 0 7 6 5 4. The half from the lower address stays first in the buffer.
void mem_read64_swapped(void* buffer, uint8_t* host) {
  auto* out = static_cast<uint8_t*>(buffer);
  store32(out, __builtin_bswap32(load32(host)));
  store32(out + 4, __builtin_bswap32(load32(host + 4)));
}
void mem_write16_swapped(void* buffer, uint8_t* host) {
  store16(host, __builtin_bswap16(load16(buffer)));
}
void mem_write32_swapped(void* buffer, uint8_t* host) {
  store32(host, __builtin_bswap32(load32(buffer)));
}
// Exact inverse of mem_read64_swapped: the halves are swapped separately and not exchanged, so a
// value written and read back comes out unchanged.
void mem_write64_swapped(void* buffer, uint8_t* host) {
  const auto* in = static_cast<const uint8_t*>(buffer);
  store32(host, __builtin_bswap32(load32(in)));
  store32(host + 4, __builtin_bswap32(load32(in + 4)));
}

void mem_read_block(void* buffer, uint32_t length, uint8_t* host) {
  std::memcpy(buffer, host, length);
}
void mem_write_block(void* buffer, uint32_t length, uint8_t* host) {
  std::memcpy(host, buffer, length);
}

// Starting values for segments in host byte order. The null counter pointers matter, since
// free_segment_tables frees every counter and a code segment sets up only l2_miss_counts.
// window_directions also compares handlers against this table by address, so a different function
// with the same effect would cost a segment its windows.
const mem_segment mem_handlers_le = {
    0xFFFFFFFFu, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1,
    {mem_read8, mem_read16, mem_read32, mem_read64, mem_write8, mem_write16, mem_write32,
     mem_write64},
    {mem_read_block, mem_write_block},
    0,
    0};

// Only the elements wider than a byte differ from mem_handlers_le. Blocks are copied unswapped, so
// block data stays in target byte order, and the straddle path relies on this when it joins
// pieces.
const mem_segment mem_handlers_swapped = {
    0xFFFFFFFFu, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1,
    {mem_read8, mem_read16_swapped, mem_read32_swapped, mem_read64_swapped, mem_write8,
     mem_write16_swapped, mem_write32_swapped, mem_write64_swapped},
    {mem_read_block, mem_write_block},
    0,
    0};

// Source of the default handlers for each new segment, and of the byte order conversion in
// straddled element accesses. mem_init chooses it, so segments must be added after that call.
mem_segment segment_template = mem_handlers_le;

// ---------------------------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------------------------

mem_segment* dseg_table;
mem_segment* iseg_table;
uint32_t dseg_count;
uint32_t iseg_count;
// Allocated entries in each of the two tables; they share this number and therefore have to grow
// together.
uint32_t segment_capacity;

// These settings are taken as on only when exactly 1: mem_init turns any other value into 0.
uint32_t mem_profiling_on;
uint32_t mem_interval_profiling_on;
uint32_t mem_traced_on;
void* mem_data_profile;
uint32_t mem_data_cache_present;

namespace {
void no_interval_profile(void*, uint32_t, uint32_t) {}
void no_range_check(uint32_t, uint32_t) {}
}  // namespace

// The hooks start as functions that do nothing, so the observers can call them without a null
// test.
void (*mem_interval_profile_hook)(void* profile, uint32_t address, uint32_t kind) =
    no_interval_profile;
void (*mem_watch_check_hook)(uint32_t first, uint32_t last) = no_range_check;
void (*mem_dma_trace_check_hook)(uint32_t first, uint32_t last) = no_range_check;

namespace {

// Storage is freed only where owns_storage is set, which mem_alloc_segment does for memory it
// allocated itself; other storage stays with whoever supplied it. The windows are cleared too,
// because their deltas may still lead into memory freed here. segment_capacity is left for
// mem_init to set.
void free_segment_tables() {
  mem_segment* tables[2] = {dseg_table, iseg_table};
  const uint32_t counts[2] = {dseg_count, iseg_count};
  for (int t = 0; t < 2; ++t) {
    for (uint32_t i = 0; i < counts[t]; ++i) {
      mem_segment& s = tables[t][i];
      std::free(s.load_counts);
      std::free(s.store_counts);
      std::free(s.load_miss_counts);
      std::free(s.store_miss_counts);
      std::free(s.l2_miss_counts);
      if (s.owns_storage) std::free(s.storage);
    }
    std::free(tables[t]);
  }
  dseg_table = iseg_table = nullptr;
  dseg_count = iseg_count = 0;
  clear_mem_windows();
}

[[noreturn]] void table_growth_failed() {
  sim_error("Internal memory error: TLB Memory realloc failed\n", 0);
}

// Makes room for one more entry in a table whose count is `count`.
void reserve_segment(uint32_t count) {
  // Segments are added one at a time, so testing for equality is enough to catch a full table. At
  // count 64 and capacity 64 both tables grow to 128 entries, even if the other one is nearly
  // empty. Either may move, which invalidates references to its entries.
  if (count != segment_capacity) return;
  const uint32_t capacity = count + 64;
  auto* d = static_cast<mem_segment*>(std::realloc(dseg_table, capacity * sizeof(mem_segment)));
  if (!d) table_growth_failed();
  // Stored before the second realloc is tried, since the old block is already gone once the first
  // has succeeded.
  dseg_table = d;
  auto* i = static_cast<mem_segment*>(std::realloc(iseg_table, capacity * sizeof(mem_segment)));
  if (!i) table_growth_failed();
  iseg_table = i;
  segment_capacity = capacity;
}

// The array starts zeroed, and failure ends the process, so callers need no null test. For lo
// 0x1002 and hi 0x1009 it has 0x402 - 0x400 + 1 = 3 entries.
uint32_t* alloc_counters(const mem_segment& s, const char* failure) {
  // One entry per word from the word holding lo to the word holding hi (lo need not be aligned).
  const uint64_t words = uint64_t{s.hi} / 4 - s.lo / 4 + 1;
  auto* c = static_cast<uint32_t*>(std::calloc(words, sizeof(uint32_t)));
  if (!c) {
    std::fputs(failure, stderr);
    std::exit(1);
  }
  return c;
}

// A null handler array keeps the handlers of segment_template. The result belongs to no table yet:
// the callers fill in holds_code, storage, profiled and the counters, then append it.
mem_segment make_segment(uint32_t lo, uint32_t hi, uintptr_t delta,
                         const MemElementFn* element_handlers, const MemBlockFn* block_handlers) {
  mem_segment s = segment_template;
  if (element_handlers)
    for (uint32_t c = 0; c < MEM_ACCESS_CODES; ++c) s.element[c] = element_handlers[c];
  if (block_handlers) {
    s.block[0] = block_handlers[0];
    s.block[1] = block_handlers[1];
  }
  s.lo = lo;
  s.hi = hi;
  s.delta = delta;
  s.owns_storage = 0;
  s.window_ok = 0;
  return s;
}

// Which windows a new data segment may become: the directions whose element handlers all copy
// in host order, provided no segment before it overlaps it (that one would serve the overlap).
uint32_t window_directions(const mem_segment& s) {
  // Runs before s is appended, so s is not compared with itself. Segments added later need no
  // check here, because lookups take the first match and s comes before them.
  for (uint32_t i = 0; i < dseg_count; ++i)
    if (dseg_table[i].lo <= s.hi && s.lo <= dseg_table[i].hi) return 0;
  uint32_t ok = MEM_WINDOW_READ | MEM_WINDOW_WRITE;
  // All four sizes of a direction must match. With the swapped handlers the byte functions are
  // equal but the 16-bit ones are not, so both directions are dropped.
  for (uint32_t c = 0; c < 4; ++c) {
    if (s.element[MEM_READ8 + c] != mem_handlers_le.element[MEM_READ8 + c]) ok &= ~MEM_WINDOW_READ;
    if (s.element[MEM_WRITE8 + c] != mem_handlers_le.element[MEM_WRITE8 + c])
      ok &= ~MEM_WINDOW_WRITE;
  }
  return ok;
}

// Makes data segment s the window of one direction (a write window never over code).
void set_window(MemWindow& w, const mem_segment& s) {
  // Computed in 64 bits because a segment from 0 to 0xFFFFFFFF has a length of 2^32.
  const uint64_t length = uint64_t{s.hi} - s.lo + 1;
  w.lo = s.lo;
  w.delta = s.delta;
  for (uint32_t k = 0; k < 4; ++k) {
    const uint64_t size = uint64_t{1} << k;
    // Number of offsets at which an access of this size still fits. A 16-byte segment gives 16,
    // 15, 13 and 9 for sizes 1, 2, 4 and 8; a 3-byte segment gives 0 for sizes 4 and 8.
    const uint64_t starts = length >= size ? length - size + 1 : 0;
    // Saturates, since 2^32 byte offsets would otherwise be cut to 0 and the window would admit no
    // byte access at all.
    w.starts[k] = static_cast<uint32_t>(starts > 0xFFFFFFFFu ? 0xFFFFFFFFu : starts);
  }
}

// delta is host address minus target address in uintptr_t arithmetic, so the sum comes out right
// even if the host address is the lower one and delta has wrapped.
inline uint8_t* host_of(const mem_segment& s, uint32_t address) {
  return reinterpret_cast<uint8_t*>(address + s.delta);
}

// Takes 64 bits so that the end of an access past 0xFFFFFFFF matches no segment, where a wrapped
// value could match one at low addresses.
inline bool contains(const mem_segment& s, uint64_t address) {
  return s.lo <= address && address <= s.hi;
}

// Word index of an address in a segment's counters.
inline uint32_t word_index(const mem_segment& s, uint32_t address) {
  // Both addresses are rounded down to words before subtracting, as in alloc_counters, so an
  // address inside the segment stays within the array. With lo 0x1002, address 0x1005 gives 0x401
  // - 0x400 = 1.
  return address / 4 - s.lo / 4;
}

}  // namespace

// Has to run before mem_init, which picks the access functions from these values, and before
// segments are added, since their counters are allocated according to them.
void mem_set_profiling(uint32_t memory_profiling, uint32_t interval_profiling, uint32_t traced,
                       void* data_profile, uint32_t data_cache_present) {
  mem_profiling_on = memory_profiling;
  mem_interval_profiling_on = interval_profiling;
  mem_traced_on = traced;
  mem_data_profile = data_profile;
  mem_data_cache_present = data_cache_present;
}

// Appends to the table, so on an overlap the segments added earlier win. The storage pointer is
// only recorded; accesses reach the memory through delta. Ownership stays with the caller unless
// owns_storage is set afterwards.
void mem_add_segment(uint32_t lo, uint32_t hi, uintptr_t delta, uint8_t* storage,
                     const MemElementFn* element_handlers, const MemBlockFn* block_handlers,
                     uint32_t profiled) {
  reserve_segment(dseg_count);
  mem_segment s = make_segment(lo, hi, delta, element_handlers, block_handlers);
  s.holds_code = 0;
  s.storage = storage;
  s.profiled = profiled;
  // Needs the final bounds and handlers in s, and a table that does not contain s yet.
  s.window_ok = window_directions(s);
  if (mem_profiling_on && profiled) {
    s.load_counts = alloc_counters(s, "Failed to allocate memory for load profiling\n");
    s.store_counts = alloc_counters(s, "Failed to allocate memory for store profiling\n");
    // Without a data cache model the miss counters stay null, and the mem_count functions then
    // skip the segment.
    if (mem_data_cache_present) {
      s.load_miss_counts = alloc_counters(s, "Failed to allocate memory for load miss profiling\n");
      s.store_miss_counts =
          alloc_counters(s, "Failed to allocate memory for store miss profiling\n");
      s.l2_miss_counts = alloc_counters(s, "Failed to allocate memory for L2 miss profiling\n");
    }
  }
  dseg_table[dseg_count++] = s;
}

// Code segments get no load or store counters, only L2 misses. Their window_ok stays 0 from
// make_segment, and lookups reach them only after the data segments.
void mem_add_code_segment(uint32_t lo, uint32_t hi, uintptr_t delta,
                          const MemElementFn* element_handlers, const MemBlockFn* block_handlers) {
  reserve_segment(iseg_count);
  mem_segment s = make_segment(lo, hi, delta, element_handlers, block_handlers);
  s.holds_code = 1;
  s.storage = nullptr;
  s.profiled = 1;
  if (mem_profiling_on)
    s.l2_miss_counts = alloc_counters(s, "Failed to allocate memory for L2 miss profiling\n");
  iseg_table[iseg_count++] = s;
}

// ---------------------------------------------------------------------------------------------
// Access paths. One lookup, three observers: the plain one does nothing, the traced one checks
// watch points and DMA transfers after a served access, the profiled one counts per word.
// ---------------------------------------------------------------------------------------------

namespace {

// The access templates call these by name on the observer type, so a derived struct replaces a
// function by hiding it, with no virtual call. The empty ones leave nothing behind in the plain
// path.
struct PlainObserver {
  static constexpr bool keeps_windows = true;  // the others must see every access
  static void data(const mem_segment&, bool, uint32_t, uint64_t) {}
  static void code(bool, uint32_t, uint64_t) {}
  static void block_data(const mem_segment&, bool, uint32_t, uint64_t) {}
  static void served(bool, uint32_t, uint64_t) {}
};

// Replaces only served, which runs after the handler, so the hooks see memory as the access left
// it. They receive the first and last byte address, both inclusive.
struct TracedObserver : PlainObserver {
  static constexpr bool keeps_windows = false;
  static void served(bool write, uint32_t first, uint64_t last) {
    if (write)
      mem_watch_check_hook(first, static_cast<uint32_t>(last));
    else
      mem_dma_trace_check_hook(first, static_cast<uint32_t>(last));
  }
};

struct ProfiledObserver : PlainObserver {
  static constexpr bool keeps_windows = false;
  static void report_interval(bool write, uint32_t address, uint64_t end) {
    // With a data cache model present, nothing is reported to the interval profile from here.
    if (!mem_interval_profiling_on || mem_data_cache_present) return;
    const uint32_t kind = write ? 2 : 1;
    mem_interval_profile_hook(mem_data_profile, address, kind);
    // An access that reaches another word is reported a second time, four bytes on: 8 bytes at
    // 0x1000 end at 0x1007 and give reports for 0x1000 and 0x1004.
    if (address / 4 != end / 4) mem_interval_profile_hook(mem_data_profile, address + 4, kind);
  }
  // Without a data cache model the total added follows the number of words. A 4-byte access adds
  // 1, as 3 / 4 is 0. Eight aligned bytes add 1 to each of their two words. A 32-byte block adds 1
  // to its first word and 31 / 4 = 7 to its last, 8 in all. With a cache model only the first word
  // is counted, once.
  static void count(const mem_segment& s, bool write, uint32_t address, uint64_t end) {
    if (mem_profiling_on && s.profiled) {
      uint32_t* counts = write ? s.store_counts : s.load_counts;
      if (counts) {
        counts[word_index(s, address)] += 1;
        if (!mem_data_cache_present)
          counts[word_index(s, static_cast<uint32_t>(end))] +=
              static_cast<uint32_t>((end - address) / 4);
      }
    }
    report_interval(write, address, end);
  }
  static void data(const mem_segment& s, bool write, uint32_t address, uint64_t end) {
    count(s, write, address, end);
  }
  static void code(bool write, uint32_t address, uint64_t end) {
    report_interval(write, address, end);
  }
  static void block_data(const mem_segment& s, bool write, uint32_t address, uint64_t end) {
    count(s, write, address, end);
  }
};

// Declared ahead because element_access_rest hands it the remainder of a straddled access.
template <class Obs>
void block_access(void* buffer, uint32_t direction, uint32_t length, uint32_t address);

// A segment that holds only a piece of an access: which piece and where.
struct Straddle {
  // The fields are copies, not a reference to the segment: serving the rest of the access can
  // allocate a segment and move the table while these are still needed.
  bool found;
  bool first_piece;  // the segment holds the first byte (else only the last)
  uint32_t lo, hi;   // bounds of the segment
  uintptr_t delta;
  uint32_t holds_code;
  MemBlockFn read, write;
};

// Called only after no segment was found to hold the access whole. It looks at the two end bytes
// alone and takes the first segment holding either, data segments before code segments.
Straddle find_straddle(uint32_t address, uint64_t end) {
  Straddle r{};
  const mem_segment* tables[2] = {dseg_table, iseg_table};
  const uint32_t counts[2] = {dseg_count, iseg_count};
  for (int t = 0; t < 2; ++t) {
    for (uint32_t i = 0; i < counts[t]; ++i) {
      const mem_segment& s = tables[t][i];
      const bool first = contains(s, address);
      if (first || contains(s, end)) {
        r = {true, first, s.lo, s.hi, s.delta, s.holds_code, s.block[0], s.block[1]};
        return r;
      }
    }
  }
  return r;
}

// Splits [address, end] at the straddled segment's edge: the segment's piece and the rest. The
// rest may start past 0xFFFFFFFF only when the access wraps; it is then taken modulo 2^32.
struct Pieces {
  uint32_t seg_addr, seg_len, seg_off;    // the segment's piece and its offset in the access
  uint32_t rest_addr, rest_len, rest_off;  // the piece served by the block access
};

// The two lengths add up to the access. Four bytes at 0x1002 with a segment ending at 0x1003 give
// a segment piece of 2 bytes at offset 0 and a rest of 2 bytes at 0x1004, offset 2. If the segment
// starts at 0x1004 instead, the rest is 0x1002 to 0x1003 and the segment piece has offset 2.
Pieces split(const Straddle& s, uint32_t address, uint64_t end) {
  Pieces p;
  if (s.first_piece) {
    p.seg_addr = address;
    p.seg_len = static_cast<uint32_t>(uint64_t{s.hi} - address + 1);
    p.seg_off = 0;
    p.rest_addr = static_cast<uint32_t>(uint64_t{s.hi} + 1);
    p.rest_len = static_cast<uint32_t>(end - s.hi);
    p.rest_off = p.seg_len;
    mem_unmapped_address = p.rest_addr;
  } else {
    p.rest_addr = address;
    p.rest_len = s.lo - address;
    p.rest_off = 0;
    p.seg_addr = s.lo;
    p.seg_len = static_cast<uint32_t>(end - s.lo + 1);
    p.seg_off = p.rest_len;
    mem_unmapped_address = address;
  }
  return p;
}

// The accesses that no data segment holds whole: a code segment, a straddled segment or none.
// Kept out of line so the common access, served by a data segment, stays short.
template <class Obs>
[[gnu::noinline]] void element_access_rest(void* buffer, uint32_t code, uint32_t address) {
  const uint32_t size = mem_code_bytes(code);
  const uint64_t end = uint64_t{address} + size - 1;
  const bool write = code >= MEM_WRITE8;
  for (uint32_t i = 0; i < iseg_count; ++i) {
    const mem_segment& s = iseg_table[i];
    if (s.lo <= address && end <= s.hi) {
      Obs::code(write, address, end);
      // Comes before the handler, while the old instructions are still in memory.
      if (write) check_instruction_memory_write(address, 8);
      const MemElementFn fn = s.element[code];
      fn(buffer, host_of(s, address));
      Obs::served(write, address, end);
      return;
    }
  }
  const Straddle s = find_straddle(address, end);
  if (!s.found) {
    // The handler gets a null host pointer and has no address parameter, so the address travels in
    // this global.
    mem_unmapped_address = address;
    mem_unmapped_handlers[code](buffer, nullptr);
    return;
  }
  const Pieces p = split(s, address, end);
  // Holds the element in target byte order; 8 bytes is the widest element.
  uint8_t image[8];
  uint8_t* seg_host = reinterpret_cast<uint8_t*>(p.seg_addr + s.delta);
  if (!write) {
    // Both branches read in ascending address order, whichever piece belongs to the segment.
    if (s.first_piece) {
      s.read(image + p.seg_off, p.seg_len, seg_host);
      block_access<Obs>(image + p.rest_off, MEM_BLOCK_READ, p.rest_len, p.rest_addr);
    } else {
      block_access<Obs>(image + p.rest_off, MEM_BLOCK_READ, p.rest_len, p.rest_addr);
      s.read(image + p.seg_off, p.seg_len, seg_host);
    }
    // The pieces were fetched by block handlers, so the byte order is converted once, here, with
    // the image standing in for host memory.
    segment_template.element[code](buffer, image);
  } else {
    // The write runs the other way round: the element is first laid out in target byte order, then
    // its bytes are cut into the two pieces.
    segment_template.element[code](buffer, image);
    if (s.holds_code) check_instruction_memory_write(address, 8);
    s.write(image + p.seg_off, p.seg_len, seg_host);
    block_access<Obs>(image + p.rest_off, MEM_BLOCK_WRITE, p.rest_len, p.rest_addr);
  }
  Obs::served(write, address, end);
}

// An access served by data segment s; a write into a segment that holds code first checks the
// instructions it overwrites.
template <class Obs, bool CodeWrite>
inline void serve_data(const mem_segment& s, void* buffer, uint32_t code, uint32_t address,
                       uint64_t end) {
  const bool write = code >= MEM_WRITE8;
  // The observer gets s before the handler runs; served gets no segment, because s may no longer
  // be valid by then.
  Obs::data(s, write, address, end);
  if (CodeWrite) check_instruction_memory_write(address, 8);
  // The handler may add segments (and move the table): read s before the call.
  const MemElementFn fn = s.element[code];
  fn(buffer, host_of(s, address));
  Obs::served(write, address, end);
}

// Out of line, so that the common access calls nothing but its handler.
template <class Obs>
[[gnu::noinline]] void serve_code_write(const mem_segment& s, void* buffer, uint32_t code,
                                        uint32_t address, uint64_t end) {
  serve_data<Obs, true>(s, buffer, code, address, end);
}

// The first data segment that holds the whole access serves it; then the code segments, then
// the straddle and unmapped paths. The plain path makes the serving data segment the window of
// the access's direction where it may be one.
template <class Obs>
inline void element_access(void* buffer, uint32_t code, uint32_t address) {
  // 64 bits keep an access at the top of memory from wrapping: 4 bytes at 0xFFFFFFFF end at
  // 0x100000002, beyond any hi.
  const uint64_t end = uint64_t{address} + mem_code_bytes(code) - 1;
  for (uint32_t i = 0; i < dseg_count; ++i) {
    const mem_segment& s = dseg_table[i];
    if (s.lo <= address && end <= s.hi) {
      if (code >= MEM_WRITE8) {
        // Decided before the window test, so a segment known to hold code does not become the
        // write window and its writes keep reaching the instruction check.
        if (s.holds_code) return serve_code_write<Obs>(s, buffer, code, address, end);
        if (Obs::keeps_windows && (s.window_ok & MEM_WINDOW_WRITE)) set_window(mem_write_window, s);
      } else if (Obs::keeps_windows && (s.window_ok & MEM_WINDOW_READ)) {
        set_window(mem_read_window, s);
      }
      return serve_data<Obs, false>(s, buffer, code, address, end);
    }
  }
  element_access_rest<Obs>(buffer, code, address);
}

// Serves a block from the first segment that holds it whole, otherwise serves one segment's piece
// and calls itself for the rest. Each straddle takes at least one byte off the length, so the
// recursion ends, at the latest in the unmapped handler.
template <class Obs>
void block_access(void* buffer, uint32_t direction, uint32_t length, uint32_t address) {
  // For length 0 the end would lie before the address, and for address 0 it would wrap to the
  // largest 64-bit value, so the range tests would mean nothing.
  if (length == 0) return;
  const uint64_t end = uint64_t{address} + length - 1;
  const bool write = direction != MEM_BLOCK_READ;
  const uint32_t dir = write ? 1 : 0;
  for (uint32_t i = 0; i < dseg_count; ++i) {
    const mem_segment& s = dseg_table[i];
    if (s.lo <= address && end <= s.hi) {
      Obs::block_data(s, write, address, end);
      if (write && s.holds_code) check_instruction_memory_write(address, length);
      // Fetched before the call, since a handler that adds segments may move the table under s.
      const MemBlockFn fn = s.block[dir];
      fn(buffer, length, host_of(s, address));
      Obs::served(write, address, end);
      return;
    }
  }
  for (uint32_t i = 0; i < iseg_count; ++i) {
    const mem_segment& s = iseg_table[i];
    if (s.lo <= address && end <= s.hi) {
      if (write) check_instruction_memory_write(address, length);
      const MemBlockFn fn = s.block[dir];
      fn(buffer, length, host_of(s, address));
      Obs::served(write, address, end);
      return;
    }
  }
  const Straddle s = find_straddle(address, end);
  // Neither end byte lies in a segment, so the whole block goes to the policy handler, which finds
  // its address in mem_unmapped_address.
  if (!s.found) {
    mem_unmapped_address = address;
    mem_unmapped_block_handlers[dir](buffer, length, nullptr);
    return;
  }
  const Pieces p = split(s, address, end);
  auto* bytes = static_cast<uint8_t*>(buffer);
  uint8_t* seg_host = reinterpret_cast<uint8_t*>(p.seg_addr + s.delta);
  if (!write) {
    // As for elements, reads go in ascending address order. No conversion is needed, because block
    // buffers hold target byte order.
    if (s.first_piece) {
      s.read(bytes + p.seg_off, p.seg_len, seg_host);
      block_access<Obs>(bytes + p.rest_off, MEM_BLOCK_READ, p.rest_len, p.rest_addr);
    } else {
      block_access<Obs>(bytes + p.rest_off, MEM_BLOCK_READ, p.rest_len, p.rest_addr);
      s.read(bytes + p.seg_off, p.seg_len, seg_host);
    }
  } else {
    // A long block can hold instructions anywhere in the segment's piece: invalidate all of it.
    if (s.holds_code) check_instruction_memory_write(p.seg_addr, p.seg_len < 8 ? 8 : p.seg_len);
    s.write(bytes + p.seg_off, p.seg_len, seg_host);
    block_access<Obs>(bytes + p.rest_off, MEM_BLOCK_WRITE, p.rest_len, p.rest_addr);
  }
  Obs::served(write, address, end);
}

}  // namespace

// The mask keeps the code within the eight entries of the handler tables; higher bits are ignored.
void mem_access_plain(void* buffer, uint32_t code, uint32_t address) {
  element_access<PlainObserver>(buffer, code & 7, address);
}
// Any direction other than MEM_BLOCK_READ is treated as a write.
void mem_block_access_plain(void* buffer, uint32_t direction, uint32_t length, uint32_t address) {
  block_access<PlainObserver>(buffer, direction, length, address);
}
void mem_access_traced(void* buffer, uint32_t code, uint32_t address) {
  element_access<TracedObserver>(buffer, code & 7, address);
}
void mem_block_access_traced(void* buffer, uint32_t direction, uint32_t length,
                             uint32_t address) {
  block_access<TracedObserver>(buffer, direction, length, address);
}
void mem_access_profiled(void* buffer, uint32_t code, uint32_t address) {
  element_access<ProfiledObserver>(buffer, code & 7, address);
}
void mem_block_access_profiled(void* buffer, uint32_t direction, uint32_t length,
                               uint32_t address) {
  block_access<ProfiledObserver>(buffer, direction, length, address);
}

// Finds the host bytes of an instruction word, or null if no segment can supply it. Code segments
// are tried first. A hit in a data segment changes state: the segment counts as holding code from
// then on, so later writes into it go through check_instruction_memory_write.
uint8_t* mem_fetch_pointer_segments(uint32_t address) {
  const uint64_t last = uint64_t{address} + 3;  // the fetch reads the whole word
  for (uint32_t i = 0; i < iseg_count; ++i) {
    const mem_segment& s = iseg_table[i];
    if (contains(s, address) && last <= s.hi) return host_of(s, address);
  }
  for (uint32_t i = 0; i < dseg_count; ++i) {
    mem_segment& s = dseg_table[i];
    if (!contains(s, address)) continue;
    // A segment ending inside the word is passed over: with hi 0x1FFD a fetch at 0x1FFC needs
    // 0x1FFF. One with delta 0 is not passed over, so it still ends in the error below.
    if (s.delta != 0 && last > s.hi) continue;
    s.holds_code = 1;
    mem_write_window = MemWindow{};  // writes into it must reach the code-write check
    if (s.delta == 0) {
      std::fflush(stdout);
      std::fprintf(stderr, "Attempt to execute from unmapped memory at %#08x; probably mem-mapped I/O\n",
                   address);
      std::exit(1);
    }
    return host_of(s, address);
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Counting entry points of the cache models
// ---------------------------------------------------------------------------------------------

namespace {
// Skips segments that are not profiled, so where segments overlap, a miss may be credited to a
// later one than the segment that served the access.
mem_segment* first_profiled(mem_segment* table, uint32_t count, uint32_t address) {
  for (uint32_t i = 0; i < count; ++i)
    if (table[i].profiled && contains(table[i], address)) return &table[i];
  return nullptr;
}
}  // namespace

// Searches the code segments as well, since they have L2 counters too; a profiled data segment at
// the same address goes first.
void mem_count_l2_miss(uint32_t address) {
  mem_segment* s = first_profiled(dseg_table, dseg_count, address);
  if (!s) s = first_profiled(iseg_table, iseg_count, address);
  if (s && s->l2_miss_counts) s->l2_miss_counts[word_index(*s, address)]++;
}

// Looks at data segments alone, because code segments have no load miss counters.
void mem_count_load_miss(uint32_t address) {
  mem_segment* s = first_profiled(dseg_table, dseg_count, address);
  if (s && s->load_miss_counts) s->load_miss_counts[word_index(*s, address)]++;
}

void mem_count_store_miss(uint32_t address) {
  mem_segment* s = first_profiled(dseg_table, dseg_count, address);
  if (s && s->store_miss_counts) s->store_miss_counts[word_index(*s, address)]++;
}

// ---------------------------------------------------------------------------------------------
// Start of a run
// ---------------------------------------------------------------------------------------------

void mem_init(uint32_t big_endian) {
  // Normalised before anything below tests them, because those tests accept any nonzero value.
  mem_profiling_on = mem_profiling_on == 1 ? 1 : 0;
  mem_interval_profiling_on = mem_interval_profiling_on == 1 ? 1 : 0;
  mem_data_cache_present = mem_data_cache_present == 1 ? 1 : 0;
  // Discards the counters of the previous run as well, so its profiles must be printed before this
  // call.
  free_segment_tables();
  segment_capacity = 64;
  mem_alloc_size = 0x10000;
  // Policies and allocation size go back to their defaults, so mem_set_access_modes has an effect
  // only when called after mem_init.
  mem_load_policy = MEM_POLICY_WARN;
  mem_store_policy = MEM_POLICY_WARN;
  mem_warning_count = 0;
  dseg_table = static_cast<mem_segment*>(std::calloc(segment_capacity, sizeof(mem_segment)));
  iseg_table = static_cast<mem_segment*>(std::calloc(segment_capacity, sizeof(mem_segment)));
  if (!dseg_table || !iseg_table) table_growth_failed();
  // Profiling takes precedence over tracing: with both on, the trace hooks are not called.
  if (mem_interval_profiling_on || mem_profiling_on) {
    mem_access = mem_access_profiled;
    mem_block_access = mem_block_access_profiled;
  } else if (mem_traced_on) {
    mem_access = mem_access_traced;
    mem_block_access = mem_block_access_traced;
  } else {
    mem_access = mem_access_plain;
    mem_block_access = mem_block_access_plain;
  }
  mem_fetch_pointer = mem_fetch_pointer_segments;
  segment_template = big_endian ? mem_handlers_swapped : mem_handlers_le;
}
