// Relocatable objects compiled at test time (i386 and ARM, C and C++, DWARF 2 and 3, with and
// without optimisation, function sections and COMDAT groups) saved by the editor with relocations:
// every entry, line row, frame row and location list (with its views) is the compiler's,
// llvm-dwarfdump --verify finds nothing, and a program linked from the saved objects has the
// debug information of the one linked from the compiler's objects. A save without relocations is
// refused for them and changes nothing; so is every save of a file whose units are of DWARF 4 or 5.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "dwarf/DWARF04/dw_const.h"
#include "dwarf/DWARF04/dw_loc.h"
#include "dwarf/tests/dw_test_util.h"
#include "objfile/OBJEDIT04/of_reloc.h"

using namespace DWE;

namespace {

// Two C++ units that share a class template, inline functions and virtual functions: their code
// and tables are COMDAT groups in both objects, one copy of each is kept by the linker.
const char* cpp_common() {
  return "namespace geo {\n"
         "template <class T> struct vec {\n"
         "  T x, y;\n"
         "  T dot(const vec& o) const { return x * o.x + y * o.y; }\n"
         "};\n"
         "struct shape {\n"
         "  int id = 1;\n"
         "  virtual int area() const { return id; }\n"
         "};\n"
         "struct rect : shape {\n"
         "  int w, h;\n"
         "  rect(int a, int b) : w(a), h(b) {}\n"
         "  int area() const override { return w * h + id; }\n"
         "};\n"
         "inline int twice(int v) { return v + v; }\n"
         "}  // namespace geo\n";
}

std::string cpp_a() {
  return std::string(cpp_common()) +
         "int use_a(int n) {\n"
         "  geo::vec<int> v{n, n + 1};\n"
         "  geo::rect r(n, 2);\n"
         "  const geo::shape& s = r;\n"
         "  return v.dot(v) + s.area() + geo::twice(n);\n"
         "}\n";
}

std::string cpp_b() {
  return std::string(cpp_common()) +
         "int use_a(int n);\n"
         "static int sum(const geo::vec<long>& v) { return (int)v.dot(v); }\n"
         "int main() {\n"
         "  geo::rect r(3, 4);\n"
         "  geo::vec<long> v{2, 5};\n"
         "  return use_a(3) + r.area() + sum(v) + geo::twice(r.w);\n"
         "}\n";
}

struct SAVE_CASE {
  const char* label;
  const char* compiler;  // compiles the case's sources
  const char* flags;
  bool cpp;              // two C++ units, else one C unit
  const char* link;      // links the objects (their names and -o follow)
};

const char* const kArmLink = "arm-none-eabi-gcc -nostdlib -Wl,-e,main";

const std::vector<SAVE_CASE>& save_cases() {
  static const std::vector<SAVE_CASE> list = {
      {"i386_c_dw2_O0", "gcc -m32", "-gdwarf-2 -O0", false, "gcc -m32"},
      {"i386_c_dw3_O2", "gcc -m32", "-gdwarf-3 -O2", false, "gcc -m32"},
      {"i386_cpp_dw3_O0_fs", "g++ -m32", "-gdwarf-3 -O0 -ffunction-sections -fno-exceptions -fno-rtti", true,
       "gcc -m32"},
      {"arm_c_dw3_O0", "arm-none-eabi-gcc", "-gdwarf-3 -O0", false, kArmLink},
      {"arm_be_c_dw2_O2_g3", "arm-none-eabi-gcc", "-g3 -gdwarf-2 -gstrict-dwarf -O2 -fno-reorder-functions -mbig-endian", false,
       "arm-none-eabi-gcc -mbig-endian -nostdlib -Wl,-e,main"},
      {"arm_cpp_dw3_O2_fs", "arm-none-eabi-g++",
       "-gdwarf-3 -O2 -ffunction-sections -fdata-sections -fno-exceptions -fno-rtti", true, kArmLink},
  };
  return list;
}

// The case's objects; none when its compiler is not there.
std::vector<std::string> case_objects(const SAVE_CASE& c) {
  const std::string tool = std::string(c.compiler).substr(0, std::string(c.compiler).find(' '));
  if (!oftest::have_tool(tool)) return {};
  const std::string command = std::string(c.compiler) + " " + c.flags + " -c -o %o %i";
  std::vector<std::string> objects;
  if (c.cpp) {
    objects.push_back(dwtest::build_file(std::string(c.label) + "_a.o", ".cpp", cpp_a(), command));
    objects.push_back(dwtest::build_file(std::string(c.label) + "_b.o", ".cpp", cpp_b(), command));
  } else {
    objects.push_back(dwtest::build_file(std::string(c.label) + ".o", ".c", dwtest::linkable_c_source(), command));
  }
  for (const std::string& o : objects)
    if (o.empty()) ADD_FAILURE() << "cannot build " << c.label;
  return objects;
}

// Entries, line rows, frame rows, location lists and macros of two files are the same (offsets,
// forms and the order of attributes and lists aside).
void expect_same_dwarf(const std::string& want, const std::string& got) {
  const auto before = dwtest::normalized_dies(want);
  const auto after = dwtest::normalized_dies(got);
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(before.size(), after.size());
  EXPECT_EQ(dwtest::first_entry_difference(before, after), "");
  const auto rows_before = dwtest::sorted_readelf_rows(want);
  const auto rows_after = dwtest::sorted_readelf_rows(got);
  EXPECT_FALSE(rows_before.empty());
  EXPECT_TRUE(rows_before == rows_after) << rows_before.size() << " rows before, " << rows_after.size() << " after";
  EXPECT_EQ(dwtest::frame_rows(want), dwtest::frame_rows(got));
  EXPECT_EQ(dwtest::loc_lists(want), dwtest::loc_lists(got));
  EXPECT_EQ(dwtest::entry_expressions(want), dwtest::entry_expressions(got));
  EXPECT_EQ(oftest::run("readelf -W --debug-dump=macro " + want + " | grep DW_MACINFO"),
            oftest::run("readelf -W --debug-dump=macro " + got + " | grep DW_MACINFO"));
}

// The address ranges of a linked program's .debug_aranges cover every function with code, and lie
// in the ranges of the program linked from the compiler's objects.
void expect_aranges_cover_functions(const std::string& want, const std::string& got) {
  const auto theirs = dwtest::readelf_aranges(want);
  const auto mine = dwtest::readelf_aranges(got);
  ASSERT_FALSE(mine.empty());
  auto covered = [](const std::vector<std::pair<uint64_t, uint64_t>>& ranges, uint64_t low, uint64_t high) {
    for (const auto& r : ranges)
      if (r.first <= low && high <= r.first + r.second) return true;
    return false;
  };
  for (const auto& r : mine) EXPECT_TRUE(covered(theirs, r.first, r.first + r.second)) << std::hex << r.first;
  for (const auto& f : dwtest::dwarfdump_subprograms(got)) {
    auto low = f.second.find("DW_AT_low_pc");
    if (low == f.second.end()) continue;
    const uint64_t address = std::stoull(low->second, nullptr, 16);
    if (address == 0) continue;  // a function of a COMDAT group the linker dropped
    EXPECT_TRUE(covered(mine, address, address + 1)) << "no address range for 0x" << std::hex << address;
  }
}

// Saves a relocatable object through the editor: without relocations (refused, nothing changed),
// then with them, first to a full disk (the save fails with the reason, and the model, whole,
// saves after). Answers the saved file.
std::string save_object(const std::string& path, const std::string& out) {
  std::unique_ptr<OFE::OBJECT_FILE> of(OFE::OBJECT_FILE::new_OBJECT_FILE(path.c_str()));
  EXPECT_NE(of, nullptr);
  if (!of) return "";
  {
    DWARF_EDITOR editor(of.get());
    editor.load();
    const auto before = dwtest::dwarf_snapshot(of.get());
    EXPECT_NE(editor.save(false), 0);
    EXPECT_TRUE(editor.error_is_set());
    EXPECT_NE(std::string(editor.error_msg()).find("relocations"), std::string::npos) << editor.error_msg();
    EXPECT_TRUE(dwtest::dwarf_snapshot(of.get()) == before) << "a refused save changed the file";
    editor.clear_error();
    EXPECT_EQ(editor.save(true), 0) << editor.error_msg();
    EXPECT_EQ(editor.error_code(), 0) << editor.error_msg();
  }
  EXPECT_EQ(of->save_obj("/dev/full"), -1);
  EXPECT_STREQ(of->error_text(), "an error occurred while writing \"/dev/full\": No space left on device");
  of->clear_error();
  EXPECT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
  return out;
}

// Every relocation of a DWARF section names a symbol and has a type.
void expect_relocations_named(const std::string& path) {
  size_t count = 0;
  for (const oftest::RE_RELOC& r : oftest::readelf_relocs(path)) {
    if (r.section.rfind(".rel.debug", 0) != 0 && r.section.rfind(".rela.debug", 0) != 0) continue;
    ++count;
    EXPECT_NE(r.info & 0xff, 0u) << r.section << " at 0x" << std::hex << r.offset << ": a relocation without type";
    EXPECT_NE(r.info >> 8, 0u) << r.section << " at 0x" << std::hex << r.offset << ": a relocation without symbol";
  }
  EXPECT_GT(count, 0u);
}

TEST(DwarfObjectSave, CompiledObjectsSaveWithRelocationsAndLinkTheSame) {
  if (!oftest::have_tool("llvm-dwarfdump")) GTEST_SKIP() << "no llvm-dwarfdump";
  size_t built = 0;
  for (const SAVE_CASE& c : save_cases()) {
    SCOPED_TRACE(c.label);
    const std::vector<std::string> objects = case_objects(c);
    if (objects.empty()) continue;
    ++built;
    std::string originals, saveds;
    for (size_t i = 0; i < objects.size(); ++i) {
      SCOPED_TRACE(objects[i]);
      const std::string out = save_object(objects[i], oftest::temp_dir() + "/" + c.label + "_" + std::to_string(i) + ".o");
      expect_relocations_named(out);
      EXPECT_EQ(dwtest::new_verify_errors(objects[i], out), std::vector<std::string>());
      expect_same_dwarf(objects[i], out);
      originals += " " + objects[i];
      saveds += " " + out;
    }
    // Linked: the saved objects give the program the compiler's objects give.
    const std::string base = oftest::temp_dir() + "/" + c.label;
    ASSERT_TRUE(dwtest::link_original_and_saved(c.link, originals, saveds, base));
    EXPECT_EQ(dwtest::new_verify_errors(base + "_orig.elf", base + "_saved.elf"), std::vector<std::string>());
    expect_same_dwarf(base + "_orig.elf", base + "_saved.elf");
    expect_aranges_cover_functions(base + "_orig.elf", base + "_saved.elf");
  }
  if (built == 0) GTEST_SKIP() << "no compiler";
}

// ---------------------------------------------------------------- the shared programs' sources

// The sources of the shared Korrin programs, by name.
std::vector<std::string> program_sources() {
  std::vector<std::string> names;
  for (const std::string& line :
       oftest::split_lines(oftest::run(std::string("ls ") + KORRIN_SHARED_DIR + "/programs/src/")))
    if (line.size() > 2 && line.compare(line.size() - 2, 2, ".c") == 0) names.push_back(line.substr(0, line.size() - 2));
  if (names.empty()) names.push_back("none");  // a test that says the sources are missing
  return names;
}

// A compiler of the unedited saves: what it is, how it compiles.
struct SOURCE_BUILD {
  const char* label;
  const char* compile;  // -O and -gdwarf follow
};

const SOURCE_BUILD kSourceBuilds[] = {
    {"i386", "gcc -m32"},
    {"arm_le", "arm-none-eabi-gcc -mlittle-endian"},
    {"arm_be", "arm-none-eabi-gcc -mbig-endian"},
};

class ProgramSource : public ::testing::TestWithParam<std::string> {};

// A shared program's source compiled for i386 and ARM in both byte orders, at -O0 and -O2, with
// DWARF 2 and 3, saved unedited with relocations: saved, llvm-dwarfdump --verify finds nothing the
// compiler's object did not have, and the dumps say what the compiler's said. Optimised code holds
// expressions whose branches lie after typed operations that name base types by unit offset:
// they grow as the entries move, and the branches follow.
TEST_P(ProgramSource, SavesUneditedInEveryBuild) {
  const std::string source = std::string(KORRIN_SHARED_DIR) + "/programs/src/" + GetParam() + ".c";
  ASSERT_TRUE(oftest::file_exists(source)) << source;
  if (!oftest::have_tool("llvm-dwarfdump")) GTEST_SKIP() << "no llvm-dwarfdump";
  const std::string text = oftest::read_file(source);
  size_t built = 0;
  for (const SOURCE_BUILD& b : kSourceBuilds) {
    if (!oftest::have_tool(std::string(b.compile).substr(0, std::string(b.compile).find(' ')))) continue;
    for (const char* optimise : {"-O0", "-O2"})
      for (const char* version : {"-gdwarf-2", "-gdwarf-3"}) {
        const std::string label = GetParam() + "_" + b.label + optimise + version;
        SCOPED_TRACE(label);
        const std::string object = dwtest::build_file(
            label + ".o", ".c", text, std::string(b.compile) + " " + optimise + " " + version + " -c -o %o %i");
        ASSERT_FALSE(object.empty());
        ++built;
        const std::string out = oftest::temp_dir() + "/" + label + ".o";
        {
          std::unique_ptr<OFE::OBJECT_FILE> of(OFE::OBJECT_FILE::new_OBJECT_FILE(object.c_str()));
          ASSERT_NE(of, nullptr);
          DWARF_EDITOR editor(of.get());
          editor.load();
          ASSERT_EQ(editor.save(true), 0) << editor.error_msg();
          ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
        }
        EXPECT_EQ(dwtest::new_verify_errors(object, out), std::vector<std::string>());
        expect_same_dwarf(object, out);
      }
  }
  if (built == 0) GTEST_SKIP() << "no compiler";
}

INSTANTIATE_TEST_SUITE_P(Shared, ProgramSource, ::testing::ValuesIn(program_sources()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace

namespace {

// What the editor holds of a file, independent of offsets and of the sections entries lie in: per
// entry its tag, the section it describes and its attributes (entries named by tag and qualified
// name, lists by their entries, blocks by their bytes), as a sorted list.
std::vector<std::string> entry_texts(DWARF_EDITOR* editor) {
  std::vector<std::string> out;
  dwtest::walk_dies(editor, [&](DW_INFO_DIE* d, int) {
    std::vector<std::string> attrs;
    for (DW_INFO_DIE::ATTR* a = d->attrs(); a; a = a->next) {
      if (a->code == DW_AT_sibling || a->code == DW_AT_stmt_list || a->code == DW_AT_macro_info ||
          a->code == DW_AT_GNU_locviews)
        continue;
      std::string v = std::to_string(a->code) + "=";
      if (a->string()) {
        v += a->string();
      } else if (a->value_class == AV_DIEREF) {
        v += a->die() ? "<" + std::to_string(a->die()->tag()) + " " + a->die()->name(true) + ">" : "<none>";
      } else if (a->block()) {
        for (uint32_t i = 0; i < a->block()->size(); ++i) v += dwtest::hex_id(a->block()->mempool()[i]) + " ";
      } else if (a->value_class == AV_LOCLIST || a->value_class == AV_RANGELIST) {
        if (!a->list()) v += "<no list>";
        for (DW_LOC_LIST::ENTRY* e : a->list() ? a->list()->entries() : std::vector<DW_LOC_LIST::ENTRY*>()) {
          v += "[" + dwtest::hex_id(e->low_pc_m) + "," + dwtest::hex_id(e->high_pc_m) + ")";
          if (e->block_m)
            for (uint32_t i = 0; i < e->block_m->size(); ++i) v += dwtest::hex_id(e->block_m->mempool()[i]) + " ";
        }
      } else {
        v += dwtest::hex_id(a->value);
      }
      attrs.push_back(v);
    }
    std::sort(attrs.begin(), attrs.end());
    // (A unit entry's section is what its addresses say; not all of them have addresses.)
    OFE::OF_SECTION* in = d->tag() == DW_TAG_compile_unit ? nullptr : d->refd_section();
    std::string s = std::to_string(d->tag()) + " in " + (in ? in->name() : "-");
    for (const std::string& a : attrs) s += " " + a;
    out.push_back(s);
  });
  std::sort(out.begin(), out.end());
  return out;
}

// Two sorted lists of texts are the same; what only one of them holds is shown.
void expect_same_texts(const std::vector<std::string>& want, const std::vector<std::string>& got) {
  std::vector<std::string> missing, added;
  std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(missing));
  std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(added));
  std::string text;
  for (const std::string& s : missing) text += "  lost:  " + s + "\n";
  for (const std::string& s : added) text += "  added: " + s + "\n";
  EXPECT_EQ(text, "");
}

// A compiled object split into subsections (one per code and data section, types per file, base
// types), saved with relocations: the editor reads the saved file back whole, its groups are
// there, and it links.
TEST(DwarfObjectSave, SplitObjectReadsBackWholeAndLinks) {
  struct SPLIT {
    const char* label;
    const char* compile;
    const char* link;
  };
  const SPLIT splits[] = {
      {"split_arm", "arm-none-eabi-gcc -gdwarf-3 -O2 -ffunction-sections -fdata-sections -c -o %o %i", kArmLink},
      {"split_i386", "gcc -m32 -gdwarf-3 -O1 -c -o %o %i", "gcc -m32"},
  };
  size_t built = 0;
  for (const SPLIT& c : splits) {
    SCOPED_TRACE(c.label);
    if (!oftest::have_tool(std::string(c.compile).substr(0, std::string(c.compile).find(' ')))) continue;
    const std::string object =
        dwtest::build_file(std::string(c.label) + ".o", ".c", dwtest::linkable_c_source(), c.compile);
    ASSERT_FALSE(object.empty());
    ++built;
    const std::string out = oftest::temp_dir() + "/" + c.label + ".o";
    std::vector<std::string> written;
    size_t subsections = 0;
    {
      std::unique_ptr<OFE::OBJECT_FILE> of(OFE::OBJECT_FILE::new_OBJECT_FILE(object.c_str()));
      DWARF_EDITOR editor(of.get());
      editor.load();
      const std::vector<std::string> before = entry_texts(&editor);
      editor.set_subsections_enabled(true);
      ASSERT_EQ(editor.make_subsections(), 0) << editor.error_msg();
      subsections = editor.infonum();
      EXPECT_GT(subsections, 3u);
      std::set<std::string> names;
      for (unsigned i = 0; i < editor.infonum(); ++i) names.insert(editor.section(DWK_INFO, i)->name());
      EXPECT_EQ(names.size(), subsections) << "two subsections of one name";
      ASSERT_EQ(editor.save(true), 0) << editor.error_msg();
      written = entry_texts(&editor);
      // A unit entry for each subsection, and copies of the base types that typed expression
      // operations name by unit offset in the subsections of code.
      EXPECT_GE(written.size(), before.size() - 1 + subsections);
      ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
    }
    // Read back: every entry, its references resolved, its lists and blocks as written.
    {
      dwtest::OPENED back(out);
      EXPECT_EQ(back.editor->error_code(), 0) << back.editor->error_msg();
      EXPECT_EQ(back.editor->infonum(), subsections);
      expect_same_texts(written, entry_texts(back.editor));
    }
    // Each .debug_info subsection is in a group, and the groups survived the save.
    const std::vector<oftest::RE_GROUP> groups = oftest::readelf_groups(out);
    EXPECT_GE(groups.size(), subsections);
    for (const oftest::RE_GROUP& g : groups) EXPECT_FALSE(g.members.empty()) << g.name;
    expect_relocations_named(out);
    int st = 0;
    const std::string log = oftest::run(std::string(c.link) + " " + out + " -o " + out + ".elf", &st);
    EXPECT_EQ(st, 0) << log;
    EXPECT_EQ(log, "");
  }
  if (built == 0) GTEST_SKIP() << "no compiler";
}

}  // namespace

namespace {

// A save that cannot write what the file holds is refused, with relocations and without, and
// leaves the file as it was: units of DWARF 4 and 5 (the editor reads versions 2 and 3, and says
// so when loading), sections it does not model that refer to the ones it writes, relocations it
// does not write.
TEST(DwarfObjectSave, WhatCannotBeWrittenIsRefusedAndLeftAsItWas) {
  const std::string newlib_program =
      "#include <stdio.h>\n"
      "static int square(int v) { return v * v; }\n"
      "int main(void) { printf(\"%d\\n\", square(7)); return 0; }\n";
  const std::string tls_source = "__thread int per_thread = 4;\nint get(void) { return per_thread; }\n";
  const struct {
    const char* label;
    const char* tool;
    std::string source;
    const char* command;
    const char* load_error;   // what loading reports, "" for nothing
    const char* save_error;   // what a save with relocations reports
  } cases[] = {
      {"refused_i386_dw4.o", "gcc", dwtest::linkable_c_source(), "gcc -m32 -gdwarf-4 -O1 -c -o %o %i",
       "is of DWARF version 4", "is of DWARF version 4"},
      {"refused_arm_dw5.o", "arm-none-eabi-gcc", dwtest::linkable_c_source(), "arm-none-eabi-gcc -g -O1 -c -o %o %i",
       "is of DWARF version 5", "is of DWARF version 5"},
      {"refused_arm_newlib.elf", "arm-none-eabi-gcc", newlib_program,
       "arm-none-eabi-gcc -g -gdwarf-3 -O1 --specs=nosys.specs -o %o %i", "is of DWARF version 5",
       "is of DWARF version 5"},
      {"refused_arm_macro.o", "arm-none-eabi-gcc", dwtest::linkable_c_source(),
       "arm-none-eabi-gcc -g3 -gdwarf-3 -O1 -c -o %o %i", "", "section \".debug_macro\" is not one the editor writes"},
      {"refused_i386_tls.o", "gcc", tls_source, "gcc -m32 -gdwarf-3 -O0 -c -o %o %i", "", "R_386_TLS_LDO_32"},
  };
  size_t built = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (!oftest::have_tool(c.tool)) continue;
    const std::string path = dwtest::build_file(c.label, ".c", c.source, c.command);
    ASSERT_FALSE(path.empty());
    ++built;
    std::unique_ptr<OFE::OBJECT_FILE> of(OFE::OBJECT_FILE::new_OBJECT_FILE(path.c_str()));
    DWARF_EDITOR editor(of.get());
    editor.load();
    const auto before = dwtest::dwarf_snapshot(of.get());
    // Reading goes on: the units of versions 2 and 3 are there, the editor's version stays below 4.
    if (*c.load_error) {
      dwtest::walk_dies(&editor, [](DW_INFO_DIE* d, int) { d->attrs(); });
      EXPECT_NE(std::string(editor.error_msg()).find(c.load_error), std::string::npos) << editor.error_msg();
    } else {
      EXPECT_EQ(editor.error_code(), 0) << editor.error_msg();
    }
    EXPECT_LE(editor.dwarf_version(), 3);
    // The sections of later versions (.debug_line_str, .debug_loclists, ...) are not taken for line
    // programs, location lists or strings: the XML dump shows none of them and stays well-formed.
    if (*c.load_error) {
      dwtest::OPENED fresh(path);
      const std::string xml = oftest::temp_dir() + "/" + c.label + ".xml";
      const std::string text = dwtest::dump_text([&](FHM_FILE* out) { fresh.editor->save_xml(out); });
      for (const char* other : {".debug_line_str", ".debug_loclists", ".debug_rnglists", ".debug_str_offsets"})
        EXPECT_EQ(text.find(std::string("<name>") + other + "</name>"), std::string::npos) << other;
      oftest::write_file(xml, text);
      int st = 0;
      EXPECT_EQ(oftest::run("xmllint --noout " + xml, &st), "");
      EXPECT_EQ(st, 0);
    }
    EXPECT_NE(editor.save(true), 0);
    EXPECT_NE(std::string(editor.error_msg()).find(c.save_error), std::string::npos) << editor.error_msg();
    // Still refused once the error is cleared, and without relocations.
    editor.clear_error();
    EXPECT_NE(editor.save(true), 0);
    editor.clear_error();
    EXPECT_NE(editor.save(false), 0);
    EXPECT_TRUE(editor.error_is_set());
    EXPECT_TRUE(dwtest::dwarf_snapshot(of.get()) == before) << "a refused save changed the file";
  }
  if (built == 0) GTEST_SKIP() << "no compiler";
}

// A linked program that kept its relocations (--emit-relocs) saved without relocations: the
// rewritten sections' relocations, which named offsets of the old layout, are gone.
TEST(DwarfObjectSave, LinkedProgramKeepsNoRelocationsOfTheOldLayout) {
  if (!oftest::have_tool("arm-none-eabi-gcc")) GTEST_SKIP() << "no arm-none-eabi-gcc";
  if (!oftest::have_tool("readelf")) GTEST_SKIP() << "no readelf";
  if (!oftest::have_tool("llvm-dwarfdump")) GTEST_SKIP() << "no llvm-dwarfdump";
  const std::string path =
      dwtest::build_file("emit_relocs.elf", ".c", dwtest::linkable_c_source(),
                         std::string(kArmLink) + " -gdwarf-3 -O1 -Wl,--emit-relocs -o %o %i");
  ASSERT_FALSE(path.empty());
  size_t before = 0;
  for (const oftest::RE_RELOC& r : oftest::readelf_relocs(path)) before += r.section.rfind(".rel.debug", 0) == 0;
  ASSERT_GT(before, 0u);
  const std::string out = oftest::temp_dir() + "/emit_relocs_saved.elf";
  {
    std::unique_ptr<OFE::OBJECT_FILE> of(OFE::OBJECT_FILE::new_OBJECT_FILE(path.c_str()));
    DWARF_EDITOR editor(of.get());
    editor.load();
    EXPECT_EQ(editor.save(false), 0) << editor.error_msg();
    ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
  }
  for (const oftest::RE_RELOC& r : oftest::readelf_relocs(out))
    EXPECT_NE(r.section.rfind(".rel.debug", 0), 0u) << r.section << " at 0x" << std::hex << r.offset;
  EXPECT_EQ(dwtest::new_verify_errors(path, out), std::vector<std::string>());
  expect_same_dwarf(path, out);
}

}  // namespace
