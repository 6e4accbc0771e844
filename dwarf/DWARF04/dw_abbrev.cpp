// The .debug_abbrev model: reading, shape sharing, sorting, writing, names and the text dump.
#include "dwarf/DWARF04/dw_abbrev.h"

#include <algorithm>
#include <cstdio>

#include "base/CONTAINERS/text_table.h"
#include "base/DATA_MAP/data_map.h"
#include "base/FILEIO/fhm.h"
#include "dwarf/DWARF04/dw_edit.h"
#include "dwarf/DWARF04/dw_reader.h"
#include "objfile/OBJEDIT04/of_section.h"

namespace DWE {

namespace {

// Standard names by value; null where the standard assigns none.
const char* const kFormNames[] = {
    nullptr,           "DW_FORM_addr",     nullptr,           "DW_FORM_block2",  "DW_FORM_block4",   "DW_FORM_data2",
    "DW_FORM_data4",   "DW_FORM_data8",    "DW_FORM_string",  "DW_FORM_block",   "DW_FORM_block1",   "DW_FORM_data1",
    "DW_FORM_flag",    "DW_FORM_sdata",    "DW_FORM_strp",    "DW_FORM_udata",   "DW_FORM_ref_addr", "DW_FORM_ref1",
    "DW_FORM_ref2",    "DW_FORM_ref4",     "DW_FORM_ref8",    "DW_FORM_ref_udata", "DW_FORM_indirect"};

// The position in the array is the attribute number, so each nullptr holds the place of an
// unassigned value. Removing one would shift all later names down by one. Numbers past the last
// row, such as 0x2001, have no name here and are formatted by table_name instead.
const char* const kAttrNames[] = {
    nullptr,
    "DW_AT_sibling",              // 0x01
    "DW_AT_location",             // 0x02
    "DW_AT_name",                 // 0x03
    nullptr, nullptr, nullptr, nullptr, nullptr,
    "DW_AT_ordering",             // 0x09
    nullptr,
    "DW_AT_byte_size",            // 0x0b
    "DW_AT_bit_offset",           // 0x0c
    "DW_AT_bit_size",             // 0x0d
    nullptr, nullptr,
    "DW_AT_stmt_list",            // 0x10
    "DW_AT_low_pc",               // 0x11
    "DW_AT_high_pc",              // 0x12
    "DW_AT_language",             // 0x13
    nullptr,
    "DW_AT_discr",                // 0x15
    "DW_AT_discr_value",          // 0x16
    "DW_AT_visibility",           // 0x17
    "DW_AT_import",               // 0x18
    "DW_AT_string_length",        // 0x19
    "DW_AT_common_reference",     // 0x1a
    "DW_AT_comp_dir",             // 0x1b
    "DW_AT_const_value",          // 0x1c
    "DW_AT_containing_type",      // 0x1d
    "DW_AT_default_value",        // 0x1e
    nullptr,
    "DW_AT_inline",               // 0x20
    "DW_AT_is_optional",          // 0x21
    "DW_AT_lower_bound",          // 0x22
    nullptr, nullptr,
    "DW_AT_producer",             // 0x25
    nullptr,
    "DW_AT_prototyped",           // 0x27
    nullptr, nullptr,
    "DW_AT_return_addr",          // 0x2a
    nullptr,
    "DW_AT_start_scope",          // 0x2c
    nullptr,
    "DW_AT_stride_size",          // 0x2e
    "DW_AT_upper_bound",          // 0x2f
    nullptr,
    "DW_AT_abstract_origin",      // 0x31
    "DW_AT_accessibility",        // 0x32
    "DW_AT_address_class",        // 0x33
    "DW_AT_artificial",           // 0x34
    "DW_AT_base_types",           // 0x35
    "DW_AT_calling_convention",   // 0x36
    "DW_AT_count",                // 0x37
    "DW_AT_data_member_location", // 0x38
    "DW_AT_decl_column",          // 0x39
    "DW_AT_decl_file",            // 0x3a
    "DW_AT_decl_line",            // 0x3b
    "DW_AT_declaration",          // 0x3c
    "DW_AT_discr_list",           // 0x3d
    "DW_AT_encoding",             // 0x3e
    "DW_AT_external",             // 0x3f
    "DW_AT_frame_base",           // 0x40
    "DW_AT_friend",               // 0x41
    "DW_AT_identifier_case",      // 0x42
    "DW_AT_macro_info",           // 0x43
    "DW_AT_namelist_item",        // 0x44
    "DW_AT_priority",             // 0x45
    "DW_AT_segment",              // 0x46
    "DW_AT_specification",        // 0x47
    "DW_AT_static_link",          // 0x48
    "DW_AT_type",                 // 0x49
    "DW_AT_use_location",         // 0x4a
    "DW_AT_variable_parameter",   // 0x4b
    "DW_AT_virtuality",           // 0x4c
    "DW_AT_vtable_elem_location", // 0x4d
    "DW_AT_allocated",            // 0x4e
    "DW_AT_associated",           // 0x4f
    "DW_AT_data_location",        // 0x50
    "DW_AT_stride",               // 0x51
    "DW_AT_entry_pc",             // 0x52
    "DW_AT_use_UTF8",             // 0x53
    "DW_AT_extension",            // 0x54
    "DW_AT_ranges",               // 0x55
    "DW_AT_trampoline",           // 0x56
    "DW_AT_call_column",          // 0x57
    "DW_AT_call_file",            // 0x58
    "DW_AT_call_line",            // 0x59
    "DW_AT_description",          // 0x5a
};

// Indexed by tag number in the same way: 0x11 gives DW_TAG_compile_unit because the rows for 0x00
// to 0x10, gaps included, stand before it. A tag added later needs nullptr rows for any gap in
// front of it.
const char* const kTagNames[] = {
    nullptr,
    "DW_TAG_array_type",              // 0x01
    "DW_TAG_class_type",              // 0x02
    "DW_TAG_entry_point",             // 0x03
    "DW_TAG_enumeration_type",        // 0x04
    "DW_TAG_formal_parameter",        // 0x05
    nullptr, nullptr,
    "DW_TAG_imported_declaration",    // 0x08
    nullptr,
    "DW_TAG_label",                   // 0x0a
    "DW_TAG_lexical_block",           // 0x0b
    nullptr,
    "DW_TAG_member",                  // 0x0d
    nullptr,
    "DW_TAG_pointer_type",            // 0x0f
    "DW_TAG_reference_type",          // 0x10
    "DW_TAG_compile_unit",            // 0x11
    "DW_TAG_string_type",             // 0x12
    "DW_TAG_structure_type",          // 0x13
    nullptr,
    "DW_TAG_subroutine_type",         // 0x15
    "DW_TAG_typedef",                 // 0x16
    "DW_TAG_union_type",              // 0x17
    "DW_TAG_unspecified_parameters",  // 0x18
    "DW_TAG_variant",                 // 0x19
    "DW_TAG_common_block",            // 0x1a
    "DW_TAG_common_inclusion",        // 0x1b
    "DW_TAG_inheritance",             // 0x1c
    "DW_TAG_inlined_subroutine",      // 0x1d
    "DW_TAG_module",                  // 0x1e
    "DW_TAG_ptr_to_member_type",      // 0x1f
    "DW_TAG_set_type",                // 0x20
    "DW_TAG_subrange_type",           // 0x21
    "DW_TAG_with_stmt",               // 0x22
    "DW_TAG_access_declaration",      // 0x23
    "DW_TAG_base_type",               // 0x24
    "DW_TAG_catch_block",             // 0x25
    "DW_TAG_const_type",              // 0x26
    "DW_TAG_constant",                // 0x27
    "DW_TAG_enumerator",              // 0x28
    "DW_TAG_file_type",               // 0x29
    "DW_TAG_friend",                  // 0x2a
    "DW_TAG_namelist",                // 0x2b
    "DW_TAG_namelist_item",           // 0x2c
    "DW_TAG_packed_type",             // 0x2d
    "DW_TAG_subprogram",              // 0x2e
    "DW_TAG_template_type_parameter", // 0x2f
    "DW_TAG_template_value_parameter",// 0x30
    "DW_TAG_thrown_type",             // 0x31
    "DW_TAG_try_block",               // 0x32
    "DW_TAG_variant_part",            // 0x33
    "DW_TAG_variable",                // 0x34
    "DW_TAG_volatile_type",           // 0x35
    "DW_TAG_dwarf_procedure",         // 0x36
    "DW_TAG_restrict_type",           // 0x37
    "DW_TAG_interface_type",          // 0x38
    "DW_TAG_namespace",               // 0x39
    "DW_TAG_imported_module",         // 0x3a
    "DW_TAG_unspecified_type",        // 0x3b
    "DW_TAG_partial_unit",            // 0x3c
    "DW_TAG_imported_unit",           // 0x3d
    "DW_TAG_mutable_type",            // 0x3e
};

// N is deduced from the array, so the bound follows the table when rows are added. A value without
// a name is formatted into the caller's buffer, which must hold the longest result:
// DW_TAG_user_0x4080 is 18 characters and, with its terminator, exactly fills the 19 bytes the
// callers pass.
template <size_t N>
const char* table_name(const char* const (&table)[N], unsigned value, const char* format, char* buffer, size_t size) {
  // The range test must come before the lookup, because vendor values lie far past the end of the
  // tables.
  if (value < N && table[value]) return table[value];
  std::snprintf(buffer, size, format, value);
  return buffer;
}

}  // namespace

// ---------------------------------------------------------------- declarations

DW_ABBREV_DECL::~DW_ABBREV_DECL() {
  // The declaration owns its list. The next pointer is saved before the node that holds it is
  // deleted.
  while (attributes_m) {
    ABBREV_ATTR* next = attributes_m->next;
    delete attributes_m;
    attributes_m = next;
  }
}

// Appends at the tail, because the order of the specifications is the order in which an entry's
// values are stored. Nothing is checked for duplicates.
void DW_ABBREV_DECL::add_attribute(uint16_t attr, uint8_t form) {
  ABBREV_ATTR* a = new ABBREV_ATTR();
  a->attr_id = attr;
  a->form = form;
  if (tail_m)
    tail_m->next = a;
  else
    attributes_m = a;
  tail_m = a;
}

// Orders declarations by shape: tag, children flag, then the attribute and form pairs in list
// order. The abbreviation code takes no part, so two declarations with different codes can compare
// equal, which is what lets add_decl share them. The same attributes in another order make a
// different shape.
int DW_ABBREV_DECL::cmp(const DW_ABBREV_DECL* a, const DW_ABBREV_DECL* b) {
  if (a->tag_m != b->tag_m) return a->tag_m < b->tag_m ? -1 : 1;
  if (a->has_children_m != b->has_children_m) return a->has_children_m < b->has_children_m ? -1 : 1;
  const ABBREV_ATTR* x = a->attributes_m;
  const ABBREV_ATTR* y = b->attributes_m;
  for (; x && y; x = x->next, y = y->next) {
    if (x->attr_id != y->attr_id) return x->attr_id < y->attr_id ? -1 : 1;
    if (x->form != y->form) return x->form < y->form ? -1 : 1;
  }
  // One list ran out first and the shorter one sorts lower: {name, type} against {name} leaves x
  // set and gives 1.
  if (x || y) return x ? 1 : -1;
  return 0;
}

// ---------------------------------------------------------------- tables

DW_ABBREV_TABLE::~DW_ABBREV_TABLE() {
  // Empty slots are null, and deleting null does nothing.
  for (DW_ABBREV_DECL* d : decls_m) delete d;
}

OFE::OF_SECTION* DW_ABBREV_TABLE::section() const { return debug_abbrev_m->section(); }

// The code is taken as 64 bits so that a huge value from a file is compared whole, not cut down to
// a code that exists. Code 0 gives null, because load and add_decl fill slots from 1 upwards.
DW_ABBREV_DECL* DW_ABBREV_TABLE::decl(uint64_t code) const {
  return code < declnum_m && code < decls_m.size() ? decls_m[code] : nullptr;
}

// Keeps the rule that a declaration's code equals its slot number. Holders of a pointer to the
// declaration see the new code through it, while a code copied earlier becomes stale.
void DW_ABBREV_TABLE::swap_decls(uint32_t a, uint32_t b) {
  std::swap(decls_m[a], decls_m[b]);
  if (decls_m[a]) decls_m[a]->set_abbrev_code(a);
  if (decls_m[b]) decls_m[b]->set_abbrev_code(b);
}

namespace {

// Slots with no declaration (a file's codes may have gaps) sort after every declaration.
int slot_cmp(const DW_ABBREV_DECL* a, const DW_ABBREV_DECL* b) {
  // Two empty slots are equal. With one empty, the slot that holds a declaration comes first.
  if (!a || !b) return a == b ? 0 : a ? -1 : 1;
  return DW_ABBREV_DECL::cmp(a, b);
}

}  // namespace

// Sorts the slots from first to first + count - 1 in place. With first 1 and count 4, the pivot
// comes from slot 3 and is parked in slot 4. If one declaration is smaller, store ends at 2, the
// pivot lands there, and the calls below sort one slot from 1 and two slots from 3.
void DW_ABBREV_TABLE::decl_qsort(uint32_t first, uint32_t count) {
  if (count < 2) return;
  // Partition around the declaration in the middle slot, exchanging through swap_decls.
  uint32_t last = first + count - 1;
  swap_decls(first + count / 2, last);
  // The pointer stays good during the partition, since swaps move pointers between slots and the
  // loop does not touch the last slot.
  const DW_ABBREV_DECL* pivot = decls_m[last];
  uint32_t store = first;
  for (uint32_t i = first; i < last; ++i)
    if (slot_cmp(decls_m[i], pivot) < 0) swap_decls(i, store++);
  // Everything before store is smaller than the pivot, so this puts the pivot in its final slot
  // and both recursive calls can leave it out.
  swap_decls(store, last);
  decl_qsort(first, store - first);
  decl_qsort(store + 1, last - store);
}

// Renumbers the declarations, so codes read from a file must be turned into pointers through
// decl() before this runs. Gaps move to the end but declnum_m stays: codes 1 and 5 become 1 and 2,
// slots 3 to 5 are empty, and the next declaration added gets code 6 until the next sort makes it
// part of 1 to 3.
void DW_ABBREV_TABLE::sort_decls() {
  if (sorted_m) return;
  if (declnum_m > 1) decl_qsort(1, declnum_m - 1);
  sorted_m = true;
}

// Finds a declaration of equal shape, not the same object or code. It sorts first when needed, so
// even a search that finds nothing can change codes.
DW_ABBREV_DECL* DW_ABBREV_TABLE::decl_bsearch(const DW_ABBREV_DECL* d) {
  if (declnum_m == 0) return nullptr;
  sort_decls();
  // Slot 0 is left out. When declnum_m is 1, high starts at 0 and the loop does not run.
  uint32_t low = 1, high = declnum_m - 1;
  while (low <= high) {
    uint32_t mid = (low + high) / 2;
    // An empty slot compares higher than d, so the search turns left, away from the gaps at the
    // end.
    int c = slot_cmp(d, decls_m[mid]);
    if (c == 0) return decls_m[mid];
    if (c < 0) {
      if (mid == 0) break;
      high = mid - 1;
    } else {
      low = mid + 1;
    }
  }
  return nullptr;
}

// Takes ownership of d. If an equal shape is already in the table, d is deleted and the existing
// declaration returned, so callers must go on with the result and not with d.
DW_ABBREV_DECL* DW_ABBREV_TABLE::add_decl(DW_ABBREV_DECL* d) {
  if (DW_ABBREV_DECL* existing = decl_bsearch(d)) {
    // The table may already hold d itself, and deleting it then would leave a dangling pointer in
    // its slot.
    if (existing != d) delete d;
    return existing;
  }
  // The first declaration gets code 1, since code 0 marks a null entry and the end of a table.
  if (declnum_m == 0) declnum_m = 1;
  d->set_abbrev_code(declnum_m);
  if (decls_m.size() <= declnum_m) decls_m.resize(declnum_m + 1, nullptr);
  decls_m[declnum_m++] = d;
  // The new declaration sits at the end, out of order. The next search sorts again and may give it
  // another code.
  sorted_m = false;
  return d;
}

// Reads one table from the reader's position and leaves the reader at the start of the next one.
// Problems in the data are reported through the editor, not through the result, which is 0 in
// every case.
int DW_ABBREV_TABLE::load(DW_READER& in) {
  offset_m = in.tell();
  // A code from the file indexes the table directly: codes beyond what the section could hold
  // densely are refused rather than sized for.
  const uint64_t code_limit = std::max<uint64_t>(4096, in.size());
  DWARF_EDITOR* editor = debug_abbrev_m->editor();
  uint64_t code = in.uleb();
  while (code != 0 && !in.failed()) {
    DW_ABBREV_DECL* d = new_decl();
    d->set_tag(static_cast<uint16_t>(in.uleb()));
    d->set_has_children(in.u8());
    for (;;) {
      const uint16_t attr = static_cast<uint16_t>(in.uleb());
      const uint8_t form = static_cast<uint8_t>(in.uleb());
      // A zero attribute together with a zero form ends the list. Testing for failure as well
      // keeps a truncated section from looping here.
      if ((attr == 0 && form == 0) || in.failed()) break;
      d->add_attribute(attr, form);
    }
    // A declaration that is cut short is reported but still goes through the code check below,
    // with the attributes read so far.
    if (in.failed())
      editor->set_error(DWE_SYNTAX, "abbreviation table at offset 0x%08x ends inside the declaration of code %llu",
                        offset_m, static_cast<unsigned long long>(code));
    // A section of 100 bytes gives a limit of 4096, so code 5000 is refused. Its declaration has
    // been read to the end by now, which leaves the reader in the right place for the next one.
    if (code >= code_limit) {
      editor->set_error(DWE_SYNTAX, "abbreviation code %llu in the table at offset 0x%08x is out of range; ignoring it",
                        static_cast<unsigned long long>(code), offset_m);
      delete d;
    } else {
      d->set_abbrev_code(static_cast<uint32_t>(code));
      if (decls_m.size() <= code) decls_m.resize(code + 1, nullptr);
      // When a table uses a code twice, the later declaration replaces the earlier one, which is
      // freed here.
      delete decls_m[code];
      decls_m[code] = d;
      if (declnum_m <= code) declnum_m = static_cast<uint32_t>(code) + 1;
    }
    code = in.uleb();
  }
  // Zero bytes after the table's end belong to it.
  while (code == 0 && !in.at_end()) {
    const uint32_t at = in.tell();
    code = in.uleb();
    // A nonzero byte starts the next table, so the reader steps back to it. That table's load then
    // records the right offset.
    if (code != 0) in.seek(at);
  }
  return 0;
}

// Writes the declarations in slot order and skips the gaps. The zero code that closes the table is
// left to DW_ABBREV::save, so a caller using this method alone must write it.
int DW_ABBREV_TABLE::save(DATA_MAP& out) const {
  for (uint32_t code = 1; code < declnum_m; ++code) {
    const DW_ABBREV_DECL* d = decl(code);
    if (!d) continue;
    out.ULEB128_write(d->abbrev_code());
    out.ULEB128_write(d->tag());
    out.UINT8_write(d->has_children());
    for (const DW_ABBREV_DECL::ABBREV_ATTR* a = d->attributes(); a; a = a->next) {
      out.ULEB128_write(a->attr_id);
      out.ULEB128_write(a->form);
    }
    // The pair of zeros, one for the attribute and one for the form, is the mark at which load
    // stops reading specifications.
    out.ULEB128_write(0);
    out.ULEB128_write(0);
  }
  return 0;
}

int DW_ABBREV_TABLE::save_text(FHM_FILE* file) const {
  if (decls_m.empty()) return 0;
  FILE* fp = file->fp();
  std::fprintf(fp, "\n    --------------------------------------\n");
  std::fprintf(fp, "    Abbreviations Table at Offset %08lx\n", static_cast<unsigned long>(offset_m));
  std::fprintf(fp, "    --------------------------------------\n\n");
  TEXT_TABLE t;
  t.set_indent(4);
  t.set_padding(1);
  t.set_col_align(1, TEXT_TABLE::ALIGN_RIGHT);
  const char* heads[] = {"offset", "code", "child", "tag/attribute", "form"};
  const char* rules[] = {"--------", "----", "-----", "-------------", "----"};
  for (int c = 0; c < 5; ++c) {
    t.set_text(0, c, "%s", heads[c]);
    t.set_text(1, c, "%s", rules[c]);
  }
  // Rows 0 and 1 hold the headings and their rules.
  int row = 2;
  uint32_t offset = offset_m;
  for (uint32_t code = 1; code < decls_m.size(); ++code) {
    const DW_ABBREV_DECL* d = decls_m[code];
    if (!d) continue;
    t.set_text(row, 0, "%08x", offset);
    t.set_text(row, 1, "%u", code);
    t.set_text(row, 2, "%s", d->has_children() ? "yes" : "no");
    t.set_text(row, 3, "%s", DW_ABBREV::tag_name(d->tag()));
    ++row;
    // Offsets are summed from encoded sizes. Code 1 with tag 0x11 takes one byte each plus one for
    // the children flag, so the first attribute row shows the declaration's offset plus 3.
    offset += DATA_MAP::ULEB128_size(code) + DATA_MAP::ULEB128_size(d->tag()) + 1;
    for (const DW_ABBREV_DECL::ABBREV_ATTR* a = d->attributes(); a; a = a->next) {
      t.set_text(row, 0, "%08x", offset);
      t.set_text(row, 3, "   %s", DW_ABBREV::attr_id_name(a->attr_id));
      t.set_text(row, 4, "%s", DW_ABBREV::attr_form_name(a->form));
      ++row;
      offset += DATA_MAP::ULEB128_size(a->attr_id) + DATA_MAP::ULEB128_size(a->form);
    }
    // The two zero bytes that end the attribute list.
    offset += 2;
  }
  t.print(fp);
  return 0;
}

// ---------------------------------------------------------------- section

DW_ABBREV::DW_ABBREV(DWARF_EDITOR* editor, OFE::OF_SECTION* section) : editor_m(editor), section_m(section) {
  // Both members are set by now, which matters because the table's load reports errors through
  // editor(). A null or empty section leaves the model without tables.
  if (section_m && section_m->size() != 0) load();
}

DW_ABBREV::~DW_ABBREV() {
  // The index holds plain pointers to the tables, so deleting it frees none of them.
  delete offset_index_m;
  for (DW_ABBREV_TABLE* t : tables_m) delete t;
}

DW_ABBREV_TABLE* DW_ABBREV::new_table() {
  tables_m.push_back(new DW_ABBREV_TABLE(this));
  return tables_m.back();
}

// The index is built on the first lookup, from the tables and offsets of that moment.
DW_ABBREV_TABLE* DW_ABBREV::table_offset(uint32_t offset) {
  if (!offset_index_m) {
    offset_index_m = new std::map<uint32_t, DW_ABBREV_TABLE*>();
    // emplace keeps the first table when two have the same offset, as tables made by new_table
    // without a load do, all standing at 0.
    for (DW_ABBREV_TABLE* t : tables_m) offset_index_m->emplace(t->offset(), t);
  }
  auto it = offset_index_m->find(offset);
  return it == offset_index_m->end() ? nullptr : it->second;
}

int DW_ABBREV::load() {
  DATA_MAP& data = section_m->raw_data();
  data.load();
  DW_READER in(data);
  in.seek(0);  // from the section's start, wherever an earlier reader of its bytes left it
  while (!in.at_end()) new_table()->load(in);
  data.seek(in.tell());
  return 0;
}

// Replaces the section's bytes with the tables in memory, in the order of tables_m.
int DW_ABBREV::save() {
  section_m->clear();
  DATA_MAP& out = section_m->raw_data_map();
  for (DW_ABBREV_TABLE* t : tables_m) {
    t->save(out);
    // Code 0 closes the table, and an empty table consists of this byte alone.
    out.ULEB128_write(0);
  }
  return 0;
}

// Drops the tables and the section's bytes together. Table and declaration pointers handed out
// before are dangling afterwards.
void DW_ABBREV::clear() {
  delete offset_index_m;
  // Must be null again so that table_offset builds a new index and does not search one with freed
  // tables.
  offset_index_m = nullptr;
  for (DW_ABBREV_TABLE* t : tables_m) delete t;
  tables_m.clear();
  section_m->raw_data_map().clear();
}

int DW_ABBREV::save_text(FHM_FILE* file) const {
  std::fprintf(file->fp(), "\n DWARF Abbreviations Tables in Section %lu (\"%s\")\n",
               static_cast<unsigned long>(section_m->id()), section_m->name());
  int result = 0;
  // Every table is written even if one reports an error, and the nonzero result is kept.
  for (DW_ABBREV_TABLE* t : tables_m) result |= t->save_text(file);
  return result;
}

// For a form without a name the text lies in a static buffer and lasts until the next such call.
// The three name functions each have their own buffer, so one result from each can be used
// together.
const char* DW_ABBREV::attr_form_name(uint8_t form) {
  static char buffer[19];
  return table_name(kFormNames, form, "DW_FORM_user_0x%hx", buffer, sizeof buffer);
}

const char* DW_ABBREV::attr_id_name(uint16_t attr) {
  static char buffer[19];
  return table_name(kAttrNames, attr, "DW_AT_user_0x%hx", buffer, sizeof buffer);
}

const char* DW_ABBREV::tag_name(uint16_t tag) {
  static char buffer[19];
  return table_name(kTagNames, tag, "DW_TAG_user_0x%hx", buffer, sizeof buffer);
}

}  // namespace DWE
