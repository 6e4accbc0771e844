// The statistics counter block, its snapshot window and the end-of-run report.
#include "sim/frontend/stats_report.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "sim/engine/sim_report.h"
#include "sim/frontend/conflict_graph.h"
#include "sim/frontend/generation.h"
#include "sim/frontend/sim_options.h"
#include "sim/memsys/cache.h"

// Counts simulator events between a stop point and a start point, and prints the end-of-run report
// from the counts. The live counters sit in globals: the statistics block, the engine's counters,
// the instruction counts and the statistics inside each cache. stats_save copies them into one
// snapshot and clears stats_running, and stats_restore copies them back and sets it. The report
// writer reads the live globals, so while counting is stopped it restores the snapshot first and
// saves it again at the end. Its helpers print one section per existing cache, and they derive
// many rows by subtraction instead of reading a counter.
uint32_t stats_running = 1;

// The initialisers are positional and must follow the member order of ReportVariant.
const ReportVariant simulator_report_variant = {"\n  Functional unit utilization:\n", false, false, true, nullptr,
                                                 "No file name specified\n"};
// The report reads its unit heading, the program cache tail and the power-down switch through this
// pointer without a null check, so it must point at a variant before a report is written.
const ReportVariant* report_variant = &simulator_report_variant;

namespace {

// Everything the report prints, frozen together between a stop point and a start point.
struct StatsSnapshot {
  // Whatever the report prints and a stopped window must not change belongs in this record. A new
  // counter has to be copied in both stats_save and stats_restore, or it will keep counting while
  // the rest stands still.
  StatsBlock block;
  EngineStats engine;
  uint32_t insts_executed;
  uint32_t loop_buffer_insts;
  cache_stats caches[3];  // program, data, second level (of the caches that exist)
};

// The list is refilled on every call because the cache pointers are globals that may be null or
// may change. The order must match StatsSnapshot::caches, since save and restore pair the two by
// index. The returned array is static, so a later call overwrites it.
cache* const* reported_caches() {
  static cache* list[3];
  list[0] = l1p_cache;
  list[1] = l1d_cache;
  list[2] = l2_cache;
  return list;
}
// Null until stats_snapshot_alloc first succeeds, and kept from then on. Its memory starts zeroed,
// so a restore with no earlier save sets the counters to zero and thereby opens a fresh window.
StatsSnapshot* snapshot;

// A zero base gives 0 instead of a division by zero, so callers can print shares of empty
// categories without testing first. For example, 1 of 4 gives 25.
double percent(double value, double base) { return base == 0 ? 0.0 : value * 100.0 / base; }

// "L1P L1D :" for cause set 0x3.
std::string cause_label(uint32_t set) {
  // The words stand in bit order: bit 0 is L1P and bit 7 is AMR. The order must agree with the
  // cause sets that index stall_by_cause, and the trailing blanks separate the words in a joined
  // label.
  static const char* const kWords[8] = {"L1P ", "L1D ", "WB ", "XP ", "MEM ", "SPAN ", "EFI ", "AMR "};
  std::string label;
  for (uint32_t b = 0; b < 8; ++b)
    if (set & (1u << b)) label += kWords[b];
  return label + ":";
}

// Entry k of n counts accesses of 1 << k bytes, from bytes to double words. With n = {1, 2, 3, 4}
// there are 10 accesses and 1 + 4 + 12 + 32 = 49 bytes, so the word row shows 3 (30.00%) and 12
// bytes (24.49%). Each row format must take a count, a percentage, a byte count and a percentage,
// in that order.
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

// ----- cache sections

// One line of a value and its share of a base.
void rate(std::FILE* out, const char* format, uint32_t value, double base) {
  std::fprintf(out, format, value, percent(value, base));
}

// This format is for rate, so its conversions must stay one unsigned value followed by one double.
// The same holds for the other strings handed to rate.
const char* const kSramLine = "    refs. to sram:     %10u  pct. of all refs:  (%6.2f%%)\n";
const char* const kShareLine = "      %-17s%10u  (%6.2f%%)\n";

// Pads the label to 17 columns so that the values line up below the cache reference totals.
void write_line(std::FILE* out, const char* label, uint32_t value, double base) {
  std::fprintf(out, kShareLine, label, value, percent(value, base));
}

// With nothing to divide by, the average prints as 0.
inline double average(double sum, uint32_t n) { return n ? sum / n : 0.0; }

// replacements, dirty replacements (data and second level), the averages and the invalidations.
void write_replacement_lines(std::FILE* out, const cache_stats& c, bool dirty) {
  // The two averages are taken per replacement, so both print 0 for a cache that has replaced
  // nothing. The dirty flag adds three rows, which the program cache leaves out.
  std::fprintf(out, "    replacements:      %10u\n", c.replacements);
  if (dirty)
    rate(out, "    dirty repl.:       %10u (%6.2f%%)\n", c.dirty_replacements, c.replacements);
  std::fprintf(out, "      avg. residence:  %10.0f\n", average(static_cast<double>(c.residence_total), c.replacements));
  std::fprintf(out, "      avg. references: %10.0f\n", average(c.references_total, c.replacements));
  std::fprintf(out, "    invalidates:       %10u\n", c.invalidates);
  if (dirty) {
    std::fprintf(out, "    dirty invalidates: %10u\n", c.dirty_invalidates);
    std::fprintf(out, "    dirty write backs: %10u\n", c.dirty_writebacks);
  }
}

void write_program_cache(std::FILE* out, const cache_stats& p) {
  const StatsBlock& s = stats_block;
  // The miss count of this section is the read misses alone, and the hits below are the references
  // less this number.
  const uint32_t misses = p.read_misses;
  std::fputs("\n  Instruction cache statistics:\n", out);
  // Stall cycles with L1P among their causes, without EFI and AMR.
  double stalls = 0;
  // Odd indices have bit 0 (L1P) set, and staying below 64 keeps bits 6 and 7 (EFI and AMR) clear.
  // Set 0x21, L1P with SPAN, is therefore added, while 0x41, L1P with EFI, is not.
  for (uint32_t i = 1; i < 64; i += 2) stalls += s.stall_by_cause[i];
  std::fprintf(out, "    average cache miss penalty:  %6.2f cycles\n", average(stalls, misses));
  // References to SRAM are counted apart from cache references, so the two are added to get all
  // fetches. This sum is the base for the fetch distance and for the SRAM share.
  const uint32_t fetches = p.sram_references + p.references;
  std::fprintf(out, "    avg. cycles between fetches: %6.2f cycles\n", average(core_cycle_count, fetches));
  if (p.sram_references) rate(out, kSramLine, p.sram_references, fetches);
  std::fprintf(out, "    cache references:  %10u\n", p.references);
  rate(out, "    hits:              %10u  hit rate:          (%6.2f%%)\n", p.references - misses, p.references);
  rate(out, "    misses:            %10u  miss rate:         (%6.2f%%)\n", misses, p.references);
  rate(out, "        uncachable:    %10u  (%6.2f%%)\n", p.uncachable_read_misses, misses);
  if (sim_opts.conflict_miss)
    rate(out, "    conflict misses:   %10u  pct. of all misses:(%6.2f%%)\n", p.conflict_misses, misses + p.write_misses);
  if (lumet_device) {
    std::fprintf(out, "    PMC->DMC accesses: %10u\n", s.pmc_dmc_accesses);
    std::fprintf(out, "    blocked out:       %10u\n", s.pmc_blocked_out);
  }
  write_replacement_lines(out, p, false);
  // The hook is optional, and a variant without a tail leaves it null.
  if (report_variant->program_cache_tail) report_variant->program_cache_tail(out, misses);
  if (!(isa_features & ISA_COMPACT)) return;

  // Targets of both directions are summed over the whole tables, and the non-branch rows are then
  // what remains of the cache's own references and misses.
  uint32_t refs = 0, target_misses = 0;
  for (uint32_t i = 0; i < 64; ++i) {
    refs += s.branch_target_refs[i];
    target_misses += s.branch_target_misses[i];
  }
  std::fputs("  icache branch statistics:\n", out);
  rate(out, "    non-branch target refs:   %10u  pct. of all (%6.2f%%)\n", p.references - refs, p.references);
  rate(out, "    non-branch target misses: %10u  pct. of all (%6.2f%%)\n", misses - target_misses, misses);
  rate(out, "    branch target refs:       %10u  pct. of all (%6.2f%%)\n", refs, p.references);
  rate(out, "    branch target misses:     %10u  pct. of all (%6.2f%%)\n", target_misses, misses);
  // Each table has two halves: entries from 32 up are forward branches and entries from 0 up are
  // backward ones. A forward branch with offset size 5 is therefore entry 37.
  for (uint32_t base : {32u, 0u}) {
    std::fputs(base ? "    forward branches:\n" : "    backward branches:\n", out);
    std::fputs("        offset sz   references    misses\n", out);
    // Sizes stop at 30, so entries 31 and 63 get no row although the sums above include them.
    for (uint32_t k = 0; k <= 30; ++k)
      std::fprintf(out, "            %2u      %10u  %10u\n", k, s.branch_target_refs[base + k],
                   s.branch_target_misses[base + k]);
  }
}

void write_data_cache(std::FILE* out, const cache_stats& d) {
  const StatsBlock& s = stats_block;
  // The cache counts all references and the writes among them, so reads are the difference. With
  // 100 references, 40 writes, 6 read misses and 4 write misses there are 60 reads and 90 hits. If
  // 36 of those are write hits, the read hits are 54, a rate of 90%.
  const uint32_t reads = d.references - d.writes;
  const uint32_t misses = d.read_misses + d.write_misses;
  std::fputs("\n  Data cache statistics:\n", out);
  if (d.sram_references) {
    rate(out, kSramLine, d.sram_references, d.sram_references + d.references);
    write_line(out, "reads:", d.sram_references - d.sram_writes, d.sram_references);
    write_line(out, "writes:", d.sram_writes, d.sram_references);
  }
  std::fprintf(out, "    cache references:  %10u\n", d.references);
  write_line(out, "reads:", reads, d.references);
  write_line(out, "writes:", d.writes, d.references);
  const uint32_t hits = d.references - misses;
  rate(out, "    hits:              %10u  hit rate:          (%6.2f%%)\n", hits, d.references);
  rate(out, "      read hits:       %10u    read hit rate:   (%6.2f%%)\n", hits - d.write_hits, reads);
  rate(out, "      write hits  :    %10u    write hit rate:  (%6.2f%%)\n", d.write_hits, d.writes);
  rate(out, "    misses:            %10u  miss rate:         (%6.2f%%)\n", misses, d.references);
  rate(out, "      read misses:     %10u    read miss rate:  (%6.2f%%)\n", d.read_misses, reads);
  rate(out, "        uncachable:    %10u  (%6.2f%%)\n", d.uncachable_read_misses, d.read_misses);
  rate(out, "      write misses:    %10u    write miss rate: (%6.2f%%)\n", d.write_misses, d.writes);
  rate(out, "        uncachable:    %10u  (%6.2f%%)\n", d.uncachable_write_misses, d.write_misses);
  if (sim_opts.conflict_miss) {
    rate(out, "    conflict misses:   %10u  pct. of all misses:(%6.2f%%)\n", d.conflict_misses, misses);
    // The conflict counter covers reads and writes together, so the read part is what the write
    // counter leaves.
    const uint32_t read_conflicts = d.conflict_misses - d.write_conflict_misses;
    rate(out, "      rd confl.misses: %10u  of read misses:    (%6.2f%%)\n", read_conflicts, d.read_misses);
    rate(out, "      wrt confl.misses:%10u  of write misses:   (%6.2f%%)\n", d.write_conflict_misses, d.write_misses);
  }
  write_replacement_lines(out, d, true);
  // The write buffer and UMC sections are printed only when the controller model is on.
  if (!controller_model) return;
  std::fputs("\n  Write-Buffer Statistics:\n", out);
  std::fprintf(out, "    Write misses:                    %10u\n", s.wb_write_misses);
  std::fprintf(out, "    Merged parallel writes:          %10u\n", s.wb_merged_parallel);
  std::fprintf(out, "    Merged write-buffer writes:      %10u\n", s.wb_merged);
  std::fprintf(out, "    Writes submitted to UMC:         %10u\n", s.wb_submitted);
  // Submitted writes that were not flushed by an L1D miss count as drained naturally, so this row
  // and the next add up to the submitted total.
  rate(out, "    Writes drained naturally:        %10u  (%6.2f%%)\n", s.wb_submitted - s.wb_flushed, s.wb_submitted);
  rate(out, "    Writes flushed by L1D misses:    %10u  (%6.2f%%)\n", s.wb_flushed, s.wb_submitted);
  std::fputs("\n  UMC Statistics:\n", out);
  std::fprintf(out, "    Write-buffer requests:           %10u\n", s.umc_wb_requests);
}

void write_second_level(std::FILE* out, const cache_stats& c) {
  const StatsBlock& s = stats_block;
  // Here c.references leaves out instruction fetches, so they are added to get the total. Data
  // reads are then the total less fetches and writes.
  const uint32_t refs = c.references + c.inst_references;
  const uint32_t misses = c.read_misses + c.inst_misses + c.write_misses;
  const uint32_t hits = refs - misses;
  const uint32_t reads = refs - c.inst_references - c.writes;
  std::fputs("\n  L2 cache statistics:\n", out);
  if (c.sram_references) {
    rate(out, kSramLine, c.sram_references, c.sram_references + refs);
    write_line(out, "inst reads:", c.sram_inst_reads, c.sram_references);
    // Unlike the cache counters, sram_references already includes the instruction reads, so they
    // are subtracted here along with the writes.
    write_line(out, "data reads:", c.sram_references - c.sram_writes - c.sram_inst_reads, c.sram_references);
    write_line(out, "data writes", c.sram_writes, c.sram_references);
  }
  std::fprintf(out, "    cache references:  %10u\n", refs);
  write_line(out, "reads:", reads, refs);
  write_line(out, "writes:", c.writes, refs);
  write_line(out, "inst. reads:", c.inst_references, refs);
  // Data read hits have no counter of their own and are what remains after write and instruction
  // hits. The three kinds of hits must therefore be counted consistently with the three kinds of
  // misses.
  const uint32_t read_hits = hits - c.write_hits - c.inst_hits;
  rate(out, "    hits:              %10u  hit rate:          (%6.2f%%)\n", hits, refs);
  rate(out, "      read hits:       %10u    read hit rate:   (%6.2f%%)\n", read_hits, reads);
  rate(out, "      write hits  :    %10u    write hit rate:  (%6.2f%%)\n", c.write_hits, c.writes);
  rate(out, "      inst. hits  :    %10u    inst hit rate:   (%6.2f%%)\n", c.inst_hits, c.inst_references);
  rate(out, "    misses:            %10u  miss rate:         (%6.2f%%)\n", misses, refs);
  rate(out, "      read misses:     %10u    read miss rate:  (%6.2f%%)\n", c.read_misses, reads);
  rate(out, "      write misses:    %10u    write miss rate: (%6.2f%%)\n", c.write_misses, c.writes);
  rate(out, "      inst. misses:    %10u    inst. miss rate: (%6.2f%%)\n", c.inst_misses, c.inst_references);
  if (sim_opts.conflict_miss) {
    rate(out, "    conflict misses:   %10u  pct. of all misses:(%6.2f%%)\n", c.conflict_misses, misses);
    // The conflict counter covers all three kinds of access here, so two are subtracted to leave
    // the data reads.
    const uint32_t read_conflicts = c.conflict_misses - c.write_conflict_misses - c.inst_conflict_misses;
    rate(out, "      rd confl.misses: %10u  of read misses:    (%6.2f%%)\n", read_conflicts, c.read_misses);
    rate(out, "      wrt confl.misses:%10u  of write misses:   (%6.2f%%)\n", c.write_conflict_misses, c.write_misses);
    rate(out, "      ins confl.misses:%10u  of inst misses:    (%6.2f%%)\n", c.inst_conflict_misses, c.inst_misses);
  }
  write_replacement_lines(out, c, true);
  if (isa_features & ISA_COMPACT) {
    const uint32_t tries = s.sram_shortcut + s.sram_shortcut_failed;
    std::fputs("\n", out);
    rate(out, "       SRAM shortcut:           %10u  (%6.2f%%)\n", s.sram_shortcut, tries);
    rate(out, "       SRAM shortcut failed :   %10u  (%6.2f%%)\n", s.sram_shortcut_failed, tries);
  }
  // Both the option and the report variant must ask for this section.
  if (sim_opts.l2_power_down && report_variant->l2_power_down) {
    const uint32_t all = pd_up_refs + pd_down_refs;
    std::fputs("\n    L2 power down stats:\n", out);
    rate(out, "       References to L2 blocks powered up:   %10u  (%6.2f%%)\n", pd_up_refs, all);
    rate(out, "       References to L2 blocks powered down: %10u  (%6.2f%%)\n", pd_down_refs, all);
  }
}

}  // namespace

