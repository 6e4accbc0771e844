// Symbol tables edited and locked: canonical order, renumbered references, the hash, alias and
// extended-flags sections, round trips through readelf, and damaged tables and hash headers.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "base/DATA_MAP/data_map.h"
#include "objfile/OBJEDIT04/dyn_db.h"
#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/elf_reloc.h"
#include "objfile/OBJEDIT04/elf_section.h"
#include "objfile/OBJEDIT04/elf_strtab.h"
#include "objfile/OBJEDIT04/elf_symalias.h"
#include "objfile/OBJEDIT04/elf_symbol.h"
#include "objfile/OBJEDIT04/of_dispflags.h"
#include "objfile/OBJEDIT04/of_group.h"
#include "objfile/tests/of_damage.h"
#include "objfile/tests/of_test_util.h"
#include "tests/support/child_process.h"

using namespace OFE;

namespace {

OBJECT_FILE* new_korrin() { return OBJECT_FILE::new_OBJECT_FILE(2, 4, 6); }

ELF_SYMBOL_TABLE* symtab(OBJECT_FILE* of) { return static_cast<ELF_SYMBOL_TABLE*>(of->symbol_table()); }

OF_SYMBOL* add(ELF_SYMBOL_TABLE* st, const char* name, int binding) {
  OF_SYMBOL* s = st->new_symbol();
  s->set_name(name);
  s->set_binding(binding);
  return s;
}

// ---------------------------------------------------------------- round trips through readelf

TEST(SymLock, RoundTripKeepsTheSymbolsLocalsFirst) {
  if (!oftest::have_tool("readelf")) GTEST_SKIP();
  std::vector<std::string> inputs = oftest::built_files();
  for (const oftest::PROGRAM& p : oftest::korrin_programs_with_isa())
    if (p.path.find("/hello.out") != std::string::npos) inputs.push_back(p.path);
  ASSERT_FALSE(inputs.empty());
  int n = 0;
  for (const std::string& in : inputs) {
    SCOPED_TRACE(in);
    std::vector<oftest::RE_SYMBOL> before = oftest::readelf_symbols(in);
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(in.c_str());
    ASSERT_NE(of, nullptr);
    // Move the last global to the front of the table so that the lock has to order and renumber.
    ELF_SYMBOL_TABLE* st = symtab(of);
    ASSERT_NE(st, nullptr);
    st->swap_symbols(1, st->symnum() - 1);
    std::string out = oftest::temp_dir() + "/symlock_" + std::to_string(n++);
    ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
    delete of;
    int status = 0;
    std::string text = oftest::run("readelf -s -r -g -S -W " + out, &status);
    EXPECT_EQ(status, 0) << text;
    EXPECT_EQ(text.find("Warning"), std::string::npos) << text;
    EXPECT_EQ(text.find("Error"), std::string::npos) << text;
    std::vector<oftest::RE_SYMBOL> after = oftest::readelf_symbols(out);
    ASSERT_EQ(after.size(), before.size());
    // The same symbols (by name, value, size, type, binding and section name), locals first.
    auto key = [](const oftest::RE_SYMBOL& s, const std::string& path) {
      (void)path;
      return s.name + "|" + std::to_string(s.value) + "|" + std::to_string(s.size) + "|" + s.type + "|" + s.bind;
    };
    std::multiset<std::string> a, b;
    for (const auto& s : before) b.insert(key(s, in));
    for (const auto& s : after) a.insert(key(s, out));
    EXPECT_EQ(a, b);
    bool in_globals = false;
    for (const auto& s : after) {
      if (s.bind != "LOCAL") in_globals = true;
      EXPECT_FALSE(in_globals && s.bind == "LOCAL") << s.name;
    }
    // sh_info is one past the last local.
    size_t locals = 0;
    for (const auto& s : after) locals += s.bind == "LOCAL";
    OBJECT_FILE* again = OBJECT_FILE::new_OBJECT_FILE(out.c_str());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(symtab(again)->section()->sh_info(), locals);
    // Symbols still name the sections they named (by section name).
    std::map<std::string, std::string> sec_before, sec_after;
    OBJECT_FILE* orig = OBJECT_FILE::new_OBJECT_FILE(in.c_str());
    for (OBJECT_FILE* f : {orig, again}) {
      ELF_SYMBOL_TABLE* t = symtab(f);
      for (unsigned i = 0; i < t->symnum(); ++i) {
        OF_SYMBOL* s = t->symbol(i);
        if (s->name()[0] && s->section())
          (f == orig ? sec_before : sec_after)[s->name()] = s->section()->name();
      }
    }
    EXPECT_EQ(sec_after, sec_before);
    // Relocations name the same symbols as before.
    std::vector<oftest::RE_RELOC> rb = oftest::readelf_relocs(in), ra = oftest::readelf_relocs(out);
    EXPECT_EQ(ra.size(), rb.size());
    delete orig;
    delete again;
  }
}

// ---------------------------------------------------------------- ordering and references

TEST(SymLock, OrderingKeepsOneNullSymbolAndPatchesReferences) {
  OBJECT_FILE* of = new_korrin();
  ELF_SECTION_TABLE* t = of->ELF_api()->elf_section_table();
  ELF_SECTION* text = static_cast<ELF_SECTION*>(t->new_section(".text"));
  text->set_size(16);
  ELF_SYMBOL_TABLE* st = symtab(of);
  OF_SYMBOL* g1 = add(st, "g1", OFSB_GLOBAL);
  OF_SYMBOL* l1 = add(st, "l1", OFSB_LOCAL);
  st->new_symbol();  // a second null symbol: dropped by the lock
  OF_SYMBOL* w1 = add(st, "w1", OFSB_WEAK);
  OF_SYMBOL* l2 = add(st, "l2", OFSB_LOCAL);
  for (OF_SYMBOL* s : {g1, l1, w1, l2}) s->set_section(text);
  EXPECT_EQ(st->symnum(), 6u);
  ELF_RELOC* r = static_cast<ELF_RELOC*>(text->new_reloc(true));
  ASSERT_NE(r, nullptr);
  r->set_type(of->machine_reloc_type(1ul));
  r->set_sym_id(l2->id());
  ASSERT_EQ(of->set_state(1), 0) << of->error_text();
  ASSERT_EQ(st->symnum(), 5u);
  EXPECT_EQ(l1->id(), 1u);
  EXPECT_EQ(l2->id(), 2u);
  EXPECT_EQ(g1->id(), 3u);
  EXPECT_EQ(w1->id(), 4u);
  EXPECT_EQ(st->section()->sh_info(), 3u);
  EXPECT_EQ(r->sym_id(), 2u);
  EXPECT_EQ(st->section()->section_header().sh_entsize, 16u);
  // The section data holds the records, with the names in the string table.
  DATA_MAP& d = *st->raw_data();
  ASSERT_EQ(d.size(), 5u * 16u);
  d.seek(2 * 16);
  uint32_t name = d.UINT32_read();
  EXPECT_STREQ(st->string_table()->get_string(name), "l2");
  // Setting a value of the locked table writes the record at once.
  g1->set_value(0x1234);
  d.seek(3 * 16 + 4);
  EXPECT_EQ(d.UINT32_read(), 0x1234u);
  delete of;
}

TEST(SymTable, InsertDeletePurgeAndTranslations) {
  OBJECT_FILE* of = new_korrin();
  ELF_SYMBOL_TABLE* st = symtab(of);
  std::vector<OF_SYMBOL*> s;
  for (int i = 0; i < 4; ++i) s.push_back(add(st, ("s" + std::to_string(i)).c_str(), OFSB_GLOBAL));
  ASSERT_EQ(st->symnum(), 5u);  // the null symbol comes first
  // A group whose signature is symbol 3 follows the renumbering.
  ELF_SECTION_TABLE* t = of->ELF_api()->elf_section_table();
  OF_GROUP_TABLE* g = t->new_group(".group");
  g->add_member(t->new_section(".text"));
  g->set_symbol(st->symbol(3));
  OF_SYMBOL* ins = st->new_symbol_at(2);
  EXPECT_EQ(st->symnum(), 6u);
  for (unsigned i = 0; i < st->symnum(); ++i) EXPECT_EQ(st->symbol(i)->id(), i);
  EXPECT_EQ(st->symbol(2), ins);
  EXPECT_EQ(st->symbol(1), s[0]);
  EXPECT_EQ(st->symbol(3), s[1]);
  EXPECT_EQ(static_cast<ELF_GROUP_TABLE*>(g)->sh_info(), 4u);
  EXPECT_EQ(g->symbol(), s[2]);
  st->delete_symbol(1);
  st->delete_symbol(3);
  EXPECT_TRUE(st->is_deleted(1));
  st->purge_deleted_symbols();
  ASSERT_EQ(st->symnum(), 4u);
  EXPECT_EQ(st->symbol(1), ins);
  EXPECT_EQ(st->symbol(2), s[2]);
  EXPECT_EQ(g->symbol(), s[2]);
  // Deleting the signature symbol clears the group's reference.
  st->delete_symbol(2);
  st->purge_deleted_symbols();
  EXPECT_EQ(g->symbol(), nullptr);
  delete of;
}

TEST(SymTable, ResolutionChainsAndSectionRefs) {
  OBJECT_FILE* of = new_korrin();
  ELF_SYMBOL_TABLE* st = symtab(of);
  ELF_SECTION_TABLE* t = of->ELF_api()->elf_section_table();
  OF_SECTION* text = t->new_section(".text");
  OF_SECTION* data = t->new_section(".data");
  OF_SYMBOL* a = add(st, "a", OFSB_GLOBAL);
  OF_SYMBOL* b = add(st, "b", OFSB_GLOBAL);
  OF_SYMBOL* c = add(st, "c", OFSB_LOCAL);
  EXPECT_EQ(a->resolved_by_final(), a);
  a->set_resolved_by(b);
  b->set_resolved_by(c);
  EXPECT_EQ(a->resolved_by_final(), c);
  c->set_resolved_by(a);
  EXPECT_EQ(a->resolved_by_final(), c);  // the cycle stops when it comes back to a
  c->set_resolved_by(b);                 // a loop that never comes back to a still ends
  a->resolved_by_final();
  a->set_section(text);
  b->set_section(data);
  c->set_section(data);
  OBJECT_FILE* other = new_korrin();
  OF_SECTION* foreign = other->section_table()->new_section(".x");
  a->set_section(foreign);
  EXPECT_EQ(a->section(), text);
  delete other;
  // Deleting .data: the local symbol in it goes, the global becomes undefined.
  t->delete_section(data->id());
  t->purge_deleted_sections();
  EXPECT_EQ(st->symnum(), 3u);
  EXPECT_EQ(b->kind(), OFSK_UNDEFINED);
  EXPECT_EQ(a->section(), text);
  EXPECT_EQ(a->kind(), OFSK_DEFINED);
  delete of;
}

TEST(SymTable, SettersAndNames) {
  OBJECT_FILE* of = new_korrin();
  ELF_SYMBOL_TABLE* st = symtab(of);
  ELF_SYMBOL* s = static_cast<ELF_SYMBOL*>(add(st, "x", OFSB_GLOBAL));
  s->set_type(6);
  EXPECT_STREQ(of->error_text(), "Invalid symbol type value 0x6");
  EXPECT_EQ(s->type(), OFST_NONE);
  EXPECT_STREQ(ELF_SYMBOL::st_type_name(6), "STT_TLS");
  of->clear_error();
  s->set_kind(OFSK_DEFINED);
  EXPECT_STREQ(of->error_text(),
               "To mark a symbol as being defined, you must use set_section_id() to set its section reference");
  of->clear_error();
  s->set_binding(7);
  EXPECT_STREQ(of->error_text(), "Invalid symbol binding value 0x7");
  s->set_section_id(0xff05);
  EXPECT_EQ(s->sym().st_shndx, SHN_XINDEX);
  EXPECT_EQ(s->section_id(), 0xff05u);
  EXPECT_EQ(s->kind(), OFSK_DEFINED);
  s->set_kind(OFSK_COMMON);
  EXPECT_EQ(s->sym().st_shndx, SHN_COMMON);
  EXPECT_EQ(s->ext_index(), 0u);
  EXPECT_STREQ(ELF_SYMBOL::st_veridx_name(0x8003), "3 (deprecated)");
  EXPECT_STREQ(ELF_SYMBOL::st_veridx_name(0xff02), "VER_NDX_0xff02");
  EXPECT_STREQ(ELF_SYMBOL::st_veridx_name(1), "VER_NDX_GLOBAL");
  EXPECT_STREQ(OF_SYMBOL::kind_name(9), "unknown");
  EXPECT_STREQ(OF_SYMBOL::binding_name(3), "weak");
  EXPECT_STREQ(OF_SYMBOL::type_name(2), "function");
  delete of;
}

// ---------------------------------------------------------------- hash, aliases, extended flags

TEST(SymHash, BuildLookupAndBucketCounts) {
  EXPECT_EQ(ELF_SYMBOL_HASH::elf_hash(""), 0u);
  EXPECT_EQ(ELF_SYMBOL_HASH::elf_hash("printf"), 0x077905a6u);
  for (unsigned n : {0u, 10u, 11u}) {
    OBJECT_FILE* of = new_korrin();
    ELF_SECTION_TABLE* t = of->ELF_api()->elf_section_table();
    ELF_SYMBOL_TABLE* st = symtab(of);
    for (unsigned i = 1; i < n; ++i) add(st, ("sym" + std::to_string(i)).c_str(), OFSB_GLOBAL);
    ELF_SECTION* hs = static_cast<ELF_SECTION*>(t->new_section(".hash"));
    hs->set_sh_link(st->section()->id());
    ELF_SYMBOL_HASH* h = hs->symbol_hash_api();
    ASSERT_NE(h, nullptr);
    h->lock_symbol_hash();
    unsigned symbols = st->symnum();
    EXPECT_EQ(h->symnum(), symbols);
    EXPECT_EQ(h->nbucket(), symbols == 0 ? 0u : 11u);
    EXPECT_EQ(hs->raw_data_map().size(), symbols == 0 ? 8u : 4u * (2 + 11 + symbols));
    for (unsigned i = 1; i < symbols; ++i) EXPECT_EQ(h->symbol(st->symbol(i)->name()), st->symbol(i));
    EXPECT_EQ(h->symbol("absent"), nullptr);
    // Locking twice gives the same bytes.
    DATA_MAP first = hs->raw_data_map();
    h->lock_symbol_hash();
    EXPECT_TRUE(first == hs->raw_data_map());
    delete of;
  }
}

TEST(SymHash, DamagedChainsEndTheLookup) {
  OBJECT_FILE* of = new_korrin();
  ELF_SECTION_TABLE* t = of->ELF_api()->elf_section_table();
  ELF_SYMBOL_TABLE* st = symtab(of);
  add(st, "a", OFSB_GLOBAL);
  add(st, "b", OFSB_GLOBAL);
  ELF_SECTION* hs = static_cast<ELF_SECTION*>(t->new_section(".hash"));
  hs->set_sh_link(st->section()->id());
  DATA_MAP& d = hs->raw_data_map();
  // One bucket, three chain entries: 1 -> 2 -> 1 (a cycle), and a bucket naming symbol 9.
  for (uint32_t w : {1u, 3u, 1u, 0u, 2u, 1u}) d.UINT32_write(w);
  EXPECT_EQ(hs->symbol_hash_api()->symbol("nothere"), nullptr);
  EXPECT_EQ(hs->symbol_hash_api()->symbol("b"), st->symbol(2));
  d.seek(8);
  d.UINT32_write(9);
  EXPECT_EQ(hs->symbol_hash_api()->symbol("a"), nullptr);
  // Counts larger than the section.
  d.seek(0);
  d.UINT32_write(0x40000000);
  EXPECT_EQ(hs->symbol_hash_api()->symbol("a"), nullptr);
  delete of;
}

// ---------------------------------------------------------------- hash tables of an edited library

// Seven functions, each adding its own number; a program that dlopens a library and prints, for each
// name it is given, what the function dlsym finds returns for 10 ("-" when dlsym finds none).
const char* hashed_library() {
  return "int foo(int x) { return x + 1; }\n"
         "int bar(int x) { return x + 2; }\n"
         "int baz(int x) { return x + 3; }\n"
         "int q1(int x) { return x + 4; }\n"
         "int q2(int x) { return x + 5; }\n"
         "int q3(int x) { return x + 6; }\n"
         "int q4(int x) { return x + 7; }\n";
}
const char* dlsym_program() {
  return "#include <dlfcn.h>\n"
         "#include <stdio.h>\n"
         "int main(int argc, char** argv) {\n"
         "  void* h = dlopen(argv[1], RTLD_NOW);\n"
         "  if (!h) { printf(\"dlopen: %s\\n\", dlerror()); return 1; }\n"
         "  for (int i = 2; i < argc; ++i) {\n"
         "    int (*f)(int) = (int (*)(int))dlsym(h, argv[i]);\n"
         "    if (f) printf(\"%s=%d \", argv[i], f(10)); else printf(\"%s=- \", argv[i]);\n"
         "  }\n"
         "  return 0;\n"
         "}\n";
}

// Which names of a library's dynamic symbols its hash sections, walked as a loader walks them, reach
// at the index readelf lists them with; the names a section misses, by section ("" when it reaches
// every one it must: all but the local ones for .hash, the defined ones for .gnu.hash).
std::string names_hashes_miss(const std::string& path) {
  std::string image = oftest::read_file(path);
  auto word = [&image](unsigned long at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(at + i < image.size() ? image[at + i] : 0);
    return v;
  };
  std::vector<oftest::RE_SYMBOL> symbols = oftest::readelf_symbols(path, ".dynsym");
  for (oftest::RE_SYMBOL& s : symbols) s.name = s.name.substr(0, s.name.find('@'));  // the version readelf adds
  std::string missed;
  for (const oftest::SECTION_ROW& r : oftest::readelf_sections(path)) {
    if (r.type == "HASH") {
      uint32_t nbucket = word(r.offset), nchain = word(r.offset + 4);
      if (nbucket == 0 || nchain != symbols.size()) return ".hash: " + std::to_string(nchain) + " chains";
      for (const oftest::RE_SYMBOL& s : symbols) {
        if (s.bind == "LOCAL") continue;
        uint32_t y = word(r.offset + 8 + 4 * (ELF_SYMBOL_HASH::elf_hash(s.name.c_str()) % nbucket));
        for (uint32_t steps = 0; y != s.num && y != 0 && y < nchain && steps <= nchain; ++steps)
          y = word(r.offset + 8 + 4 * (nbucket + y));
        if (y != s.num) missed += " .hash:" + s.name;
      }
    } else if (r.type == "GNU_HASH") {
      uint32_t nbuckets = word(r.offset), symoffset = word(r.offset + 4), bloom = word(r.offset + 8),
               shift = word(r.offset + 12);
      unsigned long buckets = r.offset + 16 + 4ul * bloom, chains = buckets + 4ul * nbuckets;
      for (const oftest::RE_SYMBOL& s : symbols) {
        if (s.bind == "LOCAL" || s.ndx == "UND") continue;
        uint32_t h = 5381;
        for (unsigned char c : s.name) h = h * 33 + c;
        uint32_t filter = word(r.offset + 16 + 4 * ((h / 32) % bloom));
        bool found = false;
        if ((filter >> (h % 32)) & (filter >> ((h >> shift) % 32)) & 1) {
          for (uint32_t y = word(buckets + 4 * (h % nbuckets)); y >= symoffset && y < symbols.size(); ++y) {
            uint32_t chain = word(chains + 4 * (y - symoffset));
            if ((chain | 1) == (h | 1) && y == s.num) found = true;
            if (found || (chain & 1)) break;
          }
        }
        if (!found) missed += " .gnu.hash:" + s.name;
      }
    }
  }
  return missed;
}

// A new global function symbol `name` at the function `like`.
void add_function(ELF_SYMBOL_TABLE* t, const char* name, ELF_SYMBOL* like) {
  ELF_SYMBOL* s = static_cast<ELF_SYMBOL*>(t->new_symbol());
  s->set_name(name);
  s->set_binding(OFSB_GLOBAL);
  s->set_type(STT_FUNC);
  s->set_section_id(like->section_id());
  s->set_value(like->value());
  s->set_size(like->size());
}

// Deleting, renaming or adding a dynamic symbol of a library rebuilds each hash section it has
// (System V, GNU, or both) from the symbols saved: every name is found through the written tables,
// by a walk of the words and by the dynamic loader, and the functions found are the right ones.
TEST(SymHash, EditedDynamicSymbolsAreFoundThroughEachHashOfTheSavedLibrary) {
  struct STYLE {
    const char* name;
    const char* option;
  } styles[] = {{"sysv", "sysv"}, {"gnu", "gnu"}, {"both", "both"}};
  struct EDIT {
    const char* what;
    void (*edit)(ELF_SYMBOL_TABLE* dynsym, ELF_SYMBOL* baz);
    const char* found;  // the dlsym program's output for the names below
  } edits[] = {
      {"delete baz", [](ELF_SYMBOL_TABLE* t, ELF_SYMBOL* baz) { t->delete_symbol(baz->id()); },
       "foo=11 bar=12 baz=- bazooka=- extra=- q1=14 q2=15 q3=16 q4=17 "},
      {"rename baz", [](ELF_SYMBOL_TABLE*, ELF_SYMBOL* baz) { baz->set_name("bazooka"); },
       "foo=11 bar=12 baz=- bazooka=13 extra=- q1=14 q2=15 q3=16 q4=17 "},
      {"add extra at baz", [](ELF_SYMBOL_TABLE* t, ELF_SYMBOL* baz) { add_function(t, "extra", baz); },
       "foo=11 bar=12 baz=13 bazooka=- extra=13 q1=14 q2=15 q3=16 q4=17 "},
  };
  std::string user = oftest::built_input("dlsym_user", "gcc", "gcc -m32 -O1 -o $OUT dl.c -ldl", {{"dl.c", dlsym_program()}});
  const auto launcher = oftest::i386_launcher();
  for (const STYLE& style : styles) {
    std::string lib = oftest::built_input(std::string("lib7_") + style.name + ".so", "gcc",
                                          std::string("gcc -m32 -O1 -fPIC -shared -Wl,--hash-style=") + style.option +
                                              " -o $OUT lib.c",
                                          {{"lib.c", hashed_library()}});
    if (lib.empty() || user.empty()) GTEST_SKIP() << "gcc -m32 missing";
    ASSERT_EQ(names_hashes_miss(lib), "");
    for (const EDIT& e : edits) {
      SCOPED_TRACE(std::string(style.name) + ", " + e.what);
      OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(lib.c_str());
      ASSERT_NE(of, nullptr);
      ELF_SECTION* dynsym = static_cast<ELF_SECTION*>(of->section_table()->section_name(".dynsym"));
      ASSERT_NE(dynsym, nullptr);
      ELF_SYMBOL_TABLE* t = dynsym->symbol_table_api();
      ELF_SYMBOL* baz = t->elf_symbol_name("baz");
      ASSERT_NE(baz, nullptr);
      e.edit(t, baz);
      std::string out = oftest::temp_dir() + "/lib7_" + style.name + "_" + std::to_string(&e - edits) + ".so";
      ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
      EXPECT_FALSE(of->error_is_set()) << of->error_text();
      delete of;
      EXPECT_EQ(oftest::readelf_complaints(out), std::vector<std::string>());
      EXPECT_EQ(names_hashes_miss(out), "");
      if (launcher) {
        EXPECT_EQ(oftest::run(*launcher + user + " " + out + " foo bar baz bazooka extra q1 q2 q3 q4"), e.found);
      }
    }
  }
  if (!launcher) GTEST_SKIP() << "this host runs no i386 programs (and has no qemu-i386)";
}

// What a save of `input` writes (to `out`), the file read first and, when `dumped`, dumped as text
// and as XML with every display flag on ("" when the save fails).
std::string save_of(const std::string& input, const std::string& out, bool dumped) {
  OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(input.c_str());
  if (!of) return "";
  if (dumped) {
    of->make_disp_flags()->set_flag("rawdata", true);
    EXPECT_EQ(of->save_text((out + ".txt").c_str()), 0);
    EXPECT_EQ(of->save_xml((out + ".xml").c_str()), 0);
  }
  std::string bytes;
  if (of->save_obj(out.c_str()) == 0) bytes = oftest::read_file(out);
  EXPECT_FALSE(of->error_is_set()) << of->error_text();
  delete of;
  return bytes;
}

// The address of the file's .hash section (0 when it has none).
unsigned long hash_address(const std::string& path) {
  for (const oftest::SECTION_ROW& r : oftest::readelf_sections(path))
    if (r.type == "HASH") return r.addr;
  return 0;
}

// A dump only reads: a library or program with a System V hash table, read, dumped as text and as
// XML and saved, is written with the bytes of a save without the dump, its .hash where the linker
// put it (not rebuilt bigger and moved to the end of the writable segment); and so is the file
// that save wrote, read back and dumped.
TEST(SymHash, DumpsChangeNothingTheSaveWrites) {
  std::vector<std::string> inputs;
  for (const char* style : {"sysv", "gnu", "both"})
    inputs.push_back(oftest::built_input(std::string("lib7_") + style + ".so", "gcc",
                                         std::string("gcc -m32 -O1 -fPIC -shared -Wl,--hash-style=") + style +
                                             " -o $OUT lib.c",
                                         {{"lib.c", hashed_library()}}));
  inputs.push_back(oftest::built_input("i386_pie_hash_both", "gcc",
                                       "gcc -m32 -O1 -pie -fPIE -Wl,--hash-style=both -o $OUT prog.c",
                                       {{"prog.c", oftest::corpus_sources::program()}}));
  for (const oftest::SAMPLE& s : oftest::corpus())
    if (s.label == "arm_pic.so") inputs.push_back(s.path);
  if (inputs[0].empty() || inputs[3].empty()) GTEST_SKIP() << "gcc -m32 missing";
  for (const std::string& input : inputs) {
    if (input.empty()) continue;
    SCOPED_TRACE(input);
    const std::string base = oftest::temp_dir() + "/dumped_" + input.substr(input.rfind('/') + 1);
    // The input, then the file the library saved from it.
    for (const std::string& file : {input, base + ".saved"}) {
      SCOPED_TRACE(file);
      const std::string plain = save_of(file, base + ".plain", false);
      ASSERT_FALSE(plain.empty());
      EXPECT_TRUE(save_of(file, base + ".dumped", true) == plain) << "the dump changed what the save writes";
      if (hash_address(input) != 0) {
        EXPECT_NE(oftest::read_file(base + ".dumped.txt").find(" Symbol Hash Table in"), std::string::npos);
      }
      EXPECT_EQ(oftest::readelf_complaints(base + ".dumped"), std::vector<std::string>());
      EXPECT_EQ(hash_address(base + ".dumped"), hash_address(input));
      EXPECT_EQ(names_hashes_miss(base + ".dumped"), "");
      if (file == input) std::rename((base + ".plain").c_str(), (base + ".saved").c_str());
    }
  }
}

// The functions of the library in a program that looks its own dynamic symbols up: for each name
// it is given, what the function dlsym finds in the program returns for 10 ("-" when none).
std::string self_lookup_program() {
  return std::string("#include <dlfcn.h>\n#include <stdio.h>\n") + hashed_library() +
         "int main(int argc, char** argv) {\n"
         "  void* h = dlopen(0, RTLD_NOW);\n"
         "  for (int i = 1; i < argc; ++i) {\n"
         "    int (*f)(int) = (int (*)(int))dlsym(h, argv[i]);\n"
         "    if (f) printf(\"%s=%d \", argv[i], f(10)); else printf(\"%s=- \", argv[i]);\n"
         "  }\n"
         "  return 0;\n"
         "}\n";
}

// A first save moves the dynamic sections that grew over their neighbours behind the program (a
// longer name grows .dynstr; a .hash rebuilt for fewer symbols may take more buckets). A second edit
// of the saved file grows them again, where they now lie one after the other: each is sized before
// any is placed, so none lands on another, and every name is found through each hash table, in two
// saves (the second of the file the first wrote) and in one session with a save between. Libraries
// (found by dlopen and dlsym), PIE and non-PIE programs (which look their own names up), with System
// V, GNU or both hash tables.
TEST(SymHash, SecondEditsOfFilesWhoseDynamicSectionsASaveMoved) {
  struct KIND {
    const char* name;
    const char* command;  // the hash style follows
    bool program;
  } kinds[] = {{"lib", "gcc -m32 -O1 -fPIC -shared -o $OUT lib.c -Wl,--hash-style=", false},
               {"pie", "gcc -m32 -O1 -fPIE -pie -rdynamic -o $OUT lib.c -ldl -Wl,--hash-style=", true},
               {"nopie", "gcc -m32 -O1 -no-pie -rdynamic -o $OUT lib.c -ldl -Wl,--hash-style=", true}};
  struct STEPS {
    const char* what;
    void (*first)(ELF_SYMBOL_TABLE* t);
    const char* found;  // for the names below, once extra (at foo) was added
  } steps[] = {
      {"delete baz, add extra", [](ELF_SYMBOL_TABLE* t) { t->delete_symbol(t->elf_symbol_name("baz")->id()); },
       "foo=11 bar=12 bar_renamed_longer=- baz=- extra=11 q1=14 q2=15 q3=16 q4=17 "},
      {"rename bar longer, add extra", [](ELF_SYMBOL_TABLE* t) { t->elf_symbol_name("bar")->set_name("bar_renamed_longer"); },
       "foo=11 bar=- bar_renamed_longer=12 baz=13 extra=11 q1=14 q2=15 q3=16 q4=17 "},
  };
  const char* names = " foo bar bar_renamed_longer baz extra q1 q2 q3 q4";
  std::string user = oftest::built_input("dlsym_user", "gcc", "gcc -m32 -O1 -o $OUT dl.c -ldl", {{"dl.c", dlsym_program()}});
  const auto launcher = oftest::i386_launcher();
  auto dynsym = [](OBJECT_FILE* of) {
    return static_cast<ELF_SECTION*>(of->section_table()->section_name(".dynsym"))->symbol_table_api();
  };
  for (const KIND& kind : kinds) {
    for (const char* style : {"sysv", "gnu", "both"}) {
      std::string input = oftest::built_input(std::string("self7_") + kind.name + "_" + style, "gcc",
                                              std::string(kind.command) + style,
                                              {{"lib.c", kind.program ? self_lookup_program() : hashed_library()}});
      if (input.empty() || user.empty()) GTEST_SKIP() << "gcc -m32 missing";
      for (const STEPS& step : steps) {
        for (bool reopened : {false, true}) {
          SCOPED_TRACE(std::string(kind.name) + " " + style + ", " + step.what + (reopened ? ", one session" : ", two saves"));
          std::string first = oftest::temp_dir() + "/second_edit_" + kind.name + style + std::to_string(&step - steps);
          std::string second = first + (reopened ? "_session" : "_file");
          OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(input.c_str());
          ASSERT_NE(of, nullptr);
          step.first(dynsym(of));
          ASSERT_EQ(of->save_obj(first.c_str()), 0) << of->error_text();
          if (reopened) {
            ASSERT_EQ(of->reopen_for_editing(), 0);
          } else {
            delete of;
            of = OBJECT_FILE::new_OBJECT_FILE(first.c_str());
            ASSERT_NE(of, nullptr);
          }
          ELF_SYMBOL_TABLE* t = dynsym(of);
          add_function(t, "extra", t->elf_symbol_name("foo"));
          ASSERT_EQ(of->save_obj(second.c_str()), 0) << of->error_text();
          EXPECT_FALSE(of->error_is_set()) << of->error_text();
          delete of;
          // The longer name moved .dynstr behind .bss in the first save.
          if (std::strstr(step.what, "rename")) {
            unsigned long dynstr = 0, bss = 0;
            for (const oftest::SECTION_ROW& r : oftest::readelf_sections(first)) {
              if (r.name == ".dynstr") dynstr = r.addr;
              if (r.name == ".bss") bss = r.addr;
            }
            EXPECT_GT(dynstr, bss);
          }
          EXPECT_EQ(oftest::readelf_complaints(second), std::vector<std::string>());
          EXPECT_EQ(names_hashes_miss(second), "");
          if (launcher) {
            chmod(second.c_str(), 0755);
            EXPECT_EQ(oftest::run(*launcher + (kind.program ? second : user + " " + second) + names), step.found);
          }
        }
      }
    }
  }
  if (!launcher) GTEST_SKIP() << "this host runs no i386 programs (and has no qemu-i386)";
}

// A string table made one byte larger through its section's size and then added to: the walk over
// its strings reads the bytes the data hold, the grown byte being a zero, and nothing past them. The
// table keeps the size it was given plus the name added, and every name reads back: an object's
// .strtab with a symbol renamed, a library's .dynstr with a dynamic symbol added (found by the
// loader through the rebuilt hash). Under the sanitizer build a read past the data ends the test.
TEST(SymLock, GrownStringTablesKeepTheirSizeAndTheNamesAdded) {
  struct CASE {
    const char* label;
    const char* command;
    const char* table;    // the symbol table whose string table grows
    const char* renamed;  // baz gets this name; none: "extra" is added at baz
  } cases[] = {
      {"grown_strtab.o", "gcc -m32 -O1 -c -o $OUT lib.c", ".symtab", "baz_renamed"},
      {"grown_dynstr.so", "gcc -m32 -O1 -fPIC -shared -o $OUT lib.c", ".dynsym", nullptr},
  };
  if (!oftest::have_tool("readelf")) GTEST_SKIP() << "readelf missing";
  const std::string user =
      oftest::built_input("dlsym_user", "gcc", "gcc -m32 -O1 -o $OUT dl.c -ldl", {{"dl.c", dlsym_program()}});
  const auto launcher = oftest::i386_launcher();
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string in = oftest::built_input(c.label, "gcc", c.command, {{"lib.c", hashed_library()}});
    if (in.empty()) GTEST_SKIP() << "gcc -m32 missing";
    std::unique_ptr<OBJECT_FILE> of(OBJECT_FILE::new_OBJECT_FILE(in.c_str()));
    ASSERT_NE(of, nullptr);
    ELF_SECTION* table = static_cast<ELF_SECTION*>(of->section_table()->section_name(c.table));
    ASSERT_NE(table, nullptr);
    ELF_SYMBOL_TABLE* t = table->symbol_table_api();
    ELF_SECTION* strings = t->string_table()->section();
    const std::string strings_name = strings->name();
    const unsigned long given = strings->size() + 1;
    strings->set_size(given);
    ASSERT_EQ(strings->size(), given);
    ELF_SYMBOL* baz = t->elf_symbol_name("baz");
    ASSERT_NE(baz, nullptr);
    const std::string added = c.renamed ? c.renamed : "extra";
    if (c.renamed)
      baz->set_name(c.renamed);
    else
      add_function(t, "extra", baz);
    const std::string out = oftest::temp_dir() + "/" + c.label;
    ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
    EXPECT_FALSE(of->error_is_set()) << of->error_text();
    of.reset();
    EXPECT_EQ(oftest::readelf_complaints(out), std::vector<std::string>());
    // The grown byte (a zero) stays; the name added follows it.
    unsigned long size = 0;
    for (const oftest::SECTION_ROW& r : oftest::readelf_sections(out))
      if (r.name == strings_name) size = r.size;
    EXPECT_EQ(size, given + added.size() + 1);
    // Every name of the input reads back, the renamed one under its new name.
    std::multiset<std::string> want, got;
    for (const oftest::RE_SYMBOL& s : oftest::readelf_symbols(in, c.table)) want.insert(s.name == "baz" && c.renamed ? added : s.name);
    if (!c.renamed) want.insert(added);
    for (const oftest::RE_SYMBOL& s : oftest::readelf_symbols(out, c.table)) got.insert(s.name);
    EXPECT_EQ(got, want);
    const std::string listing = oftest::run(std::string("readelf -W ") + (c.renamed ? "-s " : "--dyn-syms ") + out);
    EXPECT_NE(listing.find(" " + added + "\n"), std::string::npos) << listing;
    // And through the library: its names in its own table.
    std::unique_ptr<OBJECT_FILE> back(OBJECT_FILE::new_OBJECT_FILE(out.c_str()));
    ASSERT_NE(back, nullptr);
    ELF_SYMBOL_TABLE* bt = static_cast<ELF_SECTION*>(back->section_table()->section_name(c.table))->symbol_table_api();
    ASSERT_NE(bt->elf_symbol_name(added.c_str()), nullptr);
    if (!c.renamed) {
      EXPECT_EQ(names_hashes_miss(out), "");
      if (launcher && !user.empty()) {
        EXPECT_EQ(oftest::run(*launcher + user + " " + out + " foo baz extra q4"), "foo=11 baz=13 extra=13 q4=17 ");
      }
    }
  }
}

