/*
 * Builds a 32-bit ELF executable in memory. The add functions only append to sections_ and
 * symbols_. image() turns those lists into bytes through Out buffers that apply the chosen byte
 * order, and write() stores the result. image() is const and starts from fresh buffers, so it can
 * be called again after more sections or symbols are added. File offsets are known only once the
 * contents are laid out, so the ELF header and program headers are built last and copied over
 * space reserved at the front.
 */
#include "sim/testsupport/elf_writer.h"

#include <algorithm>
#include <cstdio>

namespace elfw {

namespace {

enum : uint32_t {
  SHT_PROGBITS = 1, SHT_SYMTAB = 2, SHT_STRTAB = 3, SHT_NOBITS = 8, SHT_ATTRIBUTES = 0x70000003,
  SHF_WRITE = 1, SHF_ALLOC = 2, SHF_EXECINSTR = 4,
  PT_LOAD = 1, PF_X = 1, PF_W = 2, PF_R = 4,
  EM_KORRIN = 140,
  // These sizes must equal what image() emits field by field: a symbol is three words, two bytes
  // and a halfword, 16 in total.
  kHeaderSize = 52, kPhdrSize = 32, kShdrSize = 40, kSymSize = 16,
};

class Out {
 public:
  explicit Out(bool little) : little_(little) {}
  void u8(uint32_t v) { bytes.push_back(static_cast<uint8_t>(v)); }
  void u16(uint32_t v) {
    // u8() keeps only the low eight bits, so the shifts need no mask. 0x1234 becomes 34 12 in
    // little-endian order and 12 34 in big-endian order.
    if (little_) { u8(v); u8(v >> 8); } else { u8(v >> 8); u8(v); }
  }
  void u32(uint32_t v) {
    if (little_) { u16(v); u16(v >> 16); } else { u16(v >> 16); u16(v); }
  }
  void raw(const std::vector<uint8_t>& v) { bytes.insert(bytes.end(), v.begin(), v.end()); }
  // Pads with zeros up to a multiple of a, counted from the start of this buffer. An alignment of
  // 0 or 1 adds nothing.
  void align(uint32_t a) {
    while (a > 1 && bytes.size() % a) u8(0);
  }
  std::vector<uint8_t> bytes;

