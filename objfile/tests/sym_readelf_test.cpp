// Symbol tables of real objects and executables against readelf, and the loader's symbol lookups.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/elf_section.h"
#include "objfile/OBJEDIT04/elf_symbol.h"
#include "objfile/tests/of_test_util.h"

using namespace OFE;

namespace {

// Gives a symbol's section index in the form it is compared with readelf's listing. The raw
// st_shndx only picks out the three reserved indexes; any other number comes from section_id(), so
// that method is tested too, and section 5 becomes "5".
std::string ndx_text(ELF_SYMBOL* s) {
  uint16_t shndx = s->sym().st_shndx;
  if (shndx == SHN_UNDEF) return "UND";
  if (shndx == SHN_ABS) return "ABS";
  if (shndx == SHN_COMMON) return "COM";
  return std::to_string(s->section_id());
}

// Compares every symbol of the file's symbol table with readelf's listing of it.
void compare_symbols(const std::string& path) {
  SCOPED_TRACE(path);
  std::vector<oftest::RE_SYMBOL> want = oftest::readelf_symbols(path);
  // An empty listing would let both loops below pass without comparing anything.
  ASSERT_FALSE(want.empty());
  OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(path.c_str());
  ASSERT_NE(of, nullptr);
  // The cast is unchecked, so the path must name an ELF file. A null table stays null through it
  // and is caught by the next line.
  ELF_SYMBOL_TABLE* st = static_cast<ELF_SYMBOL_TABLE*>(of->symbol_table());
  ASSERT_NE(st, nullptr);
  EXPECT_STREQ(st->name(), ".symtab");
  ASSERT_EQ(st->symnum(), want.size());
  for (const oftest::RE_SYMBOL& w : want) {
    SCOPED_TRACE(w.num);
    ELF_SYMBOL* s = st->elf_symbol(static_cast<unsigned>(w.num));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->id(), w.num);
    EXPECT_EQ(s->value(), w.value);
    EXPECT_EQ(s->size(), w.size);
    // The listing holds bare names, so FUNC becomes STT_FUNC before it is compared; binding and
    // visibility get their prefixes the same way.
    EXPECT_EQ(std::string("STT_") + w.type, ELF_SYMBOL::st_type_name(ELF32_ST_TYPE(s->sym().st_info)));
    EXPECT_EQ(std::string("STB_") + w.bind, ELF_SYMBOL::st_bind_name(ELF32_ST_BIND(s->sym().st_info)));
    EXPECT_EQ(std::string("STV_") + w.vis, ELF_SYMBOL::st_visibility_name(s->visibility()));
    EXPECT_EQ(ndx_text(s), w.ndx);
    // For a SECTION symbol the listed name is held against the name of its section further down,
    // not against the symbol's own name.
    if (w.type != "SECTION") {
      EXPECT_STREQ(s->name(), w.name.c_str());
    }
    // The symbol's section is the one its index names.
    if (s->refs_section()) {
      ASSERT_NE(s->section(), nullptr);
      EXPECT_EQ(s->section()->id(), s->section_id());
      if (w.type == "SECTION") {
        EXPECT_STREQ(s->section()->name(), w.name.c_str());
      }
    } else {
      EXPECT_EQ(s->section(), nullptr);
    }
    // Kinds follow the section index.
    int kind = w.ndx == "UND" ? OFSK_UNDEFINED : w.ndx == "ABS" ? OFSK_ABSOLUTE
             : w.ndx == "COM" ? OFSK_COMMON : OFSK_DEFINED;
    EXPECT_EQ(s->kind(), kind);
    // A binding other than these three must come back as OFSB_UNKNOWN.
    int binding = w.bind == "LOCAL" ? OFSB_LOCAL : w.bind == "GLOBAL" ? OFSB_GLOBAL
                : w.bind == "WEAK" ? OFSB_WEAK : OFSB_UNKNOWN;
    EXPECT_EQ(s->binding(), binding);
  }
  // Lookup by name finds the first symbol of that name.
  for (const oftest::RE_SYMBOL& w : want) {
    if (w.name.empty() || w.type == "SECTION") continue;
    OF_SYMBOL* s = st->symbol_name(w.name.c_str());
    ASSERT_NE(s, nullptr) << w.name;
    // Names can repeat. If one stands at 4 and 9, the pass for 4 accepts no id above 4, so a
    // lookup that returned 9 would fail.
    EXPECT_LE(s->id(), w.num);
    EXPECT_STREQ(s->name(), w.name.c_str());
  }
  EXPECT_EQ(st->symbol_name("no such symbol, surely"), nullptr);
  // Ids run from 0 to symnum() - 1, which makes symnum() the first one out of range.
  EXPECT_EQ(st->symbol(st->symnum()), nullptr);
  // Checked after the two failed lookups, so a miss must return null without setting the file's
  // error.
  EXPECT_FALSE(of->error_is_set()) << of->error_text();
  delete of;
}

