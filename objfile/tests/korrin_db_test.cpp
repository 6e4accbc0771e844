// The Korrin machine database and the relocation-type registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "objfile/OBJEDIT04/dyn_db.h"
#include "objfile/OBJEDIT04/dyn_table.h"
#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/elf_strtab.h"
#include "objfile/OBJEDIT04/elf_symbol.h"
#include "objfile/OBJEDIT04/elf_section.h"
#include "objfile/OBJEDIT04/korrin_mach.h"
#include "objfile/OBJEDIT04/object_file.h"
#include "objfile/tests/of_test_util.h"

using namespace OFE;

namespace {
// Format 2 is ELF and format version 4 stands for ELF version 1. The caller owns the object
// returned and ends each test by deleting it.
OBJECT_FILE* new_elf(int machine) { return OBJECT_FILE::new_OBJECT_FILE(2, 4, machine); }
}  // namespace

// The answers fixed by the machine come first, then those that depend on the ISA version, which
// stays 0 until build attributes or set_isa_version supply one.
TEST(KorrinDb, FixedAnswersAndIsaNames) {
  OBJECT_FILE* of = new_elf(6);
  // The cast checks that machine 6 really selects the Korrin database and not just the base class.
  // The test has to stop on null because db is dereferenced from here on.
  KORRIN_MACHINE_DB* db = dynamic_cast<KORRIN_MACHINE_DB*>(of->machine_db());
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->machine(), 6);
  EXPECT_EQ(db->vxcoff_magic(), 0x99);
  EXPECT_EQ(db->elf_magic(), 140);
  EXPECT_EQ(db->seg_attr_p_type(), 0x70000000u);
  EXPECT_STREQ(db->ofba_abi_scn_name(), "krxabi");
  EXPECT_TRUE(of->build_attributes_supported());
  // The index is the ISA version. Versions 2 and 3 share a name, as do 5 and 6, so a name cannot
  // be turned back into a version. Entry 11 lies one past the last known version, 10, and must
  // fall back to "(unknown)".
  const char* names[] = {"(unknown)", "K1000", "K5000", "K5000", "K5000+", "K3000", "K3000",
                         "K3000+",    "K7000", "Krx - Dornet", "K9000", "(unknown)"};
  EXPECT_EQ(db->isa_version(), 0u);  // no build attributes
  for (unsigned v = 1; v <= 11; ++v) EXPECT_STREQ(db->isa_version_name(v), names[v]) << v;
  // Version 0 asks for the name of the file's own version. That is still 0 here, so the answer is
  // "(unknown)"; once the version is set to 4, the same call gives "K5000+".
  EXPECT_STREQ(db->isa_version_name(0), "(unknown)");
  db->set_isa_version(4, true);
  EXPECT_EQ(db->isa_version(), 4u);
  EXPECT_STREQ(db->isa_version_name(0), "K5000+");
  delete of;
}

