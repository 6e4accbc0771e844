// The pre-decoded instruction store: creation, per-PC statistics and invalidation on code writes.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "sim/engine/engine_state.h"

namespace {

[[noreturn]] void out_of_memory() {
  std::fflush(stdout);
  std::fputs("OUT OF MEMORY - APPLICATION ABORTED\n", stderr);
  std::exit(1);
}

PcStats* new_node(uint32_t pc, uint32_t id, PcStats* next) {
  auto* n = static_cast<PcStats*>(std::calloc(1, sizeof(PcStats)));
  if (!n) out_of_memory();
  n->pc = pc;
  n->insn_id = id;
  n->next = next;
  return n;
}

}  // namespace

uint32_t insn_store_entry_count(uint64_t requested) {
  if (requested == 0 || requested > (uint64_t{1} << 31)) return 0;
  uint64_t count = 1;
  while (count < requested) count <<= 1;
  return static_cast<uint32_t>(count);
}

namespace {
// Entries of the store for the current -sim_cache_size (65536 when the request gives none).
uint32_t store_entries() {
  const uint32_t count = insn_store_entry_count(engine_opts.sim_cache_size);
  return count ? count : 65536;
}
}  // namespace

uint64_t insn_store_bytes() {
  const uint64_t per_entry = sizeof(PredecodedInstruction) + (engine_opts.prof_requested ? sizeof(PcStats) : 0);
  // A request beyond the largest store counts as asked (2^32 entries): start-up refuses it.
  const uint64_t requested = engine_opts.sim_cache_size;
  uint64_t entries = store_entries();
  if (requested > entries)
    while (entries < requested) entries <<= 1;
  return entries * per_entry;
}

namespace {
// The store's memory as calloc gave it (the entries start at the first cache line in it).
void* store_memory;

void empty_entry(PredecodedInstruction& e) {
  e.pc = 0xFFFFFFFFu;
  e.handler = decode_and_execute;
  e.insn_id = INSN_UNDECODED;
}
}  // namespace

void empty_blank_store_entry(PredecodedInstruction& e) { empty_entry(e); }

void alloc_instruction_store() {
  const uint32_t count = store_entries();
  if (engine_opts.prof_requested) {
    pred_table = pred_group_counting;
    pc_stats_table = static_cast<PcStats*>(std::calloc(count, sizeof(PcStats)));
    if (!pc_stats_table) out_of_memory();
    for (uint32_t i = 0; i < count; ++i) pc_stats_table[i].pc = 0xFFFFFFFFu;
  }
  // Zeroed memory that the system maps as it is first touched: every entry blank but entry 0.
  // One entry more than the store, for the entries to start at a cache line.
  store_memory = std::calloc(size_t{count} + 1, sizeof(PredecodedInstruction));
  if (!store_memory) {
    std::fflush(stdout);
    std::fprintf(stderr, "Couldn't allocate internal instruction store (size %llu bytes)\n",
                 static_cast<unsigned long long>(uint64_t{count} * sizeof(PredecodedInstruction)));
    std::exit(1);
  }
  const uintptr_t line = alignof(PredecodedInstruction);
  auto* store = reinterpret_cast<PredecodedInstruction*>((reinterpret_cast<uintptr_t>(store_memory) + line - 1) &
                                                         ~(line - 1));
  empty_entry(store[0]);
  instruction_store = store;
  insn_store_count = count;
  insn_store_mask = count - 1;
  lowest_decoded_pc = 0xFFFFFFFFu;
}

void free_instruction_store() {
  std::free(store_memory);
  store_memory = nullptr;
  instruction_store = nullptr;
  std::free(pc_stats_table);
  pc_stats_table = nullptr;
}

// A node keeps its PC for the whole run: records, the path profile's ring and the cycle's last
// record keep node pointers across decodes, so no node is ever handed to another PC. The table slot
// holds the first PC counted there; the slot's later PCs follow it in ascending order.
PcStats* get_pc_stats(uint32_t pc, uint32_t id) {
  PcStats* const head = &pc_stats_table[(pc >> insn_store_shift) & insn_store_mask];
  if (head->pc == 0xFFFFFFFFu) {
    *head = PcStats{};
    head->pc = pc;
    head->insn_id = id;
    return head;
  }
  PcStats* prev = head;
  PcStats* node = head->pc == pc ? head : head->next;
  while (node && pc > node->pc) {
    prev = node;
    node = node->next;
  }
  if (node && node->pc == pc) {
    if (node->insn_id == 0) node->insn_id = id;
    return node;
  }
  prev->next = new_node(pc, id, node);
  return prev->next;
}


void forget_packet_facts() {
  for (uint32_t i = 0; i < insn_store_count; ++i) instruction_store[i].packet_serial = 0;
  decode_serial = 1;
}

void check_instruction_memory_write(uint32_t address, uint32_t size) {
  if (!instruction_store) return;
  if (engine_opts.warn_code_write)
    std::fprintf(stderr,
                 "Warning: Potential write to instruction memory address: %08x (%d bytes) in cycle "
                 "%" PRIu64 ", current PC = %08x\n",
                 address, static_cast<int>(size), cycle_count, get_current_pc());
  if (size == 0) return;
  const uint64_t first = address >> insn_store_shift;
  const uint64_t last = (uint64_t{address} + size - 1) >> insn_store_shift;
  uint64_t units = last - first + 1;
  if (units > insn_store_count) units = insn_store_count;
  for (uint64_t i = 0; i < units; ++i) {
    empty_entry(instruction_store[(first + i) & insn_store_mask]);
  }
}
