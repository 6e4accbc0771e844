/*
 * Keeps the sections of a VX-COFF object file: reads their headers and data, lets callers edit
 * them, lays them out and writes them back. The section table builds each section on demand from
 * the header image; the section owns its data map, the relocation and line-number images, and the
 * tables that work on those images. Saving runs through states: 1 locks contents and counts, 2
 * assigns file offsets, 3 writes. Each step reads what the one before stored in the header, so the
 * order matters. Header accessors choose between two record layouts according to the file's format
 * version.
 */
#include "objfile/vxcoff/vxcoff_section.h"

#include <cstdio>
#include <cstring>

#include "base/CONTAINERS/text_table.h"
#include "base/FILEIO/fhm.h"
#include "objfile/OBJEDIT04/of_machine_db.h"
#include "objfile/vxcoff/vxcoff_battr.h"
#include "objfile/vxcoff/vxcoff_file.h"
#include "objfile/vxcoff/vxcoff_group.h"
#include "objfile/vxcoff/vxcoff_lnno.h"
#include "objfile/vxcoff/vxcoff_reloc.h"
#include "objfile/vxcoff/vxcoff_strtab.h"
#include "objfile/vxcoff/vxcoff_symbol.h"
#include "objfile/vxcoff/vxcoff_xml.h"

namespace OFE {

namespace {
const char* const kBuildAttrSection = "$build.attributes";
// Largest value that fits the 16-bit count and flag fields of the version 1 and 2 section header.
const unsigned long kMax16 = 0xffff;

// Label/value pairs, two pairs a row.
class PAIR_GRID {
 public:
  explicit PAIR_GRID(TEXT_TABLE& t) : t_m(t) {}
  template <class... A> void pair(const char* label, const char* format, A... args) {
    // Four columns hold two label/value pairs, so the third pair finds col_m at 4 and starts row 1
    // at column 0. The test runs before writing, so no empty row is left behind the last pair.
    if (col_m > 0 && col_m % 4 == 0) {
      ++row_m;
      col_m = 0;
    }
    t_m.set_text(row_m, col_m++, "%s", label);
    t_m.set_text(row_m, col_m++, format, args...);
  }

 private:
  TEXT_TABLE& t_m;
  int row_m = 0;
  int col_m = 0;
};
}  // namespace

// ================================================================ VXCOFF_SCNHDR

VXCOFF_SCNHDR::VXCOFF_SCNHDR(VXCOFF_FILE* file) : cfile_m(file) { std::memset(&h_m, 0, sizeof h_m); }

// Asked of the file on each call rather than kept here, so the header layout in use follows the
// file's current format version.
int VXCOFF_SCNHDR::version() const { return cfile_m->format_version(); }

void VXCOFF_SCNHDR::report_invalid() const { cfile_m->set_error(OFE_CORRUPT, "Invalid VX-COFF version"); }

// An inline name comes back in one static buffer shared by all headers, so the next call
// overwrites it: use or copy the result first. A version 3 name may instead sit in the string
// table, and then that table's own pointer is returned. An unknown version gives null, which
// callers must test for.
const char* VXCOFF_SCNHDR::name() {
  static char buffer[9];
  int v = version();
  if (v < 1 || v > 3) {
    report_invalid();
    return nullptr;
  }
  const unsigned char* bytes = v3() ? h_m.v2.s_name.bytes : h_m.v0.s_name;
  if (v3() && h_m.v2.s_name.in_string_table()) {
    const char* s = cfile_m->string_table()->get_string(h_m.v2.s_name.offset());
    return s ? s : "";
  }
  // An inline name of exactly 8 characters has no terminator in the record, hence the ninth byte.
  std::memcpy(buffer, bytes, 8);
  buffer[8] = '\0';
  return buffer;
}

// Null is taken as an empty name. Version 3 moves a name of more than 8 characters to the string
// table and keeps its offset in the header. Versions 1 and 2 have only the 8 bytes: a longer name
// is reported as truncated, and the header is still filled.
void VXCOFF_SCNHDR::set_name(const char* name) {
  if (!name) name = "";
  int v = version();
  if (v < 1 || v > 3) {
    report_invalid();
    return;
  }
  size_t n = std::strlen(name);
  if (v3()) {
    if (n > 8)
      h_m.v2.s_name.set_offset(static_cast<uint32_t>(cfile_m->string_table()->add_string(name)));
    else
      h_m.v2.s_name.set_inline(name);
    return;
  }
  if (n > 8)
    cfile_m->set_error(OFE_TRUNCATED, "VX-COFF Version %s only supports section names of up to 8 characters",
                       OBJECT_FILE::format_version_name(v));
  VXCoff_name tmp;
  tmp.set_inline(name);
  std::memcpy(h_m.v0.s_name, tmp.bytes, 8);
}

#define VXCOFF_SCNHDR_FIELD32(NAME, FIELD)                                       \
  unsigned long VXCOFF_SCNHDR::NAME() const { return v3() ? h_m.v2.FIELD : h_m.v0.FIELD; } \
  void VXCOFF_SCNHDR::set_##NAME(unsigned long v) {                               \
    if (v3())                                                                     \
      h_m.v2.FIELD = static_cast<uint32_t>(v);                                    \
    else                                                                          \
      h_m.v0.FIELD = static_cast<uint32_t>(v);                                    \
  }
// These six fields exist in both layouts with the same meaning and are stored as 32 bits, so one
// macro writes getter and setter for each. A wider value loses its upper bits.
VXCOFF_SCNHDR_FIELD32(paddr, s_paddr)
VXCOFF_SCNHDR_FIELD32(vaddr, s_vaddr)
VXCOFF_SCNHDR_FIELD32(size, s_size)
VXCOFF_SCNHDR_FIELD32(scnptr, s_scnptr)
VXCOFF_SCNHDR_FIELD32(relptr, s_relptr)
VXCOFF_SCNHDR_FIELD32(lnnoptr, s_lnnoptr)
#undef VXCOFF_SCNHDR_FIELD32

