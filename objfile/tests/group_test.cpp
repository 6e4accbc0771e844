// Section groups: COMDAT groups of real objects against readelf -g, and the group table's editing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/DATA_MAP/data_map.h"
#include "base/FILEIO/fhm.h"
#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/elf_reloc.h"
#include "objfile/OBJEDIT04/elf_section.h"
#include "objfile/OBJEDIT04/elf_symbol.h"
#include "objfile/OBJEDIT04/of_group.h"
#include "objfile/tests/of_test_util.h"

using namespace OFE;

namespace {

std::string group_object() {
  for (const oftest::BUILD& b : oftest::builds())
    if (std::string(b.label) == "gpp_m32.o") return oftest::build(b);
  return "";
}

TEST(GroupReadelf, ComdatGroupsMatchReadelf) {
  std::string path = group_object();
  if (path.empty() || !oftest::have_tool("readelf")) GTEST_SKIP() << "g++ -m32 or readelf missing";
  std::vector<oftest::RE_GROUP> want = oftest::readelf_groups(path);
  ASSERT_FALSE(want.empty());
  OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(path.c_str());
  ASSERT_NE(of, nullptr);
  ELF_SECTION_TABLE* t = of->ELF_api()->elf_section_table();
  size_t k = 0;
  for (unsigned i = 1; i < t->scnnum(); ++i) {
    ELF_SECTION* s = t->elf_section(i);
    if (!s->group_type()) {
      EXPECT_EQ(s->group_api(), nullptr);
      continue;
    }
    ASSERT_LT(k, want.size());
    const oftest::RE_GROUP& w = want[k++];
    SCOPED_TRACE(w.signature);
    EXPECT_EQ(i, w.index);
    ELF_GROUP_TABLE* g = s->elf_group_api();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->comdat_flag(), w.comdat);
    EXPECT_STREQ(g->name(), w.name.c_str());
    ASSERT_NE(g->symbol(), nullptr);
    EXPECT_STREQ(g->symbol()->name(), w.signature.c_str());
    ASSERT_EQ(g->memnum(), w.members.size());
    for (unsigned m = 0; m < g->memnum(); ++m) {
      EXPECT_EQ(g->member_id(m), w.members[m]);
      ASSERT_NE(g->member(m), nullptr);
      // Members know their group and carry SHF_GROUP.
      EXPECT_EQ(g->member(m)->group(), g);
      EXPECT_TRUE(static_cast<ELF_SECTION*>(g->member(m))->flags() & SHF_GROUP);
    }
  }
  EXPECT_EQ(k, want.size());
  delete of;
}

TEST(GroupReadelf, LockedCopyKeepsTheGroups) {
  std::string path = group_object();
  if (path.empty() || !oftest::have_tool("readelf")) GTEST_SKIP();
  std::vector<oftest::RE_GROUP> before = oftest::readelf_groups(path);
  OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(path.c_str());
  ASSERT_NE(of, nullptr);
  std::string out = oftest::temp_dir() + "/group_copy.o";
  ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
  delete of;
  int st = 0;
  std::string text = oftest::run("readelf -g -s -r -W " + out, &st);
  EXPECT_EQ(st, 0) << text;
  EXPECT_EQ(text.find("Warning"), std::string::npos) << text;
  std::vector<oftest::RE_GROUP> after = oftest::readelf_groups(out);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].signature, before[i].signature);
    EXPECT_EQ(after[i].members.size(), before[i].members.size());
    EXPECT_TRUE(after[i].comdat);
  }
}