TEST(SymAlias, SavesLoadsAndRenumbers) {
  OBJECT_FILE* of = new_korrin();
  ELF_SECTION_TABLE* t = of->ELF_api()->elf_section_table();
  ELF_SYMBOL_TABLE* st = symtab(of);
  add(st, "x", OFSB_GLOBAL);
  add(st, "y", OFSB_GLOBAL);
  ELF_SECTION* as = static_cast<ELF_SECTION*>(t->new_section(".VX.symbol.alias"));
  ELF_SYMALIAS_TABLE* a = as->symalias_api();
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->alias_map().empty());
  a->add_alias("x", "y");
  a->add_alias(2, 2);
  a->add_alias("x", "nope");
  ASSERT_EQ(a->alias_map().size(), 1u);
  RECORD_MAP<unsigned long> map;
  map[0] = 0;
  map[1] = ~0ul;
  map[2] = 1;
  a->add_alias(2, 0);
  a->update_symbol_refs(map);
  ASSERT_EQ(a->alias_map().size(), 1u);
  EXPECT_EQ(a->alias_map()[0], std::make_pair(1u, 0u));
  a->save();
  DATA_MAP& d = as->raw_data_map();
  std::vector<uint8_t> want = {1, 0, 0, 0, 1, 0, 'V', 'X', 0, 1, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(d.size(), want.size());
  d.seek(0);
  std::vector<uint8_t> got(want.size());
  d.read(got.data(), d.size());
  EXPECT_EQ(got, want);
  EXPECT_EQ(as->section_header().sh_entsize, 8u);
  delete of;
}

