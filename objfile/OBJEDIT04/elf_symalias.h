// The vendor symbol alias section (pairs of symbol indexes) and the vendor extended section flags section.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "base/CONTAINERS/record_map.h"
#include "objfile/OBJEDIT04/elf_records.h"
#include "objfile/OBJEDIT04/of_state.h"

class DATA_MAP;

namespace OFE {

class ELF_FILE;
class OF_JOURNAL;
class ELF_SECTION;
class ELF_SECTION_TABLE;
class OF_SYMBOL_TABLE;

// Keeps the aliases as a list in memory; the section's bytes are read by load() and replaced when
// the table is locked.
class ELF_SYMALIAS_TABLE : public OF_STATE_MACHINE {
 public:
  // Alias index first, target index second, in the order read or added. Repeated pairs are not
  // filtered out.
  typedef std::vector<std::pair<uint32_t, uint32_t>> ALIAS_MAP;

  explicit ELF_SYMALIAS_TABLE(ELF_SECTION* section);
  ~ELF_SYMALIAS_TABLE() override = default;
  int progress_to_state(int target) override;
  int revert_to_state(int) override { return 0; }

  int load();
  int save();
  void add_alias(const char* alias, const char* target);
  void add_alias(uint32_t alias, uint32_t target);
  // Expects the new index of each old symbol index, with all bits set for a symbol that is gone.
  void update_symbol_refs(const RECORD_MAP<unsigned long>& map);
  // The aliases (OF_JOURNAL).
  void keep_in(OF_JOURNAL& journal) override;
  const ALIAS_MAP& alias_map() const { return alias_map_m; }
  ELF_SECTION* section() const { return section_m; }
  ELF_FILE* efile() const;
  OF_SYMBOL_TABLE* symbol_table();
  Elf32_Shdr& section_header();

 private:
  ELF_SECTION* section_m;
  ELF_SECTION_TABLE* section_table_m;
  // Points at the section's own data map, which this object does not own or free.
  DATA_MAP* data_m;
  ALIAS_MAP alias_map_m;
};

// Holds no flags itself: load() hands them to the sections and save() collects them from there, so
// edits are made on the sections.
class ELF_VX_FLAGS_TABLE : public OF_STATE_MACHINE {
 public:
  explicit ELF_VX_FLAGS_TABLE(ELF_SECTION* section);
  ~ELF_VX_FLAGS_TABLE() override = default;
  int progress_to_state(int target) override;
  int revert_to_state(int) override { return 0; }

  int load();
  void save();
  void format();
  ELF_SECTION* section() const { return section_m; }
  ELF_SECTION_TABLE* section_table() const { return section_table_m; }
  ELF_FILE* efile() const;

 private:
  ELF_SECTION* section_m;
  ELF_SECTION_TABLE* section_table_m;
  DATA_MAP* data_m;
};

}  // namespace OFE
