// Symbols, sections, relocations, line numbers and the section data cursor:
// the cases the format's rules single out, on fixture files and on files
// built in memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "winbuild/coff/coff_codec.h"
#include "winbuild/coff/coff_file.h"
#include "winbuild/coff/tests/coff_test_util.h"
#include "winbuild/coff/tests/sample_program.h"
#include "winbuild/loader/tests/umsg_capture.h"

using namespace VARNEL;
using namespace coff_test;
using namespace coff_fixture;

namespace {

// Checks the COFF reader and writer from both ends. Fixture bytes go through a temporary file into
// COFF_FILE and the parsed objects are compared, or a file built through new_section, new_symbol
// and new_reloc is written and its raw bytes or a second COFF_FILE are examined. The cursor tests
// write and read section data through one shared position, so a seek has to come between the two.
// UmsgCapture collects the errors that a test provokes. The lookup here takes an index that counts
// auxiliary entries, so it is not the symbol's place in the list.
COFF_SYMBOL* sym(COFF_FILE& f, int32_t index) {
  return COFF_SYMBOL_TABLE::symbol_of(f.symbol_table()->find_index(index));
}

// ---- symbols ------------------------------------------------------------------------------

TEST(VarnelCoffSymbols, KindsNamesAndLinks) {
  TempDir dir;
  auto f = open_bytes(dir, sample_program(false).bytes());
  COFF_SYMBOL_TABLE* t = f->symbol_table();
  // The count includes auxiliary entries: the sample has 18 symbols, 12 of them with one auxiliary
  // entry, which gives 30.
  EXPECT_EQ(t->count(), SI_COUNT);
  struct Case {
    uint32_t index;
    const char* name;
    int32_t kind;
    const char* section;
  } cases[] = {
      {SI_FILE, ".file", SYM_DEBUG, ""},
      {SI_MAIN, "_main", SYM_DEFINED, ".text"},
      {SI_HELPER, "_helper_long_function", SYM_DEFINED, ".text"},
      {SI_UNDEF, "_undef", SYM_UNDEFINED, ""},
      {SI_ABS, "_abs", SYM_ABSOLUTE, ""},
      {SI_CINIT, "cinit_sym_very_long", SYM_DEFINED, ".cinit_long_name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    COFF_SYMBOL* s = sym(*f, c.index);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->name(), c.name);
    EXPECT_EQ(s->kind(), c.kind);
    // A debug, undefined or absolute symbol belongs to no section, and name_of() answers that with
    // an empty string, so the table needs no null case.
    EXPECT_STREQ(COFF_SECTION::name_of(s->section()), c.section);
  }
  COFF_SYMBOL* main_fn = sym(*f, SI_MAIN);
  EXPECT_TRUE(main_fn->is_function());
  EXPECT_EQ(COFF_SYMBOL_TABLE::symbol_of(main_fn->end_link()), sym(*f, SI_HELPER));
  EXPECT_EQ(main_fn->find_bf(), sym(*f, SI_MAIN_BF));
  // The line, line count, register mask and frame size come from the auxiliary entry of the .bf
  // record at index 4, not from _main's own entry.
  EXPECT_EQ(main_fn->bf_line(), 10);
  EXPECT_EQ(main_fn->bf_line_count(), 2);
  EXPECT_EQ(main_fn->bf_save_mask(), 0x8400u);
  EXPECT_EQ(main_fn->bf_frame_size(), 16u);
  // find_ef() gives the list node after the .ef record, not the record itself: .ef sits at index 7
  // with its auxiliary entry at 8, so the result is _helper_long_function at 9.
  EXPECT_EQ(main_fn->find_ef(), sym(*f, SI_HELPER)->node());
  EXPECT_EQ(COFF_SYMBOL_TABLE::symbol_of(sym(*f, SI_GVAR)->tag_link()), sym(*f, SI_TAG));
  EXPECT_EQ(COFF_SYMBOL_TABLE::symbol_of(sym(*f, SI_EOS)->tag_link()), sym(*f, SI_TAG));
  EXPECT_TRUE(sym(*f, SI_TEXT)->is_section_symbol());
  EXPECT_FALSE(sym(*f, SI_ABS)->is_section_symbol());
  EXPECT_EQ(f->section_named(".text")->symbol(), sym(*f, SI_TEXT));
  // Functions by address, with the walk jumping over each function's records.
  EXPECT_EQ(t->function_at(0x8000), main_fn->node());
  // The helper starts at 0x8020 with size 0x20, so 0x803F is the last address inside it and 0x8040
  // is already outside.
  EXPECT_EQ(t->function_at(0x803F), sym(*f, SI_HELPER)->node());
  EXPECT_EQ(t->function_at(0x8040), nullptr);
  // The answer is the name of the symbol, ".file", and not "prog.c", which stands in its auxiliary
  // entry.
  EXPECT_STREQ(t->source_file_of(sym(*f, SI_LOCAL)), ".file");
  // The function's lines: its function-start entry and the .bf line count after it.
  SLIST lines(nullptr);
  main_fn->collect_function_lines(lines);
  // One function-start entry plus the 2 lines counted by .bf make 3. The walk must stop there,
  // because the helper's entries follow directly in the same section list.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(static_cast<COFF_LNNO*>(lines.begin()->item)->is_function_start());
  // SLIST's end() is the last node and may be dereferenced, unlike the end iterator of a standard
  // container.
  EXPECT_EQ(static_cast<COFF_LNNO*>(lines.end()->item)->addr, 0x8008u);
  EXPECT_STREQ(storage_class_name(0), "INVALID STORAGE CLASS");
  EXPECT_STREQ(storage_class_name(29), "C_USTATREG");
  EXPECT_STREQ(storage_class_name(110), "C_EOG");
  EXPECT_STREQ(storage_class_name(200), "INVALID STORAGE CLASS");
  // index_text: "n (name)" only for a symbol defined in a section.
  EXPECT_STREQ(main_fn->index_text(SI_GVAR), "21 (_gvar)");
  // The symbol that is asked decides the form, not the one named by the index: _main lies in .text
  // and adds the name, while _S has section number -2 and gives the bare number.
  EXPECT_STREQ(sym(*f, SI_TAG)->index_text(SI_GVAR), "21");
  // Index 5 is the auxiliary entry of the .bf record at 4, so there is no symbol whose name could
  // be added.
  EXPECT_STREQ(main_fn->index_text(5), "5");
}

TEST(VarnelCoffSymbols, SectionNumbersOutOfRangeAreUndefined) {
  TempDir dir;
  File fx;
  fx.sections.resize(4);
  for (int i = 0; i < 4; ++i) fx.sections[i].name = ".s" + std::to_string(i);
  // Section numbers count from 1, so with four sections 4 is the last valid one and 5 is just past
  // it. Below zero the format defines -1 for absolute and -2 for debug symbols, which makes -3 the
  // first value without a meaning.
  for (int16_t scnum : {5, 0, -3, 4}) {
    Symbol s;
    s.name = "x" + std::to_string(scnum + 10);
    s.scnum = scnum;
    s.sclass = C_EXT;
    fx.symbols.push_back(s);
  }
  auto f = open_bytes(dir, fx.bytes());
  EXPECT_EQ(sym(*f, 0)->kind(), SYM_UNDEFINED);
  EXPECT_EQ(sym(*f, 1)->kind(), SYM_UNDEFINED);
  EXPECT_EQ(sym(*f, 2)->kind(), SYM_UNDEFINED);
  EXPECT_EQ(sym(*f, 3)->kind(), SYM_DEFINED);
  std::string out = dir.file("out.out");
  f->write_file(out.c_str());
  std::vector<uint8_t> b = read_bytes(out);
  // Bytes 8 to 11 of the file header hold the symbol table's file offset, lowest byte first.
  size_t symptr = b[8] | (b[9] << 8) | (b[10] << 16) | (b[11] << 24);
  int16_t expect[] = {0, 0, 0, 4};
  for (int i = 0; i < 4; ++i) {
    // A symbol record takes 18 bytes with the section number at offset 12. Stepping by 18 works
    // only because none of these symbols has an auxiliary entry.
    int16_t scnum = static_cast<int16_t>(b[symptr + 18 * i + 12] | (b[symptr + 18 * i + 13] << 8));
    // The invalid 5 and -3 are written as 0, so the output no longer carries a number that names
    // no section.
    EXPECT_EQ(scnum, expect[i]);
  }
}

TEST(VarnelCoffSymbols, CountRenumbersWithAuxiliaryEntries) {
  COFF_FILE f;
  COFF_SYMBOL_TABLE* t = f.symbol_table();
  COFF_SYMBOL* a = t->new_symbol();
  COFF_SYMBOL* b = t->new_symbol();
  COFF_SYMBOL* c = t->new_symbol();
  b->add_aux();
  EXPECT_EQ(t->count(), 4u);
  EXPECT_EQ(a->index(), 0);
  EXPECT_EQ(b->index(), 1);
  // The auxiliary entry takes an index of its own: b is 1, its entry is 2, and c moves on to 3.
  EXPECT_EQ(c->index(), 3);
  // Four entries of 18 bytes make 72, and b with its auxiliary entry takes 2 * 18 = 36 of them.
  EXPECT_EQ(t->byte_size(), 72u);
  EXPECT_EQ(b->record_size(), 36u);
}

TEST(VarnelCoffSymbols, BfValueFollowsItsFunctionWhenClose) {
  struct Case {
    int32_t bf_offset;
    bool follows;
  } cases[] = {{0, true}, {4, true}, {31, true}, {32, false}, {-8, true}, {-100000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bf_offset);
    COFF_FILE f;
    COFF_SYMBOL_TABLE* t = f.symbol_table();
    COFF_SYMBOL* fn = t->new_symbol();
    fn->set_name("_f");
    // Type 0x20 makes this a function: bits 4 and 5 hold the derived type, and 2 stands for a
    // function.
    fn->set_type(0x20);
    fn->set_value(0x1000);
    COFF_SYMBOL* bf = t->new_symbol();
    bf->set_name(".bf");
    bf->set_storage_class(C_FCN);
    // The sum may be negative and wraps on the cast: 0x1000 - 100000 becomes a very large unsigned
    // value. It still has to count as lying before the function, not far behind it.
    bf->set_value(static_cast<uint32_t>(0x1000 + c.bf_offset));
    EXPECT_EQ(fn->find_bf(), bf);
    // After the lookup a .bf less than 32 past its function reads as the function's own address.
    // Offset 31 gives 0x1000, offset 32 keeps 0x1020, and any of the offsets below zero in the
    // table gives 0x1000 too.
    EXPECT_EQ(bf->value(), c.follows ? 0x1000u : static_cast<uint32_t>(0x1000 + c.bf_offset));
  }
}

TEST(VarnelCoffSymbols, StripDebugKeepsRunTimeSymbolsOnly) {
  TempDir dir;
  UmsgCapture cap;
  auto f = open_bytes(dir, sample_program(false).bytes());
  f->strip_coff_debug();
  COFF_SYMBOL_TABLE* t = f->symbol_table();
  std::string names;
  for (SLIST::NODE* n = t->first(); n; n = n->next) {
    COFF_SYMBOL* s = COFF_SYMBOL_TABLE::symbol_of(n);
    names += std::string(s->name()) + (s->has_aux() ? "+aux" : "") + ":" + std::to_string(s->type()) + " ";
  }
  // Stripping also reduces the types to their plain form: _main goes from 0x24 to 4, _gvar from 8
  // to 4 and _arr from 0x34 to 4. Only the section symbol .text keeps its auxiliary entry, while
  // the .bf, .ef, local, tag and member records are gone.
  EXPECT_EQ(names,
            ".file:0 _main:4 _helper_long_function:4 _gvar:4 _arr:4 _undef:4 .text+aux:0 _abs:0 "
            "cinit_sym_very_long:4 ");
  // Nine symbols remain, and the auxiliary entry of .text makes the tenth.
  EXPECT_EQ(t->count(), 10u);
  // Both flags state an absence: F_LNNO says that line numbers were removed and F_LSYMS that local
  // symbols were. They have to agree with the empty line list checked below.
  EXPECT_TRUE(f->flags() & F_LNNO);
  EXPECT_TRUE(f->flags() & F_LSYMS);
  EXPECT_EQ(f->section_named(".text")->line_count(), 0u);
  // The relocations against remaining symbols stay; written and read back.
  std::string out = dir.file("stripped.out");
  f->write_file(out.c_str());
  COFF_FILE g;
  ASSERT_EQ(g.open(out.c_str(), false), 0);
  EXPECT_EQ(g.symbol_count(), 10u);
  EXPECT_EQ(g.section_named(".text")->reloc_count(), 6u);
  // Stripping moves _main from index 2 to index 1, because .file lost its auxiliary entry. The
  // relocation must therefore be written with the new index, or it would name another symbol when
  // read back.
  EXPECT_STREQ(static_cast<COFF_RELOC*>(g.section_named(".data")->relocs().begin()->item)->reloc_symbol()->name(),
               "_main");
  EXPECT_EQ(cap.errors(), 0);
}

TEST(VarnelCoffSymbols, NamesOfEightCharactersStayInline) {
  TempDir dir;
  COFF_FILE f;
  // The file is opened again below, and open() ends the process on a target id that it does not
  // accept, so the id must be set before the write.
  f.header().target_id = COFF_TARGET_KORRIN;
  COFF_SECTION* s = f.new_section("exactly8");
  s->write_bytes("abcd", 4);
  f.new_section("ninechars");
  COFF_SYMBOL* a = f.symbol_table()->new_symbol();
  a->set_name("sym8char");
  COFF_SYMBOL* b = f.symbol_table()->new_symbol();
  b->set_name("sym9chars");
  std::string out = dir.file("names.out");
  f.write_file(out.c_str());
  std::vector<uint8_t> bytes = read_bytes(out);
  // Section headers at 22: the first name fills all 8 bytes.
  EXPECT_EQ(std::string(bytes.begin() + 22, bytes.begin() + 30), "exactly8");
  // The second header starts 48 bytes after the first. A zero in the first four bytes of a name
  // field says that an offset into the string table follows.
  EXPECT_EQ(bytes[22 + 48], 0);  // string-table name
  COFF_FILE g;
  ASSERT_EQ(g.open(out.c_str(), false), 0);
  EXPECT_NE(g.section_named("exactly8"), nullptr);
  EXPECT_NE(g.section_named("ninechars"), nullptr);
  EXPECT_STREQ(sym(g, 0)->name(), "sym8char");
  EXPECT_STREQ(sym(g, 1)->name(), "sym9chars");
  // The table holds its own 4-byte size and the two nine-character names with their terminators,
  // 10 bytes each. The eight-character names add nothing.
  EXPECT_EQ(g.strtab_size(), 4u + 10u + 10u);
}

// ---- the file and its string table --------------------------------------------------------

TEST(VarnelCoffFileRules, StringTableOffsetsAreShared) {
  COFF_FILE f;
  EXPECT_EQ(f.add_string("alpha_name"), 4u);
  // Offsets start at 4, after the size field. "alpha_name" takes 10 characters and a terminator,
  // so the next string begins at 15, and "beta_name" ends the table at 25.
  EXPECT_EQ(f.add_string("beta_name"), 15u);
  EXPECT_EQ(f.add_string("alpha_name"), 4u);
  EXPECT_STREQ(f.string_at(15), "beta_name");
  EXPECT_EQ(f.string_at(25), nullptr);
  for (int i = 0; i < 1000; ++i) f.add_string(("grown_" + std::to_string(i)).c_str());
  // Offsets handed out earlier must hold while the table grows, since names are found again
  // through them.
  EXPECT_STREQ(f.string_at(4), "alpha_name");
}

TEST(VarnelCoffFileRules, OptionalHeaderSizes) {
  TempDir dir;
  for (bool present : {false, true}) {
    File fx;
    fx.opt_header = present;
    auto f = open_bytes(dir, fx.bytes());
    // A file without the optional header answers -1 for its fields, which keeps it apart from a
    // header that is present and holds zeros.
    EXPECT_EQ(f->opt_magic(), present ? 0x108 : -1);
    EXPECT_EQ(f->entry_point(), present ? 0 : -1);
    std::string d = captured([&](FILE* fp) { f->dump(fp); });
    EXPECT_EQ(d.find("OPTIONAL HEADER") != std::string::npos, present);
  }
  // A size other than 0 and 28: nothing read, zero values dumped, and written
  // back without the 28 bytes.
  File fx;
  fx.opt_header = false;
  std::vector<uint8_t> b = fx.bytes();
  // Byte 16 starts the size field of the optional header. No 12 bytes follow it in the file, and
  // the fields then read as 0, not as the -1 given for size 0.
  b[16] = 12;
  auto f = open_bytes(dir, b);
  EXPECT_EQ(f->opt_magic(), 0);
  EXPECT_NE(captured([&](FILE* fp) { f->dump(fp); }).find("   Magic = 0x0      Version stamp = 0\n"),
            std::string::npos);
  std::string out = dir.file("opt12.out");
  EXPECT_EQ(f->write_file(out.c_str()), 0);
  // Only the 22-byte file header is left, as this fixture has no sections and no symbols.
  EXPECT_EQ(read_bytes(out).size(), 22u);
}

TEST(VarnelCoffFileRules, UnreadableStringTableIsReportedPerFile) {
  TempDir dir;
  UmsgCapture cap;
  File fx = sample_program(false);
  std::vector<uint8_t> bad = fx.bytes();
  // The string table's size runs past the end of the file.
  size_t symptr = bad[8] | (bad[9] << 8) | (bad[10] << 16) | (bad[11] << 24);
  size_t strtab = symptr + 18 * SI_COUNT;
  // This is the third byte of the little-endian size, so the table claims at least 0x100000 bytes,
  // far more than the file holds.
  bad[strtab + 2] = 0x10;
  write_bytes(dir.file("bad.out"), bad);
  COFF_FILE f;
  EXPECT_EQ(f.open(dir.file("bad.out").c_str(), false), -1);
  EXPECT_NE(f.section_named("unknown"), nullptr);
  EXPECT_EQ(f.error_count(), 1);  // the section name
  // The order of the checks matters: this first access reads the symbol table and raises the count
  // from 1 to 3. Asking for a symbol before the previous check would make that check fail.
  EXPECT_STREQ(sym(f, SI_HELPER)->name(), "unknown");
  EXPECT_EQ(f.error_count(), 3);  // and the two long symbol names, read later
  EXPECT_NE(cap.err().find("cannot be read"), std::string::npos);
  EXPECT_NE(cap.err().find("errors reading"), std::string::npos);
  // A later file still reads its own string table.
  auto good = open_bytes(dir, fx.bytes(), "good.out");
  EXPECT_NE(good->section_named(".cinit_long_name"), nullptr);
}

// An error the reporter counted before the write (another operation's) clears the executable
// flag of the file written, and fails no write: a write answers with its own errors alone, on a
// stream and to a named file, and what it wrote reads back whole.
TEST(VarnelCoffFileRules, ErrorsClearTheExecutableFlagAndFailNoLaterWrite) {
  TempDir dir;
  auto f = open_bytes(dir, sample_program(false).bytes());
  EXPECT_TRUE(f->flags() & F_EXEC);
  UmsgCapture cap;
  USER_MSG::get_umsg_obj()->apperror("something went wrong");
  std::string out = dir.file("out.out");
  EXPECT_EQ(f->write_file(out.c_str()), 0);
  // The header's flags start at byte 18, and the executable bit lies in their low byte.
  EXPECT_EQ(read_bytes(out)[18] & F_EXEC, 0);
  FILE* fp = std::tmpfile();
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(f->write(fp), 0);
  std::fclose(fp);
  COFF_FILE g;
  EXPECT_EQ(g.open(out.c_str(), false), 0);
  EXPECT_EQ(g.symbol_count(), f->symbol_count());
  // The one error is the provoked one, so neither of the two writes nor the reopening reported
  // anything.
  EXPECT_EQ(cap.errors(), 1);
}

TEST(VarnelCoffFileRules, InvalidVersionDumpGoesOn) {
  COFF_FILE f;
  f.header().version = 0x1234;
  testing::internal::CaptureStdout();
  std::string d = captured([&](FILE* fp) { f.dump(fp); });
  std::fflush(stdout);
  // The message goes to standard output and not to the stream passed to dump(), so the test
  // captures both and expects the stream to stay empty.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "      File is not a valid COFF file\n\n");
  EXPECT_EQ(d, "");
  // Old layouts whose first field is the target id are named by it.
  f.header().version = 0x99;
  d = captured([&](FILE* fp) { f.dump(fp); });
  // The value 0x99 is 0231 in octal. The dump shows it as the target id and gives 0300, COFF0, as
  // the version, although the number was stored in the version field.
  EXPECT_NE(d.find("   COFF Version : 0300 (octal) [COFF0]\n   Target id    : 0231 (octal) [KRN]\n"), std::string::npos);
}

TEST(VarnelCoffFileDeath, UnsupportedFiles) {
  TempDir dir;
  std::vector<uint8_t> b = File().bytes();
  b[0] = 0xC1;
  write_bytes(dir.file("v1.out"), b);
  // The fatal error ends the process with status 1, so open() runs in a child process here and the
  // message is matched on its standard error.
  EXPECT_EXIT(COFF_FILE().open(dir.file("v1.out").c_str(), false), testing::ExitedWithCode(1),
              ">> fatal error: this application only supports COFF version 2\n");
  File other;
  other.target_id = 0x98;
  write_bytes(dir.file("t98.out"), other.bytes());
  EXPECT_EXIT(COFF_FILE().open(dir.file("t98.out").c_str(), false), testing::ExitedWithCode(1),
              "fatal error: .*t98.out is not a valid QeltKrx");
  // An object constructed with true accepts the same file whose target id was fatal just before.
  COFF_FILE nocheck(true);
  EXPECT_EQ(nocheck.open(dir.file("t98.out").c_str(), false), 0);
  write_bytes(dir.file("short.out"), std::vector<uint8_t>(b.begin(), b.begin() + 10));
  UmsgCapture cap;
  // These 10 bytes still begin with the unsupported version 0xC1, yet the call returns -1 and does
  // not exit: the incomplete header is noticed before the version is looked at. The header is read
  // as one element, so a partial read counts as 0.
  EXPECT_EQ(COFF_FILE().open(dir.file("short.out").c_str(), false), -1);
  EXPECT_NE(cap.err().find("pfread read 0 elements; 1 requested"), std::string::npos);
}

// ---- sections, relocations, line numbers --------------------------------------------------

TEST(VarnelCoffSections, SizeZeroHasNoRawData) {
  TempDir dir;
  File fx;
  Section s;
  s.name = ".empty";
  s.data = {};
  fx.sections.push_back(s);
  std::vector<uint8_t> b = fx.bytes();
  b[50 + 20] = 0x40;  // a raw-data pointer with size 0
  auto f = open_bytes(dir, b);
  COFF_SECTION* e = f->section_named(".empty");
  EXPECT_FALSE(e->has_raw_data());
  EXPECT_EQ(e->raw_ptr_in(), 0u);
  std::string out = dir.file("out.out");
  f->write_file(out.c_str());
  // The file header, the optional header and one section header make up the whole output, with no
  // raw data behind them.
  EXPECT_EQ(read_bytes(out).size(), 22u + 28u + 48u);
}

TEST(VarnelCoffSections, WidthByteWritten) {
  TempDir dir;
  COFF_FILE f;
  struct Case {
    const char* name;
    uint32_t unit;
    uint8_t width;
  } cases[] = {{".text", 1, 0}, {".debug_info", 1, 8}, {"wide", 2, 16}, {".debug_x", 2, 8}};
  // A one-byte unit gives 0 and a two-byte unit gives 16, but a .debug name gives 8 whatever the
  // unit is, as .debug_x with unit 2 shows.
  for (const Case& c : cases) {
    COFF_SECTION* s = f.new_section(c.name);
    s->set_unit(c.unit);
    s->write_bytes("abcd", 4);
  }
  std::string out = dir.file("w.out");
  f.write_file(out.c_str());
  std::vector<uint8_t> b = read_bytes(out);
  // The headers are 48 bytes each from offset 22, as this file has no optional header, and the
  // width byte is at offset 44 in each of them.
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(b[22 + 48 * i + 44], cases[i].width) << cases[i].name;
}

TEST(VarnelCoffSections, RelocationsAtOneAddressKeepTheirOrder) {
  TempDir dir;
  COFF_FILE f;
  f.header().target_id = COFF_TARGET_KORRIN;
  COFF_SECTION* s = f.new_section(".text");
  s->write_bytes("12345678", 8);
  uint32_t addrs[] = {8, 4, 4, 4, 0};
  uint32_t values[] = {1, 2, 3, 4, 5};
  for (int i = 0; i < 5; ++i) {
    COFF_RELOC* r = s->new_reloc();
    r->type = 0x4013;  // RE_PUSHUK: a value relocation
    r->set_vaddr(addrs[i]);
    r->value = values[i];
  }
  // A type of 0 matches any type, and of several relocations at one address the first one added is
  // returned.
  EXPECT_EQ(s->find_reloc(4, 0)->value, 2u);
  EXPECT_EQ(s->find_reloc(4, 0x4013)->value, 2u);
  EXPECT_EQ(s->find_reloc(4, 0x11), nullptr);
  EXPECT_EQ(s->find_reloc(6, 0), nullptr);
  std::string out = dir.file("r.out");
  f.write_file(out.c_str());
  COFF_FILE g;
  ASSERT_EQ(g.open(out.c_str(), false), 0);
  std::string order;
  for (SLIST::NODE* n = g.section_named(".text")->relocs().begin(); n; n = n->next)
    order += std::to_string(static_cast<COFF_RELOC*>(n->item)->value);
  // The relocations are written sorted by address: 0 gives 5, address 4 gives 2, 3, 4 and address
  // 8 gives 1. The order within address 4 must survive, because the parts of a relocation
  // expression share one address and are evaluated in sequence.
  EXPECT_EQ(order, "52341");
  EXPECT_STREQ(reloc_type_name(0x4013), "RE_PUSHUK");
  EXPECT_STREQ(reloc_type_name(0x0003), "3");
  EXPECT_STREQ(reloc_type_name(0x5002), "RM_DWARF_LENGTH");
}

TEST(VarnelCoffSections, RemovedFunctionsLoseTheirLinesAndExpressions) {
  TempDir dir;
  File fx = sample_program(false);
  // A third function directly after _main's lines, so that two removed
  // functions stand in a row.
  fx.sections[0].lines.insert(fx.sections[0].lines.begin() + 3, {{SI_HELPER_EF, 0}, {0x801C, 1}});
  auto f = open_bytes(dir, fx.bytes());
  sym(*f, SI_MAIN)->set_removed(true);
  sym(*f, SI_HELPER_EF)->set_removed(true);
  sym(*f, SI_ARR)->set_removed(true);
  COFF_SECTION* text = f->section_named(".text");
  // The marks must be set before this call. A removed function's start entry takes its line
  // entries with it up to the next start entry, which must then be examined itself, or the second
  // of two removed functions would remain.
  text->drop_removed_refs();
  std::string lines;
  for (SLIST::NODE* n = text->lines().begin(); n; n = n->next) {
    COFF_LNNO* l = static_cast<COFF_LNNO*>(n->item);
    lines += l->is_function_start() ? std::string("F") : std::to_string(l->line);
  }
  EXPECT_EQ(lines, "F1");
  std::string relocs;
  for (SLIST::NODE* n = text->relocs().begin(); n; n = n->next)
    relocs += std::string(reloc_type_name(static_cast<COFF_RELOC*>(n->item)->type)) + " ";
  // The RE_PUSH of the removed _arr goes with the rest of its expression, up
  // to the next relocation that names a symbol (the last one names none).
  EXPECT_EQ(relocs, "R_RELLONG ");
}

// ---- the data cursor ----------------------------------------------------------------------

TEST(VarnelCoffCursor, Leb128Table) {
  // Each byte carries 7 bits, lowest first, and its top bit says that more follow. 200 leaves 0x48
  // in the low bits, written as 0xC8, and then 1. A full 32-bit value needs five bytes, the last
  // with only 4 bits.
  struct Case {
    uint32_t u;
    std::vector<uint8_t> ubytes;
  } ucases[] = {{0, {0}}, {127, {0x7F}}, {128, {0x80, 1}}, {200, {0xC8, 1}}, {0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}}};
  for (const Case& c : ucases) {
    uint8_t buf[8];
    ASSERT_EQ(encode_uleb128(buf, c.u), c.ubytes.size());
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + c.ubytes.size()), c.ubytes);
    uint32_t v;
    // The limit lies behind the encoded bytes, so decoding has to stop at the first byte with a
    // clear top bit and not at the limit.
    EXPECT_EQ(decode_uleb128(buf, buf + 8, &v), c.ubytes.size());
    EXPECT_EQ(v, c.u);
    EXPECT_EQ(uleb128_size(c.u), c.ubytes.size());
  }
  // Bit 6 of the last byte is the sign. 64 therefore needs a second byte, since 0x40 alone reads
  // as -64, while -65 no longer fits into one byte and becomes 0xBF, 0x7F.
  struct SCase {
    int32_t s;
    std::vector<uint8_t> bytes;
  } scases[] = {{0, {0}}, {-1, {0x7F}}, {63, {0x3F}}, {64, {0xC0, 0}}, {-64, {0x40}}, {-65, {0xBF, 0x7F}},
                {-8, {0x78}}, {-2147483647 - 1, {0x80, 0x80, 0x80, 0x80, 0x78}}};
  for (const SCase& c : scases) {
    uint8_t buf[8];
    ASSERT_EQ(encode_sleb128(buf, c.s), c.bytes.size());
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + c.bytes.size()), c.bytes);
    int32_t v;
    EXPECT_EQ(decode_sleb128(buf, buf + 8, &v), c.bytes.size());
    EXPECT_EQ(v, c.s);
    EXPECT_EQ(sleb128_size(c.s), c.bytes.size());
  }
  // A truncated number stops at the end.
  uint8_t cut[] = {0x80, 0x80};
  uint32_t v;
  // Both bytes ask for a continuation, so only the limit ends the loop, and the result is the
  // number of bytes consumed.
  EXPECT_EQ(decode_uleb128(cut, cut + 2, &v), 2u);
}

