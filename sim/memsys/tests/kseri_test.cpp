// The Kseri serial ports: their registers through the register blocks and the data ports, the
// control-register checks, and transfers from and to real files on the cycle tick's schedule.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sim/frontend/tests/run_simulator.h"
#include "sim/memsys/tests/mmr_fixture.h"

namespace {

using mmr_test::MmrTest;
using mmr_test::RunEnded;

// Indexed by port number. reg() and set() add a register offset to the base, so offset 0x14 of
// port 1 is address 0x01900014.
constexpr uint32_t kBlock[3] = {0x018C0000, 0x01900000, 0x01A40000};

// Drives the ports through memory accesses and real files. A test configures a port, enables a
// direction in its port control register and then calls cycle() until the transfer is due. The
// fixture owns the opened files; the simulator just gets the raw pointers.
class KseriTest : public MmrTest {
 protected:
  void SetUp() override {
    MmrTest::SetUp();
    dir_ = simtest::make_temp_dir();
    // The list is static and outlives the fixture object, so events of an earlier test would
    // otherwise still be in it.
    events_.clear();
    tick_event_hook = [](uint32_t e) { events_.push_back(e); };
  }
  void TearDown() override {
    // The files are closed before their directory is removed.
    for (std::FILE* f : files_) std::fclose(f);
    const std::string cmd = "rm -rf " + dir_;
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    MmrTest::TearDown();
  }
  // Writes the words low byte first, so 0x11223344 becomes the bytes 44 33 22 11. The file name
  // carries the number of files opened so far, which keeps several inputs of one test apart.
  std::FILE* input_of(const std::vector<uint32_t>& words) {
    std::string bytes;
    for (uint32_t w : words)
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(w >> (8 * i)));
    const std::string path = dir_ + "/in" + std::to_string(files_.size());
    simtest::write_file(path, bytes);
    files_.push_back(std::fopen(path.c_str(), "rb"));
    return files_.back();
  }
  std::FILE* output() {
    output_path_ = dir_ + "/out";
    files_.push_back(std::fopen(output_path_.c_str(), "wb"));
    return files_.back();
  }
  // Needs output() to be the last file opened, because it flushes files_.back(). Without the
  // flush, words still in the stdio buffer would be missing from what is read back.
  std::string output_bytes() {
    std::fflush(files_.back());
    return simtest::read_file(output_path_);
  }
  // The tick runs with the old cycle_count, which advances afterwards. A transfer due at cycle N
  // therefore happens in the call that leaves cycle_count at N + 1, and a transfer one period
  // after the start takes period + 1 calls.
  void cycle() {
    tick_cycles(1);
    cycle_count += 1;
    drain_delayed_writes();
  }
  uint32_t reg(uint32_t port, uint32_t offset) { return read32(kBlock[port] + offset); }
  void set(uint32_t port, uint32_t offset, uint32_t value) { write32(kBlock[port] + offset, value); }

  std::string dir_, output_path_;
  std::vector<std::FILE*> files_;
  static std::vector<uint32_t> events_;
};
std::vector<uint32_t> KseriTest::events_;

std::string words_le(const std::vector<uint32_t>& words) {
  std::string bytes;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(w >> (8 * i)));
  return bytes;
}

TEST_F(KseriTest, RegistersOfEachPortByOffset) {
  for (uint32_t port = 0; port < 3; ++port) {
    SCOPED_TRACE(port);
    set(port, KSERI_RX_CONTROL, 0x7FFFFFFF & ~0x00180000u);  // no two-phase, no companding
    // The kept bits leave out 0 to 3 and 15, so the value read back is 0x7FE77FF0.
    EXPECT_EQ(reg(port, KSERI_RX_CONTROL), 0x7FE7FFFFu & 0xFFFF7FF0u);
    set(port, KSERI_TX_CONTROL, 0xFFFFFFFF);
    EXPECT_EQ(reg(port, KSERI_TX_CONTROL), 0xFFFF7FF0u);
    set(port, KSERI_PIN_CONTROL, 0xFFFFFFFF);
    EXPECT_EQ(reg(port, KSERI_PIN_CONTROL), 0x3F6Fu);
    EXPECT_EQ(reg(port, KSERI_MCR), 0u);
    set(port, KSERI_DXR, 0x1234);  // tx_ready is clear: dropped
    EXPECT_EQ(reg(port, KSERI_DXR), 0u);
    // Set directly in the port's state, since a write to the port control register does not set
    // this bit.
    kseri_ports[port].control |= KSERI_TX_READY;
    set(port, KSERI_DXR, 0x1234);
    EXPECT_EQ(reg(port, KSERI_DXR), 0x1234u);
    EXPECT_EQ(kseri_ports[port].control & KSERI_TX_READY, 0u);
  }
  // Offsets the model does not keep only print their line.
  testing::internal::CaptureStderr();
  uint32_t v = read32(0x01900014);
  set(2, 0x1C, 5);
  set(0, KSERI_MCR, 0);
  set(1, KSERI_MCR, 9);
  set(0, KSERI_RX_DATA, 3);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error reading from unsupported Kseri1 register 00000014\n"
            "Error writing 00000005 to unsupported Kseri2 reg no 0000001c\n"
            "Error writing non-zero value to KSERI1 MCR reg\n"
            "Error writing 00000003 to unsupported Kseri0 reg no 00000000\n");
  EXPECT_EQ(v, 0u);  // a read of an offset the port does not keep gives 0
}

