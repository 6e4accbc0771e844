// Varnel's COFF program loader on programs made by the COFF fixture writer: the program record,
// the ISA choice, segments and their merging, load images, .cinit records, profile sections and
// the limits that end the run.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/engine/engine_state.h"
#include "sim/memsys/mem_model.h"
#include "winbuild/coff/coff_section.h"
#include "sim/frontend/tests/run_simulator.h"
#include "winbuild/loader/coff_loader.h"
#include "winbuild/loader/tests/varnel_programs.h"

namespace {

using coff_fixture::File;
using coff_fixture::Section;
using coff_fixture::Symbol;
using coff_fixture::aux_section;
using coff_fixture::symbol;
using coff_fixture::with_aux;

struct Loaded {
  VARNEL::program_info* p = nullptr;
  uint32_t entry = 0, little = 0, cio = 0, ciobuf = 0, exit = 0, c_args = 0, args_size = 0;
};

// Every record stays reachable: the loader never frees one (nor does the run).
std::vector<VARNEL::program_info*>& kept() {
  static auto* records = new std::vector<VARNEL::program_info*>;  // never destroyed
  return *records;
}

// The programs' folder, removed by the test process only (death tests end forked copies of it).
struct ProgramDir {
  std::string path = simtest::make_temp_dir();
  pid_t owner = getpid();
  ~ProgramDir() {
    if (getpid() == owner) std::system(("rm -rf '" + path + "'").c_str());
  }
};

std::string write_program(const File& f) {
  static ProgramDir dir;
  static int n = 0;
  const std::string path = dir.path + "/program" + std::to_string(n++) + ".out";
  f.write(path);
  return path;
}

// Loads the file into `record` (a new one when null: regions from options go in before).
Loaded load(const File& f, VARNEL::program_info* record = nullptr) {
  const std::string path = write_program(f);
  mem_clear_attribute_ranges();
  mem_add_attribute_range(0, 0xFFFFFFFF, 0, 1);
  Loaded l;
  l.p = record ? record : VARNEL::program_info_create();
  kept().push_back(l.p);
  FILE* fp = std::fopen(path.c_str(), "rb");
  EXPECT_NE(fp, nullptr);
  VARNEL::load_coff_program(l.p, fp, &l.entry, &l.little, &l.cio, &l.ciobuf, &l.exit, &l.c_args, &l.args_size);
  return l;
}

uint8_t byte_at(uint32_t address) {
  uint8_t b = 0xEE;
  mem_access(&b, MEM_READ8, address);
  return b;
}

// A file of sections only (raw data of the given size, or bss when data is false).
Section section(const char* name, uint32_t address, uint32_t flags, uint32_t size, bool data = true) {
  Section s;
  s.name = name;
  s.paddr = s.vaddr = address;
  s.flags = flags;
  if (data) {
    for (uint32_t i = 0; i < size; ++i) s.data.push_back(static_cast<uint8_t>(0x40 + i));
  } else {
    s.units = size;
  }
  return s;
}

File bare_file(std::vector<Section> sections, uint16_t flags = 0x0002 | 0x0100 | 0x40) {
  File f;
  f.flags = flags;
  f.sections = std::move(sections);
  return f;
}

TEST(VarnelLoader, GreetingProgramRecord) {
  const Loaded l = load(varnel_test::greeting_program("hi\n"));
  VARNEL::program_info* p = l.p;
  EXPECT_EQ(l.entry, varnel_test::kText);
  EXPECT_EQ(l.little, 1u);
  EXPECT_EQ(l.cio, varnel_test::kCioTrigger);
  EXPECT_EQ(l.ciobuf, varnel_test::kCio);
  EXPECT_EQ(l.exit, varnel_test::kExitPoint);
  EXPECT_EQ(l.c_args, 0xFFFFFFFFu);
  EXPECT_EQ(l.args_size, 0u);
  EXPECT_EQ(isa_features, 0x11u);
  EXPECT_EQ(p->code_bytes, varnel_test::kMainSize + varnel_test::kHelperSize);
  EXPECT_EQ(VARNEL::program_time_stamp(p), 0x5F000000u);

  // Functions from the imported debug information, in address order.
  ASSERT_EQ(VARNEL::program_function_count(p), 2);
  const char *name = nullptr, *file = nullptr;
  uint32_t start = 0, end = 0, entry = 0;
  ASSERT_EQ(VARNEL::program_function_first(p, &name, &start, &end, &entry, &file), 1);
  EXPECT_STREQ(name, "_main");
  EXPECT_STREQ(file, "hello.c");
  EXPECT_EQ(start, 0x8000u);
  EXPECT_EQ(end, 0x801Cu);
  EXPECT_EQ(entry, 0x8000u);
  ASSERT_EQ(VARNEL::program_function_next(p, &name, &start, &end, &entry, &file), 1);
  EXPECT_STREQ(name, "_helper");
  EXPECT_EQ(start, 0x8020u);
  EXPECT_EQ(end, 0x802Cu);
  EXPECT_EQ(VARNEL::program_function_next(p, &name, &start, &end, &entry, &file), 0);

  EXPECT_EQ(VARNEL::program_function_index(p, 0x8004), 0);
  EXPECT_EQ(VARNEL::program_function_index(p, 0x802C), 1);
  EXPECT_EQ(VARNEL::program_function_index(p, 0x802D), 2);  // past the address of its last word
  EXPECT_EQ(VARNEL::program_function_index(p, 0x9000), 2);  // in no function: the count
  EXPECT_STREQ(VARNEL::program_function_at(p, 0x8024, &start, &end, &entry, &file), "_helper");
  EXPECT_EQ(VARNEL::program_function_at(p, 0x7FFC, &start, &end, &entry, &file), nullptr);
  EXPECT_STREQ(VARNEL::program_function_name(p, 1), "_helper");
  EXPECT_EQ(VARNEL::program_function_name(p, 2), nullptr);
  EXPECT_EQ(VARNEL::program_function_lookup(p, "_helper", &file, &start, &end, &entry), 1);
  EXPECT_EQ(start, 0x8020u);
  EXPECT_EQ(VARNEL::program_function_lookup(p, "helper", &file, &start, &end, &entry), 0);
  EXPECT_EQ(VARNEL::program_function_lookup(p, nullptr, &file, &start, &end, &entry), 0);

  EXPECT_EQ(VARNEL::program_is_function_entry(p, 0x8000), 1);
  EXPECT_EQ(VARNEL::program_is_function_entry(p, 0x8004), 0);
  EXPECT_EQ(VARNEL::program_is_function_entry(p, 0x9000), 1);  // a COFF symbol's value
  EXPECT_EQ(VARNEL::program_is_function_entry(p, 0x9004), 0);
  EXPECT_EQ(VARNEL::program_crosses_function(p, 0x8000, 0x8020), 1);
  EXPECT_EQ(VARNEL::program_crosses_function(p, 0x8000, 0x8004), 0);
  EXPECT_EQ(VARNEL::program_crosses_function(p, 0x9000, 0x9004), 0);

  // Profile sections: one group per file and output section.
  ASSERT_EQ(VARNEL::program_section_count(p), 2);
  EXPECT_STREQ(VARNEL::program_section_name(p, 0), "{hello.c(.text)}");
  EXPECT_STREQ(VARNEL::program_section_name(p, 1), "{hello.c(.cio)}");
  EXPECT_EQ(VARNEL::program_section_name(p, 2), nullptr);
  uint32_t first = 0, last = 0;
  ASSERT_EQ(VARNEL::program_section_range(p, 1, &first, &last), 1);
  EXPECT_EQ(first, varnel_test::kCio);
  EXPECT_EQ(last, varnel_test::kCio + varnel_test::kCioSize - 1);
  EXPECT_EQ(VARNEL::program_section_index(p, 0x802C), 0);
  EXPECT_EQ(VARNEL::program_section_index(p, 0x7000), 2);

  // Symbols, load sections and lookups.
  // The external symbols without a type are variables of the imported debug information; the
  // variables' records come before the functions'.
  const struct {
    const char* name;
    uint32_t address, size;
    int32_t segment;
    uint32_t is_function;
  } records[] = {{nullptr, varnel_test::kCioTrigger, 0, 0, 0},  // names: DW_AT_name as the import gives it
                 {nullptr, varnel_test::kExitPoint, 0, 0, 0},
                 {nullptr, varnel_test::kCio, 0, 1, 0},
                 {"_main", varnel_test::kText, varnel_test::kMainSize, 0, 1},
                 {"_helper", varnel_test::kText + varnel_test::kMainSize, varnel_test::kHelperSize, 0, 1}};
  ASSERT_EQ(VARNEL::program_symbol_record_count(p), 5u);
  for (uint32_t i = 0; i < 5; ++i) {
    VARNEL::symbol_record r{};
    ASSERT_EQ(VARNEL::program_symbol_record(p, i, &r), 1);
    if (records[i].name) {
      EXPECT_STREQ(r.name, records[i].name) << i;
    }
    EXPECT_EQ(r.address, records[i].address) << i;
    EXPECT_EQ(r.size, records[i].size) << i;
    EXPECT_EQ(r.segment, records[i].segment) << i;
    EXPECT_EQ(r.is_function, records[i].is_function) << i;
  }
  VARNEL::symbol_record none{};
  EXPECT_EQ(VARNEL::program_symbol_record(p, 5, &none), 0);
  uint32_t address = 0;
  ASSERT_EQ(VARNEL::program_variable_lookup(p, "__CIOBUF_", &address, nullptr), 1);
  EXPECT_EQ(address, varnel_test::kCio);
  ASSERT_EQ(VARNEL::program_load_section_count(p), 2u);
  uint32_t size = 0, is_code = 9;
  ASSERT_EQ(VARNEL::program_load_section(p, 1, &name, &start, &size, &is_code), 1);
  EXPECT_STREQ(name, ".cio");
  EXPECT_EQ(is_code, 0u);
  EXPECT_EQ(VARNEL::program_load_section(p, 2, &name, &start, &size, &is_code), 0);
  uint32_t value = 0;
  ASSERT_EQ(VARNEL::program_coff_symbol_lookup(p, "C$$EXIT", &value, &is_code), 1);
  EXPECT_EQ(value, varnel_test::kExitPoint);
  EXPECT_EQ(is_code, 1u);
  ASSERT_EQ(VARNEL::program_coff_symbol_lookup(p, "__CIOBUF_", &value, &is_code), 1);
  EXPECT_EQ(is_code, 0u);
  EXPECT_EQ(VARNEL::program_coff_symbol_lookup(p, "nosuch", &value, &is_code), 0);
  EXPECT_EQ(VARNEL::program_variable_lookup(p, "_main", nullptr, nullptr), 0);

  // Memory: the code and the C I/O request in place.
  const std::vector<uint8_t> code = varnel_test::greeting_code(false);
  for (uint32_t i = 0; i < code.size(); ++i) ASSERT_EQ(byte_at(0x8000 + i), code[i]) << i;
  EXPECT_EQ(byte_at(varnel_test::kCio + 4), 0xF3);
  EXPECT_EQ(byte_at(varnel_test::kCio + 13), 'h');
}

TEST(VarnelLoader, IsaFromTheVersionBits) {
  const struct {
    uint16_t bits;
    uint32_t features;
  } cases[] = {{0x00, 0x01}, {0x20, 0x11}, {0xA0, 0x11}, {0x40, 0x05}, {0x60, 0x32}, {0x90, 0x7A}, {0xC0, 0x45}};
  for (const auto& c : cases) {
    load(varnel_test::greeting_program("x", c.bits));
    EXPECT_EQ(isa_features, c.features) << std::hex << c.bits;
  }
}

TEST(VarnelLoader, FilesItCannotRun) {
  const File wrong_version = varnel_test::greeting_program("x", 0x10);
  EXPECT_EXIT(load(wrong_version), ::testing::ExitedWithCode(1), "Illegal target version 0x10 in file header\n");
  File other_target = varnel_test::greeting_program("x");
  other_target.target_id = 0x98;
  EXPECT_EXIT(load(other_target), ::testing::ExitedWithCode(2), "This is not an Korrin executable\n");
}

TEST(VarnelLoader, BigEndianTargetWordsAndRequest) {
  const Loaded l = load(varnel_test::greeting_program("be", 0x20, true));
  EXPECT_EQ(l.little, 0u);
  EXPECT_EQ(l.p->big_endian, 1u);
  uint32_t length = 0;
  mem_access(&length, MEM_READ32, varnel_test::kCio);
  EXPECT_EQ(length, 2u);
}

// Segment building: neighbours closer than 0x8000 bytes in one mergeable range merge unless a
// segment of the other kind lies between them.
TEST(VarnelLoader, SegmentsMergeWithinTheDistance) {
  const struct {
    const char* what;
    uint32_t second_code;
    bool data_between;
    uint32_t code_segments;
  } cases[] = {
      {"0x7FFF apart", 0x10FF + 0x7FFF, false, 1},
      {"0x8000 apart", 0x10FF + 0x8000, false, 2},
      {"a data section between", 0x10FF + 0x7FFF, true, 2},
  };
  for (const auto& c : cases) {
    std::vector<Section> s = {section(".text", 0x1000, 0x20, 0x100), section("more", c.second_code, 0x20, 0x10)};
    if (c.data_between) s.push_back(section(".data", 0x2000, 0x40, 0x10));
    const Loaded l = load(bare_file(s));
    EXPECT_EQ(l.p->code_segment_count, c.code_segments) << c.what;
    EXPECT_EQ(l.p->code_segment_start[0], 0x1000u) << c.what;
    if (c.code_segments == 1) {
      EXPECT_EQ(l.p->code_segment_end[0], c.second_code + 0xFu) << c.what;
    }
    EXPECT_EQ(byte_at(c.second_code + 1), 0x41) << c.what;
  }
}

TEST(VarnelLoader, CodeSectionsInSignedAddressOrder) {
  File f = bare_file({section("low", 0x00000100, 0x20, 0x10), section("high", 0x80000000, 0x20, 0x10)});
  const Loaded l = load(f);
  ASSERT_EQ(l.p->code_section_count, 2u);
  EXPECT_EQ(l.p->code_sections[0]->paddr(), 0x80000000u);
  EXPECT_EQ(l.p->code_sections[1]->paddr(), 0x100u);
  EXPECT_EQ(l.p->code_segment_start[0], 0x100u);  // the segments themselves in unsigned order
}

TEST(VarnelLoader, LoadImageGoesToTheVirtualAddress) {
  Section s = section(".text", 0x1000, 0x20, 0x10);
  s.vaddr = 0x20000;
  const Loaded l = load(bare_file({s}));
  ASSERT_EQ(l.p->region_count, 1u);
  EXPECT_EQ(l.p->region_start[0], 0x20000u);
  EXPECT_EQ(l.p->region_end[0], 0x2000Fu);
  EXPECT_EQ(byte_at(0x20003), 0x43);
  EXPECT_EQ(byte_at(0x1003), 0x00);  // the instruction segment stays zero-filled
}

TEST(VarnelLoader, CodeSegmentKeepsItsTailBytes) {
  load(bare_file({section(".text", 0x1000, 0x20, 6)}));
  EXPECT_EQ(byte_at(0x1004), 0x44);
  EXPECT_EQ(byte_at(0x1005), 0x45);
}

// .cinit records: (count, destination, bytes), 8-byte aligned, ended by a zero count.
std::vector<uint8_t> cinit_records(const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& records, bool big,
                                   bool terminated) {
  std::vector<uint8_t> out;
  for (const auto& r : records) {
    varnel_test::put_word(out, static_cast<uint32_t>(r.second.size()), big);
    varnel_test::put_word(out, r.first, big);
    out.insert(out.end(), r.second.begin(), r.second.end());
    while (out.size() % 8) out.push_back(0);
  }
  if (terminated) varnel_test::put_word(out, 0, big);
  return out;
}

File cinit_file(const std::vector<uint8_t>& records, bool big, bool linked_for_loader) {
  Section cinit;
  cinit.name = ".cinit";
  cinit.paddr = cinit.vaddr = 0x7000;
  cinit.flags = 0x10 | 0x40;
  cinit.data = records;
  File f = bare_file({section(".bss", 0x9100, 0x80, 0x200, false), cinit},
                     static_cast<uint16_t>(0x0002 | (big ? 0x0200 : 0x0100) | 0x40));
  if (linked_for_loader) f.symbols = {symbol("___cinit__", 0xFFFFFFFF, -1, 0, 2)};
  return f;
}

TEST(VarnelLoader, CinitRecordsInitialiseMemory) {
  for (bool big : {false, true}) {
    const std::vector<uint8_t> records = cinit_records({{0x9100, {1, 2, 3}}, {0x9200, {4, 5, 6, 7, 8, 9, 10, 11, 12}}},
                                                       big, true);
    load(cinit_file(records, big, true));
    EXPECT_EQ(byte_at(0x9100), 1) << big;
    EXPECT_EQ(byte_at(0x9102), 3) << big;
    EXPECT_EQ(byte_at(0x9103), 0) << big;
    EXPECT_EQ(byte_at(0x9208), 12) << big;
  }
  // Linked for initialisation at run time: nothing is written.
  load(cinit_file(cinit_records({{0x9100, {1, 2, 3}}}, false, true), false, false));
  EXPECT_EQ(byte_at(0x9100), 0);
}

TEST(VarnelLoader, CinitRecordPastTheSectionStops) {
  std::vector<uint8_t> records = cinit_records({{0x9100, {1, 2, 3}}}, false, false);
  varnel_test::put_word(records, 0x100, false);  // 256 bytes promised, none there
  varnel_test::put_word(records, 0x9200, false);
  records.push_back(7);
  ::testing::internal::CaptureStderr();
  load(cinit_file(records, false, true));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Warning: .cinit records run past the end of the section at offset 16"), std::string::npos) << err;
  EXPECT_EQ(byte_at(0x9100), 1);
  EXPECT_EQ(byte_at(0x9200), 0);
  // A chain without its zero count ends at the end of the data as well.
  ::testing::internal::CaptureStderr();
  load(cinit_file(cinit_records({{0x9100, {5}}}, false, false), false, true));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("run past the end"), std::string::npos);
  EXPECT_EQ(byte_at(0x9100), 5);
}

