// The .debug_str model.
#include "dwarf/DWARF04/dw_str.h"

#include <cstring>

#include "base/XML/xmlgen.h"
#include "objfile/OBJEDIT04/object_file.h"
#include "objfile/OBJEDIT04/of_section.h"

namespace DWE {

// Treats a section's raw bytes as a string table and dumps its texts as XML. The constructor gives
// the base class the address of the section's own data map, not a copy, and loads it at once;
// save_xml loads it again before it walks the bytes.
DW_STR::DW_STR(DWARF_EDITOR* editor, OFE::OF_SECTION* section)
    : OF_STRING_TABLE_MANAGER(&section->raw_data_map()), editor_m(editor), section_m(section) {
  data_m->load();
}

const char* DW_STR::name() { return section_m->name(); }

OFE::OBJECT_FILE* DW_STR::ofile() const { return section_m->ofile(); }

int DW_STR::save_xml(XMLGEN& xml) {
  auto tag = [](unsigned id) -> XMLTAG& { return *OFE::OBJECT_FILE::xmltag(id); };
  xml.tag_begin(tag(0x101));
  xml.tag_value(tag(0x102), section_m->name());
  xml.tag_begin(tag(0xE3));
  data_m->load();
  const char* bytes = reinterpret_cast<const char*>(data_m->mempool());
  const uint32_t size = std::min(data_m->size(), data_m->mempoolsz());
  for (uint32_t at = static_cast<uint32_t>(first_offset()); at < size;) {
    // A last text without its NUL is shown up to the end of the bytes.
    const void* nul = std::memchr(bytes + at, 0, size - at);
    const uint32_t len = nul ? static_cast<uint32_t>(static_cast<const char*>(nul) - (bytes + at)) : size - at;
    xml.tag_begin(tag(0xE4));
    xml.tag_value(tag(0xE5), static_cast<unsigned long>(at));
    xml.tag_value(tag(0xE6), std::string(bytes + at, len).c_str());
    xml.tag_end(tag(0xE4));
    // Steps over the text and its NUL: 3 characters at offset 1 put the next text at 5. Without a
    // NUL, at becomes size + 1, which ends the loop.
    at += len + 1;
  }
  xml.tag_end(tag(0xE3));
  xml.tag_end(tag(0x101));
  return 0;
}

}  // namespace DWE
