// The object-file library on any bytes: open, read every section, dump as text and XML, then
// save (which locks and lays the file out again) and open what was saved. The library must
// answer bad files with its errors; a crash, a sanitizer report, a hang or an exit is a finding.
#include <cstdint>
#include <string>

#include "base/DATA_MAP/data_map.h"
#include "base/FILEIO/fhm.h"
#include "objfile/OBJEDIT04/object_file.h"
#include "objfile/OBJEDIT04/of_section.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

void read_everything(OFE::OBJECT_FILE* of) {
  OFE::OF_SECTION_TABLE* table = of->section_table();
  for (unsigned i = 0; table && i < table->scnnum(); ++i) {
    OFE::OF_SECTION* s = table->section(i);
    if (!s) continue;
    (void)s->name();
    (void)s->run_addr();
    if (s->initialized()) {
      DATA_MAP& d = s->raw_data_map();
      std::string bytes(d.size(), '\0');
      d.seek(0);
      if (d.size()) d.read(&bytes[0], d.size());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in = fuzz::write_input("input.o", data, size);
  const std::string out = fuzz::scratch_dir() + "/saved.o";
  OFE::OBJECT_FILE* of = OFE::OBJECT_FILE::new_OBJECT_FILE(in.c_str());
  if (!of) return 0;
  read_everything(of);
  FHM_FILE* null = fhm_open("/dev/null", "w");
  of->save_text(null);
  of->save_xml(null);
  fhm_close(null);
  int saved = of->save_obj(out.c_str());
  delete of;
  if (saved == 0) {
    // What the library wrote it must read back.
    OFE::OBJECT_FILE* again = OFE::OBJECT_FILE::new_OBJECT_FILE(out.c_str());
    if (again) read_everything(again);
    delete again;
  }
  return 0;
}
