/*
 * Checks CRCGEN against known check values, its error messages and independent Python code, and
 * the base64 functions against fixed texts and the system's base64 tool. A CRCGEN is set up by
 * configuration number or by single setters before gen_crc runs over a buffer; with bad parameters
 * prepare_for_calculation returns 1 and gen_crc gives 0. base64_encode turns at most three bytes
 * into text per call, so longer input needs a loop.
 */
#include "base/CHECKSUM/crcgen.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/tests/diag_capture.h"
#include "base/tests/run_command.h"

namespace {

// A braced list rather than a string literal, so sizeof is 9 and no NUL enters the checksum.
const uint8_t kCheck[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

uint32_t crc_of(int config, const void *data, size_t len) {
  CRCGEN gen;
  gen.set_config(config);
  return gen.gen_crc(static_cast<const uint8_t *>(data), len);
}

TEST(Crcgen, CheckValuesOfThePredefinedConfigurations) {
  // Indexed by configuration number, so the order here must follow crc_configs_m.
  const uint32_t expect[CRCGEN::N_CONFIGS] = {0x29B1, 0x0C73, 0xBB3D, 0xBEEF, 0xCCBD34E2, 0xCBF43926};
  for (int i = 0; i < CRCGEN::N_CONFIGS; i++) {
    SCOPED_TRACE(CRCGEN::crc_configs_m[i].name);
    EXPECT_EQ(crc_of(i, kCheck, sizeof kCheck), expect[i]);
  }
  EXPECT_STREQ(CRCGEN::crc_configs_m[0].name, "CRC-16/CITT");
  EXPECT_STREQ(CRCGEN::crc_configs_m[3].name, "CRC-16/IAR  ");
  EXPECT_STREQ(CRCGEN::crc_configs_m[4].name, "CRC-32/IAR  ");
}

TEST(Crcgen, DefaultIsCrc32AndEmptyInputGivesInitialRegister) {
  CRCGEN gen;
  EXPECT_EQ(gen.gen_crc(kCheck, sizeof kCheck), 0xCBF43926u);
  // With no bytes, only the start value and the final xor are left: 0xFFFFFFFF ^ 0xFFFFFFFF is 0
  // for CRC-32, while CRC-16/CITT has no final xor and keeps 0xFFFF.
  EXPECT_EQ(gen.gen_crc(kCheck, 0), 0u);
  EXPECT_EQ(crc_of(CRCGEN::CRC16_CITT, kCheck, 0), 0xFFFFu);
}

TEST(Crcgen, NondirectInitialValue) {
  CRCGEN gen;
  gen.set_config(CRCGEN::CRC16_CITT);
  // In this mode 0xFFFF is not the starting register itself; the result equals a direct start at
  // 0x1D0F, which the Python comparison below uses.
  gen.set_direct(0);
  EXPECT_EQ(gen.gen_crc(kCheck, sizeof kCheck), 0xE5CCu);
  EXPECT_EQ(gen.get_crcinit(), 0xFFFFu);
}

TEST(Crcgen, InvalidParametersAreReportedAndGiveZero) {
  DiagCapture cap;
  CRCGEN gen;
  gen.set_order(12);
  EXPECT_EQ(gen.gen_crc(kCheck, sizeof kCheck), 0u);
  gen.set_config(CRCGEN::CRC16_CITT);
  // Bit 16 is set, outside the 16-bit mask 0xFFFF. Each bad value is put right before the next is
  // tried, so each failing call adds one message, four in all.
  gen.set_polynom(0x11021);
  EXPECT_EQ(gen.gen_crc(kCheck, sizeof kCheck), 0u);
  gen.set_polynom(0x1021);
  gen.set_crcinit(0x10000);
  EXPECT_EQ(gen.prepare_for_calculation(), 1);
  gen.set_crcinit(0);
  gen.set_crcxor(0x1FFFF);
  EXPECT_EQ(gen.prepare_for_calculation(), 1);
  gen.set_crcxor(0);
  EXPECT_EQ(gen.prepare_for_calculation(), 0);
  EXPECT_EQ(cap.text(),
            "error: order must be 8, 16, 24, or 32\n"
            "error: invalid polynomial (polynom & crcmask != polynom)\n\n"
            "error: invalid crcinit (crcinit & crcmask != crcinit)\n\n"
            "error: invalid crcxor (crcxor & crcmask != crcxor)\n\n");
  EXPECT_EQ(cap.errors(), 4);
}

TEST(Crcgen, BadConfigurationNumberChangesNothing) {
  DiagCapture cap;
  CRCGEN gen;
  gen.set_config(CRCGEN::ARC);
  // Valid numbers are 0 to 5; the two bad calls must leave ARC in force.
  gen.set_config(6);
  gen.set_config(-1);
  EXPECT_EQ(gen.gen_crc(kCheck, sizeof kCheck), 0xBB3Du);
  EXPECT_EQ(cap.text(), "error: invalid CRC configuration type\n\nerror: invalid CRC configuration type\n\n");
}

TEST(Crcgen, Reflect) {
  EXPECT_EQ(CRCGEN::reflect(0x1, 8), 0x80u);
  EXPECT_EQ(CRCGEN::reflect(0xF0F0, 16), 0x0F0Fu);
  // Only the low 4 bits take part; the higher ones of 0x1FF are dropped.
  EXPECT_EQ(CRCGEN::reflect(0x1FF, 4), 0xFu);
  EXPECT_EQ(CRCGEN::reflect(0x04C11DB7, 32), 0xEDB88320u);
}

TEST(Crcgen, OtherWidths) {
  // CRC-8 (polynomial 7) and CRC-24/OPENPGP check values.
  CRCGEN gen;
  gen.set_order(8);
  gen.set_polynom(0x07);
  gen.set_crcinit(0);
  gen.set_refin(0);
  gen.set_refout(0);
  gen.set_crcxor(0);
  EXPECT_EQ(gen.gen_crc(kCheck, sizeof kCheck), 0xF4u);
  // The reflection flags and the final xor stay 0 from the CRC-8 setup above.
  gen.set_order(24);
  gen.set_polynom(0x864CFB);
  gen.set_crcinit(0xB704CE);
  EXPECT_EQ(gen.gen_crc(kCheck, sizeof kCheck), 0x21CF02u);
}

TEST(Crcgen, IarTestOutput) {
  CRCGEN gen;
  testing::internal::CaptureStdout();
  gen.iar_test(kCheck, sizeof kCheck, CRCGEN::CRC16_IAR);
  // FAIL is the expected text: the IAR value is that of the CRC-32/IAR configuration, 0xccbd34e2,
  // which differs from plain CRC-32.
  gen.iar_test(kCheck, sizeof kCheck, CRCGEN::CRC32);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "DATA:  313233343536373839\n"
            "     CRC-16/IAR   CRCGEN:  0x0000beef IAR:  0x0000beef;  PASS\n"
            "DATA:  313233343536373839\n"
            "     CRC-32     CRCGEN:  0xcbf43926 IAR:  0xccbd34e2;  FAIL\n");
}

// zlib and binascii compute CRC-32 and CRC-16/CCITT-FALSE independently.
TEST(Crcgen, AgreesWithPythonOverRandomData) {
  std::mt19937 rng(1234);
  std::vector<std::vector<uint8_t>> inputs;
  // One python run handles all inputs: each is a hex argument and gives one line with three
  // numbers.
  std::string command =
      "python3 -c 'import zlib, binascii, sys\n"
      "for h in sys.argv[1:]:\n"
      "  d = bytes.fromhex(h)\n"
      "  print(zlib.crc32(d), binascii.crc_hqx(d, 0xFFFF), binascii.crc_hqx(d, 0x1D0F))'";
  for (size_t len : {1u, 2u, 3u, 15u, 64u, 1000u, 4097u}) {
    std::vector<uint8_t> data(len);
    for (auto &b : data) b = static_cast<uint8_t>(rng());
    command += ' ';
    char two[3];
    for (uint8_t b : data) {
      std::snprintf(two, sizeof two, "%02x", b);
      command += two;
    }
    inputs.push_back(data);
  }
  std::string out = run_command(command);
  const char *p = out.c_str();
  for (const std::vector<uint8_t> &data : inputs) {
    SCOPED_TRACE(data.size());
    unsigned long crc32 = 0, ccitt = 0, aug = 0;
    int used = 0;
    // %n stores the characters consumed and is not counted in the 3; adding it to p moves on to
    // the next input's line.
    ASSERT_EQ(std::sscanf(p, "%lu %lu %lu%n", &crc32, &ccitt, &aug, &used), 3) << out;
    p += used;
    EXPECT_EQ(crc_of(CRCGEN::CRC32, data.data(), data.size()), crc32);
    EXPECT_EQ(crc_of(CRCGEN::CRC16_CITT, data.data(), data.size()), ccitt);
    CRCGEN gen;
    gen.set_config(CRCGEN::CRC16_CITT);
    gen.set_direct(0);
    EXPECT_EQ(gen.gen_crc(data.data(), data.size()), aug);
  }
}

TEST(Base64, GroupsOfThreeBytes) {
  const uint8_t man[] = {0x4D, 0x61, 0x6E};
  EXPECT_STREQ(base64_encode(man, 3), "TWFu");
  EXPECT_STREQ(base64_encode(man, 2), "TWE=");
  EXPECT_STREQ(base64_encode(man, 1), "TQ==");
  // An empty group still gives four characters, so loops over data must stop before calling with
  // length 0.
  EXPECT_STREQ(base64_encode(man, 0), "AA==");
  EXPECT_STREQ(base64_encode(man, 7), "TWFu");
  EXPECT_STREQ(base64_encode(0xFFFFFF, 24), "////");
  // The value is aligned to the top of 24 bits: 0xFBEF splits into 62, 62 and 60 (the last padded
  // with two zero bits), giving ++8 and one =.
  EXPECT_STREQ(base64_encode(0xFBEF00, 16), "++8=");
  EXPECT_EQ(base64_decode("TWFu"), 0x4D616Eu);
  EXPECT_EQ(base64_decode("TWE="), 0x4D6100u);
  EXPECT_EQ(base64_decode("TQ=="), 0x4D0000u);
  EXPECT_EQ(base64_decode("T*Fu"), 0x4C016Eu);  // unknown characters count 0
  EXPECT_EQ(base64_decode("TW"), 0x4D6000u);     // stops at the end of the text
  EXPECT_EQ(base64_decode(""), 0u);
}

TEST(Base64, AgreesWithTheSystemBase64) {
  std::mt19937 rng(99);
  std::string path = testing::TempDir() + "base64_input_" + std::to_string(getpid()) + ".bin";
  for (size_t len : {1u, 2u, 3u, 10u, 56u, 57u}) {
    SCOPED_TRACE(len);
    std::vector<uint8_t> data(len);
    for (auto &b : data) b = static_cast<uint8_t>(rng());
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(data.data(), 1, len, f);
    std::fclose(f);
    std::string expect = run_command("base64 -w 0 " + path);
    std::string ours;
    for (size_t i = 0; i < len; i += 3) ours += base64_encode(data.data() + i, len - i);
    EXPECT_EQ(ours, expect);
    // Full groups only: for 10 bytes, i takes 0, 3 and 6, and the padded last group is left out.
    for (size_t i = 0; i + 3 <= len; i += 3) {
      uint32_t value = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
      EXPECT_EQ(base64_decode(ours.c_str() + (i / 3) * 4), value);
    }
  }
  std::remove(path.c_str());
}

}  // namespace
