// Interval profiles: the units of the interval in progress, the record stream, the string pool,
// the view description set by key, and the completion of a profile-viewer file.
#include "sim/frontend/tip.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "base/DATA_MAP/data_map.h"
#include "sim/frontend/program_info.h"

namespace {

constexpr const char* kSourceName = "sim/frontend/tip.cpp";

// Ordinary output is flushed first so that it comes before the message. The functions that
// allocate through here need no error return, because a failure ends the process with status 1.
[[noreturn]] void fail(const char* message) {
  std::fflush(stdout);
  std::fputs(message, stderr);
  std::exit(1);
}
[[noreturn]] void units_failed() { fail("Fatal error: failed to allocate internal data structure ref_t\n"); }
[[noreturn]] void index_failed() { fail("Internal memory allocation error - interval profiling\n"); }

// ---------------------------------------------------------------------------------------------
// The units of the interval in progress
// ---------------------------------------------------------------------------------------------

constexpr uint32_t kFirstSlotBits = 10;

// Multiplicative hash that keeps the top slot_bits bits of the 32-bit product. With 10 bits, unit
// 1 lands in slot 632 and unit 2 in slot 241, so neighbouring units spread out. A slot_bits of 0
// would shift by 32, which is undefined; the table starts at 10.
inline uint32_t slot_of(const tip_unit_set& s, uint32_t unit) { return (unit * 0x9E3779B1u) >> (32 - s.slot_bits); }

// The slot holds a unit of this interval.
inline bool live(const tip_unit_set& s, uint32_t slot) {
  // A slot stores the unit's index plus one, leaving 0 for a slot never used. An entry left from
  // an earlier interval fails either the count test or the back reference in units[].slot, so
  // setting count to 0 empties the table without clearing the slots.
  const uint32_t v = s.slots[slot];
  return v != 0 && v - 1 < s.count && s.units[v - 1].slot == slot;
}

// The first slot, from the unit's own, that is not live: every live slot stays live until the
// interval ends, so a unit that was added lies before it.
inline uint32_t probe(const tip_unit_set& s, uint32_t unit, uint32_t* found) {
  // The walk wraps at the end of the table and has no other bound. It stops because units_add
  // keeps fewer than half of the slots live.
  const uint32_t mask = (1u << s.slot_bits) - 1;
  for (uint32_t i = slot_of(s, unit);; i = (i + 1) & mask) {
    if (!live(s, i)) return i;
    if (s.units[s.slots[i] - 1].unit == unit) {
      *found = s.slots[i] - 1;
      return i;
    }
  }
}

// Slots start zeroed, and there is room for half as many units as slots: 10 bits give 1024 slots
// and 512 units. Existing units survive the realloc, but their slot fields refer to the old table
// until units_grow places them again.
void units_allocate(tip_unit_set& s, uint32_t slot_bits) {
  uint32_t* slots = static_cast<uint32_t*>(std::calloc(size_t{1} << slot_bits, sizeof(uint32_t)));
  tip_unit* units = static_cast<tip_unit*>(std::realloc(s.units, (size_t{1} << (slot_bits - 1)) * sizeof(tip_unit)));
  if (!slots || !units) units_failed();
  std::free(s.slots);
  s.slots = slots;
  s.units = units;
  s.slot_bits = slot_bits;
}

// Twice the slots, the live units placed again.
void units_grow(tip_unit_set& s) {
  units_allocate(s, s.slot_bits + 1);
  for (uint32_t k = 0; k < s.count; ++k) {
    // The units are distinct, so probe finds no match here and just returns the free slot. Units
    // not yet placed cannot look live, as the new slots are zero.
    uint32_t found = TIP_NONE;
    const uint32_t slot = probe(s, s.units[k].unit, &found);
    s.slots[slot] = k + 1;
    s.units[k].slot = slot;
  }
}

inline void units_add(tip_unit_set& s, uint32_t unit, uint32_t kinds) {
  uint32_t found = TIP_NONE;
  const uint32_t slot = probe(s, unit, &found);
  if (found != TIP_NONE) {
    // A unit accessed again in the same interval only gathers more kind bits; it keeps its one
    // entry.
    s.units[found].kinds |= kinds;
    return;
  }
  // There is room for this entry because the growth below runs as soon as the count reaches half
  // the slots, which is the capacity of units.
  s.units[s.count] = tip_unit{unit, kinds, slot};
  s.slots[slot] = ++s.count;
  if (s.count >= (1u << (s.slot_bits - 1))) units_grow(s);
}

// ---------------------------------------------------------------------------------------------
// The record stream
// ---------------------------------------------------------------------------------------------

// The first write of the file that failed keeps its reason (the file is then not the profile).
void write_failed(interval_prof* p) {
  // errno may be 0 after a short write, so EIO stands in; otherwise interval_prof_finish would
  // return 0 and report success.
  if (p->write_error == 0) p->write_error = errno ? errno : EIO;
}

// Callers add last_length to write_position first, so no record is still open for extension when
// the buffer restarts at 0. bytes_written counts only what fwrite accepted, and index offsets and
// the final layout are computed from it.
void flush_buffer(interval_prof* p) {
  const size_t written = std::fwrite(p->buffer, 1, p->write_position, p->file);
  if (written != p->write_position) write_failed(p);
  p->bytes_written += static_cast<uint32_t>(written);
  p->write_position = 0;
}

[[noreturn]] void internal_error(int line) {
  std::fflush(stdout);
  std::fprintf(stderr, "Internal error line %d file %s\n", line, kSourceName);
  std::exit(1);
}

}  // namespace

