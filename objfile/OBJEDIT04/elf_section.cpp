/*
 * Reads, edits, renumbers, lays out, writes and dumps the sections of a 32-bit ELF file. The
 * table's load() notes where the headers lie, and load_section_into_mem() later builds a section
 * from its header, its data and its name. Locking (state 1) purges deleted sections, fixes the
 * order, translates the indexes that refer to sections, has the typed tables write themselves into
 * their sections, and stores the names. format_sections() and format_section_headers() then enter
 * file offsets in a layout plan, and state 3 writes the header table followed by the section data.
 * Indexes taken before the lock are stale after it unless they went through the translation map.
 */
#include "objfile/OBJEDIT04/elf_section.h"

#include <cstdio>
#include <cstring>

#include "base/DATA_MAP/data_map.h"
#include "base/FILEIO/fhm.h"
#include "base/CONTAINERS/text_table.h"
#include "base/XML/xmlgen.h"
#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/elf_layout.h"
#include "objfile/OBJEDIT04/elf_segment.h"
#include "objfile/OBJEDIT04/dyn_db.h"
#include "objfile/OBJEDIT04/elf_strtab.h"
#include "objfile/OBJEDIT04/elf_reloc.h"
#include "objfile/OBJEDIT04/elf_symbol.h"
#include "objfile/OBJEDIT04/of_build_attr.h"
#include "objfile/OBJEDIT04/of_group.h"
#include "objfile/OBJEDIT04/of_reloc.h"
#include "objfile/OBJEDIT04/of_xmltags.h"

