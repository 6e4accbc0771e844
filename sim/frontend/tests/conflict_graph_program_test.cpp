// The program-cache conflict graph of whole runs: k3000-le/sort.out with a 1 KB program cache and
// -prof. The .l1p file is well-formed XML (xmllint), says the same graph as the text form, names
// functions that readelf lists as the program's function symbols, and keeps its order rules; a
// program file whose name needs escaping still gives well-formed XML; -conflict_sections gives
// sections as vertices; a quiet run writes the graph too; a file that cannot be made is reported;
// the run loops of the other generations feed the graph too.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "base/tests/run_command.h"
#include "sim/frontend/tests/run_simulator.h"
#include "tests/support/ktest.h"

namespace {

using simtest::read_file;
using simtest::run_simulator;
using simtest::shared_program;

std::string quoted(const std::string& path) {
  std::string q = "'";
  for (char c : path) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

void expect_well_formed(const std::string& path) {
  if (!ktest::have_tool("xmllint")) return;
  EXPECT_EQ(std::system(("xmllint --noout " + quoted(path)).c_str()), 0) << read_file(path);
}

struct Graph {
  std::map<std::string, uint32_t> sizes;                      // vertex name -> rounded size
  std::vector<std::tuple<std::string, std::string, uint32_t>> edges;  // src, dst, weight in file order
};

Graph parse_xml(const std::string& text) {
  Graph g;
  std::map<uint32_t, std::string> names;
  const std::regex vertex(R"re(    <Vertex filename="[^"]*" name="([^"]*)" id="(\d+)" size="(\d+)"/>)re");
  const std::regex edge(R"re(    <Edge weight="(\d+)\.0" src_id="(\d+)" dst_id="(\d+)"/>)re");
  std::istringstream in(text);
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_match(line, m, vertex)) {
      names[std::stoul(m[2])] = m[1];
      g.sizes[m[1]] = std::stoul(m[3]);
    } else if (std::regex_match(line, m, edge)) {
      const uint32_t src = std::stoul(m[2]), dst = std::stoul(m[3]);
      EXPECT_GT(src, dst) << line;
      EXPECT_TRUE(names.count(src) && names.count(dst)) << line;
      g.edges.emplace_back(names[src], names[dst], std::stoul(m[1]));
    }
  }
  return g;
}

Graph parse_text(const std::string& text) {
  Graph g;
  const std::regex vertex(R"re((\S+)    // (\d+))re");
  const std::regex edge(R"re((\S+) -- (\S+)    // (\d+))re");
  std::istringstream in(text);
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_match(line, m, edge))
      g.edges.emplace_back(m[1], m[2], std::stoul(m[3]));
    else if (std::regex_match(line, m, vertex))
      g.sizes[m[1]] = std::stoul(m[2]);
    else
      ADD_FAILURE() << "unexpected line: " << line;
  }
  return g;
}

const std::vector<std::string> kCache = {"-icache", "1K", "32", "1"};

std::vector<std::string> args(std::vector<std::string> front, const std::vector<std::string>& back) {
  front.insert(front.end(), back.begin(), back.end());
  return front;
}

