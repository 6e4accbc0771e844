// DWARF of small programs compiled at build time, in a COFF file: a C++ program of two units made
// by g++ (tests/data/member_functions.h; little-endian with DWARF 2, big-endian with DWARF 3) and a
// C program with a union made by gcc (tests/data/unions.c): read with the type package in use,
// written again, and read by llvm-dwarfdump.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "winbuild/coff/tests/coff_test_util.h"
#include "winbuild/dwarf2/dw_die.h"
#include "winbuild/dwarf2/tests/dw_test_util.h"
#include "winbuild/dwarf2/tests/dwarfdump_types.h"
#include "winbuild/dwarf2/types_pkg.h"
#include "winbuild/loader/dwarf_debug.h"
#include "winbuild/loader/tests/umsg_capture.h"

using namespace VARNEL;
using namespace dw_test;
using coff_test::TempDir;

namespace {

// A file of a program compiled at build time ("member_functions", "unions") in one byte order.
std::string program_file(const std::string& program, bool big, const std::string& suffix) {
  return std::string(VARNEL_DWARF_DATA) + "/" + program + "_" + order_name(big) + suffix;
}

// The program's sections of those names, as the tests' COFF program takes them.
std::map<std::string, std::vector<uint8_t>> program_sections(const std::string& program, bool big,
                                                             const std::vector<std::string>& names) {
  std::map<std::string, std::vector<uint8_t>> sections;
  for (const std::string& name : names)
    sections[name] = coff_test::read_bytes(program_file(program, big, "." + name.substr(1) + ".bin"));
  return sections;
}

std::vector<uint8_t> section_bytes(COFF_FILE& f, const char* name) {
  COFF_SECTION* s = f.section_named(name);
  return std::vector<uint8_t>(s->raw_data(), s->raw_data() + s->data_size());
}

// The DWARF sections this library wrote into `g`, in an ELF object for llvm-dwarfdump, whose
// --verify finds nothing wrong.
std::string verified_object(const TempDir& dir, bool big, COFF_FILE& g) {
  const std::string object = elf_with_sections(dir, big,
                                               {{".debug_abbrev", section_bytes(g, ".debug_abbrev")},
                                                {".debug_info", section_bytes(g, ".debug_info")},
                                                {".debug_str", section_bytes(g, ".debug_str")},
                                                {".debug_line", section_bytes(g, ".debug_line")}});
  const std::string verify = run_command("llvm-dwarfdump --verify " + object + " 2>&1");
  EXPECT_NE(verify.find("No errors."), std::string::npos) << verify;
  return object;
}

// What each entry with DW_AT_specification names, in the order of the entries, from what
// llvm-dwarfdump shows of a file's .debug_info: "tag -> class/size::name(parameter types)", the
// class being the structure that holds the declaration, with its byte size (two classes of one
// name in different scopes differ in size; the type package keeps no namespaces, so the types
// are named without them).
std::vector<std::string> specifications_in(const std::string& text) {
  struct ENTRY {
    uint32_t offset = 0;
    size_t depth = 0;
    int parent = -1;
    std::string tag, name, size, type, spec;
  };
  std::vector<ENTRY> entries;
  std::vector<int> open;
  std::istringstream dump(text);
  std::string line, value, tag;
  size_t depth = 0;
  while (std::getline(dump, line)) {
    if (dump_lines::entry(line, &depth, &tag)) {
      while (!open.empty() && entries[open.back()].depth >= depth) open.pop_back();
      if (tag == "NULL") continue;
      ENTRY e;
      e.offset = static_cast<uint32_t>(std::strtoul(line.c_str(), nullptr, 16));
      e.depth = depth;
      e.tag = tag;
      e.parent = open.empty() ? -1 : open.back();
      open.push_back(static_cast<int>(entries.size()));
      entries.push_back(e);
    } else if (entries.empty()) {
      continue;
    } else if (dump_lines::attribute(line, "DW_AT_name", &value)) {
      entries.back().name = dump_lines::quoted(value);
    } else if (dump_lines::attribute(line, "DW_AT_byte_size", &value)) {
      entries.back().size = std::to_string(std::strtoul(value.c_str(), nullptr, 16));
    } else if (dump_lines::attribute(line, "DW_AT_type", &value)) {
      entries.back().type = dump_lines::type_name(value);
    } else if (dump_lines::attribute(line, "DW_AT_specification", &value)) {
      entries.back().spec = value.substr(0, value.find(' '));
    }
  }
  auto signature = [&](const std::string& spec) {
    const uint32_t offset = static_cast<uint32_t>(std::strtoul(spec.c_str(), nullptr, 16));
    for (size_t k = 0; k < entries.size(); ++k) {
      if (entries[k].offset != offset) continue;
      const ENTRY& d = entries[k];
      std::string owner = d.parent >= 0 ? entries[d.parent].name + "/" + entries[d.parent].size + "::" : "?::";
      std::string params;
      for (size_t c = k + 1; c < entries.size() && entries[c].depth > d.depth; ++c)
        if (entries[c].parent == static_cast<int>(k) && entries[c].tag == "DW_TAG_formal_parameter")
          params += (params.empty() ? "" : ", ") + entries[c].type;
      return owner + d.name + (d.tag == "DW_TAG_subprogram" ? "(" + params + ")" : "");
    }
    return "no entry at " + spec;
  };
  std::vector<std::string> out;
  for (const ENTRY& e : entries)
    if (!e.spec.empty()) {
      std::string text = package_base_names(signature(e.spec));
      for (size_t at; (at = text.find("ns::")) != std::string::npos;) text.erase(at, 4);
      out.push_back(e.tag + " -> " + text);
    }
  return out;
}

// Definitions of member functions, which g++ writes without linker symbol names, name the
// declarations the type package wrote again, each its own: overloads of one name, a member function
// of another class of the same name, a static member function whose class nothing else names, the
// static data member's definition its member; in the unit that has the class's definition, and in
// the one that has a declaration of the class holding the members it defines. The sections written
// pass llvm-dwarfdump --verify.
TEST(VarnelCompiledDwarf, DefinitionsOfMemberFunctionsNameTheirDeclarations) {
#ifndef VARNEL_GXX_PROGRAM
  ktest::have_tool("arm-none-eabi-g++");
  GTEST_SKIP() << "no arm-none-eabi-g++ compiled the program at build time";
#else
  ASSERT_TRUE(DWARF_DEBUG::debug_option(DEBUG_OPT_TYPE_PACKAGE));
  std::string missing;
  const bool tools = have_dwarfdump_tools(&missing);
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian, DWARF 3" : "little-endian, DWARF 2");
    const auto sections = program_sections(
        "member_functions", big, {".text", ".debug_abbrev", ".debug_str", ".debug_info", ".debug_line", ".debug_frame"});
    TempDir dir;
    UmsgCapture cap;
    std::string out = dir.file("members.out");
    {
      auto f = coff_test::open_bytes(dir, dwarf_program(big, false, false, sections).bytes());
      f->dwarf()->write(false, false);
      ASSERT_EQ(f->write_file(out.c_str()), 0);
    }
    EXPECT_EQ(cap.errors(), 0) << cap.err();
    COFF_FILE g;
    ASSERT_EQ(g.open(out.c_str(), false), 0);
    if (!tools) continue;
    const std::string object = verified_object(dir, big, g);
    const std::vector<std::string> compiled =
        specifications_in(debug_info_text(program_file("member_functions", big, ".out")));
    EXPECT_EQ(compiled.size(), 9u);
    EXPECT_EQ(specifications_in(debug_info_text(object)), compiled);
  }
  if (!tools) GTEST_SKIP() << "no " << missing << " to read the sections written";
#endif
}

