/*
 * Reads and writes two vendor sections: pairs of symbol indexes that make one symbol an alias of
 * another, and extra flag words held per section. Both begin with a four-byte version, and load()
 * takes only major 1 with minor 0. Loading turns the bytes into an alias list or into flags on the
 * sections themselves; locking clears the bytes and writes them anew from that state. Between the
 * two, the symbol table passes its renumbering to the aliases through update_symbol_refs().
 */
#include "objfile/OBJEDIT04/elf_symalias.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/DATA_MAP/data_map.h"
#include "base/DIAG/user_msg_api.h"
#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/elf_section.h"
#include "objfile/OBJEDIT04/of_journal.h"
#include "objfile/OBJEDIT04/of_symbol.h"

namespace OFE {

// ================================================================ ELF_SYMALIAS_TABLE

ELF_SYMALIAS_TABLE::ELF_SYMALIAS_TABLE(ELF_SECTION* section)
    : OF_STATE_MACHINE(section->ofile(), 0),
      section_m(section),
      section_table_m(section->elf_table()),
      data_m(&section->raw_data_map()) {}

ELF_FILE* ELF_SYMALIAS_TABLE::efile() const { return section_m->efile(); }
OF_SYMBOL_TABLE* ELF_SYMALIAS_TABLE::symbol_table() { return efile()->symbol_table(); }
Elf32_Shdr& ELF_SYMALIAS_TABLE::section_header() { return section_m->section_header(); }

int ELF_SYMALIAS_TABLE::load() {
  // A list that already holds aliases is left alone, so a second load neither doubles the pairs
  // nor overwrites edits.
  if (!alias_map_m.empty() || !ofile_m->loaded_from_file()) return 0;
  USER_MSG* msg = USER_MSG::get_umsg_obj();
  const char* file = ofile_m->name();
  uint32_t size = data_m->size();
  if (size < 4) {
    msg->warning(0, "The file \"%s\" does not specify a valid extended symbol alias table format. All symbol aliases "
                    "will be ignored. Updating your tool chain to the latest version should resolve this issue. ",
                 file);
    return -1;
  }
  data_m->seek(0);
  VXElf_Flagver v{};
  read_VXElf_Flagver(*data_m, v);
  // Only 1.0.x gets past the two version tests. A version outside it gives a warning and 0, since
  // the section may be well formed; a malformed section gives -1. In both cases the alias list
  // stays empty.
  if (v.major > 1 || v.minor > 0) {
    msg->warning(0, "The file \"%s\" uses a new symbol alias table format version which is not supported by this tool "
                    "version. All symbol aliases will be ignored. Updating your linker to the latest version should "
                    "resolve this issue. ",
                 file);
    return 0;
  }
  if (v.major < 1) {
    msg->warning(0, "The file \"%s\" uses a symbol alias table format version which is no longer supported. All symbol "
                    "aliases will be ignored. Updating your assembler to the latest version should resolve this issue. ",
                 file);
    return 0;
  }
  if (v.patch > 0)
    msg->remark("The file \"%s\" uses a symbol alias table format version which may contain optional data this tool "
                "cannot interpret. Some symbol aliases may be ignored. Updating your linker to the latest version "
                "should resolve this issue. ",
                file);
  if (size <= 5) {
    msg->warning(0, "The file \"%s\" does not specify a valid symbol alias table format. All symbol aliases will be "
                    "ignored. Updating your tool chain to the latest version should resolve this issue. ",
                 file);
    return -1;
  }
  uint32_t n = data_m->UINT16_read();
  // The vendor name ends at the first NUL inside the data; an unterminated name does not fit.
  const uint8_t* base = data_m->mempool();
  // The search for the NUL is bounded by the bytes in memory as well as by the section size, so it
  // cannot run past the buffer when the two differ.
  uint32_t held = std::min(size, data_m->mempoolsz());
  const void* nul = base && held > 6 ? std::memchr(base + 6, 0, held - 6) : nullptr;
  if (!nul) return -1;
  std::string vendor(reinterpret_cast<const char*>(base + 6), static_cast<const uint8_t*>(nul) - (base + 6));
  data_m->seek(static_cast<uint32_t>(6 + vendor.size() + 1));
  // Six bytes of version and count, the vendor name with its NUL, then eight bytes a pair. With
  // the vendor "VX" and two aliases that is 6 + 3 + 16 = 25 bytes, and both the header's size and
  // the data must reach it before a pair is read.
  uint64_t need = 6 + (vendor.size() + 1) + 8ull * n;
  if (section_header().sh_size < need || size < need) return -1;
  if (vendor != efile()->vendor()) {
    msg->warning(0, "The file \"%s\" has been processed by a non-VX vendor, and its symbol aliases may be invalid. All "
                    "symbol aliases will be ignored.",
                 file);
    return 0;
  }
  alias_map_m.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t a = data_m->UINT32_read();
    uint32_t t = data_m->UINT32_read();
    // A symbol aliased to itself says nothing and is dropped, as add_alias() does, so the list can
    // end shorter than the count read.
    if (a != t) alias_map_m.emplace_back(a, t);
  }
  return 0;
}

