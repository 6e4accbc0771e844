// The EFI gasket of each accelerator side: two alternating command slots towards the plug-in, a
// reply FIFO towards the CPU, send credits and a clock divider. The EFI instructions send and read
// through the operations below (reached from the instruction set through efi_gasket_ops); the
// cycle tick steps the gaskets through efi_tick.
//
// The accelerator itself is a host plug-in with three entry points: efinit(N) answers the number
// of send credits, efcycle(record, cpu_stalled) is called on every plug-in clock edge with the
// five-word exchange record, efexit() at the end of the run.
#pragma once

#include <cstdint>

#include "sim/engine/engine_state.h"

using EfiInitFn = int (*)(int fifo_parameter);
using EfiCycleFn = void (*)(uint32_t* record, uint32_t cpu_stalled);
using EfiExitFn = void (*)();

// The exchange record: word indexes and the bits of its flags word.
enum : uint32_t {
  EFI_FLAGS = 0,
  EFI_COMMAND = 1,
  EFI_REGISTER = 2,
  EFI_DATA0 = 3,
  EFI_DATA1 = 4,
  EFI_RECORD_WORDS = 5,

  // Towards the plug-in.
  EFI_SEND_COMMAND = 0x1,
  EFI_SEND_WORD = 0x2,
  EFI_SEND_DWORD = 0x4,
  EFI_READ_ACK = 0x8,
  // Back from the plug-in.
  EFI_REPLY_WORD = 0x2,
  EFI_REPLY_DWORD = 0x4,
  EFI_CREDIT = 0x8,
};

// A reply as the gasket keeps it.
struct efi_reply {
  uint32_t second;  // second word (two-word replies)
  uint32_t first;
  uint32_t width;   // words: 1 or 2
};

struct efi_slot {
  uint32_t record[EFI_RECORD_WORDS];  // the exchange record handed to the plug-in
  uint32_t pending;                   // holds a send not yet handed to the plug-in
};

struct efi_gasket {
  efi_reply reply;        // latest reply of the plug-in, not yet staged
  uint32_t reply_valid;
  efi_reply staged;       // on its way to the FIFO or to a waiting read
  uint32_t staged_valid;
  uint32_t fifo_size;     // FIFO parameter N + 1 entries: room for N replies
  efi_reply* fifo;
  uint32_t fifo_read;
  uint32_t fifo_write;    // empty when equal to fifo_read
  uint32_t* read_dest;    // register of the read that waits
  uint32_t read_width;
  uint32_t read_waiting;
  uint32_t read_ack_pending;  // a read completed; its acknowledge goes with the next exchange
  efi_slot slot[2];
  uint32_t current_slot;  // the slot the next exchange hands over; sends go into the other one
  uint32_t stall;
  int32_t in_flight;      // sends handed over and not yet credited back
  int32_t send_limit;     // the credits efinit answered
  uint32_t clock_mask;    // clock divider - 1
  uint32_t step_count;
  EfiCycleFn efcycle;
};

// A gasket for a plug-in clocked at 1/divider of the CPU clock (1, 2, 4 or 8; any other divider
// ends the process with status 1) with a FIFO of n replies.
efi_gasket* efi_gasket_create(uint32_t divider, uint32_t n, int32_t send_limit, EfiCycleFn efcycle);

// Sends: a command, a 32-bit register write, a 64-bit register write (pair = data 0, data 1). A
// send that finds its slot taken or no credit left sets the stall flag; it is posted all the same.
void efi_send_command(efi_gasket* g, uint32_t command);
void efi_write_word(efi_gasket* g, uint32_t reg, uint32_t value);
void efi_write_dword(efi_gasket* g, uint32_t reg, const uint32_t* pair);
// Reads of one reply into dest (and, for the double word, the register after it): through the
// delayed-write ring when a reply is at hand, else the read waits and the step completes it.
void efi_read_word(efi_gasket* g, uint32_t* dest);
void efi_read_dword(efi_gasket* g, uint32_t* dest);

// One cycle of the gasket: answers 1 when the CPU must stall.
uint32_t efi_gasket_step(efi_gasket* g);

// The tick's EFI step: the A side's gasket, then the B side's, each if present; 1 when either holds
// the CPU. Installed into tick_efi_hook when a side has a plug-in.
uint32_t efi_tick();

// -efi_warn: a reply whose width differs from the read's is reported.
extern uint32_t efi_warn;

// The operations the EFI instructions use (installed into efi_gasket_ops).
extern const EfiGasketOps efi_gasket_operations;
