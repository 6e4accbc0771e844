// The EDMA3 engine through the register map: the channel controller's registers, shadow regions
// and PaRAM, the configuration check and CCCFG, the transfer requests it builds from A- and
// AB-synchronised, WI-mode, dummy, static and linked sets, completion and chaining; the transfer
// controllers' burst chunks, FIFO limits and collapsing; whole transfers moved through memory and
// the glue's timing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "sim/memsys/edma3.h"
#include "sim/memsys/tests/mmr_fixture.h"

namespace {

using mmr_test::MmrTest;

constexpr uint32_t kCc = 0x01C00000, kTc0 = 0x01C10000;
constexpr uint32_t kParam = kCc + 0x4000;

// Words of a PaRAM set.
struct Set {
  uint32_t opt = 0, src = 0, acnt = 0, bcnt = 0, dst = 0;
  int32_t srcbidx = 0, dstbidx = 0;
  uint32_t link = 0xFFFF, bcntrld = 0;
  int32_t srccidx = 0, dstcidx = 0;
  uint32_t ccnt = 0;
};

// Block accesses of the transfer controllers, as (direction, length, address).
using Access = std::tuple<uint32_t, uint32_t, uint32_t>;
std::vector<Access>* g_accesses;
void (*g_block_access)(void*, uint32_t, uint32_t, uint32_t);
void recording_block_access(void* buffer, uint32_t direction, uint32_t length, uint32_t address) {
  if (g_accesses) g_accesses->emplace_back(direction, length, address);
  g_block_access(buffer, direction, length, address);
}

class Edma3Test : public MmrTest {
 protected:
  void SetUp() override {
    build(ISA_CFG_FERRIN, false);
    edma3_on = 1;
    edma3_select_model("lorado");
    edma3_latency = edma3_bandwidth = 0;
    edma3_install();
    creg.isr_stage2 = 0;
    g_block_access = mem_block_access;
    mem_block_access = recording_block_access;
    g_accesses = &accesses_;
  }
  void TearDown() override {
    mem_block_access = g_block_access;
    g_accesses = nullptr;
    tick_edma3_hook = nullptr;
    MmrTest::TearDown();
  }
  uint32_t cc(uint32_t offset) { return read32(kCc + offset); }
  void set_cc(uint32_t offset, uint32_t value) { write32(kCc + offset, value); }
  void write_set(uint32_t n, const Set& s) {
    const uint32_t words[8] = {s.opt,
                               s.src,
                               s.acnt | s.bcnt << 16,
                               s.dst,
                               (static_cast<uint32_t>(s.srcbidx) & 0xFFFF) | static_cast<uint32_t>(s.dstbidx) << 16,
                               s.link | s.bcntrld << 16,
                               (static_cast<uint32_t>(s.srccidx) & 0xFFFF) | static_cast<uint32_t>(s.dstcidx) << 16,
                               s.ccnt};
    for (uint32_t w = 0; w < 8; ++w) write32(kParam + 32 * n + 4 * w, words[w]);
  }
  uint32_t set_word(uint32_t n, uint32_t w) { return read32(kParam + 32 * n + 4 * w); }
  // Runs the engine until it has nothing left to do (or a step bound is reached).
  void run(uint32_t max_steps = 10000) {
    for (uint32_t i = 0; i < max_steps; ++i) {
      edma3_tick();
      bool busy = edma3_cc->hasWork() && (edma3_cc->er_reg || edma3_cc->esr_reg || edma3_cc->cer_reg ||
                                          edma3_cc->erh_reg || edma3_cc->esrh_reg || edma3_cc->cerh_reg ||
                                          edma3_cc->qer_reg);
      for (uint32_t t = 0; t < edma3_num_tc; ++t) busy = busy || edma3_tc[t]->hasWork();
      if (!busy) return;
    }
  }
  // The requests the channel controller builds: one per event on channel `ch` (event set).
  std::vector<std::vector<uint32_t>> requests_of(uint32_t ch, uint32_t events) {
    std::vector<std::vector<uint32_t>> out;
    for (uint32_t e = 0; e < events; ++e) {
      uint32_t trp[5] = {};
      out.push_back(edma3_cc->generateTRP(ch, false, trp) ? std::vector<uint32_t>(trp, trp + 5)
                                                          : std::vector<uint32_t>{});
    }
    return out;
  }
  std::vector<uint32_t> chunks(uint32_t direction) {
    std::vector<uint32_t> out;
    for (const Access& a : accesses_)
      if (std::get<0>(a) == direction) out.push_back(std::get<1>(a));
    return out;
  }
  void fill_ram(uint32_t address, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) ram_[address - kRam + i] = static_cast<uint8_t>(i * 7 + 1);
  }
  std::vector<uint8_t> ram(uint32_t address, uint32_t length) {
    return {ram_.begin() + (address - kRam), ram_.begin() + (address - kRam + length)};
  }
  std::vector<Access> accesses_;
};