unsigned long VXCOFF_SCNHDR::nreloc() const { return v3() ? h_m.v2.s_nreloc : h_m.v0.s_nreloc; }
unsigned long VXCOFF_SCNHDR::nlnno() const { return v3() ? h_m.v2.s_nlnno : h_m.v0.s_nlnno; }
unsigned long VXCOFF_SCNHDR::flags() const { return v3() ? h_m.v2.s_flags : h_m.v0.s_flags; }
// Versions 1 and 2 have no such field and answer 0, which unit_size() takes as not given.
unsigned long VXCOFF_SCNHDR::mwidth() const { return v3() ? h_m.v2.s_mwidth : 0; }
unsigned long VXCOFF_SCNHDR::page() const { return v3() ? h_m.v2.s_page : h_m.v0.s_page; }

// Version 3 has a 32-bit count. In the older layout a count above 65535 is reported as truncated
// and its low 16 bits are stored: 65537 (0x10001) becomes 1.
void VXCOFF_SCNHDR::set_nreloc(unsigned long v) {
  if (v3()) {
    h_m.v2.s_nreloc = static_cast<uint32_t>(v);
    return;
  }
  if (v > kMax16)
    cfile_m->set_error(OFE_TRUNCATED, "VX-COFF Version %s only supports up to %hu relocation entries",
                       OBJECT_FILE::format_version_name(version()), static_cast<unsigned short>(kMax16));
  h_m.v0.s_nreloc = static_cast<uint16_t>(v);
}

void VXCOFF_SCNHDR::set_nlnno(unsigned long v) {
  if (v3()) {
    h_m.v2.s_nlnno = static_cast<uint32_t>(v);
    return;
  }
  if (v > kMax16)
    cfile_m->set_error(OFE_TRUNCATED, "VX-COFF Version %s only supports up to %hu line number entries",
                       OBJECT_FILE::format_version_name(version()), static_cast<unsigned short>(kMax16));
  h_m.v0.s_nlnno = static_cast<uint16_t>(v);
}

// The older layout has room for flag bits 0 to 15 only. Higher bits raise the truncation error and
// are dropped, while the low ones are still stored.
void VXCOFF_SCNHDR::set_flags(unsigned long v) {
  if (v3()) {
    h_m.v2.s_flags = static_cast<uint32_t>(v);
    return;
  }
  if (v > kMax16)
    cfile_m->set_error(OFE_TRUNCATED, "VX-COFF Version %s only supports up to %lu flags", OBJECT_FILE::format_version_name(version()),
                       16ul);
  h_m.v0.s_flags = static_cast<uint16_t>(v);
}

void VXCOFF_SCNHDR::set_mwidth(unsigned long v) {
  if (v3()) {
    h_m.v2.s_mwidth = static_cast<uint8_t>(v);
    return;
  }
  // Versions 1 and 2 report an error for any value, 0 included, and leave the header as it was.
  cfile_m->set_error(OFE_ILLEGAL, "VX-COFF Version %s does not support the mwidth section header field",
                     OBJECT_FILE::format_version_name(version()));
}

// Versions 1 and 2 share one record format; version 3 has its own. An invalid version reports the
// error and returns 0 without reading from the map. save() mirrors this and must keep the same
// pairing of version and record.
int VXCOFF_SCNHDR::load(DATA_MAP& map) {
  const bool swap = cfile_m->swap_control_data();
  switch (version()) {
    case 1:
    case 2: return read_VXCoff_scnhdr0(map, h_m.v0, swap);
    case 3: return read_VXCoff_scnhdr2(map, h_m.v2, swap);
    default: report_invalid(); return 0;
  }
}

int VXCOFF_SCNHDR::save(DATA_MAP& map) {
  const bool swap = cfile_m->swap_control_data();
  switch (version()) {
    case 1:
    case 2: return write_VXCoff_scnhdr0(map, h_m.v0, swap);
    case 3: return write_VXCoff_scnhdr2(map, h_m.v2, swap);
    default: report_invalid(); return 0;
  }
}

// ================================================================ VXCOFF_SECTION

VXCOFF_SECTION::VXCOFF_SECTION(VXCOFF_SECTION_TABLE* table, unsigned id)
    : OF_SECTION(table, id), header_m(table->cfile()) {}

// The group table is deleted here because clear_data() leaves it alone: it lives as long as the
// section does.
VXCOFF_SECTION::~VXCOFF_SECTION() {
  clear_data();
  delete group_table_m;
}

VXCOFF_FILE* VXCOFF_SECTION::cfile() const { return static_cast<VXCOFF_FILE*>(ofile_m); }
VXCOFF_SECTION_TABLE* VXCOFF_SECTION::vx_table() const { return static_cast<VXCOFF_SECTION_TABLE*>(section_table_m); }

// Drops contents but keeps name, flags, file pointer to the data, and the group table. The
// relocation and line-number tables hold pointers to the image maps, so each table is deleted
// before its image is cleared, and the pointers are nulled so that the accessors can make new
// tables later.
void VXCOFF_SECTION::clear_data() {
  delete battr_table_m;
  battr_table_m = nullptr;
  raw_data_m.clear();
  header_m.set_size(0);
  header_m.set_vaddr(0);
  header_m.set_paddr(0);
  header_m.set_nreloc(0);
  header_m.set_nlnno(0);
  delete reloc_table_m;
  reloc_table_m = nullptr;
  reloc_image_m.clear();
  delete lnno_table_m;
  lnno_table_m = nullptr;
  lnno_image_m.clear();
}

// The public form, with the state guard; the destructor calls clear_data() directly and so is not
// bound to state 0.
void VXCOFF_SECTION::clear() {
  max_state(0);
  clear_data();
}

void VXCOFF_SECTION::set_name(const char* name) {
  max_state(0);
  int v = cfile()->format_version();
  // The name is cut here, not just at lock, so that name() already shows what the header can hold:
  // ".text_extra" is kept as ".text_ex". The header itself gets the name in lock_section().
  if ((v == 1 || v == 2) && name && std::strlen(name) > 8) {
    cfile()->set_error(OFE_TRUNCATED, "VX-COFF Version %s only supports section names of up to 8 characters",
                       OBJECT_FILE::format_version_name(v));
    char cut[9];
    std::memcpy(cut, name, 8);
    cut[8] = '\0';
    OF_SECTION::set_name(cut);
    return;
  }
  OF_SECTION::set_name(name);
}