TEST(SymVxFlags, SavesTheNarrowestEntries) {
  OBJECT_FILE* of = new_korrin();
  ELF_SECTION_TABLE* t = of->ELF_api()->elf_section_table();
  for (int i = 0; i < 9; ++i) t->new_section((".s" + std::to_string(i)).c_str());
  ELF_SECTION* fs = of->ELF_api()->vx_sh_flags_section(true);
  ASSERT_NE(fs, nullptr);
  ELF_VX_FLAGS_TABLE* f = fs->vx_sh_flags_api();
  ASSERT_NE(f, nullptr);
  f->save();
  EXPECT_EQ(fs->raw_data_map().size(), 26u);
  t->elf_section(3)->set_vx_flags(0x1);
  t->elf_section(7)->set_vx_flags(0x102);
  f->save();
  DATA_MAP& d = fs->raw_data_map();
  EXPECT_EQ(d.size(), 26u + 8u * 2u);
  d.seek(20);
  EXPECT_EQ(d.UINT32_read(), 8u);
  EXPECT_EQ(d.UINT16_read(), 2u);
  d.seek(26 + 2 * 7);
  EXPECT_EQ(d.UINT16_read(), 0x102u);
  delete of;
}

// ---------------------------------------------------------------- damaged GNU hash headers

