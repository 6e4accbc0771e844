// Relocation templates and types shared by all object files of one machine and format, and the
// least interface of relocation tables that the section model reaches.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "base/CONTAINERS/bit_map.h"
#include "base/CONTAINERS/record_map.h"
#include "objfile/OBJEDIT04/of_purge.h"
#include "objfile/OBJEDIT04/of_state.h"

class DATA_MAP;
class FHM_FILE;
class SHASH;
class TEXT_TABLE;

namespace OFE {

class OBJECT_FILE;
class OF_JOURNAL;
class OF_SECTION;
class OF_SYMBOL;
class OF_SYMBOL_TABLE;
class OF_RELOC_TABLE;
class ELF_RELOC;
class ELF_RELOC_TABLE;
class VXCOFF_RELOC;
class VXCOFF_RELOC_TABLE;

// Template flag bits.
enum : uint32_t {
  OFRT_IS_SYMREL = 0x4,
  OFRT_IS_MATHREL = 0x8,
  OFRT_IS_PUSHREL = 0x10,
  OFRT_IS_MARKER = 0x80,
  OFRT_IS_FLDREL = 0x100,
  OFRT_IS_CONST = 0x200,
  OFRT_IS_SPC = 0x400,
  OFRT_IS_DISP = 0x800
};

struct OF_RELOC_TEMPLATE {
  unsigned long id;            // all ones ends a table
  const char* name;
  uint32_t flags;
  uint32_t pc_mask;
  unsigned sign_kind;          // 0 none, 1 signed, 2 unsigned, 3 either
  unsigned field_size;         // bits
  unsigned field_offset;       // bits
  unsigned container_size;     // bits
  unsigned scale;              // right shift applied before the value is stored

  bool is_symrel() const { return (flags & OFRT_IS_SYMREL) != 0; }
  bool is_mathrel() const { return (flags & OFRT_IS_MATHREL) != 0; }
  bool is_pushrel() const { return (flags & OFRT_IS_PUSHREL) != 0; }
  bool is_marker() const { return (flags & OFRT_IS_MARKER) != 0; }
  bool is_fldrel() const { return (flags & OFRT_IS_FLDREL) != 0; }
  bool is_const() const { return (flags & OFRT_IS_CONST) != 0; }
  bool is_spc() const { return (flags & OFRT_IS_SPC) != 0; }
  bool is_disp() const { return (flags & OFRT_IS_DISP) != 0; }
};

struct OF_RELOC_TYPE {
  const char* name;
  unsigned long number;        // as stored in the file; all ones ends a table
  unsigned long template_id;   // 255 or less: no template
  const OF_RELOC_TEMPLATE* templ;

