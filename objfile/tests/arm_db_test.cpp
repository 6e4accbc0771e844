// The ARM machine database against the ARM tool chain: relocation names, build-attribute texts and
// mapping symbols of objects and executables built at test time, the BE-8 code swap against the
// linker's own, unwind-section links through an edit and a save; then its tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <regex>

#include "objfile/OBJEDIT04/arm_mach.h"
#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/elf_section.h"
#include "objfile/OBJEDIT04/object_file.h"
#include "objfile/OBJEDIT04/of_build_attr.h"
#include "objfile/OBJEDIT04/of_reloc.h"
#include "objfile/OBJEDIT04/of_symbol.h"
#include "objfile/tests/of_test_util.h"

using namespace OFE;

namespace {

// Tests that run arm-none-eabi-ld by name probe for it as well, since this check covers just the
// compiler driver and readelf.
bool have_arm_tools() { return oftest::have_tool("arm-none-eabi-gcc") && oftest::have_tool("readelf"); }

// The program mixes what the comparisons need: read-only data, a zero-initialised variable, a call
// to a function declared extern, and one function forced to Thumb, so that an ARM build holds both
// instruction sets and calls between them. It defines _start and ext_fn itself because the
// executables are linked with -nostdlib, which supplies no entry point.
const char* c_source() {
  return "static const int table[4] = {1, 2, 3, 4};\n"
         "int counter;\n"
         "extern int ext_fn(int);\n"
         "int arm_fn(int x) { return table[x & 3] * x + counter; }\n"
         "__attribute__((target(\"thumb\"))) int thumb_fn(int x) { return arm_fn(x) + ext_fn(x); }\n"
         "#ifndef NO_FLOAT\n"  // there is no big-endian run-time library to link it with
         "float scale(float x) { return x * 1.5f; }\n"
         "#endif\n"
         "int _start(void) { return thumb_fn(3); }\n"
         "int ext_fn(int x) { return x - 1; }\n";
}

// The Guard object has to be destroyed when may_throw throws, and the catch needs a handler, so
// the compiler must emit unwind tables. With -ffunction-sections each function gets its own code
// section and unwind index, which is what the unwind tests count and delete. may_throw and sink
// stay undefined, so this source is built into objects and not linked into an executable.
const char* cpp_source() {
  return "struct Guard { int* p; ~Guard(); };\n"
         "extern void may_throw(int);\n"
         "extern int sink;\n"
         "Guard::~Guard() { *p += 1; }\n"
         "template <class T> T twice(T x) { return x * 2; }\n"
         "int user(int x) {\n"
         "  int n = 0;\n"
         "  { Guard g{&n}; may_throw(x); }\n"
         "  try { may_throw(x + 1); } catch (int e) { n += e; }\n"
         "  return n + sink + twice(x) + static_cast<int>(twice<long>(x));\n"
         "}\n";
}

struct ARM_BUILD {
  // Names the output file as well as the trace. The unwind tests also choose their inputs by it:
  // "le_cpp.o" contains "cpp.o" and "be_cpp_thumb.o" contains "cpp_thumb.o", while "le_cpp_exe"
  // contains neither. A renamed row can therefore drop out of those tests silently.
  const char* label;
  const char* command;  // makes $OUT from a.c or a.cpp in the test folder
};

// Objects and executables in both byte orders, ARM and Thumb code, C and C++; the executables keep
// their relocations (-q) so that there is something to compare.
const ARM_BUILD arm_builds[] = {
    {"le_arm.o", "arm-none-eabi-gcc -O1 -marm -c -o $OUT a.c"},
    {"le_thumb2.o", "arm-none-eabi-gcc -O1 -mthumb -march=armv7-a -c -o $OUT a.c"},
    {"be_arm.o", "arm-none-eabi-gcc -O1 -mbig-endian -mcpu=cortex-r5 -c -o $OUT a.c"},
    {"le_m4.o", "arm-none-eabi-gcc -O1 -mcpu=cortex-m4 -mfloat-abi=hard -mfpu=fpv4-sp-d16 -c -o $OUT a.c"},
    {"le_v5.o", "arm-none-eabi-gcc -Os -march=armv5te -fshort-enums -c -o $OUT a.c"},
    {"le_m0.o", "arm-none-eabi-gcc -O2 -mcpu=cortex-m0 -mthumb -fpic -c -o $OUT a.c"},
    {"le_v6.o", "arm-none-eabi-gcc -O0 -march=armv6 -fshort-wchar -c -o $OUT a.c"},
    {"le_vfp3.o", "arm-none-eabi-gcc -O3 -march=armv7-a -mfpu=vfpv3-d16 -mfloat-abi=softfp -c -o $OUT a.c"},
    {"le_cpp.o", "arm-none-eabi-g++ -O1 -ffunction-sections -c -o $OUT a.cpp"},
    {"be_cpp_thumb.o", "arm-none-eabi-g++ -O1 -mbig-endian -mthumb -march=armv7-a -ffunction-sections -c -o $OUT a.cpp"},
    {"le_exe", "arm-none-eabi-gcc -O1 -nostdlib -Wl,-q -o $OUT a.c -lgcc"},
    {"be8_exe", "arm-none-eabi-gcc -O1 -mbig-endian -march=armv7-a -DNO_FLOAT -nostdlib -Wl,-q -o $OUT a.c"},
    {"le_cpp_exe", "arm-none-eabi-g++ -O2 -mthumb -mcpu=cortex-m3 -fno-exceptions -fno-rtti -nostdlib "
                   "-Wl,-q -o $OUT b.cpp -lgcc"},
};

// Builds every file once per test binary; answers the paths of those that could be made.
const std::vector<std::pair<std::string, std::string>>& arm_files() {
  static std::vector<std::pair<std::string, std::string>> files;
  static bool made = false;
  if (made) return files;
  // Set before the builds run, so a failed build is not tried again by the next test. Its failure
  // is reported in whichever test called first, and later tests work on the files that could be
  // made.
  made = true;
  std::string dir = oftest::temp_dir() + "/armdb";
  mkdir(dir.c_str(), 0755);
  oftest::write_file(dir + "/a.c", c_source());
  oftest::write_file(dir + "/a.cpp", cpp_source());
  // C++ without the run-time library (there is none for ARM here): classes, virtual calls,
  // templates and a static constructor.
  oftest::write_file(dir + "/b.cpp",
                     "struct Shape { virtual int area() const { return 0; } };\n"
                     "struct Square : Shape { int s; explicit Square(int v) : s(v) {} int area() const override "
                     "{ return s * s; } };\n"
                     "template <class T> T twice(T x) { return x + x; }\n"
                     "int probe(int v) { static volatile int hits; hits = hits + v; return hits; }\n"
                     "Square global_square(probe(3));\n"
                     "extern \"C\" int _start() { const Shape& s = global_square; return twice(s.area()) + "
                     "twice<long long>(s.area()) / 3; }\n");
  for (const ARM_BUILD& b : arm_builds) {
    std::string out = dir + "/" + b.label;
    // The dollar sign is escaped because it is an end-of-text anchor in a regular expression. For
    // the first row "-o $OUT a.c" becomes "-o <dir>/le_arm.o a.c"; the source name stays relative,
    // which is why the command below changes into the folder first.
    std::string cmd = std::regex_replace(std::string(b.command), std::regex("\\$OUT"), out);
    int st = 0;
    std::string log = oftest::run("cd " + dir + " && " + cmd, &st);
    // A fatal ASSERT cannot be used in a function that returns a value, so a failed build is
    // recorded here with its log and the file is left out of the list.
    EXPECT_EQ(st, 0) << b.label << ": " << log;
    if (st == 0) files.emplace_back(b.label, out);
  }
  return files;
}

// The caller owns the object and deletes it. Null comes back after a recorded failure, so callers
// follow up with an ASSERT of their own before using it.
OBJECT_FILE* open_arm(const std::string& path) {
  OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(path.c_str());
  EXPECT_NE(of, nullptr) << path;
  if (of) {
    // 1 is the machine number the ARM database gives for itself in FixedAnswersAndNames; it is not
    // the ELF header's number, which is 40.
    EXPECT_EQ(of->machine(), 1) << path;
  }
  return of;
}

// ---------------------------------------------------------------- relocation names

// "section: type type ..." per relocation section, as readelf lists them.
std::vector<std::string> readelf_relocs(const std::string& path) {
  std::vector<std::string> out;
  std::regex head("^Relocation section '([^']+)'");
  for (const std::string& line : oftest::split_lines(oftest::run("readelf -r -W " + path))) {
    std::smatch m;
    if (std::regex_search(line, m, head)) {
      // A heading opens a new entry, and the rows below it are appended to that entry until the
      // next heading.
      out.push_back(m[1].str() + ":");
      continue;
    }
    std::vector<std::string> w = oftest::words(line);
    // A relocation row starts with offset, info and type, so the third word is the type name; the
    // column titles fail the "R_" test. Rows before any heading are ignored, since there would be
    // no entry to append to.
    if (!out.empty() && w.size() >= 3 && w[2].compare(0, 2, "R_") == 0) out.back() += " " + w[2];
  }
  return out;
}

// Builds the same "section: type type ..." lines as readelf_relocs from the library's own tables,
// so that the two lists can be compared as plain strings.
std::vector<std::string> library_relocs(OBJECT_FILE* of) {
  std::vector<std::pair<unsigned long, std::string>> tables;
  ELF_SECTION_TABLE* t = of->ELF_api()->elf_section_table();
  for (unsigned i = 0; i < t->scnnum(); ++i) {
    ELF_SECTION* s = t->elf_section(i);
    if (!s) continue;
    // One section can have several relocation tables, and each becomes a line of its own, as each
    // has its own heading in readelf.
    for (unsigned k = 0; k < s->reloc_table_num(); ++k) {
      OF_RELOC_TABLE* rt = s->reloc_table(k);
      std::string line = std::string(rt->section_name()) + ":";
      for (unsigned r = 0; r < rt->relnum(); ++r) line += std::string(" ") + rt->reloc(r)->r_type_name();
      unsigned long offset = rt->file_offset();
      tables.emplace_back(offset, line);
    }
  }
  std::sort(tables.begin(), tables.end());  // readelf lists them in section order, which is file order here
  std::vector<std::string> out;
  for (const auto& e : tables) out.push_back(e.second);
  return out;
}

TEST(ArmDbTools, RelocationNamesMatchReadelf) {
  if (!have_arm_tools()) GTEST_SKIP() << "ARM tool chain missing";
  std::set<std::string> seen;
  for (const auto& f : arm_files()) {
    SCOPED_TRACE(f.first);
    std::vector<std::string> want = readelf_relocs(f.second);
    // Without this, two empty lists would agree and a file without relocations would pass for a
    // match.
    ASSERT_FALSE(want.empty());
    OBJECT_FILE* of = open_arm(f.second);
    ASSERT_NE(of, nullptr);
    std::vector<std::string> got = library_relocs(of);
    // Sorting both lists takes the order of the sections out of the comparison. The order of
    // relocations inside a section still counts, because each line holds its types in sequence.
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
    for (const std::string& l : want)
      for (const std::string& w : oftest::words(l)) seen.insert(w);
    delete of;
  }
  // The builds reach well beyond the plain data and call relocations.
  for (const char* name : {"R_ARM_CALL", "R_ARM_THM_CALL", "R_ARM_ABS32", "R_ARM_PREL31", "R_ARM_THM_MOVW_ABS_NC",
                           "R_ARM_MOVT_ABS", "R_ARM_V4BX", "R_ARM_TARGET2", "R_ARM_GOT_BREL", "R_ARM_JUMP24"})
    EXPECT_TRUE(seen.count(name)) << name;
}

// ---------------------------------------------------------------- build attributes

// readelf's rendering of an attribute and the library's for the same value: readelf's tag names and
// value texts are its own, so the table says which of the library's texts means the same.
const std::map<std::string, std::string>& attribute_meanings() {
  // The key is a whole readelf line, tag and value together, because both sides can differ:
  // "Tag_FP_arch: VFPv2" corresponds to a library line that starts with "Tag_VFP_arch". A value
  // the library has no text for is listed too, such as v6S-M with "(unknown)".
  static const std::map<std::string, std::string> m = {
      {"Tag_ABI_FP_denormal: Needed", "Tag_ABI_FP_denormal: Denormal handling required"},
      {"Tag_ABI_FP_exceptions: Needed", "Tag_ABI_FP_exceptions: Inexact exception required"},
      {"Tag_ABI_FP_number_model: Finite", "Tag_ABI_FP_number_model: Only IEEE 754 format FP numbers used"},
      {"Tag_ABI_FP_number_model: IEEE 754", "Tag_ABI_FP_number_model: Uses all IEEE 754-defined encodings"},
      {"Tag_ABI_HardFP_use: SP only", "Tag_ABI_HardFP_use: SP operations use VFP instructions"},
      {"Tag_ABI_PCS_wchar_t: 2", "Tag_ABI_PCS_wchar_t: Size of wchar_t is 2"},
      {"Tag_ABI_PCS_wchar_t: 4", "Tag_ABI_PCS_wchar_t: Size of wchar_t is 4"},
      {"Tag_ABI_VFP_args: VFP registers",
       "Tag_ABI_VFP_args: FP arguments are passed using the VFP register argument variant of the AAPCS"},
      {"Tag_ABI_align_needed: 8-byte", "Tag_ABI_align8_needed: 8-byte alignment of 8-byte data required"},
      {"Tag_ABI_align_preserved: 8-byte, except leaf SP",
       "Tag_ABI_align8_preserved: All required 8-byte alignments are preserved, except for SP in leaf function"},
      {"Tag_ABI_enum_size: small",
       "Tag_ABI_enum_size: Enum values occupy the smallest container big enough to hold all values"},
      {"Tag_ABI_enum_size: int", "Tag_ABI_enum_size: Enum containers are 32-bit"},
      {"Tag_ABI_optimization_goals: Prefer Speed",
       "Tag_ABI_optimization_goals: Optimized for speed, but small size and good debug illusion preserved"},
      {"Tag_ABI_optimization_goals: Aggressive Speed",
       "Tag_ABI_optimization_goals: Optimized aggressively for speed, small size and debug illusion sacrificed"},
      {"Tag_ABI_optimization_goals: Aggressive Size",
       "Tag_ABI_optimization_goals: Optimized aggressively for small size, speed and debug illusion sacrificed"},
      {"Tag_ABI_optimization_goals: Aggressive Debug",
       "Tag_ABI_optimization_goals: Optimized for best debugging illusion, speed and small size sacrificed"},
      {"Tag_ARM_ISA_use: Yes", "Tag_ARM_ISA_use: Some ARM instructions used"},
      {"Tag_THUMB_ISA_use: Thumb-1", "Tag_THUMB_ISA_use: Some Thumb instructions used"},
      {"Tag_THUMB_ISA_use: Thumb-2", "Tag_THUMB_ISA_use: Some Thumb2 instructions used"},
      {"Tag_CPU_arch: v4T", "Tag_CPU_arch: ARM v4T"},
      {"Tag_CPU_arch: v5TE", "Tag_CPU_arch: ARM v5TE"},
      {"Tag_CPU_arch: v5TEJ", "Tag_CPU_arch: ARM v5TEJ"},
      {"Tag_CPU_arch: v6", "Tag_CPU_arch: ARM v6"},
      {"Tag_CPU_arch: v6K", "Tag_CPU_arch: ARM v6K"},
      {"Tag_CPU_arch: v6KZ", "Tag_CPU_arch: ARM v6KZ"},
      {"Tag_CPU_arch: v6T2", "Tag_CPU_arch: ARM v6T2"},
      {"Tag_CPU_arch: v6S-M", "Tag_CPU_arch: (unknown)"},
      {"Tag_CPU_arch: v7", "Tag_CPU_arch: ARM v7"},
      {"Tag_CPU_arch: v7E-M", "Tag_CPU_arch: ARM v7E-M"},
      {"Tag_CPU_arch_profile: Application", "Tag_CPU_arch_profile: Application profile"},
      {"Tag_CPU_arch_profile: Microcontroller", "Tag_CPU_arch_profile: Microcontroller profile"},
      {"Tag_CPU_arch_profile: Realtime", "Tag_CPU_arch_profile: Real-time profile"},
      {"Tag_FP_arch: VFPv2", "Tag_VFP_arch: Some VFPv2 instructions used"},
      {"Tag_FP_arch: VFPv3-D16", "Tag_VFP_arch: Some VFPv3-D16 instructions used"},
      {"Tag_FP_arch: VFPv4-D16", "Tag_VFP_arch: Some FPv4-SP-D16 instructions used"},
      // Tags the database does not name: their number and value as they are.
      {"Tag_CPU_unaligned_access: v6", "Tag_0x22: 1"},
      {"Tag_DIV_use: Allowed in v7-A with integer division extension", "Tag_0x2c: 2"},
      {"Tag_MPextension_use: Allowed", "Tag_0x2a: 1"},
      {"Tag_Virtualization_use: TrustZone", "Tag_0x44: 1"},
  };
  return m;
}

std::vector<std::string> readelf_attribute_lines(const std::string& path) {
  std::vector<std::string> out;
  // The CPU name is free text, so it cannot be listed in the table of meanings. readelf puts it in
  // quotes and the library does not, so the quotes are stripped here.
  std::regex cpu_name("^Tag_CPU_name: \"(.*)\"$");
  for (std::string line : oftest::split_lines(oftest::run("readelf -A " + path))) {
    // Attribute lines are indented by two spaces under their headings. The indent is removed next,
    // because the table's keys have none.
    if (line.compare(0, 2, "  ") != 0 || line.find("Tag_") == std::string::npos) continue;
    line = line.substr(2);
    std::smatch m;
    if (std::regex_match(line, m, cpu_name)) {
      out.push_back("Tag_CPU_name: " + m[1].str());
      continue;
    }
    auto it = attribute_meanings().find(line);
    // A line the table lacks is kept with a mark that no library line carries, so the comparison
    // fails and shows the exact text that needs an entry, instead of passing over it.
    out.push_back(it == attribute_meanings().end() ? "(not in the test's table) " + line : it->second);
  }
  return out;
}

// Writes the library's view in the form "tag: value". A file without attributes, without the
// "aeabi" vendor or without a list gives an empty result, which then fails against the lines
// readelf found.
std::vector<std::string> library_attribute_lines(OBJECT_FILE* of) {
  std::vector<std::string> out;
  if (!of->build_attributes_exist()) return out;
  OF_BUILD_ATTR_TABLE* table = of->build_attributes();
  OFBA_VENDOR_SCN* v = table ? table->vscn_name("aeabi") : nullptr;
  if (!v || v->attrlistnum() == 0) return out;
  // The first list alone is read; further lists of the vendor section do not enter the comparison.
  OFBA_ATTR_LIST* l = v->attrlist(0);
  for (unsigned i = 0; i < l->attrnum(); ++i) {
    OFBA_ATTR* a = l->attr(i);
    std::string line = std::string(a->tag()->name) + ": ";
    // The order of the cases matters: a string attribute is printed as its string, a number with a
    // known text as that text, and what remains as the bare number, which is how lines such as
    // "Tag_0x22: 1" come about.
    if (a->arg_types() == OFBA_ARG_STRING)
      line += a->str();
    else if (const char* text = a->value())
      line += text;
    else
      line += std::to_string(a->uval());
    out.push_back(line);
  }
  return out;
}

TEST(ArmDbTools, AttributeTextsMatchReadelf) {
  if (!have_arm_tools()) GTEST_SKIP() << "ARM tool chain missing";
  for (const auto& f : arm_files()) {
    SCOPED_TRACE(f.first);
    OBJECT_FILE* of = open_arm(f.second);
    ASSERT_NE(of, nullptr);
    // Neither list is sorted, so the attributes must also come in the order in which readelf
    // prints them.
    EXPECT_EQ(library_attribute_lines(of), readelf_attribute_lines(f.second));
    // The ISA version is the attribute's value, named as the attribute text names it.
    OFBA_ATTR* arch = of->battr("aeabi", 6);
    ASSERT_NE(arch, nullptr);
    EXPECT_EQ(of->isa_version(), arch->uval());
    // Argument 0 asks for the name of the file's own version, so the answer has to be the text of
    // the attribute just read. FixedAnswersAndNames shows the same rule for a file that has no
    // version set.
    EXPECT_STREQ(of->isa_version_name(0), arch->value());
    delete of;
  }
}

// ---------------------------------------------------------------- mapping symbols

struct MAPSYM {
  // The address as readelf prints it, parsed from hexadecimal.
  unsigned long value;
  // The section header index, which the test passes straight to the library's section table.
  unsigned section;
  // 1 for $a (ARM code), 2 for $t (Thumb code) and 3 for $d (data). The test compares it directly
  // with the mode the library answers, so the numbers must agree with the library's own.
  int mode;
};

std::vector<MAPSYM> readelf_mapping_symbols(const std::string& path) {
  std::vector<MAPSYM> out;
  for (const std::string& line : oftest::split_lines(oftest::run("readelf -s -W " + path))) {
    std::vector<std::string> w = oftest::words(line);
    // A symbol row has eight words, the last being the name. "$a" and "$d.realdata" pass; "$abc"
    // does not, as a third character has to be a dot. The length tests come before the characters
    // they guard.
    if (w.size() != 8 || w[7].size() < 2 || w[7][0] != '$' || (w[7].size() > 2 && w[7][2] != '.')) continue;
    // The section column has to be a number, which drops undefined and absolute symbols; their
    // column reads UND or ABS and could not be converted below.
    if (w[3] != "NOTYPE" || w[4] != "LOCAL" || !std::isdigit(static_cast<unsigned char>(w[6][0]))) continue;
    // A dollar name with another letter gets 0 and is dropped as not being a mapping symbol of
    // interest here.
    int mode = w[7][1] == 'a' ? 1 : w[7][1] == 't' ? 2 : w[7][1] == 'd' ? 3 : 0;
    if (mode) out.push_back({std::stoul(w[1], nullptr, 16), static_cast<unsigned>(std::stoul(w[6])), mode});
  }
  return out;
}

TEST(ArmDbTools, MappingSymbolsMatchReadelf) {
  if (!have_arm_tools()) GTEST_SKIP() << "ARM tool chain missing";
  for (const auto& f : arm_files()) {
    SCOPED_TRACE(f.first);
    std::vector<MAPSYM> want = readelf_mapping_symbols(f.second);
    ASSERT_FALSE(want.empty());
    OBJECT_FILE* of = open_arm(f.second);
    ASSERT_NE(of, nullptr);
    ARM_MACHINE_DB* db = of->machine_db()->ARM_api();
    ASSERT_NE(db, nullptr);
    // The counts are compared as well, because the loop below looks up just the symbols readelf
    // found and would not notice extra ones in the library.
    EXPECT_EQ(db->mapping_syms().size(), want.size());
    OF_SECTION_TABLE* t = of->section_table();
    for (const MAPSYM& m : want) {
      OF_SECTION* s = t->section(m.section);
      ASSERT_NE(s, nullptr);
      // Several mapping symbols at one address: the last one in the symbol table's order holds.
      bool shadowed = false;
      // Both references point into the same vector, so comparing their addresses compares their
      // positions. With $a and then $d at address 0 of one section, $a is shadowed and skipped,
      // and $d is the one whose mode must be answered.
      for (const MAPSYM& o : want) shadowed |= &o > &m && o.section == m.section && o.value == m.value;
      if (!shadowed) {
        EXPECT_EQ(db->section_mode_addr(m.value, s), m.mode) << s->name() << " " << m.value;
      }
      EXPECT_EQ(db->func_mode_addr(m.value, s), db->section_mode_addr(m.value, s));  // ELF: no function list
    }
    // Before the first mapping symbol of a section nothing is known, whatever the section before says.
    for (const MAPSYM& m : want) {
      // Starts at the largest value so that the first symbol of the section replaces it. The
      // minimum is taken over the whole list because the symbol table need not be in address
      // order.
      unsigned long first = ~0ul;
      for (const MAPSYM& o : want)
        if (o.section == m.section) first = std::min(first, o.value);
      // When the first mapping symbol sits at the section's start there is no earlier address in
      // that section to ask about. The strict comparison also means first is above zero, so first
      // - 1 cannot wrap.
      if (first > t->section(m.section)->run_addr()) {
        EXPECT_EQ(db->section_mode_addr(first - 1, t->section(m.section)), ARM_TYPES::SM_NONE);
      }
    }
    delete of;
  }
}

// ---------------------------------------------------------------- BE-8

std::vector<uint8_t> section_bytes(OBJECT_FILE* of, const char* name) {
  OF_SECTION* s = of->section_table()->section_name(name);
  // A missing section gives no bytes. The caller has to assert on the expected side if an empty
  // result must not count as a match.
  if (!s) return {};
  DATA_MAP& d = s->raw_data();
  // The bytes are loaded before the pool pointer is fetched. The copy then stops at the smaller of
  // the map's size and the pool's size, so it does not read beyond the memory that is there.
  d.load();
  const uint8_t* p = d.mempool();
  return p ? std::vector<uint8_t>(p, p + std::min<uint32_t>(d.size(), d.mempoolsz())) : std::vector<uint8_t>();
}

// One big-endian object is linked twice. With --be8 the linker stores instructions in
// little-endian order and leaves data big-endian; without it the code stays big-endian. The second
// executable is therefore the expected result of swapping the code of the first, with no hand-made
// bytes needed.
TEST(ArmDbTools, Be8SwapGivesTheLinkersBe32Code) {
  if (!have_arm_tools() || !oftest::have_tool("arm-none-eabi-ld")) GTEST_SKIP() << "ARM tool chain missing";
  std::string dir = oftest::temp_dir() + "/be8";
  mkdir(dir.c_str(), 0755);
  oftest::write_file(dir + "/m.c", c_source());
  int st = 0;
  std::string log = oftest::run("cd " + dir +
                                    " && arm-none-eabi-gcc -mbig-endian -march=armv7-a -marm -DNO_FLOAT -O1 -c m.c -o m.o"
                                    " && arm-none-eabi-ld -EB -e _start -o be32 m.o && arm-none-eabi-ld -EB --be8 -e"
                                    " _start -o be8 m.o",
                                &st);
  ASSERT_EQ(st, 0) << log;
  OBJECT_FILE* be8 = open_arm(dir + "/be8");
  OBJECT_FILE* be32 = open_arm(dir + "/be32");
  ASSERT_TRUE(be8 && be32);
  ARM_MACHINE_DB* db = be8->machine_db()->ARM_api();
  EXPECT_EQ(db->be_enc(), 1u);
  EXPECT_EQ(be32->machine_db()->ARM_api()->be_enc(), 0u);
  std::vector<uint8_t> want_text = section_bytes(be32, ".text"), want_rodata = section_bytes(be32, ".rodata");
  ASSERT_FALSE(want_text.empty());
  // The two links have to differ to begin with; otherwise the comparisons after the swap would
  // hold even if the swap did nothing.
  EXPECT_NE(section_bytes(be8, ".text"), want_text);
  // A section of another file changes nothing; then one section, then all of them (data stays).
  db->swap_be8_code(be32->section_table()->section_name(".text"));
  // The database belongs to the BE-8 file, so a section of the other file must be left alone even
  // though its name is the same.
  EXPECT_EQ(section_bytes(be32, ".text"), want_text);
  db->swap_be8_code(be8->section_table()->section_name(".text"));
  EXPECT_EQ(section_bytes(be8, ".text"), want_text);
  // The swap undoes itself: a second call on the section puts back the BE-8 order. The call with
  // null, which takes in all the code, thus starts from the linker's bytes and has something to
  // do.
  db->swap_be8_code(be8->section_table()->section_name(".text"));
  db->swap_be8_code(nullptr);
  EXPECT_EQ(section_bytes(be8, ".text"), want_text);
  // Read-only data has the same order in both links, so it must come through the swaps unchanged.
  EXPECT_EQ(section_bytes(be8, ".rodata"), want_rodata);
  // Both instruction sets were in the region walk.
  bool arm = false, thumb = false;
  for (const auto& r : db->mapping_syms().records()) {
    arm |= r.mode == ARM_TYPES::SM_ARM;
    thumb |= r.mode == ARM_TYPES::SM_THUMB;
  }
  // ARM code is swapped in units of four bytes and Thumb code in units of two, so a source with a
  // single instruction set would leave one of the two cases untried.
  EXPECT_TRUE(arm && thumb);
  delete be8;
  delete be32;
}

// ---------------------------------------------------------------- unwind sections through a save

// Unwind-index sections of a file: their names and the names of the code sections they link to.
std::vector<std::string> exidx_links(const std::string& path) {
  std::vector<std::string> names, out;
  // Matches rows such as "[ 3] .text PROGBITS". The title row has "[Nr]" and does not match. Row 0
  // does match, its type being taken for the name, and it must: it fills slot 0 of names, so that
  // a section's number is its position there.
  std::regex row("^\\s*\\[\\s*(\\d+)\\]\\s+(\\S+)\\s+(\\S+)");
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : oftest::split_lines(oftest::run("readelf -S -W " + path))) {
    std::smatch m;
    if (!std::regex_search(line, m, row)) continue;
    // Splitting starts after the bracket because "[ 3]" would make two words and "[13]" one, which
    // would shift the columns.
    std::vector<std::string> w = oftest::words(line.substr(line.find(']') + 1));
    names.push_back(w[0]);
    rows.push_back(w);
  }
  // A second pass is needed because an index may link to a section listed after it, whose name is
  // not known while the rows are being read.
  for (const auto& w : rows) {
    if (w.size() < 9 || w[1] != "ARM_EXIDX") continue;
    // The link is counted from the end of the row, where link, info and alignment stand last.
    // Counting from the front would go wrong, since the flags column can be empty: such a row has
    // nine words instead of ten.
    unsigned long link = std::stoul(w[w.size() - 3]);
    out.push_back(w[0] + " -> " + (link < names.size() ? names[link] : "?"));
  }
  return out;
}

