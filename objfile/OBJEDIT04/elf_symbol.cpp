/*
 * Holds the symbols of an ELF32 file and the hash sections that find them by name. Each symbol is
 * read once from the section's bytes, edited as an object, and written back when the table is
 * locked. The lock settles order, version indexes and name offsets, and fills the sections that
 * run parallel to the symbols. Relocations, groups and aliases follow moved symbols through a
 * translation map. The hash tables depend on final positions, so they must be built after the
 * symbol table is locked, and the GNU one also has a say in the order.
 */
#include "objfile/OBJEDIT04/elf_symbol.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/CONTAINERS/text_table.h"
#include "base/DATA_MAP/data_map.h"
#include "base/XML/xmlgen.h"
#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/elf_reloc.h"
#include "objfile/OBJEDIT04/elf_section.h"
#include "objfile/OBJEDIT04/elf_strtab.h"
#include "objfile/OBJEDIT04/of_group.h"
#include "objfile/OBJEDIT04/of_journal.h"
#include "objfile/OBJEDIT04/of_machine_db.h"
#include "objfile/OBJEDIT04/elf_symalias.h"
#include "objfile/OBJEDIT04/dyn_db.h"
#include "objfile/OBJEDIT04/ver_tables.h"
#include "objfile/OBJEDIT04/of_xmltags.h"

