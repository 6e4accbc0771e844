// Loads and stores end to end: decoded from their words, executed through the instruction
// store, reading and writing the target memory model in both byte orders.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

#include "sim/isa/decode_rows.h"
#include "sim/isa/mem_handlers.h"
#include "sim/memsys/mem_model.h"
#include "sim/testsupport/compact_encoder.h"
#include "sim/testsupport/engine_fixture.h"
#include "sim/testsupport/encoder.h"
#include "sim/testsupport/int_encoder.h"
#include "sim/testsupport/mem_encoder.h"

namespace {

constexpr uint32_t kData = 0x8000;

class LoadStoreTest : public ksim_test::EngineTest, public ::testing::WithParamInterface<bool> {
 protected:
  LoadStoreTest() : EngineTest(ISA_CFG_K3000, !GetParam()) {}
  void SetUp() override {
    EngineTest::SetUp();
    build_memory(0, 0);
  }
  void TearDown() override {
    mem_set_profiling(0, 0, 0, nullptr, 0);
    EngineTest::TearDown();
  }
  // The memory model: code at kCodeBase, 0x100 bytes of data at kData; with a memory profile or
  // the traced path as given.
  void build_memory(uint32_t profiling, uint32_t traced) {
    mem_set_profiling(profiling, 0, traced, nullptr, 0);
    mem_init(le_ ? 0 : 1);
    mem_set_access_modes(0x1000, MEM_POLICY_IGNORE, MEM_POLICY_IGNORE);
    mem_add_code_segment(kCodeBase, kCodeBase + kCodeSize - 1,
                         mem_delta_for(mem_->host(kCodeBase), kCodeBase), nullptr, nullptr);
    data_.assign(0x100, 0);
    mem_add_segment(kData, kData + 0xFF, mem_delta_for(data_.data(), kData), data_.data(), nullptr,
                    nullptr, 1);
  }
  // Runs one execute packet: every word issued in the same cycle, then the stores written.
  void packet(std::initializer_list<uint32_t> words) {
    code(words);
    check_instruction_memory_write(kCodeBase, 4 * static_cast<uint32_t>(words.size()));
    uint32_t pc = kCodeBase;
    for (size_t i = 0; i < words.size(); ++i, pc += 4) ksim_test::issue(pc);
    mem_write_pending_stores();
    packet_data_accesses.count = 0;
    packet_data_accesses.load_count = 0;
  }
  void cycles(int n) {
    for (int i = 0; i < n; ++i) ksim_test::next_cycle();
  }
  void bytes_at(uint32_t offset, std::initializer_list<uint8_t> b) {
    std::memcpy(&data_[offset], b.begin(), b.size());
  }
  std::vector<uint8_t> data_;
};

// A0 holds the base (0x8000) for the register forms; B14 for the 15-bit-constant forms.
struct LoadCase {
  const char* name;
  uint32_t word;        // destination A8 (and A9)
  uint32_t le_low, le_high;  // expected in A8, A9 on a little-endian target
  uint32_t be_low, be_high;  // the same on a big-endian target
};

TEST_P(LoadStoreTest, LoadsOfEveryWidthInBothByteOrders) {
  using namespace enc;
  bytes_at(0, {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x80, 0x01, 0x02, 0x03});
  const LoadCase cases[] = {
      {"ldw +1", ldst(OP_LDW, 0, 0, 0, 8, 0, 1, 1), 0x11223344, 0, 0x44332211, 0},
      {"ldw at 0", ldst(OP_LDW, 0, 0, 0, 8, 0, 0, 1), 0x55667788, 0, 0x88776655, 0},
      {"ldh at 2", ldst(OP_LDH, 0, 0, 0, 8, 0, 1, 1), 0x5566, 0, 0x6655, 0},
      {"ldhu at 6", ldst(OP_LDHU, 0, 0, 0, 8, 0, 3, 1), 0x1122, 0, 0x2211, 0},
      {"ldb sign", ldst(OP_LDB, 0, 0, 0, 8, 0, 8, 1), 0xFFFFFF80, 0, 0xFFFFFF80, 0},
      {"ldbu zero", ldst(OP_LDBU, 0, 0, 0, 8, 0, 8, 1), 0x80, 0, 0x80, 0},
      {"lddw", ldst(OP_LDDW, 1, 0, 0, 8, 0, 0, 1), 0x55667788, 0x11223344, 0x44332211, 0x88776655},
      {"ldw_i", ldst_long(OP_LDW, 0, 0, 8, 1), 0x11223344, 0, 0x44332211, 0},
      {"ldb_i", ldst_long(OP_LDB, 0, 0, 8, 8), 0xFFFFFF80, 0, 0xFFFFFF80, 0},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    reg_file[0] = kData;
    reg_file[REG_B0 + 14] = kData;
    reg_file[8] = reg_file[9] = 0xCCCCCCCC;
    packet({c.word});
    cycles(4);
    EXPECT_EQ(reg_file[8], 0xCCCCCCCCu) << "visible before +5";
    cycles(1);
    EXPECT_EQ(reg_file[8], le_ ? c.le_low : c.be_low);
    if (c.le_high || c.be_high) {
      EXPECT_EQ(reg_file[9], le_ ? c.le_high : c.be_high);
    }
  }
}

TEST_P(LoadStoreTest, NonAlignedLoadsAssembleTheirBytes) {
  using namespace enc;
  bytes_at(0x11, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
  reg_file[0] = kData + 0x11;
  packet({ldst(OP_LDNW, 1, 0, 0, 8, 0, 0, 1)});
  cycles(5);
  EXPECT_EQ(reg_file[8], le_ ? 0x44332211u : 0x11223344u);
  packet({ldst(OP_LDNDW, 1, 0, 0, 8, 0, 0, 1)});
  cycles(5);
  EXPECT_EQ(reg_file[8], le_ ? 0x44332211u : 0x55667788u);
  EXPECT_EQ(reg_file[9], le_ ? 0x88776655u : 0x11223344u);
}

TEST_P(LoadStoreTest, AlignedNonAlignedLoadAtTheSegmentEndReadsNoFurther) {
  using namespace enc;
  mem_set_access_modes(0x1000, MEM_POLICY_TRAP, MEM_POLICY_TRAP);
  bytes_at(0xFC, {1, 2, 3, 4});
  reg_file[0] = kData + 0xFC;
  packet({ldst(OP_LDNW, 1, 0, 0, 8, 0, 0, 1)});  // the next block would be unmapped
  cycles(5);
  EXPECT_EQ(reg_file[8], le_ ? 0x04030201u : 0x01020304u);
}

TEST_P(LoadStoreTest, StoresLandAtPacketEndInUnitOrder) {
  using namespace enc;
  reg_file[0] = kData;                // A0: base of the .D1 store
  reg_file[REG_B0 + 0] = kData;       // B0: base of the .D2 store
  reg_file[8] = 0x11111111;           // A8: data of the .D2 store
  reg_file[REG_B0 + 8] = 0x22222222;  // B8: data of the .D1 store
  // The .D2 store is listed first; the .D1 store to the same word is written first.
  code({ldst(OP_STW, 0, 0, 1, 8, 0, 0, 1) | 1, ldst(OP_STW, 0, 1, 0, 8, 0, 0, 1)});
  check_instruction_memory_write(kCodeBase, 8);
  std::memset(data_.data(), 0xAB, 4);
  ksim_test::issue(kCodeBase);
  ksim_test::issue(kCodeBase + 4);
  EXPECT_EQ(data_[0], 0xAB) << "nothing written inside the packet";
  ASSERT_EQ(pending_store_count, 2u);
  EXPECT_EQ(packet_data_accesses.count, 2u);
  EXPECT_EQ(packet_data_accesses.load_count, 0u);
  mem_write_pending_stores();
  uint32_t w;
  mem_access(&w, MEM_READ32, kData);
  EXPECT_EQ(w, 0x11111111u);
  EXPECT_EQ(engine_stats.stores[2], 2u);
}

TEST_P(LoadStoreTest, LoadInTheStoresPacketSeesTheOldContents) {
  using namespace enc;
  reg_file[0] = kData;
  reg_file[REG_B0 + 0] = kData;
  reg_file[8] = 0x12345678;
  std::memset(data_.data(), 0xAB, 4);
  packet({ldst(OP_STW, 0, 0, 0, 8, 0, 0, 1) | 1, ldst(OP_LDW, 0, 0, 1, 9, 0, 0, 1)});
  cycles(5);
  EXPECT_EQ(reg_file[9], 0xABABABABu);
  packet({ldst(OP_LDW, 0, 0, 1, 9, 0, 0, 1)});
  cycles(5);
  EXPECT_EQ(reg_file[9], 0x12345678u);
}

TEST_P(LoadStoreTest, StoreWidthsAndPairs) {
  using namespace enc;
  reg_file[0] = kData;
  reg_file[4] = 0x55667788;  // A5:A4
  reg_file[5] = 0x11223344;
  packet({ldst(OP_STDW, 1, 0, 0, 4, 0, 0, 1)});
  const std::vector<uint8_t> le = {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
  const std::vector<uint8_t> be = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  EXPECT_EQ(std::vector<uint8_t>(data_.begin(), data_.begin() + 8), le_ ? le : be);
  reg_file[REG_B0 + 14] = kData;
  reg_file[6] = 0xA1B2C3D4;
  packet({ldst_long(OP_STH, 0, 0, 6, 9)});   // halfword at 0x12
  packet({ldst_long(OP_STB, 0, 0, 6, 0x21)});  // byte at 0x21: no alignment
  EXPECT_EQ(data_[0x12], le_ ? 0xD4 : 0xC3);
  EXPECT_EQ(data_[0x13], le_ ? 0xC3 : 0xD4);
  EXPECT_EQ(data_[0x21], 0xD4);
  reg_file[REG_B0 + 14] = kData + 3;
  packet({ldst_long(OP_STW, 0, 0, 6, 1)});  // (base + 4) rounded down to 0x4
  EXPECT_EQ(data_[le_ ? 0x04 : 0x07], 0xD4);
}

TEST_P(LoadStoreTest, SplitNonAlignedStoresKeepEveryPiece) {
  using namespace enc;
  reg_file[0] = kData + 0x43;           // A0: .D1 base
  reg_file[REG_B0 + 0] = kData + 0x61;  // B0: .D2 base
  reg_file[8] = 0xAABBCCDD;
  reg_file[10] = 0x44332211;  // A11:A10
  reg_file[11] = 0x88776655;
  // stnw on .D1 splits in two; stndw on .D2 splits in two: four entries, all written.
  packet({ldst(OP_STNW, 1, 0, 0, 8, 0, 0, 1) | 1, ldst(OP_STNDW, 1, 0, 1, 10, 0, 0, 1)});
  const std::vector<uint8_t> w = {data_[0x43], data_[0x44], data_[0x45], data_[0x46]};
  const std::vector<uint8_t> w_le{0xDD, 0xCC, 0xBB, 0xAA}, w_be{0xAA, 0xBB, 0xCC, 0xDD};
  EXPECT_EQ(w, le_ ? w_le : w_be);
  const std::vector<uint8_t> d(data_.begin() + 0x61, data_.begin() + 0x69);
  const std::vector<uint8_t> d_le{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  const std::vector<uint8_t> d_be{0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
  EXPECT_EQ(d, le_ ? d_le : d_be);
  EXPECT_EQ(engine_stats.stores[2], 1u);
  EXPECT_EQ(engine_stats.stores[3], 1u);
  EXPECT_EQ(packet_data_accesses.count, 0u);
}

TEST_P(LoadStoreTest, FalsePredicateDoesNothingButTheNopStep) {
  using namespace enc;
  reg_file[0] = kData;
  reg_file[REG_B0 + 0] = 0;  // condition B0 false
  reg_file[8] = 5;
  packet({ldst(OP_LDW, 0, 0, 0, 8, 0, 1, 11, enc::Cond::B0), ldst(OP_STW, 0, 0, 0, 8, 0, 1, 11, enc::Cond::B0)});
  cycles(5);
  EXPECT_EQ(reg_file[0], kData) << "no base update";
  EXPECT_EQ(reg_file[8], 5u);
  EXPECT_EQ(pending_store_count, 0u);
  EXPECT_EQ(packet_data_accesses.count, 0u);
  EXPECT_EQ(engine_stats.loads[2] + engine_stats.stores[2], 0u);
}

TEST_P(LoadStoreTest, PostIncrementUsesTheOldBaseAndUpdatesNextCycle) {
  using namespace enc;
  bytes_at(0x0, {1, 0, 0, 0, 2, 0, 0, 0});
  reg_file[0] = kData;
  if (!le_) bytes_at(0x0, {0, 0, 0, 1, 0, 0, 0, 2});
  code({ldst(OP_LDW, 0, 0, 0, 8, 0, 1, 11)});  // ldw *A0++[1], A8
  ksim_test::issue(kCodeBase);
  EXPECT_EQ(reg_file[0], kData);
  cycles(1);
  EXPECT_EQ(reg_file[0], kData + 4);
  cycles(4);
  EXPECT_EQ(reg_file[8], 1u);
}

// The data-cache hooks of the _l1d variants, as a list of calls.
std::vector<uint32_t> cache_calls;
uint32_t record_read(uint32_t address, cache*, uint32_t bytes) {
  cache_calls.insert(cache_calls.end(), {0, address, bytes});
  return 0;
}
uint32_t record_write(uint32_t address, cache*, uint32_t bytes) {
  cache_calls.insert(cache_calls.end(), {1, address, bytes});
  return 0;
}

// What one load or store leaves behind.
struct Outcome {
  std::vector<uint8_t> data, code;
  std::vector<uint32_t> regs, cache;
  uint32_t access[8], stall, loads[4], stores[4], queued;
  std::vector<uint8_t> data_in_packet;  // data memory when the handler returns
  bool operator==(const Outcome& o) const {
    return data == o.data && code == o.code && regs == o.regs && cache == o.cache &&
           std::memcmp(access, o.access, sizeof access) == 0 && stall == o.stall &&
           std::memcmp(loads, o.loads, sizeof loads) == 0 &&
           std::memcmp(stores, o.stores, sizeof stores) == 0 && queued == o.queued;
  }
};

// The byte, halfword and word loads and stores with a constant-offset mode run a handler with the
// mode folded in. Every such form, every constant mode, linear and circular bases (AMR block
// sizes that wrap), bases in data and in code memory, the AMR stall, unconditional and [B0]
// (holding or failing) records, with and without a data cache, on the plain, profiled and traced
// memory paths, decoded with and without results at once (a base-updating load that ends its
// packet: the `_last` variant, which writes the base at once when nothing waits in the slot drained
// at the cycle's end), with and without an earlier latency-1 write of the base in that slot: the
// same as the handler that calls the record's address function. In a run of the fast loop a store
// (no data cache) that ends its packet, or that a quiet record ends (an unconditional add decoded
// after it), writes at once where its packet's end would (an unconditional one that ends its packet
// its base too, as the `_last` loads do): memory after the packet is the same, also after a store
// of the other .D unit queued before it in the packet; a store before anything else (no record, or
// the add's entry holding another PC) is queued. The fast loop's variants record only the packet's
// access count, and where nothing reads the report's counts (counts_read) not the load or store.
TEST_P(LoadStoreTest, FoldedConstantModesMatchTheAddressFunctionPath) {
  using namespace enc;
  using namespace mem_forms;
  struct Kind {
    uint32_t op;
    const HandlerVariants& reference;
    const FoldedVariants& folded;
    const FoldedLastVariants* last;
  };
  const Kind kinds[] = {{OP_LDB, kLdb, kFoldedLdb, &kFoldedLdbLast},    {OP_LDBU, kLdbu, kFoldedLdbu, &kFoldedLdbuLast},
                        {OP_LDH, kLdh, kFoldedLdh, &kFoldedLdhLast},    {OP_LDHU, kLdhu, kFoldedLdhu, &kFoldedLdhuLast},
                        {OP_LDW, kLdw, kFoldedLdw, &kFoldedLdwLast},    {OP_STB, kStb, kFoldedStb, nullptr},
                        {OP_STH, kSth, kFoldedSth, nullptr},            {OP_STW, kStw, kFoldedStw, nullptr}};
  const uint32_t modes[] = {0, 1, 8, 9, 10, 11};
  const uint32_t bases[] = {3, 4, 5, 6, 7, 12};
  const uint32_t code_area = kCodeBase + 0x800;
  std::mt19937 rng(35);
  std::mt19937 fill_rng(64);  // its own stream: the cases drawn from rng stay as they were
  std::mt19937 count_rng(36);  // likewise
  int cache_stand_in = 0;
  uint32_t written_at_once = 0, written_before_quiet = 0;
  data_read_hook = record_read;
  data_write_hook = record_write;
  for (uint32_t path = 0; path < 3; ++path) {
    build_memory(path == 1, path == 2);
    for (int round = 0; round < 12; ++round) {
      for (const Kind& k : kinds) {
        for (const uint32_t mode : modes) {
          const uint32_t y = rng() & 1, s = rng() & 1, base_no = bases[rng() % 6];
          const uint32_t offset = rng() % 32;
          const uint32_t base_index = y * 32 + base_no;
          const bool in_code = rng() % 4 == 0;
          l1d_cache = rng() & 1 ? reinterpret_cast<cache*>(&cache_stand_in) : nullptr;
          const bool conditional = rng() % 3 == 0;  // [B0], which holds or fails
          engine_opts.results_at_once = rng() & 1;
          const bool earlier_write = rng() & 1;
          const uint32_t earlier_value = rng();
          engine_opts.stores_at_once = engine_opts.results_at_once && rng() % 4 != 0;  // as at start-up
          engine_opts.accesses_counted = engine_opts.stores_at_once || rng() % 2 == 0;  // the fast loop
          const bool counted = engine_opts.accesses_counted && !l1d_cache;
          engine_opts.counts_read = count_rng() % 2 == 0;
          const bool uncounted = counted && !engine_opts.counts_read;  // nor the load or store count
          const uint32_t prior_accesses = rng() % 2;  // an earlier access of the packet
          const bool ends_packet = rng() % 3 != 0;
          // The slots of the base update (next cycle) and of a load's value (five on) one entry short
          // of full: every post still fits.
          const bool slots_nearly_full = fill_rng() % 4 == 0;
          const uint32_t word =
              ldst(k.op, 0, s, y, 8, base_no, offset, mode, conditional ? uint32_t{enc::Cond::B0} : 0u) |
              (ends_packet ? 0u : 1u);
          const bool store = k.op == OP_STB || k.op == OP_STH || k.op == OP_STW;
          const bool store_at_once = store && engine_opts.stores_at_once && !l1d_cache;
          // What follows a record that does not end its packet: nothing decoded, an unconditional
          // add (quiet), or that add's record with another PC's tag (its entry taken).
          const uint32_t next_kind = ends_packet ? 0 : rng() % 3;
          code({word, enc::l_op(0x03).dst(9).src1(1).src2(2)});
          check_instruction_memory_write(kCodeBase, 8);
          PredecodedInstruction& r = ksim_test::decode_at(kCodeBase, 1);
          if (next_kind) {
            PredecodedInstruction& n = ksim_test::decode_at(kCodeBase + 4, 1);
            ASSERT_EQ(n.ends_quietly, engine_opts.results_at_once);
            if (next_kind == 2) n.pc += 0x10000;
          }
          const bool quiet_after = ends_packet || (next_kind == 1 && engine_opts.results_at_once);
          const uint32_t update = mode < 8 ? 0 : mode < 10 ? 1 : 2;
          const bool circular = base_no >= 4 && base_no <= 7;
          const auto& set = l1d_cache   ? (conditional ? k.folded.l1d : k.folded.l1d_always)
                            : uncounted ? (conditional ? k.folded.uncounted : k.folded.uncounted_always)
                            : counted   ? (conditional ? k.folded.counted : k.folded.counted_always)
                                        : (conditional ? k.folded.plain : k.folded.plain_always);
          const bool last = engine_opts.results_at_once && ends_packet && !conditional && update && k.last;
          const Handler folded = last ? (l1d_cache   ? k.last->l1d
                                         : uncounted ? k.last->uncounted
                                         : counted   ? k.last->counted
                                                     : k.last->plain)[update][circular]
                                 : store_at_once ? r.handler
                                                 : set[update][circular];
          ASSERT_EQ(r.handler, folded) << std::hex << word;
          if (store_at_once) {
            ASSERT_NE(r.handler, k.folded.plain[update][circular]) << std::hex << word;
            ASSERT_NE(r.handler, k.folded.plain_always[update][circular]) << std::hex << word;
            ASSERT_NE(r.handler, k.folded.counted[update][circular]) << std::hex << word;
            ASSERT_NE(r.handler, k.folded.counted_always[update][circular]) << std::hex << word;
            ASSERT_NE(r.handler, k.folded.uncounted[update][circular]) << std::hex << word;
            ASSERT_NE(r.handler, k.folded.uncounted_always[update][circular]) << std::hex << word;
          }
          const Handler reference = l1d_cache ? k.reference.l1d : k.reference.plain;

          // The starting state, the same for both runs.
          std::vector<uint8_t> data(data_.size()), code_bytes(0x200);
          for (auto& b : data) b = static_cast<uint8_t>(rng());
          for (auto& b : code_bytes) b = static_cast<uint8_t>(rng());
          uint32_t regs[REG_COUNT];
          for (auto& v : regs) v = rng();
          regs[base_index] = (in_code ? code_area : kData + 0x80) + rng() % 16;
          regs[REG_B0] = rng() % 2;
          const uint32_t amr_field_mode = circular ? rng() % 3 : 0;
          const uint32_t bk0 = rng() % 7;
          ksim_test::set_amr(base_index, amr_field_mode, bk0, rng() % 7);
          const uint32_t just_written = rng() % 4 == 0;
          // A store of the other .D unit queued before it in the packet, over the same bytes.
          PredecodedInstruction other{};
          other.unit_bits = (r.unit_bits & 0xFF) == 0x04 ? 0x40 : 0x04;
          uint8_t other_data[8];
          for (auto& b : other_data) b = static_cast<uint8_t>(rng());
          uint32_t other_address = 0;
          const bool queued_before = store && rng() % 3 == 0;
          uint32_t queued_entries = queued_before ? 1 : 0;

          bool at_once = false;  // the base written at once
          uint32_t accesses_before = prior_accesses;
          uint32_t filler = 0;
          uint32_t fill[2] = {slots_nearly_full ? 63u : 0u, slots_nearly_full ? 63u : 0u};  // latency 1, 5
          auto run = [&](Handler h) {
            packet_data_accesses = PacketDataAccesses{};
            packet_data_accesses.count = accesses_before;
            data_ = data;
            std::memcpy(mem_->host(code_area - 0x100), code_bytes.data(), code_bytes.size());
            std::memcpy(reg_file, regs, sizeof regs);
            amr_just_written = just_written;
            stall_status = 0;
            engine_stats = EngineStats{};
            cache_calls.clear();
            PC = kCodeBase;
            cur_insn = &other;
            for (uint32_t q = 0; q < queued_entries; ++q) post_pending_store(other_data, 4, 2, other_address);
            cur_insn = &r;
            if (earlier_write) post_delayed_write(&reg_file[base_index], earlier_value, 1);
            for (uint32_t i = earlier_write ? 1 : 0; i < fill[0]; ++i) post_delayed_write(&filler, i, 1);
            for (uint32_t i = 0; i < fill[1]; ++i) post_delayed_write(&filler, i, 5);
            h();
            at_once = ring_next_slot_empty() && reg_file[base_index] != regs[base_index];
            Outcome o{};
            o.data_in_packet = data_;
            o.queued = pending_store_count;
            static_assert(sizeof o.access == sizeof packet_data_accesses, "every word");
            std::memcpy(o.access, &packet_data_accesses, sizeof o.access);
            mem_write_pending_stores();
            packet_data_accesses.count = packet_data_accesses.load_count = 0;
            cycles(6);
            o.data = data_;
            o.code.assign(mem_->host(code_area - 0x100), mem_->host(code_area + 0x100));
            o.regs.assign(reg_file, reg_file + REG_COUNT);
            o.cache = cache_calls;
            o.stall = stall_status;
            std::memcpy(o.loads, engine_stats.loads, sizeof o.loads);
            std::memcpy(o.stores, engine_stats.stores, sizeof o.stores);
            return o;
          };
          if (queued_before) other_address = run(reference).access[prior_accesses] & ~7u;
          const bool executes = !conditional || regs[REG_B0] != 0;
          if (executes && round == 0 && path == 0) {
            // A third access of the packet (EngineTest.PacketDataAccessesHoldTwo) is left out of the
            // record (the counted variants count it), and the load or store goes on, alike on the
            // folded and the address-function paths.
            accesses_before = 2;
            const Outcome third_folded = run(folded);
            const Outcome third = run(reference);
            const uint32_t two_only[8] = {0, 0, 0, 0, 0, 0, 2, 0};
            for (int i = 0; i < 8; ++i) {
              ASSERT_EQ(third.access[i], two_only[i]) << std::hex << word << " word " << i;
              ASSERT_EQ(third_folded.access[i], two_only[i] + (i == 6 && counted ? 1u : 0u))
                  << std::hex << word << " word " << i;
            }
            ASSERT_TRUE(third_folded.regs == third.regs) << std::hex << word;
            ASSERT_TRUE(third_folded.data == third.data && third_folded.code == third.code) << std::hex << word;
            accesses_before = prior_accesses;
          }
          if (executes && round == 0 && path == 0 && store) {
            // A fifth pending store stops the run, after the access is counted.
            queued_entries = PENDING_STORE_CAPACITY;
            EXPECT_EXIT(run(folded), ::testing::ExitedWithCode(1), "more than four pending stores") << std::hex << word;
            queued_entries = queued_before ? 1 : 0;
          }
          if (executes && round == 0 && path == 0 && (update || !store)) {
            // A full ring slot stops the run as on the plain path: the base update's slot, or a load's
            // value's (the base updated before it).
            const uint32_t kept[2] = {fill[0], fill[1]};
            fill[0] = update ? 64 : 0;
            fill[1] = update ? 0 : 64;
            EXPECT_EXIT(run(folded), ::testing::ExitedWithCode(1), "more than 64 delayed writes") << std::hex << word;
            if (update && !store) {
              fill[0] = 0;
              fill[1] = 64;
              EXPECT_EXIT(run(folded), ::testing::ExitedWithCode(1), "more than 64 delayed writes") << std::hex << word;
            }
            fill[0] = kept[0];
            fill[1] = kept[1];
          }
          Outcome a = run(folded);
          const bool folded_at_once = at_once;
          const Outcome b = run(reference);
          ASSERT_FALSE(at_once);
          if (counted) {
            // Only the count recorded, as the plain path counts.
            ASSERT_EQ(a.access[6], b.access[6]) << std::hex << word;
            for (int i = 0; i < 8; ++i) {
              if (i == 6) continue;
              ASSERT_EQ(a.access[i], 0u) << std::hex << word << " word " << i;
            }
            std::memcpy(a.access, b.access, sizeof a.access);
          }
          if (uncounted) {
            // Nor the load or store count, which the plain path counts.
            for (int i = 0; i < 4; ++i) ASSERT_EQ(a.loads[i] + a.stores[i], 0u) << std::hex << word;
            ASSERT_EQ(std::accumulate(b.loads, b.loads + 4, 0u) + std::accumulate(b.stores, b.stores + 4, 0u),
                      executes ? 1u : 0u)
                << std::hex << word;
            std::memcpy(a.loads, b.loads, sizeof a.loads);
            std::memcpy(a.stores, b.stores, sizeof a.stores);
          }
          if (store_at_once && a.queued < b.queued) {
            // Written at once: nothing queued, and the data memory already as after the packet;
            // only through the write window (plain path, little-endian, data memory), by a store
            // that ends its packet or that a quiet record ends.
            ASSERT_TRUE(le_ && path == 0 && !in_code) << std::hex << word << " path " << path;
            ASSERT_TRUE(quiet_after) << std::hex << word << " next " << next_kind;
            ASSERT_TRUE(a.data_in_packet == b.data) << std::hex << word;
            ++written_at_once;
            if (!ends_packet) ++written_before_quiet;
            a.queued = b.queued;
          } else {
            // Where it could, it did.
            ASSERT_FALSE(store_at_once && executes && quiet_after && !queued_before && le_ && path == 0 && !in_code)
                << std::hex << word << " next " << next_kind;
            ASSERT_TRUE(a.data_in_packet == b.data_in_packet) << std::hex << word << ": written in the packet";
          }
          ASSERT_TRUE(a == b) << "word " << std::hex << word << " base " << regs[base_index]
                              << " amr mode " << amr_mode[base_index] << " path " << path;
          // The case did what it should: one access recorded where the condition holds; a linear
          // base moved where the mode moves it.
          ASSERT_EQ(packet_data_accesses.count, 0u);
          ASSERT_EQ(a.access[6], prior_accesses + (executes ? 1u : 0u));
          if (executes && update && offset && (!circular || amr_mode[base_index] == 0)) {
            ASSERT_NE(a.regs[base_index], regs[base_index]);
            ASSERT_EQ(folded_at_once, (last || (store_at_once && ends_packet && !conditional)) && !earlier_write &&
                                          !slots_nearly_full);
          }
        }
      }
    }
  }
  l1d_cache = nullptr;
  data_read_hook = data_write_hook = nullptr;
  engine_opts.results_at_once = false;
  engine_opts.stores_at_once = false;
  engine_opts.accesses_counted = false;
  // Only the plain memory path of a little-endian target has a write window to write through.
  if (le_) {
    EXPECT_GE(written_at_once, 8u);
    EXPECT_GE(written_before_quiet, 3u);
  } else {
    EXPECT_EQ(written_at_once, 0u);
  }
}

// What the C I/O breakpoint's handler saw of the data memory (the tests' stand-in).
std::vector<uint8_t>* cio_seen_memory;
std::vector<uint8_t> cio_seen;
void record_cio_memory() { cio_seen = *cio_seen_memory; }

// In a run of the fast loop a folded store that a quiet record ends (an unconditional add decoded
// ahead) writes at once; before anything else it waits for the packet's end: a load of the
// stored bytes, a store of the other .D unit, an add that does not end the packet, an entry that
// holds another PC (the issue decodes the load at that PC anew), a breakpoint handler on the add.
// Each packet, decoded ahead and issued as the loop issues it, leaves memory, registers and what
// the breakpoint saw as it does with every store queued.
TEST_P(LoadStoreTest, StoresBeforeAQuietLastRecordWriteAtOnceOnlyWhereNothingSeesIt) {
  using namespace enc;
  const uint32_t stb_d1 = ldst(OP_STB, 0, 0, 0, 8, 4, 1, 1) | 1;   // stb A8, *+A4[1] (.D1)
  const uint32_t stb_d2 = ldst(OP_STB, 0, 1, 0, 8, 4, 1, 1) | 1;   // stb B8, *+A4[1] (.D2)
  const uint32_t add = l_op(0x03).dst(9).src1(1).src2(2);           // add .L1 A1, A2, A9
  const uint32_t ldbu = ldst(OP_LDBU, 0, 0, 0, 9, 4, 1, 1);         // ldbu *+A4[1], A9
  const uint32_t code_after = 0x10000;  // another PC whose record may take the add's entry
  struct Case {
    const char* name;
    std::vector<uint32_t> words;
    bool at_once;        // written before the packet's last record runs, in a run of the fast loop
    bool other_pc;       // the entry of the second word holds the add decoded for another PC
    bool breakpoint;     // the second word is the C I/O breakpoint
  };
  const Case cases[] = {
      {"a quiet add ends the packet", {stb_d1, add}, true, false, false},
      {"on .D2", {stb_d2, add}, true, false, false},
      {"a condition that holds", {stb_d1 | Cond::B0 << 28, add}, true, false, false},
      {"a halfword", {ldst(OP_STH, 0, 0, 0, 8, 4, 1, 1) | 1, add}, true, false, false},
      {"a word", {ldst(OP_STW, 0, 0, 0, 8, 5, 1, 9) | 1, add}, true, false, false},
      {"a load of the byte ends the packet", {stb_d1, ldbu}, false, false, false},
      {"a base-updating load of the byte ends it", {stb_d1, ldst(OP_LDBU, 0, 0, 0, 9, 6, 1, 9)}, false, false, false},
      {"a store of the other unit ends the packet", {stb_d1, stb_d2 & ~1u}, false, false, false},
      {"a .D1 store waits before it", {stb_d1, stb_d2, add}, false, false, false},
      {"the add does not end the packet", {stb_d1, add | 1, add}, false, false, false},
      {"the entry holds another PC, a load is decoded there", {stb_d1, ldbu}, false, true, false},
      {"the add is the C I/O breakpoint", {stb_d1, add}, false, false, true},
  };
  struct Outcome {
    std::vector<uint8_t> before_last, after, seen;
    std::vector<uint32_t> regs;
  };
  cio_seen_memory = &data_;
  const Handler saved_cio = cio_func_handler;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o[2];
    for (const bool at_once : {false, true}) {
      build_memory(0, 0);
      for (uint32_t i = 0; i < data_.size(); ++i) data_[i] = static_cast<uint8_t>(0xA0 + i);
      std::fill(reg_file, reg_file + REG_COUNT, 0u);
      reg_file[1] = 5;
      reg_file[2] = 7;
      reg_file[4] = kData + 0x10;  // A4: the base
      reg_file[5] = kData + 0x20;  // A5
      reg_file[6] = kData + 0x10;  // A6
      reg_file[8] = 0x11223344;
      reg_file[REG_B0 + 8] = 0x55667788;
      reg_file[REG_B0] = 1;
      // A write through the memory model makes the data segment the write window.
      mem_access(&data_[0], MEM_WRITE8, kData);
      engine_opts.results_at_once = true;
      engine_opts.stores_at_once = engine_opts.accesses_counted = at_once;  // as for -fast
      cio_bp_addr = c.breakpoint ? kCodeBase + 4 : 0xFFFFFFFFu;
      cio_func_handler = record_cio_memory;
      cio_seen.clear();
      const uint32_t n = static_cast<uint32_t>(c.words.size());
      for (uint32_t i = 0; i < n; ++i) mem_->poke32(kCodeBase + 4 * i, c.words[i]);
      check_instruction_memory_write(kCodeBase, 4 * n);
      for (uint32_t i = 0; i < n; ++i) ksim_test::decode_at(kCodeBase + 4 * i, 1);
      if (c.other_pc) {
        mem_->poke32(kCodeBase + 4, add);
        ASSERT_TRUE(ksim_test::decode_at(kCodeBase + 4, 1).ends_quietly);
        insn_store_entry(kCodeBase + 4)->pc += code_after;
        mem_->poke32(kCodeBase + 4, c.words[1]);
      }
      ASSERT_EQ(insn_store_entry(kCodeBase + 4 * (n - 1))->ends_quietly,
                (c.words.back() == add && !c.breakpoint) || c.other_pc);
      for (uint32_t i = 0; i < n; ++i) {
        if (i == n - 1) o[at_once].before_last = data_;
        ksim_test::issue(kCodeBase + 4 * i);
      }
      mem_write_pending_stores();
      packet_data_accesses.count = packet_data_accesses.load_count = 0;
      cycles(6);
      o[at_once].after = data_;
      o[at_once].seen = cio_seen;
      o[at_once].regs.assign(reg_file, reg_file + REG_COUNT);
    }
    EXPECT_TRUE(o[0].after == o[1].after);
    EXPECT_TRUE(o[0].regs == o[1].regs);
    EXPECT_TRUE(o[0].seen == o[1].seen);
    EXPECT_EQ(o[0].seen.empty(), !c.breakpoint);
    EXPECT_TRUE(o[0].before_last == o[0].seen || !c.breakpoint);
    // Written at once only through the write window of a little-endian target.
    const bool early = o[1].before_last != o[0].before_last;
    EXPECT_EQ(early, c.at_once && le_);
    EXPECT_TRUE(!early || o[1].before_last == o[1].after);
  }
  cio_func_handler = saved_cio;
  cio_bp_addr = 0xFFFFFFFFu;
  engine_opts.results_at_once = engine_opts.stores_at_once = engine_opts.accesses_counted = false;
}

INSTANTIATE_TEST_SUITE_P(ByteOrder, LoadStoreTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Big" : "Little"; });

// A load in a fetch packet with protected loads covers its own four delay slots while the loop
// buffer is idle, whatever its predicate. The constant-offset loads are decoded both ways: in a
// packet without a header (the folded handler) and in a header packet with protected loads; both
// leave the same registers, and only the protected one leaves the NOP count.
class ProtectedLoadTest : public ksim_test::EngineTest {
 protected:
  ProtectedLoadTest() : EngineTest(ISA_CFG_FERRIN) {}
};

TEST_F(ProtectedLoadTest, ConstantOffsetLoadsCoverTheirDelaySlots) {
  using namespace enc;
  const uint32_t ops[] = {OP_LDB, OP_LDBU, OP_LDH, OP_LDHU, OP_LDW};
  const uint32_t modes[] = {0, 1, 8, 9, 10, 11};
  const uint32_t data_area = kCodeBase + 0x800;
  std::mt19937 rng(4);
  for (uint32_t i = 0; i < 0x200; i += 4) mem_->poke32(data_area - 0x100 + i, rng());
  for (const uint32_t op : ops) {
    for (const uint32_t mode : modes) {
      for (const uint32_t base_no : {3u, 5u}) {  // linear, circular-capable
        for (int condition = 0; condition < 3; ++condition) {  // none, [B0] holding, failing
          for (const bool loop_buffer_busy : {false, true}) {
            const uint32_t word = ldst(op, 0, 0, 0, 8, base_no, 1 + rng() % 31, mode,
                                       condition ? uint32_t{Cond::B0} : 0u);
            SCOPED_TRACE(testing::Message() << "word 0x" << std::hex << word << " busy " << loop_buffer_busy);
            uint32_t regs[REG_COUNT];
            for (auto& v : regs) v = rng();
            regs[base_no] = data_area + rng() % 32;
            regs[REG_B0] = condition == 1;
            auto run = [&](bool protect) {
              code({word});
              code({protect ? packet_header(0, expansion(1, 0, 0, 0, 0), 0) : 0u}, 0x1C);
              check_instruction_memory_write(kCodeBase, 0x20);
              PredecodedInstruction& r = ksim_test::decode_at(kCodeBase, 1);
              std::memcpy(reg_file, regs, sizeof regs);
              sploop.sploop_state = loop_buffer_busy ? SPLOOP_KERNEL : SPLOOP_IDLE;
              nop_counter = 0;
              PC = kCodeBase;
              cur_insn = &r;
              r.handler();
              const uint32_t nops = nop_counter;
              sploop.sploop_state = SPLOOP_IDLE;
              packet_data_accesses.count = packet_data_accesses.load_count = 0;
              for (int i = 0; i < 6; ++i) ksim_test::next_cycle();
              std::vector<uint32_t> seen(reg_file, reg_file + REG_COUNT);
              seen.push_back(nops);
              return std::make_pair(r.handler, seen);
            };
            auto [folded, plain] = run(false);
            auto [handler, seen] = run(true);
            EXPECT_NE(handler, folded);
            EXPECT_EQ(plain.back(), 0u);
            EXPECT_EQ(seen.back(), loop_buffer_busy ? 0u : 4u);
            plain.back() = seen.back();
            EXPECT_EQ(seen, plain);
          }
        }
      }
    }
  }
}

// Decode of the rows against the documented cases.
class LoadStoreDecodeTest : public ksim_test::EngineTest {};

TEST_F(LoadStoreDecodeTest, RegisterAndLongOffsetRows) {
  using namespace enc;
  engine_opts.bank_index_shift = 2;
  PredecodedInstruction& r = decode_word(ldst(OP_LDW, 0, 0, 0, 9, 10, 5, 1));
  EXPECT_EQ(r.insn_id, 110);
  EXPECT_EQ(r.address_fn, addr_plus_cst_linear);  // A10 is never circular
  EXPECT_EQ(r.addr_args->base_reg, 10u);
  EXPECT_EQ(r.addr_args->scale, 2u);
  EXPECT_EQ(r.addr_args->offset, 5u);
  EXPECT_EQ(r.addr_args->access_size, 4u);
  EXPECT_EQ(r.src1, &reg_file[5]);
  EXPECT_EQ(r.src2, &reg_file[10]);
  EXPECT_EQ(r.dst, &reg_file[9]);
  EXPECT_EQ(r.unit_bits, 0x104u);
  EXPECT_EQ(r.write_bits, 0u);
  EXPECT_EQ(r.const2, 1u);  // 32-bit banks
  EXPECT_EQ(r.handler, kFoldedLdw.plain_always[NO_UPDATE][0]);  // the constant offset folded in
  EXPECT_EQ(r.const0, 20u);                               // the byte step
  EXPECT_EQ(r.const1, 10u);                               // the base register
  engine_opts.bank_index_shift = 1;
  EXPECT_EQ(decode_word(ldst(OP_LDW, 0, 0, 0, 9, 10, 5, 1)).const2, 3u);  // follows the banks
  engine_opts.bank_index_shift = 2;
  PredecodedInstruction& p = decode_word(ldst(OP_LDW, 0, 0, 0, 9, 10, 5, 11));
  EXPECT_EQ(p.address_fn, addr_post_inc_const_linear);
  EXPECT_EQ(p.handler, kFoldedLdw.plain_always[POST_UPDATE][0]);
  EXPECT_EQ(decode_word(ldst(OP_LDW, 0, 0, 0, 9, 10, 5, 11, enc::Cond::B0)).handler,
            kFoldedLdw.plain[POST_UPDATE][0]);  // a condition: the variant that tests it
  EXPECT_EQ(p.write_bits, 0x400u);
  PredecodedInstruction& c = decode_word(ldst(OP_STB, 0, 1, 1, 9, 5, 7, 8));  // stb B9, *--B5[7]
  EXPECT_EQ(c.handler, kFoldedStb.plain_always[PRE_UPDATE][1]);            // B5 may be circular
  EXPECT_EQ(c.const0, 0u - 7);
  EXPECT_EQ(c.const1, REG_B0 + 5);
  EXPECT_EQ(decode_word(ldst(OP_STB, 0, 1, 1, 9, 5, 7, 13)).handler, exec_stb_D);  // offset register
  PredecodedInstruction& d = decode_word(ldst(OP_LDDW, 1, 1, 1, 8, 4, 3, 5));
  EXPECT_EQ(d.insn_id, 102);
  EXPECT_EQ(d.address_fn, addr_plus_reg);  // B4 may be circular
  EXPECT_EQ(d.addr_args->base_reg, 36u);
  EXPECT_EQ(d.addr_args->scale, 3u);
  EXPECT_EQ(d.unit_bits, 0x240u);
  EXPECT_EQ(d.circ_reg, 1u);
  EXPECT_EQ(d.const2, 3u);
  EXPECT_EQ(d.dst, &reg_file[REG_B0 + 8]);
  EXPECT_EQ(decode_word(ldst(OP_LDDW, 1, 1, 1, 9, 4, 3, 5)).insn_id, INSN_SIM_ERROR);
  PredecodedInstruction& n = decode_word(ldst(OP_LDNDW, 1, 0, 0, 9, 4, 3, 1));
  EXPECT_EQ(n.insn_id, 107);  // bit 23 set: the scaled form, pair A9:A8
  EXPECT_EQ(n.addr_args->scale, 3u);
  EXPECT_EQ(n.dst, &reg_file[8]);
  EXPECT_EQ(decode_word(ldst(OP_LDNDW, 1, 0, 0, 8, 4, 3, 1)).addr_args->scale, 0u);
  PredecodedInstruction& l = decode_word(ldst_long(OP_LDW, 0, 1, 9, 0x7FFF));
  EXPECT_EQ(l.insn_id, 111);
  EXPECT_EQ(l.src2, &reg_file[REG_B0 + 15]);
  EXPECT_EQ(l.const0, 0x1FFFCu);
  EXPECT_EQ(l.unit_bits, 0x140u);
  EXPECT_EQ(l.side, 1u);
  for (uint32_t op = 0; op < 8; ++op)
    EXPECT_EQ(decode_word(ldst(op, 0, 0, 0, 1, 2, 3, 2)).insn_id, INSN_SIM_ERROR) << op;
}

// The bank masks under the bank geometries of the options (-mem8x16: 2-byte banks, -mem4x32 and
// -mem8x32: 4-byte banks, -mem4x64: 8-byte banks): the register-based rows take theirs from the
// bank width, the 15-bit-constant rows have fixed ones (a word on the generations without the
// K3000 extensions covers two banks, everything else one).
TEST(LoadStoreBankMasks, ByGeometryAndConfiguration) {
  using namespace enc;
  struct Op {
    uint32_t op;
    uint32_t size;
  };
  const Op ops[] = {{OP_LDHU, 2}, {OP_LDBU, 1}, {OP_LDB, 1}, {OP_STB, 1},
                    {OP_LDH, 2},  {OP_STH, 2},  {OP_LDW, 4}, {OP_STW, 4}};
  for (const uint32_t isa : {ISA_CFG_K1000, ISA_CFG_K3000, ISA_CFG_K5000, ISA_CFG_FERRIN, ISA_CFG_FERRIN_FP}) {
    for (const uint32_t shift : {1u, 2u, 3u}) {
      ksim_test::reset_engine(isa);
      engine_opts.bank_index_mask = 7;
      engine_opts.bank_index_shift = shift;
      FlatMemory m(0x1000, 0x100);
      alloc_instruction_store();
      for (const Op& o : ops) {
        const uint32_t banks = o.size >> shift;
        m.poke32(0x1000, ldst(o.op, 0, 0, 0, 9, 10, 5, 1));
        EXPECT_EQ(ksim_test::decode_at(0x1000).const2, banks ? (1u << banks) - 1 : 1u)
            << std::hex << isa << " shift " << shift << " op " << o.op;
        const uint32_t fixed = o.size == 4 && !(isa & ISA_K3000) ? 3u : 1u;
        m.poke32(0x1000, ldst_long(o.op, 0, 1, 9, 0x7FFF));
        EXPECT_EQ(ksim_test::decode_at(0x1000).const2, fixed)
            << std::hex << isa << " shift " << shift << " long op " << o.op;
      }
      ksim_test::release_instruction_store();
    }
  }
}

TEST(LoadStoreGates, ByConfiguration) {
  using namespace enc;
  struct Case {
    uint32_t isa;
    uint32_t word;
    uint16_t id;
  };
  const Case cases[] = {
      {ISA_CFG_K1000, ldst(OP_LDDW, 1, 0, 0, 8, 4, 3, 5), INSN_SIM_ERROR},
      {ISA_CFG_K5000, ldst(OP_LDDW, 1, 0, 0, 8, 4, 3, 5), 102},
      {ISA_CFG_K5000, ldst(OP_LDNW, 1, 0, 0, 8, 4, 3, 5), INSN_SIM_ERROR},
      {ISA_CFG_K3000, ldst(OP_LDNW, 1, 0, 0, 8, 4, 3, 5), 109},
      {ISA_CFG_FERRIN, 0x640 | 9u << 23 | 3u << 18, 112},
      {ISA_CFG_FERRIN, 0x6C0 | 9u << 23 | 3u << 18, 286},
      {ISA_CFG_FERRIN, 0x740 | 9u << 23 | 3u << 18, 84},
      {ISA_CFG_FERRIN, 0x6C2 | 9u << 23 | 3u << 18, INSN_SIM_ERROR},
  };
  for (const Case& c : cases) {
    ksim_test::reset_engine(c.isa);
    FlatMemory m(0x1000, 0x100);
    alloc_instruction_store();
    m.poke32(0x1000, c.word);
    EXPECT_EQ(ksim_test::decode_at(0x1000).insn_id, c.id) << std::hex << c.isa << " " << c.word;
    ksim_test::release_instruction_store();
  }
}

}  // namespace
