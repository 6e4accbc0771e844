// Program-cache conflict graph (-conflict_graph, -conflict_sections): which functions (or loaded
// sections) evict each other's code from the program cache. Beside the real cache it keeps a fully
// associative least-recently-used list of code blocks, fed with each new program-cache line the
// core issues from; a block belongs to the vertex that was current when it was first fetched. A
// re-referenced block adds one conflict between its owner and every other referenced vertex that
// owns a block used since the block's previous use. The report writes the graph (XML or text).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct CgraphVertex {
  uint32_t id = 0;
  std::string name;       // "unknown" for the vertex outside every function or section
  std::string file;       // source file of a function; empty for sections
  uint32_t size = 0;      // bytes
  uint32_t referenced = 0;  // 1 once the vertex took part in a reference under profiling
  uint64_t stamp = 0;     // the last re-reference that visited the vertex
  uint32_t degree = 0;    // vertices it shares an edge with (computed when the graph is written)
};

// What the graph asks of the loaded program: its functions or, with -conflict_sections, its
// loaded sections. `describe` fills name, file and size of vertex id < count and answers false
// for an entry without a name; `index_of` answers the id holding an address, count when none.
struct CgraphProgram {
  uint32_t (*count)() = nullptr;
  bool (*describe)(uint32_t id, CgraphVertex& v) = nullptr;
  uint32_t (*index_of)(uint32_t address) = nullptr;
  bool sections = false;  // vertices are sections (their entries without a name keep file "")
};

struct CgraphConfig {
  uint32_t segment_size = 0;  // -call_size, or the first -icache
  uint32_t block_size = 0;
  bool xml = false;           // -xml: XML instead of text
  std::string program_file;   // written as the graph's outfile
  CgraphProgram program;
};

// Starts a new graph (everything else is made on first use).
void cgraph_configure(const CgraphConfig& config);

// The target of a taken call or return: its vertex becomes the current one.
void cgraph_reference(uint32_t address);
// One new program-cache line address fetched by the core. Re-references count only while
// per-PC profiling is on (prof_enabled).
void cgraph_access(uint32_t address);
// One conflict between two vertices (ids differ).
void cgraph_add_conflict(uint32_t a, uint32_t b);
void cgraph_next_stamp();
// "Cycle %10llu: %08x\n" with the core cycle count and the current vertex's id, on stderr.
void cgraph_trace();

// Writes the graph into an open stream: "Conflict graph empty\n" when no conflict was recorded.
void cgraph_write_xml(std::FILE* out);

// The measurement's state, for inspection.
const std::vector<CgraphVertex>& cgraph_vertices();
uint32_t cgraph_conflict_count(uint32_t a, uint32_t b);
uint32_t cgraph_edge_count();
uint32_t cgraph_resident();
uint32_t cgraph_capacity();