// These are the answers for a file without build attributes, followed by the texts for single
// attribute values. A value outside a table still yields a text, as the alignment value 5 does.
TEST(KorrinDb, ValueTextsAndFallbacks) {
  OBJECT_FILE* of = new_elf(6);
  KORRIN_MACHINE_DB* db = static_cast<KORRIN_MACHINE_DB*>(of->machine_db());
  EXPECT_EQ(db->abi_version(), 2u);
  EXPECT_EQ(db->long_precision_bits(), 0u);
  EXPECT_STREQ(db->abi_version_name(0), "EABI");
  EXPECT_STREQ(db->stack_align_needed_name(0), "Code requires 8-byte stack alignment at all function boundaries");
  EXPECT_STREQ(db->stack_align_needed_name(1), "Code requires 16-byte stack alignment at all function boundaries");
  EXPECT_STREQ(db->pic_name(1), "Position Indendependent Code");
  EXPECT_STREQ(db->pid_name(2), "far Position Independent Data");
  EXPECT_STREQ(db->wchar_t_size_name(9), "wchar_t is not used");
  EXPECT_STREQ(db->array_object_alignment_name(5), "invalid attribute value");
  EXPECT_STREQ(db->dsbt_name(0), "DSBT addressing NOT used");
  // With no index given the answer is -2, which keeps an unset index apart from a real index 0.
  EXPECT_EQ(db->dsbt_index(), -2);
  EXPECT_EQ(db->dsbt_size(), 0u);
  // A tag is described by its number, name and vendor. The same number can mean different things
  // under different vendors, so both have to be filled in for the lookups below.
  const OFBA_TAG vx_major{8, "Tag_Producer_VMajor", "VX"};
  const OFBA_TAG vx_pro{64, "Tag_Marked_Pro", "VX"};
  const OFBA_TAG krx_pic{16, "Tag_ABI_PIC", "krxabi"};
  const OFBA_TAG cpu_arch{2, "Tag_CPU_arch", ""};
  OFBA_AVAL v0, v1, v7;
  v1.uval = 1;
  v7.uval = 7;
  const char* text = nullptr;
  EXPECT_TRUE(db->of_tag_value(&vx_major, &v0, &text));
  EXPECT_STREQ(text, "Unknown");
  // The attribute holds the major version plus one, as its text says: a stored 7 means major
  // version 6. The text explains this encoding and does not contain the number.
  EXPECT_TRUE(db->of_tag_value(&vx_major, &v7, &text));
  EXPECT_STREQ(text, "Producer Major Version + 1");
  EXPECT_TRUE(db->of_tag_value(&vx_pro, &v1, &text));
  EXPECT_STREQ(text, "Marked as PRO tools");
  EXPECT_TRUE(db->of_tag_value(&krx_pic, &v1, &text));
  EXPECT_STREQ(text, "Position Indendependent Code");
  EXPECT_TRUE(db->of_tag_value(&cpu_arch, &v1, &text));
  EXPECT_STREQ(text, "DEPRECATED OFBA_KRXABI_Tag_CPU_arch");
  // It starts at 0 so that a first call which returns true without writing its result fails the
  // comparison.
  unsigned types = 0;
  EXPECT_TRUE(db->ofba_arg_types(&cpu_arch, &types));
  EXPECT_EQ(types, 3u);
  EXPECT_TRUE(db->ofba_arg_types(&vx_major, &types));
  EXPECT_EQ(types, 3u);
  delete of;
}

// The database picks the tag table by the subsection's vendor name, so the name must be set before
// of_build_tag_hash is called.
TEST(KorrinDb, TagTablesFillVendorSubsections) {
  OBJECT_FILE* of = new_elf(6);
  OFBA_VENDOR_SCN vx, krx, other;
  vx.set_vendor_name("VX");
  krx.set_vendor_name("krxabi");
  other.set_vendor_name("gnu");
  of->machine_db()->of_build_tag_hash(&vx);
  of->machine_db()->of_build_tag_hash(&krx);
  EXPECT_EQ(vx.tag_map().size(), 7u + 9u);
  // The map is keyed by tag number and not by position, so 256 is a valid key although the map has
  // only 16 entries.
  EXPECT_STREQ(vx.tag_map()[256]->name, "Tag_ISA");
  EXPECT_STREQ(vx.tag_map()[4]->name, "Tag_RTS_Vendor");
  EXPECT_EQ(krx.tag_map().size(), 9u);
  EXPECT_STREQ(krx.tag_map()[20]->name, "Tag_ABI_array_object_align_expected");
  // A vendor the database does not know is a warning of the file, printed nowhere.
  testing::internal::CaptureStderr();
  of->machine_db()->of_build_tag_hash(&other);
  // Fetching the captured text also ends the capture, so it has to be paired with the
  // CaptureStderr above. The warning must appear only in the file's error state, checked next.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(of->error_code(), OFE_WARNING);
  EXPECT_STREQ(of->error_text(), "INTERNAL WARNING: unhandled vendor section: 'gnu'");
  EXPECT_TRUE(other.tag_map().empty());
  // The base database has no Korrin vendor table: the vendor name that gave 9 tags above leaves
  // the map empty here.
  OF_MACHINE_DB plain(of);
  OFBA_VENDOR_SCN plain_krx;
  plain_krx.set_vendor_name("krxabi");
  plain.of_build_tag_hash(&plain_krx);
  EXPECT_TRUE(plain_krx.tag_map().empty());
  delete of;
}

