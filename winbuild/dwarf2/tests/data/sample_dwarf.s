@ Hand-written DWARF 2 sections of a small program: two compile units
@ (main.c with main, helper, a global, a struct; util.c with util), their
@ line programs and call-frame information. Code lies at 0x8000-0x805f,
@ data at 0x9000. Assembled for either byte order; the tests take the
@ sections' bytes with objcopy.

        .section .debug_abbrev,"",%progbits
        .uleb128 1              @ compile unit
        .uleb128 0x11
        .byte 1
        .uleb128 0x03, 0x08     @ name: string
        .uleb128 0x13, 0x0b     @ language: data1
        .uleb128 0x25, 0x0e     @ producer: strp
        .uleb128 0x11, 0x01     @ low_pc: addr
        .uleb128 0x12, 0x01     @ high_pc: addr
        .uleb128 0x10, 0x06     @ stmt_list: data4
        .uleb128 0, 0
        .uleb128 2              @ subprogram
        .uleb128 0x2e
        .byte 1
        .uleb128 0x03, 0x08     @ name
        .uleb128 0x2001, 0x08   @ symbol_name
        .uleb128 0x11, 0x01
        .uleb128 0x12, 0x01
        .uleb128 0x3f, 0x0c     @ external: flag
        .uleb128 0x49, 0x13     @ type: ref4
        .uleb128 0x40, 0x0a     @ frame_base: block1
        .uleb128 0, 0
        .uleb128 3              @ local variable
        .uleb128 0x34
        .byte 0
        .uleb128 0x03, 0x08
        .uleb128 0x49, 0x10     @ type: ref_addr
        .uleb128 0x02, 0x0a     @ location: block1
        .uleb128 0, 0
        .uleb128 4              @ base type
        .uleb128 0x24
        .byte 0
        .uleb128 0x03, 0x08
        .uleb128 0x3e, 0x0b     @ encoding: data1
        .uleb128 0x0b, 0x0b     @ byte_size: data1
        .uleb128 0, 0
        .uleb128 5              @ global variable
        .uleb128 0x34
        .byte 0
        .uleb128 0x03, 0x08
        .uleb128 0x2001, 0x08
        .uleb128 0x49, 0x13
        .uleb128 0x02, 0x0a
        .uleb128 0x3f, 0x0c
        .uleb128 0, 0
        .uleb128 6              @ pointer type
        .uleb128 0x0f
        .byte 0
        .uleb128 0x49, 0x13
        .uleb128 0x33, 0x16     @ address_class: indirect
        .uleb128 0, 0
        .uleb128 7              @ branch
        .uleb128 0x4088
        .byte 0
        .uleb128 0x11, 0x01
        .uleb128 0x200a, 0x0c   @ call: flag
        .uleb128 0x03, 0x08
        .uleb128 0, 0
        .uleb128 8              @ lexical block
        .uleb128 0x0b
        .byte 1
        .uleb128 0x11, 0x01
        .uleb128 0x12, 0x01
        .uleb128 0, 0
        .uleb128 9              @ register name
        .uleb128 0x4082
        .byte 0
        .uleb128 0x03, 0x08
        .uleb128 0x02, 0x0a
        .uleb128 0, 0
        .uleb128 10             @ structure
        .uleb128 0x13
        .byte 1
        .uleb128 0x03, 0x08
        .uleb128 0x0b, 0x05     @ byte_size: data2
        .uleb128 0, 0
        .uleb128 11             @ member
        .uleb128 0x0d
        .byte 0
        .uleb128 0x03, 0x08
        .uleb128 0x49, 0x13
        .uleb128 0x38, 0x0a     @ data_member_location: block1
        .uleb128 0x1c, 0x0d     @ const_value: sdata (a stand-in number)
        .uleb128 0, 0
        .uleb128 12             @ compile unit without producer or lines
        .uleb128 0x11
        .byte 1
        .uleb128 0x03, 0x08
        .uleb128 0x13, 0x0f     @ language: udata
        .uleb128 0, 0
        .byte 0

        .section .debug_str,"",%progbits
str_start:
        .asciz "unused"
str_producer:
        .asciz "hand-written test producer 1.0"

        .section .debug_info,"",%progbits
info_start:
cu1:
        .4byte cu1_end - cu1_start
cu1_start:
        .2byte 2
        .4byte 0
        .byte 4
        .uleb128 1
        .asciz "main.c"
        .byte 1
        .4byte str_producer - str_start
        .4byte 0x8000
        .4byte 0x8040
        .4byte 0
        .uleb128 9
        .asciz "A0"
        .byte 1, 0x50
        .uleb128 9
        .asciz "B3"
        .byte 1, 0x63
        .uleb128 9
        .asciz "SP"
        .byte 1, 0x6f
        .uleb128 9
        .asciz "CIE_RETA"
        .byte 2, 0x90, 95
