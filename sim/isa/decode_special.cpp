// Control-register moves, NOP, IDLE, the loop-buffer forms and the other special forms.
//
// MVC runs on .S2 (s = 1). A move from a control register names it in the src2 field (crlo), a
// move to one in the dst field; crhi is the src1 field. Before Ferrin the register is crlo alone
// (old encodings ignore crhi and x; new encodings require both 0). On Ferrin the key is
// crhi * 32 + crlo: keys below 0x200 select by crlo, the others are a few special registers. A
// number that names nothing declines, so the word takes the no-match outcome.
//
#include "sim/isa/basic_handlers.h"
#include "sim/isa/decode_rows.h"
#include "sim/isa/br_handlers.h"
#include "sim/isa/int_handlers.h"
#include "sim/isa/sploop_handlers.h"

namespace {

using namespace decode_gate;

// NOP with a count: bits 13-16; the handler of that count.
void fill_nop_count(DecodeContext& d, PredecodedInstruction& r) {
  r.nop_cycles = (d.word >> 13) & 15;
  r.handler = nop_handler(r.nop_cycles);
}

// IDLE is privileged on Ferrin.
void fill_idle(DecodeContext& d, PredecodedInstruction& r) {
  if (isa_features & ISA_COMPACT) r.predicate = pred_group_privileged[d.creg];
}

constexpr uint32_t kNopForms = OP_NO_WRITE | OP_NO_LOOP | OP_PRED_TRUE;

// ---------------------------------------------------------------------------------------------
// Control-register moves
// ---------------------------------------------------------------------------------------------

// What a register number selects for one direction.
struct CregMove {
  uint16_t id;       // 0: no register
  Handler handler;   // null: installed by the family that owns the register's state
  uint8_t flags;
};

enum : uint8_t {
  MV_PRIV = 0x01,        // Ferrin: privileged predicate (group 6)
  MV_CONST_ZERO = 0x02,  // const0 = 0 (the one HWBP register before Ferrin)
  MV_CONST_LOW1 = 0x04,  // const0 = number AND 1 (GPLY of side A or B)
  MV_CONST_LOW2 = 0x08,  // const0 = number AND 3 (EMUCTL, HWBP, TCRR on Ferrin)
};

constexpr CregMove kNone = {0, nullptr, 0};

// Moves from a control register.
constexpr CregMove kFromAmr = {144, exec_mvc_from_amr, 0};
constexpr CregMove kFromCsr = {145, exec_mvc_from_csr, 0};
constexpr CregMove kFromIfr = {146, exec_mvc_from_ifr, 0};
constexpr CregMove kFromIer = {147, exec_mvc_from_ier, 0};
constexpr CregMove kFromIstp = {148, exec_mvc_from_istp, 0};
constexpr CregMove kFromIrp = {149, exec_mvc_from_irp, 0};
constexpr CregMove kFromNrp = {150, exec_mvc_from_nrp, 0};
constexpr CregMove kFromIn = {151, exec_mvc_from_in, 0};
constexpr CregMove kFromAcr = {152, exec_mvc_from_acr, 0};
constexpr CregMove kFromAdr = {153, exec_mvc_from_adr, 0};
constexpr CregMove kFromArp = {154, exec_mvc_from_arp, 0};
constexpr CregMove kFromStrmHold = {155, exec_mvc_from_strm_hold, 0};
constexpr CregMove kFromPdataO = {156, exec_mvc_from_pdata_o, 0};
constexpr CregMove kFromPce1 = {157, exec_mvc_from_pce1, 0};
constexpr CregMove kFromTcr = {158, exec_mvc_from_tcr, 0};
constexpr CregMove kFromFadcr = {159, exec_mvc_from_fadcr, 0};
constexpr CregMove kFromFaucr = {160, exec_mvc_from_faucr, 0};
constexpr CregMove kFromFmcr = {161, exec_mvc_from_fmcr, 0};
constexpr CregMove kFromGfpgfr = {162, exec_mvc_from_gfpgfr, 0};
constexpr CregMove kFromDier = {163, exec_mvc_from_dier, 0};
constexpr CregMove kFromEm = {164, exec_mvc_from_em, 0};
constexpr CregMove kFromEr = {165, exec_mvc_from_er, 0};
constexpr CregMove kFromTscl = {166, exec_mvc_from_tscl, 0};
constexpr CregMove kFromTsch = {167, exec_mvc_from_tsch, 0};
constexpr CregMove kFromIlc = {168, exec_mvc_from_ilc, 0};
constexpr CregMove kFromRilc = {169, exec_mvc_from_rilc, 0};
constexpr CregMove kFromDnum = {170, exec_mvc_from_dnum, 0};
constexpr CregMove kFromSsr = {171, exec_mvc_from_ssr, 0};
constexpr CregMove kFromGply = {172, exec_mvc_from_gply, MV_CONST_LOW1};
constexpr CregMove kFromTsr = {173, exec_mvc_from_tsr, 0};
constexpr CregMove kFromItsr = {174, exec_mvc_from_itsr, 0};
constexpr CregMove kFromNtsr = {175, exec_mvc_from_ntsr, 0};
constexpr CregMove kFromEfr = {176, exec_mvc_from_efr, 0};
constexpr CregMove kFromIerr = {177, exec_mvc_from_ierr, 0};
constexpr CregMove kFromEmuctl = {178, exec_mvc_from_emuctl, MV_CONST_LOW2};
constexpr CregMove kFromHwbp = {179, exec_mvc_from_hwbp, 0};
constexpr CregMove kFromHwbpc = {180, exec_mvc_from_hwbpc, 0};
constexpr CregMove kFromTcrr = {181, exec_mvc_from_tcrr, MV_CONST_LOW2};
constexpr CregMove kFromRep = {182, exec_mvc_from_rep, 0};

// Moves to a control register.
constexpr CregMove kToAmr = {183, exec_mvc_to_amr, 0};
constexpr CregMove kToCsr = {184, exec_mvc_to_csr, 0};
constexpr CregMove kToIsr = {185, exec_mvc_to_isr, 0};
constexpr CregMove kToIcr = {186, exec_mvc_to_icr, 0};
constexpr CregMove kToIer = {187, exec_mvc_to_ier, 0};
constexpr CregMove kToIstp = {188, exec_mvc_to_istp, 0};
constexpr CregMove kToIrp = {189, exec_mvc_to_irp, 0};
constexpr CregMove kToNrp = {190, exec_mvc_to_nrp, 0};
constexpr CregMove kToOut = {191, exec_mvc_to_out, 0};
constexpr CregMove kToAcr = {192, exec_mvc_to_acr, 0};
constexpr CregMove kToAdr = {193, exec_mvc_to_adr, 0};
constexpr CregMove kToArp = {194, exec_mvc_to_arp, 0};
constexpr CregMove kToStrmHold = {195, exec_mvc_to_strm_hold, 0};
constexpr CregMove kToPdataO = {196, exec_mvc_to_pdata_o, 0};
constexpr CregMove kToTcr = {197, exec_mvc_to_tcr, 0};
constexpr CregMove kToFadcr = {198, exec_mvc_to_fadcr, 0};
constexpr CregMove kToFaucr = {199, exec_mvc_to_faucr, 0};
constexpr CregMove kToFmcr = {200, exec_mvc_to_fmcr, 0};
constexpr CregMove kToGfpgfr = {201, exec_mvc_to_gfpgfr, 0};
constexpr CregMove kToDier = {202, exec_mvc_to_dier, 0};
constexpr CregMove kToEm = {203, exec_mvc_to_em, 0};
constexpr CregMove kToEr = {204, exec_mvc_to_er, 0};
constexpr CregMove kToTscl = {205, exec_mvc_to_tscl, 0};
constexpr CregMove kToTsch = {206, exec_mvc_to_tsch, 0};
constexpr CregMove kToIlc = {207, exec_mvc_to_ilc, 0};
constexpr CregMove kToRilc = {208, exec_mvc_to_rilc, 0};
constexpr CregMove kToSsr = {209, exec_mvc_to_ssr, 0};
constexpr CregMove kToGply = {210, exec_mvc_to_gply, MV_CONST_LOW1};
constexpr CregMove kToTsr = {211, exec_mvc_to_tsr, 0};
constexpr CregMove kToItsr = {212, exec_mvc_to_itsr, 0};
constexpr CregMove kToNtsr = {213, exec_mvc_to_ntsr, 0};
constexpr CregMove kToEcr = {214, exec_mvc_to_ecr, 0};
constexpr CregMove kToIerr = {215, exec_mvc_to_ierr, 0};
constexpr CregMove kToEmuctl = {216, exec_mvc_to_emuctl, MV_CONST_LOW2};
constexpr CregMove kToHwbp = {217, exec_mvc_to_hwbp, 0};
constexpr CregMove kToHwbpc = {218, exec_mvc_to_hwbpc, 0};
constexpr CregMove kToTcrr = {219, exec_mvc_to_tcrr, MV_CONST_LOW2};
constexpr CregMove kToRep = {220, exec_mvc_to_rep, 0};

constexpr CregMove priv(CregMove m) { return {m.id, m.handler, static_cast<uint8_t>(m.flags | MV_PRIV)}; }
constexpr CregMove hwbp_k3000(CregMove m) {
  return {m.id, m.handler, static_cast<uint8_t>(m.flags | MV_CONST_ZERO)};
}

// By register number (crlo), before Ferrin. Number 14 is HWBP on K3000 and 24 exists on K3000
// only (see old_generation_move).
const CregMove kFromBefore[32] = {
    kFromAmr,  kFromCsr,   kFromIfr,  kNone,    kFromIer,   kFromIstp, kFromIrp,  kFromNrp,
    kFromIn,   kNone,      kFromAcr,  kFromAdr, kFromArp,   kNone,     kFromStrmHold, kFromPdataO,
    kFromPce1, kFromTcr,   kFromFadcr, kFromFaucr, kFromFmcr, kNone,   kNone,     kNone,
    kFromGfpgfr, kFromDier, kNone,    kNone,    kNone,      kNone,     kFromEm,   kFromEr,
};
const CregMove kToBefore[32] = {
    kToAmr,  kToCsr,  kToIsr,   kToIcr,   kToIer,  kToIstp, kToIrp,  kToNrp,
    kNone,   kToOut,  kToAcr,   kToAdr,   kToArp,  kNone,   kToStrmHold, kToPdataO,
    kNone,   kToTcr,  kToFadcr, kToFaucr, kToFmcr, kNone,   kNone,   kNone,
    kToGfpgfr, kToDier, kNone,  kNone,    kNone,   kNone,   kToEm,   kToEr,
};

// By crlo on Ferrin (keys below 0x200).
const CregMove kFromFerrin[32] = {
    kFromAmr,  kFromCsr,  priv(kFromIfr), kNone, priv(kFromIer), priv(kFromIstp), priv(kFromIrp), priv(kFromNrp),
    kNone,     kNone,     kFromTscl,  kFromTsch,  kFromArp,  kFromIlc,  kFromRilc,  priv(kFromRep),
    kFromPce1, kFromDnum, kFromFadcr, kFromFaucr, kFromFmcr, kFromSsr,  kFromGply,  kFromGply,
    kFromGfpgfr, priv(kFromDier), kFromTsr, priv(kFromItsr), priv(kFromNtsr), priv(kFromEfr), kNone, priv(kFromIerr),
};
const CregMove kToFerrin[32] = {
    kToAmr,  kToCsr,  priv(kToIsr), priv(kToIcr), priv(kToIer), priv(kToIstp), priv(kToIrp), priv(kToNrp),
    kNone,   kNone,   kToTscl,  kToTsch,  kToArp,  kToIlc,  kToRilc,  priv(kToRep),
    kNone,   kNone,   kToFadcr, kToFaucr, kToFmcr, kToSsr,  kToGply,  kToGply,
    kToGfpgfr, priv(kToDier), priv(kToTsr), priv(kToItsr), priv(kToNtsr), priv(kToEcr), kNone, priv(kToIerr),
};

// Registers of the five-bit numbers that depend on the K3000 extensions.
CregMove old_generation_move(const CregMove (&table)[32], uint32_t number, bool to) {
  const bool k3000 = (isa_features & ISA_K3000) != 0;
  if (number == 14 && k3000) return hwbp_k3000(to ? kToHwbp : kFromHwbp);
  if (number == 24 && !k3000) return kNone;
  return table[number];
}

// Ferrin: the register of a 10-bit key.
CregMove ferrin_move(const CregMove (&table)[32], uint32_t key, bool to) {
  if (key < 0x200) return table[key & 31];
  switch (key) {
    case 0x210: return to ? kNone : kFromPce1;
    case 0x252: return to ? kToFadcr : kFromFadcr;
    case 0x273: return to ? kToFaucr : kFromFaucr;
    case 0x294: return to ? kToFmcr : kFromFmcr;
    case 0x3E8: return to ? kToHwbpc : kFromHwbpc;
    default: break;
  }
  if (key >= 0x3E0 && key <= 0x3E3) return to ? kToEmuctl : kFromEmuctl;
  if (key >= 0x3E4 && key <= 0x3E7) return to ? CregMove{217, exec_mvc_to_hwbp, MV_CONST_LOW2} : CregMove{179, exec_mvc_from_hwbp, MV_CONST_LOW2};
  if (key >= 0x3FD) return to ? kToTcrr : kFromTcrr;
  return kNone;
}

// The move a word selects, or an entry with id 0.
CregMove lookup_move(const DecodeContext& d, bool to, uint32_t& number) {
  const uint32_t crlo = to ? d.dst : d.src2;
  if (isa_features & ISA_COMPACT) {
    number = d.src1 * 32 + crlo;
    return ferrin_move(to ? kToFerrin : kFromFerrin, number, to);
  }
  number = crlo;
  return old_generation_move(to ? kToBefore : kFromBefore, crlo, to);
}

template <bool To, bool Ferrin>
bool accept_mvc(DecodeContext& d, const DecodeRow&) {
  if (((isa_features & ISA_COMPACT) != 0) != Ferrin) return false;
  uint32_t number;
  return lookup_move(d, To, number).id != 0;
}

template <bool To>
void fill_mvc(DecodeContext& d, PredecodedInstruction& r) {
  uint32_t number;
  const CregMove m = lookup_move(d, To, number);
  r.insn_id = m.id;
  if (m.handler) r.handler = m.handler;
  if (m.flags & MV_CONST_ZERO) r.const0 = 0;
  if (m.flags & MV_CONST_LOW1) r.const0 = number & 1;
  if (m.flags & MV_CONST_LOW2) r.const0 = number & 3;
  if (isa_features & ISA_COMPACT) {
    r.write_bits = 0;
    if (m.flags & MV_PRIV) r.predicate = pred_group_privileged[d.creg];
  }
}

// ---------------------------------------------------------------------------------------------
// Loop-buffer forms
// ---------------------------------------------------------------------------------------------

// sploop, sploopd, sploopw: the initiation interval, bits 23-27 plus 1.
void fill_sploop(DecodeContext& d, PredecodedInstruction& r) { r.const0 = d.dst + 1; }
// spkernel: bits 22-27.
void fill_spkernel(DecodeContext& d, PredecodedInstruction& r) { r.const0 = (d.word >> 22) & 63; }
void fill_spkernelr(DecodeContext&, PredecodedInstruction& r) { r.const0 = 0; }
// spmask, spmaskr: the units of bits 18-25 in the layout of unit_bits.
void fill_spmask(DecodeContext& d, PredecodedInstruction& r) {
  static const uint32_t kUnit[8] = {0x01, 0x10, 0x08, 0x80, 0x04, 0x40, 0x02, 0x20};
  uint32_t mask = 0;
  for (unsigned i = 0; i < 8; ++i)
    if (d.word & (1u << (18 + i))) mask |= kUnit[i];
  r.const0 = mask;
}

// swbp on Ferrin: its number is bits 18-22.
void fill_swbp(DecodeContext& d, PredecodedInstruction& r) { r.const0 = d.src2; }

constexpr uint32_t kLoopForms = OP_NO_WRITE | OP_NO_LOOP;
constexpr uint32_t kFerrinControl = OP_NO_WRITE | OP_PRED_ALWAYS;

const DecodeRow kRows[] = {
    // gate  mask     value    id     handler         unit       forms                cyc
    {ALL, 0x21FFE, 0x00000, 0x0E3, exec_nop, UNIT_NONE, kNopForms, 0, fill_nop_count, nullptr},
    {ALL, 0x3FFFF, 0x00000, 0x0E3, exec_nop_plain, UNIT_NONE, kNopForms, 0, nullptr, nullptr},
    {ALL, 0x3FFFF, 0x00001, 0x0E4, exec_nop_plain, UNIT_NONE, kNopForms, 0, nullptr, nullptr},
    {ALL, 0xFFC, 0x320, 0x0E3, exec_nop_plain, UNIT_NONE, OP_PRED_TRUE, 0, nullptr, nullptr},
    {ALL, 0x3FFFE, 0x1E000, 0x0E5, exec_idle, UNIT_NONE, kNopForms, 0, fill_idle, nullptr},

    // MVC: from a control register (bits 1-11 = 0x3E2) and to one (0x3A2).
    {OLD, 0xFFE, 0x3E2, 0, nullptr, UNIT_S, 0, 0, fill_mvc<false>, accept_mvc<false, false>},
    {NEW, 0x3FFFE, 0x3E2, 0, nullptr, UNIT_S, 0, 0, fill_mvc<false>, accept_mvc<false, false>},
    {OLD, 0xFFE, 0x3A2, 0, nullptr, UNIT_S, OP_X2, 0, fill_mvc<true>, accept_mvc<true, false>},
    {NEW, 0x3FFFE, 0x3A2, 0, nullptr, UNIT_S, OP_X2, 0, fill_mvc<true>, accept_mvc<true, false>},
    {FERRIN_UP, 0xFFE, 0x3E2, 0, nullptr, UNIT_S, OP_X2, 0, fill_mvc<false>, accept_mvc<false, true>},
    {FERRIN_UP, 0xFFE, 0x3A2, 0, nullptr, UNIT_S, OP_X2, 0, fill_mvc<true>, accept_mvc<true, true>},

    // Loop-buffer forms (Ferrin).
    {FERRIN_UP, 0x7FFFFC, 0x38000, 297, exec_sploop, UNIT_NONE, kLoopForms | OP_PRED_HIST, 0, fill_sploop, nullptr},      // "sploop"
    {FERRIN_UP, 0x7FFFFC, 0x3A000, 298, exec_sploopd, UNIT_NONE, kLoopForms | OP_PRED_HIST, 0, fill_sploop, nullptr},      // "sploopd"
    {FERRIN_UP, 0x7FFFFC, 0x3E000, 299, exec_sploopw, UNIT_NONE, kLoopForms | OP_PRED_HIST, 0, fill_sploop, nullptr},      // "sploopw"
    {FERRIN_UP, 0xF03FFFFC, 0x34000, 295, exec_spkernel, UNIT_NONE, kLoopForms | OP_PRED_TRUE, 0, fill_spkernel, nullptr},  // "spkernel"
    {FERRIN_UP, 0xFFFFFFFC, 0x36000, 296, exec_spkernelr, UNIT_NONE, kLoopForms | OP_PRED_TRUE, 0, fill_spkernelr, nullptr}, // "spkernelr"
    {FERRIN_UP, 0xFC03FFFC, 0x30000, 300, exec_spmask, UNIT_NONE, kLoopForms | OP_PRED_TRUE, 0, fill_spmask, nullptr},    // "spmask"
    {FERRIN_UP, 0xFC03FFFC, 0x32000, 301, exec_spmaskr, UNIT_NONE, kLoopForms | OP_PRED_TRUE, 0, fill_spmask, nullptr},    // "spmaskr"

    // Ferrin interrupt and debug forms: condition 0001 is part of the opcode.
    {FERRIN_UP, 0xFFFFFFFE, 0x10000000, 238, exec_swe_S, UNIT_NONE, kLoopForms | OP_PRED_PRIV, 0, nullptr, nullptr},  // "swe       .S"
    {FERRIN_UP, 0xFFFFFFFE, 0x10002000, 239, exec_swenr_S, UNIT_NONE, kLoopForms | OP_PRED_PRIV, 0, nullptr, nullptr},  // "swenr     .S"
    {FERRIN_UP, 0xFFFFFFFC, 0x10006000, 561, exec_rint, UNIT_NONE, kFerrinControl, 0, nullptr, nullptr},           // "rint"
    {FERRIN_UP, 0xFFFFFFFC, 0x10004000, 559, exec_dint, UNIT_NONE, kFerrinControl, 0, nullptr, nullptr},           // "dint"
    {FERRIN_UP, 0xFFFFFFFC, 0x10008000, 558, exec_ddbg, UNIT_NONE, kFerrinControl, 0, nullptr, nullptr},           // "ddbg"
    {FERRIN_UP, 0xFFFFFFFC, 0x1041C000, 557, exec_aborti, UNIT_NONE, kFerrinControl, 0, nullptr, nullptr},         // "aborti"
    {FERRIN_UP, 0xFF83FFFC, 0x1001E000, 563, exec_swbp, UNIT_NONE, kFerrinControl, 0, fill_swbp, nullptr},         // "swbp"
};

}  // namespace

DECODE_SEGMENT(decode_rows_special, kRows);
