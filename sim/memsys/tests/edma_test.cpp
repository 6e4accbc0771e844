// The older EDMA/QDMA engine through the register map and the QDMA window: registers and PaRAM,
// events and event scans, the four synchronisation cases with their address updates and reloads,
// links, completion codes, interrupts and chaining (and a chain that never ends), QDMA requests,
// the fatal requests; and the DMA trace of its transfers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/memsys/dma_trace.h"
#include "sim/memsys/edma.h"
#include "sim/memsys/tests/mmr_fixture.h"

namespace {

using mmr_test::MmrTest;

constexpr uint32_t kParam = 0x01A00000, kReload = 0x01A00600;
constexpr uint32_t kCiprl = 0x01A0FFE4, kCierl = 0x01A0FFE8, kCcerl = 0x01A0FFEC, kErl = 0x01A0FFF0,
                   kEerl = 0x01A0FFF4, kEsrl = 0x01A0FFFC, kErh = 0x01A0FFB0, kEerh = 0x01A0FFB4;
constexpr uint32_t kQdma = 0x02000000;

// OPT fields.
constexpr uint32_t kFs = 1, kLink = 2, kAtcint = 1u << 12, kTcint = 1u << 20, k2dd = 1u << 23, k2ds = 1u << 26;
uint32_t esize(uint32_t e) { return e << 27; }
uint32_t sum(uint32_t m) { return m << 24; }
uint32_t dum(uint32_t m) { return m << 21; }
uint32_t tcc(uint32_t c) { return (c & 0xF) << 16 | (c >> 4) << 13; }
uint32_t atcc(uint32_t c) { return c << 5; }

struct Entry {
  uint32_t opt, src, elecnt, frmcnt, dst;
  int32_t eleidx, frmidx;
  uint32_t link, elerld;
};

class EdmaTest : public MmrTest {
 protected:
  void SetUp() override {
    MmrTest::SetUp();
    edma_on = 1;
    edma_reset();
    edma_install(true);
    for (uint32_t i = 0; i < 0x400; ++i) ram_[i] = static_cast<uint8_t>(i * 5 + 3);
  }
  void TearDown() override {
    dma_trace_stream = nullptr;
    MmrTest::TearDown();
  }
  void write_entry(uint32_t address, const Entry& e) {
    const uint32_t words[6] = {e.opt,
                               e.src,
                               e.elecnt | e.frmcnt << 16,
                               e.dst,
                               (static_cast<uint32_t>(e.eleidx) & 0xFFFF) | static_cast<uint32_t>(e.frmidx) << 16,
                               e.link | e.elerld << 16};
    for (uint32_t w = 0; w < 6; ++w) write32(address + 4 * w, words[w]);
  }
  uint32_t entry_word(uint32_t channel, uint32_t w) { return read32(kParam + 24 * channel + 4 * w); }
  std::vector<uint8_t> ram(uint32_t address, uint32_t length) {
    return {ram_.begin() + (address - kRam), ram_.begin() + (address - kRam + length)};
  }
  void event(uint32_t channel) { write32(kEsrl, 1u << channel); }
};

TEST_F(EdmaTest, RegistersAndPaRamReadBackAsStored) {
  write32(0x01A0FFC0, 0xFFFFFFFF);
  EXPECT_EQ(read32(0x01A0FFC0), 0xFu);
  EXPECT_EQ(read32(0x01A0FFE0), 0xFu);
  write32(0x01A0FFE0, 0);
  EXPECT_EQ(read32(0x01A0FFE0), 0xFu);
  write32(0x01A0FFA0, 7);
  EXPECT_EQ(read32(0x01A0FFA0), 0u);
  write32(0x01A0FF9C, 0x12345678);
  EXPECT_EQ(read32(0x01A0FF9C), 0x12345678u);
  write32(kParam + 8, 0x00050003);
  EXPECT_EQ(read32(kParam + 8), 0x00050003u);
  EXPECT_EQ(edma.param[0][2], 0x00050003u);
  write32(kReload + 24 * 20 + 20, 0xABCD1234);  // the last word of the last reload entry
  EXPECT_EQ(edma.param[64 + 20][5], 0xABCD1234u);
  write32(0x01A007F8, 11);
  write32(0x01A007FC, 12);
  EXPECT_EQ(read32(0x01A007F8), 11u);
  EXPECT_EQ(read32(0x01A007FC), 12u);
  EXPECT_EQ(read32(0x01A00800), 0u);
  // Interrupt pending: ones clear, zeros keep.
  edma.control[18] = 0x80;
  write32(kCiprl, 0);
  EXPECT_EQ(read32(kCiprl), 0x80u);
  write32(kCiprl, 0x80);
  EXPECT_EQ(read32(kCiprl), 0u);
  // The event register is not writable; the clear register clears it.
  write32(kErl, 0xFF);
  EXPECT_EQ(read32(kErl), 0u);
  edma.control[21] = 0xF0;
  write32(0x01A0FFF8, 0x30);
  EXPECT_EQ(read32(kErl), 0xC0u);
  EXPECT_EQ(read32(0x01A0FFF8), 0u);

  // QDMA registers.
  write32(kQdma, 0xFFFFFFFF);
  EXPECT_EQ(read32(kQdma), 0xFFFF6000u);
  write32(kQdma + 0x10, 0x12345678);
  EXPECT_EQ(read32(kQdma + 0x10), 0x12345678u);
  EXPECT_EQ(read32(kQdma + 0x14), 0u);
  EXPECT_EXIT(
      {
        uint16_t h;
        mem_access(&h, MEM_READ16, kQdma);
      },
      testing::ExitedWithCode(1), "QDMA non-word size load error");
  EXPECT_EXIT(
      {
        uint8_t b = 0;
        mem_access(&b, MEM_WRITE8, kQdma);
      },
      testing::ExitedWithCode(1), "QDMA non-word size store error");

  // Without -edma the reads go to the register table; the writes still reach the engine.
  edma_on = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(read32(kParam + 8), 0u);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Unimplemented memory control registers at 01a00008"),
            std::string::npos);
  write32(kParam + 16, 77);
  EXPECT_EQ(edma.param[0][4], 77u);
}