int ELF_SYMALIAS_TABLE::save() {
  max_state(0);
  data_m->clear();
  data_m->set_endian(efile()->machine_endian() == 2 ? DATA_MAP::BIG : DATA_MAP::LITTLE);
  // A type number the file object supplies wins over the built-in one, which serves when it has
  // none (0).
  section_m->set_type(efile()->symalias_type() ? efile()->symalias_type() : SHT_VX_SYMALIAS);
  VXElf_Flagver v{1, 0, 0, 0};
  write_VXElf_Flagver(*data_m, v);
  data_m->UINT16_write(static_cast<uint16_t>(alias_map_m.size()));
  section_m->set_entsize(8);
  data_m->string_write("VX");
  for (const auto& p : alias_map_m) {
    data_m->UINT32_write(p.first);
    data_m->UINT32_write(p.second);
  }
  return 0;
}

void ELF_SYMALIAS_TABLE::keep_in(OF_JOURNAL& journal) {
  OF_STATE_MACHINE::keep_in(journal);
  journal.keep(alias_map_m);
}

// The pairs reach the section's bytes only at the lock; other state changes write nothing.
int ELF_SYMALIAS_TABLE::progress_to_state(int target) {
  if (state() < target && target == OF_STATE_LOCKED) return save();
  return 0;
}

void ELF_SYMALIAS_TABLE::add_alias(const char* alias, const char* target) {
  OF_SYMBOL_TABLE* st = symbol_table();
  if (!st) return;
  // Both names must already be in the symbol table. If either is missing the alias is dropped
  // without a message, and no symbol is created for it.
  OF_SYMBOL* a = st->symbol_name(alias, 0);
  OF_SYMBOL* t = st->symbol_name(target, 0);
  if (a && t) add_alias(a->id(), t->id());
}

void ELF_SYMALIAS_TABLE::add_alias(uint32_t alias, uint32_t target) {
  if (alias != target) alias_map_m.emplace_back(alias, target);
}

// Rewrites the pairs after symbols moved. A pair survives only if both its symbols do: with map
// {0, 2, none, 1} the pair (1, 3) becomes (2, 1), while (2, 1) goes because symbol 2 has no new
// index. Indexes beyond the map count as removed.
void ELF_SYMALIAS_TABLE::update_symbol_refs(const RECORD_MAP<unsigned long>& map) {
  max_state(0);
  const unsigned long none = ~0ul;
  ALIAS_MAP kept;
  for (const auto& p : alias_map_m) {
    unsigned long a = p.first < map.size() ? map[p.first] : none;
    unsigned long t = p.second < map.size() ? map[p.second] : none;
    if (a != none && t != none) kept.emplace_back(static_cast<uint32_t>(a), static_cast<uint32_t>(t));
  }
  alias_map_m.swap(kept);
}

// ================================================================ ELF_VX_FLAGS_TABLE

ELF_VX_FLAGS_TABLE::ELF_VX_FLAGS_TABLE(ELF_SECTION* section)
    : OF_STATE_MACHINE(section->ofile(), 0),
      section_m(section),
      section_table_m(section->elf_table()),
      data_m(&section->raw_data_map()) {}

ELF_FILE* ELF_VX_FLAGS_TABLE::efile() const { return section_m->efile(); }

