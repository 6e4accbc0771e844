// Signal handlers that report where the simulation stands, and two accessors of the CPU state.
//
// The handlers interrupt the simulator anywhere, so they format into a local buffer by hand and
// end with one write() to the standard error stream (and _exit): no stdio, no allocation.
#include <chrono>
#include <csignal>
#include <cstdint>
#include <unistd.h>

#include "sim/engine/run_loop.h"

namespace {

// A fixed-size text built without the C library.
struct SignalText {
  char buffer[512];
  unsigned length = 0;

  void text(const char* s) {
    while (*s && length < sizeof buffer) buffer[length++] = *s++;
  }
  void hex8(uint32_t v) {
    static const char kDigits[] = "0123456789abcdef";
    for (int shift = 28; shift >= 0 && length < sizeof buffer; shift -= 4) buffer[length++] = kDigits[(v >> shift) & 15];
  }
  // A cycle count in decimal, right-aligned in ten columns.
  void count10(uint64_t whole) {
    char digits[24];
    unsigned n = 0;
    do {
      digits[n++] = static_cast<char>('0' + whole % 10);
      whole /= 10;
    } while (whole && n < 20);
    for (unsigned pad = n; pad < 10 && length < sizeof buffer; ++pad) buffer[length++] = ' ';
    while (n && length < sizeof buffer) buffer[length++] = digits[--n];
  }
  void emit() {
    const char* p = buffer;
    unsigned left = length;
    while (left) {
      ssize_t w = write(STDERR_FILENO, p, left);
      if (w <= 0) break;
      p += w;
      left -= static_cast<unsigned>(w);
    }
  }
};

// Ends the run from a signal handler: what the front end asked for first, then status 1.
[[noreturn]] void end_by_signal() {
  if (signal_end_hook) signal_end_hook();
  _exit(1);
}

}  // namespace

void fatal_signal_handler(int) {
  SignalText t;
  t.text("Fatal simulator error detected\nCurrent  PC = ");
  t.hex8(PC);
  t.text("\nPrevious PC = ");
  t.hex8(previous_pc);
  t.text("\n");
  t.emit();
  end_by_signal();
}

namespace {

// Where the simulation stands: stall bits, both cycle counts and the two PCs.
void status_text(SignalText& t) {
  t.text("** Simulation currently at\n     Stall:      = ");
  t.hex8(stall_status);
  t.text("\n     Core cycle: ");
  t.count10(core_cycle_count);
  t.text("\n     Cycle:      ");
  t.count10(cycle_count);
  t.text("\n     Current  PC = ");
  t.hex8(PC);
  t.text("\n     Previous PC = ");
  t.hex8(previous_pc);
  t.text("\n");
}

}  // namespace

namespace {

// A second Control-C ends the run when it comes within this many simulated cycles of the first
// (the status print) or within this much host time: at today's speed 3M cycles pass in a few
// milliseconds, quicker than anyone presses a key twice.
constexpr int64_t kSecondPressCycles = 3000000;
constexpr int64_t kSecondPressHostNs = 2000000000;

// The host's steady clock in nanoseconds (clock_gettime, which a signal handler may call).
int64_t host_now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void interrupt_signal_handler(int signal_number) {
  std::signal(signal_number, interrupt_signal_handler);
  const auto now = static_cast<int64_t>(cycle_count);
  const int64_t host_now = host_now_ns();
  if (last_interrupt_cycle != 0 && now - last_interrupt_cycle <= kSecondPressCycles) end_by_signal();
  if (last_interrupt_host_ns != 0 && host_now - last_interrupt_host_ns <= kSecondPressHostNs) end_by_signal();
  last_interrupt_cycle = now - 1;
  last_interrupt_host_ns = host_now != 0 ? host_now : 1;
  SignalText t;
  status_text(t);
  t.text("** Press Control-C again within 3M cycles to terminate\n");
  t.emit();
}

void terminate_signal_handler(int) {
  SignalText t;
  status_text(t);
  t.text("** Terminated\n");
  t.emit();
  end_by_signal();
}

void set_isa_features(uint32_t features) { isa_features = features; }
