// Edits through the format-independent API on VX-COFF files: the fixture sample written in every
// format version and byte order, and a shared program converted to each version from both byte
// orders. What is edited is in the saved file when it is read back, the program still prints its
// expected output, and an edit the file cannot hold is refused, leaving the destination as it was
// and nothing of itself in the model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "objfile/OBJEDIT04/of_build_attr.h"
#include "objfile/OBJEDIT04/of_group.h"
#include "objfile/OBJEDIT04/of_reloc.h"
#include "objfile/OBJEDIT04/of_symbol.h"
#include "objfile/vxcoff/tests/vxcoff_test_util.h"
#include "objfile/vxcoff/vxcoff_section.h"
#include "objfile/vxcoff/vxcoff_symbol.h"

using namespace OFE;

namespace {

struct INPUT {
  std::string label;
  std::string path;
  int version;
  bool program;  // a converted shared program, which runs; else the fixture sample
};

const char* const kFolders[] = {"k3000-le", "k3000-be"};

std::string programs_dir() { return std::string(KORRIN_SHARED_DIR) + "/programs/"; }

// hello of one folder converted to one format version, made once per test process.
std::string converted_hello(const std::string& folder, int version) {
  const std::string path = oftest::temp_dir() + "/hello_" + folder + "_v" + std::to_string(version) + ".out";
  if (!oftest::file_exists(path)) {
    int status = -1;
    const std::string out = oftest::run(std::string(KORRIN_ELF2VXCOFF) + " -v " + std::to_string(version) + " " +
                                            programs_dir() + folder + "/hello.out " + path,
                                        &status);
    EXPECT_EQ(status, 0) << out;
  }
  return path;
}

// The inputs whose format version passes `keep`: the samples, then the programs.
std::vector<INPUT> inputs(bool samples, bool programs, const std::function<bool(int)>& keep = [](int) { return true; }) {
  std::vector<INPUT> all;
  if (samples)
    for (const vxtest::CONFIG& c : vxtest::configs())
      if (keep(c.version)) all.push_back({"sample " + vxtest::config_name(c), vxtest::sample_file(c), c.version, false});
  if (programs)
    for (int v = 1; v <= 3; ++v)
      for (const char* folder : kFolders)
        if (keep(v))
          all.push_back({std::string("hello ") + folder + " v" + std::to_string(v), converted_hello(folder, v), v, true});
  return all;
}

std::string out_path(const std::string& name) {
  std::string p = oftest::temp_dir() + "/" + name;
  for (size_t i = oftest::temp_dir().size() + 1; i < p.size(); ++i)
    if (p[i] == ' ') p[i] = '_';
  return p;
}

// The program runs in the simulator and prints what hello prints, on both streams together.
void expect_runs_as_hello(const std::string& path) {
  int status = -1;
  const std::string out = oftest::run(std::string(KORRIN_BINARY_DIR) + "/bin/simulator -q " + path, &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, oftest::read_file(programs_dir() + "expected/hello.stdout"));
}

// The section of a file with that name, as a VX-COFF section; in versions 1 and 2, whose names
// hold 8 characters, the section with the name cut there.
VXCOFF_SECTION* section(OBJECT_FILE* of, const char* name) {
  OF_SECTION* s = of->section_table()->section_name(name);
  if (!s && of->format_version() != 3) s = of->section_table()->section_name(std::string(name).substr(0, 8).c_str());
  return static_cast<VXCOFF_SECTION*>(s);
}

// ---------------------------------------------------------------- what a file holds

struct SECTION_TEXT {
  std::string name;
  unsigned long run, load, size;
  std::string bytes;  // raw data of an initialised section
  bool operator==(const SECTION_TEXT& o) const {
    return name == o.name && run == o.run && load == o.load && size == o.size && bytes == o.bytes;
  }
};

std::ostream& operator<<(std::ostream& os, const SECTION_TEXT& s) {
  return os << s.name << " run 0x" << std::hex << s.run << " load 0x" << s.load << " size 0x" << s.size << std::dec
            << " (" << s.bytes.size() << " bytes)";
}

std::vector<SECTION_TEXT> sections_of(OBJECT_FILE* of) {
  std::vector<SECTION_TEXT> out;
  OF_SECTION_TABLE* t = of->section_table();
  for (unsigned i = 0; i < t->scnnum(); ++i) {
    OF_SECTION* s = t->section(i);
    SECTION_TEXT e{s->name(), s->run_addr(), s->load_addr(), 0, ""};
    // The data of group and build-attribute sections name sections by number, and follow when
    // sections are deleted: their tables are looked at instead.
    VXCOFF_SECTION* v = static_cast<VXCOFF_SECTION*>(s);
    if (v->is_group_flag() || v->is_build_attr()) {
      out.push_back(e);
      continue;
    }
    e.size = s->size();
    if (s->initialized()) {
      DATA_MAP& d = s->raw_data_map();
      d.load();
      if (d.size() != 0) e.bytes.assign(reinterpret_cast<const char*>(d.mempool()), d.size());
    }
    out.push_back(e);
  }
  return out;
}

struct SYMBOL_TEXT {
  std::string name, section;
  unsigned long value;
  int kind, binding, storage_class;
  bool function;  // derived type 1 is a function
  bool operator==(const SYMBOL_TEXT& o) const {
    return name == o.name && section == o.section && value == o.value && kind == o.kind && binding == o.binding &&
           storage_class == o.storage_class;
  }
};

std::ostream& operator<<(std::ostream& os, const SYMBOL_TEXT& s) {
  return os << "\"" << s.name << "\" in \"" << s.section << "\" value 0x" << std::hex << s.value << std::dec
            << " kind " << s.kind << " binding " << s.binding << " class " << s.storage_class;
}

std::vector<SYMBOL_TEXT> symbols_of(OBJECT_FILE* of) {
  std::vector<SYMBOL_TEXT> out;
  VXCOFF_SYMBOL_TABLE* t = of->VXCOFF_api()->vx_symbol_table();
  for (unsigned i = 0; i < t->symnum(); i = t->next_symbol_id(i)) {
    VXCOFF_SYMBOL* s = t->vx_symbol(i);
    if (!s) continue;
    OF_SECTION* sec = s->section();
    out.push_back({s->name(), sec ? sec->name() : "", s->value(), s->kind(), s->binding(), s->storage_class(),
                   s->derived_type(1) == DT_FCN});
  }
  return out;
}

// Every section of the file carries STYP_IN_GROUP exactly when a group section lists it; answers
// the members of the group section named `group` (empty when there is none).
std::vector<std::string> expect_groups_agree(OBJECT_FILE* of, const char* group) {
  OF_SECTION_TABLE* t = of->section_table();
  std::vector<int> listed(t->scnnum(), 0);
  std::vector<std::string> members;
  for (unsigned i = 0; i < t->scnnum(); ++i) {
    VXCOFF_SECTION* s = static_cast<VXCOFF_SECTION*>(t->section(i));
    OF_GROUP_TABLE* g = s->group_api();
    if (!g) continue;
    for (unsigned m = 0; m < g->memnum(); ++m) {
      OF_SECTION* member = g->member(m);
      EXPECT_NE(member, nullptr) << "member " << m << " of " << s->name() << " names section id " << g->member_id(m);
      if (!member) continue;
      ++listed[member->id()];
      if (std::string(s->name()) == group) members.push_back(member->name());
    }
  }
  for (unsigned i = 0; i < t->scnnum(); ++i) {
    VXCOFF_SECTION* s = static_cast<VXCOFF_SECTION*>(t->section(i));
    EXPECT_EQ(s->in_group_flag(), listed[i] != 0) << s->name() << " is listed by " << listed[i] << " groups";
  }
  return members;
}

// A destination that holds something already: a save that fails must leave it so.
struct DESTINATION {
  std::string path;
  std::string bytes = "the file that was there before the save";
  explicit DESTINATION(const std::string& name) : path(out_path(name)) { oftest::write_file(path, bytes); }
  bool unchanged() const { return oftest::read_file(path) == bytes; }
};

// ---------------------------------------------------------------- new symbols

// A symbol made on a file read from disk (every slot of its table still in the file's image) is
// saved with the others, and the program still runs.
TEST(VxcoffEdits, NewSymbolsAreSavedAndReadBack) {
  struct NEW_SYMBOL {
    const char* name;
    int binding;
    unsigned long value;
  };
  const NEW_SYMBOL added[] = {{"_added_after_reading", OFSB_GLOBAL, 0x8100}, {"added", OFSB_LOCAL, 0x8104}};
  for (const INPUT& in : inputs(true, true)) {
    SCOPED_TRACE(in.label);
    OBJECT_FILE* of = vxtest::open(in.path);
    ASSERT_NE(of, nullptr);
    const std::vector<SYMBOL_TEXT> before = symbols_of(of);
    delete of;
    of = vxtest::open(in.path);  // nothing read yet but the headers
    OF_SECTION* text = section(of, ".text");
    ASSERT_NE(text, nullptr);
    for (const NEW_SYMBOL& n : added) {
      OF_SYMBOL* s = of->symbol_table()->new_symbol();
      ASSERT_NE(s, nullptr);
      s->set_name(n.name);
      s->set_section(text);
      s->set_value(n.value);
      s->set_binding(n.binding);
    }
    const std::string out = out_path("new_symbols " + in.label + ".out");
    EXPECT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
    EXPECT_FALSE(of->error_is_set()) << of->error_text();
    delete of;

    of = vxtest::open(out);
    ASSERT_NE(of, nullptr);
    for (const NEW_SYMBOL& n : added) {
      OF_SYMBOL* s = of->symbol_table()->symbol_name(n.name);
      ASSERT_NE(s, nullptr) << n.name;
      EXPECT_EQ(s->kind(), OFSK_DEFINED);
      ASSERT_NE(s->section(), nullptr);
      EXPECT_STREQ(s->section()->name(), ".text");
      EXPECT_EQ(s->value(), n.value);
      EXPECT_EQ(s->binding(), n.binding);
    }
    // The symbols the file held are all still there.
    std::vector<SYMBOL_TEXT> after = symbols_of(of);
    for (const SYMBOL_TEXT& b : before)
      EXPECT_NE(std::find(after.begin(), after.end(), b), after.end()) << b;
    EXPECT_EQ(after.size(), before.size() + 2);
    EXPECT_FALSE(of->error_is_set()) << of->error_text();
    delete of;
    if (in.program) expect_runs_as_hello(out);
  }
}

// ---------------------------------------------------------------- deleted sections

// Deleting a section deletes its local symbols and the functions defined in it (with the symbols
// that delimit their scopes); its other symbols become undefined. The deletion itself says nothing,
// the save says nothing either, and everything else reads back as it was.
TEST(VxcoffEdits, DeletedSectionsTakeTheirSymbolsAlong) {
  struct CASE {
    bool program;
    const char* section;
  };
  const CASE cases[] = {{true, ".dtors"}, {false, ".data"}, {false, ".text"}};
  for (const INPUT& in : inputs(true, true)) {
    for (const CASE& c : cases) {
      if (c.program != in.program) continue;
      SCOPED_TRACE(in.label + ", deleting " + c.section);
      OBJECT_FILE* of = vxtest::open(in.path);
      ASSERT_NE(of, nullptr);
      const std::vector<SECTION_TEXT> sections_before = sections_of(of);
      const std::vector<SYMBOL_TEXT> symbols_before = symbols_of(of);
      OF_SECTION* doomed = section(of, c.section);
      ASSERT_NE(doomed, nullptr);
      EXPECT_EQ(of->section_table()->delete_section(doomed->id()), 0);
      EXPECT_FALSE(of->error_is_set()) << of->error_text();
      const std::string out = out_path(std::string("deleted") + c.section + " " + in.label + ".out");
      EXPECT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
      EXPECT_FALSE(of->error_is_set()) << of->error_text();
      delete of;

      std::vector<SECTION_TEXT> sections_expected;
      for (const SECTION_TEXT& s : sections_before)
        if (s.name != c.section) sections_expected.push_back(s);
      std::vector<SYMBOL_TEXT> symbols_expected;
      for (SYMBOL_TEXT s : symbols_before) {
        if (s.section == c.section) {
          if (s.binding == OFSB_LOCAL || s.function) continue;
          s.kind = OFSK_UNDEFINED;
          s.section.clear();
        }
        symbols_expected.push_back(s);
      }
      of = vxtest::open(out);
      ASSERT_NE(of, nullptr);
      EXPECT_EQ(sections_of(of), sections_expected);
      const std::vector<SYMBOL_TEXT> symbols_after = symbols_of(of);
      EXPECT_EQ(symbols_after.size(), symbols_expected.size());
      for (const SYMBOL_TEXT& s : symbols_expected)
        EXPECT_NE(std::find(symbols_after.begin(), symbols_after.end(), s), symbols_after.end()) << s;
      if (!in.program && std::string(c.section) == ".data") {
        // A relocation of .text against a symbol of .data still names it, now undefined.
        OF_RELOC_TABLE* rt = section(of, ".text")->reloc_table(0);
        ASSERT_NE(rt, nullptr);
        ASSERT_NE(rt->relnum(), 0u);
        EXPECT_STREQ(rt->reloc(0)->sym_name(), "_global_data_long_name");
      }
      if (in.version == 3 && !in.program) {
        EXPECT_EQ(expect_groups_agree(of, ".grp"), std::vector<std::string>{".grptxt"});
      }
      EXPECT_FALSE(of->error_is_set()) << of->error_text();
      delete of;
      if (in.program) expect_runs_as_hello(out);
    }
  }
}

// ---------------------------------------------------------------- sections of a linked file

// The sections of a linked file keep their addresses: an edit that makes two of them share memory
// (where they run, or where the loader writes their bytes) is refused at the save, naming both, and
// the destination keeps what it held; the edit undone, the model saves as the file with no edit. Edits that leave every section its own memory are saved, and
// the programs still run; so is any layout of a file that is not linked.
TEST(VxcoffEdits, SectionsOfALinkedFileDoNotShareMemory) {
  struct CASE {
    bool program;
    const char* what;
    bool refused;
    std::function<void(OBJECT_FILE*)> edit;
    std::vector<std::string> named = {};  // sections the refusal names
  };
  auto grow = [](const char* name, unsigned long by) {
    return [=](OBJECT_FILE* of) {
      OF_SECTION* s = section(of, name);
      s->set_size(s->size() + by);
    };
  };
  auto move_onto = [](const char* name, const char* onto) {
    return [=](OBJECT_FILE* of) {
      OF_SECTION* s = section(of, name);
      OF_SECTION* o = section(of, onto);
      s->set_run_addr(o->run_addr());
      s->set_load_addr(o->load_addr());
    };
  };
  auto new_at = [](unsigned long addr) {
    return [=](OBJECT_FILE* of) {
      OF_SECTION* s = of->section_table()->new_section(".added");
      s->set_data();
      const unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
      s->write_to_raw_data(bytes, sizeof bytes, 0);
      s->set_run_addr(addr);
      s->set_load_addr(addr);
    };
  };
  auto load_at = [](const char* name, const char* onto, long by) {
    return [=](OBJECT_FILE* of) {
      OF_SECTION* s = section(of, name);
      s->set_load_addr((onto ? section(of, onto)->load_addr() : s->run_addr()) + by);
    };
  };
  const CASE cases[] = {
      {true, ".const loaded at 0x8100, over .text", true,
       [](OBJECT_FILE* of) { section(of, ".const")->set_load_addr(0x8100); }, {".text", ".const"}},
      {true, ".text loaded onto .const", true, load_at(".text", ".const", 0), {".text", ".const"}},
      {true, ".const loaded over the end of .fini", true, load_at(".const", ".fini", 0x10), {".fini", ".const"}},
      // Its bytes are zeros: where it runs it reads as it did.
      {true, ".eh_frame loaded 2 bytes past where it runs", false, load_at(".eh_frame", nullptr, 2)},
      {true, ".eh_frame loaded in free memory", false, load_at(".eh_frame", nullptr, 0x00400000)},
      {true, ".text grown by 8 over .fini", true, grow(".text", 8)},
      {true, ".const grown over the sections after it", true, grow(".const", 0x2000)},
      {true, ".const moved onto .text", true, move_onto(".const", ".text")},
      {true, "a new section at 0x8100, in .text", true, new_at(0x8100)},
      {true, ".stack grown at the end of memory", false, grow(".stack", 8)},
      {true, "a new section in free memory", false, new_at(0x00400000)},
      {false, ".data grown over .bss", true, grow(".data", 0x100)},
      {false, ".bss grown over .noload", true, grow(".bss", 0x2000)},
      {false, ".data moved onto .text", true, move_onto(".data", ".text")},
      {false, "a new section at 0x8010, in .text", true, new_at(0x8010)},
      {false, ".text grown into the gap after it", false, grow(".text", 0x20)},
      {false, ".data moved onto .text of a file made relocatable", false,
       [&](OBJECT_FILE* of) {
         of->set_file_type(1);
         move_onto(".data", ".text")(of);
       }},
  };
  for (const INPUT& in : inputs(true, true)) {
    for (const CASE& c : cases) {
      if (c.program != in.program) continue;
      SCOPED_TRACE(in.label + ", " + c.what);
      OBJECT_FILE* of = vxtest::open(in.path);
      ASSERT_NE(of, nullptr);
      // Where each section lies, to undo the edit after a refusal.
      struct PLACE {
        unsigned long run, load, size;
      };
      std::vector<PLACE> places;
      OF_SECTION_TABLE* table = of->section_table();
      for (unsigned i = 0; i < table->scnnum(); ++i)
        places.push_back({table->section(i)->run_addr(), table->section(i)->load_addr(), table->section(i)->size()});
      c.edit(of);
      EXPECT_FALSE(of->error_is_set()) << of->error_text();
      DESTINATION dest(std::string("overlap ") + c.what + " " + in.label + ".out");
      if (c.refused) {
        EXPECT_EQ(of->save_obj(dest.path.c_str()), -1);
        const std::string error = of->error_text();
        EXPECT_NE(error.find("would share memory; the sections of a linked file cannot move"), std::string::npos)
            << error;
        if (!c.named.empty()) {
          const std::string both = "sections \"" + c.named[0] + "\" (";
          EXPECT_NE(error.find(both), std::string::npos) << error;
          EXPECT_NE(error.find(") and \"" + c.named[1] + "\" ("), std::string::npos) << error;
        }
        EXPECT_TRUE(dest.unchanged());
        // Undone, the edit leaves the model to save as the file with no edit: the refusal changed
        // nothing of it.
        for (unsigned i = table->scnnum(); i-- > places.size();) table->delete_section(i);
        for (unsigned i = 0; i < places.size(); ++i) {
          OF_SECTION* s = table->section(i);
          if (s->size() != places[i].size) s->set_size(places[i].size);
          s->set_run_addr(places[i].run);
          s->set_load_addr(places[i].load);
        }
        EXPECT_EQ(oftest::undone_edit_saves_as_input(of, in.path, out_path(std::string("undone ") + c.what + " " + in.label)
                                                                       .substr(oftest::temp_dir().size() + 1)),
                  "");
      } else {
        EXPECT_EQ(of->save_obj(dest.path.c_str()), 0) << of->error_text();
        EXPECT_FALSE(of->error_is_set()) << of->error_text();
      }
      delete of;
      if (in.program && !c.refused) expect_runs_as_hello(dest.path);
    }
  }
}

// ---------------------------------------------------------------- refused saves

// What a caller names the model's objects by: each section by its index and each symbol by its
// slot (deleted ones still in their places until a save purges them), and each group's signature.
std::vector<std::string> places_of(OBJECT_FILE* of) {
  std::vector<std::string> out;
  char text[256];
  OF_SECTION_TABLE* t = of->section_table();
  for (unsigned i = 0; i < t->scnnum(); ++i) {
    OF_SECTION* s = t->section(i);
    const bool deleted = t->is_deleted(s);
    std::snprintf(text, sizeof text, "section %u %p %s%s", i, static_cast<void*>(s), deleted ? "" : s->name(),
                  deleted ? "(deleted)" : "");
    out.push_back(text);
    OF_GROUP_TABLE* g = deleted ? nullptr : s->group_api();
    if (g) {
      std::snprintf(text, sizeof text, "group %u signature %p", i, static_cast<void*>(g->symbol()));
      out.push_back(text);
    }
  }
  OF_SYMBOL_TABLE* y = of->symbol_table();
  for (unsigned i = 0; i < y->symnum(); i = y->next_symbol_id(i)) {
    std::snprintf(text, sizeof text, "symbol %u %p %s%s", i, static_cast<void*>(y->symbol(i)),
                  y->symbol(i) ? y->symbol(i)->name() : "", y->is_deleted(i) ? " (deleted)" : "");
    out.push_back(text);
  }
  return out;
}

// A save refused (sections moved onto each other's memory, a group without its signature, scopes
// that no longer balance, a build attribute without a tag) leaves the model as it was: every
// section at its index, the deleted ones still pending, every symbol in its slot, each group with
// its signature. A refused edit undone by the index it was made by then saves as the same edits
// without it save on a fresh read.
TEST(VxcoffEdits, ARefusedSaveLeavesTheModelAsItWas) {
  typedef std::function<void(OBJECT_FILE*)> EDIT;
  struct CASE {
    const char* what;
    bool program;
    int version;                // 0: every version
    EDIT kept;                  // made before the refused edit, and kept
    EDIT refused;               // the edit the save refuses
    std::string says;           // in the refusal
    // The refused edit undone by the index it was made by, on a model read from `input` (none: the
    // refusal stands, no edit undoes it).
    std::function<void(OBJECT_FILE*, const std::string& input)> undo;
  };
  auto nothing = [](OBJECT_FILE*) {};
  auto delete_section = [](unsigned i) { return [=](OBJECT_FILE* of) { of->section_table()->delete_section(i); }; };
  // Section `i` loaded where section `onto` is loaded, and back where it was.
  auto load_onto = [](unsigned i, unsigned onto) {
    return [=](OBJECT_FILE* of) {
      of->section_table()->section(i)->set_load_addr(of->section_table()->section(onto)->load_addr());
    };
  };
  auto load_back = [](unsigned i) {
    return [=](OBJECT_FILE* of, const std::string& input) {
      OBJECT_FILE* fresh = vxtest::open(input);
      of->section_table()->section(i)->set_load_addr(fresh->section_table()->section(i)->load_addr());
      delete fresh;
    };
  };
  auto delete_symbol = [](const char* name) {
    return [=](OBJECT_FILE* of) { of->symbol_table()->delete_symbol(of->symbol_table()->symbol_name(name)->id()); };
  };
  // The first build attribute given another tag.
  auto tag_as = [](unsigned long tag) -> EDIT {
    return [=](OBJECT_FILE* of) {
      OFBA_ATTR* a = of->build_attributes()->vscn(0)->attrlist(0)->attr(0);
      a->set_tag(tag);
      of->build_attributes()->set_modified();
    };
  };
  const std::string hello_v2 = converted_hello("k3000-be", 2);
  const std::string overlap = "would share memory; the sections of a linked file cannot move";
  const std::vector<CASE> cases = {
      // .data (1) loaded onto .text (0), back by index.
      {"a section loaded onto another", false, 0, nothing, load_onto(1, 0), overlap, load_back(1)},
      // .text (0) deleted, .data (1) loaded onto .bss (2): the purge of .text would renumber .data.
      {"a section deleted, another loaded onto a third", false, 0, delete_section(0), load_onto(1, 2), overlap,
       load_back(1)},
      {"a group's signature deleted", false, 3, nothing, delete_symbol("grp_sig"),
       "a symbol has not been specified for the group section .grp", nullptr},
      {"a function's symbol deleted, its scope symbols left", false, 0, nothing, delete_symbol("_main"),
       "debug symbols that delimit function and lexical block scopes are not balanced", nullptr},
      {"a build attribute without a tag", false, 3, nothing, tag_as(0x7fffff), "has no tag the vendor knows",
       [&](OBJECT_FILE* of, const std::string&) { tag_as(5)(of); }},
      // The program's .init (0) deleted, .text (1) loaded onto .fini (2).
      {"a program's section deleted, another loaded onto a third", true, 2, delete_section(0), load_onto(1, 2), overlap,
       load_back(1)},
  };
  std::vector<INPUT> all = inputs(true, false);
  all.push_back({"hello k3000-be v2", hello_v2, 2, true});
  for (const INPUT& in : all) {
    for (const CASE& c : cases) {
      if (c.program != in.program || (c.version && c.version != in.version)) continue;
      SCOPED_TRACE(in.label + ", " + c.what);
      OBJECT_FILE* of = vxtest::open(in.path);
      ASSERT_NE(of, nullptr);
      c.kept(of);
      c.refused(of);
      const std::vector<std::string> before = places_of(of);
      DESTINATION dest(std::string("refused ") + c.what + " " + in.label + ".out");
      EXPECT_EQ(of->save_obj(dest.path.c_str()), -1);
      EXPECT_NE(std::string(of->error_text()).find(c.says), std::string::npos) << of->error_text();
      EXPECT_TRUE(dest.unchanged());
      EXPECT_EQ(places_of(of), before);
      EXPECT_EQ(of->state(), OF_STATE_OPEN);
      // The refused edit undone by the index it was made by: the model saves as the kept edits do
      // on a fresh read.
      if (c.undo) {
        c.undo(of, in.path);
        of->clear_error();
        const std::string mine = out_path(std::string("undone ") + c.what + " " + in.label + ".out");
        EXPECT_EQ(of->save_obj(mine.c_str()), 0) << of->error_text();
        OBJECT_FILE* fresh = vxtest::open(in.path);
        c.kept(fresh);
        const std::string theirs = out_path(std::string("kept ") + c.what + " " + in.label + ".out");
        EXPECT_EQ(fresh->save_obj(theirs.c_str()), 0) << fresh->error_text();
        delete fresh;
        EXPECT_EQ(vxtest::first_difference(oftest::read_file(mine), oftest::read_file(theirs)), "equal");
      }
      delete of;
    }
  }
}

// ---------------------------------------------------------------- groups

// A group section's member list and its members' STYP_IN_GROUP flags agree in the saved file, after
// members are added and deleted and after the group section itself is deleted; a group left
// without members leaves the file.
TEST(VxcoffEdits, GroupMembersAndTheirFlagsAgree) {
  struct CASE {
    const char* what;
    std::function<void(OBJECT_FILE*)> edit;
    std::vector<std::string> members;  // of .grp after the save; none: the group section is gone
  };
  auto group = [](OBJECT_FILE* of) { return section(of, ".grp")->group_api(); };
  const CASE cases[] = {
      {"the only member deleted", [&](OBJECT_FILE* of) { group(of)->delete_member(section(of, ".grptxt")); }, {}},
      {"the group section deleted",
       [](OBJECT_FILE* of) { of->section_table()->delete_section(section(of, ".grp")->id()); },
       {}},
      {"a member added, the first deleted",
       [&](OBJECT_FILE* of) {
         group(of)->add_member(section(of, ".data"));
         group(of)->delete_member(section(of, ".grptxt"));
       },
       {".data"}},
      {"a member added", [&](OBJECT_FILE* of) { group(of)->add_member(section(of, ".data")); }, {".grptxt", ".data"}},
  };
  for (const INPUT& in : inputs(true, false, [](int v) { return v == 3; })) {
    for (const CASE& c : cases) {
      SCOPED_TRACE(in.label + ", " + c.what);
      OBJECT_FILE* of = vxtest::open(in.path);
      ASSERT_NE(of, nullptr);
      c.edit(of);
      const std::string out = out_path(std::string("group ") + c.what + " " + in.label + ".out");
      EXPECT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
      EXPECT_FALSE(of->error_is_set()) << of->error_text();
      delete of;
      of = vxtest::open(out);
      ASSERT_NE(of, nullptr);
      EXPECT_EQ(expect_groups_agree(of, ".grp"), c.members);
      EXPECT_EQ(section(of, ".grp") != nullptr, !c.members.empty());
      EXPECT_NE(section(of, ".grptxt"), nullptr);
      EXPECT_FALSE(of->error_is_set()) << of->error_text();
      delete of;
    }
  }
}

// ---------------------------------------------------------------- what the older versions cannot hold

// Format versions 1 and 2 hold neither build attributes (their section's name is longer than 8
// characters) nor groups (their flag lies above the 16 bits of the section flags): asking for one
// is refused with a message, and the model and the saved file hold no trace of it.
TEST(VxcoffEdits, OlderVersionsRefuseWhatTheyCannotHold) {
  struct CASE {
    const char* what;
    std::function<bool(OBJECT_FILE*)> made;  // true when the request answered something
  };
  const CASE cases[] = {
      {"build attributes", [](OBJECT_FILE* of) { return of->build_attributes() != nullptr; }},
      {"a new group", [](OBJECT_FILE* of) { return of->section_table()->new_group(".grp2") != nullptr; }},
  };
  for (const INPUT& in : inputs(true, true, [](int v) { return v < 3; })) {
    for (const CASE& c : cases) {
      SCOPED_TRACE(in.label + ", " + c.what);
      OBJECT_FILE* of = vxtest::open(in.path);
      ASSERT_NE(of, nullptr);
      const std::vector<SECTION_TEXT> before = sections_of(of);
      EXPECT_FALSE(c.made(of));
      EXPECT_TRUE(of->error_is_set());
      EXPECT_EQ(of->section_table()->scnnum(), before.size());
      const std::string out = out_path(std::string("refused ") + c.what + " " + in.label + ".out");
      EXPECT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
      EXPECT_TRUE(of->error_is_set());  // the refusal stays for the caller to see
      delete of;
      of = vxtest::open(out);
      ASSERT_NE(of, nullptr);
      EXPECT_EQ(sections_of(of), before);
      delete of;
    }
  }
}

}  // namespace
