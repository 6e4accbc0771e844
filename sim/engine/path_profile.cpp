// Path profiling of marked branches.
#include "sim/engine/path_profile.h"

#include <cstdio>
#include <cstdlib>

uint32_t path_history;
uint64_t path_space_used;

namespace {

// The statistics nodes of the branches waiting: a node stays where it is for the whole run,
// whatever becomes of the store entry that held the branch when it was entered.
PcStats* path_ring[32];
uint32_t path_ring_read, path_ring_write;

// Bytes of the host's memory (0: unknown); tables that would take more than that together are
// refused before the one that would exceed it is allocated.
uint64_t host_memory;

[[noreturn]] void path_fail(const char* message) {
  std::fflush(stdout);
  std::fputs(message, stderr);
  std::exit(1);
}

uint32_t* new_table() {
  const uint64_t bytes = uint64_t{4} << engine_opts.path_depth;
  if (engine_opts.path_limit != 0 && path_space_used + bytes > engine_opts.path_limit)
    path_fail("Exceeded space allowed for path profiling\n");
  const bool fits = host_memory == 0 || (bytes <= host_memory && path_space_used <= host_memory - bytes);
  void* table = fits ? std::calloc(size_t{1} << engine_opts.path_depth, 4) : nullptr;
  if (!table) path_fail("Not enough memory to perform path profiling\n");
  path_space_used += bytes;
  return static_cast<uint32_t*>(table);
}

}  // namespace

void path_profile_reset(uint64_t host_memory_bytes) {
  host_memory = host_memory_bytes;
  path_history = 0;
  path_space_used = 0;
  for (PcStats*& r : path_ring) r = nullptr;
  path_ring_read = 0;
  path_ring_write = engine_opts.path_depth ? engine_opts.path_depth - 1 : 0;
}

void path_profile_step(const PredecodedInstruction* record) {
  const uint32_t n = engine_opts.path_depth;
  if (PcStats* s = path_ring[path_ring_read]) {
    if (!s->path_counts) s->path_counts = new_table();
    s->path_counts[path_history]++;
  }
  if (++path_ring_read == n) path_ring_read = 0;
  path_history = ((path_history << 1) | path_branch_flag) & ((uint32_t{1} << n) - 1);
  path_ring[path_ring_write] = record->pc_stats;
  if (++path_ring_write == n) path_ring_write = 0;
}
