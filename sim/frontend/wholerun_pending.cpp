// Stand-ins for two front-end words the C I/O service and the CPU resets use, until the front end
// lands; the front end deletes this file when it brings its own ciobuf_addr and clear_statistics.
#include <cstdint>

#include "sim/frontend/stats_report.h"

uint32_t ciobuf_addr = 0xFFFFFFFFu;
void clear_statistics() { stats_clear(); }