// A section that leaves its group takes its relocation sections along: a group holding the
// relocations of a section outside it is one the linker does not read ("file format not
// recognized"). The macro information of -g3 is in COMDAT groups of .debug_macro and (where the
// target relocates it) its relocations; each such group's .debug_macro leaves in turn.
TEST(GroupEdits, AMemberLeavesWithItsRelocations) {
  struct CASE {
    const char* label;
    const char* tool;
    const char* compile;
    const char* link;  // ld -r of the output, appended
  } cases[] = {
      {"group_macros_i386.o", "gcc", "gcc -m32 -g3 -c -o $OUT m.c", "ld -m elf_i386 -r -o /dev/null "},
      {"group_macros_armel.o", "arm-none-eabi-gcc", "arm-none-eabi-gcc -g3 -c -o $OUT m.c",
       "arm-none-eabi-ld -EL -r -o /dev/null "},
      {"group_macros_armeb.o", "arm-none-eabi-gcc", "arm-none-eabi-gcc -mbig-endian -g3 -c -o $OUT m.c",
       "arm-none-eabi-ld -EB -r -o /dev/null "},
  };
  int tried = 0;
  for (const CASE& c : cases) {
    const std::string in =
        oftest::built_input(c.label, c.tool, c.compile, {{"m.c", "#define TWO 2\nint f(void) { return TWO; }\n"}});
    if (in.empty()) continue;
    SCOPED_TRACE(c.label);
    const std::vector<oftest::RE_GROUP> groups = oftest::readelf_groups(in);
    for (const oftest::RE_GROUP& group : groups) {
      std::unique_ptr<OBJECT_FILE> of(OBJECT_FILE::new_OBJECT_FILE(in.c_str()));
      ASSERT_NE(of, nullptr);
      ELF_SECTION_TABLE* t = of->ELF_api()->elf_section_table();
      OF_GROUP_TABLE* g = t->elf_section(static_cast<unsigned>(group.index))->group_api();
      ASSERT_NE(g, nullptr);
      ELF_SECTION* relocations = g->memnum() == 2 ? static_cast<ELF_SECTION*>(g->member(1)) : nullptr;
      if (!relocations || !relocations->rel_or_rela_type()) continue;
      OF_SECTION* macros = g->member(0);
      ASSERT_EQ(relocations->sh_info(), macros->id());
      g->delete_member(macros);
      EXPECT_EQ(relocations->group(), nullptr);
      const std::string out = oftest::temp_dir() + "/left_" + std::to_string(tried++) + "_" + c.label;
      ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
      of.reset();
      // The group emptied leaves the file; the others keep their members.
      const std::vector<oftest::RE_GROUP> after = oftest::readelf_groups(out);
      EXPECT_EQ(after.size(), groups.size() - 1);
      EXPECT_TRUE(oftest::readelf_complaints(out).empty());
      int st = 0;
      const std::string log = oftest::run(c.link + out, &st);
      EXPECT_EQ(st, 0) << log;
    }
  }
  if (tried == 0) GTEST_SKIP() << "no object whose groups hold relocations (arm-none-eabi-gcc missing)";
}

