// Pack and unpack operations of the control registers with unpacked fields, and the
// highest-priority-interrupt field of ISTP.
#include "sim/engine/engine_state.h"

// Moves control registers between the packed words in creg and separate field variables. Unpacking
// splits a word after it has changed, and packing rebuilds it from the fields. CSR and TSR share
// one gie, kept in csr_fields, so the one unpacked last sets it. Unpacking AMR also looks up
// circular masks in this table, where entry n has its low n + 1 bits set. ISTP has no fields and
// is derived from the pending interrupts.
const uint32_t circ_mask_table[32] = {
    0x00000001, 0x00000003, 0x00000007, 0x0000000F, 0x0000001F, 0x0000003F, 0x0000007F, 0x000000FF,
    0x000001FF, 0x000003FF, 0x000007FF, 0x00000FFF, 0x00001FFF, 0x00003FFF, 0x00007FFF, 0x0000FFFF,
    0x0001FFFF, 0x0003FFFF, 0x0007FFFF, 0x000FFFFF, 0x001FFFFF, 0x003FFFFF, 0x007FFFFF, 0x00FFFFFF,
    0x01FFFFFF, 0x03FFFFFF, 0x07FFFFFF, 0x0FFFFFFF, 0x1FFFFFFF, 0x3FFFFFFF, 0x7FFFFFFF, 0xFFFFFFFF,
};

namespace {

// width must stay below 32, since a shift by 32 is undefined.
inline uint32_t bits(uint32_t word, unsigned lo, unsigned width) {
  return (word >> lo) & ((1u << width) - 1);
}

// FADCR and FMCR share one shape: per side nine flags (bits 0-8) and RMODE (bits 9-10); field 0 is
// RMODE, field k (1..9) is flag bit 9 - k.
void unpack_fp_control(uint32_t word, uint32_t (*fields)[2]) {
  for (unsigned side = 0; side < 2; ++side) {
    uint32_t half = side ? word >> 16 : word;
    fields[0][side] = bits(half, 9, 2);
    for (unsigned k = 1; k < 10; ++k) fields[k][side] = bits(half, 9 - k, 1);
  }
}

// word supplies only bits 11-15 and 27-31, which no field holds and which must survive the
// rebuild.
uint32_t pack_fp_control(uint32_t word, uint32_t (*fields)[2]) {
  uint32_t v = word & 0xF800F800u;
  for (unsigned side = 0; side < 2; ++side) {
    uint32_t half = (fields[0][side] & 3) << 9;
    // Masking to one bit keeps an oversized field value out of its neighbours.
    for (unsigned k = 1; k < 10; ++k) half |= (fields[k][side] & 1) << (9 - k);
    v |= half << (side * 16);
  }
  return v;
}

}  // namespace

void amr_unpack() {
  const uint32_t amr = creg.AMR;
  for (unsigned i = 0; i < 4; ++i) {
    amr_mode[4 + i] = bits(amr, 2 * i, 2);
    amr_mode[REG_B0 + 4 + i] = bits(amr, 8 + 2 * i, 2);
  }
  amr_block_field[1] = bits(amr, 16, 5);
  amr_block_field[2] = bits(amr, 21, 5);
  // The mode itself is the index of the block field, so both fields must be set first. AMR
  // 0x00030001 gives entry 4 mode 1, block field 3 and mask 0x0000000F.
  for (unsigned i = 0; i < 4; ++i) {
    amr_circ_mask[4 + i] = circ_mask_table[amr_block_field[amr_mode[4 + i]]];
    amr_circ_mask[REG_B0 + 4 + i] = circ_mask_table[amr_block_field[amr_mode[REG_B0 + 4 + i]]];
  }
}

// Bits 26-31 come out zero, and the circular masks are not recomputed.
void amr_pack() {
  uint32_t amr = 0;
  for (unsigned i = 0; i < 4; ++i) {
    amr |= (amr_mode[4 + i] & 3) << (2 * i);
    amr |= (amr_mode[REG_B0 + 4 + i] & 3) << (8 + 2 * i);
  }
  amr |= (amr_block_field[1] & 0x1F) << 16;
  amr |= (amr_block_field[2] & 0x1F) << 21;
  creg.AMR = amr;
}