TEST(ArmDbTools, UnwindLinksSurviveAPurgeAndTheSavedObjectLinks) {
  if (!have_arm_tools() || !oftest::have_tool("arm-none-eabi-ld")) GTEST_SKIP() << "ARM tool chain missing";
  for (const auto& f : arm_files()) {
    // Picks the C++ objects, whose functions lie in separate sections and so have several unwind
    // indexes.
    if (f.first.find("cpp.o") == std::string::npos && f.first.find("cpp_thumb.o") == std::string::npos) continue;
    SCOPED_TRACE(f.first);
    std::vector<std::string> before = exidx_links(f.second);
    // With a single index a link to the wrong code section could go unnoticed; two or more show
    // that each keeps its own.
    ASSERT_GE(before.size(), 2u);
    OBJECT_FILE* of = open_arm(f.second);
    ASSERT_NE(of, nullptr);
    // Remove a section ahead of the code so that every later section is renumbered.
    OF_SECTION_TABLE* t = of->section_table();
    OF_SECTION* comment = t->section_name(".comment");
    ASSERT_NE(comment, nullptr);
    t->delete_section(comment->id());
    std::string out = f.second + ".saved.o";
    EXPECT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
    delete of;
    // The locked file names each unwind index without the code section's suffix; its link still
    // names the code section it covered.
    std::vector<std::string> after = exidx_links(out), expect;
    // The part from the arrow on is kept and the name before it shortened: ".ARM.exidx.text.f ->
    // .text.f" is expected as ".ARM.exidx -> .text.f".
    for (std::string l : before) expect.push_back(".ARM.exidx" + l.substr(l.find(" -> ")));
    EXPECT_EQ(after, expect);
    // The counts of unwind relocation sections must agree. The saved names end right after
    // ".ARM.exidx", hence the space in that pattern; the original names go on with a suffix, so
    // theirs has none.
    EXPECT_EQ(oftest::run("readelf -S -W " + out + " | grep -c 'rel.ARM.exidx '"),
              oftest::run("readelf -S -W " + f.second + " | grep -c 'rel.ARM.exidx'"));
    // The linker is told the byte order of the saved object, because it assumes little-endian
    // input unless given -EB.
    bool big = oftest::run("readelf -h " + out).find("big endian") != std::string::npos;
    int st = 0;
    std::string log =
        oftest::run("arm-none-eabi-ld -r " + std::string(big ? "-EB " : "") + "-o " + out + ".r.o " + out, &st);
    EXPECT_EQ(st, 0) << log;
    // readelf -u starts each unwind entry with its address, so equal counts mean that no function
    // lost its entry in the save.
    EXPECT_EQ(oftest::run("readelf -u " + f.second + " | grep -c '^0x'"),
              oftest::run("readelf -u " + out + " | grep -c '^0x'"));
  }
}

