// GNU symbol versioning: the version definitions this file provides and the versions it needs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "objfile/OBJEDIT04/elf_records.h"
#include "objfile/OBJEDIT04/of_purge.h"
#include "objfile/OBJEDIT04/of_state.h"

class XMLGEN;

namespace OFE {

class ELF_FILE;
class OF_JOURNAL;
class ELF_SECTION;
class ELF_STRING_TABLE;
class ELF_VERDEF_TABLE;
class ELF_VERNEED_TABLE;
class ELF_VERNEED;

enum : uint16_t { VER_FLG_BASE = 1, VER_FLG_WEAK = 2 };
// The version indexes of symbols without a version of their own.
enum : uint16_t { VER_NDX_LOCAL = 0, VER_NDX_GLOBAL = 1 };

// The classic ELF symbol-name hash.
unsigned long ver_elf_hash(const char* name);

class ELF_VERDEF {
 public:
  ELF_VERDEF(ELF_VERDEF_TABLE* table, unsigned long id);
  virtual ~ELF_VERDEF() = default;

  unsigned version() const { return record_m.vd_version; }
  void set_version(unsigned v);
  unsigned flags() const { return record_m.vd_flags; }
  unsigned ndx() const { return record_m.vd_ndx; }
  void set_ndx(unsigned n);
  unsigned long hash() const { return record_m.vd_hash; }
  void set_hash(unsigned long h);
  unsigned long namenum() const { return names_m.size(); }
  const char* name(unsigned long i) const { return i < names_m.size() ? names_m[i].c_str() : nullptr; }
  unsigned long add_name(const char* s);
  void delete_name(unsigned long i);
  unsigned long id() const { return id_m; }
  // A definition its table deleted and purged, or cleared, kept for whoever still holds it: it reads
  // as it was and its id is all ones.
  bool retired() const { return id_m == retired_id<unsigned long>(); }
  ELF_VERDEF_TABLE* verdef_table() const { return table_m; }
  const Elf32_Verdef& record() const { return record_m; }

  static const char* vd_flag_name(unsigned flag);
  static const char* vd_version_name(unsigned version);

 private:
  friend class ELF_VERDEF_TABLE;
  ELF_VERDEF_TABLE* table_m;
  Elf32_Verdef record_m{};
  std::vector<std::string> names_m;
  std::vector<uint32_t> name_offsets_m;  // where each name was read in the string table (0: a new name)
  unsigned long id_m;
};

class ELF_VERDEF_TABLE : public OF_STATE_MACHINE {
 public:
  explicit ELF_VERDEF_TABLE(ELF_SECTION* section);
  ~ELF_VERDEF_TABLE() override;

  int progress_to_state(int target) override;
  int revert_to_state(int target) override;

  unsigned long verdefnum() const { return entries_m.size(); }
  ELF_VERDEF* verdef(unsigned long i) const { return i < entries_m.size() ? entries_m[i] : nullptr; }
  ELF_SECTION* section() const { return section_m; }
  ELF_FILE* efile() const;
  // The first definition of a table without any is preceded by the file's own, as linkers write
  // it (index 1, VER_FLG_BASE, named by the shared-object name or else the file's name): index 1
  // is what every global symbol without a version of its own carries. So is the first of a table
  // whose entries are all deleted, which takes its own definition back when it held one.
  ELF_VERDEF* new_verdef();
  // The entries not marked deleted.
  unsigned long live_verdefs() const;
  // The file's own definition that new_verdef made goes with the last of the caller's: a table left
  // with none but it defines no version, and leaves the file (its name with it) as one without
  // entries does.
  void delete_verdef(unsigned long i);
  void purge_deleted_verdefs();
  // The index and first name of every definition marked deleted, or cleared, and not yet purged.
  void deleted_versions(std::map<unsigned, std::string>& out) const;
  ELF_VERDEF* verdef_ndx(unsigned v) const;
  void clear();
  void create_string_table();
  ELF_STRING_TABLE* string_table();
  void lock_verdef_table();
  // The entries with their records and names; one the save made is retired at the roll back.
  void keep_in(OF_JOURNAL& journal) override;
  int save_xml(XMLGEN& xml);
  int save_text(FILE* stream);

 private:
  void load();
  // A new entry at the end with no index of its own (loading reads it).
  ELF_VERDEF* append_verdef();

