// Decoding of the floating-point rows (.L, the Lumet .S forms in the .L encoding, .S, .M), the
// Ferrin .L forms and the multi-cycle multiplies on every configuration: identifier, handler,
// unit, operand references, masks, constants, predicate and cycle offset where the row's
// generation has it, no such form where it does not; the named words of the opcode maps; decoded
// forms without a handler saying so when they run; and decoded multi-cycle forms running their
// stages to the cycle their results land in.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "sim/engine/decoder.h"
#include "sim/engine/engine_state.h"
#include "sim/isa/basic_handlers.h"
#include "sim/isa/efi_handlers.h"
#include "sim/isa/fp_handlers.h"
#include "sim/isa/int_handlers.h"
#include "sim/isa/unconditional_variants.h"
#include "sim/testsupport/engine_fixture.h"
#include "sim/testsupport/int_encoder.h"
#include "sim/testsupport/mpy_encoder.h"

namespace {

enum Gate : uint32_t { FP_OLD = 0x04, FP_NEW = 0x08, FP = 0x0C, LUMET_FP = 0x40, FERRIN = 0x20 };

enum class Enc { l, s, s_unary, m_base, m_ext };
enum class Unit { L, S, M };

enum class Shape {
  r,           // src1 r, src2 x, dst r
  x1,          // src1 x, src2 r
  one_source,  // src2 x; the new encodings require src1 = 0
  pair_src,    // src2 the even register of its field on side s, no cross path
  s5,          // src1 field a signed constant in const2
  cond1_even,  // condition 0001, even dst field, pair result, always executes
  cond1_any,   // condition 0001, any dst field, pair result, always executes
  accel,       // no result: const0 = dst field, src1 = a fixed sub-code (efsw) or a register
};

struct Row {
  const char* name;
  Enc enc;
  uint32_t op;
  uint16_t id;
  Handler handler;  // null: exec_not_implemented
  Unit unit;
  Shape shape;
  uint32_t gate;
};

// Transcribed from the opcode maps.
const Row kRows[] = {
    {"dptrunc", Enc::l, 0x01, 374, exec_dptrunc_L, Unit::L, Shape::pair_src, FP},
    {"dpint", Enc::l, 0x08, 372, exec_dpint_L, Unit::L, Shape::pair_src, FP},
    {"dpsp", Enc::l, 0x09, 373, exec_dpsp_L, Unit::L, Shape::pair_src, FP},
    {"spint", Enc::l, 0x0A, 392, exec_spint_L, Unit::L, Shape::one_source, FP},
    {"sptrunc", Enc::l, 0x0B, 393, exec_sptrunc_L, Unit::L, Shape::one_source, FP},
    {"addsp .L", Enc::l, 0x10, 364, exec_addsp_L, Unit::L, Shape::r, FP},
    {"subsp .L", Enc::l, 0x11, 398, exec_subsp_L, Unit::L, Shape::r, FP},
    {"subsp_r .L", Enc::l, 0x15, 400, exec_subsp_r_L, Unit::L, Shape::x1, FP},
    {"adddp .L", Enc::l, 0x18, 362, exec_adddp_L, Unit::L, Shape::r, FP},
    {"subdp .L", Enc::l, 0x19, 394, exec_subdp_L, Unit::L, Shape::r, FP},
    {"subdp_r .L", Enc::l, 0x1D, 396, exec_subdp_r_L, Unit::L, Shape::x1, FP},
    {"intdp", Enc::l, 0x39, 375, exec_intdp_L, Unit::L, Shape::one_source, FP},
    {"intdpu", Enc::l, 0x3B, 376, exec_intdpu_L, Unit::L, Shape::one_source, FP},
    {"intspu", Enc::l, 0x49, 378, exec_intspu_L, Unit::L, Shape::one_source, FP},
    {"intsp", Enc::l, 0x4A, 377, exec_intsp_L, Unit::L, Shape::one_source, FP},
    {"addsp .S", Enc::l, 0x70, 365, exec_addsp_S, Unit::S, Shape::r, LUMET_FP},
    {"subsp .S", Enc::l, 0x71, 399, exec_subsp_S, Unit::S, Shape::r, LUMET_FP},
    {"adddp .S", Enc::l, 0x72, 363, exec_adddp_S, Unit::S, Shape::r, LUMET_FP},
    {"subdp .S", Enc::l, 0x73, 395, exec_subdp_S, Unit::S, Shape::r, LUMET_FP},
    {"subsp_r .S", Enc::l, 0x75, 401, exec_subsp_r_S, Unit::S, Shape::r, LUMET_FP},
    {"subdp_r .S", Enc::l, 0x77, 397, exec_subdp_r_S, Unit::S, Shape::r, LUMET_FP},
    {"addsub", Enc::l, 0x0C, 538, exec_addsub_L, Unit::L, Shape::cond1_even, FERRIN},
    {"addsub2", Enc::l, 0x0D, 540, exec_addsub2_L, Unit::L, Shape::cond1_even, FERRIN},
    {"saddsub", Enc::l, 0x0E, 539, exec_saddsub_L, Unit::L, Shape::cond1_even, FERRIN},
    {"saddsub2", Enc::l, 0x0F, 541, exec_saddsub2_L, Unit::L, Shape::cond1_even, FERRIN},
    {"efsw", Enc::l, 0x1A, 556, exec_efi_absent, Unit::L, Shape::accel, FERRIN},
    {"dpackx2", Enc::l, 0x33, 548, exec_dpackx2_L, Unit::L, Shape::cond1_even, FERRIN},
    {"dpack2", Enc::l, 0x34, 549, exec_dpack2_L, Unit::L, Shape::cond1_even, FERRIN},
    {"shfl3", Enc::l, 0x36, 544, exec_shfl3_L, Unit::L, Shape::cond1_any, FERRIN},
    {"efsdw", Enc::l, 0x3A, 555, exec_efi_absent, Unit::L, Shape::accel, FERRIN},
    {"ssub2", Enc::l, 0x64, 306, exec_ssub2_L, Unit::L, Shape::r, FERRIN},

    {"spdp", Enc::s, 0x02, 391, exec_spdp_S, Unit::S, Shape::one_source, FP},
    {"cmpeqdp", Enc::s, 0x28, 366, exec_cmpeqdp_S, Unit::S, Shape::r, FP},
    {"cmpgtdp", Enc::s, 0x29, 368, exec_cmpgtdp_S, Unit::S, Shape::r, FP},
    {"cmpltdp", Enc::s, 0x2A, 370, exec_cmpltdp_S, Unit::S, Shape::r, FP},
    {"absdp", Enc::s, 0x2C, 360, exec_absdp_S, Unit::S, Shape::pair_src, FP},
    {"rcpdp", Enc::s, 0x2D, 387, exec_rcpdp_S, Unit::S, Shape::pair_src, FP},
    {"rsqrdp", Enc::s, 0x2E, 389, exec_rsqrdp_S, Unit::S, Shape::pair_src, FP},
    {"cmpeqsp", Enc::s, 0x38, 367, exec_cmpeqsp_S, Unit::S, Shape::r, FP},
    {"cmpgtsp", Enc::s, 0x39, 369, exec_cmpgtsp_S, Unit::S, Shape::r, FP},
    {"cmpltsp", Enc::s, 0x3A, 371, exec_cmpltsp_S, Unit::S, Shape::r, FP},
    {"rcpsp", Enc::s, 0x3D, 388, exec_rcpsp_S, Unit::S, Shape::one_source, FP},
    {"rsqrsp", Enc::s, 0x3E, 390, exec_rsqrsp_S, Unit::S, Shape::one_source, FP},
    {"abssp", Enc::s_unary, 0x00, 361, exec_abssp_S, Unit::S, Shape::r, FP},

    {"mpyi", Enc::m_base, 0x04, 380, exec_mpyi_M, Unit::M, Shape::r, FP},
    {"mpyi_i", Enc::m_base, 0x06, 381, exec_mpyi_i_M, Unit::M, Shape::s5, FP},
    {"mpyid", Enc::m_base, 0x08, 382, exec_mpyid_M, Unit::M, Shape::r, FP},
    {"mpyid_i", Enc::m_base, 0x0C, 383, exec_mpyid_i_M, Unit::M, Shape::s5, FP},
    {"mpydp", Enc::m_base, 0x0E, 379, exec_mpydp_M, Unit::M, Shape::r, FP},
    {"mpysp", Enc::m_base, 0x1C, 384, exec_mpysp_M, Unit::M, Shape::r, FP},
    {"mpyspdp", Enc::m_ext, 0x16, 386, exec_mpyspdp_M, Unit::M, Shape::r, LUMET_FP},
    {"mpysp2dp", Enc::m_ext, 0x17, 385, exec_mpysp2dp_M, Unit::M, Shape::r, LUMET_FP},
};

struct Fields {
  uint32_t creg, dst, src2, src1, x, s;
};

bool cond1(Shape s) { return s == Shape::cond1_even || s == Shape::cond1_any; }

uint32_t encode(const Row& row, const Fields& f) {
  enc::Word w;
  switch (row.enc) {
    case Enc::l: w = enc::l_op(row.op); break;
    case Enc::s: w = enc::s_op(row.op); break;
    case Enc::s_unary: w = enc::s_unary(row.op); break;
    case Enc::m_base: w = enc::m_base(row.op); break;
    case Enc::m_ext: w = enc::m_ext(row.op); break;
  }
  w.cond(f.creg).dst(f.dst).src2(f.src2).x(f.x).side(f.s);
  if (row.enc != Enc::s_unary) w.src1(f.src1);
  return w;
}

uint32_t unit_bits(Unit u, uint32_t s) {
  const uint32_t base = u == Unit::L ? 0x01 : u == Unit::S ? 0x08 : 0x02;
  return base << (4 * s);
}

class FpDecode : public ksim_test::DecodeWordTest {};

TEST_F(FpDecode, EveryRowOnEveryConfiguration) {
  std::mt19937 rng(19);
  for (const Row& row : kRows) {
    int decoded = 0;
    for (uint32_t config : ksim_test::kAllConfigs) {
      for (int i = 0; i < 24; ++i) {
        Fields f{};
        if (cond1(row.shape)) {
          f.creg = i % 6 == 5 ? 0 : 1;  // now and then the ordinary condition 0000
        } else {
          do f.creg = rng() % 14; while (f.creg == 1);  // 0001 has meanings of its own
        }
        f.dst = rng() % 32;
        f.src2 = rng() % 32;
        f.src1 = rng() % 32;
        f.x = rng() % 2;
        f.s = rng() % 2;
        if (row.shape == Shape::one_source && i % 3 != 2) f.src1 = 0;
        if (row.shape == Shape::cond1_even && i % 4 != 3) f.dst &= ~1u;
        if (row.shape == Shape::accel && row.op == 0x1A) f.src1 = 0x0F;
        if (row.enc == Enc::s_unary) f.src1 = 0;
        const uint32_t word = encode(row, f);
        SCOPED_TRACE(std::string(row.name) + " config " + std::to_string(config) + " word " +
                     std::to_string(word));

        bool present = (config & row.gate) != 0;
        if (row.shape == Shape::one_source && (config & FP_NEW) && f.src1 != 0) present = false;
        if (cond1(row.shape) && f.creg != 1) present = false;
        if (row.shape == Shape::cond1_even && (f.dst & 1)) present = false;
        const int id = decode(config, word);
        if (!present) {
          EXPECT_NE(id, row.id);
          continue;
        }
        ++decoded;
        ASSERT_EQ(id, row.id);
        // An unconditional record runs the variant of the row's handler that tests no predicate.
        const Handler plain = row.handler ? row.handler : exec_not_implemented;
        EXPECT_EQ(rec_.handler, f.creg == 0 ? unconditional_variant(plain) : plain);
        EXPECT_EQ(rec_.unit_bits, unit_bits(row.unit, f.s));
        EXPECT_EQ(rec_.side, f.s);
        EXPECT_EQ(rec_.dst, reg_ref(f.s, f.dst));
        switch (row.shape) {
          case Shape::x1:
            EXPECT_EQ(rec_.src1, reg_ref(f.s ^ f.x, f.src1));
            EXPECT_EQ(rec_.src2, reg_ref(f.s, f.src2));
            EXPECT_EQ(rec_.cross_read_bits, f.x << f.src1);
            break;
          case Shape::pair_src:
            EXPECT_EQ(rec_.src2, reg_ref(f.s, f.src2 & ~1u));
            EXPECT_EQ(rec_.cross_read_bits, 0u);
            break;
          default:
            EXPECT_EQ(rec_.src1, reg_ref(f.s, f.src1));
            EXPECT_EQ(rec_.src2, reg_ref(f.s ^ f.x, f.src2));
            EXPECT_EQ(rec_.cross_read_bits, f.x << f.src2);
            break;
        }
        uint32_t write = 1u << f.dst;
        if (cond1(row.shape)) write |= 1u << (f.dst | 1);
        if (row.shape == Shape::accel) write = 0;
        EXPECT_EQ(rec_.write_bits, write);
        EXPECT_EQ(rec_.predicate, pred_table[cond1(row.shape) ? 0 : f.creg]);
        EXPECT_EQ(rec_.cycle_offset, 1u);
        EXPECT_EQ(rec_.length, 4u);
        EXPECT_EQ(rec_.nop_cycles, 0u);
        if (row.shape == Shape::s5) {
          EXPECT_EQ(rec_.const2, static_cast<uint32_t>(static_cast<int32_t>(f.src1 << 27) >> 27));
        }
        if (row.shape == Shape::accel) {
          EXPECT_EQ(rec_.const0, f.dst);
        }
      }
    }
    EXPECT_GT(decoded, 0) << row.name;
  }
}

// The words the opcode maps name one by one.
TEST_F(FpDecode, NamedWords) {
  // dpint with src2 = 5 on side A takes the pair A4:A5 on K5000 under both encodings, whatever
  // src1 holds.
  for (uint32_t config : {0x05u, 0x0Au}) {
    ASSERT_EQ(decode(config, enc::l_op(0x08).src2(5).src1(7).dst(1)), 372) << config;
    EXPECT_EQ(rec_.src2, reg_ref(0, 4));
  }
  // intsp with src1 = 1: old encodings only.
  EXPECT_EQ(decode(0x05, enc::l_op(0x4A).src1(1).src2(2).dst(3)), 377);
  EXPECT_NE(decode(0x0A, enc::l_op(0x4A).src1(1).src2(2).dst(3)), 377);
  // adddp .S: Lumet FP and Ferrin FP, on the .S units.
  const uint32_t adddp_s = enc::l_op(0x72).dst(4).src2(6).src1(2);
  EXPECT_NE(decode(0x05, adddp_s), 363);
  for (uint32_t config : {0x45u, 0x75u}) {
    ASSERT_EQ(decode(config, adddp_s), 363) << config;
    EXPECT_EQ(rec_.unit_bits, 0x08u);
    ASSERT_EQ(decode(config, enc::Word(adddp_s).side(1)), 363) << config;
    EXPECT_EQ(rec_.unit_bits, 0x80u);
  }
  // The reversed subtracts cross on different operands.
  ASSERT_EQ(decode(0x05, enc::l_op(0x15).x(1).src1(3).src2(9).dst(1)), 400);
  EXPECT_EQ(rec_.src1, reg_ref(1, 3));
  EXPECT_EQ(rec_.cross_read_bits, 1u << 3);
  ASSERT_EQ(decode(0x45, enc::l_op(0x75).x(1).src1(3).src2(9).dst(1)), 401);
  EXPECT_EQ(rec_.src2, reg_ref(1, 9));
  EXPECT_EQ(rec_.cross_read_bits, 1u << 9);
  // adddp .L into A6:A7 books A6 only.
  ASSERT_EQ(decode(0x05, enc::l_op(0x18).dst(6).src2(2).src1(4)), 362);
  EXPECT_EQ(rec_.write_bits, 0x40u);
  // Condition 0001, op 0x0E, dst 2: saddsub on the Ferrins, ssub_i on K1000 and K5000, the
  // software breakpoint on K3000; with dst 3 it stays ssub_i on Ferrin.
  const uint32_t saddsub = enc::l_op(0x0E).cond(enc::RESERVED).dst(2).src2(5).src1(4);
  for (uint32_t config : {0x31u, 0x75u}) {
    ASSERT_EQ(decode(config, saddsub), 539) << config;
    EXPECT_EQ(rec_.predicate, pred_always);
    EXPECT_EQ(rec_.write_bits, 0xCu);
  }
  EXPECT_EQ(decode(0x01, saddsub), 309);
  EXPECT_EQ(decode(0x05, saddsub), 309);
  EXPECT_EQ(decode(0x11, saddsub), INSN_SWBP);
  EXPECT_EQ(decode(0x31, enc::Word(saddsub).dst(3)), 309);
  // addsub with condition 0000 is nothing anywhere.
  for (uint32_t config : ksim_test::kAllConfigs) EXPECT_NE(decode(config, enc::l_op(0x0C).dst(2)), 538) << config;
  // shfl3 into A3 books A3 only.
  ASSERT_EQ(decode(0x31, enc::l_op(0x36).cond(enc::RESERVED).dst(3).src2(1).src1(2)), 544);
  EXPECT_EQ(rec_.dst, reg_ref(0, 3));
  EXPECT_EQ(rec_.write_bits, 0x8u);
  // efsw with dst 5 under condition B0.
  ASSERT_EQ(decode(0x31, enc::l_op(0x1A).cond(enc::B0).src1(0x0F).dst(5).src2(7)), 556);
  EXPECT_EQ(rec_.const0, 5u);
  EXPECT_EQ(rec_.write_bits, 0u);
  EXPECT_EQ(rec_.predicate, pred_table[enc::B0]);
  // absdp with src2 field 3 takes register 2 and ignores x.
  ASSERT_EQ(decode(0x05, enc::s_op(0x2C).src2(3).x(1).dst(8)), 360);
  EXPECT_EQ(rec_.src2, reg_ref(0, 2));
  EXPECT_EQ(rec_.cross_read_bits, 0u);
  // On Ferrin FP a condition-0001 word of the mpyspdp key is ddotpl2.
  const uint32_t ddotpl2 = enc::m_ext(0x16).cond(enc::RESERVED).dst(4).src2(2).src1(6);
  EXPECT_EQ(decode(0x75, ddotpl2), 533);
  EXPECT_EQ(decode(0x75, enc::Word(ddotpl2).cond(0)), 386);
}

// A decoded form whose handler is not built names itself, not an illegal opcode, even when its
// predicate is false.
TEST_F(FpDecode, FormsWithoutAHandlerSaySo) {
  ASSERT_EQ(decode(0x31, enc::l_op(0x3A).cond(enc::B0).dst(5).src2(7).src1(1)), 555);
  reg_file[32] = 0;  // B0 zero: the predicate is false
  EXPECT_EXIT(exec_not_implemented(), ::testing::ExitedWithCode(1), "^efsdw \\.L not implemented\n$");
  ASSERT_EQ(decode(0x31, enc::s_unary(13).dst(3).src2(5)), 551);
  EXPECT_EXIT(exec_not_implemented(), ::testing::ExitedWithCode(1), "^efcmd \\.S not implemented\n$");
}

// Decoded from the instruction store and issued as the run loop does (stages after each cycle's
// writes): the results come exactly in their cycles.
class FpIssue : public ksim_test::EngineTest {
 protected:
  FpIssue() : EngineTest(ISA_CFG_K5000) {}

