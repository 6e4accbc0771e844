#pragma once
// Test support: small Korrin COFF programs made with the COFF fixture writer and the instruction
// encoder. The greeting program prints a message through C I/O from main and ends at C$$EXIT; a
// second function is never called. Both carry COFF symbolic debug information (file, function,
// ".bf"/".ef" and line records), which the loader imports into DWARF.

#include <cstdint>
#include <string>
#include <vector>

#include "sim/testsupport/encoder.h"
#include "winbuild/coff/tests/coff_fixture.h"

namespace varnel_test {

constexpr uint32_t kText = 0x8000, kCio = 0x9000, kCioSize = 13 + 1057;
constexpr uint32_t kMainSize = 0x20, kHelperSize = 0x10;
constexpr uint32_t kCioTrigger = kText + 4 * 4, kExitPoint = kText + 5 * 4;
// Symbol indexes (auxiliary entries counted).
enum : uint32_t { SI_FILE = 0, SI_MAIN = 2, SI_MAIN_BF = 4, SI_MAIN_EF = 6, SI_HELPER = 8, SI_HELPER_BF = 10,
                  SI_HELPER_EF = 12, SI_AFTER_FUNCTIONS = 14 };

inline void put_word(std::vector<uint8_t>& out, uint32_t w, bool big_endian) {
  for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(w >> (8 * (big_endian ? 3 - b : b))));
}

// The code of main (8 words: two moves, C$$IO$$ at the fifth, C$$EXIT at the sixth) and of the
// helper (4 words).
inline std::vector<uint8_t> greeting_code(bool big_endian) {
  const std::vector<uint32_t> words = {enc::mvk_s(0, 4, 6), enc::mvk_s(1, 5, 7), enc::nop(), enc::nop(),
                                       enc::nop(),          enc::nop(),          enc::nop(), enc::nop(),
                                       enc::nop(),          enc::nop(),          enc::nop(), enc::nop()};
  std::vector<uint8_t> out;
  for (uint32_t w : words) put_word(out, w, big_endian);
  return out;
}

// A ready C I/O request that writes the message to the target's standard output.
inline std::vector<uint8_t> write_request(const std::string& message, bool big_endian) {
  std::vector<uint8_t> r;
  put_word(r, static_cast<uint32_t>(message.size()), big_endian);
  r.push_back(0xF3);  // write
  const std::vector<uint8_t> params = {1, 0, static_cast<uint8_t>(message.size()), 0, 0, 0, 0, 0};
  r.insert(r.end(), params.begin(), params.end());
  r.insert(r.end(), message.begin(), message.end());
  r.resize(kCioSize, 0);
  return r;
}

// The greeting program: CPU-version bits (file-header flags & 0xF0), byte order of the target.
inline coff_fixture::File greeting_program(const std::string& message, uint16_t version_bits = 0x20,
                                           bool big_endian = false) {
  using namespace coff_fixture;
  File f;
  f.flags = static_cast<uint16_t>(0x0002 | (big_endian ? 0x0200 : 0x0100) | version_bits);
  f.timestamp = 0x5F000000;
  f.opt_words[0] = kMainSize + kHelperSize;
  f.opt_words[1] = kCioSize;
  f.opt_words[3] = kText;
  f.opt_words[4] = kText;
  f.opt_words[5] = kCio;

  Section text;
  text.name = ".text";
  text.paddr = text.vaddr = kText;
  text.flags = 0x20;
  text.data = greeting_code(big_endian);
  text.lines = {{SI_MAIN, 0}, {kText + 4, 1}, {kText + 8, 2}, {SI_HELPER, 0}, {kText + kMainSize + 4, 1}};
  Section cio;
  cio.name = ".cio";
  cio.paddr = cio.vaddr = kCio;
  cio.flags = 0x40;
  cio.data = write_request(message, big_endian);
  f.sections = {text, cio};

  Symbol main_fn = with_aux(symbol("_main", kText, 1, 0x24, 2), aux_function(0, kMainSize, SI_HELPER));
  main_fn.line_ptr_aux = true;
  Symbol helper = with_aux(symbol("_helper", kText + kMainSize, 1, 0x24, 2),
                           aux_function(0, kHelperSize, SI_AFTER_FUNCTIONS));
  helper.line_ptr_aux = true;
  f.symbols = {
      with_aux(symbol("hello.c", 0, -2, 0, 103), aux_file("hello.c")),
      main_fn,
      with_aux(symbol(".bf", kText, 1, 0, 101), aux_bf(0, 3, 3, 0, SI_HELPER)),
      with_aux(symbol(".ef", kText + kMainSize - 4, 1, 0, 101), aux_ef(6)),
      helper,
      with_aux(symbol(".bf", kText + kMainSize, 1, 0, 101), aux_bf(0, 9, 2, 0, SI_AFTER_FUNCTIONS)),
      with_aux(symbol(".ef", kText + kMainSize + kHelperSize - 4, 1, 0, 101), aux_ef(2)),
      symbol("C$$IO$$", kCioTrigger, 1, 0, 2),
      symbol("C$$EXIT", kExitPoint, 1, 0, 2),
      symbol("__CIOBUF_", kCio, 2, 0, 2),
      with_aux(symbol(".text", kText, 1, 0, 3), aux_section(kMainSize + kHelperSize, 0, 5)),
      with_aux(symbol(".cio", kCio, 2, 0, 3), aux_section(kCioSize, 0, 0)),
  };
  return f;
}

}  // namespace varnel_test
