#pragma once
// Test support for the DWARF editor: files opened with their editor, the entries of a file in
// section order, objects built at test time with arm-none-eabi-gcc and arm-none-eabi-as, and
// readers of the outside tools' dumps used as oracles.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <tuple>
#include <string>
#include <vector>

#include "dwarf/DWARF04/dw_edit.h"
#include "dwarf/DWARF04/dw_info.h"
#include "base/DATA_MAP/data_map.h"
#include "objfile/OBJEDIT04/object_file.h"
#include "objfile/OBJEDIT04/of_section.h"
#include "objfile/tests/of_test_util.h"

namespace dwtest {

// An object file and its loaded DWARF editor.
struct OPENED {
  OFE::OBJECT_FILE* ofile = nullptr;
  DWE::DWARF_EDITOR* editor = nullptr;
  explicit OPENED(const std::string& path) {
    ofile = OFE::OBJECT_FILE::new_OBJECT_FILE(path.c_str());
    if (ofile) {
      editor = new DWE::DWARF_EDITOR(ofile);
      editor->load();
    }
  }
  ~OPENED() {
    delete editor;
    delete ofile;
  }
  OPENED(const OPENED&) = delete;
  OPENED& operator=(const OPENED&) = delete;
};

// Every entry of every .debug_info section, in tree order, with its depth.
inline void walk_dies(DWE::DWARF_EDITOR* editor, const std::function<void(DWE::DW_INFO_DIE*, int)>& f) {
  std::function<void(DWE::DW_INFO_DIE*, int)> walk = [&](DWE::DW_INFO_DIE* d, int depth) {
    f(d, depth);
    for (DWE::DW_INFO_DIE* c = d->children(); c; c = c->next_sib()) walk(c, depth + 1);
  };
  for (unsigned i = 0; i < editor->infonum(); ++i) {
    DWE::DW_INFO* info = editor->debug_info(i);
    for (uint32_t c = 0; c < info->cunum(); ++c)
      for (DWE::DW_INFO_DIE* root : info->cu(c)->roots()) walk(root, 0);
  }
}

// ---------------------------------------------------------------- objects built at test time

// Folder shared by the test processes of one build for built objects.
inline std::string build_dir() {
  std::string dir = std::string(KORRIN_BINARY_DIR) + "/dwarf_test_tmp";
  mkdir(dir.c_str(), 0755);
  return dir;
}

// Writes `text` to a private file and runs `command` (with %o the output and %i the input) into
// build_dir()/name, reusing what an earlier run made; "" when the tool fails.
inline std::string build_file(const std::string& name, const std::string& input_ext, const std::string& text,
                              const std::string& command) {
  // The name carries a digest of what makes the file, so that a changed fixture is built anew.
  const std::string out =
      build_dir() + "/" + std::to_string(std::hash<std::string>()(text + command) % 1000000007) + "_" + name;
  if (oftest::file_exists(out)) return out;
  const std::string base = build_dir() + "/" + std::to_string(getpid()) + "_" + name;
  const std::string in = base + input_ext;
  oftest::write_file(in, text);
  std::string cmd = command;
  for (size_t p; (p = cmd.find("%o")) != std::string::npos;) cmd.replace(p, 2, base);
  for (size_t p; (p = cmd.find("%i")) != std::string::npos;) cmd.replace(p, 2, in);
  int st = 0;
  const std::string log = oftest::run(cmd, &st);
  std::remove(in.c_str());
  if (st != 0 || !oftest::file_exists(base)) {
    std::fprintf(stderr, "%s failed:\n%s\n", cmd.c_str(), log.c_str());
    return "";
  }
  std::rename(base.c_str(), out.c_str());
  return out;
}

// A C source with the constructs the debug information of small programs holds: global and
// static functions and variables, a structure, an enumeration, nested blocks, an inlined function,
// a 64-bit constant and locals that live in registers.
inline const char* c_source() {
  return "typedef struct point { int x, y; struct point* next; } point_t;\n"
         "enum colour { RED, GREEN = 5, BLUE };\n"
         "static const long long big = 0x123456789abcLL;\n"
         "int counter = 3;\n"
         "static int hidden[4] = {1, 2, 3, 4};\n"
         "extern int printf(const char*, ...);\n"
         "static inline int square(int v) { return v * v; }\n"
         "static int helper(point_t* p, enum colour c) {\n"
         "  int sum = 0;\n"
         "  for (; p; p = p->next) {\n"
         "    int d = p->x - p->y;\n"
         "    sum += square(d) + (int)c;\n"
         "  }\n"
         "  return sum + hidden[sum & 3];\n"
         "}\n"
         "long long scale(long long v) { return v * big + counter; }\n"
         "int walk(int n) {\n"
         "  point_t pts[3] = {{1, 2, 0}, {3, 4, 0}, {5, 6, 0}};\n"
         "  pts[0].next = &pts[1];\n"
         "  pts[1].next = n > 1 ? &pts[2] : 0;\n"
         "  { double f = n * 0.5; if (f > 2.0) counter++; }\n"
         "  return helper(pts, BLUE) + (int)scale(n);\n"
         "}\n"
         "int main(void) { printf(\"%d\\n\", walk(counter)); return 0; }\n";
}

struct ARM_BUILD {
  const char* label;
  const char* flags;
};

// The builds of c_source(): both byte orders, DWARF 3 and 2, with and without optimisation.
inline const std::vector<ARM_BUILD>& arm_builds() {
  static const std::vector<ARM_BUILD> list = {
      {"arm_le_dw3", "-O0 -gdwarf-3 -mlittle-endian"},
      {"arm_be_dw3", "-O0 -gdwarf-3 -mbig-endian"},
      {"arm_le_dw2", "-O0 -gdwarf-2 -mlittle-endian"},
      {"arm_le_dw3_o2", "-O2 -gdwarf-3 -mlittle-endian"},
      {"arm_be_dw3_o2_sections", "-O2 -gdwarf-3 -mbig-endian -ffunction-sections -fdata-sections"},
  };
  return list;
}

// Builds one of arm_builds(); "" when arm-none-eabi-gcc is not usable.
inline std::string arm_object(const ARM_BUILD& b) {
  if (!oftest::have_tool("arm-none-eabi-gcc")) return "";
  return build_file(std::string(b.label) + ".o", ".c", c_source(),
                    std::string("arm-none-eabi-gcc -g -gstrict-dwarf -gpubnames ") + b.flags + " -c -o %o %i");
}

// Assembles an ARM assembly text; "" when arm-none-eabi-as is not usable.
inline std::string assemble(const std::string& name, const std::string& text, const char* flags = "") {
  if (!oftest::have_tool("arm-none-eabi-as")) return "";
  return build_file(name + ".o", ".s", text, std::string("arm-none-eabi-as ") + flags + " -o %o %i");
}

// Links the compiler's objects and the objects the editor saved from them with one command (`link`,
// the objects, "-o" and the output) into base + "_orig.elf" and base + "_saved.elf": both links
// succeed and say the same. False when either fails.
inline bool link_original_and_saved(const std::string& link, const std::string& originals, const std::string& saveds,
                                    const std::string& base) {
  int st = 0;
  const std::string log0 = oftest::run(link + originals + " -o " + base + "_orig.elf", &st);
  if (st != 0) {
    ADD_FAILURE() << log0;
    return false;
  }
  const std::string log1 = oftest::run(link + saveds + " -o " + base + "_saved.elf", &st);
  if (st != 0) {
    ADD_FAILURE() << log1;
    return false;
  }
  EXPECT_EQ(log1, log0);
  return true;
}

// Every file the oracle tests read: the shared Korrin programs and the ARM objects.
inline std::vector<std::string> oracle_files() {
  std::vector<std::string> files = oftest::korrin_programs();
  for (const ARM_BUILD& b : arm_builds()) {
    std::string o = arm_object(b);
    if (!o.empty()) files.push_back(o);
  }
  return files;
}

// ---------------------------------------------------------------- oracle dumps

struct RE_ATTR {
  uint32_t position = 0;
  std::string name;
  std::string form;   // without DW_FORM_
  std::string value;  // the text after the form
};

struct RE_DIE {
  uint32_t offset = 0;
  int depth = 0;
  uint32_t code = 0;
  std::string tag;
  std::vector<RE_ATTR> attrs;
};

// The entries of `readelf -W --debug-dump=info`, null entries left out unless asked for (code 0).
inline std::vector<RE_DIE> readelf_dies(const std::string& path, bool with_nulls = false) {
  std::vector<RE_DIE> dies;
  std::stringstream ss(oftest::run("readelf -W --debug-dump=info " + path));
  static const std::regex die_re(R"(^ <(\d+)><([0-9a-f]+)>: Abbrev Number: (\d+)(?: \((\w+)\))?)");
  static const std::regex attr_re(R"(^    <([0-9a-f]+)>\s+(\w+)\s*: ?(.*)$)");
  std::string line;
  std::smatch m;
  while (std::getline(ss, line)) {
    if (std::regex_search(line, m, die_re)) {
      if (m[3] == "0" && !with_nulls) continue;
      RE_DIE d;
      d.depth = std::stoi(m[1]);
      d.offset = static_cast<uint32_t>(std::stoul(m[2], nullptr, 16));
      d.code = static_cast<uint32_t>(std::stoul(m[3]));
      d.tag = m[4];
      dies.push_back(d);
    } else if (!dies.empty() && std::regex_search(line, m, attr_re)) {
      RE_ATTR a;
      a.position = static_cast<uint32_t>(std::stoul(m[1], nullptr, 16));
      a.name = m[2];
      a.value = m[3];
      if (!a.value.empty() && a.value[0] == '(') {
        const size_t close = a.value.find(") ");
        a.form = a.value.substr(1, close - 1);
        a.value = close == std::string::npos ? "" : a.value.substr(close + 2);
      }
      dies.back().attrs.push_back(a);
    }
  }
  return dies;
}

// Every DW_AT_sibling of a file (readelf) checked against a walk of the written entries, null
// entries included: a sibling names the entry right after its entry's subtree, which is the next
// sibling or, after the last child, the null entry that ends the parent's children. Answers the
// links that name anything else, and counts the links.
inline std::vector<std::string> misplaced_sibling_links(const std::string& path, size_t* links = nullptr) {
  struct ENTRY {
    uint32_t offset;
    int depth;
    std::string sibling;  // the value of its DW_AT_sibling, "" without one
  };
  std::vector<ENTRY> entries;
  static const std::regex sibling_re(R"(^<0x([0-9a-f]+)>)");
  std::smatch m;
  for (const RE_DIE& d : readelf_dies(path, true)) {
    entries.push_back(ENTRY{d.offset, d.depth, ""});
    for (const RE_ATTR& a : d.attrs)
      if (a.name == "DW_AT_sibling" && std::regex_search(a.value, m, sibling_re)) entries.back().sibling = m[1];
  }
  std::vector<std::string> wrong;
  size_t count = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].sibling.empty()) continue;
    ++count;
    size_t j = i + 1;
    while (j < entries.size() && entries[j].depth > entries[i].depth) ++j;
    const uint32_t named = static_cast<uint32_t>(std::stoul(entries[i].sibling, nullptr, 16));
    if (j == entries.size() || entries[j].offset != named) {
      char text[128];
      std::snprintf(text, sizeof text, "the entry at 0x%x names 0x%x, not 0x%x", entries[i].offset, named,
                    j == entries.size() ? 0u : entries[j].offset);
      wrong.push_back(text);
    }
  }
  if (links) *links = count;
  return wrong;
}

