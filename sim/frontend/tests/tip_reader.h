// A reader of the profile-viewer files, written from their published layout (not from the
// writer): the header, the record stream interval by interval, the interval index, the directory
// entry, the descriptor, the views with their selects, colour maps, legends and colour tables, the
// symbols, the sections and the string pool. Every offset and count is checked against the file;
// the first thing that does not fit is reported in `error`.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tiptest {

struct Select {
  std::string name;
  uint32_t mask = 0, default_on = 0;
};
struct Legend {
  std::string text;
  uint32_t color = 0;
};
// The table holds one colour for each value the view's kind bits can take, so a 4-bit view has 16
// entries and a 5-bit view has 32.
struct ColorMap {
  std::string name;
  uint32_t table_offset = 0;
  std::vector<Legend> legends;
  std::vector<uint32_t> table;
};
struct View {
  uint32_t num_bits = 0;
  std::vector<Select> selects;
  std::vector<ColorMap> color_maps;
};
struct Symbol {
  std::string name;
  uint32_t value = 0, size = 0, type = 0, binding = 0;
};
struct Section {
  std::string name;
  uint32_t address = 0, size = 0, code = 0;
};
// A run gives the same kinds byte to each unit it covers. The equality lets a test compare whole
// vectors of units at once.
struct Unit {
  uint32_t unit = 0, kinds = 0;
  bool operator==(const Unit& o) const { return unit == o.unit && kinds == o.kinds; }
};
struct Interval {
  uint32_t offset = 0;   // file offset of its first record (or of its terminator)
  uint32_t records = 0;  // records read (a run counts once)
  std::vector<Unit> units;  // every unit covered, runs expanded, in file order
};

// After a failure the fields read before it keep their values and the later ones stay zero or
// empty, so check error before using anything else here.
struct TipFile {
  std::string error;  // empty when the whole file read
  std::vector<uint8_t> bytes;
  // Header.
  uint32_t version = 0, created = 0, directories = 0, directory = 0, pool_offset = 0, pool_size = 0,
           symbols_offset = 0, sections_offset = 0;
  // Directory entry and descriptor.
  uint32_t data_offset = 0, data_size = 0, descriptor_offset = 0, descriptor_size = 0;
  uint32_t address_kind = 0, program_time_stamp = 0, unit_size = 0, lowest_unit = 0, highest_unit = 0,
           interval_length = 0, total_time = 0, interference_size = 0, intervals_per_index = 0,
           index_offset = 0, index_capacity = 0;
  std::string source, trace_text, sim_text;
  std::vector<View> views;
  std::vector<Symbol> symbols;
  std::vector<Section> sections;
  std::vector<uint32_t> index;  // the used entries (file offsets; a zero ends them)
  std::vector<Interval> intervals;
  std::vector<std::string> pool_texts;  // every text of the pool in order (offset 0 excluded)
};

class Reader {
 public:
  // The reader keeps a reference, so the TipFile must outlive it and must have its bytes loaded
  // before read() runs. read() appends to the vectors, so a second call on the same TipFile would
  // double the lists.
  explicit Reader(TipFile& f) : f_(f) {}