#ifdef VARNEL_GCC_PROGRAM
// "name type bit-offset bit-size" of each data member, then "static name type" of each static one.
std::vector<std::string> members_of(TYPE* t) {
  std::vector<std::string> out;
  for (TP_DATA_MEMBER* m = t->data_members().head; m; m = m->next)
    out.push_back(m->name + " " + to_text(m->type) + " " + std::to_string(m->bit_offset) + " " +
                  std::to_string(m->bit_size));
  for (TP_STATIC_MEMBER* m = t->static_members().head; m; m = m->next)
    out.push_back("static " + m->name + " " + to_text(m->type));
  return out;
}
#endif

// A union inside a struct (tests/data/unions.c, compiled by gcc at build time: little-endian with
// DWARF 3, big-endian with DWARF 2), whose members the compiler writes without a location: read
// with the type package in use they are data members at offset 0, and so they are written again
// (DW_TAG_member with offset 0, no DW_AT_declaration), in sections llvm-dwarfdump --verify
// accepts. The union read back from the written file is the same type as the one read first.
TEST(VarnelCompiledDwarf, UnionMembersAreDataMembersAtOffsetZero) {
#ifndef VARNEL_GCC_PROGRAM
  ktest::have_tool("arm-none-eabi-gcc");
  GTEST_SKIP() << "no arm-none-eabi-gcc compiled the program at build time";
#else
  ASSERT_TRUE(DWARF_DEBUG::debug_option(DEBUG_OPT_TYPE_PACKAGE));
  std::string missing;
  const bool tools = have_dwarfdump_tools(&missing);
  const std::vector<std::string> union_members = {"i int 0 32", "f float 0 32", "b unsigned char[4] 0 32"};
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian, DWARF 2" : "little-endian, DWARF 3");
    const auto sections =
        program_sections("unions", big, {".debug_abbrev", ".debug_str", ".debug_info", ".debug_line", ".debug_frame"});
    TempDir dir;
    UmsgCapture cap;
    const std::string out = dir.file("unions.out");
    auto f = coff_test::open_bytes(dir, dwarf_program(big, false, false, sections).bytes());
    TYPE* s = variable_type(*f, "gs");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->data_members().count(), 2);
    TYPE* u = s->data_members().head->next->type;
    EXPECT_STREQ(to_text(u), "union u");
    EXPECT_EQ(members_of(u), union_members);
    f->dwarf()->write(false, false);
    ASSERT_EQ(f->write_file(out.c_str()), 0);
    EXPECT_EQ(cap.errors(), 0) << cap.err();

    COFF_FILE g;
    ASSERT_EQ(g.open(out.c_str(), false), 0);
    TYPE* s_back = variable_type(g, "gs");
    ASSERT_NE(s_back, nullptr);
    ASSERT_EQ(s_back->data_members().count(), 2);
    TYPE* u_back = s_back->data_members().head->next->type;
    EXPECT_EQ(members_of(u_back), union_members);
    EXPECT_TRUE(same_type(u_back, u));
    EXPECT_TRUE(same_type(s_back, s));
    if (!tools) continue;
    const std::string object = verified_object(dir, big, g);
    const std::vector<std::string> want = {
        "DW_TAG_structure_type s . tag : int DW_ACCESS_public offset 0",
        "DW_TAG_structure_type s . v : u DW_ACCESS_public offset 4",
        "DW_TAG_union_type u . b : unsigned char[4] DW_ACCESS_public offset 0",
        "DW_TAG_union_type u . f : float DW_ACCESS_public offset 0",
        "DW_TAG_union_type u . i : int DW_ACCESS_public offset 0",
    };
    EXPECT_EQ(member_entries_in(debug_info_text(object)), want);
  }
  if (!tools) GTEST_SKIP() << "no " << missing << " to read the sections written";
#endif
}

}  // namespace
