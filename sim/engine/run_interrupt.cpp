// Functional-unit conflict report, event interrupts, interrupt entry and exception entry.
#include <cstdio>

#include "sim/engine/run_loop.h"
#include "sim/engine/sim_report.h"

// Only prints; ending the run is left to the caller. Bits 0 to 7 select the names, so 0x21 prints
// .L1 and .M2, and higher bits are ignored.
void report_unit_conflict(uint32_t units) {
  static const char* const kUnitNames[8] = {".L1 ", ".M1 ", ".D1 ", ".S1 ",
                                            ".L2 ", ".M2 ", ".D2 ", ".S2 "};
  // Puts the program's own output ahead of the report.
  std::fflush(stdout);
  std::fputs("**** Fatal error: Multiple uses of functional units in the same cycle\n", stderr);
  std::fprintf(stderr, "                  in execute packet preceding %08x\n", PC);
  std::fputs("                  Functional units: ", stderr);
  for (uint32_t b = 0; b < 8; ++b)
    if (units & (1u << b)) std::fputs(kUnitNames[b], stderr);
  std::fputc('\n', stderr);
}

void raise_event_interrupt(uint32_t event) {
  // The mask keeps the index inside the map.
  const uint32_t level = event_int_map[event & (EVENT_COUNT - 1)];
  if (level <= 3) return;  // levels 0-3 are no maskable interrupts
  if (level > 15) sim_error("Invalid interrupt level\n", get_current_pc());
  creg.ISR |= 1u << level;
  // Loops that skip the end-of-cycle steps in quiet cycles would otherwise not move the new flag
  // on.
  mark_work_due();
}

uint8_t interrupt_aint = 0;

void interrupt_by_level(uint32_t level) {
  if (level > 15) sim_error("Invalid interrupt level\n", current_record_pc());
  // With interrupt_aint set, level 2 goes straight into IFR; otherwise a level enters at
  // isr_stage2.
  if (level == 2 && interrupt_aint) {
    std::printf("interrupt_by_level: AINT\n");
    creg.IFR |= 1u << 2;
    mark_work_due();
    return;
  }
  creg.isr_stage2 |= 1u << level;
  mark_work_due();
}

void raise_exception(uint32_t code) {
  // At least one of bits 31, 30, 1 and 0 must be set, the same four that exception_entry tells
  // apart.
  if ((code & 0xC0000003u) == 0) sim_error("Invalid exception code\n", current_record_pc());
  creg.pending_exceptions |= code;
}

void interrupt_entry(uint32_t return_address) {
  const uint32_t pending = creg.IFR & creg.ier_effective & *interrupt_mask_ptr & 0xFFFF;
  // The lowest pending level wins, and vectors lie 32 bytes apart: pending 0x50 picks level 4 and
  // offset 0x80. With nothing pending the offset is 0.
  creg.ISTP = (creg.ISTP & 0xFFFFFC00u) | (pending ? static_cast<uint32_t>(__builtin_ctz(pending)) << 5 : 0);
  const uint32_t n = (creg.ISTP >> 5) & 15;
  if (n == 1) {
    creg.NRP = return_address;
    // TSR is packed before splx, cxm and intr change below, so the saved copy describes the
    // interrupted code.
    tsr_pack();
    creg.IER &= ~2u;
    creg.ier_effective &= ~2u;
    creg.NTSR = creg.TSR;
  } else {
    creg.IRP = return_address;
    tsr_pack();
    creg.ITSR = creg.TSR;
    // GIE must be copied before it is cleared, or its old value would be lost.
    csr_fields.pgie = csr_fields.gie;
    csr_fields.gie = 0;
    creg.gie_check = 0;
  }
  creg.IFR &= ~(1u << n);
  stats_block.interrupts[n]++;
  // The hook gets the old PC, so it has to run before PC is replaced.
  if (pc_trace_on && pc_trace_hook) pc_trace_hook(PC, creg.ISTP);
  tsr_fields.splx = 0;
  tsr_fields.cxm = 0;
  tsr_fields.intr = 1;
  PC = creg.ISTP;
  nop_counter = 6;
  if (l1p_cache && fetch_branch_hook) fetch_branch_hook(creg.ISTP);
}

void exception_entry() {
  tsr_pack();
  // Both values are taken before the fields change: one is saved for the return, the other chooses
  // the vector.
  const uint32_t saved_tsr = creg.TSR;
  const uint32_t was_in_exception = tsr_fields.exc;
  csr_fields.gie = 0;
  tsr_fields.sgie = 0;
  tsr_fields.dbgm = 0;
  tsr_fields.intr = 0;
  tsr_fields.splx = 0;
  tsr_fields.cxm = 0;
  tsr_fields.exc = 1;
  // With a vector base of 0x800000, a first exception goes to 0x800020 and one raised inside
  // another to 0x800000.
  uint32_t target = (creg.ISTP & ~0x3FFu) + (was_in_exception ? 0 : 0x20);
  const uint32_t efr = creg.EFR;
  bool save = true;
  // The tests run from bit 31 down, so the highest cause set decides; no known cause ends the run.
  if (efr & 0x80000000u) {
  } else if (efr & 0x40000000u) {
    tsr_fields.xen = 0;
  } else if (efr & 0x2) {
  } else if (efr & 0x1) {
    // This case goes to REP and leaves NTSR and NRP as they were.
    if (creg.exception_no_return) {
      target = creg.REP;
      save = false;
    }
  } else {
    char message[64];
    std::snprintf(message, sizeof message, "Invalid EFR value [%08x]\n", efr);
    sim_error(message, PC);
  }
  if (save) {
    creg.NTSR = saved_tsr;
    // Must come before PC takes the target, as this is the return address.
    creg.NRP = PC;
  }
  if (pc_trace_on && pc_trace_hook) pc_trace_hook(PC, creg.ISTP);
  nop_counter = 6;
  PC = target;
  if (l1p_cache && fetch_branch_hook) fetch_branch_hook(target);
}
