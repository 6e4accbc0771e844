// Address generation: every addressing mode of both families, linear and circular (AMR), against
// a short independent reference; base updates one cycle later; the AMR stall.
#include <gtest/gtest.h>

#include <random>

#include "sim/engine/decoder.h"
#include "sim/isa/mem_handlers.h"
#include "sim/testsupport/engine_fixture.h"

namespace {

struct Expect {
  uint32_t address, end, misalign, new_base;
  bool updates;
};

// Reference: the block is the aligned run of 2^(N+1) bytes that holds the base; arithmetic inside
// it is modulo its size.
Expect reference(uint32_t mode, uint32_t base, uint32_t offset_value, uint32_t shift, uint32_t size,
                 uint64_t block) {
  const uint64_t step = static_cast<uint64_t>(offset_value) << shift;
  const bool down = (mode & 1) == 0;
  const uint64_t start_of_block = base - base % block;
  auto wrap = [&](uint64_t v) {
    return static_cast<uint32_t>(start_of_block + (v % block));
  };
  const uint64_t within = base - start_of_block;
  const uint64_t moved_off = down ? (within + block - (step % block)) : (within + step);
  const uint32_t moved = block == (1ull << 32) ? static_cast<uint32_t>(down ? base - step : base + step)
                                               : wrap(moved_off);
  const bool post = mode == 10 || mode == 11 || mode == 14 || mode == 15;
  const uint32_t start = post ? base : moved;
  const uint64_t end_off = (start - start_of_block) + size;
  const uint32_t end = block == (1ull << 32) ? start + size : wrap(end_off);
  return {start & ~(size - 1), end & ~(size - 1), start & (size - 1), moved, mode >= 8};
}

class AddressTest : public ksim_test::EngineTest {};

TEST_F(AddressTest, EveryModeBothFamiliesLinearAndCircular) {
  std::mt19937 rng(12345);
  const uint32_t valid_modes[] = {0, 1, 4, 5, 8, 9, 10, 11, 12, 13, 14, 15};
  const uint32_t bases[] = {4, 5, 6, 7, 3};
  PredecodedInstruction rec{};
  for (int round = 0; round < 400; ++round) {
    for (uint32_t mode : valid_modes) {
      for (int nonaligned = 0; nonaligned < 2; ++nonaligned) {
        const uint32_t side = rng() & 1;
        const uint32_t base_no = bases[rng() % 5];
        const uint32_t offset_no = 8 + rng() % 8;  // offset register or 5-bit constant
        const uint32_t size_code = rng() % 4;
        const uint32_t size = 1u << size_code;
        const uint32_t amr_field_mode = rng() % 4;
        const uint32_t bk0 = rng() % 32, bk1 = rng() % 32;
        // AMR: mode of the base register (if circular-capable) and the two block fields.
        const uint32_t index = side * 32 + base_no;
        ksim_test::set_amr(index, amr_field_mode, bk0, bk1);
        const uint32_t n = amr_block_field[amr_mode[index]];
        const uint64_t block = 1ull << (n + 1);
        reg_file[index] = rng();
        reg_file[side * 32 + offset_no] = rng() % 64;

        cur_insn = &rec;
        rec = PredecodedInstruction{};
        rec.src2 = &reg_file[index];
        rec.src1 = &reg_file[side * 32 + offset_no];
        AddrModeArgs a{};
        const AddressFn fn =
            nonaligned ? decode_addressing_mode_scaled(
                             addr_mode_descriptor_scaled(side, 1, size_code, offset_no, base_no, mode), &a)
                       : decode_addressing_mode(
                             addr_mode_descriptor(side, size_code, offset_no, base_no, mode), &a);
        ASSERT_NE(fn, nullptr);
        const bool reg_offset = (mode & 4) != 0;
        const uint32_t offset_value = reg_offset ? reg_file[side * 32 + offset_no] : offset_no;
        const Expect e = reference(mode, reg_file[index], offset_value, size_code, size, block);
        end_address = misalignment = 0xDEADBEEF;
        const uint32_t before = reg_file[index];
        rec.addr_args = &a;
        const uint32_t address = fn(rec);
        SCOPED_TRACE(::testing::Message() << "mode " << mode << " nonaligned " << nonaligned
                                          << " base " << std::hex << before << " block " << block
                                          << " offset " << offset_value << " size " << size);
        EXPECT_EQ(address, e.address);
        if (nonaligned) {
          EXPECT_EQ(end_address, e.end);
          EXPECT_EQ(misalignment, e.misalign);
        } else {
          EXPECT_EQ(end_address, 0xDEADBEEFu);  // the aligned family leaves them alone
        }
        EXPECT_EQ(reg_file[index], before);  // never at once
        ksim_test::next_cycle();
        EXPECT_EQ(reg_file[index], e.updates ? e.new_base : before);
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

TEST_F(AddressTest, DocumentedCircularCases) {
  PredecodedInstruction rec{};
  cur_insn = &rec;
  rec.src2 = &reg_file[4];  // A4
  rec.src1 = &reg_file[5];
  ksim_test::set_amr(4, 1, 3, 0);  // A4 in a 16-byte block
  AddrModeArgs a{4, 2, 1, 4, 0, 1u << 4};
  rec.addr_args = &a;
  reg_file[4] = 0x100C;
  EXPECT_EQ(addr_post_inc_const(rec), 0x100Cu);  // accesses 0x100C, posts 0x1000
  ksim_test::next_cycle();
  EXPECT_EQ(reg_file[4], 0x1000u);
  EXPECT_EQ(addr_pre_dec_const(rec), 0x100Cu);  // below the block start wraps to its end
  // Non-aligned doubleword starting in the last element: the end wraps to the block start.
  AddrModeArgs d{4, 0, 13, 8, 0, 0};
  rec.addr_args = &d;
  EXPECT_EQ(addr_plus_cst_nonaligned(rec), 0x1008u);
  EXPECT_EQ(misalignment, 5u);
  EXPECT_EQ(end_address, 0x1000u);
  // Misalignment 0 still names the next element.
  AddrModeArgs w{4, 2, 1, 4, 0, 0};
  rec.addr_args = &w;
  addr_plus_cst_nonaligned(rec);
  EXPECT_EQ(misalignment, 0u);
  EXPECT_EQ(end_address, 0x1008u);
}

TEST_F(AddressTest, StallBitOnlyInTheCycleAfterAnAmrWrite) {
  PredecodedInstruction rec{};
  cur_insn = &rec;
  rec.src2 = &reg_file[REG_B0 + 4];
  AddrModeArgs a{REG_B0 + 4, 2, 1, 4, 1, 0};
  rec.addr_args = &a;
  rec.circ_reg = 1;
  amr_just_written = 1;
  stall_status = 0;
  addr_plus_cst(rec);
  EXPECT_EQ(stall_status, static_cast<uint32_t>(STALL_AMR));
  stall_status = 0;
  rec.circ_reg = 0;  // A3 with a constant offset
  addr_plus_cst(rec);
  EXPECT_EQ(stall_status, 0u);
  amr_just_written = 0;
  rec.circ_reg = 1;
  addr_plus_cst(rec);
  EXPECT_EQ(stall_status, 0u);
}

}  // namespace
