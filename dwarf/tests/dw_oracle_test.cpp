// The editor's reading of real files against readelf and llvm-dwarfdump: every entry with its
// abbreviation, tag and attribute values and positions, every abbreviation declaration, every
// line row, the public names, the address ranges and every subprogram's name, addresses and
// declaration position. Files: the shared Korrin programs (both byte orders) and ARM objects
// built at test time (both byte orders, DWARF 2 and 3, with and without optimisation).
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <set>

#include "base/DIAG/diag.h"
#include "dwarf/DWARF04/dw_abbrev.h"
#include "dwarf/DWARF04/dw_const.h"
#include "dwarf/DWARF04/dw_line.h"
#include "dwarf/DWARF04/dw_loc.h"
#include "dwarf/tests/dw_test_util.h"

using namespace DWE;

namespace {

// Gives lowercase digits without padding, the form the other tools print, so results compare as
// plain text. Zero comes out as "0x0", which is why the abbreviation test spells a table at offset
// 0 itself.
std::string hex(uint64_t v) {
  char b[32];
  std::snprintf(b, sizeof b, "0x%" PRIx64, v);
  return b;
}

// The text readelf shows for a string value, without the indirect-string prefix.
std::string readelf_string(const std::string& v) {
  // For "(offset: 0x1a): main" the first "): " is found and three characters are skipped, leaving
  // "main". Only the first match counts, so a later "): " inside the string itself survives. Text
  // without the prefix is returned unchanged.
  if (v.rfind("(offset: ", 0) == 0) {
    size_t p = v.find("): ");
    return p == std::string::npos ? v : v.substr(p + 3);
  }
  return v;
}

// Checks one attribute of the editor against readelf's text of it.
void check_value(DW_INFO_DIE* die, DW_INFO_DIE::ATTR* a, const dwtest::RE_ATTR& re) {
  // The trace names the attribute in every failure below. A failed ASSERT leaves only this helper,
  // so the caller goes on with the entry's next attribute.
  SCOPED_TRACE(re.name + " : (" + re.form + ") " + re.value);
  EXPECT_EQ(std::string("DW_FORM_") + re.form, die->attr_form_name(a->form));
  switch (a->value_class) {
    case AV_STRING:
      ASSERT_NE(a->string(), nullptr);
      EXPECT_EQ(readelf_string(re.value), a->string());
      break;
    case AV_DIEREF:
      ASSERT_NE(a->die(), nullptr);
      // Keeps readelf's text up to and including the first '>', so anything it prints after
      // "<0x2d>" is ignored. If there is no '>', npos + 1 wraps to 0, the text is empty and the
      // comparison fails.
      EXPECT_EQ(re.value.substr(0, re.value.find('>') + 1), "<" + hex(a->die()->offset()) + ">");
      break;
    case AV_ADDR:
      // Base 0 lets the text's own prefix decide between decimal and hex, and parsing stops at the
      // first character that is no digit, so trailing explanations do no harm.
      EXPECT_EQ(std::strtoull(re.value.c_str(), nullptr, 0), a->value);
      break;
    case AV_UCONST: case AV_FLAG: case AV_SECOFFSET:
      EXPECT_EQ(std::strtoull(re.value.c_str(), nullptr, 0), a->value);
      break;
    case AV_SCONST:
      // Signed constants go through strtoll and sval() so that a negative number is compared as
      // such and not as its unsigned bit pattern.
      EXPECT_EQ(std::strtoll(re.value.c_str(), nullptr, 0), a->sval());
      break;
    case AV_BLOCK: {
      size_t p = re.value.find("byte block: ");
      ASSERT_NE(p, std::string::npos);
      // Skips the 12 characters of "byte block: ". From "2 byte block: 91 6c (DW_OP_fbreg: -20)"
      // the loop takes 91 and 6c, then stops at "(DW_OP_fbreg:", which is longer than two
      // characters. The test on the first character keeps stoul from throwing on a short token
      // that is not hex.
      std::stringstream bytes(re.value.substr(p + 12));
      std::vector<uint8_t> want;
      std::string tok;
      while (bytes >> tok && tok.size() <= 2 && std::isxdigit(static_cast<unsigned char>(tok[0])))
        want.push_back(static_cast<uint8_t>(std::stoul(tok, nullptr, 16)));
      DATA_MAP* b = a->block();
      std::vector<uint8_t> got(b->mempool(), b->mempool() + b->size());
      EXPECT_EQ(got, want);
      break;
    }
    case AV_LOCLIST: case AV_RANGELIST:
      // Only the list's offset is compared here, not its entries. The null check comes first
      // because offset() is called on the result.
      ASSERT_NE(a->list(), nullptr) << "no list at " << re.value;
      EXPECT_EQ(std::strtoull(re.value.c_str(), nullptr, 0), a->list()->offset());
      break;
    default:
      // A value class without a case fails the test, so a new one cannot pass unchecked.
      ADD_FAILURE() << "value class " << a->value_class << " of " << die->attr_id_name(a->code);
  }
}

TEST(DwarfOracle, EntriesMatchReadelf) {
  for (const std::string& path : dwtest::oracle_files()) {
    SCOPED_TRACE(path);
    dwtest::OPENED f(path);
    ASSERT_NE(f.editor, nullptr);
    // Keyed by offset, so the two sides are matched by position in the section and not by walk
    // order. The size check below catches entries that only the editor has; the lookups catch
    // those that only readelf has.
    std::map<uint32_t, std::pair<DW_INFO_DIE*, int>> mine;
    dwtest::walk_dies(f.editor, [&](DW_INFO_DIE* d, int depth) { mine[d->offset()] = {d, depth}; });
    const std::vector<dwtest::RE_DIE> theirs = dwtest::readelf_dies(path);
    ASSERT_FALSE(theirs.empty());
    EXPECT_EQ(mine.size(), theirs.size());
    for (const dwtest::RE_DIE& re : theirs) {
      SCOPED_TRACE("entry " + hex(re.offset));
      auto it = mine.find(re.offset);
      // In the test body a failed ASSERT ends the whole test, remaining files included; the
      // EXPECTs let it continue.
      ASSERT_NE(it, mine.end());
      DW_INFO_DIE* d = it->second.first;
      EXPECT_EQ(it->second.second, re.depth);
      EXPECT_EQ(d->abbrev_code(), re.code);
      const std::string tag = d->tag_name(d->tag());
      // A tag the editor names with "_user_" is a vendor code that readelf may know by its own
      // name, so the text is not compared. Depth, code and attributes still are.
      if (tag.find("_user_") == std::string::npos) {
        EXPECT_EQ(tag, re.tag);
      }
      size_t i = 0;
      // Walks the editor's linked list in step with readelf's vector. The bound check guards the
      // index when the editor has more attributes, and the comparison of i after the loop catches
      // the case where readelf has more.
      for (DW_INFO_DIE::ATTR* a = d->attrs(); a; a = a->next, ++i) {
        ASSERT_LT(i, re.attrs.size());
        const dwtest::RE_ATTR& ra = re.attrs[i];
        EXPECT_EQ(d->attr_position(a), ra.position);
        const std::string name = d->attr_id_name(a->code);
        if (name.find("_user_") == std::string::npos) {
          EXPECT_EQ(name, ra.name);
        }
        check_value(d, a, ra);
      }
      EXPECT_EQ(i, re.attrs.size());
    }
    EXPECT_EQ(f.editor->error_code(), 0) << f.editor->error_msg();
  }
}

TEST(DwarfOracle, AbbreviationsMatchReadelf) {
  for (const std::string& path : dwtest::oracle_files()) {
    SCOPED_TRACE(path);
    dwtest::OPENED f(path);
    ASSERT_EQ(f.editor->abbrevnum(), 1u);
    DW_ABBREV* abbrev = f.editor->debug_abbrev(0);
    // readelf's text of the tables, one line per declaration and specification.
    std::vector<std::string> theirs;
    std::stringstream ss(oftest::run("readelf -W --debug-dump=abbrev " + path));
    std::string line;
    static const std::regex table_re(R"(^\s+Number TAG \((0x[0-9a-f]+|0)\))");
    static const std::regex decl_re(R"(^\s+(\d+)\s+(\w+)\s+\[(has children|no children)\])");
    // Also matches the pair of zeros that ends a declaration's specifications; the test on m[1] in
    // the loop then drops it.
    static const std::regex spec_re(R"(^\s+(DW_AT_\w+|DW_AT value: 0)\s+(DW_FORM_\w+|DW_FORM value: 0))");
    std::smatch m;
    while (std::getline(ss, line)) {
      if (std::regex_search(line, m, table_re))
        theirs.push_back("table " + std::string(m[1]));
      else if (std::regex_search(line, m, decl_re))
        theirs.push_back(std::string(m[1]) + " " + std::string(m[2]) + " " + std::string(m[3]));
      else if (std::regex_search(line, m, spec_re) && m[1] != "DW_AT value: 0")
        theirs.push_back("  " + std::string(m[1]) + " " + std::string(m[2]));
    }
    // Built in exactly the text layout used for readelf's lines, two leading spaces for a
    // specification included, because the comparison is string by string and by index.
    std::vector<std::string> mine;
    for (uint32_t t = 0; t < abbrev->tablenum(); ++t) {
      DW_ABBREV_TABLE* table = abbrev->table(t);
      mine.push_back("table " + (table->offset() ? hex(table->offset()) : std::string("0")));
      // Code 0 marks a null entry in DWARF, so declarations start at 1. declnum() is used as an
      // exclusive bound on codes, and a code without a declaration gives null and is skipped.
      for (uint32_t code = 1; code < table->declnum(); ++code) {
        DW_ABBREV_DECL* d = table->decl(code);
        if (!d) continue;
        mine.push_back(std::to_string(code) + " " + DW_ABBREV::tag_name(d->tag()) + " " +
                       (d->has_children() ? "has children" : "no children"));
        for (auto* a = d->attributes(); a; a = a->next)
          mine.push_back(std::string("  ") + DW_ABBREV::attr_id_name(a->attr_id) + " " +
                         DW_ABBREV::attr_form_name(a->form));
      }
    }
    // Vendor names are the standard fallbacks on the editor's side.
    ASSERT_EQ(mine.size(), theirs.size());
    for (size_t i = 0; i < mine.size(); ++i)
      if (mine[i].find("_user_") == std::string::npos) {
        EXPECT_EQ(mine[i], theirs[i]);
      }
  }
}

TEST(DwarfOracle, LineRowsMatchReadelf) {
  for (const std::string& path : dwtest::oracle_files()) {
    SCOPED_TRACE(path);
    dwtest::OPENED f(path);
    std::vector<dwtest::RE_ROW> mine;
    for (unsigned i = 0; i < f.editor->linenum(); ++i) {
      DW_LINE* line = f.editor->debug_line(i);
      for (uint32_t c = 0; c < line->cunum(); ++c) {
        DW_LINE_CU* cu = line->cu(c);
        for (const auto& s : cu->sequences())
          for (const Dwarf32_LState& r : s.second->line_entries) {
            dwtest::RE_ROW row;
            row.file = cu->file_name(r.file, false);
            // The row that ends a sequence has no line of its own: it is written as "-" and its
            // statement flag is forced to false, to match the parsed readelf rows.
            row.line = r.end_sequence ? "-" : std::to_string(r.line);
            row.address = r.address;
            row.stmt = r.is_stmt && !r.end_sequence;
            mine.push_back(row);
          }
      }
    }
    std::vector<dwtest::RE_ROW> theirs = dwtest::readelf_rows(path);
    ASSERT_FALSE(theirs.empty());
    // Both sides are sorted because the order of units and sequences in the editor need not be the
    // order in which readelf prints them. What is compared is the collection of rows, repeated
    // rows included.
    std::sort(mine.begin(), mine.end());
    std::sort(theirs.begin(), theirs.end());
    EXPECT_EQ(mine.size(), theirs.size());
    // Bounded by the shorter side, so that a difference in row count still shows which rows
    // disagree first.
    for (size_t i = 0; i < std::min(mine.size(), theirs.size()); ++i)
      EXPECT_TRUE(mine[i] == theirs[i]) << i << ": " << mine[i].file << " " << mine[i].line << " " << hex(mine[i].address)
                                        << " vs " << theirs[i].file << " " << theirs[i].line << " "
                                        << hex(theirs[i].address);
    EXPECT_EQ(f.editor->error_code(), 0) << f.editor->error_msg();
  }
}

TEST(DwarfOracle, PublicNamesAreTheCompilersBarDeclarationsAndEnumerators) {
  for (const std::string& path : dwtest::oracle_files()) {
    SCOPED_TRACE(path);
    dwtest::OPENED f(path);
    // Pairs of entry offset and name; being sets, both sides ignore a name listed twice for the
    // same entry.
    std::set<std::pair<uint32_t, std::string>> mine;
    for (uint32_t i = 0; i < f.editor->pubnamenum(); ++i) {
      DW_PUBNAME* p = f.editor->pubname(i);
      mine.emplace(p->die->offset(), p->name);
      EXPECT_TRUE(p->die->is_global_sym());
    }
    // An index one past the last name must give null.
    EXPECT_EQ(f.editor->pubname(f.editor->pubnamenum()), nullptr);
    const auto theirs = dwtest::readelf_pubnames(path);
    ASSERT_FALSE(theirs.empty());
    std::set<std::pair<uint32_t, std::string>> listed(theirs.begin(), theirs.end());
    // One direction of the comparison: whatever the editor calls public must be in the compiler's
    // list. The loop over the listed names below covers the other direction.
    for (const auto& p : mine) EXPECT_TRUE(listed.count(p)) << p.second;
    // What the compiler lists and the editor does not are declarations and enumerators.
    std::map<uint32_t, DW_INFO_DIE*> dies;
    dwtest::walk_dies(f.editor, [&](DW_INFO_DIE* d, int) { dies[d->offset()] = d; });
    for (const auto& p : listed)
      if (!mine.count(p)) {
        ASSERT_TRUE(dies.count(p.first)) << p.second;
        DW_INFO_DIE* d = dies[p.first];
        EXPECT_TRUE(d->has_attr(DW_AT_declaration) || d->tag() == 0x28) << p.second;
      }
  }
}

// Linked programs: in relocatable files the code section of an entry is found through the
// relocation at its address, which needs the machine's relocation types.
TEST(DwarfOracle, AddressRangesLieInTheProgramsRanges) {
  for (const std::string& path : oftest::korrin_programs()) {
    SCOPED_TRACE(path);
    dwtest::OPENED f(path);
    const auto theirs = dwtest::readelf_aranges(path);
    ASSERT_FALSE(theirs.empty());
    // Counts empty ranges too, and must end above zero, so the test cannot pass by finding nothing
    // to check.
    size_t count = 0;
    for (unsigned i = 0; i < f.editor->infonum(); ++i) {
      DW_INFO* info = f.editor->debug_info(i);
      EXPECT_TRUE(info->has_aranges());
      for (uint32_t c = 0; c < info->cunum(); ++c)
        for (DW_ADDR_RANGE* r : info->cu(c)->aranges()) {
          ++count;
          if (r->length == 0) continue;
          bool inside = false;
          // Each pair is a start and a length. With (0x1000, 0x200), a range at 0x1100 of length
          // 0x100 ends at 0x1200 and still fits. The range must lie within a single pair; two
          // adjoining ones are not joined.
          for (const auto& t : theirs)
            if (t.first <= r->low && r->low + r->length <= t.first + t.second) inside = true;
          EXPECT_TRUE(inside) << hex(r->low) << " +" << r->length;
        }
    }
    EXPECT_GT(count, 0u);
  }
}

TEST(DwarfOracle, SubprogramsMatchDwarfdump) {
  if (!oftest::have_tool("llvm-dwarfdump")) GTEST_SKIP() << "no llvm-dwarfdump";
  for (const std::string& path : dwtest::oracle_files()) {
    SCOPED_TRACE(path);
    dwtest::OPENED f(path);
    std::map<uint32_t, DW_INFO_DIE*> dies;
    dwtest::walk_dies(f.editor, [&](DW_INFO_DIE* d, int) { dies[d->offset()] = d; });
    const auto subs = dwtest::dwarfdump_subprograms(path);
    ASSERT_FALSE(subs.empty());
    for (const auto& s : subs) {
      SCOPED_TRACE("subprogram " + hex(s.first));
      ASSERT_TRUE(dies.count(s.first));
      DW_INFO_DIE* d = dies[s.first];
      EXPECT_EQ(d->tag(), DW_TAG_subprogram);
      const auto& at = s.second;
      // Returns an attribute's text without its surrounding quotes, or an empty string when the
      // entry lacks it. The size check keeps a lone quote from being cut to a negative length.
      auto text = [&](const char* name) {
        auto it = at.find(name);
        if (it == at.end()) return std::string();
        std::string v = it->second;
        return v.size() >= 2 && v.front() == '"' ? v.substr(1, v.size() - 2) : v;
      };
      if (at.count("DW_AT_name")) {
        EXPECT_EQ(d->name(false), text("DW_AT_name"));
      }
      // An absent address is expected to read as 0 from the editor. Base 16 accepts the "0x"
      // prefix.
      EXPECT_EQ(d->low_pc(), at.count("DW_AT_low_pc") ? std::stoull(text("DW_AT_low_pc"), nullptr, 16) : 0);
      EXPECT_EQ(d->high_pc(), at.count("DW_AT_high_pc") ? std::stoull(text("DW_AT_high_pc"), nullptr, 16) : 0);
      if (at.count("DW_AT_decl_file")) {
        const PSN psn = d->position(false);
        ASSERT_NE(psn.file, nullptr);
        const std::string full = text("DW_AT_decl_file");
        EXPECT_GE(full.size(), std::strlen(psn.file));
        // The position's file name may be shorter than dwarfdump's full path but must be its
        // ending: for "/src/a.c" and "a.c", substr(8 - 3) gives "a.c". The full path itself is
        // checked through the line table below.
        EXPECT_EQ(full.substr(full.size() - std::strlen(psn.file)), psn.file);
        EXPECT_EQ(psn.line, std::stoul(text("DW_AT_decl_line")));
        DW_INFO_DIE::ATTR* file = nullptr;
        // Fetches the raw attribute, since its value is the file index that the unit's line table
        // turns into a path.
        ASSERT_TRUE(d->has_attr(DW_AT_decl_file, &file));
        EXPECT_EQ(d->cu()->debug_line()->file_name(file->value, true), full);
      }
    }
  }
}

// Reading never makes a byte stream report an overrun on a valid file.
TEST(DwarfOracle, ValidFilesReadWithoutStreamReports) {
  // The count is taken first and compared as a difference, so errors reported by earlier tests in
  // the same process do not matter.
  const int before = DIAGNOSTIC::get_error_count();
  for (const std::string& path : dwtest::oracle_files()) {
    dwtest::OPENED f(path);
    // The results are discarded: the calls are made only so that names and positions are decoded
    // for every entry, and any report this causes raises the count.
    dwtest::walk_dies(f.editor, [](DW_INFO_DIE* d, int) {
      d->name(true);
      d->position(true);
    });
  }
  EXPECT_EQ(DIAGNOSTIC::get_error_count(), before);
}

}  // namespace
