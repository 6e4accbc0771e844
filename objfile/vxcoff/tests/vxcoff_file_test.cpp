// The VX-COFF file, its sections, string table and build attributes: the edge cases of headers,
// flags, names by version, the layout and the limits.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "base/DATA_MAP/data_map.h"
#include "base/FILEIO/fhm.h"
#include "base/FILEIO/pfio.h"
#include "base/CONTAINERS/text_table.h"
#include "base/XML/xmlgen.h"
#include "objfile/OBJEDIT04/korrin_mach.h"
#include "objfile/OBJEDIT04/of_build_attr.h"
#include "objfile/vxcoff/tests/vxcoff_test_util.h"
#include "objfile/vxcoff/vxcoff_battr.h"
#include "objfile/vxcoff/vxcoff_lnno.h"
#include "objfile/vxcoff/vxcoff_section.h"
#include "objfile/vxcoff/vxcoff_strtab.h"
#include "objfile/vxcoff/vxcoff_symbol.h"

using namespace OFE;

namespace {

// Checks the VX-COFF reader and writer from both ends. Files come either from new_file, empty and
// in memory, or from bytes laid out by the vxfix writer and opened from a temporary file. What the
// library saves comes back as a string, and le16 and le32 pick fields out of it at offsets counted
// by hand from the header sizes. An error stays set on the file object until clear_error, so tests
// clear it between provoked failures to tie each message to its call. The test owns the object
// new_file returns and deletes it.
VXCOFF_FILE* new_file(int version) {
  return OBJECT_FILE::new_OBJECT_FILE(OFF_VXCOFF, version, OFM_KORRIN)->VXCOFF_api();
}

// The casts to unsigned char keep bytes from 0x80 up from being sign-extended into the high half:
// fd ff must give 0xfffd. There is no length check, so the caller makes sure that at + 1 lies
// inside the string.
uint16_t le16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
// The high half is widened to uint32_t before the shift; as a promoted int, a half of 0x8000 or
// more would not fit after shifting by 16.
uint32_t le32(const std::string& b, size_t at) { return le16(b, at) | static_cast<uint32_t>(le16(b, at + 2)) << 16; }

TEST(VxcoffFile, NewFilesByVersion) {
  const struct {
    int version;
    uint16_t magic, target, header;
  } rows[] = {{1, 0x99, 0x99, 20}, {2, 0xc1, 0x99, 22}, {3, 0xc2, 0x99, 22}};
  // Version 1 has no separate target field: its f_magic is the target magic itself, hence 0x99
  // twice and 20 bytes. Versions 2 and 3 have a magic of their own and add a 2-byte target at the
  // end, which makes 22.
  for (const auto& r : rows) {
    VXCOFF_FILE* vx = new_file(r.version);
    EXPECT_EQ(vx->file_header().f_magic, r.magic);
    EXPECT_EQ(vx->target_magic(), r.target);
    EXPECT_EQ(vx->machine(), OFM_KORRIN);
    EXPECT_EQ(vx->file_header_size(), r.header);
    // F_LITTLE whatever the machine, until the byte order is set.
    EXPECT_EQ(vx->machine_endian(), 1);
    vx->set_machine_endian(2);
    EXPECT_EQ(vx->machine_endian(), 2);
    EXPECT_FALSE(vx->has_entry_point());
    // 7 is neither of the two byte orders. The failed call does not keep the earlier 2: the byte
    // order reads 0 afterwards.
    vx->set_machine_endian(7);
    EXPECT_EQ(vx->machine_endian(), 0);
    EXPECT_STREQ(vx->error_text(), "invalid endian setting");
    delete vx;
  }
  // A version the format does not have.
  OF_FILE_HANDLE h;
  h.format = OFF_VXCOFF;
  h.format_version = 5;
  h.machine = OFM_KORRIN;
  // Built straight from a hand-filled handle instead of through new_file, and on the stack, so it
  // is not deleted.
  VXCOFF_FILE bad(h);
  EXPECT_EQ(bad.file_header_size(), 0u);
  EXPECT_EQ(bad.error_code(), OFE_CORRUPT);
  EXPECT_NE(std::string(bad.error_text()).find("invalid file format version"), std::string::npos);
}

TEST(VxcoffFile, FileTypeAndExecution) {
  VXCOFF_FILE* vx = new_file(2);
  vx->set_flags(F_RELFLG | F_EXEC);
  EXPECT_EQ(vx->file_type(), 2);
  // Asking for type 1 ends the executable state but leaves F_RELFLG alone, and a file with that
  // flag reads as type 0. Type 1 is reached only when the flag is clear, as with exe below.
  vx->set_file_type(1);
  EXPECT_EQ(vx->file_type(), 0);  // F_RELFLG still set
  // Type 3 has a name but no place in this format, so the message names it; 9 has no name and is
  // printed as a hex number.
  vx->set_file_type(3);
  EXPECT_STREQ(vx->error_text(), "file type \"shared object file\" is not valid for VX-COFF");
  vx->clear_error();
  vx->set_file_type(9);
  EXPECT_STREQ(vx->error_text(), "invalid file type (0x9)");
  vx->clear_error();
  // A relocatable file keeps its bits; an executable one stops being one.
  const uint16_t flags = vx->file_header().f_flags;
  vx->set_unsafe_to_execute();
  EXPECT_EQ(vx->file_header().f_flags, flags);
  EXPECT_FALSE(vx->safe_to_execute());
  VXCOFF_FILE* exe = new_file(2);
  exe->set_file_type(2);
  // exe never had F_RELFLG set, so losing its executable state takes it from type 2 to type 1, not
  // to 0.
  exe->set_unsafe_to_execute();
  EXPECT_EQ(exe->file_type(), 1);
  delete vx;
  delete exe;
}

TEST(VxcoffFile, ToolVersionStamp) {
  VXCOFF_FILE* vx = new_file(3);
  // Starting at 9 shows that vstamp_info writes a 0 when there is no optional header to hold a
  // stamp, rather than leaving the variable alone.
  unsigned long major = 9, minor = 9;
  vx->vstamp_info(&major, &minor);
  EXPECT_EQ(major, 0u);  // no optional header
  vx->file_header().f_opthdr = VXCOFF_AOUTHDR_SIZE;
  const struct {
    int stamp;
    unsigned long major, minor;
  } rows[] = {{1234, 1, 234}, {345, 3, 45}, {999, 9, 99}, {1000, 1, 0}};
  // A stamp from 1000 up splits at the thousands, a smaller one at the hundreds: 1234 gives 1 and
  // 234, 345 gives 3 and 45. 999 and 1000 are the two sides of the boundary.
  for (const auto& r : rows) {
    vx->set_vstamp(r.stamp);
    vx->vstamp_info(&major, &minor);
    EXPECT_EQ(major, r.major) << r.stamp;
    EXPECT_EQ(minor, r.minor) << r.stamp;
  }
  // Writing uses the thousands form: 5 * 1000 + 7 = 5007, which reads back as major 5.
  vx->set_vstamp_info(5, 7);
  EXPECT_EQ(vx->vstamp(), 5007);
  EXPECT_TRUE(vx->producer_major_version(&major));
  EXPECT_EQ(major, 5u);
  delete vx;
}

// A saved file: the optional header follows the sections, an unset time stamp becomes the current
// time, a set one stays; without symbols and long names there is no string table and f_symptr is 0.
TEST(VxcoffFile, HeadersFollowTheSectionsWhenSaved) {
  for (uint32_t stamp : {0u, 0x12345678u}) {
    VXCOFF_FILE* vx = new_file(2);
    vx->file_header().f_opthdr = VXCOFF_AOUTHDR_SIZE;
    vx->set_time_stamp(stamp);
    OF_SECTION* text = vx->section_table()->new_section(".text");
    text->set_exec();
    text->set_run_addr(0x8000);
    const unsigned char code[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    text->write_to_raw_data(code, 8, 0);
    OF_SECTION* bss = vx->section_table()->new_section(".bss");
    bss->set_bss();
    bss->set_size(0x100);
    // Taken before the save, so the time stamp filled in for the 0 case can only be equal or
    // later.
    const long before = static_cast<long>(std::time(nullptr));
    const std::string bytes = vxtest::save(vx, "headers.out");
    EXPECT_FALSE(vx->error_is_set()) << vx->error_text();
    ASSERT_EQ(bytes.size(), 22u + 28 + 2 * 40 + 8);  // headers, two section headers, .text's bytes
    EXPECT_EQ(le32(bytes, 8), 0u);                     // f_symptr
    if (stamp)
      EXPECT_EQ(le32(bytes, 4), stamp);
    else
      EXPECT_GE(static_cast<long>(le32(bytes, 4)), before);
    // The optional header starts right after the 22-byte file header, so its fields are read at 22
    // plus their own offset.
    EXPECT_EQ(le16(bytes, 22), VXCOFF_AOUT_MAGIC);
    EXPECT_EQ(le32(bytes, 22 + 4), 8u);       // tsize
    EXPECT_EQ(le32(bytes, 22 + 12), 0x100u);  // bsize
    EXPECT_EQ(le32(bytes, 22 + 20), 0x8000u); // text_start
    // The section headers start at 22 + 28 = 50 and are 40 bytes each, so the raw data starts at
    // 50 + 2 * 40 = 130. Within a section header s_scnptr is at 20, after the 8-byte name and
    // three 32-bit fields.
    EXPECT_EQ(le32(bytes, 50 + 20), 130u);    // s_scnptr of .text: right after the headers
    EXPECT_EQ(le32(bytes, 90 + 20), 0u);      // .bss takes no room
    delete vx;
  }
}

TEST(VxcoffFile, FirstIcodeSectionMarksTheOthers) {
  VXCOFF_FILE* vx = new_file(3);
  for (const char* name : {".a", ".icode", ".b", ".icode"}) vx->section_table()->new_section(name)->set_data();
  // The returned bytes are not needed; the checks look at the flags of the model once it has been
  // saved.
  vxtest::save(vx, "icode.out");
  EXPECT_TRUE(vx->icode_flag());
  EXPECT_TRUE(vx->is_icode_present());
  VXCOFF_SECTION_TABLE* t = vx->vx_section_table();
  // Sections 0, 2 and 3 carry the mark and section 1, the first .icode, does not. The second
  // .icode is treated like any other section.
  EXPECT_TRUE(t->vx_section(0)->icode_flag());
  EXPECT_FALSE(t->vx_section(1)->icode_flag());
  EXPECT_TRUE(t->vx_section(2)->icode_flag());
  EXPECT_TRUE(t->vx_section(3)->icode_flag());
  delete vx;
}

// Without a symbol table the string table lies after the last block, and the section names that
// live there are given once it is read.
TEST(VxcoffFile, StringTableWithoutSymbolTable) {
  vxfix::FILE_DESC d;
  d.version = 3;
  vxfix::SECTION a;
  a.name = ".long_section_name";
  a.flags = 0x40;
  a.raw = "12345678";
  a.size = 8;
  // The copy keeps the flags, size and raw data of the first section; only the name and the
  // relocation differ.
  vxfix::SECTION b = a;
  b.name = ".short";
  // This makes the relocations the last block. With 22 + 28 + 2 * 48 = 146 bytes of headers, 16 of
  // raw data and one 12-byte entry, the string table begins at 174, a position the reader has to
  // work out from the section headers.
  b.relocs.push_back(vxfix::RELOC(0, 0x4013, vxfix::R_VALUE));
  d.sections = {a, b};
  std::string bytes = vxfix::write_file(d);
  bytes[8] = bytes[9] = bytes[10] = bytes[11] = 0;  // f_symptr 0: the string table follows the relocations
  VXCOFF_FILE* vx = vxtest::open(vxtest::write_temp("nosyms.out", bytes));
  ASSERT_NE(vx, nullptr);
  EXPECT_FALSE(vx->error_is_set()) << vx->error_text();
  EXPECT_STREQ(vx->section_table()->section(0)->name(), ".long_section_name");
  EXPECT_STREQ(vx->section_table()->section(1)->name(), ".short");
  delete vx;
}

TEST(VxcoffFile, SixtyFiveThousandFiveHundredThirtyThreeSections) {
  VXCOFF_FILE* vx = new_file(3);
  OF_SECTION_TABLE* t = vx->section_table();
  // Equal names are accepted, and a short one fits in the section header, so only the number of
  // sections is put to the test.
  for (unsigned i = 0; i < VXCOFF_MAX_SECTIONS; ++i) ASSERT_NE(t->new_section(".s"), nullptr) << i;
  EXPECT_FALSE(vx->error_is_set());
  // The refused section comes back as null and is not counted: the saved header still says 0xfffd,
  // which is 65533.
  EXPECT_EQ(t->new_section(".one_more"), nullptr);
  EXPECT_STREQ(vx->error_text(), "Attempt to create too many VX COFF sections");
  vx->clear_error();
  const std::string bytes = vxtest::save(vx, "many.out");
  EXPECT_EQ(le16(bytes, 2), 0xfffd);
  delete vx;
  VXCOFF_FILE* back = vxtest::open(oftest::temp_dir() + "/many.out");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->section_table()->scnnum(), VXCOFF_MAX_SECTIONS);
  delete back;
}

// A file inside an archive: offsets count from the member's start.
TEST(VxcoffFile, ArchiveMember) {
  const std::string member = vxfix::write_file(vxfix::sample(3, true));
  VXCoff_ar_hdr h;
  std::memset(h.ar_bytes, ' ', sizeof h.ar_bytes);
  const std::string path = vxtest::write_temp("archive.a", "!<arch>\n" + std::string(h.ar_bytes, 60) + member);
  FHM_FILE* f = fhm_open(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // The member starts after the 8-byte archive magic and the 60-byte member header. The position
  // of the handle tells the reader where that is, so the seek must come before the object is made.
  pfseek(f->fp(), 68, SEEK_SET, false);
  OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(f, member.size(), "member");
  ASSERT_NE(of, nullptr);
  EXPECT_FALSE(of->error_is_set()) << of->error_text();
  EXPECT_EQ(of->start_offset(), 68u);
  OF_SECTION* text = of->section_table()->section_name(".text");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->raw_data().UINT32_read(), 0x01000000u);
  EXPECT_STREQ(of->symbol_table()->symbol(vxfix::S_GLOBAL)->name(), "_global_data_long_name");
  EXPECT_EQ(static_cast<VXCOFF_SECTION*>(text)->lnno_table()->lnnonum(of->symbol_table()->symbol(vxfix::S_MAIN)), 2u);
  // The object was made on this handle, so it goes first; the handle was opened here and is closed
  // here.
  delete of;
  fhm_close(f);
}

// ---------------------------------------------------------------- sections

TEST(VxcoffSection, AlignmentAndKinds) {
  VXCOFF_FILE* vx = new_file(3);
  VXCOFF_SECTION* s = static_cast<VXCOFF_SECTION*>(vx->section_table()->new_section(".s"));
  // 0 is accepted and means no constraint, which reads back as 1.
  s->set_align(0);
  EXPECT_EQ(s->align(), 1u);
  s->set_align(64);
  EXPECT_EQ(s->align(), 64u);
  s->set_align(3);
  EXPECT_STREQ(vx->error_text(), "only powers of 2 are valid alignment values");
  EXPECT_EQ(s->align(), 64u);
  vx->clear_error();
  // The field holds the exponent: 64 is stored as 6, and 1 << 16 needs 16, whose low 4 bits are 0,
  // so it reads back as 2^0 = 1. The largest exponent is 15, hence the max_align of 0x8000 below.
  s->set_align(1ul << 16);  // the field keeps 4 bits
  EXPECT_EQ(s->align(), 1u);
  s->set_flags(0xf00);      // set_flags never changes the alignment field
  EXPECT_EQ(s->align(), 1u);
  s->set_allocated(false);
  EXPECT_TRUE(s->copy_flag());
  EXPECT_FALSE(s->allocated());
  s->set_exec();            // one type, and allocated again
  EXPECT_FALSE(s->copy_flag());
  EXPECT_TRUE(s->allocated());
  EXPECT_TRUE(s->loaded());
  s->set_bss();
  EXPECT_FALSE(s->exec());
  EXPECT_FALSE(s->initialized());
  EXPECT_EQ(s->max_align(), 0x8000u);
  // Nothing since the last clear_error has set an error, the alignment of 1 << 16 included: it
  // wraps without a message.
  EXPECT_FALSE(vx->error_is_set());
  delete vx;
}

TEST(VxcoffSection, LimitsOfTheOlderVersions) {
  for (int version : {1, 2}) {
    VXCOFF_FILE* vx = new_file(version);
    VXCOFF_SECTION* s = static_cast<VXCOFF_SECTION*>(vx->section_table()->new_section(".a_long_name"));
    EXPECT_STREQ(s->name(), ".a_long_");
    EXPECT_EQ(vx->error_code(), OFE_TRUNCATED);
    // The messages count versions from 0, so format version 1 appears as "Version 0" and version 2
    // as "Version 1".
    EXPECT_EQ(std::string(vx->error_text()), "VX-COFF Version " + std::string(version == 1 ? "0" : "1") +
                                                 " only supports section names of up to 8 characters");
    vx->clear_error();
    s->set_obj_unit_size(16);
    EXPECT_EQ(s->unit_size(), 16u);
    EXPECT_EQ(s->obj_unit_size(), 0u);
    EXPECT_NE(std::string(vx->error_text()).find("does not support the mwidth section header field"),
              std::string::npos);
    vx->clear_error();
    VXCOFF_SCNHDR& h = s->section_header();
    // Relocation counts and flags are 16 bits wide in these versions. The low half is kept and an
    // error is set: 0x10001 becomes 1, and 0x80010 below becomes 0x10.
    h.set_nreloc(0x10001);
    EXPECT_EQ(h.nreloc(), 1u);
    EXPECT_NE(std::string(vx->error_text()).find("only supports up to 65535 relocation entries"), std::string::npos);
    vx->clear_error();
    h.set_flags(0x80010);
    EXPECT_EQ(h.flags(), 0x10u);
    EXPECT_NE(std::string(vx->error_text()).find("only supports up to 16 flags"), std::string::npos);
    vx->clear_error();
    // The name of the header: one shared buffer, overwritten by the next call.
    VXCOFF_SECTION* t = static_cast<VXCOFF_SECTION*>(vx->section_table()->new_section(".other"));
    s->section_header().set_name(s->name());
    t->section_header().set_name(t->name());
    const char* first = s->section_header().name();
    const char* second = t->section_header().name();
    // Compares the pointers, not the text. Code that needs two header names at once has to copy
    // the first before asking for the second.
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, ".other");
    delete vx;
  }
}

