// ELF symbols, symbol tables and the symbol hash table.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/CONTAINERS/oalloc.h"
#include "objfile/OBJEDIT04/elf_records.h"
#include "objfile/OBJEDIT04/of_symbol.h"

class XMLGEN;

namespace OFE {

class ELF_FILE;
class ELF_SECTION;
class ELF_SECTION_TABLE;
class ELF_STRING_TABLE;
class ELF_SYMBOL_HASH;
class ELF_GNU_HASH;
class ELF_VERDEF;
class ELF_VERDEF_TABLE;
class ELF_VERNEED_TABLE;
class ELF_VNDEP;

enum : uint16_t { SHN_UNDEF = 0, SHN_LORESERVE = 0xff00, SHN_ABS = 0xfff1, SHN_COMMON = 0xfff2, SHN_XINDEX = 0xffff };

// The highest section index a symbol holds without extended numbering: the index of a section
// that no file this library writes with fewer sections has (a symbol that names no section of the
// model is written with it).
const unsigned long kNoSectionIndex = SHN_LORESERVE - 1;

enum : unsigned { STB_LOCAL = 0, STB_GLOBAL = 1, STB_WEAK = 2 };
enum : unsigned { STT_NOTYPE = 0, STT_OBJECT = 1, STT_FUNC = 2, STT_SECTION = 3, STT_FILE = 4, STT_COMMON = 5,
                  STT_TLS = 6 };

inline unsigned ELF32_ST_BIND(unsigned info) { return (info & 0xff) >> 4; }
inline unsigned ELF32_ST_TYPE(unsigned info) { return info & 0xf; }
inline unsigned char ELF32_ST_INFO(unsigned b, unsigned t) { return static_cast<unsigned char>((b << 4) + (t & 0xf)); }
inline unsigned ELF32_ST_VISIBILITY(unsigned other) { return other & 3; }

class ELF_SYMBOL : public OF_SYMBOL, public OALLOC<ELF_SYMBOL> {
 public:
  ELF_SYMBOL(ELF_SYMBOL_TABLE* table, unsigned id);
  ~ELF_SYMBOL() override = default;

  unsigned long value() override { return sym_m.st_value; }
  void set_value(unsigned long v) override;
  bool refs_section() override;
  unsigned section_id() override { return sym_m.st_shndx == SHN_XINDEX ? ext_index_m : sym_m.st_shndx; }
  // None for an index read from a file without section headers, which names no section of the
  // model (the save writes it past every section it has, should one come to stand there).
  OF_SECTION* section() override;
  unsigned long size() override { return sym_m.st_size; }
  void set_size(unsigned long v) override;
  int kind() override;
  void set_kind(int k) override;
  int binding() override;
  void set_binding(int b) override;
  int type() override;
  bool is_load_label() override { return false; }
  void generate_text_info(TEXT_TABLE& out) override;
  void set_section_id(unsigned id) override;
  void patch_raw_data() override;
  void keep_in(OF_JOURNAL& journal) override;

  void set_type(unsigned t);
  unsigned visibility() const { return ELF32_ST_VISIBILITY(sym_m.st_other); }
  void set_visibility(unsigned v);
  void set_null();
  bool null() const;
  uint16_t veridx() const { return veridx_m; }
  void set_veridx(uint16_t v) { veridx_m = v; }
  uint32_t ext_index() const { return ext_index_m; }
  // The version a defined dynamic symbol defines and the version an undefined one needs (null when
  // there is none), and their names as "symbol@@version" (default) / "symbol@version" (hidden, or
  // needed); "" when there is none. The names live as long as the process.
  ELF_VERDEF* verdef();
  const char* verdef_name();
  ELF_VNDEP* vndep();
  const char* vndep_name();
  Elf32_Sym& sym() { return sym_m; }
  ELF_SYMBOL_TABLE* elf_table() const;
  ELF_FILE* efile() const;
  int save_xml(XMLGEN& xml);