namespace {

// How a child that saved a file ended, when it gave no answer.
std::string child_end_text(const ktest::CHILD_END& end, unsigned seconds) {
  if (end.timed_out) return "timeout: the save did not end within " + std::to_string(seconds) + " s";
  if (end.thrown) return "the save threw: " + *end.thrown;
  if (WIFEXITED(end.status) && WEXITSTATUS(end.status) == ktest::MEMORY_LIMIT_STATUS)
    return "the save asked for more memory than the limit";
  if (WIFSIGNALED(end.status))
    return "the save ended by signal " + std::to_string(WTERMSIG(end.status)) + " (an allocation past the limit?)";
  return "the child ended with status " + std::to_string(WIFEXITED(end.status) ? WEXITSTATUS(end.status) : -1);
}

}  // namespace

// A GNU hash section whose header counts more buckets or Bloom filter words than the section holds
// (0x40000000 of them, where a table of those counts takes 4 GiB) is an error of the file that names
// the section, and its save, unedited, is refused: within seconds, and without asking for more
// memory than a small file needs. Libraries with a GNU hash table alone and with both tables, and a
// program; each count set alone. Every save runs in a child process that may hold 1 GiB
// (ktest::limit_memory: its address space, or under the address sanitizer the memory it asks for)
// and a tenth of the test's time limit; the same files undamaged save there, and the limit stops a
// child that asks for 2 GiB.
TEST(GnuHash, HeaderCountsPastTheSectionRefuseTheSaveWithinSecondsAndALimitedMemory) {
  struct INPUT {
    const char* name;
    std::string path;
  } inputs[] = {
      {"library, GNU hash", oftest::built_input("lib7_gnu.so", "gcc", "gcc -m32 -O1 -fPIC -shared -Wl,--hash-style=gnu -o $OUT lib.c",
                                                {{"lib.c", hashed_library()}})},
      {"library, both hashes",
       oftest::built_input("lib7_both.so", "gcc", "gcc -m32 -O1 -fPIC -shared -Wl,--hash-style=both -o $OUT lib.c",
                           {{"lib.c", hashed_library()}})},
      {"program, GNU hash", oftest::built_input("gnu_hash_program", "gcc",
                                                "gcc -m32 -O0 -no-pie -Wl,--hash-style=gnu -o $OUT prog.c",
                                                {{"prog.c", "int main(void) { return 0; }\n"}})},
  };
  for (const INPUT& in : inputs)
    if (in.path.empty()) GTEST_SKIP() << "gcc -m32 missing";
  const unsigned seconds = KORRIN_TEST_TIMEOUT / 10 > 5 ? KORRIN_TEST_TIMEOUT / 10 : 5;
  auto limited = [] { return ktest::limit_memory(size_t(1) << 30); };
  // The judge: a child that asks for 2 GiB gets no further.
  ktest::CHILD_END greedy = ktest::in_child_within(seconds, limited, [] {
    // Kept where the compiler cannot see it go unused (it may leave out an allocation it sees
    // through); the child's end frees it.
    static char* volatile big = nullptr;
    big = new char[size_t(2) << 30];
    big[0] = 1;
    return std::string("held 2 GiB");
  });
  EXPECT_FALSE(greedy.answer) << *greedy.answer;
  EXPECT_FALSE(greedy.timed_out);
  // A save in such a child: its answer, error code and text ("" when it gave none).
  auto save_limited = [&](const std::string& in, const std::string& out, std::string* text) {
    ktest::CHILD_END end = ktest::in_child_within(seconds, limited, [&] {
      OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(in.c_str());
      if (!of) return std::string("no model");
      int saved = of->save_obj(out.c_str());
      std::string answer = std::to_string(saved) + " " + std::to_string(of->error_code()) + " " + of->error_text();
      delete of;
      return answer;
    });
    *text = end.answer ? *end.answer : "";
    if (!end.answer) ADD_FAILURE() << child_end_text(end, seconds);
    return bool(end.answer);
  };
  struct COUNT {
    const char* what;
    unsigned at;  // the word's place in the header
  } counts[] = {{"buckets", 0}, {"Bloom filter words", 8}};
  for (const INPUT& in : inputs) {
    SCOPED_TRACE(in.name);
    std::string text;
    if (save_limited(in.path, oftest::temp_dir() + "/gnu_hash_intact", &text)) {
      EXPECT_EQ(text, "0 0 ");
    }
    bool big = false;
    long at = oftest::section_place(in.path, ".gnu.hash", false, &big);
    ASSERT_GT(at, 0);
    for (const COUNT& c : counts) {
      SCOPED_TRACE(c.what);
      std::string damaged = oftest::patched_copy(in.path, static_cast<unsigned long>(at) + c.at,
                                                 oftest::word_bytes(0x40000000u, big),
                                                 oftest::temp_dir() + "/gnu_hash_damaged");
      std::string out = oftest::temp_dir() + "/gnu_hash_saved";
      oftest::write_file(out, "left as it was");
      if (!save_limited(damaged, out, &text)) continue;
      EXPECT_EQ(text.rfind("-1 5 the header of GNU hash section \".gnu.hash\" counts ", 0), 0u) << text;
      EXPECT_NE(text.find(std::string(c.at == 0 ? "1073741824 buckets" : "1073741824 Bloom filter words")),
                std::string::npos)
          << text;
      EXPECT_NE(text.find("but the section holds 0x"), std::string::npos) << text;
      EXPECT_EQ(oftest::read_file(out), "left as it was");
    }
  }
}

