/*
 * Moves VX-COFF records between a byte stream and memory, reversing byte order on request. Each
 * record type has a field list, and generic walkers run over it: one reverses fields in place, one
 * copies them out of a byte buffer, one copies them into it. Reading copies first and swaps
 * afterwards, while writing swaps a private copy and then lays it out, so a swap acts on typed
 * fields and not on loose bytes. Relocation entries take their own path for the swap, because
 * bytes 4 to 7 have several forms.
 */
#include "objfile/vxcoff/vxcoff_records.h"

#include <cstddef>

#include "base/DATA_MAP/data_map.h"

namespace OFE {

namespace {

// Fields of the records sit at their file offsets in memory as well.
static_assert(offsetof(VXCoff_filehdr, f_target_id) == 20, "file header layout");
// Each assert pins a field late in its record, so padding that slipped in ahead of it would stop
// the build.
static_assert(offsetof(VXCoff_scnhdr0, s_page) == 39, "section header layout");
static_assert(offsetof(VXCoff_scnhdr2, s_page) == 46, "section header layout");
static_assert(offsetof(VXCoff_syment, n_numaux) == 17, "symbol layout");
static_assert(offsetof(VXCoff_reloc1, r_type) == 10, "relocation layout");
// The union VXCoff_auxent depends on these: raw bytes make sense through a kind only if its fields
// sit at their file offsets.
static_assert(offsetof(VXCoff_aux_block, x_endndx) == 12, "auxiliary entry layout");
static_assert(offsetof(VXCoff_aux_tag, x_endndx) == 12, "auxiliary entry layout");
static_assert(offsetof(VXCoff_aux_array, x_dimen) == 8, "auxiliary entry layout");
// The 18 file bytes round up to 20 because kinds with uint32_t members need 4-byte alignment; raw
// has the same size.
static_assert(sizeof(VXCoff_auxent) == 20, "auxiliary cell");

// Byte reversal of one field; byte arrays and single bytes stay as they are.
inline void bswap_field(uint8_t&) {}
inline void bswap_field(int8_t&) {}
// Arrays bind by reference with their length, so padding and the name in VXCoff_scnhdr0 come
// through a swap unchanged.
template <size_t N> inline void bswap_field(unsigned char (&)[N]) {}
template <size_t N> inline void bswap_field(char (&)[N]) {}
inline void bswap_field(uint16_t& v) { DATA_MAP::toggle_endian(v); }
inline void bswap_field(int16_t& v) { DATA_MAP::toggle_endian(v); }
inline void bswap_field(uint32_t& v) { DATA_MAP::toggle_endian(v); }
// Elements are reversed one by one, so the four entries of x_dimen keep their order.
template <size_t N> inline void bswap_field(uint16_t (&a)[N]) {
  for (uint16_t& v : a) DATA_MAP::toggle_endian(v);
}
// A name field: an inline name is never touched; only the offset behind four zero bytes is.
inline void bswap_field(VXCoff_name& n) {
  // Four zero bytes look the same in either byte order, so the test works before and after a swap.
  // For file bytes 0 0 0 0 0 0 1 44 a little-endian host first sees offset 0x2c010000, and 300
  // after the reversal.
  if (!n.in_string_table()) return;
  uint32_t off = n.offset();
  DATA_MAP::toggle_endian(off);
  n.set_offset(off);
}

// Each record lists its fields with their file offsets; the codecs below walk that list.
template <class F> void fields(VXCoff_filehdr& r, F f) {
  f(0, r.f_magic); f(2, r.f_nscns); f(4, r.f_timdat); f(8, r.f_symptr); f(12, r.f_nsyms);
  // The target id ends at byte 22. With a size of 20 the bounds test in decode and encode drops
  // it, so one list serves both header sizes.
  f(16, r.f_opthdr); f(18, r.f_flags); f(20, r.f_target_id);
}
template <class F> void fields(VXCoff_aouthdr& r, F f) {
  f(0, r.magic); f(2, r.vstamp); f(4, r.tsize); f(8, r.dsize); f(12, r.bsize); f(16, r.entry);
  f(20, r.text_start); f(24, r.data_start);
}
template <class F> void fields(VXCoff_scnhdr0& r, F f) {
  f(0, r.s_name); f(8, r.s_paddr); f(12, r.s_vaddr); f(16, r.s_size); f(20, r.s_scnptr); f(24, r.s_relptr);
  f(28, r.s_lnnoptr); f(32, r.s_nreloc); f(34, r.s_nlnno); f(36, r.s_flags); f(38, r.s_reserved); f(39, r.s_page);
}
template <class F> void fields(VXCoff_scnhdr2& r, F f) {
  // s_name is a VXCoff_name here and a plain byte array in VXCoff_scnhdr0, so only this header can
  // have a name offset reversed.
  f(0, r.s_name); f(8, r.s_paddr); f(12, r.s_vaddr); f(16, r.s_size); f(20, r.s_scnptr); f(24, r.s_relptr);
  f(28, r.s_lnnoptr); f(32, r.s_nreloc); f(36, r.s_nlnno); f(40, r.s_flags); f(44, r.s_mwidth);
  f(45, r.s_reserved); f(46, r.s_page);
}
template <class F> void fields(VXCoff_syment& r, F f) {
  // The fields end at byte 18, but the struct is padded to 20 in memory; copying it whole would
  // carry two bytes too many.
  f(0, r.n_name); f(8, r.n_value); f(12, r.n_scnum); f(14, r.n_type); f(16, r.n_sclass); f(17, r.n_numaux);
}
template <class F> void fields(VXCoff_lineno& r, F f) { f(0, r.l_addr); f(4, r.l_lnno); }
template <class F> void fields(VXCoff_aux_scn& r, F f) {
  f(0, r.x_scnlen); f(4, r.x_nreloc); f(6, r.x_nlinno); f(8, r.x_pad);
}
template <class F> void fields(VXCoff_aux_func& r, F f) {
  f(0, r.x_tagndx); f(4, r.x_fsize); f(8, r.x_lnnoptr); f(12, r.x_endndx); f(16, r.x_pad);
}
template <class F> void fields(VXCoff_aux_block& r, F f) {
  f(0, r.x_regmask); f(4, r.x_lnno); f(6, r.x_lncnt); f(8, r.x_framesize); f(12, r.x_endndx); f(16, r.x_pad);
}
template <class F> void fields(VXCoff_aux_array& r, F f) {
  f(0, r.x_tagndx); f(4, r.x_size); f(8, r.x_dimen); f(16, r.x_pad);
}
template <class F> void fields(VXCoff_aux_tag& r, F f) {
  f(0, r.x_pad0); f(4, r.x_size); f(8, r.x_pad1); f(12, r.x_endndx); f(16, r.x_pad2);
}
template <class F> void fields(VXCoff_aux_eos& r, F f) { f(0, r.x_tagndx); f(4, r.x_size); f(8, r.x_pad); }
// Relocation entries: bytes 4 to 7 move as one block; their form decides how they are swapped.
template <class F> void fields(VXCoff_reloc0& r, F f) { f(0, r.r_vaddr); f(4, r.r_word); f(8, r.r_type); }
// r_word is a union without a bswap_field overload, so swap_record does not compile for relocation
// entries; only decode and encode walk these two lists.
template <class F> void fields(VXCoff_reloc1& r, F f) {
  f(0, r.r_vaddr); f(4, r.r_word); f(8, r.r_disp); f(10, r.r_type);
}

// The static type of each field picks the bswap_field overload. Reversal is its own inverse, so
// the same call serves reading and writing, and a second call restores the record.
template <class T> void swap_record(T& r) {
  fields(r, [](unsigned, auto& field) { bswap_field(field); });
}

// Field-by-field transfer between a record and its file bytes; fields beyond `size` (the target id
// of a version-1 file header) are left alone.
template <class T> void decode(T& r, const unsigned char* buf, unsigned size) {
  fields(r, [buf, size](unsigned off, auto& field) {
    // A field is copied whole or not at all: it must end at or before size. memcpy also spares buf
    // + off from having to be aligned.
    if (off + sizeof field <= size) std::memcpy(&field, buf + off, sizeof field);
  });
}
template <class T> void encode(T& r, unsigned char* buf, unsigned size) {
  fields(r, [buf, size](unsigned off, auto& field) {
    if (off + sizeof field <= size) std::memcpy(buf + off, &field, sizeof field);
  });
}

// Must be at least as large as any size passed below; the largest is VXCOFF_SCNHDR2_SIZE, 48
// bytes. Raise it before adding a record longer than 64.
const unsigned kMaxRecord = 64;

// Buffer bytes that map.read leaves unfilled stay zero and decode as zero. The result is 0
// whatever the stream did.
template <class T> int read_record(DATA_MAP& map, T& r, bool swap, unsigned size) {
  unsigned char buf[kMaxRecord] = {};
  map.read(buf, size);
  decode(r, buf, size);
  if (swap) swap_record(r);
  return 0;
}

template <class T> int write_record(DATA_MAP& map, const T& r, bool swap, unsigned size) {
  T tmp = r;
  // The swap has to precede encode: once laid out in buf, the bytes no longer carry the field
  // types that select the overloads.
  if (swap) swap_record(tmp);
  unsigned char buf[kMaxRecord] = {};
  encode(tmp, buf, size);
  map.write(buf, size);
  return 0;
}

// Auxiliary entries pass through the raw 18-byte reader and writer.
template <class T> int read_aux(DATA_MAP& map, T& r, bool swap) {
  VXCoff_auxent raw = {};
  read_VXCoff_auxent(map, raw);
  // The cell has 20 bytes but the entry only 18; this limit keeps decode inside the entry.
  decode(r, raw.raw, VXCOFF_AUXENT_SIZE);
  if (swap) swap_record(r);
  return 0;
}

template <class T> int write_aux(DATA_MAP& map, const T& r, bool swap) {
  T tmp = r;
  if (swap) swap_record(tmp);
  VXCoff_auxent raw = {};
  // The lists of the auxiliary kinds include their padding, so whatever the caller holds in those
  // bytes reaches the file, unswapped.
  encode(tmp, raw.raw, VXCOFF_AUXENT_SIZE);
  return write_VXCoff_auxent(map, raw);
}

}  // namespace

void swap_VXCoff_filehdr(VXCoff_filehdr& r) { swap_record(r); }
int read_VXCoff_filehdr0(DATA_MAP& map, VXCoff_filehdr& r, bool swap) {
  return read_record(map, r, swap, VXCOFF_FILEHDR0_SIZE);
}
int write_VXCoff_filehdr0(DATA_MAP& map, const VXCoff_filehdr& r, bool swap) {
  return write_record(map, r, swap, VXCOFF_FILEHDR0_SIZE);
}
int read_VXCoff_filehdr1(DATA_MAP& map, VXCoff_filehdr& r, bool swap) {
  return read_record(map, r, swap, VXCOFF_FILEHDR1_SIZE);
}
int write_VXCoff_filehdr1(DATA_MAP& map, const VXCoff_filehdr& r, bool swap) {
  return write_record(map, r, swap, VXCOFF_FILEHDR1_SIZE);
}

// SIZE is the length in the file, not sizeof(T), which can be larger. The header undefines its own
// two-parameter macro of this name, so the two do not clash.
#define OFE_VXCOFF_RECORD_CODECS(KIND, T, SIZE)                                                        \
  void swap_VXCoff_##KIND(T& r) { swap_record(r); }                                                    \
  int read_VXCoff_##KIND(DATA_MAP& map, T& r, bool swap) { return read_record(map, r, swap, SIZE); }   \
  int write_VXCoff_##KIND(DATA_MAP& map, const T& r, bool swap) { return write_record(map, r, swap, SIZE); }

OFE_VXCOFF_RECORD_CODECS(aouthdr, VXCoff_aouthdr, VXCOFF_AOUTHDR_SIZE)
OFE_VXCOFF_RECORD_CODECS(scnhdr0, VXCoff_scnhdr0, VXCOFF_SCNHDR0_SIZE)
OFE_VXCOFF_RECORD_CODECS(scnhdr2, VXCoff_scnhdr2, VXCOFF_SCNHDR2_SIZE)
OFE_VXCOFF_RECORD_CODECS(syment, VXCoff_syment, VXCOFF_SYMENT_SIZE)
OFE_VXCOFF_RECORD_CODECS(lineno, VXCoff_lineno, VXCOFF_LINENO_SIZE)
#undef OFE_VXCOFF_RECORD_CODECS

#define OFE_VXCOFF_AUX_CODECS(KIND, T)                                                         \
  void swap_VXCoff_##KIND(T& r) { swap_record(r); }                                            \
  int read_VXCoff_##KIND(DATA_MAP& map, T& r, bool swap) { return read_aux(map, r, swap); }    \
  int write_VXCoff_##KIND(DATA_MAP& map, const T& r, bool swap) { return write_aux(map, r, swap); }

OFE_VXCOFF_AUX_CODECS(aux_scn, VXCoff_aux_scn)
OFE_VXCOFF_AUX_CODECS(aux_func, VXCoff_aux_func)
OFE_VXCOFF_AUX_CODECS(aux_block, VXCoff_aux_block)
OFE_VXCOFF_AUX_CODECS(aux_array, VXCoff_aux_array)
OFE_VXCOFF_AUX_CODECS(aux_tag, VXCoff_aux_tag)
OFE_VXCOFF_AUX_CODECS(aux_eos, VXCoff_aux_eos)
#undef OFE_VXCOFF_AUX_CODECS

// aux_sym shares the layout of aux_eos; it keeps a name of its own.
void swap_VXCoff_aux_sym(VXCoff_aux_sym& r) { swap_record(r); }
int read_VXCoff_aux_sym(DATA_MAP& map, VXCoff_aux_sym& r, bool swap) { return read_aux(map, r, swap); }
int write_VXCoff_aux_sym(DATA_MAP& map, const VXCoff_aux_sym& r, bool swap) { return write_aux(map, r, swap); }

// ---------------------------------------------------------------- relocation entries

void swap_VXCoff_reloc0_fields(VXCoff_reloc0& r, bool symbol_form, bool field_form) {
  bswap_field(r.r_vaddr);
  // The symbol form is two 16-bit halves, reversed separately: on a little-endian host file bytes
  // 00 05 00 10 become index 5 and displacement 0x10, where a 32-bit reversal would exchange them.
  // The field form is four single bytes and needs nothing. Otherwise the word is one 32-bit value.
  // symbol_form wins if both flags are set.
  if (symbol_form) {
    bswap_field(r.r_word.sym.r_symndx);
    bswap_field(r.r_word.sym.r_disp);
  } else if (!field_form) {
    bswap_field(r.r_word.r_uval);
  }
}

// The symbol index fills the whole word here and r_disp has a place of its own, so symbol and
// value forms swap alike. r_type is left out because the reader has already reversed it, and a
// second reversal would undo that.
void swap_VXCoff_reloc1_fields(VXCoff_reloc1& r, bool field_form) {
  bswap_field(r.r_vaddr);
  bswap_field(r.r_disp);
  if (!field_form) bswap_field(r.r_word.r_uval);
}

int read_VXCoff_reloc0(DATA_MAP& map, VXCoff_reloc0& r, bool swap) {
  unsigned char buf[kMaxRecord] = {};
  map.read(buf, VXCOFF_RELOC0_SIZE);
  decode(r, buf, VXCOFF_RELOC0_SIZE);
  if (swap) bswap_field(r.r_type);
  return 0;
}

int write_VXCoff_reloc0(DATA_MAP& map, const VXCoff_reloc0& r, bool symbol_form, bool field_form, bool swap) {
  VXCoff_reloc0 tmp = r;
  // The record must be wholly in host order on entry. If its fields had not been swapped since
  // reading, this step would turn them back to host order in the output.
  if (swap) {
    bswap_field(tmp.r_type);
    swap_VXCoff_reloc0_fields(tmp, symbol_form, field_form);
  }
  unsigned char buf[kMaxRecord] = {};
  encode(tmp, buf, VXCOFF_RELOC0_SIZE);
  map.write(buf, VXCOFF_RELOC0_SIZE);
  return 0;
}

int read_VXCoff_reloc1(DATA_MAP& map, VXCoff_reloc1& r, bool swap) {
  unsigned char buf[kMaxRecord] = {};
  map.read(buf, VXCOFF_RELOC1_SIZE);
  decode(r, buf, VXCOFF_RELOC1_SIZE);
  if (swap) bswap_field(r.r_type);
  return 0;
}

int write_VXCoff_reloc1(DATA_MAP& map, const VXCoff_reloc1& r, bool field_form, bool swap) {
  VXCoff_reloc1 tmp = r;
  if (swap) {
    bswap_field(tmp.r_type);
    swap_VXCoff_reloc1_fields(tmp, field_form);
  }
  unsigned char buf[kMaxRecord] = {};
  encode(tmp, buf, VXCOFF_RELOC1_SIZE);
  map.write(buf, VXCOFF_RELOC1_SIZE);
  return 0;
}

// ---------------------------------------------------------------- byte records

int read_VXCoff_aux_file(DATA_MAP& map, VXCoff_aux_file& r) {
  // The entry fills x_fname completely, so a name of 18 characters has no terminating NUL.
  map.read(r.x_fname, VXCOFF_AUXENT_SIZE);
  return 0;
}
int write_VXCoff_aux_file(DATA_MAP& map, const VXCoff_aux_file& r) {
  VXCoff_auxent raw = {};
  std::memcpy(raw.raw, r.x_fname, VXCOFF_AUXENT_SIZE);
  return write_VXCoff_auxent(map, raw);
}
int read_VXCoff_auxent(DATA_MAP& map, VXCoff_auxent& r) {
  // The last two bytes of raw keep their old content; zero the cell beforehand, as read_aux does.
  map.read(r.raw, VXCOFF_AUXENT_SIZE);
  return 0;
}
int write_VXCoff_auxent(DATA_MAP& map, const VXCoff_auxent& r) {
  map.write(r.raw, VXCOFF_AUXENT_SIZE);
  return 0;
}
int read_VXCoff_ar_hdr(DATA_MAP& map, VXCoff_ar_hdr& r) {
  map.read(r.ar_bytes, VXCOFF_AR_HDR_SIZE);
  return 0;
}
int write_VXCoff_ar_hdr(DATA_MAP& map, const VXCoff_ar_hdr& r) {
  map.write(r.ar_bytes, VXCOFF_AR_HDR_SIZE);
  return 0;
}

}  // namespace OFE
