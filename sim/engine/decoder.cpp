#include "sim/engine/decoder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/engine/sim_report.h"

namespace {

uint32_t read_program_word(const uint8_t* host) {
  uint32_t w;
  std::memcpy(&w, host, 4);
  return target_little_endian == 1 ? w : byte_swap32(w);
}

// Format presets, tried in order before the rows; each that holds sets the format's operand
// references, the illegal-opcode handler and no unit, and leaves the word undecoded.
enum PresetOperands : uint8_t {
  PRESET_DST_ONLY,       // dst, write_bits = 1 << dst
  PRESET_LOAD_STORE,     // dst on side s; src2, src1 on side y; write_bits 0
  PRESET_LONG_OFFSET,    // dst on side s; src2 = B14 / B15 by y; write_bits 0
  PRESET_DST_SRC2_SRC1,  // write_bits, dst, src2, src1 on side s
  PRESET_DST_SRC2,       // write_bits, dst, src2 on side s
  PRESET_NOTHING,
};

struct FormatPreset {
  uint32_t mask;
  uint32_t value;
  PresetOperands operands;
};

constexpr FormatPreset kFormatPresets[] = {
    {0x3C, 0x28, PRESET_DST_ONLY},           // MVK, MVKLH
    {0x0C, 0x04, PRESET_LOAD_STORE},         // loads and stores with a base register
    {0x0C, 0x0C, PRESET_LONG_OFFSET},        // loads and stores with a 15-bit offset
    {0x1C, 0x18, PRESET_DST_SRC2_SRC1},      // .L
    {0x3C, 0x08, PRESET_DST_SRC2},           // .S field-constant forms
    {0x3C, 0x20, PRESET_DST_SRC2_SRC1},      // .S
    {0x7C, 0x40, PRESET_DST_SRC2_SRC1},      // .D
    {0x7C, 0x00, PRESET_DST_SRC2_SRC1},      // .M, NOP, IDLE and the special forms
    {0x83C, 0x30, PRESET_DST_SRC2_SRC1},     // K3000 .M
    {0xFFC, 0x0F0, PRESET_DST_SRC2},         // .M unary
    {0xFFC, 0x358, PRESET_DST_SRC2},         // .L unary
    {0xC3C, 0x830, PRESET_DST_SRC2_SRC1},    // .D extended
    {0xC3C, 0xC30, PRESET_DST_SRC2_SRC1},    // K3000 .S
    {0xFFC, 0xF20, PRESET_DST_SRC2},         // .S unary
    {0x21FFC, 0x20000, PRESET_NOTHING},      // SPLOOP family
};

void apply_presets(const DecodeContext& d, PredecodedInstruction& r) {
  for (const FormatPreset& p : kFormatPresets) {
    if ((d.word & p.mask) != p.value) continue;
    r.nop_cycles = 0;
    r.unit_bits = 0;
    r.length = 4;
    r.handler = exec_illegal_opcode;
    switch (p.operands) {
      case PRESET_DST_ONLY:
        r.dst = reg_ref(d.s, d.dst);
        r.write_bits = 1u << d.dst;
        break;
      case PRESET_LOAD_STORE:
        r.dst = reg_ref(d.s, d.dst);
        r.src2 = reg_ref(d.y, d.src2);
        r.src1 = reg_ref(d.y, d.src1);
        r.write_bits = 0;
        break;
      case PRESET_LONG_OFFSET:
        r.dst = reg_ref(d.s, d.dst);
        r.src2 = reg_ref(1, d.y ? 15 : 14);
        r.write_bits = 0;
        break;
      case PRESET_DST_SRC2_SRC1:
        r.src1 = reg_ref(d.s, d.src1);
        [[fallthrough]];
      case PRESET_DST_SRC2:
        r.dst = reg_ref(d.s, d.dst);
        r.src2 = reg_ref(d.s, d.src2);
        r.write_bits = 1u << d.dst;
        break;
      case PRESET_NOTHING:
        break;
    }
  }
}

uint32_t unit_bits_of(DecodeUnit unit, const DecodeContext& d) {
  switch (unit) {
    case UNIT_L: return 0x01u << (4 * d.s);
    case UNIT_M: return 0x02u << (4 * d.s);
    case UNIT_D: return 0x04u << (4 * d.s);
    case UNIT_S: return 0x08u << (4 * d.s);
    case UNIT_LS: return (0x04u << (4 * d.y)) | (0x100u << d.s);
    case UNIT_LS_LONG: return 0x40u | (0x100u << d.s);
    case UNIT_BRANCH: return (isa_features & ISA_COMPACT) ? 0x400u : 0x08u << (4 * d.s);
    case UNIT_NONE:
    case UNIT_KEEP: break;
  }
  return 0;
}

// The header word of the fetch packet that holds pc: its last word.
uint32_t header_address_of(uint32_t pc) { return (pc | 0x1C) & ~3u; }

// Reads the header of the fetch packet at header_address into d: false, d untouched, when that
// word is no header (or lies outside the program's memory).
bool read_packet_header(DecodeContext& d, uint32_t header_address) {
  const uint8_t* host = mem_fetch_pointer(header_address);
  if (!host) return false;
  const uint32_t header = read_program_word(host);
  if ((header & 0xF0000000u) != 0xE0000000u) return false;
  d.in_header_packet = true;
  d.header = header;
  d.header_address = header_address;
  d.protected_loads = (header >> 20) & 1;
  d.register_set = (header >> 19) & 1;
  d.data_size = (header >> 16) & 7;
  d.branch_bit = (header >> 15) & 1;
  d.saturation_bit = (header >> 14) & 1;
  return true;
}

// Whether the header marks the word at pc as two 16-bit instructions.
bool header_marks_compact(uint32_t header, uint32_t pc) { return (header >> (21 + ((pc >> 2) & 7))) & 1; }

// Reads the header of the PC's fetch packet (ISA_COMPACT only).
void recognise_header(DecodeContext& d, uint32_t pc) {
  const uint32_t header_address = header_address_of(pc);
  if (!read_packet_header(d, header_address)) return;
  const uint32_t header = d.header;
  if ((pc & ~3u) == header_address) return;  // the header itself decodes as an ordinary word
  const uint32_t w = (pc >> 2) & 7;
  if (header_marks_compact(header, pc)) {
    d.compact = true;
    d.compact_p_bit = (header >> ((pc >> 1) & 15)) & 1;
  } else if ((header >> (2 * w)) & 3) {
    std::fprintf(stderr,
                 "Warning: Fetch packet header (%08x) [PC = %08x %08x] has non-zero pbit for 32-bit "
                 "instruction\n",
                 header, header_address, get_current_pc());
  }
}

void chain_hook(EventPointList& list, uint32_t index, PredecodedInstruction& r) {
  EventPoint& e = list.entries[index];
  e.saved_handler = r.handler;
  e.next_hook = r.hook_index;
  r.handler = list.hook;
  r.hook_index = index;
}

void common_tail(PredecodedInstruction& r) {
  const uint32_t pc = r.pc;
  if (pc == cio_bp_addr) {
    r.handler = cio_func_handler;
    r.insn_id = INSN_CIO_FUNC;
  }
  if (pc == exit_bp_addr) {
    r.handler = sim_exit_handler;
    r.insn_id = INSN_SIM_EXIT;
  }
  for (EventPointList& list : event_points) {
    for (uint32_t i = 0; i < list.count; ++i)
      if (list.entries[i].address == pc) chain_hook(list, i, r);
  }
  static constexpr uint8_t kCallMark[CALL_LIST_COUNT] = {1, 2, 1};
  for (uint32_t k = 0; k < CALL_LIST_COUNT; ++k) {
    EventPointList& list = call_site_lists[k];
    for (uint32_t i = 0; i < list.count; ++i) {
      if (list.entries[i].address != pc) continue;
      if (engine_opts.discover_calls)
        r.call_mark = kCallMark[k];
      else
        chain_hook(list, i, r);
      break;
    }
  }
  if (pc_stats_table) r.pc_stats = get_pc_stats(pc, r.insn_id);
}

}  // namespace

