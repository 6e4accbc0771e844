// Real files against readelf: header and section table field by field, then round trips.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "base/DATA_MAP/data_map.h"
#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/elf_section.h"
#include "objfile/OBJEDIT04/elf_segment.h"
#include "objfile/tests/of_test_util.h"

using namespace OFE;

namespace {

// One row of the section table as readelf prints it. Name and flags stay empty when readelf leaves
// those columns blank.
struct READELF_SECTION {
  unsigned index = 0;
  std::string name, type, flags;
  unsigned long addr = 0, off = 0, size = 0, es = 0, lk = 0, inf = 0, al = 0;
};

// Eight lowercase hex digits is how readelf prints a 32-bit address, which lets readelf_sections
// tell an address token from a section type.
bool is_hex8(const std::string& s) { return std::regex_match(s, std::regex("[0-9a-f]{8}")); }

// Splits each row on whitespace, so a blank column vanishes and has to be worked out from the
// number of tokens left.
std::vector<READELF_SECTION> readelf_sections(const std::string& path) {
  std::vector<READELF_SECTION> out;
  std::stringstream ss(oftest::run("readelf -S -W " + path));
  std::string line;
  // Matches "[ 1] ..." as well as "[12] ..."; the "[Nr]" heading has no digits and is passed over.
  static const std::regex row("^\\s*\\[\\s*([0-9]+)\\]\\s(.*)$");
  while (std::getline(ss, line)) {
    std::smatch m;
    if (!std::regex_match(line, m, row)) continue;
    std::stringstream ts(m[2].str());
    std::vector<std::string> t;
    std::string tok;
    while (ts >> tok) t.push_back(tok);
    READELF_SECTION r;
    r.index = static_cast<unsigned>(std::stoul(m[1].str()));
    bool has_name, has_flags;
    // A full row is name, type, address, offset, size, entry size, flags, link, info and
    // alignment: ten tokens. Eight means neither name nor flags, as for the null section. With
    // nine, the second token decides: in ".comment PROGBITS 00000000 ..." it is the type, so the
    // flags are missing; in "PROGBITS 00000000 ..." it is the address, so the name is.
    if (t.size() == 10) has_name = has_flags = true;
    else if (t.size() == 8) has_name = has_flags = false;
    else if (t.size() == 9) { has_flags = is_hex8(t[1]); has_name = !has_flags; }
    else continue;
    // The reads below advance k in column order, so they must not be rearranged.
    size_t k = 0;
    if (has_name) r.name = t[k++];
    r.type = t[k++];
    // Address, offset, size and entry size are printed in hex; link, info and alignment further
    // down are decimal.
    r.addr = std::stoul(t[k++], nullptr, 16);
    r.off = std::stoul(t[k++], nullptr, 16);
    r.size = std::stoul(t[k++], nullptr, 16);
    r.es = std::stoul(t[k++], nullptr, 16);
    if (has_flags) r.flags = t[k++];
    r.lk = std::stoul(t[k++]);
    r.inf = std::stoul(t[k++]);
    r.al = std::stoul(t[k++]);
    out.push_back(r);
  }
  return out;
}

// Maps each label of readelf -h to the text after it. Leading spaces are stripped but trailing
// ones stay, which the Magic comparison relies on.
std::map<std::string, std::string> readelf_header(const std::string& path) {
  std::map<std::string, std::string> out;
  std::stringstream ss(oftest::run("readelf -h " + path));
  std::string line;
  while (std::getline(ss, line)) {
    // Only the first colon splits the line, so a value may contain colons itself.
    size_t c = line.find(':');
    if (c == std::string::npos) continue;
    std::string key = line.substr(0, c), value = line.substr(c + 1);
    key.erase(0, key.find_first_not_of(' '));
    value.erase(0, value.find_first_not_of(' '));
    out[key] = value;
  }
  return out;
}

// readelf's letters for the standard flag bits; other bits make the letters incomparable.
std::string flag_letters(uint32_t f, bool* comparable) {
  // Kept in ascending bit order because the letters are joined in table order and compared as a
  // string: 0x6 gives "AX", not "XA".
  static const std::pair<uint32_t, char> letters[] = {{0x1, 'W'},   {0x2, 'A'},   {0x4, 'X'},  {0x10, 'M'},
                                                      {0x20, 'S'},  {0x40, 'I'},  {0x80, 'L'}, {0x100, 'O'},
                                                      {0x200, 'G'}, {0x400, 'T'}};
  std::string s;
  uint32_t known = 0;
  for (const auto& l : letters) {
    // Collected for every entry, set or not, so that known ends as 0x7f7. A flag such as 0x8 then
    // lies outside it and clears comparable.
    known |= l.first;
    if (f & l.first) s += l.second;
  }
  *comparable = (f & ~known) == 0;
  return s;
}

// Checks the model's file header and then each section header against readelf's output for the
// same path. A failed ASSERT returns from this function only, so a caller's loop goes on to its
// next file.
void compare_with_readelf(const std::string& path) {
  SCOPED_TRACE(path);
  OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(path.c_str());
  ASSERT_NE(of, nullptr);
  EXPECT_FALSE(of->error_is_set()) << of->error_text();
  ELF_FILE* elf = of->ELF_api();
  ASSERT_NE(elf, nullptr);
  // A reference into the model, so it is used only before of is deleted.
  const Elf32_Ehdr& h = elf->file_header();

  std::map<std::string, std::string> rh = readelf_header(path);
  std::stringstream magic;
  for (int i = 0; i < 16; ++i) {
    // Room for two hex digits, the space and the terminating null.
    char b[4];
    std::snprintf(b, sizeof b, "%02x ", h.e_ident[i]);
    magic << b;
  }
  EXPECT_EQ(rh["Magic"], magic.str());
  EXPECT_EQ(rh["Class"], "ELF32");
  EXPECT_NE(rh["Data"].find(elf->machine_endian() == 2 ? "big endian" : "little endian"), std::string::npos);
  EXPECT_EQ(std::stoul(rh["Entry point address"], nullptr, 16), h.e_entry);
  // std::stoul stops at the first character that is not a digit, so "52 (bytes into file)" reads
  // as 52. A label missing from the map gives an empty string, on which stoul throws.
  EXPECT_EQ(std::stoul(rh["Start of program headers"]), h.e_phoff);
  EXPECT_EQ(std::stoul(rh["Start of section headers"]), h.e_shoff);
  EXPECT_EQ(std::stoul(rh["Flags"], nullptr, 16), h.e_flags);
  EXPECT_EQ(std::stoul(rh["Size of this header"]), h.e_ehsize);
  EXPECT_EQ(std::stoul(rh["Size of program headers"]), h.e_phentsize);
  EXPECT_EQ(std::stoul(rh["Number of program headers"]), h.e_phnum);
  EXPECT_EQ(std::stoul(rh["Size of section headers"]), h.e_shentsize);
  EXPECT_EQ(std::stoul(rh["Number of section headers"]), h.e_shnum);
  EXPECT_EQ(std::stoul(rh["Section header string table index"]), h.e_shstrndx);
  const std::string& type = rh["Type"];
  // readelf prints "REL (Relocatable file)"; the text before the space is compared with the
  // model's name less its three-character prefix, as in "ET_REL".
  EXPECT_EQ(type.substr(0, type.find(' ')),
            std::string(ELF_FILE::e_type_name(h.e_type, true)).substr(3));

  std::vector<READELF_SECTION> rs = readelf_sections(path);
  ELF_SECTION_TABLE* table = elf->elf_section_table();
  // Both counts include the null section at index 0. A row that readelf_sections could not split
  // is dropped there and shows up here as a mismatch.
  ASSERT_EQ(rs.size(), table->scnnum());
  for (const READELF_SECTION& r : rs) {
    SCOPED_TRACE(r.index);
    ELF_SECTION* s = table->elf_section(r.index);
    ASSERT_NE(s, nullptr);
    const Elf32_Shdr& sh = s->section_header();
    EXPECT_EQ(r.name, s->name());
    EXPECT_EQ(r.addr, sh.sh_addr);
    EXPECT_EQ(r.off, sh.sh_offset);
    EXPECT_EQ(r.size, sh.sh_size);
    EXPECT_EQ(r.es, sh.sh_entsize);
    EXPECT_EQ(r.lk, sh.sh_link);
    EXPECT_EQ(r.inf, sh.sh_info);
    EXPECT_EQ(r.al, sh.sh_addralign);
    bool comparable = true;
    std::string letters = flag_letters(sh.sh_flags, &comparable);
    if (comparable) {
      EXPECT_EQ(r.flags, letters);
    }
    std::string tname = s->sh_type_name(sh.sh_type);
    // Processor and OS specific types have values above this range and are not compared by name.
    if (sh.sh_type <= SHT_SYMTAB_SHNDX && tname.compare(0, 4, "SHT_") == 0) {
      EXPECT_EQ(r.type, tname.substr(4));
    }
    // An uninitialised section such as .bss has no bytes in the file, so the model's size is
    // checked only for the others.
    if (s->initialized()) {
      EXPECT_EQ(s->size(), sh.sh_size);
    }
  }
  delete of;
}

// Compilers that yield no object return an empty path and are left out, so the list depends on the
// tools installed.
std::vector<std::string> all_inputs() {
  std::vector<std::string> inputs;
  for (const oftest::COMPILER& c : oftest::compilers()) {
    std::string obj = oftest::build_object(c);
    if (!obj.empty()) inputs.push_back(obj);
  }
  for (const std::string& p : oftest::korrin_programs()) inputs.push_back(p);
  return inputs;
}

}  // namespace

