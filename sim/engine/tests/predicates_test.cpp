/*
 * Checks the functions that decide whether an instruction's condition holds, mostly by calling
 * them straight from their group tables by condition index. The direct calls take their input from
 * globals, so a test first sets the registers, loop state, mode or history and, where a record is
 * needed, points cur_insn at a hand-made one. The last test goes through issue and next_cycle
 * instead, to show when a register write reaches a condition.
 */
#include <gtest/gtest.h>

#include "sim/testsupport/encoder.h"
#include "sim/testsupport/engine_fixture.h"

using ksim_test::EngineTest;

namespace {

// Register tested by condition index 2 * k and 2 * k + 1.
const uint32_t kTested[6] = {32 + 0, 32 + 1, 32 + 2, 1, 2, 0};  // B0 B1 B2 A1 A2 A0

}  // namespace

TEST_F(EngineTest, PlainRegisterTests) {
  PredecodedInstruction r{};
  cur_insn = &r;
  for (uint32_t k = 0; k < 6; ++k) {
    // 0x80000000 has only its top bit set, so a test of the low bits or for a signed value above
    // zero would fail on it.
    for (uint32_t v : {0u, 1u, 0x80000000u}) {
      reg_file[kTested[k]] = v;
      EXPECT_EQ(pred_group_plain[2 + 2 * k](), v != 0) << k;
      EXPECT_EQ(pred_group_plain[3 + 2 * k](), v == 0) << k;
      // No other register decides it.
      for (uint32_t other : kTested)
        if (other != kTested[k]) reg_file[other] = 0x55;
      EXPECT_EQ(pred_group_plain[2 + 2 * k](), v != 0) << k;
      for (uint32_t other : kTested) reg_file[other] = 0;
    }
  }
  EXPECT_EQ(pred_group_plain[0](), 1);
  sploop.sploop_state = SPLOOP_LOADING;
  EXPECT_EQ(pred_group_plain[14](), 1);
  sploop.sploop_state = SPLOOP_IDLE;
  EXPECT_EQ(pred_group_plain[14](), 0);
  EXPECT_EQ(pred_group_plain[15], nullptr);
  EXPECT_EQ(pred_group_counting[15], nullptr);
  EXPECT_EQ(pred_group_privileged[15], nullptr);
  EXPECT_EQ(pred_group_history[14], nullptr);
  EXPECT_EQ(pred_group_history[15], nullptr);
  // Index 0 gives 0 in the history group, where the plain group gives 1.
  EXPECT_EQ(pred_group_history[0](), 0);
  EXPECT_EQ(pred_true(), 1);
  EXPECT_EQ(pred_never(), 0);
  sploop.iterations = 2;
  EXPECT_EQ(pred_loop_iterations(), 1);
  sploop.iterations = 0;
  EXPECT_EQ(pred_loop_iterations(), 0);
}

TEST_F(EngineTest, CountingPredicatesCountFalseConditionsWhileProfiling) {
  PcStats stats{};
  PredecodedInstruction r{};
  r.pc_stats = &stats;
  cur_insn = &r;
  reg_file[32] = 0;  // B0 = 0
  EXPECT_EQ(pred_group_counting[2](), 0);
  EXPECT_EQ(stats.false_predicate, 0u);  // profiling not active yet
  prof_enabled = 1;
  EXPECT_EQ(pred_group_counting[2](), 0);
  EXPECT_EQ(pred_group_counting[3](), 1);
  EXPECT_EQ(pred_group_counting[14](), 0);
  // Two false results count, index 2 with B0 at 0 and index 14; the true result of index 3 and the
  // call made before prof_enabled was set do not.
  EXPECT_EQ(stats.false_predicate, 2u);
  EXPECT_EQ(pred_group_counting[0], pred_always);
}

