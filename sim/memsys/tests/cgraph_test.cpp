// Program-cache conflict graph: the block list (recency, capacity, reuse), conflicts counted once
// per vertex per re-reference, profiling gating, and the written graph (empty, XML, text, edge
// order, rounded sizes, escaped names checked by xmllint).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/engine/engine_state.h"
#include "sim/memsys/cgraph.h"
#include "sim/testsupport/engine_fixture.h"
#include "tests/support/ktest.h"

namespace {

// A made-up program: function i holds [low, low + size); 0x100 bytes apart from 0x1000.
struct Function {
  const char* name;
  const char* file;
  uint32_t size;
};
std::vector<Function> functions;

uint32_t count() { return static_cast<uint32_t>(functions.size()); }
bool describe(uint32_t id, CgraphVertex& v) {
  if (!functions[id].name) return false;
  v.name = functions[id].name;
  v.file = functions[id].file;
  v.size = functions[id].size;
  return true;
}
uint32_t index_of(uint32_t address) {
  for (uint32_t i = 0; i < count(); ++i) {
    const uint32_t low = 0x1000 + 0x100 * i;
    if (address >= low && address < low + functions[i].size) return i;
  }
  return count();
}
uint32_t at(uint32_t id) { return 0x1000 + 0x100 * id; }

std::string written() { return ksim_test::printed_text(cgraph_write_xml); }

class CgraphTest : public ::testing::Test {
 protected:
  // Block size 32; capacity = segment / 32.
  void start(std::vector<Function> table, uint32_t segment = 32 * 64, bool xml = true) {
    functions = std::move(table);
    CgraphConfig c;
    c.segment_size = segment;
    c.block_size = 32;
    c.xml = xml;
    c.program_file = "prog.out";
    c.program.count = count;
    c.program.describe = describe;
    c.program.index_of = index_of;
    cgraph_configure(c);
    prof_enabled = 1;
  }
  // A call into function id, then a fetch of its block k.
  void run(uint32_t id, uint32_t k = 0) {
    cgraph_reference(at(id));
    cgraph_access(at(id) + 32 * k);
  }
  void TearDown() override {
    prof_enabled = 0;
    cgraph_configure(CgraphConfig{});
  }
};

TEST_F(CgraphTest, NothingFetchedAgainWritesTheEmptyGraph) {
  start({{"f", "a.c", 64}, {"g", "a.c", 64}});
  run(0);
  run(1);
  cgraph_access(at(1));  // the most recent block again: nothing happens
  EXPECT_EQ(written(), "Conflict graph empty\n");
}

TEST_F(CgraphTest, ReReferenceAfterAnotherFunctionGivesOneConflict) {
  start({{"f", "a.c", 64}, {"g", "b.c", 33}});
  run(0);  // A (f)
  run(1);  // B (g)
  run(0);  // A again
  EXPECT_EQ(cgraph_conflict_count(0, 1), 1u);
  EXPECT_EQ(cgraph_edge_count(), 1u);
  EXPECT_EQ(written(),
            "<?program_cache_conflict_graph version=\"1\"?>\n"
            "<ProgramCacheConflictGraph outfile=\"prog.out\" segment_size=\"2048\" block_size=\"32\" >\n"
            "  <Vertices>\n"
            "    <Vertex filename=\"a.c\" name=\"f\" id=\"0\" size=\"64\"/>\n"
            "    <Vertex filename=\"b.c\" name=\"g\" id=\"1\" size=\"64\"/>\n"
            "  </Vertices>\n"
            "  <Edges>\n"
            "    <Edge weight=\"1.0\" src_id=\"1\" dst_id=\"0\"/>\n"
            "  </Edges>\n"
            "</ProgramCacheConflictGraph>\n");
}

TEST_F(CgraphTest, TextFormListsVerticesThenEdges) {
  start({{"f", "a.c", 64}, {"g", "b.c", 33}, {"h", "c.c", 4}}, 32 * 64, false);
  run(0);
  run(1);
  run(0);
  run(1);
  EXPECT_EQ(written(), "f    // 64\ng    // 64\ng -- f    // 2\n");
}

TEST_F(CgraphTest, OneConflictPerVertexPerReReference) {
  // f's block, then three blocks of g and one of h, then f's block again: g counts once.
  start({{"f", "a.c", 64}, {"g", "b.c", 128}, {"h", "c.c", 64}});
  run(0);
  run(1, 0);
  cgraph_access(at(1) + 32);
  cgraph_access(at(1) + 64);
  run(2);
  run(0);
  EXPECT_EQ(cgraph_conflict_count(0, 1), 1u);
  EXPECT_EQ(cgraph_conflict_count(0, 2), 1u);
  EXPECT_EQ(cgraph_conflict_count(1, 2), 0u);
  // g's block 0 again: f and h were used since. Then a new block of g and block 0 again: only
  // g's own block lies between, and a function never conflicts with itself.
  run(1, 0);
  cgraph_access(at(1) + 96);
  cgraph_access(at(1));
  EXPECT_EQ(cgraph_conflict_count(1, 1), 0u);
  EXPECT_EQ(cgraph_conflict_count(0, 1), 2u);
  EXPECT_EQ(cgraph_conflict_count(1, 2), 1u);
}

TEST_F(CgraphTest, EdgesByWeightThenInGenerationOrder) {
  // Edges made in the order (2,0) weight 1, (1,0) weight 2, (3,1) weight 1, (3,2) weight 1.
  start({{"a", "", 32}, {"b", "", 32}, {"c", "", 32}, {"d", "", 32}, {"e", "", 32}});
  cgraph_add_conflict(0, 2);
  cgraph_add_conflict(0, 1);
  cgraph_add_conflict(1, 0);
  cgraph_add_conflict(3, 2);
  cgraph_add_conflict(1, 3);
  const std::string text = written();
  const size_t edges = text.find("  <Edges>\n");
  ASSERT_NE(edges, std::string::npos);
  EXPECT_EQ(text.substr(edges),
            "  <Edges>\n"
            "    <Edge weight=\"2.0\" src_id=\"1\" dst_id=\"0\"/>\n"
            "    <Edge weight=\"1.0\" src_id=\"2\" dst_id=\"0\"/>\n"
            "    <Edge weight=\"1.0\" src_id=\"3\" dst_id=\"1\"/>\n"
            "    <Edge weight=\"1.0\" src_id=\"3\" dst_id=\"2\"/>\n"
            "  </Edges>\n"
            "</ProgramCacheConflictGraph>\n");
  // e (id 4) has no edge and is not written; the others are, by id.
  EXPECT_EQ(text.find("name=\"e\""), std::string::npos);
  EXPECT_LT(text.find("name=\"a\""), text.find("name=\"d\""));
  EXPECT_EQ(cgraph_edge_count(), 4u);
}

TEST_F(CgraphTest, CapacityOfFourKeepsThreeBlocks) {
  start({{"f", "a.c", 256}, {"g", "b.c", 64}}, 4 * 32);
  EXPECT_EQ(cgraph_capacity(), 0u);  // made at the first access
  run(0, 0);
  cgraph_access(at(0) + 32);
  cgraph_access(at(0) + 64);
  EXPECT_EQ(cgraph_capacity(), 4u);
  EXPECT_EQ(cgraph_resident(), 3u);
  run(1);  // the fourth block evicts f's block 0
  EXPECT_EQ(cgraph_resident(), 3u);
  run(0, 0);  // a new block again, not a re-reference: no conflict
  EXPECT_EQ(cgraph_edge_count(), 0u);
  EXPECT_EQ(cgraph_resident(), 3u);
  run(1);  // g's block is still resident: re-referenced after f's blocks
  EXPECT_EQ(cgraph_conflict_count(0, 1), 1u);
}

TEST_F(CgraphTest, OwnersReferencedOnlyUnderProfiling) {
  // f and g run before profiling starts; then h. f's block re-referenced under profiling
  // conflicts with h but not with g (never referenced under profiling).
  start({{"f", "a.c", 64}, {"g", "b.c", 64}, {"h", "c.c", 64}});
  prof_enabled = 0;
  run(0);
  run(1);
  run(0);  // re-reference without profiling: nothing counted, f becomes most recent
  EXPECT_EQ(cgraph_edge_count(), 0u);
  EXPECT_EQ(cgraph_vertices()[0].referenced, 0u);
  prof_enabled = 1;
  run(1);  // g's block re-referenced: f was never referenced, so no conflict; g is now
  EXPECT_EQ(cgraph_edge_count(), 0u);
  run(2);
  run(0);  // f: g and h used since, both referenced now
  EXPECT_EQ(cgraph_conflict_count(0, 1), 1u);
  EXPECT_EQ(cgraph_conflict_count(0, 2), 1u);
}

TEST_F(CgraphTest, AddressesOutsideEveryFunctionBelongToUnknown) {
  start({{"f", "a.c", 64}, {nullptr, "", 64}});
  cgraph_access(0x9000);  // no reference yet: the current vertex comes from the address
  run(0);
  run(1);  // a function without a name
  cgraph_reference(0x9000);
  cgraph_access(0x9000);
  const std::vector<CgraphVertex>& v = cgraph_vertices();
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[1].name, "unknown");
  EXPECT_EQ(v[2].name, "unknown");
  EXPECT_EQ(v[2].file, "unknown");
  EXPECT_EQ(cgraph_conflict_count(2, 0), 1u);
  EXPECT_EQ(cgraph_conflict_count(2, 1), 1u);
}

