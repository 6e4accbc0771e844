// Interval profiles written to real files and read back by the layout reader: the record stream
// (long and short records, runs, terminators, buffer flushes), the interval index, the descriptor,
// the views by key (good and bad keys, slices of the shared arrays) and the default views.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "sim/frontend/tests/run_simulator.h"
#include "sim/frontend/tests/tip_reader.h"
#include "sim/frontend/tip.h"

namespace {

using tiptest::TipFile;
using tiptest::Unit;

// A profile on a file of its own in a fresh directory, without program information.
class Profile {
 public:
  // The default interval has a fraction, so the tests also see how it is cut: 100.7 is expected
  // back as 100.
  explicit Profile(uint32_t shift = 2, uint32_t instruction = 0, double interval = 100.7)
      : dir_(simtest::make_temp_dir()), path_(dir_ + "/p.tip") {
    p = interval_prof_create(std::fopen(path_.c_str(), "wb+"), nullptr, shift, interval, instruction);
  }
  // The profile is released before its directory is removed.
  ~Profile() {
    interval_prof_release(p);
    std::system(("rm -rf " + dir_).c_str());
  }
  // The file is read back while the profile is still held, so interval_prof_finish must already
  // have put all its bytes into the file; the release in the destructor comes too late for that.
  TipFile finish() {
    interval_prof_finish(p);
    TipFile f = tiptest::read_tip(path_);
    // EXPECT is used because ASSERT needs a function returning void. A layout error is therefore
    // reported here, and the test goes on with a partly filled TipFile.
    EXPECT_EQ(f.error, "");
    return f;
  }
  // One interval of accesses (address, kind).
  void interval(const std::vector<std::pair<uint32_t, uint32_t>>& accesses) {
    for (const auto& a : accesses) interval_prof_access(p, a.first, a.second);
    interval_prof_end_interval(p);
  }
  // A number is handed over by its address and a text by its first character; the key decides how
  // the pointer is read. The result is 1 for an applied key and 0 for a refused one.
  uint32_t set(const std::string& key, uint32_t value) { return interval_prof_set(p, key.c_str(), &value); }
  uint32_t set_text(const std::string& key, const char* text) { return interval_prof_set(p, key.c_str(), text); }

  interval_prof* p;

 private:
  // The order matters: members are initialised as declared, and path_ is built from dir_.
  std::string dir_, path_;
};

// ---------------------------------------------------------------------------------------------
// The record stream
// ---------------------------------------------------------------------------------------------

struct StreamCase {
  const char* what;
  // Accesses may come in any order and repeat a unit; the expected units further down are
  // ascending and list each unit once.
  std::vector<std::vector<std::pair<uint32_t, uint32_t>>> intervals;  // accesses (unit, kind) per interval
  std::vector<uint32_t> records;    // records per interval
  // Sums in the cases follow the record sizes: 5 bytes for a long record, 2 for a short one, 1
  // more for a run count and 4 for the terminator.
  uint32_t data_size;               // bytes of the stream
  std::vector<std::vector<Unit>> units;  // decoded units per interval
};

// Builds accesses to n neighbouring units with one kind, which the writer is expected to join into
// runs.
std::vector<std::pair<uint32_t, uint32_t>> consecutive(uint32_t first, uint32_t n, uint32_t kind) {
  std::vector<std::pair<uint32_t, uint32_t>> a;
  for (uint32_t k = 0; k < n; ++k) a.push_back({first + k, kind});
  return a;
}
// The decoded counterpart of consecutive(): what the reader should return once the runs are
// expanded.
std::vector<Unit> expanded(uint32_t first, uint32_t n, uint32_t kinds) {
  std::vector<Unit> u;
  for (uint32_t k = 0; k < n; ++k) u.push_back(Unit{first + k, kinds});
  return u;
}

// Each case checks the stream twice, by its size in bytes and by its decoded units, since a
// wasteful encoding could still decode to the right units.
TEST(IntervalStream, RecordsOfTheEdgeCases) {
  // One unit more than a run can hold. The count byte reaches 255, so the first record covers
  // units 1000 to 1255, and unit 1256 follows as a short record with distance 1, which gives 6 + 2
  // + 4 bytes.
  std::vector<std::pair<uint32_t, uint32_t>> run257 = consecutive(1000, 257, 2);
  const StreamCase cases[] = {
      {"an interval without accesses is its terminator", {{}}, {0}, 4, {{}}},
      {"two neighbours with one kind: a long record with run count 1", {{{101, 1}, {100, 1}}}, {1}, 6 + 4,
       {{{100, 1}, {101, 1}}}},
      {"two neighbours with two kinds: long, then short with distance 1", {{{100, 1}, {101, 4}}}, {2}, 5 + 2 + 4,
       {{{100, 1}, {101, 4}}}},
      {"256 neighbours fill one record; the 257th starts a short one", {run257}, {2}, 6 + 2 + 4, {expanded(1000, 257, 2)}},
      {"a gap of 63 units is short, of 64 long", {{{10, 1}, {73, 1}, {137, 1}}}, {3}, 5 + 2 + 5 + 4,
       {{{10, 1}, {73, 1}, {137, 1}}}},
      {"kinds of one unit are ORed", {{{7, 1}, {7, 4}, {7, 4}}}, {1}, 5 + 4, {{{7, 5}}}},
      {"only the low 8 bits of a kind count", {{{7, 0x1FF}}}, {1}, 5 + 4, {{{7, 0xFF}}}},
      {"the first record of an interval is long", {{{10, 1}}, {{11, 1}}}, {1, 1}, 9 + 9, {{{10, 1}}, {{11, 1}}}},
      {"the widest unit fits a long record", {{{0x3FFFFFFF, 8}, {0x3FFFFFFE, 8}}}, {1}, 6 + 4,
       {{{0x3FFFFFFE, 8}, {0x3FFFFFFF, 8}}}},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.what);
    // With a shift of 0 the unit equals the address, so the cases can name units directly.
    Profile pr(0);
    for (const auto& accesses : c.intervals) pr.interval(accesses);
    interval_prof_access(pr.p, 5000, 1);  // the interval in progress at the end is dropped
    const TipFile f = pr.finish();
    EXPECT_EQ(f.data_size, c.data_size);
    ASSERT_EQ(f.intervals.size(), c.records.size());
    for (size_t k = 0; k < f.intervals.size(); ++k) {
      EXPECT_EQ(f.intervals[k].records, c.records[k]) << k;
      EXPECT_EQ(f.intervals[k].units, c.units[k]) << k;
    }
    // The time counts closed intervals at the truncated length: two intervals give 200, not 201.
    // The access left open above adds nothing.
    EXPECT_EQ(f.total_time, 100u * c.intervals.size());
    EXPECT_EQ(f.interval_length, 100u);
  }
}