TEST_F(Edma3Test, ChannelControllerRegistersAfterReset) {
  EXPECT_EQ(cc(0x0000), 0x00070401u);
  EXPECT_EQ(cc(0x0004), 0x00213445u);
  EXPECT_EQ(cc(0x0280), 0x76543210u);
  set_cc(0x0000, 5);  // read-only
  EXPECT_EQ(cc(0x0000), 0x00070401u);

  write32(kParam + 32 * 3, 0xFFFFFFFF);  // OPT
  EXPECT_EQ(set_word(3, 0), 0x00FBFF0Fu);
  write32(kParam + 32 * 3 + 28, 0xFFFFFFFF);  // CCNT
  EXPECT_EQ(set_word(3, 7), 0x0000FFFFu);
  write32(kParam + 32 * 511 + 4, 0x1234);  // the last set of the window
  EXPECT_EQ(set_word(511, 1), 0x1234u);
  // Past the 512 sets: no register.
  write32(kCc + 0x8000, 0x55);
  EXPECT_EQ(cc(0x8000), 0u);
  EXPECT_EQ(cc(0xFFFC), 0u);

  // dmaqnum[1] = 0x10: channel 9 on queue 1, and queue 1 goes to TC 1.
  set_cc(0x0244, 0x00000010);
  EXPECT_EQ(edma3_cc->destinationTC(9, false), 1u);
  EXPECT_EQ(edma3_cc->destinationTC(8, false), 0u);
  EXPECT_EQ(edma3_cc->destinationTC(10, false), 0u);
  set_cc(0x0244, 0xFFFFFFFF);
  EXPECT_EQ(cc(0x0244), 0x77777777u);

  // Set and clear registers act on their register and read 0 themselves.
  set_cc(0x1030, 0x0000000F);  // EESR
  EXPECT_EQ(cc(0x1020), 0xFu);
  EXPECT_EQ(cc(0x1030), 0u);
  set_cc(0x1028, 0x00000003);  // EECR
  EXPECT_EQ(cc(0x1020), 0xCu);
  set_cc(0x1060, 0x00000030);  // IESR
  set_cc(0x1058, 0x00000010);  // IECR
  EXPECT_EQ(cc(0x1050), 0x20u);
  set_cc(0x108C, 0xFFFFFFFF);  // QEESR: 8 QDMA channels
  EXPECT_EQ(cc(0x1084), 0xFFu);
  set_cc(0x1088, 0x0F);
  EXPECT_EQ(cc(0x1084), 0xF0u);
  set_cc(0x1020, 0xFFFFFFFF);  // EER changes only through its set and clear registers
  EXPECT_EQ(cc(0x1020), 0xCu);
}

