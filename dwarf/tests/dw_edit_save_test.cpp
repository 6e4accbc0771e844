// Edits of objects compiled at test time (i386 and ARM, -O0 and -O2, DWARF 2 and 3) saved with
// relocations: each edit either lands (llvm-dwarfdump --verify finds nothing new, the change shows
// in its dumps, the object links into a program that runs) or the save fails naming the cause,
// with the DWARF as it was. Entries deleted while others still name them, units left without
// entries, lists made without their end, call-frame entries moved to another frame section, and
// attributes an entry has already.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <memory>
#include <regex>

#include "dwarf/DWARF04/dw_const.h"
#include "dwarf/DWARF04/dw_frame.h"
#include "dwarf/DWARF04/dw_loc.h"
#include "dwarf/tests/dw_test_util.h"

using namespace DWE;

namespace {

const uint16_t kBaseTypeTag = 0x24, kInlineAttr = 0x20;

const char* main_source() {
  return "extern int printf(const char*, ...);\n"
         "extern int twice(int v);\n"
         "typedef struct point { int x, y; struct point* next; } point_t;\n"
         "int counter = 3;\n"
         "int unused_global = 7;\n"
         "static inline int square(int v) { return v * v; }\n"
         "static int helper(point_t* p) {\n"
         "  int sum = 0;\n"
         "  for (; p; p = p->next) { int d = p->x - p->y; sum += square(d); }\n"
         "  return sum;\n"
         "}\n"
         "int walk(int n) {\n"
         "  point_t pts[2] = {{1, 5, 0}, {3, 4, 0}};\n"
         "  pts[0].next = n > 1 ? &pts[1] : 0;\n"
         "  return helper(pts) + twice(n) + counter;\n"
         "}\n"
         "int main(void) { printf(\"walk=%d\\n\", walk(counter)); return 0; }\n";
}

const char* other_source() {
  return "struct pair { int a, b; };\n"
         "int twice(int v) { struct pair p = {v, v}; return p.a + p.b; }\n";
}

// What the program prints, however its DWARF was edited.
const char* const kOutput = "walk=26\n";

struct BUILD {
  const char* label;
  const char* compile;  // compiles %i into %o
  const char* link;     // links into a program: the objects and "-o" follow
  const char* combine;  // links objects into one relocatable object: the objects and "-o" follow
  const char* machine;  // what runs it (oftest::launcher)
  bool optimised;
  int version;
  // Compiles oftest::corpus_sources::arm_linux_runtime() (%i) into %o, linked first; none needed.
  const char* runtime = nullptr;
};

const std::vector<BUILD>& builds() {
  static const char* const kBigArmLink = "arm-none-eabi-gcc -mbig-endian -nostdlib -static";
  static const std::vector<BUILD> list = {
      {"edit_i386_O0_dw2", "gcc -m32 -O0 -gdwarf-2 -fno-asynchronous-unwind-tables -c -o %o %i", "gcc -m32",
       "ld -m elf_i386 -r", "i386", false, 2},
      {"edit_i386_O2_dw3", "gcc -m32 -O2 -gdwarf-3 -fno-asynchronous-unwind-tables -c -o %o %i", "gcc -m32",
       "ld -m elf_i386 -r", "i386", true, 3},
      {"edit_arm_O0_dw3", "arm-none-eabi-gcc -O0 -gdwarf-3 -c -o %o %i", "arm-none-eabi-gcc -specs=rdimon.specs",
       "arm-none-eabi-ld -r", "arm", false, 3},
      {"edit_arm_O2_dw2", "arm-none-eabi-gcc -O2 -gdwarf-2 -gstrict-dwarf -c -o %o %i",
       "arm-none-eabi-gcc -specs=rdimon.specs", "arm-none-eabi-ld -r", "arm", true, 2},
      {"edit_armbe_O0_dw2", "arm-none-eabi-gcc -mbig-endian -O0 -gdwarf-2 -c -o %o %i", kBigArmLink,
       "arm-none-eabi-ld -EB -r", "armeb", false, 2, "arm-none-eabi-gcc -mbig-endian -O1 -c -o %o %i"},
      {"edit_armbe_O2_dw3", "arm-none-eabi-gcc -mbig-endian -O2 -gdwarf-3 -c -o %o %i", kBigArmLink,
       "arm-none-eabi-ld -EB -r", "armeb", true, 3, "arm-none-eabi-gcc -mbig-endian -O1 -c -o %o %i"},
  };
  return list;
}

std::string compiler_of(const BUILD& b) { return std::string(b.compile).substr(0, std::string(b.compile).find(' ')); }

// The command that links a build's objects into a program (the objects and "-o" follow).
std::string link_command(const BUILD& b) {
  if (!b.runtime) return b.link;
  const std::string runtime = dwtest::build_file(std::string(b.label) + "_runtime.o", ".c",
                                                 oftest::corpus_sources::arm_linux_runtime(), b.runtime);
  EXPECT_FALSE(runtime.empty()) << "cannot build the runtime of " << b.label;
  return std::string(b.link) + " " + runtime;
}

// The two objects of a build (main_source, other_source); empty when its compiler is not here.
std::vector<std::string> build_objects(const BUILD& b) {
  if (!oftest::have_tool(compiler_of(b))) return {};
  std::vector<std::string> objects = {
      dwtest::build_file(std::string(b.label) + "_main.o", ".c", main_source(), b.compile),
      dwtest::build_file(std::string(b.label) + "_other.o", ".c", other_source(), b.compile)};
  for (const std::string& o : objects)
    if (o.empty()) ADD_FAILURE() << "cannot build " << b.label;
  return objects;
}

// Links the objects into a program and runs it: it prints what the program prints.
void expect_links_and_runs(const BUILD& b, const std::string& objects, const std::string& program) {
  int st = 0;
  const std::string log = oftest::run(link_command(b) + " " + objects + " -o " + program, &st);
  ASSERT_EQ(st, 0) << log;
  const auto launcher = oftest::launcher(b.machine);
  ASSERT_TRUE(launcher.has_value()) << "nothing runs " << b.machine << " programs here";
  EXPECT_EQ(oftest::run(*launcher + program, &st), kOutput);
  EXPECT_EQ(st, 0);
}

// What llvm-dwarfdump shows of the entries of that name (--name), "" when none.
std::string named_entries(const std::string& path, const std::string& name) {
  return oftest::run("llvm-dwarfdump --debug-info --name=" + name + " " + path + " 2>&1");
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// Every DW_AT_sibling of a file (readelf) names the entry after its entry's subtree.
void expect_sibling_links_name_next_siblings(const std::string& path) {
  size_t links = 0;
  EXPECT_EQ(dwtest::misplaced_sibling_links(path, &links), std::vector<std::string>());
  EXPECT_GT(links, 0u);
}

// The first entry of the editor with that tag (and name, when given).
DW_INFO_DIE* find_entry(DWARF_EDITOR* editor, uint16_t tag, const char* name = nullptr,
                        const std::function<bool(DW_INFO_DIE*)>& also = nullptr) {
  DW_INFO_DIE* found = nullptr;
  dwtest::walk_dies(editor, [&](DW_INFO_DIE* d, int) {
    if (!found && d->tag() == tag && (!name || std::string(d->name(false)) == name) && (!also || also(d))) found = d;
  });
  return found;
}

// What an edit's check gets: the build, the object edited, the object saved and the program
// linked from it.
struct SAVED {
  const BUILD& build;
  std::string input, object, program;
  std::string others;  // the objects the saved one is linked with
};

// One edit of an object: made on the editor, then either saved (`refused` empty) and checked on
// the saved object and the program linked from it, or refused with a message that holds each of
// `refused`.
struct EDIT {
  const char* label;
  std::function<bool(const BUILD&)> applies;
  // Makes the edit; false when the object does not hold what it edits (a test failure).
  std::function<bool(DWARF_EDITOR*)> edit;
  std::vector<std::string> refused;
  std::function<void(const SAVED&)> check;
  // The edit is made on the two objects linked into one (two units), which is linked alone.
  bool combined = false;
};

bool any_build(const BUILD&) { return true; }

// Makes one edit on `out.input` and saves it (a failed assertion ends this edit only).
void run_edit(const EDIT& e, const SAVED& out) {
  std::unique_ptr<OFE::OBJECT_FILE> of(OFE::OBJECT_FILE::new_OBJECT_FILE(out.input.c_str()));
  ASSERT_NE(of, nullptr);
  {
    DWARF_EDITOR editor(of.get());
    editor.load();
    const auto before = dwtest::dwarf_snapshot(of.get());
    ASSERT_TRUE(e.edit(&editor)) << "the object holds nothing to edit";
    const int status = editor.save(true);
    if (!e.refused.empty()) {
      EXPECT_NE(status, 0);
      for (const std::string& part : e.refused)
        EXPECT_NE(std::string(editor.error_msg()).find(part), std::string::npos) << editor.error_msg();
      EXPECT_TRUE(dwtest::dwarf_snapshot(of.get()) == before) << "a refused save changed the DWARF";
      return;
    }
    ASSERT_EQ(status, 0) << editor.error_msg();
  }
  ASSERT_EQ(of->save_obj(out.object.c_str()), 0) << of->error_text();
  EXPECT_EQ(dwtest::new_verify_errors(out.input, out.object), std::vector<std::string>());
  expect_links_and_runs(out.build, out.object + " " + out.others, out.program);
  if (e.check) e.check(out);
}

// Runs the edits on the main object of every build (or on the two objects combined).
void run_edits(const std::vector<EDIT>& edits) {
  if (!oftest::have_tool("llvm-dwarfdump")) GTEST_SKIP() << "no llvm-dwarfdump";
  size_t built = 0;
  for (const BUILD& b : builds()) {
    SCOPED_TRACE(b.label);
    const std::vector<std::string> objects = build_objects(b);
    if (objects.size() != 2 || objects[0].empty() || objects[1].empty()) continue;
    ++built;
    const std::string base = oftest::temp_dir() + "/" + b.label;
    expect_links_and_runs(b, objects[0] + " " + objects[1], base + "_compiled.prog");
    const std::string combined = base + "_combined.o";
    int st = 0;
    const std::string log = oftest::run(std::string(b.combine) + " " + objects[0] + " " + objects[1] + " -o " + combined, &st);
    EXPECT_EQ(st, 0) << log;
    for (const EDIT& e : edits) {
      if (!e.applies(b) || (e.combined && st != 0)) continue;
      SCOPED_TRACE(e.label);
      const std::string saved = base + "_" + e.label + ".o";
      run_edit(e, SAVED{b, e.combined ? combined : objects[0], saved, saved + ".prog", e.combined ? "" : objects[1]});
    }
  }
  if (built == 0) GTEST_SKIP() << "no compiler";
}

// ---------------------------------------------------------------- deleted entries

// An entry that others still name is deleted: the save fails naming the entry that refers and
// the attribute, and the DWARF stays as it was (a structure a typedef names; at -O2 the abstract
// instance of an inlined function). An entry nothing names goes; where the sibling link of the
// entry before it named it (the compiler's links, kept at DWARF 2), the link names the entry after.
TEST(DwarfEditSave, DeletedEntriesThatOthersNameFailTheSave) {
  // The edit that deletes the first entry of that tag (and name) with its subtree.
  auto delete_entry = [](uint16_t tag, const char* name, std::function<bool(DW_INFO_DIE*)> also = nullptr) {
    return [=](DWARF_EDITOR* editor) {
      DW_INFO_DIE* d = find_entry(editor, tag, name, also);
      if (d) d->debug_info()->delete_die_tree(d);
      return d != nullptr;
    };
  };
  size_t sibling_links = 0;
  const std::vector<EDIT> edits = {
      {"struct_named_by_typedef", any_build, delete_entry(DW_TAG_structure_type, "point"),
       {"refers through DW_AT_type to the entry that was at offset", "(DW_TAG_structure_type)", "cannot be saved"},
       nullptr},
      {"abstract_instance", [](const BUILD& b) { return b.optimised; },
       delete_entry(DW_TAG_subprogram, nullptr, [](DW_INFO_DIE* d) { return d->has_attr(kInlineAttr); }),
       {"refers through DW_AT_abstract_origin", "cannot be saved"}, nullptr},
      {"unreferenced_variable", any_build, delete_entry(DW_TAG_variable, "unused_global"), {},
       [](const SAVED& out) {
         EXPECT_EQ(count_of(named_entries(out.object, "unused_global"), "DW_TAG_variable"), 0u);
         EXPECT_EQ(count_of(named_entries(out.object, "counter"), "DW_TAG_variable"), 1u);
         EXPECT_EQ(count_of(named_entries(out.program, "unused_global"), "DW_TAG_variable"), 0u);
       }},
      {"function_a_sibling_link_names", any_build,
       [&](DWARF_EDITOR* editor) {
         DW_INFO_DIE* f = find_entry(editor, DW_TAG_subprogram, "main", [](DW_INFO_DIE* d) { return d->has_pcrange(); });
         if (!f) return false;
         dwtest::walk_dies(editor, [&](DW_INFO_DIE* d, int) {
           DW_INFO_DIE::ATTR* a = nullptr;
           if (d->has_attr(DW_AT_sibling, &a) && a->die() == f) ++sibling_links;
         });
         f->debug_info()->delete_die_tree(f);
         return true;
       },
       {},
       [](const SAVED& out) {
         EXPECT_EQ(named_entries(out.object, "main").find("DW_TAG_subprogram"), std::string::npos);
         expect_sibling_links_name_next_siblings(out.object);
       }},
  };
  run_edits(edits);
  EXPECT_GT(sibling_links, 0u) << "no sibling link named the deleted function";
}

// An entry others still name is deleted, then the DWARF is split into subsections (which replaces
// the section model the entry was read in, with its unit): the save fails naming the entry that
// refers, the DWARF sections as the split left them.
TEST(DwarfEditSave, DeletedEntryStillNamedAfterASplitFailsTheSave) {
  size_t built = 0;
  for (const BUILD& b : builds()) {
    SCOPED_TRACE(b.label);
    const std::vector<std::string> objects = build_objects(b);
    if (objects.size() != 2 || objects[0].empty()) continue;
    ++built;
    // (Units from the heap, so that the sanitizer build sees one read after the split freed it.)
    oftest::HEAP_ONLY<DW_INFO_CU> units_on_the_heap;
    ASSERT_TRUE(units_on_the_heap.taken);
    dwtest::OPENED f(objects[0]);
    DW_INFO_DIE* point = find_entry(f.editor, DW_TAG_structure_type, "point");
    ASSERT_NE(point, nullptr);
    point->debug_info()->delete_die_tree(point);
    f.editor->set_subsections_enabled(true);
    ASSERT_EQ(f.editor->make_subsections(), 0) << f.editor->error_msg();
    const auto before = dwtest::dwarf_snapshot(f.ofile);
    EXPECT_NE(f.editor->save(true), 0);
    for (const char* part : {"refers through DW_AT_type to the entry that was at offset", "(DW_TAG_structure_type)",
                             "cannot be saved"})
      EXPECT_NE(std::string(f.editor->error_msg()).find(part), std::string::npos) << f.editor->error_msg();
    EXPECT_TRUE(dwtest::dwarf_snapshot(f.ofile) == before) << "a refused save changed the DWARF";
  }
  if (built == 0) GTEST_SKIP() << "no compiler";
}

// ---------------------------------------------------------------- units

// The root of a unit is deleted: the unit goes with its line program and its lookup entries, and
// the units after it are written whole. An object whose only unit goes has no DWARF of entries.
TEST(DwarfEditSave, AUnitWhoseRootIsDeletedGoesWhole) {
  auto delete_root = [](const char* which) {
    return [which](DWARF_EDITOR* editor) {
      DW_INFO* info = editor->debug_info(0);
      for (uint32_t c = 0; info && c < info->cunum(); ++c) {
        DW_INFO_DIE* root = info->cu(c)->cu_die();
        if (root && std::string(root->name(false)).find(which) != std::string::npos) {
          info->delete_die_tree(root);
          return true;
        }
      }
      return false;
    };
  };
  // A type of the unit that goes, one of the unit that stays.
  auto one_unit_left = [](const char* kept_file, const char* kept_type, const char* gone_type) {
    return [=](const SAVED& out) {
      const std::string info = oftest::run("llvm-dwarfdump --debug-info " + out.object);
      EXPECT_EQ(count_of(info, "DW_TAG_compile_unit"), 1u) << info;
      EXPECT_NE(info.find(kept_file), std::string::npos);
      EXPECT_EQ(count_of(oftest::run("llvm-dwarfdump --debug-line " + out.object), "debug_line["), 1u);
      EXPECT_NE(named_entries(out.object, kept_type).find("DW_TAG_structure_type"), std::string::npos);
      EXPECT_EQ(named_entries(out.object, gone_type).find("DW_TAG_structure_type"), std::string::npos);
      EXPECT_EQ(count_of(oftest::run("readelf --debug-dump=aranges " + out.object), "Offset into .debug_info"), 1u);
      EXPECT_EQ(named_entries(out.program, gone_type).find("DW_TAG_structure_type"), std::string::npos);
    };
  };
  EDIT second_of_two{"second_unit_of_two", any_build, delete_root("_other.o.c"), {},
                     one_unit_left("_main.o.c", "point", "pair")};
  second_of_two.combined = true;
  EDIT first_of_two{"first_unit_of_two", any_build, delete_root("_main.o.c"), {},
                    one_unit_left("_other.o.c", "pair", "point")};
  first_of_two.combined = true;
  const std::vector<EDIT> edits = {
      second_of_two,
      first_of_two,
      {"only_unit", any_build, delete_root("_main.o.c"), {},
       [](const SAVED& out) {
         const std::string sections = oftest::run("readelf -S -W " + out.object);
         for (const char* gone : {".debug_info", ".debug_line", ".debug_aranges", ".debug_abbrev", ".debug_loc"})
           EXPECT_EQ(sections.find(std::string(gone) + " "), std::string::npos) << gone;
         EXPECT_NE(sections.find(".debug_frame"), std::string::npos);
       }},
  };
  run_edits(edits);
}

// ---------------------------------------------------------------- lists, frames, attributes

// main's low and high address in a program (llvm-dwarfdump).
std::pair<uint64_t, uint64_t> main_range(const std::string& program) {
  const std::string text = named_entries(program, "main");
  std::smatch low, high;
  const bool found = std::regex_search(text, low, std::regex(R"(DW_AT_low_pc\s+\(0x([0-9a-f]+)\))")) &&
                     std::regex_search(text, high, std::regex(R"(DW_AT_high_pc\s+\(0x([0-9a-f]+)\))"));
  EXPECT_TRUE(found) << text;
  if (!found) return {0, 0};
  return {std::stoull(low[1], nullptr, 16), std::stoull(high[1], nullptr, 16)};
}

// The ranges llvm-dwarfdump shows in a text: "[0x.., 0x..)".
std::vector<std::pair<uint64_t, uint64_t>> ranges_in(const std::string& text) {
  std::vector<std::pair<uint64_t, uint64_t>> out;
  static const std::regex range_re(R"(\[0x([0-9a-f]+), 0x([0-9a-f]+)\))");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), range_re); it != std::sregex_iterator(); ++it)
    out.emplace_back(std::stoull((*it)[1], nullptr, 16), std::stoull((*it)[2], nullptr, 16));
  return out;
}

