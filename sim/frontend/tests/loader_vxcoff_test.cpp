// The loader's VX-COFF path on programs made by the independent VX-COFF fixture writer, in the
// three format versions and both byte orders: sections, entry point, symbols and the .cinit
// records, and how it refuses what it cannot load.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "objfile/vxcoff/tests/vxcoff_fixture.h"
#include "sim/engine/engine_state.h"
#include "sim/frontend/loader.h"
#include "sim/frontend/tests/loader_fixture.h"
#include "sim/frontend/tests/run_simulator.h"
#include "sim/memsys/mem_model.h"
#include "sim/testsupport/encoder.h"

namespace {

using vxfix::FILE_DESC;
using vxfix::SECTION;
using vxfix::SYMBOL;

// .cinit records in the target's byte order: 5 bytes for 0x2000 (the record takes 16 bytes),
// 4 bytes for 0x2010, then the end.
std::string records(bool big, uint32_t first_length = 5) {
  vxfix::BYTES b(big);
  b.u32(first_length);
  b.u32(0x2000);
  b.raw("\x11\x22\x33\x44\x55");
  b.zeros(3);
  b.u32(4);
  b.u32(0x2010);
  b.raw("\x66\x77\x88\x99");
  b.zeros(4);
  b.u32(0);
  return b.str();
}

SYMBOL symbol(const std::string& name, uint32_t value, uint16_t scnum, int8_t sclass) {
  SYMBOL s;
  s.name = name;
  s.value = value;
  s.scnum = scnum;
  s.sclass = sclass;
  return s;
}

// Code at 0x1000, a data section at 0x2000 that only .cinit fills, the records, ___cinit__ and the
// exit symbol. The generation is K3000 (header flags 0xa0).
FILE_DESC program(int version, bool big) {
  FILE_DESC d;
  d.version = version;
  d.big = big;
  d.machine_big = big;
  d.extra_flags = 0x00a2;
  d.entry = 0x1000;
  SECTION text;
  text.name = ".text";
  text.paddr = text.vaddr = 0x1000;
  text.flags = 0x20;
  text.raw = vxfix::words({enc::mvk_s(0, 1, 5), enc::nop(), enc::nop(), enc::nop()}, big);
  text.size = static_cast<uint32_t>(text.raw.size());
  SECTION data;
  data.name = ".data";
  data.paddr = data.vaddr = 0x2000;
  data.flags = 0x80;  // uninitialised: the records fill it
  data.size = 0x20;
  data.initialized = false;
  SECTION cinit;
  cinit.name = ".cinit";
  cinit.flags = 0x10;
  cinit.raw = records(big);
  cinit.size = static_cast<uint32_t>(cinit.raw.size());
  d.sections = {text, data, cinit};
  d.symbols = {symbol("C$$EXIT", 0x100c, 1, 2), symbol("___cinit__", 0xffffffff, 0xffff, 2)};
  return d;
}

class VxcoffLoaderTest : public simtest::LoaderTestBase {
 protected:
  std::string write(const FILE_DESC& d, const std::string& name = "p.out") {
    const std::string path = dir_ + "/" + name;
    simtest::write_file(path, vxfix::write_file(d));
    return path;
  }
};

using Outputs = simtest::LoadOutputs;
using simtest::load;

std::vector<uint8_t> bytes_at(uint32_t address, unsigned n) {
  std::vector<uint8_t> out(n);
  for (unsigned i = 0; i < n; ++i) mem_access(&out[i], MEM_READ8, address + i);
  return out;
}

TEST_F(VxcoffLoaderTest, LoadsSectionsSymbolsAndInitialisedData) {
  for (int version : {1, 2, 3})
    for (bool big : {false, true}) {
      SCOPED_TRACE("version " + std::to_string(version) + (big ? " big" : " little"));
      program_info* info = program_info_create();
      const Outputs o = load(write(program(version, big)), info);
      EXPECT_EQ(o.pc, 0x1000u);
      EXPECT_EQ(o.little, big ? 0u : 1u);
      EXPECT_EQ(o.exit, 0x100cu);
      EXPECT_EQ(o.cio, 0xFFFFFFFFu);
      EXPECT_EQ(o.args_size, 0u);
      EXPECT_EQ(isa_features, 0x11u);
      uint32_t word = 0;
      mem_access(&word, MEM_READ32, 0x1000);
      EXPECT_EQ(word, enc::mvk_s(0, 1, 5));
      // The first record's 5 bytes, its padding untouched, then the second record 16 bytes on.
      EXPECT_EQ(bytes_at(0x2000, 8), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0, 0, 0}));
      EXPECT_EQ(bytes_at(0x2010, 5), (std::vector<uint8_t>{0x66, 0x77, 0x88, 0x99, 0}));
      ASSERT_EQ(program_section_count(info), 2u);  // .cinit is a copy section: not loaded
      mem_init(0);
      program_info_release(info);
    }
}

