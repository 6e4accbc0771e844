// Shows the base library at work: a byte stream written in both byte orders
// and in LEB128, its hex dump, checksums and base64 text, and a failing read
// reported without stopping the program.
#include <cstdio>
#include <cstring>
#include <string>

#include "base/CHECKSUM/crcgen.h"
#include "base/DATA_MAP/data_map.h"
#include "base/DIAG/user_msg_api.h"

int main(int argc, char **argv) {
  const char *text = argc > 1 ? argv[1] : "Korrin base library";

  DATA_MAP map;
  map.string_write(text);
  map.UINT32_write(0x12345678);
  map.set_endian(DATA_MAP::BIG);
  map.UINT32_write(0x12345678);
  map.ULEB128_write(624485);
  map.SLEB128_write(-123456);

  std::printf("Byte stream of %u bytes (\"%s\", 0x12345678 little and big endian, LEB128 624485 and -123456):\n",
              map.size(), text);
  map.dump();

  size_t len = std::strlen(text);
  CRCGEN gen;
  std::printf("\n%-28s 0x%08x\n", "CRC-32 of the text:", gen.gen_crc(reinterpret_cast<const uint8_t *>(text), len));
  gen.set_config(CRCGEN::CRC16_CITT);
  std::printf("%-28s 0x%04x\n", "CRC-16/CITT of the text:", gen.gen_crc(reinterpret_cast<const uint8_t *>(text), len));
  std::printf("%-28s 0x%08x\n", "CRC-32 of the whole stream:", map.crc32());

  std::string base64;
  for (size_t i = 0; i < len; i += 3) base64 += base64_encode(reinterpret_cast<const uint8_t *>(text) + i, len - i);
  std::printf("%-28s %s\n", "base64 of the text:", base64.c_str());

  std::printf("\nReading past the end of the stream:\n");
  std::fflush(stdout);
  map.seek(map.size() - 2);
  uint32_t value = map.UINT32_read();
  std::printf("value 0x%x, position %u; the program goes on (%d error counted)\n", value, map.tell(),
              USER_MSG::get_umsg_obj()->get_error_count());
  return 0;
}
