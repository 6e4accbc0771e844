// Constant moves, NOPs, simple control forms and the fallback handlers.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "sim/engine/run_loop.h"
#include "sim/isa/basic_handlers.h"
#include "sim/testsupport/encoder.h"
#include "sim/testsupport/engine_fixture.h"

using ksim_test::EngineTest;
using ksim_test::issue;
using ksim_test::next_cycle;

// Checks the simple instruction handlers through the state they leave behind: registers, NOP
// counters, statistics, control registers and pending exceptions. Most tests encode words into
// memory with code(), issue them by address and step next_cycle() until posted writes land; others
// point cur_insn at a hand-built record and call the handler directly, which skips decoding. Fatal
// paths are run as exit tests that match the status and the message on stderr.
TEST_F(EngineTest, MvkForms) {
  code({enc::mvk_s(0, 1, -2) | 1, enc::mvk_l(1, 2, -16) | 1, enc::mvk_d(0, 3, 15)});
  issue(kCodeBase);
  issue(kCodeBase + 4);
  issue(kCodeBase + 8);
  EXPECT_EQ(reg_file[1], 0u);
  next_cycle();
  EXPECT_EQ(reg_file[1], 0xFFFFFFFEu);
  EXPECT_EQ(reg_file[32 + 2], 0xFFFFFFF0u);
  EXPECT_EQ(reg_file[3], 15u);
}

TEST_F(EngineTest, MvklhReplacesTheUpperHalf) {
  code({enc::mvklh_s(0, 5, 0x1234)});
  reg_file[5] = 0xAAAABBBB;
  issue(kCodeBase);
  next_cycle();
  EXPECT_EQ(reg_file[5], 0x1234BBBBu);
  // The lower half is the one the register holds when the instruction executes.
  code({enc::mvk_s(0, 6, 0x7777) | 1, enc::mvklh_s(0, 6, 0xFFFF)}, 4);
  // The MVK issued first in the same cycle has only posted its 0x7777, so MVKLH still merges with
  // the 0x0001 held here, and its result is the one that remains.
  reg_file[6] = 0x00000001;
  issue(kCodeBase + 4);
  issue(kCodeBase + 8);
  next_cycle();
  EXPECT_EQ(reg_file[6], 0xFFFF0001u);
}

TEST_F(EngineTest, MvdLandsAfterFourCycles) {
  code({enc::mvd_m(1, 7, 8, 1)});
  reg_file[8] = 0x5A5A;
  issue(kCodeBase);
  // The register is checked after each of the first three cycles, so a result that lands early
  // fails as well as one that lands late.
  for (int c = 0; c < 3; ++c) {
    next_cycle();
    EXPECT_EQ(reg_file[32 + 7], 0u);
  }
  next_cycle();
  EXPECT_EQ(reg_file[32 + 7], 0x5A5Au);
}

TEST_F(EngineTest, NointrBlocksInterruptsAfterTwoCycles) {
  PredecodedInstruction r{};
  r.predicate = pred_always;
  // A const0 of 3 shows up as a block count of 5, and not before the second cycle boundary.
  r.const0 = 3;
  cur_insn = &r;
  exec_nointr_S();
  next_cycle();
  EXPECT_EQ(interrupt_block_count, 0u);
  next_cycle();
  EXPECT_EQ(interrupt_block_count, 5u);
}

TEST_F(EngineTest, NopCountsAndSetsTheNopCounter) {
  code({enc::nop(6), enc::nop(1), enc::nop(6)});
  issue(kCodeBase);
  EXPECT_EQ(nop_counter, 5u);
  EXPECT_EQ(engine_stats.nops_executed, 1u);
  // The histogram index is the count less one, so NOP 6 lands in entry 5, the same number the
  // counter is left with.
  EXPECT_EQ(engine_stats.multicycle_nops[5], 1u);
  // Cleared by hand, as no cycle is run here to use it up; otherwise the 5 from NOP 6 would still
  // be there at the next check.
  nop_counter = 0;
  issue(kCodeBase + 4);
  EXPECT_EQ(nop_counter, 0u);
  EXPECT_EQ(engine_stats.nops_executed, 2u);
  EXPECT_EQ(engine_stats.multicycle_nops[0], 0u);  // the plain NOP counts no multi-cycle NOP
  // Inside a running loop the handler leaves the counter alone.
  sploop.sploop_state = SPLOOP_KERNEL;
  // The statistics still count in a loop: entry 5 rises to 2 although the counter stays 0.
  issue(kCodeBase + 8);
  EXPECT_EQ(nop_counter, 0u);
  EXPECT_EQ(engine_stats.multicycle_nops[5], 2u);
}

