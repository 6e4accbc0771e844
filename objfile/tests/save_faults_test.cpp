// Saving real files: the cases that once broke them, each on a file made at test time or a copy of a
// shared Korrin program (mutated where the case is damage).
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/DATA_MAP/data_map.h"
#include "base/DIAG/diag.h"
#include "objfile/OBJEDIT04/dyn_db.h"
#include "objfile/OBJEDIT04/dyn_table.h"
#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/elf_reloc.h"
#include "objfile/OBJEDIT04/elf_section.h"
#include "objfile/OBJEDIT04/elf_segment.h"
#include "objfile/OBJEDIT04/elf_symalias.h"
#include "objfile/OBJEDIT04/elf_symbol.h"
#include "objfile/OBJEDIT04/object_file.h"
#include "objfile/OBJEDIT04/of_build_attr.h"
#include "objfile/OBJEDIT04/of_symbol.h"
#include "objfile/tests/of_damage.h"
#include "objfile/tests/of_test_util.h"

namespace {

using namespace OFE;

std::string corpus_file(const std::string& label) {
  for (const oftest::SAMPLE& s : oftest::corpus())
    if (s.label == label) return s.path;
  return "";
}

std::string korrin_hello() { return std::string(KORRIN_SHARED_DIR) + "/programs/k3000-le/hello.out"; }

std::string out_path(const std::string& name) { return oftest::temp_dir() + "/" + name; }

long file_size(const std::string& path) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  return f ? static_cast<long>(f.tellg()) : -1;
}

int readelf_count(const std::string& options, const std::string& path, const std::string& grep) {
  return std::stoi("0" + oftest::run("readelf " + options + " " + path + " 2>/dev/null | grep -c '" + grep + "'"));
}

using oftest::patched_copy;
using oftest::section_place;
using oftest::with_section_field;
using oftest::word_bytes;

const unsigned SH_SIZE = 20;
const unsigned SH_ENTSIZE = 36;

// ---------------------------------------------------------------- dynamic files

// A shared object with only a GNU hash: the database finds its dynamic symbols through DT_SYMTAB
// and the GNU hash, and the save makes no .hash, no second .dynsym and no DT_HASH.
TEST(SaveFaults, GnuHashOnlyFileKeepsItsDynamicSymbols) {
  std::string lib = corpus_file("libvers.so");
  if (lib.empty()) GTEST_SKIP() << "gcc -m32 missing";
  OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(lib.c_str());
  ASSERT_NE(of, nullptr);
  ELF_DYNAMIC_DB* db = of->ELF_api()->dynamic_db();
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->section(ELF_DYNAMIC_DB::SLOT_HASH), nullptr);
  OF_SECTION* dynsym = db->section(ELF_DYNAMIC_DB::SLOT_DYNSYM);
  ASSERT_NE(dynsym, nullptr);
  EXPECT_STREQ(dynsym->name(), ".dynsym");
  int symbols = readelf_count("--dyn-syms -W", lib, "^ *[0-9]*: ");
  EXPECT_EQ(static_cast<int>(dynsym->size() / 16), symbols);
  unsigned sections = of->section_table()->scnnum();
  std::string out = out_path("gnu_hash_only.so");
  ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
  EXPECT_FALSE(of->error_is_set()) << of->error_text();
  EXPECT_EQ(of->section_table()->scnnum(), sections);
  delete of;
  EXPECT_EQ(readelf_count("-S -W", out, " HASH "), 0);
  EXPECT_EQ(readelf_count("-S -W", out, " DYNSYM "), 1);
  EXPECT_EQ(readelf_count("-d", out, "(HASH)"), 0);
  EXPECT_EQ(readelf_count("-d", out, "(GNU_HASH)"), 1);
}