cu1_int:
        .uleb128 4
        .asciz "int"
        .byte 5, 4
cu1_ptr:
        .uleb128 6
        .4byte cu1_int - cu1
        .uleb128 0x06
        .4byte 32
rel_main:
        .uleb128 2
        .asciz "main"
        .asciz "_main"
rel_main_low:
        .4byte 0x8000
rel_main_high:
        .4byte 0x8020
        .byte 1
        .4byte cu1_int - cu1
        .byte 2, 0x8f, 0x68     @ breg31 -24
        .uleb128 3
        .asciz "i"
        .4byte cu1_int - info_start
        .byte 2, 0x8f, 0x08     @ breg31 8
        .uleb128 7
        .4byte 0x8010
        .byte 1
        .asciz "_helper"
        .uleb128 7
        .4byte 0x8014
        .byte 1
        .asciz "_util"
        .uleb128 8
        .4byte 0x8008
        .4byte 0x8018
        .uleb128 3
        .asciz "j"
        .4byte cu1_ptr - info_start
        .byte 2, 0x8f, 0x0c
        .byte 0
        .byte 0
rel_helper:
        .uleb128 2
        .asciz "helper"
        .asciz "_helper"
rel_helper_low:
        .4byte 0x8020
rel_helper_high:
        .4byte 0x8040
        .byte 0
        .4byte cu1_ptr - cu1
        .byte 2, 0x8f, 0x70     @ breg31 -16
        .byte 0
        .uleb128 5
        .asciz "gvar"
        .asciz "_gvar"
        .4byte cu1_pair - cu1
        .byte 5, 0x03
rel_gvar_addr:
        .4byte 0x9000
        .byte 1
cu1_pair:
        .uleb128 10
        .asciz "pair"
        .2byte 8
        .uleb128 11
        .asciz "a"
        .4byte cu1_int - cu1
        .byte 2, 0x23, 0
        .sleb128 -200
        .uleb128 11
        .asciz "b"
        .4byte cu1_int - cu1
        .byte 2, 0x23, 4
        .sleb128 300
        .byte 0
        .byte 0
cu1_end:
cu2:
        .4byte cu2_end - cu2_start
cu2_start:
        .2byte 2
        .4byte 0
        .byte 4
        .uleb128 1
        .asciz "util.c"
        .byte 1
        .4byte str_producer - str_start
        .4byte 0x8040
        .4byte 0x8060
        .4byte line2 - line_start
cu2_char:
        .uleb128 4
        .asciz "char"
        .byte 6, 1
rel_util:
        .uleb128 2
        .asciz "util"
        .asciz "_util"
rel_util_low:
        .4byte 0x8040
rel_util_high:
        .4byte 0x8060
        .byte 1
        .4byte cu2_char - cu2
        .byte 2, 0x8f, 0x00
        .uleb128 3
        .asciz "k"
        .4byte cu1_int - info_start
        .byte 2, 0x8f, 0x04
        .byte 0
        .byte 0
cu2_end:
cu3:
        .4byte cu3_end - cu3_start
cu3_start:
        .2byte 2
        .4byte 0
        .byte 4
        .uleb128 12
        .asciz "empty.c"
        .uleb128 1
        .byte 0
cu3_end:

        .section .debug_line,"",%progbits
line_start:
line1:
        .4byte line1_end - line1_start
line1_start:
        .2byte 2
        .4byte line1_body - line1_header
line1_header:
        .byte 4                 @ minimum instruction length
        .byte 1                 @ default is_stmt
        .byte -5                @ line base
        .byte 14                @ line range
        .byte 10                @ opcode base
        .byte 0, 1, 1, 1, 1, 0, 0, 0, 1
        .asciz "src"
        .byte 0
        .asciz "main.c"
        .uleb128 1, 0, 0
        .asciz "main.h"
        .uleb128 0, 7, 99
        .byte 0
