// What the loader tests share: a temporary folder per test with memory attributes that let ranges
// merge, and load_program's outputs in one record.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "sim/frontend/loader.h"
#include "sim/frontend/tests/run_simulator.h"
#include "sim/memsys/mem_model.h"

namespace simtest {

struct LoadOutputs {
  uint32_t pc, little, cio, ciobuf, exit, args, args_size;
};

inline LoadOutputs load(const std::string& path, program_info* info) {
  LoadOutputs o{};
  load_program(info, path.c_str(), &o.pc, &o.little, &o.cio, &o.ciobuf, &o.exit, &o.args, &o.args_size);
  return o;
}

class LoaderTestBase : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_temp_dir();
    mem_clear_attribute_ranges();
    mem_add_attribute_range(0, 0xFFFFFFFFu, 0, 1);
  }
  void TearDown() override {
    const std::string cmd = "rm -rf " + dir_;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string dir_;
};

}  // namespace simtest
