// The decode chain as a whole: on every configuration, every pair of rows that can match one word.
// Each such pair must be an overlap the tables mean, listed below with its reason; any other pair
// fails, so a new row that shadows an existing one (or is shadowed by it) is noticed at once. A
// listed overlap that no longer occurs fails too, so the list stays exact.
//
// Rows are named "name value/mask GATE" (name from the instruction-name table; rows that find their
// instruction in their accept are named after the segment's form, here "mvc").
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "sim/engine/decoder.h"
#include "sim/engine/engine_state.h"
#include "sim/isa/decode_rows.h"
#include "sim/testsupport/engine_fixture.h"

namespace {

using namespace decode_gate;

std::string gate_name(uint32_t gate) {
  static const std::map<uint32_t, const char*> kNames = {
      {OLD, "OLD"},   {NEW, "NEW"},           {ALL, "ALL"},       {FP_OLD, "FP_OLD"},       {FP_NEW, "FP_NEW"},
      {FP_UP, "FP_UP"}, {K3000_UP, "K3000_UP"}, {NOT_K1000, "NOT_K1000"}, {FERRIN_UP, "FERRIN_UP"},
      {LUMET_FP_UP, "LUMET_FP_UP"}};
  const auto it = kNames.find(gate);
  std::ostringstream s;
  if (it != kNames.end()) s << it->second;
  else s << "gate 0x" << std::hex << gate;
  return s.str();
}

std::string row_name(const DecodeRow& r) {
  std::string name = r.id ? insn_name_table[r.id] : "mvc";
  // "add       .L" -> "add .L"
  std::string compact;
  for (char c : name) {
    if (c == ' ' && (compact.empty() || compact.back() == ' ')) continue;
    compact += c;
  }
  while (!compact.empty() && compact.back() == ' ') compact.pop_back();
  std::ostringstream s;
  s << compact << " 0x" << std::hex << r.value << "/0x" << r.mask << " " << gate_name(r.gate);
  return s.str();
}

// Some word has (word & mask) == value for both rows.
bool patterns_meet(const DecodeRow& a, const DecodeRow& b) { return ((a.value ^ b.value) & a.mask & b.mask) == 0; }

struct Intended {
  const char* earlier;
  const char* later;
  const char* reason;
};

constexpr const char* kFerrinCond1 =
    "a Ferrin form whose condition field 0001 is part of its opcode, over the ordinary key; it comes later and "
    "wins, and always executes";

const Intended kIntended[] = {
    // .S
    {"dmv .S 0xef0/0xffc FERRIN_UP", "rpack2 .S 0x10000ef0/0xf0000ffc FERRIN_UP", kFerrinCond1},
    {"b .S 0x10/0x7c ALL", "callp .S 0x10000010/0xf000003c FERRIN_UP", kFerrinCond1},
    {"addk .S 0x50/0x7c ALL", "callp .S 0x10000010/0xf000003c FERRIN_UP", kFerrinCond1},
    {"unpklu4 .S 0x4f20/0x3effc K3000_UP", "abssp .S 0xf20/0xffc FP_OLD",
     "abssp of the old floating-point encoding ignores its sub-op field and takes these words (Ferrin FP)"},
    {"unpkhu4 .S 0x6f20/0x3effc K3000_UP", "abssp .S 0xf20/0xffc FP_OLD",
     "abssp of the old floating-point encoding ignores its sub-op field and takes these words (Ferrin FP)"},
    {"nointr .S 0x10f22/0xf83fffe FERRIN_UP", "abssp .S 0xf20/0xffc FP_OLD",
     "abssp of the old floating-point encoding ignores its sub-op field and takes these words (Ferrin FP)"},
    {"abssp .S 0xf20/0xffc FP_OLD", "efcmd .S 0x1af20/0xf003fffc FERRIN_UP",
     "the accelerator forms come after abssp and keep their own words"},
    {"abssp .S 0xf20/0xffc FP_OLD", "efrw .S 0x1cf20/0xf07ffffc FERRIN_UP",
     "the accelerator forms come after abssp and keep their own words"},
    {"abssp .S 0xf20/0xffc FP_OLD", "efrdw .S 0x1ef20/0xf07ffffc FERRIN_UP",
     "the accelerator forms come after abssp and keep their own words"},
    // .L
    {"ssub_i .L 0x1d8/0xffc ALL", "saddsub .L 0x100001d8/0xf0800ffc FERRIN_UP", kFerrinCond1},
    {"ssub .L 0x1f8/0xffc ALL", "saddsub2 .L 0x100001f8/0xf0800ffc FERRIN_UP", kFerrinCond1},
    // NOP format
    {"nop 0x0/0x21ffe ALL", "nop 0x0/0x3ffff ALL", "a NOP without a count (and no parallel bit) runs the plain handler"},
    {"nop 0x0/0x21ffe ALL", "nop 0x1/0x3ffff ALL", "a NOP without a count with the parallel bit: the plain handler"},
    {"nop 0x0/0x21ffe ALL", "idle 0x1e000/0x3fffe ALL", "IDLE is the NOP format with count bits 1111"},
    {"nop 0x0/0x21ffe ALL", "swe .S 0x10000000/0xfffffffe FERRIN_UP", kFerrinCond1},
    {"nop 0x0/0x3ffff ALL", "swe .S 0x10000000/0xfffffffe FERRIN_UP", kFerrinCond1},
    {"nop 0x1/0x3ffff ALL", "swe .S 0x10000000/0xfffffffe FERRIN_UP", kFerrinCond1},
    {"nop 0x0/0x21ffe ALL", "swenr .S 0x10002000/0xfffffffe FERRIN_UP", kFerrinCond1},
    {"nop 0x0/0x21ffe ALL", "rint 0x10006000/0xfffffffc FERRIN_UP", kFerrinCond1},
    {"nop 0x0/0x21ffe ALL", "dint 0x10004000/0xfffffffc FERRIN_UP", kFerrinCond1},
    {"nop 0x0/0x21ffe ALL", "ddbg 0x10008000/0xfffffffc FERRIN_UP", kFerrinCond1},
    {"nop 0x0/0x21ffe ALL", "aborti 0x1041c000/0xfffffffc FERRIN_UP", kFerrinCond1},
    {"nop 0x0/0x21ffe ALL", "swbp 0x1001e000/0xff83fffc FERRIN_UP", kFerrinCond1},
    {"idle 0x1e000/0x3fffe ALL", "swbp 0x1001e000/0xff83fffc FERRIN_UP", kFerrinCond1},
    // MVC: one pattern, two register numberings.
    {"mvc 0x3e2/0xffe OLD", "mvc 0x3e2/0xffe FERRIN_UP",
     "each MVC row's accept takes only its own generation's register numbering"},
    {"mvc 0x3e2/0x3fffe NEW", "mvc 0x3e2/0xffe FERRIN_UP",
     "each MVC row's accept takes only its own generation's register numbering"},
    {"mvc 0x3a2/0xffe OLD", "mvc 0x3a2/0xffe FERRIN_UP",
     "each MVC row's accept takes only its own generation's register numbering"},
    {"mvc 0x3a2/0x3fffe NEW", "mvc 0x3a2/0xffe FERRIN_UP",
     "each MVC row's accept takes only its own generation's register numbering"},
    // .D forms that replace stores
    {"stb_i .D 0x3c/0x7c ALL", "addkb .D 0x1000003c/0xf000007c FERRIN_UP", kFerrinCond1},
    {"sth_i .D 0x5c/0x7c ALL", "addkh .D 0x1000005c/0xf000007c FERRIN_UP", kFerrinCond1},
    {"stw_i .D 0x7c/0x7c ALL", "addkw .D 0x1000007c/0xf000007c FERRIN_UP", kFerrinCond1},
    // .M
    {"dotp2_l .M 0x2f0/0x800ffc K3000_UP", "cmpyr .M 0x100002f0/0xf0000ffc FERRIN_UP", kFerrinCond1},
    {"dotp2 .M 0x330/0xffc K3000_UP", "cmpyr1 .M 0x10000330/0xf0000ffc FERRIN_UP", kFerrinCond1},
    {"mpyhi .M 0x530/0xffc K3000_UP", "ddotpl2r .M 0x10000530/0xf0000ffc FERRIN_UP", kFerrinCond1},
    {"mpyli .M 0x570/0xffc K3000_UP", "ddotph2r .M 0x10000570/0xf0000ffc FERRIN_UP", kFerrinCond1},
    {"mpy32u_l .M 0x630/0xffc FERRIN_UP", "ddotp4 .M 0x10000630/0xf0000ffc FERRIN_UP", kFerrinCond1},
    {"mpy32us_l .M 0x670/0xffc FERRIN_UP", "smpy32 .M 0x10000670/0xf0000ffc FERRIN_UP", kFerrinCond1},
    {"mpyspdp .M 0x5b0/0xffc LUMET_FP_UP", "ddotpl2 .M 0x100005b0/0xf0000ffc FERRIN_UP", kFerrinCond1},
    {"mpysp2dp .M 0x5f0/0xffc LUMET_FP_UP", "ddotph2 .M 0x100005f0/0xf0000ffc FERRIN_UP", kFerrinCond1},
};

TEST(DecodeChain, EveryOverlapOnEveryConfigurationIsIntended) {
  std::vector<const DecodeRow*> rows;
  const DecodeTables& tables = korrin_decode_tables;
  for (size_t s = 0; s < tables.chain_length; ++s)
    for (size_t i = 0; i < tables.chain[s]->count; ++i) rows.push_back(&tables.chain[s]->rows[i]);
  ASSERT_GT(rows.size(), 300u);

  std::set<std::pair<std::string, std::string>> intended, seen;
  for (const Intended& o : kIntended) EXPECT_TRUE(intended.insert({o.earlier, o.later}).second) << o.earlier;

  for (size_t i = 0; i < rows.size(); ++i) {
    for (size_t j = i + 1; j < rows.size(); ++j) {
      const DecodeRow& a = *rows[i];
      const DecodeRow& b = *rows[j];
      if (!patterns_meet(a, b)) continue;
      std::ostringstream configs;
      for (uint32_t c : ksim_test::kAllConfigs)
        if ((c & a.gate) && (c & b.gate)) configs << " 0x" << std::hex << c;
      if (configs.str().empty()) continue;
      const std::pair<std::string, std::string> pair{row_name(a), row_name(b)};
      seen.insert(pair);
      EXPECT_TRUE(intended.count(pair)) << "unlisted overlap on" << configs.str() << ":\n  " << pair.first
                                        << "\n  " << pair.second;
    }
  }
  for (const auto& pair : intended)
    EXPECT_TRUE(seen.count(pair)) << "listed overlap no longer occurs:\n  " << pair.first << "\n  " << pair.second;
}

}  // namespace

