// Format-independent sections and section table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/CONTAINERS/record_map.h"
#include "base/DATA_MAP/data_map.h"
#include "objfile/OBJEDIT04/of_purge.h"
#include "objfile/OBJEDIT04/of_state.h"

class FHM_FILE;
class TEXT_TABLE;

namespace OFE {

class OBJECT_FILE;
class OF_SECTION_TABLE;
class OF_SYMBOL;
class OF_GROUP_TABLE;
class OF_RELOC_TABLE;
class OF_RELOC;
class ELF_SECTION;
class ELF_SECTION_TABLE;

class OF_SECTION : public OF_STATE_MACHINE {
 public:
  OF_SECTION(OF_SECTION_TABLE* table, unsigned id);
  ~OF_SECTION() override;
  OF_SECTION(const OF_SECTION&) = delete;
  OF_SECTION& operator=(const OF_SECTION&) = delete;

  virtual void set_name(const char* name);
  virtual unsigned long load_addr() = 0;
  virtual void set_load_addr(unsigned long addr) = 0;
  virtual unsigned long run_addr() = 0;
  virtual void set_run_addr(unsigned long addr) = 0;
  virtual OF_SYMBOL* symbol();
  virtual bool initialized() = 0;
  virtual unsigned long align() = 0;
  virtual void set_align(unsigned long alignment) = 0;
  virtual unsigned long max_align() = 0;
  virtual bool block() { return false; }
  virtual bool allocated() = 0;
  virtual void set_allocated(bool on) = 0;
  virtual bool loaded() = 0;
  virtual bool exec() = 0;
  virtual void set_exec() = 0;
  virtual bool data() = 0;
  virtual void set_data() = 0;
  virtual void set_const_data() = 0;
  virtual bool bss() = 0;
  virtual void set_bss() = 0;
  virtual unsigned long unit_size() = 0;
  virtual void set_unit_size(unsigned long bits);
  virtual unsigned long obj_unit_size() = 0;
  virtual void set_obj_unit_size(unsigned long bits) = 0;
  virtual unsigned long size() = 0;
  virtual void set_size(unsigned long n) = 0;
  virtual unsigned long sh_id() = 0;
  virtual unsigned long file_offset() = 0;
  virtual bool is_build_attr() = 0;
  virtual OF_GROUP_TABLE* group_api() { return nullptr; }
  virtual void clear() = 0;
  virtual unsigned reloc_table_num() = 0;
  virtual OF_RELOC_TABLE* reloc_table(unsigned i) = 0;
  virtual OF_RELOC* new_reloc(bool rela) = 0;
  virtual int save() = 0;
  virtual void set_group(OF_GROUP_TABLE* group);
  virtual void clear_group();
  virtual void generate_text_info(TEXT_TABLE& out);
  void keep_in(OF_JOURNAL& journal) override;
  // Whether the section takes room in its program's memory (at its run address, for its size).
  virtual bool takes_memory() { return false; }
  // Whether the section still has the address and size it was read with: sections that shared
  // memory in the input may share it in the output as well.
  virtual bool keeps_loaded_extent() const { return false; }
  // The same for the memory its bytes are loaded into (its load address and size).
  virtual bool keeps_loaded_load_extent() const { return false; }
  // Where the section lies in its program's memory: the address it runs at, the one a loader
  // writes its bytes at, and whether each (with the section's size) is what the section had when
  // it was read.
  struct MEMORY {
    uint64_t run, load;
    bool run_as_read, load_as_read;
  };
  // As the model places the section now.
  MEMORY memory() { return MEMORY{run_addr(), load_addr(), keeps_loaded_extent(), keeps_loaded_load_extent()}; }

  const char* name() const { return name_m ? name_m : ""; }
  unsigned id() const { return id_m; }
  void set_id(unsigned id) { id_m = id; }
  OF_SECTION_TABLE* section_table() const { return section_table_m; }
  OBJECT_FILE* ofile() const { return ofile_m; }
  DATA_MAP& raw_data();
  DATA_MAP& raw_data_map() { return raw_data_m; }  // no uninitialised-data warning
  bool is_dwarf() const;
  OF_GROUP_TABLE* group();
  unsigned long units_to_octets(unsigned long n);
  unsigned long size_in_octets() { return units_to_octets(size()); }
  unsigned long dwarf_address(unsigned long offset);
  // Whether a relocation of this section refers to the section with that id; unloading and
  // clearing every relocation table of the section.
  bool refs_section(unsigned id);
  void unload_relocs();
  void clear_relocs();
  ELF_SECTION* ELF_api();

