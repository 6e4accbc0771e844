// The on-chip peripherals end to end: hand-encoded programs made with the test encoder and the ELF
// writer run through `simulator`. A program counts timer interrupts in its interrupt service
// routine and prints the count through C I/O; a program echoes serial-port words, read in an
// interrupt routine, from an input file made here to an output file compared byte for byte; the
// serial-port and plug-in options' refusals.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/frontend/tests/peripheral_program.h"
#include "sim/frontend/tests/run_simulator.h"

namespace {

using simtest::read_file;
using simtest::run_simulator;

using namespace periph_test;

class PeripheralPrograms : public ProgramDirTest {};

// Timer 0 with period 8 (a timer clock is 8 CPU cycles on Korrin-3) raises event 1; the selector's
// start values, written once, route it to interrupt 14. The routine adds one to a counter in
// memory; main waits for 5, stops the timer, stores the count as a digit into the C I/O request and
// passes C$$IO$$.
TEST_F(PeripheralPrograms, TimerInterruptsAreCountedByTheServiceRoutine) {
  Program p;
  p.interrupt = 14;
  p.message = "timer interrupts: ?\n";  // the digit is byte 13 + 18 of the buffer
  std::vector<uint32_t>& m = p.main;
  constant(m, 0, 4, 0x019C0000);  // interrupt selector
  constant(m, 0, 5, 0x250718A4);
  m.push_back(store_word(0, 5, 4, 1));  // int_select_low: builds the event map
  constant(m, 0, 6, 0x01940000);        // timer 0
  m.push_back(enc::mvk_s(0, 7, 8));
  m.push_back(store_word(0, 7, 6, 1));  // period
  m.push_back(enc::mvk_s(0, 8, 0x2C0));
  m.push_back(store_word(0, 8, 6, 0));  // control: restart, count
  enable_interrupt(m, 14);
  m.push_back(enc::mvk_s(0, 10, 0x6000));  // the counter
  m.push_back(enc::mvk_s(0, 11, kCio));
  const uint32_t loop = kText + 4 * static_cast<uint32_t>(m.size());
  m.push_back(load_word(0, 1, 10, 0));
  m.push_back(enc::nop(4));
  m.push_back(addk(0, 1, -5));
  m.push_back(branch(kText + 4 * static_cast<uint32_t>(m.size()), loop, enc::A1));  // until 5
  m.push_back(enc::nop(5));
  m.push_back(enc::mvk_s(0, 8, 0));
  m.push_back(store_word(0, 8, 6, 0));  // the timer stops
  m.push_back(load_word(0, 3, 10, 0));
  m.push_back(enc::nop(4));
  m.push_back(addk(0, 3, '0'));
  m.push_back(store_byte(3, 11, 31));
  p.cio_word = static_cast<uint32_t>(m.size());
  m.push_back(enc::nop());
  p.exit_word = static_cast<uint32_t>(m.size());
  m.push_back(enc::nop());

  // The routine: counter += 1, return through IRP.
  p.isr = {enc::mvk_s(1, 4, 0x6000), load_word(1, 5, 4, 0), enc::nop(4), addk(1, 5, 1),
           store_word(1, 5, 4, 0), enc::b_return_s(kIrp), enc::nop(5), enc::nop()};

  const std::string path = dir_ + "/timer.out";
  ASSERT_TRUE(p.write(path));
  simtest::RunResult r = run_simulator({path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("timer interrupts: 5\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("    Interrupt 14:             5\n"), std::string::npos) << r.out;
  for (uint32_t i = 0; i < 16; ++i) {
    if (i == 14) continue;
    char line[64];
    std::snprintf(line, sizeof line, "    Interrupt %2u:             0\n", i);
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
  }
}

// Port 0's receive event (13) is routed to interrupt 4. The routine reads the received word from
// the port's data port, adds 0x101 and writes it to DXR in the port's register block. The
// transmitter starts a few cycles before the receiver, both with period 100, so each word read is
// sent with the next transmission; the first transmission sends DXR's start value 0. The run ends
// when the input file runs out.
TEST_F(PeripheralPrograms, SerialPortWordsGoFromTheInputFileThroughTheProgramToTheOutputFile) {
  Program p;
  p.interrupt = 4;
  p.message = "unused\n";
  std::vector<uint32_t>& m = p.main;
  constant(m, 0, 4, 0x019C0000);
  m.push_back(enc::mvk_s(0, 5, 13));    // interrupt 4 <- event 13; the other fields name event 0
  m.push_back(store_word(0, 5, 4, 1));  // int_select_low
  constant(m, 0, 6, 0x018C0000);        // port 0's register block
  m.push_back(enc::mvk_s(0, 7, 0xA0));  // 32-bit words both ways
  m.push_back(store_word(0, 7, 6, 3));  // rx_control
  m.push_back(store_word(0, 7, 6, 4));  // tx_control
  constant(m, 1, 4, 0x30000000);        // for the routine: the data port and the register block
  constant(m, 1, 7, 0x018C0000);
  enable_interrupt(m, 4);
  constant(m, 0, 8, 0x00010000);
  m.push_back(store_word(0, 8, 6, 2));  // port_control: transmitter on
  constant(m, 0, 8, 0x00010001);
  m.push_back(store_word(0, 8, 6, 2));  // ... and receiver on
  const uint32_t loop = kText + 4 * static_cast<uint32_t>(m.size());
  m.push_back(enc::nop(5));
  m.push_back(enc::nop(5));
  m.push_back(branch(kText + 4 * static_cast<uint32_t>(m.size()), loop));
  m.push_back(enc::nop(5));
  p.cio_word = p.exit_word = static_cast<uint32_t>(m.size());
  m.push_back(enc::nop());

  p.isr = {load_word(1, 5, 4, 0), enc::nop(4), addk(1, 5, 0x101), store_word(1, 5, 7, 1),
           enc::b_return_s(kIrp), enc::nop(5)};

  const std::vector<uint32_t> words = {0x00000001, 0x7FFFFFFF, 0xFFFFFFFF, 0x12345678, 0x0000FEFF, 0xCAFEBABE};
  std::string in, expected;
  auto append = [](std::string& s, uint32_t w) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(w >> (8 * i)));
  };
  append(expected, 0);
  for (uint32_t w : words) {
    append(in, w);
    append(expected, w + 0x101);
  }
  simtest::write_file(dir_ + "/in.dat", in);
  const std::string path = dir_ + "/echo.out";
  ASSERT_TRUE(p.write(path));
  simtest::RunResult r = run_simulator({"-q", "-kseri0", "i=in.dat", "100", "o=out.dat", "100", "echo.out"}, dir_);
  const std::string end_warning = "Warning [PC = 00000000]: Warning, Kseri0 has read past end of file, simulation complete\n";
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, end_warning);
  EXPECT_EQ(read_file(dir_ + "/out.dat"), expected);
  // An output that a full disk takes nothing of fails the run, once its end is reached.
  r = run_simulator({"-q", "-kseri0", "i=in.dat", "100", "o=/dev/full", "100", "echo.out"}, dir_);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, end_warning + "Error: could not write serial-port output /dev/full: No space left on device\n");
}