namespace OFE {

// ================================================================ ELF_SYMBOL

ELF_SYMBOL::ELF_SYMBOL(ELF_SYMBOL_TABLE* table, unsigned id) : OF_SYMBOL(table, id) {}

ELF_SYMBOL_TABLE* ELF_SYMBOL::elf_table() const { return static_cast<ELF_SYMBOL_TABLE*>(symbol_table_m); }
ELF_FILE* ELF_SYMBOL::efile() const { return elf_table()->efile(); }

// Before the lock an edit lives only in the object, since the lock writes every record. After it
// the record is already in the section's bytes, so the setters call this to write the one symbol
// again.
void ELF_SYMBOL::after_edit() {
  if (state() == OF_STATE_LOCKED) patch_raw_data();
}

void ELF_SYMBOL::set_value(unsigned long v) {
  max_state(1);
  sym_m.st_value = static_cast<Elf32_Addr>(v);
  after_edit();
}

void ELF_SYMBOL::set_size(unsigned long v) {
  max_state(1);
  sym_m.st_size = static_cast<Elf32_Word>(v);
  after_edit();
}

// True when the index names a real section, directly or through the extended index. SHN_XINDEX
// lies inside the reserved range, so it has to be tested apart from the values below
// SHN_LORESERVE; SHN_ABS and SHN_COMMON, also reserved, give false.
bool ELF_SYMBOL::refs_section() {
  return sym_m.st_shndx != SHN_UNDEF && (sym_m.st_shndx == SHN_XINDEX || sym_m.st_shndx < SHN_LORESERVE);
}

// An index read from a file without section headers refers to sections this library did not see,
// so it must not be looked up among the sections the table now has.
OF_SECTION* ELF_SYMBOL::section() { return foreign_index_m ? nullptr : OF_SYMBOL::section(); }

int ELF_SYMBOL::kind() {
  // Tested before the switch, because an alias counts as defined whatever its section index holds.
  if (refs_section() || is_alias()) return OFSK_DEFINED;
  switch (sym_m.st_shndx) {
    case SHN_UNDEF: return OFSK_UNDEFINED;
    case SHN_ABS: return OFSK_ABSOLUTE;
    case SHN_COMMON: return OFSK_COMMON;
    default: return OFSK_UNKNOWN;
  }
}

// Covers only the kinds that need no section. A refused kind leaves the symbol as it was; an
// accepted one also drops the extended index and the foreign mark, which would otherwise describe
// a section the symbol no longer has.
void ELF_SYMBOL::set_kind(int k) {
  max_state(1);
  uint16_t shndx;
  switch (k) {
    case OFSK_UNDEFINED: shndx = SHN_UNDEF; break;
    case OFSK_ABSOLUTE: shndx = SHN_ABS; break;
    case OFSK_COMMON: shndx = SHN_COMMON; break;
    case OFSK_DEFINED:
      ofile()->set_error(OFE_ILLEGAL, "To mark a symbol as being defined, you must use set_section_id() to set its section "
                            "reference");
      return;
    default:
      ofile()->set_error(OFE_ILLEGAL, "Invalid symbol kind %x", static_cast<unsigned>(k));
      return;
  }
  sym_m.st_shndx = shndx;
  ext_index_m = 0;
  foreign_index_m = false;
  after_edit();
}

int ELF_SYMBOL::binding() {
  switch (ELF32_ST_BIND(sym_m.st_info)) {
    case STB_LOCAL: return OFSB_LOCAL;
    case STB_GLOBAL: return OFSB_GLOBAL;
    case STB_WEAK: return OFSB_WEAK;
    default: return OFSB_UNKNOWN;
  }
}

void ELF_SYMBOL::set_binding(int b) {
  max_state(1);
  unsigned stb;
  switch (b) {
    case OFSB_LOCAL: stb = STB_LOCAL; break;
    case OFSB_GLOBAL: stb = STB_GLOBAL; break;
    case OFSB_WEAK: stb = STB_WEAK; break;
    default:
      ofile()->set_error(OFE_ILLEGAL, "Invalid symbol binding value 0x%x", static_cast<unsigned>(b));
      return;
  }
  // Binding and type share one byte, binding in the high four bits, so the type is packed in
  // again. A global function, 0x12, made weak becomes 0x22.
  sym_m.st_info = ELF32_ST_INFO(stb, ELF32_ST_TYPE(sym_m.st_info));
  after_edit();
}

// Types past STT_COMMON (5), thread-local symbols among them, are reported as OFST_NONE, and
// set_type() refuses the same values. The stored byte is not changed by reading it.
int ELF_SYMBOL::type() {
  unsigned t = ELF32_ST_TYPE(sym_m.st_info);
  return t <= STT_COMMON ? static_cast<int>(t) : OFST_NONE;
}

void ELF_SYMBOL::set_type(unsigned t) {
  max_state(1);
  if (t > STT_COMMON) {
    ofile()->set_error(OFE_ILLEGAL, "Invalid symbol type value 0x%x", t);
    return;
  }
  sym_m.st_info = ELF32_ST_INFO(ELF32_ST_BIND(sym_m.st_info), t);
  after_edit();
}

// The 16-bit field can name sections only up to 0xfeff. A higher index is kept in ext_index_m and
// the field says SHN_XINDEX: section 65280 (0xff00) is stored that way, section 65279 directly.
// The old extended index is zeroed in the direct case so that it cannot linger.
void ELF_SYMBOL::set_section_id(unsigned id) {
  max_state(1);
  if (id > 0xfeff) {
    sym_m.st_shndx = SHN_XINDEX;
    ext_index_m = id;
  } else {
    sym_m.st_shndx = static_cast<Elf32_Half>(id);
    ext_index_m = 0;
  }
  foreign_index_m = false;
  after_edit();
}

void ELF_SYMBOL::set_visibility(unsigned v) {
  max_state(1);
  // Visibility takes the low two bits of st_other, and the other six are kept. Only the low two
  // bits of the argument count: 6 sets visibility 2.
  sym_m.st_other = static_cast<unsigned char>((sym_m.st_other & ~3u) | (v & 3u));
  after_edit();
}

void ELF_SYMBOL::set_null() {
  set_name("");
  std::memset(&sym_m, 0, sizeof sym_m);
}

// A null symbol has no name and zeros in all the fields of its record. The lock relies on this
// test: it picks the null symbol for position 0 and drops the others. The version index is kept
// outside the record and plays no part.
bool ELF_SYMBOL::null() const {
  return name()[0] == '\0' && sym_m.st_value == 0 && sym_m.st_size == 0 && sym_m.st_info == 0 &&
         sym_m.st_other == 0 && sym_m.st_shndx == 0;
}

void ELF_SYMBOL::keep_in(OF_JOURNAL& journal) {
  OF_SYMBOL::keep_in(journal);
  journal.keep(sym_m, veridx_m, ext_index_m, foreign_index_m);
}

// Writes this symbol's record at id times the entry size, so it is right only while id matches the
// position in the section. A retired symbol has no position any more; writing it would overwrite
// the record of another symbol.
void ELF_SYMBOL::patch_raw_data() {
  max_state(1);
  if (retired()) return;
  ELF_SYMBOL_TABLE* t = elf_table();
  DATA_MAP* data = t->raw_data();
  data->seek(static_cast<uint32_t>(id() * t->symbol_size()));
  write_Elf32_Sym(*data, sym_m, ofile()->swap_control_data());
}

const char* ELF_SYMBOL::st_bind_name(unsigned v) {
  switch (v & 0xff) {
    case 0: return "STB_LOCAL";
    case 1: return "STB_GLOBAL";
    case 2: return "STB_WEAK";
    default: return "STB_UNKNOWN";
  }
}

const char* ELF_SYMBOL::st_type_name(unsigned v) {
  static const char* const names[] = {"STT_NOTYPE", "STT_OBJECT", "STT_FUNC", "STT_SECTION",
                                      "STT_FILE",   "STT_COMMON", "STT_TLS"};
  v &= 0xff;
  return v < 7 ? names[v] : "STT_UNKNOWN";
}

const char* ELF_SYMBOL::st_visibility_name(unsigned v) {
  static const char* const names[] = {"STV_DEFAULT", "STV_INTERNAL", "STV_HIDDEN", "STV_PROTECTED"};
  v &= 0xff;
  return v < 4 ? names[v] : "STV_UNKNOWN";
}

// Bit 15 marks a hidden version, but only up to 0xfeff, since reserved values have that bit set as
// well. 0x8003 gives "3 (deprecated)", 0x8001 gives "VER_NDX_GLOBAL" and 0xff02 gives
// "VER_NDX_0xff02". Numbered results share one static buffer, so the text must be used or copied
// before the next call.
const char* ELF_SYMBOL::st_veridx_name(uint16_t v) {
  bool hidden = v <= 0xfeff && (v & 0x8000) != 0;
  if (hidden) v = static_cast<uint16_t>(v & 0x7fff);
  if (v == 0) return "VER_NDX_LOCAL";
  if (v == 1) return "VER_NDX_GLOBAL";
  if (v == 0xff01) return "VER_NDX_ELIMINATE";
  static char buf[40];
  if (v <= 0xfeff)
    std::snprintf(buf, sizeof buf, "%hu%s", v, hidden ? " (deprecated)" : "");
  else
    std::snprintf(buf, sizeof buf, "VER_NDX_0x%04hx%s", v, hidden ? " (deprecated)" : "");
  return buf;
}

void ELF_SYMBOL::generate_text_info(TEXT_TABLE& out) {
  TEXT_TABLE t;
  int cell = 0;
  // Lays out label and text pairs two to a row of four columns. The counter runs on over the
  // optional entries, so a pair left out leaves no gap: the third pair put starts at cell 4, which
  // is row 1, column 0.
  auto put = [&t, &cell](const char* label, const char* text) {
    t.set_text(cell / 4, cell % 4, "%s", label);
    ++cell;
    t.set_text(cell / 4, cell % 4, "%s", text);
    ++cell;
  };
  char size[24];
  std::snprintf(size, sizeof size, "%ld", static_cast<long>(sym_m.st_size));
  put("Size:", size);
  put("Visibility:", st_visibility_name(visibility()));
  if (elf_table()->dynsym_type() && elf_table()->versym_table()) put("Version Index:", st_veridx_name(veridx_m));
  const char* defined = verdef_name();
  if (defined[0]) put("Version Defined:", defined);
  const char* needed = vndep_name();
  if (needed[0]) put("Version Needed:", needed);
  t.append_rows(out);
  out = t;
  OF_SYMBOL::generate_text_info(out);
}

// Answers the version definition the symbol's index names, for symbols of a dynamic table only.
// Null means the symbol is of another kind, or the file has no definitions, so callers must test
// it.
ELF_VERDEF* ELF_SYMBOL::verdef() {
  ELF_SYMBOL_TABLE* t = elf_table();
  if (kind() != 2 || !t->dynsym_type()) return nullptr;
  ELF_VERDEF_TABLE* defs = t->verdef_table();
  return defs ? defs->verdef_ndx(veridx_m) : nullptr;
}

const char* ELF_SYMBOL::verdef_name() {
  ELF_VERDEF* d = verdef();
  if (!d || d->namenum() == 0) return "";
  // The usual notation for versioned symbols: "@@" marks the default version of a name and "@" a
  // hidden one. Symbol "f" with version "V2" reads "f@@V2", or "f@V2" when bit 15 of its index is
  // set.
  std::string text = std::string(name()) + ((veridx_m & 0x8000) ? "@" : "@@") + d->name(0);
  return OBJECT_FILE::alloc_string(text.c_str());
}

// The counterpart of verdef() for versions this file asks of other libraries. Definitions and
// needs share one range of indexes, so the symbol's kind decides which table is asked.
ELF_VNDEP* ELF_SYMBOL::vndep() {
  ELF_SYMBOL_TABLE* t = elf_table();
  if (kind() != 1 || !t->dynsym_type()) return nullptr;
  ELF_VERNEED_TABLE* needs = t->verneed_table();
  return needs ? needs->vndep_other(veridx_m) : nullptr;
}

const char* ELF_SYMBOL::vndep_name() {
  ELF_VNDEP* d = vndep();
  if (!d) return "";
  return OBJECT_FILE::alloc_string((std::string(name()) + "@" + d->name()).c_str());
}

int ELF_SYMBOL::save_xml(XMLGEN& xml) {
  xml.tag_begin(xml_tag(XT_SYMBOL_TABLE_ELF32_SYM));
  xml.tag_value(xml_tag(XT_SYMBOL_TABLE_ELF32_SYM_INDEX), static_cast<unsigned long>(id()));
  xml.tag_value(xml_tag(XT_ST_NAME), static_cast<unsigned long>(sym_m.st_name));
  xml.tag_value(xml_tag(XT_SYMBOL_TABLE_ELF32_SYM_ST_NAME_STRING), name());
  xml.tag_value(xml_tag(XT_ST_VALUE), static_cast<unsigned long>(sym_m.st_value));
  xml.tag_value(xml_tag(XT_ST_SIZE), static_cast<unsigned long>(sym_m.st_size));
  xml.tag_value(xml_tag(XT_ST_BIND), st_bind_name(ELF32_ST_BIND(sym_m.st_info)));
  xml.tag_value(xml_tag(XT_ST_TYPE), st_type_name(ELF32_ST_TYPE(sym_m.st_info)));
  xml.tag_value(xml_tag(XT_ST_VISIBILITY), st_visibility_name(visibility()));
  if (elf_table()->dynsym_type() && elf_table()->versym_table())
    xml.tag_value(xml_tag(XT_ST_VERIDX), static_cast<unsigned long>(veridx_m));
  // The section tag holds a number when the index names a section or is an unfamiliar reserved
  // value, and a constant's name otherwise. The section's name is added only in the first case,
  // and is empty if the section cannot be found.
  if (refs_section()) {
    xml.tag_value(xml_tag(XT_ST_SHNDX), static_cast<unsigned long>(section_id()));
    OF_SECTION* s = section();
    xml.tag_value(xml_tag(XT_ST_SHNDX_STRING), s ? s->name() : "");
  } else if (sym_m.st_shndx == SHN_ABS) {
    xml.tag_value(xml_tag(XT_ST_SHNDX), "SHN_ABS");
  } else if (sym_m.st_shndx == SHN_COMMON) {
    xml.tag_value(xml_tag(XT_ST_SHNDX), "SHN_COMMON");
  } else if (sym_m.st_shndx == SHN_UNDEF) {
    xml.tag_value(xml_tag(XT_ST_SHNDX), "SHN_UNDEF");
  } else {
    xml.tag_value(xml_tag(XT_ST_SHNDX), static_cast<unsigned long>(sym_m.st_shndx));
  }
  xml.tag_end(xml_tag(XT_SYMBOL_TABLE_ELF32_SYM));
  return 0;
}

// ================================================================ ELF_SYMBOL_TABLE

ELF_SYMBOL_TABLE::ELF_SYMBOL_TABLE(ELF_SECTION* section)
    : OF_SYMBOL_TABLE(section->ofile(), &section->raw_data_map()), section_m(section) {
  entsize_m = section->table_entry_size(ELF32_SYM_SIZE, "symbol table");
  // Bytes left over after the last whole entry are not a symbol: 100 bytes at 16 an entry give 6
  // symbols. The translations start as the identity because nothing has moved yet.
  symnum_m = static_cast<uint32_t>(section->size() / entsize_m);
  translations_m.set_size(symnum_m);
  for (uint32_t i = 0; i < symnum_m; ++i) translations_m[i] = i;
}

ELF_SYMBOL_TABLE::~ELF_SYMBOL_TABLE() = default;

const char* ELF_SYMBOL_TABLE::name() { return section_m->name(); }
ELF_SECTION_TABLE* ELF_SYMBOL_TABLE::elf_section_table() const { return section_m->elf_table(); }
OF_SECTION_TABLE* ELF_SYMBOL_TABLE::section_table() { return section_m->elf_table(); }
ELF_FILE* ELF_SYMBOL_TABLE::efile() const { return section_m->efile(); }
bool ELF_SYMBOL_TABLE::symtab_type() const { return section_m->symtab_type(); }
bool ELF_SYMBOL_TABLE::dynsym_type() const { return section_m->dynsym_type(); }

OF_SYMBOL* ELF_SYMBOL_TABLE::alloc_symbol(unsigned id) {
  // A new entry is the null symbol (no name, every field 0); making one (to load it, too) is no edit.
  return new ELF_SYMBOL(this, id);
}

OF_SYMBOL* ELF_SYMBOL_TABLE::new_symbol() {
  max_state(0);
  // ELF reserves index 0 for the null symbol. An empty table gets that one first, so the symbol
  // the caller asked for lands at index 1.
  if (symnum() == 0) static_cast<ELF_SYMBOL*>(OF_SYMBOL_TABLE::new_symbol())->set_null();
  ELF_SYMBOL* s = static_cast<ELF_SYMBOL*>(OF_SYMBOL_TABLE::new_symbol());
  s->sym_m.st_other = static_cast<unsigned char>((s->sym_m.st_other & ~3u) | (new_visibility_m & 3u));
  return s;
}

// Reads symbol i once; a later call finds the object and returns, so edits are not overwritten.
// The object enters the table only at the end, when its extended index, version and name have been
// gathered from the other sections.
void ELF_SYMBOL_TABLE::load_symbol_into_mem(unsigned i) {
  if (!ofile_m->loaded_from_file() || i >= symnum_m) return;
  symbols_m.set_min_size(symnum_m);
  if (symbols_m[i]) return;
  ELF_SYMBOL* s = static_cast<ELF_SYMBOL*>(alloc_symbol(i));
  // Entries may be larger than an ELF32 symbol record: the position steps by the entry size, and
  // any bytes after the record are passed over.
  data_m->seek(static_cast<uint32_t>(i * entsize_m));
  read_Elf32_Sym(*data_m, s->sym_m, ofile_m->swap_control_data());
  s->foreign_index_m = section_m->elf_table()->read_without_headers();
  if (s->sym_m.st_shndx == SHN_XINDEX) {
    ELF_SECTION* x = shndx_table();
    // The extended index table has one 4-byte word a symbol, at the same position. If the table is
    // missing or too short for this symbol, the index keeps the value the new object had.
    if (x && static_cast<uint64_t>(i) * 4 + 4 <= x->raw_data_map().size()) {
      DATA_MAP& xd = x->raw_data_map();
      xd.seek(i * 4);
      s->ext_index_m = xd.UINT32_read();
    }
  }
  if (dynsym_type()) {
    ELF_SECTION* v = versym_table();
    // Versions are parallel in the same way, with two bytes each: symbol 7 has its version at byte
    // 14, and the section must hold at least 16 bytes.
    if (v && static_cast<uint64_t>(i) * 2 + 2 <= v->raw_data_map().size()) {
      DATA_MAP& vd = v->raw_data_map();
      vd.seek(i * 2);
      s->veridx_m = vd.UINT16_read();
    }
  }
  if (ELF_STRING_TABLE* st = string_table())
    if (const char* n = st->get_string(s->sym_m.st_name)) {
      // The name is set outside the state rule of set_name: loading is not an edit.
      size_t len = std::strlen(n);
      delete[] s->name_m;
      s->name_m = new char[len + 1];
      std::memcpy(s->name_m, n, len + 1);
    }
  symbols_m[i] = s;
}

void ELF_SYMBOL_TABLE::load_all_symbols_into_mem() {
  if (!ofile_m->loaded_from_file()) return;
  for (unsigned i = 0; i < symnum_m; ++i) load_symbol_into_mem(i);
  // Each symbol now has its own record and its own copy of the name, so the bytes behind them can
  // be let go. Symbol data that was modified is kept.
  if (!data_m->modified()) data_m->unload();
  if (ELF_STRING_TABLE* st = string_table()) st->unload();
}

// Finds a companion section by type and remembers its id in the caller's field. Id 0 means "not
// known", so a failed search is repeated at the next call and a section added later is still
// found. The ids remembered here go stale when sections are renumbered; update_section_refs()
// translates them.
ELF_SECTION* ELF_SYMBOL_TABLE::cached_section(uint32_t& id, uint32_t type) {
  ELF_SECTION_TABLE* table = elf_section_table();
  if (id == 0) id = table->lookup_sym_section_by_type(section_m->id(), type);
  return id ? table->elf_section(id) : nullptr;
}

// Looks in three places. A link in the section header decides alone, and one past the last section
// gives null rather than a fallback. Without a link, a table in the dynamic linking database uses
// that database's strings; any other is matched by name and the link is then filled in. Failure is
// reported here, but callers still have to test for null.
ELF_STRING_TABLE* ELF_SYMBOL_TABLE::string_table() {
  ELF_SECTION_TABLE* table = elf_section_table();
  ELF_SECTION* s = nullptr;
  uint32_t link = section_m->sh_link();
  if (link != 0) {
    s = link < table->scnnum() ? table->elf_section(link) : nullptr;
  } else if (section_m->in_dynamic_db() && efile()->has_dynamic_db()) {
    // The dynamic symbols' strings are the dynamic linking database's (it links them).
    ELF_STRING_TABLE* st = efile()->dynamic_db()->string_table();
    if (!st) ofile_m->set_error(OFE_INTERNAL, "string table for symbol table \"%s\" not found", section_m->name());
    return st;
  } else {
    const char* name = dynsym_type() ? ".dynstr" : ".strtab";
    s = static_cast<ELF_SECTION*>(table->section_name(name));
    // A missing string section can be added only while the section table is open; later the search
    // simply fails.
    if (!s && table->state() == OF_STATE_OPEN) s = static_cast<ELF_SECTION*>(table->new_section(name));
    if (s) section_m->section_header().sh_link = s->id();
  }
  ELF_STRING_TABLE* st = s ? s->string_table_api() : nullptr;
  if (!st) ofile_m->set_error(OFE_INTERNAL, "string table for symbol table \"%s\" not found", section_m->name());
  return st;
}

ELF_SYMBOL_HASH* ELF_SYMBOL_TABLE::hash_table() {
  ELF_SECTION* s = cached_section(hash_id_m, SHT_HASH);
  return s ? s->symbol_hash_api() : nullptr;
}

ELF_GNU_HASH* ELF_SYMBOL_TABLE::gnu_hash_table() {
  ELF_SECTION* s = cached_section(gnu_hash_id_m, SHT_GNU_HASH);
  return s ? s->gnu_hash_api() : nullptr;
}

// Null also when the machine has no GNU symbol versioning here, even if the file holds such a
// section. misaligns_unkept_versions() tells the two cases apart.
ELF_SECTION* ELF_SYMBOL_TABLE::versym_table() {
  if (!dynsym_type() || !efile()->gnu_symver()) return nullptr;
  return cached_section(versym_id_m, SHT_GNU_versym);
}

ELF_VERDEF_TABLE* ELF_SYMBOL_TABLE::verdef_table() {
  if (!dynsym_type() || !efile()->gnu_symver()) return nullptr;
  // A table the dynamic linking database already holds takes precedence over the section, so that
  // both work on one set of definitions. verneed_table() follows the same rule.
  if (section_m->in_dynamic_db() && efile()->has_dynamic_db() && efile()->dynamic_db()->verdef_table_exists())
    return efile()->dynamic_db()->verdef_table();
  ELF_SECTION_TABLE* table = elf_section_table();
  if (verdef_id_m == 0) verdef_id_m = table->lookup_section_by_type(SHT_GNU_verdef);
  ELF_SECTION* s = verdef_id_m ? table->elf_section(verdef_id_m) : nullptr;
  return s ? s->verdef_table_api() : nullptr;
}

ELF_VERNEED_TABLE* ELF_SYMBOL_TABLE::verneed_table() {
  if (!dynsym_type() || !efile()->gnu_symver()) return nullptr;
  if (section_m->in_dynamic_db() && efile()->has_dynamic_db() && efile()->dynamic_db()->verneed_table_exists())
    return efile()->dynamic_db()->verneed_table();
  ELF_SECTION_TABLE* table = elf_section_table();
  if (verneed_id_m == 0) verneed_id_m = table->lookup_section_by_type(SHT_GNU_verneed);
  ELF_SECTION* s = verneed_id_m ? table->elf_section(verneed_id_m) : nullptr;
  return s ? s->verneed_table_api() : nullptr;
}

namespace {

// Renumbers the version definitions and needed versions of a lock (the deleted ones purged first)
// and answers what became of each index; the file's version counter ends at the next free index.
ELF_FILE::VERSION_RENUMBERING number_versions(ELF_FILE* ef, ELF_VERDEF_TABLE* defs, ELF_VERNEED_TABLE* needs) {
  // Deleted definitions and needed versions go first; their indexes, with their names, are what the
  // symbols that used them lose.
  std::map<unsigned, std::string> gone;
  // The indexes and names have to be collected before the purge, which removes the entries they
  // come from.
  if (defs) defs->deleted_versions(gone);
  if (needs) needs->deleted_versions(gone);
  if (defs) defs->purge_deleted_verdefs();
  if (needs) needs->purge_deleted_verneeds();
  // Every definition and needed version keeps an index that is its own (1 only for the first
  // definition, the file's own; 2 and above unless another entry took it first); the others (new
  // entries, index 0, repeats) take the next free indexes, definitions before needs. A file saved
  // without edits keeps its numbering; one that lost versions is numbered anew without gaps. Old
  // index (without the hidden bit) to new; the local and global indexes stand for themselves.
  std::map<unsigned, unsigned> map = {{0, 0}, {1, 1}};
  std::vector<std::pair<unsigned, std::function<void(unsigned)>>> fresh;  // old index, setter
  std::set<unsigned> used;
  bool anew = !gone.empty();
  // Keeps an index that is still free, or queues the entry with its setter for a new one. The set
  // refuses repeats: of two entries with index 3 the first keeps it and the second is queued. The
  // bound 0x7f00 leaves out the reserved values once the hidden bit is masked off.
  auto keep_or_queue = [&](unsigned old, bool may_be_one, std::function<void(unsigned)> set) {
    old &= 0x7fff;
    if (!anew && (old >= 2 || (old == 1 && may_be_one)) && old < 0x7f00 && used.insert(old).second)
      map[old] = old;
    else
      fresh.push_back({old, std::move(set)});
  };
  for (unsigned long i = 0; defs && i < defs->verdefnum(); ++i) {
    ELF_VERDEF* d = defs->verdef(i);
    keep_or_queue(d->ndx(), i == 0, [d](unsigned n) { d->set_ndx(n); });
  }
  for (unsigned long i = 0; needs && i < needs->verneednum(); ++i)
    for (unsigned long j = 0; j < needs->verneed(i)->vndepnum(); ++j) {
      ELF_VNDEP* d = needs->verneed(i)->vndep(j);
      keep_or_queue(d->other(), false, [d](unsigned n) { d->set_other(n); });
    }
  // Index 1 belongs to the file's own definition (the first, when it has index 1).
  bool base = defs && defs->verdefnum() && (defs->verdef(0)->ndx() & 0x7fff) == 1;
  // New indexes start after the highest one kept. With 1, 2 and 3 kept and one new entry, that
  // entry gets 4 and the counter ends at 5. After a deletion nothing is kept: definitions 1 and 3
  // and need 4 are queued, numbering starts at 1 for the file's own definition, and they become 1,
  // 2 and 3. Without such a definition it starts at 2, as 1 means global.
  unsigned next = used.empty() ? (anew ? (base ? 1 : 2) : (defs && defs->verdefnum() ? 1 : 2)) : *used.rbegin() + 1;
  if (next < 2 && !(defs && defs->verdefnum())) next = 2;
  for (auto& f : fresh) {
    // Only the first entry to hold an old index is recorded for it, so symbols that name a
    // repeated index follow that entry. Indexes 0 and 1 are not remapped, because symbols use them
    // for local and global.
    if (f.first >= 2 && !map.count(f.first)) map[f.first] = next;
    f.second(next++);
  }
  ef->set_version_counter(static_cast<uint16_t>(next));
  return ELF_FILE::VERSION_RENUMBERING{map, gone};
}

}  // namespace

void ELF_SYMBOL_TABLE::renumber_veridxes() {
  ELF_VERDEF_TABLE* defs = verdef_table();
  ELF_VERNEED_TABLE* needs = verneed_table();
  if (!defs && !needs) return;
  // Version tables the lock has fixed already (this table of dynamic symbols is locked after them,
  // beside the one the dynamic linking information locks first) keep their entries and indexes: the
  // symbols take the indexes their renumbering gave.
  ELF_FILE::VERSION_RENUMBERING& numbering = efile()->version_renumbering();
  // One locked table is enough to fix both, because definitions and needs draw on the same indexes
  // and renumbering one could collide with the other.
  const bool fixed = (defs && defs->state() >= OF_STATE_LOCKED) || (needs && needs->state() >= OF_STATE_LOCKED);
  if (!fixed) numbering = number_versions(efile(), defs, needs);
  // Tables locked before any renumbering of this lock keep the indexes the symbols name.
  if (!numbering.indexes.empty()) translate_veridxes(numbering.indexes, numbering.gone, defs);
  // An undefined symbol defines no version: one left so (its section deleted) keeps none of the
  // definitions, as it would be left without a version (a linker refuses a library whose undefined
  // symbol names one of its definitions).
  for (unsigned i = 0; defs && i < symnum_m; ++i) {
    ELF_SYMBOL* s = elf_symbol(i);
    if (s && !s->null() && s->sym_m.st_shndx == SHN_UNDEF && s->veridx_m < 0xff00 && defs->verdef_ndx(s->veridx_m))
      s->veridx_m = 1;
  }
}

void ELF_SYMBOL_TABLE::translate_veridxes(const std::map<unsigned, unsigned>& map,
                                          const std::map<unsigned, std::string>& gone, ELF_VERDEF_TABLE* defs) {
  // A hidden symbol names a version the file defines: in a file left without definitions none is
  // hidden (a linker refuses one there).
  const uint16_t hidden_bit = defs && defs->verdefnum() ? 0x8000 : 0;
  for (unsigned i = 0; i < symnum_m; ++i) {
    ELF_SYMBOL* s = elf_symbol(i);
    if (!s || s->veridx_m >= 0xff00) continue;  // reserved indexes (eliminate) stay
    unsigned old = s->veridx_m & 0x7fff;
    auto it = map.find(old);
    if (it != map.end()) {
      // The hidden bit is not part of the index and is carried over: with 3 mapped to 2, 0x8003
      // becomes 0x8002.
      s->veridx_m = static_cast<uint16_t>(it->second | (s->veridx_m & 0x8000));
      continue;
    }
    auto lost = gone.find(old);
    if (lost != gone.end()) {
      // The symbol stays, global and without a version (a hidden one stays hidden while the file
      // defines versions: it does not become the default of its name), and the file says so.
      ofile_m->set_error(OFE_WARNING, "symbol \"%s\" of \"%s\" loses its version \"%s\", which was deleted; it is left "
                         "without a version", s->name(), section_m->name(), lost->second.c_str());
      s->veridx_m = static_cast<uint16_t>(1 | (s->veridx_m & hidden_bit));
      continue;
    }
    // An index that neither survived nor was deleted named no version to begin with, so the symbol
    // falls back to 0, the local index.
    s->veridx_m = 0;
  }
}

ELF_SECTION* ELF_SYMBOL_TABLE::shndx_table() {
  ELF_SECTION_TABLE* table = elf_section_table();
  // The table the file brought is found whatever the count is now; a new one is made only while
  // section indexes need it.
  ELF_SECTION* s = cached_section(shndx_id_m, SHT_SYMTAB_SHNDX);
  // The field st_shndx cannot hold section numbers from SHN_LORESERVE up. The new section is
  // linked to this symbol table, and its id is remembered so that the next call finds it without a
  // search.
  if (!s && table->scnnum() >= SHN_LORESERVE && table->state() == OF_STATE_OPEN) {
    std::string name = std::string(section_m->name()) + "_shndx";
    s = static_cast<ELF_SECTION*>(table->new_section(name.c_str()));
    s->set_type(SHT_SYMTAB_SHNDX);
    s->set_entsize(4);
    s->set_sh_link(section_m->id());
    shndx_id_m = s->id();
  }
  return s;
}

// Exchanges two symbols together with their ids and deletion marks, which are kept by position.
// The exchange is recorded as a translation, so with a = 2 and b = 5 references to 2 lead to 5 and
// the reverse once patch_symbol_refs() runs. Equal or out-of-range indexes do nothing.
void ELF_SYMBOL_TABLE::swap_symbols(unsigned a, unsigned b) {
  max_state(1);
  if (a >= symnum_m || b >= symnum_m || a == b) return;
  symbol(a);
  symbol(b);
  std::swap(symbols_m[a], symbols_m[b]);
  if (symbols_m[a]) symbols_m[a]->id_m = a;
  if (symbols_m[b]) symbols_m[b]->id_m = b;
  deleted_m.set_min_size(symnum_m);
  bool da = deleted_m[a], db = deleted_m[b];
  deleted_m[a] = db;
  deleted_m[b] = da;
  RECORD_MAP<unsigned long> map;
  map.set_size(symnum_m);
  for (unsigned i = 0; i < symnum_m; ++i) map[i] = i;
  map[a] = b;
  map[b] = a;
  update_translations(map);
}

void ELF_SYMBOL_TABLE::keep_in(OF_JOURNAL& journal) {
  OF_SYMBOL_TABLE::keep_in(journal);
  journal.keep(shndx_id_m, hash_id_m, gnu_hash_id_m, versym_id_m, verdef_id_m, verneed_id_m, entsize_m,
               new_visibility_m);
}

void ELF_SYMBOL_TABLE::update_section_refs(const RECORD_MAP<unsigned long>& map) {
  max_state(1);
  auto tr = [&map](uint32_t& id) {
    if (id == 0) return;
    unsigned long t = map[id];
    // A companion section that was deleted turns back into 0, which makes cached_section() search
    // for it again.
    id = id < map.size() && t != NO_INDEX ? static_cast<uint32_t>(t) : 0;
  };
  tr(shndx_id_m);
  tr(hash_id_m);
  tr(gnu_hash_id_m);
  tr(versym_id_m);
  tr(verdef_id_m);
  tr(verneed_id_m);
  if (!dynsym_type()) {
    OF_SYMBOL_TABLE::update_section_refs(map);
    return;
  }
  // An index past the sections renumbered names none of them (nor does one a file without section
  // headers holds): the symbol stays defined, and its index stays as it is unless a section comes
  // to stand there (a section added, or the section headers written for a file that had none); then
  // it is written past every section the file will have.
  // (A file read without section headers has no table of section names yet: the save adds it.)
  unsigned long kept = elf_section_table()->shstrndx() == 0 ? 1 : 0;
  // Counts the sections that remain. With ten sections, one deleted and a section name table
  // present, kept is 9: a foreign index 5 would fall on a real section and is moved to nowhere,
  // while an index 12 names nothing and stays.
  for (unsigned long i = 0; i < map.size(); ++i) kept += map[i] != NO_INDEX;
  const unsigned nowhere = static_cast<unsigned>(std::max<unsigned long>(kNoSectionIndex, kept));
  for (unsigned i = 0; i < symnum(); ++i) {
    ELF_SYMBOL* s = elf_symbol(i);
    if (!s || !s->refs_section()) continue;
    if (s->foreign_index_m || s->section_id() >= map.size()) {
      if (s->section_id() < kept) s->set_section_id(nowhere);
      continue;
    }
    unsigned long t = map[s->section_id()];
    // A symbol whose section was deleted becomes undefined. renumber_veridxes() later takes from
    // such a symbol a version the file defines.
    s->set_section_id(t != NO_INDEX ? static_cast<unsigned>(t) : 0);
  }
}

// Hands the collected moves to the sections that store symbol indexes. Relocations and groups say
// by their link which symbol table they mean, so only those linked to this one are changed;
// aliases are patched only from a table of the static symbol type.
void ELF_SYMBOL_TABLE::patch_symbol_refs() {
  max_state(1);
  ELF_SECTION_TABLE* table = elf_section_table();
  uint32_t self = section_m->id();
  for (unsigned i = 1; i < table->scnnum(); ++i) {
    ELF_SECTION* s = table->elf_section(i);
    if (!s) continue;
    if (s->rel_or_rela_type() && s->sh_link() == self) {
      if (ELF_RELOC_TABLE* r = s->reloc_table_api()) r->update_symbol_refs(translations_m);
    } else if (s->group_type() && s->sh_link() == self) {
      if (ELF_GROUP_TABLE* g = static_cast<ELF_GROUP_TABLE*>(s->group_api())) g->update_symbol_refs(translations_m);
    } else if (s->symalias_type() && symtab_type()) {
      if (ELF_SYMALIAS_TABLE* a = s->symalias_api()) a->update_symbol_refs(translations_m);
    }
  }
  OF_SYMBOL_TABLE::patch_symbol_refs();
}

int ELF_SYMBOL_TABLE::progress_to_state(int target) {
  if (state() >= target) return 0;
  if (target == OF_STATE_LOCKED) lock_symbol_table();
  return 0;
}

// Turns the symbol objects into section bytes, in an order that matters. All symbols are loaded
// first because the old bytes are cleared later. Deleted ones are purged before the final order is
// fixed, and versions are renumbered before they are written. Name offsets come last, since a
// record can be written only when its st_name is known.
void ELF_SYMBOL_TABLE::lock_symbol_table() {
  max_state(0);
  load_all_symbols_into_mem();
  // Nothing changes of a table whose lock is refused.
  if (misaligns_unkept_versions()) return;
  ofile_m->machine_db()->elf_lock_symbol_table();
  purge_deleted_symbols();
  lock_symbol_ordering();
  renumber_veridxes();
  data_m->clear();
  data_m->set_endian(efile()->machine_endian() == 2 ? DATA_MAP::BIG : DATA_MAP::LITTLE);
  section_m->set_entsize(entsize_m);
  bool extended = false;
  // Below SHN_LORESERVE sections no symbol needs an extended index. Above it, one symbol marked
  // SHN_XINDEX is enough to need the table, which shndx_table() then makes if it can.
  if (elf_section_table()->scnnum() >= SHN_LORESERVE)
    for (unsigned i = 0; i < symnum_m && !extended; ++i)
      extended = elf_symbol(i) && elf_symbol(i)->sym_m.st_shndx == SHN_XINDEX;
  // A file that no longer needs extended indexes keeps a table it has, each entry 0.
  ELF_SECTION* xs = extended ? shndx_table() : cached_section(shndx_id_m, SHT_SYMTAB_SHNDX);
  ELF_SECTION* vs = versym_table();
  DATA_MAP* xd = xs ? &xs->raw_data_map() : nullptr;
  DATA_MAP* vd = vs ? &vs->raw_data_map() : nullptr;
  int endian = efile()->machine_endian() == 2 ? DATA_MAP::BIG : DATA_MAP::LITTLE;
  if (xd) {
    xd->clear();
    xd->set_endian(endian);
  }
  if (vd) {
    vd->clear();
    vd->set_endian(endian);
  }
  ELF_STRING_TABLE* st = string_table();
  // Symbol records are not written yet: this pass gives each one its name offset and fills the
  // extended indexes and versions. Both of those sections are read by position, so they get one
  // entry a symbol in the final order, with 0 where no extended index applies.
  for (unsigned i = 0; i < symnum_m; ++i) {
    ELF_SYMBOL* s = elf_symbol(i);
    if (!s) continue;
    // A name that the string table still holds at the symbol's offset keeps that offset.
    s->sym_m.st_name = st ? static_cast<Elf32_Word>(st->keep_string(s->sym_m.st_name, s->name())) : 0;
    if (xd) xd->UINT32_write(s->sym_m.st_shndx == SHN_XINDEX ? s->ext_index_m : 0);
    if (vd) vd->UINT16_write(s->veridx_m);
  }
  data_m->seek(0);
  bool swap = ofile_m->swap_control_data();
  for (unsigned i = 0; i < symnum_m; ++i) {
    ELF_SYMBOL* s = elf_symbol(i);
    Elf32_Sym zero{};
    data_m->seek(static_cast<uint32_t>(i * entsize_m));
    write_Elf32_Sym(*data_m, s ? s->sym_m : zero, swap);
  }
  // Entries larger than the record leave the last one short. Three entries of 24 bytes end at byte
  // 64 after the last 16-byte record, but the table must hold 72 for its size to count three
  // symbols.
  if (data_m->size() < symnum_m * entsize_m) data_m->set_min_size(symnum_m * entsize_m);
}

// Gives the symbols their final positions: the null symbol, then the locals, then the rest. The
// map records where each old index went, and the sections that refer to symbols are patched only
// after the new order and count are in place. Any null symbol beyond the first is dropped, and
// references to it lead to 0.
void ELF_SYMBOL_TABLE::lock_symbol_ordering() {
  max_state(0);
  unsigned n = symnum_m;
  RECORD_MAP<unsigned long> map;
  map.set_size(n);
  ELF_SYMBOL* null_sym = nullptr;
  ELF_SYMBOL* s0 = n ? elf_symbol(0) : nullptr;
  if (s0 && !s0->null()) ofile_m->set_error(OFE_INTERNAL, "symbol 0 is not a NULL symbol");
  if (s0 && s0->null()) {
    null_sym = s0;
  } else {
    null_sym = static_cast<ELF_SYMBOL*>(OF_SYMBOL_TABLE::new_symbol());
    null_sym->set_null();
    map[null_sym->id()] = 0;
  }
  std::vector<ELF_SYMBOL*> locals, others, dropped;
  lock_order(null_sym, &locals, &others, &dropped);
  for (ELF_SYMBOL* s : dropped) map[s->id()] = 0;
  RECORD_MAP<OF_SYMBOL*> order;
  unsigned k = 0;
  auto place = [&](ELF_SYMBOL* s) {
    map[s->id()] = k;
    s->id_m = k;
    order[k++] = s;
  };
  place(null_sym);
  for (ELF_SYMBOL* s : locals) place(s);
  // ELF wants sh_info to be the index of the first symbol that is not local. After the null symbol
  // and three locals k is 4, so it must be read between the two loops.
  section_m->set_sh_info(k);
  for (ELF_SYMBOL* s : others) place(s);
  // Dropped symbols are handed to the retired list instead of deleted, under their old ids; they
  // no longer have a record to patch.
  for (ELF_SYMBOL* s : dropped) retired_m.keep(s, s->id_m);
  symbols_m = order;
  deleted_m.clear();
  update_translations(map);
  symnum_m = k;
  patch_symbol_refs();
}

// Sorts the symbols into groups without changing the table, so that misaligns_unkept_versions()
// can try the order before the lock applies it. Deleted symbols go into no group, and within a
// group table order holds unless a GNU hash table rearranges the non-locals.
void ELF_SYMBOL_TABLE::lock_order(ELF_SYMBOL* first, std::vector<ELF_SYMBOL*>* locals, std::vector<ELF_SYMBOL*>* others,
                                  std::vector<ELF_SYMBOL*>* dropped) {
  for (unsigned i = 0; i < symnum_m; ++i) {
    ELF_SYMBOL* s = elf_symbol(i);
    if (!s || s == first || is_deleted(i)) continue;
    if (s->null())
      dropped->push_back(s);
    else
      (s->binding() == OFSB_LOCAL ? locals : others)->push_back(s);
  }
  // A GNU hash table reaches its symbols by position: they follow the others, in bucket order.
  if (ELF_GNU_HASH* g = gnu_hash_table()) g->order_symbols(*others);
}

// Guards files that carry a version section this library does not rewrite for their machine. That
// section is matched to symbols by position alone, so a lock that moved, added or removed symbols
// would give them wrong versions. The order is tried out first, and on a mismatch an error is set
// and true returned, before the lock has changed the symbols.
bool ELF_SYMBOL_TABLE::misaligns_unkept_versions() {
  if (!dynsym_type() || versym_table()) return false;
  ELF_SECTION* versions = cached_section(versym_id_m, SHT_GNU_versym);
  if (!versions || versions->size() == 0) return false;
  // The positions the lock gives the symbols, against those the version entries stand for.
  ELF_SYMBOL* s0 = symnum_m ? elf_symbol(0) : nullptr;
  ELF_SYMBOL* first = s0 && s0->null() && !is_deleted(0) ? s0 : nullptr;
  std::vector<ELF_SYMBOL*> locals, others, dropped;
  lock_order(first, &locals, &others, &dropped);
  std::vector<ELF_SYMBOL*> order(1, first);
  order.insert(order.end(), locals.begin(), locals.end());
  order.insert(order.end(), others.begin(), others.end());
  const unsigned long entries = versions->size() / 2;
  std::string moved;
  // Compares position by position and stops at the first difference, which the message names. With
  // five entries, adding a symbol fails at position 5, which has no entry; deleting symbol 3 fails
  // at 3, where the old symbol 4 would now stand.
  for (unsigned long i = 0; i < std::max<unsigned long>(order.size(), entries) && moved.empty(); ++i) {
    ELF_SYMBOL* s = i < order.size() ? order[i] : nullptr;
    if (i >= entries)
      moved = std::string("symbol \"") + (s ? s->name() : "") + "\" would have no entry there";
    else if (!s || i >= symnum_m || s != elf_symbol(static_cast<unsigned>(i)))
      moved = "the entry of symbol " + std::to_string(i) + " would stand for " +
              (i >= order.size() ? std::string("no symbol") : s ? std::string("\"") + s->name() + "\"" : "a new null symbol");
  }
  if (moved.empty()) return false;
  ofile_m->set_error(OFE_ILLEGAL,
                     "section \"%s\" gives each symbol of \"%s\" its version by position, and this library does not "
                     "keep version tables for this machine: the edits of the symbols would misalign it (%s); the file "
                     "is not saved",
                     versions->name(), section_m->name(), moved.c_str());
  return true;
}

int ELF_SYMBOL_TABLE::save_xml(XMLGEN& xml) {
  // A table without symbols writes no tag at all, not an empty one.
  if (symnum() == 0) return 0;
  xml.tag_begin(xml_tag(XT_SECTION_SYMBOL_TABLE));
  int result = 0;
  for (unsigned i = 0; i < symnum(); ++i)
    if (ELF_SYMBOL* s = elf_symbol(i)) result |= s->save_xml(xml);
  xml.tag_end(xml_tag(XT_SECTION_SYMBOL_TABLE));
  return result;
}

// ================================================================ ELF_SYMBOL_HASH

ELF_SYMBOL_HASH::ELF_SYMBOL_HASH(ELF_SECTION* section) : OF_STATE_MACHINE(section->ofile(), 0), section_m(section) {}

ELF_SECTION_TABLE* ELF_SYMBOL_HASH::section_table() const { return section_m->elf_table(); }
ELF_FILE* ELF_SYMBOL_HASH::efile() const { return section_m->efile(); }

// The hash function of the System V ABI; loaders compute the same one, so it cannot be changed.
// The top four bits are folded back in and cleared at each step, which keeps the value within 28
// bits. For "ab" it goes 0x61, then 0x610 + 0x62 = 0x672.
uint32_t ELF_SYMBOL_HASH::elf_hash(const char* name) {
  uint32_t h = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
    h = (h << 4) + *p;
    uint32_t g = h & 0xf0000000u;
    if (g) h ^= g >> 24;
    h &= ~g;
  }
  return h;
}