// Section symbols: the pieces of one output section from one file share a group.
TEST(VarnelLoader, SectionPiecesFormGroups) {
  File f = bare_file({section(".text", 0x8000, 0x20, 0x40), section(".data", 0x9000, 0x40, 0x10)});
  const std::string long_name(300, 'f');
  f.symbols = {
      with_aux(symbol("a.c", 0, -2, 0, 103), coff_fixture::aux_file("a.c")),
      with_aux(symbol(".text", 0x8000, 1, 0, 3), aux_section(0x10, 0, 0)),
      with_aux(symbol(".data", 0x9000, 2, 0, 3), aux_section(0x10, 0, 0)),  // ignored by name
      with_aux(symbol("b.c", 0, -2, 0, 103), coff_fixture::aux_file("b.c")),
      with_aux(symbol(".text", 0x8010, 1, 0, 3), aux_section(0x10, 0, 0)),
      with_aux(symbol("a.c", 0, -2, 0, 103), coff_fixture::aux_file("a.c")),
      with_aux(symbol(".text", 0x8020, 1, 0, 3), aux_section(0x10, 0, 0)),
      with_aux(symbol(".text", 0x8030, 1, 0, 3), aux_section(0, 0, 0)),  // empty: ignored
      symbol(long_name.c_str(), 0, -2, 0, 103),
      with_aux(symbol(".text", 0x8038, 1, 0, 3), aux_section(0x8, 0, 0)),
  };
  const Loaded l = load(f);
  ASSERT_EQ(VARNEL::program_section_count(l.p), 3);
  EXPECT_STREQ(VARNEL::program_section_name(l.p, 0), "{a.c(.text)}");
  EXPECT_STREQ(VARNEL::program_section_name(l.p, 1), "{b.c(.text)}");
  EXPECT_EQ(std::string(VARNEL::program_section_name(l.p, 2)), "{" + std::string(255, 'f') + "(.text)}");
  uint32_t first = 0, last = 0;
  ASSERT_EQ(VARNEL::program_section_range(l.p, 0, &first, &last), 1);
  EXPECT_EQ(first, 0x8000u);
  EXPECT_EQ(last, 0x801Fu);  // the two pieces' sizes together
  EXPECT_EQ(VARNEL::program_section_index(l.p, 0x8024), 0);
  EXPECT_EQ(VARNEL::program_section_index(l.p, 0x8014), 1);
}

