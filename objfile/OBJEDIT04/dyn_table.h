// The dynamic section of an ELF file: its entries and the tag vocabulary they are read with.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "objfile/OBJEDIT04/elf_records.h"
#include "objfile/OBJEDIT04/of_purge.h"
#include "objfile/OBJEDIT04/of_state.h"

class XMLGEN;
class TEXT_TABLE;
class FHM_FILE;

namespace OFE {

class ELF_FILE;
class OF_JOURNAL;
class OF_SECTION;
class ELF_SECTION;
class ELF_DYNAMIC_TABLE;
class ELF_STRING_TABLE;

enum : int32_t {
  DT_NULL = 0, DT_NEEDED = 1, DT_PLTRELSZ = 2, DT_PLTGOT = 3, DT_HASH = 4, DT_STRTAB = 5, DT_SYMTAB = 6,
  DT_RELA = 7, DT_RELASZ = 8, DT_RELAENT = 9, DT_STRSZ = 10, DT_SYMENT = 11, DT_INIT = 12, DT_FINI = 13,
  DT_SONAME = 14, DT_RPATH = 15, DT_SYMBOLIC = 16, DT_REL = 17, DT_RELSZ = 18, DT_RELENT = 19, DT_PLTREL = 20,
  DT_DEBUG = 21, DT_TEXTREL = 22, DT_JMPREL = 23, DT_BIND_NOW = 24, DT_INIT_ARRAY = 25, DT_FINI_ARRAY = 26,
  DT_INIT_ARRAYSZ = 27, DT_FINI_ARRAYSZ = 28, DT_RUNPATH = 29, DT_FLAGS = 30, DT_ENCODING = 32,
  DT_PREINIT_ARRAY = 32, DT_PREINIT_ARRAYSZ = 33,
  DT_GNU_HASH = 0x6ffffef5, DT_VERSYM = 0x6ffffff0, DT_RELACOUNT = 0x6ffffff9, DT_RELCOUNT = 0x6ffffffa, DT_FLAGS_1 = 0x6ffffffb, DT_VERDEF = 0x6ffffffc, DT_VERDEFNUM = 0x6ffffffd, DT_VERNEED = 0x6ffffffe,
  DT_VERNEEDNUM = 0x6fffffff
};
// DT_FLAGS_1 bits: the dynamic loader binds every symbol when it loads the file; the file is a
// position-independent program (one linked static applies its relocations itself).
enum : uint32_t { DF_1_NOW = 0x1, DF_1_PIE = 0x08000000 };

// Which member of the value a tag uses, and whether it is required in a kind of file.
enum : uint32_t { EDYN_IGNORED = 0, EDYN_VAL = 1, EDYN_PTR = 2, EDYN_UNSPECIFIED = 3 };
enum : uint32_t { EDYN_REQ_IGNORED = 0, EDYN_MANDATORY = 1, EDYN_OPTIONAL = 2 };

struct EDYN_TAG {
  const char* d_tag_name;
  int32_t d_tag_value;
  uint32_t d_untype;
  uint32_t d_exec_req;
  uint32_t d_shared_req;
};

class ELF_DYNAMIC {
 public:
  ELF_DYNAMIC(ELF_DYNAMIC_TABLE* table, uint32_t id);
  virtual ~ELF_DYNAMIC() = default;

  int32_t tag() const { return record_m.d_tag; }
  uint32_t id() const { return id_m; }
  // An entry its table took out (purged, or cleared when the dynamic linking information makes the
  // entries anew), kept for whoever still holds it: it reads as it was, its id is all ones and its
  // edits reach no file.
  bool retired() const { return id_m == retired_id<uint32_t>(); }
  ELF_DYNAMIC_TABLE* dynamic_table() const { return table_m; }
  ELF_FILE* efile() const;
  const EDYN_TAG* tag_info() const { return info_m; }
  const Elf32_Dyn& record() const { return record_m; }
  int state() const;
  int max_state(int s);
  bool uses_string_val() const;
  Elf32_Word val();
  Elf32_Addr ptr();
  const char* str() const;
  void set_tag(int32_t tag);
  void set_val(Elf32_Word v);
  void set_ptr(Elf32_Addr a);
  void set_str(const char* s);
  // The value word as it stands, whatever the tag's kind (for an entry carried over unchanged).
  void set_word(Elf32_Word v);
  void patch_raw_data();

 private:
  friend class ELF_DYNAMIC_TABLE;
  Elf32_Dyn record_m{};
  const EDYN_TAG* info_m;
  std::unique_ptr<std::string> string_m;
  ELF_DYNAMIC_TABLE* table_m;
  uint32_t id_m;
};

class ELF_DYNAMIC_TABLE : public OF_STATE_MACHINE {
 public:
  explicit ELF_DYNAMIC_TABLE(OF_SECTION* section);
  ~ELF_DYNAMIC_TABLE() override;

  int progress_to_state(int target) override;
  int revert_to_state(int target) override;

  OF_SECTION* section() const { return section_m; }
  ELF_SECTION* elf_section() const;
  ELF_FILE* efile() const;
  uint32_t dynnum() const { return dynnum_m; }
  uint32_t dynamic_size() const { return dynamic_size_m; }
  ELF_DYNAMIC* dynamic(uint32_t i);
  ELF_DYNAMIC* new_dynamic();
  void delete_dynamic(uint32_t i);
  void purge_deleted_dynamics();
  void load_dynamic_into_mem(uint32_t i);
  void load_all_dynamics_into_mem();
  const EDYN_TAG* tag_info(int32_t tag);
  // Registers a row of the tag vocabulary (the machine databases add theirs this way).
  void add_tag_row(const EDYN_TAG* row);
  void create_string_table();
  ELF_STRING_TABLE* string_table();
  void lock_dynamic_table();
  void clear();
  // The entries at their indexes, each with its record; one the save read or made is retired at
  // the roll back.
  void keep_in(OF_JOURNAL& journal) override;
  int save_xml(XMLGEN& xml);
  void generate_text_info(TEXT_TABLE& out);
  int save_text(FILE* stream);

 private:
  bool made_up(const EDYN_TAG* row) const;

  OF_SECTION* section_m;
  std::vector<ELF_DYNAMIC*> dynamics_m;
  DELETION_MARKS deleted_m;
  RETIRED_ENTRIES<ELF_DYNAMIC> retired_m;
  uint32_t dynnum_m = 0;
  uint32_t dynamic_size_m = ELF32_DYN_SIZE;
  bool tags_built_m = false;
  std::map<int32_t, const EDYN_TAG*> tags_m;
  std::vector<std::unique_ptr<std::pair<std::string, EDYN_TAG>>> made_up_m;
};

}  // namespace OFE
