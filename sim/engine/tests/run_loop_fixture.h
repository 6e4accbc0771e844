// The fixture of the run-loop tests: hand-encoded programs in the flat test memory, a run that
// ends at the exit address (whose handler throws back into the test), hand-made records.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "sim/engine/path_profile.h"
#include "sim/engine/run_loop.h"
#include "sim/frontend/stats_report.h"
#include "sim/testsupport/encoder.h"
#include "sim/testsupport/engine_fixture.h"

namespace {

struct RunStopped {};
void stop_run() { throw RunStopped{}; }

class RunLoopTest : public ksim_test::EngineTest {
 protected:
  explicit RunLoopTest(uint32_t isa = ISA_CFG_K3000) : EngineTest(isa) {}

  void SetUp() override {
    EngineTest::SetUp();
    saved_exit_ = sim_exit_handler;
    sim_exit_handler = stop_run;
    stats_clear();
    std::memset(unit_use_table, 0, sizeof unit_use_table);
    engine_opts.noerror = 0;
    engine_opts.mem_banks = 0;
    engine_opts.bank_index_mask = engine_opts.bank_index_shift = 0;
    engine_opts.cpu_id = engine_opts.cpu_revision = -1;
    l1p_cache = nullptr;
    interrupt_mask_ptr = &creg.ier_effective;
    PC = kCodeBase;
  }
  void TearDown() override {
    sim_exit_handler = saved_exit_;
    exit_bp_addr = 0xFFFFFFFFu;
    EngineTest::TearDown();
  }

  // Program words from kCodeBase; the run stops when it reaches the word after them.
  void program(std::initializer_list<uint32_t> words) {
    code(words);
    exit_bp_addr = kCodeBase + 4 * static_cast<uint32_t>(words.size());
    mem_->poke32(exit_bp_addr, enc::nop());
  }
  // Records decoded from here on take the branch landing this loop needs, as at start-up.
  template <typename Loop>
  void run(Loop loop) {
    engine_opts.landing_flag_read = reads_branch_landed(loop);
    try {
      loop(-1, 1);
    } catch (const RunStopped&) {
    }
  }
  // Starts over inside one test (for tables of runs): fresh engine, store, memory and counters.
  void restart(uint32_t isa) {
    TearDown();
    isa_ = isa;
    SetUp();
  }
  // The same, with per-PC statistics: prof_enabled as given.
  void restart_profiling(uint32_t isa, uint32_t enabled) {
    restart(isa);
    ksim_test::release_instruction_store();
    engine_opts.prof_requested = 1;
    prof_enabled = enabled;
    alloc_instruction_store();
  }
  // The same, with an instruction store of `entries` records; with a path depth, per-PC
  // statistics and a path profile of that depth too.
  void restart_with_store(uint32_t isa, uint32_t entries, uint32_t path_depth = 0) {
    restart(isa);
    ksim_test::release_instruction_store();
    engine_opts.sim_cache_size = entries;
    if (path_depth) {
      engine_opts.prof_requested = true;
      engine_opts.path_depth = path_depth;
      prof_enabled = 1;
    }
    alloc_instruction_store();
    if (path_depth) path_profile_reset(0);
  }
  // A hand-made record at pc that the loop finds in the store and runs without decoding.
  static PredecodedInstruction& place(uint32_t pc, Handler handler, uint32_t unit_bits,
                                      bool parallel) {
    PredecodedInstruction& r = *insn_store_entry(pc);
    r.pc = pc;
    r.handler = handler;
    r.unit_bits = unit_bits;
    r.length = 4;
    r.next = insn_store_entry(pc + 4);
    r.p_bit = parallel;
    r.cycle_offset = 1;
    r.side = unit_bits >= 0x10;
    r.unit_use_word = unit_use_word_of(r);
    count_decode();  // what walks through this entry account has changed
    return r;
  }
  // The run ends at address.
  void exit_at(uint32_t address) {
    exit_bp_addr = address;
    mem_->poke32(address, enc::nop());
  }

  Handler saved_exit_ = nullptr;
};

}  // namespace
