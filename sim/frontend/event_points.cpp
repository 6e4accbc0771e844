/*
 * Keeps the storage of the event point lists and makes their entries act on the run.
 * event_points_reset must come first, since it ties each list to its storage and hook;
 * event_point_add then fills the lists, and resolve_event_points turns names into addresses once a
 * program is loaded. During the run a hook counts arrivals at its entry, fires the list's action
 * when the limit is reached and passes control to the handler it replaced.
 */
#include "sim/frontend/event_points.h"

#include <cstring>
#include <initializer_list>

#include "sim/engine/sim_report.h"
#include "sim/frontend/engine_pending.h"
#include "sim/memsys/cache.h"
#include "sim/frontend/pc_trace.h"
#include "sim/frontend/program_info.h"
#include "sim/frontend/sim_messages.h"
#include "sim/frontend/sim_options.h"
#include "sim/frontend/stats_report.h"
#include "sim/engine/run_loop.h"

namespace {

EventPoint event_storage[EP_LIST_COUNT][EVENT_LIST_CAPACITY];

// Indexed by list number, so the order must follow EventPointKind, as must the hook table in
// event_points_reset.
const char* const list_options[EP_LIST_COUNT] = {
    "-exit_sim",       "-start_pc_trace", "-stop_pc_trace",  "-start_prof",
    "-stop_prof",      "-clear_stats",    "-invalidate_l1p", "-invalidate_l1d",
    "-invalidate_l2",  "-start_stats",    "-stop_stats",     "-print_stats",
};

// The exit hook: when it fires the run ends; otherwise it passes the instruction on.
void exit_sim_hook() {
  // Held in a local so that the lines after the handler restore this record even if the handler
  // moves cur_insn.
  PredecodedInstruction* r = cur_insn;
  const uint32_t j = r->hook_index;
  EventPoint& e = event_points[EP_EXIT_SIM].entries[j];
  // As many passes as the limit go by first: with limit 2 the counts 0 and 1 pass, and the third
  // arrival ends the run before the instruction there executes.
  if (e.hit_count == e.limit) {
    e.hit_count = 0;
    exec_sim_exit();
  }
  ++e.hit_count;
  // The saved handler may be another list's hook on the same record, which reads its own entry
  // number from hook_index, so that number must be in place before the call.
  r->hook_index = e.next_hook;
  r->handler = e.saved_handler;
  r->handler();
  r->handler = exit_sim_hook;
  r->hook_index = j;
}


}  // namespace

const char* event_list_option(EventPointKind list) { return list_options[list]; }

void event_point_add(EventPointKind list, uint32_t address, const std::string& identifier, uint32_t limit) {
  EventPointList& l = event_points[list];
  if (l.count >= EVENT_LIST_CAPACITY)
    startup_fail(-1, "Error: Too many %s points (> %u)\n", list_options[list], EVENT_LIST_CAPACITY);
  EventPoint& e = l.entries[l.count++];
  e = EventPoint{};
  e.limit = limit;
  e.address = address;
  // The entry owns this copy until event_points_reset frees it; null marks an entry whose address
  // is already final.
  e.ident = identifier.empty() ? nullptr : strdup(identifier.c_str());
}

void event_points_reset() {
  static const Handler hooks[EP_LIST_COUNT] = {
      exit_sim_hook,
      event_hook<EP_START_PC_TRACE, action_start_pc_trace>,
      event_hook<EP_STOP_PC_TRACE, action_stop_pc_trace>,
      event_hook<EP_START_PROF, action_start_prof>,
      event_hook<EP_STOP_PROF, action_stop_prof>,
      event_hook<EP_CLEAR_STATS, action_clear_stats>,
      event_hook<EP_INVALIDATE_L1P, action_invalidate_l1p>,
      event_hook<EP_INVALIDATE_L1D, action_invalidate_l1d>,
      event_hook<EP_INVALIDATE_L2, action_invalidate_l2>,
      event_hook<EP_START_STATS, stats_restore>,
      event_hook<EP_STOP_STATS, stats_save>,
      event_hook<EP_PRINT_STATS, print_statistics>,
  };
  for (unsigned k = 0; k < EP_LIST_COUNT; ++k) {
    EventPointList& l = event_points[k];
    // Only entries below the count were ever written (event_point_add writes the next one whole):
    // clearing them leaves the storage as the program started with it, untouched beyond.
    for (uint32_t i = 0; i < l.count; ++i) {
      // Must precede the overwrite, which drops the only pointer to the copy; free accepts the
      // null of an entry without a name.
      free(const_cast<char*>(event_storage[k][i].ident));
      event_storage[k][i] = EventPoint{};
    }
    l.entries = event_storage[k];
    l.count = 0;
    l.hook = hooks[k];
  }
}

namespace {

// The entry address of a function, or the end of the run.
uint32_t resolve_identifier(const char* name, bool entry_point = false) {
  const char* file = nullptr;
  uint32_t low = 0, last = 0, entry = 0;
  if (program_function_lookup(program, name, &file, &low, &last, &entry)) return entry;
  return symbol_lookup_name(name, entry_point);
}

}  // namespace

void resolve_event_points() {
  if (!sim_opts.entry_identifier.empty()) {
    sim_opts.entry_override = resolve_identifier(sim_opts.entry_identifier.c_str(), true);
    sim_opts.has_entry_override = true;
  }
  // When several names cannot be resolved, this order decides which one is met first.
  static const EventPointKind order[] = {
      EP_STOP_PC_TRACE, EP_START_PC_TRACE, EP_STOP_PROF,      EP_START_PROF,
      EP_STOP_STATS,    EP_INVALIDATE_L1P, EP_INVALIDATE_L1D, EP_INVALIDATE_L2,
      EP_START_STATS,   EP_CLEAR_STATS,    EP_PRINT_STATS,    EP_EXIT_SIM,
  };
  for (EventPointKind id : order) {
    EventPointList& l = event_points[id];
    for (uint32_t i = 0; i < l.count; ++i)
      if (l.entries[i].ident) l.entries[i].address = resolve_identifier(l.entries[i].ident);
  }
}

// ---------------------------------------------------------------------------------------
// Actions

void clear_statistics() {
  stats_clear();
  // Only the counters are reset; the cached lines stay. A cache that is not configured is null and
  // skipped.
  for (cache* c : {l1p_cache, l1d_cache, l2_cache})
    if (c) c->stats = cache_stats{};
}

void action_clear_stats() { clear_statistics(); }

void action_invalidate_l1p() { cache_writeback_invalidate_all(l1p_cache); }
void action_invalidate_l1d() { cache_writeback_invalidate_all(l1d_cache); }
void action_invalidate_l2() { cache_invalidate_all(l2_cache); }

void action_start_pc_trace() {
  // Must run before the last time is overwritten: with last 100 and cycle 250, previous becomes
  // 100 and last 250.
  pc_trace.previous_transfer_time = pc_trace.last_transfer_time;
  pc_trace_on = 1;
  pc_trace.last_transfer_time = static_cast<int64_t>(cycle_count);
}

void action_stop_pc_trace() { pc_trace_stop(); }

void action_start_prof() { prof_enabled = 1; }
void action_stop_prof() { prof_enabled = 0; }

