// The EFI instructions: commands and register writes sent to the accelerator gasket of the
// instruction's side, and reads of its replies. None of them tests its condition: an EFI
// instruction acts whatever its predicate says.
#pragma once

#include <cstdint>

#include "sim/engine/engine_state.h"

void exec_efsw_L();
void exec_efsdw_L();
void exec_efrw_S();
void exec_efrdw_S();
void exec_efcmd_S();
void exec_efcmd_M();
// Any EFI form on a side without an accelerator: a warning, nothing else.
void exec_efi_absent();

// The decoder's choice for an EFI form on a side (0 A, 1 B): its handler when the side has an
// accelerator, else exec_efi_absent.
inline Handler efi_handler(uint32_t side, Handler handler) {
  return efi_sides[side & 1].present ? handler : exec_efi_absent;
}
