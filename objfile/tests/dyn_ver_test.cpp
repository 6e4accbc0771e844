// Dynamic sections and symbol versions: shared objects linked at test time against readelf, before
// and after a lock/save round trip; the dynamic table's tag vocabulary, accessors and lock rules;
// the version tables' editing, locking and bounded chain walks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/DATA_MAP/data_map.h"
#include "objfile/OBJEDIT04/dyn_table.h"
#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/elf_section.h"
#include "objfile/OBJEDIT04/elf_strtab.h"
#include "objfile/OBJEDIT04/ver_tables.h"
#include "objfile/tests/seg_test_util.h"

using namespace OFE;

namespace {

// Shared objects with version definitions and needs, linked by the host tools.
std::vector<std::string> shared_objects() {
  static std::vector<std::string> list;
  static bool made = false;
  if (made) return list;
  made = true;
  if (!segtest::have_tool("gcc")) return list;
  std::string d = segtest::temp_dir();
  segtest::write_file(d + "/lib.c",
                      "#include <stdio.h>\n"
                      "int foo_old(int x) { return x + 1; }\n"
                      "int foo_new(int x) { printf(\"%d\", x); return x + 2; }\n"
                      "__asm__(\".symver foo_old,foo@FOO_1.0\");\n"
                      "__asm__(\".symver foo_new,foo@@FOO_2.0\");\n"
                      "int bar(int x) { return foo_new(x) * 2; }\n"
                      "int data_item = 7;\n");
  segtest::write_file(d + "/lib.map",
                      "FOO_1.0 { global: bar; data_item; local: *; };\n"
                      "FOO_2.0 { global: bar; } FOO_1.0;\n");
  segtest::write_file(d + "/user.c",
                      "extern int foo(int); extern int bar(int);\n"
                      "int user(int x) { return foo(x) + bar(x); }\n");
  segtest::write_file(d + "/user.map", "USER_1 { global: user; local: *; };\n");
  struct RECIPE {
    const char* name;
    const char* tool;
    std::string command;
  } recipes[] = {
      {"libgcc.so", "gcc",
       "gcc -m32 -O1 -fPIC -shared -Wl,--version-script=" + d + "/lib.map -Wl,--hash-style=both -Wl,-soname,libgcc.so -Wl,-rpath,/opt/a::/opt/b -o " +
           d + "/libgcc.so " + d + "/lib.c"},
      {"libld.so", "ld",
       "gcc -m32 -O1 -fPIC -c -o " + d + "/lib.o " + d + "/lib.c && ld -m elf_i386 -shared --hash-style=both --version-script " + d +
           "/lib.map -soname libld.so -o " + d + "/libld.so " + d + "/lib.o"},
      {"liblld.so", "ld.lld",
       "gcc -m32 -O1 -fPIC -c -o " + d + "/user.o " + d + "/user.c && ld.lld -m elf_i386 -shared --hash-style=both --version-script " +
           d + "/user.map -soname liblld.so -o " + d + "/liblld.so " + d + "/user.o " + d + "/libgcc.so"},
  };
  for (const RECIPE& r : recipes) {
    if (!segtest::have_tool(r.tool)) continue;
    int st = 0;
    std::string out = segtest::run(r.command, &st);
    std::string path = d + "/" + r.name;
    if (st == 0 && segtest::file_exists(path)) list.push_back(path);
  }
  return list;
}

struct DYN_ROW {
  unsigned long tag;
  std::string text;  // the value as readelf prints it
};

// Entries up to the first DT_NULL as `readelf -d` lists them.
std::vector<DYN_ROW> readelf_dynamic(const std::string& path) {
  std::vector<DYN_ROW> rows;
  for (const std::string& line : segtest::split_lines(segtest::run("readelf -d -W " + path))) {
    std::vector<std::string> w = segtest::words(line);
    if (w.size() < 3 || w[0].compare(0, 2, "0x") != 0 || w[1][0] != '(') continue;
    DYN_ROW r;
    r.tag = std::stoul(w[0], nullptr, 16);
    size_t at = line.find(')', line.find('('));
    r.text = line.substr(line.find_first_not_of(' ', at + 1));
    rows.push_back(r);
  }
  return rows;
}

void expect_dynamic_matches(const std::string& path, ELF_FILE* ef) {
  std::vector<DYN_ROW> ref = readelf_dynamic(path);
  ASSERT_FALSE(ref.empty());
  ELF_SECTION_TABLE* st = ef->elf_section_table();
  ELF_SECTION* dyn = st->elf_section(st->lookup_section_by_type(SHT_DYNAMIC));
  ASSERT_NE(dyn, nullptr);
  ELF_DYNAMIC_TABLE* t = dyn->dynamic_table_api();
  ASSERT_NE(t, nullptr);
  ASSERT_GE(t->dynnum(), ref.size());
  for (size_t i = 0; i < ref.size(); ++i) {
    ELF_DYNAMIC* d = t->dynamic(static_cast<uint32_t>(i));
    ASSERT_NE(d, nullptr);
    SCOPED_TRACE(std::string(d->tag_info()->d_tag_name) + " " + ref[i].text);
    EXPECT_EQ(static_cast<uint32_t>(d->tag()), ref[i].tag);
    const std::string& text = ref[i].text;
    size_t lb = text.find('[');
    if (d->uses_string_val()) {
      ASSERT_NE(lb, std::string::npos);
      EXPECT_EQ(std::string(d->str()), text.substr(lb + 1, text.find(']') - lb - 1));
    } else if (text.compare(0, 2, "0x") == 0) {
      EXPECT_EQ(d->record().d_un.d_val, std::stoul(text, nullptr, 16));
    } else if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0]))) {
      EXPECT_EQ(d->record().d_un.d_val, std::stoul(text, nullptr, 10));
    }
  }
  // Past readelf's list only padding entries remain.
  for (uint32_t i = static_cast<uint32_t>(ref.size()); i < t->dynnum(); ++i) EXPECT_EQ(t->dynamic(i)->tag(), DT_NULL);
}

