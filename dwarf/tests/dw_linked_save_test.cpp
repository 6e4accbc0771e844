// Programs linked from objects the editor saved (i386 and ARM, four units each, optimised code with
// loops): the linker joins the units' call-frame sections, and readelf and llvm-dwarfdump read
// every frame description of the result without a complaint, with the rows of the program linked
// from the compiler's objects. The line rows keep their discriminators, in the saved objects and in
// the linked program. A line program holding an extended opcode the editor does not write is not
// saved.
#include <gtest/gtest.h>

#include <map>

#include "dwarf/DWARF04/dw_line.h"
#include "dwarf/tests/dw_test_util.h"

using namespace DWE;

namespace {

// Four units whose frame descriptions have lengths of every remainder modulo 4, whose loops give
// line rows with discriminators, and which link without a C library (no division, no floating
// point).
const char* const kUnits[] = {
    "int table[16];\n"
    "int sum_if(const int* a, int n) { int s = 0; for (int i = 0; i < n; i++) if (a[i] > 3) s += a[i]; else s -= a[i] * 2; return s; }\n"
    "int tri(int n) { int s = 0; for (int i = 0; i < n; i++) for (int j = 0; j < i; j++) s += i * j; return s; }\n",
    "extern int table[16];\n"
    "int sum_if(const int* a, int n);\n"
    "static int fill(int k) { for (int i = 0; i < 16; i++) table[i] = (i * k) ^ (i >> 1); return table[k & 15]; }\n"
    "int use_fill(int k) { int r = fill(k); while (r > 100) r >>= 1; return r + sum_if(table, 16); }\n",
    "struct node { struct node* next; int v; };\n"
    "int walk(struct node* n) { int c = 0; while (n) { c += n->v & 1 ? n->v : -n->v; n = n->next; } return c; }\n"
    "long long mix(long long a, int b) { long long r = 1; for (int i = 0; i < b; i++) r = r * a + (i & 2 ? i : -i); return r; }\n",
    "int tri(int n); int use_fill(int k); int walk(void* n); long long mix(long long a, int b);\n"
    "int main(void) {\n"
    "  struct { void* next; int v; } n2 = {0, 5}, n1 = {&n2, 2};\n"
    "  return tri(5) + use_fill(3) + walk(&n1) + (int)mix(3, 4);\n"
    "}\n",
};

struct LINK_CASE {
  const char* label;
  const char* compile;  // the tool first
  const char* link;
};

const LINK_CASE kCases[] = {
    {"linked_i386", "gcc -m32 -gdwarf-3 -O2 -fno-asynchronous-unwind-tables", "gcc -m32"},
    {"linked_arm", "arm-none-eabi-gcc -gdwarf-3 -O2", "arm-none-eabi-gcc -nostdlib -Wl,-e,main"},
};

std::string tool_of(const char* command) { return std::string(command).substr(0, std::string(command).find(' ')); }

// Saves a compiled object through the editor, with relocations, into `out`.
void save_object(const std::string& path, const std::string& out) {
  std::unique_ptr<OFE::OBJECT_FILE> of(OFE::OBJECT_FILE::new_OBJECT_FILE(path.c_str()));
  ASSERT_NE(of, nullptr);
  {
    DWARF_EDITOR editor(of.get());
    editor.load();
    ASSERT_EQ(editor.save(true), 0) << editor.error_msg();
  }
  ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
}

// The number of frame descriptions a tool shows, and what it says beside them that is a complaint.
struct FRAME_READING {
  size_t fdes = 0;
  std::string complaints;
};

FRAME_READING read_frames(const std::string& command, const std::string& fde_mark) {
  FRAME_READING r;
  std::stringstream ss(oftest::run(command));
  std::string line;
  while (std::getline(ss, line)) {
    if (line.find(fde_mark) != std::string::npos) ++r.fdes;
    std::string lower = line;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("warning") != std::string::npos || lower.find("error") != std::string::npos ||
        lower.find("invalid") != std::string::npos)
      r.complaints += line + "\n";
  }
  return r;
}

// readelf's tables of every FDE (dwtest::frame_rows), each row as its location, its CFA and its
// rules by register name, without the registers whose rule is "u" in every row: an instruction that
// changes nothing (a DW_CFA_restore of a register that has no rule) gives such a column, and it is
// not written again.
std::string readelf_frame_tables(const std::string& path) {
  std::stringstream ss(dwtest::frame_rows(path));
  static const std::regex row_re(R"(^[0-9a-f]{8} +[a-z])");
  std::string out, line;
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  auto flush = [&]() {
    for (const std::vector<std::string>& r : rows) {
      std::string text = r[0] + " " + (r.size() > 1 ? r[1] : "");
      for (size_t c = 2; c < columns.size(); ++c) {
        bool used = false;
        for (const std::vector<std::string>& o : rows) used |= c < o.size() && o[c] != "u";
        if (used) text += " " + columns[c] + "=" + (c < r.size() ? r[c] : "");
      }
      out += text + "\n";
    }
    columns.clear();
    rows.clear();
  };
  auto words = [](const std::string& text) {
    std::stringstream w(text);
    std::vector<std::string> list;
    for (std::string x; w >> x;) list.push_back(x);
    return list;
  };
  while (std::getline(ss, line)) {
    if (line.rfind("   LOC", 0) == 0) {
      flush();
      columns = words(line);
    } else if (!columns.empty() && std::regex_search(line, row_re)) {
      rows.push_back(words(line));
    } else {
      flush();
      out += line + "\n";
    }
  }
  flush();
  return out;
}