// One row of `readelf -W --debug-dump=decodedline`: file name, line ("-" for the end of a
// sequence), address and the statement mark.
struct RE_ROW {
  std::string file;
  std::string line;
  uint64_t address = 0;
  bool stmt = false;
  bool operator<(const RE_ROW& o) const {
    return std::tie(address, file, line, stmt) < std::tie(o.address, o.file, o.line, o.stmt);
  }
  bool operator==(const RE_ROW& o) const {
    return address == o.address && file == o.file && line == o.line && stmt == o.stmt;
  }
};

inline std::vector<RE_ROW> readelf_rows(const std::string& path) {
  std::vector<RE_ROW> rows;
  std::stringstream ss(oftest::run("readelf -W --debug-dump=decodedline " + path));
  static const std::regex row_re(R"(^(\S+)\s+(\d+|-)\s+(0x[0-9a-f]+|0)(?:\s+\d+)?\s*(x)?\s*$)");
  std::string line;
  std::smatch m;
  while (std::getline(ss, line)) {
    if (!std::regex_match(line, m, row_re)) continue;
    RE_ROW r;
    r.file = m[1];
    r.line = m[2];
    r.address = std::stoull(m[3], nullptr, 16);
    r.stmt = m[4].matched;
    rows.push_back(r);
  }
  return rows;
}