TEST(IntervalStream, UnitsAreAddressesShifted) {
  Profile pr(5, 1);
  // The addresses lie on both sides of a 32-byte boundary. 0x80000000 and 0x8000001F shifted right
  // by 5 both give unit 0x4000000, and 0x80000020 gives 0x4000001. Bit 31 is set to show that the
  // shift is unsigned.
  pr.interval({{0x8000001F, 1}, {0x80000020, 4}, {0x80000000, 1}});
  const TipFile f = pr.finish();
  ASSERT_EQ(f.intervals.size(), 1u);
  EXPECT_EQ(f.intervals[0].units, (std::vector<Unit>{{0x4000000, 1}, {0x4000001, 4}}));
  EXPECT_EQ(f.unit_size, 32u);
  EXPECT_EQ(f.lowest_unit, 0x4000000u);
  EXPECT_EQ(f.highest_unit, 0x4000001u);
}

// Many intervals of clustered random accesses through the output buffer's flushes, against a plain
// model of what each interval touched.
TEST(IntervalStream, RandomIntervalsReadBackAsRecorded) {
  // The seed is fixed, so a failing run can be repeated.
  std::mt19937 random(7);
  Profile pr(2);
  // One map per interval, from unit to its ORed kinds. A map iterates by ascending key, the order
  // in which the units are expected in the file.
  std::vector<std::map<uint32_t, uint32_t>> model;
  uint32_t lowest = 0xFFFFFFFF, highest = 0;
  for (int k = 0; k < 230; ++k) {
    std::map<uint32_t, uint32_t> touched;
    // The number may be 0, so intervals consisting of a terminator alone can be mixed in with the
    // full ones.
    const uint32_t n = random() % 400;
    for (uint32_t a = 0; a < n; ++a) {
      const uint32_t region = (random() % 4) * 0x01000000u + 0x80000000u;
      // About half the accesses fall within the first 1 KiB of a region, where neighbours and
      // short distances are frequent, and the rest spread over 256 KiB, where gaps call for long
      // records. The last term moves the address inside its 4-byte unit and must not change the
      // result.
      const uint32_t address = region + (random() % (random() % 2 ? 256 : 65536)) * 4 + random() % 4;
      const uint32_t kind = 1u << (random() % 4);
      interval_prof_access(pr.p, address, kind);
      touched[address >> 2] |= kind;
      lowest = std::min(lowest, address >> 2);
      highest = std::max(highest, address >> 2);
    }
    interval_prof_end_interval(pr.p);
    model.push_back(touched);
  }
  const TipFile f = pr.finish();
  // The lower bound of 24576 bytes guards the test itself: a shorter stream would not put the
  // buffer's flushes to work.
  EXPECT_GT(f.data_size, 3u * 8192);
  ASSERT_EQ(f.intervals.size(), model.size());
  for (size_t k = 0; k < model.size(); ++k) {
    std::vector<Unit> expected;
    for (const auto& t : model[k]) expected.push_back(Unit{t.first, t.second});
    ASSERT_EQ(f.intervals[k].units, expected) << "interval " << k;
  }
  // The range covers all intervals together, not the last one alone.
  EXPECT_EQ(f.lowest_unit, lowest);
  EXPECT_EQ(f.highest_unit, highest);
  // Every tenth interval is indexed by the file offset of its records.
  ASSERT_EQ(f.index.size(), 1u + model.size() / 10);
  EXPECT_EQ(f.index[0], 48u);
  // Entry 0 is the start of the stream, and entry e points to the interval that completes e tens.
  // With 230 intervals there are 24 entries, and entry 23 points to the last interval, number 229
  // counted from 0.
  for (size_t e = 1; e < f.index.size(); ++e) EXPECT_EQ(f.index[e], f.intervals[10 * e - 1].offset) << e;
}

