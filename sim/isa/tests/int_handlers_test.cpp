// The fixed-point handlers run through the instruction store: each form decoded from its word,
// issued with register values, its result checked in the cycle it lands (never before), with the
// operands in the roles the form gives them; then the cases the forms single out: 40-bit pairs,
// saturation recording and its timing, circular address arithmetic, control-register moves and
// the interrupt-enable forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

#include "sim/engine/decoder.h"
#include "sim/engine/engine_state.h"
#include "sim/engine/sim_report.h"
#include "sim/engine/run_loop.h"
#include "sim/isa/int_handlers.h"
#include "sim/testsupport/engine_fixture.h"
#include "sim/testsupport/int_encoder.h"

namespace {

using ksim_test::issue;
using ksim_test::next_cycle;

constexpr uint32_t kPc = 0x1000;

int32_t s(uint32_t v) { return static_cast<int32_t>(v); }
uint32_t u(int64_t v) { return static_cast<uint32_t>(static_cast<uint64_t>(v)); }
int64_t clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }
uint32_t lane(uint32_t w, int bits, int i) { return (w >> (bits * i)) & ((1u << bits) - 1); }
int32_t slane(uint32_t w, int bits, int i) {
  int32_t v = static_cast<int32_t>(lane(w, bits, i));
  return v >= (1 << (bits - 1)) ? v - (1 << bits) : v;
}
template <typename F>
uint32_t lanes(int bits, F f) {
  uint32_t r = 0;
  for (int i = 0; i < 32 / bits; ++i) r |= (static_cast<uint32_t>(f(i)) & ((1u << bits) - 1)) << (bits * i);
  return r;
}

class IntHandlers : public ksim_test::EngineTest {
 protected:
  explicit IntHandlers(uint32_t isa = ISA_CFG_FERRIN) : EngineTest(isa) {}

  // Writes the words at kPc onward and empties their instruction-store entries, so that the next
  // issue decodes them.
  void program(std::initializer_list<uint32_t> words) {
    code(words);
    for (uint32_t i = 0; i < words.size(); ++i) insn_store_entry(kPc + 4 * i)->pc = 0xFFFFFFFFu;
  }

  // Issues the one instruction at kPc and returns what `reg` holds after `latency` cycles,
  // checking that it did not change earlier.
  uint32_t run(uint32_t word, uint32_t* reg, uint32_t latency = 1) {
    program({word});
    const uint32_t before = *reg;
    issue(kPc);
    for (uint32_t c = 1; c < latency; ++c) {
      next_cycle();
      EXPECT_EQ(*reg, before) << "changed in cycle " << c;
    }
    next_cycle();
    return *reg;
  }
};

// ---------------------------------------------------------------------------------------------
// Register forms against a short reference: src1 = A1 (or its field a constant), src2 = A2 (or
// B2 through the cross path), dst = A3.
// ---------------------------------------------------------------------------------------------

struct WordCase {
  const char* name;
  enc::Word word;  // opcode bits; operand fields are set by the test
  bool constant;   // the src1 field is a 5-bit constant
  bool is_signed;  // ... taken signed
  uint32_t latency;
  std::function<uint32_t(uint32_t, uint32_t)> ref;  // (src1 value or constant, src2 value)
};

uint32_t sat32(int64_t v) { return u(clamp(v, INT32_MIN, INT32_MAX)); }
uint32_t field_mask(uint32_t a, uint32_t b) {
  uint32_t m = 0;
  for (uint32_t i = a; i <= b && i < 32; ++i) m |= 1u << i;
  return m;
}
uint32_t shl(uint32_t v, uint32_t n) { return n >= 32 ? 0 : v << n; }

