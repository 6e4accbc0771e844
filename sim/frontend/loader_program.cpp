// The program loader: opens the program through the object-file library, checks that it is a
// Korrin executable of a supported ISA version, gives every memory range the program occupies
// host storage and a segment of the memory model, and copies the initialised sections in.
//
// Program files are untrusted: segment and section sizes are checked against the memory limit and
// the file before anything is allocated or copied.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dwarf/DWARF04/dw_edit.h"
#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/elf_segment.h"
#include "objfile/OBJEDIT04/object_file.h"
#include "objfile/OBJEDIT04/of_machine_db.h"
#include "objfile/OBJEDIT04/of_section.h"
#include "objfile/OBJEDIT04/of_symbol.h"
#include "objfile/vxcoff/vxcoff_section.h"
#include "sim/engine/run_loop.h"
#include "base/PLATFORM/platform.h"
#include "sim/frontend/loader.h"
#include "sim/memsys/mem_model.h"

using OFE::OBJECT_FILE;
using OFE::OF_SECTION;

program_info* program = nullptr;
uint64_t loader_memory_limit = 0x2000000;

namespace {

constexpr int kMachineKorrin = 6;

[[noreturn]] void fail(int status, const char* format, const char* text = "") {
  std::fflush(stdout);
  std::fprintf(stderr, format, text);
  std::exit(status);
}

// The object-file library records what it found wrong with a file instead of stopping; a file it
// calls malformed, unreadable or damaged is refused before any of it is used, with status 1 for a
// damaged Korrin program and 2 for any other file.
void refuse_damaged(OBJECT_FILE* file, const char* file_name, int status = 1) {
  const int code = file->error_code();
  if (code != OFE::OFE_FORMAT && code != OFE::OFE_FILE_ACCESS && code != OFE::OFE_CORRUPT) return;
  std::fflush(stdout);
  std::fprintf(stderr, "Error: cannot load \"%s\": %s: %s\n", file_name, OBJECT_FILE::error_code_name(code),
               file->error_text());
  std::exit(status);
}

// A Korrin program: a file of a format the library reads whose header names the Korrin machine
// (a damaged one too, as long as its machine field can be read). Another machine's file, a 64-bit
// ELF or a fragment too short to name a machine is not one.
bool korrin_program(OBJECT_FILE* file) {
  return file->error_code() != OFE::OFE_FORMAT && file->machine() == kMachineKorrin;
}

[[noreturn]] void allocation_failed(const char* what, uint64_t bytes) {
  std::fflush(stdout);
  std::fprintf(stderr, "Error: unable to allocate memory for %s store\n", what);
  std::fprintf(stderr, "       attempted to allocate %llu bytes\n", static_cast<unsigned long long>(bytes));
  std::exit(1);
}

// The range [start, start + size - 1], clipped at the top of the address space.
memory_range make_range(uint32_t start, uint32_t size, int kind) {
  const uint64_t end = uint64_t(start) + size - 1;
  return {start, end > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(end), kind, nullptr};
}

// The value of the first symbol named `name` (else `alternative`); all ones when neither exists.
uint32_t symbol_value(OFE::OF_SYMBOL_TABLE* symbols, const char* name, const char* alternative = nullptr) {
  OFE::OF_SYMBOL* s = symbols ? symbols->symbol_name(name) : nullptr;
  if (!s && alternative && symbols) s = symbols->symbol_name(alternative);
  return s ? static_cast<uint32_t>(s->value()) : 0xFFFFFFFFu;
}

void give_ranges_storage(std::vector<memory_range>& ranges) {
  // Zero-filled stores cost the host only the pages the program touches, so every program a
  // linker makes loads; only a total beyond the host's memory (and beyond -mem_limit) is refused.
  uint64_t total = 0;
  for (const memory_range& r : ranges) total += uint64_t(r.end) - r.start + 1;
  const uint64_t host = host_memory_bytes();
  if (host && total > host && total > loader_memory_limit) {
    const memory_range& largest = *std::max_element(
        ranges.begin(), ranges.end(),
        [](const memory_range& a, const memory_range& b) { return a.end - a.start < b.end - b.start; });
    std::fflush(stdout);
    std::fprintf(stderr, "Error: unable to allocate memory for %s store\n", largest.kind == 0 ? "code" : "data");
    std::fprintf(stderr, "       attempted to allocate %llu bytes\n",
                 static_cast<unsigned long long>(uint64_t(largest.end) - largest.start + 1));
    std::fprintf(stderr,
                 "       the program's memory ranges need %llu bytes in all, more than this host has (%llu)"
                 " and more than -mem_limit (%llu)\n",
                 static_cast<unsigned long long>(total), static_cast<unsigned long long>(host),
                 static_cast<unsigned long long>(loader_memory_limit));
    std::exit(1);
  }
  for (memory_range& r : ranges) {
    const uint64_t size = uint64_t(r.end) - r.start + 1;
    const char* what = r.kind == 0 ? "code" : "data";
    // A code range keeps whole words; its last one to three bytes get a word of their own.
    uint8_t* store = static_cast<uint8_t*>(std::calloc((size + 3) / 4, 4));
    if (!store) allocation_failed(what, size);
    r.store = store;
    if (r.kind == 0)
      mem_add_code_segment(r.start, r.end, mem_delta_for(store, r.start), nullptr, nullptr);
    else
      mem_add_segment(r.start, r.end, mem_delta_for(store, r.start), store, nullptr, nullptr, 1);
  }
}

bool holds(const memory_range& r, uint32_t first, uint64_t bytes) {
  return first >= r.start && first - uint64_t(r.start) + bytes <= uint64_t(r.end) - r.start + 1;
}

// The range whose storage `host`, the memory model's pointer for `first`, lies in: the segment a
// copy through that pointer writes.
const memory_range* range_of_host(const std::vector<memory_range>& ranges, uint32_t first, const uint8_t* host) {
  for (const memory_range& r : ranges)
    if (holds(r, first, 1) && host == static_cast<const uint8_t*>(r.store) + (first - r.start)) return &r;
  return nullptr;
}

void copy_sections(program_info* info) {
  for (OF_SECTION* s : info->sections) {
    if (!s->initialized()) continue;
    const uint64_t octets = s->size_in_octets();
    if (octets == 0) continue;
    DATA_MAP& raw = s->raw_data();
    raw.load();
    const uint8_t* bytes = raw.mempool();
    // Only what the file holds is copied (the object-file library reads no more than that).
    const uint64_t available = bytes ? std::min<uint64_t>(octets, std::min(raw.size(), raw.mempoolsz())) : 0;
    const uint32_t load = static_cast<uint32_t>(s->load_addr());
    if (s->exec() && s->run_addr() == s->load_addr()) {
      uint8_t* host = mem_fetch_pointer(load);
      if (!host && std::none_of(info->ranges.begin(), info->ranges.end(),
                                [load](const memory_range& r) { return holds(r, load, 1); }))
        fail(1, "Error while initializing code memory\n");
      // One block only when the segment that the pointer reaches holds the whole section (another
      // range may hold it while the code segment at its first byte is smaller); else byte by byte,
      // each byte to the segment that holds it.
      const memory_range* r = host ? range_of_host(info->ranges, load, host) : nullptr;
      if (r && holds(*r, load, available)) {
        if (available) std::memcpy(host, bytes, available);
        continue;
      }
    }
    for (uint64_t i = 0; i < available; ++i) {
      uint8_t b = bytes[i];
      mem_access(&b, MEM_WRITE8, static_cast<uint32_t>(load + i));
    }
  }
}

// The auto-initialisation records of a VX-COFF program's .cinit section: (length, address) in the
// target's byte order, then the data, each record padded to a multiple of 8 bytes from the start of
// the section. Processed when the section carries the copy flag and ___cinit__ is all ones.
void process_cinit(program_info* info) {
  OBJECT_FILE* file = info->object_file;
  OF_SECTION* section = file->section_table()->section_name(".cinit");
  if (!section) return;
  const unsigned long flags = static_cast<OFE::VXCOFF_SECTION*>(section)->section_header().flags();
  OFE::OF_SYMBOL* cinit = file->symbol_table()->symbol_name("___cinit__");
  if (!(flags & OFE::STYP_COPY) || !cinit || static_cast<uint32_t>(cinit->value()) != 0xFFFFFFFFu) return;
  const uint64_t octets = section->size_in_octets();
  // Two zero words behind the contents end a list that stops at a record boundary. The buffer
  // holds every byte of the contents, also when their number is not a multiple of 4.
  const uint64_t words = (octets + 3) / 4 + 2;
  uint64_t* buffer = static_cast<uint64_t*>(std::calloc((words + 1) / 2, 8));
  if (!buffer) fail(1, "Internal memory allocation error when reading .cinit\n");
  uint8_t* bytes = reinterpret_cast<uint8_t*>(buffer);
  DATA_MAP& raw = section->raw_data_map();
  raw.load();
  const uint64_t held = raw.mempool() ? std::min<uint64_t>(octets, std::min(raw.size(), raw.mempoolsz())) : 0;
  if (held) std::memcpy(bytes, raw.mempool(), held);
  auto word = [bytes, info](uint64_t at) {
    const uint8_t* p = bytes + at;
    return info->big_endian ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]
                            : (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
  };
  for (uint64_t at = 0; at + 8 <= words * 4;) {
    const uint32_t length = word(at);
    uint32_t address = word(at + 4);
    if (length == 0) break;
    if (length > octets || at + 8 > octets - length) {
      std::free(buffer);
      std::fflush(stdout);
      std::fprintf(stderr, "Error: .cinit record at offset 0x%llx (%u bytes for 0x%08x) runs past the end of the "
                           "section\n", static_cast<unsigned long long>(at), length, address);
      std::exit(1);
    }
    for (uint64_t i = 0; i < length; ++i, ++address) {
      uint8_t b = bytes[at + 8 + i];
      mem_access(&b, MEM_WRITE8, address);
    }
    at = (at + 8 + length + 7) & ~uint64_t(7);
  }
  std::free(buffer);
}

}  // namespace