// The decoder walks only the rows chain_rows_for_word answers for a word: for words made from each
// row's pattern (its free bits random) and for random words, those rows are in chain order, and the
// ones whose pattern holds for the word are exactly the chain's rows that match it.
TEST(DecodeChain, TheRowsForAWordHoldEveryRowThatMatchesIt) {
  const DecodeTables& tables = korrin_decode_tables;
  std::map<const DecodeRow*, size_t> position;
  std::vector<const DecodeRow*> chain;
  for (size_t i = 0; i < tables.chain_length; ++i)
    for (size_t k = 0; k < tables.chain[i]->count; ++k) {
      position[&tables.chain[i]->rows[k]] = chain.size();
      chain.push_back(&tables.chain[i]->rows[k]);
    }
  std::mt19937 rng(35);
  std::vector<uint32_t> words;
  for (const DecodeRow* row : chain)
    for (int i = 0; i < 4; ++i) words.push_back(row->value | (static_cast<uint32_t>(rng()) & ~row->mask));
  for (int i = 0; i < 20000; ++i) words.push_back(static_cast<uint32_t>(rng()));
  const auto matches = [](const DecodeRow* row, uint32_t word) { return (word & row->mask) == row->value; };
  for (const uint32_t word : words) {
    SCOPED_TRACE(testing::Message() << "word 0x" << std::hex << word);
    const std::vector<const DecodeRow*>& rows = chain_rows_for_word(tables, word);
    std::vector<const DecodeRow*> kept, expected;
    for (size_t i = 0; i < rows.size(); ++i) {
      ASSERT_EQ(position.count(rows[i]), 1u);
      if (i) {
        ASSERT_LT(position[rows[i - 1]], position[rows[i]]);
      }
      if (matches(rows[i], word)) kept.push_back(rows[i]);
    }
    for (const DecodeRow* row : chain)
      if (matches(row, word)) expected.push_back(row);
    ASSERT_EQ(kept, expected);
  }
}

