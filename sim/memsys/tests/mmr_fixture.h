// What the register-map and peripheral tests share: the memory model of one byte order with a
// RAM segment at 0x17FF000-0x17FFFFF (just below the register space) and another at 0x8000-0xFFFF,
// the register map made by mmr_map_init, the serial ports without files and the interrupt
// controller cleared. The end of simulation stops the test with an exception.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sim/engine/run_loop.h"
#include "sim/memsys/cache.h"
#include "sim/memsys/intc.h"
#include "sim/memsys/kseri.h"
#include "sim/memsys/mem_model.h"
#include "sim/memsys/mmr_map.h"
#include "sim/testsupport/engine_fixture.h"

namespace mmr_test {

struct RunEnded {};
inline void end_run() { throw RunEnded{}; }

class MmrTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kLowRam = 0x017FF000, kRam = 0x8000;

  void build(uint32_t isa, bool big_endian) {
    ksim_test::reset_engine(isa);
    target_little_endian = big_endian ? 0 : 1;
    mem_set_profiling(0, 0, 0, nullptr, 0);
    mem_init(big_endian ? 1 : 0);
    mem_set_access_modes(0x1000, MEM_POLICY_IGNORE, MEM_POLICY_IGNORE);
    mem_clear_attribute_ranges();
    mem_add_attribute_range(0, 0xFFFFFFFFu, 0, 1);
    low_ram_.assign(0x1000, 0);
    ram_.assign(0x8000, 0);
    mem_add_segment(kLowRam, kLowRam + 0xFFF, mem_delta_for(low_ram_.data(), kLowRam), low_ram_.data(), nullptr,
                    nullptr, 1);
    mem_add_segment(kRam, kRam + 0x7FFF, mem_delta_for(ram_.data(), kRam), ram_.data(), nullptr, nullptr, 1);
    edma_on = edma3_on = 0;
    mmr_dma_entries = MmrDmaEntries{};
    for (uint32_t p = 0; p < KSERI_PORTS; ++p) kseri_configure(p, nullptr, nullptr, 0, 0);
    kseri_active = 0;
    kseri_next_event = 0;
    kseri_install();
    intc_clear();
    cache_system_reset();
    for (uint32_t& level : event_int_map) level = 0;
    saved_exit_ = sim_exit_handler;
    sim_exit_handler = end_run;
    mmr_map_init();
  }
  void SetUp() override { build(ISA_CFG_K3000, false); }
  void TearDown() override {
    sim_exit_handler = saved_exit_;
    kseri_receive_hook = kseri_transmit_hook = nullptr;
    kseri_update_timing_hook = nullptr;
    tick_event_hook = nullptr;
    for (KseriPort& p : kseri_ports) p = KseriPort{};
    for (TimerRecord& t : timer_records) t = TimerRecord{};
    for (uint32_t& level : event_int_map) level = 0;
    kseri_active = 0;
    tick_update_active();
    ksim_test::release_instruction_store();
  }

  // 32-bit accesses through the memory model, as a load or store would make them.
  uint32_t read32(uint32_t address) {
    uint32_t v = 0xDEADBEEF;
    mem_access(&v, MEM_READ32, address);
    return v;
  }
  void write32(uint32_t address, uint32_t value) { mem_access(&value, MEM_WRITE32, address); }

  // RAM words in the target's order.
  uint32_t ram_word(uint32_t address) { return read32(address); }

  std::vector<uint8_t> low_ram_, ram_;
  Handler saved_exit_ = nullptr;
};

}  // namespace mmr_test
