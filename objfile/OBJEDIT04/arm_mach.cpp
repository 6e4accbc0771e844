#include "objfile/OBJEDIT04/arm_mach.h"

#include <cstring>

namespace OFE {

const OFBA_TAG OFBA_ARM_EABI_TAG_DB[] = {
    {4, "Tag_CPU_raw_name", "aeabi"},
    {5, "Tag_CPU_name", "aeabi"},
    {6, "Tag_CPU_arch", "aeabi"},
    {7, "Tag_CPU_arch_profile", "aeabi"},
    {8, "Tag_ARM_ISA_use", "aeabi"},
    {9, "Tag_THUMB_ISA_use", "aeabi"},
    {10, "Tag_VFP_arch", "aeabi"},
    {11, "Tag_WMMX_arch", "aeabi"},
    {12, "Tag_NEON_arch", "aeabi"},
    {13, "Tag_PCS_config", "aeabi"},
    {14, "Tag_ABI_PCS_R9_use", "aeabi"},
    {15, "Tag_ABI_PCS_RW_data", "aeabi"},
    {16, "Tag_ABI_PCS_RO_data", "aeabi"},
    {17, "Tag_ABI_PCS_GOT_use", "aeabi"},
    {18, "Tag_ABI_PCS_wchar_t", "aeabi"},
    {19, "Tag_ABI_FP_rounding", "aeabi"},
    {20, "Tag_ABI_FP_denormal", "aeabi"},
    {21, "Tag_ABI_FP_exceptions", "aeabi"},
    {22, "Tag_ABI_FP_user_exceptions", "aeabi"},
    {23, "Tag_ABI_FP_number_model", "aeabi"},
    {24, "Tag_ABI_align8_needed", "aeabi"},
    {25, "Tag_ABI_align8_preserved", "aeabi"},
    {26, "Tag_ABI_enum_size", "aeabi"},
    {27, "Tag_ABI_HardFP_use", "aeabi"},
    {28, "Tag_ABI_VFP_args", "aeabi"},
    {29, "Tag_ABI_WMMX_args", "aeabi"},
    {30, "Tag_ABI_optimization_goals", "aeabi"},
    {31, "Tag_ABI_FP_optimization_goals", "aeabi"},
    {32, "Tag_compatibility", "aeabi"},
    {OF_TABLE_END, nullptr, nullptr},
};

const OFBA_TAG OFBA_VX_ARM_TAG_DB[] = {
    {256, "Tag_ABI", "VX"},
    {258, "Tag_ISA", "VX"},
    {260, "Tag_CG_Veneers", "VX"},
    {324, "Tag_DATA_syms_exist", "VX"},
    {262, "Tag_NEON_arch", "VX"},
    {264, "Tag_VFP_arch", "VX"},
    {320, "Tag_ARM_Mode", "VX"},
    {322, "Tag_THUMB_Mode", "VX"},
    {266, "Tag_CPU_arch_profile", "VX"},
    {268, "Tag_BE_enc", "VX"},
    {270, "Tag_Bitfield_layout", "VX"},
    {OF_TABLE_END, nullptr, nullptr},
};

int ARM_MACHINE_DB::of_build_tag_hash(OFBA_VENDOR_SCN* vscn) {
  OF_MACHINE_DB::of_build_tag_hash(vscn);
  const OFBA_TAG* rows = nullptr;
  if (std::strcmp(vscn->vendor_name(), "aeabi") == 0)
    rows = OFBA_ARM_EABI_TAG_DB;
  else if (std::strcmp(vscn->vendor_name(), "VX") == 0)
    rows = OFBA_VX_ARM_TAG_DB;
  if (rows)
    for (const OFBA_TAG* r = rows; r->id != OF_TABLE_END; ++r) vscn->tag_map()[r->id] = r;
  return 0;
}

bool ARM_MACHINE_DB::ofba_arg_types(const OFBA_TAG* tag, unsigned* arg_types) {
  if (tag && tag->vendor && std::strcmp(tag->vendor, "aeabi") == 0) {
    if (tag->id == 4 || tag->id == 5) {
      *arg_types = OFBA_ARG_STRING;
      return true;
    }
    if (tag->id >= 6 && tag->id <= 31) {
      *arg_types = OFBA_ARG_NUMBER;
      return true;
    }
    if (tag->id == 32) {
      *arg_types = OFBA_ARG_NUMBER_STRING;
      return true;
    }
  }
  return OF_MACHINE_DB::ofba_arg_types(tag, arg_types);
}

}  // namespace OFE
