// Handlers of the returns through IRP, NRP and ARP: each jumps to the return register's address
// six cycles after issue (five delay slots); the interrupt returns also restore the saved task
// state. The _l1p variants also tell the program cache's fetch model.
#include <cstdint>

#include "sim/engine/engine_state.h"
#include "sim/engine/run_loop.h"
#include "sim/isa/br_handlers.h"
#include "sim/isa/int_handlers.h"

namespace {

using Insn = PredecodedInstruction;

// The common start: every return counts as a branch for the interrupt-blocking test, even a
// squashed one. False when the predicate squashes it.
inline bool return_taken(const Insn* i, uint32_t reg, uint32_t& target) {
  last_branch_cycle = core_cycle_count;
  if (!predicate_holds(*i)) return false;
  ++engine_stats.taken_branches;
  ++engine_stats.indirect_branches;
  target = reg & i->const1;
  return true;
}

// The PC trace records the transfer while tracing is on.
inline void trace_transfer(const Insn* i, uint32_t target) {
  if (pc_trace_on) pc_trace_hook(i->pc, target);
}

template <bool Fetch>
void return_from_interrupt() {
  const Insn* i = cur_insn;
  uint32_t target;
  if (!return_taken(i, creg.IRP, target)) return;
  post_delayed_write(&creg.TSR, creg.ITSR, BRANCH_LATENCY);
  post_delayed_work(&creg_dirty_staged, CREG_CSR | CREG_TSR, BRANCH_LATENCY);
  const uint32_t pgie = csr_fields.pgie;
  post_delayed_write(&csr_fields.gie, pgie, 1);
  post_delayed_write(&creg.gie_check, pgie, 2);
  trace_transfer(i, target);
  if (Fetch) fetch_branch_hook(target);
  post_delayed_write(&tsr_fields.intr, 0, BRANCH_LATENCY);
  take_branch(target);
  post_delayed_write(&sploop_restart, 1, BRANCH_LATENCY);
  if (creg.IRP & 1u) post_delayed_write(&halt_request, 4, BRANCH_LATENCY);
}

template <bool Fetch>
void return_through_arp() {
  const Insn* i = cur_insn;
  uint32_t target;
  if (!return_taken(i, creg.ARP, target)) return;
  trace_transfer(i, target);
  if (Fetch) fetch_branch_hook(target);
  take_branch(target);
  post_delayed_write(&tsr_fields.intr, 0, BRANCH_LATENCY);
}

template <bool Fetch>
void return_from_nmi() {
  const Insn* i = cur_insn;
  uint32_t target;
  if (!return_taken(i, creg.NRP, target)) return;
  post_delayed_write(&creg.TSR, creg.NTSR, BRANCH_LATENCY);
  post_delayed_work(&creg_dirty_staged, CREG_CSR | CREG_TSR, BRANCH_LATENCY);
  // NMIE is set again.
  const uint32_t ier = creg.IER | 2u;
  post_delayed_write(&creg.IER, ier, 1);
  post_delayed_write(&creg.ier_effective, ier, 2);
  trace_transfer(i, target);
  if (Fetch) fetch_branch_hook(target);
  post_delayed_write(tsr_fields.gee ? &tsr_fields.exc : &tsr_fields.intr, 0, BRANCH_LATENCY);
  take_branch(target);
  post_delayed_write(&sploop_restart, 1, BRANCH_LATENCY);
}

}  // namespace

void exec_b_nrp_S_l1p() { return return_from_nmi<true>(); }
void exec_b_nrp_S() { return return_from_nmi<false>(); }
void exec_b_irp_S_l1p() { return return_from_interrupt<true>(); }
void exec_b_irp_S() { return return_from_interrupt<false>(); }
void exec_b_arp_S_l1p() { return return_through_arp<true>(); }
void exec_b_arp_S() { return return_through_arp<false>(); }
