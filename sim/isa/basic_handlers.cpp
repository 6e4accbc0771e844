// Constant moves, NOPs and simple control forms; fallback handlers and exceptions.
#include "sim/isa/basic_handlers.h"

#include <array>
#include <cstdio>
#include <utility>

#include "sim/engine/decoder.h"
#include "sim/engine/engine_state.h"
#include "sim/engine/sim_report.h"

namespace {

// The report's counts of a NOP.
inline void record_nop(uint32_t nop_cycles) {
  engine_stats.nops_executed++;
  engine_stats.multicycle_nops[nop_cycles & 15]++;
}

inline void count_nop(uint32_t nop_cycles) {
  take_nop_cycles(nop_cycles);
  record_nop(nop_cycles);
}

// exec_nop with its count fixed at decode (nop_handler), in the variants the run chooses: Counted
// where something reads the NOP counts (engine_opts.counts_read); LoopBuffer where the loop buffer
// can leave idle (engine_opts.loop_buffer), else its cycles are taken without testing the state,
// which stays idle.
template <uint8_t NopCycles, bool Counted, bool LoopBuffer>
void exec_nop_n() {
  if (LoopBuffer)
    take_nop_cycles(NopCycles);
  else if (NopCycles)
    nop_counter = NopCycles;
  if (Counted) record_nop(NopCycles);
}

template <bool Counted, bool LoopBuffer, size_t... N>
constexpr std::array<Handler, sizeof...(N)> nop_variants(std::index_sequence<N...>) {
  return {exec_nop_n<N, Counted, LoopBuffer>...};
}
// By counted, then loop buffer, then count.
constexpr std::array<Handler, 16> kNopHandlers[2][2] = {
    {nop_variants<false, false>(std::make_index_sequence<16>()),
     nop_variants<false, true>(std::make_index_sequence<16>())},
    {nop_variants<true, false>(std::make_index_sequence<16>()),
     nop_variants<true, true>(std::make_index_sequence<16>())}};

}  // namespace

Handler nop_handler(uint8_t nop_cycles) {
  return kNopHandlers[engine_opts.counts_read][engine_opts.loop_buffer][nop_cycles & 15];
}

void exec_mvk_S() {
  const PredecodedInstruction& r = *cur_insn;
  if (!predicate_holds(r)) return;
  post_delayed_write(r.dst, r.const2, 1);
}

void exec_mvk_L() { return exec_mvk_S(); }
void exec_mvk_D() { return exec_mvk_S(); }

void exec_mvklh_S() {
  const PredecodedInstruction& r = *cur_insn;
  if (!predicate_holds(r)) return;
  post_delayed_write(r.dst, (r.const2 << 16) | (*r.dst & 0xFFFF), 1);
}

void exec_mvd_M() {
  const PredecodedInstruction& r = *cur_insn;
  if (!predicate_holds(r)) return;
  post_delayed_write(r.dst, *r.src2, 4);
}

void exec_nointr_S() {
  const PredecodedInstruction& r = *cur_insn;
  if (!predicate_holds(r)) return;
  post_delayed_write(&interrupt_block_count, r.const0 + 2, 2);
}

void exec_nop() {
  count_nop(cur_insn->nop_cycles);
}

void exec_nop_plain() {
  engine_stats.nops_executed++;
}

void exec_idle() {
  const PredecodedInstruction& r = *cur_insn;
  if (!engine_opts.quiet) std::fprintf(stderr, "Warning: IDLE (PC = %08x) treated as NOP 12\n", r.pc);
  take_nop_cycles(r);
}

void exec_ddbg() {
  tsr_fields.dbgm = 1;
}

void exec_aborti() {}
void exec_c_swbp() {}
void exec_c_mark() {}
