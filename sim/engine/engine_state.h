// Process-wide state of the decode and execute engine, all of it in this one header: the
// pre-decoded instruction record and its store, the register file and control registers, the
// delayed-write and delayed-call rings, the pending stores of an execute packet, the loop-buffer
// state, the words of the run loops, the timers and serial ports the tick steps, the options the
// engine reads, the statistics counters, the predicate tables and the hook pointers through which
// the engine reaches memory, the peripherals and the front end.
//
// Everything here is plain data, fixed in size and owned by the simulation thread. Handlers, predicates and stage functions take no arguments: they reach the
// record they work on through cur_insn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// ---------------------------------------------------------------------------------------------
// Function types
// ---------------------------------------------------------------------------------------------

struct PredecodedInstruction;
struct AddrModeArgs;

// An instruction handler, a delayed-call stage, a hook: no arguments, no result.
using Handler = void (*)();
// A predicate: no arguments, 1 = execute, 0 = do not.
using Predicate = int (*)();
// Address generation of a load or store: the access address of the record's operands.
using AddressFn = uint32_t (*)(const PredecodedInstruction&);

// ---------------------------------------------------------------------------------------------
// ISA feature word
// ---------------------------------------------------------------------------------------------

enum : uint32_t {
  ISA_BASE_OLD = 0x01,     // first fixed-point generation, old encodings
  ISA_BASE_NEW = 0x02,     // the same, new encodings
  ISA_FP_OLD = 0x04,       // floating-point generation, old encodings
  ISA_FP_NEW = 0x08,       // the same, new encodings
  ISA_K3000 = 0x10,        // second fixed-point generation
  ISA_COMPACT = 0x20,      // Ferrin: fetch-packet headers and 16-bit compact forms
  ISA_LUMET_FP = 0x40,     // floating-point extensions of Lumet and Ferrin FP
};

// Configurations that occur.
enum : uint32_t {
  ISA_CFG_K1000 = 0x01,
  ISA_CFG_K5000 = 0x05,
  ISA_CFG_K3000 = 0x11,
  ISA_CFG_FERRIN = 0x31,
  ISA_CFG_FERRIN_FILE = 0x32,
  ISA_CFG_LUMET_FP = 0x45,
  ISA_CFG_FERRIN_FP = 0x75,
  ISA_CFG_FERRIN_FP_FILE = 0x7A,
};

extern uint32_t isa_features;

// ---------------------------------------------------------------------------------------------
// Pre-decoded instruction record
// ---------------------------------------------------------------------------------------------

// Operand block of a load or store, owned by its record (allocated at decode, freed at the next
// decode into the same record).
struct AddrModeArgs {
  uint32_t base_reg;        // index of the base register in reg_file: side * 32 + number
  uint32_t scale;           // left shift applied to the offset, 0 to 3
  uint32_t offset;          // 5-bit unsigned constant or offset register number
  uint32_t access_size;     // bytes: 1, 2, 4 or 8
  uint8_t side;             // side of the .D unit and of the base register
  uint32_t base_write_bit;  // 1 << base register for the base-updating modes, else 0
};

// One node of the per-PC statistics table (exists only when profiling is requested).
struct PcStats {
  uint32_t reserved;  // cleared at creation
  uint32_t pc;        // all ones in a table slot that holds no PC yet
  uint32_t executions;
  uint32_t packet_cycles;
  uint32_t false_predicate;
  uint32_t cross_path_stalls;
  uint32_t bank_conflict_stalls;
  uint32_t dcache_misses;
  uint32_t icache_misses;
  uint32_t l2_misses;  // counted by the cache model, not printed by the profile
  uint32_t insn_id;
  uint32_t* path_counts;  // 2^depth path-profile counts of a marked branch, made on first use
  PcStats* next;
};

// One entry of the instruction store. What the issue loops and most handlers read comes first, in
// the record's first cache line (the store's entries are aligned to lines).
struct alignas(64) PredecodedInstruction {
  uint32_t pc;                // tag; all ones when empty or invalidated
  uint8_t length;             // 4, or 2 for a compact 16-bit form
  uint8_t p_bit;              // next instruction executes in parallel
  uint8_t side;               // 0 side A, 1 side B
  uint8_t cycle_offset;       // cycle after issue in which write_bits is booked (default 1)
  Handler handler;            // decode_and_execute in an empty entry, null in a blank one
  PredecodedInstruction* next;  // the entry of pc + length, set at decode (the next record of a
                                // packet; its tag says whether it holds that PC)
  Predicate predicate;        // from pred_table[word >> 28] unless the form overrides it
  uint32_t* src1;             // operand references into reg_file (or a control-register word)
  uint32_t* src2;
  uint32_t* dst;              // a long or pair operand: the even (low) register
  // Decoded constants. What each holds is the form's; the decoder's forms and the fills set:
  //   const0  an unsigned 5-bit constant (OP_UCST5: the src1 field); the low bit position of a
  //           field (OP_FIELD_BOUNDS: bits 13-17); the byte offset of a 15-bit-constant load,
  //           store or addk .D; the base register index of the .D address forms; a register
  //           number or key (MVC pair selectors, efcmd, the accelerator registers, swbp, nointr);
  //           a count (sploop interval, spkernel, the spmask units); the word of an undecoded
  //           record (sim_error); the target of a displacement branch (const2 from its fetch
  //           packet)
  //   const1  the high bit position of a field (OP_FIELD_BOUNDS: bits 8-12); the scaled offset of
  //           the .D address forms; the target mask of a register branch
  //   const2  a signed constant (OP_SCST5: the src1 field; OP_SCST16: bits 7-22; mvk .L: the src2
  //           field); a branch or addkpc displacement in bytes; loads and stores: the memory-bank
  //           mask
  uint32_t const0;
  uint32_t const2;
  uint32_t const1;
  uint32_t unit_bits;         // 0x01 .L1 0x02 .M1 0x04 .D1 0x08 .S1, << 4 on side B; +0x100/0x200
                              // data path of a load/store; 0x400 the Ferrin displacement branches
  uint32_t cross_read_bits;   // bit n: register n of the other side read through the cross path
  uint32_t write_bits;        // bit n: register n of the own side written
  AddressFn address_fn;       // loads and stores
  AddrModeArgs* addr_args;    // loads and stores; null otherwise
  PcStats* pc_stats;          // per-PC statistics node when profiling is requested
  uint32_t hook_index;        // head of the hook chain installed on this entry
  uint16_t insn_id;           // index into insn_name_table
  uint8_t call_mark;          // 1 call site, 2 return site, 0 none
  uint8_t nop_cycles;         // delay slots the instruction covers itself
  uint8_t path_mark;          // path-profiling mark (a conditional branch)
  uint8_t loop_buffer_ok;     // 0 for forms the loop buffer never records
  uint8_t circ_reg;           // base (or offset) register is 4..7 of its side
  uint8_t unit_use_word;      // cycle_offset * 4 + side, set at decode: the word of unit_use_table,
                              // counted from the issue cycle's row, that write_bits goes into
  // What the K3000 loop accounts for a walk that starts at this record (its execute packet, or the
  // rest of it after a branch into the middle), kept while packet_serial equals decode_serial: the
  // walk's units, and its register writes, which all go into one word (packet_word, counted as
  // unit_use_word is). Kept only for walks without cross-path reads and unit conflicts.
  uint8_t packet_word;
  // 1: the record ends its execute packet and its handler reads and writes registers and the
  // delayed-write ring alone, no memory, no hook (set at decode: DecodeTables::quiet_last). A store
  // just before it in the packet may write at once in the fast loop.
  uint8_t ends_quietly;
  uint16_t packet_units;
  uint32_t packet_serial;     // 0: nothing kept
  uint32_t packet_write_bits;
};
static_assert(sizeof(PredecodedInstruction) == 128, "a store entry is two cache lines");
static_assert(offsetof(PredecodedInstruction, const2) + 4 <= 64,
              "the fields every issue reads stay in the record's first cache line");

// What a record's unit_use_word holds (the decoder sets it once the side and cycle_offset are final;
// the word index wraps with the table, so the byte may wrap too).
inline uint8_t unit_use_word_of(const PredecodedInstruction& r) {
  return static_cast<uint8_t>(r.cycle_offset * 4 + r.side);
}

