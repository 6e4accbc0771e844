// The second-level cache: its program, read and write paths (least recently used or the pair
// rule of -l2_pseudo_lru), the Quellan tree pseudo-LRU paths, inclusion (a second-level eviction
// removes the block from the first-level caches), the write-back ring of dirty victims and the
// data-memory controller's miss forwards.
#include <cinttypes>
#include <cstdio>
#include <initializer_list>

#include "sim/engine/sim_report.h"
#include "sim/memsys/cache.h"
#include "sim/memsys/cache_sets.h"
#include "sim/memsys/mem_model.h"

using namespace cache_sets;

// Indexed by L2_PROGRAM, L2_READ and L2_WRITE. cache_create swaps all three entries together when
// the Quellan model is requested.
CacheAccessFn cache_access_fns[3] = {l2_program_access, l2_read_access, l2_write_access};
// Entries run from 1 to L2_WRITEBACK_ENTRIES, hence the extra word. Number 0 stays free to mean no
// write-back.
uint32_t l2_writeback_ring[L2_WRITEBACK_ENTRIES + 1];
uint32_t l2_writeback_index;
// Set to 1 by queue_writeback under the controller model and back to 0 by l2_writeback_take.
uint32_t l2_writeback_pending[L2_WRITEBACK_ENTRIES + 1];

