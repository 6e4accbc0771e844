// The older EDMA/QDMA engine: registers, PaRAM and the QDMA window; events, transfer requests,
// the element transfer, link reload, completion and chaining.
#include "sim/memsys/edma.h"

#include <cstdio>
#include <cstring>

#include "sim/engine/run_loop.h"
#include "sim/engine/sim_report.h"
#include "sim/memsys/dma_trace.h"
#include "sim/memsys/mmr_map.h"

// Models an event-driven DMA engine whose transfers run to completion inside the register write or
// event that triggers them. An event sets a bit, edma_build_tr turns the channel's parameter entry
// into a request and steps or reloads that entry, and edma_submit_tr moves the data and then
// reports completion, which can raise an interrupt or chain another channel. QDMA requests join
// the same path but are built from five registers instead of an entry. The state sits in edma and
// a few chain variables, and serve keeps chained transfers in one loop.
edma_state edma;

namespace {

constexpr uint32_t kParamBase = 0x01A00000;
constexpr uint32_t kReloadBase = 0x01A00600;
constexpr uint32_t kParamEnd = 0x01A007F7;  // last byte of the reload entries
constexpr uint32_t kScratch = 0x01A007F8;
constexpr uint32_t kControl = 0x01A0FF9C;
constexpr uint32_t kQdma = 0x02000000;
constexpr uint32_t kQdmaSubmit = 0x02000020;

// Control registers by index from 0x01A0FF9C.
enum : uint32_t {
  CIPRH = 2, CIERH = 3, CCERH = 4, ERH = 5, EERH = 6, ECRH = 7, ESRH = 8,
  STATUS = 17, CIPRL = 18, CIERL = 19, CCERL = 20, ERL = 21, EERL = 22, ECRL = 23, ESRL = 24,
};
// Registers of one half (channels 0-31 low, 32-63 high).
struct Half {
  uint32_t cipr, cier, ccer, er, eer, esr;
};
constexpr Half kHalf[2] = {{CIPRL, CIERL, CCERL, ERL, EERL, ESRL}, {CIPRH, CIERH, CCERH, ERH, EERH, ESRH}};

// PaRAM words.
enum : uint32_t { P_OPT, P_SRC, P_CNT, P_DST, P_IDX, P_LINK };

// Bits 15 and 12 to 0 of the options word are dropped; the other four registers keep every bit.
constexpr uint32_t kQdmaMask[5] = {0xFFFF6000u, ~0u, ~0u, ~0u, ~0u};

inline uint32_t lo16(uint32_t w) { return w & 0xFFFF; }
inline uint32_t hi16(uint32_t w) { return w >> 16; }
// Sign-extends a 16-bit index field, so 0xFFFC becomes -4 and addresses can step backwards.
inline int32_t s16(uint32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }
inline uint32_t& reg(uint32_t index) { return edma.control[index]; }

[[noreturn]] void fatal(const char* message) { sim_fatal_unimplemented("%s", message); }

// Transfers chained since the trigger that is being served (the chain runs as a loop, not by
// recursion; a chain that never ends stops the run).
uint32_t chain_pending;  // 0x40 | channel of the next chained transfer, or 0
uint32_t chain_depth;
// True while serve's loop is running; edma_complete then only notes the chained channel instead of
// starting it.
bool serving;

// Code 3 has no size and gives 0, which leads to no alignment, a step of 0 in modes 1 and 2, and
// no data moved.
uint32_t element_bytes(uint32_t esize) { return esize == 0 ? 4 : esize == 1 ? 2 : esize == 2 ? 1 : 0; }

int32_t step_of(uint32_t mode, uint32_t size, int16_t index) {
  switch (mode) {
    case 1: return static_cast<int32_t>(size);
    case 2: return -static_cast<int32_t>(size);
    case 3: return index;
    default: return 0;
  }
}

// Serves one request and, while completions chain, the chained channels' requests.
void serve(const dma_tr& first) {
  if (serving) {  // a chained completion inside a transfer being served: the loop below runs it
    edma_submit_tr(first);
    return;
  }
  serving = true;
  chain_depth = 0;
  edma_submit_tr(first);
  while (chain_pending) {
    const uint32_t channel = chain_pending & 0x3F;
    // Cleared before the request runs, because its completion may note the next channel here.
    chain_pending = 0;
    if (++chain_depth > EDMA_CHAIN_LIMIT) {
      serving = false;
      sim_fatal_value("Invalid TR chain: more than %u chained transfers from one event", EDMA_CHAIN_LIMIT);
    }
    dma_tr tr;
    if (edma_build_tr(channel, &tr)) edma_submit_tr(tr);
  }
  serving = false;
}

void build_and_serve(uint32_t channel) {
  dma_tr tr;
  if (edma_build_tr(channel, &tr)) serve(tr);
}

// Channels with their event bit and their enable or event-set bit run, low half first.
void event_scan() {
  for (uint32_t half = 0; half < 2; ++half) {
    const Half& h = kHalf[half];
    for (uint32_t b = 0; b < 32; ++b) {
      const uint32_t bit = 1u << b;
      if ((reg(h.er) & bit) && ((reg(h.eer) | reg(h.esr)) & bit)) build_and_serve(32 * half + b);
    }
  }
}

// The PaRAM entry and word of an address in 0x01A00000-0x01A007F7.
uint32_t& param_word(uint32_t address) {
  // For 0x01A0001C the entry is 28 / 24 = 1 and the word 7 % 6 = 1, the source address.
  const uint32_t entry = (address - kParamBase) / 24;
  return edma.param[entry][((address & 0xFFFF) >> 2) % 6];
}

void record_viewer(const dma_tr& tr, uint32_t address, uint32_t read) {
  const uint32_t kind = tr.qdma ? (read ? 1 : 2) : (read ? 4 : 8);
  mem_interval_profile_hook(tr.viewer_profile, address, kind);
}

}  // namespace