// Instruction identifiers with a fixed role.
enum : uint16_t {
  INSN_UNKNOWN = 0x000,
  INSN_UNDECODED = 0x001,
  INSN_COMPACT_HEADER = 0x192,
  INSN_CIO_FUNC = 0x193,
  INSN_SIM_EXIT = 0x194,
  INSN_SIM_ERROR = 0x195,
  INSN_SWBP = 0x233,
  // The loop starts, 32-bit and compact.
  INSN_SPLOOP = 297,
  INSN_SPLOOPD = 298,
  INSN_SPLOOPW = 299,
  INSN_C_SPLOOP = 492,
  INSN_C_SPLOOPD = 493,
  INSN_NAME_COUNT = 564,
};

extern const char* const insn_name_table[INSN_NAME_COUNT];

// The instruction store (direct-mapped, indexed by PC). A new store costs nothing until it is used:
// its memory comes zeroed from the system, and an entry stays blank (all zeros) until it is looked
// up with insn_store_entry, which empties a blank entry first, or decoded. A blank entry's tag 0
// names no PC that maps there (entry 0, the one PC 0 maps to, is emptied at creation), so the
// issue loops, which only compare the tag and decode on a miss, read it with insn_store_slot as
// they would read an empty entry.
extern PredecodedInstruction* instruction_store;  // null until alloc_instruction_store
extern uint32_t insn_store_count;                 // entries, a power of two
extern uint32_t insn_store_mask;                  // insn_store_count - 1
extern uint32_t insn_store_shift;                 // 2, or 1 with ISA_COMPACT
extern PcStats* pc_stats_table;                   // null unless profiling is requested
extern uint32_t lowest_decoded_pc;                // all ones until something is decoded
extern uint32_t decode_serial;  // counts the decodes (never 0): a record's packet facts hold
                                // while it equals their packet_serial
extern PredecodedInstruction* cur_insn;           // the record being decoded or executed
// Per-PC counting: the statistics node of the record the run loop looked up last, into which the
// end of each cycle counts packet_cycles (NOP and stall cycles included). Kept apart from the
// record: by then its store entry may hold another PC (decoded ahead by a fetch model, or taken by
// a later instruction where the store is small).
extern PcStats* last_record_stats;

inline PredecodedInstruction* insn_store_slot(uint32_t pc) {
  return &instruction_store[(pc >> insn_store_shift) & insn_store_mask];
}
// Writes the empty record (tag all ones, decode_and_execute, undecoded) into a blank entry.
void empty_blank_store_entry(PredecodedInstruction& e);
inline PredecodedInstruction* insn_store_entry(uint32_t pc) {
  PredecodedInstruction* const e = insn_store_slot(pc);
  if (!e->handler) empty_blank_store_entry(*e);
  return e;
}

// ---------------------------------------------------------------------------------------------
// Register file and control registers
// ---------------------------------------------------------------------------------------------

enum : uint32_t { REG_COUNT = 64, REG_B0 = 32 };

// A0-A31 then B0-B31. The word after B31 is a spare that nothing reads: the high word of a pair
// whose even register is B31 lands there instead of outside the register file.
extern uint32_t reg_file[REG_COUNT + 1];

inline uint32_t* reg_ref(uint32_t side, uint32_t number) { return &reg_file[side * 32 + number]; }

extern uint32_t PC;  // address of the next execute packet

// Packed control registers and the words that stand beside them.
struct ControlRegisters {
  uint32_t AMR, CSR, TSR, IFR, ISR, ICR, IER, ISTP, IRP, NRP, ARP, ITSR, NTSR, EFR, IERR, SSR;
  uint32_t ILC, RILC, GPLY[2], GFPGFR, REP, DIER, EM, ER, ECR, TCR, IN, OUT, ACR, ADR, PDATA_O,
      STRM_HOLD, DNUM, TSCL, TSCH, FADCR, FAUCR, FMCR;
  uint32_t isr_stage2, icr_stage2, ier_effective;
  uint32_t pending_exceptions;  // exception bits raised and not yet taken
  uint32_t gie_check;           // copy of GIE read by the interrupt test
  uint32_t exception_no_return;
};
extern ControlRegisters creg;

// Unpacked fields, one word each.
struct CsrFields {
  uint32_t gie, pgie, dcc, pcc, en, sat, pwrd, revid, cpuid;
};
struct TsrFields {  // GIE is shared with CSR (csr_fields.gie)
  uint32_t sgie, gee, xen, dbgm, cxm, intr, exc, splx, ib;
};
extern CsrFields csr_fields;
extern TsrFields tsr_fields;
extern uint32_t amr_mode[REG_COUNT];   // per register index; only A4-A7 and B4-B7 are ever set
extern uint32_t amr_block_field[4];    // by mode: [0] and [3] are 31, [1] BK0, [2] BK1
// Per register index: the mask of the block an address in the register moves in,
// circ_mask_table[amr_block_field[amr_mode[r]]] (all ones for a linear register). amr_unpack and
// clear_engine_state keep it in step with the two fields above.
extern uint32_t amr_circ_mask[REG_COUNT];
extern const uint32_t circ_mask_table[32];
enum : uint32_t { FADCR_FIELDS = 10, FAUCR_FIELDS = 11, FMCR_FIELDS = 10 };
extern uint32_t fadcr_fields[FADCR_FIELDS][2];  // [field][side]; field 0 RMODE, 1..9 bits 8..0
extern uint32_t faucr_fields[FAUCR_FIELDS][2];  // field k = bit 10 - k of the side's half
extern uint32_t fmcr_fields[FMCR_FIELDS][2];

// Bits of creg_dirty: packed words written that must be unpacked after the drain.
enum : uint32_t {
  CREG_CSR = 0x01,
  CREG_AMR = 0x02,
  CREG_FADCR = 0x04,
  CREG_FAUCR = 0x08,
  CREG_FMCR = 0x10,
  CREG_TSR = 0x20,
};
extern uint32_t creg_dirty;         // ORed at issue by handlers (with mark_work_due)
extern uint32_t creg_dirty_staged;  // posted through the ring (post_delayed_work), unpacked with creg_dirty

// Non-zero while a step at the end of a cycle may have something to do: the tick (tick_active),
// the scheduled invalidation of -pemmet, interrupt staging (ISR, ICR or their staged copies hold
// bits), the interrupt test (IFR holds bits), unpacking (creg_dirty, creg_dirty_staged) or the
// saturation flag (sat_pending). Whoever stages such work marks it; the fast loop and the K3000
// loop skip those steps while the word is 0 and recompute it after a cycle that took them
// (refresh_work_due). The other loops take every step in every cycle.
//
// work_due sits beside the count of the current packet's pending stores (see "Pending stores"),
// so that the fast and K3000 loops test both at the end of a cycle with one 8-byte load
// (cycle_work_waiting).
struct alignas(8) CycleWork {
  uint32_t steps;   // work_due
  uint32_t stores;  // pending_store_count
};
extern CycleWork cycle_work;
inline uint32_t& work_due = cycle_work.steps;
inline bool cycle_work_waiting() {
  uint64_t both;
  std::memcpy(&both, &cycle_work, sizeof both);
  return both != 0;
}
inline void mark_work_due() { work_due = 1; }
// Marks packed registers (CREG_ bits) written at issue, to unpack after this cycle's drain.
inline void mark_dirty_control_registers(uint32_t bits) {
  creg_dirty |= bits;
  mark_work_due();
}

void csr_unpack();
void csr_pack();
void tsr_unpack();
void tsr_pack();
void amr_unpack();
void amr_pack();
void fadcr_unpack();
void fadcr_pack();
void faucr_unpack();
void faucr_pack();
void fmcr_unpack();
void fmcr_pack();
void update_hpeint();

