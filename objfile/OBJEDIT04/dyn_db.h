// The dynamic linking database of an executable or shared object: which sections play the nine
// roles the dynamic section points to, and the library facts the dynamic section carries.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/DATA_MAP/data_map.h"
#include "objfile/OBJEDIT04/of_state.h"

namespace OFE {

class ELF_FILE;
class OF_JOURNAL;
class ELF_LAYOUT;
class OF_SECTION;
class ELF_SECTION;
class ELF_DYNAMIC;
class ELF_DYNAMIC_TABLE;
class ELF_RELOC_TABLE;
class ELF_STRING_TABLE;
class ELF_VERDEF_TABLE;
class ELF_VERNEED_TABLE;

enum : uint32_t { DF_ORIGIN = 0x1, DF_SYMBOLIC = 0x2, DF_TEXTREL = 0x4, DF_BIND_NOW = 0x8, DF_STATIC_TLS = 0x10 };

class ELF_DYNAMIC_DB : public OF_STATE_MACHINE {
 public:
  // The roles, in slot order.
  enum : unsigned {
    SLOT_DYNAMIC = 0, SLOT_HASH, SLOT_DYNSTR, SLOT_DYNSYM, SLOT_REL, SLOT_PLTREL, SLOT_VERSYM, SLOT_VERDEF,
    SLOT_VERNEED, SLOT_COUNT
  };
  static constexpr uint32_t ABSENT = 0xffffffffu;
  typedef std::vector<std::string> STRVEC;

  explicit ELF_DYNAMIC_DB(ELF_FILE* efile);
  ~ELF_DYNAMIC_DB() override = default;

  int progress_to_state(int target) override;
  int revert_to_state(int target) override;
  // The roles and the facts, and what was noted of the file (OF_JOURNAL).
  void keep_in(OF_JOURNAL& journal) override;

  ELF_FILE* efile() const { return efile_m; }
  OF_SECTION* section(unsigned k);
  ELF_SECTION* elf_section(unsigned k);
  unsigned long slot_index(unsigned k) const { return k < SLOT_COUNT ? slot_m[k] : 0; }
  OF_SECTION* new_section(const char* name);
  ELF_DYNAMIC_TABLE* dynamic_table();
  ELF_STRING_TABLE* string_table();
  // The sections of the symbol table and its hash (their tables belong to the symbol model).
  ELF_SECTION* symbol_table_section();
  ELF_SECTION* symbol_hash_section();
  OF_SECTION* versym_table();
  ELF_VERDEF_TABLE* verdef_table();
  ELF_VERNEED_TABLE* verneed_table();
  bool verdef_table_exists() const { return slot_m[SLOT_VERDEF] != 0; }
  bool verneed_table_exists() const { return slot_m[SLOT_VERNEED] != 0; }
  // The relocation section of slot 4 or 5 of the kind asked (17 REL, 7 RELA, 0 either), or null.
  ELF_SECTION* reloc_section(unsigned slot, int type);
  const std::string& reloc_prefix(unsigned slot) const { return name_m[slot]; }
  void update_section_ref(unsigned long& index, const std::vector<unsigned long>& map);
  void update_section_refs(const std::vector<unsigned long>& map);

  // Facts.
  bool allocated() const { return allocated_m; }
  bool single_reloc_table() const { return single_reloc_table_m; }
  void set_single_reloc_table(bool on);
  const char* soname() const { return soname_m ? soname_m->c_str() : ""; }
  void set_soname(const char* s);
  uint32_t flags() const { return flags_m; }
  void set_flags(uint32_t bits);
  uint32_t pltgot() const { return addr_m[0]; }
  uint32_t init() const { return addr_m[1]; }
  uint32_t fini() const { return addr_m[2]; }
  uint32_t init_array() const { return addr_m[3]; }
  uint32_t init_arraysz() const { return addr_m[4]; }
  uint32_t fini_array() const { return addr_m[5]; }
  uint32_t fini_arraysz() const { return addr_m[6]; }
  uint32_t preinit_array() const { return addr_m[7]; }
  uint32_t preinit_arraysz() const { return addr_m[8]; }
  unsigned long needed_libnum() const { return needed_m.size(); }
  const char* needed_lib(unsigned long i) const { return strvec_item(needed_m, i); }
  void add_needed_lib(const char* s);
  unsigned long rpathnum() const { return rpath_m.size(); }
  const char* rpath(unsigned long i) const { return strvec_item(rpath_m, i); }
  unsigned long runpathnum() const { return runpath_m.size(); }
  const char* runpath(unsigned long i) const { return strvec_item(runpath_m, i); }
  static unsigned long strvec_itemnum(const STRVEC& v) { return v.size(); }
  static const char* strvec_item(const STRVEC& v, unsigned long i) { return i < v.size() ? v[i].c_str() : nullptr; }
  static void strvec_add_item(STRVEC& v, const char* s) { v.emplace_back(s ? s : ""); }
  static void strvec_clear(STRVEC& v) { v.clear(); }
  static const char* dt_flag_name(uint32_t flag);

