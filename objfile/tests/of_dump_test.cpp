// Text and XML dumps of the file header and the section table; recognition of files.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "base/FILEIO/fhm.h"
#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/elf_section.h"
#include "objfile/OBJEDIT04/elf_strtab.h"
#include "objfile/OBJEDIT04/elf_symbol.h"
#include "objfile/OBJEDIT04/of_dispflags.h"
#include "objfile/tests/of_test_util.h"

using namespace OFE;

namespace {

// Every call writes the same dump.txt, so a test must take the returned string before dumping
// again. EXPECT is used because gtest's ASSERT macros return without a value and can't stand in a
// function that returns a string; after a failed save the file is still read.
std::string text_dump(OBJECT_FILE* of) {
  std::string path = oftest::temp_dir() + "/dump.txt";
  EXPECT_EQ(of->save_text(path.c_str()), 0);
  return oftest::read_file(path);
}

// The expression is put between single quotes for the shell, so it must hold none itself; string
// literals in it take double quotes. run() reads both streams, so a complaint of xmllint comes
// back as the answer and fails the caller's comparison. Trailing newlines are dropped so that
// values compare exactly.
std::string xpath(const std::string& file, const std::string& expr) {
  std::string out = oftest::run("xmllint --xpath '" + expr + "' " + file);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace

TEST(TextDump, FreshFileShowsInformationAndSectionTables) {
  OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(2, 4, 6);
  ELF_SECTION_TABLE* t = of->ELF_api()->elf_section_table();
  ELF_SECTION* s = static_cast<ELF_SECTION*>(t->new_section(".text"));
  s->set_size(16);
  // Only the run address is set, yet the expected table shows 0x00008000 in the load address
  // column as well: the load address follows the run address here.
  s->set_run_addr(0x8000);
  s->set_align(32);
  t->new_section(".bss")->set_size(0x100);
  // The whole dump is compared, down to the blanks that pad the value column. The count of 3
  // includes the nameless section at index 0, which the fresh file already holds, so .text and
  // .bss get the indexes 1 and 2.
  const char* expected =
      "\n Object File Information\n\n"
      "    File Name:           (unknown file)  \n"
      "    Format:              ELF Version 1   \n"
      "    File Type:           relocatable file\n"
      "    Machine:             VX Krx          \n"
      "    Machine Endian:      little endian   \n"
      "    Entry Point:         0x00000000      \n"
      "    Number of Sections:  3               \n"
      "    File Length:         0               \n"
      "    ELF Class:           32-bit objects  \n"
      "    ELF e_flags:         0x00000000      \n"
      "\n Section Information\n\n"
      "    id name                      load addr  run addr    size align alloc\n"
      "    -- ----                      ---------  --------    ---- ----- -----\n"
      "     0 (no name)                 0x00000000 0x00000000   0x0     0   N  \n"
      "     1 .text                     0x00008000 0x00008000  0x10    32   Y  \n"
      "     2 .bss                      0x00000000 0x00000000 0x100     0   Y  \n";
  EXPECT_EQ(text_dump(of), expected);
  EXPECT_FALSE(of->disp_flag("rawdata"));
  // The flag is on although the expected text has no segment part: a fresh file has no segments to
  // show.
  EXPECT_TRUE(of->disp_flag("segments"));
  // The verbose form: one attribute table per section, the common rows first.
  of->set_verbose_save_text(true);
  std::string verbose = text_dump(of);
  EXPECT_NE(verbose.find("    <1> \".text\"\n"), std::string::npos) << verbose;
  EXPECT_NE(verbose.find("\n       Load Address:        0x00008000    Run Address:        0x00008000"),
            std::string::npos)
      << verbose;
  // Nothing above sets a type or flags for .text; the section got them when it was made under that
  // name.
  EXPECT_NE(verbose.find("       Section Type:        SHT_PROGBITS"), std::string::npos) << verbose;
  EXPECT_NE(verbose.find("ELF sh_flag:         SHF_ALLOC     ELF sh_flag:        SHF_EXECINSTR"), std::string::npos)
      << verbose;
  of->set_verbose_save_text(false);
  // Without the header flag nothing of the information table is written.
  of->disp_flags()->set_flag("header", false);
  of->disp_flags()->set_flag("sections", false);
  // The "segments" flag is still on, so an empty dump also shows that a file without segments
  // prints no heading for them.
  EXPECT_EQ(text_dump(of), "");
  delete of;
}

TEST(TextDump, OsabiAndFlagRowsOfAKorrinProgram) {
  std::vector<std::string> programs = oftest::korrin_programs();
  if (programs.empty()) GTEST_SKIP();
  OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(programs[0].c_str());
  ASSERT_NE(of, nullptr);
  std::string text = text_dump(of);
  EXPECT_NE(text.find("    Machine:             VX Krx"), std::string::npos) << text;
  EXPECT_NE(text.find("    File Type:           executable file"), std::string::npos);
  // The OSABI and ABIVERSION rows are absent from the fresh file's table in the test above; they
  // appear for this program.
  EXPECT_NE(text.find("    ELF OSABI:           ELFOSABI_KORRIN_EABI"), std::string::npos);
  EXPECT_NE(text.find("    ELF ABIVERSION:      0"), std::string::npos);
  // The blanks on both sides tie the match to a whole name in a table row, not to part of a longer
  // name.
  EXPECT_NE(text.find(" .krxabi.attributes "), std::string::npos);
  EXPECT_NE(text.find("\n String Table \".shstrtab\"\n\n"), std::string::npos);
  delete of;
}

TEST(XmlDump, PassesXmllintAndAgreesWithTheHeader) {
  if (!oftest::have_tool("xmllint")) GTEST_SKIP() << "xmllint not installed";
  std::vector<std::string> inputs;
  for (const std::string& p : oftest::korrin_programs())
    if (p.find("/hello.out") != std::string::npos) inputs.push_back(p);
  // build_object answers "" for a compiler that is not usable here, so the list shrinks with the
  // tools at hand. The assertion after the loop fails, and does not skip, when neither a shared
  // program nor a compiler gave a file.
  for (const oftest::COMPILER& c : oftest::compilers()) {
    std::string obj = oftest::build_object(c);
    if (!obj.empty()) inputs.push_back(obj);
  }
  ASSERT_FALSE(inputs.empty());
  int n = 0;
  for (const std::string& in : inputs) {
    SCOPED_TRACE(in);
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(in.c_str());
    ASSERT_NE(of, nullptr);
    of->make_disp_flags();
    // Raw data is switched on for every second input: off for the first (n = 0), on for the second
    // (n = 1). The counter moves on only in the next statement, where it also numbers the dump
    // file.
    of->disp_flags()->set_flag("rawdata", n % 2 == 1);
    std::string path = oftest::temp_dir() + "/dump" + std::to_string(n++) + ".xml";
    ASSERT_EQ(of->save_xml(path.c_str()), 0);
    int st = 0;
    // With --noout xmllint prints only its complaints, so the output serves as the failure message
    // and the exit status decides.
    std::string lint = oftest::run("xmllint --noout " + path, &st);
    EXPECT_EQ(st, 0) << lint;
    // This is a reference into the model, so it must not be used after the delete at the end of
    // the loop body.
    const Elf32_Ehdr& h = of->ELF_api()->file_header();
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%x", h.e_shoff);
    EXPECT_EQ(xpath(path, "string(/elf/elf32_ehdr/e_shoff)"), buf);
    std::snprintf(buf, sizeof buf, "%u", static_cast<unsigned>(h.e_shnum));
    EXPECT_EQ(xpath(path, "count(/elf/section_table/section)"), buf);
    EXPECT_EQ(xpath(path, "string(/elf/elf32_ehdr/ei_class)"), "ELFCLASS32");
    // Model indexes start at 0 and XPath positions at 1: with e_shnum = 12 the last section is
    // index 11 here and position 12 in the XML, which is what last() selects.
    ELF_SECTION* last = of->ELF_api()->elf_section_table()->elf_section(h.e_shnum - 1);
    EXPECT_EQ(xpath(path, "string(/elf/section_table/section[last()]/elf32_shdr/sh_name_string)"), last->name());
    delete of;
  }
}

// A string table one byte larger than the file's, dumped after its symbols were read (which lets go
// of the bytes read from the file): the raw data and the strings are the file's bytes and the zero
// that the size added, and the dump reads nothing past them.
TEST(XmlDump, RawDataAndStringsOfAGrownStringTable) {
  if (!oftest::have_tool("xmllint") || !oftest::have_tool("base64")) GTEST_SKIP() << "xmllint or base64 not installed";
  const std::string in = oftest::build_object(oftest::compilers()[0]);
  if (in.empty()) GTEST_SKIP() << "gcc -m32 missing";
  std::unique_ptr<OBJECT_FILE> of(OBJECT_FILE::new_OBJECT_FILE(in.c_str()));
  ASSERT_NE(of, nullptr);
  ELF_SYMBOL_TABLE* symbols = static_cast<ELF_SYMBOL_TABLE*>(of->symbol_table());
  ELF_SECTION* strtab = symbols->string_table()->section();
  // The size is taken before the table grows. It bounds the bytes read straight from the file and
  // is later the offset expected for the added string.
  const unsigned long n = strtab->size();
  const std::string file_bytes = oftest::read_file(in).substr(strtab->file_offset(), n);
  strtab->set_size(n + 1);
  symbols->load_all_symbols_into_mem();
  of->make_disp_flags();
  of->disp_flags()->set_flag("rawdata", true);
  const std::string path = oftest::temp_dir() + "/grown_strtab.xml";
  ASSERT_EQ(of->save_xml(path.c_str()), 0);
  int st = 0;
  const std::string lint = oftest::run("xmllint --noout " + path, &st);
  EXPECT_EQ(st, 0) << lint;
  const std::string section = "/elf/section_table/section[elf32_shdr/sh_name_string=\"" + std::string(strtab->name()) + "\"]";
  const std::string raw = oftest::temp_dir() + "/grown_strtab.bin";
  // This doesn't go through xpath(), because the decoded bytes may hold zeros and newlines that
  // must survive; they go to a file instead. tr removes the blanks and line breaks of the XML text
  // before base64 decodes it.
  oftest::run("xmllint --xpath 'string(" + section + "/raw_data)' " + path + " | tr -d ' \\n' | base64 -d > " + raw);
  EXPECT_EQ(oftest::read_file(raw), file_bytes + std::string(1, '\0'));
  char offset[32];
  // The old table ends in a zero, so the added zero is an empty string of its own, starting at the
  // old size. A table of 3 bytes, zero, "a", zero, grown to 4 has strings at 0, 1 and 3, the last
  // one empty.
  std::snprintf(offset, sizeof offset, "0x%lx", n);
  EXPECT_EQ(xpath(path, "string(" + section + "/string_table/string[last()]/offset)"), offset);
  EXPECT_EQ(xpath(path, "string(" + section + "/string_table/string[last()]/value)"), "");
}

TEST(XmlDump, WithoutHeaderFlagOnlyFileValuesAndSections) {
  if (!oftest::have_tool("xmllint")) GTEST_SKIP();
  OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(2, 4, 6);
  of->ELF_api()->elf_section_table()->new_section(".text");
  of->make_disp_flags();
  of->disp_flags()->set_flag("header", false);
  of->disp_flags()->set_flag("segments", false);
  std::string path = oftest::temp_dir() + "/noheader.xml";
  ASSERT_EQ(of->save_xml(path.c_str()), 0);
  EXPECT_EQ(xpath(path, "count(/elf/elf32_ehdr)"), "0");
  EXPECT_EQ(xpath(path, "string(/elf/xml_version)"), "0x1");
  // The two are the nameless section at index 0 and .text.
  EXPECT_EQ(xpath(path, "count(/elf/section_table/section)"), "2");
  // The flag "sections" off: a program-data section leaves no trace.
  of->disp_flags()->set_flag("sections", false);
  ASSERT_EQ(of->save_xml(path.c_str()), 0);
  // The second save replaced the first dump at the same path. A count of 0 holds whether the
  // section_table element is empty or absent.
  EXPECT_EQ(xpath(path, "count(/elf/section_table/section)"), "0");
  delete of;
}

TEST(Recognition, MagicNumbersAndByteOrders) {
  // Format 2 is ELF, 1 a file known by a two-byte magic number, 0 unknown. Endianness 1 is low
  // byte first, 2 high byte first, 0 none: C2 00 gives 1 and 00 C2 gives 2. The version and
  // machine columns are compared for format 1 only. The byte strings carry explicit lengths
  // because some hold zeros, where a plain literal would end.
  struct CASE {
    std::string bytes;
    int format, version, endianness, machine;
  } cases[] = {
      {std::string("\x7f" "ELF\x01\x02\x01", 7), 2, 0, 2, 0},
      {std::string("\x7f" "ELF\x01\x00\x01", 7), 2, 0, 0, 0},  // EI_DATA 0 and 3 name no byte order
      {std::string("\x7f" "ELF\x01\x03\x01", 7), 2, 0, 0, 0},
      {std::string("\xC2\x00", 2), 1, 3, 1, 0},
      {std::string("\x00\xC2", 2), 1, 3, 2, 0},
      {std::string("\xC1\x00", 2), 1, 2, 1, 0},
      {std::string("\x99\x00", 2), 1, 1, 1, 6},
      {std::string("\x00\x97", 2), 1, 1, 2, 1},
      {std::string("\x12\x34", 2), 0, 0, 0, 0},
  };
  int n = 0;
  for (CASE& c : cases) {
    std::string data = c.bytes;
    // Padding to 64 bytes leaves room for a whole 32-bit ELF header of 52 bytes and fixes the size
    // checked below.
    data.resize(64, '\0');
    if (c.format == 2) {
      // Bytes 18 and 19 are e_machine, stored in the file's byte order: 140 is 00 8C for big
      // endian and 8C 00 otherwise. The reader is expected to turn it into machine 6.
      data[18] = c.endianness == 2 ? 0 : static_cast<char>(140);
      data[19] = c.endianness == 2 ? static_cast<char>(140) : 0;
    }
    // The files are magic0 to magic8 in the order of the cases. The unknown format is the ninth,
    // and its file is opened again by name after the loop, so a case inserted before it shifts
    // that name. The counter has already moved on when the checks print it: a message with 4 is
    // about magic3.
    std::string path = oftest::temp_dir() + "/magic" + std::to_string(n++);
    oftest::write_file(path, data);
    OF_FILE_HANDLE h;
    h.file = fhm_open(path.c_str(), "rb");
    ASSERT_NE(h.file, nullptr);
    OBJECT_FILE::determine_file_properties(h);
    EXPECT_EQ(h.format, c.format) << n;
    EXPECT_EQ(h.endianness, c.endianness) << n;
    EXPECT_EQ(h.size, 64u);
    if (c.format == 1) {
      EXPECT_EQ(h.format_version, c.version) << n;
      EXPECT_EQ(h.machine, c.machine) << n;
    }
    if (c.format == 2 && c.endianness != 0) {
      EXPECT_EQ(h.machine, 6) << n;
    }
    fhm_close(h.file);
    // The factory reports a file without a byte order as damaged.
    if (c.format == 2 && c.endianness == 0) {
      // A damaged file still yields an object, which carries the error and must be deleted;
      // nullptr is kept for files that are not recognised or can't be opened.
      OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(path.c_str());
      ASSERT_NE(of, nullptr);
      EXPECT_EQ(of->error_code(), OFE::OFE_CORRUPT) << n;
      EXPECT_NE(std::string(of->error_text()).find("EI_DATA"), std::string::npos) << of->error_text();
      delete of;
    }
  }
  // Unknown formats make the factory answer nothing, without a message.
  EXPECT_EQ(OBJECT_FILE::new_OBJECT_FILE((oftest::temp_dir() + "/magic8").c_str()), nullptr);
  EXPECT_EQ(OBJECT_FILE::new_OBJECT_FILE("/nonexistent/file.o"), nullptr);
}

TEST(Recognition, ArchiveMemberNeedsASize) {
  std::vector<std::string> programs = oftest::korrin_programs();
  if (programs.empty()) GTEST_SKIP();
  // Sixteen bytes of filler put the program at offset 16, as a member inside a larger file.
  std::string data = "0123456789abcdef" + oftest::read_file(programs[0]);
  std::string path = oftest::temp_dir() + "/member.a";
  oftest::write_file(path, data);
  FHM_FILE* f = fhm_open(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // The member starts at the handle's current position; no offset is passed to the factory.
  std::fseek(f->fp(), 16, SEEK_SET);
  testing::internal::CaptureStderr();
  EXPECT_EQ(OBJECT_FILE::new_OBJECT_FILE(f, 0, "member"), nullptr);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("a file size must be specified when reading an archive member;"),
            std::string::npos)
      << err;
  // The refused attempt may have moved the position, so it is set again before the second try.
  std::fseek(f->fp(), 16, SEEK_SET);
  // The size is that of the member alone, the file less its 16 bytes of filler.
  OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(f, data.size() - 16, "member");
  ASSERT_NE(of, nullptr);
  EXPECT_FALSE(of->error_is_set()) << of->error_text();
  EXPECT_EQ(of->start_offset(), 16u);
  EXPECT_STREQ(of->name(), "member");
  EXPECT_GT(of->section_table()->scnnum(), 10u);
  OF_SECTION* text = of->section_table()->section_name(".text");
  ASSERT_NE(text, nullptr);
  EXPECT_GT(text->size(), 0u);
  // The handle was opened by the test, which closes it itself, and only once the object reading
  // through it is gone.
  delete of;
  fhm_close(f);
}