ELF_SYMBOL_TABLE* ELF_SYMBOL_HASH::symbol_table() { return section_m->linked_symbol_table(); }

namespace {
// Word `index` of a hash section's data (0 beyond its end).
uint32_t section_word(ELF_SECTION* section, uint32_t index) {
  DATA_MAP& d = section->raw_data_map();
  // Compared in 64 bits so that a huge index cannot wrap. The 0 returned past the end is also the
  // end mark of a chain, so a walk that leaves the data stops.
  if (static_cast<uint64_t>(index) * 4 + 4 > d.size()) return 0;
  d.seek(index * 4);
  return d.UINT32_read();
}
}  // namespace

uint32_t ELF_SYMBOL_HASH::word(uint32_t index) { return section_word(section_m, index); }

void ELF_SYMBOL_HASH::set_word(uint32_t index, uint32_t value) {
  DATA_MAP& d = section_m->raw_data_map();
  d.seek(index * 4);
  d.UINT32_write(value);
}

uint32_t ELF_SYMBOL_HASH::nbucket() { return word(0); }
uint32_t ELF_SYMBOL_HASH::symnum() { return word(1); }

// The section is two counts, then nb buckets, then one chain word a symbol. With 3 buckets and 5
// symbols the buckets are words 2 to 4 and the chains words 5 to 9, 40 bytes in all. The sum is
// made in 64 bits because the counts come from the file.
bool ELF_SYMBOL_HASH::words_fit(uint32_t nb, uint32_t nc) {
  return (2ull + nb + nc) * 4 <= section_m->raw_data_map().size();
}

