// Compact 16-bit forms: each form built by the test encoder, placed in a fetch packet with a header
// and decoded through the decoder's frame, under both register sets and every combination of the
// header's saturation and branch bits (and data sizes, for the loads and stores). A table-driven
// check walks the rows for overlaps.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "sim/isa/basic_handlers.h"
#include "sim/isa/br_handlers.h"
#include "sim/isa/decode_rows.h"
#include "sim/isa/int_handlers.h"
#include "sim/isa/mem_handlers.h"
#include "sim/isa/mpy_handlers.h"
#include "sim/isa/sploop_handlers.h"
#include "sim/isa/unconditional_variants.h"
#include "sim/testsupport/compact_encoder.h"
#include "sim/testsupport/engine_fixture.h"

namespace {

using enc::Half;
using ksim_test::decode_at;

// Engine fixture for a target whose fetch packets may hold 16-bit halves. decode_half writes a
// packet and returns the decoded record, so a test states just a halfword and header bits. The
// tests finish with one record before they decode the next at the same address.
class CompactDecode : public ksim_test::EngineTest {
 protected:
  CompactDecode() : EngineTest(ISA_CFG_FERRIN) {}

  // Decodes h as the low (or high) half of word 0 of a header packet.
  PredecodedInstruction& decode_half(uint16_t h, uint32_t expansion, uint32_t p_bit = 0, bool high = false) {
    // The other half of the word is left zero. For the high position the halfword moves up 16
    // bits, so 0x0C6E becomes the word 0x0C6E0000.
    const uint32_t word = high ? static_cast<uint32_t>(h) << 16 : h;
    code({word});
    // The header is the packet's last word, at 0x1C of 32 bytes. Its first argument, 0x01, has bit
    // 0 set, which makes word 0 a pair of halves and leaves words 1 to 6 as 32-bit instructions.
    // The parallel bits go one to a half: bit 0 for the low half of word 0, bit 1 for the high
    // half, hence the shift by one.
    code({enc::packet_header(0x01, expansion, p_bit << (high ? 1 : 0))}, 0x1C);
    // The high half is fetched at its own address, two bytes past the word, so a p_bit of 1 with
    // high set has to show up in the record at kCodeBase + 2.
    return decode_at(kCodeBase + (high ? 2 : 0));
  }
};

// An operand of an expected record: a register named through the register set (16 more with set
// 1), a fixed register, or a field the form leaves alone.
struct Op {
  // MAPPED operands move with the header's register set, FIXED ones stay put under either set, and
  // ANY switches the comparison off, in which case side and n carry no meaning.
  enum Kind { ANY, MAPPED, FIXED } kind;
  // side is 0 for the A registers and 1 for the B registers; n is the register number before the
  // set is applied.
  uint32_t side, n;
  // B(3) gives 3 under set 0 and 19 under set 1, while FB(3) gives 3 under both. The number leaves
  // out the side, as the write and cross-read masks of the records do.
  uint32_t number(uint32_t set) const { return n + (kind == MAPPED ? 16 * set : 0); }
  // Answers the address of the register in the register file, so operands are compared by
  // identity. Two registers that happen to hold equal values can't be mistaken for one another.
  uint32_t* ref(uint32_t set) const { return reg_ref(side, number(set)); }
};
// As a source or destination kAny means "not compared", but as the crossed operand it is a real
// expectation: the record must show no cross-path read at all.
constexpr Op kAny{Op::ANY, 0, 0};
// Shorthands that keep the table readable: A and B follow the register set, FA and FB don't. A
// form with a full 5-bit register number, or with a destination limited to register 0 or 1, needs
// the F kind, or its expectation would be 16 off under set 1.
constexpr Op A(uint32_t n) { return {Op::MAPPED, 0, n}; }
constexpr Op B(uint32_t n) { return {Op::MAPPED, 1, n}; }
constexpr Op FA(uint32_t n) { return {Op::FIXED, 0, n}; }
constexpr Op FB(uint32_t n) { return {Op::FIXED, 1, n}; }

constexpr int kEither = -1;
// Marks a constant that isn't compared. A form whose constant really had this value could not be
// expressed in the table, so a new case must not use it as an expected number.
constexpr uint32_t kUnchecked = 0xDEADBEEF;
// Saves writing the mask twice for the two register sets: with destination A(3) it stands for 1 <<
// 3 under set 0 and 1 << 19 under set 1. It takes effect just where dst is given; a case without a
// destination has to state its mask as a number.
constexpr uint32_t kFromDst = 0xFFFFFFFF;  // write_bits: 1 << the destination's number

// One halfword and the record it must decode to. The operands are kept unmapped, so one case
// serves both register sets, and sat and br limit it to the headers under which the halfword has
// this meaning.
struct Case {
  const char* what;
  uint16_t half;
  int sat, br;  // the header bits under which the case holds (kEither: both values)
  // Index into insn_name_table, which is also used to name the instruction when the id comes out
  // wrong.
  uint16_t id;
  Handler handler;
  // One bit for each functional unit: 0x01 .L1, 0x02 .M1, 0x04 .D1, 0x08 .S1, and the same four
  // shifted left by four for side 2, so .L2 is 0x10 and .S2 is 0x80. The bnop forms with a
  // displacement expect 0x400 whichever way their s bit is set. Forms that occupy no unit, such as
  // the NOPs and the loop buffer instructions, expect 0.
  uint32_t unit_bits;
  Op src1, src2, dst;
  uint32_t write_bits;      // kFromDst, or the value
  Op crossed;               // the operand read through the cross path (kAny: none)
  uint32_t c0, c1, c2;      // kUnchecked: not looked at
  // Compared with cycle_offset, nop_cycles and loop_buffer_ok. The multiplies expect a cycle
  // offset of 2 and the other forms 1. The loop flag is 0 for the NOPs and for the spmask,
  // spkernel and sploop family, and 1 for the rest of the table.
  uint8_t cycle, nop, loop;
  // nullptr stands for the unconditional entry, pred_group_plain[0]. Forms with a condition name
  // their predicate, and two of the loop forms take it from pred_group_history instead of the
  // plain group.
  Predicate predicate;
};

// The operand fields pack small numbers, and the cases pick values that show the unpacking. A
// 3-bit add constant of 0 means 8, or -8 with bit 11 set. A 3-bit shift of 0 means 16 and 7 means
// 8. The sploop interval is one more than its field: 7 with bit 14 set is 15, so 16. The mvk
// constant 0xCD is gathered from five places: 5 + 8 + 0 + 64 + 128. Multiply destinations step by
// two, so a field of 3 is A6. A new row in the decoder's table needs a case here, or
// CasesReachEveryRow fails.
const Case kCases[] = {
    // Three-operand forms and their saturating variants.
    {"add .L1", Half(enc::C_ADD_L).src1(1).src2(2).dst(3), 0, kEither, 409, exec_add_L, 0x01, A(1), A(2), A(3),
     kFromDst, kAny, kUnchecked, kUnchecked, kUnchecked, 1, 0, 1, nullptr},
    {"add .L2x", Half(enc::C_ADD_L).s(1).x(1).src1(7).src2(5).dst(0), 0, kEither, 409, exec_add_L, 0x10, B(7), A(5),
     B(0), kFromDst, A(5), kUnchecked, kUnchecked, kUnchecked, 1, 0, 1, nullptr},
    {"sadd .L", Half(enc::C_ADD_L).src1(1).src2(2).dst(3), 1, kEither, 475, exec_sadd_L, 0x01, A(1), A(2), A(3),
     kFromDst, kAny, kUnchecked, kUnchecked, kUnchecked, 1, 0, 1, nullptr},
    {"sub .L", Half(enc::C_SUB_L).src1(4).src2(6).dst(2), 0, kEither, 509, exec_sub_L, 0x01, A(4), A(6), A(2),
     kFromDst, kAny, kUnchecked, kUnchecked, kUnchecked, 1, 0, 1, nullptr},
    {"ssub .L", Half(enc::C_SUB_L).src1(4).src2(6).dst(2), 1, kEither, 496, exec_ssub_L, 0x01, A(4), A(6), A(2),
     kFromDst, kAny, kUnchecked, kUnchecked, kUnchecked, 1, 0, 1, nullptr},
    {"add .S", Half(enc::C_ADD_S).s(1).src1(1).src2(2).dst(3), 0, 0, 410, exec_add_S, 0x80, B(1), B(2), B(3),
     kFromDst, kAny, kUnchecked, kUnchecked, kUnchecked, 1, 0, 1, nullptr},
    {"sadd .S", Half(enc::C_ADD_S).s(1).src1(1).src2(2).dst(3), 1, 0, 476, exec_sadd_S, 0x80, B(1), B(2), B(3),
     kFromDst, kAny, kUnchecked, kUnchecked, kUnchecked, 1, 0, 1, nullptr},
    {"sub .S", Half(enc::C_SUB_S).x(1).src1(1).src2(2).dst(3), kEither, 0, 510, exec_sub_S, 0x08, A(1), B(2), A(3),
     kFromDst, B(2), kUnchecked, kUnchecked, kUnchecked, 1, 0, 1, nullptr},

    // With a constant.
    {"add_i .L -8", Half(enc::C_ADD_I_L).field(11, 1, 1).field(13, 3, 0).src2(2).dst(3), kEither, kEither, 414,
     exec_add_i_L, 0x01, kAny, A(2), A(3), kFromDst, kAny, kUnchecked, kUnchecked, 0xFFFFFFF8u, 1, 0, 1, nullptr},
    {"add_i .L 0 is 8", Half(enc::C_ADD_I_L).src2(2).dst(3), kEither, kEither, 414, exec_add_i_L, 0x01, kAny, A(2),
     A(3), kFromDst, kAny, kUnchecked, kUnchecked, 8, 1, 0, 1, nullptr},
    {"add_i .L 5", Half(enc::C_ADD_I_L).field(13, 3, 5).src2(2).dst(3), kEither, kEither, 414, exec_add_i_L, 0x01,
     kAny, A(2), A(3), kFromDst, kAny, kUnchecked, kUnchecked, 5, 1, 0, 1, nullptr},
    {"shl_i .S 0 is 16", Half(enc::C_SHL_I3_S).src2(4).dst(5), kEither, 0, 479, exec_shl_i_S, 0x08, kAny, A(4),
     A(5), kFromDst, kAny, 16, kUnchecked, kUnchecked, 1, 0, 1, nullptr},
    {"shr_i .S 7 is 8", Half(enc::C_SHR_I3_S).field(13, 3, 7).src2(4).dst(5), kEither, 0, 481, exec_shr_i_S,
     0x08, kAny, A(4), A(5), kFromDst, kAny, 8, kUnchecked, kUnchecked, 1, 0, 1, nullptr},
    {"shr_i .S 3", Half(enc::C_SHR_I3_S).field(13, 3, 3).src2(4).dst(5), kEither, 0, 481, exec_shr_i_S, 0x08,
     kAny, A(4), A(5), kFromDst, kAny, 3, kUnchecked, kUnchecked, 1, 0, 1, nullptr},

    // Into src1.
    {"add .S acc", Half(enc::C_ADD_ACC_S).x(1).src1(6).src2(1), kEither, kEither, 410, exec_add_S, 0x08, A(6), B(1),
     A(6), kFromDst, B(1), kUnchecked, kUnchecked, kUnchecked, 1, 0, 1, nullptr},
    {"sub .S acc", Half(enc::C_SUB_ACC_S).src1(6).src2(1), kEither, kEither, 510, exec_sub_S, 0x08, A(6), A(1),
     A(6), kFromDst, kAny, kUnchecked, kUnchecked, kUnchecked, 1, 0, 1, nullptr},
    {"add .D acc", Half(enc::C_ADD_ACC_D).s(1).src1(2).src2(3), kEither, kEither, 408, exec_add_D, 0x40, B(2), B(3),
     B(2), kFromDst, kAny, kUnchecked, kUnchecked, kUnchecked, 1, 0, 1, nullptr},
    {"sub .D acc", Half(enc::C_SUB_ACC_D).src1(2).src2(3), kEither, kEither, 508, exec_sub_r_D, 0x04, A(2), A(3),
     A(2), kFromDst, kAny, kUnchecked, kUnchecked, kUnchecked, 1, 0, 1, nullptr},

    // Into register 0 or 1.
    {"and .L", Half(enc::C_AND_L).src1(2).src2(3).field(4, 1, 1), kEither, kEither, 419, exec_and_L, 0x01, A(2),
     A(3), FA(1), kFromDst, kAny, kUnchecked, kUnchecked, kUnchecked, 1, 0, 1, nullptr},
    {"or .L", Half(enc::C_OR_L).s(1).src1(2).src2(3), kEither, kEither, 468, exec_or_L, 0x10, B(2), B(3), FB(0),
     kFromDst, kAny, kUnchecked, kUnchecked, kUnchecked, 1, 0, 1, nullptr},
    {"xor .L", Half(enc::C_XOR_L).x(1).src1(2).src2(3), kEither, kEither, 516, exec_xor_L, 0x01, A(2), B(3), FA(0),
     kFromDst, B(3), kUnchecked, kUnchecked, kUnchecked, 1, 0, 1, nullptr},
    {"cmpeq .L", Half(enc::C_CMPEQ_L).src1(2).src2(3), kEither, kEither, 426, exec_cmpeq_L, 0x01, A(2), A(3), FA(0),
     kFromDst, kAny, kUnchecked, kUnchecked, kUnchecked, 1, 0, 1, nullptr},
    {"cmplt .L", Half(enc::C_CMPLT_L).src1(2).src2(3), kEither, kEither, 431, exec_cmplt_L, 0x01, A(2), A(3), FA(0),
     kFromDst, kAny, kUnchecked, kUnchecked, kUnchecked, 1, 0, 1, nullptr},
    {"cmpgt .L", Half(enc::C_CMPGT_L).src1(2).src2(3), kEither, kEither, 427, exec_cmpgt_L, 0x01, A(2), A(3), FA(0),
     kFromDst, kAny, kUnchecked, kUnchecked, kUnchecked, 1, 0, 1, nullptr},
    {"cmpltu .L", Half(enc::C_CMPLTU_L).src1(2).src2(3), kEither, kEither, 433, exec_cmpltu_L, 0x01, A(2), A(3),
     FA(0), kFromDst, kAny, kUnchecked, kUnchecked, kUnchecked, 1, 0, 1, nullptr},
    {"cmpgtu .L", Half(enc::C_CMPGTU_L).src1(2).src2(3).field(4, 1, 1), kEither, kEither, 429, exec_cmpgtu_L, 0x01,
     A(2), A(3), FA(1), kFromDst, kAny, kUnchecked, kUnchecked, kUnchecked, 1, 0, 1, nullptr},

    // Compares with a constant.
    {"cmpeq_i .L", Half(enc::C_CMPEQ_I_L).src2(5).field(13, 3, 6).field(11, 1, 1), kEither, kEither, 425,
     exec_cmpeq_i_L, 0x01, kAny, A(5), FA(1), kFromDst, kAny, kUnchecked, kUnchecked, 6, 1, 0, 1, nullptr},
    {"cmplt_i .L", Half(enc::C_CMPLT_I_L).s(1).src2(5).field(13, 1, 1), kEither, kEither, 432, exec_cmplt_i_L, 0x10,
     kAny, B(5), FB(0), kFromDst, kAny, kUnchecked, kUnchecked, 1, 1, 0, 1, nullptr},
    {"cmpgt_i .L", Half(enc::C_CMPGT_I_L).src2(5), kEither, kEither, 428, exec_cmpgt_i_L, 0x01, kAny, A(5), FA(0),
     kFromDst, kAny, kUnchecked, kUnchecked, 0, 1, 0, 1, nullptr},
    {"cmpltu_i .L", Half(enc::C_CMPLTU_I_L).src2(5).field(13, 1, 1), kEither, kEither, 434, exec_cmpltu_i_L, 0x01,
     kAny, A(5), FA(0), kFromDst, kAny, 1, kUnchecked, kUnchecked, 1, 0, 1, nullptr},
    {"cmpgtu_i .L", Half(enc::C_CMPGTU_I_L).src2(5).field(11, 1, 1), kEither, kEither, 430, exec_cmpgtu_i_L, 0x01,
     kAny, A(5), FA(1), kFromDst, kAny, 0, kUnchecked, kUnchecked, 1, 0, 1, nullptr},

    // In place.
    {"add 1 .L", Half(enc::C_INC_L).src2(7), kEither, kEither, 412, exec_add_i_L, 0x01, kAny, A(7), A(7), kFromDst,
     kAny, kUnchecked, kUnchecked, 1, 1, 0, 1, nullptr},
    {"add 1 .S", Half(enc::C_INC_S).s(1).src2(7), kEither, kEither, 413, exec_add_i_S, 0x80, kAny, B(7), B(7),
     kFromDst, kAny, kUnchecked, kUnchecked, 1, 1, 0, 1, nullptr},
    {"add 1 .D", Half(enc::C_INC_D).src2(7), kEither, kEither, 411, exec_add_i_e_D, 0x04, kAny, A(7), A(7), kFromDst,
     kAny, kUnchecked, kUnchecked, 1, 1, 0, 1, nullptr},
    {"sub 1 .L", Half(enc::C_DEC_L).src2(1), kEither, kEither, 512, exec_add_i_L, 0x01, kAny, A(1), A(1), kFromDst,
     kAny, kUnchecked, kUnchecked, 0xFFFFFFFFu, 1, 0, 1, nullptr},
    {"sub 1 .S", Half(enc::C_DEC_S).src2(1), kEither, kEither, 513, exec_add_i_S, 0x08, kAny, A(1), A(1), kFromDst,
     kAny, kUnchecked, kUnchecked, 0xFFFFFFFFu, 1, 0, 1, nullptr},
    {"sub 1 .D", Half(enc::C_DEC_D).src2(1), kEither, kEither, 511, exec_sub_i_D, 0x04, kAny, A(1), A(1), kFromDst,
     kAny, 1, kUnchecked, kUnchecked, 1, 0, 1, nullptr},
    {"xor 1 .L", Half(enc::C_XOR1_L).src2(3), kEither, kEither, 518, exec_xor_i_L, 0x01, kAny, A(3), A(3), kFromDst,
     kAny, kUnchecked, kUnchecked, 1, 1, 0, 1, nullptr},
    {"xor 1 .S", Half(enc::C_XOR1_S).src2(3), kEither, kEither, 519, exec_xor_i_S, 0x08, kAny, A(3), A(3), kFromDst,
     kAny, kUnchecked, kUnchecked, 1, 1, 0, 1, nullptr},
    {"xor 1 .D", Half(enc::C_XOR1_D).src2(3), kEither, kEither, 517, exec_xor_i_D, 0x04, kAny, A(3), A(3), kFromDst,
     kAny, kUnchecked, kUnchecked, 1, 1, 0, 1, nullptr},
    {"neg .L", Half(enc::C_NEG_L).src2(3), kEither, kEither, 463, exec_sub_i_L, 0x01, kAny, A(3), A(3), kFromDst,
     kAny, kUnchecked, kUnchecked, 0, 1, 0, 1, nullptr},
    {"neg .S", Half(enc::C_NEG_S).src2(3), kEither, kEither, 464, exec_sub_i_S, 0x08, kAny, A(3), A(3), kFromDst,
     kAny, kUnchecked, kUnchecked, 0, 1, 0, 1, nullptr},

    // Moves (5-bit register numbers are not mapped).
    {"mvto .L", Half(enc::C_MVTO_L).field(7, 5, 29).x(1).field(13, 3, 2), kEither, kEither, 461, exec_add_i_L, 0x01,
     kAny, FB(29), A(2), kFromDst, FB(29), kUnchecked, kUnchecked, 0, 1, 0, 1, nullptr},
    {"mvto .S", Half(enc::C_MVTO_S).s(1).field(7, 5, 17).field(13, 3, 2), kEither, kEither, 462, exec_add_i_S, 0x80,
     kAny, FB(17), B(2), kFromDst, kAny, kUnchecked, kUnchecked, 0, 1, 0, 1, nullptr},
    {"mvto .D", Half(enc::C_MVTO_D).field(7, 5, 3).field(13, 3, 2), kEither, kEither, 460, exec_add_i_e_D, 0x04,
     kAny, FA(3), A(2), kFromDst, kAny, kUnchecked, kUnchecked, 0, 1, 0, 1, nullptr},
    {"mvfrom .L", Half(enc::C_MVFROM_L).src2(4).field(13, 3, 5).field(10, 2, 3), kEither, kEither, 455,
     exec_add_i_L, 0x01, kAny, A(4), FA(29), kFromDst, kAny, kUnchecked, kUnchecked, 0, 1, 0, 1, nullptr},
    {"mvfrom .S", Half(enc::C_MVFROM_S).x(1).src2(4).field(13, 3, 1).field(10, 2, 2), kEither, kEither, 456,
     exec_add_i_S, 0x08, kAny, B(4), FA(17), kFromDst, B(4), kUnchecked, kUnchecked, 0, 1, 0, 1, nullptr},
    {"mvfrom .D", Half(enc::C_MVFROM_D).s(1).src2(4), kEither, kEither, 454, exec_add_i_e_D, 0x40, kAny, B(4), FB(0),
     kFromDst, kAny, kUnchecked, kUnchecked, 0, 1, 0, 1, nullptr},

    // Constants, shifts and bit fields.
    {"mvk .S 8 bits", Half(enc::C_MVK_S).src2(6).field(13, 3, 5).field(11, 1, 1).field(12, 1, 0).field(5, 2, 2)
                          .field(10, 1, 1),
     kEither, kEither, 459, exec_mvk_S, 0x08, kAny, kAny, A(6), kFromDst, kAny, kUnchecked, kUnchecked, 0xCD, 1, 0, 1,
     nullptr},
    {"mvk .L", Half(enc::C_MVK_L).src2(6).scst5(-3), kEither, kEither, 458, exec_mvk_L, 0x01, kAny, kAny, A(6),
     kFromDst, kAny, kUnchecked, kUnchecked, 0xFFFFFFFDu, 1, 0, 1, nullptr},
    {"addk .S", Half(enc::C_ADDK_S).src2(6).ucst5(29), kEither, kEither, 416, exec_addk_S, 0x08, kAny, kAny, A(6),
     kFromDst, kAny, kUnchecked, kUnchecked, 29, 1, 0, 1, nullptr},
    {"shl_i .S", Half(enc::C_SHL_I_S).src2(2).ucst5(31), kEither, kEither, 479, exec_shl_i_S, 0x08, kAny, A(2), A(2),
     kFromDst, kAny, 31, kUnchecked, kUnchecked, 1, 0, 1, nullptr},
    {"shr_i .S", Half(enc::C_SHR_I_S).src2(2).ucst5(9), kEither, kEither, 481, exec_shr_i_S, 0x08, kAny, A(2), A(2),
     kFromDst, kAny, 9, kUnchecked, kUnchecked, 1, 0, 1, nullptr},
    {"shru_i .S", Half(enc::C_SHRU_I_S).src2(2).ucst5(18), 0, kEither, 483, exec_shru_i_S, 0x08, kAny, A(2), A(2),
     kFromDst, kAny, 18, kUnchecked, kUnchecked, 1, 0, 1, nullptr},
    {"sshl_i .S", Half(enc::C_SHRU_I_S).src2(2).ucst5(18), 1, kEither, 495, exec_sshl_i_S, 0x08, kAny, A(2), A(2),
     kFromDst, kAny, 18, kUnchecked, kUnchecked, 1, 0, 1, nullptr},
    {"set_i .S", Half(enc::C_SET_I_S).src2(2).ucst5(12), kEither, kEither, 477, exec_set_i_S, 0x08, kAny, A(2), A(2),
     kFromDst, kAny, 12, 12, kUnchecked, 1, 0, 1, nullptr},
    {"clr_i .S", Half(enc::C_CLR_I_S).src2(2).ucst5(7), kEither, kEither, 424, exec_clr_i_S, 0x08, kAny, A(2), A(2),
     kFromDst, kAny, 7, 7, kUnchecked, 1, 0, 1, nullptr},
    {"extu_i .S to bit 31", Half(enc::C_EXTU_TOP_S).s(1).src2(2).ucst5(3), kEither, kEither, 438, exec_extu_i_S, 0x80,
     kAny, B(2), FB(0), kFromDst, kAny, 3, 31, kUnchecked, 1, 0, 1, nullptr},
    {"ext_i .S 16", Half(enc::C_EXT_LOW_S).src2(2).field(13, 3, 4), kEither, kEither, 437, exec_ext_i_S, 0x08, kAny,
     A(2), A(4), kFromDst, kAny, 16, 16, kUnchecked, 1, 0, 1, nullptr},
    {"extu_i .S 24", Half(enc::C_EXTU_LOW_S).src2(2).field(13, 3, 4).field(11, 1, 1), kEither, kEither, 438,
     exec_extu_i_S, 0x08, kAny, A(2), A(4), kFromDst, kAny, 24, 24, kUnchecked, 1, 0, 1, nullptr},
    {"shl .S", Half(enc::C_SHL_S).src1(3).src2(5), kEither, kEither, 478, exec_shl_S, 0x08, A(3), A(5), A(5), kFromDst,
     kAny, kUnchecked, kUnchecked, kUnchecked, 1, 0, 1, nullptr},
    {"shr .S", Half(enc::C_SHR_S).src1(3).src2(5), kEither, kEither, 480, exec_shr_S, 0x08, A(3), A(5), A(5), kFromDst,
     kAny, kUnchecked, kUnchecked, kUnchecked, 1, 0, 1, nullptr},
    {"shru .S", Half(enc::C_SHRU_S).src1(3).src2(5), kEither, kEither, 482, exec_shru_S, 0x08, A(3), A(5), A(5),
     kFromDst, kAny, kUnchecked, kUnchecked, kUnchecked, 1, 0, 1, nullptr},
    {"sshl .S", Half(enc::C_SSHL_S).src1(3).src2(5), kEither, kEither, 494, exec_sshl_S, 0x08, A(3), A(5), A(5),
     kFromDst, kAny, kUnchecked, kUnchecked, kUnchecked, 1, 0, 1, nullptr},

    // Conditional one-bit constants.
    {"[A0] mvk .L", Half(enc::C_MVK_COND_L).src2(1).field(13, 1, 1), kEither, kEither, 458, exec_mvk_L, 0x01, kAny,
     kAny, A(1), kFromDst, kAny, kUnchecked, kUnchecked, 1, 1, 0, 1, pred_group_plain[12]},
    {"[!A0] mvk .S", Half(enc::C_MVK_COND_S).src2(1).field(14, 1, 1), kEither, kEither, 459, exec_mvk_S, 0x08, kAny,
     kAny, A(1), kFromDst, kAny, kUnchecked, kUnchecked, 0, 1, 0, 1, pred_group_plain[13]},
    {"[B0] mvk .D", Half(enc::C_MVK_COND_D).src2(1).field(15, 1, 1), kEither, kEither, 457, exec_mvk_D, 0x04, kAny,
     kAny, A(1), kFromDst, kAny, kUnchecked, kUnchecked, 0, 1, 0, 1, pred_group_plain[2]},
    {"[!B0] mvk .D", Half(enc::C_MVK_COND_D).src2(1).field(15, 1, 1).field(14, 1, 1), kEither, kEither, 457,
     exec_mvk_D, 0x04, kAny, kAny, A(1), kFromDst, kAny, kUnchecked, kUnchecked, 0, 1, 0, 1, pred_group_plain[3]},
    {"mvk .S always", Half(enc::C_MVK_COND_S).src2(2).field(12, 1, 1), kEither, kEither, 459, exec_mvk_S, 0x08, kAny,
     kAny, A(2), kFromDst, kAny, kUnchecked, kUnchecked, 0, 1, 0, 1, pred_group_plain[0]},
    {"mvk .D always", Half(enc::C_MVK_COND_D).s(1).src2(2).field(12, 1, 1), kEither, kEither, 457, exec_mvk_D, 0x40,
     kAny, kAny, B(2), kFromDst, kAny, kUnchecked, kUnchecked, 0, 1, 0, 1, pred_group_plain[0]},
    {"mvk .L always", Half(enc::C_MVK_COND_L).src2(1).field(12, 1, 1).field(13, 1, 1), kEither, kEither, 458,
     exec_mvk_L, 0x01, kAny, kAny, A(1), kFromDst, kAny, kUnchecked, kUnchecked, 1, 1, 0, 1, pred_group_plain[0]},

    // Multiplies.
    {"mpy .M", Half(enc::C_MPY_M).src1(1).src2(2).field(10, 2, 3), 0, kEither, 449, exec_mpy_M, 0x02, A(1), A(2), A(6),
     kFromDst, kAny, kUnchecked, kUnchecked, kUnchecked, 2, 0, 1, nullptr},
    {"smpy .M", Half(enc::C_MPY_M).src1(1).src2(2).field(10, 2, 3), 1, kEither, 484, exec_smpy_M, 0x02, A(1), A(2),
     A(6), kFromDst, kAny, kUnchecked, kUnchecked, kUnchecked, 2, 0, 1, nullptr},
    {"mpyh .M", Half(enc::C_MPYH_M).s(1).x(1).src1(1).src2(2).field(10, 2, 1), 0, kEither, 450, exec_mpyh_M, 0x20,
     B(1), A(2), B(2), kFromDst, A(2), kUnchecked, kUnchecked, kUnchecked, 2, 0, 1, nullptr},
    {"smpyh .M", Half(enc::C_MPYH_M).src1(1).src2(2), 1, kEither, 486, exec_smpyh_M, 0x02, A(1), A(2), A(0), kFromDst,
     kAny, kUnchecked, kUnchecked, kUnchecked, 2, 0, 1, nullptr},
    {"mpylh .M", Half(enc::C_MPYLH_M).src1(1).src2(2), 0, kEither, 452, exec_mpylh_M, 0x02, A(1), A(2), A(0), kFromDst,
     kAny, kUnchecked, kUnchecked, kUnchecked, 2, 0, 1, nullptr},
    {"smpylh .M", Half(enc::C_MPYLH_M).src1(1).src2(2), 1, kEither, 488, exec_smpylh_M, 0x02, A(1), A(2), A(0),
     kFromDst, kAny, kUnchecked, kUnchecked, kUnchecked, 2, 0, 1, nullptr},
    {"mpyhl .M", Half(enc::C_MPYHL_M).src1(1).src2(2), 0, kEither, 451, exec_mpyhl_M, 0x02, A(1), A(2), A(0), kFromDst,
     kAny, kUnchecked, kUnchecked, kUnchecked, 2, 0, 1, nullptr},
    {"smpyhl .M", Half(enc::C_MPYHL_M).src1(1).src2(2), 1, kEither, 487, exec_smpyhl_M, 0x02, A(1), A(2), A(0),
     kFromDst, kAny, kUnchecked, kUnchecked, kUnchecked, 2, 0, 1, nullptr},

    // Stack-pointer arithmetic.
    {"addaw .D1 B15", Half(enc::C_ADDAW_B15_D).src2(3).ucst5(21), kEither, kEither, 415, exec_addaw_i_D, 0x04, kAny,
     FB(15), A(3), kFromDst, FB(15), 47, 84, kUnchecked, 1, 0, 1, nullptr},
    {"addaw .D2 B15", Half(enc::C_ADDAW_B15_D).s(1).src2(3).ucst5(1), kEither, kEither, 415, exec_addaw_i_D, 0x40,
     kAny, FB(15), B(3), kFromDst, kAny, 47, 4, kUnchecked, 1, 0, 1, nullptr},
    {"addaw B15", Half(enc::C_ADDAW_SP_D).field(13, 3, 2).field(8, 2, 3), kEither, kEither, 415, exec_addaw_i_D, 0x40,
     kAny, FB(15), FB(15), 0x8000, kAny, 47, 26 * 4, kUnchecked, 1, 0, 1, nullptr},
    {"subaw B15", Half(enc::C_SUBAW_SP_D).field(13, 3, 7), kEither, kEither, 514, exec_subaw_i_D, 0x40, kAny, FB(15),
     FB(15), 0x8000, kAny, 47, 28, kUnchecked, 1, 0, 1, nullptr},

    // Branch, loop and control forms.
    {"bnop_r", Half(enc::C_BNOP_R).field(7, 4, 13).field(13, 3, 4), kEither, kEither, 422, exec_bnop_r_S, 0x80, kAny,
     FB(13), kAny, 0, kAny, kUnchecked, 0xFFFFFFFEu, kUnchecked, 1, 4, 1, nullptr},
    {"mvc ilc", Half(enc::C_MVC_ILC).src2(5), kEither, kEither, 453, exec_mvc_to_ilc, 0x80, kAny, B(5), kAny, 0, kAny,
     kUnchecked, kUnchecked, kUnchecked, 1, 0, 1, nullptr},
    {"spmask", Half(enc::C_SPMASK).field(0, 1, 1).field(8, 1, 1).field(9, 1, 1).field(15, 1, 1), kEither, kEither,
     489, exec_spmask, 0, kAny, kAny, kAny, 0, kAny, 0xC9, kUnchecked, kUnchecked, 1, 0, 0, pred_true},
    {"spmaskr", Half(enc::C_SPMASKR).field(7, 1, 1).field(14, 1, 1), kEither, kEither, 490, exec_spmaskr, 0, kAny,
     kAny, kAny, 0, kAny, 0x14, kUnchecked, kUnchecked, 1, 0, 0, pred_true},
    {"spkernel", Half(enc::C_SPKERNEL).field(7, 3, 5).field(14, 2, 2).field(0, 1, 1), kEither, kEither, 491,
     exec_spkernel, 0, kAny, kAny, kAny, 0, kAny, 0x35, kUnchecked, kUnchecked, 1, 0, 0, pred_never},
    {"sploop ii 1", Half(enc::C_SPLOOP), kEither, kEither, 492, exec_sploop, 0, kAny, kAny, kAny, 0, kAny, 1,
     kUnchecked, kUnchecked, 1, 0, 0, pred_never},
    {"sploop ii 9", Half(enc::C_SPLOOP).field(14, 1, 1), kEither, kEither, 492, exec_sploop, 0, kAny, kAny, kAny, 0,
     kAny, 9, kUnchecked, kUnchecked, 1, 0, 0, pred_never},
    {"sploopd ii 16", Half(enc::C_SPLOOPD).field(7, 3, 7).field(14, 1, 1), kEither, kEither, 493, exec_sploopd, 0,
     kAny, kAny, kAny, 0, kAny, 16, kUnchecked, kUnchecked, 1, 0, 0, pred_never},
    {"[A0] sploopd", Half(enc::C_SPLOOPD_A0).field(7, 3, 2), kEither, kEither, 493, exec_sploopd, 0, kAny, kAny, kAny,
     0, kAny, 3, kUnchecked, kUnchecked, 1, 0, 0, pred_group_history[12]},
    {"[B0] sploopd", Half(enc::C_SPLOOPD_B0), kEither, kEither, 493, exec_sploopd, 0, kAny, kAny, kAny, 0, kAny, 1,
     kUnchecked, kUnchecked, 1, 0, 0, pred_group_history[2]},
    {"swbp", Half(enc::C_SWBP).field(7, 3, 6).field(14, 2, 3), kEither, kEither, 505, exec_c_swbp, 0, kAny, kAny,
     kAny, 0, kAny, 0x1E, kUnchecked, kUnchecked, 1, 0, 1, pred_group_plain[1]},
    {"mark", Half(enc::C_MARK).field(7, 3, 1), kEither, kEither, 520, exec_c_mark, 0, kAny, kAny, kAny, 0, kAny, 1,
     kUnchecked, kUnchecked, 1, 0, 1, nullptr},
    {"nop 1", enc::c_nop(1), kEither, kEither, 465, nop_handler(1), 0, kAny, kAny, kAny, 0, kAny, kUnchecked, kUnchecked,
     kUnchecked, 1, 1, 0, nullptr},
    {"nop 7", enc::c_nop(7), kEither, kEither, 465, nop_handler(7), 0, kAny, kAny, kAny, 0, kAny, kUnchecked, kUnchecked,
     kUnchecked, 1, 7, 0, nullptr},
    {"nop 0", enc::c_nop(0), kEither, kEither, 465, exec_nop_plain, 0, kAny, kAny, kAny, 0, kAny, kUnchecked,
     kUnchecked, kUnchecked, 1, 0, 0, nullptr},

    // Branches under the branch bit (const0: the target, from the fetch packet at 0x1000).
    {"bnop 3, -64", Half(enc::C_BNOP).field(6, 7, 0x40).field(13, 3, 3), kEither, 1, 421, exec_bnop_S, 0x400, kAny,
     kAny, kAny, 0, kAny, 0xF80, kUnchecked, 0xFFFFFF80u, 1, 3, 1, nullptr},
    {"bnop 6 is 5, unsigned", Half(enc::C_BNOP).s(1).field(6, 7, 0x7F).field(13, 3, 6), kEither, 1, 421, exec_bnop_S,
     0x400, kAny, kAny, kAny, 0, kAny, 0x10FE, kUnchecked, 0xFE, 1, 5, 1, nullptr},
    {"[!A0] bnop", Half(enc::C_BNOP_COND).field(4, 1, 1).field(6, 7, 2), kEither, 1, 421, exec_bnop_S, 0x400, kAny,
     kAny, kAny, 0, kAny, 0x1004, kUnchecked, 4, 1, 0, 1, pred_group_plain[13]},
    {"[B0] bnop", Half(enc::C_BNOP_COND).s(1), kEither, 1, 421, exec_bnop_S, 0x400, kAny, kAny, kAny, 0, kAny,
     0x1000, kUnchecked, 0, 1, 0, 1, pred_group_plain[2]},
    {"callp", Half(enc::C_CALLP).s(1).field(6, 10, 0x3FF), kEither, 1, 423, exec_callp_S, 0x80, kAny, kAny, FB(3), 0x8,
     kAny, 0xFFC, kUnchecked, 0xFFFFFFFCu, 1, 5, 1, nullptr},
};

// Text for the trace of one decode. A case open to both values of both header bits runs eight
// times, so the set and the bits are needed to tell which run failed. std::hex is switched off
// again after the halfword, to leave the later numbers decimal.
std::string describe(const Case& c, uint32_t set, uint32_t sat, uint32_t br) {
  std::ostringstream s;
  s << c.what << " (0x" << std::hex << c.half << std::dec << ", register set " << set << ", sat " << sat << ", branch "
    << br << ")";
  return s.str();
}

// Decodes each case under the headers it claims, two to eight times depending on how many bits it
// leaves open, and compares the whole record. What the halfword means under the other headers is
// left to the case that claims those.
TEST_F(CompactDecode, EveryFormUnderEachRegisterSetAndHeaderBit) {
  for (const Case& c : kCases) {
    for (uint32_t set = 0; set < 2; ++set) {
      for (uint32_t sat = 0; sat < 2; ++sat) {
        for (uint32_t br = 0; br < 2; ++br) {
          // The same halfword can be another instruction under another header bit, so combinations
          // outside the case are skipped and not treated as errors. The C_SHRU_I_S pattern, for
          // example, is shru with the saturation bit clear and sshl with it set, and the table has
          // a case for both.
          if ((c.sat != kEither && c.sat != static_cast<int>(sat)) || (c.br != kEither && c.br != static_cast<int>(br)))
            continue;
          SCOPED_TRACE(describe(c, set, sat, br));
          // Varies the size field instead of holding it at zero, so a form that wrongly depended
          // on it would show. The sum runs from 0 to 5: set 1, saturation and branch both on give
          // 1 + 3 + 1 = 5.
          const uint32_t dsz = (sat + 3 * br + set) & 7;  // data sizes do not matter here
          // The arguments of expansion are protection, register set, data size, branch and
          // saturation, in that order, while the loops nest set, saturation, branch. Swapping the
          // last two would test the wrong forms.
          const PredecodedInstruction& r = decode_half(c.half, enc::expansion(0, set, dsz, br, sat));
          // Fatal, because after a wrong id the remaining comparisons would only add noise. It
          // leaves the whole test, so the cases after the failing one aren't run.
          ASSERT_EQ(r.insn_id, c.id) << insn_name_table[r.insn_id];
          // An unconditional record runs the variant of the handler that tests no predicate.
          const Predicate predicate = c.predicate ? c.predicate : pred_group_plain[0];
          // The substitution follows the resolved predicate and not the nullptr in the table, so a
          // case that names pred_group_plain[0] itself, such as "mvk .S always", expects the same
          // variant as one that leaves the predicate out.
          EXPECT_EQ(r.handler, predicate == pred_always ? unconditional_variant(c.handler) : c.handler);
          EXPECT_EQ(r.unit_bits, c.unit_bits);
          // The length is in bytes and is what carries the fetch to the next half; a 32-bit
          // instruction has 4.
          EXPECT_EQ(r.length, 2);
          EXPECT_EQ(r.pc, kCodeBase);
          EXPECT_EQ(r.cycle_offset, c.cycle);
          EXPECT_EQ(r.nop_cycles, c.nop);
          // Says whether the loop buffer may hold the instruction, so the instructions that
          // control the buffer expect 0 here.
          EXPECT_EQ(r.loop_buffer_ok, c.loop);
          EXPECT_EQ(r.predicate, predicate);
          // Fields a form doesn't use are passed over, since the table makes no promise about what
          // the decoder leaves in them.
          if (c.src1.kind != Op::ANY) { EXPECT_EQ(r.src1, c.src1.ref(set)); }
          if (c.src2.kind != Op::ANY) { EXPECT_EQ(r.src2, c.src2.ref(set)); }
          if (c.dst.kind != Op::ANY) {
            EXPECT_EQ(r.dst, c.dst.ref(set));
            // For "add .L1" into A3 the mask is 0x8 under set 0 and 0x80000 under set 1. For "and
            // .L" into the fixed A1 it is 0x2 under both. The side isn't part of the mask: B3
            // gives the same bits as A3.
            if (c.write_bits == kFromDst) { EXPECT_EQ(r.write_bits, 1u << c.dst.number(set)); }
          }
          // Numeric masks are for results that don't move with the register set, such as 0x8000
          // for B15 or 0x8 for the return address callp puts in B3, and 0 for forms that write no
          // register.
          if (c.write_bits != kFromDst) { EXPECT_EQ(r.write_bits, c.write_bits); }
          // Compared in each run, so a form that sets a stray cross-path bit fails even if its
          // case says nothing of it. "add .L2x" reads A5 from side B: bit 5 under set 0, bit 21
          // under set 1. The same addaw from B15 crosses when it runs on .D1 and doesn't on .D2.
          EXPECT_EQ(r.cross_read_bits, c.crossed.kind == Op::ANY ? 0u : 1u << c.crossed.number(set));
          // For the branches this is the finished target. "bnop 3, -64" counts halfwords: -64 * 2
          // = -128, and 0x1000 - 0x80 = 0xF80. With s set the 7 bits are unsigned: 0x7F * 2 = 0xFE
          // gives 0x10FE. callp counts words: 0x3FF is -1, so -4 and 0xFFC. For addaw and subaw it
          // is 47, the index of B15 in the register file (32 + 15).
          if (c.c0 != kUnchecked) { EXPECT_EQ(r.const0, c.c0); }
          // Carries the second bound of set, clr, ext and extu, and the byte offset of addaw and
          // subaw: a count of 21 words becomes 84, and the split count 2 + 3 * 8 = 26 becomes 104.
          if (c.c1 != kUnchecked) { EXPECT_EQ(r.const1, c.c1); }
          // Holds the sign-extended immediate of the arithmetic forms. Subtracting 1 on .L and .S
          // is an add of 0xFFFFFFFF, and neg is 0 minus the register, so those forms share
          // handlers with add_i and sub_i. For the branches it is the byte displacement from which
          // the target in const0 was made.
          if (c.c2 != kUnchecked) { EXPECT_EQ(r.const2, c.c2); }
        }
      }
    }
  }
}

// Every row of the compact table is reached by some case above.
TEST_F(CompactDecode, CasesReachEveryRow) {
  // Row indexes, not ids, because several rows can share an id: add .L, for one, is a row apart
  // from its saturating twin.
  std::set<size_t> reached;
  for (const Case& c : kCases) {
    // The header bits a case holds under (both values: 0); the p-bit 0.
    const uint32_t key = (c.sat == 1 ? COMPACT_KEY_SATURATION : 0) | (c.br == 1 ? COMPACT_KEY_BRANCH : 0);
    // No early exit on a match: a halfword may fit more than one row, as the NOP with count 0
    // does, and each row it fits counts as reached.
    for (size_t i = 0; i < compact_rows.count; ++i) {
      const CompactRow& row = compact_rows.rows[i];
      // A row fits when the halfword agrees with it in the bits of mask and the header bits agree
      // in the bits of key_mask. Bits outside the masks are operands, or header bits the row
      // doesn't care about.
      if ((c.half & row.mask) == row.value && (key & row.key_mask) == row.key_value) reached.insert(i);
    }
  }
  // The memory rows are the business of the next tests; the nop pad needs its p-bit.
  for (size_t i = 0; i < compact_rows.count; ++i) {
    const CompactRow& row = compact_rows.rows[i];
    // Rows passed over by id: 0 is a row that stands for the sized loads and stores, 441, 446,
    // 447, 499, 503 and 504 are the doubleword and word accesses through B15, and 466 is the pad.
    // A new row that reuses one of these ids would not be noticed here.
    if (row.id == 0 || row.id == 446 || row.id == 441 || row.id == 503 || row.id == 499 || row.id == 447 ||
        row.id == 504 || row.id == 466)
      continue;
    // Not fatal, so one run lists every row that still lacks a case, with the pattern and mask
    // needed to write it.
    EXPECT_TRUE(reached.count(i)) << "row 0x" << std::hex << row.value << "/0x" << row.mask << " id " << std::dec
                                  << row.id << " has no case";
  }
}

// The zero-count halfword has two meanings, told apart by the parallel bit alone: 465 when it ends
// its execute packet and 466 when it doesn't. Both do nothing, so the handler is the same and the
// id is the visible difference.
TEST_F(CompactDecode, NopWithZeroCountIsThePadWhenParallel) {
  // Expansion 0 leaves all header options off, and the p_bit argument is the one thing that
  // changes between this decode and the next.
  const PredecodedInstruction& plain = decode_half(enc::c_nop(0), 0, 0);
  EXPECT_EQ(plain.insn_id, 465);
  EXPECT_EQ(plain.p_bit, 0);
  const PredecodedInstruction& pad = decode_half(enc::c_nop(0), 0, 1);
  EXPECT_EQ(pad.insn_id, 466);
  EXPECT_EQ(pad.handler, exec_nop_plain);
  EXPECT_EQ(pad.p_bit, 1);
  // A count of one stays the counting NOP with the parallel bit set; the pad needs both the zero
  // count and the bit.
  EXPECT_EQ(decode_half(enc::c_nop(1), 0, 1).insn_id, 465);
}

// Puts two different instructions into one word, the counting NOP high and the add low, so that a
// swap of halves or of their parallel bits shows in the ids.
TEST_F(CompactDecode, HalvesOfOneWordAndTheirParallelBits) {
  // Low half at the even address, high half at +2, whatever the target byte order.
  code({static_cast<uint32_t>(enc::c_nop(1)) << 16 | Half(enc::C_ADD_L).src1(1).src2(2).dst(3)});
  // 0x2 sets the parallel bit of the high half and leaves the low half's clear, so the expected
  // bits are 0 at +0 and 1 at +2.
  code({enc::packet_header(0x01, 0, 0x2)}, 0x1C);
  const PredecodedInstruction& lo = decode_at(kCodeBase);
  EXPECT_EQ(lo.insn_id, 409);
  EXPECT_EQ(lo.p_bit, 0);
  const PredecodedInstruction& hi = decode_at(kCodeBase + 2);
  EXPECT_EQ(hi.insn_id, 465);
  EXPECT_EQ(hi.p_bit, 1);
  // The record carries the address of the half, not of the word that holds it.
  EXPECT_EQ(hi.pc, kCodeBase + 2);
}

// The decoder asks program_is_function_entry_hook about the target of a conditional bnop and sets
// call_mark from the answer.
TEST_F(CompactDecode, ConditionalBranchIsACallWhenItsTargetIsAFunctionEntry) {
  // Static so that the lambda below can read it without a capture: a lambda that captures can't be
  // converted to the plain function pointer the hook needs.
  static uint32_t entry;
  entry = kCodeBase + 8;
  // The hook is global, so the old one is put back at the end of the test. The expectations in
  // between aren't fatal, which means the restoring line is reached even after a failure.
  auto* const saved = program_is_function_entry_hook;
  program_is_function_entry_hook = [](uint32_t a) { return a == entry ? 1 : 0; };
  // The displacement counts halfwords from the start of the fetch packet: 4 * 2 = 8, the entry the
  // hook knows.
  const uint16_t to_entry = Half(enc::C_BNOP_COND).field(6, 7, 4);  // packet + 8
  EXPECT_EQ(decode_half(to_entry, enc::expansion(0, 0, 0, 1, 0)).call_mark, 1);
  // A displacement of 2 lands at packet + 4. The hook answers 0 for that address, and the branch
  // stays a plain branch.
  EXPECT_EQ(decode_half(Half(enc::C_BNOP_COND).field(6, 7, 2), enc::expansion(0, 0, 0, 1, 0)).call_mark, 0);
  // The unconditional form does not ask.
  EXPECT_EQ(decode_half(Half(enc::C_BNOP).field(6, 7, 4), enc::expansion(0, 0, 0, 1, 0)).call_mark, 0);
  // callp with a zero displacement targets the packet itself, which the hook doesn't call an
  // entry. The mark is there all the same, because the instruction is a call by its nature.
  EXPECT_EQ(decode_half(Half(enc::C_CALLP), enc::expansion(0, 0, 0, 1, 0)).call_mark, 1);
  program_is_function_entry_hook = saved;
}

// The path profile's bound of a program's branches counts every 16-bit form that decodes with a
// path mark: each halfword, in a header packet with the branch bit set and clear, either parallel
// bit. 32-bit words of the packet are counted as words.
TEST_F(CompactDecode, PathBranchSitesHoldEveryMarkedForm) {
  // Counts the forms that came out marked. Without it the loop would pass just as well if the
  // decoder marked nothing and the assertion inside were never evaluated.
  uint32_t marked = 0;
  for (uint32_t branch = 0; branch < 2; ++branch) {
    for (uint32_t h = 0; h < 0x10000; ++h) {
      for (uint32_t p_bit = 0; p_bit < 2; ++p_bit) {
        // The check goes one way: what decodes with a path mark has to be counted. A halfword that
        // is counted but not marked isn't looked for, which fits a bound that may be too high but
        // never too low.
        if (!decode_half(static_cast<uint16_t>(h), enc::expansion(0, 0, 0, branch, 0), p_bit).path_mark) continue;
        ++marked;
        // The range is the four bytes of word 0, and its other half is zero, so exactly one site
        // is expected. The header lies outside that range, at 0x1C, and yet decides how the halves
        // are read.
        ASSERT_EQ(path_branch_sites(kCodeBase, 4), 1u) << std::hex << "half 0x" << h << " branch bit " << branch;
      }
    }
  }
  EXPECT_GT(marked, 0u);
  // A conditional bnop under a header without the branch bit is another form: not counted.
  code({static_cast<uint32_t>(Half(enc::C_BNOP_COND)) << 16 | Half(enc::C_BNOP_COND)});
  // Word 0 now holds the conditional bnop in both halves, and only the header's branch bit differs
  // between this step and the next. The range is widened to the full packet of 0x20 bytes.
  code({enc::packet_header(0x01, enc::expansion(0, 0, 0, 0, 0), 0)}, 0x1C);
  EXPECT_EQ(path_branch_sites(kCodeBase, 0x20), 0u);
  // With it, both halves count; a conditional 32-bit b in word 1 counts once; the header none.
  code({enc::packet_header(0x01, enc::expansion(0, 0, 0, 1, 0), 0)}, 0x1C);
  code({enc::Word(0x10).creg(0x2)}, 4);
  // Two halves of word 0 plus the 32-bit branch in word 1. A count of 4 would mean that the header
  // word had been taken for an instruction or the 32-bit branch counted per half.
  EXPECT_EQ(path_branch_sites(kCodeBase, 0x20), 3u);
}

// ---------------------------------------------------------------------------------------------
// Loads and stores
// ---------------------------------------------------------------------------------------------

struct Kind {
  // A load and the store of the same width. Signed and unsigned loads share a store, because a
  // store doesn't extend: both ldb and ldbu go with 498.
  uint16_t load_id, store_id;
  Handler load, store;
  // Bytes accessed, from which the tests derive the offset scale and the bank mask.
  uint32_t size;
};
// The non-aligned word and doubleword are kinds of their own, with their own ids and handlers,
// although they have the size of the aligned ones.
const Kind kLdbK{439, 498, exec_ldb_D, exec_stb_D, 1}, kLdbuK{440, 498, exec_ldbu_D, exec_stb_D, 1},
    kLdhK{442, 500, exec_ldh_D, exec_sth_D, 2}, kLdhuK{443, 500, exec_ldhu_D, exec_sth_D, 2},
    kLdwK{446, 503, exec_ldw_D, exec_stw_D, 4}, kLdnwK{445, 502, exec_ldnw_D, exec_stnw_D, 4},
    kLddwK{441, 499, exec_lddw_D, exec_stdw_D, 8}, kLdndwK{444, 501, exec_ldndw_D, exec_stndw_D, 8};

// Access kind by data size (rows) and sz (columns 1, 0); the doubleword kinds by bit 4.
const Kind* const kBySize[8][2] = {
    {&kLdbuK, &kLdwK}, {&kLdbK, &kLdwK},   {&kLdhuK, &kLdwK}, {&kLdhK, &kLdwK},
    {&kLdwK, &kLddwK}, {&kLdbK, &kLddwK},  {&kLdnwK, &kLddwK}, {&kLdhK, &kLddwK},
};

// Builds three addressing forms as load and as store, under every data size, size bit, register
// set and protection bit: 3 * 2 * 8 * 2 * 2 * 2 = 384 records, whose expected fields are computed
// from the same six choices.
TEST_F(CompactDecode, LoadsAndStoresByDataSize) {
  struct Form {
    uint16_t opcode;
    // Two address functions for one addressing form. Which one applies depends on the access kind,
    // so the header's data size has a say in it too.
    AddressFn aligned, nonaligned;
    uint32_t offset;  // the offset field the forms below put in
  };
  // base + 5 (bits 13-15 = 5, bit 11 = 0); base + register A3/A19; post-increment by 2 (bit 13).
  const Form forms[] = {{enc::C_LD_CST, addr_plus_cst, addr_plus_cst_nonaligned, 5},
                        {enc::C_LD_REG, addr_plus_reg, addr_plus_reg_nonaligned, 3},
                        {enc::C_LD_STEP, addr_post_inc_const, addr_post_inc_const_nonaligned, 2}};
  for (const Form& f : forms) {
    for (uint32_t store = 0; store < 2; ++store) {
      for (uint32_t dsz = 0; dsz < 8; ++dsz) {
        for (uint32_t sz = 0; sz < 2; ++sz) {
          for (uint32_t set = 0; set < 2; ++set) {
            for (uint32_t prot = 0; prot < 2; ++prot) {
              // Bit 4 has two uses. For a single register it is the low bit of the data register
              // number; for a doubleword the register is a pair and the bit chooses the
              // non-aligned access instead. Tying it to dsz covers both values in both uses.
              const uint32_t bit4 = dsz & 1;  // non-aligned doubleword on odd sizes
              // A store has the pattern of its load with bit 3 cleared.
              Half h(f.opcode & ~(store ? 0x8u : 0u));
              // s = 1 puts the base on side B. Bits 7-8 hold 2, which with the implied 4 is
              // register 6. Bit 12 is 0 for data on side A, bit 9 is the size bit, and bits 4 to 6
              // give the data register.
              h.s(1).field(7, 2, 2).field(12, 1, 0).field(9, 1, sz).field(4, 1, bit4).field(5, 2, 1);
              if (f.opcode == enc::C_LD_CST) h.field(13, 3, 5);
              if (f.opcode == enc::C_LD_REG) h.field(13, 3, 3);
              // One bit for the step: 0 means one element and 1 means two.
              if (f.opcode == enc::C_LD_STEP) h.field(13, 1, 1);
              // The columns of kBySize run from sz = 1 to sz = 0, hence the inversion. With sz = 0
              // sizes 0 to 3 give a word and 4 to 7 a doubleword. With sz = 1 the size picks the
              // narrower kind, for example 2 for ldhu and 6 for the non-aligned word.
              const Kind& k = *kBySize[dsz][sz ? 0 : 1];
              const bool doubleword = k.size == 8;
              const bool nonaligned_dw = doubleword && bit4;
              // Sizes 5 and 7 with sz = 0 become ldndw here, because bit4 is set for them; 4 and 6
              // stay lddw.
              const Kind& kind = nonaligned_dw ? kLdndwK : k;
              SCOPED_TRACE(testing::Message() << "half 0x" << std::hex << uint16_t(h) << std::dec << " dsz " << dsz
                                              << " set " << set << " prot " << prot);
              const PredecodedInstruction& r = decode_half(h, enc::expansion(prot, set, dsz, 0, 0));
              ASSERT_EQ(r.insn_id, store ? kind.store_id : kind.load_id);
              EXPECT_EQ(r.handler, store ? kind.store : kind.load);
              // 445 is the non-aligned word and 444 the non-aligned doubleword. The stores are
              // covered too, since load_id belongs to the kind and not to the instruction decoded.
              const bool aligned = kind.load_id != 445 && kind.load_id != 444;
              EXPECT_EQ(r.address_fn, aligned ? f.aligned : f.nonaligned);
              // Fatal because the pointer is dereferenced in the lines that follow.
              ASSERT_NE(r.addr_args, nullptr);
              EXPECT_EQ(r.addr_args->base_reg, 32u + 6);  // B6: 4 + bits 7-8, never mapped
              EXPECT_EQ(r.addr_args->access_size, kind.size);
              // Sizes 8 and 4 give 3 and 2; for 2 and 1 the size less one happens to be the
              // logarithm, 1 and 0.
              const uint32_t log2 = kind.size == 8 ? 3 : kind.size == 4 ? 2 : kind.size - 1;
              // The non-aligned doubleword takes a constant or register offset in bytes, but steps
              // its base in whole elements. An offset of 5 moves the address by 5 bytes, while a
              // step of 2 moves the base by 2 << 3 = 16.
              const bool bytes = kind.load_id == 444 && f.opcode != enc::C_LD_STEP;
              EXPECT_EQ(r.addr_args->scale, bytes ? 0u : log2);
              // In the register form the offset field holds a register number, so it moves with
              // the register set from 3 to 19. The constants 5 and 2 don't move.
              const uint32_t offset = f.opcode == enc::C_LD_REG ? f.offset + 16 * set : f.offset;
              EXPECT_EQ(r.addr_args->offset, offset);
              // The offset register is taken from the side of the base, side B here, whatever side
              // the data is on.
              if (f.opcode == enc::C_LD_REG) { EXPECT_EQ(r.src1, reg_ref(1, offset)); }
              EXPECT_EQ(r.src2, reg_ref(1, 6));
              // Data on side t = A: register 1 (field 4-6 = 2 + bit 4) or the pair of field 5-6.
              const uint32_t data = doubleword ? 2 + 16 * set : 2 + bit4 + 16 * set;
              // Examples: ldh with size 3 under set 1 loads register 2 + 1 + 16 = 19; a doubleword
              // under set 0 names register 2, the even one of its pair, whether aligned or not.
              EXPECT_EQ(r.dst, reg_ref(0, data));
              // 0x40 for the .D2 unit that forms the address, plus 0x100 for data travelling on
              // side A. Data on side B would give 0x200.
              EXPECT_EQ(r.unit_bits, 0x140u);
              EXPECT_EQ(r.side, 1);
              // The mask covers the address side alone: B6 when the base is stepped. The loaded
              // register isn't in it, even for the loads.
              EXPECT_EQ(r.write_bits, f.opcode == enc::C_LD_STEP ? 1u << 6 : 0u);
              // Data on A with a base on B is not a cross-path read; the data path has its own bit
              // in unit_bits.
              EXPECT_EQ(r.cross_read_bits, 0u);
              // B6 is among the registers that can address circularly. The B15 forms further down
              // expect 0 here and use the linear address functions.
              EXPECT_EQ(r.circ_reg, 1);
              EXPECT_EQ(r.const2, bank_mask_for(kind.size));
              // The protection bit makes a load wait out its four delay slots, as if followed by a
              // NOP 4. Stores ignore it.
              EXPECT_EQ(r.nop_cycles, store ? 0 : 4 * prot);
            }
          }
        }
      }
    }
  }
}

// Raw halfwords instead of encoder calls, so these expectations don't lean on the encoder's own
// idea of the layout.
TEST_F(CompactDecode, PreDecrementAndTheEdgeRows) {
  // 0x4c0c: pre-decrement; 0x000c with data size 000 is ldw A0 from A4.
  PredecodedInstruction& p = decode_half(0x4C0C, 0);
  EXPECT_EQ(p.address_fn, addr_pre_dec_const);
  // Bits 7-8 are zero, so the base is A4, and the pre-decrement writes it back: 1 << 4.
  EXPECT_EQ(p.write_bits, 0x10u);
  PredecodedInstruction& w = decode_half(0x000C, 0);
  EXPECT_EQ(w.insn_id, 446);
  EXPECT_EQ(w.dst, &reg_file[0]);
  EXPECT_EQ(w.src2, &reg_file[4]);
  // 0x04 for .D1, since s = 0, plus 0x100 for data on side A.
  EXPECT_EQ(w.unit_bits, 0x104u);
  // ldndw with a constant offset counts bytes.
  PredecodedInstruction& n = decode_half(0x001C, enc::expansion(0, 0, 4, 0, 0));
  EXPECT_EQ(n.insn_id, 444);
  EXPECT_EQ(n.handler, exec_ldndw_D);
  EXPECT_EQ(n.addr_args->scale, 0u);
}

// The handler is picked while decoding, by whether l1d_cache is set. A record decoded before the
// pointer changes keeps the old handler, so the pointer has to be set first.
TEST_F(CompactDecode, VariantsFollowTheDataCache) {
  int cache_stand_in = 0;
  // The decoder's choice depends on the pointer being non-null. No record is issued while it is
  // set, so no handler runs against it.
  l1d_cache = reinterpret_cast<cache*>(&cache_stand_in);
  EXPECT_EQ(decode_half(0x000C, enc::expansion(0, 0, 4, 0, 0)).handler, exec_lddw_D_l1d);
  EXPECT_EQ(decode_half(0x000C, enc::expansion(0, 0, 0, 0, 0)).handler, exec_ldw_D_l1d);
  // The pointer is global: left set, it would give later decodes the cache handlers and would
  // dangle once this function returns.
  l1d_cache = nullptr;
}

// A big-endian target: header and word are converted first; the instruction at the even address
// is still the low half of the word's value.
class CompactDecodeBigEndian : public CompactDecode {
 protected:
  // Set in the constructor because googletest runs it before SetUp, so the byte order is settled
  // by the time the engine is prepared.
  CompactDecodeBigEndian() { le_ = false; }
};

TEST_F(CompactDecodeBigEndian, HalvesAndByteOrderVariants) {
  code({static_cast<uint32_t>(enc::c_nop(3)) << 16 | 0x000C});
  code({enc::packet_header(0x01, enc::expansion(0, 0, 4, 0, 0), 0)}, 0x1C);
  // The most significant byte of the header is at its lowest address, which shows that code()
  // really wrote the packet in big-endian order and that the checks below don't pass on a
  // little-endian image.
  EXPECT_EQ(mem_->host(kCodeBase + 0x1C)[0], 0xE0);
  const PredecodedInstruction& lo = decode_at(kCodeBase);
  EXPECT_EQ(lo.insn_id, 441);
  // A doubleword load has a handler of its own for this byte order; with the cache set as well,
  // the two choices combine into exec_lddw_D_be_l1d.
  EXPECT_EQ(lo.handler, exec_lddw_D_be);
  // The NOP was put in the upper 16 bits of the word's value and is found at +2, just as on a
  // little-endian target.
  EXPECT_EQ(decode_at(kCodeBase + 2).nop_cycles, 3);
  int cache_stand_in = 0;
  l1d_cache = reinterpret_cast<cache*>(&cache_stand_in);
  // The same code is decoded again after the pointer was set, and now the cache variant is
  // expected.
  EXPECT_EQ(decode_at(kCodeBase).handler, exec_lddw_D_be_l1d);
  EXPECT_EQ(decode_half(Half(enc::C_LDDW_SP), 0).handler, exec_lddw_D_be_l1d);
  EXPECT_EQ(decode_half(0x000C, 0).handler, exec_ldw_D_l1d);  // the word load is the same in either order
  l1d_cache = nullptr;
}

// Forms whose base is B15 by definition. Their access size is fixed by the opcode, and their data
// register isn't moved by the register set, except in the two with a constant offset at the end.
TEST_F(CompactDecode, StackAndB15WordForms) {
  struct StackCase {
    uint16_t half;
    uint16_t id;
    Handler handler;
    AddressFn fn;  // B15 is never circular: the linear forms
    uint32_t size, count, data;  // data: index in reg_file
    uint32_t write;
  };
  // Loads pre-increment and stores post-decrement, so the pairs work as pop and push on a stack
  // growing downwards. Bit 13 set makes the count 2 instead of 1, and bit 12 puts the data on side
  // B, index 32 and up. Doublewords give the number of a pair: 5 is A10 and 7 is register 14.
  const StackCase cases[] = {
      {Half(enc::C_LDW_SP).field(7, 4, 11), 446, exec_ldw_D, addr_pre_inc_const_linear, 4, 1, 11, 0x8000},
      {Half(enc::C_LDW_SP).field(7, 4, 3).field(13, 1, 1).field(12, 1, 1), 446, exec_ldw_D, addr_pre_inc_const_linear, 4, 2,
       32 + 3, 0x8000},
      {Half(enc::C_LDDW_SP).field(8, 3, 5), 441, exec_lddw_D, addr_pre_inc_const_linear, 8, 1, 10, 0x8000},
      {Half(enc::C_STW_SP).field(7, 4, 9).field(13, 1, 1), 503, exec_stw_D, addr_post_dec_const_linear, 4, 2, 9, 0x8000},
      {Half(enc::C_STDW_SP).field(8, 3, 7).field(12, 1, 1), 499, exec_stdw_D, addr_post_dec_const_linear, 8, 1, 32 + 14,
       0x8000},
  };
  for (const StackCase& c : cases) {
    for (uint32_t set = 0; set < 2; ++set) {
      SCOPED_TRACE(testing::Message() << "half 0x" << std::hex << c.half << " set " << set);
      // Data size 5 would mean another access for the sized forms; here the word has to stay a
      // word. Protection is on, so that the loads show their NOP cycles.
      const PredecodedInstruction& r = decode_half(c.half, enc::expansion(1, set, 5, 0, 0));
      EXPECT_EQ(r.insn_id, c.id);
      EXPECT_EQ(r.handler, c.handler);
      EXPECT_EQ(r.address_fn, c.fn);
      EXPECT_EQ(r.addr_args->base_reg, 47u);
      EXPECT_EQ(r.addr_args->offset, c.count);
      EXPECT_EQ(r.addr_args->access_size, c.size);
      EXPECT_EQ(r.dst, &reg_file[c.data]);  // not mapped by the register set
      EXPECT_EQ(r.src2, &reg_file[47]);
      // B15 is updated by each of these, so bit 15 is set for loads and stores alike.
      EXPECT_EQ(r.write_bits, c.write);
      EXPECT_EQ(r.side, 1);
      EXPECT_EQ(r.unit_bits, 0x40u | (c.data >= 32 ? 0x200u : 0x100u));
      EXPECT_EQ(r.circ_reg, 0);
      // The two load ids wait four cycles under protection, and the stores don't wait.
      EXPECT_EQ(r.nop_cycles, c.id == 446 || c.id == 441 ? 4 : 0);
    }
  }
  // B15 plus a word constant.
  const uint16_t ldw = Half(enc::C_LDW_B15).field(13, 2, 3).field(7, 3, 5).dst(6).field(12, 1, 1);
  for (uint32_t set = 0; set < 2; ++set) {
    const PredecodedInstruction& r = decode_half(ldw, enc::expansion(1, set, 0, 0, 0));
    EXPECT_EQ(r.insn_id, 447);
    EXPECT_EQ(r.handler, exec_ldw_i_D);
    // The word count is split, low two bits in 13-14 and the rest in 7-9: 3 + 5 * 4 = 23 words, 92
    // bytes.
    EXPECT_EQ(r.const0, (3u | 5u << 2) * 4);
    EXPECT_EQ(r.const2, 1u);
    // Unlike the push and pop forms, this one maps its data register: B6 under set 0 and B22 under
    // set 1.
    EXPECT_EQ(r.dst, reg_ref(1, 6 + 16 * set));
    EXPECT_EQ(r.src2, &reg_file[47]);
    EXPECT_EQ(r.unit_bits, 0x240u);
    // The offset is applied without changing the stack pointer, so no register is written on the
    // address side.
    EXPECT_EQ(r.write_bits, 0u);
    EXPECT_EQ(r.nop_cycles, 4);
  }
  const PredecodedInstruction& st = decode_half(Half(enc::C_STW_B15).dst(1), enc::expansion(1, 0, 0, 0, 0));
  EXPECT_EQ(st.insn_id, 504);
  EXPECT_EQ(st.handler, exec_stw_i_D);
  EXPECT_EQ(st.nop_cycles, 0);
  // Bit 12 is left clear here, so the data comes from side A: 0x100 in place of the load's 0x200.
  EXPECT_EQ(st.unit_bits, 0x140u);
}

// ---------------------------------------------------------------------------------------------
// The halfwords no form takes
// ---------------------------------------------------------------------------------------------

TEST_F(CompactDecode, UndecodableHalfIsNeverTakenAsAWord) {
  // bits 1-3 = 110, bit 15 and bits 10-11 set, s = 0: no memory form (ldw_i needs s = 1).
  const uint16_t none = 0x8C0C;
  // The upper half comes from a valid 32-bit mvk, so the word isn't made of nonsense alone; the
  // header says it is two halves, and that has to settle how it is read.
  const uint32_t word = static_cast<uint32_t>(enc::mvk_s(0, 1, 5)) & 0xFFFF0000u;
  code({word | none});
  code({enc::packet_header(0x01, 0, 0)}, 0x1C);
  PredecodedInstruction& r = decode_at(kCodeBase);
  EXPECT_EQ(r.insn_id, INSN_SIM_ERROR);
  // The error record keeps the entire word and a length of 4, although what failed to decode was a
  // half.
  EXPECT_EQ(r.const0, word | none);
  EXPECT_EQ(r.length, 4);
  // Executed, it names the whole word it sits in: the read is of the aligned word.
  code({static_cast<uint32_t>(none) << 16 | enc::c_nop(0)});
  // Now the undecodable half sits at +2 and the low half is a good NOP, so the failing address
  // isn't word-aligned.
  PredecodedInstruction& hi = decode_at(kCodeBase + 2);
  EXPECT_EQ(hi.insn_id, INSN_SIM_ERROR);
  // Runs in a child process, because the engine ends the run with status 1. The message joins 8c0c
  // with the NOP's 0c6e and gives the pc of the half, 0x1002. The parentheses are escaped because
  // the text is a regular expression.
  EXPECT_EXIT(ksim_test::issue(kCodeBase + 2), ::testing::ExitedWithCode(1),
              "Attempted to execute illegal opcode \\(8c0c0c6e\\) at pc = 0x00001002");
}

// ---------------------------------------------------------------------------------------------
// Overlaps
// ---------------------------------------------------------------------------------------------

std::string row_name(const CompactRow& r) {
  // The name serves as the identity of a row in the sets below, so it includes pattern, mask and
  // key: rows that share an id still get different names. Rows with id 0 have no single
  // instruction and print as "ld/st".
  std::ostringstream s;
  s << (r.id ? insn_name_table[r.id] : "ld/st") << " 0x" << std::hex << r.value << "/0x" << r.mask << " key "
    << unsigned(r.key_value) << "/" << unsigned(r.key_mask);
  return s.str();
}

// Two rows that take one halfword under one header, earlier and later; the later one wins.
TEST(CompactRows, OnlyTheListedRowsOverlap) {
  // Addresses the last three rows by position: the counting NOP, the plain NOP and the pad. A row
  // appended after them would shift these indexes, which the last check of the test would reveal.
  // The plain NOP and the pad aren't listed as a pair, since the parallel bit in their keys keeps
  // them apart.
  const std::set<std::pair<std::string, std::string>> intended = {
      // A zero count is the plain NOP or the pad, not the counting NOP.
      {row_name(compact_rows.rows[compact_rows.count - 3]), row_name(compact_rows.rows[compact_rows.count - 2])},
      {row_name(compact_rows.rows[compact_rows.count - 3]), row_name(compact_rows.rows[compact_rows.count - 1])},
  };
  std::set<std::pair<std::string, std::string>> found;
  for (size_t i = 0; i < compact_rows.count; ++i) {
    // Starting at i + 1 looks at each pair once, with the earlier row first, the same order as in
    // the intended pairs.
    for (size_t k = i + 1; k < compact_rows.count; ++k) {
      const CompactRow& a = compact_rows.rows[i];
      const CompactRow& b = compact_rows.rows[k];
      // Some halfword fits both rows unless they disagree in a bit that both fix. For instance,
      // value 1 under mask 3 and value 5 under mask 7 differ in bit 2 alone, which the first row
      // leaves free, so 5 fits both.
      const bool patterns = ((a.value ^ b.value) & a.mask & b.mask) == 0;
      // The same test for the header bits. It separates rows such as add and sadd, which have one
      // pattern and require opposite saturation bits.
      const bool keys = ((a.key_value ^ b.key_value) & a.key_mask & b.key_mask) == 0;
      if (patterns && keys) found.insert({row_name(a), row_name(b)});
    }
  }
  // Both directions are checked: an overlap nobody listed could silently change what a halfword
  // means, and a listed one that is gone means the NOP rows no longer work as described.
  for (const auto& p : found) EXPECT_TRUE(intended.count(p)) << p.first << " and " << p.second << " overlap";
  for (const auto& p : intended) EXPECT_TRUE(found.count(p)) << p.first << " and " << p.second << " no longer overlap";
  // Pins the position the intended pairs rely on, and with it the rule that the pad comes last and
  // so wins over the counting NOP.
  EXPECT_EQ(insn_name_table[compact_rows.rows[compact_rows.count - 1].id], std::string("~nop_pad"));
}

}  // namespace
