/*
 * Carries one 32-bit ELF file from reading to saving, and hands out its section, segment, dynamic,
 * symbol and attribute tables, which are looked up or made on first use. Loading reads the header,
 * then the section table, then the segment table. Saving runs in numbered steps: step 1 locks the
 * tables and derives the header's sizes and counts from them, step 2 lays the file out on a
 * separate plan and applies it once every check accepts it, step 3 writes the bytes. Each step
 * relies on the one before. The sections and tables found on the way are cached as ids or
 * pointers, which must be dropped whenever what they refer to goes.
 */
#include "objfile/OBJEDIT04/elf_file.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/DATA_MAP/data_map.h"
#include "objfile/OBJEDIT04/elf_layout.h"
#include "objfile/OBJEDIT04/elf_section.h"
#include "objfile/OBJEDIT04/elf_segment.h"
#include "objfile/OBJEDIT04/seg_attr.h"
#include "objfile/OBJEDIT04/dyn_db.h"
#include "objfile/OBJEDIT04/dyn_table.h"
#include "objfile/OBJEDIT04/elf_reloc.h"
#include "objfile/OBJEDIT04/elf_strtab.h"
#include "objfile/OBJEDIT04/elf_symbol.h"
#include "objfile/OBJEDIT04/of_build_attr.h"
#include "objfile/OBJEDIT04/of_journal.h"
#include "objfile/OBJEDIT04/of_machine_db.h"