  static const char* st_bind_name(unsigned v);
  static const char* st_type_name(unsigned v);
  static const char* st_visibility_name(unsigned v);
  static const char* st_veridx_name(uint16_t v);

 private:
  friend class ELF_SYMBOL_TABLE;
  // Applies the setter's state rule: at most locked, and the section data follows in the locked state.
  void after_edit();

  uint32_t ext_index_m = 0;
  uint16_t veridx_m = 0;
  Elf32_Sym sym_m{};
  // The section index is the one a file read without section headers holds: it names a section of
  // that file's own table, none of the model's, and keeps its value until the caller sets another.
  bool foreign_index_m = false;
};

class ELF_SYMBOL_TABLE : public OF_SYMBOL_TABLE {
 public:
  explicit ELF_SYMBOL_TABLE(ELF_SECTION* section);
  ~ELF_SYMBOL_TABLE() override;

  int progress_to_state(int target) override;
  int revert_to_state(int) override { return 0; }
  const char* name() override;
  unsigned next_symbol_id(unsigned i) override { return i + 1; }
  OF_SYMBOL* new_symbol() override;
  unsigned long symbol_size() override { return entsize_m; }
  void load_all_symbols_into_mem() override;
  OF_SYMBOL* alloc_symbol(unsigned id) override;
  void load_symbol_into_mem(unsigned i) override;
  void update_section_refs(const RECORD_MAP<unsigned long>& map) override;
  void patch_symbol_refs() override;
  OF_SECTION_TABLE* section_table() override;
  void keep_in(OF_JOURNAL& journal) override;

  ELF_SYMBOL* elf_symbol(unsigned i) { return static_cast<ELF_SYMBOL*>(symbol(i)); }
  ELF_SYMBOL* elf_symbol_name(const char* name, unsigned start = 0) {
    return static_cast<ELF_SYMBOL*>(symbol_name(name, start));
  }
  ELF_SECTION* section() const { return section_m; }
  ELF_SECTION_TABLE* elf_section_table() const;
  ELF_FILE* efile() const;
  bool symtab_type() const;
  bool dynsym_type() const;
  void swap_symbols(unsigned a, unsigned b);
  ELF_STRING_TABLE* string_table();
  ELF_SYMBOL_HASH* hash_table();
  // The GNU hash section linked to this table, as its table (null when there is none).
  ELF_GNU_HASH* gnu_hash_table();
  ELF_SECTION* versym_table();
  ELF_VERDEF_TABLE* verdef_table();
  ELF_VERNEED_TABLE* verneed_table();
  // Gives the version definitions and needed versions that have none of their own (new, 0 or a
  // repeated index) the next free indexes, keeps the others', and translates every symbol's version
  // index; the file's version counter ends at the next free index.
  void renumber_veridxes();
  // The symbols' part of it: each version index through the map of the renumbering (those of the
  // `gone` versions left without one).
  void translate_veridxes(const std::map<unsigned, unsigned>& map, const std::map<unsigned, std::string>& gone,
                          ELF_VERDEF_TABLE* defs);
  ELF_SECTION* shndx_table();
  uint8_t new_symbol_visibility() const { return new_visibility_m; }
  void set_new_symbol_visibility(uint8_t v) { new_visibility_m = v; }
  int save_xml(XMLGEN& xml);

  void lock_symbol_table();
  void lock_symbol_ordering();

 private:
  ELF_SECTION* cached_section(uint32_t& id, uint32_t type);
  // The symbols other than `first` in the order a lock gives them: the local ones, then the others
  // (in the order a GNU hash table reaches them); null ones go to `dropped`, and those marked
  // deleted are left out.
  void lock_order(ELF_SYMBOL* first, std::vector<ELF_SYMBOL*>* locals, std::vector<ELF_SYMBOL*>* others,
                  std::vector<ELF_SYMBOL*>* dropped);
  // A version symbol section of these dynamic symbols that this library does not keep (the machine
  // has no GNU versioning for it) holds one entry per symbol as the file had them: true, reported
  // naming that section, when the lock would put a symbol at another position, or add or drop one.
  bool misaligns_unkept_versions();

