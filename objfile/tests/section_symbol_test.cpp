// A section's own symbol (the one relocations against the section name): the first symbol of type
// section that lies in it, else a new local one made for it, in ELF and VX-COFF files.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "objfile/OBJEDIT04/elf_symbol.h"
#include "objfile/OBJEDIT04/object_file.h"
#include "objfile/OBJEDIT04/of_section.h"
#include "objfile/OBJEDIT04/of_symbol.h"
#include "objfile/tests/of_test_util.h"
#include "objfile/vxcoff/vxcoff_symbol.h"

using namespace OFE;
using oftest::COMPILER;
using oftest::RE_SYMBOL;
using oftest::SECTION_ROW;

namespace {

TEST(SectionSymbol, FoundInACompiledObjectOrMadeForANewSection) {
  COMPILER arm{"section_symbol_arm", "arm-none-eabi-gcc", "arm-none-eabi-gcc -O1 -c -o"};
  const std::string path = oftest::build_object(arm);
  if (path.empty()) GTEST_SKIP() << "no arm-none-eabi-gcc";
  std::unique_ptr<OBJECT_FILE> of(OBJECT_FILE::new_OBJECT_FILE(path.c_str()));
  ASSERT_NE(of, nullptr);
  OF_SECTION_TABLE* table = of->section_table();
  OF_SYMBOL_TABLE* symbols = of->symbol_table();
  const unsigned before = symbols->symnum();
  // The compiler's section symbols are found, not made again; a function symbol in .text is
  // not taken for it.
  for (const char* name : {".text", ".data", ".rodata"}) {
    SCOPED_TRACE(name);
    OF_SECTION* s = table->section_name(name);
    ASSERT_NE(s, nullptr);
    OF_SYMBOL* sym = s->symbol();
    ASSERT_NE(sym, nullptr);
    EXPECT_EQ(sym->type(), OFST_SECTION);
    EXPECT_EQ(sym->section(), s);
    EXPECT_EQ(s->symbol(), sym);
  }
  EXPECT_EQ(symbols->symnum(), before);
  // A new section gets a local section symbol named after it, once.
  OF_SECTION* fresh = table->new_section(".debug_fresh");
  OF_SYMBOL* made = fresh->symbol();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(symbols->symnum(), before + 1);
  EXPECT_STREQ(made->name(), ".debug_fresh");
  EXPECT_EQ(made->type(), OFST_SECTION);
  EXPECT_EQ(made->binding(), OFSB_LOCAL);
  EXPECT_EQ(made->section(), fresh);
  EXPECT_EQ(fresh->symbol(), made);
  // Renumbered by a purge, the symbol is still the section's.
  OF_SYMBOL* global = symbols->symbol_name("counter");
  ASSERT_NE(global, nullptr);
  symbols->delete_symbol(global->id());
  symbols->purge_deleted_symbols();
  EXPECT_EQ(fresh->symbol(), made);
  EXPECT_EQ(symbols->symnum(), before);
  // Written: readelf sees a local section symbol for the new section.
  fresh->raw_data_map().write(reinterpret_cast<const uint8_t*>("abcd"), 4);
  const std::string out = oftest::temp_dir() + "/section_symbol.o";
  ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
  const std::vector<SECTION_ROW> rows = oftest::readelf_sections(out);
  bool seen = false;
  for (const RE_SYMBOL& s : oftest::readelf_symbols(out))
    if (s.type == "SECTION" && s.ndx != "UND" && oftest::section_name(rows, std::stoul(s.ndx)) == ".debug_fresh") {
      EXPECT_EQ(s.bind, "LOCAL");
      seen = true;
    }
  EXPECT_TRUE(seen);
}

TEST(SectionSymbol, VxcoffSectionSymbolHasStorageClassThreeAndOneAuxiliaryEntry) {
  std::unique_ptr<OBJECT_FILE> of(OBJECT_FILE::new_OBJECT_FILE(OFF_VXCOFF, 3, OFM_KORRIN));
  OF_SECTION* text = of->section_table()->new_section(".text");
  OF_SECTION* data = of->section_table()->new_section(".data");
  OF_SYMBOL_TABLE* symbols = of->symbol_table();
  // .data has a section symbol already (after a symbol that lies in it but is no section's).
  VXCOFF_SYMBOL* object = static_cast<VXCOFF_SYMBOL*>(symbols->new_symbol());
  object->set_name("value");
  object->set_storage_class(C_STAT);
  object->set_section(data);
  VXCOFF_SYMBOL* existing = static_cast<VXCOFF_SYMBOL*>(symbols->new_symbol());
  existing->set_name(".data");
  existing->set_storage_class(C_STAT);
  existing->set_section(data);
  existing->set_auxnum(1);
  EXPECT_EQ(data->symbol(), existing);
  OF_SYMBOL* made = text->symbol();
  ASSERT_NE(made, nullptr);
  VXCOFF_SYMBOL* vx = made->VXCOFF_api();
  ASSERT_NE(vx, nullptr);
  EXPECT_STREQ(made->name(), ".text");
  EXPECT_EQ(vx->storage_class(), C_STAT);
  EXPECT_EQ(vx->auxnum(), 1u);
  EXPECT_EQ(made->type(), OFST_SECTION);
  EXPECT_EQ(made->section(), text);
  EXPECT_EQ(text->symbol(), made);
  EXPECT_EQ(data->symbol(), existing);
}

}  // namespace
