// The devices inside the register space: the two copy channels, the timers (their control words
// and their counting by the cycle tick) and the interrupt selector with the event map it builds.
#include <gtest/gtest.h>

#include <vector>

#include "sim/memsys/tests/mmr_fixture.h"

namespace {

using mmr_test::MmrTest;

class DeviceTest : public MmrTest {
 protected:
  void SetUp() override {
    MmrTest::SetUp();
    for (uint32_t i = 0; i < 0x2000; ++i) write32(kRam + 4 * i, 0xA0000000u + i);
  }
  // One cycle as the run loop passes it: the tick, then the cycle count and the ring.
  void cycle() {
    tick_cycles(1);
    cycle_count += 1;
    drain_delayed_writes();
  }
};

TEST_F(DeviceTest, CopyChannelZeroMovesTheUnmaskedWordsOfEachBlock) {
  write32(0x01820008, kRam);           // source
  write32(0x0182000C, kRam + 0x1000);  // destination
  write32(0x01820004, 0xFFFFFFFE);     // only word 0 of each block
  write32(0x01820010, 0);              // one block
  EXPECT_EQ(ram_word(kRam + 0x1000), 0xA0000000u);
  EXPECT_EQ(ram_word(kRam + 0x1004), 0xA0000401u);  // untouched (RAM's own word)

  // Two blocks of 128 bytes, every word but 31: the whole of both blocks except their last words.
  write32(0x01820004, 0x80000000);
  write32(0x01820010, 1);
  for (uint32_t i = 0; i < 64; ++i) {
    const uint32_t expected = (i % 32 == 31) ? 0xA0000400u + i : 0xA0000000u + i;
    EXPECT_EQ(ram_word(kRam + 0x1000 + 4 * i), expected) << i;
  }
  EXPECT_EQ(ram_word(kRam + 0x1100), 0xA0000440u);  // the third block is left alone

  // A second write of the count repeats the whole transfer.
  write32(kRam + 4, 0x5555);
  write32(0x01820010, 0);
  EXPECT_EQ(ram_word(kRam + 0x1004), 0x5555u);
}

TEST_F(DeviceTest, CopyChannelOneRunsOnceAllThreeRegistersAreWritten) {
  // Fill: 5 bytes of the low byte of the source register, whatever the order of the writes.
  write32(0x0182010C, 0x10005);
  write32(0x01820108, kRam + 0x100);
  EXPECT_EQ(ram_word(kRam + 0x100), 0xA0000040u);  // two of three: nothing yet
  write32(0x01820104, 0x123456C3);
  EXPECT_EQ(ram_word(kRam + 0x100), 0xC3C3C3C3u);
  EXPECT_EQ(ram_word(kRam + 0x104), 0xA00000C3u);  // 5th byte (little-endian: the low byte)
  EXPECT_EQ(copy_channels.copy1_armed, 0u);

  // A copy, byte by byte; a count of 0 moves nothing.
  write32(0x01820104, kRam + 0x10);
  write32(0x01820108, kRam + 0x201);
  write32(0x0182010C, 3);
  uint8_t bytes[4];
  mem_block_access(bytes, MEM_BLOCK_READ, 4, kRam + 0x200);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{0x80, 0x04, 0x00, 0x00}));
  write32(0x01820104, kRam);
  write32(0x01820108, kRam + 0x300);
  write32(0x0182010C, 0x10000);
  EXPECT_EQ(ram_word(kRam + 0x300), 0xA00000C0u);
}

TEST_F(DeviceTest, TimerControlRestartsAndEnablesTheCount) {
  TimerRecord& t = timer_records[1];
  write32(0x01980008, 40);     // counter
  write32(0x01980000, 0x2C0);  // bits 6, 7, 9 with bit 6 clear before: restart and count
  EXPECT_EQ(t.count, 0u);
  EXPECT_EQ(t.step, 1u);
  t.count = 17;
  write32(0x01980000, 0x2C0);  // bit 6 already set: the count runs on
  EXPECT_EQ(t.count, 17u);
  write32(0x01980000, 0x0C0);  // bit 9 clear: halted
  EXPECT_EQ(t.step, 0u);
  EXPECT_EQ(read32(0x01980008), 17u);
  // Bits outside 0x7D7 keep their old value: 0x800 cannot be set by a write.
  write32(0x01980000, 0xFFFFFFFF);
  EXPECT_EQ(read32(0x01980000), 0x7D7u);
  write32(0x01980000, 0);
  EXPECT_EQ(read32(0x01980000), 0u);
}

TEST_F(DeviceTest, ATimerRaisesItsEventEveryPeriodOfTimerClocks) {
  // K3000 timers count every eighth cycle. Period 3: the event after 24 cycles, the count reads 0
  // two cycles later and the next event comes 24 cycles after that.
  std::vector<uint32_t> events;
  static std::vector<uint32_t>* seen;
  seen = &events;
  tick_event_hook = [](uint32_t e) { seen->push_back(e); };
  timer_tick_mask = 7;
  write32(0x019C0004, 0x250718A4);  // the selector's start values: event 1 raises interrupt 14
  write32(0x01940004, 3);
  write32(0x01940000, 0x2C0);
  std::vector<double> raised;
  for (int c = 0; c < 60; ++c) {
    creg.ISR = 0;
    cycle();
    if (creg.ISR) {
      EXPECT_EQ(creg.ISR, 1u << 14);
      raised.push_back(cycle_count);
    }
  }
  EXPECT_EQ(raised, (std::vector<double>{24, 48}));
  EXPECT_EQ(events, (std::vector<uint32_t>{1, 1}));
}

TEST_F(DeviceTest, TheSelectorBuildsTheEventMapOnItsFirstWrite) {
  // Until a selector register is written no event raises an interrupt.
  raise_event_interrupt(13);
  raise_event_interrupt(4);
  EXPECT_EQ(creg.ISR, 0u);
  EXPECT_EQ(read32(0x019C0004), 0x250718A4u);

  write32(0x019C0004, 0x250718A4);
  std::vector<uint32_t> expected(EVENT_COUNT, 0);
  for (uint32_t e = 4; e <= 9; ++e) expected[e] = e;
  expected[3] = 10;
  expected[10] = 11;
  expected[11] = 12;
  expected[0] = 13;
  expected[1] = 14;
  expected[2] = 15;
  EXPECT_EQ(std::vector<uint32_t>(event_int_map, event_int_map + EVENT_COUNT), expected);

  // A later field naming the same event wins; the map is rebuilt from both registers every time.
  write32(0x019C0000, 0);  // every high field names event 0: interrupt 15 wins
  EXPECT_EQ(event_int_map[0], 15u);
  EXPECT_EQ(event_int_map[3], 0u);
  write32(0x019C0004, 13 | 13 << 5);  // interrupts 4 and 5 for event 13; the others name event 0
  EXPECT_EQ(event_int_map[13], 5u);
  EXPECT_EQ(event_int_map[0], 15u);
  raise_event_interrupt(13);
  EXPECT_EQ(creg.ISR, 1u << 5);
}

}  // namespace
