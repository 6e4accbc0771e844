// Edits saved through the library on files built at test time: each edit either saves a file that
// readelf and objdump read without complaint and that links and runs with the edit's effect, or the
// save fails with an error and leaves its destination as it was. What a caller holds across a save
// is used after it (the sanitizer build catches anything freed under it).
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "base/DATA_MAP/data_map.h"
#include "objfile/OBJEDIT04/dyn_db.h"
#include "objfile/OBJEDIT04/dyn_table.h"
#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/elf_reloc.h"
#include "objfile/OBJEDIT04/elf_section.h"
#include "objfile/OBJEDIT04/elf_segment.h"
#include "objfile/OBJEDIT04/elf_symbol.h"
#include "objfile/OBJEDIT04/object_file.h"
#include "objfile/OBJEDIT04/of_dispflags.h"
#include "objfile/OBJEDIT04/of_group.h"
#include "objfile/OBJEDIT04/of_symbol.h"
#include "objfile/OBJEDIT04/ver_tables.h"
#include "objfile/tests/of_damage.h"
#include "objfile/tests/of_test_util.h"

namespace {

using namespace OFE;

// ---------------------------------------------------------------- inputs

const char* grow_source() {
  return "#include <stdio.h>\n"
         "int in_data[4] = {1, 2, 3, 4};\n"
         "int in_bss[4];\n"
         "int main(void) {\n"
         "  printf(\"data %d %d %d %d\\n\", in_data[0], in_data[1], in_data[2], in_data[3]);\n"
         "  printf(\"bss %d %d %d %d\\n\", in_bss[0], in_bss[1], in_bss[2], in_bss[3]);\n"
         "  return 0;\n"
         "}\n";
}

// A library with a version script: two versions, the second a child of the first, a version of its
// own, a symbol in a default and a non-default version, and thread-local data.
const char* library_source() {
  return "__thread int tls_counter = 1;\n"
         "int v1_only(int x) { return x + 1; }\n"
         "int v2_func(int x) { return x * 2 + tls_counter; }\n"
         "int hidden_one(int x) { return x - 1; }\n"
         "int compat_old(int x) { return x + 100; }\n"
         "int compat_new(int x) { return x + 200; }\n"
         "__asm__(\".symver compat_old,compat@VERS_1.0\");\n"
         "__asm__(\".symver compat_new,compat@@VERS_2.0\");\n";
}
const char* library_script() {
  return "VERS_1.0 { global: v1_only; compat; local: *; };\n"
         "VERS_2.0 { global: v2_func; compat; } VERS_1.0;\n"
         "VERS_HID { global: hidden_one; };\n";
}
const char* library_user() {
  return "#include <stdio.h>\n"
         "int v1_only(int); int v2_func(int); int hidden_one(int); int compat(int);\n"
         "int main(void) { printf(\"%d %d %d %d\\n\", v1_only(1), v2_func(2), hidden_one(3), compat(4)); return 0; }\n";
}

// A library of its own code alone: no versions of any kind, no imports.
const char* plain_source() { return "int plain_value = 7;\nint plain(int x) { return x + plain_value; }\n"; }

// A table of pointers in a section of its own (one relocation each).
const char* table_source() { return "const char* names[4] = {\"zero\", \"one\", \"two\", \"three\"};\n"; }
const char* table_main() {
  return "#include <stdio.h>\n"
         "extern const char* names[];\n"
         "int main(void) { printf(\"%s %s\\n\", names[0], names[1]); return 0; }\n";
}

// Files built once per build tree (each under a private name, then renamed into place, so that
// test processes running at once share them); "" when the tool is missing here.
std::string input(const std::string& name) {
  struct RECIPE {
    const char* name;
    const char* tool;
    const char* command;  // run in a private folder holding the sources; makes $OUT
  };
  static const RECIPE recipes[] = {
      {"grow_nopie", "gcc", "gcc -m32 -O1 -no-pie -o $OUT grow.c"},
      {"grow_pie", "gcc", "gcc -m32 -O1 -pie -fPIE -o $OUT grow.c"},
      {"grow_now", "gcc", "gcc -m32 -O1 -no-pie -Wl,-z,now -o $OUT grow.c"},
      {"grow_static", "gcc", "gcc -m32 -O1 -static -o $OUT grow.c"},
      {"libplain.so", "gcc", "gcc -m32 -O1 -fPIC -shared -nostdlib -o $OUT plain.c"},
      {"comdat_prog", "g++", "g++ -m32 -O0 -o $OUT comdat.cpp comdat_main.cpp"},
      {"grow.o", "gcc", "gcc -m32 -O1 -c -o $OUT grow.c"},
      {"libv.so", "gcc", "gcc -m32 -O1 -fPIC -shared -Wl,--version-script=vers.map -Wl,-soname,libv.so -o $OUT lib.c"},
      {"usev", "gcc",
       "gcc -m32 -O1 -fPIC -shared -Wl,--version-script=vers.map -Wl,-soname,libv.so -o libv.so lib.c && "
       "gcc -m32 -O1 -o $OUT use.c -L. -lv '-Wl,-rpath,$ORIGIN'"},
      {"comdat.o", "g++", "g++ -m32 -O0 -c -o $OUT comdat.cpp"},
      {"comdat_main.o", "g++", "g++ -m32 -O0 -c -o $OUT comdat_main.cpp"},
      {"table_i386.o", "gcc", "gcc -m32 -O1 -fno-pic -fdata-sections -c -o $OUT table.c"},
      {"table_arm.o", "arm-none-eabi-gcc", "arm-none-eabi-gcc -O1 -fdata-sections -c -o $OUT table.c"},
  };
  std::string dir = std::string(KORRIN_BINARY_DIR) + "/objfile_test_tmp/edits";
  mkdir((std::string(KORRIN_BINARY_DIR) + "/objfile_test_tmp").c_str(), 0755);
  mkdir(dir.c_str(), 0755);
  std::string out = dir + "/" + name;
  if (oftest::file_exists(out)) return out;
  for (const RECIPE& r : recipes) {
    if (name != r.name) continue;
    if (!oftest::have_tool(r.tool)) return "";
    std::string work = oftest::temp_dir() + "/edits_src";
    mkdir(work.c_str(), 0755);
    oftest::write_file(work + "/grow.c", grow_source());
    oftest::write_file(work + "/lib.c", library_source());
    oftest::write_file(work + "/vers.map", library_script());
    oftest::write_file(work + "/use.c", library_user());
    oftest::write_file(work + "/comdat.cpp", oftest::corpus_sources::comdat_part());
    oftest::write_file(work + "/comdat_main.cpp", oftest::corpus_sources::comdat_main());
    oftest::write_file(work + "/table.c", table_source());
    oftest::write_file(work + "/plain.c", plain_source());
    std::string tmp = work + "/" + name, cmd = r.command;
    for (size_t p; (p = cmd.find("$OUT")) != std::string::npos;) cmd.replace(p, 4, tmp);
    int st = 0;
    oftest::run("cd " + work + " && " + cmd, &st);
    if (st != 0 || !oftest::file_exists(tmp)) return "";
    std::rename(tmp.c_str(), out.c_str());
    return out;
  }
  return "";
}

std::string out_path(const std::string& name) { return oftest::temp_dir() + "/" + name; }

// A destination that already holds bytes, and whether a failed save left them.
struct KEPT_FILE {
  std::string path, bytes;
  KEPT_FILE(const std::string& name, const std::string& from) : path(out_path(name)) {
    oftest::run("cp " + from + " " + path + " && chmod u+w " + path);
    bytes = oftest::read_file(path);
  }
  bool untouched() const { return oftest::read_file(path) == bytes; }
};

// What readelf and objdump say about a file beyond its contents: their complaints.
std::string complaints(const std::string& path) {
  std::string out;
  for (const std::string& line : oftest::readelf_complaints(path)) out += line + "\n";
  out += oftest::run("objdump -x " + path + " 2>&1 >/dev/null");
  return out;
}

// Runs an i386 program; "" with *ran false where this host runs none.
std::string run_i386(const std::string& path, bool* ran) {
  const auto launcher = oftest::i386_launcher();
  *ran = launcher.has_value();
  if (!launcher) return "";
  chmod(path.c_str(), 0755);
  int st = 0;
  std::string out = oftest::run(*launcher + path, &st);
  return st == 0 ? out : out + "(status " + std::to_string(st) + ")";
}

ELF_SECTION* section(OBJECT_FILE* of, const char* name) {
  return static_cast<ELF_SECTION*>(of->section_table()->section_name(name));
}

// ---------------------------------------------------------------- sections grown in place

// A section grown over the memory of the next one: in a linked file neither can move (code reaches
// them by address), so the save fails, to a new name and over its own input alike.
TEST(EditSaves, SectionsGrownOverTheirNeighboursFail) {
  struct CASE {
    std::string file;
    const char* section;
    const char* neighbour;
  } cases[] = {
      {input("grow_nopie"), ".data", "\".bss\""},
      {input("grow_pie"), ".data", "\".bss\""},
      {std::string(KORRIN_SHARED_DIR) + "/programs/k3000-le/sort.out", ".rodata", "\".bss\""},
  };
  int n = 0;
  for (const CASE& c : cases) {
    if (c.file.empty()) continue;
    SCOPED_TRACE(c.file);
    KEPT_FILE other("grown_elsewhere" + std::to_string(n), c.file), self("grown_self" + std::to_string(n), c.file);
    ++n;
    for (const KEPT_FILE* dest : {&other, &self}) {
      OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE((dest == &self ? self.path : c.file).c_str());
      ASSERT_NE(of, nullptr);
      OF_SECTION* s = section(of, c.section);
      ASSERT_NE(s, nullptr);
      unsigned long size = s->size();
      std::vector<unsigned char> bytes(64, 0x5a);
      s->write_to_raw_data(bytes.data(), bytes.size(), size);
      s->set_size(size + 64);
      EXPECT_NE(of->save_obj(dest->path.c_str()), 0);
      std::string error = of->error_text();
      EXPECT_NE(error.find("would share memory"), std::string::npos) << error;
      EXPECT_NE(error.find(c.neighbour), std::string::npos) << error;
      EXPECT_STREQ(s->name(), c.section);  // the caller's section is still there to use
      EXPECT_TRUE(dest->untouched());
      // Shrunk back, the model saves as the file with no edit.
      s->set_size(size);
      EXPECT_EQ(oftest::undone_edit_saves_as_input(of, c.file, "grown_back" + std::to_string(n)), "");
      delete of;
    }
  }
}

// Growth that takes no other section's memory saves: the last section of a program, and any section
// of an object (the linker places it).
TEST(EditSaves, SectionsGrownIntoFreeMemorySave) {
  std::string exe = input("grow_nopie"), obj = input("grow.o");
  if (exe.empty() || obj.empty()) GTEST_SKIP() << "gcc -m32 missing";
  struct CASE {
    std::string file;
    const char* section;
  } cases[] = {{exe, ".bss"}, {obj, ".data"}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.file);
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(c.file.c_str());
    ASSERT_NE(of, nullptr);
    OF_SECTION* s = section(of, c.section);
    ASSERT_NE(s, nullptr);
    if (s->initialized()) {
      std::vector<unsigned char> bytes(64, 0x5a);
      s->write_to_raw_data(bytes.data(), bytes.size(), s->size());
    } else {
      s->set_size(s->size() + 64);
    }
    std::string out = out_path(std::string("grown") + c.section + (c.file == obj ? ".o" : ""));
    ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
    delete of;
    EXPECT_EQ(complaints(out), "");
    std::string program = out;
    if (c.file == obj) {
      program = out_path("grown_linked");
      int st = 0;
      EXPECT_EQ(oftest::run("gcc -m32 -no-pie -o " + program + " " + out, &st), "");
      ASSERT_EQ(st, 0);
    }
    bool ran = false;
    std::string printed = run_i386(program, &ran);
    if (ran) {
      EXPECT_EQ(printed, "data 1 2 3 4\nbss 0 0 0 0\n");
    }
  }
}

// ---------------------------------------------------------------- versions and dynamic strings

// Runs the library's user with `lib` in the library's place.
std::string run_with_library(const std::string& lib, const std::string& folder, bool* ran) {
  std::string dir = out_path(folder);
  mkdir(dir.c_str(), 0755);
  oftest::run("cp " + input("usev") + " " + dir + "/usev && cp " + lib + " " + dir + "/libv.so");
  return run_i386(dir + "/usev", ran);
}

