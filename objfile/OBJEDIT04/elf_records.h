// 32-bit ELF records and their codecs. Records are held with host-order fields in memory;
// the read_/write_ functions convert from and to the file's byte order when asked to swap.
#pragma once

#include <cstdint>

// A forward declaration is enough, because the codecs take the map by reference.
class DATA_MAP;

namespace OFE {

typedef uint32_t Elf32_Addr;
typedef uint16_t Elf32_Half;
typedef uint32_t Elf32_Off;
typedef uint32_t Elf32_Word;
// Signed, unlike Elf32_Word, because relocation addends and dynamic tags may be negative.
typedef int32_t Elf32_Sword;
typedef uint32_t VX_Elf32_Flags;

// Positions within e_ident. The named ones run from 0 to 8; EI_NIDENT is the array's length, so
// bytes 9 to 15 are carried along without a name.
enum { EI_MAG0 = 0, EI_MAG1, EI_MAG2, EI_MAG3, EI_CLASS, EI_DATA, EI_VERSION, EI_OSABI, EI_ABIVERSION, EI_NIDENT = 16 };

// Member order follows the file, but the codecs go by the offsets in their field lists; a new or
// resized member needs a matching change there and in the size constants.
struct Elf32_Ehdr {
  unsigned char e_ident[EI_NIDENT];
  Elf32_Half e_type;
  Elf32_Half e_machine;
  Elf32_Word e_version;
  Elf32_Addr e_entry;
  Elf32_Off e_phoff;
  Elf32_Off e_shoff;
  Elf32_Word e_flags;
  Elf32_Half e_ehsize;
  Elf32_Half e_phentsize;
  Elf32_Half e_phnum;
  Elf32_Half e_shentsize;
  Elf32_Half e_shnum;
  Elf32_Half e_shstrndx;
};

struct Elf32_Phdr {
  Elf32_Word p_type;
  Elf32_Off p_offset;
  Elf32_Addr p_vaddr;
  Elf32_Addr p_paddr;
  Elf32_Word p_filesz;
  Elf32_Word p_memsz;
  Elf32_Word p_flags;
  Elf32_Word p_align;
};

struct Elf32_Shdr {
  Elf32_Word sh_name;
  Elf32_Word sh_type;
  Elf32_Word sh_flags;
  Elf32_Addr sh_addr;
  Elf32_Off sh_offset;
  Elf32_Word sh_size;
  Elf32_Word sh_link;
  Elf32_Word sh_info;
  Elf32_Word sh_addralign;
  Elf32_Word sh_entsize;
};

struct Elf32_Sym {
  Elf32_Word st_name;
  Elf32_Addr st_value;
  Elf32_Word st_size;
  // Packs two values: the binding in the upper four bits and the type in the lower four, so 0x12
  // is a global function.
  unsigned char st_info;
  unsigned char st_other;
  Elf32_Half st_shndx;
};

// Has no addend of its own; in this form it is taken from the bytes being relocated.
struct Elf32_Rel {
  Elf32_Addr r_offset;
  Elf32_Word r_info;
};

struct Elf32_Rela {
  Elf32_Addr r_offset;
  // Holds the symbol index in the upper 24 bits and the relocation type in the lower 8, so
  // 0x00000502 means symbol 5, type 2.
  Elf32_Word r_info;
  Elf32_Sword r_addend;
};

struct Elf32_Dyn {
  Elf32_Sword d_tag;
  // The tag decides whether the word is a number or an address; both members name the same four
  // bytes.
  union {
    Elf32_Word d_val;
    Elf32_Addr d_ptr;
  } d_un;
};

struct Elf32_Verdef {
  Elf32_Half vd_version;
  Elf32_Half vd_flags;
  Elf32_Half vd_ndx;
  Elf32_Half vd_cnt;
  Elf32_Word vd_hash;
  // vd_aux and vd_next are byte distances from the start of this record, not file offsets. A
  // vd_next of 0 ends the chain.
  Elf32_Word vd_aux;
  Elf32_Word vd_next;
};

struct Elf32_Verdaux {
  Elf32_Word vda_name;
  Elf32_Word vda_next;
};

struct Elf32_Verneed {
  Elf32_Half vn_version;
  Elf32_Half vn_cnt;
  Elf32_Word vn_file;
  Elf32_Word vn_aux;
  Elf32_Word vn_next;
};

struct Elf32_Vernaux {
  Elf32_Word vna_hash;
  Elf32_Half vna_flags;
  Elf32_Half vna_other;
  Elf32_Word vna_name;
  Elf32_Word vna_next;
};

// Program-header attribute record of the maker's segment-attribute section.
struct Elf32_PHattr {
  Elf32_Half pha_seg_id;
  Elf32_Half pha_tag;
  Elf32_Word pha_value;
};

// Format version opening the vendor section-flags and symbol-alias sections (bytes, no byte order).
struct VXElf_Flagver {
  unsigned char major;
  unsigned char minor;
  unsigned char patch;
  unsigned char revision;
};

// Extended flags of one section.
struct VXElf_Shflag {
  VX_Elf32_Flags value;
};

// File sizes of the records.
enum : unsigned {
  // Code that steps through a file's tables should use these rather than sizeof, which describes
  // the struct in memory.
  ELF32_EHDR_SIZE = 52,
  ELF32_PHDR_SIZE = 32,
  ELF32_SHDR_SIZE = 40,
  ELF32_SYM_SIZE = 16,
  ELF32_REL_SIZE = 8,
  ELF32_RELA_SIZE = 12,
  ELF32_DYN_SIZE = 8,
  ELF32_VERDEF_SIZE = 20,
  ELF32_VERDAUX_SIZE = 8,
  ELF32_VERNEED_SIZE = 16,
  ELF32_VERNAUX_SIZE = 16,
  ELF32_PHATTR_SIZE = 8
};

// Declares the three codecs of one record type. The name is undefined again below, which lets the
// implementation define its own two-argument macro under the same name.
#define OFE_ELF_RECORD_CODECS(T)            \
  void swap_##T(T& r);                      \
  int read_##T(DATA_MAP& map, T& r, bool swap); \
  int write_##T(DATA_MAP& map, const T& r, bool swap);

OFE_ELF_RECORD_CODECS(Elf32_Ehdr)
OFE_ELF_RECORD_CODECS(Elf32_Phdr)
OFE_ELF_RECORD_CODECS(Elf32_Shdr)
OFE_ELF_RECORD_CODECS(Elf32_Sym)
OFE_ELF_RECORD_CODECS(Elf32_Rel)
OFE_ELF_RECORD_CODECS(Elf32_Rela)
OFE_ELF_RECORD_CODECS(Elf32_Dyn)
OFE_ELF_RECORD_CODECS(Elf32_Verdef)
OFE_ELF_RECORD_CODECS(Elf32_Verdaux)
OFE_ELF_RECORD_CODECS(Elf32_Verneed)
OFE_ELF_RECORD_CODECS(Elf32_Vernaux)
OFE_ELF_RECORD_CODECS(Elf32_PHattr)
#undef OFE_ELF_RECORD_CODECS

int read_VXElf_Flagver(DATA_MAP& map, VXElf_Flagver& r);
int write_VXElf_Flagver(DATA_MAP& map, const VXElf_Flagver& r);
// Takes a width in bytes instead of a swap flag, as the value's size in the file varies.
int read_VXElf_Shflag(DATA_MAP& map, VXElf_Shflag& r, uint8_t width);
int write_VXElf_Shflag(DATA_MAP& map, const VXElf_Shflag& r, uint8_t width);

}  // namespace OFE
