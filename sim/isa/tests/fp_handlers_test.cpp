// The floating-point and multi-cycle handlers on the engine's rings: every result word and every
// flag becomes visible exactly in its cycle, in the control register of the form's unit and on the
// instruction's side; the rounding mode is the side's own; a false predicate posts nothing; the
// multi-cycle forms run their stages through the delayed-call ring and end the run when a source
// they are still reading changes.
#include "sim/isa/fp_handlers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/engine/engine_state.h"
#include "sim/isa/fp_semantics.h"

namespace {

using namespace fp;

constexpr uint32_t kPoison = 0xDEADBEEFu;
// Register layout of one run: src1 pair at 10/11, src2 pair at 12/13, dst pair at 20/21.
constexpr uint32_t kSrc1 = 10, kSrc2 = 12, kDst = 20;
constexpr uint32_t kCycles = 12;

struct Flags {
  uint32_t cycle;
  uint32_t bits;
};

struct Case {
  const char* name;
  Handler handler;
  FpUnit unit;
  uint32_t rmode;
  uint32_t src1[2];  // even (low) word, odd (high) word
  uint32_t src2[2];
  uint32_t const2;
  uint32_t lo_cycle, lo;
  uint32_t hi_cycle, hi;  // hi_cycle 0: the odd destination register is not written
  std::vector<Flags> flags;
};

constexpr uint32_t kOne = 0x3F800000u, kTwo = 0x40000000u, kThree = 0x40400000u;
constexpr uint32_t kInf = 0x7F800000u, kNegInf = 0xFF800000u, kQNaN = 0x7FC00000u, kMax = 0x7F7FFFFFu;
constexpr uint32_t dOne = 0x3FF00000u, dTwo = 0x40000000u, dThree = 0x40080000u, dHalf = 0x3FE00000u;

const FpUnit A = FpUnit::adder, M = FpUnit::multiplier, U = FpUnit::auxiliary;

const Case kCases[] = {
    // Single add and subtract: result and flags at 4, FADCR on both units.
    {"addsp .L overflows", exec_addsp_L, A, RM_NEAREST, {kMax}, {kMax}, 0, 4, kInf, 0, 0, {{4, INEX | OVER | INFO}}},
    {"subsp .L", exec_subsp_L, A, RM_NEAREST, {kOne}, {kThree}, 0, 4, 0xC0000000u, 0, 0, {}},
    {"subsp_r .L", exec_subsp_r_L, A, RM_NEAREST, {kOne}, {kThree}, 0, 4, 0xC0000000u, 0, 0, {}},
    {"addsp .S rounds up", exec_addsp_S, A, RM_UP, {kOne}, {0x2B800000u}, 0, 4, 0x3F800001u, 0, 0, {{4, INEX}}},
    {"subsp .S", exec_subsp_S, A, RM_NEAREST, {kThree}, {kOne}, 0, 4, kTwo, 0, 0, {}},
    {"subsp_r .S", exec_subsp_r_S, A, RM_NEAREST, {kInf}, {kOne}, 0, 4, kNegInf, 0, 0, {{4, INFO}}},
    // Conversions of the .L unit: FADCR, 4 (a double result's high word 5).
    {"sptrunc", exec_sptrunc_L, A, RM_UP, {}, {0x40200000u}, 0, 4, 2, 0, 0, {{4, INEX}}},
    {"spint", exec_spint_L, A, RM_UP, {}, {0x40200000u}, 0, 4, 3, 0, 0, {{4, INEX}}},
    {"dptrunc", exec_dptrunc_L, A, RM_NEAREST, {}, {0x9999999Au, 0xC0059999u}, 0, 4, 0xFFFFFFFEu, 0, 0, {{4, INEX}}},
    {"dpint", exec_dpint_L, A, RM_NEAREST, {}, {0, 0x40040000u}, 0, 4, 2, 0, 0, {{4, INEX}}},
    {"dpsp", exec_dpsp_L, A, RM_NEAREST, {}, {0x8800759Cu, 0x7E37E43Cu}, 0, 4, kInf, 0, 0, {{4, INEX | OVER | INFO}}},
    {"intsp", exec_intsp_L, A, RM_NEAREST, {}, {0x01000001u}, 0, 4, 0x4B800000u, 0, 0, {{4, INEX}}},
    {"intspu", exec_intspu_L, A, RM_DOWN, {}, {0xFFFFFFFFu}, 0, 4, 0x4F7FFFFFu, 0, 0, {{4, INEX}}},
    {"intdp", exec_intdp_L, A, RM_NEAREST, {}, {0x80000000u}, 0, 4, 0, 5, 0xC1E00000u, {}},
    {"intdpu", exec_intdpu_L, A, RM_NEAREST, {}, {0xFFFFFFFFu}, 0, 4, 0xFFE00000u, 5, 0x41EFFFFFu, {}},
    // .S one-operand forms and compares: FAUCR, 1 (a double result's high word 2).
    {"spdp", exec_spdp_S, U, RM_NEAREST, {}, {0x80000001u}, 0, 1, 0, 2, 0x80000000u, {{1, INEX | DEN2}}},
    {"rcpsp", exec_rcpsp_S, U, RM_NEAREST, {}, {kThree}, 0, 1, 0x3EAA8000u, 0, 0, {{1, INEX}}},
    {"rsqrsp", exec_rsqrsp_S, U, RM_NEAREST, {}, {kTwo}, 0, 1, 0x3F350000u, 0, 0, {{1, INEX}}},
    {"rcpdp", exec_rcpdp_S, U, RM_NEAREST, {}, {0, 0}, 0, 1, 0, 2, 0x7FF00000u, {{1, DIV0 | INFO}}},
    {"rsqrdp", exec_rsqrdp_S, U, RM_NEAREST, {}, {0, dTwo}, 0, 1, 0, 2, 0x3FE6A000u, {{1, INEX}}},
    {"abssp", exec_abssp_S, U, RM_NEAREST, {}, {kNegInf}, 0, 1, kInf, 0, 0, {{1, INFO}}},
    {"absdp", exec_absdp_S, U, RM_NEAREST, {}, {0x12345678u, 0xC0000000u}, 0, 1, 0x12345678u, 2, 0x40000000u, {}},
    {"cmpeqsp", exec_cmpeqsp_S, U, RM_NEAREST, {kQNaN}, {kQNaN}, 0, 1, 0, 0, 0, {{1, NAN1 | NAN2 | UNORD}}},
    {"cmpltsp", exec_cmpltsp_S, U, RM_NEAREST, {0xBF800000u}, {0x00000001u}, 0, 1, 1, 0, 0, {{1, DEN2}}},
    {"cmpgtsp", exec_cmpgtsp_S, U, RM_NEAREST, {kInf}, {kMax}, 0, 1, 1, 0, 0, {}},
    // Single-precision products: FMCR.
    {"mpysp", exec_mpysp_M, M, RM_NEAREST, {0x7F800001u}, {0xBF800000u}, 0, 4, 0xFFFFFFFFu, 0, 0, {{4, NAN1 | INVAL}}},
    {"mpysp rounds in FMCR's mode", exec_mpysp_M, M, RM_UP, {kThree}, {0x3EAAAAABu}, 0, 4, 0x3F800001u, 0, 0,
     {{4, INEX}}},
    {"mpysp2dp", exec_mpysp2dp_M, M, RM_NEAREST, {kInf}, {0}, 0, 4, 0xFFFFFFFFu, 5, 0x7FFFFFFFu,
     {{1, INFO}, {4, INVAL}}},
    // Double add and subtract: stage in cycle 1, flags and low word 6, high word 7; FADCR on both units.
    {"adddp .L", exec_adddp_L, A, RM_NEAREST, {0, dOne}, {0, dTwo}, 0, 6, 0, 7, dThree, {}},
    {"subdp .L exact zero", exec_subdp_L, A, RM_DOWN, {5, dThree}, {5, dThree}, 0, 6, 0, 7, 0x80000000u, {}},
    {"subdp_r .L", exec_subdp_r_L, A, RM_NEAREST, {0, dThree}, {0, dOne}, 0, 6, 0, 7, dTwo, {}},
    {"adddp .S", exec_adddp_S, A, RM_NEAREST, {0, 0x7FF00000u}, {0, 0xFFF00000u}, 0, 6, 0xFFFFFFFFu, 7, 0x7FFFFFFFu,
     {{6, INVAL}}},
    {"subdp .S", exec_subdp_S, A, RM_NEAREST, {0, dTwo}, {0, dOne}, 0, 6, 0, 7, dOne, {}},
    {"subdp_r .S", exec_subdp_r_S, A, RM_NEAREST, {0, dOne}, {0, dThree}, 0, 6, 0, 7, dTwo, {}},
    {"adddp rounds", exec_adddp_L, A, RM_UP, {0, dOne}, {0, 0x3C300000u}, 0, 6, 1, 7, dOne, {{6, INEX}}},
    // Double compares: result and flags in cycle 2.
    {"cmpeqdp", exec_cmpeqdp_S, U, RM_NEAREST, {0, 0}, {0, 0x80000000u}, 0, 2, 1, 0, 0, {}},
    {"cmpltdp", exec_cmpltdp_S, U, RM_NEAREST, {0, 0x7FF80000u}, {0, dOne}, 0, 2, 0, 0, 0, {{2, NAN1 | UNORD | INVAL}}},
    {"cmpgtdp by the low word", exec_cmpgtdp_S, U, RM_NEAREST, {1, dOne}, {0, dOne}, 0, 2, 1, 0, 0, {}},
    // Double products.
    {"mpyspdp", exec_mpyspdp_M, M, RM_NEAREST, {kThree}, {0, dHalf}, 0, 6, 0, 7, 0x3FF80000u, {}},
    {"mpyspdp inf x 0", exec_mpyspdp_M, M, RM_NEAREST, {kInf}, {0, 0}, 0, 6, 0xFFFFFFFFu, 7, 0x7FFFFFFFu,
     {{2, INFO}, {5, INVAL}}},
    {"mpyspdp rounds", exec_mpyspdp_M, M, RM_UP, {kThree}, {1, dOne}, 0, 6, 2, 7, dThree, {{6, INEX}}},
    {"mpydp", exec_mpydp_M, M, RM_NEAREST, {0, dThree}, {0, dHalf}, 0, 9, 0, 10, 0x3FF80000u, {}},
    {"mpydp denormal", exec_mpydp_M, M, RM_NEAREST, {0, 0x00080000u}, {0, dOne}, 0, 9, 0, 10, 0, {{7, DEN1 | INEX}}},
    {"mpydp overflow", exec_mpydp_M, M, RM_ZERO, {0, 0x7FE00000u}, {0, dTwo}, 0, 9, 0xFFFFFFFFu, 10, 0x7FEFFFFFu,
     {{8, OVER | INEX}}},
    // 32 x 32 integer multiplies: cycle 9 (the high word of mpyid 10); no flags.
    {"mpyi", exec_mpyi_M, M, RM_NEAREST, {7}, {0xFFFFFFFDu}, 0, 9, 0xFFFFFFEBu, 0, 0, {}},
    {"mpyi_i", exec_mpyi_i_M, M, RM_NEAREST, {kPoison}, {5}, 0xFFFFFFF0u, 9, 0xFFFFFFB0u, 0, 0, {}},
    {"mpyid", exec_mpyid_M, M, RM_NEAREST, {0xFFFFFFFFu}, {0x80000000u}, 0, 9, 0x80000000u, 10, 0, {}},
    {"mpyid_i", exec_mpyid_i_M, M, RM_NEAREST, {kPoison}, {0x10000000u}, 0xFFFFFFF0u, 9, 0, 10, 0xFFFFFFFFu, {}},
};

// The flag bits set in a unit's unpacked fields for one side.
uint32_t observed_flags(FpUnit unit, uint32_t side) {
  uint32_t f = 0;
  if (unit == FpUnit::auxiliary) {
    for (uint32_t k = 0; k < FAUCR_FIELDS; ++k) f |= (faucr_fields[k][side] & 1) << (10 - k);
    return f;
  }
  uint32_t(*fields)[2] = unit == FpUnit::multiplier ? fmcr_fields : fadcr_fields;
  for (uint32_t k = 1; k < FADCR_FIELDS; ++k) f |= (fields[k][side] & 1) << (9 - k);
  return f;
}

// The flags of every unit and side, except the one expected to change.
uint32_t other_flags(FpUnit unit, uint32_t side) {
  uint32_t f = 0;
  const FpUnit units[] = {FpUnit::adder, FpUnit::multiplier, FpUnit::auxiliary};
  for (FpUnit u : units)
    for (uint32_t s = 0; s < 2; ++s)
      if (u != unit || s != side) f |= observed_flags(u, s);
  return f;
}

class FpHandlers : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_engine_state();
    rec_ = PredecodedInstruction{};
    cur_insn = &rec_;
  }

  void place(const Case& c, uint32_t side, Predicate pred) {
    rec_.side = static_cast<uint8_t>(side);
    rec_.predicate = pred;
    rec_.pc = 0x1000;
    rec_.src1 = reg_ref(side, kSrc1);
    rec_.src2 = reg_ref(side, kSrc2);
    rec_.dst = reg_ref(side, kDst);
    rec_.const2 = c.const2;
    for (uint32_t i = 0; i < 2; ++i) {
      *reg_ref(side, kSrc1 + i) = c.src1[i];
      *reg_ref(side, kSrc2 + i) = c.src2[i];
      *reg_ref(side, kDst + i) = kPoison;
    }
    // The side's own rounding mode, and the opposite one on the other side.
    fadcr_fields[0][side] = fmcr_fields[0][side] = c.rmode;
    fadcr_fields[0][side ^ 1] = fmcr_fields[0][side ^ 1] = c.rmode ^ 3;
  }

  PredecodedInstruction rec_{};
};

