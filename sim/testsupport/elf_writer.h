// A small writer of Korrin ELF executables for tests and the example program: code and data
// sections at fixed addresses, one loadable segment per loaded section, global symbols, the entry point
// and the ISA version in the build attributes. Everything is written field by field in the
// file's byte order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace elfw {

class ElfWriter {
 public:
  ElfWriter(bool little_endian, uint32_t isa_version);

  // Sections answer their index. Code words are given as values and stored in the file's order.
  uint32_t add_code(const std::string& name, uint32_t address, const std::vector<uint32_t>& words);
  uint32_t add_data(const std::string& name, uint32_t address, const std::vector<uint8_t>& bytes);
  // An uninitialised data section (no file contents).
  uint32_t add_bss(const std::string& name, uint32_t address, uint32_t size);
  // A section that is not loaded (debug information and the like): no address, no segment.
  uint32_t add_info(const std::string& name, const std::vector<uint8_t>& bytes);
  // A global symbol; type 0 no type, 1 object, 2 function.
  void add_symbol(const std::string& name, uint32_t value, uint32_t section, uint32_t type = 0, uint32_t size = 0);
  void set_entry(uint32_t address) { entry_ = address; }

  // The file image; write() answers false when the file cannot be written.
  std::vector<uint8_t> image() const;
  bool write(const std::string& path) const;

  // A 32-bit value in the file's byte order.
  std::vector<uint8_t> word_bytes(uint32_t value) const;

 private:
  struct Section {
    std::string name;
    uint32_t type, flags, address, size, align;
    std::vector<uint8_t> data;
  };
  struct Symbol {
    std::string name;
    uint32_t value, size, type, section;
  };

  bool little_;
  uint32_t isa_version_;
  uint32_t entry_ = 0;
  std::vector<Section> sections_;
  std::vector<Symbol> symbols_;
};

}  // namespace elfw
