#include "sim/frontend/cache_checks.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "sim/engine/engine_state.h"
#include "sim/memsys/cache.h"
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
  cache->shadow_associativity = cache->size / cache->line_size;
}

// The cache object an option asked for: geometry, regions, timing and periodic invalidation.
// Mode caches (-l2cacheN) are made without line storage and given their own here.
cache* make_cache(const CacheOption& o) {
  cache_config.quellan_requested = o.quellan;
  cache* c = cache_create(o.size, o.line_size, o.associativity, o.write_allocate, o.flag1, o.flag2);
  if (!c->lines) cache_alloc_lines(&c->lines, cache_line_count(c));
  for (const CacheRegion& r : o.regions) cache_add_region(c, r.base, r.size, r.attribute);
  c->miss_penalty = o.miss_penalty;
  c->access_cycles = o.second_timing;
  if (o.invalidate) {
    c->inv_enabled = 1;
    c->inv_period = o.inv_interval.base;
    c->inv_period_range = o.inv_interval.range;
    c->inv_base = o.inv_start.base;
    c->inv_base_range = o.inv_start.range;
    c->inv_blocks = o.inv_count.base;
    c->inv_blocks_range = o.inv_count.range;
    c->inv_chunk = o.inv_run.base;
    c->inv_chunk_range = o.inv_run.range;
  }
  return c;
}

// A conflict-miss shadow: fully associative, the same capacity and line size.
void make_shadow(cache* c, const CacheOption& o) {
  if (!c || !o.has_shadow) return;
  cache_config.quellan_requested = sim_opts.quellan_l2_lru_bug || sim_opts.quellan_l2_sram_bug;
  c->shadow = cache_create(o.size, o.line_size, o.shadow_associativity, o.write_allocate, 0, 1);
}

}  // namespace

CacheOption* second_level_cache() {
  if (l2_from_banks) return sim_opts.l2bank[0].exists ? &sim_opts.l2bank[0] : nullptr;
  return sim_opts.l2cache.exists ? &sim_opts.l2cache : nullptr;
}

void check_cache_options() {
  // The run loops take the periodic invalidation only under -pemmet: say so where it would be lost.
  if ((sim_opts.icache.invalidate || sim_opts.dcache.invalidate) && !sim_opts.pemmet)
    fputs("Warning: -invalidate has no effect without -pemmet\n", stderr);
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

  // The objects, in the order the options made them: program, data, second level, mode caches.
  if (sim_opts.icache.exists) l1p_cache = make_cache(sim_opts.icache);
  if (sim_opts.dcache.exists) l1d_cache = make_cache(sim_opts.dcache);
  if (sim_opts.l2cache.exists) l2_cache = make_cache(sim_opts.l2cache);
  for (uint32_t n = 0; n < L2_MODE_CACHES; ++n)
    if (sim_opts.l2bank[n].exists) l2_mode_caches[n] = make_cache(sim_opts.l2bank[n]);
  if (l2_from_banks) l2_cache = l2_mode_caches[0];
  make_shadow(l1d_cache, sim_opts.dcache);
  make_shadow(l1p_cache, sim_opts.icache);
  if (l2) make_shadow(l2_cache, *l2);

  // The Quellan paths serve 4-way caches of at least 4 sets; every cache that cache_mode can make
  // the second level must be one.
  if (cache_access_fns[L2_PROGRAM] == l2_program_access_quellan) {
    for (cache* c : {sim_opts.l2cache.exists ? l2_cache : nullptr, l2_mode_caches[0], l2_mode_caches[1],
                     l2_mode_caches[2], l2_mode_caches[3], l2_mode_caches[4], l2_mode_caches[5],
                     l2_mode_caches[6], l2_mode_caches[7]})
      if (c)
        if (const char* error = cache_quellan_error(c)) startup_fail(1, "Error: %s\n", error);
  }
  if (sim_opts.l2_power_down)
    l2_power_down_init(sim_opts.l2pd_count, sim_opts.l2pd_size, sim_opts.l2pd_p, sim_opts.l2pd_q);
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
