// The record codecs against the fixture writer's bytes (laid out from the record tables on their
// own), in both byte orders, and the swap rules of names and relocation forms.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "base/DATA_MAP/data_map.h"
#include "objfile/vxcoff/tests/vxcoff_fixture.h"
#include "objfile/vxcoff/vxcoff_records.h"

using namespace OFE;

namespace {

// The host is little-endian: writing with swap gives the big-endian file bytes.
template <class W> std::string written(W write) {
  // The codec works on a DATA_MAP, so the result is taken from its memory with an explicit length:
  // records are full of zero bytes, and a string built from the pointer alone would end at the
  // first one.
  DATA_MAP map;
  write(map);
  map.load();
  return std::string(reinterpret_cast<const char*>(map.mempool()), map.size());
}

// Counterpart of written(): the seek back to 0 matters because the write leaves the position
// behind the last byte, and a record reader starts at the current position.
DATA_MAP map_of(const std::string& bytes) {
  DATA_MAP map;
  map.write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  map.seek(0);
  return map;
}

TEST(VxcoffRecords, HeadersMatchTheRecordTables) {
  for (bool big : {false, true}) {
    // Most values have distinct bytes, so a missing swap or two exchanged halves change the
    // result: 0x11223344 must come out as 44 33 22 11 in a little-endian file and 11 22 33 44 in a
    // big-endian one.
    VXCoff_filehdr f{0xc2, 3, 0x11223344, 0x55667788, 0x99aabbcc, 28, 0x1a2, 0x99};
    vxfix::BYTES b(big);
    b.u16(0xc2); b.u16(3); b.u32(0x11223344); b.u32(0x55667788); b.u32(0x99aabbcc); b.u16(28); b.u16(0x1a2);
    // Taken before the target id is appended: 2+2+4+4+4+2+2 = 20 bytes for the version-0 header.
    // The longer form compared below is the same bytes plus two for the id.
    const std::string v0 = b.str();
    b.u16(0x99);
    EXPECT_EQ(written([&](DATA_MAP& m) { write_VXCoff_filehdr0(m, f, big); }), v0);  // 20 bytes, no target id
    EXPECT_EQ(written([&](DATA_MAP& m) { write_VXCoff_filehdr1(m, f, big); }), b.str());
    VXCoff_filehdr back{};
    DATA_MAP in = map_of(b.str());
    read_VXCoff_filehdr1(in, back, big);
    // Comparing the whole record catches a field the reader skipped as well as one it left in file
    // order.
    EXPECT_EQ(std::memcmp(&back, &f, sizeof f), 0);
    EXPECT_EQ(f.f_magic, 0xc2);  // the writer left the caller's record alone

    // Two 16-bit fields and six 32-bit ones make 28 bytes.
    VXCoff_aouthdr a{0x108, 1234, 1, 2, 3, 0x8000, 0x8000, 0x9000};
    vxfix::BYTES ab(big);
    ab.u16(0x108); ab.u16(1234);
    for (uint32_t v : {1u, 2u, 3u, 0x8000u, 0x8000u, 0x9000u}) ab.u32(v);
    EXPECT_EQ(written([&](DATA_MAP& m) { write_VXCoff_aouthdr(m, a, big); }), ab.str());

    // In this layout the counts and flags have 16 bits and the page a single byte: 8 + 6*4 + 3*2 +
    // 2 = 40 bytes. The u8(0) written before the page is a byte the zeroed record never sets.
    VXCoff_scnhdr0 s0{};
    std::memcpy(s0.s_name, ".text\0\0\0", 8);
    s0.s_paddr = 0x8000; s0.s_vaddr = 0x9000; s0.s_size = 32; s0.s_scnptr = 0x100; s0.s_relptr = 0x200;
    s0.s_lnnoptr = 0x300; s0.s_nreloc = 4; s0.s_nlnno = 5; s0.s_flags = 0x520; s0.s_page = 7;
    vxfix::BYTES sb(big);
    sb.name8(".text");
    for (uint32_t v : {0x8000u, 0x9000u, 32u, 0x100u, 0x200u, 0x300u}) sb.u32(v);
    sb.u16(4); sb.u16(5); sb.u16(0x520); sb.u8(0); sb.u8(7);
    EXPECT_EQ(written([&](DATA_MAP& m) { write_VXCoff_scnhdr0(m, s0, big); }), sb.str());

    // The wide layout: counts and flags have 32 bits and the page has 16, giving 8 + 9*4 + 2 + 2 =
    // 48 bytes. The values need that width: 0x10000 and 0x80010 do not fit in 16 bits, and 0x102
    // has two different bytes, so an unswapped page is noticed.
    VXCoff_scnhdr2 s2{};
    s2.s_name.set_offset(0x1234);
    s2.s_paddr = 0x8000; s2.s_size = 32; s2.s_nreloc = 0x10000; s2.s_nlnno = 3; s2.s_flags = 0x80010;
    s2.s_mwidth = 8; s2.s_page = 0x102;
    vxfix::BYTES s2b(big);
    s2b.name_offset(0x1234);
    // The zeros stand for the address and the three file pointers that s2 leaves unset; they have
    // to be listed to keep the later fields at their positions.
    for (uint32_t v : {0x8000u, 0u, 32u, 0u, 0u, 0u, 0x10000u, 3u, 0x80010u}) s2b.u32(v);
    s2b.u8(8); s2b.u8(0); s2b.u16(0x102);
    EXPECT_EQ(written([&](DATA_MAP& m) { write_VXCoff_scnhdr2(m, s2, big); }), s2b.str());
    VXCoff_scnhdr2 s2back{};
    DATA_MAP s2in = map_of(s2b.str());
    read_VXCoff_scnhdr2(s2in, s2back, big);
    EXPECT_TRUE(s2back.s_name.in_string_table());
    // Unlike inline text, a string table offset is a number and has to be swapped along with the
    // other fields.
    EXPECT_EQ(s2back.s_name.offset(), 0x1234u);
    EXPECT_EQ(s2back.s_page, 0x102);
  }
}

TEST(VxcoffRecords, SymbolsAndAuxiliaryEntriesMatchTheRecordTables) {
  for (bool big : {false, true}) {
    // An entry has 8+4+2+2+1+1 = 18 bytes, the size that the auxiliary entries below are padded
    // to.
    VXCoff_syment s{};
    s.n_name.set_inline("abcdefgh");  // 8 characters: no NUL
    s.n_value = 0x8000; s.n_scnum = 0xfffe; s.n_type = 0x24; s.n_sclass = 2; s.n_numaux = 1;
    vxfix::BYTES b(big);
    b.raw("abcdefgh"); b.u32(0x8000); b.u16(0xfffe); b.u16(0x24); b.u8(2); b.u8(1);
    EXPECT_EQ(written([&](DATA_MAP& m) { write_VXCoff_syment(m, s, big); }), b.str());
    VXCoff_syment back{};
    DATA_MAP in = map_of(b.str());
    read_VXCoff_syment(in, back, big);
    // The eight name bytes run straight into n_value, so the text has to end by count and not at a
    // NUL.
    EXPECT_EQ(back.n_name.inline_text(), "abcdefgh");
    EXPECT_EQ(back.n_value, 0x8000u);

    // One row per auxiliary kind, so that a single loop can compare them all and name the failing
    // one.
    struct AUX_CASE {
      const char* kind;
      std::string got;
      std::string want;
    };
    // An auxiliary entry fills a whole 18-byte symbol slot. The expected strings hold only the
    // used fields, so the rest is added as zeros: the section entry has 4+2+2 = 8 bytes of fields
    // and gets 10 more.
    auto pad = [](std::string s) { s.resize(18, '\0'); return s; };
    VXCoff_aux_scn scn{0x20, 8, 5, {}};
    vxfix::BYTES bs(big); bs.u32(0x20); bs.u16(8); bs.u16(5);
    VXCoff_aux_func fn{1, 16, 0x2d7, 12, {}};
    vxfix::BYTES bf(big); bf.u32(1); bf.u32(16); bf.u32(0x2d7); bf.u32(12);
    VXCoff_aux_block bl{0xf0003, 10, 2, 24, 12, {}};
    vxfix::BYTES bb(big); bb.u32(0xf0003); bb.u16(10); bb.u16(2); bb.u32(24); bb.u32(12);
    VXCoff_aux_array ar{3, 320, {10, 20, 30, 40}, {}};
    vxfix::BYTES ba(big); ba.u32(3); ba.u32(320); ba.u16(10); ba.u16(20); ba.u16(30); ba.u16(40);
    // The two four-character pieces are raw bytes and keep their order in both files; only the
    // numbers 64 and 24 are swapped.
    VXCoff_aux_tag tg{{'a', 'b', 'c', 'd'}, 64, {'e', 'f', 'g', 'h'}, 24, {}};
    vxfix::BYTES bt(big); bt.raw("abcd"); bt.u32(64); bt.raw("efgh"); bt.u32(24);
    // This record and its expected bytes serve two rows below, since the eos and sym writers share
    // one layout.
    VXCoff_aux_eos eo{18, 64, {}};
    vxfix::BYTES be(big); be.u32(18); be.u32(64);
    VXCoff_aux_file fl{};
    // Exactly 18 characters, so the name fills the entry and no NUL follows. Its writer takes no
    // byte order, because there is nothing to swap.
    std::memcpy(fl.x_fname, "a_long_file_name.c", 18);
    const AUX_CASE cases[] = {
        {"scn", written([&](DATA_MAP& m) { write_VXCoff_aux_scn(m, scn, big); }), pad(bs.str())},
        {"func", written([&](DATA_MAP& m) { write_VXCoff_aux_func(m, fn, big); }), pad(bf.str())},
        {"block", written([&](DATA_MAP& m) { write_VXCoff_aux_block(m, bl, big); }), pad(bb.str())},
        {"array", written([&](DATA_MAP& m) { write_VXCoff_aux_array(m, ar, big); }), pad(ba.str())},
        {"tag", written([&](DATA_MAP& m) { write_VXCoff_aux_tag(m, tg, big); }), pad(bt.str())},
        {"eos", written([&](DATA_MAP& m) { write_VXCoff_aux_eos(m, eo, big); }), pad(be.str())},
        {"sym", written([&](DATA_MAP& m) { write_VXCoff_aux_sym(m, eo, big); }), pad(be.str())},
        {"file", written([&](DATA_MAP& m) { write_VXCoff_aux_file(m, fl); }), "a_long_file_name.c"},
    };
    for (const AUX_CASE& c : cases) EXPECT_EQ(c.got, c.want) << c.kind << (big ? " big" : " little");
    // Read back through the raw auxiliary reader and the kind's swap.
    VXCoff_aux_block blback{};
    DATA_MAP blin = map_of(pad(bb.str()));
    read_VXCoff_aux_block(blin, blback, big);
    EXPECT_EQ(blback.x_lnno, 10);
    EXPECT_EQ(blback.x_endndx, 12u);
    // A line number entry is 4+2 = 6 bytes, without padding to a multiple of four; the offsets of
    // line runs depend on this size.
    VXCoff_lineno ln{0x8010, 3};
    vxfix::BYTES bln(big); bln.u32(0x8010); bln.u16(3);
    EXPECT_EQ(written([&](DATA_MAP& m) { write_VXCoff_lineno(m, ln, big); }), bln.str());
  }
}

// Relocation entries: bytes 4 to 7 by form; the reader brings only r_type into host order.
TEST(VxcoffRecords, RelocationFormsFollowTheirType) {
  VXCoff_reloc0 sym{};
  // In the 10-byte entry the symbol form holds a 16-bit index and a 16-bit displacement in bytes 4
  // to 7. The two flags passed to the writer choose the form: the first means symbol, the second
  // bit field, and neither means a plain value.
  sym.r_vaddr = 0x8000; sym.r_word.sym.r_symndx = 0x1234; sym.r_word.sym.r_disp = 0x5678; sym.r_type = 84;
  // Two halves swapped separately: 12 34 56 78, not 56 78 12 34.
  EXPECT_EQ(written([&](DATA_MAP& m) { write_VXCoff_reloc0(m, sym, true, false, true); }),
            std::string("\x00\x00\x80\x00\x12\x34\x56\x78\x00\x54", 10));
  VXCoff_reloc0 fld{};
  // The field form is four single bytes, so 7, 16, 4, 0 appear as 07 10 04 00 whatever the byte
  // order.
  fld.r_vaddr = 0x8008; fld.r_word.fld = {7, 16, 4, 0}; fld.r_type = 0x400f;
  EXPECT_EQ(written([&](DATA_MAP& m) { write_VXCoff_reloc0(m, fld, false, true, true); }),
            std::string("\x00\x00\x80\x08\x07\x10\x04\x00\x40\x0f", 10));
  VXCoff_reloc0 val{};
  // The value form is one 32-bit number and is swapped as a whole, unlike the two halves of the
  // symbol form.
  val.r_vaddr = 0x800c; val.r_word.r_uval = 0xdeadbeef; val.r_type = 0x4013;
  EXPECT_EQ(written([&](DATA_MAP& m) { write_VXCoff_reloc0(m, val, false, false, true); }),
            std::string("\x00\x00\x80\x0c\xde\xad\xbe\xef\x40\x13", 10));
  // The 12-byte entry has a 32-bit index and a displacement field of its own. Symbol and value
  // forms therefore swap alike, and only the field form still needs a flag.
  VXCoff_reloc1 r1{};
  r1.r_vaddr = 0x8000; r1.r_word.r_symndx = 0x01020304; r1.r_disp = 0x0506; r1.r_type = 84;
  EXPECT_EQ(written([&](DATA_MAP& m) { write_VXCoff_reloc1(m, r1, false, true); }),
            std::string("\x00\x00\x80\x00\x01\x02\x03\x04\x05\x06\x00\x54", 12));
  VXCoff_reloc1 f1{};
  f1.r_word.fld = {1, 2, 3, 4}; f1.r_disp = 0x0506; f1.r_type = 0x400f;
  EXPECT_EQ(written([&](DATA_MAP& m) { write_VXCoff_reloc1(m, f1, true, true); }),
            std::string("\x00\x00\x00\x00\x01\x02\x03\x04\x05\x06\x40\x0f", 12));
  // Reading: r_type only, the rest waits for the form.
  VXCoff_reloc0 back{};
  // The type has to be in host order first, because it decides which form flags the second step
  // gets. Until then r_vaddr keeps its file bytes 00 00 80 00, which a little-endian host reads as
  // 0x00800000.
  DATA_MAP in = map_of(std::string("\x00\x00\x80\x00\x12\x34\x56\x78\x00\x54", 10));
  read_VXCoff_reloc0(in, back, true);
  EXPECT_EQ(back.r_type, 84);
  EXPECT_EQ(back.r_vaddr, 0x00800000u);
  swap_VXCoff_reloc0_fields(back, true, false);
  EXPECT_EQ(back.r_vaddr, 0x8000u);
  EXPECT_EQ(back.r_word.sym.r_symndx, 0x1234);
  EXPECT_EQ(back.r_word.sym.r_disp, 0x5678);
}

// Swapping any record twice gives its bytes back; inline names are never touched.
TEST(VxcoffRecords, SwappingTwiceRestoresEveryRecord) {
  // The fixed seed makes each run use the same bytes, so a failure can be repeated.
  std::mt19937 rng(7);
  auto fill = [&rng](void* p, size_t n) {
    for (size_t i = 0; i < n; ++i) static_cast<unsigned char*>(p)[i] = static_cast<unsigned char>(rng());
  };
  for (int round = 0; round < 50; ++round) {
    // The copy is taken after the random fill and before the first swap. This shows only that a
    // swap undoes itself; a swap that did nothing would pass too, and the byte comparisons in the
    // tests above rule that out.
    auto twice = [&](auto record, auto swap, const char* kind) {
      fill(&record, sizeof record);
      auto copy = record;
      swap(record);
      swap(record);
      EXPECT_EQ(std::memcmp(&record, &copy, sizeof record), 0) << kind;
    };
    twice(VXCoff_filehdr{}, swap_VXCoff_filehdr, "filehdr");
    twice(VXCoff_aouthdr{}, swap_VXCoff_aouthdr, "aouthdr");
    twice(VXCoff_scnhdr0{}, swap_VXCoff_scnhdr0, "scnhdr0");
    twice(VXCoff_scnhdr2{}, swap_VXCoff_scnhdr2, "scnhdr2");
    twice(VXCoff_syment{}, swap_VXCoff_syment, "syment");
    twice(VXCoff_lineno{}, swap_VXCoff_lineno, "lineno");
    twice(VXCoff_aux_scn{}, swap_VXCoff_aux_scn, "aux_scn");
    twice(VXCoff_aux_func{}, swap_VXCoff_aux_func, "aux_func");
    twice(VXCoff_aux_block{}, swap_VXCoff_aux_block, "aux_block");
    twice(VXCoff_aux_array{}, swap_VXCoff_aux_array, "aux_array");
    twice(VXCoff_aux_tag{}, swap_VXCoff_aux_tag, "aux_tag");
    twice(VXCoff_aux_eos{}, swap_VXCoff_aux_eos, "aux_eos");
    // The relocation swaps need to be told the form, so lambdas fix it: the symbol form for the
    // short entry, the form without bit fields for the long one.
    twice(VXCoff_reloc0{}, [](VXCoff_reloc0& r) { swap_VXCoff_reloc0_fields(r, true, false); }, "reloc0");
    twice(VXCoff_reloc1{}, [](VXCoff_reloc1& r) { swap_VXCoff_reloc1_fields(r, false); }, "reloc1");
  }
  VXCoff_syment s{};
  s.n_name.set_inline("name");
  VXCoff_syment copy = s;
  swap_VXCoff_syment(s);
  EXPECT_EQ(std::memcmp(s.n_name.bytes, copy.n_name.bytes, 8), 0);
  // Swapped once only: the bytes 00 00 00 04 of 0x04000000 turn into 04 00 00 00, which is 4.
  s.n_name.set_offset(0x04000000);
  swap_VXCoff_syment(s);
  EXPECT_EQ(s.n_name.offset(), 4u);
}

// The archive member header and the file-name entry are the same bytes in both orders.
TEST(VxcoffRecords, ByteRecordsAreNeverSwapped) {
  VXCoff_ar_hdr h{};
  // The header is 60 characters of text with decimal numbers, so no byte order applies. It ends
  // with a backquote and a newline and not with a NUL, hence the explicit length here and in the
  // comparisons.
  std::memcpy(h.ar_bytes, "member.obj/     0           0     0     644     1234      `\n", 60);
  const std::string bytes = written([&](DATA_MAP& m) { write_VXCoff_ar_hdr(m, h); });
  EXPECT_EQ(bytes, std::string(h.ar_bytes, 60));
  VXCoff_ar_hdr back{};
  DATA_MAP in = map_of(bytes);
  read_VXCoff_ar_hdr(in, back);
  EXPECT_EQ(std::memcmp(&back, &h, 60), 0);
  VXCoff_aux_file f{};
  // Only three bytes are copied; the zeros of the cleared record end the name, which lets the
  // string comparison below work.
  std::memcpy(f.x_fname, "x.c", 3);
  VXCoff_aux_file fback{};
  DATA_MAP fin = map_of(written([&](DATA_MAP& m) { write_VXCoff_aux_file(m, f); }));
  read_VXCoff_aux_file(fin, fback);
  EXPECT_STREQ(fback.x_fname, "x.c");
}

}  // namespace
