// Line programs of objects compiled at test time by clang and gcc (-m32, DWARF 2 and 3), read and
// saved by the editor and read back by llvm-dwarfdump. A version 2 program (opcode_base 10) has no
// opcodes for the prologue_end, epilogue_begin and isa registers: a save at version 2 leaves them
// out and says so, and every row keeps its address, line, column and file; at version 3 they are
// written. The reader keeps those registers as the program sets them, and with opcode_base 10 it
// takes the bytes 0x0A to 0x0C for special opcodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/tests/diag_capture.h"
#include "dwarf/DWARF04/dw_line.h"
#include "dwarf/tests/dw_test_util.h"

using namespace DWE;

namespace {

// Valid C and C++: a loop, a call, branches and several functions.
const char* line_source() {
  return "static int square(int v) { return v * v; }\n"
         "int sum_to(int n) {\n"
         "  int s = 0;\n"
         "  for (int i = 0; i < n; i++)\n"
         "    s += square(i);\n"
         "  return s;\n"
         "}\n"
         "int pick(int a, int b) {\n"
         "  if (a > b)\n"
         "    return a - b;\n"
         "  return b - a;\n"
         "}\n"
         "int main(void) {\n"
         "  int r = sum_to(4) + pick(3, 9);\n"
         "  return r == 20 ? 0 : 1;\n"
         "}\n";
}

struct LINE_BUILD {
  const char* label;
  const char* compile;  // the compiler first; compiles %i into %o
  int version;          // the DWARF version the editor writes the object's DWARF at
};

// clang writes a version 2 program with opcode_base 13 and prologue_end rows at -gdwarf-2; gcc
// writes a version 3 program under version 2 units, which the editor writes at version 2.
const std::vector<LINE_BUILD>& line_builds() {
  static const std::vector<LINE_BUILD> list = {
      {"line_clang_O0_dw2", "clang -m32 -O0 -gdwarf-2 -c -o %o %i", 2},
      {"line_clang_O0_dw3", "clang -m32 -O0 -gdwarf-3 -c -o %o %i", 3},
      {"line_clangxx_O2_dw2", "clang++ -x c++ -m32 -O2 -gdwarf-2 -c -o %o %i", 2},
      {"line_gcc_O0_dw2", "gcc -m32 -O0 -gdwarf-2 -fno-asynchronous-unwind-tables -c -o %o %i", 2},
      {"line_gcc_O2_dw3", "gcc -m32 -O2 -gdwarf-3 -fno-asynchronous-unwind-tables -c -o %o %i", 3},
  };
  return list;
}

std::string compiler_of(const LINE_BUILD& b) {
  return std::string(b.compile).substr(0, std::string(b.compile).find(' '));
}

// The objects of the builds whose compiler is here, built once for all the tests (label, path).
const std::vector<std::pair<const LINE_BUILD*, std::string>>& line_objects() {
  static std::vector<std::pair<const LINE_BUILD*, std::string>> built;
  static bool made = false;
  if (made) return built;
  made = true;
  for (const LINE_BUILD& b : line_builds()) {
    if (!oftest::have_tool(compiler_of(b))) continue;
    const std::string o = dwtest::build_file(std::string(b.label) + ".o", ".c", line_source(), b.compile);
    if (o.empty())
      ADD_FAILURE() << "cannot build " << b.label;
    else
      built.emplace_back(&b, o);
  }
  return built;
}

// A row of llvm-dwarfdump's listing: what every save keeps (address, line, column, file,
// discriminator and the flags other than prologue_end and epilogue_begin), and the three
// registers a version 2 program cannot hold.
struct ROW {
  std::string kept;
  bool prologue_end = false, epilogue_begin = false;
  uint32_t isa = 0;
  std::string text(bool with_flags) const {
    if (!with_flags) return kept;
    return kept + (prologue_end ? " P" : "") + (epilogue_begin ? " E" : "") + " isa=" + std::to_string(isa);
  }
};

ROW row_of(const dwtest::DD_LINE_ROW& r) {
  ROW out;
  char b[96];
  std::snprintf(b, sizeof b, "0x%08llx line %u col %u file %u disc %u", static_cast<unsigned long long>(r.address),
                r.line, r.column, r.file, r.discriminator);
  out.kept = b;
  std::stringstream words(r.flags);
  for (std::string w; words >> w;) {
    if (w == "prologue_end")
      out.prologue_end = true;
    else if (w == "epilogue_begin")
      out.epilogue_begin = true;
    else
      out.kept += " " + w;
  }
  out.isa = r.isa;
  return out;
}

// The rows as texts, sorted: a save may order the sequences anew.
std::vector<std::string> texts(const std::vector<ROW>& rows, bool with_flags) {
  std::vector<std::string> out;
  for (const ROW& r : rows) out.push_back(r.text(with_flags));
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<ROW> dumped_rows(const std::string& path) {
  std::vector<ROW> rows;
  for (const dwtest::DD_LINE_ROW& r : dwtest::dwarfdump_line_table(path)) rows.push_back(row_of(r));
  return rows;
}

// The rows of the editor's model, as the listing shows them (address, line, column and the three
// registers), sorted.
std::vector<std::string> model_rows(DWARF_EDITOR* editor) {
  std::vector<std::string> out;
  for (unsigned i = 0; i < editor->linenum(); ++i)
    for (uint32_t c = 0; c < editor->debug_line(i)->cunum(); ++c)
      for (const auto& s : editor->debug_line(i)->cu(c)->sequences())
        for (const Dwarf32_LState& r : s.second->line_entries) {
          char b[128];
          std::snprintf(b, sizeof b, "0x%08llx line %d col %u%s%s isa=%u", static_cast<unsigned long long>(r.address),
                        r.line, r.column, r.prologue_end ? " P" : "", r.epilogue_begin ? " E" : "", r.isa);
          out.push_back(b);
        }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> listed_rows_as_model(const std::string& path) {
  std::vector<std::string> out;
  for (const dwtest::DD_LINE_ROW& r : dwtest::dwarfdump_line_table(path)) {
    char b[128];
    std::snprintf(b, sizeof b, "0x%08llx line %u col %u%s%s isa=%u", static_cast<unsigned long long>(r.address),
                  r.line, r.column, r.has("prologue_end") ? " P" : "", r.has("epilogue_begin") ? " E" : "", r.isa);
    out.push_back(b);
  }
  std::sort(out.begin(), out.end());
  return out;
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// What an edit sets on a row.
struct FLAG_EDIT {
  const char* label;
  const char* opcode;  // the opcode a version 2 save leaves out for it ("" for no edit)
  std::function<void(Dwarf32_LState&)> set_model;
  std::function<void(ROW&)> set_listed;
};

const std::vector<FLAG_EDIT>& flag_edits() {
  static const std::vector<FLAG_EDIT> list = {
      {"unedited", "", nullptr, nullptr},
      {"prologue_end", "DW_LNS_set_prologue_end", [](Dwarf32_LState& r) { r.prologue_end = 1; },
       [](ROW& r) { r.prologue_end = true; }},
      {"epilogue_begin", "DW_LNS_set_epilogue_begin", [](Dwarf32_LState& r) { r.epilogue_begin = 1; },
       [](ROW& r) { r.epilogue_begin = true; }},
      {"isa", "DW_LNS_set_isa", [](Dwarf32_LState& r) { r.isa = 5; }, [](ROW& r) { r.isa = 5; }},
  };
  return list;
}

// The first row after the first of the first sequence that is not an end and holds none of the
// three registers; null when there is none.
Dwarf32_LState* row_to_edit(DWARF_EDITOR* editor) {
  DW_LINE* line = editor->linenum() ? editor->debug_line(0) : nullptr;
  if (!line || !line->cunum() || line->cu(0)->sequences().empty()) return nullptr;
  std::vector<Dwarf32_LState>& rows = line->cu(0)->sequences().begin()->second->line_entries;
  for (size_t i = 1; i < rows.size(); ++i)
    if (!rows[i].end_sequence && !rows[i].prologue_end && !rows[i].epilogue_begin && rows[i].isa == 0) return &rows[i];
  return nullptr;
}

// The reader keeps prologue_end, epilogue_begin and isa as the programs set them: the model's rows
// are llvm-dwarfdump's, registers included (clang's prologue_end rows at both versions).
TEST(DwarfLines, TheReaderKeepsTheRegistersTheProgramSets) {
  if (!oftest::have_tool("llvm-dwarfdump")) GTEST_SKIP() << "no llvm-dwarfdump";
  if (line_objects().empty()) GTEST_SKIP() << "no compiler";
  size_t prologue_rows = 0;
  for (const auto& built : line_objects()) {
    SCOPED_TRACE(built.first->label);
    dwtest::OPENED f(built.second);
    ASSERT_NE(f.editor, nullptr);
    EXPECT_EQ(f.editor->error_code(), 0) << f.editor->error_msg();
    const std::vector<std::string> listed = listed_rows_as_model(built.second);
    EXPECT_GT(listed.size(), 4u);
    EXPECT_EQ(model_rows(f.editor), listed);
    for (const std::string& r : listed) prologue_rows += r.find(" P ") != std::string::npos;
  }
  if (oftest::have_tool("clang")) {
    EXPECT_GT(prologue_rows, 0u);
  }
}

// Each build (compiler and version) with each register set on one row, or none: the save keeps
// every row's address, line, column and file (and discriminator and the other flags). At version 2
// the registers are left out, with one warning naming their opcodes (clang's own prologue_end rows
// too); at version 3 they are written, the one set by the edit among them.
TEST(DwarfLines, RegistersAVersionTwoProgramCannotHoldAreLeftOutAndEveryRowStays) {
  if (!oftest::have_tool("llvm-dwarfdump")) GTEST_SKIP() << "no llvm-dwarfdump";
  if (line_objects().empty()) GTEST_SKIP() << "no compiler";
  for (const auto& built : line_objects()) {
    const LINE_BUILD& b = *built.first;
    const std::string& input = built.second;
    const std::vector<ROW> before = dumped_rows(input);
    bool compiler_flags = false;
    for (const ROW& r : before) compiler_flags = compiler_flags || r.prologue_end || r.epilogue_begin || r.isa;
    for (const FLAG_EDIT& e : flag_edits()) {
      SCOPED_TRACE(std::string(b.label) + " " + e.label);
      const std::string saved = oftest::temp_dir() + "/" + b.label + "_" + e.label + ".o";
      std::vector<ROW> want = before;
      std::string text;
      {
        std::unique_ptr<OFE::OBJECT_FILE> of(OFE::OBJECT_FILE::new_OBJECT_FILE(input.c_str()));
        ASSERT_NE(of, nullptr);
        DWARF_EDITOR editor(of.get());
        editor.load();
        if (e.set_model) {
          Dwarf32_LState* r = row_to_edit(&editor);
          ASSERT_NE(r, nullptr) << "no row to edit";
          // The listed row of the same address, line and column takes the register too.
          char at[64];
          std::snprintf(at, sizeof at, "0x%08llx line %d col %u ", static_cast<unsigned long long>(r->address),
                        r->line, r->column);
          auto w = std::find_if(want.begin(), want.end(), [&](const ROW& x) {
            return x.kept.rfind(at, 0) == 0 && x.kept.find("end_sequence") == std::string::npos && !x.prologue_end &&
                   !x.epilogue_begin && !x.isa;
          });
          ASSERT_NE(w, want.end()) << at;
          e.set_listed(*w);
          e.set_model(*r);
        }
        // (The units, read first, raise the version the editor writes at to theirs.)
        for (unsigned i = 0; i < editor.infonum(); ++i) editor.debug_info(i);
        ASSERT_EQ(editor.dwarf_version(), b.version);
        DiagCapture capture;
        ASSERT_EQ(editor.save(true), 0) << editor.error_msg();
        text = capture.plain();
        EXPECT_EQ(capture.errors(), 0);
        ASSERT_EQ(of->save_obj(saved.c_str()), 0) << of->error_text();
      }
      const std::vector<ROW> got = dumped_rows(saved);
      EXPECT_EQ(texts(got, false), texts(before, false)) << before.size() << " rows before, " << got.size() << " after";
      EXPECT_EQ(dwtest::new_verify_errors(input, saved), std::vector<std::string>());
      if (b.version == 2) {
        // None of the three is written; one warning for the unit names what is left out.
        for (const ROW& r : got) EXPECT_FALSE(r.prologue_end || r.epilogue_begin || r.isa) << r.text(true);
        const bool left_out = compiler_flags || e.set_model;
        EXPECT_EQ(count_of(text, "DWARF 3 specific"), left_out ? 1u : 0u) << text;
        if (*e.opcode) {
          EXPECT_NE(text.find(e.opcode), std::string::npos) << text;
        }
        if (left_out) {
          EXPECT_NE(text.find("the line number program at offset 00000000 in section \".debug_line\" is written at "
                              "version 2, without the "),
                    std::string::npos)
              << text;
        }
      } else {
        EXPECT_EQ(texts(got, true), texts(want, true));
        EXPECT_EQ(text, "");
      }
    }
  }
}

// A version 2 program of opcode_base 10 whose bytes 0x0A, 0x0B and 0x0C are special opcodes, each
// appending a row at the same address (line_base -3, line_range 12: the line goes down by 3, 2 and
// 1); then a special opcode of two instructions (minimum_instruction_length 2) and the end.
const char* const kOpcodeBaseTenFixture = R"(
  .section .text
  .space 0x20
  .section .debug_abbrev,"",%progbits
.Labbrev:
  .uleb128 1, 0x11
  .byte 0
  .uleb128 0x03, 0x08, 0x10, 0x06, 0x11, 0x01, 0x12, 0x01
  .byte 0, 0
  .byte 0
  .section .debug_info,"",%progbits
.Lcu:
  .4byte .Lcu_end - .Lcu - 4
  .2byte 2
  .4byte .Labbrev
  .byte 4
  .uleb128 1
  .asciz "s.c"
  .4byte .Lline
  .4byte .text, .text + 0x20
.Lcu_end:
  .section .debug_line,"",%progbits
.Lline:
  .4byte .Lline_end - .Lline - 4
  .2byte 2
  .4byte .Lprog - .Lhdr
.Lhdr:
  .byte 2, 1, -3, 12, 10
  .byte 0, 1, 1, 1, 1, 0, 0, 0, 1
  .byte 0
  .asciz "s.c"
  .uleb128 0, 0, 0
  .byte 0
.Lprog:
  .byte 0, 5, 2
  .4byte .text
  .byte 0x03
  .sleb128 19
  .byte 0x01
  .byte 0x0A, 0x0B, 0x0C
  .byte 10 + 3 + 12 * 2
  .byte 0x02
  .uleb128 4
  .byte 0, 1, 1
.Lline_end:
)";

TEST(DwarfLines, OpcodesTenToTwelveAreSpecialWhereTheOpcodeBaseIsTen) {
  const std::string path = dwtest::assemble("line_opcode_base_10", kOpcodeBaseTenFixture);
  if (path.empty()) GTEST_SKIP() << "no arm-none-eabi-as";
  const std::vector<std::string> want = {"0x00000000 line 14 col 0 isa=0", "0x00000000 line 15 col 0 isa=0",
                                         "0x00000000 line 17 col 0 isa=0", "0x00000000 line 20 col 0 isa=0",
                                         "0x00000004 line 14 col 0 isa=0", "0x0000000c line 14 col 0 isa=0"};
  const std::string saved = oftest::temp_dir() + "/line_opcode_base_10_saved.o";
  {
    dwtest::OPENED f(path);
    ASSERT_NE(f.editor, nullptr);
    EXPECT_EQ(f.editor->error_code(), 0) << f.editor->error_msg();
    EXPECT_EQ(model_rows(f.editor), want);
    ASSERT_EQ(f.editor->save(true), 0) << f.editor->error_msg();
    ASSERT_EQ(f.ofile->save_obj(saved.c_str()), 0) << f.ofile->error_text();
  }
  {
    dwtest::OPENED back(saved);
    EXPECT_EQ(model_rows(back.editor), want);
  }
  if (oftest::have_tool("llvm-dwarfdump")) {
    EXPECT_EQ(listed_rows_as_model(path), want);
    EXPECT_EQ(listed_rows_as_model(saved), want);
  }
}

}  // namespace