TEST_F(VxcoffLoaderTest, CinitNeedsTheCopyFlagAndAnAllOnesSymbol) {
  FILE_DESC no_copy = program(3, false);
  no_copy.sections[2].flags = 0x40;  // a data section named .cinit: loaded, not processed
  no_copy.sections[2].paddr = no_copy.sections[2].vaddr = 0x3000;
  FILE_DESC no_symbol = program(3, false);
  no_symbol.symbols.pop_back();
  FILE_DESC other_value = program(3, false);
  other_value.symbols.back().value = 0x4000;
  for (const FILE_DESC* d : {&no_copy, &no_symbol, &other_value}) {
    program_info* info = program_info_create();
    load(write(*d), info);
    EXPECT_EQ(bytes_at(0x2000, 5), std::vector<uint8_t>(5, 0));
    mem_init(0);
    program_info_release(info);
  }
}

// A record whose data would run past the end of the section is refused; nothing is read or written
// out of range.
TEST_F(VxcoffLoaderTest, RecordRunningPastItsSectionIsAnError) {
  for (uint32_t length : {0x20u, 0x7ffffff8u, 0xffffffffu}) {
    FILE_DESC d = program(3, true);
    d.sections[2].raw = records(true, length);
    const std::string path = write(d);
    simtest::RunResult r = simtest::run_simulator({"-q", path});
    EXPECT_EQ(r.status, 1) << length;
    EXPECT_NE(r.err.find("Error: .cinit record at offset 0x0 "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("runs past the end of the section"), std::string::npos) << r.err;
  }
}

// The entry point is the optional header's: 0 is a valid entry; without the header there is none.
TEST_F(VxcoffLoaderTest, EntryPointZeroIsAnEntry) {
  FILE_DESC at_zero = program(2, false);
  at_zero.entry = 0;
  program_info* info = program_info_create();
  EXPECT_EQ(load(write(at_zero), info).pc, 0u);
  mem_init(0);
  program_info_release(info);
  FILE_DESC no_header = program(2, false);
  no_header.opthdr = false;
  simtest::RunResult r = simtest::run_simulator({"-q", write(no_header, "noentry.out")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "No entry point\n");
}

// A VX-COFF program runs to its exit address, and damaged files are refused with what is wrong.
TEST_F(VxcoffLoaderTest, RunsToItsExitAndRefusesDamagedFiles) {
  const std::string good = vxfix::write_file(program(3, false));
  simtest::RunResult ok = simtest::run_simulator({"-q", write(program(3, false), "ok.out")});
  EXPECT_EQ(ok.status, 0) << ok.err;
  struct Case {
    const char* name;
    std::string image;
    const char* message;
    int status;  // 1 for a damaged Korrin program, 2 for a file that names no Korrin machine
  };
  std::string sections = good;
  sections[2] = static_cast<char>(0x40);  // 64 section headers
  std::string symbols = good;
  symbols[8] = static_cast<char>(0xf0);   // symbol table offset beyond the file
  symbols[11] = static_cast<char>(0x7f);
  const Case cases[] = {
      {"short.out", good.substr(0, 12), "corrupted object file: file of 12 bytes is too short", 2},
      {"sections.out", sections, "corrupted object file: section header table ", 1},
      {"symbols.out", symbols, "corrupted object file: invalid symbol table offset", 1},
  };
  for (const Case& c : cases) {
    const std::string path = dir_ + "/" + c.name;
    simtest::write_file(path, c.image);
    simtest::RunResult r = simtest::run_simulator({"-q", path});
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
    const std::string prefix = "Error: cannot load \"" + path + "\": " + c.message;
    EXPECT_EQ(r.err.compare(0, prefix.size(), prefix), 0) << c.name << ": " << r.err;
  }
}

}  // namespace