// The bucket gives the first symbol index and each chain word the next, with 0 as the end. When
// several symbols share a name, the first one in the chain is the answer. A table whose counts do
// not fit its bytes finds nothing.
ELF_SYMBOL* ELF_SYMBOL_HASH::symbol(const char* name) {
  uint32_t nb = nbucket(), nc = symnum();
  ELF_SYMBOL_TABLE* st = symbol_table();
  if (!name || nb == 0 || !st || !words_fit(nb, nc)) return nullptr;
  uint32_t y = word(2 + elf_hash(name) % nb);
  // A damaged chain may loop or leave the tables: it is followed at most nchain steps, inside both.
  for (uint32_t steps = 0; y != 0 && y < nc && y < st->symnum() && steps <= nc; ++steps) {
    ELF_SYMBOL* s = st->elf_symbol(y);
    if (s && std::strcmp(s->name(), name) == 0) return s;
    y = word(2 + nb + y);
  }
  return nullptr;
}

// Appends the symbol to the end of its bucket's chain, so chains keep the order of the calls. With
// 3 buckets, symbol 2 has its chain word at 2 + 3 + 2 = 7. The words must exist already with both
// counts set, and a symbol must not be added twice: its chain would lead back to itself. The null
// symbol is ignored.
void ELF_SYMBOL_HASH::add_symbol(ELF_SYMBOL* sym) {
  max_state(0);
  uint32_t nb = nbucket(), nc = symnum();
  if (!sym || sym->id() == 0 || nb == 0 || sym->id() >= nc || !words_fit(nb, nc)) return;
  uint32_t b = 2 + elf_hash(sym->name()) % nb;
  uint32_t y = word(b);
  if (y == 0) {
    set_word(b, sym->id());
    return;
  }
  for (uint32_t steps = 0; steps <= nc; ++steps) {
    uint32_t next = word(2 + nb + y);
    // An index outside the chains counts as the end as well, and the new symbol takes its place.
    if (next == 0 || next >= nc) {
      set_word(2 + nb + y, sym->id());
      return;
    }
    y = next;
  }
}