// The database belongs to linked files: a relocatable file is refused with its message, and a
// static program's (empty) database adds nothing to the saved file.
TEST(SaveFaults, DynamicDatabaseOnlyForLinkedFiles) {
  std::string obj = corpus_file("i386_obj.o"), exe = corpus_file("i386_static");
  if (obj.empty() || exe.empty()) GTEST_SKIP() << "gcc -m32 missing";
  OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(obj.c_str());
  ASSERT_NE(of, nullptr);
  EXPECT_EQ(of->ELF_api()->dynamic_db(), nullptr);
  EXPECT_EQ(of->error_code(), OFE::OFE_ILLEGAL);
  EXPECT_STREQ(of->error_text(),
               "attempt to access dynamic information in an object file that is not executable or a shared object");
  delete of;
  of = OBJECT_FILE::new_OBJECT_FILE(exe.c_str());
  ASSERT_NE(of, nullptr);
  EXPECT_NE(of->ELF_api()->dynamic_db(), nullptr);
  unsigned sections = of->section_table()->scnnum();
  std::string out = out_path("static_with_db");
  ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
  EXPECT_EQ(of->section_table()->scnnum(), sections);
  delete of;
  EXPECT_EQ(readelf_count("-S -W", out, "DYN"), 0);
  chmod(out.c_str(), 0755);
  const auto launcher = oftest::i386_launcher();
  if (!launcher) GTEST_SKIP() << "this host runs no i386 programs (and has no qemu-i386)";
  int st = 0;
  EXPECT_NE(oftest::run(*launcher + out, &st).find("hello from a saved program"), std::string::npos);
  EXPECT_EQ(st, 0);
}

// ---------------------------------------------------------------- layout

