// Records, string tables and the section table, built in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/DATA_MAP/data_map.h"
#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/elf_layout.h"
#include "objfile/OBJEDIT04/elf_records.h"
#include "objfile/OBJEDIT04/elf_section.h"
#include "objfile/OBJEDIT04/of_group.h"
#include "objfile/OBJEDIT04/of_symbol.h"
#include "objfile/OBJEDIT04/elf_strtab.h"

using namespace OFE;

namespace {
OBJECT_FILE* new_elf(int machine = 0) { return OBJECT_FILE::new_OBJECT_FILE(2, 4, machine); }
// Moves the map's position: it rewinds, then leaves it at the end of the data. Seek again before
// reading records from the same map.
std::string bytes(DATA_MAP& m) {
  std::string s(m.size(), '\0');
  m.seek(0);
  if (m.size()) m.read(&s[0], m.size());
  return s;
}
}  // namespace

TEST(ElfRecords, SymbolSwapKeepsByteFields) {
  DATA_MAP m;
  // One big-endian symbol: name 1, value 0x1000, size 4, then the single bytes 0x12 and 0x03, then
  // section 5. Swapping those two bytes as one halfword would exchange st_info and st_other.
  const unsigned char raw[16] = {0, 0, 0, 1, 0, 0, 0x10, 0, 0, 0, 0, 4, 0x12, 0x03, 0x00, 0x05};
  m.write(raw, 16);
  m.seek(0);
  Elf32_Sym s;
  read_Elf32_Sym(m, s, true);
  EXPECT_EQ(s.st_name, 1u);
  EXPECT_EQ(s.st_value, 0x1000u);
  EXPECT_EQ(s.st_size, 4u);
  EXPECT_EQ(s.st_info, 0x12);
  EXPECT_EQ(s.st_other, 0x03);
  EXPECT_EQ(s.st_shndx, 5);
  // Exactly one record is consumed, so symbols that follow each other can be read without a seek.
  EXPECT_EQ(m.tell(), 16u);
  DATA_MAP out;
  write_Elf32_Sym(out, s, true);
  EXPECT_EQ(bytes(out), std::string(reinterpret_cast<const char*>(raw), 16));
}

TEST(ElfRecords, HeaderIdentIsNeverSwappedAndWritesLeaveTheRecord) {
  Elf32_Ehdr h{};
  // Sixteen different bytes, so that any reordering within e_ident would show.
  for (int i = 0; i < 16; ++i) h.e_ident[i] = static_cast<unsigned char>(i + 1);
  h.e_type = 0x0102;
  h.e_shstrndx = 0x0a0b;
  h.e_entry = 0x11223344;
  DATA_MAP m;
  write_Elf32_Ehdr(m, h, true);
  // The writer must not swap the caller's record in place, or e_type would now be 0x0201.
  EXPECT_EQ(h.e_type, 0x0102);
  std::string b = bytes(m);
  ASSERT_EQ(b.size(), 52u);
  EXPECT_EQ(static_cast<unsigned char>(b[0]), 1);
  EXPECT_EQ(static_cast<unsigned char>(b[15]), 16);
  // Offsets 16, 24 and 50 are the first bytes of e_type, e_entry and e_shstrndx, so each must hold
  // the field's most significant byte.
  EXPECT_EQ(static_cast<unsigned char>(b[16]), 0x01);
  EXPECT_EQ(static_cast<unsigned char>(b[24]), 0x11);
  EXPECT_EQ(static_cast<unsigned char>(b[50]), 0x0a);
  Elf32_Ehdr back;
  m.seek(0);
  read_Elf32_Ehdr(m, back, true);
  // Comparing the raw memory works because the 52-byte header has no padding and h was zeroed
  // before its fields were set.
  EXPECT_EQ(std::memcmp(&back, &h, sizeof h), 0);
}

