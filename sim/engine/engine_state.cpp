/*
 * Defines the storage behind the engine's globals and the routines that the header's inline
 * functions hand over to. Handlers do not change later state directly: they queue register writes
 * and stage calls in two 16-slot rings indexed by cur_ring_slot, and memory writes in
 * pending_stores. The drains and the store writer then commit that work, the stages reaching their
 * record through cur_insn. Each queued store carries the function that writes it, so the size
 * decision is made once, at queueing. Clearing restores invariants that plain zeroing would break,
 * such as ring tails that point at their own slot.
 */
#include "sim/engine/engine_state.h"

#include <cstdlib>
#include <cstring>

#include "sim/engine/decoder.h"
#include "sim/engine/sim_report.h"

uint32_t isa_features;

PredecodedInstruction* instruction_store;
uint32_t insn_store_count;
uint32_t insn_store_mask;
uint32_t insn_store_shift = 2;
PcStats* pc_stats_table;
uint32_t lowest_decoded_pc = 0xFFFFFFFFu;
// Starts at 1 because a packet_serial of 0 means that nothing is kept: a zeroed record can then
// never pass for one with current packet facts.
uint32_t decode_serial = 1;
PredecodedInstruction* cur_insn;
PcStats* last_record_stats;

uint32_t reg_file[REG_COUNT + 1];
uint32_t PC;
ControlRegisters creg;
CsrFields csr_fields;
TsrFields tsr_fields;
uint32_t amr_mode[REG_COUNT];
uint32_t amr_block_field[4];
uint32_t amr_circ_mask[REG_COUNT];
uint32_t fadcr_fields[FADCR_FIELDS][2];
uint32_t faucr_fields[FAUCR_FIELDS][2];
uint32_t fmcr_fields[FMCR_FIELDS][2];
uint32_t creg_dirty;
uint32_t creg_dirty_staged;
CycleWork cycle_work;

uint32_t sat_pending;
uint32_t ssr_stage1;
uint32_t ssr_stage2;
// Indexed by a SAT_BASE_ value plus the side, as record_saturation does: saturation in .S on side
// B reads entry 4 + 1, which is 0x8.
const uint32_t sat_unit_bits[12] = {0x1,   0x2,   0x100, 0x100,  0x4,    0x8,
                                    0x400, 0x800, 0x10,  0x20,   0x1000, 0x2000};

DelayedWriteRing delayed_write_ring;
DelayedCallRing delayed_call_ring;
uint32_t cur_ring_slot;
// Expands to the addresses of four neighbouring tails, so that the table below can be a constant
// initializer.
#define RING_TAILS(n) &delayed_write_ring.tail[n], &delayed_write_ring.tail[n + 1], &delayed_write_ring.tail[n + 2], \
    &delayed_write_ring.tail[n + 3]
// The second copy of the 16 tails replaces a wrap. From slot 14 a latency of 4 gives index 18,
// which is tail[2]; the largest index, slot 15 with latency 16, is 31, the last entry.
DelayedWrite** const ring_tail_at[2 * RING_SLOTS] = {RING_TAILS(0), RING_TAILS(4), RING_TAILS(8), RING_TAILS(12),
                                                      RING_TAILS(0), RING_TAILS(4), RING_TAILS(8), RING_TAILS(12)};
#undef RING_TAILS
static_assert(RING_SLOTS == 16, "ring_tail_at lists the tails of 16 slots twice");

PendingStores pending_stores;
PacketDataAccesses packet_data_accesses;

SploopState sploop;
RegisterHistoryEntry register_history[REGISTER_HISTORY_SIZE];
uint32_t interrupt_block_count;
uint32_t halt_request;
uint32_t sploop_restart;
uint32_t insts_executed;
uint32_t loop_buffer_insts;

uint64_t cycle_count;
uint64_t core_cycle_count;
uint32_t stall_status;
uint32_t nop_counter;
uint64_t last_branch_cycle;
uint32_t previous_pc;
uint32_t packet_units;
uint32_t unit_use_table[RING_SLOTS][4];
// Stays valid across clear_engine_state, which assigns creg in place and does not move it.
uint32_t* interrupt_mask_ptr = &creg.ier_effective;
uint32_t packet_done;
uint32_t pc_trace_on;
int64_t last_interrupt_cycle;
int64_t last_interrupt_host_ns;
uint32_t branch_landed;
uint32_t path_branch_flag;
uint32_t path_branch_target;
uint32_t amr_just_written;
uint64_t tsc_start;
uint32_t tsc_running;
EngineStats engine_stats;
StatsBlock stats_block;
uint64_t stats_cycles_synced_at;

