// Control-register reads decoded from real words and issued: the hardware-breakpoint registers read
// back what their writes left (K3000 register 14, the Ferrin keys 0x3E4-0x3E7), and the time-stamp
// counter read is defined in every cycle, the cycle of its start included.
#include <gtest/gtest.h>

#include <cstdint>

#include "sim/engine/engine_state.h"
#include "sim/isa/br_handlers.h"
#include "sim/testsupport/engine_fixture.h"
#include "sim/testsupport/int_encoder.h"

namespace {

class HwbpRead : public ksim_test::EngineTest {
 protected:
  explicit HwbpRead(uint32_t isa = ISA_CFG_K3000) : EngineTest(isa) {}
  void SetUp() override {
    EngineTest::SetUp();
    hwbp_enable = 0;
    for (uint32_t i = 0; i < HWBP_COUNT; ++i) {
      hwbp_regs[i] = 0;
      hwbp_points[i] = HwbpPoint{};
    }
  }
  // Issues the word at the next code address.
  void run(uint32_t word) {
    const uint32_t pc = kCodeBase + 4 * next_++;
    code({word}, pc - kCodeBase);
    ksim_test::issue(pc);
    ksim_test::next_cycle();
  }
  uint32_t next_ = 0;
};

TEST_F(HwbpRead, K3000ReadsTheAddressWithoutItsEnableBit) {
  *reg_ref(1, 5) = 0x00002001u;  // bit 0 set, not armed
  run(enc::mvc_to(14).src2(5));
  *reg_ref(1, 6) = 0xDEADBEEFu;
  run(enc::mvc_from(14).dst(6));
  EXPECT_EQ(insn_store_entry(kCodeBase + 4)->insn_id, 179);
  EXPECT_EQ(*reg_ref(1, 6), 0x00002000u);
  hwbp_enable = 1;  // the common enable word joins in
  run(enc::mvc_from(14).dst(7));
  EXPECT_EQ(*reg_ref(1, 7), 0x00002001u);
}

class FerrinHwbpRead : public HwbpRead {
 protected:
  FerrinHwbpRead() : HwbpRead(ISA_CFG_FERRIN) {}
};

// Key 0x3E5 (crhi 31, crlo 5) is breakpoint register 1.
TEST_F(FerrinHwbpRead, KeysSelectTheRegister) {
  *reg_ref(1, 5) = 0x00004000u;
  run(enc::mvc_to(5, 31).src2(5));
  run(enc::mvc_from(5, 31).dst(8));
  EXPECT_EQ(*reg_ref(1, 8), 0x00004000u);
  run(enc::mvc_from(4, 31).dst(9));
  EXPECT_EQ(*reg_ref(1, 9), 0u);
}

class TsclRead : public ksim_test::EngineTest {
 protected:
  TsclRead() : EngineTest(ISA_CFG_FERRIN) {}
  uint32_t read_at(double cycle) {
    cycle_count = cycle;
    const uint32_t pc = kCodeBase + 4 * next_++;
    code({enc::mvc_from(10).dst(3)}, pc - kCodeBase);
    *reg_ref(1, 3) = 0xDEADBEEFu;
    ksim_test::issue(pc);
    ksim_test::next_cycle();
    return *reg_ref(1, 3);
  }
  uint32_t next_ = 1;
};

// Started in cycle 100: a read in the same cycle (a later instruction of the packet) gives 0,
// one cycle later 0, k cycles later k - 1; TSCH takes the high word of the last read.
TEST_F(TsclRead, CountsFromTheCycleAfterItsStart) {
  EXPECT_EQ(read_at(50), 0u);  // before any start
  cycle_count = 100;
  code({enc::mvc_to(10).src2(0)});
  ksim_test::issue(kCodeBase);
  EXPECT_EQ(read_at(100), 0u);
  EXPECT_EQ(creg.TSCH, 0u);
  EXPECT_EQ(read_at(101), 0u);
  EXPECT_EQ(read_at(105), 4u);
  EXPECT_EQ(read_at(101 + static_cast<double>(0x200000003ull)), 3u);
  EXPECT_EQ(creg.TSCH, 2u);
}

}  // namespace
