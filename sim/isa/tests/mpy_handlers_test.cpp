// The .M multiply handlers on the engine's rings: operands through the record, results visible
// exactly at their latency (pairs even register first, in one slot), saturation recorded in
// ssr_stage1 at once and in sat_pending one cycle after the result, and the predicate obeyed
// (or, for the condition-0001 forms, never consulted).
#include "sim/isa/mpy_handlers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "sim/engine/engine_state.h"
#include "sim/isa/mpy_semantics.h"

namespace {

using mpy::Half;

// Tells expected() which function pointer of a case to call and how many destination registers the
// result fills.
enum class Kind { word, sat_word, pair, pair_source_word, pair_source_pair, const_word };

// One row ties a handler to the mpy:: function that computes the same result. The builders below
// set just the pointer that matches kind and leave the others null, so kind and pointer must agree
// or expected() calls through null.
struct HandlerCase {
  const char* name;
  Handler handler;
  uint32_t latency;
  // False for forms that must execute even under pred_never.
  // FalsePredicateSuppressesOnlyThePredicatedForms picks its expectation from this flag.
  bool predicated;
  Kind kind;
  uint32_t (*word)(uint32_t, uint32_t);
  mpy::Word (*sat_word)(uint32_t, uint32_t);
  mpy::Pair (*pair)(uint32_t, uint32_t);
  mpy::Word (*src_pair_word)(uint32_t, uint32_t, uint32_t);
  mpy::Pair (*src_pair_pair)(uint32_t, uint32_t, uint32_t);
};

// The flag pred defaults to true, so table rows for forms that ignore the predicate have to pass
// false explicitly.
HandlerCase W(const char* n, Handler h, uint32_t lat, uint32_t (*f)(uint32_t, uint32_t), bool pred = true) {
  return {n, h, lat, pred, Kind::word, f, nullptr, nullptr, nullptr, nullptr};
}
HandlerCase S(const char* n, Handler h, uint32_t lat, mpy::Word (*f)(uint32_t, uint32_t), bool pred = true) {
  return {n, h, lat, pred, Kind::sat_word, nullptr, f, nullptr, nullptr, nullptr};
}
HandlerCase P(const char* n, Handler h, uint32_t lat, mpy::Pair (*f)(uint32_t, uint32_t), bool pred = true) {
  return {n, h, lat, pred, Kind::pair, nullptr, nullptr, f, nullptr, nullptr};
}
// SW and SP serve the forms whose first source is a register pair: the function takes the even
// word, the odd word, then src2. Latency 4 and the unpredicated flag are fixed here because they
// hold for every row built this way.
HandlerCase SW(const char* n, Handler h, mpy::Word (*f)(uint32_t, uint32_t, uint32_t)) {
  return {n, h, 4, false, Kind::pair_source_word, nullptr, nullptr, nullptr, f, nullptr};
}
HandlerCase SP(const char* n, Handler h, mpy::Pair (*f)(uint32_t, uint32_t, uint32_t)) {
  return {n, h, 4, false, Kind::pair_source_pair, nullptr, nullptr, nullptr, nullptr, f};
}

// The wrap and exact roundings of dotprsu2 and dotpnrsu2 are separate handlers, so each has its
// own row. Forms that take an operand from const2 or a control register do not fit these
// signatures and have tests of their own further down.
const HandlerCase kCases[] = {
    W("mpy", exec_mpy_M, 2, mpy::mpy16<Half::s_lo, Half::s_lo>),
    W("mpyh", exec_mpyh_M, 2, mpy::mpy16<Half::s_hi, Half::s_hi>),
    W("mpyhl", exec_mpyhl_M, 2, mpy::mpy16<Half::s_hi, Half::s_lo>),
    W("mpylh", exec_mpylh_M, 2, mpy::mpy16<Half::s_lo, Half::s_hi>),
    W("mpyu", exec_mpyu_M, 2, mpy::mpy16<Half::u_lo, Half::u_lo>),
    W("mpyus", exec_mpyus_M, 2, mpy::mpy16<Half::u_lo, Half::s_lo>),
    W("mpysu", exec_mpysu_M, 2, mpy::mpy16<Half::s_lo, Half::u_lo>),
    W("mpyhu", exec_mpyhu_M, 2, mpy::mpy16<Half::u_hi, Half::u_hi>),
    W("mpyhus", exec_mpyhus_M, 2, mpy::mpy16<Half::u_hi, Half::s_hi>),
    W("mpyhsu", exec_mpyhsu_M, 2, mpy::mpy16<Half::s_hi, Half::u_hi>),
    W("mpyhlu", exec_mpyhlu_M, 2, mpy::mpy16<Half::u_hi, Half::u_lo>),
    W("mpyhslu", exec_mpyhslu_M, 2, mpy::mpy16<Half::s_hi, Half::u_lo>),
    W("mpyhuls", exec_mpyhuls_M, 2, mpy::mpy16<Half::u_hi, Half::s_lo>),
    W("mpylhu", exec_mpylhu_M, 2, mpy::mpy16<Half::u_lo, Half::u_hi>),
    W("mpyluhs", exec_mpyluhs_M, 2, mpy::mpy16<Half::u_lo, Half::s_hi>),
    W("mpylshu", exec_mpylshu_M, 2, mpy::mpy16<Half::s_lo, Half::u_hi>),
    S("smpy", exec_smpy_M, 2, mpy::smpy16<Half::s_lo, Half::s_lo>),
    S("smpyh", exec_smpyh_M, 2, mpy::smpy16<Half::s_hi, Half::s_hi>),
    S("smpyhl", exec_smpyhl_M, 2, mpy::smpy16<Half::s_hi, Half::s_lo>),
    S("smpylh", exec_smpylh_M, 2, mpy::smpy16<Half::s_lo, Half::s_hi>),
    P("mpyhi", exec_mpyhi_M, 4, mpy::mpy16x32<Half::s_hi>),
    P("mpyli", exec_mpyli_M, 4, mpy::mpy16x32<Half::s_lo>),
    W("mpyhir", exec_mpyhir_M, 4, mpy::mpy16x32_round<Half::s_hi>),
    W("mpylir", exec_mpylir_M, 4, mpy::mpy16x32_round<Half::s_lo>),
    P("mpy2", exec_mpy2_M, 4, mpy::mpy2),
    P("smpy2", exec_smpy2_M, 4, mpy::smpy2),
    P("mpyu4", exec_mpyu4_M, 4, mpy::mpyu4),
    P("mpysu4", exec_mpysu4_M, 4, mpy::mpysu4),
    W("dotp2", exec_dotp2_M, 4, mpy::dotp2),
    P("dotp2_l", exec_dotp2_l_M, 4, mpy::dotp2_l),
    W("dotpn2", exec_dotpn2_M, 4, mpy::dotpn2),
    W("dotprsu2", exec_dotprsu2_M, 4, mpy::dotprsu2_wrap),
    W("dotprsu2_nowrap", exec_dotprsu2_M_nowrap, 4, mpy::dotprsu2_exact),
    W("dotpnrsu2", exec_dotpnrsu2_M, 4, mpy::dotpnrsu2_wrap),
    W("dotpnrsu2_nowrap", exec_dotpnrsu2_M_nowrap, 4, mpy::dotpnrsu2_exact),
    W("dotpsu4", exec_dotpsu4_M, 4, mpy::dotpsu4),
    W("dotpu4", exec_dotpu4_M, 4, mpy::dotpu4),
    W("mpy32", exec_mpy32_M, 4, mpy::mpy32),
    P("mpy32_l", exec_mpy32_l_M, 4, mpy::mpy32_l),
    P("mpy32u_l", exec_mpy32u_l_M, 4, mpy::mpy32u_l),
    P("mpy32us_l", exec_mpy32us_l_M, 4, mpy::mpy32us_l),
    P("mpy32su_l", exec_mpy32su_l_M, 4, mpy::mpy32su_l),
    S("smpy32", exec_smpy32_M, 4, mpy::smpy32, false),
    P("cmpy", exec_cmpy_M, 4, mpy::cmpy, false),
    S("cmpyr", exec_cmpyr_M, 4, mpy::cmpyr, false),
    S("cmpyr1", exec_cmpyr1_M, 4, mpy::cmpyr1, false),
    P("mpy2ir", exec_mpy2ir_M, 4, mpy::mpy2ir, false),
    P("ddotp4", exec_ddotp4_M, 4, mpy::ddotp4, false),
    SP("ddotph2", exec_ddotph2_M, mpy::ddotph2),
    SP("ddotpl2", exec_ddotpl2_M, mpy::ddotpl2),
    SW("ddotph2r", exec_ddotph2r_M, mpy::ddotph2r),
    SW("ddotpl2r", exec_ddotpl2r_M, mpy::ddotpl2r),
    W("xormpy", exec_xormpy_M, 4, mpy::xormpy, false),
};

// Register layout of one run: src1 pair at 10/11, src2 at 12, dst pair at 20/21 of the side.
constexpr uint32_t kSrc1 = 10, kSrc2 = 12, kDst = 20;
// Marks a destination as not yet written. It also stays the expected value of the odd register
// after landing when the form writes a single word, which catches a stray second write.
constexpr uint32_t kPoison = 0xDEADBEEFu;

class MpyHandlers : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_engine_state();
    rec_ = PredecodedInstruction{};
    // Handlers take no arguments and find their operands through cur_insn, so it must point at
    // this fixture's record before any handler runs. The loops below clear the engine state again
    // without setting it, and so rely on it surviving that call.
    cur_insn = &rec_;
  }

  // All operands sit on one side; the cross path is not exercised. The record names only the even
  // register of a pair, so callers fill kSrc1 + 1 themselves.
  void place(uint32_t side, Predicate pred) {
    rec_.side = static_cast<uint8_t>(side);
    rec_.predicate = pred;
    rec_.src1 = reg_ref(side, kSrc1);
    rec_.src2 = reg_ref(side, kSrc2);
    rec_.dst = reg_ref(side, kDst);
  }

  // Expected words at the even and odd destination registers, and whether the form saturated.
  struct Expect {
    uint32_t even, odd;
    bool writes_odd, sat;
  };
  // Takes the values straight from the mpy:: functions, so the comparison is about operand reads,
  // timing and flags. Kind::word has no saturation result, hence its constant false.
  static Expect expected(const HandlerCase& c, uint32_t a, uint32_t a_odd, uint32_t b) {
    switch (c.kind) {
      case Kind::word: return {c.word(a, b), kPoison, false, false};
      case Kind::sat_word: { const mpy::Word w = c.sat_word(a, b); return {w.value, kPoison, false, w.sat}; }
      case Kind::pair: { const mpy::Pair p = c.pair(a, b); return {p.lo, p.hi, true, p.sat}; }
      case Kind::pair_source_word: { const mpy::Word w = c.src_pair_word(a, a_odd, b); return {w.value, kPoison, false, w.sat}; }
      case Kind::pair_source_pair: { const mpy::Pair p = c.src_pair_pair(a, a_odd, b); return {p.lo, p.hi, true, p.sat}; }
      default: return {};
    }
  }

  PredecodedInstruction rec_{};
};