struct VERSIONS {
  std::vector<std::string> defs;   // "flags index name [parents...]"
  std::vector<std::string> needs;  // "file: name flags version"
};

VERSIONS readelf_versions(const std::string& path) {
  VERSIONS v;
  std::string file;
  for (const std::string& line : segtest::split_lines(segtest::run("readelf -V -W " + path))) {
    std::vector<std::string> w = segtest::words(line);
    auto field = [&w](const char* key) -> std::string {
      for (size_t i = 0; i + 1 < w.size(); ++i)
        if (w[i] == key) return w[i + 1];
      return "";
    };
    if (line.find("Rev:") != std::string::npos) {
      v.defs.push_back(field("Flags:") + " " + field("Index:") + " " + field("Name:"));
    } else if (line.find("Parent") != std::string::npos && !v.defs.empty()) {
      v.defs.back() += " " + w.back();
    } else if (line.find("File:") != std::string::npos) {
      file = field("File:");
    } else if (line.find("Name:") != std::string::npos && line.find("Version:") != std::string::npos) {
      v.needs.push_back(file + ": " + field("Name:") + " " + field("Flags:") + " " + field("Version:"));
    }
  }
  return v;
}

std::string flags_word(unsigned flags) {
  if (flags == 0) return "none";
  std::string s;
  if (flags & VER_FLG_BASE) s += "BASE";
  if (flags & VER_FLG_WEAK) s += s.empty() ? "WEAK" : " | WEAK";
  return s;
}

