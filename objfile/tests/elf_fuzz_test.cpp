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
#include "objfile/tests/of_exercise.h"
#include "objfile/tests/of_test_util.h"

using namespace OFE;

namespace {

// Reads everything a user of the model would: names, types, addresses and every byte of data,
// then the text dump and a full save.
void exercise(const std::string& path, const std::string& out) {
  OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(path.c_str());
  if (!of) return;
  oftest::read_sections(of);
  oftest::dump_to_null(of);
  of->save_obj(out.c_str());
  delete of;
}

// Mutates a real file `rounds` times: truncations, then bytes changed in the ELF header, in the
// section header table and anywhere.
void fuzz(const std::string& seed_file, int rounds, unsigned seed) {
  SCOPED_TRACE(seed_file);
  const std::string original = oftest::read_file(seed_file);
  ASSERT_GT(original.size(), 200u);
  // Where the interesting bytes are: the ELF header and the section header table.
  bool big = original[5] == 2;
  unsigned long shoff = 0;
  for (int i = 0; i < 4; ++i)
    shoff |= static_cast<unsigned long>(static_cast<unsigned char>(original[32 + i])) << (big ? 24 - 8 * i : 8 * i);
  const int with_errors = oftest::fuzz_rounds(original, seed, rounds, {{0, 52}, {shoff, original.size()}}, exercise);
  EXPECT_GT(with_errors, rounds / 6);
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
