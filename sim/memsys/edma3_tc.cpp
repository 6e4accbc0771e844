// The EDMA3 transfer controller: program set, source active set, destination FIFO and the byte
// FIFO between them; reads and writes in bursts.
#include <cstdio>
#include <cstdlib>

#include "sim/engine/engine_state.h"
#include "sim/engine/sim_report.h"
#include "sim/memsys/edma3.h"

namespace {

enum : uint32_t {
  TC_READ_RATE = 0x140,
  TC_OPTIONS = 0x200,
  TC_SOURCE = 0x204,
  TC_COUNTS = 0x208,
  TC_DEST = 0x20C,
  TC_INDEX = 0x210,
  STATUS_PROGBUSY = 1u << 0,
  STATUS_SRCACTV = 1u << 1,
  STATUS_DSTCOUNT = 7u << 4,
  OPTIONS_STORED = 0x0053F7F3,
  OPT_TCINTEN = 1u << 20,
  OPT_TCCHEN = 1u << 22,
};

inline uint32_t lo16(uint32_t w) { return w & 0xFFFF; }
inline uint32_t hi16(uint32_t w) { return w >> 16; }
// Sign-extends a 16-bit stride so that unsigned addition can step backwards: 0xFFF0 becomes
// 0xFFFFFFF0, which moves an address back by 16.
inline uint32_t signed16(uint32_t v) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v))); }

}  // namespace

// A depth of 0 still gets one entry, though move() then accepts nothing. The byte ring is 256
// larger than the FIFO size, but receiveReadResp() enforces the configured size.
Tptc::Tptc(const TptcConfig& config)
    : config_(config), dst_fifo(config.dst_depth ? config.dst_depth : 1), fifo(config.fifo_size + 256) {
  reset();
}

void Tptc::reset() {
  read_rate = 0;
  status_ = 0;
  prog_options = prog_source = prog_counts = prog_dest = prog_index = 0;
  progbusy = false;
  src_active = false;
  src_address = src_array_start = src_acnt_reload = src_index = 0;
  src_counts = {};
  for (DstEntry& e : dst_fifo) e = {};
  dst_head = dst_count = 0;
  wr_acnt_reload = wr_array_start = 0;
  fifo_head = fifo_count = 0;
  free_space = config_.fifo_size & 0xFFFF;
}

void Tptc::cfgReadIntf(uint32_t offset, uint32_t* value) const {
  *value = (offset % 0x400) == TC_READ_RATE ? read_rate : 0;
}

void Tptc::cfgWriteIntf(uint32_t offset, uint32_t value, uint32_t mask) {
  const uint32_t v = value & mask;
  switch (offset % 0x400) {
    case TC_READ_RATE: read_rate = v & 7; break;
    case TC_OPTIONS: prog_options = v & OPTIONS_STORED; break;
    case TC_SOURCE: prog_source = v; break;
    case TC_COUNTS: prog_counts = v; break;
    case TC_DEST: prog_dest = v; break;
    // Writing the index word submits the request, so the other four words must be written before
    // it; move() takes all five as they stand.
    case TC_INDEX:
      // The channel controller submits only to a free controller; a program writing the request
      // registers itself must wait for the program set as well.
      if (progbusy) sim_error("EDMA3 transfer controller: request submitted while one is pending (!progbusy)",
                              current_record_pc());
      prog_index = v;
      status_ |= STATUS_PROGBUSY;
      progbusy = true;
      edma3_tc_notify(config_.tc_no);
      break;
    default: break;
  }
}

bool Tptc::hasWork() const { return status_ & (STATUS_PROGBUSY | STATUS_SRCACTV | 4u | STATUS_DSTCOUNT); }

void Tptc::setCount(uint32_t count) {
  dst_count = count;
  // The status field has three bits, so a count of 8 would show as 0 and hasWork() would miss it;
  // the depth must stay at 7 or less.
  status_ = (status_ & ~STATUS_DSTCOUNT) | (count & 7) << 4;
}

// Bytes of the next burst at an address: up to the next burst boundary, at most what remains.
uint32_t Tptc::chunkAt(uint32_t address, uint32_t remaining) const {
  const uint32_t rem = address % config_.burst_size;
  const uint32_t chunk = rem == 0 ? config_.burst_size : rem;
  return chunk < remaining ? chunk : remaining;
}