void fill_decode_row(const DecodeRow& row, DecodeContext& d, PredecodedInstruction& r) {
  // A form whose handler is not built says so when it runs (a fill may still install one).
  r.handler = row.handler ? row.handler : exec_not_implemented;
  r.insn_id = row.id;
  if (row.unit != UNIT_KEEP) r.unit_bits = unit_bits_of(row.unit, d);
  r.nop_cycles = 0;
  r.length = 4;
  const uint32_t f = row.forms;
  if (f) {
    if (f & OP_X2) {
      r.src2 = reg_ref(d.s ^ d.x, d.src2);
      r.cross_read_bits = d.x << d.src2;
    }
    if (f & OP_X1) {
      r.src1 = reg_ref(d.s ^ d.x, d.src1);
      r.cross_read_bits = d.x << d.src1;
    }
    if (f & OP_DST_PAIR_EVEN) r.dst = reg_ref(d.s, d.dst & ~1u);
    if (f & OP_SRC2_PAIR_EVEN) r.src2 = reg_ref(d.s, d.src2 & ~1u);
    if (f & OP_PAIR) r.write_bits |= 1u << (d.dst | 1);
    if (f & OP_SCST5) r.const2 = sext(d.src1, 5);
    if (f & OP_UCST5) r.const0 = d.src1;
    if (f & OP_FIELD_BOUNDS) {
      r.const0 = d.src1;
      r.const1 = (d.word >> 8) & 31;
    }
    if (f & OP_SCST16) r.const2 = sext(d.word >> 7, 16);
    if (f & OP_NO_WRITE) r.write_bits = 0;
    if (f & OP_NO_LOOP) r.loop_buffer_ok = 0;
    if (f & OP_PRED_TRUE) r.predicate = pred_true;
    if (f & OP_PRED_ALWAYS) r.predicate = pred_table[0];
    if (f & OP_PRED_PRIV) r.predicate = pred_group_privileged[d.creg];
    if (f & OP_PRED_HIST) r.predicate = pred_group_history[d.creg];
  }
  if (row.cycle) r.cycle_offset = row.cycle;
  if (row.fill) row.fill(d, r);
  d.decoded = true;
}

