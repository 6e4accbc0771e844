// The Kseri serial ports: registers, host files and the schedule of their transfers.
#include "sim/memsys/kseri.h"

#include <cstdlib>

#include "sim/engine/sim_report.h"

// Streams 32-bit words between host files and the serial ports, one word per due transfer.
// Switching on a direction in the port control word gives it a first transfer time, and
// kseri_update_timing reduces these times to the next event the tick waits for. The tick then
// calls kseri_receive or kseri_transmit, which raise the ready flags that register accesses clear
// again. A port's state is split: control word and times live in kseri_ports, data registers and
// files in kseri_port_regs. Configure a port before the program enables it, since kseri_configure
// wipes both records.
kseri_port kseri_port_regs[KSERI_PORTS];

namespace {

// The port is passed twice because some messages name it twice; a format with a single conversion
// ignores the extra argument.
[[noreturn]] void port_error(const char* format, uint32_t port, uint32_t pc) {
  char message[160];
  std::snprintf(message, sizeof message, format, port, port);
  sim_error(message, pc);
}

void port_warning(const char* format, uint32_t port) {
  char message[96];
  std::snprintf(message, sizeof message, format, port);
  sim_warning(message, 0);
}

bool port_enabled(const KseriPort& p) { return (p.control & (KSERI_RX_ENABLE | KSERI_TX_ENABLE)) != 0; }

bool any_port_enabled() {
  for (const KseriPort& p : kseri_ports)
    if (port_enabled(p)) return true;
  return false;
}

// A direction of the port was switched on or off: its first transfer is one period from now.
void direction_changed(bool now_on, double& time, double period) {
  if (now_on) {
    time = cycle_count + period;
    kseri_active = 1;
    kseri_update_timing();
  } else if (!any_port_enabled()) {
    kseri_active = 0;
  } else {
    // Another direction still runs, so the next event must no longer come from the one just
    // stopped.
    kseri_update_timing();
  }
  tick_update_active();
}

void write_port_control(uint32_t port, uint32_t value) {
  KseriPort& p = kseri_ports[port];
  const uint32_t old = p.control;
  // KSERI_TX_READY (0x20000) is outside the mask, so a control write clears it, and DXR writes are
  // dropped until the next transmit sets it.
  p.control = value & KSERI_CONTROL_BITS;
  if (p.control & KSERI_XINTM) std::fprintf(stderr, "Kseri%u Ignoring non-zero value for XINTM\n", port);
  if (p.control & KSERI_DLB) std::fprintf(stderr, "Kseri%u Ignoring non-zero value for DLB\n", port);
  if ((p.control & KSERI_RJUST) == KSERI_RJUST) {
    std::fprintf(stderr, "Kseri%u reserved value written to RJUST\n", port);
    std::exit(-1);
  }
  if (p.control & KSERI_RINTM) std::fprintf(stderr, "Kseri%u Ignoring non-zero value for RINTM\n", port);
  // Only a flipped enable bit restarts a direction. Adding receive to a running transmitter sets
  // receive_time and leaves transmit_time alone.
  const uint32_t changed = old ^ p.control;
  if (changed & KSERI_TX_ENABLE) direction_changed(p.control & KSERI_TX_ENABLE, p.transmit_time, p.transmit_period);
  if (changed & KSERI_RX_ENABLE) direction_changed(p.control & KSERI_RX_ENABLE, p.receive_time, p.receive_period);
}

void write_rx_control(uint32_t port, uint32_t value) {
  kseri_port_regs[port].rx_control = value & 0xFFFF7FF0u;
  if (value & 0x80000000u) port_error("Kseri%u: only single phase operation supported", port, get_current_pc());
  if (value & 0x00180000u) port_error("Kseri%u: no companding supported", port, get_current_pc());
}

// A control word with 0xA0 in its low byte gives 5, the one length kseri_transmit accepts.
uint32_t word_length(uint32_t control) { return (control >> 5) & 7; }

}  // namespace

void kseri_configure(uint32_t port, std::FILE* input, std::FILE* output, double receive_period,
                     double transmit_period) {
  kseri_port_regs[port] = kseri_port{input, output, 0, 0, 0, 0, 0};
  KseriPort& p = kseri_ports[port];
  // Clearing the record comes before the periods are stored, or it would wipe them; it also leaves
  // both directions off.
  p = KseriPort{};
  p.receive_period = receive_period;
  p.transmit_period = transmit_period;
}

void kseri_install() {
  kseri_receive_hook = kseri_receive;
  kseri_transmit_hook = kseri_transmit;
  kseri_update_timing_hook = kseri_update_timing;
}