// Two full tens and the start of the stream give three entries; the five intervals left over add
// none.
TEST(IntervalIndex, TwentyFiveIntervalsGiveThreeEntries) {
  Profile pr;
  for (int k = 0; k < 25; ++k) pr.interval({{uint32_t(k) * 4, 1}});
  const TipFile f = pr.finish();
  ASSERT_EQ(f.index.size(), 3u);
  EXPECT_EQ(f.index[0], 48u);
  EXPECT_EQ(f.index[1], f.intervals[9].offset);
  EXPECT_EQ(f.index[2], f.intervals[19].offset);
  EXPECT_EQ(f.intervals_per_index, 10u);
  // The index follows the stream directly, and the stream starts after the 48-byte header.
  EXPECT_EQ(f.index_offset, 48 + f.data_size);
  EXPECT_EQ(f.index_capacity, 1000u);
  // The index takes its full capacity in the file, 1000 entries of 4 bytes, although three are
  // used. The unused slots are zero, as the reader requires.
  EXPECT_EQ(f.directory, 48 + f.data_size + 4000);
}

TEST(IntervalIndex, GrowsByAThousandEntriesAndMovesTheDirectory) {
  Profile pr;
  // Empty intervals keep the stream simple: 10000 terminators of 4 bytes make the 40000 bytes
  // expected below. They also give 1 + 1000 index entries, one more than the first capacity holds.
  for (int k = 0; k < 10000; ++k) interval_prof_end_interval(pr.p);
  const TipFile f = pr.finish();
  EXPECT_EQ(f.data_size, 40000u);
  ASSERT_EQ(f.index.size(), 1001u);
  EXPECT_EQ(f.index[1000], f.intervals[9999].offset);
  // One entry too many adds a whole block of 1000, so the directory moves back by another 4000
  // bytes.
  EXPECT_EQ(f.index_capacity, 2000u);
  EXPECT_EQ(f.directory, 48u + 40000 + 8000);
}

// Closing an empty interval must not count as seeing a unit, so the range is the same with and
// without it.
TEST(IntervalDescriptor, AProfileWithoutRecordsHasTheDefaultRange) {
  for (uint32_t shift : {5u, 2u}) {
    for (bool closed : {false, true}) {
      Profile pr(shift);
      if (closed) pr.interval({});  // an interval without accesses writes only its terminator
      const TipFile f = pr.finish();
      EXPECT_EQ(f.data_size, closed ? 4u : 0u);
      EXPECT_EQ(f.lowest_unit, 0u);
      // The default upper end is a fixed address turned into units: 0x8000 for a shift of 5 and
      // 0x40000 for a shift of 2.
      EXPECT_EQ(f.highest_unit, 0x100000u >> shift);
    }
  }
}

