// Saves of the DWARF of programs made at test time (ARM programs compiled here, shared Korrin
// programs) and converted to COFF files by the object-file library's tool. Whatever the library
// passes over when it reads (a unit of DWARF 4 or 5, a unit of 64-bit DWARF, a line program of
// version 4 or 5) is reported once, and a write then answers false naming it, with every DWARF
// section as read; what it reads whole it writes with every unit and row (llvm-dwarfdump lists
// them, --verify clean), and a second save changes nothing. Function types without a prototype
// stay so, save after save, in a program whose first unit is C++. Entries removed from the tree
// leave no reference behind: siblings follow the tree, and a reference to a removed entry refuses
// the write naming the entry that holds it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "winbuild/coff/tests/coff_test_util.h"
#include "winbuild/dwarf2/debug_info.h"
#include "winbuild/dwarf2/debug_line.h"
#include "winbuild/dwarf2/tests/coff_programs.h"
#include "winbuild/dwarf2/tests/dw_test_util.h"
#include "winbuild/dwarf2/tests/dwarfdump_types.h"
#include "winbuild/dwarf2/types_pkg.h"
#include "winbuild/loader/dwarf_debug.h"
#include "winbuild/loader/tests/umsg_capture.h"

using namespace VARNEL;
using namespace dw_test;
using coff_test::TempDir;

