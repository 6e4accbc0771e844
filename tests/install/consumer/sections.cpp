// Prints the name of each section of an object file, one a line, then the number of .debug_info
// sections the DWARF editor finds: the installed headers and libraries at work.
#include <cstdio>
#include <memory>

#include "dwarf/DWARF04/dw_edit.h"
#include "objfile/OBJEDIT04/object_file.h"
#include "objfile/OBJEDIT04/of_section.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sections FILE\n");
    return 2;
  }
  std::unique_ptr<OFE::OBJECT_FILE> file(OFE::OBJECT_FILE::new_OBJECT_FILE(argv[1]));
  if (!file || file->error_code() != 0) {
    std::fprintf(stderr, "sections: cannot read %s\n", argv[1]);
    return 1;
  }
  OFE::OF_SECTION_TABLE* table = file->section_table();
  for (unsigned i = 0; i < table->scnnum(); ++i)
    if (OFE::OF_SECTION* s = table->section(i)) std::printf("%s\n", s->name());
  DWE::DWARF_EDITOR editor(file.get());
  editor.load();
  std::printf("debug_info sections: %u\n", editor.infonum());
  return 0;
}
