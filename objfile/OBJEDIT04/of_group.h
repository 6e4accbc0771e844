// Section groups: the member list of a group section, common to every format, and its ELF form.
#pragma once

#include <cstdint>

#include "base/CONTAINERS/bit_map.h"
#include "base/CONTAINERS/record_map.h"
#include "objfile/OBJEDIT04/of_state.h"

class FHM_FILE;
class TEXT_TABLE;
class XMLGEN;

namespace OFE {

class OBJECT_FILE;
class OF_JOURNAL;
class OF_SECTION;
class OF_SYMBOL;
class ELF_SECTION;

class OF_GROUP_TABLE : public OF_STATE_MACHINE {
 public:
  explicit OF_GROUP_TABLE(OF_SECTION* group_section);
  ~OF_GROUP_TABLE() override = default;
  OF_GROUP_TABLE(const OF_GROUP_TABLE&) = delete;
  OF_GROUP_TABLE& operator=(const OF_GROUP_TABLE&) = delete;

  int progress_to_state(int target) override;
  int revert_to_state(int) override { return 0; }
  virtual const char* name() = 0;
  virtual void set_name(const char* name) = 0;
  virtual OF_SYMBOL* symbol() = 0;
  virtual void set_symbol(OF_SYMBOL* symbol) = 0;
  virtual bool comdat_flag() = 0;
  virtual void set_comdat_flag() = 0;
  virtual OBJECT_FILE* ofile() = 0;
  virtual OF_SECTION* section_api() { return nullptr; }
  virtual const char* comdat_flag_name() = 0;
  virtual void lock_group_table() = 0;
  virtual void save_group_member_xml(XMLGEN& xml, OF_SECTION* member) = 0;

  unsigned memnum() const { return memnum_m; }
  unsigned member_id(unsigned i) const { return i < memnum_m ? member_ids_m[i] : 0; }
  OF_SECTION* member(unsigned i);
  // Whether any member is left: not deleted from the group, and its section not deleted.
  bool has_live_members();
  // Appends the section; in an ELF file the section's relocation sections join the group after it.
  unsigned add_member(OF_SECTION* section);
  // Marks the section's entries deleted (they leave the list at the lock); in an ELF file the
  // relocation sections of the section that are members leave with it, and a relocation section
  // whose section stays a member is refused (-1, the file's error set).
  int delete_member(OF_SECTION* section);
  // Whether the section of this id is a member that has not left.
  bool is_live_member(uint32_t id);
  // Every member that holds this group leaves it (the group section goes).
  void release_members();
  void purge_deleted_members();
  void update_section_refs(const RECORD_MAP<unsigned long>& map);
  // The members (OF_JOURNAL).
  void keep_in(OF_JOURNAL& journal) override;
  int save_xml(XMLGEN& xml);
  void generate_text_info(TEXT_TABLE& out);
  int save_text(FHM_FILE* file);

 protected:
  RECORD_MAP<uint32_t> member_ids_m;
  BIT_MAP deleted_m;
  uint32_t memnum_m = 0;
};

class ELF_GROUP_TABLE : public OF_GROUP_TABLE {
 public:
  enum : uint32_t { GRP_COMDAT = 1 };

  explicit ELF_GROUP_TABLE(ELF_SECTION* section);
  ~ELF_GROUP_TABLE() override = default;

  const char* name() override;
  void set_name(const char* name) override;
  OF_SYMBOL* symbol() override;
  void set_symbol(OF_SYMBOL* symbol) override;
  bool comdat_flag() override { return (flags_m & GRP_COMDAT) != 0; }
  void set_comdat_flag() override;
  OBJECT_FILE* ofile() override;
  OF_SECTION* section_api() override;
  const char* comdat_flag_name() override { return "GRP_COMDAT"; }
  void lock_group_table() override;
  void save_group_member_xml(XMLGEN& xml, OF_SECTION* member) override;

  ELF_SECTION* section() const { return section_m; }
  uint32_t member_size() const { return member_size_m; }
  uint32_t flags() const { return flags_m; }
  uint32_t sh_link();
  void set_sh_link(uint32_t v);
  uint32_t sh_info();
  void set_sh_info(uint32_t v);
  void update_symbol_refs(const RECORD_MAP<unsigned long>& map);
  void keep_in(OF_JOURNAL& journal) override;

 private:
  ELF_SECTION* section_m;
  uint32_t member_size_m = 4;
  uint32_t flags_m = 0;
};

}  // namespace OFE
