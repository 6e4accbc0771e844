/*
 * Converts ELF records between their file bytes and host-order structs. Each record type has one
 * fields() overload pairing its members with their file offsets, and the swapping, reading and
 * writing templates all walk that list, so the three cannot disagree about a layout. Reading
 * copies the bytes out and then swaps; writing swaps a copy and then lays out the bytes. A macro
 * turns the templates into the named functions the header declares.
 */
#include "objfile/OBJEDIT04/elf_records.h"

#include <cstring>

#include "base/DATA_MAP/data_map.h"

namespace OFE {

namespace {

// Single bytes and the identification array have no byte order. These empty overloads let
// swap_record() treat every field alike.
inline void bswap_field(uint8_t&) {}
inline void bswap_field(unsigned char (&)[EI_NIDENT]) {}
inline void bswap_field(uint16_t& v) { v = static_cast<uint16_t>((v >> 8) | (v << 8)); }
// Each term moves one byte to its mirrored place: 0x11223344 gives 0x11, 0x2200, 0x330000 and
// 0x44000000, which together make 0x44332211.
inline void bswap_field(uint32_t& v) {
  v = (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
}
// Goes through the unsigned form, because right-shifting a negative value would drag copies of the
// sign bit into the result.
inline void bswap_field(int32_t& v) {
  uint32_t u = static_cast<uint32_t>(v);
  bswap_field(u);
  v = static_cast<int32_t>(u);
}

// Each record lists its fields with their file offsets; the codecs below walk that list.
template <class F> void fields(Elf32_Ehdr& r, F f) {
  f(0, r.e_ident); f(16, r.e_type); f(18, r.e_machine); f(20, r.e_version); f(24, r.e_entry);
  f(28, r.e_phoff); f(32, r.e_shoff); f(36, r.e_flags); f(40, r.e_ehsize); f(42, r.e_phentsize);
  f(44, r.e_phnum); f(46, r.e_shentsize); f(48, r.e_shnum); f(50, r.e_shstrndx);
}
template <class F> void fields(Elf32_Phdr& r, F f) {
  f(0, r.p_type); f(4, r.p_offset); f(8, r.p_vaddr); f(12, r.p_paddr);
  f(16, r.p_filesz); f(20, r.p_memsz); f(24, r.p_flags); f(28, r.p_align);
}
template <class F> void fields(Elf32_Shdr& r, F f) {
  f(0, r.sh_name); f(4, r.sh_type); f(8, r.sh_flags); f(12, r.sh_addr); f(16, r.sh_offset);
  f(20, r.sh_size); f(24, r.sh_link); f(28, r.sh_info); f(32, r.sh_addralign); f(36, r.sh_entsize);
}
template <class F> void fields(Elf32_Sym& r, F f) {
  f(0, r.st_name); f(4, r.st_value); f(8, r.st_size); f(12, r.st_info); f(13, r.st_other); f(14, r.st_shndx);
}
template <class F> void fields(Elf32_Rel& r, F f) { f(0, r.r_offset); f(4, r.r_info); }
template <class F> void fields(Elf32_Rela& r, F f) { f(0, r.r_offset); f(4, r.r_info); f(8, r.r_addend); }
// Listing d_val alone covers the whole union, as d_ptr shares its four bytes. Listing both would
// swap them twice and so undo the swap.
template <class F> void fields(Elf32_Dyn& r, F f) { f(0, r.d_tag); f(4, r.d_un.d_val); }
template <class F> void fields(Elf32_Verdef& r, F f) {
  f(0, r.vd_version); f(2, r.vd_flags); f(4, r.vd_ndx); f(6, r.vd_cnt); f(8, r.vd_hash); f(12, r.vd_aux);
  f(16, r.vd_next);
}
template <class F> void fields(Elf32_Verdaux& r, F f) { f(0, r.vda_name); f(4, r.vda_next); }
template <class F> void fields(Elf32_Verneed& r, F f) {
  f(0, r.vn_version); f(2, r.vn_cnt); f(4, r.vn_file); f(8, r.vn_aux); f(12, r.vn_next);
}
template <class F> void fields(Elf32_Vernaux& r, F f) {
  f(0, r.vna_hash); f(4, r.vna_flags); f(6, r.vna_other); f(8, r.vna_name); f(12, r.vna_next);
}
template <class F> void fields(Elf32_PHattr& r, F f) { f(0, r.pha_seg_id); f(2, r.pha_tag); f(4, r.pha_value); }

// Swapping is its own inverse, so the same function serves both directions.
template <class T> void swap_record(T& r) {
  fields(r, [](unsigned, auto& field) { bswap_field(field); });
}

// One raw transfer of the record's bytes, then field-by-field decoding in host order.
template <class T> int read_record(DATA_MAP& map, T& r, bool swap, unsigned size) {
  // Sized for the file header, the largest record here at 52 bytes; a larger record would need a
  // larger buffer, here and in write_record().
  unsigned char buf[ELF32_EHDR_SIZE];
  map.read(buf, size);
  // Copying by listed offset keeps the file layout independent of any padding in the struct, and
  // memcpy avoids unaligned access.
  fields(r, [&buf](unsigned off, auto& field) { std::memcpy(&field, buf + off, sizeof field); });
  if (swap) swap_record(r);
  return 0;
}

template <class T> int write_record(DATA_MAP& map, const T& r, bool swap, unsigned size) {
  // The swap works on a copy, so the caller's record stays in host order.
  T tmp = r;
  if (swap) swap_record(tmp);
  unsigned char buf[ELF32_EHDR_SIZE] = {};
  fields(tmp, [&buf](unsigned off, auto& field) { std::memcpy(buf + off, &field, sizeof field); });
  map.write(buf, size);
  return 0;
}

}  // namespace

// SIZE must match the end of the record's field list: the last field of Elf32_Sym starts at 14 and
// takes 2 bytes, giving 16.
#define OFE_ELF_RECORD_CODECS(T, SIZE)                                                               \
  void swap_##T(T& r) { swap_record(r); }                                                            \
  int read_##T(DATA_MAP& map, T& r, bool swap) { return read_record(map, r, swap, SIZE); }           \
  int write_##T(DATA_MAP& map, const T& r, bool swap) { return write_record(map, r, swap, SIZE); }

OFE_ELF_RECORD_CODECS(Elf32_Ehdr, ELF32_EHDR_SIZE)
OFE_ELF_RECORD_CODECS(Elf32_Phdr, ELF32_PHDR_SIZE)
OFE_ELF_RECORD_CODECS(Elf32_Shdr, ELF32_SHDR_SIZE)
OFE_ELF_RECORD_CODECS(Elf32_Sym, ELF32_SYM_SIZE)
OFE_ELF_RECORD_CODECS(Elf32_Rel, ELF32_REL_SIZE)
OFE_ELF_RECORD_CODECS(Elf32_Rela, ELF32_RELA_SIZE)
OFE_ELF_RECORD_CODECS(Elf32_Dyn, ELF32_DYN_SIZE)
OFE_ELF_RECORD_CODECS(Elf32_Verdef, ELF32_VERDEF_SIZE)
OFE_ELF_RECORD_CODECS(Elf32_Verdaux, ELF32_VERDAUX_SIZE)
OFE_ELF_RECORD_CODECS(Elf32_Verneed, ELF32_VERNEED_SIZE)
OFE_ELF_RECORD_CODECS(Elf32_Vernaux, ELF32_VERNAUX_SIZE)
OFE_ELF_RECORD_CODECS(Elf32_PHattr, ELF32_PHATTR_SIZE)
#undef OFE_ELF_RECORD_CODECS

int read_VXElf_Flagver(DATA_MAP& map, VXElf_Flagver& r) {
  // The four parts are single bytes, so no swap argument is needed and the order of these lines is
  // the file order.
  unsigned char b[4];
  map.read(b, 4);
  r.major = b[0];
  r.minor = b[1];
  r.patch = b[2];
  r.revision = b[3];
  return 0;
}

int write_VXElf_Flagver(DATA_MAP& map, const VXElf_Flagver& r) {
  const unsigned char b[4] = {r.major, r.minor, r.patch, r.revision};
  map.write(b, 4);
  return 0;
}

// The caller states how many bytes the value takes in the file; in memory it is held in 32 bits
// whatever the width.
int read_VXElf_Shflag(DATA_MAP& map, VXElf_Shflag& r, uint8_t width) {
  r.value = static_cast<VX_Elf32_Flags>(map.UINT_read(width));
  return 0;
}

int write_VXElf_Shflag(DATA_MAP& map, const VXElf_Shflag& r, uint8_t width) {
  map.UINT_write(r.value, width);
  return 0;
}

}  // namespace OFE
