/*
 * Answers ARM-specific questions about an object file: which ISA, profile, floating-point hardware
 * and byte order it was built for, which parts of its sections are ARM code, Thumb code or data,
 * and what its ARM-specific flags, types, tags and relocations are called. Facts about the build
 * are looked up in the build attributes first or in the header flags, with a marker symbol or the
 * VX-COFF header as fallback for the ISA. Code and data ranges come from mapping symbols,
 * collected on first use into sorted lists that the update hooks mark as stale. The static tables
 * at the top are walked to an end row and registered by pointer in several maps, so their rows
 * must outlive those maps.
 */
#include "objfile/OBJEDIT04/arm_mach.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/CONTAINERS/text_table.h"
#include "base/FILEIO/fhm.h"
#include "objfile/OBJEDIT04/dyn_db.h"
#include "objfile/OBJEDIT04/dyn_table.h"
#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/elf_section.h"
#include "objfile/OBJEDIT04/object_file.h"
#include "objfile/OBJEDIT04/of_symbol.h"

namespace OFE {

using namespace ARM_TYPES;

// ---------------------------------------------------------------- tables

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

// The rows need no particular order, because of_build_tag_hash() enters each one in a map under
// its id. Only the OF_TABLE_END row has to stay last, since it is what stops that loop.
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

// The first column is the key under which rel_build_type_table() stores a pointer to the row, and
// the relocation type tables below name a template by that same number. An id therefore has to be
// unique here, and changing one means changing it in both the ELF and the VX-COFF type tables. For
// example 0x30a is used by R_ARM_CALL and by R_PCR24W_CALL.
const OF_RELOC_TEMPLATE OF_ARM_RTEMPL_DB[] = {
    {0x300, "OFR_ARM_PC24", 0x2005, 0xffffffff, 1, 25, 0, 32, 1},
    {0x301, "OFR_ARM_LDR_PC_G0", 0x4005, 0xffffffff, 1, 13, 0, 32, 0},
    {0x302, "OFR_ARM_ABS12", 0x4, 0xffffffff, 1, 13, 0, 32, 0},
    {0x303, "OFR_ARM_THM_ABS5", 0x4, 0xffffffff, 2, 5, 6, 16, 2},
    {0x304, "OFR_ARM_ABS8", 0x4, 0xffffffff, 3, 8, 0, 8, 0},
    {0x305, "OFR_ARM_SBREL32", 0xc004, 0xffffffff, 3, 32, 0, 32, 0},
    {0x306, "OFR_ARM_THM_CALL", 0x6005, 0xffffffff, 1, 24, 0, 32, 1},
    {0x307, "OFR_ARM_THM_PC8", 0x5, 0xfffffffc, 2, 8, 0, 16, 2},
    {0x308, "OFR_ARM_BASE_PREL", 0x4005, 0xffffffff, 3, 32, 0, 32, 0},
    {0x309, "OFR_ARM_PLT32", 0x2005, 0xffffffff, 1, 25, 0, 32, 1},
    {0x30a, "OFR_ARM_CALL", 0x2005, 0xffffffff, 1, 25, 0, 32, 1},
    {0x30b, "OFR_ARM_JUMP24", 0x2005, 0xffffffff, 1, 25, 0, 32, 1},
    {0x30c, "OFR_ARM_THM_JUMP24", 0x6005, 0xffffffff, 1, 24, 0, 32, 1},
    {0x30d, "OFR_ARM_BASE_ABS", 0x4004, 0xffffffff, 3, 32, 0, 32, 0},
    {0x30e, "OFR_ARM_LDR_SBREL_11_0_NC", 0x8004, 0xffffffff, 1, 13, 0, 32, 0},
    {0x30f, "OFR_ARM_ALU_SBREL_19_12_NC", 0x8004, 0xffffffff, 1, 32, 0, 32, 0},
    {0x310, "OFR_ARM_ALU_SBREL_27_20_CK", 0x8004, 0xffffffff, 1, 32, 0, 32, 0},
    {0x311, "OFR_ARM_TARGET1", 0x4004, 0xffffffff, 3, 32, 0, 32, 0},
    {0x312, "OFR_ARM_SBREL31", 0xc004, 0xffffffff, 3, 31, 0, 32, 0},
    {0x313, "OFR_ARM_V4BX", 0x80, 0xffffffff, 0, 0, 0, 0, 0},
    {0x314, "OFR_ARM_TARGET2", 0x4004, 0xffffffff, 3, 32, 0, 32, 0},
    {0x315, "OFR_ARM_PREL31", 0x5, 0xffffffff, 1, 31, 0, 32, 0},
    {0x316, "OFR_ARM_MOVW_ABS_NC", 0x4004, 0xffffffff, 2, 16, 0, 32, 0},
    {0x317, "OFR_ARM_MOVT_ABS", 0x4, 0xffffffff, 2, 16, 0, 32, 16},
    {0x318, "OFR_ARM_MOVW_PREL_NC", 0x4005, 0xffffffff, 3, 16, 0, 32, 0},
    {0x319, "OFR_ARM_MOVT_PREL", 0x5, 0xffffffff, 3, 16, 0, 32, 16},
    {0x31a, "OFR_ARM_THM_MOVW_ABS_NC", 0x4004, 0xffffffff, 2, 16, 0, 32, 0},
    {0x31b, "OFR_ARM_THM_MOVT_ABS", 0x4804, 0xffffffff, 2, 16, 0, 32, 16},
    {0x31c, "OFR_ARM_THM_MOVW_PREL_NC", 0x4005, 0xffffffff, 3, 16, 0, 32, 0},
    {0x31d, "OFR_ARM_THM_MOVT_PREL", 0x4005, 0xffffffff, 3, 16, 0, 32, 16},
    {0x31e, "OFR_ARM_THM_JUMP19", 0x2005, 0xffffffff, 1, 20, 0, 32, 1},
    {0x31f, "OFR_ARM_THM_JUMP6", 0x5, 0xffffffff, 1, 6, 0, 16, 1},
    {0x320, "OFR_ARM_THM_ALU_PREL_11_0", 0x5, 0xfffffffc, 1, 13, 0, 32, 0},
    {0x321, "OFR_ARM_THM_PC12", 0x5, 0xfffffffc, 1, 13, 0, 32, 0},
    {0x322, "OFR_ARM_ABS32_NOI", 0x4004, 0xffffffff, 3, 32, 0, 32, 0},
    {0x323, "OFR_ARM_REL32_NOI", 0x4005, 0xffffffff, 1, 32, 0, 32, 0},
    {0x324, "OFR_ARM_ALU_PC_G0_NC", 0x4005, 0xffffffff, 2, 32, 0, 32, 0},
    {0x325, "OFR_ARM_ALU_PC_G0", 0x4005, 0xffffffff, 2, 32, 0, 32, 0},
    {0x326, "OFR_ARM_ALU_PC_G1_NC", 0x4005, 0xffffffff, 2, 32, 0, 32, 0},
    {0x327, "OFR_ARM_ALU_PC_G1", 0x4005, 0xffffffff, 2, 32, 0, 32, 0},
    {0x328, "OFR_ARM_ALU_PC_G2", 0x4005, 0xffffffff, 2, 32, 0, 32, 0},
    {0x329, "OFR_ARM_LDR_PC_G1", 0x4005, 0xffffffff, 1, 13, 0, 32, 0},
    {0x32a, "OFR_ARM_LDR_PC_G2", 0x4005, 0xffffffff, 1, 13, 0, 32, 0},
    {0x32b, "OFR_ARM_LDRS_PC_G0", 0x4005, 0xffffffff, 1, 9, 0, 32, 0},
    {0x32c, "OFR_ARM_LDRS_PC_G1", 0x4005, 0xffffffff, 1, 9, 0, 32, 0},
    {0x32d, "OFR_ARM_LDRS_PC_G2", 0x4005, 0xffffffff, 1, 9, 0, 32, 0},
    {0x32e, "OFR_ARM_LDC_PC_G0", 0x4005, 0xffffffff, 1, 9, 0, 32, 2},
    {0x32f, "OFR_ARM_LDC_PC_G1", 0x4005, 0xffffffff, 1, 9, 0, 32, 2},
    {0x330, "OFR_ARM_LDC_PC_G2", 0x4005, 0xffffffff, 1, 9, 0, 32, 2},
    {0x331, "OFR_ARM_ALU_SB_G0_NC", 0xc004, 0xffffffff, 2, 32, 0, 32, 0},
    {0x332, "OFR_ARM_ALU_SB_G0", 0xc004, 0xffffffff, 2, 32, 0, 32, 0},
    {0x333, "OFR_ARM_ALU_SB_G1_NC", 0xc004, 0xffffffff, 2, 32, 0, 32, 0},
    {0x334, "OFR_ARM_ALU_SB_G1", 0xc004, 0xffffffff, 2, 32, 0, 32, 0},
    {0x335, "OFR_ARM_ALU_SB_G2", 0xc004, 0xffffffff, 2, 32, 0, 32, 0},
    {0x336, "OFR_ARM_LDR_SB_G0", 0xc004, 0xffffffff, 1, 13, 0, 32, 0},
    {0x337, "OFR_ARM_LDR_SB_G1", 0xc004, 0xffffffff, 1, 13, 0, 32, 0},
    {0x338, "OFR_ARM_LDR_SB_G2", 0xc004, 0xffffffff, 1, 13, 0, 32, 0},
    {0x339, "OFR_ARM_LDRS_SB_G0", 0xc004, 0xffffffff, 1, 9, 0, 32, 0},
    {0x33a, "OFR_ARM_LDRS_SB_G1", 0xc004, 0xffffffff, 1, 9, 0, 32, 0},
    {0x33b, "OFR_ARM_LDRS_SB_G2", 0xc004, 0xffffffff, 1, 9, 0, 32, 0},
    {0x33c, "OFR_ARM_LDC_SB_G0", 0xc004, 0xffffffff, 1, 9, 0, 32, 2},
    {0x33d, "OFR_ARM_LDC_SB_G1", 0xc004, 0xffffffff, 1, 9, 0, 32, 2},
    {0x33e, "OFR_ARM_LDC_SB_G2", 0xc004, 0xffffffff, 1, 9, 0, 32, 2},
    {0x33f, "OFR_ARM_MOVW_BREL_NC", 0xc004, 0xffffffff, 2, 16, 0, 32, 0},
    {0x340, "OFR_ARM_MOVT_BREL", 0x8004, 0xffffffff, 2, 16, 0, 32, 16},
    {0x341, "OFR_ARM_MOVW_BREL", 0x8004, 0xffffffff, 2, 16, 0, 32, 0},
    {0x342, "OFR_ARM_THM_MOVW_BREL_NC", 0xc004, 0xffffffff, 2, 16, 0, 32, 0},
    {0x343, "OFR_ARM_THM_MOVT_BREL", 0xc004, 0xffffffff, 2, 16, 0, 32, 16},
    {0x344, "OFR_ARM_THM_MOVW_BREL", 0x8004, 0xffffffff, 2, 16, 0, 32, 0},
    {0x345, "OFR_ARM_PLT32_ABS", 0x6004, 0xffffffff, 3, 32, 0, 32, 0},
    {0x346, "OFR_ARM_GOT_ABS", 0x4004, 0xffffffff, 3, 32, 0, 32, 0},
    {0x347, "OFR_ARM_THM_JUMP11", 0x5, 0xffffffff, 1, 11, 0, 16, 1},
    {0x348, "OFR_ARM_THM_JUMP8", 0x5, 0xffffffff, 1, 8, 0, 16, 1},
    {OF_TABLE_END, nullptr, 0, 0, 0, 0, 0, 0, 0},
};

// Each row ties a relocation name and its ELF type number to a template id. The tie is by number
// and not by name: R_ARM_LDC_G0, type 81, points to 0x33c, whose template is called
// OFR_ARM_LDC_SB_G0. Ids such as 0x11e are not in OF_ARM_RTEMPL_DB, and neither are 0 and 1. Types
// 90 to 93 have no row, so a type number cannot be used as an index into this table.
const OF_RELOC_TYPE OF_ARM_ELF_RELOC_TYPE_DB[] = {
    {"R_ARM_NONE", 0, 0x100, nullptr},
    {"R_ARM_PC24", 1, 0x300, nullptr},
    {"R_ARM_ABS32", 2, 0x11e, nullptr},
    {"R_ARM_REL32", 3, 0x121, nullptr},
    {"R_ARM_LDR_PC_G0", 4, 0x301, nullptr},
    {"R_ARM_ABS16", 5, 0x11d, nullptr},
    {"R_ARM_ABS12", 6, 0x302, nullptr},
    {"R_ARM_THM_ABS5", 7, 0x303, nullptr},
    {"R_ARM_ABS8", 8, 0x304, nullptr},
    {"R_ARM_SBREL32", 9, 0x305, nullptr},
    {"R_ARM_THM_CALL", 10, 0x306, nullptr},
    {"R_ARM_THM_PC8", 11, 0x307, nullptr},
    {"R_ARM_BREL_ADJ", 12, 0, nullptr},
    {"R_ARM_SWI24", 13, 1, nullptr},
    {"R_ARM_THM_SWI8", 14, 1, nullptr},
    {"R_ARM_XPC25", 15, 1, nullptr},
    {"R_ARM_THM_XPC22", 16, 1, nullptr},
    {"R_ARM_TLS_DTPMOD32", 17, 0, nullptr},
    {"R_ARM_TLS_DTPOFF32", 18, 0, nullptr},
    {"R_ARM_TLS_TPOFF32", 19, 0, nullptr},
    {"R_ARM_COPY", 20, 0, nullptr},
    {"R_ARM_GLOB_DAT", 21, 0, nullptr},
    {"R_ARM_JUMP_SLOT", 22, 0, nullptr},
    {"R_ARM_RELATIVE", 23, 0, nullptr},
    {"R_ARM_GOTOFF32", 24, 0, nullptr},
    {"R_ARM_BASE_PREL", 25, 0x308, nullptr},
    {"R_ARM_GOT_BREL", 26, 0, nullptr},
    {"R_ARM_PLT32", 27, 0x309, nullptr},
    {"R_ARM_CALL", 28, 0x30a, nullptr},
    {"R_ARM_JUMP24", 29, 0x30b, nullptr},
    {"R_ARM_THM_JUMP24", 30, 0x30c, nullptr},
    {"R_ARM_BASE_ABS", 31, 0x30d, nullptr},
    {"R_ARM_ALU_PCREL_7_0", 32, 1, nullptr},
    {"R_ARM_ALU_PCREL_15_8", 33, 1, nullptr},
    {"R_ARM_ALU_PCREL_23_15", 34, 1, nullptr},
    {"R_ARM_LDR_SBREL_11_0_NC", 35, 0x30e, nullptr},
    {"R_ARM_ALU_SBREL_19_12_NC", 36, 0x30f, nullptr},
    {"R_ARM_ALU_SBREL_27_20_CK", 37, 0x310, nullptr},
    {"R_ARM_TARGET1", 38, 0x311, nullptr},
    {"R_ARM_SBREL31", 39, 0x312, nullptr},
    {"R_ARM_V4BX", 40, 0x313, nullptr},
    {"R_ARM_TARGET2", 41, 0x314, nullptr},
    {"R_ARM_PREL31", 42, 0x315, nullptr},
    {"R_ARM_MOVW_ABS_NC", 43, 0x316, nullptr},
    {"R_ARM_MOVT_ABS", 44, 0x317, nullptr},
    {"R_ARM_MOVW_PREL_NC", 45, 0x318, nullptr},
    {"R_ARM_MOVT_PREL", 46, 0x319, nullptr},
    {"R_ARM_THM_MOVW_ABS_NC", 47, 0x31a, nullptr},
    {"R_ARM_THM_MOVT_ABS", 48, 0x31b, nullptr},
    {"R_ARM_THM_MOVW_PREL_NC", 49, 0x31c, nullptr},
    {"R_ARM_THM_MOVT_PREL", 50, 0x31d, nullptr},
    {"R_ARM_THM_JUMP19", 51, 0x31e, nullptr},
    {"R_ARM_THM_JUMP6", 52, 0x31f, nullptr},
    {"R_ARM_THM_ALU_PREL_11_0", 53, 0x320, nullptr},
    {"R_ARM_THM_PC12", 54, 0x321, nullptr},
    {"R_ARM_ABS32_NOI", 55, 0x322, nullptr},
    {"R_ARM_REL32_NOI", 56, 0x323, nullptr},
    {"R_ARM_ALU_PC_G0_NC", 57, 0x324, nullptr},
    {"R_ARM_ALU_PC_G0", 58, 0x325, nullptr},
    {"R_ARM_ALU_PC_G1_NC", 59, 0x326, nullptr},
    {"R_ARM_ALU_PC_G1", 60, 0x327, nullptr},
    {"R_ARM_ALU_PC_G2", 61, 0x328, nullptr},
    {"R_ARM_LDR_PC_G1", 62, 0x329, nullptr},
    {"R_ARM_LDR_PC_G2", 63, 0x32a, nullptr},
    {"R_ARM_LDRS_PC_G0", 64, 0x32b, nullptr},
    {"R_ARM_LDRS_PC_G1", 65, 0x32c, nullptr},
    {"R_ARM_LDRS_PC_G2", 66, 0x32d, nullptr},
    {"R_ARM_LDC_PC_G0", 67, 0x32e, nullptr},
    {"R_ARM_LDC_PC_G1", 68, 0x32f, nullptr},
    {"R_ARM_LDC_PC_G2", 69, 0x330, nullptr},
    {"R_ARM_ALU_SB_G0_NC", 70, 0x331, nullptr},
    {"R_ARM_ALU_SB_G0", 71, 0x332, nullptr},
    {"R_ARM_ALU_SB_G1_NC", 72, 0x333, nullptr},
    {"R_ARM_ALU_SB_G1", 73, 0x334, nullptr},
    {"R_ARM_ALU_SB_G2", 74, 0x335, nullptr},
    {"R_ARM_LDR_SB_G0", 75, 0x336, nullptr},
    {"R_ARM_LDR_SB_G1", 76, 0x337, nullptr},
    {"R_ARM_LDR_SB_G2", 77, 0x338, nullptr},
    {"R_ARM_LDRS_SB_G0", 78, 0x339, nullptr},
    {"R_ARM_LDRS_SB_G1", 79, 0x33a, nullptr},
    {"R_ARM_LDRS_SB_G2", 80, 0x33b, nullptr},
    {"R_ARM_LDC_G0", 81, 0x33c, nullptr},
    {"R_ARM_LDC_G1", 82, 0x33d, nullptr},
    {"R_ARM_LDC_G2", 83, 0x33e, nullptr},
    {"R_ARM_MOVW_BREL_NC", 84, 0x33f, nullptr},
    {"R_ARM_MOVT_BREL", 85, 0x340, nullptr},
    {"R_ARM_MOVW_BREL", 86, 0x341, nullptr},
    {"R_ARM_THM_MOVW_BREL_NC", 87, 0x342, nullptr},
    {"R_ARM_THM_MOVT_BREL", 88, 0x343, nullptr},
    {"R_ARM_THM_MOVW_BREL", 89, 0x344, nullptr},
    {"R_ARM_PLT32_ABS", 94, 0x345, nullptr},
    {"R_ARM_GOT_ABS", 95, 0x346, nullptr},
    {"R_ARM_GOT_PREL", 96, 0, nullptr},
    {"R_ARM_GOT_BREL12", 97, 0, nullptr},
    {"R_ARM_GOTOFF12", 98, 0, nullptr},
    {"R_ARM_GOTRELAX", 99, 0, nullptr},
    {"R_ARM_GNU_VTENTRY", 100, 0, nullptr},
    {"R_ARM_GNU_VTINHERIT", 101, 0, nullptr},
    {"R_ARM_THM_JUMP11", 102, 0x347, nullptr},
    {"R_ARM_THM_JUMP8", 103, 0x348, nullptr},
    {"R_ARM_TLS_GD32", 104, 0, nullptr},
    {"R_ARM_TLS_LDM32", 105, 0, nullptr},
    {"R_ARM_TLS_LDO32", 106, 0, nullptr},
    {"R_ARM_TLS_IE32", 107, 0, nullptr},
    {"R_ARM_TLS_LE32", 108, 0, nullptr},
    {"R_ARM_TLS_LDO12", 109, 0, nullptr},
    {"R_ARM_TLS_LE12", 110, 0, nullptr},
    {"R_ARM_TLS_IE12GP", 111, 0, nullptr},
    {"R_ARM_PRIVATE_0", 112, 0, nullptr},
    {"R_ARM_PRIVATE_1", 113, 0, nullptr},
    {"R_ARM_PRIVATE_2", 114, 0, nullptr},
    {"R_ARM_PRIVATE_3", 115, 0, nullptr},
    {"R_ARM_PRIVATE_4", 116, 0, nullptr},
    {"R_ARM_PRIVATE_5", 117, 0, nullptr},
    {"R_ARM_PRIVATE_6", 118, 0, nullptr},
    {"R_ARM_PRIVATE_7", 119, 0, nullptr},
    {"R_ARM_PRIVATE_8", 120, 0, nullptr},
    {"R_ARM_PRIVATE_9", 121, 0, nullptr},
    {"R_ARM_PRIVATE_10", 122, 0, nullptr},
    {"R_ARM_PRIVATE_11", 123, 0, nullptr},
    {"R_ARM_PRIVATE_12", 124, 0, nullptr},
    {"R_ARM_PRIVATE_13", 125, 0, nullptr},
    {"R_ARM_PRIVATE_14", 126, 0, nullptr},
    {"R_ARM_PRIVATE_15", 127, 0, nullptr},
    {"R_ARM_ME_TOO", 128, 1, nullptr},
    {nullptr, OF_TABLE_END, 0, nullptr},
};

// These types reuse the templates of their ELF counterparts, so both formats describe a field in
// the same way: R_PCR23H (0x16) and R_ARM_THM_CALL (10) both use 0x306. They are registered after
// the types common to VX-COFF files. As in the ELF table, the end mark sits in the second column
// and the name is null.
const OF_RELOC_TYPE OF_ARM_VXCOFF_RELOC_TYPE_DB[] = {
    {"R_PCR23H", 0x16, 0x306, nullptr},         {"R_PCR24W", 0x17, 0x300, nullptr},
    {"R_PCR24W_CALL", 0xa6, 0x30a, nullptr},    {"R_PCR24W_JUMP", 0xa7, 0x30b, nullptr},
    {"R_THM_PCR11", 0xa8, 0x347, nullptr},      {"R_T2_PCR24H", 0xa2, 0x30c, nullptr},
    {"R_T2_PCR20H", 0xa3, 0x31e, nullptr},      {"R_T2_MOVW_ABS_NC", 0xa4, 0x31a, nullptr},
    {"R_T2_MOVT_ABS", 0xa5, 0x31b, nullptr},    {nullptr, OF_TABLE_END, 0, nullptr},
};

// The loop that registers these rows stops at the null name. In the first row, type 0x70000001 is
// the one elf_sh_type_name() calls SHT_ARM_EXIDX, and flags 0x82 are the ELF bits SHF_ALLOC (0x2)
// and SHF_LINK_ORDER (0x80): an index section is loaded and is tied to its code section by its
// link.
const ELF_SPECIAL_SECTION ARM_SPECIAL_SECTIONS[] = {
    {".ARM.exidx", 0x70000001, 8, 0x82},
    {".ARM.extab", 1, 0, 0x2},
    {".ARM.preemptmap", 1, 0, 0x2},
    {nullptr, 0, 0, 0},
};

// The end row is recognised by the value -1 and not by its null name. When tags are generated,
// elf_gen_dynamic_tags() writes 0x70000001 and not the legacy value 0x70000000, while both stay
// listed so that either can be named.
const EDYN_TAG ARM_DYNTAG_DB[] = {
    {"DT_ARM_SYMTABSZ (legacy)", 0x70000000, EDYN_VAL, EDYN_OPTIONAL, EDYN_OPTIONAL},
    {"DT_ARM_SYMTABSZ", 0x70000001, EDYN_VAL, EDYN_OPTIONAL, EDYN_OPTIONAL},
    {"DT_ARM_PREEMPTMAP", 0x70000002, EDYN_PTR, EDYN_OPTIONAL, EDYN_OPTIONAL},
    {"DT_ARM_PREEMPTMAP (legacy)", 0x70000003, EDYN_PTR, EDYN_OPTIONAL, EDYN_OPTIONAL},
    {nullptr, -1, 0, 0, 0},
};

namespace {

// The index is the ISA version number used throughout this code, which is also the value of
// Tag_CPU_arch, so entries must not be moved or closed up. Versions 11 and 12 are null to keep
// "ARM v7E-M" at 13, and isa_version_name() shows them as "(unknown)".
const char* const isa_names[] = {"Pre-v4",   "ARM v4",  "ARM v4T", "ARM v5T",  "ARM v5TE", "ARM v5TEJ", "ARM v6",
                                 "ARM v6KZ", "ARM v6T2", "ARM v6K", "ARM v7",  nullptr,    nullptr,     "ARM v7E-M"};

// Value texts of a tag: the texts of values 0, 1, ... (null: no text for that value).
struct VALUE_TEXTS {
  // A value of OF_TABLE_END marks the last row, which table_text() needs in order to stop.
  unsigned long tag;
  // Entries that a row does not fill are null, so a value past the last text reads as having no
  // text. The size of 8 is repeated as the limit in table_text(); the two have to change together.
  const char* texts[8];
};

// Tags 6, 7 and 10 are left out because of_tag_value() gets their texts from the name functions. A
// text's position is its value, so unused values need an explicit nullptr: for tag 18 the size
// texts stand at 2 and 4, with a null at 1 and 3.
const VALUE_TEXTS aeabi_texts[] = {
    {8, {"No ARM instructions used", "Some ARM instructions used"}},
    {9, {"No Thumb instructions used", "Some Thumb instructions used", "Some Thumb2 instructions used"}},
    {11, {"No use of WMMX", "WMMX v1 used"}},
    {12, {"No use of NEON", "NEON v1 used"}},
    {13,
     {"No standard config used", "Bare platform config", "Linux application config", "Linux DSO config",
      "Palm OS 2004 config", nullptr, "Symbian OS 2004 config"}},
    {14, {"R9 used as V6", "R9 used as SB", "R9 used as TLS pointer", "R9 not used"}},
    {15,
     {"RW static data addressed absolutely", "RW static data addressed PC-relative",
      "RW static data addressed SB-relative", "No RW static data used"}},
    {16,
     {"RO static data addressed absolutely", "RO static data addressed PC-relative", "No RO static data used"}},
    {17, {"No data are imported", "Data are imported directly", "Data are imported GOT-indirect"}},
    {18, {"No use of wchar_t", nullptr, "Size of wchar_t is 2", nullptr, "Size of wchar_t is 4"}},
    {19, {"Round to nearest is acceptable.", "Choice of rounding mode required."}},
    {20, {"Flush to zero is acceptable", "Denormal handling required"}},
    {21, {"Inexact not checked", "Inexact exception required"}},
    {22, {"User exceptions not enabled or used", "User exceptions enabled or used"}},
    {23,
     {"No floating point is used", "Only IEEE 754 format FP numbers used",
      "RTABI FP numbers, infinities, and one quiet NaN used", "Uses all IEEE 754-defined encodings"}},
    {24,
     {"8-byte alignment of 8-byte data not required", "8-byte alignment of 8-byte data required",
      "4-byte alignment of 8-byte data required"}},
    {25,
     {"Not all ABI-required 8-byte alignments are preserved.",
      "All required 8-byte alignments are preserved, except for SP in leaf function",
      "All 8-byte alignments are preserved, including SP in leaf functions."}},
    {26,
     {"No enums are used", "Enum values occupy the smallest container big enough to hold all values",
      "Enum containers are 32-bit",
      "Every enumeration visible across an ABI interface contains a value needing 32 bits to encode it"}},
    {27,
     {"Use is implied by Tag_VFP_arch", "SP operations use VFP instructions", "DP operations use VFP instructions",
      "SP and DP operations use VFP instructions"}},
    {28,
     {"FP arguments are passed using the standard AAPCS variant",
      "FP arguments are passed using the VFP register argument variant of the AAPCS",
      "FP arguments are passed using tool chain-specific conventions"}},
    {29,
     {"WMMX arguments are passed as specified by the ABI",
      "WMMX arguments are passed using Intel's WMMX argument passing conventions",
      "WMMX arguments are passed using tool chain-specific conventions"}},
    {30,
     {"No particular optimization goals, or no information recorded",
      "Optimized for speed, but small size and good debug illusion preserved",
      "Optimized aggressively for speed, small size and debug illusion sacrificed",
      "Optimized for small size, but speed and debugging illusion preserved",
      "Optimized aggressively for small size, speed and debug illusion sacrificed",
      "Optimized for good debugging, but speed and small size preserved",
      "Optimized for best debugging illusion, speed and small size sacrificed"}},
    {31,
     {"No particular FP optimization goals, or no information recorded",
      "Optimized for speed, but small size and good accuracy preserved",
      "Optimized aggressively for speed, small size and accuracy sacrificed",
      "Optimized for small size, but speed and accuracy preserved",
      "Optimized aggressively for small size, speed and accuracy sacrificed",
      "Optimized for accuracy, but speed and small size preserved",
      "Optimized for best accuracy, speed and small size sacrificed"}},
    {OF_TABLE_END, {}},
};

// Tags 258, 264, 266, 268, 320 and 322 are handled in of_tag_value() before this table is reached.
// A VX tag or value without a text here is not an error: of_tag_value() then asks the base class.
const VALUE_TEXTS vx_arm_texts[] = {
    {256, {"(unknown)", "VX-ARM7 ABI", "VX-ARM9 ABI", "ARM EABI"}},
    {260,
     {"File does not contain compiler-generated veneer functions",
      "File contains compiler-generated veneer functions"}},
    {262, {"No use of NEON", "NEON v1 used"}},
    {270,
     {"Requires EABI Bitfiled Layout", "Requires Small Container Bitfield Layout",
      "Compatible with any Bitfield Layout"}},
    {324, {"Data mapping symbols are not present", "Data mapping symbols are present"}},
    {OF_TABLE_END, {}},
};

// Returns null both for a tag without a row and for a value without a text, and callers treat the
// two alike. With tag 18 in aeabi_texts, value 4 gives "Size of wchar_t is 4", value 3 hits a null
// entry, and value 9 is stopped by the limit check before the array is read.
const char* table_text(const VALUE_TEXTS* rows, unsigned long tag, unsigned long value) {
  for (const VALUE_TEXTS* r = rows; r->tag != OF_TABLE_END; ++r)
    if (r->tag == tag) return value < 8 ? r->texts[value] : nullptr;
  return nullptr;
}

// Tokens of the build-attribute symbol and the ISA version each stands for, in the order tried.
const struct {
  // Compared with a complete piece between '$' signs in the symbol name, so a token that is merely
  // the beginning of a longer piece does not match.
  const char* token;
  // A number in the scale of isa_names, for example 10 for "ARM v7". The first row whose token is
  // present decides, so a symbol that holds both ARM_ISAv4 and ARM_ISAv7 gives 1.
  unsigned long version;
} basym_isa[] = {{"ARM_ISAv4", 1}, {"THUMB_ISAv1", 2}, {"ARM_ISAv5", 3}, {"THUMB_ISAv2", 3},
                 {"ARM_ISAv6", 6}, {"THUMB_ISAv3", 6}, {"ARM_ISAv7", 10}, {"THUMB_ISAv4", 10}};

}  // namespace

// ---------------------------------------------------------------- helpers

bool ARM_MACHINE_DB::is_elf() { return ofile_m->format() == OFF_ELF; }
// A file can be in neither of the two formats, so the methods below need an answer for that case
// as well, usually 0 or null. is_elf() also has to be true before ofile_m is cast to ELF_FILE, as
// the cast itself checks nothing.
bool ARM_MACHINE_DB::is_vxcoff() { return ofile_m->format() == OFF_VXCOFF; }

// Looks an attribute up without creating it. On false *value is left untouched, which is why
// callers either start from 0 or use the value only after a true result. A true result with value
// 0 means that the tag is present and holds 0; several callers make that distinction.
bool ARM_MACHINE_DB::battr_value(const char* vendor, unsigned long tag, unsigned long* value) {
  if (!ofile_m->build_attributes_exist()) return false;
  OFBA_ATTR* a = ofile_m->battr(vendor, tag);
  if (!a) return false;
  *value = a->uval();
  return true;
}

// Returns null when the file has no build attributes or no table for them, so the result has to be
// checked before use.
OFBA_VENDOR_SCN* ARM_MACHINE_DB::get_aeabi_vendor_section() {
  if (!ofile_m->build_attributes_exist()) return nullptr;
  OF_BUILD_ATTR_TABLE* table = ofile_m->build_attributes();
  return table ? table->vscn_name("aeabi") : nullptr;
}

// ---------------------------------------------------------------- ISA version, profile, VFP, byte order

unsigned long ARM_MACHINE_DB::isa_version() { return isa_version_m != 0 ? isa_version_m : find_isa_version(); }

// Searches from the most to the least exact source and does not store the result, so isa_version()
// repeats the search as long as isa_version_m is 0. A final 0 means that no source gave a version.
unsigned long ARM_MACHINE_DB::find_isa_version() {
  unsigned long v = 0;
  if (ofile_m->build_attributes_exist()) {
    // The "aeabi" tag counts only from EABI version 5 on. When it is present its value is final,
    // even 0, which stands for "Pre-v4".
    if (is_elf() && eabi_version() > 4 && battr_value("aeabi", 6, &v)) return v;
    // Here 0 means that nothing was recorded, unlike for the "aeabi" tag, so the search goes on to
    // the symbol or the header flags.
    if (battr_value("VX", 258, &v) && v != 0) return v;
  }
  if (is_elf()) {
    for (const auto& row : basym_isa)
      if (basym_val_exists(row.token)) return row.version;
    return 0;
  }
  if (is_vxcoff()) return vxcoff_fh_isa();
  return 0;
}

// Version 0 is taken as a request for the file's own version, so "Pre-v4" comes out only if
// isa_version() is 0 as well. Numbers past the end of isa_names and its null entries give
// "(unknown)", so the result is never null and can go straight to a "%s".
const char* ARM_MACHINE_DB::isa_version_name(unsigned long version) {
  if (version == 0) version = isa_version();
  const size_t n = sizeof isa_names / sizeof isa_names[0];
  if (version < n && isa_names[version]) return isa_names[version];
  return "(unknown)";
}

// With cache_only the file is left as it is and the number overrides later isa_version() calls;
// caching 0 removes the override. Without it the version is written to the file and the cache is
// not changed, so a nonzero cached version still takes precedence in isa_version().
void ARM_MACHINE_DB::set_isa_version(unsigned long version, bool cache_only) {
  if (cache_only) {
    isa_version_m = static_cast<uint32_t>(version);
    return;
  }
  if (ofile_m->build_attributes_supported()) {
    // Picks the tag by the same EABI test that find_isa_version() uses for reading. If the two
    // tests differed, a version could be written to a tag that is not consulted.
    OFBA_ATTR* a = is_elf() && eabi_version() > 4 ? ofile_m->battr_create("aeabi", 6) : ofile_m->vx_battr_create(258);
    if (a) a->set_uval(version);
  }
  if (is_vxcoff()) set_vxcoff_fh_isa(version);
  // Reads the version back with find_isa_version(), because isa_version() could return the cached
  // number instead of what the file holds. The two can differ: a VX-COFF header has no code of its
  // own for version 10, which is stored as 0x60 and read from the header as 6.
  check_isa_recorded(version, find_isa_version());
}

// A nonzero cached profile wins. After that an "aeabi" tag is final even when it is 0, the value
// for "not applicable", whereas a VX tag of 0 counts as not recorded. Unlike the ISA lookup, the
// "aeabi" tag is read whatever the EABI version is.
unsigned long ARM_MACHINE_DB::find_isa_profile() {
  if (isa_profile_m != 0) return isa_profile_m;
  unsigned long v = 0;
  if (battr_value("aeabi", 7, &v)) return v;
  if (battr_value("VX", 266, &v) && v != 0) return v;
  return 0;
}

// Mirrors set_isa_version(): either only the cache changes or only the file does. The profile has
// no place in the header flags, so without support for build attributes nothing is written.
void ARM_MACHINE_DB::set_isa_profile(unsigned long profile, bool cache_only) {
  if (cache_only) {
    isa_profile_m = static_cast<uint32_t>(profile);
    return;
  }
  if (!ofile_m->build_attributes_supported()) return;
  OFBA_ATTR* a = is_elf() && eabi_version() > 4 ? ofile_m->battr_create("aeabi", 7) : ofile_m->vx_battr_create(266);
  if (a) a->set_uval(profile);
}

// Follows the same order as the profile, but has no cached value: each call reads the attributes.
unsigned long ARM_MACHINE_DB::find_vfp_arch() {
  unsigned long v = 0;
  if (battr_value("aeabi", 10, &v)) return v;
  if (battr_value("VX", 264, &v) && v != 0) return v;
  return 0;
}

// The ELF flag 0x800000, named EF_ARM_BE8 below, settles the answer as 1 whatever the attribute
// says. Only when it is clear does the VX tag count, and that can also give 2 for BE-32. A result
// of 0 means that neither source says anything.
unsigned long ARM_MACHINE_DB::be_enc() {
  if (is_elf() && (static_cast<ELF_FILE*>(ofile_m)->flags() & 0x800000u)) return 1;
  unsigned long v = 0;
  return battr_value("VX", 268, &v) ? v : 0;
}

// The version is the top byte of the ELF header flags, so flags of 0x05000000 give 5. Other
// formats give 0, which makes each "> 4" test in this code choose the VX tag for them.
unsigned long ARM_MACHINE_DB::eabi_version() {
  return is_elf() ? static_cast<ELF_FILE*>(ofile_m)->flags() >> 24 : 0;
}

void ARM_MACHINE_DB::set_be_enc(unsigned long value) {
  if (is_elf()) {
    ELF_FILE* e = static_cast<ELF_FILE*>(ofile_m);
    // The flag has to be cleared for values other than 1, because be_enc() looks at it first and
    // would keep answering 1 despite the attribute written below.
    if (value == 1)
      e->set_flags(0x800000u);
    else
      e->clear_flags(0x800000u);
  }
  if (OFBA_ATTR* a = ofile_m->vx_battr_create(268)) a->set_uval(value);
}

void ARM_MACHINE_DB::set_eabi_version(unsigned long version) {
  if (!is_elf()) return;
  ELF_FILE* e = static_cast<ELF_FILE*>(ofile_m);
  // The old version byte is cleared first so that none of its bits are left in the new one. The
  // mask in the next line keeps a version above 255 from being cut in an uncontrolled way: 0x105
  // is stored as 5.
  e->clear_flags(0xff000000u);
  e->set_flags(static_cast<uint32_t>(version & 0xff) << 24);
}

// Apart from 0, a profile is stored as the character code of its letter. mach_info() prints the
// number next to the name, so an application profile appears there as 65.
const char* ARM_MACHINE_DB::isa_profile_name(unsigned long profile) {
  switch (profile) {
    case 0: return "Not applicable (e.g. pre-v7)";
    case 'A': return "Application profile";
    case 'R': return "Real-time profile";
    case 'M': return "Microcontroller profile";
    case 'S': return "Classic programmer's model";
    default: return "(unknown)";
  }
}

// Value 5 has no text and gives "(unknown)". of_tag_value() keeps 5 and values above 6 of the VX
// tag away from here, so that the base class can be asked instead of ending with that text.
const char* ARM_MACHINE_DB::vfp_arch_name(unsigned long arch) {
  switch (arch) {
    case 0: return "No use of FP hardware";
    case 1: return "Some VFPv1 instructions used";
    case 2: return "Some VFPv2 instructions used";
    case 3: return "Some VFPv3 instructions used";
    case 4: return "Some VFPv3-D16 instructions used";
    case 6: return "Some FPv4-SP-D16 instructions used";
    default: return "(unknown)";
  }
}

const char* ARM_MACHINE_DB::be_enc_name(unsigned long enc) {
  return enc == 1 ? "BE-8 encoding" : enc == 2 ? "BE-32 encoding" : "(unknown)";
}

// Tells whether the file's "BuildAttributes$..." symbol holds the given token. The first call
// splits the symbol name into a set, and later calls only look in that set. In a name such as
// "BuildAttributes$ARM_ISAv6$THUMB_ISAv3" the tokens are ARM_ISAv6 and THUMB_ISAv3.
bool ARM_MACHINE_DB::basym_val_exists(const char* text) {
  if (!is_elf() || !text) return false;
  if (!basym_hash_built_m) {
    // Set before the search, so that a file without such a symbol is searched only once even
    // though basym_hash_m stays null. The update hooks below do not reset this flag, so the set
    // reflects the symbol table as it was at the first call.
    basym_hash_built_m = true;
    OF_SYMBOL_TABLE* st = ofile_m->symbol_table();
    for (unsigned i = 0; st && i < st->symnum(); i = st->next_symbol_id(i)) {
      OF_SYMBOL* s = st->symbol(i);
      static const std::string prefix = "BuildAttributes$";
      const std::string name = s ? s->name() : "";
      if (name.compare(0, prefix.size(), prefix) != 0) continue;
      basym_hash_m.reset(new std::set<std::string>);
      const std::string rest = name.substr(prefix.size());
      size_t start = 0;
      // Cuts the rest of the name at each '$' and drops empty pieces. For "A$$B" the start goes 0,
      // 2, 3: it stores A, skips the empty piece at 2, stores B up to the end, and then start
      // becomes 5 and the loop ends.
      while (start <= rest.size()) {
        size_t end = rest.find('$', start);
        if (end == std::string::npos) end = rest.size();
        if (end > start) basym_hash_m->insert(rest.substr(start, end - start));
        start = end + 1;
      }
      // Only the first symbol with the prefix is used; the tokens of others are not merged in.
      break;
    }
  }
  return basym_hash_m && basym_hash_m->count(text) != 0;
}

// ---------------------------------------------------------------- VX-COFF header flags

unsigned long ARM_MACHINE_DB::vxcoff_fh_isa() {
  if (!is_vxcoff()) return 0;
  // Two header bits hold the version, so only three answers are possible. Both 0x20 and 0 give 2,
  // which means that version 1 written by set_vxcoff_fh_isa() is read back as 2.
  switch (ofile_m->vx_header_flags() & 0x60) {
    case 0x40: return 4;
    case 0x60: return 6;
    default: return 2;
  }
}

bool ARM_MACHINE_DB::vxcoff_fh_dmode() { return is_vxcoff() && (ofile_m->vx_header_flags() & 0x80) != 0; }
bool ARM_MACHINE_DB::vxcoff_fh_arm9abi() { return is_vxcoff() && (ofile_m->vx_header_flags() & 0x10) != 0; }
// Tests the same bit as vxcoff_fh_arm9abi(), so for a VX-COFF file exactly one of the two is true.
// For other formats both are false, which is why this is not written as the negation of the other.
bool ARM_MACHINE_DB::vxcoff_fh_vxabi() { return is_vxcoff() && (ofile_m->vx_header_flags() & 0x10) == 0; }

// Rounds the version to one of the header's three codes. Versions without a code, namely 0, 3, 5,
// 7 and 9, leave the header as it was, while anything above 9 is stored like version 6.
void ARM_MACHINE_DB::set_vxcoff_fh_isa(unsigned long version) {
  if (!is_vxcoff()) return;
  uint32_t code;
  if (version == 1 || version == 2)
    code = 0x20;
  else if (version == 4)
    code = 0x40;
  else if (version == 6 || version == 8 || version > 9)
    code = 0x60;
  else
    return;
  // Replaces only the two ISA bits and keeps the dual-mode and ABI bits. With flags 0x90 and
  // version 6 the result is 0x90 | 0x60 = 0xf0.
  ofile_m->set_vx_header_flags((ofile_m->vx_header_flags() & ~0x60u) | code);
}

bool ARM_MACHINE_DB::vxcoff_fh_cpu_info(VXCOFF_FILE*, TEXT_TABLE& table) {
  // Starting at the current row count appends to what the table already holds.
  int row = table.nrows();
  table.set_text(row, 0, "ISA Revision:");
  // Shows isa_version() and not the header code, so a cached version or a build attribute takes
  // precedence and can be more exact than the header.
  table.set_text(row++, 1, "%s", isa_version_name(isa_version()));
  // The dual-mode row is shown only if the header holds an ISA code, so the number of rows added
  // is two or three.
  if (ofile_m->vx_header_flags() & 0x60) {
    table.set_text(row, 0, "Dual Mode:");
    table.set_text(row++, 1, "%s", vxcoff_fh_dmode() ? "Yes" : "No");
  }
  table.set_text(row, 0, "ABI:");
  table.set_text(row, 1, "%s", vxcoff_fh_vxabi() ? "VX-ARM7" : vxcoff_fh_arm9abi() ? "VX-ARM9" : "(unknown)");
  return true;
}

// Writes one KEY:number:name line per fact after the lines of the base class, for example
// "ISA:10:ARM v7". The field order is the same in each of the numbered lines, so a reader can
// split them alike.
void ARM_MACHINE_DB::mach_info(FHM_FILE* out) {
  OF_MACHINE_DB::mach_info(out);
  FILE* fp = out->fp();
  std::fprintf(fp, "MACHINE_ID:%s\n", "ARM");
  unsigned long v = isa_version();
  std::fprintf(fp, "ISA:%ld:%s\n", static_cast<long>(v), isa_version_name(v));
  // Without build attributes the output ends after the ISA line, even for an ELF file whose header
  // flags would give a byte order.
  if (!ofile_m->build_attributes_exist()) return;
  unsigned long p = find_isa_profile(), f = find_vfp_arch(), b = be_enc();
  std::fprintf(fp, "ARCH_PROFILE:%ld:%s\n", static_cast<long>(p), isa_profile_name(p));
  std::fprintf(fp, "VFP:%ld:%s\n", static_cast<long>(f), vfp_arch_name(f));
  std::fprintf(fp, "BE_ENC:%ld:%s\n", static_cast<long>(b), be_enc_name(b));
}

// ---------------------------------------------------------------- build attributes

bool ARM_MACHINE_DB::of_tag_value(const OFBA_TAG* tag, const OFBA_AVAL* value, const char** text) {
  *text = nullptr;
  // The text was cleared first, so that a caller sees null and not an old pointer when false is
  // returned.
  if (!tag) return false;
  // A missing value is treated as 0, here and in the copy handed to the base class.
  unsigned long v = value ? value->uval : 0;
  const char* vendor = tag->vendor ? tag->vendor : "";
  if (std::strcmp(vendor, "aeabi") == 0) {
    switch (tag->id) {
      case 6: *text = isa_version_name(v); break;
      case 7: *text = isa_profile_name(v); break;
      case 10: *text = vfp_arch_name(v); break;
      default: *text = table_text(aeabi_texts, tag->id, v); break;
    }
    // The "aeabi" tags never take the texts of the common "VX" tags that share their ids.
    return *text != nullptr;
  }
  if (std::strcmp(vendor, "VX") == 0) {
    switch (tag->id) {
      case 258: *text = isa_version_name(v); break;
      // Values that vfp_arch_name() cannot name are turned into null, since its "(unknown)" would
      // count as a text and keep the base class from being asked.
      case 264: *text = v != 5 && v <= 6 ? vfp_arch_name(v) : nullptr; break;
      case 266: *text = isa_profile_name(v); break;
      case 268: *text = be_enc_name(v); break;
      case 320:
      // The value of these two tags is a count, so the text explains the number and is the same
      // for each value.
      case 322: *text = "# input files built in this mode"; break;
      default: *text = table_text(vx_arm_texts, tag->id, v); break;
    }
  }
  // Reached for VX tags still without a text and for vendors other than "aeabi", which has already
  // returned. The copy gives the base class a value object to read even when the caller passed
  // null.
  if (!*text) {
    OFBA_AVAL copy;
    if (value) copy = *value;
    OF_MACHINE_DB::of_tag_value(tag, &copy, text);
  }
  return *text != nullptr;
}

int ARM_MACHINE_DB::of_build_tag_hash(OFBA_VENDOR_SCN* vscn) {
  // The base class fills the map first, so that an ARM row entered afterwards replaces a common
  // row with the same id.
  OF_MACHINE_DB::of_build_tag_hash(vscn);
  const OFBA_TAG* rows = nullptr;
  if (std::strcmp(vscn->vendor_name(), "aeabi") == 0)
    rows = OFBA_ARM_EABI_TAG_DB;
  else if (std::strcmp(vscn->vendor_name(), "VX") == 0)
    rows = OFBA_VX_ARM_TAG_DB;
  // The map stores pointers to the table rows. A vendor other than "aeabi" and "VX" keeps just
  // what the base class entered.
  if (rows)
    for (const OFBA_TAG* r = rows; r->id != OF_TABLE_END; ++r) vscn->tag_map()[r->id] = r;
  return 0;
}

// Tells what kind of argument follows a tag: a string for 4 and 5, a number for 6 to 31, and a
// number plus a string for 32. The vendor has to be checked first because ids have meaning only
// within their vendor. Other vendors and "aeabi" tags outside 4 to 32 are left to the base class.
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

// ---------------------------------------------------------------- mapping symbols

const char* ARM_MACHINE_DB::section_mode_name(int mode) {
  // Indexed by the mode number, so the order has to follow the SECTION_MODE values. A number
  // outside 0 to 5 gives "none" instead of reading past the array.
  static const char* const names[] = {"none", "SM_ARM", "SM_THUMB", "SM_DATA", "SM_CODE16", "SM_CODE32"};
  return mode >= 0 && mode <= 5 ? names[mode] : "none";
}

// Gives the symbol name that marks a mode in this file's format, or null if the format has none.
// The way back is not exact for VX-COFF: mode 5 gives "$CODE32", which find_mapping_syms() records
// as SM_ARM and not as mode 5.
const char* ARM_MACHINE_DB::mapping_sym_name(int mode) {
  static const char* const elf_names[] = {nullptr, "$a", "$t", "$d"};
  static const char* const coff_names[] = {nullptr, "$FUNC32", "$FUNC16", "$DATA", "$CODE16", "$CODE32"};
  if (is_elf()) return mode >= 1 && mode <= 3 ? elf_names[mode] : nullptr;
  if (is_vxcoff()) return mode >= 1 && mode <= 5 ? coff_names[mode] : nullptr;
  return nullptr;
}

// Builds both mapping lists once, until a hook clears mapping_syms_found_m again. Symbols that
// mark the start of a function go to func_mapping_syms_m and the others to mapping_syms_m. The
// lists are cleared first, so a rebuild does not add records twice.
int ARM_MACHINE_DB::find_mapping_syms() {
  if (mapping_syms_found_m) return 0;
  mapping_syms_found_m = true;
  mapping_syms_m.clear();
  func_mapping_syms_m.clear();
  const int format = ofile_m->format();
  for_each_section_symbol(ofile_m, [&](OF_SYMBOL* s) {
    OF_SECTION* section = s->section();
    // A record is found by section and address, so a symbol without a section is of no use here.
    if (!section) return;
    const char* name = s->name();
    SECTION_MODE mode = SM_NONE;
    bool func = false;
    if (format == OFF_ELF) {
      size_t len = std::strlen(name);
      // An ELF mapping symbol is local and untyped. The length test comes before name[1] and
      // name[2] are looked at as mode letter and separator.
      if (s->type() != OFST_NONE || s->binding() != OFSB_LOCAL || len < 2 || name[0] != '$') return;
      // Accepts "$a" and "$a.1" but rejects "$abc", whose third character is not a dot.
      if (len > 2 && name[2] != '.') return;
      mode = name[1] == 'a' ? SM_ARM : name[1] == 't' ? SM_THUMB : name[1] == 'd' ? SM_DATA : SM_NONE;
    } else if (format == OFF_VXCOFF) {
      // VX-COFF names have to match completely. $FUNC32 and $CODE32 both mean ARM code and $FUNC16
      // and $CODE16 both mean Thumb code; the difference lies only in the list they are entered
      // in.
      if (std::strcmp(name, "$FUNC32") == 0) {
        mode = SM_ARM;
        func = true;
      } else if (std::strcmp(name, "$CODE32") == 0) {
        mode = SM_ARM;
      } else if (std::strcmp(name, "$FUNC16") == 0) {
        mode = SM_THUMB;
        func = true;
      } else if (std::strcmp(name, "$CODE16") == 0) {
        mode = SM_THUMB;
      } else if (std::strcmp(name, "$DATA") == 0) {
        mode = SM_DATA;
      }
    }
    if (mode == SM_NONE) return;
    (func ? func_mapping_syms_m : mapping_syms_m).add(format, s->value(), section, mode);
  });
  // Sorting has to come after the last symbol was added: the lookups search by position, and
  // swap_be8_code() takes the next record as the end of the current range.
  mapping_syms_m.sort();
  func_mapping_syms_m.sort();
  return 0;
}

// A null section passes, as there is nothing to compare. A section of another file would be
// searched for in the wrong lists, so a warning is set and the callers answer SM_NONE.
bool ARM_MACHINE_DB::same_file(OF_SECTION* section, unsigned long address) {
  if (!section || section->ofile() == ofile_m) return true;
  ofile_m->set_error(OFE_WARNING,
                     "searching for the mode of an an address that is not in this file; query to section_mode_addr "
                     "was for address 0x%08lx in section \"%s\" of file \"%s\"",
                     address, section->name(), section->ofile()->name());
  return false;
}

// Gives the mode in force at an address, not only at the address of a mapping symbol. SM_NONE is
// passed as the answer for an address that no record covers.
SECTION_MODE ARM_MACHINE_DB::section_mode_addr(unsigned long address, OF_SECTION* section) {
  if (!same_file(section, address)) return SM_NONE;
  find_mapping_syms();
  return mapping_syms_m.mode_at(address, section, SM_NONE);
}

// Gives the mode of a function that starts at the address. If the $FUNC symbols are not to be
// used, this is the same as section_mode_addr().
SECTION_MODE ARM_MACHINE_DB::func_mode_addr(unsigned long address, OF_SECTION* section) {
  if (!use_coff_func_syms()) return section_mode_addr(address, section);
  if (!same_file(section, address)) return SM_NONE;
  find_mapping_syms();
  const MAPPING_RECORD* r = func_mapping_syms_m.find_insert_pred(address, section);
  // The search returns a neighbouring record, which may belong to an earlier function or another
  // section. Both are compared, so an address inside a function gives SM_NONE, in contrast to
  // section_mode_addr().
  return r && r->section == section && r->address == address ? r->mode : SM_NONE;
}

bool ARM_MACHINE_DB::use_coff_func_syms() {
  if (!is_vxcoff()) return false;
  unsigned long v = 0;
  // A value of 1 in tag 324 says that data mapping symbols are present, and the ordinary mapping
  // list is then used for functions too. A missing tag or another value selects the $FUNC symbols.
  return !(battr_value("VX", 324, &v) && v == 1);
}

// The formats need different tests: in VX-COFF a symbol counts as code if its section is
// executable, while ELF records the function type in the symbol itself. Undefined and local
// symbols are ruled out for both.
bool ARM_MACHINE_DB::global_code_sym_def(OF_SYMBOL* symbol) {
  if (!symbol || symbol->kind() != OFSK_DEFINED || symbol->binding() == OFSB_LOCAL) return false;
  if (is_vxcoff()) {
    OF_SECTION* s = symbol->refs_section() ? symbol->section() : nullptr;
    return s && s->exec();
  }
  return is_elf() && symbol->type() == OFST_FUNCTION;
}

// Reverses the bytes of each instruction in place and leaves data ranges alone, either for one
// section or for the whole file. Reversing twice restores the old bytes, so a caller has to keep
// track of whether a section was already swapped.
void ARM_MACHINE_DB::swap_be8_code(OF_SECTION* only) {
  if (only && only->ofile()->machine_db() != this) return;
  find_mapping_syms();
  const std::vector<MAPPING_RECORD>& recs = mapping_syms_m.records();
  bool seen = false;
  for (size_t i = 0; i < recs.size(); ++i) {
    const MAPPING_RECORD& r = recs[i];
    if (only && r.section != only) {
      // The records are sorted so that those of one section stand together; the first foreign
      // record after a match therefore ends the work.
      if (seen) break;
      continue;
    }
    seen = true;
    if ((r.mode != SM_ARM && r.mode != SM_THUMB) || !r.section || !r.section->initialized()) continue;
    OF_SECTION* s = r.section;
    const unsigned long base = s->run_addr();
    unsigned long start = r.address - base;
    // A range ends where the next record of the same section begins, or at the end of the section.
    // With a base of 0x8000, code marked at 0x8000 and data marked at 0x8010, the range is 0 to
    // 0x10, that is four ARM instructions.
    unsigned long end =
        i + 1 < recs.size() && recs[i + 1].section == s ? recs[i + 1].address - base : s->size_in_octets();
    DATA_MAP& d = s->raw_data();
    // The contents have to be loaded before the pool pointer and its size are read.
    d.load();
    uint8_t* p = d.mempool();
    const unsigned long avail = std::min<unsigned long>(d.size(), d.mempoolsz());
    // Limits the range to the bytes really held in memory. Without a pool the end becomes 0 and
    // the loop does not run, so the null pointer is not used.
    if (!p || end > avail) end = p ? avail : 0;
    // ARM code is swapped in units of 4 bytes and Thumb code in units of 2: bytes 01 02 03 04
    // become 04 03 02 01 as ARM and 02 01 04 03 as Thumb. A 32-bit Thumb2 instruction is thus
    // swapped as two halves that keep their order.
    const unsigned width = r.mode == SM_ARM ? 4 : 2;
    // A tail shorter than one unit is left unswapped.
    for (unsigned long at = start; at + width <= end && at >= start; at += width)
      std::reverse(p + at, p + at + width);
  }
}

int ARM_MACHINE_DB::of_update_section_refs(OF_SECTION_TABLE* table) {
  // The records hold section pointers and symbol addresses, so they are marked stale here and
  // collected again at the next query.
  mapping_syms_found_m = false;
  if (is_elf()) translate_unwind_links(table);
  return 0;
}

int ARM_MACHINE_DB::of_update_symbol_refs(OF_SYMBOL_TABLE*) {
  mapping_syms_found_m = false;
  return 0;
}

int ARM_MACHINE_DB::of_process_new_symbol(OF_SYMBOL*) {
  // A new symbol may itself be a mapping symbol. Clearing the flag is cheap, so adding many
  // symbols in a row costs one new scan at the next query and not one for each.
  mapping_syms_found_m = false;
  return 0;
}

// ---------------------------------------------------------------- ELF names and sections

bool ARM_MACHINE_DB::elf_ei_osabi_name(ELF_FILE*, unsigned osabi, bool, const char** text) {
  *text = osabi == 0x40 ? "ELFOSABI_ARM_AEABI" : nullptr;
  return *text != nullptr;
}

bool ARM_MACHINE_DB::elf_gnu_symver(ELF_FILE*, bool* gnu) {
  *gnu = true;
  return true;
}

int ARM_MACHINE_DB::elf_set_gnu_symver(ELF_FILE* file, bool on) {
  // The value 0x40 is the one that elf_ei_osabi_name() calls ELFOSABI_ARM_AEABI; turning the
  // setting off puts 0 back.
  file->set_ei_osabi(on ? 0x40 : 0);
  return 1;
}

bool ARM_MACHINE_DB::elf_e_flag_name(ELF_FILE* file, uint32_t bit, bool, const char** out) {
  *out = nullptr;
  switch (bit) {
    case 0x2: *out = "EF_ARM_HASENTRY"; break;
    case 0x4: *out = "EF_ARM_SYMSARESORTED"; break;
    case 0x8: *out = "EF_ARM_DYNSYMSUSESEGIDX"; break;
    case 0x10: *out = "EF_ARM_MAPSYMSFIRST"; break;
    case 0x400000: *out = "EF_ARM_LE8"; break;
    case 0x800000: *out = "EF_ARM_BE8"; break;
    default:
      // The top byte is a version number and not a set of flags, so it gets a name only when bit
      // holds the whole number. With flags 0x05000000, bit 0x05000000 gives "EF_ARM_EABI (0x05)",
      // while 0x01000000 alone gives an empty text. The result is true in both cases, so the
      // caller has to expect an empty name.
      if (bit & 0xff000000u) {
        // The buffer is shared by all calls: the returned text is valid only until the next call
        // that names a version, and has to be copied to be kept.
        static char eabi[32];
        const uint32_t version = file ? file->flags() >> 24 : 0;
        eabi[0] = '\0';
        if (bit == version << 24) std::snprintf(eabi, sizeof eabi, "EF_ARM_EABI (0x%02x)", version);
        *out = eabi;
      }
      break;
  }
  return *out != nullptr;
}

bool ARM_MACHINE_DB::elf_p_flag_name(ELF_SEGMENT*, uint32_t bit, const char** out) {
  *out = bit == 0x10000000u ? "PF_ARM_SB" : bit == 0x20000000u ? "PF_ARM_PI" : bit == 0x80000000u ? "PF_ARM_ENTRY"
                                                                                                      : nullptr;
  return *out != nullptr;
}

bool ARM_MACHINE_DB::elf_sh_flag_name(ELF_SECTION*, uint32_t bit, const char** out) {
  *out = bit == 0x10000000u ? "SHF_ENTRYSECT" : bit == 0x80000000u ? "SHF_COMDEF" : nullptr;
  return *out != nullptr;
}

bool ARM_MACHINE_DB::elf_sh_type_name(ELF_SECTION* section, uint32_t sh_type, const char** out) {
  *out = nullptr;
  // With GNU symbol versioning the three version section types are not given ARM names, and the
  // method returns false for them. Without a section to ask, the ARM names are used.
  const bool gnu = section && static_cast<ELF_FILE*>(section->ofile())->gnu_symver();
  switch (sh_type) {
    case 0x6fffffffu: *out = gnu ? nullptr : "SHT_ARM_versym"; break;
    case 0x6ffffffdu: *out = gnu ? nullptr : "SHT_ARM_verdef"; break;
    case 0x6ffffffeu: *out = gnu ? nullptr : "SHT_ARM_verneed"; break;
    case 0x70000001u: *out = "SHT_ARM_EXIDX"; break;
    case 0x70000002u: *out = "SHT_ARM_PREEMPTMAP"; break;
    case 0x70000003u: *out = "SHT_ARM_ATTRIBUTES"; break;
    default: break;
  }
  return *out != nullptr;
}

bool ARM_MACHINE_DB::elf_special_section_name(ELF_SECTION_TABLE*, const char* name, const char** out) {
  static const char* const renames[][2] = {{".gnu.version", ".ARM_versym"},
                                           {".gnu.version_d", ".ARM_verdef"},
                                           {".gnu.version_r", ".ARM_verneed"},
                                           {"__VX_build_attributes", ".ARM.attributes"}};
  *out = nullptr;
  // The names on the left are all different, so at most one row matches although the loop does not
  // stop early. A null name matches nothing.
  for (const auto& r : renames)
    if (name && std::strcmp(name, r[0]) == 0) *out = r[1];
  return *out != nullptr;
}

int ARM_MACHINE_DB::elf_build_special_section_hash(ELF_SECTION_TABLE* table) {
  for (const ELF_SPECIAL_SECTION* row = ARM_SPECIAL_SECTIONS; row->name; ++row) table->add_special_section(row);
  return 0;
}

int ARM_MACHINE_DB::elf_lock_section_table(ELF_SECTION_TABLE* table) {
  // Unwind sections, and their relocation sections, are named without the suffix that tells which
  // code section they belong to (their link says that).
  static const char* const prefixes[] = {".rel.ARM.exidx", ".rela.ARM.exidx", ".rel.ARM.extab",
                                         ".rela.ARM.extab", ".ARM.exidx",      ".ARM.extab"};
  for (unsigned i = 0; i < table->scnnum(); ++i) {
    OF_SECTION* s = table->section(i);
    // Deleted sections can still occupy a slot in the table and are passed over.
    if (!s || table->is_deleted(s)) continue;
    for (const char* p : prefixes) {
      size_t n = std::strlen(p);
      // Compares only the length of the prefix, so ".ARM.exidx.text.main" matches ".ARM.exidx" and
      // is cut back to it. No prefix in the list begins with another one, so their order does not
      // affect the result.
      if (std::strncmp(s->name(), p, n) != 0) continue;
      // A name that already equals the prefix is not set again.
      if (s->name()[n] != '\0') s->set_name(p);
      break;
    }
  }
  return 0;
}

int ARM_MACHINE_DB::elf_build_dyntag_db(ELF_DYNAMIC_TABLE* table) {
  // The loop ends at the tag value -1, so no real row may use that value.
  for (const EDYN_TAG* r = ARM_DYNTAG_DB; r->d_tag_value != -1; ++r) table->add_tag_row(r);
  return 0;
}

int ARM_MACHINE_DB::elf_gen_dynamic_tags(ELF_DYNAMIC_DB* db) {
  ELF_SECTION* dynsym = db->symbol_table_section();
  // Falls back to 16, the size of an Elf32_Sym, if the header gives no entry size. This also keeps
  // the division below from dividing by zero.
  const uint32_t entsize = dynsym && dynsym->section_header().sh_entsize ? dynsym->section_header().sh_entsize : 16;
  ELF_DYNAMIC* d = db->dynamic_table()->new_dynamic();
  d->set_tag(0x70000001);
  // Records the number of dynamic symbols: a table of 0x140 bytes with entries of 16 bytes gives
  // 20. Without a dynamic symbol table the tag is still written, with the value 0.
  d->set_val(dynsym ? static_cast<Elf32_Word>(dynsym->size() / entsize) : 0);
  return 0;
}

// ---------------------------------------------------------------- relocation types

int ARM_MACHINE_DB::rel_build_type_table(OF_RTEMPL_TABLE& templates) {
  // The templates go in first because the type tables below refer to them by id and are handed
  // this same map. They are added for each format, even if no type table follows.
  for (const OF_RELOC_TEMPLATE* t = OF_ARM_RTEMPL_DB; t->id != OF_TABLE_END; ++t) templates[t->id] = t;
  if (is_elf()) {
    rel_add_machine_reloc_types(templates, OF_ARM_ELF_RELOC_TYPE_DB);
  } else if (is_vxcoff()) {
    // The common VX-COFF types are added before the ARM ones; keep that order if a type number
    // should ever appear in both tables.
    rel_add_machine_reloc_types(templates, OF_COMMON_VXCOFF_RELOC_TYPE_DB);
    rel_add_machine_reloc_types(templates, OF_ARM_VXCOFF_RELOC_TYPE_DB);
  }
  return 1;
}

}  // namespace OFE
