// -dma_viewer: the DMA profile that the viewer set-up makes reaches the EDMA model through the
// peripheral set-up, and the QDMA and EDMA transfers of a run land in the .dma.tip file with the
// kinds of their requester and direction.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "sim/frontend/peripheral_setup.h"
#include "sim/frontend/sim_options.h"
#include "sim/frontend/tests/run_simulator.h"
#include "sim/frontend/tests/tip_reader.h"
#include "sim/frontend/tip.h"
#include "sim/memsys/edma.h"
#include "sim/memsys/tests/mmr_fixture.h"

namespace {

constexpr uint32_t kParam = 0x01A00000, kEsrl = 0x01A0FFFC, kQdma = 0x02000000;
constexpr uint32_t kFs = 1;
uint32_t sum(uint32_t m) { return m << 24; }
uint32_t dum(uint32_t m) { return m << 21; }

class DmaViewer : public mmr_test::MmrTest {
 protected:
  void SetUp() override {
    MmrTest::SetUp();
    dir_ = simtest::make_temp_dir();
    saved_ = sim_opts;
  }
  void TearDown() override {
    sim_opts = saved_;
    std::system(("rm -rf " + dir_).c_str());
    MmrTest::TearDown();
  }
  std::string dir_;
  SimOptions saved_;
};

TEST_F(DmaViewer, QdmaAndEdmaTransfersLandInTheDmaFile) {
  sim_opts.time_prof = true;
  sim_opts.time_prof_interval = sim_opts.time_prof_length = 100;
  sim_opts.dma_viewer = true;
  sim_opts.edma = true;
  sim_opts.has_prefix = true;
  sim_opts.prefix = dir_ + "/run";
  viewer_setup("banner\n");
  ASSERT_NE(viewer_profiles.dma, nullptr);
  viewer_open_files();  // as start-up does once the program is loaded
  peripheral_setup();

  // QDMA: two 32-bit elements from 0x8000 to 0x8C00 (reads kind 1, writes kind 2).
  write32(kQdma + 0x04, kRam);
  write32(kQdma + 0x08, 2);
  write32(kQdma + 0x0C, 0x8C00);
  write32(kQdma + 0x10, 0);
  write32(kQdma + 0x20, 1u << 29 | sum(1) | dum(1));
  viewer_end_interval();
  // EDMA channel 0: three elements from 0x8004 to 0x8C04 (reads kind 4, writes kind 8), in the
  // next interval; its first source word was a QDMA source in the interval before.
  const uint32_t entry[6] = {kFs | sum(1) | dum(1), 0x8004, 3, 0x8C04, 0, 0};
  for (uint32_t w = 0; w < 6; ++w) write32(kParam + 4 * w, entry[w]);
  write32(kEsrl, 1);
  viewer_end_interval();
  viewer_finish();

  const tiptest::TipFile f = tiptest::read_tip(dir_ + "/run.dma.tip");
  ASSERT_EQ(f.error, "");
  ASSERT_EQ(f.intervals.size(), 2u);
  const std::map<uint32_t, uint32_t> expected[2] = {
      {{0x8000 >> 2, 1}, {0x8004 >> 2, 1}, {0x8C00 >> 2, 2}, {0x8C04 >> 2, 2}},
      {{0x8004 >> 2, 4}, {0x8008 >> 2, 4}, {0x800C >> 2, 4}, {0x8C04 >> 2, 8}, {0x8C08 >> 2, 8}, {0x8C0C >> 2, 8}}};
  for (size_t k = 0; k < 2; ++k) {
    std::map<uint32_t, uint32_t> units;
    for (const tiptest::Unit& u : f.intervals[k].units) units[u.unit] = u.kinds;
    EXPECT_EQ(units, expected[k]) << "interval " << k;
  }
  EXPECT_EQ(f.lowest_unit, 0x8000u >> 2);
  EXPECT_EQ(f.highest_unit, 0x8C0Cu >> 2);
}

}  // namespace
