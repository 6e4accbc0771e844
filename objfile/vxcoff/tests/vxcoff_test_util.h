#pragma once
// Helpers of the VX-COFF tests: sample files on disk, opening them through the factory, saving.

#include <gtest/gtest.h>

#include <string>

#include "objfile/OBJEDIT04/object_file.h"
#include "objfile/tests/of_test_util.h"
#include "objfile/vxcoff/tests/vxcoff_samples.h"
#include "objfile/vxcoff/vxcoff_file.h"

namespace vxtest {

struct CONFIG {
  int version;
  bool big;
};

inline const std::vector<CONFIG>& configs() {
  static const std::vector<CONFIG> all = {{1, false}, {1, true}, {2, false}, {2, true}, {3, false}, {3, true}};
  return all;
}

inline std::string config_name(const CONFIG& c) {
  return "v" + std::to_string(c.version) + (c.big ? "_be" : "_le");
}

inline std::string write_temp(const std::string& name, const std::string& bytes) {
  const std::string path = oftest::temp_dir() + "/" + name;
  oftest::write_file(path, bytes);
  return path;
}

inline std::string sample_file(const CONFIG& c) {
  return write_temp("sample_" + config_name(c) + ".out", vxfix::write_file(vxfix::sample(c.version, c.big)));
}

inline OFE::VXCOFF_FILE* open(const std::string& path) {
  OFE::OBJECT_FILE* of = OFE::OBJECT_FILE::new_OBJECT_FILE(path.c_str());
  if (!of) return nullptr;
  OFE::VXCOFF_FILE* vx = of->VXCOFF_api();
  if (!vx) delete of;
  return vx;
}

// Saves the file under a new name and answers the bytes written.
inline std::string save(OFE::OBJECT_FILE* of, const std::string& name) {
  const std::string path = oftest::temp_dir() + "/" + name;
  EXPECT_EQ(of->save_obj(path.c_str()), 0) << of->error_text();
  return oftest::read_file(path);
}

// Index of the first byte where two byte strings differ, for messages.
inline std::string first_difference(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return "bytes differ first at offset " + std::to_string(i);
  if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  return "equal";
}

}  // namespace vxtest
