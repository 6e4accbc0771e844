#pragma once
// The .debug_frame section of one COFF file in DWARF 2 form: CIEs and FDEs
// whose call-frame instructions an interpreter turns into rows (location,
// canonical frame address rule, register rules); frame sizes by address;
// the tables encoded back into instructions and written with relocations.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "base/CONTAINERS/kvtlist.h"
#include "winbuild/loader/xmlgen.h"

namespace VARNEL {

class COFF_FILE;
class COFF_SECTION;
class DWARF_ADDRESS_ENTRY;
class DWARF_DEBUG;
struct CFA_FDE;

enum : uint8_t {
  DW_CFA_nop = 0x00, DW_CFA_set_loc = 0x01, DW_CFA_advance_loc1 = 0x02, DW_CFA_advance_loc2 = 0x03,
  DW_CFA_advance_loc4 = 0x04, DW_CFA_offset_extended = 0x05, DW_CFA_restore_extended = 0x06,
  DW_CFA_undefined = 0x07, DW_CFA_same_value = 0x08, DW_CFA_register = 0x09, DW_CFA_remember_state = 0x0A,
  DW_CFA_restore_state = 0x0B, DW_CFA_def_cfa = 0x0C, DW_CFA_def_cfa_register = 0x0D,
  DW_CFA_def_cfa_offset = 0x0E, DW_CFA_soffset_extended = 0x1C, DW_CFA_def_cfa_soffset = 0x1D,
  DW_CFA_advance_loc = 0x40, DW_CFA_offset = 0x80, DW_CFA_restore = 0xC0,
};

// Rule kinds.
enum : uint32_t { RULE_SAME_VALUE = 0, RULE_OFFSET = 1, RULE_REGISTER = 2 };

struct CFA_RULE {
  uint32_t kind;
  uint32_t reg;
  int32_t value;
};

// One row of a table, and the interpreter's state.
struct CFA_ROW {
  uint32_t location = 0;
  COFF_SECTION* section = nullptr;
  uint32_t cfa_register = 0;
  int32_t cfa_offset = 0;
  std::vector<CFA_RULE> rules;       // saved registers, ordered by register
  std::vector<CFA_RULE> same_value;  // ordered by register
  CFA_FDE* fde = nullptr;
};

struct CFA_CIE {
  uint32_t offset = 0;
  uint8_t version = 1;
  const char* augmentation = "";
  uint32_t code_align = 1;
  int32_t data_align = 1;
  uint8_t ra_register = 0;
  std::vector<CFA_ROW*> rows;
  CFA_ROW initial;
};

struct CFA_FDE {
  uint32_t length = 0;
  CFA_CIE* cie = nullptr;
  uint32_t initial_location = 0;
  uint32_t address_range = 0;
  COFF_SECTION* section = nullptr;
  std::vector<CFA_ROW*> rows;
};

// The name of a call-frame instruction (internal error for an unknown one).
const char* cfa_instr_name(uint8_t opcode);

class DEBUG_FRAME {
 public:
  DEBUG_FRAME(COFF_FILE* file, DWARF_DEBUG* container);
  virtual ~DEBUG_FRAME();
  DEBUG_FRAME(const DEBUG_FRAME&) = delete;
  DEBUG_FRAME& operator=(const DEBUG_FRAME&) = delete;

  virtual void read(COFF_SECTION* section);
  virtual void write(COFF_SECTION* section, bool with_relocs);
  virtual CFA_CIE* read_cie(COFF_SECTION* section, uint32_t offset);
  virtual void read_fde(COFF_SECTION* section);
  virtual void CFI_read(COFF_SECTION* section, std::vector<CFA_ROW*>& rows, CFA_ROW& state, uint32_t code_align,
                        uint32_t end);
  virtual void emit_row(COFF_SECTION* section, bool with_relocs, const CFA_ROW* row, CFA_CIE* cie);
  virtual void emit_advance(COFF_SECTION* section, uint32_t delta, uint32_t new_location, CFA_CIE* cie);
  virtual void add_rule(std::vector<CFA_RULE>& list, uint32_t kind, uint32_t reg, int32_t value);
  virtual void push_row(std::vector<CFA_ROW*>& rows, const CFA_ROW& state);
  virtual void import_coff();
  virtual void add_coff_fde(SLIST::NODE** node);
  virtual void set_coff_rules(CFA_ROW& state, CFA_FDE* fde, uint32_t mask, uint32_t frame_size);
  virtual int32_t conversion_index(int32_t reg);
  virtual int32_t conversion_index_of(const char* name, uint32_t address, COFF_SECTION* section);
  virtual void collect_frames(SLIST& list);
  virtual bool frame_size(uint32_t address, COFF_SECTION* section, uint32_t* size);
  virtual void xml(XMLGEN& x);
  virtual void dump(FILE* fp);

  // A section leaving the file: the descriptions and rows of its addresses have no section.
  void forget_section(COFF_SECTION* section);
  // Removes an FDE, or one row of an FDE (the address-entry releases).
  void remove_fde(CFA_FDE* fde);
  void remove_row(CFA_ROW* row);
  static void register_xml_tags(XMLTAG_LIST& list);
  // The highest register number a rule may name.
  static const uint32_t kMaxRegister = 1023;
  bool register_ok(uint32_t reg);

  std::vector<CFA_FDE*> fdes;
  std::vector<CFA_CIE*> cies;
  COFF_FILE* file;
  DWARF_DEBUG* container;
  uint32_t max_register = 0;
  CFA_CIE* coff_cie = nullptr;

 private:
  CFA_ROW* keep(CFA_ROW* row);
  const char* function_name(CFA_FDE* fde, bool in_xml);

  std::vector<std::unique_ptr<CFA_ROW>> owned_rows;
  std::vector<std::unique_ptr<CFA_CIE>> owned_cies;
  std::vector<std::unique_ptr<CFA_FDE>> owned_fdes;
  std::vector<std::unique_ptr<char[]>> owned_texts;
  std::vector<std::unique_ptr<DWARF_ADDRESS_ENTRY>> address_entries;
  // The encoder's previous row, kept between calls.
  CFA_ROW previous_m;
  bool has_previous_m = false;
};

}  // namespace VARNEL
