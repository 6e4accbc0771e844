#pragma once
// Hand-written DWARF fixtures (ARM assembly) for what compilers at hand do not produce: the
// maker's producer, vendor tags and attributes and branch-site entries, and malformed or unusual
// values. Code addresses are absolute (0x8000 up), so the sections' bytes mean the same inside an
// object file and copied into a Korrin executable whose .text starts at 0x8000.

namespace dwtest {

// Two units: one made by the maker's tools (vendor tags and attributes, branch sites, a register
// table, a function without a high address), one by a GNU compiler using a vendor tag number.
// One line program with two sequences of the same code.
inline const char* vendor_fixture() {
  return R"(
  .section .text
  .space 0x100
  .section .debug_abbrev,"",%progbits
.Labbrev:
  .uleb128 1, 0x11
  .byte 1
  .uleb128 0x25, 0x08, 0x03, 0x08, 0x1b, 0x08, 0x10, 0x06, 0x11, 0x01, 0x12, 0x01
  .byte 0, 0
  .uleb128 2, 0x2e
  .byte 1
  .uleb128 0x03, 0x08, 0x11, 0x01, 0x12, 0x01, 0x3a, 0x0b, 0x3b, 0x0b, 0x2001, 0x08
  .byte 0, 0
  .uleb128 3, 0x4088
  .byte 0
  .uleb128 0x11, 0x01, 0x200a, 0x0c
  .byte 0, 0
  .uleb128 4, 0x4088
  .byte 0
  .uleb128 0x11, 0x01, 0x2009, 0x0c
  .byte 0, 0
  .uleb128 5, 0x4088
  .byte 0
  .uleb128 0x11, 0x01, 0x200a, 0x0c, 0x2009, 0x0c
  .byte 0, 0
  .uleb128 6, 0x4088
  .byte 0
  .uleb128 0x11, 0x01
  .byte 0, 0
  .uleb128 7, 0x2e
  .byte 0
  .uleb128 0x2001, 0x08, 0x11, 0x01
  .byte 0, 0
  .uleb128 8, 0x4082
  .byte 0
  .uleb128 0x03, 0x08, 0x02, 0x0a
  .byte 0, 0
  .uleb128 9, 0x2e
  .byte 0
  .uleb128 0x03, 0x08, 0x2003, 0x08, 0x2004, 0x0b, 0x2005, 0x0b, 0x11, 0x01, 0x12, 0x01
  .byte 0, 0
  .uleb128 10, 0x4088
  .byte 0
  .uleb128 0x03, 0x08
  .byte 0, 0
  .byte 0

  .section .debug_info,"",%progbits
.Lcu1:
  .4byte .Lcu1_end - .Lcu1 - 4
  .2byte 3
  .4byte .Labbrev
  .byte 4
  .uleb128 1
  .asciz "VX C/C++ Compiler v7.4.2"
  .asciz "vx.c"
  .asciz "/work/src"
  .4byte .Lline1
  .4byte 0x8000, 0x8100
  .uleb128 2
  .asciz "alpha"
  .4byte 0x8000, 0x8040
  .byte 1, 10
  .asciz "_alpha_entry"
  .uleb128 3
  .4byte 0x8010
  .byte 1
  .uleb128 4
  .4byte 0x8020
  .byte 1
  .uleb128 5
  .4byte 0x8024
  .byte 1, 1
  .uleb128 6
  .4byte 0x8028
  .byte 0
  .uleb128 7
  .asciz "beta_sym"
  .4byte 0x8060
  .uleb128 8
  .asciz "AMR"
  .byte 1, 0x55
  .uleb128 8
  .asciz "CSR"
  .byte 2, 0x90, 0x2a
  .uleb128 9
  .asciz "gamma"
  .asciz "asm/gamma.asm"
  .byte 77, 3
  .4byte 0x8080, 0x80c0
  .byte 0
.Lcu1_end:
.Lcu2:
  .4byte .Lcu2_end - .Lcu2 - 4
  .2byte 2
  .4byte .Labbrev
  .byte 4
  .uleb128 1
  .asciz "GNU C 4.2"
  .asciz "gnu.c"
  .asciz "/work/src"
  .4byte .Lline1
  .4byte 0x8000, 0x8040
  .uleb128 10
  .asciz "not_a_branch"
  .byte 0
.Lcu2_end:

  .section .debug_line,"",%progbits
.Lline1:
  .4byte .Lline1_end - .Lline1 - 4
  .2byte 3
  .4byte .Lline1_prog - .Lline1_hdr
.Lline1_hdr:
  .byte 4, 1, -3, 12, 13
  .byte 0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1
  .asciz "C:\\src"
  .byte 0
  .asciz "vx.c"
  .uleb128 0, 0, 0
  .asciz "b.c"
  .uleb128 1, 0, 0
  .asciz "/abs/c.c"
  .uleb128 1, 0, 0
  .byte 0
.Lline1_prog:
  .byte 0, 5, 2
  .4byte 0x8000
  .byte 0x01
  .byte 0x02
  .uleb128 4
  .byte 0x03
  .sleb128 2
  .byte 0x01
  .byte 0x02
  .uleb128 4
  .byte 0, 1, 1
  .byte 0, 5, 2
  .4byte 0x8040
  .byte 0x04, 2
  .byte 0x01
  .byte 0x02
  .uleb128 4
  .byte 0x01
  .byte 0x02
  .uleb128 8
  .byte 0, 1, 1
.Lline1_end:
)";
}

