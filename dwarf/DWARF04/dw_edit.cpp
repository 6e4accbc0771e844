// The DWARF editor: section tables, models made on first use, errors, section names and the
// services the section models share.
#include "dwarf/DWARF04/dw_edit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/CONTAINERS/text_table.h"
#include "base/DIAG/user_msg_api.h"
#include "dwarf/DWARF04/dw_abbrev.h"
#include "dwarf/DWARF04/dw_frame.h"
#include "dwarf/DWARF04/dw_info.h"
#include "dwarf/DWARF04/dw_line.h"
#include "dwarf/DWARF04/dw_loc.h"
#include "dwarf/DWARF04/dw_macinfo.h"
#include "dwarf/DWARF04/dw_str.h"
#include "objfile/OBJEDIT04/object_file.h"
#include "objfile/OBJEDIT04/of_group.h"
#include "objfile/OBJEDIT04/of_reloc.h"
#include "objfile/OBJEDIT04/of_section.h"
#include "objfile/OBJEDIT04/of_symbol.h"
#include "objfile/vxcoff/vxcoff_reloc.h"

namespace DWE {

using OFE::OF_RELOC;
using OFE::OF_SECTION;
using OFE::OF_SECTION_TABLE;

namespace {

// The section names, alphabetically; kind_name picks a kind's entry.
const char* const kSectionNames[DWK_COUNT] = {
    ".debug_abbrev", ".debug_aranges", ".debug_frame",    ".debug_info",   ".debug_line", ".debug_loc",
    ".debug_macinfo", ".debug_pubnames", ".debug_pubtypes", ".debug_ranges", ".debug_str"};
// Entry of kSectionNames for each kind, in kind order.
const int kKindNameIndex[DWK_COUNT] = {0, 3, 4, 2, 5, 9, 1, 7, 8, 10, 6};

// The message of the first recorded error, shared by all editors.
char error_buffer[4095];

// The store is made on the first call and never deleted, so no static destructor frees its strings
// at exit. The pointers that alloc_string hands out may be held by section names until the program
// ends.
STR_STORAGE* string_store() {
  static STR_STORAGE* store = new STR_STORAGE();
  return store;
}

}  // namespace

// A null file is reported through the global message object, not through set_error, and the editor
// still gets built with empty tables. In that state load returns 0 and is_big_endian answers
// false, but services that use ofile_m directly need a real file.
DWARF_EDITOR::DWARF_EDITOR(OFE::OBJECT_FILE* ofile) : ofile_m(ofile) {
  if (!ofile) {
    USER_MSG::get_umsg_obj()->error(
        "A non-NULL OBJECT_FILE pointer must be specified to create a DWARF_EDITOR object");
    return;
  }
  // True for any format but VX-COFF; the member's default of true stays in force when the
  // constructor returned early.
  cu_relative_refs_m = ofile->format() != OFE::OFF_VXCOFF;
}

DWARF_EDITOR::~DWARF_EDITOR() {
  // Line and macro units refer to the compile units, and the entry trees to the other models: they
  // go first, then the entries themselves.
  for (int kind : {DWK_LINE, DWK_MACINFO, DWK_INFO})
    for (DW_SECTION* r : tables_m[kind]) destroy_model(r);
  // This list and dies_m both hold plain pointers to entries. Only dies_m, filled by adopt_die,
  // owns them, so the list is just emptied before the entries are deleted.
  loaded_dies_m.clear();
  for (DW_INFO_DIE* d : dies_m) delete d;
  dies_m.clear();
  // The second pass visits the line, macro and info records again; their model pointers are null
  // by now, so destroy_model returns at once and only the record itself is deleted. The models of
  // the other kinds go here, after the entries that refer to them.
  for (int kind = 0; kind < DWK_COUNT; ++kind) {
    for (DW_SECTION* r : tables_m[kind]) {
      destroy_model(r);
      delete r;
    }
    tables_m[kind].clear();
  }
  // The flags may never have been made; deleting a null pointer does nothing.
  delete disp_flags_m;
}

// The model is kept as a void pointer, so the kind alone decides which destructor runs. The type
// in each case must be the one that the kind's debug_ accessor passes to model; a new kind with a
// model needs a case here as well, or its model is dropped without being deleted.
void DWARF_EDITOR::destroy_model(DW_SECTION* r) {
  if (!r->model) return;
  switch (r->kind) {
    case DWK_ABBREV: delete static_cast<DW_ABBREV*>(r->model); break;
    case DWK_INFO:
      addr_ranges_m.clear();  // the ranges belong to the units
      delete static_cast<DW_INFO*>(r->model);
      break;
    case DWK_LINE: delete static_cast<DW_LINE*>(r->model); break;
    case DWK_LOC: delete static_cast<DW_LOC*>(r->model); break;
    case DWK_RANGES: delete static_cast<DW_RANGES*>(r->model); break;
    case DWK_STR: delete static_cast<DW_STR*>(r->model); break;
    case DWK_MACINFO: delete static_cast<DW_MACINFO*>(r->model); break;
    case DWK_FRAME: delete static_cast<DW_FRAME*>(r->model); break;
    default: break;  // the lookup kinds keep a code section there, not a model
  }
  // The cleared pointer makes a repeated call harmless, which the two passes of the destructor
  // rely on.
  r->model = nullptr;
}

namespace {

// The separators of subsection names, in the order they are tried.
const char* const kSeparators[] = {":", "$$$"};

}  // namespace

// Works in two passes over the DWARF sections: the first finds the separator, the second needs it
// to sort names into kinds. Records are appended without clearing the tables, so it is meant to
// run once per editor. Both paths return 0, and a missing file or section table simply leaves the
// tables empty.
int DWARF_EDITOR::load() {
  if (!ofile_m) return 0;
  OF_SECTION_TABLE* table = ofile_m->section_table();
  const unsigned n = table ? table->scnnum() : 0;
  std::vector<OF_SECTION*> dwarf;
  for (unsigned i = 0; i < n; ++i) {
    OF_SECTION* s = table->section(i);
    if (s && !table->is_deleted(s) && s->is_dwarf()) dwarf.push_back(s);
  }
  // The separator of subsection names: the one the file's own info subsections use.
  if (!subsection_separator_m) {
    const char* info = kind_name(DWK_INFO);
    const size_t base = std::strlen(info);
    for (OF_SECTION* s : dwarf) {
      const char* name = s->name();
      // Only a name longer than .debug_info can show a separator. For .debug_info$$$f the text
      // after the first 11 characters is $$$f, which fails against the colon and matches the
      // second candidate.
      if (std::strncmp(name, info, base) != 0 || std::strlen(name) <= base) continue;
      for (const char* candidate : kSeparators)
        if (std::strncmp(name + base, candidate, std::strlen(candidate)) == 0) {
          subsection_separator_m = candidate;
          break;
        }
      // The first longer info name ends the search, whether or not a candidate matched it.
      break;
    }
  }
  // Without an info subsection to learn from, the colon is used, so the separator is set for the
  // name building and matching that follow.
  if (!subsection_separator_m) subsection_separator_m = kSeparators[0];
  // A section is of a kind when its name is the kind's name, alone or followed by the separator and
  // a suffix: .debug_info:f is an info section, .debug_line_str and .debug_loclists are none.
  const size_t sep = std::strlen(subsection_separator_m);
  for (OF_SECTION* s : dwarf) {
    // Rewinds the section's data map, including that of a DWARF section that then fits no kind.
    s->raw_data_map().seek(0);
    const char* name = s->name();
    for (int kind = 0; kind < DWK_COUNT; ++kind) {
      const char* kname = kind_name(kind);
      const size_t len = std::strlen(kname);
      if (std::strncmp(name, kname, len) != 0) continue;
      if (name[len] != '\0' && std::strncmp(name + len, subsection_separator_m, sep) != 0) continue;
      DW_SECTION* r = new DW_SECTION();
      r->kind = kind;
      r->section = s;
      tables_m[kind].push_back(r);
      // A section gets one record at most. A DWARF section whose name fits no kind gets none and
      // stays out of the tables.
      break;
    }
  }
  return 0;
}

// ---------------------------------------------------------------- section tables

unsigned DWARF_EDITOR::section_count(int kind) const {
  // An unknown kind counts as having no sections. section_record depends on this: any index then
  // fails its bound check before tables_m is indexed with the bad kind.
  return kind >= 0 && kind < DWK_COUNT ? static_cast<unsigned>(tables_m[kind].size()) : 0;
}

DWARF_EDITOR::DW_SECTION* DWARF_EDITOR::section_record(int kind, unsigned index) const {
  return index < section_count(kind) ? tables_m[kind][index] : nullptr;
}

OF_SECTION* DWARF_EDITOR::section(int kind, unsigned index) const {
  DW_SECTION* r = section_record(kind, index);
  return r ? r->section : nullptr;
}

const char* DWARF_EDITOR::kind_name(int kind) {
  // The names are stored alphabetically but kinds are numbered otherwise, so the lookup takes two
  // steps: DWK_LINE is 2, kKindNameIndex[2] is 4, and kSectionNames[4] is .debug_line.
  return kind >= 0 && kind < DWK_COUNT ? kSectionNames[kKindNameIndex[kind]] : ".debug_unknown";
}

bool DWARF_EDITOR::is_big_endian() const { return ofile_m && ofile_m->machine_endian() == 2; }

// Makes the model on first request and keeps it in the record, so later calls return the same
// object. T must be the class destroy_model deletes for this kind, since the cast from void is
// unchecked. The lookup kinds must not come here, because their model field can hold a code
// section.
template <class T> T* DWARF_EDITOR::model(int kind, unsigned index) {
  DW_SECTION* r = section_record(kind, index);
  if (!r) return nullptr;
  if (!r->model) r->model = new T(this, r->section);
  return static_cast<T*>(r->model);
}

// Finds the record by section identity, not by name, and makes the model only for the one that
// matches.
template <class T> T* DWARF_EDITOR::model_for(int kind, OF_SECTION* section) {
  if (!section) return nullptr;
  for (unsigned i = 0; i < section_count(kind); ++i)
    if (tables_m[kind][i]->section == section) return model<T>(kind, i);
  return nullptr;
}

DW_ABBREV* DWARF_EDITOR::debug_abbrev(unsigned i) { return model<DW_ABBREV>(DWK_ABBREV, i); }
DW_INFO* DWARF_EDITOR::debug_info(unsigned i) { return model<DW_INFO>(DWK_INFO, i); }
DW_LINE* DWARF_EDITOR::debug_line(unsigned i) { return model<DW_LINE>(DWK_LINE, i); }
DW_LOC* DWARF_EDITOR::debug_loc(unsigned i) { return model<DW_LOC>(DWK_LOC, i); }
DW_RANGES* DWARF_EDITOR::debug_ranges(unsigned i) { return model<DW_RANGES>(DWK_RANGES, i); }
DW_STR* DWARF_EDITOR::debug_str(unsigned i) { return model<DW_STR>(DWK_STR, i); }
DW_MACINFO* DWARF_EDITOR::debug_macinfo(unsigned i) { return model<DW_MACINFO>(DWK_MACINFO, i); }
DW_FRAME* DWARF_EDITOR::debug_frame(unsigned i) { return model<DW_FRAME>(DWK_FRAME, i); }

DW_ABBREV* DWARF_EDITOR::abbrev_for(OF_SECTION* s) { return model_for<DW_ABBREV>(DWK_ABBREV, s); }
DW_INFO* DWARF_EDITOR::info_for(OF_SECTION* s) { return model_for<DW_INFO>(DWK_INFO, s); }
DW_LOC* DWARF_EDITOR::loc_for(OF_SECTION* s) { return model_for<DW_LOC>(DWK_LOC, s); }
DW_RANGES* DWARF_EDITOR::ranges_for(OF_SECTION* s) { return model_for<DW_RANGES>(DWK_RANGES, s); }
DW_STR* DWARF_EDITOR::str_for(OF_SECTION* s) { return model_for<DW_STR>(DWK_STR, s); }

// The new record goes to the end of its table. The new_debug_ methods count on that when they ask
// for the model at index count minus one. The kind must be a valid one, as it is used as an index
// unchecked.
DWARF_EDITOR::DW_SECTION* DWARF_EDITOR::add_section_record(int kind, OF_SECTION* section, void* model) {
  DW_SECTION* r = new DW_SECTION();
  r->kind = kind;
  r->section = section;
  r->model = model;
  tables_m[kind].push_back(r);
  return r;
}

DWARF_EDITOR::DW_SECTION* DWARF_EDITOR::new_section_record(int kind, const char* suffix) {
  OF_SECTION* s = ofile_m->section_table()->new_section(build_section_name(kind, suffix));
  // The record starts without a model; the debug_ accessor called next by the new_debug_ methods
  // creates it. When the file gives no section, no record is added and the table keeps its size.
  return s ? add_section_record(kind, s, nullptr) : nullptr;
}

DW_ABBREV* DWARF_EDITOR::abbrev_for_suffix(const char* suffix) {
  const std::string name = build_section_name(DWK_ABBREV, suffix);
  for (unsigned i = 0; i < abbrevnum(); ++i)
    if (name == section(DWK_ABBREV, i)->name()) return debug_abbrev(i);
  return new_debug_abbrev(suffix);
}

DW_STR* DWARF_EDITOR::str_for_suffix(const char* suffix) {
  const std::string name = build_section_name(DWK_STR, suffix);
  for (unsigned i = 0; i < strnum(); ++i)
    if (name == section(DWK_STR, i)->name()) return debug_str(i);
  return new_debug_str(suffix);
}

DW_ABBREV* DWARF_EDITOR::new_debug_abbrev(const char* suffix) {
  return new_section_record(DWK_ABBREV, suffix) ? debug_abbrev(abbrevnum() - 1) : nullptr;
}
DW_INFO* DWARF_EDITOR::new_debug_info(const char* suffix) {
  return new_section_record(DWK_INFO, suffix) ? debug_info(infonum() - 1) : nullptr;
}
DW_LINE* DWARF_EDITOR::new_debug_line(const char* suffix) {
  return new_section_record(DWK_LINE, suffix) ? debug_line(linenum() - 1) : nullptr;
}
DW_LOC* DWARF_EDITOR::new_debug_loc(const char* suffix) {
  return new_section_record(DWK_LOC, suffix) ? debug_loc(locnum() - 1) : nullptr;
}
DW_RANGES* DWARF_EDITOR::new_debug_ranges(const char* suffix) {
  return new_section_record(DWK_RANGES, suffix) ? debug_ranges(rangesnum() - 1) : nullptr;
}
DW_FRAME* DWARF_EDITOR::new_debug_frame(const char* suffix) {
  return new_section_record(DWK_FRAME, suffix) ? debug_frame(framenum() - 1) : nullptr;
}
DW_MACINFO* DWARF_EDITOR::new_debug_macinfo(const char* suffix) {
  return new_section_record(DWK_MACINFO, suffix) ? debug_macinfo(macinfonum() - 1) : nullptr;
}
// Differs from its siblings in that the new string section receives the empty string before any
// other.
DW_STR* DWARF_EDITOR::new_debug_str(const char* suffix) {
  if (!new_section_record(DWK_STR, suffix)) return nullptr;
  DW_STR* str = debug_str(strnum() - 1);
  str->add_string("");
  return str;
}

// The flag keeps a null name apart from an empty one: tool_name answers null after the first and
// an empty string after the second.
void DWARF_EDITOR::set_tool_name(const char* name) {
  has_tool_name_m = name != nullptr;
  tool_name_m = name ? name : "";
}

// ---------------------------------------------------------------- errors

void DWARF_EDITOR::set_error(int code, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  vset_error(code, format, ap);
  va_end(ap);
}

// The first error wins: while a code is recorded, later calls leave the code, the message and the
// callback alone. Text beyond 4094 characters is cut off by vsnprintf, which reserves the last
// byte for the terminator.
void DWARF_EDITOR::vset_error(int code, const char* format, va_list ap) {
  if (error_code_m != DWE_NONE) return;
  std::vsnprintf(error_buffer, sizeof error_buffer, format, ap);
  error_code_m = code;
  error_msg_m = error_buffer;
  // Code and message are stored before the callback runs, so it can query the editor, and an error
  // raised from inside it is ignored unless it first clears this one.
  if (code != DWE_NONE && error_callback_m) error_callback_m(this, code, error_msg_m);
}

void DWARF_EDITOR::clear_error() {
  error_code_m = DWE_NONE;
  error_msg_m = "";
}

const char* DWARF_EDITOR::error_code_name(int code) {
  static const char* const names[] = {"no error",          "file access error", "section not found", "illegal operation",
                                      "syntax error",      "internal error",    "development issue"};
  // The upper bound is tied to the last enumerator; a code added after DWE_DEVELOPMENT needs both
  // a new entry in names and a new bound.
  return code >= 0 && code <= DWE_DEVELOPMENT ? names[code] : "unknown error";
}

// ---------------------------------------------------------------- shared services

bool DWARF_EDITOR::make_marker_relocs() {
  // All of this must hold: relocatable output, a VX-COFF file, and either markers explicitly
  // wanted alongside subsections or subsections switched off.
  return relocatable_output_m && ofile_m->format() == OFE::OFF_VXCOFF &&
         (markers_with_subsections_m || !subsections_enabled_m);
}

// A section outside a group may refer to a group member only through a global symbol, since the
// linker can discard the group and its local symbols with it. An unknown source section counts as
// outside; two sections of the same group need no global symbol.
bool DWARF_EDITOR::scnref_needs_global_sym(OF_SECTION* from, OF_SECTION* to) {
  OFE::OF_GROUP_TABLE* group = to ? to->group() : nullptr;
  return group && (!from || from->group() != group);
}

OF_RELOC* DWARF_EDITOR::find_symrel_reloc(OF_SECTION* section, uint32_t offset) {
  if (!section) return nullptr;
  for (unsigned i = 0; i < section->reloc_table_num(); ++i) {
    OFE::OF_RELOC_TABLE* table = section->reloc_table(i);
    OF_RELOC* r = table ? table->reloc_offset_type(offset, nullptr) : nullptr;
    // The first relocation found at the offset settles the answer. If it is not a symbol
    // relocation the result is null, and later tables are not searched.
    if (r) return r->is_symrel() ? r : nullptr;
  }
  return nullptr;
}

OFE::OF_SYMBOL* DWARF_EDITOR::address_symbol(OF_SECTION* section, uint32_t offset, bool* known) {
  *known = ofile_m->file_type() == 1;
  if (!*known) return nullptr;
  OF_RELOC* r = find_symrel_reloc(section, offset);
  // Null here still comes with known set: the file is relocatable, but no symbol relocation sits
  // at the offset. Callers must test known to tell this from a file where relocations were not
  // consulted.
  return r ? r->symbol() : nullptr;
}

namespace {

// Unallocated sections never pass. Executable ones need the code bit and other allocated ones the
// data bit, so a selector of 3 accepts both.
bool passes_selector(OF_SECTION* s, unsigned selector) {
  if (!s->allocated()) return false;
  return s->exec() ? (selector & DWREF_CODE) != 0 : (selector & DWREF_DATA) != 0;
}

}  // namespace

// Resolves a reference in one of two ways: by address against the section table for file types 2
// and 3, or by the symbol relocation at the offset. The address search falls through to the
// relocation when no section contains the address, so a null result means both ways failed.
OF_SECTION* DWARF_EDITOR::find_refd_section(OF_SECTION* section, uint32_t offset, uint64_t address,
                                            unsigned selector) {
  const int type = ofile_m->file_type();
  if (type == 2 || type == 3) {
    // DWARF sections are not found by address, so a selector with the DWARF bit gets null here
    // without a look at relocations, even if other bits are set.
    if (selector & DWREF_DWARF) return nullptr;
    OF_SECTION_TABLE* table = ofile_m->section_table();
    for (unsigned i = 0; i < table->scnnum(); ++i) {
      OF_SECTION* s = table->section(i);
      if (!s || table->is_deleted(s) || !passes_selector(s, selector)) continue;
      const uint64_t first = s->dwarf_address(s->run_addr());
      const uint64_t end = s->dwarf_address(s->run_addr() + s->size());
      // The range is half open: a section at 0x1000 of size 0x200 holds 0x11FF but not 0x1200,
      // which belongs to a neighbour starting there. An empty section matches nothing, and the
      // first match in table order is taken.
      if (first <= address && address < end) return s;
    }
  }
  OF_RELOC* r = find_symrel_reloc(section, offset);
  OFE::OF_SYMBOL* sym = r ? r->symbol() : nullptr;
  OF_SECTION* target = sym ? sym->section() : nullptr;
  if (!target) return nullptr;
  // DWARF targets are decided before passes_selector is asked, because they are judged by the
  // DWARF bit alone and not by being allocated or executable.
  if (target->is_dwarf()) return (selector & DWREF_DWARF) ? target : nullptr;
  return passes_selector(target, selector) ? target : nullptr;
}

bool DWARF_EDITOR::single_section_rule(int kind) const {
  // With exactly one section there is nothing to choose between, whatever the format.
  if (section_count(kind) == 1) return true;
  // A relocatable ELF file with several sections of a kind (subsections the editor wrote) names
  // the section of each reference by its relocation, as VX-COFF files do.
  return !several_sections_allowed();
}

bool DWARF_EDITOR::several_sections_allowed() const {
  return ofile_m->format() == OFE::OFF_VXCOFF || ofile_m->file_type() == 1;
}

// The result points into name itself and is valid only as long as name is. With a colon as
// separator, .debug_info:f gives f, while the plain .debug_info or a name of another kind gives an
// empty string.
const char* DWARF_EDITOR::section_name_suffix(int kind, const char* name) {
  if (!name) return "";
  if (!subsection_separator_m) return name;
  std::string prefix = std::string(kind_name(kind)) + subsection_separator_m;
  if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) return "";
  return name + prefix.size();
}

