// Decoding of every .M row on every configuration: identifier, handler, unit, operand
// references, masks, constants and cycle offset where the row's generation has it, no match
// where it does not; then the decoded record executed, its result landing exactly at the row's
// cycle offset.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "sim/engine/decoder.h"
#include "sim/engine/engine_state.h"
#include "sim/isa/basic_handlers.h"
#include "sim/isa/int_handlers.h"
#include "sim/isa/mpy_handlers.h"
#include "sim/isa/unconditional_variants.h"
#include "sim/testsupport/engine_fixture.h"
#include "sim/testsupport/mpy_encoder.h"

namespace {

// The configurations: K1000, K5000, K3000, Lumet FP, Ferrin, Ferrin FP, with the old and the new

using namespace decode_gate;

enum class Enc { base, ext, unary, cond1 };

enum class Shape {
  r,          // src1 r, src2 x, dst r
  s5,         // src1 field a signed constant in const2
  u5,         // src1 field an unsigned constant in const0
  pair,       // pair result at the dst field (any)
  pair_even,  // pair result; an odd dst field is no match
  pair_1e,    // pair result at dst & 0x1E, write bits of the field and field | 1
};

struct Row {
  const char* name;
  Enc enc;
  uint32_t op;  // opcode (base, extended) or sub-opcode (unary)
  uint16_t id;
  Handler handler;  // null: chosen by generation (dotprsu2, dotpnrsu2)
  Shape shape;
  uint8_t cycle;
  uint32_t gate;
  bool ordinary_pair;  // condition-0001 rows: the ordinary row of the same key writes a pair
};

// Transcribed from the .M opcode maps.
const Row kRows[] = {
    {"mpyh", Enc::base, 0x01, 122, exec_mpyh_M, Shape::r, 2, ALL, false},
    {"smpyh", Enc::base, 0x02, 289, exec_smpyh_M, Shape::r, 2, ALL, false},
    {"mpyhsu", Enc::base, 0x03, 128, exec_mpyhsu_M, Shape::r, 2, ALL, false},
    {"mpyhus", Enc::base, 0x05, 131, exec_mpyhus_M, Shape::r, 2, ALL, false},
    {"mpyhu", Enc::base, 0x07, 129, exec_mpyhu_M, Shape::r, 2, ALL, false},
    {"mpyhl", Enc::base, 0x09, 125, exec_mpyhl_M, Shape::r, 2, ALL, false},
    {"smpyhl", Enc::base, 0x0A, 290, exec_smpyhl_M, Shape::r, 2, ALL, false},
    {"mpyhslu", Enc::base, 0x0B, 127, exec_mpyhslu_M, Shape::r, 2, ALL, false},
    {"mpyhuls", Enc::base, 0x0D, 130, exec_mpyhuls_M, Shape::r, 2, ALL, false},
    {"mpyhlu", Enc::base, 0x0F, 126, exec_mpyhlu_M, Shape::r, 2, ALL, false},
    {"mpy32", Enc::base, 0x10, 524, exec_mpy32_M, Shape::r, 4, FERRIN_UP, false},
    {"mpylh", Enc::base, 0x11, 132, exec_mpylh_M, Shape::r, 2, ALL, false},
    {"smpylh", Enc::base, 0x12, 291, exec_smpylh_M, Shape::r, 2, ALL, false},
    {"mpylshu", Enc::base, 0x13, 136, exec_mpylshu_M, Shape::r, 2, ALL, false},
    {"mpy32_l", Enc::base, 0x14, 523, exec_mpy32_l_M, Shape::pair_even, 4, FERRIN_UP, false},
    {"mpyluhs", Enc::base, 0x15, 137, exec_mpyluhs_M, Shape::r, 2, ALL, false},
    {"mpy32su_l", Enc::base, 0x16, 525, exec_mpy32su_l_M, Shape::pair_even, 4, FERRIN_UP, false},
    {"mpylhu", Enc::base, 0x17, 133, exec_mpylhu_M, Shape::r, 2, ALL, false},
    {"mpy_i", Enc::base, 0x18, 120, exec_mpy_i_M, Shape::s5, 2, ALL, false},
    {"mpy", Enc::base, 0x19, 119, exec_mpy_M, Shape::r, 2, ALL, false},
    {"smpy", Enc::base, 0x1A, 287, exec_smpy_M, Shape::r, 2, ALL, false},
    {"mpysu", Enc::base, 0x1B, 138, exec_mpysu_M, Shape::r, 2, ALL, false},
    {"mpyus", Enc::base, 0x1D, 143, exec_mpyus_M, Shape::r, 2, ALL, false},
    {"mpysu_i", Enc::base, 0x1E, 139, exec_mpysu_i_M, Shape::s5, 2, ALL, false},
    {"mpyu", Enc::base, 0x1F, 141, exec_mpyu_M, Shape::r, 2, ALL, false},

    {"mpy2", Enc::ext, 0x00, 121, exec_mpy2_M, Shape::pair, 4, K3000_UP, false},
    {"smpy2", Enc::ext, 0x01, 288, exec_smpy2_M, Shape::pair_even, 4, K3000_UP, false},
    {"dotpsu4", Enc::ext, 0x02, 91, exec_dotpsu4_M, Shape::r, 4, K3000_UP, false},
    {"mpyu4", Enc::ext, 0x04, 142, exec_mpyu4_M, Shape::pair, 4, K3000_UP, false},
    {"mpysu4", Enc::ext, 0x05, 140, exec_mpysu4_M, Shape::pair, 4, K3000_UP, false},
    {"dotpu4", Enc::ext, 0x06, 92, exec_dotpu4_M, Shape::r, 4, K3000_UP, false},
    {"dotpnrsu2", Enc::ext, 0x07, 89, nullptr, Shape::r, 4, K3000_UP, false},
    {"dotpn2", Enc::ext, 0x09, 88, exec_dotpn2_M, Shape::r, 4, K3000_UP, false},
    {"dotp2_l", Enc::ext, 0x0B, 87, exec_dotp2_l_M, Shape::pair_even, 4, K3000_UP, false},
    {"dotp2", Enc::ext, 0x0C, 86, exec_dotp2_M, Shape::r, 4, K3000_UP, false},
    {"dotprsu2", Enc::ext, 0x0D, 90, nullptr, Shape::r, 4, K3000_UP, false},
    {"mpylir", Enc::ext, 0x0E, 135, exec_mpylir_M, Shape::r, 4, K3000_UP, false},
    {"mpyhir", Enc::ext, 0x10, 124, exec_mpyhir_M, Shape::r, 4, K3000_UP, false},
    {"gmpy4", Enc::ext, 0x11, 97, exec_gmpy4_M, Shape::r, 4, K3000_UP, false},
    {"avgu4", Enc::ext, 0x12, 45, exec_avgu4_M, Shape::r, 2, K3000_UP, false},
    {"avg2", Enc::ext, 0x13, 44, exec_avg2_M, Shape::r, 2, K3000_UP, false},
    {"mpyhi", Enc::ext, 0x14, 123, exec_mpyhi_M, Shape::pair, 4, K3000_UP, false},
    {"mpyli", Enc::ext, 0x15, 134, exec_mpyli_M, Shape::pair, 4, K3000_UP, false},
    {"mpy32u_l", Enc::ext, 0x18, 526, exec_mpy32u_l_M, Shape::pair_1e, 4, FERRIN_UP, false},
    {"mpy32us_l", Enc::ext, 0x19, 527, exec_mpy32us_l_M, Shape::pair_1e, 4, FERRIN_UP, false},
    {"sshvr", Enc::ext, 0x1A, 305, exec_sshvr_M, Shape::r, 2, K3000_UP, false},
    {"sshvl", Enc::ext, 0x1C, 304, exec_sshvl_M, Shape::r, 2, K3000_UP, false},
    {"rotl", Enc::ext, 0x1D, 250, exec_rotl_M, Shape::r, 2, ALL, false},
    {"rotl_i", Enc::ext, 0x1E, 251, exec_rotl_i_M, Shape::u5, 2, K3000_UP, false},

    {"xpnd4", Enc::unary, 0x18, 359, exec_xpnd4_M, Shape::r, 2, K3000_UP, false},
    {"xpnd2", Enc::unary, 0x19, 358, exec_xpnd2_M, Shape::r, 2, K3000_UP, false},
    {"mvd", Enc::unary, 0x1A, 221, exec_mvd_M, Shape::r, 4, K3000_UP, false},
    {"shfl", Enc::unary, 0x1C, 263, exec_shfl_M, Shape::r, 2, K3000_UP, false},
    {"deal", Enc::unary, 0x1D, 85, exec_deal_M, Shape::r, 2, K3000_UP, false},
    {"bitc4", Enc::unary, 0x1E, 52, exec_bitc4_S, Shape::r, 2, K3000_UP, false},
    {"bitr", Enc::unary, 0x1F, 53, exec_bitr_S, Shape::r, 2, K3000_UP, false},

    {"cmpy", Enc::cond1, 0x0A, 529, exec_cmpy_M, Shape::pair, 4, FERRIN_UP, false},
    {"cmpyr", Enc::cond1, 0x0B, 530, exec_cmpyr_M, Shape::r, 4, FERRIN_UP, true},
    {"cmpyr1", Enc::cond1, 0x0C, 531, exec_cmpyr1_M, Shape::r, 4, FERRIN_UP, false},
    {"mpy2ir", Enc::cond1, 0x0F, 532, exec_mpy2ir_M, Shape::pair, 4, FERRIN_UP, false},
    {"ddotpl2r", Enc::cond1, 0x14, 534, exec_ddotpl2r_M, Shape::pair, 4, FERRIN_UP, false},
    {"ddotph2r", Enc::cond1, 0x15, 536, exec_ddotph2r_M, Shape::pair, 4, FERRIN_UP, false},
    {"ddotpl2", Enc::cond1, 0x16, 533, exec_ddotpl2_M, Shape::pair, 4, FERRIN_UP, false},
    {"ddotph2", Enc::cond1, 0x17, 535, exec_ddotph2_M, Shape::pair, 4, FERRIN_UP, false},
    {"ddotp4", Enc::cond1, 0x18, 537, exec_ddotp4_M, Shape::pair, 4, FERRIN_UP, false},
    {"smpy32", Enc::cond1, 0x19, 528, exec_smpy32_M, Shape::r, 4, FERRIN_UP, true},
    {"xormpy", Enc::cond1, 0x1B, 545, exec_xormpy_M, Shape::r, 4, FERRIN_UP, false},
    {"gmpy", Enc::cond1, 0x1F, 546, exec_gmpy_M, Shape::r, 4, FERRIN_UP, false},
};

struct Fields {
  uint32_t creg, dst, src2, src1, x, s;
};

uint32_t encode(const Row& row, const Fields& f) {
  enc::Word w;
  switch (row.enc) {
    case Enc::base: w = enc::m_base(row.op); break;
    case Enc::ext: w = enc::m_ext(row.op); break;
    case Enc::unary: w = enc::m_unary(row.op); break;
    case Enc::cond1: w = enc::m_ext(row.op); break;
  }
  w.cond(row.enc == Enc::cond1 ? enc::RESERVED : f.creg).dst(f.dst).src2(f.src2).x(f.x).side(f.s);
  if (row.enc != Enc::unary) w.src1(f.src1);
  return w;
}

class MpyDecode : public ksim_test::DecodeWordTest {};

Handler expected_handler(const Row& row, uint32_t config) {
  if (row.handler) return row.handler;
  const bool exact = (config & 0x20) != 0;
  if (row.id == 90) return exact ? exec_dotprsu2_M_nowrap : exec_dotprsu2_M;
  return exact ? exec_dotpnrsu2_M_nowrap : exec_dotpnrsu2_M;
}

TEST_F(MpyDecode, EveryRowOnEveryConfiguration) {
  std::mt19937 rng(9);
  for (const Row& row : kRows) {
    for (uint32_t config : ksim_test::kAllConfigs) {
      for (int i = 0; i < 24; ++i) {
        Fields f{};
        do f.creg = rng() % 14; while (f.creg == 1);  // 0001 and 1110 have meanings of their own
        f.dst = rng() % 32;
        f.src2 = rng() % 32;
        f.src1 = rng() % 32;
        f.x = rng() % 2;
        f.s = rng() % 2;
        if (row.enc == Enc::unary) f.src1 = row.op;
        if (row.shape == Shape::pair_even && i % 4 != 3) f.dst &= ~1u;
        const uint32_t word = encode(row, f);
        SCOPED_TRACE(std::string(row.name) + " config " + std::to_string(config) + " word " +
                     std::to_string(word));

        const bool present = (config & row.gate) != 0 && !(row.shape == Shape::pair_even && (f.dst & 1));
        const int id = decode(config, word);
        if (!present) {
          EXPECT_NE(id, row.id);
          // On K3000 a condition-0001 word is the software breakpoint whatever its other bits.
          if (row.enc == Enc::cond1 && (config & 0x30) == 0x10) {
            EXPECT_EQ(id, INSN_SWBP);
          } else if (row.enc != Enc::cond1) {
            EXPECT_EQ(id, INSN_SIM_ERROR);
          }
          continue;
        }
        ASSERT_EQ(id, row.id);
        // An unconditional record runs the variant of the handler that tests no predicate.
        const Handler plain = expected_handler(row, config);
        EXPECT_EQ(rec_.handler, f.creg == 0 ? unconditional_variant(plain) : plain);
        EXPECT_EQ(rec_.unit_bits, f.s ? 0x20u : 0x02u);
        EXPECT_EQ(rec_.src1, reg_ref(f.s, f.src1));
        EXPECT_EQ(rec_.src2, reg_ref(f.s ^ f.x, f.src2));
        EXPECT_EQ(rec_.cross_read_bits, f.x << f.src2);
        EXPECT_EQ(rec_.dst, reg_ref(f.s, row.shape == Shape::pair_1e ? f.dst & ~1u : f.dst));
        uint32_t write = 1u << f.dst;
        if (row.shape == Shape::pair || row.shape == Shape::pair_even || row.shape == Shape::pair_1e ||
            (row.ordinary_pair && (row.op != 0x0B || !(f.dst & 1))))
          write |= 1u << (f.dst | 1);
        EXPECT_EQ(rec_.write_bits, write);
        EXPECT_EQ(rec_.cycle_offset, row.cycle);
        EXPECT_EQ(rec_.length, 4u);
        EXPECT_EQ(rec_.nop_cycles, 0u);
        EXPECT_EQ(rec_.side, f.s);
        EXPECT_EQ(rec_.predicate, pred_table[row.enc == Enc::cond1 ? 0 : f.creg]);
        if (row.shape == Shape::s5) {
          EXPECT_EQ(rec_.const2, static_cast<uint32_t>((static_cast<int32_t>(f.src1 << 27)) >> 27));
        }
        if (row.shape == Shape::u5) {
          EXPECT_EQ(rec_.const0, f.src1);
        }
      }
    }
  }
}

// The decoded record executes: the destination changes exactly at the row's cycle offset.
TEST_F(MpyDecode, ResultsLandAtTheRowsCycleOffset) {
  std::mt19937 rng(99);
  for (const Row& row : kRows) {
    for (uint32_t config : ksim_test::kAllConfigs) {
      if (!(config & row.gate)) continue;
      SCOPED_TRACE(std::string(row.name) + " config " + std::to_string(config));
      Fields f{0, 20, 12, 10, 0, static_cast<uint32_t>(rng() % 2)};
      if (row.enc == Enc::unary) f.src1 = row.op;
      ASSERT_EQ(decode(config, encode(row, f)), row.id);
      for (uint32_t n = 0; n < 32; ++n) *reg_ref(f.s, n) = static_cast<uint32_t>(rng()) | 0x00010001u;
      creg.GFPGFR = 0x0700001Du;
      creg.GPLY[0] = creg.GPLY[1] = 0x04C11DB7u;
      const uint32_t poison = 0xA5A5A5A5u;
      *reg_ref(f.s, 20) = poison;
      rec_.handler();
      for (uint32_t cycle = 1; cycle <= 6; ++cycle) {
        drain_delayed_writes();
        if (cycle < row.cycle) {
          ASSERT_EQ(*reg_ref(f.s, 20), poison) << "cycle " << cycle;
        }
      }
      EXPECT_NE(*reg_ref(f.s, 20), poison);
    }
  }
}

// Words worth naming one by one.
TEST_F(MpyDecode, NamedWords) {
  // mpy A3, A2 -> A1 on every generation.
  for (uint32_t config : ksim_test::kAllConfigs) {
    ASSERT_EQ(decode(config, 0x008C4C80u), 119) << config;
    EXPECT_EQ(rec_.handler, unconditional_variant(exec_mpy_M));
    EXPECT_EQ(rec_.src1, reg_ref(0, 2));
    EXPECT_EQ(rec_.src2, reg_ref(0, 3));
    EXPECT_EQ(rec_.dst, reg_ref(0, 1));
    EXPECT_EQ(rec_.unit_bits, 0x02u);
    EXPECT_EQ(rec_.write_bits, 0x2u);
    EXPECT_EQ(rec_.cross_read_bits, 0u);
    EXPECT_EQ(rec_.cycle_offset, 2u);
  }
  // The same on side B through the cross path.
  ASSERT_EQ(decode(0x01, 0x008C5C82u), 119);
  EXPECT_EQ(rec_.src1, reg_ref(1, 2));
  EXPECT_EQ(rec_.src2, reg_ref(0, 3));
  EXPECT_EQ(rec_.dst, reg_ref(1, 1));
  EXPECT_EQ(rec_.unit_bits, 0x20u);
  EXPECT_EQ(rec_.cross_read_bits, 0x8u);

  // dotp2 on K3000 and the Ferrins, nothing on the others; with condition 0001 cmpyr1 on the
  // Ferrins and the software breakpoint on K3000.
  for (uint32_t config : ksim_test::kAllConfigs) {
    const bool k3000 = (config & 0x10) != 0, ferrin = (config & 0x20) != 0;
    EXPECT_EQ(decode(config, 0x0218A330u), k3000 ? 86 : INSN_SIM_ERROR) << config;
    if (k3000) {
      EXPECT_EQ(rec_.cycle_offset, 4u);
    }
    const int id = decode(config, 0x1218A330u);
    if (ferrin) {
      EXPECT_EQ(id, 531) << config;
      EXPECT_EQ(rec_.predicate, pred_table[0]);
      EXPECT_EQ(rec_.handler, exec_cmpyr1_M);
    } else if (k3000) {
      EXPECT_EQ(id, INSN_SWBP) << config;
    } else {
      EXPECT_EQ(id, INSN_SIM_ERROR) << config;  // condition 0001 decodes normally; 0x330 is no form
    }
  }

  // dotp2_l and smpy2 with an odd dst field are no .M form.
  for (uint32_t config : {0x11u, 0x31u, 0x75u}) {
    EXPECT_EQ(decode(config, 0x0198E2F0u), INSN_SIM_ERROR);
    EXPECT_EQ(decode(config, 0x0198E070u), INSN_SIM_ERROR);
  }

  // mpy32u_l with dst field 5 writes the pair A4:A5 but books only register 5.
  ASSERT_EQ(decode(0x31, 0x0298E630u), 526);
  EXPECT_EQ(rec_.dst, reg_ref(0, 4));
  EXPECT_EQ(rec_.write_bits, 1u << 5);

  // smpy32 keeps the pair bits that mpy32us_l of the same word booked.
  ASSERT_EQ(decode(0x31, 0x1318E670u), 528);  // dst field 6
  EXPECT_EQ(rec_.write_bits, 0xC0u);
  EXPECT_EQ(rec_.dst, reg_ref(0, 6));
  ASSERT_EQ(decode(0x31, 0x1398E670u), 528);  // dst field 7: mpy32us_l moved dst to A6; back to A7
  EXPECT_EQ(rec_.dst, reg_ref(0, 7));
  EXPECT_EQ(rec_.write_bits, 0x80u);

  // rotl decodes everywhere, rotl_i from K3000 on.
  for (uint32_t config : ksim_test::kAllConfigs) {
    EXPECT_EQ(decode(config, enc::m_ext(0x1D).dst(1).src2(2).src1(3)), 250) << config;
    EXPECT_EQ(decode(config, enc::m_ext(0x1E).dst(1).src2(2).src1(3)), (config & 0x10) ? 251 : INSN_SIM_ERROR)
        << config;
  }
}

}  // namespace

