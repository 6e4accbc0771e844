#include <gtest/gtest.h>

#include "sim/testsupport/engine_fixture.h"

using ksim_test::EngineTest;

TEST_F(EngineTest, AmrUnpackAndPack) {
  creg.AMR = 0x00050001;  // A4 circular with BK0 = 5
  amr_unpack();
  EXPECT_EQ(amr_mode[4], 1u);
  EXPECT_EQ(amr_block_field[1], 5u);
  EXPECT_EQ(circ_mask_table[amr_block_field[amr_mode[4]]], 0x3Fu);
  EXPECT_EQ(amr_mode[0], 0u);
  EXPECT_EQ(amr_mode[40], 0u);
  creg.AMR = 0x03FFFFFF;
  amr_unpack();
  for (uint32_t r : {4u, 5u, 6u, 7u, 36u, 37u, 38u, 39u}) EXPECT_EQ(amr_mode[r], 3u) << r;
  EXPECT_EQ(amr_block_field[2], 31u);
  creg.AMR = 0;
  amr_pack();
  EXPECT_EQ(creg.AMR, 0x03FFFFFFu);
  EXPECT_EQ(circ_mask_table[31], 0xFFFFFFFFu);
  EXPECT_EQ(circ_mask_table[0], 1u);
}

// The per-register block mask that the address paths read must follow every AMR word, including a
// register that goes back to linear and a block field that changes under an unchanged mode.
TEST_F(EngineTest, CircularMaskFollowsEveryAmrWord) {
  for (uint32_t r = 0; r < REG_COUNT; ++r) EXPECT_EQ(amr_circ_mask[r], 0xFFFFFFFFu) << r;
  const uint32_t words[] = {0x00050001, 0x03FFFFFF, 0x0146A5C9, 0x00A3003A, 0x00A50E3A, 0x00000000,
                            0x03E0FF00, 0x001F5555, 0x02800000 | 0xAAAA};
  for (const uint32_t amr : words) {
    creg.AMR = amr;
    amr_unpack();
    for (uint32_t r = 0; r < REG_COUNT; ++r) {
      const uint32_t n = r % REG_B0;
      uint32_t expected = 0xFFFFFFFFu;
      if (n >= 4 && n <= 7) {
        const uint32_t mode = amr >> ((r >= REG_B0 ? 8 : 0) + 2 * (n - 4)) & 3;
        const uint32_t field = mode == 1 ? (amr >> 16 & 31) : mode == 2 ? (amr >> 21 & 31) : 31;
        expected = field == 31 ? 0xFFFFFFFFu : (2u << field) - 1;
      }
      EXPECT_EQ(amr_circ_mask[r], expected) << std::hex << "AMR " << amr << " register " << std::dec << r;
    }
  }
  clear_engine_state();
  for (uint32_t r = 0; r < REG_COUNT; ++r) EXPECT_EQ(amr_circ_mask[r], 0xFFFFFFFFu) << r;
}

TEST_F(EngineTest, CsrFieldsRoundTrip) {
  creg.CSR = 0x12345A5B;
  creg.ITSR = 0xFFFF;
  csr_unpack();
  EXPECT_EQ(csr_fields.cpuid, 0x12u);
  EXPECT_EQ(csr_fields.revid, 0x34u);
  EXPECT_EQ(csr_fields.pwrd, 0x16u);
  EXPECT_EQ(csr_fields.sat, 1u);
  EXPECT_EQ(csr_fields.en, 0u);
  EXPECT_EQ(csr_fields.pcc, 2u);
  EXPECT_EQ(csr_fields.dcc, 6u);
  EXPECT_EQ(csr_fields.pgie, 1u);
  EXPECT_EQ(csr_fields.gie, 1u);
  EXPECT_EQ(creg.ITSR, 0xFFFFu);  // bit 0 takes PGIE
  creg.CSR = 0;
  csr_pack();
  EXPECT_EQ(creg.CSR, 0x12345A5Bu);
  creg.CSR = 0x1;
  csr_unpack();
  EXPECT_EQ(creg.ITSR, 0xFFFEu);
}

