// The .debug_frame model: common information entries (CIEs) and frame description entries (FDEs)
// kept as register-rule states. Reading runs the call-frame instructions through an interpreter;
// writing encodes the states anew with alignment factors chosen to fit them and equal CIEs merged.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/CONTAINERS/oalloc.h"

class DATA_MAP;
class FHM_FILE;
class XMLGEN;

namespace OFE {
class OBJECT_FILE;
class OF_SECTION;
}

namespace DWE {

class DWARF_EDITOR;
class DW_INFO_CU;
class DW_READER;

class DW_FRAME {
 public:
  enum RL_TYPE : int { RL_UNINIT = 0, RL_UNDEF = 1, RL_SAME = 2, RL_MEM = 3, RL_REG = 4, RL_EXPR = 5 };

  // The rule of one register: saved at CFA + scalar (RL_MEM), in register scalar (RL_REG), at the
  // address an expression computes (RL_EXPR).
  struct DW_REG_LOC {
    int tp = RL_UNINIT;
    int64_t scalar = 0;
    std::vector<uint8_t> expr;
    bool operator==(const DW_REG_LOC& o) const;
    bool operator!=(const DW_REG_LOC& o) const { return !(*this == o); }
  };

  // One state of the rule table: the CFA and the rule of every register, from `address` on.
  struct DW_FRAME_STATE {
    uint64_t address = 0;
    uint64_t cfa_reg = 0;
    int64_t cfa_offset = 0;
    bool cfa_is_expr = false;
    std::vector<uint8_t> cfa_expr;
    std::vector<DW_REG_LOC> reg_locs;

    const DW_REG_LOC& loc(uint64_t reg) const;
    void set_loc(uint64_t reg, const DW_REG_LOC& rule);
    void set_loc(uint64_t reg, int type, int64_t scalar);
    void set_cfa_expr(const uint8_t* bytes, size_t n);
    static bool equiv_cfa(const DW_FRAME_STATE& a, const DW_FRAME_STATE& b);
    bool operator==(const DW_FRAME_STATE& o) const;
    bool operator!=(const DW_FRAME_STATE& o) const { return !(*this == o); }
  };

  struct Dwarf32_FHdr {
    uint32_t length = 0;
    uint32_t id = 0;  // CIE_id of a CIE, CIE_pointer of an FDE
    uint8_t version = 0;
    const char* augmentation = "";
    uint64_t code_alignment_factor = 1;
    int64_t data_alignment_factor = 1;
    uint64_t return_address_register = 0;
    uint64_t initial_location = 0;
    uint64_t address_range = 0;
  };

  struct CIE : public OALLOC<CIE> {
    uint32_t offset = 0;
    DW_FRAME_STATE initial_state;
    Dwarf32_FHdr header;
    // A CIE whose augmentation the model does not interpret keeps its bytes after the length.
    std::vector<uint8_t> raw;
    bool operator==(const CIE& o) const;
  };

  struct FDE : public OALLOC<FDE> {
    uint32_t offset = 0;
    DW_FRAME_STATE initial_state;
    Dwarf32_FHdr header;
    OFE::OF_SECTION* section = nullptr;
    CIE* cie = nullptr;
    std::vector<DW_FRAME_STATE> table;
    // The FDE of a CIE kept as bytes keeps its own bytes after the address range.
    std::vector<uint8_t> raw;
  };

  DW_FRAME(DWARF_EDITOR* editor, OFE::OF_SECTION* section);
  ~DW_FRAME();
  DW_FRAME(const DW_FRAME&) = delete;
  DW_FRAME& operator=(const DW_FRAME&) = delete;

  int load();
  int save();
  // Whether the signed offsets of the rules (a CFA below its register, a register saved on the
  // other side of the CFA than the others) can be written: a frame of CIE version 1 or 2 holds them
  // only in the maker's vendor instructions, which only units of its compilers read. False, with the
  // initial location of a description that needs them, when one lies in another unit.
  bool signed_offsets_writable(uint64_t* location);
  CIE* new_cie();
  FDE* new_fde(CIE* cie, uint64_t initial_location);
  std::vector<FDE*> fdes() const;
  std::vector<CIE*> cies() const;
  uint16_t dwarf_version() const;
  const char* reg_name(uint64_t reg, DW_INFO_CU* unit);
  int save_text(FHM_FILE* file);
  int save_xml(XMLGEN& xml);

  // Moves an FDE (by its key) from this model into another, which gets a copy of the FDE's CIE.
  void move_fde(uint32_t key, DW_FRAME* to);
  DWARF_EDITOR* dw_edit() const { return editor_m; }
  OFE::OBJECT_FILE* ofile() const;
  OFE::OF_SECTION* section() const { return section_m; }
  OFE::OF_SECTION* code_section() const { return code_section_m; }
  void set_code_section(OFE::OF_SECTION* s) { code_section_m = s; }

 private:
  int load_cie(DW_READER& in, uint32_t offset, uint64_t end);
  int load_fde(DW_READER& in, uint32_t offset, uint64_t end, uint32_t cie_pointer);
  int load_cfis(DW_READER& in, std::vector<DW_FRAME_STATE>* rows, const DW_FRAME_STATE* initial,
                const Dwarf32_FHdr& cie, uint64_t end, DW_FRAME_STATE* final_state, uint32_t vendor);
  void remove_duplicate_cies();
  void calculate_alignment_factors(CIE* cie);
  int save_cie(DATA_MAP& out, CIE* cie);
  int save_fde(DATA_MAP& out, FDE* fde);
  int save_table_row(DATA_MAP& out, const Dwarf32_FHdr& cie, const DW_FRAME_STATE& cur, const DW_FRAME_STATE* prev,
                     const DW_FRAME_STATE* initial);
  std::string state_text(const DW_FRAME_STATE& s, uint64_t reg, DW_INFO_CU* unit);
  std::string expr_text(const std::vector<uint8_t>& bytes, bool hex);
  const char* function_name(FDE* fde, DW_INFO_CU** unit);

  DWARF_EDITOR* editor_m;
  OFE::OF_SECTION* section_m;
  OFE::OF_SECTION* code_section_m = nullptr;
  std::map<uint32_t, CIE*> cie_index_m;
  std::map<uint32_t, FDE*> fde_index_m;
  uint32_t next_cie_key_m = 0;
  uint32_t next_fde_key_m = 0;
};

}  // namespace DWE
