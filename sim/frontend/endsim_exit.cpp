// The normal end of a run: the remaining trace and profile files, the plug-ins' exit entries, the
// register dump, the closing line and the statistics report, then exit status 0.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/FILEIO/output_file.h"
#include "sim/engine/cache_object.h"
#include "sim/engine/run_loop.h"
#include "sim/engine/sim_report.h"
#include "sim/frontend/conflict_graph.h"
#include "sim/frontend/engine_pending.h"
#include "sim/frontend/pc_trace.h"
#include "sim/frontend/program_info.h"
#include "sim/frontend/run_files.h"
#include "sim/frontend/sim_init.h"
#include "sim/frontend/sim_options.h"
#include "sim/frontend/stats_report.h"
#include "sim/frontend/tip.h"
#include "sim/memsys/mem_controllers.h"
#include "sim/memsys/mem_model.h"

namespace {

double share(double value, double base) { return base == 0 ? 0.0 : value * 100.0 / base; }

// The records a function's instruction count leaves out, as the instruction base leaves out the
// NOP and header counts: the NOP forms ("nop", "~nop", "~nop_pad"), a compact header and the C I/O
// pseudo-instruction (counted with the NOPs).
bool is_nop_or_header(uint32_t id) {
  return id == 227 || id == 228 || id == 465 || id == 466 || id == INSN_COMPACT_HEADER || id == INSN_CIO_FUNC;
}

// The profile files, after the output base.
constexpr const char* kInstructionProfile = ".tprof";
constexpr const char* kPathProfile = ".pprof";
constexpr const char* kFunctionProfile = ".fprof";
constexpr const char* kInstructionMix = ".dprof";

// An end-of-run file, written beside its destination until it is whole (commit_run_output); none
// when it cannot be opened, which is reported (and fails the run) unless `report` is false.
std::unique_ptr<OUTPUT_FILE> open_or_report(const std::string& name, bool report = true) {
  auto file = std::make_unique<OUTPUT_FILE>(name.c_str());
  if (file->open("w")) return file;
  if (report) {
    std::fprintf(stderr, "Failed to open %s\n", name.c_str());
    output_not_made();
  }
  return nullptr;
}

// The stream of an opened end-of-run file, null for none.
std::FILE* stream_of(const std::unique_ptr<OUTPUT_FILE>& file) { return file ? file->stream() : nullptr; }

// What the messages call these files.
constexpr const char* kProfileKind = "profile";
constexpr const char* kMemoryProfileKind = "memory profile";

// The instruction mix (.dprof): dynamic and static counts per instruction identifier.
void write_instruction_mix(const std::string& base) {
  std::unique_ptr<OUTPUT_FILE> file = open_or_report(base + kInstructionMix);
  if (!file) return;
  std::FILE* out = file->stream();
  std::vector<uint32_t> dynamic(INSN_NAME_COUNT), statics(INSN_NAME_COUNT);
  double executions = 0, pcs = 0;
  for (uint32_t i = 0; i < insn_store_count; ++i) {
    for (const PcStats* n = &pc_stats_table[i]; n; n = n->next) {
      if (n->pc == 0xFFFFFFFFu) continue;
      const uint32_t id = n->insn_id < INSN_NAME_COUNT ? n->insn_id : 0;
      dynamic[id] += n->executions;
      statics[id] += 1;
      executions += n->executions;
      pcs += 1;
    }
  }
  const bool static_first = report_variant->dprof_static_first;
  std::fprintf(out, "%-25s  %10s  %9s  %10s  %9s\n", "Instruction", static_first ? "# Static" : "# Dynamic",
               "of total", static_first ? "# Dynamic" : "# Static", "of total");
  for (uint32_t id = 0; id < INSN_NAME_COUNT; ++id) {
    const uint32_t first = static_first ? statics[id] : dynamic[id], second = static_first ? dynamic[id] : statics[id];
    std::fprintf(out, "%-25s  %10u  %8.2f%%  %10u %8.2f%%\n", insn_name_table[id], first,
                 share(first, static_first ? pcs : executions), second, share(second, static_first ? executions : pcs));
  }
  commit_run_output(*file, kProfileKind);
}

struct Accumulators {
  uint32_t instructions = 0, cycles = 0, cross = 0, bank = 0, dmiss = 0, imiss = 0;
};

struct OpenFunction {
  bool open = false;
  const char* name = nullptr;
  const char* file = nullptr;
  uint32_t low = 0, last = 0, entry = 0, size = 0, calls = 0;
  double size_share = 0;
  Accumulators acc;
};

uint32_t executions_at(uint32_t pc) {
  for (const PcStats* n = &pc_stats_table[(pc >> insn_store_shift) & insn_store_mask]; n; n = n->next)
    if (n->pc == pc) return n->executions;
  return 0;
}

struct ProfileBases {
  double cycle_total = 0, data_miss = 1, program_miss = 1, instructions = 0;
};

void write_function_row(std::FILE* out, const OpenFunction& f, const ProfileBases& b) {
  const Accumulators& a = f.acc;
  std::fprintf(out, "%s\t%s\t%u\t%5.2f%%\t%u\t%u\t%5.2f%%\t%u\t%5.2f%%\t%6.4f\t%u\t%u\t%u\t%5.2f%%\t%u\t%5.2f%%\n",
               f.name, f.file, f.size, f.size_share, f.calls, a.instructions, share(a.instructions, b.instructions),
               a.cycles, share(a.cycles, b.cycle_total), a.cycles ? double(a.instructions) / a.cycles : 0.0, a.cross,
               a.bank, a.dmiss, share(a.dmiss, b.data_miss), a.imiss, share(a.imiss, b.program_miss));
}

// One line of the path profile: the branch's address, then each of its counts after a tab. A deep
// profile has millions of counts a line, nearly all 0: the line is made in a buffer, and a block
// of zero counts is copied as one piece.
void write_path_line(std::FILE* out, uint32_t pc, const uint32_t* counts, uint64_t n) {
  constexpr size_t kBlock = 256;  // counts compared with zero at once
  static const uint32_t kZeroCounts[kBlock] = {};
  static char zeros[2 * kBlock];  // "\t0" kBlock times
  if (zeros[0] != '\t')
    for (size_t i = 0; i < kBlock; ++i) std::memcpy(zeros + 2 * i, "\t0", 2);
  char buffer[1 << 16];
  size_t used = static_cast<size_t>(std::snprintf(buffer, sizeof buffer, "0x%08x", pc));
  constexpr size_t kBlockText = kBlock * sizeof "\t4294967295";  // a block's counts at most, as text
  for (uint64_t k = 0; k < n;) {
    if (used > sizeof buffer - kBlockText) {
      std::fwrite(buffer, 1, used, out);
      used = 0;
    }
    if (n - k >= kBlock && std::memcmp(counts + k, kZeroCounts, sizeof kZeroCounts) == 0) {
      std::memcpy(buffer + used, zeros, sizeof zeros);
      used += sizeof zeros;
      k += kBlock;
      continue;
    }
    for (const uint64_t end = std::min(n, k + kBlock); k < end; ++k)
      used += static_cast<size_t>(std::snprintf(buffer + used, sizeof buffer - used, "\t%u", counts[k]));
  }
  buffer[used++] = '\n';
  std::fwrite(buffer, 1, used, out);
}

// The instruction, path and function profiles (.tprof, .pprof, .fprof).
void write_profiles(const std::string& base) {
  std::unique_ptr<OUTPUT_FILE> tprof_file = open_or_report(base + kInstructionProfile);
  // The simulator passes over a path profile it cannot make while none was asked for (the file
  // would stay empty); one that -path_prof asked for is a file the run failed to write.
  std::unique_ptr<OUTPUT_FILE> pprof_file =
      open_or_report(base + kPathProfile, report_variant->pprof_failure_reported || engine_opts.path_depth != 0);
  std::unique_ptr<OUTPUT_FILE> fprof_file = open_or_report(base + kFunctionProfile);
  std::FILE* const tprof = stream_of(tprof_file);
  std::FILE* const pprof = stream_of(pprof_file);
  std::FILE* const fprof = stream_of(fprof_file);
  // Each file that opened takes its destination's place once written, in the order they close.
  const auto commit_all = [&] {
    for (std::unique_ptr<OUTPUT_FILE>* f : {&fprof_file, &pprof_file, &tprof_file})
      if (*f) commit_run_output(**f, kProfileKind);
  };
  if (tprof)
    std::fputs("Column 1: instruction address\nColumn 2: instruction execution count\nColumn 3: instruction "
               "execution count w/false predicate\nColumn 4: execute packet cycle count\nColumn 5: cross-path "
               "stall conditions\nColumn 6: execute packet memory bank conflict stalls\nColumn 7: data cache "
               "misses (store misses on execute packet basis)\nColumn 8: instruction cache misses (fetch packet)\n",
               tprof);
  if (fprof)
    std::fputs("FUNCTION\tFILE\tSIZE (B)\t% OF TOTAL\t#CALLED\t#INST\t% OF TOTAL\t#CYCLES\t% OF TOTAL\tIPC\tXPATH "
               "STALL\tMEMBANK STALL\tL1D MISSES\t% OF TOTAL\tL1I MISSES\t% OF TOTAL\n",
               fprof);
  write_instruction_mix(base);
  if (!tprof && !fprof) {
    commit_all();  // the path profile, if it opened, stays empty
    return;
  }

  ProfileBases b;
  for (uint32_t i = 0; i < insn_store_count; ++i)
    for (const PcStats* n = &pc_stats_table[i]; n; n = n->next)
      if (n->pc != 0xFFFFFFFFu) b.cycle_total += n->packet_cycles;
  b.instructions = instructions_without_nops();
  if (l1d_cache) b.data_miss = double(l1d_cache->stats.read_misses) + l1d_cache->stats.write_misses;
  if (l1p_cache) b.program_miss = l1p_cache->stats.read_misses;
  const uint32_t code_size = program ? program_code_size(program) : 0;

  std::vector<uint32_t> starts;
  const char* fname;
  uint32_t low, last, entry;
  const char* ffile;
  if (program && program_function_first(program, &fname, &low, &last, &entry, &ffile)) {
    do starts.push_back(low);
    while (program_function_next(program, &fname, &low, &last, &entry, &ffile));
  }

  // Every executed PC in ascending order (the table is left as it is).
  std::vector<const PcStats*> records;
  for (uint32_t i = 0; i < insn_store_count; ++i)
    for (const PcStats* n = &pc_stats_table[i]; n; n = n->next)
      if (n->pc != 0xFFFFFFFFu) records.push_back(n);
  std::sort(records.begin(), records.end(), [](const PcStats* x, const PcStats* y) { return x->pc < y->pc; });

  OpenFunction f;
  OpenFunction outside;
  outside.name = outside.file = "UNKNOWN";
  for (const PcStats* n : records) {
    const uint32_t p = n->pc;
    const uint32_t bank = engine_opts.mem_banks ? n->bank_conflict_stalls : 0;
    const uint32_t cycles = n->packet_cycles + bank;
    const uint32_t dmiss = l1d_cache ? n->dcache_misses : 0;
    const uint32_t imiss = l1p_cache ? n->icache_misses : 0;
    if (fprof) {
      if (!(f.open && p <= (f.last | 3))) {
        if (f.open) write_function_row(fprof, f, b);
        f = OpenFunction{};
        const char* file = nullptr;
        if (program && (f.name = program_function_at(program, p, &f.low, &f.last, &f.entry, &file))) {
          f.open = true;
          auto it = std::find(starts.begin(), starts.end(), f.low);
          if (it != starts.end()) *it = 0xFFFFFFFFu;
          f.calls = executions_at(f.entry);
          f.size = f.last - f.low + 4;
          f.size_share = share(f.size, code_size);
          f.file = file ? file : "UNKNOWN";
        }
      }
      Accumulators& a = f.open ? f.acc : outside.acc;
      a.instructions += is_nop_or_header(n->insn_id) ? 0 : n->executions;
      a.cycles += cycles;
      a.cross += n->cross_path_stalls;
      a.bank += bank;
      a.dmiss += dmiss;
      a.imiss += imiss;
    }
    if (tprof)
      std::fprintf(tprof, "0x%08x\t%u\t%u\t%u\t%u\t%u\t%u\t%u\n", p, n->executions, n->false_predicate, cycles,
                   n->cross_path_stalls, bank, dmiss, imiss);
    if (pprof && n->path_counts) write_path_line(pprof, p, n->path_counts, uint64_t{1} << engine_opts.path_depth);
  }
  if (fprof) {
    if (f.open) write_function_row(fprof, f, b);
    for (uint32_t start : starts) {
      if (start == 0xFFFFFFFFu || !program) continue;
      const char* file = nullptr;
      uint32_t flow, flast, fentry;
      const char* name = program_function_at(program, start, &flow, &flast, &fentry, &file);
      if (!name) continue;
      const uint32_t size = flast - flow + 4;
      std::fprintf(fprof, "%s\t%s\t%u\t%5.2f%%\t0\t0\t0.00%%\t0\t0.00%%\t0.0000\t0\t0\t0\t0.00%%\t0\t0.00%%\n", name,
                   file ? file : "UNKNOWN", size, share(size, code_size));
    }
    const Accumulators& a = outside.acc;
    std::fprintf(fprof, "%s\t%s\t0\t 0.00%%\t0\t%u\t%5.2f%%\t%u\t%5.2f%%\t%6.4f\t%u\t%u\t%u\t%5.2f%%\t%u\t%5.2f%%\n",
                 "UNKNOWN", "UNKNOWN", a.instructions, share(a.instructions, b.instructions), a.cycles,
                 share(a.cycles, b.cycle_total), a.cycles ? double(a.instructions) / a.cycles : 0.0, a.cross, a.bank,
                 a.dmiss, share(a.dmiss, b.data_miss), a.imiss, share(a.imiss, b.program_miss));
  }
  commit_all();
}

void dump_registers() {
  const bool wide = (isa_features & (ISA_K3000 | ISA_COMPACT | ISA_LUMET_FP)) != 0;
  for (uint32_t i = 0; i < 16; ++i) {
    if (wide)
      std::printf("A%02u [%08x]  A%02u [%08x]  B%02u [%08x]  B%02u [%08x]\n", i, reg_file[i], i + 16, reg_file[i + 16],
                  i, reg_file[REG_B0 + i], i + 16, reg_file[REG_B0 + i + 16]);
    else
      std::printf("A%02u [%08x]  B%02u [%08x]\n", i, reg_file[i], i, reg_file[REG_B0 + i]);
  }
}

// The memory profiles of -mem_prof, in this order whatever the order on the command line.
struct MemoryProfile {
  uint32_t bit;
  const char* suffix;
  void (*print)(std::FILE*);
};
const MemoryProfile kMemoryProfiles[] = {
    {MEM_PROF_REF, ".refprof", mem_prof_print_ref},
    {MEM_PROF_READ, ".readprof", mem_prof_print_read},
    {MEM_PROF_WRITE, ".writeprof", mem_prof_print_write},
    {MEM_PROF_MISS, ".missprof", mem_prof_print_miss},
    {MEM_PROF_RMISS, ".rmissprof", mem_prof_print_rmiss},
    {MEM_PROF_WMISS, ".wmissprof", mem_prof_print_wmiss},
    {MEM_PROF_L2MISS, ".l2missprof", mem_prof_print_l2miss},
    {MEM_PROF_MISSRATE, ".missrateprof", mem_prof_print_missrate},
    {MEM_PROF_RMISSRATE, ".rmissrateprof", mem_prof_print_rmissrate},
    {MEM_PROF_WMISSRATE, ".wmissrateprof", mem_prof_print_wmissrate},
};

void write_memory_profiles(const std::string& base) {
  for (const MemoryProfile& p : kMemoryProfiles) {
    if (!(sim_opts.mem_prof_events & p.bit)) continue;
    std::unique_ptr<OUTPUT_FILE> file = open_or_report(base + p.suffix);
    if (!file) continue;
    p.print(file->stream());
    commit_run_output(*file, kMemoryProfileKind);
  }
}

}  // namespace