// The returned profile owns the file, the index, the pool and the unit set, which
// interval_prof_release frees. The program is only referenced. A null file is accepted here, but
// one must be set before records are flushed or the profile is finished.
interval_prof* interval_prof_create(std::FILE* file, program_info* program, uint32_t shift, double interval,
                                    uint32_t instruction) {
  interval_prof* p = new (std::nothrow) interval_prof;
  if (!p) index_failed();
  p->created = static_cast<uint32_t>(std::time(nullptr));
  p->program = program;
  p->instruction = instruction;
  if (file) interval_prof_set_file(p, file);
  p->shift = shift;
  // The cast through int64_t drops the fraction and keeps the low 32 bits, where a direct cast of
  // a double beyond the 32-bit range would be undefined. 4294967297.0 becomes 1.
  p->interval_length = static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(interval)));
  p->index = static_cast<uint32_t*>(std::calloc(TIP_INDEX_STEP, sizeof(uint32_t)));
  if (!p->index) index_failed();
  p->index_capacity = TIP_INDEX_STEP;
  // Entry 0 is already in use: its zero from calloc is the data offset at which the first interval
  // begins.
  p->index_count = 1;
  p->pool = static_cast<char*>(std::malloc(TIP_POOL_START));
  if (!p->pool) units_failed();
  p->pool_capacity = TIP_POOL_START;
  // Offset 0 of the pool is the empty string, so a string offset of 0 can mean no text.
  // interval_prof_add_string returns it for null.
  p->pool[0] = '\0';
  p->pool_used = 1;
  units_allocate(p->units, kFirstSlotBits);
  return p;
}

void interval_prof_set_file(interval_prof* p, std::FILE* file) {
  p->file = file;
  std::fseek(file, 0, SEEK_SET);
  // Records start after the space kept for the header, which interval_prof_finish fills last, once
  // the offsets are known. The stream must therefore be seekable.
  std::fseek(file, TIP_HEADER_SIZE, SEEK_SET);
}

void interval_prof_release(interval_prof* p) {
  if (!p) return;
  if (p->file) std::fclose(p->file);
  std::free(p->units.units);
  std::free(p->units.slots);
  std::free(p->index);
  std::free(p->pool);
  delete p;
}