// Edits made through the version sections' own tables, and bytes written into .dynstr, before the
// dynamic linking information exists: the save keeps them (the grown sections move where the
// dynamic entries find them), the caller's tables stay usable, and the program still runs.
TEST(EditSaves, VersionAndStringEditsBeforeTheDatabaseAreSaved) {
  std::string lib = input("libv.so"), user = input("usev");
  if (lib.empty() || user.empty()) GTEST_SKIP() << "gcc -m32 missing";
  // The tables an edit goes through: the version sections' own, or the database's.
  auto tables = [](OBJECT_FILE* of, bool database, ELF_VERDEF_TABLE** defs, ELF_VERNEED_TABLE** needs) {
    *defs = database ? of->ELF_api()->dynamic_db()->verdef_table() : section(of, ".gnu.version_d")->verdef_table_api();
    *needs = database ? of->ELF_api()->dynamic_db()->verneed_table() : section(of, ".gnu.version_r")->verneed_table_api();
  };
  auto add_definition = [](ELF_VERDEF_TABLE* defs, ELF_VERNEED_TABLE*) { defs->new_verdef()->add_name("VERS_NEW"); };
  auto add_dependency = [](ELF_VERDEF_TABLE*, ELF_VERNEED_TABLE* needs) {
    ELF_VERNEED* n = needs->new_verneed();
    n->set_file("libc.so.6");
    n->new_vndep()->set_name("GLIBC_2.0");
  };
  struct CASE {
    const char* what;
    std::function<void(OBJECT_FILE*)> edit;
    std::vector<const char*> shown;  // in readelf -V -d
  } cases[] = {
      {"a definition",
       [&](OBJECT_FILE* of) {
         ELF_VERDEF_TABLE* defs;
         ELF_VERNEED_TABLE* needs;
         tables(of, false, &defs, &needs);
         add_definition(defs, needs);
       },
       {"Name: VERS_NEW", "'.gnu.version_d' contains 5 entries"}},
      {"a dependency",
       [&](OBJECT_FILE* of) {
         ELF_VERDEF_TABLE* defs;
         ELF_VERNEED_TABLE* needs;
         tables(of, false, &defs, &needs);
         add_dependency(defs, needs);
       },
       {"File: libc.so.6  Cnt: 1", "Name: GLIBC_2.0", "'.gnu.version_r' contains 2 entries"}},
      {"both, through the database's tables",
       [&](OBJECT_FILE* of) {
         ELF_VERDEF_TABLE* defs;
         ELF_VERNEED_TABLE* needs;
         tables(of, true, &defs, &needs);
         add_definition(defs, needs);
         add_dependency(defs, needs);
       },
       {"Name: VERS_NEW", "File: libc.so.6  Cnt: 1", "Name: GLIBC_2.0"}},
      {"the shared object's name, same size",
       [](OBJECT_FILE* of) {
         OF_SECTION* s = section(of, ".dynstr");
         DATA_MAP& d = s->raw_data();
         std::string text;
         d.seek(0);
         for (uint32_t i = 0; i < d.size(); ++i) text += static_cast<char>(d.UINT8_read());
         size_t at = text.find(std::string("libv.so") + '\0');
         ASSERT_NE(at, std::string::npos);
         s->write_to_raw_data(reinterpret_cast<const unsigned char*>("libw"), 4, at);
       },
       {"Library soname: [libw.so]", "Name: libw.so"}},
  };
  int n = 0;
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(lib.c_str());
    ASSERT_NE(of, nullptr);
    ELF_SECTION* defs_section = section(of, ".gnu.version_d");
    ELF_SECTION* strings = section(of, ".dynstr");
    ASSERT_NE(defs_section, nullptr);
    ASSERT_NE(strings, nullptr);
    c.edit(of);
    // The caller holds the definitions' table and one of its entries across the save.
    ELF_VERDEF_TABLE* defs = defs_section->verdef_table_api();
    ASSERT_NE(defs, nullptr);
    ELF_VERDEF* first = defs->verdef(1);
    std::string out = out_path("edited" + std::to_string(n++) + ".so");
    ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
    EXPECT_STREQ(defs_section->name(), ".gnu.version_d");
    EXPECT_STREQ(strings->name(), ".dynstr");
    EXPECT_EQ(defs_section->verdef_table_api(), defs);
    EXPECT_EQ(defs->section(), defs_section);
    EXPECT_STREQ(first->name(0), "VERS_1.0");
    delete of;
    EXPECT_EQ(complaints(out), "");
    std::string listing = oftest::run("readelf -V -d -W " + out);
    for (const char* text : c.shown) EXPECT_NE(listing.find(text), std::string::npos) << text << "\n" << listing;
    // The symbols keep their versions.
    std::string symbols = oftest::run("readelf --dyn-syms -W " + out);
    for (const char* s : {"v2_func@@VERS_2.0", "compat@VERS_1.0", "compat@@VERS_2.0", "hidden_one@@VERS_HID",
                          "___tls_get_addr@GLIBC_2.3"})
      EXPECT_NE(symbols.find(s), std::string::npos) << s;
    bool ran = false;
    std::string printed = run_with_library(out, "run_edited" + std::to_string(n), &ran);
    if (ran) {
      EXPECT_EQ(printed, "2 5 2 204\n");
    }
  }
}

// A library whose DT_STRSZ claims more than its .dynstr holds: the dynamic linking information
// takes a string table of its own, and the file's .dynstr goes. A caller holding that section may
// still use it; bytes written into it cannot be carried, and the save fails naming it. (Without
// edits the save fails too: the longer table would overwrite the section after it.)
TEST(EditSaves, EditsTheDatabaseCannotCarryFailTheSave) {
  std::string lib = input("libv.so");
  if (lib.empty()) GTEST_SKIP() << "gcc -m32 missing";
  std::string damaged = out_path("long_strsz.so");
  oftest::run("cp " + lib + " " + damaged + " && chmod u+w " + damaged);
  {
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(lib.c_str());
    ASSERT_NE(of, nullptr);
    ELF_SECTION* dynamic = section(of, ".dynamic");
    ASSERT_NE(dynamic, nullptr);
    DATA_MAP& d = dynamic->raw_data();
    bool patched = false;
    for (uint32_t at = 0; at + 8 <= d.size() && !patched; at += 8) {
      d.seek(at);
      if (d.UINT32_read() != 10) continue;  // DT_STRSZ
      uint32_t size = d.UINT32_read() + 16;
      std::string bytes(4, '\0');
      for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(size >> (8 * i));
      std::fstream f(damaged, std::ios::binary | std::ios::in | std::ios::out);
      f.seekp(static_cast<std::streamoff>(dynamic->file_offset() + at + 4));
      f.write(bytes.data(), 4);
      patched = true;
    }
    delete of;
    ASSERT_TRUE(patched);
  }
  for (bool edit : {false, true}) {
    SCOPED_TRACE(edit ? "with an edit" : "held only");
    KEPT_FILE dest(edit ? "uncarried.so" : "retired.so", lib);
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(damaged.c_str());
    ASSERT_NE(of, nullptr);
    ELF_SECTION* strings = section(of, ".dynstr");
    ASSERT_NE(strings, nullptr);
    unsigned long size = strings->size();
    if (edit) strings->write_to_raw_data(reinterpret_cast<const unsigned char*>("x"), 1, 1);
    ELF_DYNAMIC_DB* db = of->ELF_api()->dynamic_db();
    ASSERT_NE(db, nullptr);
    EXPECT_NE(db->section(ELF_DYNAMIC_DB::SLOT_DYNSTR), strings);
    EXPECT_STREQ(strings->name(), ".dynstr");
    EXPECT_NE(of->save_obj(dest.path.c_str()), 0);
    if (edit) {
      EXPECT_NE(std::string(of->error_text())
                    .find("the edits of section \".dynstr\" cannot be carried into the dynamic linking information"),
                std::string::npos)
          << of->error_text();
    }
    EXPECT_EQ(strings->size(), size);
    delete of;
    EXPECT_TRUE(dest.untouched());
  }
}

// Deleting version definitions, through the section's table or the database's: the header counts
// the definitions left, they are numbered without gaps, and every symbol of a deleted version is
// left unversioned with a warning.
TEST(EditSaves, DeletedVersionDefinitionsAreRenumbered) {
  std::string lib = input("libv.so"), user = input("usev");
  if (lib.empty() || user.empty()) GTEST_SKIP() << "gcc -m32 missing";
  struct CASE {
    const char* version;
    bool through_database;
    std::vector<const char*> kept;  // symbols as readelf shows them
    unsigned long warnings;         // the symbol that used the version, and the version's own symbol
  } cases[] = {
      {"VERS_HID", false, {"hidden_one", "v2_func@@VERS_2.0", "compat@VERS_1.0", "v1_only@@VERS_1.0"}, 2},
      {"VERS_HID", true, {"hidden_one", "v2_func@@VERS_2.0", "compat@@VERS_2.0"}, 2},
      {"VERS_1.0", false, {"v1_only", "v2_func@@VERS_2.0", "compat@@VERS_2.0", "hidden_one@@VERS_HID"}, 3},
  };
  int n = 0;
  for (const CASE& c : cases) {
    SCOPED_TRACE(std::string(c.version) + (c.through_database ? " (database)" : ""));
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(lib.c_str());
    ASSERT_NE(of, nullptr);
    ELF_VERDEF_TABLE* defs = c.through_database ? of->ELF_api()->dynamic_db()->verdef_table()
                                                : section(of, ".gnu.version_d")->verdef_table_api();
    ASSERT_NE(defs, nullptr);
    ASSERT_EQ(defs->verdefnum(), 4u);
    for (unsigned long i = 0; i < defs->verdefnum(); ++i)
      if (std::string(defs->verdef(i)->name(0)) == c.version) defs->delete_verdef(i);
    std::string out = out_path("deleted" + std::to_string(n++) + ".so");
    ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
    EXPECT_EQ(of->error_code(), OFE_WARNING);
    EXPECT_NE(std::string(of->error_text()).find(std::string("\", which was deleted")), std::string::npos)
        << of->error_text();
    EXPECT_EQ(of->error_count(), c.warnings);
    EXPECT_EQ(defs->verdefnum(), 3u);
    for (unsigned long i = 0; i < defs->verdefnum(); ++i) EXPECT_EQ(defs->verdef(i)->ndx(), i + 1);
    delete of;
    EXPECT_EQ(complaints(out), "");
    std::string listing = oftest::run("readelf -V -W " + out);
    EXPECT_NE(listing.find("'.gnu.version_d' contains 3 entries"), std::string::npos) << listing;
    EXPECT_EQ(listing.find(std::string("Name: ") + c.version), std::string::npos) << listing;
    std::string symbols = oftest::run("readelf --dyn-syms -W " + out);
    for (const char* s : c.kept) EXPECT_NE(symbols.find(std::string(" ") + s + "\n"), std::string::npos) << s;
    EXPECT_EQ(symbols.find("<corrupt>"), std::string::npos) << symbols;
    // The program built against the old library asks for the version and is refused; one linked
    // against the saved library runs, and the symbol of a deleted hidden version stays hidden.
    bool ran = false;
    std::string printed = run_with_library(out, "run_deleted" + std::to_string(n), &ran);
    if (!ran) continue;
    EXPECT_NE(printed.find(std::string("version `") + c.version + "' not found"), std::string::npos) << printed;
    std::string dir = out_path("run_deleted" + std::to_string(n));
    int st = 0;
    oftest::write_file(dir + "/use.c", library_user());
    oftest::run("cd " + dir + " && gcc -m32 -O1 -o relinked use.c -L. -lv '-Wl,-rpath,$ORIGIN'", &st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(run_i386(dir + "/relinked", &ran), "2 5 2 204\n");
  }
}

// A version table left without entries (every entry deleted, or the table cleared; through the
// section's table or the database's) leaves the file with its dynamic entries: a dynamic loader
// refuses a DT_VERNEED or DT_VERDEF that points at no record. Each symbol that used one of the
// versions is left without it, with a warning. The library loads and runs: under the program built
// against it where only needs went (its definitions stay), under one linked again where the
// definitions went.
TEST(EditSaves, EmptiedVersionTablesLeaveTheFile) {
  std::string lib = input("libv.so"), user = input("usev");
  if (lib.empty() || user.empty()) GTEST_SKIP() << "gcc -m32 missing";
  struct CASE {
    const char* what;
    bool needs;  // else the definitions
    bool clear, through_database;
    const char* section;
    std::vector<const char*> gone;  // dynamic tags readelf no longer shows
    const char* printed;            // by the program built against the old library, "" for none
  } cases[] = {
      {"needs deleted", true, false, false, ".gnu.version_r", {"(VERNEED)", "(VERNEEDNUM)"}, "2 5 2 204\n"},
      {"needs cleared (database)", true, true, true, ".gnu.version_r", {"(VERNEED)", "(VERNEEDNUM)"}, "2 5 2 204\n"},
      {"definitions deleted (database)", false, false, true, ".gnu.version_d", {"(VERDEF)", "(VERDEFNUM)"}, ""},
      {"definitions cleared", false, true, false, ".gnu.version_d", {"(VERDEF)", "(VERDEFNUM)"}, ""},
  };
  int n = 0;
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(lib.c_str());
    ASSERT_NE(of, nullptr);
    ELF_DYNAMIC_DB* db = c.through_database ? of->ELF_api()->dynamic_db() : nullptr;
    if (c.needs) {
      ELF_VERNEED_TABLE* needs = db ? db->verneed_table() : section(of, ".gnu.version_r")->verneed_table_api();
      ASSERT_NE(needs, nullptr);
      ASSERT_GT(needs->verneednum(), 0u);
      if (c.clear)
        needs->clear();
      else
        for (unsigned long i = 0; i < needs->verneednum(); ++i) needs->delete_verneed(i);
    } else {
      ELF_VERDEF_TABLE* defs = db ? db->verdef_table() : section(of, ".gnu.version_d")->verdef_table_api();
      ASSERT_NE(defs, nullptr);
      ASSERT_EQ(defs->verdefnum(), 4u);
      if (c.clear)
        defs->clear();
      else
        for (unsigned long i = 0; i < defs->verdefnum(); ++i) defs->delete_verdef(i);
    }
    std::string out = out_path("emptied" + std::to_string(n++) + ".so");
    ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
    EXPECT_EQ(of->error_code(), OFE_WARNING);
    EXPECT_NE(std::string(of->error_text()).find("\", which was deleted"), std::string::npos) << of->error_text();
    delete of;
    EXPECT_EQ(complaints(out), "");
    const std::string dynamic = oftest::run("readelf -d -W " + out);
    for (const char* tag : c.gone) EXPECT_EQ(dynamic.find(tag), std::string::npos) << tag << "\n" << dynamic;
    EXPECT_NE(dynamic.find("(VERSYM)"), std::string::npos) << dynamic;
    EXPECT_EQ(oftest::run("readelf -S -W " + out).find(c.section), std::string::npos);
    bool ran = false;
    const std::string folder = "run_emptied" + std::to_string(n);
    std::string printed = run_with_library(out, folder, &ran);
    if (!ran) continue;
    if (*c.printed) {
      EXPECT_EQ(printed, c.printed);
    } else {
      std::string dir = out_path(folder);
      int st = 0;
      oftest::write_file(dir + "/use.c", library_user());
      oftest::run("cd " + dir + " && gcc -m32 -O1 -o relinked use.c -L. -lv '-Wl,-rpath,$ORIGIN'", &st);
      ASSERT_EQ(st, 0);
      // Both compat symbols are left unversioned: which one the loader binds is the hash table's.
      printed = run_i386(dir + "/relinked", &ran);
      EXPECT_TRUE(printed == "2 5 2 104\n" || printed == "2 5 2 204\n") << printed;
    }
  }
}

