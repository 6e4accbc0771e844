#include <gtest/gtest.h>

#include "sim/testsupport/encoder.h"
#include "sim/testsupport/engine_fixture.h"

using ksim_test::EngineTest;

TEST_F(EngineTest, MvkOnSideBDecodes) {
  PredecodedInstruction& r = decode_word(enc::mvk_s(1, 3, -5));
  EXPECT_EQ(r.insn_id, 0x0DE);
  EXPECT_EQ(r.unit_bits, 0x80u);
  EXPECT_EQ(r.const2, 0xFFFFFFFBu);
  EXPECT_EQ(r.dst, &reg_file[32 + 3]);
  EXPECT_EQ(r.write_bits, 1u << 3);
  EXPECT_EQ(r.predicate, pred_group_plain[0]);
}