TEST(IntervalDescriptor, HeaderDescriptorAndTexts) {
  // Taken before the profile exists, so that this time and the one read after the finish enclose
  // the creation time in the header.
  const uint32_t before = static_cast<uint32_t>(std::time(nullptr));
  Profile pr(2, 0, 250.9);
  // The title is set twice to show that the later value replaces the earlier one.
  EXPECT_EQ(pr.set_text("trace_text", "first"), 1u);
  EXPECT_EQ(pr.set_text("trace_text", "second title"), 1u);
  EXPECT_EQ(pr.set_text("sim_text", "banner text"), 1u);
  EXPECT_EQ(pr.set_text("src_file_name", "prog.c"), 1u);
  EXPECT_EQ(pr.set("interference_size", 512), 1u);
  pr.interval({{0x100, 1}});
  pr.interval({{0x104, 2}});
  const TipFile f = pr.finish();
  EXPECT_EQ(f.version, 3u);
  EXPECT_EQ(f.directories, 1u);
  EXPECT_GE(f.created, before);
  EXPECT_LE(f.created, static_cast<uint32_t>(std::time(nullptr)));
  EXPECT_EQ(f.data_offset, 48u);
  EXPECT_EQ(f.descriptor_offset, f.directory + 28);
  EXPECT_EQ(f.trace_text, "second title");
  EXPECT_EQ(f.sim_text, "banner text");
  EXPECT_EQ(f.source, "prog.c");
  EXPECT_EQ(f.interference_size, 512u);
  EXPECT_EQ(f.interval_length, 250u);
  // Two intervals of 250 give 500. Adding up the uncut length of 250.9 would have given 501.
  EXPECT_EQ(f.total_time, 500u);
  EXPECT_EQ(f.unit_size, 4u);
  EXPECT_EQ(f.program_time_stamp, 0u);
  // No program information: no symbols or sections, the pool right after the colour tables.
  EXPECT_EQ(f.symbols_offset, 0u);
  EXPECT_EQ(f.sections_offset, 0u);
  EXPECT_TRUE(f.symbols.empty() && f.sections.empty());
  // Texts are never shared: the replaced title stays in the pool.
  EXPECT_EQ(std::count(f.pool_texts.begin(), f.pool_texts.end(), "first"), 0);
  // The pool order is that of the descriptor, source then trace text then simulator text, although
  // the source name was set last. The replaced title "first" is absent, unlike a replaced select
  // name, which stays.
  EXPECT_EQ(f.pool_texts[0], "prog.c");
  EXPECT_EQ(f.pool_texts[1], "second title");
  EXPECT_EQ(f.pool_texts[2], "banner text");
}

// ---------------------------------------------------------------------------------------------
// Views
// ---------------------------------------------------------------------------------------------

const std::vector<uint32_t> kTableA = {0xFF000000, 0xCD00,   0xCD00,   0xCD00,   0xFF0000, 0xFFFF00,
                                       0xFFFF00,   0xFFFF00, 0xFF0000, 0xFFFF00, 0xFFFF00, 0xFFFF00,
                                       0xFF0000,   0xFFFF00, 0xFFFF00, 0xFFFF00};
// Indexed by the kind bits, like the table above, but split into loads (mask 5) and stores (mask
// 10). Entries 1, 4 and 5 hold loads alone and are 0xCD00, entries 2, 8 and 10 hold stores alone
// and are 0xFF0000, and mixtures are 0xFFFF00. Entry 0 stands for no kind at all.
const std::vector<uint32_t> kTableB = {0xFF000000, 0xCD00,   0xFF0000, 0xFFFF00, 0xCD00,   0xCD00,
                                       0xFFFF00,   0xFFFF00, 0xFF0000, 0xFFFF00, 0xFF0000, 0xFFFF00,
                                       0xFFFF00,   0xFFFF00, 0xFFFF00, 0xFFFF00};

// No view is set by key here, so the finish has to supply one. An instruction profile gets the hit
// and miss selects with one colour map; the other kind adds loads and stores with a second map.
TEST(IntervalViews, DefaultViewsOfTheInstructionAndOtherProfiles) {
  for (uint32_t instruction : {1u, 0u}) {
    Profile pr(instruction ? 5 : 2, instruction);
    const TipFile f = pr.finish();
    EXPECT_EQ(f.address_kind, instruction ? 1u : 2u);
    ASSERT_EQ(f.views.size(), 1u);
    const tiptest::View& v = f.views[0];
    EXPECT_EQ(v.num_bits, 4u);
    ASSERT_EQ(v.selects.size(), instruction ? 2u : 4u);
    EXPECT_EQ(v.selects[0].name, "cache hits");
    EXPECT_EQ(v.selects[0].mask, 3u);
    EXPECT_EQ(v.selects[1].name, "cache misses");
    EXPECT_EQ(v.selects[1].mask, 12u);
    for (const tiptest::Select& s : v.selects) EXPECT_EQ(s.default_on, 1u);
    ASSERT_EQ(v.color_maps.size(), instruction ? 1u : 2u);
    EXPECT_EQ(v.color_maps[0].name, "hits/misses");
    ASSERT_EQ(v.color_maps[0].legends.size(), 3u);
    EXPECT_EQ(v.color_maps[0].legends[1].text, "cache hits+misses");
    EXPECT_EQ(v.color_maps[0].legends[1].color, 0xFFFF00u);
    EXPECT_EQ(v.color_maps[0].table, kTableA);
    if (!instruction) {
      EXPECT_EQ(v.selects[2].name, "loads");
      EXPECT_EQ(v.selects[2].mask, 5u);
      EXPECT_EQ(v.selects[3].name, "stores");
      EXPECT_EQ(v.selects[3].mask, 10u);
      EXPECT_EQ(v.color_maps[1].name, "loads/stores");
      EXPECT_EQ(v.color_maps[1].legends[2].text, "stores");
      EXPECT_EQ(v.color_maps[1].legends[2].color, 0xFF0000u);
      EXPECT_EQ(v.color_maps[1].table, kTableB);
    }
  }
}