// One cycle of the run loop after the packet: commit the slot, unpack, run the stages.
void next_cycle() {
  drain_delayed_writes();
  unpack_dirty_control_registers();
  drain_delayed_calls();
}

TEST_F(FpHandlers, ResultsAndFlagsLandInTheirCycles) {
  for (const Case& c : kCases) {
    for (uint32_t side = 0; side < 2; ++side) {
      SCOPED_TRACE(std::string(c.name) + (side ? " side B" : " side A"));
      clear_engine_state();
      place(c, side, pred_always);
      c.handler();
      for (uint32_t cycle = 1; cycle <= kCycles; ++cycle) {
        next_cycle();
        const uint32_t lo = *reg_ref(side, kDst), hi = *reg_ref(side, kDst + 1);
        ASSERT_EQ(lo, cycle >= c.lo_cycle ? c.lo : kPoison) << "cycle " << cycle;
        ASSERT_EQ(hi, c.hi_cycle && cycle >= c.hi_cycle ? c.hi : kPoison) << "cycle " << cycle;
        uint32_t want = 0;
        for (const Flags& f : c.flags)
          if (cycle >= f.cycle) want |= f.bits;
        ASSERT_EQ(observed_flags(c.unit, side), want) << "cycle " << cycle;
        ASSERT_EQ(other_flags(c.unit, side), 0u) << "cycle " << cycle;
      }
      for (uint32_t s = 0; s < RING_SLOTS; ++s) {
        EXPECT_EQ(ring_slot_entries(s), 0u);
        EXPECT_EQ(delayed_call_ring.count[s], 0u);
      }
    }
  }
}