const char* DWARF_EDITOR::build_section_name(int kind, const char* suffix) {
  if (!subsection_separator_m || !suffix || !*suffix) return kind_name(kind);
  // The joined name is a temporary that dies with this statement, so its text goes through the
  // shared store before a pointer is returned. The plain kind name above is a constant and needs
  // no such step.
  return alloc_string((std::string(kind_name(kind)) + subsection_separator_m + suffix).c_str());
}

// Euclid's algorithm on magnitudes. For -12 and 18 the pair runs 12,18 then 18,12 then 12,6 then
// 6,0, giving 6. Two zeros give 1, so the result can be used as a divisor.
uint32_t DWARF_EDITOR::gcd(int64_t a, int64_t b) {
  // Negating after the conversion to unsigned keeps the smallest int64_t defined, where a signed
  // negation would overflow.
  uint64_t x = a < 0 ? 0 - static_cast<uint64_t>(a) : static_cast<uint64_t>(a);
  uint64_t y = b < 0 ? 0 - static_cast<uint64_t>(b) : static_cast<uint64_t>(b);
  if (x == 0 && y == 0) return 1;
  while (y != 0) {
    uint64_t t = x % y;
    x = y;
    y = t;
  }
  return static_cast<uint32_t>(x);
}

OF_RELOC* DWARF_EDITOR::new_reloc(OF_SECTION* section, uint32_t offset, unsigned long template_id,
                                   OFE::OF_SYMBOL* symbol) {
  OF_RELOC* r = section->new_reloc(false);
  if (!r) return nullptr;
  r->set_type(ofile_m->reloc_type(template_id));
  r->set_offset(offset);
  // A marker passes null and its relocation is left without a symbol being set.
  if (symbol) r->set_symbol(symbol);
  return r;
}

