// Object-file access to build attributes. The attribute records are read by the
// build-attribute table; until a file has one, every query answers "none".
#include "objfile/OBJEDIT04/of_build_attr.h"

#include "objfile/OBJEDIT04/object_file.h"
#include "objfile/OBJEDIT04/of_machine_db.h"

namespace OFE {

bool OBJECT_FILE::build_attributes_supported() {
  bool supported = false;
  if (machine_db_m->of_supports_build_attributes(this, &supported)) return supported;
  return false;
}

unsigned long OBJECT_FILE::battr_uval(const char*, unsigned long) { return 0; }
const char* OBJECT_FILE::battr_str(const char*, unsigned long) { return ""; }

unsigned long OBJECT_FILE::abi_battr_uval(unsigned long tag) {
  const char* vendor = machine_db_m->ofba_abi_scn_name();
  return vendor ? battr_uval(vendor, tag) : 0;
}

const char* OBJECT_FILE::abi_battr_str(unsigned long tag) {
  const char* vendor = machine_db_m->ofba_abi_scn_name();
  return vendor ? battr_str(vendor, tag) : "";
}

void OBJECT_FILE::vx_battr_set_uval(unsigned long tag, unsigned long) {
  machine_db_m->ofba_tag_valid_in_section("VX", tag);
}

void OBJECT_FILE::abi_battr_set_uval(unsigned long tag, unsigned long) {
  const char* vendor = machine_db_m->ofba_abi_scn_name();
  if (vendor) machine_db_m->ofba_tag_valid_in_section(vendor, tag);
}

const char* OBJECT_FILE::producer_name() { return vx_battr_str(5); }

namespace {
bool version_of(unsigned long stored, unsigned long* v) {
  *v = static_cast<uint32_t>(stored - 1);
  return *v != 0xFFFFFFFFul;
}
}  // namespace

bool OBJECT_FILE::producer_major_version(unsigned long* v) { return version_of(vx_battr_uval(8), v); }
bool OBJECT_FILE::producer_minor_version(unsigned long* v) { return version_of(vx_battr_uval(10), v); }
bool OBJECT_FILE::producer_patch_version(unsigned long* v) { return version_of(vx_battr_uval(12), v); }

void OBJECT_FILE::set_producer(const char*, unsigned long, unsigned long, unsigned long) {
  if (!build_attributes_supported()) return;
}

}  // namespace OFE
