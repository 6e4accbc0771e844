// The loop buffer through the Ferrin run loop: hand-encoded SPLOOP loops in the flat test memory,
// run until the exit address; the counters the loop bodies keep show how often each body
// instruction issued, the engine's counters how it issued.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/engine/loop_buffer.h"
#include "sim/engine/path_profile.h"
#include "sim/isa/basic_handlers.h"
#include "sim/isa/sploop_handlers.h"
#include "sim/engine/tests/run_loop_fixture.h"
#include "sim/testsupport/int_encoder.h"

namespace {

// The loop forms (condition field 0: unconditional).
uint32_t sploop_word(uint32_t ii) { return enc::Word(0x38000).dst(ii - 1); }
uint32_t sploopd(uint32_t ii) { return enc::Word(0x3A000).dst(ii - 1); }
uint32_t sploopw(uint32_t ii, uint32_t cond) { return enc::Word(0x3E000).dst(ii - 1).cond(cond); }
uint32_t spkernel(uint32_t field = 0) { return enc::Word(0x34000).field(22, 6, field); }
uint32_t spkernelr() { return enc::Word(0x36000); }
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

// The profiling steps of a SPLOOP-mode cycle: the fetch step records each instruction it fetches
// from memory as a fetch of the interval profiles (without a program cache) and as a fetch of its
// line in the conflict graph, whether it issues, is recorded or passes; an instruction issued from
// the buffer takes neither, nor a path-profiling step (here a conditional branch, never taken, in
// the body).
std::vector<uint32_t> fetch_pcs, graph_lines;
void record_fetch_pc(uint32_t) { fetch_pcs.push_back(PC); }
void record_graph_line(uint32_t line) { graph_lines.push_back(line); }
void no_close() {}

TEST_F(LoopBufferTest, FetchedInstructionsTakeTheProfilingStepsBufferedOnesNone) {
  restart_profiling(ISA_CFG_FERRIN, 1);
  engine_opts.path_depth = 1;
  path_profile_reset(0);
  engine_opts.time_prof = true;
  engine_opts.time_prof_interval = 1000000;
  interval_close_hook = no_close;
  interval_fetch_hook = record_fetch_pc;
  cgraph_line_mask = ~3u;  // a line a word
  cgraph_last_line = ~0u;
  cgraph_access_hook = record_graph_line;
  fetch_pcs.clear();
  graph_lines.clear();
  // SPLOOP 1, a body of two cycles: [A2] b (A2 is 0), then B6 counts beside SPKERNEL; a NOP after.
  run_ferrin_program({sploop_word(1), enc::b_s(0x10).cond(enc::A2), par(count_b6()), spkernel(), enc::nop()}, 3, 3);
  interval_close_hook = nullptr;
  interval_fetch_hook = nullptr;
  cgraph_line_mask = cgraph_last_line = 0;
  cgraph_access_hook = nullptr;
  EXPECT_EQ(reg_file[B6], 3u);
  // Each instruction once: the loop start (a normal cycle), the body and SPKERNEL (the fetch step),
  // the NOP and the exit (fetched after the loop).
  const std::vector<uint32_t> every_word = {kCodeBase, kCodeBase + 4, kCodeBase + 8, kCodeBase + 12, kCodeBase + 16,
                                            kCodeBase + 20};
  EXPECT_EQ(fetch_pcs, every_word);
  // The exit's handler ends the run before anything counts it.
  EXPECT_EQ(graph_lines, std::vector<uint32_t>(every_word.begin(), every_word.end() - 1));
  const PcStats* branch = insn_store_entry(kCodeBase + 4)->pc_stats;
  ASSERT_NE(branch, nullptr);
  EXPECT_EQ(branch->executions, 3u);
  EXPECT_EQ(branch->path_counts, nullptr);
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

// Hand-made records reach what no encoding can: an interval of 0, and a body that never ends.
TEST_F(LoopBufferTest, IntervalZeroIsAnErrorNotADivision) {
  PredecodedInstruction& r = place(kCodeBase, exec_sploop, 0, false);
  r.predicate = pred_never;
  r.const0 = 0;
  exit_at(kCodeBase + 4);
  reset_ferrin();
  EXPECT_EXIT(run(run_ferrin), ::testing::ExitedWithCode(1), "");
}

TEST_F(LoopBufferTest, BodyWithoutSpkernelStopsAtTheLongestBody) {
  // SPLOOP 1, then NOPs of 256 cycles each that the buffer does not record: the body is still
  // open after 0x7FFF cycles.
  exit_at(kCodeBase + 0x400);
  mem_->poke32(kCodeBase, sploop_word(1));
  for (uint32_t pc = kCodeBase + 4; pc < kCodeBase + 0x400; pc += 4) {
    PredecodedInstruction& r = place(pc, exec_nop_plain, 0, false);
    r.predicate = pred_true;
    r.nop_cycles = 255;
    r.loop_buffer_ok = 0;
  }
  reset_ferrin();
  set_ilc(3, 3);
  EXPECT_EXIT(run(run_ferrin), ::testing::ExitedWithCode(255),
              "SPLOOP \\[00001000\\]: no SPKERNEL within 32767 cycles of the loop body");
}

// Exceptions A and B: a reload at the end of the kernel (SPKERNELR, a [B0] loop start whose B0
// the history shows set) while the loop's own drain runs.
TEST_F(LoopBufferTest, ReloadWithoutIterationsWhileDrainingIsExceptionB) {
  program({enc::Word(0x38000).cond(enc::B0), count_a5(), par(count_b6()), spkernelr(), enc::nop()});
  reset_ferrin();
  set_ilc(3, 3);
  reg_file[REG_B0] = 1;
  creg.RILC = 0;
  for (RegisterHistoryEntry& h : register_history) h.B0 = 1, h.RILC = 0;
  EXPECT_EXIT(run(run_ferrin), ::testing::ExitedWithCode(255),
              "SPLOOP \\[00001000\\]: Draining while draining exception B\n$");
}

TEST_F(LoopBufferTest, ReloadThatNeedsASecondDrainIsExceptionA) {
  // A body of four cycles at ii 1 drains for three. Three iterations end the loop while the body
  // is still being recorded: the drain has run one cycle when the kernel ends and the reload of
  // one iteration comes, two cycles too early.
  program({enc::Word(0x38000).cond(enc::B0), count_a5(), enc::nop(2), par(count_b6()), spkernelr(), enc::nop()});
  reset_ferrin();
  set_ilc(3, 3);
  reg_file[REG_B0] = 1;
  creg.RILC = 1;
  for (RegisterHistoryEntry& h : register_history) h.B0 = 1, h.RILC = 1;
  EXPECT_EXIT(run(run_ferrin), ::testing::ExitedWithCode(255),
              "SPLOOP \\[00001000\\]: Draining while draining exception A\ntime_to_drain 2 > \\(1 \\* \\(0 \\+ 1\\)\\)");
}

// A loop whose kernel ends with a reload pending ([B0] SPLOOP, B0 set) stays in SPLOOP mode; the
// code after it clears B0, and its SPMASKR starts a new pass of RILC iterations from the buffer,
// after which the reload test (B0 now clear) lets the loop end.
TEST_F(LoopBufferTest, SpmaskrReloadsTheBufferForRilcIterations) {
  const uint32_t spmaskr = enc::Word(0x32000);
  program({enc::Word(0x38000).cond(enc::B0), count_a5(), par(count_b6()), spkernel(), enc::mvk_l(1, 0, 0),
           enc::nop(5), spmaskr, enc::nop(5), enc::nop(5), enc::nop()});
  reset_ferrin();
  set_ilc(3, 3);
  reg_file[REG_B0] = 1;
  creg.RILC = 2;
  for (RegisterHistoryEntry& h : register_history) h.B0 = 1, h.RILC = 2;
  run(run_ferrin);
  EXPECT_EQ(reg_file[A5], 3u + 2u);
  EXPECT_EQ(reg_file[B6], 3u + 2u);
  EXPECT_EQ(reg_file[REG_B0], 0u);
  EXPECT_EQ(sploop.sploop_state, SPLOOP_IDLE);
}

// The halt request: a handler of the kernel that raises it makes the run loop return at once.
void halt_on_third_issue() {
  static uint32_t issues;
  if (cur_insn->const0 == 0) issues = 0, cur_insn->const0 = 1;  // a fresh record: count anew
  if (++issues == 3) halt_request = 2;
  reg_file[5] = issues;
}

TEST_F(LoopBufferTest, HaltRequestInTheKernelReturnsFromTheRunLoop) {
  program({sploop_word(1), enc::nop(), par(count_b6()), spkernel(), enc::nop()});
  PredecodedInstruction& r = place(kCodeBase + 4, halt_on_third_issue, 0x08, false);
  r.predicate = pred_true;
  r.loop_buffer_ok = 1;
  r.const0 = 0;
  reset_ferrin();
  set_ilc(10, 10);
  bool returned = false;
  try {
    run_ferrin(-1, 1);
    returned = true;
  } catch (const RunStopped&) {
  }
  EXPECT_TRUE(returned);
  EXPECT_EQ(reg_file[A5], 3u);
  EXPECT_EQ(halt_request, 1u);
  EXPECT_NE(sploop.sploop_state, SPLOOP_IDLE);  // stopped inside the loop
}

// Interrupts inside a loop. Interrupt 4 is raised at the start; the run ends at its vector.
class LoopInterruptTest : public LoopBufferTest {
 protected:
  // Runs the program in memory from reset with ILC = iterations and interrupt 4 pending (vectors
  // at 0x1800, interrupts enabled).
  void run_with_interrupt_pending(uint32_t iterations) {
    reset_ferrin();
    set_ilc(iterations, iterations);
    ksim_test::pend_interrupt_4();
    run(run_ferrin);
  }
  void run_with_interrupt(uint32_t n) {
    program({sploop_word(1), count_a5(), par(count_b6()), spkernel(), enc::nop(), enc::nop(), enc::nop()});
    exit_at(0x1800 + 4 * 32);
    run_with_interrupt_pending(n);
  }
};

TEST_F(LoopInterruptTest, MoreIterationsThanStagesDrainAndReturnToTheLoopStart) {
  run_with_interrupt(20);
  EXPECT_EQ(stats_block.interrupts[4], 1u);
  EXPECT_EQ(creg.IRP, kCodeBase);  // the loop starts again on return
  EXPECT_GT(reg_file[A5], 0u);
  EXPECT_LT(reg_file[A5], 20u);
  EXPECT_EQ(reg_file[B6], reg_file[A5]);  // the drain finished every iteration begun
  EXPECT_EQ(reg_file[A5] + creg.ILC, 20u);  // ILC holds the iterations left
  EXPECT_EQ(sploop.sploop_state, SPLOOP_IDLE);
}

TEST_F(LoopInterruptTest, FewerIterationsThanStagesFinishTheLoopFirst) {
  run_with_interrupt(2);
  EXPECT_EQ(stats_block.interrupts[4], 1u);
  EXPECT_NE(creg.IRP, kCodeBase);
  EXPECT_GT(creg.IRP, kCodeBase + 0xC);  // after the loop
  EXPECT_EQ(reg_file[A5], 2u);
  EXPECT_EQ(reg_file[B6], 2u);
}

// An interrupt due just before the packet that holds SPLOOP waits for the loop: without the hold-off
// it would be taken with the SPLOOP as return address before any iteration; held off, it is taken
// by draining the running loop, with the loop start as return address all the same.
TEST_F(LoopInterruptTest, InterruptDueBeforeTheLoopStartIsHeldOff) {
  // Interrupt 4, raised at the start, is due after the sixth packet. The look-ahead sees two
  // packets: with six or seven NOPs in front the SPLOOP is among them and the interrupt waits for
  // the loop; with eight it is taken at the seventh NOP, before the loop.
  for (uint32_t nops : {6u, 7u, 8u}) {
    SCOPED_TRACE(nops);
    restart(ISA_CFG_FERRIN);
    uint32_t pc = kCodeBase;
    for (uint32_t i = 0; i < nops; ++i, pc += 4) mem_->poke32(pc, enc::nop());
    const uint32_t loop_pc = pc;
    for (uint32_t w : {sploop_word(1), count_a5(), par(count_b6()), spkernel(), enc::nop(), enc::nop()})
      mem_->poke32(pc, w), pc += 4;
    exit_at(0x1800 + 4 * 32);
    run_with_interrupt_pending(20);
    EXPECT_EQ(stats_block.interrupts[4], 1u);
    if (nops < 8) {
      EXPECT_EQ(creg.IRP, loop_pc);  // drained out of the running loop
      EXPECT_GT(reg_file[A5], 0u);
      EXPECT_EQ(reg_file[A5] + creg.ILC, 20u);
    } else {
      EXPECT_EQ(creg.IRP, kCodeBase + 0x18);
      EXPECT_EQ(reg_file[A5], 0u);  // the loop never started
    }
  }
}

// The interrupt returns into the loop: the loop starts again from its start with the iterations
// left, and what SPMASK kept out of the buffer (issued once when fetched) is skipped this time.
TEST_F(LoopInterruptTest, ReturnRestartsTheLoopAndSkipsTheMaskedInstruction) {
  const uint32_t spmask_s1 = enc::Word(0x30000).field(20, 1, 1);
  const uint32_t count_a7 = enc::addk_s(1).dst(7);
  program({sploop_word(1), par(spmask_s1), par(count_a7), count_b6(), par(count_a5()), spkernel(), enc::nop(),
           enc::nop()});
  mem_->poke32(0x1880, enc::b_return_s(6));  // B IRP at the vector of interrupt 4
  mem_->poke32(0x1884, enc::nop(6));
  run_with_interrupt_pending(20);
  EXPECT_EQ(stats_block.interrupts[4], 1u);
  EXPECT_EQ(reg_file[A5], 20u);
  EXPECT_EQ(reg_file[B6], 20u);
  EXPECT_EQ(creg.IRP, kCodeBase);  // taken inside the loop, returned to its start
  EXPECT_EQ(reg_file[7], 1u);      // the masked ADDK ran in the first start only
}

}  // namespace