void csr_unpack() {
  const uint32_t csr = creg.CSR;
  csr_fields.cpuid = bits(csr, 24, 8);
  csr_fields.revid = bits(csr, 16, 8);
  csr_fields.pwrd = bits(csr, 10, 6);
  csr_fields.sat = bits(csr, 9, 1);
  csr_fields.en = bits(csr, 8, 1);
  csr_fields.pcc = bits(csr, 5, 3);
  csr_fields.dcc = bits(csr, 2, 3);
  csr_fields.pgie = bits(csr, 1, 1);
  // ITSR bit 0 mirrors PGIE; csr_pack does not update it.
  creg.ITSR = (creg.ITSR & ~1u) | csr_fields.pgie;
  csr_fields.gie = bits(csr, 0, 1);
}

void csr_pack() {
  const CsrFields& f = csr_fields;
  creg.CSR = (f.cpuid & 0xFF) << 24 | (f.revid & 0xFF) << 16 | (f.pwrd & 0x3F) << 10 |
             (f.sat & 1) << 9 | (f.en & 1) << 8 | (f.pcc & 7) << 5 | (f.dcc & 7) << 2 |
             (f.pgie & 1) << 1 | (f.gie & 1);
}

void tsr_unpack() {
  const uint32_t tsr = creg.TSR;
  tsr_fields.splx = bits(tsr, 14, 1);
  tsr_fields.exc = bits(tsr, 10, 1);
  tsr_fields.intr = bits(tsr, 9, 1);
  tsr_fields.cxm = bits(tsr, 6, 2);
  tsr_fields.dbgm = bits(tsr, 4, 1);
  tsr_fields.xen = bits(tsr, 3, 1);
  // gee is sticky: a TSR word with bit 2 clear leaves it set.
  tsr_fields.gee |= bits(tsr, 2, 1);
  tsr_fields.sgie = bits(tsr, 1, 1);
  csr_fields.gie = bits(tsr, 0, 1);
}

void tsr_pack() {
  const TsrFields& f = tsr_fields;
  // The result depends on the current cycle: after a branch at cycle 100, ib reads 1 up to cycle
  // 105 and from 106 on follows the field alone.
  const uint32_t ib = (f.ib & 1) || last_branch_cycle + 5 >= core_cycle_count ? 1 : 0;
  creg.TSR = (f.splx & 1) << 14 | ib << 15 | (f.exc & 1) << 10 | (f.intr & 1) << 9 |
             (f.cxm & 3) << 6 | (f.dbgm & 1) << 4 | (f.xen & 1) << 3 | (f.gee & 1) << 2 |
             (f.sgie & 1) << 1 | (csr_fields.gie & 1);
}

void fadcr_unpack() { unpack_fp_control(creg.FADCR, fadcr_fields); }
void fadcr_pack() { creg.FADCR = pack_fp_control(creg.FADCR, fadcr_fields); }
void fmcr_unpack() { unpack_fp_control(creg.FMCR, fmcr_fields); }
void fmcr_pack() { creg.FMCR = pack_fp_control(creg.FMCR, fmcr_fields); }

void faucr_unpack() {
  for (unsigned side = 0; side < 2; ++side) {
    uint32_t half = side ? creg.FAUCR >> 16 : creg.FAUCR;
    // Field 0 is bit 10 and higher fields go downwards, so FAUCR_FIELDS can't exceed 11.
    for (unsigned k = 0; k < FAUCR_FIELDS; ++k) faucr_fields[k][side] = bits(half, 10 - k, 1);
  }
}

void faucr_pack() {
  uint32_t v = creg.FAUCR & 0xF800F800u;
  for (unsigned side = 0; side < 2; ++side) {
    uint32_t half = 0;
    for (unsigned k = 0; k < FAUCR_FIELDS; ++k) half |= (faucr_fields[k][side] & 1) << (10 - k);
    v |= half << (side * 16);
  }
  creg.FAUCR = v;
}

void update_hpeint() {
  const uint32_t pending = creg.IFR & creg.ier_effective & 0xFFFF;
  uint32_t istp = creg.ISTP & 0xFFFFFC00u;
  // The lowest pending bit wins: pending 0x0030 gives 4 << 5 = 0x80. The test is needed because
  // __builtin_ctz(0) is undefined; with nothing pending the field stays 0.
  if (pending) istp |= static_cast<uint32_t>(__builtin_ctz(pending)) << 5;
  creg.ISTP = istp;
}

// TSR comes after CSR, so with both selected gie ends as TSR bit 0. Registers not selected keep
// their fields.
void unpack_control_registers(uint32_t which) {
  if (which & CREG_AMR) amr_unpack();
  if (which & CREG_CSR) csr_unpack();
  if (which & CREG_TSR) tsr_unpack();
  if (which & CREG_FADCR) fadcr_unpack();
  if (which & CREG_FAUCR) faucr_unpack();
  if (which & CREG_FMCR) fmcr_unpack();
}