// A static program reads its program headers through the auxiliary vector: the table stays inside
// the first loadable segment, where it was, and on a 4-byte boundary.
TEST(SaveFaults, StaticProgramHeadersStayInTheirLoadSegment) {
  for (const char* label : {"i386_static", "i386_static_pie"}) {
    std::string exe = corpus_file(label);
    if (exe.empty()) continue;
    SCOPED_TRACE(label);
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(exe.c_str());
    ASSERT_NE(of, nullptr);
    unsigned long phoff = of->ELF_api()->file_header().e_phoff;
    std::string out = out_path(std::string(label) + ".saved");
    ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
    ELF_FILE* ef = of->ELF_api();
    EXPECT_EQ(ef->file_header().e_phoff, phoff);
    EXPECT_EQ(ef->file_header().e_phoff % 4, 0u);
    EXPECT_EQ(ef->file_header().e_shoff % 4, 0u);
    ELF_SEGMENT* first = ef->segment_table()->segment_offset_type(phoff, PT_LOAD, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_LE(phoff + ef->segment_table()->segnum() * 32ul, first->file_offset() + first->file_size());
    delete of;
  }
}

// A new vendor section-flags section, and one that grows, are laid out with their data (the header
// of the file stays intact) and read back.
TEST(SaveFaults, VendorFlagsSectionsAreLaidOutWithTheirData) {
  std::string out1 = out_path("flags1.out"), out2 = out_path("flags2.out");
  OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(korrin_hello().c_str());
  ASSERT_NE(of, nullptr);
  ELF_FILE* ef = of->ELF_api();
  ASSERT_EQ(ef->vx_sh_flags_section(false), nullptr);
  ELF_SECTION* fs = ef->vx_sh_flags_section(true);
  ASSERT_NE(fs, nullptr);
  static_cast<ELF_SECTION*>(ef->section_table()->section_name(".text"))->set_vx_flags(0x2);
  ASSERT_EQ(of->save_obj(out1.c_str()), 0) << of->error_text();
  EXPECT_FALSE(of->error_is_set()) << of->error_text();
  delete of;
  EXPECT_EQ(oftest::run("readelf -h " + out1 + " 2>&1 | grep -c Error"), "0\n");
  EXPECT_EQ(oftest::run("readelf -a -W " + out1 + " 2>&1 >/dev/null"), "");

  of = OBJECT_FILE::new_OBJECT_FILE(out1.c_str());
  ASSERT_NE(of, nullptr);
  ef = of->ELF_api();
  ASSERT_NE(ef->vx_sh_flags_api(false), nullptr);
  ELF_SECTION* text = static_cast<ELF_SECTION*>(ef->section_table()->section_name(".text"));
  EXPECT_EQ(text->vx_flags(), 0x2u);
  // Wider flags on another section make the entries grow.
  static_cast<ELF_SECTION*>(ef->section_table()->section_name(".cio"))->set_vx_flags(0x10008);
  ASSERT_EQ(of->save_obj(out2.c_str()), 0) << of->error_text();
  delete of;
  EXPECT_EQ(oftest::run("readelf -a -W " + out2 + " 2>&1 >/dev/null"), "");
  of = OBJECT_FILE::new_OBJECT_FILE(out2.c_str());
  ASSERT_NE(of, nullptr);
  ef = of->ELF_api();
  ASSERT_NE(ef->vx_sh_flags_api(false), nullptr);
  EXPECT_EQ(static_cast<ELF_SECTION*>(ef->section_table()->section_name(".text"))->vx_flags(), 0x2u);
  EXPECT_EQ(static_cast<ELF_SECTION*>(ef->section_table()->section_name(".cio"))->vx_flags(), 0x10008u);
  EXPECT_EQ(ef->vx_sh_flags_section(false)->section_header().sh_entsize, 3u);
  delete of;
  // The saved program still runs as the original does.
  std::string simulator = std::string(KORRIN_BINARY_DIR) + "/bin/simulator";
  if (oftest::file_exists(simulator)) {
    EXPECT_EQ(oftest::run(simulator + " -q " + korrin_hello()), oftest::run(simulator + " -q " + out2));
  }
}

// ---------------------------------------------------------------- saves that would lose data

// A file on disk, and whether a failed save left it as it was.
struct KEPT_FILE {
  std::string path, bytes;
  explicit KEPT_FILE(const std::string& name) : path(out_path(name)), bytes("the file that was there") {
    oftest::write_file(path, bytes);
  }
  bool untouched() const { return oftest::read_file(path) == bytes; }
};

// Edits that would make a linked file lose or overwrite data: each save fails with its error
// before the output file is opened (the file already there keeps its bytes). The refusal changes
// nothing of the model: the edit undone, it saves as the file with no edit.
TEST(SaveFaults, SavesThatWouldLoseDataFail) {
  // What an edit changed, kept by the edit for its undoing.
  struct KEPT {
    unsigned long value = 0;
    std::vector<unsigned char> bytes;
    OF_RELOC_TYPE* type = nullptr;
  };
  struct CASE {
    const char* what;
    const char* file;
    std::function<void(ELF_FILE*, KEPT*)> edit, undo;
    const char* error;
  } cases[] = {
      {"a data section grown over the bss after it", "i386_pie",
       [](ELF_FILE* ef, KEPT* k) {
         OF_SECTION* data = ef->section_table()->section_name(".data");
         k->value = data->size();
         data->set_size(data->size() + 64);
       },
       [](ELF_FILE* ef, KEPT* k) { ef->section_table()->section_name(".data")->set_size(k->value); },
       "and \".bss\" (0x"},
      {"a section moved onto its neighbour", "libvers.so",
       [](ELF_FILE* ef, KEPT* k) {
         ELF_DYNAMIC_DB* db = ef->dynamic_db();
         k->value = db->section(ELF_DYNAMIC_DB::SLOT_VERSYM)->run_addr();
         db->section(ELF_DYNAMIC_DB::SLOT_VERSYM)->set_run_addr(db->section(ELF_DYNAMIC_DB::SLOT_DYNSTR)->run_addr() + 4);
       },
       [](ELF_FILE* ef, KEPT* k) { ef->dynamic_db()->section(ELF_DYNAMIC_DB::SLOT_VERSYM)->set_run_addr(k->value); },
       "overlap: one would overwrite the other"},
      {"an initialisation array shorter than its dynamic entry says", "libvers.so",
       [](ELF_FILE* ef, KEPT* k) {
         OF_SECTION* s = ef->section_table()->section_name(".init_array");
         DATA_MAP& d = s->raw_data_map();
         k->bytes.resize(d.size());
         d.seek(0);
         d.read(k->bytes.data(), static_cast<uint32_t>(k->bytes.size()));
         s->set_size(0);
       },
       [](ELF_FILE* ef, KEPT* k) {
         OF_SECTION* s = ef->section_table()->section_name(".init_array");
         s->write_to_raw_data(k->bytes.data(), k->bytes.size(), 0);
       },
       "dynamic entry DT_INIT_ARRAYSZ says 0x4 bytes, but section \".init_array\" at 0x"},
      {"a relocation whose type was taken away", "i386_obj.o",
       [](ELF_FILE* ef, KEPT* k) {
         OF_RELOC* r = static_cast<ELF_SECTION*>(ef->section_table()->section_name(".rel.text.helper"))
                           ->reloc_table_api()->reloc(2);
         k->type = r->type();
         r->set_type(nullptr);
       },
       [](ELF_FILE* ef, KEPT* k) {
         static_cast<ELF_SECTION*>(ef->section_table()->section_name(".rel.text.helper"))
             ->reloc_table_api()->reloc(2)->set_type(k->type);
       },
       "relocation section \".rel.text.helper\" lost 1 of its 6 entries"},
  };
  int n = 0;
  for (const CASE& c : cases) {
    std::string in = corpus_file(c.file);
    if (in.empty()) continue;
    SCOPED_TRACE(c.what);
    KEPT_FILE out("lossy" + std::to_string(n++));
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(in.c_str());
    ASSERT_NE(of, nullptr);
    KEPT kept;
    c.edit(of->ELF_api(), &kept);
    EXPECT_EQ(of->save_obj(out.path.c_str()), -1);
    EXPECT_NE(std::string(of->error_text()).find(c.error), std::string::npos) << of->error_text();
    EXPECT_TRUE(out.untouched());
    c.undo(of->ELF_api(), &kept);
    EXPECT_EQ(oftest::undone_edit_saves_as_input(of, in, "lossy_undone" + std::to_string(n)), "");
    delete of;
  }
}

// A file whose load failed (a 64-bit file, a header field pointing outside the file) is not
// saved: not elsewhere, and above all not over itself.
TEST(SaveFaults, ASaveAfterAFailedLoadIsRefused) {
  bool big = false;
  long shoff_field = section_place(korrin_hello(), ".text", true, &big) >= 0 ? 32 : -1;
  ASSERT_GE(shoff_field, 0);
  struct CASE {
    const char* what;
    unsigned long at;
    std::string bytes;
    const char* load_error;
  } cases[] = {
      {"64-bit class", 4, "\x02", "ELF class 2 is not supported"},
      {"section headers past the end", 32, word_bytes(0xfffff000u, big), "lies outside the file"},
      {"program headers past the end", 28, word_bytes(0xfffff000u, big), "lies outside the file"},
  };
  int n = 0;
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    std::string in = patched_copy(korrin_hello(), c.at, c.bytes, out_path("failed_load" + std::to_string(n)));
    std::string image = oftest::read_file(in);
    std::string elsewhere = out_path("failed_load_saved" + std::to_string(n++));
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(in.c_str());
    ASSERT_NE(of, nullptr);
    EXPECT_NE(std::string(of->error_text()).find(c.load_error), std::string::npos) << of->error_text();
    of->clear_error();
    EXPECT_EQ(of->save_obj(elsewhere.c_str()), -1);
    EXPECT_EQ(of->error_code(), OFE_ILLEGAL);
    EXPECT_NE(std::string(of->error_text()).find("could not be loaded"), std::string::npos) << of->error_text();
    EXPECT_FALSE(oftest::file_exists(elsewhere));
    EXPECT_EQ(of->save_obj(in.c_str()), -1);
    delete of;
    EXPECT_EQ(oftest::read_file(in), image);
  }
}

