// The EDMA3 glue: the device model, the register entries of the register map, the step of the
// cycle tick, the transfer controllers' memory service and the timing that holds a controller
// back after each completed request.
#include <strings.h>

#include <cstdio>
#include <cstdlib>

#include "sim/engine/run_loop.h"
#include "sim/engine/sim_report.h"
#include "sim/memsys/edma3.h"
#include "sim/memsys/mmr_map.h"

// Joins one channel controller and its transfer controllers to the register map, the cycle tick
// and simulated memory. A register write reaches the controller at once and leaves a kick, so a
// later tick runs that controller even if it reports no work. The tick steps the channel
// controller first, then each transfer controller whose hold time is over. Their bursts come back
// here as memory copies, and a request's last write burst sets the hold time and reports
// completion. edma3_create must run before the register entries or the tick, which use the
// pointers directly.
CCDma* edma3_cc;
Tptc* edma3_tc[EDMA3_MAX_TC];
uint32_t edma3_num_tc;
double edma3_latency;
// Bytes per cycle; zero or less switches the hold-back off altogether, edma3_latency included.
double edma3_bandwidth;

namespace {

uint8_t cc_kick;
uint8_t tc_kick[EDMA3_MAX_TC];
double tc_bytes[EDMA3_MAX_TC];
double tc_start[EDMA3_MAX_TC];
double tc_end[EDMA3_MAX_TC];
uint8_t tc_first_write[EDMA3_MAX_TC];

void check_tc(uint32_t tc) {
  if (tc < edma3_num_tc) return;
  char message[48];
  std::snprintf(message, sizeof message, "Illegal TC num %u\n", tc);
  sim_error(message, current_record_pc());
}

// The Lorado device: 64 DMA and 8 QDMA channels, 128 sets, two queues each with its controller,
// four shadow regions; region 1's completions raise interrupt-controller event 36.
void create_lorado() {
  const int32_t region_events[8] = {-1, 36, -1, -1, -1, -1, -1, -1};
  const Edma3TcShape tcs[2] = {{128, 4, 16}, {256, 4, 32}};
  edma3_create(64, 8, 128, 2, 2, 0, 0, 4, -1, region_events, tcs);
}

}  // namespace

void edma3_select_model(const char* name) {
  if (strcasecmp(name, "Lorado") == 0) {
    create_lorado();
    return;
  }
  std::fprintf(stderr, "EDMA 3.0: Model \"%s\" is not a valid model name", name);
  std::exit(1);
}

void edma3_create(int32_t dma_channels, int32_t qdma_channels, int32_t param_entries, int32_t event_queues,
                  int32_t tc_count, uint8_t mp_exist, uint8_t chmap_exist, int32_t regions,
                  int32_t global_int_event, const int32_t region_int_event[8], const Edma3TcShape* tcs) {
  // A model made again (a test, a second start-up) replaces the old one.
  delete edma3_cc;
  for (Tptc*& tc : edma3_tc) {
    delete tc;
    tc = nullptr;
  }
  edma3_cc = new CCDma();
  edma3_cc->configure(dma_channels, qdma_channels, param_entries, event_queues, tc_count, mp_exist, chmap_exist,
                      regions, global_int_event, region_int_event);
  edma3_num_tc = static_cast<uint32_t>(tc_count) < EDMA3_MAX_TC ? static_cast<uint32_t>(tc_count) : EDMA3_MAX_TC;
  for (uint32_t i = 0; i < edma3_num_tc; ++i) {
    edma3_tc[i] = new Tptc({tcs[i].fifo_size, tcs[i].dst_depth, tcs[i].burst_size, i});
    tc_kick[i] = 0;
    tc_bytes[i] = tc_start[i] = tc_end[i] = 0;
    tc_first_write[i] = 1;
  }
  cc_kick = 0;
}

void edma3_install() {
  mmr_dma_entries.edma3_cc_read = edma3_cc_read;
  mmr_dma_entries.edma3_cc_write = edma3_cc_write;
  mmr_dma_entries.edma3_tc_read = edma3_tc_read;
  mmr_dma_entries.edma3_tc_write = edma3_tc_write;
  tick_edma3_hook = [] { edma3_tick(); };
  edma3_divider = 0;
  tick_update_active();
}

uint32_t edma3_tick() {
  if (edma3_cc->hasWork() || cc_kick) {
    edma3_cc->cc_execute();
    cc_kick = 0;
  }
  for (uint32_t i = 0; i < edma3_num_tc; ++i) {
    // A held controller keeps its kick, which is cleared only once the controller has run.
    if (tc_end[i] > cycle_count) continue;
    if (edma3_tc[i]->hasWork() || tc_kick[i]) {
      edma3_tc[i]->tc_execute();
      tc_kick[i] = 0;
    }
  }
  return 0;
}

void edma3_cc_read(uint32_t offset, uint32_t* value) { edma3_cc->cfgReadIntf(offset, value); }

void edma3_cc_write(uint32_t offset, uint32_t value) {
  edma3_cc->cfgWriteIntf(offset, value, 0xFFFFFFFFu);
  cc_kick = 1;
}

void edma3_tc_read(uint32_t tc, uint32_t offset, uint32_t* value) {
  check_tc(tc);
  edma3_tc[tc]->cfgReadIntf(offset, value);
}

void edma3_tc_write(uint32_t tc, uint32_t offset, uint32_t value) {
  check_tc(tc);
  edma3_tc[tc]->cfgWriteIntf(offset, value, 0xFFFFFFFFu);
  tc_kick[tc] = 1;
}

void edma3_tc_read_request(const TCReadReq_t& request) {
  uint8_t buffer[256];
  // The answer is delivered inside the request, so the bytes are in the byte FIFO when readPart()
  // goes on. The size travels as a uint8_t and must stay below 256.
  mem_block_access(buffer, 0, request.size, request.address);
  edma3_tc[request.tc_no]->receiveReadResp({buffer, static_cast<uint8_t>(request.size)});
}

void edma3_tc_write_done(uint32_t tc, const TCWriteReq_t& request) {
  mem_block_access(const_cast<uint8_t*>(request.data), 1, request.size, request.address);
  if (tc_first_write[tc]) {
    tc_start[tc] = cycle_count;
    tc_first_write[tc] = 0;
  }
  tc_bytes[tc] += request.size;
  if (!request.last) return;
  // The hold counts from the request's first write burst, not its last. With start 1000, latency
  // 20 and 256 bytes at 8 per cycle it ends at 1000 + 20 + 32 = 1052, the first cycle in which the
  // tick may run this controller again.
  if (edma3_bandwidth > 0) tc_end[tc] = tc_start[tc] + edma3_latency + tc_bytes[tc] / edma3_bandwidth;
  tc_bytes[tc] = 0;
  tc_first_write[tc] = 1;
  // Completion is reported right away, not at tc_end, and only if the options asked for chaining
  // or an interrupt.
  if (request.chain || request.intr) edma3_cc->completeTransfer(request.tcc, request.chain, request.intr);
}

// Runs twice per request, when the program set fills and when move() empties it. The call carries
// no direction, so the two must stay paired.
void edma3_tc_notify(uint32_t tc) { edma3_cc->toggleTcFree(tc); }
