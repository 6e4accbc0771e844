// Text and XML dumps of linked files under the display flags: every section type, the program
// segments, dynamic entries and versions; the XML checked by xmllint.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/of_dispflags.h"
#include "objfile/tests/of_test_util.h"

using namespace OFE;

namespace {

// Compiles its sources into the temp directory and returns the paths of what could be built,
// followed by the first Korrin program if there is one. A missing tool or a failed command just
// shortens the list, so callers must cope with fewer files or none. Order matters: dump.so comes
// first when it builds, and the text test looks for it at index 0.
std::vector<std::string> dump_inputs() {
  std::vector<std::string> out;
  std::string d = oftest::temp_dir();
  // The printf call makes the shared object need a glibc version, and the double @ in the .symver
  // line makes V_1 the default version of f. Together they give dump.so both version tables that
  // the tests look for.
  oftest::write_file(d + "/dump.c",
                      "#include <stdio.h>\n"
                      "int counter = 3; int bss_var[8];\n"
                      "int f_impl(int x) { printf(\"%d\", x); return x + counter + bss_var[x & 7]; }\n"
                      "__asm__(\".symver f_impl,f@@V_1\");\n");
  oftest::write_file(d + "/dump.map", "V_1 { global: f; local: *; };\n");
  // The name must match the file that command writes after -o, since the path is rebuilt from it
  // to see whether the output exists.
  struct RECIPE {
    const char* name;
    const char* tool;
    std::string command;
  } recipes[] = {
      {"dump.so", "gcc",
       "gcc -m32 -O1 -g -fPIC -shared -Wl,--hash-style=both -Wl,--version-script=" + d + "/dump.map -o " + d +
           "/dump.so " + d + "/dump.c"},
      {"dump.o", "gcc", "gcc -m32 -O1 -g -ffunction-sections -c -o " + d + "/dump.o " + d + "/dump.c"},
      {"dump_arm.o", "arm-none-eabi-gcc", "arm-none-eabi-gcc -O1 -c -o " + d + "/dump_arm.o " + d + "/dump.c"},
  };
  for (const RECIPE& r : recipes) {
    if (!oftest::have_tool(r.tool)) continue;
    int st = 0;
    oftest::run(r.command, &st);
    // A gcc that is installed but cannot build 32-bit code ends here with a nonzero status, and
    // its file is left out.
    if (st == 0 && oftest::file_exists(d + "/" + r.name)) out.push_back(d + "/" + r.name);
  }
  std::vector<std::string> programs = oftest::korrin_programs();
  if (!programs.empty()) out.push_back(programs[0]);
  return out;
}

// The names are passed to set_flag as they stand. Loop bounds are computed from the array size, so
// a name added here gets its own pass.
const char* const flag_names[] = {"sections", "rawdata", "relocs",  "symbols", "strings", "symhash",
                                  "groups",   "dynamic", "symver", "battrs",  "segments", "header"};

}  // namespace