TEST(VarnelCoffCursor, TargetOrderNumbersAndStrings) {
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big" : "little");
    COFF_FILE f;
    f.header().target_id = COFF_TARGET_KORRIN;
    if (big) f.set_flags(F_BIG);
    TempDir dir;
    // The byte order of section data follows the file header's target flag once read.
    std::string path = dir.file("e.out");
    f.write_file(path.c_str());
    COFF_FILE g;
    ASSERT_EQ(g.open(path.c_str(), false), 0);
    COFF_SECTION* s = g.new_section(".debug_x");
    s->write_u32(0x11223344);
    s->write_u16(0x5566);
    s->write_u8(0x77);
    s->write_uleb128(300);
    s->write_sleb128(-300);
    s->write_string("abc");
    s->write_string("");
    // Both LEB128 numbers take two bytes, and the strings are stored with their terminators, so
    // the empty one still takes a byte.
    EXPECT_EQ(s->data_size(), 4u + 2 + 1 + 2 + 2 + 4 + 1);
    const uint8_t* d = s->raw_data();
    EXPECT_EQ(d[0], big ? 0x11 : 0x44);
    EXPECT_EQ(d[4], big ? 0x55 : 0x66);
    s->seek(0);
    EXPECT_EQ(s->read_u32(), 0x11223344u);
    EXPECT_EQ(s->read_u16(), 0x5566);
    EXPECT_EQ(s->read_u8(), 0x77);
    EXPECT_EQ(s->read_uleb128(), 300u);
    EXPECT_EQ(s->read_sleb128(), -300);
    size_t here = s->tell();
    // Counting stops at the empty string that ends the list, and it leaves the cursor in place:
    // the read below still begins at "abc".
    EXPECT_EQ(s->count_strings(), 1u);
    char* t = s->read_string();
    EXPECT_STREQ(t, "abc");
    // The caller owns the returned string and releases it with delete[].
    delete[] t;
    EXPECT_EQ(s->tell(), here + 4);
    EXPECT_FALSE(s->at_end());
    s->read_u8();
    EXPECT_TRUE(s->at_end());
  }
}