int ELF_VX_FLAGS_TABLE::load() {
  // Only a section the file held has entries to read (one made since holds none yet).
  if (!ofile_m->loaded_from_file() || !section_m->read_from_file()) return 0;
  const char* invalid =
      "Invalid extended section flags format. All extended section flags will be ignored. Tool chain update "
      "recommended.";
  uint32_t size = data_m->size();
  if (size < 4) {
    ofile_m->set_error(OFE_WARNING, "%s", invalid);
    return -1;
  }
  data_m->seek(0);
  VXElf_Flagver v{};
  read_VXElf_Flagver(*data_m, v);
  if (v.major > 1 || v.minor > 0) {
    ofile_m->set_error(OFE_WARNING, "Unrecognized extended section flags format. All extended section flags will be ignored. "
                          "Orvidex update recommended.");
    return 0;
  }
  if (v.major < 1) {
    ofile_m->set_error(OFE_WARNING, "Obsolete extended section flags format. All extended section flags will be ignored. "
                          "Assembler update recommended.");
    return 0;
  }
  if (v.patch > 0)
    ofile_m->set_error(OFE_WARNING, "Updated extended section flags format. Some extended section flags may be ignored. Orvidex "
                          "update recommended.");
  // The fixed part takes 26 bytes: version at 0, sixteen bytes that are skipped, entry count at 20
  // and entry width at 24. The entries start at 26.
  if (size <= 25) {
    ofile_m->set_error(OFE_WARNING, "%s", invalid);
    return -1;
  }
  data_m->seek(20);
  uint32_t n = data_m->UINT32_read();
  uint32_t m = data_m->UINT16_read();
  // Multiplied in 64 bits so that a large count cannot wrap and pass the test. Ten entries of one
  // byte need 36 bytes.
  if (static_cast<uint64_t>(m) * n + 26 > section_m->section_header().sh_size ||
      static_cast<uint64_t>(m) * n + 26 > size) {
    ofile_m->set_error(OFE_WARNING, "%s", invalid);
    return -1;
  }
  if (m == 0) return 0;
  // Entries wider than a flags word keep their low 32 bits; entries past the last section are skipped.
  for (uint32_t i = 0; i < n; ++i) {
    // An entry wider than 8 bytes is stepped over whole to keep the next one aligned, and its
    // section gets flags 0.
    uint64_t value = m <= 8 ? data_m->UINT_read(static_cast<uint8_t>(m)) : 0;
    if (m > 8) data_m->seek(data_m->tell() + m);
    if (i < section_table_m->scnnum())
      if (ELF_SECTION* s = section_table_m->elf_section(i)) s->set_vx_flags(static_cast<uint32_t>(value));
  }
  return 0;
}

void ELF_VX_FLAGS_TABLE::save() {
  max_state(0);
  data_m->clear();
  data_m->set_endian(efile()->machine_endian() == 2 ? DATA_MAP::BIG : DATA_MAP::LITTLE);
  uint32_t type = efile()->vx_sh_flags_type();
  section_m->set_type(type ? type : SHT_VX_SH_FLAGS);
  VXElf_Flagver v{1, 0, 0, 0};
  write_VXElf_Flagver(*data_m, v);
  for (int i = 0; i < 16; ++i) data_m->UINT8_write(0);
  uint32_t n = 0, largest = 0;
  for (unsigned i = 0; i < section_table_m->scnnum(); ++i) {
    ELF_SECTION* s = section_table_m->elf_section(i);
    uint32_t f = s ? s->vx_flags() : 0;
    // The count ends at the last section with flags, and sections after it get no entry. Flags {0,
    // 0, 0x100, 0} give n = 3.
    if (f) n = i + 1;
    if (f > largest) largest = f;
  }
  uint32_t m = 0;
  // The width is the number of bytes the largest value needs: 0x100 takes 2, so three entries add
  // 6 bytes to the 26 of the header. With no flags at all the width is 0 and only the header is
  // written.
  for (uint32_t f = largest; f; f >>= 8) ++m;
  data_m->UINT32_write(n);
  data_m->UINT16_write(static_cast<uint16_t>(m));
  section_m->set_entsize(m);
  if (m == 0) return;
  for (unsigned i = 0; i < n; ++i) {
    ELF_SECTION* s = section_table_m->elf_section(i);
    VXElf_Shflag f{s ? s->vx_flags() : 0};
    write_VXElf_Shflag(*data_m, f, static_cast<uint8_t>(m));
  }
}

// These bytes last only until the lock, where save() clears the data and writes the whole table.
void ELF_VX_FLAGS_TABLE::format() {
  for (int i = 0; i < 16; ++i) data_m->UINT8_write(0);
}

int ELF_VX_FLAGS_TABLE::progress_to_state(int target) {
  // A state already reached does no work again, so repeating a request does not append bytes
  // twice.
  if (state() >= target) return 0;
  if (target == OF_STATE_LOCKED) save();
  if (target == OF_STATE_FORMATTED) format();
  return 0;
}

}  // namespace OFE