// ---------------------------------------------------------------- files without section headers

// A program and a library stripped of their section headers, with what runs each saved file: the
// program itself, the library's user with the file in the library's place.
struct STRIPPED {
  std::string label, file, nosh;
  std::function<std::string(const std::string&, bool*)> run;
};

std::vector<STRIPPED> stripped_inputs() {
  std::vector<STRIPPED> out;
  const std::string pie = input("grow_pie"), lib = input("libv.so");
  if (pie.empty() || lib.empty() || input("usev").empty()) return out;
  out.push_back({"program", pie, out_path("stripped_pie"), run_i386});
  out.push_back({"library", lib, out_path("stripped_lib"),
                 [](const std::string& path, bool* ran) { return run_with_library(path, "stripped_lib_run", ran); }});
  for (const STRIPPED& s : out) EXPECT_TRUE(oftest::write_without_section_headers(s.file, s.nosh)) << s.file;
  return out;
}

// Where the sections of a file lie against its loadable segments: "" when each allocated section
// with bytes lies in the file image of a loadable segment, at the offset that maps its address, and
// no two sections share a byte of the file; else the first that does not.
std::string sections_outside_their_segments(const std::string& path) {
  const oftest::PROGRAM_HEADERS headers = oftest::readelf_segments(path);
  const std::vector<oftest::SECTION_ROW> rows = oftest::readelf_sections(path);
  std::vector<std::pair<unsigned long, unsigned long>> taken;
  for (const oftest::SECTION_ROW& r : rows) {
    if (r.type == "NULL" || r.type == "NOBITS" || r.size == 0) continue;
    for (const auto& t : taken)
      if (r.offset < t.second && t.first < r.offset + r.size) return r.name + " shares bytes of the file with another section";
    taken.emplace_back(r.offset, r.offset + r.size);
    if (r.flags.find('A') == std::string::npos) continue;
    bool mapped = false;
    for (const oftest::PHDR& p : headers.segments)
      mapped |= p.type == "LOAD" && r.addr >= p.vaddr && r.addr + r.size <= p.vaddr + p.filesz &&
                r.offset == p.offset + (r.addr - p.vaddr);
    if (!mapped) return r.name + " lies where no loadable segment maps its address";
  }
  return "";
}

// Read without section headers, a program or library has its dynamic linking sections made from
// the dynamic entries, in the segments that map them: saved, each section's bytes are in the file
// once, where the loader reads them, described by a section header; the file runs as its input,
// reads back, and saves again to the same bytes, as each later save does. A move the save refuses,
// undone, saves the same bytes as no edit, on the stripped input and on the file saved from it
// (whose .dynstr is a section of its own, no copy beside the dynamic entries'); so does a move
// undone with no save between. (The first save wrote the sections as copies after the segments,
// saving again wrote other bytes, and a move undone after a refusal was refused again.)
TEST(EditSaves, FilesWithoutSectionHeadersSaveTheirSectionsInTheirSegments) {
  const std::vector<STRIPPED> inputs = stripped_inputs();
  if (inputs.empty()) GTEST_SKIP() << "gcc -m32 missing";
  for (const STRIPPED& in : inputs) {
    SCOPED_TRACE(in.label);
    // Saved, read back and saved again, twice.
    std::vector<std::string> saves = {in.nosh};
    for (int n = 0; n < 3; ++n) {
      OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(saves.back().c_str());
      ASSERT_NE(of, nullptr);
      saves.push_back(out_path(in.label + "_stripped_save" + std::to_string(n)));
      ASSERT_EQ(of->save_obj(saves.back().c_str()), 0) << of->error_text();
      delete of;
    }
    const std::string once = saves[1];
    EXPECT_EQ(complaints(once), "");
    EXPECT_EQ(sections_outside_their_segments(once), "");
    for (const char* name : {".dynamic", ".dynsym", ".dynstr", ".rel.dyn", ".gnu.version"})
      EXPECT_NE(oftest::run("readelf -S -W " + once).find(name), std::string::npos) << name;
    EXPECT_TRUE(oftest::read_file(saves[2]) == oftest::read_file(once)) << "saved again: other bytes";
    EXPECT_TRUE(oftest::read_file(saves[3]) == oftest::read_file(once)) << "saved a third time: other bytes";
    bool ran = false;
    const std::string expected = in.run(in.file, &ran);
    if (ran) {
      EXPECT_EQ(in.run(once, &ran), expected);
    }
    // A move refused and undone, and one undone before any save, on both files.
    for (const std::string& file : {in.nosh, once}) {
      SCOPED_TRACE(file);
      const unsigned long onto = [&once] {
        for (const oftest::SECTION_ROW& r : oftest::readelf_sections(once))
          if (r.name == ".dynsym") return r.addr;
        return 0ul;
      }();
      ASSERT_NE(onto, 0ul);
      KEPT_FILE dest(in.label + "_stripped_refused", in.file);
      OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(file.c_str());
      ASSERT_NE(of, nullptr);
      OF_SECTION* dynstr = of->ELF_api()->dynamic_db()->section(ELF_DYNAMIC_DB::SLOT_DYNSTR);
      ASSERT_NE(dynstr, nullptr);
      const unsigned long was = dynstr->run_addr();
      dynstr->set_run_addr(onto);
      EXPECT_NE(of->save_obj(dest.path.c_str()), 0);
      EXPECT_NE(std::string(of->error_text()).find(".dynstr"), std::string::npos) << of->error_text();
      EXPECT_TRUE(dest.untouched());
      dynstr->set_run_addr(was);
      EXPECT_EQ(oftest::undone_edit_saves_as_input(of, file, in.label + "_stripped_undone"), "");
      delete of;
      of = OBJECT_FILE::new_OBJECT_FILE(file.c_str());
      ASSERT_NE(of, nullptr);
      OF_SECTION* moved = file == once ? of->section_table()->section_name(".dynstr")
                                       : of->ELF_api()->dynamic_db()->section(ELF_DYNAMIC_DB::SLOT_DYNSTR);
      ASSERT_NE(moved, nullptr);
      moved->set_run_addr(onto);
      moved->set_run_addr(was);
      EXPECT_EQ(oftest::undone_edit_saves_as_input(of, file, in.label + "_stripped_back"), "");
      delete of;
    }
  }
}

// The dynamic linking sections of a program read without section headers are edited as those of
// any program: each edit is saved, in the segment the loader maps, and read back from there.
TEST(EditSaves, DynamicEditsOfAFileWithoutSectionHeadersAreSaved) {
  std::string pie = input("grow_pie");
  if (pie.empty()) GTEST_SKIP() << "gcc -m32 missing";
  std::string nosh = out_path("grow_pie_nosh");
  ASSERT_TRUE(oftest::write_without_section_headers(pie, nosh));
  auto db_section = [](OBJECT_FILE* of, unsigned slot) { return of->ELF_api()->dynamic_db()->elf_section(slot); };
  // What the edits change, as the file has it.
  unsigned long symbol_size = 0, reloc_offset = 0;
  {
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(nosh.c_str());
    ASSERT_NE(of, nullptr);
    symbol_size = db_section(of, ELF_DYNAMIC_DB::SLOT_DYNSYM)->symbol_table_api()->symbol(1)->size();
    reloc_offset = db_section(of, ELF_DYNAMIC_DB::SLOT_REL)->reloc_table_api()->reloc(0)->offset();
    delete of;
  }
  struct CASE {
    const char* what;
    std::function<void(OBJECT_FILE*)> edit;
    std::function<std::string(OBJECT_FILE*)> found;  // in the model read back: "" when the edit is there
  } cases[] = {
      {"a flag of the dynamic entries",
       [](OBJECT_FILE* of) { of->ELF_api()->dynamic_db()->set_flags(DF_BIND_NOW); },
       [](OBJECT_FILE* back) {
         return back->ELF_api()->dynamic_db()->flags() & DF_BIND_NOW ? "" : "no DF_BIND_NOW";
       }},
      {"a byte of the dynamic strings",
       [&](OBJECT_FILE* of) { db_section(of, ELF_DYNAMIC_DB::SLOT_DYNSTR)->write_to_raw_data(
                                  reinterpret_cast<const unsigned char*>("X"), 1, 1); },
       [&](OBJECT_FILE* back) -> std::string {
         DATA_MAP& d = db_section(back, ELF_DYNAMIC_DB::SLOT_DYNSTR)->raw_data_map();
         d.seek(1);
         return d.UINT8_read() == 'X' ? "" : "the byte is not there";
       }},
      {"a dynamic symbol's size",
       [&](OBJECT_FILE* of) {
         OF_SYMBOL_TABLE* st = db_section(of, ELF_DYNAMIC_DB::SLOT_DYNSYM)->symbol_table_api();
         ASSERT_GT(st->symnum(), 1u);
         st->symbol(1)->set_size(st->symbol(1)->size() + 4);
       },
       [&](OBJECT_FILE* back) -> std::string {
         OF_SYMBOL_TABLE* st = db_section(back, ELF_DYNAMIC_DB::SLOT_DYNSYM)->symbol_table_api();
         return st->symnum() > 1 && st->symbol(1)->size() == symbol_size + 4 ? "" : "symbol 1 has another size";
       }},
      {"a dynamic relocation's offset",
       [&](OBJECT_FILE* of) {
         ELF_RELOC_TABLE* t = db_section(of, ELF_DYNAMIC_DB::SLOT_REL)->reloc_table_api();
         ASSERT_GT(t->relnum(), 0u);
         t->reloc(0)->set_offset(t->reloc(0)->offset() + 4);
       },
       [&](OBJECT_FILE* back) -> std::string {
         ELF_RELOC_TABLE* t = db_section(back, ELF_DYNAMIC_DB::SLOT_REL)->reloc_table_api();
         return t->relnum() && t->reloc(0)->offset() == reloc_offset + 4 ? "" : "relocation 0 has another offset";
       }},
  };
  int n = 0;
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = out_path("nosh_edit" + std::to_string(n++));
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(nosh.c_str());
    ASSERT_NE(of, nullptr);
    ASSERT_NE(db_section(of, ELF_DYNAMIC_DB::SLOT_VERSYM), nullptr);
    c.edit(of);
    ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
    delete of;
    EXPECT_EQ(sections_outside_their_segments(out), "");
    OBJECT_FILE* back = OBJECT_FILE::new_OBJECT_FILE(out.c_str());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(c.found(back), "");
    delete back;
  }
  // Read through the database, saved, reopened, edited, saved again: the program runs bound at once.
  OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(nosh.c_str());
  ASSERT_NE(of, nullptr);
  ELF_DYNAMIC_DB* db = of->ELF_api()->dynamic_db();
  ASSERT_EQ(db->needed_libnum(), 1u);
  EXPECT_STREQ(db->needed_lib(0), "libc.so.6");
  OF_SYMBOL_TABLE* symbols = db_section(of, ELF_DYNAMIC_DB::SLOT_DYNSYM)->symbol_table_api();
  std::string names;
  for (unsigned i = 0; i < symbols->symnum(); ++i) names += std::string(symbols->symbol(i)->name()) + " ";
  EXPECT_NE(names.find("printf"), std::string::npos) << names;
  ASSERT_NE(db->verneed_table(), nullptr);
  EXPECT_GT(db->verneed_table()->verneednum(), 0u);
  ASSERT_EQ(of->save_obj(out_path("nosh_read.out").c_str()), 0) << of->error_text();
  ASSERT_EQ(of->reopen_for_editing(), 0);
  of->ELF_api()->dynamic_db()->set_flags(DF_BIND_NOW);
  const std::string out = out_path("nosh_reopened.out");
  ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
  delete of;
  EXPECT_EQ(complaints(out), "");
  EXPECT_NE(oftest::run("readelf -d " + out).find("BIND_NOW"), std::string::npos);
  bool ran = false;
  std::string printed = run_i386(out, &ran);
  if (ran) {
    EXPECT_EQ(printed, "data 1 2 3 4\nbss 0 0 0 0\n");
  }
}