namespace {

const char* const kDwarfSections[] = {".debug_abbrev", ".debug_info", ".debug_line", ".debug_frame"};

typedef std::map<std::string, std::vector<uint8_t>> SECTIONS;

SECTIONS dwarf_sections(COFF_FILE& f) {
  SECTIONS out;
  for (const char* name : kDwarfSections)
    if (f.section_named(name)) out[name] = bytes_of(f, name);
  return out;
}

// The names of the sections whose bytes differ ("" when none do).
std::string changed(const SECTIONS& a, const SECTIONS& b) {
  std::string out;
  for (const char* name : kDwarfSections)
    if (a.count(name) != b.count(name) || (a.count(name) && a.at(name) != b.at(name))) out += std::string(" ") + name;
  return out;
}

std::string elf2vxcoff() {
#ifdef KORRIN_ELF2VXCOFF
  return KORRIN_ELF2VXCOFF;
#else
  return "";
#endif
}

// Skips the test (naming what is missing) unless ARM programs can be made and their DWARF read by
// llvm-dwarfdump here.
#define SKIP_WITHOUT_PROGRAM_TOOLS()                                                        \
  do {                                                                                      \
    std::string missing_arm, missing_dump;                                                  \
    const bool arm = have_arm_program_tools(&missing_arm);                                  \
    const bool dump = have_dwarfdump_tools(&missing_dump);                                  \
    if (elf2vxcoff().empty()) GTEST_SKIP() << "the build has no elf2vxcoff";                \
    if (!arm || !dump) GTEST_SKIP() << "no " << missing_arm << (arm || dump ? "" : ", ") << missing_dump; \
  } while (0)

// The units of a program: one C unit per function, so that each may have its own DWARF options.
const char kTotal[] =
    "int shared_total = 3;\n"
    "int add_a(int x) { return x + shared_total; }\n";
const char kTwice[] =
    "extern int shared_total;\n"
    "int add_b(int x) {\n"
    "  int y = x * 2;\n"
    "  return y - shared_total;\n"
    "}\n";
const char kMain[] =
    "int add_a(int) __attribute__((weak));\n"
    "int add_b(int) __attribute__((weak));\n"
    "int main(void) {\n"
    "  int r = add_a ? add_a(1) : 1;\n"
    "  if (add_b) r += add_b(2);\n"
    "  return r;\n"
    "}\n";

// The units and line programs llvm-dwarfdump finds in an object: "unit 0x... DWARF32 v3" and
// "line 0x... DWARF32 v3" texts in section order.
std::vector<std::string> dwarf_parts(const std::string& object) {
  std::vector<std::string> parts;
  std::istringstream info(run_command("llvm-dwarfdump --debug-info '" + object + "' 2>/dev/null"));
  char text[96];
  for (std::string line; std::getline(info, line);) {
    unsigned long offset = 0, version = 0;
    const size_t unit = line.find(": Compile Unit:");
    const size_t v = line.find("version = 0x");
    if (unit == std::string::npos || v == std::string::npos) continue;
    offset = std::strtoul(line.c_str(), nullptr, 16);
    version = std::strtoul(line.c_str() + v + 12, nullptr, 16);
    std::snprintf(text, sizeof text, "unit 0x%lx %s v%lu", offset,
                  line.find("DWARF64") != std::string::npos ? "DWARF64" : "DWARF32", version);
    parts.push_back(text);
  }
  std::istringstream lines(run_command("llvm-dwarfdump --debug-line '" + object + "' 2>/dev/null"));
  unsigned long offset = 0;
  std::string format;
  for (std::string line; std::getline(lines, line);) {
    if (line.compare(0, 11, "debug_line[") == 0) offset = std::strtoul(line.c_str() + 11, nullptr, 16);
    if (line.find("format: ") != std::string::npos) format = line.substr(line.find("format: ") + 8);
    const size_t v = line.find("version: ");
    if (v == std::string::npos || line.find("uuid") != std::string::npos) continue;
    std::snprintf(text, sizeof text, "line 0x%lx %s v%lu", offset, format.c_str(),
                  std::strtoul(line.c_str() + v + 9, nullptr, 10));
    parts.push_back(text);
  }
  return parts;
}

// Whether the library reads a part dwarf_parts names: DWARF 2 and 3 units and line programs of
// the 32-bit format.
bool is_read(const std::string& part) {
  return part.find("DWARF32") != std::string::npos &&
         (part.compare(part.size() - 3, 3, " v2") == 0 || part.compare(part.size() - 3, 3, " v3") == 0);
}

// What the reader says of a part it passes over, and what a refused write says of it.
std::string passed_over(const std::string& part) {
  std::istringstream words(part);
  std::string kind, offset, format, version;
  words >> kind >> offset >> format >> version;
  const std::string what = kind == "unit" ? "compile unit at " + offset : "line number program at " + offset;
  if (format == "DWARF64") return what + " is 64-bit DWARF, which is not read";
  return what + (kind == "unit" ? " has DWARF version " : " has version ") + version.substr(1) + ", which is not read";
}
std::string refused(const std::string& part) {
  std::istringstream words(part);
  std::string kind, offset, format, version;
  words >> kind >> offset >> format >> version;
  const std::string what = format == "DWARF64" ? "64-bit DWARF" : (kind == "unit" ? "DWARF version " : "version ") + version.substr(1);
  return (kind == "unit" ? "the compile unit at " + offset + " of .debug_info (" : "the line number program at " + offset + " of .debug_line (") +
         what + ") was not read; the DWARF sections cannot be written";
}

// A copy of a line program of version 2 or 3 (the first at `at` of `in`) in the header of version 4
// or 5, with the same rows; the program's offset stays.
std::vector<uint8_t> line_program_as(int version, const std::vector<uint8_t>& in, bool big) {
  auto u32 = [&](size_t at) {
    return big ? uint32_t(in[at]) << 24 | uint32_t(in[at + 1]) << 16 | uint32_t(in[at + 2]) << 8 | in[at + 3]
               : uint32_t(in[at + 3]) << 24 | uint32_t(in[at + 2]) << 16 | uint32_t(in[at + 1]) << 8 | in[at];
  };
  std::vector<uint8_t> out;
  if (in.size() < 16) return in;
  auto put16 = [&](uint32_t v) {
    for (int i = 0; i < 2; ++i) out.push_back(static_cast<uint8_t>(v >> (big ? 8 * (1 - i) : 8 * i)));
  };
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (big ? 8 * (3 - i) : 8 * i)));
  };
  const uint32_t length = u32(0), header_length = u32(6);
  const size_t opcodes = 10 + header_length, end = 4 + length;
  const uint8_t min_inst = in[10], default_is_stmt = in[11], line_base = in[12], line_range = in[13],
                opcode_base = in[14];
  size_t at = 15 + (opcode_base - 1);
  std::vector<std::string> dirs, files;
  std::vector<uint8_t> file_dirs;
  for (; in[at]; at += dirs.back().size() + 1) dirs.push_back(reinterpret_cast<const char*>(&in[at]));
  ++at;
  while (in[at]) {
    files.push_back(reinterpret_cast<const char*>(&in[at]));
    at += files.back().size() + 1;
    file_dirs.push_back(in[at]);  // small directory indexes, no time, no length: what gcc writes
    at += 3;
  }
  std::vector<uint8_t> header = {min_inst, 1 /* max ops */, default_is_stmt, line_base, line_range, opcode_base};
  header.insert(header.end(), in.begin() + 15, in.begin() + 15 + (opcode_base - 1));
  auto text = [&](const std::string& s) { header.insert(header.end(), s.begin(), s.end() + 1); };
  if (version == 4) {
    for (const std::string& d : dirs) text(d);
    header.push_back(0);
    for (size_t i = 0; i < files.size(); ++i) {
      text(files[i]);
      header.insert(header.end(), {file_dirs[i], 0, 0});
    }
    header.push_back(0);
  } else {
    // Directory 0 and file 0 are the unit's own; the program's numbers stay as they were.
    header.insert(header.end(), {1, 0x01, 0x08});  // DW_LNCT_path, DW_FORM_string
    header.push_back(static_cast<uint8_t>(dirs.size() + 1));
    text(".");
    for (const std::string& d : dirs) text(d);
    header.insert(header.end(), {2, 0x01, 0x08, 0x02, 0x0b});  // path string, directory index data1
    header.push_back(static_cast<uint8_t>(files.size() + 1));
    text(files.empty() ? "unit.c" : files[0]);
    header.push_back(file_dirs.empty() ? 0 : file_dirs[0]);
    for (size_t i = 0; i < files.size(); ++i) {
      text(files[i]);
      header.push_back(file_dirs[i]);
    }
  }
  const size_t fixed = version == 5 ? 2 + 2 + 4 : 2 + 4;  // version, (address and selector sizes,) header length
  put32(static_cast<uint32_t>(fixed + header.size() + (end - opcodes)));
  put16(static_cast<uint16_t>(version));
  if (version == 5) out.insert(out.end(), {4, 0});
  put32(static_cast<uint32_t>(header.size()));
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), in.begin() + opcodes, in.begin() + end);
  return out;
}