void ELF_SYMBOL_HASH::clear() {
  max_state(0);
  section_m->raw_data_map().clear();
}

// Rebuilds the whole table from the symbols in their present order, so the symbol table has to be
// locked first. All entries except the null symbol go in, locals included. Without a symbol table
// the section is left empty.
void ELF_SYMBOL_HASH::lock_symbol_hash() {
  max_state(0);
  clear();
  ELF_SYMBOL_TABLE* st = symbol_table();
  if (!st) return;
  uint32_t n = st->symnum();
  uint32_t nb = n;
  // Takes the first prime from the symbol count upwards as the number of buckets, which averages
  // at most one symbol a bucket. Eight symbols get 11 buckets, and 0 and 1 pass the test as they
  // are. The search gives up at the 32-bit limit and uses the count itself.
  for (uint64_t v = n;; ++v) {
    if (v >= 0xffffffffu) {
      nb = n;
      break;
    }
    bool prime = true;
    for (uint64_t d = 2; d * d <= v && prime; ++d) prime = v % d != 0;
    if (prime) {
      nb = static_cast<uint32_t>(v);
      break;
    }
  }
  DATA_MAP& d = section_m->raw_data_map();
  d.set_endian(efile()->machine_endian() == 2 ? DATA_MAP::BIG : DATA_MAP::LITTLE);
  uint32_t words = 2 + nb + n;
  d.seek(0);
  // The words are zeroed before the counts are set, because add_symbol() checks that the table
  // fits its bytes and takes 0 as an empty bucket or chain end.
  for (uint32_t i = 0; i < words; ++i) d.UINT32_write(0);
  set_word(0, nb);
  set_word(1, n);
  for (uint32_t i = 0; i < n; ++i) add_symbol(st->elf_symbol(i));
  section_m->set_entsize(4);
}

