// VX-COFF line numbers: the 6-byte entries of one section. A function entry (line 0) names the
// function's symbol; the line entries after it map code addresses to lines counted from the
// function's first line.
#pragma once

#include <cstdint>

#include "base/CONTAINERS/bit_map.h"
#include "base/CONTAINERS/oalloc.h"
#include "base/CONTAINERS/record_map.h"
#include "objfile/OBJEDIT04/of_purge.h"
#include "objfile/OBJEDIT04/of_state.h"
#include "objfile/vxcoff/vxcoff_records.h"

class DATA_MAP;
class FHM_FILE;
class SHASH;
class TEXT_TABLE;
class XMLGEN;

namespace OFE {

class OF_SYMBOL;
class VXCOFF_FILE;
class VXCOFF_SECTION;
class VXCOFF_LNNO_TABLE;

class VXCOFF_LNNO : public OALLOC<VXCOFF_LNNO> {
 public:
  VXCOFF_LNNO(VXCOFF_LNNO_TABLE* table, unsigned long id) : table_m(table), id_m(static_cast<uint32_t>(id)) {}

  unsigned long symndx() const { return lineno_m.l_addr; }
  long paddr() const { return static_cast<int32_t>(lineno_m.l_addr); }
  unsigned lnno() const { return lineno_m.l_lnno; }
  bool is_function() const { return lineno_m.l_lnno == 0; }
  unsigned long id() const { return id_m; }
  void set_id(unsigned long id) { id_m = static_cast<uint32_t>(id); }
  // An entry its table deleted and purged (one of a deleted function), kept for whoever still holds
  // it: it reads as it was, its id is all ones and its edits reach no file.
  bool retired() const { return id_m == retired_id<uint32_t>(); }
  unsigned long func() const { return func_m; }
  void set_func(unsigned long f) { func_m = static_cast<uint32_t>(f); }
  VXCOFF_LNNO_TABLE* lnno_table() const { return table_m; }
  VXCOFF_FILE* cfile() const;
  int state() const;
  int max_state(int s);
  void set_symndx(unsigned long n);
  int load(DATA_MAP& map);
  int save(DATA_MAP& map);
  void patch_raw_data();
  VXCoff_lineno& record() { return lineno_m; }

 private:
  friend class VXCOFF_LNNO_TABLE;
  VXCoff_lineno lineno_m{};
  VXCOFF_LNNO_TABLE* table_m;
  uint32_t id_m;
  uint32_t func_m = 0;
};

class VXCOFF_LNNO_TABLE : public OF_STATE_MACHINE {
 public:
  VXCOFF_LNNO_TABLE(VXCOFF_SECTION* section, DATA_MAP* image);
  ~VXCOFF_LNNO_TABLE() override;
  VXCOFF_LNNO_TABLE(const VXCOFF_LNNO_TABLE&) = delete;
  VXCOFF_LNNO_TABLE& operator=(const VXCOFF_LNNO_TABLE&) = delete;

  int progress_to_state(int target) override;
  int revert_to_state(int) override { return 0; }

  VXCOFF_SECTION* section() const { return section_m; }
  VXCOFF_FILE* cfile() const { return cfile_m; }
  DATA_MAP* image() const { return image_m; }
  unsigned long lnnonum() const;
  unsigned long lnnonum(OF_SYMBOL* function);
  unsigned long file_offset() const { return file_offset_m; }
  unsigned long file_offset(OF_SYMBOL* function);
  void set_file_offset(unsigned long off) { file_offset_m = static_cast<uint32_t>(off); }
  static unsigned long lnno_size() { return VXCOFF_LINENO_SIZE; }
  VXCOFF_LNNO* lnno(unsigned long i);
  VXCOFF_LNNO* alloc_lnno(unsigned long i);
  VXCOFF_LNNO* new_lnno(OF_SYMBOL* function);
  void delete_lnno(unsigned long i);
  void purge_deleted_lnnos();
  void clear();
  void sort_lnnos();
  void swap_lnnos(unsigned long i, unsigned long j);
  void lnno_qsort(unsigned long first, unsigned long count);
  int lnno_cmp(VXCOFF_LNNO* a, VXCOFF_LNNO* b);
  SHASH* active_funcs();
  void load_all_lnnos_into_mem();
  void lock_lnno_table();
  void format_lnno_table();
  void update_symbol_refs(const RECORD_MAP<unsigned long>& map);
  void generate_text_info(TEXT_TABLE& out);
  int save_text(FHM_FILE* file);
  int save_xml(XMLGEN& xml);

 private:
  void set_count(unsigned long n);
  // The function entry of a symbol's run: the index item under its name whose entry still is a
  // function entry of this table naming that symbol.
  VXCOFF_LNNO* function_entry(OF_SYMBOL* function);
  OF_SYMBOL* symbol_at(unsigned long index);

  VXCOFF_SECTION* section_m;
  VXCOFF_FILE* cfile_m;
  DATA_MAP* image_m;
  RECORD_MAP<VXCOFF_LNNO*> lnnos_m;
  BIT_MAP deleted_m;
  RETIRED_ENTRIES<VXCOFF_LNNO> retired_m;
  SHASH* active_funcs_m = nullptr;
  bool sorted_m = true;
  uint32_t file_offset_m = 0;
};

}  // namespace OFE