// A code section deleted takes its unwind index along (a section it orders, SHF_LINK_ORDER), with
// the index's relocations: left behind, the index would link to no section, which the linker
// rejects ("has both ordered and unordered sections"). The other indexes keep their code sections.
TEST(ArmDbTools, DeletedCodeTakesItsUnwindIndexAlong) {
  if (!have_arm_tools() || !oftest::have_tool("arm-none-eabi-ld")) GTEST_SKIP() << "ARM tool chain missing";
  // Numbers the saved files, since one input is saved once for each of its unwind indexes.
  int n = 0;
  for (const auto& f : arm_files()) {
    if (f.first.find("cpp.o") == std::string::npos && f.first.find("cpp_thumb.o") == std::string::npos) continue;
    // Each index has its turn. The input is opened afresh for every one, so a deletion does not
    // carry over into the next round.
    for (const std::string& link : exidx_links(f.second)) {
      const std::string code = link.substr(link.find(" -> ") + 4);
      SCOPED_TRACE(f.first + ": " + code + " deleted");
      OBJECT_FILE* of = open_arm(f.second);
      ASSERT_NE(of, nullptr);
      OF_SECTION_TABLE* t = of->section_table();
      OF_SECTION* gone = t->section_name(code.c_str());
      ASSERT_NE(gone, nullptr);
      // The code section is the one thing deleted by hand; its index and the index's relocations
      // have to follow without being named.
      t->delete_section(gone->id());
      const std::string out = f.second + ".less" + std::to_string(n++) + ".o";
      ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
      delete of;
      std::vector<std::string> expect;
      // The expected list is the original without the deleted pair, in the same order and with the
      // suffixes dropped as in the test above.
      for (const std::string& l : exidx_links(f.second))
        if (l != link) expect.push_back(".ARM.exidx" + l.substr(l.find(" -> ")));
      EXPECT_EQ(exidx_links(out), expect);
      const std::string sections = oftest::run("readelf -S -W " + out);
      // The search covers the relocation section too, since its name ends with the name of its
      // index. The space at the end keeps a longer name with the same beginning from matching.
      EXPECT_EQ(sections.find(link.substr(0, link.find(" -> ")) + " "), std::string::npos) << sections;
      EXPECT_TRUE(oftest::readelf_complaints(out).empty());
      const bool big = oftest::run("readelf -h " + out).find("big endian") != std::string::npos;
      int st = 0;
      const std::string log =
          oftest::run("arm-none-eabi-ld -r " + std::string(big ? "-EB " : "") + "-o " + out + ".r.o " + out, &st);
      // The relocatable link is the final proof, as an index left without a code section would be
      // refused here.
      EXPECT_EQ(st, 0) << log;
    }
  }
}

