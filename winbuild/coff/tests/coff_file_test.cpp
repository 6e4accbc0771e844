// COFF files made by the fixture writer in both byte orders: read, written
// back byte for byte, dumped as text (golden file) and as XML (xmllint).
#include <dirent.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/tests/run_command.h"
#include "tests/support/child_process.h"
#include "tests/support/ktest.h"
#include "winbuild/coff/coff_file.h"
#include "winbuild/coff/tests/coff_test_util.h"
#include "winbuild/coff/tests/sample_program.h"
#include "winbuild/loader/tests/umsg_capture.h"

using namespace VARNEL;
using namespace coff_test;
using coff_fixture::sample_program;

namespace {

TEST(VarnelCoffFile, ReadWriteGivesTheSameBytesInBothByteOrders) {
  TempDir dir;
  std::vector<uint8_t> little = sample_program(false).bytes();
  for (bool big_host : {false, true}) {
    SCOPED_TRACE(big_host ? "big-endian host" : "little-endian host");
    auto f = open_bytes(dir, sample_program(big_host).bytes());
    EXPECT_EQ(f->byte_swapped(), big_host);
    std::string out = dir.file("out.out");
    EXPECT_EQ(f->write_file(out.c_str()), 0);
    // Every record is written in this host's order: the little-endian fixture.
    EXPECT_EQ(without_timestamp(read_bytes(out)), without_timestamp(little));
  }
}

// A write that fails while the file is written (a full disk: a limit on the size of the files
// the process writes; /dev/full) ends in an error, in place and over another file: the
// destination keeps its bytes and no other file is left in the folder, also when the failed
// write ends the process (a symbol table that cannot be written is a fatal error).
TEST(VarnelCoffFile, AFailedWriteLeavesTheDestinationAsItWas) {
  TempDir dir;
  auto f = open_bytes(dir, sample_program(false).bytes());
  const std::string in = dir.file("in.out"), other = dir.file("other.out");
  write_bytes(other, {'k', 'e', 'p', 't'});
  auto folder = [&dir] {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    const std::string path = dir.file("");
    if (DIR* d = opendir(path.c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.' || (e->d_name[1] != '\0' && std::strcmp(e->d_name, "..") != 0))
          files.push_back({e->d_name, read_bytes(path + e->d_name)});
      closedir(d);
    }
    std::sort(files.begin(), files.end());
    return files;
  };
  const auto before = folder();
  auto failed = [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 0; };
  // Files of at most 96 bytes: a write past that fails (EFBIG) instead of ending the process.
  auto write_limited = [&f](const std::string& destination) {
    ktest::limit_file_size(96);  // without the limit the write succeeds, and the test fails
    std::exit(f->write_file(destination.c_str()) == 0 ? 0 : 3);
  };
  for (const std::string& destination : {in, other}) EXPECT_EXIT(write_limited(destination), failed, "");
  EXPECT_EXIT(std::exit(f->write_file("/dev/full") == 0 ? 0 : 3), failed, "");
  EXPECT_EQ(folder(), before);
}

TEST(VarnelCoffFile, HeadersAndSections) {
  TempDir dir;
  auto f = open_bytes(dir, sample_program(true).bytes());
  EXPECT_EQ(f->version(), 0x00C2);
  EXPECT_EQ(f->section_count(), 5);
  EXPECT_EQ(f->symbol_count(), coff_fixture::SI_COUNT);
  EXPECT_EQ(f->target_id(), 0x99);
  EXPECT_EQ(f->flags(), 0x0142);
  EXPECT_FALSE(f->big_endian());
  EXPECT_EQ(f->opt_magic(), 0x108);
  EXPECT_EQ(f->tool_version(), -3);
  EXPECT_EQ(f->entry_point(), 0x8000);
  EXPECT_EQ(f->data_start(), 0x9000);
  COFF_SECTION* text = f->section_named(".text");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->data_size(), 64u);
  EXPECT_EQ(text->alignment(), 5u);
  EXPECT_EQ(text->raw_data()[3], 21);
  EXPECT_EQ(f->section_named(".cinit_long_name")->vaddr(), 0xA000u);
  COFF_SECTION* wide = f->section_named("wide16");
  EXPECT_EQ(wide->unit(), 2u);
  EXPECT_EQ(wide->data_size(), 8u);
  EXPECT_EQ(wide->unit_size(), 4u);
  EXPECT_EQ(f->section_at(0xB003), wide);
  EXPECT_EQ(f->section_at(0xB004), nullptr);
  EXPECT_EQ(f->section_named(".bss")->has_raw_data(), false);
  EXPECT_EQ(f->section_named(".bss")->unit_size(), 32u);
  EXPECT_TRUE(f->has_dwarf_sections() == false);
}

TEST(VarnelCoffFile, TextDumpGolden) {
  TempDir dir;
  auto little = open_bytes(dir, sample_program(false).bytes(), "le.out");
  std::string text = captured([&](FILE* fp) { little->dump(fp); });
  expect_golden(text, "coff/tests/golden/sample_dump.txt");
  // The big-endian host's file dumps alike but for the byte-swap line.
  auto big = open_bytes(dir, sample_program(true).bytes(), "be.out");
  std::string swapped = captured([&](FILE* fp) { big->dump(fp); });
  size_t at = text.find("File is NOT SWAPPED");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, std::strlen("File is NOT SWAPPED"), "File is SWAPPED");
  EXPECT_EQ(swapped, text);
}