// What `llvm-dwarfdump --debug-frame` shows of each FDE (by its address range): its rows, each a
// location and its rules, and whether its instructions restore a remembered state (CIEs, offsets
// and instructions are written anew and left out).
struct DUMPED_FDE {
  std::string rows;
  bool restores_state = false;
};

std::map<std::string, DUMPED_FDE> dwarfdump_fdes(const std::string& path) {
  std::stringstream ss(oftest::run("llvm-dwarfdump --debug-frame " + path));
  static const std::regex fde_re(R"(FDE cie=[0-9a-f]+ (pc=.*)$)");
  static const std::regex cie_re(R"(^[0-9a-f]{8} [0-9a-f]{8} [0-9a-f]{8} CIE)");
  static const std::regex row_re(R"(^\s+0x[0-9a-f]+: CFA=.*$)");
  std::map<std::string, DUMPED_FDE> out;
  DUMPED_FDE* fde = nullptr;
  std::string line;
  std::smatch m;
  while (std::getline(ss, line)) {
    if (std::regex_search(line, m, fde_re))
      fde = &out[m[1]];
    else if (std::regex_search(line, cie_re))
      fde = nullptr;
    else if (fde && std::regex_match(line, row_re))
      fde->rows += line.substr(line.find_first_not_of(' ')) + "\n";
    else if (fde && line.find("DW_CFA_restore_state") != std::string::npos)
      fde->restores_state = true;
  }
  return out;
}

// llvm-dwarfdump reads the same FDEs with the same rows. Where the compiler's instructions restore
// a remembered state, this version of it keeps the CFA it had before the restore (readelf, whose
// rows are compared too, restores it): the rows written anew as states differ there, rightly.
void expect_same_dwarfdump_fdes(const std::string& want, const std::string& got) {
  const std::map<std::string, DUMPED_FDE> theirs = dwarfdump_fdes(want), mine = dwarfdump_fdes(got);
  EXPECT_EQ(mine.size(), theirs.size());
  for (const auto& t : theirs) {
    SCOPED_TRACE(t.first);
    auto it = mine.find(t.first);
    ASSERT_NE(it, mine.end());
    if (!t.second.restores_state) {
      EXPECT_EQ(it->second.rows, t.second.rows);
    }
  }
}

size_t discriminated(const std::string& path) {
  size_t n = 0;
  for (const dwtest::DD_LINE_ROW& r : dwtest::dwarfdump_line_table(path)) n += r.discriminator != 0;
  return n;
}

// Frames and line rows of two files are read whole and alike by both tools.
void expect_same_frames_and_lines(const std::string& want, const std::string& got) {
  SCOPED_TRACE(got);
  const FRAME_READING re_want = read_frames("readelf -W --debug-dump=frames " + want, " FDE cie=");
  const FRAME_READING re_got = read_frames("readelf -W --debug-dump=frames " + got, " FDE cie=");
  const FRAME_READING ll_want = read_frames("llvm-dwarfdump --debug-frame " + want, " FDE cie=");
  const FRAME_READING ll_got = read_frames("llvm-dwarfdump --debug-frame " + got, " FDE cie=");
  EXPECT_GT(re_want.fdes, 0u);
  EXPECT_EQ(re_want.complaints, "");
  EXPECT_EQ(ll_want.complaints, "");
  EXPECT_EQ(re_got.complaints, "");
  EXPECT_EQ(ll_got.complaints, "");
  EXPECT_EQ(re_got.fdes, re_want.fdes);
  EXPECT_EQ(ll_got.fdes, ll_want.fdes);
  EXPECT_EQ(ll_want.fdes, re_want.fdes);
  EXPECT_EQ(readelf_frame_tables(got), readelf_frame_tables(want));
  expect_same_dwarfdump_fdes(want, got);
  const std::vector<std::string> rows_want = dwtest::dwarfdump_line_rows(want);
  const std::vector<std::string> rows_got = dwtest::dwarfdump_line_rows(got);
  EXPECT_GT(discriminated(want), 0u);
  EXPECT_EQ(discriminated(got), discriminated(want));
  EXPECT_TRUE(rows_got == rows_want) << rows_want.size() << " rows before, " << rows_got.size() << " after";
}

