// Program-cache conflict graph: the block list, the conflict matrix and the graph file.
#include "sim/memsys/cgraph.h"

#include <algorithm>
#include <cinttypes>

#include "base/XML/xmlgen.h"
#include "sim/engine/engine_state.h"
#include "sim/memsys/cache.h"

namespace {

// Runs a model of a fully associative program cache and counts which owners of code compete for
// it. cgraph_access turns an address into a block number and looks it up through hash chains; a
// hit counts conflicts and moves the block to the front, a miss adds the block for the current
// vertex and may evict from the tail. Everything lives in the one global g, which cgraph_configure
// replaces as a whole, so configuration has to come before the first reference or access. The
// writer turns the counts into edges sorted by weight.
constexpr uint32_t NONE = 0xFFFFFFFFu;
constexpr uint32_t BUCKETS = 2048;

// A resident code block: links of the recency list (most recent first) and of its hash bucket.
struct Block {
  uint32_t block;
  uint32_t owner;  // vertex id
  // Links and chains are indexes into Graph::blocks, not pointers, because the vector can move its
  // elements when it grows.
  uint32_t newer, older;
  uint32_t chain;
};

struct Edge {
  uint32_t src, dst, weight;
};

struct Graph {
  CgraphConfig config;
  std::vector<CgraphVertex> vertices;  // count + 1, built on first use
  uint32_t current = NONE;
  // Row hi holds the counts of columns 0 .. hi - 1; rows are made on first use, and the whole
  // matrix is absent (empty) until the first conflict.
  std::vector<std::vector<uint32_t>> conflicts;
  uint32_t edge_count = 0;
  // Starts at 1 because new vertices carry stamp 0 and would otherwise look visited already.
  uint64_t stamp = 1;
  // The block list: entries are kept and reused once evicted.
  bool started = false;
  uint32_t block_shift = 0, capacity = 0, resident = 0;
  std::vector<Block> blocks;
  std::vector<uint32_t> free_blocks;
  uint32_t buckets[BUCKETS];
  uint32_t most_recent = NONE, least_recent = NONE;
};

Graph g;

uint32_t unknown_id() { return static_cast<uint32_t>(g.vertices.size() - 1); }

// Does its work once per configuration. A program with 10 entries gets ids 0 to 9 plus vertex 10
// for addresses outside them, so even an empty program has one vertex.
void build_vertices() {
  if (!g.vertices.empty()) return;
  const CgraphProgram& p = g.config.program;
  const uint32_t count = p.count ? p.count() : 0;
  g.vertices.resize(size_t{count} + 1);
  for (uint32_t id = 0; id <= count; ++id) {
    CgraphVertex& v = g.vertices[id];
    v.id = id;
    if (id == count || !p.describe(id, v)) {
      v.name = "unknown";
      v.file = p.sections ? "" : "unknown";
      v.size = 0;
    }
  }
}

uint32_t vertex_of(uint32_t address) {
  build_vertices();
  const uint32_t id = g.config.program.index_of ? g.config.program.index_of(address) : NONE;
  // index_of answers count for no match, and NONE stands in when there is no index_of; both end up
  // at the unknown vertex.
  return id < unknown_id() ? id : unknown_id();
}

// Takes the block out of the recency list only; its own links and its hash chain stay as they
// were, so the caller must push it again or free it.
void unlink(uint32_t i) {
  Block& b = g.blocks[i];
  (b.newer == NONE ? g.most_recent : g.blocks[b.newer].older) = b.older;
  (b.older == NONE ? g.least_recent : g.blocks[b.older].newer) = b.newer;
}

void push_most_recent(uint32_t i) {
  Block& b = g.blocks[i];
  b.newer = NONE;
  b.older = g.most_recent;
  (g.most_recent == NONE ? g.least_recent : g.blocks[g.most_recent].newer) = i;
  g.most_recent = i;
}

// Needs start() to have run, because an unfilled bucket head would not hold NONE.
uint32_t find(uint32_t block) {
  for (uint32_t i = g.buckets[block & (BUCKETS - 1)]; i != NONE; i = g.blocks[i].chain)
    if (g.blocks[i].block == block) return i;
  return NONE;
}

void evict_least_recent() {
  const uint32_t i = g.least_recent;
  unlink(i);
  for (uint32_t* link = &g.buckets[g.blocks[i].block & (BUCKETS - 1)]; *link != NONE; link = &g.blocks[*link].chain) {
    if (*link == i) {
      *link = g.blocks[i].chain;
      break;
    }
  }
  g.free_blocks.push_back(i);
  --g.resident;
}

void start() {
  g.started = true;
  std::fill(std::begin(g.buckets), std::end(g.buckets), NONE);
  g.block_shift = cache_log2(g.config.block_size);
  // Counted in blocks: 4096 bytes with 32-byte blocks give 128.
  g.capacity = g.config.block_size ? g.config.segment_size / g.config.block_size : 1024;
  build_vertices();
}

// One re-reference of a block owned by x: a conflict with every other referenced owner of a
// block used since, once per owner.
void re_reference(uint32_t block_index) {
  const uint32_t stamp = static_cast<uint32_t>(g.stamp);
  cgraph_next_stamp();
  const uint32_t x = g.blocks[block_index].owner;
  g.vertices[x].referenced = 1;
  g.vertices[x].stamp = stamp;
  // The blocks ahead of this one in the list are those used since its last use, so the walk can
  // stop there.
  for (uint32_t i = g.most_recent; i != block_index; i = g.blocks[i].older) {
    CgraphVertex& v = g.vertices[g.blocks[i].owner];
    if (v.id == x || v.stamp == stamp) continue;
    if (v.referenced) cgraph_add_conflict(x, v.id);
    v.stamp = stamp;
  }
}

std::vector<Edge> sorted_edges() {
  std::vector<Edge> edges;
  for (uint32_t hi = 1; hi < g.conflicts.size(); ++hi)
    for (uint32_t lo = 0; lo < g.conflicts[hi].size(); ++lo)
      if (g.conflicts[hi][lo]) edges.push_back({hi, lo, g.conflicts[hi][lo]});
  // Equal weights keep matrix order, so the same counts give the same output.
  std::stable_sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.weight > b.weight; });
  return edges;
}