TEST_F(KseriTest, PortControlKeepsItsBitsAndReportsTheIgnoredFields) {
  testing::internal::CaptureStderr();
  set(1, KSERI_PORT_CONTROL, 0x00308032 | KSERI_TX_READY);  // XINTM, DLB, RINTM, RRDY, tx_ready
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Kseri1 Ignoring non-zero value for XINTM\n"
            "Kseri1 Ignoring non-zero value for DLB\n"
            "Kseri1 Ignoring non-zero value for RINTM\n");
  // RRDY (bit 1) and tx_ready are status bits and are dropped from the written value. The three
  // ignored fields are reported but still read back.
  EXPECT_EQ(reg(1, KSERI_PORT_CONTROL), 0x00308030u);
  EXPECT_EQ(kseri_active, 0u);
  set(0, KSERI_PORT_CONTROL, 0xFFFFFFFF & ~KSERI_RJUST);
  // RJUST is left out of the written value because setting both of its bits is reserved and ends
  // the run.
  EXPECT_EQ(reg(0, KSERI_PORT_CONTROL), KSERI_CONTROL_BITS & ~KSERI_RJUST);
  EXPECT_EQ(kseri_active, 1u);  // both directions of port 0 started
}

TEST_F(KseriTest, ReservedAndUnsupportedSettingsEndTheRun) {
  // EXPECT_EXIT runs the statement in a child process, so the port and the PC of this process stay
  // as they were for the next check.
  EXPECT_EXIT(set(2, KSERI_PORT_CONTROL, 0x6000), testing::ExitedWithCode(255),
              "^Kseri2 reserved value written to RJUST\n$");
  PC = 0x8020;
  EXPECT_EXIT(set(0, KSERI_RX_CONTROL, 0x80000000), testing::ExitedWithCode(1),
              "^Error \\[PC = 00008020\\]: Kseri0: only single phase operation supported\n$");
  EXPECT_EXIT(set(1, KSERI_RX_CONTROL, 0x00100000), testing::ExitedWithCode(1),
              "^Error \\[PC = 00008020\\]: Kseri1: no companding supported\n$");
}

