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
    note_record<Profiling>(i);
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
  end_path_branch_cycle<Profiling>();
  stats_block.issue_histogram[0] += n;
  count_packet_cycles<Profiling>(n);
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

// The K3000 accounting of one issued instruction (besides its count): its units (a unit used twice
// goes into the trouble word), its register writes booked for the cycle they land in, and a
// cross-path hit.
template <bool Profiling>
inline void account_k3000(const PredecodedInstruction& i, uint32_t slot, uint32_t& units,
                          uint32_t& trouble) {
  note_record<Profiling>(i);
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
}

// Packet facts (the record fields packet_*): a walk from a record issues the same records every
// time until something is decoded, so what they account can be kept with the first one and taken
// in one step. The loop keeps them only where no decode during a walk can take the entry of
// another record of the walk: without a program cache (whose fetch model decodes any address while
// a branch lands) and in a store whose entries cover far more than a packet and the callp
// look-ahead. There the records a walk leaves are the ones it accounted, and the loop accounts them
// after the walk (account_walk) whenever their facts are not kept. The variant with facts has no
// bank model (with one, each packet's bank test is due anyway).
constexpr uint32_t kPacketFactsStoreEntries = 1024;

inline bool packet_facts_apply() {
  return l1p_cache == nullptr && !engine_opts.mem_banks && insn_store_count >= kPacketFactsStoreEntries;
}

// What a walk from `first` accounts when its facts can be kept: its units, the one word of its
// writes and the writes. False when it reads over the cross path, uses a unit twice or writes
// into two words.
struct PacketFacts {
  uint32_t units, word, writes;
};
inline bool walk_facts(const PredecodedInstruction& first, PacketFacts& f) {
  f = PacketFacts{};
  for (const PredecodedInstruction* r = &first;; r = r->next) {
    if (r->cross_read_bits || (r->unit_bits & f.units)) return false;
    f.units |= r->unit_bits;
    if (r->write_bits) {
      if (f.writes && r->unit_use_word != f.word) return false;
      f.word = r->unit_use_word;
      f.writes |= r->write_bits;
    }
    if (!r->p_bit) return f.units <= 0xFFFF;
  }
}

// Do the facts kept with `first` say what its walk accounts? (Only asserts ask.)
[[maybe_unused]] inline bool facts_hold(const PredecodedInstruction& first) {
  PacketFacts f;
  return walk_facts(first, f) && f.units == first.packet_units && f.word == first.packet_word &&
         f.writes == first.packet_write_bits;
}

// The accounting of a walk from `first` whose facts were not kept: each record in turn, as the walk
// left them; then its facts are kept when they can be. Answers the walk's units and trouble bits.
struct WalkAccount {
  uint32_t units, trouble;
};
[[gnu::noinline]] WalkAccount account_walk(PredecodedInstruction& first, uint32_t slot) {
  WalkAccount a{0, 0};
  for (const PredecodedInstruction* r = &first;; r = r->next) {
    account_k3000<false>(*r, slot, a.units, a.trouble);
    if (!r->p_bit) break;
  }
  PacketFacts f;
  first.packet_serial = 0;
  if (walk_facts(first, f)) {
    first.packet_units = static_cast<uint16_t>(f.units);
    first.packet_word = static_cast<uint8_t>(f.word);
    first.packet_write_bits = f.writes;
    first.packet_serial = decode_serial;
  }
  return a;
}

