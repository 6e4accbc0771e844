// Edits of the DWARF of shared Korrin programs converted to COFF files at test time, written by
// this library and read by llvm-dwarfdump: line rows that cannot be written as forward steps are
// refused and leave the sections as they were, rows in order are written; function types keep
// whether they have a prototype when written, read back and written again; an attribute an
// entry has already takes the new value.
#include <gtest/gtest.h>

#include <algorithm>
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

// The shared programs edited: both byte orders.
struct PROGRAM {
  const char* folder;
  bool big;
};
const PROGRAM kPrograms[] = {{"k3000-le", false}, {"k3000-be", true}};

// The COFF form of a shared program, "" (and a failure) when the conversion fails.
std::string converted(const PROGRAM& p, const char* name) {
#ifndef KORRIN_ELF2VXCOFF
  ADD_FAILURE() << "the build has no elf2vxcoff to convert " << p.folder << "/" << name;
  return "";
#else
  std::string why;
  const std::string out = shared_coff_program(KORRIN_ELF2VXCOFF, p.folder, name, &why);
  EXPECT_NE(out, "") << why;
  return out;
#endif
}

// Calls body(program, its COFF file, a folder of its own) for each of kPrograms, converted.
void for_each_converted(const std::function<void(const PROGRAM&, const std::string&, const TempDir&)>& body) {
  for (const PROGRAM& p : kPrograms) {
    SCOPED_TRACE(p.folder);
    TempDir dir;
    const std::string program = converted(p, "hello");
    if (!program.empty()) body(p, program, dir);
  }
}

// The rows of the first sequence of the first line program with at least three rows.
LINE_SEQUENCE* first_sequence(DWARF_DEBUG* d) {
  for (SLIST::NODE* u = d->line->units.begin(); u; u = u->next)
    for (SLIST::NODE* n = DEBUG_LINE::unit_of(u)->sequences.begin(); n; n = n->next)
      if (LINE_CU::sequence_of(n)->rows.size() >= 3) return LINE_CU::sequence_of(n);
  return nullptr;
}

LINE_ROW* row(LINE_SEQUENCE* seq, size_t i) {
  SLIST::NODE* n = seq->rows.begin();
  while (i-- && n) n = n->next;
  return n ? LINE_SEQUENCE::row_of(n) : nullptr;
}