TEST_F(Edma3Test, ShadowRegionsSeeTheirEnabledChannelsOnly) {
  set_cc(0x0340 + 8 * 1, 0x0000FF00);  // DRAE of region 1
  set_cc(0x0344 + 8 * 1, 0x00000001);  // DRAEH
  set_cc(0x0380 + 4 * 1, 0x103);       // QRAE keeps 8 bits
  EXPECT_EQ(cc(0x0384), 0x03u);
  set_cc(0x2200 + 0x60, 0xFFFFFFFF);  // region 1 IESR
  EXPECT_EQ(cc(0x1050), 0x0000FF00u);
  set_cc(0x2200 + 0x64, 0xFFFFFFFF);  // region 1 IESRH
  EXPECT_EQ(cc(0x1054), 0x1u);
  set_cc(0x1010, 0x00F0F0F0);  // ESR through the global page
  EXPECT_EQ(cc(0x2200 + 0x10), 0x0000F000u);
  EXPECT_EQ(cc(0x2300 + 0x10), 0x0000F000u);  // the upper 256 bytes repeat the lower
  EXPECT_EQ(cc(0x2000 + 0x10), 0u);            // region 0 enables nothing
  set_cc(0x2200 + 0x8C, 0xFF);                 // region 1 QEESR
  EXPECT_EQ(cc(0x1084), 0x03u);
  EXPECT_EQ(cc(0x2200 + 0x84), 0x03u);
  EXPECT_EQ(cc(0x2200 + 0x40), 0u);  // no register at this low byte
  // Regions beyond the configured four hold nothing.
  set_cc(0x2800 + 0x60, 0xFFFFFFFF);
  EXPECT_EQ(cc(0x1050), 0x0000FF00u);
}

TEST_F(Edma3Test, ConfigurationChecksCorrectAndReport) {
  struct Case {
    int32_t dma, qdma, sets, queues, tcs, regions;
    uint8_t mp, chmap;
    const char* messages;
    uint32_t cccfg;
  };
  const Case cases[] = {
      {64, 8, 128, 2, 2, 4, 0, 0, "", 0x00213445},
      {4, 2, 16, 1, 1, 0, 0, 0, "", 0x00000111},
      {32, 6, 512, 8, 8, 8, 0, 1, "", 0x01375334},
      {5, 3, 100, 9, 3, 3, 0, 0,
       "3pCCValid number of DMA channels(0, 4, 8, 16, 32, 64). Defaulting to 64\n"
       "3pCCValid number of QDMA channels(0, 2, 4, 6, 8). Defaulting to 8\n"
       "3pCCValid number of Regions channels(0, 2, 4, 8). Defaulting to 0\n"
       "3pCCValid number of Event Queues(1-8). Defaulting to 8\n"
       "3pCCValid number of Regions channels(16, 64, 128, 256, 512). Defaulting to 256\n"
       "3pCCShould be equal to number of event Queues\n",
       // the interrupt channels were counted from the 5 DMA channels before the check: 8
       0x00074145},
      {64, 2, 16, 1, 1, 0, 0, 0, "3pCCparam entires should be >= dma channels. Being set to 256 and 64 respectively\n",
       0x00004415},
      {0, 0, 64, 1, 1, 2, 1, 0,
       "3pCCEither number of DMA or QDMA channels must be non zero. Setting QDMA channels to 8\n"
       "3pCCChannel mapping for DMA has to be enabled if MP is enabled. Enabling mapping\n",
       0x03102140},
      {8, 0, 64, 1, 1, 0, 1, 1, "3pCCCannot have 0 regions when MP is enabled. Disabling MP\n", 0x01002102},
  };
  const int32_t events[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  for (const Case& c : cases) {
    CCDma cc;
    testing::internal::CaptureStderr();
    cc.configure(c.dma, c.qdma, c.sets, c.queues, c.tcs, c.mp, c.chmap, c.regions, -1, events);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.messages) << c.dma << " " << c.qdma;
    uint32_t v = 0;
    cc.cfgReadIntf(0x0004, &v);
    EXPECT_EQ(v, c.cccfg) << std::hex << c.dma << " " << c.qdma << " " << c.sets;
  }
}

TEST_F(Edma3Test, QdmaChannelsTriggerOnTheirSetsTriggerWord) {
  set_cc(0x0200 + 4 * 2, 0x0000008C);  // QCHMAP2: set 4, trigger word 3
  EXPECT_EQ(cc(0x0208), 0x8Cu);
  write32(kParam + 32 * 4 + 12, 1);  // word 3 while QEER lacks bit 2: nothing
  EXPECT_EQ(cc(0x1080), 0u);
  set_cc(0x108C, 1u << 2);
  write32(kParam + 32 * 4 + 8, 1);  // another word: nothing
  EXPECT_EQ(cc(0x1080), 0u);
  write32(kParam + 32 * 4 + 12, 1);
  EXPECT_EQ(cc(0x1080), 1u << 2);
  set_cc(0x1080, 0);  // QER is not writable
  EXPECT_EQ(cc(0x1080), 1u << 2);
  edma3_cc->qer_reg = 0;
  // Remapped to set 5: the old set no longer triggers.
  set_cc(0x0208, 5u << 5 | 7u << 2);
  write32(kParam + 32 * 4 + 12, 1);
  EXPECT_EQ(cc(0x1080), 0u);
  write32(kParam + 32 * 5 + 28, 1);
  EXPECT_EQ(cc(0x1080), 1u << 2);
}