void edma_reset() {
  edma = edma_state{};
  edma.control[STATUS] = 0xF;
  chain_pending = chain_depth = 0;
  serving = false;
}

void edma_install(bool qdma_segment) {
  mmr_dma_entries.edma_reg_read = edma_reg_read;
  mmr_dma_entries.edma_reg_write = edma_reg_write;
  tick_event_hook = edma_tick;
  if (qdma_segment) mem_add_segment(kQdma, 0x02FFFFFF, 0, nullptr, qdma_handlers, qdma_block_handlers, 0);
}

// The settings live in edma, so this has to come after edma_reset, which would overwrite them.
void edma_set_viewer(void* profile) {
  edma.viewer_profile = profile;
  edma.viewer = 1;
}

// ---------------------------------------------------------------------------------------------
// Register windows
// ---------------------------------------------------------------------------------------------

void edma_reg_read(uint32_t address, uint32_t* value) {
  *value = 0;
  if (address >= kControl && address <= 0x01A0FFFF)
    *value = reg((address - kControl) >> 2);
  else if (address >= kParamBase && address <= kParamEnd)
    *value = param_word(address);
  else if (address >= kScratch && address <= 0x01A007FF)
    *value = edma.scratch[(address - kScratch) >> 2];
}

void edma_reg_write(uint32_t address, uint32_t value) {
  if (address >= kParamBase && address <= kParamEnd) {
    param_word(address) = value;
    return;
  }
  if (address >= kScratch && address <= 0x01A007FF) {
    edma.scratch[(address - kScratch) >> 2] = value;
    return;
  }
  if (address < kControl || address > 0x01A0FFFF) return;
  const uint32_t i = (address - kControl) >> 2;
  switch (i) {
    case CIPRH: case CIPRL: reg(i) &= ~value; break;
    case ERH: case ERL: case STATUS: break;
    // Enabling a channel whose event bit is already set runs it at once.
    case EERH: case EERL: reg(i) = value; event_scan(); break;
    case ECRH: reg(ERH) &= ~value; break;
    case ECRL: reg(ERL) &= ~value; break;
    case ESRH: case ESRL:
      // Both registers get the bit: event_scan needs the event bit, and the event-set bit lets the
      // channel run even when it is not enabled.
      reg(i) |= value;
      reg(i == ESRH ? ERH : ERL) |= value;
      event_scan();
      break;
    case 9: case 10: case 11: case 12: reg(i) = value & 0xF; break;
    case 1: case 13: case 14: case 15: break;  // always 0
    default: reg(i) = value; break;             // plain registers and the enables
  }
}