// The line rows of a file in address order, for comparing two files whose sequences lie apart.
inline std::vector<RE_ROW> sorted_readelf_rows(const std::string& path) {
  std::vector<RE_ROW> rows = readelf_rows(path);
  std::sort(rows.begin(), rows.end());
  return rows;
}

// One row of `llvm-dwarfdump --debug-line`: address, line, column, file, ISA, discriminator and
// the flags ("is_stmt prologue_end", "is_stmt end_sequence", ...).
struct DD_LINE_ROW {
  uint64_t address = 0;
  uint32_t line = 0, column = 0, file = 0, isa = 0, discriminator = 0;
  std::string flags;
  bool has(const std::string& flag) const { return (" " + flags + " ").find(" " + flag + " ") != std::string::npos; }
  // The row as the listing shows it, spaces squeezed.
  std::string text() const {
    char b[96];
    std::snprintf(b, sizeof b, "0x%016llx %u %u %u %u %u", static_cast<unsigned long long>(address), line, column,
                  file, isa, discriminator);
    return std::string(b) + (flags.empty() ? "" : " " + flags);
  }
};

// The rows of every line table of `llvm-dwarfdump --debug-line`, in the order listed.
inline std::vector<DD_LINE_ROW> dwarfdump_line_table(const std::string& path) {
  std::vector<DD_LINE_ROW> rows;
  std::stringstream ss(oftest::run("llvm-dwarfdump --debug-line " + path));
  static const std::regex row_re(R"(^0x([0-9a-f]{16})\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s*(.*?)\s*$)");
  std::string line;
  std::smatch m;
  while (std::getline(ss, line))
    if (std::regex_match(line, m, row_re)) {
      DD_LINE_ROW r;
      r.address = std::stoull(m[1], nullptr, 16);
      r.line = static_cast<uint32_t>(std::stoul(m[2]));
      r.column = static_cast<uint32_t>(std::stoul(m[3]));
      r.file = static_cast<uint32_t>(std::stoul(m[4]));
      r.isa = static_cast<uint32_t>(std::stoul(m[5]));
      r.discriminator = static_cast<uint32_t>(std::stoul(m[6]));
      r.flags = m[7];
      rows.push_back(r);
    }
  return rows;
}