namespace {

// One execute packet through the instruction store on Ferrin: the results of a 2-cycle, a
// saturating 4-cycle pair and a condition-0001 form land in their cycles, and every instruction
// of the packet reads the registers from before it.
class MpyPacket : public ksim_test::EngineTest {
 public:
  MpyPacket() : EngineTest(ISA_CFG_FERRIN) {}
};

TEST_F(MpyPacket, ResultsLandInTheirCycles) {
  code({enc::m_base(0x19).dst(1).src2(3).src1(2).p(1),                   // mpy    A2, A3, A1
        enc::m_ext(0x01).dst(4).src2(3).src1(2).p(1),                    // smpy2  A2, A3, A5:A4
        enc::m_ext(0x0C).cond(enc::RESERVED).dst(6).src2(3).src1(1)});  // cmpyr1 A1, A3, A6
  reg_file[1] = 0x00010001u;
  reg_file[2] = reg_file[3] = 0x80008000u;
  for (uint32_t pc = kCodeBase; pc < kCodeBase + 12; pc += 4) ksim_test::issue(pc);
  EXPECT_EQ(ssr_stage1, 0x10u);  // .M1 saturated

  const uint32_t a1_old = 0x00010001u;
  struct Expect {
    uint32_t a1, a4, a5, a6, sat_pending;
  } cycles[] = {
      {a1_old, 0, 0, 0, 0},
      {0x40000000u, 0, 0, 0, 0},
      {0x40000000u, 0, 0, 0, 0},
      {0x40000000u, 0x7FFFFFFFu, 0x7FFFFFFFu, 0x0000FFFEu, 0},
      {0x40000000u, 0x7FFFFFFFu, 0x7FFFFFFFu, 0x0000FFFEu, 1},
  };
  for (size_t c = 0; c < sizeof(cycles) / sizeof(cycles[0]); ++c) {
    ksim_test::next_cycle();
    SCOPED_TRACE("cycle " + std::to_string(c + 1));
    EXPECT_EQ(reg_file[1], cycles[c].a1);
    EXPECT_EQ(reg_file[4], cycles[c].a4);
    EXPECT_EQ(reg_file[5], cycles[c].a5);
    EXPECT_EQ(reg_file[6], cycles[c].a6);
    EXPECT_EQ(sat_pending, cycles[c].sat_pending);
  }
}

}  // namespace