// Hands the program set to the source side and a new destination entry, which frees it for the
// next request while this one is still being transferred. With no destination entry free, the
// request stays pending.
void Tptc::move() {
  if (dst_count >= config_.dst_depth) return;
  const uint32_t a = lo16(prog_counts), b = hi16(prog_counts);
  // A side whose arrays lie back to back in one burst is carried as one array (a collapsed length
  // must still fit the 16-bit count).
  const auto side_counts = [&](uint32_t array_index) {
    // With a = 4, b = 8, a stride of 4 and 16-byte bursts, 32 bytes go as one array, in two
    // aligned bursts instead of eight small ones. Each side is judged by its own stride, so one
    // may collapse alone.
    const bool collapse = (a & (a - 1)) == 0 && a <= config_.burst_size && a == array_index && a * b <= 0xFFFF;
    return collapse ? SideCounts{a * b, 1} : SideCounts{a, b};
  };
  const uint32_t slot = (dst_head + dst_count) % config_.dst_depth;
  src_address = src_array_start = prog_source;
  src_acnt_reload = a;
  src_index = prog_index;
  src_counts = side_counts(lo16(prog_index));
  dst_fifo[slot] = {prog_options, prog_dest, side_counts(hi16(prog_index)), prog_index};
  // Only an empty queue takes its write state from here. Otherwise writePart() loads it when the
  // entry reaches the head, and setting it now would upset the request being written.
  if (dst_count == 0) {
    wr_acnt_reload = a;
    wr_array_start = prog_dest;
  }
  status_ &= ~STATUS_PROGBUSY;
  progbusy = false;
  edma3_tc_notify(config_.tc_no);
  status_ |= STATUS_SRCACTV;
  setCount(dst_count + 1);
  src_active = true;
}

void Tptc::readPart() {
  const uint32_t chunk = chunkAt(src_address, src_counts.acnt);
  // The burst must leave at least one byte free. With 128 bytes and bursts of 16, seven reads
  // bring free_space down to 16 and the eighth waits for a write.
  if (free_space <= chunk) return;
  free_space -= chunk;
  edma3_tc_read_request({config_.tc_no, src_address, chunk});
  src_counts.acnt -= chunk;
  src_address += chunk;
  if (src_counts.acnt) return;
  if (--src_counts.bcnt) {
    // The stride counts from the start of the array, not from its end.
    src_array_start += signed16(lo16(src_index));
    src_address = src_array_start;
    src_counts.acnt = src_acnt_reload;
  } else {
    src_active = false;
    status_ &= ~STATUS_SRCACTV;
  }
}

void Tptc::writePart() {
  if (dst_count == 0 || fifo_count == 0) return;
  DstEntry& h = dst_fifo[dst_head];
  const uint32_t chunk = chunkAt(h.address, h.counts.acnt);
  if (fifo_count < chunk) return;
  TCWriteReq_t& req = write_req;
  req.address = h.address;
  req.size = chunk;
  req.last = req.chain = req.intr = 0;
  req.tcc = 0;
  free_space += chunk;
  const uint32_t ring = static_cast<uint32_t>(fifo.size());
  for (uint32_t k = 0; k < chunk; ++k) req.data[k] = fifo[(fifo_head + k) % ring];
  fifo_head = (fifo_head + chunk) % ring;
  fifo_count -= chunk;
  h.counts.acnt -= chunk;
  h.address += chunk;
  if (h.counts.acnt == 0) {
    if (--h.counts.bcnt) {
      wr_array_start += signed16(hi16(h.index));
      h.address = wr_array_start;
      h.counts.acnt = wr_acnt_reload;
    } else {
      req.last = 1;
      req.chain = (h.options & OPT_TCCHEN) != 0;
      req.intr = (h.options & OPT_TCINTEN) != 0;
      // Options 0x00105000 give interrupt on, chaining off and code 5.
      req.tcc = req.chain || req.intr ? (h.options >> 12) & 0x3F : 0;
      dst_head = (dst_head + 1) % config_.dst_depth;
      setCount(dst_count - 1);
      if (dst_count) {
        // Nothing has been written for the new head yet, so its count and address are still the
        // starting values.
        wr_acnt_reload = dst_fifo[dst_head].counts.acnt;
        wr_array_start = dst_fifo[dst_head].address;
      }
    }
  }
  edma3_tc_write_done(config_.tc_no, req);
}

// Does at most one read burst and one write burst per call. A pending request can move in and
// start reading in the same call, and since reads answer at once, the write that follows can
// already use the new bytes.
void Tptc::tc_execute() {
  bool read = src_active;
  if (progbusy && !src_active) {
    move();
    read = src_active;
  }
  if (read) readPart();
  writePart();
}

// Bytes of successive requests lie back to back without marks; the destination entries, taken in
// the same order, tell where each request ends.
void Tptc::receiveReadResp(const TCReadResp_t& resp) {
  const uint32_t ring = static_cast<uint32_t>(fifo.size());
  if (fifo_count + resp.size > ring || fifo_count + resp.size > config_.fifo_size) {
    std::fprintf(stderr, "EDMA fatal error, fifo size overrun!\n");
    std::exit(-1);
  }
  for (uint32_t k = 0; k < resp.size; ++k) fifo[(fifo_head + fifo_count + k) % ring] = resp.data[k];
  fifo_count += resp.size;
}
