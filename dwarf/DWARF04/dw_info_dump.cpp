// Text and XML dumps of .debug_info sections, with the display filters, and entry statistics.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/CONTAINERS/text_table.h"
#include "base/DATA_MAP/data_map.h"
#include "base/FILEIO/fhm.h"
#include "base/XML/xmlgen.h"
#include "dwarf/DWARF04/dw_const.h"
#include "dwarf/DWARF04/dw_info.h"
#include "dwarf/DWARF04/dw_line.h"
#include "dwarf/DWARF04/dw_loc.h"
#include "dwarf/DWARF04/dw_macinfo.h"
#include "objfile/OBJEDIT04/object_file.h"
#include "objfile/OBJEDIT04/of_section.h"

namespace DWE {

using OFE::OF_SECTION;

namespace {

// XML tags of the entry dump (object-file tag table).
enum : unsigned {
  // The values are keys into the table that xtag() looks up through OBJECT_FILE::xmltag(), so they
  // have to agree with that table; 0x107 is not used by this dump.
  XT_SECTION = 0x101,
  XT_NAME = 0x102,
  XT_COMPILE_UNIT = 0x103,
  XT_VERSION = 0x104,
  XT_ADDR_SIZE = 0x105,
  XT_DIE = 0x106,
  XT_TAG = 0x108,
  XT_ATTRIBUTE = 0x109,
  XT_TYPE = 0x10A,
  XT_FORM = 0x10B,
  XT_VALUE = 0x10C,
  XT_ADDR_CLASS = 0x10D,
  XT_ADDR = 0x10E,
  XT_CONST = 0x10F,
  XT_STRING = 0x110,
  XT_REF = 0x111,
  XT_FLAG = 0x112,
  XT_BLOCK = 0x113,
};

// The looked-up pointer is dereferenced unchecked, so an id passed here must have an entry in the
// table.
XMLTAG& xtag(unsigned id) { return *OFE::OBJECT_FILE::xmltag(id); }

// The format attribute lets the compiler check the arguments against the format text, as it does
// for printf.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  // A result longer than 511 characters is cut off by vsnprintf. Attribute strings and expression
  // texts are returned by value_text() without passing through here, so their length is not bound
  // by this buffer.
  char buffer[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buffer, sizeof buffer, fmt, ap);
  va_end(ap);
  return buffer;
}

// Section 5 and offset 0x2a give "0x5:0x2a". The same function makes the ids of the unit and entry
// elements and the values that point at them, so both sides must keep using it for the references
// to match.
std::string id_text(unsigned long section, unsigned long offset) { return format("0x%lx:0x%lx", section, offset); }

}  // namespace

// ---------------------------------------------------------------- filters

bool DW_INFO_DIE::display_die() {
  // An entry is shown when it and all its ancestors pass the filters: after its own two tests it
  // asks its parent, up to the root. The dumps stop at a hidden entry anyway, but display_attr()
  // asks about entries anywhere in the tree, and for those the walk upwards is what finds a hidden
  // ancestor.
  DWARF_EDITOR* editor = dw_edit();
  if (!editor->disp_flag("types") && is_type()) return false;
  if (!editor->disp_flag("regtable") && tag() == DW_TAG_VX_assign_register) return false;
  return parent_m ? parent_m->display_die() : true;
}

// Hides an attribute that refers to a hidden entry, so that the dump does not point at something
// it leaves out. die() is null for the other value classes and for a reference that names nothing;
// those attributes stay visible.
bool DW_INFO_DIE::display_attr(ATTR* a) { return !(a->die() && !a->die()->display_die()); }

// The text dump asks for the expression with `hex` false, the XML dump with `hex` true.
const char* DW_INFO_DIE::expression(DATA_MAP& block, bool hex) { return dw_edit()->expression(block, hex); }