TEST_F(FpHandlers, FalsePredicatePostsNothing) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    clear_engine_state();
    place(c, 1, pred_never);
    c.handler();
    for (uint32_t s = 0; s < RING_SLOTS; ++s) {
      EXPECT_EQ(ring_slot_entries(s), 0u);
      EXPECT_EQ(delayed_call_ring.count[s], 0u);
    }
  }
}

// A flag of a B-side instruction is bit + 16 of the packed register; an add on .S reports in
// FADCR, never in FAUCR.
TEST_F(FpHandlers, SideBFlagsPackSixteenBitsUp) {
  const Case c = {"", exec_addsp_S, A, RM_NEAREST, {kMax}, {kMax}, 0, 4, kInf, 0, 0, {}};
  place(c, 1, pred_always);
  c.handler();
  for (int i = 0; i < 4; ++i) next_cycle();
  fadcr_pack();
  faucr_pack();
  fmcr_pack();
  EXPECT_EQ(creg.FADCR, (INEX | OVER | INFO) << 16 | (RM_NEAREST ^ 3) << 9);
  EXPECT_EQ(creg.FAUCR, 0u);
  EXPECT_EQ(creg.FMCR & 0x01FF01FFu, 0u);
}

// Flags are sticky: a later exact result posts nothing that clears them.
TEST_F(FpHandlers, FlagsStaySet) {
  const Case inexact = {"", exec_rcpsp_S, U, RM_NEAREST, {}, {kThree}, 0, 1, 0, 0, 0, {}};
  place(inexact, 0, pred_always);
  exec_rcpsp_S();
  next_cycle();
  *reg_ref(0, kSrc2) = kTwo;  // exact
  exec_rcpsp_S();
  next_cycle();
  EXPECT_EQ(*reg_ref(0, kDst), 0x3F000000u);
  EXPECT_EQ(observed_flags(FpUnit::auxiliary, 0), INEX);
}