// The packed registers a generation has. A mark for a register the generation lacks (TSR, which a
// return from interrupt marks on every generation) is dropped with the others.
enum : uint32_t {
  CREG_FIXED_POINT = CREG_CSR | CREG_AMR,
  CREG_FLOATING_POINT = CREG_FIXED_POINT | CREG_FADCR | CREG_FAUCR | CREG_FMCR,
  CREG_ALL = CREG_FLOATING_POINT | CREG_TSR,
};
// Unpacks the registers of `which` (CREG_ bits) in the order AMR, CSR, TSR (after CSR: both hold
// GIE), FADCR, FAUCR, FMCR.
void unpack_control_registers(uint32_t which);
// After the drain (every run loop): unpacks the marked registers the generation has, clears the marks.
template <uint32_t Registers = CREG_ALL>
inline void unpack_dirty_control_registers() {
  if (const uint32_t marks = creg_dirty | creg_dirty_staged) {
    unpack_control_registers(marks & Registers);
    creg_dirty = 0;
    creg_dirty_staged = 0;
  }
}

// Saturation recording.
extern uint32_t sat_pending;  // posted 1 through the ring; the run loop ORs it into CSR.SAT
extern uint32_t ssr_stage1, ssr_stage2;
extern const uint32_t sat_unit_bits[12];
enum : uint32_t { SAT_BASE_L = 0, SAT_BASE_S = 4, SAT_BASE_M = 8 };

// ---------------------------------------------------------------------------------------------
// Delayed-write and delayed-call rings
// ---------------------------------------------------------------------------------------------

enum : uint32_t { RING_SLOTS = 16, RING_SLOT_MASK = 15, RING_ENTRIES = 64 };

struct DelayedWrite {
  uint32_t* dst;
  uint32_t value;
};
// A later stage of the instruction at `pc`, whose record was `insn` when it posted the stage. The
// PC is kept apart: by the time the stage runs the entry may hold another PC (a branch target or
// the next instructions in a small store), and the drain then decodes `pc` into it again.
struct DelayedCall {
  Handler stage;
  PredecodedInstruction* insn;
  uint32_t pc;
};
// Each slot's entries start a block of twice their size, and each slot keeps its tail: its next
// free entry. So the low 11 bits of a tail's address are 16 bytes per entry held (0: empty), and
// bit 10 is set exactly when the slot holds all 64.
enum : uint32_t { RING_SLOT_BYTES = 2 * RING_ENTRIES * sizeof(DelayedWrite) };
struct alignas(RING_SLOT_BYTES) DelayedWriteSlot {
  DelayedWrite entry[RING_ENTRIES];
};
struct DelayedWriteRing {
  DelayedWrite* tail[RING_SLOTS];  // first: a tail is read at the ring's own address
  DelayedWriteSlot slot[RING_SLOTS];
};
static_assert(sizeof(DelayedWriteSlot) == RING_SLOT_BYTES, "a slot's tail bits assume this block");
struct DelayedCallRing {
  DelayedCall slot[RING_SLOTS][RING_ENTRIES];
  uint32_t count[RING_SLOTS];
};
extern DelayedWriteRing delayed_write_ring;
extern DelayedCallRing delayed_call_ring;
extern uint32_t cur_ring_slot;
// &delayed_write_ring.tail[n & RING_SLOT_MASK] for n = 0 .. 2 * RING_SLOTS - 1: the tail of the
// slot `latency` (0 to 16) cycles on is *ring_tail_at[cur_ring_slot + latency].
extern DelayedWrite** const ring_tail_at[2 * RING_SLOTS];

// Ends the run: a ring slot would take a 65th entry.
[[noreturn]] void ring_slot_overflow();
// The stop for a handler that tests the stop itself and ends with `return ..._exit();`: a tail
// jump, where a call would keep the handler's stack frame on its every path. It never returns
// either; it is defined where the compiler does not see that (it would call, not jump to, a
// function it knows to end the run). pending_store_overflow_exit is the same.
void ring_slot_overflow_exit();

// The bytes a tail lies beyond its slot's first entry.
inline uintptr_t ring_tail_bytes(const DelayedWrite* tail) {
  return reinterpret_cast<uintptr_t>(tail) & (RING_SLOT_BYTES - 1);
}
// The slot's entries in use (0 to 64), and whether it holds none.
inline uint32_t ring_slot_entries(uint32_t slot) {
  return static_cast<uint32_t>(ring_tail_bytes(delayed_write_ring.tail[slot]) / sizeof(DelayedWrite));
}
inline bool ring_slot_empty(uint32_t slot) { return ring_tail_bytes(delayed_write_ring.tail[slot]) == 0; }
// Empties every slot of the write ring (start-up).
void clear_delayed_write_ring();

// The tail of the slot `latency` cycles on, read: where its next entry goes, and whether `entries`
// more would overflow the slot (the last new entry at or beyond entry 64: bit 10 of the tail).
// A latency is 0 to 16 (0 and 16 both name the current slot, drained 16 cycles on): the tail is
// found through ring_tail_at, the tails' addresses twice over, without a wrap of its own.
struct RingTail {
  DelayedWrite** tail;
  DelayedWrite* next;
  bool overflows(uint32_t entries = 1) const { return ring_tail_bytes(next + entries - 1) & (RING_SLOT_BYTES / 2); }
  bool empty() const { return ring_tail_bytes(next) == 0; }
};
[[gnu::always_inline]] inline RingTail ring_tail(uint32_t latency) {
  DelayedWrite** const tail = ring_tail_at[size_t{cur_ring_slot} + latency];
  return {tail, *tail};
}

// `entries` consecutive entries of the slot `latency` cycles on, for the caller to fill in order.
// It and the post forms below are always inlined: a handler file holds hundreds of posts, and a
// call would cost more than the post.
[[gnu::always_inline]] inline DelayedWrite* ring_append_writes(uint32_t latency, uint32_t entries) {
  const RingTail t = ring_tail(latency);
  if (t.overflows(entries)) ring_slot_overflow();
  *t.tail = t.next + entries;
  return t.next;
}

[[gnu::always_inline]] inline DelayedWrite* ring_append_write(uint32_t latency) { return ring_append_writes(latency, 1); }

[[gnu::always_inline]] inline void post_delayed_write(uint32_t* dst, uint32_t value, uint32_t latency) {
  DelayedWrite* e = ring_append_write(latency);
  e->dst = dst;
  e->value = value;
}
// The same for a handler that reaches the stop by a tail jump, into the slot whose tail it read
// earlier (nothing may have posted into that slot since): answers false, having posted nothing,
// where the slot is full (the handler then ends with `return ring_slot_overflow_exit();`).
[[gnu::always_inline]] inline bool try_post_into(const RingTail& t, uint32_t* dst, uint32_t value) {
  if (t.overflows()) return false;
  *t.tail = t.next + 1;
  t.next->dst = dst;
  t.next->value = value;
  return true;
}

inline uint32_t* reserve_delayed_write(uint32_t* dst, uint32_t latency) {
  DelayedWrite* e = ring_append_write(latency);
  e->dst = dst;
  e->value = 0;
  return &e->value;
}

// Two entries in one slot for a register pair: {dst} then {dst + 1}. The caller stores the low
// word through the result and the high word through the value of the next entry, which is
// result_entry(...)[1]; post_delayed_write_pair is the simple form.
[[gnu::always_inline]] inline DelayedWrite* reserve_delayed_write_pair(uint32_t* dst, uint32_t latency) {
  DelayedWrite* e = ring_append_writes(latency, 2);
  e[0].dst = dst;
  e[0].value = 0;
  e[1].dst = dst + 1;
  e[1].value = 0;
  return e;
}

// A delayed write that gives the end of the cycle it lands in work to do (saturation, staged
// unpack marks): a second entry marks work_due in that cycle.
inline void post_delayed_work(uint32_t* dst, uint32_t value, uint32_t latency) {
  post_delayed_write(dst, value, latency);
  post_delayed_write(&work_due, 1, latency);
}

[[gnu::always_inline]] inline void post_delayed_write_pair(uint32_t* dst, uint32_t low, uint32_t high, uint32_t latency) {
  DelayedWrite* e = reserve_delayed_write_pair(dst, latency);
  e[0].value = low;
  e[1].value = high;
}

// Is the slot drained at this cycle's end (the one latency 1 posts into) empty?
[[gnu::always_inline]] inline bool ring_next_slot_empty() { return ring_tail(1).empty(); }