const WordCase kWordCases[] = {
    {"add .L", enc::l_op(0x03), false, false, 1, [](uint32_t a, uint32_t b) { return a + b; }},
    {"add_i .L", enc::l_op(0x02), true, true, 1, [](uint32_t c, uint32_t b) { return c + b; }},
    {"sub .L", enc::l_op(0x07), false, false, 1, [](uint32_t a, uint32_t b) { return a - b; }},
    {"sub_i .L", enc::l_op(0x06), true, true, 1, [](uint32_t c, uint32_t b) { return c - b; }},
    {"add .S", enc::s_op(0x07), false, false, 1, [](uint32_t a, uint32_t b) { return a + b; }},
    {"sub .S", enc::s_op(0x17), false, false, 1, [](uint32_t a, uint32_t b) { return a - b; }},
    {"sub_r .S", enc::s_ext(0x5), false, false, 1, [](uint32_t a, uint32_t b) { return b - a; }},
    {"sub_i .S", enc::s_op(0x16), true, true, 1, [](uint32_t c, uint32_t b) { return c - b; }},
    {"add_e .D", enc::d_ext(0xA), false, false, 1, [](uint32_t a, uint32_t b) { return a + b; }},
    {"sub_r .D", enc::d_ext(0xC), false, false, 1, [](uint32_t a, uint32_t b) { return a - b; }},
    {"add_i_e .D", enc::d_ext(0xB), true, true, 1, [](uint32_t c, uint32_t b) { return c + b; }},
    {"add2 .S", enc::s_op(0x01), false, false, 1,
     [](uint32_t a, uint32_t b) { return lanes(16, [&](int i) { return lane(a, 16, i) + lane(b, 16, i); }); }},
    {"sub2 .D", enc::d_ext(0x5), false, false, 1,
     [](uint32_t a, uint32_t b) { return lanes(16, [&](int i) { return lane(a, 16, i) - lane(b, 16, i); }); }},
    {"add4 .D", enc::l_op(0x65), false, false, 1,
     [](uint32_t a, uint32_t b) { return lanes(8, [&](int i) { return lane(a, 8, i) + lane(b, 8, i); }); }},
    {"sub4 .L", enc::l_op(0x66), false, false, 1,
     [](uint32_t a, uint32_t b) { return lanes(8, [&](int i) { return lane(a, 8, i) - lane(b, 8, i); }); }},
    {"subc .L", enc::l_op(0x4B), false, false, 1,
     [](uint32_t a, uint32_t b) { return a >= b ? ((a - b) << 1) + 1 : a << 1; }},
    {"and .D", enc::d_ext(0x6), false, false, 1, [](uint32_t a, uint32_t b) { return a & b; }},
    {"and_i .S", enc::s_op(0x1E), true, true, 1, [](uint32_t c, uint32_t b) { return c & b; }},
    {"andn .L", enc::l_op(0x7C), false, false, 1, [](uint32_t a, uint32_t b) { return a & ~b; }},
    {"or_i .D", enc::d_ext(0x3), true, true, 1, [](uint32_t c, uint32_t b) { return c | b; }},
    {"xor .S", enc::s_op(0x0B), false, false, 1, [](uint32_t a, uint32_t b) { return a ^ b; }},
    {"set .S", enc::s_op(0x3B), false, false, 1,
     [](uint32_t a, uint32_t b) { return b | field_mask((a >> 5) & 31, a & 31); }},
    {"clr .S", enc::s_op(0x3F), false, false, 1,
     [](uint32_t a, uint32_t b) { return b & ~field_mask((a >> 5) & 31, a & 31); }},
    {"extu .S", enc::s_op(0x2B), false, false, 1,
     [](uint32_t a, uint32_t b) { return (b << ((a >> 5) & 31)) >> (a & 31); }},
    {"ext .S", enc::s_op(0x2F), false, false, 1,
     [](uint32_t a, uint32_t b) { return u(s(b << ((a >> 5) & 31)) >> (a & 31)); }},
    {"shl .S", enc::s_op(0x33), false, false, 1, [](uint32_t a, uint32_t b) { return shl(b, a & 63); }},
    {"shl_i .S", enc::s_op(0x32), true, false, 1, [](uint32_t c, uint32_t b) { return shl(b, c); }},
    {"shr .S", enc::s_op(0x37), false, false, 1,
     [](uint32_t a, uint32_t b) { return u(s(b) >> ((a & 63) > 31 ? 31 : (a & 63))); }},
    {"shru .S", enc::s_op(0x27), false, false, 1,
     [](uint32_t a, uint32_t b) { return (a & 63) > 31 ? 0 : b >> (a & 63); }},
    {"shr2 .S", enc::s_ext(0x7), false, false, 1,
     [](uint32_t a, uint32_t b) {
       return lanes(16, [&](int i) { return slane(b, 16, i) >> ((a & 31) > 15 ? 15 : (a & 31)); });
     }},
    {"shru2_i .S", enc::s_op(0x19), true, false, 1,
     [](uint32_t c, uint32_t b) { return lanes(16, [&](int i) { return c > 15 ? 0 : lane(b, 16, i) >> c; }); }},
    {"shlmb .L", enc::l_op(0x61), false, false, 1, [](uint32_t a, uint32_t b) { return (b << 8) | (a >> 24); }},
    {"shrmb .S", enc::s_ext(0xA), false, false, 1, [](uint32_t a, uint32_t b) { return (a << 24) | (b >> 8); }},
    {"cmpgt .L", enc::l_op(0x47), false, false, 1, [](uint32_t a, uint32_t b) { return uint32_t{s(a) > s(b)}; }},
    {"cmplt_i .L", enc::l_op(0x56), true, true, 1, [](uint32_t c, uint32_t b) { return uint32_t{s(c) < s(b)}; }},
    {"cmpgtu_i .L", enc::l_op(0x4E), true, false, 1, [](uint32_t c, uint32_t b) { return uint32_t{c > b}; }},
    {"cmpltu .L", enc::l_op(0x5F), false, false, 1, [](uint32_t a, uint32_t b) { return uint32_t{a < b}; }},
    {"cmpeq_i .L", enc::l_op(0x52), true, true, 1, [](uint32_t c, uint32_t b) { return uint32_t{c == b}; }},
    {"cmpgt2 .S", enc::s_op(0x14), false, false, 1,
     [](uint32_t a, uint32_t b) { return uint32_t{slane(a, 16, 0) > slane(b, 16, 0)} | uint32_t{slane(a, 16, 1) > slane(b, 16, 1)} << 1; }},
    {"cmpgtu4 .S", enc::s_op(0x15), false, false, 1,
     [](uint32_t a, uint32_t b) {
       uint32_t r = 0;
       for (int i = 0; i < 4; ++i) r |= uint32_t{lane(a, 8, i) > lane(b, 8, i)} << i;
       return r;
     }},
    {"sadd2 .S", enc::s_ext(0x0), false, false, 1,
     [](uint32_t a, uint32_t b) {
       return lanes(16, [&](int i) { return clamp(slane(a, 16, i) + slane(b, 16, i), -32768, 32767); });
     }},
    {"saddus2 .S", enc::s_ext(0x1), false, false, 1,
     [](uint32_t a, uint32_t b) {
       return lanes(16, [&](int i) { return clamp(int64_t{lane(a, 16, i)} + slane(b, 16, i), 0, 65535); });
     }},
    {"saddu4 .S", enc::s_ext(0x3), false, false, 1,
     [](uint32_t a, uint32_t b) { return lanes(8, [&](int i) { return clamp(lane(a, 8, i) + lane(b, 8, i), 0, 255); }); }},
    {"abs .L", enc::l_unary(0), false, false, 1,
     [](uint32_t, uint32_t b) { return sat32(s(b) < 0 ? -int64_t{s(b)} : s(b)); }},
    {"max2 .L", enc::l_op(0x42), false, false, 1,
     [](uint32_t a, uint32_t b) { return lanes(16, [&](int i) { return std::max(slane(a, 16, i), slane(b, 16, i)); }); }},
    {"min2 .S", enc::s_ext(0xC), false, false, 1,
     [](uint32_t a, uint32_t b) { return lanes(16, [&](int i) { return std::min(slane(a, 16, i), slane(b, 16, i)); }); }},
    {"minu4 .L", enc::l_op(0x48), false, false, 1,
     [](uint32_t a, uint32_t b) { return lanes(8, [&](int i) { return std::min(lane(a, 8, i), lane(b, 8, i)); }); }},
    {"subabs4 .L", enc::l_op(0x5A), false, false, 1,
     [](uint32_t a, uint32_t b) {
       return lanes(8, [&](int i) { return std::abs(int32_t(lane(a, 8, i)) - int32_t(lane(b, 8, i))); });
     }},
    {"lmbd .L", enc::l_op(0x6B), false, false, 1,
     [](uint32_t a, uint32_t b) {
       for (int i = 31; i >= 0; --i)
         if (((b >> i) & 1) == (a & 1)) return uint32_t(31 - i);
       return 32u;
     }},
    {"norm .L", enc::l_op(0x63), false, false, 1,
     [](uint32_t, uint32_t b) {
       uint32_t n = 0;
       while (n < 31 && (s(b) >> (30 - n)) == (s(b) >> 31)) ++n;
       return n;
     }},
    {"pack2 .S", enc::s_ext(0xF), false, false, 1, [](uint32_t a, uint32_t b) { return (a << 16) | (b & 0xFFFF); }},
    {"packhl2 .L", enc::l_op(0x1C), false, false, 1, [](uint32_t a, uint32_t b) { return (a & 0xFFFF0000u) | (b & 0xFFFF); }},
    {"packlh2 .S", enc::s_op(0x10), false, false, 1, [](uint32_t a, uint32_t b) { return (a << 16) | (b >> 16); }},
    {"packh2 .L", enc::l_op(0x1E), false, false, 1, [](uint32_t a, uint32_t b) { return (a & 0xFFFF0000u) | (b >> 16); }},
    {"swap4 .L", enc::l_unary(1), false, false, 1,
     [](uint32_t, uint32_t b) { return ((b & 0x00FF00FFu) << 8) | ((b >> 8) & 0x00FF00FFu); }},
    {"unpkhu4 .S", enc::s_unary(3), false, false, 1,
     [](uint32_t, uint32_t b) { return ((b >> 8) & 0x00FF0000u) | ((b >> 16) & 0xFFu); }},
    {"spack2 .S", enc::s_ext(0x2), false, false, 1,
     [](uint32_t a, uint32_t b) {
       return (u(clamp(s(a), -32768, 32767)) << 16) | (u(clamp(s(b), -32768, 32767)) & 0xFFFF);
     }},
};