// A section put into a group takes its relocation sections along, as it takes them out when it
// leaves: a group member relocated from a section outside the group is a file the linker stops on
// (an emptied relocation section, which stays in the file, makes ld -r fail an assertion). Code
// sections of i386 and ARM Thumb objects (both byte orders), one of them with its relocations
// deleted before or after it joins, and .comment go into a new COMDAT group: the relocation
// sections are members, carry SHF_GROUP, and ld -r links the saved object.
TEST(GroupEdits, AMemberJoinsWithItsRelocations) {
  struct OBJECT {
    const char* label;
    const char* tool;
    const char* compile;
    const char* link;  // ld -r, the output and then the input appended
  } objects[] = {
      {"group_join_i386.o", "gcc", "gcc -m32 -O0 -fno-pic -ffunction-sections -c -o $OUT j.c", "ld -m elf_i386 -r -o "},
      {"group_join_thumb_le.o", "arm-none-eabi-gcc", "arm-none-eabi-gcc -mthumb -O0 -ffunction-sections -c -o $OUT j.c",
       "arm-none-eabi-ld -EL -r -o "},
      {"group_join_thumb_be.o", "arm-none-eabi-gcc",
       "arm-none-eabi-gcc -mthumb -mbig-endian -O0 -ffunction-sections -c -o $OUT j.c", "arm-none-eabi-ld -EB -r -o "},
  };
  struct MEMBERS {
    std::vector<std::string> names;  // the first names the signature: its function
    std::string emptied;             // the member whose relocations are deleted
    bool emptied_first;              // before the group is made, else after
  } sets[] = {
      {{".text._start", ".comment"}, ".text._start", true},
      {{".text.first", ".text.second", ".comment"}, ".text.first", false},
  };
  const char* source =
      "int counter = 3;\n"
      "int first(int x) { return x + counter; }\n"
      "int second(int x) { return first(x) * 2 + counter; }\n"
      "int _start(void) { return second(1); }\n";
  if (!oftest::have_tool("readelf")) GTEST_SKIP() << "readelf missing";
  int tried = 0;
  for (const OBJECT& o : objects) {
    const std::string in = oftest::built_input(o.label, o.tool, o.compile, {{"j.c", source}});
    if (in.empty()) continue;
    for (const MEMBERS& set : sets) {
      SCOPED_TRACE(std::string(o.label) + ", group of " + set.names[0]);
      std::unique_ptr<OBJECT_FILE> of(OBJECT_FILE::new_OBJECT_FILE(in.c_str()));
      ASSERT_NE(of, nullptr);
      ELF_SECTION_TABLE* t = of->ELF_api()->elf_section_table();
      auto section = [t](const std::string& name) { return static_cast<ELF_SECTION*>(t->section_name(name.c_str())); };
      auto empty_relocations = [&]() {
        ELF_SECTION* s = section(set.emptied);
        ASSERT_EQ(s->reloc_table_num(), 1u);
        OF_RELOC_TABLE* r = s->reloc_table(0);
        ASSERT_GT(r->relnum(), 0u);
        for (unsigned i = 0; i < r->relnum(); ++i) r->delete_reloc(i);
      };
      if (set.emptied_first) empty_relocations();
      const std::string signature = set.names[0].substr(std::strlen(".text."));
      OF_SYMBOL* sig = of->symbol_table()->symbol_name(signature.c_str());
      ASSERT_NE(sig, nullptr);
      OF_GROUP_TABLE* g = t->new_group(".group");
      g->set_symbol(sig);
      g->set_comdat_flag();
      std::set<std::string> want;
      for (const std::string& name : set.names) {
        ELF_SECTION* s = section(name);
        ASSERT_NE(s, nullptr) << name;
        g->add_member(s);
        want.insert(name);
        // Each relocation section of the member is a member now.
        for (unsigned i = 0; i < s->reloc_table_num(); ++i) {
          ELF_SECTION* r = s->reloc_table(i)->ELF_api()->section();
          EXPECT_EQ(r->group(), g) << r->name();
          EXPECT_TRUE(r->flags() & SHF_GROUP) << r->name();
          want.insert(r->name());
        }
      }
      ASSERT_TRUE(want.count(".rel" + set.emptied));
      if (!set.emptied_first) empty_relocations();
      const std::string out = oftest::temp_dir() + "/joined_" + std::to_string(tried++) + "_" + o.label;
      ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
      of.reset();
      EXPECT_EQ(oftest::readelf_complaints(out), std::vector<std::string>());
      // The saved group holds the members and every relocation section of them, each marked.
      const std::vector<oftest::SECTION_ROW> rows = oftest::readelf_sections(out);
      std::set<std::string> got;
      for (const oftest::RE_GROUP& group : oftest::readelf_groups(out))
        if (group.signature == signature)
          for (unsigned long m : group.members) got.insert(oftest::section_name(rows, m));
      std::set<std::string> relocating;  // the relocation sections of the members in the file
      for (const oftest::SECTION_ROW& r : rows)
        if (r.type == "REL" && got.count(oftest::section_name(rows, r.info))) relocating.insert(r.name);
      for (const std::string& r : relocating) EXPECT_TRUE(got.count(r)) << r << " relocates a member from outside";
      for (const oftest::SECTION_ROW& r : rows) {
        if (got.count(r.name)) {
          EXPECT_NE(r.flags.find('G'), std::string::npos) << r.name;
        }
      }
      for (const std::string& name : want) {
        if (name != ".rel" + set.emptied) {
          EXPECT_TRUE(got.count(name)) << name;
        }
      }
      int st = 0;
      const std::string log = oftest::run(o.link + out + ".r " + out, &st);
      EXPECT_EQ(st, 0) << log;
    }
  }
  if (tried == 0) GTEST_SKIP() << "gcc -m32 and arm-none-eabi-gcc missing";
}

// A Korrin object in memory with a few sections and a group section.
struct GROUP_OBJ {
  OBJECT_FILE* of;
  ELF_SECTION_TABLE* t;
  ELF_SECTION* gs;
  GROUP_OBJ() {
    of = OBJECT_FILE::new_OBJECT_FILE(2, 4, 6);
    t = of->ELF_api()->elf_section_table();
    for (int i = 0; i < 8; ++i) t->new_section((".text." + std::to_string(i)).c_str());
    gs = static_cast<ELF_SECTION*>(t->new_section(".group"));
    gs->set_type(SHT_GROUP);
  }
  ~GROUP_OBJ() { delete of; }
  void set_data(const std::vector<uint32_t>& words) {
    DATA_MAP& d = gs->raw_data_map();
    d.clear();
    for (uint32_t w : words) d.UINT32_write(w);
  }
};

TEST(GroupTable, ReadsFlagsAndMembers) {
  GROUP_OBJ o;
  o.set_data({1, 5, 7});
  ELF_GROUP_TABLE* g = o.gs->elf_group_api();
  EXPECT_EQ(g->memnum(), 2u);
  EXPECT_EQ(g->member_id(0), 5u);
  EXPECT_EQ(g->member_id(1), 7u);
  EXPECT_TRUE(g->comdat_flag());
  EXPECT_EQ(o.t->section(5)->group(), g);
  EXPECT_EQ(o.t->section(7)->group(), g);
  EXPECT_EQ(o.t->section(6)->group(), nullptr);
  EXPECT_EQ(g->section_api(), o.gs);
  EXPECT_STREQ(g->comdat_flag_name(), "GRP_COMDAT");
}