// ---------------------------------------------------------------- tables

TEST(ArmDb, FixedAnswersAndNames) {
  OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(OFF_ELF, 4, 1);
  ARM_MACHINE_DB* db = of->machine_db()->ARM_api();
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->machine(), 1);
  EXPECT_EQ(db->vxcoff_magic(), 0x97);
  // 40 is the ELF standard's machine number for ARM, as against the library's own number 1 above.
  EXPECT_EQ(db->elf_magic(), 40);
  EXPECT_EQ(db->unit_size(), 8u);
  EXPECT_TRUE(db->elf_supports_vx_sh_flags());
  EXPECT_EQ(db->elf_vx_sh_flags_type(), 1u);
  EXPECT_TRUE(of->build_attributes_supported());
  bool gnu = false;
  EXPECT_TRUE(db->elf_gnu_symver(of->ELF_api(), &gnu));
  EXPECT_TRUE(gnu);
  // The rows include numbers between and beyond the named versions: 11 and 12 have no text
  // although 13 has one, so the lookup cannot simply test for a highest number.
  const struct {
    unsigned long v;
    const char* name;
  } isa[] = {{1, "ARM v4"},  {2, "ARM v4T"}, {5, "ARM v5TEJ"},  {7, "ARM v6KZ"},   {10, "ARM v7"},
             {11, "(unknown)"}, {12, "(unknown)"}, {13, "ARM v7E-M"}, {14, "(unknown)"}, {~0ul, "(unknown)"}};
  for (const auto& r : isa) EXPECT_STREQ(db->isa_version_name(r.v), r.name) << r.v;
  EXPECT_STREQ(db->isa_version_name(0), "Pre-v4");  // the file's own version, 0 here
  EXPECT_STREQ(ARM_MACHINE_DB::isa_profile_name('R'), "Real-time profile");
  EXPECT_STREQ(ARM_MACHINE_DB::isa_profile_name('S'), "Classic programmer's model");
  EXPECT_STREQ(ARM_MACHINE_DB::isa_profile_name('X'), "(unknown)");
  EXPECT_STREQ(ARM_MACHINE_DB::vfp_arch_name(5), "(unknown)");
  EXPECT_STREQ(ARM_MACHINE_DB::vfp_arch_name(6), "Some FPv4-SP-D16 instructions used");
  EXPECT_STREQ(ARM_MACHINE_DB::be_enc_name(2), "BE-32 encoding");
  EXPECT_STREQ(ARM_MACHINE_DB::section_mode_name(5), "SM_CODE32");
  EXPECT_STREQ(ARM_MACHINE_DB::section_mode_name(9), "none");
  EXPECT_STREQ(db->mapping_sym_name(2), "$t");
  // A number without a mapping symbol gives null, unlike the other name lookups here, which answer
  // "(unknown)" or "none". Code that prints this name has to check it first.
  EXPECT_EQ(db->mapping_sym_name(4), nullptr);
  // Header flags and their names; the EABI version field is named only as the whole field.
  ELF_FILE* e = of->ELF_api();
  db->set_eabi_version(5);
  EXPECT_EQ(db->eabi_version(), 5u);
  const char* text = nullptr;
  EXPECT_TRUE(db->elf_e_flag_name(e, 0x05000000, false, &text));
  EXPECT_STREQ(text, "EF_ARM_EABI (0x05)");
  // Version 5 is made of the bits 0x04000000 and 0x01000000. One of them alone belongs to the
  // version field, so the call reports it as handled but gives an empty text; the name comes with
  // the whole field, as in the lookup before.
  EXPECT_TRUE(db->elf_e_flag_name(e, 0x04000000, false, &text));
  EXPECT_STREQ(text, "");
  EXPECT_TRUE(db->elf_e_flag_name(e, 0x800000, false, &text));
  EXPECT_STREQ(text, "EF_ARM_BE8");
  db->set_be_enc(1);
  // The BE-8 flag joins the version already set: 0x05000000 and 0x00800000 give 0x05800000. The
  // version field must not be disturbed.
  EXPECT_EQ(e->flags(), 0x05800000u);
  EXPECT_EQ(db->be_enc(), 1u);
  db->set_be_enc(2);
  // Encoding 2 has no header flag, so setting it clears the BE-8 flag and the value is kept in a
  // build attribute instead.
  EXPECT_EQ(e->flags(), 0x05000000u);
  EXPECT_EQ(db->be_enc(), 2u);  // from "VX" tag 268
  EXPECT_TRUE(db->elf_ei_osabi_name(e, 0x40, false, &text));
  EXPECT_STREQ(text, "ELFOSABI_ARM_AEABI");
  db->elf_set_gnu_symver(e, true);
  EXPECT_EQ(e->ei_osabi(), 0x40u);
  EXPECT_TRUE(db->elf_sh_type_name(nullptr, 0x70000003, &text));
  EXPECT_STREQ(text, "SHT_ARM_ATTRIBUTES");
  // The type right after the last one checked has no name, and the lookup says so with false, not
  // with an empty text.
  EXPECT_FALSE(db->elf_sh_type_name(nullptr, 0x70000004, &text));
  EXPECT_TRUE(db->elf_sh_flag_name(nullptr, 0x80000000u, &text));
  EXPECT_STREQ(text, "SHF_COMDEF");
  EXPECT_TRUE(db->elf_p_flag_name(nullptr, 0x20000000u, &text));
  EXPECT_STREQ(text, "PF_ARM_PI");
  // The section's other name leads to the standard one, so both names reach the same special
  // section.
  EXPECT_TRUE(db->elf_special_section_name(nullptr, "__VX_build_attributes", &text));
  EXPECT_STREQ(text, ".ARM.attributes");
  // Unwind sections named after their code section are still the special unwind sections.
  const ELF_SPECIAL_SECTION* exidx = e->elf_section_table()->special_section(".ARM.exidx.text.f");
  ASSERT_NE(exidx, nullptr);
  EXPECT_EQ(exidx->sh_type, 0x70000001u);
  // 0x82 is SHF_ALLOC (2) with SHF_LINK_ORDER (0x80). The second is what ties an unwind index to
  // its code section and keeps the two in the same order at a link.
  EXPECT_EQ(exidx->sh_flags, 0x82u);
  delete of;
}

