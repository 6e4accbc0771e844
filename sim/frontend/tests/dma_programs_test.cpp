// The DMA engines end to end: hand-encoded Korrin-3 and Ferrin programs program the engines
// through register stores, trigger transfers and wait for their completion; the transfers move
// pieces of a text from the data section into the C I/O request, which the program then prints.
// The output shows every byte moved, in its place.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/frontend/tests/peripheral_program.h"
#include "sim/frontend/tests/run_simulator.h"

namespace {

using namespace periph_test;
using simtest::run_simulator;

// Eight bytes a transfer.
const std::string kText8 =
    "AB-sync|"
    "A-sync |"
    "linked |"
    "relink |"
    "chain  |"
    "chained|"
    "QDMA!!!\n";

constexpr uint32_t kSource = 0x6000;
constexpr uint32_t kDest = kCio + 13;  // the data of the C I/O request

// Main code made of register stores and waits.
struct Code {
  std::vector<uint32_t>& m;
  uint32_t base = kText;  // address of m's first word
  uint32_t here() const { return base + 4 * static_cast<uint32_t>(m.size()); }
  // A 32-bit store of a value to an address.
  void poke(uint32_t address, uint32_t value) {
    constant(m, 0, 4, address);
    constant(m, 0, 5, value);
    m.push_back(store_word(0, 5, 4, 0));
  }
  // Loops until the word at an address reads non-zero.
  void wait_nonzero(uint32_t address) {
    constant(m, 0, 6, address);
    const uint32_t loop = here();
    m.push_back(load_word(0, 1, 6, 0));
    m.push_back(enc::nop(4));
    m.push_back(branch(here(), loop, enc::NOT_A1));
    m.push_back(enc::nop(5));
  }
  // Loops until the word at an address equals a small value.
  void wait_equal(uint32_t address, int32_t value) {
    constant(m, 0, 6, address);
    const uint32_t loop = here();
    m.push_back(load_word(0, 1, 6, 0));
    m.push_back(enc::nop(4));
    m.push_back(addk(0, 1, -value));
    m.push_back(branch(here(), loop, enc::A1));
    m.push_back(enc::nop(5));
  }
};

// ---------------------------------------------------------------------------------------------
// EDMA3
// ---------------------------------------------------------------------------------------------

constexpr uint32_t kCc = 0x01C00000;
constexpr uint32_t kEsr = kCc + 0x1010, kIesr = kCc + 0x1060, kIpr = kCc + 0x1068, kIcr = kCc + 0x1070;
constexpr uint32_t kTcinten = 1u << 20, kItcinten = 1u << 21, kTcchen = 1u << 22, kAb = 4;

struct Edma3Set {
  uint32_t opt, src, counts, dst, bidx, link, cidx, ccnt;
};

void write_set(Code& c, uint32_t set, const Edma3Set& s) {
  const uint32_t words[8] = {s.opt, s.src, s.counts, s.dst, s.bidx, s.link, s.cidx, s.ccnt};
  for (uint32_t w = 0; w < 8; ++w) c.poke(kCc + 0x4000 + 32 * set + 4 * w, words[w]);
}

// Sets an event, waits for the completion's pending bit and clears it.
void trigger_and_wait(Code& c, uint32_t channel) {
  c.poke(kEsr, 1u << channel);
  c.wait_nonzero(kIpr);
  c.poke(kIcr, 0xFFFFFFFF);
}

Program edma3_program() {
  Program p;
  p.message = std::string(kText8.size(), '.');
  p.data.assign(kText8.begin(), kText8.end());
  Code c{p.main};
  c.poke(kIesr, 0x7F);
  // AB-synchronised: two arrays of 4 bytes in one request.
  write_set(c, 0, {kAb | kTcinten, kSource, 4 | 2u << 16, kDest, 4 | 4u << 16, 0xFFFF, 0, 1});
  trigger_and_wait(c, 0);
  // A-synchronised: one array of 4 bytes an event, an interrupt after each (TCC 1).
  write_set(c, 1, {kTcinten | kItcinten | 1u << 12, kSource + 8, 4 | 2u << 16, kDest + 8, 4 | 4u << 16, 0xFFFF, 0, 1});
  trigger_and_wait(c, 1);
  trigger_and_wait(c, 1);
  // Linked: set 2 links set 100 in after its last request; the second event moves set 100's piece.
  write_set(c, 2, {kAb | kTcinten | 2u << 12, kSource + 16, 8 | 1u << 16, kDest + 16, 0, 100u << 5, 0, 1});
  write_set(c, 100, {kAb | kTcinten | 2u << 12, kSource + 24, 8 | 1u << 16, kDest + 24, 0, 0xFFFF, 0, 1});
  trigger_and_wait(c, 2);
  trigger_and_wait(c, 2);
  // Chained: channel 3 completes with code 5 and chains channel 5, whose completion is awaited.
  write_set(c, 5, {kAb | kTcinten | 5u << 12, kSource + 40, 8 | 1u << 16, kDest + 40, 0, 0xFFFF, 0, 1});
  write_set(c, 3, {kAb | kTcchen | 5u << 12, kSource + 32, 8 | 1u << 16, kDest + 32, 0, 0xFFFF, 0, 1});
  trigger_and_wait(c, 3);
  // QDMA channel 0 on set 110, triggered by the write of its CCNT word.
  c.poke(kCc + 0x0200, 110u << 5 | 7u << 2);
  c.poke(kCc + 0x108C, 1);
  write_set(c, 110, {kAb | kTcinten | 6u << 12, kSource + 48, 8 | 1u << 16, kDest + 48, 0, 0xFFFF, 0, 1});
  c.wait_nonzero(kIpr);
  p.cio_word = static_cast<uint32_t>(p.main.size());
  p.main.push_back(enc::nop());
  p.exit_word = static_cast<uint32_t>(p.main.size());
  p.main.push_back(enc::nop());
  return p;
}

class DmaPrograms : public ProgramDirTest {};

TEST_F(DmaPrograms, Edma3MovesEveryKindOfTransfer) {
  const std::string path = dir_ + "/edma3.out";
  ASSERT_TRUE(edma3_program().write(path));
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"-edma3"}, std::vector<std::string>{"-edma3", "5", "2"}}) {
    std::vector<std::string> args = options;
    args.push_back(path);
    simtest::RunResult r = run_simulator(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find(kText8), std::string::npos) << r.out;
  }
}