TEST(VarnelCoffFile, XmlDumpIsWellFormed) {
  TempDir dir;
  auto f = open_bytes(dir, sample_program(true).bytes());
  std::string path = dir.file("dump.xml");
  FILE* fp = std::fopen(path.c_str(), "w");
  XMLGEN x(fp);
  f->xml(x);
  std::fclose(fp);
  if (!ktest::have_tool("xmllint")) GTEST_SKIP() << "no xmllint to read the dump";
  EXPECT_EQ(run_command("xmllint --noout '" + path + "' 2>&1 && echo ok"), "ok\n");
  auto xpath = [&](const std::string& expr) {
    std::string r = run_command("xmllint --xpath '" + expr + "' '" + path + "' 2>/dev/null");
    if (!r.empty() && r.back() == '\n') r.pop_back();
    return r;
  };
  EXPECT_EQ(xpath("string(/vx_coff/file_header/byte_swapped)"), "true");
  EXPECT_EQ(xpath("count(/vx_coff/section)"), "5");
  EXPECT_EQ(xpath("string(/vx_coff/section[4]/name)"), ".cinit_long_name");
  EXPECT_EQ(xpath("count(/vx_coff/section[1]/relocations/reloc_entry)"), "6");
  EXPECT_EQ(xpath("string(/vx_coff/section[1]/relocations/reloc_entry[2]/symbol_relative)"), "_arr");
  EXPECT_EQ(xpath("string(/vx_coff/section[1]/line_numbers/function[2]/name)"), "_helper_long_function");
  EXPECT_EQ(xpath("count(/vx_coff/symbol_table/symbol)"), "18");
  EXPECT_EQ(xpath("string(/vx_coff/symbol_table/symbol[14]/dimension[1]/dim_bound)"), "0x2");
  EXPECT_EQ(xpath("string(/vx_coff/string_table/string[1])"), ".cinit_long_name");
}

// Symbol names with control characters and bytes of no UTF-8 character: the dump stays
// well-formed and shows each such byte as "\xNN".
TEST(VarnelCoffFile, XmlDumpOfOddNamesIsWellFormed) {
  TempDir dir;
  coff_fixture::File file = sample_program(false);
  file.symbols.push_back(coff_fixture::symbol("L0\x01", 0x8000, 1, 0, 3));
  file.symbols.push_back(coff_fixture::symbol("caf\xe9_\x1b[m", 0x8004, 1, 0, 3));
  auto f = open_bytes(dir, file.bytes());
  std::string path = dir.file("dump.xml");
  FILE* fp = std::fopen(path.c_str(), "w");
  XMLGEN x(fp);
  f->xml(x);
  std::fclose(fp);
  const std::string xml = read_text(path);
  EXPECT_NE(xml.find(">L0\\x01<"), std::string::npos);
  EXPECT_NE(xml.find(">caf\\xe9_\\x1b[m<"), std::string::npos);
  if (!ktest::have_tool("xmllint")) GTEST_SKIP() << "no xmllint to read the dump";
  EXPECT_EQ(run_command("xmllint --noout '" + path + "' 2>&1 && echo ok"), "ok\n");
}

}  // namespace