TEST(ArmDb, IsaVersionAndProfileRoundTrip) {
  // EABI 5 files keep the version in "aeabi" tag 6, older ones in "VX" tag 258.
  for (unsigned eabi : {5u, 4u}) {
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(OFF_ELF, 4, 1);
    ARM_MACHINE_DB* db = of->machine_db()->ARM_api();
    db->set_eabi_version(eabi);
    // The values go up and down so that each call has to replace the one before. The last is 3,
    // which the raw attribute must hold afterwards.
    for (unsigned long v : {10ul, 1ul, 13ul, 3ul}) {
      of->set_isa_version(v, false);
      EXPECT_EQ(of->isa_version(), v) << eabi;
    }
    EXPECT_EQ(of->battr(eabi > 4 ? "aeabi" : "VX", eabi > 4 ? 6 : 258)->uval(), 3u);
    db->set_isa_profile('M', false);
    EXPECT_EQ(db->find_isa_profile(), static_cast<unsigned long>('M'));
    // With true the new version does not go into the attribute: the object answers 8 from then on,
    // while the search through the attributes still finds 3. With false, as above, the attribute
    // itself is written.
    of->set_isa_version(8, true);
    EXPECT_EQ(of->isa_version(), 8u);
    EXPECT_EQ(db->find_isa_version(), 3u);
    delete of;
  }
}