template <bool Profiling, bool Intervals, bool Facts>
[[noreturn]] void k3000_cycles() {
  note_entry_record<Profiling>();
  static_assert(!(Facts && Profiling), "per-PC counting accounts each instruction");
  packet_done = 1;
  const bool l1p = !Facts && l1p_cache != nullptr;
  // -time_prof without a program cache records a fetch in every cycle, NOP cycles included: the
  // NOP cycles are taken one by one.
  const bool cycle_fetches = Intervals && interval_fetch_hook != nullptr;
  const uint32_t bank_test = !Facts && engine_opts.mem_banks ? kBankTest : 0;
  uint64_t interval_end = engine_opts.time_prof_interval;
  refresh_work_due();
  // The loop keeps the cycle's units in `units` (nothing else reads packet_units in this loop).
  packet_units = 0;
  PacketLink link = packet_link_at_pc();
  for (;;) {
    close_due_interval<Intervals>(interval_end);
    profile_cycle_fetch<Intervals>();
    uint32_t units;
    if (nop_counter) {
      if (!(work_due | l1p | cycle_fetches)) {
        count_quiet_nop_cycles<Profiling>(
            run_quiet_nop_cycles<CREG_FIXED_POINT, Intervals>(interval_end, clear_unit_use_row_of));
        continue;
      }
      --nop_counter;
      units = 0;
    } else {
      uint32_t trouble = 0;
      PredecodedInstruction* r;
      if (Facts) {
        const uint32_t first = PC;
        PredecodedInstruction* const walk = first == link.pc ? link.entry : insn_store_slot(first);
        r = issue_packet_records(link, [](const PredecodedInstruction&) { ++insts_executed; });
        const uint32_t slot = cur_ring_slot;
        if (walk->packet_serial == decode_serial) {
          assert(facts_hold(*walk));
          units = walk->packet_units;
          book_writes_in(slot, walk->packet_word, walk->packet_write_bits);
        } else {
          const WalkAccount a = account_walk(*walk, slot);
          units = a.units;
          trouble = a.trouble;
        }
      } else {
        const uint32_t slot = cur_ring_slot;
        units = 0;
        r = issue_packet_records(link, [&](const PredecodedInstruction& i) {
          ++insts_executed;
          account_k3000<Profiling>(i, slot, units, trouble);
        });
      }

      trouble |= bank_test;
      if (trouble) {
        const uint32_t conflicts = trouble & ~(kBankTest | kCrossHit);
        if (conflicts && !engine_opts.noerror) unit_conflict_stop(conflicts);
        if (trouble & kCrossHit) {
          stats_block.stall_by_cause[STALL_XP]++;
          tick_cycles(1);
          cycle_count += 1;
          count_packet_cycles<Profiling>();
        }
        if ((trouble & kBankTest) && packet_data_accesses.count == 2 && k3000_bank_conflict())
          charge_bank_stall<Profiling>(r);
      }
      end_packet_but_stores();
    }

    const bool steps_due = cycle_steps_due(l1p);
    core_cycle_ends<Profiling>();
    if (steps_due) {
      core_cycle_rest<Profiling, STEP_INVALIDATE_AND_TICK>(units);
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

// The variant with packet facts wherever they apply; per-PC counting accounts each instruction.
int run_k3000(int, int) {
  const bool facts = packet_facts_apply();
  enter_cycles([facts](auto counting, auto intervals) {
    if (!decltype(counting)::value && facts) k3000_cycles<false, decltype(intervals)::value, true>();
    k3000_cycles<decltype(counting)::value, decltype(intervals)::value, false>();
  });
}

// ---------------------------------------------------------------------------------------------
// First fixed-point generation: stalls are charged in the following cycle
// ---------------------------------------------------------------------------------------------

namespace {

template <bool Profiling, bool Intervals>
[[noreturn]] void k1000_cycles() {
  note_entry_record<Profiling>();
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
      continue;
    }
    packet_units = 0;
    if (nop_counter) {
      --nop_counter;
    } else {
      profile_cycle_fetch<Intervals>();
      PredecodedInstruction* r = issue_packet<Profiling>(link);
      if (engine_opts.mem_banks && packet_data_accesses.count == 2 && banks_meet(1, 3)) {
        stall_status |= STALL_MEM;
        if (PcStats* s = counting<Profiling>(r)) s->bank_conflict_stalls++;
      }
      end_packet();
    }

    end_path_branch_cycle<Profiling>();
    core_cycle_count += 1;
    scheduled_cache_invalidation();
    stats_block.issue_histogram[packet_units & 0x7FF]++;
    count_packet_cycles<Profiling>();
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
  note_entry_record<Profiling>();
  packet_done = 1;
  const bool l1p = l1p_cache != nullptr;
  const uint32_t bank_mask = engine_opts.bank_index_mask ? engine_opts.bank_index_mask : 7;
  const uint32_t bank_shift = engine_opts.bank_index_mask ? engine_opts.bank_index_shift : 1;
  uint64_t interval_end = engine_opts.time_prof_interval;
  PacketLink link = packet_link_at_pc();
  for (;;) {
    close_due_interval<Intervals>(interval_end);
    profile_cycle_fetch<Intervals>();
    packet_units = 0;
    if (nop_counter) {
      --nop_counter;
    } else {
      PredecodedInstruction* r = issue_packet<Profiling>(link);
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
  note_entry_record<Profiling>();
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
      if (nop_counter) {
        --nop_counter;
      } else {
        profile_cycle_fetch<Intervals>();
        PredecodedInstruction* r = issue_packet<Profiling>(link);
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
      end_path_branch_cycle<Profiling>();
      if (l1p) umc_ops.step();
    }
    if (dmc) umc_stall_bits_hook();
    tick_cycles(1);
    cycle_count += 1;
    count_packet_cycles<Profiling>();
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

// The end of a cycle of the fast loop in which end-of-cycle steps are due, right after its packet
// (and its stores) or its NOP.
inline void end_fast_cycle_with_steps() {
  core_cycle_count += 1;
  scheduled_cache_invalidation();
  tick_cycles(1);
  stage_interrupt_flags();
  cycle_count += 1;
  drain_delayed_writes();
  unpack_dirty_control_registers<CREG_FIXED_POINT>();
  commit_saturation();
  if (interrupt_due()) interrupt_entry(PC);
  refresh_work_due();
}

// The end of a quiet cycle (no step due): the counts and the commit of the slot it enters, which may
// still bring unpack marks or the saturation flag (IFR is clear, so no interrupt can be due) or land
// a branch (PC moves: the link follows). A commit writes the NOP counter only to end NOP cycles.
inline void end_quiet_fast_cycle(uint32_t& slot, PacketLink& link) {
  core_cycle_count += 1;
  cycle_count += 1;
  slot = (slot + 1) & RING_SLOT_MASK;
  cur_ring_slot = slot;
  if (ring_slot_empty(slot)) return;
  commit_ring_slot(slot);
  if (work_due) {
    unpack_dirty_control_registers<CREG_FIXED_POINT>();
    commit_saturation();
    refresh_work_due();
  }
  relink(link);
}

// The loop keeps the ring slot in a register (no handler moves it; the steps and the NOP cycles
// leave it in cur_ring_slot) and the link of the next packet: in a cycle in which nothing is due,
// PC moves only with the packet unless the commit lands a branch, so the next packet issues from
// the link without a look-up.
//
// Where the loop lies in memory moves its speed by up to 12% on processors that cache decoded
// instructions by 64-byte lines: the issue walk's handler call and the code after it up to the
// walk's backward jump run once per instruction and must lie within one line. So the function
// starts a line, whatever the code linked before it, and a run-once padding at its entry places the
// walk of the variant without intervals (as gcc 12 lays this code out on x86-64; after a change to
// this loop, scripts/bench.sh reports where the walk lies).
constexpr int kFastLoopEntryPadding = 16;

template <bool Intervals>
[[noreturn]] __attribute__((aligned(64))) void fast_cycles() {
#if defined(__GNUC__) && defined(__x86_64__)
  asm volatile(".skip %c0, 0x90" : : "i"(kFastLoopEntryPadding));
#endif
  uint64_t interval_end = engine_opts.time_prof_interval;
  refresh_work_due();
  PacketLink link = packet_link_at_pc();
  uint32_t slot = cur_ring_slot;
  for (;;) {
    close_due_interval<Intervals>(interval_end);
    if (nop_counter) {
      if (work_due) {
        --nop_counter;
        end_fast_cycle_with_steps();
      } else {
        run_quiet_nop_cycles<CREG_FIXED_POINT, Intervals>(interval_end, [](uint32_t) {});
      }
      slot = cur_ring_slot;
      relink(link);
      // The cycle after a run of quiet NOP cycles: without intervals to close, a packet issues at
      // once unless NOP cycles are left.
      if (Intervals || nop_counter) continue;
    }
    const uint32_t first = link.pc;
    issue_linked_packet<Walk::Words>(link, [](const PredecodedInstruction&) {});
    profile_fetch<Intervals>(first);
    clear_packet_accesses();
    if (cycle_work_waiting()) {
      mem_write_pending_stores();
      if (work_due) {
        end_fast_cycle_with_steps();
        slot = cur_ring_slot;
        relink(link);
        continue;
      }
    }
    end_quiet_fast_cycle(slot, link);
  }
}

}  // namespace

int run_fast(int, int) {
  // No per-PC counting here: -fast counts nothing.
  enter_cycles([](auto, auto intervals) { fast_cycles<decltype(intervals)::value>(); });
}
