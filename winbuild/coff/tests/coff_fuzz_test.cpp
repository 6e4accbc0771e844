// Mutation fuzzing of the COFF reader: every mutant of the sample program is
// read, walked, dumped and written in a child process; it may be refused with
// a reported error, but must not crash, trip a sanitizer or hang.
#include <gtest/gtest.h>

#include <random>

#include "winbuild/coff/coff_file.h"
#include "winbuild/coff/tests/coff_test_util.h"
#include "winbuild/coff/tests/fuzz_util.h"
#include "winbuild/coff/tests/sample_program.h"

using namespace VARNEL;

namespace {

void read_everything(const std::string& in, const std::string& out) {
  COFF_FILE f;
  f.open(in.c_str(), false);
  for (SLIST::NODE* n = f.section_list().begin(); n; n = n->next) {
    COFF_SECTION* s = COFF_FILE::section_of(n);
    s->raw_data();
    s->resolve_symbols();
  }
  COFF_SYMBOL_TABLE* t = f.symbol_table();
  for (SLIST::NODE* n = t->first(); n; n = n->next) {
    COFF_SYMBOL* s = COFF_SYMBOL_TABLE::symbol_of(n);
    if (s->is_function() && s->kind() == SYM_DEFINED) {
      SLIST lines(nullptr);
      s->collect_function_lines(lines);
      t->function_at(s->value());
    }
  }
  FILE* devnull = std::fopen("/dev/null", "w");
  f.dump(devnull);
  XMLGEN x(devnull);
  f.xml(x);
  std::fclose(devnull);
  f.write_file(out.c_str());
  f.strip_coff_debug();
  f.write_file(out.c_str());
}

TEST(VarnelCoffFuzz, MutantsAreReadWithoutCrashOrHang) {
  coff_test::TempDir dir;
  std::mt19937 rng(20240611);
  int failures = 0;
  for (bool big_host : {false, true}) {
    std::vector<uint8_t> base = coff_fixture::sample_program(big_host).bytes();
    int count = fuzz::mutant_count(120);
    for (int i = 0; i < count; ++i) {
      std::vector<uint8_t> m = fuzz::mutate(base, rng);
      std::string in = dir.file("m.out"), out = dir.file("w.out");
      coff_test::write_bytes(in, m);
      std::string why;
      if (!fuzz::survives([&] { read_everything(in, out); }, 20, &why)) {
        std::string keep = "/tmp/varnel-coff-fuzz-" + std::to_string(big_host) + "-" + std::to_string(i) + ".out";
        coff_test::write_bytes(keep, m);
        ADD_FAILURE() << "mutant " << i << ": " << why << " (kept in " << keep << ")";
        if (++failures > 5) return;
      }
    }
  }
}

}  // namespace