TEST(ArmDb, IsaVersionFromTheBuildAttributeSymbol) {
  // The name has to begin with "BuildAttributes" and the version has to end at a "$" or at the end
  // of the name, so "ARM_ISAv4x" and the name with a leading X both give 0. The first row shows
  // that the ARM part decides and not the Thumb part before it: v7 is version 10.
  const struct {
    const char* name;
    unsigned long version;
  } rows[] = {{"BuildAttributes$THUMB_ISAv4$ARM_ISAv7$PE", 10},
              {"BuildAttributes$ARM_ISAv5$THUMB_ISAv1", 2},
              {"BuildAttributes$ARM_ISAv4x", 0},
              {"XBuildAttributes$ARM_ISAv4", 0}};
  for (const auto& r : rows) {
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(OFF_ELF, 4, 1);
    // The new object has no version attribute, so the symbol's name is the one source of the
    // answer.
    of->symbol_table()->new_symbol()->set_name(r.name);
    EXPECT_EQ(of->isa_version(), r.version) << r.name;
    // The first row alone contains "PE", and the first row alone has version 10, so the version
    // serves to mark it.
    EXPECT_EQ(of->machine_db()->ARM_api()->basym_val_exists("PE"), r.version == 10) << r.name;
    delete of;
  }
}

TEST(ArmDb, AeabiValuesGetArmTextsNotTheCommonOnes) {
  OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(OFF_ELF, 4, 1);
  OF_MACHINE_DB* db = of->machine_db();
  // The same tag number can mean different things for the two vendors: tag 4 has no text under
  // "aeabi" but answers "VX" under "VX", and tag 64 behaves alike. Rows with a null text guard
  // against falling back to the common table.
  const struct {
    unsigned long id;
    const char* vendor;
    unsigned long value;
    const char* text;  // null: no text
  } rows[] = {
      {4, "aeabi", 1, nullptr},  // the CPU raw name; "VX" tag 4 would say "VX"
      {6, "aeabi", 1, "ARM v4"},
      {6, "aeabi", 0, "Pre-v4"},
      {8, "aeabi", 1, "Some ARM instructions used"},
      {12, "aeabi", 2, nullptr},
      {13, "aeabi", 5, nullptr},
      {13, "aeabi", 6, "Symbian OS 2004 config"},
      {18, "aeabi", 2, "Size of wchar_t is 2"},
      {18, "aeabi", 3, nullptr},
      {31, "aeabi", 6, "Optimized for best accuracy, speed and small size sacrificed"},
      {64, "aeabi", 1, nullptr},
      {256, "VX", 3, "ARM EABI"},
      {258, "VX", 13, "ARM v7E-M"},
      {264, "VX", 5, nullptr},
      {264, "VX", 6, "Some FPv4-SP-D16 instructions used"},
      {266, "VX", 'A', "Application profile"},
      {268, "VX", 1, "BE-8 encoding"},
      {270, "VX", 0, "Requires EABI Bitfiled Layout"},
      {322, "VX", 77, "# input files built in this mode"},
      {324, "VX", 1, "Data mapping symbols are present"},
      {4, "VX", 1, "VX"},  // the common "VX" tags still answer
      {64, "VX", 1, "Marked as PRO tools"},
  };
  for (const auto& r : rows) {
    // The tag's name is a dummy, so the lookup has to go by number and vendor.
    OFBA_TAG tag{r.id, "t", r.vendor};
    OFBA_AVAL value;
    value.uval = r.value;
    const char* text = nullptr;
    // The return value tells whether there is a text; the text pointer is looked at just for the
    // rows that expect one.
    EXPECT_EQ(db->of_tag_value(&tag, &value, &text), r.text != nullptr) << r.vendor << " " << r.id;
    if (r.text) {
      EXPECT_STREQ(text, r.text) << r.vendor << " " << r.id;
    }
  }
  unsigned types = 0;
  OFBA_TAG name{5, "Tag_CPU_name", "aeabi"}, compat{32, "Tag_compatibility", "aeabi"};
  EXPECT_TRUE(db->ofba_arg_types(&name, &types));
  EXPECT_EQ(types, OFBA_ARG_STRING);
  EXPECT_TRUE(db->ofba_arg_types(&compat, &types));
  // The compatibility tag carries a number followed by a string. Taking it for a plain number
  // would leave the string to be read as the next attribute.
  EXPECT_EQ(types, OFBA_ARG_NUMBER_STRING);
  delete of;
}

