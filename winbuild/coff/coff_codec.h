#pragma once
// Numbers in byte buffers: the target-order and LEB128 helpers that the
// section data cursor and the DWARF readers and writers share, and the field
// lists of the COFF file records (one list drives decoding, byte reversal and
// encoding of each record).

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace VARNEL {

// ---- numbers in target order and LEB128 ---------------------------------------------------

uint32_t read_u32(const uint8_t* p, bool big_endian);
uint16_t read_u16(const uint8_t* p, bool big_endian);
inline uint8_t read_u8(const uint8_t* p) { return *p; }
void write_u32(uint8_t* p, uint32_t v, bool big_endian);
void write_u16(uint8_t* p, uint16_t v, bool big_endian);
inline void write_u8(uint8_t* p, uint8_t v) { *p = v; }

// Decoders stop at `end`; they return the bytes used (the value keeps its low 32 bits).
size_t decode_uleb128(const uint8_t* p, const uint8_t* end, uint32_t* value);
size_t decode_sleb128(const uint8_t* p, const uint8_t* end, int32_t* value);
// Encoders write at most 5 bytes and return the count.
size_t encode_uleb128(uint8_t* p, uint32_t value);
size_t encode_sleb128(uint8_t* p, int32_t value);
size_t uleb128_size(uint32_t value);
size_t sleb128_size(int32_t value);

// ---- COFF records -------------------------------------------------------------------------
// Records are held with host values; the file holds them little-endian, or
// byte-reversed when the writing host was big-endian.

inline void bswap_field(uint8_t&) {}
inline void bswap_field(uint16_t& v) { v = static_cast<uint16_t>((v >> 8) | (v << 8)); }
inline void bswap_field(int16_t& v) {
  uint16_t u = static_cast<uint16_t>(v);
  bswap_field(u);
  v = static_cast<int16_t>(u);
}
inline void bswap_field(uint32_t& v) {
  v = (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}
inline void bswap_field(int32_t& v) {
  uint32_t u = static_cast<uint32_t>(v);
  bswap_field(u);
  v = static_cast<int32_t>(u);
}

enum { FILHSZ = 22, AOUTSZ = 28, SCNHSZ = 48, SYMESZ = 18, AUXESZ = 18, RELSZ = 12, LINESZ = 6 };

struct FILHDR {
  uint16_t version;
  uint16_t nscns;
  uint32_t timdat;
  uint32_t symptr;
  uint32_t nsyms;
  uint16_t opthdr;
  uint16_t flags;
  uint16_t target_id;
};

struct AOUTHDR {
  uint16_t magic;
  int16_t vstamp;
  uint32_t tsize;
  uint32_t dsize;
  uint32_t bsize;
  uint32_t entry;
  uint32_t text_start;
  uint32_t data_start;
};

// The 8-byte name field: inline characters, or 4 zero bytes and a
// string-table offset (which is a number and is reversed with the record).
struct NAME_FIELD {
  uint8_t bytes[8];
  bool in_strtab() const { return bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0; }
  uint32_t offset() const {
    uint32_t v;
    std::memcpy(&v, bytes + 4, 4);
    return v;
  }
  void set_offset(uint32_t off) {
    std::memset(bytes, 0, 4);
    std::memcpy(bytes + 4, &off, 4);
  }
};
inline void bswap_field(NAME_FIELD& n) {
  if (!n.in_strtab()) return;
  uint32_t v = n.offset();
  bswap_field(v);
  n.set_offset(v);
}

struct SCNHDR {
  NAME_FIELD name;
  uint32_t paddr;
  uint32_t vaddr;
  uint32_t size;
  uint32_t scnptr;
  uint32_t relptr;
  uint32_t lnnoptr;
  uint32_t nreloc;
  uint32_t nlnno;
  uint32_t flags;
  uint8_t width;
  uint8_t reserved;
  uint16_t page;
};

struct SYMENT {
  NAME_FIELD name;
  uint32_t value;
  int16_t scnum;
  uint16_t type;
  uint8_t sclass;
  uint8_t numaux;
};

struct LINENO {
  uint32_t addr_or_index;
  uint16_t line;
};

template <class F> void fields(FILHDR& r, F f) {
  f(0, r.version); f(2, r.nscns); f(4, r.timdat); f(8, r.symptr); f(12, r.nsyms); f(16, r.opthdr);
  f(18, r.flags); f(20, r.target_id);
}
template <class F> void fields(AOUTHDR& r, F f) {
  f(0, r.magic); f(2, r.vstamp); f(4, r.tsize); f(8, r.dsize); f(12, r.bsize); f(16, r.entry);
  f(20, r.text_start); f(24, r.data_start);
}
template <class F> void fields(SCNHDR& r, F f) {
  f(0, r.name); f(8, r.paddr); f(12, r.vaddr); f(16, r.size); f(20, r.scnptr); f(24, r.relptr);
  f(28, r.lnnoptr); f(32, r.nreloc); f(36, r.nlnno); f(40, r.flags); f(44, r.width); f(45, r.reserved);
  f(46, r.page);
}
template <class F> void fields(SYMENT& r, F f) {
  f(0, r.name); f(8, r.value); f(12, r.scnum); f(14, r.type); f(16, r.sclass); f(17, r.numaux);
}
template <class F> void fields(LINENO& r, F f) { f(0, r.addr_or_index); f(4, r.line); }

// Little-endian host values from the file's bytes, reversed when `swap`.
template <class R> void decode_record(R& r, const uint8_t* buf, bool swap) {
  fields(r, [buf, swap](unsigned off, auto& field) {
    std::memcpy(&field, buf + off, sizeof field);
    if (swap) bswap_field(field);
  });
}
// The record's bytes as this library writes them (little-endian).
template <class R> void encode_record(R r, uint8_t* buf) {
  fields(r, [buf](unsigned off, auto& field) { std::memcpy(buf + off, &field, sizeof field); });
}

}  // namespace VARNEL
