// The EFI instructions: each hands its operands to the gasket of its side.
#include "sim/isa/efi_handlers.h"

#include <cstdio>

#include "sim/engine/sim_report.h"

namespace {

// Takes the gasket pointer without testing whether one is present; efi_handler makes that test
// when it picks the handler.
efi_gasket* gasket_of(const PredecodedInstruction& r) { return efi_sides[r.side & 1].gasket; }

}  // namespace

void exec_efsw_L() {
  const PredecodedInstruction& r = *cur_insn;
  efi_gasket_ops->write_word(gasket_of(r), r.const0, *r.src2);
}

void exec_efsdw_L() {
  const PredecodedInstruction& r = *cur_insn;
  // The src2 word goes first and src1 second; the array lasts only for this call.
  const uint32_t pair[2] = {*r.src2, *r.src1};
  efi_gasket_ops->write_dword(gasket_of(r), r.const0, pair);
}

void exec_efrw_S() {
  const PredecodedInstruction& r = *cur_insn;
  // No delayed write is posted here: dst goes to the gasket operation along with the request.
  efi_gasket_ops->read_word(gasket_of(r), r.dst);
}

void exec_efrdw_S() {
  const PredecodedInstruction& r = *cur_insn;
  efi_gasket_ops->read_dword(gasket_of(r), r.dst);
}

void exec_efcmd_S() {
  const PredecodedInstruction& r = *cur_insn;
  efi_gasket_ops->send_command(gasket_of(r), r.const0);
}

void exec_efcmd_M() { return exec_efcmd_S(); }

void exec_efi_absent() {
  const PredecodedInstruction& r = *cur_insn;
  char message[64];
  // Sides print from one, so side 0 (A) reads as 1 and side 1 (B) as 2.
  std::snprintf(message, sizeof message, "No EFI defined for side %u - treated as NOP\n", (r.side & 1) + 1);
  sim_warning(message, r.pc);
}