namespace {

enum class Access { Program, Read, Write };

inline void count_access(cache_stats& s, Access a) {
  if (a == Access::Program) {
    s.inst_references++;
  } else {
    s.references++;
    if (a == Access::Write) s.writes++;
  }
}

inline void count_miss(cache_stats& s, Access a) {
  if (a == Access::Program)
    s.inst_misses++;
  else if (a == Access::Read)
    s.read_misses++;
  else
    s.write_misses++;
}

inline void count_sram(cache_stats& s, Access a) {
  s.sram_references++;
  if (a == Access::Program) s.sram_inst_reads++;
  if (a == Access::Write) s.sram_writes++;
}

inline void count_conflict(cache_stats& s, Access a) {
  s.conflict_misses++;
  if (a == Access::Program) s.inst_conflict_misses++;
  if (a == Access::Write) s.write_conflict_misses++;
}

// Queues a dirty victim's address; answers its entry number.
uint32_t queue_writeback(uint32_t address) {
  // The index advances before use, so from an index of 0 the first entry handed out is 2, and
  // entry 1 comes up only after the ring wraps.
  l2_writeback_index = (l2_writeback_index + 1) % L2_WRITEBACK_ENTRIES;
  const uint32_t entry = l2_writeback_index + 1;
  if (cache_config.controller_model) {
    if (l2_writeback_pending[entry])
      sim_error("Second-level write-back ring overflow: the oldest write-back is still pending\n",
                current_record_pc());
    l2_writeback_pending[entry] = 1;
  }
  l2_writeback_ring[entry] = address;
  return entry;
}

// Inclusion: the first-level caches that second-level evictions snoop lose the victim's block.
void back_invalidate(const cache* c, const cache_line& victim) {
  // A cache that is not primary, such as a shadow, must not disturb the first-level contents when
  // it evicts.
  if (!c->primary) return;
  const uint32_t address = block_address(c, victim.tag);
  // The length passed is the second-level line in units of 4 bytes, so a 128-byte line gives 32
  // and covers several shorter first-level lines.
  for (cache* l1 : {l1p_cache, l1d_cache})
    if (l1 && l1->snooped == 1) cache_writeback_invalidate_range(l1, address, c->line_size / 4);
}

// The pair rule of -l2_pseudo_lru (4 ways): the older pair by its later use, then the older way.
cache_line* pair_victim(cache_line* set) {
  // With last uses 10, 40, 20, 30 the pairs compare as 40 against 30, so the second pair is older
  // and way 2 is evicted, although way 0 was used least recently. Equal pairs also fall to the
  // second pair.
  if (cache_line* free = free_line(set, 4)) return free;
  const auto a = static_cast<uint32_t>(set[0].last_use > set[1].last_use ? set[0].last_use : set[1].last_use);
  const auto b = static_cast<uint32_t>(set[2].last_use > set[3].last_use ? set[2].last_use : set[3].last_use);
  if (a < b) return set[0].last_use < set[1].last_use ? &set[0] : &set[1];
  return set[2].last_use < set[3].last_use ? &set[2] : &set[3];
}

// Regions are tested first, then the zero-size case, the shadow, the lookup and finally the fill.
// The access kind is a template argument, so the kind tests are settled at compile time.
template <Access A>
uint32_t l2_access(uint32_t address, cache* c, uint32_t bytes) {
  cache_stats& s = c->stats;
  if (find_region(c, address)) {
    count_sram(s, A);
    return CACHE_SRAM;
  }
  // A cache of size 0 has no sets to search, so this must return before any line is looked up.
  if (c->size == 0) {
    count_access(s, A);
    count_miss(s, A);
    return CACHE_MISS;
  }
  // The shadow sees hits as well as misses, so that its recency follows the same access stream.
  // All kinds go through the program path, which means that the shadow's lines are filled clean
  // and its counters show program references only.
  const bool shadow_hit = c->shadow && l2_program_access(address, c->shadow, bytes) == CACHE_HIT;
  count_access(s, A);
  const uint32_t block = block_of(c, address);
  if (cache_line* line = touch(c, block)) {
    if (A == Access::Program) s.inst_hits++;
    if (A == Access::Write) {
      s.write_hits++;
      line->dirty = 1;
    }
    return CACHE_HIT;
  }
  count_miss(s, A);
  // The access has been counted as a miss, but it fills no line and answers CACHE_HIT. Returning
  // here also keeps it out of the conflict counts.
  if (no_allocate(address)) return CACHE_HIT;

  cache_line* set = set_of(c, block);
  cache_line& victim = cache_config.pseudo_lru ? *pair_victim(set) : *lru_victim(set, c->ways);
  uint32_t result = CACHE_MISS;
  if (victim.valid) {
    // A dirty victim is queued only when the cache has no shadow. The ring entry then travels in
    // the result above CACHE_WRITEBACK_SHIFT, and l2_writeback_take turns it back into an address.
    auto bookkeeping = [&] {
      count_replacement(c, victim);
      s.dirty_replacements += victim.dirty;
      if (victim.dirty && !c->shadow)
        result = queue_writeback(block_address(c, victim.tag)) << CACHE_WRITEBACK_SHIFT;
    };
    // The bookkeeping reads the victim's dirty flag, so the order matters: a change that
    // back_invalidate makes to that line is counted on the program and write paths but not on the
    // read path.
    if (A == Access::Read) {
      bookkeeping();
      back_invalidate(c, victim);
    } else {
      back_invalidate(c, victim);
      bookkeeping();
    }
  }
  // This overwrites the victim's tag, so the write-back address and the back-invalidation must be
  // worked out before it.
  fill_line(victim, block, A == Access::Write ? 1 : 0);
  if (c->primary) {
    // A block that missed here but was present in the shadow counts as a conflict miss.
    if (shadow_hit) count_conflict(s, A);
    if (mem_profiling_on) mem_count_l2_miss(address);
    if (PcStats* p = current_pc_stats()) p->l2_misses++;
  }
  return result;
}

// ----- Quellan tree pseudo-LRU

// Victim way by tree state.
constexpr uint32_t kQuellanVictim[8] = {0, 2, 1, 2, 0, 3, 1, 3};

// The tree state of a set lives in the last_use word of the set's first line.
inline uint32_t tree_state(const cache* c, uint32_t set_index) {
  // Shifting the set index by way_shift gives the position of the set's first line. The tree paths
  // keep no time stamps, which leaves its last_use word free.
  return static_cast<uint32_t>(c->lines[set_index << c->way_shift].last_use);
}

// Stores a set's new state: into the set itself, or, with the LRU defect, into the other three
// sets of its aligned group of four.
void store_tree_state(cache* c, uint32_t set_index, uint32_t state) {
  if (!cache_config.quellan_lru_bug) {
    c->lines[set_index << c->way_shift].last_use = state;
    return;
  }
  // For set 6 the group starts at 4, so sets 4, 5 and 7 take the new state while set 6 keeps its
  // old one. The loop needs at least four sets, which cache_quellan_error demands.
  const uint32_t group = set_index & ~3u;
  for (uint32_t k = group; k < group + 4; ++k)
    if (k != set_index) c->lines[k << c->way_shift].last_use = state;
}

// Always walks four ways, so it relies on a geometry that cache_quellan_error accepts. Unlike
// l2_access it consults no shadow and queues no write-backs.
template <Access A>
uint32_t l2_quellan(uint32_t address, cache* c, uint32_t) {
  cache_stats& s = c->stats;
  const uint32_t block = block_of(c, address);
  const uint32_t set_index = block & c->set_mask;
  cache_line* set = c->lines + (set_index << c->way_shift);
  cache_line* hit = nullptr;
  uint32_t hit_way = 0;
  for (uint32_t w = 0; w < 4 && !hit; ++w)
    if (set[w].valid && set[w].tag == block) {
      hit = &set[w];
      hit_way = w;
    }

  if (find_region(c, address)) {
    count_sram(s, A);
    // With this option an SRAM access still updates the tree of the set its address maps to, as if
    // way 0 had been used.
    if (cache_config.quellan_sram_bug) store_tree_state(c, set_index, plru_update(tree_state(c, set_index), 0));
    return CACHE_SRAM;
  }
  count_access(s, A);
  if (hit) {
    store_tree_state(c, set_index, plru_update(tree_state(c, set_index), hit_way));
    hit->use_count++;
    if (A == Access::Program) s.inst_hits++;
    if (A == Access::Write) {
      s.write_hits++;
      hit->dirty = 1;
    }
    return CACHE_HIT;
  }
  count_miss(s, A);
  if (no_allocate(address)) return CACHE_HIT;

  // Filling a free way leaves the tree state unchanged; only hits and evictions update it on the
  // cached path.
  cache_line* victim = free_line(set, 4);
  if (!victim) {
    const uint32_t state = tree_state(c, set_index);
    // Starting from state 0, successive evictions take ways 0, 2, 1 and 3 while the state runs 0,
    // 3, 6, 5 and back to 0 (without the LRU defect).
    const uint32_t way = kQuellanVictim[state & 7];
    victim = &set[way];
    store_tree_state(c, set_index, plru_update(state, way));
  }
  if (victim->valid) {
    auto bookkeeping = [&] {
      s.replacements++;
      s.references_total += victim->use_count;
      s.dirty_replacements += victim->dirty;
    };
    if (A == Access::Read) {
      bookkeeping();
      back_invalidate(c, *victim);
    } else {
      back_invalidate(c, *victim);
      bookkeeping();
    }
  }
  // The fields are set one by one and last_use is left alone, because in a set's first line that
  // word holds the tree state just stored.
  victim->tag = block;
  victim->valid = 1;
  victim->dirty = A == Access::Write ? 1 : 0;
  victim->use_count = 1;
  return CACHE_MISS;
}

inline void record(void* profile, uint32_t address, uint32_t kind) {
  if (profile) mem_interval_profile_hook(profile, address, kind);
}

}  // namespace