// A new entry under main, named, with a list that covers main (in `pieces` entries) and has no
// end-of-list entry: a location list (a variable held in register 0) or a range list (a block).
bool add_listed_entry(DWARF_EDITOR* editor, bool ranges, unsigned pieces) {
  DW_INFO_DIE* f = find_entry(editor, DW_TAG_subprogram, "main", [](DW_INFO_DIE* d) { return d->has_pcrange(); });
  DW_INFO_DIE::ATTR* low = nullptr;
  if (!f || !f->has_attr(DW_AT_low_pc, &low)) return false;
  DW_INFO_DIE* d = f->cu()->new_die(f);
  d->set_tag(ranges ? DW_TAG_lexical_block : DW_TAG_variable);
  d->new_attr(DW_AT_name, AV_STRING, 0, ranges ? "edited_block" : "edited_local");
  DW_LOC_LIST* list = new DW_LOC_LIST(editor->is_big_endian());
  const uint64_t from = f->low_pc(), to = f->high_pc();
  for (unsigned i = 0; i < pieces; ++i) {
    DW_LOC_LIST::ENTRY* e = list->new_entry(false);
    e->low_pc_m = from + (to - from) * i / pieces;
    e->high_pc_m = from + (to - from) * (i + 1) / pieces;
    e->range_symbol = low->symbol;  // the addresses are relative to main's section in an object
    if (!ranges) e->block()->UINT8_write(0x50);  // DW_OP_reg0
  }
  if (!ranges) {
    DW_INFO_DIE* type = find_entry(editor, kBaseTypeTag, "int");
    if (type) d->new_attr(DW_AT_type, AV_DIEREF, 0, type);
  }
  return d->new_attr(ranges ? DW_AT_ranges : DW_AT_location, ranges ? AV_RANGELIST : AV_LOCLIST, 0, list) != nullptr;
}