TEST(ArmDb, RelocationTablesFirstLastAndKeptNames) {
  OBJECT_FILE* elf = OBJECT_FILE::new_OBJECT_FILE(OFF_ELF, 4, 1);
  OBJECT_FILE* coff = OBJECT_FILE::new_OBJECT_FILE(OFF_VXCOFF, 2, 1);
  // Both file formats number their relocations separately but share templates: ELF type 2 and
  // VxWorks COFF type 17 both lead to OFR_RELLONG.
  const struct {
    OBJECT_FILE* of;
    unsigned long number;
    const char* name;
    const char* templ;  // null: no template
  } rows[] = {
      {elf, 0, "R_ARM_NONE", "OFR_NONE"},
      {elf, 1, "R_ARM_PC24", "OFR_ARM_PC24"},
      {elf, 2, "R_ARM_ABS32", "OFR_RELLONG"},
      {elf, 12, "R_ARM_BREL_ADJ", nullptr},
      {elf, 13, "R_ARM_SWI24", nullptr},
      {elf, 81, "R_ARM_LDC_G0", "OFR_ARM_LDC_SB_G0"},
      {elf, 83, "R_ARM_LDC_G2", "OFR_ARM_LDC_SB_G2"},
      {elf, 89, "R_ARM_THM_MOVW_BREL", "OFR_ARM_THM_MOVW_BREL"},
      {elf, 90, "R_0x5a", nullptr},
      {elf, 94, "R_ARM_PLT32_ABS", "OFR_ARM_PLT32_ABS"},
      {elf, 103, "R_ARM_THM_JUMP8", "OFR_ARM_THM_JUMP8"},
      {elf, 127, "R_ARM_PRIVATE_15", nullptr},
      {elf, 128, "R_ARM_ME_TOO", nullptr},
      {coff, 0x16, "R_PCR23H", "OFR_ARM_THM_CALL"},
      {coff, 0xa5, "R_T2_MOVT_ABS", "OFR_ARM_THM_MOVT_ABS"},
      {coff, 17, "R_RELLONG", "OFR_RELLONG"},
  };
  for (const auto& r : rows) {
    // A number without a name of its own still gives an entry, named after its value in
    // hexadecimal: 90 is 0x5a and becomes "R_0x5a".
    OF_RELOC_TYPE* t = r.of->machine_reloc_type(r.number);
    EXPECT_STREQ(t->name, r.name) << r.number;
    if (r.templ) {
      ASSERT_NE(t->templ, nullptr) << r.name;
      EXPECT_STREQ(t->templ->name, r.templ);
    } else {
      // A type may have a name and no template, so code that goes from a type to its template must
      // allow for null.
      EXPECT_EQ(t->templ, nullptr) << r.name;
    }
  }
  // Template rows, first and last, with their fields.
  const OF_RELOC_TEMPLATE* first = elf->machine_reloc_type(1ul)->templ;
  EXPECT_EQ(first->id, 0x300u);
  EXPECT_EQ(first->flags, 0x2005u);
  const OF_RELOC_TEMPLATE* last = elf->machine_reloc_type(103ul)->templ;
  // The ids run from 0x300 to 0x348, a span of 73, which agrees with the number of template rows
  // counted below.
  EXPECT_EQ(last->id, 0x348u);
  EXPECT_EQ(last->field_size, 8u);
  EXPECT_EQ(last->container_size, 16u);
  EXPECT_EQ(last->scale, 1u);
  // Asking for the number without a name must not have left an error on the object.
  EXPECT_FALSE(elf->error_is_set());
  // Both tables end with a row marked OF_TABLE_END, which is not counted. The totals catch a row
  // lost or added by accident, and must be changed along with the tables.
  size_t templates = 0, types = 0;
  while (OF_ARM_RTEMPL_DB[templates].id != OF_TABLE_END) ++templates;
  while (OF_ARM_ELF_RELOC_TYPE_DB[types].number != OF_TABLE_END) ++types;
  EXPECT_EQ(templates, 73u);
  EXPECT_EQ(types, 125u);
  delete elf;
  delete coff;
}

