// Relocations of real objects against readelf -r, and the relocation table's editing operations.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/DATA_MAP/data_map.h"
#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/elf_reloc.h"
#include "objfile/OBJEDIT04/elf_section.h"
#include "objfile/OBJEDIT04/elf_symbol.h"
#include "objfile/tests/of_test_util.h"

using namespace OFE;

namespace {

TEST(RelocReadelf, EntriesMatchReadelf) {
  if (!oftest::have_tool("readelf")) GTEST_SKIP();
  std::vector<std::string> files = oftest::built_files();
  ASSERT_FALSE(files.empty());
  bool saw_rela = false;
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    std::vector<oftest::RE_RELOC> want = oftest::readelf_relocs(path);
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(path.c_str());
    ASSERT_NE(of, nullptr);
    ELF_SECTION_TABLE* t = of->ELF_api()->elf_section_table();
    size_t k = 0;
    for (unsigned i = 1; i < t->scnnum(); ++i) {
      ELF_SECTION* s = t->elf_section(i);
      if (!s || !s->rel_or_rela_type()) continue;
      ELF_RELOC_TABLE* rt = s->reloc_table_api();
      ASSERT_NE(rt, nullptr);
      EXPECT_EQ(rt->reloc_size(), s->rela_type() ? 12u : 8u);
      EXPECT_EQ(rt->section_relocated(), t->elf_section(s->sh_info()));
      ELF_SYMBOL_TABLE* st = rt->symbol_table();
      ASSERT_NE(st, nullptr);
      // The relocated section lists the table.
      bool listed = false;
      for (unsigned j = 0; j < rt->section_relocated()->reloc_table_num(); ++j)
        listed |= rt->section_relocated()->reloc_table(j) == rt;
      EXPECT_TRUE(listed);
      for (unsigned j = 0; j < rt->relnum(); ++j, ++k) {
        ASSERT_LT(k, want.size());
        const oftest::RE_RELOC& w = want[k];
        EXPECT_EQ(w.section, s->name());
        ELF_RELOC* r = rt->elf_reloc(j);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->offset(), w.offset);
        EXPECT_EQ(r->r_info(), w.info);
        EXPECT_EQ(r->sym_id(), w.info >> 8);
        ASSERT_NE(r->type(), nullptr);
        EXPECT_EQ(r->type()->number, w.info & 0xff);
        if (s->rela_type()) {
          saw_rela = true;
          if (w.has_addend) {
            EXPECT_EQ(r->addend(), w.addend);
          }
        } else {
          EXPECT_EQ(r->addend(), 0);
        }
        // In an object file the offset is relative to the relocated section's address (0 here).
        EXPECT_EQ(r->scnrel_offset(), r->offset() - rt->section_relocated()->run_addr());
      }
    }
    EXPECT_EQ(k, want.size());
    delete of;
  }
  EXPECT_TRUE(saw_rela);
}

// An in-memory Korrin object with a text section, a symbol table and a relocation section.
struct KORRIN_OBJ {
  OBJECT_FILE* of;
  ELF_SECTION* text;
  ELF_SECTION* rel;
  ELF_SYMBOL_TABLE* st;
  ELF_RELOC_TABLE* rt;
  explicit KORRIN_OBJ(bool rela) {
    of = OBJECT_FILE::new_OBJECT_FILE(2, 4, 6);
    ELF_SECTION_TABLE* t = of->ELF_api()->elf_section_table();
    text = static_cast<ELF_SECTION*>(t->new_section(".text"));
    text->set_size(64);
    st = static_cast<ELF_SYMBOL_TABLE*>(of->symbol_table());
    rel = static_cast<ELF_SECTION*>(t->new_section(rela ? ".rela.text" : ".rel.text"));
    rel->set_sh_info(text->id());
    rel->set_sh_link(st->section()->id());
    rt = rel->reloc_table_api();
  }
  ~KORRIN_OBJ() { delete of; }
  ELF_RELOC* add(unsigned long offset, unsigned long type, OF_SYMBOL* sym) {
    ELF_RELOC* r = static_cast<ELF_RELOC*>(rt->new_reloc());
    r->set_type(of->machine_reloc_type(type));
    r->set_offset(offset);
    if (sym) r->set_sym_id(sym->id());
    return r;
  }
};

