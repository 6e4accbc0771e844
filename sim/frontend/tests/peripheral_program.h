// What the end-to-end peripheral and DMA program tests share: instruction words for small
// hand-encoded Korrin-3 (or Ferrin) programs, a program of main code, an interrupt service
// routine, a C I/O request and data, written as an ELF file; a fixture with a temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/frontend/tests/run_simulator.h"
#include "sim/testsupport/elf_writer.h"
#include "sim/testsupport/encoder.h"
#include "sim/testsupport/int_encoder.h"
#include "sim/testsupport/mem_encoder.h"

namespace periph_test {

// Words for the programs below (A side unless named; loads and stores with a 5-bit word offset).
inline uint32_t load_word(uint32_t side, uint32_t data, uint32_t base, uint32_t offset) {
  return enc::ldst(enc::OP_LDW, 0, side, side, data, base, offset, 1);
}
inline uint32_t store_word(uint32_t side, uint32_t data, uint32_t base, uint32_t offset) {
  return enc::ldst(enc::OP_STW, 0, side, side, data, base, offset, 1);
}
inline uint32_t store_byte(uint32_t data, uint32_t base, uint32_t offset) {
  return enc::ldst(enc::OP_STB, 0, 0, 0, data, base, offset, 1);
}
inline uint32_t addk(uint32_t side, uint32_t dst, int32_t value) {
  return enc::Word(enc::ADDK_S).side(side).dst(dst).scst(7, 16, value);
}
// A register set to a 32-bit constant: the low half, then the high half.
inline void constant(std::vector<uint32_t>& code, uint32_t side, uint32_t dst, uint32_t value) {
  code.push_back(enc::mvk_s(side, dst, static_cast<int16_t>(value & 0xFFFF)));
  code.push_back(enc::mvklh_s(side, dst, value >> 16));
}
// MVC of a B register into a control register (AMR 0, CSR 1, IER 4, ISTP 5).
inline uint32_t mvc_to(uint32_t creg, uint32_t b_register) { return enc::mvc_to(creg).src2(b_register); }
constexpr uint32_t kCsr = 1, kIer = 4, kIstp = 5, kIrp = 6;

// A branch from `from` to `to` (the displacement counts from the branch's fetch packet).
inline uint32_t branch(uint32_t from, uint32_t to, uint32_t cond = enc::ALWAYS) {
  return enc::b_disp(0, static_cast<int32_t>(to - (from & ~0x1Fu)) / 4, cond);
}

constexpr uint32_t kText = 0x8000;  // also the interrupt vector table (ISTP)
constexpr uint32_t kCio = 0x6100;

// A C I/O request that writes `message` to the standard output: length, command, parameters (id
// and count, least significant byte first), data.
inline std::vector<uint8_t> write_request(const elfw::ElfWriter& elf, const std::string& message) {
  std::vector<uint8_t> request = elf.word_bytes(static_cast<uint32_t>(message.size()));
  request.push_back(0xF3);
  const std::vector<uint8_t> params = {1, 0, static_cast<uint8_t>(message.size()), 0, 0, 0, 0, 0};
  request.insert(request.end(), params.begin(), params.end());
  request.insert(request.end(), message.begin(), message.end());
  request.resize(13 + 1057, 0);
  return request;
}

// A program of main code at kText, an interrupt service routine (if any) at its interrupt's vector, the
// C I/O request in its buffer and data words, with C$$IO$$ and C$$EXIT at the given words of main.
struct Program {
  std::vector<uint32_t> main;
  uint32_t interrupt = 0;
  std::vector<uint32_t> isr;
  std::string message;
  uint32_t cio_word = 0, exit_word = 0;
  uint32_t data_address = 0x6000;
  uint32_t data_words = 4;
  std::vector<uint8_t> data;  // the data section's bytes; empty: data_words zero words
  uint32_t isa_version = 6;   // Korrin-3; 7 for the Ferrin generations

  bool write(const std::string& path) const {
    elfw::ElfWriter elf(true, isa_version);  // little-endian
    std::vector<uint32_t> text = main;
    if (!isr.empty()) {
      const uint32_t vector = kText + 32 * interrupt;
      EXPECT_LE(kText + 4 * text.size(), vector);
      while (kText + 4 * text.size() < vector) text.push_back(enc::nop());
      text.insert(text.end(), isr.begin(), isr.end());
    }
    const uint32_t t = elf.add_code(".text", kText, text);
    const uint32_t c = elf.add_data(".cio", kCio, write_request(elf, message));
    elf.add_data(".data", data_address, data.empty() ? std::vector<uint8_t>(4 * data_words, 0) : data);
    elf.add_symbol("main", kText, t, 2, static_cast<uint32_t>(4 * text.size()));
    elf.add_symbol("C$$IO$$", kText + 4 * cio_word, t);
    elf.add_symbol("C$$EXIT", kText + 4 * exit_word, t);
    elf.add_symbol("_CIOBUF_", kCio, c, 1, 13 + 1057);
    elf.set_entry(kText);
    return elf.write(path);
  }
};

// Interrupts on: the vector table at kText, the interrupt's enable bit with NMIE, then GIE.
inline void enable_interrupt(std::vector<uint32_t>& code, uint32_t interrupt) {
  constant(code, 1, 6, kText);
  code.push_back(mvc_to(kIstp, 6));
  code.push_back(enc::mvk_s(1, 6, static_cast<int16_t>((1u << interrupt) | 3)));
  code.push_back(mvc_to(kIer, 6));
  code.push_back(enc::mvk_s(1, 6, 1));
  code.push_back(mvc_to(kCsr, 6));
}

class ProgramDirTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = simtest::make_temp_dir(); }
  void TearDown() override {
    const std::string cmd = "rm -rf " + dir_;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string dir_;
};


}  // namespace periph_test