TEST(DwarfLinkedSave, FramesAndDiscriminatorsOfProgramsLinkedFromSavedObjects) {
  if (!oftest::have_tool("llvm-dwarfdump")) GTEST_SKIP() << "no llvm-dwarfdump";
  size_t built = 0;
  for (const LINK_CASE& c : kCases) {
    SCOPED_TRACE(c.label);
    if (!oftest::have_tool(tool_of(c.compile))) continue;
    ++built;
    std::string originals, saveds;
    for (size_t i = 0; i < std::size(kUnits); ++i) {
      const std::string name = std::string(c.label) + "_" + std::to_string(i);
      const std::string object = dwtest::build_file(name + ".o", ".c", kUnits[i], std::string(c.compile) + " -c -o %o %i");
      ASSERT_FALSE(object.empty());
      const std::string saved = oftest::temp_dir() + "/" + name + "_saved.o";
      save_object(object, saved);
      originals += " " + object;
      saveds += " " + saved;
    }
    // The unit whose loops give discriminators, saved alone.
    expect_same_frames_and_lines(originals.substr(1, originals.find(' ', 1) - 1),
                                 saveds.substr(1, saveds.find(' ', 1) - 1));
    const std::string base = oftest::temp_dir() + "/" + c.label;
    ASSERT_TRUE(dwtest::link_original_and_saved(c.link, originals, saveds, base));
    expect_same_frames_and_lines(base + "_orig.elf", base + "_saved.elf");
  }
  if (built == 0) GTEST_SKIP() << "no compiler";
}

// One unit whose line program sets a discriminator and then holds `extra` (bytes of the program,
// before its second row).
std::string line_fixture(const std::string& extra) {
  return R"(
  .section .text
  .space 0x40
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
  .2byte 3
  .4byte .Labbrev
  .byte 4
  .uleb128 1
  .asciz "d.c"
  .4byte .Lline
  .4byte .text, .text + 0x40
.Lcu_end:
  .section .debug_line,"",%progbits
.Lline:
  .4byte .Lline_end - .Lline - 4
  .2byte 3
  .4byte .Lprog - .Lhdr
.Lhdr:
  .byte 4, 1, -3, 12, 13
  .byte 0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1
  .byte 0
  .asciz "d.c"
  .uleb128 0, 0, 0
  .byte 0
.Lprog:
  .byte 0, 5, 2
  .4byte .text
  .byte 0, 2, 4, 3
  .byte 0x01
  .byte 0x02
  .uleb128 2
)" + extra + R"(
  .byte 0x03
  .sleb128 1
  .byte 0, 3, 4
  .uleb128 200
  .byte 0x01
  .byte 0x02
  .uleb128 4
  .byte 0, 1, 1
.Lline_end:
)";
}

// The discriminators of the rows of a file's first line program, in row order.
std::vector<uint32_t> discriminators(DWARF_EDITOR* editor) {
  std::vector<uint32_t> out;
  DW_LINE_CU* cu = editor->debug_line(0)->cu(0);
  for (const auto& s : cu->sequences())
    for (const Dwarf32_LState& r : s.second->line_entries) out.push_back(r.discriminator);
  return out;
}

TEST(DwarfLinkedSave, DiscriminatorsAreWrittenAndUnknownExtendedOpcodesRefuseTheSave) {
  const std::string kept = dwtest::assemble("line_discriminators", line_fixture(""));
  if (kept.empty()) GTEST_SKIP() << "no arm-none-eabi-as";
  const std::string saved = oftest::temp_dir() + "/line_discriminators_saved.o";
  {
    dwtest::OPENED f(kept);
    ASSERT_EQ(f.editor->error_code(), 0) << f.editor->error_msg();
    // Each row keeps its own discriminator (a one-byte and a two-byte operand); the end row has none.
    EXPECT_EQ(discriminators(f.editor), (std::vector<uint32_t>{3, 200, 0}));
    ASSERT_EQ(f.editor->save(true), 0) << f.editor->error_msg();
    ASSERT_EQ(f.ofile->save_obj(saved.c_str()), 0) << f.ofile->error_text();
  }
  {
    dwtest::OPENED back(saved);
    EXPECT_EQ(discriminators(back.editor), (std::vector<uint32_t>{3, 200, 0}));
  }
  if (oftest::have_tool("llvm-dwarfdump")) {
    EXPECT_EQ(dwtest::dwarfdump_line_rows(saved), dwtest::dwarfdump_line_rows(kept));
    EXPECT_EQ(dwtest::verify(saved), "");
  }

  // A vendor's extended opcode (0x80, with two bytes of operands): loading reads on, a save is
  // refused and changes nothing.
  const std::string vendor = dwtest::assemble("line_vendor_opcode", line_fixture("  .byte 0, 3, 0x80, 7, 9\n"));
  ASSERT_FALSE(vendor.empty());
  dwtest::OPENED f(vendor);
  EXPECT_EQ(f.editor->error_code(), 0) << f.editor->error_msg();
  EXPECT_EQ(discriminators(f.editor), (std::vector<uint32_t>{3, 200, 0}));
  const std::vector<uint8_t> before = dwtest::section_bytes(vendor, ".debug_line");
  EXPECT_NE(f.editor->save(true), 0);
  EXPECT_NE(std::string(f.editor->error_msg()).find("holds extended opcode 0x80 (at offset 0x00000032)"),
            std::string::npos)
      << f.editor->error_msg();
  DATA_MAP& d = f.ofile->section_table()->section_name(".debug_line")->raw_data_map();
  EXPECT_EQ(std::vector<uint8_t>(d.mempool(), d.mempool() + d.size()), before);
}

}  // namespace
