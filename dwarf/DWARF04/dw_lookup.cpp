// The name and address lookup sections (.debug_pubnames, .debug_pubtypes, .debug_aranges):
// generated from the entries when the file is written, and dumped straight from their bytes.
#include <cstdio>
#include <string>

#include "base/CONTAINERS/text_table.h"
#include "base/DATA_MAP/data_map.h"
#include "base/FILEIO/fhm.h"
#include "base/XML/xmlgen.h"
#include "dwarf/DWARF04/dw_edit.h"
#include "dwarf/DWARF04/dw_info.h"
#include "dwarf/DWARF04/dw_reader.h"
#include "objfile/OBJEDIT04/object_file.h"
#include "objfile/OBJEDIT04/of_reloc.h"
#include "objfile/OBJEDIT04/of_section.h"
#include "objfile/OBJEDIT04/of_symbol.h"

namespace DWE {

using OFE::OF_SECTION;

namespace {

// XML tags of the lookup dumps (object-file tag table).
enum : unsigned {
  // The values index the tag table behind OBJECT_FILE::xmltag(), so they must match its entries.
  // The macro dump in dw_macinfo.cpp uses 0x101 and 0x102 for the same two section tags, written
  // as plain numbers.
  XT_SECTION = 0x101,
  XT_NAME = 0x102,
  XT_REF = 0x111,
  XT_AR_LENGTH = 0x154,
  XT_AR_VERSION = 0x155,
  XT_AR_INFO_OFFSET = 0x156,
  XT_AR_ADDRESS_SIZE = 0x157,
  XT_AR_SEGMENT_SIZE = 0x158,
  XT_AR_RANGE_TABLE = 0x159,
  XT_AR_RANGE = 0x15A,
  XT_AR_INITIAL_LOCATION = 0x15B,
  XT_AR_ADDRESS_RANGE = 0x15C,
  XT_PN_LENGTH = 0x15D,
  XT_PN_VERSION = 0x15E,
  XT_PN_INFO_OFFSET = 0x15F,
  XT_PN_INFO_LENGTH = 0x160,
  XT_PN_NAME_TABLE = 0x161,
  XT_PN_NAME = 0x162,
  XT_PN_DIE_NAME = 0x164,
};

// The pointer is dereferenced straight away, so the id must have an entry in the tag table.
XMLTAG& tag(unsigned id) { return *OFE::OBJECT_FILE::xmltag(id); }

// The reader of a lookup section, from position 0.
DW_READER section_reader(OF_SECTION* section) {
  DATA_MAP& data = section->raw_data();
  data.load();
  return DW_READER(data);
}

void print_separator(FILE* fp, const char* what, uint32_t offset) {
  std::fprintf(fp, "\n    ----------------------------\n");
  std::fprintf(fp, "    %s at Offset %08lx\n", what, static_cast<unsigned long>(offset));
  std::fprintf(fp, "    ----------------------------\n\n");
}

// The format comes in at run time and must consume exactly one unsigned long. The 32-byte buffer
// has room for the 20 digits of the largest 64-bit value.
void fill_header(TEXT_TABLE& t, int row, const char* label, const char* format, unsigned long value) {
  t.set_text(row, 0, "%s", label);
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  t.set_text(row, 1, "%s", text);
}

// A set's header fields, each read inside the set.
struct SET {
  uint32_t start = 0;
  // Held in 64 bits because a corrupt length can push the end past 32 bits: start 0x10 with length
  // 0xFFFFFFFF ends at 0x100000013 and does not wrap round to a small offset.
  uint64_t end = 0;
  uint32_t length = 0;
  uint16_t version = 0;
};

// Reads the length and version and leaves the reader limited to this set, so the walkers' inner
// loops stop at its end.
SET read_set_head(DW_READER& in) {
  SET s;
  // The limit and the failed state may be left over from the set before; both are dropped so that
  // they cannot affect this header.
  in.clear_limit();
  in.clear_failed();
  s.start = in.tell();
  s.length = in.u32();
  // The length field does not count its own 4 bytes. A set at 0x20 with length 0x1C ends at 0x40.
  s.end = static_cast<uint64_t>(s.start) + 4 + s.length;
  in.set_limit(s.end);
  s.version = in.u16();
  return s;
}

// Moves to the end given by the stored length, however much of the set was read, so an early stop
// on a terminator or a bad field still lands on the next header. The limit is lifted first because
// it belongs to the set being left.
void next_set(DW_READER& in, const SET& s) {
  in.clear_limit();
  in.seek(s.end);
}

}  // namespace

// ---------------------------------------------------------------- generation

int DW_INFO_CU::save_pubnames(OF_SECTION* into, bool types) {
  // Appends one set for this unit at the section's current write position, so several units can
  // share a section. With marker relocations it reports an error and returns 1 before writing
  // anything.
  DATA_MAP& out = into->raw_data_map();
  DWARF_EDITOR* editor = dw_edit();
  if (editor->make_marker_relocs()) {
    editor->set_error(DWE_ILLEGAL,
                      ".debug_pubnames generation is not supported when marker relocations (RM_*) are being used");
    return 1;
  }
  const uint32_t start = out.tell();
  // Placeholder for the length, which is known only after the names are written. It is patched
  // below.
  out.UINT32_write(0);
  out.UINT16_write(version_m);
  // The relocation is made before the write, while out.tell() is still the position of the offset
  // field.
  if (editor->relocatable_output()) editor->new_reloc(into, out.tell(), 0x11E, section()->symbol());
  out.UINT32_write(offset_m);
  out.UINT32_write(unit_length_m);
  for (DW_PUBNAME* p : types ? pubtypes_m : pubnames_m) {
    // Offsets are relative to the unit: an entry at 0x1A5 in a unit at 0x100 is written as 0xA5.
    // Real entries follow the unit header, so none gets the value 0 that ends the list.
    out.UINT32_write(p->die->offset() - offset_m);
    out.string_write(p->name);
  }
  out.UINT32_write(0);
  const uint32_t end = out.tell();
  out.seek(start);
  // A set without names takes 4 + 2 + 4 + 4 + 4 = 18 bytes, and 14 is stored because the length
  // field leaves itself out.
  out.UINT32_write(end - start - 4);
  // Puts the write position back at the end; otherwise the next unit's set would overwrite this
  // one.
  out.seek(end);
  return 0;
}

// Appends one range set for this unit, with the same placeholder and patching of the length as
// save_pubnames. Marker relocations are supported here: one for the set and two for each range
// that has a section.
int DW_INFO_CU::save_aranges(OF_SECTION* into) {
  DATA_MAP& out = into->raw_data_map();
  DWARF_EDITOR* editor = dw_edit();
  const bool markers = editor->make_marker_relocs();
  const uint32_t start = out.tell();
  if (markers) editor->new_reloc(into, start, 0x11B, nullptr);
  out.UINT32_write(0);
  out.UINT16_write(version_m);
  if (editor->relocatable_output()) editor->new_reloc(into, out.tell(), 0x11E, section()->symbol());
  out.UINT32_write(offset_m);
  // Address size 4 and segment size 0: each range below is a pair of 4-byte words. The header is
  // 12 bytes, so a set starting at 0 is padded to 16. Ranges and terminator are 8 bytes each, so
  // the next set starts on a multiple of 8 again.
  out.UINT8_write(4);
  out.UINT8_write(0);
  while (out.tell() % 8 != 0) out.UINT8_write(0);
  for (DW_ADDR_RANGE* r : aranges_m) {
    // An empty range at address 0 would be written as two zero words, which readers take for the
    // end of the set.
    if (r->length == 0) continue;
    OFE::OF_RELOC* range_marker = nullptr;
    if (markers && r->section) {
      editor->new_reloc(into, out.tell(), 0x11A, r->section->symbol());
      // Kept because its length can be set only after the range has been written.
      range_marker = editor->new_reloc(into, out.tell(), 0x119, nullptr);
    }
    const uint32_t tuple = out.tell();
    if (editor->relocatable_output())
      editor->new_reloc(into, tuple, 0x11E, r->section ? r->section->symbol() : nullptr);
    out.UINT32_write(static_cast<uint32_t>(r->low));
    out.UINT32_write(static_cast<uint32_t>(r->length));
    // The marker covers the pair just written, which is 8 bytes.
    if (range_marker) editor->set_marker_length(range_marker, out.tell() - tuple);
  }
  // Two zero words end the set; walk_range_sets stops on them. With one range the set is 16 + 8 +
  // 8 = 32 bytes and its stored length 28.
  out.UINT32_write(0);
  out.UINT32_write(0);
  const uint32_t end = out.tell();
  out.seek(start);
  out.UINT32_write(end - start - 4);
  out.seek(end);
  return 0;
}

int DW_INFO::save_pubnames(OF_SECTION* section, bool types) {
  (types ? pubtypes_section_m : pubnames_section_m) = section;
  // The statuses are OR-ed together, so a unit that fails does not keep the later ones from being
  // written, and the failure still reaches the caller.
  int status = 0;
  for (DW_INFO_CU* cu : cus_m) status |= cu->save_pubnames(section, types);
  return status;
}

// Remembers the section, then appends the sets in unit order; each unit continues where the one
// before left the write position.
int DW_INFO::save_aranges(OF_SECTION* section) {
  aranges_section_m = section;
  int status = 0;
  for (DW_INFO_CU* cu : cus_m) status |= cu->save_aranges(section);
  return status;
}

int DWARF_EDITOR::save_pubnames() {
  // The units refuse to write names when marker relocations are on, so no section is created and
  // this counts as success.
  if (make_marker_relocs()) return 0;
  int status = 0;
  for (unsigned i = 0; i < infonum(); ++i) {
    DW_INFO* info = debug_info(i);
    // The suffix of the .debug_info section's name is carried over to the lookup sections built
    // for it, which ties them together by name.
    const std::string suffix = section_name_suffix(DWK_INFO, info->section()->name());
    // The lists are brought up to date before has_pubnames() and has_pubtypes() are asked, since
    // the answers decide whether a section is created at all.
    info->update_pubnames();
    OF_SECTION* names = nullptr;
    OF_SECTION* types = nullptr;
    if (info->has_pubnames()) names = ofile_m->section_table()->new_section(build_section_name(DWK_PUBNAMES, suffix.c_str()));
    if (info->has_pubtypes()) types = ofile_m->section_table()->new_section(build_section_name(DWK_PUBTYPES, suffix.c_str()));
    OF_SECTION* code = nullptr;
    // The code section recorded with the lookup sections is the one the first unit's root entry
    // refers to. It stays null if there are no units or the first has no root entry.
    if (info->cunum() && info->cu(0)->cu_die()) code = info->cu(0)->cu_die()->refd_section();
    if (names) {
      status |= info->save_pubnames(names, false);
      add_section_record(DWK_PUBNAMES, names, code);
    }
    if (types) {
      status |= info->save_pubnames(types, true);
      add_section_record(DWK_PUBTYPES, types, code);
    }
  }
  return status;
}

// Works like save_pubnames but also runs with marker relocations, which the range sets can carry.
int DWARF_EDITOR::save_aranges() {
  int status = 0;
  for (unsigned i = 0; i < infonum(); ++i) {
    DW_INFO* info = debug_info(i);
    const std::string suffix = section_name_suffix(DWK_INFO, info->section()->name());
    info->update_aranges();
    // Checked before the section is created, so an info section without ranges leaves no empty
    // lookup section behind.
    if (!info->has_aranges()) continue;
    OF_SECTION* ranges = ofile_m->section_table()->new_section(build_section_name(DWK_ARANGES, suffix.c_str()));
    status |= info->save_aranges(ranges);
    OF_SECTION* code = nullptr;
    if (info->cunum() && info->cu(0)->cu_die()) code = info->cu(0)->cu_die()->refd_section();
    add_section_record(DWK_ARANGES, ranges, code);
  }
  return status;
}

// ---------------------------------------------------------------- dumps

namespace {

// The header of one set of a lookup section.
struct LOOKUP_SET {
  uint32_t start = 0;
  uint32_t length = 0;
  uint16_t version = 0;
  // Kept beside the value because save_xml_pubnames may need the relocation at this position to
  // find the .debug_info section meant.
  uint32_t info_offset_at = 0;  // section offset of the .debug_info offset field
  uint32_t info_offset = 0;
  uint32_t info_length = 0;     // name sets
  unsigned address_size = 0;    // range sets
  unsigned segment_size = 0;
};

// Walks the sets of a name section from its start: on_set(set), on_name(entry offset, name) for each
// name up to the set's terminator or end, on_end(set).
template <class SET_FN, class NAME_FN, class END_FN>
void walk_name_sets(OF_SECTION* section, SET_FN on_set, NAME_FN on_name, END_FN on_end) {
  DW_READER in = section_reader(section);
  // Here the limit is off and the test is for the end of the section; in the inner loop the limit
  // is on and it is for the end of the set.
  while (!in.at_end()) {
    LOOKUP_SET set;
    SET bounds = read_set_head(in);
    set.start = bounds.start;
    set.length = bounds.length;
    set.version = bounds.version;
    set.info_offset_at = in.tell();
    set.info_offset = in.u32();
    set.info_length = in.u32();
    on_set(set);
    while (!in.at_end()) {
      const uint32_t offset = in.u32();
      // An offset of 0 is the terminator and has no name after it, so the loop must leave before
      // reading a string. A failed read ends the set in the same way.
      if (offset == 0 || in.failed()) break;
      on_name(offset, in.str());
    }
    on_end(set);
    next_set(in, bounds);
  }
}

// Walks the sets of a range section: on_set(set), then, unless the set's address size is 0 (on_zero()
// instead), on_range(start, length) for each range up to the terminator, and on_end(set).
template <class SET_FN, class ZERO_FN, class RANGE_FN, class END_FN>
void walk_range_sets(OF_SECTION* section, SET_FN on_set, ZERO_FN on_zero, RANGE_FN on_range, END_FN on_end) {
  DW_READER in = section_reader(section);
  while (!in.at_end()) {
    LOOKUP_SET set;
    SET bounds = read_set_head(in);
    set.start = bounds.start;
    set.length = bounds.length;
    set.version = bounds.version;
    set.info_offset_at = in.tell();
    set.info_offset = in.u32();
    set.address_size = in.u8();
    set.segment_size = in.u8();
    on_set(set);
    // Must come before the padding loop, which would otherwise divide by 2 * 0. on_end is not
    // called for such a set, so callers have to reset their state in on_set.
    if (set.address_size == 0) {
      on_zero();
      next_set(in, bounds);
      continue;
    }
    // Padding up to a multiple of twice the address size, counted from the section's start.
    while (in.tell() % (2 * set.address_size) != 0 && !in.at_end()) in.skip(1);
    while (!in.at_end()) {
      // Ranges are read only for address sizes 1, 2 and 4. For another size, such as 8, on_range
      // is not called but on_end still is, so the dump shows the header and an empty table.
      if (set.address_size != 1 && set.address_size != 2 && set.address_size != 4) {
        in.skip(2 * set.address_size);
        break;
      }
      const uint64_t start = in.uint(set.address_size);
      const uint64_t length = in.uint(set.address_size);
      // Both words must be zero to end the set: start 0 with length 0x20 is an ordinary range and
      // is passed on.
      if (in.failed() || (start == 0 && length == 0)) break;
      on_range(start, length);
    }
    on_end(set);
    next_set(in, bounds);
  }
}

// The separator and the header table of one set of a name (ranges false) or range section.
void print_set_header(FILE* fp, const LOOKUP_SET& set, bool ranges) {
  print_separator(fp, "Entry Set", set.start);
  TEXT_TABLE head;
  head.set_indent(4);
  head.set_padding(2);
  head.set_col_align(1, TEXT_TABLE::ALIGN_RIGHT);
  fill_header(head, 0, "Length:", "%lu", set.length);
  fill_header(head, 1, "Version:", "%lu", set.version);
  fill_header(head, 2, ".debug_info Offset:", "%08lx", set.info_offset);
  // Name and range sets differ after the first three rows, and each walker fills only the fields
  // of its own kind.
  if (ranges) {
    fill_header(head, 3, "Address Size:", "%lu", set.address_size);
    fill_header(head, 4, "Segment Size:", "%lu", set.segment_size);
  } else {
    fill_header(head, 3, ".debug_info Length:", "%lu", set.info_length);
  }
  head.print(fp);
  std::fprintf(fp, "\n\n");
}

// Fills rows 0 and 1 with the headings and their rules, so callers put their first entry in row 2.
TEXT_TABLE list_table(const char* first, const char* second, const char* first_rule, const char* second_rule) {
  TEXT_TABLE t;
  t.set_indent(6);
  t.set_padding(2);
  t.set_text(0, 0, "%s", first);
  t.set_text(0, 1, "%s", second);
  t.set_text(1, 0, "%s", first_rule);
  t.set_text(1, 1, "%s", second_rule);
  return t;
}

const char* kZeroAddressSize = "address size of zero found in .debug_aranges header; skipping this entry set";

}  // namespace

int DWARF_EDITOR::save_text_pubnames(DW_SECTION* record, FHM_FILE* file) {
  FILE* fp = file->fp();
  OF_SECTION* s = record->section;
  std::fprintf(fp, "\n DWARF Name Lookup Table in Section %lu (\"%s\")\n", static_cast<unsigned long>(s->id()), s->name());
  // The table and row counter live outside the callbacks because all three share them. Each set
  // begins with a fresh table and row 2, so no names carry over from the set before.
  TEXT_TABLE names;
  int row = 0;
  walk_name_sets(
      s,
      [&](const LOOKUP_SET& set) {
        print_set_header(fp, set, false);
        names = list_table("name", "compile unit offset", "----", "-------------------");
        row = 2;
      },
      [&](uint32_t offset, const char* name) {
        names.set_text(row, 0, "%s", name);
        // The row advances only on the second cell, which keeps name and offset on one line. The
        // offset is shown as stored, relative to the unit.
        names.set_text(row++, 1, "%08lx", static_cast<unsigned long>(offset));
      },
      [&](const LOOKUP_SET&) { names.print(fp); });
  return 0;
}

int DWARF_EDITOR::save_text_aranges(DW_SECTION* record, FHM_FILE* file) {
  FILE* fp = file->fp();
  OF_SECTION* s = record->section;
  std::fprintf(fp, "\n DWARF Address Range Table in Section %lu (\"%s\")\n", static_cast<unsigned long>(s->id()),
               s->name());
  int result = 0;
  TEXT_TABLE ranges;
  int row = 0;
  walk_range_sets(
      s,
      [&](const LOOKUP_SET& set) {
        print_set_header(fp, set, true);
        ranges = list_table("initial location", "address range", "----------------", "-------------");
        row = 2;
      },
      [&]() {
        // The set's header is already printed by now. The error is recorded, the walk goes on with
        // the next set, and the function returns 1 at the end.
        set_error(DWE_SYNTAX, "%s", kZeroAddressSize);
        result = 1;
      },
      [&](uint64_t start, uint64_t length) {
        // The start is printed in hexadecimal and the length in decimal.
        ranges.set_text(row, 0, "0x%08lx", static_cast<unsigned long>(start));
        ranges.set_text(row++, 1, "%lu", static_cast<unsigned long>(length));
      },
      [&](const LOOKUP_SET&) { ranges.print(fp); });
  return result;
}

int DWARF_EDITOR::save_xml_pubnames(DW_SECTION* record, XMLGEN& xml) {
  OF_SECTION* s = record->section;
  xml.tag_begin(tag(XT_SECTION));
  xml.tag_value(tag(XT_NAME), s->name());
  const int type = ofile_m->file_type();
  OF_SECTION* info = nullptr;
  uint32_t info_offset = 0;
  walk_name_sets(
      s,
      [&](const LOOKUP_SET& set) {
        // The .debug_info section the set belongs to: in a linked file the first of that name; in an
        // ELF file (references by offset) or a file with one such section, that one; else the one the
        // relocation at the offset field names.
        if (type == 2 || type == 3)
          info = ofile_m->section_table()->section_name(".debug_info");
        else if (single_section_rule(DWK_INFO))
          info = section(DWK_INFO, 0);
        else
          info = find_refd_dwarf_section(s, set.info_offset_at);
        // Saved for the name callback, which receives only the entry's offset and not the set.
        info_offset = set.info_offset;
        xml.tag_value(tag(XT_PN_LENGTH), set.length);
        xml.tag_value(tag(XT_PN_VERSION), set.version);
        xml.tag_value(tag(XT_PN_INFO_OFFSET), set.info_offset);
        xml.tag_value(tag(XT_PN_INFO_LENGTH), set.info_length);
        // Closed in the last callback. The name walk calls both for each set, so the tags stay
        // balanced.
        xml.tag_begin(tag(XT_PN_NAME_TABLE));
      },
      [&](uint32_t offset, const char* name) {
        xml.tag_begin(tag(XT_PN_NAME));
        xml.tag_value(tag(XT_PN_DIE_NAME), name);
        char id[48];
        // The reference is section id and section offset. With section 5, a unit at 0x100 and an
        // entry at 0x2A it is "0x5:0x12a"; with no section found it is just "0x2a".
        if (info)
          std::snprintf(id, sizeof id, "0x%lx:0x%lx", static_cast<unsigned long>(info->id()),
                        static_cast<unsigned long>(info_offset) + offset);
        else
          std::snprintf(id, sizeof id, "0x%lx", static_cast<unsigned long>(offset));
        xml.tag_empty_ref(tag(XT_REF), id);
        xml.tag_end(tag(XT_PN_NAME));
      },
      [&](const LOOKUP_SET&) { xml.tag_end(tag(XT_PN_NAME_TABLE)); });
  xml.tag_end(tag(XT_SECTION));
  return 0;
}

int DWARF_EDITOR::save_xml_aranges(DW_SECTION* record, XMLGEN& xml) {
  OF_SECTION* s = record->section;
  int result = 0;
  // True while a range table tag is open. The tag is begun at the first range and not with the
  // header, because a set with address size 0 gets no closing callback and would leave it open.
  bool table_open = false;
  xml.tag_begin(tag(XT_SECTION));
  xml.tag_value(tag(XT_NAME), s->name());
  walk_range_sets(
      s,
      [&](const LOOKUP_SET& set) {
        xml.tag_value(tag(XT_AR_LENGTH), set.length);
        xml.tag_value(tag(XT_AR_VERSION), set.version);
        xml.tag_value(tag(XT_AR_INFO_OFFSET), set.info_offset);
        xml.tag_value(tag(XT_AR_ADDRESS_SIZE), set.address_size);
        xml.tag_value(tag(XT_AR_SEGMENT_SIZE), set.segment_size);
        table_open = false;
      },
      [&]() {
        set_error(DWE_SYNTAX, "%s", kZeroAddressSize);
        result = 1;
      },
      [&](uint64_t start, uint64_t length) {
        if (!table_open) xml.tag_begin(tag(XT_AR_RANGE_TABLE));
        table_open = true;
        xml.tag_begin(tag(XT_AR_RANGE));
        xml.tag_value(tag(XT_AR_INITIAL_LOCATION), static_cast<unsigned long>(start));
        xml.tag_value(tag(XT_AR_ADDRESS_RANGE), static_cast<unsigned long>(length));
        xml.tag_end(tag(XT_AR_RANGE));
      },
      [&](const LOOKUP_SET& set) {
        // A set without ranges still gets a table, begun here and ended at once, so that the end
        // tag has its match.
        if (!table_open && set.address_size) xml.tag_begin(tag(XT_AR_RANGE_TABLE));
        if (set.address_size) xml.tag_end(tag(XT_AR_RANGE_TABLE));
        table_open = false;
      });
  xml.tag_end(tag(XT_SECTION));
  return result;
}

}  // namespace DWE