// One view with two selects and two colour maps, the first with three legends.
void describe_small_view(Profile& pr, const uint32_t* table) {
  // The counts come first, because a key whose index is not below the current count is refused.
  // With 2 bits each table has 4 entries.
  ASSERT_EQ(pr.set("num_views", 1), 1u);
  ASSERT_EQ(pr.set("view[0].num_bits", 2), 1u);
  ASSERT_EQ(pr.set("view[0].num_selects", 2), 1u);
  ASSERT_EQ(pr.set("view[0].num_color_maps", 2), 1u);
  ASSERT_EQ(pr.set("view[0].color_map[0].num_legend_entries", 3), 1u);
  // The value of a map key is the table itself, not the address of a number. Both maps receive
  // one, since the finish writes the colours of each map.
  ASSERT_EQ(interval_prof_set(pr.p, "view[0].color_map[0].map", table), 1);
  ASSERT_EQ(interval_prof_set(pr.p, "view[0].color_map[1].map", table), 1);
}

// The key language: each key is applied (1) or refused (0, nothing changes).
TEST(IntervalViews, KeyLanguage) {
  struct KeyCase {
    const char* key;
    bool text;  // the value is a text (else the number 7)
    int applied;
    const char* why;
  };
  // An index follows the C number forms: a leading 0x means hexadecimal and a leading 0 octal,
  // which is why 08 is refused. The value 4294967296 is 2 to the power 32 and would become 0, a
  // valid index, if it were cut to 32 bits.
  const KeyCase cases[] = {
      {"relocatable", false, 1, "a whole key"},
      {"relocatable ", false, 0, "the six plain keys match whole"},
      {"num_views_extra", false, 0, "the six plain keys match whole"},
      {"interference_sizes", false, 0, "the six plain keys match whole"},
      {"trace_text", true, 1, "a text key"},
      {"Trace_text", true, 0, "keys are case-sensitive"},
      {"", false, 0, "an empty key"},
      {"view[0].num_bits", false, 1, "a view's bits"},
      {"view[0].num_bitsX", false, 1, "words after the index are prefixes"},
      {"view[1].num_bits", false, 0, "an index at the count"},
      {"view[0]num_bits", false, 0, "an index without its point"},
      {"view[0.num_bits", false, 0, "an index without its bracket"},
      {"view[].num_bits", false, 0, "an index without digits"},
      {"view[-0].num_bits", false, 0, "a sign is no digit"},
      {"view[ 0].num_bits", false, 0, "a blank is no digit"},
      {"view[0x0].num_bits", false, 1, "a hexadecimal index"},
      {"view[0X0].num_bits", false, 1, "a hexadecimal index, capital X"},
      {"view[00].num_bits", false, 1, "an octal index"},
      {"view[08].num_bits", false, 0, "8 is no octal digit"},
      {"view[0x].num_bits", false, 0, "0x without hexadecimal digits"},
      {"view[4294967296].num_bits", false, 0, "an index beyond 32 bits"},
      {"view[0].bits", false, 0, "an unknown view word"},
      {"View[0].num_bits", false, 0, "keys are case-sensitive"},
      {"view[0].select[1].mask", false, 1, "the last select"},
      {"view[0x0].select[0].mask", false, 1, "a hexadecimal view index"},
      {"view[0].select[01].default_on", false, 1, "an octal select index"},
      {"view[0].select[0].name", true, 1, "a select name"},
      {"view[0].select[2].mask", false, 0, "a select at the count"},
      {"view[0].select[0].colour", false, 0, "an unknown select word"},
      {"view[0].selects[0].mask", false, 0, "select[ must follow the point"},
      {"view[0].color_map[1].name", true, 1, "a colour-map name"},
      {"view[0].color_map[2].name", true, 0, "a colour map at the count"},
      {"view[0].colormap[0].name", true, 0, "color_map[ spelt otherwise"},
      {"view[0].color_map[0].legend[2].color", false, 1, "the last legend"},
      {"view[0].color_map[0].legend[2].text", true, 1, "a legend text"},
      {"view[0].color_map[0].legend[3].text", true, 0, "a legend at the count"},
      {"view[0].color_map[1].legend[0].text", true, 0, "a colour map without legends"},
      {"view[0].color_map[0].legendX", false, 0, "legend without its index"},
      {"view[0].color_map[0].legend[0]color", false, 0, "a legend index without its point"},
  };
  // Room for the 2^7 colours of a view whose bits a case sets to 7: the finish writes as many
  // entries as the view's bits give.
  static uint32_t table[128];
  // Distinct values let the comparison of the table show a shifted or shortened copy.
  for (uint32_t i = 0; i < 128; ++i) table[i] = i ? i : 0xFF000000;
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(std::string(c.key) + ": " + c.why);
    // Each case gets a fresh profile, so an applied key cannot influence the cases after it.
    Profile pr;
    describe_small_view(pr, table);
    const uint32_t seven = 7;
    const void* value = c.text ? static_cast<const void*>("value text") : &seven;
    EXPECT_EQ(interval_prof_set(pr.p, c.key, value), c.applied);
    const TipFile f = pr.finish();
    ASSERT_EQ(f.views.size(), 1u);
    const tiptest::View& v = f.views[0];
    // What the refused keys might have touched is as describe_small_view left it.
    const bool applied = c.applied == 1;
    const std::string key = c.key;
    // The prefix and index spellings that are accepted must reach the same field, so the test
    // looks for the word inside the key instead of comparing whole keys.
    EXPECT_EQ(v.num_bits, applied && key.find("num_bits") != std::string::npos ? 7u : 2u);
    // The value 7 also counts as relocatable, so any kind other than 1 here would mean the key was
    // not applied.
    EXPECT_EQ(f.address_kind, applied && key == "relocatable" ? 1u : 2u);
    EXPECT_EQ(f.trace_text, applied && key == "trace_text" ? "value text" : "");
    ASSERT_EQ(v.selects.size(), 2u);
    EXPECT_EQ(v.selects[1].mask, applied && key == "view[0].select[1].mask" ? 7u : 0u);
    EXPECT_EQ(v.selects[0].mask, applied && key == "view[0x0].select[0].mask" ? 7u : 0u);
    EXPECT_EQ(v.selects[1].default_on, applied && key == "view[0].select[01].default_on" ? 7u : 0u);
    EXPECT_EQ(v.selects[0].name, applied && key == "view[0].select[0].name" ? "value text" : "");
    ASSERT_EQ(v.color_maps.size(), 2u);
    EXPECT_EQ(v.color_maps[1].name, applied && key == "view[0].color_map[1].name" ? "value text" : "");
    ASSERT_EQ(v.color_maps[0].legends.size(), 3u);
    EXPECT_EQ(v.color_maps[0].legends[2].color, applied && key.find("legend[2].color") != std::string::npos ? 7u : 0u);
    EXPECT_EQ(v.color_maps[0].legends[2].text, applied && key.find("legend[2].text") != std::string::npos ? "value text" : "");
    EXPECT_TRUE(v.color_maps[1].legends.empty());
    // Refused keys add nothing to the pool.
    if (!applied) {
      // The small view sets no texts, so a text in the pool could have come from the refused key
      // alone.
      EXPECT_TRUE(f.pool_texts.empty()) << f.pool_texts.size();
    }
    // The number of entries follows the bits at the finish: 4 as described, or 128 once a case has
    // set the bits to 7.
    EXPECT_EQ(v.color_maps[0].table, std::vector<uint32_t>(table, table + (1u << v.num_bits)));
  }
}