TEST_F(CgraphTest, EachWriteTakesTheConflictsOfTheMoment) {
  start({{"f", "a.c", 64}, {"g", "b.c", 64}});
  cgraph_add_conflict(0, 1);
  EXPECT_NE(written().find("weight=\"1.0\""), std::string::npos);
  cgraph_add_conflict(0, 1);
  EXPECT_NE(written().find("weight=\"2.0\""), std::string::npos);
}

// Names of C++ functions and file names with XML's special characters.
TEST_F(CgraphTest, NamesAreEscapedAndTheGraphIsWellFormed) {
  start({{"operator<", "a<b>&\"c\".cpp", 64}, {"operator&&", "it's.cpp", 64}, {"operator>>=", "x.cpp", 32}});
  run(0);
  run(1);
  run(2);
  run(0);
  const std::string text = written();
  EXPECT_NE(text.find("name=\"operator&lt;\""), std::string::npos) << text;
  EXPECT_NE(text.find("filename=\"a&lt;b&gt;&amp;&quot;c&quot;.cpp\""), std::string::npos) << text;
  EXPECT_NE(text.find("name=\"operator&amp;&amp;\""), std::string::npos) << text;
  if (!ktest::have_tool("xmllint")) GTEST_SKIP() << "xmllint not installed";
  char path[] = "/tmp/cgraph-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  std::FILE* f = fdopen(fd, "w");
  std::fputs(text.c_str(), f);
  std::fclose(f);
  EXPECT_EQ(std::system((std::string("xmllint --noout ") + path).c_str()), 0) << text;
  std::remove(path);
}

TEST_F(CgraphTest, TraceNamesTheCurrentVertex) {
  start({{"f", "a.c", 64}, {"g", "b.c", 64}});
  cgraph_reference(at(1));
  core_cycle_count = 12;
  testing::internal::CaptureStderr();
  cgraph_trace();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cycle         12: 00000001\n");
  core_cycle_count = 0;
}

}  // namespace
