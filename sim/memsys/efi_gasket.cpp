// The EFI gasket between the CPU's EFI instructions and an accelerator plug-in.
#include "sim/memsys/efi_gasket.h"

#include <cstdio>
#include <cstdlib>

#include "sim/engine/sim_report.h"

// Carries sends from the CPU to the plug-in and replies back, one step per cycle. Sends gather in
// the slot that is not current; on a plug-in clock edge the step hands over the current slot's
// record and reads the answer out of the same record. A reply passes through two holding stages
// before it reaches a waiting read or the FIFO. A record with a send takes one credit, which the
// plug-in gives back later, and a send posted with no credit left raises the stall flag.
uint32_t efi_warn;

namespace {

bool fifo_empty(const efi_gasket* g) { return g->fifo_read == g->fifo_write; }

// Posts one send into the slot behind the current one; several sends of a cycle accumulate there.
efi_slot& post_send(efi_gasket* g, uint32_t flag) {
  if (g->slot[g->current_slot].pending || g->in_flight >= g->send_limit) g->stall = 1;
  efi_slot& s = g->slot[g->current_slot ^ 1];
  // Flags are ORed, so a command and a register write of one cycle share a record, and the step
  // charges one credit for both.
  s.record[EFI_FLAGS] |= flag;
  s.pending = 1;
  return s;
}

void check_width(uint32_t reply_width, uint32_t read_width) {
  if (efi_warn && reply_width != read_width) sim_warning("EFI read width mismatch\n", current_record_pc());
}

void read_reply(efi_gasket* g, uint32_t* dest, uint32_t width) {
  // A read also waits while the acknowledge of the previous one is unsent, because the single flag
  // can hold only one acknowledge.
  if ((fifo_empty(g) && !g->staged_valid) || g->read_ack_pending) {
    g->read_waiting = 1;
    g->read_dest = dest;
    g->read_width = width;
    return;
  }
  efi_reply r;
  if (fifo_empty(g)) {
    r = g->staged;
    g->staged_valid = 0;
  } else {
    r = g->fifo[g->fifo_read];
    g->fifo_read = (g->fifo_read + 1) % g->fifo_size;
  }
  post_delayed_write(dest, r.first, 1);
  if (width == 2) post_delayed_write(dest + 1, r.second, 1);
  check_width(r.width, width);
  g->read_ack_pending = 1;
}

// What the plug-in answered in the record: a reply to latch, a credit returned.
void take_result(efi_gasket* g, const uint32_t* record) {
  const uint32_t flags = record[EFI_FLAGS];
  if (flags & (EFI_REPLY_WORD | EFI_REPLY_DWORD)) {
    // efi_reply lists second before first, so data word 1 goes to second and data word 0 to first.
    g->reply = {record[EFI_DATA1], record[EFI_DATA0], (flags & EFI_REPLY_DWORD) ? 2u : 1u};
    g->reply_valid = 1;
  }
  if (flags & EFI_CREDIT) {
    if (g->in_flight == 0) sim_error("EFI send buffer underflow!\n", current_record_pc());
    --g->in_flight;
  }
}

uint32_t cpu_stalled() { return (stall_status & STALL_EFI) ? 1 : 0; }

}  // namespace

efi_gasket* efi_gasket_create(uint32_t divider, uint32_t n, int32_t send_limit, EfiCycleFn efcycle) {
  if (divider != 1 && divider != 2 && divider != 4 && divider != 8) {
    std::fprintf(stderr, "Illegal clock divider (%u) for efi gasket!!\n", divider);
    std::exit(1);
  }
  auto* g = static_cast<efi_gasket*>(std::calloc(1, sizeof(efi_gasket)));
  // N + 1 entries must be countable in 32 bits.
  efi_reply* fifo = n < 0xFFFFFFFFu ? static_cast<efi_reply*>(std::calloc(size_t{n} + 1, sizeof(efi_reply))) : nullptr;
  if (!g || !fifo) {
    std::fprintf(stderr, "Internal memory allocation error file: %s\n", __FILE__);
    std::exit(1);
  }
  // Works as a mask since the divider is a power of two: 4 gives mask 3 and edges at steps 0, 4
  // and 8.
  g->clock_mask = divider - 1;
  g->fifo_size = n + 1;
  g->fifo = fifo;
  g->send_limit = send_limit;
  g->efcycle = efcycle;
  return g;
}

