// The older EDMA/QDMA engine: 64 event-driven channels described by a parameter RAM of 24-byte
// entries (plus 21 reload entries), and a QDMA channel programmed through registers of its own.
// A transfer request is carried out element by element through mem_access, completely, inside
// the call that triggered it: a synchronisation event from the cycle tick, a write of an event-set
// or event-enable register, a chained completion or a write of a QDMA submitting register.
//
// The registers and PaRAM answer at 0x01A00000-0x01A0FFFF through the register map (writes
// always, reads while -edma is on); the QDMA registers are a segment of their own at 0x02000000
// (with -edma).
#pragma once

#include <cstdint>

#include "sim/memsys/mem_model.h"

constexpr uint32_t EDMA_CHANNELS = 64;
constexpr uint32_t EDMA_RELOAD_ENTRIES = 21;

// Option-word fields of a PaRAM entry and of QDMA_OPT.
enum : uint32_t {
  EDMA_OPT_FS = 1u << 0,
  EDMA_OPT_LINK = 1u << 1,
  EDMA_OPT_ATCINT = 1u << 12,
  EDMA_OPT_TCINT = 1u << 20,
  EDMA_OPT_2DD = 1u << 23,
  EDMA_OPT_2DS = 1u << 26,
};

// One transfer request, built for each event.
struct dma_tr {
  uint32_t source, destination;
  uint32_t elements;    // elements a line
  uint32_t line_count;  // lines - 1
  int16_t index;        // element step of index mode, line step of a two-dimensional side
  uint32_t priority;
  uint32_t qdma;        // requester: 0 EDMA, 1 QDMA (selects the viewer codes)
  uint32_t esize;       // 0 32-bit, 1 16-bit, 2 8-bit, 3 (QDMA only) nothing moves
  uint32_t two_ds, two_dd;
  uint32_t sum, dum;    // update modes: 0 fixed, 1 increment, 2 decrement, 3 index
  uint32_t code;        // completion code: 0 none, else 0x40 | 6-bit code
  uint32_t viewer;
  void* viewer_profile;
};

// The engine's state: PaRAM (channel entries, then reload entries, six words each), the two
// scratch words, the 25 control registers from 0x01A0FF9C and the ten QDMA registers.
struct edma_state {
  uint32_t param[EDMA_CHANNELS + EDMA_RELOAD_ENTRIES][6];
  uint32_t scratch[2];
  uint32_t control[25];
  uint32_t qdma[10];  // OPT, SRC, CNT, DST, IDX; then the submitting forms' copies
  uint32_t viewer;
  void* viewer_profile;
};
extern edma_state edma;

// Start values (process start; tests).
void edma_reset();
// Installs the register entries into the register map and the events of the cycle tick; with
// -edma also the QDMA segment.
void edma_install(bool qdma_segment);

// Register windows.
void edma_reg_read(uint32_t address, uint32_t* value);
void edma_reg_write(uint32_t address, uint32_t value);
void qdma_reg_read(uint32_t address, uint32_t* value);
void qdma_reg_write(uint32_t address, uint32_t value);
extern const MemElementFn qdma_handlers[MEM_ACCESS_CODES];
extern const MemBlockFn qdma_block_handlers[2];
// The DMA viewer's profile: transfers record their accesses into it.
void edma_set_viewer(void* profile);

// A synchronisation event (channel 0-63): sets its event bit and, when the channel is enabled,
// runs its transfer.
void edma_tick(uint32_t channel);
bool edma_build_tr(uint32_t channel, dma_tr* tr);
void qdma_build_tr(dma_tr* tr);
void edma_submit_tr(const dma_tr& tr);
void edma_execute_tr(const dma_tr& tr, int32_t source_step, int32_t destination_step);
void edma_link_reload(uint32_t channel);
void edma_complete(uint32_t code);

// Most transfers one trigger may chain into before the engine ends the run.
constexpr uint32_t EDMA_CHAIN_LIMIT = 1u << 20;