// Saved once, such a program has section headers for its dynamic linking sections, where its
// segments hold them; read again, the database takes those very sections. A symbol or relocation
// edited through the section's own table, before anything read the dynamic linking information, is
// saved; tables only read are no edit.
TEST(EditSaves, EditsOfADynamicSectionInAResavedFileAreSaved) {
  std::string pie = input("grow_pie");
  if (pie.empty()) GTEST_SKIP() << "gcc -m32 missing";
  std::string nosh = out_path("resaved_pie_nosh"), once = out_path("resaved_pie_once");
  ASSERT_TRUE(oftest::write_without_section_headers(pie, nosh));
  {
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(nosh.c_str());
    ASSERT_NE(of, nullptr);
    ASSERT_EQ(of->save_obj(once.c_str()), 0) << of->error_text();
    delete of;
  }
  auto named = [](OBJECT_FILE* of, const char* name) {
    return static_cast<ELF_SECTION*>(of->section_table()->section_name(name));
  };
  auto last_symbol = [&](OBJECT_FILE* of) -> std::string {
    OF_SYMBOL_TABLE* st = named(of, ".dynsym")->symbol_table_api();
    return st->symnum() ? st->symbol(st->symnum() - 1)->name() : "";
  };
  unsigned long reloc_offset = 0;
  {
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(once.c_str());
    ASSERT_NE(of, nullptr);
    reloc_offset = named(of, ".rel.dyn")->reloc_table_api()->reloc(0)->offset();
    delete of;
  }
  struct CASE {
    const char* what;
    std::function<void(OBJECT_FILE*)> touch;
    std::function<std::string(OBJECT_FILE*)> found;  // in the model read back: "" when the edit is there
  } cases[] = {
      {"a dynamic symbol renamed",
       [&](OBJECT_FILE* of) {
         OF_SYMBOL_TABLE* st = named(of, ".dynsym")->symbol_table_api();
         ASSERT_GT(st->symnum(), 1u);
         st->symbol(st->symnum() - 1)->set_name("renamed_dynamic");
       },
       [&](OBJECT_FILE* back) { return last_symbol(back) == "renamed_dynamic" ? "" : "named " + last_symbol(back); }},
      {"a dynamic relocation's offset",
       [&](OBJECT_FILE* of) {
         ELF_RELOC_TABLE* t = named(of, ".rel.dyn")->reloc_table_api();
         ASSERT_GT(t->relnum(), 0u);
         t->reloc(0)->set_offset(t->reloc(0)->offset() + 4);
       },
       [&](OBJECT_FILE* back) -> std::string {
         ELF_RELOC_TABLE* t = named(back, ".rel.dyn")->reloc_table_api();
         return t->relnum() && t->reloc(0)->offset() == reloc_offset + 4 ? "" : "relocation 0 has another offset";
       }},
      {"a dynamic symbol renamed after the dynamic linking information was read",
       [&](OBJECT_FILE* of) {
         OF_SYMBOL_TABLE* st = of->ELF_api()->dynamic_db()->elf_section(ELF_DYNAMIC_DB::SLOT_DYNSYM)->symbol_table_api();
         ASSERT_GT(st->symnum(), 1u);
         st->symbol(st->symnum() - 1)->set_name("renamed_dynamic");
       },
       [&](OBJECT_FILE* back) { return last_symbol(back) == "renamed_dynamic" ? "" : "named " + last_symbol(back); }},
      {"the dynamic symbols and relocations read",
       [&](OBJECT_FILE* of) {
         OF_SYMBOL_TABLE* st = named(of, ".dynsym")->symbol_table_api();
         std::string names;
         for (unsigned i = 0; i < st->symnum(); ++i) names += std::string(st->symbol(i)->name()) + " ";
         EXPECT_NE(names.find("printf"), std::string::npos) << names;
         ELF_RELOC_TABLE* t = named(of, ".rel.dyn")->reloc_table_api();
         for (unsigned i = 0; i < t->relnum(); ++i) EXPECT_NE(t->reloc(i)->offset(), 0u);
       },
       nullptr},
  };
  int n = 0;
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = out_path("resaved_edit" + std::to_string(n++));
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(once.c_str());
    ASSERT_NE(of, nullptr);
    ASSERT_NE(named(of, ".dynsym"), nullptr);
    ASSERT_NE(named(of, ".rel.dyn"), nullptr);
    c.touch(of);
    ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
    delete of;
    EXPECT_EQ(complaints(out), "");
    EXPECT_EQ(sections_outside_their_segments(out), "");
    if (!c.found) {
      EXPECT_TRUE(oftest::read_file(out) == oftest::read_file(once)) << "read only, saved with other bytes";
      bool ran = false;
      std::string printed = run_i386(out, &ran);
      if (ran) {
        EXPECT_EQ(printed, "data 1 2 3 4\nbss 0 0 0 0\n");
      }
      continue;
    }
    OBJECT_FILE* back = OBJECT_FILE::new_OBJECT_FILE(out.c_str());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(c.found(back), "");
    delete back;
  }
}

// ---------------------------------------------------------------- groups

// A COMDAT group whose signature symbol is deleted cannot be written: the save fails and the file
// stays. A group whose only member is deleted leaves the file, which still links and runs.
TEST(EditSaves, GroupsLosingTheirSignatureOrMembers) {
  std::string obj = input("comdat.o"), main_obj = input("comdat_main.o");
  if (obj.empty() || main_obj.empty()) GTEST_SKIP() << "g++ -m32 missing";
  ASSERT_EQ(oftest::readelf_groups(obj).size(), 18u);
  {
    KEPT_FILE dest("no_signature.o", obj);
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(obj.c_str());
    ASSERT_NE(of, nullptr);
    OF_SYMBOL_TABLE* st = of->symbol_table();
    OF_SYMBOL* signature = st->symbol_name("_ZTS7Derived");
    ASSERT_NE(signature, nullptr);
    st->delete_symbol(signature->id());
    EXPECT_NE(of->save_obj(dest.path.c_str()), 0);
    EXPECT_NE(std::string(of->error_text())
                  .find("the signature symbol of group section \".group\" (holding \".rodata._ZTS7Derived\") was deleted"),
              std::string::npos)
        << of->error_text();
    delete of;
    EXPECT_TRUE(dest.untouched());
  }
  {
    // A group made after the symbol table, signed by a local symbol of a section before its member
    // that goes with its section: the refusal names the member the group holds, where the symbols
    // went while the group still numbered its members as before the deletion (and named the section
    // after it).
    KEPT_FILE dest("no_signature_renumbered.o", obj);
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(obj.c_str());
    ASSERT_NE(of, nullptr);
    OF_SYMBOL_TABLE* st = of->symbol_table();
    OF_SECTION* member = section(of, ".comment");
    ASSERT_NE(member, nullptr);
    OF_SYMBOL* local = nullptr;
    for (unsigned i = 1; i < st->symnum() && !local; ++i) {
      OF_SYMBOL* y = st->symbol(i);
      if (y && y->binding() == OFSB_LOCAL && y->section() && y->section()->id() < member->id() && !y->section()->group())
        local = y;
    }
    ASSERT_NE(local, nullptr);
    OF_GROUP_TABLE* group = of->section_table()->new_group(".new.group");
    group->set_symbol(local);
    group->add_member(member);
    of->section_table()->delete_section(local->section()->id());
    EXPECT_NE(of->save_obj(dest.path.c_str()), 0);
    EXPECT_NE(std::string(of->error_text())
                  .find("the signature symbol of group section \".new.group\" (holding \".comment\") was deleted"),
              std::string::npos)
        << of->error_text();
    delete of;
    EXPECT_TRUE(dest.untouched());
  }
  struct CASE {
    const char* what;
    std::vector<const char*> sections, symbols;  // deleted
    const char* group;                           // the signature of the group that leaves
    bool runs;
  } cases[] = {
      {"the only member", {".rodata._ZTS7Derived"}, {}, "_ZTS7Derived", true},
      {"the member and its relocations", {".text._Z8plus_onei"}, {}, "_Z8plus_onei", false},
      {"members and signature", {".rodata._ZTS4Base"}, {"_ZTS4Base"}, "_ZTS4Base", false},
  };
  int n = 0;
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(obj.c_str());
    ASSERT_NE(of, nullptr);
    for (const char* name : c.sections) {
      OF_SECTION* s = section(of, name);
      ASSERT_NE(s, nullptr) << name;
      of->section_table()->delete_section(s->id());
    }
    for (const char* name : c.symbols) of->symbol_table()->delete_symbol(of->symbol_table()->symbol_name(name)->id());
    std::string out = out_path("group_edit" + std::to_string(n++) + ".o");
    ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
    delete of;
    EXPECT_EQ(complaints(out), "");
    std::vector<oftest::RE_GROUP> groups = oftest::readelf_groups(out);
    EXPECT_EQ(groups.size(), 17u);
    for (const oftest::RE_GROUP& g : groups) {
      EXPECT_NE(g.signature, c.group);
      EXPECT_FALSE(g.members.empty()) << g.signature;
    }
    if (!c.runs) continue;
    std::string program = out_path("group_edit_linked");
    int st = 0;
    EXPECT_EQ(oftest::run("g++ -m32 -o " + program + " " + out + " " + main_obj, &st), "");
    ASSERT_EQ(st, 0);
    bool ran = false;
    std::string printed = run_i386(program, &ran);
    if (ran) {
      EXPECT_EQ(printed, "16 7Derived 16\n");
    }
  }
}

// ---------------------------------------------------------------- sections moved

// The sections of the dynamic linking information (the tables a dynamic loader reads, the name of
// the interpreter, the notes) by their names in the files gcc and ld make.
bool dynamic_linking(const std::string& name) {
  static const std::set<std::string> names = {".interp",   ".hash",         ".gnu.hash",       ".dynsym",
                                              ".dynstr",   ".gnu.version",  ".gnu.version_d",  ".gnu.version_r",
                                              ".rel.dyn",  ".rel.plt",      ".rela.dyn",       ".rela.plt",
                                              ".dynamic"};
  return names.count(name) || name.rfind(".note", 0) == 0;
}

// What a program prints (for a library: what its user prints with it), "" where this host runs
// no i386 program.
std::string runs_as(const std::string& path, bool library, const std::string& folder) {
  bool ran = false;
  std::string printed = library ? run_with_library(path, folder, &ran) : run_i386(path, &ran);
  return ran ? printed : "";
}

// The sections of the dynamic linking information are not exempt from the rule that the sections
// of a linked file keep their memory: each allocated section of a program, a position-independent
// program and a library moved onto each of them is refused, and the destination keeps its bytes;
// or it is saved with every section, and the program runs (the library serves its user) as before.
// After each refusal the move is undone, and the model saves what a save of the input with no edit
// writes: the refused save changed nothing of it. (Such moves were saved without the moved section,
// which the dynamic linking information, read only then, took for a copy of one of its own.)
TEST(EditSaves, SectionsMovedOntoDynamicLinkingSections) {
  struct INPUT {
    std::string path;
    bool library;
  } inputs[] = {{input("grow_nopie"), false}, {input("grow_pie"), false}, {input("libv.so"), true}};
  if (inputs[0].path.empty() || inputs[1].path.empty() || inputs[2].path.empty()) GTEST_SKIP() << "gcc -m32 missing";
  int refused = 0, saved = 0;
  for (const INPUT& in : inputs) {
    const std::vector<oftest::SECTION_ROW> rows = oftest::readelf_sections(in.path);
    std::multiset<std::string> names;
    for (const oftest::SECTION_ROW& r : rows) names.insert(r.name);
    const std::string printed = runs_as(in.path, in.library, "moved_onto_input");
    for (const oftest::SECTION_ROW& moved : rows) {
      if (moved.flags.find('A') == std::string::npos || moved.size == 0) continue;
      for (const oftest::SECTION_ROW& onto : rows) {
        if (!dynamic_linking(onto.name) || onto.name == moved.name) continue;
        SCOPED_TRACE(in.path + ": " + moved.name + " moved onto " + onto.name);
        OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(in.path.c_str());
        ASSERT_NE(of, nullptr);
        OF_SECTION* s = section(of, moved.name.c_str());
        ASSERT_NE(s, nullptr);
        const unsigned long was = s->run_addr();
        s->set_run_addr(onto.addr);
        const std::string dest = out_path("moved_onto");
        oftest::write_file(dest, "left as it was");
        if (of->save_obj(dest.c_str()) != 0) {
          ++refused;
          EXPECT_EQ(oftest::read_file(dest), "left as it was");
          EXPECT_EQ(std::string(of->error_text()).find("currently in the"), std::string::npos) << of->error_text();
          s->set_run_addr(was);
          EXPECT_EQ(oftest::undone_edit_saves_as_input(of, in.path, "moved_back"), "");
          delete of;
          continue;
        }
        ++saved;
        delete of;
        std::multiset<std::string> kept;
        for (const oftest::SECTION_ROW& r : oftest::readelf_sections(dest)) kept.insert(r.name);
        EXPECT_EQ(kept, names);
        EXPECT_EQ(runs_as(dest, in.library, "moved_onto_output"), printed);
      }
    }
  }
  EXPECT_GT(refused + saved, 600);
}

// The sections of a file that share file bytes, by readelf's section headers: each pair that does,
// "" when none (the sections without bytes, NOBITS or empty, take none).
std::string shared_file_bytes(const std::string& path) {
  std::vector<oftest::SECTION_ROW> rows;
  for (const oftest::SECTION_ROW& r : oftest::readelf_sections(path))
    if (r.type != "NULL" && r.type != "NOBITS" && r.size != 0) rows.push_back(r);
  std::sort(rows.begin(), rows.end(),
            [](const oftest::SECTION_ROW& a, const oftest::SECTION_ROW& b) { return a.offset < b.offset; });
  std::string shared;
  for (size_t i = 0; i < rows.size(); ++i)
    for (size_t j = i + 1; j < rows.size() && rows[j].offset < rows[i].offset + rows[i].size; ++j)
      shared += rows[i].name + " and " + rows[j].name + "\n";
  return shared;
}