// The double forms read the register the record names and the word after it: a pair named by an
// odd register, and the high word of a pair at B31 from the spare word.
TEST_F(FpHandlers, PairsNamedByAnyRegister) {
  const Case c = {"", exec_absdp_S, U, RM_NEAREST, {}, {}, 0, 0, 0, 0, 0, {}};
  place(c, 0, pred_always);
  rec_.src2 = reg_ref(0, 5);
  *reg_ref(0, 5) = 0x11111111u;
  *reg_ref(0, 6) = 0xBFF00000u;
  rec_.dst = reg_ref(1, 31);
  exec_absdp_S();
  next_cycle();
  next_cycle();
  EXPECT_EQ(*reg_ref(1, 31), 0x11111111u);
  EXPECT_EQ(reg_file[REG_COUNT], 0x3FF00000u);
}

// ---------------------------------------------------------------------------------------------
// Multi-cycle forms: stages and source checks

// Issues the case, then a write of `value` into `reg` (a side-A register number) that lands in
// `lands` (cycles after issue), then runs the instruction to its end.
void run_with_write(const Case& c, uint32_t reg, uint32_t value, uint32_t lands) {
  c.handler();
  post_delayed_write(reg_ref(0, reg), value, lands);
  for (uint32_t cycle = 1; cycle <= kCycles; ++cycle) next_cycle();
}

