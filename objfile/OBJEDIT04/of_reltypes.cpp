// Relocation-type lookups of an object file; the tables are shared per machine and format.
#include <cstdio>
#include <cstring>
#include <list>

#include "objfile/OBJEDIT04/object_file.h"
#include "objfile/OBJEDIT04/of_machine_db.h"
#include "objfile/OBJEDIT04/of_reloc.h"

namespace OFE {

// Handed back by address when a lookup by template or by type name finds nothing, so those callers
// always get a non-null pointer and recognise failure by comparing it with &OFR_INVALID.
OF_RELOC_TYPE OFR_INVALID = {"R_INVALID", 0, 0, nullptr};

namespace {
// Every table built so far; entries live until the process ends.
std::list<OF_MACHINE_RELTYPES*>& shared_machine_reltypes() {
  // The list is allocated on the heap and never deleted, so no destructor takes it away while
  // other static objects are still being torn down.
  static std::list<OF_MACHINE_RELTYPES*>* list = new std::list<OF_MACHINE_RELTYPES*>;
  return *list;
}
}  // namespace

void OBJECT_FILE::build_reloc_type_table() {
  // Each lookup calls this first; after the first call the pointer is set and nothing more
  // happens.
  if (reltypes_m) return;
  for (OF_MACHINE_RELTYPES* r : shared_machine_reltypes()) {
    if (r->format == format() && r->machine == machine()) {
      reltypes_m = r;
      return;
    }
  }
  reltypes_m = new OF_MACHINE_RELTYPES;
  reltypes_m->machine = machine();
  reltypes_m->format = format();
  OF_RTEMPL_TABLE templates;
  for (const OF_RELOC_TEMPLATE* t = OF_COMMON_RTEMPL_DB; t->id != OF_TABLE_END; ++t) templates[t->id] = t;
  // reltypes_m is already set at this point, so a lookup made during this call returns at the
  // check on top instead of starting a second build.
  machine_db_m->rel_build_type_table(templates);
  shared_machine_reltypes().push_back(reltypes_m);
}

OF_RELOC_TYPE* OBJECT_FILE::reloc_type(unsigned long template_id) {
  build_reloc_type_table();
  auto it = reltypes_m->by_template.find(template_id);
  if (it != reltypes_m->by_template.end() && !it->second.empty()) return it->second.front();
  set_error(OFE_WARNING, "relocation template %ld not found; returning OFR_INVALID", static_cast<long>(template_id));
  return &OFR_INVALID;
}

OF_RELOC_TYPE* OBJECT_FILE::reloc_type(const char* template_name) {
  build_reloc_type_table();
  if (!template_name) return &OFR_INVALID;
  for (auto& entry : reltypes_m->by_template)
    for (OF_RELOC_TYPE* t : entry.second)
      if (t->templ && std::strcmp(t->templ->name, template_name) == 0) return t;
  return &OFR_INVALID;
}

OF_RELOC_TYPE* OBJECT_FILE::machine_reloc_type(const char* type_name) {
  build_reloc_type_table();
  if (!type_name) return &OFR_INVALID;
  for (auto& entry : reltypes_m->by_number)
    for (OF_RELOC_TYPE* t : entry.second)
      if (t->name && std::strcmp(t->name, type_name) == 0) return t;
  return &OFR_INVALID;
}

// An unknown number does not fail here, unlike the other lookups: a type is made up for it and
// added to the shared table under that number. Number 5 is named "R_0x05" in an ELF file and
// "R_0x0005" in other formats.
OF_RELOC_TYPE* OBJECT_FILE::machine_reloc_type(unsigned long number) {
  build_reloc_type_table();
  auto it = reltypes_m->by_number.find(number);
  if (it != reltypes_m->by_number.end() && !it->second.empty()) return it->second.front();
  char* name = new char[24];  // kept with the shared table for the rest of the process
  if (format() == OFF_ELF)
    std::snprintf(name, 24, "R_0x%02lx", number);
  else
    std::snprintf(name, 24, "R_0x%04lx", number);
  OF_RELOC_TYPE* t = new OF_RELOC_TYPE{name, number, 0, nullptr};
  reltypes_m->add(reltypes_m->by_number, number, t);
  return t;
}

// Gives the first type listed under template a the template of the first type under b. The
// by_template keys stay as they are, so id a still finds the same type, while a search by name now
// matches the name of b's template. The table is shared, so other object files of this machine and
// format see the change too.
void OBJECT_FILE::remap_reloc_type(unsigned long a, unsigned long b) {
  build_reloc_type_table();
  auto ia = reltypes_m->by_template.find(a);
  auto ib = reltypes_m->by_template.find(b);
  if (ia == reltypes_m->by_template.end() || ib == reltypes_m->by_template.end()) return;
  if (ia->second.empty() || ib->second.empty()) return;
  ia->second.front()->templ = ib->second.front()->templ;
}

}  // namespace OFE
