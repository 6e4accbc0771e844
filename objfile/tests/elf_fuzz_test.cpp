// Truncated and corrupted files give the model's errors: no crash, no hang, no huge allocation,
// and no read beyond the data that the byte streams would have to report.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "base/DATA_MAP/data_map.h"
#include "base/DIAG/diag.h"
#include "base/FILEIO/fhm.h"
#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/elf_section.h"
#include "objfile/tests/of_test_util.h"

using namespace OFE;

namespace {

// Reads everything a user of the model would: names, types, addresses and every byte of data,
// then the text dump and a full save.
void exercise(const std::string& path, const std::string& out) {
  OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(path.c_str());
  if (!of) return;
  OF_SECTION_TABLE* t = of->section_table();
  for (unsigned i = 0; i < t->scnnum(); ++i) {
    OF_SECTION* s = t->section(i);
    ASSERT_NE(s, nullptr);
    (void)s->name();
    (void)s->run_addr();
    if (s->initialized()) {
      DATA_MAP& d = s->raw_data_map();
      std::string buf(d.size(), '\0');
      d.seek(0);
      if (d.size()) d.read(&buf[0], d.size());
    }
  }
  FHM_FILE* null = fhm_open("/dev/null", "w");
  of->save_text(null);
  of->save_xml(null);
  fhm_close(null);
  of->save_obj(out.c_str());
  delete of;
}

// Mutates a real file `rounds` times: truncations, then bytes changed in the ELF header, in the
// section header table and anywhere.
void fuzz(const std::string& seed_file, int rounds, unsigned seed) {
  SCOPED_TRACE(seed_file);
  const std::string original = oftest::read_file(seed_file);
  ASSERT_GT(original.size(), 200u);
  std::mt19937 rng(seed);
  const std::string dir = oftest::temp_dir();
  const std::string path = dir + "/fuzz.o", out = dir + "/fuzz_out.o";
  // Where the interesting bytes are: the ELF header and the section header table.
  bool big = original[5] == 2;
  unsigned long shoff = 0;
  for (int i = 0; i < 4; ++i)
    shoff |= static_cast<unsigned long>(static_cast<unsigned char>(original[32 + i])) << (big ? 24 - 8 * i : 8 * i);
  int errors_before = DIAGNOSTIC::get_error_count();
  int with_errors = 0;
  for (int round = 0; round < rounds; ++round) {
    std::string data = original;
    int kind = round % 4;
    if (kind == 0) {
      data.resize(rng() % data.size());  // truncation
    } else {
      int n = 1 + rng() % 8;
      for (int k = 0; k < n; ++k) {
        size_t pos;
        if (kind == 1) pos = rng() % 52;
        else if (kind == 2 && shoff < data.size()) pos = shoff + rng() % (data.size() - shoff);
        else pos = rng() % data.size();
        unsigned char v = static_cast<unsigned char>(rng());
        if (rng() % 3 == 0) v = 0xff;
        data[pos] = static_cast<char>(v);
      }
    }
    oftest::write_file(path, data);
    SCOPED_TRACE(round);
    exercise(path, out);
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(path.c_str());
    if (!of || of->error_is_set()) ++with_errors;
    delete of;
  }
  EXPECT_GT(with_errors, rounds / 6);
  // The model checked every size and offset itself: no byte stream had to report an overrun.
  EXPECT_EQ(DIAGNOSTIC::get_error_count(), errors_before);
}

}  // namespace

TEST(ElfFuzz, MutatedObjectGivesErrorsNotCrashes) {
  std::string seed_file;
  for (const oftest::COMPILER& c : oftest::compilers())
    if (std::string(c.label) == "gcc_m32") seed_file = oftest::build_object(c);
  if (seed_file.empty()) GTEST_SKIP() << "no compiler for 32-bit objects";
  fuzz(seed_file, 300, 12345);
}

TEST(ElfFuzz, MutatedBigEndianKorrinProgramGivesErrorsNotCrashes) {
  std::string seed_file;
  for (const std::string& p : oftest::korrin_programs())
    if (p.find("-be/") != std::string::npos) seed_file = p;
  if (seed_file.empty()) GTEST_SKIP() << "no big-endian Korrin program";
  fuzz(seed_file, 150, 777);
}