  void set_direct_write();
  void clear_direct_write() { direct_write_m = false; }
  bool is_direct_write() const { return direct_write_m; }

  void validate_initialized();
  unsigned long check_raw_data_ABW(unsigned long offset, unsigned long size);
  void validate_direct_write();
  bool is_write_required(DATA_MAP& data);
  bool is_write_required(const unsigned char* data, unsigned long size);
  void write_to_raw_data(DATA_MAP& data, unsigned long offset);
  void write_to_raw_data(const unsigned char* data, unsigned long size, unsigned long offset);

 protected:
  friend class OF_SECTION_TABLE;
  OF_SECTION_TABLE* section_table_m;
  char* name_m = nullptr;
  DATA_MAP raw_data_m;
  unsigned id_m;
  unsigned long unit_size_m = 0;
  OF_SYMBOL* symbol_m = nullptr;
  unsigned symbol_index_m = 0;  // where symbol_m was found
  OF_GROUP_TABLE* group_m = nullptr;
  bool direct_write_m = false;
};

class OF_SECTION_TABLE : public OF_STATE_MACHINE {
 public:
  explicit OF_SECTION_TABLE(OBJECT_FILE* ofile);
  ~OF_SECTION_TABLE() override;
  OF_SECTION_TABLE(const OF_SECTION_TABLE&) = delete;
  OF_SECTION_TABLE& operator=(const OF_SECTION_TABLE&) = delete;

  virtual OF_SECTION* section(unsigned i);
  virtual OF_SECTION* section_name(const char* name, unsigned start = 0);
  virtual OF_SECTION* section_addr(unsigned long addr, unsigned start = 0);
  virtual OF_SECTION* section_load_addr(unsigned long addr, unsigned start = 0);
  virtual OF_SECTION* section_offset(unsigned long off, unsigned start = 0);
  virtual OF_SECTION* new_section(const char* name);
  virtual int delete_section(unsigned i);
  virtual void purge_deleted_sections();
  virtual void load_all_sections_into_mem();
  virtual bool all_sections_loaded() { return all_loaded_m; }
  virtual unsigned scnnum() { return scnnum_m; }
  virtual unsigned long section_header_size() = 0;
  virtual OF_GROUP_TABLE* new_group(const char* name) = 0;
  virtual unsigned long file_offset() = 0;
  virtual void clear();
  virtual OF_SECTION* alloc_section(unsigned id) = 0;
  virtual int load(unsigned long offset, unsigned long entry_size, unsigned long count) = 0;
  virtual void load_section_into_mem(unsigned i) = 0;
  virtual int save_text(FHM_FILE* file);
  virtual void generate_text_info(TEXT_TABLE& out);
  virtual void update_translations(const RECORD_MAP<unsigned long>& map);
  virtual void patch_section_refs();
  virtual void resolve_group_refs() = 0;
  // Relocation tables that relocate no section (the dynamic relocations of a linked ELF file);
  // the text dump lists them before the sections' own.
  virtual unsigned loose_reloc_table_num() { return 0; }
  virtual OF_RELOC_TABLE* loose_reloc_table(unsigned /*i*/) { return nullptr; }
  // The table itself: its sections at their indexes, deletions pending, the translations; a section
  // the save read or made goes to the retired ones at the roll back. The formats add the sections'
  // own, and their tables'.
  void keep_in(OF_JOURNAL& journal) override;

  OBJECT_FILE* ofile() const { return ofile_m; }
  void clear_data();
  // Takes section i out of the table as delete_section does, but keeps the object until the table
  // goes, its id all ones: for the sections the library drops of its own accord (a caller may still
  // hold them).
  void retire_section(unsigned i);
  OF_SECTION* deleted_section();
  bool is_deleted(const OF_SECTION* s) const { return s && s == deleted_section_m; }
  const RECORD_MAP<unsigned long>& translations() const { return translations_m; }
  ELF_SECTION_TABLE* ELF_api();

  static const unsigned long NO_INDEX = ~0ul;

 protected:
  unsigned scnnum_m = 0;
  RECORD_MAP<OF_SECTION*> sections_m;
  RECORD_MAP<unsigned long> translations_m;
  bool deleted_pending_m = false;
  bool translated_pending_m = false;
  bool all_loaded_m = false;
  OF_SECTION* deleted_section_m = nullptr;
  RETIRED_ENTRIES<OF_SECTION> retired_m;
};

}  // namespace OFE