TEST(VxcoffSection, LongNamesOfVersionThreeGoToTheStringTable) {
  VXCOFF_FILE* vx = new_file(3);
  // Exactly 8 characters still fit in the header field, with no terminating NUL; the ninth
  // character of the next name sends it to the string table.
  vx->section_table()->new_section("eight_ch")->set_data();
  vx->section_table()->new_section("nine_char")->set_data();
  const std::string bytes = vxtest::save(vx, "names.out");
  const size_t h0 = 22, h1 = 22 + 48;
  EXPECT_EQ(bytes.substr(h0, 8), "eight_ch");
  // A zero first word marks a name kept in the string table, and the second word is its offset.
  // Offsets count the 4-byte length word, so the first string is at 4.
  EXPECT_EQ(le32(bytes, h1), 0u);
  const uint32_t off = le32(bytes, h1 + 4);
  EXPECT_EQ(off, 4u);
  // The table is 4 bytes of length, 9 characters and a NUL, 14 = 0x0e in all. The explicit 14 is
  // needed because the literal contains NULs that would otherwise end the string early.
  EXPECT_EQ(bytes.substr(bytes.size() - 14), std::string("\x0e\0\0\0nine_char\0", 14));
  delete vx;
}

// A section read from a file with flags 0 and no raw-data offset has no raw data; the same header
// made in memory counts as initialised. A section of size 0 read from a file has no offset.
TEST(VxcoffSection, InitialisedByOriginAndSize) {
  vxfix::FILE_DESC d;
  d.version = 2;
  vxfix::SECTION none;
  none.name = ".none";
  none.size = 16;
  // Makes the fixture write 0 as the raw-data offset; the flags are 0 by default.
  none.initialized = false;
  d.sections = {none};
  VXCOFF_FILE* vx = vxtest::open(vxtest::write_temp("flags0.out", vxfix::write_file(d)));
  ASSERT_NE(vx, nullptr);
  EXPECT_FALSE(vx->section_table()->section(0)->initialized());
  EXPECT_EQ(vx->section_table()->section(0)->size(), 16u);
  delete vx;
  VXCOFF_FILE* mem = new_file(2);
  EXPECT_TRUE(mem->section_table()->new_section(".none")->initialized());
  delete mem;
  std::string bytes = vxfix::write_file(vxfix::sample(1, false));
  // .text of the sample with size 0: its raw-data offset reads as 0.
  const size_t text_header = 20 + 28;
  // The size field is at 16, after the name and two addresses. The raw-data offset that follows it
  // stays as written, so the 0 read below comes from the reader and not from the bytes.
  for (int i = 0; i < 4; ++i) bytes[text_header + 16 + i] = 0;
  VXCOFF_FILE* zero = vxtest::open(vxtest::write_temp("size0.out", bytes));
  ASSERT_NE(zero, nullptr);
  VXCOFF_SECTION* text = zero->vx_section_table()->vx_section(0);
  EXPECT_EQ(text->file_offset(), 0u);
  EXPECT_EQ(text->size(), 0u);
  delete zero;
}