VERSIONS model_versions(ELF_FILE* ef) {
  VERSIONS v;
  ELF_SECTION_TABLE* st = ef->elf_section_table();
  for (unsigned i = 0; i < st->scnnum(); ++i) {
    ELF_SECTION* s = st->elf_section(i);
    if (!s) continue;
    if (ELF_VERDEF_TABLE* t = s->verdef_table_api()) {
      for (unsigned long k = 0; k < t->verdefnum(); ++k) {
        ELF_VERDEF* d = t->verdef(k);
        std::string line = flags_word(d->flags()) + " " + std::to_string(d->ndx()) + " " + d->name(0);
        for (unsigned long j = 1; j < d->namenum(); ++j) line += std::string(" ") + d->name(j);
        EXPECT_EQ(d->hash(), ver_elf_hash(d->name(0)));
        v.defs.push_back(line);
      }
    }
    if (ELF_VERNEED_TABLE* t = s->verneed_table_api()) {
      for (unsigned long k = 0; k < t->verneednum(); ++k) {
        ELF_VERNEED* n = t->verneed(k);
        for (unsigned long j = 0; j < n->vndepnum(); ++j) {
          ELF_VNDEP* dep = n->vndep(j);
          v.needs.push_back(std::string(n->file()) + ": " + dep->name() + " " + flags_word(dep->flags()) + " " +
                            std::to_string(dep->other()));
          EXPECT_EQ(t->vndep_other(dep->other()), dep);
        }
      }
    }
  }
  return v;
}

}  // namespace

TEST(DynamicReadelf, SharedObjectsMatchReadelfAndSurviveARoundTrip) {
  if (!segtest::have_tool("readelf")) GTEST_SKIP();
  std::vector<std::string> libs = shared_objects();
  ASSERT_FALSE(libs.empty());
  int n = 0;
  bool saw_defs = false, saw_needs = false;
  for (const std::string& path : libs) {
    SCOPED_TRACE(path);
    VERSIONS ref = readelf_versions(path);
    saw_defs |= !ref.defs.empty();
    saw_needs |= !ref.needs.empty();
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(path.c_str());
    ASSERT_NE(of, nullptr);
    ELF_FILE* ef = of->ELF_api();
    expect_dynamic_matches(path, ef);
    VERSIONS ours = model_versions(ef);
    EXPECT_EQ(ours.defs, ref.defs);
    EXPECT_EQ(ours.needs, ref.needs);
    EXPECT_FALSE(of->error_is_set()) << of->error_text();

    // Locking rewrites the dynamic entries and the version records; readelf reads the same.
    std::string out = segtest::temp_dir() + "/dyn_roundtrip_" + std::to_string(n++) + ".so";
    ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
    EXPECT_FALSE(of->error_is_set()) << of->error_text();
    delete of;
    int st = 0;
    std::string text = segtest::run("readelf -d -V -W --dyn-syms " + out, &st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(text.find("Warning"), std::string::npos) << text;
    std::vector<DYN_ROW> dyn_before = readelf_dynamic(path), dyn_after = readelf_dynamic(out);
    ASSERT_EQ(dyn_after.size(), dyn_before.size());
    for (size_t i = 0; i < dyn_before.size(); ++i) {
      EXPECT_EQ(dyn_after[i].tag, dyn_before[i].tag);
      EXPECT_EQ(dyn_after[i].text, dyn_before[i].text);
    }
    // The dynamic symbols are not touched by the lock: readelf lists the same.
    auto dynsyms = [](const std::string& file) {
      std::string t = segtest::run("readelf -W --dyn-syms " + file);
      return t.substr(t.find("Symbol table"));
    };
    EXPECT_EQ(dynsyms(out), dynsyms(path));
    VERSIONS after = readelf_versions(out);
    EXPECT_EQ(after.defs, ref.defs);
    EXPECT_EQ(after.needs, ref.needs);
    OBJECT_FILE* again = OBJECT_FILE::new_OBJECT_FILE(out.c_str());
    ASSERT_NE(again, nullptr);
    expect_dynamic_matches(out, again->ELF_api());
    VERSIONS reread = model_versions(again->ELF_api());
    EXPECT_EQ(reread.defs, ref.defs);
    EXPECT_EQ(reread.needs, ref.needs);
    delete again;
  }
  EXPECT_TRUE(saw_defs);
  EXPECT_TRUE(saw_needs);
}