// Slices of later owners move with the entries when an earlier owner's slice changes.
TEST(IntervalViews, SlicesMoveWithTheirOwners) {
  // The tables are handed over by pointer and written at the finish, so they have to live until
  // then; their contents do not matter here.
  static const uint32_t t16[16] = {}, t32[32] = {};
  Profile pr;
  ASSERT_EQ(pr.set("num_views", 3), 1u);
  const char* bits[] = {"4", "5", "4"};
  const uint32_t* tables[] = {t16, t32, t16};
  for (int v = 0; v < 3; ++v) {
    const std::string view = "view[" + std::to_string(v) + "].";
    ASSERT_EQ(pr.set(view + "num_bits", std::atoi(bits[v])), 1u);
    ASSERT_EQ(pr.set(view + "num_selects", 2), 1u);
    ASSERT_EQ(pr.set(view + "num_color_maps", 1), 1u);
    ASSERT_EQ(interval_prof_set(pr.p, (view + "color_map[0].map").c_str(), tables[v]), 1);
    ASSERT_EQ(pr.set(view + "color_map[0].num_legend_entries", 2), 1u);
    for (int s = 0; s < 2; ++s) {
      // Each text carries its view and its position, so "ls11" is legend 1 of view 1. A slice that
      // moved wrongly shows up as a name from another owner.
      const std::string name = "s" + std::to_string(v) + std::to_string(s);
      ASSERT_EQ(pr.set_text(view + "select[" + std::to_string(s) + "].name", name.c_str()), 1u);
      ASSERT_EQ(pr.set_text(view + "color_map[0].legend[" + std::to_string(s) + "].text", ("l" + name).c_str()), 1u);
    }
    ASSERT_EQ(pr.set_text(view + "color_map[0].name", ("m" + std::to_string(v)).c_str()), 1u);
  }
  // View 1 grows by one select and one colour map, view 0 shrinks to one select.
  ASSERT_EQ(pr.set("view[1].num_selects", 3), 1u);
  // The new select lies after the old ones of view 1 and before those of view 2, so setting it
  // must not overwrite "s20".
  ASSERT_EQ(pr.set_text("view[1].select[2].name", "s12"), 1u);
  ASSERT_EQ(pr.set("view[1].num_color_maps", 2), 1u);
  ASSERT_EQ(interval_prof_set(pr.p, "view[1].color_map[1].map", t32), 1);
  ASSERT_EQ(pr.set("view[1].color_map[1].num_legend_entries", 1), 1u);
  ASSERT_EQ(pr.set_text("view[1].color_map[1].legend[0].text", "new"), 1u);
  ASSERT_EQ(pr.set("view[0].num_selects", 1), 1u);
  // A colour map is removed from view 0 and given back: the new one has no legends.
  ASSERT_EQ(pr.set("view[0].num_color_maps", 0), 1u);
  ASSERT_EQ(pr.set("view[0].num_color_maps", 1), 1u);
  // The restored map has lost its table along with its name and legends, so it needs one again
  // before the finish.
  ASSERT_EQ(interval_prof_set(pr.p, "view[0].color_map[0].map", t16), 1);

  const TipFile f = pr.finish();
  ASSERT_EQ(f.views.size(), 3u);
  auto names = [](const tiptest::View& v) {
    std::string s;
    for (const auto& x : v.selects) s += x.name + " ";
    return s;
  };
  EXPECT_EQ(names(f.views[0]), "s00 ");
  EXPECT_EQ(names(f.views[1]), "s10 s11 s12 ");
  EXPECT_EQ(names(f.views[2]), "s20 s21 ");
  ASSERT_EQ(f.views[0].color_maps.size(), 1u);
  // The old name "m0" must not return with the new map.
  EXPECT_EQ(f.views[0].color_maps[0].name, "");
  EXPECT_TRUE(f.views[0].color_maps[0].legends.empty());
  ASSERT_EQ(f.views[1].color_maps.size(), 2u);
  EXPECT_EQ(f.views[1].color_maps[0].name, "m1");
  EXPECT_EQ(f.views[1].color_maps[0].legends[1].text, "ls11");
  ASSERT_EQ(f.views[1].color_maps[1].legends.size(), 1u);
  EXPECT_EQ(f.views[1].color_maps[1].legends[0].text, "new");
  EXPECT_EQ(f.views[2].color_maps[0].name, "m2");
  EXPECT_EQ(f.views[2].color_maps[0].legends[0].text, "ls20");
  EXPECT_EQ(f.views[2].color_maps[0].legends[1].text, "ls21");
  // Colour tables follow each other with the entries of their views: 16, 32, 32, 16.
  const uint32_t t = f.views[0].color_maps[0].table_offset;
  EXPECT_EQ(f.views[1].color_maps[0].table_offset, t + 64);
  EXPECT_EQ(f.views[1].color_maps[1].table_offset, t + 64 + 128);
  // The two tables of view 1 take 128 bytes each, so view 2 starts 64 + 256 bytes after the first
  // table.
  EXPECT_EQ(f.views[2].color_maps[0].table_offset, t + 64 + 256);
  EXPECT_EQ(f.views[1].color_maps[1].table.size(), 32u);
  // With configured views the address kind is 2 unless the view is relocatable.
  EXPECT_EQ(f.address_kind, 2u);
}