// ---------------------------------------------------------------- string table and build attributes

TEST(VxcoffStrings, LengthWordFollowsTheTable) {
  VXCOFF_FILE* vx = new_file(3);
  VXCOFF_STRING_TABLE* t = vx->string_table();
  t->clear();
  DATA_MAP& image = vx->string_image();
  EXPECT_EQ(image.size(), 4u);
  image.seek(0);
  // The length word of an empty image is 0, not 4, although the XML output below gives the size of
  // an empty table as 0x4.
  EXPECT_EQ(image.UINT32_read(), 0u);
  EXPECT_EQ(t->add_string("abc"), 4u);
  EXPECT_EQ(image.size(), 8u);
  image.seek(0);
  EXPECT_EQ(image.UINT32_read(), 8u);
  // A string already in the table is not added again; its old offset is returned.
  EXPECT_EQ(t->add_string("abc"), 4u);
  EXPECT_STREQ(t->get_string(4), "abc");
  delete vx;
  VXCOFF_FILE* empty = new_file(3);
  empty->string_table()->clear();
  const std::string path = oftest::temp_dir() + "/strings.xml";
  FILE* f = std::fopen(path.c_str(), "w");
  XMLGEN xml(f);
  empty->string_table()->save_xml(xml);
  // Closed before the file is read back, since the output may still sit in the stream's buffer.
  std::fclose(f);
  const std::string text = oftest::read_file(path);
  EXPECT_NE(text.find("<string_table_size>0x4</string_table_size>"), std::string::npos) << text;
  EXPECT_EQ(text.find("<string>"), std::string::npos) << text;
  delete empty;
}

