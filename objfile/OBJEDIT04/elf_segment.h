// Program headers of an ELF file. This table keeps the program headers as read and the file
// layout of the segments as it was; the segment model proper is built on top of it.
#pragma once

#include <vector>

#include "objfile/OBJEDIT04/elf_records.h"
#include "objfile/OBJEDIT04/of_state.h"

class XMLGEN;
class FHM_FILE;

namespace OFE {

class ELF_FILE;

enum : uint32_t { PT_NULL = 0, PT_LOAD = 1, PT_DYNAMIC = 2, PT_INTERP = 3, PT_NOTE = 4, PT_SHLIB = 5, PT_PHDR = 6 };

class ELF_SEGMENT_TABLE : public OF_STATE_MACHINE {
 public:
  explicit ELF_SEGMENT_TABLE(ELF_FILE* efile);
  ~ELF_SEGMENT_TABLE() override = default;

  int progress_to_state(int target) override;
  int revert_to_state(int target) override;

  // Reads count program headers of entry_size bytes at offset; -1 when they do not fit the file.
  int load(unsigned long offset, unsigned long entry_size, unsigned long count);
  unsigned segnum() const { return static_cast<unsigned>(headers_m.size()); }
  const Elf32_Phdr* program_header(unsigned i) const { return i < headers_m.size() ? &headers_m[i] : nullptr; }
  unsigned long program_header_size() const { return phentsize_m; }
  unsigned long file_offset() const { return e_phoff_m; }
  bool phdr_in_segment() const;
  // First segment of the type from index start on; -1 when none.
  int segment_type(uint32_t type, unsigned start = 0) const;
  // Marks the sections that the loadable segments place in the file.
  void load_all_segments_into_mem();
  unsigned long format_segments(unsigned long offset);
  unsigned long format_program_headers(unsigned long offset);
  int save();
  void patch_section_refs() {}

 private:
  ELF_FILE* efile_m;
  std::vector<Elf32_Phdr> headers_m;
  unsigned long phentsize_m = ELF32_PHDR_SIZE;
  unsigned long e_phoff_m = 0;
  bool segments_marked_m = false;
};

}  // namespace OFE
