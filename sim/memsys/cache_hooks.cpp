/*
 * Defines the cache pointers and the access hooks, which start at do-nothing stubs so that callers
 * need no null test.
 */
#include "sim/memsys/cache_hooks.h"

namespace {
uint32_t no_data_timing(uint32_t, Cache*, uint32_t) { return 0; }
void no_fetch_branch(uint32_t) {}
}  // namespace

Cache* l1p_cache;
Cache* l1d_cache;
uint32_t (*data_read_hook)(uint32_t address, Cache* cache, uint32_t bytes) = no_data_timing;
uint32_t (*data_write_hook)(uint32_t address, Cache* cache, uint32_t bytes) = no_data_timing;
void (*fetch_branch_hook)(uint32_t target) = no_fetch_branch;