TEST(VxcoffBuildAttributes, CreatedOnRequestAndShiftedIndexes) {
  VXCOFF_FILE* vx = new_file(3);
  EXPECT_FALSE(vx->build_attributes_exist());
  // Asking for the table creates it together with its section, so a caller that only wants to know
  // whether there are attributes must use build_attributes_exist.
  OF_BUILD_ATTR_TABLE* t = vx->build_attributes();
  ASSERT_NE(t, nullptr);
  VXCOFF_SECTION* s = static_cast<VXCOFF_SECTION*>(vx->section_table()->section_name("$build.attributes"));
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->copy_flag());
  EXPECT_EQ(s->obj_unit_size(), 8u);
  EXPECT_TRUE(vx->build_attributes_exist());
  // No vendor subsection: no heading.
  const std::string path = oftest::temp_dir() + "/battrs.txt";
  FHM_FILE* f = fhm_open(path.c_str(), "w");
  EXPECT_EQ(t->save_text(f), 0);
  fhm_close(f);
  EXPECT_EQ(oftest::read_file(path), "");
  // An index written as 5 is stored as 6 and read as 5; outside the map: all ones.
  OFBA_VENDOR_SCN* v = t->new_vscn("VX");
  OFBA_ATTR_LIST* l = v->new_attrlist();
  EXPECT_NE(dynamic_cast<VXCOFF_BA_ATTR_LIST*>(l), nullptr);
  l->set_tag(OFBA_TAG_SECTION);
  EXPECT_EQ(l->add_idx_map(5), 0u);
  // The qualified call bypasses the override and shows the stored value; the plain call takes the
  // 1 off again.
  EXPECT_EQ(l->OFBA_ATTR_LIST::idx_map(0), 6u);
  EXPECT_EQ(l->idx_map(0), 5u);
  EXPECT_EQ(l->idx_map(7), 0xfffffffffffffffful);
  l->update_idx_map(0, 2);
  EXPECT_EQ(l->idx_map(0), 2u);
  // The ISA version goes into the attributes and the header flags.
  vx->set_isa_version(7, false);
  EXPECT_EQ(vx->vx_battr_uval(256), 7u);
  // 0x60 is the header code of generation 7, as in the table of the Korrin test below.
  EXPECT_EQ(vx->file_header().f_flags & 0xf0, 0x60);
  EXPECT_EQ(vx->isa_version(), 7u);
  delete vx;
}

}  // namespace