TEST_F(Edma3Test, RequestsOfASynchronisedAndAbSynchronisedSets) {
  constexpr uint32_t S = 0x9000, D = 0xA000;
  // A-synchronised: six one-array requests; the C index is added after each frame's last array.
  write_set(1, {.opt = 5u << 12 | 1u << 20, .src = S, .acnt = 4, .bcnt = 3, .dst = D, .srcbidx = 4, .dstbidx = 8,
                .bcntrld = 3, .srccidx = 8, .dstcidx = 32, .ccnt = 2});
  const auto a = requests_of(1, 6);
  const uint32_t src[6] = {S, S + 4, S + 8, S + 16, S + 20, S + 24};
  const uint32_t dst[6] = {D, D + 8, D + 16, D + 48, D + 56, D + 64};
  for (uint32_t i = 0; i < 6; ++i) {
    ASSERT_EQ(a[i].size(), 5u);
    EXPECT_EQ(a[i][1], src[i]) << i;
    EXPECT_EQ(a[i][3], dst[i]) << i;
    EXPECT_EQ(a[i][2], 4u | 1u << 16);
    EXPECT_EQ(a[i][4], 0u);
    // Only the last request carries the completion interrupt (TCINTEN; ITCINTEN is clear).
    EXPECT_EQ(a[i][0], i == 5 ? (5u << 12 | 1u << 20) : 5u << 12) << i;
  }
  for (uint32_t w = 0; w < 8; ++w) EXPECT_EQ(set_word(1, w), w == 5 ? 0xFFFFu : 0u) << w;  // the null set
  EXPECT_TRUE(requests_of(1, 1)[0].empty());  // the null set is a dummy set

  // AB-synchronised: one frame a request, CCNT 3, the third last.
  write_set(2, {.opt = 4 | 1u << 23 | 7u << 12, .src = S, .acnt = 8, .bcnt = 2, .dst = D, .srcbidx = 16,
                .dstbidx = -8, .srccidx = 100, .dstcidx = -4, .ccnt = 3});
  const auto ab = requests_of(2, 3);
  for (uint32_t i = 0; i < 3; ++i) {
    ASSERT_EQ(ab[i].size(), 5u);
    EXPECT_EQ(ab[i][1], S + 100 * i);
    EXPECT_EQ(ab[i][3], D - 4 * i);
    EXPECT_EQ(ab[i][2], 8u | 2u << 16);
    EXPECT_EQ(ab[i][4], 16u | 0xFFF8u << 16);
    EXPECT_EQ(ab[i][0], i < 2 ? (7u << 12 | 1u << 22) : 7u << 12) << i;  // ITCCHEN until the last
  }

  // WI mode: ACNT 0x4002 and BCNT 0 give 8 bytes once; without it BCNT 0 is a dummy set.
  write_set(3, {.opt = 1u << 19, .src = S, .acnt = 0x4002, .bcnt = 0, .dst = D, .ccnt = 1});
  const auto wi = requests_of(3, 1);
  ASSERT_EQ(wi[0].size(), 5u);
  EXPECT_EQ(wi[0][2], 8u | 1u << 16);
  write_set(3, {.opt = 0, .src = S, .acnt = 0x4002, .bcnt = 0, .dst = D, .ccnt = 1});
  EXPECT_TRUE(requests_of(3, 1)[0].empty());

  // A static set repeats the same request and is never updated.
  write_set(4, {.opt = 8, .src = S, .acnt = 4, .bcnt = 1, .dst = D, .srccidx = 4, .ccnt = 1});
  const auto st = requests_of(4, 3);
  for (const auto& r : st) EXPECT_EQ(r, st[0]);
  EXPECT_EQ(set_word(4, 1), S);
}

