// Build attributes: the ISA version of the Korrin programs, ARM attributes against readelf -A, the
// records and their encoding, producer attributes and damaged sections.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/DATA_MAP/data_map.h"
#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/arm_mach.h"
#include "objfile/OBJEDIT04/elf_section.h"
#include "objfile/OBJEDIT04/of_build_attr.h"
#include "objfile/tests/of_test_util.h"

using namespace OFE;

namespace {

OBJECT_FILE* new_korrin() { return OBJECT_FILE::new_OBJECT_FILE(2, 4, 6); }

std::vector<uint8_t> bytes_of(DATA_MAP& d) {
  std::vector<uint8_t> out(d.size());
  d.seek(0);
  if (!out.empty()) d.read(out.data(), d.size());
  return out;
}

TEST(BattrIsa, KorrinProgramsReportTheirFoldersIsa) {
  std::vector<oftest::PROGRAM> programs = oftest::korrin_programs_with_isa();
  ASSERT_GE(programs.size(), 7u);
  for (const oftest::PROGRAM& p : programs) {
    SCOPED_TRACE(p.path);
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(p.path.c_str());
    ASSERT_NE(of, nullptr);
    EXPECT_TRUE(of->build_attributes_supported());
    EXPECT_TRUE(of->build_attributes_exist());
    EXPECT_EQ(of->isa_version(), p.isa);
    EXPECT_EQ(of->abi_battr_uval(4), p.isa);
    EXPECT_STRNE(of->isa_version_name(p.isa), "(unknown)");
    OF_BUILD_ATTR_TABLE* t = of->build_attributes();
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->vscnnum(), 1u);
    EXPECT_STREQ(t->vscn(0)->vendor_name(), "krxabi");
    EXPECT_EQ(t->format_version(), 'A');
    OFBA_ATTR* a = of->abi_battr(4);
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->tag()->name, "Tag_ISA");
    EXPECT_STREQ(of->vendor(), "");  // only pseudo vendors
    EXPECT_FALSE(of->error_is_set()) << of->error_text();
    delete of;
  }
}

TEST(BattrIsa, VxTag256IsUsedWithoutTheAbiTag) {
  OBJECT_FILE* of = new_korrin();
  EXPECT_EQ(of->isa_version(), 0u);
  of->vx_battr_set_uval(256, 3);
  EXPECT_EQ(of->isa_version(), 3u);
  of->abi_battr_set_uval(4, 8);
  EXPECT_EQ(of->isa_version(), 8u);
  delete of;
}

// ---------------------------------------------------------------- ARM attributes against readelf

std::vector<std::pair<std::string, std::string>> readelf_attrs(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> out;
  std::stringstream ss(oftest::run("readelf -A " + path));
  std::string line;
  while (std::getline(ss, line)) {
    if (line.rfind("  Tag_", 0) != 0) continue;
    size_t c = line.find(':');
    out.emplace_back(line.substr(2, c - 2), line.substr(c + 2));
  }
  return out;
}

// readelf's names of the ARM tags the compilers write.
const std::map<unsigned long, std::string>& arm_tag_names() {
  static const std::map<unsigned long, std::string> names = {
      {4, "Tag_CPU_raw_name"}, {5, "Tag_CPU_name"}, {6, "Tag_CPU_arch"}, {7, "Tag_CPU_arch_profile"},
      {8, "Tag_ARM_ISA_use"}, {9, "Tag_THUMB_ISA_use"}, {10, "Tag_FP_arch"}, {12, "Tag_Advanced_SIMD_arch"},
      {14, "Tag_ABI_PCS_R9_use"}, {17, "Tag_ABI_PCS_GOT_use"}, {18, "Tag_ABI_PCS_wchar_t"},
      {19, "Tag_ABI_FP_rounding"}, {20, "Tag_ABI_FP_denormal"}, {21, "Tag_ABI_FP_exceptions"},
      {22, "Tag_ABI_FP_user_exceptions"}, {23, "Tag_ABI_FP_number_model"}, {24, "Tag_ABI_align_needed"},
      {25, "Tag_ABI_align_preserved"}, {26, "Tag_ABI_enum_size"}, {27, "Tag_ABI_HardFP_use"},
      {28, "Tag_ABI_VFP_args"}, {30, "Tag_ABI_optimization_goals"}, {34, "Tag_CPU_unaligned_access"},
      {32, "Tag_compatibility"}, {36, "Tag_FP_HP_extension"}, {38, "Tag_ABI_FP_16bit_format"},
      {42, "Tag_MPextension_use"}, {44, "Tag_DIV_use"}, {46, "Tag_DSP_extension"}, {48, "Tag_MVE_arch"},
      {64, "Tag_nodefaults"}, {65, "Tag_also_compatible_with"}, {66, "Tag_T2EE_use"}, {67, "Tag_conformance"},
      {68, "Tag_Virtualization_use"},
  };
  return names;
}