void interval_prof_access(interval_prof* p, uint32_t address, uint32_t kind) {
  // A unit is a block of 1 << shift bytes: with shift 5, address 0x1234 falls in unit 0x91. The
  // kinds are cut to 8 bits because a record has one byte for them.
  units_add(p->units, address >> p->shift, kind & 0xFF);
}

// The newest record stays open at write_position with its length in last_length, so a following
// unit can extend it in place. It is committed when the next record starts or the interval ends.
// After a reset, units 100, 101 and 102 with kinds 1 give the bytes 40 00 00 64 01 02: a full
// record for 100 and a run byte of 2.
void interval_prof_emit(interval_prof* p, uint32_t unit, uint32_t kinds) {
  const uint32_t previous = p->previous_unit;
  // The run byte counts the units after the first and holds at most 255, so one record covers up
  // to 256 units. The next adjacent unit starts a new record.
  if (previous != TIP_NONE && kinds == p->previous_kinds && unit - previous == 1 && p->run_count < 255) {
    uint8_t* record = p->buffer + p->write_position;
    record[0] |= 0x40;
    // Lengths 2 and 5 are a short and a full record without a run byte, so one is appended.
    // Lengths 3 and 6 already end in a run byte, which is incremented.
    switch (p->last_length) {
      case 2:
      case 5:
        record[p->last_length] = 1;
        p->last_length += 1;
        break;
      case 3:
      case 6:
        record[p->last_length - 1] += 1;
        break;
      default:
        internal_error(__LINE__);
    }
    p->run_count = record[p->last_length - 1];
  } else {
    const uint32_t distance = unit - previous;
    // A distance up to 63 fits the low six bits of the first byte and leaves 0x40 free for the run
    // flag. The subtraction is unsigned, so a step backwards wraps to a large value and gets a
    // full record.
    const bool short_record = previous != TIP_NONE && distance >= 1 && distance <= 63;
    p->write_position += p->last_length;
    // Flushing happens only between records. From the mark on, an open record of up to 6 bytes and
    // the 4-byte interval end may still follow, so the buffer needs at least 10 bytes beyond
    // TIP_FLUSH_MARK.
    if (p->write_position > TIP_FLUSH_MARK) flush_buffer(p);
    uint8_t* record = p->buffer + p->write_position;
    if (short_record) {
      record[0] = static_cast<uint8_t>(0x80 | distance);
      record[1] = static_cast<uint8_t>(kinds);
      p->last_length = 2;
    } else {
      // The unit goes out high byte first. The two top bits of the first byte are left clear: 0x80
      // marks the short form and 0x40 is set later if a run follows.
      record[0] = static_cast<uint8_t>((unit >> 24) & 0x3F);
      record[1] = static_cast<uint8_t>(unit >> 16);
      record[2] = static_cast<uint8_t>(unit >> 8);
      record[3] = static_cast<uint8_t>(unit);
      record[4] = static_cast<uint8_t>(kinds);
      p->last_length = 5;
    }
    p->run_count = 0;
  }
  p->previous_unit = unit;
  p->previous_kinds = kinds;
}

