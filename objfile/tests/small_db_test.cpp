// The smaller machine databases (Pellan, Pellan+, Maro, Tasko, Nivo, Ostra, Welo): fixed answers,
// ISA names and round trips, header codes, settings, mapping symbols and their tables' rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/CONTAINERS/text_table.h"
#include "objfile/OBJEDIT04/korrin_mach.h"
#include "objfile/OBJEDIT04/maro_mach.h"
#include "objfile/OBJEDIT04/nivo_mach.h"
#include "objfile/OBJEDIT04/object_file.h"
#include "objfile/OBJEDIT04/of_symbol.h"
#include "objfile/OBJEDIT04/pellan_mach.h"

using namespace OFE;

namespace {

// VX-COFF format version 3 keeps build attributes; version 1 (the oldest) keeps none.
OBJECT_FILE* vxcoff(int machine, int format_version = 3) {
  return OBJECT_FILE::new_OBJECT_FILE(OFF_VXCOFF, format_version, machine);
}
OBJECT_FILE* elf(int machine) { return OBJECT_FILE::new_OBJECT_FILE(OFF_ELF, 4, machine); }

// Gives null when the file carries another kind of database. The tests use the result unchecked,
// so the type asked for must fit the machine number the file was made with.
template <class DB>
DB* db_of(OBJECT_FILE* of) {
  return dynamic_cast<DB*>(of->machine_db());
}

// Flattens the table to one "left|right" string per row, so that a whole table compares in one
// step. A null cell counts as empty: a row with a title alone becomes "Internal RTS File|".
std::vector<std::string> cpu_info(OBJECT_FILE* of) {
  TEXT_TABLE t;
  of->machine_db()->vxcoff_fh_cpu_info(nullptr, t);
  std::vector<std::string> out;
  for (int r = 0; r < t.nrows(); ++r) {
    const char* a = t.text(r, 0);
    const char* b = t.text(r, 1);
    out.push_back(std::string(a ? a : "") + "|" + (b ? b : ""));
  }
  return out;
}

// The section argument matters for OFSK_DEFINED alone; for other kinds it is ignored and callers
// pass null. The symbol is made by the file's own symbol table.
OF_SYMBOL* add_symbol(OBJECT_FILE* of, const char* name, int kind, unsigned long value, OF_SECTION* section) {
  OF_SYMBOL* s = of->symbol_table()->new_symbol();
  s->set_name(name);
  if (kind == OFSK_DEFINED)
    s->set_section(section);  // a section makes the symbol defined
  else
    s->set_kind(kind);
  s->set_value(value);
  return s;
}

// ---------------------------------------------------------------- factory and fixed answers

TEST(SmallDb, FactoryMakesEachKindWithItsFixedAnswers) {
  // An elf_machine of 0 stands for a family without an ELF number, and has_elf is false there.
  // Kinds 8 and 9 share the VX-COFF number 0xa2, so that number cannot tell them apart.
  const struct {
    int kind;
    uint16_t vx, elf_machine;
    unsigned long unit;
    bool has_elf;
  } rows[] = {{2, 0xa0, 105, 8, true},  {3, 0x9d, 0, 16, false}, {4, 0x98, 0, 16, false}, {5, 0x9c, 0, 8, false},
              {7, 0xa1, 0, 8, false},   {8, 0xa2, 0, 8, false},  {9, 0xa2, 143, 8, true}};
  for (const auto& r : rows) {
    OBJECT_FILE* of = vxcoff(r.kind);
    OF_MACHINE_DB* db = of->machine_db();
    EXPECT_EQ(db->machine(), r.kind);
    EXPECT_EQ(db->vxcoff_magic(), r.vx) << r.kind;
    EXPECT_EQ(db->elf_magic(), r.elf_machine) << r.kind;
    EXPECT_EQ(db->unit_size(), r.unit) << r.kind;
    EXPECT_TRUE(of->build_attributes_supported()) << r.kind;
    EXPECT_EQ(db->ARM_api(), nullptr);
    // Looking a kind up by its ELF number makes sense only where it has one: 105 leads back to
    // kind 2 and 143 to kind 9, while 0 is shared by the remaining rows.
    if (r.has_elf) {
      EXPECT_EQ(OBJECT_FILE::OF_MACHINE_from_ELF(r.elf_machine), r.kind);
    }
    delete of;
  }
  // Target id 0xa2 is read as Ostra; only a caller that names kind 8 gets Welo.
  EXPECT_EQ(OBJECT_FILE::OF_MACHINE_from_VXCOFF(0xa2), 9);
  OBJECT_FILE* nivo = vxcoff(2);
  EXPECT_STREQ(nivo->machine_db()->ofba_abi_scn_name(), "nivoabi");
  delete nivo;
  OBJECT_FILE* pellan = vxcoff(5);
  PELLAN_MACHINE_DB* p = db_of<PELLAN_MACHINE_DB>(pellan);
  // The unit size of this database can be changed after creation: 16 replaces the 8 checked in the
  // table above.
  p->set_unit_size(16);
  EXPECT_EQ(p->unit_size(), 16u);
  delete pellan;
}

TEST(SmallDb, IsaNamesFirstLastAndOutside) {
  // The versions are picked at the edges of each name table. Pellan+ has a gap in its names: 1 and
  // 5 are named while 2 gives "(unknown)". A version of 0 is not tried here, since other tests use
  // it to ask for the file's own version.
  const struct {
    int kind;
    unsigned long version;
    const char* name;
  } rows[] = {
      {5, 1, "Generic Pellan RTS support file"}, {5, 4, "Pellan"},      {5, 5, "(unknown)"},
      {7, 1, "Generic Pellan+ RTS support file"}, {7, 2, "(unknown)"},  {7, 5, "Pellan+"},
      {3, 1, "Maro-7"},                           {3, 4, "Maro-8xFPU64"}, {3, 5, "(unknown)"},
      {4, 1, "Tasko"},                            {4, 3, "Tasko-5LP"},  {4, 4, "(unknown)"},
      {2, 1, "Nivo"},                             {2, 2, "NivoX"},      {2, 3, "(unknown)"},
      {9, 1, "Ostra Rano"},                       {9, 3, "Ostra Lumo"}, {9, 5, "Ostra Sedo"},
      {9, 6, "(unknown)"},                        {8, 1, "(unknown)"},
  };
  for (const auto& r : rows) {
    OBJECT_FILE* of = vxcoff(r.kind);
    EXPECT_STREQ(of->isa_version_name(r.version), r.name) << r.kind << " " << r.version;
    delete of;
  }
}

// Every version a database names, written through set_isa_version, reads back as itself: from the
// attribute where the file keeps attributes, from the header code where it does not. A version the
// file cannot hold is reported instead of reading back as another one.
TEST(SmallDb, IsaVersionsReadBackAsWritten) {
  // In six of the seven rows both lists are equal. Korrin, kind 6, differs: version 10 can be kept
  // as an attribute but has no header code, so it is the one case that reaches the error branch
  // below.
  const struct {
    int kind;
    std::vector<unsigned long> versions;
    std::vector<unsigned long> header_only;  // versions an attribute-less file still records
  } rows[] = {
      {5, {1, 2, 3, 4}, {1, 2, 3, 4}}, {7, {1, 5}, {1, 5}},         {3, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {4, {1, 2, 3}, {1, 2, 3}},       {2, {1, 2}, {1, 2}},         {9, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}},
      {6, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
  };
  for (const auto& r : rows) {
    for (unsigned long v : r.versions) {
      OBJECT_FILE* of = vxcoff(r.kind);
      of->set_isa_version(v, false);
      EXPECT_EQ(of->isa_version(), v) << r.kind << " " << v;
      EXPECT_FALSE(of->error_is_set()) << r.kind << " " << v << ": " << of->error_text();
      delete of;
    }
    for (unsigned long v : r.versions) {
      OBJECT_FILE* of = vxcoff(r.kind, 1);
      // Clears whatever was recorded while the file was being made, so an error seen after the
      // next call comes from writing the version.
      of->clear_error();
      of->set_isa_version(v, false);
      bool kept = std::find(r.header_only.begin(), r.header_only.end(), v) != r.header_only.end();
      if (kept) {
        EXPECT_EQ(of->isa_version(), v) << r.kind << " " << v << " header only";
      } else {
        // The caller is told (here or by the attribute writer before) and the version is not claimed.
        EXPECT_TRUE(of->error_is_set()) << r.kind << " " << v;
        EXPECT_NE(of->isa_version(), v) << r.kind << " " << v;
      }
      delete of;
    }
  }
  // Korrin: a version without a header code leaves the header alone instead of writing version 1's.
  OBJECT_FILE* k = vxcoff(6);
  k->set_vx_header_flags(0x40);
  k->set_isa_version(10, false);
  // Bits 4 to 7 are compared alone, as they hold the version code. They still say 0x40 while the
  // file answers 10, which shows that the attribute takes precedence over the header.
  EXPECT_EQ(k->vx_header_flags() & 0xf0, 0x40u);
  EXPECT_EQ(k->isa_version(), 10u);
  delete k;
}

TEST(SmallDb, CacheOnlyVersionsOverrideWhereTheDatabaseKeepsOne) {
  // The cached number is not checked against the name table: Nivo names versions 1 and 2 only, yet
  // 4 is returned as given. Neither the header flags nor the attributes change, so the override
  // lives in memory alone.
  for (int kind : {2, 9}) {
    OBJECT_FILE* of = vxcoff(kind);
    of->set_vx_header_flags(0x10);
    of->set_isa_version(4, true);
    EXPECT_EQ(of->isa_version(), 4u);
    EXPECT_EQ(of->vx_header_flags(), 0x10u);
    EXPECT_FALSE(of->build_attributes_exist());
    delete of;
  }
  // Pellan has no override: cache_only is ignored and the file is written.
  OBJECT_FILE* p = vxcoff(5);
  p->set_isa_version(4, true);
  // The version lands in VX attribute 256 even though the caller asked for the cache only.
  EXPECT_EQ(p->vx_battr_uval(256), 4u);
  delete p;
}

// ---------------------------------------------------------------- Pellan and Pellan+

TEST(PellanDb, HeaderCodesDecodeAsTheFamilyDefinesThem) {
  // Bit 0x80 mostly picks the calling convention: 0x10 gives 1 and 0x90 gives 2. The exception is
  // 0x30, which gives 2 with the bit clear. A version of 0 means that the code names none, yet the
  // model and convention are still decoded. Model 4 is printed as "small", and the huge model
  // prints no calling sequence row.
  const struct {
    uint32_t code;
    unsigned long isa, memory_model, call_conv;
    std::vector<std::string> info;
  } rows[] = {
      {0xf0, 1, 0, 0, {"Internal RTS File|"}},
      {0x10, 2, 1, 1, {"Reserved Mode Hardware:|P1", "Calling Sequence:|pellan_compat"}},
      {0x90, 2, 1, 2, {"Reserved Mode Hardware:|P1", "Calling Sequence:|pellan_std"}},
      {0xa0, 3, 1, 2, {"Reserved Mode Hardware:|P2", "Calling Sequence:|pellan_std"}},
      {0x40, 4, 1, 1, {"Memory Model:|small", "Calling Sequence:|pellan_compat"}},
      {0xe0, 4, 2, 2, {"Memory Model:|large", "Calling Sequence:|pellan_std"}},
      {0x30, 4, 3, 2, {"Memory Model:|huge"}},
      {0xb0, 0, 3, 2, {"Memory Model:|huge"}},
      {0x50, 0, 4, 1, {"Memory Model:|small", "Calling Sequence:|pellan_compat"}},
      {0xd0, 0, 4, 2, {"Memory Model:|small", "Calling Sequence:|pellan_std"}},
  };
  for (const auto& r : rows) {
    OBJECT_FILE* of = vxcoff(5);
    PELLAN_MACHINE_DB* db = db_of<PELLAN_MACHINE_DB>(of);
    of->set_vx_header_flags(r.code | 0x0f);  // the other bits are no part of the code
    EXPECT_EQ(db->vxcoff_fh_isa(), r.isa) << r.code;
    EXPECT_EQ(db->get_memory_model(), r.memory_model) << r.code;
    EXPECT_EQ(db->get_call_conv(), r.call_conv) << r.code;
    EXPECT_EQ(cpu_info(of), r.info) << r.code;
    delete of;
  }
  // The header part of the settings is not asked for a file of another format.
  OBJECT_FILE* e = elf(5);
  EXPECT_EQ(db_of<PELLAN_MACHINE_DB>(e)->get_call_conv(), 0u);
  delete e;
}

TEST(PellanDb, WritingTheHeaderCode) {
  // The columns follow the argument order of set_vxcoff_fh, with the convention before the model,
  // unlike the reading table above. Version 1, a convention of 0 or a model of 0 gives 0xf0, the
  // code that reads back as version 1. For example, version 2 with convention 2 and model 1 gives
  // 0x90.
  const struct {
    unsigned long isa, call_conv, memory_model;
    uint32_t code;
  } rows[] = {{3, 1, 2, 0x60}, {2, 2, 1, 0x90}, {4, 2, 3, 0x30}, {1, 2, 1, 0xf0},
              {4, 0, 1, 0xf0}, {4, 1, 0, 0xf0}, {5, 2, 1, 0x80}};
  for (const auto& r : rows) {
    OBJECT_FILE* of = vxcoff(5);
    // The low four bits are set beforehand and expected back, so a writer that replaced the whole
    // flag word instead of bits 4 to 7 would fail here.
    of->set_vx_header_flags(0x0f);
    db_of<PELLAN_MACHINE_DB>(of)->set_vxcoff_fh(r.isa, r.call_conv, r.memory_model);
    EXPECT_EQ(of->vx_header_flags(), r.code | 0x0f) << r.isa << r.call_conv << r.memory_model;
    delete of;
  }
  // set_isa_version keeps the file's settings in the code it writes.
  OBJECT_FILE* of = vxcoff(5, 1);
  of->set_vx_header_flags(0xe0);  // version 4, large model, pellan_std
  of->set_isa_version(4, false);
  EXPECT_EQ(of->vx_header_flags(), 0xe0u);
  of->set_isa_version(2, false);  // the reserved modes take the small model
  // By the reading table 0x90 is version 2 with model 1 and convention 2: the large model of 0xe0
  // is lost while pellan_std is kept.
  EXPECT_EQ(of->vx_header_flags(), 0x90u);
  delete of;
}

TEST(PellanDb, SettingsFromAttributesThenSymbolsThenHeader) {
  OBJECT_FILE* of = vxcoff(5);
  PELLAN_MACHINE_DB* db = db_of<PELLAN_MACHINE_DB>(of);
  of->set_vx_header_flags(0x40);
  EXPECT_EQ(db->get_memory_model(), 1u);
  db->set_magic_symbols(2, 3, 3);
  OF_SYMBOL* mm = of->symbol_table()->symbol_name(PELLAN_MACHINE_DB::capability_memory_model_name());
  ASSERT_NE(mm, nullptr);
  // The symbol holds a code and not the model number: model 3 is stored as 8. Read back, 8 gives 3
  // again, whereas a value of 3, set further down, gives model 4, which has no name.
  EXPECT_EQ(mm->value(), 8u);
  EXPECT_EQ(mm->kind(), OFSK_ABSOLUTE);
  // The header still says 0x40, which means model 1, so an answer of 3 shows that the symbol is
  // asked before the header.
  EXPECT_EQ(db->get_memory_model(), 3u);
  EXPECT_STREQ(db->memory_model_name(0), "huge");
  EXPECT_EQ(db->get_call_conv(), 2u);
  EXPECT_EQ(db->get_instruction_set(), 3u);
  EXPECT_STREQ(db->instruction_set_name(0), "Pellan CPU Rev 3.x");
  mm->set_value(3);
  EXPECT_EQ(db->get_memory_model(), 4u);
  EXPECT_STREQ(db->memory_model_name(0), "(unknown)");
  // The symbol now reads as model 4, so an answer of 2 can come only from the attribute, which is
  // asked first.
  of->vx_battr_set_uval(260, 2);
  EXPECT_EQ(db->get_memory_model(), 2u);
  // An attribute value of 9 is not handed through but comes back as 4, so callers see a bounded
  // number.
  of->vx_battr_set_uval(258, 9);
  EXPECT_EQ(db->get_call_conv(), 4u);
  delete of;
}

TEST(PellanDb, PlusDataPointerModeMappingSymbolsAndDwarfAddresses) {
  OBJECT_FILE* of = vxcoff(7);
  PELLANPLUS_MACHINE_DB* db = db_of<PELLANPLUS_MACHINE_DB>(of);
  OF_SECTION* code = of->section_table()->new_section(".text");
  code->set_exec();
  code->set_allocated(true);
  OF_SECTION* data = of->section_table()->new_section(".data");
  data->set_data();
  data->set_allocated(true);
  of->set_vx_header_flags(0x00);  // word mode
  EXPECT_EQ(db->vxcoff_fh_isa(), 5u);
  EXPECT_EQ(db->get_data_ptr_mode(), 1u);
  // In word mode a data address is halved, 0x40 to 0x20. Addresses in code, or with no section
  // given, stay as they are, and so does a data address in byte mode below.
  EXPECT_EQ(db->dwarf_address(data, 0x40), 0x20u);
  EXPECT_EQ(db->dwarf_address(code, 0x40), 0x40u);
  EXPECT_EQ(db->dwarf_address(nullptr, 0x40), 0x40u);
  of->set_vx_header_flags(0x90);  // byte mode, high-level source
  EXPECT_EQ(db->dwarf_address(data, 0x40), 0x40u);
  EXPECT_EQ(db->get_hllsrc_present(), 1u);
  EXPECT_EQ(cpu_info(of), std::vector<std::string>{"Data Pointer Mode:|byte"});
  // "$b" from 0x10 on; "$bx" and an undefined "$w" are no mapping symbols.
  add_symbol(of, "$b", OFSK_DEFINED, 0x10, data);
  add_symbol(of, "$bx", OFSK_DEFINED, 0x20, data);
  add_symbol(of, "$w", OFSK_UNDEFINED, 0x20, nullptr);
  // Puts the file back into word mode, mode 1. A 2 in the queries below can then come only from
  // the "$b" symbol.
  of->set_vx_header_flags(0x00);
  EXPECT_EQ(db->get_data_ptr_mode(0x08, data), 1u);  // before the first one: the file's mode
  // The nearest mapping symbol at or below the address decides. For 0x30 that is "$b" at 0x10; if
  // the undefined "$w" at 0x20 counted, the answer would be 1.
  EXPECT_EQ(db->get_data_ptr_mode(0x30, data), 2u);
  // A mapping symbol governs its own section alone: the same address in .text falls back to the
  // file's mode.
  EXPECT_EQ(db->get_data_ptr_mode(0x30, code), 1u);
  add_symbol(of, "$w", OFSK_DEFINED, 0x28, data);  // a new symbol is seen at the next query
  // "$w" at 0x28 now lies closer to 0x30 than "$b" at 0x10, so the answer goes back from 2 to 1.
  EXPECT_EQ(db->get_data_ptr_mode(0x30, data), 1u);
  OBJECT_FILE* other = vxcoff(7);
  OF_SECTION* foreign = other->section_table()->new_section(".data");
  // Shows that nothing was reported so far, so the warning checked two lines on belongs to the
  // query with another file's section. That query answers 0, which is neither mode, instead of the
  // file's own mode.
  EXPECT_FALSE(of->error_is_set()) << of->error_text();
  EXPECT_EQ(db->get_data_ptr_mode(0x30, foreign), 0u);
  EXPECT_EQ(of->error_code(), OFE_WARNING);
  // Names: Pellan+ has no pellan_compat convention of its own, the attribute text still names it.
  EXPECT_STREQ(db->call_conv_name(1), "(unknown)");
  EXPECT_STREQ(db->call_conv_name(3), "Pellan+");
  OFBA_TAG cc{258, "Tag_Calling_Convention", "VX"};
  OFBA_AVAL one;
  one.uval = 1;
  const char* text = nullptr;
  EXPECT_TRUE(db->of_tag_value(&cc, &one, &text));
  EXPECT_STREQ(text, "pellan_compat");
  // Writing the header.
  db->set_vxcoff_fh(5, 2, 1);
  EXPECT_EQ(of->vx_header_flags(), 0x90u);
  db->set_vxcoff_fh(5, 0, 1);
  EXPECT_EQ(of->vx_header_flags(), 0xf0u);
  delete other;
  delete of;
}

// ---------------------------------------------------------------- Maro and Tasko

TEST(MaroDb, HeaderCodesSettingsAndTheirNames) {
  // The code can be read bit by bit. For 0xb0, bits 0x80 and 0x10 give version 4, the clear bit
  // 0x40 gives model 2, and bit 0x20 gives amode 1. The codes 0x30 and 0x70 do not fit this
  // pattern and give version 0 with 3 for both settings.
  const struct {
    uint32_t code;
    unsigned long isa, memory_model, amode;
  } rows[] = {{0x00, 1, 2, 2}, {0x20, 2, 2, 1}, {0x30, 0, 3, 3}, {0x40, 1, 1, 2}, {0x70, 0, 3, 3},
              {0x90, 4, 2, 2}, {0xb0, 4, 2, 1}, {0xe0, 3, 1, 1}, {0xf0, 4, 1, 1}};
  for (const auto& r : rows) {
    OBJECT_FILE* of = vxcoff(3);
    MARO_MACHINE_DB* db = db_of<MARO_MACHINE_DB>(of);
    of->set_vx_header_flags(r.code);
    EXPECT_EQ(db->vxcoff_fh_isa(), r.isa) << r.code;
    EXPECT_EQ(db->get_memory_model(), r.memory_model) << r.code;
    EXPECT_EQ(db->get_amode(), r.amode) << r.code;
    delete of;
  }
  OBJECT_FILE* of = vxcoff(3);
  MARO_MACHINE_DB* db = db_of<MARO_MACHINE_DB>(of);
  of->set_vx_header_flags(0x20);
  // An argument of 0 asks for the name of the file's current setting. Header 0x20 decodes to
  // version 2, model 2 and amode 1, hence the three names.
  EXPECT_STREQ(db->isa_version_name(0), "Maro-8");
  EXPECT_STREQ(db->amode_name(0), "Amode");
  EXPECT_STREQ(db->memory_model_name(0), "large");
  EXPECT_EQ(cpu_info(of), std::vector<std::string>{"CPU Generation:|Maro-8"});
  of->set_vx_header_flags(0x70);
  EXPECT_STREQ(db->amode_name(0), "(unknown)");
  // The header alone would give 3 for both settings. With attribute values of 5 the two part ways:
  // the amode becomes 0 while the memory model reads 3.
  of->vx_battr_set_uval(260, 5);
  of->vx_battr_set_uval(258, 5);
  EXPECT_EQ(db->get_amode(), 0u);
  EXPECT_EQ(db->get_memory_model(), 3u);
  delete of;
}

TEST(MaroDb, WritingTheHeaderCodeAndRefusingAmodeOnTheFirstGeneration) {
  // The inverse of the reading table. Version 3 with both settings 0 gives 0xc0, the same bits as
  // model 1 without amode, and the unknown version 9 is written like version 1.
  const struct {
    unsigned long isa, memory_model, amode;
    uint32_t code;
  } rows[] = {{4, 2, 1, 0xb0}, {2, 1, 1, 0x60}, {3, 0, 0, 0xc0}, {1, 2, 0, 0x00}, {9, 1, 0, 0x40}};
  for (const auto& r : rows) {
    OBJECT_FILE* of = vxcoff(3);
    db_of<MARO_MACHINE_DB>(of)->set_vxcoff_fh(r.isa, r.memory_model, r.amode);
    EXPECT_EQ(of->vx_header_flags() & 0xf0, r.code) << r.isa << r.memory_model << r.amode;
    delete of;
  }
  OBJECT_FILE* of = vxcoff(3);
  // Uses the low bits too, so the check after the refused call covers the whole flag word: amode 1
  // on version 1 must report OFE_ILLEGAL and leave 0x9d untouched.
  of->set_vx_header_flags(0x9d);
  db_of<MARO_MACHINE_DB>(of)->set_vxcoff_fh(1, 1, 1);
  EXPECT_EQ(of->vx_header_flags(), 0x9du);
  EXPECT_EQ(of->error_code(), OFE_ILLEGAL);
  of->set_isa_version(3, false);
  // Unlike Pellan, the file's model is not carried over: 0x9d reads as model 2, while 0xc0 has the
  // bit of model 1. The result equals the table row that writes version 3 with zeros.
  EXPECT_EQ(of->vx_header_flags() & 0xf0, 0xc0u);
  delete of;
}

TEST(MaroDb, KeluSectionsFromDollarCSymbols) {
  OBJECT_FILE* of = vxcoff(3);
  MARO_MACHINE_DB* db = db_of<MARO_MACHINE_DB>(of);
  OF_SECTION* a = of->section_table()->new_section(".text");
  OF_SECTION* b = of->section_table()->new_section(".kelu");
  // The name must match in full: "$cc" begins with "$c" but must neither be counted nor mark
  // .text.
  add_symbol(of, "$cc", OFSK_DEFINED, 0, a);
  add_symbol(of, "$c", OFSK_DEFINED, 4, b);
  add_symbol(of, "$c", OFSK_DEFINED, 8, b);
  // Counts symbols and not sections: both "$c" symbols lie in .kelu.
  EXPECT_EQ(db->find_mapping_syms(), 2);
  EXPECT_FALSE(db->is_kelu_section(a));
  EXPECT_TRUE(db->is_kelu_section(b));
  EXPECT_FALSE(db->is_kelu_section(nullptr));
  of->set_vx_header_flags(0x40);
  EXPECT_FALSE(db->needs_kelu_section_check());
  // 0x40 and 0x50 differ in bit 0x10 alone, so that bit is what asks for the check here.
  of->set_vx_header_flags(0x50);
  EXPECT_TRUE(db->needs_kelu_section_check());
  OBJECT_FILE* none = vxcoff(3);
  EXPECT_EQ(db_of<MARO_MACHINE_DB>(none)->find_mapping_syms(), 0);
  EXPECT_FALSE(db_of<MARO_MACHINE_DB>(none)->is_kelu_section(a));
  delete none;
  delete of;
}

TEST(TaskoDb, HeaderIsaAndTheLflagsMemoryModel) {
  OBJECT_FILE* of = vxcoff(4);
  TASKO_MACHINE_DB* db = db_of<TASKO_MACHINE_DB>(of);
  // For the first three codes the version is the code shifted right by four, plus one: 0x20 gives
  // 3. Codes from 0x30 on that are tried here give 0.
  const struct {
    uint32_t code;
    unsigned long isa;
  } codes[] = {{0x00, 1}, {0x10, 2}, {0x20, 3}, {0x30, 0}, {0xf0, 0}};
  for (const auto& c : codes) {
    of->set_vx_header_flags(c.code);
    EXPECT_EQ(db->vxcoff_fh_isa(), c.isa) << c.code;
  }
  db->set_vxcoff_fh(4);
  // The loop left the code at 0xf0, which reads as 0. Reading 1 now shows that the unnamed version
  // 4 was written as code 0, and not skipped.
  EXPECT_EQ(db->vxcoff_fh_isa(), 1u);
  EXPECT_EQ(cpu_info(of), std::vector<std::string>{"CPU Generation:|0x0"});  // the generic row
  EXPECT_EQ(db->get_memory_model(), 0u);
  EXPECT_STREQ(db->memory_model_name(0), "don't care");
  db->set_magic_symbols(3);
  OF_SYMBOL* lflags = of->symbol_table()->symbol_name("__lflags");
  ASSERT_NE(lflags, nullptr);
  // The symbol stores the model less one: model 3 is kept as 2 and read back as 3. The value 7 set
  // below gives 4 instead of 8, so the result is bounded. Without the symbol the model is 0,
  // "don't care".
  EXPECT_EQ(lflags->value(), 2u);
  EXPECT_EQ(lflags->kind(), OFSK_ABSOLUTE);
  EXPECT_EQ(db->get_memory_model(), 3u);
  EXPECT_STREQ(db->memory_model_name(0), "extended");
  lflags->set_value(7);
  EXPECT_EQ(db->get_memory_model(), 4u);
  EXPECT_TRUE(TASKO_MACHINE_DB::is_muldef_ok("__lflags"));
  EXPECT_FALSE(TASKO_MACHINE_DB::is_muldef_ok("__lflag"));
  delete of;
}

// ---------------------------------------------------------------- Nivo, Ostra and Welo

TEST(NivoDb, AbiSubsectionHeaderAndModels) {
  OBJECT_FILE* e = elf(2);
  NIVO_MACHINE_DB* db = db_of<NIVO_MACHINE_DB>(e);
  EXPECT_EQ(db->abi_version(), 2u);
  EXPECT_STREQ(db->abi_version_name(0), "EABI");
  // Two tags now hold a version: VX tag 256 says 2 and nivoabi tag 4 says 0. Reading 0 below shows
  // that the nivoabi tag wins as soon as it exists, so set_isa_version has to update that one.
  e->vx_battr_set_uval(256, 2);
  e->battr_create("nivoabi", 4)->set_uval(0);
  EXPECT_EQ(e->isa_version(), 0u);  // the ABI tag counts whatever its value
  e->set_isa_version(2, false);
  EXPECT_EQ(e->battr("nivoabi", 4)->uval(), 2u);
  EXPECT_EQ(e->isa_version(), 2u);
  e->battr_create("nivoabi", 6)->set_uval(1);
  EXPECT_EQ(db->get_code_model(), 1u);
  unsigned types = 0;
  OFBA_TAG data_model{8, "Tag_Data_Model", "nivoabi"};
  EXPECT_TRUE(db->ofba_arg_types(&data_model, &types));
  EXPECT_EQ(types, OFBA_ARG_NUMBER);
  OFBA_AVAL three;
  three.uval = 3;
  const char* text = nullptr;
  EXPECT_TRUE(db->of_tag_value(&data_model, &three, &text));
  EXPECT_STREQ(text, "restricted large data");
  delete e;

  OBJECT_FILE* c = vxcoff(2);
  // The first file is gone, so db has to be taken again from the new one.
  db = db_of<NIVO_MACHINE_DB>(c);
  // This file has no attributes set, so the answers below follow from the header code: 0x10 gives
  // version 2, code model 2 and data model 1. The ABI version is 1 here against 2 for the ELF file
  // above.
  c->set_vx_header_flags(0x10);
  EXPECT_EQ(db->isa_version(), 2u);
  EXPECT_STREQ(db->isa_version_name(0), "NivoX");
  EXPECT_EQ(db->get_code_model(), 2u);
  EXPECT_STREQ(NIVO_MACHINE_DB::code_model_name(db->get_code_model()), "large code");
  EXPECT_EQ(db->get_data_model(), 1u);
  EXPECT_EQ(db->abi_version(), 1u);
  EXPECT_STREQ(NIVO_MACHINE_DB::code_model_name(0), "(unknown code)");
  EXPECT_STREQ(NIVO_MACHINE_DB::data_model_name(0), "(unknown data)");
  EXPECT_EQ(cpu_info(c), std::vector<std::string>{"CPU Generation:|NivoX"});
  delete c;
}

TEST(OstraDb, HeaderVersionsTagsAndWelo) {
  OBJECT_FILE* of = vxcoff(9, 1);
  OSTRA_MACHINE_DB* db = db_of<OSTRA_MACHINE_DB>(of);
  of->set_vx_header_flags(0x0f);
  EXPECT_EQ(db->vxcoff_fh_isa(), 1u);  // clear bits 4 to 7 read as the first generation
  // Format version 1 keeps no attributes, so a version can only come back through the header. The
  // low four bits, set before the loop, must survive each write.
  for (unsigned long v = 1; v <= 5; ++v) {
    db->set_vxcoff_fh_isa(v);
    EXPECT_EQ(of->vx_header_flags() & 0x0f, 0x0fu);
    EXPECT_EQ(db->vxcoff_fh_isa(), v);
  }
  // 0x50 is a code without a generation and reads as 0, while 0x20 reads as the third, "Ostra
  // Lumo".
  of->set_vx_header_flags(0x50);
  EXPECT_EQ(db->vxcoff_fh_isa(), 0u);
  of->set_vx_header_flags(0x20);
  EXPECT_EQ(cpu_info(of), std::vector<std::string>{"CPU Generation:|Ostra Lumo"});
  OFBA_TAG welo{258, "Tag_Welo", "VX"}, vendor{4, "Tag_RTS_Vendor", "VX"};
  OFBA_AVAL v;
  // An arbitrary number, to show that this tag's text does not depend on a listed value.
  v.uval = 77;
  const char* text = nullptr;
  EXPECT_TRUE(db->of_tag_value(&welo, &v, &text));
  EXPECT_STREQ(text, "Welo Tag");
  v.uval = 1;
  EXPECT_TRUE(db->of_tag_value(&vendor, &v, &text));
  EXPECT_STREQ(text, "VX");
  delete of;

  OBJECT_FILE* w = vxcoff(8);
  // Welo has no versions, so the file answers 0, yet the cpu table still gets one fixed row. An
  // ELF file of the same kind fills in nothing and returns false, as checked at the end.
  EXPECT_EQ(w->isa_version(), 0u);
  EXPECT_EQ(cpu_info(w), std::vector<std::string>{"CPU Generation:|Welo Target"});
  OFBA_TAG welo262{262, "Tag_Welo", "VX"};
  // Tag 262 is known to the tag table, as the map lookup below shows, but has no text for its
  // values, so the call returns false. Being listed and being decodable are separate matters.
  EXPECT_FALSE(w->machine_db()->of_tag_value(&welo262, &v, &text));
  OFBA_VENDOR_SCN vx;
  vx.set_vendor_name("VX");
  w->machine_db()->of_build_tag_hash(&vx);
  EXPECT_EQ(vx.tag_map().count(262), 1u);
  delete w;
  OBJECT_FILE* we = elf(8);
  TEXT_TABLE unused;
  EXPECT_FALSE(we->machine_db()->vxcoff_fh_cpu_info(nullptr, unused));
  delete we;
}

// ---------------------------------------------------------------- tags and relocation tables

TEST(SmallDb, TagTablesFillTheirSubsections) {
  // The vendor name picks the table, which is why Nivo appears twice, once for "VX" and once for
  // "nivoabi". The ids listed must be present; further ones in the map would not fail the test.
  const struct {
    int kind;
    const char* vendor;
    std::vector<unsigned long> ids;
  } rows[] = {{5, "VX", {256, 258, 260}},      {7, "VX", {256, 258, 260, 262}}, {3, "VX", {256, 258, 260}},
              {4, "VX", {256, 258}},           {2, "VX", {256, 258, 260, 262}}, {2, "nivoabi", {4, 6, 8}},
              {9, "VX", {256, 258}},           {8, "VX", {262}}};
  for (const auto& r : rows) {
    OBJECT_FILE* of = vxcoff(r.kind);
    OFBA_VENDOR_SCN v;
    v.set_vendor_name(r.vendor);
    EXPECT_EQ(of->machine_db()->of_build_tag_hash(&v), 0);
    for (unsigned long id : r.ids) EXPECT_EQ(v.tag_map().count(id), 1u) << r.kind << " " << id;
    if (std::string(r.vendor) == "VX") {
      EXPECT_EQ(v.tag_map().count(64), 1u);  // the common rows too
    }
    EXPECT_FALSE(of->error_is_set());
    delete of;
  }
}

// A wrong static table row (here: the common rows entered twice) is reported, not fatal.
TEST(SmallDb, StaticTableFaultsAreReportedNotFatal) {
  for (int kind : {0, 5, 6}) {
    OBJECT_FILE* of = vxcoff(kind);
    OFBA_VENDOR_SCN v;
    v.set_vendor_name("VX");
    of->machine_db()->of_build_tag_hash(&v);
    // The first fill must be clean, so that the OFE_INTERNAL error after the second can be put
    // down to the repeated rows. The map still holds one entry for tag 64 afterwards.
    EXPECT_FALSE(of->error_is_set());
    of->machine_db()->of_build_tag_hash(&v);
    EXPECT_EQ(of->error_code(), OFE_INTERNAL) << kind;
    EXPECT_NE(std::string(of->error_text()).find("overwriting"), std::string::npos) << of->error_text();
    EXPECT_EQ(v.tag_map().count(64), 1u);
    delete of;
  }
}

TEST(SmallDb, RelocationTypesFirstLastAndSharedNumbers) {
  // A number means something only together with the machine and the format: 5 is R_REL24 in a
  // Pellan VX-COFF file and R_OSTRA_PCR9_BR in an Ostra ELF file. Even equal names can lead to
  // different templates, as number 40 does for Maro and Tasko.
  const struct {
    int kind;
    int format;
    unsigned long number;
    const char* name;
    const char* templ;
    uint32_t flags;
  } rows[] = {
      {5, OFF_VXCOFF, 5, "R_REL24", "OFR_REL24", 0x4},
      {5, OFF_VXCOFF, 126, "R_PELLANPLUS_PDP", "OFR_PELLANPLUS_PDP", 0x4},
      {5, OFF_VXCOFF, 149, "R_QRK_ABS16", "OFR_QRK_ABS16", 0x4004},
      {7, OFF_VXCOFF, 165, "R_QRK_SP_K9", "OFR_QRK_SP_K9", 0x10004},
      {3, OFF_VXCOFF, 40, "R_PARTLS7", "OFR_MARO_PARTLS7", 0x4804},
      {3, OFF_VXCOFF, 107, "R_ABS16_OC", "OFR_ABS16_OC", 0x804},
      {3, OFF_VXCOFF, 16, "R_RELWORD", "OFR_RELWORD", 0x4004},  // Maro's row for the repeated id
      {4, OFF_VXCOFF, 40, "R_PARTLS7", "OFR_TASKO_PARTLS7", 0x4804},
      {4, OFF_VXCOFF, 45, "R_HIEXT", "OFR_HIEXT", 0x804},
      {4, OFF_VXCOFF, 16, "R_RELWORD", "OFR_RELWORD", 0x4},  // Tasko keeps the common row
      {2, OFF_ELF, 0, "R_NIVO_NONE", "OFR_NONE", 0x1004},
      {2, OFF_ELF, 4, "R_NIVO_PCR16", "OFR_PCRWORD", 0x4005},
      {2, OFF_ELF, 16, "R_NIVO_ABS_HI16", "OFR_NIVO_HI16", 0x4004},
      {2, OFF_VXCOFF, 19, "R_PCRWORD", "OFR_PCRWORD", 0x4005},
      {2, OFF_VXCOFF, 159, "R_NIVO_PCR16", "OFR_NIVO_PCR16", 0x4005},
      {2, OFF_VXCOFF, 161, "R_NIVO_REL16", "OFR_NIVO_REL16", 0x4004},
      {9, OFF_ELF, 5, "R_OSTRA_PCR9_BR", "OFR_OSTRA_PCR9_BR", 0x5},
      {9, OFF_ELF, 25, "R_OSTRA_PCR16_SLA", "OFR_OSTRA_PCR16_SLA", 0x5},
      {9, OFF_VXCOFF, 17, "R_RELLONG", "OFR_RELLONG", 0x4},
  };
  for (const auto& r : rows) {
    OBJECT_FILE* of = r.format == OFF_ELF ? elf(r.kind) : vxcoff(r.kind);
    OF_RELOC_TYPE* t = of->machine_reloc_type(r.number);
    // Adds the machine and type name to each failure message up to the end of this pass, since the
    // checks below do not print the row themselves.
    SCOPED_TRACE(std::to_string(r.kind) + " " + r.name);
    EXPECT_STREQ(t->name, r.name);
    // An ASSERT and not an EXPECT, because the next two checks read through this pointer.
    ASSERT_NE(t->templ, nullptr);
    EXPECT_STREQ(t->templ->name, r.templ);
    EXPECT_EQ(t->templ->flags, r.flags);
    EXPECT_FALSE(of->error_is_set()) << of->error_text();
    delete of;
  }
  // No ELF types where the family has none; Ostra's VX-COFF files have only the common ones.
  OBJECT_FILE* p = elf(5);
  // An unknown number still gets an entry, with a name made from the number: two hex digits in an
  // ELF file, four in a VX-COFF file.
  EXPECT_STREQ(p->machine_reloc_type(5ul)->name, "R_0x05");
  delete p;
  OBJECT_FILE* o = vxcoff(9);
  EXPECT_STREQ(o->machine_reloc_type(5ul)->name, "R_0x0005");
  delete o;
}

}  // namespace
