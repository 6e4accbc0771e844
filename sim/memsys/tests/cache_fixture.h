// The start of every cache test: a cleared engine and no memory profiling, no caches, the default
// access paths and configuration; everything the test made is freed afterwards.
#pragma once

#include <gtest/gtest.h>

#include "sim/engine/engine_state.h"
#include "sim/memsys/cache.h"
#include "sim/memsys/mem_model.h"
#include "sim/testsupport/engine_fixture.h"

class CacheFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ksim_test::reset_engine(ISA_CFG_K3000);
    mem_set_profiling(0, 0, 0, nullptr, 0);
    cache_system_reset();
  }
  void TearDown() override {
    cache_system_reset();
    ksim_test::reset_engine(0);
  }
};
