#include "objfile/OBJEDIT04/elf_segment.h"

#include "base/DATA_MAP/data_map.h"
#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/elf_section.h"

namespace OFE {

ELF_SEGMENT_TABLE::ELF_SEGMENT_TABLE(ELF_FILE* efile) : OF_STATE_MACHINE(efile, 0), efile_m(efile) {}

int ELF_SEGMENT_TABLE::load(unsigned long offset, unsigned long entry_size, unsigned long count) {
  headers_m.clear();
  e_phoff_m = offset;
  if (count == 0) return 0;
  unsigned long length = efile_m->file_length();
  if (entry_size < ELF32_PHDR_SIZE || offset > length || count > (length - offset) / entry_size) {
    efile_m->set_error(3, "program header table (%lu entries of %lu bytes at offset 0x%lx) lies outside the file",
                       count, entry_size, offset);
    return -1;
  }
  phentsize_m = entry_size;
  DATA_MAP map;
  efile_m->get_file_data(map, offset, entry_size * count);
  map.set_endian(efile_m->machine_endian() == 2 ? 2 : 1);
  bool swap = efile_m->swap_control_data();
  headers_m.resize(count);
  for (unsigned long i = 0; i < count; ++i) {
    map.seek(static_cast<uint32_t>(i * entry_size));
    read_Elf32_Phdr(map, headers_m[i], swap);
  }
  return 0;
}

bool ELF_SEGMENT_TABLE::phdr_in_segment() const { return segment_type(PT_PHDR) >= 0; }

int ELF_SEGMENT_TABLE::segment_type(uint32_t type, unsigned start) const {
  for (unsigned i = start; i < headers_m.size(); ++i)
    if (headers_m[i].p_type == type) return static_cast<int>(i);
  return -1;
}

void ELF_SEGMENT_TABLE::load_all_segments_into_mem() {
  if (segments_marked_m || headers_m.empty()) return;
  segments_marked_m = true;
  ELF_SECTION_TABLE* table = efile_m->elf_section_table();
  for (unsigned i = 1; i < table->scnnum(); ++i) {
    ELF_SECTION* s = table->elf_section(i);
    if (!s || !s->allocated()) continue;
    const Elf32_Shdr& h = s->section_header();
    for (const Elf32_Phdr& p : headers_m) {
      if (p.p_type != PT_LOAD) continue;
      unsigned long end = s->initialized() ? h.sh_offset + static_cast<unsigned long>(h.sh_size) : h.sh_offset;
      if (h.sh_offset >= p.p_offset && end <= static_cast<unsigned long>(p.p_offset) + p.p_filesz &&
          h.sh_addr >= p.p_vaddr) {
        s->set_in_segment(true);
        break;
      }
    }
  }
}

unsigned long ELF_SEGMENT_TABLE::format_segments(unsigned long offset) {
  // Segments keep their place in the file; the sections they hold keep theirs.
  for (const Elf32_Phdr& p : headers_m) {
    if (p.p_type == PT_NULL) continue;
    unsigned long end = static_cast<unsigned long>(p.p_offset) + p.p_filesz;
    if (end > offset) offset = end;
  }
  return offset;
}

unsigned long ELF_SEGMENT_TABLE::format_program_headers(unsigned long offset) {
  if (headers_m.empty()) {
    e_phoff_m = 0;
    return offset;
  }
  offset = (offset + 3) & ~3ul;
  e_phoff_m = offset;
  return offset + headers_m.size() * phentsize_m;
}

int ELF_SEGMENT_TABLE::save() {
  if (headers_m.empty()) return 0;
  DATA_MAP map;
  bool swap = efile_m->swap_control_data();
  for (size_t i = 0; i < headers_m.size(); ++i) {
    map.seek(static_cast<uint32_t>(i * phentsize_m));
    write_Elf32_Phdr(map, headers_m[i], swap);
  }
  map.set_min_size(static_cast<uint32_t>(headers_m.size() * phentsize_m));
  efile_m->put_file_data(map, e_phoff_m);
  return 0;
}

int ELF_SEGMENT_TABLE::progress_to_state(int target) {
  if (state() >= target) return 0;
  if (target == 1) load_all_segments_into_mem();
  if (target == 3) return save();
  return 0;
}

int ELF_SEGMENT_TABLE::revert_to_state(int) { return 0; }

}  // namespace OFE