TEST(RelocTable, EntrySizesFollowNameAndEntsize) {
  OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(2, 4, 6);
  ELF_SECTION_TABLE* t = of->ELF_api()->elf_section_table();
  ELF_SECTION* a = static_cast<ELF_SECTION*>(t->new_section(".rela.text"));
  a->set_type(SHT_RELA);
  a->set_entsize(0);
  ELF_SECTION* b = static_cast<ELF_SECTION*>(t->new_section(".rel.text"));
  b->set_entsize(0);
  ELF_SECTION* c = static_cast<ELF_SECTION*>(t->new_section(".rel.data"));
  c->set_entsize(16);
  EXPECT_EQ(a->reloc_table_api()->reloc_size(), 12u);
  EXPECT_EQ(b->reloc_table_api()->reloc_size(), 8u);
  EXPECT_EQ(c->reloc_table_api()->reloc_size(), 16u);
  EXPECT_EQ(t->new_section(".data")->ELF_api()->reloc_table_api(), nullptr);
  delete of;
}

TEST(RelocTable, SortFindDeleteAndFields) {
  KORRIN_OBJ k(false);
  OF_SYMBOL* sym = k.st->new_symbol();
  sym->set_name("target");
  ELF_RELOC* r0 = k.add(8, 1, sym);
  ELF_RELOC* r1 = k.add(4, 1, sym);
  ELF_RELOC* r2 = k.add(8, 2, sym);
  // set_sym_id keeps the type byte.
  r0->set_sym_id(0x1234);
  EXPECT_EQ(r0->r_info(), 0x123401u);
  r0->set_sym_id(sym->id());
  EXPECT_EQ(k.rt->relnum(), 3u);
  OF_RELOC* found = k.rt->reloc_offset_type(8, nullptr, 0);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found, r0);
  EXPECT_EQ(found->id(), 1u);
  EXPECT_EQ(k.rt->reloc(0), r1);
  EXPECT_EQ(k.rt->reloc(2), r2);
  EXPECT_EQ(k.rt->reloc_offset_type(8, nullptr, 2), r2);
  EXPECT_EQ(k.rt->reloc_offset_type(8, k.of->machine_reloc_type(2), 0), r2);
  EXPECT_EQ(k.rt->reloc_offset_type(8, k.of->machine_reloc_type(3), 0), nullptr);
  EXPECT_EQ(k.rt->reloc_offset_type(12, nullptr, 0), nullptr);
  EXPECT_EQ(k.rt->reloc(3), nullptr);
  EXPECT_STREQ(r0->sym_name(), "target");
  EXPECT_EQ(r0->symbol(), sym);
  EXPECT_EQ(r0->addend(), 0);
  EXPECT_TRUE(k.rt->refs_section(nullptr) == false);
  // Deleting two of three and purging renumbers the rest.
  k.rt->delete_reloc(0);
  k.rt->delete_reloc(2);
  EXPECT_TRUE(r1->is_deleted());
  k.rt->purge_deleted_relocs();
  ASSERT_EQ(k.rt->relnum(), 1u);
  EXPECT_EQ(k.rt->reloc(0), r0);
  EXPECT_EQ(r0->id(), 0u);
  EXPECT_FALSE(r0->is_deleted());
  // ELF entries cannot be internal.
  r0->set_internal();
  EXPECT_STREQ(k.of->error_text(), "ELF relocation entries cannot be made internal");
}

TEST(RelocTable, ScnrelOffsetDependsOnFileType) {
  KORRIN_OBJ k(true);
  k.text->set_run_addr(0x100);
  ELF_RELOC* r = k.add(0x140, 1, nullptr);
  EXPECT_EQ(r->scnrel_offset(), 0x40u);
  r->set_scnrel_offset(0x48);
  EXPECT_EQ(r->offset(), 0x148u);
  k.of->set_file_type(2);
  EXPECT_EQ(r->scnrel_offset(), 0x148u);
}