// The rows of the model as dwarfdump_rows gives those it reads ("address line column file"), the
// end of each sequence left out and a row that repeats the one before it once; sorted.
std::vector<std::string> model_rows(DWARF_DEBUG* d) {
  std::vector<std::string> rows;
  char text[96];
  for (SLIST::NODE* u = d->line->units.begin(); u; u = u->next)
    for (SLIST::NODE* n = DEBUG_LINE::unit_of(u)->sequences.begin(); n; n = n->next) {
      std::string previous;
      for (SLIST::NODE* r = LINE_CU::sequence_of(n)->rows.begin(); r; r = r->next) {
        const LINE_ROW* lr = LINE_SEQUENCE::row_of(r);
        std::snprintf(text, sizeof text, "0x%016x %u %u %d", lr->address, lr->line, lr->column,
                      lr->file && lr->file->number > 0 ? lr->file->number : 1);
        if (text != previous) rows.push_back(text);
        previous = text;
      }
    }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The rows llvm-dwarfdump reads, the ends of sequences left out; sorted.
std::vector<std::string> read_rows(const std::string& object) {
  std::vector<std::string> rows;
  std::istringstream text(dwarfdump_rows(object));
  for (std::string line; std::getline(text, line);)
    if (line.size() < 4 || line.compare(line.size() - 4, 4, " end") != 0) rows.push_back(line);
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Rows of a line program changed in the model: rows that go backwards, lie before their
// sequence's start or past its end make the write fail naming the sequence, with every DWARF
// section as it was (never an advance that wraps); a row added in order is written, and
// llvm-dwarfdump reads every row the model holds.
TEST(VarnelDwarfWrite, LineRowsAreWrittenAsForwardStepsOrRefused) {
  struct CASE {
    const char* label;
    std::function<void(LINE_CU*, LINE_SEQUENCE*)> edit;
    const char* refused;  // what the message says of the sequence, null when the write goes on
  };
  const CASE cases[] = {
      {"rows_swapped",
       [](LINE_CU*, LINE_SEQUENCE* s) {
         LINE_ROW* first = row(s, 0);
         LINE_ROW* last = row(s, s->rows.size() - 1);
         ASSERT_LT(first->address, last->address);
         std::swap(first->address, last->address);
       },
       "after one at"},
      {"row_past_the_end", [](LINE_CU*, LINE_SEQUENCE* s) { row(s, 2)->address = s->end + 8; }, "past its end"},
      {"row_before_the_start", [](LINE_CU*, LINE_SEQUENCE* s) { row(s, 0)->address = s->start - 4; },
       "before its start"},
      {"row_added_in_order",
       [](LINE_CU* unit, LINE_SEQUENCE* s) {
         const LINE_ROW* last = row(s, s->rows.size() - 1);
         unit->new_row(s, last->file, last->address, last->line + 1000, 7);
       },
       nullptr},
  };
  std::string missing;
  const bool tools = have_dwarfdump_tools(&missing);
  for_each_converted([&](const PROGRAM& p, const std::string& program, const TempDir& dir) {
    for (const CASE& c : cases) {
      SCOPED_TRACE(c.label);
      UmsgCapture cap;
      COFF_FILE f;
      ASSERT_EQ(f.open(program.c_str(), false), 0);
      DWARF_DEBUG* d = f.dwarf();
      LINE_SEQUENCE* seq = first_sequence(d);
      ASSERT_NE(seq, nullptr);
      c.edit(seq->unit, seq);
      std::map<std::string, std::vector<uint8_t>> before;
      for (const char* name : {".debug_abbrev", ".debug_info", ".debug_line", ".debug_frame"})
        before[name] = bytes_of(f, name);
      const int errors = cap.errors();
      const bool written = d->write(false, false);
      if (c.refused) {
        EXPECT_FALSE(written);
        EXPECT_EQ(cap.errors(), errors + 1);
        char sequence[64];
        std::snprintf(sequence, sizeof sequence, "from 0x%08x to 0x%08x", seq->start, seq->end);
        const std::string said = unwrapped(cap.err());
        EXPECT_NE(said.find("cannot be written: its sequence of .text " + std::string(sequence)), std::string::npos)
            << said;
        EXPECT_NE(said.find(c.refused), std::string::npos) << said;
        for (const auto& s : before) EXPECT_EQ(bytes_of(f, s.first.c_str()), s.second) << s.first;
        continue;
      }
      EXPECT_TRUE(written);
      EXPECT_EQ(cap.errors(), errors) << cap.err();
      if (!tools) continue;
      const std::string object = dwarf_object(dir, f, p.big);
      const std::vector<std::string> rows = read_rows(object);
      EXPECT_EQ(rows, model_rows(d));
      EXPECT_GT(rows.size(), 3u);
      EXPECT_EQ(verify_errors(object), "");
    }
  });
  if (!tools) GTEST_SKIP() << "no " << missing << " to read the sections written";
}

// The compile-unit entry of the first unit.
DW_DIE* unit_entry(DWARF_DEBUG* d) {
  SLIST::NODE* n = d->debug_info()->units.begin();
  DW_DIE* e = n ? DEBUG_INFO::unit_of(n)->root->first_child : nullptr;
  return e && e->tag == DW_TAG_compile_unit ? e : nullptr;
}

// Function types made through the type package for new variables (pointers to them) are written
// with DW_AT_prototyped where they have a prototype and without it where they have none (C's
// void (*)()), and so again when the file written is read back and written once more.
TEST(VarnelDwarfWrite, FunctionTypesKeepWhetherTheyHaveAPrototype) {
  ASSERT_TRUE(DWARF_DEBUG::debug_option(DEBUG_OPT_TYPE_PACKAGE));
  struct CASE {
    const char* variable;
    bool prototyped, int_parameter, ellipsis;
    const char* written;  // the type as subroutine_types_in shows it
  };
  const CASE cases[] = {
      {"no_prototype", false, false, false, "DW_TAG_subroutine_type unsigned short () unprototyped"},
      {"no_parameters", true, false, false, "DW_TAG_subroutine_type unsigned short () prototyped"},
      {"one_parameter", true, true, false, "DW_TAG_subroutine_type unsigned short (int) prototyped"},
      {"more_parameters", true, true, true, "DW_TAG_subroutine_type unsigned short (int, ...) prototyped"},
  };
  std::string missing;
  if (!have_dwarfdump_tools(&missing)) GTEST_SKIP() << "no " << missing << " to read the sections written";
  for_each_converted([&](const PROGRAM& p, const std::string& program, const TempDir& dir) {
    UmsgCapture quiet;  // the reader's warnings about the compiler's DWARF 3
    const std::string first = dir.file("first.out"), second = dir.file("second.out");
    {
      COFF_FILE f;
      ASSERT_EQ(f.open(program.c_str(), false), 0);
      DWARF_DEBUG* d = f.dwarf();
      TYPE_PKG* pkg = d->debug_info()->pkg;
      DW_DIE* unit = unit_entry(d);
      ASSERT_TRUE(pkg && unit);
      for (const CASE& c : cases) {
        TYPE* fn = pkg->mk_function(pkg->t_ushort, false, c.prototyped, c.ellipsis, 0, 0, 0);
        if (c.int_parameter) fn->add_param(pkg->t_int, false);
        pkg->type_frozen(&fn);
        DW_DIE* v = unit->new_child(DW_TAG_variable);
        v->add_string(DW_AT_name, c.variable);
        v->add_attribute(DW_AT_type, DW_FORM_type_ref, reinterpret_cast<uintptr_t>(pkg->mk_ptr(fn)));
      }
      ASSERT_TRUE(d->write(false, false));
      ASSERT_EQ(f.write_file(first.c_str()), 0);
    }
    {
      COFF_FILE g;
      ASSERT_EQ(g.open(first.c_str(), false), 0);
      ASSERT_TRUE(g.dwarf()->write(false, false));
      ASSERT_EQ(g.write_file(second.c_str()), 0);
    }
    for (const std::string& written : {first, second}) {
      SCOPED_TRACE(written);
      COFF_FILE w;
      ASSERT_EQ(w.open(written.c_str(), false), 0);
      const std::string object = dwarf_object(dir, w, p.big);
      EXPECT_EQ(verify_errors(object), "");
      const std::vector<std::string> types = subroutine_types_in(debug_info_text(object));
      for (const CASE& c : cases) EXPECT_EQ(std::count(types.begin(), types.end(), c.written), 1) << c.variable;
    }
  });
}

// An attribute the compile-unit entry has already, added again: the entry keeps one, with the new
// value (of the new form), and llvm-dwarfdump --verify finds nothing.
TEST(VarnelDwarfWrite, AnAttributeAddedAgainTakesTheNewValue) {
  struct CASE {
    uint16_t attribute;
    uint8_t form;
    uint64_t value;
    const char* text;  // null for a number
    const char* shown;  // what llvm-dwarfdump shows
  };
  const CASE cases[] = {
      {DW_AT_name, DW_FORM_string, 0, "renamed.c", "DW_AT_name\t(\"renamed.c\")"},
      {DW_AT_comp_dir, DW_FORM_string, 0, "/elsewhere", "DW_AT_comp_dir\t(\"/elsewhere\")"},
      {DW_AT_language, DW_FORM_data1, 1, nullptr, "DW_AT_language\t(DW_LANG_C89)"},
  };
  std::string missing;
  if (!have_dwarfdump_tools(&missing)) GTEST_SKIP() << "no " << missing << " to read the sections written";
  for_each_converted([&](const PROGRAM& p, const std::string& program, const TempDir& dir) {
    UmsgCapture quiet;
    COFF_FILE f;
    ASSERT_EQ(f.open(program.c_str(), false), 0);
    DW_DIE* unit = unit_entry(f.dwarf());
    ASSERT_NE(unit, nullptr);
    for (const CASE& c : cases) {
      DW_DIE_ATTR* had = unit->find_attr(c.attribute);
      ASSERT_NE(had, nullptr);
      EXPECT_EQ(c.text ? unit->add_attribute(c.attribute, c.form, c.text) : unit->add_attribute(c.attribute, c.form, c.value),
                had);
    }
    ASSERT_TRUE(f.dwarf()->write(false, false));
    const std::string object = dwarf_object(dir, f, p.big);
    EXPECT_EQ(verify_errors(object), "");
    const std::string text = debug_info_text(object);
    const std::string entry = text.substr(text.find("DW_TAG_compile_unit"), text.find("\n\n", text.find("DW_TAG_compile_unit")) -
                                                                               text.find("DW_TAG_compile_unit"));
    for (const CASE& c : cases) {
      EXPECT_NE(entry.find(c.shown), std::string::npos) << entry;
      const std::string name = std::string(c.shown).substr(0, std::string(c.shown).find('\t'));
      size_t n = 0;
      for (size_t at = entry.find(name + "\t"); at != std::string::npos; at = entry.find(name + "\t", at + 1)) ++n;
      EXPECT_EQ(n, 1u) << name;
    }
  });
}

}  // namespace
