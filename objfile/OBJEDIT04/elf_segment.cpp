#include "objfile/OBJEDIT04/elf_segment.h"

#include <algorithm>

#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/elf_layout.h"
#include "objfile/OBJEDIT04/elf_section.h"
#include "objfile/OBJEDIT04/of_journal.h"
#include "objfile/OBJEDIT04/of_purge.h"
#include "objfile/OBJEDIT04/seg_attr.h"

namespace OFE {

namespace {
// Inclusive range test on 64-bit values so that ranges that end at 4 GiB do not wrap.
bool inside(uint64_t lo, uint64_t hi, uint64_t outer_lo, uint64_t outer_hi) {
  return lo >= outer_lo && hi <= outer_hi;
}
constexpr uint16_t DELETED = 0xffff;
bool purge_guard = false;
}  // namespace

// ---------------------------------------------------------------- segment

ELF_SEGMENT::ELF_SEGMENT(ELF_SEGMENT_TABLE* table, uint16_t id)
    : OF_STATE_MACHINE(table->efile(), 0), table_m(table), id_m(id) {}

ELF_SEGMENT::~ELF_SEGMENT() { delete raw_m; }

ELF_FILE* ELF_SEGMENT::efile() const { return table_m->efile(); }

void ELF_SEGMENT::set_run_addr(unsigned long a) {
  max_state(1);
  phdr_m.p_vaddr = static_cast<Elf32_Addr>(a);
}

// A segment's bytes reach the file through its table (ELF_SEGMENT_TABLE::save).
int ELF_SEGMENT::progress_to_state(int) { return 0; }

void ELF_SEGMENT::keep_in(OF_JOURNAL& journal) {
  OF_STATE_MACHINE::keep_in(journal);
  journal.keep(has_objects_m, objects_m, deleted_objects_m, id_m, phdr_m, contained_m, follows_loads_m, from_file_m,
               loaded_extent_m, loaded_vaddr_m, loaded_filesz_m, loaded_memsz_m, loaded_objects_file_m,
               loaded_objects_mem_m, loaded_low_known_m, loaded_objects_low_m, low_known_m, objects_low_m);
}

int ELF_SEGMENT::revert_to_state(int) { return 0; }

ELF_SEG_ATTR* ELF_SEGMENT::seg_attr_tag(unsigned tag) {
  ELF_SEG_ATTR_DB* db = table_m->seg_attr_db();
  return db ? db->table()->attr_tag_seg(tag, id_m) : nullptr;
}

ELF_SEG_ATTR* ELF_SEGMENT::new_seg_attr() {
  ELF_SEG_ATTR_DB* db = table_m->seg_attr_db();
  if (!db) return nullptr;
  ELF_SEG_ATTR* a = db->table()->new_attr();
  a->set_seg(id_m);
  return a;
}

void ELF_SEGMENT::add_seg_object(int kind, long reference) {
  max_state(0);
  ELF_FILE* ef = efile();
  if (kind == SEG_OBJECT::HEADER) {
    ef->set_header_in_segment(true);
  } else if (kind == SEG_OBJECT::SECTION) {
    if (ELF_SECTION* s = ef->elf_section_table()->elf_section(static_cast<unsigned>(reference))) s->set_in_segment(true);
  } else if (kind == SEG_OBJECT::SEGMENT) {
    if (phdr_m.p_type != PT_LOAD) {
      ef->set_error(OFE_ILLEGAL, "illegal attempt to add a segment to a non-PT_LOAD segment");
      return;
    }
    if (ELF_SEGMENT* s = table_m->segment(static_cast<unsigned>(reference))) {
      if (s->type() == PT_PHDR) table_m->phdr_in_segment_m = true;
      s->contained_m = true;
    }
  }
  delete raw_m;
  raw_m = nullptr;
  has_objects_m = true;
  objects_m.push_back(SEG_OBJECT{kind, reference});
}

void ELF_SEGMENT::delete_seg_object(unsigned j) {
  max_state(0);
  if (!has_objects_m || j >= objects_m.size()) return;
  const SEG_OBJECT& o = objects_m[j];
  ELF_FILE* ef = efile();
  if (o.kind == SEG_OBJECT::SECTION) {
    // The section leaves this segment; another may still hold it.
    bool elsewhere = false;
    for (ELF_SEGMENT* g : table_m->segments_m)
      if (g && g != this)
        for (const SEG_OBJECT& x : g->objects_m) elsewhere |= x.kind == SEG_OBJECT::SECTION && x.reference == o.reference;
    if (ELF_SECTION* s = ef->elf_section_table()->elf_section(static_cast<unsigned>(o.reference)))
      if (!elsewhere) s->set_in_segment(false);
  } else if (o.kind == SEG_OBJECT::SEGMENT) {
    if (o.reference >= 0 && static_cast<unsigned long>(o.reference) < table_m->segments_m.size())
      if (ELF_SEGMENT* s = table_m->segments_m[o.reference]) {
        s->contained_m = false;
        if (s->type() == PT_PHDR) table_m->phdr_in_segment_m = false;
      }
  } else {
    ef->set_header_in_segment(false);
  }
  if (deleted_objects_m.size() < objects_m.size()) deleted_objects_m.resize(objects_m.size(), false);
  deleted_objects_m[j] = true;
}

void ELF_SEGMENT::purge_deleted_seg_objects() {
  max_state(0);
  if (objects_m.empty() || deleted_objects_m.empty()) return;
  purge_marked(
      objects_m, static_cast<unsigned>(objects_m.size()),
      [this](unsigned j) { return j < deleted_objects_m.size() && deleted_objects_m[j]; },
      [](const SEG_OBJECT&, unsigned) {}, [](const SEG_OBJECT&, unsigned, unsigned) {});
  deleted_objects_m.clear();
}

DATA_MAP& ELF_SEGMENT::raw_data() {
  ELF_FILE* ef = efile();
  if (has_objects_m && ef->loaded_from_file()) {
    if (!raw_m) raw_m = new DATA_MAP;
    table_m->read_file_image(*raw_m, phdr_m);
  }
  has_objects_m = false;
  loose_m.clear();
  if (!raw_m) raw_m = new DATA_MAP;
  return *raw_m;
}

// A segment whose contents have run addresses: a loadable one, or one held by or following
// loadable ones (in the plan, when there is one).
bool ELF_SEGMENT::laid_by_address(const ELF_LAYOUT* plan) const {
  if (phdr_m.p_type == PT_LOAD) return true;
  if (!plan) return contained_m || follows_loads_m;
  const ELF_LAYOUT::SEGMENT& planned = plan->segment(this);
  return planned.contained || planned.follows_loads;
}

// ---------------------------------------------------------------- table

ELF_SEGMENT_TABLE::ELF_SEGMENT_TABLE(ELF_FILE* efile) : OF_STATE_MACHINE(efile, 0), efile_m(efile) {}

void ELF_SEGMENT_TABLE::keep_in(OF_JOURNAL& journal) {
  OF_STATE_MACHINE::keep_in(journal);
  journal.keep(translations_m, deleted_m, segnum_m, phentsize_m, file_offset_m, page_size_m, phdr_in_segment_m,
               translations_changed_m, phdr_holder_m, phdr_holder_delta_m, phdr_loaded_size_m);
  // The lock of a database without attributes takes it from the file and keeps it as retired.
  journal.keep_undo([this, db = seg_attr_db_m, retired = retired_seg_attr_db_m] {
    for (ELF_SEG_ATTR_DB* made : {seg_attr_db_m, retired_seg_attr_db_m})
      if (made && made != db && made != retired) delete made;
    seg_attr_db_m = db;
    retired_seg_attr_db_m = retired;
  });
  if (seg_attr_db_m) seg_attr_db_m->keep_in(journal);
  journal.keep_entries(segments_m, retired_m, [this](ELF_SEGMENT* s) { retired_m.keep(s, s->id_m); });
  for (ELF_SEGMENT* s : segments_m)
    if (s) s->keep_in(journal);
}

ELF_SEGMENT_TABLE::~ELF_SEGMENT_TABLE() {
  clear_data();
  delete seg_attr_db_m;
  delete retired_seg_attr_db_m;
}

void ELF_SEGMENT_TABLE::clear() {
  max_state(0);
  clear_data();
}

void ELF_SEGMENT_TABLE::clear_data() {
  for (ELF_SEGMENT* s : segments_m) delete s;
  segments_m.clear();
  translations_m.clear();
  deleted_m.clear();
  phdr_data_m.clear();
  segnum_m = 0;
  phentsize_m = ELF32_PHDR_SIZE;
  phdr_in_segment_m = false;
}

int ELF_SEGMENT_TABLE::load(unsigned long phoff, unsigned long phentsize, unsigned long phnum) {
  clear();
  file_offset_m = phoff;
  phnum &= 0xffff;
  if (phnum == 0) return 0;
  unsigned long length = efile_m->file_length();
  if (phentsize < ELF32_PHDR_SIZE || phoff > length || phnum > (length - phoff) / phentsize) {
    efile_m->set_error(OFE_CORRUPT, "program header table (%lu entries of %lu bytes at offset 0x%lx) lies outside the file",
                       phnum, phentsize, phoff);
    return -1;
  }
  phentsize_m = phentsize;
  segnum_m = static_cast<uint16_t>(phnum);
  efile_m->get_file_data(phdr_data_m, phoff, phentsize * phnum);
  phdr_data_m.set_endian(efile_m->machine_endian() == 2 ? 2 : 1);
  segments_m.assign(phnum, nullptr);
  translations_m.resize(phnum);
  for (unsigned long i = 0; i < phnum; ++i) translations_m[i] = static_cast<uint16_t>(i);
  return 0;
}

void ELF_SEGMENT_TABLE::read_header(unsigned i, Elf32_Phdr& h) {
  // A segment made with new_segment was never in the file's table: its header is the caller's.
  if ((uint64_t(i) + 1) * phentsize_m > phdr_data_m.size()) {
    h = i < segments_m.size() && segments_m[i] ? segments_m[i]->phdr_m : Elf32_Phdr{};
    return;
  }
  phdr_data_m.seek(static_cast<uint32_t>(i * phentsize_m));
  read_Elf32_Phdr(phdr_data_m, h, efile_m->swap_control_data());
}

void ELF_SEGMENT_TABLE::load_segment_into_mem(unsigned i) {
  if (!efile_m->loaded_from_file() || i >= segments_m.size() || segments_m[i]) return;
  if (i * phentsize_m >= phdr_data_m.size()) return;  // made with new_segment, never read
  ELF_SEGMENT* s = alloc_segment(static_cast<uint16_t>(i));
  segments_m[i] = s;
  read_header(i, s->phdr_m);
  s->from_file_m = true;
  detect_seg_objects(s);
  if (s->has_objects_m) return;
  s->raw_m = new DATA_MAP;
  read_file_image(*s->raw_m, s->phdr_m);
}

void ELF_SEGMENT_TABLE::read_file_image(DATA_MAP& map, const Elf32_Phdr& h) {
  unsigned long length = efile_m->file_length();
  unsigned long size = h.p_filesz;
  // Bytes past the end of the file cannot be read; keep what the file holds.
  if (h.p_offset >= length)
    size = 0;
  else if (size > length - h.p_offset)
    size = length - h.p_offset;
  map.clear();
  if (size) efile_m->get_file_data(map, h.p_offset, size);
  map.set_endian(efile_m->machine_endian() == 2 ? 2 : 1);
}

void ELF_SEGMENT_TABLE::load_all_segments_into_mem() {
  if (!efile_m->loaded_from_file()) return;
  for (unsigned i = 0; i < segnum_m; ++i) load_segment_into_mem(i);
}

void ELF_SEGMENT_TABLE::detect_seg_objects(ELF_SEGMENT* s) {
  const Elf32_Phdr& p = s->phdr_m;
  uint64_t f_lo = p.p_offset, f_hi = f_lo + p.p_filesz;
  uint64_t m_lo = p.p_vaddr, m_hi = m_lo + p.p_memsz;
  // The header is held only by a segment whose file image covers it.
  if (p.p_offset == 0 && p.p_filesz >= efile_m->file_header().e_ehsize && p.p_filesz != 0)
    s->add_seg_object(ELF_SEGMENT::SEG_OBJECT::HEADER, 0);
  // Only a loadable segment holds other segments; an empty segment is held by none.
  if (p.p_type == PT_LOAD) {
    for (unsigned i = 0; i < segnum_m; ++i) {
      if (i == s->id_m) continue;
      Elf32_Phdr h;
      read_header(i, h);
      if (h.p_type == PT_LOAD || (h.p_filesz == 0 && h.p_memsz == 0)) continue;
      bool in_file = inside(h.p_offset, uint64_t(h.p_offset) + h.p_filesz, f_lo, f_hi);
      bool contained = load_holds_header(p, h);
      if (h.p_memsz != 0 && !contained && in_file) {
        load_segment_into_mem(i);
        if (segments_m[i]) segments_m[i]->set_run_addr(p.p_vaddr + (h.p_offset - p.p_offset));
      }
      if (contained) {
        load_segment_into_mem(i);
        s->add_seg_object(ELF_SEGMENT::SEG_OBJECT::SEGMENT, i);
        // A held segment is laid out by address from now on: what its objects span is measured so.
        if (segments_m[i]) segments_m[i]->note_loaded_extent();
      }
    }
  }
  // The program header table inside a loadable segment's file image (when no PT_PHDR segment
  // places it) stays at its place in that segment.
  uint64_t table_size = uint64_t(segnum_m) * phentsize_m;
  if (p.p_type == PT_LOAD && !phdr_holder_m && table_size && inside(file_offset_m, file_offset_m + table_size, f_lo, f_hi)) {
    phdr_holder_m = s;
    phdr_holder_delta_m = file_offset_m - p.p_offset;
    phdr_loaded_size_m = table_size;
  }
  // A section belongs to the segments whose ranges hold it. One that a segment read before places
  // (a loadable segment, or a segment one holds) is left to that one; but a segment that no
  // loadable segment holds (one over sections of several) describes the sections they place, and
  // places none of them.
  bool free_standing = p.p_type != PT_LOAD;
  for (unsigned i = 0; i < segnum_m && free_standing; ++i) {
    Elf32_Phdr h;
    read_header(i, h);
    free_standing = i == s->id_m || h.p_type != PT_LOAD || !load_holds_header(h, p);
  }
  auto placed_elsewhere = [this, s](unsigned j) {
    for (ELF_SEGMENT* g : segments_m)
      if (g && g != s && !g->follows_loads_m)
        for (const ELF_SEGMENT::SEG_OBJECT& o : g->objects_m)
          if (o.kind == ELF_SEGMENT::SEG_OBJECT::SECTION && o.reference == static_cast<long>(j)) return true;
    return false;
  };
  ELF_SECTION_TABLE* st = efile_m->elf_section_table();
  for (unsigned j = 0; j < st->scnnum(); ++j) {
    ELF_SECTION* sec = st->elf_section(j);
    if (!sec || sec->null_type() || (sec->in_segment() && !free_standing && placed_elsewhere(j))) continue;
    // Where the file had the section: an edit made before the segments were read moves it in no
    // segment.
    const uint64_t offset = sec->section_header().sh_offset, addr = sec->loaded_addr(), size = sec->loaded_size();
    bool contained = sec->initialized() ? inside(offset, offset + size, f_lo, f_hi) : inside(addr, addr + size, m_lo, m_hi);
    // An empty allocated section belongs to the segment whose image it starts in (one at the very
    // end starts none).
    if (size == 0)
      contained = sec->allocated() && addr >= m_lo && addr < m_hi &&
                  (!sec->initialized() || (offset >= f_lo && offset < f_hi));
    if (contained) s->add_seg_object(ELF_SEGMENT::SEG_OBJECT::SECTION, j);
  }
  // A free-standing segment over sections with addresses is measured by address (the lock finds
  // whether loadable segments place them).
  s->follows_loads_m = false;
  for (const ELF_SEGMENT::SEG_OBJECT& o : s->objects_m)
    if (ELF_SECTION* sec = o.kind == ELF_SEGMENT::SEG_OBJECT::SECTION ? st->elf_section(static_cast<unsigned>(o.reference)) : nullptr)
      s->follows_loads_m |= free_standing && sec->allocated();
  s->note_loaded_extent();
  s->note_loose_bytes();
}

bool ELF_SEGMENT_TABLE::load_holds_header(const Elf32_Phdr& load, const Elf32_Phdr& h) {
  if (h.p_memsz != 0) return inside(h.p_vaddr, uint64_t(h.p_vaddr) + h.p_memsz, load.p_vaddr, uint64_t(load.p_vaddr) + load.p_memsz);
  return inside(h.p_offset, uint64_t(h.p_offset) + h.p_filesz, load.p_offset, uint64_t(load.p_offset) + load.p_filesz);
}

ELF_SEGMENT* ELF_SEGMENT_TABLE::alloc_segment(uint16_t id) { return new ELF_SEGMENT(this, id); }

ELF_SEGMENT* ELF_SEGMENT_TABLE::segment(unsigned i) {
  i &= 0xffff;
  if (i >= segnum_m) return nullptr;
  if (!segments_m[i]) load_segment_into_mem(i);
  return segments_m[i];
}

ELF_SEGMENT* ELF_SEGMENT_TABLE::segment_addr(unsigned long address, unsigned start) {
  for (unsigned i = start; i < segnum_m; ++i) {
    ELF_SEGMENT* s = segment(i);
    if (s && s->type() == PT_LOAD && address >= s->run_addr() && address - s->run_addr() < s->mem_size()) return s;
  }
  return nullptr;
}

ELF_SEGMENT* ELF_SEGMENT_TABLE::segment_offset_type(unsigned long offset, uint32_t type, unsigned start) {
  for (unsigned i = start; i < segnum_m; ++i) {
    ELF_SEGMENT* s = segment(i);
    if (s && (type == 0 || s->type() == type) && offset >= s->file_offset() &&
        offset - s->file_offset() < s->file_size())
      return s;
  }
  return nullptr;
}

ELF_SEGMENT* ELF_SEGMENT_TABLE::segment_type(uint32_t type, unsigned start) {
  for (unsigned i = start; i < segnum_m; ++i) {
    if (is_deleted(i)) continue;
    ELF_SEGMENT* s = segment(i);
    if (s && s->type() == type) return s;
  }
  return nullptr;
}

ELF_SEGMENT* ELF_SEGMENT_TABLE::segment_section(unsigned long section_index) {
  for (unsigned i = 0; i < segnum_m; ++i) {
    ELF_SEGMENT* s = segment(i);
    if (!s || s->type() != PT_LOAD) continue;
    for (unsigned j = 0; j < s->seg_object_num(); ++j) {
      const ELF_SEGMENT::SEG_OBJECT* o = s->seg_object(j);
      if (o->kind == ELF_SEGMENT::SEG_OBJECT::SECTION && static_cast<unsigned long>(o->reference) == section_index)
        return s;
    }
  }
  return nullptr;
}

ELF_SEGMENT* ELF_SEGMENT_TABLE::loadable_holder(unsigned long section_index) {
  if (ELF_SEGMENT* s = segment_section(section_index)) return s;
  auto describes = [section_index](const ELF_SEGMENT* g) {
    for (const ELF_SEGMENT::SEG_OBJECT& o : g->objects_m)
      if (o.kind == ELF_SEGMENT::SEG_OBJECT::SECTION && static_cast<unsigned long>(o.reference) == section_index) return true;
    return false;
  };
  for (unsigned i = 0; i < segnum_m; ++i) {
    ELF_SEGMENT* s = segment(i);
    if (!s || s->type() != PT_LOAD || !s->has_objects_m) continue;
    for (const ELF_SEGMENT::SEG_OBJECT& o : s->objects_m) {
      ELF_SEGMENT* held = o.kind == ELF_SEGMENT::SEG_OBJECT::SEGMENT ? segment(static_cast<unsigned>(o.reference)) : nullptr;
      if (held && held != s && describes(held)) return s;
    }
  }
  return nullptr;
}

ELF_SEGMENT* ELF_SEGMENT_TABLE::new_segment() {
  max_state(0);
  // The file's own segments are read first, so that each finds its objects where the file put
  // them before the new one takes any.
  load_all_segments_into_mem();
  ELF_SEGMENT* s = alloc_segment(segnum_m);
  segments_m.resize(segnum_m);
  segments_m.push_back(s);
  translations_m.resize(segnum_m);
  translations_m.push_back(segnum_m);
  ++segnum_m;
  return s;
}

void ELF_SEGMENT_TABLE::delete_segment(unsigned i) {
  max_state(0);
  if (i >= segnum_m) return;
  if (deleted_m.size() < segnum_m) deleted_m.resize(segnum_m, false);
  deleted_m[i] = true;
  if (has_seg_attr_db()) {
    if (ELF_SEG_ATTR_DB* db = seg_attr_db()) {
      ELF_SEG_ATTR_TABLE* t = db->table();
      for (unsigned a = 0; a < t->attr_num(); ++a)
        if (t->attr(a)->seg() == i) t->delete_attr(a);
    }
  }
}

void ELF_SEGMENT_TABLE::purge_deleted_segments() {
  if (purge_guard) efile_m->set_error(OFE_INTERNAL, "recursive call detected to a method that does not support recursive calls");
  purge_guard = true;
  max_state(0);
  load_all_segments_into_mem();
  std::vector<uint16_t> order(segnum_m, DELETED);
  std::vector<std::pair<ELF_SEGMENT*, unsigned>> gone;  // with their numbers before the purge
  // A segment never read (a file whose header table could not be read) is dropped as well.
  purge_marked(
      segments_m, segnum_m, [this](unsigned i) { return is_deleted(i) || !segments_m[i]; },
      [this, &gone](ELF_SEGMENT*& s, unsigned old) {
        if (s == phdr_holder_m) phdr_holder_m = nullptr;
        if (s) gone.emplace_back(s, old);
        if (s) retired_m.keep(s, s->id_m);
      },
      [&order](ELF_SEGMENT* s, unsigned old, unsigned now) {
        order[old] = static_cast<uint16_t>(now);
        s->id_m = static_cast<uint16_t>(now);
      });
  // The sections a deleted segment held: the loadable segment that held it places them now (by
  // address, where they are), unless a loadable segment, or a segment one holds, places them already
  // (a segment that no loadable segment holds places nothing: it describes what they place); those
  // of a segment no loadable segment held are in a segment only while another one holds them. (The
  // references to segments still have their old numbers.)
  ELF_SECTION_TABLE* st = efile_m->elf_section_table();
  for (const auto& g : gone) {
    ELF_SEGMENT* holder = nullptr;
    for (ELF_SEGMENT* k : segments_m)
      for (const ELF_SEGMENT::SEG_OBJECT& x : k->objects_m)
        if (x.kind == ELF_SEGMENT::SEG_OBJECT::SEGMENT && x.reference == long(g.second) && k->phdr_m.p_type == PT_LOAD)
          holder = k;
    for (const ELF_SEGMENT::SEG_OBJECT& o : g.first->objects_m) {
      ELF_SECTION* sec = o.kind == ELF_SEGMENT::SEG_OBJECT::SECTION ? st->elf_section(static_cast<unsigned>(o.reference)) : nullptr;
      if (!sec) continue;
      bool held = false, placed = false;
      for (ELF_SEGMENT* k : segments_m)
        for (const ELF_SEGMENT::SEG_OBJECT& x : k->objects_m)
          if (x.kind == o.kind && x.reference == o.reference) {
            held = true;
            placed |= k->phdr_m.p_type == PT_LOAD || k->contained_m;
          }
      if (!placed && holder) {
        holder->objects_m.push_back(o);
        held = true;
      }
      sec->set_in_segment(held);
    }
  }
  deleted_m.assign(segnum_m, false);
  // Objects of deleted segments must still be found while references are patched.
  update_translations(order);
  segnum_m = static_cast<uint16_t>(segments_m.size());
  patch_segment_refs();
  deleted_m.assign(segnum_m, false);
  purge_guard = false;
}

void ELF_SEGMENT_TABLE::update_translations(const std::vector<uint16_t>& order) {
  max_state(1);
  for (uint16_t& t : translations_m)
    if (t != DELETED) t = t < order.size() ? order[t] : DELETED;
  translations_changed_m = true;
}

void ELF_SEGMENT_TABLE::patch_segment_refs() {
  max_state(1);
  if (!translations_changed_m) return;
  auto translate = [this](long ref) -> uint16_t {
    return ref >= 0 && static_cast<unsigned long>(ref) < translations_m.size() ? translations_m[ref] : DELETED;
  };
  std::vector<bool> marks(segnum_m, false);
  for (size_t i = 0; i < deleted_m.size() && i < translations_m.size(); ++i)
    if (deleted_m[i] && translations_m[i] != DELETED && translations_m[i] < marks.size()) marks[translations_m[i]] = true;
  deleted_m = marks;
  for (ELF_SEGMENT* s : segments_m) {
    if (!s || s->objects_m.empty()) continue;
    for (unsigned j = 0; j < s->objects_m.size(); ++j) {
      ELF_SEGMENT::SEG_OBJECT& o = s->objects_m[j];
      if (o.kind != ELF_SEGMENT::SEG_OBJECT::SEGMENT) continue;
      uint16_t t = translate(o.reference);
      if (t == DELETED) {
        // The held segment is gone: only the mark of the object remains to be dropped.
        if (s->deleted_objects_m.size() < s->objects_m.size()) s->deleted_objects_m.resize(s->objects_m.size(), false);
        s->deleted_objects_m[j] = true;
      } else {
        o.reference = t;
      }
    }
    if (state() == 0) s->purge_deleted_seg_objects();
  }
  if (has_seg_attr_db()) {
    if (ELF_SEG_ATTR_DB* db = seg_attr_db()) {
      ELF_SEG_ATTR_TABLE* t = db->table();
      for (unsigned a = 0; a < t->attr_num(); ++a) {
        ELF_SEG_ATTR* attr = t->attr(a);
        uint16_t n = translate(attr->seg());
        if (n == DELETED)
          t->delete_attr(a);
        else
          attr->set_seg(n);
      }
    }
  }
  translations_m.resize(segnum_m);
  for (unsigned i = 0; i < segnum_m; ++i) translations_m[i] = static_cast<uint16_t>(i);
  translations_changed_m = false;
}

void ELF_SEGMENT_TABLE::update_section_refs(const std::vector<unsigned long>& translations) {
  max_state(1);
  for (ELF_SEGMENT* s : segments_m) {
    if (!s || s->objects_m.empty()) continue;
    for (unsigned j = 0; j < s->objects_m.size(); ++j) {
      ELF_SEGMENT::SEG_OBJECT& o = s->objects_m[j];
      if (o.kind != ELF_SEGMENT::SEG_OBJECT::SECTION) continue;
      unsigned long t = o.reference >= 0 && static_cast<unsigned long>(o.reference) < translations.size()
                            ? translations[o.reference]
                            : static_cast<unsigned long>(-1);
      if (t == static_cast<unsigned long>(-1) || t == 0xffffffffu) {
        if (s->deleted_objects_m.size() < s->objects_m.size()) s->deleted_objects_m.resize(s->objects_m.size(), false);
        s->deleted_objects_m[j] = true;
      } else {
        o.reference = static_cast<long>(t);
      }
    }
    if (state() == 0) s->purge_deleted_seg_objects();
  }
  if (seg_attr_db_m) seg_attr_db_m->update_section_refs(translations);
}

void ELF_SEGMENT_TABLE::lock_segment_ordering() {
  max_state(0);
  // PT_PHDR first, then PT_INTERP (which must precede every loadable segment), then the loadable
  // segments, then all others; each group keeps its order.
  std::vector<ELF_SEGMENT*> ordered;
  for (int group = 0; group < 4; ++group)
    for (ELF_SEGMENT* s : segments_m) {
      if (!s) continue;
      int g = s->type() == PT_PHDR ? 0 : s->type() == PT_INTERP ? 1 : s->type() == PT_LOAD ? 2 : 3;
      if (g == group) ordered.push_back(s);
    }
  std::vector<uint16_t> order(segments_m.size(), DELETED);
  for (size_t n = 0; n < ordered.size(); ++n) {
    order[ordered[n]->id_m] = static_cast<uint16_t>(n);
    ordered[n]->id_m = static_cast<uint16_t>(n);
  }
  segments_m.swap(ordered);
  segnum_m = static_cast<uint16_t>(segments_m.size());
  update_translations(order);
  patch_segment_refs();
}

bool ELF_SEGMENT_TABLE::load_holds(const ELF_LAYOUT& plan, ELF_SEGMENT* load, const ELF_SEGMENT::SEG_OBJECT& o) {
  for (const ELF_SEGMENT::SEG_OBJECT& x : plan.segment(load).objects) {
    if (x.kind == o.kind && x.reference == o.reference) return true;
    ELF_SEGMENT* inner = x.kind == ELF_SEGMENT::SEG_OBJECT::SEGMENT ? segment(static_cast<unsigned>(x.reference)) : nullptr;
    if (inner && inner != load)
      for (const ELF_SEGMENT::SEG_OBJECT& y : plan.segment(inner).objects)
        if (y.kind == o.kind && y.reference == o.reference) return true;
  }
  return false;
}

void ELF_SEGMENT_TABLE::hold_added_segments(ELF_LAYOUT& plan) {
  max_state(1);
  ELF_SECTION_TABLE* st = efile_m->elf_section_table();
  std::vector<ELF_SEGMENT*> loads;
  for (ELF_SEGMENT* g : segments_m)
    if (g && g->type() == PT_LOAD && g->has_objects_m) loads.push_back(g);
  for (ELF_SEGMENT* s : segments_m) {
    if (!s || s->type() == PT_LOAD || plan.segment(s).contained) continue;
    ELF_LAYOUT::SEGMENT& planned = plan.segment(s);
    planned.follows_loads = false;
    if (planned.objects.empty()) continue;
    // The loadable segment that holds all of it (one read from the file was found in its holder
    // when it was read), and the sections that loadable segments hold: the lowest of those by
    // address, with the segment that holds it.
    ELF_SEGMENT* holder = nullptr;
    ELF_SECTION* lowest = nullptr;
    ELF_SEGMENT* lowest_load = nullptr;
    for (ELF_SEGMENT* g : loads) {
      bool all = true;
      for (const ELF_SEGMENT::SEG_OBJECT& o : planned.objects) {
        bool held = o.kind == ELF_SEGMENT::SEG_OBJECT::SECTION && load_holds(plan, g, o);
        all &= held;
        ELF_SECTION* sec = held ? st->elf_section(static_cast<unsigned>(o.reference)) : nullptr;
        if (sec && (!lowest || plan.section(sec).addr < plan.section(lowest).addr)) {
          lowest = sec;
          lowest_load = g;
        }
      }
      if (all && !holder && !s->from_file_m) holder = g;
    }
    if (!lowest) continue;
    // An added segment's run address is its lowest section's, unless the caller gave one; its load
    // address lies as far into that section's loadable segment.
    Elf32_Phdr& h = planned.header;
    const Elf32_Phdr& by = plan.segment(holder ? holder : lowest_load).header;
    if (!s->from_file_m && h.p_vaddr == 0) h.p_vaddr = plan.section(lowest).addr;
    if (!s->from_file_m && h.p_paddr == 0) h.p_paddr = by.p_paddr + (h.p_vaddr - by.p_vaddr);
    if (holder) {
      plan.segment(holder).objects.push_back(ELF_SEGMENT::SEG_OBJECT{ELF_SEGMENT::SEG_OBJECT::SEGMENT, s->id_m});
      planned.contained = true;
      if (s->type() == PT_PHDR) plan.phdr_in_segment = true;
    } else {
      planned.follows_loads = true;
    }
  }
}

void ELF_SEGMENT_TABLE::lock_segment_table() {
  max_state(0);
  load_all_segments_into_mem();
  purge_deleted_segments();
  lock_segment_ordering();
  for (ELF_SEGMENT* s : segments_m) {
    s->purge_deleted_seg_objects();
    // The bytes of a raw segment are written to the new file; read them while the input is open.
    if (!s->has_objects_m && s->raw_m) s->raw_m->load();
    for (ELF_SEGMENT::LOOSE_BYTES& piece : s->loose_m) piece.bytes.load();
    s->set_state(1);
  }
}

int ELF_SEGMENT_TABLE::progress_to_state(int target) {
  if (state() >= target) return 0;
  switch (target) {
    case 1: lock_segment_table(); return 0;
    case 2:
      for (ELF_SEGMENT* s : segments_m)
        if (s) s->set_state(2);
      return 0;
    case 3: return save();
    default: return 0;
  }
}

int ELF_SEGMENT_TABLE::revert_to_state(int target) {
  if (target == 0)
    for (ELF_SEGMENT* s : segments_m)
      if (s) s->reset_state(0);
  return 0;
}

// ---------------------------------------------------------------- attribute database

bool ELF_SEGMENT_TABLE::has_seg_attr_db() {
  if (seg_attr_db_m) return true;
  uint32_t type = efile_m->machine_db()->seg_attr_p_type();
  return efile_m->loaded_from_file() && type != 0 && segment_type(type, 0) != nullptr;
}

ELF_SEG_ATTR_DB* ELF_SEGMENT_TABLE::seg_attr_db() {
  static bool guard = false;
  if (seg_attr_db_m) return seg_attr_db_m;
  if (guard) {
    efile_m->set_error(OFE_INTERNAL, "recursive call detected to a method that does not support recursive calls");
    return nullptr;
  }
  guard = true;
  seg_attr_db_m = new ELF_SEG_ATTR_DB(efile_m);
  guard = false;
  return seg_attr_db_m;
}

void ELF_SEGMENT_TABLE::forget_seg_attr_db() { seg_attr_db_m = nullptr; }

}  // namespace OFE
