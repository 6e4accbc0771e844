// Layout, output and dumps of program segments.
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "base/CONTAINERS/text_table.h"
#include "base/XML/xmlgen.h"
#include "objfile/OBJEDIT04/dyn_db.h"
#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/elf_layout.h"
#include "objfile/OBJEDIT04/elf_section.h"
#include "objfile/OBJEDIT04/elf_segment.h"
#include "objfile/OBJEDIT04/seg_attr.h"
#include "objfile/OBJEDIT04/of_xmltags.h"

namespace OFE {

namespace {

typedef std::vector<std::pair<uint64_t, uint64_t>> RANGES;  // [first, second) file offsets

// The parts of [lo, hi) that no range of `covered` overlaps, in ascending order.
RANGES uncovered(uint64_t lo, uint64_t hi, RANGES covered) {
  // The ranges arrive by value, so sorting leaves the caller's list alone. With them in order one
  // cursor is enough: for [0x100, 0x200) and covered ranges [0x120, 0x140) and [0x130, 0x180), the
  // gap 0x100 to 0x120 is emitted, the cursor moves to 0x140 and then 0x180, and the rest, 0x180
  // to 0x200, is emitted after the loop.
  std::sort(covered.begin(), covered.end());
  RANGES out;
  uint64_t at = lo;
  for (const auto& c : covered) {
    // Ranges that end at or before the cursor add nothing. Empty or reversed ones must go too: an
    // empty range inside a gap would otherwise split it into two adjoining pieces.
    if (c.second <= at || c.first >= c.second) continue;
    if (c.first >= hi) break;
    if (c.first > at) out.emplace_back(at, c.first);
    at = std::max(at, c.second);
    if (at >= hi) break;
  }
  if (at < hi) out.emplace_back(at, hi);
  return out;
}

}  // namespace

// ---------------------------------------------------------------- sizes

void ELF_SEGMENT_TABLE::calculate_segment_sizes(ELF_LAYOUT& plan) {
  // Sizes are found in two passes because a container's extent is computed from the planned
  // p_filesz and p_memsz of the segments it holds. Sizing the containers first would use the sizes
  // from before this layout.
  max_state(1);
  for (ELF_SEGMENT* s : segments_m)
    if (s && plan.segment(s).contained) s->calculate_size(plan);
  for (ELF_SEGMENT* s : segments_m)
    if (s && !plan.segment(s).contained) s->calculate_size(plan);
}

// Measures how far the segment's objects reach, in file bytes and in memory. A null `plan`
// measures the model as it was read (own header, loaded addresses and sizes); otherwise the
// planned headers and addresses are used, and some of them may be corrected on the way. A segment
// laid out by address takes the furthest end of its objects, any other one adds their sizes up.
void ELF_SEGMENT::objects_extent(ELF_LAYOUT* plan, uint64_t* file_out, uint64_t* memory_out) {
  ELF_FILE* ef = efile();
  const bool as_read = plan == nullptr;
  const Elf32_Phdr& p = as_read ? phdr_m : plan->segment(this).header;
  uint64_t file = 0, memory = 0;
  const bool by_addr = laid_by_address(plan);
  const bool follows_loads = as_read ? follows_loads_m : plan->segment(this).follows_loads;
  for (const SEG_OBJECT& o : as_read ? objects_m : plan->segment(this).objects) {
    if (o.kind == SEG_OBJECT::HEADER) {
      unsigned long eh = ef->file_header().e_ehsize;
      // By address, the file header lies at the start of the segment, so it sets a minimum reach
      // instead of adding to the sum.
      if (by_addr) {
        file = std::max<uint64_t>(file, eh);
        memory = std::max<uint64_t>(memory, eh);
      } else {
        file += eh;
      }
    } else if (o.kind == SEG_OBJECT::SECTION) {
      ELF_SECTION* sec = ef->elf_section_table()->elf_section(static_cast<unsigned>(o.reference));
      if (!sec) continue;
      const uint64_t size = as_read ? sec->loaded_size() : sec->section_header().sh_size;
      uint64_t addr = as_read ? sec->loaded_addr() : plan->section(sec).addr;
      // An uninitialized section has no bytes in the file: it extends the memory size only.
      uint64_t data = sec->initialized() ? size : 0;
      // Sections that loadable segments place move for no other segment: one this segment cannot
      // describe is left for the check of what it describes.
      if (follows_loads && (!sec->allocated() || addr < p.p_vaddr)) continue;
      if (by_addr) {
        if (addr < p.p_vaddr) {
          if (as_read) continue;
          ef->set_error(OFE_CORRUPT,
                        "program segment contains a section whose vaddr (0x%08lx) is less than the program "
                        "segments (0x%08lx)",
                        static_cast<unsigned long>(addr), static_cast<unsigned long>(p.p_vaddr));
          // The planned address itself is raised to the segment's start, so later steps see the
          // corrected value. Without it the unsigned subtraction below would wrap to a huge
          // distance. The as-read measurement skips such a section instead, with no error and no
          // change.
          addr = plan->section(sec).addr = p.p_vaddr;
        }
        // For a segment at 0x1000, a section of 0x200 bytes at 0x1100 gives a distance of 0x100
        // and a memory reach of 0x300. The file reach becomes 0x300 as well if the section is
        // initialized, and stays as it was if not.
        const uint64_t d = addr - p.p_vaddr;
        if (data) file = std::max(file, d + data);
        memory = std::max(memory, d + size);
      } else {
        // In a segment not laid out by address, sections count for the file size only; its memory
        // size grows just from the segments it holds.
        file += data;
      }
    } else {
      ELF_SEGMENT* s2 = table_m->segment(static_cast<unsigned>(o.reference));
      if (!s2) continue;
      Elf32_Phdr& h = as_read ? s2->phdr_m : plan->segment(s2).header;
      if (by_addr) {
        if (h.p_vaddr < p.p_vaddr) {
          if (as_read) continue;
          ef->set_error(OFE_CORRUPT,
                        "program segment contains a segment whose vaddr (0x%08lx) is less than the program "
                        "segments (0x%08lx)",
                        static_cast<unsigned long>(h.p_vaddr), static_cast<unsigned long>(p.p_vaddr));
          // `h` refers to the planned header of the held segment, so this moves that segment in
          // the plan. Only its run address changes here.
          h.p_vaddr = p.p_vaddr;
        }
        uint64_t d = h.p_vaddr - p.p_vaddr;
        file = std::max<uint64_t>(file, d + h.p_filesz);
        memory = std::max<uint64_t>(memory, d + h.p_memsz);
      } else {
        file += h.p_filesz;
        memory += h.p_memsz;
      }
    }
  }
  // The program header table this segment holds.
  if (table_m->phdr_holder_m == this && by_addr) {
    // The end is worked out from the present number of segments, so adding a segment makes the
    // holder reach further. A table 0x34 bytes into the segment with 3 entries of 32 bytes ends at
    // 0x34 + 0x60 = 0x94.
    const unsigned long delta = as_read ? table_m->phdr_holder_delta_m : plan->phdr_holder_delta;
    uint64_t end = delta + uint64_t(table_m->segnum()) * table_m->program_header_size();
    file = std::max(file, end);
    memory = std::max(memory, end);
  }
  *file_out = file;
  *memory_out = memory;
}

// Records the state calculate_size() later compares with: the reach of the objects and their
// lowest address as read, next to the extent the header gave. The object values are taken anew on
// each call, the header values on the first call only.
void ELF_SEGMENT::note_loaded_extent() {
  if (!has_objects_m) return;
  objects_extent(nullptr, &loaded_objects_file_m, &loaded_objects_mem_m);
  // The place and sizes are those the file gave the segment, also when objects join it later.
  if (!loaded_extent_m) {
    loaded_vaddr_m = phdr_m.p_vaddr;
    loaded_filesz_m = phdr_m.p_filesz;
    loaded_memsz_m = phdr_m.p_memsz;
  }
  loaded_extent_m = true;
  loaded_low_known_m = objects_low(nullptr, &loaded_objects_low_m);
  low_known_m = loaded_low_known_m;
  objects_low_m = static_cast<Elf32_Addr>(loaded_objects_low_m);
}

// Finds the lowest address among the objects, from the plan or, if `plan` is null, from the model
// as read. `low` has a meaning only when the result is true; with no object that has an address it
// is not written at all.
bool ELF_SEGMENT::objects_low(const ELF_LAYOUT* plan, uint64_t* low) {
  ELF_FILE* ef = efile();
  bool found = false;
  auto take = [&found, low](uint64_t a) {
    if (!found || a < *low) *low = a;
    found = true;
  };
  for (const SEG_OBJECT& o : plan ? plan->segment(this).objects : objects_m) {
    // A segment that holds the file header starts at that header, not at its lowest section, so
    // there is no lowest address for it to follow.
    if (o.kind == SEG_OBJECT::HEADER) return false;
    if (o.kind == SEG_OBJECT::SECTION) {
      ELF_SECTION* sec = ef->elf_section_table()->elf_section(static_cast<unsigned>(o.reference));
      // A section that is not allocated has no address in memory; counting it would pull the
      // lowest address to a meaningless value.
      if (!sec || !sec->allocated()) continue;
      take(plan ? plan->section(sec).addr : sec->loaded_addr());
    } else if (ELF_SEGMENT* s2 = table_m->segment(static_cast<unsigned>(o.reference))) {
      const Elf32_Phdr& h = plan ? plan->segment(s2).header : s2->phdr_m;
      // A held segment of no size in file or memory occupies no address, so its p_vaddr must not
      // count as the lowest.
      if (h.p_filesz || h.p_memsz) take(h.p_vaddr);
    }
  }
  return found;
}

// Sets the planned p_filesz and p_memsz, and for a segment that follows its objects also its
// addresses. With objects, the sizes come from what they span; a PT_PHDR segment without objects
// takes the size of the table; any other one takes the size of its raw bytes and keeps its memory
// size. Segments held by this one must have been sized before.
void ELF_SEGMENT::calculate_size(ELF_LAYOUT& plan) {
  max_state(1);
  ELF_LAYOUT::SEGMENT& planned = plan.segment(this);
  Elf32_Phdr& p = planned.header;
  uint64_t file = 0, memory = 0;
  if (has_objects_m) {
    // A segment other than a loadable one that describes its objects where loadable segments place
    // them (the interpreter's name, the dynamic section, notes, the frame index) starts where they
    // do: its run and load addresses move as far as the lowest of them moved.
    uint64_t low = 0;
    const bool follows = p.p_type != PT_LOAD && laid_by_address(&plan);
    const bool low_known = follows && objects_low(&plan, &low);
    if (low_known && planned.low_known && low != planned.objects_low) {
      // The shift is taken modulo 2^32, so it works downwards too. Objects that moved from 0x2000
      // to 0x2400 add 0x400; objects that moved from 0x2000 to 0x1F00 add 0xFFFFFF00, which wraps
      // to 0x100 less.
      const Elf32_Addr shift = static_cast<Elf32_Addr>(low - planned.objects_low);
      p.p_vaddr += shift;
      p.p_paddr += shift;
    }
    // A segment the caller added follows its objects from the first save that places it.
    planned.low_known = low_known;
    // Remembering the new lowest address keeps a second calculation on the same plan from applying
    // the same shift again.
    planned.objects_low = static_cast<Elf32_Addr>(low);
    objects_extent(&plan, &file, &memory);
    // A segment read from a file may reach past its last object (to the end of a page, as the
    // read-only-after-relocation segment does): while its objects span what they spanned then, from
    // where they started then, it keeps the extent it was read with.
    const bool starts_as_read = !follows || !loaded_low_known_m || (low_known && low == loaded_objects_low_m);
    // For example, a segment read with a memory size of 0x1000 whose objects spanned 0xF20 keeps
    // 0x1000 as long as they still span 0xF20. Once either reach differs, both sizes follow the
    // objects instead.
    if (loaded_extent_m && starts_as_read && file == loaded_objects_file_m && memory == loaded_objects_mem_m) {
      file = loaded_filesz_m;
      memory = loaded_memsz_m;
    }
    // Bytes of the file image that no object describes (the notes and tables of a program read
    // without section headers) are written back where they were: the segment still maps them when
    // an object that lay among them went (a note segment deleted).
    for (const LOOSE_BYTES& piece : loose_m) {
      // A piece is placed relative to the start of the segment, so its end compares directly with
      // the reach of the objects.
      const uint64_t end = uint64_t(piece.at) + piece.bytes.size();
      file = std::max(file, end);
      memory = std::max(memory, end);
    }
  } else if (p.p_type == PT_PHDR) {
    file = uint64_t(table_m->segnum()) * table_m->program_header_size();
    // The table takes memory only when another segment holds this one; otherwise it is just a part
    // of the file.
    memory = plan.segment(this).contained ? file : 0;
  } else {
    file = raw_m ? raw_m->size() : 0;
    memory = p.p_memsz;
  }
  p.p_filesz = static_cast<Elf32_Word>(file);
  p.p_memsz = static_cast<Elf32_Word>(memory);
}

// ---------------------------------------------------------------- placement

unsigned long ELF_SEGMENT_TABLE::format_program_headers(ELF_LAYOUT& plan, unsigned long offset) {
  max_state(1);
  // Only the plan learns the table's place here; save() writes the table. The result is the offset
  // just behind it: 5 entries of 32 bytes at offset 52 end at 212.
  plan.phdr_offset = offset;
  return offset + segnum_m * phentsize_m;
}

int ELF_SEGMENT_TABLE::place_program_header_table(ELF_LAYOUT& plan) {
  // Makes sure a program header table that is mapped into memory has room at its current number of
  // entries. It stays where it is if it fits, else it moves behind the contents of its loadable
  // segment. The result is 0 on success or when no loadable segment maps the table, and -1 after
  // an error when neither place is free.
  max_state(1);
  // The table's segment in memory and its address there.
  ELF_SEGMENT* phdr = nullptr;
  ELF_SEGMENT* load = nullptr;
  for (ELF_SEGMENT* s : segments_m)
    if (s && s->type() == PT_PHDR && plan.segment(s).contained && !phdr) phdr = s;
  for (ELF_SEGMENT* g : segments_m) {
    // Objects name segments by id, so the loadable segment is found by looking for the id of the
    // PT_PHDR segment among its objects.
    if (!phdr || !g || g->type() != PT_LOAD) continue;
    for (const ELF_SEGMENT::SEG_OBJECT& o : plan.segment(g).objects)
      if (o.kind == ELF_SEGMENT::SEG_OBJECT::SEGMENT && o.reference == phdr->id_m) load = g;
  }
  if (!load) {
    // Without a loadable segment around it, the PT_PHDR segment says nothing about where the table
    // is in memory. Clearing it makes the code below use the segment that held the table when
    // read, and leaves the PT_PHDR header untouched.
    phdr = nullptr;
    load = phdr_holder_m;
  }
  if (!load) return 0;
  const Elf32_Phdr& lh = plan.segment(load).header;
  // The table's present address comes from the PT_PHDR segment, or from its distance to the start
  // of the segment that holds it.
  uint64_t at = phdr ? plan.segment(phdr).header.p_vaddr : lh.p_vaddr + plan.phdr_holder_delta;
  uint64_t size = uint64_t(segnum_m) * phentsize_m;
  // The first section (by address) that the table would cover at `where`, or another loadable
  // segment's memory: what takes the room.
  ELF_SECTION_TABLE* st = efile_m->elf_section_table();
  // Tests whether a table at `where` would collide with something, and puts the name of the
  // obstacle in `what`. The text is also filled in by the last step when nothing collides, so it
  // may be used only after a true result.
  auto taken_by = [&](uint64_t where, std::string* what) {
    for (unsigned i = 1; i < st->scnnum(); ++i) {
      ELF_SECTION* sec = st->elf_section(i);
      if (!sec || !sec->takes_memory()) continue;
      uint64_t lo = plan.section(sec).addr, hi = lo + sec->section_header().sh_size;
      // Both ranges exclude their end. A table of 0xA0 bytes at 0x8034 ends at 0x80D4, so a
      // section that starts at 0x80D4 does not collide with it.
      if (lo < where + size && where < hi) {
        *what = std::string("section \"") + sec->name() + "\"";
        return true;
      }
    }
    for (ELF_SEGMENT* g : segments_m) {
      if (!g || g == load || g->type() != PT_LOAD) continue;
      const Elf32_Phdr& h = plan.segment(g).header;
      if (h.p_memsz == 0) continue;
      uint64_t lo = h.p_vaddr, hi = lo + h.p_memsz;
      if (lo < where + size && where < hi) {
        *what = "segment " + std::to_string(g->id_m);
        return true;
      }
    }
    // What the loadable segment holds besides sections: the segments it holds (a note segment of a
    // file read without section headers describes bytes no section holds) and the bytes no object
    // of it describes.
    for (const ELF_SEGMENT::SEG_OBJECT& o : plan.segment(load).objects) {
      ELF_SEGMENT* g = o.kind == ELF_SEGMENT::SEG_OBJECT::SEGMENT ? segment(static_cast<unsigned>(o.reference)) : nullptr;
      // The segment that describes the table itself is left out, or the table would collide with
      // its own old place.
      if (!g || g == phdr || g->type() == PT_PHDR) continue;
      const Elf32_Phdr& h = plan.segment(g).header;
      // The larger of the two sizes is taken, because a segment may have bytes in the file with a
      // smaller or zero memory size.
      uint64_t lo = h.p_vaddr, hi = lo + std::max(h.p_filesz, h.p_memsz);
      if (lo < hi && lo < where + size && where < hi) {
        *what = "segment " + std::to_string(g->id_m) + " (" + g->p_type_name(g->type()) + ")";
        return true;
      }
    }
    for (const auto& kept : load->kept_loose_bytes(plan))
      if (kept.first < where + size && where < kept.second) {
        *what = "bytes of that segment that no section holds";
        return true;
      }
    *what = "the end of the address space";
    // Addresses have 32 bits. The end is compared in 64 bits, so a table whose last byte is at
    // 0xFFFFFFFF still fits, and one byte more does not.
    return where + size > 0x100000000ull;
  };
  // The table stays where it lies while it fits there.
  std::string here, after;
  uint64_t place = at;
  // The place behind the contents is tried only after a collision, and is then tested itself: it
  // lies clear of this segment's own objects, but may run into the next loadable segment or past
  // the address space.
  if (taken_by(at, &here)) place = behind_contents(plan, load, phdr);
  if (place != at && taken_by(place, &after)) {
    // Name the segment whose addition made the table grow, when there is one.
    ELF_SEGMENT* added = nullptr;
    for (ELF_SEGMENT* s : segments_m)
      if (s && !s->from_file_m) added = s;
    // If several segments did not come from the file, the last one in the table is named.
    std::string who = added ? "segment " + std::to_string(added->id_m) + " (" + added->p_type_name(added->type()) + ") was added: " : "";
    efile_m->set_error(OFE_CORRUPT,
                       "%sthe program header table (%u entries, 0x%llx bytes) no longer fits at 0x%llx in loadable "
                       "segment %u, where it would cover %s, nor after what that segment holds (0x%llx), where it "
                       "would cover %s; the file is not saved",
                       who.c_str(), static_cast<unsigned>(segnum_m), static_cast<unsigned long long>(size),
                       static_cast<unsigned long long>(at), static_cast<unsigned>(load->id_m), here.c_str(),
                       static_cast<unsigned long long>(place), after.c_str());
    return -1;
  }
  if (phdr) {
    Elf32_Phdr& h = plan.segment(phdr).header;
    h.p_vaddr = static_cast<Elf32_Addr>(place);
    // The load address keeps the same distance from the segment's start as the run address. With a
    // segment at run address 0x8000 and load address 0x10000, a table placed at 0x9000 gets load
    // address 0x11000.
    h.p_paddr = static_cast<Elf32_Addr>(lh.p_paddr + (place - lh.p_vaddr));
  }
  // A table held as read keeps its place in the segment at its new size.
  if (load == phdr_holder_m) {
    plan.phdr_holder_delta = static_cast<unsigned long>(place - lh.p_vaddr);
    // place_held_program_headers() turns down a table larger than this size, so it has to grow
    // with the table whose room was just checked.
    plan.phdr_loaded_size = std::max<unsigned long>(plan.phdr_loaded_size, static_cast<unsigned long>(size));
  }
  return 0;
}

// Finds the first address, rounded up to a multiple of 4, behind all that the loadable segment
// holds: the file header's length from its start, its sections, the segments it holds and its kept
// loose bytes. The PT_PHDR segment given in `phdr` is left out, so the table's old place does not
// push the new one further on.
uint64_t ELF_SEGMENT_TABLE::behind_contents(const ELF_LAYOUT& plan, ELF_SEGMENT* load, ELF_SEGMENT* phdr) {
  ELF_SECTION_TABLE* st = efile_m->elf_section_table();
  uint64_t end = uint64_t(plan.segment(load).header.p_vaddr) + efile_m->file_header().e_ehsize;
  for (const ELF_SEGMENT::SEG_OBJECT& o : plan.segment(load).objects) {
    if (o.kind == ELF_SEGMENT::SEG_OBJECT::SECTION) {
      if (ELF_SECTION* sec = st->elf_section(static_cast<unsigned>(o.reference)))
        end = std::max<uint64_t>(end, uint64_t(plan.section(sec).addr) + sec->section_header().sh_size);
    } else if (o.kind == ELF_SEGMENT::SEG_OBJECT::SEGMENT && !(phdr && o.reference == phdr->id_m)) {
      if (ELF_SEGMENT* g = segment(static_cast<unsigned>(o.reference))) {
        const Elf32_Phdr& h = plan.segment(g).header;
        end = std::max<uint64_t>(end, uint64_t(h.p_vaddr) + std::max(h.p_filesz, h.p_memsz));
      }
    }
  }
  for (const auto& kept : load->kept_loose_bytes(plan)) end = std::max(end, kept.second);
  // An end of 0x8131 becomes 0x8134, and one that is already a multiple of 4 stays the same.
  return (end + 3) & ~uint64_t(3);
}

// Puts the table back at its distance from the start of the segment that held it when read. The
// result is false, with the plan unchanged, when there is no such segment or the table outgrew the
// size recorded for it; the table then needs another place. The holder's planned file offset must
// be final before this call.
bool ELF_SEGMENT_TABLE::place_held_program_headers(ELF_LAYOUT& plan) {
  if (!phdr_holder_m || uint64_t(segnum_m) * phentsize_m > plan.phdr_loaded_size) return false;
  plan.phdr_offset = plan.segment(phdr_holder_m).header.p_offset + plan.phdr_holder_delta;
  return true;
}

// Gives each segment its place in the file from `offset` on and returns the offset behind the last
// one placed there. The order matters: sizes come first, because each place depends on the sizes
// before it, and loadable segments come before the others, because held and following segments
// take their offsets from them.
unsigned long ELF_SEGMENT_TABLE::format_segments(ELF_LAYOUT& plan, unsigned long offset) {
  max_state(1);
  if (segnum_m == 0) return offset;
  if (segment_type(PT_PHDR, 0) && !plan.phdr_in_segment)
    efile_m->set_error(OFE_WARNING,
                       "a PT_PHDR segment exists, but it is not contained by a PT_LOAD segment; PT_PHDR segments are "
                       "required to be allocated to memory ");
  calculate_segment_sizes(plan);
  ELF_SEGMENT* header_segment = nullptr;
  std::vector<ELF_SEGMENT*> loads, others;
  for (ELF_SEGMENT* s : segments_m) {
    if (!s) continue;
    if (s->type() == PT_LOAD) {
      // The file header is at the start of the file, so the first loadable segment that holds it
      // must be placed before the rest. A further one that lists the header is placed in turn like
      // other loadable segments.
      bool holds_header = false;
      for (const ELF_SEGMENT::SEG_OBJECT& o : plan.segment(s).objects)
        if (s->has_objects_m && o.kind == ELF_SEGMENT::SEG_OBJECT::HEADER) holds_header = true;
      if (holds_header && !header_segment)
        header_segment = s;
      else
        loads.push_back(s);
    } else {
      others.push_back(s);
    }
  }
  if (header_segment) offset = header_segment->format_segment(plan, offset);
  for (ELF_SEGMENT* s : loads) offset = s->format_segment(plan, offset);
  for (ELF_SEGMENT* s : others) {
    if (plan.segment(s).contained || plan.segment(s).follows_loads)
      s->format_segment(plan, plan.segment(s).header.p_offset);
    else
      offset = s->format_segment(plan, offset);
  }
  return offset;
}

// Sets the planned file offset of this segment and of the sections and segments it holds, and
// returns the offset just behind its bytes in the file. calculate_size() must have run, since the
// result uses p_filesz.
unsigned long ELF_SEGMENT::format_segment(ELF_LAYOUT& plan, unsigned long offset) {
  max_state(1);
  ELF_FILE* ef = efile();
  Elf32_Phdr& p = plan.segment(this).header;
  unsigned long alignment = p.p_align;
  // A loadable segment is placed with at least the page size as its alignment. With p_align 4 and
  // a page size of 0x1000 it is 0x1000 that counts; the p_align field itself does not change.
  if (p.p_type == PT_LOAD && table_m->page_size() > alignment) alignment = table_m->page_size();
  // A held segment stays where its container put it; one that follows loadable segments starts
  // where they put its lowest section, by address.
  const bool follows_loads = plan.segment(this).follows_loads;
  if (follows_loads)
    p.p_offset = static_cast<Elf32_Off>(offset_by_loads(plan));
  else if (!plan.segment(this).contained)
    p.p_offset = static_cast<Elf32_Off>(ELF_FILE::align_file_offset(offset, p.p_vaddr, alignment));
  unsigned long pos = p.p_offset;
  const bool by_addr = laid_by_address(&plan);
  // A segment that follows the loadable ones only reads the offsets of its sections. Setting them
  // here would overwrite the places the loadable segments gave them.
  if (has_objects_m && !follows_loads) {
    for (const SEG_OBJECT& o : plan.segment(this).objects) {
      if (o.kind == SEG_OBJECT::SECTION) {
        ELF_SECTION* sec = ef->elf_section_table()->elf_section(static_cast<unsigned>(o.reference));
        if (!sec) continue;
        ELF_LAYOUT::SECTION& at = plan.section(sec);
        if (by_addr) {
          // The distance in the file equals the distance in memory, as a loader needs it. In a
          // segment at offset 0x1000 and address 0x8000, a section at 0x8100 lies at offset
          // 0x1100.
          at.offset = static_cast<Elf32_Off>(at.addr + p.p_offset - p.p_vaddr);
        } else {
          at.offset = static_cast<Elf32_Off>(pos);
          // An uninitialized section gets an offset too, but takes no file space, so the next
          // object starts at the same offset.
          if (sec->initialized()) pos += sec->section_header().sh_size;
        }
      } else if (o.kind == SEG_OBJECT::SEGMENT) {
        ELF_SEGMENT* s2 = table_m->segment(static_cast<unsigned>(o.reference));
        if (!s2) continue;
        Elf32_Phdr& h = plan.segment(s2).header;
        if (by_addr) {
          // The held segment finds this offset in its planned header when its own turn comes:
          // being contained, it keeps it and places its own objects from there.
          h.p_offset = static_cast<Elf32_Off>(h.p_vaddr + p.p_offset - p.p_vaddr);
        } else {
          h.p_offset = static_cast<Elf32_Off>(pos);
          pos += h.p_filesz;
        }
      } else if (!by_addr) {
        pos += ef->file_header().e_ehsize;
      }
    }
  } else if (p.p_type == PT_PHDR) {
    table_m->format_program_headers(plan, p.p_offset);
  }
  return static_cast<unsigned long>(p.p_offset) + p.p_filesz;
}

// Works back from the lowest section to the offset where the segment itself starts. Sections
// without an address or below the segment's start are passed over; if none is left, the planned
// offset stays as it is.
uint64_t ELF_SEGMENT::offset_by_loads(const ELF_LAYOUT& plan) {
  ELF_SECTION_TABLE* st = efile()->elf_section_table();
  const Elf32_Phdr& p = plan.segment(this).header;
  ELF_SECTION* lowest = nullptr;
  for (const SEG_OBJECT& o : plan.segment(this).objects) {
    ELF_SECTION* sec = o.kind == SEG_OBJECT::SECTION ? st->elf_section(static_cast<unsigned>(o.reference)) : nullptr;
    if (sec && sec->allocated() && plan.section(sec).addr >= p.p_vaddr &&
        (!lowest || plan.section(sec).addr < plan.section(lowest).addr))
      lowest = sec;
  }
  if (!lowest) return p.p_offset;
  const ELF_LAYOUT::SECTION& at = plan.section(lowest);
  // A section at address 0x8120 and offset 0x1120, in a segment that starts at 0x8100, lies 0x20
  // bytes in, so the segment starts at offset 0x1100.
  return static_cast<uint32_t>(at.offset - (at.addr - p.p_vaddr));
}

void ELF_SEGMENT_TABLE::move_section_object(ELF_LAYOUT& plan, unsigned long section_index, ELF_SEGMENT* to) {
  // Makes `to` the only segment in the plan that lists the section. The segments' own object lists
  // do not change. `to` is passed over by the removal, so it must not list the section yet, or it
  // would list it twice.
  max_state(1);
  auto is_it = [section_index](const ELF_SEGMENT::SEG_OBJECT& o) {
    return o.kind == ELF_SEGMENT::SEG_OBJECT::SECTION && static_cast<unsigned long>(o.reference) == section_index;
  };
  for (ELF_SEGMENT* s : segments_m) {
    if (!s || s == to) continue;
    std::vector<ELF_SEGMENT::SEG_OBJECT>& objects = plan.segment(s).objects;
    objects.erase(std::remove_if(objects.begin(), objects.end(), is_it), objects.end());
  }
  plan.segment(to).objects.push_back(ELF_SEGMENT::SEG_OBJECT{ELF_SEGMENT::SEG_OBJECT::SECTION, static_cast<long>(section_index)});
  if (ELF_SECTION* s = efile_m->elf_section_table()->elf_section(static_cast<unsigned>(section_index)))
    plan.section(s).in_segment = true;
}

// ---------------------------------------------------------------- what a loader reads

int ELF_SEGMENT_TABLE::check_segment_images(const ELF_LAYOUT& plan) {
  // Checks the finished plan as a loader would see it and returns -1 if anything was reported,
  // else 0. It goes on after an error, so one call reports every mismatch it finds. Offsets,
  // addresses and sizes must all be final by then.
  ELF_SECTION_TABLE* st = efile_m->elf_section_table();
  int result = 0;
  // Whether segment `g` maps the section's bytes from where the section lies in the file.
  auto maps = [&plan](const Elf32_Phdr& p, ELF_SECTION* sec) {
    const ELF_LAYOUT::SECTION& at = plan.section(sec);
    const uint64_t addr = at.addr, size = sec->section_header().sh_size;
    // The section must lie wholly within the bytes mapped from the file, at the same distance from
    // the start in file and memory. For a segment at address 0x8000 and offset 0x1000 with 0x500
    // file bytes, a section of 0x80 bytes at 0x8100 must be at offset 0x1100.
    return addr >= p.p_vaddr && addr + size - p.p_vaddr <= p.p_filesz && at.offset == uint64_t(p.p_offset) + (addr - p.p_vaddr);
  };
  auto report = [&](ELF_SEGMENT* g, ELF_SECTION* sec, const char* why) {
    const Elf32_Phdr& p = plan.segment(g).header;
    const ELF_LAYOUT::SECTION& at = plan.section(sec);
    const uint64_t size = sec->section_header().sh_size;
    efile_m->set_error(OFE_CORRUPT,
                       "segment %u (%s) maps file offsets 0x%lx to 0x%lx to addresses 0x%lx to 0x%lx, but section "
                       "\"%s\" (addresses 0x%lx to 0x%lx) lies at file offsets 0x%lx to 0x%lx%s; the file is not saved",
                       static_cast<unsigned>(g->id_m), g->p_type_name(p.p_type), static_cast<unsigned long>(p.p_offset),
                       static_cast<unsigned long>(uint64_t(p.p_offset) + p.p_filesz), static_cast<unsigned long>(p.p_vaddr),
                       static_cast<unsigned long>(uint64_t(p.p_vaddr) + p.p_memsz), sec->name(),
                       static_cast<unsigned long>(at.addr), static_cast<unsigned long>(at.addr + size),
                       static_cast<unsigned long>(at.offset), static_cast<unsigned long>(at.offset + size), why);
    result = -1;
  };
  for (ELF_SEGMENT* g : segments_m) {
    if (!g) continue;
    const Elf32_Phdr& p = plan.segment(g).header;
    if (p.p_type == PT_LOAD) {
      // Every section with bytes that the segment's memory reaches: a loader reads them from there.
      for (unsigned i = 1; i < st->scnnum(); ++i) {
        ELF_SECTION* sec = st->elf_section(i);
        if (!sec || !sec->takes_memory() || !sec->initialized()) continue;
        const uint64_t lo = plan.section(sec).addr, hi = lo + sec->section_header().sh_size;
        // Sections wholly outside the segment's memory are no concern of it. One that overlaps it
        // even in part must be mapped in full.
        if (hi <= p.p_vaddr || lo >= uint64_t(p.p_vaddr) + p.p_memsz || maps(p, sec)) continue;
        report(g, sec, ": a loader would not find its bytes at its addresses");
      }
    } else if (g->has_objects_m && g->laid_by_address(&plan)) {
      // The sections it describes, where the loadable segments place them.
      for (const ELF_SEGMENT::SEG_OBJECT& o : plan.segment(g).objects) {
        ELF_SECTION* sec = o.kind == ELF_SEGMENT::SEG_OBJECT::SECTION ? st->elf_section(static_cast<unsigned>(o.reference))
                                                                      : nullptr;
        if (!sec || sec->null_type()) continue;
        if (!sec->allocated())
          report(g, sec, ", and it has no address: no segment describes it beside sections that loadable segments place");
        else if (sec->initialized() && sec->section_header().sh_size != 0 && !maps(p, sec))
          report(g, sec, ", where loadable segments place it: no segment describes it where it is beside the others");
      }
      if (g->covers_others(plan)) result = -1;
    }
  }
  // Loadable segments share no memory: a loader maps each over the memory of the other.
  std::vector<ELF_SEGMENT*> loads;
  for (ELF_SEGMENT* g : segments_m)
    if (g && plan.segment(g).header.p_type == PT_LOAD && plan.segment(g).header.p_memsz) loads.push_back(g);
  auto begin = [&plan](const ELF_SEGMENT* g) { return uint64_t(plan.segment(g).header.p_vaddr); };
  auto end = [&plan, &begin](const ELF_SEGMENT* g) { return begin(g) + plan.segment(g).header.p_memsz; };
  // Sorted by address, each segment needs comparing only with the furthest end before it. The
  // stable sort keeps segments with equal addresses in table order, so messages name them in that
  // order.
  std::stable_sort(loads.begin(), loads.end(), [&begin](ELF_SEGMENT* a, ELF_SEGMENT* b) { return begin(a) < begin(b); });
  const ELF_SEGMENT* reach = nullptr;  // the segment reaching furthest so far
  for (const ELF_SEGMENT* g : loads) {
    // Comparing with the direct predecessor would not do: with 0x1000 to 0x9000, 0x2000 to 0x3000
    // and 0x4000 to 0x5000, the third is clear of the second but lies within the first. Segments
    // that merely touch do not overlap.
    if (reach && begin(g) < end(reach)) {
      efile_m->set_error(OFE_CORRUPT,
                         "loadable segments %u (addresses 0x%lx to 0x%lx) and %u (0x%lx to 0x%lx) would share memory: "
                         "a loader would map one over the other; the file is not saved",
                         static_cast<unsigned>(reach->id_m), static_cast<unsigned long>(begin(reach)),
                         static_cast<unsigned long>(end(reach)), static_cast<unsigned>(g->id_m),
                         static_cast<unsigned long>(begin(g)), static_cast<unsigned long>(end(g)));
      result = -1;
    }
    if (!reach || end(g) > end(reach)) reach = g;
  }
  return result;
}

bool ELF_SEGMENT::covers_others(const ELF_LAYOUT& plan) {
  ELF_FILE* ef = efile();
  ELF_SECTION_TABLE* st = ef->elf_section_table();
  const ELF_LAYOUT::SEGMENT& planned = plan.segment(this);
  const Elf32_Phdr& p = planned.header;
  // The memory the segment stands for (the thread-local segment's beyond its file image is a
  // pattern for each thread, at no address of the program).
  const uint64_t lo = p.p_vaddr, hi = lo + (p.p_type == PT_TLS ? p.p_filesz : p.p_memsz);
  // A segment the caller added stands for what lies between the sections it was given; one read
  // from the file for the sections that lay in it.
  if (!from_file_m) return false;
  // True while the segment has the place and memory size it was read with. An overlap that the
  // file had from the start is then accepted for sections that also kept their loaded extent; once
  // the segment moves or changes size, each undescribed section in its range is reported.
  const bool as_read = loaded_extent_m && p.p_vaddr == loaded_vaddr_m && p.p_memsz == loaded_memsz_m;
  bool found = false;
  for (unsigned i = 1; i < st->scnnum(); ++i) {
    ELF_SECTION* sec = st->elf_section(i);
    if (!sec || !sec->takes_memory()) continue;
    const uint64_t at = plan.section(sec).addr, end = at + sec->section_header().sh_size;
    if (end <= lo || at >= hi) continue;
    bool described = false;
    for (const SEG_OBJECT& o : planned.objects)
      described |= o.kind == SEG_OBJECT::SECTION && o.reference == static_cast<long>(i);
    if (described || (as_read && sec->keeps_loaded_extent_at(plan.section(sec).addr))) continue;
    ef->set_error(OFE_CORRUPT,
                  "segment %u (%s) would cover addresses 0x%lx to 0x%lx, over section \"%s\" (0x%lx to 0x%lx), which "
                  "it does not describe: a loader would take that section for part of it; the file is not saved",
                  static_cast<unsigned>(id_m), p_type_name(p.p_type), static_cast<unsigned long>(lo),
                  static_cast<unsigned long>(hi), sec->name(), static_cast<unsigned long>(at),
                  static_cast<unsigned long>(end));
    found = true;
  }
  return found;
}

// ---------------------------------------------------------------- loose bytes

void ELF_SEGMENT::note_loose_bytes() {
  // Collects the parts of a loadable segment's file image that belong to neither the file header,
  // the program header table nor a section. The old pieces are dropped first, so a segment that
  // does not qualify ends up with none.
  loose_m.clear();
  ELF_FILE* ef = efile();
  if (phdr_m.p_type != PT_LOAD || !has_objects_m || !ef->loaded_from_file()) return;
  uint64_t lo = phdr_m.p_offset, hi = lo + phdr_m.p_filesz;
  // A header may claim more bytes than the file has, so the range is cut at the file's length
  // before anything is read.
  hi = std::min<uint64_t>(hi, ef->file_length());
  if (lo >= hi) return;
  RANGES covered;
  covered.emplace_back(0, ef->file_header().e_ehsize);
  covered.emplace_back(table_m->file_offset_m, table_m->file_offset_m + uint64_t(table_m->segnum_m) * table_m->phentsize_m);
  ELF_SECTION_TABLE* st = ef->elf_section_table();
  for (unsigned j = 1; j < st->scnnum(); ++j) {
    ELF_SECTION* sec = st->elf_section(j);
    if (!sec || sec->null_type() || !sec->initialized()) continue;
    const Elf32_Shdr& h = sec->section_header();
    // Sections count wherever they are listed, not just those among this segment's objects: bytes
    // that any section holds are not loose.
    covered.emplace_back(h.sh_offset, uint64_t(h.sh_offset) + h.sh_size);
  }
  const auto ranges = uncovered(lo, hi, covered);
  // Room for all first: a map moved by a growing vector is a copy, which reports its read
  // failures to the message reporter instead of the file.
  loose_m.reserve(ranges.size());
  for (const auto& r : ranges) {
    // The position is kept relative to the segment's start, so the piece moves along with the
    // segment. If it covers file offsets 0x1000 to 0x1200 and a section ends at 0x1180, the piece
    // is at 0x180 and has 0x80 bytes.
    loose_m.push_back(LOOSE_BYTES{static_cast<uint32_t>(r.first - lo), DATA_MAP()});
    ef->get_file_data(loose_m.back().bytes, r.first, r.second - r.first);
  }
}

std::vector<std::pair<uint64_t, uint64_t>> ELF_SEGMENT::kept_loose_bytes(const ELF_LAYOUT& plan) {
  // Zeros around them are the padding a linker leaves (what a grown program header table may
  // take); any other byte is kept where the segment maps it.
  std::vector<std::pair<uint64_t, uint64_t>> out;
  const uint64_t base = plan.segment(this).header.p_vaddr;
  for (LOOSE_BYTES& piece : loose_m) {
    uint32_t n = 0;
    const uint8_t* bytes = piece.bytes.all_bytes(&n);
    // A piece without data counts as empty. Zeros are trimmed at both ends only; those between
    // other bytes are kept. In a segment at 0x8000, a piece of 0x80 bytes at 0x180 with 0x10 zeros
    // in front and 0x20 behind gives the range 0x8190 to 0x81E0.
    uint32_t first = 0, last = bytes ? n : 0;
    while (first < last && bytes[first] == 0) ++first;
    while (last > first && bytes[last - 1] == 0) --last;
    if (first < last) out.emplace_back(base + piece.at + first, base + piece.at + last);
  }
  return out;
}

// Lists the file ranges this segment has to write itself: its raw bytes if it has no objects, or
// its loose bytes where nothing else is written now. The entries point into the segment's own data
// maps, so they can be used only as long as those stay unchanged.
std::vector<ELF_SEGMENT::OWN_BYTES> ELF_SEGMENT::own_bytes(const ELF_LAYOUT& plan) {
  std::vector<OWN_BYTES> out;
  const Elf32_Phdr& p = plan.segment(this).header;
  // A held segment's bytes are its container's, written by the sections there: its own copy may
  // be older than theirs.
  const bool contained = plan.segment(this).contained;
  if (!has_objects_m && !contained && p.p_type != PT_PHDR && raw_m && raw_m->size() != 0)
    out.push_back(OWN_BYTES{p.p_offset, uint64_t(p.p_offset) + raw_m->size(), raw_m, 0});
  if (loose_m.empty() || !has_objects_m || contained) return out;
  ELF_FILE* ef = efile();
  uint64_t lo = p.p_offset, hi = lo + p.p_filesz;
  // What the objects write now keeps its bytes; so do the file header and the program headers.
  RANGES covered;
  for (const SEG_OBJECT& o : plan.segment(this).objects) {
    if (o.kind == SEG_OBJECT::HEADER) {
      covered.emplace_back(0, ef->file_header().e_ehsize);
    } else if (o.kind == SEG_OBJECT::SECTION) {
      ELF_SECTION* sec = ef->elf_section_table()->elf_section(static_cast<unsigned>(o.reference));
      if (!sec || !sec->initialized()) continue;
      const uint64_t at = plan.section(sec).offset;
      covered.emplace_back(at, at + sec->section_header().sh_size);
    }
  }
  // The table is taken at its planned place and present size, so a table that grew or moved over
  // loose bytes is not overwritten by them.
  covered.emplace_back(plan.phdr_offset, plan.phdr_offset + uint64_t(table_m->segnum_m) * table_m->phentsize_m);
  for (LOOSE_BYTES& piece : loose_m) {
    uint64_t start = lo + piece.at;
    if (start >= hi) continue;
    // Pieces are cut at the end of the segment's file image, and one that starts behind it is left
    // out, so nothing is written outside the segment.
    uint64_t end = std::min<uint64_t>(start + piece.bytes.size(), hi);
    for (const auto& r : uncovered(start, end, covered))
      out.push_back(OWN_BYTES{r.first, r.second, &piece.bytes, static_cast<uint32_t>(r.first - start)});
  }
  return out;
}

// ---------------------------------------------------------------- output

int ELF_SEGMENT_TABLE::save() {
  if (segnum_m == 0) return 0;
  DATA_MAP map;
  bool swap = efile_m->swap_control_data();
  // An empty slot in the list is written as a zeroed header, which is a PT_NULL entry, so the
  // entries after it keep their positions in the table.
  Elf32_Phdr zero{};
  // Each header at its entry's place: entries larger than a header are padded with zeros.
  for (size_t i = 0; i < segments_m.size(); ++i) {
    map.seek(static_cast<uint32_t>(i * phentsize_m));
    write_Elf32_Phdr(map, segments_m[i] ? segments_m[i]->program_header() : zero, swap);
  }
  // Seeking to the next entry leaves room behind each header but the last; the minimum size covers
  // the padding of that one too.
  map.set_min_size(static_cast<uint32_t>(segments_m.size() * phentsize_m));
  efile_m->put_file_data(map, file_offset_m);
  // The bytes the segments write themselves, where the layout the model took puts them.
  const ELF_LAYOUT laid_out(efile_m);
  for (ELF_SEGMENT* s : segments_m)
    if (s)
      for (const ELF_SEGMENT::OWN_BYTES& b : s->own_bytes(laid_out)) {
        DATA_MAP part;
        // `from` counts within the source map, while `first` and `last` are offsets in the file;
        // their difference is the number of bytes to copy.
        part.write((*b.bytes)[b.from], static_cast<uint32_t>(b.last - b.first));
        efile_m->put_file_data(part, b.first);
      }
  return 0;
}

// ---------------------------------------------------------------- names

const char* ELF_SEGMENT::p_type_name(uint32_t type) {
  const char* out = nullptr;
  // The machine's own database is asked first, so a processor-specific name takes precedence over
  // the general ones below. A positive answer without a name falls through to them.
  if (efile()->machine_db()->elf_p_type_name(this, type, &out) && out) return out;
  switch (type) {
    case PT_NULL: return "PT_NULL";
    case PT_LOAD: return "PT_LOAD";
    case PT_DYNAMIC: return "PT_DYNAMIC";
    case PT_INTERP: return "PT_INTERP";
    case PT_NOTE: return "PT_NOTE";
    case PT_SHLIB: return "PT_SHLIB";
    case PT_PHDR: return "PT_PHDR";
    default: break;
  }
  // The text for an unknown type is in one static buffer, which the next unknown type overwrites.
  // Use or copy it before asking for another.
  static char buf[40];
  std::snprintf(buf, sizeof buf, "PT_UNKNOWN (0x%lx)", static_cast<unsigned long>(type));
  return buf;
}

const char* ELF_SEGMENT::p_flag_name(uint32_t flag) {
  const char* out = nullptr;
  // As with types, the machine's database comes first. The switch below matches single bits, so a
  // combined value must be split by the caller, as save_xml() does.
  if (efile()->machine_db()->elf_p_flag_name(this, flag, &out) && out) return out;
  switch (flag) {
    case PF_X: return "PF_X";
    case PF_W: return "PF_W";
    case PF_R: return "PF_R";
    default: break;
  }
  // An unknown bit is shown as its value, for example PF_0x100000, in a static buffer that the
  // next unknown flag overwrites.
  static char buf[32];
  std::snprintf(buf, sizeof buf, "PF_0x%lx", static_cast<unsigned long>(flag));
  return buf;
}

const char* ELF_SEGMENT::p_flags_str() {
  // The result is in a static buffer that each call rewrites, so two results cannot be used in the
  // same print call. A segment that is readable and executable but not writable gives "r-x".
  static char buf[4];
  buf[0] = read_flag() ? 'r' : '-';
  buf[1] = write_flag() ? 'w' : '-';
  buf[2] = execute_flag() ? 'x' : '-';
  buf[3] = 0;
  return buf;
}

// ---------------------------------------------------------------- dumps

void ELF_SEGMENT::generate_text_info(TEXT_TABLE& out) {
  TEXT_TABLE t;
  ELF_FILE* ef = efile();
  t.set_text(0, 0, "Segment Type:");
  t.set_text(0, 1, "%s", p_type_name(phdr_m.p_type));
  t.set_text(0, 2, "File Offset:");
  t.set_text(0, 3, "0x%08lx", static_cast<unsigned long>(phdr_m.p_offset));
  t.set_text(1, 0, "Run Address:");
  t.set_text(1, 1, "0x%08lx", static_cast<unsigned long>(phdr_m.p_vaddr));
  t.set_text(1, 2, "Load Address:");
  t.set_text(1, 3, "0x%08lx", static_cast<unsigned long>(phdr_m.p_paddr));
  t.set_text(2, 0, "File Size:");
  t.set_text(2, 1, "0x%lx", static_cast<unsigned long>(phdr_m.p_filesz));
  t.set_text(2, 2, "Memory Size:");
  t.set_text(2, 3, "0x%lx", static_cast<unsigned long>(phdr_m.p_memsz));
  t.set_text(3, 0, "Flags:");
  t.set_text(3, 1, "%s", p_flags_str());
  t.set_text(3, 2, "Alignment:");
  t.set_text(3, 3, "%ld", static_cast<long>(phdr_m.p_align));
  // Rows 0 to 3 hold the header fields. Attributes and then objects follow from row 4, one row
  // each, so `row` must advance with every entry written.
  int row = 4;
  if (ef->has_seg_attr_db()) {
    if (ELF_SEG_ATTR_DB* db = table_m->seg_attr_db()) {
      ELF_SEG_ATTR_TABLE* at = db->table();
      for (unsigned long a = 0; at && a < at->attr_num(); ++a) {
        ELF_SEG_ATTR* attr = at->attr(a);
        // The attribute table covers the segments of the whole file, so entries are picked by
        // segment id. Those with tag 0 are left out, as in save_xml().
        if (attr->seg() != id_m || attr->tag() == 0) continue;
        t.set_text(row, 0, "Attribute:");
        t.set_text(row, 1, "%s", attr->name());
        ++row;
      }
    }
  }
  for (unsigned j = 0; j < seg_object_num(); ++j) {
    const SEG_OBJECT* o = seg_object(j);
    t.set_text(row, 2, "Contains:");
    if (o->kind == SEG_OBJECT::HEADER) {
      t.set_text(row, 3, "Elf File Header");
    } else if (o->kind == SEG_OBJECT::SECTION) {
      OF_SECTION* sec = ef->elf_section_table()->section(static_cast<unsigned>(o->reference));
      // A reference that leads to no section is still listed by its number, with an empty name.
      t.set_text(row, 3, "Section %ld (%s)", o->reference, sec ? sec->name() : "");
    } else {
      ELF_SEGMENT* s2 = table_m->segment(static_cast<unsigned>(o->reference));
      t.set_text(row, 3, "Segment %ld (%s)", o->reference, s2 ? p_type_name(s2->type()) : "");
    }
    ++row;
  }
  t.append_rows(out);
  // This assignment has to come last: append_rows() must see what the caller had in `out` before
  // it is replaced.
  out = t;
}

void ELF_SEGMENT_TABLE::generate_text_info(TEXT_TABLE& out) {
  TEXT_TABLE t;
  t.set_indent(4);
  t.set_padding(1);
  const char* head[] = {"id", "type", "load addr", "run addr", "file size", "mem size", "flags", "align"};
  const char* rule[] = {"--", "----", "---------", "--------", "---------", "--------", "-----", "-----"};
  for (int c = 0; c < 8; ++c) {
    t.set_text(0, c, "%s", head[c]);
    t.set_text(1, c, "%s", rule[c]);
  }
  // Rows 0 and 1 hold the headings and their underlines. `row` is counted apart from `i`, so an
  // empty slot in the table leaves no blank row.
  int row = 2;
  for (unsigned i = 0; i < segnum_m; ++i) {
    ELF_SEGMENT* s = segment(i);
    if (!s) continue;
    const Elf32_Phdr& p = s->program_header();
    t.set_text(row, 0, "%lu", static_cast<unsigned long>(s->id()));
    t.set_text(row, 1, "%s", s->p_type_name(p.p_type));
    t.set_text(row, 2, "0x%08lx", static_cast<unsigned long>(p.p_paddr));
    t.set_text(row, 3, "0x%08lx", static_cast<unsigned long>(p.p_vaddr));
    t.set_text(row, 4, "0x%lx", static_cast<unsigned long>(p.p_filesz));
    t.set_text(row, 5, "0x%lx", static_cast<unsigned long>(p.p_memsz));
    t.set_text(row, 6, "%s", s->p_flags_str());
    t.set_text(row, 7, "%lu", static_cast<unsigned long>(p.p_align));
    ++row;
  }
  t.append_cols(out);
  out = t;
}

int ELF_SEGMENT_TABLE::save_text(FILE* stream) {
  if (segnum_m == 0) return 0;
  std::fprintf(stream, "\n Program Segment Table\n\n");
  // The verbose form prints a small table for each segment under its id, with attributes and
  // contents; the short form prints one table with a row per segment. Without segments not even
  // the heading appears.
  if (efile_m->verbose_save_text()) {
    for (unsigned i = 0; i < segnum_m; ++i) {
      ELF_SEGMENT* s = segment(i);
      if (!s) continue;
      std::fprintf(stream, "    <%d>\n", static_cast<int>(s->id()));
      TEXT_TABLE t;
      s->generate_text_info(t);
      t.set_indent(7);
      t.set_padding(2);
      t.set_col_align(3, 3);
      t.print(stream);
      std::fprintf(stream, "\n");
    }
  } else {
    TEXT_TABLE t;
    generate_text_info(t);
    t.print(stream);
  }
  return 0;
}

int ELF_SEGMENT_TABLE::save_xml(XMLGEN& xml) {
  if (segnum_m == 0) return 0;
  xml.tag_begin(xml_tag(XT_PROGRAM_TABLE));
  // Stays null when the file has no segment attributes, which makes the attribute loop below end
  // at once for each segment.
  ELF_SEG_ATTR_TABLE* attrs = nullptr;
  if (has_seg_attr_db())
    if (ELF_SEG_ATTR_DB* db = seg_attr_db()) attrs = db->table();
  for (unsigned i = 0; i < segnum_m; ++i) {
    ELF_SEGMENT* s = segment(i);
    if (!s) continue;
    const Elf32_Phdr& p = s->program_header();
    xml.tag_begin(xml_tag(XT_ELF32_PHDR));
    xml.tag_value(xml_tag(XT_P_TYPE), s->p_type_name(p.p_type));
    xml.tag_value(xml_tag(XT_P_OFFSET), static_cast<unsigned long>(p.p_offset));
    xml.tag_value(xml_tag(XT_P_VADDR), static_cast<unsigned long>(p.p_vaddr));
    xml.tag_value(xml_tag(XT_P_PADDR), static_cast<unsigned long>(p.p_paddr));
    xml.tag_value(xml_tag(XT_P_FILESZ), static_cast<unsigned long>(p.p_filesz));
    xml.tag_value(xml_tag(XT_P_MEMSZ), static_cast<unsigned long>(p.p_memsz));
    xml.tag_begin(xml_tag(XT_P_FLAGS));
    // Every set bit gets an element of its own, lowest bit first. Flags of 5 give PF_X and then
    // PF_R, unless the machine's database names those bits differently.
    for (int b = 0; b < 32; ++b) {
      uint32_t bit = 1u << b;
      if (!(p.p_flags & bit)) continue;
      const char* n = s->p_flag_name(bit);
      if (n && n[0]) xml.tag_value(xml_tag(XT_P_FLAGS_FLAG), n);
    }
    xml.tag_end(xml_tag(XT_P_FLAGS));
    bool open = false;
    for (unsigned long a = 0; attrs && a < attrs->attr_num(); ++a) {
      ELF_SEG_ATTR* attr = attrs->attr(a);
      if (attr->seg() != s->id() || attr->tag() == 0) continue;
      // The enclosing element is opened at the first matching attribute, so a segment without
      // attributes gets no empty element. `open` then also decides whether there is an end tag to
      // write.
      if (!open) xml.tag_begin(xml_tag(XT_P_ATTRS));
      open = true;
      xml.tag_value(xml_tag(XT_ATTR), attr->name());
    }
    if (open) xml.tag_end(xml_tag(XT_P_ATTRS));
    xml.tag_value(xml_tag(XT_P_ALIGN), static_cast<unsigned long>(p.p_align));
    xml.tag_end(xml_tag(XT_ELF32_PHDR));
  }
  xml.tag_end(xml_tag(XT_PROGRAM_TABLE));
  return 0;
}

}  // namespace OFE