// A section whose addresses run past 0xFFFFFFFF stops the load before any store is made, with one
// line naming it and its range; one that ends on the last address loads.
TEST(VarnelLoader, SectionsThatRunPastTheLastAddress) {
  const struct {
    const char* what;
    uint32_t paddr, vaddr, flags, size;
    bool data;
    const char* range;  // as the refusal names it; nullptr: the section loads
  } cases[] = {
      {"code", 0xFFFFFFF0, 0xFFFFFFF0, 0x20, 0x20, true, "0xfffffff0..0x10000000f"},
      {"code placed at another address", 0x2000, 0xFFFFFF00, 0x20, 0x101, true, "0xffffff00..0x100000000"},
      {"data", 0xFFFFFFFF, 0xFFFFFFFF, 0x40, 2, true, "0xffffffff..0x100000000"},
      {"bss", 0x80000000, 0x80000000, 0x80, 0x80000001, false, "0x80000000..0x100000000"},
      {"data ending on the last address", 0xFFFFFFF0, 0xFFFFFFF0, 0x40, 0x10, true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Section s = section("s", c.paddr, c.flags, c.size, c.data);
    s.vaddr = c.vaddr;
    const File f = bare_file({section(".text", 0x1000, 0x20, 0x10), s});
    if (c.range) {
      EXPECT_EXIT(load(f), ::testing::ExitedWithCode(1),
                  std::string("^Error: section s at ") + c.range + " runs past the end of target memory\n$");
    } else {
      load(f);
      EXPECT_EQ(byte_at(0xFFFFFFFF), 0x4F);
    }
  }
}

// Regions from -alloc: one of no bytes adds nothing; one that runs past the last address ends
// there, and its store holds its bytes up to that address.
TEST(VarnelLoader, RegionsOfNoBytesOrPastTheLastAddress) {
  VARNEL::program_info* p = VARNEL::program_info_create();
  VARNEL::program_add_memory_region(p, 0x100000, 0);
  EXPECT_EQ(p->region_count, 0u);
  VARNEL::program_add_memory_region(p, 0xFFFFFFF0, 0x400);
  ASSERT_EQ(p->region_count, 1u);
  EXPECT_EQ(p->region_start[0], 0xFFFFFFF0u);
  EXPECT_EQ(p->region_end[0], 0xFFFFFFFFu);
  const Loaded l = load(bare_file({section(".text", 0x1000, 0x20, 0x10)}), p);
  ASSERT_EQ(l.p->data_segment_count, 1u);
  EXPECT_EQ(l.p->data_segment_end[0], 0xFFFFFFFFu);
  uint8_t b = 0x5A;
  mem_access(&b, MEM_WRITE8, 0xFFFFFFFF);
  EXPECT_EQ(byte_at(0xFFFFFFFF), 0x5A);
}

TEST(VarnelLoader, SegmentAndRegionLimits) {
  std::vector<Section> code;
  for (uint32_t i = 0; i <= 1024; ++i) code.push_back(section("t", 0x10000 * i, 0x20, 4));
  const File many_code = bare_file(code);
  EXPECT_EXIT(load(many_code), ::testing::ExitedWithCode(1), "Error: too many instruction segments!\n");
  for (Section& s : code) s.flags = 0x40;
  const File many_data = bare_file(code);
  EXPECT_EXIT(load(many_data), ::testing::ExitedWithCode(1), "Error: too many data segments!\n");

  VARNEL::program_info* p = VARNEL::program_info_create();
  kept().push_back(p);
  for (uint32_t i = 0; i < 16; ++i) VARNEL::program_add_memory_region(p, 0x100000 - 0x1000 * i, 0x100);
  EXPECT_EQ(p->region_count, 16u);
  EXPECT_EQ(p->region_start[0], 0x100000u - 0x1000 * 15);  // kept in start order
  EXPECT_EQ(p->region_end[15], 0x1000FFu);
  EXPECT_EXIT(VARNEL::program_add_memory_region(p, 0, 4), ::testing::ExitedWithCode(1),
              "Error: exceeded max number of additional memory sections\n");
}

}  // namespace
