/*
 * Adds the ELF rules to a general string table: the bytes belong to the section, offset 0 stays
 * the empty string, and the contents can be exported as XML. The base class stores the strings and
 * hands out their offsets.
 */
#include "objfile/OBJEDIT04/elf_strtab.h"

#include "base/DATA_MAP/data_map.h"
#include "base/XML/xmlgen.h"
#include "objfile/OBJEDIT04/elf_section.h"
#include "objfile/OBJEDIT04/object_file.h"
#include "objfile/OBJEDIT04/of_xmltags.h"

namespace OFE {

ELF_STRING_TABLE::ELF_STRING_TABLE(ELF_SECTION* section)
    : OF_STRING_TABLE(section->ofile(), &section->raw_data_map()), section_m(section) {
  // An ELF string table begins with the empty string (offset 0 names nothing): a new one starts so.
  if (!section->read_from_file() && section->raw_data_map().size() == 0) OF_STRING_TABLE_MANAGER::add_string("");
}

const char* ELF_STRING_TABLE::name() { return section_m->name(); }

void ELF_STRING_TABLE::clear() {
  OF_STRING_TABLE::clear();
  // Put back at once, before another string could take offset 0, which ELF records use to mean "no
  // name".
  add_string("");
}

int ELF_STRING_TABLE::save_xml(XMLGEN& xml) {
  XMLTAG& t_table = xml_tag(XT_SECTION_STRING_TABLE);
  XMLTAG& t_string = xml_tag(XT_SECTION_STRING_TABLE_STRING);
  XMLTAG& t_offset = xml_tag(XT_STRING_OFFSET);
  XMLTAG& t_value = xml_tag(XT_STRING_VALUE);
  xml.tag_begin(t_table);
  for_each_string([&](uint32_t off, const char* s) {
    xml.tag_begin(t_string);
    xml.tag_value(t_offset, static_cast<unsigned long>(off));
    xml.tag_value(t_value, s);
    xml.tag_end(t_string);
  });
  xml.tag_end(t_table);
  return 0;
}

}  // namespace OFE