  // Issues the word at the code base in cycle 0 and returns the cycle in which register `reg` of
  // side A first differs from `poison` (0 if it never does within 12 cycles).
  uint32_t landing_cycle(uint32_t word, uint32_t reg, uint32_t poison) {
    const uint32_t pc = kCodeBase + 4 * next_++;  // a fresh store entry for each word
    code({word}, pc - kCodeBase);
    *reg_ref(0, reg) = poison;
    ksim_test::issue(pc);
    for (uint32_t cycle = 1; cycle <= 12; ++cycle) {
      ksim_test::next_cycle();
      drain_delayed_calls();
      if (*reg_ref(0, reg) != poison) return cycle;
    }
    return 0;
  }

  uint32_t next_ = 0;
};

TEST_F(FpIssue, ResultsLandInTheirCycles) {
  *reg_ref(0, 2) = 6;
  *reg_ref(0, 3) = 7;
  EXPECT_EQ(landing_cycle(enc::m_base(0x04).dst(10).src1(2).src2(3), 10, 0xDEADBEEF), 9u);  // mpyi
  EXPECT_EQ(*reg_ref(0, 10), 42u);
  EXPECT_EQ(landing_cycle(enc::m_base(0x08).dst(10).src1(2).src2(3), 11, 0xDEADBEEF), 10u);  // mpyid
  *reg_ref(0, 4) = 0;
  *reg_ref(0, 5) = 0x3FF00000u;  // 1.0
  EXPECT_EQ(landing_cycle(enc::l_op(0x18).dst(12).src1(4).src2(4), 13, 0xDEADBEEF), 7u);  // adddp
  EXPECT_EQ(*reg_ref(0, 13), 0x40000000u);
  EXPECT_EQ(landing_cycle(enc::m_base(0x0E).dst(12).src1(4).src2(4), 13, 0xDEADBEEF), 10u);  // mpydp
  EXPECT_EQ(*reg_ref(0, 13), 0x3FF00000u);
  EXPECT_EQ(landing_cycle(enc::s_op(0x28).dst(12).src1(4).src2(4), 12, 0xDEADBEEF), 2u);  // cmpeqdp
  EXPECT_EQ(*reg_ref(0, 12), 1u);
  *reg_ref(0, 6) = 0x40400000u;  // 3.0
  EXPECT_EQ(landing_cycle(enc::l_op(0x10).dst(12).src1(6).src2(6), 12, 0xDEADBEEF), 4u);  // addsp
  EXPECT_EQ(*reg_ref(0, 12), 0x40C00000u);
  EXPECT_EQ(landing_cycle(enc::s_op(0x3D).dst(12).src2(6), 12, 0xDEADBEEF), 1u);  // rcpsp
  EXPECT_EQ(*reg_ref(0, 12), 0x3EAA8000u);
}

}  // namespace