  // The template's layout and kind; without a template: no PC mask bits cleared (all ones), sizes
  // and scale 0, every predicate false.
  unsigned long id() const { return templ ? templ->id : template_id; }
  uint32_t pc_mask() const { return templ ? templ->pc_mask : ~0u; }
  unsigned field_size() const { return templ ? templ->field_size : 0; }
  unsigned field_offset() const { return templ ? templ->field_offset : 0; }
  unsigned container_size() const { return templ ? templ->container_size : 0; }
  unsigned scale() const { return templ ? templ->scale : 0; }
  bool is_symrel() const { return templ && templ->is_symrel(); }
  bool is_mathrel() const { return templ && templ->is_mathrel(); }
  bool is_pushrel() const { return templ && templ->is_pushrel(); }
  bool is_marker() const { return templ && templ->is_marker(); }
  bool is_fldrel() const { return templ && templ->is_fldrel(); }
  bool is_const() const { return templ && templ->is_const(); }
  bool is_spc() const { return templ && templ->is_spc(); }
  bool is_disp() const { return templ && templ->is_disp(); }
};

const unsigned long OF_TABLE_END = ~0ul;

// Relocation types of one (machine, format) pair; built once and kept for the whole process.
struct OF_MACHINE_RELTYPES {
  int machine = 0;
  int format = 0;
  // Several types may share a key; the latest added comes first.
  std::map<unsigned long, std::vector<OF_RELOC_TYPE*>> by_template;
  std::map<unsigned long, std::vector<OF_RELOC_TYPE*>> by_number;
  void add(std::map<unsigned long, std::vector<OF_RELOC_TYPE*>>& table, unsigned long key, OF_RELOC_TYPE* t) {
    std::vector<OF_RELOC_TYPE*>& v = table[key];
    v.insert(v.begin(), t);
  }
};

// Template table handed to a machine database while its types are registered.
typedef std::map<unsigned long, const OF_RELOC_TEMPLATE*> OF_RTEMPL_TABLE;

extern const OF_RELOC_TEMPLATE OF_COMMON_RTEMPL_DB[];
extern const OF_RELOC_TYPE OF_COMMON_VXCOFF_RELOC_TYPE_DB[];
extern OF_RELOC_TYPE OFR_INVALID;

// Accessors of a relocation type (all answer the "no template" value without a template).
inline uint32_t ofrt_flags(const OF_RELOC_TYPE* t) { return t && t->templ ? t->templ->flags : 0; }
inline unsigned long ofrt_template_id(const OF_RELOC_TYPE* t) { return t && t->templ ? t->templ->id : 0; }

// One relocation entry. Entries take their state from their table.
class OF_RELOC {
 public:
  OF_RELOC(OF_RELOC_TABLE* table, unsigned id) : reloc_table_m(table), id_m(id) {}
  OF_RELOC(const OF_RELOC&) = delete;
  OF_RELOC& operator=(const OF_RELOC&) = delete;

  virtual OF_RELOC_TYPE* type() = 0;
  virtual void set_type(OF_RELOC_TYPE* type) = 0;
  virtual OF_SYMBOL* symbol() = 0;
  virtual void set_symbol(OF_SYMBOL* symbol) = 0;
  virtual unsigned long offset() = 0;
  virtual void set_offset(unsigned long v) = 0;
  virtual bool offset_is_scnrel() = 0;
  virtual unsigned long scnrel_offset() = 0;
  virtual void set_scnrel_offset(unsigned long v) = 0;
  virtual void delete_reloc();
  virtual bool is_deleted();
  virtual bool is_internal() = 0;
  virtual void set_internal() = 0;
  virtual bool sym_is_unresolved();
  virtual bool sym_is_unresolved_weak();
  virtual void check_symrel_final_value();
  virtual unsigned id() { return id_m; }
  virtual unsigned field_size();
  virtual unsigned field_offset();
  virtual unsigned container_size();
  virtual unsigned scale();
  virtual uint32_t pc_mask();
  virtual ~OF_RELOC() = default;
  virtual void generate_text_info(TEXT_TABLE& out);
  virtual void patch_raw_data() = 0;
  virtual unsigned long sym_id() = 0;
  virtual void set_sym_id(unsigned long id) = 0;
  // Whether the entry's symbol index follows the renumbering of the symbols.
  virtual bool carries_symbol_index() { return is_symrel() && !is_internal(); }
  // Keeps what the entry holds, for a refused save to put back (OF_JOURNAL).
  virtual void keep_in(OF_JOURNAL& journal);

  // A relocation its table deleted and purged, kept for whoever still holds it: it reads as it was
  // (without a symbol: its index is of the old numbering), is deleted, has the id all ones, and its
  // edits reach no file.
  bool retired() const { return id_m == RETIRED_ID; }
  static constexpr uint32_t RETIRED_ID = retired_id<uint32_t>();

  OF_RELOC_TABLE* reloc_table() const { return reloc_table_m; }
  OBJECT_FILE* ofile() const;
  int state() const;
  int max_state(int s);
  const char* r_type_name();
  const char* sym_name();
  uint32_t raw_data_offset();
  bool is_symrel() { return type() && type()->is_symrel(); }
  ELF_RELOC* ELF_api();
  VXCOFF_RELOC* VXCOFF_api();

