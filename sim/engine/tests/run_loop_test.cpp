// Run loops, resets, conflicts, interrupts and signal handlers on hand-encoded programs in the flat
// test memory. A run ends at the exit address, whose handler throws back into the test.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "sim/engine/run_loop.h"
#include "sim/frontend/stats_report.h"
#include "sim/testsupport/encoder.h"
#include "sim/testsupport/engine_fixture.h"

namespace {

struct RunStopped {};
int stop_run() { throw RunStopped{}; }

class RunLoopTest : public ksim_test::EngineTest {
 protected:
  explicit RunLoopTest(uint32_t isa = ISA_CFG_K3000) : EngineTest(isa) {}

  void SetUp() override {
    EngineTest::SetUp();
    saved_exit_ = sim_exit_handler;
    sim_exit_handler = stop_run;
    stats_clear();
    std::memset(unit_use_table, 0, sizeof unit_use_table);
    opt_noerror = 0;
    opt_mem_banks = 0;
    bank_index_mask = bank_index_shift = 0;
    opt_cpu_id = opt_cpu_revision = -1;
    l1p_cache = nullptr;
    interrupt_mask_ptr = &creg.ier_effective;
    PC = kCodeBase;
  }
  void TearDown() override {
    sim_exit_handler = saved_exit_;
    exit_bp_addr = 0xFFFFFFFFu;
    EngineTest::TearDown();
  }

  // Program words from kCodeBase; the run stops when it reaches the word after them.
  void program(std::initializer_list<uint32_t> words) {
    code(words);
    exit_bp_addr = kCodeBase + 4 * static_cast<uint32_t>(words.size());
    mem_->poke32(exit_bp_addr, enc::nop());
  }
  template <typename Loop>
  void run(Loop loop) {
    try {
      loop(-1, 1);
    } catch (const RunStopped&) {
    }
  }