 private:
  bool little_;
};

// Adds a name to a string table, answering its offset.
uint32_t add_name(std::vector<uint8_t>& table, const std::string& name) {
  // Offset 0 is kept for the empty name, so the first name added lands at 1. Repeated names are
  // stored again, not shared.
  if (table.empty()) table.push_back(0);
  const uint32_t at = static_cast<uint32_t>(table.size());
  table.insert(table.end(), name.begin(), name.end());
  table.push_back(0);
  return at;
}

}  // namespace

ElfWriter::ElfWriter(bool little_endian, uint32_t isa_version) : little_(little_endian), isa_version_(isa_version) {}

std::vector<uint8_t> ElfWriter::word_bytes(uint32_t value) const {
  Out o(little_);
  o.u32(value);
  return o.bytes;
}

uint32_t ElfWriter::add_code(const std::string& name, uint32_t address, const std::vector<uint32_t>& words) {
  Out o(little_);
  for (uint32_t w : words) o.u32(w);
  sections_.push_back({name, SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, address,
                       static_cast<uint32_t>(o.bytes.size()), 32, o.bytes});
  return static_cast<uint32_t>(sections_.size());
}

uint32_t ElfWriter::add_data(const std::string& name, uint32_t address, const std::vector<uint8_t>& bytes) {
  sections_.push_back({name, SHT_PROGBITS, SHF_ALLOC | SHF_WRITE, address, static_cast<uint32_t>(bytes.size()), 8, bytes});
  return static_cast<uint32_t>(sections_.size());
}

uint32_t ElfWriter::add_bss(const std::string& name, uint32_t address, uint32_t size) {
  // The size is recorded while the data stays empty, so image() can describe the memory without
  // adding bytes to the file.
  sections_.push_back({name, SHT_NOBITS, SHF_ALLOC | SHF_WRITE, address, size, 8, {}});
  return static_cast<uint32_t>(sections_.size());
}

uint32_t ElfWriter::add_info(const std::string& name, const std::vector<uint8_t>& bytes) {
  // Without SHF_ALLOC the section gets a section header but no program header.
  sections_.push_back({name, SHT_PROGBITS, 0, 0, static_cast<uint32_t>(bytes.size()), 1, bytes});
  return static_cast<uint32_t>(sections_.size());
}

void ElfWriter::add_symbol(const std::string& name, uint32_t value, uint32_t section, uint32_t type, uint32_t size) {
  symbols_.push_back({name, value, size, type, section});
}

std::vector<uint8_t> ElfWriter::image() const {
  // Section indexes: 0 null, 1..n the program's sections, then the attributes, .symtab, .strtab
  // and .shstrtab.
  const uint32_t n = static_cast<uint32_t>(sections_.size());
  const uint32_t attr_index = n + 1, symtab_index = n + 2, strtab_index = n + 3, shstr_index = n + 4;

  std::vector<uint8_t> shstrtab, strtab;
  std::vector<uint32_t> name_at;
  for (const Section& s : sections_) name_at.push_back(add_name(shstrtab, s.name));
  const uint32_t attr_name = add_name(shstrtab, ".krxabi.attributes");
  const uint32_t symtab_name = add_name(shstrtab, ".symtab");
  const uint32_t strtab_name = add_name(shstrtab, ".strtab");
  const uint32_t shstr_name = add_name(shstrtab, ".shstrtab");

  Out symtab(little_);
  // Four zero words form the null symbol that ELF requires at index 0.
  for (int i = 0; i < 4; ++i) symtab.u32(0);
  // Makes the table non-empty even when there are no symbols. The first symbol's name then starts
  // at offset 2.
  add_name(strtab, "");
  for (const Symbol& s : symbols_) {
    symtab.u32(add_name(strtab, s.name));
    symtab.u32(s.value);
    symtab.u32(s.size);
    // The binding is in the high four bits and the type in the low four, so a function (type 2)
    // gives 0x12.
    symtab.u8(0x10 | s.type);  // global
    symtab.u8(0);
    symtab.u16(s.section);
  }

  // Build attributes: format 'A', one vendor subsection with the file-scope ISA version (tag 4).
  Out attr(little_);
  attr.u8('A');
  // The length counts itself (4), the vendor name with its terminator (7), the file-scope tag (1),
  // the inner length (4) and one tag and value pair (2): 18 bytes.
  attr.u32(4 + 7 + 1 + 4 + 2);
  for (char c : std::string("krxabi")) attr.u8(static_cast<uint8_t>(c));
  attr.u8(0);
  attr.u8(1);
  // The inner length also covers the tag byte before it, the length word itself and the pair,
  // which makes 7.
  attr.u32(1 + 4 + 2);
  attr.u8(4);
  attr.u8(isa_version_);

  Out o(little_);
  uint32_t phnum = 0;
  for (const Section& s : sections_)
    if (s.flags & SHF_ALLOC) ++phnum;
  // Reserves the front before any offset is taken. With two loaded sections this is 52 + 2 * 32 =
  // 116 bytes, so a code section aligned to 32 starts at 128.
  o.bytes.resize(kHeaderSize + phnum * kPhdrSize);
  std::vector<uint32_t> offsets;
  for (const Section& s : sections_) {
    // A loadable segment's offset and address must agree modulo its alignment. Aligning the offset
    // achieves that when the address is a multiple of the alignment too.
    o.align(s.align);
    offsets.push_back(static_cast<uint32_t>(o.bytes.size()));
    o.raw(s.data);
  }
  const uint32_t attr_off = static_cast<uint32_t>(o.bytes.size());
  o.raw(attr.bytes);
  o.align(4);
  const uint32_t symtab_off = static_cast<uint32_t>(o.bytes.size());
  o.raw(symtab.bytes);
  const uint32_t strtab_off = static_cast<uint32_t>(o.bytes.size());
  o.raw(strtab);
  const uint32_t shstr_off = static_cast<uint32_t>(o.bytes.size());
  o.raw(shstrtab);
  o.align(4);
  const uint32_t shoff = static_cast<uint32_t>(o.bytes.size());

  auto shdr = [&o](uint32_t name, uint32_t type, uint32_t flags, uint32_t addr, uint32_t off, uint32_t size,
                   uint32_t link, uint32_t info, uint32_t align, uint32_t entsize) {
    // Ten words in ELF section header order, 40 bytes in all, as kShdrSize declares.
    for (uint32_t v : {name, type, flags, addr, off, size, link, info, align, entsize}) o.u32(v);
  };
  shdr(0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  for (uint32_t i = 0; i < n; ++i) {
    const Section& s = sections_[i];
    // Uses the recorded size rather than the data length, because the two differ for SHT_NOBITS.
    shdr(name_at[i], s.type, s.flags, s.address, offsets[i], s.size, 0, 0, s.align, 0);
  }
  shdr(attr_name, SHT_ATTRIBUTES, 0, 0, attr_off, static_cast<uint32_t>(attr.bytes.size()), 0, 0, 1, 0);
  // The link names the string table holding the symbol names. The info value 1 is the index of the
  // first non-local symbol, since only the null symbol precedes the global ones.
  shdr(symtab_name, SHT_SYMTAB, 0, 0, symtab_off, static_cast<uint32_t>(symtab.bytes.size()), strtab_index, 1, 4,
       kSymSize);
  shdr(strtab_name, SHT_STRTAB, 0, 0, strtab_off, static_cast<uint32_t>(strtab.size()), 0, 0, 1, 0);
  shdr(shstr_name, SHT_STRTAB, 0, 0, shstr_off, static_cast<uint32_t>(shstrtab.size()), 0, 0, 1, 0);
  (void)attr_index;
  (void)symtab_index;

  // The header and the program headers, written over the space kept at the front.
  Out h(little_);
  for (uint32_t b : {0x7Fu, uint32_t('E'), uint32_t('L'), uint32_t('F'), 1u, little_ ? 1u : 2u, 1u, 0x40u}) h.u8(b);
  while (h.bytes.size() < 16) h.u8(0);
  h.u16(2);  // executable
  h.u16(EM_KORRIN);
  h.u32(1);
  h.u32(entry_);
  // The program headers follow the ELF header directly.
  h.u32(kHeaderSize);
  h.u32(shoff);
  h.u32(0);
  h.u16(kHeaderSize);
  h.u16(kPhdrSize);
  h.u16(phnum);
  h.u16(kShdrSize);
  // The null section, the n added ones and the four tables made here.
  h.u16(n + 5);
  h.u16(shstr_index);
  for (uint32_t i = 0; i < n; ++i) {
    const Section& s = sections_[i];
    // This must be the same test that counted phnum, or the headers would not fill exactly the
    // space reserved for them.
    if (!(s.flags & SHF_ALLOC)) continue;
    const bool exec = (s.flags & SHF_EXECINSTR) != 0;
    h.u32(PT_LOAD);
    h.u32(offsets[i]);
    h.u32(s.address);
    h.u32(s.address);
    // A file size of 0 with a nonzero memory size tells a loader to zero-fill the whole segment.
    h.u32(s.type == SHT_NOBITS ? 0 : s.size);
    h.u32(s.size);
    h.u32(PF_R | (exec ? PF_X : PF_W));
    h.u32(s.align);
  }
  std::copy(h.bytes.begin(), h.bytes.end(), o.bytes.begin());
  return o.bytes;
}

bool ElfWriter::write(const std::string& path) const {
  const std::vector<uint8_t> bytes = image();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose() comes first so that the file is closed even after a short write, and so that an error
  // while flushing also answers false.
  return std::fclose(f) == 0 && ok;
}

}  // namespace elfw
