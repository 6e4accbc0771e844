// The loop buffer through the Ferrin run loop: hand-encoded SPLOOP loops in the flat test memory,
// run until the exit address; the counters the loop bodies keep show how often each body
// instruction issued, the engine's counters how it issued.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/engine/loop_buffer.h"
#include "sim/engine/tests/run_loop_fixture.h"
#include "sim/testsupport/int_encoder.h"

namespace {

// The loop forms (condition field 0: unconditional).
uint32_t sploop_word(uint32_t ii) { return enc::Word(0x38000).dst(ii - 1); }
uint32_t sploopd(uint32_t ii) { return enc::Word(0x3A000).dst(ii - 1); }
uint32_t sploopw(uint32_t ii, uint32_t cond) { return enc::Word(0x3E000).dst(ii - 1).cond(cond); }
uint32_t spkernel(uint32_t field = 0) { return enc::Word(0x34000).field(22, 6, field); }
uint32_t par(uint32_t word) { return word | 1; }
// Counters of the bodies: ADDK .S1 1, A5 and ADDK .S2 1, B6; A1 -= 1.
uint32_t count_a5() { return enc::addk_s(1).dst(5); }
uint32_t count_b6() { return enc::addk_s(1).dst(6).side(1); }
uint32_t dec_a1() { return enc::addk_s(-1).dst(1); }

constexpr uint32_t A1 = 1, A5 = 5, B6 = 32 + 6;

class LoopBufferTest : public RunLoopTest {
 protected:
  LoopBufferTest() : RunLoopTest(ISA_CFG_FERRIN) {}