// The check reports through the file's error state, so the accepted tags are tried first and must
// leave no error before the refused one is tried.
TEST(KorrinDb, InvalidTagIsReportedAndTheProgramGoesOn) {
  OBJECT_FILE* of = new_elf(6);
  of->machine_db()->ofba_tag_valid_in_section("VX", 5);
  of->machine_db()->ofba_tag_valid_in_section("krxabi", 4);
  EXPECT_FALSE(of->error_is_set());
  // Having a name does not make a tag valid. Tag 4 is in the VX map of the test above, yet it is
  // refused for VX, while the same number is accepted for krxabi.
  of->machine_db()->ofba_tag_valid_in_section("VX", 4);
  ASSERT_TRUE(of->error_is_set());
  EXPECT_EQ(of->error_code(), OFE_ILLEGAL);
  // Only part of the message is searched for, so any text around it may change without breaking
  // the test.
  EXPECT_NE(std::string(of->error_text()).find("invalid tag with id 4 requested from section VX"), std::string::npos)
      << of->error_text();
  delete of;
}

TEST(KorrinDb, ElfNamesAndSpecialSections) {
  OBJECT_FILE* of = new_elf(6);
  ELF_SECTION_TABLE* t = of->ELF_api()->elf_section_table();
  OF_MACHINE_DB* db = of->machine_db();
  const char* out = nullptr;
  EXPECT_TRUE(db->elf_sh_type_name(nullptr, 0x70000003, &out));
  EXPECT_STREQ(out, "SHT_KORRIN_ATTRIBUTES");
  EXPECT_TRUE(db->elf_sh_type_name(nullptr, 0x7f000004, &out));
  EXPECT_STREQ(out, "SHT_VX_PHATTRS");
  // A failed lookup must also set the output to null. Otherwise out would still point to the name
  // found by the call before.
  EXPECT_FALSE(db->elf_sh_type_name(nullptr, 0x7f000005, &out));
  EXPECT_EQ(out, nullptr);
  EXPECT_TRUE(db->elf_p_type_name(nullptr, 0x70000000, &out));
  EXPECT_STREQ(out, "PT_KORRIN_PHATTR");
  // The section's name alone decides its initial type and flags. In ELF terms .far becomes
  // SHT_NOBITS (8), writable and allocated (0x1 + 0x2 = 0x3).
  ELF_SECTION* far = static_cast<ELF_SECTION*>(t->new_section(".far"));
  EXPECT_EQ(far->type(), 8u);
  EXPECT_EQ(far->flags(), 0x3u);
  ELF_SECTION* exidx = static_cast<ELF_SECTION*>(t->new_section(".krxabi.exidx"));
  EXPECT_EQ(exidx->type(), 0x70000001u);
  EXPECT_EQ(exidx->section_header().sh_entsize, 8u);
  // 0x82 is SHF_ALLOC (0x2) plus SHF_LINK_ORDER (0x80). The second flag ties the index table to
  // the code section named by its sh_link.
  EXPECT_EQ(exidx->flags(), 0x82u);
  // This name is replaced on creation by .krxabi.attributes, so the section gets the Korrin
  // attribute type. Creating it is enough for the file to report that build attributes exist.
  ELF_SECTION* battr = static_cast<ELF_SECTION*>(t->new_section("__VX_build_attributes"));
  EXPECT_STREQ(battr->name(), ".krxabi.attributes");
  EXPECT_EQ(battr->type(), 0x70000003u);
  EXPECT_STREQ(battr->sh_type_name(battr->type()), "SHT_KORRIN_ATTRIBUTES");
  EXPECT_TRUE(of->build_attributes_exist());
  delete of;
}

// The sections are numbered 1 to 6 in order of creation. Removing 2 and 5 shifts the later ones,
// and links held as numbers have to be rewritten to match.
TEST(KorrinDb, UnwindLinkFollowsRenumbering) {
  OBJECT_FILE* of = new_elf(6);
  ELF_SECTION_TABLE* t = of->ELF_api()->elf_section_table();
  t->new_section(".text");                                              // 1
  t->new_section(".data");                                              // 2
  ELF_SECTION* code = static_cast<ELF_SECTION*>(t->new_section(".text.f"));  // 3
  ELF_SECTION* exidx = static_cast<ELF_SECTION*>(t->new_section(".krxabi.exidx"));
  // The link stores the number 3, not a pointer, so it would name the wrong section after the
  // purge if it were not updated.
  exidx->set_sh_link(code->id());
  ELF_SECTION* gone = static_cast<ELF_SECTION*>(t->new_section(".text.g"));
  ELF_SECTION* exidx2 = static_cast<ELF_SECTION*>(t->new_section(".krxabi.exidx.g"));
  exidx2->set_sh_link(gone->id());
  t->delete_section(2);
  t->delete_section(gone->id());
  // One purge has to close both gaps. The pointers gone and exidx2 belong to removed sections and
  // are not used after this call.
  t->purge_deleted_sections();
  EXPECT_EQ(code->id(), 2u);
  EXPECT_EQ(exidx->sh_link(), 2u);
  // The index of the deleted code (it is ordered by it) left the file with it.
  EXPECT_EQ(t->section_name(".krxabi.exidx.g"), nullptr);
  // The count includes the null section: null, .text, .text.f and .krxabi.exidx make 4.
  EXPECT_EQ(t->scnnum(), 4u);
  delete of;
}