// Every row of `llvm-dwarfdump --debug-line` as its text, sorted: a save may order the sequences
// anew.
inline std::vector<std::string> dwarfdump_line_rows(const std::string& path) {
  std::vector<std::string> rows;
  for (const DD_LINE_ROW& r : dwarfdump_line_table(path)) rows.push_back(r.text());
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The names of `readelf --debug-dump=pubnames` (or pubtypes): (unit offset + entry offset, name).
inline std::vector<std::pair<uint32_t, std::string>> readelf_pubnames(const std::string& path,
                                                                      const char* which = "pubnames") {
  std::vector<std::pair<uint32_t, std::string>> names;
  std::stringstream ss(oftest::run(std::string("readelf -W --debug-dump=") + which + " " + path));
  static const std::regex unit_re(R"(Offset into \.debug_info section:\s+0x([0-9a-f]+))");
  static const std::regex name_re(R"(^\s+([0-9a-f]+)\s+(\S.*?)\s*$)");
  std::string line;
  std::smatch m;
  uint32_t unit = 0;
  while (std::getline(ss, line)) {
    if (std::regex_search(line, m, unit_re))
      unit = static_cast<uint32_t>(std::stoul(m[1], nullptr, 16));
    else if (std::regex_match(line, m, name_re))
      names.emplace_back(unit + static_cast<uint32_t>(std::stoul(m[1], nullptr, 16)), m[2]);
  }
  return names;
}

// The ranges of `readelf --debug-dump=aranges`: (start, length), terminators left out.
inline std::vector<std::pair<uint64_t, uint64_t>> readelf_aranges(const std::string& path) {
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  std::stringstream ss(oftest::run("readelf -W --debug-dump=aranges " + path));
  static const std::regex range_re(R"(^\s+([0-9a-f]{8}) ([0-9a-f]{8})\s*$)");
  std::string line;
  std::smatch m;
  while (std::getline(ss, line))
    if (std::regex_match(line, m, range_re)) {
      const uint64_t start = std::stoull(m[1], nullptr, 16), length = std::stoull(m[2], nullptr, 16);
      if (start || length) ranges.emplace_back(start, length);
    }
  return ranges;
}

// The subprograms of `llvm-dwarfdump --debug-info`: offset, then attribute name to the text in
// its parentheses.
inline std::map<uint32_t, std::map<std::string, std::string>> dwarfdump_subprograms(const std::string& path) {
  std::map<uint32_t, std::map<std::string, std::string>> subs;
  std::stringstream ss(oftest::run("llvm-dwarfdump --debug-info " + path + " 2>/dev/null"));
  static const std::regex die_re(R"(^0x([0-9a-f]+):\s+(\w+))");
  static const std::regex attr_re(R"(^\s+(DW_AT_\w+)\s+\((.*)\)\s*$)");
  std::string line;
  std::smatch m;
  std::map<std::string, std::string>* current = nullptr;
  while (std::getline(ss, line)) {
    if (std::regex_search(line, m, die_re)) {
      current = m[2] == "DW_TAG_subprogram" ? &subs[static_cast<uint32_t>(std::stoul(m[1], nullptr, 16))] : nullptr;
    } else if (current && std::regex_match(line, m, attr_re)) {
      (*current)[m[1]] = m[2];
    }
  }
  return subs;
}

}  // namespace dwtest

