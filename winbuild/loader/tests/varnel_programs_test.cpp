// The Korrin test programs through Varnel: each ELF program of every generation and byte order,
// converted to a COFF file at test time (elf2vxcoff -coff-names, which writes the names the way
// COFF tool chains do, so that this build finds __CIOBUF_), runs whole with exactly its expected
// output and status 0; the converted file's COFF and DWARF dumps are well-formed XML. intmath's
// call-frame information, rewritten by this build's DWARF 2 writer, decodes (llvm-dwarfdump) to
// the rows of the compiler's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "base/tests/run_command.h"
#include "sim/frontend/tests/run_simulator.h"
#include "tests/support/ktest.h"
#include "winbuild/coff/coff_file.h"
#include "winbuild/coff/coff_symbol.h"
#include "winbuild/dwarf2/debug_frame.h"
#include "winbuild/dwarf2/debug_info.h"
#include "winbuild/dwarf2/tests/dwarfdump_types.h"
#include "winbuild/loader/dwarf_debug.h"
#include "winbuild/loader/tests/umsg_capture.h"

using namespace VARNEL;

namespace {

using Program = std::tuple<const char*, const char*>;  // folder, name

// The COFF form of a shared program in a fresh directory of its own.
std::string converted(const std::string& folder, const std::string& name) {
  const std::string out = simtest::make_temp_dir() + "/" + name + ".out";
  const std::string command = std::string(KORRIN_ELF2VXCOFF) + " -v 3 -coff-names " +
                              simtest::shared_program(folder, name + ".out") + " " + out + " 2>&1";
  const std::string said = run_command(command);
  EXPECT_EQ(said, "") << command;
  return out;
}

void remove_tree(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

std::string directory_of(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Whether objcopy and llvm-dwarfdump, which read sections written by this build inside a copy of
// the ELF program, are here (both looked up, so that a skip names each one missing).
bool have_wrapping_tools() {
  const bool objcopy = ktest::have_tool("objcopy");
  const bool dwarfdump = ktest::have_tool("llvm-dwarfdump");
  return objcopy && dwarfdump;
}

// The Ferrin generations refuse -fast; the others run bench through it.
bool takes_fast(const std::string& folder) { return folder != "k3000plus-le" && folder != "k7000-le"; }

class VarnelProgram : public ::testing::TestWithParam<Program> {};

TEST_P(VarnelProgram, RunsAndDumpsWellFormedXml) {
  const std::string folder = std::get<0>(GetParam()), name = std::get<1>(GetParam());
  const std::string expected = simtest::read_file(std::string(KORRIN_SHARED_DIR) + "/programs/expected/" + name + ".stdout");
  ASSERT_FALSE(expected.empty());
  const std::string program = converted(folder, name);

  unsetenv("KORRIN_TEST_VALUE");
  const std::string dir = simtest::make_temp_dir();  // fileio makes and removes files where it runs
  std::vector<std::string> args = {"-q", program};
  if (name == "bench" && takes_fast(folder)) args.insert(args.begin(), "-fast");
  const simtest::RunResult r = simtest::run_simulator(args, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, expected) << r.err;
  remove_tree(dir);

  // The special symbols under their COFF names, the assembler's names as they were.
  UmsgCapture quiet;  // the reader's warnings about the compiler's DWARF 3
  COFF_FILE f;
  ASSERT_EQ(f.open(program.c_str(), false), 0);
  int found = 0;
  COFF_SYMBOL_TABLE* symbols = f.symbol_table();
  for (SLIST::NODE* n = symbols->first(); n; n = symbols->next(n)) {
    const std::string s = static_cast<COFF_SYMBOL*>(n->item)->name();
    found += s == "__CIOBUF_" || s == "C$$IO$$" || s == "C$$EXIT" || s == "_main";
    EXPECT_NE(s, "_CIOBUF_");
  }
  EXPECT_EQ(found, 4);

  // The COFF file's dump and its DWARF's, each a document of its own.
  const std::string coff_xml = directory_of(program) + "/coff.xml", dwarf_xml = directory_of(program) + "/dwarf.xml";
  for (const std::string& xml : {coff_xml, dwarf_xml}) {
    FILE* fp = std::fopen(xml.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    XMLGEN x(fp);
    if (xml == dwarf_xml)
      f.dwarf()->xml(x);
    else
      f.xml(x);
    std::fclose(fp);
  }
  const bool xmllint = ktest::have_tool("xmllint");
  if (xmllint) {
    EXPECT_EQ(run_command("xmllint --noout '" + coff_xml + "' '" + dwarf_xml + "' 2>&1"), "");
  }
  remove_tree(directory_of(program));
  if (!xmllint) GTEST_SKIP() << "no xmllint to read the dumps";
}

// The program's DWARF written again by this build, with the type package in use, put into a copy
// of the ELF program in place of the compiler's sections: llvm-dwarfdump --verify finds nothing,
// every entry that has a type names the type it named in the compiler's sections (base types by
// the package's names for them), every member of a struct or union has the name, the type, the
// access and the offset it had there (a union's members, which have none there, offset 0, none
// of them static), and every subroutine type its return type, its parameters and its
// DW_AT_prototyped. The stack size of each function is answered: its frame base
// (DW_OP_call_frame_cfa) says nothing of it, so the answer is its frame's size.
TEST_P(VarnelProgram, WrittenDwarfPassesVerifyAndStackSizesAnswer) {
  const std::string folder = std::get<0>(GetParam()), name = std::get<1>(GetParam());
  const std::string elf = simtest::shared_program(folder, name + ".out");
  const std::string program = converted(folder, name);
  const std::string dir = directory_of(program);
  UmsgCapture quiet;  // the reader's warnings about the compiler's DWARF 3
  ASSERT_TRUE(DWARF_DEBUG::debug_option(DEBUG_OPT_TYPE_PACKAGE));
  std::unique_ptr<COFF_FILE> f(new COFF_FILE());
  ASSERT_EQ(f->open(program.c_str(), true), 0);
  DWARF_DEBUG* d = f->dwarf();

  SLIST functions(nullptr);
  d->collect_functions(functions);
  size_t answered = 0;
  for (SLIST::NODE* n = functions.begin(); n; n = n->next) {
    DWARF_SYMBOL* s = static_cast<DWARF_SYMBOL*>(n->item);
    uint32_t address = 0;
    if (!s->known_address(&address)) continue;
    SCOPED_TRACE(s->has_name() ? s->name() : "(no name)");
    uint32_t size = 1;
    EXPECT_FALSE(d->debug_info()->max_stack_size(address, s->section(), &size));
    EXPECT_EQ(size, 0u);
    uint32_t frame = 0;
    const bool framed = d->frame->frame_size(address, s->section(), &frame);
    EXPECT_TRUE(framed);
    EXPECT_TRUE(d->max_stack_size(address, s->section(), &size));
    EXPECT_EQ(size, frame);
    ++answered;
    if (folder == "k3000-le" && name == "intmath" && s->has_name() && std::string(s->name()) == "main") {
      EXPECT_EQ(size, 112u);
    }
  }
  EXPECT_GT(answered, 0u);

  d->write(false, false);
  if (!have_wrapping_tools()) {
    remove_tree(dir);
    GTEST_SKIP() << "objcopy and llvm-dwarfdump read the sections written";
  }
  std::string update;
  for (const char* section : {".debug_abbrev", ".debug_info", ".debug_line", ".debug_frame"}) {
    COFF_SECTION* s = f->section_named(section);
    ASSERT_NE(s, nullptr) << section;
    const std::string bin = dir + "/" + (section + 1) + ".bin";
    FILE* fp = std::fopen(bin.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    ASSERT_EQ(std::fwrite(s->raw_data(), 1, s->data_size(), fp), s->data_size());
    std::fclose(fp);
    update += std::string(" --update-section ") + section + "=" + bin;
  }
  // The lookup sections name units by their old offsets: they go.
  const std::string format = folder == "k3000-be" ? "elf32-big" : "elf32-little";
  const std::string wrapped = dir + "/wrapped.out";
  const std::string wrap = "objcopy -I " + format + " -O " + format + update +
                           " --remove-section .debug_aranges --remove-section .debug_pubnames " + elf + " " + wrapped +
                           " 2>&1";
  ASSERT_EQ(run_command(wrap), "") << wrap;
  const std::string verify = run_command("llvm-dwarfdump --verify '" + wrapped + "' 2>&1");
  EXPECT_NE(verify.find("No errors."), std::string::npos) << verify;
  const std::string compiled = dw_test::debug_info_text(elf), written = dw_test::debug_info_text(wrapped);
  const std::vector<std::string> before = dw_test::typed_entries_in(compiled);
  const std::vector<std::string> after = dw_test::typed_entries_in(written);
  EXPECT_FALSE(before.empty());
  EXPECT_EQ(dw_test::text_differences(dw_test::with_package_base_names(before), after), "");
  // Every member of a struct or union keeps its name, its type, its access (which the compiler
  // leaves to the default: public) and its offset; a member of a union, which the compiler gives
  // no location, is a data member at offset 0.
  std::vector<std::string> members = dw_test::with_package_base_names(dw_test::member_entries_in(compiled));
  size_t union_members = 0;
  for (std::string& m : members) {
    if (m.rfind("DW_TAG_union_type ", 0) != 0) continue;
    ++union_members;
    const std::string none = " no offset";
    if (m.size() > none.size() && m.compare(m.size() - none.size(), none.size(), none) == 0)
      m.replace(m.size() - none.size(), none.size(), " offset 0");
  }
  std::sort(members.begin(), members.end());
  members.erase(std::unique(members.begin(), members.end()), members.end());
  EXPECT_EQ(dw_test::text_differences(members, dw_test::member_entries_in(written)), "");
  if (name == "fileio") {
    EXPECT_GT(members.size(), 50u);
    EXPECT_GE(union_members, 4u);  // those of _mbstate_t's union and of _reent's
  }
  // Every subroutine type keeps its return type, its parameters and its DW_AT_prototyped (each of
  // the compiler's has one).
  std::vector<std::string> subroutines = dw_test::with_package_base_names(dw_test::subroutine_types_in(compiled));
  subroutines.erase(std::unique(subroutines.begin(), subroutines.end()), subroutines.end());
  EXPECT_EQ(dw_test::text_differences(subroutines, dw_test::subroutine_types_in(written)), "");
  if (name == "fileio") {
    EXPECT_GE(subroutines.size(), 5u);
  }
  remove_tree(dir);
}

std::string test_name(const ::testing::TestParamInfo<Program>& info) {
  std::string n = std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param);
  for (char& c : n)
    if (c == '-') c = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Programs, VarnelProgram,
                         ::testing::Combine(::testing::Values("k1000-le", "k3000-le", "k3000-be", "k5000-le",
                                                              "k5000plus-le", "k3000plus-le", "k7000-le"),
                                            ::testing::Values("hello", "intmath", "strings", "sort", "float",
                                                              "fileio", "env", "bench")),
                         test_name);

// Writes `value` into the 32-bit field at `field` of the header of section `name` of a converted
// little-endian program, and gives the section's size.
void set_header_word(const std::string& program, const char* name, size_t field, uint32_t value, uint32_t* size) {
  size_t header = 0;
  {
    UmsgCapture quiet;
    COFF_FILE f;
    ASSERT_EQ(f.open(program.c_str(), false), 0);
    ASSERT_FALSE(f.big_endian());
    SLIST sections(nullptr);
    f.sections(sections);
    size_t index = 0;
    for (SLIST::NODE* n = sections.begin(); n; n = n->next, ++index)
      if (std::string(static_cast<COFF_SECTION*>(n->item)->section_name()) == name) break;
    ASSERT_LT(index, sections.size());
    *size = f.section_named(name)->data_size();
    header = 22 + f.opt_header_size() + 48 * index;
  }
  FILE* fp = std::fopen(program.c_str(), "r+b");
  ASSERT_NE(fp, nullptr);
  ASSERT_EQ(std::fseek(fp, static_cast<long>(header + field), SEEK_SET), 0);
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  ASSERT_EQ(std::fwrite(bytes, 1, 4, fp), 4u);
  std::fclose(fp);
}

// A COFF file whose .debug_abbrev has a size but no data (its raw-data pointer is 0) is damaged:
// Varnel says so and ends with status 1.
TEST(VarnelProgramDwarf, SectionWithoutItsDataIsRefused) {
  const std::string program = converted("k3000-le", "hello");
  const std::string dir = directory_of(program);
  uint32_t size = 0;
  // The raw-data pointer is the header's word at 20.
  ASSERT_NO_FATAL_FAILURE(set_header_word(program, ".debug_abbrev", 20, 0, &size));
  ASSERT_GT(size, 0u);
  const simtest::RunResult r = simtest::run_simulator({"-q", program}, dir);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find("section .debug_abbrev has a size of"), std::string::npos) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find("holds no data for it"), std::string::npos) << r.out << r.err;
  remove_tree(dir);
}

// hello with the physical address of one of its loaded sections moved to 0xfffffff0, so that the
// section runs past the last address: Varnel stops with status 1 and one line naming the section
// and its range, before it makes any store for it.
TEST(VarnelProgramLoad, SectionPastTheLastAddressIsRefused) {
  for (const char* name : {".text", ".const"}) {
    SCOPED_TRACE(name);
    const std::string program = converted("k3000-le", "hello");
    const std::string dir = directory_of(program);
    uint32_t size = 0;
    // The physical address is the header's word at 8.
    ASSERT_NO_FATAL_FAILURE(set_header_word(program, name, 8, 0xfffffff0, &size));
    ASSERT_GT(size, 0x10u);
    const simtest::RunResult r = simtest::run_simulator({"-q", program}, dir);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    char said[120];
    std::snprintf(said, sizeof said, "Error: section %s at 0xfffffff0..0x%llx runs past the end of target memory\n", name,
                  0xfffffff0ull + size - 1);
    EXPECT_EQ(r.err, said);
    EXPECT_EQ(r.out.find("allocate"), std::string::npos) << r.out;
    remove_tree(dir);
  }
}

// A program whose .debug_info holds, besides its own unit (version 3), a copy of it marked version
// 5 before it and one marked version 4 behind it, made in the ELF program and converted: Varnel
// names each copy's offset and version once and passes over it, reads the program's own unit
// (main's stack size is answered) and runs the program with the output the simulator gives.
TEST(VarnelProgramDwarf, UnitsOfOtherVersionsArePassedOver) {
  const bool objcopy = ktest::have_tool("objcopy");
  if (!objcopy) GTEST_SKIP() << "objcopy puts the units into the program";
  const struct {
    const char* folder;
    const char* name;
  } cases[] = {{"k3000-le", "hello"}, {"k3000-be", "intmath"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const bool big = std::string(c.folder) == "k3000-be";
    const std::string dir = simtest::make_temp_dir();
    const std::string elf = simtest::shared_program(c.folder, std::string(c.name) + ".out");
    const std::string format = big ? "elf32-big" : "elf32-little";
    const std::string objcopy_io = "objcopy -I " + format + " -O " + format;
    const std::string own_bin = dir + "/own.bin", units_bin = dir + "/units.bin", patched = dir + "/patched.elf";
    ASSERT_EQ(run_command(objcopy_io + " --dump-section .debug_info=" + own_bin + " " + elf + " /dev/null 2>&1"), "");
    const std::string own = simtest::read_file(own_bin);
    ASSERT_GT(own.size(), 11u);
    ASSERT_EQ(own[big ? 5 : 4], 3) << "the program's unit is of version 3";
    auto word = [big](uint32_t value, int bytes) {
      std::string out;
      for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * (big ? bytes - 1 - i : i)));
      return out;
    };
    // Version 4 keeps the header of versions 2 and 3; version 5 puts the unit type and the address
    // size before the abbreviation offset.
    const std::string entries = own.substr(11), abbrev_offset = own.substr(6, 4), address_size = own.substr(10, 1);
    const std::string v4 = own.substr(0, 4) + word(4, 2) + own.substr(6);
    const std::string v5 = word(static_cast<uint32_t>(own.size() - 4 + 1), 4) + word(5, 2) + word(1, 1) + address_size +
                            abbrev_offset + entries;
    simtest::write_file(units_bin, v5 + own + v4);
    const std::string update = objcopy_io + " --update-section .debug_info=" + units_bin + " " + elf + " " + patched + " 2>&1";
    ASSERT_EQ(run_command(update), "") << update;
    // objcopy knows no Korrin machine and writes none: the program's own goes back (e_machine).
    std::string image = simtest::read_file(patched);
    ASSERT_GT(image.size(), 20u);
    image.replace(18, 2, simtest::read_file(elf).substr(18, 2));
    simtest::write_file(patched, image);
    const std::string program = dir + "/" + c.name + ".out";
    const std::string convert = std::string(KORRIN_ELF2VXCOFF) + " -v 3 -coff-names " + patched + " " + program + " 2>&1";
    ASSERT_EQ(run_command(convert), "") << convert;

    const simtest::RunResult r = simtest::run_simulator({"-q", program}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, simtest::read_file(std::string(KORRIN_SHARED_DIR) + "/programs/expected/" + c.name + ".stdout"))
        << r.err;
    char v4_said[80];
    std::snprintf(v4_said, sizeof v4_said, "compile unit at 0x%zx has DWARF version 4", v5.size() + own.size());
    for (const std::string& said : {std::string("compile unit at 0x0 has DWARF version 5"), std::string(v4_said)}) {
      const size_t at = r.err.find(said);
      EXPECT_NE(at, std::string::npos) << said << "\n" << r.err;
      EXPECT_EQ(r.err.find(said, at + 1), std::string::npos) << said << " once\n" << r.err;
    }
    size_t messages = 0;
    for (size_t at = r.err.find("has DWARF version"); at != std::string::npos; at = r.err.find("has DWARF version", at + 1))
      ++messages;
    EXPECT_EQ(messages, 2u) << r.err;

    UmsgCapture cap;
    std::unique_ptr<COFF_FILE> f(new COFF_FILE());
    ASSERT_EQ(f->open(program.c_str(), true), 0);
    DWARF_DEBUG* d = f->dwarf();
    SLIST functions(nullptr);
    d->collect_functions(functions);
    bool main_answered = false;
    for (SLIST::NODE* n = functions.begin(); n; n = n->next) {
      DWARF_SYMBOL* s = static_cast<DWARF_SYMBOL*>(n->item);
      uint32_t address = 0, size = 0, frame = 0;
      if (!s->has_name() || std::string(s->name()) != "main" || !s->known_address(&address)) continue;
      EXPECT_TRUE(d->frame->frame_size(address, s->section(), &frame));
      main_answered = d->max_stack_size(address, s->section(), &size);
      EXPECT_EQ(size, frame);
    }
    EXPECT_TRUE(main_answered);
    EXPECT_EQ(cap.errors(), 2) << cap.err();
    remove_tree(dir);
  }
}

// Debug-only edits that leave a function of sort without an extent Varnel can take (its
// DW_AT_high_pc removed, or below its DW_AT_low_pc), saved by the library: Varnel leaves that
// function out of its function table (the function profile names the others) and runs the program
// with its expected output, where it ended with the internal error "DW_AT_high_pc not found".
TEST(VarnelProgramDwarf, FunctionsWithoutAnExtentAreLeftOut) {
  struct CASE {
    const char* function;
    bool remove;  // DW_AT_high_pc removed, else made one below DW_AT_low_pc
  };
  const CASE cases[] = {{"cmp_int", true}, {"main", false}};
  const std::vector<std::string> functions = {"main", "cmp_int", "crc32_ints"};
  for (const char* folder : {"k3000-le", "k3000-be"})
    for (const CASE& c : cases) {
      SCOPED_TRACE(std::string(folder) + " " + c.function);
      const std::string program = converted(folder, "sort");
      const std::string dir = directory_of(program), edited = dir + "/edited.out";
      {
        UmsgCapture quiet;
        COFF_FILE f;
        ASSERT_EQ(f.open(program.c_str(), false), 0);
        SLIST symbols(nullptr);
        f.dwarf()->collect_functions(symbols);
        DW_DIE* entry = nullptr;
        for (SLIST::NODE* n = symbols.begin(); n && !entry; n = n->next) {
          DWARF_SYMBOL* s = static_cast<DWARF_SYMBOL*>(n->item);
          if (s->has_name() && std::string(s->name()) == c.function) entry = s->die;
        }
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(entry->find_attr(DW_AT_low_pc), nullptr);
        if (c.remove)
          entry->remove_attr(DW_AT_high_pc);
        else
          entry->add_attribute(DW_AT_high_pc, DW_FORM_addr, entry->attr_number(DW_AT_low_pc) - 4);
        ASSERT_TRUE(f.dwarf()->write(false, false));
        ASSERT_EQ(f.write_file(edited.c_str()), 0);
      }
      const simtest::RunResult r = simtest::run_simulator({"-q", "-prof", "-prefix", dir + "/prof", edited}, dir);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, simtest::read_file(std::string(KORRIN_SHARED_DIR) + "/programs/expected/sort.stdout")) << r.err;
      std::vector<std::string> profiled;
      std::istringstream profile(simtest::read_file(dir + "/prof.fprof"));
      for (std::string line; std::getline(profile, line);) profiled.push_back(line.substr(0, line.find('\t')));
      for (const std::string& name : functions)
        EXPECT_EQ(std::count(profiled.begin(), profiled.end(), name), name == c.function ? 0 : 1) << name;
      remove_tree(dir);
    }
}

