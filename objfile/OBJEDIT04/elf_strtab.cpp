#include "objfile/OBJEDIT04/elf_strtab.h"

#include "base/DATA_MAP/data_map.h"
#include "base/XML/xmlgen.h"
#include "objfile/OBJEDIT04/elf_section.h"
#include "objfile/OBJEDIT04/object_file.h"

namespace OFE {

ELF_STRING_TABLE::ELF_STRING_TABLE(ELF_SECTION* section)
    : OF_STRING_TABLE(section->ofile(), &section->raw_data_map()), section_m(section) {}

const char* ELF_STRING_TABLE::name() { return section_m->name(); }

void ELF_STRING_TABLE::clear() {
  OF_STRING_TABLE::clear();
  add_string("");
}

int ELF_STRING_TABLE::save_xml(XMLGEN& xml) {
  XMLTAG& t_table = *OBJECT_FILE::xmltag(227);
  XMLTAG& t_string = *OBJECT_FILE::xmltag(228);
  XMLTAG& t_offset = *OBJECT_FILE::xmltag(229);
  XMLTAG& t_value = *OBJECT_FILE::xmltag(230);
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