// The value of an attribute as the text dump shows it.
std::string DW_INFO_DIE::value_text(ATTR* a) {
  // These three codes are tested before the value class, so their constants come out as names
  // whichever class they were stored with.
  if (a->code == DW_AT_address_class) return aclass_name(static_cast<uint16_t>(a->value));
  if (a->code == DW_AT_language) return lang_name(static_cast<uint16_t>(a->value));
  if (a->code == DW_AT_encoding) return encoding_name(static_cast<uint8_t>(a->value));
  switch (a->value_class) {
    case AV_ADDR: return format("0x%" PRIx64, a->value);
    case AV_BLOCK: return expression(*a->block(), false);
    case AV_UCONST: return format("%" PRIu64, a->value);
    case AV_SCONST: return format("%" PRId64, a->sval());
    case AV_FLAG: return a->value ? "true" : "false";
    // The stored value counts from the start of the unit and is shown as a section offset: 0x2d in
    // a unit at 0x100 is printed as 0x12d.
    case AV_CUOFFSET: return format("%s + 0x%" PRIx64, section()->name(), cu_m->offset() + a->value);
    case AV_SECOFFSET:
      // Without a line or macro model to take the section name from, the value falls through to
      // the bare eight-digit form, so 0x40 becomes "00000040".
      if (a->code == DW_AT_stmt_list && cu_m->debug_line())
        return format("%s + 0x%" PRIx64, cu_m->debug_line()->section()->name(), a->value);
      if (a->code == DW_AT_macro_info && cu_m->debug_macinfo())
        return format("%s + 0x%" PRIx64, cu_m->debug_macinfo()->section()->name(), a->value);
      return format("%08" PRIx64, a->value);
    case AV_DIEREF: {
      DW_INFO_DIE* t = a->die();
      if (!t) return "(null)";
      // The target may lie in another section than this entry, so its own section is named, with
      // the id to tell sections of the same name apart.
      return format("%s(%u) + 0x%x", t->section()->name(), t->section()->id(), t->offset());
    }
    case AV_STRING: return a->string() ? a->string() : "";
    case AV_LOCLIST: case AV_RANGELIST: {
      DW_LOC_LIST* l = a->list();
      if (!l) return "(null)";
      // The two models have different types; the casts to their common base give both arms of the
      // conditional one type.
      DW_LIST_SECTION* s = a->value_class == AV_LOCLIST ? static_cast<DW_LIST_SECTION*>(debug_info()->debug_loc())
                                                        : static_cast<DW_LIST_SECTION*>(debug_info()->debug_ranges());
      if (!s) return format("%08x", l->offset());
      return format("%s + 0x%x", s->section()->name(), l->offset());
    }
    case AV_CUREF: {
      DW_INFO_CU* u = a->unit();
      return u ? format("%s + 0x%x", u->section()->name(), u->offset()) : "(null)";
    }
    default: return "";
  }
}

// ---------------------------------------------------------------- text

int DW_INFO::save_text(FHM_FILE* file) {
  std::fprintf(file->fp(), "\n DWARF Debugging Information Entries in Section %lu (\"%s\")\n",
               static_cast<unsigned long>(section_m->id()), section_m->name());
  int status = 0;
  // The statuses are combined by OR, so a failing unit would show in the result without keeping
  // the later units from being printed.
  for (DW_INFO_CU* cu : cus_m) status |= cu->save_text(file);
  return status;
}

int DW_INFO_CU::save_text(FHM_FILE* file) {
  FILE* fp = file->fp();
  std::fprintf(fp, "\n    ----------------------------\n");
  std::fprintf(fp, "    DIE Table at Offset %08lx\n", static_cast<unsigned long>(offset_m));
  std::fprintf(fp, "    ----------------------------\n\n");
  TEXT_TABLE t;
  t.set_indent(4);
  t.set_padding(2);
  t.set_col_align(1, TEXT_TABLE::ALIGN_RIGHT);
  t.set_text(0, 0, "Length:");
  // The length does not count its own 4-byte field: a unit at offset 0 with length 75 ends at 79,
  // as end() computes it.
  t.set_text(0, 1, "%lu", static_cast<unsigned long>(unit_length_m));
  t.set_text(1, 0, "Version:");
  t.set_text(1, 1, "%hd", static_cast<short>(version_m));
  t.set_text(2, 0, ".debug_abbrev Offset:");
  t.set_text(2, 1, "%08x", abbrev_offset_m);
  t.set_text(3, 0, "Address Size:");
  t.set_text(3, 1, "%lu", static_cast<unsigned long>(addr_size_m));
  t.print(fp);
  std::fprintf(fp, "\n\n");
  for (DW_INFO_DIE* d : roots_m) d->save_text(file, 0);
  return 0;
}