TEST_F(EdmaTest, EventsWaitForTheirEnable) {
  write_entry(kParam + 24 * 12, {kFs | sum(1) | dum(1), 0x8000, 4, 0, 0x8800, 0, 0, 0, 0});
  edma_tick(12);
  EXPECT_EQ(read32(kErl), 1u << 12);
  EXPECT_EQ(ram(0x8800, 16), std::vector<uint8_t>(16, 0));
  write32(kEerl, 1u << 12);  // the write runs the transfer
  EXPECT_EQ(ram(0x8800, 16), ram(0x8000, 16));
  EXPECT_EQ(read32(kErl), 0u);

  edma_tick(40);
  EXPECT_EQ(read32(kErh), 1u << 8);
  write_entry(kParam + 24 * 40, {kFs | sum(1) | dum(1), 0x8000, 2, 0, 0x8900, 0, 0, 0, 0});
  write32(kEerh, 1u << 8);
  EXPECT_EQ(ram(0x8900, 8), ram(0x8000, 8));
  // An event set runs a channel whatever its enable.
  write_entry(kParam + 24 * 5, {kFs | sum(1) | dum(1), 0x8010, 1, 0, 0x8A00, 0, 0, 0, 0});
  event(5);
  EXPECT_EQ(ram(0x8A00, 4), ram(0x8010, 4));
  EXPECT_EQ(read32(kEsrl), 0u);
}

TEST_F(EdmaTest, ElementSynchronisedEntriesReloadTheirCountAndReportCodes) {
  struct Case {
    uint32_t mode;
    int32_t eleidx, frmidx;
    uint32_t offsets[8];
  };
  const Case cases[] = {
      {1, 0, 0, {0, 4, 8, 12, 16, 20, 24, 28}},
      {3, 8, 100, {0, 8, 16, 24, 124, 132, 140, 148}},
  };
  for (const Case& c : cases) {
    edma_reset();
    write_entry(kParam + 24 * 2, {esize(0) | sum(c.mode) | dum(1) | kTcint | tcc(5) | kAtcint | atcc(9), 0x8000, 4, 1,
                                  0x8C00, c.eleidx, c.frmidx, 0, 4});
    for (uint32_t i = 0; i < 8; ++i) {
      event(2);
      EXPECT_EQ(ram(0x8C00 + 4 * i, 4), ram(0x8000 + c.offsets[i], 4)) << c.mode << " " << i;
      if (i == 3) {
        EXPECT_EQ(entry_word(2, 2), 4u);  // ELECNT reloaded, FRMCNT 0
      }
      EXPECT_EQ(read32(kCiprl), i < 7 ? 1u << 9 : (1u << 9 | 1u << 5)) << i;
    }
    EXPECT_EQ(entry_word(2, 2), 0u);
  }
}