namespace dwtest {

// The bytes of a section of an object file ("" when it has none).
inline std::vector<uint8_t> section_bytes(const std::string& path, const char* name) {
  std::unique_ptr<OFE::OBJECT_FILE> of(OFE::OBJECT_FILE::new_OBJECT_FILE(path.c_str()));
  OFE::OF_SECTION* s = of ? of->section_table()->section_name(name) : nullptr;
  if (!s) return {};
  DATA_MAP& d = s->raw_data();
  d.load();
  return std::vector<uint8_t>(d.mempool(), d.mempool() + d.size());
}

}  // namespace dwtest

#include "base/FILEIO/fhm.h"

namespace dwtest {

// A number as lower-case hexadecimal digits.
inline std::string hex_id(unsigned long v) {
  char b[24];
  std::snprintf(b, sizeof b, "%lx", v);
  return b;
}

// An ELF file in memory with sections of given bytes.
struct MEMFILE {
  std::unique_ptr<OFE::OBJECT_FILE> of;
  explicit MEMFILE(bool big = false) : of(OFE::OBJECT_FILE::new_OBJECT_FILE(2, 4, 6)) {
    if (big) of->set_machine_endian(2);
  }
  OFE::OF_SECTION* add(const char* name, const std::vector<uint8_t>& bytes = {}) {
    OFE::OF_SECTION* s = of->section_table()->new_section(name);
    DATA_MAP& d = s->raw_data_map();
    if (!bytes.empty()) d.write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    d.seek(0);
    return s;
  }
};

// What a text dump writes to its managed file.
inline std::string dump_text(const std::function<void(FHM_FILE*)>& dump) {
  const std::string path = oftest::temp_dir() + "/dump.txt";
  FHM_FILE* f = fhm_open(path.c_str(), "w");
  dump(f);
  fhm_close(f);
  std::string text = oftest::read_file(path);
  std::remove(path.c_str());
  return text;
}

}  // namespace dwtest