void qdma_reg_read(uint32_t address, uint32_t* value) {
  *value = 0;
  if (address >= kQdma && address <= kQdma + 0x10)
    *value = edma.qdma[(address - kQdma) >> 2];
  else if (address >= kQdmaSubmit && address <= kQdmaSubmit + 0x10)
    *value = edma.qdma[5 + ((address - kQdmaSubmit) >> 2)];
}

void qdma_reg_write(uint32_t address, uint32_t value) {
  if (address >= kQdma && address <= kQdma + 0x10) {
    const uint32_t r = (address - kQdma) >> 2;
    edma.qdma[r] = value & kQdmaMask[r];
  } else if (address >= kQdmaSubmit && address <= kQdmaSubmit + 0x10) {
    // Any of the five submit addresses starts a transfer, with the other registers as last
    // written; 0x02000024, for example, gives r = 1, the source.
    const uint32_t r = (address - kQdmaSubmit) >> 2;
    edma.qdma[5 + r] = value & kQdmaMask[r];
    // The submitting form stores into the same registers the request is built from.
    edma.qdma[r] = edma.qdma[5 + r];
    dma_tr tr;
    qdma_build_tr(&tr);
    serve(tr);
  }
}

namespace {

// The handlers receive the simulated address itself as the host pointer, so its low 32 bits select
// the register.
uint32_t address_of(const uint8_t* host) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(host)); }
void qdma_read32(void* buffer, uint8_t* host) {
  uint32_t v;
  qdma_reg_read(address_of(host), &v);
  std::memcpy(buffer, &v, 4);
}
void qdma_write32(void* buffer, uint8_t* host) {
  uint32_t v;
  std::memcpy(&v, buffer, 4);
  qdma_reg_write(address_of(host), v);
}
[[noreturn]] void qdma_load_error() { sim_error("QDMA non-word size load error\n", current_record_pc()); }
[[noreturn]] void qdma_store_error() { sim_error("QDMA non-word size store error\n", current_record_pc()); }
void qdma_bad_load(void*, uint8_t*) { qdma_load_error(); }
void qdma_bad_store(void*, uint8_t*) { qdma_store_error(); }
void qdma_bad_block_load(void*, uint32_t, uint8_t*) { qdma_load_error(); }
void qdma_bad_block_store(void*, uint32_t, uint8_t*) { qdma_store_error(); }

}  // namespace

// Only the 32-bit load and store slots reach the registers; the others and both block handlers
// stop the run.
const MemElementFn qdma_handlers[MEM_ACCESS_CODES] = {
    qdma_bad_load, qdma_bad_load, qdma_read32, qdma_bad_load,
    qdma_bad_store, qdma_bad_store, qdma_write32, qdma_bad_store,
};
const MemBlockFn qdma_block_handlers[2] = {qdma_bad_block_load, qdma_bad_block_store};

// ---------------------------------------------------------------------------------------------
// Events and transfer requests
// ---------------------------------------------------------------------------------------------

void edma_tick(uint32_t channel) {
  channel &= 63;
  const Half& h = kHalf[channel >> 5];
  const uint32_t bit = 1u << (channel & 31);
  // Without the enable bit the event stays recorded and runs when a later EER write scans for it.
  reg(h.er) |= bit;
  if (reg(h.eer) & bit) build_and_serve(channel);
}