// The table rows llvm-dwarfdump decodes from an object's .debug_frame, one line per row. Left
// out: a rule "undefined" (a register without a rule is undefined; the writer names each such
// register in its CIE, the compiler leaves them to that default), and a row at or past the end of
// its FDE's range, which describes no address of the function (the writer's closing advance to
// the end of the range makes one).
std::string frame_rows(const std::string& object) {
  std::istringstream dump(run_command("llvm-dwarfdump --debug-frame '" + object + "' 2>/dev/null"));
  std::string rows, line;
  unsigned long fde_end = 0;
  while (std::getline(dump, line)) {
    const size_t pc = line.find(" FDE cie=");
    if (pc != std::string::npos) {
      const size_t dots = line.find("...", pc);
      fde_end = dots == std::string::npos ? 0 : std::strtoul(line.c_str() + dots + 3, nullptr, 16);
      continue;
    }
    if (line.rfind("  0x", 0) != 0 || line.find(": CFA=") == std::string::npos) continue;
    if (std::strtoul(line.c_str() + 2, nullptr, 16) >= fde_end) continue;
    std::string kept;
    std::istringstream words(line);
    std::string w;
    while (words >> w) {
      if (w.find("=undefined") != std::string::npos) continue;
      if (!kept.empty()) kept += ' ';
      kept += w;
    }
    while (!kept.empty() && (kept.back() == ',' || kept.back() == ':')) kept.pop_back();
    rows += kept + "\n";
  }
  return rows;
}