// Types can be found by machine number, by machine name, or by the number or name of the
// machine-independent template. An unknown key gives an R_INVALID entry or a placeholder, not
// null.
TEST(RelocTypes, KorrinElfTypesAndPlaceholders) {
  OBJECT_FILE* a = new_elf(6);
  OBJECT_FILE* b = new_elf(6);
  // Two files for the same machine share one registry, so a pointer obtained through one file can
  // be compared with a pointer from the other.
  EXPECT_EQ(a->machine_reltypes(), b->machine_reltypes());
  OF_RELOC_TYPE* abs32 = a->machine_reloc_type(1ul);
  EXPECT_STREQ(abs32->name, "R_KORRIN_ABS32");
  ASSERT_NE(abs32->templ, nullptr);
  EXPECT_STREQ(abs32->templ->name, "OFR_RELLONG");
  EXPECT_STREQ(a->machine_reloc_type(4ul)->templ->name, "OFR_KRNPCR21");
  EXPECT_EQ(a->machine_reloc_type(4ul)->templ->scale, 2u);
  EXPECT_STREQ(a->reloc_type(0x806ul)->name, "R_KORRIN_ABS_H16");
  EXPECT_STREQ(a->reloc_type("OFR_KRN_COPY")->name, "R_KORRIN_COPY");
  EXPECT_STREQ(a->machine_reloc_type("R_KORRIN_NOCMP")->templ->name, "OFR_KRNNOCMP");
  EXPECT_STREQ(a->machine_reloc_type("R_NOTHING")->name, "R_INVALID");
  // An unknown machine number gets a placeholder named after it in hex. It is kept in the shared
  // registry, so b receives the same object, and no error is recorded.
  OF_RELOC_TYPE* ph = a->machine_reloc_type(0x5aul);
  EXPECT_STREQ(ph->name, "R_0x5a");
  EXPECT_EQ(b->machine_reloc_type(0x5aul), ph);
  EXPECT_FALSE(a->error_is_set());
  // An unknown template number is handled differently from an unknown machine number: it gives
  // R_INVALID and a warning. The message prints the number in decimal, 0x9999 being 39321.
  EXPECT_STREQ(a->reloc_type(0x9999ul)->name, "R_INVALID");
  EXPECT_EQ(a->error_code(), OFE::OFE_WARNING);
  EXPECT_STREQ(a->error_text(), "relocation template 39321 not found; returning OFR_INVALID");
  a->remap_reloc_type(0x9999, 0x806);  // unknown: nothing happens
  // After this, a lookup of template 0x805 gives the type that belongs to 0x806.
  a->remap_reloc_type(0x805, 0x806);
  EXPECT_STREQ(a->reloc_type(0x805ul)->templ->name, "OFR_KRNHI16");
  OBJECT_FILE* plain = new_elf(0);
  EXPECT_NE(plain->machine_reltypes(), a->machine_reltypes());
  EXPECT_TRUE(plain->machine_reltypes()->by_number.empty());
  delete a;
  delete b;
  delete plain;
}

