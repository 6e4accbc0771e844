#pragma once
// The sample files of the VX-COFF tests: one description per format version and byte order with
// every kind of auxiliary entry, every relocation form, line numbers and, where the version can
// hold them (32-bit section flags, long names), a section group, build attributes and a long
// section name. Written by the independent fixture writer of vxcoff_fixture.h.

#include <string>

#include "objfile/vxcoff/tests/vxcoff_fixture.h"

namespace vxfix {

// Symbol slots of the sample (the same in every version up to the group signature).
enum : uint32_t {
  S_FILE = 0, S_MAIN = 2, S_MAIN_BF = 4, S_BB = 6, S_EB = 8, S_MAIN_EF = 10, S_HELPER = 12, S_HELPER_BF = 14,
  S_HELPER_EF = 16, S_POINT = 18, S_X = 20, S_Y = 21, S_EOS = 22, S_ARR = 24, S_TYPEDEF = 26, S_TEXT = 28,
  S_LABEL = 30, S_STATLAB = 31, S_NONAME = 32, S_GLOBAL = 33, S_ABS = 34, S_ABSFUNC = 35
};

inline AUX aux_block(uint32_t regmask, uint16_t line, uint16_t lines, uint32_t frame, uint32_t next) {
  AUX a(A_BLOCK);
  a.w0 = regmask;
  a.h4 = line;
  a.h6 = lines;
  a.w8 = frame;
  a.w12 = next;
  return a;
}

inline SYMBOL sym(const std::string& name, uint32_t value, uint16_t scnum, uint16_t type, int8_t sclass,
                  std::vector<AUX> aux = {}) {
  SYMBOL s;
  s.name = name;
  s.value = value;
  s.scnum = scnum;
  s.type = type;
  s.sclass = sclass;
  s.aux = std::move(aux);
  return s;
}

// Build attributes in the common layout: 'A', then the "VX" subsection with a file-scope list
// (producer name, ISA version 6) and a section-scope list naming section number 1.
inline std::string build_attributes(bool big) {
  BYTES file_list(big);
  file_list.u8(1);
  file_list.u32(0);  // size, patched below
  file_list.u8(5);
  file_list.raw(std::string("vxtest") + '\0');
  file_list.u8(0x80);  // tag 256 as ULEB128
  file_list.u8(0x02);
  file_list.u8(6);
  std::string fl = file_list.str();
  fl.replace(1, 4, le32(static_cast<uint32_t>(fl.size()), big));
  BYTES scn_list(big);
  scn_list.u8(2);
  scn_list.u32(0);
  scn_list.u8(1);  // section .text (id 0) stored as id + 1
  scn_list.u8(0);
  scn_list.u8(8);  // Tag_Producer_VMajor
  scn_list.u8(3);
  std::string sl = scn_list.str();
  sl.replace(1, 4, le32(static_cast<uint32_t>(sl.size()), big));
  std::string vendor = std::string("VX") + '\0' + fl + sl;
  std::string sub = le32(static_cast<uint32_t>(vendor.size() + 4), big) + vendor;
  return "A" + sub;
}

// .cinit records: (length, address, data, padding to 8), then a zero length.
inline std::string cinit_records(bool big) {
  BYTES b(big);
  b.u32(5);
  b.u32(0x9000);
  b.raw("\x11\x22\x33\x44\x55");
  b.zeros(3);
  b.u32(4);
  b.u32(0x9008);
  b.raw("\x66\x77\x88\x99");
  b.zeros(4);
  b.u32(0);
  return b.str();
}

// With with_build_attributes false the version-3 sample has no "$build.attributes" section.
inline FILE_DESC sample(int version, bool big, bool with_build_attributes = true) {
  const bool machine_big = big;
  FILE_DESC d;
  d.version = version;
  d.big = big;
  d.machine_big = machine_big;
  d.extra_flags = 0x00a2;  // F_EXEC and the K3000 generation
  d.vstamp = 1234;
  d.entry = 0x8000;
  const bool v3 = version == 3;

  SECTION text;
  text.name = ".text";
  text.paddr = text.vaddr = 0x8000;
  text.flags = 0x20 | 0x500;
  text.raw = words({0x01000000, 0x02000000, 0x03000000, 0x04000000, 0x05000000, 0x06000000, 0x07000000, 0x08000000},
                   machine_big);
  text.size = static_cast<uint32_t>(text.raw.size());
  SECTION data;
  data.name = ".data";
  data.paddr = 0x9000;
  data.vaddr = 0xa000;
  data.flags = 0x40 | 0x300;
  data.page = 1;
  data.raw = words({0x11111111, 0x22222222, 0x33333333, 0x44444444}, machine_big);
  data.size = static_cast<uint32_t>(data.raw.size());
  SECTION bss;
  bss.name = ".bss";
  bss.paddr = bss.vaddr = 0x9100;
  bss.flags = 0x80;
  bss.size = 0x40;
  bss.initialized = false;
  SECTION noload;
  noload.name = ".noload";
  noload.paddr = noload.vaddr = 0xb000;
  noload.flags = 0x42;
  noload.size = 0x10;
  noload.initialized = false;
  SECTION cinit;
  cinit.name = ".cinit";
  cinit.flags = 0x10;
  cinit.raw = cinit_records(machine_big);
  cinit.size = static_cast<uint32_t>(cinit.raw.size());

  // Symbols: locals and defined functions, then the other defined and absolute globals, then the
  // undefined globals.
  std::vector<SYMBOL>& s = d.symbols;
  AUX file(A_FILE);
  file.text = "main.c";
  s.push_back(sym(".file", 0, 0xfffe, 0, 103, {file}));
  AUX main_fn(A_FUNC);
  main_fn.w4 = 16;
  main_fn.line_section = 0;
  main_fn.line_index = 0;
  main_fn.w12 = S_HELPER;
  s.push_back(sym("_main", 0x8000, 1, 0x24, 2, {main_fn}));
  s.push_back(sym(".bf", 0x8000, 1, 0, 101, {aux_block(0x000f0003, 10, 2, 24, S_HELPER)}));
  s.push_back(sym(".bb", 0x8004, 1, 0, 100, {aux_block(0, 2, 0, 0, S_MAIN_EF)}));
  s.push_back(sym(".eb", 0x8008, 1, 0, 100, {aux_block(0, 3, 0, 0, 0)}));
  s.push_back(sym(".ef", 0x800c, 1, 0, 101, {aux_block(0, 4, 0, 0, 0)}));
  AUX helper_fn(A_FUNC);
  helper_fn.w4 = 16;
  helper_fn.line_section = 0;
  helper_fn.line_index = 3;
  helper_fn.w12 = S_POINT;
  s.push_back(sym("_helper", 0x8010, 1, 0x24, 3, {helper_fn}));
  s.push_back(sym(".bf", 0x8010, 1, 0, 101, {aux_block(0x3, 20, 1, 8, S_POINT)}));
  s.push_back(sym(".ef", 0x801c, 1, 0, 101, {aux_block(0, 2, 0, 0, 0)}));
  AUX tag(A_TAG);
  tag.w4 = 64;
  tag.w12 = S_ARR;
  s.push_back(sym("point", 0, 0xfffe, 8, 10, {tag}));
  s.push_back(sym("x", 0, 0xfffe, 4, 8));
  s.push_back(sym("y", 32, 0xfffe, 4, 8));
  AUX eos(A_EOS);
  eos.w0 = S_POINT;
  eos.w4 = 64;
  s.push_back(sym(".eos", 64, 0xfffe, 8, 102, {eos}));
  AUX arr(A_ARRAY);
  arr.w4 = 320;
  arr.dim[0] = 10;
  s.push_back(sym("arr", 0x9000, 2, 0x34, 3, {arr}));
  AUX tdef(A_EOS);
  tdef.w0 = S_POINT;
  tdef.w4 = 64;
  s.push_back(sym("pt_t", 0, 0xfffe, 8, 13, {tdef}));
  AUX scn(A_SCN);
  scn.w0 = text.size;
  scn.h4 = 8;
  scn.h6 = 5;
  s.push_back(sym(".text", 0x8000, 1, 0, 3, {scn}));
  s.push_back(sym("label1", 0x8008, 1, 0, 6));
  s.push_back(sym("$L$lbl", 0x8004, 1, 0, 20));
  s.push_back(sym("", 0x9004, 2, 0, 3));
  s.push_back(sym("_global_data_long_name", 0x9008, 2, 4, 2));
  s.push_back(sym("abs_sym", 0x1234, 0xffff, 0, 2));
  s.push_back(sym("absfunc", 0x4000, 0xffff, 0x24, 5));
  const uint32_t grp_sig = S_ABSFUNC + 1;
  if (v3) s.push_back(sym("grp_sig", 0x8100, 6, 4, 2));
  const uint32_t undef_func = v3 ? grp_sig + 1 : grp_sig;
  s.push_back(sym("_undef_func", 0, 0, 0x24, 5));
  s.push_back(sym("_printf", 0, 0, 0, 2));
  const uint32_t printf_sym = undef_func + 1;

  // Relocations of .text by address, in all three forms.
  auto symbol_reloc = [](uint32_t vaddr, uint16_t type, uint32_t symndx, uint16_t disp) {
    RELOC r(vaddr, type, R_SYMBOL);
    r.symndx = symndx;
    r.disp = disp;
    return r;
  };
  auto value_reloc = [](uint32_t vaddr, uint16_t type, uint32_t value) {
    RELOC r(vaddr, type, R_VALUE);
    r.value = value;
    return r;
  };
  RELOC field(0x8008, 0x400f, R_FIELD);
  field.offset = 7;
  field.fieldsz = 16;
  field.wordsz = 4;
  text.relocs = {symbol_reloc(0x8000, 84, S_GLOBAL, 0x1234),
                 symbol_reloc(0x8004, 17, version == 1 ? 0xffffu : 0xffffffffu, 0),
                 field,
                 value_reloc(0x800c, 0x4013, 0xdeadbeef),
                 value_reloc(0x8010, 0x4012, 0xfffffffe),
                 value_reloc(0x8014, 0x4014, 0x8014),
                 value_reloc(0x8018, 0x4000, 0),
                 symbol_reloc(0x801c, 82, printf_sym, 0)};
  text.lines = {{S_MAIN, 0}, {0x8000, 1}, {0x8008, 3}, {S_HELPER, 0}, {0x8010, 1}};

  d.sections = {text, data, bss, noload, cinit};
  if (v3) {
    SECTION grptxt;
    grptxt.name = ".grptxt";
    grptxt.paddr = grptxt.vaddr = 0x8100;
    grptxt.flags = 0x100020;
    grptxt.raw = words({0x0badf00d, 0x00000000}, machine_big);
    grptxt.size = 8;
    SECTION grp;
    grp.name = ".grp";
    grp.flags = 0x80010;
    grp.mwidth = 8;
    grp.raw = words({1, grp_sig, 6}, machine_big);
    grp.size = static_cast<uint32_t>(grp.raw.size());
    SECTION battr;
    battr.name = "$build.attributes";
    battr.flags = 0x10;
    battr.mwidth = 8;
    battr.raw = build_attributes(machine_big);
    battr.size = static_cast<uint32_t>(battr.raw.size());
    SECTION debug;
    debug.name = ".debug_info";
    debug.flags = 0x10;
    debug.mwidth = 8;
    debug.raw = "\x0b\x00\x00\x00\x03\x00dwarf\x00";
    debug.raw.resize(12);
    debug.size = 12;
    d.sections.push_back(grptxt);
    d.sections.push_back(grp);
    if (with_build_attributes) d.sections.push_back(battr);
    d.sections.push_back(debug);
  }
  return d;
}

}  // namespace vxfix