uint32_t target_little_endian = 1;
uint32_t cio_bp_addr = 0xFFFFFFFFu;
uint32_t exit_bp_addr = 0xFFFFFFFFu;
uint32_t prof_enabled;
uint32_t cgraph_line_mask;
uint32_t cgraph_last_line;
void (*cgraph_access_hook)(uint32_t line);
TimerRecord timer_records[3];
uint32_t timer_tick_mask = 7;
uint32_t efi_stall_run;
uint32_t edma3_divider;
KseriPort kseri_ports[KSERI_PORTS];
uint32_t kseri_active;
double kseri_next_event;
uint32_t tick_active;
uint32_t event_int_map[EVENT_COUNT];

EngineOptions engine_opts;

uint8_t* (*mem_fetch_pointer)(uint32_t address);
void (*mem_access)(void* buffer, uint32_t code, uint32_t address);
void (*mem_block_access)(void* buffer, uint32_t direction, uint32_t length, uint32_t address);
// Zero-initialised windows are empty: with starts[k] at 0 the range test rejects every address, so
// elements go through mem_access until a window is set.
MemWindow mem_read_window;
MemWindow mem_write_window;

ResetFn sim_reset_hook;
RunFn sim_run_hook;
RunFn sim_step_hook;
void (*fetch_cycle_hook)(uint32_t nop_counter);
void (*fetch_restart_hook)();
void (*fetch_branch_hook)(uint32_t target);
void (*signal_end_hook)();
void (*pc_trace_hook)(uint32_t from, uint32_t to);
void (*memsys_start_hook)();
void (*dmc_service_hook)();
void (*umc_stall_bits_hook)();
void (*pemmet_invalidate_hook)();
void (*interval_close_hook)();
void (*interval_fetch_hook)(uint32_t packet_address);
void (*intc_write_hook)(uint32_t offset, uint32_t value);
uint32_t (*tick_efi_hook)();
void (*tick_l2_hook)();
void (*kseri_receive_hook)(uint32_t port);
void (*kseri_transmit_hook)(uint32_t port);
void (*kseri_update_timing_hook)();
void (*tick_edma3_hook)();
void (*tick_event_hook)(uint32_t event);
cache* l1p_cache;
cache* l1d_cache;
cache* l2_cache;
CacheAccessFn fetch_access_hook;
CacheAccessFn data_read_hook;
CacheAccessFn data_write_hook;
EfiSide efi_sides[2];
const EfiGasketOps* efi_gasket_ops;

EventPointList event_points[EP_LIST_COUNT];
EventPointList call_site_lists[CALL_LIST_COUNT];

namespace {

// Gives cio_func_handler a callable target before another handler is installed; running it has no
// effect.
void cio_func_default() {}

// Reads sim_exit_status at the moment of the call, so a failure recorded at any time before the
// end still decides the exit status.
void sim_exit_default() {
  std::fflush(nullptr);
  std::exit(sim_exit_status);
}

}  // namespace

Handler cio_func_handler = cio_func_default;
Handler sim_exit_handler = sim_exit_default;
int sim_exit_status = 0;

// Uses current_record_pc, which falls back to PC, so the message can be formed even while no
// record is current.
void ring_slot_overflow() {
  sim_error("Internal error: more than 64 delayed writes in one cycle", current_record_pc());
}
void ring_slot_overflow_exit() { ring_slot_overflow(); }

// The zeroing alone would leave null tails, which ring_slot_empty takes for empty slots but
// through which the first post would write. The loop therefore points each tail at its slot's
// first entry.
void clear_delayed_write_ring() {
  std::memset(&delayed_write_ring, 0, sizeof delayed_write_ring);
  for (uint32_t slot = 0; slot < RING_SLOTS; ++slot) delayed_write_ring.tail[slot] = delayed_write_ring.slot[slot].entry;
}