void DWARF_EDITOR::discard_relocs(OF_SECTION* section) {
  for (unsigned i = 0; i < section->reloc_table_num(); ++i) {
    OFE::OF_RELOC_TABLE* table = section->reloc_table(i);
    if (!table) continue;
    for (unsigned long r = 0; r < table->relnum(); ++r) table->delete_reloc(static_cast<unsigned>(r));
    // Purged once per table, after the loop has gone through the indexes.
    table->purge_deleted_relocs();
  }
}

void DWARF_EDITOR::set_marker_length(OF_RELOC* marker, uint32_t length) {
  // Marker relocations carry their span in VX-COFF files, whose relocation records hold it.
  if (marker && ofile_m->format() == OFE::OFF_VXCOFF)
    if (OFE::VXCOFF_RELOC* r = marker->VXCOFF_api()) r->set_uval(length);
}

const char* DWARF_EDITOR::alloc_string(const char* text) { return string_store()->sstr_value(text ? text : ""); }

// ---------------------------------------------------------------- public names

uint32_t DWARF_EDITOR::pubnamenum() {
  uint32_t n = 0;
  // Asking for the count makes the model of each info section that has none yet, so the first call
  // can be costly.
  for (unsigned i = 0; i < infonum(); ++i) n += debug_info(i)->pubnamenum();
  return n;
}

// The index runs over all info sections in table order. With 3 names in the first section and 5 in
// the second, index 4 skips the first, becomes 1 and picks the second name of the second section.
// An index past the end gives null.
DW_PUBNAME* DWARF_EDITOR::pubname(uint32_t index) {
  for (unsigned i = 0; i < infonum(); ++i) {
    DW_INFO* info = debug_info(i);
    const uint32_t n = info->pubnamenum();
    if (index < n) return info->pubname(index);
    index -= n;
  }
  return nullptr;
}

uint32_t DWARF_EDITOR::pubtypenum() {
  uint32_t n = 0;
  for (unsigned i = 0; i < infonum(); ++i) n += debug_info(i)->pubtypenum();
  return n;
}

// Numbers the types as pubname numbers the names, so an index is valid when it is below
// pubtypenum.
DW_PUBNAME* DWARF_EDITOR::pubtype(uint32_t index) {
  for (unsigned i = 0; i < infonum(); ++i) {
    DW_INFO* info = debug_info(i);
    const uint32_t n = info->pubtypenum();
    if (index < n) return info->pubtype(index);
    index -= n;
  }
  return nullptr;
}

}  // namespace DWE
