// The interrupt event controller of the Ferrin devices, through the register map: flags, masks,
// routing, the exception path, the combined-event bit, the reset values the Ferrin CPU reset
// stores, and events raised by a peripheral.
#include <gtest/gtest.h>

#include <vector>

#include "sim/memsys/tests/mmr_fixture.h"

namespace {

using mmr_test::MmrTest;

constexpr uint32_t kIntc = 0x01800000;

class IntcTest : public MmrTest {
 protected:
  void SetUp() override {
    build(ISA_CFG_FERRIN, false);
    intc_write_hook = intc_reset_write;
    reset_ferrin();
    creg.isr_stage2 = 0;
    creg.pending_exceptions = 0;
  }
  void TearDown() override {
    intc_write_hook = nullptr;
    MmrTest::TearDown();
  }
  uint32_t reg(uint32_t offset) { return read32(kIntc + offset); }
  void set(uint32_t offset, uint32_t value) { write32(kIntc + offset, value); }
  // The interrupts raised since the last call, as a bit mask of levels.
  uint32_t raised() {
    const uint32_t r = creg.isr_stage2;
    creg.isr_stage2 = 0;
    return r;
  }
};

TEST_F(IntcTest, TheCpuResetStoresTheDefaultsWithoutRouting) {
  EXPECT_EQ(reg(0x080), 0xFu);
  EXPECT_EQ(reg(0x084), 0u);
  for (uint32_t g = 0; g < 4; ++g) EXPECT_EQ(reg(0x0A0 + 4 * g), 0xFFFFFFFFu);
  EXPECT_EQ(reg(0x104), 0x07060504u);
  EXPECT_EQ(reg(0x108), 0x0B0A0908u);
  EXPECT_EQ(reg(0x10C), 0x0F0E0D0Cu);
  // The routing registers hold their reset values, yet no event is routed before a write.
  set(0x020, 0x10);  // event 4
  EXPECT_EQ(raised(), 0u);
  EXPECT_EQ(creg.pending_exceptions, 0u);  // every exception mask bit is set
  set(0x104, 0x07060504);  // a routing write rebuilds the routing, without an evaluation
  EXPECT_EQ(raised(), 0u);
  set(0x020, 0);
  EXPECT_EQ(raised(), 1u << 4);
}

TEST_F(IntcTest, AFlaggedRoutedEventRaisesItsInterruptAtEveryEvaluation) {
  set(0x104, 0x00000024);  // event 36 to interrupt 4
  set(0x024, 0x10);        // event_set1: event 36
  EXPECT_EQ(raised(), 1u << 4);
  set(0x024, 0x20);  // event 37, not routed: event 36 is still flagged and raises again
  EXPECT_EQ(raised(), 1u << 4);
  EXPECT_EQ(reg(0x004), 0x30u);
  set(0x044, 0x10);  // event_clear1
  set(0x084, 0);     // an evaluation without event 36
  EXPECT_EQ(raised(), 0u);
  // An event named twice keeps the later interrupt.
  set(0x108, 0x25252525);  // event 37 to interrupts 8 to 11: 11 wins
  set(0x024, 0);
  EXPECT_EQ(raised(), 1u << 11);
}

TEST_F(IntcTest, ExceptionMasksKeepEventsFromTheExceptionPath) {
  set(0x028, 0x20);  // event 69 flagged
  EXPECT_EQ(creg.pending_exceptions, 0u);
  set(0x0A8, ~0x20u);  // clear bit 5 of exception_mask2
  EXPECT_EQ(creg.pending_exceptions, 0x40000000u);
  EXPECT_EQ(reg(0x0E8), 0x20u);  // masked exception flag
  set(0x0A0, 0);                 // group 0 keeps bits 0-3
  EXPECT_EQ(reg(0x0A0), 0xFu);
}

TEST_F(IntcTest, RegistersReadAndWriteAsTheirTableSays) {
  set(0x080, 0);
  EXPECT_EQ(reg(0x080), 0xFu);
  set(0x08C, 0xFF);
  EXPECT_EQ(reg(0x08C), 0xFFu);
  set(0x02C, 0x1FF);
  EXPECT_EQ(reg(0x0CC), 0x100u);  // masked event flags of group 3
  // The flag registers ignore writes; event_set and event_clear read 0.
  set(0x00C, 0);
  EXPECT_EQ(reg(0x00C), 0x1FFu);
  EXPECT_EQ(reg(0x02C), 0u);
  EXPECT_EQ(reg(0x04C), 0u);
  set(0x140, 0x11);
  set(0x144, 0x22);
  set(0x1C0, 0x33);
  set(0x188, 0xFFFFFFFF);
  EXPECT_EQ(reg(0x140), 0x11u);
  EXPECT_EQ(reg(0x144), 0x22u);
  EXPECT_EQ(reg(0x1C0), 0x33u);
  EXPECT_EQ(reg(0x188), 0xFFF0u);
  intc.dropped_status = 0x55;
  set(0x180, 0);
  EXPECT_EQ(reg(0x180), 0x55u);
  set(0x184, 0);
  EXPECT_EQ(reg(0x180), 0u);
  EXPECT_EQ(reg(0x184), 0u);
  set(0x104, 0xFFFFFFFF);
  EXPECT_EQ(reg(0x104), 0x7F7F7F7Fu);
  // Unknown offsets read 0 and ignore writes (no warning: the controller owns its block).
  testing::internal::CaptureStderr();
  set(0x300, 5);
  EXPECT_EQ(reg(0x300), 0u);
  EXPECT_EQ(reg(0x100), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(IntcTest, TheCombinedBitFollowsUnmaskedEventsAboveThree) {
  set(0x024, 1u << 8);  // event 40, unmasked
  EXPECT_EQ(reg(0x000) & 1, 1u);
  set(0x040, 1);  // cleared ...
  set(0x084, 1u << 8);
  EXPECT_EQ(reg(0x000) & 1, 0u);  // ... and masked: not set again
  set(0x020, 0x4);                // event 2 is below 4: no combined bit
  EXPECT_EQ(reg(0x000), 0x4u);
}

TEST_F(IntcTest, PeripheralsRaiseEventsThroughTheController) {
  set(0x10C, 0x00006100);  // event 0x61 (97) to interrupt 13, event 0 to 12, 14, 15
  intc_raise_event(97);
  EXPECT_EQ(reg(0x00C), 2u);
  EXPECT_EQ(raised(), 1u << 13);
  intc_raise_event(5);  // routed by the reset value of interrupt_mux1, rebuilt by the write above
  EXPECT_EQ(raised(), (1u << 5) | (1u << 13));
  EXPECT_EQ(reg(0x000), 0x21u);  // event 5 and the combined bit
}

}  // namespace