  // The pool is checked first because text() relies on its bounds. Offsets count from the start of
  // the file, except those of texts, which count from the start of the pool. u16(), u32() and
  // text() record a failure but still return zero or an empty text, so reading goes on until the
  // next test of error.
  void read() {
    const std::vector<uint8_t>& b = f_.bytes;
    // Eight signature bytes and ten 32-bit words make 48 bytes, so the header reads below stay
    // inside the file.
    if (b.size() < 48) return fail("shorter than the header");
    if (std::string(b.begin(), b.begin() + 8) != "VIEWLOOM") return fail("no VIEWLOOM signature");
    f_.version = u32(8);
    f_.created = u32(12);
    f_.directories = u32(16);
    f_.directory = u32(20);
    f_.pool_offset = u32(24);
    f_.pool_size = u32(28);
    f_.symbols_offset = u32(32);
    const uint32_t symbols = u32(36);
    f_.sections_offset = u32(40);
    const uint32_t sections = u32(44);
    if (!fits(f_.pool_offset, f_.pool_size) || f_.pool_size == 0) return fail("string pool outside the file");
    // The closing NUL is what stops text() at the end of the pool, and the leading one makes
    // offset 0 the empty text. The size test above must come first, since a size of 0 has no last
    // byte.
    if (b[f_.pool_offset] != 0 || b[f_.pool_offset + f_.pool_size - 1] != 0) return fail("pool not NUL-bounded");
    // Each step skips a text and its NUL. A pool of the bytes NUL, a, b, NUL, c, NUL has size 6
    // and gives "ab" at offset 1 and "c" at offset 4, then stops at 6.
    for (uint32_t o = 1; o < f_.pool_size;) {
      f_.pool_texts.push_back(text(o));
      o += static_cast<uint32_t>(f_.pool_texts.back().size()) + 1;
    }

    const uint32_t x = f_.directory;
    if (!fits(x, 28)) return fail("directory entry outside the file");
    if (u32(x) || u32(x + 4) || u32(x + 8)) return fail("directory entry words 0-2 not zero");
    f_.data_offset = u32(x + 12);
    f_.data_size = u32(x + 16);
    f_.descriptor_offset = u32(x + 20);
    f_.descriptor_size = u32(x + 24);
    if (f_.descriptor_size != 76 || !fits(f_.descriptor_offset, 76)) return fail("descriptor outside the file");
    const uint32_t d = f_.descriptor_offset;
    f_.address_kind = u16(d);
    if (u16(d + 2) != 0) return fail("descriptor half-word 1 not zero");
    f_.source = text(u32(d + 4));
    f_.program_time_stamp = u32(d + 8);
    f_.unit_size = u32(d + 12);
    f_.lowest_unit = u32(d + 16);
    f_.highest_unit = u32(d + 20);
    f_.interval_length = u32(d + 24);
    if (u32(d + 28) != 0 || u32(d + 36) != 1 || u32(d + 40) != 0) return fail("descriptor constants");
    f_.total_time = u32(d + 32);
    f_.interference_size = u32(d + 44);
    const uint32_t views = u32(d + 48);
    const uint32_t views_offset = u32(d + 52);
    f_.intervals_per_index = u32(d + 56);
    f_.index_offset = u32(d + 60);
    f_.index_capacity = u32(d + 64);
    f_.trace_text = text(u32(d + 68));
    f_.sim_text = text(u32(d + 72));
    // The descriptor's words are known to fit, so an error found here comes from one of the three
    // texts having an offset outside the pool.
    if (!error().empty()) return;

    if (!fits(f_.index_offset, 4 * f_.index_capacity)) return fail("index outside the file");
    bool ended = false;
    // Zero can mark the end because offset 0 is the header, not a record. The slots 48, 900, 0, 0
    // give two entries, while 48, 0, 900 is refused.
    for (uint32_t k = 0; k < f_.index_capacity; ++k) {
      const uint32_t e = u32(f_.index_offset + 4 * k);
      if (e == 0) ended = true;
      else if (ended) return fail("index entry after the end of the index");
      else f_.index.push_back(e);
    }

    for (uint32_t v = 0; v < views; ++v) {
      const uint32_t o = views_offset + 16 * v;
      if (!fits(o, 16)) return fail("view outside the file");
      View view;
      view.num_bits = u16(o);
      const uint32_t selects = u16(o + 2), select_offset = u32(o + 4);
      const uint32_t maps = u32(o + 8), map_offset = u32(o + 12);
      for (uint32_t s = 0; s < selects; ++s) {
        const uint32_t so = select_offset + 12 * s;
        if (!fits(so, 12)) return fail("select outside the file");
        view.selects.push_back(Select{text(u32(so)), u32(so + 4), u32(so + 8)});
      }
      for (uint32_t c = 0; c < maps; ++c) {
        const uint32_t co = map_offset + 16 * c;
        if (!fits(co, 16)) return fail("colour map outside the file");
        ColorMap map;
        map.name = text(u32(co));
        map.table_offset = u32(co + 4);
        const uint32_t legends = u32(co + 8), legend_offset = u32(co + 12);
        for (uint32_t l = 0; l < legends; ++l) {
          const uint32_t lo = legend_offset + 8 * l;
          if (!fits(lo, 8)) return fail("legend outside the file");
          map.legends.push_back(Legend{text(u32(lo)), u32(lo + 4)});
        }
        // Shifting a 32-bit value by 32 or more is undefined, and the 16-bit field could hold such
        // a number, so those views get an empty table.
        const uint32_t entries = view.num_bits < 32 ? 1u << view.num_bits : 0;
        if (!fits(map.table_offset, 4 * entries)) return fail("colour table outside the file");
        for (uint32_t i = 0; i < entries; ++i) map.table.push_back(u32(map.table_offset + 4 * i));
        view.color_maps.push_back(map);
      }
      f_.views.push_back(view);
    }

    if (!fits(f_.symbols_offset, 20 * symbols)) return fail("symbols outside the file");
    for (uint32_t s = 0; s < symbols; ++s) {
      const uint32_t o = f_.symbols_offset + 20 * s;
      f_.symbols.push_back(Symbol{text(u32(o)), u32(o + 4), u32(o + 8), u32(o + 12), u32(o + 16)});
    }
    if (!fits(f_.sections_offset, 16 * sections)) return fail("sections outside the file");
    for (uint32_t s = 0; s < sections; ++s) {
      const uint32_t o = f_.sections_offset + 16 * s;
      f_.sections.push_back(Section{text(u32(o)), u32(o + 4), u32(o + 8), u32(o + 12)});
    }
    // A bad name offset in a view, symbol or section does not stop its loop; it is caught here,
    // before the stream is decoded.
    if (!error().empty()) return;
    read_stream();
  }