void end_of_run_outputs(std::vector<RunOutput>& outputs) {
  const std::string base = output_file_base();
  if (sim_opts.mem_prof)
    for (const MemoryProfile& p : kMemoryProfiles)
      if (sim_opts.mem_prof_events & p.bit) outputs.push_back({base + p.suffix, kMemoryProfileKind});
  if (sim_opts.prof_requested)
    for (const char* suffix : {kInstructionProfile, kPathProfile, kFunctionProfile, kInstructionMix})
      outputs.push_back({base + suffix, kProfileKind});
  conflict_graph_outputs(outputs);
}

void exec_sim_exit() {
  const std::string base = output_file_base();
  for (SerialPortOption& port : sim_opts.kseri) {
    if (port.input) std::fclose(port.input);
    if (port.output) close_streamed_output(port.output);
    port.input = port.output = nullptr;
  }
  if (sim_opts.time_prof) viewer_finish();
  if (sim_opts.pc_trace) {
    // The first call writes the run still pending, the second the line of the transfer to
    // 0xFFFFFFFF that ends the trace; the transfer to 0 stays pending and is not written.
    const uint32_t from = current_record_pc();
    pc_trace_transfer(from, 0xFFFFFFFFu);
    pc_trace_transfer(from, 0);
  } else {
    // Tracing started by a start point and not stopped since: its last run of transfers would
    // otherwise be lost.
    pc_trace_flush_pending();
  }
  if (pc_trace.stream) {
    close_streamed_output(pc_trace.stream);
    pc_trace.stream = nullptr;
  }
  umc_close_traces();
  if (sim_opts.mem_prof) write_memory_profiles(base);
  if (engine_opts.prof_requested && pc_stats_table) write_profiles(base);
  for (EfiSlot& slot : sim_opts.efi)
    if (slot.enabled && slot.efexit) slot.efexit();
  if (sim_opts.print_regs) dump_registers();
  // The report writes the conflict graph; without it the graph is still written.
  if (sim_opts.quiet || sim_opts.fast) write_conflict_graph();
  if (!sim_opts.quiet) {
    if (sim_opts.fast) {
      std::fputs("Simulation done\n", sim_stdout);
      std::fprintf(sim_stdout, "  Total cycles:                       %10" PRIu64 "\n", cycle_count);
    } else {
      if (!(isa_features & ISA_K3000)) stats_block.stall_by_cause[STALL_XP] = 0;
      std::fputs("Simulation done:\n", sim_stdout);
      print_statistics();
    }
  }
  // The report stream, the standard output and the traces: a write of any that failed fails the run.
  check_streamed_outputs();
  std::fflush(nullptr);
  std::exit(sim_exit_status);
}