// Turns the channel's PaRAM entry into a request, clears its event bits and moves the entry on to
// the next request or its link. A count of 0 elements returns false so that nothing is
// transferred, but the event is consumed and the entry is still updated.
bool edma_build_tr(uint32_t channel, dma_tr* tr) {
  uint32_t* e = edma.param[channel];
  const uint32_t opt = e[P_OPT];
  if ((opt >> 29) > 3) fatal("Invalid TR priority specified in OPTION field");
  const uint32_t esize = (opt >> 27) & 3;
  if (esize == 3) fatal("Invalid TR elemsize specified in OPTION field");
  const uint32_t n = lo16(e[P_CNT]), f = hi16(e[P_CNT]);
  const bool result = n != 0;
  const bool fs = opt & EDMA_OPT_FS;
  const bool two_ds = opt & EDMA_OPT_2DS, two_dd = opt & EDMA_OPT_2DD;
  const bool two_d = two_ds || two_dd;
  const uint32_t eleidx = lo16(e[P_IDX]), frmidx = hi16(e[P_IDX]);

  // Cases: A element-, B line-, C frame-, D block-synchronised.
  const char kase = fs ? (two_d ? 'D' : 'C') : (two_d ? 'B' : 'A');
  // True when this request uses up the entry; it selects which completion code applies and whether
  // the entry is linked or its counts are zeroed.
  bool last = false;
  *tr = dma_tr{};
  switch (kase) {
    case 'A': tr->elements = 1; last = n == 1 && f == 0; break;
    case 'B': tr->elements = n; tr->index = static_cast<int16_t>(eleidx); last = f == 0; break;
    case 'C': tr->elements = n; tr->index = static_cast<int16_t>(eleidx); last = f == 0; break;
    // line_count is one less than the number of lines: f = 3 moves 4 lines.
    default: tr->elements = n; tr->line_count = f; tr->index = static_cast<int16_t>(frmidx); last = true; break;
  }
  // Bits 19-16 and 14-13 form the six-bit code, and 0x40 marks it as present so that code 0
  // differs from none: 5 and 1 give 0x55, channel 21.
  if (last && (opt & EDMA_OPT_TCINT))
    tr->code = ((opt >> 16) & 0xF) | ((opt >> 13) & 3) << 4 | 0x40;
  else if (!last && (opt & EDMA_OPT_ATCINT))
    tr->code = ((opt >> 5) & 0x3F) | 0x40;
  tr->source = e[P_SRC];
  tr->destination = e[P_DST];
  tr->priority = opt >> 29;
  tr->esize = esize;
  tr->two_ds = two_ds;
  tr->two_dd = two_dd;
  tr->sum = (opt >> 24) & 3;
  tr->dum = (opt >> 21) & 3;
  tr->viewer = edma.viewer;
  tr->viewer_profile = edma.viewer_profile;

  const Half& h = kHalf[channel >> 5];
  const uint32_t bit = 1u << (channel & 31);
  // Cleared before the data moves, so an event raised by the transfer itself is not wiped
  // afterwards.
  reg(h.er) &= ~bit;
  reg(h.esr) &= ~bit;

  // The reloaded entry is complete, so the code below must not step its addresses or zero its
  // counts.
  if ((opt & EDMA_OPT_LINK) && last) {
    edma_link_reload(channel);
    return result;
  }

  const uint32_t size = element_bytes(esize);
  uint32_t elecnt = n, frmcnt = f;
  uint32_t src = e[P_SRC], dst = e[P_DST];
  switch (kase) {
    case 'A': {
      bool reload = false;
      if (elecnt > 0) --elecnt;
      if (elecnt == 0 && frmcnt > 0) {
        --frmcnt;
        reload = true;
      }
      // In mode 3 the frame index replaces the element index at the end of a frame: with n = 1, f
      // = 2 the address moves by frmidx alone.
      const auto advance = [&](uint32_t mode, uint32_t& address) {
        if (mode == 3)
          address += static_cast<uint32_t>(elecnt == 0 ? s16(frmidx) : s16(eleidx));
        else
          address += static_cast<uint32_t>(step_of(mode, size, 0));
      };
      advance(tr->sum, src);
      advance(tr->dum, dst);
      // Comes after both advances, because they take elecnt == 0 as the end of the frame. With n =
      // 4, f = 1 and a reload of 4 the entry serves 8 events.
      if (reload && elecnt == 0) elecnt = hi16(e[P_LINK]);
      break;
    }
    case 'B': {
      if (frmcnt) --frmcnt;
      const auto advance = [&](uint32_t mode, bool side_2d, uint32_t& address) {
        if (mode == 0) return;
        if (side_2d)
          address += static_cast<uint32_t>(mode == 3 ? s16(eleidx) : s16(frmidx));
        else
          address += static_cast<uint32_t>(mode == 3 ? s16(eleidx) : step_of(mode, size, 0) * static_cast<int32_t>(n));
      };
      advance(tr->sum, two_ds, src);
      advance(tr->dum, two_dd, dst);
      break;
    }
    // In mode 3 a whole frame advances by frmidx from its start, otherwise by n steps: 10 elements
    // of 4 bytes in mode 1 add 40.
    case 'C': {
      if (frmcnt) --frmcnt;
      const auto advance = [&](uint32_t mode, uint32_t& address) {
        if (mode == 3)
          address += static_cast<uint32_t>(s16(frmidx));
        else
          address += static_cast<uint32_t>(step_of(mode, size, 0) * static_cast<int32_t>(n));
      };
      advance(tr->sum, src);
      advance(tr->dum, dst);
      break;
    }
    default: break;
  }
  // Without a link a finished entry keeps count 0, and further events move nothing until the
  // program writes it again.
  if (last) elecnt = frmcnt = 0;
  e[P_CNT] = elecnt | frmcnt << 16;
  e[P_SRC] = src;
  e[P_DST] = dst;
  return result;
}