TEST(IntervalViews, ThreeColourMapsOfSixteenThirtyTwoAndSixteenEntries) {
  static uint32_t t16[16], t32[32];
  for (uint32_t i = 0; i < 16; ++i) t16[i] = 0x100 + i;
  for (uint32_t i = 0; i < 32; ++i) t32[i] = 0x200 + i;
  Profile pr;
  ASSERT_EQ(pr.set("num_views", 3), 1u);
  for (int v = 0; v < 3; ++v) {
    const std::string view = "view[" + std::to_string(v) + "].";
    // The middle view is the wider one, so its size shows in the offset of the table after it.
    ASSERT_EQ(pr.set(view + "num_bits", v == 1 ? 5 : 4), 1u);
    ASSERT_EQ(pr.set(view + "num_color_maps", 1), 1u);
    ASSERT_EQ(interval_prof_set(pr.p, (view + "color_map[0].map").c_str(), v == 1 ? t32 : t16), 1);
  }
  // A single legend, owned by the last view, puts 8 bytes between the colour-map records and the
  // tables.
  ASSERT_EQ(pr.set("view[2].color_map[0].num_legend_entries", 1), 1u);
  ASSERT_EQ(pr.set("relocatable", 1), 1u);
  const TipFile f = pr.finish();
  ASSERT_EQ(f.views.size(), 3u);
  // T is the end of the legend records, which follow the three colour-map records.
  const uint32_t legends = f.directory + 104 + 3 * 16 + 3 * 16;
  // The 104 bytes above are the 28-byte directory entry and the 76-byte descriptor. Three view
  // records and three colour-map records of 16 bytes follow, with no selects between them, and
  // then the one legend of 8 bytes.
  const uint32_t t = legends + 8;
  EXPECT_EQ(f.views[0].color_maps[0].table_offset, t);
  EXPECT_EQ(f.views[1].color_maps[0].table_offset, t + 64);
  // The distance is 16 entries and then 32, of 4 bytes each: 64 + 128 = 192.
  EXPECT_EQ(f.views[2].color_maps[0].table_offset, t + 192);
  EXPECT_EQ(f.views[1].color_maps[0].table, std::vector<uint32_t>(t32, t32 + 32));
  EXPECT_EQ(f.address_kind, 1u);
  // Without program information the pool follows the colour tables.
  EXPECT_EQ(f.pool_offset, t + 4 * (16 + 32 + 16));
}

