// The COFF file's links to its DWARF container: made on first request, the
// import request of `read`, coverage, and the XML tags of the DWARF dumps.
#include <cstring>
#include <string>

#include "base/FILEIO/fhm.h"
#include "base/FILEIO/output_file.h"
#include "winbuild/coff/coff_file.h"
#include "winbuild/loader/dwarf_debug.h"
#include "winbuild/loader/user_msg.h"

namespace VARNEL {

// The file holds its container before the sections are read (DWARF_DEBUG::UNREAD).
DWARF_DEBUG* COFF_FILE::dwarf() {
  if (!debug_m) {
    debug_m = new DWARF_DEBUG(this, DWARF_DEBUG::UNREAD());
    debug_m->read();
  }
  return debug_m;
}

void COFF_FILE::delete_dwarf() {
  delete debug_m;
  debug_m = nullptr;
}

void COFF_FILE::dwarf_forget_section(COFF_SECTION* section) {
  if (debug_m) debug_m->forget_section(section);
}

void COFF_FILE::request_coff_import() { DWARF_DEBUG::set_debug_option(DEBUG_OPT_IMPORT_COFF_DEBUG); }

void COFF_FILE::register_dwarf_xml_tags(XMLTAG_LIST& list) { DWARF_DEBUG::register_xml_tags(list); }

void COFF_FILE::code_coverage_update(uint32_t address, uint32_t count) {
  SLIST list(nullptr);
  sections_at(list, address);
  if (list.is_empty()) {
    USER_MSG::get_umsg_obj()->die("COFF_FILE::code_coverage_update", "address 0x%08x not found in any section", address);
    return;
  }
  dwarf()->coverage_update(address, section_of(list.begin()), count);
}

void COFF_FILE::write_coverage(const char* name) {
  if (name && std::strcmp(name, "-") == 0) {
    dwarf()->print_coverage(stdout);
    return;
  }
  std::string message;
  OUTPUT_FILE::write_whole(
      name, "wb",
      [this](FHM_FILE* file) {
        dwarf()->print_coverage(file->fp());
        return 0;
      },
      &message);
  if (!message.empty()) USER_MSG::get_umsg_obj()->error("%s", message.c_str());
}

}  // namespace VARNEL