TEST(ConflictGraphProgram, SortGraphInXmlAndTextAgree) {
  const std::string dir = simtest::make_temp_dir();
  const std::string program = shared_program("k3000-le", "sort.out");
  // The report writes the graph.
  const auto xml = run_simulator(
      args(kCache, {"-prof", "-conflict_graph", "-xml", "-prefix", dir + "/x", program}), dir);
  ASSERT_EQ(xml.status, 0) << xml.err;
  const std::string expected = read_file(std::string(KORRIN_SHARED_DIR) + "/programs/expected/sort.stdout");
  EXPECT_NE(xml.out.find(expected), std::string::npos) << xml.out;
  EXPECT_NE(xml.out.find("Simulation done:"), std::string::npos);
  const std::string text = read_file(dir + "/x.l1p");
  EXPECT_EQ(text.rfind("<?program_cache_conflict_graph version=\"1\"?>\n<ProgramCacheConflictGraph outfile=\"" +
                           program + "\" segment_size=\"1024\" block_size=\"32\" >\n",
                       0),
            0u)
      << text;
  expect_well_formed(dir + "/x.l1p");
  const Graph g = parse_xml(text);
  ASSERT_FALSE(g.edges.empty()) << text;

  // Largest weight first; every vertex written has an edge.
  std::set<std::string> ends;
  for (size_t i = 0; i < g.edges.size(); ++i) {
    if (i) {
      EXPECT_GE(std::get<2>(g.edges[i - 1]), std::get<2>(g.edges[i]));
    }
    ends.insert(std::get<0>(g.edges[i]));
    ends.insert(std::get<1>(g.edges[i]));
  }
  std::set<std::string> vertices;
  for (const auto& [name, size] : g.sizes) {
    vertices.insert(name);
    EXPECT_EQ(size % 32, 0u) << name;
  }
  EXPECT_EQ(vertices, ends);
  EXPECT_TRUE(vertices.count("main")) << text;
  // qsort (library code without debug information: "unknown") calls cmp_int through a register:
  // only the call discovery of register branches makes cmp_int current.
  EXPECT_TRUE(vertices.count("cmp_int")) << text;
  EXPECT_TRUE(vertices.count("unknown")) << text;

  // Every named vertex is a function symbol of the program (readelf as the oracle).
  if (ktest::have_tool("readelf")) {
    const std::string symbols = run_command("readelf -sW " + quoted(program));
    for (const std::string& name : vertices) {
      if (name == "unknown") continue;
      EXPECT_TRUE(std::regex_search(symbols, std::regex(" FUNC +\\S+ +\\S+ +\\S+ " + name + "\n"))) << name;
    }
  }

  // The text form of a quiet run: the same vertices and edges.
  const auto plain = run_simulator(args(kCache, {"-q", "-prof", "-conflict_graph", "-prefix", dir + "/t", program}), dir);
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out, expected);
  const Graph t = parse_text(read_file(dir + "/t.l1p"));
  EXPECT_EQ(t.sizes, g.sizes);
  EXPECT_EQ(t.edges, g.edges);
}

TEST(ConflictGraphProgram, ProgramNameNeedingEscapesGivesWellFormedXml) {
  const std::string dir = simtest::make_temp_dir();
  const std::string copy = dir + "/a&b<c>'d\".out";
  simtest::write_file(copy, read_file(shared_program("k3000-le", "sort.out")));
  const auto run = run_simulator(args(kCache, {"-q", "-prof", "-conflict_graph", "-xml", "-prefix", dir + "/e", copy}), dir);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string text = read_file(dir + "/e.l1p");
  EXPECT_NE(text.find("outfile=\"" + dir + "/a&amp;b&lt;c&gt;&apos;d&quot;.out\""), std::string::npos) << text;
  expect_well_formed(dir + "/e.l1p");
}

TEST(ConflictGraphProgram, SectionsAreTheVerticesWithConflictSections) {
  const std::string dir = simtest::make_temp_dir();
  const auto run = run_simulator(
      args(kCache, {"-q", "-prof", "-conflict_sections", "-xml", "-prefix", dir + "/s", shared_program("k3000-le", "sort.out")}),
      dir);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string text = read_file(dir + "/s.l1p");
  expect_well_formed(dir + "/s.l1p");
  EXPECT_NE(text.find("<Vertex filename=\"\" name=\".text\" id="), std::string::npos) << text;
}

TEST(ConflictGraphProgram, AFileThatCannotBeMadeIsReportedAndFailsTheRun) {
  const std::string dir = simtest::make_temp_dir();
  const auto run = run_simulator(
      args(kCache, {"-q", "-prof", "-conflict_graph", "-prefix", dir + "/none/h", shared_program("k3000-le", "hello.out")}),
      dir);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("Cannot open " + dir + "/none/h.l1p for writing!\n"), std::string::npos) << run.err;
}

// The other generations' run loops (the first fixed-point generation, Ferrin, Lumet) feed the graph
// as well: sort's two functions and the library code all conflict.
class ConflictGraphGenerations : public ::testing::TestWithParam<const char*> {};

TEST_P(ConflictGraphGenerations, SortFunctionsConflictWithTheLibrary) {
  const std::string dir = simtest::make_temp_dir();
  const auto run = run_simulator(
      args(kCache, {"-q", "-prof", "-conflict_graph", "-prefix", dir + "/g", shared_program(GetParam(), "sort.out")}), dir);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, read_file(std::string(KORRIN_SHARED_DIR) + "/programs/expected/sort.stdout"));
  const Graph g = parse_text(read_file(dir + "/g.l1p"));
  std::set<std::string> pairs;
  for (const auto& [src, dst, weight] : g.edges) pairs.insert(src + " -- " + dst);
  EXPECT_EQ(pairs, (std::set<std::string>{"unknown -- main", "unknown -- cmp_int"}));
}

INSTANTIATE_TEST_SUITE_P(Programs, ConflictGraphGenerations, ::testing::Values("k1000-le", "k5000plus-le", "k7000-le"));

}  // namespace
