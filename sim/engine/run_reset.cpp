// CPU reset of each generation: signal handlers, cleared statistics, the generation's defaults and
// the reset values of the control registers. Runs once, after the loader set PC and CSR.EN.
#include <csignal>

#include "sim/engine/run_loop.h"

namespace {

struct ResetProfile {
  bool fatal_handlers;     // SIGSEGV, SIGFPE, SIGABRT, SIGILL are caught
  uint32_t bank_shift;     // default bank geometry when no option set one
  uint32_t bank_mask;
  uint32_t timer_mask;
  uint32_t cpu_id;         // CPU ID and revision when -cpu_id was not given
  uint32_t revision;
  bool ferrin;             // TSR mode and loop bits, the interrupt controller
  bool lumet_or_ferrin;    // cur_insn at PC's entry; the memory-system start without a program
                           // cache
};

constexpr ResetProfile kK1000 = {true, 1, 3, 3, 0, 2, false, false};
constexpr ResetProfile kK3000 = {true, 2, 7, 7, 12, 2, false, false};
constexpr ResetProfile kK5000 = {true, 1, 7, 3, 2, 2, false, false};
constexpr ResetProfile kLumet = {true, 1, 7, 3, 2, 2, false, true};
constexpr ResetProfile kFerrin = {false, 2, 7, 7, 16, 1, true, true};

// Reset state of the Ferrin interrupt controller: (offset in its register block, value). The
// selector words map CPU interrupts 4 to 15 to the events of the same numbers.
struct IntcWord {
  uint32_t offset;
  uint32_t value;
};
constexpr IntcWord kIntcReset[] = {
    {0x80, 0x0000000Fu}, {0x84, 0},           {0x88, 0},           {0x8C, 0},
    {0xA0, 0xFFFFFFFFu}, {0xA4, 0xFFFFFFFFu}, {0xA8, 0xFFFFFFFFu}, {0xAC, 0xFFFFFFFFu},
    {0x104, 0x07060504u}, {0x108, 0x0B0A0908u}, {0x10C, 0x0F0E0D0Cu},
};

void reset_common(const ResetProfile& p) {
  if (p.fatal_handlers) {
    std::signal(SIGSEGV, fatal_signal_handler);
    std::signal(SIGFPE, fatal_signal_handler);
    std::signal(SIGABRT, fatal_signal_handler);
    std::signal(SIGILL, fatal_signal_handler);
  }
  std::signal(SIGTERM, terminate_signal_handler);
  std::signal(SIGINT, interrupt_signal_handler);

  stats_clear();

  if (engine_opts.bank_index_shift == 0) {
    engine_opts.bank_index_shift = p.bank_shift;
    engine_opts.bank_index_mask = p.bank_mask;
  }
  core_cycle_count = 0;
  timer_tick_mask = p.timer_mask;

  // The CPU ID field holds all ones until -cpu_id sets it; then the generation's own CPU ID and
  // revision apply. The endianness bit stays as the loader set it.
  csr_fields.cpuid = engine_opts.cpu_id < 0 ? 0xFFu : static_cast<uint32_t>(engine_opts.cpu_id) & 0xFFu;
  csr_fields.revid = engine_opts.cpu_revision < 0 ? 0xFFu : static_cast<uint32_t>(engine_opts.cpu_revision) & 0xFFu;
  if (csr_fields.cpuid == 0xFFu) {
    csr_fields.cpuid = p.cpu_id;
    csr_fields.revid = p.revision;
  }
  csr_fields.en = (creg.CSR >> 8) & 1;
  csr_fields.pwrd = 0;
  csr_fields.pcc = 0;
  csr_fields.dcc = 0;
  csr_fields.sat = 0;
  csr_fields.pgie = 0;
  csr_fields.gie = 0;
  sat_pending = 0;
  csr_pack();

  amr_block_field[0] = 31;
  amr_block_field[3] = 31;
  creg.AMR = 0;
  amr_unpack();

  creg.IFR = 0;
  creg.IER = 1;
  creg.NRP = 0xDEADBEECu;
  creg.ARP = 0xDEADBEEFu;
  creg.GFPGFR = 0x0700001Du;
  creg.DIER = 1;
  creg.EM = 3;
  creg.ER = 0x80;
  creg.ISTP = 0;
  creg.IRP = 0xDEADBEECu;
  interrupt_mask_ptr = &creg.ier_effective;
  creg.gie_check = csr_fields.gie;
  sploop.sploop_next_state = SPLOOP_IDLE;
  sploop.sploop_state = SPLOOP_IDLE;
  creg.ier_effective = 1;

  if (p.ferrin) {
    tsr_fields.cxm = engine_opts.user_mode ? 1 : 0;
    tsr_fields.splx = 0;
    if (intc_write_hook)
      for (const IntcWord& w : kIntcReset) intc_write_hook(w.offset, w.value);
  }
  if (p.lumet_or_ferrin && instruction_store) cur_insn = insn_store_entry(PC);

  if (l1p_cache) {
    if (fetch_restart_hook) fetch_restart_hook();
  } else if (l1d_cache && p.lumet_or_ferrin && memsys_start_hook) {
    memsys_start_hook();
  }
  if (pemmet_invalidate_hook) pemmet_invalidate_hook();
}

}  // namespace

void reset_k1000() { reset_common(kK1000); }
void reset_k3000() { reset_common(kK3000); }
void reset_k5000() { reset_common(kK5000); }
void reset_lumet() { reset_common(kLumet); }
void reset_ferrin() { reset_common(kFerrin); }