// Runs the slot's stages in the order they were posted. The count is read again on each pass, so a
// stage posted with latency 0 by a running stage joins the same drain. The caller's cur_insn is
// put back at the end.
void run_delayed_calls() {
  PredecodedInstruction* saved = cur_insn;
  const uint32_t slot = cur_ring_slot;
  for (uint32_t i = 0; i < delayed_call_ring.count[slot]; ++i) {
    const DelayedCall& c = delayed_call_ring.slot[slot][i];
    // Must come before the decode, which fills the record cur_insn designates; the stage also
    // finds its operands through it.
    cur_insn = c.insn;
    if (c.insn->pc != c.pc) decode_instruction(c.pc, 1);
    c.stage();
  }
  // Empties the slot before the ring comes round to it again; otherwise the same stages would run
  // a second time 16 cycles later.
  delayed_call_ring.count[slot] = 0;
  cur_insn = saved;
}

void pending_store_overflow() {
  sim_error("Internal error: more than four pending stores in one execute packet", cur_insn->pc);
}
void pending_store_overflow_exit() { pending_store_overflow(); }

// The cast is needed because the access functions take one non-const buffer for reads and writes;
// with a write code the buffer is only the source. The same holds for the writers below.
void write_pending_byte(const PendingStore& e) {
  mem_access_element<MEM_WRITE8>(const_cast<uint8_t*>(e.data), e.address);
}
void write_pending_half(const PendingStore& e) {
  mem_access_element<MEM_WRITE16>(const_cast<uint8_t*>(e.data), e.address);
}
void write_pending_word(const PendingStore& e) {
  mem_access_element<MEM_WRITE32>(const_cast<uint8_t*>(e.data), e.address);
}
void write_pending_double(const PendingStore& e) {
  mem_access_element<MEM_WRITE64>(const_cast<uint8_t*>(e.data), e.address);
}
void write_pending_block(const PendingStore& e) {
  mem_block_access(const_cast<uint8_t*>(e.data), MEM_BLOCK_WRITE, e.element_count, e.address);
}
void write_pending_nothing(const PendingStore&) {}

namespace {

// The write of a store of count elements of size bytes, and the bytes of data it reads: size 2
// one 16-bit write; size 4 one 32-bit write (count 1) or one 64-bit write; size 1 one byte
// (count 1) or a block of count bytes; other sizes nothing.
struct PendingWriter {
  PendingWrite write;
  // Sizes both the width check and the copy in mem_write_elements.
  uint32_t bytes;
};
PendingWriter pending_writer(uint32_t element_size, uint32_t count) {
  switch (element_size) {
    case 1:
      return count == 1 ? PendingWriter{write_pending_byte, 1} : PendingWriter{write_pending_block, count};
    case 2:
      return {write_pending_half, 2};
    case 4:
      return count == 1 ? PendingWriter{write_pending_word, 4} : PendingWriter{write_pending_double, 8};
    default:
      return {write_pending_nothing, 0};
  }
}

// Has to run before the copy into PendingStore::data, which holds 8 bytes: 8 passes, 9 ends the
// run.
void check_pending_width(uint32_t bytes) {
  if (bytes > sizeof(PendingStore::data))
    sim_error("Internal error: store wider than 8 bytes", cur_insn->pc);
}

}  // namespace

// A count of 0 returns before an entry is taken, so it uses no queue capacity. Two elements of 4
// bytes give 8 bytes, which just fit, and select write_pending_double. The entry's unit bits come
// from queue_pending_store, so cur_insn must be the storing instruction.
void post_pending_store(const void* data, uint32_t element_size, uint32_t element_count,
                        uint32_t address) {
  if (element_count == 0) return;
  const uint32_t bytes = element_size * element_count;
  check_pending_width(bytes);
  PendingStore& e = queue_pending_store();
  e.address = address;
  std::memcpy(e.data, data, bytes);
  e.write = pending_writer(element_size, element_count).write;
  e.element_count = element_count;
}

// Writes at once through a local entry, leaving the queue and its count alone. No unit bits are
// needed because nothing is sorted.
void mem_write_elements(const void* buffer, uint32_t element_size, uint32_t count, uint32_t address) {
  const PendingWriter w = pending_writer(element_size, count);
  check_pending_width(w.bytes);
  PendingStore e{};
  e.address = address;
  std::memcpy(e.data, buffer, w.bytes);
  e.element_count = count;
  w.write(e);
}