// A shared object made in memory gets a hash table of its dynamic symbols, found through DT_HASH:
// every name is reached from its bucket.
TEST(SaveFaults, SharedObjectBuiltInMemoryHashesItsSymbols) {
  auto elf_hash = [](const std::string& name) {
    uint32_t h = 0;
    for (unsigned char c : name) {
      h = (h << 4) + c;
      uint32_t g = h & 0xf0000000u;
      if (g) h ^= g >> 24;
      h &= ~g;
    }
    return h;
  };
  const std::vector<std::string> names = {"alpha", "beta", "gamma", "delta", "epsilon"};
  for (int machine : {OFM_ARM, OFM_KORRIN}) {
    SCOPED_TRACE(machine);
    std::string out = out_path("hashed" + std::to_string(machine) + ".so");
    {
      OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(OFF_ELF, 4, machine);
      ELF_FILE* ef = of->ELF_api();
      ef->set_file_type(3);
      ELF_DYNAMIC_DB* db = ef->dynamic_db();
      ASSERT_NE(db, nullptr);
      db->add_needed_lib("libc.so");
      ELF_SYMBOL_TABLE* syms = db->symbol_table_section()->symbol_table_api();
      for (const std::string& name : names) {
        OF_SYMBOL* s = syms->new_symbol();
        s->set_name(name.c_str());
        s->set_binding(OFSB_GLOBAL);
      }
      ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
      delete of;
    }
    EXPECT_EQ(oftest::readelf_complaints(out), std::vector<std::string>());
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(out.c_str());
    ASSERT_NE(of, nullptr);
    ELF_SECTION_TABLE* st = of->ELF_api()->elf_section_table();
    ELF_SECTION* hash = static_cast<ELF_SECTION*>(st->section_name(".hash"));
    ELF_SECTION* dynsym = static_cast<ELF_SECTION*>(st->section_name(".dynsym"));
    ELF_SECTION* dynamic = static_cast<ELF_SECTION*>(st->section_name(".dynamic"));
    ASSERT_TRUE(hash && dynsym && dynamic);
    EXPECT_EQ(hash->sh_link(), dynsym->id());
    // DT_HASH names the hash section (by file offset: the file has no program segments).
    uint32_t dt_hash = 0;
    ELF_DYNAMIC_TABLE* dt = dynamic->dynamic_table_api();
    for (uint32_t i = 0; i < dt->dynnum(); ++i)
      if (dt->dynamic(i)->tag() == DT_HASH) dt_hash = dt->dynamic(i)->record().d_un.d_val;
    EXPECT_EQ(dt_hash, hash->section_header().sh_offset);
    // The words as the standard lays them out, read back from the file.
    std::vector<std::string> symbols;
    for (const oftest::RE_SYMBOL& r : oftest::readelf_symbols(out, ".dynsym")) symbols.push_back(r.name);
    ASSERT_EQ(symbols.size(), names.size() + 1);
    DATA_MAP& d = hash->raw_data_map();
    auto word = [&d](uint32_t i) {
      d.seek(i * 4);
      return d.UINT32_read();
    };
    uint32_t nbucket = word(0), nchain = word(1);
    ASSERT_GT(nbucket, 0u);
    EXPECT_EQ(nchain, symbols.size());
    EXPECT_EQ(d.size(), 8 + 4 * (nbucket + nchain));
    for (const std::string& name : names) {
      uint32_t y = word(2 + elf_hash(name) % nbucket);
      for (uint32_t steps = 0; y != 0 && y < nchain && symbols[y] != name && steps < nchain; ++steps)
        y = word(2 + nbucket + y);
      EXPECT_TRUE(y != 0 && y < nchain && symbols[y] == name) << name;
    }
    delete of;
  }
}

