// An independent model of the cache hierarchy for the tests: a program cache, a data cache and a
// second-level cache with least-recently-used replacement (or the pair rule), SRAM regions, the
// no-allocate range, write-allocate, conflict shadows, inclusion and the write-back ring (and the
// Quellan tree pseudo-LRU of the second level with its two defects), written
// from the rules of the caches and not from the simulator's code. Time is passed with each access.
// It counts into the same 27 counters as the simulator so that the two can be compared field by
// field.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/memsys/cache.h"

namespace cache_ref {

struct Line {
  bool valid = false;
  bool dirty = false;
  // The whole block number, not just a tag, so block << shift() gives back the line's address when
  // it is written back or evicted.
  uint32_t block = 0;
  // Time of the latest fill or hit, which decides replacement. The Quellan path never updates it
  // and relies on its tree instead.
  double last = 0;
  // Starts at 1, because the access that fills the line counts as its first use.
  uint32_t uses = 0;
};

// An address range with both ends included. Only program fetches read and move busy, the time
// until which earlier fetches occupy the region.
struct Region {
  uint32_t first, last, wait;
  double busy = 0;
};

// One cache: sets of ways, each way a Line.
struct Cache {
  // A size of 0 stands for a cache that holds nothing: ways becomes 0 and sets stays empty, so
  // every lookup misses and still counts.
  uint32_t size = 0, line = 0, ways = 0;
  bool write_allocate = false;
  bool primary = true;
  bool snooped = true;
  std::vector<std::vector<Line>> sets;
  std::vector<Region> regions;
  cache_stats n{};
  std::unique_ptr<Cache> shadow;

  Cache(uint32_t size_, uint32_t line_, uint32_t ways_, bool wa, bool primary_)
      : size(size_), line(line_), ways(size_ ? ways_ : 0), write_allocate(wa), primary(primary_) {
    if (size) sets.assign(size / (line * ways), std::vector<Line>(ways));
  }
  // The shadow has the same capacity in a single set: 8192 bytes with 32-byte lines give 256 ways.
  // Being non-primary, it never passes a miss on to the second level. Regions are not copied to
  // it.
  void add_shadow() { shadow = std::make_unique<Cache>(size, line, size / line, write_allocate, false); }

  // Base-2 logarithm of the line size, rounded down: 32 gives 5. With size 0 it is 0, so block
  // numbers are then plain addresses.
  uint32_t shift() const {
    uint32_t k = 0;
    while ((1u << (k + 1)) <= line) ++k;
    return size ? k : 0;
  }
  uint32_t block(uint32_t address) const { return address >> shift(); }
  // Null for a cache without sets, which also avoids a modulo by zero. With 128 sets, block 130
  // falls in set 2.
  std::vector<Line>* set(uint32_t b) { return sets.empty() ? nullptr : &sets[b % sets.size()]; }
  Region* region(uint32_t address) {
    for (Region& r : regions)
      if (r.first <= address && address <= r.last) return &r;
    return nullptr;
  }
  Line* find(uint32_t b) {
    std::vector<Line>* s = set(b);
    if (!s) return nullptr;
    for (Line& l : *s)
      if (l.valid && l.block == b) return &l;
    return nullptr;
  }
  // The way a fill takes: the first invalid, else the oldest (earliest index on ties).
  Line* victim(uint32_t b) {
    // The set is dereferenced unchecked, so callers must first rule out a cache without sets.
    std::vector<Line>& s = *set(b);
    for (Line& l : s)
      if (!l.valid) return &l;
    Line* v = &s[0];
    for (Line& l : s)
      if (l.last < v->last) v = &l;
    return v;
  }
  // The pair rule of the second level (4 ways).
  Line* pair_victim(uint32_t b) {
    std::vector<Line>& s = *set(b);
    for (Line& l : s)
      if (!l.valid) return &l;
    // The pair whose latest use is older gives up its older way, with pair times compared in whole
    // cycles. For times 10, 40, 30, 20 the pairs give 40 and 30, so way 3 (20) goes, although way
    // 0 (10) is the oldest. Equal pairs choose ways 2/3, and a tie inside a pair takes the higher
    // way.
    const uint32_t a = static_cast<uint32_t>(std::max(s[0].last, s[1].last));
    const uint32_t c = static_cast<uint32_t>(std::max(s[2].last, s[3].last));
    if (a < c) return s[0].last < s[1].last ? &s[0] : &s[1];
    return s[2].last < s[3].last ? &s[2] : &s[3];
  }
};

inline bool no_allocate(uint32_t a) { return a >= 0x01000000u && a <= 0x0FFFFFFFu; }

// Owns the caches and replays accesses in the order given. l1p must exist before fetch, and l1d
// before read or write; l2 may be null. Results carry 0 for a miss, 1 for a hit and 2 for SRAM in
// the low bits, with SRAM wait cycles from bit 8 and the second level's write-back slot from bit
// 16.
class Hierarchy {
 public:
  std::unique_ptr<Cache> l1p, l1d, l2;
  bool pseudo_lru = false;
  // The Quellan tree pseudo-LRU of the second level (4 ways), with its two defects: the LRU defect
  // stores a set's new tree state into the other three sets of its group of four, the SRAM defect
  // updates the tree of an SRAM address's set as for way 0.
  bool quellan = false, quellan_lru_bug = false, quellan_sram_bug = false;
  // Advanced before use, so the slot reported is ring_index + 1, from 1 to 32: the first dirty
  // replacement reports 2, and the one after index 31 wraps to report 1.
  uint32_t ring_index = 0;
  // Set only when a primary first-level cache misses. Hits and SRAM accesses leave the previous
  // value, so read it only after a call that returned 0.
  uint32_t l2_result = 0;
  double now = 0;

