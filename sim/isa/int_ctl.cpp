// Handlers of the control-register moves (MVC to and from a control register) and of the
// PC-relative constant (addkpc).
//
// A move to a register posts the masked word at latency 1 and marks the registers that have
// unpacked fields; a move from a register posts the register's current word at latency 1. The
// few writes that act at once (ISR, ICR, TSCL) say so.
#include <cstdint>
#include <cstdio>

#include "sim/engine/engine_state.h"
#include "sim/engine/sim_report.h"
#include "sim/isa/int_handlers.h"

namespace {

using Insn = PredecodedInstruction;

// Post the word that src2 refers to, masked, into a control register; a register with unpacked
// fields is marked so that the run loop unpacks it after the write commits.
template <uint32_t Mask>
inline void move_to(uint32_t* reg, uint32_t dirty_bit = 0) {
  const Insn* i = cur_insn;
  if (!predicate_holds(*i)) return;
  post_delayed_write(reg, *i->src2 & Mask, 1);
  if (dirty_bit) mark_dirty_control_registers(dirty_bit);
}

// Post a control register's current word into the general register of dst.
inline void move_from(const uint32_t* reg) {
  const Insn* i = cur_insn;
  if (!predicate_holds(*i)) return;
  post_delayed_write(i->dst, *reg, 1);
}

[[noreturn]] void not_implemented(const char* what) { sim_fatal_unimplemented("%s not implemented\n", what); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Moves to a control register
// ---------------------------------------------------------------------------------------------

void exec_mvc_to_amr() {
  const Insn* i = cur_insn;
  if (!predicate_holds(*i)) return;
  post_delayed_write(&creg.AMR, *i->src2 & 0x03FFFFFFu, 1);
  mark_dirty_control_registers(CREG_AMR);
  // A circular address in the cycle after the write stalls for one cycle.
  post_delayed_write(&amr_just_written, 1, 1);
  post_delayed_write(&amr_just_written, 0, 2);
}

void exec_mvc_to_isr() {
  const Insn* i = cur_insn;
  if (!predicate_holds(*i)) return;
  creg.ISR |= *i->src2 & 0xFFF0u;
  mark_work_due();
}

void exec_mvc_to_icr() {
  const Insn* i = cur_insn;
  if (!predicate_holds(*i)) return;
  creg.ICR = *i->src2 & 0xFFF0u;
  mark_work_due();
}

void exec_mvc_to_ier() {
  const Insn* i = cur_insn;
  if (!predicate_holds(*i)) return;
  uint32_t v = *i->src2;
  // Bit 0 always reads 1; NMIE can be set but not cleared.
  uint32_t w = (v & 0xFFFCu) | 1u | ((v | creg.IER) & 2u);
  post_delayed_write(&creg.IER, w, 1);
  post_delayed_write(&creg.ier_effective, w, 2);
}

void exec_mvc_to_istp() {
  const Insn* i = cur_insn;
  if (!predicate_holds(*i)) return;
  post_delayed_write(&creg.ISTP, (*i->src2 & 0xFFFFFC00u) | (creg.ISTP & 0x3FFu), 1);
}

void exec_mvc_to_irp() { return move_to<0xFFFFFFFFu>(&creg.IRP); }
void exec_mvc_to_nrp() { return move_to<0xFFFFFFFFu>(&creg.NRP); }
void exec_mvc_to_out() { return move_to<0xFFFFFFFFu>(&creg.OUT); }
void exec_mvc_to_acr() { return move_to<0xFFFFFFFFu>(&creg.ACR); }
void exec_mvc_to_adr() { return move_to<0xFFFFFFFFu>(&creg.ADR); }
void exec_mvc_to_arp() { return move_to<0xFFFFFFFFu>(&creg.ARP); }
void exec_mvc_to_strm_hold() { return move_to<0xFFFFFFFFu>(&creg.STRM_HOLD); }
void exec_mvc_to_pdata_o() { return move_to<0xFFFFFFFFu>(&creg.PDATA_O); }
void exec_mvc_to_tcr() { return move_to<0xFFFFFFFFu>(&creg.TCR); }
void exec_mvc_to_gfpgfr() { return move_to<0xFFFFFFFFu>(&creg.GFPGFR); }
void exec_mvc_to_dier() { return move_to<0xFFFFu>(&creg.DIER); }
void exec_mvc_to_er() { return move_to<0xFFFFFFFFu>(&creg.ER); }
void exec_mvc_to_ilc() { return move_to<0xFFFFFFFFu>(&creg.ILC); }
void exec_mvc_to_rilc() { return move_to<0xFFFFFFFFu>(&creg.RILC); }
void exec_mvc_to_ssr() { return move_to<0x3Fu>(&creg.SSR); }
void exec_mvc_to_itsr() { return move_to<0xFFFFu>(&creg.ITSR); }
void exec_mvc_to_ntsr() { return move_to<0xFFFFu>(&creg.NTSR); }
void exec_mvc_to_ierr() { return move_to<0xFFu>(&creg.IERR); }
void exec_mvc_to_rep() { return move_to<0xFFFFFFFFu>(&creg.REP); }

void exec_mvc_to_fadcr() { return move_to<0x07FF07FFu>(&creg.FADCR, CREG_FADCR); }
void exec_mvc_to_faucr() { return move_to<0x07FF07FFu>(&creg.FAUCR, CREG_FAUCR); }
void exec_mvc_to_fmcr() { return move_to<0x07FF07FFu>(&creg.FMCR, CREG_FMCR); }

void exec_mvc_to_gply() {
  const Insn* i = cur_insn;
  if (!predicate_holds(*i)) return;
  post_delayed_write(&creg.GPLY[i->const0 & 1], *i->src2, 1);
}

void exec_mvc_to_em() {
  const Insn* i = cur_insn;
  if (!predicate_holds(*i)) return;
  post_delayed_write(&creg.EM, (*i->src2 & 0xFFFEu) | (creg.EM & 0xFFFF0001u), 1);
}

void exec_mvc_to_tscl() {
  const Insn* i = cur_insn;
  if (!predicate_holds(*i)) return;
  tsc_start = cycle_count + 1;
  tsc_running = 1;
}

// TSCH is written by the TSCL read only.
void exec_mvc_to_tsch() {}

void exec_mvc_to_tsr() {
  const Insn* i = cur_insn;
  if (!predicate_holds(*i)) return;
  uint32_t v = *i->src2;
  post_delayed_write(&creg.TSR, v & 0x1Fu, 1);
  mark_dirty_control_registers(CREG_TSR);
  post_delayed_write(&creg.gie_check, v & 1u, 2);
}

void exec_mvc_to_ecr() {
  const Insn* i = cur_insn;
  if (!predicate_holds(*i)) return;
  post_delayed_write(&creg.EFR, creg.EFR & 0xC0000003u & ~*i->src2, 1);
}

void exec_mvc_to_tcrr() {
  const Insn* i = cur_insn;
  if (!predicate_holds(*i)) return;
  uint32_t v = *i->src2;
  std::fprintf(sim_stdout, "TCRR <----%08x [%10u]\n", v, v);
}

void exec_mvc_to_emuctl() { not_implemented("mvc ,emuctl"); }
void exec_mvc_to_hwbpc() { not_implemented("mvc ,hwbpc"); }

// ---------------------------------------------------------------------------------------------
// Moves from a control register
// ---------------------------------------------------------------------------------------------

void exec_mvc_from_ifr() { return move_from(&creg.IFR); }
void exec_mvc_from_ier() { return move_from(&creg.IER); }
void exec_mvc_from_irp() { return move_from(&creg.IRP); }
void exec_mvc_from_nrp() { return move_from(&creg.NRP); }
void exec_mvc_from_in() { return move_from(&creg.IN); }
void exec_mvc_from_acr() { return move_from(&creg.ACR); }
void exec_mvc_from_adr() { return move_from(&creg.ADR); }
void exec_mvc_from_arp() { return move_from(&creg.ARP); }
void exec_mvc_from_strm_hold() { return move_from(&creg.STRM_HOLD); }
void exec_mvc_from_pdata_o() { return move_from(&creg.PDATA_O); }
void exec_mvc_from_tcr() { return move_from(&creg.TCR); }
void exec_mvc_from_gfpgfr() { return move_from(&creg.GFPGFR); }
void exec_mvc_from_dier() { return move_from(&creg.DIER); }
void exec_mvc_from_em() { return move_from(&creg.EM); }
void exec_mvc_from_er() { return move_from(&creg.ER); }
void exec_mvc_from_tsch() { return move_from(&creg.TSCH); }
void exec_mvc_from_ilc() { return move_from(&creg.ILC); }
void exec_mvc_from_rilc() { return move_from(&creg.RILC); }
void exec_mvc_from_dnum() { return move_from(&creg.DNUM); }
void exec_mvc_from_ssr() { return move_from(&creg.SSR); }
void exec_mvc_from_itsr() { return move_from(&creg.ITSR); }
void exec_mvc_from_ntsr() { return move_from(&creg.NTSR); }
void exec_mvc_from_efr() { return move_from(&creg.EFR); }
void exec_mvc_from_rep() { return move_from(&creg.REP); }

void exec_mvc_from_gply() {
  const Insn* i = cur_insn;
  if (!predicate_holds(*i)) return;
  post_delayed_write(i->dst, creg.GPLY[i->const0 & 1], 1);
}

// The address of the fetch packet that holds the move itself.
void exec_mvc_from_pce1() {
  const Insn* i = cur_insn;
  if (!predicate_holds(*i)) return;
  post_delayed_write(i->dst, i->pc & 0xFFFFFFE0u, 1);
}

// The time-stamp count since the last write of TSCL; the read latches the high word into TSCH.
void exec_mvc_from_tscl() {
  const Insn* i = cur_insn;
  if (!predicate_holds(*i)) return;
  if (!tsc_running) {
    post_delayed_write(i->dst, 0, 1);
    return;
  }
  const uint64_t count = cycle_count > tsc_start ? cycle_count - tsc_start : 0;
  creg.TSCH = static_cast<uint32_t>(count >> 32);
  post_delayed_write(i->dst, static_cast<uint32_t>(count), 1);
}

void exec_mvc_from_ierr() { not_implemented("mvc ierr"); }
void exec_mvc_from_emuctl() { not_implemented("mvc emuctl"); }
void exec_mvc_from_hwbpc() { not_implemented("mvc hwbpc"); }
void exec_mvc_from_tcrr() { not_implemented("mvc tcrr"); }

// ---------------------------------------------------------------------------------------------
// PC-relative constant
// ---------------------------------------------------------------------------------------------

// The fetch-packet address plus a constant; the NOP cycles start whether or not the predicate holds.
void exec_addkpc_S() {
  const Insn* i = cur_insn;
  if (predicate_holds(*i)) post_delayed_write(i->dst, (i->pc & 0xFFFFFFE0u) + i->const2, 1);
  if (i->nop_cycles != 0 && (sploop.sploop_state & SPLOOP_IDLE)) nop_counter = i->nop_cycles;
}
