// The EDMA3 engine: one channel controller (CCDma) that owns the parameter RAM, the channel maps
// and the event, enable, chain and interrupt registers, and up to eight transfer controllers
// (Tptc) that carry out the transfer requests it submits, byte by byte through a FIFO.
//
// Programs reach the channel controller at 0x01C00000-0x01C0FFFF and transfer controller n at
// 0x01C10000 + 0x400 n (the register map calls the edma3_* glue entries below while -edma3 is on).
// The cycle tick steps the engine on every third call (edma3_tick); data moves through
// mem_block_access, so a transfer reaches every address the CPU can reach.
#pragma once

#include <cstdint>
#include <vector>

constexpr uint32_t EDMA3_MAX_EVENT_QUEUES = 8;
constexpr uint32_t EDMA3_MAX_TC = 8;
constexpr uint32_t EDMA3_PARAM_SETS = 512;  // sets the register window holds (0x4000-0x7FFF)
constexpr int32_t EDMA3_NOT_VALID = -1;

// ---------------------------------------------------------------------------------------------
// Channel controller
// ---------------------------------------------------------------------------------------------

struct CCDmaConfig {
  int32_t no_of_dma_channels;
  int32_t no_of_qdma_channels;
  int32_t no_of_regions;
  int32_t no_of_event_queues;
  int32_t no_of_param_entries;
  int32_t no_of_tc_queues;
  uint8_t chmap_exist;
  uint8_t mp_exist;
  int32_t no_of_dmaqnum_regs;  // no_of_dma_channels / 8
  int32_t no_of_int_channels;  // no_of_dma_channels when above 7, else 8
  int32_t global_int_event;    // event raised for any completion interrupt; <= 0: none
  int32_t region_int_event[8];
};

// One PaRAM set: the eight words of the window and what a QDMA channel map adds to it.
struct CCDmaParam {
  uint32_t word[8];      // OPT, SRC, ACNT|BCNT, DST, SRCBIDX|DSTBIDX, LINK|BCNTRLD, CIDX, CCNT
  int32_t trigger_word;  // word whose write triggers the mapped QDMA channel, or EDMA3_NOT_VALID
  int32_t channel;       // that QDMA channel, -1 when none
  uint8_t mapped;
};

class CCDma {
 public:
  void configure(int32_t dma_channels, int32_t qdma_channels, int32_t param_entries, int32_t event_queues,
                 int32_t tc_queues, uint8_t mp_exist, uint8_t chmap_exist, int32_t regions,
                 int32_t global_int_event, const int32_t region_int_event[8]);
  void reset();
  void cfgReadIntf(uint32_t offset, uint32_t* value) const;
  void cfgWriteIntf(uint32_t offset, uint32_t value, uint32_t mask);
  void writePARAM(uint32_t offset, uint32_t value);
  bool hasWork() const;
  void toggleTcFree(uint32_t tc_no);
  void setEvent(uint32_t channel);
  static void print(const char* message);

  // Event processing (one request per step), request building, linking, completion.
  void cc_execute();
  uint32_t destinationTC(uint32_t channel, bool qdma) const;
  bool generateTRP(uint32_t channel, bool qdma, uint32_t trp[5]);
  void copyLinkParam(uint32_t param_no);
  void completeTransfer(uint32_t tcc, bool chain, bool intr);

  const CCDmaConfig& config() const { return config_; }
  const CCDmaParam& param(uint32_t set) const { return param_entry[set]; }
  bool tcFree(uint32_t tc_no) const { return tc_free[tc_no] != 0; }

  // The register file (offsets in the window).
  uint32_t revid_reg, cccfg_reg;
  uint32_t dchmap_reg[64], qchmap_reg[8], dmaqnum_reg[8];
  uint32_t qdmaqnum_reg, quetcmap_reg, quepri_reg;
  uint32_t drae_reg[8], draeh_reg[8], qrae_reg[8];
  uint32_t er_reg, erh_reg, esr_reg, esrh_reg, cer_reg, cerh_reg, eer_reg, eerh_reg;
  uint32_t ier_reg, ierh_reg, ipr_reg, iprh_reg, qer_reg, qeer_reg;

 private:
  struct ChannelMap {
    int32_t param;  // -1: not mapped
    uint32_t queue;
  };
  struct QueueEntry {
    uint32_t priority;
    uint32_t tc;
  };

  void checkConfig();
  void setupCCCFGReg();
  uint32_t pageRead(uint32_t low) const;
  void pageWrite(uint32_t low, uint32_t v);
  void raiseQdmaEvent(uint32_t param_no);