  // ----- first level

  uint32_t fetch(uint32_t a, double t) {
    now = t;
    return fetch_in(*l1p, a);
  }
  uint32_t read(uint32_t a, double t) {
    now = t;
    return data_in(*l1d, a, false);
  }
  uint32_t write(uint32_t a, double t) {
    now = t;
    return data_in(*l1d, a, true);
  }

  // ----- maintenance

  void writeback_invalidate_all(Cache* c) {
    if (!c) return;
    for (auto& s : c->sets)
      for (Line& l : s)
        if (l.valid) drop(*c, l, true);
    // The shadow only tracks which blocks would be present, so it is emptied without writing
    // anything to the second level.
    if (c->primary && c->shadow) invalidate_all(c->shadow.get());
  }
  void invalidate_all(Cache* c) {
    if (!c) return;
    for (auto& s : c->sets)
      for (Line& l : s)
        if (l.valid) drop(*c, l, false);
    if (c->primary && c->shadow) invalidate_all(c->shadow.get());
  }
  void writeback_invalidate_range(Cache* c, uint32_t address, uint32_t words) {
    if (!c) return;
    if (c->shadow) range(*c->shadow, address, words, false);
    range(*c, address, words, true);
  }

 private:
  void count_replacement(Cache& c, const Line& v) {
    c.n.replacements++;
    c.n.references_total += v.uses;
    // Adds the time since the line's last use, not since its fill, because every hit moves last
    // forward.
    c.n.residence_total += now - v.last;
  }
  void fill(Line& l, uint32_t b, bool dirty) {
    l = Line{true, dirty, b, now, 1};
  }
  // Takes a first-level write-back. It never fills a line: an address missing from the second
  // level is dropped silently, and a hit changes neither the use count nor the replacement order.
  void mark_dirty(Cache& c, uint32_t address) {
    if (c.region(address)) {
      c.n.sram_references++;
      c.n.sram_writes++;
      return;
    }
    if (Line* l = c.find(c.block(address))) l->dirty = true;
  }
  // The write_back flag decides only whether the second level learns of the dirty data; the
  // counters rise either way. The line must still be valid and hold its block here.
  void drop(Cache& c, Line& l, bool write_back) {
    if (l.dirty) {
      c.n.dirty_invalidates++;
      c.n.dirty_writebacks++;
      if (write_back && l2) mark_dirty(*l2, l.block << c.shift());
    }
    l.valid = false;
    c.n.invalidates++;
  }
  void range(Cache& c, uint32_t address, uint32_t words, bool write_back) {
    if (c.sets.empty()) return;
    // The end is computed in 64 bits so that a range reaching the top of the address space does
    // not wrap to 0. Evicting a 64-byte second-level line passes 16 words, which visits two
    // 32-byte first-level lines.
    for (uint64_t x = address; x < uint64_t{address} + 4ull * words; x += c.line)
      if (Line* l = c.find(c.block(static_cast<uint32_t>(x)))) drop(c, *l, write_back);
  }