// An edit that rewrites the program's only line program to the header of `version`.
ELF_EDIT line_program_rewritten(int version, bool big) {
  return [version, big](const std::string& elf, const std::string& folder, std::string* why) {
    const std::string bin = folder + "/line.bin";
    if (!run_in(folder, "arm-none-eabi-objcopy --dump-section .debug_line=" + bin + " " + elf, why)) return false;
    coff_test::write_bytes(bin, line_program_as(version, coff_test::read_bytes(bin), big));
    return run_in(folder, "arm-none-eabi-objcopy --update-section .debug_line=" + bin + " " + elf, why);
  };
}

// The address of a function among the symbols the library read, or 0.
uint32_t function_address(DWARF_DEBUG* d, const char* name) {
  SLIST functions(nullptr);
  d->collect_functions(functions);
  for (SLIST::NODE* n = functions.begin(); n; n = n->next) {
    DWARF_SYMBOL* s = static_cast<DWARF_SYMBOL*>(n->item);
    uint32_t address = 0;
    if (s->has_name() && std::string(s->name()) == name && s->known_address(&address)) return address;
  }
  return 0;
}

// Programs with units and line programs of every version and format the compiler writes, beside
// those of versions 2 and 3 (in both byte orders): what the library does not read is reported once
// as it is read; a write answers false naming each such part, with every DWARF section as read,
// and the file written after it holds them all. A program read whole is written with every unit
// and row, --verify clean, and written again unchanged. The units read answer their queries.
TEST(VarnelDwarfSave, WhatTheReaderPassesOverRefusesTheWrite) {
  SKIP_WITHOUT_PROGRAM_TOOLS();
  struct CASE {
    const char* label;
    const char* options[3];  // of the units with add_a, add_b and main; null leaves the unit out
    int line_version;        // the line program rewritten to this version (0: as compiled)
    const char* answered;    // a function whose unit is read and whose source position is answered
  };
  const CASE cases[] = {
      {"dwarf3_and_dwarf2_units", {"-gdwarf-3", "-gdwarf-2", "-gdwarf-3 -O1"}, 0, "add_b"},
      {"dwarf4_unit_between_dwarf3_units", {"-gdwarf-3", "-gdwarf-4", "-gdwarf-3"}, 0, "main"},
      {"dwarf5_unit_last", {"-gdwarf-3", nullptr, "-gdwarf-5"}, 0, "add_a"},
      {"dwarf64_unit_first", {"-gdwarf-3 -gdwarf64", nullptr, "-gdwarf-3"}, 0, "main"},
      {"dwarf64_units_only", {"-gdwarf-3 -gdwarf64", nullptr, "-gdwarf-2 -gdwarf64"}, 0, nullptr},
      {"line_program_of_version_4", {nullptr, nullptr, "-gdwarf-3"}, 4, nullptr},
      {"line_program_of_version_5", {nullptr, nullptr, "-gdwarf-2"}, 5, nullptr},
  };
  const char* const sources[3] = {kTotal, kTwice, kMain};
  const char* const files[3] = {"total.c", "twice.c", "main.c"};
  umsg_test_limits();
  for (const CASE& c : cases)
    for (bool big : {false, true}) {
      SCOPED_TRACE(std::string(c.label) + (big ? " EB" : " EL"));
      std::vector<ARM_UNIT> units;
      for (int i = 0; i < 3; ++i)
        if (c.options[i]) units.push_back({files[i], sources[i], c.options[i]});
      std::string why;
      const std::string program = arm_coff_program(
          elf2vxcoff(), std::string("whole_") + c.label, units, big, &why,
          c.line_version ? line_program_rewritten(c.line_version, big) : ELF_EDIT());
      ASSERT_NE(program, "") << why;
      TempDir dir;
      UmsgCapture cap;
      COFF_FILE f;
      ASSERT_EQ(f.open(program.c_str(), false), 0);
      const auto as_read = dwarf_sections(f);
      const std::string input = dwarf_object(dir, f, big);
      const std::vector<std::string> parts = dwarf_parts(input);
      std::vector<std::string> unread;
      size_t units_read = 0;
      for (const std::string& p : parts) {
        if (!is_read(p)) unread.push_back(p);
        units_read += p.compare(0, 5, "unit ") == 0 && is_read(p);
      }
      const bool whole = unread.empty();
      EXPECT_EQ(whole, c.label == std::string("dwarf3_and_dwarf2_units")) << testing::PrintToString(parts);
      // One application error for each part passed over, naming it.
      DWARF_DEBUG* d = f.dwarf();
      const std::string said = unwrapped(cap.err());
      EXPECT_EQ(cap.errors(), static_cast<int>(unread.size())) << said;
      for (const std::string& p : unread) EXPECT_NE(said.find(passed_over(p)), std::string::npos) << p << "\n" << said;
      EXPECT_EQ(d->debug_info()->units.size(), units_read);
      if (c.answered) {
        const uint32_t at = function_address(d, c.answered);
        ASSERT_NE(at, 0u) << c.answered;
        const SOURCE_POSITION* where = d->source_position(at, nullptr);
        ASSERT_NE(where, nullptr);
        EXPECT_GT(where->line, 0u) << c.answered;
      }
      if (c.line_version) {
        // The unit is read, its line program is not: no source position for any of its functions.
        const uint32_t at = function_address(d, "main");
        ASSERT_NE(at, 0u);
        const SOURCE_POSITION* where = d->source_position(at, nullptr);
        EXPECT_TRUE(where == nullptr || where->line == 0);
        EXPECT_EQ(d->line->program_offset(at, f.section_at(at)), -1);
      }

      const int errors = cap.errors();
      const bool written = d->write(false, false);
      const std::string out = dir.file("saved.out");
      ASSERT_EQ(f.write_file(out.c_str()), 0);
      COFF_FILE saved;
      ASSERT_EQ(saved.open(out.c_str(), false), 0);
      if (!whole) {
        EXPECT_FALSE(written);
        const std::string refusal = unwrapped(cap.err()).substr(said.size());
        EXPECT_EQ(cap.errors(), errors + static_cast<int>(unread.size())) << refusal;
        for (const std::string& p : unread) EXPECT_NE(refusal.find(refused(p)), std::string::npos) << p << "\n" << refusal;
        EXPECT_EQ(changed(dwarf_sections(f), as_read), "");
        EXPECT_EQ(changed(dwarf_sections(saved), as_read), "");
        continue;
      }
      EXPECT_TRUE(written);
      EXPECT_EQ(cap.errors(), errors) << cap.err();
      const std::string output = dwarf_object(dir, saved, big);
      // The same units and line programs, in the same order (at other offsets).
      auto shapes = [](std::vector<std::string> list) {
        for (std::string& p : list) p.erase(p.find(' '), p.find(' ', p.find(' ') + 1) - p.find(' '));
        return list;
      };
      EXPECT_EQ(shapes(dwarf_parts(output)), shapes(parts));
      EXPECT_EQ(verify_errors(output), "");
      EXPECT_EQ(dwarfdump_rows(output), dwarfdump_rows(input));
      // A second save of what the first wrote changes nothing.
      ASSERT_TRUE(saved.dwarf()->write(false, false));
      EXPECT_EQ(changed(dwarf_sections(saved), dwarf_sections(f)), "");
    }
}