// The same engine on a Ferrin generation, completions taken as interrupts: the event controller
// routes EDMA3 event 36 (region 1's completions) to CPU interrupt 4, whose routine counts it, clears
// the pending bits through ICR and the controller's event flag, and returns. Main waits on the count.
const std::string kTextFerrin =
    "AB-sync|"
    "A-sync |"
    "chain  |"
    "chained\n"
    "EDMA3 interrupts: ?\n";
constexpr uint32_t kDigit = 32 + 18;                 // the count's place in the message
constexpr uint32_t kFerrinCounter = kSource + 64;    // interrupts counted by the service routine
constexpr uint32_t kDrae1 = kCc + 0x348;             // region 1's channels
constexpr uint32_t kIntmux1 = 0x01800104, kEvtclr1 = 0x01800044;
constexpr uint32_t kEdma3Interrupt = 4, kEdma3Event = 36;

Program edma3_interrupt_program() {
  Program p;
  p.isa_version = 7;
  p.message = std::string(32, '.') + kTextFerrin.substr(32);  // the transfers fill the dots
  p.data.assign(kTextFerrin.begin(), kTextFerrin.begin() + 32);
  p.data.resize(68, 0);
  p.interrupt = kEdma3Interrupt;
  // The routine uses B4 and B5 only (main's waits and stores use A registers).
  std::vector<uint32_t>& r = p.isr;
  constant(r, 1, 4, kFerrinCounter);
  r.insert(r.end(), {load_word(1, 5, 4, 0), enc::nop(4), addk(1, 5, 1), store_word(1, 5, 4, 0)});
  constant(r, 1, 4, kIpr);  // ICR is two words above IPR
  r.insert(r.end(), {load_word(1, 5, 4, 0), enc::nop(4), store_word(1, 5, 4, 2)});
  constant(r, 1, 4, kEvtclr1);
  r.insert(r.end(), {enc::mvk_s(1, 5, 1 << (kEdma3Event - 32)), store_word(1, 5, 4, 0)});
  r.insert(r.end(), {enc::b_return_s(kIrp), enc::nop(5)});
  while (r.size() % 8) r.push_back(enc::nop());
  // Main jumps over the vector table to the body that follows the routine.
  const uint32_t body = kText + 32 * kEdma3Interrupt + 4 * static_cast<uint32_t>(r.size());
  p.main = {branch(kText, body), enc::nop(5)};
  Code c{r, kText + 32 * kEdma3Interrupt};
  c.poke(kIntmux1, 0x07060500 | kEdma3Event);
  enable_interrupt(r, kEdma3Interrupt);
  c.poke(kIesr, 0x7F);
  c.poke(kDrae1, 0x7F);
  // AB-synchronised: two arrays of 4 bytes in one request, one interrupt.
  write_set(c, 0, {kAb | kTcinten, kSource, 4 | 2u << 16, kDest, 4 | 4u << 16, 0xFFFF, 0, 1});
  c.poke(kEsr, 1u << 0);
  c.wait_equal(kFerrinCounter, 1);
  // A-synchronised with intermediate completions: an interrupt after each array.
  write_set(c, 1,
            {kTcinten | kItcinten | 1u << 12, kSource + 8, 4 | 2u << 16, kDest + 8, 4 | 4u << 16, 0xFFFF, 0, 1});
  c.poke(kEsr, 1u << 1);
  c.wait_equal(kFerrinCounter, 2);
  c.poke(kEsr, 1u << 1);
  c.wait_equal(kFerrinCounter, 3);
  // Chained: channel 3 completes without an interrupt and chains channel 5, which interrupts.
  write_set(c, 5, {kAb | kTcinten | 5u << 12, kSource + 24, 8 | 1u << 16, kDest + 24, 0, 0xFFFF, 0, 1});
  write_set(c, 3, {kAb | kTcchen | 5u << 12, kSource + 16, 8 | 1u << 16, kDest + 16, 0, 0xFFFF, 0, 1});
  c.poke(kEsr, 1u << 3);
  c.wait_equal(kFerrinCounter, 4);
  // The count as a digit in the message.
  constant(r, 0, 6, kFerrinCounter);
  r.insert(r.end(), {load_word(0, 1, 6, 0), enc::nop(4), addk(0, 1, '0')});
  constant(r, 0, 6, kDest + kDigit);
  r.push_back(store_byte(1, 6, 0));
  p.cio_word = (c.here() - kText) / 4;
  r.push_back(enc::nop());
  p.exit_word = (c.here() - kText) / 4;
  r.push_back(enc::nop());
  return p;
}