void stats_snapshot_alloc() {
  // Allocates on the first call and does nothing later. If the allocation fails, the pointer stays
  // null and the next call tries again.
  if (!snapshot) snapshot = static_cast<StatsSnapshot*>(std::calloc(1, sizeof(StatsSnapshot)));
}

// Starts counting. Live values gathered while stopped are overwritten by the saved ones. The
// running flag is set before the null test, so counting resumes from the live values even when
// there is no memory for a snapshot.
void stats_restore() {
  stats_snapshot_alloc();
  stats_running = 1;
  if (!snapshot) return;
  stats_block = snapshot->block;
  stats_cycles_synced_at = cycle_count;  // the cycles while stopped are not counted
  engine_stats = snapshot->engine;
  insts_executed = snapshot->insts_executed;
  loop_buffer_insts = snapshot->loop_buffer_insts;
  cache* const* caches = reported_caches();
  // A cache that does not exist is skipped here and in stats_save, leaving its snapshot entry
  // unused.
  for (int k = 0; k < 3; ++k)
    if (caches[k]) caches[k]->stats = snapshot->caches[k];
}

// Stops counting by freezing the current values. The live counters are not cleared, and later
// changes to them are dropped by the next restore.
void stats_save() {
  stats_snapshot_alloc();
  stats_running = 0;
  if (!snapshot) return;
  // The cycle total must be brought up to date before the block is copied, or the snapshot would
  // lack the cycles since the last sync.
  sync_stats_cycles();
  snapshot->block = stats_block;
  snapshot->engine = engine_stats;
  snapshot->insts_executed = insts_executed;
  snapshot->loop_buffer_insts = loop_buffer_insts;
  cache* const* caches = reported_caches();
  for (int k = 0; k < 3; ++k)
    if (caches[k]) snapshot->caches[k] = caches[k]->stats;
}

