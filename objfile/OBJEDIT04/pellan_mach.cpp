/*
 * Describes two related processors, Pellan and Pellan+, and reads and writes the build settings of
 * their object files. Constant tables of tags, relocations and ISA names go to the base class
 * through one descriptor per machine. Calling convention and memory model are looked up in a fixed
 * order: the VX build attribute tag, then a capability symbol, then the VX-COFF header code, which
 * the Pellan class decodes through pellan_codes. Pellan+ also has a data pointer mode, stated for
 * the file or for single addresses by mapping symbols, whose cached list is dropped when sections
 * are renumbered or symbols added.
 */
#include "objfile/OBJEDIT04/pellan_mach.h"

#include <cstring>

#include "base/CONTAINERS/text_table.h"
#include "objfile/OBJEDIT04/object_file.h"
#include "objfile/OBJEDIT04/of_symbol.h"

namespace OFE {

using namespace PELLANPLUS_TYPES;

// ---------------------------------------------------------------- tables

const OFBA_TAG OFBA_VX_PELLAN_TAG_DB[] = {
    {256, "Tag_ISA", "VX"},
    {258, "Tag_Calling_Convention", "VX"},
    {260, "Tag_Memory_Model", "VX"},
    {OF_TABLE_END, nullptr, nullptr},
};

// The Pellan list plus tag 262. The ids are repeated as plain numbers in the vx_tag and
// vx_tag_text code below, so a change here has to be made there too.
const OFBA_TAG OFBA_VX_PELLANPLUS_TAG_DB[] = {
    {256, "Tag_ISA", "VX"},
    {258, "Tag_Calling_Convention", "VX"},
    {260, "Tag_Memory_Model", "VX"},
    {262, "Tag_Data_Ptr_Mode", "VX"},
    {OF_TABLE_END, nullptr, nullptr},
};

// Not sorted by id: the rows stand in the order the family's tools list them.
const OF_RELOC_TEMPLATE OF_PELLAN_RTEMPL_DB[] = {
    {0x700, "OFR_REL24", 0x4, 0xffffffff, 3, 24, 0, 24, 0},
    {0x701, "OFR_PCR24", 0x5, 0xffffffff, 1, 24, 0, 24, 0},
    {0x702, "OFR_QRK_DMA", 0x4, 0xffffffff, 2, 7, 1, 8, 0},
    {0x703, "OFR_QRK_MDP", 0x4, 0xffffffff, 2, 7, 4, 16, 0},
    {0x705, "OFR_QRK_PDP", 0x4, 0xffffffff, 2, 9, 4, 16, 0},
    {0x707, "OFR_QRK_REL23", 0x4, 0xffffffff, 3, 23, 0, 24, 0},
    {0x704, "OFR_PELLANPLUS_XDPH", 0x4, 0xffffffff, 2, 8, 0, 16, 0},
    {0x706, "OFR_PELLANPLUS_PDP", 0x4, 0xffffffff, 2, 9, 0, 16, 0},
    {0x708, "OFR_QRK_k8", 0x4, 0xffffffff, 2, 8, 0, 8, 0},
    {0x709, "OFR_QRK_k16", 0x4, 0xffffffff, 3, 16, 0, 16, 0},
    {0x70a, "OFR_QRK_K8", 0x4, 0xffffffff, 3, 8, 0, 8, 0},
    {0x70b, "OFR_QRK_K16", 0x4, 0xffffffff, 3, 16, 0, 16, 0},
    {0x70c, "OFR_QRK_l8", 0x5, 0xffffffff, 2, 8, 0, 8, 0},
    {0x70d, "OFR_QRK_l16", 0x5, 0xffffffff, 2, 16, 0, 16, 0},
    {0x70e, "OFR_QRK_L8", 0x5, 0xffffffff, 1, 8, 0, 8, 0},
    {0x70f, "OFR_QRK_L16", 0x5, 0xffffffff, 1, 16, 0, 16, 0},
    {0x710, "OFR_QRK_k4", 0x4, 0xffffffff, 2, 4, 4, 8, 0},
    {0x711, "OFR_QRK_k5", 0x4, 0xffffffff, 2, 5, 0, 8, 0},
    {0x712, "OFR_QRK_K5", 0x4, 0xffffffff, 3, 5, 0, 8, 0},
    {0x713, "OFR_QRK_k6", 0x4, 0xffffffff, 2, 6, 0, 8, 0},
    {0x714, "OFR_QRK_k12", 0x4, 0xffffffff, 3, 12, 4, 16, 0},
    {0x715, "OFR_QRK_ABS16", 0x4004, 0xffffffff, 2, 16, 0, 16, 0},
    {0x716, "OFR_QRK_ABS24", 0x4, 0xffffffff, 2, 24, 0, 24, 0},
    {0x717, "OFR_QRK_SP_K9", 0x10004, 0xffffffff, 1, 8, 0, 8, 1},
    {OF_TABLE_END, nullptr, 0, 0, 0, 0, 0, 0, 0},
};

const OF_RELOC_TYPE OF_PELLAN_ELF_RELOC_TYPE_DB[] = {
    {nullptr, OF_TABLE_END, 0, nullptr},
};

// Ties a VX-COFF relocation number to a template id in OF_PELLAN_RTEMPL_DB: number 5, R_REL24,
// uses 0x700, OFR_REL24. A row added here needs a template with its id there.
const OF_RELOC_TYPE OF_PELLAN_VXCOFF_RELOC_TYPE_DB[] = {
    {"R_REL24", 5, 0x700, nullptr},
    {"R_PCR24", 21, 0x701, nullptr},
    {"R_QRK_DMA", 120, 0x702, nullptr},
    {"R_QRK_MDP", 122, 0x703, nullptr},
    {"R_QRK_PDP", 123, 0x705, nullptr},
    {"R_QRK_REL23", 124, 0x707, nullptr},
    {"R_PELLANPLUS_XDPH", 125, 0x704, nullptr},
    {"R_PELLANPLUS_PDP", 126, 0x706, nullptr},
    {"R_QRK_k8", 136, 0x708, nullptr},
    {"R_QRK_k16", 137, 0x709, nullptr},
    {"R_QRK_K8", 138, 0x70a, nullptr},
    {"R_QRK_K16", 139, 0x70b, nullptr},
    {"R_QRK_l8", 140, 0x70c, nullptr},
    {"R_QRK_l16", 141, 0x70d, nullptr},
    {"R_QRK_L8", 142, 0x70e, nullptr},
    {"R_QRK_L16", 143, 0x70f, nullptr},
    {"R_QRK_k4", 144, 0x710, nullptr},
    {"R_QRK_k5", 145, 0x711, nullptr},
    {"R_QRK_K5", 146, 0x712, nullptr},
    {"R_QRK_k6", 147, 0x713, nullptr},
    {"R_QRK_k12", 148, 0x714, nullptr},
    {"R_QRK_ABS16", 149, 0x715, nullptr},
    {"R_QRK_ABS24", 164, 0x716, nullptr},
    {"R_QRK_SP_K9", 165, 0x717, nullptr},
    {nullptr, OF_TABLE_END, 0, nullptr},
};

namespace {

// The numbers are the ISA versions that vxcoff_fh_isa answers and set_isa_header takes. The row
// with a null name ends the list.
const MACH_ISA_NAME pellan_isa[] = {
    {1, "Generic Pellan RTS support file"}, {2, "P1 Reserved Mode"}, {3, "P2 Reserved Mode"}, {4, "Pellan"}, {0, nullptr}};
// Version 1, the generic support file, is common to both machines; 5 belongs to Pellan+ alone.
const MACH_ISA_NAME pellanplus_isa[] = {{1, "Generic Pellan+ RTS support file"}, {5, "Pellan+"}, {0, nullptr}};

// Both descriptors point to the same relocation templates and types, so an edit to those tables
// changes both machines. They differ in their first two numbers, the ISA names and the tag list.
const SMALL_MACH_DESC pellan_desc = {5,       0x9c, 0, 8, pellan_isa, OFBA_VX_PELLAN_TAG_DB, OF_PELLAN_RTEMPL_DB,
                                     nullptr, OF_PELLAN_VXCOFF_RELOC_TYPE_DB, false};
const SMALL_MACH_DESC pellanplus_desc = {7,
                                         0xa1,
                                         0,
                                         8,
                                         pellanplus_isa,
                                         OFBA_VX_PELLANPLUS_TAG_DB,
                                         OF_PELLAN_RTEMPL_DB,
                                         nullptr,
                                         OF_PELLAN_VXCOFF_RELOC_TYPE_DB,
                                         false};

// The Pellan header code: what readers take from each value of bits 4 to 7, and the rows it gives
// the VX-COFF file information (the calling-sequence row only where the code names one).
struct PELLAN_CODE {
  // The low four bits are zero in the rows, because pellan_code compares after masking with 0xf0.
  uint32_t code;
  // An isa of 0 means that the code names no version. A memory model of 4 is the value that
  // memory_model_name shows as "(unknown)".
  unsigned long isa, memory_model, call_conv;
  const char* label;
  const char* value;
  bool call_conv_row;
};

// Outside the generic code 0xf0, bit 0x80 selects the calling convention: 0x10 gives 1 and 0x90
// gives 2. The huge model is the exception, as 0x30 and 0xb0 both give 2.
const PELLAN_CODE pellan_codes[] = {
    {0xf0, 1, 0, 0, "Internal RTS File", nullptr, false},
    {0x10, 2, 1, 1, "Reserved Mode Hardware:", "P1", true},
    {0x90, 2, 1, 2, "Reserved Mode Hardware:", "P1", true},
    {0x20, 3, 1, 1, "Reserved Mode Hardware:", "P2", true},
    {0xa0, 3, 1, 2, "Reserved Mode Hardware:", "P2", true},
    {0x40, 4, 1, 1, "Memory Model:", "small", true},
    {0xc0, 4, 1, 2, "Memory Model:", "small", true},
    {0x60, 4, 2, 1, "Memory Model:", "large", true},
    {0xe0, 4, 2, 2, "Memory Model:", "large", true},
    {0x30, 4, 3, 2, "Memory Model:", "huge", false},
    {0xb0, 0, 3, 2, "Memory Model:", "huge", false},
    {0x00, 0, 4, 1, "Memory Model:", "small", true},
    {0x50, 0, 4, 1, "Memory Model:", "small", true},
    {0x70, 0, 4, 1, "Memory Model:", "small", true},
    {0x80, 0, 4, 2, "Memory Model:", "small", true},
    {0xd0, 0, 4, 2, "Memory Model:", "small", true},
};

// Accepts the whole flags word, as other bits are masked off: 0x1c4 becomes 0xc0, which is ISA 4,
// small model, calling convention 2.
const PELLAN_CODE& pellan_code(uint32_t code) {
  for (const PELLAN_CODE& c : pellan_codes)
    if (c.code == (code & 0xf0u)) return c;
  return pellan_codes[0];  // every value of the four bits has its row
}

// A stated setting: the known values as they are, any other but 0 the invalid value.
unsigned long stated(unsigned long v, unsigned long last_known, unsigned long invalid) {
  // Callers handle 0 beforehand as "not stated". With last_known 3 and invalid 4, a value of 2
  // stays 2 and 9 becomes 4.
  return v <= last_known ? v : invalid;
}

}  // namespace

// ---------------------------------------------------------------- both databases

unsigned long PELLAN_FAMILY_DB::get_call_conv() {
  // A tag value of 0 counts as unstated and lets the next source speak. A capability symbol, once
  // found, settles the matter even with a value out of range: a value of 0 there gives 4 and does
  // not fall through to the header.
  if (unsigned long v = vx_tag(258)) return stated(v, 3, 4);
  if (OF_SYMBOL* s = find_symbol(capability_call_conv_name())) {
    unsigned long v = s->value();
    return v >= 1 && v <= 3 ? v : 4;
  }
  return header_call_conv();
}

unsigned long PELLAN_FAMILY_DB::get_memory_model() {
  if (unsigned long v = vx_tag(260)) return stated(v, 3, 4);
  if (OF_SYMBOL* s = find_symbol(capability_memory_model_name())) {
    unsigned long v = s->value();
    // The symbol codes the huge model as 8, not 3, so 1, 2 and 8 become 1, 2 and 3, and any other
    // value is 4.
    return v == 1 ? 1 : v == 2 ? 2 : v == 8 ? 3 : 4;
  }
  return header_memory_model();
}

const char* PELLAN_FAMILY_DB::memory_model_name(unsigned long value) {
  // As in the other name functions, 0 asks for the name of the file's own setting.
  if (value == 0) value = get_memory_model();
  return value == 1 ? "small" : value == 2 ? "large" : value == 3 ? "huge" : "(unknown)";
}

// A setting of 0 leaves its symbol alone, and a value above 3 is not stored. The huge model, 3, is
// written as 8, which get_memory_model turns back into 3.
void PELLAN_FAMILY_DB::set_setting_symbols(unsigned long call_conv, unsigned long memory_model) {
  if (call_conv)
    if (OF_SYMBOL* s = capability_symbol(capability_call_conv_name()))
      if (call_conv <= 3) s->set_value(call_conv);
  if (memory_model)
    if (OF_SYMBOL* s = capability_symbol(capability_memory_model_name()))
      if (memory_model <= 3) s->set_value(memory_model == 3 ? 8 : memory_model);
}

// Gives null when there is no text for a tag or value, including value 0. The range test must stay
// in front of the array access, as the value comes from the file.
const char* PELLAN_FAMILY_DB::vx_tag_text(unsigned long tag, unsigned long value) {
  static const char* const call_convs[] = {nullptr, "pellan_compat", "pellan_std", "Pellan+"};
  static const char* const models[] = {nullptr, "small memory model", "large memory model", "huge memory model"};
  switch (tag) {
    case 256: return isa_version_name(value);
    case 258: return value <= 3 ? call_convs[value] : nullptr;
    case 260: return value <= 3 ? models[value] : nullptr;
    default: return nullptr;
  }
}

// Selects sections that are allocated but not executable. A missing section counts as no, so its
// offsets stay unchanged.
bool PELLAN_FAMILY_DB::halves_data_addresses(OF_SECTION* section) {
  return section && section->allocated() && !section->exec();
}

// ---------------------------------------------------------------- Pellan

PELLAN_MACHINE_DB::PELLAN_MACHINE_DB(OBJECT_FILE* ofile) : PELLAN_FAMILY_DB(ofile, pellan_desc) {}

// These three answer 0, meaning not stated, when the file is not VX-COFF and so has no header code
// to decode.
unsigned long PELLAN_MACHINE_DB::vxcoff_fh_isa() { return is_vxcoff() ? pellan_code(header_code()).isa : 0; }
unsigned long PELLAN_MACHINE_DB::header_call_conv() { return is_vxcoff() ? pellan_code(header_code()).call_conv : 0; }
unsigned long PELLAN_MACHINE_DB::header_memory_model() {
  return is_vxcoff() ? pellan_code(header_code()).memory_model : 0;
}

// The mere presence of a capability symbol decides here, not its value. Revision 2 is tested first
// and wins if both symbols exist.
unsigned long PELLAN_MACHINE_DB::get_instruction_set() {
  if (find_symbol(capability_rev2_name())) return 2;
  if (find_symbol(capability_rev3_name())) return 3;
  return 0;
}

const char* PELLAN_MACHINE_DB::instruction_set_name(unsigned long value) {
  if (value == 0) value = get_instruction_set();
  return value == 2 ? "Pellan CPU Rev 2.x" : value == 3 ? "Pellan CPU Rev 3.x" : "(unknown)";
}

const char* PELLAN_MACHINE_DB::call_conv_name(unsigned long value) {
  if (value == 0) value = get_call_conv();
  return value == 1 ? "pellan_compat" : value == 2 ? "pellan_std" : "(unknown)";
}

// Builds the code that pellan_code later decodes. ISA 4, calling convention 2 and model 1 give
// 0x40 | 0x80 = 0xc0, whose row reads back the same three values.
void PELLAN_MACHINE_DB::set_vxcoff_fh(unsigned long isa, unsigned long call_conv, unsigned long memory_model) {
  if (!is_vxcoff()) return;
  uint32_t code = 0;
  if (memory_model == 1)
    code = isa == 2 ? 0x10 : isa == 3 ? 0x20 : isa == 4 ? 0x40 : 0;
  else if (memory_model == 2)
    code = 0x60;
  else if (memory_model == 3)
    code = 0x30;
  // The huge model keeps bit 0x80 clear: 0x30 already stands for calling convention 2, and 0xb0
  // would lose the ISA, which its row gives as 0.
  if (memory_model != 3 && call_conv == 2) code |= 0x80;
  // Comes last because it overrides whatever was put together above: a generic file, or one
  // without a calling convention or memory model, gets the generic code.
  if (isa == 1 || call_conv == 0 || memory_model == 0) code = 0xf0;
  set_header_code(code);
}

// The header code of an ISA version keeps the file's calling convention and memory model; where the
// file states none, the plainest ones that code the version (pellan_compat, small model). Versions
// without a code leave the header alone.
void PELLAN_MACHINE_DB::set_isa_header(unsigned long version) {
  if (version == 1) {
    set_vxcoff_fh(1, 0, 0);
    return;
  }
  if (version < 2 || version > 4) return;
  // Both settings are read before the header is rewritten, since they may come from the very code
  // that set_vxcoff_fh replaces.
  unsigned long cc = get_call_conv(), mm = get_memory_model();
  if (cc != 1 && cc != 2) cc = 1;
  // Asking for version 2 on a large-model file with calling convention 2 therefore gives model 1
  // and the code 0x10 | 0x80 = 0x90.
  if (version != 4 || mm < 1 || mm > 3) mm = 1;  // the reserved modes only exist with the small model
  set_vxcoff_fh(version, cc, mm);
}

void PELLAN_MACHINE_DB::set_magic_symbols(unsigned long call_conv, unsigned long memory_model,
                                          unsigned long instruction_set) {
  if (!is_vxcoff()) return;
  set_setting_symbols(call_conv, memory_model);
  // The symbol's existence is what get_instruction_set looks for; the value 1 just marks it as
  // set. Other instruction set values write no symbol.
  if (instruction_set == 2 || instruction_set == 3)
    if (OF_SYMBOL* s = capability_symbol(instruction_set == 2 ? capability_rev2_name() : capability_rev3_name()))
      s->set_value(1);
}

bool PELLAN_MACHINE_DB::vxcoff_fh_cpu_info(VXCOFF_FILE*, TEXT_TABLE& table) {
  const PELLAN_CODE& c = pellan_code(ofile_m->vx_header_flags());
  // Rows are added below those the table already has. A code of 0x60 adds "Memory Model:" with
  // "large" and "Calling Sequence:" with "pellan_compat"; 0x30 adds the model row alone.
  int row = table.nrows();
  table.set_text(row, 0, "%s", c.label);
  if (c.value) table.set_text(row, 1, "%s", c.value);
  if (c.call_conv_row) {
    table.set_text(++row, 0, "Calling Sequence:");
    table.set_text(row, 1, "%s", c.call_conv == 2 ? "pellan_std" : "pellan_compat");
  }
  return true;
}

// Offsets in data sections are halved, so 0x20 becomes 0x10, while offsets in code sections pass
// through unchanged.
unsigned long PELLAN_MACHINE_DB::dwarf_address(OF_SECTION* section, unsigned long offset) {
  return halves_data_addresses(section) ? offset >> 1 : offset;
}

// ---------------------------------------------------------------- Pellan+

PELLANPLUS_MACHINE_DB::PELLANPLUS_MACHINE_DB(OBJECT_FILE* ofile) : PELLAN_FAMILY_DB(ofile, pellanplus_desc) {}

unsigned long PELLANPLUS_MACHINE_DB::vxcoff_fh_isa() {
  if (!is_vxcoff()) return 0;
  // Bit 0x10 holds the data pointer mode and bit 0x80 the high-level-source flag, so the four
  // combinations of the two are all version 5.
  switch (header_code()) {
    case 0x00:
    case 0x10:
    case 0x80:
    case 0x90: return 5;
    case 0xf0: return 1;
    default: return 0;
  }
}

// There is no capability symbol for this setting: the tag comes first, then the header. Without a
// tag, a file that is not VX-COFF gets DPM_INVALID.
unsigned long PELLANPLUS_MACHINE_DB::get_data_ptr_mode() {
  if (unsigned long v = vx_tag(262)) return stated(v, 2, DPM_INVALID);
  if (!is_vxcoff()) return DPM_INVALID;
  switch (header_code()) {
    case 0xf0: return DPM_NONE;
    case 0x00:
    case 0x80: return DPM_WORD;
    case 0x10:
    case 0x90: return DPM_BYTE;
    default: return DPM_INVALID;
  }
}

// Gives the mode in force at one address. A mapping symbol that covers the address decides; where
// none does, the mode of the whole file applies. A section of another file raises a warning and
// gives 0, because the mapping symbols gathered here belong to this file.
unsigned long PELLANPLUS_MACHINE_DB::get_data_ptr_mode(unsigned long address, OF_SECTION* section) {
  if (section && section->ofile() != ofile_m) {
    ofile_m->set_error(OFE_WARNING,
                       "searching for the data pointer mode of an address that is not in this file; query to "
                       "get_data_ptr_mode was for address 0x%08lx in section \"%s\" of file \"%s\"",
                       address, section->name(), section->ofile()->name());
    return 0;
  }
  // Must run before the lookup, as it fills the list on the first query and after each
  // invalidation.
  find_mapping_syms();
  PELLANPLUS_DPM mode = mapping_syms_m.mode_at(address, section, DPM_NONE);
  return mode != DPM_NONE ? static_cast<unsigned long>(mode) : get_data_ptr_mode();
}

const char* PELLANPLUS_MACHINE_DB::data_ptr_mode_name(unsigned long value) {
  if (value == 0) value = get_data_ptr_mode();
  return value == 1 ? "word mode" : value == 2 ? "byte mode" : "(unknown)";
}

unsigned long PELLANPLUS_MACHINE_DB::get_hllsrc_present() {
  if (!is_vxcoff()) return 3;
  uint32_t code = header_code();
  // The generic code has to be tested first, because 0xf0 also has bit 0x80 set. The answers are 0
  // for generic, 1 for flag set, 2 for flag clear, and 3 above for files that are not VX-COFF.
  return code == 0xf0 ? 0 : (code & 0x80) ? 1 : 2;
}

const char* PELLANPLUS_MACHINE_DB::call_conv_name(unsigned long value) {
  if (value == 0) value = get_call_conv();
  return value == 2 ? "pellan_std" : value == 3 ? "Pellan+" : "(unknown)";
}

const char* PELLANPLUS_MACHINE_DB::vx_tag_text(unsigned long tag, unsigned long value) {
  static const char* const modes[] = {nullptr, "word mode", "byte mode"};
  // Handles the tag that Pellan+ adds and leaves the shared ones to the family's version.
  if (tag == 262) return value <= 2 ? modes[value] : nullptr;
  return PELLAN_FAMILY_DB::vx_tag_text(tag, value);
}

void PELLANPLUS_MACHINE_DB::set_vxcoff_fh(unsigned long isa, unsigned long data_ptr_mode, unsigned long hllsrc) {
  if (!is_vxcoff()) return;
  // Byte mode with the high-level-source flag gives 0x10 | 0x80 = 0x90, which the readers above
  // turn back into ISA 5, byte mode and flag 1.
  uint32_t code = data_ptr_mode == 2 ? 0x10 : 0;
  if (hllsrc == 1) code |= 0x80;
  // Set last so that it wins: ISA 1 or a data pointer mode of 0 means the generic code, whatever
  // the flag says.
  if (isa == 1 || data_ptr_mode == 0) code = 0xf0;
  set_header_code(code);
}

// Version 5 keeps the file's data pointer mode (word mode where it states none) and its
// high-level-source flag; version 1 is the generic code; other versions leave the header alone.
void PELLANPLUS_MACHINE_DB::set_isa_header(unsigned long version) {
  if (version == 1) {
    set_vxcoff_fh(1, 0, 0);
  } else if (version == 5) {
    unsigned long dpm = get_data_ptr_mode();
    // Any mode but byte becomes word mode here, since passing on a mode of 0 would make
    // set_vxcoff_fh write the generic code instead of version 5.
    set_vxcoff_fh(5, dpm == DPM_BYTE ? DPM_BYTE : DPM_WORD, get_hllsrc_present() == 1 ? 1 : 0);
  }
}

void PELLANPLUS_MACHINE_DB::set_magic_symbols(unsigned long call_conv, unsigned long memory_model) {
  if (is_vxcoff()) set_setting_symbols(call_conv, memory_model);
}

bool PELLANPLUS_MACHINE_DB::vxcoff_fh_cpu_info(VXCOFF_FILE*, TEXT_TABLE& table) {
  int row = table.nrows();
  table.set_text(row, 0, "Data Pointer Mode:");
  table.set_text(row, 1, "%s", (ofile_m->vx_header_flags() & 0x10) ? "byte" : "word");
  return true;
}

unsigned long PELLANPLUS_MACHINE_DB::dwarf_address(OF_SECTION* section, unsigned long offset) {
  // Unlike Pellan, data offsets are halved only in word mode: 0x20 becomes 0x10 there and stays
  // 0x20 in byte mode. The mode is the one of the whole file, not of the single address.
  return halves_data_addresses(section) && get_data_ptr_mode() == DPM_WORD ? offset >> 1 : offset;
}

// Collects the mapping symbols once and keeps them until the flag is cleared. The old list is
// emptied first, so a rebuild does not add entries twice.
int PELLANPLUS_MACHINE_DB::find_mapping_syms() {
  if (mapping_syms_found_m) return 0;
  mapping_syms_found_m = true;
  mapping_syms_m.clear();
  for_each_section_symbol(ofile_m, [&](OF_SYMBOL* s) {
    const char* name = s->name();
    // The whole name must match: "$b" switches to byte mode and "$w" to word mode, while a name
    // such as "$b.1" is passed over.
    PELLANPLUS_DPM mode = std::strcmp(name, "$b") == 0 ? DPM_BYTE : std::strcmp(name, "$w") == 0 ? DPM_WORD : DPM_NONE;
    if (mode != DPM_NONE) mapping_syms_m.add(0, s->value(), s->section(), mode);
  });
  // Sorted after the last symbol is added, as the symbols arrive in table order and not by
  // address.
  mapping_syms_m.sort();
  return 0;
}

int PELLANPLUS_MACHINE_DB::of_update_section_refs(OF_SECTION_TABLE*) {
  // The list holds section pointers and may not survive a change to the sections. Clearing the
  // flag is enough, since the next query rebuilds it.
  mapping_syms_found_m = false;
  return 0;
}

// OF_SYMBOL_TABLE::new_symbol calls this right after allocating the symbol, before its caller has
// given it a name. Whether it will be a mapping symbol cannot be told yet, so any new symbol drops
// the list.
int PELLANPLUS_MACHINE_DB::of_process_new_symbol(OF_SYMBOL*) {
  mapping_syms_found_m = false;
  return 0;
}

}  // namespace OFE