TEST_F(EdmaTest, FrameLineAndBlockSynchronisedRequests) {
  // Frame-synchronised 1D, halfwords: three events of 8 from SRC, SRC+16, SRC+32.
  write_entry(kParam, {kFs | esize(1) | sum(1) | dum(1), 0x8000, 8, 2, 0x8C00, 0, 0, 0, 0});
  for (uint32_t i = 0; i < 3; ++i) event(0);
  EXPECT_EQ(ram(0x8C00, 48), ram(0x8000, 48));
  EXPECT_EQ(entry_word(0, 2), 0u);
  // Block-synchronised, two-dimensional source: one event moves three lines of 4 words, line k
  // at SRC + 24k; the one-dimensional destination takes them back to back.
  write_entry(kParam + 24, {kFs | k2ds | sum(1) | dum(1), 0x8000, 4, 2, 0x8D00, 0, 8, 0, 0});
  event(1);
  for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(ram(0x8D00 + 16 * k, 16), ram(0x8000 + 24 * k, 16)) << k;
  EXPECT_EQ(entry_word(1, 1), 0x8000u);  // block requests leave the entry's addresses
  // Line-synchronised, two-dimensional destination: each event one line of 2 words; the
  // destination moves on by FRMIDX, the 1D source by the line's bytes.
  write_entry(kParam + 48, {k2dd | sum(1) | dum(1), 0x8000, 2, 1, 0x8E00, 0, 32, 0, 0});
  event(2);
  event(2);
  EXPECT_EQ(ram(0x8E00, 8), ram(0x8000, 8));
  EXPECT_EQ(ram(0x8E20, 8), ram(0x8008, 8));
  // Both sides two-dimensional in index mode is refused.
  write_entry(kParam + 72, {kFs | k2ds | sum(3), 0x8000, 2, 1, 0x8E00, 0, 32, 0, 0});
  EXPECT_EXIT(event(3), testing::ExitedWithCode(1), "Invalid TR \\(2D and INDEXED\\)");
}

TEST_F(EdmaTest, LinksCompletionInterruptsAndChaining) {
  // The last request reloads the entry from reload entry 1 (link field 0x0618).
  write_entry(kReload + 24, {kFs, 0x8100, 3, 0, 0x8F00, 0, 0, 0x0618, 0});
  write_entry(kParam + 24 * 4, {kFs | sum(1) | dum(1) | kLink, 0x8000, 2, 0, 0x8E00, 0, 0, 0x0618, 0});
  event(4);
  EXPECT_EQ(ram(0x8E00, 8), ram(0x8000, 8));
  for (uint32_t w = 0; w < 6; ++w) EXPECT_EQ(edma.param[4][w], edma.param[64 + 1][w]) << w;
  write_entry(kParam + 24 * 4, {kFs | kLink, 0x8000, 1, 0, 0x8E00, 0, 0, 0x0900, 0});
  EXPECT_EXIT(event(4), testing::ExitedWithCode(1), "Invalid link address");

  // Code 0x45 with bit 5 enabled raises interrupt event 8 at every completion; with the chain
  // enable it also runs channel 5.
  write32(0x019C0004, 0x250718A4);  // the selector: event 8 to interrupt 8
  creg.ISR = 0;
  write32(kCierl, 1u << 5);
  write_entry(kParam + 24 * 6, {kFs | kTcint | tcc(5) | kAtcint | atcc(5) | sum(1) | dum(1), 0x8000, 1, 1, 0x8A00, 0, 0, 0, 0});
  event(6);
  EXPECT_EQ(creg.ISR, 1u << 8);
  creg.ISR = 0;
  write32(kCcerl, 1u << 5);
  write_entry(kParam + 24 * 5, {kFs | sum(1) | dum(1), 0x8020, 2, 0, 0x8B00, 0, 0, 0, 0});
  event(6);
  EXPECT_EQ(creg.ISR, 1u << 8);  // again, though bit 5 was still pending
  EXPECT_EQ(ram(0x8A04, 4), ram(0x8004, 4));
  EXPECT_EQ(ram(0x8B00, 8), ram(0x8020, 8));  // chained

  // A channel that chains to itself and links itself back in never ends: the run stops.
  write_entry(kReload, {kTcint | tcc(7) | kLink, 0x8000, 1, 0, 0x8B00, 0, 0, 0x0600, 0});
  write_entry(kParam + 24 * 7, {kTcint | tcc(7) | kLink, 0x8000, 1, 0, 0x8B00, 0, 0, 0x0600, 0});
  write32(kCcerl, 1u << 7);
  EXPECT_EXIT(event(7), testing::ExitedWithCode(1), "Invalid TR chain: more than 1048576 chained transfers");
}