// Closes the interval in order: reset the encoder, note the index position, write the sorted
// units, then the end marker. Accesses collected since the last call reach the file only through
// here.
void interval_prof_end_interval(interval_prof* p) {
  p->interval_counter += 1;
  p->total_time += p->interval_length;
  // Without a previous unit the first record of the interval is a full one, so decoding can begin
  // at any interval without knowing the one before.
  p->previous_unit = TIP_NONE;
  p->previous_kinds = 0;
  p->run_count = 0;
  p->last_length = 0;
  if (p->interval_counter == p->intervals_per_index) {
    p->interval_counter = 0;
    if (p->index_count == p->index_capacity) {
      const uint32_t capacity = p->index_capacity + TIP_INDEX_STEP;
      uint32_t* grown = static_cast<uint32_t*>(std::realloc(p->index, capacity * sizeof(uint32_t)));
      if (!grown) index_failed();
      std::memset(grown + p->index_capacity, 0, TIP_INDEX_STEP * sizeof(uint32_t));
      p->index = grown;
      p->index_capacity = capacity;
    }
    // The position is taken before this interval's units are written and counts both flushed and
    // buffered bytes. With 4 intervals per index entry, entry 1 is where the data of the fourth
    // closed interval starts. interval_prof_finish later adds the header size.
    p->index[p->index_count++] = p->bytes_written + p->write_position;
  }
  tip_unit_set& s = p->units;
  if (s.count) {
    // Ascending order is what lets adjacent units merge into runs and keeps distances positive for
    // short records. It also puts the lowest and highest unit at the two ends.
    std::sort(s.units, s.units + s.count, [](const tip_unit& a, const tip_unit& b) { return a.unit < b.unit; });
    p->lowest_unit = std::min(p->lowest_unit, s.units[0].unit);
    p->highest_unit = std::max(p->highest_unit, s.units[s.count - 1].unit);
    for (uint32_t k = 0; k < s.count; ++k) interval_prof_emit(p, s.units[k].unit, s.units[k].kinds);
  }
  // Every slot is stale now (the sort moved the units away from their slots).
  s.count = 0;
  // Commits the last open record; otherwise the marker would overwrite it. An interval without
  // accesses still gets its four 0xFF bytes and so keeps its place in the sequence.
  p->write_position += p->last_length;
  p->last_length = 0;
  std::memset(p->buffer + p->write_position, 0xFF, 4);
  p->write_position += 4;
  if (p->write_position > TIP_FLUSH_MARK) flush_buffer(p);
}

// Strings are named by offset, not by pointer, because realloc may move the pool. For the same
// reason the text must not point into the pool itself. Equal strings are not shared: each call
// appends another copy.
uint32_t interval_prof_add_string(interval_prof* p, const char* text) {
  if (!text) return 0;
  const uint32_t n = static_cast<uint32_t>(std::strlen(text)) + 1;
  if (p->pool_used + n > p->pool_capacity) {
    uint32_t capacity = p->pool_capacity;
    while (p->pool_used + n > capacity) capacity *= 2;
    char* grown = static_cast<char*>(std::realloc(p->pool, capacity));
    if (!grown) {
      std::fflush(stdout);
      std::fprintf(stderr, "Internal memory allocation error file: %s\n", kSourceName);
      std::exit(1);
    }
    p->pool = grown;
    p->pool_capacity = capacity;
  }
  const uint32_t offset = p->pool_used;
  std::memcpy(p->pool + offset, text, n);
  p->pool_used += n;
  return offset;
}

// ---------------------------------------------------------------------------------------------
// The view description by key
// ---------------------------------------------------------------------------------------------

namespace {

// Takes `word` from the front of the key.
bool take(const char*& key, const char* word) {
  // Only a prefix is compared, and the key moves forward only on a match, so callers can try one
  // word after another from the same position.
  const size_t n = std::strlen(word);
  if (std::strncmp(key, word, n) != 0) return false;
  key += n;
  return true;
}

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // 99 is above every base in use, so any other character, including the closing bracket and the
  // terminating zero, ends the digit loop.
  return 99;
}

