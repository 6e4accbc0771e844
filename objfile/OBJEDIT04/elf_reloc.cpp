/*
 * Holds relocation entries in memory and carries them to and from a section's raw bytes. The table
 * works out its entry size and count from the section, creates entries on demand, and each entry
 * decodes itself with load() and encodes itself with save(), in the Rel or Rela form the section's
 * type calls for. Locking the table loads what is still unread, removes entries that cannot stay,
 * and rewrites the raw bytes from the entries. After that, an edit to an entry must also patch its
 * bytes, which the setters do through after_edit().
 */
#include "objfile/OBJEDIT04/elf_reloc.h"

#include <cstring>

#include "base/CONTAINERS/text_table.h"
#include "base/DATA_MAP/data_map.h"
#include "base/XML/xmlgen.h"
#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/elf_section.h"
#include "objfile/OBJEDIT04/elf_symbol.h"
#include "objfile/OBJEDIT04/of_journal.h"
#include "objfile/OBJEDIT04/of_xmltags.h"

namespace OFE {

namespace {
}  // namespace

// ================================================================ ELF_RELOC

ELF_RELOC::ELF_RELOC(ELF_RELOC_TABLE* table, unsigned id) : OF_RELOC(table, id) {}

ELF_RELOC_TABLE* ELF_RELOC::elf_table() const { return static_cast<ELF_RELOC_TABLE*>(reloc_table_m); }
ELF_FILE* ELF_RELOC::efile() const { return elf_table()->efile(); }
bool ELF_RELOC::is_rel() { return elf_table()->section()->rel_type(); }
bool ELF_RELOC::is_rela() { return elf_table()->section()->rela_type(); }

// Before the lock nothing needs doing, since lock_reloc_table() writes every entry from its
// fields. Once locked, the raw bytes are already made, and without this patch the edit would not
// reach them.
void ELF_RELOC::after_edit() {
  if (state() == OF_STATE_LOCKED) patch_raw_data();
}

void ELF_RELOC::set_type(OF_RELOC_TYPE* type) {
  max_state(1);
  if (!is_rel() && !is_rela()) return;
  type_m = type;
  // Replaces the type bits and keeps the symbol index. A null type stores number 0 and leaves the
  // entry typeless, which lock_reloc_table() either removes or refuses.
  r_info_m = ELF32_R_INFO(ELF32_R_SYM(r_info_m), type ? static_cast<uint32_t>(type->number) : 0);
  after_edit();
}

void ELF_RELOC::set_offset(unsigned long v) {
  max_state(1);
  if (!is_rel() && !is_rela()) return;
  r_offset_m = static_cast<uint32_t>(v);
  // The offset is now the caller's, so drop_relocs_past_end() checks this entry even when the
  // target section kept its size.
  placed_by_file_m = false;
  // A changed offset may put the entry out of order among its neighbours.
  reloc_table_m->set_unsorted();
  after_edit();
}

void ELF_RELOC::set_sym_id(unsigned long id) {
  max_state(1);
  if (!is_rel() && !is_rela()) return;
  // Keeps the type bits: setting symbol 7 on 0x00000502 gives 0x00000702.
  r_info_m = ELF32_R_INFO(static_cast<uint32_t>(id), ELF32_R_TYPE(r_info_m));
  after_edit();
}

OF_SYMBOL* ELF_RELOC::symbol() {
  // Index 0 is the ELF way of saying "no symbol", so it is never looked up.
  if (!carries_symbol_index() || sym_id() == 0 || retired()) return nullptr;
  ELF_SYMBOL_TABLE* st = elf_table()->symbol_table();
  return st ? st->symbol(static_cast<unsigned>(sym_id())) : nullptr;
}

void ELF_RELOC::set_symbol(OF_SYMBOL* symbol) {
  if (!is_symrel() || !symbol) return;
  ELF_SYMBOL_TABLE* st = elf_table()->symbol_table();
  // A symbol index has meaning only within the table the section links to. A symbol from another
  // table is ignored, as its id would name an unrelated symbol here.
  if (!st || symbol->symbol_table() != st) return;
  set_sym_id(symbol->id());
}

bool ELF_RELOC::offset_is_scnrel() {
  int t = efile()->file_type();
  return t == 2 || t == 3;
}

unsigned long ELF_RELOC::scnrel_offset() {
  if (offset_is_scnrel()) return offset();
  OF_SECTION* s = elf_table()->section_relocated();
  return static_cast<uint32_t>(offset() - (s ? s->run_addr() : 0));
}

void ELF_RELOC::set_scnrel_offset(unsigned long v) {
  if (!offset_is_scnrel()) {
    OF_SECTION* s = elf_table()->section_relocated();
    v += s ? s->run_addr() : 0;
  }
  set_offset(v);
}

void ELF_RELOC::set_internal() { ofile()->set_error(OFE_ILLEGAL, "ELF relocation entries cannot be made internal"); }

// The section's type picks the record form. For a section that is neither Rel nor Rela the entry
// keeps its fields and is not marked as placed by the file.
void ELF_RELOC::load(DATA_MAP& data) {
  bool swap = ofile()->swap_control_data();
  if (is_rela()) {
    Elf32_Rela r{};
    read_Elf32_Rela(data, r, swap);
    r_offset_m = r.r_offset;
    r_info_m = r.r_info;
    r_addend_m = r.r_addend;
  } else if (is_rel()) {
    Elf32_Rel r{};
    read_Elf32_Rel(data, r, swap);
    r_offset_m = r.r_offset;
    r_info_m = r.r_info;
  } else {
    return;
  }
  // Lets drop_relocs_past_end() tell an offset that came with the file from one the caller set;
  // set_offset() clears it.
  placed_by_file_m = true;
  read_index_m = static_cast<uint32_t>(id());
  // Needs r_info_m from above, as the type number is taken from it. The number stays in r_info_m
  // whatever the lookup returns.
  type_m = ofile()->machine_reloc_type(static_cast<unsigned long>(ELF32_R_TYPE(r_info_m)));
}

void ELF_RELOC::save(DATA_MAP& data) {
  bool swap = ofile()->swap_control_data();
  if (is_rela()) {
    Elf32_Rela r{r_offset_m, r_info_m, r_addend_m};
    write_Elf32_Rela(data, r, swap);
  } else if (is_rel()) {
    Elf32_Rel r{r_offset_m, r_info_m};
    write_Elf32_Rel(data, r, swap);
  }
}

// The base class keeps its own fields; a field added to this class has to join the list below to
// be kept with them.
void ELF_RELOC::keep_in(OF_JOURNAL& journal) {
  OF_RELOC::keep_in(journal);
  journal.keep(r_offset_m, r_info_m, r_addend_m, placed_by_file_m, read_index_m);
}

void ELF_RELOC::patch_raw_data() {
  max_state(1);
  if (retired()) return;
  DATA_MAP* d = reloc_table_m->raw_data();
  // The entry's place follows from its id: id 3 with 12-byte entries is written at byte 36.
  d->seek(static_cast<uint32_t>(id() * reloc_table_m->reloc_size()));
  save(*d);
}

void ELF_RELOC::generate_text_info(TEXT_TABLE& out) {
  if (is_rela()) {
    TEXT_TABLE t;
    t.set_text(0, 0, "Addend:");
    // The cast to 32 bits comes first, so that an addend of -4 prints as 0xfffffffc even where
    // long has 64 bits.
    t.set_text(0, 1, "0x%08lx", static_cast<unsigned long>(static_cast<uint32_t>(r_addend_m)));
    t.append_rows(out);
    out = t;
  }
  OF_RELOC::generate_text_info(out);
}

int ELF_RELOC::save_xml(XMLGEN& xml) {
  xml.tag_begin(xml_tag(XT_ELF32_RELOC));
  xml.tag_value(xml_tag(XT_R_TYPE), r_type_name());
  xml.tag_value(xml_tag(XT_R_OFFSET), static_cast<unsigned long>(r_offset_m));
  // The symbol elements appear only for a relocation that refers to a symbol.
  if (is_symrel()) {
    xml.tag_value(xml_tag(XT_R_SYM), sym_id());
    xml.tag_value(xml_tag(XT_R_SYM_STRING), sym_name());
  }
  if (is_rela()) xml.tag_value(xml_tag(XT_R_ADDEND), static_cast<unsigned long>(static_cast<uint32_t>(r_addend_m)));
  xml.tag_end(xml_tag(XT_ELF32_RELOC));
  return 0;
}

// ================================================================ ELF_RELOC_TABLE

ELF_RELOC_TABLE::ELF_RELOC_TABLE(ELF_SECTION* section)
    : OF_RELOC_TABLE(section->ofile(), &section->raw_data_map()), section_m(section) {
  // The section type decides first. The name is consulted only when the type is neither Rel nor
  // Rela, so a section typed Rel but named ".rela.x" still gets 8-byte records.
  uint32_t record = section->rela_type() || (!section->rel_type() && std::strncmp(section->name(), ".rela", 5) == 0)
                        ? ELF32_RELA_SIZE
                        : ELF32_REL_SIZE;
  reloc_size_m = section->table_entry_size(record, "relocation section");
  // Whole entries only: 125 bytes at 12 bytes each count as 10, and the remaining 5 bytes form no
  // entry.
  relnum_m = static_cast<uint32_t>(section->size() / reloc_size_m);
  // The entries the table starts with came from the file (a section made anew starts empty).
  if (ofile_m->loaded_from_file()) loaded_relnum_m = relnum_m;
}

ELF_FILE* ELF_RELOC_TABLE::efile() const { return section_m->efile(); }
const char* ELF_RELOC_TABLE::section_name() { return section_m->name(); }
bool ELF_RELOC_TABLE::has_dyn_reloc() const { return section_m->in_dynamic_db(); }

void ELF_RELOC_TABLE::keep_in(OF_JOURNAL& journal) {
  OF_RELOC_TABLE::keep_in(journal);
  journal.keep(reloc_size_m);
}

// Reads sh_info as the index of the section the entries apply to. An index outside the section
// table gives null, so callers have to test the result.
OF_SECTION* ELF_RELOC_TABLE::section_relocated() {
  ELF_SECTION_TABLE* table = section_m->elf_table();
  uint32_t info = section_m->sh_info();
  return info < table->scnnum() ? table->elf_section(info) : nullptr;
}

ELF_SYMBOL_TABLE* ELF_RELOC_TABLE::symbol_table() {
  ELF_SECTION_TABLE* table = section_m->elf_table();
  uint32_t link = section_m->sh_link();
  if (link == 0) return nullptr;  // the dynamic linking information is not modelled here
  // The linked section may be missing or lie outside the table; both cases end as a null symbol
  // table.
  ELF_SECTION* s = link < table->scnnum() ? table->elf_section(link) : nullptr;
  return s ? s->symbol_table_api() : nullptr;
}

OF_SYMBOL_TABLE* ELF_RELOC_TABLE::reloc_symbol_table() { return symbol_table(); }

OF_RELOC* ELF_RELOC_TABLE::alloc_reloc(unsigned id) { return new ELF_RELOC(this, id); }

void ELF_RELOC_TABLE::load_reloc_into_mem(unsigned i) {
  if (!ofile_m->loaded_from_file() || i >= relnum_m) return;
  // The array must reach relnum_m slots before any of them is indexed.
  relocs_m.set_min_size(relnum_m);
  // An entry already in memory may carry edits, so it is not read again from the raw bytes.
  if (relocs_m[i]) return;
  ELF_RELOC* r = static_cast<ELF_RELOC*>(alloc_reloc(i));
  data_m->seek(static_cast<uint32_t>(i * reloc_size_m));
  r->load(*data_m);
  relocs_m[i] = r;
}

void ELF_RELOC_TABLE::load_all_relocs_into_mem() {
  if (!ofile_m->loaded_from_file()) return;
  for (unsigned i = 0; i < relnum_m; ++i) load_reloc_into_mem(i);
  // The raw bytes are let go only while neither the table nor the bytes have changed.
  if (!modified_m && !data_m->modified()) data_m->unload();
}

int ELF_RELOC_TABLE::lock_reloc_table() {
  max_state(0);
  // Must come before the raw bytes are cleared further down, as an entry not yet loaded exists
  // only there.
  load_all_relocs_into_mem();
  // Every entry whose type number the file carries is written back, whether the machine has a
  // template for the type or not (dynamic, TLS and GOT relocations have none, and the loader and
  // the linker still need them). Only entries without a type go: with the count the caller edited;
  // else they would be lost on the way to the file, and the lock is refused before any goes.
  auto typeless = [this](unsigned i) {
    OF_RELOC* r = reloc(i);
    return !r || !r->type() || r->type() == &OFR_INVALID;
  };
  unsigned long lost = 0, first = relnum_m;
  for (unsigned i = 0; i < relnum_m; ++i)
    if (typeless(i) && !is_deleted(i) && lost++ == 0) first = i;
  // With 10 entries loaded and one of them typeless, 9 would remain, which is below 10, and the
  // lock fails. If the caller edited the count, the same entry is dropped instead.
  if (lost && !count_edited_m && relnum_m - lost < loaded_relnum_m) {
    ofile_m->set_error(OFE_INTERNAL,
                       "relocation section \"%s\" lost %lu of its %lu entries on the way to the file: relocation %lu "
                       "(at 0x%08lx) has no type",
                       section_m->name(), lost, static_cast<unsigned long>(loaded_relnum_m), first,
                       reloc(static_cast<unsigned>(first)) ? reloc(static_cast<unsigned>(first))->offset() : 0ul);
    return -1;
  }
  for (unsigned i = 0; i < relnum_m; ++i)
    if (typeless(i)) mark_deleted(i);
  // Runs after the typeless entries are marked, so that they are skipped, and before the purge,
  // which then removes both kinds together.
  drop_relocs_past_end();
  purge_deleted_relocs();
  // The relocations of a linked file keep their order: its loader relies on it (the relative
  // relocations first, as DT_RELCOUNT counts them; the PLT relocations in the order of the PLT slots
  // that name them by position).
  if (ofile_m->file_type() != 2 && ofile_m->file_type() != 3) sort_relocs();
  // By now relnum_m and the order of the entries are final, so each index gives the entry's place
  // in the new data.
  data_m->clear();
  for (unsigned i = 0; i < relnum_m; ++i)
    if (ELF_RELOC* r = elf_reloc(i)) {
      data_m->seek(static_cast<uint32_t>(i * reloc_size_m));
      r->save(*data_m);
    }
  // Where an entry's stride is longer than the record written, the last write stops short of the
  // full table; this extends the data to cover it.
  if (data_m->size() < relnum_m * reloc_size_m) data_m->set_min_size(relnum_m * reloc_size_m);
  section_m->set_entsize(reloc_size_m);
  return 0;
}

void ELF_RELOC_TABLE::drop_relocs_past_end() {
  if (section_m->in_dynamic_db()) return;
  ELF_SECTION* target = section_m->sh_info() ? static_cast<ELF_SECTION*>(section_relocated()) : nullptr;
  // Without a target there is no end to measure against, so the entries are left as they are.
  if (!target || target == section_m) return;
  // A section that shrank (or was made here) leaves relocations behind, and an entry the caller
  // added or moved may lie past the end; an entry the file already held past the end of a section
  // that kept its size is the file's to keep.
  uint64_t size = target->size_in_octets();
  bool shrank = !target->read_from_file() || size < target->loaded_size();
  bool linked = efile()->file_type() == 2 || efile()->file_type() == 3;
  for (unsigned i = 0; i < relnum_m; ++i) {
    ELF_RELOC* r = elf_reloc(i);
    if (!r || is_deleted(i) || (!shrank && r->placed_by_file())) continue;
    // In a linked file r_offset is a memory address, so the section's address is taken off first;
    // in other files it is already counted from the section's start.
    uint64_t at = r->offset() - (linked ? target->run_addr() : 0);
    // Turns bits into bytes, with at least one byte for small or unsized fields. In a section of
    // 0x100 bytes a 32-bit field at 0xfc ends at 0x100 and stays, while one at 0xfe ends at 0x102
    // and goes.
    uint64_t width = r->container_size() >= 8 ? r->container_size() / 8 : 1;
    if (at + width <= size) continue;
    ofile_m->set_error(OFE_WARNING,
                       "the relocation at offset 0x%08lx in section \"%s\" lies past the end of section \"%s\" (0x%lx "
                       "bytes); it is deleted",
                       r->offset(), section_m->name(), target->name(), static_cast<unsigned long>(size));
    delete_reloc(i);
  }
}

// Only the step to the locked state does any work. Any other target reports success, as does a
// state already reached.
int ELF_RELOC_TABLE::progress_to_state(int target) {
  if (state() >= target) return 0;
  if (target == OF_STATE_LOCKED) return lock_reloc_table();
  return 0;
}

int ELF_RELOC_TABLE::save_xml(XMLGEN& xml) {
  xml.tag_begin(xml_tag(XT_SECTION_TABLE_SECTION_RELOCATIONS));
  int result = 0;
  for (unsigned i = 0; i < relnum(); ++i)
    if (ELF_RELOC* r = elf_reloc(i)) result |= r->save_xml(xml);
  xml.tag_end(xml_tag(XT_SECTION_TABLE_SECTION_RELOCATIONS));
  return result;
}

}  // namespace OFE
