/*
 * Reads what a Maro or Tasko object file records about its ISA generation, memory model and
 * addressing mode, turns the numbers into text, and writes them back. Each machine database passes
 * its base class a descriptor that ties its constant tables together. The memory model and Amode
 * readers ask the build attribute first and fall back on the VX-COFF header code or, for Tasko, on
 * a symbol value. The naming methods here take 0 as a request to look the value up in the file.
 * Maro also gathers its "$c" symbols once into a sorted list, which the Kelu section query then
 * reads.
 */
#include "objfile/OBJEDIT04/maro_mach.h"

#include <cstring>

#include "objfile/OBJEDIT04/object_file.h"
#include "objfile/OBJEDIT04/of_symbol.h"

namespace OFE {

// ---------------------------------------------------------------- tables

const OFBA_TAG OFBA_VX_MARO_TAG_DB[] = {
    {256, "Tag_ISA", "VX"},
    {258, "Tag_Memory_Model", "VX"},
    {260, "Tag_Amode", "VX"},
    {OF_TABLE_END, nullptr, nullptr},
};

const OFBA_TAG OFBA_VX_TASKO_TAG_DB[] = {
    {256, "Tag_ISA", "VX"},
    {258, "Tag_Memory_Model", "VX"},
    {OF_TABLE_END, nullptr, nullptr},
};

// 0x11d repeats a common template id with other flags: this row is the one Maro files get.
const OF_RELOC_TEMPLATE OF_MARO_RTEMPL_DB[] = {
    {0x500, "OFR_MARO_PARTLS7", 0x4804, 0xffffffff, 1, 7, 0, 16, 0},
    {0x501, "OFR_MARO_PARTMS9", 0x804, 0xffffffff, 0, 16, 0, 16, 0},
    {0x502, "OFR_PARTLS6", 0x4804, 0xffffffff, 1, 6, 0, 16, 0},
    {0x503, "OFR_PARTMID10", 0x804, 0xffffffff, 0, 10, 0, 16, 0},
    {0x504, "OFR_REL22", 0x4, 0xffffffff, 0, 32, 0, 32, 0},
    {0x505, "OFR_PARTMS6", 0x804, 0xffffffff, 0, 6, 0, 16, 16},
    {0x506, "OFR_PARTMS16", 0x804, 0xffffffff, 0, 16, 0, 16, 6},
    {0x507, "OFR_QUVPCR16", 0x805, 0xffffffff, 1, 16, 0, 16, 0},
    {0x508, "OFR_QUVPCR8", 0x805, 0xffffffff, 1, 8, 0, 8, 0},
    {0x509, "OFR_QUVPTR", 0x4, 0xffffffff, 0, 32, 0, 32, 0},
    {0x50a, "OFR_QUVHI16", 0x804, 0xffffffff, 0, 16, 0, 16, 16},
    {0x50b, "OFR_QUVLOPTR", 0x4, 0xffffffff, 0, 16, 0, 16, 0},
    {0x50c, "OFR_QUVNWORD", 0x4, 0xffffffff, 0, 16, 0, 16, 0},
    {0x50d, "OFR_QUVNBYTE", 0x4, 0xffffffff, 0, 8, 0, 8, 0},
    {0x50e, "OFR_QUVHIBYTE", 0x4, 0xffffffff, 0, 8, 8, 16, 0},
    {0x50f, "OFR_REL13_SE16", 0x4, 0xffffffff, 0, 16, 0, 16, 0},
    {0x11d, "OFR_RELWORD", 0x4004, 0xffffffff, 3, 16, 0, 16, 0},
    {0x510, "OFR_ABS16_OC", 0x804, 0xffffffff, 2, 16, 0, 16, 0},
    {OF_TABLE_END, nullptr, 0, 0, 0, 0, 0, 0, 0},
};
// Has no rows before the end mark, so a search of it finds nothing.
const OF_RELOC_TYPE OF_MARO_ELF_RELOC_TYPE_DB[] = {
    {nullptr, OF_TABLE_END, 0, nullptr},
};

// Maps the relocation numbers of VX-COFF files to ids in OF_MARO_RTEMPL_DB. A number has meaning
// per machine only: 40 leads to 0x500 here but to 0x600 in the Tasko table.
const OF_RELOC_TYPE OF_MARO_VXCOFF_RELOC_TYPE_DB[] = {
    {"R_PARTLS7", 40, 0x500, nullptr},
    {"R_PARTMS9", 41, 0x501, nullptr},
    {"R_PARTLS6", 93, 0x502, nullptr},
    {"R_PARTMID10", 94, 0x503, nullptr},
    {"R_REL22", 95, 0x504, nullptr},
    {"R_PARTMS6", 96, 0x505, nullptr},
    {"R_PARTMS16", 97, 0x506, nullptr},
    {"R_QUVPCR16", 98, 0x507, nullptr},
    {"R_QUVPCR8", 99, 0x508, nullptr},
    {"R_QUVPTR", 100, 0x509, nullptr},
    {"R_QUVHI16", 101, 0x50a, nullptr},
    {"R_QUVLOPTR", 102, 0x50b, nullptr},
    {"R_QUVNWORD", 103, 0x50c, nullptr},
    {"R_QUVNBYTE", 104, 0x50d, nullptr},
    {"R_QUVHIBYTE", 105, 0x50e, nullptr},
    {"R_REL13_SE16", 106, 0x50f, nullptr},
    {"R_ABS16_OC", 107, 0x510, nullptr},
    {nullptr, OF_TABLE_END, 0, nullptr},
};const OF_RELOC_TEMPLATE OF_TASKO_RTEMPL_DB[] = {
    {0x600, "OFR_TASKO_PARTLS7", 0x4804, 0xffffffff, 1, 7, 0, 16, 0},
    {0x601, "OFR_TASKO_PARTMS9", 0x4804, 0xffffffff, 0, 9, 0, 16, 7},
    {0x602, "OFR_REL23", 0x4004, 0xffffffff, 0, 23, 0, 32, 0},
    {0x603, "OFR_RELXPC", 0x4004, 0xffffffff, 1, 16, 0, 16, 0},
    {0x604, "OFR_HIEXT", 0x804, 0xffffffff, 0, 16, 0, 16, 16},
    {OF_TABLE_END, nullptr, 0, 0, 0, 0, 0, 0, 0},
};
const OF_RELOC_TYPE OF_TASKO_ELF_RELOC_TYPE_DB[] = {
    {nullptr, OF_TABLE_END, 0, nullptr},
};

const OF_RELOC_TYPE OF_TASKO_VXCOFF_RELOC_TYPE_DB[] = {
    {"R_PARTLS7", 40, 0x600, nullptr},
    {"R_PARTMS9", 41, 0x601, nullptr},
    {"R_REL23", 43, 0x602, nullptr},
    {"R_RELXPC", 44, 0x603, nullptr},
    {"R_HIEXT", 45, 0x604, nullptr},
    {nullptr, OF_TABLE_END, 0, nullptr},
};
namespace {

// Version 0 ends the list, so it can't name a generation; the header readers below use it for
// "unknown".
const MACH_ISA_NAME maro_isa[] = {{1, "Maro-7"}, {2, "Maro-8"}, {3, "Maro-8xFPU32"}, {4, "Maro-8xFPU64"}, {0, nullptr}};
const MACH_ISA_NAME tasko_isa[] = {{1, "Tasko"}, {2, "Tasko-8"}, {3, "Tasko-5LP"}, {0, nullptr}};

// The null sits where the ELF relocation table would go: this descriptor supplies VX-COFF
// relocation types only.
const SMALL_MACH_DESC maro_desc = {3,       0x9d, 0, 16, maro_isa, OFBA_VX_MARO_TAG_DB, OF_MARO_RTEMPL_DB,
                                   nullptr, OF_MARO_VXCOFF_RELOC_TYPE_DB, false};
const SMALL_MACH_DESC tasko_desc = {4,       0x98, 0, 16, tasko_isa, OFBA_VX_TASKO_TAG_DB, OF_TASKO_RTEMPL_DB,
                                    nullptr, OF_TASKO_VXCOFF_RELOC_TYPE_DB, false};

// The Maro header code: bit 0x40 the small memory model, 0x20 Amode, 0x80 an FPU generation.
struct MARO_CODE {
  // In memory_model 1 is small and 2 large; in amode 1 is Amode and 2 is none. A 3 marks an
  // unassigned code.
  unsigned long isa, memory_model, amode;
};
// Indexed by the header code shifted right by 4, so the code must not exceed 0xff. Code 0x60 picks
// entry 6, {2, 1, 1}: Maro-8, small model, Amode. Maro-7 has no Amode, so 0x20 and 0x60 both
// belong to Maro-8, which leaves 0x30 and 0x70 unassigned with isa 0.
const MARO_CODE maro_codes[16] = {
    {1, 2, 2}, {2, 2, 2}, {2, 2, 1}, {0, 3, 3}, {1, 1, 2}, {2, 1, 2}, {2, 1, 1}, {0, 3, 3},
    {3, 2, 2}, {4, 2, 2}, {3, 2, 1}, {4, 2, 1}, {3, 1, 2}, {4, 1, 2}, {3, 1, 1}, {4, 1, 1},
};

}  // namespace

// ---------------------------------------------------------------- Maro

MARO_MACHINE_DB::MARO_MACHINE_DB(OBJECT_FILE* ofile) : SMALL_MACHINE_DB(ofile, maro_desc) {}

unsigned long MARO_MACHINE_DB::vxcoff_fh_isa() { return is_vxcoff() ? maro_codes[header_code() >> 4].isa : 0; }

unsigned long MARO_MACHINE_DB::get_amode() {
  // A nonzero attribute settles the answer even when it is out of range: 5 gives 0, and the header
  // is not asked.
  if (unsigned long v = vx_tag(260)) return v <= 2 ? v : 0;
  return is_vxcoff() ? maro_codes[header_code() >> 4].amode : 0;
}

unsigned long MARO_MACHINE_DB::get_memory_model() {
  // Out of range gives 3 here, which keeps an unknown model distinct from 0, no model recorded.
  if (unsigned long v = vx_tag(258)) return v <= 2 ? v : 3;
  return is_vxcoff() ? maro_codes[header_code() >> 4].memory_model : 0;
}

const char* MARO_MACHINE_DB::amode_name(unsigned long value) {
  if (value == 0) value = get_amode();
  return value == 1 ? "Amode" : value == 2 ? "No Amode" : "(unknown)";
}

const char* MARO_MACHINE_DB::memory_model_name(unsigned long value) {
  if (value == 0) value = get_memory_model();
  return value == 1 ? "small" : value == 2 ? "large" : "(unknown)";
}

const char* MARO_MACHINE_DB::vx_tag_text(unsigned long tag, unsigned long value) {
  switch (tag) {
    case 256: return isa_version_name(value);
    case 258: return memory_model_name(value);
    case 260: return amode_name(value);
    default: return nullptr;
  }
}

// Builds the code from the generation with small model and no Amode, then adjusts it. A model of 0
// therefore leaves small in place. Maro-8 with Amode and the large model goes 0x50, 0x60, 0x20,
// which maro_codes reads back as {2, 2, 1}.
void MARO_MACHINE_DB::set_vxcoff_fh(unsigned long isa, unsigned long memory_model, unsigned long amode) {
  if (!is_vxcoff()) return;
  uint32_t code = isa == 1 ? 0x40 : isa == 2 ? 0x50 : isa == 3 ? 0xc0 : isa == 4 ? 0xd0 : 0;
  if (amode == 1) {
    if (isa == 1) {
      ofile_m->set_error(OFE_ILLEGAL, "the Maro-7 generation has no Amode; header flags of \"%s\" left unchanged",
                         ofile_m->name());
      return;
    }
    // Or-ing 0x60 into Maro-8's 0x50 would give the unassigned 0x70, so it gets its code directly;
    // 0xc0 and 0xd0 become 0xe0 and 0xf0.
    code = isa == 2 ? 0x60 : code | 0x60;
  }
  if (memory_model == 1)
    code |= 0x40;
  else if (memory_model == 2)
    code &= 0xb0;
  set_header_code(code);
}

// Versions 1 to 4 have their code (small memory model, no Amode); others leave the header alone.
void MARO_MACHINE_DB::set_isa_header(unsigned long version) {
  // Replaces the whole code, so a large model or Amode set earlier is lost unless set_vxcoff_fh()
  // is called again afterwards.
  if (version >= 1 && version <= 4) set_vxcoff_fh(version, 0, 0);
}

int MARO_MACHINE_DB::find_mapping_syms() {
  // The scan runs once per database; "$c" symbols added to the file later are not picked up.
  if (mapping_syms_found_m) return static_cast<int>(mapping_sym_count_m);
  mapping_syms_found_m = true;
  mapping_syms_m.clear();
  for_each_section_symbol(ofile_m, [&](OF_SYMBOL* s) {
    // The whole name must match, so a name such as "$c.1" is not counted.
    if (std::strcmp(s->name(), "$c") != 0) return;
    ++mapping_sym_count_m;
    mapping_syms_m.add(0, s->value(), s->section(), MARO_TYPES::SM_KELU);
  });
  mapping_syms_m.sort();
  return static_cast<int>(mapping_sym_count_m);
}

bool MARO_MACHINE_DB::is_kelu_section(OF_SECTION* section) {
  // The call also fills the record list, so it must come before the loop below.
  if (!section || find_mapping_syms() == 0) return false;
  for (const auto& r : mapping_syms_m.records())
    if (r.section == section && r.mode == MARO_TYPES::SM_KELU) return true;
  return false;
}

// Anything but Maro-7 asks for the check, an unknown generation included.
bool MARO_MACHINE_DB::needs_kelu_section_check() { return isa_version() != 1; }

// ---------------------------------------------------------------- Tasko

TASKO_MACHINE_DB::TASKO_MACHINE_DB(OBJECT_FILE* ofile) : SMALL_MACHINE_DB(ofile, tasko_desc) {}

unsigned long TASKO_MACHINE_DB::vxcoff_fh_isa() {
  switch (header_code()) {
    // 0x00 is a real code, for version 1, so the format has to be checked before it is believed.
    case 0x00: return is_vxcoff() ? 1 : 0;
    case 0x10: return 2;
    case 0x20: return 3;
    default: return 0;
  }
}

unsigned long TASKO_MACHINE_DB::get_memory_model() {
  if (unsigned long v = vx_tag(258)) return v <= 3 ? v : 4;
  if (OF_SYMBOL* s = find_symbol(capability_memory_model_name())) {
    unsigned long v = s->value();
    // The symbol counts from 0 and the attribute from 1: a symbol value of 2 becomes 3,
    // "extended". Larger values become 4, which is named "(unknown)".
    return v <= 2 ? v + 1 : 4;
  }
  return 0;
}

const char* TASKO_MACHINE_DB::memory_model_name(unsigned long value) {
  if (value == 0) value = get_memory_model();
  switch (value) {
    case 0:
    case 1: return "don't care";
    case 2: return "non-extended";
    case 3: return "extended";
    default: return "(unknown)";
  }
}

const char* TASKO_MACHINE_DB::vx_tag_text(unsigned long tag, unsigned long value) {
  if (tag == 256) return isa_version_name(value);
  if (tag == 258) return memory_model_name(value);
  return nullptr;
}

// Tells whether a symbol may be defined more than once; the name must stay equal to
// capability_memory_model_name().
bool TASKO_MACHINE_DB::is_muldef_ok(const char* name) { return name && std::strcmp(name, "__lflags") == 0; }

void TASKO_MACHINE_DB::set_vxcoff_fh(unsigned long isa) {
  // Versions other than 2 and 3 get the code of version 1, so set_isa_header() filters the range
  // first.
  set_header_code(isa == 2 ? 0x10 : isa == 3 ? 0x20 : 0x00);
}

// Versions 1 to 3 have their code; others leave the header alone.
void TASKO_MACHINE_DB::set_isa_header(unsigned long version) {
  if (version >= 1 && version <= 3) set_vxcoff_fh(version);
}

// Inverse of the symbol branch in get_memory_model(): model 3 is stored as 2. Model 0 means
// nothing to record, and models above 3 leave the value untouched.
void TASKO_MACHINE_DB::set_magic_symbols(unsigned long memory_model) {
  if (!is_vxcoff() || memory_model == 0) return;
  if (OF_SYMBOL* s = capability_symbol(capability_memory_model_name()))
    if (memory_model <= 3) s->set_value(memory_model - 1);
}

}  // namespace OFE
