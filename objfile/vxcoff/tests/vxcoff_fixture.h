#pragma once
// Test fixtures: a small writer of VX-COFF files that lays out the bytes itself, field by field
// from the record tables of the format (offsets and widths of the file header, optional header,
// section headers of 40 and 48 bytes, relocation entries of 10 and 12 bytes in their three forms,
// symbol and auxiliary entries, line numbers, string table), in either byte order. It shares no
// code with the library's codecs, so a file the library reads and writes back unchanged has been
// read and written as the format says.
//
// The files are canonical, as the library writes them: blocks without gaps in the order headers,
// raw data, relocations, line numbers, symbols, strings; relocations by address; symbols in their
// three groups with their scope links; names longer than 8 characters (and empty ones) in the
// string table in the order the symbols and then the sections name them.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vxfix {

// Bytes in a chosen byte order.
class BYTES {
 public:
  explicit BYTES(bool big) : big_m(big) {}
  void u8(uint32_t v) { b_m.push_back(static_cast<char>(v & 0xff)); }
  void u16(uint32_t v) {
    if (big_m) {
      u8(v >> 8);
      u8(v);
    } else {
      u8(v);
      u8(v >> 8);
    }
  }
  void u32(uint32_t v) {
    if (big_m) {
      u16(v >> 16);
      u16(v);
    } else {
      u16(v);
      u16(v >> 16);
    }
  }
  void raw(const std::string& s) { b_m += s; }
  void zeros(size_t n) { b_m.append(n, '\0'); }
  // A name of at most 8 characters, NUL-padded.
  void name8(const std::string& s) {
    std::string n = s.substr(0, 8);
    n.resize(8, '\0');
    b_m += n;
  }
  // An 8-byte name field that points into the string table.
  void name_offset(uint32_t off) {
    u32(0);
    u32(off);
  }
  void pad_to(size_t n) {
    if (b_m.size() < n) b_m.resize(n, '\0');
  }
  size_t size() const { return b_m.size(); }
  const std::string& str() const { return b_m; }
  bool big() const { return big_m; }

 private:
  bool big_m;
  std::string b_m;
};

inline std::string le32(uint32_t v, bool big) {
  BYTES b(big);
  b.u32(v);
  return b.str();
}

// Relocation forms of bytes 4 to 7.
enum RFORM { R_SYMBOL, R_FIELD, R_VALUE };

struct RELOC {
  RELOC(uint32_t a, uint16_t t, RFORM f) : vaddr(a), type(t), form(f) {}
  uint32_t vaddr;
  uint16_t type;
  RFORM form;
  uint32_t symndx = 0;   // symbol form
  uint16_t disp = 0;     // symbol form in version 1; every form in versions 2 and 3
  uint8_t offset = 0, fieldsz = 0, wordsz = 0;  // field form
  uint32_t value = 0;    // value form
};

struct LINE {
  uint32_t addr;   // a symbol index for a function entry
  uint16_t lnno;   // 0: function entry
};

struct SECTION {
  std::string name;
  uint32_t paddr = 0, vaddr = 0;
  uint32_t size = 0;      // address units (the raw data's size for an initialised section)
  uint32_t flags = 0;
  uint8_t mwidth = 0;     // version 3 only
  uint16_t page = 0;
  bool initialized = true;
  std::string raw;
  std::vector<RELOC> relocs;
  std::vector<LINE> lines;
};

// Kinds of auxiliary entries, by their layout.
enum AKIND { A_FILE, A_SCN, A_FUNC, A_BLOCK, A_ARRAY, A_TAG, A_EOS };

struct AUX {
  explicit AUX(AKIND k) : kind(k) {}
  AKIND kind;
  uint32_t w0 = 0, w4 = 0, w8 = 0, w12 = 0;  // 32-bit words at offsets 0, 4, 8, 12 (as the kind has them)
  uint16_t h4 = 0, h6 = 0;                   // 16-bit halves at 4 and 6 (scn, block)
  uint16_t dim[4] = {0, 0, 0, 0};            // array bounds at 8..14
  std::string text;                          // file name
  // For a function entry: the line pointer is the file offset of line entry `line_index` of section
  // `line_section` (filled in when the layout is known); -1: keep w8.
  int line_section = -1, line_index = 0;
};

struct SYMBOL {
  std::string name;
  uint32_t value = 0;
  uint16_t scnum = 0;
  uint16_t type = 0;
  int8_t sclass = 0;
  std::vector<AUX> aux;
};

