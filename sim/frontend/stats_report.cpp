// The statistics counter block, its snapshot window and the end-of-run report.
#include "sim/frontend/stats_report.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/engine/sim_report.h"

uint32_t stats_running = 1;

namespace {

// Everything the report prints, frozen together between a stop point and a start point.
struct StatsSnapshot {
  StatsBlock block;
  EngineStats engine;
  uint32_t insts_executed;
  uint32_t loop_buffer_insts;
};
StatsSnapshot* snapshot;

double percent(double value, double base) { return base == 0 ? 0.0 : value * 100.0 / base; }

// "L1P L1D :" for cause set 0x3.
std::string cause_label(uint32_t set) {
  static const char* const kWords[8] = {"L1P ", "L1D ", "WB ", "XP ", "MEM ", "SPAN ", "EFI ", "AMR "};
  std::string label;
  for (uint32_t b = 0; b < 8; ++b)
    if (set & (1u << b)) label += kWords[b];
  return label + ":";
}

void write_access_lines(std::FILE* out, const uint32_t (&n)[4], const char* const (&formats)[4],
                        const char* all_format) {
  const uint32_t total = n[0] + n[1] + n[2] + n[3];
  const uint32_t bytes = n[0] + 2 * n[1] + 4 * n[2] + 8 * n[3];
  for (uint32_t k = 0; k < 4; ++k) {
    const uint32_t b = n[k] << k;
    std::fprintf(out, formats[k], n[k], percent(n[k], total), b, percent(b, bytes));
  }
  std::fprintf(out, all_format, total, bytes);
}

}  // namespace

void stats_snapshot_alloc() {
  if (!snapshot) snapshot = static_cast<StatsSnapshot*>(std::calloc(1, sizeof(StatsSnapshot)));
}

void stats_restore() {
  stats_snapshot_alloc();
  stats_running = 1;
  if (!snapshot) return;
  stats_block = snapshot->block;
  engine_stats = snapshot->engine;
  insts_executed = snapshot->insts_executed;
  loop_buffer_insts = snapshot->loop_buffer_insts;
}

void stats_save() {
  stats_snapshot_alloc();
  stats_running = 0;
  if (!snapshot) return;
  snapshot->block = stats_block;
  snapshot->engine = engine_stats;
  snapshot->insts_executed = insts_executed;
  snapshot->loop_buffer_insts = loop_buffer_insts;
}

void print_statistics() { stats_write_report(sim_stdout); }