  CCDmaConfig config_{};
  CCDmaParam param_entry[EDMA3_PARAM_SETS];
  ChannelMap dma_map[64], qdma_map[8];
  QueueEntry queue[EDMA3_MAX_EVENT_QUEUES];
  uint32_t dma_mask[2], qdma_mask;
  uint8_t tc_free[EDMA3_MAX_TC];
};

// The CCCFG value of a configuration (bits by DMA, QDMA and interrupt channels, sets, queues,
// regions, the two flags).
uint32_t edma3_cccfg_value(const CCDmaConfig& config);

// ---------------------------------------------------------------------------------------------
// Transfer controller
// ---------------------------------------------------------------------------------------------

struct TCReadReq_t {
  uint32_t tc_no;
  uint32_t address;
  uint32_t size;
};
struct TCReadResp_t {
  const uint8_t* data;
  uint8_t size;
};
struct TCWriteReq_t {
  uint32_t address;
  uint32_t size;
  uint8_t data[255];
  uint8_t last;
  uint8_t chain;
  uint8_t intr;
  uint32_t tcc;
};

struct TptcConfig {
  uint32_t fifo_size;   // bytes of data_fifo
  uint32_t dst_depth;   // entries of the destination FIFO
  uint32_t burst_size;  // largest read or write request (below 256)
  uint32_t tc_no;
};

class Tptc {
 public:
  explicit Tptc(const TptcConfig& config);
  void reset();
  void cfgWriteIntf(uint32_t offset, uint32_t value, uint32_t mask);
  void cfgReadIntf(uint32_t offset, uint32_t* value) const;
  bool hasWork() const;
  void tc_execute();
  void receiveReadResp(const TCReadResp_t& resp);

  const TptcConfig& config() const { return config_; }
  uint32_t status() const { return status_; }
  uint32_t fifoBytes() const { return fifo_count; }

 private:
  struct SideCounts {
    uint32_t acnt;  // remaining bytes of the current array
    uint32_t bcnt;  // remaining arrays
  };
  struct DstEntry {
    uint32_t options;
    uint32_t address;
    SideCounts counts;
    uint32_t index;
  };

  void move();
  void readPart();
  void writePart();
  uint32_t chunkAt(uint32_t address, uint32_t remaining) const;
  void setCount(uint32_t count);

  TptcConfig config_;
  uint32_t read_rate = 0;
  uint32_t status_ = 0;
  uint32_t prog_options = 0, prog_source = 0, prog_counts = 0, prog_dest = 0, prog_index = 0;
  bool progbusy = false;
  // Source active set.
  bool src_active = false;
  uint32_t src_address = 0, src_array_start = 0, src_acnt_reload = 0, src_index = 0;
  SideCounts src_counts{};
  // Destination FIFO and the write side of its head entry.
  std::vector<DstEntry> dst_fifo;
  uint32_t dst_head = 0, dst_count = 0;
  uint32_t wr_acnt_reload = 0, wr_array_start = 0;
  // data_fifo: a byte ring with room for one read beyond its size, so an overrun is caught before
  // it can write outside the ring.
  std::vector<uint8_t> fifo;
  uint32_t fifo_head = 0, fifo_count = 0;
  uint32_t free_space = 0;
  TCWriteReq_t write_req{};
};

// ---------------------------------------------------------------------------------------------
// Glue: model selection, register entries, the step, memory service and timing
// ---------------------------------------------------------------------------------------------

extern CCDma* edma3_cc;
extern Tptc* edma3_tc[EDMA3_MAX_TC];
extern uint32_t edma3_num_tc;
extern double edma3_latency;    // cycles
extern double edma3_bandwidth;  // bytes per cycle; 0: no delay

// Creates the model of the named device (the Lorado device, its name in any case). Any other name
// ends the process with status 1.
void edma3_select_model(const char* name);
struct Edma3TcShape {
  uint32_t fifo_size, dst_depth, burst_size;
};
void edma3_create(int32_t dma_channels, int32_t qdma_channels, int32_t param_entries, int32_t event_queues,
                  int32_t tc_count, uint8_t mp_exist, uint8_t chmap_exist, int32_t regions,
                  int32_t global_int_event, const int32_t region_int_event[8], const Edma3TcShape* tcs);
// Installs the register entries into the register map and the step into the cycle tick.
void edma3_install();

uint32_t edma3_tick();
void edma3_cc_read(uint32_t offset, uint32_t* value);
void edma3_cc_write(uint32_t offset, uint32_t value);
void edma3_tc_read(uint32_t tc, uint32_t offset, uint32_t* value);
void edma3_tc_write(uint32_t tc, uint32_t offset, uint32_t value);
void edma3_tc_read_request(const TCReadReq_t& request);
void edma3_tc_write_done(uint32_t tc, const TCWriteReq_t& request);
void edma3_tc_notify(uint32_t tc);