// The handler of each count, in each run's variant, does what exec_nop does for a record of that
// count, idle or in a loop: without the NOP counts where nothing reads them (counts_read), and
// without the loop buffer's test only where the buffer stays idle (loop_buffer).
TEST_F(EngineTest, EachNopHandlerDoesWhatTheGenericNopDoes) {
  PredecodedInstruction r{};
  cur_insn = &r;
  const auto run = [](Handler h) {
    stats_clear();
    // A nonzero start value tells a handler that leaves the counter alone (99) from one that
    // writes 0.
    nop_counter = 99;
    h();
    std::vector<uint32_t> seen = {nop_counter, engine_stats.nops_executed};
    seen.insert(seen.end(), std::begin(engine_stats.multicycle_nops), std::end(engine_stats.multicycle_nops));
    return seen;
  };
  for (bool counted : {true, false}) {
    for (bool loop_buffer : {true, false}) {
      // Both options must be set before nop_handler is called below, since they decide which
      // variant it has to match.
      engine_opts.counts_read = counted;
      engine_opts.loop_buffer = loop_buffer;
      std::vector<uint32_t> states = {SPLOOP_IDLE};
      // A running loop is tried only with the loop buffer on, because the other variant leaves out
      // the state test and would differ from exec_nop there.
      if (loop_buffer) states.push_back(SPLOOP_KERNEL);
      for (uint8_t n = 0; n < 16; ++n) {
        for (uint32_t state : states) {
          SCOPED_TRACE(testing::Message() << "count " << int{n} << " state " << state << " counted " << counted
                                          << " loop buffer " << loop_buffer);
          r.nop_cycles = n;
          sploop.sploop_state = state;
          std::vector<uint32_t> expected = run(exec_nop);
          // Element 0 is nop_counter, which must agree in every variant; the elements after it are
          // statistics, which stay at the zero stats_clear gave them when nothing reads them.
          if (!counted) std::fill(expected.begin() + 1, expected.end(), 0u);
          EXPECT_EQ(run(nop_handler(n)), expected);
        }
      }
    }
  }
  sploop.sploop_state = SPLOOP_IDLE;
  cur_insn = nullptr;  // r ends with the test
}

TEST_F(EngineTest, IdleWarnsUnlessQuiet) {
  code({enc::idle()});
  testing::internal::CaptureStderr();
  issue(kCodeBase);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: IDLE (PC = 00001000) treated as NOP 12\n");
  engine_opts.quiet = 1;
  testing::internal::CaptureStderr();
  issue(kCodeBase);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(nop_counter, 0u);
}

// The same fixture built for the Ferrin configuration, for behaviour that depends on the ISA.
class FerrinHandlersTest : public EngineTest {
 public:
  FerrinHandlersTest() : EngineTest(ISA_CFG_FERRIN) {}
};

TEST_F(FerrinHandlersTest, IdleIsPrivilegedOnFerrin) {
  code({enc::Word(enc::IDLE).cond(enc::B0)});
  // The privilege check is carried by the predicate chosen at decode, so nothing has to be issued.
  PredecodedInstruction& r = ksim_test::decode_at(kCodeBase);
  EXPECT_EQ(r.predicate, pred_group_privileged[enc::B0]);
}

TEST_F(FerrinHandlersTest, HeaderCountsItself) {
  code({enc::packet_header(0, 0, 0)}, 0x1C);
  issue(kCodeBase + 0x1C);
  EXPECT_EQ(engine_stats.headers_executed, 1u);
}

TEST_F(EngineTest, FormsThatChangeNothing) {
  for (Handler h : {exec_aborti, exec_swbp, exec_c_swbp, exec_c_mark}) {
    h();
    EXPECT_EQ(engine_stats.nops_executed, 0u);
    // No entries in the next ring slot means that the handler posted no write for the coming
    // cycle.
    EXPECT_EQ(ring_slot_entries((cur_ring_slot + 1) & 15), 0u);
  }
}

TEST_F(EngineTest, DdbgSetsTheDebugMaskAtOnce) {
  exec_ddbg();
  EXPECT_EQ(tsr_fields.dbgm, 1u);
  // The handler changes only the unpacked field; the register word keeps its old value until
  // tsr_pack() folds the fields in, with this one at bit 4.
  EXPECT_EQ(creg.TSR, 0u);
  tsr_pack();
  EXPECT_EQ(creg.TSR & 0x10u, 0x10u);
}

TEST_F(EngineTest, IllegalOpcodeHandler) {
  PredecodedInstruction r{};
  r.pc = 0x4560;
  cur_insn = &r;
  EXPECT_EXIT(exec_illegal_opcode(), ::testing::ExitedWithCode(1), "^Illegal opcode at pc = 0x00004560\n$");
}

TEST_F(EngineTest, SimErrorReadsTheWordAgain) {
  code({0x00000464});
  // Decoding first fixes the record from the old word, so the new word in the message can only
  // come from a second read of memory.
  ksim_test::decode_at(kCodeBase);
  mem_->poke32(kCodeBase, 0x1234567C);  // changed behind the store's back
  EXPECT_EXIT(issue(kCodeBase), ::testing::ExitedWithCode(1),
              "Attempted to execute illegal opcode \\(1234567c\\) at pc = 0x00001000");
}

TEST_F(EngineTest, SimErrorEvenWhenTheConditionIsFalse) {
  code({enc::Word(0x464).cond(enc::B0)});  // ldw with the reserved mode 0010
  ksim_test::decode_at(kCodeBase);
  EXPECT_EXIT(issue(kCodeBase), ::testing::ExitedWithCode(1), "Attempted to execute illegal opcode");
}

TEST_F(EngineTest, RaiseException) {
  PredecodedInstruction r{};
  r.pc = 0x2220;
  cur_insn = &r;
  raise_exception(0x40000000);
  // Raising the same code twice leaves one bit set: codes are merged by OR, where adding would
  // give 0x80000000.
  raise_exception(0x40000000);
  EXPECT_EQ(creg.pending_exceptions, 0x40000000u);
  raise_exception(0x1);
  EXPECT_EQ(creg.pending_exceptions, 0x40000001u);
  // The message takes its PC from cur_insn, which is why the record above needs a pc.
  EXPECT_EXIT(raise_exception(4), ::testing::ExitedWithCode(1),
              "^Error \\[PC = 00002220\\]: Invalid exception code\n");
}