// A C unit with function pointers declared without a prototype (K&R style), and a C++ unit.
const char kKnr[] =
    "int (*g_old)();\n"
    "int (*g_new)(void);\n"
    "struct node { int (*cmp)(); struct node *next; } g_node;\n"
    "static int three() { return 3; }\n"
    "int knr_use(void) {\n"
    "  g_old = three;\n"
    "  return g_old() + (g_new ? g_new() : 0) + (g_node.cmp ? g_node.cmp() : 0);\n"
    "}\n";
const char kCounter[] =
    "struct Counter {\n"
    "  int n;\n"
    "  int bump(int by) { n += by; return n; }\n"
    "  long twice() const { return 2L * n; }\n"
    "};\n"
    "Counter g_counter;\n"
    "int (*g_cxx)(int);\n"
    "extern \"C\" int knr_use(void);\n"
    "int main() { return g_counter.bump(2) + (int)g_counter.twice() + knr_use(); }\n";

// The file at `from` read and written to `to` unedited, its DWARF written anew (no relocations, no
// type check).
void save_again(const std::string& from, const std::string& to) {
  COFF_FILE f;
  ASSERT_EQ(f.open(from.c_str(), false), 0);
  ASSERT_TRUE(f.dwarf()->write(false, false));
  ASSERT_EQ(f.write_file(to.c_str()), 0);
}