TEST(SectionDumps, XmlIsWellFormedUnderEveryDisplayFlag) {
  if (!oftest::have_tool("xmllint")) GTEST_SKIP();
  std::vector<std::string> inputs = dump_inputs();
  ASSERT_FALSE(inputs.empty());
  int n = 0;
  for (const std::string& path : inputs) {
    SCOPED_TRACE(path);
    // One flag at a time, then all of them.
    for (int k = 0; k <= static_cast<int>(sizeof flag_names / sizeof *flag_names); ++k) {
      // A fresh object for each pass keeps the flags of one pass out of the next.
      OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(path.c_str());
      ASSERT_NE(of, nullptr);
      OF_DISPFLAGS* flags = of->make_disp_flags();
      // With twelve names, k runs from 0 to 12: 0 to 11 clear everything and then set one flag, 12
      // sets them all. Clearing must come before set_flag, or it would wipe the single flag.
      flags->set_all_flags(k == static_cast<int>(sizeof flag_names / sizeof *flag_names));
      if (k < static_cast<int>(sizeof flag_names / sizeof *flag_names)) flags->set_flag(flag_names[k], true);
      // The counter runs on across inputs, so no pass overwrites the XML of another.
      std::string out = oftest::temp_dir() + "/dump_" + std::to_string(n++) + ".xml";
      EXPECT_EQ(of->save_xml(out.c_str()), 0);
      delete of;
      int st = 0;
      std::string lint = oftest::run("xmllint --noout " + out, &st);
      EXPECT_EQ(st, 0) << lint;
      // Only the pass with all flags on a shared object can be expected to hold the segment,
      // dynamic and version elements together.
      if (k == static_cast<int>(sizeof flag_names / sizeof *flag_names) && path.find(".so") != std::string::npos) {
        std::string xml = oftest::run("cat " + out);
        for (const char* tag : {"<program_table>", "<elf32_phdr>", "<dynamic_table>", "<d_string>", "<verdef_table>",
                                "<verneed_table>", "<vda_name>", "<vna_name>"})
          EXPECT_NE(xml.find(tag), std::string::npos) << tag;
      }
    }
  }
}

TEST(SectionDumps, TextDumpShowsSegmentsDynamicEntriesAndVersions) {
  std::vector<std::string> inputs = dump_inputs();
  ASSERT_FALSE(inputs.empty());
  // If the 32-bit shared object was not built, another file sits at index 0 and lacks the tables
  // checked below.
  if (inputs[0].find("dump.so") == std::string::npos) GTEST_SKIP();
  for (bool verbose : {false, true}) {
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(inputs[0].c_str());
    ASSERT_NE(of, nullptr);
    of->make_disp_flags()->set_all_flags(true);
    of->set_verbose_save_text(verbose);
    std::string out = oftest::temp_dir() + "/dump_text_" + std::to_string(verbose) + ".txt";
    EXPECT_EQ(of->save_text(out.c_str()), 0);
    delete of;
    std::string text = oftest::run("cat " + out);
    EXPECT_NE(text.find("\n Program Segment Table\n\n"), std::string::npos);
    EXPECT_NE(text.find("\n Dynamic Information in \".dynamic\"\n\n"), std::string::npos);
    EXPECT_NE(text.find("\n Version Definition Records in \".gnu.version_d\"\n\n"), std::string::npos);
    EXPECT_NE(text.find("\n Version Needed Records in \".gnu.version_r\"\n\n"), std::string::npos);
    EXPECT_NE(text.find("GLIBC_2.0"), std::string::npos);
    EXPECT_NE(text.find("(default)"), std::string::npos);
    // The two modes are told apart by their layout: labelled fields under numbered entries when
    // verbose, segment type names such as PT_LOAD otherwise.
    if (verbose) {
      EXPECT_NE(text.find("    <0>\n"), std::string::npos);
      EXPECT_NE(text.find("Elf File Header"), std::string::npos);
      EXPECT_NE(text.find("Segment Type:"), std::string::npos);
    } else {
      EXPECT_NE(text.find("PT_LOAD"), std::string::npos);
    }
  }
}