void VXCOFF_SECTION::set_load_addr(unsigned long addr) {
  // State 1 is still accepted because locking does not read the addresses; they reach the file
  // with the header in state 3. The load address is kept in s_vaddr and the run address in
  // s_paddr.
  max_state(1);
  header_m.set_vaddr(addr);
}

void VXCOFF_SECTION::set_run_addr(unsigned long addr) {
  max_state(1);
  header_m.set_paddr(addr);
}

bool VXCOFF_SECTION::initialized() {
  // In a loaded file, a header with neither flags nor a data pointer describes no data.
  // load_section_into_mem() zeroes the pointer of an empty section, so an empty section without
  // flags also ends up here.
  if (cfile()->loaded_from_file() && header_m.flags() == 0 && header_m.scnptr() == 0) return false;
  return (flags() & (STYP_BSS | STYP_NOLOAD | STYP_DSECT)) == 0;
}

void VXCOFF_SECTION::set_align(unsigned long alignment) {
  max_state(1);
  // Zero means no requirement and is treated as 1. Anything that is not a power of 2 is refused
  // and the old alignment stays.
  if (alignment == 0) alignment = 1;
  if (alignment & (alignment - 1)) {
    cfile()->set_error(OFE_ILLEGAL, "only powers of 2 are valid alignment values");
    return;
  }
  unsigned long field = 0;
  while ((1ul << field) < alignment) ++field;
  // The header keeps the exponent, in bits 8 to 11 of the flags: an alignment of 16 gives field 4
  // and is stored as 0x400. The old exponent is masked out first, since OR alone would mix the
  // two.
  field &= 0xf;
  header_m.set_flags((header_m.flags() & ~static_cast<unsigned long>(STYP_ALIGN_MASK)) | (field << 8));
}

// Adds bits to those already set. Alignment bits in the argument are ignored here and in
// clear_flags(), so only set_align() changes the alignment.
void VXCOFF_SECTION::set_flags(unsigned long bits) {
  max_state(1);
  header_m.set_flags(header_m.flags() | (bits & ~static_cast<unsigned long>(STYP_ALIGN_MASK)));
}

void VXCOFF_SECTION::clear_flags(unsigned long bits) {
  max_state(1);
  header_m.set_flags(header_m.flags() & ~(bits & ~static_cast<unsigned long>(STYP_ALIGN_MASK)));
}

// Replaces the whole type group instead of adding to it, so a section does not keep its former
// type. The argument is not masked: pass type bits only.
void VXCOFF_SECTION::set_type_bit(unsigned long bit) {
  max_state(1);
  header_m.set_flags((header_m.flags() & ~static_cast<unsigned long>(STYP_TYPE_MASK)) | bit);
}

// Allocating clears three flags, while the opposite sets just STYP_COPY. Turning it off and on
// again therefore does not bring back an earlier STYP_DSECT or STYP_NOLOAD.
void VXCOFF_SECTION::set_allocated(bool on) {
  if (on)
    clear_flags(STYP_DSECT | STYP_NOLOAD | STYP_COPY);
  else
    set_flags(STYP_COPY);
}

// Bits per addressable unit. An explicitly set size wins, then the header's mwidth, then 8 for
// DWARF sections, then the machine's own unit, with 8 as the last resort. The result is never 0,
// which size() needs because it divides by it.
unsigned long VXCOFF_SECTION::unit_size() {
  if (unit_size_m) return unit_size_m;
  if (header_m.mwidth()) return header_m.mwidth();
  if (is_dwarf()) return 8;
  unsigned long bits = ofile_m->machine_db()->unit_size();
  return bits ? bits : 8;
}

void VXCOFF_SECTION::set_obj_unit_size(unsigned long bits) {
  max_state(1);
  OF_SECTION::set_unit_size(bits);
  // The header field is one byte wide. In versions 1 and 2 set_mwidth() reports an error, although
  // the size set in the base class stays in effect in memory.
  header_m.set_mwidth(bits & 0xff);
}

// Counts addressable units, not bytes: 10 bytes of data with 16-bit units give 10 * 8 / 16 = 5.
// The product is formed in 64 bits so that a large map does not overflow. Without data the
// header's size is all there is.
unsigned long VXCOFF_SECTION::size() {
  if (!initialized()) return header_m.size();
  return static_cast<unsigned long>(static_cast<uint64_t>(raw_data_m.size()) * 8 / unit_size());
}

void VXCOFF_SECTION::set_size(unsigned long n) {
  max_state(0);
  if (!initialized()) {
    header_m.set_size(n);
    return;
  }
  // The argument is in units while the map counts bytes: 5 units of 16 bits ask for 10 bytes. The
  // header's size is left alone for such a section until lock_section() copies it from the data.
  uint32_t octets = static_cast<uint32_t>(units_to_octets(n));
  if (octets > raw_data_m.size()) {
    // The data grow with zero bytes that only memory holds: an edit, which no unload drops.
    raw_data_m.set_min_size(octets);
    raw_data_m.set_flag(DATA_MAP::F_MODIFIED);
  } else {
    raw_data_m.set_size(octets);
  }
}

// The section is recognised by name alone, so renaming it changes what build_attr_table_api()
// returns.
bool VXCOFF_SECTION::is_build_attr() { return std::strcmp(name(), kBuildAttrSection) == 0; }

OF_GROUP_TABLE* VXCOFF_SECTION::group_api() { return is_group_flag() ? group_table_api() : nullptr; }

// Made on first request and kept. The flag must be set beforehand; without it the answer is null
// even if a table was made earlier.
VXCOFF_GROUP_TABLE* VXCOFF_SECTION::group_table_api() {
  if (!is_group_flag()) return nullptr;
  if (!group_table_m) group_table_m = new VXCOFF_GROUP_TABLE(this);
  return group_table_m;
}

VXCOFF_BUILD_ATTR_TABLE* VXCOFF_SECTION::build_attr_table_api() {
  if (!is_build_attr()) return nullptr;
  // Parsed from the section's data once, on first use. clear_data() deletes the table along with
  // the data, so a later request loads afresh.
  if (!battr_table_m) {
    battr_table_m = new VXCOFF_BUILD_ATTR_TABLE(this);
    battr_table_m->load();
  }
  return battr_table_m;
}

