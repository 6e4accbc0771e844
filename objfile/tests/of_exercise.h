#pragma once
// What the reader tests do with a file of doubtful bytes: read what a user of the model would and
// dump it, so that every check of the reader is passed through.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/DATA_MAP/data_map.h"
#include "base/DIAG/diag.h"
#include "base/FILEIO/fhm.h"
#include "objfile/OBJEDIT04/object_file.h"
#include "objfile/OBJEDIT04/of_section.h"
#include "objfile/tests/of_test_util.h"

namespace oftest {

// Every section's name, addresses, size and bytes.
inline void read_sections(OFE::OBJECT_FILE* of) {
  OFE::OF_SECTION_TABLE* t = of->section_table();
  for (unsigned i = 0; i < t->scnnum(); ++i) {
    OFE::OF_SECTION* s = t->section(i);
    ASSERT_NE(s, nullptr);
    (void)s->name();
    (void)s->run_addr();
    (void)s->size();
    if (s->initialized()) {
      DATA_MAP& d = s->raw_data_map();
      std::string buf(d.size(), '\0');
      d.seek(0);
      if (d.size()) d.read(&buf[0], d.size());
    }
  }
}

// The text and XML dumps, into /dev/null.
inline void dump_to_null(OFE::OBJECT_FILE* of) {
  FHM_FILE* null = fhm_open("/dev/null", "w");
  of->save_text(null);
  of->save_xml(null);
  fhm_close(null);
}

// Byte ranges [begin, end) of a file where mutations are aimed (clipped to the data).
typedef std::vector<std::pair<size_t, size_t>> REGIONS;

// One mutation for round `round`: the rounds take the kinds in turn, a truncation, then 1 to 8
// bytes changed (a third of them to 0xff) inside each region in order, then anywhere.
inline std::string mutate(const std::string& original, std::mt19937& rng, int round, const REGIONS& regions) {
  std::string data = original;
  const size_t kind = static_cast<size_t>(round) % (regions.size() + 2);
  if (kind == 0) {
    data.resize(rng() % data.size());
    return data;
  }
  const int n = 1 + rng() % 8;
  for (int k = 0; k < n; ++k) {
    size_t pos;
    const std::pair<size_t, size_t>* r = kind <= regions.size() ? &regions[kind - 1] : nullptr;
    const size_t end = r ? std::min(r->second, data.size()) : 0;
    if (r && r->first < end)
      pos = r->first + rng() % (end - r->first);
    else
      pos = rng() % data.size();
    unsigned char v = static_cast<unsigned char>(rng());
    if (rng() % 3 == 0) v = 0xff;
    data[pos] = static_cast<char>(v);
  }
  return data;
}

// Runs `rounds` mutations of `original` through exercise(path of the mutated file, path to save
// to) and answers in how many of them the reader reported an error. The reader must have checked
// every count and offset itself: no byte stream may have had to report reading past its end.
template <class F>
int fuzz_rounds(const std::string& original, unsigned seed, int rounds, const REGIONS& regions, F exercise) {
  std::mt19937 rng(seed);
  const std::string path = temp_dir() + "/fuzz.o", out = temp_dir() + "/fuzz_out.o";
  const int errors_before = DIAGNOSTIC::get_error_count();
  int with_errors = 0;
  for (int round = 0; round < rounds; ++round) {
    write_file(path, mutate(original, rng, round, regions));
    SCOPED_TRACE(round);
    exercise(path, out);
    OFE::OBJECT_FILE* of = OFE::OBJECT_FILE::new_OBJECT_FILE(path.c_str());
    if (!of || of->error_is_set()) ++with_errors;
    delete of;
  }
  EXPECT_EQ(DIAGNOSTIC::get_error_count(), errors_before);
  return with_errors;
}

}  // namespace oftest