void efi_send_command(efi_gasket* g, uint32_t command) {
  post_send(g, EFI_SEND_COMMAND).record[EFI_COMMAND] = command & 0x3FF;
}

void efi_write_word(efi_gasket* g, uint32_t reg, uint32_t value) {
  efi_slot& s = post_send(g, EFI_SEND_WORD);
  s.record[EFI_REGISTER] = reg & 0x1F;
  s.record[EFI_DATA0] = value;
}

void efi_write_dword(efi_gasket* g, uint32_t reg, const uint32_t* pair) {
  efi_slot& s = post_send(g, EFI_SEND_DWORD);
  s.record[EFI_REGISTER] = reg & 0x1F;
  s.record[EFI_DATA0] = pair[0];
  s.record[EFI_DATA1] = pair[1];
}

void efi_read_word(efi_gasket* g, uint32_t* dest) { read_reply(g, dest, 1); }
void efi_read_dword(efi_gasket* g, uint32_t* dest) { read_reply(g, dest, 2); }

uint32_t efi_gasket_step(efi_gasket* g) {
  // A staged reply completes a waiting read at once, or goes into the FIFO.
  if (g->staged_valid) {
    if (g->read_waiting) {
      g->read_dest[0] = g->staged.first;
      if (g->read_width == 2) g->read_dest[1] = g->staged.second;
      check_width(g->staged.width, g->read_width);
      g->read_waiting = 0;
      g->read_ack_pending = 1;
    } else {
      g->fifo[g->fifo_write] = g->staged;
      g->fifo_write = (g->fifo_write + 1) % g->fifo_size;
      // Equal indexes mean empty, so a completely filled ring could not be told from an empty one.
      // With n = 2 there are 3 entries, and a third unread reply triggers this.
      if (g->fifo_write == g->fifo_read) sim_error("EFI gasket fifo overflow!\n", current_record_pc());
    }
    g->staged_valid = 0;
  }
  // The plug-in's latest reply moves one stage on.
  if (g->reply_valid) {
    // The staged reply has to move out first, or this would overwrite it.
    g->staged = g->reply;
    g->staged_valid = 1;
    g->reply_valid = 0;
  }

  const bool edge = (g->step_count & g->clock_mask) == 0;
  ++g->step_count;
  if (!edge) {
    // Between edges, a send posted into the other slot becomes current as soon as the current slot
    // is idle, ready for the next edge.
    if (!g->slot[g->current_slot].pending) g->current_slot ^= 1;
    return (g->stall || g->read_waiting) ? 1 : 0;
  }

  if (g->read_waiting) {
    // Only the acknowledge of the previous read goes out; the slots wait.
    uint32_t record[EFI_RECORD_WORDS] = {};
    if (g->read_ack_pending) {
      record[EFI_FLAGS] = EFI_READ_ACK;
      g->read_ack_pending = 0;
    }
    g->efcycle(record, cpu_stalled());
    take_result(g, record);
    if (g->in_flight < g->send_limit) g->stall = 0;
    return 1;
  }

  efi_slot& s = g->slot[g->current_slot];
  if ((s.record[EFI_FLAGS] & (EFI_SEND_COMMAND | EFI_SEND_WORD | EFI_SEND_DWORD)) && g->in_flight < g->send_limit)
    ++g->in_flight;
  if (g->read_ack_pending) {
    s.record[EFI_FLAGS] |= EFI_READ_ACK;
    g->read_ack_pending = 0;
  }
  g->efcycle(s.record, cpu_stalled());
  take_result(g, s.record);
  // The word now holds the plug-in's answer; post_send() ORs into it, so it must start from zero.
  s.record[EFI_FLAGS] = 0;
  s.pending = 0;
  if (g->in_flight >= g->send_limit) return g->stall ? 1 : 0;
  g->stall = 0;
  g->current_slot ^= 1;
  return 0;
}

uint32_t efi_tick() {
  uint32_t hold = 0;
  for (EfiSide& side : efi_sides)
    if (side.present) hold |= efi_gasket_step(side.gasket);
  // The |= steps the second gasket even when the first holds the CPU; a short-circuit would stop
  // its clock.
  return hold;
}

const EfiGasketOps efi_gasket_operations = {efi_send_command, efi_write_word, efi_write_dword, efi_read_word,
                                            efi_read_dword};