// The path profile's bound of a program's branches (path_branch_sites) counts every word that
// decodes with a path mark on any configuration: words made from each row's pattern (free bits
// random, under every condition field), decoded one by one.
class PathBranchRows : public ksim_test::DecodeWordTest {};

TEST_F(PathBranchRows, EveryMarkedWordIsCounted) {
  const DecodeTables& tables = korrin_decode_tables;
  std::mt19937 rng(59);
  uint32_t marked = 0;
  for (size_t s = 0; s < tables.chain_length; ++s) {
    for (size_t i = 0; i < tables.chain[s]->count; ++i) {
      const DecodeRow& row = tables.chain[s]->rows[i];
      for (const uint32_t config : ksim_test::kAllConfigs) {
        if (!(config & row.gate)) continue;
        for (uint32_t cond = 0; cond < 16; ++cond) {
          const uint32_t word = row.value | ((cond << 28 | (static_cast<uint32_t>(rng()) & 0x0FFFFFFFu)) & ~row.mask);
          decode(config, word);
          if (!rec_.path_mark) continue;
          ++marked;
          ASSERT_EQ(path_branch_sites(kPc, 4), 1u)
              << row_name(row) << " config 0x" << std::hex << config << " word 0x" << word;
        }
      }
    }
  }
  EXPECT_GT(marked, 100u);
}