// The first frame description of the first frame section that has rows of its own.
DW_FRAME::FDE* first_fde(DWARF_EDITOR* editor) {
  DW_FRAME* frame = editor->framenum() ? editor->debug_frame(0) : nullptr;
  for (DW_FRAME::FDE* f : frame ? frame->fdes() : std::vector<DW_FRAME::FDE*>())
    if (f->raw.empty()) return f;
  return nullptr;
}

// Lists made without their end-of-list entry are written ended: in the program the new entries'
// lists hold exactly the ranges made, over main. A call-frame entry moved into a new frame section
// takes a copy of its CIE there: the program's frame rows are the compiler's. An attribute an
// entry has already takes the new value: one of it, with that value.
TEST(DwarfEditSave, ListsFramesAndAttributesLand) {
  const std::vector<EDIT> edits = {
      {"location_list_without_end", any_build,
       [](DWARF_EDITOR* editor) { return add_listed_entry(editor, false, 1); }, {},
       [](const SAVED& out) {
         EXPECT_NE(oftest::run("llvm-dwarfdump --debug-loc " + out.object).find("DW_OP_reg0"), std::string::npos);
         const auto main = main_range(out.program);
         const std::string text = named_entries(out.program, "edited_local");
         EXPECT_EQ(count_of(text, "DW_OP_reg0"), 1u) << text;
         EXPECT_EQ(ranges_in(text), (std::vector<std::pair<uint64_t, uint64_t>>{main})) << text;
       }},
      {"range_list_without_end", [](const BUILD& b) { return b.version >= 3; },
       [](DWARF_EDITOR* editor) { return add_listed_entry(editor, true, 2); }, {},
       [](const SAVED& out) {
         EXPECT_FALSE(oftest::run("llvm-dwarfdump --debug-ranges " + out.object).empty());
         const auto main = main_range(out.program);
         const std::string text = named_entries(out.program, "edited_block");
         const auto ranges = ranges_in(text);
         ASSERT_EQ(ranges.size(), 2u) << text;
         EXPECT_EQ(ranges[0].first, main.first);
         EXPECT_EQ(ranges[0].second, ranges[1].first);
         EXPECT_EQ(ranges[1].second, main.second);
       }},
      {"frame_entry_moved", any_build,
       [](DWARF_EDITOR* editor) {
         DW_FRAME* frame = editor->framenum() ? editor->debug_frame(0) : nullptr;
         if (!frame || frame->fdes().size() < 2) return false;
         DW_FRAME* other = editor->new_debug_frame(nullptr);
         DW_FRAME::FDE* moved = frame->fdes().back();
         frame->move_fde(moved->offset, other);
         EXPECT_EQ(other->fdes(), std::vector<DW_FRAME::FDE*>{moved});
         EXPECT_EQ(other->cies(), std::vector<DW_FRAME::CIE*>{moved->cie});
         return true;
       },
       {},
       [](const SAVED& out) {
         EXPECT_EQ(count_of(oftest::run("readelf -S -W " + out.object), " .debug_frame "), 2u);
         // The rows are those of the object saved without the move (which leaves out what says
         // nothing, such as the compiler's restore of a register that had no rule).
         const std::string unmoved = out.object + ".unmoved";
         {
           std::unique_ptr<OFE::OBJECT_FILE> of(OFE::OBJECT_FILE::new_OBJECT_FILE(out.input.c_str()));
           DWARF_EDITOR editor(of.get());
           editor.load();
           ASSERT_EQ(editor.save(true), 0) << editor.error_msg();
           ASSERT_EQ(of->save_obj(unmoved.c_str()), 0) << of->error_text();
         }
         expect_links_and_runs(out.build, unmoved + " " + out.others, unmoved + ".prog");
         const std::string rows = dwtest::frame_rows(out.program);
         EXPECT_NE(rows.find("FDE"), std::string::npos);
         EXPECT_EQ(rows, dwtest::frame_rows(unmoved + ".prog"));
       }},
      // The rows of a description one byte later, the first one byte after its initial location:
      // the advance to it divides the code alignment factor the save chooses (which the steps
      // between the rows of ARM code make 2 otherwise).
      {"frame_rows_one_byte_on", [](const BUILD& b) { return std::string(b.machine) != "i386"; },
       [](DWARF_EDITOR* editor) {
         DW_FRAME::FDE* f = first_fde(editor);
         if (!f || f->table.empty() || f->table[0].address != f->initial_state.address ||
             f->table.back().address + 1 >= f->initial_state.address + f->header.address_range)
           return false;
         for (DW_FRAME::DW_FRAME_STATE& row : f->table) row.address += 1;
         return true;
       },
       {},
       [](const SAVED& out) {
         dwtest::OPENED back(out.object);
         DW_FRAME::FDE* f = first_fde(back.editor);
         ASSERT_NE(f, nullptr);
         // (A reader makes the row at the initial location from the CIE's instructions.)
         std::vector<uint64_t> rows;
         for (const DW_FRAME::DW_FRAME_STATE& row : f->table) rows.push_back(row.address - f->initial_state.address);
         EXPECT_EQ(std::count(rows.begin(), rows.end(), uint64_t{1}), 1);
       }},
      // Subsections made and saved, then saved again: each section is in its group once.
      {"subsections_saved_twice", any_build,
       [](DWARF_EDITOR* editor) {
         editor->set_subsections_enabled(true);
         EXPECT_EQ(editor->make_subsections(), 0) << editor->error_msg();
         EXPECT_EQ(editor->save(true), 0) << editor->error_msg();
         return editor->infonum() > 1;
       },
       {},
       [](const SAVED& out) {
         // readelf -g: "COMDAT group section [    1] `.group' [name] contains 7 sections:", then
         // "   [Index]    Name" and one "   [   12]   .debug_info:..." line per member.
         std::map<std::string, int> members;
         std::string group;
         for (const std::string& line : oftest::split_lines(oftest::run("readelf -g -W " + out.object))) {
           if (line.find("group section") != std::string::npos) group = line;
           const std::vector<std::string> w = oftest::words(line);
           if (!group.empty() && w.size() >= 2 && w.front().front() == '[' && w.back().front() == '.')
             ++members[group + " " + w.back()];
         }
         EXPECT_FALSE(members.empty());
         for (const auto& m : members) EXPECT_EQ(m.second, 1) << m.first;
       }},
      {"attributes_given_twice", any_build,
       [](DWARF_EDITOR* editor) {
         DW_INFO_DIE* counter = find_entry(editor, DW_TAG_variable, "counter");
         DW_INFO_DIE* unused = find_entry(editor, DW_TAG_variable, "unused_global");
         DW_INFO_DIE::ATTR* line = nullptr;
         if (!counter || !unused || !counter->has_attr(DW_AT_decl_line, &line)) return false;
         EXPECT_EQ(counter->new_attr(DW_AT_decl_line, AV_UCONST, 99), line);
         return unused->new_attr(DW_AT_name, AV_STRING, 0, "renamed_global") != nullptr;
       },
       {},
       [](const SAVED& out) {
         const std::string counter = named_entries(out.object, "counter");
         EXPECT_EQ(count_of(counter, "DW_AT_decl_line"), 1u) << counter;
         EXPECT_NE(counter.find("DW_AT_decl_line\t(99)"), std::string::npos) << counter;
         const std::string renamed = named_entries(out.object, "renamed_global");
         EXPECT_EQ(count_of(renamed, "DW_AT_name"), 1u) << renamed;
         EXPECT_EQ(named_entries(out.object, "unused_global").find("DW_TAG_variable"), std::string::npos);
       }},
  };
  run_edits(edits);
}