TEST(GroupTable, FlagsOnlyAndShortSectionsHaveNoMembers) {
  for (std::vector<uint32_t> words : {std::vector<uint32_t>{1}, std::vector<uint32_t>{}}) {
    GROUP_OBJ o;
    o.set_data(words);
    ELF_GROUP_TABLE* g = o.gs->elf_group_api();
    EXPECT_EQ(g->memnum(), 0u);
    std::string path = oftest::temp_dir() + "/group_text.txt";
    FHM_FILE* f = FILE_HANDLE_MANAGER::FHM()->open(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(g->save_text(f), 0);
    FILE_HANDLE_MANAGER::FHM()->close(f);
    EXPECT_EQ(oftest::read_file(path), "");
  }
}

TEST(GroupTable, MembersAddDeletePurgeAndRenumber) {
  GROUP_OBJ o;
  o.set_data({1, 2, 3, 4});
  ELF_GROUP_TABLE* g = o.gs->elf_group_api();
  EXPECT_EQ(g->add_member(o.t->section(6)), 3u);
  EXPECT_EQ(g->memnum(), 4u);
  EXPECT_TRUE(static_cast<ELF_SECTION*>(o.t->section(6))->flags() & SHF_GROUP);
  g->delete_member(o.t->section(3));
  EXPECT_EQ(g->memnum(), 4u);
  EXPECT_EQ(o.t->section(3)->group(), nullptr);
  g->purge_deleted_members();
  ASSERT_EQ(g->memnum(), 3u);
  EXPECT_EQ(g->member_id(0), 2u);
  EXPECT_EQ(g->member_id(1), 4u);
  EXPECT_EQ(g->member_id(2), 6u);
  RECORD_MAP<unsigned long> map;
  for (unsigned i = 0; i < 10; ++i) map[i] = i;
  map[4] = ~0ul;
  map[6] = 5;
  g->update_section_refs(map);
  ASSERT_EQ(g->memnum(), 2u);
  EXPECT_EQ(g->member_id(0), 2u);
  EXPECT_EQ(g->member_id(1), 5u);
}

TEST(GroupTable, RelocationSectionsFollowTheirSectionIn) {
  GROUP_OBJ o;
  o.set_data({1});
  ELF_GROUP_TABLE* g = o.gs->elf_group_api();
  ELF_SECTION* text1 = o.t->elf_section(1);
  ELF_SECTION* text2 = o.t->elf_section(2);
  text1->new_reloc(false);
  // Relocations of .text.2 put into the group by themselves (a file that says so) go to the group of
  // the section they relocate.
  text2->new_reloc(false);
  ELF_SECTION* rel2 = text2->reloc_table(0)->ELF_api()->section();
  g->add_member(rel2);
  EXPECT_EQ(g->add_member(text1), 1u);
  ASSERT_EQ(g->memnum(), 3u);
  ELF_SECTION* rel1 = static_cast<ELF_SECTION*>(g->member(2));
  ASSERT_NE(rel1, nullptr);
  EXPECT_EQ(std::string(rel1->name()), std::string(".rel") + text1->name());
  EXPECT_EQ(rel1->group(), g);
  EXPECT_TRUE(rel1->flags() & SHF_GROUP);
  // A relocation section made for a member is a member.
  text1->new_reloc(true);
  ASSERT_EQ(g->memnum(), 4u);
  EXPECT_EQ(std::string(g->member(3)->name()), std::string(".rela") + text1->name());
  EXPECT_TRUE(static_cast<ELF_SECTION*>(g->member(3))->flags() & SHF_GROUP);
  ELF_SECTION* other = static_cast<ELF_SECTION*>(o.t->new_section(".group"));
  other->set_type(SHT_GROUP);
  ELF_GROUP_TABLE* g2 = other->elf_group_api();
  g2->add_member(text2);
  EXPECT_EQ(rel2->group(), g2);
  EXPECT_TRUE(rel2->flags() & SHF_GROUP);
  g->purge_deleted_members();
  ASSERT_EQ(g->memnum(), 3u);
  EXPECT_EQ(g->member(0), text1);
  // They do not leave by themselves while the section they relocate stays.
  ELF_SECTION* rela1 = static_cast<ELF_SECTION*>(g->member(2));
  o.of->clear_error();
  EXPECT_EQ(g->delete_member(rela1), -1);
  EXPECT_EQ(o.of->error_code(), OFE_ILLEGAL);
  EXPECT_EQ(rela1->group(), g);
  EXPECT_TRUE(rela1->flags() & SHF_GROUP);
  EXPECT_TRUE(g->is_live_member(rela1->id()));
  o.of->clear_error();
  // And they leave with it.
  EXPECT_EQ(g->delete_member(text1), 0);
  g->purge_deleted_members();
  EXPECT_EQ(g->memnum(), 0u);
  EXPECT_EQ(rel1->group(), nullptr);
  EXPECT_FALSE(rel1->flags() & SHF_GROUP);
}

TEST(GroupTable, SignatureSymbolFollowsRenumberingAndLockWrites) {
  GROUP_OBJ o;
  o.set_data({1, 2});
  ELF_GROUP_TABLE* g = o.gs->elf_group_api();
  ELF_SYMBOL_TABLE* st = static_cast<ELF_SYMBOL_TABLE*>(o.of->symbol_table());
  OF_SYMBOL* sig = st->new_symbol();
  sig->set_name("sig");
  sig->set_binding(OFSB_GLOBAL);
  sig->set_section(o.t->section(2));
  OF_SYMBOL* loc = st->new_symbol();
  loc->set_name("loc");
  loc->set_binding(OFSB_LOCAL);
  g->set_symbol(sig);
  EXPECT_EQ(g->sh_link(), st->section()->id());
  EXPECT_EQ(g->sh_info(), sig->id());
  EXPECT_EQ(g->symbol(), sig);
  // The text dump names the flag and the symbol.
  std::string path = oftest::temp_dir() + "/group_text2.txt";
  FHM_FILE* f = FILE_HANDLE_MANAGER::FHM()->open(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  g->save_text(f);
  FILE_HANDLE_MANAGER::FHM()->close(f);
  std::string text = oftest::read_file(path);
  EXPECT_NE(text.find("\n Group Table for Section \".group\"\n\n   Flags  :  GRP_COMDAT\n   Symbol :  sig\n"),
            std::string::npos)
      << text;
  ASSERT_EQ(o.of->set_state(1), 0) << o.of->error_text();
  // Locals first: "loc" is 1 and "sig" 2; the group follows, its section moved to the front.
  EXPECT_EQ(sig->id(), 2u);
  EXPECT_EQ(g->sh_info(), 2u);
  EXPECT_EQ(g->symbol(), sig);
  EXPECT_EQ(o.gs->id(), 1u);
  DATA_MAP& d = o.gs->raw_data_map();
  ASSERT_EQ(d.size(), 8u);
  d.seek(0);
  EXPECT_EQ(d.UINT32_read(), 1u);
  EXPECT_EQ(d.UINT32_read(), g->member_id(0));
  EXPECT_STREQ(g->member(0)->name(), ".text.1");
}

TEST(GroupTable, RemovedSignatureAndEmptyGroups) {
  GROUP_OBJ o;
  o.set_data({1, 3});
  ELF_GROUP_TABLE* g = o.gs->elf_group_api();
  ELF_SYMBOL_TABLE* st = static_cast<ELF_SYMBOL_TABLE*>(o.of->symbol_table());
  OF_SYMBOL* sig = st->new_symbol();
  sig->set_name("sig");
  g->set_symbol(sig);
  RECORD_MAP<unsigned long> map;
  map[0] = 0;
  map[1] = ~0ul;
  g->update_symbol_refs(map);
  EXPECT_EQ(g->sh_link(), 0u);
  EXPECT_EQ(g->sh_info(), 0u);
  EXPECT_NE(std::string(o.of->error_text()).find("the signature symbol of group section \".group\" (holding "),
            std::string::npos)
      << o.of->error_text();
  // A second group without members leaves the file; the lock reports the missing symbol and fails:
  // a group without a signature cannot be written.
  ELF_SECTION* empty = static_cast<ELF_SECTION*>(o.t->new_section(".group"));
  empty->set_type(SHT_GROUP);
  o.of->clear_error();
  EXPECT_NE(o.of->set_state(1), 0);
  unsigned groups = 0;
  for (unsigned i = 0; i < o.t->scnnum(); ++i) groups += o.t->elf_section(i)->group_type();
  EXPECT_EQ(groups, 1u);
  EXPECT_EQ(g->memnum(), 1u);
  EXPECT_NE(std::string(o.of->error_text()).find("a symbol has not been specified for the group section"),
            std::string::npos)
      << o.of->error_text();
}

}  // namespace
