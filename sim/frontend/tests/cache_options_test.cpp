// The cache options acting on whole runs of small programs: the report sections each cache adds,
// the second-level banks, the Quellan switches, the periodic invalidation of -pemmet (the same on
// every run, in every loop), the invalidation event points, the power-down table and the miss trace.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/frontend/tests/run_simulator.h"

namespace {

// KORRIN_SHARED_DIR must be a string literal macro or convertible to std::string. For example,
// ("k3000-le", "hello") gives <shared dir>/programs/k3000-le/hello.out.
std::string program(const char* folder, const char* name) {
  return std::string(KORRIN_SHARED_DIR) + "/programs/" + folder + "/" + name + ".out";
}

// Each run gets a directory of its own, so files one run writes there cannot reach the next. The
// directory is gone when the result comes back: tests can use only the status and the texts held
// in it, not files the run left. The removal is checked with EXPECT because ASSERT cannot be used
// in a function that returns a value.
simtest::RunResult run(std::vector<std::string> args) {
  const std::string dir = simtest::make_temp_dir();
  simtest::RunResult r = simtest::run_simulator(args, dir);
  const std::string cleanup = "rm -rf " + dir;
  EXPECT_EQ(std::system(cleanup.c_str()), 0);
  return r;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The number after a report label ("    invalidates:       %10u").
unsigned long counter(const std::string& text, const std::string& section, const std::string& label) {
  // The caches' sections share the same labels, so the search for the label starts at the
  // section's heading and takes the first one after it. If the heading is absent, the inner find
  // gives npos, the outer one then finds nothing, and the result is ~0ul.
  const size_t at = text.find(label, text.find(section));
  if (at == std::string::npos) return ~0ul;
  // stoul skips the padding blanks of the %10u field and stops at the first character that is no
  // digit. It throws if no number follows the label.
  return std::stoul(text.substr(at + label.size()));
}

TEST(CacheOptions, EachCacheAddsItsSection) {
  struct Case {
    std::vector<std::string> options;
    // The sections expected in the report, in the order instruction, data, second level; a false
    // entry requires that the heading is absent.
    bool instruction, data, second;
  } cases[] = {
      {{}, false, false, false},
      {{"-icache", "4K", "32", "1"}, true, false, false},
      {{"-dcache", "4K", "32", "2", "nwa"}, false, true, false},
      {{"-l2cache", "16K", "64", "4"}, false, false, true},
      {{"-icache", "1K", "32", "1", "-dcache", "1K", "32", "1", "wa", "-l2cache", "16K", "64", "4"}, true, true, true},
      // Banks: bank 0 is the second-level cache; without bank 0 there is none.
      {{"-l2cache1", "16K", "64", "4", "-dcache", "1K", "32", "1", "wa"}, false, true, false},
      {{"-l2cache0", "16K", "64", "4", "-l2cache2", "8K", "32", "4", "-dcache", "1K", "32", "1", "wa"}, false, true, true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    // The program goes last, behind its options. In the case without options it therefore becomes
    // args[0], and the failure messages below show its path instead of an option.
    args.push_back(program("k3000-le", "hello"));
    const simtest::RunResult r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "Hello from Korrin!\n"));
    EXPECT_EQ(has(r.out, "  Instruction cache statistics:\n"), c.instruction) << args[0];
    EXPECT_EQ(has(r.out, "  Data cache statistics:\n"), c.data) << args[0];
    EXPECT_EQ(has(r.out, "  L2 cache statistics:\n"), c.second) << args[0];
    EXPECT_TRUE(has(r.out, "  Interrupt Statistics:\n"));
  }
}

TEST(CacheOptions, SecondLevelMissesOfTheFirstLevelsAreCounted) {
  // Both first-level caches have 32 sets of one line (1024 / 32), small enough that even this
  // short program misses in each.
  const simtest::RunResult r = run({"-icache", "1K", "32", "1", "-dcache", "1K", "32", "1", "wa", "-l2cache", "16K",
                                    "64", "4", program("k3000-le", "hello")});
  ASSERT_EQ(r.status, 0) << r.err;
  const unsigned long i_misses = counter(r.out, "Instruction cache statistics", "    misses:            ");
  const unsigned long d_misses = counter(r.out, "Data cache statistics", "    misses:            ");
  const unsigned long l2_refs = counter(r.out, "L2 cache statistics", "    cache references:  ");
  EXPECT_GT(i_misses, 0ul);
  EXPECT_GT(d_misses, 0ul);
  // The equality holds only if each first-level miss makes exactly one second-level reference and
  // nothing else is counted there.
  EXPECT_EQ(l2_refs, i_misses + d_misses);
}

TEST(CacheOptions, QuellanPathsNeedFourWaysAndFourSets) {
  const std::string hello = program("k3000-le", "hello");
  // 16K with 64-byte lines and 2 ways has 128 sets, so only the associativity breaks the rule
  // here.
  simtest::RunResult r = run({"-quellan_l2_lru_bug", "-l2cache", "16K", "64", "2", hello});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: the Quellan second-level cache model needs a 4-way cache of at least 4 sets\n");
  EXPECT_EQ(r.out, "");
  // 512 / (64 x 4) = 2 sets: the ways are right and the set count is too low.
  r = run({"-quellan_l2_sram_bug", "-l2cache", "512", "64", "4", hello});  // two sets
  EXPECT_EQ(r.status, 1);
  // A switch given after the only cache installs nothing: the default paths serve any geometry.
  r = run({"-q", "-l2cache", "16K", "64", "2", "-quellan_l2_lru_bug", hello});
  EXPECT_EQ(r.status, 0) << r.err;
  // Both switches stand before the cache and the geometry fits: 4 ways and 16384 / (64 x 4) = 64
  // sets. The output must be the program's own text alone.
  r = run({"-q", "-quellan_l2_lru_bug", "-quellan_l2_sram_bug", "-icache", "1K", "32", "1", "-dcache", "1K", "32", "1",
           "wa", "-l2cache", "16K", "64", "4", hello});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Hello from Korrin!\n");
}

TEST(CacheOptions, PeriodicInvalidationIsTheSameOnEveryRun) {
  // The interval has a spread and the last three values are random, so equal output requires
  // random choices that repeat from one process to the next.
  const std::vector<std::string> args = {"-q", "-pemmet", "-dcache", "4K", "32", "2", "wa", "-invalidate", "dcache",
                                         "2000+-500", "random", "random", "random", program("k5000-le", "hello")};
  const simtest::RunResult a = run(args);
  const simtest::RunResult b = run(args);
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.out, b.out);
  EXPECT_TRUE(has(a.out, "Invalidation at cycle          0\n")) << a.out;  // due at once, in the reset
  EXPECT_TRUE(has(a.out, "Hello from Korrin!\n"));
  // Without -pemmet the schedule never runs, and the run says so once.
  std::vector<std::string> quiet = args;
  // Drops element 1, -pemmet, and leaves the rest alone. This depends on the order of args above:
  // -q must stay at index 0 and -pemmet at index 1.
  quiet.erase(quiet.begin() + 1);
  const simtest::RunResult q = run(quiet);
  EXPECT_EQ(q.out, "Hello from Korrin!\n");
  EXPECT_EQ(q.err, "Warning: -invalidate has no effect without -pemmet\n");
}