// Both tables work on image maps that belong to the section, so the section must outlive them.
VXCOFF_RELOC_TABLE* VXCOFF_SECTION::alloc_reloc_table() { return new VXCOFF_RELOC_TABLE(this, &reloc_image_m); }
VXCOFF_LNNO_TABLE* VXCOFF_SECTION::alloc_lnno_table() { return new VXCOFF_LNNO_TABLE(this, &lnno_image_m); }

VXCOFF_RELOC_TABLE* VXCOFF_SECTION::vx_reloc_table() {
  if (!reloc_table_m) reloc_table_m = alloc_reloc_table();
  return reloc_table_m;
}

VXCOFF_LNNO_TABLE* VXCOFF_SECTION::lnno_table() {
  if (!lnno_table_m) lnno_table_m = alloc_lnno_table();
  return lnno_table_m;
}

// Once a relocation table exists its count is the current one, and the header's may lag behind
// until lock_section() copies it. The line-number count comes from the header alone and so
// reflects edits to that table only after locking.
unsigned long VXCOFF_SECTION::relnum() { return reloc_table_m ? reloc_table_m->relnum() : header_m.nreloc(); }
unsigned long VXCOFF_SECTION::lnnonum() { return header_m.nlnno(); }

unsigned VXCOFF_SECTION::reloc_table_num() { return relnum() != 0 ? 1 : 0; }

OF_RELOC_TABLE* VXCOFF_SECTION::reloc_table(unsigned i) { return i == 0 ? vx_reloc_table() : nullptr; }

OF_RELOC* VXCOFF_SECTION::new_reloc(bool) {
  // Adding an entry changes the count and the image size that layout depends on, so it is allowed
  // in state 0 only.
  max_state(0);
  return vx_reloc_table()->new_reloc();
}

// Membership flags follow the group table; they are no edit of the caller's, so no state guard.
void VXCOFF_SECTION::set_group(OF_GROUP_TABLE* group) {
  header_m.set_flags(header_m.flags() | STYP_IN_GROUP);
  OF_SECTION::set_group(group);
}

void VXCOFF_SECTION::clear_group() {
  header_m.set_flags(header_m.flags() & ~static_cast<unsigned long>(STYP_IN_GROUP));
  OF_SECTION::clear_group();
}

void VXCOFF_SECTION::bind_images(unsigned long reloc_bytes, unsigned long lnno_bytes) {
  VXCOFF_FILE* f = cfile();
  // The offsets come from the header, so the header must be loaded first, and the caller has
  // already checked both ranges against the file's length. The byte order is set even for an empty
  // image, because entries may be added to it later.
  if (reloc_bytes) f->get_file_data(reloc_image_m, header_m.relptr(), reloc_bytes);
  if (lnno_bytes) f->get_file_data(lnno_image_m, header_m.lnnoptr(), lnno_bytes);
  reloc_image_m.set_endian(f->control_endian());
  lnno_image_m.set_endian(f->control_endian());
}

// ---------------------------------------------------------------- states

int VXCOFF_SECTION::progress_to_state(int target) {
  // A state already reached is not redone. Each case does its own step only and relies on the
  // earlier ones having run.
  if (state() >= target) return 0;
  switch (target) {
    case 1: return lock_section();
    case 2:
      vx_reloc_table()->set_state(2);
      lnno_table()->set_state(2);
      return 0;
    case 3: return save();
    default: return 0;
  }
}

int VXCOFF_SECTION::revert_to_state(int target) {
  // Only a return to state 0 needs work; other targets succeed without change.
  if (target == 0) return reopen_section();
  return 0;
}

// Freezes contents and brings the header in line with them. The tables are locked first, because
// the counts copied into the header below must be their final ones.
int VXCOFF_SECTION::lock_section() {
  max_state(0);
  if (is_group_flag())
    if (VXCOFF_GROUP_TABLE* g = group_table_api()) g->set_state(1);
  vx_reloc_table()->set_state(1);
  lnno_table()->set_state(1);
  if (initialized()) {
    raw_data_m.load();
    // From here the header's size agrees with the data held in memory, in units as size() counts
    // them.
    header_m.set_size(size());
  }
  // format_section_table() decides by these counts whether a section gets relocation and
  // line-number pointers, so they must be in the header before layout. In version 3 a long name
  // enters the string table at this point.
  header_m.set_name(name());
  header_m.set_nreloc(relnum());
  header_m.set_nlnno(lnno_table()->lnnonum());
  return 0;
}

// Writes the three parts at the offsets that layout put into the header. Empty parts are skipped,
// as their pointers are 0 and would point at the start of the file.
int VXCOFF_SECTION::save() {
  VXCOFF_FILE* f = cfile();
  if (initialized() && raw_data_m.size() != 0) f->put_file_data(raw_data_m, header_m.scnptr());
  if (relnum() != 0) f->put_file_data(reloc_image_m, header_m.relptr());
  if (lnnonum() != 0) f->put_file_data(lnno_image_m, header_m.lnnoptr());
  return 0;
}

int VXCOFF_SECTION::reopen_section() {
  clear_direct_write();
  // The data are read from the saved file only where it holds them; else the map keeps its copy
  // (a section that a refused save locked or laid out was not written).
  if (state_m == OF_STATE_SAVED && initialized() && cfile()->written_whole()) {
    VXCOFF_FILE* f = cfile();
    // The map is bound anew to the saved file, where header offsets count from start_offset(). Its
    // byte order is noted before and put back after, so that rebinding cannot change how the data
    // are read.
    int endian = raw_data_m.get_endian();
    raw_data_m.set_data(f->file_handle().file, static_cast<uint32_t>(f->start_offset() + header_m.scnptr()),
                        raw_data_m.size());
    raw_data_m.set_endian(endian);
  }
  // Tests the pointers instead of calling the accessors, which would create tables just to reset
  // them.
  if (group_table_m) group_table_m->reset_state(0);
  if (reloc_table_m) reloc_table_m->reset_state(0);
  if (lnno_table_m) lnno_table_m->reset_state(0);
  return 0;
}

// ---------------------------------------------------------------- dumps

