// The dynamic table of a file built in memory: tag vocabulary, accessors by value kind, editing,
// the lock step's DT_NULL handling, mandatory tags and string entries, and the dumps.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "objfile/OBJEDIT04/dyn_table.h"
#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/elf_section.h"
#include "objfile/OBJEDIT04/elf_strtab.h"

using namespace OFE;

namespace {

std::vector<std::string>& messages() {
  static std::vector<std::string> list;
  return list;
}
void record_error(OBJECT_FILE*, int, const char* text) { messages().push_back(text); }

struct DYNFILE {
  OBJECT_FILE* of;
  ELF_FILE* ef;
  ELF_SECTION* dyn;
  explicit DYNFILE(uint16_t e_machine = 3, const char* name = ".dynamic") {
    messages().clear();
    of = OBJECT_FILE::new_OBJECT_FILE(2, 4, 0, record_error);
    ef = of->ELF_api();
    ef->file_header().e_machine = e_machine;
    dyn = static_cast<ELF_SECTION*>(ef->elf_section_table()->new_section(name));
    dyn->set_type(SHT_DYNAMIC);
    dyn->set_entsize(8);
  }
  ~DYNFILE() { delete of; }
  ELF_DYNAMIC_TABLE* table() { return dyn->dynamic_table_api(); }
  // The file's pending error, which is then cleared.
  std::string last() {
    std::string t = of->error_text();
    of->clear_error();
    return t;
  }
  std::set<std::string> distinct() { return std::set<std::string>(messages().begin(), messages().end()); }
  ELF_DYNAMIC* add(int32_t tag, uint32_t value = 0, const char* str = nullptr) {
    ELF_DYNAMIC* d = table()->new_dynamic();
    d->set_tag(tag);
    if (str)
      d->set_str(str);
    else if (d->tag_info()->d_untype == EDYN_VAL)
      d->set_val(value);
    else if (d->tag_info()->d_untype == EDYN_PTR)
      d->set_ptr(value);
    return d;
  }
  std::vector<int32_t> tags() {
    std::vector<int32_t> out;
    for (uint32_t i = 0; i < table()->dynnum(); ++i) out.push_back(table()->dynamic(i)->tag());
    return out;
  }
};

}  // namespace

TEST(DynamicTags, VocabularyAndMadeUpRows) {
  struct CASE {
    uint16_t machine;
    int32_t tag;
    const char* name;
    uint32_t kind;
  } cases[] = {
      {3, 32, "DT_PREINIT_ARRAY", EDYN_PTR},        {3, 0, "DT_NULL", EDYN_IGNORED},
      {3, 1, "DT_NEEDED", EDYN_VAL},                {3, 33, "DT_PREINIT_ARRAYSZ", EDYN_VAL},
      {3, 0x6ffffff0, "DT_VERSYM", EDYN_PTR},       {0, 0x6ffffff0, "DT_0x6ffffff0", EDYN_UNSPECIFIED},
      {3, 0x6ffffef5, "DT_0x6ffffef5", EDYN_UNSPECIFIED}, {3, 0x7ffffffd, "DT_0x7ffffffd", EDYN_VAL},
      {3, 40, "DT_0x28", EDYN_PTR},                 {3, -5, "DT_0xfffffffb", EDYN_UNSPECIFIED},
      {3, 31, "DT_0x1f", EDYN_UNSPECIFIED},         {3, 0x70000000, "DT_0x70000000", EDYN_PTR},
  };
  for (const CASE& c : cases) {
    DYNFILE f(c.machine);
    const EDYN_TAG* row = f.table()->tag_info(c.tag);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->d_tag_name, c.name);
    EXPECT_EQ(row->d_untype, c.kind) << c.name;
    EXPECT_EQ(f.table()->tag_info(c.tag), row);
  }
}

TEST(DynamicEntries, AccessorsFollowTheValueKind) {
  DYNFILE f;
  ELF_DYNAMIC* needed = f.add(DT_NEEDED, 0, "libm.so");
  EXPECT_EQ(needed->ptr(), 0u);
  EXPECT_EQ(f.last(), "invalid attempt to access the ptr field of a DT_NEEDED dynamic entry");
  EXPECT_STREQ(needed->str(), "libm.so");
  ELF_DYNAMIC* got = f.add(DT_PLTGOT, 0x4000);
  got->set_val(5);
  EXPECT_EQ(f.last(), "invalid attempt to set the val field of a DT_PLTGOT dynamic entry");
  EXPECT_EQ(got->ptr(), 0x4000u);
  ELF_DYNAMIC* textrel = f.add(DT_TEXTREL);
  textrel->set_ptr(9);
  EXPECT_EQ(f.last(), "invalid attempt to set the ptr field of a DT_TEXTREL dynamic entry");
  EXPECT_EQ(textrel->val(), 0u);
  EXPECT_EQ(f.last(), "invalid attempt to access the val field of a DT_TEXTREL dynamic entry");
  EXPECT_EQ(f.table()->dynamic(f.table()->dynnum()), nullptr);
}

TEST(DynamicEntries, DeletingAndPurgingKeepsTheOrder) {
  DYNFILE f;
  for (int32_t t : {DT_INIT, DT_FINI, DT_PLTGOT, DT_DEBUG, DT_JMPREL}) f.add(t, 0x100);
  f.table()->delete_dynamic(1);
  f.table()->delete_dynamic(3);
  f.table()->purge_deleted_dynamics();
  EXPECT_EQ(f.tags(), (std::vector<int32_t>{DT_INIT, DT_PLTGOT, DT_JMPREL}));
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(f.table()->dynamic(i)->id(), i);
}

