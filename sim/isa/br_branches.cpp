// Branch handlers: displacement, register, with NOP cycles, decrement-and-test, call with
// return address, and the return from a non-maskable interrupt.
#include "sim/isa/br_handlers.h"

#include "sim/engine/decoder.h"

namespace {
void no_action() {}
int no_answer(uint32_t) { return 0; }
int no_answer2(uint32_t, uint32_t) { return 0; }
void no_reference(uint32_t) {}
}  // namespace

void (*pc_trace_restart_hook)() = no_action;
void (*pc_trace_flush_hook)() = no_action;
int (*program_is_function_entry_hook)(uint32_t address) = no_answer;
int (*program_same_function_hook)(uint32_t a, uint32_t b) = no_answer2;
void (*cgraph_reference_hook)(uint32_t target) = no_reference;

namespace {

enum Form { DISPLACEMENT, REGISTER };

// What a variant does besides the branch (chosen at decode, sim/isa/decode_s_unit.cpp): tell the
// fetch model (L1P); leave branch_landed out of the landing (UNFLAGGED, for the loops that do not
// read it); tell the PC trace and keep the path words (WATCHED, whose landing always posts
// branch_landed); discover calls (CALLS, which also watches); leave the taken-branch counts out
// (UNCOUNTED, for the runs where nothing reads them).
enum Variant : unsigned { PLAIN = 0, L1P = 1, WATCHED = 2, CALLS = 4 | WATCHED, UNFLAGGED = 8, UNCOUNTED = 16 };

// Call discovery of the conflict graph (the _calls variants): a displacement branch marked as a
// call site; a register branch marked as a call or return site, or one into a function entry or
// within one function.
template <Form F>
void discover_call(const PredecodedInstruction& r, uint32_t target) {
  if (F == DISPLACEMENT) {
    if (r.call_mark == 1) cgraph_reference_hook(target);
  } else if (r.call_mark == 1 || r.call_mark == 2 || program_is_function_entry_hook(target) ||
             program_same_function_hook(r.pc, target)) {
    cgraph_reference_hook(target);
  }
}

// The landing of a taken branch while PC tracing is on: the trace sees the transfer first, then
// the fetch model, then the landing is posted. Out of line, so that the untraced branch needs no
// frame of its own (a branch with nothing left to do ends with a jump to it).
template <bool L1p>
[[gnu::noinline]] void land_traced(uint32_t pc, uint32_t target) {
  pc_trace_hook(pc, target);
  if (L1p) fetch_branch_hook(target);
  take_branch(target);
}

// Steps of every taken branch: statistics, trace, fetch model, the landing (with the path words
// where watched) and the call discovery of the conflict graph.
template <Form F, unsigned V>
inline void take(const PredecodedInstruction& r, uint32_t target) {
  constexpr bool L1p = (V & L1P) != 0, Calls = (V & CALLS) == CALLS;
  if (!(V & UNCOUNTED)) {
    engine_stats.taken_branches++;
    if (F == REGISTER) engine_stats.indirect_branches++;
  }
  if ((V & WATCHED) && pc_trace_on && pc_trace_hook) {
    if (!Calls) return land_traced<L1p>(r.pc, target);
    land_traced<L1p>(r.pc, target);
  } else {
    if (L1p) fetch_branch_hook(target);
    if (V & WATCHED)
      take_branch(target);
    else
      post_branch_landing<(V & UNFLAGGED) == 0>(target);
  }
  if (Calls) discover_call<F>(r, target);
}

// How a branch tests its condition: through the record's predicate, or, for a plain register
// condition (chosen at decode), by reading the register src1 designates itself.
enum Condition { PREDICATE, IF_NONZERO, IF_ZERO };

template <Condition C>
inline bool condition_holds(const PredecodedInstruction& r) {
  if (C == IF_NONZERO) return *r.src1 != 0;
  if (C == IF_ZERO) return *r.src1 == 0;
  return predicate_holds(r);
}

// The record is read through cur_insn again after each call (the predicate, the trace): no hook
// moves cur_insn, and the untraced path then keeps nothing across a call.
template <Form F, bool Nop, Condition C, unsigned V>
void branch() {
  last_branch_cycle = core_cycle_count;
  if (condition_holds<C>(*cur_insn)) {
    const PredecodedInstruction& r = *cur_insn;
    const uint32_t target = F == DISPLACEMENT ? r.const0 : *r.src2 & r.const1;
    if (!Nop) return take<F, V>(r, target);
    take<F, V>(r, target);
  }
  if (Nop) take_nop_cycles(*cur_insn);  // the NOP part of bnop and bnop_r
}

// bdec and bpos branch while the tested register is not negative; bdec also counts it down (and
// writes it back unchanged once it is negative).
template <bool Decrement, unsigned V>
void branch_on_register() {
  const PredecodedInstruction& r = *cur_insn;
  last_branch_cycle = core_cycle_count;
  if (!predicate_holds(r)) return;
  const uint32_t v = *r.dst;
  const bool taken = static_cast<int32_t>(v) >= 0;
  if (taken) take<DISPLACEMENT, V>(r, r.const0);
  if (Decrement) post_delayed_write(r.dst, taken ? v - 1 : v, 1);
}

// The record at an address, decoded when the store does not hold it.
PredecodedInstruction& record_at(uint32_t address, int for_execution) {
  cur_insn = insn_store_entry(address);
  if (cur_insn->pc != address) decode_instruction(address, for_execution);
  return *cur_insn;
}

// Return address of callp: the first instruction after its execute packet, past a compact
// header. Looking ahead may decode into (and replace) the callp's own store entry, so the caller
// reads everything it needs from the record first and puts the callp back into its entry
// afterwards.
uint32_t callp_return_address(uint32_t pc, uint32_t length, uint32_t p_bit) {
  uint32_t a = pc + length;
  if (p_bit) {
    const PredecodedInstruction* n = &record_at(a, 1);
    while (n->p_bit) {
      a += n->length;
      n = &record_at(a, 1);
    }
    a = n->pc + n->length;
  }
  const PredecodedInstruction& next = record_at(a, 0);
  if (next.insn_id == INSN_COMPACT_HEADER) a += next.length;
  return a;
}

template <unsigned V>
void callp() {
  PredecodedInstruction* const self = cur_insn;
  last_branch_cycle = core_cycle_count;
  take<DISPLACEMENT, V>(*self, self->const0);
  uint32_t* const link = self->dst;
  const uint8_t nops = self->nop_cycles;
  const uint32_t pc = self->pc;
  const uint32_t ret = callp_return_address(pc, self->length, self->p_bit);
  cur_insn = self;
  // A store so small that the look-ahead took the callp's own entry: the loop that issued it reads
  // the record again (its length, parallel bit, units) once the handler returns.
  if (self->pc != pc) decode_instruction(pc, 1);
  post_delayed_write(link, ret, 2);
  take_nop_cycles(nops);
}

// Each branch form, of a variant.
template <unsigned V> void b() { return branch<DISPLACEMENT, false, PREDICATE, V>(); }
template <unsigned V> void b_if_nonzero() { return branch<DISPLACEMENT, false, IF_NONZERO, V>(); }
template <unsigned V> void b_if_zero() { return branch<DISPLACEMENT, false, IF_ZERO, V>(); }
template <unsigned V> void b_r() { return branch<REGISTER, false, PREDICATE, V>(); }
template <unsigned V> void bnop() { return branch<DISPLACEMENT, true, PREDICATE, V>(); }
template <unsigned V> void bnop_r() { return branch<REGISTER, true, PREDICATE, V>(); }
template <unsigned V> void bdec() { return branch_on_register<true, V>(); }
template <unsigned V> void bpos() { return branch_on_register<false, V>(); }

}  // namespace