int DW_INFO_DIE::save_text(FHM_FILE* file, uint32_t depth) {
  // Returning here skips the whole subtree, since the children are printed from this call.
  if (!display_die()) return 0;
  // The attribute loop below reads loaded_m directly, so the entry has to be loaded first.
  load();
  FILE* fp = file->fp();
  const std::string indent(3 * depth, ' ');
  TEXT_TABLE head;
  head.set_indent(4);
  head.set_padding(1);
  head.set_col_align(1, TEXT_TABLE::ALIGN_RIGHT);
  head.set_col_width(1, 3);
  head.set_text(0, 0, "%08x", offset_m);
  head.set_text(0, 1, "%3hd", static_cast<short>(abbrev_code()));
  head.set_text(0, 2, "%s%s", indent.c_str(), tag_name(tag()));
  if (OF_SECTION* s = refd_section()) head.set_text(0, 3, "(%s)", s->name());
  head.print(fp);
  TEXT_TABLE attrs;
  attrs.set_indent(4);
  attrs.set_padding(1);
  attrs.set_col_align(1, TEXT_TABLE::ALIGN_RIGHT);
  attrs.set_col_width(1, 3);
  attrs.set_col_align(3, TEXT_TABLE::ALIGN_FREE);
  // Attribute values start after the abbreviation code. For an entry at 0x2d, code 5 takes one
  // ULEB128 byte and the first value is at 0x2e; code 200 takes two and moves it to 0x2f.
  uint32_t at = offset_m + DATA_MAP::ULEB128_size(abbrev_code());
  int row = 0;
  for (ATTR* a = loaded_m->attrs; a; a = a->next) {
    // The offset advances before the filter is applied, because a hidden attribute still takes up
    // its bytes and the ones after it must show their true place. Offsets are summed from sizes
    // since ATTR::position is 0 for an attribute made in memory.
    const uint32_t here = at;
    at += attr_size(a);
    if (!display_attr(a)) continue;
    attrs.set_text(row, 0, "%08x", here);
    // The empty cell stands under the abbreviation code of the heading table, which has the same
    // column width, so names line up below the tag.
    attrs.set_text(row, 1, "%s", "");
    attrs.set_text(row, 2, "   %s%s", indent.c_str(), attr_id_name(a->code));
    std::string value = value_text(a);
    // A text of 65 characters takes rows of 30, 30 and 5. One of exactly 30 enters this branch too
    // but fills a single row, as the loop then has nothing left.
    if (a->value_class == AV_STRING && value.size() > 29) {
      // Long texts go on in rows of their own, 30 characters a row.
      attrs.set_text(row++, 3, "%s", value.substr(0, 30).c_str());
      for (size_t p = 30; p < value.size(); p += 30) attrs.set_text(row++, 3, "%s", value.substr(p, 30).c_str());
    } else {
      attrs.set_text(row++, 3, "%s", value.c_str());
    }
  }
  // With no attribute, or with all of them hidden, no table is printed.
  if (row) attrs.print(fp);
  for (DW_INFO_DIE* c = children_m; c; c = c->next_sib_m) c->save_text(file, depth + 1);
  return 0;
}

void DW_INFO::stats(FHM_FILE* file) {
  int total = 0, with_attrs = 0, with_blocks = 0, with_children = 0;
  // Counting goes over the offset index, not the trees, so the display filters have no effect and
  // entries taken out of the index are not counted. The order of the map does not matter to the
  // totals.
  for (const auto& e : die_index_m) {
    DW_INFO_DIE* d = e.second;
    ++total;
    bool block = false;
    DW_INFO_DIE::ATTR* first = d->attrs();
    // The flag is set once however many blocks the entry has, so the count is of entries, not of
    // block attributes.
    for (DW_INFO_DIE::ATTR* a = first; a; a = a->next) block |= a->value_class == AV_BLOCK;
    with_attrs += first != nullptr;
    with_blocks += block;
    with_children += d->children() != nullptr;
  }
  FILE* fp = file->fp();
  // An empty index gives 0.0 rather than a division by zero; 3 entries of 8 give 37.50.
  auto pct = [&](int n) { return total ? n * 100.0 / total : 0.0; };
  std::fprintf(fp, "\n\n\nStatistics\n");
  std::fprintf(fp, "   Total Dies:                  %4d\n", total);
  std::fprintf(fp, "   Dies With Attributes:        %4d (%.2f%%)\n", with_attrs, pct(with_attrs));
  std::fprintf(fp, "   Dies With Block Attributes:  %4d (%.2f%%)\n", with_blocks, pct(with_blocks));
  std::fprintf(fp, "   Dies With Children:          %4d (%.2f%%)\n", with_children, pct(with_children));
}

// ---------------------------------------------------------------- XML

int DW_INFO::save_xml(XMLGEN& xml) {
  xml.tag_begin(xtag(XT_SECTION));
  xml.tag_value(xtag(XT_NAME), section_m->name());
  int status = 0;
  for (DW_INFO_CU* cu : cus_m) status |= cu->save_xml(xml);
  xml.tag_end(xtag(XT_SECTION));
  return status;
}

int DW_INFO_CU::save_xml(XMLGEN& xml) {
  xml.tag_begin_id(xtag(XT_COMPILE_UNIT), id_text(section()->id(), offset_m).c_str());
  xml.tag_value(xtag(XT_VERSION), static_cast<unsigned long>(version_m));
  xml.tag_value(xtag(XT_ADDR_SIZE), static_cast<unsigned long>(addr_size_m));
  for (DW_INFO_DIE* d : roots_m) d->save_xml(xml);
  xml.tag_end(xtag(XT_COMPILE_UNIT));
  return 0;
}