struct SourceChange {
  const char* name;
  Handler handler;
  uint32_t reg;     // the register written
  uint32_t lands;   // cycle after issue in which the write lands
  bool fatal;
  const char* message;
};

const SourceChange kSourceChanges[] = {
    {"mpyi src1 at 1", exec_mpyi_M, kSrc1, 1, true, "mpyi source changed during read cycles"},
    {"mpyi src2 at 2", exec_mpyi_M, kSrc2, 2, true, "mpyi source changed during read cycles"},
    {"mpyi src1 at 3", exec_mpyi_M, kSrc1, 3, true, "mpyi source changed during read cycles"},
    {"mpyi src1 at 4", exec_mpyi_M, kSrc1, 4, false, nullptr},
    {"mpyi dst at 2", exec_mpyi_M, kDst, 2, false, nullptr},
    {"mpyi_i src2 at 3", exec_mpyi_i_M, kSrc2, 3, true, "mpyi source changed during read cycles"},
    {"mpyi_i src1 at 1 (not read)", exec_mpyi_i_M, kSrc1, 1, false, nullptr},
    {"mpyid src2 at 1", exec_mpyid_M, kSrc2, 1, true, "mpyid source changed during read cycles"},
    {"mpyid_i src2 at 2", exec_mpyid_i_M, kSrc2, 2, true, "mpyid source changed during read cycles"},
    {"mpyid src1 at 4", exec_mpyid_M, kSrc1, 4, false, nullptr},
    {"mpydp src1 low at 1", exec_mpydp_M, kSrc1, 1, true, "mpydp source changed during read cycles"},
    {"mpydp src1 low at 2", exec_mpydp_M, kSrc1, 2, false, nullptr},
    {"mpydp src2 low at 2", exec_mpydp_M, kSrc2, 2, true, "mpydp source changed during read cycles"},
    {"mpydp src2 high at 2", exec_mpydp_M, kSrc2 + 1, 2, true, "mpydp source changed during read cycles"},
    {"mpydp src2 high at 1 (latched after)", exec_mpydp_M, kSrc2 + 1, 1, false, nullptr},
    {"mpydp src1 high at 2 (latched after)", exec_mpydp_M, kSrc1 + 1, 2, false, nullptr},
    {"mpydp src1 high at 3", exec_mpydp_M, kSrc1 + 1, 3, true, "mpydp source changed during read cycles"},
    {"mpydp src1 high at 4", exec_mpydp_M, kSrc1 + 1, 4, false, nullptr},
    {"adddp src1 low at 1 (latched at issue)", exec_adddp_L, kSrc1, 1, false, nullptr},
};