uint32_t rounded_size(const CgraphVertex& v) { return (v.size + 31u) & ~31u; }

std::string escaped(std::string s) { return XMLGEN::xmlesc(s); }

}  // namespace

void cgraph_configure(const CgraphConfig& config) {
  g = Graph();
  g.config = config;
}

void cgraph_reference(uint32_t address) { g.current = vertex_of(address); }

void cgraph_access(uint32_t address) {
  if (!g.started) start();
  const uint32_t block = address >> g.block_shift;
  uint32_t i = find(block);
  if (i != NONE) {
    // Nothing is newer than the head, so there is no conflict to count and no move to make.
    if (i == g.most_recent) return;
    // Must run before the block moves to the front, or the walk would stop at once and count
    // nothing.
    if (prof_enabled) re_reference(i);
    unlink(i);
    push_most_recent(i);
    return;
  }
  if (g.current == NONE) g.current = vertex_of(address);
  if (prof_enabled) g.vertices[g.current].referenced = 1;
  if (!g.free_blocks.empty()) {
    i = g.free_blocks.back();
    g.free_blocks.pop_back();
  } else {
    i = static_cast<uint32_t>(g.blocks.size());
    g.blocks.emplace_back();
  }
  // Taken only now, since emplace_back may have moved the vector's storage.
  Block& b = g.blocks[i];
  b.block = block;
  b.owner = g.current;
  b.chain = g.buckets[block & (BUCKETS - 1)];
  g.buckets[block & (BUCKETS - 1)] = i;
  push_most_recent(i);
  // Evicting on equality means that a capacity of 128 leaves at most 127 blocks between calls.
  if (++g.resident == g.capacity) evict_least_recent();
}

void cgraph_add_conflict(uint32_t a, uint32_t b) {
  if (a == b) return;
  build_vertices();
  if (g.conflicts.empty()) g.conflicts.resize(g.vertices.size());
  // For ids 5 and 2 the count sits in row 5, column 2, whichever order they come in.
  const uint32_t hi = std::max(a, b), lo = std::min(a, b);
  std::vector<uint32_t>& row = g.conflicts[hi];
  if (row.empty()) row.assign(hi, 0);
  if (row[lo]++ == 0) ++g.edge_count;
}

void cgraph_next_stamp() { ++g.stamp; }

void cgraph_trace() {
  std::fprintf(stderr, "Cycle %10" PRIu64 ": %08x\n", core_cycle_count, g.current);
}

void cgraph_write_xml(std::FILE* out) {
  if (g.conflicts.empty()) {
    std::fputs("Conflict graph empty\n", out);
    return;
  }
  // The edges are taken afresh at every write: a report made during the run (-print_stats)
  // must not freeze the ones written at the end.
  const std::vector<Edge> edges = sorted_edges();
  for (CgraphVertex& v : g.vertices) v.degree = 0;
  for (const Edge& e : edges) {
    ++g.vertices[e.src].degree;
    ++g.vertices[e.dst].degree;
  }
  const bool xml = g.config.xml;
  if (xml) {
    std::fputs("<?program_cache_conflict_graph version=\"1\"?>\n", out);
    std::fprintf(out, "<ProgramCacheConflictGraph outfile=\"%s\" segment_size=\"%u\" block_size=\"%u\" >\n",
                 escaped(g.config.program_file).c_str(), g.config.segment_size, g.config.block_size);
    std::fputs("  <Vertices>\n", out);
  }
  for (const CgraphVertex& v : g.vertices) {
    if (!v.degree) continue;
    if (xml)
      std::fprintf(out, "    <Vertex filename=\"%s\" name=\"%s\" id=\"%u\" size=\"%u\"/>\n", escaped(v.file).c_str(),
                   escaped(v.name).c_str(), v.id, rounded_size(v));
    else
      std::fprintf(out, "%s    // %u\n", v.name.c_str(), rounded_size(v));
  }
  if (xml) std::fputs("  </Vertices>\n  <Edges>\n", out);
  for (const Edge& e : edges) {
    if (xml)
      std::fprintf(out, "    <Edge weight=\"%u.0\" src_id=\"%u\" dst_id=\"%u\"/>\n", e.weight, e.src, e.dst);
    else
      std::fprintf(out, "%s -- %s    // %u\n", g.vertices[e.src].name.c_str(), g.vertices[e.dst].name.c_str(),
                   e.weight);
  }
  if (xml) std::fputs("  </Edges>\n</ProgramCacheConflictGraph>\n", out);
}

const std::vector<CgraphVertex>& cgraph_vertices() { return g.vertices; }

uint32_t cgraph_conflict_count(uint32_t a, uint32_t b) {
  const uint32_t hi = std::max(a, b), lo = std::min(a, b);
  // The checks run in this order so that neither an absent matrix nor a row that was not made yet
  // is indexed.
  if (hi == lo || hi >= g.conflicts.size() || g.conflicts[hi].empty()) return 0;
  return g.conflicts[hi][lo];
}

uint32_t cgraph_edge_count() { return g.edge_count; }
uint32_t cgraph_resident() { return g.resident; }
uint32_t cgraph_capacity() { return g.capacity; }
