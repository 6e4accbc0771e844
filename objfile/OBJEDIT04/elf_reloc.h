// ELF relocation entries (Elf32_Rel, Elf32_Rela) and the table of one relocation section.
#pragma once

#include <cstdint>

#include "base/CONTAINERS/oalloc.h"
#include "objfile/OBJEDIT04/elf_records.h"
#include "objfile/OBJEDIT04/of_reloc.h"

class XMLGEN;

namespace OFE {

class ELF_FILE;
class ELF_SECTION;
class ELF_SYMBOL_TABLE;

inline uint32_t ELF32_R_SYM(uint32_t info) { return info >> 8; }
inline uint32_t ELF32_R_TYPE(uint32_t info) { return info & 0xff; }
inline uint32_t ELF32_R_INFO(uint32_t sym, uint32_t type) { return (sym << 8) | (type & 0xff); }

class ELF_RELOC : public OF_RELOC, public OALLOC<ELF_RELOC> {
 public:
  ELF_RELOC(ELF_RELOC_TABLE* table, unsigned id);
  ~ELF_RELOC() override = default;

  OF_RELOC_TYPE* type() override { return type_m; }
  void set_type(OF_RELOC_TYPE* type) override;
  OF_SYMBOL* symbol() override;
  void set_symbol(OF_SYMBOL* symbol) override;
  unsigned long offset() override { return r_offset_m; }
  void set_offset(unsigned long v) override;
  bool offset_is_scnrel() override;
  unsigned long scnrel_offset() override;
  void set_scnrel_offset(unsigned long v) override;
  bool is_internal() override { return false; }
  void set_internal() override;
  void generate_text_info(TEXT_TABLE& out) override;
  void patch_raw_data() override;
  unsigned long sym_id() override { return ELF32_R_SYM(r_info_m); }
  void set_sym_id(unsigned long id) override;
  // An entry of a type without template still holds a symbol index that must follow renumbering.
  bool carries_symbol_index() override { return is_symrel() || !type_m || !type_m->templ; }
  void keep_in(OF_JOURNAL& journal) override;

  bool is_rel();
  bool is_rela();
  long addend() { return is_rela() ? r_addend_m : 0; }
  uint32_t r_info() const { return r_info_m; }
  ELF_RELOC_TABLE* elf_table() const;
  ELF_FILE* efile() const;
  void load(DATA_MAP& data);
  void save(DATA_MAP& data);
  int save_xml(XMLGEN& xml);
  // The entry lies where the file put it: read from the file and never moved since (a new entry,
  // or one whose offset was set, was placed by the caller).
  bool placed_by_file() const { return placed_by_file_m; }
  // The entry's position in its table as the file held it (NOT_READ for an entry made since).
  static constexpr uint32_t NOT_READ = 0xffffffffu;
  uint32_t read_index() const { return read_index_m; }

 private:
  // The setters' tail: in the locked state the entry is written back at once.
  void after_edit();

  uint32_t r_offset_m = 0;
  uint32_t r_info_m = 0;
  int32_t r_addend_m = 0;
  bool placed_by_file_m = false;
  uint32_t read_index_m = NOT_READ;
};

class ELF_RELOC_TABLE : public OF_RELOC_TABLE {
 public:
  explicit ELF_RELOC_TABLE(ELF_SECTION* section);
  ~ELF_RELOC_TABLE() override = default;

  int progress_to_state(int target) override;
  int revert_to_state(int) override { return 0; }
  OF_SECTION* section_relocated() override;
  void load_all_relocs_into_mem() override;
  unsigned long reloc_size() override { return reloc_size_m; }
  OF_RELOC* alloc_reloc(unsigned id) override;
  void load_reloc_into_mem(unsigned i) override;
  const char* section_name() override;
  OF_SYMBOL_TABLE* reloc_symbol_table() override;
  void keep_in(OF_JOURNAL& journal) override;

  ELF_RELOC* elf_reloc(unsigned i) { return static_cast<ELF_RELOC*>(reloc(i)); }
  ELF_SECTION* section() const { return section_m; }
  ELF_FILE* efile() const;
  ELF_SYMBOL_TABLE* symbol_table();
  bool has_dyn_reloc() const;
  // Writes the entries into the section; -1 (reported, nothing dropped) when entries read from the
  // file would be lost: without a type, in a table whose count nobody edited.
  int lock_reloc_table();
  int save_xml(XMLGEN& xml);

 private:
  // Relocations whose field does not lie inside the section they relocate (which shrank, or where
  // the caller added or moved them) are deleted, each with a warning (code 4).
  void drop_relocs_past_end();

  ELF_SECTION* section_m;
  uint32_t reloc_size_m;
};

}  // namespace OFE
