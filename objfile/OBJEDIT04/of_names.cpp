// Descriptive names of object files and the code mappings between model and file numbers.
#include <cstring>

#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/object_file.h"

namespace OFE {

namespace {

// One row ties a model machine number to its name and file codes. The lookups scan the rows in
// order and take the first match, so a code that must read back as one machine may appear in only
// one row of the column searched.
struct MACHINE_ROW {
  int machine;
  const char* name;
  uint16_t elf;         // 0: none
  // Written and read codes are separate because two machines share 0xA2: machines 8 and 9 both
  // write it, but only row 9 has it in vx_read, so 0xA2 reads back as 9.
  uint16_t vx_written;
  uint16_t vx_read;     // 0: none
};

const MACHINE_ROW machine_rows[] = {
    {1, "Advanced RISC Machines ARM", 40, 0x97, 0x97},
    {2, "Nivo", 105, 0xA0, 0xA0},
    {3, "VX Maro", 0, 0x9D, 0x9D},
    {4, "VX Tasko", 0, 0x98, 0x98},
    {5, "VX Pellan", 0, 0x9C, 0x9C},
    {6, "VX Krx", 140, 0x99, 0x99},
    {7, "VX Pellan+", 0, 0xA1, 0xA1},
    {8, "Welo", 0, 0xA2, 0},
    {9, "VX Ostra", 143, 0xA2, 0xA2},
};

// Keys are compared with strcmp, so case counts; that is why "anon" and "Anon" each need a row.
struct VENDOR_ROW {
  const char* key;
  const char* name;
};

const VENDOR_ROW vendor_rows[] = {
    {"aeabi", "ABI for the ARM Architecture"},
    {"ARM", "ARM Ltd."},
    {"cxa", "C++ ABI"},
    {"GHS", "Green Hills Systems"},
    {"gnu", "GNU Compilers and Tools (Free Software Foundation)"},
    {"iar", "IAR Systems"},
    {"intel", "Intel Corporation"},
    {"ixs", "Intel XScale"},
    {"PSI", "PalmSource, Inc."},
    {"VX", "Vexcor, Inc."},
    {"WRS", "Wind River Systems"},
    {"krxabi", "ABI for the Vexcor Korrin Architecture"},
    {"nivoabi", "ABI for the Vexcor Nivo Architecture"},
    {"anon", "unregistered vendor"},
    {"Anon", "unregistered vendor"},
};

}  // namespace

const char* OBJECT_FILE::format_name(int format) {
  switch (format) {
    case 1: return "VX-COFF";
    case 2: return "ELF";
    default: return "UNKNOWN";
  }
}

// Versions 2 and 4 both print as "1"; 4 is the one OF_FORMAT_VER_from_ELF gives for an ELF
// e_version of 1.
const char* OBJECT_FILE::format_version_name(int format_version) {
  switch (format_version) {
    case 1: return "0";
    case 2:
    case 4: return "1";
    case 3: return "2";
    default: return "unknown format version";
  }
}

const char* OBJECT_FILE::file_type_name(int file_type) {
  switch (file_type) {
    case 1: return "relocatable file";
    case 2: return "executable file";
    case 3: return "shared object file";
    case 4: return "core file";
    default: return "unknown file type";
  }
}

const char* OBJECT_FILE::error_code_name(int code) {
  static const char* const names[] = {"no error",        "invalid object file format", "file access error",
                                      "corrupted object file", "warning",              "illegal operation",
                                      "value truncated", "internal error",             "development issue"};
  // The bound must follow the nine entries of names: 8 is the last valid index.
  if (code < 0 || code > 8) return "unknown error";
  return names[code];
}

const char* OBJECT_FILE::endian_name(int endianness) {
  switch (endianness) {
    case 1: return "little endian";
    case 2: return "big endian";
    default: return "unknown endianness";
  }
}

const char* OBJECT_FILE::machine_name(int machine) {
  for (const MACHINE_ROW& row : machine_rows)
    if (row.machine == machine) return row.name;
  // In an ELF file, a machine without a row can be carried as 0x10000 plus its e_machine: 0x1003E
  // is looked up as 0x3E. Other formats skip this range and get "unknown machine".
  if (format() == OFF_ELF && machine >= 0x10000 && machine <= 0x1FFFF)
    return ELF_FILE::e_machine_name(static_cast<unsigned>(machine - 0x10000), false);
  return "unknown machine";
}

// An unknown key is returned itself, so the result may be the caller's own pointer and lives no
// longer than it does. Null gives null.
const char* OBJECT_FILE::vendor_name(const char* key) {
  if (!key) return key;
  for (const VENDOR_ROW& row : vendor_rows)
    if (std::strcmp(row.key, key) == 0) return row.name;
  return key;
}

int OBJECT_FILE::OF_FORMAT_VER_from_ELF(unsigned long e_version) { return e_version == 1 ? 4 : 0; }

unsigned long OBJECT_FILE::OF_FORMAT_VER_to_ELF(int format_version) { return format_version == 4 ? 1 : 0; }

int OBJECT_FILE::OF_MACHINE_from_ELF(uint16_t e_machine) {
  // Rows without an ELF number hold 0, so without this test an e_machine of 0 would match the
  // first of them and come back as machine 3.
  if (e_machine == 0) return 0;
  for (const MACHINE_ROW& row : machine_rows)
    if (row.elf == e_machine) return row.machine;
  return 0;
}

// A result of 0 means either an unknown machine or a row that has no ELF number.
uint16_t OBJECT_FILE::OF_MACHINE_to_ELF(int machine) {
  for (const MACHINE_ROW& row : machine_rows)
    if (row.machine == machine) return row.elf;
  return 0;
}

int OBJECT_FILE::OF_MACHINE_from_VXCOFF(uint16_t target_id) {
  // Row 8 has 0 in vx_read; without this test a target id of 0 would be taken for machine 8.
  if (target_id == 0) return 0;
  for (const MACHINE_ROW& row : machine_rows)
    if (row.vx_read == target_id) return row.machine;
  return 0;
}

uint16_t OBJECT_FILE::OF_MACHINE_to_VXCOFF(int machine) {
  for (const MACHINE_ROW& row : machine_rows)
    if (row.machine == machine) return row.vx_written;
  return 0;
}

}  // namespace OFE
