// The cycle loops: one pass per CPU cycle, for as long as the process lives.
//
// Every loop issues one execute packet per cycle from the instruction store (decoding on a miss),
// writes the packet's stores, advances the world outside the core, moves the interrupt flags on,
// commits the delayed writes that fall due and takes an interrupt when one is due. The loops of the
// generations differ in how they charge stalls and in the order of the end-of-cycle steps; run_fast
// does only what a program needs to compute its results.
#include "sim/engine/run_loop.h"

#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "sim/engine/cache_object.h"
#include "sim/engine/decoder.h"
#include "sim/engine/fetch_models.h"
#include "sim/engine/run_steps.h"

using namespace run_steps;

namespace {

// Issues one execute packet without the cross-path test: every instruction up to the one without
// the parallel bit. Returns the packet's last record.
template <bool Profiling>
inline PredecodedInstruction* issue_packet(PacketLink& link) {
  uint32_t conflicts = 0;
  PredecodedInstruction* r = issue_packet_records(link, [&](const PredecodedInstruction& i) {
    ++insts_executed;
    if (PcStats* s = counting<Profiling>(&i)) {
      conflict_graph_step();
      s->executions++;
    }
    path_step<Profiling>(&i);
    join_packet(i, conflicts);
  });

  if (conflicts && !engine_opts.noerror) unit_conflict_stop(conflicts);
  return r;
}

// A packet whose two data accesses meet in one bank costs one cycle at once.
template <bool Profiling>
inline void charge_bank_stall(const PredecodedInstruction* r) {
  stats_block.stall_by_cause[STALL_MEM]++;
  tick_cycles(1);
  cycle_count += 1;
  stats_block.cycles += 1;
  if (PcStats* s = counting<Profiling>(r)) s->bank_conflict_stalls++;
}

template <bool Profiling>
inline void bank_stall_now(const PredecodedInstruction* r, uint32_t bank_shift, uint32_t bank_mask) {
  if (engine_opts.mem_banks && packet_data_accesses.count == 2 && banks_meet(bank_shift, bank_mask))
    charge_bank_stall<Profiling>(r);
}

// What n quiet NOP cycles of the K3000 loop count besides the cycle counts (run_quiet_nop_cycles,
// which clears the unit-use rows the ring leaves): the issue histogram's empty row and the per-PC
// packet cycles.
template <bool Profiling>
inline void count_quiet_nop_cycles(uint32_t n) {
  path_branch_flag = 0;
  stats_block.issue_histogram[0] += n;
  if (PcStats* s = counting<Profiling>(cur_insn)) s->packet_cycles += n;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Second fixed-point generation: the reference loop
// ---------------------------------------------------------------------------------------------

namespace {

// What a K3000 packet leaves to its end besides its units, gathered in one word that the common
// packet tests once: the units used twice (the unit bits), a cross-path hit, and with a bank model
// the bank test.
constexpr uint32_t kBankTest = 1u << 30;
constexpr uint32_t kCrossHit = 1u << 31;

template <bool Profiling, bool Intervals>
[[noreturn]] void k3000_cycles() {
  packet_done = 1;
  const bool l1p = l1p_cache != nullptr;
  const uint32_t bank_test = engine_opts.mem_banks ? kBankTest : 0;
  uint64_t interval_end = engine_opts.time_prof_interval;
  refresh_work_due();
  // The loop keeps the cycle's units in `units` (nothing else reads packet_units in this loop).
  packet_units = 0;
  PacketLink link = packet_link_at_pc();
  for (;;) {
    close_due_interval<Intervals>(interval_end);
    branch_landed = 0;
    uint32_t units = 0;
    if (nop_counter) {
      if (!(work_due | l1p)) {
        count_quiet_nop_cycles<Profiling>(
            run_quiet_nop_cycles<CREG_FIXED_POINT, Intervals>(interval_end, clear_unit_use_row_of));
        continue;
      }
      --nop_counter;
    } else {
      uint32_t trouble = bank_test;
      const uint32_t first = PC;
      const uint32_t slot = cur_ring_slot;
      PredecodedInstruction* r = issue_packet_records(link, [&](const PredecodedInstruction& i) {
        ++insts_executed;
        trouble |= i.unit_bits & units;
        units |= i.unit_bits;
        const uint32_t hit = book_units_in(i, slot);
        if (hit) trouble |= kCrossHit;
        if (PcStats* s = counting<Profiling>(&i)) {
          conflict_graph_step();
          s->executions++;
          s->cross_path_stalls += hit;
        }
        path_step<Profiling>(&i);
      });
      profile_fetch<Intervals>(first);

      if (trouble) {
        const uint32_t conflicts = trouble & ~(kBankTest | kCrossHit);
        if (conflicts && !engine_opts.noerror) unit_conflict_stop(conflicts);
        if (trouble & kCrossHit) {
          stats_block.stall_by_cause[STALL_XP]++;
          tick_cycles(1);
          cycle_count += 1;
          stats_block.cycles += 1;
          count_packet_cycle<Profiling>(r);
        }
        if ((trouble & kBankTest) && packet_data_accesses.count == 2 && k3000_bank_conflict())
          charge_bank_stall<Profiling>(r);
      }
      end_packet_but_stores();
    }

    const bool steps_due = cycle_steps_due(l1p);
    core_cycle_ends();
    if (steps_due) {
      core_cycle_rest<Profiling>(units);
      stage_interrupt_flags();
      clear_unit_use_row();
      drain_delayed_writes();
      unpack_dirty_control_registers<CREG_FIXED_POINT>();
      commit_saturation();
      if (l1p) fetch_cycle_hook(nop_counter);
      if (interrupt_due()) interrupt_entry(PC);
      if (l1p) packet_done = 1;
      refresh_work_due();
    } else {
      core_cycle_rest<Profiling, STEP_NOTHING_DUE>(units);
      clear_unit_use_row();
      drain_delayed_writes_quiet<CREG_FIXED_POINT>();
    }
  }
}

}  // namespace

int run_k3000(int, int) {
  enter_cycles([](auto counting, auto intervals) {
    k3000_cycles<decltype(counting)::value, decltype(intervals)::value>();
  });
}

// ---------------------------------------------------------------------------------------------
// First fixed-point generation: stalls are charged in the following cycle
// ---------------------------------------------------------------------------------------------

namespace {

template <bool Profiling, bool Intervals>
[[noreturn]] void k1000_cycles() {
  packet_done = 1;
  const bool l1p = l1p_cache != nullptr;
  uint64_t interval_end = engine_opts.time_prof_interval;
  PacketLink link = packet_link_at_pc();
  for (;;) {
    close_due_interval<Intervals>(interval_end);
    if (stall_status) {
      stats_block.stall_by_cause[stall_status & 0xFF]++;
      stall_status = 0;
      tick_cycles(1);
      cycle_count += 1;
      stats_block.cycles += 1;
      continue;
    }
    packet_units = 0;
    branch_landed = 0;
    if (nop_counter) {
      --nop_counter;
    } else {
      const uint32_t first = PC;
      PredecodedInstruction* r = issue_packet<Profiling>(link);
      profile_fetch<Intervals>(first);
      if (engine_opts.mem_banks && packet_data_accesses.count == 2 && banks_meet(1, 3)) {
        stall_status |= STALL_MEM;
        if (PcStats* s = counting<Profiling>(r)) s->bank_conflict_stalls++;
      }
      end_packet();
    }

    path_branch_flag = 0;
    core_cycle_count += 1;
    stats_block.issue_histogram[packet_units & 0x7FF]++;
    count_packet_cycle<Profiling>(cur_insn);
    packet_units = 0;
    stage_interrupt_flags();
    drain_delayed_writes();
    unpack_dirty_control_registers<CREG_FIXED_POINT>();
    commit_saturation();
    if (interrupt_due()) interrupt_entry(PC);
    if (l1p) {
      fetch_cycle_hook(nop_counter);
      packet_done = 1;
    }
    stats_block.stall_by_cause[0]++;
    tick_cycles(1);
    cycle_count += 1;
    stats_block.cycles += 1;
  }
}

}  // namespace

int run_k1000(int, int) {
  enter_cycles([](auto counting, auto intervals) {
    k1000_cycles<decltype(counting)::value, decltype(intervals)::value>();
  });
}

// ---------------------------------------------------------------------------------------------
// Floating-point generation: configured bank geometry, multi-cycle stages
// ---------------------------------------------------------------------------------------------

namespace {

template <bool Profiling, bool Intervals>
[[noreturn]] void k5000_cycles() {
  packet_done = 1;
  const bool l1p = l1p_cache != nullptr;
  const uint32_t bank_mask = engine_opts.bank_index_mask ? engine_opts.bank_index_mask : 7;
  const uint32_t bank_shift = engine_opts.bank_index_mask ? engine_opts.bank_index_shift : 1;
  uint64_t interval_end = engine_opts.time_prof_interval;
  PacketLink link = packet_link_at_pc();
  for (;;) {
    close_due_interval<Intervals>(interval_end);
    packet_units = 0;
    branch_landed = 0;
    if (nop_counter) {
      --nop_counter;
    } else {
      const uint32_t first = PC;
      PredecodedInstruction* r = issue_packet<Profiling>(link);
      profile_fetch<Intervals>(first);
      bank_stall_now<Profiling>(r, bank_shift, bank_mask);
      end_packet();
    }

    end_core_cycle<Profiling, STEP_INVALIDATE_AND_TICK>(packet_units);
    packet_units = 0;

    stage_interrupt_flags();
    drain_delayed_writes();
    unpack_dirty_control_registers<CREG_FLOATING_POINT>();
    commit_saturation();
    if (interrupt_due()) interrupt_entry(PC);
    if (l1p) fetch_cycle_hook(nop_counter);
    drain_delayed_calls();
    if (l1p) packet_done = 1;
  }
}

}  // namespace

int run_k5000(int, int) {
  enter_cycles([](auto counting, auto intervals) {
    k5000_cycles<decltype(counting)::value, decltype(intervals)::value>();
  });
}

// ---------------------------------------------------------------------------------------------
// Lumet floating point: stall cycles, exceptions, the loop-buffer words
// ---------------------------------------------------------------------------------------------

namespace {

// A packet whose first access lies in a region of the data cache that does not hold its second
// never meets in the banks.
inline bool leaves_data_region(const cache* data) {
  const uint32_t a0 = packet_data_accesses.address[0], a1 = packet_data_accesses.address[1];
  for (uint32_t i = 0; i < data->region_count; ++i)
    if (region_holds(data->regions[i], a0) && !region_holds(data->regions[i], a1)) return true;
  return false;
}

template <bool Profiling>
inline void lumet_bank_stall(const PredecodedInstruction* r, uint32_t bank_shift, uint32_t bank_mask,
                             const cache* data) {
  if (engine_opts.mem_banks && packet_data_accesses.count == 2 && banks_meet(bank_shift, bank_mask) &&
      !(data && leaves_data_region(data)))
    charge_bank_stall<Profiling>(r);
}

template <bool Profiling, bool Intervals>
[[noreturn]] void lumet_fp_cycles() {
  packet_units = 0;
  tsr_fields.splx = 0;
  const uint32_t bank_mask = engine_opts.bank_index_mask ? engine_opts.bank_index_mask : 7;
  const uint32_t bank_shift = engine_opts.bank_index_mask ? engine_opts.bank_index_shift : 1;
  const bool l1p = l1p_cache != nullptr;
  uint64_t interval_end = engine_opts.time_prof_interval;
  const cache* const data_cache = l1d_cache;
  const bool dmc = data_cache != nullptr && dmc_service_hook != nullptr;
  PacketLink link = packet_link_at_pc();
  for (;;) {
    close_due_interval<Intervals>(interval_end);
    if (l1p) fetch_step_l1p();
    if (stall_status) {
      stats_block.stall_cycles++;
      stats_block.stall_by_cause[stall_status & 0xFF]++;
      stall_status = 0;
    } else {
      packet_units = 0;
      branch_landed = 0;
      if (nop_counter) {
        --nop_counter;
      } else {
        const uint32_t first = PC;
        PredecodedInstruction* r = issue_packet<Profiling>(link);
        profile_fetch<Intervals>(first);
        lumet_bank_stall<Profiling>(r, bank_shift, bank_mask, data_cache);
        end_packet();
      }
      if (dmc) dmc_service_hook();

      scheduled_cache_invalidation();
      stats_block.issue_histogram[packet_units & 0x7FF]++;
      packet_units = 0;
      stage_interrupt_flags();
      clear_unit_use_row();
      drain_delayed_writes();
      unpack_dirty_control_registers<CREG_ALL>();
      advance_ssr_stages();
      commit_saturation();

      take_pending_exceptions();
      if (interrupt_block_count) {
        --interrupt_block_count;
      } else if (interrupt_due()) {
        interrupt_entry(PC);
      }
      drain_delayed_calls();
      record_register_history();
      sploop.sploop_state = sploop.sploop_next_state;
      core_cycle_count += 1;
      stats_block.stall_by_cause[0]++;
      path_branch_flag = 0;
      if (l1p) umc_ops.step();
    }
    if (dmc) umc_stall_bits_hook();
    tick_cycles(1);
    cycle_count += 1;
    stats_block.cycles += 1;
    count_packet_cycle<Profiling>(cur_insn);
  }
}

}  // namespace

int run_lumet_fp(int, int) {
  enter_cycles([](auto counting, auto intervals) {
    lumet_fp_cycles<decltype(counting)::value, decltype(intervals)::value>();
  });
}

// ---------------------------------------------------------------------------------------------
// -fast: one cycle per packet plus its NOP cycles, nothing counted (interval profiles still close)
// ---------------------------------------------------------------------------------------------

namespace {

template <bool Intervals>
[[noreturn]] void fast_cycles() {
  uint64_t interval_end = engine_opts.time_prof_interval;
  refresh_work_due();
  PacketLink link = packet_link_at_pc();
  for (;;) {
    close_due_interval<Intervals>(interval_end);
    if (nop_counter) {
      if (!work_due) {
        run_quiet_nop_cycles<CREG_FIXED_POINT, Intervals>(interval_end, [](uint32_t) {});
        continue;
      }
      --nop_counter;
    } else {
      const uint32_t first = PC;
      issue_packet_records(link, [](const PredecodedInstruction&) {});
      profile_fetch<Intervals>(first);
      clear_packet_accesses();
    }
    if (cycle_steps_due()) {
      core_cycle_count += 1;
      scheduled_cache_invalidation();
      tick_cycles(1);
      stage_interrupt_flags();
      cycle_count += 1;
      stats_block.cycles += 1;
      drain_delayed_writes();
      unpack_dirty_control_registers<CREG_FIXED_POINT>();
      commit_saturation();
      if (interrupt_due()) interrupt_entry(PC);
      refresh_work_due();
    } else {
      core_cycle_count += 1;
      cycle_count += 1;
      stats_block.cycles += 1;
      drain_delayed_writes_quiet<CREG_FIXED_POINT>();
    }
  }
}

}  // namespace

int run_fast(int, int) {
  // No per-PC counting here: -fast counts nothing.
  enter_cycles([](auto, auto intervals) { fast_cycles<decltype(intervals)::value>(); });
}