std::vector<std::pair<int, std::string>> handled;
void collect(OBJECT_FILE*, int code, const char* text) { handled.emplace_back(code, text); }

// Deleting a symbol that relocations use deletes them with it, each with a warning that names
// its relocation section and offset: the error handler hears each warning once. A caller that holds
// one of those relocations may still read it after the save (with the pool off, the sanitizer build
// sees any relocation freed under its holder).
TEST(SaveFaults, DeletingASymbolThatRelocationsUseWarns) {
  oftest::HEAP_ONLY<ELF_RELOC> heap;
  std::string obj = corpus_file("i386_obj.o");
  if (obj.empty()) GTEST_SKIP() << "gcc -m32 missing";
  // The relocations that name "counter", by section and offset.
  std::set<std::string> expected;
  std::string section;
  for (const std::string& line : oftest::split_lines(oftest::run("readelf -r -W " + obj))) {
    if (line.rfind("Relocation section '", 0) == 0) section = line.substr(20, line.find('\'', 20) - 20);
    std::vector<std::string> w = oftest::words(line);
    if (w.size() >= 5 && w[4] == "counter") {
      char text[160];
      std::snprintf(text, sizeof text, "the relocation at offset 0x%08lx in section \"%s\" uses a deleted symbol",
                    std::stoul(w[0], nullptr, 16), section.c_str());
      expected.insert(text);
    }
  }
  ASSERT_GE(expected.size(), 2u);
  OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(obj.c_str());
  ASSERT_NE(of, nullptr);
  handled.clear();
  of->set_error_handler(collect);
  OF_SYMBOL_TABLE* st = of->symbol_table();
  OF_SYMBOL* counter = st->symbol_name("counter");
  ASSERT_NE(counter, nullptr);
  // The relocations that use it, as a caller holds them.
  std::vector<std::pair<OF_RELOC*, unsigned long>> held;
  for (unsigned i = 0; i < of->section_table()->scnnum(); ++i) {
    ELF_SECTION* s = static_cast<ELF_SECTION*>(of->section_table()->section(i));
    ELF_RELOC_TABLE* t = s && s->rel_or_rela_type() ? s->reloc_table_api() : nullptr;
    for (unsigned j = 0; t && j < t->relnum(); ++j)
      if (std::string(t->reloc(j)->sym_name()) == "counter") held.emplace_back(t->reloc(j), t->reloc(j)->offset());
  }
  ASSERT_EQ(held.size(), expected.size());
  st->delete_symbol(counter->id());
  std::string out = out_path("no_counter.o");
  EXPECT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
  // The file keeps the first warning and counts them all; the handler heard each of them once.
  EXPECT_EQ(of->error_code(), OFE_WARNING);
  std::string text = of->error_text();
  EXPECT_EQ(expected.count(text.substr(0, text.find("; it is deleted"))), 1u) << text;
  EXPECT_EQ(of->error_count(), expected.size());
  std::set<std::string> heard;
  for (const auto& h : handled) {
    EXPECT_EQ(h.first, OFE_WARNING) << h.second;
    EXPECT_TRUE(heard.insert(h.second.substr(0, h.second.find("; it is deleted"))).second) << "twice: " << h.second;
  }
  EXPECT_EQ(heard, expected);
  // The relocations that left the file still read as they were, and say they are deleted.
  for (const auto& h : held) {
    EXPECT_EQ(h.first->offset(), h.second);
    EXPECT_TRUE(h.first->is_deleted());
    EXPECT_EQ(h.first->symbol(), nullptr);
  }
  delete of;
  EXPECT_EQ(oftest::run("readelf -r -W " + out + " | grep -c ' counter'"), "0\n");
  EXPECT_EQ(oftest::readelf_complaints(out), std::vector<std::string>());
}

