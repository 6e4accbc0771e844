// A test fixture for the engine: a cleared engine state, a fresh instruction store, a flat test
// memory for code at 0x1000, and helpers to decode, issue instructions and advance cycles.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>

#include "sim/engine/decoder.h"
#include "sim/engine/engine_state.h"
#include "sim/testsupport/flat_memory.h"

namespace ksim_test {

// Every ISA configuration the decoder serves: K1000, K5000, K3000, Lumet FP, Ferrin and Ferrin FP,
// each with the old and the new encodings.
constexpr uint32_t kAllConfigs[] = {0x01, 0x02, 0x05, 0x0A, 0x11, 0x12, 0x31, 0x32, 0x45, 0x4A, 0x75, 0x7A};

// What a printer writes to a stream (a report, a profile, a graph), as one string.
std::string printed_text(void (*print)(std::FILE*));

// Frees the instruction store and its per-PC statistics, so that the next test allocates anew.
void release_instruction_store();

// Sets every process-wide input of the engine to its start-up value: cleared state, no store, no
// hooks, plain predicates, the given ISA.
void reset_engine(uint32_t isa);

// Decodes the word at pc into its store entry (ahead of execution unless for_execution is 1).
PredecodedInstruction& decode_at(uint32_t pc, int for_execution = 0);

// Issues the instruction at pc as the run loop does: looks it up, decodes on a miss, runs the
// handler. PC is set to pc first.
void issue(uint32_t pc);

// Ends the current cycle: commits the next ring slot and unpacks dirty control registers.
void next_cycle();

// Writes AMR as an MVC would and unpacks it: register reg_index (A4-A7 or B4-B7; any other stays
// linear) in `mode`, block fields BK0 and BK1.
void set_amr(uint32_t reg_index, uint32_t mode, uint32_t bk0, uint32_t bk1);

// Interrupt 4 pending and enabled (vectors at 0x1800, NMIE and GIE set): a run loop takes it as
// soon as its interrupt test lets it.
void pend_interrupt_4();

// Decodes single words ahead of execution at one fixed PC into a record of the test's own, with no
// instruction store and no test memory: decode(config, word) returns the identifier stored.
class DecodeWordTest : public ::testing::Test {
 public:
  static constexpr uint32_t kPc = 0x1000;

 protected:
  void TearDown() override {
    std::free(rec_.addr_args);
    reset_engine(0);
  }
  int decode(uint32_t config, uint32_t word);

  PredecodedInstruction rec_{};
};

class EngineTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kCodeBase = 0x1000;
  static constexpr uint32_t kCodeSize = 0x1000;

  explicit EngineTest(uint32_t isa = ISA_CFG_K3000, bool little_endian = true) : isa_(isa), le_(little_endian) {}

  void SetUp() override {
    reset_engine(isa_);
    mem_ = std::make_unique<FlatMemory>(kCodeBase, kCodeSize, le_);
    engine_opts.sim_cache_size = 4096;  // small: tests allocate a store each
    alloc_instruction_store();
  }
  void TearDown() override {
    mem_.reset();
    release_instruction_store();
  }

  // Writes words at kCodeBase + offset.
  void code(std::initializer_list<uint32_t> words, uint32_t offset = 0) {
    mem_->poke_words(kCodeBase + offset, words);
  }
  PredecodedInstruction& decode_word(uint32_t word, int for_execution = 0) {
    mem_->poke32(kCodeBase, word);
    return decode_at(kCodeBase, for_execution);
  }

  uint32_t isa_;
  bool le_;
  std::unique_ptr<FlatMemory> mem_;
};

}  // namespace ksim_test