uint64_t host_memory_bytes() { return platform_memory_bytes(); }

program_info* program_info_create() { return new program_info(); }

void program_info_release(program_info* info) {
  if (!info) return;
  for (memory_range& r : info->ranges) std::free(r.store);
  delete info->dwarf;
  delete info->object_file;
  delete info;
}

void program_add_memory_range(program_info* info, uint32_t start, uint32_t size) {
  if (size == 0) return;
  info->ranges.push_back(make_range(start, size, 1));
}

std::vector<memory_range> loader_merge_ranges(std::vector<memory_range> ranges, uint32_t isa_version) {
  std::stable_sort(ranges.begin(), ranges.end(),
                   [](const memory_range& a, const memory_range& b) { return a.start < b.start; });
  std::vector<memory_range> merged;
  size_t i = 0;
  while (i < ranges.size()) {
    memory_range cur = ranges[i++];
    while (i < ranges.size()) {
      const memory_range& next = ranges[i];
      if (next.kind != cur.kind || uint64_t(next.start) >= uint64_t(cur.end) + 0x8000 ||
          !mem_attribute_covers(next.start, next.end, cur.start, cur.end))
        break;
      cur.end = std::max(cur.end, next.end);
      ++i;
    }
    if (isa_version >= 5 && isa_version <= 8) {
      uint32_t extension = 8;
      if (i < ranges.size()) {
        const uint32_t gap = ranges[i].start - cur.end - 1;
        extension = gap <= 7 ? gap : 8;
      }
      if (extension && uint64_t(cur.end) + extension <= 0xFFFFFFFFu &&
          mem_attribute_covers(cur.end + 1, cur.end + extension, cur.start, cur.end))
        cur.end += extension;
    }
    merged.push_back(cur);
  }
  return merged;
}