TEST_F(KseriTest, WordsArriveOnePeriodApartAndTheEndOfTheFileEndsTheRun) {
  kseri_configure(0, input_of({0x11111111, 0x22222222, 0x33333333}), nullptr, 100, 0);
  // A start other than zero shows that the period counts from the enabling write: the first word
  // is due at 1000 + 100.
  cycle_count = 1000;
  set(0, KSERI_PORT_CONTROL, KSERI_RX_ENABLE);
  std::vector<std::pair<double, uint32_t>> received;
  testing::internal::CaptureStderr();
  bool ended = false;
  try {
    while (cycle_count < 2000) {
      cycle();
      // Reading the data clears RRDY, so each word is recorded once. The count has already
      // advanced by one, hence the - 1.
      if (kseri_ports[0].control & KSERI_RX_READY) received.push_back({cycle_count - 1, reg(0, KSERI_RX_DATA)});
    }
  } catch (const RunEnded&) {
    ended = true;
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(ended);
  // The exception leaves cycle() before the count is advanced, so it still holds the cycle of the
  // failed receive.
  EXPECT_EQ(cycle_count, 1400);  // the receive due at 1400 found no word
  EXPECT_EQ(received, (std::vector<std::pair<double, uint32_t>>{{1100, 0x11111111}, {1200, 0x22222222}, {1300, 0x33333333}}));
  EXPECT_EQ(err, "Warning [PC = 00000000]: Warning, Kseri0 has read past end of file, simulation complete\n");
  EXPECT_EQ(events_, (std::vector<uint32_t>{13, 13, 13}));
}

TEST_F(KseriTest, ReadingTheDataTwiceWarnsTheSecondTime) {
  kseri_configure(1, input_of({0xCAFEF00D}), nullptr, 10, 0);
  set(1, KSERI_PORT_CONTROL, KSERI_RX_ENABLE);
  for (int i = 0; i <= 10; ++i) cycle();
  ASSERT_TRUE(kseri_ports[1].control & KSERI_RX_READY);
  testing::internal::CaptureStderr();
  // The data port and the register block reach the same port state. This read clears RRDY, so the
  // read through the block below warns but still gives the same word.
  EXPECT_EQ(read32(0x34000000), 0xCAFEF00Du);  // port 1's data port
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  testing::internal::CaptureStderr();
  EXPECT_EQ(reg(1, KSERI_RX_DATA), 0xCAFEF00Du);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning [PC = 00000000]: Read of Kseri when RRDY = 0 occured\n");
}

TEST_F(KseriTest, TransmissionsSendDxrOnceThenAgainWithAWarning) {
  kseri_configure(2, nullptr, output(), 0, 50);
  set(2, KSERI_TX_CONTROL, 5 << 5);  // 32-bit words
  set(2, KSERI_PORT_CONTROL, KSERI_TX_ENABLE);
  write32(0x38000000, 0xAAAA0001);  // before the first transmission: dropped
  testing::internal::CaptureStderr();
  // 51 calls reach the transmission due 50 cycles after the start. That transmission sets
  // tx_ready, which lets the next write to DXR through.
  for (int i = 0; i <= 50; ++i) cycle();  // the first transmission sends DXR as it was (0)
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  write32(0x38000000, 0xAAAA0002);  // taken
  write32(0x38000000, 0xAAAA0003);  // tx_ready cleared by the one before: dropped
  for (int i = 0; i < 50; ++i) cycle();
  testing::internal::CaptureStderr();
  for (int i = 0; i < 50; ++i) cycle();  // nothing new written: the same word again
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning [PC = 00000000]: Kseri2 DXR overwrite\n");
  // The two dropped words never reach the file, and the repeated one is there twice.
  EXPECT_EQ(output_bytes(), words_le({0, 0xAAAA0002, 0xAAAA0002}));
  EXPECT_EQ(events_, (std::vector<uint32_t>{17, 17, 17}));
}

TEST_F(KseriTest, NarrowDataPortAccessesUseLanes) {
  kseri_configure(0, input_of({0x11223344}), nullptr, 5, 0);
  set(0, KSERI_PORT_CONTROL, KSERI_RX_ENABLE);
  for (int i = 0; i <= 5; ++i) cycle();
  uint32_t half = 0;
  mem_access(&half, MEM_READ16, 0x30000002);
  // Offset 2 selects the upper half of 0x11223344.
  EXPECT_EQ(half, 0x1122u);
  kseri_ports[0].control |= KSERI_TX_READY;
  uint32_t byte = 0x5A;
  mem_access(&byte, MEM_WRITE8, 0x30000001);
  // The byte lands in bits 8 to 15 as its address says, and the lanes not written read as ones.
  EXPECT_EQ(reg(0, KSERI_DXR), 0xFFFF5AFFu);
  uint32_t pair[2] = {};
  EXPECT_EXIT(mem_access(pair, MEM_READ64, 0x30000000), testing::ExitedWithCode(1),
              "Read width error accessing memory mapped register 30000000\n");
  EXPECT_EXIT(mem_access(pair, MEM_WRITE64, 0x38000008), testing::ExitedWithCode(1),
              "Write width error accessing memory mapped register 38000008\n");
}

TEST_F(KseriTest, TransfersWithoutTheirFileOrWordLengthEndTheRun) {
  PC = 0x9000;
  kseri_configure(0, nullptr, nullptr, 20, 20);
  set(0, KSERI_PORT_CONTROL, KSERI_RX_ENABLE);
  EXPECT_EXIT(for (int i = 0; i <= 20; ++i) cycle(), testing::ExitedWithCode(1),
              "^Error \\[PC = 00009000\\]: Kseri0 receiver started without an input file \\(-kseri0 i=file N\\)\n$");

  // The port is still enabled here, as the ticks above ran in the child process. A fresh build
  // clears it and also sets the PC back to 0, as the next message shows.
  build(ISA_CFG_K3000, false);
  kseri_configure(1, nullptr, output(), 20, 20);
  set(1, KSERI_PORT_CONTROL, KSERI_TX_ENABLE);
  // The transmit control register was not written, so its word length field is 0. The output file
  // is given, which leaves the length as the sole cause.
  EXPECT_EXIT(for (int i = 0; i <= 20; ++i) cycle(), testing::ExitedWithCode(1),
              "^Error \\[PC = 00000000\\]: Attempted write of Kseri w/unsupp. value of XWDLEN1\n$");

  build(ISA_CFG_K3000, false);
  kseri_configure(1, nullptr, nullptr, 20, 20);
  set(1, KSERI_TX_CONTROL, 5 << 5);
  set(1, KSERI_PORT_CONTROL, KSERI_TX_ENABLE);
  // With a valid word length the transmission gets as far as the missing file.
  EXPECT_EXIT(for (int i = 0; i <= 20; ++i) cycle(), testing::ExitedWithCode(1),
              "Kseri1 transmitter started without an output file \\(-kseri1 o=file N\\)\n$");
}

TEST_F(KseriTest, TheFerrinAndLumetDevicesHaveNoSerialPorts) {
  for (uint32_t isa : {ISA_CFG_FERRIN, ISA_CFG_LUMET_FP}) {
    build(isa, false);
    kseri_configure(0, input_of({1, 2}), nullptr, 10, 0);
    set(0, KSERI_PORT_CONTROL, KSERI_RX_ENABLE);  // the register block is still decoded
    // 30 cycles cover the times at which both words would arrive with a period of 10, so a working
    // port would show RRDY and events here.
    for (int i = 0; i < 30; ++i) cycle();
    EXPECT_EQ(kseri_ports[0].control & KSERI_RX_READY, 0u);
    EXPECT_TRUE(events_.empty());
  }
}

}  // namespace
