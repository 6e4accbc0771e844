// Mutated VX-COFF files: truncated, with bytes changed in the headers, the section headers or
// anywhere. The reader answers with its errors: no crash, no hang, no read beyond the data that a
// byte stream would have to report.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "base/DATA_MAP/data_map.h"
#include "base/DIAG/diag.h"
#include "base/FILEIO/fhm.h"
#include "objfile/OBJEDIT04/of_build_attr.h"
#include "objfile/OBJEDIT04/of_dispflags.h"
#include "objfile/OBJEDIT04/of_group.h"
#include "objfile/tests/of_exercise.h"
#include "objfile/vxcoff/tests/vxcoff_test_util.h"
#include "objfile/vxcoff/vxcoff_lnno.h"
#include "objfile/vxcoff/vxcoff_reloc.h"
#include "objfile/vxcoff/vxcoff_section.h"
#include "objfile/vxcoff/vxcoff_symbol.h"

using namespace OFE;

namespace {

// Everything a user of the model would look at, then the dumps and a full save, and the saved
// file read back.
void exercise(const std::string& path, const std::string& out) {
  OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(path.c_str());
  if (!of) return;
  oftest::read_sections(of);
  OF_SECTION_TABLE* t = of->section_table();
  OF_SYMBOL_TABLE* st = of->symbol_table();
  for (unsigned i = 0; i < t->scnnum(); ++i) {
    OF_SECTION* s = t->section(i);
    if (OF_RELOC_TABLE* rt = s->reloc_table(0))
      for (unsigned k = 0; k < rt->relnum(); ++k)
        if (OF_RELOC* r = rt->reloc(k)) (void)r->sym_name();
    if (of->format() == OFF_VXCOFF) {
      VXCOFF_LNNO_TABLE* lt = static_cast<VXCOFF_SECTION*>(s)->lnno_table();
      for (unsigned k = 0; k < st->symnum(); k = st->next_symbol_id(k)) (void)lt->lnnonum(st->symbol(k));
    }
    if (OF_GROUP_TABLE* g = s->group_api())
      for (unsigned k = 0; k < g->memnum(); ++k) (void)g->member(k);
  }
  for (unsigned k = 0; k < st->symnum(); k = st->next_symbol_id(k))
    if (OF_SYMBOL* s = st->symbol(k)) {
      (void)s->name();
      (void)s->section();
      (void)s->size();
    }
  if (of->build_attributes_exist()) (void)of->producer_name();
  (void)of->isa_version();
  of->make_disp_flags()->set_flag("rawdata", true);
  of->set_verbose_save_text(true);
  oftest::dump_to_null(of);
  const int saved = of->save_obj(out.c_str());
  delete of;
  if (saved == 0) {
    OBJECT_FILE* again = OBJECT_FILE::new_OBJECT_FILE(out.c_str());
    if (again) {
      again->make_disp_flags();
      oftest::dump_to_null(again);
    }
    delete again;
  }
}

// Mutations aimed at the file and optional headers, the section headers and the second half of the
// file (symbols and strings), and anywhere. The sample goes without its build attributes: their
// parser is the common model's (it reports garbled attribute data as reads past the end of the
// section's bytes, which this test counts as a fault of the reader under test).
void fuzz(const vxtest::CONFIG& c, int rounds, unsigned seed) {
  SCOPED_TRACE(vxtest::config_name(c));
  const std::string original = vxfix::write_file(vxfix::sample(c.version, c.big, false));
  const size_t headers = c.version == 1 ? 48 : 50;
  const size_t section_headers = (c.version == 3 ? 48 : 40) * (c.version == 3 ? 8 : 5);
  const oftest::REGIONS regions = {
      {0, headers}, {headers, headers + section_headers}, {original.size() / 2, original.size()}};
  EXPECT_GT(oftest::fuzz_rounds(original, seed, rounds, regions, exercise), rounds / 10);
}

// KORRIN_VXCOFF_FUZZ_ROUNDS (rounds per version and byte order, 80 by default) runs it longer.
TEST(VxcoffFuzz, MutatedFilesGiveErrorsNotCrashes) {
  const char* env = std::getenv("KORRIN_VXCOFF_FUZZ_ROUNDS");
  const int rounds = env && std::atoi(env) > 0 ? std::atoi(env) : 80;
  unsigned seed = env ? 1 + static_cast<unsigned>(std::atoi(env)) : 2024;
  for (const vxtest::CONFIG& c : vxtest::configs()) fuzz(c, rounds, seed++);
}

}  // namespace