  Handler saved_exit_ = nullptr;
};

uint32_t par(uint32_t word) { return word | 1; }
// MPYH .M1X A4, A5, B3: reads B3 over the cross path (every generation).
uint32_t mpyh_cross() { return enc::Word(0x080).dst(4).src1(5).src2(3).x(1); }

TEST_F(RunLoopTest, OneInstructionPacketCostsOneCycle) {
  program({enc::mvk_s(0, 3, 77)});
  reset_k3000();
  run(run_k3000);
  EXPECT_EQ(reg_file[3], 77u);
  EXPECT_EQ(cycle_count, 1.0);
  EXPECT_EQ(core_cycle_count, 1.0);
  EXPECT_EQ(stats_block.cycles, 1.0);
  EXPECT_EQ(stats_block.issue_histogram[0x08], 1u);
  EXPECT_EQ(insts_executed, 1u);
  EXPECT_EQ(stats_block.execute_packets, 1u);
  EXPECT_EQ(previous_pc, kCodeBase);
}

TEST_F(RunLoopTest, MultiCycleNopSpendsCyclesWithoutIssue) {
  program({enc::nop(5), enc::mvk_s(0, 1, 1)});
  reset_k3000();
  run(run_k3000);
  EXPECT_EQ(cycle_count, 6.0);
  EXPECT_EQ(core_cycle_count, 6.0);
  EXPECT_EQ(stats_block.issue_histogram[0], 5u);  // the NOP packet and its four extra cycles
  EXPECT_EQ(stats_block.execute_packets, 2u);
  EXPECT_EQ(insts_executed, 2u);
}

TEST_F(RunLoopTest, ParallelInstructionsIssueInOneCycleAndResultsLandAfterLatency) {
  // mvk and mvd issue together; mvd's result (latency 4) is not there yet when the next packet
  // reads A5 one cycle later.
  program({par(enc::mvk_s(0, 5, 9)), enc::mvd_m(1, 2, 7), enc::mvd_m(0, 6, 5), enc::nop(4)});
  reg_file[REG_B0 + 7] = 0x1234;
  reset_k3000();
  run(run_k3000);
  EXPECT_EQ(reg_file[REG_B0 + 2], 0x1234u);
  EXPECT_EQ(reg_file[6], 9u);
  EXPECT_EQ(stats_block.issue_histogram[0x08 | 0x20], 1u);
  EXPECT_EQ(stats_block.execute_packets, 3u);
}

TEST_F(RunLoopTest, CrossPathReadOfALandingRegisterStallsOneCycle) {
  // MVK .S2 writes B3 at the end of cycle 0; MVD .M1X reads B3 over the cross path in cycle 1.
  program({enc::mvk_s(1, 3, 4), enc::mvd_m(0, 4, 3, 1)});
  reset_k3000();
  run(run_k3000);
  EXPECT_EQ(stats_block.stall_by_cause[STALL_XP], 1u);
  EXPECT_EQ(cycle_count, 3.0);
  EXPECT_EQ(core_cycle_count, 2.0);
}

TEST_F(RunLoopTest, CrossPathReadTwoCyclesLaterDoesNotStall) {
  program({enc::mvk_s(1, 3, 4), enc::nop(), enc::mvd_m(0, 4, 3, 1)});
  reset_k3000();
  run(run_k3000);
  EXPECT_EQ(stats_block.stall_by_cause[STALL_XP], 0u);
  EXPECT_EQ(cycle_count, 3.0);
}

TEST_F(RunLoopTest, FirstGenerationHasNoCrossPathStall) {
  program({enc::mvk_s(1, 3, 4), mpyh_cross()});
  isa_features = ISA_CFG_K1000;
  reset_k1000();
  run(run_k1000);
  EXPECT_EQ(stats_block.stall_by_cause[STALL_XP], 0u);
  EXPECT_EQ(cycle_count, 2.0);
}

TEST_F(RunLoopTest, UnitConflictEndsTheRun) {
  program({par(enc::mvk_s(0, 1, 1)), enc::mvk_s(0, 2, 2)});
  reset_k3000();
  EXPECT_EXIT(run(run_k3000), ::testing::ExitedWithCode(1),
              "Multiple uses of functional units in the same cycle\n"
              "                  in execute packet preceding 00001008\n"
              "                  Functional units: .S1 \n");
}

TEST_F(RunLoopTest, UnitConflictWithNoerrorRunsOn) {
  program({par(enc::mvk_s(0, 1, 1)), enc::mvk_s(0, 2, 2)});
  opt_noerror = 1;
  reset_k3000();
  run(run_k3000);
  EXPECT_EQ(reg_file[1], 1u);
  EXPECT_EQ(reg_file[2], 2u);
}

TEST_F(RunLoopTest, FastLoopCountsNothingButCycles) {
  program({par(enc::mvk_s(0, 1, 1)), enc::mvk_s(0, 2, 2), enc::nop(3)});
  reset_k3000();
  run(run_fast);
  EXPECT_EQ(reg_file[2], 2u);
  EXPECT_EQ(insts_executed, 0u);
  EXPECT_EQ(stats_block.execute_packets, 0u);
  EXPECT_EQ(stats_block.issue_histogram[0], 0u);
  EXPECT_EQ(cycle_count, 4.0);
}

TEST_F(RunLoopTest, FirstGenerationStallStatusCostsAStallCycle) {
  program({enc::mvk_s(0, 1, 1), enc::mvk_s(0, 2, 2)});
  isa_features = ISA_CFG_K1000;
  reset_k1000();
  stall_status = STALL_EFI | STALL_MEM;
  run(run_k1000);
  EXPECT_EQ(stats_block.stall_by_cause[STALL_EFI | STALL_MEM], 1u);
  EXPECT_EQ(cycle_count, 3.0);
  EXPECT_EQ(core_cycle_count, 2.0);
}

TEST_F(RunLoopTest, MaskableInterruptEntersItsVector) {
  // Eight one-cycle packets; interrupt 4 is set in cycle 0, reaches IFR at the end of cycle 1
  // and is taken once more than five core cycles have passed.
  std::initializer_list<uint32_t> words = {enc::nop(), enc::nop(), enc::nop(), enc::nop(),
                                           enc::nop(), enc::nop(), enc::nop(), enc::nop()};
  code(words);
  exit_bp_addr = 0x1800 + 4 * 32;  // the vector of interrupt 4
  mem_->poke32(exit_bp_addr, enc::nop());
  reset_k3000();
  creg.ISTP = 0x1800;
  creg.ier_effective = creg.IER = 0x13;
  creg.gie_check = 1;
  csr_fields.gie = 1;
  creg.ISR = 0x10 | 0x200;
  creg.ier_effective |= 0x200;
  run(run_k3000);
  EXPECT_EQ(creg.IRP, kCodeBase + 4 * 6);
  EXPECT_EQ(creg.IFR, 0x200u);  // interrupt 9 stays pending
  EXPECT_EQ(stats_block.interrupts[4], 1u);
  EXPECT_EQ(csr_fields.gie, 0u);
  EXPECT_EQ(csr_fields.pgie, 1u);
  EXPECT_EQ(cycle_count, 6.0 + 6.0);  // six packets, six cycles without issue
}

TEST_F(RunLoopTest, NonMaskableInterruptClearsItsEnableOnly) {
  code({enc::nop(), enc::nop(), enc::nop(), enc::nop(), enc::nop(), enc::nop(), enc::nop()});
  exit_bp_addr = 0x1800 + 32;
  mem_->poke32(exit_bp_addr, enc::nop());
  reset_k3000();
  creg.ISTP = 0x1800;
  creg.ier_effective = creg.IER = 0x3;
  creg.ISR = 0x2;
  run(run_k3000);
  EXPECT_EQ(creg.NRP, kCodeBase + 4 * 6);
  EXPECT_EQ(creg.IER, 1u);
  EXPECT_EQ(creg.ier_effective, 1u);
  EXPECT_EQ(stats_block.interrupts[1], 1u);
}

TEST_F(RunLoopTest, ExceptionWithoutValidFlagsIsAnError) {
  reset_k3000();
  creg.EFR = 0x100;
  EXPECT_EXIT(exception_entry(), ::testing::ExitedWithCode(1), "Invalid EFR value \\[00000100\\]");
}

TEST_F(RunLoopTest, ExceptionGoesToBasePlus0x20OrBaseWhenNested) {
  reset_k3000();
  creg.ISTP = 0x4000;
  PC = 0x1234;
  creg.EFR = 0x2;
  exception_entry();
  EXPECT_EQ(PC, 0x4020u);
  EXPECT_EQ(creg.NRP, 0x1234u);
  EXPECT_EQ(tsr_fields.exc, 1u);
  creg.EFR = 0x1;
  creg.exception_no_return = 1;
  creg.REP = 0x5550;
  exception_entry();
  EXPECT_EQ(PC, 0x5550u);
  EXPECT_EQ(creg.NRP, 0x1234u);  // not saved
}

struct ResetCase {
  void (*reset)();
  uint32_t little_endian;
  int32_t cpu_id, revision;
  uint32_t csr;
  uint32_t bank_shift, bank_mask, timer_mask;
};

TEST_F(RunLoopTest, ResetValuesPerGeneration) {
  const ResetCase cases[] = {
      {reset_k1000, 1, -1, -1, 0x00020100, 1, 3, 3},  {reset_k3000, 1, -1, -1, 0x0C020100, 2, 7, 7},
      {reset_k3000, 0, -1, -1, 0x0C020000, 2, 7, 7},  {reset_k3000, 1, 5, 3, 0x05030100, 2, 7, 7},
      {reset_k5000, 1, -1, -1, 0x02020100, 1, 7, 3},  {reset_lumet, 1, -1, -1, 0x02020100, 1, 7, 3},
      {reset_ferrin, 1, -1, -1, 0x10010100, 2, 7, 7},
  };
  for (const ResetCase& c : cases) {
    creg = ControlRegisters{};
    creg.CSR = c.little_endian << 8;
    csr_unpack();
    opt_cpu_id = c.cpu_id;
    opt_cpu_revision = c.revision;
    bank_index_shift = bank_index_mask = 0;
    c.reset();
    EXPECT_EQ(creg.CSR, c.csr);
    EXPECT_EQ(bank_index_shift, c.bank_shift);
    EXPECT_EQ(bank_index_mask, c.bank_mask);
    EXPECT_EQ(timer_tick_mask, c.timer_mask);
    EXPECT_EQ(creg.IER, 1u);
    EXPECT_EQ(creg.ier_effective, 1u);
    EXPECT_EQ(creg.IRP, 0xDEADBEECu);
    EXPECT_EQ(creg.NRP, 0xDEADBEECu);
    EXPECT_EQ(creg.ARP, 0xDEADBEEFu);
    EXPECT_EQ(creg.GFPGFR, 0x0700001Du);
    EXPECT_EQ(amr_block_field[0], 31u);
    EXPECT_EQ(amr_block_field[3], 31u);
  }
  // A bank geometry chosen by an option survives the reset.
  bank_index_shift = 1;
  bank_index_mask = 7;
  reset_k3000();
  EXPECT_EQ(bank_index_shift, 1u);
  std::signal(SIGSEGV, SIG_DFL);
  std::signal(SIGFPE, SIG_DFL);
  std::signal(SIGABRT, SIG_DFL);
  std::signal(SIGILL, SIG_DFL);
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
}

TEST_F(RunLoopTest, TimerRaisesItsEventAndRestartsTwoCyclesLater) {
  uint32_t raised = 0;
  static uint32_t* sink;
  sink = &raised;
  tick_event_hook = [](uint32_t event) { *sink = event; };
  timer_records[1] = {1, 2, 0};
  tick_update_active();
  timer_tick_mask = 3;
  for (uint32_t c = 0; c < 10; ++c) {
    tick_cycles(1);
    cycle_count += 1;
    drain_delayed_writes();
  }
  EXPECT_EQ(raised, 2u);
  EXPECT_EQ(timer_records[1].count, 0u);  // count 2 reached at cycle 8, cleared two cycles later
  tick_event_hook = nullptr;
  timer_records[1] = {};
  tick_update_active();
}

TEST(RunSignals, FatalSignalReportsThePcs) {
  EXPECT_EXIT(
      {
        PC = 0x1234;
        previous_pc = 0x1230;
        fatal_signal_handler(SIGSEGV);
      },
      ::testing::ExitedWithCode(1),
      "Fatal simulator error detected\nCurrent  PC = 00001234\nPrevious PC = 00001230\n");
}

TEST(RunSignals, SecondControlCWithinThreeMillionCyclesEnds) {
  EXPECT_EXIT(
      {
        last_interrupt_cycle = 0;
        cycle_count = 0;
        core_cycle_count = 0;
        stall_status = 0x10;
        PC = 0x40;
        previous_pc = 0x3C;
        interrupt_signal_handler(SIGINT);
        cycle_count = 2999998;
        interrupt_signal_handler(SIGINT);
        std::_Exit(3);  // not reached
      },
      ::testing::ExitedWithCode(1),
      "\\*\\* Simulation currently at\n     Stall:      = 00000010\n     Core cycle:          0\n"
      "     Cycle:               0\n     Current  PC = 00000040\n     Previous PC = 0000003c\n"
      "\\*\\* Press Control-C again within 3M cycles to terminate\n");
}

TEST(RunSignals, ControlCsFarApartBothPrint) {
  EXPECT_EXIT(
      {
        last_interrupt_cycle = 0;
        cycle_count = 10;
        interrupt_signal_handler(SIGINT);
        cycle_count = 3000100;
        interrupt_signal_handler(SIGINT);
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(3), "Cycle:              10\n(.|\n)*Cycle:         3000100\n");
  std::signal(SIGINT, SIG_DFL);
}

}  // namespace