TEST(ElfRecords, DynamicTagMinusOneAndVendorRecords) {
  Elf32_Dyn d;
  d.d_tag = -1;
  d.d_un.d_val = 0x01020304;
  DATA_MAP m;
  write_Elf32_Dyn(m, d, true);
  // The tag is all ones in either byte order, so it is the value's 01 02 03 04 that proves the
  // order.
  EXPECT_EQ(bytes(m), std::string("\xff\xff\xff\xff\x01\x02\x03\x04", 8));
  EXPECT_EQ(d.d_tag, -1);
  VXElf_Flagver v{1, 0, 0, 0};
  DATA_MAP f;
  // The vendor records take no byte-order argument; the order is set on the map itself.
  f.set_endian(2);
  write_VXElf_Flagver(f, v);
  f.seek(0);
  VXElf_Flagver r{};
  read_VXElf_Flagver(f, r);
  EXPECT_EQ(r.major, 1);
  DATA_MAP w;
  w.set_endian(2);
  // Two bytes, 00 05, read as 5 in big-endian order. The other order would give 0x0500.
  const unsigned char be[2] = {0, 5};
  w.write(be, 2);
  w.seek(0);
  VXElf_Shflag sf{};
  read_VXElf_Shflag(w, sf, 2);
  EXPECT_EQ(sf.value, 5u);
}

TEST(StringTables, AddFindAndTails) {
  OBJECT_FILE* of = new_elf();
  ELF_SECTION_TABLE* t = of->ELF_api()->elf_section_table();
  ELF_SECTION* s = static_cast<ELF_SECTION*>(t->new_section(".strtab"));
  ELF_STRING_TABLE* st = s->string_table_api();
  ASSERT_NE(st, nullptr);
  st->clear();
  // A cleared table still holds the zero byte at offset 0, so the first string added goes to
  // offset 1.
  EXPECT_EQ(s->raw_data_map().size(), 1u);
  EXPECT_EQ(st->add_string("abc"), 1u);
  EXPECT_EQ(st->add_string("abc"), 1u);
  // "bc" could share the end of "abc" at offset 2, but a string added through the table isn't
  // indexed by its tails, so it gets its own copy after "abc" and its terminator: 1 + 4 = 5.
  EXPECT_EQ(st->add_string("bc"), 5u);
  unsigned long off = 0;
  EXPECT_TRUE(st->find_string("bc", &off));
  EXPECT_EQ(off, 5u);
  // Lookup by offset may start inside a string; only an offset at or past the end of the data
  // gives null.
  EXPECT_STREQ(st->get_string(2), "bc");
  EXPECT_EQ(st->get_string(s->raw_data_map().size()), nullptr);
  EXPECT_EQ(st->ELF_api(), st);
  delete of;
}

TEST(StringTables, IndexingExistingDataKeepsTheLastOccurrence) {
  DATA_MAP data;
  // The length is given because the data holds zero bytes, at which a C string would end.
  data.write("\0foo\0bar\0", 9);
  OF_STRING_TABLE_MANAGER m(&data);
  unsigned long off = 0;
  // Existing data is indexed by the first add_string(), not by the constructor, so a search before
  // that finds nothing.
  EXPECT_FALSE(m.find_string("foo", &off));
  EXPECT_EQ(m.add_string("baz"), 9u);
  EXPECT_TRUE(m.find_string("foo", &off));
  EXPECT_EQ(off, 1u);
  DATA_MAP dup;
  // "x" stands at offsets 1 and 3. The later one replaces the earlier in the index, so 3 is found.
  dup.write("\0x\0x\0", 5);
  OF_STRING_TABLE_MANAGER d(&dup);
  d.add_string("y");
  EXPECT_TRUE(d.find_string("x", &off));
  EXPECT_EQ(off, 3u);
  // An unterminated tail is not a string.
  DATA_MAP bad;
  bad.write("\0ab", 3);
  OF_STRING_TABLE_MANAGER b(&bad);
  EXPECT_EQ(b.get_string(1), nullptr);
  // The unterminated "ab" at offset 1 can't be reused, so a new copy is appended at the old size,
  // 3.
  EXPECT_EQ(b.add_string("ab"), 3u);
}

// Data whose size was set past the bytes they hold (as a section's size sets it): the strings are
// read up to that size, the bytes past the data being zeros, and nothing beyond the data is read.
TEST(StringTables, SizeSetPastTheDataReadsZeros) {
  DATA_MAP data;
  data.set_data("\0ab\0", 4);
  // Offsets 4 and 5 now lie within the size but past the stored bytes. They read as zeros, so
  // offset 5 is an empty string while 6, the size itself, is out of range.
  data.set_size(6);
  OF_STRING_TABLE_MANAGER m(&data);
  EXPECT_STREQ(m.get_string(1), "ab");
  EXPECT_STREQ(m.get_string(5), "");
  EXPECT_EQ(m.get_string(6), nullptr);
  // New strings go after the set size, 6, and not after the four bytes held. The gap is filled
  // with zeros.
  EXPECT_EQ(m.add_string("c"), 6u);
  EXPECT_EQ(m.add_string("b"), 2u);  // the tail of ab
  EXPECT_EQ(data.size(), 8u);
  data.seek(0);
  // Filled with 'x' so that a byte the read leaves alone can't pass for a zero.
  std::string all(8, 'x');
  data.read(&all[0], 8);
  EXPECT_EQ(all, std::string("\0ab\0\0\0c\0", 8));
}