namespace {

// The chain's rows by a word's bits 2-11, which nearly every row's pattern fixes: of the few
// hundred rows a key keeps one or two. A key's rows are gathered when a word with that key is
// first decoded, for the tables installed then (other tables start over).
constexpr uint32_t kRowKeyShift = 2;
constexpr uint32_t kRowKeys = 1024;
constexpr uint32_t kRowKeyBits = (kRowKeys - 1) << kRowKeyShift;
struct ChainIndex {
  const DecodeTables* tables = nullptr;
  bool gathered[kRowKeys] = {};
  std::vector<const DecodeRow*> rows[kRowKeys];
};

}  // namespace

const std::vector<const DecodeRow*>& chain_rows_for_word(const DecodeTables& tables, uint32_t word) {
  static ChainIndex* const index = new ChainIndex;  // never destroyed: nothing to do at exit
  if (index->tables != &tables) {
    *index = ChainIndex{};
    index->tables = &tables;
  }
  const uint32_t key = (word & kRowKeyBits) >> kRowKeyShift;
  std::vector<const DecodeRow*>& rows = index->rows[key];
  if (!index->gathered[key]) {
    index->gathered[key] = true;
    for (size_t i = 0; i < tables.chain_length; ++i) {
      const DecodeSegment& seg = *tables.chain[i];
      for (size_t k = 0; k < seg.count; ++k) {
        const uint32_t fixed = seg.rows[k].mask & kRowKeyBits;
        if ((word & fixed) == (seg.rows[k].value & fixed)) rows.push_back(&seg.rows[k]);
      }
    }
  }
  return rows;
}

bool apply_decode_row(const DecodeRow& row, DecodeContext& d, PredecodedInstruction& r) {
  if (!(isa_features & row.gate) || (d.word & row.mask) != row.value) return false;
  if (row.accept && !row.accept(d, row)) return false;
  fill_decode_row(row, d, r);
  return true;
}

