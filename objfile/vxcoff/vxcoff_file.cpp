/*
 * Keeps a VX-COFF object file as an editable model, reads it from disk and writes it back. Loading
 * goes from the file header through the optional header and section headers to the string and
 * symbol tables, since the earlier parts say where the later ones lie. Writing climbs through
 * states: 1 checks, purges and counts, 2 assigns file offsets, 3 writes the bytes, and a return to
 * 0 reopens the tables for editing. The section, symbol and string tables are made on first
 * request and work together with the header fields and the two raw images held here.
 */
#include "objfile/vxcoff/vxcoff_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/CONTAINERS/text_table.h"
#include "base/FILEIO/fhm.h"
#include "base/XML/xmlgen.h"
#include "objfile/OBJEDIT04/of_build_attr.h"
#include "objfile/OBJEDIT04/of_machine_db.h"
#include "objfile/vxcoff/vxcoff_battr.h"
#include "objfile/vxcoff/vxcoff_group.h"
#include "objfile/vxcoff/vxcoff_section.h"
#include "objfile/vxcoff/vxcoff_strtab.h"
#include "objfile/vxcoff/vxcoff_symbol.h"
#include "objfile/vxcoff/vxcoff_xml.h"

namespace OFE {

namespace {
// At 17 characters this name does not fit the 8 that versions 1 and 2 keep, which is why
// build_attributes() creates the section in version 3 alone.
const char* const kBuildAttrSection = "$build.attributes";
}  // namespace

// ---------------------------------------------------------------- construction

VXCOFF_FILE::VXCOFF_FILE(const OF_FILE_HANDLE& handle)
    : OBJECT_FILE(handle), control_endian_m(static_cast<int32_t>(DATA_MAP::host_endian())) {
  uint16_t target = OF_MACHINE_to_VXCOFF(handle.machine);
  // Version 1 has the target machine itself in f_magic. Versions 2 and 3 put a version magic there
  // and move the target to f_target_id. With another version both fields keep their initial
  // values.
  switch (handle.format_version) {
    case 1: header_m.f_magic = target; break;
    case 2: header_m.f_magic = VXCOFF_MAGIC_V1; header_m.f_target_id = target; break;
    case 3: header_m.f_magic = VXCOFF_MAGIC_V2; header_m.f_target_id = target; break;
    default: break;
  }
  header_m.f_flags |= F_LITTLE;
}

VXCOFF_FILE::~VXCOFF_FILE() { clear_data(); }

// Shared by the destructor and clear(). The pointers are set to null after each delete because the
// getters take null as the sign to allocate a new table. The images go after the tables that were
// given their addresses.
void VXCOFF_FILE::clear_data() {
  header_m = VXCoff_filehdr{};
  aout_m = VXCoff_aouthdr{};
  // The symbol table refers to sections while it goes; it goes first.
  delete symbol_table_m;
  symbol_table_m = nullptr;
  delete section_table_m;
  section_table_m = nullptr;
  delete string_table_m;
  string_table_m = nullptr;
  strtab_image_m.clear();
  symtab_image_m.clear();
  // Holds a section id plus one, so it must not outlive the section table it refers to.
  battr_scn_m = 0;
}

// The state is lowered while the tables still exist, since reopen_vxcoff_file() resets all three
// of them and its getters would allocate new ones after clear_data().
void VXCOFF_FILE::clear() {
  max_state(0);
  clear_data();
  OBJECT_FILE::clear();
}

// ---------------------------------------------------------------- tables

VXCOFF_SECTION_TABLE* VXCOFF_FILE::alloc_section_table() { return new VXCOFF_SECTION_TABLE(this); }
// The table works on symtab_image_m through a pointer, the same image that load() fills. This
// object owns both, and the image has to live as long as the table.
VXCOFF_SYMBOL_TABLE* VXCOFF_FILE::alloc_symbol_table() { return new VXCOFF_SYMBOL_TABLE(this, &symtab_image_m); }
VXCOFF_STRING_TABLE* VXCOFF_FILE::alloc_string_table() { return new VXCOFF_STRING_TABLE(this, &strtab_image_m); }

// Allocates on first use, so callers need no null check. The pointer is good until clear_data()
// deletes the table, and must not be kept across clear().
VXCOFF_SECTION_TABLE* VXCOFF_FILE::vx_section_table() {
  if (!section_table_m) section_table_m = alloc_section_table();
  return section_table_m;
}

VXCOFF_SYMBOL_TABLE* VXCOFF_FILE::vx_symbol_table() {
  if (!symbol_table_m) symbol_table_m = alloc_symbol_table();
  return symbol_table_m;
}

VXCOFF_STRING_TABLE* VXCOFF_FILE::string_table() {
  if (!string_table_m) string_table_m = alloc_string_table();
  return string_table_m;
}

OF_SECTION_TABLE* VXCOFF_FILE::section_table() { return vx_section_table(); }
OF_SYMBOL_TABLE* VXCOFF_FILE::symbol_table() { return vx_symbol_table(); }

// ---------------------------------------------------------------- version-dependent answers

bool VXCOFF_FILE::check_format_version() {
  // The accepted codes are 1 to 3. Any other sets the error here, so callers only have to return
  // their own failure value.
  int v = format_version_code();
  if (v >= 1 && v <= 3) return true;
  set_error(OFE_CORRUPT, "invalid file format version \"%s\"", format_version_name(v));
  return false;
}

// Returns 0 for an unknown version, with the error already set. load() relies on this 0 to stop
// before it reads anything.
unsigned long VXCOFF_FILE::file_header_size() {
  if (!check_format_version()) return 0;
  return format_version_code() == 1 ? VXCOFF_FILEHDR0_SIZE : VXCOFF_FILEHDR1_SIZE;
}

// Gives 0 for an unknown version without setting an error, unlike file_header_size().
unsigned long VXCOFF_FILE::reloc_entry_size() {
  switch (format_version_code()) {
    case 1: return VXCOFF_RELOC0_SIZE;
    case 2:
    case 3: return VXCOFF_RELOC1_SIZE;
    default: return 0;
  }
}

uint16_t VXCOFF_FILE::vxcoff_magic() {
  switch (format_version_code()) {
    case 1: return VXCOFF_MAGIC_V0;
    case 2: return VXCOFF_MAGIC_V1;
    case 3: return VXCOFF_MAGIC_V2;
    // The call is made for its error message alone; its result is known to be false in this
    // branch.
    default: check_format_version(); return 0;
  }
}

// ---------------------------------------------------------------- header fields

int VXCOFF_FILE::file_type() {
  // F_EXEC decides first, whatever F_RELFLG says. For example F_EXEC with F_RELFLG gives 2, no
  // flag at all gives 1, and F_RELFLG alone gives 0.
  if (header_m.f_flags & F_EXEC) return 2;
  if (!(header_m.f_flags & F_RELFLG)) return 1;
  return 0;
}

void VXCOFF_FILE::set_file_type(int type) {
  switch (type) {
    case 1: header_m.f_flags &= static_cast<uint16_t>(~F_EXEC); break;
    case 2: header_m.f_flags |= F_EXEC; break;
    case 3:
    case 4: set_error(OFE_ILLEGAL, "file type \"%s\" is not valid for VX-COFF", file_type_name(type)); return;
    default: set_error(OFE_ILLEGAL, "invalid file type (0x%x)", static_cast<unsigned>(type)); return;
  }
  // The flag moves nothing in the file, so a file past the formatted state just gets its headers
  // written again, where the other setters here call max_state(1).
  if (state() > OF_STATE_FORMATTED) save_vxcoff_headers();
}

// Zero counts as unset: lock_vxcoff_file() replaces it by the current time, and leaves any other
// value alone.
void VXCOFF_FILE::set_time_stamp(long t) {
  max_state(1);
  header_m.f_timdat = static_cast<uint32_t>(t);
}

// Only type 2 is turned into type 1; a file of another type keeps it and just loses the
// safe_to_execute_m mark.
void VXCOFF_FILE::set_unsafe_to_execute() {
  if (file_type() == 2) set_file_type(1);
  safe_to_execute_m = false;
}

unsigned long VXCOFF_FILE::set_entry_point(unsigned long addr) {
  max_state(1);
  aout_m.entry = static_cast<uint32_t>(addr);
  return addr;
}

// Returns 1 for little, 2 for big and 0 when neither flag is set. If a loaded header carries both
// flags, F_LITTLE wins.
int VXCOFF_FILE::machine_endian() {
  if (header_m.f_flags & F_LITTLE) return 1;
  if (header_m.f_flags & F_BIG) return 2;
  return 0;
}

void VXCOFF_FILE::set_machine_endian(int e) {
  max_state(1);
  // Both bits are cleared first so that the two flags are never set together by this method. With
  // a value other than 1 or 2 both stay clear and the error is set.
  header_m.f_flags &= static_cast<uint16_t>(~(F_LITTLE | F_BIG));
  if (e == 1)
    header_m.f_flags |= F_LITTLE;
  else if (e == 2)
    header_m.f_flags |= F_BIG;
  else
    set_error(OFE_ILLEGAL, "invalid endian setting");
}

// Adds bits and cannot clear any; set_vx_header_flags() replaces the whole word instead, and does
// so without touching the state. Both keep just the low 16 bits.
void VXCOFF_FILE::set_flags(uint32_t bits) {
  max_state(1);
  header_m.f_flags = static_cast<uint16_t>(header_m.f_flags | bits);
}

void VXCOFF_FILE::set_vx_header_flags(uint32_t flags) { header_m.f_flags = static_cast<uint16_t>(flags); }

void VXCOFF_FILE::set_vstamp(int v) {
  max_state(1);
  aout_m.vstamp = static_cast<int16_t>(v);
}

// Packs the version as thousands, so major 6 and minor 2 become 6002. The minor number is taken
// modulo 1000 to keep it from spilling into the major one.
void VXCOFF_FILE::set_vstamp_info(unsigned long major, unsigned long minor) {
  set_vstamp(static_cast<int>(static_cast<uint16_t>(major * 1000 + minor % 1000)));
}

void VXCOFF_FILE::vstamp_info(unsigned long* major, unsigned long* minor) {
  *major = *minor = 0;
  // Without an optional header there is no stamp to decode, and both results stay 0.
  if (!has_aout_header()) return;
  uint32_t v = static_cast<uint32_t>(static_cast<int32_t>(aout_m.vstamp));
  // Two encodings are told apart by size. Up to 999 the hundreds are the major number, so 520
  // reads as 5 and 20; from 1000 on the thousands are, so 6002 reads as 6 and 2.
  if (v <= 999) {
    *major = v / 100;
    *minor = v % 100;
  } else {
    *major = v / 1000;
    *minor = v % 1000;
  }
}

// An answer from the base class takes precedence, and the stamp of the optional header is only the
// fallback. vstamp_info() always fills both numbers, so the one not asked for goes into a local.
bool VXCOFF_FILE::producer_major_version(unsigned long* v) {
  if (OBJECT_FILE::producer_major_version(v)) return true;
  if (!has_aout_header()) return false;
  unsigned long minor;
  vstamp_info(v, &minor);
  return true;
}

bool VXCOFF_FILE::producer_minor_version(unsigned long* v) {
  if (OBJECT_FILE::producer_minor_version(v)) return true;
  if (!has_aout_header()) return false;
  unsigned long major;
  vstamp_info(&major, v);
  return true;
}

// The stamp has room for major and minor only; the name and the patch number go to the base class
// alone.
void VXCOFF_FILE::set_producer(const char* name, unsigned long major, unsigned long minor, unsigned long patch) {
  OBJECT_FILE::set_producer(name, major, minor, patch);
  set_vstamp_info(major, minor);
}

// Expects a single flag. A mask that equals none of the constants, such as 0, gives "F_UNKNOWN".
const char* VXCOFF_FILE::f_flag_name(uint32_t bit) {
  switch (bit) {
    case F_RELFLG: return "F_RELFLG";
    case F_EXEC: return "F_EXEC";
    case F_LNNO: return "F_LNNO";
    case F_LSYMS: return "F_LSYMS";
    case F_VERS0: return "F_VERS0";
    case F_VERS1: return "F_VERS1";
    case F_VERS2: return "F_VERS2";
    case F_VERS3: return "F_VERS3";
    case F_VERS4: return "F_VERS4";
    case F_LITTLE: return "F_LITTLE";
    case F_BIG: return "F_BIG";
    case F_SYMMERGE: return "F_SYMMERGE";
    case F_ICODE: return "F_ICODE";
    default: return "F_UNKNOWN";
  }
}

// ---------------------------------------------------------------- build attributes and i-code

bool VXCOFF_FILE::build_attributes_exist() {
  // battr_scn_m is the section id plus one, so section 0 is stored as 1 and 0 can mean not found
  // yet. A failed search is not remembered, so a section added later is still found.
  if (battr_scn_m != 0) return true;
  if (!build_attributes_supported()) return false;
  OF_SECTION* s = vx_section_table()->section_name(kBuildAttrSection);
  if (!s) return false;
  battr_scn_m = s->id() + 1;
  return true;
}

// Unlike build_attributes_exist(), this creates the section when it is missing and the format is
// version 3. Code that only wants to look must ask build_attributes_exist() first, as
// check_before_lock() and reopen_vxcoff_file() do. The result can be null.
OF_BUILD_ATTR_TABLE* VXCOFF_FILE::build_attributes() {
  VXCOFF_SECTION_TABLE* table = vx_section_table();
  VXCOFF_SECTION* s = nullptr;
  if (battr_scn_m != 0) {
    s = table->vx_section(battr_scn_m - 1);
  } else {
    if (!build_attributes_supported()) return nullptr;
    s = static_cast<VXCOFF_SECTION*>(table->section_name(kBuildAttrSection));
    if (!s) {
      // Versions 1 and 2 keep 8 characters of a section name: the section would not be found again.
      if (format_version_code() != 3) {
        set_error(OFE_ILLEGAL, "VX-COFF Version %s does not support build attributes: the name of their section is "
                  "longer than 8 characters", format_version_name(format_version_code()));
        return nullptr;
      }
      s = static_cast<VXCOFF_SECTION*>(table->new_section(kBuildAttrSection));
      if (!s) return nullptr;
      s->set_allocated(false);
    }
    // Applies to a section that was found as well as to a new one, and comes before the attribute
    // table is requested. Once battr_scn_m is set, later calls skip this step.
    s->set_obj_unit_size(8);
    battr_scn_m = s->id() + 1;
  }
  return s ? s->build_attr_table_api() : nullptr;
}

bool VXCOFF_FILE::is_icode_present() {
  // A flag value of -1 means not decided yet. The answer is worked out once and then kept, and
  // needs both the header flag and a section named ".icode"; the section is looked up only if the
  // flag is set.
  if (icode_present_flag() == -1)
    set_icode_present_flag(icode_flag() && vx_section_table()->section_name(".icode") ? 1 : 0);
  return icode_present_flag() == 1;
}

// ---------------------------------------------------------------- load

bool VXCOFF_FILE::region_in_file(unsigned long offset, unsigned long size) const {
  // Compares by subtraction because offset + size could wrap around for corrupt values. In a file
  // of 100 bytes, offset 90 with size 20 fails since 20 is more than the 10 bytes left; the first
  // test keeps the difference from going below zero.
  return offset <= file_length() && size <= file_length() - offset;
}

// Returns -1 when the headers or sections cannot be read, 1 when the symbol table offset is
// invalid, and 0 otherwise, even if the string table was bad or the symbol count had to be cut.
int VXCOFF_FILE::load(const OF_FILE_HANDLE& handle) {
  if (&handle != &file_handle_m) file_handle_m = handle;
  // Every endianness code other than 2 is taken as 1. This has to be settled before the swap flag
  // is fetched and the first header is read.
  control_endian_m = handle.endianness == 2 ? 2 : 1;
  const bool swap = swap_control_data();
  unsigned long hsize = file_header_size();
  if (hsize == 0) return -1;
  if (!region_in_file(0, hsize)) {
    set_error(OFE_CORRUPT, "file of %lu bytes is too short to hold a VX-COFF file header", file_length());
    return -1;
  }
  DATA_MAP map;
  get_file_data(map, 0, hsize);
  map.set_endian(control_endian_m);
  // The header size stands for the layout here: only version 1 has the smaller set of fields read
  // by the first branch.
  if (hsize == VXCOFF_FILEHDR0_SIZE)
    read_VXCoff_filehdr0(map, header_m, swap);
  else
    read_VXCoff_filehdr1(map, header_m, swap);
  // A file that cannot be read on keeps no sections and no symbols its header promised.
  auto give_up = [this]() {
    header_m.f_nscns = 0;
    header_m.f_nsyms = 0;
    return -1;
  };
  if (has_aout_header()) {
    if (!region_in_file(hsize, VXCOFF_AOUTHDR_SIZE)) {
      set_error(OFE_CORRUPT, "optional file header at offset 0x%lx lies outside the file", hsize);
      header_m.f_opthdr = 0;
      return give_up();
    }
    DATA_MAP opt;
    get_file_data(opt, hsize, VXCOFF_AOUTHDR_SIZE);
    opt.set_endian(control_endian_m);
    read_VXCoff_aouthdr(opt, aout_m, swap);
  }
  VXCOFF_SECTION_TABLE* table = vx_section_table();
  // Section headers start after the optional header, whose length is taken from f_opthdr as the
  // file states it, not from the fixed size read above.
  if (table->load(hsize + header_m.f_opthdr, table->section_header_size(), header_m.f_nscns) < 0) return give_up();
  // Must come after the section headers, which may be needed to find the strings, and before
  // f_nsyms is cut below, because the string table offset is computed from the count as stored in
  // the header. Its result does not stop the load.
  load_string_table();
  // A bad offset costs only the symbols: the count becomes 0, while the sections already loaded
  // stay usable.
  if (header_m.f_symptr > file_length()) {
    set_unread_data_error(OFE_CORRUPT, "invalid symbol table offset 0x%08x", static_cast<unsigned>(header_m.f_symptr));
    header_m.f_nsyms = 0;
    return 1;
  }
  // Counts whole entries between the symbol table and the end of the file; the division drops a
  // partial last one. The check above keeps the subtraction from wrapping.
  unsigned long fit = (file_length() - header_m.f_symptr) / VXCOFF_SYMENT_SIZE;
  if (header_m.f_nsyms > fit) {
    set_unread_data_error(OFE_CORRUPT, "symbol table of %lu entries at offset 0x%08x runs past the end of the file",
              static_cast<unsigned long>(header_m.f_nsyms), static_cast<unsigned>(header_m.f_symptr));
    header_m.f_nsyms = static_cast<uint32_t>(fit);
  }
  get_file_data(symtab_image_m, header_m.f_symptr, static_cast<unsigned long>(header_m.f_nsyms) * VXCOFF_SYMENT_SIZE);
  symtab_image_m.set_endian(control_endian_m);
  return 0;
}

// Finds the end of the contents when no symbol table marks it. It looks for the piece with the
// highest start among raw data, relocations and line numbers, and adds that piece's length. With
// raw data at 0x200 of 0x40 octets and at 0x300 of 0x20 octets, the result is 0x320. A pointer of
// 0 never exceeds p, so absent pieces drop out.
unsigned long VXCOFF_FILE::KVTsq38896_strtbl_offset() {
  unsigned long p = file_header_size() + header_m.f_opthdr, n = 0;
  VXCOFF_SECTION_TABLE* table = vx_section_table();
  const unsigned long relsz = reloc_entry_size();
  for (unsigned i = 0; i < table->scnnum(); ++i) {
    VXCOFF_SECTION* s = table->vx_section(i);
    if (!s) continue;
    VXCOFF_SCNHDR& h = s->section_header();
    if (h.scnptr() > p) {
      p = h.scnptr();
      // The header counts in the section's own units, while file offsets are in octets.
      n = s->units_to_octets(h.size());
    }
    if (h.relptr() > p) {
      p = h.relptr();
      n = h.nreloc() * relsz;
    }
    if (h.lnnoptr() > p) {
      p = h.lnnoptr();
      n = h.nlnno() * VXCOFF_LNNO_ENTRY_SIZE;
    }
  }
  return p + n;
}

int VXCOFF_FILE::load_string_table() {
  // The strings follow the last symbol entry directly. A symbol table offset of 0 means there is
  // none, and the place must be derived from the sections.
  unsigned long o = header_m.f_symptr == 0
                        ? KVTsq38896_strtbl_offset()
                        : header_m.f_symptr + static_cast<unsigned long>(header_m.f_nsyms) * VXCOFF_SYMENT_SIZE;
  // A file that ends at or before this offset has no string table, which is not an error.
  if (file_length() > o) {
    if (!region_in_file(o, 4)) {
      set_unread_data_error(OFE_CORRUPT, "invalid string table size %ld", static_cast<long>(file_length() - o));
      return 1;
    }
    get_file_data(strtab_image_m, o, 4);
    strtab_image_m.set_endian(control_endian_m);
    strtab_image_m.seek(0);
    unsigned long length = strtab_image_m.UINT32_read();
    // The stored length includes its own 4 bytes, so less than 4 is impossible and exactly 4 means
    // no strings. It is checked against the file before the whole table is fetched, length field
    // included.
    if (length < 4 || !region_in_file(o, length)) {
      set_unread_data_error(OFE_CORRUPT, "invalid string table size %ld", static_cast<long>(length));
      return 1;
    }
    get_file_data(strtab_image_m, o, length);
    strtab_image_m.set_endian(control_endian_m);
  }
  // In this case the strings could only be located after the section headers were loaded, so the
  // section names are taken from the headers again now that the strings are there.
  if (header_m.f_symptr == 0) {
    VXCOFF_SECTION_TABLE* table = vx_section_table();
    for (unsigned i = 0; i < table->scnnum(); ++i)
      if (VXCOFF_SECTION* s = table->vx_section(i)) {
        const char* name = s->section_header().name();
        // The qualified call runs the base class version even if VXCOFF_SECTION overrides
        // set_name(). A null name is stored as an empty one.
        s->OF_SECTION::set_name(name ? name : "");
      }
  }
  return 0;
}

// ---------------------------------------------------------------- states

int VXCOFF_FILE::progress_to_state(int target) {
  // A state already reached needs no work. The switch below carries out only the step into the
  // target itself and does not run the steps before it.
  if (state() >= target) return 0;
  switch (target) {
    case 1: return lock_vxcoff_file();
    case 2: return format_vxcoff_file();
    case 3: return save_vxcoff_file();
    default: return 0;
  }
}

// Only the return to 0 has something to undo, namely the states of the tables.
int VXCOFF_FILE::revert_to_state(int target) {
  if (target == 0) return reopen_vxcoff_file();
  return 0;
}

// Symbols and sections are brought into memory before the strings are cleared, as their names may
// still have to be read from there.
int VXCOFF_FILE::load_and_clear_string_table() {
  vx_symbol_table()->load_all_symbols_into_mem();
  vx_section_table()->load_all_sections_into_mem();
  string_table()->clear();
  return 0;
}

// Runs all checks before it returns, so one refused save reports several problems. It looks at the
// file as the lock would leave it, but purges and renumbers nothing itself.
int VXCOFF_FILE::check_before_lock() {
  VXCOFF_SECTION_TABLE* table = vx_section_table();
  table->load_all_sections_into_mem();
  // Sections that the lock will remove are left out of the group and attribute checks, so a fault
  // in one of them does not refuse the file.
  auto goes = [table](unsigned id) { return table->leaves_at_lock(id); };
  const std::vector<VXCOFF_SYMBOL*> order = vx_symbol_table()->planned_order(goes);
  int result = 0;
  if (!vx_symbol_table()->scopes_balance(order)) {
    set_error(OFE_CORRUPT, "debug symbols that delimit function and lexical block scopes are not balanced");
    result = -1;
  }
  for (unsigned i = 0; i < table->scnnum(); ++i) {
    VXCOFF_SECTION* s = table->vx_section(i);
    VXCOFF_GROUP_TABLE* g = s && s->is_group_flag() && !goes(i) ? s->group_table_api() : nullptr;
    if (!g) continue;
    OF_SYMBOL* signature = g->symbol();
    // It is not enough for the group to have a signature symbol: the symbol must also be in the
    // planned order, or the group would be left without it after the lock.
    if (!signature || std::find(order.begin(), order.end(), signature) == order.end()) {
      set_error(OFE_CORRUPT, "a symbol has not been specified for the group section %s", g->name());
      result = -1;
    }
  }
  // Asking for existence first keeps build_attributes() from creating a section during a mere
  // check. The number is the section id plus one, hence the subtraction in the next test.
  const uint32_t battr = build_attributes_exist() ? battr_section() : 0;
  if (battr && !goes(battr - 1))
    if (OF_BUILD_ATTR_TABLE* ba = build_attributes()) result |= ba->check_tags();
  if (check_memory_overlaps([](OF_SECTION* s) { return s->memory(); }) != 0) result = -1;
  return result;
}

int VXCOFF_FILE::lock_vxcoff_file() {
  max_state(0);
  // What would refuse the file is found before the lock purges, sorts and renumbers anything: a
  // refused save leaves the model as it was.
  if (check_before_lock() != 0) return -1;
  load_and_clear_string_table();
  VXCOFF_SECTION_TABLE* table = vx_section_table();
  // Deleted sections leave before the tables change state and before the counts go into the
  // header.
  table->drop_deleted_sections();
  if (vx_symbol_table()->set_state(1) != 0) return -1;
  if (table->set_state(1) != 0) return -1;
  if (string_table()->set_state(1) != 0) return -1;
  // A stamp that was set or loaded is kept; only 0 is filled in.
  if (header_m.f_timdat == 0) header_m.f_timdat = static_cast<uint32_t>(std::time(nullptr));
  // Both counts are read after the tables have been locked, since purging and renumbering can
  // change them.
  header_m.f_nscns = static_cast<uint16_t>(table->scnnum());
  header_m.f_nsyms = vx_symbol_table()->symnum();
  // Sizes and start addresses come from the sections with exactly these three names, and a missing
  // section gives 0. The entry point and version stamp are not derived and stay as set.
  if (has_aout_header()) {
    OF_SECTION* text = table->section_name(".text");
    OF_SECTION* data = table->section_name(".data");
    OF_SECTION* bss = table->section_name(".bss");
    aout_m.magic = static_cast<int16_t>(VXCOFF_AOUT_MAGIC);
    aout_m.tsize = text ? static_cast<uint32_t>(text->size()) : 0;
    aout_m.dsize = data ? static_cast<uint32_t>(data->size()) : 0;
    aout_m.bsize = bss ? static_cast<uint32_t>(bss->size()) : 0;
    aout_m.text_start = text ? static_cast<uint32_t>(text->run_addr()) : 0;
    aout_m.data_start = data ? static_cast<uint32_t>(data->run_addr()) : 0;
  }
  // The first section named ".icode" marks the header with F_ICODE and all other sections with
  // STYP_ICODE. One pass over the others is enough, so the search ends there.
  for (unsigned i = 0; i < table->scnnum(); ++i) {
    VXCOFF_SECTION* s = table->vx_section(i);
    if (!s || std::strcmp(s->name(), ".icode") != 0) continue;
    header_m.f_flags |= F_ICODE;
    for (unsigned k = 0; k < table->scnnum(); ++k)
      if (k != i)
        if (VXCOFF_SECTION* o = table->vx_section(k)) o->set_flags(STYP_ICODE);
    break;
  }
  return 0;
}

int VXCOFF_FILE::format_vxcoff_file() {
  max_state(1);
  // The layout gives the sections file offsets, never addresses: the memory they take is the model's.
  if (check_memory_overlaps([](OF_SECTION* s) { return s->memory(); }) != 0) return -1;
  // Layout follows the order in the file, sections, symbols, then strings, and the offsets of the
  // symbol and string tables are read only after their step is done.
  if (vx_section_table()->set_state(2) != 0) return -1;
  if (vx_symbol_table()->set_state(2) != 0) return -1;
  VXCOFF_STRING_TABLE* strings = string_table();
  if (strings->set_state(2) != 0) return -1;
  header_m.f_symptr = static_cast<uint32_t>(vx_symbol_table()->file_offset());
  // An image of up to 4 bytes holds nothing but its length field. If there are strings but no
  // symbols, f_symptr is kept, because load_string_table() then finds the strings at f_symptr plus
  // zero entries.
  if (vx_symbol_table()->symnum() == 0 && strtab_image_m.size() <= 4) header_m.f_symptr = 0;
  // The string table counts towards the file only if it holds strings. At offset 0x500, an image
  // of 4 bytes gives a length of 0x500 and one of 0x24 bytes gives 0x524.
  unsigned long length = strings->file_offset();
  if (strtab_image_m.size() > 4) length += strtab_image_m.size();
  set_file_length(length);
  return 0;
}

int VXCOFF_FILE::save_vxcoff_headers() {
  // The headers contain values that formatting computes, such as f_symptr, so the file must be
  // formatted before they are written.
  min_state(2);
  DATA_MAP map;
  map.set_endian(control_endian_m);
  const bool swap = swap_control_data();
  switch (format_version_code()) {
    case 1: write_VXCoff_filehdr0(map, header_m, swap); break;
    case 2:
    case 3: write_VXCoff_filehdr1(map, header_m, swap); break;
    default: check_format_version(); break;
  }
  // Goes into the same map behind the file header, so the single write at offset 0 covers both.
  if (has_aout_header()) write_VXCoff_aouthdr(map, aout_m, swap);
  put_file_data(map, 0);
  return 0;
}

// Writes the headers, then each table by moving it to state 3, and stops at the first failure.
// What was written up to then stays in the file.
int VXCOFF_FILE::save_vxcoff_file() {
  min_state(2);
  if (save_vxcoff_headers() != 0) return -1;
  if (vx_section_table()->set_state(3) != 0) return -1;
  if (vx_symbol_table()->set_state(3) != 0) return -1;
  if (string_table()->set_state(3) != 0) return -1;
  return 0;
}

int VXCOFF_FILE::reopen_vxcoff_file() {
  vx_section_table()->reset_state(0);
  vx_symbol_table()->reset_state(0);
  string_table()->reset_state(0);
  // The attribute table keeps a state of its own and is reset too, but only if its section exists,
  // so reopening never adds one.
  if (build_attributes_exist())
    if (OF_BUILD_ATTR_TABLE* ba = build_attributes()) ba->reset_state(0);
  return 0;
}

// ---------------------------------------------------------------- text dump

void VXCOFF_FILE::generate_file_info(TEXT_TABLE& out) {
  TEXT_TABLE t;
  int r = 0;
  // Writes the label into column 0 without advancing; the r++ in the value line that follows moves
  // on to the next row. Each label therefore needs exactly one value after it.
  auto row = [&t, &r](const char* label) { t.set_text(r, 0, "%s", label); };
  row("Symbol Table File Offset:");
  t.set_text(r++, 1, "0x%08x", static_cast<unsigned>(vx_symbol_table()->file_offset()));
  row("String Table File Offset:");
  t.set_text(r++, 1, "0x%08x", static_cast<unsigned>(string_table()->file_offset()));
  row("VX-COFF f_flags:");
  t.set_text(r++, 1, "0x%08x", static_cast<unsigned>(header_m.f_flags));
  static const struct {
    uint16_t bit;
    const char* text;
  } named[] = {{F_RELFLG, "relocation info stripped"},
               {F_LNNO, "line numbers stripped"},
               {F_LSYMS, "local symbols stripped"},
               {F_SYMMERGE, "debug type information merged"}};
  for (const auto& n : named)
    if (header_m.f_flags & n.bit) {
      row("VX-COFF f_flag:");
      t.set_text(r++, 1, "%s (%s)", f_flag_name(n.bit), n.text);
    }
  machine_db()->vxcoff_fh_cpu_info(this, t);
  // The machine database may have added any number of rows, so the row counter is taken from the
  // table again; otherwise the next labels would overwrite them.
  r = t.nrows();
  row("Control Data Endian:");
  t.set_text(r++, 1, "%s%s", endian_name(control_endian_m), swap_control_data() ? " (swapped)" : "");
  if (disp_flag("optheader") && has_aout_header()) {
    row("Start of .text Section:");
    t.set_text(r++, 1, "0x%08x", static_cast<unsigned>(aout_m.text_start));
    row("Start of .data Section:");
    t.set_text(r++, 1, "0x%08x", static_cast<unsigned>(aout_m.data_start));
    row("Size of .text Section:");
    t.set_text(r++, 1, "%ld", static_cast<long>(aout_m.tsize));
    row("Size of .data Section:");
    t.set_text(r++, 1, "%ld", static_cast<long>(aout_m.dsize));
    row("Size of .bss Section:");
    t.set_text(r++, 1, "%ld", static_cast<long>(aout_m.bsize));
  }
  // Puts the rows already in the output behind the new ones, then hands the joined table to the
  // base class.
  t.append_rows(out);
  out = t;
  OBJECT_FILE::generate_file_info(out);
}

int VXCOFF_FILE::save_text(FHM_FILE* file) {
  OBJECT_FILE::save_text(file);
  vx_section_table()->save_text(file);
  // Symbols and strings are printed only if they are both switched on and present; save_xml() uses
  // the same conditions.
  if (disp_flag("symbols") && vx_symbol_table()->symnum() != 0) vx_symbol_table()->save_text(file);
  if (disp_flag("strings") && strtab_image_m.size() != 0) string_table()->save_text(file);
  return 0;
}

// ---------------------------------------------------------------- XML

int VXCOFF_FILE::save_xml(XMLGEN& xml) {
  xml.tag_begin(vxtag(VXT_VX_COFF));
  xml.tag_value(vxtag(VXT_XML_VERSION), static_cast<unsigned long>(xml_version_m));
  xml.tag_value(vxtag(VXT_FILE_LENGTH), file_length());
  if (start_offset() != 0) xml.tag_value(vxtag(VXT_FILE_OFFSET), start_offset());
  if (disp_flag("header")) {
    xml.tag_begin(vxtag(VXT_FILE_HEADER));
    // Derived from the format version, not copied from f_magic, which holds the target machine in
    // version 1.
    xml.tag_value(vxtag(VXT_FH_VERSION), static_cast<unsigned long>(vxcoff_magic()));
    xml.tag_value(vxtag(VXT_FH_TARGET_ID), static_cast<unsigned long>(target_magic()));
    xml.tag_value(vxtag(VXT_FH_SECTION_COUNT), static_cast<unsigned long>(header_m.f_nscns));
    xml.tag_value(vxtag(VXT_FH_SYMBOL_COUNT), static_cast<unsigned long>(header_m.f_nsyms));
    xml.tag_value(vxtag(VXT_FH_SYMBOL_TABLE_PTR), vx_symbol_table()->file_offset());
    xml.tag_value(vxtag(VXT_FH_STRING_TABLE_PTR), string_table()->file_offset());
    xml.tag_bflag(vxtag(VXT_FH_RELOC_STRIP), relflg_flag());
    xml.tag_bflag(vxtag(VXT_FH_EXEC), exec_flag());
    xml.tag_bflag(vxtag(VXT_FH_LNNO_STRIP), lnno_flag());
    xml.tag_bflag(vxtag(VXT_FH_LOCALSYM_STRIP), lsyms_flag());
    xml.tag_bflag(vxtag(VXT_FH_SYM_MERGE), symmerge_flag());
    xml.tag_value(vxtag(VXT_FH_CPU_FLAGS), static_cast<unsigned long>(header_m.f_flags & 0xf0));
    xml.tag_bflag(vxtag(VXT_FH_BYTE_SWAPPED), swap_control_data());
    xml.tag_value(vxtag(VXT_FH_FILE_LENGTH), file_length());
    int e = machine_endian();
    xml.tag_value(vxtag(VXT_FH_ENDIAN), e == 1 ? "little" : e == 2 ? "big" : "unknown");
    xml.tag_end(vxtag(VXT_FILE_HEADER));
  }
  if (disp_flag("optheader") && has_aout_header()) {
    xml.tag_begin(vxtag(VXT_OPTIONAL_FILE_HEADER));
    // The magic and the version stamp are signed 16-bit fields and take the signed writer; the
    // sizes and addresses are unsigned.
    xml_signed(xml, vxtag(VXT_OH_MAGIC), aout_m.magic);
    xml_signed(xml, vxtag(VXT_OH_TOOL_VERSION), aout_m.vstamp);
    xml.tag_value(vxtag(VXT_OH_TEXT_SIZE), static_cast<unsigned long>(aout_m.tsize));
    xml.tag_value(vxtag(VXT_OH_TEXT_START), static_cast<unsigned long>(aout_m.text_start));
    xml.tag_value(vxtag(VXT_OH_DATA_SIZE), static_cast<unsigned long>(aout_m.dsize));
    xml.tag_value(vxtag(VXT_OH_DATA_START), static_cast<unsigned long>(aout_m.data_start));
    xml.tag_value(vxtag(VXT_OH_BSS_SIZE), static_cast<unsigned long>(aout_m.bsize));
    xml.tag_value(vxtag(VXT_OH_ENTRY_POINT), static_cast<unsigned long>(aout_m.entry));
    xml.tag_end(vxtag(VXT_OPTIONAL_FILE_HEADER));
  }
  vx_section_table()->save_xml(xml);
  if (disp_flag("symbols") && vx_symbol_table()->symnum() != 0) vx_symbol_table()->save_xml(xml);
  if (disp_flag("strings") && strtab_image_m.size() != 0) string_table()->save_xml(xml);
  xml.tag_end(vxtag(VXT_VX_COFF));
  return 0;
}

}  // namespace OFE