TEST(ElfReadelf, HeaderAndSectionTablesAgree) {
  if (!oftest::have_tool("readelf")) GTEST_SKIP() << "readelf not installed";
  std::vector<std::string> inputs = all_inputs();
  // Guards against a pass that compared almost nothing because few inputs could be built.
  ASSERT_GE(inputs.size(), 3u);
  for (const std::string& p : inputs) compare_with_readelf(p);
}

TEST(ElfReadelf, BigEndianObjectsAreRecognised) {
  for (const oftest::COMPILER& c : oftest::compilers()) {
    if (std::string(c.label) != "clang_armeb") continue;
    std::string obj = oftest::build_object(c);
    if (obj.empty()) GTEST_SKIP() << "no big-endian compiler";
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(obj.c_str());
    ASSERT_NE(of, nullptr);
    // 2 is the value compare_with_readelf pairs with readelf's "big endian".
    EXPECT_EQ(of->machine_endian(), 2);
    EXPECT_EQ(of->machine(), 1);  // ARM
    EXPECT_STREQ(of->machine_name(of->machine()), "Advanced RISC Machines ARM");
    EXPECT_TRUE(of->swap_control_data());
    delete of;
  }
}

// A refused file still yields an object: it carries the error code and text, and its section table
// is empty.
TEST(ElfReadelf, SixtyFourBitFilesAreRefused) {
  if (!oftest::have_tool("gcc")) GTEST_SKIP();
  std::string dir = oftest::temp_dir();
  std::string src = dir + "/test_source.c", obj = dir + "/host64.o";
  oftest::write_file(src, oftest::test_source());
  int st = 0;
  oftest::run("gcc -c -o " + obj + " " + src, &st);
  if (st != 0) GTEST_SKIP();
  OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(obj.c_str());
  ASSERT_NE(of, nullptr);
  EXPECT_EQ(of->error_code(), OFE::OFE_FORMAT);
  EXPECT_STREQ(of->error_text(), "ELF class 2 is not supported; only 32-bit ELF files can be read");
  EXPECT_EQ(of->section_table()->scnnum(), 0u);
  delete of;
}

