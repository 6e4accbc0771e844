// The register map: every row of the register table (start value, what a write stores), the lanes
// of narrow reads and writes in both byte orders, 64-bit and block accesses (accesses straddling
// into the register space and DMA blocks), the decoders' order of rules (region flags, serial-port
// blocks, the DMA engines' blocks, the interrupt controller of the Ferrin ISAs, unimplemented
// addresses) and the segments and attribute ranges mmr_map_init makes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/memsys/tests/mmr_fixture.h"

namespace {

using mmr_test::MmrTest;

struct RegisterRow {
  uint32_t address;
  uint32_t start;    // read right after mmr_map_init
  uint32_t written;  // one write ...
  uint32_t stored;   // ... and what a read gives then
};

std::vector<RegisterRow> register_rows() {
  std::vector<RegisterRow> rows;
  // The two blocks of twelve plain registers.
  for (uint32_t base : {0x01800000u, 0x01A80000u})
    for (uint32_t offset : {0x00u, 0x04u, 0x08u, 0x10u, 0x14u, 0x18u, 0x1Cu, 0x20u, 0x44u, 0x48u, 0x50u, 0x54u})
      rows.push_back({base + offset, 0, 0x89ABCDEF ^ offset, 0x89ABCDEF ^ offset});
  const std::vector<RegisterRow> others = {
      {0x01820000, 0, 0xFFFFFFFF, 0},           // copy0_status: writes ignored
      {0x01820004, 0, 0xFFFFFFFF, 0xFFFFFFFF},  // copy0_mask (all words skipped)
      {0x01820008, 0, 0x0000807F, 0x00008060},  // copy0_source, 32-byte aligned
      {0x0182000C, 0, 0x0000907F, 0x00009060},  // copy0_dest
      {0x01820010, 0, 0xF000001F, 0x1000000F},  // copy0_count: count 0-15, flag bit 28
      {0x01820100, 0, 0xFFFFFFFF, 0},           // copy1_status
      {0x01820104, 0, 0x12345678, 0x12345678},  // copy1_source
      {0x01820108, 0, 0x9ABCDEF0, 0x9ABCDEF0},  // copy1_dest
      {0x0182010C, 0, 0x00010000, 0x00010000},  // copy1_count
      {0x01842000, 6, 0xFFFFFFFD, 5},           // the four 3-bit registers
      {0x01842004, 2, 0x0000000B, 3},
      {0x01842008, 2, 0x00000008, 0},
      {0x0184200C, 2, 0x00000007, 7},
      {0x019C0000, 0x08202D43, 0xFFFFFFFF, 0x7FFF7FFF},  // int_select_high
      {0x019C0004, 0x250718A4, 0xFFFFFFFF, 0x7FFF7FFF},  // int_select_low
      {0x019C0008, 0, 0xFFFFFFFF, 0xFFFFFFFF},           // int_select_aux
      // The cache-control registers (no cache exists: their effects are no-ops).
      {0x01840000, 0, 0xFFFFF800, 0xFFFFF800},  // cache_mode: L2MODE 0 kept, bits 3-9 read 0
      {0x01844000, 0, 0x00008000, 0x00008000},  // l2_wb_base
      {0x01844004, 0, 0x00000010, 0},           // the count registers read 0 after every write
      {0x01844010, 0, 0x00008000, 0x00008000},
      {0x01844014, 0, 0x00000010, 0},
      {0x01844020, 0, 0x00008000, 0x00008000},
      {0x01844024, 0, 0x00000010, 0},
      {0x01844030, 0, 0x00008000, 0x00008000},
      {0x01844034, 0, 0x00000010, 0},
      {0x01845000, 0, 0x00000003, 2},           // l2_wb_all: bit 0 cleared
      {0x01845004, 0, 0x00000005, 4},           // l2_wbinv_all
      {0x01848000, 0, 0xFFFFFFFF, 1},                    // region flags: bit 0 only
      {0x01848004, 0, 0xFFFFFFFE, 0},
      {0x018483FC, 0, 0x00000003, 1},
  };
  rows.insert(rows.end(), others.begin(), others.end());
  // The timers: control keeps the old bits of 0xFFFFF828 and takes the written bits of 0x7D7.
  for (uint32_t base : {0x01940000u, 0x01980000u, 0x01AC0000u}) {
    rows.push_back({base, 0, 0xFFFFFFFF, 0x7D7});
    rows.push_back({base + 4, 0, 0x00001234, 0x00001234});
    rows.push_back({base + 8, 0, 0x00000077, 0x00000077});
  }
  return rows;
}

TEST_F(MmrTest, EveryRegisterRowReadsItsStartAndStoresItsWrite) {
  for (bool big : {false, true}) {
    for (const RegisterRow& row : register_rows()) {
      build(ISA_CFG_K3000, big);
      SCOPED_TRACE(testing::Message() << std::hex << "register " << row.address << (big ? " big-endian" : ""));
      EXPECT_EQ(read32(row.address), row.start);
      write32(row.address, row.written);
      EXPECT_EQ(read32(row.address), row.stored);
    }
  }
}

TEST_F(MmrTest, CacheModeWithoutItsSecondLevelCacheWarnsAndKeepsTheMode) {
  PC = 0x8000;
  testing::internal::CaptureStderr();
  write32(0x01840000, 3);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning [PC = 00008000]: Unsupported L2MODE value (3) - ignored\n\n");
  EXPECT_EQ(read32(0x01840000), 3u);
  EXPECT_EQ(l2_cache, nullptr);
  write32(0x01844004, 0x20);  // any write: the count reads back 0
  EXPECT_EQ(read32(0x01844004), 0u);
  write32(0x01845000, 0);  // bit 0 clear still clears l2_wb_count
  EXPECT_EQ(read32(0x01844004), 0u);
}

TEST_F(MmrTest, NarrowAccessesUseTheLaneOfTheByteOrder) {
  struct Case {
    bool big;
    uint32_t code;     // access code
    uint32_t address;  // in the register at 0x01800000
    uint32_t data;     // written, or expected from a read of 0x11223344
    uint32_t reg;      // register after the write
  };
  const Case cases[] = {
      {false, MEM_WRITE8, 0x01800003, 0x12, 0x12FFFFFF}, {false, MEM_WRITE8, 0x01800000, 0x12, 0xFFFFFF12},
      {false, MEM_WRITE8, 0x01800001, 0x12, 0xFFFF12FF}, {true, MEM_WRITE8, 0x01800003, 0x12, 0xFFFFFF12},
      {true, MEM_WRITE8, 0x01800000, 0x12, 0x12FFFFFF},  {true, MEM_WRITE8, 0x01800002, 0x12, 0xFFFF12FF},
      {false, MEM_WRITE16, 0x01800002, 0x1234, 0x1234FFFF}, {false, MEM_WRITE16, 0x01800000, 0x1234, 0xFFFF1234},
      {true, MEM_WRITE16, 0x01800002, 0x1234, 0xFFFF1234},  {true, MEM_WRITE16, 0x01800000, 0x1234, 0x1234FFFF},
      {false, MEM_READ8, 0x01800000, 0x44, 0}, {false, MEM_READ8, 0x01800003, 0x11, 0},
      {true, MEM_READ8, 0x01800000, 0x11, 0},  {true, MEM_READ8, 0x01800003, 0x44, 0},
      {false, MEM_READ16, 0x01800002, 0x1122, 0}, {false, MEM_READ16, 0x01800000, 0x3344, 0},
      {true, MEM_READ16, 0x01800002, 0x3344, 0},  {true, MEM_READ16, 0x01800000, 0x1122, 0},
  };
  for (const Case& c : cases) {
    build(ISA_CFG_K3000, c.big);
    SCOPED_TRACE(testing::Message() << std::hex << "code " << c.code << " at " << c.address << (c.big ? " BE" : " LE"));
    if (c.code >= MEM_WRITE8) {
      uint32_t data = c.data;  // the low bytes of a host word are the element on this host
      mem_access(&data, c.code, c.address);
      EXPECT_EQ(read32(0x01800000), c.reg);
    } else {
      write32(0x01800000, 0x11223344);
      uint32_t data = 0;
      mem_access(&data, c.code, c.address);
      EXPECT_EQ(data, c.data);
    }
  }
}

TEST_F(MmrTest, DoubleWordsAreTwoRegisters) {
  const uint32_t words[2] = {0xAAAA0001, 0xBBBB0002};
  uint32_t in[2];
  std::memcpy(in, words, 8);
  mem_access(in, MEM_WRITE64, 0x01800010);
  EXPECT_EQ(read32(0x01800010), 0xAAAA0001u);
  EXPECT_EQ(read32(0x01800014), 0xBBBB0002u);
  uint32_t out[2] = {};
  write32(0x01800018, 7);
  write32(0x0180001C, 9);
  mem_access(out, MEM_READ64, 0x01800018);
  EXPECT_EQ(out[0], 7u);
  EXPECT_EQ(out[1], 9u);
}

// Blocks hold the target's byte image; a register a block covers in part is written with ones in
// the lanes outside it.
TEST_F(MmrTest, BlocksAreServedOneRegisterAtATime) {
  for (bool big : {false, true}) {
    build(ISA_CFG_K3000, big);
    write32(0x01800000, 0x11223344);
    write32(0x01800004, 0x55667788);
    uint8_t bytes[6] = {};
    mem_block_access(bytes, MEM_BLOCK_READ, 6, 0x01800002);
    const std::vector<uint8_t> le = {0x22, 0x11, 0x88, 0x77, 0x66, 0x55}, be = {0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 6), big ? be : le);

    uint8_t three[3] = {0xAA, 0xBB, 0xCC};
    mem_block_access(three, MEM_BLOCK_WRITE, 3, 0x01800003);
    EXPECT_EQ(read32(0x01800000), big ? 0xFFFFFFAAu : 0xAAFFFFFFu);
    EXPECT_EQ(read32(0x01800004), big ? 0xBBCCFFFFu : 0xFFFFCCBBu);

    // Twelve whole registers, as a DMA transfer moves them.
    std::vector<uint8_t> image(12);
    for (uint32_t i = 0; i < 12; ++i) image[i] = static_cast<uint8_t>(0x10 + i);
    mem_block_access(image.data(), MEM_BLOCK_WRITE, 12, 0x01800010);
    EXPECT_EQ(read32(0x01800014), big ? 0x14151617u : 0x17161514u);
    std::vector<uint8_t> back(12);
    mem_block_access(back.data(), MEM_BLOCK_READ, 12, 0x01800010);
    EXPECT_EQ(back, image);
  }
}