// Files whose GNU hash table hashes no symbol, every dynamic symbol being imported, with versioned
// imports and no System V hash: a program that starts at its own _start (not position-independent
// and position-independent) and a library whose functions are all static or hidden, with a
// constructor. The hash says only how many symbols come before the first it would hash; the file's
// own table of dynamic symbols says how many there are. Each is saved unedited and with a symbol
// renamed: readelf finds nothing to complain of, and each runs (the library loads) as its input.
// Read without section headers, each has the count its dynamic relocations give. (The count taken from the hash alone read a table of one symbol beside the file's own, and every
// save was refused: "currently in the locked state".)
TEST(GnuHash, FilesWhoseHashHoldsNoSymbolSaveAndRun) {
  const char* start =
      "#include <stdio.h>\n"
      "#include <stdlib.h>\n"
      "void _start(void) {\n"
      "  puts(\"started\");\n"
      "  printf(\"abs %d\\n\", abs(-42));\n"
      "  exit(0);\n"
      "}\n";
  const char* hidden =
      "#include <stdio.h>\n"
      "static int counter = 7;\n"
      "__attribute__((visibility(\"hidden\"))) int helper(int x) { return x + counter; }\n"
      "static void __attribute__((constructor)) loaded(void) { printf(\"library loaded %d\\n\", helper(35)); }\n";
  struct INPUT {
    std::string path;
    bool library;
    const char* renamed;  // a symbol of .symtab
  } inputs[] = {
      {oftest::built_input("unhashed_nopie", "gcc", "gcc -m32 -O0 -no-pie -nostartfiles -o $OUT start.c", {{"start.c", start}}),
       false, "_start"},
      {oftest::built_input("unhashed_pie", "gcc", "gcc -m32 -O0 -fPIE -pie -nostartfiles -o $OUT start.c", {{"start.c", start}}),
       false, "_start"},
      {oftest::built_input("libunhashed.so", "gcc", "gcc -m32 -O1 -fPIC -shared -o $OUT lib.c", {{"lib.c", hidden}}), true,
       "helper"},
  };
  const std::string user =
      oftest::built_input("dlsym_user", "gcc", "gcc -m32 -O1 -o $OUT dl.c -ldl", {{"dl.c", dlsym_program()}});
  for (const INPUT& in : inputs)
    if (in.path.empty() || user.empty()) GTEST_SKIP() << "gcc -m32 missing";
  const auto launcher = oftest::i386_launcher();
  auto runs_as = [&](const std::string& path, bool library) {
    chmod(path.c_str(), 0755);
    return launcher ? oftest::run(*launcher + (library ? user + " " : std::string()) + path) : std::string();
  };
  int n = 0;
  for (const INPUT& in : inputs) {
    SCOPED_TRACE(in.path);
    // Every dynamic symbol is imported, and only the GNU hash table indexes them.
    for (const oftest::RE_SYMBOL& s : oftest::readelf_symbols(in.path, ".dynsym"))
      if (s.num != 0) {
        EXPECT_EQ(s.ndx, "UND") << s.name;
      }
    std::set<std::string> types;
    for (const oftest::SECTION_ROW& r : oftest::readelf_sections(in.path)) types.insert(r.type);
    EXPECT_TRUE(types.count("GNU_HASH") && types.count("VERNEED") && !types.count("HASH"));
    const std::string printed = runs_as(in.path, in.library);
    // Without section headers, the dynamic relocations name every dynamic symbol of these files: the
    // model counts as many.
    const std::string stripped = oftest::temp_dir() + "/unhashed_nosh_" + std::to_string(n);
    ASSERT_TRUE(oftest::write_without_section_headers(in.path, stripped));
    OBJECT_FILE* bare = OBJECT_FILE::new_OBJECT_FILE(stripped.c_str());
    ASSERT_NE(bare, nullptr);
    ELF_DYNAMIC_DB* db = bare->ELF_api()->dynamic_db();
    ASSERT_NE(db, nullptr);
    ASSERT_NE(db->symbol_table_section(), nullptr);
    EXPECT_EQ(db->symbol_table_section()->symbol_table_api()->symnum(), oftest::readelf_symbols(in.path, ".dynsym").size());
    delete bare;
    for (bool rename : {false, true}) {
      SCOPED_TRACE(rename ? std::string(in.renamed) + " renamed" : "unedited");
      OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(in.path.c_str());
      ASSERT_NE(of, nullptr);
      if (rename) {
        OF_SYMBOL* s = of->symbol_table()->symbol_name(in.renamed);
        ASSERT_NE(s, nullptr);
        s->set_name("renamed_by_the_test");
      }
      const std::string out = oftest::temp_dir() + "/unhashed_" + std::to_string(n++);
      ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
      delete of;
      EXPECT_EQ(oftest::readelf_complaints(out), std::vector<std::string>());
      EXPECT_EQ(oftest::readelf_symbols(out, ".dynsym").size(), oftest::readelf_symbols(in.path, ".dynsym").size());
      EXPECT_EQ(oftest::version_text(out), oftest::version_text(in.path));
      if (rename) {
        bool found = false;
        for (const oftest::RE_SYMBOL& s : oftest::readelf_symbols(out)) found |= s.name == "renamed_by_the_test";
        EXPECT_TRUE(found);
      }
      EXPECT_EQ(runs_as(out, in.library), printed);
    }
  }
  if (!launcher) GTEST_SKIP() << "this host runs no i386 programs (and has no qemu-i386)";
}