// Whether each function type the program's variables lead to has a prototype, as the type package
// read them: "g_old 0" and so on, then "Counter::bump 1" for each member function.
std::vector<std::string> prototypes(COFF_FILE& f) {
  std::vector<std::string> out;
  auto add = [&](const std::string& what, TYPE* pointer) {
    TYPE* fn = pointer && pointer->is_pointer() ? pointer->type_pointed_to() : nullptr;
    out.push_back(what + (fn && fn->is_function() ? (fn->prototyped() ? " 1" : " 0") : " ?"));
  };
  add("g_old", variable_type(f, "g_old"));
  add("g_new", variable_type(f, "g_new"));
  add("g_cxx", variable_type(f, "g_cxx"));
  TYPE* node = variable_type(f, "g_node");
  for (TP_DATA_MEMBER* m = node && node->is_csu() ? node->data_members().head : nullptr; m; m = m->next)
    if (m->name == "cmp") add("node::cmp", m->type);
  TYPE* counter = variable_type(f, "g_counter");
  for (TP_MEMBER_FUNC* m = counter && counter->is_csu() ? counter->member_funcs().head : nullptr; m; m = m->next)
    out.push_back("Counter::" + std::string(DW_DIE::simple_name(m->name.c_str(), true)) +
                  (m->type->prototyped() ? " 1" : " 0"));
  return out;
}

// A program of a C++ unit and a C unit whose function pointers have no prototype, in either order:
// written, read back and written again three times, each save keeps which function types have a
// prototype (the subroutine types llvm-dwarfdump shows, and the types the package reads back,
// member functions included), and the third save is the second one byte for byte.
TEST(VarnelDwarfSave, FunctionTypesKeepWhetherTheyHaveAPrototypeSaveAfterSave) {
  SKIP_WITHOUT_PROGRAM_TOOLS();
  ASSERT_TRUE(DWARF_DEBUG::debug_option(DEBUG_OPT_TYPE_PACKAGE));
  struct CASE {
    const char* label;
    bool cxx_first;
  };
  const CASE cases[] = {{"cxx_unit_first", true}, {"c_unit_first", false}};
  // The compiler writes unspecified parameters for a function without a prototype; the member
  // functions' types are written for their declarations (with the class pointer first). The
  // package's int and long are one type on this target.
  const std::vector<std::string> subroutine_types = {
      "DW_TAG_subroutine_type int () prototyped",
      "DW_TAG_subroutine_type int (...) unprototyped",
      "DW_TAG_subroutine_type int (Counter *, int) prototyped",
      "DW_TAG_subroutine_type int (const Counter *) prototyped",
      "DW_TAG_subroutine_type int (int) prototyped",
  };
  const std::vector<std::string> types = {"g_old 0", "g_new 1", "g_cxx 1", "node::cmp 0", "Counter::bump 1",
                                          "Counter::twice 1"};
  for (const CASE& c : cases)
    for (bool big : {false, true}) {
      SCOPED_TRACE(std::string(c.label) + (big ? " EB" : " EL"));
      const ARM_UNIT cxx = {"counter.cpp", kCounter, big ? "-gdwarf-3" : "-gdwarf-2"};
      const ARM_UNIT knr = {"knr.c", kKnr, big ? "-gdwarf-2" : "-gdwarf-3"};
      std::string why;
      const std::string program = arm_coff_program(elf2vxcoff(), std::string("prototypes_") + c.label,
                                                   c.cxx_first ? std::vector<ARM_UNIT>{cxx, knr}
                                                               : std::vector<ARM_UNIT>{knr, cxx},
                                                   big, &why);
      ASSERT_NE(program, "") << why;
      TempDir dir;
      UmsgCapture quiet;  // the reader's warnings about the compiler's entries
      {
        COFF_FILE f;
        ASSERT_EQ(f.open(program.c_str(), false), 0);
        EXPECT_EQ(prototypes(f), types);
      }
      std::string from = program;
      std::vector<SECTIONS> saves;
      for (int save = 1; save <= 3; ++save) {
        SCOPED_TRACE("save " + std::to_string(save));
        const std::string to = dir.file("save" + std::to_string(save) + ".out");
        ASSERT_NO_FATAL_FAILURE(save_again(from, to));
        COFF_FILE g;
        ASSERT_EQ(g.open(to.c_str(), false), 0);
        EXPECT_EQ(prototypes(g), types);
        saves.push_back(dwarf_sections(g));
        const std::string object = dwarf_object(dir, g, big);
        EXPECT_EQ(verify_errors(object), "");
        EXPECT_EQ(subroutine_types_in(debug_info_text(object)), subroutine_types);
        from = to;
      }
      EXPECT_EQ(changed(saves[2], saves[1]), "");
    }
}

// The typedef entries named `name` in a debug_info_text.
int typedefs_named(const std::string& text, const std::string& name) {
  int n = 0;
  for (size_t at = text.find("DW_TAG_typedef"); at != std::string::npos; at = text.find("DW_TAG_typedef", at + 1)) {
    const size_t end = text.find("\n\n", at);
    const std::string entry = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (entry.find("DW_AT_name\t(\"" + name + "\")") != std::string::npos) ++n;
  }
  return n;
}