int DW_INFO_DIE::save_xml(XMLGEN& xml) {
  // The test comes before the element is opened, so a hidden entry leaves no unclosed tag behind.
  if (!display_die()) return 0;
  load();
  const unsigned long section_id = section()->id();
  xml.tag_begin_id(xtag(XT_DIE), id_text(section_id, offset_m).c_str());
  xml.tag_value(xtag(XT_TAG), tag_name(tag()));
  for (ATTR* a = loaded_m->attrs; a; a = a->next) {
    if (!display_attr(a)) continue;
    xml.tag_begin(xtag(XT_ATTRIBUTE));
    xml.tag_value(xtag(XT_TYPE), attr_id_name(a->code));
    xml.tag_value(xtag(XT_FORM), attr_form_name(a->form));
    xml.tag_begin(xtag(XT_VALUE));
    // Only the address class is written by name here; language and encoding, which the text dump
    // names, are written by their value class.
    if (a->code == DW_AT_address_class) {
      xml.tag_value(xtag(XT_ADDR_CLASS), aclass_name(static_cast<uint16_t>(a->value)));
    } else {
      switch (a->value_class) {
        case AV_ADDR: xml.tag_value(xtag(XT_ADDR), static_cast<unsigned long>(a->value)); break;
        case AV_BLOCK: xml.tag_value(xtag(XT_BLOCK), expression(*a->block(), true)); break;
        case AV_UCONST: xml.tag_value(xtag(XT_CONST), static_cast<unsigned long>(a->value)); break;
        case AV_SCONST:
          // sval() and XV_SIGNED keep the sign: a stored 0xffffffffffffffff is passed on as -1.
          xml.tag_gen(XMLGEN::XT_OPEN | XMLGEN::XT_CLOSE, XMLGEN::XV_SIGNED, &xtag(XT_CONST), 0, static_cast<long>(a->sval()));
          break;
        case AV_FLAG: xml.tag_bflag(xtag(XT_FLAG), a->value != 0); break;
        // Unlike the text dump, this writes the offset as stored, relative to the unit: 0x2d stays
        // 0x2d in a unit at 0x100.
        case AV_CUOFFSET: xml.tag_empty_ref(xtag(XT_REF), static_cast<unsigned long>(a->value)); break;
        case AV_SECOFFSET: {
          OF_SECTION* s = nullptr;
          if (a->code == DW_AT_stmt_list && cu_m->debug_line()) s = cu_m->debug_line()->section();
          if (a->code == DW_AT_macro_info && cu_m->debug_macinfo()) s = cu_m->debug_macinfo()->section();
          // `s` is still null here when the unit has no matching model, and the bare offset is
          // written then. The temporary strings live until the end of the full expression, so the
          // c_str() pointers hold for the call.
          if (a->code == DW_AT_stmt_list || a->code == DW_AT_macro_info)
            xml.tag_value(xtag(XT_CONST), s ? id_text(s->id(), a->value).c_str()
                                           : format("0x%lx", static_cast<unsigned long>(a->value)).c_str());
          else
            xml.tag_empty_ref(xtag(XT_REF), static_cast<unsigned long>(a->value));
          break;
        }
        case AV_LOCLIST: case AV_RANGELIST: {
          DW_LIST_SECTION* s = a->value_class == AV_LOCLIST ? static_cast<DW_LIST_SECTION*>(debug_info()->debug_loc())
                                                            : static_cast<DW_LIST_SECTION*>(debug_info()->debug_ranges());
          const unsigned long offset = a->list() ? a->list()->offset() : 0;
          xml.tag_value(xtag(XT_CONST), s ? id_text(s->section()->id(), offset).c_str() : format("0x%lx", offset).c_str());
          break;
        }
        case AV_CUREF:
          // The text equals the id that DW_INFO_CU::save_xml() gives the unit's element.
          xml.tag_value(xtag(XT_CONST), a->unit() ? id_text(a->unit()->section()->id(), a->unit()->offset()).c_str() : "0x0");
          break;
        case AV_DIEREF:
          // The reference repeats the id of the target's own element, which includes its section
          // and so also works across sections.
          xml.tag_empty_ref(xtag(XT_REF), a->die() ? id_text(a->die()->section()->id(), a->die()->offset()).c_str() : "");
          break;
        case AV_STRING: xml.tag_value(xtag(XT_STRING), a->string() ? a->string() : ""); break;
        // An attribute of another class, such as AV_INVALID, keeps its type and form and gets an
        // empty value element.
        default: break;
      }
    }
    xml.tag_end(xtag(XT_VALUE));
    xml.tag_end(xtag(XT_ATTRIBUTE));
  }
  // Children are written before the closing tag, so the nesting of the elements mirrors the tree.
  for (DW_INFO_DIE* c = children_m; c; c = c->next_sib_m) c->save_xml(xml);
  xml.tag_end(xtag(XT_DIE));
  return 0;
}

}  // namespace DWE
