// The DMA trace: the recent transfers of the older EDMA engine, and one line in the trace file
// when a read first covers data that such a transfer wrote, with the cycles the data waited.
#pragma once

#include <cstdint>
#include <cstdio>

struct DmaTraceRecord {
  uint32_t dst_lo;  // first destination address written
  uint32_t dst_hi;  // last destination address, rounded up to a multiple of 4
  uint32_t src_addr;
  int32_t src_elem_step, src_line_step;
  uint32_t dst_addr;
  int32_t dst_elem_step, dst_line_step;
  uint32_t elements;
  uint32_t lines;
  uint64_t start_cycle;
  DmaTraceRecord* next;
};

// Transfers whose data has not been read yet (newest first), and records for reuse.
extern DmaTraceRecord* dma_trace_active;
extern DmaTraceRecord* dma_trace_free;
// The trace file; null while -dma_trace is off (transfers are then not recorded).
extern std::FILE* dma_trace_stream;

// Records one transfer (first and last are the lowest and highest destination addresses); drops
// the first older record whose range it overlaps.
void dma_trace_add_transfer(uint32_t source, int32_t source_step, int32_t source_line_step, uint32_t destination,
                            int32_t destination_step, int32_t destination_line_step, uint32_t lines,
                            uint32_t elements, uint32_t first, uint32_t last);
// A read of [first, last]: the first recorded transfer that holds the whole range writes its line
// and leaves the active list.
void dma_trace_check_access(uint32_t first, uint32_t last);
// Turns the trace on into a stream (installs the read check of the traced memory accesses).
void dma_trace_open(std::FILE* stream);