// A latency-1 register result of the record that ends its execute packet, in a run whose loop
// allows it (engine_opts.results_at_once: the decoder then installs the handler variants that post
// this way). Written into the register at once when the slot drained at this cycle's end is empty,
// else posted into that slot as post_delayed_write posts it. The same as the post: every record of
// the packet has read its operands, the loop reads no register before that drain, and an entry
// posted earlier into the slot (which the drain would commit after the write) keeps the post.
[[gnu::always_inline]] inline void post_last_result(uint32_t* dst, uint32_t value) {
  if (ring_next_slot_empty())
    *dst = value;
  else
    post_delayed_write(dst, value, 1);
}
// The same for a register pair: {dst} then {dst + 1}.
[[gnu::always_inline]] inline void post_last_result_pair(uint32_t* dst, uint32_t low, uint32_t high) {
  if (ring_next_slot_empty()) {
    dst[0] = low;
    dst[1] = high;
  } else {
    post_delayed_write_pair(dst, low, high, 1);
  }
}

// A 40-bit long result: bits 0-31 into the even register, bits 32-39 into bits 0-7 of the odd one.
inline void post_delayed_write_long(uint32_t* dst, uint64_t value40, uint32_t latency) {
  post_delayed_write_pair(dst, static_cast<uint32_t>(value40),
                          static_cast<uint32_t>(value40 >> 32) & 0xFF, latency);
}

// A 40-bit long operand read from a pair, sign-extended to 64 bits.
inline int64_t read_long(const uint32_t* even) {
  return static_cast<int64_t>(static_cast<uint64_t>(static_cast<int8_t>(even[1] & 0xFF)) << 32 |
                              even[0]);
}

inline void post_delayed_call(Handler stage, uint32_t latency) {
  uint32_t slot = (cur_ring_slot + latency) & RING_SLOT_MASK;
  uint32_t n = delayed_call_ring.count[slot];
  if (n >= RING_ENTRIES) ring_slot_overflow();
  delayed_call_ring.count[slot] = n + 1;
  delayed_call_ring.slot[slot][n] = {stage, cur_insn, cur_insn->pc};
}

// Records saturation of the current instruction: the unit's SSR bit at once, CSR.SAT through the
// ring one cycle after a result of the given latency.
inline void record_saturation(uint32_t unit_base, uint32_t result_latency) {
  ssr_stage1 |= sat_unit_bits[unit_base + cur_insn->side];
  post_delayed_work(&sat_pending, 1, result_latency + 1);
}

// After the drain: CSR.SAT takes the posted saturation flag (every run loop).
inline void commit_saturation() {
  csr_fields.sat |= sat_pending;
  sat_pending = 0;
}
// After the drain, in the Lumet and Ferrin run loops only: the SSR stages move on.
inline void advance_ssr_stages() {
  creg.SSR |= ssr_stage2;
  ssr_stage2 = ssr_stage1;
  ssr_stage1 = 0;
}

// Commits the writes of a slot that holds any, in the order they were posted, and empties it.
inline void commit_ring_slot(uint32_t slot) {
  DelayedWrite* const end = delayed_write_ring.tail[slot];
  DelayedWrite* const first = end - ring_tail_bytes(end) / sizeof(DelayedWrite);
  const DelayedWrite* e = first;
  do {
    *e->dst = e->value;
  } while (++e != end);
  delayed_write_ring.tail[slot] = first;
}
// Advances cur_ring_slot and commits the new slot's writes, if it holds any; answers whether it
// did. Does not unpack: the run loops call unpack_dirty_control_registers where their generation
// does.
inline bool drain_delayed_writes() {
  const uint32_t slot = (cur_ring_slot + 1) & RING_SLOT_MASK;
  cur_ring_slot = slot;
  if (ring_slot_empty(slot)) return false;
  commit_ring_slot(slot);
  return true;
}
// Runs the stages of the current slot with cur_insn set to each stage's record (decoded into its
// entry again where another PC has taken it since).
void run_delayed_calls();
inline void drain_delayed_calls() {
  if (delayed_call_ring.count[cur_ring_slot]) run_delayed_calls();
}

// ---------------------------------------------------------------------------------------------
// Pending stores and packet data accesses
// ---------------------------------------------------------------------------------------------

// How a pending store reaches memory, chosen when it is queued: one element write of its size
// (write_pending_byte to write_pending_double), a block of `count` bytes (write_pending_block), or
// nothing (an element size no store has: write_pending_nothing).
struct PendingStore;
using PendingWrite = void (*)(const PendingStore& e);
void write_pending_byte(const PendingStore& e);
void write_pending_half(const PendingStore& e);
void write_pending_word(const PendingStore& e);
void write_pending_double(const PendingStore& e);
void write_pending_block(const PendingStore& e);
void write_pending_nothing(const PendingStore& e);
struct PendingStore {
  uint32_t address;
  uint8_t data[8];  // as the target stores them
  uint32_t element_count;  // set by post_pending_store; read by write_pending_block alone (bytes)
  uint32_t unit_bits;
  PendingWrite write;
};
// Two .D units, and a non-aligned store that crosses an element boundary takes two entries.
enum : uint32_t { PENDING_STORE_CAPACITY = 4 };
struct PendingStores {
  PendingStore entry[PENDING_STORE_CAPACITY];
};
extern PendingStores pending_stores;
// The entries in use (kept beside work_due: CycleWork).
inline uint32_t& pending_store_count = cycle_work.stores;

[[noreturn]] void pending_store_overflow();
// The same stop for a handler that reaches it by a tail jump (see ring_slot_overflow_exit).
void pending_store_overflow_exit();
// Would a store of the current instruction find the queue full (queue_pending_store's stop)?
inline bool pending_stores_full() { return pending_store_count >= PENDING_STORE_CAPACITY; }
// The entry for a store of the current instruction, after the entries queued before it, with the
// instruction's .D unit bit (4 or 0x40, not the data-path bits above it): write_pending_stores
// writes the .D1 stores first, and the pieces of one store in their order.
inline PendingStore& queue_pending_store() {
  if (pending_stores_full()) pending_store_overflow();
  const uint32_t at = pending_store_count;
  pending_store_count = at + 1;
  PendingStore& e = pending_stores.entry[at];
  e.unit_bits = cur_insn->unit_bits & 0xFF;
  return e;
}

// Queues a store of the current execute packet (see queue_pending_store). size * count <= 8.
void post_pending_store(const void* data, uint32_t element_size, uint32_t element_count,
                        uint32_t address);
// The element of a byte, halfword or word store.
template <uint32_t Size>
using StoreElement = std::conditional_t<Size == 1, uint8_t, std::conditional_t<Size == 2, uint16_t, uint32_t>>;
// The byte, halfword and word stores: one element, the low Size bytes of value.
template <uint32_t Size>
inline void post_pending_element(uint32_t value, uint32_t address) {
  static_assert(Size == 1 || Size == 2 || Size == 4, "one byte, halfword or word");
  const StoreElement<Size> v = static_cast<StoreElement<Size>>(value);
  PendingStore& e = queue_pending_store();
  e.address = address;
  std::memcpy(e.data, &v, Size);
  e.write = Size == 1 ? write_pending_byte : Size == 2 ? write_pending_half : write_pending_word;
}

// Writes one pending store through the memory access entry points: size 2 one 16-bit write; size
// 4 one 32-bit write (count 1) or one 64-bit write; size 1 one byte (count 1) or a block of count
// bytes; other sizes nothing.
void mem_write_elements(const void* buffer, uint32_t element_size, uint32_t count, uint32_t address);
// Writes the queued stores, those of .D1 before those of .D2 (each unit's in the order they were
// queued), and empties the queue.
void write_pending_stores();
// At the end of an execute packet, after its loads: the packet's stores, if it made any (a single
// store by its writer at once).
inline void mem_write_pending_stores() {
  const uint32_t n = pending_store_count;
  if (!n) return;
  if (n > 1) return write_pending_stores();
  pending_store_count = 0;  // the write queues nothing
  pending_stores.entry[0].write(pending_stores.entry[0]);
}

struct PacketDataAccesses {
  uint32_t address[2];
  uint32_t bank_mask[2];
  uint32_t byte_mask[2];  // 1, 3, 15 or 0xFF
  uint32_t count;
  uint32_t load_count;  // beside count: the end of a packet clears both with one store
};
extern PacketDataAccesses packet_data_accesses;