TEST_F(EngineTest, PrivilegedPredicatesCheckTheMode) {
  PredecodedInstruction r{};
  r.pc = 0x1234;
  cur_insn = &r;
  reg_file[1] = 5;  // A1
  EXPECT_EQ(pred_group_privileged[8](), 1);
  EXPECT_EQ(pred_group_privileged[9](), 0);
  EXPECT_EQ(pred_group_privileged[0](), 1);
  tsr_fields.cxm = 1;
  // A1 is still 5, so the condition itself holds and only the mode can end the run. The exit
  // happens in a child process, which lets the next check start from the same state.
  EXPECT_EXIT(pred_group_privileged[8](), ::testing::ExitedWithCode(1),
              "^Error \\[PC = 00001234\\]: Invalid exception code\n");
  EXPECT_EXIT(pred_group_privileged[0](), ::testing::ExitedWithCode(1), "Invalid exception code");
}

TEST_F(EngineTest, HistoryPredicatesReadTheRecordedRegisters) {
  PredecodedInstruction r{};
  cur_insn = &r;
  // Recording adds this delay to the slot and reading does not, so what slot 3 records is seen at
  // slot 7.
  engine_opts.spl_delay = 4;
  cur_ring_slot = 3;
  reg_file[32] = 9;  // B0 now
  record_register_history();  // entry (4 + 3) & 7 = 7
  EXPECT_EQ(register_history[7].B0, 9u);
  reg_file[32] = 0;
  cur_ring_slot = 7;
  EXPECT_EQ(pred_group_history[2](), 1);  // sees the recorded B0, not the current one
  EXPECT_EQ(pred_group_history[3](), 0);
  cur_ring_slot = 15;  // & 7 = 7 as well
  EXPECT_EQ(pred_group_history[2](), 1);
}

TEST_F(EngineTest, HistoryRecordsIfrOnlyAfterTheFirstCycle) {
  creg.IFR = 0x30;
  creg.ILC = 7;
  sploop.first_cycle = 1;
  record_register_history();
  EXPECT_EQ(register_history[4].IFR, 0u);
  EXPECT_EQ(register_history[4].ILC, 7u);
  sploop.first_cycle = 0;
  // The slot has not moved, so this call writes entry 4 again, now with IFR.
  record_register_history();
  EXPECT_EQ(register_history[4].IFR, 0x30u);
}

TEST_F(EngineTest, BreakpointPredicates) {
  PredecodedInstruction r{};
  r.pc = 0xABCD0;
  cur_insn = &r;
  EXPECT_EXIT(pred_group_plain[1](), ::testing::ExitedWithCode(1),
              "^sw breakpoint 1 \\(addr 000abcd0\\) not implemented\n$");
  EXPECT_EXIT(pred_group_counting[1](), ::testing::ExitedWithCode(1), "sw breakpoint 1 \\(addr");
  EXPECT_EXIT(pred_group_privileged[1](), ::testing::ExitedWithCode(1),
              "^sw breakpoint 4 not implemented\n$");
  EXPECT_EXIT(pred_group_history[1](), ::testing::ExitedWithCode(1),
              "^sw breakpoint 3 not implemented\n$");
}

TEST_F(EngineTest, RegisterWrittenByThePreviousCycleIsSeenByThePredicate) {
  code({enc::mvk_s(1, 0, 1), enc::mvk_s(0, 7, 5, enc::B0) | 1, enc::mvk_s(1, 0, 0),
        enc::mvk_s(0, 8, 6, enc::B0)});
  ksim_test::issue(kCodeBase);
  ksim_test::next_cycle();
  ksim_test::issue(kCodeBase + 4);  // B0 = 1 now
  ksim_test::issue(kCodeBase + 8);  // clears B0 one cycle later
  // The clear of B0 was issued first but takes effect only at next_cycle; if it were immediate,
  // register 8 would not receive 6.
  ksim_test::issue(kCodeBase + 12); // same packet: still sees B0 = 1
  ksim_test::next_cycle();
  EXPECT_EQ(reg_file[7], 5u);
  EXPECT_EQ(reg_file[8], 6u);
  EXPECT_EQ(reg_file[32], 0u);
}