namespace dwtest {

// The executables built from c_source() (without floating point, so that nothing of the compiler's
// support library is linked): both byte orders, DWARF 3 and 2, with macros in one of them.
inline const std::vector<ARM_BUILD>& arm_programs() {
  static const std::vector<ARM_BUILD> list = {
      {"arm_exe_le_dw3", "-O0 -gdwarf-3 -mlittle-endian"},
      {"arm_exe_be_dw3_o2_macros", "-O2 -g3 -gdwarf-3 -mbig-endian"},
      {"arm_exe_le_dw2_o1", "-O1 -gdwarf-2 -mlittle-endian"},
  };
  return list;
}

// c_source() made to link without a C library: no floating point, its own printf and memcpy.
inline std::string linkable_c_source() {
  std::string text = c_source();
  const std::string fp = "{ double f = n * 0.5; if (f > 2.0) counter++; }";
  text.replace(text.find(fp), fp.size(), "{ int f = n / 2; if (f > 2) counter++; }");
  text += "#define MACRO_ONE 1\n"
          "int printf(const char* f, ...) { return f[0] + MACRO_ONE; }\n"
          "void* memcpy(void* d, const void* s, unsigned n) {\n"
          "  char* o = d; const char* i = s; while (n--) *o++ = *i++; return d; }\n";
  return text;
}

inline std::string arm_program(const ARM_BUILD& b) {
  if (!oftest::have_tool("arm-none-eabi-gcc")) return "";
  const std::string text = linkable_c_source();
  return build_file(std::string(b.label) + ".elf", ".c", text,
                    std::string("arm-none-eabi-gcc -g -gstrict-dwarf -gpubnames -nostdlib -Wl,-e,main ") + b.flags +
                        " -o %o %i");
}

// One entry of `llvm-dwarfdump --debug-info`, made independent of offsets and forms: depth, tag,
// and its attributes sorted, each "name=value" with references given as the target's position in
// the dump, numbers in decimal, list offsets left out and DW_AT_sibling left out.
struct NORMAL_DIE {
  int depth = 0;
  std::string tag;
  std::vector<std::string> attrs;
  bool operator==(const NORMAL_DIE& o) const { return depth == o.depth && tag == o.tag && attrs == o.attrs; }
};

inline std::vector<NORMAL_DIE> normalized_dies(const std::string& path) {
  std::stringstream ss(oftest::run("llvm-dwarfdump --debug-info " + path + " 2>/dev/null"));
  static const std::regex die_re(R"(^0x([0-9a-f]{8}):( +)(DW_TAG_\w+|NULL))");
  static const std::regex attr_re(R"(^\s+(DW_AT_\w+)\t\((.*)$)");
  static const std::regex hex_re(R"(0x[0-9a-f]+)");
  static const std::regex list_head_re(R"(^0x[0-9a-f]{8}(:\s*|\n|$))");
  static const std::regex empty_list_re(R"(^0x[0-9a-f]{8}\)$)");
  static const std::regex decoding_error_re(R"(<decoding error>[ 0-9a-f]*)");
  struct RAW {
    uint32_t offset;
    NORMAL_DIE die;
    std::vector<std::pair<std::string, std::string>> attrs;
  };
  std::vector<RAW> raw;
  std::string line;
  std::smatch m;
  while (std::getline(ss, line)) {
    if (std::regex_search(line, m, die_re)) {
      if (m[3] == "NULL") continue;
      RAW r;
      r.offset = static_cast<uint32_t>(std::stoul(m[1], nullptr, 16));
      r.die.depth = static_cast<int>(m[2].length());
      r.die.tag = m[3];
      raw.push_back(r);
    } else if (!raw.empty() && std::regex_search(line, m, attr_re)) {
      raw.back().attrs.emplace_back(m[1], m[2]);
    } else if (!raw.empty() && !raw.back().attrs.empty() && !line.empty() && line[0] == ' ' &&
               line.find_first_not_of(' ') != std::string::npos) {
      raw.back().attrs.back().second += "\n" + line.substr(line.find_first_not_of(' '));
    }
  }
  std::map<uint32_t, size_t> ordinal;
  for (size_t i = 0; i < raw.size(); ++i) ordinal[raw[i].offset] = i;
  static const char* const refs[] = {"DW_AT_type", "DW_AT_abstract_origin", "DW_AT_specification", "DW_AT_import",
                                     "DW_AT_containing_type", "DW_AT_object_pointer", "DW_AT_friend",
                                     "DW_AT_common_reference"};
  std::vector<NORMAL_DIE> out;
  for (RAW& r : raw) {
    for (auto& a : r.attrs) {
      const std::string& name = a.first;
      std::string v = a.second;
      if (name == "DW_AT_sibling") continue;
      if (name == "DW_AT_stmt_list" || name == "DW_AT_macro_info" || name == "DW_AT_GNU_locviews") {
        v = "-";
      } else if (std::find(std::begin(refs), std::end(refs), name) != std::end(refs)) {
        const uint32_t target = static_cast<uint32_t>(std::stoul(v.substr(0, 10), nullptr, 16));
        v = "#" + (ordinal.count(target) ? std::to_string(ordinal[target]) : std::string("?")) + v.substr(10);
      } else {
        // A list without entries shows its offset alone.
        if ((name == "DW_AT_ranges" || name == "DW_AT_location" || name == "DW_AT_frame_base") &&
            std::regex_match(v, empty_list_re))
          v = "(empty list)";
        v = std::regex_replace(v, list_head_re, "");
        // What llvm-dwarfdump cannot decode it shows as bytes, entry offsets among them: readelf's
        // decoding of the expressions is compared instead (entry_expressions, loc_lists).
        v = std::regex_replace(v, decoding_error_re, "<decoding error>");
        std::string d;
        auto begin = std::sregex_iterator(v.begin(), v.end(), hex_re);
        size_t last = 0;
        for (auto it = begin; it != std::sregex_iterator(); ++it) {
          d += v.substr(last, it->position() - last) + std::to_string(std::stoull(it->str(), nullptr, 16));
          last = it->position() + it->length();
        }
        v = d + v.substr(last);
      }
      r.die.attrs.push_back(name + "=" + v);
    }
    std::sort(r.die.attrs.begin(), r.die.attrs.end());
    out.push_back(r.die);
  }
  return out;
}

// The first entry where two files' normalized entries differ, with both attribute lists, or ""
// where the entries they both have are the same.
inline std::string first_entry_difference(const std::vector<NORMAL_DIE>& before, const std::vector<NORMAL_DIE>& after) {
  for (size_t i = 0; i < std::min(before.size(), after.size()); ++i) {
    if (before[i] == after[i]) continue;
    std::string text = "entry " + std::to_string(i) + " " + before[i].tag + " became " + after[i].tag + "\n";
    for (const auto& a : before[i].attrs) text += "  " + a + "\n";
    text += "--\n";
    for (const auto& a : after[i].attrs) text += "  " + a + "\n";
    return text;
  }
  return "";
}

}  // namespace dwtest

#include "dwarf/DWARF04/dw_const.h"
#include "dwarf/DWARF04/dw_line.h"
#include "dwarf/DWARF04/dw_loc.h"
#include "objfile/OBJEDIT04/of_reloc.h"