line1_body:
        .byte 0, 5, 2
        .4byte 0x8000
        .byte 3                 @ advance_line 9 (line 10)
        .sleb128 9
        .byte 1                 @ copy: 0x8000 line 10
        .byte 10 + 5 + 14 * 1   @ special: line +0, address +4: 0x8004 line 10
        .byte 10 + 7 + 14 * 1   @ special: line +2, address +4: 0x8008 line 12
        .byte 5                 @ set_column 7
        .uleb128 7
        .byte 4                 @ set_file 2
        .uleb128 2
        .byte 9                 @ fixed_advance_pc 8: 0x8010
        .2byte 8
        .byte 3
        .sleb128 -7             @ line 5
        .byte 1                 @ copy: 0x8010 main.h line 5 column 7
        .byte 4
        .uleb128 1
        .byte 5
        .uleb128 0
        .byte 8                 @ const_add_pc: +((255-10)/14)*4 = 68: 0x8054
        .byte 2                 @ advance_pc -17 instructions is not possible; set the address instead
        .uleb128 0
        .byte 0, 5, 2
        .4byte 0x8020
        .byte 3
        .sleb128 20             @ line 32
        .byte 1                 @ copy: 0x8020 line 32
        .byte 2
        .uleb128 8              @ advance 32: 0x8040
        .byte 0, 1, 1           @ end_sequence at 0x8040
line1_end:
line2:
        .4byte line2_end - line2_start
line2_start:
        .2byte 2
        .4byte line2_body - line2_header
line2_header:
        .byte 4, 1, 0, 10, 10
        .byte 0, 1, 1, 1, 1, 0, 0, 0, 1
        .byte 0
        .asciz "util.c"
        .uleb128 0, 0, 0
        .byte 0
line2_body:
        .byte 0, 5, 2
        .4byte 0x8040
        .byte 10                @ 0x8040 line 1
        .byte 12 + 10 * 2       @ 0x8048 line 3
        .byte 10 + 10 * 4       @ 0x8058 line 3
        .byte 2
        .uleb128 2
        .byte 0, 1, 1           @ end at 0x8060
line2_end:

        .section .debug_frame,"",%progbits
frame_start:
cie:
        .4byte cie_end - cie_start
cie_start:
        .4byte 0xffffffff
        .byte 1
        .asciz ""
        .uleb128 4              @ code alignment
        .sleb128 -4             @ data alignment
        .byte 95                @ return-address column
        .byte 0x0c              @ def_cfa r31 0
        .uleb128 31, 0
        .byte 0x08              @ same_value A10
        .uleb128 10
        .byte 0x08              @ same_value A11
        .uleb128 11
cie_end:
fde_main:
        .4byte fde_main_end - fde_main_start
fde_main_start:
        .4byte cie - frame_start
        .4byte 0x8000
        .4byte 0x20
        .byte 0x41              @ advance_loc 1: 0x8004
        .byte 0x0e              @ def_cfa_offset 24
        .uleb128 24
        .byte 0x80 + 15         @ offset A15 at cfa + 0
        .uleb128 0
        .byte 0x09              @ register B3 in A11
        .uleb128 19, 11
        .byte 0x0a              @ remember_state
        .byte 0x42              @ advance_loc 2: 0x800c
        .byte 0x0e
        .uleb128 0
        .byte 0xc0 + 15         @ restore A15
        .byte 0x07              @ undefined A10
        .uleb128 10
        .byte 0x0b              @ restore_state
        .byte 0x43              @ advance_loc 3: 0x8018
        .byte 0x00
fde_main_end:
fde_helper:
        .4byte fde_helper_end - fde_helper_start
fde_helper_start:
        .4byte cie - frame_start
        .4byte 0x8020
        .4byte 0x20
        .byte 0x02              @ advance_loc1 2: 0x8028
        .byte 2
        .byte 0x1d              @ def_cfa_soffset -8
        .sleb128 -8
        .byte 0x1c              @ soffset_extended A12 -2
        .uleb128 12
        .sleb128 -2
        .byte 0x05              @ offset_extended reg 70 at 3
        .uleb128 70, 3
        .byte 0x03              @ advance_loc2 4: 0x8038
        .2byte 4
        .byte 0x0d              @ def_cfa_register 16
        .uleb128 16
fde_helper_end:

@ Where the fields that a relocatable file relocates lie in .debug_info:
@ (offset, kind) pairs; kind 1 R_RELLONG against .text, 2 R_RELLONG against
@ .data, 3 a subprogram entry (RM_OBJ and RM_RANGE), 4 a unit length.
        .section .fixup_list,"",%progbits
        .4byte cu1 - info_start, 4
        .4byte cu2 - info_start, 4
        .4byte rel_main - info_start, 3
        .4byte rel_main_low - info_start, 1
        .4byte rel_main_high - info_start, 1
        .4byte rel_helper - info_start, 3
        .4byte rel_helper_low - info_start, 1
        .4byte rel_helper_high - info_start, 1
        .4byte rel_gvar_addr - info_start, 2
        .4byte rel_util - info_start, 3
        .4byte rel_util_low - info_start, 1
        .4byte rel_util_high - info_start, 1
