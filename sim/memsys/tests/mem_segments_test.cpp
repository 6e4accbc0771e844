// Target memory: every access code in both byte orders at every kind of position (inside a
// segment, straddling two segments, straddling into unmapped memory from either side, wholly
// unmapped) against an independent byte-map reference; block accesses; code-write checks;
// pending-store writes; fetch pointers; table growth; the profiled counters.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "sim/engine/engine_state.h"
#include "sim/memsys/mem_model.h"
#include "sim/testsupport/engine_fixture.h"
#include "sim/testsupport/flat_memory.h"

namespace {

// Layout shared by the tests:
//   data A [0x1000, 0x10FF], data B [0x1100, 0x11FF] (adjacent), code C [0x2000, 0x20FF],
//   register segment R [0x3000, 0x30FF] (handler-only), nothing else.
struct Region {
  uint32_t lo, hi;
};
constexpr Region kA{0x1000, 0x10FF}, kB{0x1100, 0x11FF}, kC{0x2000, 0x20FF};

class MemTest : public ::testing::Test {
 protected:
  void build(bool big_endian) {
    ksim_test::reset_engine(ISA_CFG_K3000);
    mem_set_profiling(0, 0, 0, nullptr, 0);
    mem_init(big_endian ? 1 : 0);
    mem_set_access_modes(0x1000, MEM_POLICY_IGNORE, MEM_POLICY_IGNORE);
    big_ = big_endian;
    for (const Region& r : {kA, kB, kC}) {
      storage_.emplace_back(r.hi - r.lo + 1 + 8);
      for (size_t i = 0; i < storage_.back().size(); ++i)
        storage_.back()[i] = static_cast<uint8_t>(r.lo / 0x100 * 0x31 + i * 7 + 1);
    }
    mem_add_segment(kA.lo, kA.hi, mem_delta_for(storage_[0].data(), kA.lo), storage_[0].data(),
                    nullptr, nullptr, 1);
    mem_add_segment(kB.lo, kB.hi, mem_delta_for(storage_[1].data(), kB.lo), storage_[1].data(),
                    nullptr, nullptr, 1);
    mem_add_code_segment(kC.lo, kC.hi, mem_delta_for(storage_[2].data(), kC.lo), nullptr, nullptr);
  }
  void TearDown() override { ksim_test::release_instruction_store(); }

  // Reference: the byte at a target address (0 when unmapped), straight from the storage.
  uint8_t* byte_at(uint32_t a) {
    const Region rs[3] = {kA, kB, kC};
    for (int i = 0; i < 3; ++i)
      if (a >= rs[i].lo && a <= rs[i].hi) return &storage_[i][a - rs[i].lo];
    return nullptr;
  }
  // Reference element value of `bytes` bytes at a in the target's order (one 32-bit word).
  uint32_t ref_word(uint32_t a, uint32_t bytes) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < bytes; ++i) {
      const uint8_t* b = byte_at(a + i);
      const uint32_t byte = b ? *b : 0;
      v |= big_ ? byte << (8 * (bytes - 1 - i)) : byte << (8 * i);
    }
    return v;
  }

  bool big_ = false;
  std::vector<std::vector<uint8_t>> storage_;
};

struct Position {
  const char* name;
  uint32_t address;
};
// Each position is the address of an access of up to 8 bytes.
const Position kPositions[] = {
    {"inside A", 0x1010},
    {"end of A into B", 0x10FD},
    {"last byte of A", 0x10FF},
    {"below A from unmapped", 0x0FFD},
    {"end of B into unmapped", 0x11FD},
    {"last word of A", 0x10FC},
    {"first byte of B", 0x1100},
    {"inside code", 0x2040},
    {"end of code into unmapped", 0x20FE},
    {"below code from unmapped", 0x1FFF},
    {"unmapped", 0x5000},
};

class MemAccessTest : public MemTest, public ::testing::WithParamInterface<bool> {};