TEST(SectionTable, NewSectionsGetSpecialTypes) {
  OBJECT_FILE* of = new_elf();
  ELF_SECTION_TABLE* t = of->ELF_api()->elf_section_table();
  ELF_SECTION* text = static_cast<ELF_SECTION*>(t->new_section(".text"));
  // The first section made is number 1, since the null section 0 is put in before it.
  EXPECT_EQ(text->id(), 1u);
  EXPECT_TRUE(t->elf_section(0)->null_type());
  EXPECT_EQ(text->type(), SHT_PROGBITS);
  EXPECT_EQ(text->flags(), 0x6u);
  // The type follows from the name: a prefix such as .rela, .rel or .text., or the suffix _shndx.
  // A name that matches nothing stays SHT_NULL. The entry sizes are those of the ELF records: 12
  // bytes for a relocation with addend, 8 without.
  struct { const char* name; uint32_t type, entsize; } rows[] = {
      {".rela.text", SHT_RELA, 12}, {".rel.data", SHT_REL, 8}, {"a_shndx", SHT_SYMTAB_SHNDX, 4},
      {"abc", SHT_NULL, 0},         {".text.init", SHT_PROGBITS, 0}};
  for (const auto& r : rows) {
    ELF_SECTION* s = static_cast<ELF_SECTION*>(t->new_section(r.name));
    EXPECT_EQ(s->type(), r.type) << r.name;
    EXPECT_EQ(s->section_header().sh_entsize, r.entsize) << r.name;
  }
  ELF_SECTION* dbg = static_cast<ELF_SECTION*>(t->new_section(".debug_info"));
  EXPECT_FALSE(dbg->allocated());
  OF_SECTION* unnamed = t->new_section(nullptr);
  EXPECT_STREQ(unnamed->name(), "");
  EXPECT_EQ(t->section_name(".text"), text);
  // The second argument is where the search starts. Starting just after .text finds nothing,
  // though .text.init and .rela.text follow, as the whole name has to match.
  EXPECT_EQ(t->section_name(".text", text->id() + 1), nullptr);
  EXPECT_EQ(t->section_name(".nothing"), nullptr);
  delete of;
}

TEST(SectionTable, SectionAttributes) {
  OBJECT_FILE* of = new_elf();
  ELF_SECTION_TABLE* t = of->ELF_api()->elf_section_table();
  ELF_SECTION* s = static_cast<ELF_SECTION*>(t->new_section("x"));
  EXPECT_EQ(s->size(), 0u);
  EXPECT_EQ(s->unit_size(), 8u);
  EXPECT_FALSE(s->initialized());
  s->set_run_addr(0x1234);
  // With no load address set, the run address stands for it.
  EXPECT_EQ(s->load_addr(), 0x1234u);
  // 6 isn't a power of 2. The error stays set until cleared, so it is cleared before the next
  // alignment is checked.
  s->set_align(6);
  EXPECT_STREQ(of->error_text(), "only powers of 2 are valid alignment values");
  of->clear_error();
  s->set_align(0x8000);
  EXPECT_EQ(s->align(), 0x8000u);
  EXPECT_FALSE(of->error_is_set());
  s->set_flags(SHF_EXECINSTR);
  // Replaces the flags and doesn't add to them: SHF_EXECINSTR is lost here, and set_exec() below
  // drops SHF_WRITE in the same way.
  s->set_bss();
  EXPECT_EQ(s->type(), SHT_NOBITS);
  EXPECT_EQ(s->flags(), SHF_WRITE | SHF_ALLOC);
  s->set_size(100);
  EXPECT_EQ(s->section_header().sh_size, 100u);
  s->set_exec();
  EXPECT_EQ(s->flags(), SHF_ALLOC | SHF_EXECINSTR);
  // Set again now that the section is no longer NOBITS: this time the raw data must have the size
  // as well.
  s->set_size(100);
  EXPECT_EQ(s->size(), 100u);
  EXPECT_EQ(s->raw_data_map().size(), 100u);
  s->set_type(0x7f000006);
  EXPECT_TRUE(s->symalias_type());
  EXPECT_FALSE(s->progbits_type());
  EXPECT_STREQ(s->sh_type_name(12), "SHT_0x0000000c");
  // 3 is two flag bits together and not a single flag, so there is no name for it and the number
  // is printed as eight hex digits.
  EXPECT_STREQ(s->sh_flag_name(3), "SHF_0x00000003");
  EXPECT_STREQ(s->vx_sh_flag_name(3), "VX_SHF_0x00000003");
  EXPECT_STREQ(s->vx_sh_flag_name(8), "VX_SHF_RETAINREFS");
  EXPECT_EQ(s->units_to_octets(10), 10u);
  delete of;
}