uint32_t instructions_without_nops() {
  // The sum is formed in 64 bits so that it cannot wrap, and the result stops at 0 instead of
  // going below it. With 100 instructions, 30 NOPs and 5 headers the answer is 65.
  const uint64_t left_out = uint64_t{engine_stats.nops_executed} + engine_stats.headers_executed;
  return insts_executed > left_out ? static_cast<uint32_t>(insts_executed - left_out) : 0;
}

void print_statistics() { stats_write_report(sim_stdout); }

void stats_write_report(std::FILE* out) {
  // Remembered now because stats_restore sets stats_running, and the end of the report must know
  // whether to stop counting again.
  const bool frozen = stats_running == 0;
  if (frozen)
    stats_restore();
  else
    sync_stats_cycles();
  StatsBlock& s = stats_block;
  const bool ferrin = (isa_features & ISA_COMPACT) != 0;
  // This clears the entry in the live block, not in a copy, so it stays cleared after the report
  // and goes into the snapshot when counting was stopped.
  if (!(isa_features & (ISA_K3000 | ISA_COMPACT))) s.stall_by_cause[STALL_XP] = 0;

  uint32_t issued[9] = {};
  uint32_t busy[8] = {};
  uint32_t core = 0;
  // An issue word holds one bit per functional unit in its low byte. The loop turns the histogram
  // into cycles per instruction count, busy cycles per unit and the total of core cycles. Word 0
  // counts as a core cycle too, which is why the NOP cycles are part of that total.
  for (uint32_t w = 0; w < 2048; ++w) {
    const uint32_t v = s.issue_histogram[w];
    if (!v) continue;
    // Bit 10 adds an instruction that belongs to none of the eight units, while bits 8 and 9 are
    // ignored. Word 0x403 gives 2 + 1 = 3 instructions but marks only units 0 and 1 as busy.
    const uint32_t k = static_cast<uint32_t>(__builtin_popcount(w & 0xFF)) + ((w >> 10) & 1);
    issued[k] += v;
    core += v;
    for (uint32_t b = 0; b < 8; ++b)
      if (w & (1u << b)) busy[b] += v;
  }
  // Total cycles, stalls included, are the base for the cycle shares below and for the ipc.
  const double c = static_cast<double>(s.cycles);

  std::fprintf(out, "\n  Total cycles:                       %10" PRIu64 "\n", s.cycles);
  std::fprintf(out, "  Core cycles (excl. stalls):         %10u  (%6.2f%%)\n", core, percent(core, c));
  std::fprintf(out, "  Nop cycles:                         %10u  (%6.2f%%)\n", s.issue_histogram[0],
               percent(s.issue_histogram[0], c));
  std::fputs("  Stall cycles and overlapped stall cycles\n", out);
  if (ferrin)
    std::fprintf(out, "    Total stall cycles:               %10u  (%6.2f%%)\n", s.stall_cycles,
                 percent(s.stall_cycles, c));
  // Each index is one exact set of causes, so stalls from L1P alone (1) and from L1P together with
  // L1D (3) get separate rows. Index 0 names no cause and is left out, as are sets that never
  // occurred.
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
  const uint32_t real = instructions_without_nops();
  std::fprintf(out, "  Insts. executed (no nops & hdrs):   %10u\n", real);
  const uint32_t taken = engine_stats.taken_branches;
  const uint32_t indirect = engine_stats.indirect_branches;
  std::fprintf(out, "  Taken Branches executed:            %10u\n", taken);
  std::fprintf(out, "           indirect:                  %10u  (%6.2f%%)\n", indirect, percent(indirect, taken));
  // Taken branches that were not indirect are reported as displacement branches.
  std::fprintf(out, "           displacement:              %10u  (%6.2f%%)\n", taken - indirect,
               percent(taken - indirect, taken));
  std::fprintf(out, "  iBranch in delay slot w/diff target %10u\n", s.ibranch_delay_slot_retarget);
  std::fprintf(out, "  dBranch in delay slot w/diff target %10u\n", s.dbranch_delay_slot_retarget);
  write_conflict_graph();
  // NOPs and headers do not count as instructions here, but stall cycles do count as time.
  std::fprintf(out, "  Total ipc:                               %5.3f\n", c == 0 ? 0.0 : real / c);

  std::fputs(report_variant->unit_heading, out);
  std::fprintf(out, "       %6s  %6s  %6s  %6s\n", "L  ", "M  ", "D  ", "S  ");
  // The unit bits run L, M, D, S for side A in 0 to 3 and repeat for side B in 4 to 7, so the
  // column order depends on the bit order of the issue word.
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
  // The total is needed before the rows because it is the base of their first percentage. Ten NOPs
  // of 4 cycles are found at index 3 and make 40 cycles in the last columns. Single-cycle NOPs at
  // index 0 are not part of this table.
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

  // A level that is not simulated has a null pointer and gets no section.
  if (l1p_cache) write_program_cache(out, l1p_cache->stats);
  if (l1d_cache) write_data_cache(out, l1d_cache->stats);
  if (l2_cache) write_second_level(out, l2_cache->stats);

  std::fputs("\n  Interrupt Statistics:\n", out);
  for (uint32_t i = 0; i < 16; ++i) std::fprintf(out, "    Interrupt %2u:    %10u\n", i, s.interrupts[i]);

  // Puts the restored values back into the snapshot and stops counting again, so a report written
  // inside a stopped window does not reopen it.
  if (frozen) stats_save();
}
