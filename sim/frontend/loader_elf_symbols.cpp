// TEMPORARY: the least reader of an ELF symbol table, used by the loader for C$$IO$$, C$$EXIT,
// __CIOBUF_ and ___c_args__ until the object-file library's symbol table lands; to be replaced by
// OBJECT_FILE::symbol_table() then. Likewise the ISA version of the build attributes, read here
// while the object-file library answers 0 (its build-attribute records are not built yet). Reads the section headers, the first SHT_SYMTAB section and the
// string table it links to, with every offset and size checked against the file.
#include <cstdio>
#include <cstring>
#include <vector>

#include "sim/frontend/loader.h"

namespace {

struct Bytes {
  std::vector<uint8_t> data;
  bool big = false;
  bool has(uint64_t at, uint64_t n) const { return at <= data.size() && n <= data.size() - at; }
  uint32_t u16(uint64_t at) const {
    return big ? (data[at] << 8 | data[at + 1]) : (data[at + 1] << 8 | data[at]);
  }
  uint32_t u32(uint64_t at) const {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(data[at + i]) << (big ? 24 - 8 * i : 8 * i);
    return v;
  }
};

bool read_elf(const char* file_name, Bytes& f) {
  std::FILE* in = std::fopen(file_name, "rb");
  if (!in) return false;
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) f.data.insert(f.data.end(), buffer, buffer + n);
  std::fclose(in);
  if (!f.has(0, 52) || std::memcmp(f.data.data(), "\177ELF", 4) != 0 || f.data[4] != 1) return false;
  f.big = f.data[5] == 2;
  return true;
}

uint32_t uleb(const Bytes& f, uint64_t& at, uint64_t end) {
  uint32_t value = 0;
  for (unsigned shift = 0; at < end; shift += 7) {
    const uint8_t b = f.data[at++];
    if (shift < 32) value |= uint32_t(b & 0x7F) << shift;
    if (!(b & 0x80)) break;
  }
  return value;
}

}  // namespace

uint32_t loader_read_elf_isa_version(const char* file_name) {
  Bytes f;
  if (!read_elf(file_name, f)) return 0;
  const uint64_t shoff = f.u32(32), shentsize = f.u16(46), shnum = f.u16(48);
  if (shentsize < 40 || !f.has(shoff, shnum * shentsize)) return 0;
  for (uint64_t i = 0; i < shnum; ++i) {
    const uint64_t sh = shoff + i * shentsize;
    if (f.u32(sh + 4) != 0x70000003) continue;  // build attributes
    uint64_t at = f.u32(sh + 16);
    const uint64_t end = at + f.u32(sh + 20);
    if (!f.has(at, end - at) || end == at || f.data[at] != 'A') continue;
    ++at;
    while (at + 4 <= end) {
      const uint64_t sub_end = at + f.u32(at);
      if (sub_end > end || sub_end <= at + 4) break;
      uint64_t p = at + 4;
      while (p < sub_end && f.data[p]) ++p;  // vendor name
      ++p;
      while (p + 5 <= sub_end) {
        const uint64_t scope_start = p;
        const uint32_t scope = uleb(f, p, sub_end);
        if (p + 4 > sub_end) break;
        const uint64_t scope_end = scope_start + f.u32(p);
        p += 4;
        if (scope_end > sub_end || scope_end <= p) break;
        while (scope == 1 && p < scope_end) {
          const uint32_t tag = uleb(f, p, scope_end);
          const uint32_t value = uleb(f, p, scope_end);
          if (tag == 4) return value;
        }
        p = scope_end;
      }
      at = sub_end;
    }
  }
  return 0;
}

bool loader_read_elf_symbols(const char* file_name, std::vector<loader_symbol>* symbols) {
  Bytes f;
  if (!read_elf(file_name, f)) return false;
  const uint64_t shoff = f.u32(32), shentsize = f.u16(46), shnum = f.u16(48);
  if (shentsize < 40 || !f.has(shoff, shnum * shentsize)) return false;
  for (uint64_t i = 0; i < shnum; ++i) {
    const uint64_t sh = shoff + i * shentsize;
    if (f.u32(sh + 4) != 2) continue;  // SHT_SYMTAB
    const uint64_t off = f.u32(sh + 16), size = f.u32(sh + 20), link = f.u32(sh + 24);
    uint64_t entsize = f.u32(sh + 36);
    if (entsize < 16) entsize = 16;
    if (!f.has(off, size) || link >= shnum) return false;
    const uint64_t strsh = shoff + link * shentsize;
    const uint64_t stroff = f.u32(strsh + 16), strsize = f.u32(strsh + 20);
    if (!f.has(stroff, strsize)) return false;
    for (uint64_t at = off; at + 16 <= off + size; at += entsize) {
      const uint64_t name = f.u32(at);
      loader_symbol s;
      if (name < strsize) {
        const char* p = reinterpret_cast<const char*>(&f.data[stroff + name]);
        s.name.assign(p, strnlen(p, strsize - name));
      }
      s.value = f.u32(at + 4);
      s.type = f.data[at + 12] & 15;
      symbols->push_back(std::move(s));
    }
    return true;
  }
  return false;
}