TEST(SectionTable, RawDataWritesAreClippedAfterFormatting) {
  OBJECT_FILE* of = new_elf();
  ELF_SECTION_TABLE* t = of->ELF_api()->elf_section_table();
  ELF_SECTION* s = static_cast<ELF_SECTION*>(t->new_section(".data"));
  s->set_size(0x40);
  of->set_state(2);
  unsigned char buf[0x20];
  std::memset(buf, 0xAB, sizeof buf);
  // The write would end at 0x50 in a section of 0x40 bytes. The error is reported, yet the first
  // 0x10 bytes are still stored, so the last byte, 0x3f, holds 0xAB and the size doesn't change.
  s->write_to_raw_data(buf, 0x20, 0x30);
  EXPECT_EQ(of->error_code(), OFE::OFE_ILLEGAL);
  EXPECT_STREQ(of->error_text(),
               "writing 0x20 bytes to offset 0x30 in section \".data\" exceeds its formatted size (0x40)");
  EXPECT_EQ(s->raw_data_map().size(), 0x40u);
  EXPECT_EQ(*s->raw_data_map()[0x3f], 0xAB);
  delete of;
}

TEST(SectionTable, DeleteAndPurgeRenumbers) {
  OBJECT_FILE* of = new_elf();
  ELF_SECTION_TABLE* t = of->ELF_api()->elf_section_table();
  for (const char* n : {".a", ".b", ".c", ".d"}) t->new_section(n);
  ELF_SECTION* c = static_cast<ELF_SECTION*>(t->section_name(".c"));
  ELF_SECTION* rel = static_cast<ELF_SECTION*>(t->new_section(".rel.c"));
  rel->set_sh_info(c->id());
  // Deleting only marks a section, and numbers hold until the purge: the second delete of 1 hits
  // .a again, not .b, and 4 is still .d.
  t->delete_section(1);
  t->delete_section(1);
  t->delete_section(4);
  t->purge_deleted_sections();
  // Six sections with the null one, less .a and .d, leave four. .c moves from 3 to 2, and the
  // sh_info of .rel.c must follow it.
  EXPECT_EQ(t->scnnum(), 4u);
  EXPECT_STREQ(t->section(1)->name(), ".b");
  EXPECT_EQ(c->id(), 2u);
  EXPECT_EQ(rel->id(), 3u);
  EXPECT_EQ(rel->sh_info(), 2u);
  // A deleted section takes its relocation section with it.
  t->delete_section(c->id());
  t->purge_deleted_sections();
  EXPECT_EQ(t->scnnum(), 2u);
  EXPECT_EQ(t->section_name(".rel.c"), nullptr);
  delete of;
}

