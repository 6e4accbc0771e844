// Address-hook trampolines: the decoder puts one in place of a record's handler (saving the
// handler and the hook chain index in the list entry); the trampoline does its action, runs what
// it replaced and puts itself back, so several hooks chain on one instruction.
#include "sim/isa/br_handlers.h"

namespace {

enum Action { START_TRACE, STOP_TRACE, CALL_SITE };

template <Action A>
void act() {
  if (A == START_TRACE) {
    pc_trace_on = 1;
    pc_trace_restart_hook();
  } else if (A == STOP_TRACE) {
    pc_trace_flush_hook();
    pc_trace_on = 0;
  }
}

template <Action A>
void trampoline(const EventPointList& list, Handler self) {
  PredecodedInstruction* const r = cur_insn;
  const uint32_t index = r->hook_index;
  EventPoint& e = list.entries[index];
  if (A != CALL_SITE) {
    if (e.hit_count == e.limit) {
      e.hit_count = 0;
      act<A>();
    } else {
      e.hit_count++;
    }
  }
  r->hook_index = e.next_hook;
  r->handler = e.saved_handler;
  r->handler();
  r->handler = self;
  r->hook_index = index;
  if (A == CALL_SITE && predicate_holds(*r)) cgraph_reference_hook(path_branch_target);
}

}  // namespace

void hook_start_pc_trace() {
  return trampoline<START_TRACE>(event_points[EP_START_PC_TRACE], hook_start_pc_trace);
}
void hook_stop_pc_trace() {
  return trampoline<STOP_TRACE>(event_points[EP_STOP_PC_TRACE], hook_stop_pc_trace);
}
void hook_call_site() {
  return trampoline<CALL_SITE>(call_site_lists[CALL_LIST_CALLS], hook_call_site);
}
void hook_return_site() {
  return trampoline<CALL_SITE>(call_site_lists[CALL_LIST_RETURNS], hook_return_site);
}
void hook_call_return_site() {
  return trampoline<CALL_SITE>(call_site_lists[CALL_LIST_CALL_RETURNS], hook_call_return_site);
}