const char* VXCOFF_SECTION::s_flag_name(unsigned long bit) {
  // Takes a single bit, as the loop in generate_text_info() passes it; an unlisted value yields
  // STYP_UNKNOWN.
  switch (bit) {
    case STYP_REG: return "STYP_REG";
    case STYP_DSECT: return "STYP_DSECT";
    case STYP_NOLOAD: return "STYP_NOLOAD";
    case STYP_GROUP: return "STYP_GROUP";
    case STYP_PAD: return "STYP_PAD";
    case STYP_COPY: return "STYP_COPY";
    case STYP_TEXT: return "STYP_TEXT";
    case STYP_DATA: return "STYP_DATA";
    case STYP_BSS: return "STYP_BSS";
    case STYP_BLOCK: return "STYP_BLOCK";
    case STYP_PASS: return "STYP_PASS";
    case STYP_CLINK: return "STYP_CLINK";
    case STYP_VECTOR: return "STYP_VECTOR";
    case STYP_PADDED: return "STYP_PADDED";
    case STYP_ICODE: return "STYP_ICODE";
    case STYP_LGT: return "STYP_LGT";
    case STYP_IS_GROUP: return "STYP_IS_GROUP";
    case STYP_IN_GROUP: return "STYP_IN_GROUP";
    default: return "STYP_UNKNOWN";
  }
}

void VXCOFF_SECTION::generate_text_info(TEXT_TABLE& out) {
  TEXT_TABLE t;
  PAIR_GRID g(t);
  g.pair("Reloc File Offset:", "0x%08x", static_cast<unsigned>(vx_reloc_table()->file_offset()));
  g.pair("# Lines:", "%ld", static_cast<long>(lnnonum()));
  g.pair("Line File Offset:", "0x%08x", static_cast<unsigned>(lnno_table()->file_offset()));
  if (header_m.page() != 0) g.pair("Page:", "%hd", static_cast<short>(header_m.page()));
  g.pair("VX-COFF s_flags:", "0x%08x", static_cast<unsigned>(flags()));
  for (int b = 0; b < 32; ++b) {
    unsigned long bit = 1ul << b;
    if (flags() & bit) g.pair("VX-COFF s_flag:", "%s", s_flag_name(bit));
  }
  // Rows already in the caller's table are placed after the VX-COFF rows, and the combined table
  // then replaces it before the base class adds its part.
  t.append_rows(out);
  out = t;
  OF_SECTION::generate_text_info(out);
}

// True if at least one kind of detail is both present in this section and selected for display.
// save_xml() uses it to emit a section whose own description was not asked for.
bool VXCOFF_SECTION::display_metadata() {
  OBJECT_FILE* f = ofile_m;
  return (lnnonum() != 0 && f->disp_flag("lnnos")) || (relnum() != 0 && f->disp_flag("relocs")) ||
         (initialized() && raw_data_m.size() != 0 && f->disp_flag("rawdata")) ||
         (is_group_flag() && f->disp_flag("groups")) || (is_build_attr() && f->disp_flag("battrs"));
}

int VXCOFF_SECTION::save_xml(XMLGEN& xml) {
  OBJECT_FILE* f = ofile_m;
  const bool sections = f->disp_flag("sections");
  if (!sections && !display_metadata()) return 0;
  xml.tag_begin(vxtag(VXT_SECTION));
  // Name and index are written in either case, so that relocations or raw data shown without the
  // section's description can still be assigned to it.
  xml.tag_value(vxtag(VXT_SC_NAME), name());
  xml.tag_value(vxtag(VXT_SC_INDEX), sh_id());
  if (sections) {
    if (header_m.page() != 0) xml.tag_value(vxtag(VXT_SC_PAGE), header_m.page());
    xml.tag_value(vxtag(VXT_SC_PHYSICAL_ADDR), run_addr());
    xml.tag_value(vxtag(VXT_SC_VIRTUAL_ADDR), load_addr());
    xml.tag_value(vxtag(VXT_SC_RAW_DATA_SIZE), size_in_octets());
    xml.tag_value(vxtag(VXT_SC_RELOC_COUNT), relnum());
    xml.tag_value(vxtag(VXT_SC_LINE_COUNT), header_m.nlnno());
    // Given in bytes, unlike unit_size(): 16-bit units are written as 2.
    xml.tag_value(vxtag(VXT_SC_ADDR_SIZE), unit_size() / 8);
    xml.tag_value(vxtag(VXT_SC_ALIGNMENT), align());
    xml.tag_bflag(vxtag(VXT_SC_REGULAR), reg_flag());
    xml.tag_bflag(vxtag(VXT_SC_DUMMY), dsect_flag());
    xml.tag_bflag(vxtag(VXT_SC_NOLOAD), noload_flag());
    xml.tag_bflag(vxtag(VXT_SC_COPY), copy_flag());
    xml.tag_bflag(vxtag(VXT_SC_TEXT), text_flag());
    xml.tag_bflag(vxtag(VXT_SC_DATA), data_flag());
    xml.tag_bflag(vxtag(VXT_SC_BSS), bss_flag());
    xml.tag_bflag(vxtag(VXT_SC_BLOCK), block_flag());
    xml.tag_bflag(vxtag(VXT_SC_PASS), pass_flag());
    xml.tag_bflag(vxtag(VXT_SC_CLINK), clink_flag());
    xml.tag_bflag(vxtag(VXT_SC_VECTOR), vector_flag());
    xml.tag_bflag(vxtag(VXT_SC_PADDED), padded_flag());
    xml.tag_bflag(vxtag(VXT_SC_ICODE), icode_flag());
    xml.tag_bflag(vxtag(VXT_SC_IS_GROUP), is_group_flag());
    xml.tag_bflag(vxtag(VXT_SC_IN_GROUP), in_group_flag());
    xml.tag_begin(vxtag(VXT_SC_FILE_OFFSETS));
    xml.tag_value(vxtag(VXT_SC_RAW_DATA_PTR), header_m.scnptr());
    xml.tag_value(vxtag(VXT_SC_RELOC_PTR), header_m.relptr());
    xml.tag_value(vxtag(VXT_SC_LINE_PTR), header_m.lnnoptr());
    xml.tag_end(vxtag(VXT_SC_FILE_OFFSETS));
  }
  if (f->disp_flag("rawdata") && initialized() && raw_data_m.size() != 0) {
    uint32_t n = 0;
    const uint8_t* bytes = raw_data_m.all_bytes(&n);
    xml.tag_value(vxtag(VXT_SC_RAW_DATA), bytes, n);
  }
  if (lnnonum() != 0 && f->disp_flag("lnnos")) lnno_table()->save_xml(xml);
  if (relnum() != 0 && f->disp_flag("relocs")) vx_reloc_table()->save_xml(xml);
  if (f->disp_flag("groups") && is_group_flag())
    if (VXCOFF_GROUP_TABLE* g = group_table_api()) g->save_xml(xml);
  if (f->disp_flag("battrs") && is_build_attr())
    if (VXCOFF_BUILD_ATTR_TABLE* b = build_attr_table_api()) b->save_xml(xml);
  xml.tag_end(vxtag(VXT_SECTION));
  return 0;
}