// The schedule runs in the cycle loops of the first and second fixed-point generations as in the
// others and in -fast: an invalidation at core cycles 0 (in the reset), 20, 40, ... for as long as
// the run lasts.
TEST(CacheOptions, PeriodicInvalidationRunsOnTheScheduleInEveryLoop) {
  const char* const heading = "Invalidation at cycle ";
  for (const char* folder : {"k1000-le", "k3000-le", "k3000-le -fast"}) {
    SCOPED_TRACE(folder);
    // A bare folder name such as k1000-le has 8 characters; anything longer carries the " -fast"
    // suffix. The program path below takes just the first 8, so a new entry must keep that length.
    const bool fast = std::string(folder).size() > 8;
    std::vector<std::string> args = {"-q", "-pemmet", "-dcache", "4K", "32", "2", "wa", "-invalidate", "dcache",
                                     "20", "random", "4", "consecutive",
                                     program(std::string(folder).substr(0, 8).c_str(), "hello")};
    if (fast) args.insert(args.begin(), "-fast");
    const simtest::RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    unsigned long lines = 0;
    for (size_t at = r.out.find(heading); at != std::string::npos; at = r.out.find(heading, at + 1)) {
      // The line with index n must name cycle 20 x n: 0, 20, 40 and so on. A skipped, repeated or
      // late invalidation breaks the sequence, and ASSERT stops at the first one instead of
      // reporting every line after it.
      ASSERT_EQ(std::stoul(r.out.substr(at + std::string(heading).size())), 20 * lines) << r.out.substr(at, 40);
      ++lines;
    }
    // Without this a run that printed no line at all would pass the loop. More than 100 lines
    // means the schedule was still running at cycle 2000 (20 x 100).
    EXPECT_GT(lines, 100ul);
  }
}

TEST(CacheOptions, InvalidationEventPoints) {
  const std::string sort = program("k3000-le", "sort");
  const simtest::RunResult r = run({"-icache", "4K", "32", "1", "-dcache", "4K", "32", "2", "wa", "-l2cache", "16K",
                                    "64", "4", "-invalidate_l1p", "main", "-invalidate_l1d", "main", "-invalidate_l2",
                                    "main", sort});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_GT(counter(r.out, "Instruction cache statistics", "    invalidates:       "), 0ul);
  EXPECT_GT(counter(r.out, "Data cache statistics", "    invalidates:       "), 0ul);
  EXPECT_GT(counter(r.out, "L2 cache statistics", "    invalidates:       "), 0ul);
  // The control run has the same caches and program but no event points: its count of 0 shows that
  // the second-level invalidations above come from the option.
  const simtest::RunResult plain =
      run({"-icache", "4K", "32", "1", "-dcache", "4K", "32", "2", "wa", "-l2cache", "16K", "64", "4", sort});
  EXPECT_EQ(counter(plain.out, "L2 cache statistics", "    invalidates:       "), 0ul);
}

TEST(CacheOptions, PowerDownSectionAndMissTrace) {
  simtest::RunResult r = run({"-dcache", "1K", "32", "1", "wa", "-l2cache", "16K", "64", "4", "-l2_power_down", "1K",
                              "8", "100", "5", program("k3000-le", "hello")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "\n    L2 power down stats:\n       References to L2 blocks powered up:   "));
  // Here -q leaves out the report, yet the trace lines still have to appear on the standard
  // output. Instruction misses, data read misses and data write misses each have their own prefix.
  r = run({"-q", "-miss_trace", "-prof", "-icache", "1K", "32", "1", "-dcache", "1K", "32", "1", "wa",
           program("k3000-le", "hello")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "i miss = ")) << r.out.substr(0, 400);
  EXPECT_TRUE(has(r.out, "d r miss = "));
  EXPECT_TRUE(has(r.out, "d w miss = "));
}

}  // namespace