// An index below `count` in decimal, octal (leading 0) or hexadecimal (leading 0x), then "].".
bool take_index(const char*& key, size_t count, uint32_t* index) {
  // Parsing runs on a copy, so the caller's key stays where it was when the index is refused.
  const char* k = key;
  uint32_t base = 10;
  if (k[0] == '0' && (k[1] == 'x' || k[1] == 'X') && digit_value(k[2]) < 16) {
    base = 16;
    k += 2;
  } else if (k[0] == '0') {
    // The leading 0 is not skipped, so a plain "0" still counts as one digit. "010" is 8, while
    // "08" stops at the 8 and is refused because "]." does not follow.
    base = 8;
  }
  uint64_t value = 0;
  const char* digits = k;
  for (int d; (d = digit_value(*k)) < static_cast<int>(base); ++k) {
    value = value * base + static_cast<uint32_t>(d);
    // Checking after each digit keeps the 64-bit value from overflowing, however long the number
    // is.
    if (value > 0xFFFFFFFFu) return false;
  }
  if (k == digits || !take(k, "].") || value >= count) return false;
  key = k;
  *index = static_cast<uint32_t>(value);
  return true;
}

// Resizes the slice that owners[o] holds of a shared array to m entries. Slices lie in the order
// of their owners; the owners after o move with the entries after its slice. A slice that did not
// exist starts after the nearest earlier owner's.
template <class Owner, class Count, class Entry>
void resize_slice(std::vector<Owner>& owners, size_t o, uint32_t Owner::*first, Count Owner::*count,
                  std::vector<Entry>& entries, uint32_t m, const Entry& fresh) {
  // Example: owner 0 holds entries 0-1, owner 1 none and owner 2 starts at 2. Giving owner 1 two
  // entries finds start 2, inserts there and moves owner 2 to 4. A slice cut to zero keeps its
  // start, so it can grow again in the same place.
  Owner& owner = owners[o];
  const uint32_t old = owner.*count;
  if (m == old) return;
  uint32_t start = owner.*first;
  if (start == TIP_NONE) {
    start = 0;
    for (size_t k = o; k-- > 0;) {
      if (owners[k].*first != TIP_NONE) {
        start = owners[k].*first + owners[k].*count;
        break;
      }
    }
  }
  if (m < old) {
    const uint32_t d = old - m;
    entries.erase(entries.begin() + start + m, entries.begin() + start + old);
    for (size_t k = o + 1; k < owners.size(); ++k)
      if (owners[k].*first != TIP_NONE) owners[k].*first -= d;
  } else {
    const uint32_t d = m - old;
    entries.insert(entries.begin() + start + old, d, fresh);
    for (size_t k = o + 1; k < owners.size(); ++k)
      if (owners[k].*first != TIP_NONE) owners[k].*first += d;
    owner.*first = start;
  }
  owner.*count = static_cast<Count>(m);
}

// Null becomes an absent value, distinct from an empty string.
std::optional<std::string> text_copy(const void* value) {
  if (!value) return std::nullopt;
  return std::string(static_cast<const char*>(value));
}

}  // namespace