// ================================================================ VXCOFF_SECTION_TABLE

VXCOFF_SECTION_TABLE::VXCOFF_SECTION_TABLE(VXCOFF_FILE* file) : OF_SECTION_TABLE(file) {}

VXCOFF_SECTION_TABLE::~VXCOFF_SECTION_TABLE() { clear_data(); }

VXCOFF_FILE* VXCOFF_SECTION_TABLE::cfile() const { return static_cast<VXCOFF_FILE*>(ofile_m); }

// Answers null for a deleted section as well as for a missing one. Deleted sections keep their
// slot until the purge, which is why the loops over scnnum() test each result.
VXCOFF_SECTION* VXCOFF_SECTION_TABLE::vx_section(unsigned i) {
  OF_SECTION* s = section(i);
  return s && !is_deleted(s) ? static_cast<VXCOFF_SECTION*>(s) : nullptr;
}

OF_SECTION* VXCOFF_SECTION_TABLE::alloc_section(unsigned id) { return new VXCOFF_SECTION(this, id); }

unsigned long VXCOFF_SECTION_TABLE::section_header_size() {
  switch (cfile()->format_version()) {
    case 1:
    case 2: return VXCOFF_SCNHDR0_SIZE;
    case 3: return VXCOFF_SCNHDR2_SIZE;
    // An invalid version yields 0 after the error; multiplied into an offset, it would place each
    // header at the same spot.
    default: ofile_m->set_error(OFE_CORRUPT, "Invalid VX-COFF version"); return 0;
  }
}

OF_SECTION* VXCOFF_SECTION_TABLE::new_section(const char* name) {
  max_state(0);
  // Checked before the base class adds anything, so a refused call leaves the table as it was.
  if (static_cast<unsigned long>(scnnum()) + 1 > VXCOFF_MAX_SECTIONS) {
    ofile_m->set_error(OFE_ILLEGAL, "Attempt to create too many VX COFF sections");
    return nullptr;
  }
  return OF_SECTION_TABLE::new_section(name);
}

OF_GROUP_TABLE* VXCOFF_SECTION_TABLE::new_group(const char* name) {
  // Versions 1 and 2 keep 16 bits of the section flags: a group section would be an ordinary one.
  if (cfile()->format_version() != 3) {
    ofile_m->set_error(OFE_ILLEGAL, "VX-COFF Version %s does not support section groups: its section flags have no room "
                       "for STYP_IS_GROUP", OBJECT_FILE::format_version_name(cfile()->format_version()));
    return nullptr;
  }
  VXCOFF_SECTION* s = static_cast<VXCOFF_SECTION*>(new_section(name));
  if (!s) return nullptr;
  // The flag has to come before group_table_api(), which returns null without it. Setting the unit
  // size is legal here because the version test above leaves only version 3, which has the mwidth
  // field.
  s->set_flags(STYP_IS_GROUP | STYP_COPY);
  s->set_obj_unit_size(8);
  return s->group_table_api();
}

int VXCOFF_SECTION_TABLE::delete_section(unsigned i) {
  // Members are released before the base class deletes the section, since vx_section() would
  // answer null afterwards and the group could no longer be reached.
  max_state(0);
  // The members of a group section that goes leave the group (and their flag goes).
  if (VXCOFF_SECTION* s = vx_section(i))
    if (VXCOFF_GROUP_TABLE* g = s->group_table_api()) g->release_members();
  return OF_SECTION_TABLE::delete_section(i);
}

void VXCOFF_SECTION_TABLE::purge_deleted_sections() {
  max_state(0);
  // With no deletion outstanding there is nothing to renumber, so repeated calls cost little.
  if (!deleted_pending_m) return;
  if (cfile()->build_attributes_exist()) cfile()->build_attributes();
  OF_SECTION_TABLE::purge_deleted_sections();
}

int VXCOFF_SECTION_TABLE::load(unsigned long offset, unsigned long entry_size, unsigned long count) {
  clear();
  if (count == 0) return 0;
  VXCOFF_FILE* f = cfile();
  const unsigned long bytes = entry_size * count;
  // The length is compared by subtraction, after the offset is known to lie inside the file, so
  // offset plus size cannot wrap. In a file of 1000 bytes, 2 entries of 40 at offset 980 need 80
  // bytes where 20 remain, and are refused.
  if (entry_size == 0 || offset > f->file_length() || bytes > f->file_length() - offset) {
    f->set_error(OFE_CORRUPT, "section header table (%lu entries of %lu bytes at offset 0x%lx) lies outside the file", count,
                 entry_size, offset);
    return -1;
  }
  scnnum_m = static_cast<unsigned>(count);
  file_offset_m = static_cast<uint32_t>(offset);
  // Only the header bytes are attached here; sections are built one by one in
  // load_section_into_mem().
  f->get_file_data(header_image_m, offset, bytes);
  header_image_m.set_endian(f->control_endian());
  // Old index to new index, starting as identity because nothing has been deleted yet.
  for (unsigned i = 0; i < scnnum_m; ++i) translations_m[i] = i;
  return 0;
}