  ELF_SECTION* section_m;
  uint32_t shndx_id_m = 0;
  uint32_t hash_id_m = 0;
  uint32_t gnu_hash_id_m = 0;
  uint32_t versym_id_m = 0;
  uint32_t verdef_id_m = 0;
  uint32_t verneed_id_m = 0;
  uint32_t entsize_m = ELF32_SYM_SIZE;
  uint8_t new_visibility_m = 0;
};

// System V symbol hash table of a SHT_HASH section.
class ELF_SYMBOL_HASH : public OF_STATE_MACHINE {
 public:
  explicit ELF_SYMBOL_HASH(ELF_SECTION* section);
  int progress_to_state(int target) override;
  int revert_to_state(int) override { return 0; }

  static uint32_t elf_hash(const char* name);
  ELF_SECTION* section() const { return section_m; }
  ELF_SECTION_TABLE* section_table() const;
  ELF_FILE* efile() const;
  ELF_SYMBOL_TABLE* symbol_table();
  uint32_t nbucket();
  uint32_t symnum();
  // Lookup by name; null when the name is not there or the table is empty or damaged.
  ELF_SYMBOL* symbol(const char* name);
  void add_symbol(ELF_SYMBOL* sym);
  void clear();
  void lock_symbol_hash();
  int save_xml(XMLGEN& xml);
  int save_text(FILE* fp);
  // Whether the words of a hash section reach every symbol that is not local from its bucket, with
  // one chain entry per symbol: a table a file brought stays right while the names and the order of
  // its symbols do.
  static bool indexes(ELF_SECTION* hash_section, ELF_SYMBOL_TABLE* symbols);

 private:
  uint32_t word(uint32_t index);
  void set_word(uint32_t index, uint32_t value);
  bool words_fit(uint32_t nbucket, uint32_t nchain);

  ELF_SECTION* section_m;
};

// GNU symbol hash table of a SHT_GNU_HASH section (DT_GNU_HASH): a header (bucket count, index of
// the first hashed symbol, Bloom filter size in words and shift), the Bloom filter, the buckets
// and one chain word per hashed symbol. The hashed symbols (the defined, non-local ones) come last
// in the symbol table, in bucket order: the table's lock orders them so (order_symbols), and this
// table's lock writes the section anew from them. The bucket count and the filter's size and shift
// are those the section was read with, when the section holds what they count.
class ELF_GNU_HASH : public OF_STATE_MACHINE {
 public:
  explicit ELF_GNU_HASH(ELF_SECTION* section);
  int progress_to_state(int target) override;
  int revert_to_state(int) override { return 0; }

  static uint32_t gnu_hash(const char* name);
  ELF_SECTION* section() const { return section_m; }
  ELF_SYMBOL_TABLE* symbol_table();
  uint32_t nbuckets() const { return nbuckets_m; }
  uint32_t bloom_size() const { return bloom_size_m; }
  uint32_t bloom_shift() const { return bloom_shift_m; }
  // The header read from the file counts more than the section holds (reported when the table was
  // made): the table is not rebuilt, and the file is not saved.
  bool damaged() const { return damaged_m; }
  // Whether the table holds a symbol (defined and not local), and the bucket of a name.
  static bool hashed(ELF_SYMBOL* sym);
  uint32_t bucket(const char* name) const { return gnu_hash(name) % nbuckets_m; }
  void keep_in(OF_JOURNAL& journal) override;
  // Puts the symbols that are not hashed first and the hashed ones after them in bucket order,
  // keeping the order within each bucket.
  void order_symbols(std::vector<ELF_SYMBOL*>& symbols) const;
  void lock_gnu_hash();

 private:
  uint32_t word(uint32_t index);

  ELF_SECTION* section_m;
  uint32_t nbuckets_m = 1;
  uint32_t bloom_size_m = 1;
  uint32_t bloom_shift_m = 5;
  bool damaged_m = false;
};

}  // namespace OFE