TEST_F(Edma3Test, DummySetsLinksAndCompletions) {
  // A dummy set (CCNT 0) completes at once with its TCINTEN and takes its link.
  set_cc(0x1060, 1u << 9);  // IESR bit 9
  write_set(7, {.opt = 9u << 12 | 1u << 20, .src = 0x11, .acnt = 4, .bcnt = 1, .link = 0x4020});
  write_set(1, {.opt = 0, .src = 0x22, .acnt = 4, .bcnt = 1, .ccnt = 1});
  EXPECT_TRUE(requests_of(7, 1)[0].empty());
  EXPECT_EQ(cc(0x1068), 1u << 9);
  EXPECT_EQ(set_word(7, 1), 0x22u);  // set 1 linked in
  // A link to a set beyond the 128 of the device is refused.
  write_set(8, {.opt = 0, .src = 0x33, .acnt = 4, .bcnt = 1, .link = 200u << 5, .ccnt = 1});
  testing::internal::CaptureStderr();
  EXPECT_EQ(requests_of(8, 1)[0].size(), 5u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "3pCCInvalid link entry\n");
  EXPECT_EQ(set_word(8, 1), 0x33u);

  // Interrupt pending: only the first bit into a zero word raises the region's event (36 for
  // region 1); a chain flag sets the channel's chained event.
  set_cc(0x0340 + 8 * 1, 0xFFFFFFFF);
  edma3_cc->ipr_reg = 0;
  set_cc(0x1060, 1u << 5 | 1u << 6);
  edma3_cc->completeTransfer(5, false, true);
  EXPECT_EQ(cc(0x1068), 1u << 5);
  EXPECT_EQ(intc.event_flag[1], 1u << 4);
  intc.event_flag[1] = 0;
  edma3_cc->completeTransfer(6, false, true);
  EXPECT_EQ(cc(0x1068), 0x60u);
  EXPECT_EQ(intc.event_flag[1], 0u);
  edma3_cc->completeTransfer(40, true, false);
  EXPECT_EQ(cc(0x101C), 1u << 8);
}

TEST_F(Edma3Test, EventSourcesAreServedInOrderEachClearingItsOwnBit) {
  for (uint32_t ch : {3u, 40u}) write_set(ch, {.opt = 4, .src = 0x9000, .acnt = 4, .bcnt = 1, .dst = 0xA000, .ccnt = 100});
  edma3_cc->setEvent(3);
  set_cc(0x1030, 1u << 3);  // EESR
  edma3_cc->cer_reg = 1u << 3;
  set_cc(0x1010, 1u << 3);  // ESR
  set_cc(0x1014, 1u << 8);  // ESRH: channel 40
  // Channel 3 wins; the event first, then the chained event, then the event set.
  edma3_cc->cc_execute();
  EXPECT_EQ(edma3_cc->er_reg, 0u);
  EXPECT_EQ(edma3_cc->cer_reg, 1u << 3);
  EXPECT_FALSE(edma3_cc->tcFree(0));
  // TC 0 busy: nobody is served, not even channel 40 (whose queue also goes to TC 0).
  edma3_cc->cc_execute();
  EXPECT_EQ(edma3_cc->cer_reg, 1u << 3);
  edma3_tc[0]->tc_execute();  // the request moves on, the program set is free again
  EXPECT_TRUE(edma3_cc->tcFree(0));
  edma3_cc->cc_execute();
  EXPECT_EQ(edma3_cc->cer_reg, 0u);
  EXPECT_EQ(edma3_cc->esr_reg, 1u << 3);
  run();
  EXPECT_EQ(edma3_cc->esr_reg, 0u);
  EXPECT_EQ(edma3_cc->esrh_reg, 0u);
  EXPECT_EQ(set_word(3, 7), 97u);
  EXPECT_EQ(set_word(40, 7), 99u);
}

