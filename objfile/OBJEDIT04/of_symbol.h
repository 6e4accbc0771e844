// Format-independent symbols and symbol tables.
#pragma once

#include <cstdint>

#include "base/CONTAINERS/bit_map.h"
#include "base/CONTAINERS/record_map.h"
#include "objfile/OBJEDIT04/of_purge.h"
#include "objfile/OBJEDIT04/of_state.h"

class DATA_MAP;
class FHM_FILE;
class TEXT_TABLE;

namespace OFE {

class OBJECT_FILE;
class OF_JOURNAL;
class OF_SECTION;
class OF_SECTION_TABLE;
class OF_SYMBOL_TABLE;
class ELF_SYMBOL;
class ELF_SYMBOL_TABLE;
class VXCOFF_SYMBOL;

// Symbol codes shared by every format.
enum OF_SYMBOL_KIND : int { OFSK_UNKNOWN = 0, OFSK_UNDEFINED = 1, OFSK_DEFINED = 2, OFSK_ABSOLUTE = 3, OFSK_COMMON = 4,
                            OFSK_DEBUG = 5 };
enum OF_SYMBOL_BINDING : int { OFSB_UNKNOWN = 0, OFSB_LOCAL = 1, OFSB_GLOBAL = 2, OFSB_WEAK = 3 };
enum OF_SYMBOL_TYPE : int { OFST_NONE = 0, OFST_OBJECT = 1, OFST_FUNCTION = 2, OFST_SECTION = 3, OFST_FILE = 4,
                            OFST_COMMON = 5 };

class OF_SYMBOL {
 public:
  OF_SYMBOL(OF_SYMBOL_TABLE* table, unsigned id);
  OF_SYMBOL(const OF_SYMBOL&) = delete;
  OF_SYMBOL& operator=(const OF_SYMBOL&) = delete;

  virtual unsigned long value() = 0;
  virtual void set_value(unsigned long v) = 0;
  virtual bool refs_section() = 0;
  virtual OF_SECTION* section();
  virtual unsigned section_id() = 0;
  virtual void set_section(OF_SECTION* section);
  virtual OF_SYMBOL* resolved_by() { return resolved_by_m; }
  virtual OF_SYMBOL* resolved_by_final();
  virtual void set_resolved_by(OF_SYMBOL* s) { resolved_by_m = s; }
  virtual void set_final_value(bool on);
  virtual bool final_value() { return (flags_m & 1) != 0; }
  virtual unsigned long size() = 0;
  virtual void set_size(unsigned long v) = 0;
  virtual int kind() = 0;
  virtual void set_kind(int k) = 0;
  virtual int binding() = 0;
  virtual void set_binding(int b) = 0;
  virtual int type() = 0;
  virtual bool is_load_label() = 0;
  virtual bool is_alias() { return (flags_m & 2) != 0; }
  virtual void set_alias(bool on);
  virtual ~OF_SYMBOL();
  virtual void generate_text_info(TEXT_TABLE& out);
  virtual void set_section_id(unsigned id) = 0;
  virtual void patch_raw_data() = 0;
  // Keeps what the symbol holds, for a refused save to put back (OF_JOURNAL).
  virtual void keep_in(OF_JOURNAL& journal);

  const char* name() const { return name_m ? name_m : ""; }
  void set_name(const char* name);
  unsigned id() const { return id_m; }
  // A symbol its table took out (purged, or dropped at the lock), kept for whoever still holds it:
  // it reads as it was but has no section (its index is of the old numbering), its id is all ones,
  // and its edits reach no file.
  bool retired() const { return id_m == retired_id<uint32_t>(); }
  OF_SYMBOL_TABLE* symbol_table() const { return symbol_table_m; }
  OBJECT_FILE* ofile() const;
  OF_SYMBOL* next_symbol();
  int state() const;
  int max_state(int s);
  static const char* kind_name(int kind);
  static const char* binding_name(int binding);
  static const char* type_name(int type);
  ELF_SYMBOL* ELF_api();
  VXCOFF_SYMBOL* VXCOFF_api();

 protected:
  friend class OF_SYMBOL_TABLE;
  friend class ELF_SYMBOL_TABLE;
  char* name_m = nullptr;
  OF_SYMBOL_TABLE* symbol_table_m;
  uint32_t id_m;
  OF_SYMBOL* resolved_by_m = nullptr;
  uint8_t flags_m = 0;  // bit 0 final value, bit 1 alias
};

class OF_SYMBOL_TABLE : public OF_STATE_MACHINE {
 public:
  // data: the raw data of the table (the symbol section's, or the image of a VX-COFF table).
  OF_SYMBOL_TABLE(OBJECT_FILE* ofile, DATA_MAP* data);
  ~OF_SYMBOL_TABLE() override;
  OF_SYMBOL_TABLE(const OF_SYMBOL_TABLE&) = delete;
  OF_SYMBOL_TABLE& operator=(const OF_SYMBOL_TABLE&) = delete;

  virtual const char* name() { return ""; }
  virtual OF_SYMBOL* symbol(unsigned i);
  virtual OF_SYMBOL* symbol_name(const char* name, unsigned start = 0);
  virtual unsigned next_symbol_id(unsigned i) = 0;
  virtual OF_SYMBOL* new_symbol();
  virtual OF_SYMBOL* new_symbol_at(unsigned i);
  virtual void delete_symbol(unsigned i);
  virtual void purge_deleted_symbols();
  virtual unsigned symnum() { return symnum_m; }
  virtual unsigned long symbol_size() = 0;
  virtual void load_all_symbols_into_mem() = 0;
  virtual void unload_symbol(unsigned i);
  virtual void unload();
  virtual void clear();
  virtual OF_SYMBOL* alloc_symbol(unsigned id) = 0;
  virtual void load_symbol_into_mem(unsigned i) = 0;
  virtual int save_text(FHM_FILE* file);
  virtual void update_translations(const RECORD_MAP<unsigned long>& map);
  virtual void update_section_refs(const RECORD_MAP<unsigned long>& map);
  virtual void patch_symbol_refs();
  virtual OF_SECTION_TABLE* section_table() = 0;
  // The table and every symbol it has read; one the save read or made is retired at the roll back.
  void keep_in(OF_JOURNAL& journal) override;

  OBJECT_FILE* ofile() const { return ofile_m; }
  DATA_MAP* raw_data() const { return data_m; }
  void clear_data();
  bool is_deleted(unsigned i);
  const RECORD_MAP<unsigned long>& translations() const { return translations_m; }

  static const unsigned long NO_INDEX = ~0ul;

 protected:
  DATA_MAP* data_m;
  RECORD_MAP<unsigned long> translations_m;
  RECORD_MAP<OF_SYMBOL*> symbols_m;
  BIT_MAP deleted_m;
  uint32_t symnum_m = 0;
  bool deleted_pending_m = false;
  // The symbols the table took out.
  RETIRED_ENTRIES<OF_SYMBOL> retired_m;
};

}  // namespace OFE