// Tells whether a table still finds every non-local symbol at its present index. The chain count
// must equal the number of symbols, then each symbol is looked for in the bucket of its own name.
// A renamed or moved symbol is therefore noticed, and progress_to_state() rebuilds the table.
bool ELF_SYMBOL_HASH::indexes(ELF_SECTION* hash_section, ELF_SYMBOL_TABLE* symbols) {
  auto word = [hash_section](uint32_t i) { return section_word(hash_section, i); };
  uint32_t nb = word(0), nc = word(1);
  if (!symbols || nb == 0 || nc != symbols->symnum() ||
      (2ull + nb + nc) * 4 > hash_section->raw_data_map().size())
    return false;
  // Local symbols (section symbols of a library) are never looked up: linkers leave them out.
  for (uint32_t y = 1; y < nc; ++y) {
    ELF_SYMBOL* s = symbols->elf_symbol(y);
    if (!s) return false;
    if (s->binding() == OFSB_LOCAL) continue;
    uint32_t at = word(2 + elf_hash(s->name()) % nb);
    for (uint32_t steps = 0; at != y; ++steps) {
      // The chain ended, left the table or went on for more steps than it has symbols, which means
      // a loop. In each case the symbol cannot be reached.
      if (at == 0 || at >= nc || steps > nc) return false;
      at = word(2 + nb + at);
    }
  }
  return true;
}