// A generated Korrin dynamic section: the DSBT entries when the file uses DSBT addressing (base at
// the .dsbt section, the index given), the global-symbol entries of a bare-metal file (G local
// symbols and the lowest string offset of the others); their names in the tag vocabulary.
TEST(KorrinDb, DynamicEntriesOfGeneratedFiles) {
  for (bool baremetal : {false, true}) {
    SCOPED_TRACE(baremetal);
    OBJECT_FILE* of = new_elf(6);
    ELF_FILE* ef = of->ELF_api();
    ef->set_file_type(3);
    // The OS/ABI value 0x40 is the Korrin EABI one. It alone makes the difference between the two
    // passes of the loop.
    if (baremetal) ef->set_ei_osabi(0x40);
    of->abi_battr_set_uval(12, 1);  // Tag_ABI_DSBT: DSBT addressing used
    auto* db = static_cast<KORRIN_MACHINE_DB*>(of->machine_db());
    db->set_dsbt_index(3);
    ELF_SECTION* dsbt = static_cast<ELF_SECTION*>(ef->elf_section_table()->new_section(".dsbt"));
    // This address is what the DSBT base entry must hold in the saved file, so it is set before
    // saving.
    dsbt->set_run_addr(0x9000);
    dsbt->set_size(16);
    ELF_DYNAMIC_DB* dyn = ef->dynamic_db();
    ASSERT_NE(dyn, nullptr);
    dyn->add_needed_lib("libc.so");
    ELF_SYMBOL_TABLE* syms = ef->elf_section_table()->elf_section(
        static_cast<unsigned>(dyn->symbol_table_section()->id()))->symbol_table_api();
    // The local symbol is created first, and the globals out of alphabetical order, so the lowest
    // string offset cannot be assumed to belong to a particular one.
    for (const char* name : {"local_one", "global_b", "global_a"}) {
      OF_SYMBOL* s = syms->new_symbol();
      s->set_name(name);
      // The model's binding codes are not the ELF ones: here 1 is local and 2 is global, while ELF
      // uses 0 and 1.
      s->set_binding(name[0] == 'l' ? 1 : 2);
    }
    std::string out = oftest::temp_dir() + "/korrin_dyn" + std::to_string(baremetal) + ".so";
    ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
    // The file is released and read back from disk, so the checks below see what was written and
    // not what was left in memory.
    delete of;

    of = OBJECT_FILE::new_OBJECT_FILE(out.c_str());
    ASSERT_NE(of, nullptr);
    // (A file made in memory has no program headers: its sections are read by name.)
    ELF_SECTION_TABLE* st = of->ELF_api()->elf_section_table();
    ELF_SECTION* dsec = static_cast<ELF_SECTION*>(st->section_name(".dynamic"));
    ASSERT_NE(dsec, nullptr);
    ELF_DYNAMIC_TABLE* t = dsec->dynamic_table_api();
    ASSERT_NE(t, nullptr);
    // Entries are keyed by tag, so if a tag occurs more than once, the last entry wins. That is
    // enough for the Korrin tags looked up here.
    std::map<uint32_t, std::pair<std::string, uint32_t>> seen;
    for (uint32_t i = 0; i < t->dynnum(); ++i)
      if (ELF_DYNAMIC* d = t->dynamic(i))
        seen[static_cast<uint32_t>(d->tag())] = {d->tag_info()->d_tag_name, d->record().d_un.d_val};
    EXPECT_EQ(seen[DT_KORRIN_DSBT_BASE], std::make_pair(std::string("DT_KORRIN_DSBT_BASE"), 0x9000u));
    EXPECT_EQ(seen[DT_KORRIN_DSBT_SIZE].first, "DT_KORRIN_DSBT_SIZE");
    EXPECT_EQ(seen[DT_KORRIN_DSBT_INDEX], std::make_pair(std::string("DT_KORRIN_DSBT_INDEX"), 3u));
    // The count has to come before any subscript with this tag, because operator[] would insert an
    // empty entry and make the tag look present.
    EXPECT_EQ(seen.count(DT_KORRIN_GSYM_OFFSET), baremetal ? 1u : 0u);
    if (baremetal) {
      // The null symbol and local_one are local: G = 2, entries of 16 bytes.
      EXPECT_EQ(seen[DT_KORRIN_GSYM_OFFSET], std::make_pair(std::string("DT_KORRIN_GSYM_OFFSET"), 32u));
      ELF_SYMBOL_TABLE* reread = static_cast<ELF_SECTION*>(st->section_name(".dynsym"))->symbol_table_api();
      uint32_t a = reread->elf_symbol_name("global_a")->sym().st_name;
      uint32_t b = reread->elf_symbol_name("global_b")->sym().st_name;
      // The string offsets are read from the saved symbol table, so the check does not depend on
      // the order in which the names were stored.
      EXPECT_EQ(seen[DT_KORRIN_GSTR_OFFSET].second, std::min(a, b));
    }
    delete of;
  }
}
