// Libraries edited, saved and edited again in one session (and in one save): the dynamic symbols,
// their GNU hash table and the version tables a save placed are judged the way their users use the
// saved library: looked up by the dynamic loader (dlsym, dlvsym), linked against by GNU ld, read by
// readelf and llvm-readelf, and saved again.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "objfile/OBJEDIT04/dyn_db.h"
#include "objfile/OBJEDIT04/dyn_table.h"
#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/elf_reloc.h"
#include "objfile/OBJEDIT04/elf_section.h"
#include "objfile/OBJEDIT04/elf_symbol.h"
#include "objfile/OBJEDIT04/ver_tables.h"
#include "objfile/tests/of_test_util.h"

using namespace OFE;

namespace {

// Four functions, a counter and a table of constants (in .rodata); `say` calls through the PLT.
const char* library_source() {
  return "#include <stdio.h>\n"
         "const int table[4] = {10, 20, 30, 40};\n"
         "int counter = 7;\n"
         "int vdata = 42;\n"
         "int alpha(int x) { return x + 1; }\n"
         "int beta(int x) { return x + 2; }\n"
         "int gam(int x) { return x + 3; }\n"
         "void say(const char* s) { puts(s); }\n";
}

const char* version_script() {
  return "V1 { global: alpha; beta; counter; say; local: *; };\n"
         "V2 { global: gam; vdata; table; } V1;\n";
}

// Seven functions, each adding its own number.
const char* seven_source() {
  return "int foo(int x) { return x + 1; }\n"
         "int bar(int x) { return x + 2; }\n"
         "int baz(int x) { return x + 3; }\n"
         "int q1(int x) { return x + 4; }\n"
         "int q2(int x) { return x + 5; }\n"
         "int q3(int x) { return x + 6; }\n"
         "int q4(int x) { return x + 7; }\n";
}

// Opens the library it is given and says, for each name (NAME or NAME@VERSION, looked up with
// dlsym or dlvsym), whether the loader finds it: "NAME=+" or "NAME=-".
const char* finder_source() {
  return "#define _GNU_SOURCE\n"
         "#include <dlfcn.h>\n"
         "#include <stdio.h>\n"
         "#include <string.h>\n"
         "int main(int argc, char** argv) {\n"
         "  void* h = dlopen(argv[1], RTLD_NOW);\n"
         "  if (!h) { printf(\"dlopen: %s\\n\", dlerror()); return 1; }\n"
         "  for (int i = 2; i < argc; ++i) {\n"
         "    char name[256];\n"
         "    snprintf(name, sizeof name, \"%s\", argv[i]);\n"
         "    char* at = strchr(name, '@');\n"
         "    void* p;\n"
         "    if (at) { *at = 0; p = dlvsym(h, name, at + 1); } else { p = dlsym(h, name); }\n"
         "    printf(\"%s=%c \", argv[i], p ? '+' : '-');\n"
         "  }\n"
         "  return 0;\n"
         "}\n";
}

// Programs linked against a library: a function's address taken, a data object read. They define
// what the edits leave undefined in the library themselves (a linker resolves the library's
// undefined symbols in the program).
const char* user_source() {
  return "#include <stdio.h>\n"
         "const int table[4] = {1, 2, 3, 4};\n"
         "int beta(int x) { return x - 2; }\n"
         "extern int alpha(int);\n"
         "extern int counter;\n"
         "int (*volatile take)(int) = alpha;\n"
         "int main(void) { printf(\"%d %d\\n\", take(10), counter); return 0; }\n";
}
const char* versioned_user_source() {
  return "#include <stdio.h>\n"
         "const int table[4] = {1, 2, 3, 4};\n"
         "int beta(int x) { return x - 2; }\n"
         "extern int alpha(int);\n"
         "extern int gam(int);\n"
         "extern int vdata;\n"
         "int (*volatile take)(int) = alpha;\n"
         "int main(void) { printf(\"%d %d %d\\n\", take(10), gam(1), vdata); return 0; }\n";
}
const char* seven_user_source() {
  return "#include <stdio.h>\n"
         "int q2(int x) { return x - 5; }\n"
         "extern int foo(int), q1(int), q4(int);\n"
         "int (*volatile take)(int) = q4;\n"
         "int main(void) { printf(\"%d %d %d\\n\", foo(1), q1(1), take(1)); return 0; }\n";
}

struct LIBRARY {
  std::string path;
  const char* user;  // the source of the program linked against it
};

LIBRARY library(const std::string& name, const std::string& options, bool versioned) {
  std::map<std::string, std::string> sources = {{"lib.c", library_source()}};
  std::string command = "gcc -m32 -O1 -fPIC -shared " + options + " -o $OUT lib.c";
  if (versioned) {
    sources["lib.map"] = version_script();
    command += " -Wl,--version-script=lib.map";
  }
  return {oftest::built_input(name, "gcc", command, sources), versioned ? versioned_user_source() : user_source()};
}

LIBRARY seven(const std::string& style) {
  return {oftest::built_input("dyn_resave_seven_" + style + ".so", "gcc",
                              "gcc -m32 -O1 -fPIC -shared -Wl,--hash-style=" + style + " -o $OUT lib.c",
                              {{"lib.c", seven_source()}}),
          seven_user_source()};
}

ELF_SYMBOL_TABLE* dynsym(OBJECT_FILE* of) {
  ELF_SECTION* s = static_cast<ELF_SECTION*>(of->section_table()->section_name(".dynsym"));
  return s ? s->symbol_table_api() : nullptr;
}

ELF_SECTION* section(OBJECT_FILE* of, const char* name) {
  return static_cast<ELF_SECTION*>(of->section_table()->section_name(name));
}

// One edit (a function of the model answering whether it could be made), or a save and the reopen
// of the model for further edits (no function).
struct STEP {
  const char* what;
  std::function<bool(OBJECT_FILE*)> edit;
};
const STEP SAVE = {"save", nullptr};

STEP delete_section(const char* name) {
  return {name, [name](OBJECT_FILE* of) {
            OF_SECTION* s = of->section_table()->section_name(name);
            return s && of->section_table()->delete_section(s->id()) == 0;
          }};
}

STEP give_section(const char* symbol, const char* name) {
  return {symbol, [symbol, name](OBJECT_FILE* of) {
            ELF_SYMBOL* y = dynsym(of) ? dynsym(of)->elf_symbol_name(symbol) : nullptr;
            OF_SECTION* s = of->section_table()->section_name(name);
            if (!y || !s) return false;
            y->set_section_id(s->id());
            return true;
          }};
}

STEP delete_relocations(const char* name) {
  return {name, [name](OBJECT_FILE* of) {
            ELF_SECTION* s = section(of, name);
            ELF_RELOC_TABLE* t = s ? s->reloc_table_api() : nullptr;
            if (!t || t->relnum() == 0) return false;
            for (unsigned i = 0; i < t->relnum(); ++i) t->delete_reloc(i);
            return true;
          }};
}

STEP delete_symbol(const char* symbol) {
  return {symbol, [symbol](OBJECT_FILE* of) {
            ELF_SYMBOL* y = dynsym(of) ? dynsym(of)->elf_symbol_name(symbol) : nullptr;
            if (!y) return false;
            dynsym(of)->delete_symbol(y->id());
            return true;
          }};
}

STEP rename_symbol(const char* symbol, const char* to) {
  return {symbol, [symbol, to](OBJECT_FILE* of) {
            ELF_SYMBOL* y = dynsym(of) ? dynsym(of)->elf_symbol_name(symbol) : nullptr;
            if (!y) return false;
            y->set_name(to);
            return true;
          }};
}

// A new global function `name` at the function `like`.
STEP add_symbol(const char* name, const char* like) {
  return {name, [name, like](OBJECT_FILE* of) {
            ELF_SYMBOL_TABLE* t = dynsym(of);
            ELF_SYMBOL* l = t ? t->elf_symbol_name(like) : nullptr;
            if (!l) return false;
            ELF_SYMBOL* s = static_cast<ELF_SYMBOL*>(t->new_symbol());
            s->set_name(name);
            s->set_binding(OFSB_GLOBAL);
            s->set_type(STT_FUNC);
            s->set_section_id(l->section_id());
            s->set_value(l->value());
            s->set_size(l->size());
            s->set_veridx(l->veridx());
            return true;
          }};
}

// A version definition `name`, given to the symbol `symbol`.
STEP add_version(const char* name, const char* symbol) {
  return {name, [name, symbol](OBJECT_FILE* of) {
            ELF_DYNAMIC_DB* db = of->ELF_api()->dynamic_db();
            ELF_VERDEF_TABLE* t = db ? db->verdef_table() : nullptr;
            ELF_SYMBOL* y = dynsym(of) ? dynsym(of)->elf_symbol_name(symbol) : nullptr;
            if (!t || !y) return false;
            ELF_VERDEF* v = t->new_verdef();
            v->set_version(1);
            v->set_hash(ver_elf_hash(name));
            v->add_name(name);
            y->set_veridx(v->ndx());
            return true;
          }};
}

// The exports of a saved library as readelf lists them: NAME, or NAME@VERSION for a versioned one
// (what the finder looks up with dlvsym); absolute ones (a version's own symbol) are no addresses.
std::vector<std::string> exports_of(const std::string& path) {
  std::vector<std::string> out;
  for (const oftest::RE_SYMBOL& s : oftest::readelf_symbols(path, ".dynsym")) {
    if (s.bind == "LOCAL" || s.ndx == "UND" || s.ndx == "ABS" || s.name.empty()) continue;
    std::string name = s.name;
    size_t at = name.find("@@");
    if (at != std::string::npos) name.erase(at, 1);
    out.push_back(name);
    // A default version is what dlsym finds too.
    if (at != std::string::npos) out.push_back(name.substr(0, at));
  }
  return out;
}

// What the tools say about a file on their error stream, the file's name left out.
std::vector<std::string> complaints(const std::string& tool, const std::string& path) {
  std::vector<std::string> out;
  for (std::string line : oftest::split_lines(oftest::run(tool + " -a -W " + path + " 2>&1 >/dev/null"))) {
    for (size_t at; (at = line.find(path)) != std::string::npos;) line.replace(at, path.size(), "FILE");
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

// The complaints of the tools about the saved file that they do not make about the input.
std::string new_complaints(const std::string& input, const std::string& saved) {
  std::string text;
  for (const char* tool : {"readelf", "llvm-readelf"}) {
    if (!oftest::have_tool(tool)) continue;
    const std::vector<std::string> before = complaints(tool, input);
    const std::set<std::string> known(before.begin(), before.end());
    for (const std::string& line : complaints(tool, saved))
      if (!known.count(line)) text += std::string(tool) + ": " + line + "\n";
  }
  return text;
}

// What a program linked by GNU ld against the library prints, run ("" where no i386 program runs).
std::string linked_run(const LIBRARY& lib, const std::string& path, const std::string& name) {
  const auto launcher = oftest::i386_launcher();
  if (!launcher) return "";
  const std::string dir = oftest::temp_dir(), source = dir + "/" + name + ".c", program = dir + "/" + name;
  oftest::write_file(source, lib.user);
  int st = 0;
  std::string out = oftest::run("gcc -m32 -O1 -no-pie -o " + program + " " + source + " " + path + " 2>&1", &st);
  if (st != 0) return "link: " + out;
  out = oftest::run(*launcher + program + " 2>&1", &st);
  return st == 0 ? out : out + "(status " + std::to_string(st) + ")";
}

std::string finder() {
  return oftest::built_input("dyn_resave_finder", "gcc", "gcc -m32 -O1 -o $OUT finder.c -ldl",
                             {{"finder.c", finder_source()}});
}

// What the finder says of the names in the library ("" where no i386 program runs).
std::string found(const std::string& path, const std::vector<std::string>& names) {
  const auto launcher = oftest::i386_launcher();
  if (!launcher || finder().empty()) return "";
  std::string command = *launcher + finder() + " " + path;
  for (const std::string& n : names) command += " " + n;
  return oftest::run(command + " 2>&1");
}

std::string all_found(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& n : names) text += n + "=+ ";
  return text;
}

// The saved library, judged as its users use it: every export it holds found by the loader and
// nothing deleted; a program linked against it runs as one linked against the input; the tools
// complain of nothing new; and a second save, of the model reopened and of the file read fresh,
// writes the same bytes.
void judge(const LIBRARY& lib, const std::string& saved, OBJECT_FILE* of, const std::vector<std::string>& gone) {
  const std::vector<std::string> exports = exports_of(saved);
  EXPECT_FALSE(exports.empty());
  EXPECT_EQ(found(saved, exports), oftest::i386_launcher() ? all_found(exports) : "");
  std::string none;
  for (const std::string& n : gone) none += n + "=- ";
  EXPECT_EQ(found(saved, gone), oftest::i386_launcher() ? none : "");
  EXPECT_EQ(linked_run(lib, saved, "linked_saved"), linked_run(lib, lib.path, "linked_input"));
  EXPECT_EQ(new_complaints(lib.path, saved), "");
  const std::string bytes = oftest::read_file(saved);
  ASSERT_EQ(of->reopen_for_editing(), 0);
  ASSERT_EQ(of->save_obj((saved + ".again").c_str()), 0) << of->error_text();
  EXPECT_TRUE(oftest::read_file(saved + ".again") == bytes) << "the model saved again writes other bytes";
  OBJECT_FILE* fresh = OBJECT_FILE::new_OBJECT_FILE(saved.c_str());
  ASSERT_NE(fresh, nullptr);
  ASSERT_EQ(fresh->save_obj((saved + ".fresh").c_str()), 0) << fresh->error_text();
  EXPECT_FALSE(fresh->error_is_set()) << fresh->error_text();
  delete fresh;
  EXPECT_TRUE(oftest::read_file(saved + ".fresh") == bytes) << "the saved file read and saved writes other bytes";
}

// Runs the steps on a model of the library; the last step is a save, to `out`. Each save reports
// nothing, but for the last when `said` takes what it reports.
void run_steps(const LIBRARY& lib, const std::vector<STEP>& steps, const std::string& out,
               const std::vector<std::string>& gone, std::string* said = nullptr) {
  OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(lib.path.c_str());
  ASSERT_NE(of, nullptr);
  int saves = 0;
  for (const STEP& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.edit) {
      ASSERT_TRUE(step.edit(of)) << "the edit could not be made";
      continue;
    }
    const std::string dest = &step == &steps.back() ? out : out + ".step" + std::to_string(++saves);
    ASSERT_EQ(of->save_obj(dest.c_str()), 0) << of->error_text();
    if (said && &step == &steps.back()) {
      *said = of->error_is_set() ? of->error_text() : "";
      of->clear_error();
    }
    EXPECT_FALSE(of->error_is_set()) << of->error_text();
    if (&step != &steps.back()) {
      ASSERT_EQ(of->reopen_for_editing(), 0);
    }
  }
  judge(lib, out, of, gone);
  delete of;
}

}  // namespace