// Records a data access of the current execute packet for the bank test of the cycle loops.
// record_packet_data_access is the record alone, n the count before it (below 2).
inline void record_packet_data_access(uint32_t n, uint32_t address, uint32_t bank_mask, uint32_t byte_mask,
                                      bool is_load) {
  packet_data_accesses.address[n] = address;
  packet_data_accesses.bank_mask[n] = bank_mask;
  packet_data_accesses.byte_mask[n] = byte_mask;
  // Both counts with one 8-byte add (neither passes 2, so nothing carries into load_count).
  static_assert(offsetof(PacketDataAccesses, load_count) == offsetof(PacketDataAccesses, count) + 4,
                "load_count follows count");
  uint8_t* const counts = reinterpret_cast<uint8_t*>(&packet_data_accesses) + offsetof(PacketDataAccesses, count);
  const uint32_t step[2] = {1, is_load};
  uint64_t both, add;
  std::memcpy(&both, counts, sizeof both);
  std::memcpy(&add, step, sizeof add);
  both += add;
  std::memcpy(counts, &both, sizeof both);
}
// The record has room for two accesses, one per .D unit. A third one uses a .D unit twice: the
// loop reports that as a unit conflict once the packet's handlers have run (or lets it pass under
// -noerror), and the access itself is left out of the record (the bank test sees the first two).
inline void add_packet_data_access(uint32_t address, uint32_t bank_mask, uint32_t byte_mask, bool is_load) {
  const uint32_t n = packet_data_accesses.count;
  if (n < 2) record_packet_data_access(n, address, bank_mask, byte_mask, is_load);
}

// The same for the fast loop, which reads no more of the record than its count: the counted
// variants of the folded loads and stores.
inline void count_packet_data_access() { packet_data_accesses.count += 1; }

// ---------------------------------------------------------------------------------------------
// Loop buffer state
// ---------------------------------------------------------------------------------------------

enum : uint32_t {
  SPLOOP_IDLE = 0x01,
  SPLOOP_LOADING = 0x04,
  SPLOOP_DRAINING = 0x08,
  SPLOOP_KERNEL = 0x10,
  SPLOOP_ROWS = 64,
  SPLOOP_ROW_ENTRIES = 8,
};

struct SploopEntry {
  uint32_t stamp;  // load_cycle in which it was recorded; all ones when cleared
  uint32_t pc;
  PredecodedInstruction* insn;
  uint32_t enabled;
};

struct SploopState {
  uint32_t loop_pc;
  uint32_t restarted;
  uint32_t interrupt_pending;
  uint32_t kind;  // 0 SPLOOP, 1 SPLOOPD, 2 SPLOOPW
  uint32_t sploop_next_state;
  uint32_t sploop_state;  // SPLOOP_IDLE, _LOADING, _KERNEL, _DRAINING
  uint32_t load_cycle;
  uint32_t drain_cycle;
  uint32_t row;
  uint32_t drain_row;
  uint32_t terminating;
  uint32_t counted;
  Predicate continue_test;
  uint32_t loading;
  uint32_t issuing;
  uint32_t reloading;
  uint32_t draining;
  uint32_t drain_disables;
  uint32_t fetching;
  uint32_t post_fetching;
  uint32_t phase;
  uint32_t delay_count;
  uint32_t ii;
  uint32_t length;
  uint32_t iterations;
  uint32_t reload_at_kernel_end;
  uint32_t reload_length;
  uint32_t post_loop_point;
  uint32_t post_loop_armed;
  uint32_t post_loop_row;
  uint32_t reload_requested;
  uint32_t reload_now;
  Predicate reload_test;
  uint32_t drain_index[SPLOOP_ROWS];
  uint32_t entry_count[SPLOOP_ROWS];
  uint32_t reload_index[SPLOOP_ROWS];
  SploopEntry entries[SPLOOP_ROWS][SPLOOP_ROW_ENTRIES];
  uint32_t spmask;
  uint32_t reload_done;
  uint32_t stop_request;
  uint32_t enable_value;
  uint32_t first_cycle;
  uint32_t kernel_cycles;
};
extern SploopState sploop;

struct RegisterHistoryEntry {
  uint32_t A0, A1, A2, B0, B1, B2, ILC, RILC, IFR;
};
enum : uint32_t { REGISTER_HISTORY_SIZE = 8 };
extern RegisterHistoryEntry register_history[REGISTER_HISTORY_SIZE];
extern uint32_t interrupt_block_count;
extern uint32_t halt_request;
extern uint32_t sploop_restart;
extern uint32_t insts_executed;
extern uint32_t loop_buffer_insts;

// Writes register_history entry (spl_delay + cur_ring_slot) mod 8 from the current registers
// (defined after the options).
inline void record_register_history();

// ---------------------------------------------------------------------------------------------
// Engine words of the run loops
// ---------------------------------------------------------------------------------------------

// The cycle counts are whole numbers: 64-bit integers, turned into text only where a report, a
// trace or a profile prints them (as the decimal number of cycles).
extern uint64_t cycle_count;       // every cycle, stalls included
extern uint64_t core_cycle_count;  // cycles in which the core issued or counted down a NOP
extern uint32_t stall_status;    // stall-reason bits of the current cycle
extern uint32_t nop_counter;     // NOP cycles still to insert
extern uint64_t last_branch_cycle;  // core_cycle_count of the last branch issued (taken or not)
extern uint32_t previous_pc;          // PC of the instruction issued last
extern uint32_t packet_units;         // OR of the unit bits issued in the current cycle
extern uint32_t unit_use_table[RING_SLOTS][4];  // per ring slot: registers written, [0] A, [1] B
// The table as one run of words (row r, side s is word r * 4 + s), as the bookings index it.
inline uint32_t* unit_use_words() { return reinterpret_cast<uint32_t*>(unit_use_table); }
extern uint32_t* interrupt_mask_ptr;  // further mask of pending interrupts (reset: &ier_effective)
extern uint32_t packet_done;          // the core issued since the fetch model's last step
extern uint32_t pc_trace_on;          // PC tracing is on
extern int64_t last_interrupt_cycle;  // cycle_count - 1 at the last Control-C that printed the status
extern int64_t last_interrupt_host_ns;  // host steady-clock time (ns) of that Control-C, 0 before the first

// Bits of stall_status.
enum : uint32_t {
  STALL_L1P = 0x01,
  STALL_L1D = 0x02,
  STALL_WB = 0x04,
  STALL_XP = 0x08,
  STALL_MEM = 0x10,
  STALL_SPAN = 0x20,
  STALL_EFI = 0x40,
  STALL_AMR = 0x80,  // a circular address right after a write of AMR
};

// Branch words: a taken branch (or return) posts PC and, where the run's loop reads it
// (engine_opts.landing_flag_read), branch_landed = 1 for the cycle it lands in, and sets
// path_branch_flag and path_branch_target at once (take_branch). Only the Ferrin loops read and
// clear branch_landed; the other loops leave it as the last landing set it. Only the path profile
// reads path_branch_flag: the loop variants that can step it clear the flag at each cycle's end,
// the others leave it as the last taken branch set it (end_path_branch_cycle).
extern uint32_t branch_landed;
extern uint32_t path_branch_flag;    // a branch was taken in the current execute packet
extern uint32_t path_branch_target;  // target of the last taken branch

// 1 during exactly the cycle after an MVC to AMR commits (posted by the move).
extern uint32_t amr_just_written;

// Time-stamp counter: started by a write of TSCL, counts cycle_count from tsc_start.
extern uint64_t tsc_start;
extern uint32_t tsc_running;

// Statistics counters that handlers of this layer increment (part of the report's block).
struct EngineStats {
  uint32_t nops_executed;
  uint32_t headers_executed;
  uint32_t multicycle_nops[16];
  uint32_t cio_requests;
  uint32_t taken_branches;     // "Taken Branches executed"
  uint32_t indirect_branches;  // of those, through a register
  uint32_t loads[4];   // executed loads by width: byte, half-word, word, double-word
  uint32_t stores[4];  // executed stores, the same way
};
extern EngineStats engine_stats;