int ELF_SYMBOL_HASH::progress_to_state(int target) {
  if (state() >= target) return 0;
  // Words that still reach every symbol are kept as they stand: a table the file brought keeps its
  // size and place whether or not anything read it before the save. Any other is built anew from
  // its symbols; without a symbol table there is nothing to build from, and the words stay.
  ELF_SYMBOL_TABLE* symbols = target == OF_STATE_LOCKED ? symbol_table() : nullptr;
  if (symbols && !indexes(section_m, symbols)) lock_symbol_hash();
  return 0;
}

int ELF_SYMBOL_HASH::save_xml(XMLGEN& xml) {
  xml.tag_begin(xml_tag(XT_SYMBOL_HASH_TABLE));
  uint32_t nb = nbucket(), nc = symnum();
  ELF_SYMBOL_TABLE* st = symbol_table();
  if (st && words_fit(nb, nc)) {
    for (uint32_t b = 0; b < nb; ++b) {
      xml.tag_begin_id(xml_tag(XT_BUCKET), static_cast<unsigned long>(b));
      uint32_t y = word(2 + b);
      // The same limits as in symbol(): a damaged chain is cut short here without a message, while
      // save_text() reports an index out of range.
      for (uint32_t steps = 0; y != 0 && y < nc && y < st->symnum() && steps <= nc; ++steps) {
        ELF_SYMBOL* s = st->elf_symbol(y);
        xml.tag_begin(xml_tag(XT_BUCKET_ELF32_SYM));
        xml.tag_value(xml_tag(XT_BUCKET_ELF32_SYM_INDEX), static_cast<unsigned long>(y));
        xml.tag_value(xml_tag(XT_BUCKET_ELF32_SYM_ST_NAME_STRING), s ? s->name() : "");
        xml.tag_end(xml_tag(XT_BUCKET_ELF32_SYM));
        y = word(2 + nb + y);
      }
      xml.tag_end(xml_tag(XT_BUCKET));
    }
  }
  xml.tag_end(xml_tag(XT_SYMBOL_HASH_TABLE));
  return 0;
}