TEST(DynamicLock, OneNullAtTheEndAndStringsInTheLinkedTable) {
  DYNFILE f;
  OF_SECTION* dynstr = f.ef->elf_section_table()->new_section(".dynstr");
  f.ef->set_file_type(3);
  f.add(DT_NULL);
  f.add(DT_NEEDED, 0, "libc.so.6");
  f.add(DT_NULL);
  f.add(DT_HASH, 0x100);
  f.add(DT_STRTAB, 0x200);
  f.add(DT_SYMTAB, 0x300);
  f.add(DT_NULL);
  f.add(DT_STRSZ, 10);
  f.add(DT_SYMENT, 16);
  ASSERT_EQ(f.table()->set_state(1), 0);
  EXPECT_TRUE(messages().empty()) << messages().front();
  EXPECT_EQ(f.tags(), (std::vector<int32_t>{DT_NEEDED, DT_HASH, DT_STRTAB, DT_SYMTAB, DT_STRSZ, DT_SYMENT, DT_NULL}));
  EXPECT_EQ(f.dyn->sh_link(), dynstr->id());
  EXPECT_EQ(f.dyn->section_header().sh_entsize, 8u);
  ELF_DYNAMIC* needed = f.table()->dynamic(0);
  ELF_STRING_TABLE* strings = static_cast<ELF_SECTION*>(dynstr)->string_table_api();
  EXPECT_STREQ(strings->get_string(needed->val()), "libc.so.6");
  DATA_MAP& data = f.dyn->raw_data_map();
  EXPECT_EQ(data.size(), 7u * 8u);
  // Locked entries still take new values, written into the section data at once.
  f.table()->dynamic(1)->set_ptr(0x1234);
  data.seek(8);
  EXPECT_EQ(data.UINT32_read(), static_cast<uint32_t>(DT_HASH));
  EXPECT_EQ(data.UINT32_read(), 0x1234u);
}

TEST(DynamicLock, MissingMandatoryTagsAreReported) {
  {
    DYNFILE f;
    f.ef->set_file_type(3);
    for (int32_t t : {DT_STRTAB, DT_SYMTAB, DT_STRSZ, DT_SYMENT}) f.add(t, 1);
    f.table()->set_state(1);
    ASSERT_EQ(f.distinct().size(), 1u);
    EXPECT_EQ(*f.distinct().begin(),
              "a \"DT_HASH\" tag does not exist in the \".dynamic\" section; this tag is mandatory for shared object "
              "file files");
  }
  {
    // In an executable the relocation tags with and without addends stand in for one another.
    DYNFILE f;
    f.ef->set_file_type(2);
    for (int32_t t : {DT_HASH, DT_STRTAB, DT_SYMTAB, DT_STRSZ, DT_SYMENT, DT_RELA, DT_RELASZ, DT_RELAENT}) f.add(t, 1);
    f.table()->set_state(1);
    for (const std::string& m : messages()) ADD_FAILURE() << m;
  }
  {
    DYNFILE f;
    f.ef->set_file_type(2);
    for (int32_t t : {DT_HASH, DT_STRTAB, DT_SYMTAB, DT_STRSZ, DT_SYMENT}) f.add(t, 1);
    f.table()->set_state(1);
    // The first missing tag is the file's error; later ones of the same severity leave it.
    EXPECT_EQ(f.last(),
              "a \"DT_RELA\" tag does not exist in the \".dynamic\" section; this tag is mandatory for executable file "
              "files");
  }
}

TEST(DynamicLock, StringTableLinkByName) {
  {
    DYNFILE f;
    OF_SECTION* dynstr = f.ef->elf_section_table()->new_section(".dynstr");
    f.table()->string_table();
    EXPECT_EQ(f.dyn->sh_link(), dynstr->id());
  }
  {
    DYNFILE f(3, ".dyn.other");
    OF_SECTION* dynstr = f.ef->elf_section_table()->new_section(".dynstr");
    f.table()->string_table();
    EXPECT_NE(f.dyn->sh_link(), 0u);
    EXPECT_NE(f.dyn->sh_link(), dynstr->id());
    EXPECT_STREQ(f.ef->elf_section_table()->section(f.dyn->sh_link())->name(), ".dynstr");
  }
}

TEST(DynamicDump, TextAndXmlOfEntries) {
  DYNFILE f;
  char* text = nullptr;
  size_t size = 0;
  FILE* mem = open_memstream(&text, &size);
  f.table()->save_text(mem);
  std::fflush(mem);
  EXPECT_EQ(size, 0u);
  f.add(DT_NEEDED, 0, "libz.so");
  f.add(DT_PLTGOT, 0x4000);
  f.add(DT_RELSZ, 24);
  f.add(DT_TEXTREL);
  f.table()->save_text(mem);
  std::fclose(mem);
  std::string out(text, size);
  std::free(text);
  EXPECT_NE(out.find("\n Dynamic Information in \".dynamic\"\n\n"), std::string::npos) << out;
  EXPECT_NE(out.find("DT_NEEDED"), std::string::npos);
  EXPECT_NE(out.find("libz.so"), std::string::npos);
  EXPECT_NE(out.find("0x00004000"), std::string::npos);
  EXPECT_NE(out.find("DT_RELSZ"), std::string::npos);
  EXPECT_NE(out.find(" 24"), std::string::npos);
}