namespace dwtest {

// The bytes of every DWARF section and the number of relocations of each, by section name.
inline std::map<std::string, std::pair<std::vector<uint8_t>, unsigned long>> dwarf_snapshot(OFE::OBJECT_FILE* of) {
  std::map<std::string, std::pair<std::vector<uint8_t>, unsigned long>> out;
  OFE::OF_SECTION_TABLE* table = of->section_table();
  for (unsigned i = 0; i < table->scnnum(); ++i) {
    OFE::OF_SECTION* s = table->section(i);
    if (!s || table->is_deleted(s) || !s->is_dwarf()) continue;
    DATA_MAP& d = s->raw_data_map();
    d.load();
    unsigned long relocs = 0;
    for (unsigned t = 0; t < s->reloc_table_num(); ++t)
      if (OFE::OF_RELOC_TABLE* rt = s->reloc_table(t)) relocs += rt->relnum();
    out[s->name()] = {std::vector<uint8_t>(d.mempool(), d.mempool() + d.size()), relocs};
  }
  return out;
}

// What the editor reads of a file, independent of offsets and forms: per entry its depth, tag and
// attributes (references as the target's position in tree order, lists as their address ranges),
// then every line row with its file name.
inline std::vector<std::string> editor_signature(DWE::DWARF_EDITOR* editor) {
  std::vector<DWE::DW_INFO_DIE*> order;
  std::map<DWE::DW_INFO_DIE*, size_t> position;
  walk_dies(editor, [&](DWE::DW_INFO_DIE* d, int) {
    position[d] = order.size();
    order.push_back(d);
  });
  std::vector<std::string> out;
  walk_dies(editor, [&](DWE::DW_INFO_DIE* d, int depth) {
    std::string s = std::to_string(depth) + " " + std::to_string(d->tag());
    std::vector<std::string> attrs;
    for (DWE::DW_INFO_DIE::ATTR* a = d->attrs(); a; a = a->next) {
      if (a->code == DWE::DW_AT_sibling || a->code == DWE::DW_AT_stmt_list || a->code == DWE::DW_AT_macro_info) continue;
      std::string v = std::to_string(a->code) + "=";
      if (a->string()) v += a->string();
      else if (a->die()) v += "#" + std::to_string(position[a->die()]);
      else if (a->block()) v += std::string(reinterpret_cast<const char*>(a->block()->mempool()), a->block()->size());
      else if (a->list())
        for (DWE::DW_LOC_LIST::ENTRY* e : a->list()->entries()) v += "[" + std::to_string(e->low_pc_m) + "," + std::to_string(e->high_pc_m) + ")";
      else v += std::to_string(a->value);
      attrs.push_back(v);
    }
    std::sort(attrs.begin(), attrs.end());
    for (const std::string& a : attrs) s += " " + a;
    out.push_back(s);
  });
  for (unsigned i = 0; i < editor->linenum(); ++i) {
    DWE::DW_LINE* line = editor->debug_line(i);
    for (uint32_t c = 0; c < line->cunum(); ++c) {
      DWE::DW_LINE_CU* cu = line->cu(c);
      for (const auto& seq : cu->sequences())
        for (const DWE::Dwarf32_LState& r : seq.second->line_entries)
          out.push_back(std::string(cu->file_name(r.file, true)) + ":" + std::to_string(r.line) + "@" +
                        std::to_string(r.address) + (r.end_sequence ? " end" : ""));
    }
  }
  return out;
}

}  // namespace dwtest

