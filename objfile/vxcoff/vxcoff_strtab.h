// The string table of a VX-COFF file: a 32-bit length that counts itself, then the names that do
// not fit into 8 bytes. Offsets count from the length word, so the first name is at 4.
#pragma once

#include <cstdint>

#include "objfile/OBJEDIT04/of_strtab.h"

class XMLGEN;

namespace OFE {

class VXCOFF_FILE;

class VXCOFF_STRING_TABLE : public OF_STRING_TABLE {
 public:
  VXCOFF_STRING_TABLE(VXCOFF_FILE* file, DATA_MAP* image);
  ~VXCOFF_STRING_TABLE() override = default;

  void clear() override;
  unsigned long add_string(const char* s) override;
  unsigned long first_offset() override { return 4; }
  int progress_to_state(int target) override;
  int revert_to_state(int) override { return 0; }

  VXCOFF_FILE* cfile() const { return cfile_m; }
  unsigned long file_offset() const { return file_offset_m; }
  int save();
  int save_xml(XMLGEN& xml);

 private:
  VXCOFF_FILE* cfile_m;
  uint32_t file_offset_m = 0;
};

}  // namespace OFE