  // Sections of the file that held edits when the database, taking their roles from the dynamic
  // entries, would have replaced them: they stay, and the file cannot be saved.
  bool has_uncarried_edits() const { return !uncarried_m.empty(); }
  std::string uncarried_text() const;

  // The sections the database made from the dynamic entries (those of a file read without section
  // headers) join the segments whose images hold them, as the file's section headers would have
  // placed them: a save writes each where a loader reads it, once.
  void hold_made_sections();
  // A file read without section headers: its defined dynamic symbols name sections of the file's
  // own table, which is gone. The bytes of a loadable segment that hold such a symbol and no other
  // section (between the sections made from the dynamic entries; the file's bytes, or the zeros
  // after them) become a section of code, read-only data, data or zeros, as the segment is, which
  // the symbols there then name: a linker reading the table the save writes finds each where it
  // lies, not at an absolute address. One in a table made from the dynamic entries names that one;
  // the others (thread-local symbols, whose values are no addresses, and those in no loadable
  // segment) take an index past every section, which no section a save adds comes to take. The
  // ids of the sections made go into `made`.
  void make_export_sections(std::vector<unsigned>& made);

  // A step of the check of what a loader reads from the laid-out file (ELF_FILE::check_loader_view),
  // before a byte is written: -1 (error recorded) when it fails.
  // The PLT relocations keep the positions the file gave them: the code of each PLT entry names its
  // relocation by position (it pushes its offset in the table, or the loader finds it from the
  // entry's GOT slot), and a dynamic loader binding lazily binds the relocation it finds there. One
  // taken out while others of the file's follow it (deleted, left without a type, or gone with its
  // deleted symbol) moves those; the first to move is named, with the place it would take. Only a
  // file a loader binds lazily is held to it (bound_lazily).
  int check_lazy_binding_slots();
  // Whether a dynamic loader may bind the file's PLT relocations lazily, at the first call through
  // each entry: a program it starts (PT_INTERP) or a shared object it loads for one, unless the
  // file asks to be bound at once (DF_BIND_NOW, DF_1_NOW). A static position-independent program
  // (no PT_INTERP, DF_1_PIE) applies all its relocations itself at start-up, in any order: its PLT
  // relocations (R_386_IRELATIVE) are found by their GOT slots alone.
  bool bound_lazily();

  // Life cycle.
  int load();
  void delete_duplicate_sections();
  void lock_dynamic_db();
  // Layout, on the plan of a save: the values the dynamic entries take from the places of the
  // tables they name (and the facts they carry), into the plan.
  void format_dynamic_db(ELF_LAYOUT& plan);
  // Sections of the roles the dynamic entries find by address alone (hash, strings, symbols,
  // relocations, versions) that grew over their neighbours in memory, and those made since the file
  // was read (which no segment holds), move behind the highest loadable segment, which then holds
  // them, in the plan; answers -1 (error recorded, naming the section and why) when they cannot. One
  // the caller gave an address of its own is placed so too, with a warning naming both addresses.
  int place_grown_sections(ELF_LAYOUT& plan);
  void reopen_dynamic_db();
  int save_text(FILE* stream);

  // Steps of loading.
  void find_referenced_sections();
  bool find_existing_sections();
  void create_referenced_sections();
  void init_dynamic_db();
  static void parse_runpath(const char* text, STRVEC& list);
  int determine_file_offset(uint32_t position, unsigned long* offset);
  unsigned long load_dynamic_data(unsigned slot, uint32_t position, uint64_t size);
  unsigned long load_data_offset(unsigned slot, unsigned long offset, uint32_t size);
  // Section s of that type takes `size` bytes of the file at `offset`.
  void read_file_bytes(ELF_SECTION* s, uint32_t type, unsigned long offset, uint32_t size);
  // A section ".gnu.hash" of the GNU hash table at that position, linked to the dynamic symbols (a
  // file read without section headers): its extent is found from its header and the symbol count.
  void load_gnu_hash(uint32_t position);
  // The section of the file read from its header table that holds exactly the data a role's
  // entries name (the same bytes, at the same address), when there is one.
  ELF_SECTION* same_section(unsigned slot, unsigned long offset, uint32_t size, uint32_t position);

