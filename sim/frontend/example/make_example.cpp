// Writes the example program that the README runs: a Korrin-3 executable made with the test
// encoder and the ELF writer. Its C I/O buffer holds a ready request that writes a greeting to the
// standard output; the code sets two registers, passes C$$IO$$ (where the simulator serves the
// request) and ends at C$$EXIT.
//
//   make_example OUTPUT
#include <cstdio>
#include <string>
#include <vector>

#include "sim/testsupport/elf_writer.h"
#include "sim/testsupport/encoder.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  constexpr uint32_t kText = 0x8000, kCio = 0x9000, kCioSize = 13 + 1057;
  const uint32_t cio_trigger = kText + 4 * 4, exit_point = kText + 5 * 4;

  const std::vector<uint32_t> text = {
      enc::mvk_s(0, 4, 6),  // A4 = 6
      enc::mvk_s(1, 5, 7),  // B5 = 7
      enc::nop(),
      enc::nop(),
      enc::nop(),  // C$$IO$$
      enc::nop(),  // C$$EXIT
      enc::nop(),
      enc::nop(),
  };

  const std::string message = "Hello from a Korrin program, printed through C I/O.\n";
  elfw::ElfWriter elf(true, 6);
  std::vector<uint8_t> request = elf.word_bytes(static_cast<uint32_t>(message.size()));
  const uint8_t write_command = 0xF3, stdout_id = 1;
  request.push_back(write_command);
  // Id and count as 16-bit parameters, least significant byte first.
  const std::vector<uint8_t> params = {stdout_id, 0, static_cast<uint8_t>(message.size()), 0, 0, 0, 0, 0};
  request.insert(request.end(), params.begin(), params.end());
  request.insert(request.end(), message.begin(), message.end());
  request.resize(kCioSize, 0);

  const uint32_t text_section = elf.add_code(".text", kText, text);
  const uint32_t cio_section = elf.add_data(".cio", kCio, request);
  elf.add_symbol("main", kText, text_section, 2, static_cast<uint32_t>(4 * text.size()));
  elf.add_symbol("C$$IO$$", cio_trigger, text_section);
  elf.add_symbol("C$$EXIT", exit_point, text_section);
  elf.add_symbol("_CIOBUF_", kCio, cio_section, 1, kCioSize);
  elf.set_entry(kText);
  if (!elf.write(argv[1])) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    return 1;
  }
  return 0;
}
