// Location lists are written the same whatever was read of them before the save.
//
// Range lists that hold empty ranges: compilers write the entry point of an inlined call as an empty
// range, often first in its list ([f, f) with two relocations in an object). Saved, every range of
// every list reads back as the compiler wrote it, whatever base the list is written against: with
// the unit's DW_AT_low_pc, without it (each list then gets a base-address entry), in an object or
// in a linked program; an empty range is never written as the pair of zeros that ends a list.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>

#include "base/FILEIO/fhm.h"
#include "base/tests/diag_capture.h"
#include "dwarf/DWARF04/dw_const.h"
#include "dwarf/DWARF04/dw_loc.h"
#include "dwarf/tests/dw_test_util.h"

using namespace DWE;

namespace {

// Three functions, the second with a loop that calls the first inlined: the inlined calls' lists
// begin with the empty range of their entry point.
const char* inlining_source() {
  return "extern int printf(const char*, ...);\n"
         "int g = 3;\n"
         "static int f1(int a) { return a * g + 1; }\n"
         "int f2(int n) {\n"
         "  int s = 0;\n"
         "  for (int i = 0; i < n; ++i) {\n"
         "    int t = i * g;\n"
         "    if (t & 1) s += t; else s -= f1(t);\n"
         "  }\n"
         "  return s;\n"
         "}\n"
         "int f3(int n) { int r = f1(n); while (r > 100) { int q = r / 3; r = q + f1(q & 7); } return r; }\n"
         "int main(void) { printf(\"%d\\n\", f2(f1(3)) + f3(g)); return 0; }\n";
}

struct LIST_BUILD {
  const char* label;
  const char* compile;  // %i into %o
  const char* link;     // the objects, "-o" and the program follow
};

// Both compilers, DWARF 2 and 3, with and without a section per function.
const std::vector<LIST_BUILD>& list_builds() {
  static const std::vector<LIST_BUILD> list = {
      {"i386_dw2", "gcc -m32 -O2 -gdwarf-2 -c -o %o %i", "gcc -m32"},
      {"i386_dw3", "gcc -m32 -O2 -gdwarf-3 -c -o %o %i", "gcc -m32"},
      {"i386_dw2_sections", "gcc -m32 -O2 -gdwarf-2 -ffunction-sections -c -o %o %i", "gcc -m32"},
      {"i386_dw3_sections", "gcc -m32 -O2 -gdwarf-3 -ffunction-sections -c -o %o %i", "gcc -m32"},
      {"arm_dw2", "arm-none-eabi-gcc -O2 -gdwarf-2 -c -o %o %i", "arm-none-eabi-gcc -specs=rdimon.specs"},
      {"arm_dw3", "arm-none-eabi-gcc -O2 -gdwarf-3 -c -o %o %i", "arm-none-eabi-gcc -specs=rdimon.specs"},
      {"arm_dw2_sections", "arm-none-eabi-gcc -O2 -gdwarf-2 -ffunction-sections -c -o %o %i",
       "arm-none-eabi-gcc -specs=rdimon.specs"},
      {"arm_dw3_sections", "arm-none-eabi-gcc -O2 -gdwarf-3 -ffunction-sections -c -o %o %i",
       "arm-none-eabi-gcc -specs=rdimon.specs"},
  };
  return list;
}

// Whether the build's compiler is here.
bool have_compiler(const LIST_BUILD& b) {
  const std::string compile = b.compile;
  return oftest::have_tool(compile.substr(0, compile.find(' ')));
}

// The build's object of the test source ("" when it cannot be built).
std::string list_object(const LIST_BUILD& b) {
  return dwtest::build_file(std::string("lists_") + b.label + ".o", ".c", inlining_source(), b.compile);
}

// Links `object` into `program` with the build's linker: its output, `*status` its exit status.
std::string link_list_program(const LIST_BUILD& b, const std::string& object, const std::string& program, int* status) {
  return oftest::run(std::string(b.link) + " " + object + " -o " + program + " 2>&1", status);
}

// Every range list of `llvm-dwarfdump --debug-info`, in the order of the entries that name them,
// each as its ranges' text ("[0x.., 0x..) [0x.., 0x..)").
std::vector<std::string> dumped_range_lists(const std::string& path) {
  static const std::regex range("\\[0x[0-9a-f]+, 0x[0-9a-f]+\\)");
  std::vector<std::string> lists;
  std::istringstream in(oftest::run("llvm-dwarfdump --debug-info " + path + " 2>&1"));
  bool open = false;
  for (std::string line; std::getline(in, line);) {
    if (line.find("DW_AT_ranges") != std::string::npos) {
      lists.emplace_back();
      open = line.back() != ')';
      continue;
    }
    if (!open) continue;
    std::smatch m;
    if (std::regex_search(line, m, range)) lists.back() += (lists.back().empty() ? "" : " ") + m.str();
    open = line.find("))") == std::string::npos && !m.empty();
  }
  return lists;
}

// The lists whose first range is empty.
size_t lists_led_by_an_empty_range(const std::vector<std::string>& lists) {
  static const std::regex empty_first("^\\[(0x[0-9a-f]+), \\1\\)");
  size_t n = 0;
  for (const std::string& l : lists) n += std::regex_search(l, empty_first);
  return n;
}

// The lists that differ (the first few), "" when none does.
std::string list_differences(const std::vector<std::string>& want, const std::vector<std::string>& got) {
  std::string text;
  if (want.size() != got.size()) text = std::to_string(got.size()) + " lists, not " + std::to_string(want.size()) + ";";
  for (size_t i = 0, shown = 0; i < std::min(want.size(), got.size()) && shown < 3; ++i)
    if (want[i] != got[i]) {
      text += " list " + std::to_string(i) + " is \"" + got[i] + "\", not \"" + want[i] + "\";";
      ++shown;
    }
  return text;
}

// Saves the object (with relocations), the unit's DW_AT_low_pc deleted first when asked.
void save_object(const std::string& in, const std::string& out, bool delete_unit_low_pc) {
  std::unique_ptr<OFE::OBJECT_FILE> of(OFE::OBJECT_FILE::new_OBJECT_FILE(in.c_str()));
  ASSERT_NE(of, nullptr);
  {
    DWARF_EDITOR editor(of.get());
    editor.load();
    if (delete_unit_low_pc) {
      DW_INFO_DIE* root = editor.debug_info(0)->cu(0)->cu_die();
      DW_INFO_DIE::ATTR* low = nullptr;
      ASSERT_TRUE(root->has_attr(DW_AT_low_pc, &low));
      root->delete_attr(low);
    }
    ASSERT_EQ(editor.save(true), 0) << editor.error_msg();
  }
  ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
}

// Each object, saved unedited and with its unit's DW_AT_low_pc deleted and linked, holds every range
// of every list the compiler's object linked holds; llvm-dwarfdump --verify finds nothing new in the
// object nor in the program.
TEST(DwarfRangeLists, EveryRangeOfAListLedByAnEmptyRangeIsKeptInObjectsAndLinkedPrograms) {
  if (!oftest::have_tool("llvm-dwarfdump")) GTEST_SKIP() << "no llvm-dwarfdump";
  size_t built = 0;
  for (const LIST_BUILD& b : list_builds()) {
    SCOPED_TRACE(b.label);
    if (!have_compiler(b)) continue;
    const std::string object = list_object(b);
    ASSERT_FALSE(object.empty());
    ++built;
    const std::string base = oftest::temp_dir() + "/lists_" + b.label;
    int st = 0;
    const std::string log = link_list_program(b, object, base + "_compiled.elf", &st);
    ASSERT_EQ(st, 0) << log;
    const std::vector<std::string> want = dumped_range_lists(base + "_compiled.elf");
    ASSERT_GT(lists_led_by_an_empty_range(want), 0u) << "the compiler wrote no list that starts with an empty range";
    for (bool without_low_pc : {false, true}) {
      SCOPED_TRACE(without_low_pc ? "the unit's DW_AT_low_pc deleted" : "unedited");
      const std::string saved = base + (without_low_pc ? "_nolow.o" : "_saved.o");
      save_object(object, saved, without_low_pc);
      EXPECT_EQ(dwtest::new_verify_errors(object, saved), std::vector<std::string>());
      const std::string program = saved + ".elf";
      const std::string linked = link_list_program(b, saved, program, &st);
      ASSERT_EQ(st, 0) << linked;
      EXPECT_EQ(list_differences(want, dumped_range_lists(program)), "");
      EXPECT_EQ(dwtest::new_verify_errors(base + "_compiled.elf", program), std::vector<std::string>());
    }
  }
  if (built == 0) GTEST_SKIP() << "no compiler";
}

// A linked program whose unit's list is given an empty range [0, 0) at its front (which, written
// where it stands, is the end of a list): the save keeps every other range, and says that it left
// the empty one out; so does every later save.
TEST(DwarfRangeLists, AnEmptyRangeAtZeroPutFirstLeavesTheOtherRangesOfTheList) {
  if (!oftest::have_tool("llvm-dwarfdump") || !oftest::have_tool("gcc")) GTEST_SKIP() << "no gcc or llvm-dwarfdump";
  const std::string object = dwtest::build_file("lists_i386_dw3.o", ".c", inlining_source(), list_builds()[1].compile);
  ASSERT_FALSE(object.empty());
  const std::string base = oftest::temp_dir() + "/front_empty";
  int st = 0;
  const std::string log = oftest::run("gcc -m32 " + object + " -o " + base + ".elf 2>&1", &st);
  ASSERT_EQ(st, 0) << log;
  const std::vector<std::string> want = dumped_range_lists(base + ".elf");
  ASSERT_FALSE(want.empty());
  std::string in = base + ".elf";
  for (int save = 0; save < 2; ++save) {
    SCOPED_TRACE(save == 0 ? "the save after the edit" : "a later save");
    const std::string out = base + "_" + std::to_string(save) + ".elf";
    std::unique_ptr<OFE::OBJECT_FILE> of(OFE::OBJECT_FILE::new_OBJECT_FILE(in.c_str()));
    ASSERT_NE(of, nullptr);
    std::string said;
    {
      DWARF_EDITOR editor(of.get());
      editor.load();
      DW_INFO_DIE* root = editor.debug_info(0)->cu(0)->cu_die();
      DW_INFO_DIE::ATTR* ranges = nullptr;
      ASSERT_TRUE(root->has_attr(DW_AT_ranges, &ranges) && ranges->list());
      if (save == 0) {
        const uint64_t low = ranges->list()->low_pc(), high = ranges->list()->high_pc();
        DW_LOC_LIST::ENTRY* e = ranges->list()->new_entry(true);
        e->low_pc_m = e->high_pc_m = 0;
        root->set_modified();
        // Queries still see the ranges after it.
        EXPECT_EQ(ranges->list()->low_pc(), low);
        EXPECT_EQ(ranges->list()->high_pc(), high);
      }
      DiagCapture capture;
      ASSERT_EQ(editor.save(false), 0) << editor.error_msg();
      said = capture.plain();
    }
    ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
    if (save == 0)
      EXPECT_NE(said.find("holds 1 empty range at address 0 before its end"), std::string::npos) << said;
    else
      EXPECT_EQ(said, "");
    EXPECT_EQ(list_differences(want, dumped_range_lists(out)), "");
    EXPECT_EQ(dwtest::new_verify_errors(base + ".elf", out), std::vector<std::string>());
    in = out;
  }
}

// How a save reads a file before it writes it.
enum READ { NOTHING, EVERY_LIST, DUMPS };

// The file saved after reading what `read` says of it (its unit's DW_AT_low_pc deleted first when
// asked), with relocations when it is an object.
std::string saved_after_reading(const std::string& in, const std::string& out, READ read, bool delete_unit_low_pc) {
  std::unique_ptr<OFE::OBJECT_FILE> of(OFE::OBJECT_FILE::new_OBJECT_FILE(in.c_str()));
  if (!of) return "";
  const bool object = of->file_type() == 1;
  {
    DWARF_EDITOR editor(of.get());
    editor.load();
    if (read == EVERY_LIST)
      dwtest::walk_dies(&editor, [](DW_INFO_DIE* d, int) {
        for (DW_INFO_DIE::ATTR* a = d->attrs(); a; a = a->next)
          if (a->list()) (void)a->list()->entries().size();
      });
    if (read == DUMPS) {
      FHM_FILE* null = fhm_open("/dev/null", "w");
      editor.save_text(null);
      editor.save_xml(null);
      fhm_close(null);
    }
    if (delete_unit_low_pc) {
      DW_INFO_DIE* root = editor.debug_info(0)->cu(0)->cu_die();
      DW_INFO_DIE::ATTR* low = nullptr;
      if (root->has_attr(DW_AT_low_pc, &low)) root->delete_attr(low);
    }
    if (editor.save(object) != 0) return "";
  }
  return of->save_obj(out.c_str()) == 0 ? oftest::read_file(out) : "";
}

// Objects (and i386 programs) whose optimised code has location lists, saved unedited and with their
// unit's base deleted: whether nothing was read before the save, every list through its entry, or
// the whole DWARF through the dumps, the file written is the same byte for byte.
TEST(DwarfLocationLists, WhatWasReadOfTheListsChangesNothingTheSaveWrites) {
  if (!oftest::have_tool("llvm-dwarfdump")) GTEST_SKIP() << "no llvm-dwarfdump";
  size_t compared = 0, with_lists = 0;
  for (const LIST_BUILD& b : list_builds()) {
    SCOPED_TRACE(b.label);
    if (!have_compiler(b)) continue;
    const std::string object = list_object(b);
    ASSERT_FALSE(object.empty());
    const std::string program = oftest::temp_dir() + "/read_lists_" + b.label + ".elf";
    int st = 0;
    const std::string log = link_list_program(b, object, program, &st);
    ASSERT_EQ(st, 0) << log;
    with_lists += oftest::run("llvm-dwarfdump --debug-loc " + object).find("DW_OP_") != std::string::npos;
    // (An ARM program holds the C library's DWARF of other versions, which the editor does not write.)
    std::vector<std::string> inputs = {object};
    if (std::string(b.link).compare(0, 3, "gcc") == 0) inputs.push_back(program);
    for (const std::string& in : inputs)
      for (bool without_low_pc : {false, true}) {
        SCOPED_TRACE(in + (without_low_pc ? ", the unit's DW_AT_low_pc deleted" : ""));
        const std::string out = oftest::temp_dir() + "/read_lists_out";
        const std::string cold = saved_after_reading(in, out, NOTHING, without_low_pc);
        ASSERT_FALSE(cold.empty());
        EXPECT_TRUE(saved_after_reading(in, out, EVERY_LIST, without_low_pc) == cold) << "after reading every list";
        EXPECT_TRUE(saved_after_reading(in, out, DUMPS, without_low_pc) == cold) << "after the dumps";
        ++compared;
      }
  }
  if (compared == 0) GTEST_SKIP() << "no compiler";
  EXPECT_GT(with_lists, 0u) << "no compiler wrote a location list";
}

// Every list of `attr` ("DW_AT_ranges", "DW_AT_location") in `llvm-dwarfdump --debug-info`, in the
// order of the entries that name them, each as its entries' lines ("[0x.., 0x..)" and what follows).
std::vector<std::string> dumped_lists(const std::string& path, const std::string& attr) {
  std::vector<std::string> lists;
  std::istringstream in(oftest::run("llvm-dwarfdump --debug-info " + path + " 2>&1"));
  bool open = false;
  for (std::string line; std::getline(in, line);) {
    const size_t text = line.find_first_not_of(" \t");
    if (text == std::string::npos) {
      open = false;
      continue;
    }
    if (line.compare(text, attr.size() + 1, attr + "\t") == 0 || line.compare(text, attr.size() + 1, attr + " ") == 0) {
      open = line.back() != ')';
      if (open) lists.emplace_back();
      continue;
    }
    open = open && line.compare(text, 3, "[0x") == 0;
    if (open) lists.back() += (lists.back().empty() ? "" : " ") + line.substr(text);
  }
  return lists;
}

// A linked program whose unit has a base address (DW_AT_low_pc not 0): its lists hold offsets from
// it. The unit's DW_AT_low_pc deleted before anything else is read, or after every list was read,
// the lists that are read after the deletion are read against the base the file says, and every
// range and location list of the saved program covers the addresses of the input's.
TEST(DwarfRangeLists, ListsReadAfterTheUnitsBaseWasDeletedKeepTheirAddresses) {
  if (!oftest::have_tool("llvm-dwarfdump") || !oftest::have_tool("gcc")) GTEST_SKIP() << "no gcc or llvm-dwarfdump";
  for (const char* version : {"2", "3"}) {
    SCOPED_TRACE(std::string("DWARF ") + version);
    // Every function in .text: the unit is one range from its DW_AT_low_pc.
    const std::string object =
        dwtest::build_file(std::string("based_lists_dw") + version + ".o", ".c", inlining_source(),
                           std::string("gcc -m32 -O2 -fno-reorder-functions -gdwarf-") + version + " -c -o %o %i");
    ASSERT_FALSE(object.empty());
    const std::string program = oftest::temp_dir() + "/based_lists_dw" + version + ".elf";
    int st = 0;
    const std::string log = oftest::run("gcc -m32 " + object + " -o " + program + " 2>&1", &st);
    ASSERT_EQ(st, 0) << log;
    {
      std::unique_ptr<OFE::OBJECT_FILE> of(OFE::OBJECT_FILE::new_OBJECT_FILE(program.c_str()));
      ASSERT_NE(of, nullptr);
      DWARF_EDITOR editor(of.get());
      editor.load();
      DW_INFO_DIE::ATTR* low = nullptr;
      ASSERT_TRUE(editor.debug_info(0)->cu(0)->cu_die()->has_attr(DW_AT_low_pc, &low));
      ASSERT_NE(low->value, 0u) << "the unit has no base but 0";
    }
    const std::vector<std::string> ranges = dumped_lists(program, "DW_AT_ranges");
    const std::vector<std::string> locations = dumped_lists(program, "DW_AT_location");
    ASSERT_FALSE(ranges.empty());
    ASSERT_FALSE(locations.empty());
    for (READ read : {NOTHING, EVERY_LIST}) {
      SCOPED_TRACE(read == NOTHING ? "nothing read before the deletion" : "every list read before the deletion");
      const std::string out = oftest::temp_dir() + "/based_lists_out.elf";
      ASSERT_FALSE(saved_after_reading(program, out, read, true).empty());
      EXPECT_EQ(list_differences(ranges, dumped_lists(out, "DW_AT_ranges")), "");
      EXPECT_EQ(list_differences(locations, dumped_lists(out, "DW_AT_location")), "");
      EXPECT_EQ(dwtest::new_verify_errors(program, out), std::vector<std::string>());
    }
  }
}

// main (in .text.startup) and a function each with a cold part (in .text.unlikely), which links
// below them: in the linked program the lists of the unit, of main, of its blocks and of its
// variables hold ranges below their first one.
const char* cold_parts_source() {
  return "extern int printf(const char*, ...);\n"
         "extern void abort(void);\n"
         "int g = 3;\n"
         "__attribute__((noinline)) int work(int n) {\n"
         "  int s = 0;\n"
         "  for (int i = 0; i < n; ++i) {\n"
         "    int t = i * g;\n"
         "    if (__builtin_expect(t > 1000, 0)) { printf(\"big %d\\n\", t); abort(); }\n"
         "    s += t;\n"
         "  }\n"
         "  return s;\n"
         "}\n"
         "__attribute__((cold, noinline)) void report(int v) { printf(\"cold %d\\n\", v); }\n"
         "int main(int argc, char** argv) {\n"
         "  int r = work(argc + g);\n"
         "  for (int k = 0; k < argc; ++k) {\n"
         "    int q = r * k + g;\n"
         "    if (__builtin_expect(q < 0, 0)) { report(q); abort(); }\n"
         "    printf(\"%d %s\\n\", q, argv[k]);\n"
         "  }\n"
         "  return 0;\n"
         "}\n";
}

// The lists that hold a range below their first one.
size_t lists_with_a_range_below_the_first(const std::vector<std::string>& lists) {
  static const std::regex start("\\[0x([0-9a-f]+), 0x[0-9a-f]+\\)");
  size_t n = 0;
  for (const std::string& l : lists) {
    uint64_t first = 0;
    bool seen = false, below = false;
    for (auto it = std::sregex_iterator(l.begin(), l.end(), start); it != std::sregex_iterator(); ++it) {
      const uint64_t at = std::stoull((*it)[1].str(), nullptr, 16);
      if (seen && at < first) below = true;
      if (!seen) first = at;
      seen = true;
    }
    n += below;
  }
  return n;
}

// The unit's base as an edit leaves it before the save.
enum UNIT_BASE { DELETED, RAISED };

// Saves `in` (with relocations when it is an object) into `out` after the edit of its unit's
// DW_AT_low_pc: deleted, or raised to the highest start of the unit's own range list.
void save_with_unit_base(const std::string& in, const std::string& out, UNIT_BASE edit) {
  std::unique_ptr<OFE::OBJECT_FILE> of(OFE::OBJECT_FILE::new_OBJECT_FILE(in.c_str()));
  ASSERT_NE(of, nullptr);
  {
    DWARF_EDITOR editor(of.get());
    editor.load();
    DW_INFO_DIE* root = editor.debug_info(0)->cu(0)->cu_die();
    ASSERT_NE(root, nullptr);
    DW_INFO_DIE::ATTR* low = nullptr;
    ASSERT_TRUE(root->has_attr(DW_AT_low_pc, &low));
    if (edit == DELETED) {
      root->delete_attr(low);
    } else {
      DW_INFO_DIE::ATTR* ranges = nullptr;
      ASSERT_TRUE(root->has_attr(DW_AT_ranges, &ranges) && ranges->list());
      uint64_t top = 0;
      for (DW_LOC_LIST::ENTRY* e : ranges->list()->entries())
        if (!e->is_base() && !e->is_end()) top = std::max(top, e->low_pc_m);
      low->value = top;
      root->set_modified();
    }
    ASSERT_EQ(editor.save(of->file_type() == 1), 0) << editor.error_msg();
  }
  ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
}

// Linked programs of DWARF 2 and 3 whose lists hold ranges below their first one, and (DWARF 3)
// the program linked from its object saved: with the unit's DW_AT_low_pc deleted (or raised above
// ranges of its lists), every range list and location list reads as the compiler's program says
// (none wraps past the top of the address space), and llvm-dwarfdump --verify finds nothing new.
TEST(DwarfRangeLists, RangesBelowTheFirstOfTheirListKeepTheirAddressesWhateverTheUnitsBase) {
  if (!oftest::have_tool("llvm-dwarfdump")) GTEST_SKIP() << "no llvm-dwarfdump";
  const char* const attrs[] = {"DW_AT_ranges", "DW_AT_location", "DW_AT_frame_base"};
  struct BUILD {
    const char* label;
    const char* compile;  // %i into the object %o
    const char* link;     // the object, "-o" and the program follow
    std::vector<UNIT_BASE> edits;  // of the program
    // The object saved with its unit's base deleted, then linked. (Not at DWARF 2: the compiler's
    // unit there covers .text alone, and the linked program's lists, relocated against other code
    // sections, are offset again by that unit base, which a reading of the object does not do.)
    bool object;
  };
  // (The big-endian program is linked without a C library: the source brings what it calls.)
  const BUILD builds[] = {
      {"i386_dw2", "gcc -m32 -O2 -gdwarf-2 -gstrict-dwarf -c -o %o %i", "gcc -m32", {DELETED}, false},
      {"i386_dw3", "gcc -m32 -O2 -gdwarf-3 -c -o %o %i", "gcc -m32", {DELETED, RAISED}, true},
      {"arm_be_dw3", "arm-none-eabi-gcc -O2 -gdwarf-3 -gstrict-dwarf -mbig-endian -c -o %o %i",
       "arm-none-eabi-gcc -mbig-endian -nostdlib -Wl,-e,main", {DELETED, RAISED}, true},
  };
  size_t built = 0;
  for (const BUILD& b : builds) {
    SCOPED_TRACE(b.label);
    const std::string compile = b.compile;
    if (!oftest::have_tool(compile.substr(0, compile.find(' ')))) continue;
    ++built;
    std::string source = cold_parts_source();
    if (compile.find("-mbig-endian") != std::string::npos)
      source += "int printf(const char* f, ...) { return f[0]; }\nvoid abort(void) { for (;;) { } }\n";
    const std::string object = dwtest::build_file(std::string("cold_parts_") + b.label + ".o", ".c", source, compile);
    ASSERT_FALSE(object.empty());
    const std::string base = oftest::temp_dir() + "/cold_parts_" + b.label;
    const std::string program = base + ".elf";
    int st = 0;
    std::string log = oftest::run(std::string(b.link) + " " + object + " -o " + program + " 2>&1", &st);
    ASSERT_EQ(st, 0) << log;
    std::vector<std::vector<std::string>> want;
    size_t below = 0;
    for (const char* attr : attrs) {
      want.push_back(dumped_lists(program, attr));
      below += lists_with_a_range_below_the_first(want.back());
    }
    ASSERT_GT(below, 0u) << "no list of the program holds a range below its first one";
    // (file saved, its label)
    std::vector<std::pair<std::string, std::string>> saved;
    for (UNIT_BASE edit : b.edits) {
      const std::string out = base + (edit == DELETED ? "_nolow.elf" : "_raised.elf");
      save_with_unit_base(program, out, edit);
      saved.emplace_back(out, edit == DELETED ? "program, unit base deleted" : "program, unit base raised");
    }
    if (b.object) {
      const std::string saved_object = base + "_nolow.o";
      save_with_unit_base(object, saved_object, DELETED);
      log = oftest::run(std::string(b.link) + " " + saved_object + " -o " + saved_object + ".elf 2>&1", &st);
      ASSERT_EQ(st, 0) << log;
      saved.emplace_back(saved_object + ".elf", "object, unit base deleted, linked");
    }
    for (const auto& s : saved) {
      SCOPED_TRACE(s.second);
      for (size_t i = 0; i < std::size(attrs); ++i)
        EXPECT_EQ(list_differences(want[i], dumped_lists(s.first, attrs[i])), "") << attrs[i];
      EXPECT_EQ(dwtest::new_verify_errors(program, s.first), std::vector<std::string>());
    }
  }
  if (built == 0) GTEST_SKIP() << "no compiler";
}

}  // namespace