const char* const kSelfTypedef =
    "typedef struct stream STREAM;\n"
    "struct stream { STREAM *next; int (*flush)(STREAM *); int fd; };\n"
    "STREAM g_streams[3];\n"
    "STREAM *g_open;\n"
    "int main(void) { g_open = &g_streams[1]; return g_open->fd; }\n";

// A typedef of a struct whose members point to the typedef: a save writes the pointer before the
// typedef, and read back, the typedef is reached again through the struct while it is read. Each
// save holds the typedef once, the second save the same entries as the first (the type entries
// in the order of the package's tree, which the read builds in the order of the file), and the
// third save is the second one byte for byte.
TEST(VarnelDwarfSave, ATypedefItsStructPointsToIsWrittenOnceSaveAfterSave) {
  SKIP_WITHOUT_PROGRAM_TOOLS();
  ASSERT_TRUE(DWARF_DEBUG::debug_option(DEBUG_OPT_TYPE_PACKAGE));
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "EB" : "EL");
    std::string why;
    const std::string program = arm_coff_program(
        elf2vxcoff(), "self_typedef", {ARM_UNIT{"streams.c", kSelfTypedef, big ? "-gdwarf-3" : "-gdwarf-2"}}, big, &why);
    ASSERT_NE(program, "") << why;
    TempDir dir;
    UmsgCapture quiet;  // the reader's warnings about the compiler's entries
    std::string from = program;
    std::vector<SECTIONS> saves;
    for (int save = 1; save <= 3; ++save) {
      SCOPED_TRACE("save " + std::to_string(save));
      const std::string to = dir.file("save" + std::to_string(save) + ".out");
      ASSERT_NO_FATAL_FAILURE(save_again(from, to));
      COFF_FILE g;
      ASSERT_EQ(g.open(to.c_str(), false), 0);
      saves.push_back(dwarf_sections(g));
      const std::string object = dwarf_object(dir, g, big);
      EXPECT_EQ(verify_errors(object), "");
      EXPECT_EQ(typedefs_named(debug_info_text(object), "STREAM"), 1);
      from = to;
    }
    EXPECT_EQ(saves[1].at(".debug_info").size(), saves[0].at(".debug_info").size());
    EXPECT_EQ(changed(saves[2], saves[1]), "");
  }
}

// The entry of that tag and name under `root` (depth first), with its parent; null when none. With
// `inline_only`, only an entry with DW_AT_inline (an inlined function's abstract instance).
DW_DIE* find_entry(DW_DIE* root, uint16_t tag, const char* name, bool inline_only, DW_DIE** parent) {
  for (DW_DIE* c = root->first_child; c; c = c->sibling) {
    if (c->tag == tag && std::string(c->attr_text(DW_AT_name)) == name && (!inline_only || c->has_attr(DW_AT_inline))) {
      *parent = root;
      return c;
    }
    if (DW_DIE* d = find_entry(c, tag, name, inline_only, parent)) return d;
  }
  return nullptr;
}

// Keeps entries of types in the tree (the type package off) for the life of a test.
class WITHOUT_TYPE_PACKAGE {
 public:
  WITHOUT_TYPE_PACKAGE() { DWARF_DEBUG::clear_debug_option(DEBUG_OPT_TYPE_PACKAGE); }
  ~WITHOUT_TYPE_PACKAGE() { DWARF_DEBUG::set_debug_option(DEBUG_OPT_TYPE_PACKAGE); }
};