uint32_t l2_program_access(uint32_t address, cache* c, uint32_t bytes) {
  return l2_access<Access::Program>(address, c, bytes);
}
uint32_t l2_read_access(uint32_t address, cache* c, uint32_t bytes) { return l2_access<Access::Read>(address, c, bytes); }
uint32_t l2_write_access(uint32_t address, cache* c, uint32_t bytes) {
  return l2_access<Access::Write>(address, c, bytes);
}

uint32_t l2_program_access_quellan(uint32_t address, cache* c, uint32_t bytes) {
  return l2_quellan<Access::Program>(address, c, bytes);
}
uint32_t l2_read_access_quellan(uint32_t address, cache* c, uint32_t bytes) {
  return l2_quellan<Access::Read>(address, c, bytes);
}
uint32_t l2_write_access_quellan(uint32_t address, cache* c, uint32_t bytes) {
  return l2_quellan<Access::Write>(address, c, bytes);
}

const char* cache_quellan_error(const cache* c) {
  if (c->size == 0 || c->ways != 4 || c->set_mask < 3)
    return "the Quellan second-level cache model needs a 4-way cache of at least 4 sets";
  return nullptr;
}

// Bit 0 set sends the next eviction to ways 2 and 3, clear to ways 0 and 1. Bit 1 picks way 1 over
// way 0, and bit 2 picks way 3 over way 2. Each update points away from the way just used: way 0
// in state 0 gives 3, whose victim is way 2.
uint32_t plru_update(uint32_t state, uint32_t way) {
  switch (way) {
    case 0: return (state & 4) | 3;
    case 1: return (state & 4) | 1;
    case 2: return (state & 2) | 4;
    case 3: return state & 2;
    default: return state;
  }
}

