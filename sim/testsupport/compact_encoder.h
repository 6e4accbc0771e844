// Compact 16-bit instructions and fetch packets with a header, for tests: halfwords built field by
// field from the layouts of the compact formats (not from the decoder), and the packet words that
// hold them.
//
//   uint16_t h = enc::Half(enc::C_ADD_L).s(1).src1(3).src2(2).dst(5).x(1);
//   std::vector<uint32_t> p = enc::HeaderPacket().halves(h, enc::c_nop(), 1).word(w).words();
//
// Setters check that the value fits its field and throw std::out_of_range otherwise.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/testsupport/encoder.h"

namespace enc {

// Fixed bits of the compact forms (operand fields zero).
enum CompactOpcode : uint32_t {
  // Three-operand: src1 13-15, src2 7-9, dst 4-6, x 12.
  C_ADD_L = 0x0000, C_SUB_L = 0x0800, C_ADD_S = 0x000A, C_SUB_S = 0x080A,
  // With a constant: src2 7-9, dst 4-6, x 12; constant 13-15 (and bit 11 for add).
  C_ADD_I_L = 0x0400, C_SHL_I3_S = 0x040A, C_SHR_I3_S = 0x0C0A,
  // Into src1 (13-15): src2 7-9, x 12.
  C_ADD_ACC_S = 0x002E, C_SUB_ACC_S = 0x082E, C_ADD_ACC_D = 0x0036, C_SUB_ACC_D = 0x0836,
  // Into register 0/1 by bit 4: src1 13-15, src2 7-9, x 12.
  C_AND_L = 0x0408, C_OR_L = 0x0428, C_XOR_L = 0x0448, C_CMPEQ_L = 0x0468,
  C_CMPLT_L = 0x0C08, C_CMPGT_L = 0x0C28, C_CMPLTU_L = 0x0C48, C_CMPGTU_L = 0x0C68,
  // With a constant into register 0/1 by bit 11: src2 7-9.
  C_CMPEQ_I_L = 0x0026, C_CMPLT_I_L = 0x1026, C_CMPGT_I_L = 0x5026, C_CMPLTU_I_L = 0x9026,
  C_CMPGTU_I_L = 0xD026,
  // In place: src2 = dst 7-9.
  C_INC_L = 0xB866, C_INC_S = 0xB86E, C_INC_D = 0xB876, C_DEC_L = 0x7866, C_DEC_S = 0x786E,
  C_DEC_D = 0x7876, C_XOR1_L = 0xF866, C_XOR1_S = 0xF86E, C_XOR1_D = 0xF876, C_NEG_L = 0x5866,
  C_NEG_S = 0x586E,
  // Moves: to a register field 13-15 from register number 7-11 (x 12); from field 7-9 (x 12) to
  // register number 13-15 with 10-11 as its bits 3-4.
  C_MVTO_L = 0x0006, C_MVTO_S = 0x000E, C_MVTO_D = 0x0016, C_MVFROM_L = 0x0046, C_MVFROM_S = 0x004E,
  C_MVFROM_D = 0x0056,
  // Constants, shifts and fields: dst (or src2 = dst) 7-9.
  C_MVK_S = 0x0012, C_MVK_L = 0x0426, C_ADDK_S = 0x042E, C_SHL_I_S = 0x0402, C_SHR_I_S = 0x0422,
  C_SHRU_I_S = 0x0442, C_SET_I_S = 0x0022, C_CLR_I_S = 0x0042, C_EXTU_TOP_S = 0x0002,
  C_EXT_LOW_S = 0x0062, C_EXTU_LOW_S = 0x1062, C_SHL_S = 0x0462, C_SHR_S = 0x0C62, C_SHRU_S = 0x1462,
  C_SSHL_S = 0x1C62,
  // Conditional one-bit constants: dst 7-9, constant bit 13, condition bits 12, 14, 15.
  C_MVK_COND_L = 0x0866, C_MVK_COND_S = 0x086E, C_MVK_COND_D = 0x0876,
  // Multiplies: src1 13-15, src2 7-9, x 12, pair 10-11.
  C_MPY_M = 0x001E, C_MPYH_M = 0x003E, C_MPYLH_M = 0x005E, C_MPYHL_M = 0x007E,
  // Stack-pointer arithmetic.
  C_ADDAW_B15_D = 0x0436, C_ADDAW_SP_D = 0x0C77, C_SUBAW_SP_D = 0x0CF7,
  // Loads and stores by data size: sz 9, base 7-8, data 4-6, t 12.
  C_ST_CST = 0x0004, C_LD_CST = 0x000C, C_ST_REG = 0x0404, C_LD_REG = 0x040C, C_ST_STEP = 0x0C04,
  C_LD_STEP = 0x0C0C,
  // Through B15: data 7-10 (pairs 8-10), t 12, count bit 13.
  C_LDW_SP = 0x4077, C_LDDW_SP = 0xC077, C_STW_SP = 0x0077, C_STDW_SP = 0x8077, C_LDW_B15 = 0x8C0D,
  C_STW_B15 = 0x8C05,
  // Branches (with the header's branch bit).
  C_BNOP = 0x000A, C_BNOP_COND = 0x002A, C_CALLP = 0x001A,
  // Other control forms.
  C_BNOP_R = 0x006F, C_MVC_ILC = 0xD86F, C_SPMASK = 0x2C66, C_SPMASKR = 0x3C66, C_SPKERNEL = 0x1C66,
  C_SPLOOP = 0x0C66, C_SPLOOPD = 0x0C67, C_SPLOOPD_A0 = 0x8C66, C_SPLOOPD_B0 = 0x8C67, C_SWBP = 0x3C6F,
  C_MARK = 0x3C6E, C_NOP = 0x0C6E,
};

class Half {
 public:
  explicit Half(uint32_t opcode) : h_(opcode) {}