// Entries removed from their parents (remove_child): main from sort's unit, whose previous entry's
// sibling link named it, and a data member of a class, are written with every sibling link naming
// where its entry's subtree ends (--verify clean, written again unchanged); a unit whose functions
// are all removed keeps its line program, which its entries' file numbers count in; an inlined function's
// abstract instance, and a member function's declaration, which entries still in the tree name,
// make the write answer false naming the first entry that refers to them, with the sections as
// read.
TEST(VarnelDwarfSave, RemovedEntriesLeaveNoReferencesBehind) {
  SKIP_WITHOUT_PROGRAM_TOOLS();
  struct CASE {
    const char* label;
    const char* shared;  // the shared program, or null for the C++ program compiled here
    uint16_t tag;
    const char* name;  // null: every entry of the tag that the unit's entry holds
    bool inline_only;
    bool type_package;
    const char* referrer;  // "DW_TAG_... refers through DW_AT_..." of a refused write, null when written
  };
  const CASE cases[] = {
      {"main_of_sort", "sort", DW_TAG_subprogram, "main", false, true, nullptr},
      {"every_function_of_sort", "sort", DW_TAG_subprogram, nullptr, false, true, nullptr},
      {"abstract_instance_of_crc_init", "sort", DW_TAG_subprogram, "crc_init", true, true,
       "(DW_TAG_inlined_subroutine) refers through DW_AT_abstract_origin"},
      {"data_member_of_a_class", nullptr, DW_TAG_member, "n", false, false, nullptr},
      {"member_function_declaration", nullptr, DW_TAG_subprogram, "bump", false, false,
       "(DW_TAG_subprogram) refers through DW_AT_specification"},
  };
  umsg_test_limits();
  for (const CASE& c : cases)
    for (bool big : {false, true}) {
      SCOPED_TRACE(std::string(c.label) + (big ? " EB" : " EL"));
      std::string why;
      const std::string program =
          c.shared ? shared_coff_program(elf2vxcoff(), big ? "k3000-be" : "k3000-le", c.shared, &why)
                   : arm_coff_program(elf2vxcoff(), "removals", {{"counter.cpp", kCounter, "-gdwarf-3 -O1"},
                                                                 {"knr.c", kKnr, "-gdwarf-3"}},
                                      big, &why);
      ASSERT_NE(program, "") << why;
      std::unique_ptr<WITHOUT_TYPE_PACKAGE> types(c.type_package ? nullptr : new WITHOUT_TYPE_PACKAGE());
      TempDir dir;
      UmsgCapture cap;
      COFF_FILE f;
      ASSERT_EQ(f.open(program.c_str(), false), 0);
      DWARF_DEBUG* d = f.dwarf();
      DW_DIE* parent = nullptr;
      DW_DIE* removed = nullptr;
      if (!c.name) {
        parent = DEBUG_INFO::unit_of(d->debug_info()->units.begin())->cu_die();
        for (DW_DIE *e = parent->first_child, *next; e; e = next) {
          next = e->sibling;
          if (e->tag == c.tag) parent->remove_child(removed = e);
        }
      } else {
        for (SLIST::NODE* n = d->debug_info()->units.begin(); n && !removed; n = n->next)
          removed = find_entry(DEBUG_INFO::unit_of(n)->root, c.tag, c.name, c.inline_only, &parent);
        if (removed) parent->remove_child(removed);
      }
      ASSERT_NE(removed, nullptr) << c.label;
      const uint32_t removed_at = removed->die_offset;
      const SECTIONS as_read = dwarf_sections(f);
      const std::string said = unwrapped(cap.err());
      const int errors = cap.errors();
      const bool written = d->write(false, false);
      if (c.referrer) {
        EXPECT_FALSE(written);
        const std::string refusal = unwrapped(cap.err()).substr(said.size());
        char target[96];
        std::snprintf(target, sizeof target, "to the entry that was at 0x%08x (%s), which is no longer in the tree",
                      removed_at, dw_tag_text(c.tag));
        EXPECT_NE(refusal.find(c.referrer), std::string::npos) << refusal;
        EXPECT_NE(refusal.find(target), std::string::npos) << refusal;
        EXPECT_EQ(refusal.find(">> application error: the entry at 0x"), 0u) << refusal;
        EXPECT_GT(cap.errors(), errors);
        EXPECT_EQ(changed(dwarf_sections(f), as_read), "");
        continue;
      }
      EXPECT_TRUE(written);
      EXPECT_EQ(cap.errors(), errors) << cap.err();
      const SECTIONS first = dwarf_sections(f);
      const std::string object = dwarf_object(dir, f, big);
      EXPECT_EQ(verify_errors(object), "");
      size_t depth = 0;
      std::string tag, value;
      bool found = false, in_entry = false;
      std::istringstream dump(debug_info_text(object));
      for (std::string line; std::getline(dump, line);) {
        if (dump_lines::entry(line, &depth, &tag))
          in_entry = tag == dw_tag_text(c.tag);
        else if (in_entry && dump_lines::attribute(line, "DW_AT_name", &value))
          found = found || !c.name || dump_lines::quoted(value) == c.name;
      }
      EXPECT_FALSE(found) << c.label << ": what was removed is still written";
      // A second write of the same tree changes nothing.
      ASSERT_TRUE(d->write(false, false));
      EXPECT_EQ(changed(dwarf_sections(f), first), "");
    }
}