// Sets one property and returns 1, or returns 0 for an unknown key, an index out of range or a
// missing value. The key decides whether value is read as text or as a 32-bit number. Counts must
// be set before the elements they cover: "view[0].num_bits" is refused until "num_views" is at
// least 1.
int interval_prof_set(interval_prof* p, const char* key, const void* value) {
  tip_view_description& d = p->views;
  const uint32_t* number = static_cast<const uint32_t*>(value);
  const char* text = static_cast<const char*>(value);
  const bool has_number = number != nullptr;

  if (std::strcmp(key, "trace_text") == 0) {
    p->trace_text = text_copy(value);
    return 1;
  }
  if (std::strcmp(key, "sim_text") == 0) {
    p->sim_text = text_copy(value);
    return 1;
  }
  if (std::strcmp(key, "src_file_name") == 0) {
    p->src_file_name = text_copy(value);
    return 1;
  }
  // The three text keys above accept null, which clears them; every key below needs a value.
  if (!has_number) return 0;
  if (std::strcmp(key, "relocatable") == 0) {
    d.relocatable = *number != 0 ? 1 : 0;
    return 1;
  }
  if (std::strcmp(key, "interference_size") == 0) {
    p->interference_size = *number;
    return 1;
  }
  if (std::strcmp(key, "num_views") == 0) {
    // Views that remain keep their settings. New ones start without slices, shown by TIP_NONE,
    // which resize_slice and record_offset both test.
    d.views.resize(*number, tip_view{0, 0, TIP_NONE, 0, TIP_NONE});
    return 1;
  }

  const char* k = key;
  uint32_t v = 0;
  if (!take(k, "view[") || !take_index(k, d.views.size(), &v)) return 0;
  tip_view& view = d.views[v];
  if (take(k, "num_bits")) {
    view.num_bits = static_cast<uint16_t>(*number);
    return 1;
  }
  if (take(k, "num_selects")) {
    // The count is a 16-bit field: the slice follows what it can hold.
    resize_slice(d.views, v, &tip_view::first_select, &tip_view::num_selects, d.selects, *number & 0xFFFF,
                 tip_select{0, 0, 0});
    return 1;
  }
  if (take(k, "num_color_maps")) {
    resize_slice(d.views, v, &tip_view::first_color_map, &tip_view::num_color_maps, d.color_maps, *number,
                 tip_color_map{TIP_NONE, 0, TIP_NONE, nullptr});
    return 1;
  }
  uint32_t i = 0;
  if (take(k, "select[")) {
    // An index below num_selects implies that the slice exists, so first_select is not TIP_NONE
    // when it is added below.
    if (!take_index(k, view.num_selects, &i)) return 0;
    tip_select& s = d.selects[view.first_select + i];
    if (take(k, "name")) {
      s.name = interval_prof_add_string(p, text);
      return 1;
    }
    if (take(k, "default_on")) {
      s.default_on = *number;
      return 1;
    }
    if (take(k, "mask")) {
      s.mask = *number;
      return 1;
    }
    return 0;
  }
  if (!take(k, "color_map[") || !take_index(k, view.num_color_maps, &i)) return 0;
  const uint32_t c = view.first_color_map + i;
  tip_color_map& map = d.color_maps[c];
  if (take(k, "name")) {
    map.name = interval_prof_add_string(p, text);
    return 1;
  }
  if (take(k, "map")) {
    // Only the pointer is kept. The caller's table must stay valid until interval_prof_finish
    // reads it, and must then hold 1 << num_bits entries of the owning view.
    map.table = number;
    return 1;
  }
  if (take(k, "num_legend_entries")) {
    resize_slice(d.color_maps, c, &tip_color_map::first_legend, &tip_color_map::num_legend_entries, d.legends,
                 *number, tip_legend{0, 0});
    return 1;
  }
  if (!take(k, "legend[") || !take_index(k, map.num_legend_entries, &i)) return 0;
  tip_legend& legend = d.legends[map.first_legend + i];
  if (take(k, "text")) {
    legend.text = interval_prof_add_string(p, text);
    return 1;
  }
  if (take(k, "color")) {
    legend.color = *number;
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Completing the file
// ---------------------------------------------------------------------------------------------

namespace {

// These sizes must match what interval_prof_finish writes, since offsets are computed from them
// before the records exist. The descriptor, for example, is two 16-bit fields and 18 words: 4 + 72
// = 76 bytes.
constexpr uint32_t kDirectorySize = 28, kDescriptorSize = 76, kViewSize = 16, kSelectSize = 12,
                   kColorMapSize = 16, kLegendSize = 8, kSymbolSize = 20;

// Entries of a colour table of a view of `bits` bits (none for a table that no 32-bit file can
// hold).
uint32_t table_entries(uint32_t bits) { return bits < 32 ? 1u << bits : 0; }

// The file offset of entry `first` of records of `size` bytes at `base`; 0 for no entry.
uint32_t record_offset(uint32_t base, uint32_t size, uint32_t first) { return first == TIP_NONE ? 0 : base + size * first; }

void put_header(DATA_MAP& m, const interval_prof* p, uint32_t directory, uint32_t pool_offset,
                uint32_t symbols_offset, uint32_t symbols, uint32_t sections_offset, uint32_t sections) {
  m.write("VIEWLOOM", 8);
  for (uint32_t w : {3u, p->created, 1u, directory, pool_offset, p->pool_used, symbols_offset, symbols,
                     sections_offset, sections})
    m.UINT32_write(w);
}

// A failure is recorded but does not stop the remaining parts from being written.
void write_map(interval_prof* p, uint32_t offset, const DATA_MAP& m) {
  if (std::fseek(p->file, offset, SEEK_SET) != 0 || (m.size() && std::fwrite(m.mempool(), 1, m.size(), p->file) != m.size()))
    write_failed(p);
}

}  // namespace

// Lays the file out as header, records, index, directory with its descriptor and description,
// program tables, and string pool. Call it after the last interval_prof_end_interval, since units
// of an open interval are not written. The file stays open; the result is 0 or the first write
// error.
int interval_prof_finish(interval_prof* p) {
  if (p->write_position) flush_buffer(p);
  const uint32_t data_size = p->bytes_written;
  uint32_t lowest = p->lowest_unit, highest = p->highest_unit;
  if (lowest > highest) {
    // Nothing written (no interval closed, or none with an access): the viewer's default range.
    lowest = 0;
    highest = 0x100000u >> p->shift;
  }
  // The whole index capacity is reserved, not just the entries in use, so the directory offset
  // agrees with the full index written further down.
  const uint32_t directory = TIP_HEADER_SIZE + data_size + 4 * p->index_capacity;
  const bool has_program = p->program && program_loaded(p->program);

  // Must be read before tip_set_default_view runs, as the address kind depends on whether the
  // caller supplied views.
  const bool configured = !p->views.views.empty();
  const uint16_t address_kind = configured ? (p->views.relocatable ? 1 : 2) : (p->instruction ? 1 : 2);
  const uint32_t source = interval_prof_add_string(p, p->src_file_name ? p->src_file_name->c_str() : nullptr);
  const uint32_t trace = interval_prof_add_string(p, p->trace_text ? p->trace_text->c_str() : nullptr);
  const uint32_t simulator = interval_prof_add_string(p, p->sim_text ? p->sim_text->c_str() : nullptr);
  if (!configured) tip_set_default_view(p);
  const tip_view_description& d = p->views;

  // Everything from the directory on is gathered here, so the file offset of the next byte is
  // directory + m.size().
  DATA_MAP m;
  for (uint32_t w : {0u, 0u, 0u, uint32_t{TIP_HEADER_SIZE}, data_size, directory + kDirectorySize, kDescriptorSize})
    m.UINT32_write(w);
  const uint32_t views_offset = directory + kDirectorySize + kDescriptorSize;
  m.UINT16_write(address_kind);
  m.UINT16_write(0);
  for (uint32_t w : {source, has_program ? program_time_stamp(p->program) : 0u, 1u << p->shift, lowest, highest,
                     p->interval_length, p->reserved, p->total_time, 1u, 0u, p->interference_size,
                     static_cast<uint32_t>(d.views.size()), views_offset, p->intervals_per_index,
                     TIP_HEADER_SIZE + data_size, p->index_capacity, trace, simulator})
    m.UINT32_write(w);

  // The records of the description, each kind after the one before.
  const uint32_t selects_offset = views_offset + kViewSize * static_cast<uint32_t>(d.views.size());
  // Views point forward to records not yet written, so all offsets are worked out first. With two
  // views and three selects, the selects start 32 bytes after views_offset and the colour maps 68
  // bytes after it.
  const uint32_t maps_offset = selects_offset + kSelectSize * static_cast<uint32_t>(d.selects.size());
  const uint32_t legends_offset = maps_offset + kColorMapSize * static_cast<uint32_t>(d.color_maps.size());
  const uint32_t tables_offset = legends_offset + kLegendSize * static_cast<uint32_t>(d.legends.size());
  // Each colour table has the entries of the view that owns its colour map (none when no view
  // owns it any more).
  std::vector<uint32_t> entries(d.color_maps.size(), 0);
  for (const tip_view& v : d.views)
    for (uint32_t k = 0; k < v.num_color_maps; ++k) entries[v.first_color_map + k] = table_entries(v.num_bits);

  for (const tip_view& v : d.views) {
    m.UINT16_write(v.num_bits);
    m.UINT16_write(v.num_selects);
    m.UINT32_write(record_offset(selects_offset, kSelectSize, v.first_select));
    m.UINT32_write(v.num_color_maps);
    m.UINT32_write(record_offset(maps_offset, kColorMapSize, v.first_color_map));
  }
  for (const tip_select& s : d.selects)
    for (uint32_t w : {s.name, s.mask, s.default_on}) m.UINT32_write(w);
  uint32_t table = tables_offset;
  for (size_t c = 0; c < d.color_maps.size(); ++c) {
    const tip_color_map& map = d.color_maps[c];
    m.UINT32_write(map.name == TIP_NONE ? 0 : map.name);
    m.UINT32_write(table);
    m.UINT32_write(map.num_legend_entries);
    m.UINT32_write(record_offset(legends_offset, kLegendSize, map.first_legend));
    // Advances by this map's table at 4 bytes an entry: a view of 8 bits has 256 entries, or 1024
    // bytes. The tables must be written below in the same map order.
    table += 4 * entries[c];
  }
  for (const tip_legend& l : d.legends) {
    m.UINT32_write(l.text);
    m.UINT32_write(l.color);
  }
  // A colour map never given a table gets a table of zeros.
  for (size_t c = 0; c < d.color_maps.size(); ++c)
    for (uint32_t i = 0; i < entries[c]; ++i) m.UINT32_write(d.color_maps[c].table ? d.color_maps[c].table[i] : 0);

  uint32_t symbols_offset = 0, symbols = 0, sections_offset = 0, sections = 0;
  if (has_program) {
    symbols_offset = directory + m.size();
    symbols = program_symtab_count(p->program);
    sections_offset = symbols_offset + kSymbolSize * symbols;
    sections = program_section_count(p->program);
    for (uint32_t i = 0; i < symbols; ++i) {
      uint32_t words[4];
      const char* name = coff_get_sym(p->program, i, words);
      // Names still go into the pool here, which is why the pool is written after both program
      // tables.
      m.UINT32_write(interval_prof_add_string(p, name));
      for (uint32_t w : words) m.UINT32_write(w);
    }
    for (uint32_t i = 0; i < sections; ++i) {
      uint32_t words[3];
      const char* name = coff_get_sec(p->program, i, words);
      m.UINT32_write(interval_prof_add_string(p, name));
      for (uint32_t w : words) m.UINT32_write(w);
    }
  }
  // No string may be added from here on: the pool is copied next, and the header records pool_used
  // as its size.
  const uint32_t pool_offset = directory + m.size();
  m.write(p->pool, p->pool_used);
  write_map(p, directory, m);

  DATA_MAP index;
  // Offsets within the data become file offsets, so entry 0 is TIP_HEADER_SIZE. Unused entries are
  // written as 0.
  for (uint32_t k = 0; k < p->index_capacity; ++k)
    index.UINT32_write(k < p->index_count ? p->index[k] + TIP_HEADER_SIZE : 0);
  write_map(p, TIP_HEADER_SIZE + data_size, index);

  DATA_MAP header;
  put_header(header, p, directory, pool_offset, symbols_offset, symbols, sections_offset, sections);
  write_map(p, 0, header);
  // Buffered bytes may fail only when they are pushed out, so the flush has to come before the
  // error is returned.
  if (std::fflush(p->file) != 0) write_failed(p);
  return p->write_error;
}