TEST_F(MmrTest, AccessesStraddlingIntoTheRegisterSpaceAreServed) {
  // A word at 0x017FFFFE: two bytes of RAM, two of the register at 0x01800000.
  write32(0x01800000, 0x11223344);
  low_ram_[0xFFE] = 0xEE;
  low_ram_[0xFFF] = 0xDD;
  EXPECT_EQ(read32(0x017FFFFE), 0x3344DDEEu);
  write32(0x017FFFFE, 0xAABBCCDD);
  EXPECT_EQ(low_ram_[0xFFE], 0xDD);
  EXPECT_EQ(low_ram_[0xFFF], 0xCC);
  EXPECT_EQ(read32(0x01800000), 0xFFFFAABBu);
  // A non-aligned word load reads through the block path.
  uint8_t bytes[4];
  mem_block_access(bytes, MEM_BLOCK_READ, 4, 0x01800001);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{0xAA, 0xFF, 0xFF, 0x00}));
}

TEST_F(MmrTest, UnimplementedAddressesWarnReadZeroAndStoreNothing) {
  PC = 0x8040;
  testing::internal::CaptureStderr();
  EXPECT_EQ(read32(0x0180000C), 0u);
  write32(0x01800100, 5);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning [PC = 00008040]: Unimplemented memory control registers at 0180000c\n\n"
            "Warning [PC = 00008040]: Unimplemented memory control registers at 01800100\n\n");
}

