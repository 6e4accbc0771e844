// VX-COFF records and their codecs. Records are held with host-order fields in memory; each kind
// has a swap function (reverses its multi-byte fields in place), a reader (reads the record from a
// byte stream and swaps it when asked) and a writer (writes a swapped copy when asked, leaving the
// caller's record as it is). The callers pass OBJECT_FILE::swap_control_data as the swap flag.
//
// Fields of every kind sit at the same offsets in memory as in the file (natural alignment), so an
// auxiliary entry can be viewed as any of its kinds.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

class DATA_MAP;

namespace OFE {

// File sizes of the records.
enum : unsigned {
  VXCOFF_FILEHDR0_SIZE = 20,
  VXCOFF_FILEHDR1_SIZE = 22,
  VXCOFF_AOUTHDR_SIZE = 28,
  VXCOFF_SCNHDR0_SIZE = 40,
  VXCOFF_SCNHDR2_SIZE = 48,
  VXCOFF_RELOC0_SIZE = 10,
  VXCOFF_RELOC1_SIZE = 12,
  VXCOFF_SYMENT_SIZE = 18,
  VXCOFF_AUXENT_SIZE = 18,
  VXCOFF_LINENO_SIZE = 6,
  VXCOFF_AR_HDR_SIZE = 60
};

// An 8-byte name field: the name inline (NUL-padded, not terminated when 8 long) unless its first
// four bytes are zero, in which case bytes 4 to 7 hold the name's offset in the string table.
struct VXCoff_name {
  unsigned char bytes[8];