 private:
  typedef std::map<int32_t, ELF_DYNAMIC*> BY_TAG;
  std::string slot_name(unsigned k) const;
  ELF_SECTION* create_slot(unsigned k);
  void collect(BY_TAG& by_tag, bool gnu);
  void evaluate_reloc_tables(BY_TAG& by_tag);
  // Where the dynamic entries find a section in the file `plan` lays out (its address, or its file
  // offset in a file whose dynamic section is not allocated).
  uint32_t position_of(const ELF_LAYOUT& plan, ELF_SECTION* s);
  // The GNU hash section of the dynamic symbols (DT_GNU_HASH; no role of its own), or null.
  ELF_SECTION* gnu_hash_section();
  ELF_DYNAMIC* add_entry(int32_t tag);
  // Where a role's data lie in the file: false, with an error of data the load could not read (the
  // file is then never saved), when the position lies in no segment or the data run past the end of
  // the file.
  bool file_offset_of(unsigned slot, uint32_t position, unsigned long* offset);
  bool in_file(unsigned slot, unsigned long offset, uint64_t size);
  // The dynamic symbol count a DT_GNU_HASH table at that position describes (false: not readable).
  // A table that hashes no symbol (every dynamic symbol imported) counts only those it skips:
  // *hashed says whether it hashes any.
  bool gnu_hash_symbol_count(uint32_t position, uint32_t* count, bool* hashed);
  // The dynamic symbols of a file whose GNU hash table hashes none, counted at least `count`: as many
  // as the file's own table of dynamic symbols at that position holds, else as many as the dynamic
  // relocations name.
  uint32_t unhashed_symbol_count(uint32_t position, uint32_t entry_size, uint32_t count);
  // Whether the lock writes entries of this tag itself (for the roles it has).
  bool regenerates(int32_t tag) const;
  // A file given version definitions or needs where it had no version symbol table gets one, made
  // with the version tables: its dynamic symbols then carry their versions.
  void add_version_symbols();
  // A version or relocation table the lock left without entries leaves the file: its section goes,
  // and no dynamic entry names it.
  void drop_empty_slot(unsigned k);
  // A new GNU hash section of the dynamic symbols, for the DT_GNU_HASH entry of the file.
  void make_gnu_hash_section();
  // Whether the relocation table of slot k keeps no entry through the lock (each deleted, or naming
  // a deleted symbol).
  bool left_without_relocs(unsigned k);
  // The relative relocations at the start of a table (what DT_RELCOUNT / DT_RELACOUNT count).
  static uint32_t leading_relative_relocs(ELF_RELOC_TABLE* table);

  ELF_FILE* efile_m;
  unsigned long slot_m[SLOT_COUNT] = {};
  // The caller deleted the hash table's section after the information was read: the lock makes it
  // anew (as it does a table deleted before the information was read).
  bool hash_deleted_m = false;
  std::string name_m[SLOT_COUNT];
  std::unique_ptr<std::string> soname_m;
  STRVEC needed_m, rpath_m, runpath_m;
  uint32_t flags_m = 0;
  uint32_t addr_m[9];
  bool allocated_m = false;
  std::string suffix_m[2] = {".dyn", ".plt"};
  bool single_reloc_table_m = true;
  // Relocation layout of one load: address, size and entry-size entries of the dynamic and the
  // PLT relocations, and the PLT range inside the dynamic ones.
  ELF_DYNAMIC* reloc_entries_m[6] = {};
  uint32_t plt_first_m = 0, plt_end_m = 0;
  // Number of dynamic symbols, from DT_HASH's nchain or, in a file with only DT_GNU_HASH, from its
  // chains; known once one of them was read.
  uint32_t nchain_m = 0;
  bool nchain_known_m = false;
  // The database was read from a file: its lock regenerates only the roles it found there and keeps
  // every other entry of the dynamic section as it was; a file without a dynamic section gets none.
  bool loaded_m = false;
  uint32_t loaded_dynamic_size_m = 0;
  // The roles a section of the file plays (not one the database made from the dynamic entries).
  bool adopted_m[SLOT_COUNT] = {};
  STRVEC uncarried_m;
};

}  // namespace OFE