TEST_F(DmaPrograms, Edma3CompletionsInterruptAFerrinProgramThroughTheEventController) {
  const std::string path = dir_ + "/edma3_int.out";
  ASSERT_TRUE(edma3_interrupt_program().write(path));
  std::string expected = kTextFerrin;
  expected[kDigit] = '4';
  for (const char* generation : {"-mvferrin", "-mvferrinfp"}) {
    simtest::RunResult r = run_simulator({generation, "-edma3", path});
    EXPECT_EQ(r.status, 0) << generation << r.err;
    EXPECT_EQ(r.err, "") << generation;
    EXPECT_NE(r.out.find(expected), std::string::npos) << generation << r.out;
    EXPECT_NE(r.out.find("    Interrupt  4:             4\n"), std::string::npos) << generation << r.out;
  }
}

// ---------------------------------------------------------------------------------------------
// The older EDMA/QDMA engine
// ---------------------------------------------------------------------------------------------

const std::string kTextOld =
    "frame  |"
    "timer  |"
    "chain  |"
    "chained|"
    "linked |"
    "relink |"
    "QDMA!!!\n";

constexpr uint32_t kEdmaParam = 0x01A00000, kEdmaReload = 0x01A00600;
constexpr uint32_t kCiprl = 0x01A0FFE4, kCierl = 0x01A0FFE8, kCcerl = 0x01A0FFEC, kEerl = 0x01A0FFF4,
                   kEsrl = 0x01A0FFFC;
constexpr uint32_t kCounter = kSource + 56;  // interrupts counted by the service routine
constexpr uint32_t kInterrupt = 8;           // event 8 through the selector's start values

// Byte elements, source and destination incrementing, and a completion code when given.
uint32_t byte_opt(uint32_t extra, int32_t code = -1) {
  const uint32_t opt = 2u << 27 | 1u << 24 | 1u << 21 | extra;
  return code < 0 ? opt : opt | 1u << 20 | (static_cast<uint32_t>(code) & 0xF) << 16;
}

void write_entry(Code& c, uint32_t address, uint32_t opt, uint32_t piece, uint32_t elements, uint32_t link = 0) {
  const uint32_t words[6] = {opt, kSource + 8 * piece, elements, kDest + 8 * piece, 0, link};
  for (uint32_t w = 0; w < 6; ++w) c.poke(address + 4 * w, words[w]);
}