TEST(IntervalViews, NamesSetTwiceStayInThePool) {
  Profile pr;
  ASSERT_EQ(pr.set("num_views", 1), 1u);
  ASSERT_EQ(pr.set("view[0].num_selects", 1), 1u);
  ASSERT_EQ(pr.set_text("view[0].select[0].name", "old"), 1u);
  ASSERT_EQ(pr.set_text("view[0].select[0].name", "new"), 1u);
  const TipFile f = pr.finish();
  EXPECT_EQ(f.views[0].selects[0].name, "new");
  // Replacing a select name changes the offset in its record but leaves the earlier text in the
  // pool, where it can still be counted once.
  EXPECT_EQ(std::count(f.pool_texts.begin(), f.pool_texts.end(), "old"), 1);
}

TEST(IntervalViews, ViewsDroppedAndAddedAgain) {
  Profile pr;
  ASSERT_EQ(pr.set("num_views", 2), 1u);
  ASSERT_EQ(pr.set("view[1].num_selects", 1), 1u);
  ASSERT_EQ(pr.set_text("view[1].select[0].name", "dropped"), 1u);
  ASSERT_EQ(pr.set("num_views", 1), 1u);
  // With one view left, index 1 is at the count and the key is refused, although that view existed
  // a moment ago.
  EXPECT_EQ(pr.set("view[1].num_bits", 1), 0u);
  ASSERT_EQ(pr.set("num_views", 2), 1u);
  // The view that comes back starts empty, so its select count has to be set again before a name
  // can be given.
  ASSERT_EQ(pr.set("view[1].num_selects", 1), 1u);
  ASSERT_EQ(pr.set_text("view[1].select[0].name", "fresh"), 1u);
  const TipFile f = pr.finish();
  ASSERT_EQ(f.views.size(), 2u);
  ASSERT_EQ(f.views[1].selects.size(), 1u);
  EXPECT_EQ(f.views[1].selects[0].name, "fresh");
  // The bits were set while the view did not exist; the refused value must not turn up in the view
  // added later.
  EXPECT_EQ(f.views[1].num_bits, 0u);
}

}  // namespace