// The element access of the loads and the pending-store writes: the window of the access's
// direction first, else mem_access.
void windowed_access(void* buffer, uint32_t code, uint32_t address) {
  switch (code) {
    case MEM_READ8: return mem_access_element<MEM_READ8>(buffer, address);
    case MEM_READ16: return mem_access_element<MEM_READ16>(buffer, address);
    case MEM_READ32: return mem_access_element<MEM_READ32>(buffer, address);
    case MEM_READ64: return mem_access_element<MEM_READ64>(buffer, address);
    case MEM_WRITE8: return mem_access_element<MEM_WRITE8>(buffer, address);
    case MEM_WRITE16: return mem_access_element<MEM_WRITE16>(buffer, address);
    case MEM_WRITE32: return mem_access_element<MEM_WRITE32>(buffer, address);
    default: return mem_access_element<MEM_WRITE64>(buffer, address);
  }
}
using AccessFn = void (*)(void*, uint32_t, uint32_t);
// Both entry points, each pass over the positions after the other's: the windowed pass starts
// with the windows the plain one left and moves them from segment to segment.
std::vector<std::pair<const char*, AccessFn>> entries() {
  return {{"mem_access", mem_access},
          {"windowed", windowed_access},
          {"windowed again", windowed_access}};
}

TEST_P(MemAccessTest, EveryReadCodeMatchesTheReference) {
  build(GetParam());
  for (const auto& [entry, access] : entries()) {
    for (const Position& p : kPositions) {
      for (uint32_t code = MEM_READ8; code <= MEM_READ64; ++code) {
        const uint32_t bytes = mem_code_bytes(code);
        uint32_t out[2] = {0xDEADBEEF, 0xDEADBEEF};
        access(out, code, p.address);
        SCOPED_TRACE(std::string(entry) + " " + p.name + " code " + std::to_string(code));
        if (bytes == 8) {
          EXPECT_EQ(out[0], ref_word(p.address, 4));
          EXPECT_EQ(out[1], ref_word(p.address + 4, 4));
        } else if (bytes == 4) {
          EXPECT_EQ(out[0], ref_word(p.address, 4));
        } else if (bytes == 2) {
          uint16_t v;
          std::memcpy(&v, out, 2);
          EXPECT_EQ(v, ref_word(p.address, 2));
        } else {
          uint8_t v;
          std::memcpy(&v, out, 1);
          EXPECT_EQ(v, ref_word(p.address, 1));
        }
      }
    }
  }
}

TEST_P(MemAccessTest, EveryWriteCodeMatchesTheReference) {
  build(GetParam());
  uint32_t pass = 0;
  for (const auto& [entry, access] : entries()) {
    for (const Position& p : kPositions) {
      ++pass;
      for (uint32_t code = MEM_WRITE8; code <= MEM_WRITE64; ++code) {
        const uint32_t bytes = mem_code_bytes(code);
        SCOPED_TRACE(std::string(entry) + " " + p.name + " code " + std::to_string(code));
        // Expected image: the value's bytes in target order, then compare mapped bytes only.
        const uint32_t value[2] = {0x8192A3B4u ^ code ^ pass << 12, 0xC5D6E7F8u ^ pass};
        std::vector<uint8_t> expect(bytes);
        for (uint32_t i = 0; i < bytes; ++i) {
          const uint32_t word = value[i / 4];
          const uint32_t w = bytes < 4 ? bytes : 4;
          const uint32_t k = i % 4;
          expect[i] = static_cast<uint8_t>(word >> (8 * (big_ ? (w - 1 - k) : k)));
        }
        std::vector<uint8_t> before(16);
        for (uint32_t i = 0; i < 16; ++i) {
          const uint8_t* b = byte_at(p.address - 4 + i);
          before[i] = b ? *b : 0;
        }
        uint32_t in[2] = {value[0], value[1]};
        access(in, code, p.address);
        for (uint32_t i = 0; i < 16; ++i) {
          const uint32_t a = p.address - 4 + i;
          const uint8_t* b = byte_at(a);
          if (!b) continue;
          const bool written = a >= p.address && a < p.address + bytes;
          EXPECT_EQ(*b, written ? expect[a - p.address] : before[i]) << std::hex << "byte " << a;
        }
      }
    }
  }
}