// The ten variants of the handler h of a branch form.
#define DEFINE_BRANCH_VARIANTS(h, form)                                                    \
  void h() { return form<PLAIN>(); }                                                       \
  void h##_l1p() { return form<L1P>(); }                                                   \
  void h##_unflagged() { return form<UNFLAGGED>(); }                                       \
  void h##_l1p_unflagged() { return form<L1P | UNFLAGGED>(); }                             \
  void h##_unflagged_uncounted() { return form<UNFLAGGED | UNCOUNTED>(); }                 \
  void h##_l1p_unflagged_uncounted() { return form<L1P | UNFLAGGED | UNCOUNTED>(); }       \
  void h##_watched() { return form<WATCHED>(); }                                           \
  void h##_l1p_watched() { return form<L1P | WATCHED>(); }                                 \
  void h##_calls() { return form<CALLS>(); }                                               \
  void h##_l1p_calls() { return form<L1P | CALLS>(); }
DEFINE_BRANCH_VARIANTS(exec_b_S, b)
DEFINE_BRANCH_VARIANTS(exec_b_if_nonzero_S, b_if_nonzero)
DEFINE_BRANCH_VARIANTS(exec_b_if_zero_S, b_if_zero)
DEFINE_BRANCH_VARIANTS(exec_b_r_S, b_r)
DEFINE_BRANCH_VARIANTS(exec_bnop_S, bnop)
DEFINE_BRANCH_VARIANTS(exec_bnop_r_S, bnop_r)
DEFINE_BRANCH_VARIANTS(exec_bdec_S, bdec)
DEFINE_BRANCH_VARIANTS(exec_bpos_S, bpos)
DEFINE_BRANCH_VARIANTS(exec_callp_S, callp)
#undef DEFINE_BRANCH_VARIANTS