// A location list entry of a linked program below its unit's base address is written as an offset
// from the base that wraps at the address size: read back, it is the address it was (where it
// read one 2^32 above it). The program still runs.
TEST(DwarfEditSave, ListEntriesBelowTheUnitBaseReadBackAsMade) {
  size_t checked = 0;
  for (const BUILD& b : builds()) {
    // (The ARM C library linked in holds units of DWARF 5, which the editor does not write.)
    if (std::string(b.machine) == "arm") continue;
    SCOPED_TRACE(b.label);
    const std::vector<std::string> objects = build_objects(b);
    if (objects.size() != 2 || objects[0].empty() || objects[1].empty()) continue;
    const std::string program = oftest::temp_dir() + "/" + b.label + "_below_base.prog";
    const std::string saved = program + ".saved";
    expect_links_and_runs(b, objects[0] + " " + objects[1], program);
    uint64_t low = 0;
    {
      std::unique_ptr<OFE::OBJECT_FILE> of(OFE::OBJECT_FILE::new_OBJECT_FILE(program.c_str()));
      ASSERT_NE(of, nullptr);
      DWARF_EDITOR editor(of.get());
      editor.load();
      DW_INFO_DIE* f = find_entry(&editor, DW_TAG_subprogram, "main", [](DW_INFO_DIE* d) { return d->has_pcrange(); });
      ASSERT_NE(f, nullptr);
      DW_INFO_DIE* root = f->cu()->cu_die();
      // (Optimised units name their code by ranges, with a base of 0.)
      if (!root->has_attr(DW_AT_low_pc) || root->low_pc() < 16) continue;
      low = root->low_pc() - 8;
      DW_INFO_DIE* d = f->cu()->new_die(f);
      d->set_tag(DW_TAG_variable);
      d->new_attr(DW_AT_name, AV_STRING, 0, "below_base");
      DW_LOC_LIST* list = new DW_LOC_LIST(editor.is_big_endian());
      DW_LOC_LIST::ENTRY* e = list->new_entry(false);
      e->low_pc_m = low;
      e->high_pc_m = low + 4;
      e->block()->UINT8_write(0x50);  // DW_OP_reg0
      ASSERT_NE(d->new_attr(DW_AT_location, AV_LOCLIST, 0, list), nullptr);
      ASSERT_EQ(editor.save(false), 0) << editor.error_msg();
      ASSERT_EQ(of->save_obj(saved.c_str()), 0) << of->error_text();
    }
    ++checked;
    dwtest::OPENED back(saved);
    DW_INFO_DIE* d = find_entry(back.editor, DW_TAG_variable, "below_base");
    ASSERT_NE(d, nullptr);
    DW_INFO_DIE::ATTR* location = nullptr;
    ASSERT_TRUE(d->has_attr(DW_AT_location, &location));
    ASSERT_NE(location->list(), nullptr);
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    for (DW_LOC_LIST::ENTRY* e : location->list()->entries())
      if (!e->is_base() && !e->is_end()) ranges.emplace_back(e->low_pc_m, e->high_pc_m);
    EXPECT_EQ(ranges, (std::vector<std::pair<uint64_t, uint64_t>>{{low, low + 4}}));
    int st = 0;
    const auto launcher = oftest::launcher(b.machine);
    ASSERT_TRUE(launcher.has_value());
    chmod(saved.c_str(), 0755);
    EXPECT_EQ(oftest::run(*launcher + saved, &st), kOutput);
  }
  if (checked == 0) GTEST_SKIP() << "no compiler";
}

}  // namespace