namespace OFE {

// ================================================================ interface checks

ELF_SECTION* OF_SECTION::ELF_api() {
  // The cast holds because an ELF table's alloc_section() makes ELF_SECTION objects. For another
  // format the error is set on the file and the caller gets nullptr, which it has to test.
  if (ofile_m->format() == OFF_ELF) return static_cast<ELF_SECTION*>(this);
  ofile_m->set_error(OFE_CORRUPT, "attempting to get ELF interface for non-ELF file");
  return nullptr;
}

ELF_SECTION_TABLE* OF_SECTION_TABLE::ELF_api() {
  if (ofile_m->format() == OFF_ELF) return static_cast<ELF_SECTION_TABLE*>(this);
  ofile_m->set_error(OFE_CORRUPT, "attempting to get ELF interface for non-ELF file");
  return nullptr;
}

// ================================================================ ELF_SECTION

ELF_SECTION::ELF_SECTION(ELF_SECTION_TABLE* table, unsigned id) : OF_SECTION(table, id) {}

// Frees the string table and the other typed tables, which belong to the section; pointers
// obtained from the api methods end here.
ELF_SECTION::~ELF_SECTION() { clear_data(); }

ELF_FILE* ELF_SECTION::efile() const { return static_cast<ELF_FILE*>(ofile_m); }
ELF_SECTION_TABLE* ELF_SECTION::elf_table() const { return static_cast<ELF_SECTION_TABLE*>(section_table_m); }

// An all-zero header has type 0, SHT_NULL, which lock_section_ordering() looks for in section 0.
// Extended numbering may later put a section count in its sh_size and a string table index in its
// sh_link.
void ELF_SECTION::set_null() {
  max_state(1);
  std::memset(&header_m, 0, sizeof header_m);
}

// Adds bits to those already set and returns the resulting flags, as clear_flags() does after
// removing bits; neither replaces the whole word.
uint32_t ELF_SECTION::set_flags(uint32_t bits) {
  max_state(1);
  return header_m.sh_flags |= bits;
}

uint32_t ELF_SECTION::clear_flags(uint32_t bits) {
  max_state(1);
  return header_m.sh_flags &= ~bits;
}

void ELF_SECTION::set_type(uint32_t type) {
  max_state(1);
  header_m.sh_type = type;
}

void ELF_SECTION::set_sh_link(uint32_t v) {
  max_state(1);
  header_m.sh_link = v;
}

void ELF_SECTION::set_sh_info(uint32_t v) {
  max_state(1);
  header_m.sh_info = v;
}

void ELF_SECTION::set_entsize(uint32_t v) {
  max_state(1);
  header_m.sh_entsize = v;
}

void ELF_SECTION::set_run_addr(unsigned long addr) {
  max_state(1);
  header_m.sh_addr = static_cast<Elf32_Addr>(addr);
}

void ELF_SECTION::set_load_addr(unsigned long addr) {
  max_state(1);
  load_addr_m = static_cast<uint32_t>(addr);
}

unsigned long ELF_SECTION::load_addr() {
  // The segments say whether one places the section: read them, if nothing has yet (they find
  // their sections where the file had them).
  ELF_SEGMENT_TABLE* st = efile()->segment_table();
  st->load_all_segments_into_mem();
  std::vector<const Elf32_Phdr*> headers;
  // A section outside the segments leaves this list empty, since the loop condition tests
  // in_segment_m as well.
  for (unsigned i = 0; in_segment_m && i < st->segnum(); ++i) headers.push_back(st->program_header(i));
  ELF_SEGMENT* holder = in_segment_m ? st->loadable_holder(id()) : nullptr;
  return load_addr_at(header_m.sh_addr, headers, holder ? &holder->program_header() : nullptr);
}

// Maps a run address to a load address through the first PT_LOAD header whose memory holds it.
// With p_vaddr 0x1000, p_paddr 0x8000 and p_memsz 0x200, run address 0x1010 gives 0x8010. The
// range test subtracts rather than adding p_vaddr and p_memsz, so a segment that ends at the top
// of the 32-bit space does not wrap.
uint32_t ELF_SECTION::load_addr_at(uint32_t run, const std::vector<const Elf32_Phdr*>& headers,
                                   const Elf32_Phdr* holder) const {
  if (in_segment_m) {
    for (const Elf32_Phdr* p : headers)
      if (p && p->p_type == PT_LOAD && run >= p->p_vaddr && run - p->p_vaddr < p->p_memsz)
        return static_cast<uint32_t>(run + p->p_paddr - p->p_vaddr);
    // An address just past the segment's memory fails the test above: 0x1200 in a segment of 0x200
    // bytes at 0x1000, as for an empty section at its end. The segment that holds the section
    // still maps it by the same distance.
    if (holder && run >= holder->p_vaddr) return static_cast<uint32_t>(run + holder->p_paddr - holder->p_vaddr);
  }
  // Zero stands for "no load address set", and the section then loads where it runs.
  return load_addr_m ? load_addr_m : run;
}

// Answers for the run address passed in, not for sh_addr, so a placement can be examined before
// the header is changed. A load address that was set explicitly makes the last field false even
// where the loaded extent is kept.
OF_SECTION::MEMORY ELF_SECTION::memory_at(uint32_t run, const std::vector<const Elf32_Phdr*>& headers) const {
  const bool as_read = keeps_loaded_extent_at(run);
  return MEMORY{run, load_addr_at(run, headers), as_read, as_read && load_addr_m == 0};
}

void ELF_SECTION::set_align(unsigned long alignment) {
  max_state(1);
  // A power of two shares no bit with its predecessor: 16 & 15 is 0, but 12 & 11 is 8. Zero would
  // pass that test, so it is refused separately. The upper bound matters where unsigned long has
  // 64 bits: 0x100000000 would be cut to 0 in the 32-bit header field.
  if (alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment > 0xffffffffu) {
    ofile_m->set_error(OFE_ILLEGAL, "only powers of 2 are valid alignment values");
    return;
  }
  header_m.sh_addralign = static_cast<Elf32_Word>(alignment);
}

void ELF_SECTION::set_allocated(bool on) {
  if (on)
    set_flags(SHF_ALLOC);
  else
    clear_flags(SHF_ALLOC);
}

// Takes type and flags from the named special section but leaves sh_entsize alone. Flags the
// section already had survive unless they are in clear_bits, which is why the clearing comes last:
// flags 0x6 given the .bss preset become 0x7, and without SHF_EXECINSTR 0x3. A model without a row
// changes nothing.
void ELF_SECTION::apply_preset(const char* model, uint32_t clear_bits) {
  max_state(1);
  const ELF_SPECIAL_SECTION* row = elf_table()->special_section(model);
  if (!row) return;
  header_m.sh_flags |= row->sh_flags;
  header_m.sh_type = row->sh_type;
  header_m.sh_flags &= ~clear_bits;
}

void ELF_SECTION::set_bss() { apply_preset(".bss", SHF_EXECINSTR); }
void ELF_SECTION::set_data() { apply_preset(".data", SHF_EXECINSTR); }
void ELF_SECTION::set_exec() { apply_preset(".text", SHF_WRITE); }
// The .data preset sets SHF_WRITE, so the flag has to be cleared after it; in the other order the
// section would end up writable.
void ELF_SECTION::set_const_data() {
  set_data();
  clear_flags(SHF_WRITE);
}

// For a section with data the map is the authority, and sh_size may lag behind it until
// lock_section() copies the size over. Code that needs the current size should ask here and not
// read the header.
unsigned long ELF_SECTION::size() { return initialized() ? raw_data_m.size() : header_m.sh_size; }

// Resizes the data map or, for a section without data in the file, just the number in the header.
// In the first case sh_size is left for lock_section() to bring up to date.
void ELF_SECTION::set_size(unsigned long n) {
  max_state(0);
  if (initialized()) {
    if (n > raw_data_m.size()) {
      // The data grow with zero bytes that only memory holds: an edit, which no unload drops.
      raw_data_m.set_min_size(static_cast<uint32_t>(n));
      raw_data_m.set_flag(DATA_MAP::F_MODIFIED);
    } else {
      raw_data_m.set_size(static_cast<uint32_t>(n));
    }
  } else {
    header_m.sh_size = static_cast<Elf32_Word>(n);
  }
}

// Which header fields hold section indexes, by what they mean. sh_link names a section in every
// section of the standard and OS-specific types (string tables of symbol tables, symbol tables of
// relocations, hashes and version sections, and for the rest a linked section or none, as .stab names
// .stabstr), and in every section whose order follows its linked section (SHF_LINK_ORDER). The links
// of processor-specific and user types are the machine database's to translate. sh_info names a
// section in relocation sections and wherever SHF_INFO_LINK says so.
bool ELF_SECTION::link_is_section_index() const {
  // SHT_GNU_versym, 0x6fffffff, still lies below the bound, while type 0x70000001 counts only when
  // SHF_LINK_ORDER is set. patch_section_refs() translates sh_link on this answer, so a wrong yes
  // would corrupt a value that is no section index.
  return (header_m.sh_flags & SHF_LINK_ORDER) != 0 || header_m.sh_type < 0x70000000u;
}

// A section that is in no segment gets nullptr without the segment table being asked.
ELF_SEGMENT* ELF_SECTION::segment() {
  return in_segment_m ? efile()->segment_table()->segment_section(id()) : nullptr;
}

bool ELF_SECTION::is_in_rom() {
  ELF_SEGMENT* s = segment();
  return s && efile()->has_seg_attr_db() && s->seg_attr_tag(2) && s->seg_attr_tag(1);
}

// Chooses the step from one record to the next. An entry size of 0 means the record size; a larger
// multiple up to 256 is accepted, so that longer entries can be stepped over. For 16-byte records,
// 32 is used as it stands, while 24 and 512 fall back to 16.
uint32_t ELF_SECTION::table_entry_size(uint32_t record_size, const char* what) {
  const uint32_t largest = 256;
  uint32_t e = header_m.sh_entsize;
  if (e == 0) return record_size;
  if (e >= record_size && e % record_size == 0 && e <= largest) return e;
  // The complaint is made once per section, however many times its entries are counted or read.
  if (!entry_size_reported_m)
    ofile_m->set_error(OFE_CORRUPT, "%s \"%s\" has entries of %u bytes; %u are used", what, name(),
                       static_cast<unsigned>(e), static_cast<unsigned>(record_size));
  entry_size_reported_m = true;
  return record_size;
}

// Relocation sections name the section they relocate in sh_info even without SHF_INFO_LINK. For
// other types without the flag the field may be a plain number, such as a count of local symbols,
// and must not be translated on renumbering.
bool ELF_SECTION::info_is_section_index() const {
  return rel_or_rela_type() || (header_m.sh_flags & SHF_INFO_LINK) != 0;
}

// The vendor sections are excluded by their own tests, because the type number a file uses for
// them is a setting of the file. Were that number SHT_PROGBITS, this still keeps them out of the
// program sections that lock_section_ordering() puts first.
bool ELF_SECTION::progbits_type() {
  return header_m.sh_type == SHT_PROGBITS && !vx_sh_flags_type() && !symalias_type();
}

bool ELF_SECTION::vx_sh_flags_type() {
  if (header_m.sh_type == SHT_VX_SH_FLAGS) return true;
  // The file's own type number identifies the section only together with the name, since other
  // sections may carry the same number.
  return header_m.sh_type == efile()->vx_sh_flags_type() && std::strcmp(name(), ".VX.section.flags") == 0;
}

bool ELF_SECTION::symalias_type() {
  if (header_m.sh_type == SHT_VX_SYMALIAS) return true;
  return header_m.sh_type == efile()->symalias_type() && std::strcmp(name(), ".VX.symbol.alias") == 0;
}

bool ELF_SECTION::build_attr_type() {
  return header_m.sh_type == SHT_VX_ATTRIBUTES && ofile_m->build_attributes_supported();
}

bool ELF_SECTION::verdef_type() { return efile()->gnu_symver() && header_m.sh_type == SHT_GNU_verdef; }
bool ELF_SECTION::verneed_type() { return efile()->gnu_symver() && header_m.sh_type == SHT_GNU_verneed; }

// The table is made on first use and belongs to the section; clear_data() deletes it, so a pointer
// kept across that call dangles. Sections of other types give nullptr, which lets callers try this
// on every section.
ELF_STRING_TABLE* ELF_SECTION::string_table_api() {
  if (!strtab_type()) return nullptr;
  if (!string_table_m) string_table_m = new ELF_STRING_TABLE(this);
  return string_table_m;
}

// Keeps SHF_GROUP in step with membership: this pair of methods changes the flag and the base
// class's group pointer together, so changing just one of them would leave header and group at
// odds.
void ELF_SECTION::set_group(OF_GROUP_TABLE* group) {
  set_flags(SHF_GROUP);
  OF_SECTION::set_group(group);
}

void ELF_SECTION::clear_group() {
  clear_flags(SHF_GROUP);
  OF_SECTION::clear_group();
}

void ELF_SECTION::clear() {
  max_state(0);
  // Members are released while the section's typed tables still exist; clear_data() deletes those.
  release_group_members();
  clear_data();
}

// Drops contents, size, addresses and derived tables but keeps type, flags, links and name, so the
// section can be filled again as the same kind. It does not call max_state(), and the destructor
// uses it too.
void ELF_SECTION::clear_data() {
  raw_data_m.clear();
  header_m.sh_size = 0;
  header_m.sh_addr = 0;
  load_addr_m = 0;
  delete string_table_m;
  string_table_m = nullptr;
  clear_linkage_tables();
  delete_typed_tables();
}

unsigned ELF_SECTION::reloc_table_num() {
  // The relocation lists are built by the table for its sections together and go stale when
  // sections are deleted or renumbered. Asking for them on each access keeps reloc_tables_m
  // current; reading the member directly could show old entries.
  elf_table()->find_reloc_tables();
  return static_cast<unsigned>(reloc_tables_m.size());
}

OF_RELOC_TABLE* ELF_SECTION::reloc_table(unsigned i) {
  elf_table()->find_reloc_tables();
  return i < reloc_tables_m.size() ? reloc_tables_m[i] : nullptr;
}

// ---------------------------------------------------------------- states

int ELF_SECTION::lock_section() {
  max_state(0);
  // The typed tables are locked before the size is taken below, because locking them can change
  // the section's raw data.
  if (ELF_STRING_TABLE* st = string_table_api()) st->set_state(1);
  lock_linkage_tables();
  // The vendor flags section is written from every section's flags, whether or not its table was
  // asked for before.
  if (vx_sh_flags_type()) vx_sh_flags_api();
  int result = lock_typed_tables();
  if (initialized()) {
    // The size is final only now that the tables have written their entries. A section without
    // data in the file keeps the sh_size that set_size() or the file gave it.
    raw_data_m.load();
    header_m.sh_size = raw_data_m.size();
  }
  return result;
}

int ELF_SECTION::progress_to_state(int target) {
  // A state already reached is not entered again. State 2 needs no work from a single section, so
  // it falls through to success.
  if (state() >= target) return 0;
  if (target == 1) return lock_section();
  if (target == 3) return save();
  return 0;
}

int ELF_SECTION::revert_to_state(int target) {
  if (target == 0) reopen_section();
  return 0;
}

// Points the data map at the section's bytes in the output file, at start_offset() plus sh_offset,
// instead of where they came from. Byte order and size are read before set_data() gives the map
// its new source, and the byte order is set again afterwards. Without an open file the map stays
// as it is.
void ELF_SECTION::rebind_to_output() {
  FHM_FILE* out = ofile_m->file_handle().file;
  if (!out) return;
  int endian = raw_data_m.get_endian();
  uint32_t n = raw_data_m.size();
  raw_data_m.set_data(out, static_cast<uint32_t>(ofile_m->start_offset() + header_m.sh_offset), n);
  raw_data_m.set_endian(endian);
}

void ELF_SECTION::reopen_section() {
  direct_write_m = false;
  // The data are read from the saved file only where it holds them; else the map keeps its copy
  // (a section that a refused save locked or laid out was not written).
  if (state_m == OF_STATE_SAVED && initialized() && ofile_m->written_whole()) rebind_to_output();
  // Every table the lock reached opens with the section, whoever locked it (the dynamic linking
  // information locks the version tables of its sections).
  if (string_table_m) string_table_m->reset_state(0);
  reopen_linkage_tables();
  reopen_typed_tables();
}

int ELF_SECTION::save() {
  // A section such as .bss has no bytes in the file, so there is nothing to place and its offset
  // is not checked.
  if (!initialized()) return 0;
  // Data placed over the file header would destroy the file: a layout fault, not a success.
  if (!direct_write_m && raw_data_m.size() != 0 && header_m.sh_offset < efile()->file_header().e_ehsize) {
    ofile_m->set_error(OFE_INTERNAL, "section \"%s\" (0x%lx bytes) was given no place in the file (offset 0x%lx)", name(),
                       static_cast<unsigned long>(raw_data_m.size()), static_cast<unsigned long>(header_m.sh_offset));
    return -1;
  }
  // With direct_write_m set no bytes are copied here; the map is just bound to the section's place
  // in the output. Otherwise the data go out at sh_offset, which must be final by now.
  if (direct_write_m)
    rebind_to_output();
  else
    ofile_m->put_file_data(raw_data_m, header_m.sh_offset);
  return 0;
}

// ---------------------------------------------------------------- names

const char* ELF_SECTION::sh_type_name(uint32_t type) {
  // The machine database is asked first, so its name wins over the generic ones for the same
  // number. GNU version types are named just for files that use GNU symbol versioning, as the
  // numbers belong to an OS-specific range.
  const char* text = nullptr;
  if (ofile_m->machine_db()->elf_sh_type_name(this, type, &text) && text) return text;
  if (efile()->gnu_symver()) {
    if (type == SHT_GNU_versym) return "SHT_GNU_versym";
    if (type == SHT_GNU_verdef) return "SHT_GNU_verdef";
    if (type == SHT_GNU_verneed) return "SHT_GNU_verneed";
  }
  if (type == SHT_VX_ATTRIBUTES && ofile_m->build_attributes_supported()) return "SHT_ATTRIBUTES";
  if (type == SHT_VX_SH_FLAGS && efile()->vx_sh_flags_type() == SHT_VX_SH_FLAGS) return "SHT_VX_SH_FLAGS";
  static const char* const names[] = {"SHT_NULL",   "SHT_PROGBITS", "SHT_SYMTAB",     "SHT_STRTAB",
                                      "SHT_RELA",   "SHT_HASH",     "SHT_DYNAMIC",    "SHT_NOTE",
                                      "SHT_NOBITS", "SHT_REL",      "SHT_SHLIB",      "SHT_DYNSYM",
                                      nullptr,      nullptr,        "SHT_INIT_ARRAY", "SHT_FINI_ARRAY",
                                      "SHT_PREINIT_ARRAY", "SHT_GROUP", "SHT_SYMTAB_SHNDX"};
  // Types 12 and 13 have no name in the array, hence the null test after the bounds test; they are
  // printed as numbers like the types past its end.
  if (type < sizeof names / sizeof names[0] && names[type]) return names[type];
  // The static buffer is reused by the next unknown type, so a caller that needs two such names at
  // once must copy the first. Type 0x60000000 gives "SHT_0x60000000".
  static char buf[32];
  std::snprintf(buf, sizeof buf, "%s%08lx", "SHT_0x", static_cast<unsigned long>(type));
  return buf;
}

// Expects a single bit: a combination such as 0x3 matches no case and comes out as
// "SHF_0x00000003". The dumps therefore call it bit by bit. As with type names, the buffer for
// unknown flags is overwritten by the next one.
const char* ELF_SECTION::sh_flag_name(uint32_t flag) {
  const char* text = nullptr;
  if (ofile_m->machine_db()->elf_sh_flag_name(this, flag, &text) && text) return text;
  switch (flag) {
    case SHF_WRITE: return "SHF_WRITE";
    case SHF_ALLOC: return "SHF_ALLOC";
    case SHF_EXECINSTR: return "SHF_EXECINSTR";
    case SHF_MERGE: return "SHF_MERGE";
    case SHF_STRINGS: return "SHF_STRINGS";
    case SHF_INFO_LINK: return "SHF_INFO_LINK";
    case SHF_LINK_ORDER: return "SHF_LINK_ORDER";
    case SHF_OS_NONCONFORMING: return "SHF_OS_NONCONFORMING";
    case SHF_GROUP: return "SHF_GROUP";
    case SHF_TLS: return "SHF_TLS";
    default: break;
  }
  static char buf[32];
  std::snprintf(buf, sizeof buf, "SHF_0x%08lx", static_cast<unsigned long>(flag));
  return buf;
}

// Names bits of the vendor flags, which are kept apart from sh_flags; the same bit value means
// something else there. Bit 4 is VX_SHF_BOUND here but SHF_EXECINSTR in sh_flags.
const char* ELF_SECTION::vx_sh_flag_name(uint32_t flag) {
  const char* text = nullptr;
  if (ofile_m->machine_db()->elf_vx_sh_flag_name(this, flag, &text) && text) return text;
  switch (flag) {
    case 0: return "VX_SHF_NONE";
    case 1: return "VX_SHF_INVALID";
    case 2: return "VX_SHF_RETAIN";
    case 4: return "VX_SHF_BOUND";
    case 8: return "VX_SHF_RETAINREFS";
    default: break;
  }
  static char buf[32];
  std::snprintf(buf, sizeof buf, "VX_SHF_0x%08lx", static_cast<unsigned long>(flag));
  return buf;
}

// ---------------------------------------------------------------- dumps

bool ELF_SECTION::display_metadata() {
  // Raw data are asked for regardless of type, so this test precedes the type tests; otherwise
  // program sections would be turned away below.
  if (ofile_m->disp_flag("rawdata") && initialized() && raw_data_m.size() != 0) return true;
  uint32_t t = header_m.sh_type;
  if (t == SHT_PROGBITS || t == SHT_NOBITS) return false;
  if (t == SHT_REL || t == SHT_RELA) return ofile_m->disp_flag("relocs");
  if (t == SHT_SYMTAB || t == SHT_DYNSYM) return ofile_m->disp_flag("symbols");
  if (t == SHT_STRTAB) return ofile_m->disp_flag("strings");
  if (t == SHT_HASH) return ofile_m->disp_flag("symhash");
  if (t == SHT_GROUP) return ofile_m->disp_flag("groups");
  if (t == SHT_DYNAMIC) return ofile_m->disp_flag("dynamic");
  if (verdef_type() || verneed_type()) return ofile_m->disp_flag("symver");
  if (build_attr_type()) return ofile_m->disp_flag("battrs");
  return false;
}

void ELF_SECTION::generate_text_info(TEXT_TABLE& out) {
  TEXT_TABLE t;
  int cell = 0;
  // Fills the table cell by cell, label then value, four cells to a row, so two pairs share a row:
  // the third pair starts at cell 4, which is row 1, column 0.
  auto put = [&t, &cell](const char* label, const char* fmt, auto... args) {
    t.set_text(cell / 4, cell % 4, "%s", label);
    ++cell;
    t.set_text(cell / 4, cell % 4, fmt, args...);
    ++cell;
  };
  ELF_SECTION_TABLE* table = elf_table();
  // A header from a damaged file may hold an index past the end; it prints as an empty name
  // instead of reaching outside the table.
  auto linked_name = [table](uint32_t index) {
    OF_SECTION* s = index < table->scnnum() ? table->section(index) : nullptr;
    return s ? s->name() : "";
  };
  uint32_t type = header_m.sh_type;
  put("Section Type:", "%s", sh_type_name(type));
  unsigned long entsize = header_m.sh_entsize;
  if (type == SHT_SYMTAB || type == SHT_DYNSYM) {
    // An entry size of 0 would divide by zero below, so the 16 bytes of an Elf32_Sym stand in for
    // it: 0x40 bytes of data then count as 4 symbols.
    unsigned long symsize = entsize ? entsize : 16ul;
    put("String Table:", "%s", linked_name(header_m.sh_link));
    put("# Symbols:", "%ld", static_cast<long>(size() / symsize));
    // By the ELF standard, sh_info of a symbol table is the index of the first symbol that is not
    // local, which equals the number of local ones, the null symbol included.
    put("# Local Symbols:", "%ld", static_cast<long>(header_m.sh_info));
    put("Symbol Size:", "%ld bytes", static_cast<long>(symsize));
  } else if (type == SHT_DYNAMIC || type == SHT_GNU_verdef || type == SHT_GNU_verneed) {
    put("String Table:", "%s", linked_name(header_m.sh_link));
  } else if (type == SHT_HASH || type == SHT_SYMTAB_SHNDX || type == SHT_GNU_versym) {
    put("Symbol Table:", "%s", linked_name(header_m.sh_link));
  } else if (type == SHT_GROUP) {
    put("Symbol Table:", "%s", linked_name(header_m.sh_link));
    put("Group Symbol ID:", "%ld", static_cast<long>(header_m.sh_info));
  } else if (type == SHT_REL || type == SHT_RELA) {
    put("Symbol Table:", "%s", linked_name(header_m.sh_link));
    put("Section Relocated:", "%s", linked_name(header_m.sh_info));
    // The fallback sizes are those of the ELF records: two words for a REL entry and three for a
    // RELA entry, which adds the addend.
    put("Reloc Size:", "%ld bytes",
        static_cast<long>(entsize ? entsize : (type == SHT_RELA ? 12ul : 8ul)));
  } else if (type == 0x70000001) {
    put("Link:", "%d", static_cast<int>(header_m.sh_link));
    put("Info:", "%d", static_cast<int>(header_m.sh_info));
    put("Linked Scn:", "%s", linked_name(header_m.sh_link));
  }
  put("ELF sh_flags:", "0x%08x", static_cast<unsigned>(header_m.sh_flags));
  for (int b = 0; b < 32; ++b) {
    uint32_t bit = 1u << b;
    if (!(header_m.sh_flags & bit)) continue;
    const char* n = sh_flag_name(bit);
    if (n && n[0]) put("ELF sh_flag:", "%s", n);
  }
  if (efile()->vx_sh_flags_supported()) {
    put("VX ext_flags:", "0x%x", static_cast<unsigned>(vx_flags_m));
    for (int b = 0; b < 32; ++b) {
      uint32_t bit = 1u << b;
      if (!(vx_flags_m & bit)) continue;
      const char* n = vx_sh_flag_name(bit);
      if (n && n[0]) put("VX ext_flag:", "%s", n);
    }
  }
  // The ELF rows go ahead of the rows that out already held; the base class then works on the
  // combined table.
  t.append_rows(out);
  out = t;
  OF_SECTION::generate_text_info(out);
}

int ELF_SECTION::save_xml(XMLGEN& xml) {
  bool sections = ofile_m->disp_flag("sections");
  // With the "sections" flag the whole header is written. Without it, a section whose contents are
  // asked for still gets its element, reduced to index, name and type, so that its tables have a
  // place to stand.
  if (!sections && !display_metadata()) return 0;
  xml.tag_begin(xml_tag(XT_SECTION_TABLE_SECTION));
  xml.tag_value(xml_tag(XT_SECTION_TABLE_SECTION_INDEX), static_cast<unsigned long>(id()));
  xml.tag_begin(xml_tag(XT_ELF32_SHDR));
  xml.tag_value(xml_tag(XT_SH_NAME), static_cast<unsigned long>(header_m.sh_name));
  xml.tag_value(xml_tag(XT_ELF32_SHDR_SH_NAME_STRING), name());
  xml.tag_value(xml_tag(XT_SH_TYPE), sh_type_name(header_m.sh_type));
  if (sections) {
    xml.tag_begin(xml_tag(XT_SH_FLAGS));
    for (int b = 0; b < 32; ++b) {
      uint32_t bit = 1u << b;
      if (!(header_m.sh_flags & bit)) continue;
      const char* n = sh_flag_name(bit);
      if (n && n[0]) xml.tag_value(xml_tag(XT_SH_FLAGS_FLAG), n);
    }
    xml.tag_end(xml_tag(XT_SH_FLAGS));
    xml.tag_value(xml_tag(XT_SH_ADDR), static_cast<unsigned long>(header_m.sh_addr));
    xml.tag_value(xml_tag(XT_SH_OFFSET), static_cast<unsigned long>(header_m.sh_offset));
    xml.tag_value(xml_tag(XT_SH_SIZE), static_cast<unsigned long>(header_m.sh_size));
    xml.tag_value(xml_tag(XT_SH_LINK), static_cast<unsigned long>(header_m.sh_link));
    xml.tag_value(xml_tag(XT_SH_INFO), static_cast<unsigned long>(header_m.sh_info));
    xml.tag_value(xml_tag(XT_SH_ADDRALIGN), static_cast<unsigned long>(header_m.sh_addralign));
    xml.tag_value(xml_tag(XT_SH_ENTSIZE), static_cast<unsigned long>(header_m.sh_entsize));
  }
  xml.tag_end(xml_tag(XT_ELF32_SHDR));
  if (sections) {
    xml.tag_begin(xml_tag(XT_VX_FLAGS));
    for (int b = 0; b < 32; ++b) {
      uint32_t bit = 1u << b;
      if (!(vx_flags_m & bit)) continue;
      const char* n = vx_sh_flag_name(bit);
      if (n && n[0]) xml.tag_value(xml_tag(XT_VX_FLAGS_FLAG), n);
    }
    xml.tag_end(xml_tag(XT_VX_FLAGS));
  }
  if (ofile_m->disp_flag("rawdata") && initialized() && raw_data_m.size() != 0) {
    uint32_t n = 0;
    const uint8_t* bytes = raw_data_m.all_bytes(&n);
    xml.tag_value(xml_tag(XT_SECTION_TABLE_SECTION_RAW_DATA), static_cast<const void*>(bytes), n);
  }
  // The section's table, each under its display flag, in this order: relocations, symbols, strings,
  // symbol hash, group, dynamic entries, version definitions and needs, build attributes.
  int result = 0;
  // Results are combined with |=, so a table that fails does not keep the following ones from
  // being written, and its failure still reaches the caller. The type test comes before the call
  // because the returned pointer is used unchecked.
  if (ofile_m->disp_flag("relocs") && rel_or_rela_type()) result |= reloc_table_api()->save_xml(xml);
  if (ofile_m->disp_flag("symbols") && symtab_or_dynsym_type()) result |= symbol_table_api()->save_xml(xml);
  if (ofile_m->disp_flag("strings") && strtab_type()) result |= string_table_api()->save_xml(xml);
  if (ofile_m->disp_flag("symhash") && hash_type()) result |= symbol_hash_api()->save_xml(xml);
  if (ofile_m->disp_flag("groups") && group_type()) result |= elf_group_api()->save_xml(xml);
  result |= save_xml_linkage_tables(xml);
  if (ofile_m->disp_flag("battrs") && build_attr_type())
    if (OF_BUILD_ATTR_TABLE* t = build_attr_table_api()) result |= t->save_xml(xml);
  xml.tag_end(xml_tag(XT_SECTION_TABLE_SECTION));
  return result;
}

// ================================================================ ELF_SECTION_TABLE

namespace {

// The columns are name, sh_type, sh_entsize and sh_flags: .dynsym is type 11 with 16-byte entries
// and flag 0x2, SHF_ALLOC. The row with a null name ends the loop in build_special_section_hash(),
// so new rows go before it.
const ELF_SPECIAL_SECTION standard_special_sections[] = {
    {".bss", 8, 0, 0x3},           {".comment", 1, 0, 0},        {".data", 1, 0, 0x3},
    {".data1", 1, 0, 0x3},         {".debug", 1, 0, 0},          {".dynamic", 6, 8, 0x2},
    {".dynstr", 3, 1, 0x22},       {".dynsym", 11, 16, 0x2},     {".fini", 1, 0, 0x6},
    {".fini_array", 15, 0, 0x3},   {".got", 1, 4, 0x3},          {".hash", 5, 0, 0x2},
    {".init", 1, 0, 0x6},          {".init_array", 14, 0, 0x3},  {".interp", 1, 0, 0},
    {".line", 1, 0, 0},            {".note", 7, 0, 0},           {".plt", 1, 0, 0},
    {".preinit_array", 16, 0, 0x3}, {".rel", 9, 8, 0},           {".rela", 4, 12, 0},
    {".rodata", 1, 0, 0x2},        {".rodata1", 1, 0, 0x2},      {".shstrtab", 3, 1, 0x20},
    {".strtab", 3, 1, 0x20},       {".symtab", 2, 16, 0},        {".symtab_shndx", 18, 4, 0},
    {".tbss", 8, 0, 0x403},        {".tdata", 1, 0, 0x403},      {".tdata1", 1, 0, 0x403},
    {".text", 1, 0, 0x6},          {"__VX_build_attributes", 0x70000003, 0, 0},
    {".VX.section.flags", 0x7f000005, 0, 0}, {".VX.symbol.alias", 0x7f000006, 0, 0},
    {nullptr, 0, 0, 0},
};

// Same columns and end row as above. The rows are entered just for files with GNU symbol
// versioning.
const ELF_SPECIAL_SECTION gnu_special_sections[] = {
    {".gnu.version", 0x6fffffff, 2, 0x2},
    {".gnu.version_d", 0x6ffffffd, 0, 0x2},
    {".gnu.version_r", 0x6ffffffe, 0, 0x2},
    {nullptr, 0, 0, 0},
};

}  // namespace

ELF_SECTION_TABLE::ELF_SECTION_TABLE(ELF_FILE* efile) : OF_SECTION_TABLE(efile), efile_m(efile) {}

ELF_SECTION_TABLE::~ELF_SECTION_TABLE() {
  clear_data();
  OF_SECTION_TABLE::clear_data();
}

void ELF_SECTION_TABLE::retire_section(unsigned i) {
  relocs_built_m = false;  // the relocation lists are made again without it
  OF_SECTION_TABLE::retire_section(i);
}

// Gives nullptr for a deleted section as well as for a missing one. Deleted sections keep their
// index until the purge, so loops over scnnum() have to test the result.
ELF_SECTION* ELF_SECTION_TABLE::elf_section(unsigned i) {
  OF_SECTION* s = section(i);
  if (!s || is_deleted(s)) return nullptr;
  return static_cast<ELF_SECTION*>(s);
}

OF_SECTION* ELF_SECTION_TABLE::alloc_section(unsigned id) { return new ELF_SECTION(this, id); }

void ELF_SECTION_TABLE::clear_data() {
  header_data_m.clear();
  // A table that is not read from a file uses the standard header size; load() replaces it with
  // the entry size the file states.
  shentsize_m = ELF32_SHDR_SIZE;
  relocs_built_m = false;
  loose_relocs_m.clear();
}

void ELF_SECTION_TABLE::clear() {
  max_state(0);
  clear_data();
  OF_SECTION_TABLE::clear();
}

void ELF_SECTION_TABLE::set_generate_section_headers(bool on) {
  max_state(0);
  generate_section_headers_m = on;
}

// ---------------------------------------------------------------- special sections

void ELF_SECTION_TABLE::add_special_section(const ELF_SPECIAL_SECTION* row) { special_m[row->name] = row; }

// Filled on first lookup. Rows with the same name replace earlier ones, so the machine database,
// which comes last, can override a standard row. The map keeps pointers to the rows, not copies,
// so a row must live as long as the table.
void ELF_SECTION_TABLE::build_special_section_hash() {
  if (special_built_m) return;
  // Set before the filling, so that a lookup made while the machine database adds its rows does
  // not start the filling again.
  special_built_m = true;
  for (const ELF_SPECIAL_SECTION* r = standard_special_sections; r->name; ++r) add_special_section(r);
  if (efile_m->gnu_symver())
    for (const ELF_SPECIAL_SECTION* r = gnu_special_sections; r->name; ++r) add_special_section(r);
  efile_m->machine_db()->elf_build_special_section_hash(this);
}

// Looks for the exact name first, then for the longest known name that begins it, then for the
// "_shndx" ending. The prefix step gives ".text.init" the row of ".text". A name that fits nothing
// yields nullptr.
const ELF_SPECIAL_SECTION* ELF_SECTION_TABLE::special_section(const char* name) {
  if (!name) return nullptr;
  build_special_section_hash();
  auto it = special_m.find(name);
  if (it != special_m.end()) return it->second;
  const ELF_SPECIAL_SECTION* best = nullptr;
  size_t best_len = 0;
  for (const auto& entry : special_m) {
    size_t n = entry.first.size();
    // Requiring a longer match than the best so far makes the result independent of the map's
    // order: ".rela.text" starts with both ".rel" and ".rela", and the five characters of ".rela"
    // win.
    if (n > best_len && std::strncmp(name, entry.first.c_str(), n) == 0) {
      best = entry.second;
      best_len = n;
    }
  }
  if (best) return best;
  size_t len = std::strlen(name);
  // Reached just by names without a known prefix, such as ".mysyms_shndx". The length test keeps
  // the pointer from starting before the string.
  if (len >= 6 && std::strcmp(name + len - 6, "_shndx") == 0) {
    auto sh = special_m.find(".symtab_shndx");
    if (sh != special_m.end()) return sh->second;
  }
  return nullptr;
}

const char* ELF_SECTION_TABLE::machine_special_section_name(const char* name) {
  const char* out = nullptr;
  if (efile_m->machine_db()->elf_special_section_name(this, name, &out) && out) return out;
  return name;
}

// ---------------------------------------------------------------- sections

OF_SECTION* ELF_SECTION_TABLE::new_section(const char* name) {
  max_state(0);
  // Index 0 is reserved in ELF for the null section, so it is made along with the first real one,
  // which then gets index 1. The base class method is called to bypass the presets below.
  if (scnnum() == 0) static_cast<ELF_SECTION*>(OF_SECTION_TABLE::new_section(""))->set_null();
  ELF_SECTION* s = static_cast<ELF_SECTION*>(OF_SECTION_TABLE::new_section(name));
  if (name) {
    // The preset is looked up under the name the caller gave, while the section may receive the
    // name the machine database uses instead. A name without a row keeps the header as allocated.
    if (const ELF_SPECIAL_SECTION* row = special_section(name)) {
      s->set_name(machine_special_section_name(name));
      Elf32_Shdr& h = s->section_header();
      h.sh_type = row->sh_type;
      h.sh_flags = row->sh_flags;
      h.sh_entsize = row->sh_entsize;
    }
  }
  return s;
}

int ELF_SECTION_TABLE::delete_section(unsigned i) {
  max_state(0);
  relocs_built_m = false;  // the relocation lists are made again without the deleted sections
  // Dependents are found by comparing their header fields with i, so they are retired before the
  // section itself goes. The indexes stay valid through this because renumbering waits for the
  // purge.
  if (ELF_SECTION* s = elf_section(i)) {
    s->release_group_members();
    retire_dependents(i);
  }
  return OF_SECTION_TABLE::delete_section(i);
}

void ELF_SECTION_TABLE::retire_dependents(unsigned i) {
  // Whoever holds one of them may still use it: they are retired, not destroyed.
  for (unsigned j = 0; j < scnnum(); ++j) {
    ELF_SECTION* r = elf_section(j);
    if (!r || j == i) continue;
    // A relocation section is useless without the section that sh_info names, and after
    // renumbering its index would translate to 0.
    if (r->rel_or_rela_type() && r->sh_info() == i) {
      retire_section(j);
    } else if ((r->flags() & SHF_LINK_ORDER) && r->sh_link() == i) {
      // A section ordered after the deleted one goes too, and first whatever depends on it in
      // turn. If section 5 is linked to 3 and section 6 relocates 5, deleting 3 retires 6, then 5.
      retire_dependents(j);
      retire_section(j);
    }
  }
}

void ELF_SECTION_TABLE::purge_deleted_sections() {
  // Group members learn their groups, and symbols and segments are read, while the old numbering
  // still holds (a symbol whose section index lies in the extended index table is read through it
  // only while the file has that many sections).
  if (deleted_pending_m) {
    resolve_group_refs();
    efile_m->segment_table()->load_all_segments_into_mem();
    load_all_sections_into_mem();
    for (unsigned i = 0; i < scnnum(); ++i) {
      ELF_SECTION* s = elf_section(i);
      if (s && s->symtab_or_dynsym_type())
        if (ELF_SYMBOL_TABLE* t = s->symbol_table_api()) t->load_all_symbols_into_mem();
    }
  }
  OF_SECTION_TABLE::purge_deleted_sections();
}

OF_GROUP_TABLE* ELF_SECTION_TABLE::new_group(const char* name) {
  ELF_SECTION* s = static_cast<ELF_SECTION*>(new_section(name));
  // The type is set before the group table is asked for, so that the section already counts as a
  // group.
  s->set_type(SHT_GROUP);
  return s->group_api();
}

unsigned long ELF_SECTION_TABLE::shstrndx() {
  unsigned long n = efile_m->file_header().e_shstrndx;
  // 0xffff is SHN_XINDEX: the real index did not fit the header field and lies in sh_link of
  // section 0. A result of 0 means there is no section-name table.
  if (n == 0xffff) {
    ELF_SECTION* s0 = scnnum() ? elf_section(0) : nullptr;
    return s0 ? s0->sh_link() : 0;
  }
  return n;
}

void ELF_SECTION_TABLE::set_shstrndx(unsigned long index) {
  max_state(0);
  Elf32_Ehdr& h = efile_m->file_header();
  // Indexes from 0xff00 are reserved values in the 16-bit header field. So 0xfeff is stored
  // directly, while 0xff00 goes to sh_link of section 0 with 0xffff in the header.
  if (index < 0xff00) {
    // The header holds the index itself: section 0 no longer carries it.
    if (h.e_shstrndx == 0xffff)
      if (ELF_SECTION* s0 = scnnum() ? elf_section(0) : nullptr) s0->section_header().sh_link = 0;
    h.e_shstrndx = static_cast<Elf32_Half>(index);
  } else {
    h.e_shstrndx = 0xffff;
    if (ELF_SECTION* s0 = elf_section(0)) s0->section_header().sh_link = static_cast<Elf32_Word>(index);
  }
}

void ELF_SECTION_TABLE::create_string_table() {
  if (shstrndx() != 0) return;
  OF_SECTION* s = new_section(".shstrtab");
  set_shstrndx(s->id());
}

// Creates the section-name table if the file has none, so merely asking can add a section. The
// result is still nullptr when the index names a deleted section or one that is no string table.
ELF_STRING_TABLE* ELF_SECTION_TABLE::string_table() {
  create_string_table();
  ELF_SECTION* s = elf_section(static_cast<unsigned>(shstrndx()));
  return s ? s->string_table_api() : nullptr;
}

// The search starts at 1 because section 0 is the null section; that leaves 0 free to mean "not
// found".
unsigned ELF_SECTION_TABLE::lookup_section_by_type(uint32_t type) {
  for (unsigned i = 1; i < scnnum(); ++i) {
    ELF_SECTION* s = elf_section(i);
    if (s && s->type() == type) return i;
  }
  return 0;
}

unsigned ELF_SECTION_TABLE::lookup_section_by_type(bool (ELF_SECTION::*test)()) {
  for (unsigned i = 1; i < scnnum(); ++i) {
    ELF_SECTION* s = elf_section(i);
    if (s && (s->*test)()) return i;
  }
  return 0;
}

// Finds the first section of a type that belongs to a given other section, for example the
// SHT_SYMTAB_SHNDX section whose sh_link names a certain symbol table. Again 0 means none.
unsigned ELF_SECTION_TABLE::lookup_sym_section_by_type(uint32_t link, uint32_t type) {
  for (unsigned i = 1; i < scnnum(); ++i) {
    ELF_SECTION* s = elf_section(i);
    if (s && s->type() == type && s->sh_link() == link) return i;
  }
  return 0;
}

// ---------------------------------------------------------------- load

int ELF_SECTION_TABLE::load(unsigned long offset, unsigned long entry_size, unsigned long count) {
  clear();
  // Remembered because a file may legally have no section headers; that is a success with an empty
  // table, not an error.
  read_without_headers_m = count == 0;
  if (count == 0) return 0;
  unsigned long length = efile_m->file_length();
  // The order of the tests matters: the first rules out a division by zero, the second an unsigned
  // wrap in length - offset. Dividing avoids the overflow that count * entry_size could have. With
  // 1000 bytes, offset 800 and 40-byte entries, 5 headers fit and 6 are refused.
  if (entry_size < ELF32_SHDR_SIZE || offset > length || count > (length - offset) / entry_size) {
    efile_m->set_error(OFE_CORRUPT, "section header table (%lu entries of %lu bytes at offset 0x%lx) lies outside the file",
                       count, entry_size, offset);
    return -1;
  }
  shentsize_m = entry_size;
  scnnum_m = static_cast<unsigned>(count);
  e_shoff_m = offset;
  efile_m->get_file_data(header_data_m, offset, entry_size * count);
  translations_m.clear();
  // Every index of the file starts out translating to itself; later renumberings change this map,
  // through which references read under the old numbering are carried over.
  for (unsigned i = 0; i < scnnum_m; ++i) translations_m[i] = i;
  // The sections learn their vendor flags from the flags section, when the file has one.
  efile_m->vx_sh_flags_api(false);
  return 0;
}

void ELF_SECTION_TABLE::load_section_into_mem(unsigned i) {
  if (!efile_m->loaded_from_file() || i >= scnnum_m) return;
  sections_m.set_min_size(scnnum_m);
  // A section already built is kept, with any edits made to it; reading it again would replace an
  // object that others may point to.
  if (sections_m[i]) return;
  ELF_SECTION* s = static_cast<ELF_SECTION*>(alloc_section(i));
  s->read_from_file_m = true;
  // Stored in its slot before the name is looked up. The section-name table's own name lies in
  // itself, so for that section the lookup below comes back to this index and must find it
  // present, or the loading would recurse without end.
  sections_m[i] = s;
  header_data_m.seek(static_cast<uint32_t>(i * shentsize_m));
  Elf32_Shdr& h = s->section_header();
  read_Elf32_Shdr(header_data_m, h, efile_m->swap_control_data());
  // Records the extent as the file had it, before an edit can change it; the lock compares the
  // current size with it to see whether the section shrank.
  s->note_loaded_extent();
  if (s->initialized()) {
    unsigned long length = efile_m->file_length();
    // Written as a subtraction because sh_offset + sh_size can wrap in 32 bits. A section that
    // fails the test still exists with its header and name, but without data from the file, and
    // the error is recorded.
    if (h.sh_offset > length || h.sh_size > length - h.sh_offset) {
      efile_m->set_unread_data_error(OFE_CORRUPT, "data of section %u (0x%lx bytes at offset 0x%lx) lies outside the file", i,
                         static_cast<unsigned long>(h.sh_size), static_cast<unsigned long>(h.sh_offset));
    } else {
      efile_m->get_file_data(s->raw_data_map(), h.sh_offset, h.sh_size);
    }
  }
  // The contents follow the machine's byte order, while the header above was read by
  // swap_control_data(); the two are asked for separately.
  s->raw_data_map().set_endian(efile_m->machine_endian() == 2 ? 2 : 1);
  unsigned long names = shstrndx();
  // Without a usable section-name table the section simply keeps the name it was allocated with.
  if (names != 0 && names < scnnum_m) {
    ELF_SECTION* ns = elf_section(static_cast<unsigned>(names));
    if (ELF_STRING_TABLE* st = ns ? ns->string_table_api() : nullptr) {
      const char* n = st->get_string(h.sh_name);
      if (n) s->set_name(n);
    }
  }
}

// ---------------------------------------------------------------- lock

int ELF_SECTION_TABLE::lock_section_table() {
  max_state(0);
  // All sections must be in memory before the renumbering, since afterwards an index no longer
  // points to the matching header in the file.
  load_all_sections_into_mem();
  resolve_group_refs();
  efile_m->machine_db()->elf_lock_section_table(this);
  // Groups that lost all their members are deleted before the purge, so that one purge removes
  // them too. The ordering comes after it and therefore sees just the sections that stay, and the
  // tables locked further down can write the new indexes.
  delete_empty_groups();
  purge_deleted_sections();
  lock_section_ordering();
  // The relocations of a section that shrank are read, so that their lock sees the new end.
  for (unsigned i = 1; i < scnnum(); ++i) {
    ELF_SECTION* s = elf_section(i);
    // Dynamic relocations and a sh_info that names the relocation section itself yield no target.
    // Where a section read with 0x100 bytes now has 0xc0, asking for the relocation table makes it
    // exist, so that its lock can drop an entry at 0xd0.
    ELF_SECTION* target = s && s->rel_or_rela_type() && !s->in_dynamic_db() && s->sh_info() != i
                              ? elf_section(s->sh_info())
                              : nullptr;
    if (target && target->read_from_file() && target->size_in_octets() < target->loaded_size()) s->reloc_table_api();
  }
  // A table that cannot write its section (a build attribute without a tag) fails the lock.
  int result = 0;
  for (unsigned i = 0; i < scnnum(); ++i) {
    // Dynamic sections and symbol tables are locked ahead of the others, among them the
    // relocations and hash tables that refer to symbols by index.
    ELF_SECTION* s = elf_section(i);
    if (s && (s->dynamic_type() || s->symtab_or_dynsym_type())) result |= s->set_state(1);
  }
  for (unsigned i = 0; i < scnnum(); ++i) {
    // String tables are left for a later loop, because the section names are still to be stored in
    // one of them and its contents must be complete when it is locked.
    ELF_SECTION* s = elf_section(i);
    if (s && !s->strtab_type() && !s->vx_sh_flags_type() && !s->dynamic_type() && !s->symtab_or_dynsym_type())
      result |= s->set_state(1);
  }
  if (ELF_STRING_TABLE* names_table = string_table()) {
    // A section-name table that also holds other sections' strings (symbol names, as some
    // compilers share one table) keeps them: a name still found at its offset keeps that offset,
    // others are added. A table of section names only is written anew.
    unsigned long names = shstrndx();
    // Another section whose sh_link names this table, such as a symbol table, has offsets into it.
    // Clearing it would leave those offsets pointing at nothing.
    bool shared = false;
    for (unsigned i = 1; i < scnnum(); ++i) {
      ELF_SECTION* s = elf_section(i);
      if (s && i != names && s->sh_link() == names && !s->null_type()) shared = true;
    }
    if (!shared) names_table->clear();
    for (unsigned i = 0; i < scnnum(); ++i) {
      ELF_SECTION* s = elf_section(i);
      if (!s) continue;
      // Taken by reference: the old offset is what keep_string() checks, and the new one is stored
      // in the same field.
      Elf32_Word& sh_name = s->section_header().sh_name;
      sh_name = static_cast<Elf32_Word>(shared ? names_table->keep_string(sh_name, s->name())
                                               : names_table->add_string(s->name()));
    }
  }
  for (unsigned i = 0; i < scnnum(); ++i) {
    ELF_SECTION* s = elf_section(i);
    if (s && s->strtab_type()) s->set_state(1);
  }
  // The vendor section-flags section last, after every other section: it records the flags of all
  // of them. It is written here, before the layout, so that it is laid out with its final size.
  for (unsigned i = 0; i < scnnum(); ++i) {
    ELF_SECTION* s = elf_section(i);
    if (s && s->vx_sh_flags_type()) s->set_state(1);
  }
  // Extended section numbering: section 0 carries the count while the header cannot, and nothing
  // once it can again.
  if (ELF_SECTION* s0 = scnnum() ? elf_section(0) : nullptr)
    s0->section_header().sh_size = scnnum() > 0xfeff ? scnnum() : 0;
  // A group without a signature symbol (its lock said so) would be written broken.
  for (unsigned i = 1; i < scnnum(); ++i) {
    ELF_SECTION* s = elf_section(i);
    if (s && s->group_type() && s->sh_info() == 0) result = -1;
  }
  return result;
}

// Sorts the sections into null section, groups, program sections and the rest, keeping the old
// order within each kind. Groups come early because ELF wants a group's header ahead of its
// members' headers. From null, symtab, text, group, data comes null, group, text, data, symtab, so
// old index 1 maps to 4 and 3 to 1.
void ELF_SECTION_TABLE::lock_section_ordering() {
  max_state(0);
  ELF_SECTION* null_section = nullptr;
  unsigned first = 1;
  if (scnnum() == 0) {
    null_section = static_cast<ELF_SECTION*>(OF_SECTION_TABLE::new_section(""));
    null_section->set_null();
  } else {
    ELF_SECTION* s0 = elf_section(0);
    if (s0 && s0->null_type()) {
      null_section = s0;
    } else {
      efile_m->set_error(OFE_INTERNAL, "section 0 is not a NULL section");
      // A new null section comes first; the old section 0 is ordered like any other.
      null_section = static_cast<ELF_SECTION*>(alloc_section(0));
      first = 0;
    }
  }
  std::vector<ELF_SECTION*> groups, program, others;
  unsigned n = scnnum();
  for (unsigned i = first; i < n; ++i) {
    ELF_SECTION* s = elf_section(i);
    if (!s || s == null_section) continue;
    if (s->group_type())
      groups.push_back(s);
    else if (s->progbits_type() || s->nobits_type())
      program.push_back(s);
    else
      others.push_back(s);
  }
  std::vector<ELF_SECTION*> order;
  order.push_back(null_section);
  order.insert(order.end(), groups.begin(), groups.end());
  order.insert(order.end(), program.begin(), program.end());
  order.insert(order.end(), others.begin(), others.end());
  RECORD_MAP<unsigned long> map;
  // Starting from NO_INDEX means that an old index which no section in the new order claims, as
  // after a deletion, translates to nothing instead of to a stranger.
  for (unsigned i = 0; i < n; ++i) map[i] = NO_INDEX;
  RECORD_MAP<OF_SECTION*> list;
  for (unsigned k = 0; k < order.size(); ++k) {
    ELF_SECTION* s = order[k];
    // The old index has to be read before set_id() overwrites it, as it is the key of the map.
    unsigned old = s->id();
    if (s != null_section || first == 1) map[old] = k;  // a new null section had no old index
    s->set_id(k);
    list[k] = s;
  }
  sections_m = list;
  update_translations(map);
  scnnum_m = static_cast<unsigned>(order.size());
  // Indexes that the translation map does not cover yet translate to themselves.
  for (unsigned i = static_cast<unsigned>(translations_m.size()); i < scnnum_m; ++i) translations_m[i] = i;
  patch_section_refs();
}

void ELF_SECTION_TABLE::patch_section_refs() {
  max_state(1);
  // Without a pending renumbering the references are already right, and translating them a second
  // time would spoil them.
  if (!translated_pending_m) return;
  const RECORD_MAP<unsigned long>& map = translations_m;
  // A reference to a section that is gone, or to an index outside the map, becomes 0, the
  // undefined section index.
  auto translate = [&map](unsigned long index) -> unsigned long {
    if (index >= map.size()) return 0;
    unsigned long t = map[index];
    return t == NO_INDEX ? 0 : t;
  };
  Elf32_Ehdr& eh = efile_m->file_header();
  eh.e_shentsize = static_cast<Elf32_Half>(shentsize_m);
  eh.e_shnum = static_cast<Elf32_Half>(scnnum());
  // Read through shstrndx() because the old index may lie in section 0; set_shstrndx() then picks
  // the place anew, since the new index may have crossed the limit of the header field.
  unsigned long names = shstrndx();
  unsigned long new_names = names < map.size() ? map[names] : NO_INDEX;
  set_shstrndx(new_names == NO_INDEX ? 0 : new_names);
  // These ids use 0 for "none", so just a set id is translated.
  if (efile_m->symtab_section_id()) efile_m->set_symtab_section_id(translate(efile_m->symtab_section_id()));
  if (efile_m->battr_section_id()) efile_m->set_battr_section_id(translate(efile_m->battr_section_id()));
  relocs_built_m = false;
  // Section 0 is skipped: its sh_link may hold the section-name table's index, which was
  // translated above and must not pass through the map twice.
  for (unsigned i = 1; i < scnnum(); ++i) {
    ELF_SECTION* s = elf_section(i);
    if (!s) continue;
    Elf32_Shdr& h = s->section_header();
    if (s->link_is_section_index()) h.sh_link = static_cast<Elf32_Word>(translate(h.sh_link));
    if (s->info_is_section_index()) h.sh_info = static_cast<Elf32_Word>(translate(h.sh_info));
  }
  // Segments, the dynamic information and the typed tables hold section indexes of their own and
  // get the same map; leaving one out would make it refer to other sections.
  efile_m->segment_table()->update_section_refs(map);
  if (efile_m->has_dynamic_db()) efile_m->dynamic_db()->update_section_refs(map);
  patch_typed_section_refs(map);
  OF_SECTION_TABLE::patch_section_refs();
}

// ---------------------------------------------------------------- format and save

namespace {

// An empty allocated section whose address is the end of a loadable segment's file image starts no
// segment's image, so a file read back holds it in none; it keeps the place that maps its address
// there (where a linker puts it) instead of one after the segments, which a save of the file read
// back would give it anew.
bool ends_load_image(ELF_FILE* ef, const ELF_LAYOUT& plan, uint64_t addr, unsigned long* offset) {
  ELF_SEGMENT_TABLE* segments = ef->segment_table();
  for (unsigned i = 0; i < segments->segnum(); ++i) {
    ELF_SEGMENT* g = segments->segment(i);
    // The header comes from the layout plan, because the segment's own header may still hold the
    // previous placement.
    const Elf32_Phdr* p = g ? &plan.segment(g).header : nullptr;
    if (!p || p->p_type != PT_LOAD || p->p_filesz == 0 || addr != uint64_t(p->p_vaddr) + p->p_filesz) continue;
    *offset = static_cast<unsigned long>(p->p_offset) + p->p_filesz;
    return true;
  }
  return false;
}

}  // namespace

// Gives a file offset to the sections outside the segments, starting at the given offset, and
// returns the first free offset after them. The offsets go into the plan and not into the section
// headers.
unsigned long ELF_SECTION_TABLE::format_sections(ELF_LAYOUT& plan, unsigned long offset) {
  max_state(1);
  for (unsigned i = 0; i < scnnum(); ++i) {
    ELF_SECTION* s = elf_section(i);
    // Sections in a segment get their place with the segment, so moving them here would break its
    // image.
    if (!s || plan.section(s).in_segment) continue;
    const Elf32_Shdr& h = s->section_header();
    ELF_LAYOUT::SECTION& at = plan.section(s);
    if (s->allocated()) {
      offset = ELF_FILE::align_file_offset(offset, at.addr, h.sh_addralign);
    } else {
      switch (h.sh_type) {
        case SHT_SYMTAB: case SHT_RELA: case SHT_HASH: case SHT_DYNAMIC:
        case SHT_REL: case SHT_DYNSYM: case SHT_GROUP: case SHT_SYMTAB_SHNDX:
          // Tables made of 32-bit words start on a multiple of 4: 0x101 becomes 0x104 and 0x104
          // stays. Other unallocated sections, such as string tables, follow without a gap.
          offset = (offset + 3) & ~3ul;
          break;
        default:
          break;
      }
    }
    unsigned long load_end = 0;
    if (s->allocated() && s->size() == 0 && ends_load_image(efile_m, plan, at.addr, &load_end))
      at.offset = static_cast<Elf32_Off>(load_end);
    else if (s->allocated() || s->size() != 0 || s->in_dynamic_db())
      at.offset = static_cast<Elf32_Off>(offset);
    else
      at.offset = 0;
    // A section without data in the file, such as .bss, has an offset but takes up no space there,
    // so the next one may get the same position.
    if (s->initialized()) offset += s->size();
  }
  return offset;
}

// Places the header table at the given offset and returns its end: 10 sections with 40-byte
// entries take 400 bytes. A larger entry size read from the file is kept.
unsigned long ELF_SECTION_TABLE::format_section_headers(ELF_LAYOUT& plan, unsigned long offset) {
  max_state(1);
  plan.shdr_offset = offset;
  return offset + scnnum() * shentsize_m;
}

int ELF_SECTION_TABLE::save() {
  if (scnnum() == 0) return 0;
  DATA_MAP map;
  bool swap = efile_m->swap_control_data();
  for (unsigned i = 0; i < scnnum(); ++i) {
    ELF_SECTION* s = elf_section(i);
    // A missing section still gets an entry, filled with zeros, so that the headers after it stay
    // at their indexes.
    Elf32_Shdr zero{};
    map.seek(static_cast<uint32_t>(i * shentsize_m));
    write_Elf32_Shdr(map, s ? s->section_header() : zero, swap);
  }
  // Where the entry size is larger than the header record, the last record ends short of the
  // table's end: with 64-byte entries, 24 bytes are missing after its 40. The map is extended to
  // the full length.
  if (map.size() < scnnum() * shentsize_m) map.set_min_size(static_cast<uint32_t>(scnnum() * shentsize_m));
  efile_m->put_file_data(map, e_shoff_m);
  int result = 0;
  for (unsigned i = 0; i < scnnum(); ++i)
    if (ELF_SECTION* s = elf_section(i)) result |= s->set_state(3);
  return result;
}

// State 1 locks the table, state 2 passes the formatted state on to the sections, and state 3
// writes the file's headers and data. The work of state 2 was done by the format methods, which
// fill the plan.
int ELF_SECTION_TABLE::progress_to_state(int target) {
  if (state() >= target) return 0;
  switch (target) {
    case 1: return lock_section_table();
    case 2: {
      int r = 0;
      for (unsigned i = 0; i < scnnum(); ++i)
        if (ELF_SECTION* s = elf_section(i)) r |= s->set_state(2);
      return r;
    }
    case 3: return save();
    default: return 0;
  }
}

// Just a return to state 0 reaches the sections, which then reopen their tables for editing.
int ELF_SECTION_TABLE::revert_to_state(int target) {
  if (target == 0)
    for (unsigned i = 0; i < scnnum(); ++i)
      if (ELF_SECTION* s = elf_section(i)) s->reset_state(0);
  return 0;
}

// ---------------------------------------------------------------- dumps

int ELF_SECTION_TABLE::save_text(FHM_FILE* file) {
  // The section information, raw data and relocations; then each kind of table over all sections:
  // build attributes, symbols, symbol hash, dynamic entries, segment attributes, versions, groups
  // and strings.
  OF_SECTION_TABLE::save_text(file);
  FILE* fp = file->fp();
  // Runs a dump over the sections in index order, leaving out deleted ones. The dumps ask a
  // section for a table and skip it when the answer is nullptr, so they need no type test.
  auto each_section = [this](const auto& dump) {
    for (unsigned i = 0; i < scnnum(); ++i)
      if (ELF_SECTION* s = elf_section(i)) dump(s);
  };
  if (efile_m->disp_flag("battrs"))
    each_section([file, fp](ELF_SECTION* s) {
      OF_BUILD_ATTR_TABLE* t = s->build_attr_table_api();
      // An empty attribute table is skipped before its heading is printed, so no heading stands
      // without content.
      if (!t || t->vscnnum() == 0) return;
      std::fprintf(fp, "\n Build Attributes in \"%s\"\n", s->name());
      t->save_text(file);
    });
  if (efile_m->disp_flag("symbols"))
    each_section([file](ELF_SECTION* s) {
      if (ELF_SYMBOL_TABLE* t = s->symbol_table_api()) t->save_text(file);
    });
  if (efile_m->disp_flag("symhash"))
    each_section([fp](ELF_SECTION* s) {
      if (ELF_SYMBOL_HASH* t = s->symbol_hash_api()) t->save_text(fp);
    });
  save_text_linkage_tables(fp);
  if (efile_m->disp_flag("groups"))
    each_section([file](ELF_SECTION* s) {
      if (ELF_GROUP_TABLE* t = s->elf_group_api()) t->save_text(file);
    });
  if (efile_m->disp_flag("strings"))
    each_section([file](ELF_SECTION* s) {
      if (ELF_STRING_TABLE* t = s->string_table_api()) t->save_text(file);
    });
  return 0;
}

int ELF_SECTION_TABLE::save_xml(XMLGEN& xml) {
  XMLTAG& t = xml_tag(XT_SECTION_TABLE);
  xml.tag_begin(t);
  int result = 0;
  // A section that is not wanted under the display flags writes nothing and returns 0, so the
  // table element may end up empty.
  for (unsigned i = 0; i < scnnum(); ++i)
    if (ELF_SECTION* s = elf_section(i)) result |= s->save_xml(xml);
  xml.tag_end(t);
  return result;
}

}  // namespace OFE
