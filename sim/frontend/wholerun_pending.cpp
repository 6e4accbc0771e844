// Temporary definitions of front-end words until the front end lands (removed then).
#include <cstdint>

#include "sim/engine/run_loop.h"
#include "sim/frontend/stats_report.h"

uint32_t ciobuf_addr = 0xFFFFFFFFu;
void (*fetch_cycle_hook)(uint32_t);
void (*fetch_restart_hook)();
void (*fetch_branch_hook)(uint32_t);
void clear_statistics() { stats_clear(); }