// The lock keeps every entry with a type, also of a type number the machine does not register
// (written back as it was read), drops entries without one, sorts and writes.
TEST(RelocTable, LockKeepsEveryTypedEntrySortsAndWrites) {
  KORRIN_OBJ k(true);
  OF_SYMBOL* a = k.st->new_symbol();
  a->set_name("a");
  a->set_binding(OFSB_GLOBAL);
  a->set_section(k.text);
  OF_SYMBOL* b = k.st->new_symbol();
  b->set_name("b");
  b->set_binding(OFSB_LOCAL);
  b->set_section(k.text);
  k.add(0x10, 1, a);
  k.add(0x08, 9, b);
  k.add(0x0c, 200, a);  // a type number the Korrin database does not register
  k.add(0x04, 1, a)->set_type(nullptr);
  ASSERT_EQ(k.of->set_state(1), 0) << k.of->error_text();
  ASSERT_EQ(k.rt->relnum(), 3u);
  // Locals come first in the symbol table, so "b" is 1 and "a" 2, and the entries follow (also
  // the one without a template: its symbol index is renumbered all the same).
  EXPECT_EQ(b->id(), 1u);
  EXPECT_EQ(a->id(), 2u);
  ELF_RELOC* r0 = static_cast<ELF_RELOC*>(k.rt->reloc(0));
  ELF_RELOC* r1 = static_cast<ELF_RELOC*>(k.rt->reloc(1));
  ELF_RELOC* r2 = static_cast<ELF_RELOC*>(k.rt->reloc(2));
  EXPECT_EQ(r0->offset(), 0x08u);
  EXPECT_EQ(r0->sym_id(), 1u);
  EXPECT_EQ(r1->offset(), 0x0cu);
  EXPECT_EQ(r1->type()->number, 200u);
  EXPECT_EQ(r1->r_info(), (2u << 8) | 200u);
  EXPECT_EQ(r2->offset(), 0x10u);
  EXPECT_EQ(r2->sym_id(), 2u);
  EXPECT_EQ(k.rel->section_header().sh_entsize, 12u);
  DATA_MAP& d = k.rel->raw_data_map();
  ASSERT_EQ(d.size(), 36u);
  d.seek(0);
  EXPECT_EQ(d.UINT32_read(), 0x08u);
  EXPECT_EQ(d.UINT32_read(), (1u << 8) | 9u);
  // Setters of a locked table write the entry at once.
  r2->set_offset(0x20);
  d.seek(24);
  EXPECT_EQ(d.UINT32_read(), 0x20u);
}

}  // namespace

// A section's relocation tables seen from the section: which sections they refer to (through
// their symbols, also for types the machine does not describe), unloading and clearing them.
TEST(RelocTable, SectionViewOfItsRelocations) {
  std::string obj;
  for (const oftest::SAMPLE& s : oftest::corpus())
    if (s.label == "i386_obj.o") obj = s.path;
  if (obj.empty()) GTEST_SKIP() << "gcc -m32 missing";
  OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(obj.c_str());
  ASSERT_NE(of, nullptr);
  OF_SECTION_TABLE* t = of->section_table();
  OF_SECTION* helper = t->section_name(".text.helper");
  ASSERT_NE(helper, nullptr);
  ASSERT_EQ(helper->reloc_table_num(), 1u);
  EXPECT_EQ(helper->reloc_table(0)->relnum(), 6u);
  // counter is in .data, msg's section symbol names .rodata; nothing of .bss or .comment.
  EXPECT_TRUE(helper->refs_section(t->section_name(".data")->id()));
  EXPECT_TRUE(helper->refs_section(t->section_name(".rodata")->id()));
  EXPECT_FALSE(helper->refs_section(t->section_name(".comment")->id()));
  EXPECT_FALSE(helper->refs_section(t->scnnum() + 5));
  // Unloading keeps what an unmodified table reads again; clearing empties it.
  helper->unload_relocs();
  EXPECT_EQ(helper->reloc_table(0)->relnum(), 6u);
  EXPECT_NE(helper->reloc_table(0)->reloc(2), nullptr);
  helper->clear_relocs();
  EXPECT_EQ(helper->reloc_table(0)->relnum(), 0u);
  // The null section has no relocations.
  EXPECT_EQ(t->section(0)->reloc_table_num(), 0u);
  delete of;
}