// Every handler, both sides, random operands: nothing visible before the latency, the result
// from the latency on, the saturation flag one cycle after the result.
TEST_F(MpyHandlers, ResultsAndSaturationLandAtTheirCycles) {
  std::mt19937 rng(42);
  // Random operands rarely hit the saturating corner. With 0x8000 in both halves, smpy2 doubles
  // (-32768) x (-32768) to 2^31, which does not fit and becomes 0x7FFFFFFF.
  const uint32_t kSpecial[] = {0x80008000u, 0x80000000u, 0x7FFF8000u, 0x80008001u, 0xFFFFFFFFu, 0};
  for (const HandlerCase& c : kCases) {
    int sats = 0;
    for (int i = 0; i < 400; ++i) {
      SCOPED_TRACE(c.name);
      clear_engine_state();
      const uint32_t side = i & 1;
      place(side, pred_always);
      uint32_t a = rng(), a_odd = rng(), b = rng();
      // Only even i get here, so equal operands run on side 0: i = 6 gives index 6 / 4 = 1 and
      // sets all three to 0x80000000. The next line handles the odd i on side 1, holding src1 at
      // 0x80008000 while src2 walks the list.
      if (i % 4 == 2) a = a_odd = b = kSpecial[(i / 4) % 6];
      if (i % 4 == 3) { a = a_odd = 0x80008000u; b = kSpecial[(i / 4) % 6]; }
      *reg_ref(side, kSrc1) = a;
      *reg_ref(side, kSrc1 + 1) = a_odd;
      *reg_ref(side, kSrc2) = b;
      *reg_ref(side, kDst) = kPoison;
      *reg_ref(side, kDst + 1) = kPoison;
      const Expect e = expected(c, a, a_odd, b);

      c.handler();
      // Checked before the first drain, because the flag is set at issue and not when the result
      // lands. Side 0 sets 0x10 and side 1 sets 0x20; comparing the whole word also rules out the
      // other side's bit.
      EXPECT_EQ(ssr_stage1, e.sat ? (side ? 0x20u : 0x10u) : 0u);
      // For latency 2 the result appears at cycle 2 and sat_pending at cycle 3; running on to
      // cycle 4 shows that both then stay put.
      for (uint32_t cycle = 1; cycle <= c.latency + 2; ++cycle) {
        drain_delayed_writes();
        const bool landed = cycle >= c.latency;
        ASSERT_EQ(*reg_ref(side, kDst), landed ? e.even : kPoison) << "cycle " << cycle;
        ASSERT_EQ(*reg_ref(side, kDst + 1), landed && e.writes_odd ? e.odd : kPoison) << "cycle " << cycle;
        ASSERT_EQ(sat_pending, (e.sat && cycle >= c.latency + 1) ? 1u : 0u) << "cycle " << cycle;
      }
      sats += e.sat;
    }
    // Guards against an empty check: if no operand set saturated, the flag assertions above would
    // have compared only zeros.
    if (c.kind == Kind::sat_word || c.name == std::string("smpy2") || c.name == std::string("cmpy")) {
      EXPECT_GT(sats, 0) << c.name;
    }
  }
}