  // The loop counter as the loop start will find it: in ILC and in every history entry.
  void set_ilc(uint32_t n, uint32_t history) {
    creg.ILC = n;
    for (RegisterHistoryEntry& h : register_history) h.ILC = history;
  }
  void run_ferrin_program(const std::vector<uint32_t>& words, uint32_t ilc, uint32_t history_ilc) {
    uint32_t pc = kCodeBase;
    for (uint32_t w : words) mem_->poke32(pc, w), pc += 4;
    exit_at(pc);
    reset_ferrin();
    set_ilc(ilc, history_ilc);
    run(run_ferrin);
  }
};

// SPLOOP 1, a body of two cycles (one instruction each, the second beside SPKERNEL).
std::vector<uint32_t> two_cycle_body() { return {sploop_word(1), count_a5(), par(count_b6()), spkernel(), enc::nop()}; }

TEST_F(LoopBufferTest, CountedLoopIssuesEveryBodyInstructionOncePerIteration) {
  for (uint32_t n : {1u, 2u, 5u, 9u}) {
    SCOPED_TRACE(n);
    restart(ISA_CFG_FERRIN);
    run_ferrin_program(two_cycle_body(), n, n);
    EXPECT_EQ(reg_file[A5], n);
    EXPECT_EQ(reg_file[B6], n);
    EXPECT_EQ(sploop.sploop_state, SPLOOP_IDLE);
    // The body was fetched once and recorded; from the cycle it is recorded in, an instruction
    // issues from the buffer: every issue of the body is a buffer issue.
    EXPECT_EQ(loop_buffer_insts, 2 * n);
    EXPECT_EQ(tsr_fields.splx, 0u);
  }
}

TEST_F(LoopBufferTest, ZeroIterationsRecordTheBodyAndIssueNothing) {
  run_ferrin_program(two_cycle_body(), 0, 0);
  EXPECT_EQ(reg_file[A5], 0u);
  EXPECT_EQ(reg_file[B6], 0u);
  EXPECT_EQ(loop_buffer_insts, 0u);
  EXPECT_EQ(sploop.sploop_state, SPLOOP_IDLE);
  EXPECT_EQ(sploop.entry_count[0], 2u);  // recorded, disabled
  EXPECT_EQ(sploop.entries[0][0].enabled, 0u);
}

TEST_F(LoopBufferTest, BodyOfIiPlusOneCyclesHasTwoStages) {
  // SPLOOP 2: A5 in body cycle 0, a NOP cycle, B6 beside SPKERNEL in cycle 2.
  for (uint32_t n : {1u, 4u}) {
    SCOPED_TRACE(n);
    restart(ISA_CFG_FERRIN);
    run_ferrin_program({sploop_word(2), count_a5(), enc::nop(), par(count_b6()), spkernel(), enc::nop()}, n, n);
    EXPECT_EQ(reg_file[A5], n);
    EXPECT_EQ(reg_file[B6], n);
    EXPECT_EQ(sploop.length, 3u);
    EXPECT_EQ(sploop.ii, 2u);
  }
}

TEST_F(LoopBufferTest, SploopdTakesItsCountFromIlcItself) {
  // The history says 0 (an ordinary SPLOOP would not run); SPLOOPD reads ILC after its first
  // cycle and tests it only after its delay: the iterations it starts meanwhile come on top.
  run_ferrin_program({sploopd(1), count_a5(), par(count_b6()), spkernel(), enc::nop()}, 6, 0);
  EXPECT_EQ(reg_file[A5], 6u + engine_opts.spl_delay);
  EXPECT_EQ(reg_file[B6], 6u + engine_opts.spl_delay);
  restart(ISA_CFG_FERRIN);
  run_ferrin_program(two_cycle_body(), 6, 0);
  EXPECT_EQ(reg_file[A5], 0u);
}

TEST_F(LoopBufferTest, SploopwEndsWhenItsConditionFailsWithoutAnEpilog) {
  // [A1] SPLOOPW 1: A1 counts down in body cycle 0, B6 counts in cycle 1.
  program({sploopw(1, enc::A1), dec_a1(), par(count_b6()), spkernel(), enc::nop()});
  reset_ferrin();
  reg_file[A1] = 8;
  for (RegisterHistoryEntry& h : register_history) h.A1 = 8;
  run(run_ferrin);
  EXPECT_EQ(sploop.sploop_state, SPLOOP_IDLE);
  EXPECT_EQ(sploop.kind, 2u);
  // The condition is the history's A1 some cycles back: the loop overshoots A1 = 0, and the
  // second stage of the iterations in flight never issues (no epilog).
  const uint32_t decrements = 8 - reg_file[A1];
  EXPECT_GT(decrements, 0u);
  EXPECT_EQ(reg_file[B6], decrements - 1);
}

TEST_F(LoopBufferTest, LoopStartWhileALoopRunsIsFatal) {
  program({sploop_word(1), sploop_word(1), par(count_b6()), spkernel(), enc::nop()});
  reset_ferrin();
  set_ilc(3, 3);
  EXPECT_EXIT(run(run_ferrin), ::testing::ExitedWithCode(1), "PC == 00001004");
}

TEST_F(LoopBufferTest, BodyNoLongerThanTheIntervalIsFatal) {
  program({sploop_word(2), count_a5(), par(count_b6()), spkernel(), enc::nop()});
  reset_ferrin();
  set_ilc(3, 3);
  EXPECT_EXIT(run(run_ferrin), ::testing::ExitedWithCode(1), "");
}

TEST_F(LoopBufferTest, NinthEntryOfARowStopsTheRun) {
  // SPLOOP 1: every body cycle records into row 0; five instructions a cycle overflow it in the
  // second.
  const uint32_t a = count_a5(), b = count_b6();
  const uint32_t l1 = enc::l_op(0x03).dst(7).src2(7).src1(7), l2 = enc::l_op(0x03).side(1).dst(7).src2(7).src1(7);
  const uint32_t d1 = enc::mvk_d(0, 8, 1);
  program({sploop_word(1), par(a), par(b), par(l1), par(l2), d1, par(a), par(b), par(l1), par(l2), par(d1), spkernel(),
           enc::nop()});
  reset_ferrin();
  set_ilc(3, 3);
  EXPECT_EXIT(run(run_ferrin), ::testing::ExitedWithCode(255),
              "SPLOOP \\[00001000\\]: more than 8 instructions in loop buffer row 0");
}

TEST_F(LoopBufferTest, BranchLandingInTheKernelEndsTheLoop) {
  // SPLOOP 1 with a body of 2 cycles: a branch to 0x1040 in cycle 0 (issued from the buffer each
  // iteration), B6 counts in cycle 1. The branch lands five cycles after the first issue.
  program({sploop_word(1), enc::b_s(0x10), par(count_b6()), spkernel(), enc::nop()});
  exit_at(kCodeBase + 0x40);
  reset_ferrin();
  set_ilc(20, 20);
  run(run_ferrin);
  EXPECT_EQ(PC, kCodeBase + 0x40);
  EXPECT_EQ(sploop.sploop_state, SPLOOP_IDLE);
  EXPECT_LT(reg_file[B6], 20u);
  EXPECT_GT(reg_file[B6], 0u);
}

TEST_F(LoopBufferTest, LookaheadHoldsAnInterruptOffUntilTheLoopStarts) {
  // A NOP, then SPLOOP: an interrupt due while the SPLOOP is next is held off.
  program({enc::nop(), sploop_word(1), count_a5(), par(count_b6()), spkernel(), enc::nop()});
  reset_ferrin();
  set_ilc(2, 2);
  PC = kCodeBase + 4;
  EXPECT_EQ(loop_start_lookahead(), 1u);
  EXPECT_EQ(PC, kCodeBase + 4);
  PC = kCodeBase + 0x14;
  EXPECT_EQ(loop_start_lookahead(), 0u);
  PC = kCodeBase;
  EXPECT_EQ(loop_start_lookahead(), 2u);  // one packet ahead
  nop_counter = 2;
  EXPECT_EQ(loop_start_lookahead(), 0u);  // a long NOP: the interrupt is taken at once
}

}  // namespace