  // Addresses in the no-allocate range report 1 without touching the second level or its counters,
  // whether or not it exists.
  uint32_t second_level(int kind, uint32_t a) {
    if (no_allocate(a)) return 1;
    return l2 ? l2_access(*l2, a, kind) : 0;
  }

  uint32_t fetch_in(Cache& c, uint32_t a) {
    if (Region* r = c.region(a)) {
      c.n.sram_references++;
      if (r->wait == 0) return 2;
      uint32_t wait = r->wait;
      // A fetch that arrives while the region is busy also waits out the remainder. With wait 3, a
      // fetch at cycle 100 returns a wait of 3 and sets busy to 104; one at 102 then waits 3 + 2 =
      // 5 and moves busy to 108.
      if (r->busy > now) wait += static_cast<uint32_t>(r->busy - now);
      r->busy = std::max(r->busy, now) + r->wait + 1;
      return wait << 8 | 2;
    }
    // The shadow sees every non-SRAM access, hits included, or its replacement order would drift.
    // A hit there with a miss here is a conflict miss: the capacity sufficed, but the set was too
    // small.
    const bool shadow_hit = c.shadow && fetch_in(*c.shadow, a) != 0;
    const uint32_t b = c.block(a);
    c.n.references++;
    if (Line* l = c.find(b)) {
      l->last = now;
      l->uses++;
      return 1;
    }
    c.n.read_misses++;
    if (no_allocate(a)) {
      c.n.uncachable_read_misses++;
    } else if (c.ways) {
      Line& v = *c.victim(b);
      if (v.valid) count_replacement(c, v);
      fill(v, b, false);
    }
    if (!c.primary) return 0;
    if (shadow_hit) c.n.conflict_misses++;
    l2_result = second_level(0, a);
    return 0;
  }

  uint32_t data_in(Cache& c, uint32_t a, bool w) {
    if (Region* r = c.region(a)) {
      c.n.sram_references++;
      if (w) {
        c.n.sram_writes++;
        return 2;
      }
      // Unlike a fetch, a data read reports the region's fixed wait and does not queue behind
      // earlier accesses.
      return r->wait << 8 | 2;
    }
    const bool shadow_hit = c.shadow && data_in(*c.shadow, a, w) != 0;
    const uint32_t b = c.block(a);
    c.n.references++;
    if (w) c.n.writes++;
    if (Line* l = c.find(b)) {
      l->last = now;
      l->uses++;
      if (w) {
        c.n.write_hits++;
        l->dirty = true;
      }
      return 1;
    }
    if (w)
      c.n.write_misses++;
    else
      c.n.read_misses++;
    if (no_allocate(a)) {
      if (w)
        c.n.uncachable_write_misses++;
      else
        c.n.uncachable_read_misses++;
    } else if (c.ways && (!w || c.write_allocate)) {
      Line& v = *c.victim(b);
      if (v.valid) {
        count_replacement(c, v);
        if (v.dirty) {
          c.n.dirty_replacements++;
          // The victim's data reaches the second level before the missing address is looked up
          // there, so if that lookup replaces the same second-level line, it already finds it
          // dirty.
          if (c.primary && l2) mark_dirty(*l2, v.block << c.shift());
        }
      }
      fill(v, b, w);
    }
    if (!c.primary) return 0;
    if (shadow_hit) {
      c.n.conflict_misses++;
      if (w) c.n.write_conflict_misses++;
    }
    l2_result = second_level(w ? 2 : 1, a);
    return 0;
  }

  // Tree states of the Quellan second level, one per set; bit 0 picks the pair of ways, bit 1 the
  // way of ways 0/1, bit 2 the way of ways 2/3.
  std::vector<uint32_t> tree;