// The older EDMA engine's block takes writes whether -edma is on or not, reads only with it; the
// EDMA3 block only with -edma3, offsets and controllers as the engines expect them.
std::vector<std::string> dma_log;
void log_dma(const std::string& line) { dma_log.push_back(line); }

TEST_F(MmrTest, DmaBlocksReachTheirEngines) {
  char line[80];
  mmr_dma_entries.edma_reg_read = [](uint32_t a, uint32_t* v) {
    *v = 0xED0000 | (a & 0xFFFF);
    log_dma("edma read");
  };
  mmr_dma_entries.edma_reg_write = [](uint32_t a, uint32_t v) {
    char s[64];
    std::snprintf(s, sizeof s, "edma write %08x %x", a, v);
    log_dma(s);
  };
  mmr_dma_entries.edma3_cc_read = [](uint32_t offset, uint32_t* v) { *v = 0xCC0000 | offset; };
  mmr_dma_entries.edma3_cc_write = [](uint32_t offset, uint32_t v) {
    char s[64];
    std::snprintf(s, sizeof s, "cc write %x %x", offset, v);
    log_dma(s);
  };
  mmr_dma_entries.edma3_tc_read = [](uint32_t tc, uint32_t offset, uint32_t* v) { *v = tc << 16 | offset; };
  mmr_dma_entries.edma3_tc_write = [](uint32_t tc, uint32_t offset, uint32_t v) {
    char s[64];
    std::snprintf(s, sizeof s, "tc%u write %x %x", tc, offset, v);
    log_dma(s);
  };
  dma_log.clear();
  write32(0x01A00010, 3);
  testing::internal::CaptureStderr();
  EXPECT_EQ(read32(0x01A00010), 0u);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Unimplemented memory control registers at 01a00010"),
            std::string::npos);
  edma_on = 1;
  EXPECT_EQ(read32(0x01A00010), 0xED0010u);

  // Without -edma3 the block is no register.
  testing::internal::CaptureStderr();
  write32(0x01C00040, 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("at 01c00040"), std::string::npos);
  edma3_on = 1;
  write32(0x01C00040, 2);
  EXPECT_EQ(read32(0x01C0FFFC), 0xCCFFFCu);
  write32(0x01C10C08, 4);  // controller 3, offset 8
  EXPECT_EQ(read32(0x01C19FFC), (7u << 16) | 0x3FCu);  // controller 7, offset 0x3FC
  std::snprintf(line, sizeof line, "edma write %08x %x", 0x01A00010, 3);
  EXPECT_EQ(dma_log, (std::vector<std::string>{line, "edma read", "cc write 40 2", "tc3 write 8 4"}));
}

