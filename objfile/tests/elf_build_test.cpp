// Files built in memory, saved, checked with readelf and read back.
#include <gtest/gtest.h>

#include <string>

#include "base/DATA_MAP/data_map.h"
#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/elf_section.h"
#include "objfile/OBJEDIT04/korrin_mach.h"
#include "objfile/tests/of_test_util.h"

using namespace OFE;

namespace {

// Non-empty bytes go in at offset 0, which also sizes the section. Empty bytes leave it without
// raw data, so the caller can give it a size alone, as .far does below.
ELF_SECTION* add(ELF_SECTION_TABLE* t, const char* name, const std::string& bytes) {
  ELF_SECTION* s = static_cast<ELF_SECTION*>(t->new_section(name));
  if (!bytes.empty()) s->write_to_raw_data(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0);
  return s;
}

// Shifts each value out byte by byte, so the result doesn't depend on the host's byte order:
// 0x12345678 gives 12 34 56 78 when big is set and 78 56 34 12 when it isn't.
std::string words(std::initializer_list<uint32_t> values, bool big) {
  std::string out;
  for (uint32_t v : values)
    for (int i = 0; i < 4; ++i) out += static_cast<char>(big ? v >> (24 - 8 * i) : v >> (8 * i));
  return out;
}

}  // namespace

TEST(ElfBuild, KorrinExecutableOfEitherByteOrder) {
  // The values are those of the ELF header's data-encoding byte: 1 for little endian, 2 for big
  // endian.
  for (int endian : {1, 2}) {
    SCOPED_TRACE(endian);
    bool big = endian == 2;
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(2, 4, 6);
    ELF_FILE* e = of->ELF_api();
    e->set_machine_endian(endian);
    e->set_file_type(2);
    e->set_entry_point(0x8000);
    e->set_ei_osabi(0x40);
    ELF_SECTION_TABLE* t = e->elf_section_table();
    ELF_SECTION* text = add(t, ".text", words({0x12345678, 0x9abcdef0}, big));
    text->set_run_addr(0x8000);
    text->set_align(32);
    // No bytes are written, only a size and an address set, so the section must come out as
    // NOBITS, which the readelf check below looks for.
    ELF_SECTION* far = add(t, ".far", "");
    far->set_size(0x40);
    far->set_run_addr(0x9000);
    // Two tag and value pairs: the DSBT base, then the null tag that ends the list. No index entry
    // is given, which is why the database answers -2 for dsbt_index() after the file is read back.
    ELF_SECTION* dyn = add(t, ".dynamic", words({DT_KORRIN_DSBT_BASE, 0x100, 0, 0}, big));
    // The byte order is part of the name, so the two passes don't write to the same file.
    std::string path = oftest::temp_dir() + "/built" + std::to_string(endian) + ".out";
    ASSERT_EQ(of->save_obj(path.c_str()), 0) << of->error_text();
    EXPECT_FALSE(of->error_is_set()) << of->error_text();
    EXPECT_EQ(dyn->id(), 3u);  // program data first, then the others
    delete of;

    if (oftest::have_tool("readelf")) {
      std::string text_out = oftest::run("readelf -h -S -W " + path);
      EXPECT_NE(text_out.find(big ? "big endian" : "little endian"), std::string::npos) << text_out;
      EXPECT_NE(text_out.find("EXEC (Executable file)"), std::string::npos) << text_out;
      EXPECT_NE(text_out.find("Entry point address:               0x8000"), std::string::npos) << text_out;
      EXPECT_NE(text_out.find(".text             PROGBITS        00008000"), std::string::npos) << text_out;
      EXPECT_NE(text_out.find(".far              NOBITS          00009000"), std::string::npos) << text_out;
      EXPECT_NE(text_out.find(".shstrtab         STRTAB"), std::string::npos) << text_out;
      std::string hex = oftest::run("readelf -x .text " + path);
      // The dump shows bytes in file order, so the little-endian file has each word reversed:
      // 0x12345678 appears as 78563412.
      EXPECT_NE(hex.find(big ? "12345678 9abcdef0" : "78563412 f0debc9a"), std::string::npos) << hex;
    }

    OBJECT_FILE* back = OBJECT_FILE::new_OBJECT_FILE(path.c_str());
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(back->error_is_set()) << back->error_text();
    EXPECT_EQ(back->machine_endian(), endian);
    EXPECT_EQ(back->entry_point(), 0x8000u);
    EXPECT_EQ(back->file_type(), 2);
    OF_SECTION* s = back->section_table()->section_name(".text");
    ASSERT_NE(s, nullptr);
    // The expected value is the same for both files, so the section's data map must read words in
    // the byte order found in the file.
    EXPECT_EQ(s->raw_data_map().UINT32_read(), 0x12345678u);
    EXPECT_EQ(back->section_table()->section_name(".far")->size(), 0x40u);
    KORRIN_MACHINE_DB* db = static_cast<KORRIN_MACHINE_DB*>(back->machine_db());
    EXPECT_EQ(db->dsbt_state(), 1u);
    EXPECT_EQ(db->dsbt_index(), -2);
    EXPECT_TRUE(db->is_baremetal_osabi());
    delete back;
  }
}