TEST_F(IntHandlers, RegisterFormsAgainstAReference) {
  std::mt19937 rng(5);
  const uint32_t edges[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x00008000, 0x7FFF8000, 0x80807F7F, 0x3E0, 40};
  for (const WordCase& c : kWordCases) {
    for (int i = 0; i < 200; ++i) {
      const uint32_t side = rng() % 2, x = rng() % 2;
      uint32_t a = i < 10 ? edges[i] : static_cast<uint32_t>(rng());
      uint32_t b = i < 100 ? edges[(i / 10) % 10] : static_cast<uint32_t>(rng());
      const uint32_t field = rng() % 32;
      enc::Word w = c.word;
      w.side(side).dst(3).src2(2).x(x);
      // Unconditional, then under B0 holding, then under B0 failing (the handler's two paths).
      const uint32_t condition = i % 3;
      if (condition) w.cond(enc::B0);
      reg_file[32] = condition == 1 ? 1 : 0;
      const bool unary_group = (c.word.value() & 0xFFC) == 0x358 || (c.word.value() & 0xFFC) == 0xF20;
      if (c.constant) {
        w.src1(field);
      } else if (!unary_group) {
        w.src1(1);
      }
      *reg_ref(side, 1) = a;
      *reg_ref(side ^ x, 2) = b;
      if (x) *reg_ref(side, 2) = ~b;  // the own-side register must not be read
      const uint32_t first = c.constant ? (c.is_signed ? u(static_cast<int32_t>(field << 27) >> 27) : field) : a;
      SCOPED_TRACE(std::string(c.name) + " a=" + std::to_string(first) + " b=" + std::to_string(b) +
                   " side " + std::to_string(side) + " x " + std::to_string(x) + " condition " +
                   std::to_string(condition));
      *reg_ref(side, 3) = 0xDEADBEEF;
      const uint32_t got = run(w, reg_ref(side, 3), c.latency);
      EXPECT_EQ(got, condition == 2 ? 0xDEADBEEF : c.ref(first, b));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// 40-bit forms
// ---------------------------------------------------------------------------------------------

struct LongResult {
  uint32_t lo, hi;
};

// A 40-bit form with its operands: A1 (or the src1 field's constant), A2, B1 (through the cross
// path) and the long A7:A6; the pair it leaves in A5:A4.
struct LongCase {
  const char* name;
  uint32_t word;
  uint32_t a1, a2, b1, a6, a7;
  uint32_t lo, hi;
};

class IntLongForms : public IntHandlers {
 protected:
  // Issues the word, returns the pair at A4:A5 one cycle later.
  LongResult run_long(uint32_t word) {
    program({word});
    reg_file[4] = reg_file[5] = 0xDEADBEEF;
    issue(kPc);
    EXPECT_EQ(reg_file[4], 0xDEADBEEFu);
    next_cycle();
    return {reg_file[4], reg_file[5]};
  }
  void set_long(uint32_t reg, uint32_t lo, uint32_t hi) {
    reg_file[reg] = lo;
    reg_file[reg + 1] = hi;
  }
  void expect_cases(std::initializer_list<LongCase> cases) {
    for (const LongCase& c : cases) {
      SCOPED_TRACE(c.name);
      reg_file[1] = c.a1;
      reg_file[2] = c.a2;
      reg_file[32 + 1] = c.b1;
      set_long(6, c.a6, c.a7);
      const LongResult r = run_long(c.word);
      EXPECT_EQ(r.lo, c.lo);
      EXPECT_EQ(r.hi, c.hi);
    }
  }
};

TEST_F(IntLongForms, AddAndSubtract) {
  expect_cases({
      {"add_l", enc::l_op(0x23).dst(4).src2(2).src1(1), 0x7FFFFFFF, 0x7FFFFFFF, 0, 0, 0, 0xFFFFFFFE, 0},
      {"add_l negative", enc::l_op(0x23).dst(4).src2(2).src1(1), 0x80000000, 0x80000000, 0, 0, 0, 0, 0xFF},
      {"addu_l", enc::l_op(0x2B).dst(4).src2(2).src1(1), 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0, 0xFFFFFFFE, 1},
      // add_ll: -1 + 0 and 1 + (2^39 - 1); bits 8-31 of the odd word are ignored.
      {"add_ll", enc::l_op(0x21).dst(4).src2(6).src1(1), 0xFFFFFFFF, 0, 0, 0, 0, 0xFFFFFFFF, 0xFF},
      {"add_ll carry", enc::l_op(0x21).dst(4).src2(6).src1(1), 1, 0, 0, 0xFFFFFFFF, 0xFFFFFF7F, 0, 0x80},
      // sub_l: -2^31 - (2^31 - 1); subu_l borrows into the high byte.
      {"sub_l", enc::l_op(0x27).dst(4).src2(2).src1(1), 0x80000000, 0x7FFFFFFF, 0, 0, 0, 1, 0xFF},
      {"subu_l", enc::l_op(0x2F).dst(4).src2(2).src1(1), 1, 2, 0, 0, 0, 0xFFFFFFFF, 0xFF},
      // sub_ill: constant minus the long.
      {"sub_ill", enc::l_op(0x24).dst(4).src2(6).src1(3), 0, 0, 0, 5, 0, 0xFFFFFFFE, 0xFF},
      // add .S on Ferrin: the cross path is on src1, the long source stays on its side.
      {"add .S", enc::s_ext(0xE).x(1).dst(4).src2(6).src1(1), 0, 0, 3, 0xFFFFFFFF, 0, 2, 1},
  });
}

TEST_F(IntLongForms, Shifts) {
  expect_cases({
      // shr_ll of -2^39 by 39, 40 and 63: all ones.
      {"shr_ll 39", enc::s_op(0x35).dst(4).src2(6).src1(1), 39, 0, 0, 0, 0x80, 0xFFFFFFFF, 0xFF},
      {"shr_ll 40", enc::s_op(0x35).dst(4).src2(6).src1(1), 40, 0, 0, 0, 0x80, 0xFFFFFFFF, 0xFF},
      {"shr_ll 63", enc::s_op(0x35).dst(4).src2(6).src1(1), 63, 0, 0, 0, 0x80, 0xFFFFFFFF, 0xFF},
      {"shru_ll", enc::s_op(0x25).dst(4).src2(6).src1(1), 39, 0, 0, 0, 0x80, 1, 0},
      {"shru_ill by 0: unchanged", enc::s_op(0x24).dst(4).src2(6).src1(0), 0, 0, 0, 0, 0x80, 0, 0x80},
      {"shl_il", enc::s_op(0x12).dst(4).src2(2).src1(8), 0, 0x80000000, 0, 0, 0, 0, 0x80},
      {"shl_l by 40", enc::s_op(0x13).dst(4).src2(2).src1(1), 40, 0x80000000, 0, 0, 0, 0, 0},
      {"shl_ill", enc::s_op(0x30).dst(4).src2(6).src1(8), 0, 0, 0, 1, 0xFF, 0x100, 0},
  });
}

TEST_F(IntLongForms, CompareNormAndSaturate) {
  struct Case {
    uint32_t word, a, lo, hi, expect;
  };
  const Case cases[] = {
      {enc::l_op(0x55).dst(4).src2(6).src1(1), 0xFFFFFFFF, 0, 0, 1},            // cmplt_l: -1 < 0
      {enc::l_op(0x55).dst(4).src2(6).src1(1), 0xFFFFFFFF, 0xFFFFFFFF, 0xFF, 0}, // -1 < -1
      {enc::l_op(0x5D).dst(4).src2(6).src1(1), 0xFFFFFFFF, 0, 1, 1},            // cmpltu_l
      {enc::l_op(0x4D).dst(4).src2(6).src1(1), 0xFFFFFFFF, 0, 1, 0},            // cmpgtu_l
      {enc::l_op(0x51).dst(4).src2(6).src1(1), 0xFFFFFFF0, 0xFFFFFFF0, 0, 0},   // cmpeq_l
      {enc::l_op(0x51).dst(4).src2(6).src1(1), 0xFFFFFFF0, 0xFFFFFFF0, 0x123456FF, 1},
      {enc::l_op(0x50).dst(4).src2(6).src1(0x10), 0, 0xFFFFFFF0, 0xFF, 1},      // cmpeq_il -16
      {enc::l_op(0x45).dst(4).src2(6).src1(1), 0, 0xFFFFFFFF, 0xFF, 1},         // cmpgt_l
      {enc::l_op(0x4C).dst(4).src2(6).src1(31), 0, 30, 0, 1},                   // cmpgtu_il 31 > 30
      {enc::l_op(0x60).dst(4).src2(6), 0, 0x80000000, 0, 7},                   // norm_l
      {enc::l_op(0x60).dst(4).src2(6), 0, 0, 0x01, 6},
      {enc::l_op(0x60).dst(4).src2(6), 0, 0xFFFFFFFF, 0xFF, 39},
      {enc::l_op(0x40).dst(4).src2(6), 0, 0x80000000, 0xFF, 0x80000000},       // sat, in range
  };
  for (const Case& c : cases) {
    reg_file[1] = c.a;
    set_long(6, c.lo, c.hi);
    program({c.word});
    reg_file[4] = 0xDEADBEEF;
    issue(kPc);
    next_cycle();
    EXPECT_EQ(reg_file[4], c.expect) << std::hex << c.word;
  }
}

// ---------------------------------------------------------------------------------------------
// Saturation recording
// ---------------------------------------------------------------------------------------------

// A 40-bit result lands as a pair (A5:A4); a 32-bit one in A4 alone (kNoHigh). Each case starts
// with no saturation recorded; a saturating one sets its SSR bit at once and CSR.SAT's flag a
// cycle after the result.
constexpr uint32_t kNoHigh = 0xFFFFFFFFu;
struct PairCase {
  const char* name;
  uint32_t a, b_low, b_high;  // A1 (or the src1 constant's register), A6, A7
  uint32_t low, high, ssr;
};

class IntSaturation : public IntHandlers {
 protected:
  // Runs the word on the given side and reports the result, the SSR stage bit and the cycle in
  // which sat_pending became 1 (0: never within three cycles).
  struct Outcome {
    uint32_t result, ssr_stage1, sat_cycle;
  };
  Outcome run_sat(uint32_t word, uint32_t side, uint32_t latency = 1) {
    program({word});
    ssr_stage1 = 0;
    sat_pending = 0;
    *reg_ref(side, 3) = 0xDEADBEEF;
    issue(kPc);
    Outcome o{0, ssr_stage1, 0};
    for (uint32_t c = 1; c <= 3; ++c) {
      next_cycle();
      if (c == latency) o.result = *reg_ref(side, 3);
      if (sat_pending && !o.sat_cycle) o.sat_cycle = c;
    }
    return o;
  }

  // After a pair case's instruction issued (with nothing recorded before): its result in the next
  // cycle, the SSR bit at once, CSR.SAT's flag one cycle later.
  void expect_outcome(const PairCase& c) {
    next_cycle();
    EXPECT_EQ(reg_file[4], c.low);
    if (c.high != kNoHigh) {
      EXPECT_EQ(reg_file[5], c.high);
    }
    EXPECT_EQ(ssr_stage1, c.ssr);
    next_cycle();
    EXPECT_EQ(sat_pending, c.ssr ? 1u : 0u);
  }
};

TEST_F(IntSaturation, ThirtyTwoBitForms) {
  struct Case {
    const char* name;
    enc::Word word;
    uint32_t side, a, b, expect, ssr;
  };
  const Case cases[] = {
      {"sadd .L", enc::l_op(0x13), 0, 0x7FFFFFFF, 1, 0x7FFFFFFF, 0x1},
      {"sadd .L", enc::l_op(0x13), 1, 0x80000000, 0xFFFFFFFF, 0x80000000, 0x2},
      {"sadd .L", enc::l_op(0x13), 0, 0x7FFFFFFF, 0xFFFFFFFF, 0x7FFFFFFE, 0},
      {"sadd .S", enc::s_op(0x20), 1, 0x7FFFFFFF, 1, 0x7FFFFFFF, 0x8},
      {"ssub .L", enc::l_op(0x0F), 0, 0, 0x80000000, 0x7FFFFFFF, 0x1},
      {"ssub .L", enc::l_op(0x0F), 0, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 0},
      {"ssub_x .L", enc::l_op(0x1F), 1, 0, 0x80000000, 0x7FFFFFFF, 0x2},
      {"sshl .S", enc::s_op(0x23), 0, 1, 0x40000000, 0x7FFFFFFF, 0x4},
      {"sshl .S", enc::s_op(0x23), 1, 1, 0x20000000, 0x40000000, 0},
      {"sshl .S", enc::s_op(0x23), 1, 31, 0xFFFFFFFF, 0x80000000, 0},
      {"sshl .S", enc::s_op(0x23), 1, 40, 0, 0, 0},
      {"sshl .S", enc::s_op(0x23), 1, 32, 1, 0x7FFFFFFF, 0x8},
      {"abs .L", enc::l_unary(0), 0, 0, 0x80000000, 0x7FFFFFFF, 0},
      {"abs2 .L", enc::l_unary(4), 0, 0, 0x8000FFFF, 0x7FFF0001, 0},
      {"sadd2 .S", enc::s_ext(0), 0, 0x7FFF8000, 0x00010001, 0x7FFF8001, 0},
      {"spack2 .S", enc::s_ext(2), 0, 0x00012345, 0xFFFF8000, 0x7FFF8000, 0},
      {"spacku4 .S", enc::s_ext(4), 0, 0x7FFF0080, 0xFFFF0100, 0xFF8000FF, 0},
      {"rpack2 .S", enc::s_ext(0xB).cond(enc::RESERVED), 1, 0x40000000, 0xBFFFFFFF, 0x7FFF8000, 0x8},
      {"rpack2 .S", enc::s_ext(0xB).cond(enc::RESERVED), 1, 0x3FFFFFFF, 0xC0000000, 0x7FFF8000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool unary = (c.word.value() & 0x3EFFC) == 0x358 || (c.word.value() & 0x3EFFC) == 0x8358;
    enc::Word w = c.word;
    w.side(c.side).dst(3).src2(2);
    if (!unary) w.src1(1);
    *reg_ref(c.side, 1) = c.a;
    *reg_ref(c.side, 2) = c.b;
    Outcome o = run_sat(w, c.side);
    EXPECT_EQ(o.result, c.expect);
    EXPECT_EQ(o.ssr_stage1, c.ssr);
    EXPECT_EQ(o.sat_cycle, c.ssr ? 2u : 0u);
  }
}

TEST_F(IntSaturation, FortyBitForms) {
  struct Case {
    enc::Word word;
    PairCase c;
  };
  const Case cases[] = {
      // sadd_ll: 1 + (2^39 - 1) saturates high.
      {enc::l_op(0x31).dst(4).src2(6).src1(1), {"sadd_ll", 1, 0xFFFFFFFF, 0x7F, 0xFFFFFFFF, 0x7F, 1}},
      // ssub_ill: 0 - (-2^39) saturates; -1 - (2^39 - 1) is exactly -2^39.
      {enc::l_op(0x2C).side(0).dst(4).src2(6).src1(0), {"ssub_ill 0", 0, 0, 0x80, 0xFFFFFFFF, 0x7F, 1}},
      {enc::l_op(0x2C).dst(4).src2(6).src1(31), {"ssub_ill -1", 0, 0xFFFFFFFF, 0x7F, 0, 0x80, 0}},
      // sat: a long of 2^31 saturates; any high byte but 0x00 and 0xFF saturates by its sign.
      {enc::l_op(0x40).dst(4).src2(6), {"sat 2^31", 0, 0x80000000, 0, 0x7FFFFFFF, kNoHigh, 1}},
      {enc::l_op(0x40).dst(4).src2(6), {"sat high byte", 0, 0x80000000, 0xFE, 0x80000000, kNoHigh, 1}},
  };
  for (const Case& k : cases) {
    const PairCase& c = k.c;
    SCOPED_TRACE(c.name);
    reg_file[1] = c.a;
    reg_file[6] = c.b_low;
    reg_file[7] = c.b_high;
    program({k.word});
    ssr_stage1 = 0;
    sat_pending = 0;
    issue(kPc);
    expect_outcome(c);
  }
}

TEST_F(IntSaturation, DualForms) {
  // The dual forms of the Ferrin .L map, run on a record of their shape: A1, A2 -> A5:A4. They
  // execute whatever the record's predicate says (pred_never); ssub2 calls its predicate.
  struct Case {
    Handler handler;
    Predicate predicate;
    PairCase c;
  };
  const Case cases[] = {
      // saddsub: sum saturated and difference exact, then the other way round.
      {exec_saddsub_L, pred_never, {"saddsub", 0x7FFFFFFF, 1, 0, 0x7FFFFFFE, 0x7FFFFFFF, 1}},
      {exec_saddsub_L, pred_never, {"saddsub low", 0x80000000, 1, 0, 0x80000000, 0x80000001, 1}},
      // addsub wraps and reports nothing; saddsub2 clamps lanes without a report.
      {exec_addsub_L, pred_never, {"addsub", 0x7FFFFFFF, 1, 0, 0x7FFFFFFE, 0x80000000, 0}},
      {exec_saddsub2_L, pred_never, {"saddsub2", 0x7FFF7FFF, 0x80008000, 0, 0x7FFF7FFF, 0xFFFFFFFF, 0}},
      {exec_addsub2_L, pred_never, {"addsub2", 0x7FFF7FFF, 0x80008000, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0}},
      {exec_dpack2_L, pred_never, {"dpack2", 0x11112222, 0x33334444, 0, 0x22224444, 0x11113333, 0}},
      {exec_dpackx2_L, pred_never, {"dpackx2", 0x11112222, 0x33334444, 0, 0x22223333, 0x44441111, 0}},
      {exec_shfl3_L, pred_never, {"shfl3", 1, 0, 0, 2, 0, 0}},
      {exec_shfl3_L, pred_never, {"shfl3 top bit", 0x80000000, 0, 0, 0, 0x8000, 0}},
      {exec_ssub2_L, pred_always, {"ssub2", 0x80007FFF, 0x0001FFFF, 0, 0x80007FFF, kNoHigh, 0}},
  };
  PredecodedInstruction r{};
  r.src1 = &reg_file[1];
  r.src2 = &reg_file[2];
  r.dst = &reg_file[4];
  r.side = 0;
  cur_insn = &r;
  for (const Case& k : cases) {
    const PairCase& c = k.c;
    SCOPED_TRACE(c.name);
    r.predicate = k.predicate;
    reg_file[1] = c.a;
    reg_file[2] = c.b_low;
    ssr_stage1 = 0;
    sat_pending = 0;
    k.handler();
    expect_outcome(c);
  }
  cur_insn = nullptr;  // r ends with the test
}

TEST_F(IntHandlers, DoubleMoveAndFalsePredicates) {
  // dmv A5, A6 -> A1:A0: the even register gets src2, the odd one src1.
  reg_file[5] = 0x55;
  reg_file[6] = 0x66;
  run(enc::s_ext(0xB).dst(0).src2(6).src1(5), &reg_file[0]);
  EXPECT_EQ(reg_file[0], 0x66u);
  EXPECT_EQ(reg_file[1], 0x55u);

  // A false predicate (A1 = 0 with condition A1) posts nothing and records nothing.
  reg_file[1] = 0;
  reg_file[2] = 0x7FFFFFFF;
  reg_file[3] = 0x12345678;
  ssr_stage1 = 0;
  program({enc::l_op(0x13).cond(enc::A1).dst(3).src2(2).src1(2)});
  issue(kPc);
  for (int c = 0; c < 3; ++c) next_cycle();
  EXPECT_EQ(reg_file[3], 0x12345678u);
  EXPECT_EQ(ssr_stage1, 0u);
  EXPECT_EQ(sat_pending, 0u);
}

TEST_F(IntHandlers, AddConstantReadsTheCommittedDestination) {
  // addk adds to the destination's committed value; a same-packet write is not seen.
  reg_file[3] = 100;
  program({enc::addk_s(-1).dst(3), enc::mvk_s(0, 3, 7)});
  issue(kPc);
  issue(kPc + 4);  // mvk posts 7 into A3 in the same slot, after addk
  next_cycle();
  EXPECT_EQ(reg_file[3], 7u);  // the later post wins
  program({enc::addk_s(-1).dst(3)});
  ksim_test::release_instruction_store();
  alloc_instruction_store();
  reg_file[3] = 100;
  issue(kPc);
  EXPECT_EQ(reg_file[3], 100u);
  next_cycle();
  EXPECT_EQ(reg_file[3], 99u);
}

// ---------------------------------------------------------------------------------------------
// Address arithmetic
// ---------------------------------------------------------------------------------------------

TEST_F(IntHandlers, AddressArithmeticHonoursCircularBlocks) {
  // Linear: addaw with index -1.
  reg_file[4] = 0x1000;
  reg_file[1] = 0xFFFFFFFF;
  EXPECT_EQ(run(enc::d_op(0x38).dst(3).src2(4).src1(1), &reg_file[3]), 0xFFCu);
  // A4 circular with BK0 = 3 (16-byte blocks).
  creg.AMR = 0x00030001;
  amr_unpack();
  reg_file[4] = 0x100C;
  reg_file[1] = 1;
  EXPECT_EQ(run(enc::d_op(0x38).dst(3).src2(4).src1(1), &reg_file[3]), 0x1000u);
  reg_file[4] = 0x1000;
  EXPECT_EQ(run(enc::d_op(0x39).dst(3).src2(4).src1(1), &reg_file[3]), 0x100Cu);  // subaw
  EXPECT_EQ(run(enc::d_op(0x3B).dst(3).src2(4).src1(1), &reg_file[3]), 0x100Cu);  // subaw_i 1 word
  reg_file[1] = 0x1003;  // a large offset acts modulo the block
  reg_file[4] = 0x1004;
  EXPECT_EQ(run(enc::d_op(0x30).dst(3).src2(4).src1(1), &reg_file[3]), 0x1007u);  // addab
  reg_file[1] = 3;
  EXPECT_EQ(run(enc::d_op(0x3C).dst(3).src2(4).src1(1), &reg_file[3]), 0x100Cu);  // addad
  // Block field 31 in mode 2 behaves as linear; B4 is unaffected by A4's mode.
  creg.AMR = 0x03E00002;
  amr_unpack();
  reg_file[4] = 0xFFFFFFF0;
  reg_file[1] = 8;
  EXPECT_EQ(run(enc::d_op(0x38).dst(3).src2(4).src1(1), &reg_file[3]), 0x10u);

  // The stall bit: only a base in A4-A7/B4-B7, only right after an AMR write, whatever the mode.
  creg.AMR = 0;
  amr_unpack();
  amr_just_written = 1;
  stall_status = 0;
  reg_file[8] = 0x2000;
  run(enc::d_op(0x38).dst(3).src2(8).src1(1), &reg_file[3]);
  EXPECT_EQ(stall_status, 0u);
  amr_just_written = 1;
  run(enc::d_op(0x38).side(1).dst(3).src2(5).src1(1), &reg_file[32 + 3]);
  EXPECT_EQ(stall_status, STALL_AMR);
  // A false predicate leaves it alone.
  stall_status = 0;
  amr_just_written = 1;
  reg_file[2] = 0;
  run(enc::d_op(0x38).cond(enc::A2).dst(3).src2(5).src1(1), &reg_file[3]);
  EXPECT_EQ(stall_status, 0u);
}

TEST_F(IntHandlers, AddConstantFormsRunWithoutACondition) {
  // addkw on A with y = 1: B15 + 4 * 3, even with a predicate that would be false.
  reg_file[32 + 15] = 0x8000;
  const uint32_t word = enc::d_k15(7, 3).cond(enc::RESERVED).y(1).dst(4);
  PredecodedInstruction& r = decode_word(word);
  ASSERT_EQ(r.insn_id, 31);
  r.predicate = pred_never;
  cur_insn = &r;
  r.handler();
  next_cycle();
  EXPECT_EQ(reg_file[4], 0x800Cu);
}

// ---------------------------------------------------------------------------------------------
// Control-register moves
// ---------------------------------------------------------------------------------------------

class IntControlMoves : public IntHandlers {
 protected:
  IntControlMoves() : IntHandlers(ISA_CFG_K3000) {}
  // MVC B9 -> control register crlo; returns after `cycles` cycles.
  void move_to(uint32_t crlo, uint32_t value, uint32_t cycles = 1) {
    reg_file[32 + 9] = value;
    program({enc::mvc_to(crlo).src2(9)});
    issue(kPc);
    for (uint32_t c = 0; c < cycles; ++c) next_cycle();
  }
  uint32_t move_from(uint32_t crlo) {
    program({enc::mvc_from(crlo).dst(9)});
    reg_file[32 + 9] = 0xDEADBEEF;
    issue(kPc);
    EXPECT_EQ(reg_file[32 + 9], 0xDEADBEEFu);
    next_cycle();
    return reg_file[32 + 9];
  }
};

TEST_F(IntControlMoves, InterruptRegisters) {
  creg.IER = 3;
  creg.ier_effective = 3;
  move_to(4, 0);
  EXPECT_EQ(creg.IER, 3u);
  move_to(4, 0xFFFFFFFF, 0);
  next_cycle();
  EXPECT_EQ(creg.IER, 0xFFFFu);
  EXPECT_EQ(creg.ier_effective, 3u);
  next_cycle();
  EXPECT_EQ(creg.ier_effective, 0xFFFFu);
  EXPECT_EQ(move_from(4), 0xFFFFu);

  // ISR and ICR act at once.
  creg.ISR = 1;
  reg_file[32 + 9] = 0x123F;
  program({enc::mvc_to(2).src2(9)});
  issue(kPc);
  EXPECT_EQ(creg.ISR, 0x1231u);
  program({enc::mvc_to(3).src2(9)});
  issue(kPc);
  EXPECT_EQ(creg.ICR, 0x1230u);

  creg.ISTP = 0x1A0;
  move_to(5, 0xFFFFFFFF);
  EXPECT_EQ(creg.ISTP, 0xFFFFFDA0u);
  creg.IFR = 0x10;
  EXPECT_EQ(move_from(2), 0x10u);
}

TEST_F(IntControlMoves, MasksAndMarks) {
  move_to(0, 0xFFFFFFFF);
  EXPECT_EQ(creg.AMR, 0x03FFFFFFu);
  EXPECT_EQ(amr_block_field[1], 31u);  // unpacked after the commit
  EXPECT_EQ(amr_just_written, 1u);
  next_cycle();
  EXPECT_EQ(amr_just_written, 0u);

  creg.EM = 0xABCD0001;
  move_to(30, 0xFFFFFFFF);
  EXPECT_EQ(creg.EM, 0xABCDFFFFu);
  move_to(25, 0xFFFFFFFF);
  EXPECT_EQ(creg.DIER, 0xFFFFu);
  move_to(18, 0xFFFFFFFF);
  EXPECT_EQ(creg.FADCR, 0x07FF07FFu);
  EXPECT_EQ(fadcr_fields[0][1], 3u);  // RMODE of side B unpacked
  move_to(19, 0x00000401);
  EXPECT_EQ(creg.FAUCR, 0x401u);
  move_to(20, 0x12345678);
  EXPECT_EQ(creg.FMCR, 0x12345678u & 0x07FF07FFu);
  EXPECT_EQ(move_from(24), creg.GFPGFR);
  move_to(24, 0x0700001D);
  EXPECT_EQ(move_from(24), 0x0700001Du);
  move_to(9, 0x55);
  EXPECT_EQ(creg.OUT, 0x55u);
  creg.IN = 0x66;
  EXPECT_EQ(move_from(8), 0x66u);
}

TEST_F(IntControlMoves, ProgramCounterOfTheFetchPacket) {
  program({enc::nop(), enc::nop(), enc::nop(), enc::nop(), enc::nop(), enc::mvc_from(16).dst(9)});
  issue(kPc + 0x14);
  next_cycle();
  EXPECT_EQ(reg_file[32 + 9], kPc);
}

class IntFerrinMoves : public IntControlMoves {
 protected:
  IntFerrinMoves() { isa_ = ISA_CFG_FERRIN; }
};

TEST_F(IntFerrinMoves, FerrinRegisters) {
  creg.EFR = 0xC00000F3;
  move_to(29, 1);  // ECR
  EXPECT_EQ(creg.EFR, 0xC0000002u);
  move_to(21, 0xFF);
  EXPECT_EQ(creg.SSR, 0x3Fu);
  move_to(31, 0x1FF);
  EXPECT_EQ(creg.IERR, 0xFFu);
  move_to(27, 0x12345);
  EXPECT_EQ(creg.ITSR, 0x2345u);
  move_to(23, 0x1234);
  EXPECT_EQ(creg.GPLY[1], 0x1234u);
  EXPECT_EQ(creg.GPLY[0], 0u);
  EXPECT_EQ(move_from(23), 0x1234u);
  move_to(13, 9);
  EXPECT_EQ(creg.ILC, 9u);
  creg.DNUM = 3;
  EXPECT_EQ(move_from(17), 3u);
  creg.REP = 0x4000;
  EXPECT_EQ(move_from(15), 0x4000u);

  // TSR: only bits 0-4 are written; the unpack keeps GEE and clears the mode fields.
  tsr_fields.gee = 1;
  tsr_fields.intr = 1;
  csr_fields.gie = 1;
  creg.gie_check = 1;
  move_to(26, 0x10, 0);
  next_cycle();
  EXPECT_EQ(tsr_fields.dbgm, 1u);
  EXPECT_EQ(csr_fields.gie, 0u);
  EXPECT_EQ(tsr_fields.gee, 1u);
  EXPECT_EQ(tsr_fields.intr, 0u);
  EXPECT_EQ(creg.gie_check, 1u);
  next_cycle();
  EXPECT_EQ(creg.gie_check, 0u);
}

TEST_F(IntFerrinMoves, TimeStampCounter) {
  EXPECT_EQ(move_from(10), 0u);  // never started
  EXPECT_EQ(move_from(11), 0u);
  cycle_count = 100;
  move_to(10, 0xFFFFFFFF, 0);
  EXPECT_EQ(tsc_running, 1u);
  next_cycle();
  cycle_count = 101;
  EXPECT_EQ(move_from(10), 0u);
  cycle_count = 111;
  EXPECT_EQ(move_from(10), 10u);
  cycle_count = 101 + static_cast<double>(0x100000005ull);
  EXPECT_EQ(move_from(10), 5u);
  EXPECT_EQ(move_from(11), 1u);
}

TEST_F(IntFerrinMoves, TcrrWritesAReportLine) {
  testing::internal::CaptureStdout();
  program({enc::mvc_to(29, 31).src2(9)});
  reg_file[32 + 9] = 7;
  issue(kPc);
  std::fflush(sim_stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "TCRR <----00000007 [         7]\n");
}

using IntFerrinMovesDeathTest = IntFerrinMoves;

TEST_F(IntFerrinMovesDeathTest, UnimplementedRegistersEndTheRunEvenWhenSquashed) {
  program({enc::mvc_to(0, 31).src2(9).cond(enc::A1)});  // EMUCTL with A1 = 0
  reg_file[1] = 0;
  EXPECT_EXIT(issue(kPc), ::testing::ExitedWithCode(1), "mvc ,emuctl not implemented");
  program({enc::mvc_from(31).dst(9)});
  EXPECT_EXIT(issue(kPc), ::testing::ExitedWithCode(1), "mvc ierr not implemented");
  program({enc::mvc_from(30, 31).dst(9)});
  EXPECT_EXIT(issue(kPc), ::testing::ExitedWithCode(1), "mvc tcrr not implemented");
  program({enc::mvc_from(8, 31).dst(9)});
  EXPECT_EXIT(issue(kPc), ::testing::ExitedWithCode(1), "mvc hwbpc not implemented");
}

// ---------------------------------------------------------------------------------------------
// Interrupt enable and the PC-relative constant
// ---------------------------------------------------------------------------------------------

TEST_F(IntHandlers, DisableAndRestoreInterrupts) {
  csr_fields.gie = 1;
  creg.gie_check = 1;
  program({0x10004000u, 0x10006000u});  // dint, rint
  issue(kPc);
  EXPECT_EQ(csr_fields.gie, 0u);
  EXPECT_EQ(tsr_fields.sgie, 1u);
  EXPECT_EQ(creg.gie_check, 0u);
  next_cycle();
  issue(kPc + 4);
  EXPECT_EQ(csr_fields.gie, 1u);
  EXPECT_EQ(creg.gie_check, 1u);
  next_cycle();
  EXPECT_EQ(csr_fields.gie, 1u);
}

TEST_F(IntHandlers, AddressOfTheFetchPacketPlusAConstant) {
  sploop.sploop_state = SPLOOP_IDLE;
  program({enc::nop(), enc::nop(), enc::nop(), enc::nop(), enc::nop(),
        enc::addkpc_s(0x10, 2).side(1).dst(3).cond(enc::A1)});
  reg_file[1] = 0;  // false predicate: no result, the NOP cycles still start
  reg_file[32 + 3] = 0x77;
  nop_counter = 0;
  issue(kPc + 0x14);
  next_cycle();
  EXPECT_EQ(reg_file[32 + 3], 0x77u);
  EXPECT_EQ(nop_counter, 2u);
  reg_file[1] = 1;
  issue(kPc + 0x14);
  next_cycle();
  EXPECT_EQ(reg_file[32 + 3], kPc + 0x40);
}

// ---------------------------------------------------------------------------------------------
// The .M permutation, average and variable-shift handlers: results at +2, saturation at +3
// ---------------------------------------------------------------------------------------------

TEST_F(IntHandlers, MultiplierUnitFormsPostTwoCyclesLater) {
  PredecodedInstruction r{};
  r.src1 = &reg_file[32 + 1];
  r.src2 = &reg_file[32 + 2];
  r.dst = &reg_file[32 + 3];
  r.side = 1;
  r.predicate = pred_always;
  cur_insn = &r;
  struct Case {
    Handler h;
    uint32_t a, b, expect;
    uint32_t ssr;
  };
  const Case cases[] = {
      {exec_sshvl_M, 1, 0x40000000, 0x7FFFFFFF, 0x20}, {exec_sshvl_M, 1, 0xC0000000, 0x80000000, 0},
      {exec_sshvl_M, 0xFFFFFFFC, 0x80000000, 0xF8000000, 0}, {exec_sshvr_M, 0xFFFFFFFF, 0x40000000, 0x7FFFFFFF, 0x20},
      {exec_sshvr_M, 40, 0x80000000, 0xFFFFFFFF, 0},   {exec_sshvr_M, 0x80000000, 5, 0x7FFFFFFF, 0x20},
      {exec_avg2_M, 0x00010001, 0x00020000, 0x00020001, 0}, {exec_avgu4_M, 0xFF00FF01, 0xFF000100, 0xFF008001, 0},
      {exec_deal_M, 0, 0xAAAAAAAA, 0xFFFF0000, 0},     {exec_shfl_M, 0, 0xFFFF0000, 0xAAAAAAAA, 0},
      {exec_bitr_S, 0, 0x0000FFFF, 0xFFFF0000, 0},     {exec_bitc4_S, 0, 0xFF0F0301, 0x08040201, 0},
      {exec_xpnd4_M, 0, 0xA, 0xFF00FF00, 0},           {exec_xpnd2_M, 0, 2, 0xFFFF0000, 0},
      {exec_rotl_M, 36, 0x12345678, 0x23456781, 0},
  };
  for (const Case& c : cases) {
    reg_file[32 + 1] = c.a;
    reg_file[32 + 2] = c.b;
    reg_file[32 + 3] = 0xDEADBEEF;
    ssr_stage1 = 0;
    sat_pending = 0;
    c.h();
    EXPECT_EQ(ssr_stage1, c.ssr);
    next_cycle();
    EXPECT_EQ(reg_file[32 + 3], 0xDEADBEEFu);
    next_cycle();
    EXPECT_EQ(reg_file[32 + 3], c.expect);
    EXPECT_EQ(sat_pending, 0u);
    next_cycle();
    EXPECT_EQ(sat_pending, c.ssr ? 1u : 0u);
  }
  r.const0 = 4;
  reg_file[32 + 2] = 0x12345678;
  exec_rotl_i_M();
  next_cycle();
  next_cycle();
  EXPECT_EQ(reg_file[32 + 3], 0x23456781u);
  // A false predicate posts nothing and records nothing.
  r.predicate = pred_never;
  reg_file[32 + 1] = 1;
  reg_file[32 + 2] = 0x40000000;
  reg_file[32 + 3] = 0;
  ssr_stage1 = 0;
  exec_sshvl_M();
  for (int i = 0; i < 3; ++i) next_cycle();
  EXPECT_EQ(reg_file[32 + 3], 0u);
  EXPECT_EQ(ssr_stage1, 0u);
}

// ---------------------------------------------------------------------------------------------
// Returns through IRP, NRP and ARP
// ---------------------------------------------------------------------------------------------

uint32_t g_fetched_target;
void record_fetch(uint32_t target) { g_fetched_target = target; }

class IntReturns : public IntHandlers {
 protected:
  IntReturns() : IntHandlers(ISA_CFG_K3000) {}
  // Issues the return at kPc and advances `cycles` cycles.
  void branch(uint32_t reg, uint32_t cond = enc::ALWAYS, uint32_t cycles = 0) {
    program({enc::b_return_s(reg).cond(cond)});
    issue(kPc);
    for (uint32_t c = 0; c < cycles; ++c) next_cycle();
  }
};

TEST_F(IntReturns, InterruptReturnRestoresTheTaskState) {
  creg.IRP = 0x00001003;
  creg.ITSR = 0x0003;  // GIE and SGIE
  creg.TSR = 0x0200;   // INT
  tsr_fields.intr = 1;
  csr_fields.pgie = 1;
  csr_fields.gie = 0;
  core_cycle_count = 50;
  branch(6);
  EXPECT_EQ(last_branch_cycle, 50.0);
  EXPECT_EQ(path_branch_flag, 1u);
  EXPECT_EQ(path_branch_target, 0x1000u);  // word-aligned target on K3000
  EXPECT_EQ(engine_stats.taken_branches, 1u);
  EXPECT_EQ(engine_stats.indirect_branches, 1u);
  next_cycle();
  EXPECT_EQ(csr_fields.gie, 1u);  // GIE from PGIE one cycle after issue
  EXPECT_EQ(creg.gie_check, 0u);
  next_cycle();
  EXPECT_EQ(creg.gie_check, 1u);
  for (int c = 3; c <= 5; ++c) next_cycle();
  EXPECT_EQ(PC, kPc);
  EXPECT_EQ(branch_landed, 0u);
  next_cycle();  // cycle 6: the branch lands
  EXPECT_EQ(PC, 0x1000u);
  EXPECT_EQ(branch_landed, 1u);
  EXPECT_EQ(creg.TSR, 0x0003u);
  EXPECT_EQ(tsr_fields.intr, 0u);
  EXPECT_EQ(tsr_fields.sgie, 1u);  // unpacked from the saved word
  EXPECT_EQ(csr_fields.gie, 1u);
  EXPECT_EQ(sploop_restart, 1u);
  EXPECT_EQ(halt_request, 4u);  // bit 0 of IRP
}

uint32_t g_traced_from, g_traced_to;
void record_transfer(uint32_t from, uint32_t to) {
  g_traced_from = from;
  g_traced_to = to;
}

TEST_F(IntReturns, TheTransferEntersThePcTraceWhileTracing) {
  creg.ARP = 0x3000;
  pc_trace_hook = record_transfer;
  g_traced_from = g_traced_to = 0;
  pc_trace_on = 0;
  branch(12);
  EXPECT_EQ(g_traced_to, 0u);
  pc_trace_on = 1;
  branch(12);
  EXPECT_EQ(g_traced_from, kPc);
  EXPECT_EQ(g_traced_to, 0x3000u);
  pc_trace_on = 0;
  pc_trace_hook = nullptr;
}

TEST_F(IntReturns, NonMaskableReturnSetsNmieAgain) {
  creg.NRP = 0x2000;
  creg.NTSR = 0;
  creg.IER = 1;
  tsr_fields.gee = 1;
  tsr_fields.exc = 1;
  tsr_fields.intr = 1;
  branch(7, enc::ALWAYS, 1);
  EXPECT_EQ(creg.IER, 3u);
  next_cycle();
  EXPECT_EQ(creg.ier_effective, 3u);
  for (int c = 3; c <= 6; ++c) next_cycle();
  EXPECT_EQ(PC, 0x2000u);
  // GEE set: EXC is cleared and INT kept (the unpack of the saved TSR then rewrites both).
  EXPECT_EQ(tsr_fields.exc, 0u);
}

TEST_F(IntReturns, ReturnThroughArpAndSquashedReturns) {
  creg.ARP = 0x3000;
  tsr_fields.intr = 1;
  creg.TSR = 0x1234;
  branch(12, enc::ALWAYS, 6);
  EXPECT_EQ(PC, 0x3000u);
  EXPECT_EQ(tsr_fields.intr, 0u);
  EXPECT_EQ(creg.TSR, 0x1234u);  // no task state restored
  EXPECT_EQ(sploop_restart, 0u);

  // A false predicate changes nothing but the last-branch cycle.
  reg_file[1] = 0;
  core_cycle_count = 77;
  engine_stats.taken_branches = 0;
  PC = 0x1000;
  branch(12, enc::A1, 7);
  EXPECT_EQ(last_branch_cycle, 77.0);
  EXPECT_EQ(engine_stats.taken_branches, 0u);
  EXPECT_EQ(PC, kPc);
}

TEST_F(IntReturns, TheFetchModelSeesTheTargetOnlyWithAProgramCache) {
  creg.IRP = 0x4000;
  fetch_branch_hook = record_fetch;
  g_fetched_target = 0;
  PredecodedInstruction& r = decode_word(enc::b_return_s(6));
  EXPECT_EQ(r.handler, exec_b_irp_S);  // no l1p_cache in the fixture
  cur_insn = &r;
  exec_b_irp_S_l1p();
  EXPECT_EQ(g_fetched_target, 0x4000u);
  g_fetched_target = 0;
  exec_b_irp_S();
  EXPECT_EQ(g_fetched_target, 0u);
  // With a program cache the decoder installs the variants that feed the fetch model.
  int cache_stand_in = 0;
  l1p_cache = reinterpret_cast<cache*>(&cache_stand_in);
  const struct {
    uint32_t reg;
    Handler with, without;
  } forms[] = {{6, exec_b_irp_S_l1p, exec_b_irp_S},
               {7, exec_b_nrp_S_l1p, exec_b_nrp_S},
               {12, exec_b_arp_S_l1p, exec_b_arp_S}};
  for (const auto& f : forms) {
    EXPECT_EQ(decode_word(enc::b_return_s(f.reg)).handler, f.with);
    l1p_cache = nullptr;
    EXPECT_EQ(decode_word(enc::b_return_s(f.reg)).handler, f.without);
    l1p_cache = reinterpret_cast<cache*>(&cache_stand_in);
  }
  l1p_cache = nullptr;
  fetch_branch_hook = nullptr;
}

class IntFerrinReturns : public IntReturns {
 protected:
  IntFerrinReturns() { isa_ = ISA_CFG_FERRIN; }
};

TEST_F(IntFerrinReturns, HalfWordTargetsWithCompactInstructions) {
  creg.IRP = 0x00001003;
  branch(6, enc::ALWAYS, 6);
  EXPECT_EQ(PC, 0x1002u);
}

}  // namespace