// The report's cycle and stall counters, which the run loops, interrupt entry and the memory
// models add to whatever the statistics switch.
struct StatsBlock {
  uint64_t cycles;                   // "Total cycles"
  uint32_t stall_cycles;             // "Total stall cycles" (Ferrin generations)
  uint32_t stall_by_cause[256];      // by stall_status value; [STALL_XP] cross-path, [STALL_MEM] banks
  uint32_t execute_packets;
  uint32_t ibranch_delay_slot_retarget;
  uint32_t dbranch_delay_slot_retarget;
  uint32_t issue_histogram[2048];    // cycles by unit mask of the cycle
  uint32_t interrupts[16];
  uint32_t repeated_transfers, transfers;
  uint32_t wb_write_misses, wb_merged_parallel, wb_merged, wb_submitted, wb_flushed;
  uint32_t umc_wb_requests;
  uint32_t sram_shortcut, sram_shortcut_failed;
  uint32_t pmc_blocked_out, pmc_dmc_accesses;
  uint32_t umc_busy, umc_stalled;
  uint32_t wasted_nop_stalls;
  uint32_t branch_target_refs[64], branch_target_misses[64];
};
extern StatsBlock stats_block;

// "Total cycles" moves with cycle_count in every loop (both advance by the same cycles at the same
// places), so the loops count cycle_count alone and stats_block.cycles takes the cycles since it was
// last brought up to date wherever the block is read, saved, restored or cleared: read it through
// stats_cycles(), or call sync_stats_cycles() before reading or copying the block.
extern uint64_t stats_cycles_synced_at;  // cycle_count when stats_block.cycles was last brought up to date
inline void sync_stats_cycles() {
  stats_block.cycles += cycle_count - stats_cycles_synced_at;
  stats_cycles_synced_at = cycle_count;
}
inline uint64_t stats_cycles() {
  sync_stats_cycles();
  return stats_block.cycles;
}

// Zeroes every counter of the report (stats_block, engine_stats, insts_executed, loop_buffer_insts).
void stats_clear();

// The delay slots an instruction covers itself: outside a software-pipelined loop its NOP count
// becomes the engine's NOP counter (also when its predicate is false, for the forms that say so).
inline void take_nop_cycles(uint32_t nop_cycles) {
  if (nop_cycles && (sploop.sploop_state & SPLOOP_IDLE)) nop_counter = nop_cycles;
}
inline void take_nop_cycles(const PredecodedInstruction& r) { take_nop_cycles(r.nop_cycles); }

// ---------------------------------------------------------------------------------------------
// Predicates
// ---------------------------------------------------------------------------------------------

int pred_always();
int pred_true();   // forms whose top bits are no condition (NOP and the like)
int pred_never();
int pred_loop_iterations();
// The handlers' test of their record's predicate: an unconditional record (pred_always, set at
// decode) answers without the call.
inline bool predicate_holds(const PredecodedInstruction& r) {
  return r.predicate == pred_always || r.predicate() != 0;
}
// How a handler variant treats its record's predicate. PREDICATE_TESTED: the plain handler, which
// tests it. PREDICATE_NONE: the `_always` variant, which the decoder installs only in a record
// decoded with pred_always (see DecodeTables::unconditional_variant), and which tests nothing.
// PREDICATE_NONE_LAST: the `_last` variant, the `_always` one for a record that also ends its
// execute packet in a run with engine_opts.results_at_once; its latency-1 register results go
// through post_last_result (post_result below).
enum PredicateTest : uint8_t { PREDICATE_TESTED, PREDICATE_NONE, PREDICATE_NONE_LAST };

// A register result of a handler variant at `Latency`: post_last_result for a latency-1 result of
// the `_last` variant, else a delayed write.
template <PredicateTest Test, uint32_t Latency>
[[gnu::always_inline]] inline void post_result(uint32_t* dst, uint32_t value) {
  if (Test == PREDICATE_NONE_LAST && Latency == 1)
    post_last_result(dst, value);
  else
    post_delayed_write(dst, value, Latency);
}
template <PredicateTest Test, uint32_t Latency>
[[gnu::always_inline]] inline void post_result_pair(uint32_t* dst, uint32_t low, uint32_t high) {
  if (Test == PREDICATE_NONE_LAST && Latency == 1)
    post_last_result_pair(dst, low, high);
  else
    post_delayed_write_pair(dst, low, high, Latency);
}

// A handler's work `body(record)`, done when the record's predicate holds.
// An unconditional record does it inline. A conditional one goes to an out-of-line copy that calls
// the predicate (a tail call), so the unconditional path keeps nothing across a call and needs no
// frame.
template <typename Body>
[[gnu::noinline]] void when_predicate_calls(Body body) {
  const PredecodedInstruction* r = cur_insn;
  if (r->predicate()) body(r);
}
template <PredicateTest Test = PREDICATE_TESTED, typename Body>
inline void when_predicate_holds(Body body) {
  const PredecodedInstruction* r = cur_insn;
  if (Test == PREDICATE_TESTED && r->predicate != pred_always) return when_predicate_calls(body);
  body(r);
}
extern const Predicate pred_group_plain[16];
extern const Predicate pred_group_counting[16];
extern const Predicate pred_group_privileged[16];
extern const Predicate pred_group_history[16];
extern const Predicate* pred_table;  // pred_group_plain, or pred_group_counting when profiling
// The register word a plain register predicate (pred_group_plain, B0..A0) tests, with `zero` set
// when the predicate holds for 0; null for any other predicate (counting, privileged, history,
// always, ...).
uint32_t* plain_predicate_register(Predicate p, bool& zero);

// ---------------------------------------------------------------------------------------------
// The world outside the core, as the per-cycle tick sees it
// ---------------------------------------------------------------------------------------------

// One on-chip timer: step 1 while running, 0 while halted; written through the timer registers.
struct TimerRecord {
  uint32_t step;
  uint32_t period;
  uint32_t count;
};
extern TimerRecord timer_records[3];
extern uint32_t timer_tick_mask;  // the timers advance once every mask + 1 cycles (3 or 7)
extern uint32_t efi_stall_run;
extern uint32_t edma3_divider;

// One serial port as the tick sees it; the serial-port model keeps these records (times and
// periods in CPU cycles).
enum : uint32_t {
  KSERI_PORTS = 3,
  KSERI_RX_ENABLE = 0x1,      // receiver enabled
  KSERI_RX_READY = 0x2,       // a word was received (set by the tick)
  KSERI_TX_ENABLE = 0x10000,  // transmitter enabled
};
struct KseriPort {
  uint32_t control;
  double receive_time;     // next receive
  double transmit_time;    // next transmit; -1.0 while no transmission is pending
  double next_event;       // earliest of the port's next times
  double receive_period;
  double transmit_period;
};
extern KseriPort kseri_ports[KSERI_PORTS];
extern uint32_t kseri_active;     // some port is enabled
extern double kseri_next_event;   // earliest next event over all ports

// Peripherals step through these hooks once they exist; a null hook is skipped. The EFI hook
// steps the gaskets that are present and answers non-zero while one holds the CPU (installed only
// when EFI is configured). The second-level hook steps the controller of the Lumet and Ferrin
// generations. The serial hooks move one word of a port and recompute the times (the model keeps
// kseri_active and kseri_next_event there). The event hook hands one synchronisation event to
// the older EDMA engine; the tick raises the event's interrupt itself.
extern uint32_t (*tick_efi_hook)();
extern void (*tick_l2_hook)();
extern void (*kseri_receive_hook)(uint32_t port);
extern void (*kseri_transmit_hook)(uint32_t port);
extern void (*kseri_update_timing_hook)();
extern void (*tick_edma3_hook)();
extern void (*tick_event_hook)(uint32_t event);
// Set when a peripheral hook, an enabled serial port or a running timer needs the slow path of
// tick_cycles.
extern uint32_t tick_active;

// The interrupt level of each synchronisation event (the event selector registers).
enum : uint32_t { EVENT_COUNT = 32 };
extern uint32_t event_int_map[EVENT_COUNT];

// ---------------------------------------------------------------------------------------------
// Options, addresses and hooks set by start-up
// ---------------------------------------------------------------------------------------------