namespace {

// Raw contents of every initialised section but the section-name table (which locking rebuilds),
// by name and occurrence of the name.
std::map<std::string, std::string> section_contents(OBJECT_FILE* of) {
  std::map<std::string, std::string> out;
  // Counts how often a name has been met, so two sections called .text get the keys ".text#0" and
  // ".text#1" instead of one overwriting the other.
  std::map<std::string, int> seen;
  ELF_SECTION_TABLE* t = of->ELF_api()->elf_section_table();
  for (unsigned i = 0; i < t->scnnum(); ++i) {
    OF_SECTION* s = t->section(i);
    if (!s || !s->initialized() || i == t->shstrndx()) continue;
    // Symbol and group sections hold section indexes, which the lock renumbers; build attributes are
    // written again from their records, in tag order and without zero values (compared elsewhere).
    ELF_SECTION* e = static_cast<ELF_SECTION*>(s);
    if (e->symtab_type() || e->group_type() || e->is_build_attr()) continue;
    DATA_MAP& d = s->raw_data_map();
    std::string bytes(d.size(), '\0');
    // Reading starts at the map's current position, so it is rewound first to get the whole
    // contents.
    d.seek(0);
    if (d.size()) d.read(&bytes[0], d.size());
    out[std::string(s->name()) + "#" + std::to_string(seen[s->name()]++)] = bytes;
  }
  return out;
}

// Every section of before is in after with the same bytes.
void expect_kept(const std::map<std::string, std::string>& after, const std::map<std::string, std::string>& before) {
  // The check runs one way: sections found only in after are accepted, since saving may add one.
  // ADD_FAILURE does not stop the loop, so each difference is reported.
  for (const auto& entry : before) {
    auto it = after.find(entry.first);
    if (it == after.end()) {
      ADD_FAILURE() << "section " << entry.first << " is missing";
    } else if (it->second != entry.second) {
      ADD_FAILURE() << "contents of section " << entry.first << " differ";
    }
  }
}

}  // namespace