// A section moved into the free memory just past its loadable segment (the data of programs in C and
// C++, the global offset table of their PLT): refused, the destination keeping its bytes, and the
// move undone the model saves as the input; or saved, and then no two sections share bytes of the
// file. (.data was written at the offset its address gives in the grown segment, inside .symtab.)
TEST(EditSaves, SectionsMovedJustPastTheirSegment) {
  const std::string programs[] = {input("grow_nopie"), input("grow_pie"), input("comdat_prog")};
  if (programs[0].empty() || programs[1].empty() || programs[2].empty()) GTEST_SKIP() << "gcc -m32 or g++ -m32 missing";
  // The judge sees two sections over the same bytes.
  bool big = false;
  const long symtab = oftest::section_place(programs[0], ".symtab", false, &big);
  ASSERT_GT(symtab, 0);
  const std::string over = oftest::with_section_field(programs[0], ".data", 16 /* sh_offset */,
                                                      static_cast<uint32_t>(symtab), out_path("data_over_symtab"));
  ASSERT_FALSE(over.empty());
  EXPECT_NE(shared_file_bytes(over).find(".data and .symtab"), std::string::npos) << shared_file_bytes(over);
  int n = 0;
  for (const std::string& in : programs) {
    EXPECT_EQ(shared_file_bytes(in), "");
    const oftest::PROGRAM_HEADERS ph = oftest::readelf_segments(in);
    for (const char* name : {".data", ".got.plt"}) {
      SCOPED_TRACE(in + ": " + name);
      // The loadable segment that holds the section, and the first address past it.
      unsigned long past = 0;
      for (size_t i = 0; i < ph.segments.size() && i < ph.mapping.size(); ++i)
        if (ph.segments[i].type == "LOAD" && ph.mapping[i].count(name))
          past = (ph.segments[i].vaddr + ph.segments[i].memsz + 15) & ~15ul;
      ASSERT_NE(past, 0u);
      OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(in.c_str());
      ASSERT_NE(of, nullptr);
      OF_SECTION* s = section(of, name);
      ASSERT_NE(s, nullptr);
      const unsigned long was = s->run_addr();
      s->set_run_addr(past);
      const std::string dest = out_path("past_segment" + std::to_string(n++));
      oftest::write_file(dest, "left as it was");
      if (of->save_obj(dest.c_str()) != 0) {
        EXPECT_EQ(oftest::read_file(dest), "left as it was");
        s->set_run_addr(was);
        EXPECT_EQ(oftest::undone_edit_saves_as_input(of, in, "past_segment_back"), "");
      } else {
        EXPECT_EQ(shared_file_bytes(dest), "");
        EXPECT_EQ(complaints(dest), "");
      }
      delete of;
    }
  }
}

// A refused save changes nothing of the model: moved back, each section saves as the input with no
// edit would. The dynamic symbols and strings of a library and of a program bound at load (-z now)
// moved onto .init (a second .dynsym was written beside the first, outside every segment: "multiple
// dynamic symbol tables"); .bss of a position-independent program moved onto a note (it stayed in
// the first loadable segment, and every later save was refused); the dynamic symbols of a program
// moved into its writable data, onto its symbol versions and onto its global offset table (every
// save was refused by a state check, "currently in the locked state", which named no reason). Each
// refusal names the section moved, or the address it was given.
TEST(EditSaves, RefusedMovesUndoneSaveAsTheInput) {
  const std::string lib = input("libv.so"), now = input("grow_now"), pie = input("grow_pie"), nopie = input("grow_nopie");
  if (lib.empty() || now.empty() || pie.empty() || nopie.empty()) GTEST_SKIP() << "gcc -m32 missing";
  auto address_of = [](const std::string& file, const char* name) -> unsigned long {
    for (const oftest::SECTION_ROW& r : oftest::readelf_sections(file))
      if (r.name == name) return r.addr;
    ADD_FAILURE() << "no section " << name << " in " << file;
    return 0;
  };
  struct CASE {
    std::string file;
    const char* moved;
    unsigned long to;
  };
  const unsigned long data_page = address_of(nopie, ".data") & ~0xffful;
  const CASE cases[] = {
      {lib, ".dynsym", address_of(lib, ".init")},        {lib, ".dynstr", address_of(lib, ".init")},
      {now, ".dynsym", address_of(now, ".init")},        {now, ".dynstr", address_of(now, ".init")},
      {pie, ".bss", address_of(pie, ".note.ABI-tag")},   {nopie, ".dynsym", data_page},
      {nopie, ".dynsym", address_of(nopie, ".gnu.version")}, {nopie, ".dynsym", address_of(nopie, ".got.plt")},
  };
  int n = 0;
  for (const CASE& c : cases) {
    char what[160];
    std::snprintf(what, sizeof what, "%s: %s moved to 0x%lx", c.file.c_str(), c.moved, c.to);
    SCOPED_TRACE(what);
    KEPT_FILE dest("refused_move" + std::to_string(n), c.file);
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(c.file.c_str());
    ASSERT_NE(of, nullptr);
    OF_SECTION* s = section(of, c.moved);
    ASSERT_NE(s, nullptr);
    const unsigned long was = s->run_addr();
    s->set_run_addr(c.to);
    EXPECT_NE(of->save_obj(dest.path.c_str()), 0);
    // The refusal names the section moved, or the address it was given.
    const std::string error = of->error_text();
    char address[16];
    std::snprintf(address, sizeof address, "0x%08lx", c.to);
    EXPECT_TRUE(error.find(std::string("\"") + c.moved + "\"") != std::string::npos ||
                error.find(address) != std::string::npos)
        << error;
    EXPECT_EQ(error.find("currently in the"), std::string::npos) << error;
    EXPECT_TRUE(dest.untouched());
    s->set_run_addr(was);
    const std::string back = "moved_back" + std::to_string(n++);
    EXPECT_EQ(oftest::undone_edit_saves_as_input(of, c.file, back), "");
    delete of;
    EXPECT_EQ(complaints(out_path(back)), "");
  }
}

// A segment added over sections of a program (a note segment over its note, a segment of an
// operating-system type over its read-only data) takes its addresses, and its place in the
// loadable segment that holds those sections, at the save that writes it: a refused save, with one
// of its sections moved away, leaves the segment as it was added (run and load address 0, held by
// no segment). Moved back, the model saves the bytes that the same edits write with no refusal
// between. (The refused save gave the segment the addresses of the moved section and put it in
// the loadable segment there, for good: every later save was refused, or wrote it at the wrong
// place.)
TEST(EditSaves, AddedSegmentsTakeTheirPlaceAtTheSaveThatWritesThem) {
  const std::string in = input("grow_nopie");
  if (in.empty()) GTEST_SKIP() << "gcc -m32 missing";
  auto address_of = [&in](const char* name) -> unsigned long {
    for (const oftest::SECTION_ROW& r : oftest::readelf_sections(in))
      if (r.name == name) return r.addr;
    ADD_FAILURE() << "no section " << name << " in " << in;
    return 0;
  };
  struct CASE {
    uint32_t type;
    const char* over;  // the section the segment is added over
    const char* onto;  // the section whose memory it is moved onto (refused)
  };
  const CASE cases[] = {{PT_NOTE, ".note.ABI-tag", ".gnu.version"}, {0x60000001u, ".rodata", ".text"}};
  int n = 0;
  for (const CASE& c : cases) {
    SCOPED_TRACE(std::string(c.over) + " moved onto " + c.onto);
    const unsigned long home = address_of(c.over), onto = address_of(c.onto);
    ASSERT_NE(home, 0u);
    // The segment added over the section, as a caller adds it: no addresses given.
    auto add_segment = [&c](OBJECT_FILE* of) -> ELF_SEGMENT* {
      ELF_SEGMENT_TABLE* segs = of->ELF_api()->segment_table();
      for (unsigned i = 0; i < segs->segnum(); ++i) segs->segment(i);
      OF_SECTION* s = section(of, c.over);
      if (!s) return nullptr;
      ELF_SEGMENT* seg = segs->new_segment();
      seg->program_header().p_type = c.type;
      seg->program_header().p_flags = PF_R;
      seg->program_header().p_align = 4;
      seg->add_seg_object(ELF_SEGMENT::SEG_OBJECT::SECTION, static_cast<long>(s->id()));
      return seg;
    };
    // The same edits without a refusal.
    const std::string straight = out_path("added_segment_straight" + std::to_string(n));
    {
      OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(in.c_str());
      ASSERT_NE(of, nullptr);
      ASSERT_NE(add_segment(of), nullptr);
      ASSERT_EQ(of->save_obj(straight.c_str()), 0) << of->error_text();
      delete of;
    }
    EXPECT_EQ(complaints(straight), "");
    const oftest::PROGRAM_HEADERS ph = oftest::readelf_segments(straight);
    bool written = false;
    for (size_t i = 0; i < ph.segments.size() && i < ph.mapping.size(); ++i)
      if (ph.mapping[i].size() == 1 && ph.mapping[i].count(c.over) && ph.segments[i].type != "LOAD") {
        written = true;
        EXPECT_EQ(ph.segments[i].vaddr, home);
      }
    EXPECT_TRUE(written) << "no segment of its own maps " << c.over;
    // A refused save between.
    KEPT_FILE dest("added_segment_refused" + std::to_string(n), in);
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(in.c_str());
    ASSERT_NE(of, nullptr);
    ELF_SEGMENT* seg = add_segment(of);
    ASSERT_NE(seg, nullptr);
    OF_SECTION* s = section(of, c.over);
    s->set_run_addr(onto);
    for (int attempt = 0; attempt < 2; ++attempt) {
      EXPECT_NE(of->save_obj(dest.path.c_str()), 0);
      EXPECT_TRUE(dest.untouched());
      EXPECT_EQ(seg->run_addr(), 0u);
      EXPECT_EQ(seg->load_addr(), 0u);
      EXPECT_FALSE(seg->contained());
      of->clear_error();
    }
    s->set_run_addr(home);
    ASSERT_EQ(of->save_obj(dest.path.c_str()), 0) << of->error_text();
    delete of;
    EXPECT_EQ(oftest::read_file(dest.path), oftest::read_file(straight));
    ++n;
  }
}

// A refused save leaves the model as it was: what it had locked is open again, so the caller can
// mend the model and save it, to the destination the refused save left alone, which then holds what
// a save of the input with no edit writes. A group without a signature symbol (refused at the
// lock), then given one back; a section grown over its neighbour in a program (refused at the
// layout), then shrunk back.
TEST(EditSaves, RefusedSavesLeaveTheModelToMendAndSaveAgain) {
  std::string obj = input("comdat.o"), main_obj = input("comdat_main.o"), exe = input("grow_nopie");
  if (obj.empty() || main_obj.empty() || exe.empty()) GTEST_SKIP() << "g++ -m32 or gcc -m32 missing";
  {
    SCOPED_TRACE("group without a signature");
    KEPT_FILE dest("mended_group.o", obj);
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(obj.c_str());
    ASSERT_NE(of, nullptr);
    ELF_SECTION_TABLE* table = of->ELF_api()->elf_section_table();
    OF_GROUP_TABLE* group = nullptr;
    for (unsigned i = 1; i < table->scnnum() && !group; ++i) {
      OF_GROUP_TABLE* g = table->elf_section(i)->group_api();
      if (g && g->symbol() && std::string(g->symbol()->name()) == "_ZTS7Derived") group = g;
    }
    ASSERT_NE(group, nullptr);
    OF_SYMBOL* signature = group->symbol();
    group->set_symbol(nullptr);
    for (int attempt = 0; attempt < 2; ++attempt) {
      EXPECT_NE(of->save_obj(dest.path.c_str()), 0);
      EXPECT_NE(std::string(of->error_text()).find("a symbol has not been specified for the group section"),
                std::string::npos)
          << of->error_text();
      EXPECT_TRUE(dest.untouched());
      of->clear_error();
    }
    group->set_symbol(signature);
    ASSERT_EQ(of->save_obj(dest.path.c_str()), 0) << of->error_text();
    delete of;
    EXPECT_EQ(oftest::read_file(dest.path), oftest::unedited_save(obj));
    EXPECT_EQ(complaints(dest.path), "");
    std::vector<oftest::RE_GROUP> groups = oftest::readelf_groups(dest.path);
    EXPECT_EQ(groups.size(), 18u);
    bool found = false;
    for (const oftest::RE_GROUP& g : groups) found |= g.signature == "_ZTS7Derived" && !g.members.empty();
    EXPECT_TRUE(found);
    std::string program = out_path("mended_group_linked");
    int st = 0;
    EXPECT_EQ(oftest::run("g++ -m32 -o " + program + " " + dest.path + " " + main_obj, &st), "");
    ASSERT_EQ(st, 0);
    bool ran = false;
    std::string printed = run_i386(program, &ran);
    if (ran) {
      EXPECT_EQ(printed, "16 7Derived 16\n");
    }
  }
  {
    SCOPED_TRACE("section grown over its neighbour");
    KEPT_FILE dest("mended_growth", exe);
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(exe.c_str());
    ASSERT_NE(of, nullptr);
    OF_SECTION* s = section(of, ".data");
    ASSERT_NE(s, nullptr);
    unsigned long size = s->size();
    std::vector<unsigned char> bytes(64, 0x5a);
    s->write_to_raw_data(bytes.data(), bytes.size(), size);
    s->set_size(size + 64);
    EXPECT_NE(of->save_obj(dest.path.c_str()), 0);
    EXPECT_NE(std::string(of->error_text()).find("would share memory"), std::string::npos) << of->error_text();
    EXPECT_TRUE(dest.untouched());
    of->clear_error();
    s->set_size(size);
    ASSERT_EQ(of->save_obj(dest.path.c_str()), 0) << of->error_text();
    delete of;
    EXPECT_EQ(oftest::read_file(dest.path), oftest::unedited_save(exe));
    EXPECT_EQ(complaints(dest.path), "");
    bool ran = false;
    std::string printed = run_i386(dest.path, &ran);
    if (ran) {
      EXPECT_EQ(printed, "data 1 2 3 4\nbss 0 0 0 0\n");
    }
  }
}