// Releases the entry for reuse and returns its address. An entry number outside the ring,
// including 0, answers 0 and changes nothing.
uint32_t l2_writeback_take(uint32_t entry) {
  if (entry < 1 || entry > L2_WRITEBACK_ENTRIES) return 0;
  l2_writeback_pending[entry] = 0;
  return l2_writeback_ring[entry];
}

// ---------------------------------------------------------------------------------------------
// The data-memory controller's misses
// ---------------------------------------------------------------------------------------------

namespace {

// Looks up no line in the data cache: an address outside its SRAM regions always counts as a miss
// and goes on to the second level. The profile kinds are 1 and 2 for SRAM reads and writes, 4 and
// 8 for misses.
template <bool Write>
uint32_t miss_forward(uint32_t address, cache* c, uint32_t bytes) {
  if (find_region(c, address)) {
    c->stats.sram_references++;
    if (Write) c->stats.sram_writes++;
    record(cache_config.data_profile, address, Write ? 2 : 1);
    record(cache_config.pc_profile, current_record_pc(), Write ? 2 : 1);
    return CACHE_SRAM;
  }
  if (tracing_misses()) std::printf(Write ? "d w miss = %08x %10" PRIu64 "\n" : "d r miss = %08x %10" PRIu64 "\n", address,
                                    stats_cycles());
  c->stats.references++;
  if (Write) {
    c->stats.writes++;
    c->stats.write_misses++;
  } else {
    c->stats.read_misses++;
  }
  record(cache_config.data_profile, address, Write ? 8 : 4);
  record(cache_config.pc_profile, current_record_pc(), Write ? 8 : 4);
  if (mem_profiling_on) Write ? mem_count_store_miss(address) : mem_count_load_miss(address);
  if (PcStats* s = current_pc_stats()) s->dcache_misses++;
  // The second level's answer goes out through l2_result_word, since the return value reports only
  // the first level.
  l2_result_word = l2_cache ? cache_access_fns[Write ? L2_WRITE : L2_READ](address, l2_cache, bytes) : CACHE_MISS;
  return CACHE_MISS;
}

}  // namespace

uint32_t l1d_read_miss_forward(uint32_t address, cache* c, uint32_t bytes) {
  return miss_forward<false>(address, c, bytes);
}
uint32_t l1d_write_miss_forward(uint32_t address, cache* c, uint32_t bytes) {
  return miss_forward<true>(address, c, bytes);
}

namespace {
// Acts only on addresses in the second level's SRAM regions. It answers 1 when the data cache held
// the block, whether or not it was dirty, and it moves no data and updates no statistics.
uint32_t snoop(uint32_t address, bool invalidate) {
  if (!l2_cache || !l1d_cache || !find_region(l2_cache, address)) return 0;
  cache_line* line = find_line(l1d_cache, block_of(l1d_cache, address));
  if (!line) return 0;
  line->dirty = 0;
  if (invalidate) line->valid = 0;
  return 1;
}
}  // namespace

uint32_t l1d_snoop_clean(uint32_t address) { return snoop(address, false); }
uint32_t l1d_snoop_invalidate(uint32_t address) { return snoop(address, true); }