TEST_F(Edma3Test, TransferControllerChunksFollowTheBurstBoundaries) {
  struct Case {
    uint32_t tc, src, dst, acnt, bcnt, sbidx, dbidx;
    std::vector<uint32_t> reads, writes;
  };
  const Case cases[] = {
      {0, 0x9000, 0xA000, 100, 1, 0, 0, {16, 16, 16, 16, 16, 16, 4}, {16, 16, 16, 16, 16, 16, 4}},
      {0, 0x9004, 0xA000, 40, 1, 0, 0, {4, 8, 16, 12}, {16, 16, 8}},
      {1, 0x9004, 0xA008, 40, 1, 0, 0, {4, 8, 16, 12}, {8, 16, 16}},
      // Arrays of 8 back to back on the source collapse into one of 32; the destination keeps four
      // arrays 16 apart.
      {0, 0x9000, 0xA000, 8, 4, 8, 16, {16, 16}, {8, 8, 8, 8}},
      // ACNT 6 never collapses.
      {0, 0x9000, 0xA000, 6, 3, 6, 6, {6, 6, 6}, {6, 6, 6}},
  };
  for (const Case& c : cases) {
    accesses_.clear();
    fill_ram(c.src, 200);
    const uint32_t base = kTc0 + 0x400 * c.tc;
    write32(base + 0x200, 0);
    write32(base + 0x204, c.src);
    write32(base + 0x208, c.acnt | c.bcnt << 16);
    write32(base + 0x20C, c.dst);
    write32(base + 0x210, c.sbidx | c.dbidx << 16);
    run();
    EXPECT_EQ(chunks(0), c.reads) << c.acnt << " from " << std::hex << c.src;
    EXPECT_EQ(chunks(1), c.writes) << c.acnt << " to " << std::hex << c.dst;
    for (uint32_t b = 0; b < c.bcnt; ++b) {
      const std::vector<uint8_t> expect = ram(c.src + b * c.sbidx, c.acnt);
      EXPECT_EQ(ram(c.dst + b * c.dbidx, c.acnt), expect) << b;
    }
  }
}

TEST_F(Edma3Test, FiveRequestsInARowAllArriveAndTheByteFifoStaysBelowItsSize) {
  for (uint32_t ch = 0; ch < 5; ++ch)
    write_set(ch, {.opt = 4, .src = 0x9000 + 64 * ch, .acnt = 64, .bcnt = 1, .dst = 0xB004 + 64 * ch, .ccnt = 1});
  fill_ram(0x9000, 320);
  set_cc(0x1010, 0x1F);
  uint32_t most = 0;
  for (uint32_t i = 0; i < 400; ++i) {
    edma3_tick();
    most = std::max(most, edma3_tc[0]->fifoBytes());
  }
  EXPECT_LT(most, 128u);
  EXPECT_EQ(ram(0xB004, 320), ram(0x9000, 320));
  EXPECT_FALSE(edma3_tc[0]->hasWork());
}

TEST_F(Edma3Test, ChainedAndLinkedTransfersMoveTheirData) {
  // Channel 2 (AB, two frames) chains to channel 6 at its last frame; channel 6 links set 70 in.
  fill_ram(0x9000, 0x400);
  write_set(2, {.opt = 4 | 6u << 12 | 1u << 22, .src = 0x9000, .acnt = 16, .bcnt = 2, .dst = 0xA000, .srcbidx = 32,
                .dstbidx = 16, .srccidx = 64, .dstcidx = 32, .ccnt = 2});
  write_set(6, {.opt = 4 | 9u << 12 | 1u << 20, .src = 0x9200, .acnt = 32, .bcnt = 1, .dst = 0xA100,
                .link = 70u << 5, .ccnt = 1});
  write_set(70, {.opt = 4, .src = 0x9300, .acnt = 8, .bcnt = 1, .dst = 0xA200, .ccnt = 1});
  set_cc(0x1060, 1u << 9);
  set_cc(0x1010, 1u << 2);
  run();
  // The first frame only: no chain yet (TCCHEN, not ITCCHEN).
  EXPECT_EQ(ram(0xA000, 16), ram(0x9000, 16));
  EXPECT_EQ(ram(0xA010, 16), ram(0x9020, 16));
  EXPECT_EQ(ram(0xA100, 32), std::vector<uint8_t>(32, 0));
  set_cc(0x1010, 1u << 2);
  run();
  EXPECT_EQ(ram(0xA020, 16), ram(0x9040, 16));
  EXPECT_EQ(ram(0xA030, 16), ram(0x9060, 16));
  EXPECT_EQ(ram(0xA100, 32), ram(0x9200, 32));  // chained
  EXPECT_EQ(cc(0x1068), 1u << 9);
  EXPECT_EQ(set_word(6, 1), 0x9300u);  // set 70 linked into channel 6's set
  set_cc(0x1010, 1u << 6);
  run();
  EXPECT_EQ(ram(0xA200, 8), ram(0x9300, 8));
}