// Prints one row a bucket with the names in chain order. If the symbol table is missing or the
// counts do not fit the section, only the headings appear.
int ELF_SYMBOL_HASH::save_text(FILE* fp) {
  std::fprintf(fp, "\n Symbol Hash Table in \"%s\"\n\n", section_m->name());
  TEXT_TABLE t;
  t.set_indent(4);
  t.set_padding(1);
  t.set_text(0, 0, "Row");
  t.set_text(0, 1, "Symbol Name(s)");
  t.set_text(1, 0, "---");
  t.set_text(1, 1, "--------------");
  uint32_t nb = nbucket(), nc = symnum();
  ELF_SYMBOL_TABLE* st = symbol_table();
  if (st && words_fit(nb, nc)) {
    for (uint32_t b = 0; b < nb; ++b) {
      std::string names;
      uint32_t y = word(2 + b);
      for (uint32_t steps = 0; y != 0 && steps <= nc; ++steps) {
        if (y >= st->symnum() || y >= nc) {
          // The rest of this chain is given up, but the names found so far are still printed and
          // the next bucket is tried.
          ofile_m->set_error(OFE_CORRUPT, "symbol index %ld in \"%s\" is beyond the end of symbol table \"%s\"",
                             static_cast<long>(y), section_m->name(), st->name());
          break;
        }
        ELF_SYMBOL* s = st->elf_symbol(y);
        if (!names.empty()) names += ", ";
        names += "\"";
        names += s ? s->name() : "";
        names += "\"";
        y = word(2 + nb + y);
      }
      // Rows 0 and 1 hold the headings, so bucket 0 goes to row 2.
      t.set_text(static_cast<int>(b) + 2, 0, "%ld", static_cast<long>(b));
      t.set_text(static_cast<int>(b) + 2, 1, "%s", names.c_str());
    }
  }
  t.set_col_align(0, TEXT_TABLE::ALIGN_RIGHT);
  t.set_col_align(1, TEXT_TABLE::ALIGN_FREE);
  t.print(fp);
  return 0;
}

// ================================================================ ELF_GNU_HASH

ELF_GNU_HASH::ELF_GNU_HASH(ELF_SECTION* section) : OF_STATE_MACHINE(section->ofile(), 0), section_m(section) {
  // The layout the section was read with; a count that no lookup could use takes the smallest
  // that works (the filter's word count must be a power of two).
  uint32_t nb = word(0), bloom = word(2), shift = word(3);
  // The header's counts are taken only as far as the section's bytes go: a header that counts more
  // buckets and filter words than the section holds is damaged, and the file is not saved (a table
  // made to its counts would take gigabytes).
  if (section->read_from_file()) {
    // Sixteen bytes are the four header words. Three buckets and one filter word need 16 + 4 * 4 =
    // 32 bytes. Widening one count first keeps the sum from wrapping at 32 bits.
    const uint64_t held = section->raw_data_map().size(), needed = 16 + (uint64_t(bloom) + nb) * 4;
    if (needed > held) {
      damaged_m = true;
      ofile_m->set_unread_data_error(OFE_ILLEGAL,
                                     "the header of GNU hash section \"%s\" counts %lu buckets and %lu Bloom filter "
                                     "words, 0x%llx bytes with the header, but the section holds 0x%llx bytes",
                                     section->name(), static_cast<unsigned long>(nb), static_cast<unsigned long>(bloom),
                                     static_cast<unsigned long long>(needed), static_cast<unsigned long long>(held));
      return;
    }
  }
  if (nb) nbuckets_m = nb;
  // A power of two shares no bit with the number below it: 4 & 3 is 0, while 6 & 5 is 4. A count
  // that fails, like a shift of 0 or of 32 and more, leaves the member at its initial value.
  if (bloom && (bloom & (bloom - 1)) == 0) bloom_size_m = bloom;
  if (shift && shift < 32) bloom_shift_m = shift;
}

uint32_t ELF_GNU_HASH::word(uint32_t index) { return section_word(section_m, index); }

// The hash function the GNU table format prescribes, h * 33 + c from 5381, wrapping at 32 bits.
// For "a" it is 5381 * 33 + 97 = 177670. Bytes are taken as unsigned, or names outside ASCII would
// hash differently where char is signed.
uint32_t ELF_GNU_HASH::gnu_hash(const char* name) {
  uint32_t h = 5381;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) h = h * 33 + *p;
  return h;
}

ELF_SYMBOL_TABLE* ELF_GNU_HASH::symbol_table() { return section_m->linked_symbol_table(); }

// The table lists what other files can bind to: defined symbols that are not local.
// order_symbols() and lock_gnu_hash() must use the same test, or the hashed symbols would not form
// one run at the end.
bool ELF_GNU_HASH::hashed(ELF_SYMBOL* sym) {
  return sym && !sym->null() && sym->binding() != OFSB_LOCAL && sym->sym().st_shndx != SHN_UNDEF;
}

void ELF_GNU_HASH::keep_in(OF_JOURNAL& journal) {
  OF_STATE_MACHINE::keep_in(journal);
  journal.keep(nbuckets_m, bloom_size_m, bloom_shift_m, damaged_m);
}

// Puts the symbols that are not hashed first and the hashed ones after them by bucket, because a
// bucket stores only its first symbol and relies on the others following it. The sort is stable,
// so symbols of one bucket, and those not hashed, keep their relative order and an unchanged table
// is not shuffled.
void ELF_GNU_HASH::order_symbols(std::vector<ELF_SYMBOL*>& symbols) const {
  std::stable_sort(symbols.begin(), symbols.end(), [this](ELF_SYMBOL* a, ELF_SYMBOL* b) {
    bool ha = hashed(a), hb = hashed(b);
    if (ha != hb) return hb;
    return ha && bucket(a->name()) < bucket(b->name());
  });
}

// Builds the table from the locked symbol table, with the bucket count, filter size and shift kept
// from the section. The bucket count must be the one order_symbols() sorted by, otherwise the
// symbols of a bucket would not be adjacent.
void ELF_GNU_HASH::lock_gnu_hash() {
  max_state(0);
  ELF_SYMBOL_TABLE* st = symbol_table();
  // A damaged table keeps the bytes it was read with: the file is not saved.
  if (!st || damaged_m) return;
  // The hashed symbols are the run at the end of the table (its lock put them there).
  uint32_t n = st->symnum(), symoffset = n;
  while (symoffset > 1 && hashed(st->elf_symbol(symoffset - 1))) --symoffset;
  std::vector<uint32_t> hashes(n - symoffset), buckets(nbuckets_m, 0), bloom(bloom_size_m, 0);
  for (uint32_t y = symoffset; y < n; ++y) {
    uint32_t h = gnu_hash(st->elf_symbol(y)->name());
    hashes[y - symoffset] = h;
    // Each name sets two bits in one filter word, and a lookup that finds either of them clear can
    // skip the buckets. Hash 177670 with one filter word and a shift of 5 sets bit 6 (177670 % 32)
    // and bit 16 (5552 % 32) of word 0.
    bloom[(h / 32) % bloom_size_m] |= (1u << (h % 32)) | (1u << ((h >> bloom_shift_m) % 32));
    uint32_t& first = buckets[h % nbuckets_m];
    // The first symbol met is the lowest index of its bucket, where a lookup starts. 0 can stand
    // for an empty bucket because the run of hashed symbols does not reach index 0.
    if (first == 0) first = y;
  }
  DATA_MAP& d = section_m->raw_data_map();
  d.clear();
  d.set_endian(section_m->efile()->machine_endian() == 2 ? DATA_MAP::BIG : DATA_MAP::LITTLE);
  d.seek(0);
  // The order is fixed by the format: header, filter words, buckets, then the chain words. The
  // second header word is the index of the first hashed symbol, from which readers work out a
  // symbol's chain word.
  for (uint32_t v : {nbuckets_m, symoffset, bloom_size_m, bloom_shift_m}) d.UINT32_write(v);
  for (uint32_t v : bloom) d.UINT32_write(v);
  for (uint32_t v : buckets) d.UINT32_write(v);
  // A chain word is its symbol's hash with bit 0 marking the last symbol of its bucket.
  for (size_t i = 0; i < hashes.size(); ++i) {
    // A bucket ends where the next hash falls in another bucket or the list ends. Hash 0x2b606 is
    // written as 0x2b607 when it is the last of its bucket and unchanged otherwise. Bit 0 is given
    // up for the mark, so lookups compare the other 31 bits.
    bool last = i + 1 == hashes.size() || hashes[i + 1] % nbuckets_m != hashes[i] % nbuckets_m;
    d.UINT32_write(last ? hashes[i] | 1 : hashes[i] & ~1u);
  }
  section_m->set_entsize(4);
}

int ELF_GNU_HASH::progress_to_state(int target) {
  // A table already locked is not built a second time, and states other than the lock need no
  // work.
  if (state() >= target) return 0;
  if (target == OF_STATE_LOCKED) lock_gnu_hash();
  return 0;
}

}  // namespace OFE
