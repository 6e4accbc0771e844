/*
 * Puts the engine's global state into a known condition for tests and drives single steps of it. A
 * test calls reset_engine() first, then decodes or issues instructions through cur_insn.
 * DecodeWordTest decodes a lone word into its own record instead of the store.
 */
#include "sim/testsupport/engine_fixture.h"

#include <cstdlib>

#include "sim/isa/decode_rows.h"

namespace ksim_test {

void release_instruction_store() {
  // Blocks owned by the entries go first, while the store and its count can still be used to find
  // them.
  if (instruction_store)
    for (uint32_t i = 0; i < insn_store_count; ++i) std::free(instruction_store[i].addr_args);
  if (pc_stats_table) {
    for (uint32_t i = 0; i < insn_store_count; ++i) {
      std::free(pc_stats_table[i].path_counts);
      // The first PcStats of each chain lies inside the table, so only the later nodes are freed
      // one by one.
      PcStats* n = pc_stats_table[i].next;
      while (n) {
        PcStats* next = n->next;
        std::free(n->path_counts);
        std::free(n);
        n = next;
      }
    }
  }
  free_instruction_store();
  insn_store_count = insn_store_mask = 0;
  cur_insn = nullptr;
}

void reset_engine(uint32_t isa) {
  release_instruction_store();
  clear_engine_state();
  isa_features = isa;
  decode_tables = &korrin_decode_tables;
  // Compact instructions can start two bytes apart, so they need a shift of 1; otherwise addresses
  // advance by four.
  insn_store_shift = (isa & ISA_COMPACT) ? 1 : 2;
  engine_opts = EngineOptions{};
  pred_table = pred_group_plain;
  lowest_decoded_pc = 0xFFFFFFFFu;
  target_little_endian = 1;
  cio_bp_addr = exit_bp_addr = 0xFFFFFFFFu;
  prof_enabled = 0;
  for (EventPointList& l : event_points) l = EventPointList{};
  for (EventPointList& l : call_site_lists) l = EventPointList{};
  l1p_cache = l1d_cache = l2_cache = nullptr;
  fetch_cycle_hook = nullptr;
  fetch_restart_hook = nullptr;
  fetch_branch_hook = nullptr;
  fetch_access_hook = data_read_hook = data_write_hook = nullptr;
  sploop.sploop_state = sploop.sploop_next_state = SPLOOP_IDLE;
}

PredecodedInstruction& decode_at(uint32_t pc, int for_execution) {
  cur_insn = insn_store_entry(pc);
  decode_instruction(pc, for_execution);
  return *cur_insn;
}

void issue(uint32_t pc) {
  PC = pc;
  cur_insn = insn_store_entry(pc);
  // A slot already holding this pc is reused, so a word changed in memory after its first issue is
  // not decoded again here.
  if (cur_insn->pc != pc) decode_instruction(pc, 1);
  cur_insn->handler();
}

namespace {
uint32_t decode_word_value;
uint8_t* fetch_decode_word(uint32_t address) {
  // Any address other than kPc yields null.
  return address == DecodeWordTest::kPc ? reinterpret_cast<uint8_t*>(&decode_word_value) : nullptr;
}
}  // namespace

int DecodeWordTest::decode(uint32_t config, uint32_t word) {
  reset_engine(config);
  mem_fetch_pointer = fetch_decode_word;
  decode_word_value = word;
  std::free(rec_.addr_args);  // the last decode's operand block
  rec_ = PredecodedInstruction{};
  cur_insn = &rec_;
  return decode_instruction(kPc, 0);
}

void next_cycle() {
  drain_delayed_writes();
  unpack_dirty_control_registers();
}

void set_amr(uint32_t reg_index, uint32_t mode, uint32_t bk0, uint32_t bk1) {
  uint32_t amr = (bk0 & 31) << 16 | (bk1 & 31) << 21;
  const uint32_t n = reg_index % REG_B0;
  // Only registers 4 to 7 of each side have a mode field. Mode 1 for A5 gives 1 << 2, and for B5 1
  // << 10. Other registers leave just the block sizes set.
  if (n >= 4 && n <= 7) amr |= (mode & 3) << ((reg_index >= REG_B0 ? 8 : 0) + 2 * (n - 4));
  creg.AMR = amr;
  amr_unpack();
}

void pend_interrupt_4() {
  creg.ISTP = 0x1800;
  // Bit 4 is set both in this enable mask and in ISR below. The derived fields are written by hand
  // alongside the registers.
  creg.ier_effective = creg.IER = 0x13;
  creg.gie_check = 1;
  csr_fields.gie = 1;
  creg.ISR = 0x10;
}

std::string printed_text(void (*print)(std::FILE*)) {
  std::FILE* f = std::tmpfile();
  print(f);
  // Reading must start from the beginning of what print() wrote.
  std::rewind(f);
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  std::fclose(f);
  return text;
}

}  // namespace ksim_test