// intmath's .debug_frame read and written again by this build: the same rows as the compiler's,
// main's last row (the saves after its last advance, the return address in register 19 among
// them) included; main's frame size comes from its CFA offset.
TEST(VarnelProgramDwarf, FrameRowsSurviveTheWriter) {
  const bool tools = have_wrapping_tools();
  for (const char* folder : {"k3000-le", "k3000-be"}) {
    SCOPED_TRACE(folder);
    const bool big = std::string(folder) == "k3000-be";
    const std::string program = converted(folder, "intmath");
    const std::string dir = directory_of(program);
    UmsgCapture quiet;
    std::unique_ptr<COFF_FILE> f(new COFF_FILE());
    ASSERT_EQ(f->open(program.c_str(), true), 0);
    DWARF_DEBUG* d = f->dwarf();
    ASSERT_NE(d->frame_section, nullptr);
    uint32_t main_start = 0;
    SLIST functions(nullptr);
    d->collect_functions(functions);
    for (SLIST::NODE* n = functions.begin(); n; n = n->next) {
      DWARF_SYMBOL* s = static_cast<DWARF_SYMBOL*>(n->item);
      if (s->has_name() && std::string(s->name()) == "main") main_start = s->address();
    }
    ASSERT_NE(main_start, 0u);
    uint32_t size = 0;
    EXPECT_TRUE(d->frame->frame_size(main_start, f->section_at(main_start), &size));
    EXPECT_EQ(size, 112u);
    if (!tools) {
      remove_tree(dir);
      continue;
    }

    d->write(false, false);
    COFF_SECTION* frame = f->section_named(".debug_frame");
    ASSERT_NE(frame, nullptr);
    // The section written goes into a copy of the ELF program in place of the compiler's, so that
    // llvm-dwarfdump reads both alike.
    const std::string bin = dir + "/debug_frame.bin", wrapped = dir + "/wrapped.out";
    FILE* fp = std::fopen(bin.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    ASSERT_EQ(std::fwrite(frame->raw_data(), 1, frame->data_size(), fp), frame->data_size());
    std::fclose(fp);
    const std::string format = big ? "elf32-big" : "elf32-little";
    const std::string wrap = "objcopy -I " + format + " -O " + format + " --update-section .debug_frame=" + bin + " " +
                             simtest::shared_program(folder, "intmath.out") + " " + wrapped + " 2>&1";
    ASSERT_EQ(run_command(wrap), "") << wrap;

    const std::string original = frame_rows(simtest::shared_program(folder, "intmath.out"));
    const std::string rewritten = frame_rows(wrapped);
    EXPECT_NE(original.find("reg15=[CFA], reg19=[CFA-20]"), std::string::npos) << original;
    EXPECT_EQ(rewritten, original);
    remove_tree(dir);
  }
  if (!tools) GTEST_SKIP() << "objcopy and llvm-dwarfdump read the frames written";
}

}  // namespace
