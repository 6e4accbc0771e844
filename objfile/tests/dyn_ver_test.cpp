// Dynamic sections and symbol versions: shared objects linked at test time against readelf, before
// and after a lock/save round trip; the dynamic table's tag vocabulary, accessors and lock rules;
// the version tables' editing, locking and bounded chain walks.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include <sstream>

#include <regex>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/DATA_MAP/data_map.h"
#include "objfile/OBJEDIT04/dyn_table.h"
#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/elf_reloc.h"
#include "objfile/OBJEDIT04/elf_section.h"
#include "objfile/OBJEDIT04/elf_strtab.h"
#include "objfile/OBJEDIT04/elf_symbol.h"
#include "objfile/OBJEDIT04/of_dispflags.h"
#include "objfile/OBJEDIT04/dyn_db.h"
#include "objfile/OBJEDIT04/ver_tables.h"
#include "objfile/tests/of_test_util.h"

using namespace OFE;

namespace {

// Shared objects with version definitions and needs, linked by the host tools.
std::vector<std::string> shared_objects() {
  static std::vector<std::string> list;
  static bool made = false;
  if (made) return list;
  made = true;
  if (!oftest::have_tool("gcc")) return list;
  std::string d = oftest::temp_dir();
  oftest::write_file(d + "/lib.c",
                      "#include <stdio.h>\n"
                      "int foo_old(int x) { return x + 1; }\n"
                      "int foo_new(int x) { printf(\"%d\", x); return x + 2; }\n"
                      "__asm__(\".symver foo_old,foo@FOO_1.0\");\n"
                      "__asm__(\".symver foo_new,foo@@FOO_2.0\");\n"
                      "int bar(int x) { return foo_new(x) * 2; }\n"
                      "int data_item = 7;\n");
  oftest::write_file(d + "/lib.map",
                      "FOO_1.0 { global: bar; data_item; local: *; };\n"
                      "FOO_2.0 { global: bar; } FOO_1.0;\n");
  oftest::write_file(d + "/user.c",
                      "extern int foo(int); extern int bar(int);\n"
                      "int user(int x) { return foo(x) + bar(x); }\n");
  oftest::write_file(d + "/user.map", "USER_1 { global: user; local: *; };\n");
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
    if (!oftest::have_tool(r.tool)) continue;
    int st = 0;
    std::string out = oftest::run(r.command, &st);
    std::string path = d + "/" + r.name;
    if (st == 0 && oftest::file_exists(path)) list.push_back(path);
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
  for (const std::string& line : oftest::split_lines(oftest::run("readelf -d -W " + path))) {
    std::vector<std::string> w = oftest::words(line);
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
  for (const std::string& line : oftest::split_lines(oftest::run("readelf -V -W " + path))) {
    std::vector<std::string> w = oftest::words(line);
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
  if (!oftest::have_tool("readelf")) GTEST_SKIP();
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
    std::string out = oftest::temp_dir() + "/dyn_roundtrip_" + std::to_string(n++) + ".so";
    ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
    EXPECT_FALSE(of->error_is_set()) << of->error_text();
    delete of;
    int st = 0;
    std::string text = oftest::run("readelf -d -V -W --dyn-syms " + out, &st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(text.find("Warning"), std::string::npos) << text;
    // The dynamic linking database writes the entries it knows anew, with the same values, and
    // keeps the others (GNU hash, relocation counts, extra flags) as they were.
    std::vector<DYN_ROW> dyn_before = readelf_dynamic(path), dyn_after = readelf_dynamic(out);
    std::multiset<std::pair<unsigned long, std::string>> kept_before, after_set;
    for (const DYN_ROW& r : dyn_before) kept_before.insert({r.tag, r.text});
    for (const DYN_ROW& r : dyn_after) after_set.insert({r.tag, r.text});
    EXPECT_EQ(after_set, kept_before);
    // Libraries keep their order.
    std::vector<std::string> needed_before, needed_after;
    for (const DYN_ROW& r : dyn_before)
      if (r.tag == DT_NEEDED) needed_before.push_back(r.text);
    for (const DYN_ROW& r : dyn_after)
      if (r.tag == DT_NEEDED) needed_after.push_back(r.text);
    EXPECT_EQ(needed_after, needed_before);
    // The dynamic symbols keep their values and names; their section indexes follow the sections,
    // so readelf lists the same with each index read as its section's name.
    auto dynsyms = [](const std::string& file) {
      std::map<std::string, std::string> names;
      std::stringstream hs(oftest::run("readelf -S -W " + file));
      std::string line;
      static const std::regex header("^\\s*\\[\\s*([0-9]+)\\]\\s+(\\S+).*$");
      while (std::getline(hs, line)) {
        std::smatch m;
        if (std::regex_match(line, m, header)) names[m[1].str()] = m[2].str();
      }
      std::string t = oftest::run("readelf -W --dyn-syms " + file);
      std::stringstream ss(t.substr(t.find("Symbol table")));
      std::string out;
      static const std::regex row("^(\\s*[0-9]+: \\S+\\s+\\S+\\s+\\S+\\s+\\S+\\s+\\S+)\\s+([0-9]+)( .*)$");
      while (std::getline(ss, line)) {
        std::smatch m;
        if (std::regex_match(line, m, row)) line = m[1].str() + " " + names[m[2].str()] + m[3].str();
        out += line + "\n";
      }
      return out;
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

// ---------------------------------------------------------------- chains that leave the section

namespace {

// A copy of a linked shared object with the 32-bit word at `delta` bytes into the named section
// replaced; answers the copy's path ("" when the section is missing).
std::string patched_copy(const std::string& path, const char* section, unsigned delta, uint32_t value) {
  OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(path.c_str());
  if (!of) return "";
  OF_SECTION* s = of->section_table()->section_name(section);
  unsigned long offset = s ? s->file_offset() : 0;
  delete of;
  if (!s) return "";
  static int n = 0;
  std::string out = oftest::temp_dir() + "/patched_" + std::to_string(n++) + ".so";
  oftest::run("cp " + path + " " + out);
  FILE* f = std::fopen(out.c_str(), "r+b");
  if (!f) return "";
  std::fseek(f, static_cast<long>(offset + delta), SEEK_SET);
  unsigned char b[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                        static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
  std::fwrite(b, 1, 4, f);
  std::fclose(f);
  return out;
}

}  // namespace

TEST(VersionChains, LoopsAndPointersOutsideTheSectionAreErrors) {
  std::vector<std::string> libs = shared_objects();
  if (libs.empty()) GTEST_SKIP();
  const std::string& lib = libs[0];  // definitions (3) and needs (libc)
  struct CASE {
    const char* section;
    unsigned delta;
    uint32_t value;
    const char* message;
  } cases[] = {
      // vd_next of the second definition back to the first.
      {".gnu.version_d", 20 + 8 + 16, 0xffffffe4u, "loops back to offset 0x0"},
      // vd_aux of the first definition far past the end.
      {".gnu.version_d", 12, 0x10000u, "lies outside"},
      // vna_next of the first needed version to itself.
      {".gnu.version_r", 16 + 12, 0u, nullptr},
      {".gnu.version_r", 8, 0xfffffff0u, "lies outside"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(std::string(c.section) + " +" + std::to_string(c.delta));
    std::string copy = patched_copy(lib, c.section, c.delta, c.value);
    ASSERT_FALSE(copy.empty());
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(copy.c_str());
    ASSERT_NE(of, nullptr);
    ELF_SECTION* s = static_cast<ELF_SECTION*>(of->section_table()->section_name(c.section));
    ASSERT_NE(s, nullptr);
    if (s->verdef_type())
      ASSERT_NE(s->verdef_table_api(), nullptr);
    else
      ASSERT_NE(s->verneed_table_api(), nullptr);
    if (c.message) {
      EXPECT_EQ(of->error_code(), OFE::OFE_ILLEGAL);
      EXPECT_NE(std::string(of->error_text()).find(c.message), std::string::npos) << of->error_text();
    } else {
      EXPECT_FALSE(of->error_is_set()) << of->error_text();  // a chain end (0) is not a fault
    }
    delete of;
  }
}

// ---------------------------------------------------------------- tables built in memory

namespace {

struct VERFILE {
  OBJECT_FILE* of;
  ELF_FILE* ef;
  ELF_SECTION* defs;
  ELF_SECTION* needs;
  VERFILE() {
    of = OBJECT_FILE::new_OBJECT_FILE(2, 4, 0);
    ef = of->ELF_api();
    ef->file_header().e_machine = 3;
    ELF_SECTION_TABLE* st = ef->elf_section_table();
    defs = static_cast<ELF_SECTION*>(st->new_section(".gnu.version_d"));
    defs->set_type(SHT_GNU_verdef);
    needs = static_cast<ELF_SECTION*>(st->new_section(".gnu.version_r"));
    needs->set_type(SHT_GNU_verneed);
  }
  ~VERFILE() { delete of; }
};

uint32_t word_at(DATA_MAP& d, uint32_t pos) {
  d.seek(pos);
  return d.UINT32_read();
}
uint16_t half_at(DATA_MAP& d, uint32_t pos) {
  d.seek(pos);
  return d.UINT16_read();
}

}  // namespace

TEST(VersionTables, DefinitionsEditAndLock) {
  VERFILE f;
  ELF_VERDEF_TABLE* t = f.defs->verdef_table_api();
  ASSERT_NE(t, nullptr);
  // The first definition comes after the file's own, which the table makes: index 1, the base.
  ELF_VERDEF* first = t->new_verdef();
  ASSERT_EQ(t->verdefnum(), 2u);
  ELF_VERDEF* base = t->verdef(0);
  EXPECT_EQ(base->flags(), VER_FLG_BASE);
  EXPECT_EQ(base->ndx(), 1u);
  EXPECT_EQ(base->namenum(), 1u);
  EXPECT_EQ(first->version(), 1u);
  EXPECT_EQ(first->ndx(), 2u);
  first->add_name("libx.so");
  EXPECT_EQ(first->hash(), ver_elf_hash("libx.so"));
  ELF_VERDEF* gone = t->new_verdef();
  gone->add_name("GONE_1");
  ELF_VERDEF* v2 = t->new_verdef();
  EXPECT_EQ(v2->ndx(), 4u);
  v2->add_name("X_2");
  v2->add_name("X_1");
  v2->delete_name(0);
  EXPECT_STREQ(v2->name(0), "X_1");
  EXPECT_EQ(v2->hash(), ver_elf_hash("X_1"));
  v2->add_name("X_0");
  ELF_VERDEF* empty = t->new_verdef();
  EXPECT_EQ(t->verdef_ndx(4 | 0x8000), v2);
  EXPECT_EQ(t->verdef_ndx(1), nullptr);
  EXPECT_EQ(t->verdef_ndx(1 | 0x8000), nullptr);  // a hidden global symbol has no definition either
  EXPECT_EQ(t->verdef_ndx(0xff01), nullptr);
  EXPECT_EQ(t->live_verdefs(), 5u);
  t->delete_verdef(2);
  EXPECT_EQ(t->live_verdefs(), 4u);
  ASSERT_EQ(t->set_state(1), 0);
  ASSERT_EQ(t->verdefnum(), 4u);
  EXPECT_EQ(v2->id(), 2u);
  EXPECT_EQ(empty->id(), 3u);
  // A ".dynstr" was made and linked for the names.
  OF_SECTION* dynstr = f.ef->elf_section_table()->section(f.defs->sh_link());
  ASSERT_NE(dynstr, nullptr);
  EXPECT_STREQ(dynstr->name(), ".dynstr");
  ELF_STRING_TABLE* strings = static_cast<ELF_SECTION*>(dynstr)->string_table_api();
  DATA_MAP& d = f.defs->raw_data_map();
  const uint32_t b = 20 + 8;  // the base and its name come first
  EXPECT_EQ(d.size(), b + 20u + 8u + 20u + 16u + 20u);
  EXPECT_EQ(half_at(d, 2), VER_FLG_BASE);   // vd_flags
  EXPECT_EQ(half_at(d, 4), 1u);             // vd_ndx
  EXPECT_EQ(word_at(d, 16), b);             // vd_next
  EXPECT_EQ(word_at(d, b + 12), 20u);       // vd_aux
  EXPECT_EQ(word_at(d, b + 16), 28u);       // vd_next
  EXPECT_STREQ(strings->get_string(word_at(d, b + 20)), "libx.so");
  EXPECT_EQ(half_at(d, b + 28 + 6), 2u);    // vd_cnt
  EXPECT_EQ(word_at(d, b + 28 + 16), 36u);  // vd_next: 20 + 8 * 2
  EXPECT_EQ(word_at(d, b + 48 + 4), 8u);    // vda_next
  EXPECT_EQ(word_at(d, b + 64 + 12), 0u);   // no names: vd_aux 0
  EXPECT_EQ(word_at(d, b + 64 + 16), 0u);   // last: vd_next 0
}

// The file's own definition, made for the caller's first, goes with the last of them (nothing is
// left to lock), and the next definition added takes it back, first; after a clear it is made
// anew; the index it holds again is no version lost.
TEST(VersionTables, TheMadeBaseGoesWithTheLastDefinitionOfTheCaller) {
  VERFILE f;
  ELF_VERDEF_TABLE* t = f.defs->verdef_table_api();
  ASSERT_NE(t, nullptr);
  ELF_VERDEF* first = t->new_verdef();
  ELF_VERDEF* base = t->verdef(0);
  first->add_name("V_A");
  ELF_VERDEF* second = t->new_verdef();
  second->add_name("V_B");
  ASSERT_EQ(t->verdefnum(), 3u);
  t->delete_verdef(first->id());
  EXPECT_EQ(t->live_verdefs(), 2u);  // the base stays while a definition of the caller's does
  t->delete_verdef(second->id());
  EXPECT_EQ(t->live_verdefs(), 0u);
  std::map<unsigned, std::string> gone;
  t->deleted_versions(gone);
  EXPECT_EQ(gone.size(), 3u);
  EXPECT_EQ(gone.count(1), 1u);
  ELF_VERDEF* again = t->new_verdef();
  again->add_name("V_C");
  EXPECT_EQ(t->verdefnum(), 4u);  // the base taken back, not made twice
  EXPECT_EQ(t->live_verdefs(), 2u);
  gone.clear();
  t->deleted_versions(gone);
  EXPECT_EQ(gone.count(1), 0u);
  EXPECT_EQ(gone.size(), 2u);
  ASSERT_EQ(t->set_state(1), 0);
  ASSERT_EQ(t->verdefnum(), 2u);
  EXPECT_EQ(t->verdef(0), base);
  EXPECT_EQ(base->flags(), VER_FLG_BASE);
  EXPECT_EQ(base->ndx(), 1u);
  EXPECT_EQ(t->verdef(1), again);
  t->reset_state(0);
  t->delete_verdef(again->id());
  ASSERT_EQ(t->set_state(1), 0);
  EXPECT_EQ(t->verdefnum(), 0u);
  EXPECT_EQ(f.defs->raw_data_map().size(), 0u);
  // Cleared, the table makes its own definition anew for the next one.
  t->reset_state(0);
  const unsigned cleared = t->new_verdef()->ndx();
  t->clear();
  t->new_verdef()->add_name("V_E");
  ASSERT_EQ(t->verdefnum(), 2u);
  EXPECT_EQ(t->verdef(0)->flags(), VER_FLG_BASE);
  gone.clear();
  t->deleted_versions(gone);
  EXPECT_EQ(gone.count(1), 0u);
  EXPECT_EQ(gone.count(cleared), 1u);
}

TEST(VersionTables, NeedsEditAndLock) {
  VERFILE f;
  f.ef->set_version_counter(5);
  ELF_VERNEED_TABLE* t = f.needs->verneed_table_api();
  ELF_VERNEED* libc = t->new_verneed();
  libc->set_file("libc.so.6");
  ELF_VNDEP* g0 = libc->new_vndep();
  g0->set_name("GLIBC_2.0");
  EXPECT_EQ(g0->other(), 5u);
  EXPECT_EQ(g0->hash(), ver_elf_hash("GLIBC_2.0"));
  ELF_VNDEP* g1 = libc->new_vndep();
  g1->set_name("GLIBC_2.1");
  ELF_VERNEED* bare = t->new_verneed();
  bare->set_file("libm.so.6");
  EXPECT_EQ(t->vndep_other(6 | 0x8000), g1);
  EXPECT_EQ(t->vndep_other(0), nullptr);
  EXPECT_EQ(t->vndep_other(1 | 0x8000), nullptr);
  ASSERT_EQ(t->set_state(1), 0);
  // The entry without needed versions goes (a loader reads a version of every entry).
  EXPECT_EQ(t->verneednum(), 1u);
  EXPECT_TRUE(bare->retired());
  EXPECT_EQ(f.needs->section_header().sh_info, 1u);
  DATA_MAP& d = f.needs->raw_data_map();
  EXPECT_EQ(d.size(), 16u + 32u);
  EXPECT_EQ(half_at(d, 2), 2u);          // vn_cnt
  EXPECT_EQ(word_at(d, 8), 16u);         // vn_aux
  EXPECT_EQ(word_at(d, 12), 0u);         // vn_next: the last entry
  EXPECT_EQ(half_at(d, 16 + 6), 5u);     // vna_other
  EXPECT_EQ(word_at(d, 16 + 12), 16u);   // vna_next
  EXPECT_EQ(word_at(d, 32 + 12), 0u);    // last vna_next
  // Editing after the lock is reported and carried out.
  libc->set_file("libc.so.7");
  EXPECT_EQ(f.of->error_code(), OFE::OFE_ILLEGAL);
  EXPECT_STREQ(libc->file(), "libc.so.7");
}

// ---------------------------------------------------------------- versions of dynamic symbols

namespace {

ELF_SYMBOL* dynamic_symbol(OBJECT_FILE* of, const char* name) {
  ELF_SECTION* dynsym = static_cast<ELF_SECTION*>(of->section_table()->section_name(".dynsym"));
  ELF_SYMBOL_TABLE* t = dynsym ? dynsym->symbol_table_api() : nullptr;
  return t ? t->elf_symbol_name(name) : nullptr;
}

std::string corpus_path(const std::string& label) {
  for (const oftest::SAMPLE& s : oftest::corpus())
    if (s.label == label) return s.path;
  return "";
}

}  // namespace

// A defined dynamic symbol names the version it defines, an undefined one the version it needs,
// as readelf writes them; the verbose symbol dump shows them.
TEST(SymbolVersions, DefinedAndNeededVersionsByName) {
  std::string lib = corpus_path("libvers.so"), user = corpus_path("i386_uselib");
  if (lib.empty() || user.empty()) GTEST_SKIP() << "gcc -m32 missing";
  const struct {
    std::string file;
    const char* symbol;
    const char* defined;
    const char* needed;
  } cases[] = {
      {lib, "lib_value", "lib_value@@VERS_1", ""},
      {lib, "lib_twice", "lib_twice@@VERS_2", ""},
      {lib, "lib_calls", "lib_calls@@VERS_2", ""},
      {user, "lib_value", "", "lib_value@VERS_1"},
      {user, "lib_twice", "", "lib_twice@VERS_2"},
      {user, "printf", "", "printf@GLIBC_2.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.symbol);
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(c.file.c_str());
    ASSERT_NE(of, nullptr);
    ELF_SYMBOL* s = dynamic_symbol(of, c.symbol);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->verdef_name(), c.defined);
    EXPECT_STREQ(s->vndep_name(), c.needed);
    EXPECT_EQ(s->verdef() != nullptr, c.defined[0] != 0);
    EXPECT_EQ(s->vndep() != nullptr, c.needed[0] != 0);
    of->make_disp_flags()->set_all_flags(false);
    of->make_disp_flags()->set_flag("symbols", true);
    of->set_verbose_save_text(true);
    std::string out = oftest::temp_dir() + "/versions.txt";
    EXPECT_EQ(of->save_text(out.c_str()), 0);
    std::string text = oftest::read_file(out);
    EXPECT_NE(text.find(c.defined[0] ? "Version Defined:" : "Version Needed:"), std::string::npos);
    EXPECT_NE(text.find(c.defined[0] ? c.defined : c.needed), std::string::npos);
    delete of;
  }
}

// Locking keeps the version indexes a file has; a definition without an index of its own (one
// added, or one whose index another took first) takes the next free one.
TEST(SymbolVersions, RenumberingGivesNewVersionsTheNextFreeIndex) {
  std::string lib = corpus_path("libvers.so");
  if (lib.empty()) GTEST_SKIP() << "gcc -m32 missing";
  OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(lib.c_str());
  ASSERT_NE(of, nullptr);
  ELF_FILE* ef = of->ELF_api();
  ELF_DYNAMIC_DB* db = ef->dynamic_db();
  ASSERT_NE(db, nullptr);
  ELF_VERDEF_TABLE* defs = db->verdef_table();
  ASSERT_NE(defs, nullptr);
  ASSERT_EQ(defs->verdefnum(), 3u);  // the file's own, VERS_1, VERS_2
  ELF_VERDEF* added = defs->new_verdef();
  added->add_name("VERS_3");
  ELF_VERDEF* repeated = defs->new_verdef();
  repeated->add_name("VERS_4");
  repeated->set_ndx(2);  // VERS_1's: the first to hold it keeps it
  ASSERT_EQ(of->set_state(1), 0) << of->error_text();
  EXPECT_EQ(defs->verdef(1)->ndx(), 2u);
  EXPECT_EQ(added->ndx(), 4u);
  EXPECT_EQ(repeated->ndx(), 5u);
  EXPECT_EQ(ef->version_counter(), 6u);
  // A linked file has no room for the new names and records between the sections around them:
  // the grown string and definition sections move behind the program, where the dynamic entries
  // find them.
  std::string out = oftest::temp_dir() + "/renumbered.so";
  EXPECT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
  delete of;
  EXPECT_EQ(oftest::readelf_complaints(out), std::vector<std::string>());
  std::string versions = oftest::version_text(out);
  EXPECT_NE(versions.find("Index: 4  Cnt: 1  Name: VERS_3"), std::string::npos) << versions;
  EXPECT_NE(versions.find("Index: 5  Cnt: 1  Name: VERS_4"), std::string::npos) << versions;
  // The symbols keep the versions they had.
  EXPECT_NE(oftest::run("readelf --dyn-syms -W " + out).find("lib_value@@VERS_1"), std::string::npos);
}

// A table of dynamic symbols locked after the version tables it refers to (the tables were locked
// first, or by a lock of another table of dynamic symbols) is no error: the version tables keep the
// indexes they were locked with, and the symbols the versions they had. (The lock asked the locked
// tables to purge their deleted entries again, which only an open table may: error 5, "currently in
// the locked state", and every save of such a file was refused.)
TEST(SymbolVersions, DynamicSymbolsLockedAfterTheirVersionTables) {
  std::string lib = corpus_path("libvers.so");
  if (lib.empty()) GTEST_SKIP() << "gcc -m32 missing";
  OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(lib.c_str());
  ASSERT_NE(of, nullptr);
  ELF_DYNAMIC_DB* db = of->ELF_api()->dynamic_db();
  ASSERT_NE(db, nullptr);
  ELF_VERDEF_TABLE* defs = db->verdef_table();
  ASSERT_NE(defs, nullptr);
  ELF_SYMBOL_TABLE* dynsym = db->symbol_table_section()->symbol_table_api();
  ASSERT_NE(dynsym, nullptr);
  ELF_SYMBOL* value = dynsym->elf_symbol_name("lib_value");
  ASSERT_NE(value, nullptr);
  const unsigned version = value->veridx();
  ASSERT_GE(version & 0x7fffu, 2u);
  ASSERT_EQ(defs->set_state(1), 0);
  EXPECT_EQ(dynsym->set_state(1), 0);
  EXPECT_FALSE(of->error_is_set()) << of->error_text();
  EXPECT_EQ(value->veridx(), version);
  EXPECT_EQ(defs->verdefnum(), 3u);
  delete of;
}

// An x32 library (32-bit ELF for x86-64) with symbol versions: this library keeps version tables
// only for the machines whose files it knows to use them, and x86-64 is not one, so .gnu.version
// stays as the file had it, one entry per dynamic symbol. An edit that would put a dynamic symbol at
// another position, or add one, is refused naming that section, and the destination keeps its
// bytes; a renamed symbol keeps its place and is saved with every version where it was. (A deleted
// symbol was saved with .gnu.version unshifted: every later symbol had another's version, and
// readelf found an index into no symbol.)
TEST(SymbolVersions, UnkeptVersionTablesRefuseEditsThatWouldMisalignThem) {
  const std::string lib = corpus_path("x32_vers.so");
  if (lib.empty()) GTEST_SKIP() << "gcc -mx32 missing";
  const std::string versions = oftest::version_text(lib);
  ASSERT_NE(versions.find("VERS_2"), std::string::npos) << versions;
  struct EDIT {
    const char* what;
    std::function<void(ELF_SYMBOL_TABLE*)> edit;
    bool saved;
    bool renames = false;
  } edits[] = {
      {"unedited", [](ELF_SYMBOL_TABLE*) {}, true},
      {"a symbol renamed", [](ELF_SYMBOL_TABLE* t) { t->elf_symbol_name("lib_calls")->set_name("lib_count"); }, true, true},
      {"a symbol deleted", [](ELF_SYMBOL_TABLE* t) { t->delete_symbol(t->elf_symbol_name("lib_twice")->id()); }, false},
      {"a symbol added",
       [](ELF_SYMBOL_TABLE* t) {
         OF_SYMBOL* s = t->new_symbol();
         s->set_name("lib_value");
         s->set_binding(OFSB_GLOBAL);
       },
       false},
  };
  int n = 0;
  for (const EDIT& e : edits) {
    SCOPED_TRACE(e.what);
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(lib.c_str());
    ASSERT_NE(of, nullptr);
    ELF_SECTION* dynsym = static_cast<ELF_SECTION*>(of->section_table()->section_name(".dynsym"));
    ASSERT_NE(dynsym, nullptr);
    e.edit(dynsym->symbol_table_api());
    const std::string out = oftest::temp_dir() + "/x32_edited" + std::to_string(n++);
    oftest::write_file(out, "left as it was");
    const int result = of->save_obj(out.c_str());
    const std::string error = of->error_text();
    delete of;
    if (!e.saved) {
      EXPECT_EQ(result, -1);
      EXPECT_NE(error.find("section \".gnu.version\" gives each symbol of \".dynsym\" its version by position"),
                std::string::npos)
          << error;
      EXPECT_EQ(oftest::read_file(out), "left as it was");
      continue;
    }
    ASSERT_EQ(result, 0) << error;
    EXPECT_EQ(oftest::readelf_complaints(out), std::vector<std::string>());
    EXPECT_EQ(oftest::version_text(out), versions);
    // Each symbol keeps the version it had.
    std::vector<std::string> before, after;
    for (const oftest::RE_SYMBOL& s : oftest::readelf_symbols(lib, ".dynsym")) before.push_back(s.name);
    for (const oftest::RE_SYMBOL& s : oftest::readelf_symbols(out, ".dynsym")) after.push_back(s.name);
    for (std::string& name : before)
      if (e.renames && name.rfind("lib_calls@", 0) == 0) name.replace(0, 9, "lib_count");
    EXPECT_EQ(after, before);
  }
}

// ---------------------------------------------------------------- dynamic relocations deleted

namespace {

// Relative relocations (the init and fini arrays, two pointers to static data), symbol ones and
// two PLT relocations; a program that dlopens a library and prints what its get() returns.
const char* relocated_library() {
  return "#include <stdio.h>\n"
         "static int kept_target = 5;\n"
         "static int unused_target = 7;\n"
         "int* kept_ptr = &kept_target;\n"
         "int* unused_ptr = &unused_target;\n"
         "int get(void) { return *kept_ptr + 1; }\n"
         "int say(void) { return puts(\"said\") + putchar('!'); }\n";
}
const char* get_program() {
  return "#include <dlfcn.h>\n"
         "#include <stdio.h>\n"
         "int main(int argc, char** argv) {\n"
         "  void* h = dlopen(argv[1], RTLD_NOW);\n"
         "  if (!h) { printf(\"dlopen: %s\\n\", dlerror()); return 1; }\n"
         "  int (*get)(void) = (int (*)(void))dlsym(h, \"get\");\n"
         "  printf(\"get=%d\\n\", get ? get() : -1);\n"
         "  return 0;\n"
         "}\n";
}

// The value readelf -d gives a tag (-1 when the tag is missing).
long dynamic_value(const std::string& listing, const std::string& tag) {
  for (const std::string& line : oftest::split_lines(listing)) {
    size_t at = line.find("(" + tag + ")");
    if (at != std::string::npos) return std::stol(line.substr(at + tag.size() + 2), nullptr, 0);
  }
  return -1;
}

}  // namespace

// A dynamic relocation deleted from .rel.dyn or .rel.plt (its last entry: see below): DT_RELSZ /
// DT_PLTRELSZ follow the saved section, and DT_RELCOUNT counts the relative relocations that lead the
// saved table; readelf -d and readelf -r agree, and the dynamic loader loads the library (where the
// entry deleted was not needed).
TEST(DynamicRelocations, DeletedEntriesShrinkTheirDynamicSizesAndCounts) {
  std::string lib = oftest::built_input("relocated.so", "gcc", "gcc -m32 -O1 -fPIC -shared -o $OUT lib.c",
                                        {{"lib.c", relocated_library()}});
  std::string user = oftest::built_input("dlget_user", "gcc", "gcc -m32 -O1 -o $OUT get.c -ldl", {{"get.c", get_program()}});
  if (lib.empty() || user.empty()) GTEST_SKIP() << "gcc -m32 missing";
  unsigned long unused_ptr = 0;
  for (const oftest::RE_SYMBOL& s : oftest::readelf_symbols(lib))
    if (s.name == "unused_ptr") unused_ptr = s.value;
  ASSERT_NE(unused_ptr, 0u);
  struct CASE {
    const char* what;
    const char* section;
    std::function<bool(OF_RELOC*)> doomed;
    bool loads;  // the library still works without the entry
  } cases[] = {
      {"entry 0 of .rel.dyn", ".rel.dyn", [](OF_RELOC* r) { return r->id() == 0; }, false},
      {"the relative relocation of unused_ptr", ".rel.dyn", [&](OF_RELOC* r) { return r->offset() == unused_ptr; }, true},
      {"the symbol relocation of __gmon_start__", ".rel.dyn",
       [](OF_RELOC* r) { return std::string(r->sym_name()) == "__gmon_start__"; }, true},
      {"the PLT relocation of putc", ".rel.plt", [](OF_RELOC* r) { return std::string(r->sym_name()) == "putc"; }, true},
  };
  const auto launcher = oftest::i386_launcher();
  std::string before = oftest::run("readelf -d " + lib);
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(lib.c_str());
    ASSERT_NE(of, nullptr);
    ELF_SECTION* rel = static_cast<ELF_SECTION*>(of->section_table()->section_name(c.section));
    ASSERT_NE(rel, nullptr);
    ELF_RELOC_TABLE* t = rel->reloc_table_api();
    unsigned long count = t->relnum();
    unsigned long deleted = 0;
    for (unsigned i = 0; i < t->relnum(); ++i)
      if (c.doomed(t->reloc(i))) {
        t->delete_reloc(i);
        ++deleted;
      }
    ASSERT_EQ(deleted, 1u);
    std::string out = oftest::temp_dir() + "/relocated_" + std::to_string(&c - cases) + ".so";
    ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
    delete of;
    EXPECT_EQ(oftest::readelf_complaints(out), std::vector<std::string>());
    // What readelf -r lists, per section, in its order.
    std::map<std::string, std::vector<std::string>> types;
    std::string section;
    for (const std::string& line : oftest::split_lines(oftest::run("readelf -r -W " + out))) {
      if (line.rfind("Relocation section '", 0) == 0) section = line.substr(20, line.find('\'', 20) - 20);
      std::vector<std::string> w = oftest::words(line);
      if (w.size() >= 3 && w[0].size() == 8 && w[2].rfind("R_386_", 0) == 0) types[section].push_back(w[2]);
    }
    EXPECT_EQ(types[c.section].size(), count - 1);
    std::string after = oftest::run("readelf -d " + out);
    long sizes[] = {static_cast<long>(types[".rel.dyn"].size() * 8), static_cast<long>(types[".rel.plt"].size() * 8)};
    EXPECT_EQ(dynamic_value(after, "RELSZ"), sizes[0]);
    EXPECT_EQ(dynamic_value(after, "PLTRELSZ"), sizes[1]);
    for (const oftest::SECTION_ROW& r : oftest::readelf_sections(out)) {
      if (r.name == ".rel.dyn" || r.name == ".rel.plt") {
        EXPECT_EQ(static_cast<long>(r.size), sizes[r.name == ".rel.plt"]) << r.name;
      }
    }
    long leading = 0;
    while (leading < static_cast<long>(types[".rel.dyn"].size()) && types[".rel.dyn"][leading] == "R_386_RELATIVE") ++leading;
    EXPECT_EQ(dynamic_value(after, "RELCOUNT"), leading);
    EXPECT_EQ(leading, dynamic_value(before, "RELCOUNT") - (std::string(c.what).find("relative") != std::string::npos ||
                                                            std::string(c.what).find("entry 0") != std::string::npos));
    if (c.loads && launcher) {
      chmod(out.c_str(), 0755);
      EXPECT_EQ(oftest::run(*launcher + user + " " + out), "get=6\n");
    }
  }
  if (!launcher) GTEST_SKIP() << "this host runs no i386 programs (and has no qemu-i386)";
}

// ---------------------------------------------------------------- PLT relocations and emptied tables

namespace {

// Calls through the PLT: srand never (its relocation stands before those of strlen and atoi), abort
// never (the last relocation).
const char* plt_program() {
  return "#include <stdio.h>\n"
         "#include <stdlib.h>\n"
         "#include <string.h>\n"
         "int main(int argc, char** argv) {\n"
         "  if (argc > 5) srand(7);\n"
         "  const char* s = argc > 1 ? argv[1] : \"12345\";\n"
         "  printf(\"strlen=%d atoi=%d\\n\", (int)strlen(s), atoi(s));\n"
         "  if (argc > 6) abort();\n"
         "  return 0;\n"
         "}\n";
}

ELF_RELOC_TABLE* reloc_table(OBJECT_FILE* of, const char* name) {
  ELF_SECTION* s = static_cast<ELF_SECTION*>(of->section_table()->section_name(name));
  return s ? s->reloc_table_api() : nullptr;
}

// The index of the relocation that names the symbol (-1 when none does).
long reloc_of(ELF_RELOC_TABLE* t, const std::string& symbol) {
  for (unsigned i = 0; i < t->relnum(); ++i)
    if (t->reloc(i)->sym_name() == symbol) return i;
  return -1;
}

}  // namespace

// The code of each PLT entry names its relocation by position (an i386 entry pushes the offset of
// its relocation in .rel.plt), and a dynamic loader binding lazily binds, at the first call, the
// relocation it finds there. Taking out a relocation that others follow, directly or with its
// dynamic symbol, would bind their calls to other functions: the save is refused naming the entry
// that would move and the one that went, and the destination keeps its bytes. The last relocation may go, and so may any of a program its loader
// binds at once (-z now): those save, and the program prints what it printed, under lazy binding.
TEST(DynamicRelocations, PltRelocationsKeepTheirPositions) {
  std::string lazy = oftest::built_input("plt_lazy", "gcc", "gcc -m32 -no-pie -fno-builtin -O0 -o $OUT plt.c",
                                         {{"plt.c", plt_program()}});
  std::string now = oftest::built_input("plt_now", "gcc", "gcc -m32 -no-pie -fno-builtin -O0 -Wl,-z,now -o $OUT plt.c",
                                        {{"plt.c", plt_program()}});
  if (lazy.empty() || now.empty()) GTEST_SKIP() << "gcc -m32 missing";
  auto drop_reloc = [](OBJECT_FILE* of, const char* symbol) {
    ELF_RELOC_TABLE* t = reloc_table(of, ".rel.plt");
    long i = reloc_of(t, symbol);
    ASSERT_GE(i, 0) << symbol;
    t->delete_reloc(static_cast<unsigned>(i));
  };
  auto drop_symbol = [](OBJECT_FILE* of, const char* symbol) {
    ELF_SECTION* dynsym = static_cast<ELF_SECTION*>(of->section_table()->section_name(".dynsym"));
    ELF_SYMBOL_TABLE* t = dynsym->symbol_table_api();
    ELF_SYMBOL* s = t->elf_symbol_name(symbol);
    ASSERT_NE(s, nullptr) << symbol;
    t->delete_symbol(s->id());
  };
  struct CASE {
    const char* what;
    const std::string& input;
    std::function<void(OBJECT_FILE*)> edit;
    bool saves;
  } cases[] = {
      {"srand's relocation", lazy, [&](OBJECT_FILE* of) { drop_reloc(of, "srand"); }, false},
      {"srand's dynamic symbol", lazy, [&](OBJECT_FILE* of) { drop_symbol(of, "srand"); }, false},
      {"the last relocation (abort's)", lazy, [&](OBJECT_FILE* of) { drop_reloc(of, "abort"); }, true},
      {"srand's relocation, bound at once", now, [&](OBJECT_FILE* of) { drop_reloc(of, "srand"); }, true},
      {"srand's dynamic symbol, bound at once", now, [&](OBJECT_FILE* of) { drop_symbol(of, "srand"); }, true},
  };
  const auto launcher = oftest::i386_launcher();
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(c.input.c_str());
    ASSERT_NE(of, nullptr);
    ASSERT_EQ(reloc_of(reloc_table(of, ".rel.plt"), "srand"), 2);
    char srand_went[96];
    std::snprintf(srand_went, sizeof srand_went, "where relocation 2 as read (R_386_JMP_SLOT at 0x%08lx) went",
                  reloc_table(of, ".rel.plt")->reloc(2)->offset());
    c.edit(of);
    std::string out = oftest::temp_dir() + "/plt_" + std::to_string(&c - cases);
    oftest::write_file(out, "left as it was");
    int saved = of->save_obj(out.c_str());
    std::string error = of->error_text();
    delete of;
    if (!c.saves) {
      EXPECT_EQ(saved, -1);
      EXPECT_NE(error.find("relocation 3 of \".rel.plt\" (R_386_JMP_SLOT at 0x"), std::string::npos) << error;
      EXPECT_NE(error.find("for \"strlen\") would move to position 2, "), std::string::npos) << error;
      EXPECT_NE(error.find(srand_went), std::string::npos) << error;
      EXPECT_EQ(oftest::read_file(out), "left as it was");
      continue;
    }
    ASSERT_EQ(saved, 0) << error;
    EXPECT_EQ(oftest::readelf_complaints(out), std::vector<std::string>());
    EXPECT_EQ(oftest::readelf_relocs(out).size(), oftest::readelf_relocs(c.input).size() - 1);
    if (launcher) {
      chmod(out.c_str(), 0755);
      EXPECT_EQ(oftest::run("env -u LD_BIND_NOW " + *launcher + out), "strlen=5 atoi=12345\n");
    }
  }
  if (!launcher) GTEST_SKIP() << "this host runs no i386 programs (and has no qemu-i386)";
}

namespace {

// Three functions chosen at run time (indirect functions): each has a PLT entry whose GOT slot an
// R_386_IRELATIVE relocation fills with what its resolver answers. "never" is called only with
// more than four arguments.
const char* ifunc_program() {
  return "#include <stdio.h>\n"
         "static int impl_a(int x) { return x + 1; }\n"
         "static int impl_b(int x) { return x + 2; }\n"
         "static int impl_c(int x) { return x + 3; }\n"
         "static int (*resolve_once(void))(int) { return impl_a; }\n"
         "static int (*resolve_twice(void))(int) { return impl_b; }\n"
         "static int (*resolve_never(void))(int) { return impl_c; }\n"
         "int once(int) __attribute__((ifunc(\"resolve_once\")));\n"
         "int twice(int) __attribute__((ifunc(\"resolve_twice\")));\n"
         "int never(int) __attribute__((ifunc(\"resolve_never\")));\n"
         "int main(int argc, char** argv) {\n"
         "  (void)argv;\n"
         "  if (argc > 4) printf(\"never=%d\\n\", never(1));\n"
         "  printf(\"once=%d twice=%d\\n\", once(1), twice(1));\n"
         "  return 3;\n"
         "}\n";
}

}  // namespace

// A static position-independent program (no PT_INTERP, DF_1_PIE) applies its PLT relocations, the
// R_386_IRELATIVE entries of its indirect functions, itself at start-up and in any order: no loader
// binds it lazily, and an entry deleted while others follow it is not refused for their positions.
// The entry of the function the program never calls goes: the save answers 0, readelf lists one
// PLT relocation fewer and complains of nothing, and the program prints what it printed, with the
// same status. A library, bound lazily by the loader of the program that loads it, keeps the rule.
TEST(DynamicRelocations, StaticPieIrelativeEntriesMayGoFromAnyPosition) {
  std::string spie = oftest::built_input("ifunc_static_pie", "gcc", "gcc -m32 -O0 -static-pie -o $OUT ifunc.c",
                                         {{"ifunc.c", ifunc_program()}});
  if (spie.empty()) GTEST_SKIP() << "gcc -m32 -static-pie missing";
  // What the case is about: no interpreter, a position-independent program, and only IRELATIVE
  // entries in .rel.plt.
  std::string headers = oftest::run("readelf -l -d -W " + spie);
  ASSERT_EQ(headers.find("INTERP"), std::string::npos) << headers;
  ASSERT_NE(headers.find("Flags: PIE"), std::string::npos) << headers;
  // The resolver of "never" is what its GOT slot holds before start-up (the relocation's addend).
  unsigned long resolver = 0;
  for (const oftest::RE_SYMBOL& sym : oftest::readelf_symbols(spie))
    if (sym.name == "resolve_never") resolver = sym.value;
  ASSERT_NE(resolver, 0u);
  std::vector<oftest::SECTION_ROW> rows = oftest::readelf_sections(spie);
  std::string bytes = oftest::read_file(spie);
  auto slot_value = [&](unsigned long address) -> unsigned long {
    for (const oftest::SECTION_ROW& r : rows)
      if (r.type == "PROGBITS" && address >= r.addr && address + 4 <= r.addr + r.size) {
        unsigned long at = r.offset + (address - r.addr), v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
        return v;
      }
    return 0;
  };
  OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(spie.c_str());
  ASSERT_NE(of, nullptr);
  ELF_RELOC_TABLE* t = reloc_table(of, ".rel.plt");
  ASSERT_NE(t, nullptr);
  long never = -1;
  for (unsigned i = 0; i < t->relnum(); ++i) {
    EXPECT_STREQ(t->reloc(i)->r_type_name(), "R_386_IRELATIVE");
    if (slot_value(t->reloc(i)->offset()) == resolver) never = i;
  }
  ASSERT_GE(never, 0);
  // Others follow it: under the rule of lazily bound files, they would move.
  ASSERT_LT(static_cast<unsigned long>(never) + 1, t->relnum());
  unsigned long count = t->relnum();
  t->delete_reloc(static_cast<unsigned>(never));
  std::string out = oftest::temp_dir() + "/static_pie_irelative";
  ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
  delete of;
  EXPECT_EQ(oftest::readelf_complaints(out), std::vector<std::string>());
  unsigned long plt_left = 0;
  for (const oftest::RE_RELOC& r : oftest::readelf_relocs(out)) plt_left += r.section == ".rel.plt";
  EXPECT_EQ(plt_left, count - 1);
  // A library has no PT_INTERP either, but the loader of each program that loads it may bind it
  // lazily: its PLT relocations keep their positions.
  std::string lib = oftest::built_input("relocated.so", "gcc", "gcc -m32 -O1 -fPIC -shared -o $OUT lib.c",
                                        {{"lib.c", relocated_library()}});
  ASSERT_FALSE(lib.empty());
  OBJECT_FILE* library = OBJECT_FILE::new_OBJECT_FILE(lib.c_str());
  ASSERT_NE(library, nullptr);
  ELF_RELOC_TABLE* lib_plt = reloc_table(library, ".rel.plt");
  ASSERT_TRUE(lib_plt && lib_plt->relnum() > 1);
  lib_plt->delete_reloc(0);
  EXPECT_EQ(library->save_obj((out + ".so").c_str()), -1);
  EXPECT_NE(std::string(library->error_text()).find("would move to position 0"), std::string::npos)
      << library->error_text();
  delete library;
  const auto launcher = oftest::i386_launcher();
  if (!launcher) GTEST_SKIP() << "this host runs no i386 programs (and has no qemu-i386)";
  chmod(out.c_str(), 0755);
  int before = 0, after = 0;
  std::string printed = oftest::run(*launcher + spie, &before);
  EXPECT_EQ(printed, "once=2 twice=3\n");
  EXPECT_EQ(oftest::run(*launcher + out, &after), printed);
  EXPECT_EQ(after, before);
}

// A relocation table that loses every entry leaves the file with its dynamic entries, in a program
// that is not position-independent too (its loader looks for no table where there are no
// relocations; the missing DT_REL is only a warning): the address of a table of no bytes would name
// the end of its segment, or a place inside a .rel.dyn grown over it, where the next load finds no
// table, and the file the library wrote could not be saved again. Programs (PIE and not) and a
// library; every PLT relocation deleted, with .rel.dyn grown by one entry or emptied too. readelf -d
// names no table the file does not have, and the output saves again unedited.
TEST(DynamicRelocations, EmptiedRelocationTablesLeaveWithTheirEntries) {
  std::string nopie = oftest::built_input("plt_lazy", "gcc", "gcc -m32 -no-pie -fno-builtin -O0 -o $OUT plt.c",
                                          {{"plt.c", plt_program()}});
  std::string pie = oftest::built_input("plt_pie", "gcc", "gcc -m32 -fPIE -pie -fno-builtin -O0 -o $OUT plt.c",
                                        {{"plt.c", plt_program()}});
  std::string lib = oftest::built_input("relocated.so", "gcc", "gcc -m32 -O1 -fPIC -shared -o $OUT lib.c",
                                        {{"lib.c", relocated_library()}});
  if (nopie.empty() || pie.empty() || lib.empty()) GTEST_SKIP() << "gcc -m32 missing";
  auto empty = [](ELF_RELOC_TABLE* t) {
    for (unsigned i = 0; i < t->relnum(); ++i) t->delete_reloc(i);
  };
  struct EDIT {
    const char* what;
    bool grow_rel, empty_rel;
  } edits[] = {{"every PLT relocation deleted", false, false},
               {".rel.dyn grown, every PLT relocation deleted", true, false},
               {"every relocation deleted", false, true}};
  for (const std::string* input : {&nopie, &pie, &lib}) {
    for (const EDIT& e : edits) {
      SCOPED_TRACE(*input + ": " + e.what);
      OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(input->c_str());
      ASSERT_NE(of, nullptr);
      ELF_RELOC_TABLE* rel = reloc_table(of, ".rel.dyn");
      ASSERT_TRUE(rel && reloc_table(of, ".rel.plt"));
      unsigned long rels = rel->relnum();
      empty(reloc_table(of, ".rel.plt"));
      if (e.empty_rel) empty(rel);
      if (e.grow_rel) {
        // The first entry once more: the loader writes the same value twice.
        ELF_RELOC* first = rel->elf_reloc(0);
        OF_RELOC* again = rel->new_reloc();
        again->set_type(first->type());
        again->set_offset(first->offset());
        again->set_sym_id(first->sym_id());
      }
      std::string out = oftest::temp_dir() + "/emptied_" + std::to_string(input - &nopie) + std::to_string(&e - edits);
      ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
      delete of;
      EXPECT_EQ(oftest::readelf_complaints(out), std::vector<std::string>());
      std::string listing = oftest::run("readelf -d -W " + out);
      for (const char* tag : {"(JMPREL)", "(PLTREL)", "(PLTRELSZ)"}) EXPECT_EQ(listing.find(tag), std::string::npos) << tag;
      unsigned long rels_left = e.empty_rel ? 0 : e.grow_rel ? rels + 1 : rels;
      EXPECT_EQ(oftest::readelf_relocs(out).size(), rels_left);
      if (rels_left) {
        EXPECT_EQ(dynamic_value(listing, "RELSZ"), static_cast<long>(rels_left * 8));
        EXPECT_NE(dynamic_value(listing, "REL"), -1);
      } else {
        for (const char* tag : {"(REL)", "(RELSZ)", "(RELENT)", "(RELCOUNT)"})
          EXPECT_EQ(listing.find(tag), std::string::npos) << tag;
      }
      // The file the library wrote saves again, unedited, with the same sections, segments and dynamic
      // entries (an empty section may take another file offset).
      OBJECT_FILE* again = OBJECT_FILE::new_OBJECT_FILE(out.c_str());
      ASSERT_NE(again, nullptr);
      std::string out2 = out + "_again";
      ASSERT_EQ(again->save_obj(out2.c_str()), 0) << again->error_text();
      delete again;
      EXPECT_EQ(oftest::section_texts(oftest::readelf_sections(out2)), oftest::section_texts(oftest::readelf_sections(out)));
      EXPECT_EQ(oftest::segment_texts(out2), oftest::segment_texts(out));
      EXPECT_EQ(oftest::run("readelf -d -W " + out2), listing);
    }
  }
}

// ---------------------------------------------------------------- versions added to files without them

namespace {

// A library that calls the C library (it needs versions of it, and defines none), one that needs
// nothing, and a program that exports a function and looks a name up in itself by version.
const char* needing_library() {
  return "#include <stdio.h>\n"
         "int lib_value(int x) { return x * 3 + 1; }\n"
         "int lib_print(int x) { return printf(\"%d\\n\", lib_value(x)); }\n";
}
const char* bare_library() { return "int bare_value(int x) { return x * 5 + 2; }\n"; }
const char* exporting_program() {
  return "#define _GNU_SOURCE\n"
         "#include <dlfcn.h>\n"
         "#include <stdio.h>\n"
         "int exported_fn(int x) { return x + 40; }\n"
         "int main(int argc, char** argv) {\n"
         "  void* self = dlopen(0, RTLD_NOW);\n"
         "  int (*f)(int) = argc > 2 ? (int (*)(int))dlvsym(self, argv[1], argv[2]) : 0;\n"
         "  printf(\"hello %d %d\\n\", exported_fn(argc), f ? f(1) : -1);\n"
         "  return 0;\n"
         "}\n";
}
// Prints what the function of each name and version that dlvsym finds in a library returns for 10
// ("-1" when it finds none; the version "-" asks dlsym).
const char* dlvsym_program() {
  return "#define _GNU_SOURCE\n"
         "#include <dlfcn.h>\n"
         "#include <stdio.h>\n"
         "#include <string.h>\n"
         "int main(int argc, char** argv) {\n"
         "  void* h = dlopen(argv[1], RTLD_NOW);\n"
         "  if (!h) { printf(\"dlopen: %s\\n\", dlerror()); return 1; }\n"
         "  for (int i = 2; i + 1 < argc; i += 2) {\n"
         "    void* p = strcmp(argv[i + 1], \"-\") ? dlvsym(h, argv[i], argv[i + 1]) : dlsym(h, argv[i]);\n"
         "    int (*f)(int) = (int (*)(int))p;\n"
         "    printf(\"%s@%s=%d\\n\", argv[i], argv[i + 1], f ? f(10) : -1);\n"
         "  }\n"
         "  return 0;\n"
         "}\n";
}

std::string hashed_library(const std::string& name, const char* hash, const char* source) {
  return oftest::built_input(name, "gcc", std::string("gcc -m32 -O1 -fPIC -shared -Wl,--hash-style=") + hash + " -o $OUT lib.c",
                             {{"lib.c", source}});
}

ELF_SYMBOL* dynamic_symbol(ELF_DYNAMIC_DB* db, const std::string& name) {
  ELF_SECTION* s = db->symbol_table_section();
  ELF_SYMBOL_TABLE* t = s ? s->symbol_table_api() : nullptr;
  for (unsigned i = 1; t && i < t->symnum(); ++i)
    if (ELF_SYMBOL* sym = t->elf_symbol(i))
      if (name == sym->name()) return sym;
  return nullptr;
}

// The version readelf gives a dynamic symbol ("name@VERSION" or "name@@VERSION"; the name alone when
// it has none).
std::string readelf_versioned_name(const std::string& path, const std::string& name) {
  for (const std::string& line : oftest::split_lines(oftest::run("readelf --dyn-syms -W " + path))) {
    std::vector<std::string> w = oftest::words(line);
    if (w.size() >= 8 && w[7].compare(0, name.size(), name) == 0 &&
        (w[7].size() == name.size() || w[7][name.size()] == '@'))
      return w[7].substr(0, w[7].find(' '));
  }
  return "";
}

}  // namespace

// A version definition added to libraries and programs that have none (with .hash, .gnu.hash and
// both), and a need added to libraries without .gnu.version_r (and without .gnu.version), each
// given to a symbol: the new tables go where grown ones go, behind the program in its last loadable
// segment; readelf shows them and complains of nothing, the programs run and find their symbol by
// the new version, the libraries load and dlvsym finds theirs; saved again unedited, the output
// keeps its bytes.
TEST(VersionsAdded, ToFilesThatHaveNone) {
  const auto launcher = oftest::i386_launcher();
  if (!launcher || !oftest::have_tool("readelf")) GTEST_SKIP() << "no gcc -m32 programs run here, or no readelf";
  std::string user = oftest::built_input("dlvsym_user", "gcc", "gcc -m32 -O1 -o $OUT dl.c -ldl", {{"dl.c", dlvsym_program()}});
  std::string prog_nopie = oftest::built_input("exporting_nopie", "gcc", "gcc -m32 -O1 -no-pie -rdynamic -o $OUT p.c -ldl",
                                               {{"p.c", exporting_program()}});
  std::string prog_pie = oftest::built_input("exporting_pie", "gcc", "gcc -m32 -O1 -fPIE -pie -rdynamic -o $OUT p.c -ldl",
                                             {{"p.c", exporting_program()}});
  ASSERT_FALSE(user.empty() || prog_nopie.empty() || prog_pie.empty());
  struct CASE {
    std::string input;
    bool definition;      // else a need
    const char* symbol;   // given the new version
    const char* version;  // its name
    const char* shown;    // how readelf names the symbol then
    std::string run;      // arguments of the user (a library) or the program, and what it prints
    const char* output;
  };
  std::vector<CASE> cases;
  for (const char* hash : {"sysv", "gnu", "both"}) {
    const std::string needing = hashed_library(std::string("needing_") + hash + ".so", hash, needing_library());
    const std::string bare = hashed_library(std::string("bare_") + hash + ".so", hash, bare_library());
    ASSERT_FALSE(needing.empty() || bare.empty());
    cases.push_back({needing, true, "lib_value", "EF_NEW_1", "lib_value@@EF_NEW_1",
                     " lib_value EF_NEW_1 lib_value EF_OTHER lib_value -",
                     "lib_value@EF_NEW_1=31\nlib_value@EF_OTHER=-1\nlib_value@-=31\n"});
    // The first definition added to a file without versions comes after the file's own (index 1,
    // which every other global symbol has): only the symbol given it carries it.
    cases.push_back({bare, true, "bare_value", "EF_NEW_1", "bare_value@@EF_NEW_1", " bare_value EF_NEW_1 bare_value EF_OTHER",
                     "bare_value@EF_NEW_1=52\nbare_value@EF_OTHER=-1\n"});
    cases.push_back({bare, false, "__cxa_finalize", "GLIBC_2.1.3", "__cxa_finalize@GLIBC_2.1.3", " bare_value -",
                     "bare_value@-=52\n"});
  }
  cases.push_back({prog_nopie, true, "exported_fn", "EF_NEW_1", "exported_fn@@EF_NEW_1", " exported_fn EF_NEW_1",
                   "hello 43 41\n"});
  cases.push_back({prog_pie, true, "exported_fn", "EF_NEW_1", "exported_fn@@EF_NEW_1", " exported_fn EF_NEW_1",
                   "hello 43 41\n"});
  for (size_t n = 0; n < cases.size(); ++n) {
    const CASE& c = cases[n];
    SCOPED_TRACE(c.input + (c.definition ? " + definition " : " + need ") + c.version);
    const std::string before = oftest::run("readelf -V -W " + c.input);
    ASSERT_EQ(before.find(c.definition ? ".gnu.version_d" : ".gnu.version_r"), std::string::npos) << before;
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(c.input.c_str());
    ASSERT_NE(of, nullptr);
    ELF_DYNAMIC_DB* db = of->ELF_api()->dynamic_db();
    ASSERT_NE(db, nullptr);
    unsigned index = 0;
    if (c.definition) {
      ELF_VERDEF* d = db->verdef_table()->new_verdef();
      d->add_name(c.version);
      index = d->ndx();
    } else {
      ELF_VERNEED* need = db->verneed_table()->new_verneed();
      need->set_file("libc.so.6");
      ELF_VNDEP* v = need->new_vndep();
      v->set_name(c.version);
      index = v->other();
      EXPECT_GE(index, 2u);  // index 1 is every unversioned symbol's
    }
    ELF_SYMBOL* sym = dynamic_symbol(db, c.symbol);
    ASSERT_NE(sym, nullptr);
    sym->set_veridx(static_cast<uint16_t>(index));
    const std::string out = oftest::temp_dir() + "/versions_added_" + std::to_string(n);
    ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
    delete of;
    EXPECT_EQ(oftest::readelf_complaints(out), std::vector<std::string>());
    const std::string versions = oftest::run("readelf -V -W " + out);
    EXPECT_NE(versions.find(std::string("Name: ") + c.version), std::string::npos) << versions;
    if (!c.definition) {
      EXPECT_NE(versions.find("File: libc.so.6  Cnt: 1"), std::string::npos) << versions;
    }
    EXPECT_EQ(readelf_versioned_name(out, c.symbol), c.shown);
    // The tables a loader reads lie in a loadable segment (readelf -l names them there).
    const std::string segments = oftest::run("readelf -l -W " + out);
    EXPECT_NE(segments.find(c.definition ? ".gnu.version_d" : ".gnu.version_r"), std::string::npos) << segments;
    chmod(out.c_str(), 0755);
    const bool library = c.input.find(".so") != std::string::npos;
    EXPECT_EQ(oftest::run(*launcher + (library ? user + " " + out : out) + c.run), c.output);
    EXPECT_EQ(oftest::unedited_save(out), oftest::read_file(out)) << "saved again unedited";
  }
}

// Where a new version table finds no place the save is refused, naming why, and the destination
// stays as it was: a library whose last loadable segment ends at the top of the address space (a
// definition whose name the string table holds already; the library's own definition, which comes
// first, adds its name), one whose
// dynamic section has no room for the entries of a definition and a need. A program read without
// section headers places the new table as any program does: saved, readelf names the definition.
TEST(VersionsAdded, NoPlaceIsRefusedNamingWhy) {
  std::string prog = oftest::built_input("exporting_nopie", "gcc", "gcc -m32 -O1 -no-pie -rdynamic -o $OUT p.c -ldl",
                                         {{"p.c", exporting_program()}});
  std::string bare = hashed_library("bare_gnu.so", "gnu", bare_library());
  std::string top = oftest::built_input("top_segment.so", "gcc",
                                        "gcc -m32 -O1 -fPIC -shared -Wl,--section-start=.top=0xfffffff0 -o $OUT t.c",
                                        {{"t.c", "__attribute__((section(\".top\"))) int top_var = 1;\n"
                                                 "int lib_value(int x) { return x + top_var; }\n"}});
  if (prog.empty() || bare.empty() || top.empty()) GTEST_SKIP() << "gcc -m32 missing";
  std::string headless = oftest::temp_dir() + "/exporting_headless";
  ASSERT_TRUE(oftest::write_without_section_headers(prog, headless));
  struct CASE {
    std::string input;
    const char* definition;
    bool need;  // a need as well
    const char* why;
  } cases[] = {
      {top, "lib_value", false, "no room is left above the program for it"},
      {bare, "EF_NEW_1", true, "the dynamic section grew from"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.input);
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(c.input.c_str());
    ASSERT_NE(of, nullptr);
    ELF_DYNAMIC_DB* db = of->ELF_api()->dynamic_db();
    ASSERT_NE(db, nullptr);
    db->verdef_table()->new_verdef()->add_name(c.definition);
    if (c.need) {
      ELF_VERNEED* need = db->verneed_table()->new_verneed();
      need->set_file("libc.so.6");
      need->new_vndep()->set_name("GLIBC_2.0");
    }
    const std::string out = oftest::temp_dir() + "/no_place";
    oftest::write_file(out, "kept");
    EXPECT_NE(of->save_obj(out.c_str()), 0);
    EXPECT_NE(std::string(of->error_text()).find(c.why), std::string::npos) << of->error_text();
    EXPECT_EQ(oftest::read_file(out), "kept");
    delete of;
  }
  OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(headless.c_str());
  ASSERT_NE(of, nullptr);
  of->ELF_api()->dynamic_db()->verdef_table()->new_verdef()->add_name("EF_NEW_1");
  const std::string out = oftest::temp_dir() + "/headless_defined";
  ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
  delete of;
  EXPECT_EQ(oftest::readelf_complaints(out), std::vector<std::string>());
  const std::string versions = oftest::run("readelf -V -W " + out);
  EXPECT_NE(versions.find("Name: EF_NEW_1"), std::string::npos) << versions;
}

namespace {

// A library with one version of one function, and the users of it: programs and a library.
const char* versioned_one() { return "int a_fn(int x) { return x * 7; }\n"; }
const char* versioned_one_user() {
  return "#include <stdio.h>\n"
         "int a_fn(int);\n"
         "int main(void) { printf(\"a=%d\\n\", a_fn(6)); return 0; }\n";
}
const char* versioned_one_library_user() { return "int a_fn(int);\nint b_fn(int x) { return a_fn(x) + 1; }\n"; }

// The need entries readelf -V lists: "FILE Cnt: N".
std::vector<std::string> readelf_need_entries(const std::string& path) {
  std::vector<std::string> out;
  for (const std::string& line : oftest::split_lines(oftest::run("readelf -V -W " + path))) {
    size_t at = line.find("File: ");
    if (at != std::string::npos) out.push_back(line.substr(at + 6));
  }
  return out;
}

}  // namespace

// The needed versions of one need entry all deleted: the entry goes (an entry without versions is no
// entry a loader can read), with DT_VERNEEDNUM, or the whole table when it was the only one; the
// symbols that used them lose their versions with a warning. The programs run and the library loads
// where the versions they lost were the only ones of their symbols; the C library's entry of a
// program (its start and printf) goes as well.
TEST(NeedsLoseTheirLastVersion, TheEntryGoes) {
  const auto launcher = oftest::i386_launcher();
  if (!launcher || !oftest::have_tool("readelf")) GTEST_SKIP() << "no gcc -m32 programs run here, or no readelf";
  const std::string dir = oftest::inputs_dir();
  std::string liba = oftest::built_input("liba_one.so", "gcc",
                                         "echo 'VA_1 { global: a_fn; local: *; };' > a.map && "
                                         "gcc -m32 -O1 -fPIC -shared -Wl,--version-script=a.map -Wl,-soname,liba_one.so "
                                         "-o $OUT a.c",
                                         {{"a.c", versioned_one()}});
  ASSERT_FALSE(liba.empty());
  const std::string link = " -L" + dir + " -l:liba_one.so";
  std::string nopie = oftest::built_input("a_user_nopie", "gcc", "gcc -m32 -O1 -no-pie -o $OUT u.c" + link, {{"u.c", versioned_one_user()}});
  std::string pie = oftest::built_input("a_user_pie", "gcc", "gcc -m32 -O1 -fPIE -pie -o $OUT u.c" + link, {{"u.c", versioned_one_user()}});
  std::string lib = oftest::built_input("b_user.so", "gcc", "gcc -m32 -O1 -fPIC -shared -o $OUT b.c" + link,
                                        {{"b.c", versioned_one_library_user()}});
  std::string user = oftest::built_input("dlvsym_user", "gcc", "gcc -m32 -O1 -o $OUT dl.c -ldl", {{"dl.c", dlvsym_program()}});
  ASSERT_FALSE(nopie.empty() || pie.empty() || lib.empty() || user.empty());
  struct CASE {
    std::string input;
    const char* file;    // the entry whose versions are deleted
    const char* output;  // what the program, or the library's user, prints ("" when not run)
  } cases[] = {
      {nopie, "liba_one.so", "a=42\n"},
      {pie, "liba_one.so", "a=42\n"},
      {lib, "liba_one.so", "b_fn@-=71\n"},
      // Without its version the start of the C library is its oldest one: the program is not run.
      {nopie, "libc.so.6", ""},
  };
  for (size_t n = 0; n < sizeof cases / sizeof cases[0]; ++n) {
    const CASE& c = cases[n];
    SCOPED_TRACE(c.input + " without " + c.file);
    std::vector<std::string> entries = readelf_need_entries(c.input);
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(c.input.c_str());
    ASSERT_NE(of, nullptr);
    ELF_VERNEED_TABLE* t = of->ELF_api()->dynamic_db()->verneed_table();
    ASSERT_NE(t, nullptr);
    bool found = false;
    for (unsigned long i = 0; i < t->verneednum(); ++i) {
      ELF_VERNEED* need = t->verneed(i);
      if (std::string(need->file()) != c.file) continue;
      found = true;
      while (need->vndepnum()) need->delete_vndep(0);
    }
    ASSERT_TRUE(found);
    const std::string out = oftest::temp_dir() + "/need_emptied_" + std::to_string(n);
    ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
    delete of;
    EXPECT_EQ(oftest::readelf_complaints(out), std::vector<std::string>());
    std::vector<std::string> left = readelf_need_entries(out);
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&c](const std::string& e) { return e.compare(0, std::strlen(c.file), c.file) == 0; }),
                  entries.end());
    EXPECT_EQ(left, entries);
    long verneednum = dynamic_value(oftest::run("readelf -d " + out), "VERNEEDNUM");
    EXPECT_EQ(verneednum, entries.empty() ? -1 : static_cast<long>(entries.size()));
    if (!*c.output) continue;
    chmod(out.c_str(), 0755);
    const std::string command = c.input == lib ? user + " " + out + " b_fn -" : out;
    EXPECT_EQ(oftest::run("LD_LIBRARY_PATH=" + dir + " " + *launcher + command), c.output);
  }
}
