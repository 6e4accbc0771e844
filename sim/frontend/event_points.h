// Address-triggered actions: twelve lists of event points filled by the options and
// resolved after loading. The decoder attaches a list's hook to the pre-decoded record of
// every instruction whose address carries one of its entries; the hook counts passes,
// fires the list's action on the chosen pass and then runs the handler it replaced.
//
// The lists themselves (`event_points`, `EventPoint`, the list numbers EP_*) are engine
// state; this part owns their storage, their filling and their hooks.
#pragma once

#include <cstdint>
#include <string>

#include "sim/engine/engine_state.h"

constexpr unsigned EVENT_LIST_CAPACITY = 1024;

// The option name of each list.
const char* event_list_option(EventPointKind list);

// Adds an entry (the parser does this). A full list ends the run with status -1.
void event_point_add(EventPointKind list, uint32_t address, const std::string& identifier, uint32_t limit);

// Empties every list and installs the hooks.
void event_points_reset();

// Turns identifiers into addresses after loading: first the -entry_pt identifier, then the
// lists. An identifier that is not a function name ends the run.
void resolve_event_points();

// The hook of a list: counts the pass on the entry at cur_insn's hook index, fires Action
// when the count reaches the limit, then runs the handler it replaced and puts itself back.
template <EventPointKind List, void (*Action)()>
void event_hook() {
  PredecodedInstruction* r = cur_insn;
  const uint32_t j = r->hook_index;
  EventPoint& e = event_points[List].entries[j];
  if (e.hit_count == e.limit) {
    e.hit_count = 0;
    Action();
  } else {
    ++e.hit_count;
  }
  r->hook_index = e.next_hook;
  r->handler = e.saved_handler;
  r->handler();
  r->handler = event_hook<List, Action>;
  r->hook_index = j;
}

// Zeroes the statistics counters and the statistics of every cache that exists.
void clear_statistics();


// Actions of the lists whose effect lives here.
void action_clear_stats();
void action_invalidate_l1p();
void action_invalidate_l1d();
void action_invalidate_l2();
void action_start_pc_trace();
void action_stop_pc_trace();
void action_start_prof();
void action_stop_prof();