// Section numbers from 0xff00 up are reserved in ELF and don't fit the 16-bit header fields. The
// file then has 0 in e_shnum with the real count in section 0's sh_size, and 0xffff in e_shstrndx
// with the real index in section 0's sh_link.
TEST(ElfBuild, ExtendedSectionNumbering) {
  OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(2, 4, 0);
  ELF_SECTION_TABLE* t = of->ELF_api()->elf_section_table();
  const unsigned count = 0xff10;
  // Makes sections 1 to 0xff0f. Section 0 comes on its own and the save appends .shstrtab at
  // 0xff10, so the index of the name table is count and the total is count + 1.
  for (unsigned i = 1; i < count; ++i) t->new_section(".note");
  std::string path = oftest::temp_dir() + "/many.o";
  ASSERT_EQ(of->save_obj(path.c_str()), 0) << of->error_text();
  const Elf32_Ehdr& h = of->ELF_api()->file_header();
  EXPECT_EQ(h.e_shnum, 0);
  EXPECT_EQ(h.e_shstrndx, 0xffff);
  EXPECT_EQ(t->elf_section(0)->section_header().sh_size, count + 1);
  EXPECT_EQ(t->elf_section(0)->sh_link(), count);
  delete of;
  if (oftest::have_tool("readelf")) {
    std::string out = oftest::run("readelf -h " + path);
    // readelf prints the raw header field first and the value resolved through section 0 in
    // parentheses.
    EXPECT_NE(out.find("Number of section headers:         0 (" + std::to_string(count + 1) + ")"), std::string::npos)
        << out;
    EXPECT_NE(out.find("Section header string table index: 65535 (" + std::to_string(count) + ")"),
              std::string::npos)
        << out;
  }
  OBJECT_FILE* back = OBJECT_FILE::new_OBJECT_FILE(path.c_str());
  ASSERT_NE(back, nullptr);
  EXPECT_FALSE(back->error_is_set()) << back->error_text();
  // The reader has to follow both escapes: the count to find all the headers, and the index of the
  // name table to give the sections their names.
  EXPECT_EQ(back->section_table()->scnnum(), count + 1);
  EXPECT_STREQ(back->section_table()->section(count)->name(), ".shstrtab");
  EXPECT_STREQ(back->section_table()->section(count - 1)->name(), ".note");
  delete back;
}

TEST(ElfBuild, SaveWhenLockedReportsTheStateMisuse) {
  OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(2, 4, 6);
  ASSERT_EQ(of->set_state(2), 0);
  of->ELF_api()->set_entry_point(4);
  EXPECT_EQ(of->error_code(), OFE::OFE_ILLEGAL);
  EXPECT_EQ(of->entry_point(), 4u);  // the setter goes on after the report
  // clear reports the misuse to the handler and then clears the error as well.
  of->clear_error();
  // A lambda without captures can still use a static variable. It keeps its value if the test is
  // repeated in one process, hence the separate reset.
  static int reported;
  reported = 0;
  of->set_error_handler([](OBJECT_FILE*, int code, const char*) { reported = code; });
  of->ELF_api()->clear();
  EXPECT_EQ(reported, 5);
  EXPECT_FALSE(of->error_is_set());
  EXPECT_EQ(of->ELF_api()->file_header().e_type, 0);
  // Even the null section 0 is gone after the clear, so the count is 0 and not 1.
  EXPECT_EQ(of->section_table()->scnnum(), 0u);
  delete of;
}
