// The three Kseri serial ports. Each streams 32-bit words from a host input file into its receive
// data register and from its transmit register DXR into a host output file, one word per period
// of CPU cycles. The files hold the words little-endian, one per transfer, without a header.
//
// The schedule and the control word of each port are the engine's kseri_ports records (the cycle
// tick serves due transfers through the hooks that kseri_install sets); this model keeps the other
// registers and the files. Programs reach the registers through the register map (blocks at
// 0x018C0000, 0x01900000 and 0x01A40000) and the data registers also through the data ports at
// 0x30000000, 0x34000000 and 0x38000000.
#pragma once

#include <cstdint>
#include <cstdio>

#include "sim/engine/run_loop.h"

// Bits of a port's control word (kseri_ports[p].control) beyond the three the tick uses.
enum : uint32_t {
  KSERI_RINTM = 0x30,        // accepted, ignored
  KSERI_RJUST = 0x6000,      // 3 is reserved
  KSERI_DLB = 0x8000,        // accepted, ignored
  KSERI_TX_READY = 0x20000,  // a word was sent; a program write of DXR is taken only while set
  KSERI_XINTM = 0x300000,    // accepted, ignored
  KSERI_CONTROL_BITS = 0x3F9F8B9,
};

// Register offsets in a port's block.
enum : uint32_t {
  KSERI_RX_DATA = 0x00,
  KSERI_DXR = 0x04,
  KSERI_PORT_CONTROL = 0x08,
  KSERI_RX_CONTROL = 0x0C,
  KSERI_TX_CONTROL = 0x10,
  KSERI_MCR = 0x18,
  KSERI_PIN_CONTROL = 0x24,
};

struct kseri_port {
  std::FILE* input_file;   // from -kseriN i=file N (not owned: the front end closes it)
  std::FILE* output_file;  // from -kseriN o=file N
  uint32_t rx_data;
  uint32_t DXR;
  uint32_t rx_control;     // bits 5-7: receive word length
  uint32_t tx_control;     // bits 5-7: transmit word length
  uint32_t pin_control;
};
extern kseri_port kseri_port_regs[KSERI_PORTS];

// A port's files and periods (cycles) as the options give them (null files: none). Also clears its
// registers and schedule.
void kseri_configure(uint32_t port, std::FILE* input, std::FILE* output, double receive_period,
                     double transmit_period);
// Installs the transfers and the schedule into the tick's serial hooks.
void kseri_install();

// Register access by offset in the port's block; a read of an unsupported offset leaves *value as
// it is.
void kseri_read_register(uint32_t port, uint32_t offset, uint32_t* value);
void kseri_write_register(uint32_t port, uint32_t offset, uint32_t value);

// One transfer of a port (called by the tick when it is due), and the schedule's recomputation.
void kseri_transmit(uint32_t port);
void kseri_receive(uint32_t port);
void kseri_update_timing();