TEST(SymReadelf, ObjectsAndExecutablesMatchReadelf) {
  if (!oftest::have_tool("readelf")) GTEST_SKIP() << "readelf missing";
  std::vector<std::string> files = oftest::built_files();
  ASSERT_FALSE(files.empty());
  // A failed ASSERT in compare_symbols leaves only that call, and the remaining files are still
  // compared.
  for (const std::string& f : files) compare_symbols(f);
}

TEST(SymReadelf, KorrinProgramsMatchReadelf) {
  if (!oftest::have_tool("readelf")) GTEST_SKIP() << "readelf missing";
  std::vector<oftest::PROGRAM> programs = oftest::korrin_programs_with_isa();
  ASSERT_FALSE(programs.empty());
  // One program per folder keeps the test quick; the loader symbols are checked for all below.
  std::string last_dir;
  for (const oftest::PROGRAM& p : programs) {
    std::string dir = p.path.substr(0, p.path.rfind('/'));
    // Only the previous folder is remembered, so one program per folder holds only while a
    // folder's programs are adjacent in the list.
    if (dir == last_dir) continue;
    last_dir = dir;
    compare_symbols(p.path);
  }
}

TEST(SymLookup, KorrinProgramsHaveTheLoaderSymbols) {
  std::vector<oftest::PROGRAM> programs = oftest::korrin_programs_with_isa();
  ASSERT_FALSE(programs.empty());
  for (const oftest::PROGRAM& p : programs) {
    SCOPED_TRACE(p.path);
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(p.path.c_str());
    ASSERT_NE(of, nullptr);
    OF_SYMBOL_TABLE* st = of->symbol_table();
    ASSERT_NE(st, nullptr);
    for (const char* name : {"C$$EXIT", "C$$IO$$", "_CIOBUF_"}) {
      OF_SYMBOL* s = st->symbol_name(name);
      ASSERT_NE(s, nullptr) << name;
      EXPECT_EQ(s->kind(), OFSK_DEFINED);
      EXPECT_EQ(s->binding(), OFSB_GLOBAL);
      ASSERT_NE(s->section(), nullptr);
      // Each lies inside its section.
      EXPECT_GE(s->value(), s->section()->run_addr());
      // The added 1 admits a symbol at the section's very end: with run address 0x100 and size
      // 0x20, 0x120 still passes.
      EXPECT_LT(s->value(), s->section()->run_addr() + s->section()->size() + 1);
    }
    // The lookup is dereferenced unchecked here because the loop above has already asserted that
    // the symbol and its section exist.
    EXPECT_STREQ(st->symbol_name("_CIOBUF_")->section()->name(), ".cio");
    EXPECT_EQ(st->symbol_name("_CIOBUF_")->size(), 1056u);
    // What readelf says about C$$EXIT.
    for (const oftest::RE_SYMBOL& w : oftest::readelf_symbols(p.path))
      if (w.name == "C$$EXIT") {
        EXPECT_EQ(st->symbol_name("C$$EXIT")->value(), w.value);
      }
    EXPECT_EQ(st->symbol_name("___c_args__"), nullptr);
    delete of;
  }
}

}  // namespace