  // Each use turns the bits on its path away from the way just used and keeps the other pair's
  // bit. From state 0, using ways 0, 1, 2, 3 gives 3, 1, 4, 0, and state 0 names way 0, the
  // oldest, as the next victim.
  static uint32_t tree_after(uint32_t state, uint32_t way) {
    switch (way) {
      case 0: return (state & 4) | 3;
      case 1: return (state & 4) | 1;
      case 2: return (state & 2) | 4;
      default: return state & 2;
    }
  }
  void store_tree(uint32_t set, uint32_t state) {
    if (!quellan_lru_bug) {
      tree[set] = state;
      return;
    }
    // For set 5 this writes sets 4, 6 and 7. The number of sets must be a multiple of four, or the
    // loop would run past the end of tree.
    for (uint32_t k = set & ~3u; k < (set & ~3u) + 4; ++k)
      if (k != set) tree[k] = state;
  }

  uint32_t quellan_access(Cache& c, uint32_t a, int kind) {
    // Sized on the first access, when the number of sets is known. The cache must have sets of
    // four ways.
    if (tree.empty()) tree.assign(c.sets.size(), 0);
    const uint32_t b = c.block(a);
    const uint32_t set = b % static_cast<uint32_t>(c.sets.size());
    std::vector<Line>& ways = c.sets[set];
    if (c.region(a)) {
      c.n.sram_references++;
      if (kind == 0) c.n.sram_inst_reads++;
      if (kind == 2) c.n.sram_writes++;
      if (quellan_sram_bug) store_tree(set, tree_after(tree[set], 0));
      return 2;
    }
    if (kind == 0) {
      c.n.inst_references++;
    } else {
      c.n.references++;
      if (kind == 2) c.n.writes++;
    }
    for (uint32_t w = 0; w < 4; ++w) {
      Line& l = ways[w];
      if (!l.valid || l.block != b) continue;
      store_tree(set, tree_after(tree[set], w));
      l.uses++;
      if (kind == 0) c.n.inst_hits++;
      if (kind == 2) {
        c.n.write_hits++;
        l.dirty = true;
      }
      return 1;
    }
    if (kind == 0) c.n.inst_misses++;
    if (kind == 1) c.n.read_misses++;
    if (kind == 2) c.n.write_misses++;
    if (no_allocate(a)) return 1;
    Line* v = nullptr;
    for (Line& l : ways)
      if (!v && !l.valid) v = &l;
    if (!v) {
      // Indexed by the three tree bits. State 5 has bit 0 set, for ways 2/3, and bit 2 set, for
      // way 3. An invalid way is filled without consulting or changing the tree.
      static const uint32_t kVictim[8] = {0, 2, 1, 2, 0, 3, 1, 3};
      const uint32_t way = kVictim[tree[set] & 7];
      v = &ways[way];
      store_tree(set, tree_after(tree[set], way));
    }
    if (v->valid) {
      auto evict_from_first_level = [&] {
        for (Cache* l1 : {l1p.get(), l1d.get()})
          if (l1 && l1->snooped) writeback_invalidate_range(l1, v->block << c.shift(), c.line / 4);
      };
      auto book = [&] {
        c.n.replacements++;
        c.n.references_total += v->uses;
        if (v->dirty) c.n.dirty_replacements++;
      };
      // The order decides what counts as a dirty replacement. Evicting first lets a dirty
      // first-level copy mark the victim dirty before it is booked; a read books first, so a
      // victim that is dirty only in the first level is not counted. The victim must stay valid
      // until the eviction is done, since mark_dirty has to find it.
      if (kind == 1) {
        book();
        evict_from_first_level();
      } else {
        evict_from_first_level();
        book();
      }
    }
    *v = Line{true, kind == 2, b, v->last, 1};
    return 0;
  }