// Unlike edma_build_tr this leaves its registers unchanged, so a later submit can reuse them. With
// a 2D side on either end the line count and index come from the high halves; otherwise the low
// half is the element index.
void qdma_build_tr(dma_tr* tr) {
  const uint32_t* q = edma.qdma;
  const uint32_t opt = q[0];
  *tr = dma_tr{};
  tr->qdma = 1;
  tr->source = q[1];
  tr->destination = q[3];
  tr->priority = (opt >> 29) & 3;
  tr->esize = (opt >> 27) & 3;
  tr->two_ds = (opt & EDMA_OPT_2DS) != 0;
  tr->two_dd = (opt & EDMA_OPT_2DD) != 0;
  tr->sum = (opt >> 24) & 3;
  tr->dum = (opt >> 21) & 3;
  if (opt & EDMA_OPT_TCINT) tr->code = ((opt >> 16) & 0xF) | ((opt >> 13) & 3) << 4 | 0x40;
  tr->elements = lo16(q[2]);
  if (tr->two_ds || tr->two_dd) {
    tr->line_count = hi16(q[2]);
    tr->index = static_cast<int16_t>(hi16(q[4]));
  } else {
    tr->index = static_cast<int16_t>(lo16(q[4]));
  }
  tr->viewer = edma.viewer;
  tr->viewer_profile = edma.viewer_profile;
  if (tr->priority == 0) fatal("Invalid Qdma priority specified on QDMA_OPT register");
}