// The model's places as a text dump shows them: the file header (the file's length with it), each
// section's addresses, size and file offset, and each segment's program header with what it holds.
std::string places_dump(OBJECT_FILE* of, const std::string& name) {
  of->make_disp_flags()->set_all_flags(false);
  for (const char* flag : {"header", "sections", "segments"}) of->disp_flags()->set_flag(flag, true);
  of->set_verbose_save_text(true);
  const std::string path = out_path(name);
  EXPECT_EQ(of->save_text(path.c_str()), 0) << of->error_text();
  return oftest::read_file(path);
}

// A refused save leaves the places of the model as they were: the layout is made on a plan of its
// own, and the model takes it only when the whole file is accepted. The file header, the section
// headers and the program headers dump the same before and after a save refused where the layout
// moved a grown .dynstr behind the program (into the last loadable segment, which grew over it),
// moved a section that lay below its segment's start to that start, or grew a segment over a
// section moved past its end. (The lock, which orders the sections and writes the tables made from
// the model, runs first on its own: what the dumps compare is what the layout and the check of the
// file do.)
TEST(EditSaves, RefusedSavesLeaveThePlacesOfTheModelAsTheyWere) {
  const std::string lib = input("libv.so"), nopie = input("grow_nopie"), pie = input("grow_pie");
  if (lib.empty() || nopie.empty() || pie.empty()) GTEST_SKIP() << "gcc -m32 missing";
  auto grow = [](OBJECT_FILE* of, const char* name) {
    OF_SECTION* s = section(of, name);
    ASSERT_NE(s, nullptr);
    std::vector<unsigned char> bytes(64, 'x');
    bytes.back() = 0;
    s->write_to_raw_data(bytes.data(), bytes.size(), s->size());
  };
  auto move = [](OBJECT_FILE* of, const char* name, unsigned long to) {
    OF_SECTION* s = section(of, name);
    ASSERT_NE(s, nullptr);
    s->set_run_addr(to);
  };
  struct CASE {
    const char* what;
    std::string file;
    std::function<void(OBJECT_FILE*)> edit;
    const char* refusal;
  } cases[] = {
      {".dynstr grown behind the program, .data grown over .bss", lib,
       [&](OBJECT_FILE* of) {
         grow(of, ".dynstr");
         grow(of, ".data");
       },
       "would share memory"},
      {".data moved below its segment", nopie, [&](OBJECT_FILE* of) { move(of, ".data", 0x804be00); },
       "is less than the program segments"},
      {".bss moved onto a note", pie, [&](OBJECT_FILE* of) { move(of, ".bss", 0x1cc); },
       "is less than the program segments"},
      {".got.plt moved past its segment", nopie, [&](OBJECT_FILE* of) { move(of, ".got.plt", 0x804c040); },
       "\".got.plt\""},
  };
  int n = 0;
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(c.file.c_str());
    ASSERT_NE(of, nullptr);
    c.edit(of);
    ASSERT_EQ(of->set_state(1), 0) << of->error_text();
    const std::string before = places_dump(of, "places_before" + std::to_string(n));
    ASSERT_NE(before.find("Program Segment Table"), std::string::npos) << before;
    KEPT_FILE dest("places_refused" + std::to_string(n), c.file);
    EXPECT_NE(of->save_obj(dest.path.c_str()), 0);
    EXPECT_NE(std::string(of->error_text()).find(c.refusal), std::string::npos) << of->error_text();
    EXPECT_TRUE(dest.untouched());
    EXPECT_EQ(places_dump(of, "places_after" + std::to_string(n)), before);
    ++n;
    delete of;
  }
}

// Deleting the group sections themselves (their tables read or not): their former members stay,
// members of no group (no SHF_GROUP: a linker asks for the group of a section that has it), and
// the object links without a message. (Into a program it no longer links: its helpers that other
// objects define too, in groups of their own, are now defined twice.)
TEST(EditSaves, DeletedGroupSectionsLetTheirMembersGo) {
  std::string obj = input("comdat.o");
  if (obj.empty() || !oftest::have_tool("ld")) GTEST_SKIP() << "g++ -m32 or ld missing";
  for (bool read_first : {false, true}) {
    SCOPED_TRACE(read_first ? "group tables read first" : "group tables never read");
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(obj.c_str());
    ASSERT_NE(of, nullptr);
    ELF_SECTION_TABLE* table = of->ELF_api()->elf_section_table();
    std::vector<unsigned> groups;
    for (unsigned i = 1; i < table->scnnum(); ++i) {
      ELF_SECTION* s = table->elf_section(i);
      if (!s || !s->group_type()) continue;
      groups.push_back(i);
      if (read_first) {
        EXPECT_GT(s->group_api()->memnum(), 0u);
      }
    }
    ASSERT_EQ(groups.size(), 18u);
    for (unsigned i : groups) table->delete_section(i);
    std::string out = out_path(std::string("ungrouped") + (read_first ? "_read" : "") + ".o");
    ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
    delete of;
    EXPECT_EQ(complaints(out), "");
    EXPECT_TRUE(oftest::readelf_groups(out).empty());
    // The flags column of every section: no G.
    for (const std::string& line : oftest::split_lines(oftest::run("readelf -S -W " + out))) {
      static const std::regex row("^\\s*\\[\\s*[0-9]+\\] (\\S+)\\s+\\S+\\s+[0-9a-f]+ [0-9a-f]+ [0-9a-f]+ [0-9a-f]+ +([A-Za-z]*) .*$");
      std::smatch m;
      if (std::regex_match(line, m, row)) {
        EXPECT_EQ(m[2].str().find('G'), std::string::npos) << line;
      }
    }
    int st = 0;
    EXPECT_EQ(oftest::run("ld -m elf_i386 -r -o " + out_path("ungrouped_linked.o") + " " + out, &st), "");
    EXPECT_EQ(st, 0);
  }
}

// ---------------------------------------------------------------- extended section numbering

// An object with more sections than the header can count loses enough of them: section 0 no longer
// carries the count and the name-table index, and every symbol keeps its section.
TEST(EditSaves, ExtendedSectionNumberingEndsWhenTheCountFits) {
  if (!oftest::have_tool("as")) GTEST_SKIP() << "as missing";
  const unsigned sections = 65300;
  std::string src = out_path("many.s"), obj = out_path("many.o");
  std::string text;
  for (unsigned i = 0; i < sections; ++i) {
    text += ".section .s" + std::to_string(i) + ",\"a\"\n";
    if (i >= sections - 4) text += ".globl g" + std::to_string(i) + "\ng" + std::to_string(i) + ":\n";
    text += ".byte 1\n";
  }
  oftest::write_file(src, text);
  int st = 0;
  oftest::run("as --32 -o " + obj + " " + src, &st);
  if (st != 0) GTEST_SKIP() << "as --32 failed";
  OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(obj.c_str());
  ASSERT_NE(of, nullptr);
  OF_SECTION_TABLE* t = of->section_table();
  unsigned before = t->scnnum();
  ASSERT_GT(before, 0xff00u);
  // Delete the first sections until the count fits the header.
  unsigned deleted = 0;
  for (unsigned i = 1; before - deleted > 0xfeff; ++i)
    if (std::string(t->section(i)->name()).rfind(".s", 0) == 0) {
      t->delete_section(i);
      ++deleted;
    }
  std::string out = out_path("fewer.o");
  ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
  delete of;
  EXPECT_EQ(complaints(out), "");
  std::string header = oftest::run("readelf -h " + out);
  EXPECT_NE(header.find("Number of section headers:         " + std::to_string(before - deleted) + "\n"),
            std::string::npos)
      << header;
  std::string s0 = oftest::run("readelf -S -W " + out + " | grep '^  \\[ 0\\]'");
  EXPECT_EQ(oftest::words(s0), (std::vector<std::string>{"[", "0]", "NULL", "00000000", "000000", "000000", "00", "0",
                                                         "0", "0"}));
  for (unsigned i = sections - 4; i < sections; ++i) {
    std::string line = oftest::run("readelf -s -W " + out + " | grep ' g" + std::to_string(i) + "$'");
    std::vector<std::string> w = oftest::words(line);
    ASSERT_EQ(w.size(), 8u) << line;
    std::string where = oftest::run("readelf -S -W " + out + " | grep '\\[ *" + w[6] + "\\] '");
    EXPECT_NE(where.find(".s" + std::to_string(i) + " "), std::string::npos) << line << where;
  }
}

// ---------------------------------------------------------------- relocations of shrunk sections

// A section shrunk below its relocations loses those past its end, each with a warning; the object
// links and runs with the entries left. A caller holding the relocations that went may still read
// them after the save (with the pool off, the sanitizer build sees one freed under its holder).
TEST(EditSaves, ShrunkSectionsLoseTheRelocationsPastTheirEnd) {
  oftest::HEAP_ONLY<ELF_RELOC> heap;
  struct CASE {
    std::string obj;
    std::string link;  // links $OBJ and the main program into $OUT
    std::string runner;
  } cases[] = {
      {input("table_i386.o"), "gcc -m32 -no-pie -o $OUT main.c $OBJ", "i386"},
      {input("table_arm.o"), "arm-none-eabi-gcc -O1 -specs=rdimon.specs -o $OUT main.c $OBJ", "arm"},
  };
  int n = 0;
  for (const CASE& c : cases) {
    if (c.obj.empty()) continue;
    SCOPED_TRACE(c.obj);
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(c.obj.c_str());
    ASSERT_NE(of, nullptr);
    ELF_SECTION* names = section(of, ".data.names");
    ASSERT_NE(names, nullptr);
    // The caller holds every relocation of the section.
    ELF_SECTION* rel = nullptr;
    for (unsigned i = 0; i < of->section_table()->scnnum() && !rel; ++i) {
      ELF_SECTION* s = static_cast<ELF_SECTION*>(of->section_table()->section(i));
      if (s && s->rel_or_rela_type() && s->sh_info() == names->id()) rel = s;
    }
    ASSERT_NE(rel, nullptr);
    ELF_RELOC_TABLE* table = rel->reloc_table_api();
    ASSERT_EQ(table->relnum(), 4u);
    std::vector<std::pair<OF_RELOC*, unsigned long>> held;
    for (unsigned j = 0; j < table->relnum(); ++j) held.emplace_back(table->reloc(j), table->reloc(j)->offset());
    names->set_size(8);
    std::string out = out_path("shrunk" + std::to_string(n) + ".o");
    ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
    EXPECT_EQ(of->error_code(), OFE_WARNING);
    EXPECT_NE(std::string(of->error_text()).find("lies past the end of section \".data.names\" (0x8 bytes); it is deleted"),
              std::string::npos)
        << of->error_text();
    EXPECT_EQ(of->error_count(), 2u);
    // Those kept are the table's first two; the two past the end read as they were, deleted.
    EXPECT_EQ(table->relnum(), 2u);
    for (const auto& h : held) {
      EXPECT_EQ(h.first->offset(), h.second);
      EXPECT_EQ(h.first->is_deleted(), h.second >= 8) << h.second;
      if (h.second < 8) {
        EXPECT_EQ(table->reloc(h.first->id()), h.first);
      }
    }
    delete of;
    EXPECT_EQ(complaints(out), "");
    EXPECT_EQ(oftest::run("readelf -r -W " + out + " | grep -c '^0000000[0-9a-f] '"), "2\n");
    std::string dir = out_path("shrunk_link" + std::to_string(n++));
    mkdir(dir.c_str(), 0755);
    oftest::write_file(dir + "/main.c", table_main());
    std::string cmd = c.link;
    cmd.replace(cmd.find("$OUT"), 4, dir + "/prog");
    cmd.replace(cmd.find("$OBJ"), 4, out);
    int st = 0;
    EXPECT_EQ(oftest::run("cd " + dir + " && " + cmd, &st), "");
    ASSERT_EQ(st, 0);
    const auto launcher = oftest::launcher(c.runner);
    if (!launcher) continue;
    EXPECT_EQ(oftest::run(*launcher + dir + "/prog", &st), "zero one\n");
  }
}

// ---------------------------------------------------------------- refused saves

// Moves the section named `moved` onto the memory of the one named `onto`, which every save refuses
// (they would share memory); answers the address that moves it back.
unsigned long move_onto(OBJECT_FILE* of, const char* moved, const char* onto) {
  ELF_SECTION* s = section(of, moved);
  ELF_SECTION* o = section(of, onto);
  EXPECT_TRUE(s && o) << moved << " onto " << onto;
  if (!s || !o) return 0;
  const unsigned long was = s->run_addr();
  s->set_run_addr(o->run_addr());
  return was;
}

// What the section table holds at each index (a deleted section's placeholder included).
std::vector<OF_SECTION*> section_order(OBJECT_FILE* of) {
  std::vector<OF_SECTION*> order;
  for (unsigned i = 0; i < of->section_table()->scnnum(); ++i) order.push_back(of->section_table()->section(i));
  return order;
}

std::string bytes_of(OF_SECTION* s) {
  uint32_t n = 0;
  const uint8_t* p = s->raw_data_map().all_bytes(&n);
  return p ? std::string(reinterpret_cast<const char*>(p), n) : std::string();
}

// What a refused save must leave as it was, and whether it left it so.
struct REFUSAL {
  KEPT_FILE dest;
  explicit REFUSAL(const std::string& name, const std::string& input) : dest(name, input) {}
  // Saves, which must be refused by a reason of the model's, leaving the destination alone.
  void save_refused(OBJECT_FILE* of) {
    EXPECT_NE(of->save_obj(dest.path.c_str()), 0);
    EXPECT_EQ(std::string(of->error_text()).find("currently in the"), std::string::npos) << of->error_text();
    EXPECT_TRUE(dest.untouched());
    EXPECT_EQ(of->state(), OF_STATE_OPEN);
  }
};