// A dynamic symbol that loses its section (deleted by the caller, or dropped by the save itself as a
// table left without entries) is no longer one the GNU hash table holds: it goes in front of the
// hashed ones, wherever an earlier save of the same model put the symbols, and every export before
// it is still found.
TEST(DynResave, SymbolsThatLoseTheirSectionLeaveTheGnuHashRun) {
  const LIBRARY gnu = library("dyn_resave_gnu.so", "-Wl,--hash-style=gnu", false);
  const LIBRARY both = library("dyn_resave_both.so", "-Wl,--hash-style=both", false);
  const LIBRARY versioned = library("dyn_resave_ver.so", "-Wl,--hash-style=gnu", true);
  const LIBRARY seven_gnu = seven("gnu");
  if (gnu.path.empty() || both.path.empty() || versioned.path.empty() || seven_gnu.path.empty())
    GTEST_SKIP() << "gcc -m32 missing";
  struct CASE {
    const char* what;
    const LIBRARY* lib;
    std::vector<STEP> steps;
    std::vector<std::string> gone;
  } cases[] = {
      {"gnu: save, delete .rodata, save", &gnu, {SAVE, delete_section(".rodata"), SAVE}, {"table"}},
      {"both: save, delete .rodata, save", &both, {SAVE, delete_section(".rodata"), SAVE}, {"table"}},
      {"versioned: save, delete .rodata, save", &versioned, {SAVE, delete_section(".rodata"), SAVE}, {"table@V2"}},
      {"seven: save, q2 into .comment, delete .comment, save",
       &seven_gnu,
       {SAVE, give_section("q2", ".comment"), delete_section(".comment"), SAVE},
       {"q2"}},
      {"gnu: delete .rodata, save", &gnu, {delete_section(".rodata"), SAVE}, {"table"}},
      {"gnu: beta into .rel.plt, its relocations deleted, save",
       &gnu,
       {give_section("beta", ".rel.plt"), delete_relocations(".rel.plt"), SAVE},
       {"beta"}},
      {"versioned: save, beta into .rel.plt, its relocations deleted, save",
       &versioned,
       {SAVE, give_section("beta", ".rel.plt"), delete_relocations(".rel.plt"), SAVE},
       {"beta@V1"}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    run_steps(*c.lib, c.steps, oftest::temp_dir() + "/resave_" + std::to_string(&c - cases) + ".so", c.gone);
  }
}


// The address a dynamic entry of a file names ("" when the file has no such entry), and the address
// of the file's section of a type (as readelf lists them).
std::string dynamic_address(const std::string& path, const std::string& tag) {
  for (const std::string& line : oftest::split_lines(oftest::run("readelf -d -W " + path))) {
    std::vector<std::string> w = oftest::words(line);
    if (w.size() >= 3 && w[1] == "(" + tag + ")") return std::to_string(std::stoul(w[2], nullptr, 16));
  }
  return "";
}
std::string section_address(const std::string& path, const std::string& type) {
  for (const oftest::SECTION_ROW& r : oftest::readelf_sections(path))
    if (r.type == type) return std::to_string(r.addr);
  return "none";
}

// A GNU hash table deleted is made anew at the save, as a deleted .hash is: DT_GNU_HASH names the
// new one, which hashes the symbols as they are saved (one renamed, deleted or added), in libraries
// with the GNU table alone and with both.
TEST(DynResave, DeletedGnuHashTablesAreMadeAnew) {
  const LIBRARY gnu = library("dyn_resave_gnu.so", "-Wl,--hash-style=gnu", false);
  const LIBRARY both = library("dyn_resave_both.so", "-Wl,--hash-style=both", false);
  const LIBRARY versioned = library("dyn_resave_ver.so", "-Wl,--hash-style=gnu", true);
  if (gnu.path.empty() || both.path.empty() || versioned.path.empty()) GTEST_SKIP() << "gcc -m32 missing";
  const STEP renamed = rename_symbol("beta", "beta_renamed"), deleted = delete_symbol("beta"),
             added = add_symbol("extra", "gam");
  struct CASE {
    const char* what;
    const LIBRARY* lib;
    std::vector<STEP> steps;
    std::vector<std::string> gone;
  } cases[] = {
      {"gnu: rename beta", &gnu, {delete_section(".gnu.hash"), renamed, SAVE}, {"beta"}},
      {"gnu: delete beta", &gnu, {delete_section(".gnu.hash"), deleted, SAVE}, {"beta", "beta_renamed"}},
      {"gnu: add extra", &gnu, {delete_section(".gnu.hash"), added, SAVE}, {"beta_renamed"}},
      {"gnu: save, rename beta", &gnu, {SAVE, delete_section(".gnu.hash"), renamed, SAVE}, {"beta"}},
      {"both: delete beta", &both, {delete_section(".gnu.hash"), deleted, SAVE}, {"beta"}},
      {"both: save, add extra", &both, {SAVE, delete_section(".gnu.hash"), added, SAVE}, {}},
      {"versioned: save, delete beta", &versioned, {SAVE, delete_section(".gnu.hash"), deleted, SAVE}, {"beta@V1"}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = oftest::temp_dir() + "/gnu_hash_made_" + std::to_string(&c - cases) + ".so";
    run_steps(*c.lib, c.steps, out, c.gone);
    EXPECT_EQ(dynamic_address(out, "GNU_HASH"), section_address(out, "GNU_HASH"));
  }
}

// A library needed (DT_NEEDED), and a version of a file needed (a need entry of its own): both grow
// the dynamic strings.
STEP add_needed(const char* lib) {
  return {lib, [lib](OBJECT_FILE* of) {
            ELF_DYNAMIC_DB* db = of->ELF_api()->dynamic_db();
            if (!db) return false;
            db->add_needed_lib(lib);
            return true;
          }};
}
STEP need_version(const char* file, const char* version) {
  return {version, [file, version](OBJECT_FILE* of) {
            ELF_DYNAMIC_DB* db = of->ELF_api()->dynamic_db();
            ELF_VERNEED_TABLE* t = db ? db->verneed_table() : nullptr;
            if (!t) return false;
            ELF_VERNEED* n = t->new_verneed();
            n->set_file(file);
            n->new_vndep()->set_name(version);
            return true;
          }};
}

// A hash table deleted while the dynamic strings grow (so the save places the grown tables anew) is
// made anew among them: its dynamic entry names its address, the loader finds every export, and
// the tools read the table as the symbols' (a .hash made so was once left at address 0).
TEST(DynResave, DeletedHashTablesAreMadeAnewBesideGrownTables) {
  const LIBRARY both = library("dyn_resave_both.so", "-Wl,--hash-style=both", false);
  if (both.path.empty()) GTEST_SKIP() << "gcc -m32 missing";
  const STEP needed = add_needed("libm.so.6"), version = need_version("libc.so.6", "GLIBC_2.1.3");
  struct CASE {
    const char* what;
    std::vector<STEP> steps;
  } cases[] = {
      {"delete .hash", {delete_section(".hash"), needed, version, SAVE}},
      {"needs added, delete .hash", {needed, version, delete_section(".hash"), SAVE}},
      {"delete .gnu.hash", {delete_section(".gnu.hash"), needed, version, SAVE}},
      {"save, delete .hash", {SAVE, delete_section(".hash"), needed, version, SAVE}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = oftest::temp_dir() + "/hash_made_grown_" + std::to_string(&c - cases) + ".so";
    run_steps(both, c.steps, out, {});
    EXPECT_EQ(dynamic_address(out, "HASH"), section_address(out, "HASH"));
    EXPECT_EQ(dynamic_address(out, "GNU_HASH"), section_address(out, "GNU_HASH"));
    EXPECT_NE(dynamic_address(out, "HASH"), "0");
  }
}

// A model saved after version tables were made or grown places the tables that grow afterwards
// again, as before its first save: a version definition added and saved, then a dynamic symbol
// added (which grows the symbols, their hash tables and their versions) saves.
TEST(DynResave, TablesGrownAfterASaveThatPlacedVersionTables) {
  const LIBRARY gnu = library("dyn_resave_gnu.so", "-Wl,--hash-style=gnu", false);
  const LIBRARY both = library("dyn_resave_both.so", "-Wl,--hash-style=both", false);
  const LIBRARY versioned = library("dyn_resave_ver.so", "-Wl,--hash-style=gnu", true);
  if (gnu.path.empty() || both.path.empty() || versioned.path.empty()) GTEST_SKIP() << "gcc -m32 missing";
  // Without versions of its own, or needed ones.
  const LIBRARY bare = {oftest::built_input("dyn_resave_bare.so", "gcc",
                                            "gcc -m32 -O1 -fPIC -shared -nostdlib -Wl,--hash-style=gnu -o $OUT lib.c",
                                            {{"lib.c", seven_source()}}),
                        seven_user_source()};
  for (const LIBRARY* lib : {&bare, &gnu, &both, &versioned}) {
    SCOPED_TRACE(lib->path);
    const std::string out = oftest::temp_dir() + "/grown_again_" + std::to_string(lib == &bare ? 0 : lib == &gnu ? 1 : lib == &both ? 2 : 3) + ".so";
    const bool seven = lib == &bare;
    run_steps(*lib,
              {add_version("VNEW", seven ? "q3" : "gam"), SAVE, add_symbol("extra", seven ? "foo" : "alpha"), SAVE,
               add_symbol("more", seven ? "q1" : "beta"), SAVE},
              out, {});
  }
}

// An address the caller gives a section that the save places itself is not dropped without a word:
// a version table made on demand, or a table that grew over its neighbours at the address given, is
// placed by the save, which warns, naming where it put the section and the address given; a table
// an earlier save placed, given an address where it is free, keeps it. Each library saved so serves
// its users.
TEST(DynResave, AddressesGivenToSectionsTheSavePlaces) {
  const LIBRARY gnu = library("dyn_resave_gnu.so", "-Wl,--hash-style=gnu", false);
  const LIBRARY versioned = library("dyn_resave_ver.so", "-Wl,--hash-style=gnu", true);
  if (gnu.path.empty() || versioned.path.empty()) GTEST_SKIP() << "gcc -m32 missing";
  struct CASE {
    const char* what;
    const LIBRARY* lib;
    std::vector<STEP> before;  // edits (and saves) before the address is given
    const char* section;
    const char* type;                             // as readelf names it
    unsigned long (*address)(unsigned long own);  // the address given, from the section's own
    bool kept;
  } cases[] = {
      {"a version table made on demand", &gnu, {add_version("VNEW", "gam")}, ".gnu.version_d", "VERDEF",
       [](unsigned long) { return 0x4200ul; }, false},
      {"a version table grown", &versioned, {add_version("V3", "gam")}, ".gnu.version_d", "VERDEF",
       [](unsigned long own) { return own + 8; }, false},
      {"symbols grown", &gnu, {add_symbol("extra", "alpha")}, ".dynsym", "DYNSYM",
       [](unsigned long own) { return own + 16; }, false},
      {"a version table an earlier save made", &gnu, {add_version("VNEW", "gam"), SAVE}, ".gnu.version_d", "VERDEF",
       [](unsigned long own) { return own + 0x100; }, true},
      {"a version table an earlier save made, grown",
       &gnu,
       {add_version("VNEW", "gam"), SAVE, add_version("VNEWER", "beta")},
       ".gnu.version_d",
       "VERDEF",
       [](unsigned long own) { return own + 0x100; },
       true},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = oftest::temp_dir() + "/given_" + std::to_string(&c - cases) + ".so";
    std::vector<STEP> steps = c.before;
    unsigned long given = 0;
    steps.push_back({"the address", [&c, &given](OBJECT_FILE* f) {
                       ELF_SECTION* s = section(f, c.section);
                       if (!s) return false;
                       given = c.address(s->run_addr());
                       s->set_run_addr(given);
                       return true;
                     }});
    steps.push_back(SAVE);
    std::string said;
    run_steps(*c.lib, steps, out, {}, &said);
    const std::string at = section_address(out, c.type);
    if (c.kept) {
      EXPECT_EQ(said, "");
      EXPECT_EQ(at, std::to_string(given));
      continue;
    }
    char expected[240];
    std::snprintf(expected, sizeof expected,
                  "^section \"\\%s\" [^\"]*, so the save places it at 0x([0-9a-f]{8}), and not at 0x%08lx, the "
                  "address it was given$",
                  c.section, given);
    std::smatch placed;
    ASSERT_TRUE(std::regex_search(said, placed, std::regex(expected))) << said;
    EXPECT_EQ(at, std::to_string(std::stoul(placed[1], nullptr, 16)));
    EXPECT_NE(at, std::to_string(given));
  }
}

namespace {

// A program that exports a function (linked with --export-dynamic) and prints what it returns.
const char* exporting_program_source() {
  return "#include <stdio.h>\n"
         "int exported_fn(int x) { return x + 40; }\n"
         "int main(int argc, char** argv) { (void)argv; printf(\"hello %d\\n\", exported_fn(argc)); return 0; }\n";
}

// The version definition `name` deleted (the symbols given it lose it).
STEP delete_version(const char* name) {
  return {name, [name](OBJECT_FILE* of) {
            ELF_DYNAMIC_DB* db = of->ELF_api()->dynamic_db();
            ELF_VERDEF_TABLE* t = db && db->verdef_table_exists() ? db->verdef_table() : nullptr;
            for (unsigned long i = 0; t && i < t->verdefnum(); ++i)
              if (t->verdef(i)->namenum() && std::string(t->verdef(i)->name(0)) == name) {
                t->delete_verdef(i);
                return true;
              }
            return false;
          }};
}

// The versions a model defines and needs, those deleted left out: what its save writes.
std::vector<std::string> versions_held(OBJECT_FILE* of, bool needs_too) {
  std::vector<std::string> out;
  ELF_DYNAMIC_DB* db = of->ELF_api()->dynamic_db();
  if (!db) return out;
  ELF_VERDEF_TABLE* defs = db->verdef_table_exists() ? db->verdef_table() : nullptr;
  ELF_VERNEED_TABLE* needs = db->verneed_table_exists() ? db->verneed_table() : nullptr;
  std::map<unsigned, std::string> gone;
  if (defs) defs->deleted_versions(gone);
  if (needs) needs->deleted_versions(gone);
  for (unsigned long i = 0; defs && i < defs->verdefnum(); ++i) {
    ELF_VERDEF* d = defs->verdef(i);
    if (gone.count(d->ndx() & 0x7fffu)) continue;
    std::string line = "defined flags=" + std::to_string(d->flags()) + " index=" + std::to_string(d->ndx());
    for (unsigned long n = 0; n < d->namenum(); ++n) line += std::string(" ") + d->name(n);
    out.push_back(line);
  }
  for (unsigned long i = 0; needs_too && needs && i < needs->verneednum(); ++i)
    for (unsigned long k = 0; k < needs->verneed(i)->vndepnum(); ++k) {
      ELF_VNDEP* d = needs->verneed(i)->vndep(k);
      if (!gone.count(d->other() & 0x7fffu))
        out.push_back(std::string("needed ") + needs->verneed(i)->file() + " " + d->name() +
                      " index=" + std::to_string(d->other()));
    }
  return out;
}

// What a model holds of its sections, the tables of its dynamic linking information, their dynamic
// entries and its versions: the model after a save and the file it wrote, read fresh, hold the same.
std::vector<std::string> model_held(OBJECT_FILE* of) {
  std::vector<std::string> out;
  ELF_FILE* ef = of->ELF_api();
  ELF_SECTION_TABLE* t = ef->elf_section_table();
  for (unsigned i = 1; i < t->scnnum(); ++i)
    if (ELF_SECTION* s = t->elf_section(i)) {
      const Elf32_Shdr& h = s->section_header();
      char line[320];
      std::snprintf(line, sizeof line, "section %u %s type=%lx flags=%lx addr=%lx size=%lx link=%lu", i, s->name(),
                    static_cast<unsigned long>(h.sh_type), static_cast<unsigned long>(h.sh_flags),
                    static_cast<unsigned long>(h.sh_addr), static_cast<unsigned long>(s->size()),
                    static_cast<unsigned long>(h.sh_link));
      out.push_back(line);
    }
  ELF_DYNAMIC_DB* db = ef->dynamic_db();
  if (!db) return out;
  static const char* const slots[] = {"dynamic", "hash", "dynstr", "dynsym", "rel", "pltrel", "versym", "verdef", "verneed"};
  for (unsigned k = 0; k < ELF_DYNAMIC_DB::SLOT_COUNT; ++k)
    if (ELF_SECTION* s = db->slot_index(k) ? db->elf_section(k) : nullptr)
      out.push_back(std::string("slot ") + slots[k] + " " + s->name());
  // The entries up to the first DT_NULL (the section keeps the size it was read with; the rest is
  // DT_NULL).
  if (ELF_DYNAMIC_TABLE* d = db->dynamic_table())
    for (uint32_t i = 0; i < d->dynnum(); ++i)
      if (ELF_DYNAMIC* e = d->dynamic(i)) {
        if (e->tag() == DT_NULL) break;
        out.push_back("dynamic " + std::to_string(e->tag()) + " " + std::to_string(e->record().d_un.d_val));
      }
  for (const std::string& v : versions_held(of, true)) out.push_back(v);
  return out;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

// What a program prints, run ("" where no i386 program runs).
std::string ran(const std::string& program) {
  const auto launcher = oftest::i386_launcher();
  if (!launcher) return "";
  int st = 0;
  std::string out = oftest::run(*launcher + program + " 2>&1", &st);
  return st == 0 ? out : out + "(status " + std::to_string(st) + ")";
}

}  // namespace

// A version definition added to a file without any (the library makes the file's own first, index
// 1 with the base flag, and the version tables it needs) and deleted again leaves a file without
// definitions: the file's own goes with it, and with it the definition table and its dynamic
// entries; the version symbol table goes too where no version is needed. The model at the save
// defines what the file does, and after the save holds what the file read fresh holds (sections,
// dynamic entries, versions); the tools complain of nothing; a second save writes the same bytes;
// the program and the programs linked against the libraries run as before; and a definition added
// after that comes after the file's own again. So also when a save wrote the definitions first.
TEST(DynResave, AVersionAddedAndDeletedLeavesNoDefinitionsBehind) {
  const LIBRARY gnu = library("dyn_resave_gnu.so", "-Wl,--hash-style=gnu", false);
  const LIBRARY bare = {oftest::built_input("dyn_resave_bare.so", "gcc",
                                            "gcc -m32 -O1 -fPIC -shared -nostdlib -Wl,--hash-style=gnu -o $OUT lib.c",
                                            {{"lib.c", seven_source()}}),
                        seven_user_source()};
  const std::string program = oftest::built_input("dyn_resave_exporting", "gcc",
                                                  "gcc -m32 -O1 -Wl,--export-dynamic -o $OUT prog.c",
                                                  {{"prog.c", exporting_program_source()}});
  if (gnu.path.empty() || bare.path.empty() || program.empty()) GTEST_SKIP() << "gcc -m32 missing";
  const LIBRARY exporting = {program, nullptr};
  struct CASE {
    const char* what;
    const LIBRARY* lib;
    const char* symbol;
    bool saved_between;  // the definition saved before it is deleted
  } cases[] = {
      {"a library needing versions", &gnu, "gam", false},
      {"a library needing none", &bare, "q3", false},
      {"a program", &exporting, "exported_fn", false},
      {"a library needing none, saved between", &bare, "q3", true},
      {"a program, saved between", &exporting, "exported_fn", true},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = oftest::temp_dir() + "/ver_gone_" + std::to_string(&c - cases);
    const bool is_program = c.lib->user == nullptr;
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(c.lib->path.c_str());
    ASSERT_NE(of, nullptr);
    ASSERT_TRUE(add_version("V_GONE", c.symbol).edit(of));
    if (c.saved_between) {
      ASSERT_EQ(of->save_obj((out + ".between").c_str()), 0) << of->error_text();
      EXPECT_NE(oftest::version_text(out + ".between").find("V_GONE"), std::string::npos);
      ASSERT_EQ(of->reopen_for_editing(), 0);
    }
    ASSERT_TRUE(delete_version("V_GONE").edit(of));
    // The model at the save defines no version: the caller's went, and the file's own with it.
    EXPECT_EQ(joined(versions_held(of, false)), "");
    ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
    // The symbol given the version loses it, and the save says so; nothing else.
    EXPECT_TRUE(!of->error_is_set() || std::string(of->error_text()).find("loses its version \"V_GONE\"") != std::string::npos)
        << of->error_text();
    of->clear_error();
    // The file defines no version, and has a version symbol table where the input had one.
    EXPECT_EQ(section_address(out, "VERDEF"), "none");
    EXPECT_EQ(section_address(out, "VERSYM") == "none", section_address(c.lib->path, "VERSYM") == "none");
    EXPECT_EQ(dynamic_address(out, "VERDEF"), "");
    EXPECT_EQ(dynamic_address(out, "VERDEFNUM"), "");
    EXPECT_EQ(dynamic_address(out, "VERSYM") == "", section_address(out, "VERSYM") == "none");
    // The model after the save holds what the file does.
    OBJECT_FILE* fresh = OBJECT_FILE::new_OBJECT_FILE(out.c_str());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(joined(model_held(of)), joined(model_held(fresh)));
    delete fresh;
    for (const char* tool : {"readelf", "llvm-readelf"}) {
      if (oftest::have_tool(tool)) {
        EXPECT_EQ(joined(complaints(tool, out)), "") << tool;
      }
    }
    if (is_program) {
      ::chmod(out.c_str(), 0755);
      EXPECT_EQ(ran(out), ran(program));
    } else {
      EXPECT_EQ(linked_run(*c.lib, out, "linked_saved"), linked_run(*c.lib, c.lib->path, "linked_input"));
    }
    // Saved again, reopened and read fresh: the same bytes.
    const std::string bytes = oftest::read_file(out);
    ASSERT_EQ(of->reopen_for_editing(), 0);
    EXPECT_EQ(joined(versions_held(of, false)), "");
    ASSERT_EQ(of->save_obj((out + ".again").c_str()), 0) << of->error_text();
    EXPECT_FALSE(of->error_is_set()) << of->error_text();
    EXPECT_TRUE(oftest::read_file(out + ".again") == bytes) << "the model saved again writes other bytes";
    fresh = OBJECT_FILE::new_OBJECT_FILE(out.c_str());
    ASSERT_NE(fresh, nullptr);
    ASSERT_EQ(fresh->save_obj((out + ".fresh").c_str()), 0) << fresh->error_text();
    delete fresh;
    EXPECT_TRUE(oftest::read_file(out + ".fresh") == bytes) << "the saved file read and saved writes other bytes";
    // A definition added after all that comes after the file's own again.
    ASSERT_EQ(of->reopen_for_editing(), 0);
    ASSERT_TRUE(add_version("V_AGAIN", c.symbol).edit(of));
    // Named by the file's name (these have no shared-object name), the one it was last saved as.
    const std::string name = of->name(), own = name.substr(name.find_last_of('/') + 1);
    const std::regex defined("defined flags=1 index=1 " + std::regex_replace(own, std::regex("\\."), "\\.") +
                             "\ndefined flags=0 index=[0-9]+ V_AGAIN\n");
    EXPECT_TRUE(std::regex_match(joined(versions_held(of, false)), defined)) << joined(versions_held(of, false));
    const std::string again = out + ".versioned";
    ASSERT_EQ(of->save_obj(again.c_str()), 0) << of->error_text();
    EXPECT_FALSE(of->error_is_set()) << of->error_text();
    fresh = OBJECT_FILE::new_OBJECT_FILE(again.c_str());
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(std::regex_match(joined(versions_held(fresh, false)), defined)) << joined(versions_held(fresh, false));
    EXPECT_EQ(joined(model_held(of)), joined(model_held(fresh)));
    delete fresh;
    for (const char* tool : {"readelf", "llvm-readelf"}) {
      if (oftest::have_tool(tool)) {
        EXPECT_EQ(joined(complaints(tool, again)), "") << tool;
      }
    }
    if (is_program) {
      ::chmod(again.c_str(), 0755);
      EXPECT_EQ(ran(again), ran(program));
    } else {
      EXPECT_EQ(found(again, {std::string(c.symbol) + "@V_AGAIN"}),
                oftest::i386_launcher() ? std::string(c.symbol) + "@V_AGAIN=+ " : "");
    }
    delete of;
  }
}