TEST(BattrArm, AeabiAttributesMatchReadelf) {
  if (!oftest::have_tool("arm-none-eabi-gcc") || !oftest::have_tool("readelf")) GTEST_SKIP();
  std::string dir = oftest::temp_dir();
  std::string src = dir + "/battr.c";
  oftest::write_file(src, "float scale(float x) { return x * 1.5f; }\n");
  const char* variants[] = {"", "-mcpu=cortex-m4 -mfloat-abi=hard -mfpu=fpv4-sp-d16", "-mcpu=cortex-a9 -mthumb",
                            "-march=armv8-a -mfloat-abi=softfp -mfpu=neon-fp-armv8"};
  int n = 0;
  for (const char* v : variants) {
    std::string obj = dir + "/battr_" + std::to_string(n++) + ".o";
    int st = 0;
    oftest::run(std::string("arm-none-eabi-gcc -O1 -c ") + v + " -o " + obj + " " + src, &st);
    ASSERT_EQ(st, 0) << v;
    SCOPED_TRACE(v);
    std::vector<std::pair<std::string, std::string>> want = readelf_attrs(obj);
    ASSERT_FALSE(want.empty());
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(obj.c_str());
    ASSERT_NE(of, nullptr);
    ELF_SECTION_TABLE* t = of->ELF_api()->elf_section_table();
    ELF_SECTION* s = static_cast<ELF_SECTION*>(t->section_name(".ARM.attributes"));
    ASSERT_NE(s, nullptr);
    std::vector<uint8_t> before = bytes_of(s->raw_data_map());
    ASSERT_TRUE(of->build_attributes_exist());
    OF_BUILD_ATTR_TABLE* table = of->build_attributes();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table, s->build_attr_table_api());
    ASSERT_EQ(table->vscnnum(), 1u);
    OFBA_VENDOR_SCN* v0 = table->vscn(0);
    EXPECT_STREQ(v0->vendor_name(), "aeabi");
    ASSERT_EQ(v0->attrlistnum(), 1u);
    OFBA_ATTR_LIST* l = v0->attrlist(0);
    EXPECT_STREQ(l->tag()->name, "Tag_File");
    ASSERT_EQ(l->attrnum(), want.size());
    for (unsigned i = 0; i < l->attrnum(); ++i) {
      OFBA_ATTR* a = l->attr(i);
      ASSERT_NE(a->tag(), nullptr);
      auto name = arm_tag_names().find(a->tag()->id);
      ASSERT_NE(name, arm_tag_names().end()) << "tag " << a->tag()->id;
      EXPECT_EQ(name->second, want[i].first);
      if (a->tag()->id <= 32) {
        EXPECT_STREQ(a->tag()->name, OFBA_ARM_EABI_TAG_DB[a->tag()->id - 4].name);
      } else {  // tags the database does not name are made as they are read
        EXPECT_EQ(std::string(a->tag()->name), "Tag_0x" + [](unsigned long v) {
          char b[24];
          std::snprintf(b, sizeof b, "%lx", v);
          return std::string(b);
        }(a->tag()->id));
      }
      if (a->tag()->id == 5) {
        EXPECT_EQ("\"" + std::string(a->str()) + "\"", want[i].second);
      } else if (want[i].first == "Tag_ABI_PCS_wchar_t") {
        EXPECT_EQ(std::to_string(a->uval()), want[i].second);
      } else {
        EXPECT_EQ(a->arg_types(), OFBA_ARG_NUMBER);
        EXPECT_NE(a->uval(), 0u);
      }
      // The aeabi tags are not described with the texts of the "VX" tags of the same numbers.
      for (const char* vx_text : {"VX", "Dinkumware", "C++ Exception Support Not Needed", "C++ Exceptions Supported",
                                  "Producer Major Version + 1", "Producer Minor Version + 1",
                                  "Producer Patch Version + 1", "Marked as PRO tools"})
        EXPECT_STRNE(a->value(), vx_text) << a->tag()->name;
    }
    // Written again, the section is the same bytes.
    table->lock_build_attr_table();
    EXPECT_EQ(bytes_of(s->raw_data_map()), before);
    delete of;
  }
}