TEST_F(FpHandlers, SourceChangedDuringReadCycles) {
  for (const SourceChange& s : kSourceChanges) {
    SCOPED_TRACE(s.name);
    clear_engine_state();
    const Case c = {"", s.handler, M, RM_NEAREST, {3, dThree}, {5, dHalf}, 7, 0, 0, 0, 0, {}};
    place(c, 0, pred_always);
    if (s.fatal) {
      EXPECT_EXIT(run_with_write(c, s.reg, 0x12345678u, s.lands), ::testing::ExitedWithCode(1),
                  std::string("Error \\[PC = 00001000\\]: ") + s.message);
    } else {
      run_with_write(c, s.reg, 0x12345678u, s.lands);
      EXPECT_NE(*reg_ref(0, kDst), kPoison);
    }
  }
}

// The write that mpydp latched late is the one it multiplies with.
TEST_F(FpHandlers, MpydpUsesTheHighWordsItLatched) {
  const Case c = {"", exec_mpydp_M, M, RM_NEAREST, {0, dThree}, {0, dHalf}, 0, 0, 0, 0, 0, {}};
  place(c, 0, pred_always);
  run_with_write(c, kSrc1 + 1, dOne, 2);  // 1.0 x 0.5
  EXPECT_EQ(*reg_ref(0, kDst + 1), dHalf);
}

// The stages run from the delayed-call ring: one stage a cycle with the instruction's record,
// whatever record the run loop holds meanwhile.
TEST_F(FpHandlers, StagesRunOneCycleApartWithTheirRecord) {
  const Case c = {"", exec_mpyid_M, M, RM_NEAREST, {6}, {7}, 0, 0, 0, 0, 0, {}};
  place(c, 1, pred_always);
  exec_mpyid_M();
  const Handler stages[] = {mpyid_stage2, mpyid_stage3, mpyid_finish};
  for (Handler stage : stages) {
    const uint32_t slot = (cur_ring_slot + 1) & RING_SLOT_MASK;
    ASSERT_EQ(delayed_call_ring.count[slot], 1u);
    EXPECT_EQ(delayed_call_ring.slot[slot][0].stage, stage);
    EXPECT_EQ(delayed_call_ring.slot[slot][0].insn, &rec_);
    PredecodedInstruction other{};
    cur_insn = &other;
    next_cycle();
    EXPECT_EQ(cur_insn, &other);
  }
  for (int i = 0; i < 7; ++i) next_cycle();
  EXPECT_EQ(*reg_ref(1, kDst), 42u);
  EXPECT_EQ(*reg_ref(1, kDst + 1), 0u);
}

// Two multi-cycle forms on different units and sides keep their latches apart.
TEST_F(FpHandlers, LatchesByUnitAndSide) {
  PredecodedInstruction add_a{}, add_b{};
  for (PredecodedInstruction* r : {&add_a, &add_b}) {
    const uint32_t side = r == &add_b;
    r->side = static_cast<uint8_t>(side);
    r->predicate = pred_always;
    r->src1 = reg_ref(side, kSrc1);
    r->src2 = reg_ref(side, kSrc2);
    r->dst = reg_ref(side, kDst);
    *reg_ref(side, kSrc1) = 0;
    *reg_ref(side, kSrc1 + 1) = side ? dTwo : dOne;
    *reg_ref(side, kSrc2) = 0;
    *reg_ref(side, kSrc2 + 1) = dOne;
    cur_insn = r;
    if (side)
      exec_adddp_S();
    else
      exec_adddp_L();
  }
  for (int i = 0; i < 8; ++i) next_cycle();
  EXPECT_EQ(*reg_ref(0, kDst + 1), dTwo);
  EXPECT_EQ(*reg_ref(1, kDst + 1), dThree);
}

}  // namespace
