// Stand-in for the program loader and the program information until they are built:
// enough for start-up and its tests. The loader recognises a Korrin ELF executable, takes
// its byte order, entry point and ISA version (from the build attributes), and reports the
// program as having no symbols, no .args area, no functions and no branch marks. Nothing is
// copied into target memory.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sim/engine/engine_state.h"
#include "sim/frontend/program_info.h"

// Reads the program file whole into a FileBytes, whose readers follow the byte order found in the
// header, and walks its attribute section to choose isa_features. A failed check in load_program
// prints a message and ends the process, so its caller gets no error result to test. The lookups
// answer "nothing found" whatever they are asked. The record holds only the ranges appended to it,
// and load_program does not look at them.
struct program_info {
  struct Range {
    uint32_t start, end, kind;
  };
  std::vector<Range> ranges;
};

program_info* program = nullptr;

program_info* program_info_create() { return new program_info(); }

void program_add_memory_range(program_info* info, uint32_t start, uint32_t size) {
  // The end is inclusive: start 0x1000 with size 0x100 is stored as 0x1000 to 0x10FF.
  info->ranges.push_back({start, start + size - 1, 1});
}

namespace {

struct FileBytes {
  std::vector<uint8_t> data;
  bool big = false;

  // The sum is made in 64 bits, so a 32-bit offset and size taken from a damaged file cannot wrap
  // round and pass the test.
  bool has(uint64_t offset, uint64_t size) const { return offset + size <= data.size(); }
  uint32_t u16(uint64_t at) const {
    // A read past the end gives 0 instead of failing, so a truncated file looks like one with zero
    // fields.
    if (!has(at, 2)) return 0;
    return big ? (data[at] << 8 | data[at + 1]) : (data[at + 1] << 8 | data[at]);
  }
  uint32_t u32(uint64_t at) const {
    if (!has(at, 4)) return 0;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(data[at + i]) << (big ? 24 - 8 * i : 8 * i);
    return v;
  }
};

// Seven bits a byte, lowest group first, while the top bit is set: 0x81 0x01 gives 1 + (1 << 7) =
// 129. `at` is left after the number. The caller must keep `end` within the data, as the bytes are
// read unchecked.
uint32_t uleb(const FileBytes& f, uint64_t& at, uint64_t end) {
  uint32_t value = 0;
  for (unsigned shift = 0; at < end; shift += 7) {
    uint8_t b = f.data[at++];
    // Groups beyond 32 bits are consumed but dropped, since a shift of 32 or more on a uint32_t is
    // undefined.
    if (shift < 32) value |= uint32_t(b & 0x7F) << shift;
    if (!(b & 0x80)) break;
  }
  return value;
}

// The ISA version attribute (tag 4 of the file scope) of the build-attribute section.
uint32_t isa_version_of(const FileBytes& f) {
  uint32_t shoff = f.u32(32), shentsize = f.u16(46), shnum = f.u16(48);
  for (uint32_t i = 0; i < shnum; ++i) {
    uint64_t sh = uint64_t(shoff) + uint64_t(i) * shentsize;
    if (!f.has(sh, 40) || f.u32(sh + 4) != 0x70000003) continue;
    uint64_t at = f.u32(sh + 16), end = at + f.u32(sh + 20);
    // With the whole section known to lie in the file, the byte reads below need to respect only
    // its end.
    if (!f.has(at, end - at) || end == at || f.data[at] != 'A') continue;
    ++at;
    while (at + 4 <= end) {
      uint64_t sub_end = at + f.u32(at);
      // The length counts its own four bytes, so a smaller one would keep the walk from advancing.
      if (sub_end > end || sub_end <= at + 4) break;
      uint64_t p = at + 4;
      while (p < sub_end && f.data[p]) ++p;  // vendor name
      ++p;
      while (p < sub_end) {
        uint64_t scope_start = p;
        uint32_t scope = uleb(f, p, sub_end);
        if (p + 4 > sub_end) break;
        // The scope's size is counted from its tag, not from the size field, hence scope_start.
        uint64_t scope_end = scope_start + f.u32(p);
        p += 4;
        if (scope_end > sub_end || scope_end <= p) break;
        while (scope == 1 && p < scope_end) {
          uint32_t tag = uleb(f, p, scope_end);
          uint32_t value = uleb(f, p, scope_end);
          if (tag == 4) return value;
        }
        p = scope_end;
      }
      at = sub_end;
    }
  }
  return 0;
}

}  // namespace

void load_program(program_info*, const char* name, uint32_t* pc, uint32_t* little_endian, uint32_t* cio_bp,
                  uint32_t* ciobuf, uint32_t* exit_bp, uint32_t* args_addr, uint32_t* args_size) {
  FileBytes f;
  if (FILE* in = fopen(name, "rb")) {
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) f.data.insert(f.data.end(), buffer, buffer + n);
    fclose(in);
  }
  // The size test comes first, so the header bytes exist when they are compared. A file that could
  // not be opened has left no data and ends here too.
  if (!f.has(0, 52) || memcmp(f.data.data(), "\177ELF", 4) != 0 || f.data[4] != 1) {
    fprintf(stderr, "Unrecognized file format or non-existent \"%s\"\n", name);
    exit(2);
  }
  // Must be settled before the first u16 or u32, which would otherwise read the fields in
  // little-endian order.
  f.big = f.data[5] != 1;
  *little_endian = f.big ? 0 : 1;
  if (f.u16(18) != 140) {
    fprintf(stderr, "This is not an Korrin executable\n");
    exit(2);
  }
  static const uint32_t features[] = {0, 0x01, 0, 0x05, 0x45, 0x11, 0x11, 0x32, 0x7A};
  static const char* const names[] = {"", "K1000", "K5000", "K5000", "K5000+", "K3000", "K3000", "K3000+", "K7000"};
  uint32_t version = isa_version_of(f);
  if (version == 0) {
    fprintf(stderr, "Cannot determine ISA version\n");
    exit(1);
  }
  // Also keeps the index into both nine-entry tables in range: 8 is the last version accepted.
  if (version == 2 || version > 8) {
    fprintf(stderr, "Unsupported ISA version %s\n", version > 8 ? "" : names[version]);
    exit(1);
  }
  isa_features = features[version];
  *pc = f.u32(24);
  *cio_bp = *ciobuf = *exit_bp = *args_addr = 0xFFFFFFFF;
  *args_size = 0;
}

int program_function_lookup(program_info*, const char*, const char**, uint32_t*, uint32_t*, uint32_t*) {
  return 0;
}

const char* program_function_at(program_info*, uint32_t, uint32_t*, uint32_t*, uint32_t*, const char**) {
  return nullptr;
}

// The null array goes with the count 0, and the caller may still pass it to free.
uint32_t program_branch_sites(program_info*, BranchSite** sites) {
  *sites = nullptr;
  return 0;
}

void symbol_lookup_name(const char*) {
  printf("%s not implemented yet\n", "symbol_lookup_name");
  fflush(stdout);
  exit(1);
}
