// Shared objects saved by the library and used as their users use them: looked up by the loader
// (dlsym, dlvsym), linked against by GNU ld, read by readelf and llvm-readelf. Libraries with GNU
// hash tables, with both tables and with versions, each also without its section header table.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "objfile/OBJEDIT04/dyn_db.h"
#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/elf_section.h"
#include "objfile/OBJEDIT04/elf_symbol.h"
#include "objfile/OBJEDIT04/ver_tables.h"
#include "objfile/tests/of_test_util.h"

using namespace OFE;

namespace {

// Exports of every kind a user takes: functions, a data object, a read-only one, and thread-local
// ones (initialised, and zero: .tdata and .tbss), which one function reads back.
const char* library_source() {
  return "int counter = 41;\n"
         "const int table[4] = {1, 2, 3, 4};\n"
         "__thread int tls_set = 7;\n"
         "__thread int tls_zero;\n"
         "int alpha(int x) { return x + counter; }\n"
         "int beta(int x) { return x * 2 + table[1]; }\n"
         "int tls_sum(void) { return tls_set * 100 + tls_zero; }\n";
}

// A program that takes a function's address, reads both data objects of the library, and reads and
// writes both thread-local ones (which the library then reads back).
const char* user_source() {
  return "#include <stdio.h>\n"
         "extern int counter;\n"
         "extern const int table[4];\n"
         "extern __thread int tls_set, tls_zero;\n"
         "int alpha(int);\n"
         "int beta(int);\n"
         "int tls_sum(void);\n"
         "int main(void) {\n"
         "  int (*f)(int) = alpha;\n"
         "  printf(\"%d %d %d %d %d\\n\", f(1), beta(2), counter, table[2], f == alpha);\n"
         "  printf(\"%d %d\", tls_set, tls_zero);\n"
         "  tls_set += 2;\n"
         "  tls_zero -= 3;\n"
         "  printf(\" %d %d %d\\n\", tls_set, tls_zero, tls_sum());\n"
         "  return 0;\n"
         "}\n";
}

// Looks names up in a library: for each "name version" pair (version "-": dlsym), what the
// function returns for 10, or the value of a data object (any other name: "counter", "table", the
// calling thread's "tls_set"), or -1 when none is found.
const char* lookup_source() {
  return "#define _GNU_SOURCE\n"
         "#include <dlfcn.h>\n"
         "#include <stdio.h>\n"
         "#include <string.h>\n"
         "int main(int argc, char** argv) {\n"
         "  void* h = dlopen(argv[1], RTLD_NOW);\n"
         "  if (!h) { printf(\"dlopen: %s\\n\", dlerror()); return 1; }\n"
         "  for (int i = 2; i + 1 < argc; i += 2) {\n"
         "    void* p = strcmp(argv[i + 1], \"-\") ? dlvsym(h, argv[i], argv[i + 1]) : dlsym(h, argv[i]);\n"
         "    int data = strcmp(argv[i], \"alpha\") && strcmp(argv[i], \"beta\");\n"
         "    int v = !p ? -1 : data ? *(int*)p : ((int (*)(int))p)(10);\n"
         "    printf(\"%s@%s=%d\\n\", argv[i], argv[i + 1], v);\n"
         "  }\n"
         "  return 0;\n"
         "}\n";
}

// What a symbol's function returns for 10, or its data object holds.
int expected_value(const std::string& name) {
  if (name == "alpha") return 51;
  if (name == "beta") return 22;
  if (name == "counter") return 41;
  if (name == "table") return 1;
  if (name == "tls_set") return 7;
  if (name == "tls_zero") return 0;
  return -1;
}

const std::vector<std::string> kExports = {"alpha", "beta", "counter", "table", "tls_set", "tls_zero"};

// The exports a model holds, with the version each defines ("-" for none of its own).
std::vector<std::pair<std::string, std::string>> model_exports(OBJECT_FILE* of) {
  std::vector<std::pair<std::string, std::string>> out;
  ELF_SECTION* s = of->ELF_api()->dynamic_db()->symbol_table_section();
  ELF_SYMBOL_TABLE* t = s ? s->symbol_table_api() : nullptr;
  for (unsigned i = 1; t && i < t->symnum(); ++i) {
    ELF_SYMBOL* sym = t->elf_symbol(i);
    if (!sym || t->is_deleted(i) || !sym->refs_section() || sym->binding() == OFSB_LOCAL) continue;
    const std::string name = sym->name() ? sym->name() : "";
    if (std::find(kExports.begin(), kExports.end(), name) == kExports.end()) continue;
    ELF_VERDEF* d = sym->verdef();
    out.push_back({name, d && !(d->flags() & VER_FLG_BASE) && d->name(0) ? d->name(0) : "-"});
  }
  return out;
}

ELF_SYMBOL* dynamic_symbol(OBJECT_FILE* of, const std::string& name) {
  ELF_SECTION* s = of->ELF_api()->dynamic_db()->symbol_table_section();
  ELF_SYMBOL_TABLE* t = s ? s->symbol_table_api() : nullptr;
  for (unsigned i = 1; t && i < t->symnum(); ++i)
    if (ELF_SYMBOL* sym = t->elf_symbol(i))
      if (sym->name() && name == sym->name()) return sym;
  return nullptr;
}

// The complaints (warnings, errors) of readelf and llvm-readelf about a file, without its name.
std::set<std::string> complaints(const std::string& path) {
  std::set<std::string> out;
  for (const char* tool : {"readelf", "llvm-readelf"}) {
    if (!oftest::have_tool(tool)) continue;
    for (std::string line : oftest::split_lines(oftest::run(std::string(tool) + " -a -W " + path + " 2>&1 >/dev/null"))) {
      for (size_t at; (at = line.find(path)) != std::string::npos;) line.replace(at, path.size(), "FILE");
      if (!line.empty()) out.insert(std::string(tool) + ": " + line);
    }
  }
  return out;
}

// The defined dynamic symbols of a file whose section index names no section that holds their
// value ("" when each does). A thread-local one names a thread-local section, and its value is an
// offset in the thread-local segment.
std::string exports_outside_their_sections(const std::string& path) {
  const std::vector<oftest::SECTION_ROW> rows = oftest::readelf_sections(path);
  unsigned long tls_at = 0;
  for (const oftest::PHDR& p : oftest::readelf_segments(path).segments)
    if (p.type == "TLS") tls_at = p.vaddr;
  std::string out;
  for (const std::string& line : oftest::split_lines(oftest::run("readelf --dyn-syms -W " + path))) {
    std::vector<std::string> w = oftest::words(line);
    if (w.size() < 8 || w[0] == "Num:" || w[0].back() != ':' || w[6] == "UND" || w[6] == "ABS" || w[6] == "COM")
      continue;
    // readelf names an index past the table otherwise than by its number.
    if (w[6].find_first_not_of("0123456789") != std::string::npos) {
      out += line + " ";
      continue;
    }
    const bool tls = w[3] == "TLS";
    const unsigned long value = std::stoul(w[1], nullptr, 16) + (tls ? tls_at : 0), index = std::stoul(w[6]);
    if (index >= rows.size() || value < rows[index].addr || value > rows[index].addr + rows[index].size ||
        tls != (rows[index].flags.find('T') != std::string::npos))
      out += w[7] + " (index " + w[6] + ") ";
  }
  return out;
}

// The name readelf gives a program's dynamic symbol, with its version ("alpha@V4a").
std::string versioned_import(const std::string& program, const std::string& name) {
  for (const std::string& line : oftest::split_lines(oftest::run("readelf --dyn-syms -W " + program))) {
    std::vector<std::string> w = oftest::words(line);
    if (w.size() >= 8 && w[7].compare(0, name.size(), name) == 0 && (w[7].size() == name.size() || w[7][name.size()] == '@'))
      return w[7];
  }
  return "";
}

}  // namespace