TEST_F(MpyHandlers, FalsePredicateSuppressesOnlyThePredicatedForms) {
  for (const HandlerCase& c : kCases) {
    SCOPED_TRACE(c.name);
    clear_engine_state();
    place(1, pred_never);
    *reg_ref(1, kSrc1) = *reg_ref(1, kSrc1 + 1) = *reg_ref(1, kSrc2) = 0x80008000u;
    *reg_ref(1, kDst) = kPoison;
    c.handler();
    uint32_t posted = 0;
    // Counts entries in all slots, so a write queued at any latency is noticed without draining
    // the ring.
    for (uint32_t s = 0; s < RING_SLOTS; ++s) posted += ring_slot_entries(s);
    if (c.predicated) {
      EXPECT_EQ(posted, 0u);
      // The 0x80008000 operands would saturate forms such as smpy, so a handler that tested its
      // predicate too late would leave a bit here.
      EXPECT_EQ(ssr_stage1, 0u);
    } else {
      EXPECT_GT(posted, 0u);
    }
  }
}

// A destination that is also a source is read before the instruction's own write lands.
TEST_F(MpyHandlers, SourcesAreReadAtIssue) {
  place(0, pred_always);
  rec_.dst = rec_.src1;
  *rec_.src1 = 3;
  *rec_.src2 = 5;
  // No drain separates the two calls, which makes them issue in the same cycle.
  exec_mpy_M();
  exec_mpy_M();  // the same packet: still reads 3
  drain_delayed_writes();
  EXPECT_EQ(*rec_.src1, 3u);
  drain_delayed_writes();
  // Had the second call seen the first one's result, this would be 15 x 5 = 75.
  EXPECT_EQ(*rec_.src1, 15u);
}