namespace dwtest {

// The rows of `readelf --debug-dump=frames-interp` for every FDE (CIEs, offsets and alignment
// factors are written anew and left out).
inline std::string frame_rows(const std::string& path) {
  std::stringstream ss(oftest::run("readelf -W --debug-dump=frames-interp " + path));
  static const std::regex fde_re(R"(^[0-9a-f]{8} [0-9a-f]{8} [0-9a-f]{8} FDE cie=[0-9a-f]{8} (pc=.*)$)");
  static const std::regex cie_re(R"(^[0-9a-f]{8} [0-9a-f]{8} ffffffff CIE)");
  std::string out, line;
  std::smatch m;
  bool in_cie = false;
  while (std::getline(ss, line)) {
    if (std::regex_match(line, m, fde_re)) {
      in_cie = false;
      out += "FDE " + std::string(m[1]) + "\n";
    } else if (std::regex_search(line, cie_re)) {
      in_cie = true;
    } else if (!in_cie && !line.empty()) {
      out += line + "\n";
    }
  }
  return out;
}

const char* const kVerifierLoops = "(not verified: llvm-dwarfdump --verify loops on a call site outside a subprogram)";

// The complaints of `llvm-dwarfdump --verify` (the first line of each), sorted; for a file the
// verifier would loop on, kVerifierLoops alone.
inline std::vector<std::string> verify_errors(const std::string& path) {
  if (oftest::dwarf_verifier_loops_on(path)) return {kVerifierLoops};
  std::vector<std::string> errors;
  std::stringstream ss(oftest::run("llvm-dwarfdump --verify " + path));
  std::string line;
  while (std::getline(ss, line))
    if (line.rfind("error:", 0) == 0 || line.rfind("warning:", 0) == 0) errors.push_back(line);
  std::sort(errors.begin(), errors.end());
  return errors;
}

// The complaints of `llvm-dwarfdump --verify` about `got` that it does not make about `want`.
inline std::vector<std::string> new_verify_errors(const std::string& want, const std::string& got) {
  const std::vector<std::string> before = verify_errors(want), after = verify_errors(got);
  std::vector<std::string> added;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
  return added;
}

// What `llvm-dwarfdump --verify` says about a file: "" when it finds no error.
inline std::string verify(const std::string& path) {
  if (oftest::dwarf_verifier_loops_on(path)) return kVerifierLoops;
  const std::string text = oftest::run("llvm-dwarfdump --verify " + path);
  return text.find("No errors.") != std::string::npos ? "" : text;
}

// Entry references in readelf's text of expressions ("<0x353>", a .debug_info offset) as the
// position of the entry in tree order ("<#12>").
inline std::string entry_refs_as_positions(const std::string& text, const std::map<uint32_t, size_t>& positions) {
  static const std::regex ref_re(R"(<0x([0-9a-f]+)>)");
  std::string out;
  size_t last = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), ref_re); it != std::sregex_iterator(); ++it) {
    auto p = positions.find(static_cast<uint32_t>(std::stoul((*it)[1].str(), nullptr, 16)));
    out += text.substr(last, it->position() - last) + (p == positions.end() ? it->str() : "<#" + std::to_string(p->second) + ">");
    last = it->position() + it->length();
  }
  return out + text.substr(last);
}

// The position in tree order of every entry of `readelf --debug-dump=info`, by offset.
inline std::map<uint32_t, size_t> entry_positions(const std::vector<RE_DIE>& dies) {
  std::map<uint32_t, size_t> positions;
  for (size_t i = 0; i < dies.size(); ++i) positions[dies[i].offset] = i;
  return positions;
}

// readelf's decoding of every expression the entries hold (DW_AT_location blocks and the like),
// as "position name: decoding", entry references as positions; sorted.
inline std::vector<std::string> entry_expressions(const std::string& path) {
  const std::vector<RE_DIE> dies = readelf_dies(path);
  const std::map<uint32_t, size_t> positions = entry_positions(dies);
  std::vector<std::string> out;
  for (size_t i = 0; i < dies.size(); ++i)
    for (const RE_ATTR& a : dies[i].attrs) {
      const size_t p = a.value.find("(DW_OP");
      if (p == std::string::npos) continue;
      out.push_back(std::to_string(i) + " " + a.name + ": " + entry_refs_as_positions(a.value.substr(p), positions));
    }
  std::sort(out.begin(), out.end());
  return out;
}

// The location lists of `readelf --debug-dump=loc` (the lists the entries name), each as its
// entries' text with offsets left out, views included and entry references as positions; sorted,
// as a save may order them anew, and each text once.
inline std::vector<std::string> loc_lists(const std::string& path) {
  const std::map<uint32_t, size_t> positions = entry_positions(readelf_dies(path));
  std::stringstream ss(oftest::run("readelf -W --debug-dump=loc " + path));
  static const std::regex offset_re(R"(^    [0-9a-f]{8} )");
  static const std::regex views_at_re(R"(views at [0-9a-f]{8} for:)");
  std::vector<std::string> lists;
  std::string current, line;
  while (std::getline(ss, line)) {
    if (line.find("location view pair") != std::string::npos) continue;
    if (line.find("<End of list>") != std::string::npos) {
      lists.push_back(current);
      current.clear();
      continue;
    }
    if (!std::regex_search(line, offset_re) && line.rfind("             ", 0) != 0) continue;
    line = std::regex_replace(line, offset_re, "");
    line = std::regex_replace(line, views_at_re, "views for:");
    current += entry_refs_as_positions(line.substr(line.find_first_not_of(' ')), positions) + "\n";
  }
  // A list that several entries share may be written once for each of them.
  std::sort(lists.begin(), lists.end());
  lists.erase(std::unique(lists.begin(), lists.end()), lists.end());
  return lists;
}

}  // namespace dwtest