// Each library (GNU hash, both hash tables, versions; with and without its section header table)
// saved unedited, with a version definition added and given to one function, with a section added,
// and with an export deleted. Every export the model holds is found by dlvsym (or dlsym) with its
// version, and a deleted one is not; a program linked by GNU ld against the saved library, taking a
// function's address, reading both data objects and reading and writing both thread-local ones,
// runs as one linked against the input; readelf and llvm-readelf warn of nothing; a second save
// writes the same bytes. The first definition added to a library without versions comes after the
// library's own (index 1, the base), so that only the function given it carries it, and the program
// records the version it binds. Each export names a section that holds it (a thread-local one, a
// thread-local section). (A library read without section headers was saved with its exports'
// section indexes past its section table, which GNU ld took as absolute addresses: the program
// crashed, and still did, with a division by zero, for its thread-local exports; its grown version
// table was placed at an odd address, which llvm-readelf rejects; a first definition took index 1
// without the base flag, so that every export carried it.)
TEST(SavedLibraryUsers, LoaderAndLinkerFindEveryExport) {
  const auto launcher = oftest::i386_launcher();
  if (!launcher || !oftest::have_tool("readelf") || !oftest::have_tool("ld")) GTEST_SKIP() << "no gcc -m32 programs run here";
  const std::string lookup =
      oftest::built_input("du_lookup", "gcc", "gcc -m32 -O1 -o $OUT l.c -ldl", {{"l.c", lookup_source()}});
  ASSERT_FALSE(lookup.empty());
  struct LIBRARY {
    std::string label, flags;
    const char* version;  // of every export, or null
  } libraries[] = {
      {"libdu_gnu.so", "-Wl,--hash-style=gnu", nullptr},
      {"libdu_both.so", "-Wl,--hash-style=both", nullptr},
      {"libdu_ver.so", "-Wl,--hash-style=both -Wl,--version-script=v.map", "V_1"},
  };
  struct EDIT {
    const char* label;
    std::function<void(OBJECT_FILE*)> apply;
    const char* deleted;   // the export it deletes, or null
    const char* version;   // the version alpha is given, or null
  } edits[] = {
      {"unedited", [](OBJECT_FILE*) {}, nullptr, nullptr},
      {"definition", [](OBJECT_FILE* of) {
         ELF_VERDEF* d = of->ELF_api()->dynamic_db()->verdef_table()->new_verdef();
         d->add_name("V4a");
         dynamic_symbol(of, "alpha")->set_veridx(static_cast<uint16_t>(d->ndx()));
       }, nullptr, "V4a"},
      {"section added", [](OBJECT_FILE* of) {
         ELF_SECTION* s = static_cast<ELF_SECTION*>(of->section_table()->new_section(".added"));
         s->set_type(SHT_PROGBITS);
         static const unsigned char bytes[] = "added";
         s->write_to_raw_data(bytes, sizeof bytes, 0);
       }, nullptr, nullptr},
      {"deletion", [](OBJECT_FILE* of) {
         ELF_SYMBOL* beta = dynamic_symbol(of, "beta");
         beta->symbol_table()->delete_symbol(beta->id());
       }, "beta", nullptr},
  };
  const std::string dir = oftest::temp_dir() + "/du";
  mkdir(dir.c_str(), 0755);
  int n = 0;
  for (const LIBRARY& lib : libraries) {
    const std::string input = oftest::built_input(
        lib.label, "gcc",
        "echo 'V_1 { global: alpha; beta; counter; table; tls_set; tls_zero; tls_sum; local: *; };' > v.map && "
        "gcc -m32 -O1 -fPIC -shared " +
            lib.flags + " -Wl,-soname," + lib.label + " -o $OUT lib.c",
        {{"lib.c", library_source()}});
    ASSERT_FALSE(input.empty()) << lib.label;
    // The program linked against the input, in a folder of its own with the library.
    const std::string home = dir + "/" + lib.label + "_input";
    mkdir(home.c_str(), 0755);
    oftest::run("cp " + input + " " + home + "/" + lib.label);
    int st = 0;
    oftest::run("cd " + home + " && gcc -m32 -O1 -no-pie -o " + home + "/user -x c - -L. -l:" + lib.label + " <<'EOF'\n" +
                    user_source() + "EOF\n",
                &st);
    ASSERT_EQ(st, 0);
    const std::string expected = oftest::run("LD_LIBRARY_PATH=" + home + " " + *launcher + home + "/user");
    ASSERT_EQ(expected, "42 6 41 3 1\n7 0 9 -3 897\n");
    const std::string nosh = dir + "/" + lib.label + "_nosh";
    ASSERT_TRUE(oftest::write_without_section_headers(input, nosh));
    for (const std::string& in : {input, nosh}) {
      const std::set<std::string> before = complaints(in);
      for (const EDIT& e : edits) {
        SCOPED_TRACE(in + ", " + e.label);
        OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(in.c_str());
        ASSERT_NE(of, nullptr);
        e.apply(of);
        const auto exports = model_exports(of);
        const std::string folder = dir + "/case" + std::to_string(n++);
        mkdir(folder.c_str(), 0755);
        const std::string out = folder + "/" + lib.label;
        ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
        delete of;
        EXPECT_EQ(oftest::unedited_save(out), oftest::read_file(out)) << "saved again unedited: other bytes";
        EXPECT_EQ(exports_outside_their_sections(out), "");
        for (const std::string& c : complaints(out)) EXPECT_TRUE(before.count(c)) << c;
        // Each table of records lies at their alignment, wherever the save put it.
        for (const oftest::SECTION_ROW& r : oftest::readelf_sections(out)) {
          const unsigned long align = r.type == "VERSYM" ? 2 : r.type == "STRTAB" || r.type == "NULL" ? 1 : 4;
          if (r.flags.find('A') != std::string::npos) {
            EXPECT_EQ(r.addr % align, 0u) << r.name << " at 0x" << std::hex << r.addr;
          }
        }
        // Every export of the model by its version, the deleted one by any; the new version is
        // alpha's alone.
        std::string args, printed;
        for (const auto& x : exports) {
          args += " " + x.first + " " + x.second;
          printed += x.first + "@" + x.second + "=" + std::to_string(expected_value(x.first)) + "\n";
        }
        EXPECT_EQ(exports.size(), kExports.size() - (e.deleted ? 1 : 0));
        std::vector<std::pair<std::string, std::string>> absent;
        if (e.deleted) absent = {{e.deleted, "-"}, {e.deleted, lib.version ? lib.version : "-"}};
        if (e.version) absent.push_back({"beta", e.version});
        if (e.version && lib.version) absent.push_back({"alpha", lib.version});
        for (const auto& x : absent) {
          args += " " + x.first + " " + x.second;
          printed += x.first + "@" + x.second + "=-1\n";
        }
        EXPECT_EQ(oftest::run(*launcher + lookup + " " + out + args), printed);
        if (e.deleted) continue;
        // Linked against the saved library, the program runs as the one linked against the input,
        // and records the version it binds.
        st = 0;
        oftest::run("cd " + folder + " && gcc -m32 -O1 -no-pie -o " + folder + "/user -x c - -L. -l:" + lib.label +
                        " <<'EOF'\n" + user_source() + "EOF\n",
                    &st);
        ASSERT_EQ(st, 0);
        EXPECT_EQ(oftest::run("LD_LIBRARY_PATH=" + folder + " " + *launcher + folder + "/user"), expected);
        const std::string bound = versioned_import(folder + "/user", "alpha");
        EXPECT_EQ(bound, e.version ? std::string("alpha@") + e.version
                                   : lib.version ? std::string("alpha@") + lib.version : std::string("alpha"));
      }
    }
  }
}