TEST_F(EngineTest, TsrGeeCannotBeClearedByAWrite) {
  creg.TSR = 0x4;
  tsr_unpack();
  EXPECT_EQ(tsr_fields.gee, 1u);
  creg.TSR = 0;
  tsr_unpack();
  EXPECT_EQ(tsr_fields.gee, 1u);
}

TEST_F(EngineTest, TsrPackAddsTheRecentBranchTest) {
  creg.TSR = 0x46DA;  // SPLX, EXC, INT, CXM 3, DBGM, XEN, SGIE
  tsr_unpack();
  last_branch_cycle = 100;
  core_cycle_count = 105;  // fifth core cycle after the branch
  tsr_pack();
  EXPECT_EQ(creg.TSR, 0x46DAu | 0x8000u);
  core_cycle_count = 106;
  tsr_pack();
  EXPECT_EQ(creg.TSR, 0x46DAu);
  csr_fields.gie = 1;
  tsr_pack();
  EXPECT_EQ(creg.TSR, 0x46DBu);
}

TEST_F(EngineTest, CsrAndTsrMarkedTogetherLeaveGieFromTsr) {
  post_delayed_write(&creg.CSR, 0x1, 1);
  post_delayed_write(&creg.TSR, 0x0, 1);
  creg_dirty |= CREG_CSR | CREG_TSR;
  drain_delayed_writes();
  unpack_dirty_control_registers();
  EXPECT_EQ(csr_fields.gie, 0u);
  EXPECT_EQ(creg_dirty, 0u);
}

TEST_F(EngineTest, FloatingPointControlFields) {
  // FADCR: per side nine flags in bits 0-8 and RMODE in bits 9-10; field 0 is RMODE, field k is
  // bit 9 - k.
  creg.FADCR = 0xF800F800u | (0x2u << 9) | 0x100u | (0x3u << 25) | (0x1u << 16);
  fadcr_unpack();
  EXPECT_EQ(fadcr_fields[0][0], 2u);
  EXPECT_EQ(fadcr_fields[1][0], 1u);  // bit 8 (UNDER)
  EXPECT_EQ(fadcr_fields[9][0], 0u);
  EXPECT_EQ(fadcr_fields[0][1], 3u);
  EXPECT_EQ(fadcr_fields[9][1], 1u);  // bit 0 (NAN1) of the B half
  creg.FADCR = 0xF800F800u;  // reserved bits kept by the pack
  fadcr_fields[0][0] = 1;
  fadcr_pack();
  EXPECT_EQ(creg.FADCR, 0xF800F800u | (1u << 9) | 0x100u | (0x3u << 25) | (0x1u << 16));
  creg.FMCR = 0x00000001;
  fmcr_unpack();
  EXPECT_EQ(fmcr_fields[9][0], 1u);
  // FAUCR: eleven flags, field k = bit 10 - k.
  creg.FAUCR = (1u << 10) | (1u << 16);
  faucr_unpack();
  EXPECT_EQ(faucr_fields[0][0], 1u);
  EXPECT_EQ(faucr_fields[10][1], 1u);
  EXPECT_EQ(faucr_fields[10][0], 0u);
  creg.FAUCR = 0xF800F800u;
  faucr_pack();
  EXPECT_EQ(creg.FAUCR, 0xF800F800u | (1u << 10) | (1u << 16));
}

TEST_F(EngineTest, HighestPriorityPendingInterrupt) {
  creg.ISTP = 0xFFFFFFFF;
  creg.IFR = 0x0014;
  creg.ier_effective = 0x0015;
  update_hpeint();
  EXPECT_EQ(creg.ISTP, 0xFFFFFC00u | (2u << 5));
  creg.ier_effective = 0x0011;
  update_hpeint();
  EXPECT_EQ(creg.ISTP, 0xFFFFFC00u | (4u << 5));
  creg.ier_effective = 0x0001;
  update_hpeint();
  EXPECT_EQ(creg.ISTP, 0xFFFFFC00u);
  creg.IFR = 0x10000;  // above interrupt 15: not considered
  creg.ier_effective = 0xFFFFFFFF;
  update_hpeint();
  EXPECT_EQ(creg.ISTP, 0xFFFFFC00u);
}