void kseri_read_register(uint32_t port, uint32_t offset, uint32_t* value) {
  kseri_port& r = kseri_port_regs[port];
  KseriPort& p = kseri_ports[port];
  switch (offset) {
    case KSERI_RX_DATA:
      // An early read only warns: the program still gets the word of the last transfer, or 0 if
      // there was none.
      if (!(p.control & KSERI_RX_READY)) sim_warning("Read of Kseri when RRDY = 0 occured", 0);
      *value = r.rx_data;
      p.control &= ~KSERI_RX_READY;
      return;
    case KSERI_DXR: *value = r.DXR; return;
    case KSERI_PORT_CONTROL: *value = p.control; return;
    case KSERI_RX_CONTROL: *value = r.rx_control; return;
    case KSERI_TX_CONTROL: *value = r.tx_control; return;
    case KSERI_MCR: *value = 0; return;
    case KSERI_PIN_CONTROL: *value = r.pin_control; return;
    default:
      std::fprintf(stderr, "Error reading from unsupported Kseri%u register %08x\n", port, offset);
      return;
  }
}

void kseri_write_register(uint32_t port, uint32_t offset, uint32_t value) {
  kseri_port& r = kseri_port_regs[port];
  KseriPort& p = kseri_ports[port];
  switch (offset) {
    case KSERI_DXR:
      if (p.control & KSERI_TX_READY) r.DXR = value;
      // Cleared even when the word was dropped. Of two writes before the next transfer, the first
      // is sent.
      p.control &= ~KSERI_TX_READY;
      kseri_update_timing();
      return;
    case KSERI_PORT_CONTROL: write_port_control(port, value); return;
    case KSERI_RX_CONTROL: write_rx_control(port, value); return;
    case KSERI_TX_CONTROL: r.tx_control = value & 0xFFFF7FF0u; return;
    case KSERI_MCR:
      if (value) std::fprintf(stderr, "Error writing non-zero value to KSERI%u MCR reg\n", port);
      return;
    case KSERI_PIN_CONTROL: r.pin_control = value & 0x3F6F; return;
    default:
      std::fprintf(stderr, "Error writing %08x to unsupported Kseri%u reg no %08x\n", value, port, offset);
      return;
  }
}

void kseri_transmit(uint32_t port) {
  kseri_port& r = kseri_port_regs[port];
  KseriPort& p = kseri_ports[port];
  // A flag still set means that no DXR write came since the last transfer, so the same word goes
  // out again after the warning.
  if (p.control & KSERI_TX_READY) port_warning("Kseri%u DXR overwrite", port);
  if (word_length(r.tx_control) != 5) sim_error("Attempted write of Kseri w/unsupp. value of XWDLEN1", 0);
  if (!r.output_file)
    port_error("Kseri%u transmitter started without an output file (-kseri%u o=file N)", port, get_current_pc());
  // Splitting by shifts fixes the file's byte order whatever the host's: 0x11223344 is written as
  // 44 33 22 11.
  const uint8_t bytes[4] = {static_cast<uint8_t>(r.DXR), static_cast<uint8_t>(r.DXR >> 8),
                            static_cast<uint8_t>(r.DXR >> 16), static_cast<uint8_t>(r.DXR >> 24)};
  if (std::fwrite(bytes, 1, 4, r.output_file) != 4)
    port_error("Kseri%u cannot write its output file", port, get_current_pc());
  p.control |= KSERI_TX_READY;
}

void kseri_receive(uint32_t port) {
  kseri_port& r = kseri_port_regs[port];
  KseriPort& p = kseri_ports[port];
  if (word_length(r.rx_control) > 5) sim_error("Attempted read of Kseri w/unsupp. value of XWDLEN1", 0);
  if (!r.input_file)
    port_error("Kseri%u receiver started without an input file (-kseri%u i=file N)", port, get_current_pc());
  uint8_t bytes[4];
  // A partial word counts as the end of the file: 10 bytes give two words, and the third transfer
  // ends the run without touching rx_data or the ready flag.
  if (std::fread(bytes, 1, 4, r.input_file) != 4) {
    port_warning("Warning, Kseri%u has read past end of file, simulation complete", port);
    sim_exit_handler();  // ends the run
    return;
  }
  r.rx_data = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
  p.control |= KSERI_RX_READY;
}

void kseri_update_timing() {
  bool any = false;
  double earliest = 0;
  for (KseriPort& p : kseri_ports) {
    bool found = false;
    double next = 0;
    // Keeps the smaller of the port's enabled times; a negative time takes no part.
    auto candidate = [&](double t) {
      if (t < 0) return;
      if (!found || t < next) next = t;
      found = true;
    };
    if (p.control & KSERI_RX_ENABLE) candidate(p.receive_time);
    if (p.control & KSERI_TX_ENABLE) candidate(p.transmit_time);
    if (!found) continue;
    p.next_event = next;
    // The any test is needed because earliest starts at 0, below the real times. With port events
    // at 1100 and 1150, kseri_next_event becomes 1100.
    if (!any || next < earliest) earliest = next;
    any = true;
  }
  // With nothing scheduled the old value stays; direction_changed clears kseri_active when the
  // last direction stops.
  if (any) kseri_next_event = earliest;
}
