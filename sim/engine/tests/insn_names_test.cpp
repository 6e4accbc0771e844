/*
 * Checks the table that maps instruction ids to printed names. Selected ids are compared with
 * exact text, then a walk over the whole table checks that entries exist and where the compact
 * forms lie, and a last pass checks column widths. The tests only read the table, so their order
 * does not matter.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sim/engine/engine_state.h"

TEST(InsnNames, FixedEntries) {
  struct Case {
    uint16_t id;
    const char* text;
  };
  const Case cases[] = {
      {0x000, "unknown     "},          {0x001, "undecoded   "},
      {0x002, "abs       .L"},          {0x01B, "addaw_i   .D"},
      {0x01C, "addk      .S"},          {0x026, "and_i     .S"},
      {0x02C, "avg2      .M"},          {0x02D, "avgu4      .M"},
      {0x02E, "b         .S"},          {0x077, "mpy       .M"},
      {0x086, "mpyli     .M"},          {0x090, "MVC       .S AMR,"},
      {0x096, "MVC       .S NRP"},      {0x0B7, "MVC       .S ,AMR"},
      {0x0DD, "mvd       .M"},          {0x0DE, "mvk       .S"},
      {0x0DF, "mvklh     .S"},          {0x0E0, "mvk       .L"},
      {0x0E1, "mvk       .D"},          {0x0E2, "nointr    .S"},
      {0x0E3, "nop         "},          {0x0E4, "nop         "},
      {0x0E5, "idle        "},          {0x14D, "sub2      .S"},
      {0x191, "subsp_r   .S"},          {0x192, "compact header 32 bit"},
      {0x193, "cio_func"},              {0x194, "sim_exit"},
      {0x195, "sim_error"},             {0x196, "~add2_L"},
      {0x19B, "~add 1     .D"},         {0x1C5, "~mvc       .S ,ilc"},
      {0x1D1, "~nop"},                  {0x1F9, "~swbp"},
      {0x209, "~aborti"},               {0x20A, "add        .S"},
      {0x227, "efcmd      .S"},         {0x22D, "aborti       "},
      {0x232, "mark         "},         {0x233, "swbp         "},
  };
  // The comparison includes trailing blanks, so a change in padding alone fails here.
  for (const Case& c : cases) EXPECT_STREQ(insn_name_table[c.id], c.text) << "id " << c.id;
}

TEST(InsnNames, EveryEntryPresentAndCompactFormsCounted) {
  unsigned compact = 0;
  for (unsigned i = 0; i < INSN_NAME_COUNT; ++i) {
    // Asserting rather than expecting ends the test before strlen can read a null entry.
    ASSERT_NE(insn_name_table[i], nullptr) << i;
    ASSERT_GT(std::strlen(insn_name_table[i]), 0u) << i;
    if (insn_name_table[i][0] == '~') {
      ++compact;
      EXPECT_GE(i, 0x196u);
      EXPECT_LE(i, 0x209u);
    }
  }
  // Ids 0x196 to 0x209 are 116 values, so this count together with the two bounds means that the
  // compact forms fill the range without a gap.
  EXPECT_EQ(compact, 116u);
  EXPECT_EQ(INSN_NAME_COUNT, 0x234);
}

TEST(InsnNames, UnitEntriesOfTheFixedPointFormsArePaddedToTwelve) {
  // The 32-bit forms from abs to the single-precision subtracts print in twelve columns: the
  // mnemonic padded to ten, then the unit.
  for (unsigned i = 0x002; i <= 0x191; ++i) {
    const std::string t = insn_name_table[i];
    // MVC entries also name a control register, and 0x02D has one extra blank, which makes it
    // thirteen characters.
    if (t.rfind("MVC", 0) == 0 || i == 0x02D) continue;
    EXPECT_EQ(t.size(), 12u) << i << " '" << t << "'";
  }
}