TEST(ArmDb, VxcoffHeaderFlagsAndCpuInfo) {
  OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(OFF_VXCOFF, 2, 1);
  ARM_MACHINE_DB* db = of->machine_db()->ARM_api();
  ASSERT_NE(db, nullptr);
  // Several versions share one header code, so reading back may give another version than was set:
  // 1 and 2 both store 0x20 and read as 2, while 6, 8 and 12 all store 0x60 and read as 6.
  const struct {
    unsigned long set;
    uint32_t code;
    unsigned long read;
  } rows[] = {{1, 0x20, 2}, {2, 0x20, 2}, {4, 0x40, 4}, {6, 0x60, 6}, {8, 0x60, 6}, {12, 0x60, 6}};
  for (const auto& r : rows) {
    db->set_vxcoff_fh_isa(r.set);
    // The mask 0x60 selects the two bits that hold the version code; the rest of the header flags
    // are left out of this comparison.
    EXPECT_EQ(of->vx_header_flags() & 0x60, r.code) << r.set;
    EXPECT_EQ(db->vxcoff_fh_isa(), r.read) << r.set;
  }
  of->set_vx_header_flags(0x90);  // dual mode, VX-ARM9 ABI, code 0
  db->set_vxcoff_fh_isa(3);       // no code for version 3: the flags stay
  EXPECT_EQ(of->vx_header_flags(), 0x90u);
  // 0x90 has neither bit of 0x60 set, and code 0 reads as version 2, the same answer as code 0x20
  // gives.
  EXPECT_EQ(db->vxcoff_fh_isa(), 2u);
  EXPECT_TRUE(db->vxcoff_fh_dmode());
  EXPECT_TRUE(db->vxcoff_fh_arm9abi());
  EXPECT_FALSE(db->vxcoff_fh_vxabi());
  EXPECT_TRUE(db->use_coff_func_syms());
  delete of;
}

}  // namespace
