// Tables of the fixed-point semantics.
#include "sim/isa/int_ops.h"

namespace int_ops {

namespace {

constexpr std::array<uint32_t, 32> make_low_masks() {
  std::array<uint32_t, 32> t{};
  // Entry n has its n low bits set: 5 gives 0x1F. Starting at 1 avoids a shift by 32, which is
  // undefined; entry 0 stays 0.
  for (unsigned n = 1; n < 32; ++n) t[n] = 0xFFFFFFFFu >> (32 - n);
  return t;
}

constexpr std::array<uint32_t, 32> make_high_masks() {
  std::array<uint32_t, 32> t{};
  // Entry n has its n high bits set: 4 gives 0xF0000000.
  for (unsigned n = 1; n < 32; ++n) t[n] = 0xFFFFFFFFu << (32 - n);
  return t;
}

constexpr std::array<uint8_t, 256> make_bit_counts() {
  std::array<uint8_t, 256> t{};
  // Ascending order matters, since t[i >> 1] must already be filled: t[6] is t[3] + 0, or 2.
  for (unsigned i = 1; i < 256; ++i) t[i] = static_cast<uint8_t>(t[i >> 1] + (i & 1));
  return t;
}

}  // namespace

const std::array<uint32_t, 32> low_mask_table = make_low_masks();
const std::array<uint32_t, 32> high_mask_table = make_high_masks();
const std::array<uint8_t, 256> bit_count_table = make_bit_counts();

}  // namespace int_ops