namespace {

// The Korrin machine database on VX-COFF files: the generation from the header flags, the values
// a COFF file implies, its information row and its relocation types.
TEST(VxcoffKorrin, GenerationFromTheHeaderFlags) {
  const struct {
    uint16_t code;
    unsigned long version;
    const char* name;
  } rows[] = {{0x00, 1, "K1000"}, {0x10, 2, "K5000"},  {0x40, 3, "K5000"}, {0xc0, 4, "K5000+"},
              {0x20, 5, "K3000"}, {0xa0, 6, "K3000"},  {0x60, 7, "K3000+"}, {0x90, 8, "K7000"},
              {0x70, 9, "Krx - Dornet"}, {0x50, 0, "(unknown)"}};
  // The codes do not rise with the generations, so they cannot be compared as numbers: 0xc0 is 4
  // and 0x20 is 5. 0x50 belongs to no generation and gives 0.
  for (const auto& r : rows) {
    VXCOFF_FILE* vx = new_file(2);
    vx->set_flags(r.code);
    EXPECT_EQ(vx->isa_version(), r.version) << r.code;
    EXPECT_STREQ(vx->isa_version_name(r.version), r.name);
    delete vx;
  }
  VXCOFF_FILE* vx = new_file(2);
  // The cast relies on new_file asking for a Korrin machine.
  KORRIN_MACHINE_DB* db = static_cast<KORRIN_MACHINE_DB*>(vx->machine_db());
  db->set_vxcoff_fh_isa(10);  // no code: reads back as the first generation
  EXPECT_EQ(vx->file_header().f_flags & 0xf0, 0);
  EXPECT_EQ(vx->isa_version(), 1u);
  EXPECT_EQ(db->abi_version(), 1u);
  EXPECT_STREQ(db->abi_version_name(1), "COFF ABI");
  EXPECT_EQ(db->long_precision_bits(), 1u);
  TEXT_TABLE t;
  EXPECT_TRUE(db->vxcoff_fh_cpu_info(vx, t));
  EXPECT_STREQ(t.text(0, 0), "CPU Generation:");
  EXPECT_STREQ(t.text(0, 1), "K1000");
  EXPECT_STREQ(vx->machine_reloc_type(80ul)->name, "R_KRNBASE");
  EXPECT_STREQ(vx->machine_reloc_type(0x4000ul)->name, "RE_ADD");
  EXPECT_NE(vx->machine_reloc_type(84ul)->templ, nullptr);
  delete vx;
}

}  // namespace
