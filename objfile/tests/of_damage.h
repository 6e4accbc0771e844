#pragma once
// Damaged copies of object files for the tests: bytes changed at an offset, section header fields
// set, found through the library itself.

#include <cstdint>
#include <fstream>
#include <string>

#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/elf_section.h"
#include "objfile/OBJEDIT04/elf_segment.h"
#include "objfile/OBJEDIT04/object_file.h"
#include "objfile/tests/of_test_util.h"

namespace oftest {

// A copy of `in` with `bytes` written at file offset `at` (the copy is writable).
inline std::string patched_copy(const std::string& in, unsigned long at, const std::string& bytes,
                                const std::string& out) {
  run("cp " + in + " " + out + " && chmod u+w " + out);
  std::fstream f(out, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(static_cast<std::streamoff>(at));
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return out;
}

// The four bytes of a 32-bit value in a file's byte order.
inline std::string word_bytes(uint32_t value, bool big) {
  std::string b(4, '\0');
  for (int i = 0; i < 4; ++i) b[i] = static_cast<char>(value >> (big ? 24 - 8 * i : 8 * i));
  return b;
}

// Where a section's header (header = true) or its data starts in the file, -1 when it has none.
inline long section_place(const std::string& in, const std::string& name, bool header, bool* big) {
  OFE::OBJECT_FILE* of = OFE::OBJECT_FILE::new_OBJECT_FILE(in.c_str());
  if (!of) return -1;
  OFE::ELF_FILE* ef = of->ELF_api();
  OFE::OF_SECTION* s = ef->section_table()->section_name(name.c_str());
  long at = !s ? -1
            : header ? static_cast<long>(ef->file_header().e_shoff + s->id() * ef->file_header().e_shentsize)
                     : static_cast<long>(static_cast<OFE::ELF_SECTION*>(s)->section_header().sh_offset);
  *big = ef->machine_endian() == 2;
  delete of;
  return at;
}

// A copy of `in` whose section header field (byte offset `field` in the header of section `name`)
// holds `value`.
inline std::string with_section_field(const std::string& in, const std::string& name, unsigned field,
                                      uint32_t value, const std::string& out) {
  bool big = false;
  long at = section_place(in, name, true, &big);
  return at < 0 ? "" : patched_copy(in, static_cast<unsigned long>(at) + field, word_bytes(value, big), out);
}

// A copy of `in`, a linked file, whose first dynamic entry of tag `tag` holds `value` ("" when it has
// none). Found through the program headers: the file may have no section headers.
inline std::string with_dynamic_entry(const std::string& in, int32_t tag, uint32_t value, const std::string& out) {
  OFE::OBJECT_FILE* of = OFE::OBJECT_FILE::new_OBJECT_FILE(in.c_str());
  if (!of) return "";
  OFE::ELF_SEGMENT* dyn = of->ELF_api()->segment_table()->segment_type(OFE::PT_DYNAMIC);
  unsigned long at = dyn ? dyn->file_offset() : 0, size = dyn ? dyn->file_size() : 0;
  bool big = of->ELF_api()->machine_endian() == 2;
  delete of;
  std::string bytes = read_file(in);
  for (unsigned long e = at; size && e + 8 <= at + size && e + 8 <= bytes.size(); e += 8)
    if (bytes.compare(e, 4, word_bytes(static_cast<uint32_t>(tag), big)) == 0)
      return patched_copy(in, e + 4, word_bytes(value, big), out);
  return "";
}

}  // namespace oftest
