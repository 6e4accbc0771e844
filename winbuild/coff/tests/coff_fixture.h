#pragma once
// Test support: writes COFF version 2 files byte by byte from the format's
// record tables, in either byte order of the writing host, independently of
// the library's own writer. The layout is the one a writer of this format
// uses: headers, section headers, raw data, relocations, line numbers,
// symbols, string table; so a file read and written again by the library can
// be compared with the fixture's bytes.

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace coff_fixture {

struct Reloc {
  uint32_t vaddr;
  uint32_t word;  // symbol index, value, or the field bytes 4-7
  uint16_t disp;
  uint16_t type;
};

struct Line {
  uint32_t word;  // address, or the function symbol's index when line is 0
  uint16_t line;
};

struct Section {
  std::string name;
  uint32_t paddr = 0;
  uint32_t vaddr = 0;
  uint32_t flags = 0;
  uint8_t width = 0;  // bits per addressable unit, 0 for 8
  uint16_t page = 0;
  std::vector<uint8_t> data;  // raw data (empty: none)
  uint32_t units = 0;         // size in units when there is no data (bss)
  std::vector<Reloc> relocs;  // in address order
  std::vector<Line> lines;
};

// One auxiliary entry as fields: (offset, width in bytes, value), plus text bytes at 0.
struct Aux {
  std::vector<std::pair<unsigned, std::pair<unsigned, uint32_t>>> fields;
  std::string text;
  Aux& word(unsigned off, uint32_t v) { return add(off, 4, v); }
  Aux& half(unsigned off, uint16_t v) { return add(off, 2, v); }
  Aux& add(unsigned off, unsigned width, uint32_t v) {
    fields.push_back({off, {width, v}});
    return *this;
  }
};

struct Symbol {
  std::string name;
  uint32_t value = 0;
  int16_t scnum = 0;
  uint16_t type = 0;
  uint8_t sclass = 0;
  bool has_aux = false;
  Aux aux;
  bool line_ptr_aux = false;  // word 8 of the aux is the file offset of its function-start line entry
};

// A symbol record, and the same with an auxiliary entry.
inline Symbol symbol(const char* name, uint32_t value, int16_t scnum, uint16_t type, uint8_t sclass) {
  Symbol s;
  s.name = name;
  s.value = value;
  s.scnum = scnum;
  s.type = type;
  s.sclass = sclass;
  return s;
}
inline Symbol with_aux(Symbol s, const Aux& a) {
  s.has_aux = true;
  s.aux = a;
  return s;
}

// Auxiliary layouts of the format.
inline Aux aux_tag(uint32_t size, uint32_t next) { return Aux().word(4, size).word(12, next); }
inline Aux aux_block(uint16_t line, uint32_t next) { return Aux().half(4, line).word(12, next); }
inline Aux aux_bf(uint32_t mask, uint16_t line, uint16_t nlines, uint32_t frame, uint32_t next) {
  return Aux().word(0, mask).half(4, line).half(6, nlines).word(8, frame).word(12, next);
}
inline Aux aux_ef(uint16_t line) { return Aux().half(4, line).word(12, 0); }
inline Aux aux_eos(uint32_t tag, uint32_t size) { return Aux().word(0, tag).word(4, size); }
inline Aux aux_file(const std::string& name) {
  Aux a;
  a.text = name;
  return a;
}
inline Aux aux_function(uint32_t tag, uint32_t size, uint32_t next) {
  return Aux().word(0, tag).word(4, size).word(8, 0).word(12, next);
}
inline Aux aux_array(uint32_t tag, uint32_t size, uint16_t d1, uint16_t d2, uint16_t d3 = 0, uint16_t d4 = 0) {
  return Aux().word(0, tag).word(4, size).half(8, d1).half(10, d2).half(12, d3).half(14, d4);
}
inline Aux aux_typed(uint32_t tag, uint32_t size) { return Aux().word(0, tag).word(4, size); }
inline Aux aux_section(uint32_t length, uint16_t nreloc, uint16_t nline) {
  return Aux().word(0, length).half(4, nreloc).half(6, nline);
}

class File {
 public:
  uint16_t flags = 0;
  uint16_t target_id = 0x99;
  uint32_t timestamp = 0;
  bool opt_header = true;
  uint16_t opt_magic = 0x0108;
  int16_t opt_vstamp = 0;
  uint32_t opt_words[6] = {};  // text, data, bss size, entry, text start, data start
  bool big_host = false;        // written by a big-endian host: every field reversed
  std::vector<Section> sections;
  std::vector<Symbol> symbols;

  // The table index of symbol k (auxiliary entries counted).
  uint32_t index_of(size_t k) const {
    uint32_t i = 0;
    for (size_t j = 0; j < k; ++j) i += symbols[j].has_aux ? 2 : 1;
    return i;
  }
  uint32_t symbol_records() const { return index_of(symbols.size()); }

  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out;
    strtab_.clear();
    strtab_.assign(4, 0);
    uint32_t nsyms = symbol_records();
    uint32_t offset = 22 + (opt_header ? 28 : 0) + 48 * static_cast<uint32_t>(sections.size());
    std::vector<uint32_t> raw(sections.size()), rel(sections.size()), lno(sections.size());
    for (size_t i = 0; i < sections.size(); ++i) {
      raw[i] = sections[i].data.empty() ? 0 : offset;
      offset += static_cast<uint32_t>(sections[i].data.size());
    }
    for (size_t i = 0; i < sections.size(); ++i) {
      rel[i] = sections[i].relocs.empty() ? 0 : offset;
      offset += 12 * static_cast<uint32_t>(sections[i].relocs.size());
    }
    bool long_names = false;
    for (size_t i = 0; i < sections.size(); ++i) {
      lno[i] = sections[i].lines.empty() ? 0 : offset;
      offset += 6 * static_cast<uint32_t>(sections[i].lines.size());
      if (sections[i].name.size() > 8) long_names = true;
    }
    uint32_t symptr = nsyms > 0 || long_names ? offset : 0;

    put16(out, 0x00C2);
    put16(out, static_cast<uint16_t>(sections.size()));
    put32(out, timestamp);
    put32(out, symptr);
    put32(out, nsyms);
    put16(out, opt_header ? 28 : 0);
    put16(out, flags);
    put16(out, target_id);
    if (opt_header) {
      put16(out, opt_magic);
      put16(out, static_cast<uint16_t>(opt_vstamp));
      for (uint32_t w : opt_words) put32(out, w);
    }
    for (size_t i = 0; i < sections.size(); ++i) {
      const Section& s = sections[i];
      name_field(out, s.name);
      unsigned unit = s.width >= 8 ? s.width / 8 : 1;
      uint32_t units = s.data.empty() ? s.units : static_cast<uint32_t>(s.data.size()) / unit;
      put32(out, s.paddr);
      put32(out, s.vaddr);
      put32(out, units);
      put32(out, raw[i]);
      put32(out, rel[i]);
      put32(out, lno[i]);
      put32(out, static_cast<uint32_t>(s.relocs.size()));
      put32(out, static_cast<uint32_t>(s.lines.size()));
      put32(out, s.flags);
      out.push_back(s.width);
      out.push_back(0);
      put16(out, s.page);
    }
    for (const Section& s : sections) out.insert(out.end(), s.data.begin(), s.data.end());
    for (const Section& s : sections)
      for (const Reloc& r : s.relocs) {
        put32(out, r.vaddr);
        bool symbolic = r.type < 0x4000 || r.type == 0x4011 || r.type == 0xC011 || r.type == 0x5001;
        bool field = (r.type >= 0x400D && r.type <= 0x4010) || r.type == 0x4016;
        if (field) {
          for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(r.word >> (8 * b)));
        } else {
          put32(out, r.word);
        }
        put16(out, symbolic ? r.disp : 0);
        put16(out, r.type);
      }
    std::vector<std::vector<uint32_t>> line_at(sections.size());
    for (size_t i = 0; i < sections.size(); ++i)
      for (const Line& l : sections[i].lines) {
        line_at[i].push_back(static_cast<uint32_t>(out.size()));
        put32(out, l.word);
        put16(out, l.line);
      }
    for (size_t k = 0; k < symbols.size(); ++k) {
      const Symbol& s = symbols[k];
      name_field(out, s.name);
      put32(out, s.value);
      put16(out, static_cast<uint16_t>(s.scnum));
      put16(out, s.type);
      out.push_back(s.sclass);
      out.push_back(s.has_aux ? 1 : 0);
      if (!s.has_aux) continue;
      uint8_t aux[18] = {};
      for (size_t c = 0; c < s.aux.text.size() && c < 18; ++c) aux[c] = static_cast<uint8_t>(s.aux.text[c]);
      for (const auto& f : s.aux.fields) {
        uint32_t v = f.second.second;
        if (s.line_ptr_aux && f.first == 8 && s.scnum > 0) v = line_pointer(line_at, k);
        put_at(aux + f.first, f.second.first, v);
      }
      out.insert(out.end(), aux, aux + 18);
    }
    if (strtab_.size() > 4) {
      size_t at = out.size();
      out.insert(out.end(), strtab_.begin(), strtab_.end());
      uint32_t size = static_cast<uint32_t>(strtab_.size());
      put_at(out.data() + at, 4, size);
    }
    return out;
  }

  void write(const std::string& path) const {
    std::vector<uint8_t> b = bytes();
    FILE* fp = std::fopen(path.c_str(), "wb");
    std::fwrite(b.data(), 1, b.size(), fp);
    std::fclose(fp);
  }

 private:
  void put_at(uint8_t* p, unsigned width, uint32_t v) const {
    for (unsigned b = 0; b < width; ++b) p[big_host ? width - 1 - b : b] = static_cast<uint8_t>(v >> (8 * b));
  }
  void put16(std::vector<uint8_t>& out, uint16_t v) const {
    uint8_t b[2];
    put_at(b, 2, v);
    out.insert(out.end(), b, b + 2);
  }
  void put32(std::vector<uint8_t>& out, uint32_t v) const {
    uint8_t b[4];
    put_at(b, 4, v);
    out.insert(out.end(), b, b + 4);
  }
  // Inline names of up to 8 characters; longer ones go to the string table once.
  void name_field(std::vector<uint8_t>& out, const std::string& name) const {
    if (name.size() <= 8) {
      for (size_t i = 0; i < 8; ++i) out.push_back(i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
      return;
    }
    uint32_t off = 0;
    for (uint32_t p = 4; p < strtab_.size();) {
      std::string s(reinterpret_cast<const char*>(strtab_.data() + p));
      if (s == name) {
        off = p;
        break;
      }
      p += static_cast<uint32_t>(s.size()) + 1;
    }
    if (off == 0) {
      off = static_cast<uint32_t>(strtab_.size());
      strtab_.insert(strtab_.end(), name.begin(), name.end());
      strtab_.push_back(0);
    }
    put32(out, 0);
    put32(out, off);
  }
  // The file offset of the function-start line entry naming symbol k.
  uint32_t line_pointer(const std::vector<std::vector<uint32_t>>& line_at, size_t k) const {
    const Symbol& s = symbols[k];
    size_t sec = static_cast<size_t>(s.scnum - 1);
    if (sec >= sections.size()) return 0;
    for (size_t i = 0; i < sections[sec].lines.size(); ++i) {
      const Line& l = sections[sec].lines[i];
      if (l.line == 0 && l.word == index_of(k)) return line_at[sec][i];
    }
    return 0;
  }

  mutable std::vector<uint8_t> strtab_;
};

}  // namespace coff_fixture
