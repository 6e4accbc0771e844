// Loads and stores end to end: decoded from their words, executed through the instruction
// store, reading and writing the target memory model in both byte orders.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sim/isa/mem_handlers.h"
#include "sim/memsys/mem_model.h"
#include "sim/testsupport/engine_fixture.h"
#include "sim/testsupport/encoder.h"
#include "sim/testsupport/mem_encoder.h"

namespace {

constexpr uint32_t kData = 0x8000;

class LoadStoreTest : public ksim_test::EngineTest, public ::testing::WithParamInterface<bool> {
 protected:
  LoadStoreTest() : EngineTest(ISA_CFG_K3000, !GetParam()) {}
  void SetUp() override {
    EngineTest::SetUp();
    mem_set_profiling(0, 0, 0, nullptr, 0);
    mem_init(le_ ? 0 : 1);
    mem_set_access_modes(0x1000, MEM_POLICY_IGNORE, MEM_POLICY_IGNORE);
    mem_add_code_segment(kCodeBase, kCodeBase + kCodeSize - 1,
                         mem_delta_for(mem_->host(kCodeBase), kCodeBase), nullptr, nullptr);
    data_.assign(0x100, 0);
    mem_add_segment(kData, kData + 0xFF, mem_delta_for(data_.data(), kData), data_.data(), nullptr,
                    nullptr, 1);
  }
  // Runs one execute packet: every word issued in the same cycle, then the stores written.
  void packet(std::initializer_list<uint32_t> words) {
    code(words);
    check_instruction_memory_write(kCodeBase, 4 * static_cast<uint32_t>(words.size()));
    uint32_t pc = kCodeBase;
    for (size_t i = 0; i < words.size(); ++i, pc += 4) ksim_test::issue(pc);
    mem_write_pending_stores();
    packet_data_accesses.count = 0;
    packet_data_accesses.load_count = 0;
  }
  void cycles(int n) {
    for (int i = 0; i < n; ++i) ksim_test::next_cycle();
  }
  void bytes_at(uint32_t offset, std::initializer_list<uint8_t> b) {
    std::memcpy(&data_[offset], b.begin(), b.size());
  }
  std::vector<uint8_t> data_;
};

// A0 holds the base (0x8000) for the register forms; B14 for the 15-bit-constant forms.
struct LoadCase {
  const char* name;
  uint32_t word;        // destination A8 (and A9)
  uint32_t le_low, le_high;  // expected in A8, A9 on a little-endian target
  uint32_t be_low, be_high;  // the same on a big-endian target
};

TEST_P(LoadStoreTest, LoadsOfEveryWidthInBothByteOrders) {
  using namespace enc;
  bytes_at(0, {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x80, 0x01, 0x02, 0x03});
  const LoadCase cases[] = {
      {"ldw +1", ldst(OP_LDW, 0, 0, 0, 8, 0, 1, 1), 0x11223344, 0, 0x44332211, 0},
      {"ldw at 0", ldst(OP_LDW, 0, 0, 0, 8, 0, 0, 1), 0x55667788, 0, 0x88776655, 0},
      {"ldh at 2", ldst(OP_LDH, 0, 0, 0, 8, 0, 1, 1), 0x5566, 0, 0x6655, 0},
      {"ldhu at 6", ldst(OP_LDHU, 0, 0, 0, 8, 0, 3, 1), 0x1122, 0, 0x2211, 0},
      {"ldb sign", ldst(OP_LDB, 0, 0, 0, 8, 0, 8, 1), 0xFFFFFF80, 0, 0xFFFFFF80, 0},
      {"ldbu zero", ldst(OP_LDBU, 0, 0, 0, 8, 0, 8, 1), 0x80, 0, 0x80, 0},
      {"lddw", ldst(OP_LDDW, 1, 0, 0, 8, 0, 0, 1), 0x55667788, 0x11223344, 0x44332211, 0x88776655},
      {"ldw_i", ldst_long(OP_LDW, 0, 0, 8, 1), 0x11223344, 0, 0x44332211, 0},
      {"ldb_i", ldst_long(OP_LDB, 0, 0, 8, 8), 0xFFFFFF80, 0, 0xFFFFFF80, 0},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    reg_file[0] = kData;
    reg_file[REG_B0 + 14] = kData;
    reg_file[8] = reg_file[9] = 0xCCCCCCCC;
    packet({c.word});
    cycles(4);
    EXPECT_EQ(reg_file[8], 0xCCCCCCCCu) << "visible before +5";
    cycles(1);
    EXPECT_EQ(reg_file[8], le_ ? c.le_low : c.be_low);
    if (c.le_high || c.be_high) {
      EXPECT_EQ(reg_file[9], le_ ? c.le_high : c.be_high);
    }
  }
}

TEST_P(LoadStoreTest, NonAlignedLoadsAssembleTheirBytes) {
  using namespace enc;
  bytes_at(0x11, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
  reg_file[0] = kData + 0x11;
  packet({ldst(OP_LDNW, 1, 0, 0, 8, 0, 0, 1)});
  cycles(5);
  EXPECT_EQ(reg_file[8], le_ ? 0x44332211u : 0x11223344u);
  packet({ldst(OP_LDNDW, 1, 0, 0, 8, 0, 0, 1)});
  cycles(5);
  EXPECT_EQ(reg_file[8], le_ ? 0x44332211u : 0x55667788u);
  EXPECT_EQ(reg_file[9], le_ ? 0x88776655u : 0x11223344u);
}

TEST_P(LoadStoreTest, AlignedNonAlignedLoadAtTheSegmentEndReadsNoFurther) {
  using namespace enc;
  mem_set_access_modes(0x1000, MEM_POLICY_TRAP, MEM_POLICY_TRAP);
  bytes_at(0xFC, {1, 2, 3, 4});
  reg_file[0] = kData + 0xFC;
  packet({ldst(OP_LDNW, 1, 0, 0, 8, 0, 0, 1)});  // the next block would be unmapped
  cycles(5);
  EXPECT_EQ(reg_file[8], le_ ? 0x04030201u : 0x01020304u);
}

TEST_P(LoadStoreTest, StoresLandAtPacketEndInUnitOrder) {
  using namespace enc;
  reg_file[0] = kData;                // A0: base of the .D1 store
  reg_file[REG_B0 + 0] = kData;       // B0: base of the .D2 store
  reg_file[8] = 0x11111111;           // A8: data of the .D2 store
  reg_file[REG_B0 + 8] = 0x22222222;  // B8: data of the .D1 store
  // The .D2 store is listed first; the .D1 store to the same word is written first.
  code({ldst(OP_STW, 0, 0, 1, 8, 0, 0, 1) | 1, ldst(OP_STW, 0, 1, 0, 8, 0, 0, 1)});
  check_instruction_memory_write(kCodeBase, 8);
  std::memset(data_.data(), 0xAB, 4);
  ksim_test::issue(kCodeBase);
  ksim_test::issue(kCodeBase + 4);
  EXPECT_EQ(data_[0], 0xAB) << "nothing written inside the packet";
  ASSERT_EQ(pending_store_count, 2u);
  EXPECT_EQ(packet_data_accesses.count, 2u);
  EXPECT_EQ(packet_data_accesses.load_count, 0u);
  mem_write_pending_stores();
  uint32_t w;
  mem_access(&w, MEM_READ32, kData);
  EXPECT_EQ(w, 0x11111111u);
  EXPECT_EQ(engine_stats.stores[2], 2u);
}

TEST_P(LoadStoreTest, LoadInTheStoresPacketSeesTheOldContents) {
  using namespace enc;
  reg_file[0] = kData;
  reg_file[REG_B0 + 0] = kData;
  reg_file[8] = 0x12345678;
  std::memset(data_.data(), 0xAB, 4);
  packet({ldst(OP_STW, 0, 0, 0, 8, 0, 0, 1) | 1, ldst(OP_LDW, 0, 0, 1, 9, 0, 0, 1)});
  cycles(5);
  EXPECT_EQ(reg_file[9], 0xABABABABu);
  packet({ldst(OP_LDW, 0, 0, 1, 9, 0, 0, 1)});
  cycles(5);
  EXPECT_EQ(reg_file[9], 0x12345678u);
}

TEST_P(LoadStoreTest, StoreWidthsAndPairs) {
  using namespace enc;
  reg_file[0] = kData;
  reg_file[4] = 0x55667788;  // A5:A4
  reg_file[5] = 0x11223344;
  packet({ldst(OP_STDW, 1, 0, 0, 4, 0, 0, 1)});
  const std::vector<uint8_t> le = {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
  const std::vector<uint8_t> be = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  EXPECT_EQ(std::vector<uint8_t>(data_.begin(), data_.begin() + 8), le_ ? le : be);
  reg_file[REG_B0 + 14] = kData;
  reg_file[6] = 0xA1B2C3D4;
  packet({ldst_long(OP_STH, 0, 0, 6, 9)});   // halfword at 0x12
  packet({ldst_long(OP_STB, 0, 0, 6, 0x21)});  // byte at 0x21: no alignment
  EXPECT_EQ(data_[0x12], le_ ? 0xD4 : 0xC3);
  EXPECT_EQ(data_[0x13], le_ ? 0xC3 : 0xD4);
  EXPECT_EQ(data_[0x21], 0xD4);
  reg_file[REG_B0 + 14] = kData + 3;
  packet({ldst_long(OP_STW, 0, 0, 6, 1)});  // (base + 4) rounded down to 0x4
  EXPECT_EQ(data_[le_ ? 0x04 : 0x07], 0xD4);
}

TEST_P(LoadStoreTest, SplitNonAlignedStoresKeepEveryPiece) {
  using namespace enc;
  reg_file[0] = kData + 0x43;           // A0: .D1 base
  reg_file[REG_B0 + 0] = kData + 0x61;  // B0: .D2 base
  reg_file[8] = 0xAABBCCDD;
  reg_file[10] = 0x44332211;  // A11:A10
  reg_file[11] = 0x88776655;
  // stnw on .D1 splits in two; stndw on .D2 splits in two: four entries, all written.
  packet({ldst(OP_STNW, 1, 0, 0, 8, 0, 0, 1) | 1, ldst(OP_STNDW, 1, 0, 1, 10, 0, 0, 1)});
  const std::vector<uint8_t> w = {data_[0x43], data_[0x44], data_[0x45], data_[0x46]};
  const std::vector<uint8_t> w_le{0xDD, 0xCC, 0xBB, 0xAA}, w_be{0xAA, 0xBB, 0xCC, 0xDD};
  EXPECT_EQ(w, le_ ? w_le : w_be);
  const std::vector<uint8_t> d(data_.begin() + 0x61, data_.begin() + 0x69);
  const std::vector<uint8_t> d_le{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  const std::vector<uint8_t> d_be{0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
  EXPECT_EQ(d, le_ ? d_le : d_be);
  EXPECT_EQ(engine_stats.stores[2], 1u);
  EXPECT_EQ(engine_stats.stores[3], 1u);
  EXPECT_EQ(packet_data_accesses.count, 0u);
}

TEST_P(LoadStoreTest, FalsePredicateDoesNothingButTheNopStep) {
  using namespace enc;
  reg_file[0] = kData;
  reg_file[REG_B0 + 0] = 0;  // condition B0 false
  reg_file[8] = 5;
  packet({ldst(OP_LDW, 0, 0, 0, 8, 0, 1, 11, enc::Cond::B0), ldst(OP_STW, 0, 0, 0, 8, 0, 1, 11, enc::Cond::B0)});
  cycles(5);
  EXPECT_EQ(reg_file[0], kData) << "no base update";
  EXPECT_EQ(reg_file[8], 5u);
  EXPECT_EQ(pending_store_count, 0u);
  EXPECT_EQ(packet_data_accesses.count, 0u);
  EXPECT_EQ(engine_stats.loads[2] + engine_stats.stores[2], 0u);
}

TEST_P(LoadStoreTest, PostIncrementUsesTheOldBaseAndUpdatesNextCycle) {
  using namespace enc;
  bytes_at(0x0, {1, 0, 0, 0, 2, 0, 0, 0});
  reg_file[0] = kData;
  if (!le_) bytes_at(0x0, {0, 0, 0, 1, 0, 0, 0, 2});
  code({ldst(OP_LDW, 0, 0, 0, 8, 0, 1, 11)});  // ldw *A0++[1], A8
  ksim_test::issue(kCodeBase);
  EXPECT_EQ(reg_file[0], kData);
  cycles(1);
  EXPECT_EQ(reg_file[0], kData + 4);
  cycles(4);
  EXPECT_EQ(reg_file[8], 1u);
}

INSTANTIATE_TEST_SUITE_P(ByteOrder, LoadStoreTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Big" : "Little"; });

// Decode of the rows against the documented cases.
class LoadStoreDecodeTest : public ksim_test::EngineTest {};

TEST_F(LoadStoreDecodeTest, RegisterAndLongOffsetRows) {
  using namespace enc;
  engine_opts.bank_index_shift = 2;
  PredecodedInstruction& r = decode_word(ldst(OP_LDW, 0, 0, 0, 9, 10, 5, 1));
  EXPECT_EQ(r.insn_id, 110);
  EXPECT_EQ(r.address_fn, addr_plus_cst_linear);  // A10 is never circular
  EXPECT_EQ(r.addr_args->base_reg, 10u);
  EXPECT_EQ(r.addr_args->scale, 2u);
  EXPECT_EQ(r.addr_args->offset, 5u);
  EXPECT_EQ(r.addr_args->access_size, 4u);
  EXPECT_EQ(r.src1, &reg_file[5]);
  EXPECT_EQ(r.src2, &reg_file[10]);
  EXPECT_EQ(r.dst, &reg_file[9]);
  EXPECT_EQ(r.unit_bits, 0x104u);
  EXPECT_EQ(r.write_bits, 0u);
  EXPECT_EQ(r.const2, 1u);  // 32-bit banks
  EXPECT_EQ(r.handler, exec_ldw_D);
  engine_opts.bank_index_shift = 1;
  EXPECT_EQ(decode_word(ldst(OP_LDW, 0, 0, 0, 9, 10, 5, 1)).const2, 3u);
  EXPECT_EQ(decode_word(ldst_long(OP_LDW, 0, 1, 9, 0x7FFF)).const2, 3u);  // follows the banks
  engine_opts.bank_index_shift = 2;
  PredecodedInstruction& p = decode_word(ldst(OP_LDW, 0, 0, 0, 9, 10, 5, 11));
  EXPECT_EQ(p.address_fn, addr_post_inc_const_linear);
  EXPECT_EQ(p.write_bits, 0x400u);
  PredecodedInstruction& d = decode_word(ldst(OP_LDDW, 1, 1, 1, 8, 4, 3, 5));
  EXPECT_EQ(d.insn_id, 102);
  EXPECT_EQ(d.address_fn, addr_plus_reg);  // B4 may be circular
  EXPECT_EQ(d.addr_args->base_reg, 36u);
  EXPECT_EQ(d.addr_args->scale, 3u);
  EXPECT_EQ(d.unit_bits, 0x240u);
  EXPECT_EQ(d.circ_reg, 1u);
  EXPECT_EQ(d.const2, 3u);
  EXPECT_EQ(d.dst, &reg_file[REG_B0 + 8]);
  EXPECT_EQ(decode_word(ldst(OP_LDDW, 1, 1, 1, 9, 4, 3, 5)).insn_id, INSN_SIM_ERROR);
  PredecodedInstruction& n = decode_word(ldst(OP_LDNDW, 1, 0, 0, 9, 4, 3, 1));
  EXPECT_EQ(n.insn_id, 107);  // bit 23 set: the scaled form, pair A9:A8
  EXPECT_EQ(n.addr_args->scale, 3u);
  EXPECT_EQ(n.dst, &reg_file[8]);
  EXPECT_EQ(decode_word(ldst(OP_LDNDW, 1, 0, 0, 8, 4, 3, 1)).addr_args->scale, 0u);
  PredecodedInstruction& l = decode_word(ldst_long(OP_LDW, 0, 1, 9, 0x7FFF));
  EXPECT_EQ(l.insn_id, 111);
  EXPECT_EQ(l.src2, &reg_file[REG_B0 + 15]);
  EXPECT_EQ(l.const0, 0x1FFFCu);
  EXPECT_EQ(l.unit_bits, 0x140u);
  EXPECT_EQ(l.side, 1u);
  for (uint32_t op = 0; op < 8; ++op)
    EXPECT_EQ(decode_word(ldst(op, 0, 0, 0, 1, 2, 3, 2)).insn_id, INSN_SIM_ERROR) << op;
}

TEST(LoadStoreGates, ByConfiguration) {
  using namespace enc;
  struct Case {
    uint32_t isa;
    uint32_t word;
    uint16_t id;
  };
  const Case cases[] = {
      {ISA_CFG_K1000, ldst(OP_LDDW, 1, 0, 0, 8, 4, 3, 5), INSN_SIM_ERROR},
      {ISA_CFG_K5000, ldst(OP_LDDW, 1, 0, 0, 8, 4, 3, 5), 102},
      {ISA_CFG_K5000, ldst(OP_LDNW, 1, 0, 0, 8, 4, 3, 5), INSN_SIM_ERROR},
      {ISA_CFG_K3000, ldst(OP_LDNW, 1, 0, 0, 8, 4, 3, 5), 109},
      {ISA_CFG_FERRIN, 0x640 | 9u << 23 | 3u << 18, 112},
      {ISA_CFG_FERRIN, 0x6C0 | 9u << 23 | 3u << 18, 286},
      {ISA_CFG_FERRIN, 0x740 | 9u << 23 | 3u << 18, 84},
      {ISA_CFG_FERRIN, 0x6C2 | 9u << 23 | 3u << 18, INSN_SIM_ERROR},
  };
  for (const Case& c : cases) {
    ksim_test::reset_engine(c.isa);
    FlatMemory m(0x1000, 0x100);
    alloc_instruction_store();
    m.poke32(0x1000, c.word);
    EXPECT_EQ(ksim_test::decode_at(0x1000).insn_id, c.id) << std::hex << c.isa << " " << c.word;
    ksim_test::release_instruction_store();
  }
}

}  // namespace