 protected:
  friend class OF_RELOC_TABLE;
  OF_RELOC_TABLE* reloc_table_m;
  OF_RELOC_TYPE* type_m = nullptr;
  uint32_t id_m;
};

class OF_RELOC_TABLE : public OF_STATE_MACHINE {
 public:
  OF_RELOC_TABLE(OBJECT_FILE* ofile, DATA_MAP* data);
  ~OF_RELOC_TABLE() override;
  OF_RELOC_TABLE(const OF_RELOC_TABLE&) = delete;
  OF_RELOC_TABLE& operator=(const OF_RELOC_TABLE&) = delete;

  virtual OF_RELOC* reloc(unsigned i);
  virtual OF_RELOC* reloc_offset_type(unsigned long offset, OF_RELOC_TYPE* type, unsigned start = 0);
  virtual OF_SECTION* section_relocated() = 0;
  virtual OF_RELOC* new_reloc();
  virtual void delete_reloc(unsigned i);
  virtual void purge_deleted_relocs();
  virtual void load_all_relocs_into_mem() = 0;
  virtual unsigned long relnum() { return relnum_m; }
  virtual bool refs_section(OF_SECTION* section);
  virtual unsigned long reloc_size() = 0;
  virtual unsigned long file_offset();
  virtual void unload();
  virtual void clear();
  virtual OF_RELOC* alloc_reloc(unsigned id) = 0;
  virtual void load_reloc_into_mem(unsigned i) = 0;
  virtual int save_text(FHM_FILE* file);
  virtual void generate_text_info(TEXT_TABLE& out);
  virtual void update_symbol_refs(const RECORD_MAP<unsigned long>& map);
  // The name shown for the table in dumps (the relocation section's name).
  virtual const char* section_name() = 0;
  // The symbol table whose indexes the entries hold.
  virtual OF_SYMBOL_TABLE* reloc_symbol_table() = 0;
  // The table and every entry it has read; one the save read or made is retired at the roll back.
  void keep_in(OF_JOURNAL& journal) override;

  OBJECT_FILE* ofile() const { return ofile_m; }
  DATA_MAP* raw_data() const { return data_m; }
  void clear_data();
  SHASH* offset_hash();
  void sort_relocs();
  void reloc_qsort(long lo, long hi);
  void swap_relocs(unsigned i, unsigned j);
  static int reloc_cmp(OF_RELOC* a, OF_RELOC* b);
  bool is_deleted(unsigned i);
  bool sorted() const { return sorted_m; }
  void set_unsorted() { sorted_m = false; hash_stale_m = true; }
  bool modified() const { return modified_m; }
  void set_modified() { modified_m = true; }
  // The relocations a purge took out (retired: they read as they were), in the order they went.
  const std::vector<OF_RELOC*>& retired_relocs() const { return retired_m.entries(); }
  ELF_RELOC_TABLE* ELF_api();
  VXCOFF_RELOC_TABLE* VXCOFF_api();

 protected:
  DATA_MAP* data_m;
  RECORD_MAP<OF_RELOC*> relocs_m;
  SHASH* offset_hash_m = nullptr;
  BIT_MAP deleted_m;
  uint32_t relnum_m = 0;
  bool sorted_m = false;
  bool deleted_pending_m = false;
  bool hash_stale_m = true;
  bool modified_m = false;
  // How many entries the table read from its file, and whether entries were added or deleted
  // since (a lock that drops entries of its own accord is no such edit).
  uint32_t loaded_relnum_m = 0;
  bool count_edited_m = false;
  // Marks entry i deleted (purged later).
  void mark_deleted(unsigned i);

 private:
  // The relocations a purge took out.
  RETIRED_ENTRIES<OF_RELOC> retired_m;
};

}  // namespace OFE