// Interrupt 8's routine (counter + 1) sits at its vector; main jumps over the vector table to the
// body that follows the routine.
Program edma_program() {
  Program p;
  p.message = std::string(kTextOld.size(), '.');
  p.data.assign(kTextOld.begin(), kTextOld.end());
  p.data.resize(64, 0);
  p.interrupt = kInterrupt;
  const uint32_t body = kText + 32 * kInterrupt + 32;
  p.main = {branch(kText, body), enc::nop(5)};
  p.isr = {enc::mvk_s(1, 4, static_cast<int16_t>(kCounter)), load_word(1, 5, 4, 0), enc::nop(4), addk(1, 5, 1),
           store_word(1, 5, 4, 0), enc::b_return_s(kIrp), enc::nop(5), enc::nop()};
  Code c{p.isr, kText + 32 * kInterrupt};
  c.poke(0x019C0004, 0x250718A4);  // the selector builds its event map
  enable_interrupt(p.isr, kInterrupt);
  c.poke(kCierl, 1u << 0 | 1u << 1 | 1u << 3 | 1u << 6);
  // Frame-synchronised on an event set: piece 0 in one request.
  write_entry(c, kEdmaParam, byte_opt(1, 0), 0, 8);
  c.poke(kEsrl, 1u << 0);
  c.wait_equal(kCounter, 1);
  // Element-synchronised on timer 0's event: one byte a period.
  write_entry(c, kEdmaParam + 24 * 1, byte_opt(0, 1), 1, 8);
  c.poke(kEerl, 1u << 1);
  c.poke(0x01940004, 2);      // timer 0 period
  c.poke(0x01940000, 0x2C0);  // restart and count
  c.wait_equal(kCounter, 2);
  c.poke(0x01940000, 0);
  // Chained: channel 2 completes with code 3, which chains channel 3.
  write_entry(c, kEdmaParam + 24 * 3, byte_opt(1), 3, 8);
  write_entry(c, kEdmaParam + 24 * 2, byte_opt(1, 3), 2, 8);
  c.poke(kCcerl, 1u << 3);
  c.poke(kEsrl, 1u << 2);
  c.wait_equal(kCounter, 3);
  // Linked: channel 4's last request reloads reload entry 0, which holds piece 5.
  write_entry(c, kEdmaReload, byte_opt(1), 5, 8);
  write_entry(c, kEdmaParam + 24 * 4, byte_opt(3), 4, 8, kEdmaReload & 0xFFFF);
  c.poke(kEsrl, 1u << 4);
  c.poke(kEsrl, 1u << 4);
  // QDMA: the registers, then the submitting form of the options.
  c.poke(0x02000004, kSource + 48);
  c.poke(0x02000008, 8);
  c.poke(0x0200000C, kDest + 48);
  c.poke(0x02000020, 1u << 29 | byte_opt(0, 6));
  c.wait_equal(kCounter, 4);
  c.wait_nonzero(kCiprl);
  p.cio_word = (c.here() - kText) / 4;
  p.isr.push_back(enc::nop());
  p.exit_word = (c.here() - kText) / 4;
  p.isr.push_back(enc::nop());
  return p;
}

TEST_F(DmaPrograms, TheOlderEngineMovesEveryKindOfTransferAndInterrupts) {
  const std::string path = dir_ + "/edma.out";
  ASSERT_TRUE(edma_program().write(path));
  simtest::RunResult r = run_simulator({"-edma", "-dma_trace", path}, dir_);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find(kTextOld), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("    Interrupt  8:             4\n"), std::string::npos) << r.out;
  // The C I/O service read the moved data: the trace shows the transfers it read.
  const std::string trace = simtest::read_file(dir_ + "/edma.dma");
  EXPECT_NE(trace.find("DMA src: "), std::string::npos) << trace;
  // A trace that a full disk takes nothing of fails the run, which goes on to its end.
  ASSERT_EQ(symlink("/dev/full", (dir_ + "/full.dma").c_str()), 0);
  r = run_simulator({"-q", "-edma", "-dma_trace", "-prefix", "full", path}, dir_);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: could not write DMA trace full.dma: No space left on device\n");
  EXPECT_NE(r.out.find(kTextOld), std::string::npos) << r.out;
}

TEST_F(DmaPrograms, WithoutEdma3TheWindowIsUnimplemented) {
  Program p;
  p.message = "x\n";
  Code c{p.main};
  c.poke(kEsr, 1);
  p.cio_word = static_cast<uint32_t>(p.main.size());
  p.main.push_back(enc::nop());
  p.exit_word = p.cio_word;
  const std::string path = dir_ + "/no_edma3.out";
  ASSERT_TRUE(p.write(path));
  simtest::RunResult r = run_simulator({path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Unimplemented memory control registers at 01c01010"), std::string::npos) << r.err;
}

}  // namespace