// A relocation added at the end of .text, or one moved there, whose field runs past the section's
// end goes at the save with a warning (code 4), as a shrunk section's do; the entries the file held
// in place stay, and the linker takes the object. i386 and ARM, both byte orders.
TEST(RelocEdits, EntriesAddedOrMovedPastTheEndOfTheirSectionGoWithAWarning) {
  const char* source = "int counter = 3;\nint f(int x) { return x + counter; }\n";
  struct CASE {
    const char* label;
    const char* tool;
    const char* compile;
    const char* type;  // a 32-bit data relocation
    const char* link;  // links $OBJ into $OUT
  } cases[] = {
      {"past_i386.o", "gcc", "gcc -m32 -O1 -fno-pic -c -o $OUT rel.c", "R_386_32",
       "ld -m elf_i386 -e f -o $OUT $OBJ"},
      {"past_arm_le.o", "arm-none-eabi-gcc", "arm-none-eabi-gcc -O1 -c -o $OUT rel.c", "R_ARM_ABS32",
       "arm-none-eabi-ld -EL -e f -o $OUT $OBJ"},
      {"past_arm_be.o", "arm-none-eabi-gcc", "arm-none-eabi-gcc -O1 -mbig-endian -c -o $OUT rel.c", "R_ARM_ABS32",
       "arm-none-eabi-ld -EB -e f -o $OUT $OBJ"},
  };
  struct EDIT {
    const char* what;
    bool add;            // a new entry; else the file's last one (of the type below) moves
    unsigned long back;  // bytes before the section's end
  } edits[] = {{"added one byte before the end", true, 1}, {"moved two bytes before the end", false, 2}};
  int tried = 0;
  for (const CASE& c : cases) {
    std::string obj = oftest::built_input(c.label, c.tool, c.compile, {{"rel.c", source}});
    if (obj.empty()) continue;
    ++tried;
    size_t held = 0;
    for (const oftest::RE_RELOC& r : oftest::readelf_relocs(obj)) held += r.section == ".rel.text";
    ASSERT_GT(held, 0u);
    for (const EDIT& e : edits) {
      SCOPED_TRACE(std::string(c.label) + ", " + e.what);
      OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(obj.c_str());
      ASSERT_NE(of, nullptr);
      ELF_SECTION* text = static_cast<ELF_SECTION*>(of->section_table()->section_name(".text"));
      ELF_SECTION* rel = static_cast<ELF_SECTION*>(of->section_table()->section_name(".rel.text"));
      ASSERT_TRUE(text && rel);
      ELF_RELOC_TABLE* t = rel->reloc_table_api();
      OF_RELOC* r = t->reloc_offset_type(t->reloc(t->relnum() - 1)->offset(), of->machine_reloc_type(c.type));
      ASSERT_NE(r, nullptr);
      if (e.add) {
        OF_RELOC* first = r;
        r = t->new_reloc();
        r->set_type(of->machine_reloc_type(c.type));
        r->set_sym_id(first->sym_id());
      }
      r->set_offset(text->size() - e.back);
      std::string out = oftest::temp_dir() + "/" + std::to_string(&e - edits) + c.label;
      ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
      EXPECT_EQ(of->error_code(), OFE_WARNING);
      EXPECT_NE(std::string(of->error_text()).find("in section \".rel.text\" lies past the end of section \".text\""),
                std::string::npos)
          << of->error_text();
      EXPECT_EQ(of->error_count(), 1u);
      delete of;
      EXPECT_EQ(oftest::readelf_complaints(out), std::vector<std::string>());
      size_t kept = 0;
      for (const oftest::RE_RELOC& x : oftest::readelf_relocs(out)) kept += x.section == ".rel.text";
      EXPECT_EQ(kept, e.add ? held : held - 1);
      std::string cmd = c.link;
      cmd.replace(cmd.find("$OUT"), 4, out + ".x");
      cmd.replace(cmd.find("$OBJ"), 4, out);
      int st = 0;
      EXPECT_EQ(oftest::run(cmd, &st), "");
      EXPECT_EQ(st, 0);
    }
  }
  if (tried == 0) GTEST_SKIP() << "gcc -m32 and arm-none-eabi-gcc missing";
}

// The type's view of its template: sizes and predicates, and the answers without a template.
TEST(RelocTypes, TypesAnswerForTheirTemplates) {
  OF_RELOC_TEMPLATE templ{0x123, "T", OFRT_IS_SYMREL | OFRT_IS_DISP, 0xfffffffcu, 1, 16, 8, 32, 2};
  OF_RELOC_TYPE with{"R_WITH", 7, 0x123, &templ}, without{"R_WITHOUT", 8, 0, nullptr};
  EXPECT_EQ(with.id(), 0x123u);
  EXPECT_EQ(with.pc_mask(), 0xfffffffcu);
  EXPECT_EQ(with.field_size(), 16u);
  EXPECT_EQ(with.field_offset(), 8u);
  EXPECT_EQ(with.container_size(), 32u);
  EXPECT_EQ(with.scale(), 2u);
  EXPECT_TRUE(with.is_symrel());
  EXPECT_TRUE(with.is_disp());
  EXPECT_FALSE(with.is_mathrel() || with.is_pushrel() || with.is_marker() || with.is_fldrel() || with.is_const() ||
               with.is_spc());
  EXPECT_EQ(without.pc_mask(), 0xffffffffu);
  EXPECT_EQ(without.field_size() + without.field_offset() + without.container_size() + without.scale(), 0u);
  EXPECT_FALSE(without.is_symrel() || without.is_disp() || without.is_marker());
}
