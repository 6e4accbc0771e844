#pragma once
// Test support: a small COFF program as the fixture writer makes it: code
// and data sections, a bss section, a section with a long name and one with
// 16-bit units; two functions with ".bf"/".ef" records, a local, a struct tag
// with members, typed, array, undefined, absolute and section symbols; a
// relocation expression and line numbers for both functions.

#include "winbuild/coff/tests/coff_fixture.h"

namespace coff_fixture {

// Symbol indexes of the sample (auxiliary entries counted).
enum : uint32_t {
  SI_FILE = 0, SI_MAIN = 2, SI_MAIN_BF = 4, SI_LOCAL = 6, SI_MAIN_EF = 7, SI_HELPER = 9, SI_HELPER_BF = 11,
  SI_HELPER_EF = 13, SI_TAG = 15, SI_MEMBER_A = 17, SI_MEMBER_B = 18, SI_EOS = 19, SI_GVAR = 21, SI_ARR = 23,
  SI_UNDEF = 25, SI_TEXT = 26, SI_ABS = 28, SI_CINIT = 29, SI_COUNT = 30
};

inline File sample_program(bool big_host) {
  File f;
  f.big_host = big_host;
  f.flags = 0x0002 | 0x0100 | 0x0040;  // executable, little-endian target, CPU generation 4
  f.timestamp = 0x5F000000;
  f.opt_vstamp = -3;
  f.opt_words[0] = 0x40;
  f.opt_words[1] = 0x10;
  f.opt_words[2] = 0x20;
  f.opt_words[3] = 0x8000;
  f.opt_words[4] = 0x8000;
  f.opt_words[5] = 0x9000;

  Section text;
  text.name = ".text";
  text.paddr = text.vaddr = 0x8000;
  text.flags = 0x20 | 0x500;
  for (int i = 0; i < 64; ++i) text.data.push_back(static_cast<uint8_t>(i * 7));
  text.relocs = {
      {0x8004, SI_GVAR, 0, 0x11},         // R_RELLONG against _gvar
      {0x8010, SI_ARR, 2, 0x4011},        // RE_PUSH _arr, displacement 2
      {0x8010, 4, 0, 0x4013},             // RE_PUSHUK 4
      {0x8010, 0, 0, 0x4000},             // RE_ADD
      {0x8010, 0x00201000, 0, 0x400F},    // RE_USTFLD offset 0, size 16, word 32
      {0x8030, 0xFFFFFFFF, 0, 0x11},      // R_RELLONG without a symbol
  };
  text.lines = {{SI_MAIN, 0}, {0x8004, 1}, {0x8008, 2}, {SI_HELPER, 0}, {0x8024, 1}};

  Section data;
  data.name = ".data";
  data.paddr = data.vaddr = 0x9000;
  data.flags = 0x40;
  data.data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  data.relocs = {{0x9000, SI_MAIN, 0, 0x11}};

  Section bss;
  bss.name = ".bss";
  bss.paddr = bss.vaddr = 0x9100;
  bss.flags = 0x80;
  bss.units = 32;

  Section cinit;
  cinit.name = ".cinit_long_name";
  cinit.paddr = cinit.vaddr = 0xA000;
  cinit.flags = 0x40 | 0x80000;
  cinit.data = {0xAA, 0xBB, 0xCC, 0xDD};

  Section wide;
  wide.name = "wide16";
  wide.paddr = wide.vaddr = 0xB000;
  wide.flags = 0x40;
  wide.width = 16;
  wide.page = 1;
  wide.data = {1, 0, 2, 0, 3, 0, 4, 0};

  f.sections = {text, data, bss, cinit, wide};

  Symbol main_fn = with_aux(symbol("_main", 0x8000, 1, 0x24, 2), aux_function(0, 0x20, SI_HELPER));
  main_fn.line_ptr_aux = true;
  Symbol helper = with_aux(symbol("_helper_long_function", 0x8020, 1, 0x20, 3), aux_function(0, 0x20, SI_TAG));
  helper.line_ptr_aux = true;
  f.symbols = {
      with_aux(symbol(".file", 0, -2, 0, 103), aux_file("prog.c")),
      main_fn,
      with_aux(symbol(".bf", 0x8000, 1, 0, 101), aux_bf(0x8400, 10, 2, 16, SI_HELPER)),
      symbol("_i", 4, -2, 4, 1),
      with_aux(symbol(".ef", 0x801C, 1, 0, 101), aux_ef(3)),
      helper,
      with_aux(symbol(".bf", 0x8020, 1, 0, 101), aux_bf(0, 20, 1, 0, SI_TAG)),
      with_aux(symbol(".ef", 0x803C, 1, 0, 101), aux_ef(2)),
      with_aux(symbol("_S", 0, -2, 8, 10), aux_tag(8, SI_GVAR)),
      symbol("_a", 0, -2, 4, 8),
      symbol("_b", 4, -2, 4, 8),
      with_aux(symbol(".eos", 8, -2, 0, 102), aux_eos(SI_TAG, 8)),
      with_aux(symbol("_gvar", 0x9000, 2, 8, 2), aux_typed(SI_TAG, 8)),
      with_aux(symbol("_arr", 0x9008, 2, 0x34, 2), aux_array(0, 8, 2, 0)),
      symbol("_undef", 0, 0, 4, 2),
      with_aux(symbol(".text", 0x8000, 1, 0, 3), aux_section(64, 6, 5)),
      symbol("_abs", 0x1234, -1, 0, 2),
      symbol("cinit_sym_very_long", 0xA000, 4, 4, 2),
  };
  return f;
}

}  // namespace coff_fixture
