// Control-register moves that pack their register, the CSR write with its power-down modes, the
// hardware-breakpoint register, event interrupts and the software exceptions.
#include <cstdio>

#include "sim/engine/sim_report.h"
#include "sim/isa/br_handlers.h"

uint32_t hwbp_enable;
uint32_t hwbp_regs[HWBP_COUNT];
HwbpPoint hwbp_points[HWBP_COUNT];

namespace {

// Moves from a packed register: rebuild the word from its fields, store it, post it.
template <void (*Pack)(), uint32_t ControlRegisters::*Reg>
void move_from() {
  const PredecodedInstruction& r = *cur_insn;
  if (!predicate_holds(r)) return;
  Pack();
  post_delayed_write(r.dst, creg.*Reg, 1);
}

enum : uint32_t {
  CSR_KEEP = 0xFFFF0300u,  // revision, CPU id and the endian bit stay; SAT is below
  CSR_TAKE = 0xFCFFu,
  CSR_SAT = 0x200u,
  CSR_DCC_PCC = 0xFCu,
  CSR_PWRD = 0xFC00u,
};

// Power-down modes of the Ferrin generations: PD1 is cleared and the run goes on, PD2 and PD3
// end it, other values are reserved.
uint32_t apply_power_down(uint32_t csr, uint32_t pc) {
  const uint32_t pwrd = (csr & CSR_PWRD) >> 10;
  switch (pwrd) {
    case 0:
      return csr;
    case 9:
    case 17:
      if (!engine_opts.quiet)
        std::fprintf(stderr,
                     pwrd == 9 ? "Note (PC = %08x):\n  Entering power-down mode PD1 - enabled "
                                 "interrupt.\n  Sim. clears power-down and continues execution.\n"
                               : "Note (PC = %08x):\n  Entering power-down mode PD1 - any "
                                 "interrupt.\n  Sim. clears power-down and continues execution.\n",
                     pc);
      return csr & ~CSR_PWRD;
    case 26:
    case 28:
      if (!engine_opts.quiet)
        std::fprintf(stderr,
                     pwrd == 26 ? "Note (PC = %08x):\n  Entering power-down mode PD2.\n  "
                                  "Simulator terminating.\n"
                                : "Note (PC = %08x):\n  Entering power-down mode PD3.\n  "
                                  "Simulator terminating.\n",
                     pc);
      sim_exit_handler();
      return csr;  // an end-of-run routine that returns leaves the word as written
    default:
      std::fprintf(stderr,
                   "Warning (PC = %08x):\n  Reserved power-down mode (%02x)\n  Result is "
                   "under-defined!\n",
                   pc, pwrd);
      return csr;
  }
}

}  // namespace

void exec_mvc_from_istp() {
  const PredecodedInstruction& r = *cur_insn;
  if (!predicate_holds(r)) return;
  update_hpeint();
  post_delayed_write(r.dst, creg.ISTP, 1);
}
void exec_mvc_from_csr() { return move_from<csr_pack, &ControlRegisters::CSR>(); }
void exec_mvc_from_amr() { return move_from<amr_pack, &ControlRegisters::AMR>(); }
void exec_mvc_from_tsr() { return move_from<tsr_pack, &ControlRegisters::TSR>(); }
void exec_mvc_from_fadcr() { return move_from<fadcr_pack, &ControlRegisters::FADCR>(); }
void exec_mvc_from_fmcr() { return move_from<fmcr_pack, &ControlRegisters::FMCR>(); }
void exec_mvc_from_faucr() { return move_from<faucr_pack, &ControlRegisters::FAUCR>(); }

void exec_mvc_to_csr() {
  const PredecodedInstruction& r = *cur_insn;
  if (!predicate_holds(r)) return;
  csr_pack();
  const uint32_t old = creg.CSR;
  const uint32_t src = *r.src2;
  uint32_t csr = (old & CSR_KEEP) | (src & CSR_TAKE);
  csr &= src | ~CSR_SAT;  // SAT can be cleared, not set
  if (isa_features & ISA_COMPACT) {
    if (((csr ^ old) & CSR_DCC_PCC) && !engine_opts.quiet)
      std::fprintf(stderr, "Warning: (PC = %08x) effects of updates to PCC and DCC not modeled, yet\n",
                   r.pc);
    csr = apply_power_down(csr, r.pc);
  } else if (((csr ^ old) & (CSR_DCC_PCC | CSR_PWRD)) && !engine_opts.quiet) {
    std::fprintf(stderr,
                 "Warning: (PC = %08x):\n  Effects of updates to PWRD, PCC and DCC not modeled, yet\n",
                 r.pc);
  }
  post_delayed_write(&creg.CSR, csr, 1);
  post_delayed_write(&creg.gie_check, csr & 1, 2);
  mark_dirty_control_registers(CREG_CSR);
}

void exec_mvc_to_hwbp() {
  const PredecodedInstruction& r = *cur_insn;
  if (!predicate_holds(r)) return;
  const uint32_t v = *r.src2;
  const uint32_t n = r.const0 & (HWBP_COUNT - 1);
  if (!(v & 1)) post_delayed_write(&hwbp_enable, 0, 1);
  post_delayed_write(&hwbp_regs[n], v & ~1u, 1);
  HwbpPoint& p = hwbp_points[n];
  if (v & 2) {
    p.address = v & ~3u;
    p.active = 1;
    std::fprintf(stdout, "setting hwbp at %08x\n", p.address);
    check_instruction_memory_write(p.address, 4);
  } else if (p.active) {
    check_instruction_memory_write(p.address, 4);
    p.active = 0;
  }
}

// The address register the record names, without its enable bit, together with the enable word.
void exec_mvc_from_hwbp() {
  const PredecodedInstruction& r = *cur_insn;
  if (!predicate_holds(r)) return;
  post_delayed_write(r.dst, (hwbp_regs[r.const0 & (HWBP_COUNT - 1)] & ~1u) | hwbp_enable, 1);
}

// Neither software exception tests its predicate.
void exec_swe_S() {
  creg.pending_exceptions |= 1;
}

void exec_swenr_S() {
  post_delayed_write(&tsr_fields.ib, 1, 1);
  post_delayed_write(&tsr_fields.ib, 0, 2);
  creg.pending_exceptions |= 1;
}