// ---------------------------------------------------------------- damaged entry sizes

// Entry sizes that are no sane multiple of a table's record are damage: reported, and the record
// size used. A save that comes upon the damage reports it and fails, writing nothing; once the
// caller has seen it (and cleared the error), the saved file holds the same entries at their own
// size (no gigabyte file).
TEST(SaveFaults, EntrySizesThatAreNoRecordMultipleAreRefused) {
  // The listing each case must keep: the table's entries as readelf reads them.
  auto symbols = [](const std::string& path) {
    std::vector<std::string> out = oftest::symbol_texts(path, oftest::readelf_sections(path), ".symtab");
    for (const std::string& s : oftest::symbol_texts(path, oftest::readelf_sections(path), ".dynsym")) out.push_back(s);
    return out;
  };
  auto dynamic = [](const std::string& path) {
    std::vector<std::string> needed;
    return oftest::dynamic_texts(path, &needed);
  };
  auto groups = [](const std::string& path) {
    std::vector<std::string> out;
    for (const oftest::RE_GROUP& g : oftest::readelf_groups(path))
      out.push_back(g.signature + " " + std::to_string(g.members.size()));
    return out;
  };
  struct CASE {
    std::string file, section;
    uint32_t entsize;
    bool reported;  // false: the table is rebuilt from the program headers, its header's size is moot
                    // (the first save may still report it)
    std::function<std::vector<std::string>(const std::string&)> listing;
  } cases[] = {
      {korrin_hello(), ".symtab", 0x40000000, true, symbols},
      {korrin_hello(), ".symtab", 24, true, symbols},
      {corpus_file("libvers.so"), ".dynamic", 0x40000000, false, dynamic},
      {corpus_file("libvers.so"), ".dynsym", 0x40000000, false, symbols},
      {corpus_file("i386_obj.o"), ".symtab", 0x40000000, true, symbols},
      {corpus_file("i386_obj.o"), ".rel.text.helper", 0x40000000, true, oftest::reloc_texts},
      {corpus_file("i386_obj.o"), ".group", 3, true, groups},
  };
  int n = 0;
  for (const CASE& c : cases) {
    if (c.file.empty()) continue;
    SCOPED_TRACE(c.section + " " + std::to_string(c.entsize));
    std::string damaged = with_section_field(c.file, c.section, SH_ENTSIZE, c.entsize,
                                             out_path("entsize_in" + std::to_string(n)));
    ASSERT_FALSE(damaged.empty());
    std::string out = out_path("entsize_out" + std::to_string(n++));
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(damaged.c_str());
    ASSERT_NE(of, nullptr);
    const int first = of->save_obj(out.c_str());
    if (c.reported) {
      EXPECT_EQ(first, -1);
      EXPECT_EQ(of->error_code(), OFE::OFE_CORRUPT);
      EXPECT_NE(std::string(of->error_text()).find("has entries of " + std::to_string(c.entsize) + " bytes"),
                std::string::npos)
          << of->error_text();
    }
    if (first != 0) {
      EXPECT_NE(of->error_code(), 0);
      EXPECT_FALSE(oftest::file_exists(out));
      of->clear_error();
      EXPECT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
    }
    delete of;
    EXPECT_LT(file_size(out), 2 * file_size(c.file));
    EXPECT_EQ(c.listing(out), c.listing(c.file));
    EXPECT_EQ(oftest::readelf_complaints(out), std::vector<std::string>());
  }
}

// ---------------------------------------------------------------- damaged input

// The build attributes of the k3000-le hello program: "A", a subsection of 0x12 bytes of vendor
// "krxabi", one file list of 7 bytes holding tag 4 with value 6.
const char* const kAttributes = ".krxabi.attributes";

