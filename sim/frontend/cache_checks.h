// Start-up services that prepare what the run uses: the cache option checks and call and
// return discovery.
#pragma once

#include <cstdint>

#include "sim/frontend/sim_options.h"

// Reconciles the second-level cache options and makes the cache objects the options asked for,
// with their conflict-miss shadows and the power-down table.
void check_cache_options();

// The second-level cache in use: the -l2cache one, or bank 0 when banks were given; null
// when there is none.
CacheOption* second_level_cache();

// With -calls (or the conflict graph): fills the lists from the program information.
void discover_calls();