  // kind 0 program, 1 read, 2 write.
  uint32_t l2_access(Cache& c, uint32_t a, int kind) {
    if (quellan && c.primary) return quellan_access(c, a, kind);
    if (c.region(a)) {
      c.n.sram_references++;
      if (kind == 0) c.n.sram_inst_reads++;
      if (kind == 2) c.n.sram_writes++;
      return 2;
    }
    auto access = [&] {
      if (kind == 0) {
        c.n.inst_references++;
      } else {
        c.n.references++;
        if (kind == 2) c.n.writes++;
      }
    };
    auto miss = [&] {
      if (kind == 0) c.n.inst_misses++;
      if (kind == 1) c.n.read_misses++;
      if (kind == 2) c.n.write_misses++;
    };
    if (c.size == 0) {
      access();
      miss();
      return 0;
    }
    // The shadow is always accessed as a program fetch, so its lines never become dirty and it
    // never advances the write-back ring.
    const bool shadow_hit = c.shadow && l2_access(*c.shadow, a, 0) == 1;
    access();
    const uint32_t b = c.block(a);
    if (Line* l = c.find(b)) {
      l->last = now;
      l->uses++;
      if (kind == 0) c.n.inst_hits++;
      if (kind == 2) {
        c.n.write_hits++;
        l->dirty = true;
      }
      return 1;
    }
    miss();
    if (no_allocate(a)) return 1;
    Line& v = pseudo_lru ? *c.pair_victim(b) : *c.victim(b);
    uint32_t result = 0;
    if (v.valid) {
      auto evict_from_first_level = [&] {
        if (!c.primary) return;
        for (Cache* l1 : {l1p.get(), l1d.get()})
          if (l1 && l1->snooped) writeback_invalidate_range(l1, v.block << c.shift(), c.line / 4);
      };
      auto book = [&] {
        count_replacement(c, v);
        if (v.dirty) {
          c.n.dirty_replacements++;
          // Only a cache without a shadow takes a ring slot; with one, a dirty replacement is
          // counted but the result stays 0.
          if (!c.shadow) {
            ring_index = (ring_index + 1) % 32;
            result = (ring_index + 1) << 16;
          }
        }
      };
      // The same order rule as in quellan_access: only a read books the victim before first-level
      // copies are written back into it.
      if (kind == 1) {
        book();
        evict_from_first_level();
      } else {
        evict_from_first_level();
        book();
      }
    }
    fill(v, b, kind == 2);
    if (c.primary && shadow_hit) {
      c.n.conflict_misses++;
      if (kind == 0) c.n.inst_conflict_misses++;
      if (kind == 2) c.n.write_conflict_misses++;
    }
    return result;
  }
};

// The 27 counters by name, for field-by-field comparisons.
struct Counter {
  const char* name;
  double (*get)(const cache_stats&);
};
// The lambda captures nothing, so it converts to the plain function pointer in Counter, and #field
// supplies the name printed on a mismatch.
#define CACHE_REF_COUNTER(field) {#field, [](const cache_stats& s) { return static_cast<double>(s.field); }}
inline const std::vector<Counter>& counters() {
  static const std::vector<Counter> all = {
      CACHE_REF_COUNTER(references), CACHE_REF_COUNTER(inst_references), CACHE_REF_COUNTER(inst_hits),
      CACHE_REF_COUNTER(inst_misses), CACHE_REF_COUNTER(writes), CACHE_REF_COUNTER(write_hits),
      CACHE_REF_COUNTER(read_misses), CACHE_REF_COUNTER(write_misses), CACHE_REF_COUNTER(replacements),
      CACHE_REF_COUNTER(dirty_replacements), CACHE_REF_COUNTER(uncachable_read_misses),
      CACHE_REF_COUNTER(uncachable_write_misses), CACHE_REF_COUNTER(conflict_misses),
      CACHE_REF_COUNTER(write_conflict_misses), CACHE_REF_COUNTER(inst_conflict_misses),
      CACHE_REF_COUNTER(invalidates), CACHE_REF_COUNTER(dirty_invalidates), CACHE_REF_COUNTER(dirty_writebacks),
      CACHE_REF_COUNTER(sram_references), CACHE_REF_COUNTER(sram_inst_reads), CACHE_REF_COUNTER(sram_writes),
      CACHE_REF_COUNTER(stall_cycles), CACHE_REF_COUNTER(reserved[0]), CACHE_REF_COUNTER(reserved[1]),
      CACHE_REF_COUNTER(reserved[2]), CACHE_REF_COUNTER(residence_total), CACHE_REF_COUNTER(references_total),
  };
  return all;
}
#undef CACHE_REF_COUNTER

// Differences between two counter sets, one line each ("" when equal).
inline std::string compare(const cache_stats& expected, const cache_stats& actual, const std::string& which) {
  std::string out;
  for (const Counter& c : counters())
    if (c.get(expected) != c.get(actual))
      out += which + "." + c.name + ": expected " + std::to_string(c.get(expected)) + ", got " +
             std::to_string(c.get(actual)) + "\n";
  return out;
}

}  // namespace cache_ref