  bool in_string_table() const { return bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0; }
  uint32_t offset() const {
    uint32_t v;
    std::memcpy(&v, bytes + 4, 4);
    return v;
  }
  void set_offset(uint32_t off) {
    std::memset(bytes, 0, 4);
    std::memcpy(bytes + 4, &off, 4);
  }
  // The inline name, at most 8 characters.
  std::string inline_text() const {
    size_t n = 0;
    while (n < 8 && bytes[n]) ++n;
    return std::string(reinterpret_cast<const char*>(bytes), n);
  }
  // Copies at most 8 characters and pads with NUL bytes.
  void set_inline(const char* name) {
    std::memset(bytes, 0, 8);
    for (size_t i = 0; i < 8 && name && name[i]; ++i) bytes[i] = static_cast<unsigned char>(name[i]);
  }
};

// File header: 20 bytes in format version 1 (no target id), 22 bytes in versions 2 and 3.
struct VXCoff_filehdr {
  uint16_t f_magic;
  uint16_t f_nscns;
  uint32_t f_timdat;
  uint32_t f_symptr;
  uint32_t f_nsyms;
  uint16_t f_opthdr;
  uint16_t f_flags;
  uint16_t f_target_id;
};

// Optional header (28 bytes when f_opthdr is 28).
struct VXCoff_aouthdr {
  int16_t magic;
  int16_t vstamp;
  uint32_t tsize;
  uint32_t dsize;
  uint32_t bsize;
  uint32_t entry;
  uint32_t text_start;
  uint32_t data_start;
};

// Section header of format versions 1 and 2 (40 bytes).
struct VXCoff_scnhdr0 {
  unsigned char s_name[8];
  uint32_t s_paddr;
  uint32_t s_vaddr;
  uint32_t s_size;
  uint32_t s_scnptr;
  uint32_t s_relptr;
  uint32_t s_lnnoptr;
  uint16_t s_nreloc;
  uint16_t s_nlnno;
  uint16_t s_flags;
  uint8_t s_reserved;
  uint8_t s_page;
};

// Section header of format version 3 (48 bytes).
struct VXCoff_scnhdr2 {
  VXCoff_name s_name;
  uint32_t s_paddr;
  uint32_t s_vaddr;
  uint32_t s_size;
  uint32_t s_scnptr;
  uint32_t s_relptr;
  uint32_t s_lnnoptr;
  uint32_t s_nreloc;
  uint32_t s_nlnno;
  uint32_t s_flags;
  uint8_t s_mwidth;
  uint8_t s_reserved;
  uint16_t s_page;
};

// Bytes 4 to 7 of a relocation entry in their three forms; which one an entry uses follows from
// its type (symbol-relative, field, or value).
struct VXCoff_reloc_field {
  uint8_t r_offset;
  uint8_t r_fieldsz;
  uint8_t r_wordsz;
  uint8_t r_reserved;
};

union VXCoff_reloc0_word {
  struct {
    int16_t r_symndx;
    uint16_t r_disp;
  } sym;
  VXCoff_reloc_field fld;
  uint32_t r_uval;  // also r_spc
};

union VXCoff_reloc1_word {
  uint32_t r_symndx;
  VXCoff_reloc_field fld;
  uint32_t r_uval;  // also r_spc
};

// Relocation entry of format version 1 (10 bytes).
struct VXCoff_reloc0 {
  uint32_t r_vaddr;
  VXCoff_reloc0_word r_word;
  uint16_t r_type;
};

// Relocation entry of format versions 2 and 3 (12 bytes).
struct VXCoff_reloc1 {
  uint32_t r_vaddr;
  VXCoff_reloc1_word r_word;
  uint16_t r_disp;
  uint16_t r_type;
};

// Symbol-table entry (18 bytes).
struct VXCoff_syment {
  VXCoff_name n_name;
  uint32_t n_value;
  uint16_t n_scnum;
  uint16_t n_type;
  int8_t n_sclass;
  uint8_t n_numaux;
};

// Auxiliary entries (18 bytes each), one struct per kind.
struct VXCoff_aux_file {
  char x_fname[18];
};
struct VXCoff_aux_scn {
  uint32_t x_scnlen;
  uint16_t x_nreloc;
  uint16_t x_nlinno;
  unsigned char x_pad[10];
};
struct VXCoff_aux_func {
  uint32_t x_tagndx;
  uint32_t x_fsize;
  uint32_t x_lnnoptr;
  uint32_t x_endndx;
  unsigned char x_pad[2];
};
struct VXCoff_aux_block {
  uint32_t x_regmask;
  uint16_t x_lnno;
  uint16_t x_lncnt;
  uint32_t x_framesize;
  uint32_t x_endndx;
  unsigned char x_pad[2];
};
struct VXCoff_aux_array {
  uint32_t x_tagndx;
  uint32_t x_size;
  uint16_t x_dimen[4];
  unsigned char x_pad[2];
};
struct VXCoff_aux_tag {
  unsigned char x_pad0[4];
  uint32_t x_size;
  unsigned char x_pad1[4];
  uint32_t x_endndx;
  unsigned char x_pad2[2];
};
struct VXCoff_aux_eos {  // also the layout of aux_sym
  uint32_t x_tagndx;
  uint32_t x_size;
  unsigned char x_pad[10];
};
typedef VXCoff_aux_eos VXCoff_aux_sym;

// One auxiliary entry in memory: 18 bytes in a zero-filled 20-byte cell, seen through its kind.
union VXCoff_auxent {
  unsigned char raw[20];
  VXCoff_aux_file file;
  VXCoff_aux_scn scn;
  VXCoff_aux_func func;
  VXCoff_aux_block block;
  VXCoff_aux_array array;
  VXCoff_aux_tag tag;
  VXCoff_aux_eos eos;
};

// Line-number entry (6 bytes).
struct VXCoff_lineno {
  uint32_t l_addr;
  uint16_t l_lnno;
};

// Archive member header: 60 characters, never swapped.
struct VXCoff_ar_hdr {
  char ar_bytes[60];
};

#define OFE_VXCOFF_RECORD_CODECS(KIND, T)             \
  void swap_VXCoff_##KIND(T& r);                      \
  int read_VXCoff_##KIND(DATA_MAP& map, T& r, bool swap); \
  int write_VXCoff_##KIND(DATA_MAP& map, const T& r, bool swap);

// The file header has one swap function for both sizes.
void swap_VXCoff_filehdr(VXCoff_filehdr& r);
int read_VXCoff_filehdr0(DATA_MAP& map, VXCoff_filehdr& r, bool swap);
int write_VXCoff_filehdr0(DATA_MAP& map, const VXCoff_filehdr& r, bool swap);
int read_VXCoff_filehdr1(DATA_MAP& map, VXCoff_filehdr& r, bool swap);
int write_VXCoff_filehdr1(DATA_MAP& map, const VXCoff_filehdr& r, bool swap);
OFE_VXCOFF_RECORD_CODECS(aouthdr, VXCoff_aouthdr)
OFE_VXCOFF_RECORD_CODECS(scnhdr0, VXCoff_scnhdr0)
OFE_VXCOFF_RECORD_CODECS(scnhdr2, VXCoff_scnhdr2)
OFE_VXCOFF_RECORD_CODECS(syment, VXCoff_syment)
OFE_VXCOFF_RECORD_CODECS(lineno, VXCoff_lineno)
OFE_VXCOFF_RECORD_CODECS(aux_scn, VXCoff_aux_scn)
OFE_VXCOFF_RECORD_CODECS(aux_func, VXCoff_aux_func)
OFE_VXCOFF_RECORD_CODECS(aux_block, VXCoff_aux_block)
OFE_VXCOFF_RECORD_CODECS(aux_array, VXCoff_aux_array)
OFE_VXCOFF_RECORD_CODECS(aux_tag, VXCoff_aux_tag)
OFE_VXCOFF_RECORD_CODECS(aux_eos, VXCoff_aux_eos)
OFE_VXCOFF_RECORD_CODECS(aux_sym, VXCoff_aux_sym)
#undef OFE_VXCOFF_RECORD_CODECS

// Relocation entries: the readers bring only r_type into host order; once the caller knows the
// entry's form from its type it swaps the other fields with the field swapper. The writers swap
// r_type and the fields of the given form in a copy.
void swap_VXCoff_reloc0_fields(VXCoff_reloc0& r, bool symbol_form, bool field_form);
void swap_VXCoff_reloc1_fields(VXCoff_reloc1& r, bool field_form);
int read_VXCoff_reloc0(DATA_MAP& map, VXCoff_reloc0& r, bool swap);
int write_VXCoff_reloc0(DATA_MAP& map, const VXCoff_reloc0& r, bool symbol_form, bool field_form, bool swap);
int read_VXCoff_reloc1(DATA_MAP& map, VXCoff_reloc1& r, bool swap);
int write_VXCoff_reloc1(DATA_MAP& map, const VXCoff_reloc1& r, bool field_form, bool swap);

// Byte records, identical in both byte orders.
int read_VXCoff_aux_file(DATA_MAP& map, VXCoff_aux_file& r);
int write_VXCoff_aux_file(DATA_MAP& map, const VXCoff_aux_file& r);
int read_VXCoff_auxent(DATA_MAP& map, VXCoff_auxent& r);
int write_VXCoff_auxent(DATA_MAP& map, const VXCoff_auxent& r);
int read_VXCoff_ar_hdr(DATA_MAP& map, VXCoff_ar_hdr& r);
int write_VXCoff_ar_hdr(DATA_MAP& map, const VXCoff_ar_hdr& r);

}  // namespace OFE
