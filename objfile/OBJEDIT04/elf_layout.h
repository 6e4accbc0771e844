// The plan a save of an ELF file lays the file out on.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "objfile/OBJEDIT04/elf_records.h"
#include "objfile/OBJEDIT04/elf_segment.h"
#include "objfile/OBJEDIT04/of_section.h"

namespace OFE {

class ELF_FILE;
class ELF_SECTION;
class ELF_DYNAMIC;

// What the layout of a save decides: where each section, segment and header table goes in the
// file about to be written, and the values the dynamic entries take from those places. A plan
// starts as the model stands; the layout writes into it, the check of the whole file judges it,
// and only a plan the check accepts is applied to the model. A refused save applies nothing, and
// leaves the model as it was.
class ELF_LAYOUT {
 public:
  // What the layout sets of a section's header.
  struct SECTION {
    Elf32_Addr addr;   // a section that grew over its neighbours in memory moves
    Elf32_Off offset;
    bool in_segment;   // a program segment places it (a new dynamic linking table joins one)
    bool placed;       // the layout chose its address itself (a dynamic linking table that moves)
  };
  // A segment's program header and the objects it holds (a grown section that moves joins the
  // loadable segment that reaches highest; a segment the caller added joins the loadable segment
  // that holds its sections), and whether a loadable segment holds it or it follows loadable
  // segments that hold its sections (ELF_SEGMENT::contained, follows_loads); for a segment other
  // than a loadable one that describes its objects by address, the lowest address they took when
  // its header was set (ELF_SEGMENT::objects_low): its start follows them from there.
  struct SEGMENT {
    Elf32_Phdr header;
    std::vector<ELF_SEGMENT::SEG_OBJECT> objects;
    bool contained;
    bool follows_loads;
    bool low_known;
    Elf32_Addr objects_low;
  };

  // The places and values as the model holds them now.
  explicit ELF_LAYOUT(ELF_FILE* efile);

  ELF_FILE* efile() const { return efile_m; }
  SECTION& section(const ELF_SECTION* s);
  const SECTION& section(const ELF_SECTION* s) const;
  SEGMENT& segment(const ELF_SEGMENT* g) { return segments_m[g->id()]; }
  const SEGMENT& segment(const ELF_SEGMENT* g) const { return segments_m[g->id()]; }
  // The memory the section takes in the file laid out so (where it runs, where its bytes are
  // loaded through the loadable segments of the plan).
  OF_SECTION::MEMORY memory(ELF_SECTION* s) const;
  // The value of a dynamic entry in the file laid out so: the one the layout gave it, else the
  // entry's own.
  Elf32_Word dynamic_value(ELF_DYNAMIC* d) const;
  void set_dynamic_value(ELF_DYNAMIC* d, Elf32_Word value) { dynamic_m[d] = value; }

  // The model takes the plan: the sections' headers, the segments' program headers and objects,
  // the places of the header tables, the file header, the file's length and the dynamic entries.
  void apply();

  // The program header table: its file offset, and (for a table that a loadable segment held when
  // the file was read) its place in that segment and the size it may take there.
  unsigned long phdr_offset = 0, phdr_holder_delta = 0, phdr_loaded_size = 0;
  // Whether a PT_PHDR segment is an object of a loadable segment.
  bool phdr_in_segment = false;
  // The section header table's file offset, and the length of the file.
  unsigned long shdr_offset = 0;
  unsigned long file_length = 0;

 private:
  ELF_FILE* efile_m;
  std::vector<SECTION> sections_m;  // by section index
  std::vector<SEGMENT> segments_m;  // by segment index
  std::map<ELF_DYNAMIC*, Elf32_Word> dynamic_m;
};

}  // namespace OFE
