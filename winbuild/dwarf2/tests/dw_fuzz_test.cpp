// Mutation fuzzing of the DWARF 2 readers: mutants of the hand-written
// sections inside a COFF file are read, queried, dumped, finalized and
// written in a child process; a reported error may end the child, a crash,
// a sanitizer report or a hang may not.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "winbuild/coff/tests/coff_test_util.h"
#include "winbuild/coff/tests/fuzz_util.h"
#include "winbuild/dwarf2/debug_info.h"
#include "winbuild/dwarf2/tests/dw_test_util.h"
#include "winbuild/loader/dwarf_debug.h"

using namespace VARNEL;

namespace {

// Takes one mutant through the whole life of a file: open, query, dump, finalize, save, reopen.
// The order matters, since write() builds the sections from the entry trees and write_file() then
// saves them to out.
void exercise(const std::string& in, const std::string& out) {
  COFF_FILE f;
  // A mutant the COFF reader rejects counts as survived; there is nothing further to query.
  if (f.open(in.c_str(), false) != 0) return;
  DWARF_DEBUG* d = f.dwarf();
  SLIST list(nullptr);
  d->collect_functions(list);
  for (SLIST::NODE* n = list.begin(); n; n = n->next) {
    DWARF_SYMBOL* s = static_cast<DWARF_SYMBOL*>(n->item);
    uint32_t a;
    // Entries without a known address are skipped, as there is no position to look up for them.
    if (s->known_address(&a)) d->source_position(a, nullptr);
  }
  SLIST branches(nullptr), entries(nullptr);
  d->collect_branches(branches);
  d->collect_address_entries(entries);
  FILE* devnull = std::fopen("/dev/null", "w");
  d->dump(devnull);
  XMLGEN x(devnull);
  d->xml(x);
  std::fclose(devnull);
  d->write(true, true);
  f.write_file(out.c_str());
  COFF_FILE g;
  // Reads the DWARF back, so that output made from damaged input also passes through the readers.
  if (g.open(out.c_str(), false) == 0) g.dwarf();
}

TEST(VarnelDwarfFuzz, MutantsAreReadWithoutCrashOrHang) {
  coff_test::TempDir dir;
  // The fixed seed repeats the same draws on each run. Both byte orders share the generator, so an
  // added or removed draw changes every later mutant.
  std::mt19937 rng(4711);
  const char* sections[] = {".debug_abbrev", ".debug_info", ".debug_line", ".debug_frame", ".debug_str"};
  int failures = 0;
  for (bool big : {false, true}) {
    int count = fuzz::mutant_count(80);
    for (int i = 0; i < count; ++i) {
      const char* name = sections[rng() % 5];
      // The sample is looked up without the leading dot: ".debug_line" becomes "debug_line".
      std::vector<uint8_t> original = dw_test::sample_section(big, std::string(name).substr(1));
      std::map<std::string, std::vector<uint8_t>> replaced{{name, fuzz::mutate(original, rng)}};
      std::string in = dir.file("m.out"), out = dir.file("w.out");
      coff_test::write_bytes(in, dw_test::dwarf_program(big, false, rng() % 2, replaced).bytes());
      std::string why;
      if (!fuzz::survives([&] { exercise(in, out); }, 20, &why)) {
        // For example, big-endian mutant 7 is kept as varnel-dwarf-fuzz-1-7.out. The copy is
        // needed because the next mutant overwrites m.out.
        std::string keep = "/tmp/varnel-dwarf-fuzz-" + std::to_string(big) + "-" + std::to_string(i) + ".out";
        coff_test::write_bytes(keep, coff_test::read_bytes(in));
        ADD_FAILURE() << "mutant " << i << " of " << name << ": " << why << " (kept in " << keep << ")";
        // Counted over both byte orders: the sixth failure ends the test.
        if (++failures > 5) return;
      }
    }
  }
}

}  // namespace