// The file's text dump lists its tables kind by kind in one order (build attributes, symbols, symbol
// hash, dynamic entries, versions, groups, strings) after the relocations; the XML holds each table
// inside the element of its section, and xmllint reads it.
TEST(SectionDumps, TablesFollowTheirOrderInTextAndSitInTheirSectionsInXml) {
  std::vector<std::string> inputs = dump_inputs();
  std::string gpp;
  // This C++ object is the input counted on for section groups; gpp stays empty when it is not
  // available, which also drops the group check at the end.
  for (const oftest::BUILD& b : oftest::builds())
    if (std::string(b.label) == "gpp_m32.o") gpp = oftest::build(b);
  if (!gpp.empty()) inputs.push_back(gpp);
  ASSERT_FALSE(inputs.empty());
  // "\n Symbol Table" does not match the hash table heading, which reads "Symbol Hash Table", so
  // the two kinds stay separate.
  const char* const order[] = {" Relocation Table", "\n Build Attributes in ", "\n Symbol Table",
                               "\n Symbol Hash Table in ", "\n Dynamic Information in ", "\n Version Definition Records",
                               "\n Version Needed Records", "\n Group Table for Section", "\n String Table"};
  int n = 0, groups_seen = 0, attributes_seen = 0, hashes_seen = 0;
  for (const std::string& path : inputs) {
    SCOPED_TRACE(path);
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(path.c_str());
    ASSERT_NE(of, nullptr);
    of->make_disp_flags()->set_all_flags(true);
    // Must follow set_all_flags, which would turn raw data back on.
    of->make_disp_flags()->set_flag("rawdata", false);
    std::string text_path = oftest::temp_dir() + "/order_" + std::to_string(n) + ".txt";
    std::string xml_path = oftest::temp_dir() + "/order_" + std::to_string(n++) + ".xml";
    EXPECT_EQ(of->save_text(text_path.c_str()), 0);
    EXPECT_EQ(of->save_xml(xml_path.c_str()), 0);
    delete of;
    std::string text = oftest::read_file(text_path);
    size_t last = 0;
    const char* last_kind = "start";
    for (const char* kind : order) {
      size_t first = text.find(kind);
      if (first == std::string::npos) continue;
      // The first heading of a kind may not come before the last heading of the previous kind
      // found. With symbol tables at 500 and 900, a hash table at 700 fails and one at 1200
      // passes. Absent kinds are skipped and leave the bound as it was.
      EXPECT_GE(first, last) << kind << " before the end of " << last_kind;
      last = text.rfind(kind);
      last_kind = kind;
    }
    // Each sum adds 0 or 1 per file, before the xmllint check, so the totals are right even where
    // the XML part is skipped.
    groups_seen += text.find("\n Group Table for Section") != std::string::npos;
    attributes_seen += text.find("\n Build Attributes in ") != std::string::npos;
    hashes_seen += text.find("\n Symbol Hash Table in ") != std::string::npos;
    if (!oftest::have_tool("xmllint")) continue;
    int st = 0;
    std::string lint = oftest::run("xmllint --noout " + xml_path, &st);
    EXPECT_EQ(st, 0) << lint;
    auto count = [&xml_path](const std::string& expr) {
      // The leading 0 turns empty output from a failed xmllint into 0 instead of an exception from
      // stoi; "3" becomes "03", still 3 in base ten.
      return std::stoi("0" + oftest::run("xmllint --xpath 'count(" + expr + ")' " + xml_path + " 2>/dev/null"));
    };
    // Each kind of table the file holds (by readelf's section types) appears under its section.
    std::string re = oftest::run("readelf -S -W " + path);
    // The spaces around a type keep " HASH " from matching GNU_HASH and " SYMTAB " from matching
    // DYNSYM. ATTRIBUTES has no leading space because a processor prefix, as in ARM_ATTRIBUTES,
    // comes before it.
    const struct {
      const char* type;
      const char* xpath;
    } kinds[] = {{" SYMTAB ", "//section/symbol_table/elf32_sym"},
                 {" REL ", "//section/relocations/elf32_reloc"},
                 {" HASH ", "//section/symbol_hash_table"},
                 {" GROUP ", "//section/group"},
                 {"ATTRIBUTES ", "//section/build_attributes/vendor_section"}};
    for (const auto& k : kinds) {
      if (re.find(k.type) != std::string::npos) {
        EXPECT_GT(count(k.xpath), 0) << k.xpath;
      }
    }
  }
  if (!gpp.empty()) {
    EXPECT_GT(groups_seen, 0);
  }
  // Unlike groups, these are required whatever was built. dump.so brings a symbol hash table
  // through --hash-style=both, and dump_arm.o brings build attributes.
  EXPECT_GT(attributes_seen, 0);
  EXPECT_GT(hashes_seen, 0);
}
