/*
 * Builds and applies a save plan. The constructor copies the places held by the model's sections,
 * segments and header tables into vectors that share the model's indexes, so a plan can be changed
 * without touching the model. Readers then see planned addresses through memory() and
 * dynamic_value(), and apply() copies everything back. The section and segment tables must keep
 * their size and order between construction and apply(), because entries are matched by index
 * alone.
 */
#include "objfile/OBJEDIT04/elf_layout.h"

#include "objfile/OBJEDIT04/dyn_table.h"
#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/elf_section.h"

namespace OFE {

ELF_LAYOUT::ELF_LAYOUT(ELF_FILE* efile) : efile_m(efile) {
  ELF_SECTION_TABLE* st = efile->elf_section_table();
  sections_m.resize(st->scnnum());
  // An index without a section keeps the zeroed entry resize() gave it, and apply() skips that
  // index too.
  for (unsigned i = 0; i < st->scnnum(); ++i)
    if (ELF_SECTION* s = st->elf_section(i))
      sections_m[i] = SECTION{s->section_header().sh_addr, s->section_header().sh_offset, s->in_segment(), false};
  shdr_offset = st->e_shoff_m;
  ELF_SEGMENT_TABLE* gt = efile->segment_table();
  segments_m.resize(gt->segnum());
  for (unsigned i = 0; i < gt->segnum(); ++i)
    if (ELF_SEGMENT* g = gt->segment(i)) segments_m[i] = SEGMENT{g->phdr_m, g->objects_m, g->contained_m, g->follows_loads_m, g->low_known_m, g->objects_low_m};
  phdr_offset = gt->file_offset_m;
  phdr_in_segment = gt->phdr_in_segment_m;
  phdr_holder_delta = gt->phdr_holder_delta_m;
  phdr_loaded_size = gt->phdr_loaded_size_m;
  file_length = efile->file_length();
}

// The id must be below the section count at construction, since the vector does not grow
// afterwards.
ELF_LAYOUT::SECTION& ELF_LAYOUT::section(const ELF_SECTION* s) { return sections_m[s->id()]; }

const ELF_LAYOUT::SECTION& ELF_LAYOUT::section(const ELF_SECTION* s) const { return sections_m[s->id()]; }

OF_SECTION::MEMORY ELF_LAYOUT::memory(ELF_SECTION* s) const {
  // These pointers lead into segments_m and serve this one call. An index without a segment
  // contributes a zeroed header, whose type is PT_NULL.
  std::vector<const Elf32_Phdr*> headers;
  for (const SEGMENT& g : segments_m) headers.push_back(&g.header);
  return s->memory_at(section(s).addr, headers);
}

Elf32_Word ELF_LAYOUT::dynamic_value(ELF_DYNAMIC* d) const {
  auto it = dynamic_m.find(d);
  return it != dynamic_m.end() ? it->second : d->record().d_un.d_val;
}

void ELF_LAYOUT::apply() {
  ELF_SECTION_TABLE* st = efile_m->elf_section_table();
  for (unsigned i = 0; i < st->scnnum(); ++i)
    if (ELF_SECTION* s = st->elf_section(i)) {
      s->section_header().sh_addr = sections_m[i].addr;
      s->section_header().sh_offset = sections_m[i].offset;
      s->set_in_segment(sections_m[i].in_segment);
      // The flag is only ever set here: a section the layout did not place keeps whatever mark and
      // address it already had.
      if (sections_m[i].placed) {
        s->placed_m = true;
        s->placed_addr_m = sections_m[i].addr;
      }
    }
  st->e_shoff_m = shdr_offset;
  ELF_SEGMENT_TABLE* gt = efile_m->segment_table();
  for (unsigned i = 0; i < gt->segnum(); ++i)
    if (ELF_SEGMENT* g = gt->segment(i)) {
      g->phdr_m = segments_m[i].header;
      g->objects_m = segments_m[i].objects;
      g->contained_m = segments_m[i].contained;
      g->follows_loads_m = segments_m[i].follows_loads;
      g->low_known_m = segments_m[i].low_known;
      g->objects_low_m = segments_m[i].objects_low;
    }
  gt->phdr_in_segment_m = phdr_in_segment;
  gt->file_offset_m = phdr_offset;
  gt->phdr_holder_delta_m = phdr_holder_delta;
  gt->phdr_loaded_size_m = phdr_loaded_size;
  Elf32_Ehdr& header = efile_m->file_header();
  // A file without program headers says so with a zero offset.
  header.e_phoff = gt->segnum() ? static_cast<Elf32_Off>(phdr_offset) : 0;
  header.e_shoff = static_cast<Elf32_Off>(shdr_offset);
  efile_m->set_file_length(file_length);
  for (const auto& d : dynamic_m) d.first->set_word(d.second);
}

}  // namespace OFE