// The options the engine reads, by the options' own names. The front end's option record
// (SimOptions) extends this one; start-up copies it into engine_opts once the command line is
// read, and tests set engine_opts directly.
struct EngineOptions {
  bool quiet = false;                 // -quiet, -q
  bool noerror = false;               // -noerror: unit conflicts do not stop the run
  int32_t cpu_id = -1;                // -cpu_id: CPU ID, -1 keeps the generation's own
  int32_t cpu_revision = -1;          // -cpu_id: revision, -1 keeps the generation's own
  uint32_t user_mode = 0;             // -mode: 1 user, 0 supervisor (Ferrin reset)
  uint32_t spl_delay = 4;             // -spl_delay: 3 or 4
  bool warn_code_write = false;       // -warn_code_write
  uint32_t sim_cache_size = 0x10000;  // -sim_cache_size: instruction-store entries requested
  bool mem_banks = false;             // a memory-bank model option was given
  uint32_t bank_index_mask = 0;       // bank of an access = (address >> shift) & mask
  uint32_t bank_index_shift = 0;      // 0 until an option or the reset sets it
  bool prof_requested = false;        // -prof, -path_prof, -start_prof or -stop_prof
  bool discover_calls = false;        // -discover_calls (also -conflict_graph, -conflict_sections)
  uint32_t max_prefetch = 3;          // -max_prefetch, 1 to 4: the L1P fetch model's issue tables
  bool xortrace = false;              // -xortrace: run_ferrin writes a line per issued packet
  bool time_prof = false;             // -time_prof: interval profiling
  uint64_t time_prof_interval = 0;    // -time_prof: the interval length in cycles
  uint32_t path_depth = 0;            // -path_prof: 1 to 31, 0 off
  bool pc_trace = false;              // -pc_trace
  bool pc_trace_points = false;       // a -start_pc_trace or -stop_pc_trace point exists
  uint32_t path_limit = 0;            // -path_limit: bytes the path-count tables may use, 0 no limit
  // The run's loop issues each cycle's records in packet order and reads no register between a
  // packet and the drain at its cycle's end: a packet's last record may write its latency-1
  // register results at once (post_last_result). Set by the front end with the run loop.
  bool results_at_once = false;
  // The run issues through the fast loop, where nothing between a packet's last record and the
  // packet's stores reads memory: a store that ends its packet may write at once, and, as
  // results_at_once holds too, its base update (set at start-up).
  bool stores_at_once = false;
  // The run issues through the fast loop, which reads no more of a packet's data accesses than
  // their count (the stop on a third one): the decoder installs the counted variants of the
  // folded loads and stores (set by the front end with the run loop).
  bool accesses_counted = false;
  // The run's loop reads branch_landed (the Ferrin loops and their loop buffer): the branches post
  // it with the landing. Set by the front end with the run loop (reads_branch_landed); a run that
  // does not read it decodes the _unflagged branch variants, whose landing posts PC and the end
  // of the NOP cycles alone.
  bool landing_flag_read = true;
  // Something can read the report's counts of NOPs, taken branches, loads and stores (set by the
  // front end at start-up): a run where nothing can decodes the _uncounted variants of the NOPs,
  // the branches and the fast loop's folded loads and stores, which leave those counts out.
  bool counts_read = true;
  // The run's programs can start the loop buffer (the Ferrin generations, set by the front end at
  // start-up): without it the buffer stays idle, and the decoder installs NOP variants that take
  // their cycles without testing its state.
  bool loop_buffer = true;
};
extern EngineOptions engine_opts;

// Writes register_history entry (spl_delay + cur_ring_slot) mod 8 from the current registers
// (IFR as 0 while the loop buffer's first_cycle runs down).
inline void record_register_history() {
  RegisterHistoryEntry& h = register_history[(engine_opts.spl_delay + cur_ring_slot) & 7];
  h.A0 = reg_file[0];
  h.A1 = reg_file[1];
  h.A2 = reg_file[2];
  h.B0 = reg_file[REG_B0 + 0];
  h.B1 = reg_file[REG_B0 + 1];
  h.B2 = reg_file[REG_B0 + 2];
  h.ILC = creg.ILC;
  h.RILC = creg.RILC;
  h.IFR = sploop.first_cycle ? 0 : creg.IFR;
}

extern uint32_t target_little_endian;  // 1 when the loaded program is little-endian
extern uint32_t cio_bp_addr;           // address of C$$IO$$, all ones when absent
extern uint32_t exit_bp_addr;          // address of C$$EXIT, all ones when absent
extern uint32_t prof_enabled;          // per-PC counting active now (start and stop points switch it)
// -conflict_graph: the run loops report the program-cache line (PC & cgraph_line_mask) of each
// instruction counted under profiling to cgraph_access_hook when it differs from cgraph_last_line.
// Without the graph both words are 0, so no line is ever reported.
extern uint32_t cgraph_line_mask;
extern uint32_t cgraph_last_line;
extern void (*cgraph_access_hook)(uint32_t line);

// Target memory entry points (installed by the memory model's mem_init, or by a test memory).
// mem_fetch_pointer: host pointer of the program word at an address, null outside every segment.
extern uint8_t* (*mem_fetch_pointer)(uint32_t address);
// mem_access: element access by access code. A 64-bit element is two 32-bit words in the caller's
// buffer, the word at the lower address first.
extern void (*mem_access)(void* buffer, uint32_t code, uint32_t address);
// mem_block_access: a run of bytes in either direction.
extern void (*mem_block_access)(void* buffer, uint32_t direction, uint32_t length,
                                uint32_t address);

// Access codes of mem_access: MEM_READn reads n bits, MEM_WRITEn writes them.
enum : uint32_t {
  MEM_READ8 = 0,
  MEM_READ16 = 1,
  MEM_READ32 = 2,
  MEM_READ64 = 3,
  MEM_WRITE8 = 4,
  MEM_WRITE16 = 5,
  MEM_WRITE32 = 6,
  MEM_WRITE64 = 7,
  MEM_ACCESS_CODES = 8,
};
// Directions of mem_block_access.
enum : uint32_t { MEM_BLOCK_READ = 0, MEM_BLOCK_WRITE = 1 };

// Bytes of an access code.
inline uint32_t mem_code_bytes(uint32_t code) { return 1u << (code & 3); }

// The memory that served the last plain element access, when that memory is ordinary storage
// copied in host order (a little-endian target): the loads and the pending-store writes copy an
// element that lies in it themselves and call mem_access for any other. An element of 1 << k
// bytes at address a lies in the window when a - lo < starts[k]; its bytes are at host a + delta.
// The memory model keeps the windows exact: it sets them only on its plain path (no watch point,
// trace or memory profile), only for a segment that no earlier segment overlaps, never the write
// window over memory that holds code; it empties them when a program or a test memory is
// installed and the write window when a data segment starts to hold code.
struct MemWindow {
  uint32_t lo;
  uint32_t starts[4];  // all 0: the empty window
  uintptr_t delta;
};
extern MemWindow mem_read_window;
extern MemWindow mem_write_window;
inline void clear_mem_windows() { mem_read_window = mem_write_window = MemWindow{}; }

// Element access by access code through the window of its direction: answers false, having done
// nothing, for an element outside it.
template <uint32_t Code>
inline bool mem_window_access(void* buffer, uint32_t address) {
  constexpr uint32_t k = Code & 3;
  constexpr bool write = Code >= MEM_WRITE8;
  const MemWindow& w = write ? mem_write_window : mem_read_window;
  if (address - w.lo >= w.starts[k]) return false;
  uint8_t* host = reinterpret_cast<uint8_t*>(address + w.delta);
  if (write)
    std::memcpy(host, buffer, 1u << k);
  else
    std::memcpy(buffer, host, 1u << k);
  return true;
}
// Element access by access code through the window of its direction, or mem_access.
template <uint32_t Code>
inline void mem_access_element(void* buffer, uint32_t address) {
  if (!mem_window_access<Code>(buffer, address)) mem_access(buffer, Code, address);
}

inline uint32_t byte_swap32(uint32_t v) { return __builtin_bswap32(v); }