  ELF_SECTION* section_m;
  std::vector<ELF_VERDEF*> entries_m;
  DELETION_MARKS deleted_m;
  RETIRED_ENTRIES<ELF_VERDEF> retired_m;
  // The index and first name of every definition a clear took, until the next purge: the symbols
  // that used them lose their versions as those of deleted definitions do.
  std::map<unsigned, std::string> cleared_m;
  // The file's own definition new_verdef put first, while it is in the table.
  ELF_VERDEF* made_base_m = nullptr;
};

class ELF_VNDEP {
 public:
  ELF_VNDEP(ELF_VERNEED* verneed, unsigned long id);
  virtual ~ELF_VNDEP() = default;

  unsigned long hash() const { return record_m.vna_hash; }
  void set_hash(unsigned long h);
  unsigned flags() const { return record_m.vna_flags; }
  unsigned other() const { return record_m.vna_other; }
  void set_other(unsigned v);
  const char* name() const { return name_m.c_str(); }
  void set_name(const char* s);
  unsigned long id() const { return id_m; }
  ELF_VERNEED* verneed() const { return verneed_m; }
  ELF_VERNEED_TABLE* verneed_table() const;
  ELF_FILE* efile() const;
  const Elf32_Vernaux& record() const { return record_m; }

  static const char* vna_flag_name(unsigned flag);

 private:
  friend class ELF_VERNEED;
  friend class ELF_VERNEED_TABLE;
  ELF_VERNEED* verneed_m;
  Elf32_Vernaux record_m{};
  std::string name_m;
  unsigned long id_m;
};

class ELF_VERNEED {
 public:
  ELF_VERNEED(ELF_VERNEED_TABLE* table, unsigned long id);
  virtual ~ELF_VERNEED();

  unsigned version() const { return record_m.vn_version; }
  void set_version(unsigned v);
  const char* file() const { return file_m.c_str(); }
  void set_file(const char* s);
  unsigned long vndepnum() const { return deps_m.size(); }
  ELF_VNDEP* vndep(unsigned long i) const { return i < deps_m.size() ? deps_m[i] : nullptr; }
  ELF_VNDEP* new_vndep();
  void delete_vndep(unsigned long i);
  unsigned long id() const { return id_m; }
  // An entry its table deleted and purged, or cleared, kept (with its needed versions) for whoever
  // still holds it: it reads as it was and its id is all ones.
  bool retired() const { return id_m == retired_id<unsigned long>(); }
  ELF_VERNEED_TABLE* verneed_table() const { return table_m; }
  const Elf32_Verneed& record() const { return record_m; }

  static const char* vn_version_name(unsigned version);

 private:
  friend class ELF_VERNEED_TABLE;
  // A needed version at the end with no index of its own (loading reads it).
  ELF_VNDEP* append_vndep();
  ELF_VERNEED_TABLE* table_m;
  std::vector<ELF_VNDEP*> deps_m;
  std::vector<ELF_VNDEP*> removed_m;  // taken out of the list, released with the entry
  std::string file_m;
  Elf32_Verneed record_m{};
  unsigned long id_m;
};

class ELF_VERNEED_TABLE : public OF_STATE_MACHINE {
 public:
  explicit ELF_VERNEED_TABLE(ELF_SECTION* section);
  ~ELF_VERNEED_TABLE() override;

  int progress_to_state(int target) override;
  int revert_to_state(int target) override;

  unsigned long verneednum() const { return entries_m.size(); }
  ELF_VERNEED* verneed(unsigned long i) const { return i < entries_m.size() ? entries_m[i] : nullptr; }
  ELF_SECTION* section() const { return section_m; }
  ELF_FILE* efile() const;
  ELF_VERNEED* new_verneed();
  void delete_verneed(unsigned long i);
  void purge_deleted_verneeds();
  // The index and name of every needed version deleted (alone, with its entry marked deleted, or
  // by a clear) whose index no needed version left uses.
  void deleted_versions(std::map<unsigned, std::string>& out) const;
  ELF_VNDEP* vndep_other(unsigned v) const;
  void clear();
  void create_string_table();
  ELF_STRING_TABLE* string_table();
  void lock_verneed_table();
  // The entries with their records, files and needed versions; one the save made is retired at the
  // roll back.
  void keep_in(OF_JOURNAL& journal) override;
  int save_xml(XMLGEN& xml);
  int save_text(FILE* stream);

 private:
  void load();

  ELF_SECTION* section_m;
  std::vector<ELF_VERNEED*> entries_m;
  DELETION_MARKS deleted_m;
  RETIRED_ENTRIES<ELF_VERNEED> retired_m;
  // The index and name of every needed version a clear took, until the next purge (as for
  // definitions).
  std::map<unsigned, std::string> cleared_m;
};

}  // namespace OFE