// Builds section i from its header on first need. It does nothing for a file not loaded from disk,
// an index past the end, or a section already present, so it may be called repeatedly.
void VXCOFF_SECTION_TABLE::load_section_into_mem(unsigned i) {
  VXCOFF_FILE* f = cfile();
  if (!f->loaded_from_file() || i >= scnnum_m) return;
  sections_m.set_min_size(scnnum_m);
  if (sections_m[i]) return;
  VXCOFF_SECTION* s = static_cast<VXCOFF_SECTION*>(alloc_section(i));
  sections_m[i] = s;
  VXCOFF_SCNHDR& h = s->section_header();
  const unsigned long hsize = section_header_size();
  // Headers are stored back to back, so header i starts at i times the header size of the file's
  // version.
  header_image_m.seek(static_cast<uint32_t>(i * hsize));
  h.load(header_image_m);
  if (h.size() == 0) h.set_scnptr(0);
  // Section data use the target machine's byte order, whereas relocation and line-number entries
  // use the file's control order, set in bind_images(). Any answer other than 2 is taken as 1.
  const int machine_endian = f->machine_endian() == 2 ? 2 : 1;
  const char* name = h.name();
  // Calls the base version on purpose: the override has a state guard and a length check meant for
  // edits by callers, not for loading.
  s->OF_SECTION::set_name(name ? name : "");
  auto fits = [f](unsigned long offset, uint64_t n) {
    // The offset is tested first, so the subtraction cannot go below zero. Requests that end
    // exactly at the end of the file pass.
    return offset <= f->file_length() && n <= f->file_length() - offset;
  };
  if (s->initialized()) {
    // The header counts units: a size of 100 with 16-bit units takes 200 bytes. The product needs
    // 64 bits, as the size alone may fill 32.
    const uint64_t octets = static_cast<uint64_t>(h.size()) * s->unit_size() / 8;
    if (fits(h.scnptr(), octets)) {
      f->get_file_data(s->raw_data_map(), h.scnptr(), static_cast<unsigned long>(octets));
    } else {
      f->set_unread_data_error(OFE_CORRUPT, "data of section %u (0x%llx bytes at offset 0x%lx) lies outside the file", i,
                   static_cast<unsigned long long>(octets), h.scnptr());
      // One bad range does not stop the load. The section remains, with size 0 and no bound data,
      // and the two checks below treat their counts the same way, so later code sees an empty
      // table rather than entries it cannot read.
      h.set_size(0);
    }
  }
  s->raw_data_map().set_endian(machine_endian);
  uint64_t reloc_bytes = static_cast<uint64_t>(h.nreloc()) * f->reloc_entry_size();
  if (reloc_bytes && !fits(h.relptr(), reloc_bytes)) {
    f->set_unread_data_error(OFE_CORRUPT, "relocation entries of section %u (%lu at offset 0x%lx) lie outside the file", i, h.nreloc(),
                 h.relptr());
    h.set_nreloc(0);
    reloc_bytes = 0;
  }
  uint64_t lnno_bytes = static_cast<uint64_t>(h.nlnno()) * VXCOFF_LNNO_ENTRY_SIZE;
  if (lnno_bytes && !fits(h.lnnoptr(), lnno_bytes)) {
    f->set_unread_data_error(OFE_CORRUPT, "line-number entries of section %u (%lu at offset 0x%lx) lie outside the file", i, h.nlnno(),
                 h.lnnoptr());
    h.set_nlnno(0);
    lnno_bytes = 0;
  }
  s->bind_images(static_cast<unsigned long>(reloc_bytes), static_cast<unsigned long>(lnno_bytes));
  s->note_loaded_extent();
}

void VXCOFF_SECTION_TABLE::load_all_lnnos_into_mem() {
  if (!ofile_m->loaded_from_file()) return;
  // Asking a section for its line-number table is enough to create it; the returned pointer is not
  // needed.
  for (unsigned i = 0; i < scnnum(); ++i)
    if (VXCOFF_SECTION* s = vx_section(i)) s->lnno_table();
}

void VXCOFF_SECTION_TABLE::resolve_group_refs() {
  if (groups_resolved_m) return;
  // Set before the loop, so a call that comes back here while tables are being made returns at
  // once.
  groups_resolved_m = true;
  for (unsigned i = 0; i < scnnum(); ++i)
    if (VXCOFF_SECTION* s = vx_section(i))
      if (s->is_group_flag()) s->group_table_api();
}

// After deletions have shifted indices, everything that names a section by number is passed
// through translations_m. The base method runs last, after its other readers.
void VXCOFF_SECTION_TABLE::patch_section_refs() {
  max_state(1);
  if (!translated_pending_m) return;
  VXCOFF_FILE* f = cfile();
  f->file_header().f_nscns = static_cast<uint16_t>(scnnum());
  // The stored number is one-based and 0 means none. If section index 1 of three was deleted,
  // number 3 looks up index 2, finds 1, and becomes 2. A deleted section, or an index outside the
  // translations, gives 0.
  if (uint32_t battr = f->battr_section()) {
    unsigned long t = battr - 1 < translations_m.size() ? translations_m[battr - 1] : NO_INDEX;
    f->set_battr_section(t == NO_INDEX ? 0 : static_cast<uint32_t>(t + 1));
  }
  f->vx_symbol_table()->update_section_refs(translations_m);
  for (unsigned i = 0; i < scnnum(); ++i)
    if (VXCOFF_SECTION* s = vx_section(i))
      if (s->is_group_flag())
        if (VXCOFF_GROUP_TABLE* g = s->group_table_api()) g->update_section_refs(translations_m);
  OF_SECTION_TABLE::patch_section_refs();
}

// ---------------------------------------------------------------- states

int VXCOFF_SECTION_TABLE::progress_to_state(int target) {
  // State 1 locks, 2 assigns offsets, 3 writes. Each step takes the sections along to the same
  // state.
  if (state() >= target) return 0;
  switch (target) {
    case 1: return lock_section_table();
    case 2: return format_section_table();
    case 3: return save();
    default: return 0;
  }
}

int VXCOFF_SECTION_TABLE::revert_to_state(int target) {
  if (target != 0) return 0;
  // Goes through the surviving sections only; their own tables are reset in reopen_section().
  for (unsigned i = 0; i < scnnum(); ++i)
    if (VXCOFF_SECTION* s = vx_section(i)) s->reset_state(0);
  return 0;
}

