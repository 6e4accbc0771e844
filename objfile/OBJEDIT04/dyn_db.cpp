#include "objfile/OBJEDIT04/dyn_db.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "base/CONTAINERS/text_table.h"
#include "base/DATA_MAP/data_map.h"
#include "objfile/OBJEDIT04/dyn_table.h"
#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/elf_layout.h"
#include "objfile/OBJEDIT04/elf_reloc.h"
#include "objfile/OBJEDIT04/elf_section.h"
#include "objfile/OBJEDIT04/elf_segment.h"
#include "objfile/OBJEDIT04/elf_strtab.h"
#include "objfile/OBJEDIT04/elf_symbol.h"
#include "objfile/OBJEDIT04/of_journal.h"
#include "objfile/OBJEDIT04/ver_tables.h"

namespace OFE {

namespace {
// Slot whose section a section made by the database links to (-1: none).
const int slot_link[ELF_DYNAMIC_DB::SLOT_COUNT] = {2, 3, -1, 2, 3, 3, 3, 2, 2};
// The alignment of a section made by the database: that of the records it holds.
const uint32_t slot_align[ELF_DYNAMIC_DB::SLOT_COUNT] = {4, 4, 1, 4, 4, 4, 2, 4, 4};
const int32_t address_tags[9] = {DT_PLTGOT, DT_INIT, DT_FINI, DT_INIT_ARRAY, DT_INIT_ARRAYSZ,
                                 DT_FINI_ARRAY, DT_FINI_ARRAYSZ, DT_PREINIT_ARRAY, DT_PREINIT_ARRAYSZ};
bool is_size_tag(int32_t t) { return t == DT_INIT_ARRAYSZ || t == DT_FINI_ARRAYSZ || t == DT_PREINIT_ARRAYSZ; }
}  // namespace

ELF_DYNAMIC_DB::ELF_DYNAMIC_DB(ELF_FILE* efile) : OF_STATE_MACHINE(efile, 0), efile_m(efile) {
  static const char* const names[SLOT_COUNT] = {".dynamic", ".hash",        ".dynstr",        ".dynsym",       ".rela",
                                                ".rela",    ".gnu.version", ".gnu.version_d", ".gnu.version_r"};
  for (unsigned k = 0; k < SLOT_COUNT; ++k) name_m[k] = names[k];
  for (uint32_t& a : addr_m) a = ABSENT;
}

std::string ELF_DYNAMIC_DB::slot_name(unsigned k) const {
  if (k == SLOT_REL || k == SLOT_PLTREL) return name_m[k] + suffix_m[k - SLOT_REL];
  return name_m[k];
}

OF_SECTION* ELF_DYNAMIC_DB::section(unsigned k) {
  if (k >= SLOT_COUNT || slot_m[k] == 0) return nullptr;
  return efile_m->elf_section_table()->section(static_cast<unsigned>(slot_m[k]));
}

ELF_SECTION* ELF_DYNAMIC_DB::elf_section(unsigned k) { return static_cast<ELF_SECTION*>(section(k)); }

OF_SECTION* ELF_DYNAMIC_DB::new_section(const char* name) {
  max_state(0);
  OF_SECTION* s = efile_m->elf_section_table()->new_section(name);
  if (s) static_cast<ELF_SECTION*>(s)->set_in_dynamic_db(true);
  return s;
}

// The section type a role's section gets whatever its name says.
static uint32_t slot_type(unsigned k, const std::string& prefix) {
  switch (k) {
    case ELF_DYNAMIC_DB::SLOT_DYNAMIC: return SHT_DYNAMIC;
    case ELF_DYNAMIC_DB::SLOT_HASH: return SHT_HASH;
    case ELF_DYNAMIC_DB::SLOT_DYNSTR: return SHT_STRTAB;
    case ELF_DYNAMIC_DB::SLOT_DYNSYM: return SHT_DYNSYM;
    case ELF_DYNAMIC_DB::SLOT_VERSYM: return SHT_GNU_versym;
    case ELF_DYNAMIC_DB::SLOT_VERDEF: return SHT_GNU_verdef;
    case ELF_DYNAMIC_DB::SLOT_VERNEED: return SHT_GNU_verneed;
    default: return prefix == ".rela" ? SHT_RELA : SHT_REL;
  }
}

ELF_SECTION* ELF_DYNAMIC_DB::create_slot(unsigned k) {
  ELF_SECTION* s = static_cast<ELF_SECTION*>(new_section(slot_name(k).c_str()));
  if (!s) return nullptr;
  if (s->type() != slot_type(k, name_m[k])) s->set_type(slot_type(k, name_m[k]));
  s->set_allocated(allocated_m);
  if (s->align() == 0) s->set_align(slot_align[k]);
  if (slot_link[k] >= 0) {
    s->set_sh_link(static_cast<uint32_t>(slot_m[slot_link[k]]));
    s->set_sh_info(0);
  }
  if (k == SLOT_DYNAMIC) s->set_entsize(ELF32_DYN_SIZE);
  slot_m[k] = s->id();
  return s;
}

ELF_DYNAMIC_TABLE* ELF_DYNAMIC_DB::dynamic_table() {
  ELF_SECTION* s = elf_section(SLOT_DYNAMIC);
  if (!s) s = create_slot(SLOT_DYNAMIC);
  return s ? s->dynamic_table_api() : nullptr;
}

ELF_STRING_TABLE* ELF_DYNAMIC_DB::string_table() {
  ELF_SECTION* s = elf_section(SLOT_DYNSTR);
  if (!s) {
    s = create_slot(SLOT_DYNSTR);
    if (!s) return nullptr;
    for (unsigned k : {SLOT_DYNAMIC, SLOT_DYNSYM, SLOT_VERDEF, SLOT_VERNEED})
      if (ELF_SECTION* o = elf_section(k)) o->set_sh_link(static_cast<uint32_t>(slot_m[SLOT_DYNSTR]));
  }
  return s->string_table_api();
}

ELF_SECTION* ELF_DYNAMIC_DB::symbol_table_section() {
  ELF_SECTION* s = elf_section(SLOT_DYNSYM);
  if (!s) {
    s = create_slot(SLOT_DYNSYM);
    if (!s) return nullptr;
    s->set_entsize(16);
    for (unsigned k : {SLOT_HASH, SLOT_REL, SLOT_PLTREL, SLOT_VERSYM})
      if (ELF_SECTION* o = elf_section(k)) o->set_sh_link(static_cast<uint32_t>(slot_m[SLOT_DYNSYM]));
  }
  return s;
}

ELF_SECTION* ELF_DYNAMIC_DB::symbol_hash_section() {
  ELF_SECTION* s = elf_section(SLOT_HASH);
  return s ? s : create_slot(SLOT_HASH);
}

OF_SECTION* ELF_DYNAMIC_DB::versym_table() {
  if (OF_SECTION* s = section(SLOT_VERSYM)) return s;
  if (!efile_m->gnu_symver()) return nullptr;
  ELF_SECTION* s = create_slot(SLOT_VERSYM);
  if (s) s->set_entsize(2);
  return s;
}

ELF_VERDEF_TABLE* ELF_DYNAMIC_DB::verdef_table() {
  ELF_SECTION* s = elf_section(SLOT_VERDEF);
  if (!s) {
    if (!efile_m->gnu_symver()) return nullptr;
    add_version_symbols();
    s = create_slot(SLOT_VERDEF);
  }
  return s ? s->verdef_table_api() : nullptr;
}

ELF_VERNEED_TABLE* ELF_DYNAMIC_DB::verneed_table() {
  ELF_SECTION* s = elf_section(SLOT_VERNEED);
  if (!s) {
    if (!efile_m->gnu_symver()) return nullptr;
    add_version_symbols();
    s = create_slot(SLOT_VERNEED);
  }
  return s ? s->verneed_table_api() : nullptr;
}

void ELF_DYNAMIC_DB::add_version_symbols() {
  if (slot_m[SLOT_VERSYM] || !slot_m[SLOT_DYNSYM]) return;
  ELF_SYMBOL_TABLE* symbols = elf_section(SLOT_DYNSYM)->symbol_table_api();
  if (!symbols) return;
  // The symbols are read before the section exists: none of them has an entry there.
  symbols->load_all_symbols_into_mem();
  if (!versym_table()) return;
  // Without versions every symbol but the local ones was global; it stays so until given one.
  for (unsigned i = 1; i < symbols->symnum(); ++i)
    if (ELF_SYMBOL* sym = symbols->elf_symbol(i))
      if (sym->binding() != OFSB_LOCAL && sym->veridx() == 0) sym->set_veridx(VER_NDX_GLOBAL);
}

ELF_SECTION* ELF_DYNAMIC_DB::reloc_section(unsigned slot, int type) {
  if ((slot != SLOT_REL && slot != SLOT_PLTREL) || (type != DT_REL && type != DT_RELA && type != 0)) return nullptr;
  std::string wanted = type == DT_REL ? ".rel" : type == DT_RELA ? ".rela" : "";
  unsigned other = slot == SLOT_REL ? SLOT_PLTREL : SLOT_REL;
  if (slot_m[slot] == 0) {
    if (!wanted.empty())
      name_m[slot] = wanted;
    else if (single_reloc_table_m && slot_m[other] != 0)
      name_m[slot] = name_m[other];
    else
      name_m[slot] = ".rela";
    create_slot(slot);
  }
  auto retype = [this](unsigned k, const std::string& prefix) {
    ELF_SECTION* s = elf_section(k);
    if (!s) return;
    // The entries of the other kind go; the section keeps its name.
    s->raw_data_map().clear();
    s->section_header().sh_size = 0;
    const ELF_SPECIAL_SECTION* row = efile_m->elf_section_table()->special_section(prefix.c_str());
    s->set_type(row ? row->sh_type : slot_type(k, prefix));
    name_m[k] = prefix;
  };
  if (!wanted.empty() && name_m[slot] != wanted) retype(slot, wanted);
  if (!wanted.empty() && single_reloc_table_m && slot_m[other] != 0 && name_m[other] != wanted) retype(other, wanted);
  return elf_section(slot);
}

void ELF_DYNAMIC_DB::update_section_ref(unsigned long& index, const std::vector<unsigned long>& map) {
  if (index == 0) return;
  unsigned long t = index < map.size() ? map[index] : ~0ul;
  index = (t == ~0ul || t == 0xffffffffu) ? 0 : t;
}

void ELF_DYNAMIC_DB::update_section_refs(const std::vector<unsigned long>& map) {
  const bool had_hash = slot_m[SLOT_HASH] != 0;
  for (unsigned long& s : slot_m) update_section_ref(s, map);
  if (had_hash && slot_m[SLOT_HASH] == 0) hash_deleted_m = true;
}

// ---------------------------------------------------------------- facts

void ELF_DYNAMIC_DB::set_single_reloc_table(bool on) {
  max_state(0);
  single_reloc_table_m = on;
}

void ELF_DYNAMIC_DB::set_soname(const char* s) {
  max_state(0);
  soname_m.reset(new std::string(s ? s : ""));
}

void ELF_DYNAMIC_DB::set_flags(uint32_t bits) {
  max_state(0);
  flags_m |= bits;
}

void ELF_DYNAMIC_DB::add_needed_lib(const char* s) {
  max_state(0);
  strvec_add_item(needed_m, s);
}

const char* ELF_DYNAMIC_DB::dt_flag_name(uint32_t flag) {
  switch (flag) {
    case DF_ORIGIN: return "DF_ORIGIN";
    case DF_SYMBOLIC: return "DF_SYMBOLIC";
    case DF_TEXTREL: return "DF_TEXTREL";
    case DF_BIND_NOW: return "DF_BIND_NOW";
    case DF_STATIC_TLS: return "DF_STATIC_TLS";
    default: break;
  }
  static char buf[24];
  std::snprintf(buf, sizeof buf, "DF_0x%08lx", static_cast<unsigned long>(flag));
  return buf;
}

void ELF_DYNAMIC_DB::parse_runpath(const char* text, STRVEC& list) {
  std::string s = text ? text : "";
  size_t start = 0;
  for (;;) {
    size_t colon = s.find(':', start);
    list.push_back(s.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
}

// ---------------------------------------------------------------- loading

void ELF_DYNAMIC_DB::keep_in(OF_JOURNAL& journal) {
  OF_STATE_MACHINE::keep_in(journal);
  journal.keep(slot_m, name_m, needed_m, rpath_m, runpath_m, flags_m, addr_m, allocated_m, suffix_m,
               single_reloc_table_m, reloc_entries_m, plt_first_m, plt_end_m, nchain_m, nchain_known_m, loaded_m,
               loaded_dynamic_size_m, adopted_m, uncarried_m);
}

int ELF_DYNAMIC_DB::load() {
  if (efile_m->loaded_from_file()) find_referenced_sections();
  return 0;
}

void ELF_DYNAMIC_DB::find_referenced_sections() {
  ELF_SEGMENT_TABLE* segs = efile_m->segment_table();
  ELF_SEGMENT* dyn = segs->segment_type(PT_DYNAMIC, 0);
  loaded_m = true;
  if (!dyn) return;
  // Every segment is read (finding its objects) before a section is made from the dynamic entries:
  // those made take their places in the segments afterwards (hold_made_sections).
  segs->load_all_segments_into_mem();
  allocated_m = false;
  for (unsigned i = 0; i < segs->segnum(); ++i) {
    ELF_SEGMENT* s = segs->segment(i);
    if (s && s->type() == PT_LOAD && dyn->file_offset() >= s->file_offset() &&
        dyn->file_offset() - s->file_offset() < s->file_size())
      allocated_m = true;
  }
  if (!(std::strcmp(efile_m->vendor(), "VX") == 0 && find_existing_sections())) create_referenced_sections();
  if (ELF_SECTION* d = elf_section(SLOT_DYNAMIC)) loaded_dynamic_size_m = static_cast<uint32_t>(d->size());
  init_dynamic_db();
}

bool ELF_DYNAMIC_DB::gnu_hash_symbol_count(uint32_t position, uint32_t* count, bool* hashed) {
  // Header: bucket count, first hashed symbol, bloom words, bloom shift; then the bloom words, the
  // buckets and one chain word per hashed symbol, the last of each chain with bit 0 set.
  unsigned long off = 0;
  if (determine_file_offset(position, &off) != 0) return false;
  unsigned long length = efile_m->file_length();
  if (off > length) return false;
  // The header's counts are taken only as far as the bytes of the table go: those of the file's own
  // section of it (its table reports a header that counts more than the section holds), else those
  // of the file (as a DT_HASH table that runs past it). A damaged table is not read, and the file is
  // not saved.
  ELF_SECTION_TABLE* st = efile_m->elf_section_table();
  for (unsigned i = 1; i < st->scnnum(); ++i) {
    ELF_SECTION* s = st->elf_section(i);
    if (s && s->type() == SHT_GNU_HASH && s->read_from_file() && s->section_header().sh_offset == off &&
        s->gnu_hash_api()->damaged())
      return false;
  }
  auto damaged = [&](uint64_t size) {
    efile_m->set_unread_data_error(OFE_ILLEGAL,
                                   "the .gnu.hash data of the dynamic section (0x%llx bytes at offset 0x%lx) lies "
                                   "outside the file",
                                   static_cast<unsigned long long>(size), off);
    return false;
  };
  if (length - off < 16) return damaged(16);
  DATA_MAP data;
  efile_m->get_file_data(data, off, length - off);
  data.set_endian(efile_m->machine_endian() == 2 ? 2 : 1);
  data.seek(0);
  uint64_t nbuckets = data.UINT32_read(), symoffset = data.UINT32_read(), bloom = data.UINT32_read();
  uint64_t buckets_at = 16 + bloom * 4, chains_at = buckets_at + nbuckets * 4;
  if (chains_at > length - off) return damaged(chains_at);
  uint64_t last = 0;
  for (uint64_t b = 0; b < nbuckets; ++b) {
    data.seek(static_cast<uint32_t>(buckets_at + b * 4));
    last = std::max<uint64_t>(last, data.UINT32_read());
  }
  *hashed = last >= symoffset;
  if (!*hashed) {
    *count = static_cast<uint32_t>(symoffset);
    return true;
  }
  for (uint64_t at = chains_at + (last - symoffset) * 4; at + 4 <= length - off; at += 4, ++last) {
    data.seek(static_cast<uint32_t>(at));
    if (data.UINT32_read() & 1) {
      if (last + 1 > 0xffffffffu) return false;
      *count = static_cast<uint32_t>(last + 1);
      return true;
    }
  }
  return false;
}

uint32_t ELF_DYNAMIC_DB::unhashed_symbol_count(uint32_t position, uint32_t entry_size, uint32_t count) {
  unsigned long off = 0;
  if (entry_size == 0 || determine_file_offset(position, &off) != 0) return count;
  // The file's own table there, as its section header describes it.
  ELF_SECTION_TABLE* st = efile_m->elf_section_table();
  for (unsigned i = 1; i < st->scnnum(); ++i) {
    ELF_SECTION* s = st->elf_section(i);
    if (s && s->type() == SHT_DYNSYM && s->read_from_file() && s->section_header().sh_offset == off &&
        (!allocated_m || s->loaded_addr() == position))
      return std::max<uint32_t>(count, static_cast<uint32_t>(s->loaded_size() / entry_size));
  }
  // Else every symbol a dynamic relocation names (ELF32_R_SYM of r_info, the second word).
  const unsigned long length = efile_m->file_length();
  for (int k : {0, 3}) {
    ELF_DYNAMIC** e = reloc_entries_m + k;
    const bool plt_default = k == 3 && e[0] && e[1] && !e[2];
    if (!e[0] || !e[1] || (!e[2] && !plt_default)) continue;
    const uint32_t ent = e[2] ? e[2]->record().d_un.d_val : (name_m[SLOT_PLTREL] == ".rela" ? ELF32_RELA_SIZE : ELF32_REL_SIZE);
    unsigned long at = 0;
    const uint64_t size = e[1]->record().d_un.d_val;
    if (ent < 8 || determine_file_offset(e[0]->record().d_un.d_val, &at) != 0 || at > length || size > length - at) continue;
    DATA_MAP data;
    efile_m->get_file_data(data, at, static_cast<unsigned long>(size));
    data.set_endian(efile_m->machine_endian() == 2 ? 2 : 1);
    for (uint64_t r = 0; r + ent <= size; r += ent) {
      data.seek(static_cast<uint32_t>(r + 4));
      count = std::max<uint32_t>(count, (data.UINT32_read() >> 8) + 1);
    }
  }
  return count;
}

void ELF_DYNAMIC_DB::collect(BY_TAG& by_tag, bool gnu) {
  ELF_DYNAMIC_TABLE* t = dynamic_table();
  if (!t) return;
  for (uint32_t i = 0; i < t->dynnum(); ++i) {
    ELF_DYNAMIC* d = t->dynamic(i);
    if (!d) continue;
    int32_t tag = d->tag();
    bool version_tag = tag == DT_VERSYM || tag == DT_VERDEF || tag == DT_VERDEFNUM || tag == DT_VERNEED ||
                       tag == DT_VERNEEDNUM;
    if ((tag >= 0 && tag <= 33) || (gnu && version_tag)) by_tag[tag] = d;
  }
}

bool ELF_DYNAMIC_DB::find_existing_sections() {
  ELF_SECTION_TABLE* st = efile_m->elf_section_table();
  OF_SECTION* dyn = st->section_name(".dynamic", 0);
  if (!dyn) return false;
  slot_m[SLOT_DYNAMIC] = dyn->id();
  static_cast<ELF_SECTION*>(dyn)->set_in_dynamic_db(true);
  BY_TAG by_tag;
  collect(by_tag, false);
  evaluate_reloc_tables(by_tag);
  for (unsigned k = 1; k < SLOT_COUNT; ++k) {
    std::string name = slot_name(k);
    const char* mname = st->machine_special_section_name(name.c_str());
    if (OF_SECTION* s = st->section_name(mname ? mname : name.c_str(), 0)) {
      slot_m[k] = s->id();
      static_cast<ELF_SECTION*>(s)->set_in_dynamic_db(true);
    }
  }
  return true;
}

void ELF_DYNAMIC_DB::evaluate_reloc_tables(BY_TAG& by_tag) {
  for (ELF_DYNAMIC*& e : reloc_entries_m) e = nullptr;
  auto get = [&by_tag](int32_t t) -> ELF_DYNAMIC* {
    auto it = by_tag.find(t);
    return it == by_tag.end() ? nullptr : it->second;
  };
  if (get(DT_REL)) {
    name_m[SLOT_REL] = ".rel";
    reloc_entries_m[0] = get(DT_REL);
    reloc_entries_m[1] = get(DT_RELSZ);
    reloc_entries_m[2] = get(DT_RELENT);
  }
  if (get(DT_RELA)) {
    name_m[SLOT_REL] = ".rela";
    reloc_entries_m[0] = get(DT_RELA);
    reloc_entries_m[1] = get(DT_RELASZ);
    reloc_entries_m[2] = get(DT_RELAENT);
  }
  if (get(DT_JMPREL) && get(DT_PLTREL)) {
    uint32_t kind = get(DT_PLTREL)->record().d_un.d_val;
    if (kind == DT_REL || kind == DT_RELA) {
      name_m[SLOT_PLTREL] = kind == DT_REL ? ".rel" : ".rela";
      reloc_entries_m[3] = get(DT_JMPREL);
      reloc_entries_m[4] = get(DT_PLTRELSZ);
      reloc_entries_m[5] = get(kind == DT_REL ? DT_RELENT : DT_RELAENT);
    }
  }
  plt_first_m = plt_end_m = 0;
  ELF_DYNAMIC** r = reloc_entries_m;
  if (r[0] && r[1] && r[3] && r[4]) {
    uint32_t a0 = r[0]->record().d_un.d_val, e0 = a0 + r[1]->record().d_un.d_val;
    uint32_t a1 = r[3]->record().d_un.d_val, e1 = a1 + r[4]->record().d_un.d_val;
    single_reloc_table_m = false;
    uint32_t ent = r[2] ? r[2]->record().d_un.d_val : 0;
    if (a1 >= a0 && e1 <= e0 && r[2] && ent != 0) {
      single_reloc_table_m = true;
      plt_first_m = (a1 - a0) / ent;
      plt_end_m = plt_first_m + r[4]->record().d_un.d_val / ent;
    }
  }
}

int ELF_DYNAMIC_DB::determine_file_offset(uint32_t pos, unsigned long* offset) {
  if (!allocated_m) {
    *offset = pos;
    return 0;
  }
  ELF_SEGMENT* s = efile_m->segment_table()->segment_addr(pos, 0);
  if (!s) return -1;
  *offset = pos - s->run_addr() + s->file_offset();
  return 0;
}

ELF_SECTION* ELF_DYNAMIC_DB::same_section(unsigned slot, unsigned long offset, uint32_t size, uint32_t pos) {
  ELF_SECTION_TABLE* st = efile_m->elf_section_table();
  for (unsigned i = 1; i < st->scnnum(); ++i) {
    ELF_SECTION* s = st->elf_section(i);
    if (!s || !s->read_from_file() || s->in_dynamic_db() || s->type() != slot_type(slot, name_m[slot]) ||
        s->allocated() != allocated_m)
      continue;
    // Where the file had it: a section moved before the dynamic linking information was read still
    // plays its role, wherever it goes.
    if (s->section_header().sh_offset == offset && s->loaded_size() == size && (!allocated_m || s->loaded_addr() == pos))
      return s;
  }
  return nullptr;
}

bool ELF_DYNAMIC_DB::file_offset_of(unsigned slot, uint32_t pos, unsigned long* offset) {
  if (determine_file_offset(pos, offset) == 0) return true;
  efile_m->set_unread_data_error(OFE_ILLEGAL, "the %s data of the dynamic section (at address 0x%lx) lies in no segment of the file",
                                 slot_name(slot).c_str(), static_cast<unsigned long>(pos));
  return false;
}

bool ELF_DYNAMIC_DB::in_file(unsigned slot, unsigned long offset, uint64_t size) {
  // Nothing of a 32-bit file lies past 4 GiB.
  unsigned long length = efile_m->file_length();
  if (offset <= length && size <= length - offset && size <= 0xffffffffu) return true;
  efile_m->set_unread_data_error(OFE_ILLEGAL, "the %s data of the dynamic section (0x%llx bytes at offset 0x%lx) lies outside the file",
                                 slot_name(slot).c_str(), static_cast<unsigned long long>(size), offset);
  return false;
}

unsigned long ELF_DYNAMIC_DB::load_dynamic_data(unsigned slot, uint32_t pos, uint64_t size) {
  unsigned long offset = 0;
  // A table of no bytes may name the very end of a loadable segment (a program whose emptied table
  // kept its DT_REL, as this library once wrote them): there is nothing to read there.
  bool empty_at_end = false;
  ELF_SEGMENT_TABLE* segs = efile_m->segment_table();
  for (unsigned i = 0; size == 0 && allocated_m && i < segs->segnum() && !empty_at_end; ++i) {
    ELF_SEGMENT* g = segs->segment(i);
    if (!g || g->type() != PT_LOAD || uint64_t(g->run_addr()) + g->mem_size() != pos) continue;
    offset = g->file_offset() + std::min<unsigned long>(g->file_size(), g->mem_size());
    empty_at_end = true;
  }
  if (!empty_at_end && (!file_offset_of(slot, pos, &offset) || !in_file(slot, offset, size))) return 0;
  uint32_t bytes = static_cast<uint32_t>(size);
  // The file's own section of those very bytes plays the role: whoever holds it, or its tables,
  // keeps them, edits and all.
  if (ELF_SECTION* s = same_section(slot, offset, bytes, pos)) {
    s->set_in_dynamic_db(true);
    adopted_m[slot] = true;
    return s->id();
  }
  unsigned long index = load_data_offset(slot, offset, bytes);
  if (ELF_SECTION* s = index ? efile_m->elf_section_table()->elf_section(static_cast<unsigned>(index)) : nullptr) {
    if (allocated_m) s->set_run_addr(pos);
    s->note_loaded_extent();
  }
  return index;
}

unsigned long ELF_DYNAMIC_DB::load_data_offset(unsigned slot, unsigned long offset, uint32_t size) {
  // Data the file does not hold cannot become a section.
  if (!in_file(slot, offset, size)) return 0;
  ELF_SECTION* s = static_cast<ELF_SECTION*>(new_section(slot_name(slot).c_str()));
  if (!s) return 0;
  read_file_bytes(s, slot_type(slot, name_m[slot]), offset, size);
  // Aligned as its records are, where the file has it so: a table that moves keeps them aligned.
  if (s->align() <= 1 && offset % slot_align[slot] == 0) s->set_align(slot_align[slot]);
  return s->id();
}

void ELF_DYNAMIC_DB::read_file_bytes(ELF_SECTION* s, uint32_t type, unsigned long offset, uint32_t size) {
  if (s->type() != type) s->set_type(type);
  s->set_allocated(allocated_m);
  s->section_header().sh_offset = static_cast<Elf32_Off>(offset);
  s->section_header().sh_size = size;
  if (size) efile_m->get_file_data(s->raw_data_map(), offset, size);
  s->raw_data_map().set_endian(efile_m->machine_endian() == 2 ? 2 : 1);
}

void ELF_DYNAMIC_DB::load_gnu_hash(uint32_t pos) {
  // Header: bucket count, first hashed symbol, Bloom filter words, shift; then the filter words,
  // the buckets and one chain word per hashed symbol.
  unsigned long off = 0;
  const unsigned long length = efile_m->file_length();
  if (!nchain_known_m || determine_file_offset(pos, &off) != 0 || off > length || length - off < 16) return;
  DATA_MAP head;
  efile_m->get_file_data(head, off, 16);
  head.set_endian(efile_m->machine_endian() == 2 ? 2 : 1);
  head.seek(0);
  const uint64_t nbuckets = head.UINT32_read(), symoffset = head.UINT32_read(), bloom = head.UINT32_read();
  const uint64_t size = 16 + (bloom + nbuckets) * 4 + (nchain_m > symoffset ? nchain_m - symoffset : 0) * 4;
  if (size > length - off) return;
  ELF_SECTION* s = static_cast<ELF_SECTION*>(efile_m->elf_section_table()->new_section(".gnu.hash"));
  if (!s) return;
  read_file_bytes(s, SHT_GNU_HASH, off, static_cast<uint32_t>(size));
  s->set_sh_link(static_cast<uint32_t>(slot_m[SLOT_DYNSYM]));
  s->set_align(4);
  if (allocated_m) s->set_run_addr(pos);
  s->note_loaded_extent();
}

void ELF_DYNAMIC_DB::create_referenced_sections() {
  ELF_SECTION_TABLE* st = efile_m->elf_section_table();
  bool swap = efile_m->swap_control_data();
  // The dynamic section itself.
  ELF_SEGMENT* dyn = efile_m->segment_table()->segment_type(PT_DYNAMIC, 0);
  if (!dyn) return;
  slot_m[SLOT_DYNAMIC] = load_dynamic_data(
      SLOT_DYNAMIC, static_cast<uint32_t>(allocated_m ? dyn->run_addr() : dyn->file_offset()),
      static_cast<uint32_t>(dyn->file_size()));
  ELF_SECTION* dsec = elf_section(SLOT_DYNAMIC);
  if (!dsec) return;
  dsec->set_entsize(ELF32_DYN_SIZE);
  // The string table first: string entries are read through it.
  {
    DATA_MAP& data = dsec->raw_data_map();
    data.seek(0);
    bool have_tab = false, have_sz = false;
    uint32_t strtab = 0, strsz = 0;
    while (data.tell() + ELF32_DYN_SIZE <= data.size() && !(have_tab && have_sz)) {
      Elf32_Dyn d;
      read_Elf32_Dyn(data, d, swap);
      if (d.d_tag == DT_STRTAB) have_tab = true, strtab = d.d_un.d_val;
      if (d.d_tag == DT_STRSZ) have_sz = true, strsz = d.d_un.d_val;
    }
    if (have_tab && have_sz) {
      slot_m[SLOT_DYNSTR] = load_dynamic_data(SLOT_DYNSTR, strtab, strsz);
      dsec->section_header().sh_link = static_cast<Elf32_Word>(slot_m[SLOT_DYNSTR]);
    }
  }
  bool gnu = efile_m->gnu_symver();
  BY_TAG by_tag;
  collect(by_tag, gnu);
  evaluate_reloc_tables(by_tag);
  auto get = [&by_tag](int32_t t) -> ELF_DYNAMIC* {
    auto it = by_tag.find(t);
    return it == by_tag.end() ? nullptr : it->second;
  };
  auto value = [](ELF_DYNAMIC* d) { return d->record().d_un.d_val; };
  // Hash: its header gives the number of dynamic symbols.
  if (ELF_DYNAMIC* h = get(DT_HASH)) {
    unsigned long off = 0;
    if (file_offset_of(SLOT_HASH, value(h), &off) && in_file(SLOT_HASH, off, 8)) {
      DATA_MAP head;
      efile_m->get_file_data(head, off, 8);
      head.set_endian(efile_m->machine_endian() == 2 ? 2 : 1);
      head.seek(0);
      uint32_t nbucket = head.UINT32_read();
      nchain_m = head.UINT32_read();
      nchain_known_m = true;
      slot_m[SLOT_HASH] = load_dynamic_data(SLOT_HASH, value(h), (uint64_t(nbucket) + nchain_m) * 4 + 8);
    }
  }
  // Without DT_HASH the GNU hash table tells how many dynamic symbols there are; one that hashes
  // none tells only how many come before the first it would hash.
  if (!nchain_known_m) {
    ELF_DYNAMIC_TABLE* t = dynamic_table();
    bool hashed = true;
    for (uint32_t i = 0; t && i < t->dynnum() && !nchain_known_m; ++i)
      if (ELF_DYNAMIC* d = t->dynamic(i))
        if (d->tag() == DT_GNU_HASH) nchain_known_m = gnu_hash_symbol_count(value(d), &nchain_m, &hashed);
    if (nchain_known_m && !hashed && get(DT_SYMTAB) && get(DT_SYMENT))
      nchain_m = unhashed_symbol_count(value(get(DT_SYMTAB)), value(get(DT_SYMENT)), nchain_m);
  }
  if (get(DT_SYMTAB) && get(DT_SYMENT) && nchain_known_m) {
    slot_m[SLOT_DYNSYM] = load_dynamic_data(SLOT_DYNSYM, value(get(DT_SYMTAB)), uint64_t(value(get(DT_SYMENT))) * nchain_m);
    if (ELF_SECTION* s = elf_section(SLOT_DYNSYM)) {
      s->section_header().sh_link = static_cast<Elf32_Word>(slot_m[SLOT_DYNSTR]);
      s->section_header().sh_entsize = value(get(DT_SYMENT));
      if (ELF_SECTION* h = elf_section(SLOT_HASH)) h->section_header().sh_link = static_cast<Elf32_Word>(slot_m[SLOT_DYNSYM]);
    }
  }
  // The GNU hash table plays no role, but is rebuilt with the symbols it hashes (and orders them):
  // a file read without section headers gets a section for it, as for the roles.
  if (elf_section(SLOT_DYNSYM) && efile_m->elf_section_table()->read_without_headers()) {
    ELF_DYNAMIC_TABLE* t = dynamic_table();
    for (uint32_t i = 0; t && i < t->dynnum(); ++i)
      if (ELF_DYNAMIC* d = t->dynamic(i))
        if (d->tag() == DT_GNU_HASH && !gnu_hash_section()) load_gnu_hash(value(d));
  }
  for (unsigned k : {SLOT_REL, SLOT_PLTREL}) {
    ELF_DYNAMIC** e = reloc_entries_m + (k == SLOT_REL ? 0 : 3);
    // A file with PLT relocations only carries no entry size for them: the kind gives it.
    bool plt_default = k == SLOT_PLTREL && e[0] && e[1] && !e[2];
    if (!e[0] || !e[1] || (!e[2] && !plt_default)) continue;
    slot_m[k] = load_dynamic_data(k, value(e[0]), value(e[1]));
    if (ELF_SECTION* s = elf_section(k)) {
      s->section_header().sh_entsize =
          e[2] ? value(e[2]) : (name_m[k] == ".rela" ? uint32_t(ELF32_RELA_SIZE) : uint32_t(ELF32_REL_SIZE));
      s->section_header().sh_link = static_cast<Elf32_Word>(slot_m[SLOT_DYNSYM]);
      if (!adopted_m[k]) s->section_header().sh_info = 0;
    }
  }
  if (gnu && get(DT_VERSYM) && nchain_known_m) {
    slot_m[SLOT_VERSYM] = load_dynamic_data(SLOT_VERSYM, value(get(DT_VERSYM)), uint64_t(nchain_m) * 2);
    if (ELF_SECTION* s = elf_section(SLOT_VERSYM)) {
      s->section_header().sh_link = static_cast<Elf32_Word>(slot_m[SLOT_DYNSYM]);
      s->section_header().sh_entsize = 2;
    }
  }
  // Version records: their extent is found by walking them in the file, bounded by the file.
  struct WALK {
    int32_t addr_tag, num_tag;
    unsigned slot;
    uint32_t rec, aux;
    unsigned cnt_at, aux_at, next_at, aux_next_at;
  } walks[] = {{DT_VERDEF, DT_VERDEFNUM, SLOT_VERDEF, 20, 8, 6, 12, 16, 4},
               {DT_VERNEED, DT_VERNEEDNUM, SLOT_VERNEED, 16, 16, 2, 8, 12, 12}};
  for (const WALK& w : walks) {
    if (!gnu || !get(w.addr_tag) || !get(w.num_tag)) continue;
    unsigned long start = 0;
    if (!file_offset_of(w.slot, value(get(w.addr_tag)), &start) || !in_file(w.slot, start, w.rec)) continue;
    unsigned long length = efile_m->file_length();
    DATA_MAP data;
    efile_m->get_file_data(data, start, length - start);
    data.set_endian(efile_m->machine_endian() == 2 ? 2 : 1);
    uint64_t end = 0, pos = 0;
    uint32_t count = value(get(w.num_tag));
    uint64_t limit = length - start;
    bool bad = false;
    for (uint32_t n = 0; n < count && !bad; ++n) {
      if (pos + w.rec > limit) {
        bad = true;
        break;
      }
      data.seek(static_cast<uint32_t>(pos));
      auto field16 = [&data, pos](unsigned at) {
        data.seek(static_cast<uint32_t>(pos + at));
        return data.UINT16_read();
      };
      auto field32 = [&data](uint64_t p, unsigned at) {
        data.seek(static_cast<uint32_t>(p + at));
        return data.UINT32_read();
      };
      end = std::max<uint64_t>(end, pos + w.rec);
      uint32_t cnt = field16(w.cnt_at);
      uint64_t q = pos + field32(pos, w.aux_at);
      for (uint32_t a = 0; a < cnt; ++a) {
        if (q + w.aux > limit) {
          bad = true;
          break;
        }
        end = std::max<uint64_t>(end, q + w.aux);
        uint32_t next = field32(q, w.aux_next_at);
        if (next == 0) break;
        q += next;
      }
      uint32_t next = field32(pos, w.next_at);
      if (next == 0) break;
      pos += next;
    }
    if (bad) {
      efile_m->set_unread_data_error(OFE_ILLEGAL, "the %s records of the dynamic section run past the end of the file",
                                     slot_name(w.slot).c_str());
      continue;
    }
    slot_m[w.slot] = load_dynamic_data(w.slot, value(get(w.addr_tag)), static_cast<uint32_t>(end));
    if (ELF_SECTION* s = elf_section(w.slot)) {
      s->section_header().sh_link = static_cast<Elf32_Word>(slot_m[SLOT_DYNSTR]);
      s->section_header().sh_entsize = 0;
    }
  }
  // The PLT relocations are the PLT table's alone.
  if (single_reloc_table_m && slot_m[SLOT_REL] && slot_m[SLOT_PLTREL] && plt_first_m < plt_end_m) {
    ELF_SECTION* s = elf_section(SLOT_REL);
    uint32_t ent = s->section_header().sh_entsize;
    uint64_t keep_end = uint64_t(plt_first_m) * ent, cut_end = uint64_t(plt_end_m) * ent;
    DATA_MAP& data = s->raw_data_map();
    if (ent && cut_end <= data.size()) {
      data.load();
      data.remove_data(static_cast<uint32_t>(keep_end), static_cast<uint32_t>(cut_end - keep_end));
      s->section_header().sh_size = data.size();
      s->note_loaded_extent();
      // What is left may be a section of the file: that one plays the role.
      if (!adopted_m[SLOT_REL])
        if (ELF_SECTION* same = same_section(SLOT_REL, s->file_offset(), data.size(), static_cast<uint32_t>(s->run_addr()))) {
          st->delete_section(s->id());
          same->set_in_dynamic_db(true);
          adopted_m[SLOT_REL] = true;
          slot_m[SLOT_REL] = same->id();
        }
    }
  }
}

void ELF_DYNAMIC_DB::init_dynamic_db() {
  ELF_DYNAMIC_TABLE* t = section(SLOT_DYNAMIC) ? dynamic_table() : nullptr;
  if (!t) return;
  for (uint32_t i = 0; i < t->dynnum(); ++i) {
    ELF_DYNAMIC* d = t->dynamic(i);
    if (!d) continue;
    uint32_t v = d->record().d_un.d_val;
    switch (d->tag()) {
      case DT_NEEDED: add_needed_lib(d->str()); break;
      case DT_SONAME: set_soname(d->str()); break;
      case DT_RPATH: parse_runpath(d->str(), rpath_m); break;
      case DT_RUNPATH: parse_runpath(d->str(), runpath_m); break;
      case DT_SYMBOLIC: set_flags(DF_SYMBOLIC); break;
      case DT_TEXTREL: set_flags(DF_TEXTREL); break;
      case DT_BIND_NOW: set_flags(DF_BIND_NOW); break;
      case DT_FLAGS: set_flags(v); break;
      default:
        for (int k = 0; k < 9; ++k)
          if (d->tag() == address_tags[k]) addr_m[k] = v;
        break;
    }
  }
}

std::string ELF_DYNAMIC_DB::uncarried_text() const {
  std::string names;
  for (size_t i = 0; i < uncarried_m.size(); ++i) names += (i ? ", \"" : "\"") + uncarried_m[i] + "\"";
  return "the edits of section" + std::string(uncarried_m.size() > 1 ? "s " : " ") + names +
         " cannot be carried into the dynamic linking information, which takes its sections from the dynamic "
         "entries; the file is not saved";
}

void ELF_DYNAMIC_DB::make_export_sections(std::vector<unsigned>& made) {
  ELF_SECTION* dynsym = elf_section(SLOT_DYNSYM);
  ELF_SYMBOL_TABLE* symbols = dynsym ? dynsym->symbol_table_api() : nullptr;
  if (!symbols || !efile_m->elf_section_table()->read_without_headers()) return;
  ELF_SECTION_TABLE* st = efile_m->elf_section_table();
  ELF_SEGMENT_TABLE* segs = efile_m->segment_table();
  const Elf32_Ehdr& eh = efile_m->file_header();
  struct RANGE {
    uint64_t lo, hi;
    unsigned id;
  };
  std::vector<RANGE> taken;
  for (unsigned i = 1; i < st->scnnum(); ++i)
    if (ELF_SECTION* s = st->elf_section(i))
      if (s->takes_memory())
        taken.push_back({s->section_header().sh_addr, uint64_t(s->section_header().sh_addr) + s->size(), i});
  // The part [lo, hi) of a segment's image (its bytes in the file, or the zeros after them) that
  // address `a` lies in, cut where the sections already there begin and end: answers whether the
  // address is the file's bytes, and the section it lies in (0 for none; -1 for the file and program
  // headers that a segment at the start of the file maps, which are no section's).
  auto part_of = [&eh, &taken](ELF_SEGMENT* g, uint64_t a, uint64_t* lo, uint64_t* hi, bool* bits) {
    const uint64_t start = g->run_addr(), file_end = start + std::min<uint64_t>(g->file_size(), g->mem_size());
    *bits = a < file_end;
    *lo = *bits ? start : file_end;
    *hi = *bits ? file_end : start + g->mem_size();
    if (g->file_offset() == 0) {
      uint64_t headers = std::max<uint64_t>(eh.e_ehsize, uint64_t(eh.e_phoff) + uint64_t(eh.e_phnum) * eh.e_phentsize);
      if (a < start + headers) return -1;
      *lo = std::max<uint64_t>(*lo, start + headers);
    }
    int inside = 0;
    for (const RANGE& r : taken) {
      if (a >= r.lo && a < r.hi) inside = static_cast<int>(r.id);
      if (r.hi <= a) *lo = std::max(*lo, r.hi);
      if (r.lo > a) *hi = std::min(*hi, r.lo);
    }
    return inside;
  };
  // The section [lo, hi) of segment `g`'s image, made once for every symbol it holds.
  std::map<std::tuple<bool, uint64_t, uint64_t>, ELF_SECTION*> holders;
  auto holder_of = [&](ELF_SEGMENT* g, bool thread_local_data, uint64_t lo, uint64_t hi, bool bits) {
    ELF_SECTION*& holder = holders[std::make_tuple(thread_local_data, lo, hi)];
    if (holder) return holder;
    const char* name = thread_local_data ? (bits ? ".tdata" : ".tbss")
                       : g->execute_flag() ? ".text"
                       : g->write_flag()   ? (bits ? ".data" : ".bss")
                                           : ".rodata";
    holder = static_cast<ELF_SECTION*>(st->new_section(name));
    if (!holder) return holder;
    const uint64_t start = g->run_addr(), file_end = start + std::min<uint64_t>(g->file_size(), g->mem_size());
    const uint32_t size = static_cast<uint32_t>(hi - lo);
    if (bits) {
      read_file_bytes(holder, SHT_PROGBITS, g->file_offset() + (lo - start), size);
    } else {
      if (holder->type() != SHT_NOBITS) holder->set_type(SHT_NOBITS);
      holder->set_allocated(true);
      holder->section_header().sh_offset = static_cast<Elf32_Off>(g->file_offset() + (file_end - start));
      holder->section_header().sh_size = size;
    }
    // Thread-local data is written by each thread, whatever the segment that is its pattern says.
    holder->section_header().sh_flags =
        thread_local_data ? uint32_t(SHF_ALLOC) | uint32_t(SHF_WRITE) | uint32_t(SHF_TLS)
                          : uint32_t(SHF_ALLOC) | (g->execute_flag() ? uint32_t(SHF_EXECINSTR) : 0u) |
                                (g->write_flag() ? uint32_t(SHF_WRITE) : 0u);
    // As aligned as its address allows; thread-local data no more than its segment (whose alignment
    // is each thread's copy's).
    const unsigned long most = thread_local_data ? g->align() : 16;
    uint32_t align = most > 1 && most <= 0x10000 && !(most & (most - 1)) ? static_cast<uint32_t>(most) : 1;
    while (align > 1 && lo % align) align /= 2;
    holder->set_align(align);
    holder->set_run_addr(static_cast<unsigned long>(lo));
    holder->note_loaded_extent();
    made.push_back(holder->id());
    return holder;
  };
  // Thread-local exports first: their value is an offset in the image of the thread-local segment,
  // whose bytes (.tdata) and zeros after them (.tbss) they name, as a linker lays them out (and in
  // its order, by address). The bytes take memory of the loadable segment that holds them: the
  // sections made for the other exports there end where they begin.
  ELF_SEGMENT* tls = segs->segment_type(PT_TLS);
  for (const bool thread_local_data : {true, false}) {
    std::vector<ELF_SYMBOL*> order;
    for (unsigned i = 1; i < symbols->symnum(); ++i) {
      ELF_SYMBOL* sym = symbols->elf_symbol(i);
      if (sym && sym->refs_section() && !sym->section() &&
          (ELF32_ST_TYPE(sym->sym().st_info) == STT_TLS) == thread_local_data)
        order.push_back(sym);
    }
    if (thread_local_data)
      std::stable_sort(order.begin(), order.end(),
                       [](ELF_SYMBOL* x, ELF_SYMBOL* y) { return x->value() < y->value(); });
    for (ELF_SYMBOL* sym : order) {
      // One that no section comes to hold gets an index past every section the file has, which it
      // keeps whatever sections the saves add (not one that a later section takes).
      sym->set_section_id(static_cast<unsigned>(kNoSectionIndex));
      ELF_SEGMENT* g = thread_local_data ? tls : nullptr;
      const uint64_t a = sym->value() + (g ? g->run_addr() : 0);
      if (thread_local_data && (!g || sym->value() >= g->mem_size())) continue;
      for (unsigned k = 0; k < segs->segnum() && !g; ++k) {
        ELF_SEGMENT* c = segs->segment(k);
        if (c && c->type() == PT_LOAD && a >= c->run_addr() && a - c->run_addr() < c->mem_size()) g = c;
      }
      if (!g) continue;
      uint64_t lo = 0, hi = 0;
      bool bits = false;
      const int inside = part_of(g, a, &lo, &hi, &bits);
      if (thread_local_data && !bits) {
        // Thread-local zeros take no memory of the program (the sections after them use their
        // addresses): nothing cuts them.
        lo = g->run_addr() + std::min<uint64_t>(g->file_size(), g->mem_size());
        hi = g->run_addr() + g->mem_size();
      } else if (inside != 0) {
        // A symbol in one of the tables made from the dynamic entries names that one (a thread-local
        // symbol a thread-local section alone).
        ELF_SECTION* in = inside > 0 ? st->elf_section(static_cast<unsigned>(inside)) : nullptr;
        if (in && thread_local_data == ((in->flags() & SHF_TLS) != 0))
          sym->set_section_id(static_cast<unsigned>(inside));
        continue;
      }
      if (lo >= hi) continue;
      if (ELF_SECTION* holder = holder_of(g, thread_local_data, lo, hi, bits)) sym->set_section_id(holder->id());
    }
    for (const auto& h : holders)
      if (thread_local_data && h.second && h.second->takes_memory())
        taken.push_back({std::get<1>(h.first), std::get<2>(h.first), h.second->id()});
  }
}

void ELF_DYNAMIC_DB::hold_made_sections() {
  if (!allocated_m || !efile_m->loaded_from_file()) return;
  std::vector<unsigned> made;
  make_export_sections(made);
  for (unsigned k = 0; k < SLOT_COUNT; ++k) {
    ELF_SECTION* s = elf_section(k);
    if (s && !adopted_m[k] && s->allocated() && !s->in_segment()) made.push_back(s->id());
  }
  if (ELF_SECTION* g = gnu_hash_section())
    if (!g->read_from_file() && g->allocated() && !g->in_segment()) made.push_back(g->id());
  if (!made.empty()) efile_m->segment_table()->hold_sections_read_late(made);
}

bool ELF_DYNAMIC_DB::bound_lazily() {
  if (flags_m & DF_BIND_NOW) return false;
  uint32_t flags_1 = 0;
  if (ELF_DYNAMIC_TABLE* t = section(SLOT_DYNAMIC) ? dynamic_table() : nullptr)
    for (uint32_t i = 0; i < t->dynnum(); ++i)
      if (ELF_DYNAMIC* d = t->dynamic(i))
        if (d->tag() == DT_FLAGS_1) flags_1 |= d->record().d_un.d_val;
  if (flags_1 & DF_1_NOW) return false;
  if (efile_m->segment_table()->segment_type(PT_INTERP, 0)) return true;
  return efile_m->file_type() == 3 && !(flags_1 & DF_1_PIE);
}

int ELF_DYNAMIC_DB::check_lazy_binding_slots() {
  ELF_SECTION* plt = elf_section(SLOT_PLTREL);
  ELF_RELOC_TABLE* table = plt ? plt->made_reloc_table() : nullptr;
  if (!table || !loaded_m || !bound_lazily()) return 0;
  for (unsigned i = 0; i < table->relnum(); ++i) {
    ELF_RELOC* r = table->elf_reloc(i);
    uint32_t was = r ? r->read_index() : ELF_RELOC::NOT_READ;
    if (was == ELF_RELOC::NOT_READ || was == i) continue;
    OF_SYMBOL* sym = r->symbol();
    // The one that went from the place (its type and GOT slot stay readable; its symbol may be gone).
    std::string gone;
    for (OF_RELOC* o : table->retired_relocs()) {
      ELF_RELOC* e = static_cast<ELF_RELOC*>(o);
      if (was <= i || e->read_index() != i) continue;
      char text[160];
      std::snprintf(text, sizeof text, ", where relocation %u as read (%s at 0x%08lx) went, deleted or with its symbol", i,
                    e->type() ? e->r_type_name() : "no type", e->offset());
      gone = text;
    }
    efile_m->set_error(OFE_ILLEGAL,
                       "relocation %lu of \"%s\" (%s at 0x%08lx for \"%s\") would move to position %u%s: the code of "
                       "each PLT entry names its relocation by position, and a call through the entry of relocation "
                       "%lu would bind another function when bound lazily; the file is not saved",
                       static_cast<unsigned long>(was), plt->name(), r->type() ? r->r_type_name() : "no type",
                       r->offset(), sym && sym->name() ? sym->name() : "", i, gone.c_str(),
                       static_cast<unsigned long>(was));
    return -1;
  }
  return 0;
}

void ELF_DYNAMIC_DB::delete_duplicate_sections() {
  max_state(0);
  ELF_SECTION_TABLE* st = efile_m->elf_section_table();
  st->purge_deleted_sections();
  st->patch_section_refs();
  unsigned n = st->scnnum();
  RECORD_MAP<unsigned long> map;
  map.set_size(n);
  for (unsigned i = 0; i < n; ++i) map[i] = i;
  // Copies are found where the file had them: a section the caller moved or resized since, even
  // onto the memory of one of the database's, is a section of its own.
  auto range = [this](ELF_SECTION* s, uint64_t* lo, uint64_t* hi) {
    *lo = allocated_m ? s->loaded_addr() : s->file_offset();
    *hi = *lo + s->loaded_size();
  };
  std::vector<unsigned> doomed;
  for (unsigned i = 0; i < n; ++i) {
    ELF_SECTION* s = st->elf_section(i);
    if (!s || s->in_dynamic_db()) continue;
    const Elf32_Shdr& h = s->section_header();
    bool null = h.sh_name == 0 && h.sh_type == 0 && h.sh_flags == 0 && h.sh_addr == 0 && h.sh_offset == 0 &&
                h.sh_info == 0 && h.sh_addralign == 0 && h.sh_entsize == 0;
    if (null || s->allocated() != allocated_m) continue;
    // A section without bytes in the file (thread-local .tbss, whose addresses the sections after
    // it use as well) duplicates none of the database's, which all have them.
    if (!s->initialized()) continue;
    uint64_t lo, hi;
    range(s, &lo, &hi);
    int found = -1;
    for (unsigned k = 0; k < SLOT_COUNT && found < 0; ++k) {
      ELF_SECTION* d = elf_section(k);
      if (!d) continue;
      uint64_t dlo, dhi;
      range(d, &dlo, &dhi);
      if (lo >= dlo && hi <= dhi) found = static_cast<int>(k);
    }
    if (found == SLOT_REL && single_reloc_table_m) {
      if (ELF_SECTION* p = elf_section(SLOT_PLTREL)) {
        uint64_t plo, phi;
        range(p, &plo, &phi);
        if (lo >= plo && hi <= phi) found = SLOT_PLTREL;
      }
    }
    if (found < 0) continue;
    ELF_SECTION* keeper = elf_section(static_cast<unsigned>(found));
    // Edits of a section that another one replaces would be lost (its bytes or tables, or its move):
    // the section stays, and saves fail.
    if (s->holds_edits() || !s->keeps_loaded_extent()) {
      uncarried_m.push_back(s->name());
      efile_m->set_error(OFE_ILLEGAL, "%s", uncarried_text().c_str());
      continue;
    }
    map[i] = keeper->id();
    if (s->in_segment()) keeper->set_in_segment(true);
    // A section that is the very same bytes hands on what the dynamic entries do not tell: its
    // name, flags, entry size, alignment and info.
    Elf32_Shdr& kh = keeper->section_header();
    if (h.sh_type == kh.sh_type && h.sh_offset == kh.sh_offset && h.sh_size == kh.sh_size) {
      if (kh.sh_info == 0) kh.sh_info = h.sh_info;
      if (kh.sh_addralign == 0) kh.sh_addralign = h.sh_addralign;
      kh.sh_flags = h.sh_flags;
      // The entry sizes the dynamic entries state stay; the others are the file's.
      if (found != SLOT_DYNAMIC && found != SLOT_DYNSYM && found != SLOT_REL && found != SLOT_PLTREL)
        kh.sh_entsize = h.sh_entsize;
      if (std::strcmp(keeper->name(), s->name()) != 0) keeper->set_name(s->name());
    }
    doomed.push_back(i);
  }
  if (doomed.empty()) return;
  st->update_translations(map);
  st->patch_section_refs();
  // Whoever still holds one of them may go on using it: they are retired, not destroyed.
  for (unsigned i : doomed) st->retire_section(i);
  st->purge_deleted_sections();
}

// ---------------------------------------------------------------- lock and format

ELF_DYNAMIC* ELF_DYNAMIC_DB::add_entry(int32_t tag) {
  ELF_DYNAMIC* d = dynamic_table()->new_dynamic();
  d->set_tag(tag);
  return d;
}

void ELF_DYNAMIC_DB::drop_empty_slot(unsigned k) {
  // A table with no records is no table: no entry names it. The caller may still hold the section,
  // or its table.
  efile_m->elf_section_table()->retire_section(static_cast<unsigned>(slot_m[k]));
  slot_m[k] = 0;
  adopted_m[k] = false;
}

void ELF_DYNAMIC_DB::make_gnu_hash_section() {
  ELF_SECTION* dynsym = elf_section(SLOT_DYNSYM);
  ELF_SYMBOL_TABLE* symbols = dynsym ? dynsym->symbol_table_api() : nullptr;
  ELF_SECTION* s = symbols ? static_cast<ELF_SECTION*>(efile_m->elf_section_table()->new_section(".gnu.hash")) : nullptr;
  if (!s) return;
  if (s->type() != SHT_GNU_HASH) s->set_type(SHT_GNU_HASH);
  s->set_allocated(allocated_m);
  s->set_align(4);
  s->set_entsize(4);
  s->set_sh_link(dynsym->id());
  // The layout a linker gives as many symbols: the largest of its bucket counts that they reach, a
  // Bloom filter of about two bits a symbol in a power of two of words; its table reads it.
  uint32_t hashed = 0;
  symbols->load_all_symbols_into_mem();
  for (unsigned i = 1; i < symbols->symnum(); ++i)
    if (!symbols->is_deleted(i) && ELF_GNU_HASH::hashed(symbols->elf_symbol(i))) ++hashed;
  static const uint32_t bucket_counts[] = {1, 3, 17, 37, 67, 97, 131, 197, 263, 521, 1031, 2053, 4099, 8209, 16411, 32771};
  uint32_t nbuckets = 1;
  for (uint32_t b : bucket_counts)
    if (hashed >= b) nbuckets = b;
  uint32_t bloom = 1;
  while (bloom * 16 < hashed) bloom *= 2;
  DATA_MAP& d = s->raw_data_map();
  d.set_endian(efile_m->machine_endian() == 2 ? DATA_MAP::BIG : DATA_MAP::LITTLE);
  d.seek(0);
  for (uint32_t v : {nbuckets, 0u, bloom, 5u}) d.UINT32_write(v);
  s->gnu_hash_api();
}

bool ELF_DYNAMIC_DB::left_without_relocs(unsigned k) {
  ELF_SECTION* s = elf_section(k);
  ELF_RELOC_TABLE* table = s ? s->reloc_table_api() : nullptr;
  if (!table) return false;
  // What the lock of the symbols leaves of the table: the entries not deleted whose symbol (if they
  // name one) is not deleted. (An entry without a type is the table's lock to settle: it may refuse.)
  ELF_SECTION* dynsym = elf_section(SLOT_DYNSYM);
  ELF_SYMBOL_TABLE* symbols = dynsym ? dynsym->symbol_table_api() : nullptr;
  for (unsigned i = 0; i < table->relnum(); ++i) {
    OF_RELOC* r = table->reloc(i);
    if (!r || table->is_deleted(i)) continue;
    const unsigned long sym = r->carries_symbol_index() ? r->sym_id() : 0;
    if (symbols && sym != 0 && sym < symbols->symnum() && symbols->is_deleted(static_cast<unsigned>(sym))) continue;
    return false;
  }
  return true;
}

uint32_t ELF_DYNAMIC_DB::leading_relative_relocs(ELF_RELOC_TABLE* table) {
  // The loader applies that many entries from the start of the table as relative relocations,
  // without looking at their types: only the relative entries in front may be counted.
  static const char suffix[] = "_RELATIVE";
  const size_t n = sizeof suffix - 1;
  uint32_t count = 0;
  for (unsigned i = 0; i < table->relnum(); ++i, ++count) {
    OF_RELOC* r = table->reloc(i);
    const char* name = r && r->type() ? r->type()->name : nullptr;
    size_t len = name ? std::strlen(name) : 0;
    if (len < n || std::strcmp(name + len - n, suffix) != 0) break;
  }
  return count;
}

bool ELF_DYNAMIC_DB::regenerates(int32_t tag) const {
  // Tags made from the facts, or folded into DT_FLAGS, always; the entries of a role only while the
  // database has its section (a file read from disk keeps the entries of roles it could not place).
  bool any = !loaded_m;
  bool rel4 = slot_m[SLOT_REL] && name_m[SLOT_REL] != ".rela", rela4 = slot_m[SLOT_REL] && name_m[SLOT_REL] == ".rela";
  bool rel5 = slot_m[SLOT_PLTREL] && name_m[SLOT_PLTREL] != ".rela";
  bool rela5 = slot_m[SLOT_PLTREL] && name_m[SLOT_PLTREL] == ".rela";
  switch (tag) {
    case DT_NULL: case DT_SONAME: case DT_NEEDED: case DT_RPATH: case DT_RUNPATH: case DT_FLAGS:
    case DT_SYMBOLIC: case DT_TEXTREL: case DT_BIND_NOW: case DT_PLTGOT: case DT_INIT: case DT_FINI:
    case DT_INIT_ARRAY: case DT_INIT_ARRAYSZ: case DT_FINI_ARRAY: case DT_FINI_ARRAYSZ: case DT_PREINIT_ARRAY:
    case DT_PREINIT_ARRAYSZ:
      return true;
    case DT_SYMTAB: case DT_SYMENT: return any || slot_m[SLOT_DYNSYM];
    case DT_HASH: return any || slot_m[SLOT_HASH];
    case DT_STRTAB: case DT_STRSZ: return any || slot_m[SLOT_DYNSTR];
    case DT_VERSYM: return slot_m[SLOT_VERSYM] != 0;
    case DT_VERDEF: case DT_VERDEFNUM: return slot_m[SLOT_VERDEF] != 0;
    case DT_VERNEED: case DT_VERNEEDNUM: return slot_m[SLOT_VERNEED] != 0;
    case DT_REL: case DT_RELSZ: return rel4;
    case DT_RELA: case DT_RELASZ: return rela4;
    case DT_RELENT: return rel4 || (rel5 && (!loaded_m || slot_m[SLOT_REL]));
    case DT_RELAENT: return rela4 || (rela5 && (!loaded_m || slot_m[SLOT_REL]));
    case DT_JMPREL: case DT_PLTRELSZ: case DT_PLTREL: return slot_m[SLOT_PLTREL] != 0;
    default: return false;
  }
}

void ELF_DYNAMIC_DB::lock_dynamic_db() {
  max_state(0);
  // A file read without a dynamic section gets none.
  if (loaded_m && slot_m[SLOT_DYNAMIC] == 0) return;
  ELF_DYNAMIC_TABLE* t = dynamic_table();
  if (!t) return;
  // The entries this step does not make itself stay as they are (a file read from disk may carry
  // tags the database has no role for: GNU hash, debug, relative-relocation counts, more flags).
  struct KEPT {
    int32_t tag;
    Elf32_Word value;
    std::string text;
    bool is_text;
  };
  std::vector<KEPT> kept;
  // A hash table the caller deleted once the information was read is made anew, as one deleted
  // before is: its entry is made with it, and names where the save places it (not the address of
  // the table deleted, kept as an entry of a role without a section).
  if (hash_deleted_m && slot_m[SLOT_DYNSYM] && !slot_m[SLOT_HASH]) symbol_hash_section();
  hash_deleted_m = false;
  if (loaded_m) {
    for (uint32_t i = 0; i < t->dynnum(); ++i) {
      ELF_DYNAMIC* d = t->dynamic(i);
      if (!d || regenerates(d->tag())) continue;
      kept.push_back({d->tag(), d->record().d_un.d_val, d->str() ? d->str() : "", d->uses_string_val()});
    }
  }
  t->clear();
  if (soname_m && !soname_m->empty()) add_entry(DT_SONAME)->set_str(soname());
  for (const std::string& lib : needed_m) add_entry(DT_NEEDED)->set_str(lib.c_str());
  auto joined = [](const STRVEC& v) {
    std::string s;
    for (size_t i = 0; i < v.size(); ++i) s += (i ? ":" : "") + v[i];
    return s;
  };
  if (!rpath_m.empty()) add_entry(DT_RPATH)->set_str(joined(rpath_m).c_str());
  if (!runpath_m.empty()) add_entry(DT_RUNPATH)->set_str(joined(runpath_m).c_str());
  if (flags_m) add_entry(DT_FLAGS)->set_val(flags_m);
  // A GNU hash table the caller deleted is made anew, as a deleted .hash is: the entry that named it
  // (kept from the file) names the new one, built with the symbols, which it puts in its order.
  for (const KEPT& k : kept)
    if (k.tag == DT_GNU_HASH && slot_m[SLOT_DYNSYM] && !gnu_hash_section()) make_gnu_hash_section();
  // A relocation table this lock leaves without entries leaves the file before the symbols are put
  // in order, as a section the caller deleted does: a dynamic symbol defined in it is undefined by
  // then, and the GNU hash table leaves it out.
  bool rel_dropped = false;
  for (unsigned k : {SLOT_REL, SLOT_PLTREL}) {
    if (!slot_m[k] || !left_without_relocs(k)) continue;
    drop_empty_slot(k);
    rel_dropped |= k == SLOT_REL;
    efile_m->elf_section_table()->purge_deleted_sections();
  }
  if (regenerates(DT_SYMTAB)) {
    // The symbols lock first: their lock renumbers the versions the version tables then write.
    ELF_SECTION* dynsym = symbol_table_section();
    if (ELF_SYMBOL_TABLE* st = dynsym ? dynsym->symbol_table_api() : nullptr) st->set_state(1);
    add_entry(DT_SYMTAB)->set_ptr(ABSENT);
    add_entry(DT_SYMENT)->set_val(dynsym && dynsym->section_header().sh_entsize ? dynsym->section_header().sh_entsize
                                                                               : 16);
  }
  if (regenerates(DT_HASH)) {
    // The hash table locks with its section whether or not anything read it before: it keeps words
    // that still reach every symbol and builds any other (a section made here, an empty one, one
    // whose symbols were deleted, added, renamed or reordered) from the symbols locked above.
    if (ELF_SECTION* hash = symbol_hash_section()) hash->symbol_hash_api();
    add_entry(DT_HASH)->set_ptr(ABSENT);
  }
  bool gnu = efile_m->gnu_symver();
  ELF_DYNAMIC* versym = slot_m[SLOT_VERSYM] && gnu ? add_entry(DT_VERSYM) : nullptr;
  const bool had_versions = slot_m[SLOT_VERDEF] || slot_m[SLOT_VERNEED];
  if (versym) versym->set_ptr(ABSENT);
  if (slot_m[SLOT_VERDEF] && gnu) {
    ELF_VERDEF_TABLE* v = verdef_table();
    if (v) v->set_state(1);
    if (v && v->verdefnum() == 0) {
      drop_empty_slot(SLOT_VERDEF);
    } else {
      add_entry(DT_VERDEF)->set_ptr(ABSENT);
      add_entry(DT_VERDEFNUM)->set_val(v ? static_cast<Elf32_Word>(v->verdefnum()) : 0);
    }
  }
  if (slot_m[SLOT_VERNEED] && gnu) {
    ELF_VERNEED_TABLE* v = verneed_table();
    if (v) v->set_state(1);
    if (v && v->verneednum() == 0) {
      drop_empty_slot(SLOT_VERNEED);
    } else {
      add_entry(DT_VERNEED)->set_ptr(ABSENT);
      add_entry(DT_VERNEEDNUM)->set_val(v ? static_cast<Elf32_Word>(v->verneednum()) : 0);
    }
  }
  // The version symbol table goes with the last version table (a loader that finds the versions of
  // the symbols reads them in those tables), unless the file came so.
  const bool versions_left = slot_m[SLOT_VERDEF] || slot_m[SLOT_VERNEED];
  if (versym && !versions_left && (had_versions || elf_section(SLOT_VERSYM)->made_since_read())) {
    drop_empty_slot(SLOT_VERSYM);
    t->delete_dynamic(versym->id());
  }
  ELF_SECTION* rel = slot_m[SLOT_REL] ? reloc_section(SLOT_REL, 0) : nullptr;
  ELF_SECTION* plt = slot_m[SLOT_PLTREL] ? reloc_section(SLOT_PLTREL, 0) : nullptr;
  // Relocation tables the caller reached write their entries now, so that the sizes and counts
  // below are those of the sections saved (an entry deleted, added or retyped).
  for (ELF_SECTION* s : {rel, plt})
    if (ELF_RELOC_TABLE* r = s ? s->made_reloc_table() : nullptr) r->set_state(1);
  // A relocation table left without entries leaves the file with its dynamic entries (DT_JMPREL,
  // DT_PLTREL and DT_PLTRELSZ; DT_REL or DT_RELA with their size, entry size and relative count),
  // in programs as in libraries: a loader looks for no table where there are no relocations, and the
  // address of a table of no bytes would name the end of its segment, or a place inside a neighbour
  // grown over it, where the next load finds no table of its own.
  if (rel && rel->size() == 0) {
    rel_dropped = true;
    drop_empty_slot(SLOT_REL);
    rel = nullptr;
  }
  if (plt && plt->size() == 0) {
    drop_empty_slot(SLOT_PLTREL);
    plt = nullptr;
  }
  auto entsize = [](ELF_SECTION* s) -> uint32_t {
    uint32_t e = s->section_header().sh_entsize;
    return e ? e : (s->rela_type() ? 12u : 8u);
  };
  if (rel) {
    bool rela = name_m[SLOT_REL] == ".rela";
    add_entry(rela ? DT_RELA : DT_REL)->set_ptr(ABSENT);
    uint32_t size = static_cast<uint32_t>(rel->size());
    if (single_reloc_table_m && plt) size += static_cast<uint32_t>(plt->size());
    add_entry(rela ? DT_RELASZ : DT_RELSZ)->set_val(size);
    add_entry(rela ? DT_RELAENT : DT_RELENT)->set_val(entsize(rel));
  }
  if (plt) {
    bool rela = name_m[SLOT_PLTREL] == ".rela";
    add_entry(DT_JMPREL)->set_ptr(ABSENT);
    add_entry(DT_PLTRELSZ)->set_val(static_cast<uint32_t>(plt->size()));
    add_entry(DT_PLTREL)->set_val(rela ? DT_RELA : DT_REL);
    // The PLT relocations' entry size, when it differs from the dynamic relocations'. A file read
    // from disk with PLT relocations only had no need of it (its dynamic section has no room for it).
    if (name_m[SLOT_REL] != name_m[SLOT_PLTREL] && (!loaded_m || slot_m[SLOT_REL]))
      add_entry(rela ? DT_RELAENT : DT_RELENT)->set_val(entsize(plt));
  }
  for (int k = 0; k < 9; ++k) {
    if (addr_m[k] == ABSENT) continue;
    ELF_DYNAMIC* d = add_entry(address_tags[k]);
    if (is_size_tag(address_tags[k]))
      d->set_val(0);
    else
      d->set_ptr(ABSENT);
  }
  ELF_DYNAMIC* strsz = nullptr;
  if (regenerates(DT_STRTAB)) {
    add_entry(DT_STRTAB)->set_ptr(ABSENT);
    strsz = add_entry(DT_STRSZ);
    strsz->set_val(0);
  }
  uint32_t machine_first = t->dynnum();
  efile_m->machine_db()->elf_gen_dynamic_tags(this);
  for (const KEPT& k : kept) {
    bool made_by_machine = false;
    for (uint32_t i = machine_first; i < t->dynnum(); ++i)
      if (ELF_DYNAMIC* d = t->dynamic(i)) made_by_machine |= d->tag() == k.tag;
    if (made_by_machine || ((k.tag == DT_RELCOUNT || k.tag == DT_RELACOUNT) && rel_dropped)) continue;
    ELF_DYNAMIC* d = add_entry(k.tag);
    if (k.is_text)
      d->set_str(k.text.c_str());
    else if ((k.tag == DT_RELCOUNT || k.tag == DT_RELACOUNT) && rel && rel->made_reloc_table())
      d->set_word(leading_relative_relocs(rel->made_reloc_table()));
    else
      d->set_word(k.value);
  }
  add_entry(DT_NULL);
  t->set_state(1);
  ELF_STRING_TABLE* strings = slot_m[SLOT_DYNSTR] || !loaded_m ? string_table() : nullptr;
  if (strings) strings->set_state(1);
  ELF_SECTION* strsec = elf_section(SLOT_DYNSTR);
  if (strsec && strsz) strsz->set_val(strsec->raw_data_map().size());
  // The section keeps the size it was read with: the entries it no longer needs become DT_NULL
  // (its neighbours in memory stay where they are).
  ELF_SECTION* dsec = elf_section(SLOT_DYNAMIC);
  if (loaded_m && dsec) {
    DATA_MAP& data = dsec->raw_data_map();
    if (data.size() < loaded_dynamic_size_m) data.set_min_size(loaded_dynamic_size_m);
    if (data.size() > loaded_dynamic_size_m && dsec->in_segment())
      efile_m->set_error(OFE_CORRUPT, "the dynamic section grew from 0x%lx to 0x%lx bytes inside its program segment",
                         static_cast<unsigned long>(loaded_dynamic_size_m), static_cast<unsigned long>(data.size()));
  }
}

int ELF_DYNAMIC_DB::place_grown_sections(ELF_LAYOUT& plan) {
  if (!allocated_m) return 0;
  ELF_SECTION_TABLE* st = efile_m->elf_section_table();
  ELF_SEGMENT_TABLE* segs = efile_m->segment_table();
  auto overlaps_another = [st, &plan](ELF_SECTION* s) {
    uint64_t lo = plan.section(s).addr, hi = lo + s->size();
    for (unsigned i = 1; i < st->scnnum(); ++i) {
      ELF_SECTION* o = st->elf_section(i);
      if (!o || o == s || !o->takes_memory()) continue;
      uint64_t olo = plan.section(o).addr, ohi = olo + o->section_header().sh_size;
      if (lo < ohi && olo < hi) return true;
    }
    return false;
  };
  std::vector<ELF_SECTION*> moving;
  std::vector<ELF_SECTION*> found_by_address = {gnu_hash_section()};
  for (unsigned k : {SLOT_HASH, SLOT_DYNSTR, SLOT_DYNSYM, SLOT_REL, SLOT_PLTREL, SLOT_VERSYM, SLOT_VERDEF, SLOT_VERNEED})
    found_by_address.push_back(elf_section(k));
  // A table the file did not have (versions added to a file without them) lies in no segment: it
  // goes where grown ones go. Once an earlier save placed it, it lies in a segment, at the size it
  // had then: grown since over what follows it, it moves again, as a table the file had does.
  for (ELF_SECTION* s : found_by_address) {
    if (!s || !s->allocated()) continue;
    const bool grown =
        s->in_segment() && (s->made_since_read() || s->size() > s->loaded_size()) && overlaps_another(s);
    const bool made = !s->in_segment() && s->made_since_read() && s->takes_memory();
    if (grown || made) moving.push_back(s);
  }
  if (moving.empty()) return 0;
  auto why = [](ELF_SECTION* s) {
    return s->in_segment() ? "grew over its neighbours in memory" : "is new and lies in no loadable segment";
  };
  // Every table is locked by now, so each section has the size it is saved with: those that move go
  // behind everything the loadable segments hold at those sizes (a section that grew where it was,
  // over no neighbour, included) and the memory they had as read, in the segment that reaches highest.
  auto stays = [&moving](ELF_SECTION* s) { return std::find(moving.begin(), moving.end(), s) == moving.end(); };
  ELF_SEGMENT* last = nullptr;
  uint64_t at = 0;
  for (unsigned i = 0; i < segs->segnum(); ++i) {
    ELF_SEGMENT* g = segs->segment(i);
    if (!g || g->type() != PT_LOAD) continue;
    const ELF_LAYOUT::SEGMENT& planned = plan.segment(g);
    uint64_t reach = uint64_t(planned.header.p_vaddr) + planned.header.p_memsz;
    for (const ELF_SEGMENT::SEG_OBJECT& o : planned.objects) {
      ELF_SECTION* s = g->has_objects() && o.kind == ELF_SEGMENT::SEG_OBJECT::SECTION
                           ? st->elf_section(static_cast<unsigned>(o.reference))
                           : nullptr;
      if (s && s->takes_memory() && stays(s)) reach = std::max<uint64_t>(reach, uint64_t(plan.section(s).addr) + s->size());
    }
    if (!last || reach > at) last = g, at = reach;
  }
  if (!last || !last->has_objects()) {
    efile_m->set_error(OFE_CORRUPT, "section \"%s\" %s, and no loadable segment can take it; the file is not saved",
                       moving[0]->name(), why(moving[0]));
    return -1;
  }
  for (ELF_SECTION* s : moving) {
    uint64_t align = s->align() ? s->align() : 1;
    at = (at + align - 1) / align * align;
    if (at + s->size() > 0xffffffffu) {
      efile_m->set_error(OFE_CORRUPT, "section \"%s\" %s, and no room is left above the program for it; the file is "
                         "not saved", s->name(), why(s));
      return -1;
    }
    // An address the caller gave a section that moves is not dropped without a word: the caller is
    // told where the save places the section instead (a section given one where it is free, over
    // no neighbour and in its segment, stays there).
    const uint32_t given = s->section_header().sh_addr;
    if (given != at && given != s->own_addr())
      efile_m->set_error(OFE_WARNING,
                         "section \"%s\" %s, so the save places it at 0x%08lx, and not at 0x%08lx, the address it "
                         "was given",
                         s->name(), why(s), static_cast<unsigned long>(at), static_cast<unsigned long>(given));
    plan.section(s).addr = static_cast<Elf32_Addr>(at);
    plan.section(s).placed = true;
    segs->move_section_object(plan, s->id(), last);
    at += s->size();
  }
  return 0;
}

uint32_t ELF_DYNAMIC_DB::position_of(const ELF_LAYOUT& plan, ELF_SECTION* s) {
  if (!s) return 0;
  return allocated_m ? plan.section(s).addr : plan.section(s).offset;
}

ELF_SECTION* ELF_DYNAMIC_DB::gnu_hash_section() {
  if (slot_m[SLOT_DYNSYM] == 0) return nullptr;
  ELF_SECTION_TABLE* st = efile_m->elf_section_table();
  unsigned i = st->lookup_sym_section_by_type(static_cast<uint32_t>(slot_m[SLOT_DYNSYM]), SHT_GNU_HASH);
  return i ? st->elf_section(i) : nullptr;
}

void ELF_DYNAMIC_DB::format_dynamic_db(ELF_LAYOUT& plan) {
  max_state(1);
  ELF_SECTION* rel = elf_section(SLOT_REL);
  ELF_SECTION* plt = elf_section(SLOT_PLTREL);
  if (single_reloc_table_m && rel && plt && plan.section(rel).offset + rel->size() != plan.section(plt).offset)
    efile_m->set_error(allocated_m ? OFE_CORRUPT : OFE_INTERNAL,
                       "a single dynamic relocation table was requested, but the DT_JMPREL relocation table was not "
                       "placed immediately after the %s table in memory and/or the section table; the .dynamic "
                       "section cannot be formatted correctly",
                       name_m[SLOT_REL] == ".rel" ? "DT_REL" : "DT_RELA");
  efile_m->machine_db()->elf_format_dynamic_tags(this, plan);
  ELF_DYNAMIC_TABLE* t = section(SLOT_DYNAMIC) ? dynamic_table() : nullptr;
  if (!t) return;
  bool gnu = efile_m->gnu_symver();
  auto place = [&](ELF_DYNAMIC* d, unsigned k) { plan.set_dynamic_value(d, position_of(plan, elf_section(k))); };
  for (uint32_t i = 0; i < t->dynnum(); ++i) {
    ELF_DYNAMIC* d = t->dynamic(i);
    if (!d) continue;
    switch (d->tag()) {
      case DT_HASH: place(d, SLOT_HASH); break;
      case DT_STRTAB: place(d, SLOT_DYNSTR); break;
      case DT_SYMTAB: place(d, SLOT_DYNSYM); break;
      case DT_RELA:
      case DT_REL: place(d, SLOT_REL); break;
      case DT_JMPREL: place(d, SLOT_PLTREL); break;
      case DT_GNU_HASH:
        // Kept from the file; its section is rebuilt with the symbols and may have moved.
        if (ELF_SECTION* g = gnu_hash_section()) plan.set_dynamic_value(d, position_of(plan, g));
        break;
      case DT_VERSYM:
        if (gnu) place(d, SLOT_VERSYM);
        break;
      case DT_VERDEF:
        if (gnu) place(d, SLOT_VERDEF);
        break;
      case DT_VERNEED:
        if (gnu) place(d, SLOT_VERNEED);
        break;
      default:
        for (int k = 0; k < 9; ++k)
          if (d->tag() == address_tags[k]) plan.set_dynamic_value(d, addr_m[k]);
        break;
    }
  }
}

void ELF_DYNAMIC_DB::reopen_dynamic_db() {
  auto reopen = [](OF_STATE_MACHINE* m) {
    if (m) m->reset_state(0);
  };
  if (slot_m[SLOT_VERDEF]) reopen(verdef_table());
  if (slot_m[SLOT_VERNEED]) reopen(verneed_table());
  reopen(dynamic_table());
  reopen(string_table());
}

int ELF_DYNAMIC_DB::progress_to_state(int target) {
  if (state() >= target) return 0;
  if (target == 1) lock_dynamic_db();
  return 0;
}

int ELF_DYNAMIC_DB::revert_to_state(int target) {
  if (target == 0) reopen_dynamic_db();
  return 0;
}

// ---------------------------------------------------------------- text dump

int ELF_DYNAMIC_DB::save_text(FILE* stream) {
  std::fprintf(stream, "\n Dynamic Linking Information\n\n");
  if (soname_m) std::fprintf(stream, "   Shared Object Name:  %s\n\n", soname_m->c_str());
  std::fprintf(stream, "   Sections:\n\n");
  TEXT_TABLE t;
  t.set_indent(4);
  t.set_padding(1);
  t.set_col_width(0, 15);
  t.set_col_align(3, 2);
  t.set_col_align(4, 1);
  const char* head[] = {"name", "run addr", "file offset", "size", "alloc"};
  const char* rule[] = {"----", "--------", "-----------", "----", "-----"};
  for (int c = 0; c < 5; ++c) {
    t.set_text(0, c, "%s", head[c]);
    t.set_text(1, c, "%s", rule[c]);
  }
  int row = 2;
  for (unsigned k = 0; k < SLOT_COUNT; ++k) {
    ELF_SECTION* s = elf_section(k);
    if (!s) continue;
    t.set_text(row, 0, "%s", s->name() && s->name()[0] ? s->name() : "(no name)");
    t.set_text(row, 1, "0x%08lx", s->run_addr());
    t.set_text(row, 2, "0x%08lx", s->file_offset());
    t.set_text(row, 3, "0x%lx", s->size());
    t.set_text(row, 4, "%s", s->allocated() ? "Y" : "N");
    ++row;
  }
  t.print(stream);
  std::fprintf(stream, "\n");
  if (slot_m[SLOT_REL])
    std::fprintf(stream, "   Does the DT_JMPREL table overlap the %s table:  %s\n\n",
                 name_m[SLOT_REL] == ".rel" ? "DT_REL" : "DT_RELA",
                 slot_m[SLOT_PLTREL] ? (single_reloc_table_m ? "Yes" : "No") : "N/A");
  auto list = [stream](const char* title, const STRVEC& v) {
    std::fprintf(stream, "%s", title);
    if (v.empty()) {
      std::fprintf(stream, "(none)\n");
    } else {
      std::fprintf(stream, "\n\n");
      for (size_t i = 0; i < v.size(); ++i) std::fprintf(stream, "    %3ld:  %s\n", static_cast<long>(i + 1), v[i].c_str());
    }
    std::fprintf(stream, "\n");
  };
  list("   Required Libraries:  ", needed_m);
  list("   Library Search Path (searched before ${LD_LIBRARY_PATH}):  ", rpath_m);
  list("   Library Search Path (searched after ${LD_LIBRARY_PATH}):  ", runpath_m);
  std::fprintf(stream, "   Flags:  ");
  if (flags_m) {
    std::fprintf(stream, "\n");
    for (int b = 0; b < 32; ++b)
      if (flags_m & (1u << b)) std::fprintf(stream, "    %s\n", dt_flag_name(1u << b));
  } else {
    std::fprintf(stream, "(none)\n");
  }
  std::fprintf(stream, "\n");
  return 0;
}

}  // namespace OFE
