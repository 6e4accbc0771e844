// The EDMA3 channel controller: configuration, the register window and the PaRAM; picking events,
// building transfer requests, linking and completion.
#include <cstdio>

#include "sim/engine/engine_state.h"
#include "sim/engine/sim_report.h"
#include "sim/memsys/edma3.h"
#include "sim/memsys/intc.h"

namespace {

// Offsets of the register window.
enum : uint32_t {
  REVID = 0x0000,
  CCCFG = 0x0004,
  DCHMAP = 0x0100,
  QCHMAP = 0x0200,
  DMAQNUM = 0x0240,
  QDMAQNUM = 0x0260,
  QUETCMAP = 0x0280,
  QUEPRI = 0x0284,
  DRAE = 0x0340,
  QRAE = 0x0380,
  PAGE = 0x1000,
  SHADOW = 0x2000,
  PARAM = 0x4000,
  // The sets take 32 bytes each, so 512 of them end at 0x4000 + 0x4000 = 0x8000. Reads at or past
  // this offset return 0 and writes there are dropped.
  PARAM_END = PARAM + 32 * EDMA3_PARAM_SETS,
};

// Low bytes of the event page (global at 0x1000, each shadow region's copy at 0x2000 + 0x200 r).
enum : uint32_t {
  // The two halves of a pair lie 4 bytes apart, so bit 2 of the offset tells channels 32-63 from
  // channels 0-31. The shadow region code relies on this when it picks DRAE or DRAEH.
  ER = 0x00, ERH = 0x04, ECR = 0x08, ECRH = 0x0C, ESR = 0x10, ESRH = 0x14, CER = 0x18, CERH = 0x1C,
  EER = 0x20, EERH = 0x24, EECR = 0x28, EECRH = 0x2C, EESR = 0x30, EESRH = 0x34,
  IER = 0x50, IERH = 0x54, IECR = 0x58, IECRH = 0x5C, IESR = 0x60, IESRH = 0x64, IPR = 0x68, IPRH = 0x6C,
  ICR = 0x70, ICRH = 0x74, QER = 0x80, QEER = 0x84, QEECR = 0x88, QEESR = 0x8C,
};

// PaRAM words and OPT bits.
enum : uint32_t {
  W_OPT = 0, W_SRC = 1, W_CNT = 2, W_DST = 3, W_BIDX = 4, W_LINK = 5, W_CIDX = 6, W_CCNT = 7,
  OPT_SAM = 1u << 0,
  OPT_DAM = 1u << 1,
  OPT_SYNCDIM = 1u << 2,
  OPT_STATIC = 1u << 3,
  OPT_FWID = 7u << 8,
  OPT_TCCMODE = 1u << 11,
  OPT_WIMODE = 1u << 19,
  OPT_TCINTEN = 1u << 20,
  OPT_ITCINTEN = 1u << 21,
  OPT_TCCHEN = 1u << 22,
  OPT_ITCCHEN = 1u << 23,
  // Bits of OPT that writePARAM keeps. Bits 4-7, 18 and 24-31 are dropped, so a write of
  // 0xFFFFFFFF reads back as 0x00FBFF0F.
  OPT_STORED = 0x00FBFF0F,
  NO_LINK = 0xFFFF,
};

// Returns the position of value in the table, which is its CCCFG field code. Zero entries are
// padding and never match, and a value missing from the table gives code 0.
uint32_t field_code(int32_t value, const int32_t (&values)[8]) {
  for (uint32_t i = 0; i < 8; ++i)
    if (values[i] && values[i] == value) return i;
  return 0;
}

bool one_of(int32_t value, std::initializer_list<int32_t> values) {
  for (int32_t v : values)
    if (v == value) return true;
  return false;
}

inline uint32_t lo16(uint32_t w) { return w & 0xFFFF; }
inline uint32_t hi16(uint32_t w) { return w >> 16; }
// Sign-extends a 16-bit index so that it can step addresses backwards: 0xFFFC becomes -4, and
// adding it to a 32-bit address as unsigned wraps to the address minus 4.
inline int32_t signed16(uint32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// A set that the model cannot carry out: its message went to the diagnostics; the run ends.
[[noreturn]] void cannot_carry_out(const char* message) {
  char text[128];
  std::snprintf(text, sizeof text, "EDMA3: %s", message);
  sim_error(text, current_record_pc());
}

}  // namespace

// Packs the field codes into one word. For 64 DMA channels, 8 QDMA channels, 64 interrupt
// channels, 512 sets, 8 queues, 8 regions and both flags, the codes 5, 4, 4, 5, 7, 3 and the flag
// bits give 0x03375445. The queue count is stored less one, so it must be at least 1.
uint32_t edma3_cccfg_value(const CCDmaConfig& c) {
  const uint32_t dma = field_code(c.no_of_dma_channels, {0, 4, 8, 16, 32, 64, 0, 0});
  const uint32_t qdma = field_code(c.no_of_qdma_channels, {0, 2, 4, 6, 8, 0, 0, 0});
  const uint32_t ints = field_code(c.no_of_int_channels, {0, 8, 16, 32, 64, 0, 0, 0});
  const uint32_t sets = field_code(c.no_of_param_entries, {0, 32, 64, 128, 256, 512, 0, 0});
  const uint32_t regions = field_code(c.no_of_regions, {0, 2, 4, 8, 0, 0, 0, 0});
  return dma | qdma << 4 | ints << 8 | sets << 12 | static_cast<uint32_t>(c.no_of_tc_queues - 1) << 16 |
         regions << 20 | uint32_t{c.chmap_exist} << 24 | uint32_t{c.mp_exist} << 25;
}

void CCDma::print(const char* message) { std::fprintf(stderr, "3pCC%s\n", message); }

// Stores the requested shape, then corrects, encodes and resets in that order. CCCFG must be
// computed from the corrected counts, and reset derives the channel masks from them.
void CCDma::configure(int32_t dma_channels, int32_t qdma_channels, int32_t param_entries, int32_t event_queues,
                      int32_t tc_queues, uint8_t mp_exist, uint8_t chmap_exist, int32_t regions,
                      int32_t global_int_event, const int32_t region_int_event[8]) {
  CCDmaConfig& c = config_;
  c.no_of_dma_channels = dma_channels;
  c.no_of_qdma_channels = qdma_channels;
  c.no_of_param_entries = param_entries;
  c.no_of_event_queues = event_queues;
  c.no_of_tc_queues = tc_queues;
  c.mp_exist = mp_exist;
  c.chmap_exist = chmap_exist;
  c.no_of_regions = regions;
  // One DMAQNUM register serves eight channels. With 4 channels the division gives 0, so the
  // window then has no DMAQNUM register at all.
  c.no_of_dmaqnum_regs = dma_channels / 8;
  c.no_of_int_channels = dma_channels > 7 ? dma_channels : 8;
  c.global_int_event = global_int_event;
  for (uint32_t r = 0; r < 8; ++r) c.region_int_event[r] = region_int_event[r];
  checkConfig();
  setupCCCFGReg();
  reset();
}

// Replaces unsupported counts by defaults and prints a message instead of failing. The single
// counts are corrected first, because the later checks compare them with each other.
void CCDma::checkConfig() {
  CCDmaConfig& c = config_;
  if (!one_of(c.no_of_dma_channels, {0, 4, 8, 16, 32, 64})) {
    print("Valid number of DMA channels(0, 4, 8, 16, 32, 64). Defaulting to 64");
    c.no_of_dma_channels = 64;
    c.no_of_dmaqnum_regs = 8;
  }
  if (c.no_of_qdma_channels < 0 || c.no_of_qdma_channels > 8 || (c.no_of_qdma_channels & 1)) {
    print("Valid number of QDMA channels(0, 2, 4, 6, 8). Defaulting to 8");
    c.no_of_qdma_channels = 8;
  }
  if (!one_of(c.no_of_regions, {0, 2, 4, 8})) {
    print("Valid number of Regions channels(0, 2, 4, 8). Defaulting to 0");
    c.no_of_regions = 0;
  }
  if (c.no_of_event_queues < 1 || c.no_of_event_queues > static_cast<int32_t>(EDMA3_MAX_EVENT_QUEUES)) {
    print("Valid number of Event Queues(1-8). Defaulting to 8");
    c.no_of_event_queues = 8;
  }
  if (!one_of(c.no_of_param_entries, {16, 64, 128, 256, 512})) {
    print("Valid number of Regions channels(16, 64, 128, 256, 512). Defaulting to 256");
    c.no_of_param_entries = 256;
  }
  // Each event queue is paired with one transfer controller. The event queue count, already
  // brought into 1-8, wins over the requested controller count.
  if (c.no_of_tc_queues != c.no_of_event_queues) {
    print("Should be equal to number of event Queues");
    c.no_of_tc_queues = c.no_of_event_queues;
  }
  // Without a channel map, channel n uses set n, so there must be at least as many sets as
  // channels. For example 16 sets with 32 channels pass the single checks but become 256 sets and
  // 64 channels here.
  if (c.no_of_param_entries < c.no_of_dma_channels) {
    print("param entires should be >= dma channels. Being set to 256 and 64 respectively");
    c.no_of_param_entries = 256;
    c.no_of_dma_channels = 64;
    c.no_of_dmaqnum_regs = 8;
  }
  if (c.no_of_dma_channels == 0 && c.no_of_qdma_channels == 0) {
    print("Either number of DMA or QDMA channels must be non zero. Setting QDMA channels to 8");
    c.no_of_qdma_channels = 8;
  }
  if (c.mp_exist) {
    if (c.no_of_regions == 0) {
      print("Cannot have 0 regions when MP is enabled. Disabling MP");
      c.mp_exist = 0;
    }
    if (c.chmap_exist == 0) {
      print("Channel mapping for DMA has to be enabled if MP is enabled. Enabling mapping");
      c.chmap_exist = 1;
    }
  }
}

void CCDma::setupCCCFGReg() {
  if (config_.no_of_tc_queues <= 0 || config_.no_of_tc_queues > static_cast<int32_t>(EDMA3_MAX_EVENT_QUEUES))
    sim_error("EDMA3: (config.no_of_tc_queues > 0 ) && (config.no_of_tc_queues <= MAX_EVENT_QUEUES)",
              current_record_pc());
  cccfg_reg = edma3_cccfg_value(config_);
}

// Returns the registers, maps and PaRAM to their start values. The configuration and cccfg_reg are
// left alone, so the controller keeps its shape.
void CCDma::reset() {
  const CCDmaConfig& c = config_;
  for (uint8_t& f : tc_free) f = 1;
  revid_reg = 0x00070401;
  for (int32_t ch = 0; ch < 8; ++ch) {
    qchmap_reg[ch] = 0;
    // A parameter set of -1 means never mapped. generateTRP then falls back to the set with the
    // channel's own number.
    qdma_map[ch] = {-1, 0};
  }
  for (int32_t ch = 0; ch < 64; ++ch) {
    dchmap_reg[ch] = 0;
    dma_map[ch] = {-1, 0};
  }
  for (uint32_t& r : dmaqnum_reg) r = 0;
  qdmaqnum_reg = 0;
  quepri_reg = 0;
  // One nibble per queue, so queue q starts on transfer controller q: for q = 3, (0x76543210 >>
  // 12) & 7 is 3.
  quetcmap_reg = 0x76543210;
  for (uint32_t q = 0; q < EDMA3_MAX_EVENT_QUEUES; ++q)
    queue[q] = {(quepri_reg >> 4 * q) & 7, (quetcmap_reg >> 4 * q) & 7};
  for (uint32_t r = 0; r < 8; ++r) drae_reg[r] = draeh_reg[r] = qrae_reg[r] = 0;
  er_reg = erh_reg = esr_reg = esrh_reg = cer_reg = cerh_reg = eer_reg = eerh_reg = 0;
  ier_reg = ierh_reg = ipr_reg = iprh_reg = qer_reg = qeer_reg = 0;
  for (CCDmaParam& p : param_entry) p = CCDmaParam{{}, EDMA3_NOT_VALID, -1, 0};
  // Set 0 is marked mapped but keeps EDMA3_NOT_VALID as its trigger word. No word number equals
  // -1, so writes to it raise no QDMA event until a QCHMAP write maps it.
  param_entry[0].channel = 0;
  param_entry[0].mapped = 1;
  qdma_mask = (1u << c.no_of_qdma_channels) - 1;
  // The full-width cases are handled apart because shifting a 32-bit value by 32 is undefined.
  // With 16 channels the masks are 0xFFFF and 0.
  if (c.no_of_dma_channels >= 64) {
    dma_mask[0] = dma_mask[1] = 0xFFFFFFFFu;
  } else {
    dma_mask[0] = c.no_of_dma_channels >= 32 ? 0xFFFFFFFFu : (1u << c.no_of_dma_channels) - 1;
    dma_mask[1] = 0;
  }
}

uint32_t CCDma::pageRead(uint32_t low) const {
  switch (low) {
    case ER: return er_reg;
    case ERH: return erh_reg;
    case ESR: return esr_reg;
    case ESRH: return esrh_reg;
    case CER: return cer_reg;
    case CERH: return cerh_reg;
    case EER: return eer_reg;
    case EERH: return eerh_reg;
    case IER: return ier_reg;
    case IERH: return ierh_reg;
    case IPR: return ipr_reg;
    case IPRH: return iprh_reg;
    case QER: return qer_reg;
    case QEER: return qeer_reg;
    default: return 0;  // the clear and set registers, and offsets without a register
  }
}

// Applies a write to an event page register; the global page and the shadow regions both end here.
// Set registers OR the written ones into their target and clear registers remove them, so zero
// bits leave existing channels untouched.
void CCDma::pageWrite(uint32_t low, uint32_t v) {
  switch (low) {
    // The complement is taken before the mask, so this clears the written bits and also drops bits
    // of channels that do not exist.
    case ECR: er_reg &= ~v & dma_mask[0]; break;
    case ECRH: erh_reg &= ~v & dma_mask[1]; break;
    case ESR: esr_reg |= v; break;
    case ESRH: esrh_reg |= v; break;
    case EECR: eer_reg &= ~v & dma_mask[0]; break;
    case EECRH: eerh_reg &= ~v & dma_mask[1]; break;
    case EESR: eer_reg = (eer_reg | v) & dma_mask[0]; break;
    case EESRH: eerh_reg = (eerh_reg | v) & dma_mask[1]; break;
    case IECR: ier_reg &= ~v; break;
    case IECRH: ierh_reg &= ~v; break;
    case IESR: ier_reg |= v; break;
    case IESRH: ierh_reg |= v; break;
    case ICR: ipr_reg &= ~v; break;
    case ICRH: iprh_reg &= ~v; break;
    case QEECR: qeer_reg &= ~v & qdma_mask; break;
    case QEESR: qeer_reg = (qeer_reg | v) & qdma_mask; break;
    default: break;  // read-only registers change only through the controller
  }
}

void CCDma::cfgReadIntf(uint32_t offset, uint32_t* value) const {
  const CCDmaConfig& c = config_;
  offset &= 0xFFFF;
  *value = 0;
  if (offset >= PARAM) {
    // Offsets past the 512 sets of the window hold no register.
    if (offset < PARAM_END) *value = param_entry[(offset - PARAM) >> 5].word[((offset - PARAM) >> 2) & 7];
    return;
  }
  // Matches a register array as a half-open range and yields the element index. A count of 0 makes
  // the range empty, so registers of absent channels or regions fall through and read as 0.
  const auto index_in = [offset](uint32_t base, uint32_t stride, int32_t count, uint32_t* index) {
    if (offset < base || offset >= base + stride * static_cast<uint32_t>(count)) return false;
    *index = (offset - base) / stride;
    return true;
  };
  uint32_t i = 0;
  if (index_in(DCHMAP, 4, c.no_of_dma_channels, &i)) {
    *value = dchmap_reg[i];
  } else if (index_in(QCHMAP, 4, c.no_of_qdma_channels, &i)) {
    *value = qchmap_reg[i];
  } else if (index_in(DMAQNUM, 4, c.no_of_dmaqnum_regs, &i)) {
    *value = dmaqnum_reg[i];
  } else if (index_in(DRAE, 8, c.no_of_regions, &i)) {
    *value = (offset & 7) <= 3 ? drae_reg[i] : draeh_reg[i];
  } else if (index_in(QRAE, 4, c.no_of_regions, &i)) {
    *value = qrae_reg[i];
  } else if (index_in(SHADOW, 0x200, c.no_of_regions, &i)) {
    // Each region repeats its lower 256 bytes in its upper 256.
    const uint32_t low = offset & 0xFC;
    // A region sees only the bits its access masks grant. Offset 0x2268 is region 1 and low byte
    // 0x68, so it reads IPR masked by drae_reg[1]. QDMA registers are filtered by QRAE instead.
    const uint32_t v = pageRead(low);
    if (low >= QER && low <= QEESR)
      *value = v & qrae_reg[i];
    else if (low <= EESRH || (low >= IER && low <= ICRH))
      *value = v & ((low & 4) ? draeh_reg[i] : drae_reg[i]);
  } else if (offset == REVID) {
    *value = revid_reg;
  } else if (offset == CCCFG) {
    *value = cccfg_reg;
  } else if (offset == QDMAQNUM) {
    *value = qdmaqnum_reg;
  } else if (offset == QUETCMAP) {
    *value = quetcmap_reg;
  } else if (offset == QUEPRI) {
    *value = quepri_reg;
  } else if (offset >= PAGE && offset < PAGE + 0x100) {
    *value = pageRead(offset - PAGE);
  }
}

void CCDma::cfgWriteIntf(uint32_t offset, uint32_t value, uint32_t mask) {
  const CCDmaConfig& c = config_;
  const uint32_t v = value & mask;
  offset &= 0xFFFF;
  if (offset >= PARAM) {
    writePARAM(offset, v);
    return;
  }
  const auto index_in = [offset](uint32_t base, uint32_t stride, int32_t count, uint32_t* index) {
    if (offset < base || offset >= base + stride * static_cast<uint32_t>(count)) return false;
    *index = (offset - base) / stride;
    return true;
  };
  uint32_t i = 0;
  if (index_in(DCHMAP, 4, c.no_of_dma_channels, &i)) {
    // Bits 5-13 hold the set number, so 0x00A0 selects set 5. Nine bits reach at most 511, which
    // stays inside param_entry. The map takes effect only when chmap_exist is set.
    dchmap_reg[i] = v & 0x3FE0;
    dma_map[i].param = static_cast<int32_t>((v & 0x3FE0) >> 5);
  } else if (index_in(QCHMAP, 4, c.no_of_qdma_channels, &i)) {
    qchmap_reg[i] = v & 0x3FFC;
    // The old set is released before the new one is marked. In the other order, mapping a channel
    // again to the same set would leave that set unmapped.
    if (qdma_map[i].param != -1) param_entry[qdma_map[i].param].mapped = 0;
    const uint32_t p = (v & 0x3FE0) >> 5;
    qdma_map[i].param = static_cast<int32_t>(p);
    param_entry[p].mapped = 1;
    param_entry[p].channel = static_cast<int32_t>(i);
    // Bits 2-4 name the word whose write starts the channel. A value of 0x00BC maps set 5 with
    // trigger word 7, the CCNT word.
    param_entry[p].trigger_word = static_cast<int32_t>((v & 0x1C) >> 2);
  } else if (index_in(DMAQNUM, 4, c.no_of_dmaqnum_regs, &i)) {
    dmaqnum_reg[i] = v & 0x77777777;
    // Each nibble gives the queue of one channel. A write of 0x30 to the second register (i = 1)
    // puts channel 9 on queue 3 and the other channels of 8-15 on queue 0.
    for (uint32_t k = 0; k < 8; ++k) dma_map[8 * i + k].queue = (v >> 4 * k) & 7;
  } else if (index_in(DRAE, 8, c.no_of_regions, &i)) {
    ((offset & 7) <= 3 ? drae_reg[i] : draeh_reg[i]) = v;
  } else if (index_in(QRAE, 4, c.no_of_regions, &i)) {
    qrae_reg[i] = v & 0xFF;
  } else if (index_in(SHADOW, 0x200, c.no_of_regions, &i)) {
    const uint32_t low = offset & 0xFC;
    switch (low) {
      case ECR: case ESR: case EECR: case EESR: case IECR: case IESR: case ICR:
        // Channels not granted to the region are masked out, so a write of 0xFF with DRAE 0x0F
        // acts on channels 0-3 only. ESR is also limited to existing channels here, since
        // pageWrite ORs it in as given.
        pageWrite(low, v & drae_reg[i] & (low == ESR ? dma_mask[0] : 0xFFFFFFFFu));
        break;
      case ECRH: case ESRH: case EECRH: case EESRH: case IECRH: case IESRH: case ICRH:
        pageWrite(low, v & draeh_reg[i] & (low == ESRH ? dma_mask[1] : 0xFFFFFFFFu));
        break;
      case QEECR: case QEESR: pageWrite(low, v & qrae_reg[i]); break;
      default: break;
    }
  } else if (offset == QDMAQNUM) {
    qdmaqnum_reg = v & 0x77777777;
    for (uint32_t n = 0; n < 8; ++n) qdma_map[n].queue = (v >> 4 * n) & 7;
  } else if (offset == QUETCMAP) {
    quetcmap_reg = v & 0x77777777;
    // Changes the controller for requests submitted from now on; cc_execute looks the queue up
    // afresh for each event, including events already pending.
    for (uint32_t q = 0; q < EDMA3_MAX_EVENT_QUEUES; ++q) queue[q].tc = (v >> 4 * q) & 7;
  } else if (offset == QUEPRI) {
    quepri_reg = v & 0x77777777;
    for (uint32_t q = 0; q < EDMA3_MAX_EVENT_QUEUES; ++q) queue[q].priority = (v >> 4 * q) & 7;
  } else if (offset >= PAGE && offset < PAGE + 0x100) {
    pageWrite(offset - PAGE, v);
  }
}

// Latches a QDMA event for the channel mapped to the set. If the channel is disabled in QEER the
// trigger is lost, and enabling the channel later does not bring it back.
void CCDma::raiseQdmaEvent(uint32_t param_no) {
  const CCDmaParam& p = param_entry[param_no];
  if (p.channel < 0) return;
  const uint32_t bit = 1u << p.channel;
  if (qeer_reg & bit) qer_reg |= bit;  // a second trigger before the first was served is one event
}

// Stores one PaRAM word and, if it is the trigger word of a mapped set, raises the QDMA event. The
// other words must be written before the trigger word, because the request is built from whatever
// the set holds when the event is served.
void CCDma::writePARAM(uint32_t offset, uint32_t value) {
  if (offset < PARAM || offset >= PARAM_END) return;  // past the sets of the window: no register
  const uint32_t set = (offset - PARAM) >> 5, w = ((offset - PARAM) >> 2) & 7;
  CCDmaParam& p = param_entry[set];
  // OPT and CCNT lose the bits the model does not keep; the other words are stored whole.
  p.word[w] = w == W_OPT ? value & OPT_STORED : w == W_CCNT ? value & 0xFFFF : value;
  if (p.mapped && static_cast<int32_t>(w) == p.trigger_word) raiseQdmaEvent(set);
}

// True does not promise that cc_execute will submit anything: an enable bit alone counts, and so
// does an ER event whose channel is disabled.
bool CCDma::hasWork() const {
  return esr_reg || esrh_reg || er_reg || erh_reg || cer_reg || cerh_reg || eer_reg || eerh_reg || qer_reg;
}

// Flips the flag rather than setting it, so calls must alternate between busy and free. Two calls
// in a row for one controller cancel out. cc_execute only reads the flag.
void CCDma::toggleTcFree(uint32_t tc_no) { tc_free[tc_no & 7] ^= 1; }

// Latches the event whether or not the channel is enabled; a disabled channel keeps it until EER
// allows it to be served. The channel must be below 64, or the shift is out of range.
void CCDma::setEvent(uint32_t channel) {
  if (channel < 32)
    er_reg |= 1u << channel;
  else
    erh_reg |= 1u << (channel - 32);
}

// ---------------------------------------------------------------------------------------------
// Event processing
// ---------------------------------------------------------------------------------------------

uint32_t CCDma::destinationTC(uint32_t channel, bool qdma) const {
  // Goes from channel to queue to controller. QUETCMAP can name a controller that the
  // configuration lacks, for example 5 when there are only 4, and this ends in the error below.
  const uint32_t q = qdma ? qdma_map[channel].queue : dma_map[channel].queue;
  const uint32_t tc = queue[q].tc;
  if (tc >= static_cast<uint32_t>(config_.no_of_tc_queues))
    sim_error("EDMA3: tc_no < config.no_of_tc_queues", current_record_pc());
  return tc;
}

// Serves at most one event per call. DMA channels are scanned from the lowest number up, and QDMA
// channels get a turn only when no DMA event can be picked. Within one channel the order is ER,
// CER, ESR, and only ER needs the enable bit.
void CCDma::cc_execute() {
  const uint32_t channels = static_cast<uint32_t>(config_.no_of_dma_channels);
  uint32_t* const sources[2][3] = {{&er_reg, &cer_reg, &esr_reg}, {&erh_reg, &cerh_reg, &esrh_reg}};
  const uint32_t enables[2] = {eer_reg, eerh_reg};
  for (uint32_t half = 0; half < 2; ++half) {
    // With 32 channels or fewer the second half has end <= first, so its loop does not run.
    const uint32_t first = 32 * half, end = channels < first + 32 ? channels : first + 32;
    for (uint32_t ch = first; ch < end; ++ch) {
      const uint32_t bit = 1u << (ch - first);
      uint32_t* source = nullptr;
      if (*sources[half][0] & enables[half] & bit)
        source = sources[half][0];
      else if (*sources[half][1] & bit)
        source = sources[half][1];
      else if (*sources[half][2] & bit)
        source = sources[half][2];
      if (!source) continue;
      const uint32_t tc = destinationTC(ch, false);
      // The whole step ends here, so a pending event with a busy controller also holds back higher
      // channels, even those whose controller is free.
      if (!tc_free[tc]) return;  // the event waits for its controller
      *source &= ~bit;
      // The event bit is already clear at this point. generateTRP can complete at once and chain
      // back to this same channel, and clearing afterwards could erase that new CER event.
      uint32_t trp[5];
      // A set with a zero count yields no request. Its event is still used up, and the controller
      // is left untouched.
      if (generateTRP(ch, false, trp))
        for (uint32_t w = 0; w < 5; ++w) edma3_tc_write(tc, 0x200 + 4 * w, trp[w]);
      return;
    }
  }
  for (uint32_t ch = 0; ch < static_cast<uint32_t>(config_.no_of_qdma_channels); ++ch) {
    const uint32_t bit = 1u << ch;
    if (!(qer_reg & bit)) continue;
    const uint32_t tc = destinationTC(ch, true);
    if (!tc_free[tc]) return;
    // Cleared before the request is built, because linking inside generateTRP can raise this
    // channel's event again; that new event must survive for the next step.
    qer_reg &= ~bit;
    uint32_t trp[5];
    if (generateTRP(ch, true, trp))
      for (uint32_t w = 0; w < 5; ++w) edma3_tc_write(tc, 0x200 + 4 * w, trp[w]);
    return;
  }
}

// Builds the five request words for one event, then advances, links or clears the set and reports
// any completion that does not wait for the data. Returns false when a count is zero and nothing
// is to be moved.
bool CCDma::generateTRP(uint32_t ch, bool qdma, uint32_t trp[5]) {
  int32_t set = qdma ? qdma_map[ch].param : config_.chmap_exist ? dma_map[ch].param : static_cast<int32_t>(ch);
  if (set < 0) set = static_cast<int32_t>(ch);  // a channel never mapped keeps the set of its number
  const uint32_t p = static_cast<uint32_t>(set);
  uint32_t* w = param_entry[p].word;
  const uint32_t opt = w[W_OPT];
  uint32_t a = lo16(w[W_CNT]), b = hi16(w[W_CNT]);
  const uint32_t ccnt = lo16(w[W_CCNT]);
  const bool wimode = opt & OPT_WIMODE;
  // In this mode the A count is in 32-bit words and the B count is stored less one: 0x10 and 3
  // mean 64 bytes and 4 arrays. A stored B count of 0xFFFF wraps to 0, which makes the set count
  // as empty.
  if (wimode) {
    a = (a & 0x3FFF) * 4;
    b = (b + 1) & 0xFFFF;
  }
  const bool valid = a && b && ccnt;
  const bool absync = opt & OPT_SYNCDIM;
  // Tells the final event of the set from intermediate ones. An A-synchronised set moves one array
  // per event, so B = 4 and C = 2 take eight events when the B reload is 4. An AB-synchronised set
  // moves a whole frame and takes two.
  const bool last = !valid || (absync ? ccnt == 1 : b == 1 && ccnt == 1);

  if (opt & OPT_SAM) print("currently only Increment mode supported for Source Address");
  if (opt & OPT_DAM) print("currently only Increment mode supported for Destination Address");
  if (opt & (OPT_SAM | OPT_DAM)) cannot_carry_out("constant addressing mode (opt.sam == INCR_MODE)");

  // The final event follows the TCINTEN and TCCHEN bits, earlier ones the ITCINTEN and ITCCHEN
  // bits. An empty set counts as final.
  const bool pair_intr = last ? opt & OPT_TCINTEN : opt & OPT_ITCINTEN;
  const bool pair_chain = last ? opt & OPT_TCCHEN : opt & OPT_ITCCHEN;
  const bool early = opt & OPT_TCCMODE;
  bool intr = false, chain = false;
  if (pair_intr || pair_chain) {
    // With normal completion the flags travel in the request. With early completion they stay zero
    // there, and completeTransfer is called below as soon as the request is built.
    if (!early) {
      intr = pair_intr;
      chain = pair_chain;
    } else if (wimode) {
      print("Cannot use Early Completion when using WI Mode");
      cannot_carry_out("early completion in WI mode (opt.wimode == NORMAL_MODE)");
    }
  }
  // The code and link are read now because linking or clearing the set below overwrites its words.
  const uint32_t tcc = (opt >> 12) & 0x3F;
  const uint32_t link = lo16(w[W_LINK]);

  if (valid) {
    trp[0] = (opt & OPT_FWID) | tcc << 12 | uint32_t{intr} << 20 | uint32_t{chain} << 22;
    trp[1] = w[W_SRC];
    trp[2] = absync ? (a | b << 16) : (a | 1u << 16);
    // An A-synchronised request always carries a B count of 1, and its index word is 0 since there
    // is no second array to step to.
    trp[3] = w[W_DST];
    trp[4] = absync ? w[W_BIDX] : 0;
    // A static set is neither advanced nor linked, so the next event repeats the same transfer.
    if (!(opt & OPT_STATIC)) {
      if (link != NO_LINK && last) {
        copyLinkParam(p);
      } else {
        const uint32_t bidx = w[W_BIDX], cidx = w[W_CIDX];
        // Arrays remain in the frame: step by the B index and count one array down. The stored B
        // count is at least 1 here in both modes, so the subtraction cannot borrow.
        if (!absync && b > 1) {
          w[W_SRC] += static_cast<uint32_t>(signed16(lo16(bidx)));
          w[W_DST] += static_cast<uint32_t>(signed16(hi16(bidx)));
          w[W_CNT] = lo16(w[W_CNT]) | (hi16(w[W_CNT]) - 1) << 16;
        } else if (!absync) {
          // The C index is added to the address of the last array, as the B steps have already
          // moved it. With a start of 0x1000, four arrays and a B index of 0x10, the step starts
          // from 0x1030. In the AB-synchronised case below it starts from the first array, 0x1000.
          w[W_SRC] += static_cast<uint32_t>(signed16(lo16(cidx)));
          w[W_DST] += static_cast<uint32_t>(signed16(hi16(cidx)));
          // The B count has run down, so it is refilled from the upper half of the LINK word for
          // the next frame.
          w[W_CNT] = lo16(w[W_CNT]) | hi16(w[W_LINK]) << 16;
          w[W_CCNT] = (ccnt - 1) & 0xFFFF;
        } else if (ccnt > 1) {
          w[W_SRC] += static_cast<uint32_t>(signed16(lo16(cidx)));
          w[W_DST] += static_cast<uint32_t>(signed16(hi16(cidx)));
          w[W_CCNT] = ccnt - 1;
        }
        // A finished set without a link is emptied. Its zero counts make later events on the
        // channel move nothing, and its zero OPT makes them report nothing.
        if (last) {
          for (uint32_t k = 0; k < 8; ++k) w[k] = 0;
          w[W_LINK] = NO_LINK;
        }
      }
    }
  } else if (!(opt & OPT_STATIC) && link != NO_LINK) {
    // An empty set still follows its link, so the next event finds the linked parameters.
    copyLinkParam(p);
  }

  // No controller will report an empty set, so its completion is raised here with the final-event
  // flags.
  if (!valid)
    completeTransfer(tcc, opt & OPT_TCCHEN, opt & OPT_TCINTEN);
  else if (early)
    completeTransfer(tcc, last ? opt & OPT_TCCHEN : opt & OPT_ITCCHEN, last ? opt & OPT_TCINTEN : opt & OPT_ITCINTEN);
  return valid;
}

void CCDma::copyLinkParam(uint32_t param_no) {
  CCDmaParam& p = param_entry[param_no];
  // Only bits 5-13 of the link count, so 0x4140 and 0x0140 both name set 10.
  const uint32_t l = (lo16(p.word[W_LINK]) & 0x3FE0) >> 5;
  if (l >= static_cast<uint32_t>(config_.no_of_param_entries)) {
    print("Invalid link entry");
    // The finished set keeps its words unchanged when the link points past the configured sets.
    return;
  }
  const uint32_t copy[8] = {param_entry[l].word[0], param_entry[l].word[1], param_entry[l].word[2],
                            param_entry[l].word[3], param_entry[l].word[4], param_entry[l].word[5],
                            param_entry[l].word[6], param_entry[l].word[7]};
  // Only the eight words are replaced. The mapping fields stay with the set, so its QDMA channel
  // and trigger word survive the link.
  for (uint32_t k = 0; k < 8; ++k) p.word[k] = copy[k];
  // Linked-in parameters trigger the QDMA channel mapped to the set again (set 0 comes out of
  // reset marked mapped without a trigger word: it has no channel to trigger).
  if (p.mapped && p.trigger_word != EDMA3_NOT_VALID) raiseQdmaEvent(param_no);
}

// Records a completion code as a pending interrupt, a chained event or both. Code 37 selects the
// high registers and bit 5.
void CCDma::completeTransfer(uint32_t tcc, bool chain, bool intr) {
  tcc &= 0x3F;
  const bool high = tcc >= 32;
  const uint32_t bit = 1u << (tcc & 31);
  if (intr) {
    uint32_t& pending = high ? iprh_reg : ipr_reg;
    // An interrupt event is raised only when this half of the pending register was empty. With IPR
    // at 0x1, code 5 makes it 0x21 without a new event, so a handler must clear all pending bits
    // before another event can come.
    if (pending) {
      pending |= bit;
    } else {
      pending = bit;
      // A disabled code still becomes pending but raises nothing.
      if ((high ? ierh_reg : ier_reg) & bit) {
        if (config_.global_int_event > 0) intc_raise_event(static_cast<uint32_t>(config_.global_int_event));
        for (int32_t r = 0; r < config_.no_of_regions && r < 8; ++r)
          if (((high ? draeh_reg[r] : drae_reg[r]) & bit) && config_.region_int_event[r] > 0)
            intc_raise_event(static_cast<uint32_t>(config_.region_int_event[r]));
      }
    }
  }
  // The chained event is only latched; a later cc_execute serves it, and EER does not have to
  // enable the channel.
  if (chain) (high ? cerh_reg : cer_reg) |= bit;
}
