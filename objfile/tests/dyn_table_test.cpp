// The dynamic table of a file built in memory: tag vocabulary, accessors by value kind, editing,
// the lock step's DT_NULL handling, mandatory tags and string entries, and the dumps; programs
// whose dynamic section has no relocation tags, saved and run.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "objfile/OBJEDIT04/dyn_db.h"
#include "objfile/OBJEDIT04/dyn_table.h"
#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/elf_section.h"
#include "objfile/OBJEDIT04/elf_strtab.h"
#include "objfile/OBJEDIT04/of_symbol.h"
#include "objfile/tests/of_test_util.h"

using namespace OFE;

namespace {

std::vector<std::string>& messages() {
  static std::vector<std::string> list;
  return list;
}
std::vector<int>& codes() {
  static std::vector<int> list;
  return list;
}
void record_error(OBJECT_FILE*, int code, const char* text) {
  messages().push_back(text);
  codes().push_back(code);
}

struct DYNFILE {
  OBJECT_FILE* of;
  ELF_FILE* ef;
  ELF_SECTION* dyn;
  explicit DYNFILE(uint16_t e_machine = 3, const char* name = ".dynamic") {
    messages().clear();
    codes().clear();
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

// Each missing mandatory tag is reported and the table is locked all the same. A missing DT_HASH is
// an error; the relocation tags are missing only where the file has no dynamic relocations, which
// its loader then does not look for: those are warnings.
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
    EXPECT_EQ(codes(), std::vector<int>{OFE_CORRUPT});
    EXPECT_EQ(f.table()->state(), 1);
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
    EXPECT_EQ(f.table()->state(), 1);
    // One warning per tag, of either kind; the first is the file's pending message.
    EXPECT_EQ(messages().size(), 6u);
    EXPECT_EQ(codes(), std::vector<int>(6, OFE_WARNING));
    EXPECT_EQ(f.of->error_code(), OFE_WARNING);
    EXPECT_EQ(f.last(),
              "a \"DT_RELA\" tag does not exist in the \".dynamic\" section; this tag is mandatory for executable file "
              "files");
  }
  {
    // An error outranks the warnings.
    DYNFILE f;
    f.ef->set_file_type(2);
    for (int32_t t : {DT_STRTAB, DT_SYMTAB, DT_STRSZ, DT_SYMENT}) f.add(t, 1);
    f.table()->set_state(1);
    EXPECT_EQ(f.of->error_code(), OFE_CORRUPT);
    EXPECT_EQ(f.last(),
              "a \"DT_HASH\" tag does not exist in the \".dynamic\" section; this tag is mandatory for executable file "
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

// ---------------------------------------------------------------- programs without dynamic relocations

namespace {

// Calls into the C library through the PLT alone: linked so that no weak undefined symbol stays
// dynamic, its only dynamic relocations are those of .rel.plt (no .rel.dyn, no DT_REL).
const char* plt_only_program() {
  return "#include <stdio.h>\n"
         "#include <stdlib.h>\n"
         "#include <string.h>\n"
         "int main(int argc, char** argv) {\n"
         "  const char* s = argc > 1 ? argv[1] : \"-1234\";\n"
         "  puts(\"no dynamic relocations\");\n"
         "  printf(\"abs=%d strlen=%d\\n\", abs(atoi(s)), (int)strlen(s));\n"
         "  return 7;\n"
         "}\n";
}

// Its own start, which prints and exits through system calls: linked against the C library (a
// dynamic section that needs it) but with no relocation at all.
const char* own_start_program() {
  return "void _start(void) {\n"
         "  static const char text[] = \"own start\\n\";\n"
         "  int r;\n"
         "  __asm__ volatile(\"int $0x80\" : \"=a\"(r) : \"a\"(4), \"b\"(1), \"c\"(text), \"d\"(sizeof text - 1) : \"memory\");\n"
         "  __asm__ volatile(\"int $0x80\" : : \"a\"(1), \"b\"(5));\n"
         "  for (;;) {\n"
         "  }\n"
         "}\n";
}

bool is_relocation_tag_warning(const std::string& text) {
  for (const char* tag : {"DT_REL", "DT_RELSZ", "DT_RELENT", "DT_RELA", "DT_RELASZ", "DT_RELAENT"})
    if (text.rfind(std::string("a \"") + tag + "\" tag does not exist in the \".dynamic\" section; ", 0) == 0) return true;
  return false;
}

}  // namespace

// A program without DT_REL or DT_RELA (calls through the PLT only, or no relocation at all) has
// no dynamic relocation table, and its loader looks for none: the save reports the missing tags as
// warnings and goes on, unedited and edited. The saved program runs as its input does (output and
// exit status), readelf finds nothing to complain of and names no relocation table it lacks, and
// the saved file saves again.
TEST(DynamicLock, ProgramsWithoutDynamicRelocationsSaveAndRun) {
  std::string plt_only = oftest::built_input(
      "plt_only", "gcc", "gcc -m32 -O0 -no-pie -fno-builtin -Wl,-z,nodynamic-undefined-weak -o $OUT prog.c",
      {{"prog.c", plt_only_program()}});
  std::string own_start = oftest::built_input(
      "own_start", "gcc", "gcc -m32 -O0 -no-pie -nostartfiles -Wl,--no-as-needed -o $OUT start.c",
      {{"start.c", own_start_program()}});
  if (plt_only.empty() || own_start.empty()) GTEST_SKIP() << "gcc -m32 missing";
  // The inputs are what the case is about: relocations of .rel.plt only, and none at all.
  std::vector<oftest::RE_RELOC> relocs = oftest::readelf_relocs(plt_only);
  ASSERT_FALSE(relocs.empty());
  for (const oftest::RE_RELOC& r : relocs) EXPECT_EQ(r.section, ".rel.plt");
  EXPECT_TRUE(oftest::readelf_relocs(own_start).empty());
  for (const std::string* input : {&plt_only, &own_start}) {
    std::string listing = oftest::run("readelf -d -W " + *input);
    EXPECT_NE(listing.find("(NEEDED)"), std::string::npos) << *input;
    EXPECT_EQ(listing.find("(REL"), std::string::npos) << *input;
  }
  struct EDIT {
    const char* what;
    std::function<void(OBJECT_FILE*)> edit;
  } edits[] = {
      {"no edit", [](OBJECT_FILE*) {}},
      {"bound at once", [](OBJECT_FILE* of) { of->ELF_api()->dynamic_db()->set_flags(DF_BIND_NOW); }},
      {"a symbol renamed and a section added",
       [](OBJECT_FILE* of) {
         OF_SYMBOL* s = of->symbol_table()->symbol_name("main");
         if (!s) s = of->symbol_table()->symbol_name("_start");
         ASSERT_NE(s, nullptr);
         s->set_name("renamed_entry");
         ELF_SECTION* note = static_cast<ELF_SECTION*>(of->section_table()->new_section(".edit.note"));
         note->set_type(SHT_PROGBITS);
         const char bytes[] = "saved by the tests";
         note->write_to_raw_data(reinterpret_cast<const unsigned char*>(bytes), sizeof bytes, 0);
       }},
  };
  const auto launcher = oftest::i386_launcher();
  for (const std::string* input : {&plt_only, &own_start}) {
    int input_status = 0;
    std::string input_output = launcher ? oftest::run(*launcher + *input + " -41", &input_status) : "";
    if (launcher) {
      EXPECT_TRUE(WIFEXITED(input_status) && WEXITSTATUS(input_status) == (input == &plt_only ? 7 : 5)) << input_output;
      EXPECT_NE(input_output.find(input == &plt_only ? "abs=41 strlen=3\n" : "own start\n"), std::string::npos);
    }
    for (const EDIT& e : edits) {
      SCOPED_TRACE(*input + ": " + e.what);
      messages().clear();
      codes().clear();
      OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(input->c_str());
      ASSERT_NE(of, nullptr);
      of->set_error_handler(record_error);
      e.edit(of);
      std::string out = oftest::temp_dir() + "/no_dynamic_relocs_" + std::to_string(input - &plt_only) +
                        std::to_string(&e - edits);
      ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
      EXPECT_EQ(of->error_code(), OFE_WARNING);
      delete of;
      ASSERT_FALSE(messages().empty());
      for (size_t i = 0; i < messages().size(); ++i) {
        EXPECT_EQ(codes()[i], OFE_WARNING) << messages()[i];
        EXPECT_TRUE(is_relocation_tag_warning(messages()[i])) << messages()[i];
      }
      EXPECT_EQ(oftest::readelf_complaints(out), std::vector<std::string>());
      std::string listing = oftest::run("readelf -d -W " + out);
      for (const char* tag : {"(REL)", "(RELSZ)", "(RELENT)", "(RELA)", "(RELASZ)", "(RELAENT)", "(RELCOUNT)"})
        EXPECT_EQ(listing.find(tag), std::string::npos) << tag;
      EXPECT_EQ(listing.find("(JMPREL)") != std::string::npos, input == &plt_only) << listing;
      EXPECT_EQ(listing.find("BIND_NOW") != std::string::npos, std::string(e.what) == "bound at once") << listing;
      EXPECT_EQ(oftest::readelf_relocs(out).size(), oftest::readelf_relocs(*input).size());
      // What the library wrote, it reads and saves again.
      OBJECT_FILE* again = OBJECT_FILE::new_OBJECT_FILE(out.c_str());
      ASSERT_NE(again, nullptr);
      EXPECT_EQ(again->save_obj((out + "_again").c_str()), 0) << again->error_text();
      delete again;
      if (launcher) {
        chmod(out.c_str(), 0755);
        int status = 0;
        EXPECT_EQ(oftest::run(*launcher + out + " -41", &status), input_output);
        EXPECT_EQ(status, input_status);
      }
    }
  }
  if (!launcher) GTEST_SKIP() << "this host runs no i386 programs (and has no qemu-i386)";
}