void stats_write_report(std::FILE* out) {
  const bool frozen = stats_running == 0;
  if (frozen) stats_restore();
  StatsBlock& s = stats_block;
  const bool ferrin = (isa_features & ISA_COMPACT) != 0;
  if (!(isa_features & (ISA_K3000 | ISA_COMPACT))) s.stall_by_cause[STALL_XP] = 0;

  uint32_t issued[9] = {};
  uint32_t busy[8] = {};
  uint32_t core = 0;
  for (uint32_t w = 0; w < 2048; ++w) {
    const uint32_t v = s.issue_histogram[w];
    if (!v) continue;
    const uint32_t k = static_cast<uint32_t>(__builtin_popcount(w & 0xFF)) + ((w >> 10) & 1);
    issued[k] += v;
    core += v;
    for (uint32_t b = 0; b < 8; ++b)
      if (w & (1u << b)) busy[b] += v;
  }
  const double c = s.cycles;

  std::fprintf(out, "\n  Total cycles:                       %10.0f\n", c);
  std::fprintf(out, "  Core cycles (excl. stalls):         %10u  (%6.2f%%)\n", core, percent(core, c));
  std::fprintf(out, "  Nop cycles:                         %10u  (%6.2f%%)\n", s.issue_histogram[0],
               percent(s.issue_histogram[0], c));
  std::fputs("  Stall cycles and overlapped stall cycles\n", out);
  if (ferrin)
    std::fprintf(out, "    Total stall cycles:               %10u  (%6.2f%%)\n", s.stall_cycles,
                 percent(s.stall_cycles, c));
  for (uint32_t i = 1; i < 256; ++i) {
    if (!s.stall_by_cause[i]) continue;
    std::fprintf(out, "      %-31s %10u  (%6.2f%%)\n", cause_label(i).c_str(), s.stall_by_cause[i],
                 percent(s.stall_by_cause[i], c));
  }
  if (ferrin)
    std::fprintf(out, "\n  Wasted NOP stalls                   %10u  (%6.2f%%)\n", s.wasted_nop_stalls,
                 percent(s.wasted_nop_stalls, c));
  std::fprintf(out, "\n  UMC busy: %10u, stalled %10u\n", s.umc_busy, s.umc_stalled);
  std::fputs("\n", out);

  const uint32_t insts = insts_executed;
  std::fprintf(out, "\n  Insts. executed (nops & hdrs):      %10u\n", insts);
  if (ferrin)
    std::fprintf(out, "  Insts. executed from loop buffer:   %10u  (%6.2f%%)\n", loop_buffer_insts,
                 percent(loop_buffer_insts, insts));
  const uint32_t real = insts - engine_stats.nops_executed - engine_stats.headers_executed;
  std::fprintf(out, "  Insts. executed (no nops & hdrs):   %10u\n", real);
  const uint32_t taken = engine_stats.taken_branches;
  const uint32_t indirect = engine_stats.indirect_branches;
  std::fprintf(out, "  Taken Branches executed:            %10u\n", taken);
  std::fprintf(out, "           indirect:                  %10u  (%6.2f%%)\n", indirect, percent(indirect, taken));
  std::fprintf(out, "           displacement:              %10u  (%6.2f%%)\n", taken - indirect,
               percent(taken - indirect, taken));
  std::fprintf(out, "  iBranch in delay slot w/diff target %10u\n", s.ibranch_delay_slot_retarget);
  std::fprintf(out, "  dBranch in delay slot w/diff target %10u\n", s.dbranch_delay_slot_retarget);
  std::fprintf(out, "  Total ipc:                               %5.3f\n", c == 0 ? 0.0 : real / c);

  std::fputs("\n  Functional unit utilization:\n", out);
  std::fprintf(out, "       %6s  %6s  %6s  %6s\n", "L  ", "M  ", "D  ", "S  ");
  std::fprintf(out, "    A: %6.2f%% %6.2f%% %6.2f%% %6.2f%%\n", percent(busy[0], c), percent(busy[1], c),
               percent(busy[2], c), percent(busy[3], c));
  std::fprintf(out, "    B: %6.2f%% %6.2f%% %6.2f%% %6.2f%%\n", percent(busy[4], c), percent(busy[5], c),
               percent(busy[6], c), percent(busy[7], c));

  std::fputs("\n  Issue statistics (not counting hw-stalls):\n", out);
  for (uint32_t k = 0; k <= 8; ++k)
    std::fprintf(out, "    %u instructions:   %10u  (%6.2f%%)\n", k, issued[k], percent(issued[k], c));

  std::fputs("\n  Multi-cycle nop statistics:\n", out);
  std::fprintf(out, "                         %10s              %11s\n", "count", "cycle count");
  // The NOP handlers count a NOP of n cycles under its count field, n - 1.
  uint32_t nop_total = 0;
  for (uint32_t n = 2; n <= 9; ++n) nop_total += engine_stats.multicycle_nops[n - 1];
  for (uint32_t n = 2; n <= 9; ++n) {
    const uint32_t count = engine_stats.multicycle_nops[n - 1];
    std::fprintf(out, "    %u cycle              %10u  (%6.2f%%)    %10u (%6.2f%%)\n", n, count,
                 percent(count, nop_total), n * count, percent(n * count, c));
  }

  std::fputs("\n  Load/Store statistics:\n", out);
  std::fprintf(out, "                         %10s               %10s\n", "number", "bytes");
  static const char* const kLoads[4] = {
      "    byte loads:          %10u  (%6.2f%%)    %10u (%6.2f%%)\n",
      "    half loads:          %10u  (%6.2f%%)    %10u (%6.2f%%)\n",
      "    word loads:          %10u  (%6.2f%%)    %10u (%6.2f%%)\n",
      "    double word loads:   %10u  (%6.2f%%)    %10u (%6.2f%%)\n"};
  static const char* const kStores[4] = {
      "    byte stores:         %10u  (%6.2f%%)    %10u (%6.2f%%)\n",
      "    half stores:         %10u  (%6.2f%%)    %10u (%6.2f%%)\n",
      "    word stores:         %10u  (%6.2f%%)    %10u (%6.2f%%)\n",
      "    double word stores:  %10u  (%6.2f%%)    %10u (%6.2f%%)\n"};
  write_access_lines(out, engine_stats.loads, kLoads, "    all loads:           %10u               %10u\n");
  std::fputs("\n", out);
  write_access_lines(out, engine_stats.stores, kStores, "    all stores:          %10u               %10u\n");

  // The cache sections join here with the cache models.

  std::fputs("\n  Interrupt Statistics:\n", out);
  for (uint32_t i = 0; i < 16; ++i) std::fprintf(out, "    Interrupt %2u:    %10u\n", i, s.interrupts[i]);

  if (frozen) stats_save();
}
