// The DMA trace of the older EDMA engine's transfers.
#include "sim/memsys/dma_trace.h"

#include <cinttypes>

#include "sim/engine/engine_state.h"
#include "sim/memsys/mem_model.h"

// Tracks how long data written by a transfer waits for its first read. A new transfer goes to the
// head of the active list, and a read check prints and removes the newest one that covers it; used
// records go to the free list and are taken from there before a new one is allocated.
// dma_trace_open has to come first, since without a stream no transfer is recorded.
DmaTraceRecord* dma_trace_active;
DmaTraceRecord* dma_trace_free;
std::FILE* dma_trace_stream;

void dma_trace_open(std::FILE* stream) {
  dma_trace_stream = stream;
  mem_dma_trace_check_hook = dma_trace_check_access;
}

void dma_trace_add_transfer(uint32_t source, int32_t source_step, int32_t source_line_step, uint32_t destination,
                            int32_t destination_step, int32_t destination_line_step, uint32_t lines,
                            uint32_t elements, uint32_t first, uint32_t last) {
  if (!dma_trace_stream) return;
  DmaTraceRecord* r = dma_trace_free;
  if (r)
    dma_trace_free = r->next;
  else
    r = new DmaTraceRecord();
  *r = DmaTraceRecord{first,       (last + 3) & ~3u, source,   source_step, source_line_step, destination,
                      destination_step, destination_line_step, elements, lines, cycle_count, nullptr};
  // The first older transfer whose range the new one overlaps is dropped.
  DmaTraceRecord** link = &dma_trace_active;
  for (; *link; link = &(*link)->next) {
    const DmaTraceRecord* o = *link;
    // The two halves cover an older range that starts inside the new one, and one that starts
    // before it and reaches into it.
    if ((first <= o->dst_lo && o->dst_lo <= last) || (o->dst_lo < first && first <= o->dst_hi)) break;
  }
  if (DmaTraceRecord* dropped = *link) {
    *link = dropped->next;
    dropped->next = dma_trace_free;
    dma_trace_free = dropped;
  }
  // Linked in only after the search, so the record cannot drop itself.
  r->next = dma_trace_active;
  dma_trace_active = r;
}

void dma_trace_check_access(uint32_t first, uint32_t last) {
  DmaTraceRecord** link = &dma_trace_active;
  for (; *link; link = &(*link)->next)
    if ((*link)->dst_lo <= first && last <= (*link)->dst_hi) break;
  DmaTraceRecord* r = *link;
  // A read reaching past a record's range does not match it, and with no match nothing is printed.
  if (!r) return;
  std::fprintf(dma_trace_stream,
               "DMA src: %08x %5d %5d dst %08x %5d %5d lines %6u, elem %6u started %10" PRIu64 " accessed %10" PRIu64 "\n",
               r->src_addr, r->src_elem_step, r->src_line_step, r->dst_addr, r->dst_elem_step, r->dst_line_step,
               r->lines, r->elements, r->start_cycle, cycle_count);
  *link = r->next;
  r->next = dma_trace_free;
  dma_trace_free = r;
}
