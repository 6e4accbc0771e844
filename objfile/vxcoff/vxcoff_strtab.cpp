/*
 * Keeps the long-name table of a VX-COFF file as one byte image that starts with its own length.
 * Names are appended through add_string, which returns the offset a symbol stores. The table is
 * placed directly behind the symbol table at state 2 and written at state 3, so the number of
 * symbol slots must be final by then.
 */
#include "objfile/vxcoff/vxcoff_strtab.h"

#include "base/DATA_MAP/data_map.h"
#include "base/XML/xmlgen.h"
#include "objfile/vxcoff/vxcoff_file.h"
#include "objfile/vxcoff/vxcoff_symbol.h"
#include "objfile/vxcoff/vxcoff_xml.h"

namespace OFE {

VXCOFF_STRING_TABLE::VXCOFF_STRING_TABLE(VXCOFF_FILE* file, DATA_MAP* image)
    : OF_STRING_TABLE(file, image), cfile_m(file) {
  unsigned long off = image->file_offset();
  file_offset_m = static_cast<uint32_t>(off >= file->start_offset() ? off - file->start_offset() : 0);
  image->set_endian(file->control_endian());
}

unsigned long VXCOFF_STRING_TABLE::add_string(const char* s) {
  max_state(0);
  unsigned long off = OF_STRING_TABLE_MANAGER::add_string(s);
  // The length word always equals the table's size.
  uint32_t size = data_m->size();
  data_m->seek(0);
  data_m->UINT32_write(size);
  return off;
}

void VXCOFF_STRING_TABLE::clear() {
  max_state(0);
  OF_STRING_TABLE_MANAGER::clear();
  data_m->seek(0);
  data_m->UINT32_write(0);
}

int VXCOFF_STRING_TABLE::progress_to_state(int target) {
  if (state() >= target) return 0;
  if (target == 2) {
    VXCOFF_SYMBOL_TABLE* symbols = cfile_m->vx_symbol_table();
    // With the symbol table at 0x200 and 10 slots of 18 bytes, the strings start at 0x200 + 180 =
    // 0x2b4. Auxiliary entries count as slots.
    file_offset_m = static_cast<uint32_t>(symbols->file_offset() +
                                          static_cast<unsigned long>(symbols->symnum()) * symbols->symbol_size());
  } else if (target == 3) {
    return save();
  }
  return 0;
}

int VXCOFF_STRING_TABLE::save() {
  // A table of only the length word holds no names, so nothing is written for it.
  if (data_m->size() > 4) cfile_m->put_file_data(*data_m, file_offset_m);
  return 0;
}

int VXCOFF_STRING_TABLE::save_xml(XMLGEN& xml) {
  data_m->seek(static_cast<uint32_t>(first_offset()));
  xml.tag_begin(vxtag(VXT_STRING_TABLE));
  xml.tag_value(vxtag(VXT_ST_SIZE), static_cast<unsigned long>(data_m->size()));
  for_each_string([&xml](uint32_t, const char* s) { xml.tag_value(vxtag(VXT_ST_STRING), s); });
  xml.tag_end(vxtag(VXT_STRING_TABLE));
  return 0;
}

}  // namespace OFE