void VXCOFF_SECTION_TABLE::drop_deleted_sections() {
  // Groups left without members are retired first and the purge follows once, after the loop, so
  // indices do not shift while they are being walked.
  max_state(0);
  // The caller may still hold a group that goes.
  for (unsigned i = 0; i < scnnum(); ++i)
    if (vx_section(i) && leaves_at_lock(i)) retire_section(i);
  purge_deleted_sections();
}

bool VXCOFF_SECTION_TABLE::leaves_at_lock(unsigned i) {
  VXCOFF_SECTION* s = vx_section(i);
  // Null has two causes: a deleted section, which does leave, and an index past the end, which
  // does not. The comparison tells them apart.
  if (!s) return i < scnnum();
  // Members deleted from the group, or whose sections were deleted, do not count.
  VXCOFF_GROUP_TABLE* g = s->is_group_flag() ? s->group_table_api() : nullptr;
  // Ordinary sections have no group table and so stay.
  return g && !g->has_live_members();
}

int VXCOFF_SECTION_TABLE::lock_section_table() {
  max_state(0);
  // Must come first, so that only the sections that will be written are locked and counted. Build
  // attributes are locked next, ahead of the sections, because lock_section() takes a section's
  // size from its data. Results are combined, so one failure does not keep the others from being
  // locked.
  drop_deleted_sections();
  VXCOFF_FILE* f = cfile();
  int result = 0;
  // Build attributes that cannot be written (one without a tag) fail the lock.
  if (f->build_attributes_exist())
    if (OF_BUILD_ATTR_TABLE* ba = f->build_attributes()) result |= ba->set_state(1);
  for (unsigned i = 0; i < scnnum(); ++i)
    if (VXCOFF_SECTION* s = vx_section(i)) result |= s->set_state(1);
  return result;
}

int VXCOFF_SECTION_TABLE::format_section_table() {
  max_state(1);
  VXCOFF_FILE* f = cfile();
  const unsigned long hsize = section_header_size();
  // The section headers follow the file header and the optional header, whose length the file
  // header gives.
  file_offset_m = static_cast<uint32_t>((f->format_version() == 1 ? VXCOFF_FILEHDR0_SIZE : VXCOFF_FILEHDR1_SIZE) +
                                        f->file_header().f_opthdr);
  // Totals are needed up front because the file holds all raw data, then all relocations, then all
  // line numbers. If the headers end at 200, with 100 bytes of data and 24 of relocations, the
  // three cursors start at 200, 300 and 324.
  unsigned long R = 0, L = 0;
  for (unsigned i = 0; i < scnnum(); ++i)
    if (VXCOFF_SECTION* s = vx_section(i)) {
      if (s->initialized()) R += s->raw_data_map().size();
      L += s->reloc_image().size();
    }
  unsigned long raw = file_offset_m + scnnum() * hsize;
  unsigned long rel = raw + R;
  unsigned long lin = rel + L;
  int result = 0;
  for (unsigned i = 0; i < scnnum(); ++i) {
    VXCOFF_SECTION* s = vx_section(i);
    if (!s) continue;
    VXCOFF_SCNHDR& h = s->section_header();
    const bool init = s->initialized();
    // A part that a section lacks gets pointer 0 in the header, and its cursor does not move for
    // the next section. Parts are packed without gaps, in index order, which save() relies on when
    // it writes at these offsets.
    h.set_scnptr(init ? raw : 0);
    h.set_relptr(s->relnum() != 0 ? rel : 0);
    h.set_lnnoptr(s->lnnonum() != 0 ? lin : 0);
    s->lnno_table()->set_file_offset(lin);
    if (init) raw += s->raw_data_map().size();
    rel += s->reloc_image().size();
    lin += s->lnno_image().size();
    // The section's tables move to state 2 only after their offsets are known.
    result |= s->set_state(2);
  }
  // The cursor now stands past the last line-number entry, which is where the symbol table begins.
  f->vx_symbol_table()->set_file_offset(lin);
  return result;
}

int VXCOFF_SECTION_TABLE::save() {
  if (scnnum() == 0) return 0;
  // The image is rebuilt from the in-memory headers, since layout changed their pointers. It is
  // written in one piece at file_offset_m, and then each section writes its own parts.
  header_image_m.clear();
  for (unsigned i = 0; i < scnnum(); ++i)
    if (VXCOFF_SECTION* s = vx_section(i)) s->section_header().save(header_image_m);
  cfile()->put_file_data(header_image_m, file_offset_m);
  int result = 0;
  for (unsigned i = 0; i < scnnum(); ++i)
    if (VXCOFF_SECTION* s = vx_section(i)) result |= s->set_state(3);
  return result;
}

// ---------------------------------------------------------------- dumps

int VXCOFF_SECTION_TABLE::save_text(FHM_FILE* file) {
  OF_SECTION_TABLE::save_text(file);
  FILE* fp = file->fp();
  if (ofile_m->disp_flag("lnnos"))
    for (unsigned i = 0; i < scnnum(); ++i) {
      VXCOFF_SECTION* s = vx_section(i);
      // Sections without line numbers print no heading. The build attributes are printed once for
      // the whole file, groups once per group section.
      if (!s || s->lnnonum() == 0) continue;
      std::fprintf(fp, "\n Line Number Table for Section %lu (\"%s\")\n\n", s->sh_id(), s->name());
      s->lnno_table()->save_text(file);
    }
  if (ofile_m->disp_flag("battrs") && cfile()->build_attributes_exist())
    if (OF_BUILD_ATTR_TABLE* ba = cfile()->build_attributes()) ba->save_text(file);
  if (ofile_m->disp_flag("groups"))
    for (unsigned i = 0; i < scnnum(); ++i) {
      VXCOFF_SECTION* s = vx_section(i);
      if (s && s->is_group_flag())
        if (VXCOFF_GROUP_TABLE* g = s->group_table_api()) g->save_text(file);
    }
  return 0;
}

int VXCOFF_SECTION_TABLE::save_xml(XMLGEN& xml) {
  int result = 0;
  // Deciding whether to print anything is left to each section, so this loop needs no display
  // flags.
  for (unsigned i = 0; i < scnnum(); ++i)
    if (VXCOFF_SECTION* s = vx_section(i)) result |= s->save_xml(xml);
  return result;
}

}  // namespace OFE