TEST(VarnelCoffCursor, GrowthSeekAndReadsPastTheEnd) {
  COFF_FILE f;
  COFF_SECTION* s = f.new_section(".debug_y");
  std::vector<uint8_t> big(0x90000, 0x5A);
  s->write_bytes(big.data(), big.size());
  EXPECT_EQ(s->data_size(), 0x90000u);
  s->seek(0x100000);  // beyond the buffer: it grows, the data keeps its size
  EXPECT_EQ(s->data_size(), 0x90000u);
  s->write_u8(1);
  // The size follows the write, not the seek: one byte at 0x100000 makes 0x100001, and the gap
  // after the old data reads as zeros.
  EXPECT_EQ(s->data_size(), 0x100001u);
  EXPECT_EQ(s->raw_data()[0x95000], 0);
  EXPECT_EQ(s->raw_data()[0x8FFFF], 0x5A);
  UmsgCapture cap;
  s->seek(0x100000);
  // Only one byte is left at this position, so a four-byte read fails and gives 0.
  EXPECT_EQ(s->read_u32(), 0u);
  EXPECT_EQ(s->read_uleb128(), 0u);
  EXPECT_EQ(cap.errors(), 1);  // reported once per section
  EXPECT_NE(cap.err().find("reading past the end of the data of section .debug_y"), std::string::npos);
  uint8_t buf[8];
  s->seek(0x100000);
  // A block read that runs past the end delivers what is there and returns that count, here 1 of
  // 8.
  EXPECT_EQ(s->read_bytes(buf, 8), 1u);
  s->reset_data(false);
  EXPECT_EQ(s->data_size(), 0u);
  EXPECT_FALSE(s->has_raw_data());
}

}  // namespace