struct FILE_DESC {
  int version = 3;            // 1, 2, 3
  bool big = false;           // control byte order
  bool machine_big = false;   // byte order of raw data (F_BIG / F_LITTLE)
  uint16_t target = 0x99;
  uint32_t timdat = 0x5e0be100;
  uint16_t extra_flags = 0;   // besides F_LITTLE / F_BIG
  bool opthdr = true;
  int16_t vstamp = 0;
  uint32_t entry = 0;
  std::vector<SECTION> sections;
  std::vector<SYMBOL> symbols;
  bool symptr_zero_without_symbols = true;
};

inline int slots(const SYMBOL& s) { return 1 + static_cast<int>(s.aux.size()); }

inline uint32_t section_size_field(const SECTION& s) { return s.size; }

// Writes the file the description says.
inline std::string write_file(const FILE_DESC& d) {
  const bool big = d.big;
  const unsigned fh = d.version == 1 ? 20 : 22;
  const unsigned oh = d.opthdr ? 28 : 0;
  const unsigned sh = d.version == 3 ? 48 : 40;
  const unsigned rs = d.version == 1 ? 10 : 12;

  // String table: symbol names first, then the long section names of version 3.
  std::vector<std::string> strings;
  std::vector<uint32_t> offsets;
  uint32_t strsize = 4;
  auto add_string = [&](const std::string& s) -> uint32_t {
    for (size_t i = 0; i < strings.size(); ++i)
      if (strings[i] == s) return offsets[i];
    strings.push_back(s);
    offsets.push_back(strsize);
    strsize += static_cast<uint32_t>(s.size() + 1);
    return offsets.back();
  };
  std::vector<uint32_t> sym_name_off(d.symbols.size(), 0);
  for (size_t i = 0; i < d.symbols.size(); ++i) {
    const std::string& n = d.symbols[i].name;
    if (n.empty() || n.size() > 8) sym_name_off[i] = add_string(n);
  }
  std::vector<uint32_t> scn_name_off(d.sections.size(), 0);
  if (d.version == 3)
    for (size_t i = 0; i < d.sections.size(); ++i)
      if (d.sections[i].name.size() > 8) scn_name_off[i] = add_string(d.sections[i].name);

  // Layout.
  const uint32_t headers = fh + oh;
  uint32_t raw = headers + static_cast<uint32_t>(d.sections.size()) * sh;
  uint32_t R = 0, L = 0;
  for (const SECTION& s : d.sections) {
    if (s.initialized) R += static_cast<uint32_t>(s.raw.size());
    L += static_cast<uint32_t>(s.relocs.size()) * rs;
  }
  uint32_t rel = raw + R, lin = rel + L;
  std::vector<uint32_t> scnptr, relptr, lnnoptr;
  for (const SECTION& s : d.sections) {
    scnptr.push_back(s.initialized ? raw : 0);
    relptr.push_back(s.relocs.empty() ? 0 : rel);
    lnnoptr.push_back(s.lines.empty() ? 0 : lin);
    if (s.initialized) raw += static_cast<uint32_t>(s.raw.size());
    rel += static_cast<uint32_t>(s.relocs.size()) * rs;
    lin += static_cast<uint32_t>(s.lines.size()) * 6;
  }
  uint32_t nsyms = 0;
  for (const SYMBOL& s : d.symbols) nsyms += slots(s);
  const bool has_strings = strsize > 4;
  uint32_t symptr = lin;
  if (nsyms == 0 && !has_strings && d.symptr_zero_without_symbols) symptr = 0;

  BYTES out(big);
  // File header.
  out.u16(d.version == 1 ? d.target : d.version == 2 ? 0xc1 : 0xc2);
  out.u16(static_cast<uint32_t>(d.sections.size()));
  out.u32(d.timdat);
  out.u32(symptr);
  out.u32(nsyms);
  out.u16(oh);
  out.u16(static_cast<uint32_t>(d.extra_flags | (d.machine_big ? 0x200 : 0x100)));
  if (d.version != 1) out.u16(d.target);
  // Optional header.
  if (d.opthdr) {
    const SECTION* text = nullptr;
    const SECTION* data = nullptr;
    const SECTION* bss = nullptr;
    for (const SECTION& s : d.sections) {
      if (s.name == ".text" && !text) text = &s;
      if (s.name == ".data" && !data) data = &s;
      if (s.name == ".bss" && !bss) bss = &s;
    }
    out.u16(0x108);
    out.u16(static_cast<uint16_t>(d.vstamp));
    out.u32(text ? text->size : 0);
    out.u32(data ? data->size : 0);
    out.u32(bss ? bss->size : 0);
    out.u32(d.entry);
    out.u32(text ? text->paddr : 0);
    out.u32(data ? data->paddr : 0);
  }
  // Section headers.
  for (size_t i = 0; i < d.sections.size(); ++i) {
    const SECTION& s = d.sections[i];
    if (d.version == 3 && s.name.size() > 8)
      out.name_offset(scn_name_off[i]);
    else
      out.name8(s.name);
    out.u32(s.paddr);
    out.u32(s.vaddr);
    out.u32(section_size_field(s));
    out.u32(scnptr[i]);
    out.u32(relptr[i]);
    out.u32(lnnoptr[i]);
    if (d.version == 3) {
      out.u32(static_cast<uint32_t>(s.relocs.size()));
      out.u32(static_cast<uint32_t>(s.lines.size()));
      out.u32(s.flags);
      out.u8(s.mwidth);
      out.u8(0);
      out.u16(s.page);
    } else {
      out.u16(static_cast<uint32_t>(s.relocs.size()));
      out.u16(static_cast<uint32_t>(s.lines.size()));
      out.u16(s.flags);
      out.u8(0);
      out.u8(s.page);
    }
  }
  // Raw data, in the machine byte order as the description holds it.
  for (const SECTION& s : d.sections)
    if (s.initialized) out.raw(s.raw);
  // Relocation entries.
  for (const SECTION& s : d.sections)
    for (const RELOC& r : s.relocs) {
      out.u32(r.vaddr);
      if (d.version == 1) {
        switch (r.form) {
          case R_SYMBOL: out.u16(r.symndx & 0xffff); out.u16(r.disp); break;
          case R_FIELD: out.u8(r.offset); out.u8(r.fieldsz); out.u8(r.wordsz); out.u8(0); break;
          case R_VALUE: out.u32(r.value); break;
        }
        out.u16(r.type);
      } else {
        switch (r.form) {
          case R_SYMBOL: out.u32(r.symndx); break;
          case R_FIELD: out.u8(r.offset); out.u8(r.fieldsz); out.u8(r.wordsz); out.u8(0); break;
          case R_VALUE: out.u32(r.value); break;
        }
        out.u16(r.disp);
        out.u16(r.type);
      }
    }
  // Line numbers.
  for (const SECTION& s : d.sections)
    for (const LINE& l : s.lines) {
      out.u32(l.addr);
      out.u16(l.lnno);
    }
  // Symbols and their auxiliary entries.
  for (size_t i = 0; i < d.symbols.size(); ++i) {
    const SYMBOL& s = d.symbols[i];
    if (s.name.empty() || s.name.size() > 8)
      out.name_offset(sym_name_off[i]);
    else
      out.name8(s.name);
    out.u32(s.value);
    out.u16(s.scnum);
    out.u16(s.type);
    out.u8(static_cast<uint8_t>(s.sclass));
    out.u8(static_cast<uint32_t>(s.aux.size()));
    for (const AUX& a : s.aux) {
      const size_t start = out.size();
      switch (a.kind) {
        case A_FILE: {
          std::string n = a.text.substr(0, 18);
          n.resize(18, '\0');
          out.raw(n);
          break;
        }
        case A_SCN: out.u32(a.w0); out.u16(a.h4); out.u16(a.h6); break;
        case A_FUNC: {
          uint32_t lnnoptr_v = a.w8;
          if (a.line_section >= 0) lnnoptr_v = lnnoptr[a.line_section] + 6 * a.line_index;
          out.u32(a.w0); out.u32(a.w4); out.u32(lnnoptr_v); out.u32(a.w12);
          break;
        }
        case A_BLOCK: out.u32(a.w0); out.u16(a.h4); out.u16(a.h6); out.u32(a.w8); out.u32(a.w12); break;
        case A_ARRAY:
          out.u32(a.w0); out.u32(a.w4);
          for (uint16_t b : a.dim) out.u16(b);
          break;
        case A_TAG: out.zeros(4); out.u32(a.w4); out.zeros(4); out.u32(a.w12); break;
        case A_EOS: out.u32(a.w0); out.u32(a.w4); break;
      }
      out.pad_to(start + 18);
    }
  }
  // String table (only when it holds a string).
  if (has_strings) {
    out.u32(strsize);
    for (const std::string& s : strings) {
      out.raw(s);
      out.u8(0);
    }
  }
  return out.str();
}

// Raw data words in the machine byte order.
inline std::string words(const std::vector<uint32_t>& w, bool big) {
  BYTES b(big);
  for (uint32_t v : w) b.u32(v);
  return b.str();
}

}  // namespace vxfix