TEST_F(PeripheralPrograms, SerialPortPeriodsMustBePositive) {
  simtest::write_file(dir_ + "/in.dat", "");
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"-kseri1", "i=in.dat", "0", "p.out"}, "Illegal Kseri1 input period 0: the period is a positive number of cycles\n"},
      {{"-kseri0", "o=o.dat", "-5", "p.out"}, "Illegal Kseri0 output period -5: the period is a positive number of cycles\n"},
      {{"-kseri2", "i=in.dat", "100", "o=o.dat", "p.out"},
       "Illegal Kseri2 output period p.out: the period is a positive number of cycles\n"},
  };
  for (const Case& c : cases) {
    simtest::RunResult r = run_simulator(c.args, dir_);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, c.message);
  }
}

}  // namespace

namespace {

// A plug-in named without a directory is the file of that name in the current directory; its
// exit entry runs at the end of the run.
TEST_F(PeripheralPrograms, APlugInNamedWithoutADirectoryIsLoadedFromTheCurrentDirectory) {
  const std::string copy = "cp " + std::string(KORRIN_EFI_ECHO_PLUGIN) + " " + dir_ + "/echo.so";
  ASSERT_EQ(std::system(copy.c_str()), 0);
  simtest::RunResult r =
      run_simulator({"-q", "-efi1", "echo.so", "1", simtest::shared_program("k3000-le", "hello.out")}, dir_);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("efi echo: 0 sends, 0 replies, 0 acknowledges, "), std::string::npos) << r.out;
}

}  // namespace
