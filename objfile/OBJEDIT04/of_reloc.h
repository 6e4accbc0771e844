// Relocation templates and types shared by all object files of one machine and format, and the
// least interface of relocation tables that the section model reaches.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "objfile/OBJEDIT04/of_state.h"

class FHM_FILE;

namespace OFE {

class OBJECT_FILE;

// Template flag bits.
enum : uint32_t {
  OFRT_IS_SYMREL = 0x4,
  OFRT_IS_MATHREL = 0x8,
  OFRT_IS_PUSHREL = 0x10,
  OFRT_IS_MARKER = 0x80,
  OFRT_IS_FLDREL = 0x100,
  OFRT_IS_CONST = 0x200,
  OFRT_IS_SPC = 0x400,
  OFRT_IS_DISP = 0x800
};

struct OF_RELOC_TEMPLATE {
  unsigned long id;            // all ones ends a table
  const char* name;
  uint32_t flags;
  uint32_t pc_mask;
  unsigned sign_kind;          // 0 none, 1 signed, 2 unsigned, 3 either
  unsigned field_size;         // bits
  unsigned field_offset;       // bits
  unsigned container_size;     // bits
  unsigned scale;              // right shift applied before the value is stored
};

struct OF_RELOC_TYPE {
  const char* name;
  unsigned long number;        // as stored in the file; all ones ends a table
  unsigned long template_id;   // 255 or less: no template
  const OF_RELOC_TEMPLATE* templ;
};

const unsigned long OF_TABLE_END = ~0ul;

// Relocation types of one (machine, format) pair; built once and kept for the whole process.
struct OF_MACHINE_RELTYPES {
  int machine = 0;
  int format = 0;
  // Several types may share a key; the latest added comes first.
  std::map<unsigned long, std::vector<OF_RELOC_TYPE*>> by_template;
  std::map<unsigned long, std::vector<OF_RELOC_TYPE*>> by_number;
  void add(std::map<unsigned long, std::vector<OF_RELOC_TYPE*>>& table, unsigned long key, OF_RELOC_TYPE* t) {
    std::vector<OF_RELOC_TYPE*>& v = table[key];
    v.insert(v.begin(), t);
  }
};

// Template table handed to a machine database while its types are registered.
typedef std::map<unsigned long, const OF_RELOC_TEMPLATE*> OF_RTEMPL_TABLE;

extern const OF_RELOC_TEMPLATE OF_COMMON_RTEMPL_DB[];
extern const OF_RELOC_TYPE OF_COMMON_VXCOFF_RELOC_TYPE_DB[];
extern OF_RELOC_TYPE OFR_INVALID;

// A relocation entry and a table of them. The records and their tables are built on top of this.
class OF_RELOC {
 public:
  virtual ~OF_RELOC() = default;
};

class OF_RELOC_TABLE : public OF_STATE_MACHINE {
 public:
  explicit OF_RELOC_TABLE(OBJECT_FILE* ofile) : OF_STATE_MACHINE(ofile, 0) {}
  virtual unsigned long relnum() = 0;
  virtual const char* section_name() = 0;
  virtual int save_text(FHM_FILE* file) = 0;
};

}  // namespace OFE
