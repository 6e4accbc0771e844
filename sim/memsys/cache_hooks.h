// The entry points through which loads, stores, branches and fetches reach the timing models of
// the caches. Until the cache models exist there is no cache object (the null pointers select
// the untimed handler variants at decode time) and every hook does nothing.
#pragma once

#include <cstdint>

struct Cache;  // a cache object (program, data or second level)

extern Cache* l1p_cache;  // null: no program-cache model
extern Cache* l1d_cache;  // null: no data-cache model

// Timing of a data read or write of `bytes` bytes; the result word is the cache's (ignored by the
// load and store handlers).
extern uint32_t (*data_read_hook)(uint32_t address, Cache* cache, uint32_t bytes);
extern uint32_t (*data_write_hook)(uint32_t address, Cache* cache, uint32_t bytes);
// Tells the fetch model about a taken branch.
extern void (*fetch_branch_hook)(uint32_t target);