int decode_instruction(uint32_t pc, int for_execution) {
  count_decode();
  PredecodedInstruction& r = *cur_insn;
  DecodeContext d{};
  d.pc = pc;

  if (r.addr_args) {
    std::free(r.addr_args);
    r.addr_args = nullptr;
  }
  r.call_mark = 0;
  r.circ_reg = 0;
  r.ends_quietly = 0;
  if (isa_features & ISA_COMPACT) recognise_header(d, pc);
  r.insn_id = INSN_UNKNOWN;

  const uint8_t* host = mem_fetch_pointer(pc & ~3u);
  if (!host) {
    if (for_execution) {
      std::fprintf(sim_stdout,
                   "Warning: Accessed instruction address outside text at pc = %08x\n"
                   "-- Terminating simulation\n\n",
                   pc & ~0x1Fu);
      // The report and profiles are written as at a normal end, but the run has failed. The
      // record stands for the address the run reached (the PC trace closes with it).
      r.pc = pc;
      sim_exit_status = 1;
      sim_exit_handler();
      std::exit(sim_exit_status);  // the end-of-simulation routine does not return
    }
    r.length = 4;
    r.next = insn_store_slot(pc + 4);
    r.unit_use_word = unit_use_word_of(r);
    r.handler = exec_sim_error;
    r.pc = pc;
    r.const0 = 0;
    r.insn_id = INSN_SIM_ERROR;
    return INSN_SIM_ERROR;
  }
  const uint32_t word = read_program_word(host);
  d.word = word;
  d.creg = word >> 28;
  d.dst = (word >> 23) & 31;
  d.src2 = (word >> 18) & 31;
  d.src1 = (word >> 13) & 31;
  d.x = (word >> 12) & 1;
  d.y = (word >> 7) & 1;
  d.s = (word >> 1) & 1;

  if (pc < lowest_decoded_pc) lowest_decoded_pc = pc;

  r.pc = pc;
  r.cross_read_bits = 0;
  r.write_bits = 0;
  r.path_mark = 0;
  r.cycle_offset = 1;
  r.nop_cycles = 0;
  r.unit_bits = 0;
  r.length = 4;
  r.handler = exec_illegal_opcode;
  r.loop_buffer_ok = 1;
  r.predicate = pred_table[d.creg];
  r.p_bit = word & 1;
  r.side = d.s;

  apply_presets(d, r);
  const DecodeTables& tables = *decode_tables;
  for (const DecodeRow* row : chain_rows_for_word(tables, word)) apply_decode_row(*row, d, r);

  // Whole-word forms.
  bool header_word = false;
  if ((isa_features & ISA_K3000) && !(isa_features & ISA_COMPACT) && d.creg == 0x1) {
    r.predicate = pred_table[0];
    r.nop_cycles = 0;
    r.unit_bits = 0;
    r.write_bits = 0;
    r.length = 4;
    r.const0 = 0;
    r.handler = exec_swbp;
    r.insn_id = INSN_SWBP;
    d.decoded = true;
  }
  if (d.creg == 0xE) {
    if (!(isa_features & ISA_COMPACT)) {
      d.decoded = false;
    } else if ((pc & 0x1F) == 0x1C) {
      r.insn_id = INSN_COMPACT_HEADER;
      r.handler = exec_compact_header;
      r.predicate = pred_table[0];
      r.p_bit = 1;
      r.unit_bits = 0;
      r.nop_cycles = 0;
      r.loop_buffer_ok = 0;
      r.write_bits = 0;
      r.cross_read_bits = 0;
      r.length = 4;
      d.decoded = true;
      header_word = true;
    }
  }
  if (d.compact && !header_word) {
    d.decoded = false;
    r.cycle_offset = 1;
    r.nop_cycles = 0;
    r.loop_buffer_ok = 1;
    r.circ_reg = 0;
    r.call_mark = 0;
    r.path_mark = 0;
    r.p_bit = d.compact_p_bit;
    r.length = 2;
    d.half = (pc & 2) ? word >> 16 : word & 0xFFFF;
    if (tables.decode_compact) tables.decode_compact(d, r);
  }
  // A condition field without a predicate function (1111, or 1110 in the history group) is no
  // instruction: the record would have nothing to call.
  if (d.decoded && !r.predicate) d.decoded = false;
  // An unconditional record runs the variant of its handler that tests no predicate, if it has one;
  // the last record of a packet the one that writes its latency-1 results at once, where the run
  // allows it.
  if (d.decoded && r.predicate == pred_always && tables.unconditional_variant)
    r.handler = tables.unconditional_variant(r.handler, engine_opts.results_at_once && !r.p_bit);

  common_tail(r);

  if (!d.decoded) {
    if (for_execution) sim_fatal_values("Illegal opcode (%08x) at pc = 0x%08x\n", word, pc);
    r.length = 4;
    r.const0 = word;
    r.handler = exec_sim_error;
    r.insn_id = INSN_SIM_ERROR;
  }
  // Its final handler: a hook or breakpoint handler installed above is never a quiet one.
  r.ends_quietly = d.decoded && !r.p_bit && tables.quiet_last && tables.quiet_last(r.handler);
  r.next = insn_store_slot(pc + r.length);
  r.unit_use_word = unit_use_word_of(r);
  return static_cast<int16_t>(r.insn_id);
}