TEST_F(EdmaTest, QdmaRequestsAndFatalOptions) {
  // A 32-bit QDMA transfer from an unaligned source reads the aligned word.
  write32(kQdma + 0x04, kRam + 2);
  write32(kQdma + 0x08, 2);
  write32(kQdma + 0x0C, 0x8C00);
  write32(kQdma + 0x10, 0);
  write32(kQdma + 0x20, 1u << 29 | sum(1) | dum(1) | kTcint | tcc(33));
  EXPECT_EQ(ram(0x8C00, 8), ram(kRam, 8));
  EXPECT_EQ(read32(0x01A0FFA4), 1u << 1);  // code 33: the high pending register
  EXPECT_EQ(read32(kQdma), 1u << 29 | sum(1) | dum(1) | kTcint | tcc(33));
  // Two-dimensional: lines from the count's high half, the line step from the index's high half.
  write32(kQdma + 0x08, 2 | 1u << 16);
  write32(kQdma + 0x10, 0x00100000);
  write32(kQdma + 0x0C, 0x8D00);
  write32(kQdma + 0x20, 1u << 29 | k2ds | sum(1) | dum(1));
  EXPECT_EQ(ram(0x8D00, 8), ram(kRam, 8));
  EXPECT_EQ(ram(0x8D08, 8), ram(kRam + 24, 8));

  EXPECT_EXIT(write32(kQdma + 0x20, 0), testing::ExitedWithCode(1),
              "Invalid Qdma priority specified on QDMA_OPT register");
  write_entry(kParam, {5u << 29, 0x8000, 1, 0, 0x8E00, 0, 0, 0, 0});
  EXPECT_EXIT(event(0), testing::ExitedWithCode(1), "Invalid TR priority specified in OPTION field");
  write_entry(kParam, {esize(3), 0x8000, 1, 0, 0x8E00, 0, 0, 0, 0});
  EXPECT_EXIT(event(0), testing::ExitedWithCode(1), "Invalid TR elemsize specified in OPTION field");
}

TEST_F(EdmaTest, TheDmaTraceReportsTheFirstReadOfTransferredData) {
  char name[] = "/tmp/dma_trace_XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  std::FILE* f = fdopen(fd, "w+");
  void (*saved)(uint32_t, uint32_t) = mem_dma_trace_check_hook;
  dma_trace_open(f);
  cycle_count = 100;
  write_entry(kParam, {kFs | sum(1) | dum(1), 0x8000, 4, 0, 0x8C00, 0, 0, 0, 0});
  event(0);
  write_entry(kParam + 24, {kFs | sum(1) | dum(1), 0x8000, 4, 0, 0x8D00, 0, 0, 0, 0});
  event(1);
  // A transfer overlapping both recorded ones drops only the newer (found first from the head).
  write_entry(kParam + 48, {kFs | sum(1) | dum(1), 0x8000, 0x41, 0, 0x8C00, 0, 0, 0, 0});
  event(2);
  cycle_count = 250;
  dma_trace_check_access(0x8BFC, 0x8C03);  // starts before every range: no line
  dma_trace_check_access(0x8C04, 0x8C07);  // the newest transfer holding it
  dma_trace_check_access(0x8C04, 0x8C07);  // then the older one, which was not dropped
  dma_trace_check_access(0x8C04, 0x8C07);  // each transfer reports its first read only
  dma_trace_check_access(0x8D04, 0x8D07);  // the dropped transfer reports nothing
  mem_dma_trace_check_hook = saved;
  cycle_count = 0;
  std::fflush(f);
  std::rewind(f);
  std::string text;
  for (int ch; (ch = std::fgetc(f)) != EOF;) text += static_cast<char>(ch);
  std::fclose(f);
  unlink(name);
  EXPECT_EQ(text,
            "DMA src: 00008000     4     0 dst 00008c00     4     0 lines      0, elem     65 started        100 "
            "accessed        250\n"
            "DMA src: 00008000     4     0 dst 00008c00     4     0 lines      0, elem      4 started        100 "
            "accessed        250\n");
  int active = 0;
  for (const DmaTraceRecord* r = dma_trace_active; r; r = r->next) ++active;
  EXPECT_EQ(active, 0);
}

}  // namespace
