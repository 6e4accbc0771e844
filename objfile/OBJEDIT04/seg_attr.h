// Segment attributes: small tagged properties of program segments, kept in the vendor section
// ".VX.phattrs" as 8-byte records ended by a record of tag 0.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "objfile/OBJEDIT04/elf_records.h"
#include "objfile/OBJEDIT04/of_purge.h"
#include "objfile/OBJEDIT04/of_state.h"

class TEXT_TABLE;

namespace OFE {

class ELF_FILE;
class OF_JOURNAL;
class ELF_SECTION;
class ELF_SEG_ATTR_TABLE;

// One known tag: kind 0 takes no value, 1 takes a value, 2 was not known when read.
struct PHATTR_TAG {
  std::string name;
  unsigned tag;
  int kind;
};

enum : unsigned { PHA_NULL = 0, PHA_BOUND = 1, PHA_READONLY = 2 };

class ELF_SEG_ATTR {
 public:
  ELF_SEG_ATTR(ELF_SEG_ATTR_TABLE* table, unsigned long id);
  virtual ~ELF_SEG_ATTR() = default;

  unsigned tag() const { return record_m.pha_tag; }
  unsigned seg() const { return record_m.pha_seg_id; }
  unsigned long id() const { return id_m; }
  // An attribute its table deleted and purged (one of a deleted segment, or a terminating one the
  // lock drops), kept for whoever still holds it: it reads as it was, its id is all ones and its
  // edits reach no file.
  bool retired() const { return id_m == retired_id<unsigned long>(); }
  ELF_SEG_ATTR_TABLE* table() const { return table_m; }
  ELF_FILE* efile() const;
  const char* name() const { return info_m ? info_m->name.c_str() : ""; }
  const PHATTR_TAG* tag_info() const { return info_m; }
  const Elf32_PHattr& record() const { return record_m; }
  // The value; only tags that take one have it (otherwise reported, 0).
  unsigned long val();
  void set_tag(unsigned tag);
  void set_seg(unsigned seg);
  void patch_raw_data();
  int state() const;
  int max_state(int s);

 private:
  friend class ELF_SEG_ATTR_TABLE;
  Elf32_PHattr record_m{};
  const PHATTR_TAG* info_m = nullptr;
  ELF_SEG_ATTR_TABLE* table_m;
  unsigned long id_m;
};

class ELF_SEG_ATTR_TABLE : public OF_STATE_MACHINE {
 public:
  explicit ELF_SEG_ATTR_TABLE(ELF_SECTION* section);
  ~ELF_SEG_ATTR_TABLE() override;

  int progress_to_state(int target) override;
  int revert_to_state(int target) override;

  ELF_SECTION* section() const { return section_m; }
  ELF_FILE* efile() const;
  unsigned long attr_num() const { return attrs_m.size(); }
  unsigned long attr_size() const { return ELF32_PHATTR_SIZE; }
  ELF_SEG_ATTR* attr(unsigned long i) const { return i < attrs_m.size() ? attrs_m[i] : nullptr; }
  ELF_SEG_ATTR* attr_tag_seg(unsigned tag, unsigned seg) const;
  ELF_SEG_ATTR* new_attr();
  ELF_SEG_ATTR* alloc_attr(unsigned long id);
  void delete_attr(unsigned long i);
  void purge_deleted_attrs();
  const PHATTR_TAG* tag_info(unsigned tag);
  // Adds a description of a machine's own tag (for the machine databases).
  void add_tag(const char* name, unsigned tag, int kind);
  int load();
  int save();
  int lock_seg_attr_table();
  // The attributes at their indexes, each with its record; one the save made is retired at the
  // roll back (OF_JOURNAL).
  void keep_in(OF_JOURNAL& journal) override;
  int save_text(FILE* stream);
  void generate_text_info(TEXT_TABLE& out);

 private:
  ELF_SECTION* section_m;
  std::vector<ELF_SEG_ATTR*> attrs_m;
  DELETION_MARKS deleted_m;
  RETIRED_ENTRIES<ELF_SEG_ATTR> retired_m;
  bool tags_built_m = false;
  std::map<unsigned, PHATTR_TAG> tags_m;
};

class ELF_SEG_ATTR_DB : public OF_STATE_MACHINE {
 public:
  explicit ELF_SEG_ATTR_DB(ELF_FILE* efile);
  ~ELF_SEG_ATTR_DB() override = default;

  int progress_to_state(int target) override;
  int revert_to_state(int target) override;

  ELF_FILE* efile() const { return efile_m; }
  ELF_SECTION* section();
  ELF_SEG_ATTR_TABLE* table();
  void update_section_refs(const std::vector<unsigned long>& translations);
  int lock_seg_attr_db();
  void keep_in(OF_JOURNAL& journal) override;

 private:
  ELF_FILE* efile_m;
  unsigned long section_id_m = 0;
};

}  // namespace OFE