// Index of an access width (1, 2, 4 or 8 bytes) in the load and store counters.
constexpr uint32_t access_width_index(uint32_t bytes) { return bytes == 1 ? 0 : bytes == 2 ? 1 : bytes == 4 ? 2 : 3; }

// Address-triggered event points. The front end fills the lists; the decoder chains their hooks.
struct EventPoint {
  uint32_t limit;
  uint32_t hit_count;
  uint32_t address;
  const char* ident;
  uint32_t next_hook;      // hook index the record held before this entry's hook
  Handler saved_handler;   // handler the record held before
};
struct EventPointList {
  EventPoint* entries;
  uint32_t count;
  Handler hook;  // the list's hook function
};
// In the order the decoder attaches them.
enum EventPointKind : uint32_t {
  EP_EXIT_SIM,
  EP_START_PC_TRACE,
  EP_STOP_PC_TRACE,
  EP_START_PROF,
  EP_STOP_PROF,
  EP_CLEAR_STATS,
  EP_INVALIDATE_L1P,
  EP_INVALIDATE_L1D,
  EP_INVALIDATE_L2,
  EP_START_STATS,
  EP_STOP_STATS,
  EP_PRINT_STATS,
  EP_LIST_COUNT
};
extern EventPointList event_points[EP_LIST_COUNT];
// Call discovery: call sites, return sites, call-and-return sites (in that order).
enum CallListKind : uint32_t { CALL_LIST_CALLS, CALL_LIST_RETURNS, CALL_LIST_CALL_RETURNS, CALL_LIST_COUNT };
extern EventPointList call_site_lists[CALL_LIST_COUNT];

// Record handlers that the decoder installs at fixed addresses; the front end provides them.
extern Handler cio_func_handler;  // "cio_func" at C$$IO$$
extern Handler sim_exit_handler;  // "sim_exit" at C$$EXIT; also ends a run that leaves the text
// Exit status of the end of simulation: 0, or 1 once the run has failed (it left the program's
// memory) and ends through the end-of-simulation routine all the same.
extern int sim_exit_status;

// Run-control hooks, installed by start-up by generation and options.
using ResetFn = void (*)();
using RunFn = int (*)(int, int);
extern ResetFn sim_reset_hook;  // CPU reset of the selected generation
extern RunFn sim_run_hook;      // run loop (called with -1, 1)
extern RunFn sim_step_hook;
// Fetch model (installed only when a program cache exists; empty otherwise).
extern void (*fetch_cycle_hook)(uint32_t nop_counter);
extern void (*fetch_restart_hook)();
extern void (*fetch_branch_hook)(uint32_t target);

// Runs inside the signal handlers that end the run, before they end it with _exit (set by the
// front end: the files still being written whole are removed; null: nothing). It may do only what a
// signal handler may.
extern void (*signal_end_hook)();
// Records a control transfer in the PC trace (set by the front end; null without a trace).
extern void (*pc_trace_hook)(uint32_t from, uint32_t to);
// Closes the current interval of every interval profile (set by the front end with -time_prof).
// The run loops chosen for -time_prof call it whenever cycle_count has reached the end of the
// interval, then move that end on by the interval length: one interval per check.
extern void (*interval_close_hook)();
// Records one fetched 32-byte packet in the interval profiles (set by the front end with -time_prof
// when there is no program cache; a program cache records its own fetches).
extern void (*interval_fetch_hook)(uint32_t packet_address);
// Parts of the memory system that the resets start; each hook stays null until its model exists.
// The start of the memory controllers (request queue, the queues towards the second-level memory,
// the second-level trace) that a Lumet or Ferrin reset makes when a data cache exists but no
// program cache (with a program cache, fetch_restart_hook does it).
extern void (*memsys_start_hook)();
// The data side of the memory controllers (null without them; the Lumet and Ferrin loops call
// them when a data cache exists): the per-cycle service of the data-memory controller after a
// packet or NOP cycle, and the memory stall bits of every cycle's tail.
extern void (*dmc_service_hook)();
extern void (*umc_stall_bits_hook)();
// The scheduled cache invalidation of -pemmet (installed only with -pemmet): for the program
// cache and then the data cache, each if it exists and has a period, the invalidation that is due
// at core_cycle_count.
extern void (*pemmet_invalidate_hook)();
// Stores one reset value of the Ferrin interrupt controller, by offset in its register block,
// without the effects of a program's write (no evaluation, the routing is not rebuilt).
extern void (*intc_write_hook)(uint32_t offset, uint32_t value);

// Cache objects (sim/engine/cache_object.h); null without -icache / -dcache / -l2cache. The
// decoder chooses the plain or the _l1p / _l1d handler variants from l1p_cache and l1d_cache.
struct cache;
extern cache* l1p_cache;
extern cache* l1d_cache;
extern cache* l2_cache;
// Timing accesses of the cache model or the memory controllers: (address, cache, bytes).
using CacheAccessFn = uint32_t (*)(uint32_t address, cache* c, uint32_t bytes);
extern CacheAccessFn fetch_access_hook;
extern CacheAccessFn data_read_hook;
extern CacheAccessFn data_write_hook;

// EFI accelerator sides: [0] the A side (-efi1), [1] the B side (-efi2). The gasket belongs to the
// memory system; the EFI instructions reach it through efi_gasket_ops, which start-up installs
// with the gaskets.
struct efi_gasket;
struct EfiSide {
  uint32_t present;  // an accelerator is attached
  efi_gasket* gasket;
};
extern EfiSide efi_sides[2];
struct EfiGasketOps {
  void (*send_command)(efi_gasket* g, uint32_t command);
  void (*write_word)(efi_gasket* g, uint32_t reg, uint32_t value);
  void (*write_dword)(efi_gasket* g, uint32_t reg, const uint32_t* pair);  // data 0, data 1
  void (*read_word)(efi_gasket* g, uint32_t* dest);
  void (*read_dword)(efi_gasket* g, uint32_t* dest);  // dest and the register after it
};
extern const EfiGasketOps* efi_gasket_ops;

// Resets the CPU's words to their start-up values: registers and control registers, rings,
// pending stores, loop-buffer state, the loop and branch words, the cycle counts and engine_stats.
// Options, hooks, addresses, the world outside the core and the store keep theirs.
void clear_engine_state();

// ---------------------------------------------------------------------------------------------
// Instruction store operations
// ---------------------------------------------------------------------------------------------


// The entry count for a requested size: the next power of two (unchanged when it is one); 0 when
// no usable store results (a request of 0 or above 2^31).
uint32_t insn_store_entry_count(uint64_t requested);
// Creates the store (and, when profiling is requested, the per-PC statistics table and the switch
// to the counting predicates). Ends the run when the memory cannot be had.
void alloc_instruction_store();
// Releases the store and the statistics table (their records' operand blocks and nodes are the
// caller's).
void free_instruction_store();
// The host bytes alloc_instruction_store takes for the current size and profiling choice (all of
// them in use once the run has written every record); for a size above 2^31 the bytes of the
// 2^32 entries it asks for.
uint64_t insn_store_bytes();
// Finds or inserts the statistics node of a PC.
PcStats* get_pc_stats(uint32_t pc, uint32_t insn_id);
// Called for every write into code: warns when asked, invalidates the entries it covers.
void check_instruction_memory_write(uint32_t address, uint32_t size);
// Drops the packet facts of every record and counts decodes from 1 again (when the count comes
// round to 0).
void forget_packet_facts();
// Every decode counts itself: a record's fields may have changed, so no packet facts kept before
// hold any longer.
inline void count_decode() {
  if (++decode_serial == 0) forget_packet_facts();
}
// The two addresses messages name. They are equal while a handler of an ordinary packet runs and
// differ after the packet (its stores, the tick, the later stages) and in the loop buffer, which
// replays records while PC stays on the loop's fetch position.
// The program counter (PC): what the memory model, the peripherals and the tick name.
inline uint32_t get_current_pc() { return PC; }
// The address of the instruction being executed (PC before any record is current): what the
// handlers, predicates and stages name about their own instruction.
inline uint32_t current_record_pc() { return cur_insn ? cur_insn->pc : PC; }

// The handler of empty and invalidated entries: decodes the PC, then runs the new handler.
void decode_and_execute();
