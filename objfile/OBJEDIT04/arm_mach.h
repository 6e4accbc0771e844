// Machine database of ARM objects: the build-attribute part (the "aeabi" and "VX" tag tables and
// their argument types). The rest of the ARM knowledge keeps the generic answers for now.
#pragma once

#include "objfile/OBJEDIT04/of_build_attr.h"
#include "objfile/OBJEDIT04/of_machine_db.h"

namespace OFE {

extern const OFBA_TAG OFBA_ARM_EABI_TAG_DB[];
extern const OFBA_TAG OFBA_VX_ARM_TAG_DB[];

class ARM_MACHINE_DB : public OF_MACHINE_DB {
 public:
  explicit ARM_MACHINE_DB(OBJECT_FILE* ofile) : OF_MACHINE_DB(ofile) {}
  ~ARM_MACHINE_DB() override = default;

  int machine() override { return 1; }
  uint16_t vxcoff_magic() override { return 0x97; }
  uint16_t elf_magic() override { return 40; }
  unsigned long unit_size() override { return 8; }
  int of_build_tag_hash(OFBA_VENDOR_SCN* vscn) override;
  bool of_supports_build_attributes(OBJECT_FILE*, bool* supported) override {
    *supported = true;
    return true;
  }
  bool ofba_arg_types(const OFBA_TAG* tag, unsigned* arg_types) override;
};

}  // namespace OFE