namespace {

// Writes the first n entries, those of .D1 first: a stable insertion sort by unit bit, so each
// unit's entries (and the pieces of one store) keep their order. Out of line, so that the common
// packet with one store writes it with nothing else to keep.
[[gnu::noinline]] void write_entries(uint32_t n) {
  // Sorting pointers leaves the queued entries in place; n is at most PENDING_STORE_CAPACITY, as
  // queue_pending_store enforces.
  const PendingStore* order[PENDING_STORE_CAPACITY];
  for (uint32_t i = 0; i < n; ++i) {
    const PendingStore* const e = &pending_stores.entry[i];
    uint32_t at = i;
    // The strict comparison keeps equal units in queue order. Entries 0 to 3 with unit bits 0x40,
    // 4, 0x40, 4 come out as 1, 3, 0, 2.
    for (; at > 0 && order[at - 1]->unit_bits > e->unit_bits; --at) order[at] = order[at - 1];
    order[at] = e;
  }
  for (uint32_t i = 0; i < n; ++i) order[i]->write(*order[i]);
}

}  // namespace

// Accepts any count: with 0 queued the loops in write_entries do nothing, and a single store skips
// the sort.
void write_pending_stores() {
  const uint32_t n = pending_store_count;
  pending_store_count = 0;  // the writes queue nothing
  if (n == 1) return pending_stores.entry[0].write(pending_stores.entry[0]);
  write_entries(n);
}

// Work still queued in the rings or the store queue is dropped, not carried out.
void clear_engine_state() {
  std::memset(reg_file, 0, sizeof reg_file);
  PC = 0;
  creg = ControlRegisters{};
  csr_fields = CsrFields{};
  tsr_fields = TsrFields{};
  std::memset(amr_mode, 0, sizeof amr_mode);
  std::memset(amr_block_field, 0, sizeof amr_block_field);
  amr_block_field[0] = amr_block_field[3] = 31;  // linear modes: the whole word changes
  std::memset(amr_circ_mask, 0xFF, sizeof amr_circ_mask);  // every register linear
  std::memset(fadcr_fields, 0, sizeof fadcr_fields);
  std::memset(faucr_fields, 0, sizeof faucr_fields);
  std::memset(fmcr_fields, 0, sizeof fmcr_fields);
  creg_dirty = creg_dirty_staged = 0;
  work_due = 0;
  sat_pending = ssr_stage1 = ssr_stage2 = 0;
  clear_delayed_write_ring();
  std::memset(&delayed_call_ring, 0, sizeof delayed_call_ring);
  cur_ring_slot = 0;
  std::memset(&pending_stores, 0, sizeof pending_stores);
  pending_store_count = 0;
  std::memset(&packet_data_accesses, 0, sizeof packet_data_accesses);
  // Zero is not SPLOOP_IDLE (0x01): take_nop_cycles ignores NOP counts until sploop_state is given
  // the idle bit.
  std::memset(&sploop, 0, sizeof sploop);
  std::memset(register_history, 0, sizeof register_history);
  interrupt_block_count = halt_request = sploop_restart = 0;
  insts_executed = loop_buffer_insts = 0;
  // Must precede the zeroing of cycle_count. With the last sync at 100 and cycle_count at 150 it
  // adds 50 to the block; done afterwards, the unsigned difference would wrap.
  sync_stats_cycles();  // the cycles counted so far stay in the block
  cycle_count = core_cycle_count = 0;
  // Follows cycle_count to 0, so that the next sync counts from the new start.
  stats_cycles_synced_at = 0;
  stall_status = nop_counter = 0;
  last_branch_cycle = 0;
  previous_pc = packet_units = packet_done = 0;
  std::memset(unit_use_table, 0, sizeof unit_use_table);
  branch_landed = path_branch_flag = path_branch_target = 0;
  amr_just_written = 0;
  tsc_start = 0;
  tsc_running = 0;
  engine_stats = EngineStats{};
}

void stats_clear() {
  std::memset(&stats_block, 0, sizeof stats_block);
  // Moves the sync point to now instead of resetting cycle_count, which the engine goes on using.
  // Cleared at cycle 1000 and read at 1200, the report shows 200 cycles.
  stats_cycles_synced_at = cycle_count;
  engine_stats = EngineStats{};
  insts_executed = 0;
  loop_buffer_insts = 0;
}