// A dynamic table grown in place over its neighbour is refused: .dynamic of a program, a
// position-independent program, a C++ program and a library by one word, .rel.plt of a static
// program by 64 KiB. Set back to its size, the model saves as the input with no edit saves. (The
// refused save's lock had made the dynamic entries and relocations anew at the grown size and kept
// them: the save after the size was set back was refused again, with the same overlap.)
TEST(EditSaves, DynamicTablesGrownRefusedAndSetBackSaveAsTheInput) {
  struct CASE {
    std::string file;
    const char* grown;
    unsigned long by;
  } cases[] = {
      {input("grow_nopie"), ".dynamic", 4}, {input("grow_pie"), ".dynamic", 4},   {input("comdat_prog"), ".dynamic", 4},
      {input("libv.so"), ".dynamic", 4},    {input("grow_static"), ".rel.plt", 0x10000},
  };
  for (const CASE& c : cases)
    if (c.file.empty()) GTEST_SKIP() << "gcc -m32, g++ -m32 or the static C library of i386 missing";
  int n = 0;
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.file + ": " + c.grown);
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(c.file.c_str());
    ASSERT_NE(of, nullptr);
    ELF_SECTION* s = section(of, c.grown);
    ASSERT_NE(s, nullptr);
    const unsigned long size = s->size();
    s->set_size(size + c.by);
    REFUSAL refusal("grown_dynamic" + std::to_string(n), c.file);
    refusal.save_refused(of);
    EXPECT_EQ(s->size(), size + c.by);
    s->set_size(size);
    EXPECT_EQ(oftest::undone_edit_saves_as_input(of, c.file, "grown_dynamic_back" + std::to_string(n++)), "");
    delete of;
  }
}

// The PLT relocations (IRELATIVE) of a static program emptied: .rel.plt, the last section of its
// loadable segment, is left at the end of that segment's image, where a file read back holds it in
// no segment. Saved again unedited, the file read back is written with the same bytes (the section
// had been laid out anew after the segments), and neither readelf nor llvm-readelf complains of
// either file.
TEST(EditSaves, EmptiedRelocationsOfAStaticProgramSaveAgainAsTheyWere) {
  const std::string file = input("grow_static");
  if (file.empty()) GTEST_SKIP() << "gcc -m32 or the static C library of i386 missing";
  OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(file.c_str());
  ASSERT_NE(of, nullptr);
  ELF_SECTION* plt = section(of, ".rel.plt");
  ASSERT_TRUE(plt && plt->reloc_table_api());
  ELF_RELOC_TABLE* t = plt->reloc_table_api();
  ASSERT_NE(t->relnum(), 0u);
  for (unsigned i = 0; i < t->relnum(); ++i) t->delete_reloc(i);
  const std::string out = out_path("emptied_static_plt"), again = out + "_again";
  ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
  delete of;
  OBJECT_FILE* back = OBJECT_FILE::new_OBJECT_FILE(out.c_str());
  ASSERT_NE(back, nullptr);
  plt = section(back, ".rel.plt");
  ASSERT_NE(plt, nullptr);
  EXPECT_EQ(plt->size(), 0u);
  ASSERT_EQ(back->save_obj(again.c_str()), 0) << back->error_text();
  delete back;
  EXPECT_TRUE(oftest::read_file(again) == oftest::read_file(out));
  for (const std::string& saved : {out, again}) {
    EXPECT_EQ(oftest::readelf_complaints(saved), std::vector<std::string>()) << saved;
    if (oftest::have_tool("llvm-readelf")) {
      EXPECT_EQ(oftest::run("llvm-readelf -a -W " + saved + " 2>&1 >/dev/null"), "") << saved;
    }
  }
}

// A refused save leaves the section table as it found it: the same sections at the same indexes, a
// deletion still pending (its index held by the placeholder of deleted sections). The refused move
// undone through the index the caller holds, the model saves what the deletion alone saves. (The
// refused save's lock had purged the deletion and put the sections in the order a file holds them,
// so that the index named another section.) A save whose output cannot be opened leaves the table
// as it was too.
TEST(EditSaves, RefusedSavesLeaveTheSectionTableAsItWas) {
  const std::string files[] = {input("grow_nopie"), input("libv.so")};
  if (files[0].empty() || files[1].empty()) GTEST_SKIP() << "gcc -m32 missing";
  int n = 0;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    auto delete_comment = [](OBJECT_FILE* of) {
      ELF_SECTION* comment = section(of, ".comment");
      ASSERT_NE(comment, nullptr);
      of->section_table()->delete_section(comment->id());
    };
    const std::string straight = out_path("deleted_only" + std::to_string(n));
    {
      OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(file.c_str());
      ASSERT_NE(of, nullptr);
      delete_comment(of);
      ASSERT_EQ(of->save_obj(straight.c_str()), 0) << of->error_text();
      delete of;
    }
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(file.c_str());
    ASSERT_NE(of, nullptr);
    OF_SECTION_TABLE* table = of->section_table();
    const unsigned comment = section(of, ".comment")->id(), text = section(of, ".text")->id();
    delete_comment(of);
    const unsigned long was = move_onto(of, ".text", ".dynsym");
    const std::vector<OF_SECTION*> order = section_order(of);
    REFUSAL refusal("refused_table" + std::to_string(n), file);
    for (int attempt = 0; attempt < 2; ++attempt) {
      refusal.save_refused(of);
      EXPECT_EQ(section_order(of), order);
      EXPECT_TRUE(table->is_deleted(table->section(comment)));
      EXPECT_EQ(table->section_name(".comment"), nullptr);
      for (unsigned i = 0; i < table->scnnum(); ++i)
        if (!table->is_deleted(table->section(i))) {
          EXPECT_EQ(table->section(i)->id(), i);
        }
      of->clear_error();
    }
    table->section(text)->set_run_addr(was);
    // A save whose output cannot be opened has written nothing either.
    EXPECT_NE(of->save_obj(out_path("no_such_folder/refused_table").c_str()), 0);
    EXPECT_EQ(section_order(of), order);
    EXPECT_TRUE(table->is_deleted(table->section(comment)));
    of->clear_error();
    ASSERT_EQ(of->save_obj(refusal.dest.path.c_str()), 0) << of->error_text();
    delete of;
    EXPECT_EQ(oftest::read_file(refusal.dest.path), oftest::read_file(straight));
    ++n;
  }
}

// Each allocated section of a program, a position-independent program and a library moved onto
// the memory of the section after it is refused; moved back through the index the caller holds,
// the model saves as the input with no edit saves.
TEST(EditSaves, RefusedMovesUndoneByIndexSaveAsTheInput) {
  const std::string files[] = {input("grow_nopie"), input("grow_pie"), input("libv.so")};
  for (const std::string& file : files)
    if (file.empty()) GTEST_SKIP() << "gcc -m32 missing";
  int refused = 0;
  for (const std::string& file : files) {
    std::vector<oftest::SECTION_ROW> rows;
    for (const oftest::SECTION_ROW& r : oftest::readelf_sections(file))
      if (r.flags.find('A') != std::string::npos && r.size != 0 && r.type != "NOBITS") rows.push_back(r);
    std::sort(rows.begin(), rows.end(),
              [](const oftest::SECTION_ROW& a, const oftest::SECTION_ROW& b) { return a.addr < b.addr; });
    for (size_t k = 0; k + 1 < rows.size(); ++k) {
      SCOPED_TRACE(file + ": " + rows[k].name + " moved onto " + rows[k + 1].name);
      OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(file.c_str());
      ASSERT_NE(of, nullptr);
      const unsigned index = section(of, rows[k].name.c_str())->id();
      of->section_table()->section(index)->set_run_addr(rows[k + 1].addr);
      if (of->save_obj(out_path("moved_by_index").c_str()) == 0) {
        delete of;
        continue;
      }
      ++refused;
      of->section_table()->section(index)->set_run_addr(rows[k].addr);
      EXPECT_EQ(oftest::undone_edit_saves_as_input(of, file, "moved_back_by_index"), "");
      delete of;
    }
  }
  EXPECT_GT(refused, 40);
}

// A version definition or need added, the save refused, the addition deleted: the model saves
// what the same edits save without the refusal, which is the input as a save with no edit writes it
// (but where a definition is deleted from a program that has needs: their indexes are numbered anew,
// as for any deleted version), and the refused save left .dynstr as it found it (the strings of the
// addition are for the lock of a save that writes). Added to a library with versions of both kinds,
// to a program that defines none and to a library with none of either (whose new version section
// the refused save left behind, and every later save refused: "lies in no program segment"). The
// save is refused for a section moved onto another's memory, whatever it would make of the
// addition.
TEST(EditSaves, VersionsAddedToARefusedSaveAndDeletedSaveAsTheInput) {
  struct CASE {
    std::string file;
    bool need;      // else a definition
    bool as_input;  // the edits save as the input does unedited
  } cases[] = {
      {input("libv.so"), false, true},     {input("libv.so"), true, true},      {input("grow_nopie"), false, false},
      {input("libplain.so"), false, true}, {input("libplain.so"), true, true},
  };
  for (const CASE& c : cases)
    if (c.file.empty()) GTEST_SKIP() << "gcc -m32 missing";
  // The addition, made through the dynamic linking information; the edit that deletes it again.
  auto add = [](OBJECT_FILE* of, bool need) -> std::function<void()> {
    ELF_DYNAMIC_DB* db = of->ELF_api()->dynamic_db();
    if (need) {
      ELF_VERNEED_TABLE* needs = db ? db->verneed_table() : nullptr;
      if (!needs) return nullptr;
      ELF_VERNEED* added = needs->new_verneed();
      added->set_file("libextra.so.1");
      added->new_vndep()->set_name("EXTRA_1.0");
      return [needs, added] { needs->delete_verneed(added->id()); };
    }
    ELF_VERDEF_TABLE* defs = db ? db->verdef_table() : nullptr;
    if (!defs) return nullptr;
    ELF_VERDEF* added = defs->new_verdef();
    added->add_name("VERS_ADDED");
    return [defs, added] { defs->delete_verdef(added->id()); };
  };
  int n = 0;
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.file + (c.need ? ": a need" : ": a definition"));
    const std::string straight = out_path("versions_straight" + std::to_string(n));
    {
      OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(c.file.c_str());
      ASSERT_NE(of, nullptr);
      std::function<void()> undo = add(of, c.need);
      ASSERT_TRUE(undo);
      undo();
      ASSERT_EQ(of->save_obj(straight.c_str()), 0) << of->error_text();
      delete of;
    }
    EXPECT_EQ(oftest::read_file(straight) == oftest::unedited_save(c.file), c.as_input);
    EXPECT_EQ(complaints(straight), "");
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(c.file.c_str());
    ASSERT_NE(of, nullptr);
    std::function<void()> undo = add(of, c.need);
    ASSERT_TRUE(undo);
    const unsigned long was = move_onto(of, ".text", ".dynsym");
    ELF_SECTION* strings = section(of, ".dynstr");
    ASSERT_NE(strings, nullptr);
    const std::string before = bytes_of(strings);
    REFUSAL refusal("versions_refused" + std::to_string(n++), c.file);
    refusal.save_refused(of);
    EXPECT_EQ(bytes_of(strings), before);
    EXPECT_EQ(strings->size(), before.size());
    undo();
    section(of, ".text")->set_run_addr(was);
    ASSERT_EQ(of->save_obj(refusal.dest.path.c_str()), 0) << of->error_text();
    delete of;
    EXPECT_EQ(oftest::read_file(refusal.dest.path), oftest::read_file(straight));
  }
}

// A needed library added (its name goes into .dynstr and its entry into .dynamic at the lock) to
// a save that is refused: .dynstr and the dynamic entries stay as the refused save found them, and
// the save once the refused move is undone writes what the same edit writes without a refusal.
// (The refused save's lock had added the name to .dynstr and kept it: the grown table moved.)
TEST(EditSaves, DynamicStringsOfARefusedSaveAreNotKept) {
  const std::string files[] = {input("grow_nopie"), input("libv.so")};
  if (files[0].empty() || files[1].empty()) GTEST_SKIP() << "gcc -m32 missing";
  int n = 0;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    auto add_needed = [](OBJECT_FILE* of) { of->ELF_api()->dynamic_db()->add_needed_lib("libextra.so.1"); };
    const std::string straight = out_path("needed_only" + std::to_string(n));
    {
      OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(file.c_str());
      ASSERT_NE(of, nullptr);
      add_needed(of);
      ASSERT_EQ(of->save_obj(straight.c_str()), 0) << of->error_text();
      delete of;
    }
    EXPECT_NE(oftest::run("readelf -d -W " + straight).find("Shared library: [libextra.so.1]"), std::string::npos);
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(file.c_str());
    ASSERT_NE(of, nullptr);
    add_needed(of);
    const unsigned long was = move_onto(of, ".text", ".dynsym");
    ELF_SECTION* strings = section(of, ".dynstr");
    ELF_DYNAMIC_TABLE* entries = section(of, ".dynamic")->dynamic_table_api();
    ASSERT_TRUE(strings && entries);
    const std::string before = bytes_of(strings);
    std::vector<std::pair<ELF_DYNAMIC*, Elf32_Dyn>> held;
    for (uint32_t i = 0; i < entries->dynnum(); ++i) held.push_back({entries->dynamic(i), entries->dynamic(i)->record()});
    REFUSAL refusal("needed_refused" + std::to_string(n), file);
    refusal.save_refused(of);
    EXPECT_EQ(bytes_of(strings), before);
    ASSERT_EQ(entries->dynnum(), held.size());
    for (uint32_t i = 0; i < entries->dynnum(); ++i) {
      EXPECT_EQ(entries->dynamic(i), held[i].first) << i;
      EXPECT_FALSE(held[i].first->retired()) << i;
      EXPECT_EQ(held[i].first->tag(), held[i].second.d_tag) << i;
      EXPECT_EQ(held[i].first->record().d_un.d_val, held[i].second.d_un.d_val) << i;
    }
    section(of, ".text")->set_run_addr(was);
    ASSERT_EQ(of->save_obj(refusal.dest.path.c_str()), 0) << of->error_text();
    delete of;
    EXPECT_EQ(oftest::read_file(refusal.dest.path), oftest::read_file(straight));
    ++n;
  }
}

