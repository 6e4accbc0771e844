// The .debug_macinfo model: reading the units the compile units name (and any others the section
// holds), writing them back, file renumbering and the text and XML dumps.
#include "dwarf/DWARF04/dw_macinfo.h"

#include <cstdio>
#include <set>

#include "base/CONTAINERS/text_table.h"
#include "base/DATA_MAP/data_map.h"
#include "base/FILEIO/fhm.h"
#include "base/XML/xmlgen.h"
#include "dwarf/DWARF04/dw_const.h"
#include "dwarf/DWARF04/dw_edit.h"
#include "dwarf/DWARF04/dw_info.h"
#include "dwarf/DWARF04/dw_line.h"
#include "dwarf/DWARF04/dw_reader.h"
#include "dwarf/DWARF04/dw_writer.h"
#include "objfile/OBJEDIT04/object_file.h"
#include "objfile/OBJEDIT04/of_section.h"

namespace DWE {

using OFE::OF_SECTION;

namespace {

XMLTAG& tag(unsigned id) { return *OFE::OBJECT_FILE::xmltag(id); }

}  // namespace

// ---------------------------------------------------------------- units

OF_SECTION* DW_MACINFO_CU::section() const { return debug_macinfo_m->section(); }

// For an unknown type the name is built in a static buffer: 0x42 gives "DW_MACINFO_unknown_42".
// The next unknown type overwrites it, so callers must use the text before calling again.
const char* DW_MACINFO_CU::macinfo_type_name(uint8_t type) {
  switch (type) {
    case DW_MACINFO_define: return "DW_MACINFO_define";
    case DW_MACINFO_undef: return "DW_MACINFO_undef";
    case DW_MACINFO_start_file: return "DW_MACINFO_start_file";
    case DW_MACINFO_end_file: return "DW_MACINFO_end_file";
    case DW_MACINFO_vendor_ext: return "DW_MACINFO_vendor_ext";
    default: {
      static char buffer[32];
      std::snprintf(buffer, sizeof buffer, "DW_MACINFO_unknown_%x", type);
      return buffer;
    }
  }
}

// Reads one unit from the reader's current position, so the caller has to seek first. The reader
// is left just after the terminator, which DW_MACINFO::load takes as the end of the unit.
int DW_MACINFO_CU::load(DW_READER& in) {
  offset_m = in.tell();
  while (!in.at_end()) {
    const uint32_t at = in.tell();
    const uint8_t type = in.u8();
    // The terminator is not kept as an entry; save writes it back.
    if (type == 0) break;
    Dwarf32_MacEntry e;
    e.mactype = type;
    if (Dwarf32_MacEntry::has_text(type)) {
      e.op1 = in.uleb();
      e.text = in.str();
    } else if (type == DW_MACINFO_start_file) {
      e.op1 = in.uleb();
      e.op2 = in.uleb();
    } else if (type != DW_MACINFO_end_file) {
      // An unknown type is reported but kept without operands, and reading goes on at the next
      // byte. The return value stays 0.
      debug_macinfo_m->dw_edit()->set_error(DWE_SYNTAX, "unrecognized macinfo type at (%s + %08lx)", section()->name(),
                                            static_cast<unsigned long>(at));
    }
    entries_m.push_back(e);
  }
  return 0;
}

// Writes the entries in the layout load reads. offset_m moves to the new position, which the dumps
// then show.
int DW_MACINFO_CU::save(DATA_MAP& out) {
  offset_m = out.tell();
  for (const Dwarf32_MacEntry& e : entries_m) {
    const uint32_t at = out.tell();
    out.UINT8_write(e.mactype);
    if (Dwarf32_MacEntry::has_text(e.mactype)) {
      write_uleb(out, e.op1);
      out.string_write(e.text.c_str());
    } else if (e.mactype == DW_MACINFO_start_file) {
      write_uleb(out, e.op1);
      write_uleb(out, e.op2);
    } else if (e.mactype != DW_MACINFO_end_file) {
      debug_macinfo_m->dw_edit()->set_error(DWE_SYNTAX, "unrecognized macinfo type at (%s + %08lx)", section()->name(),
                                            static_cast<unsigned long>(at));
    }
  }
  // Written even when there are no entries, so an empty unit is a single zero byte.
  out.UINT8_write(0);
  return 0;
}

// Entries are appended in call order. Types with text ignore op2, and a null text leaves the
// string empty; the other types ignore the text.
void DW_MACINFO_CU::add_mentry(uint8_t type, uint64_t op1, uint64_t op2, const char* text) {
  Dwarf32_MacEntry e;
  e.mactype = type;
  e.op1 = op1;
  if (Dwarf32_MacEntry::has_text(type)) {
    if (text) e.text = text;
  } else {
    e.op2 = op2;
  }
  entries_m.push_back(e);
}

// Translates the file numbers of start_file entries from the old line unit to the new one. Call it
// once per move: a second call would treat the new numbers as old ones. If either unit is null the
// numbers stay as they are.
void DW_MACINFO_CU::update_file_refs(DW_LINE_CU* old_unit, DW_LINE_CU* new_unit) {
  if (!old_unit || !new_unit) return;
  for (Dwarf32_MacEntry& e : entries_m)
    if (e.mactype == DW_MACINFO_start_file) e.op2 = new_unit->import_file(old_unit, e.op2);
}

int DW_MACINFO_CU::save_text(FHM_FILE* file) {
  FILE* fp = file->fp();
  std::fprintf(fp, "\n    --------------------------------\n");
  std::fprintf(fp, "    Macro Entries at Offset %08lx\n", static_cast<unsigned long>(offset_m));
  std::fprintf(fp, "    --------------------------------\n\n");
  TEXT_TABLE t;
  t.set_indent(4);
  t.set_padding(1);
  t.set_col_align(2, TEXT_TABLE::ALIGN_FREE);
  t.set_text(0, 0, "Macinfo Type");
  t.set_text(0, 1, "operand 1");
  t.set_text(0, 2, "operand 2");
  t.set_text(1, 0, "------------");
  t.set_text(1, 1, "---------");
  t.set_text(1, 2, "---------");
  int row = 2;
  for (const Dwarf32_MacEntry& e : entries_m) {
    t.set_text(row, 0, "%s", macinfo_type_name(e.mactype));
    if (e.mactype == DW_MACINFO_start_file) {
      t.set_text(row, 1, "%lu", static_cast<unsigned long>(e.op1));
      t.set_text(row, 2, "%lu", static_cast<unsigned long>(e.op2));
    } else if (Dwarf32_MacEntry::has_text(e.mactype)) {
      t.set_text(row, 1, "%lu", static_cast<unsigned long>(e.op1));
      t.set_text(row, 2, "%s", e.text.c_str());
    }
    // Advances for each entry, so end_file and unknown types get a row with only their name.
    ++row;
  }
  t.print(fp);
  return 0;
}

int DW_MACINFO_CU::save_xml(XMLGEN& xml) {
  char id[48];
  // The id is section id and unit offset, for instance "0x7:0x20", so it depends on the offset_m
  // that load or save set last.
  std::snprintf(id, sizeof id, "0x%lx:0x%lx", static_cast<unsigned long>(section()->id()),
                static_cast<unsigned long>(offset_m));
  xml.tag_begin_id(tag(0x16E), id);
  for (const Dwarf32_MacEntry& e : entries_m) {
    xml.tag_begin(tag(0x16F));
    xml.tag_value(tag(0x170), macinfo_type_name(e.mactype));
    if (e.mactype == DW_MACINFO_start_file) {
      xml.tag_value(tag(0x171), static_cast<unsigned long>(e.op1));
      xml.tag_value(tag(0x172), static_cast<unsigned long>(e.op2));
    } else if (Dwarf32_MacEntry::has_text(e.mactype)) {
      xml.tag_value(tag(0x171), static_cast<unsigned long>(e.op1));
      xml.tag_value(tag(0x172), e.text.c_str());
    }
    xml.tag_end(tag(0x16F));
  }
  xml.tag_end(tag(0x16E));
  return 0;
}

// ---------------------------------------------------------------- section

DW_MACINFO::DW_MACINFO(DWARF_EDITOR* editor, OF_SECTION* section) : editor_m(editor), section_m(section) {
  // An absent or empty section gives a model without units, ready for new_cu.
  if (section_m && section_m->size() != 0) load();
}

DW_MACINFO::~DW_MACINFO() {
  for (size_t i = 0; i < cus_m.size(); ++i) {
    // The compile unit may have been given another macro unit since, so its pointer is cleared
    // only if it still leads to this one.
    if (owners_m[i] && owners_m[i]->debug_macinfo() == cus_m[i]) owners_m[i]->set_debug_macinfo(nullptr);
    delete cus_m[i];
  }
}

OFE::OBJECT_FILE* DW_MACINFO::ofile() const { return section_m->ofile(); }

// The unit belongs to this object, which deletes it in remove_cu or the destructor. cus_m and
// owners_m must grow and shrink together, as index i pairs a unit with its owner; the owner is
// null for units no compile unit names.
DW_MACINFO_CU* DW_MACINFO::new_cu(DW_INFO_CU* info_cu) {
  DW_MACINFO_CU* cu = new DW_MACINFO_CU(this);
  cus_m.push_back(cu);
  owners_m.push_back(info_cu);
  if (info_cu) info_cu->set_debug_macinfo(cu);
  return cu;
}

// Deletes the unit, so the caller's pointer is invalid afterwards. A unit not in the list is
// ignored.
void DW_MACINFO::remove_cu(DW_MACINFO_CU* cu) {
  for (size_t i = 0; i < cus_m.size(); ++i) {
    if (cus_m[i] != cu) continue;
    if (owners_m[i] && owners_m[i]->debug_macinfo() == cu) owners_m[i]->set_debug_macinfo(nullptr);
    cus_m.erase(cus_m.begin() + static_cast<long>(i));
    owners_m.erase(owners_m.begin() + static_cast<long>(i));
    delete cu;
    return;
  }
}

// Works in two passes: first the units that compile units point to, then a scan from the start of
// the section for the rest.
int DW_MACINFO::load() {
  DATA_MAP& data = section_m->raw_data();
  data.load();
  DW_READER in(data);
  // Where each unit read ends, so that units no compile unit names are found and kept too.
  std::set<std::pair<uint32_t, uint32_t>> spans;
  for (unsigned i = 0; i < editor_m->infonum(); ++i) {
    DW_INFO* info = editor_m->debug_info(i);
    for (uint32_t c = 0; c < info->cunum(); ++c) {
      DW_INFO_CU* unit = info->cu(c);
      if (unit->find_debug_section(DW_AT_macro_info) != section_m) continue;
      DW_INFO_DIE* root = unit->cu_die();
      DW_INFO_DIE::ATTR* a = nullptr;
      if (!root || !root->has_attr(DW_AT_macro_info, &a) || a->value_class != AV_SECOFFSET) continue;
      // An offset equal to the section size is already outside. The compile unit then gets no
      // macro unit, and the others are still loaded.
      if (a->value >= in.size()) {
        editor_m->set_error(DWE_SYNTAX, "macro information offset 0x%08llx of the compile unit at offset 0x%08x is "
                            "outside section \"%s\"",
                            static_cast<unsigned long long>(a->value), unit->offset(), section_m->name());
        continue;
      }
      in.seek(a->value);
      // Two compile units naming the same offset each get their own copy of the entries, while
      // spans holds the shared range once.
      new_cu(unit)->load(in);
      spans.emplace(static_cast<uint32_t>(a->value), in.tell());
    }
  }
  in.seek(0);
  while (!in.at_end()) {
    // Finds the first known unit starting at or after this position. With a span from 0 to 0x10,
    // the scan at 0 jumps to 0x10. A span is at least one byte long, so each jump moves forward.
    auto it = spans.lower_bound({in.tell(), 0});
    if (it != spans.end() && it->first == in.tell()) {
      in.seek(it->second);
      continue;
    }
    // Zero bytes between units are the ends of empty units: they are not kept.
    const uint32_t at = in.tell();
    if (in.u8() == 0) continue;
    // The byte just tested is the first entry's type, so the reader steps back for load to read
    // it.
    in.seek(at);
    // Units found here go behind the named ones in cus_m, and save writes them in that order.
    DW_MACINFO_CU* orphan = new_cu(nullptr);
    orphan->load(in);
    spans.emplace(at, in.tell());
  }
  return 0;
}

int DW_MACINFO::save() {
  // The entries are already in memory, so the old bytes can go. Their relocations are dropped too,
  // since the offsets they refer to no longer hold once the units are rewritten.
  section_m->clear();
  editor_m->discard_relocs(section_m);
  DATA_MAP& out = section_m->raw_data_map();
  for (DW_MACINFO_CU* cu : cus_m) cu->save(out);
  return 0;
}

int DW_MACINFO::save_text(FHM_FILE* file) {
  std::fprintf(file->fp(), "\n DWARF Macro Information Entries in Section %lu (\"%s\")\n",
               static_cast<unsigned long>(section_m->id()), section_m->name());
  for (DW_MACINFO_CU* cu : cus_m) cu->save_text(file);
  return 0;
}

int DW_MACINFO::save_xml(XMLGEN& xml) {
  // The tags 0x101 and 0x102 are the section and name tags that the lookup dumps use too.
  xml.tag_begin(tag(0x101));
  xml.tag_value(tag(0x102), section_m->name());
  for (DW_MACINFO_CU* cu : cus_m) cu->save_xml(xml);
  xml.tag_end(tag(0x101));
  return 0;
}

}  // namespace DWE