namespace {

// ---------------------------------------------------------------- moves and copies

// The first entry of that tag and name.
DW_INFO_DIE* named(DWARF_EDITOR* editor, const char* name, uint16_t tag) { return find_entry(editor, tag, name); }

// Where readelf finds the entries named so: their depths, in order.
std::vector<int> depths_of(const std::string& path, const std::string& name) {
  std::vector<int> depths;
  for (const dwtest::RE_DIE& d : dwtest::readelf_dies(path))
    for (const dwtest::RE_ATTR& a : d.attrs)
      if (a.name == "DW_AT_name" && a.value.size() >= name.size() &&
          a.value.compare(a.value.size() - name.size(), name.size(), name) == 0 &&
          (a.value.size() == name.size() || a.value[a.value.size() - name.size() - 1] == ' '))
        depths.push_back(d.depth);
  return depths;
}

// Every entry named "pair" (llvm-dwarfdump) is declared in the second source, whichever unit it is in.
void expect_pair_declared_in_other_source(const SAVED& out) {
  const std::string text = named_entries(out.object, "pair");
  const size_t pairs = count_of(text, "DW_TAG_structure_type");
  EXPECT_GT(pairs, 0u) << text;
  EXPECT_EQ(count_of(text, "_other.o.c\")"), pairs) << text;
}

// An entry moved or copied keeps the sibling links of the place it came from until the save, which
// writes every link from the tree, at DWARF 2 too (where the compiler's links are kept): each names
// the entry after its entry's subtree in the file written. The object links and runs.
TEST(DwarfEditSave, MovedAndCopiedEntriesLinkTheirSiblingsFromTheTree) {
  auto in_walk = [](const std::vector<int>& want) {
    return [want](const SAVED& out) {
      expect_sibling_links_name_next_siblings(out.object);
      EXPECT_EQ(depths_of(out.object, "point"), want);
    };
  };
  EDIT across_units{"struct_moved_to_the_other_unit", any_build,
                    [](DWARF_EDITOR* editor) {
                      DW_INFO_DIE* pair = named(editor, "pair", DW_TAG_structure_type);
                      DW_INFO_DIE* walk = named(editor, "walk", DW_TAG_subprogram);
                      if (!pair || !walk) return false;
                      DW_INFO_DIE* root = walk->cu()->cu_die();
                      return root->cu()->move_die_tree(pair, root) == pair && pair->parent() == root;
                    },
                    {},
                    [](const SAVED& out) {
                      expect_sibling_links_name_next_siblings(out.object);
                      // Both structures in the first unit now, the second unit still naming its own.
                      const std::vector<dwtest::RE_DIE> dies = dwtest::readelf_dies(out.object);
                      size_t second_unit = 0;
                      for (size_t i = 1; i < dies.size(); ++i)
                        if (dies[i].depth == 0) second_unit = i;
                      ASSERT_GT(second_unit, 0u);
                      for (size_t i = 0; i < dies.size(); ++i) {
                        if (dies[i].tag == "DW_TAG_structure_type") {
                          EXPECT_LT(i, second_unit);
                        }
                      }
                      expect_pair_declared_in_other_source(out);
                    }};
  across_units.combined = true;
  // A copy into the other unit names the file it was declared in through that unit's file table.
  EDIT copied_across{"struct_copied_to_the_other_unit", any_build,
                     [](DWARF_EDITOR* editor) {
                       DW_INFO_DIE* pair = named(editor, "pair", DW_TAG_structure_type);
                       DW_INFO_DIE* walk = named(editor, "walk", DW_TAG_subprogram);
                       if (!pair || !walk) return false;
                       DW_INFO_DIE* root = walk->cu()->cu_die();
                       return root->cu()->copy_die_tree(pair, root) == root->last_child();
                     },
                     {},
                     [](const SAVED& out) {
                       expect_sibling_links_name_next_siblings(out.object);
                       expect_pair_declared_in_other_source(out);
                     }};
  copied_across.combined = true;
  const std::vector<EDIT> edits = {
      {"struct_moved_under_a_function", any_build,
       [](DWARF_EDITOR* editor) {
         DW_INFO_DIE* point = named(editor, "point", DW_TAG_structure_type);
         DW_INFO_DIE* walk = named(editor, "walk", DW_TAG_subprogram);
         return point && walk && point->cu()->move_die_tree(point, walk) == point && walk->last_child() == point;
       },
       {}, in_walk({2})},
      {"struct_copied_to_the_end_of_the_unit", any_build,
       [](DWARF_EDITOR* editor) {
         DW_INFO_DIE* point = named(editor, "point", DW_TAG_structure_type);
         DW_INFO_DIE* root = point ? point->parent() : nullptr;
         return root && root->cu()->copy_die_tree(point, root) == root->last_child();
       },
       {}, in_walk({1, 1})},
      {"struct_copied_under_a_function", any_build,
       [](DWARF_EDITOR* editor) {
         DW_INFO_DIE* point = named(editor, "point", DW_TAG_structure_type);
         DW_INFO_DIE* walk = named(editor, "walk", DW_TAG_subprogram);
         return point && walk && point->cu()->copy_die_tree(point, walk) == walk->last_child();
       },
       {}, in_walk({1, 2})},
      across_units,
      copied_across,
      // Nothing follows a unit's entry in its unit: a sibling link given to it is not written.
      {"unit_entry_given_a_sibling", any_build,
       [](DWARF_EDITOR* editor) {
         DW_INFO_DIE* point = named(editor, "point", DW_TAG_structure_type);
         DW_INFO_DIE* root = point ? point->cu()->cu_die() : nullptr;
         return root && root->new_attr(DW_AT_sibling, AV_DIEREF, 0, point) != nullptr;
       },
       {},
       [](const SAVED& out) {
         expect_sibling_links_name_next_siblings(out.object);
         const std::vector<dwtest::RE_DIE> dies = dwtest::readelf_dies(out.object);
         ASSERT_FALSE(dies.empty());
         for (const dwtest::RE_ATTR& a : dies[0].attrs) EXPECT_NE(a.name, "DW_AT_sibling") << a.value;
       }},
  };
  run_edits(edits);
}

// The DWARF sections of an object saved by the editor without edits.
std::map<std::string, std::pair<std::vector<uint8_t>, unsigned long>> saved_unedited(const std::string& input) {
  std::unique_ptr<OFE::OBJECT_FILE> of(OFE::OBJECT_FILE::new_OBJECT_FILE(input.c_str()));
  DWARF_EDITOR editor(of.get());
  editor.load();
  EXPECT_EQ(editor.save(true), 0) << editor.error_msg();
  return dwtest::dwarf_snapshot(of.get());
}

// An entry moved or copied under itself or under one of its descendants is refused (error 3, no
// entry answered) and the tree stays as it was: a save after it writes what a save without it does.
TEST(DwarfEditSave, EntriesMovedOrCopiedUnderThemselvesAreRefused) {
  // The attempt on the entry (of that tag and name) under the place `where` gives for it.
  auto attempt = [](uint16_t tag, const char* name, bool copy, std::function<DW_INFO_DIE*(DW_INFO_DIE*)> where,
                    const char* message) {
    return [=](DWARF_EDITOR* editor) {
      DW_INFO_DIE* d = find_entry(editor, tag, name);
      DW_INFO_DIE* under = d ? where(d) : nullptr;
      if (!under) return false;
      const std::vector<std::string> before = dwtest::editor_signature(editor);
      DW_INFO_DIE* answer = copy ? d->cu()->copy_die_tree(d, under) : d->cu()->move_die_tree(d, under);
      EXPECT_EQ(answer, nullptr);
      EXPECT_EQ(editor->error_code(), DWE_ILLEGAL);
      EXPECT_STREQ(editor->error_msg(), message);
      EXPECT_EQ(dwtest::editor_signature(editor), before) << "a refused edit changed the tree";
      editor->clear_error();
      return true;
    };
  };
  auto itself = [](DW_INFO_DIE* d) { return d; };
  auto deepest = [](DW_INFO_DIE* d) {
    DW_INFO_DIE* c = d->children();
    while (c && c->children()) c = c->children();
    return c;
  };
  auto same_as_unedited = [](const SAVED& out) {
    std::unique_ptr<OFE::OBJECT_FILE> of(OFE::OBJECT_FILE::new_OBJECT_FILE(out.object.c_str()));
    EXPECT_TRUE(dwtest::dwarf_snapshot(of.get()) == saved_unedited(out.input));
  };
  const char* const kMove = "a DIE cannot be moved under itself or one of its descendants";
  const char* const kCopy = "a DIE cannot be copied under itself or one of its descendants";
  const std::vector<EDIT> edits = {
      {"function_moved_under_itself", any_build, attempt(DW_TAG_subprogram, "walk", false, itself, kMove), {},
       same_as_unedited},
      {"function_moved_under_a_descendant", any_build, attempt(DW_TAG_subprogram, "walk", false, deepest, kMove), {},
       same_as_unedited},
      {"function_copied_under_itself", any_build, attempt(DW_TAG_subprogram, "walk", true, itself, kCopy), {},
       same_as_unedited},
      {"function_copied_under_a_descendant", any_build, attempt(DW_TAG_subprogram, "walk", true, deepest, kCopy), {},
       same_as_unedited},
      {"struct_moved_under_its_member", any_build,
       attempt(DW_TAG_structure_type, "point", false, [](DW_INFO_DIE* d) { return d->children(); }, kMove), {},
       same_as_unedited},
      {"unit_root_copied_under_its_struct", any_build,
       attempt(DW_TAG_compile_unit, nullptr, true,
               [](DW_INFO_DIE* root) {
                 DW_INFO_DIE* found = nullptr;
                 for (DW_INFO_DIE* c = root->children(); c && !found; c = c->next_sib())
                   if (c->tag() == DW_TAG_structure_type) found = c;
                 return found;
               },
               kCopy),
       {}, same_as_unedited},
  };
  run_edits(edits);
}

// ---------------------------------------------------------------- line rows

// The rows of the first sequence of the first line program that has a row at `back` or more
// after the row before it; the index of that row, or 0.
size_t row_after_gap(DWARF_EDITOR* editor, uint64_t back, std::vector<Dwarf32_LState>** rows) {
  DW_LINE* line = editor->linenum() ? editor->debug_line(0) : nullptr;
  for (uint32_t c = 0; line && c < line->cunum(); ++c)
    for (const auto& seq : line->cu(c)->sequences()) {
      std::vector<Dwarf32_LState>& list = seq.second->line_entries;
      for (size_t i = 2; i < list.size(); ++i)
        if (!list[i - 1].end_sequence && !list[i].end_sequence && list[i - 1].address >= back &&
            list[i].address > list[i - 1].address) {
          *rows = &list;
          return i;
        }
    }
  return 0;
}

// A row set below the row before it in its sequence (one byte back, four back), or a row inserted
// one byte after the address it is put before, is refused naming the unit and the sequence; the
// sections stay as they were and the process lives on.
TEST(DwarfEditSave, LineRowsThatGoBackAreRefused) {
  auto back = [](uint64_t by) {
    return [by](DWARF_EDITOR* editor) {
      std::vector<Dwarf32_LState>* rows = nullptr;
      const size_t i = row_after_gap(editor, by, &rows);
      if (!i) return false;
      (*rows)[i].address = (*rows)[i - 1].address - by;
      return true;
    };
  };
  const std::vector<std::string> refused = {"(compile unit at offset 0x00000000): row ", "of the sequence for code section \"",
                                            "below the row before it", "cannot be saved"};
  const std::vector<EDIT> edits = {
      {"row_one_back", any_build, back(1), refused, nullptr},
      {"row_four_back", any_build, back(4), refused, nullptr},
      {"row_inserted_after_its_successor", any_build,
       [](DWARF_EDITOR* editor) {
         std::vector<Dwarf32_LState>* rows = nullptr;
         const size_t i = row_after_gap(editor, 0, &rows);
         if (!i) return false;
         Dwarf32_LState r = (*rows)[i];
         r.address += 1;
         rows->insert(rows->begin() + static_cast<long>(i), r);
         return true;
       },
       refused, nullptr},
  };
  run_edits(edits);
}

// ---------------------------------------------------------------- what the writers would refuse

// The first entry holding a location list with views (DW_AT_GNU_locviews) and that attribute, or null.
DW_INFO_DIE* entry_with_views(DWARF_EDITOR* editor, DW_INFO_DIE::ATTR** location) {
  DW_INFO_DIE* found = nullptr;
  dwtest::walk_dies(editor, [&](DW_INFO_DIE* d, int) {
    if (!found && d->has_attr(DW_AT_GNU_locviews) && d->has_attr(DW_AT_location, location) && (*location)->list())
      found = d;
  });
  return found;
}

// How many attributes of that name readelf shows in a file, and how many of them have a value
// that holds `part`.
std::pair<size_t, size_t> attribute_count(const std::string& path, const std::string& name, const std::string& part) {
  std::pair<size_t, size_t> n{0, 0};
  for (const dwtest::RE_DIE& d : dwtest::readelf_dies(path))
    for (const dwtest::RE_ATTR& a : d.attrs)
      if (a.name == name) {
        ++n.first;
        n.second += a.value.find(part) != std::string::npos;
      }
  return n;
}

// The views of a location list replaced by an expression, or deleted with it, are gone: the file
// saved has one DW_AT_GNU_locviews less, and in the first case one more location in register 0.
void expect_views_gone(const SAVED& out, bool replaced) {
  const auto views_before = attribute_count(out.input, "DW_AT_GNU_locviews", "");
  const auto views_after = attribute_count(out.object, "DW_AT_GNU_locviews", "");
  EXPECT_EQ(views_after.first + 1, views_before.first);
  const auto reg0_before = attribute_count(out.input, "DW_AT_location", "(DW_OP_reg0");
  const auto reg0_after = attribute_count(out.object, "DW_AT_location", "(DW_OP_reg0");
  EXPECT_EQ(reg0_after.second, reg0_before.second + (replaced ? 1 : 0));
  EXPECT_EQ(reg0_after.first, reg0_before.first - (replaced ? 0 : 1));
}

// Sets an attribute of the variable `counter`.
std::function<bool(DWARF_EDITOR*)> on_counter(std::function<bool(DW_INFO_DIE*)> edit) {
  return [edit](DWARF_EDITOR* editor) {
    DW_INFO_DIE* counter = find_entry(editor, DW_TAG_variable, "counter");
    return counter && edit(counter);
  };
}

// An expression that names an entry by unit offset (DW_OP_call4) given to `counter`, with the
// bytes that follow the reference.
bool call_expression(DWARF_EDITOR* editor, DW_INFO_DIE* target, const std::vector<uint8_t>& rest) {
  DW_INFO_DIE* counter = find_entry(editor, DW_TAG_variable, "counter");
  if (!counter || !target) return false;
  DW_INFO_DIE::ATTR* a = counter->new_attr(DW_AT_location, AV_BLOCK);
  DATA_MAP* block = a->block();
  block->UINT8_write(0x99);  // DW_OP_call4
  block->UINT32_write(target->offset() - target->cu()->offset());
  if (!rest.empty()) block->write(rest.data(), static_cast<uint32_t>(rest.size()));
  a->expr_dies = new std::vector<DW_INFO_DIE*>{target};
  return true;
}

// A location list with views replaced by an expression, or deleted, takes its views along: saved,
// the entry has the expression (or no location) and no DW_AT_GNU_locviews. Values a writer could not write are refused before
// anything is written, the sections byte for byte as they were: references and lists that are
// not there, views without a list, an expression that branches into an operation or names an
// entry of another unit by unit offset, a line sequence without its end, frame rows that go back.
// Copies the structure "point" (declared in file 1) into a unit of its own, made with a line
// program naming its one file or with none.
bool point_copied_to_a_new_unit(DWARF_EDITOR* editor, bool with_lines) {
  DW_INFO_DIE* point = named(editor, "point", DW_TAG_structure_type);
  if (!point || !point->has_attr(DW_AT_decl_file) || !editor->infonum() || !editor->linenum()) return false;
  DW_INFO_DIE* root = editor->debug_info(0)->new_cu()->new_die(nullptr);
  root->set_tag(DW_TAG_compile_unit);
  root->new_attr(DW_AT_name, AV_STRING, 0, "unit_of_its_own.c");
  root->new_attr(DW_AT_language, AV_UCONST, 1);
  if (with_lines) editor->debug_line(0)->new_cu(root->cu())->file_id("unit_of_its_own.c");
  return root->cu()->copy_die_tree(point, root) == root->last_child();
}

TEST(DwarfEditSave, WhatCannotBeWrittenIsRefusedBeforeAnythingChanges) {
  // The compiler's location views come with optimised code and DWARF 3.
  auto has_views = [](const BUILD& b) { return b.optimised && b.version >= 3; };
  EDIT other_unit{"expression_naming_an_entry_of_another_unit", any_build,
                  [](DWARF_EDITOR* editor) {
                    return call_expression(editor, named(editor, "pair", DW_TAG_structure_type), {0x96});
                  },
                  {"the expression of DW_AT_location of the entry at offset", "refers by unit offset to an entry of "
                   "another unit", "cannot be saved"},
                  nullptr};
  other_unit.combined = true;
  const std::vector<EDIT> edits = {
      {"views_go_with_the_list_replaced", has_views,
       [](DWARF_EDITOR* editor) {
         DW_INFO_DIE::ATTR* location = nullptr;
         DW_INFO_DIE* d = entry_with_views(editor, &location);
         if (!d) return false;
         d->new_attr(DW_AT_location, AV_BLOCK)->block()->UINT8_write(0x50);  // DW_OP_reg0
         return !d->has_attr(DW_AT_GNU_locviews);
       },
       {}, [](const SAVED& out) { expect_views_gone(out, true); }},
      {"views_go_with_the_list_deleted", has_views,
       [](DWARF_EDITOR* editor) {
         DW_INFO_DIE::ATTR* location = nullptr;
         DW_INFO_DIE* d = entry_with_views(editor, &location);
         if (!d) return false;
         d->delete_attr(location);
         return !d->has_attr(DW_AT_GNU_locviews);
       },
       {}, [](const SAVED& out) { expect_views_gone(out, false); }},
      {"views_taken_off_their_list", has_views,
       [](DWARF_EDITOR* editor) {
         DW_INFO_DIE::ATTR* location = nullptr;
         DW_INFO_DIE* d = entry_with_views(editor, &location);
         if (!d) return false;
         location->list()->set_has_views(false);
         return true;
       },
       {"the location views (DW_AT_GNU_locviews) of the entry at offset", "belong to no location list of it",
        "cannot be saved"},
       nullptr},
      {"location_list_not_there", any_build,
       on_counter([](DW_INFO_DIE* d) { return d->new_attr(DW_AT_location, AV_LOCLIST, 0, nullptr) != nullptr; }),
       {"attribute DW_AT_location of the entry at offset", "has no location list to write"}, nullptr},
      {"range_list_not_there", [](const BUILD& b) { return b.version >= 3; },
       [](DWARF_EDITOR* editor) {
         DW_INFO_DIE* walk = named(editor, "walk", DW_TAG_subprogram);
         return walk && walk->new_attr(DW_AT_ranges, AV_RANGELIST, 0, nullptr) != nullptr;
       },
       {"attribute DW_AT_ranges of the entry at offset", "has no range list to write"}, nullptr},
      {"type_naming_no_entry", any_build,
       on_counter([](DW_INFO_DIE* d) { return d->new_attr(DW_AT_type, AV_DIEREF, 0, nullptr) != nullptr; }),
       {"(DW_TAG_variable) of section \".debug_info\" refers through DW_AT_type to no entry"}, nullptr},
      {"branch_into_an_operation", any_build,
       [](DWARF_EDITOR* editor) {
         // DW_OP_bra 1 lands on the operand of DW_OP_const1u.
         return call_expression(editor, named(editor, "point", DW_TAG_structure_type),
                                {0x28, 0x01, 0x00, 0x08, 0x30, 0x30});
       },
       {"the expression of DW_AT_location", "cannot be written again", "a branch into an operation"}, nullptr},
      other_unit,
      // A file index names a file of the unit's line program: a unit without one cannot take an
      // entry that names a file; one with its own takes it renumbered.
      {"entry_copied_to_a_unit_without_lines", any_build,
       [](DWARF_EDITOR* editor) { return point_copied_to_a_new_unit(editor, false); },
       {"(DW_TAG_structure_type) of section \".debug_info\" names file 1 through DW_AT_decl_file",
        "has no line number program", "cannot be saved"},
       nullptr},
      {"entry_copied_to_a_unit_with_lines", any_build,
       [](DWARF_EDITOR* editor) { return point_copied_to_a_new_unit(editor, true); }, {},
       [](const SAVED& out) {
         const std::string text = named_entries(out.object, "point");
         EXPECT_EQ(count_of(text, "DW_TAG_structure_type"), 2u) << text;
         EXPECT_EQ(count_of(text, "_main.o.c\")"), 2u) << text;
       }},
      {"line_sequence_without_its_end", any_build,
       [](DWARF_EDITOR* editor) {
         DW_LINE* line = editor->linenum() ? editor->debug_line(0) : nullptr;
         if (!line || !line->cunum() || line->cu(0)->sequences().empty()) return false;
         std::vector<Dwarf32_LState>& rows = line->cu(0)->sequences().begin()->second->line_entries;
         if (rows.empty() || !rows.back().end_sequence) return false;
         rows.pop_back();
         return true;
       },
       {"does not end with a DW_LNE_end_sequence instruction", "cannot be saved"}, nullptr},
      {"frame_row_back", any_build,
       [](DWARF_EDITOR* editor) {
         DW_FRAME* frame = editor->framenum() ? editor->debug_frame(0) : nullptr;
         for (DW_FRAME::FDE* f : frame ? frame->fdes() : std::vector<DW_FRAME::FDE*>())
           for (size_t r = 1; r < f->table.size(); ++r)
             if (f->table[r - 1].address > 0) {
               f->table[r].address = f->table[r - 1].address - 1;
               return true;
             }
         return false;
       },
       {"of the frame description entry for address", "below the row before it", "cannot be saved"}, nullptr},
      // The compilers' frames are of CIE version 1, which has no instruction for a CFA below its
      // register but the maker's own.
      {"frame_cfa_below_its_register", any_build,
       [](DWARF_EDITOR* editor) {
         DW_FRAME::FDE* f = first_fde(editor);
         if (!f) return false;
         for (DW_FRAME::DW_FRAME_STATE& row : f->table)
           if (!row.cfa_is_expr) {
             row.cfa_offset = -8;
             return true;
           }
         return false;
       },
       {"the frame description entry for address 0x", "holds a signed offset", "the DWARF cannot be saved"}, nullptr},
  };
  run_edits(edits);
}

}  // namespace