void edma_submit_tr(const dma_tr& tr) {
  dma_tr aligned = tr;
  const uint32_t size = element_bytes(tr.esize);
  if (size) {
    // Rounds down to the element size: 0x1003 becomes 0x1000 for 4-byte elements.
    aligned.source &= ~(size - 1);
    aligned.destination &= ~(size - 1);
  }
  edma_execute_tr(aligned, step_of(tr.sum, size, tr.index), step_of(tr.dum, size, tr.index));
  // Reported only after the data has moved, so a chained channel sees the finished result.
  edma_complete(tr.code);
}

void edma_execute_tr(const dma_tr& tr, int32_t source_step, int32_t destination_step) {
  if ((tr.sum == 3 && tr.two_ds) || (tr.dum == 3 && tr.two_dd)) fatal("Invalid TR (2D and INDEXED)");
  const int32_t source_line = tr.two_ds && tr.sum ? tr.index : 0;
  const int32_t destination_line = tr.two_dd && tr.dum ? tr.index : 0;
  static constexpr uint32_t kRead[4] = {MEM_READ32, MEM_READ16, MEM_READ8, 0};
  static constexpr uint32_t kWrite[4] = {MEM_WRITE32, MEM_WRITE16, MEM_WRITE8, 0};
  uint32_t source_start = tr.source, destination_start = tr.destination;
  uint32_t lowest = 0xFFFFFFFFu, highest = 0;
  // Inclusive, so a line_count of 0 moves one line.
  for (uint64_t line = 0; line <= tr.line_count; ++line) {
    uint32_t s = source_start, d = destination_start;
    for (uint32_t k = 0; k < tr.elements; ++k) {
      if (d < lowest) lowest = d;
      if (d > highest) highest = d;
      if (tr.viewer) {
        record_viewer(tr, s, 1);
        record_viewer(tr, d, 0);
      }
      if (tr.esize != 3) {
        uint32_t element = 0;
        mem_access(&element, kRead[tr.esize], s);
        mem_access(&element, kWrite[tr.esize], d);
      }
      s += static_cast<uint32_t>(source_step);
      d += static_cast<uint32_t>(destination_step);
    }
    if (tr.elements) {
      source_start += static_cast<uint32_t>(source_step) * tr.elements;
      destination_start += static_cast<uint32_t>(destination_step) * tr.elements;
      if (line != tr.line_count) {
        source_start += static_cast<uint32_t>(source_line);
        destination_start += static_cast<uint32_t>(destination_line);
      }
    }
  }
  dma_trace_add_transfer(tr.source, source_step, source_line, tr.destination, destination_step, destination_line,
                         tr.line_count, tr.elements, lowest, highest);
}

void edma_complete(uint32_t code) {
  if (!code) return;
  const uint32_t c = code & 0x3F;
  const Half& h = kHalf[c >> 5];
  const uint32_t bit = 1u << (c & 31);
  // Set whether or not the interrupt or the chain is enabled, so a program can poll it.
  reg(h.cipr) |= bit;
  if (reg(h.cier) & bit) raise_event_interrupt(8);
  if (reg(h.ccer) & bit) {
    if (serving) {
      chain_pending = 0x40 | c;  // served by the loop of the trigger, after this transfer
    } else {
      build_and_serve(c);
    }
  }
}

void edma_link_reload(uint32_t channel) {
  const uint32_t address = kParamBase | lo16(edma.param[channel][P_LINK]);
  uint32_t entry;
  // The division accepts an address inside an entry and picks that entry: a link of 0x061C gives
  // EDMA_CHANNELS + 1.
  if (address <= 0x01A005FC)
    entry = (address - kParamBase) / 24;
  else if (address >= kReloadBase && address <= 0x01A007F4)
    entry = EDMA_CHANNELS + (address - kReloadBase) / 24;
  else
    fatal("Invalid link address");
  // Goes through a copy because an entry can link to itself, and memcpy must not get overlapping
  // ranges.
  uint32_t copy[6];
  std::memcpy(copy, edma.param[entry], sizeof copy);
  std::memcpy(edma.param[channel], copy, sizeof copy);
}