// A copy of hello whose build-attribute data has `bytes` at `pos` (and whose section is `size`
// bytes long when size is not 0).
std::string damaged_attributes(unsigned pos, const std::string& bytes, uint32_t size, const std::string& name) {
  bool big = false;
  long data = section_place(korrin_hello(), kAttributes, false, &big);
  if (data < 0) return "";
  std::string out = patched_copy(korrin_hello(), static_cast<unsigned long>(data) + pos, bytes, out_path(name));
  if (size) out = with_section_field(out, kAttributes, SH_SIZE, size, out_path(name + ".cut"));
  return out;
}

// Whatever a damaged file holds, the library records its errors in the file object, counts them
// for that file alone, and never ends the process, however many there are: one file read past its
// data 150 times, and 120 damaged files in one process, leave the process's own message count and
// its limit of 100 errors untouched.
TEST(DamagedInput, ErrorsAreCountedPerFileAndNeverEndTheProcess) {
  std::string damaged = damaged_attributes(18, "\x86", 0, "attr_many");
  ASSERT_FALSE(damaged.empty());
  EXPECT_EXIT(
      {
        DIAGNOSTIC::max_errors_m = 100;
        int process_errors = DIAGNOSTIC::get_error_count();
        bool ok = true;
        OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(korrin_hello().c_str());
        DATA_MAP& text = of->ELF_api()->section_table()->section_name(".text")->raw_data();
        for (int i = 0; i < 150; ++i) {
          text.seek(text.size() - 2);
          ok &= text.UINT32_read() == 0;
        }
        ok &= of->error_count() == 150 && of->error_code() == OFE::OFE_CORRUPT;
        ok &= std::string(of->error_text()).find("beyond the end of DATA_MAP") != std::string::npos;
        of->clear_error();
        ok &= of->error_count() == 0;
        delete of;
        for (int i = 0; i < 120; ++i) {
          OBJECT_FILE* d = OBJECT_FILE::new_OBJECT_FILE(damaged.c_str());
          d->build_attributes();
          ok &= d->error_count() == 1 && d->error_code() == OFE::OFE_CORRUPT;
          delete d;
        }
        ok &= DIAGNOSTIC::get_error_count() == process_errors;
        std::exit(ok ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

// The build-attribute reader never reads past the list or subsection it is in: each damage is one
// clean error of the file (no internal error printed), what could be read is kept, and the saved
// section, written again from what was read, is one readelf reads without complaint (no list or
// subsection left empty by the damage is written, as readers take those for corrupt).
TEST(DamagedInput, BuildAttributeReadersStopAtTheirData) {
  if (!oftest::have_tool("readelf")) GTEST_SKIP() << "readelf missing";
  struct CASE {
    const char* what;
    unsigned pos;
    std::string bytes;
    uint32_t size;
    const char* error;
  } cases[] = {
      {"value's ULEB128 runs off the end", 18, "\x86", 0, "the number at offset 18"},
      {"list tag runs off the end", 12, std::string(7, '\x80'), 0, "the list tag at offset 12"},
      {"list size cut", 1, std::string("\x0e\0\0\0", 4), 15, "the list size at offset 13"},
      {"subsection length cut", 0, "", 3, "the subsection length at offset 1"},
      {"subsection longer than its data", 1, std::string("\x40\0\0\0", 4), 0, "has a length of 64"},
      {"vendor name without its end", 5, "krxabixyzwvuts", 0, "the vendor name at offset 5"},
  };
  // The attributes a table holds, as "vendor:list scope:tag=number/string" lines.
  auto attributes = [](OF_BUILD_ATTR_TABLE* t) {
    std::vector<std::string> out;
    for (unsigned v = 0; t && v < t->vscnnum(); ++v)
      for (unsigned l = 0; l < t->vscn(v)->attrlistnum(); ++l) {
        OFBA_ATTR_LIST* list = t->vscn(v)->attrlist(l);
        for (unsigned a = 0; a < list->attrnum(); ++a) {
          OFBA_ATTR* attr = list->attr(a);
          out.push_back(std::string(t->vscn(v)->vendor_name()) + ":" + std::to_string(list->scope()) + ":" +
                        std::to_string(attr->tag() ? attr->tag()->id : 0) + "=" + std::to_string(attr->uval()) +
                        "/" + attr->str());
        }
      }
    return out;
  };
  int n = 0;
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    std::string in = damaged_attributes(c.pos, c.bytes, c.size, "attr_damage" + std::to_string(n));
    ASSERT_FALSE(in.empty());
    std::string out = out_path("attr_damage_saved" + std::to_string(n++));
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(in.c_str());
    ASSERT_NE(of, nullptr);
    std::vector<std::string> read = attributes(of->build_attributes());
    int code = of->error_code();
    std::string text = of->error_text();
    of->save_obj(out.c_str());
    delete of;
    std::string printed = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, OFE::OFE_CORRUPT);
    EXPECT_NE(text.find(c.error), std::string::npos) << text;
    EXPECT_EQ(printed.find("internal error"), std::string::npos) << printed;
    EXPECT_EQ(oftest::readelf_complaints(out), std::vector<std::string>());
    OBJECT_FILE* saved = OBJECT_FILE::new_OBJECT_FILE(out.c_str());
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(attributes(saved->build_attributes()), read);
    EXPECT_EQ(saved->error_code(), 0) << saved->error_text();
    delete saved;
  }
}

// A vendor subsection the Korrin database does not know (here one whose name was damaged into
// raw bytes) is a warning of the file, in text that prints; nothing goes to the standard error
// stream, and every file read with it gets the warning, not only the first of the process.
TEST(DamagedInput, UnknownAttributeVendorIsAWarningOfTheFile) {
  std::string in = damaged_attributes(5, std::string("k\x01\xff\\a\x7f", 6), 0, "attr_vendor");
  ASSERT_FALSE(in.empty());
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(in.c_str());
    ASSERT_NE(of, nullptr);
    of->build_attributes();
    EXPECT_EQ(of->error_code(), OFE_WARNING);
    EXPECT_STREQ(of->error_text(), "INTERNAL WARNING: unhandled vendor section: 'k\\x01\\xff\\x5ca\\x7f'");
    std::string out = out_path("attr_vendor_saved");
    EXPECT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
    delete of;
    EXPECT_EQ(testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(oftest::readelf_complaints(out), std::vector<std::string>());
  }
}

// A shared program whose data segment is taken for its dynamic segment (and then damaged at fixed
// random places): the dynamic readers read its words as entries, never past the file or their
// data, report what is wrong to the file, print no internal error and leave the process's message
// count alone.
TEST(DamagedInput, DynamicReadersStopAtTheirData) {
  bool big = false;
  long phoff = -1;
  {
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(korrin_hello().c_str());
    ASSERT_NE(of, nullptr);
    phoff = static_cast<long>(of->ELF_api()->file_header().e_phoff);
    big = of->ELF_api()->machine_endian() == 2;
    delete of;
  }
  std::string dynamic = patched_copy(korrin_hello(), static_cast<unsigned long>(phoff) + 32, word_bytes(2, big),
                                     out_path("dyn_segment.out"));
  std::string image = oftest::read_file(dynamic);
  uint32_t seg_offset = 0, seg_size = 0;
  for (int i = 0; i < 4; ++i) {
    seg_offset |= static_cast<uint32_t>(static_cast<unsigned char>(image[phoff + 32 + 4 + i])) << (8 * i);
    seg_size |= static_cast<uint32_t>(static_cast<unsigned char>(image[phoff + 32 + 16 + i])) << (8 * i);
  }
  ASSERT_GT(seg_size, 64u);
  int process_errors = DIAGNOSTIC::get_error_count();
  uint32_t state = 12345;
  auto next = [&state]() { return state = state * 1103515245u + 12345u; };
  for (int n = 0; n < 24; ++n) {
    SCOPED_TRACE(n);
    std::string bytes = image;
    if (n > 0)
      for (int k = 0; k < 6; ++k) {
        static const unsigned char values[] = {0, 1, 0x7f, 0x80, 0xff, 0x20};
        bytes[seg_offset + (next() >> 8) % (seg_size - 4)] = static_cast<char>(values[(next() >> 8) % 6]);
      }
    std::string in = out_path("dyn_damage" + std::to_string(n));
    oftest::write_file(in, bytes);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(in.c_str());
    ASSERT_NE(of, nullptr);
    ASSERT_NE(of->ELF_api()->dynamic_db(), nullptr);
    of->save_text(out_path("dyn_damage.txt").c_str());
    of->save_obj(out_path("dyn_damage_saved").c_str());
    bool reported = of->error_is_set() && of->error_count() > 0;
    delete of;
    std::string printed = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_TRUE(reported);
    EXPECT_EQ(printed.find("internal error"), std::string::npos) << printed.substr(0, 2000);
  }
  EXPECT_EQ(DIAGNOSTIC::get_error_count(), process_errors);
}

}  // namespace