TEST_F(Edma3Test, QdmaTriggerMovesItsSet) {
  fill_ram(0x9000, 64);
  set_cc(0x0200, 20u << 5 | 7u << 2);  // QDMA channel 0: set 20, trigger word 7 (CCNT)
  set_cc(0x0260, 1);                   // on queue 1, TC 1
  set_cc(0x108C, 1);
  write_set(20, {.opt = 4 | 3u << 12 | 1u << 20, .src = 0x9000, .acnt = 24, .bcnt = 2, .dst = 0xA000, .srcbidx = 24,
                 .dstbidx = 32, .ccnt = 1});
  set_cc(0x1060, 1u << 3);
  run();
  EXPECT_EQ(ram(0xA000, 24), ram(0x9000, 24));
  EXPECT_EQ(ram(0xA020, 24), ram(0x9018, 24));
  EXPECT_EQ(cc(0x1068), 1u << 3);
  bool tc1 = false;
  for (const Access& a : accesses_) tc1 = tc1 || std::get<1>(a) == 32 || std::get<1>(a) == 24;
  EXPECT_TRUE(tc1);  // TC 1 bursts up to 32 bytes
}

TEST_F(Edma3Test, TimingHoldsAControllerBackAfterARequest) {
  edma3_latency = 5;
  edma3_bandwidth = 2;
  fill_ram(0x9000, 128);
  write_set(0, {.opt = 4, .src = 0x9000, .acnt = 64, .bcnt = 1, .dst = 0xA000, .ccnt = 1});
  write_set(1, {.opt = 4, .src = 0x9040, .acnt = 16, .bcnt = 1, .dst = 0xA040, .ccnt = 1});
  cycle_count = 1000;
  set_cc(0x1010, 1);
  // The request's first write comes in the step that moves it: its 64 bytes at cycle 1000.
  for (uint32_t i = 0; i < 12; ++i) edma3_tick();
  EXPECT_EQ(ram(0xA000, 64), ram(0x9000, 64));
  set_cc(0x1010, 2);
  for (uint32_t i = 0; i < 5; ++i) edma3_tick();
  EXPECT_EQ(ram(0xA040, 16), std::vector<uint8_t>(16, 0));  // held until cycle 1037
  cycle_count = 1036;
  for (uint32_t i = 0; i < 5; ++i) edma3_tick();
  EXPECT_EQ(ram(0xA040, 16), std::vector<uint8_t>(16, 0));
  cycle_count = 1037;
  for (uint32_t i = 0; i < 5; ++i) edma3_tick();
  EXPECT_EQ(ram(0xA040, 16), ram(0x9040, 16));
  cycle_count = 0;
}

TEST_F(Edma3Test, ModelNamesAndControllerNumbers) {
  EXPECT_EXIT(edma3_select_model("Quorra"), testing::ExitedWithCode(1),
              "EDMA 3.0: Model \"Quorra\" is not a valid model name");
  edma3_select_model("LORADO");
  EXPECT_EQ(edma3_num_tc, 2u);
  EXPECT_EXIT(write32(kTc0 + 0x800, 1), testing::ExitedWithCode(1), "Illegal TC num 2");
  write32(kTc0 + 0x140, 0xFF);
  EXPECT_EQ(read32(kTc0 + 0x140), 7u);
  EXPECT_EQ(read32(kTc0 + 0x200), 0u);
  EXPECT_EQ(read32(kTc0 + 0x400 + 0x140), 0u);
}

}  // namespace