TEST_F(MpyHandlers, ConstantFormsReadConst2) {
  place(0, pred_always);
  rec_.const2 = 0xFFFFFFF0u;  // -16
  *rec_.src1 = 0x12345678u;   // not read
  *rec_.src2 = 0x8000u;
  // Here the low half of src2 is signed: -16 x -32768 = 524288, or 0x00080000. The mpysu_i call
  // below reads the same half as unsigned 32768 and gives -524288, or 0xFFF80000.
  exec_mpy_i_M();
  drain_delayed_writes();
  drain_delayed_writes();
  EXPECT_EQ(*rec_.dst, 0x00080000u);
  exec_mpysu_i_M();
  drain_delayed_writes();
  drain_delayed_writes();
  EXPECT_EQ(*rec_.dst, 0xFFF80000u);
}

TEST_F(MpyHandlers, GaloisFormsReadTheirControlRegisters) {
  place(0, pred_always);
  creg.GFPGFR = 0x0700001Du;
  *rec_.src1 = 0x02020253u;
  *rec_.src2 = 0x808080CAu;
  exec_gmpy4_M();
  for (int i = 0; i < 4; ++i) drain_delayed_writes();
  // The upper three lanes each multiply 0x02 by 0x80, giving 0x100, which reduces to 0x1D under
  // this polynomial. The lowest lane is left to gf_multiply.
  EXPECT_EQ(*rec_.dst, 0x1D1D1D00u | gf_multiply(0x53, 0xCA, 7, 0x1D));

  creg.GFPGFR = 0x0700001Bu;
  // The sources are untouched by the first run, so only the new polynomial can change the result.
  exec_gmpy4_M();
  for (int i = 0; i < 4; ++i) drain_delayed_writes();
  EXPECT_EQ(*rec_.dst & 0xFF, 0x01u);  // 0x53 x 0xCA modulo 0x11B

  // gmpy takes GPLY of its own side, and always executes.
  creg.GPLY[0] = 0x87;
  creg.GPLY[1] = 0x1D;
  for (uint32_t side = 0; side < 2; ++side) {
    // With pred_never, a gmpy that consulted the predicate would leave the destination unwritten.
    place(side, pred_never);
    *rec_.src1 = 0x80000001u;
    *rec_.src2 = 2;
    exec_gmpy_M();
    for (int i = 0; i < 4; ++i) drain_delayed_writes();
    // Multiplying 0x80000001 by 2 shifts the top bit out and leaves 2, into which the polynomial
    // is folded: 2 ^ 0x87 = 0x85 on side 0.
    EXPECT_EQ(*rec_.dst, side ? (0x2u ^ 0x1Du) : 0x85u);
  }
}

// A pair whose even register is A31 continues in B0; one at B31 never leaves the register file.
TEST_F(MpyHandlers, PairsAtTheEndOfASide) {
  place(0, pred_always);
  *rec_.src1 = 0x00030002u;
  *rec_.src2 = 0x00050004u;
  rec_.dst = reg_ref(0, 31);
  // The low halves give 2 x 4 = 8 for the even register and the high halves 3 x 5 = 15 for the odd
  // one.
  exec_mpy2_M();
  for (int i = 0; i < 4; ++i) drain_delayed_writes();
  EXPECT_EQ(*reg_ref(0, 31), 8u);
  EXPECT_EQ(*reg_ref(1, 0), 15u);

  rec_.dst = reg_ref(1, 31);
  exec_mpy2_M();
  for (int i = 0; i < 4; ++i) drain_delayed_writes();
  EXPECT_EQ(*reg_ref(1, 31), 8u);
  // A0 is still zero from SetUp, so the odd word 15 did not wrap round to the start of the
  // register file.
  EXPECT_EQ(*reg_ref(0, 0), 0u);
}

}  // namespace
