/*
 * Gives relocation entries one interface over two record layouts and keeps a section's entries in
 * step with their raw image. Format version 1 uses reloc_m.r0, versions 2 and 3 use reloc_m.r1,
 * and the accessors choose at each call. The table creates entries from the image on demand;
 * locking loads them all, drops those without a type template, sorts the rest and writes the image
 * anew. From then on an edit also rewrites the entry's slot in the image. The type decides how
 * bytes 4 to 7 are read, so it must be known before they are used.
 */
#include "objfile/vxcoff/vxcoff_reloc.h"

#include <cstring>

#include "base/CONTAINERS/text_table.h"
#include "base/DATA_MAP/data_map.h"
#include "objfile/vxcoff/vxcoff_file.h"
#include "objfile/vxcoff/vxcoff_section.h"
#include "objfile/vxcoff/vxcoff_symbol.h"
#include "objfile/vxcoff/vxcoff_xml.h"

namespace OFE {

namespace {
// The symbol id of an internal relocation, as 32 bits even where unsigned long has 64.
const unsigned long ALL_ONES = 0xfffffffful;

bool has_flag(OF_RELOC_TYPE* t, uint32_t flag) { return (ofrt_flags(t) & flag) != 0; }
}  // namespace

// ================================================================ VXCOFF_RELOC

VXCOFF_RELOC::VXCOFF_RELOC(VXCOFF_RELOC_TABLE* table, unsigned id) : OF_RELOC(table, id) {
  std::memset(&reloc_m, 0, sizeof reloc_m);
  OALLOC<VXCOFF_RELOC>::oa_name_m = "VXCOFF_RELOC";
}

// The cast holds because alloc_reloc and the constructor only hand over a VXCOFF_RELOC_TABLE.
VXCOFF_RELOC_TABLE* VXCOFF_RELOC::vx_table() const { return static_cast<VXCOFF_RELOC_TABLE*>(reloc_table_m); }
VXCOFF_FILE* VXCOFF_RELOC::cfile() const { return vx_table()->cfile(); }
int VXCOFF_RELOC::version() const { return cfile()->format_version(); }

// Setters call this last, after the record has changed; called earlier, it would save the old
// value into the locked image.
void VXCOFF_RELOC::after_edit() {
  if (state() == OF_STATE_LOCKED) patch_raw_data();
}

unsigned long VXCOFF_RELOC::offset() {
  switch (version()) {
    case 1: return reloc_m.r0.r_vaddr;
    case 2:
    case 3: return reloc_m.r1.r_vaddr;
    default: return 0;
  }
}

unsigned long VXCOFF_RELOC::sym_id() {
  switch (version()) {
    // Sign extension turns a stored 0xffff into 0xffffffff, so version 1 matches ALL_ONES like the
    // later versions. The outer uint32_t cast stops a 64-bit unsigned long from extending further.
    case 1: return static_cast<uint32_t>(static_cast<int32_t>(reloc_m.r0.r_word.sym.r_symndx));
    case 2:
    case 3: return reloc_m.r1.r_word.r_symndx;
    default: return 0;
  }
}

uint16_t VXCOFF_RELOC::disp() {
  switch (version()) {
    case 1: return reloc_m.r0.r_word.sym.r_disp;
    case 2:
    case 3: return reloc_m.r1.r_disp;
    default: return 0;
  }
}

// Shares its bytes with the symbol and field forms. It returns them without checking the type, so
// the caller has to know that the value form applies.
unsigned long VXCOFF_RELOC::uval() {
  switch (version()) {
    case 1: return reloc_m.r0.r_word.r_uval;
    case 2:
    case 3: return reloc_m.r1.r_word.r_uval;
    default: return 0;
  }
}

unsigned long VXCOFF_RELOC::spc() { return uval(); }

unsigned VXCOFF_RELOC::field_wordsz() {
  switch (version()) {
    case 1: return reloc_m.r0.r_word.fld.r_wordsz;
    case 2:
    case 3: return reloc_m.r1.r_word.fld.r_wordsz;
    default: return 0;
  }
}

unsigned VXCOFF_RELOC::field_offset() {
  // Only field relocations store their own geometry; for the others these bytes hold a symbol
  // index or a value, so the base class answers.
  if (!is_fldrel()) return OF_RELOC::field_offset();
  switch (version()) {
    case 1: return reloc_m.r0.r_word.fld.r_offset;
    case 2:
    case 3: return reloc_m.r1.r_word.fld.r_offset;
    default: return 0;
  }
}

unsigned VXCOFF_RELOC::field_size() {
  if (!is_fldrel()) return OF_RELOC::field_size();
  switch (version()) {
    case 1: return reloc_m.r0.r_word.fld.r_fieldsz;
    case 2:
    case 3: return reloc_m.r1.r_word.fld.r_fieldsz;
    default: return 0;
  }
}

unsigned VXCOFF_RELOC::container_size() { return is_fldrel() ? field_wordsz() : OF_RELOC::container_size(); }

// Only the type number changes; bytes 4 to 7 stay and are from now on read in the new type's form.
// Set the type before the symbol, as set_symbol and set_internal do nothing unless the type is
// symbol-relative.
void VXCOFF_RELOC::set_type(OF_RELOC_TYPE* type) {
  max_state(1);
  type_m = type;
  uint16_t number = type ? static_cast<uint16_t>(type->number) : 0;
  if (version() == 1)
    reloc_m.r0.r_type = number;
  else
    reloc_m.r1.r_type = number;
  after_edit();
}

void VXCOFF_RELOC::set_offset(unsigned long v) {
  max_state(1);
  if (version() == 1)
    reloc_m.r0.r_vaddr = static_cast<uint32_t>(v);
  else
    reloc_m.r1.r_vaddr = static_cast<uint32_t>(v);
  // A new address can break the order by offset, so the table is told that it is no longer sorted.
  reloc_table_m->set_unsorted();
  after_edit();
}

void VXCOFF_RELOC::set_sym_id(unsigned long id) {
  max_state(1);
  // Version 1 keeps only the low 16 bits: ids up to 0x7fff read back unchanged, and ALL_ONES is
  // stored as -1 and reads back as ALL_ONES.
  if (version() == 1)
    reloc_m.r0.r_word.sym.r_symndx = static_cast<int16_t>(static_cast<uint16_t>(id));
  else
    reloc_m.r1.r_word.r_symndx = static_cast<uint32_t>(id);
  after_edit();
}

void VXCOFF_RELOC::set_uval(unsigned long v) {
  max_state(1);
  // In version 1 this overwrites both symbol index and displacement, which share the word; in the
  // later versions r_disp survives.
  if (version() == 1)
    reloc_m.r0.r_word.r_uval = static_cast<uint32_t>(v);
  else
    reloc_m.r1.r_word.r_uval = static_cast<uint32_t>(v);
  after_edit();
}

unsigned long VXCOFF_RELOC::scnrel_offset() {
  OF_SECTION* s = vx_table()->section_relocated();
  // Entries store addresses, not section offsets: with a load address of 0x8000, a stored 0x8010
  // gives 0x10. The cast keeps the difference to 32 bits.
  return static_cast<uint32_t>(offset() - (s ? s->load_addr() : 0));
}

void VXCOFF_RELOC::set_scnrel_offset(unsigned long v) {
  OF_SECTION* s = vx_table()->section_relocated();
  set_offset(v + (s ? s->load_addr() : 0));
}

bool VXCOFF_RELOC::is_internal() { return is_symrel() && sym_id() == ALL_ONES; }

void VXCOFF_RELOC::set_internal() {
  if (is_symrel()) set_sym_id(ALL_ONES);
}

OF_SYMBOL* VXCOFF_RELOC::symbol() {
  // The internal marker is no index into the symbol table, so it has to be caught before the
  // lookup.
  if (!is_symrel() || is_internal() || retired()) return nullptr;
  return cfile()->symbol_table()->symbol(static_cast<unsigned>(sym_id()));
}

void VXCOFF_RELOC::set_symbol(OF_SYMBOL* symbol) {
  // An id means something only within its own file's symbol table, so a symbol of another object
  // file is ignored.
  if (!is_symrel() || !symbol || symbol->ofile() != ofile()) return;
  set_sym_id(symbol->id());
}

// A relocation without a type is written in the value form, the form of a type without template.
int VXCOFF_RELOC::load(DATA_MAP& map) {
  // The order is fixed: the reader puts r_type into host order, the type is looked up from it, and
  // only then is the form known by which the other fields are swapped. An unsupported version
  // reads nothing and leaves the map where it was.
  const bool swap = cfile()->swap_control_data();
  switch (version()) {
    case 2:
    case 3:
      read_VXCoff_reloc1(map, reloc_m.r1, swap);
      type_m = cfile()->machine_reloc_type(reloc_m.r1.r_type);
      if (swap) swap_VXCoff_reloc1_fields(reloc_m.r1, is_fldrel());
      break;
    case 1:
      read_VXCoff_reloc0(map, reloc_m.r0, swap);
      type_m = cfile()->machine_reloc_type(reloc_m.r0.r_type);
      if (swap) swap_VXCoff_reloc0_fields(reloc_m.r0, is_symrel(), is_fldrel());
      break;
    default: break;
  }
  return 0;
}

int VXCOFF_RELOC::save(DATA_MAP& map) {
  const bool swap = cfile()->swap_control_data();
  switch (version()) {
    case 2:
    case 3: write_VXCoff_reloc1(map, reloc_m.r1, is_fldrel(), swap); break;
    case 1: write_VXCoff_reloc0(map, reloc_m.r0, is_symrel(), is_fldrel(), swap); break;
    default: break;
  }
  return 0;
}

void VXCOFF_RELOC::patch_raw_data() {
  max_state(1);
  if (retired()) return;
  DATA_MAP* image = vx_table()->raw_data();
  // The id serves as the slot number in the image: in version 2, entry 3 starts at byte 36.
  image->seek(static_cast<uint32_t>(id() * vx_table()->reloc_size()));
  save(*image);
}

void VXCOFF_RELOC::generate_text_info(TEXT_TABLE& out) {
  TEXT_TABLE t;
  int row = 0, col = 0;
  auto pair = [&](const char* label, const char* format, unsigned long v) {
    // A row holds two label and value pairs, that is four columns; the third pair opens a new row.
    if (col >= 4) {
      ++row;
      col = 0;
    }
    t.set_text(row, col++, "%s", label);
    t.set_text(row, col++, format, v);
  };
  OF_RELOC_TYPE* ty = type();
  const unsigned long tid = ofrt_template_id(ty);
  if (has_flag(ty, OFRT_IS_PUSHREL)) {
    // For 0x114 the value passes through int32_t, so 0xfffffffe prints as -2 even where long has
    // 64 bits.
    if (tid == 0x115)
      pair("Value:", "0x%08lx", uval());
    else if (tid == 0x114)
      pair("Value:", "%ld", static_cast<unsigned long>(static_cast<long>(static_cast<int32_t>(uval()))));
    else if (tid == 0x116)
      pair("PC Value:", "0x%08lx", spc());
  } else if (has_flag(ty, OFRT_IS_FLDREL)) {
    pair("Field Offset:", "%ld", field_offset());
    pair("Field Size:", "%ld", field_size());
    pair("Field Word Size:", "%ld", field_wordsz());
  } else if (has_flag(ty, OFRT_IS_MARKER) && has_flag(ty, OFRT_IS_CONST)) {
    pair("Size:", "%ld", uval());
  }
  // Tested apart from the chain above, so a displacement can follow any of its rows.
  if (has_flag(ty, OFRT_IS_DISP)) pair("Displacement:", "0x%04lx", disp());
  // Earlier rows of out must be taken over first, since the assignment replaces its content.
  t.append_rows(out);
  out = t;
  OF_RELOC::generate_text_info(out);
}

int VXCOFF_RELOC::save_xml(XMLGEN& xml) {
  OF_RELOC_TYPE* ty = type();
  xml.tag_begin(vxtag(VXT_RELOC_ENTRY));
  xml.tag_value(vxtag(VXT_RE_TYPE), r_type_name());
  xml.tag_value(vxtag(VXT_RE_VIRTUAL_ADDR), offset());
  if (is_symrel()) {
    if (is_internal())
      xml.tag_bflag(vxtag(VXT_RE_INTERNAL), true);
    else
      xml.tag_value(vxtag(VXT_RE_SYMBOL_RELATIVE), sym_name());
  }
  if (has_flag(ty, OFRT_IS_MATHREL)) xml.tag_bflag(vxtag(VXT_RE_MATH_RELATIVE), true);
  if (is_fldrel()) {
    xml.tag_value(vxtag(VXT_RE_OFFSET), static_cast<unsigned long>(field_offset()));
    xml.tag_value(vxtag(VXT_RE_FIELD_SIZE), static_cast<unsigned long>(field_size()));
    xml.tag_value(vxtag(VXT_RE_WORD_SIZE), static_cast<unsigned long>(field_wordsz()));
  }
  if (has_flag(ty, OFRT_IS_DISP)) xml.tag_value(vxtag(VXT_RE_DISP), static_cast<unsigned long>(disp()));
  // This and the next line write the same tag from the same word, so a type with both flags yields
  // it twice.
  if (has_flag(ty, OFRT_IS_CONST)) xml.tag_value(vxtag(VXT_RE_VALUE), uval());
  if (has_flag(ty, OFRT_IS_SPC)) xml.tag_value(vxtag(VXT_RE_VALUE), spc());
  xml.tag_end(vxtag(VXT_RELOC_ENTRY));
  return 0;
}

// ================================================================ VXCOFF_RELOC_TABLE

VXCOFF_RELOC_TABLE::VXCOFF_RELOC_TABLE(VXCOFF_SECTION* section, DATA_MAP* image)
    : OF_RELOC_TABLE(section->ofile(), image), section_m(section) {
  // The count comes from the section header; entries themselves are created later, when they are
  // loaded.
  relnum_m = static_cast<uint32_t>(section->section_header().nreloc());
}

VXCOFF_FILE* VXCOFF_RELOC_TABLE::cfile() const { return section_m->cfile(); }
OF_SECTION* VXCOFF_RELOC_TABLE::section_relocated() { return section_m; }
const char* VXCOFF_RELOC_TABLE::section_name() { return section_m->name(); }
OF_SYMBOL_TABLE* VXCOFF_RELOC_TABLE::reloc_symbol_table() { return cfile()->symbol_table(); }

unsigned long VXCOFF_RELOC_TABLE::reloc_size_in(int version) {
  switch (version) {
    case 1: return VXCOFF_RELOC0_SIZE;
    case 2:
    case 3: return VXCOFF_RELOC1_SIZE;
    default: return 0;
  }
}

unsigned long VXCOFF_RELOC_TABLE::reloc_size() {
  unsigned long n = reloc_size_in(cfile()->format_version());
  // A size of 0 means an unsupported version; the check runs, but the caller still receives 0.
  if (n == 0) cfile()->check_format_version();
  return n;
}

OF_RELOC* VXCOFF_RELOC_TABLE::alloc_reloc(unsigned id) { return new VXCOFF_RELOC(this, id); }

void VXCOFF_RELOC_TABLE::load_reloc_into_mem(unsigned i) {
  if (!ofile_m->loaded_from_file() || i >= relnum_m) return;
  relocs_m.set_min_size(relnum_m);
  // An entry already in memory stays, so loading again neither discards edits nor replaces the
  // object.
  if (relocs_m[i]) return;
  // Seeking by index lets entries be loaded in any order.
  data_m->seek(static_cast<uint32_t>(i * reloc_size()));
  VXCOFF_RELOC* r = static_cast<VXCOFF_RELOC*>(alloc_reloc(i));
  r->load(*data_m);
  relocs_m[i] = r;
}

void VXCOFF_RELOC_TABLE::load_all_relocs_into_mem() {
  if (!ofile_m->loaded_from_file()) return;
  for (unsigned i = 0; i < relnum_m; ++i) load_reloc_into_mem(i);
  // An image rebuilt at the lock is the only copy of the entries: it stays.
  if (!modified() && !data_m->modified()) data_m->unload();
}

int VXCOFF_RELOC_TABLE::progress_to_state(int target) {
  // A state already reached is not entered again, so the image is not rebuilt by a repeated
  // request.
  if (state() >= target) return 0;
  if (target == 1) lock_reloc_table();
  return 0;
}

// Loading has to come before clear, because the entries are read from the very image that is
// emptied. The byte order is saved around clear and set again for the rewrite.
void VXCOFF_RELOC_TABLE::lock_reloc_table() {
  max_state(0);
  load_all_relocs_into_mem();
  int endian = data_m->get_endian();
  data_m->clear();
  data_m->set_endian(endian);
  // Entries without a template (unknown type numbers, or no type at all) cannot be written back.
  for (unsigned i = 0; i < relnum_m; ++i) {
    OF_RELOC* r = reloc(i);
    if (!r || !r->type() || !r->type()->templ) delete_reloc(i);
  }
  purge_deleted_relocs();
  // Sorting precedes writing, so the image gets the entries in their final order. They are written
  // back to back from position 0, giving the fixed spacing that patch_raw_data computes with.
  sort_relocs();
  data_m->seek(0);
  for (unsigned i = 0; i < relnum_m; ++i)
    if (VXCOFF_RELOC* r = vx_reloc(i)) r->save(*data_m);
}

int VXCOFF_RELOC_TABLE::save_xml(XMLGEN& xml) {
  // Without entries the enclosing tag is left out altogether.
  if (relnum() == 0) return 0;
  xml.tag_begin(vxtag(VXT_RELOCATIONS));
  for (unsigned i = 0; i < relnum(); ++i)
    if (VXCOFF_RELOC* r = vx_reloc(i)) r->save_xml(xml);
  xml.tag_end(vxtag(VXT_RELOCATIONS));
  return 0;
}

}  // namespace OFE
