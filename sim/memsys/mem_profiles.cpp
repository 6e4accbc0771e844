// The memory profiles written at the end of a run: the per-word counters of the profiled
// segments, one printer per event. Each printer is one counter selection (a count, a sum of two
// counts, or a rate of two sums) walked over the segments by the same loop.
#include <cstdint>
#include <cstdio>

#include "sim/memsys/mem_model.h"

namespace {

using Counts = uint32_t* mem_segment::*;

// What a profile prints per word: the sum of up to two counters, or such a sum as a percentage
// of another sum.
struct ProfileKind {
  Counts value[2];
  Counts total[2];  // null for a plain count
  bool code_segments;
};

uint32_t sum(const mem_segment& s, const Counts (&which)[2], uint32_t i) {
  uint32_t n = 0;
  for (Counts c : which)
    if (c && s.*c) n += (s.*c)[i];
  return n;
}

void print_segment(std::FILE* out, const mem_segment& s, const ProfileKind& k) {
  if (!s.profiled) return;
  const uint32_t words = s.hi / 4 - s.lo / 4 + 1;
  const uint32_t first = s.lo & ~3u;
  for (uint32_t i = 0; i < words; ++i) {
    const uint32_t address = first + 4 * i;
    const uint32_t value = sum(s, k.value, i);
    if (!k.total[0]) {
      if (value) std::fprintf(out, "%u\t%u\n", address, value);
      continue;
    }
    const uint32_t total = sum(s, k.total, i);
    if (total) std::fprintf(out, "%u\t%.2f\n", address, static_cast<double>(value) / total * 100.0);
  }
}

void print_profile(std::FILE* out, const ProfileKind& k) {
  for (uint32_t i = 0; i < dseg_count; ++i) print_segment(out, dseg_table[i], k);
  if (k.code_segments)
    for (uint32_t i = 0; i < iseg_count; ++i) print_segment(out, iseg_table[i], k);
}

constexpr Counts kLoads = &mem_segment::load_counts;
constexpr Counts kStores = &mem_segment::store_counts;
constexpr Counts kLoadMisses = &mem_segment::load_miss_counts;
constexpr Counts kStoreMisses = &mem_segment::store_miss_counts;
constexpr Counts kL2Misses = &mem_segment::l2_miss_counts;

}  // namespace

void mem_prof_print_read(std::FILE* out) { print_profile(out, {{kLoads, nullptr}, {}, false}); }
void mem_prof_print_write(std::FILE* out) { print_profile(out, {{kStores, nullptr}, {}, false}); }
void mem_prof_print_ref(std::FILE* out) { print_profile(out, {{kLoads, kStores}, {}, false}); }
void mem_prof_print_rmiss(std::FILE* out) { print_profile(out, {{kLoadMisses, nullptr}, {}, false}); }
void mem_prof_print_wmiss(std::FILE* out) { print_profile(out, {{kStoreMisses, nullptr}, {}, false}); }
void mem_prof_print_miss(std::FILE* out) { print_profile(out, {{kLoadMisses, kStoreMisses}, {}, false}); }
void mem_prof_print_l2miss(std::FILE* out) { print_profile(out, {{kL2Misses, nullptr}, {}, true}); }
void mem_prof_print_rmissrate(std::FILE* out) {
  print_profile(out, {{kLoadMisses, nullptr}, {kLoads, nullptr}, false});
}
void mem_prof_print_wmissrate(std::FILE* out) {
  print_profile(out, {{kStoreMisses, nullptr}, {kStores, nullptr}, false});
}
void mem_prof_print_missrate(std::FILE* out) {
  print_profile(out, {{kLoadMisses, kStoreMisses}, {kLoads, kStores}, false});
}
