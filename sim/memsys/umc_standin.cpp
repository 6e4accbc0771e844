#include "sim/memsys/umc_standin.h"

namespace {

constexpr uint32_t kFetchPacket = 32;

// The next sequential fetch packet the queue would request.
uint32_t next_packet;

void nothing() {}

void request_next() {
  fetch_access_hook(next_packet, l1p_cache, kFetchPacket);
  next_packet += kFetchPacket;
}

void enqueue_fetch(uint32_t address, cache* c) {
  next_packet = address & ~(kFetchPacket - 1);
  fetch_access_hook(next_packet, c, kFetchPacket);
  next_packet += kFetchPacket;
}

// A cycle that consumes a fetch packet asks for the following one.
void step() {
  if (!fetch_state.fetch_idle) request_next();
}

void set_request_flag(uint32_t flag) {
  if (flag) request_next();
}

uint32_t always() { return 1; }
uint32_t never() { return 0; }

}  // namespace

const UmcFetchOps umc_standin_ops = {
    nothing, nothing, nothing, nothing, step, enqueue_fetch, set_request_flag, always, never, never,
};