TEST(SectionTable, LockOrdersSectionsAndRenumbersLinks) {
  OBJECT_FILE* of = new_elf();
  ELF_FILE* e = of->ELF_api();
  ELF_SECTION_TABLE* t = e->elf_section_table();
  ELF_SECTION* text = static_cast<ELF_SECTION*>(t->new_section(".text"));
  ELF_SECTION* symtab = static_cast<ELF_SECTION*>(t->new_section(".symtab"));
  ELF_SECTION* group = static_cast<ELF_SECTION*>(t->new_section("G"));
  group->set_type(SHT_GROUP);
  ELF_SECTION* bss = static_cast<ELF_SECTION*>(t->new_section(".bss"));
  ELF_SECTION* strtab = static_cast<ELF_SECTION*>(t->new_section(".strtab"));
  ELF_SECTION* rel = static_cast<ELF_SECTION*>(t->new_section(".rel.text"));
  // Links are set with the numbers from before the lock: .strtab 5, .symtab 2, .text 1. The lock
  // moves the sections, so it has to rewrite these fields as well.
  symtab->set_sh_link(strtab->id());
  rel->set_sh_link(symtab->id());
  rel->set_sh_info(text->id());
  text->set_size(8);
  // A group without members would leave the file at the lock, and one without a signature fail it.
  group->group_api()->add_member(text);
  OF_SYMBOL* signature = e->symbol_table()->new_symbol();
  signature->set_name("G");
  group->group_api()->set_symbol(signature);
  ASSERT_EQ(of->set_state(1), 0) << of->error_text();
  // Groups come first, as ELF wants a group's header ahead of its members'. Then come .text and
  // .bss as program data, and the rest in the order they were made.
  EXPECT_EQ(group->id(), 1u);
  EXPECT_EQ(text->id(), 2u);
  EXPECT_EQ(bss->id(), 3u);
  EXPECT_EQ(symtab->id(), 4u);
  EXPECT_EQ(strtab->id(), 5u);
  EXPECT_EQ(rel->id(), 6u);
  EXPECT_EQ(symtab->sh_link(), 5u);
  EXPECT_EQ(rel->sh_info(), 2u);
  EXPECT_EQ(rel->sh_link(), 4u);
  // The section-name table was created and every section named in it.
  ELF_SECTION* names = t->elf_section(static_cast<unsigned>(t->shstrndx()));
  ASSERT_NE(names, nullptr);
  EXPECT_STREQ(names->name(), ".shstrtab");
  EXPECT_STREQ(t->string_table()->get_string(text->section_header().sh_name), ".text");
  EXPECT_EQ(e->file_header().e_shnum, t->scnnum());
  delete of;
}

TEST(SectionTable, LayoutOfSectionData) {
  OBJECT_FILE* of = new_elf();
  ELF_SECTION_TABLE* t = of->ELF_api()->elf_section_table();
  ELF_SECTION* a = static_cast<ELF_SECTION*>(t->new_section(".data"));
  a->set_run_addr(0x1004);
  a->set_align(8);
  a->set_size(3);
  ELF_SECTION* sym = static_cast<ELF_SECTION*>(t->new_section(".symtab"));
  sym->set_size(16);
  ELF_SECTION* empty = static_cast<ELF_SECTION*>(t->new_section(".comment"));
  // The lock has to come before the layout, because it creates string tables that need room in the
  // file too.
  of->set_state(1);
  ELF_LAYOUT plan(of->ELF_api());
  unsigned long end = t->format_sections(plan, 0x35);
  plan.apply();
  ELF_SECTION* names = t->elf_section(static_cast<unsigned>(t->shstrndx()));
  // The symbol table's lock made its string table (one byte) after it.
  ELF_SECTION* strings = t->elf_section(sym->sh_link());
  ASSERT_NE(strings, nullptr);
  EXPECT_EQ(strings->file_offset(), 0x50u);
  EXPECT_EQ(names->file_offset(), 0x51u);
  EXPECT_EQ(end, 0x51u + names->size());
  // The file offset must agree with the run address modulo the alignment: 0x1004 leaves 4 modulo
  // 8, and the first such offset from 0x35 on is 0x3c.
  EXPECT_EQ(a->file_offset(), 0x3cu);
  // .data ends at 0x3f, and the symbol table is aligned up to 0x40. Its 16 bytes end at 0x50,
  // where the strings start.
  EXPECT_EQ(sym->file_offset(), 0x40u);
  // A section without data gets no place in the file, and its offset stays 0.
  EXPECT_EQ(empty->file_offset(), 0u);
  delete of;
}

TEST(SectionTable, ExtendedSectionIndexForTheNameTable) {
  OBJECT_FILE* of = new_elf();
  ELF_SECTION_TABLE* t = of->ELF_api()->elf_section_table();
  t->new_section(".text");
  // 0xff00 is the first reserved number, so it is the smallest index that needs the escape through
  // section 0. The getter must return the real index and not the 0xffff in the header.
  t->set_shstrndx(0xff00);
  EXPECT_EQ(of->ELF_api()->file_header().e_shstrndx, 0xffff);
  EXPECT_EQ(t->elf_section(0)->sh_link(), 0xff00u);
  EXPECT_EQ(t->shstrndx(), 0xff00u);
  delete of;
}