TEST_P(MemAccessTest, BlockAccessesCrossSegmentsAndSkipTheGap) {
  build(GetParam());
  // 0x10F0..0x120F: 16 bytes of A, all of B, 16 unmapped bytes.
  std::vector<uint8_t> buf(0x120, 0xEE);
  mem_block_access(buf.data(), MEM_BLOCK_READ, 0x120, 0x10F0);
  for (uint32_t i = 0; i < 0x120; ++i) {
    const uint8_t* b = byte_at(0x10F0 + i);
    ASSERT_EQ(buf[i], b ? *b : 0) << i;
  }
  for (uint32_t i = 0; i < 0x120; ++i) buf[i] = static_cast<uint8_t>(i);
  mem_block_access(buf.data(), MEM_BLOCK_WRITE, 0x120, 0x10F0);
  for (uint32_t i = 0; i < 0x110; ++i) ASSERT_EQ(*byte_at(0x10F0 + i), static_cast<uint8_t>(i));
  // Unmapped below a segment: the upper piece lands.
  uint8_t two[2] = {0x11, 0x22};
  mem_block_access(two, MEM_BLOCK_WRITE, 2, kC.lo - 1);
  EXPECT_EQ(*byte_at(kC.lo), 0x22);
}

INSTANTIATE_TEST_SUITE_P(ByteOrder, MemAccessTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Big" : "Little"; });

TEST_F(MemTest, StraddlingReadSetsTheUnmappedAddressToTheNextSegment) {
  build(false);
  storage_[0][0xFF] = 0x44;
  storage_[1][0] = 0x33;
  storage_[1][1] = 0x22;
  storage_[1][2] = 0x11;
  uint32_t v = 0;
  mem_access(&v, MEM_READ32, 0x10FF);
  EXPECT_EQ(v, 0x11223344u);
  EXPECT_EQ(mem_unmapped_address, kB.lo);
}

TEST_F(MemTest, SwappedTemplateReadsEachWordInPlace) {
  build(true);
  const uint8_t bytes[8] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
  std::memcpy(&storage_[0][0x20], bytes, 8);
  uint32_t w[2];
  mem_access(w, MEM_READ64, 0x1020);
  EXPECT_EQ(w[0], 0x00112233u);
  EXPECT_EQ(w[1], 0x44556677u);
}

TEST_F(MemTest, OverlappingSegmentsServeTheFirstCreated) {
  build(false);
  std::vector<uint8_t> later(0x100, 0x99);
  mem_add_segment(0x1000, 0x10FF, mem_delta_for(later.data(), 0x1000), later.data(), nullptr,
                  nullptr, 1);
  uint8_t v = 0;
  mem_access(&v, MEM_READ8, 0x1000);
  EXPECT_EQ(v, storage_[0][0]);
}

// Writes into code-holding memory invalidate the decoded instructions (the engine's check, which
// prints a warning with -warn_code_write); reads never do.
TEST_F(MemTest, CodeWritesReachTheInstructionStoreCheck) {
  build(false);
  alloc_instruction_store();
  engine_opts.warn_code_write = 1;
  uint32_t v = 0;
  testing::internal::CaptureStderr();
  mem_access(&v, MEM_READ32, 0x2010);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  testing::internal::CaptureStderr();
  mem_access(&v, MEM_WRITE32, 0x2010);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("address: 00002010 (8 bytes)"),
            std::string::npos);
  // A data segment becomes code-holding when the CPU fetches from it.
  testing::internal::CaptureStderr();
  mem_access(&v, MEM_WRITE32, 0x1010);
  windowed_access(&v, MEM_WRITE32, 0x1018);  // A becomes the write window
  windowed_access(&v, MEM_WRITE32, 0x101C);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(mem_write_window.lo, kA.lo);
  EXPECT_EQ(mem_fetch_pointer(0x1010), &storage_[0][0x10]);
  EXPECT_EQ(dseg_table[0].holds_code, 1u);
  testing::internal::CaptureStderr();
  mem_access(&v, MEM_WRITE32, 0x1010);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("address: 00001010 (8 bytes)"),
            std::string::npos);
  // ... and no longer the write window: the pending-store writes reach the check too.
  testing::internal::CaptureStderr();
  windowed_access(&v, MEM_WRITE32, 0x1018);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("address: 00001018 (8 bytes)"),
            std::string::npos);
  EXPECT_EQ(mem_write_window.starts[2], 0u);
  // A long block write straddling into code invalidates its whole piece.
  std::vector<uint8_t> block(0x40, 0);
  testing::internal::CaptureStderr();
  mem_block_access(block.data(), MEM_BLOCK_WRITE, 0x40, kC.lo - 0x10);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("address: 00002000 (48 bytes)"),
            std::string::npos);
  engine_opts.warn_code_write = 0;
}

