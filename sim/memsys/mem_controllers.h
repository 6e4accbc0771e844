// The memory controllers of the Lumet and Ferrin generations: the program-memory controller with
// its fetch queue, the data-memory controller with its write buffer, and the unified second-level
// controller that serves both on a time wheel at half the CPU clock.
//
//   fetch queue --pmc_l2 ring--+
//                              +--> time wheel (l2_tick) --> pmc_l2_response, l2_dmc_response
//   DMC records --dmc_l2 ring--+
//
// Rings are fixed arrays with head and tail indices modulo their size; a ring is full when the
// tail, after an insertion, equals the head. Every inconsistency ends the run through the fatal
// PC-tagged reporter. Nothing here allocates while the program runs.
#pragma once

#include <cstdint>
#include <cstdio>

#include "sim/engine/cache_object.h"

// ---------------------------------------------------------------------------------------------
// Configuration (set by start-up before the first reset)
// ---------------------------------------------------------------------------------------------

struct UmcConfig {
  uint32_t l2latency;          // second-level latency in cycles, wait states included
  uint32_t l2pbusy, l2rbusy, l2wbusy;     // busy steps after an L2 miss (halved when used)
  uint32_t l2pstall, l2rstall, l2wstall;  // stalled steps after an L2 miss (halved when used)
  uint32_t max_pmc_requests;   // program requests outstanding at the second level
  uint32_t wb_size;            // writes the write buffer holds before the CPU stalls
  uint32_t wb_width;           // bytes of one write-buffer merge unit (a power of two)
  uint32_t lumet;              // the Lumet memory model (data-cache-region fetches, miss forwards)
  std::FILE* umc_trace;        // the controller trace of -umc_trace, or null
  const char* l2trace_path;    // the second-level trace file, created empty at the first reset
};
extern UmcConfig umc_config;

// Installs the controllers into the engine's hooks: the fetch operations of the L1P model when a
// program cache exists, the data-access hooks and the data-side services when a data cache
// exists, the second-level step and the memory-system start; tells the cache model that the
// controllers take its victims.
void umc_install(bool program_cache, bool data_cache);
// Closes the second-level trace file (end of run).
void umc_close_traces();
// Takes the dirty second-level victim that a first-level access queued (the entry number in
// bits 16 up of its second-level result), so the write-back ring entry is free again.
void umc_take_l2_writeback(uint32_t l2_result);
// The data-cache accesses the data-memory controller makes: the current data-access paths, or
// under the Lumet model the miss forwards to the second level.
void umc_select_data_paths(uint32_t lumet);

// ---------------------------------------------------------------------------------------------
// Program-memory controller: the fetch queue
// ---------------------------------------------------------------------------------------------

enum : uint32_t { FQ_ENTRIES = 32, FQ_DROPPED = 4, PMC_L2_ENTRIES = 32 };

struct fetch_queue_entry {
  uint32_t address;          // fetch packet address, a multiple of 32
  uint32_t pending;          // 2 new; 1 waiting for the second level; 0 contents available
  uint32_t phase;            // 0 not looked up; 1 looked up; 2 result seen; 3 sent to L2
  uint32_t valid;
  uint32_t branch_target;    // the address came from a branch or a restart
  uint32_t l2_result;        // l2_result_word after the program-cache access
  uint32_t pbit;             // parallel bit of the packet's first instruction
  uint32_t branch_distance;  // floor(log2(words between branch and target)), 0 for 0 and 1
  uint32_t branch_forward;   // the target is not below the branch
  uint32_t wait_limit;       // wait cycles of a program-cache SRAM region
  uint32_t wait_count;
  struct {
    uint32_t address, valid;
  } dropped[FQ_DROPPED];     // discarded packets whose second-level responses are still due
  uint32_t dropped_count;
};

struct pmc_l2_entry {
  uint32_t address, valid, index, l2_result;
};

struct FetchQueue {
  fetch_queue_entry entry[FQ_ENTRIES];
  uint32_t consume, ret, access, address;  // stage indices
  uint32_t next_address;
  uint32_t outstanding;
  uint32_t request_flag;
  pmc_l2_entry ring[PMC_L2_ENTRIES];
  uint32_t ring_head, ring_tail;
};
extern FetchQueue fetch_queue;

void umc_init();
uint32_t umc_enqueue_fetch(uint32_t address, cache* l1p);
void umc_fetch_step();
void umc_step();
uint32_t fetch_packet_ready();
uint32_t fetch_packet_is_branch_target();
uint32_t fetch_packet_pbit();
void umc_set_request_flag(uint32_t flag);
uint32_t umc_predecode_packet(uint32_t address);
void pmc_l2_response(uint32_t address, uint32_t index);

// ---------------------------------------------------------------------------------------------
// Data-memory controller and write buffer
// ---------------------------------------------------------------------------------------------

enum : uint32_t { DMC_RECORDS = 8, DMC_L2_ENTRIES = 32 };
enum : uint32_t { DMC_WRITE = 1, DMC_VICTIM = 2, DMC_FILL = 8 };

struct dmc_slot {
  uint32_t address, is_write, miss, valid, submitted, byte_mask;
};
struct dmc_record {
  dmc_slot slot[2];
};
struct dmc_l2_entry {
  uint32_t address, valid, kind, record, slot, l2_result, byte_mask;
  uint64_t stamp;
};

struct DataController {
  dmc_record record[DMC_RECORDS];
  uint32_t current, oldest, next_slot;
  uint32_t wb_count;
  uint32_t wb_width;
  dmc_l2_entry ring[DMC_L2_ENTRIES];
  uint32_t ring_head, ring_tail;
};
extern DataController dmc;

uint32_t dmc_record_read(uint32_t address, cache* l1d, uint32_t size);
uint32_t dmc_record_write(uint32_t address, cache* l1d, uint32_t size);
void dmc_step();
void dmc_reset();
void umc_update_stall_bits();
void l2_dmc_response(uint32_t address, uint32_t record, uint32_t slot);

// ---------------------------------------------------------------------------------------------
// Second-level controller: the time wheel
// ---------------------------------------------------------------------------------------------

enum : uint32_t { UMC_WHEEL = 128 };
enum : uint32_t { UMC_DATA = 1, UMC_PROGRAM = 2 };

struct umc_slot {
  uint32_t address, valid, type, id, slot, kind, rcv, rsp;
};

struct SecondLevelController {
  umc_slot wheel[UMC_WHEEL];
  uint32_t phase, head_d, head_p, tail;
  uint32_t busy, stalled, stall_count;
  struct {
    uint32_t pending, address, record, slot;
  } data_response, data_latch;
  struct {
    uint32_t pending, address, index;
  } program_response;
};
extern SecondLevelController umc;

void l2_tick();
void umc_reset();
void umc_queue_dump();