 private:
  // The records: per interval a long record first, then long or short ones, then FF FF FF FF.
  void read_stream() {
    if (!fits(f_.data_offset, f_.data_size)) return fail("data stream outside the file");
    const uint32_t end = f_.data_offset + f_.data_size;
    const std::vector<uint8_t>& b = f_.bytes;
    uint32_t o = f_.data_offset;
    while (o < end) {
      Interval in;
      in.offset = o;
      // The last unit covered so far, from which a short record counts its distance. It restarts
      // with each interval, which is why the first record has to be long.
      uint32_t last = 0;
      for (;;) {
        // This test comes before the decoding, because a byte FF taken alone would read as a short
        // run record with distance 63.
        if (o + 4 <= end && u32(o) == 0xFFFFFFFFu) {
          o += 4;
          break;
        }
        const uint8_t b0 = b[o];
        const bool is_short = (b0 & 0x80) != 0, run = (b0 & 0x40) != 0;
        const uint32_t size = (is_short ? 2 : 5) + (run ? 1 : 0);
        if (o + size > end) return fail("record past the end of the data stream");
        if (is_short && in.records == 0) return fail("an interval starts with a short record");
        uint32_t unit, kinds;
        if (is_short) {
          const uint32_t distance = b0 & 0x3F;
          if (distance == 0) return fail("short record with distance 0");
          unit = last + distance;
          kinds = b[o + 1];
        } else {
          // The unit is stored high byte first, unlike the words read by u32(), with its top 6
          // bits beside the two flags. Bytes 40 00 03 E8 02 FF mean a long run from unit 1000 with
          // kinds 2 and count 255.
          unit = (uint32_t{b0} & 0x3F) << 24 | uint32_t{b[o + 1]} << 16 | uint32_t{b[o + 2]} << 8 | b[o + 3];
          kinds = b[o + 4];
        }
        // The count is the number of units after the first, so 255 covers 256 units. A count of 0
        // is refused, as a plain record says the same.
        const uint32_t count = run ? b[o + size - 1] : 0;
        if (run && count == 0) return fail("run record with count 0");
        for (uint32_t k = 0; k <= count; ++k) in.units.push_back(Unit{unit + k, kinds});
        last = unit + count;
        in.records += 1;
        o += size;
      }
      f_.intervals.push_back(in);
    }
  }

  const std::string& error() const { return f_.error; }
  void fail(const std::string& what) {
    if (f_.error.empty()) f_.error = what;
  }
  // With 64-bit parameters the sum of two 32-bit values cannot wrap round and pass the comparison.
  bool fits(uint64_t offset, uint64_t size) const { return offset + size <= f_.bytes.size(); }
  uint32_t u16(uint32_t o) {
    if (!fits(o, 2)) return fail("read past the end"), 0;
    return f_.bytes[o] | f_.bytes[o + 1] << 8;
  }
  uint32_t u32(uint32_t o) {
    if (!fits(o, 4)) return fail("read past the end"), 0;
    // The top byte is widened before its shift, because a byte of 0x80 or more would not fit a
    // signed int after moving 24 places.
    return f_.bytes[o] | f_.bytes[o + 1] << 8 | f_.bytes[o + 2] << 16 | uint32_t{f_.bytes[o + 3]} << 24;
  }
  // The pool text at a pool offset ("" for 0).
  std::string text(uint32_t offset) {
    if (offset == 0) return "";
    if (offset >= f_.pool_size) return fail("string offset outside the pool"), "";
    std::string s;
    for (uint32_t o = f_.pool_offset + offset; f_.bytes[o]; ++o) s += static_cast<char>(f_.bytes[o]);
    return s;
  }

  TipFile& f_;
};

inline TipFile read_tip(const std::string& path) {
  TipFile f;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    f.error = "cannot open " + path;
    return f;
  }
  // An empty file leaves the string empty, and read() then reports it as shorter than the header.
  std::ostringstream s;
  s << in.rdbuf();
  const std::string all = s.str();
  f.bytes.assign(all.begin(), all.end());
  Reader(f).read();
  return f;
}

}  // namespace tiptest