// ---------------------------------------------------------------- records a save takes out

// What a save takes out of a file may still be held by the caller: it reads as it was after the
// save, and its edits reach no later save. With the pool off, the sanitizer build sees any record
// freed under its holder.

// Symbols: the local symbols of deleted sections, one the caller deleted, and a new one left empty
// (dropped at the lock).
TEST(HeldRecords, SymbolsASaveTakesOut) {
  oftest::HEAP_ONLY<ELF_SYMBOL> heap;
  std::string obj = input("grow.o");
  if (obj.empty()) GTEST_SKIP() << "gcc -m32 missing";
  OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(obj.c_str());
  ASSERT_NE(of, nullptr);
  OF_SYMBOL_TABLE* st = of->symbol_table();
  ELF_SECTION* strings = section(of, ".rodata.str1.1");
  ELF_SECTION* thunk = section(of, ".text.__x86.get_pc_thunk.bx");
  ASSERT_TRUE(strings && thunk);
  struct HELD {
    OF_SYMBOL* symbol;
    std::string name;
    unsigned long value, size;
  };
  std::vector<HELD> held, kept;
  for (unsigned i = 0; i < st->symnum(); ++i) {
    OF_SYMBOL* s = st->symbol(i);
    bool in_deleted = s->section() == strings || s->section() == thunk;
    HELD h{s, s->name(), s->value(), s->size()};
    if ((in_deleted && s->binding() == OFSB_LOCAL) || h.name == "in_data")
      held.push_back(h);
    else
      kept.push_back(h);
  }
  ASSERT_EQ(held.size(), 4u);  // .LC0, .LC1, the thunk's section symbol, in_data
  OF_SYMBOL* fresh = st->new_symbol();
  held.push_back({fresh, "", 0, 0});
  of->section_table()->delete_section(strings->id());
  of->section_table()->delete_section(thunk->id());
  st->delete_symbol(st->symbol_name("in_data")->id());
  std::string out = out_path("symbols_out.o");
  ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
  for (const HELD& h : held) {
    SCOPED_TRACE(h.name);
    EXPECT_EQ(h.symbol->name(), h.name);
    EXPECT_EQ(h.symbol->value(), h.value);
    EXPECT_EQ(h.symbol->size(), h.size);
    EXPECT_TRUE(h.symbol->retired());
    EXPECT_EQ(h.symbol->id(), 0xffffffffu);
    EXPECT_EQ(h.symbol->section(), nullptr);
  }
  for (const HELD& h : kept) {
    EXPECT_FALSE(h.symbol->retired()) << h.name;
    EXPECT_EQ(st->symbol(h.symbol->id()), h.symbol) << h.name;
  }
  // Edits of the symbols that went reach no file, also while the table is locked.
  ASSERT_EQ(of->reopen_for_editing(), 0);
  ASSERT_EQ(of->set_state(1), 0);
  for (const HELD& h : held) {
    h.symbol->set_value(0x1234);
    h.symbol->set_size(99);
  }
  std::string again = out_path("symbols_again.o");
  ASSERT_EQ(of->save_obj(again.c_str()), 0) << of->error_text();
  delete of;
  EXPECT_EQ(complaints(out), "");
  EXPECT_EQ(oftest::readelf_symbols(again).size(), kept.size());
  EXPECT_EQ(oftest::run("readelf -s -W " + out), oftest::run("readelf -s -W " + again));
}

// Sections the library drops of its own accord: the relocation sections of a section the caller
// deleted, and a group left without members.
TEST(HeldRecords, SectionsASaveTakesOut) {
  std::string obj = input("grow.o");
  if (obj.empty()) GTEST_SKIP() << "gcc -m32 missing";
  OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(obj.c_str());
  ASSERT_NE(of, nullptr);
  ELF_SECTION* thunk = section(of, ".text.__x86.get_pc_thunk.bx");
  ELF_SECTION* frames = section(of, ".eh_frame");
  ELF_SECTION* frame_relocs = section(of, ".rel.eh_frame");
  ASSERT_TRUE(thunk && frames && frame_relocs);
  OF_GROUP_TABLE* group = thunk->group();
  ASSERT_NE(group, nullptr);
  ELF_SECTION* group_section = static_cast<ELF_SECTION*>(group->section_api());
  ELF_RELOC_TABLE* frame_table = frame_relocs->reloc_table_api();
  ASSERT_EQ(frame_table->relnum(), 2u);
  OF_RELOC* frame_reloc = frame_table->reloc(1);
  unsigned long frame_offset = frame_reloc->offset();
  of->section_table()->delete_section(thunk->id());
  of->section_table()->delete_section(frames->id());
  std::string out = out_path("sections_out.o");
  ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
  for (ELF_SECTION* s : {group_section, frame_relocs}) EXPECT_EQ(s->id(), 0xffffffffu) << s->name();
  EXPECT_STREQ(group_section->name(), ".group");
  EXPECT_EQ(group_section->group_api(), group);
  EXPECT_STREQ(group->name(), ".group");
  EXPECT_TRUE(group->comdat_flag());
  EXPECT_STREQ(frame_relocs->name(), ".rel.eh_frame");
  EXPECT_EQ(frame_relocs->reloc_table_api(), frame_table);
  EXPECT_EQ(frame_table->relnum(), 2u);
  EXPECT_EQ(frame_reloc->offset(), frame_offset);
  // Their edits reach no file.
  ASSERT_EQ(of->reopen_for_editing(), 0);
  frame_relocs->set_name(".rel.again");
  group_section->write_to_raw_data(reinterpret_cast<const unsigned char*>("x"), 1, 0);
  std::string again = out_path("sections_again.o");
  ASSERT_EQ(of->save_obj(again.c_str()), 0) << of->error_text();
  delete of;
  EXPECT_EQ(complaints(out), "");
  EXPECT_EQ(oftest::run("readelf -S -W " + out + " | grep -c -e '.rel.eh_frame' -e GROUP"), "0\n");
  EXPECT_EQ(oftest::run("cmp " + out + " " + again), "");
}

// Dynamic entries: the dynamic linking information makes them anew at every save.
TEST(HeldRecords, DynamicEntriesASaveTakesOut) {
  std::string lib = input("libv.so");
  if (lib.empty()) GTEST_SKIP() << "gcc -m32 missing";
  OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(lib.c_str());
  ASSERT_NE(of, nullptr);
  ELF_DYNAMIC_TABLE* table = section(of, ".dynamic")->dynamic_table_api();
  ASSERT_NE(table, nullptr);
  struct HELD {
    ELF_DYNAMIC* entry;
    int32_t tag;
    Elf32_Word word;
    std::string text;
  };
  std::vector<HELD> held;
  for (uint32_t i = 0; i < table->dynnum(); ++i) {
    ELF_DYNAMIC* d = table->dynamic(i);
    held.push_back({d, d->tag(), d->record().d_un.d_val, d->str()});
  }
  ASSERT_GT(held.size(), 10u);
  ASSERT_EQ(held[0].tag, DT_NEEDED);
  std::string out = out_path("dynamic_out.so");
  ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
  for (const HELD& h : held) {
    EXPECT_TRUE(h.entry->retired()) << h.tag;
    EXPECT_EQ(h.entry->tag(), h.tag);
    EXPECT_EQ(h.entry->record().d_un.d_val, h.word) << h.tag;
    EXPECT_EQ(h.entry->str(), h.text) << h.tag;
  }
  // Their edits reach no file, also while the table is locked.
  ASSERT_EQ(of->reopen_for_editing(), 0);
  ASSERT_EQ(of->set_state(1), 0);
  for (const HELD& h : held) h.entry->set_word(0x1234);
  std::string again = out_path("dynamic_again.so");
  ASSERT_EQ(of->save_obj(again.c_str()), 0) << of->error_text();
  delete of;
  EXPECT_EQ(complaints(out), "");
  EXPECT_EQ(oftest::run("readelf -d -W " + again), oftest::run("readelf -d -W " + out));
}

// Version definitions and needs the caller deleted (purged when the symbols lock).
TEST(HeldRecords, VersionEntriesASaveTakesOut) {
  std::string lib = input("libv.so");
  if (lib.empty()) GTEST_SKIP() << "gcc -m32 missing";
  OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(lib.c_str());
  ASSERT_NE(of, nullptr);
  ELF_VERDEF_TABLE* defs = section(of, ".gnu.version_d")->verdef_table_api();
  ELF_VERNEED_TABLE* needs = section(of, ".gnu.version_r")->verneed_table_api();
  ASSERT_TRUE(defs && needs);
  ASSERT_EQ(defs->verdefnum(), 4u);
  ASSERT_EQ(needs->verneednum(), 1u);
  ELF_VERDEF* hid = defs->verdef(3);
  ASSERT_STREQ(hid->name(0), "VERS_HID");
  unsigned hid_ndx = hid->ndx();
  ELF_VERNEED* need = needs->verneed(0);
  std::string file = need->file();
  std::vector<std::pair<ELF_VNDEP*, std::string>> deps;
  for (unsigned long i = 0; i < need->vndepnum(); ++i) deps.emplace_back(need->vndep(i), need->vndep(i)->name());
  ASSERT_FALSE(deps.empty());
  defs->delete_verdef(3);
  needs->delete_verneed(0);
  std::string out = out_path("versions_out.so");
  ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
  EXPECT_EQ(of->error_code(), OFE_WARNING);
  EXPECT_TRUE(hid->retired());
  EXPECT_EQ(hid->id(), ~0ul);
  EXPECT_STREQ(hid->name(0), "VERS_HID");
  EXPECT_EQ(hid->ndx(), hid_ndx);
  EXPECT_TRUE(need->retired());
  EXPECT_EQ(need->file(), file);
  ASSERT_EQ(need->vndepnum(), deps.size());
  for (unsigned long i = 0; i < deps.size(); ++i) {
    EXPECT_EQ(need->vndep(i), deps[i].first);
    EXPECT_EQ(deps[i].first->name(), deps[i].second);
  }
  for (unsigned long i = 0; i < defs->verdefnum(); ++i) EXPECT_FALSE(defs->verdef(i)->retired());
  // Their edits reach no file.
  ASSERT_EQ(of->reopen_for_editing(), 0);
  hid->add_name("VERS_EDITED");
  need->set_file("libedited.so");
  deps[0].first->set_name("EDITED_1.0");
  std::string again = out_path("versions_again.so");
  ASSERT_EQ(of->save_obj(again.c_str()), 0) << of->error_text();
  // A table the caller clears keeps its entries for their holders too.
  ASSERT_EQ(of->reopen_for_editing(), 0);
  ELF_VERDEF* first = defs->verdef(0);
  std::string first_name = first->name(0);
  defs->clear();
  EXPECT_EQ(defs->verdefnum(), 0u);
  EXPECT_TRUE(first->retired());
  EXPECT_EQ(first->name(0), first_name);
  delete of;
  EXPECT_EQ(complaints(out), "");
  EXPECT_EQ(oftest::version_text(again), oftest::version_text(out));
  EXPECT_EQ(oftest::run("readelf -V -W " + out + " | grep -c -e VERS_HID -e 'File: libc'"), "0\n");
}

// A program segment the caller deleted.
TEST(HeldRecords, SegmentsASaveTakesOut) {
  std::string exe = input("grow_nopie");
  if (exe.empty()) GTEST_SKIP() << "gcc -m32 missing";
  OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(exe.c_str());
  ASSERT_NE(of, nullptr);
  ELF_SEGMENT_TABLE* segs = of->ELF_api()->segment_table();
  ELF_SEGMENT* note = segs->segment_type(PT_NOTE);
  ASSERT_NE(note, nullptr);
  unsigned long notes = 0, addr = note->run_addr(), size = note->file_size();
  for (unsigned i = 0; i < segs->segnum(); ++i) notes += segs->segment(i)->type() == PT_NOTE;
  segs->delete_segment(note->id());
  std::string out = out_path("segments_out");
  ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
  EXPECT_TRUE(note->retired());
  EXPECT_EQ(note->type(), PT_NOTE);
  EXPECT_EQ(note->run_addr(), addr);
  EXPECT_EQ(note->file_size(), size);
  // Its edits reach no file.
  ASSERT_EQ(of->reopen_for_editing(), 0);
  note->set_run_addr(addr + 0x1000);
  std::string again = out_path("segments_again");
  ASSERT_EQ(of->save_obj(again.c_str()), 0) << of->error_text();
  delete of;
  EXPECT_EQ(complaints(out), "");
  EXPECT_EQ(oftest::run("readelf -l -W " + out + " | grep -c '^  NOTE'"), std::to_string(notes - 1) + "\n");
  EXPECT_EQ(oftest::run("readelf -l -W " + again), oftest::run("readelf -l -W " + out));
}

}  // namespace

