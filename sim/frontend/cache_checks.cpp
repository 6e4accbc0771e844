#include "sim/frontend/cache_checks.h"

#include <cstdio>
#include <cstdlib>

#include "sim/engine/engine_state.h"
#include "sim/frontend/program_info.h"
#include "sim/frontend/sim_messages.h"

namespace {

bool l2_from_banks = false;

bool any_l2_bank() {
  for (const CacheOption& bank : sim_opts.l2bank)
    if (bank.exists) return true;
  return false;
}

void add_shadow(CacheOption* cache) {
  if (!cache || !cache->exists || cache->size == 0) return;
  cache->has_shadow = true;
  cache->shadow_associativity = cache->line_size ? cache->size / cache->line_size : 0;
}

}  // namespace

CacheOption* second_level_cache() {
  if (l2_from_banks) return sim_opts.l2bank[0].exists ? &sim_opts.l2bank[0] : nullptr;
  return sim_opts.l2cache.exists ? &sim_opts.l2cache : nullptr;
}

void check_cache_options() {
  l2_from_banks = false;
  if (any_l2_bank()) {
    if (sim_opts.l2cache.exists) startup_fail(1, "Error: cannot specify both -l2cache and -l2cacheN\n");
    l2_from_banks = true;
  }
  CacheOption* l2 = second_level_cache();
  if (l2 && sim_opts.l2_pseudo_lru && l2->associativity != 4)
    startup_fail(1, "L2 Pseudo LRU only valid if associativity is 4!\n");
  if (sim_opts.conflict_miss) {
    add_shadow(&sim_opts.dcache);
    add_shadow(&sim_opts.icache);
    add_shadow(l2);
  }
}

namespace {

// Capacities of the engine's call-site lists, grown 16 records at a time.
uint32_t call_site_capacity[CALL_LIST_COUNT];

void add_site(CallListKind kind, uint32_t address, const char* what) {
  EventPointList& list = call_site_lists[kind];
  if (list.count == call_site_capacity[kind]) {
    uint32_t capacity = call_site_capacity[kind] + 16;
    void* grown = realloc(list.entries, capacity * sizeof(EventPoint));
    if (!grown) sim_fatal("internal memory allocation error - %s()\n", what);
    list.entries = static_cast<EventPoint*>(grown);
    call_site_capacity[kind] = capacity;
  }
  list.entries[list.count++] = EventPoint{0, 0, address, nullptr, 0, nullptr};
}

}  // namespace

void discover_calls() {
  if (!sim_opts.calls) return;
  BranchSite* sites = nullptr;
  uint32_t n = program_branch_sites(program, &sites);
  if (n == 0 && !sim_opts.discover_calls) {
    printf("WARNING: No CALL/RETURN information available\n");
    sim_opts.discover_calls = true;
  }
  for (uint32_t i = 0; i < n; ++i) {
    switch (sites[i].kind) {
      case 0: add_site(CALL_LIST_RETURNS, sites[i].address, "add_return"); break;
      case 1: add_site(CALL_LIST_CALLS, sites[i].address, "add_call"); break;
      case 2: add_site(CALL_LIST_CALL_RETURNS, sites[i].address, "add_call"); break;
      default: break;
    }
  }
  free(sites);
}