namespace {
// Whether a 32-bit word may be a branch the path profile counts.
bool word_may_be_path_branch(const DecodeTables& tables, uint32_t word) {
  for (const DecodeRow* row : chain_rows_for_word(tables, word))
    if ((row->forms & OP_PATH_BRANCH) && (word & row->mask) == row->value) return true;
  return false;
}
}  // namespace

uint64_t path_branch_sites(uint32_t first, uint32_t size) {
  const DecodeTables& tables = *decode_tables;
  uint64_t sites = 0;
  const uint64_t end = uint64_t{first} + size;
  for (uint64_t a = first & ~3u; a < end; a += 4) {
    const uint8_t* host = mem_fetch_pointer(static_cast<uint32_t>(a));
    if (!host) continue;
    const uint32_t word = read_program_word(host);
    // A word of a header packet that its header marks as two 16-bit forms.
    const uint32_t pc = static_cast<uint32_t>(a);
    DecodeContext d{};
    if ((isa_features & ISA_COMPACT) && tables.compact_path_branch && header_address_of(pc) != pc &&
        read_packet_header(d, header_address_of(pc)) && header_marks_compact(d.header, pc)) {
      sites += tables.compact_path_branch(word & 0xFFFF, d);
      sites += tables.compact_path_branch(word >> 16, d);
      continue;
    }
    sites += word_may_be_path_branch(tables, word);
  }
  return sites;
}

// ---------------------------------------------------------------------------------------------
// The decoder's own outcomes
// ---------------------------------------------------------------------------------------------

namespace {
const DecodeTables kNoTables = {nullptr, 0, nullptr, nullptr, nullptr, nullptr};
}  // namespace

const DecodeTables* decode_tables = &kNoTables;

void decode_and_execute() {
  decode_instruction(PC, 1);
  cur_insn->handler();
}

void exec_illegal_opcode() { sim_fatal_value("Illegal opcode at pc = 0x%08x\n", cur_insn->pc); }

void exec_sim_error() {
  PredecodedInstruction& r = *cur_insn;
  uint32_t word = 0;
  // The word that holds the instruction: a compact halfword's PC is not word-aligned.
  mem_access(&word, MEM_READ32, r.pc & ~3u);
  r.const0 = word;
  sim_fatal_values("Attempted to execute illegal opcode (%08x) at pc = 0x%08x\n", word, r.pc);
}

void exec_compact_header() {
  engine_stats.headers_executed++;
}

void exec_swbp() {}

// Names the form by its name-table text, blanks run together ("efcmd .S not implemented"). The
// predicate is not called: even a squashed instance stops the run.
void exec_not_implemented() {
  char form[64];
  size_t n = 0;
  for (const char* c = insn_name_table[cur_insn->insn_id]; *c && n + 1 < sizeof form; ++c) {
    if (*c == ' ' && (n == 0 || form[n - 1] == ' ')) continue;
    form[n++] = *c;
  }
  while (n && form[n - 1] == ' ') --n;
  form[n] = 0;
  sim_fatal_unimplemented("%s not implemented\n", form);
}