TEST_F(MmrTest, TheFerrinsReachTheInterruptControllerInTheFirstBlock) {
  build(ISA_CFG_FERRIN, false);
  write32(0x01800080, 0);           // event_mask0
  EXPECT_EQ(read32(0x01800080), 0xFu);
  write32(0x01800104, 0x00000024);  // interrupt_mux1
  EXPECT_EQ(read32(0x01800104), 0x24u);
  EXPECT_EQ(intc.interrupt_mux[1], 0x24u);
  // Beyond the controller's 64K block the register table serves the Ferrins too.
  EXPECT_EQ(read32(0x019C0000), 0x08202D43u);
  // Elsewhere the first block holds plain registers.
  build(ISA_CFG_K3000, false);
  write32(0x01800080 - 0x60, 0x55);  // 0x01800020, a plain register
  EXPECT_EQ(read32(0x01800020), 0x55u);
  EXPECT_EQ(intc.event_mask[0], 0u);
}

TEST_F(MmrTest, SegmentsAndAttributeRangesOfTheMap) {
  // Data ports first, then the register space, each after its attribute range; none on Ferrin.
  for (uint32_t isa : {ISA_CFG_K3000, ISA_CFG_FERRIN}) {
    build(isa, false);
    const bool ports = !(isa & ISA_COMPACT);
    ASSERT_EQ(dseg_count, ports ? 4u : 3u);
    if (ports) {
      EXPECT_EQ(dseg_table[2].lo, 0x30000000u);
      EXPECT_EQ(dseg_table[2].hi, 0x3BFFFFFFu);
      EXPECT_EQ(dseg_table[2].storage, nullptr);
      EXPECT_EQ(dseg_table[2].delta, 0u);
      EXPECT_EQ(dseg_table[2].profiled, 0u);
    }
    const mem_segment& r = dseg_table[dseg_count - 1];
    EXPECT_EQ(r.lo, 0x01800000u);
    EXPECT_EQ(r.hi, 0x01FFFFFFu);
    EXPECT_EQ(r.element[MEM_READ32], mmr_handlers[MEM_READ32]);
    EXPECT_EQ(r.block[MEM_BLOCK_WRITE], mmr_block_handlers[MEM_BLOCK_WRITE]);
    EXPECT_EQ(mem_attribute_covers(0x01800000, 0x01800003, 0x01800004, 0x01800007), 0u);
    EXPECT_EQ(mem_attribute_covers(0x8000, 0x8003, 0x9000, 0x9003), 1u);
    EXPECT_EQ(mem_attribute_covers(0x30000000, 0x30000003, 0x30000004, 0x30000007), ports ? 0u : 1u);
  }
}

}  // namespace