// Values the reader must keep or refuse: an unresolvable string offset, 64-bit constants, a unit
// with 8-byte addresses, and a unit whose header ends exactly at the end of the section.
inline const char* values_fixture() {
  return R"(
  .section .debug_abbrev,"",%progbits
.Labbrev:
  .uleb128 1, 0x11
  .byte 1
  .uleb128 0x03, 0x0e, 0x11, 0x01
  .byte 0, 0
  .uleb128 2, 0x34
  .byte 0
  .uleb128 0x03, 0x08, 0x1c, 0x07, 0x1e, 0x0d, 0x3f, 0x0c
  .byte 0, 0
  .byte 0

  .section .debug_str,"MS",%progbits,1
  .asciz "unit"

  .section .debug_info,"",%progbits
.Lcu1:
  .4byte .Lcu1_end - .Lcu1 - 4
  .2byte 3
  .4byte .Labbrev
  .byte 4
  .uleb128 1
  .4byte 0x40
  .4byte 0x1000
  .uleb128 2
  .asciz "wide"
  .4byte 0x9abcdef0, 0x12345678
  .sleb128 -0x123456789
  .byte 1
  .byte 0
.Lcu1_end:
.Lcu2:
  .4byte .Lcu2_end - .Lcu2 - 4
  .2byte 3
  .4byte .Labbrev
  .byte 8
  .uleb128 1
  .4byte 0
  .4byte 0x2000, 0x1
  .byte 0
.Lcu2_end:
.Lcu3:
  .4byte 7
  .2byte 2
  .4byte .Labbrev
  .byte 4
)";
}

// A line-number program and a macro unit that no compile unit names, beside a unit that names
// neither.
inline const char* orphans_fixture() {
  return R"(
  .section .debug_abbrev,"",%progbits
.Labbrev:
  .uleb128 1, 0x11
  .byte 0
  .uleb128 0x03, 0x08
  .byte 0, 0
  .byte 0
  .section .debug_info,"",%progbits
.Lcu:
  .4byte .Lcu_end - .Lcu - 4
  .2byte 3
  .4byte .Labbrev
  .byte 4
  .uleb128 1
  .asciz "lonely.c"
.Lcu_end:
  .section .debug_line,"",%progbits
.Lline:
  .4byte .Lline_end - .Lline - 4
  .2byte 3
  .4byte .Lprog - .Lhdr
.Lhdr:
  .byte 4, 1, -3, 12, 13
  .byte 0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1
  .byte 0
  .asciz "orphan.c"
  .uleb128 0, 0, 0
  .byte 0
.Lprog:
  .byte 0, 5, 2
  .4byte 0x4000
  .byte 0x01
  .byte 0x02
  .uleb128 2
  .byte 0, 1, 1
.Lline_end:
  .section .debug_macinfo,"",%progbits
  .byte 1
  .uleb128 3
  .asciz "ORPHAN 1"
  .byte 0
)";
}

}  // namespace dwtest
