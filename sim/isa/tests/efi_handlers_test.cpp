// The EFI instructions: their rows on every configuration, the handler each gets with and without
// an accelerator on its side, and what each hands to its side's gasket (through a recording gasket),
// whatever its condition.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/engine/decoder.h"
#include "sim/engine/engine_state.h"
#include "sim/isa/efi_handlers.h"
#include "sim/testsupport/engine_fixture.h"
#include "sim/testsupport/int_encoder.h"

namespace {

using enc::Word;

// What the handlers asked of the gasket.
struct Call {
  std::string op;
  efi_gasket* gasket;
  uint32_t a, b;
  uint32_t* dest;
};
std::vector<Call> calls;

efi_gasket* const kGasketA = reinterpret_cast<efi_gasket*>(0x1000);
efi_gasket* const kGasketB = reinterpret_cast<efi_gasket*>(0x2000);

const EfiGasketOps kRecorder = {
    [](efi_gasket* g, uint32_t command) { calls.push_back({"command", g, command, 0, nullptr}); },
    [](efi_gasket* g, uint32_t reg, uint32_t value) { calls.push_back({"word", g, reg, value, nullptr}); },
    [](efi_gasket* g, uint32_t reg, const uint32_t* pair) {
      calls.push_back({"dword " + std::to_string(pair[0]) + " " + std::to_string(pair[1]), g, reg, 0, nullptr});
    },
    [](efi_gasket* g, uint32_t* dest) { calls.push_back({"read", g, 0, 0, dest}); },
    [](efi_gasket* g, uint32_t* dest) { calls.push_back({"read pair", g, 0, 0, dest}); },
};

// The six forms, with operand fields filled in: dst 6, src2 9, src1 3 (where they are free), B0 as
// condition where the form has one.
struct Form {
  const char* name;
  uint32_t word;
  uint16_t id;
  Handler handler;
};
const Form kForms[] = {
    {"efsw .L", Word(0x1E358).dst(6).src2(9).cond(enc::B0), 556, exec_efsw_L},
    {"efsdw .L", Word(0x758).dst(6).src2(9).src1(3).cond(enc::B0), 555, exec_efsdw_L},
    {"efcmd .S", Word(0x1AF20).field(18, 10, 0x2C5), 551, exec_efcmd_S},
    {"efrw .S", Word(0x1CF20).dst(6), 554, exec_efrw_S},
    {"efrdw .S", Word(0x1EF20).dst(6), 553, exec_efrdw_S},
    {"efcmd .M", Word(0x360F0).field(18, 10, 0x2C5), 552, exec_efcmd_M},
};

class EfiForms : public ksim_test::DecodeWordTest {
 protected:
  void SetUp() override {
    calls.clear();
    efi_gasket_ops = &kRecorder;
  }
  void TearDown() override {
    efi_sides[0] = efi_sides[1] = EfiSide{};
    efi_gasket_ops = nullptr;
    DecodeWordTest::TearDown();
  }
};

TEST_F(EfiForms, RowsDecodeOnTheFerrinsOnly) {
  for (const Form& f : kForms) {
    for (uint32_t side = 0; side < 2; ++side) {
      const uint32_t word = Word(f.word).side(side);
      for (uint32_t config : ksim_test::kAllConfigs) {
        efi_sides[side] = {1, side ? kGasketB : kGasketA};
        const int id = decode(config, word);
        if (!(config & ISA_COMPACT)) {
          EXPECT_NE(id, f.id) << f.name << " config " << config;
          continue;
        }
        ASSERT_EQ(id, f.id) << f.name << " config " << config;
        EXPECT_EQ(rec_.handler, f.handler) << f.name;
        EXPECT_EQ(rec_.side, side);
        // Without an accelerator on the side the form only warns.
        efi_sides[side] = EfiSide{};
        decode(config, word);
        EXPECT_EQ(rec_.handler, exec_efi_absent) << f.name;
      }
    }
  }
}

TEST_F(EfiForms, FieldsTheFormsRequire) {
  // efcmd and the reads require condition 0000 (and x = 0 for efcmd); the reads src2 = 0.
  EXPECT_NE(decode(0x31, Word(0x1AF20).cond(enc::B0)), 551);
  EXPECT_NE(decode(0x31, Word(0x360F0).cond(enc::A1)), 552);
  EXPECT_NE(decode(0x31, Word(0x360F0).x(1)), 552);
  EXPECT_NE(decode(0x31, Word(0x1CF20).dst(2).src2(1)), 554);
  // efcmd .M: the command is bits 18-27, no register is written, the default cycle offset.
  ASSERT_EQ(decode(0x75, Word(0x360F0).field(18, 10, 0x3FF)), 552);
  EXPECT_EQ(rec_.const0, 0x3FFu);
  EXPECT_EQ(rec_.write_bits, 0u);
  EXPECT_EQ(rec_.cycle_offset, 1u);
  EXPECT_EQ(rec_.unit_bits, 0x02u);
  // efrw with dst 5 keeps the register number times 32; efrdw books the pair.
  ASSERT_EQ(decode(0x31, Word(0x1CF20).dst(5)), 554);
  EXPECT_EQ(rec_.const0, 0xA0u);
  EXPECT_EQ(rec_.write_bits, 1u << 5);
  ASSERT_EQ(decode(0x31, Word(0x1EF20).dst(4).side(1)), 553);
  EXPECT_EQ(rec_.dst, reg_ref(1, 4));
  EXPECT_EQ(rec_.write_bits, 0x30u);
}

TEST_F(EfiForms, EachFormHandsItsOperandsToItsSideWhateverItsCondition) {
  efi_sides[0] = {1, kGasketA};
  efi_sides[1] = {1, kGasketB};
  for (const Form& f : kForms) {
    for (uint32_t side = 0; side < 2; ++side) {
      calls.clear();
      ASSERT_GT(decode(0x31, Word(f.word).side(side)), 0);  // (clears the registers)
      reg_file[REG_B0] = 0;  // condition B0 false
      reg_file[9] = 0x99;    // A9
      reg_file[3] = 0x33;    // A3
      reg_file[REG_B0 + 9] = 0xB9;
      rec_.handler();
      ASSERT_EQ(calls.size(), 1u) << f.name;
      const Call& c = calls[0];
      EXPECT_EQ(c.gasket, side ? kGasketB : kGasketA) << f.name;
      const uint32_t src2 = side ? 0xB9u : 0x99u;
      switch (f.id) {
        case 556: EXPECT_EQ(c.op + " " + std::to_string(c.a) + " " + std::to_string(c.b), "word 6 " + std::to_string(src2)); break;
        case 555:
          // data 0 is src2, data 1 src1.
          EXPECT_EQ(c.op, "dword " + std::to_string(src2) + " " + std::to_string(side ? 0u : 0x33u)) << f.name;
          EXPECT_EQ(c.a, 6u);
          break;
        case 551:
        case 552: EXPECT_EQ(c.op + " " + std::to_string(c.a), "command " + std::to_string(0x2C5)) << f.name; break;
        case 554: EXPECT_EQ(c.op, "read"); EXPECT_EQ(c.dest, reg_ref(side, 6)); break;
        case 553: EXPECT_EQ(c.op, "read pair"); EXPECT_EQ(c.dest, reg_ref(side, 6)); break;
      }
    }
  }
}

TEST_F(EfiForms, ASideWithoutAnAcceleratorWarnsAndChangesNothing) {
  efi_sides[0] = {1, kGasketA};  // only the A side has one
  ASSERT_EQ(decode(0x31, Word(0x1AF20).field(18, 10, 7).side(1)), 551);
  rec_.pc = 0x1234;
  uint32_t before[REG_COUNT];
  std::copy(reg_file, reg_file + REG_COUNT, before);
  testing::internal::CaptureStderr();
  rec_.handler();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning [PC = 00001234]: No EFI defined for side 2 - treated as NOP\n\n");
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(std::equal(reg_file, reg_file + REG_COUNT, before));
  efi_sides[0] = EfiSide{};
  ASSERT_EQ(decode(0x31, Word(0x1CF20).dst(2)), 554);
  rec_.pc = 0x40;
  testing::internal::CaptureStderr();
  rec_.handler();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning [PC = 00000040]: No EFI defined for side 1 - treated as NOP\n\n");
}

}  // namespace