// A reference to an entry that a write takes out of the tree itself: a unit's register entries,
// which every write makes anew from the unit's register table. The write answers false, naming
// the entry that refers, with every section as it was (the line programs are laid out aside until
// the entries are known to be writable); without the reference it writes.
TEST(VarnelDwarfSave, ReferencesToEntriesTheWriterMakesAnewAreRefused) {
  SKIP_WITHOUT_PROGRAM_TOOLS();
  umsg_test_limits();
  for (const char* folder : {"k3000-le", "k3000-be"}) {
    SCOPED_TRACE(folder);
    std::string why;
    const std::string program = shared_coff_program(elf2vxcoff(), folder, "sort", &why);
    ASSERT_NE(program, "") << why;
    UmsgCapture cap;
    COFF_FILE f;
    ASSERT_EQ(f.open(program.c_str(), false), 0);
    DWARF_DEBUG* d = f.dwarf();
    INFO_CU* cu = DEBUG_INFO::unit_of(d->debug_info()->units.begin());
    cu->add_register(40, "A19");
    ASSERT_TRUE(d->write(false, false));
    DW_DIE* reg = nullptr;
    DW_DIE* main_entry = nullptr;
    for (DW_DIE* c = cu->cu_die()->first_child; c; c = c->sibling) {
      if (c->tag == DW_TAG_assign_register && std::string(c->attr_text(DW_AT_name)) == "A19") reg = c;
      if (c->tag == DW_TAG_subprogram && std::string(c->attr_text(DW_AT_name)) == "main") main_entry = c;
    }
    ASSERT_TRUE(reg && main_entry);
    DW_DIE_ATTR* ref = main_entry->add_attribute(DW_AT_containing_type, DW_FORM_die_ref, reinterpret_cast<uintptr_t>(reg));
    const SECTIONS before = dwarf_sections(f);
    const size_t said = cap.err().size();
    EXPECT_FALSE(d->write(false, false));
    const std::string refusal = unwrapped(cap.err().substr(said));
    char text[160];
    std::snprintf(text, sizeof text, "the entry at 0x%08x (DW_TAG_subprogram) refers through DW_AT_containing_type to the "
                  "entry that was at 0x%08x (DW_TAG_assign_register)", main_entry->die_offset, reg->die_offset);
    EXPECT_NE(refusal.find(text), std::string::npos) << refusal;
    EXPECT_EQ(changed(dwarf_sections(f), before), "");
    main_entry->erase_attr(ref);
    EXPECT_TRUE(d->write(false, false)) << cap.err();
  }
}

// Sections removed from the file (COFF_FILE::remove_section) after its DWARF was read: the
// container forgets them, where it wrote into freed sections before. A removed .debug_str leaves
// its texts in the entries that named them; a removed .debug_line or .debug_frame is not written
// (and no unit names a line program); a removed .debug_info leaves nothing to write; without
// .debug_abbrev the units cannot be written, and the write says so; the removal of .text leaves
// the line sequences without a section. What is written is --verify clean (but for the file
// numbers of the entries once .debug_line is gone).
TEST(VarnelDwarfSave, SectionsRemovedFromTheFileAreForgotten) {
  SKIP_WITHOUT_PROGRAM_TOOLS();
  struct CASE {
    const char* section;
    bool written;  // what DWARF_DEBUG::write answers
  };
  const CASE cases[] = {{".debug_str", true},    {".debug_line", true}, {".debug_frame", true},
                        {".debug_info", true},   {".text", true},       {".debug_abbrev", false}};
  umsg_test_limits();
  for (bool big : {false, true}) {
    std::string why;
    const std::string program = arm_coff_program(
        elf2vxcoff(), "removed_sections",
        {{"total.c", kTotal, "-gdwarf-3"}, {"twice.c", kTwice, "-gdwarf-2"}, {"main.c", kMain, "-gdwarf-3"}}, big, &why);
    ASSERT_NE(program, "") << why;
    for (const CASE& c : cases)
      for (bool relocs : {false, true}) {
        SCOPED_TRACE(std::string(c.section) + (big ? " EB" : " EL") + (relocs ? " with relocations" : ""));
        TempDir dir;
        UmsgCapture cap;
        COFF_FILE f;
        ASSERT_EQ(f.open(program.c_str(), false), 0);
        DWARF_DEBUG* d = f.dwarf();
        const std::string names = typed_entries_in(debug_info_text(dwarf_object(dir, f, big))).empty() ? "" : "read";
        ASSERT_NE(f.section_named(c.section), nullptr);
        f.remove_section(f.section_named(c.section));
        const int errors = cap.errors();
        EXPECT_EQ(d->write(relocs, false), c.written);
        if (!c.written) {
          EXPECT_GT(cap.errors(), errors);
          EXPECT_NE(unwrapped(cap.err()).find("no .debug_abbrev section"), std::string::npos) << cap.err();
          continue;
        }
        EXPECT_EQ(cap.errors(), errors) << cap.err();
        const std::string out = dir.file("saved.out");
        ASSERT_EQ(f.write_file(out.c_str()), 0);
        COFF_FILE g;
        ASSERT_EQ(g.open(out.c_str(), false), 0);
        EXPECT_EQ(g.section_named(c.section), nullptr);
        if (!g.section_named(".debug_info")) continue;
        const std::string object = dwarf_object(dir, g, big);
        // (Without a line program the entries' file numbers name no file.)
        if (std::string(c.section) != ".debug_line") {
          EXPECT_EQ(verify_errors(object).substr(0, 600), "");
        }
        // Every unit keeps its name and every entry its type (the texts of .debug_str included).
        const std::string text = debug_info_text(object);
        for (const char* file : {"total.c", "twice.c", "main.c"})
          EXPECT_NE(text.find(std::string("DW_AT_name\t(\"") + file + "\")"), std::string::npos) << file;
        EXPECT_EQ(text.find("DW_AT_stmt_list") != std::string::npos, std::string(c.section) != ".debug_line");
        EXPECT_FALSE(names.empty());
      }
  }
}

}  // namespace