  Half& field(unsigned lo, unsigned width, uint32_t value) {
    const uint32_t mask = (1u << width) - 1;
    if (lo + width > 16 || value > mask)
      throw std::out_of_range("value " + std::to_string(value) + " does not fit " + std::to_string(width) +
                              " bits at bit " + std::to_string(lo) + " of a halfword");
    h_ = (h_ & ~(mask << lo)) | (value << lo);
    return *this;
  }
  Half& s(uint32_t b) { return field(0, 1, b); }
  Half& x(uint32_t b) { return field(12, 1, b); }
  // 3-bit register fields of the operand layouts.
  Half& src1(uint32_t r) { return field(13, 3, r); }
  Half& src2(uint32_t r) { return field(7, 3, r); }
  Half& dst(uint32_t r) { return field(4, 3, r); }
  // Constant split over bits 13-15 (bits 0-2), 11 (bit 3) and 12 (bit 4).
  Half& ucst5(uint32_t v) {
    if (v > 31) throw std::out_of_range("ucst5 " + std::to_string(v));
    return field(13, 3, v & 7).field(11, 1, (v >> 3) & 1).field(12, 1, v >> 4);
  }
  Half& scst5(int32_t v) {
    if (v < -16 || v > 15) throw std::out_of_range("scst5 " + std::to_string(v));
    return ucst5(static_cast<uint32_t>(v) & 31);
  }

  operator uint16_t() const { return static_cast<uint16_t>(h_); }

 private:
  uint32_t h_;
};

// The 7 expansion bits of a header (bits 14-20): saturation, branch, data size, register set,
// protected loads.
inline uint32_t expansion(uint32_t protected_loads, uint32_t register_set, uint32_t data_size, uint32_t branch,
                          uint32_t saturation) {
  return (saturation & 1) | (branch & 1) << 1 | (data_size & 7) << 2 | (register_set & 1) << 5 |
         (protected_loads & 1) << 6;
}

// NOP n in compact form (0 to 7 extra cycles).
inline uint16_t c_nop(uint32_t n = 0) { return Half(C_NOP).field(13, 3, n); }

// A fetch packet with a header: seven words, each a 32-bit instruction or two compact ones, and
// the header in the last. Words not given are 32-bit NOPs.
class HeaderPacket {
 public:
  HeaderPacket& expansion_bits(uint32_t bits) {
    expansion_ = bits;
    return *this;
  }
  // The next word: a 32-bit instruction (its own bit 0 is its parallel bit).
  HeaderPacket& word(uint32_t w) {
    check_room();
    words_.push_back(w);
    ++count_;
    return *this;
  }
  // The next word: two compact instructions with their parallel bits.
  HeaderPacket& halves(uint16_t lo, uint32_t p_lo, uint16_t hi, uint32_t p_hi) {
    check_room();
    layout_ |= 1u << count_;
    p_bits_ |= (p_lo & 1) << (2 * count_) | (p_hi & 1) << (2 * count_ + 1);
    words_.push_back(static_cast<uint32_t>(hi) << 16 | lo);
    ++count_;
    return *this;
  }
  std::vector<uint32_t> words() const {
    std::vector<uint32_t> w = words_;
    while (w.size() < 7) w.push_back(nop());
    w.push_back(packet_header(layout_, expansion_, p_bits_));
    return w;
  }

 private:
  void check_room() const {
    if (count_ == 7) throw std::out_of_range("a header packet holds seven words");
  }
  std::vector<uint32_t> words_;
  uint32_t count_ = 0, layout_ = 0, p_bits_ = 0, expansion_ = 0;
};

}  // namespace enc
