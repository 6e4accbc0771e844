// Location and range lists: the list type, and reading the two list sections.
#include "dwarf/DWARF04/dw_loc.h"

#include <algorithm>
#include <cstdio>

#include "base/CONTAINERS/text_table.h"
#include "base/DATA_MAP/data_map.h"
#include "base/FILEIO/fhm.h"
#include "base/XML/xmlgen.h"
#include "dwarf/DWARF04/dw_const.h"
#include "dwarf/DWARF04/dw_edit.h"
#include "dwarf/DWARF04/dw_info.h"
#include "dwarf/DWARF04/dw_reader.h"
#include "dwarf/DWARF04/dw_writer.h"
#include "objfile/OBJEDIT04/object_file.h"
#include "objfile/OBJEDIT04/of_section.h"

namespace DWE {

// ---------------------------------------------------------------- lists

DW_LOC_LIST::ENTRY::~ENTRY() { delete block_m; }

// The block takes its byte order from the owning list, so llist_m has to be set before the first
// call; an entry without a list gets a little-endian block. Callers that dereference the result
// first rule out base and end entries.
DATA_MAP* DW_LOC_LIST::ENTRY::block() {
  if (is_base() || is_end()) return nullptr;
  if (!block_m) {
    block_m = new DATA_MAP();
    block_m->set_endian(llist_m && llist_m->big_endian() ? DATA_MAP::BIG : DATA_MAP::LITTLE);
  }
  return block_m;
}

// Makes a deep copy: each entry and its expression block is duplicated, so either list can be
// changed or destroyed alone. Symbols and the entries in expr_dies are shared by pointer.
DW_LOC_LIST::DW_LOC_LIST(const DW_LOC_LIST& other)
    : offset_m(other.offset_m),
      refd_section_m(other.refd_section_m),
      big_endian_m(other.big_endian_m),
      has_views_m(other.has_views_m),
      views_offset_m(other.views_offset_m),
      unit_m(other.unit_m) {
  for (const ENTRY* e : other.entries_m) {
    ENTRY* n = new_entry(false);
    n->low_pc_m = e->low_pc_m;
    n->high_pc_m = e->high_pc_m;
    n->view_begin = e->view_begin;
    n->view_end = e->view_end;
    n->range_symbol = e->range_symbol;
    n->operand_symbol = e->operand_symbol;
    n->operand_known = e->operand_known;
    n->fixed = e->fixed;
    n->expr_position = e->expr_position;
    n->expr_dies = e->expr_dies;
    // Tests the field instead of calling block(), which would create an empty block in the source
    // entry.
    if (e->block_m) n->block_m = new DATA_MAP(*e->block_m);
  }
}

DW_LOC_LIST::~DW_LOC_LIST() {
  for (ENTRY* e : entries_m) delete e;
}

// The list owns the entry and deletes it in its destructor. The back pointer is set here so that
// block() can find the byte order.
DW_LOC_LIST::ENTRY* DW_LOC_LIST::new_entry(bool at_front) {
  ENTRY* e = new ENTRY();
  e->llist_m = this;
  if (at_front)
    entries_m.insert(entries_m.begin(), e);
  else
    entries_m.push_back(e);
  return e;
}

// The old pointers are dropped without being deleted, so an entry absent from the new vector is no
// longer freed by this list. Back pointers are set again because entries may come from another
// list.
void DW_LOC_LIST::replace_entries(const std::vector<ENTRY*>& entries) {
  entries_m = entries;
  for (ENTRY* e : entries_m) e->llist_m = this;
}

namespace {

// Calls f(low, high) for every address entry, with the base address in force applied.
template <class F> void for_each_range(const std::vector<DW_LOC_LIST::ENTRY*>& entries, F f) {
  // Addresses ahead of the first base entry are taken as they stand.
  uint64_t base = 0;
  for (const DW_LOC_LIST::ENTRY* e : entries) {
    // (A pair of zeros before the last entry is an empty range at 0: it covers nothing.)
    if (e->is_end()) continue;
    // A new base replaces the previous one and is not added to it. With base 0x1000 in force, an
    // entry 0x10 to 0x20 is passed on as 0x1010 to 0x1020.
    if (e->is_base()) {
      base = e->high_pc_m;
      continue;
    }
    f(e->low_pc_m + base, e->high_pc_m + base);
  }
}

}  // namespace

// The flag is needed because 0 is a valid lowest address and cannot serve as "nothing seen yet". A
// list without address entries also gives 0.
uint64_t DW_LOC_LIST::low_pc() const {
  bool any = false;
  uint64_t low = 0;
  for_each_range(entries_m, [&](uint64_t l, uint64_t) {
    if (!any || l < low) low = l;
    any = true;
  });
  return low;
}

uint64_t DW_LOC_LIST::high_pc() const {
  uint64_t high = 0;
  for_each_range(entries_m, [&](uint64_t, uint64_t h) {
    if (h > high) high = h;
  });
  return high;
}

// The upper end is exclusive: an entry 0x10 to 0x20 contains 0x1f but not 0x20, and one with equal
// ends contains nothing.
bool DW_LOC_LIST::contains_pc(uint64_t address) const {
  bool found = false;
  for_each_range(entries_m, [&](uint64_t l, uint64_t h) {
    if (l <= address && address < h) found = true;
  });
  return found;
}

// Compares instead of subtracting, since the difference of two unsigned 32-bit offsets need not
// fit in an int.
int DW_LOC_LIST::cmp(const DW_LOC_LIST* a, const DW_LOC_LIST* b) {
  return a->offset_m < b->offset_m ? -1 : a->offset_m > b->offset_m ? 1 : 0;
}

// ---------------------------------------------------------------- sections

DW_LIST_SECTION::DW_LIST_SECTION(DWARF_EDITOR* editor, OFE::OF_SECTION* section, bool with_expressions)
    : editor_m(editor), section_m(section), with_expressions_m(with_expressions) {
  if (section_m && section_m->size() != 0) load();
}

DW_LIST_SECTION::~DW_LIST_SECTION() {
  for (auto& l : lists_m) delete l.second;
}

OFE::OBJECT_FILE* DW_LIST_SECTION::ofile() const { return section_m->ofile(); }

// Reads entries up to the end entry. The list returned belongs to the caller even when *truncated
// is set, which happens if the data runs out or a read fails first.
DW_LOC_LIST* DW_LIST_SECTION::read_list(DW_READER& in, bool* truncated) {
  DW_LOC_LIST* list = new DW_LOC_LIST(in.endian() == DATA_MAP::BIG);
  list->set_offset(in.tell());
  bool ended = false;
  while (!in.at_end() && !ended) {
    DW_LOC_LIST::ENTRY* e = list->new_entry(false);
    // Relocations are looked up by the position of the field they apply to, so the positions of
    // both addresses are noted before reading.
    const uint32_t at = in.tell();
    e->low_pc_m = in.u32();
    const uint32_t high_at = in.tell();
    e->high_pc_m = in.u32();
    // Keeps count_m above the offset of each entry read, so the numbers add_list hands out later
    // do not collide with the keys of lists already read. An entry at 0x20 raises it to at least
    // 0x21.
    if (count_m <= at) count_m = at + 1;
    bool known = false;
    if (e->is_base()) {
      code_section_m = editor_m->find_refd_code_section(section_m, high_at, e->high_pc_m);
      e->range_symbol = editor_m->address_symbol(section_m, high_at, &known);
    } else {
      // In a relocatable file an entry whose beginning is relocated is an entry, even at 0 to 0.
      e->range_symbol = editor_m->address_symbol(section_m, at, &known);
      // The symbol lookup has to come before this test, because is_end() is false for a pair of
      // zeros that has a symbol. Such an entry still has an expression to read.
      if (with_expressions_m && !e->is_end()) {
        const uint32_t length_at = in.tell();
        e->expr_position = length_at + 2;
        const uint16_t n = in.u16();
        if (const uint8_t* p = in.bytes(n)) e->block()->write(p, n);
        uint32_t off = 0, value = 0;
        // Here known still tells whether the beginning address had its symbol looked up with
        // success. The offset found counts the 2-byte length: for an expression starting with
        // DW_OP_addr it is 3, so a length at 0x108 puts the operand at 0x10b.
        if (known && editor_m->block_refs_addr(DW_FORM_block2, *e->block(), &off, &value)) {
          e->operand_symbol = editor_m->address_symbol(section_m, length_at + off, &known);
          // Set even when the symbol is null, so that save() uses this result and does not fall
          // back on refd_section.
          e->operand_known = true;
        }
      }
    }
    // Checked before is_end(), so values from a failed read cannot pass for the end of the list.
    if (in.failed()) break;
    ended = e->is_end();
  }
  *truncated = !ended;
  return list;
}

int DW_LIST_SECTION::load() {
  section_m->raw_data().load();
  return 0;
}

// Lists read are kept by offset and owned by the section, so repeated calls give the same object.
// A failure is not remembered: asking again reads again and reports the error again.
DW_LOC_LIST* DW_LIST_SECTION::list(uint32_t offset) {
  auto it = lists_m.find(offset);
  if (it != lists_m.end()) return it->second;
  DATA_MAP& data = section_m->raw_data_map();
  data.load();
  DW_READER in(data);
  bool truncated = true;
  DW_LOC_LIST* list = nullptr;
  // An offset at or past the end leaves truncated set and the list null, which leads to the error
  // below.
  if (offset < in.size()) {
    in.seek(offset);
    list = read_list(in, &truncated);
  }
  if (truncated) {
    editor_m->set_error(DWE_SYNTAX, "no whole %s list at offset 0x%08x of section \"%s\"",
                        with_expressions_m ? "location" : "range", offset, section_m->name());
    delete list;
    return nullptr;
  }
  lists_m.emplace(offset, list);
  return list;
}

// The pairs carry no count of their own, so the list must have been read first: its address
// entries decide how many pairs are taken.
bool DW_LIST_SECTION::read_views(uint32_t offset, DW_LOC_LIST* list) {
  DATA_MAP& data = section_m->raw_data_map();
  data.load();
  DW_READER in(data);
  if (offset >= in.size()) return false;
  in.seek(offset);
  for (DW_LOC_LIST::ENTRY* e : list->entries()) {
    if (e->is_end()) break;
    if (e->is_base()) continue;
    e->view_begin = in.uleb();
    e->view_end = in.uleb();
  }
  // On failure some entries may already hold view numbers, but has_views stays unset and save()
  // ignores them.
  if (in.failed()) return false;
  list->set_has_views(true);
  list->set_views_offset(offset);
  return true;
}

// The number given here is only a key that keeps registration order until save() replaces it with
// the real offset.
void DW_LIST_SECTION::add_list(DW_LOC_LIST* l) {
  if (!l) return;
  l->set_offset(count_m++);
  lists_m[l->offset()] = l;
}

// Rebuilds the whole section and gives each list its new offset. Anything that stores a list's
// offset has to fetch it after this call.
int DW_LIST_SECTION::save() {
  section_m->clear();
  editor_m->discard_relocs(section_m);  // the old ones name offsets of the old layout
  DATA_MAP& out = section_m->raw_data_map();
  const bool relocatable = editor_m->relocatable_output();
  std::map<uint32_t, DW_LOC_LIST*> written;
  // Map order puts the lists by their present key: lists that were read by old offset, added ones
  // after them in order of registration.
  for (auto& item : lists_m) {
    DW_LOC_LIST* list = item.second;
    const auto& entries = list->entries();
    // The views go out before the start of the list is taken, so the list's offset names its first
    // entry and not the views.
    if (list->has_views()) {
      list->set_views_offset(out.tell());
      for (DW_LOC_LIST::ENTRY* e : entries) {
        if (e->is_end()) break;
        if (e->is_base()) continue;
        write_uleb(out, e->view_begin);
        write_uleb(out, e->view_end);
      }
    }
    const uint32_t start = out.tell();
    list->set_offset(start);
    // Each list writes at least the 8 bytes of an end entry, so no two share a start. A second map
    // is filled because the keys of lists_m cannot change during the loop.
    written.emplace(start, list);
    // Leaving early for an empty list also lets the later code use entries.back().
    if (entries.empty() || entries[0]->is_end()) {
      out.UINT32_write(0);
      out.UINT32_write(0);
      continue;
    }
    OFE::OF_SECTION* refd = list->refd_section();
    // Every end marker made for the list gets its span (not only the last one).
    std::vector<OFE::OF_RELOC*> end_markers;
    if (editor_m->make_marker_relocs() && refd)
      for (DW_LOC_LIST::ENTRY* e : entries)
        if (e->is_base()) {
          // The range marker's length is not known yet; the markers are collected and given their
          // span once the list is written.
          editor_m->new_reloc(section_m, start, OFRM_OBJ, refd->symbol());
          end_markers.push_back(editor_m->new_reloc(section_m, start, OFRM_RANGE, nullptr));
        }
    for (DW_LOC_LIST::ENTRY* e : entries) {
      // An address entry with a symbol of its own has both addresses relocated; a base-address
      // entry its base, against its own symbol or the list's code section.
      const bool own = relocatable && e->range_symbol && !e->is_end();
      // Relocations are made before the write, while out.tell() still is the position of the
      // field.
      if (own && !e->is_base()) editor_m->new_reloc(section_m, out.tell(), OFR_RELLONG, e->range_symbol);
      out.UINT32_write(static_cast<uint32_t>(e->low_pc_m));
      if (own)
        editor_m->new_reloc(section_m, out.tell(), OFR_RELLONG, e->range_symbol);
      else if (relocatable && e->is_base() && refd && !e->fixed)
        editor_m->new_reloc(section_m, out.tell(), OFR_RELLONG, refd->symbol());
      out.UINT32_write(static_cast<uint32_t>(e->high_pc_m));
      if (!with_expressions_m || e->is_base() || e->is_end()) continue;
      DATA_MAP* block = e->block();
      // Entry references in the expression take the entries' offsets as written.
      if (!e->expr_dies.empty() && list->unit()) {
        // The block pointer is read again after the rewrite instead of trusting the one fetched
        // before. The relocations start at out.tell() + 2, because the 2-byte length is still to
        // be written.
        list->unit()->rewrite_expression(e->block_m, e->expr_dies, section_m);
        block = e->block_m;
        if (relocatable) list->unit()->add_expression_relocs(*block, e->expr_dies, section_m, out.tell() + 2);
      }
      uint32_t off = 0, value = 0;
      // An operand looked up on reading wins even if it has no symbol, which then means no
      // relocation. Only entries without such a lookup use the symbol of refd_section.
      OFE::OF_SYMBOL* operand = !relocatable        ? nullptr
                                : e->operand_known ? e->operand_symbol
                                : e->refd_section  ? e->refd_section->symbol()
                                                   : nullptr;
      // The offset already includes the length field about to be written: with out at 0x40 and
      // DW_OP_addr first, the relocation goes to 0x43.
      if (relocatable && operand && editor_m->block_refs_addr(DW_FORM_block2, *block, &off, &value))
        editor_m->new_reloc(section_m, out.tell() + off, OFR_RELLONG, operand);
      out.UINT16_write(static_cast<uint16_t>(block->size()));
      if (block->size()) out.write(block->mempool(), block->size());
    }
    // A list made without its end-of-list entry gets one: a reader would run on into what follows.
    if (!entries.back()->is_end()) {
      out.UINT32_write(0);
      out.UINT32_write(0);
    }
    for (OFE::OF_RELOC* m : end_markers) editor_m->set_marker_length(m, out.tell() - start);
  }
  // The lists are known by their new offsets from now on.
  lists_m.swap(written);
  return 0;
}

namespace {

XMLTAG& tag(unsigned id) { return *OFE::OBJECT_FILE::xmltag(id); }

}  // namespace

int DW_LIST_SECTION::save_text(FHM_FILE* file) {
  FILE* fp = file->fp();
  const char* what = with_expressions_m ? "Location" : "Range";
  std::fprintf(fp, "\n DWARF %s Lists in Section %lu (\"%s\")\n", what, static_cast<unsigned long>(section_m->id()),
               section_m->name());
  for (const auto& item : lists_m) {
    DW_LOC_LIST* list = item.second;
    // The rule is as wide as the heading below it: "Location List at Offset " and 8 digits make 32
    // characters, the "Range" form 29.
    const std::string rule(with_expressions_m ? 32 : 29, '-');
    std::fprintf(fp, "\n    %s\n", rule.c_str());
    std::fprintf(fp, "    %s List at Offset %08lx\n", what, static_cast<unsigned long>(list->offset()));
    std::fprintf(fp, "    %s\n\n", rule.c_str());
    TEXT_TABLE t;
    t.set_indent(4);
    t.set_padding(2);
    t.set_col_align(1, TEXT_TABLE::ALIGN_RIGHT);
    t.set_text(0, 0, "beginning address");
    t.set_text(0, 1, "ending address");
    t.set_text(0, 2, "%s", with_expressions_m ? "location expression" : "type");
    t.set_text(1, 0, "-----------------");
    t.set_text(1, 1, "--------------");
    t.set_text(1, 2, "%s", with_expressions_m ? "-------------------" : "----");
    int row = 2;
    for (DW_LOC_LIST::ENTRY* e : list->entries()) {
      t.set_text(row, 0, "0x%08lx", static_cast<unsigned long>(e->low_pc_m));
      t.set_text(row, 1, "0x%08lx", static_cast<unsigned long>(e->high_pc_m));
      // Base and end are ruled out before the expression is printed, since block() is null for
      // them. The addresses are shown as stored, without the base applied.
      if (e->is_base())
        t.set_text(row, 2, "(base)");
      else if (e->is_end())
        t.set_text(row, 2, "(end)");
      else if (with_expressions_m)
        t.set_text(row, 2, "%s", editor_m->expression(*e->block(), false));
      else
        t.set_text(row, 2, "(range list entry)");
      ++row;
    }
    t.print(fp);
    std::fprintf(fp, "\n\n");
  }
  return 0;
}

int DW_LIST_SECTION::save_xml(XMLGEN& xml) {
  xml.tag_begin(tag(0x101));
  xml.tag_value(tag(0x102), section_m->name());
  for (const auto& item : lists_m) {
    DW_LOC_LIST* list = item.second;
    char id[48];
    // The section number is part of the id because lists in different sections can have the same
    // offset: section 5, offset 0x20 gives "0x5:0x20".
    std::snprintf(id, sizeof id, "0x%lx:0x%lx", static_cast<unsigned long>(section_m->id()),
                  static_cast<unsigned long>(list->offset()));
    XMLTAG& list_tag = tag(with_expressions_m ? 0x165 : 0x16C);
    XMLTAG& entry_tag = tag(with_expressions_m ? 0x166 : 0x16D);
    xml.tag_begin_id(list_tag, id);
    for (DW_LOC_LIST::ENTRY* e : list->entries()) {
      xml.tag_begin(entry_tag);
      xml.tag_value(tag(0x167), static_cast<unsigned long>(e->low_pc_m));
      xml.tag_value(tag(0x168), static_cast<unsigned long>(e->high_pc_m));
      if (e->is_base())
        xml.tag_value(tag(0x169), "true");
      else if (e->is_end())
        xml.tag_value(tag(0x16A), "true");
      else if (with_expressions_m)
        xml.tag_value(tag(0x16B), editor_m->expression(*e->block(), true));
      xml.tag_end(entry_tag);
    }
    xml.tag_end(list_tag);
  }
  xml.tag_end(tag(0x101));
  return 0;
}

}  // namespace DWE
