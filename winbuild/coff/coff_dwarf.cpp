// The COFF file's links to its DWARF container.
#include "winbuild/coff/coff_file.h"

namespace VARNEL {

bool coff_import_requested = false;

void COFF_FILE::delete_dwarf() {}
void COFF_FILE::request_coff_import() { coff_import_requested = true; }
void COFF_FILE::register_dwarf_xml_tags(XMLTAG_LIST&) {}

}  // namespace VARNEL