namespace OFE {

// ---------------------------------------------------------------- construction

ELF_FILE::ELF_FILE(const OF_FILE_HANDLE& handle) : OBJECT_FILE(handle) {
  std::memset(&header_m, 0, sizeof header_m);
  set_elf_id();
  header_m.e_machine = OF_MACHINE_to_ELF(handle.machine);
  // A new file starts as little-endian (1) and relocatable (type 1) until the setters or a load
  // say otherwise.
  header_m.e_ident[EI_DATA] = 1;
  header_m.e_type = 1;
}

ELF_FILE::~ELF_FILE() { clear_data(); }

void ELF_FILE::keep_in(OF_JOURNAL& journal) {
  OBJECT_FILE::keep_in(journal);
  // These are plain values and borrowed pointers, so recording them is enough to restore them. The
  // three tables below are recorded twice over: first the pointer, null or not, then the contents
  // of a table that exists.
  journal.keep(header_m, xml_version_m, symtab_scn_id_m, battr_scn_id_m, vx_flags_section_m, symalias_m,
               flags_searched_m, alias_searched_m, header_in_segment_m, gnu_symver_m, version_counter_m,
               version_renumbering_m.indexes, version_renumbering_m.gone, version_tables_loaded_m);
  journal.keep_made(section_table_m);
  journal.keep_made(segment_table_m);
  journal.keep_made(dynamic_db_m);
  if (section_table_m) section_table_m->keep_in(journal);
  if (segment_table_m) segment_table_m->keep_in(journal);
  if (dynamic_db_m) dynamic_db_m->keep_in(journal);
}

// Writes only the fields that are the same for every file this class handles. Byte order, OS ABI,
// machine and type are left alone, so lock_elf_file() can call it again without losing what was
// set or loaded.
void ELF_FILE::set_elf_id() {
  header_m.e_ident[EI_MAG0] = 0x7f;
  header_m.e_ident[EI_MAG1] = 'E';
  header_m.e_ident[EI_MAG2] = 'L';
  header_m.e_ident[EI_MAG3] = 'F';
  header_m.e_ident[EI_CLASS] = 1;
  header_m.e_ident[EI_VERSION] = 1;
  header_m.e_version = 1;
  header_m.e_ehsize = ELF32_EHDR_SIZE;
}

void ELF_FILE::clear_data() {
  std::memset(&header_m, 0, sizeof header_m);
  header_m.e_ident[EI_MAG0] = 0x7f;
  header_m.e_ident[EI_MAG1] = 'E';
  header_m.e_ident[EI_MAG2] = 'L';
  header_m.e_ident[EI_MAG3] = 'F';
  header_m.e_ident[EI_VERSION] = 1;
  header_m.e_version = 1;
  header_m.e_ehsize = ELF32_EHDR_SIZE;
  header_m.e_phentsize = ELF32_PHDR_SIZE;
  header_m.e_shentsize = ELF32_SHDR_SIZE;
  // The file owns these three tables. A null pointer is fine to delete, and setting each to null
  // afterwards lets the accessors make a fresh table later.
  delete segment_table_m;
  segment_table_m = nullptr;
  delete dynamic_db_m;
  dynamic_db_m = nullptr;
  delete section_table_m;
  section_table_m = nullptr;
  symtab_scn_id_m = 0;
  battr_scn_id_m = 0;
  // Both pointers were obtained through the section table just deleted and would dangle if kept.
  // The two searched flags are reset with them, or a later load would take the earlier fruitless
  // search for its own.
  vx_flags_section_m = nullptr;
  symalias_m = nullptr;
  flags_searched_m = false;
  alias_searched_m = false;
  header_in_segment_m = false;
  gnu_symver_m = false;
  version_counter_m = 1;
  version_tables_loaded_m = false;
}

void ELF_FILE::clear() {
  max_state(0);
  clear_data();
  OBJECT_FILE::clear();
}

// ---------------------------------------------------------------- header

int ELF_FILE::machine() {
  int m = OF_MACHINE_from_ELF(header_m.e_machine);
  // A machine number without a known counterpart is moved above the 16-bit range of e_machine, so
  // it cannot be mistaken for a known machine: 0x1234 comes back as 0x11234.
  return m ? m : header_m.e_machine + 0x10000;
}

int ELF_FILE::machine_endian() {
  unsigned d = header_m.e_ident[EI_DATA];
  // An EI_DATA that is neither 1 nor 2 reads as 0, the same value set_machine_endian() stores
  // after refusing its argument.
  return d == 1 ? 1 : d == 2 ? 2 : 0;
}

void ELF_FILE::set_file_type(int type) {
  max_state(1);
  // The four accepted types are relocatable, executable, shared object and core. Another value is
  // reported and stored as 0, which file_type() also returns for types it does not know.
  if (type >= 1 && type <= 4) {
    header_m.e_type = static_cast<Elf32_Half>(type);
  } else {
    header_m.e_type = 0;
    set_error(OFE_ILLEGAL, "invalid file type");
  }
}

unsigned long ELF_FILE::set_entry_point(unsigned long addr) {
  max_state(1);
  header_m.e_entry = static_cast<Elf32_Addr>(addr);
  return addr;
}

void ELF_FILE::set_machine_endian(int e) {
  max_state(1);
  if (e == 1 || e == 2) {
    header_m.e_ident[EI_DATA] = static_cast<unsigned char>(e);
  } else {
    header_m.e_ident[EI_DATA] = 0;
    set_error(OFE_ILLEGAL, "invalid endian setting");
  }
}

// Adds bits to those already set and returns the resulting word. Replacing a multi-bit field
// therefore takes clear_flags() on its mask first.
uint32_t ELF_FILE::set_flags(uint32_t bits) {
  max_state(1);
  return header_m.e_flags |= bits;
}

uint32_t ELF_FILE::clear_flags(uint32_t bits) {
  max_state(1);
  return header_m.e_flags &= ~bits;
}

void ELF_FILE::set_ei_osabi(unsigned char osabi) {
  max_state(1);
  header_m.e_ident[EI_OSABI] = osabi;
}

// Finds the lowest file offset, not below the given one, that equals the address modulo the
// alignment, as a loadable segment needs for its pages to be mapped. The alignment must be a power
// of two, since it is used as a mask; 0 counts as 1. With offset 0x1234, address 0x8010 and
// alignment 0x1000, the first try is 0x1010, which lies before the offset, so one alignment is
// added: 0x2010.
unsigned long ELF_FILE::align_file_offset(unsigned long offset, unsigned long address, unsigned long alignment) {
  if (alignment == 0) alignment = 1;
  unsigned long m = alignment - 1;
  unsigned long r = (offset & ~m) | (address & m);
  if ((address & m) < (offset & m)) r += alignment;
  return r;
}

// ---------------------------------------------------------------- tables

ELF_SECTION_TABLE* ELF_FILE::alloc_section_table() {
  if (!section_table_m) section_table_m = new ELF_SECTION_TABLE(this);
  return section_table_m;
}

ELF_SECTION_TABLE* ELF_FILE::elf_section_table() { return section_table_m ? section_table_m : alloc_section_table(); }

OF_SECTION_TABLE* ELF_FILE::section_table() { return elf_section_table(); }

ELF_SEGMENT_TABLE* ELF_FILE::alloc_segment_table() {
  if (!segment_table_m) segment_table_m = new ELF_SEGMENT_TABLE(this);
  return segment_table_m;
}

ELF_SEGMENT_TABLE* ELF_FILE::segment_table() { return segment_table_m ? segment_table_m : alloc_segment_table(); }

bool ELF_FILE::has_dynamic_linkage() { return segment_table()->segment_type(PT_DYNAMIC, 0) != nullptr; }

ELF_DYNAMIC_DB* ELF_FILE::dynamic_db() {
  // The guard is shared by all files, not held per file. It is set while a database is constructed
  // and loaded, and a request that would start another one in that time is refused.
  static bool guard = false;
  if (dynamic_db_m) return dynamic_db_m;
  int type = file_type();
  if (type != 2 && type != 3) {
    set_error(OFE_ILLEGAL, "attempt to access dynamic information in an object file that is not executable or a shared object");
    return nullptr;
  }
  if (guard) {
    set_error(OFE_INTERNAL, "recursive call detected to a method that does not support recursive calls");
    return nullptr;
  }
  guard = true;
  // The pointer is stored before load() runs, so a call made for this file during the load gets
  // the database being filled instead of reaching the guard.
  dynamic_db_m = new ELF_DYNAMIC_DB(this);
  if (loaded_from_file()) {
    dynamic_db_m->load();
    dynamic_db_m->delete_duplicate_sections();
    dynamic_db_m->hold_made_sections();
  }
  guard = false;
  return dynamic_db_m;
}

bool ELF_FILE::has_seg_attr_db() { return segment_table()->has_seg_attr_db(); }

ELF_SEG_ATTR_DB* ELF_FILE::seg_attr_db() { return segment_table()->seg_attr_db(); }

bool ELF_FILE::section_seg_attr(OF_SECTION* section, unsigned attr) {
  // A section outside the segments, a null section and a file without segment attributes all
  // answer false rather than report an error.
  if (!section || !has_seg_attr_db()) return false;
  ELF_SEGMENT* s = segment_table()->segment_section(section->id());
  return s && s->seg_attr_tag(attr) != nullptr;
}

OF_SYMBOL_TABLE* ELF_FILE::symbol_table() {
  ELF_SECTION_TABLE* table = elf_section_table();
  // The cached id is checked on each call, because the section may have gone since it was found.
  // Id 0 is the null section in ELF, so it can stand for "not found yet".
  if (symtab_scn_id_m == 0 || symtab_scn_id_m >= table->scnnum() || !table->elf_section(symtab_scn_id_m)) {
    unsigned id = table->lookup_section_by_type(SHT_SYMTAB);
    if (id == 0) {
      // No section has the symbol table type, so one with the usual name is taken before a new one
      // is made. Asking for the symbol table can thus add a section to the file.
      OF_SECTION* s = table->section_name(".symtab");
      if (!s) s = table->new_section(".symtab");
      id = s->id();
    }
    symtab_scn_id_m = id;
  }
  ELF_SECTION* s = table->elf_section(symtab_scn_id_m);
  return s ? s->symbol_table_api() : nullptr;
}

bool ELF_FILE::build_attributes_exist() {
  // Only looks, and never makes a section, unlike build_attributes(). A search that found nothing
  // is not remembered, so a section added later is still seen.
  if (battr_scn_id_m != 0) return true;
  if (!build_attributes_supported()) return false;
  battr_scn_id_m = elf_section_table()->lookup_section_by_type(SHT_VX_ATTRIBUTES);
  return battr_scn_id_m != 0;
}

OF_BUILD_ATTR_TABLE* ELF_FILE::build_attributes() {
  if (!build_attributes_supported()) return nullptr;
  ELF_SECTION_TABLE* table = elf_section_table();
  if (battr_scn_id_m == 0 || battr_scn_id_m >= table->scnnum() || !table->elf_section(battr_scn_id_m)) {
    unsigned id = table->lookup_section_by_type(SHT_VX_ATTRIBUTES);
    // Reached when neither the cached id nor the type leads to a section: the caller gets an empty
    // table in a new section instead of null.
    if (id == 0) id = table->new_section("__VX_build_attributes")->id();
    battr_scn_id_m = id;
  }
  ELF_SECTION* s = table->elf_section(battr_scn_id_m);
  return s ? s->build_attr_table_api() : nullptr;
}

const char* ELF_FILE::vendor() {
  // Asked first because build_attributes() would add a section to a file that has none, and a mere
  // query must not change the file.
  if (!build_attributes_exist()) return "";
  OF_BUILD_ATTR_TABLE* t = build_attributes();
  if (!t) return "";
  for (unsigned i = 0; i < t->vscnnum(); ++i) {
    const char* v = t->vscn(i)->vendor_name();
    // The four names are skipped wherever they stand, so the result is the first other non-empty
    // vendor name, or an empty string when there is none.
    if (v[0] && std::strcmp(v, "aeabi") && std::strcmp(v, "krxabi") && std::strcmp(v, "nivoabi") &&
        std::strcmp(v, "cxa"))
      return v;
  }
  return "";
}

bool ELF_FILE::is_icode_present() {
  // A flag of -1 means not yet determined. The lookup by name runs once and its answer, 0 or 1, is
  // kept in the flag.
  if (icode_present_flag() == -1)
    set_icode_present_flag(elf_section_table()->section_name("__VX_ICODE") ? 1 : 0);
  return icode_present_flag() == 1;
}

bool ELF_FILE::gnu_symver() {
  // The machine database receives the present setting as its starting value, and what it leaves
  // there is stored only when the call returns true. Otherwise the earlier setting stands.
  bool gnu = gnu_symver_m;
  if (machine_db()->elf_gnu_symver(this, &gnu)) gnu_symver_m = gnu;
  return gnu_symver_m;
}

void ELF_FILE::load_version_tables() {
  // An early return leaves the flag unset, so a call made before the file is loaded does not use
  // up the single read.
  if (version_tables_loaded_m || !loaded_from_file() || !gnu_symver()) return;
  // Set before the loop so that a call coming back here while the tables are being read returns at
  // once.
  version_tables_loaded_m = true;
  ELF_SECTION_TABLE* table = elf_section_table();
  for (unsigned i = 1; i < table->scnnum(); ++i)
    if (ELF_SECTION* s = table->elf_section(i)) {
      // The returned tables are not needed here; the accessors are called so that the tables get
      // read.
      if (s->verdef_type()) s->verdef_table_api();
      else if (s->verneed_type()) s->verneed_table_api();
    }
}

bool ELF_FILE::vx_sh_flags_supported() { return machine_db()->elf_supports_vx_sh_flags(); }
uint32_t ELF_FILE::vx_sh_flags_type() { return machine_db()->elf_vx_sh_flags_type(); }
bool ELF_FILE::symalias_supported() { return machine_db()->elf_supports_vx_symalias(); }
uint32_t ELF_FILE::symalias_type() { return machine_db()->elf_symalias_type(); }

ELF_SECTION* ELF_FILE::vx_sh_flags_section(bool create) {
  if (vx_flags_section_m) return vx_flags_section_m;
  // A failed search is remembered for callers that only look. With create the search runs again,
  // so a section added in the meantime is found rather than doubled.
  if ((flags_searched_m && !create) || !vx_sh_flags_supported()) return nullptr;
  ELF_SECTION_TABLE* table = elf_section_table();
  // The lookup is given a test to apply to sections instead of a fixed type number, since that
  // number is for the machine database to say.
  unsigned id = table->lookup_section_by_type(&ELF_SECTION::vx_sh_flags_type);
  flags_searched_m = true;
  if (id) vx_flags_section_m = table->elf_section(id);
  else if (create) vx_flags_section_m = static_cast<ELF_SECTION*>(table->new_section(".VX.section.flags"));
  return vx_flags_section_m;
}

ELF_VX_FLAGS_TABLE* ELF_FILE::vx_sh_flags_api(bool create) {
  ELF_SECTION* s = vx_sh_flags_section(create);
  return s ? s->vx_sh_flags_api() : nullptr;
}

ELF_SYMALIAS_TABLE* ELF_FILE::symalias_table(bool create) {
  if (symalias_m) return symalias_m;
  // Follows the same rule as vx_sh_flags_section(), but what is cached is the table inside the
  // section, not the section.
  if ((alias_searched_m && !create) || !symalias_supported()) return nullptr;
  ELF_SECTION_TABLE* table = elf_section_table();
  unsigned id = table->lookup_section_by_type(&ELF_SECTION::symalias_type);
  alias_searched_m = true;
  ELF_SECTION* s = nullptr;
  if (id) s = table->elf_section(id);
  else if (create) s = static_cast<ELF_SECTION*>(table->new_section(".VX.symbol.alias"));
  if (s) symalias_m = s->symalias_api();
  return symalias_m;
}

// Must be called before the section or its alias table goes, or the cached pointers would outlive
// them. Pointers to other sections are left as they are. The searched flags stay set, so a later
// lookup without create returns null at once.
void ELF_FILE::forget_section(ELF_SECTION* section, ELF_SYMALIAS_TABLE* alias) {
  if (vx_flags_section_m == section) vx_flags_section_m = nullptr;
  if (alias && symalias_m == alias) symalias_m = nullptr;
}

bool ELF_FILE::generate_section_headers() {
  // A relocatable file has section headers whatever the setting says, since a linker works from
  // them. The stored choice counts only for the other types.
  return file_type() == 1 || elf_section_table()->generate_section_headers();
}

void ELF_FILE::set_generate_section_headers(bool on) { elf_section_table()->set_generate_section_headers(on); }

// ---------------------------------------------------------------- load

int ELF_FILE::load(const OF_FILE_HANDLE& handle) {
  // The handle may be the file's own, passed back in for a reload, in which case there is nothing
  // to copy.
  if (&handle != &file_handle_m) file_handle_m = handle;
  if (file_length() < ELF32_EHDR_SIZE) {
    set_error(OFE_CORRUPT, "file of %lu bytes is too short to hold an ELF header", file_length());
    return -1;
  }
  if (handle.endianness != 1 && handle.endianness != 2) {
    // The byte order comes from the handle. The identification bytes are read here only to show
    // the offending value in the message.
    unsigned char data = 0;
    DATA_MAP ident;
    get_file_data(ident, 0, EI_NIDENT);
    ident.seek(EI_DATA);
    data = ident.UINT8_read();
    set_error(OFE_CORRUPT, "ELF byte order (EI_DATA) %u is neither little (1) nor big endian (2)", static_cast<unsigned>(data));
    return -1;
  }
  DATA_MAP map;
  get_file_data(map, 0, ELF32_EHDR_SIZE);
  map.set_endian(handle.endianness == 2 ? 2 : 1);
  // Swapping is needed when the file and the host differ in byte order, for instance a big-endian
  // file on a little-endian host.
  bool swap = host_endian() != static_cast<unsigned long>(handle.endianness == 1 ? 1 : 2);
  read_Elf32_Ehdr(map, header_m, swap);
  if (header_m.e_ident[EI_CLASS] != 1) {
    set_error(OFE_FORMAT, "ELF class %u is not supported; only 32-bit ELF files can be read",
              static_cast<unsigned>(header_m.e_ident[EI_CLASS]));
    return -1;
  }
  unsigned long count = header_m.e_shnum;
  // A file of 70000 sections, too many for the 16-bit e_shnum, stores 0 there and 70000 in section
  // 0. An e_shoff of 0 means there is no section header table, so the count stays 0. The offset is
  // compared with the file length before the subtraction, which would otherwise wrap to a huge
  // value and let the check pass.
  if (count == 0 && header_m.e_shoff != 0) {
    // Extended section numbering: the count is in section 0's sh_size.
    if (header_m.e_shentsize < ELF32_SHDR_SIZE || header_m.e_shoff > file_length() ||
        file_length() - header_m.e_shoff < header_m.e_shentsize) {
      set_error(OFE_CORRUPT, "section header 0 at offset 0x%lx lies outside the file",
                static_cast<unsigned long>(header_m.e_shoff));
      return -1;
    }
    DATA_MAP sh0;
    get_file_data(sh0, header_m.e_shoff, header_m.e_shentsize);
    Elf32_Shdr h;
    read_Elf32_Shdr(sh0, h, swap);
    count = h.sh_size;
  }
  if (elf_section_table()->load(header_m.e_shoff, header_m.e_shentsize, count) < 0) return -1;
  if (segment_table()->load(header_m.e_phoff, header_m.e_phentsize, header_m.e_phnum) < 0) return -1;
  return 0;
}

// ---------------------------------------------------------------- states

int ELF_FILE::progress_to_state(int target) {
  if (state() >= target) return 0;
  // Runs the one step that belongs to the target and none of the lower ones, so the caller must
  // have taken those already, in order. A non-zero result stops the save.
  switch (target) {
    case 1: return lock_elf_file();
    case 2: return format_elf_file();
    case 3: return save_elf_file();
    default: return 0;
  }
}

int ELF_FILE::revert_to_state(int target) {
  if (target == 0) return reopen_elf_file();
  return 0;
}

int ELF_FILE::load_and_clear_string_table() {
  std::set<std::string> keep, clear;
  segment_table()->load_all_segments_into_mem();
  ELF_SECTION_TABLE* table = elf_section_table();
  unsigned long shstrndx = table->shstrndx();
  std::vector<ELF_SECTION*> to_clear;
  for (unsigned i = 0; i < table->scnnum(); ++i) {
    ELF_SECTION* s = table->elf_section(i);
    // Sections without a link are passed over, and so are links to the section name table, whose
    // strings are not rebuilt here.
    if (!s || s->sh_link() == 0 || s->sh_link() == shstrndx) continue;
    ELF_SECTION* t = table->elf_section(s->sh_link());
    if (!t || !t->strtab_type()) continue;
    // Bytes in a segment may be in use at fixed places in memory, so a string table stays whole if
    // it or a section linked to it lies in a segment. A .strtab used only by an unloaded .symtab
    // can be emptied, while a .dynstr in a segment is kept.
    if (s->in_segment() || t->in_segment()) {
      keep.insert(t->name());
    } else if (s->rebuilds_linked_strings() && clear.insert(t->name()).second) {
      to_clear.push_back(t);
    }
  }
  // Emptying waits until all sections have been seen, because a section late in the table may
  // still require keeping a string table that an earlier one queued. Keeping wins.
  for (ELF_SECTION* t : to_clear)
    if (!keep.count(t->name()))
      if (ELF_STRING_TABLE* st = t->string_table_api()) st->clear();
  return 0;
}

int ELF_FILE::lock_elf_file() {
  max_state(0);
  // The dynamic linking information, read here on its first use, may find tables the file cannot
  // hold (headers that count more than it has): such a file is never saved, and the lock stops
  // before any table changes.
  const bool lost_before = data_lost_m;
  if (segment_table()->segment_type(PT_DYNAMIC, 0)) dynamic_db();
  // Only a loss that this reading uncovers stops the lock here; the flag's earlier value is
  // compared so that the two can be told apart.
  if (data_lost_m && !lost_before) return -1;
  if (dynamic_db_m && dynamic_db_m->has_uncarried_edits()) {
    set_error(OFE_ILLEGAL, "%s", dynamic_db_m->uncarried_text().c_str());
    return -1;
  }
  // The sections the caller deleted go before the dynamic linking information locks, as they go
  // when it is first read: a dynamic symbol whose section went is undefined when the symbols are
  // put in order (the GNU hash table holds the defined ones only, behind all others), in every
  // save of the model as in its first.
  if (dynamic_db_m) elf_section_table()->purge_deleted_sections();
  // The version indexes this lock gives are its own.
  version_renumbering_m = VERSION_RENUMBERING();
  // The string tables are emptied before the tables that use them lock, so strings no longer used
  // do not stay behind when those tables put theirs back.
  load_and_clear_string_table();
  if (has_seg_attr_db())
    if (ELF_SEG_ATTR_DB* db = seg_attr_db()) db->set_state(1);
  if (dynamic_db_m) dynamic_db_m->set_state(1);
  if (elf_section_table()->set_state(1) != 0) return -1;
  if (segment_table()->set_state(1) != 0) return -1;
  set_elf_id();
  int e = machine_endian();
  header_m.e_ident[EI_DATA] = static_cast<unsigned char>(e == 1 || e == 2 ? e : 0);
  header_m.e_ehsize = ELF32_EHDR_SIZE;
  // The sizes and counts are taken after both tables have locked, since locking may still change
  // how many entries they hold.
  header_m.e_phentsize = static_cast<Elf32_Half>(segment_table()->program_header_size());
  header_m.e_phnum = static_cast<Elf32_Half>(segment_table()->segnum());
  header_m.e_shentsize = static_cast<Elf32_Half>(elf_section_table()->section_header_size());
  unsigned n = elf_section_table()->scnnum();
  // Section indexes from 0xff00 up are reserved in ELF. Up to 0xfeff (65279) sections the count is
  // stored directly; from 65280 on it is 0, the sign for extended numbering that load() also
  // follows.
  header_m.e_shnum = static_cast<Elf32_Half>(n <= 0xfeff ? n : 0);
  return 0;
}

int ELF_FILE::format_elf_file() {
  max_state(1);
  // The layout is made on a plan of its own and the whole file judged on it; the model takes the
  // plan only when the check accepts it and the layout reported no error. A refused save applies
  // nothing: the model is as it was before the save, and the next save starts from there.
  const unsigned long errors = serious_errors_m;
  ELF_LAYOUT plan(this);
  // The image is checked only if the layout succeeded. The error count is compared last, to catch
  // an error that was reported by a call whose return value did not show it.
  if (lay_out(plan) != 0 || check_file_image(plan) != 0 || serious_errors_m != errors) return -1;
  plan.apply();
  if (segment_table()->set_state(2) != 0) return -1;
  if (elf_section_table()->set_state(2) != 0) return -1;
  return 0;
}

int ELF_FILE::lay_out(ELF_LAYOUT& plan) {
  // The order matters: added segments, grown sections and the program header table claim their
  // places first, and the segments and remaining sections are then laid out with those places
  // known.
  segment_table()->hold_added_segments(plan);
  if (dynamic_db_m && dynamic_db_m->place_grown_sections(plan) != 0) return -1;
  if (segment_table()->place_program_header_table(plan) != 0) return -1;
  // When a segment holds the file header, the layout starts at offset 0 so that the segment can
  // cover it. Otherwise the first free byte is the one after the header.
  unsigned long offset = header_in_segment_m ? 0 : header_m.e_ehsize;
  offset = segment_table()->format_segments(plan, offset);
  offset = elf_section_table()->format_sections(plan, offset);
  // The header tables start on 4-byte boundaries (their records hold 4-byte words); a program
  // header table that a loadable segment holds stays in it.
  if (!plan.phdr_in_segment && !segment_table()->place_held_program_headers(plan))
    offset = segment_table()->format_program_headers(plan, (offset + 3) & ~3ul);
  // Rounds up to a multiple of 4: 0x1235 becomes 0x1238, and 0x1238 stays.
  offset = elf_section_table()->format_section_headers(plan, (offset + 3) & ~3ul);
  // Comes after all placement because dynamic entries hold addresses and sizes that are settled
  // only now.
  if (dynamic_db_m) dynamic_db_m->format_dynamic_db(plan);
  // The offset reached last is the end of the file, the limit check_extents() holds sections and
  // segments to.
  plan.file_length = offset;
  return 0;
}

int ELF_FILE::check_file_image(const ELF_LAYOUT& plan) {
  // Every part runs, each fault reported; the first report is the one the caller reads first, so
  // the parts that name what an edit moved come first: loaded sections over one another, what a
  // loader reads; then the rest of the file's bytes and its extents.
  int result = check_file_bytes(plan, true);
  // The two calls of check_file_bytes() divide the overlaps between them by their second argument,
  // so running it twice does not report a pair twice.
  if (check_loader_view(plan) != 0) result = -1;
  if (check_file_bytes(plan, false) != 0) result = -1;
  if (check_extents(plan) != 0) result = -1;
  return result;
}

int ELF_FILE::check_file_bytes(const ELF_LAYOUT& plan, bool loaded) {
  // Everything written into the file, where the layout puts it: the header tables, each section
  // with bytes (whatever its flags), and the bytes segments write themselves.
  struct PIECE {
    std::string what;
    // Ranges are half open: last is the first byte after the piece, so a piece starting exactly
    // there touches it without overlapping. 64 bits keep the sum of a 32-bit offset and size from
    // wrapping.
    uint64_t first, last;
    bool loaded;  // an allocated section
  };
  std::vector<PIECE> pieces;
  auto add = [&pieces](std::string what, uint64_t first, uint64_t size, bool loaded = false) {
    // Empty pieces are left out, as they write nothing and may share an offset with anything.
    if (size) pieces.push_back(PIECE{std::move(what), first, first + size, loaded});
  };
  add("the file header", 0, header_m.e_ehsize);
  ELF_SEGMENT_TABLE* segments = segment_table();
  add("the program header table", plan.phdr_offset, uint64_t(segments->segnum()) * segments->program_header_size());
  ELF_SECTION_TABLE* table = elf_section_table();
  add("the section header table", plan.shdr_offset, uint64_t(table->scnnum()) * table->section_header_size());
  for (unsigned i = 1; i < table->scnnum(); ++i) {
    ELF_SECTION* s = table->elf_section(i);
    // A section without bytes in the file, such as .bss, has a size but takes no room here.
    if (s && s->initialized())
      add(std::string("section \"") + s->name() + "\"", plan.section(s).offset, s->section_header().sh_size,
          s->allocated());
  }
  for (unsigned i = 0; i < segments->segnum(); ++i) {
    ELF_SEGMENT* g = segments->segment(i);
    if (!g) continue;
    std::string what = "segment " + std::to_string(g->id()) + " (" + g->p_type_name(g->type()) + ")";
    if (g->has_objects()) what = "the bytes " + what + " keeps between its sections";
    for (const ELF_SEGMENT::OWN_BYTES& b : g->own_bytes(plan)) add(what, b.first, b.last - b.first);
  }
  // Once sorted by start, one pass finds the overlaps. The stable sort keeps pieces with the same
  // start in the order they were added, so messages come out the same each time.
  std::stable_sort(pieces.begin(), pieces.end(), [](const PIECE& a, const PIECE& b) { return a.first < b.first; });
  int result = 0;
  const PIECE* reach = nullptr;  // the piece reaching furthest so far
  for (const PIECE& p : pieces) {
    if (reach && p.first < reach->last && (reach->loaded && p.loaded) == loaded) {
      set_error(OFE_CORRUPT,
                "%s (file offsets 0x%llx to 0x%llx) and %s (0x%llx to 0x%llx) overlap: one would overwrite the other; "
                "the file is not saved",
                reach->what.c_str(), static_cast<unsigned long long>(reach->first),
                static_cast<unsigned long long>(reach->last), p.what.c_str(), static_cast<unsigned long long>(p.first),
                static_cast<unsigned long long>(p.last));
      result = -1;
    }
    // Comparing with the direct neighbour alone would miss overlaps. With pieces 0x00 to 0x100,
    // 0x10 to 0x20 and 0x80 to 0x90, the third clears the second but lies inside the first, which
    // is still the furthest reaching.
    if (!reach || p.last > reach->last) reach = &p;
  }
  return result;
}

int ELF_FILE::check_loader_view(const ELF_LAYOUT& plan) {
  // The ranges come from the plan, not from the sections, because the model does not take the new
  // addresses until the plan is applied.
  int result = check_memory_overlaps([&plan](OF_SECTION* s) { return plan.memory(static_cast<ELF_SECTION*>(s)); });
  if (segment_table()->check_segment_images(plan) != 0) result = -1;
  if (dynamic_db_m && check_dynamic_entries(plan) != 0) result = -1;
  if (dynamic_db_m && dynamic_db_m->check_lazy_binding_slots() != 0) result = -1;
  return result;
}

int ELF_FILE::check_extents(const ELF_LAYOUT& plan) {
  const uint64_t top = 1ull << 32, file_end = plan.file_length;
  int result = 0;
  auto wraps = [&](const char* what, const char* name, const char* kind, uint64_t first, uint64_t size, uint64_t limit) {
    // A range may end exactly at the limit: address 0xfffff000 with size 0x1000 ends at 2^32 and
    // passes, one byte more is refused. The sum is made in 64 bits, so it cannot wrap and look
    // small.
    if (first + size <= limit) return;
    set_error(OFE_CORRUPT, "%s \"%s\" would take %s 0x%llx to 0x%llx, past 0x%llx: the layout is refused", what, name,
              kind, static_cast<unsigned long long>(first), static_cast<unsigned long long>(first + size),
              static_cast<unsigned long long>(limit));
    result = -1;
  };
  ELF_SECTION_TABLE* table = elf_section_table();
  for (unsigned i = 1; i < table->scnnum(); ++i) {
    ELF_SECTION* s = table->elf_section(i);
    if (!s || s->null_type()) continue;
    const ELF_LAYOUT::SECTION& at = plan.section(s);
    const uint64_t size = s->section_header().sh_size;
    if (s->allocated()) wraps("section", s->name(), "addresses", at.addr, size, top);
    // An empty section writes nothing, so its offset is not held to the end of the file.
    if (s->initialized() && size != 0) wraps("section", s->name(), "file offsets", at.offset, size, file_end);
  }
  ELF_SEGMENT_TABLE* segments = segment_table();
  for (unsigned i = 0; i < segments->segnum(); ++i) {
    ELF_SEGMENT* g = segments->segment(i);
    if (!g) continue;
    const Elf32_Phdr& p = plan.segment(g).header;
    char name[32];
    std::snprintf(name, sizeof name, "%u", i);
    // Memory ranges are judged for loadable segments only, while file ranges are judged for all
    // types.
    if (p.p_type == PT_LOAD) wraps("segment", name, "addresses", p.p_vaddr, p.p_memsz, top);
    wraps("segment", name, "file offsets", p.p_offset, p.p_filesz, file_end);
  }
  // A length of exactly 2^32 is refused too, since a 32-bit word holds at most 0xffffffff.
  if (file_end >= top) {
    set_error(OFE_CORRUPT, "the file would be 0x%llx bytes long, more than its 32-bit offsets reach: the layout is refused",
              static_cast<unsigned long long>(file_end));
    result = -1;
  }
  return result;
}

int ELF_FILE::check_dynamic_entries(const ELF_LAYOUT& plan) {
  ELF_DYNAMIC_DB* db = dynamic_db_m;
  ELF_SECTION* dsec = db->elf_section(ELF_DYNAMIC_DB::SLOT_DYNAMIC);
  ELF_DYNAMIC_TABLE* t = dsec ? dsec->dynamic_table_api() : nullptr;
  if (!t) return 0;
  std::map<int32_t, ELF_DYNAMIC*> last;
  // When a tag occurs more than once, the later entry replaces the earlier, so the checks below
  // judge the last one.
  for (uint32_t i = 0; i < t->dynnum(); ++i)
    if (ELF_DYNAMIC* d = t->dynamic(i)) last[d->tag()] = d;
  // Gives the value the plan would write for the tag, not the one the model holds now. False means
  // there is no such entry, and v is left untouched.
  auto value = [&last, &plan](int32_t tag, uint64_t* v) {
    auto it = last.find(tag);
    if (it == last.end()) return false;
    *v = plan.dynamic_value(it->second);
    return true;
  };
  ELF_SECTION_TABLE* table = elf_section_table();
  // Dynamic information that is not allocated has no addresses, so its tables are matched by file
  // offset instead.
  const bool by_address = db->allocated();
  auto position = [by_address, &plan](ELF_SECTION* s) {
    return static_cast<uint64_t>(by_address ? plan.section(s).addr : plan.section(s).offset);
  };
  int result = 0;
  // Each table as large as its size entry says: the section there and the sections of its kind
  // that continue it without a gap (the relocations of the procedure linkage table after the other
  // dynamic relocations).
  static const struct {
    int32_t where, size;
  } pairs[] = {{DT_STRTAB, DT_STRSZ},           {DT_REL, DT_RELSZ},
               {DT_RELA, DT_RELASZ},            {DT_JMPREL, DT_PLTRELSZ},
               {DT_INIT_ARRAY, DT_INIT_ARRAYSZ}, {DT_FINI_ARRAY, DT_FINI_ARRAYSZ},
               {DT_PREINIT_ARRAY, DT_PREINIT_ARRAYSZ}};
  for (const auto& p : pairs) {
    uint64_t at = 0, size = 0;
    // A table is judged only when both its place and its size are given.
    if (!value(p.where, &at) || !value(p.size, &size)) continue;
    ELF_SECTION* first = nullptr;
    uint64_t extent = 0;
    for (unsigned i = 1; i < table->scnnum(); ++i) {
      ELF_SECTION* s = table->elf_section(i);
      if (!s || s->null_type() || s->allocated() != by_address || position(s) != at) continue;
      uint64_t run_end = at + s->section_header().sh_size;
      // Sections may stand in the table in any order, so passes repeat until one adds nothing. If
      // relocations at 0x1000 take 0x40 bytes and more of the same type follow at 0x1040 with
      // 0x20, the run is 0x60 bytes long, and a size entry up to that is accepted.
      for (bool grew = true; grew;) {
        grew = false;
        for (unsigned j = 1; j < table->scnnum(); ++j) {
          ELF_SECTION* c = table->elf_section(j);
          // Empty sections must not count: one lying at the end of the run would match again on
          // every pass without moving it, and the loop would not end.
          if (c && c != s && c->type() == s->type() && c->allocated() == by_address && position(c) == run_end &&
              c->section_header().sh_size) {
            run_end += c->section_header().sh_size;
            grew = true;
          }
        }
      }
      // Several sections can start at the same place, an empty one beside a full one for example.
      // The longest run is the one the size is held against.
      if (!first || run_end - at > extent) {
        first = s;
        extent = run_end - at;
      }
    }
    // Only a size beyond the run is a fault, since a loader would read past the table. A smaller
    // size passes, and a place where no section starts is not judged by this check.
    if (first && size > extent) {
      set_error(OFE_CORRUPT, "dynamic entry %s says 0x%lx bytes, but section \"%s\" at 0x%lx holds 0x%lx",
                last[p.size]->tag_info()->d_tag_name, static_cast<unsigned long>(size), first->name(),
                static_cast<unsigned long>(at), static_cast<unsigned long>(extent));
      result = -1;
    }
  }
  if (!by_address) return result;
  // The tables the dynamic linking information places are read by a loader from memory: each lies
  // where a loadable segment maps bytes of the file.
  ELF_SEGMENT_TABLE* segments = segment_table();
  for (unsigned k = 0; k < ELF_DYNAMIC_DB::SLOT_COUNT; ++k) {
    ELF_SECTION* s = db->elf_section(k);
    if (!s || !s->allocated() || !s->initialized() || s->section_header().sh_size == 0) continue;
    const uint64_t lo = plan.section(s).addr, hi = lo + s->section_header().sh_size;
    bool mapped = false;
    for (unsigned i = 0; i < segments->segnum() && !mapped; ++i) {
      ELF_SEGMENT* g = segments->segment(i);
      const Elf32_Phdr* p = g ? &plan.segment(g).header : nullptr;
      // One segment must cover the whole section within p_filesz; the memory beyond that is
      // zero-filled, not read from the file. With p_vaddr 0x8000, p_filesz 0x200 and p_memsz
      // 0x1000, a section at 0x8300 is in memory but its contents would be missing.
      mapped = p && p->p_type == PT_LOAD && lo >= p->p_vaddr && hi <= uint64_t(p->p_vaddr) + p->p_filesz;
    }
    if (mapped) continue;
    set_error(OFE_CORRUPT,
              "section \"%s\" (addresses 0x%llx to 0x%llx) holds dynamic linking information, but no loadable segment "
              "maps it from the file: a loader would not find it; the file is not saved",
              s->name(), static_cast<unsigned long long>(lo), static_cast<unsigned long long>(hi));
    result = -1;
  }
  // The places the dynamic entries name that no table of the database is (the code run at start
  // and exit, the arrays of such code, the global offset table): each names the section that lay
  // there when the file was read, which must still lie there.
  static const int32_t places[] = {DT_PLTGOT, DT_INIT, DT_FINI, DT_INIT_ARRAY, DT_FINI_ARRAY, DT_PREINIT_ARRAY};
  for (int32_t tag : places) {
    uint64_t at = 0;
    // An entry that is absent or holds 0 names no place, so there is nothing to follow.
    if (!value(tag, &at) || at == 0) continue;
    for (unsigned i = 1; i < table->scnnum(); ++i) {
      ELF_SECTION* s = table->elf_section(i);
      // Only sections that were read from the file and have moved matter here: an address into one
      // that stayed is still right.
      if (!s || !s->read_from_file() || !s->takes_memory() || plan.section(s).addr == s->loaded_addr()) continue;
      // The entry is at fault if it still points into the range the section had when read. With a
      // section moved from 0x8000 (size 0x40) to 0x9000, an entry of 0x8010 is reported, while one
      // already updated to 0x9010 lies outside the old range and passes.
      if (at < s->loaded_addr() || at >= uint64_t(s->loaded_addr()) + s->loaded_size()) continue;
      set_error(OFE_CORRUPT,
                "dynamic entry %s names address 0x%llx in section \"%s\", which now lies at 0x%lx: a loader would "
                "find something else there; the file is not saved",
                last[tag]->tag_info()->d_tag_name, static_cast<unsigned long long>(at), s->name(),
                static_cast<unsigned long>(plan.section(s).addr));
      result = -1;
    }
  }
  return result;
}

int ELF_FILE::save_elf_file() {
  min_state(2);
  DATA_MAP map;
  // The header is written as it stands in memory, converted to the file's byte order, so its
  // counts and offsets must be final before this step. The sections and segments then write their
  // own bytes.
  write_Elf32_Ehdr(map, header_m, swap_control_data());
  put_file_data(map, 0);
  if (elf_section_table()->set_state(3) != 0) return -1;
  if (segment_table()->set_state(3) != 0) return -1;
  return 0;
}

int ELF_FILE::reopen_elf_file() {
  // Returns the tables to their editable state without touching the header or the contents read so
  // far. The dynamic database is reset only if it exists, so reopening does not cause it to be
  // read.
  elf_section_table()->reset_state(0);
  segment_table()->reset_state(0);
  if (dynamic_db_m) dynamic_db_m->reset_state(0);
  return 0;
}

}  // namespace OFE