TEST_F(MemTest, FetchPointerSearchesCodeThenDataAndIsNullOutside) {
  build(false);
  EXPECT_EQ(mem_fetch_pointer(0x2004), &storage_[2][4]);
  EXPECT_EQ(mem_fetch_pointer(0x1104), &storage_[1][4]);
  testing::internal::CaptureStderr();
  EXPECT_EQ(mem_fetch_pointer(0x7000), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The fetch reads four bytes: a segment that starts or ends off a word boundary serves only the
// words it holds whole (the last word of a 16-byte code segment at 0x5001 would read 3 bytes past
// its storage), and a word that no segment holds whole is no instruction.
TEST_F(MemTest, FetchPointerServesOnlyWholeWords) {
  build(false);
  std::vector<uint8_t> code(16), data(16);
  mem_add_code_segment(0x5001, 0x5010, mem_delta_for(code.data(), 0x5001), nullptr, nullptr);
  mem_add_segment(0x6001, 0x6010, mem_delta_for(data.data(), 0x6001), data.data(), nullptr, nullptr, 1);
  const struct {
    uint32_t address;
    const uint8_t* host;
  } cases[] = {
      {0x5001, &code[0]}, {0x5004, &code[3]}, {0x500C, &code[11]}, {0x500D, &code[12]},
      {0x500E, nullptr},  {0x5010, nullptr},  {0x5000, nullptr},   {0x6008, &data[7]},
      {0x600D, &data[12]}, {0x6010, nullptr}, {0x20FC, &storage_[2][0xFC]}, {0x20FD, nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(mem_fetch_pointer(c.address), c.host) << std::hex << c.address;
}

uint32_t reg_last_write;
void reg_read32(void* b, uint8_t* host) {
  const uint32_t v = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(host)) ^ 0xA5A50000u;
  std::memcpy(b, &v, 4);
}
void reg_write32(void* b, uint8_t*) { std::memcpy(&reg_last_write, b, 4); }

TEST_F(MemTest, HandlerSegmentsReceiveTheTargetAddress) {
  build(false);
  MemElementFn h[8];
  for (auto& f : h) f = reg_read32;
  for (int i = 4; i < 8; ++i) h[i] = reg_write32;
  mem_add_segment(0x3000, 0x30FF, 0, nullptr, h, nullptr, 0);
  uint32_t v = 0;
  mem_access(&v, MEM_READ32, 0x3010);
  EXPECT_EQ(v, 0xA5A53010u);
  v = 0x1234;
  mem_access(&v, MEM_WRITE32, 0x3020);
  EXPECT_EQ(reg_last_write, 0x1234u);
  EXPECT_EXIT(mem_fetch_pointer(0x3000), ::testing::ExitedWithCode(1),
              "Attempt to execute from unmapped memory at 0x003000; probably mem-mapped I/O");
}

// The windows serve only what the plain path serves from ordinary little-endian storage: never
// memory that an earlier segment also holds, never a handler segment, nothing in big-endian,
// traced or profiled runs; mem_init and a test memory empty them.
TEST_F(MemTest, WindowsCoverOnlyWhatThePlainPathCopiesItself) {
  build(false);
  uint32_t v = 0;
  windowed_access(&v, MEM_READ32, 0x1010);
  EXPECT_EQ(mem_read_window.lo, kA.lo);
  EXPECT_EQ(mem_read_window.delta, mem_delta_for(storage_[0].data(), kA.lo));
  const uint32_t starts[4] = {0x100, 0xFF, 0xFD, 0xF9};  // A is 0x100 bytes
  for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(mem_read_window.starts[k], starts[k]) << k;
  EXPECT_EQ(mem_write_window.starts[0], 0u);  // nothing written yet
  windowed_access(&v, MEM_WRITE32, 0x1110);
  EXPECT_EQ(mem_write_window.lo, kB.lo);

  // A later segment over A's upper half, B and beyond serves only what A and B leave to it.
  std::vector<uint8_t> later(0x300, 0x99);
  mem_add_segment(0x1080, 0x137F, mem_delta_for(later.data(), 0x1080), later.data(), nullptr,
                  nullptr, 1);
  uint8_t b = 0;
  windowed_access(&b, MEM_READ8, 0x1250);
  EXPECT_EQ(b, 0x99);
  EXPECT_EQ(mem_read_window.lo, kA.lo);
  windowed_access(&b, MEM_READ8, 0x1090);
  EXPECT_EQ(b, storage_[0][0x90]);
  b = 0x55;
  windowed_access(&b, MEM_WRITE8, 0x1300);
  EXPECT_EQ(later[0x280], 0x55);
  EXPECT_EQ(mem_write_window.lo, kB.lo);

  // A handler segment keeps its handlers.
  MemElementFn h[8];
  for (auto& f : h) f = reg_read32;
  for (int i = 4; i < 8; ++i) h[i] = reg_write32;
  mem_add_segment(0x3000, 0x30FF, 0, nullptr, h, nullptr, 0);
  windowed_access(&v, MEM_READ32, 0x3010);
  EXPECT_EQ(v, 0xA5A53010u);
  v = 0x4321;
  windowed_access(&v, MEM_WRITE32, 0x3020);
  EXPECT_EQ(reg_last_write, 0x4321u);
  EXPECT_EQ(mem_read_window.lo, kA.lo);
  EXPECT_EQ(mem_write_window.lo, kB.lo);

  mem_init(0);
  EXPECT_EQ(mem_read_window.starts[0], 0u);
  EXPECT_EQ(mem_write_window.starts[0], 0u);

  // Big-endian storage, the traced and the profiled paths: the windows stay empty.
  build(true);
  windowed_access(&v, MEM_READ8, 0x1010);
  windowed_access(&v, MEM_WRITE8, 0x1010);
  EXPECT_EQ(mem_read_window.starts[0] | mem_write_window.starts[0], 0u);
  for (const uint32_t traced : {1u, 0u}) {
    mem_set_profiling(!traced, 0, traced, nullptr, 0);
    mem_init(0);
    std::vector<uint8_t> s(0x100);
    mem_add_segment(0x8000, 0x80FF, mem_delta_for(s.data(), 0x8000), s.data(), nullptr, nullptr, 1);
    windowed_access(&v, MEM_READ32, 0x8010);
    windowed_access(&v, MEM_WRITE32, 0x8010);
    EXPECT_EQ(mem_read_window.starts[0] | mem_write_window.starts[0], 0u) << traced;
  }
  mem_set_profiling(0, 0, 0, nullptr, 0);

  // A test memory installs its own entry points.
  build(false);
  windowed_access(&v, MEM_READ32, 0x1010);
  ASSERT_NE(mem_read_window.starts[0], 0u);
  {
    FlatMemory flat(0x1000, 0x100, true);
    EXPECT_EQ(mem_read_window.starts[0], 0u);
    flat.poke32(0x1010, 0x600DF00Du);
    windowed_access(&v, MEM_READ32, 0x1010);
    EXPECT_EQ(v, 0x600DF00Du);
  }
  mem_init(0);
}

TEST_F(MemTest, WriteElementsChoosesOneAccessPerPendingStore) {
  build(true);
  const uint8_t zero[8] = {};
  std::memcpy(&storage_[0][0x40], zero, 8);
  const uint32_t h = 0xBEEF;
  mem_write_elements(&h, 2, 3, 0x1040);  // exactly one 16-bit write
  EXPECT_EQ(storage_[0][0x40], 0xBE);
  EXPECT_EQ(storage_[0][0x41], 0xEF);
  EXPECT_EQ(storage_[0][0x42], 0);
  const uint32_t pair[2] = {0x01020304, 0x05060708};
  mem_write_elements(pair, 4, 2, 0x1048);
  EXPECT_EQ(storage_[0][0x48], 0x01);
  EXPECT_EQ(storage_[0][0x4C], 0x05);
  EXPECT_EQ(storage_[0][0x4F], 0x08);
  const uint8_t bytes[3] = {9, 8, 7};
  mem_write_elements(bytes, 1, 3, 0x1050);
  EXPECT_EQ(storage_[0][0x50], 9);
  EXPECT_EQ(storage_[0][0x52], 7);
  mem_write_elements(bytes, 1, 1, 0x1058);
  EXPECT_EQ(storage_[0][0x58], 9);
  EXPECT_EQ(storage_[0][0x59], static_cast<uint8_t>(0x10 * 0x31 + 0x59 * 7 + 1));
  mem_write_elements(pair, 3, 1, 0x1060);  // no such size: nothing
  EXPECT_EQ(storage_[0][0x60], static_cast<uint8_t>(0x10 * 0x31 + 0x60 * 7 + 1));
}

TEST_F(MemTest, TablesGrowAndKeepTheirEntries) {
  build(false);
  std::vector<std::vector<uint8_t>> extra;
  for (uint32_t i = 0; i < 200; ++i) {
    extra.emplace_back(16, static_cast<uint8_t>(i));
    const uint32_t lo = 0x100000 + i * 16;
    mem_add_segment(lo, lo + 15, mem_delta_for(extra.back().data(), lo), extra.back().data(),
                    nullptr, nullptr, 1);
  }
  EXPECT_EQ(dseg_count, 202u);
  EXPECT_EQ(segment_capacity, 256u);
  uint8_t v = 0;
  mem_access(&v, MEM_READ8, 0x100000 + 150 * 16 + 3);
  EXPECT_EQ(v, 150);
  EXPECT_EQ(dseg_table[0].lo, kA.lo);
}

uint32_t profiled_calls[4];
void record_profile(void*, uint32_t address, uint32_t kind) {
  profiled_calls[0]++;
  profiled_calls[1] = address;
  profiled_calls[2] = kind;
}

TEST_F(MemTest, ProfiledVariantCountsPerWord) {
  ksim_test::reset_engine(ISA_CFG_K3000);
  mem_set_profiling(1, 1, 0, nullptr, 0);
  mem_init(0);
  EXPECT_EQ(mem_access, mem_access_profiled);
  std::vector<uint8_t> s(0x100);
  mem_add_segment(0x8000, 0x80FF, mem_delta_for(s.data(), 0x8000), s.data(), nullptr, nullptr, 1);
  ASSERT_NE(dseg_table[0].load_counts, nullptr);
  EXPECT_EQ(dseg_table[0].load_miss_counts, nullptr);
  mem_interval_profile_hook = record_profile;
  uint32_t w[2];
  mem_access(w, MEM_READ64, 0x8010);
  EXPECT_EQ(dseg_table[0].load_counts[4], 1u);
  EXPECT_EQ(dseg_table[0].load_counts[5], 1u);
  EXPECT_EQ(profiled_calls[0], 2u);
  EXPECT_EQ(profiled_calls[1], 0x8014u);
  std::vector<uint8_t> block(16);
  mem_block_access(block.data(), MEM_BLOCK_WRITE, 16, 0x8020);
  EXPECT_EQ(dseg_table[0].store_counts[8], 1u);
  EXPECT_EQ(dseg_table[0].store_counts[11], 3u);
  EXPECT_EQ(profiled_calls[2], 2u);
  mem_interval_profile_hook = [](void*, uint32_t, uint32_t) {};
  mem_set_profiling(0, 0, 0, nullptr, 0);
  mem_init(0);
  EXPECT_EQ(mem_access, mem_access_plain);
}

}  // namespace