std::vector<std::pair<int, std::string>> handled;
void collect(OBJECT_FILE*, int code, const char* text) { handled.emplace_back(code, text); }

// An attribute added with a tag number the vendor's table lacks has no encoding: the save fails, the
// file's error handler hears why, nothing is printed, and the destination keeps its bytes. With a
// tag the table knows, the same attribute is written and readelf -A shows it. Both byte orders.
TEST(BattrArm, AnAttributeWithoutATagFailsTheSaveOneWithATagIsWritten) {
  struct CASE {
    const char* label;
    const char* options;
  } cases[] = {{"battr_le.o", ""}, {"battr_be.o", "-mbig-endian "}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.label);
    std::string obj = oftest::built_input(c.label, "arm-none-eabi-gcc",
                                          std::string("arm-none-eabi-gcc -O1 -c ") + c.options + "-o $OUT battr.c",
                                          {{"battr.c", "int twice(int x) { return 2 * x; }\n"}});
    if (obj.empty()) GTEST_SKIP() << "arm-none-eabi-gcc missing";
    auto add_attribute = [&obj](unsigned long tag, OBJECT_FILE** of) {
      *of = OBJECT_FILE::new_OBJECT_FILE(obj.c_str(), collect);
      ASSERT_NE(*of, nullptr);
      OF_BUILD_ATTR_TABLE* table = (*of)->build_attributes();
      ASSERT_NE(table, nullptr);
      OFBA_VENDOR_SCN* aeabi = table->vscn_name("aeabi");
      ASSERT_NE(aeabi, nullptr);
      OFBA_ATTR* a = aeabi->attrlist(0)->new_attr();
      a->set_tag(tag);
      a->set_uval(1);
    };
    std::string dest = oftest::temp_dir() + "/untagged_" + c.label;
    oftest::run("cp " + obj + " " + dest + " && chmod u+w " + dest);
    std::string bytes = oftest::read_file(dest);
    OBJECT_FILE* of = nullptr;
    // A number no file of the process carries: tags read from files join the vendor's table.
    add_attribute(98, &of);
    ASSERT_NE(of, nullptr);
    handled.clear();
    testing::internal::CaptureStderr();
    EXPECT_NE(of->save_obj(dest.c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_FALSE(handled.empty());
    EXPECT_EQ(handled[0].first, OFE_ILLEGAL);
    EXPECT_NE(handled[0].second.find("of vendor \"aeabi\" has no tag the vendor knows"), std::string::npos)
        << handled[0].second;
    EXPECT_EQ(oftest::read_file(dest), bytes);
    // The attribute taken out again, the model saves as the file with no edit: the refusal changed
    // nothing of it.
    OFBA_ATTR_LIST* list = of->build_attributes()->vscn_name("aeabi")->attrlist(0);
    list->delete_attr(list->attrnum() - 1);
    EXPECT_EQ(oftest::undone_edit_saves_as_input(of, obj, std::string("untagged_back_") + c.label), "");
    delete of;
    // Tag_ABI_PCS_RW_data, which the compiler did not write.
    add_attribute(15, &of);
    ASSERT_NE(of, nullptr);
    ASSERT_EQ(of->save_obj(dest.c_str()), 0) << of->error_text();
    delete of;
    EXPECT_NE(oftest::run("readelf -A " + dest).find("Tag_ABI_PCS_RW_data: PC-relative"), std::string::npos)
        << oftest::run("readelf -A " + dest);
    EXPECT_EQ(oftest::readelf_complaints(dest), std::vector<std::string>());
  }
}

// ---------------------------------------------------------------- records and encoding

TEST(BattrRecords, WritesTagsInOrderZeroValuesIncluded) {
  OBJECT_FILE* of = new_korrin();
  OF_BUILD_ATTR_TABLE* t = of->build_attributes();
  ASSERT_NE(t, nullptr);
  OFBA_VENDOR_SCN* v = t->new_vscn("VX");
  OFBA_ATTR_LIST* l = v->new_attrlist();
  EXPECT_STREQ(l->tag()->name, "Tag_File");
  OFBA_ATTR* a6 = l->new_attr();
  a6->set_tag(6ul);
  a6->set_uval(0);
  OFBA_ATTR* a5 = l->new_attr();
  a5->set_tag(5ul);
  a5->set_str("x");
  OFBA_ATTR* a4 = l->new_attr();
  a4->set_tag(4ul);
  a4->set_uval(1);
  EXPECT_EQ(a4->uval(), 1u);
  EXPECT_FALSE(l->sorted());
  ASSERT_EQ(t->lock_build_attr_table(), 0);
  ELF_SECTION* s = static_cast<ELF_SECTION*>(of->section_table()->section(of->ELF_api()->battr_section_id()));
  // An explicit zero is written like any other value.
  std::vector<uint8_t> want = {'A', 16, 0, 0, 0, 'V', 'X', 0, 1, 8, 0, 0, 0, 4, 1, 5, 'x', 0, 6, 0};
  // The list size counts the tag, the size field and the attributes; the vendor length its own 4 bytes.
  want[1] = static_cast<uint8_t>(want.size() - 1);
  want[9] = static_cast<uint8_t>(want.size() - 8);
  EXPECT_EQ(bytes_of(s->raw_data_map()), want);
  EXPECT_TRUE(l->sorted());
  EXPECT_EQ(l->attr(0)->tag()->id, 4u);
  EXPECT_EQ(l->attr(2)->id(), 2u);
  // The section's name is the machine's.
  EXPECT_STREQ(s->name(), ".krxabi.attributes");
  delete of;
}

TEST(BattrRecords, ScopesIndexMapsAndOutOfRangeAccess) {
  OBJECT_FILE* of = new_korrin();
  OF_BUILD_ATTR_TABLE* t = of->build_attributes();
  OFBA_VENDOR_SCN* v = t->new_vscn("VX");
  OFBA_ATTR_LIST* file = v->new_attrlist();
  EXPECT_EQ(file->scnnum(), 0u);
  EXPECT_STREQ(of->error_text(), "cannot access section indexes in a Tag_File attribute list");
  of->clear_error();
  EXPECT_EQ(file->symnum(), 0u);
  EXPECT_STREQ(of->error_text(), "cannot access symbol indexes in a Tag_File attribute list");
  OFBA_ATTR_LIST* scn = v->new_attrlist();
  scn->set_tag(OFBA_TAG_SECTION);
  scn->add_idx_map(5);
  scn->add_idx_map(6);
  scn->add_idx_map(9);
  EXPECT_EQ(scn->idx_map(5), 0u);
  scn->update_idx_map(5, 9);
  EXPECT_EQ(scn->idx_map_num(), 3u);
  EXPECT_EQ(scn->scnnum(), 3u);
  EXPECT_EQ(scn->attr(scn->attrnum()), nullptr);
  EXPECT_EQ(v->attrlist(v->attrlistnum()), nullptr);
  // Section 5 deleted, 6 becomes 0 (dropped too), 9 becomes 4.
  RECORD_MAP<unsigned long> map;
  for (unsigned i = 0; i < 10; ++i) map[i] = i;
  map[5] = ~0ul;
  map[6] = 0;
  map[9] = 4;
  t->update_section_refs(map);
  ASSERT_EQ(scn->idx_map_num(), 1u);
  EXPECT_EQ(scn->idx_map(0), 4u);
  // Symbol lists follow symbol renumbering the same way; section lists ignore it.
  OFBA_ATTR_LIST* sym = v->new_attrlist();
  sym->set_tag(OFBA_TAG_SYMBOL);
  sym->add_idx_map(2);
  sym->add_idx_map(3);
  map[2] = 7;
  map[3] = ~0ul;
  t->update_symbol_refs(map);
  ASSERT_EQ(sym->symnum(), 1u);
  EXPECT_EQ(sym->idx_map(0), 7u);
  EXPECT_EQ(scn->idx_map(0), 4u);
  // A new attribute: no tag, 0 and "".
  OFBA_ATTR* a = file->new_attr();
  EXPECT_EQ(a->tag(), nullptr);
  EXPECT_EQ(a->uval(), 0u);
  EXPECT_STREQ(a->str(), "");
  a->set_str(nullptr);
  EXPECT_STREQ(a->str(), "");
  delete of;
}

TEST(BattrRecords, SameVendorSharesTagTablePerMachine) {
  OBJECT_FILE* k1 = new_korrin();
  OBJECT_FILE* k2 = new_korrin();
  OBJECT_FILE* other = OBJECT_FILE::new_OBJECT_FILE(2, 4, 0);  // a machine without a database of its own
  ELF_SECTION* s2 = static_cast<ELF_SECTION*>(other->section_table()->new_section("attrs"));
  ELF_BUILD_ATTR_TABLE t3(s2);
  OFBA_VENDOR_SCN* a = k1->build_attributes()->new_vscn("VX");
  OFBA_VENDOR_SCN* b = k2->build_attributes()->new_vscn("VX");
  OFBA_VENDOR_SCN* c = t3.new_vscn("VX");
  EXPECT_EQ(&a->tag_map(), &b->tag_map());
  EXPECT_NE(&a->tag_map(), &c->tag_map());
  EXPECT_STREQ(a->tag(256)->name, "Tag_ISA");
  EXPECT_EQ(c->tag(256), nullptr);
  EXPECT_STREQ(c->tag(5)->name, "Tag_Producer_Name");
  EXPECT_STREQ(a->tag_name("Tag_ISA")->name, "Tag_ISA");
  delete k1;
  delete k2;
  delete other;
}

TEST(BattrRecords, ProducerAttributesRoundTrip) {
  OBJECT_FILE* of = new_korrin();
  unsigned long v = 99;
  EXPECT_FALSE(of->producer_major_version(&v));
  of->set_producer("kcc", 7, 2, 0);
  EXPECT_STREQ(of->producer_name(), "kcc");
  ASSERT_TRUE(of->producer_major_version(&v));
  EXPECT_EQ(v, 7u);
  ASSERT_TRUE(of->producer_minor_version(&v));
  EXPECT_EQ(v, 2u);
  ASSERT_TRUE(of->producer_patch_version(&v));
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(of->vx_battr_uval(8), 8u);
  EXPECT_EQ(of->vx_battr_uval(10), 3u);
  EXPECT_EQ(of->vx_battr_uval(12), 1u);
  // Number-only and text-only tags answer nothing for the other kind of value.
  EXPECT_STREQ(of->vx_battr_str(8), "");
  EXPECT_EQ(of->vx_battr_uval(5), 0u);
  of->vx_battr_set_uval(8, 0);
  EXPECT_FALSE(of->producer_major_version(&v));
  delete of;
}

TEST(BattrRecords, UnsupportedMachineHasNoAttributes) {
  OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(2, 4, 0);  // a machine without a database of its own
  EXPECT_FALSE(of->build_attributes_supported());
  EXPECT_EQ(of->battr("VX", 5), nullptr);
  EXPECT_EQ(of->battr_create("VX", 5), nullptr);
  EXPECT_STREQ(of->producer_name(), "");
  unsigned long v = 0;
  EXPECT_FALSE(of->producer_major_version(&v));
  unsigned n = of->section_table()->scnnum();
  of->set_producer("x", 1, 2, 3);
  EXPECT_EQ(of->section_table()->scnnum(), n);
  delete of;
}

// ---------------------------------------------------------------- reading

// A table read from the given bytes, in a file that was read from disk.
struct DISK_TABLE {
  OBJECT_FILE* of;
  DATA_MAP data;
  OF_BUILD_ATTR_TABLE* table;
  int result;
  explicit DISK_TABLE(const std::vector<uint8_t>& bytes) {
    std::vector<oftest::PROGRAM> programs = oftest::korrin_programs_with_isa();
    of = programs.empty() ? nullptr : OBJECT_FILE::new_OBJECT_FILE(programs[0].path.c_str());
    data.write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    table = of ? new OF_BUILD_ATTR_TABLE(of, &data) : nullptr;
    result = table ? table->load() : 0;
  }
  ~DISK_TABLE() {
    delete table;
    delete of;
  }
};

TEST(BattrLoad, UnknownTagsFollowThePseudoVendorRule) {
  // aeabi: tag 71 (odd, string) and 70 (even, number), both above 63: understood.
  std::vector<uint8_t> b = {'A', 0, 0, 0, 0, 'a', 'e', 'a', 'b', 'i', 0, 1, 0, 0, 0, 0, 71, 'h', 'i', 0, 70, 9};
  b[1] = static_cast<uint8_t>(b.size() - 1);
  b[12] = static_cast<uint8_t>(b.size() - 11);
  DISK_TABLE d(b);
  ASSERT_NE(d.table, nullptr);
  EXPECT_EQ(d.result, 0);
  OFBA_ATTR_LIST* l = d.table->vscn(0)->attrlist(0);
  ASSERT_EQ(l->attrnum(), 2u);
  EXPECT_STREQ(l->attr(0)->tag()->name, "Tag_0x47");
  EXPECT_STREQ(l->attr(0)->str(), "hi");
  EXPECT_STREQ(l->attr(1)->tag()->name, "Tag_0x46");
  EXPECT_EQ(l->attr(1)->uval(), 9u);
  // A compatibility tag (below 64) read by the rule makes the table partly understood.
  std::vector<uint8_t> c = b;
  c[16] = 41;
  DISK_TABLE e(c);
  EXPECT_EQ(e.result, -1);
  EXPECT_STREQ(e.table->vscn(0)->attrlist(0)->attr(0)->str(), "hi");
}

TEST(BattrLoad, UnknownVendorTagsEndTheList) {
  std::vector<uint8_t> b = {'A', 0, 0, 0, 0, 'g', 'n', 'u', 0, 1, 0, 0, 0, 0, 4, 5, 6};
  b[1] = static_cast<uint8_t>(b.size() - 1);
  b[10] = static_cast<uint8_t>(b.size() - 9);
  DISK_TABLE d(b);
  ASSERT_NE(d.table, nullptr);
  EXPECT_EQ(d.result, -1);
  EXPECT_EQ(d.table->vscn(0)->attrlist(0)->attrnum(), 1u);
}

TEST(BattrLoad, DamagedSectionsGiveErrorsNotCrashes) {
  std::vector<uint8_t> good = {'A', 0x12, 0, 0, 0, 'k', 'r', 'x', 'a', 'b', 'i', 0, 1, 7, 0, 0, 0, 4, 6};
  {
    DISK_TABLE d(good);
    ASSERT_NE(d.table, nullptr);
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.table->attr_file_tag("krxabi", 4)->uval(), 6u);
  }
  // Lengths of 0, past the end and inside the name; list sizes of 0 and past the vendor's end;
  // a name without its NUL; a ULEB128 that runs off the end.
  std::vector<std::vector<uint8_t>> bad = {
      {'A', 0, 0, 0, 0, 'k'},
      {'A', 0xff, 0xff, 0, 0, 'k', 'r', 'x', 0},
      {'A', 6, 0, 0, 0, 'k', 'r', 'x', 'a', 'b', 'i', 0},
      {'A', 0x12, 0, 0, 0, 'k', 'r', 'x', 'a', 'b', 'i', 0, 1, 0, 0, 0, 0, 4, 6},
      {'A', 0x12, 0, 0, 0, 'k', 'r', 'x', 'a', 'b', 'i', 0, 1, 0x70, 0, 0, 0, 4, 6},
      {'A', 0x12, 0, 0, 0, 'k', 'r', 'x', 'a', 'b', 'i', 'x', 'y', 'z', 'w', 'v', 'u', 't', 's'},
      {'A', 0x12, 0, 0, 0, 'k', 'r', 'x', 'a', 'b', 'i', 0, 1, 7, 0, 0, 0, 0x84, 0x86},
      {'A', 0x12, 0, 0, 0, 'k', 'r', 'x', 'a', 'b', 'i', 0, 9, 7, 0, 0, 0, 4, 6},
      {'A'},
  };
  for (size_t i = 0; i < bad.size(); ++i) {
    SCOPED_TRACE(i);
    DISK_TABLE d(bad[i]);
    ASSERT_NE(d.table, nullptr);
    EXPECT_EQ(d.data.tell() >= d.data.size() || d.result != 0, true);
  }
  // Every cut and every single-byte change of a good section reads without a crash or a hang.
  for (size_t n = 0; n < good.size(); ++n) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + n);
    DISK_TABLE d(cut);
  }
  for (size_t i = 0; i < good.size(); ++i)
    for (int v : {0, 1, 0x7f, 0x80, 0xff}) {
      std::vector<uint8_t> m = good;
      m[i] = static_cast<uint8_t>(v);
      DISK_TABLE d(m);
    }
}

}  // namespace