// Contents are compared twice, in the saved model reopened for editing and in a fresh load of the
// written file, which is then also checked against readelf.
TEST(ElfRoundTrip, LockFormatSaveReloadKeepsEverySection) {
  if (!oftest::have_tool("readelf")) GTEST_SKIP();
  std::vector<std::string> inputs = all_inputs();
  ASSERT_FALSE(inputs.empty());
  int n = 0;
  for (const std::string& in : inputs) {
    SCOPED_TRACE(in);
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(in.c_str());
    ASSERT_NE(of, nullptr);
    // Contents and section count are taken before save_obj, because saving locks the model and can
    // renumber or add sections.
    std::map<std::string, std::string> before = section_contents(of);
    unsigned scnnum = of->section_table()->scnnum();
    // The counter gives each input its own output file.
    std::string out = oftest::temp_dir() + "/roundtrip_" + std::to_string(n++) + ".o";
    ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
    EXPECT_EQ(of->state(), 3);
    EXPECT_FALSE(of->error_is_set()) << of->error_text();
    // After saving, the model reads its data back from the written file.
    EXPECT_EQ(of->reopen_for_editing(), 0);
    expect_kept(section_contents(of), before);
    delete of;

    int st = 0;
    std::string text = oftest::run("readelf -h -S -W " + out, &st);
    EXPECT_EQ(st, 0) << text;
    // The printed text is searched as well as the exit status, so a reported error fails the test
    // even if readelf returns 0.
    EXPECT_EQ(text.find("Error"), std::string::npos) << text;
    OBJECT_FILE* again = OBJECT_FILE::new_OBJECT_FILE(out.c_str());
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->error_is_set()) << again->error_text();
    // A section-name table shared with symbol names gets a table of its own.
    EXPECT_GE(again->section_table()->scnnum(), scnnum);
    EXPECT_LE(again->section_table()->scnnum(), scnnum + 1);
    expect_kept(section_contents(again), before);
    compare_with_readelf(out);
    delete again;
  }
}