void load_program(program_info* info, const char* file_name, uint32_t* pc, uint32_t* little_endian,
                  uint32_t* cio_bp, uint32_t* ciobuf, uint32_t* exit_bp, uint32_t* args_addr,
                  uint32_t* args_size) {
  OBJECT_FILE* file = OBJECT_FILE::new_OBJECT_FILE(file_name);
  if (!file) fail(2, "Unrecognized file format or non-existent \"%s\"\n", file_name);
  info->object_file = file;
  const bool korrin = korrin_program(file);
  refuse_damaged(file, file_name, korrin ? 1 : 2);

  *little_endian = file->machine_endian() == 1 ? 1 : 0;
  info->big_endian = *little_endian == 0;
  creg.CSR = (creg.CSR & ~0x100u) | (*little_endian << 8);  // CSR.EN, kept by the CPU reset
  mem_init(info->big_endian ? 1 : 0);

  if (!korrin) fail(2, "This is not an Korrin executable\n");

  static const uint32_t kFeatures[9] = {0, 0x01, 0, 0x05, 0x45, 0x11, 0x11, 0x32, 0x7A};
  const unsigned long version = file->isa_version();
  info->isa_version = static_cast<uint32_t>(version);
  if (version == 0) fail(1, "Cannot determine ISA version\n");
  if (version == 2 || version > 8) fail(1, "Unsupported ISA version %s\n", file->isa_version_name(version));
  set_isa_features(kFeatures[version]);

  if (!file->has_entry_point()) fail(1, "No entry point\n");
  *pc = static_cast<uint32_t>(file->entry_point());

  OFE::OF_SYMBOL_TABLE* symbols = file->symbol_table();
  *cio_bp = symbol_value(symbols, "C$$IO$$");
  *exit_bp = symbol_value(symbols, "C$$EXIT");
  *ciobuf = symbol_value(symbols, "__CIOBUF_", "_CIOBUF_");
  *args_addr = symbol_value(symbols, "___c_args__", "__c_args__");
  refuse_damaged(file, file_name);
  if (*cio_bp != 0xFFFFFFFFu && *ciobuf == 0xFFFFFFFFu) {
    std::fflush(stdout);
    std::fprintf(stderr, "Error: cannot load \"%s\": it has C$$IO$$ but no C I/O buffer (__CIOBUF_ or _CIOBUF_)\n",
                 file_name);
    std::exit(1);
  }

  OFE::OF_SECTION_TABLE* table = file->section_table();
  *args_size = 0;
  if (OF_SECTION* args = table->section_name(".args")) *args_size = static_cast<uint32_t>(args->size_in_octets());

  for (unsigned i = 0; i < table->scnnum(); ++i) {
    OF_SECTION* s = table->section(i);
    if (s && s->size_in_octets() != 0 && s->loaded()) info->sections.push_back(s);
  }
  std::stable_sort(info->sections.begin(), info->sections.end(),
                   [](OF_SECTION* a, OF_SECTION* b) { return a->run_addr() < b->run_addr(); });

  std::vector<memory_range> ranges;
  if (file->format() == OFE::OFF_ELF) {
    OFE::ELF_SEGMENT_TABLE* segments = file->ELF_api()->segment_table();
    for (unsigned i = 0; i < segments->segnum(); ++i) {
      const OFE::Elf32_Phdr* h = segments->program_header(i);
      if (!h || h->p_type != OFE::PT_LOAD) continue;
      if (h->p_filesz > h->p_memsz) {
        // The file would give the segment more bytes than its memory holds (readelf refuses it too).
        std::fflush(stdout);
        std::fprintf(stderr,
                     "Error: cannot load \"%s\": load segment %u has a file size (0x%x) larger than its memory "
                     "size (0x%x)\n",
                     file_name, i, static_cast<unsigned>(h->p_filesz), static_cast<unsigned>(h->p_memsz));
        std::exit(1);
      }
      if (h->p_memsz == 0) continue;
      ranges.push_back(make_range(h->p_vaddr, h->p_memsz, (h->p_flags & 1) ? 0 : 1));
      if (h->p_paddr != h->p_vaddr) ranges.push_back(make_range(h->p_paddr, h->p_memsz, 1));
    }
  } else {
    for (OF_SECTION* s : info->sections) {
      const uint32_t octets = static_cast<uint32_t>(s->size_in_octets());
      ranges.push_back(make_range(static_cast<uint32_t>(s->run_addr()), octets, s->exec() ? 0 : 1));
      if (s->load_addr() != s->run_addr())
        ranges.push_back(make_range(static_cast<uint32_t>(s->load_addr()), octets, 1));
    }
  }
  refuse_damaged(file, file_name);
  ranges.insert(ranges.end(), info->ranges.begin(), info->ranges.end());
  info->ranges = loader_merge_ranges(std::move(ranges), info->isa_version);
  give_ranges_storage(info->ranges);
  copy_sections(info);
  if (file->format() == OFE::OFF_VXCOFF) process_cinit(info);
  refuse_damaged(file, file_name);
}