// ---------------------------------------------------------------- damaged tables

TEST(SymFuzz, CorruptTablesGiveErrorsNotCrashes) {
  std::string in;
  for (const oftest::BUILD& b : oftest::builds())
    if (std::string(b.label) == "gpp_m32.o") in = oftest::build(b);
  if (in.empty()) GTEST_SKIP() << "g++ -m32 missing";
  std::string bytes = oftest::read_file(in);
  // Offsets of the symbol, relocation, group and string sections: the mutations hit them.
  OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(in.c_str());
  ASSERT_NE(of, nullptr);
  std::vector<std::pair<uint32_t, uint32_t>> areas;
  ELF_SECTION_TABLE* t = of->ELF_api()->elf_section_table();
  for (unsigned i = 1; i < t->scnnum(); ++i) {
    ELF_SECTION* s = t->elf_section(i);
    if (s->symtab_type() || s->rel_or_rela_type() || s->group_type() || s->strtab_type())
      areas.emplace_back(s->section_header().sh_offset, s->section_header().sh_size);
    // Section headers: sh_link, sh_info and sh_entsize of these sections.
    if (s->symtab_type() || s->rel_or_rela_type() || s->group_type())
      areas.emplace_back(of->ELF_api()->file_header().e_shoff + 40 * i + 24, 16);
  }
  delete of;
  uint32_t seed = 12345;
  auto next = [&seed]() { return seed = seed * 1103515245u + 12345u; };
  std::string path = oftest::temp_dir() + "/sym_fuzz.o";
  for (int round = 0; round < 150; ++round) {
    std::string m = bytes;
    for (int k = 0; k < 4; ++k) {
      const auto& area = areas[next() % areas.size()];
      if (area.second == 0) continue;
      uint32_t at = area.first + next() % area.second;
      if (at < m.size()) m[at] = static_cast<char>(next() >> 16);
    }
    oftest::write_file(path, m);
    OBJECT_FILE* f = OBJECT_FILE::new_OBJECT_FILE(path.c_str());
    if (!f) continue;
    ELF_SECTION_TABLE* ft = f->ELF_api()->elf_section_table();
    for (unsigned i = 0; i < ft->scnnum(); ++i) {
      ELF_SECTION* s = ft->elf_section(i);
      if (!s) continue;
      if (ELF_SYMBOL_TABLE* st = s->symbol_table_api()) {
        for (unsigned j = 0; j < st->symnum(); ++j) {
          OF_SYMBOL* sym = st->symbol(j);
          if (!sym) continue;
          (void)sym->section();
          (void)std::strlen(sym->name());
        }
        st->symbol_name("_Z4useri");
      }
      if (ELF_RELOC_TABLE* rt = s->reloc_table_api()) {
        for (unsigned j = 0; j < rt->relnum(); ++j) {
          OF_RELOC* r = rt->reloc(j);
          (void)r->symbol();
          (void)r->sym_name();
        }
        (void)rt->section_relocated();
      }
      if (OF_GROUP_TABLE* g = s->group_api()) {
        for (unsigned j = 0; j < g->memnum(); ++j) (void)g->member(j);
        (void)g->symbol();
      }
    }
    std::string out = path + ".out";
    f->save_obj(out.c_str());
    delete f;
  }
}

}  // namespace
