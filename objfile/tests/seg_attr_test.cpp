// Segment attributes: reading the attribute section of a written file, tag descriptions, the lock
// step's compaction and the removal of an empty attribute section with its segment.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/DATA_MAP/data_map.h"
#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/elf_section.h"
#include "objfile/OBJEDIT04/elf_segment.h"
#include "objfile/OBJEDIT04/seg_attr.h"
#include "objfile/tests/of_test_util.h"

using namespace OFE;

namespace {

constexpr uint32_t PT_VX_SEG_ATTR = 0x70000000;  // the Korrin machine's attribute segment

// Used both for the records a test writes and for those it expects to read back. The field widths
// match one on-disk record: 2 + 2 + 4 = 8 bytes.
struct ATTR {
  uint16_t seg, tag;
  uint32_t value;
};

// Writes a Korrin file with one loadable segment, an attribute segment and the attribute records.
std::string write_attr_file(const std::vector<ATTR>& attrs) {
  // The counter gives every call its own path, so a test that writes several files, as the ROM
  // test does, never reopens an earlier one.
  static int n = 0;
  std::string path = oftest::temp_dir() + "/phattrs_" + std::to_string(n++) + ".out";
  OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(2, 4, OFM_KORRIN);
  ELF_FILE* ef = of->ELF_api();
  ef->set_file_type(2);
  ELF_SECTION_TABLE* st = ef->elf_section_table();
  ELF_SECTION* text = static_cast<ELF_SECTION*>(st->new_section(".text"));
  const unsigned char code[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  text->write_to_raw_data(code, sizeof code, 0);
  // The same address as the p_vaddr given to the loadable segment below, so .text lies at that
  // segment's start.
  text->set_run_addr(0x8000);
  ELF_SECTION* attr = static_cast<ELF_SECTION*>(st->new_section(".VX.phattrs"));
  DATA_MAP bytes;
  for (const ATTR& a : attrs) {
    Elf32_PHattr r{a.seg, a.tag, a.value};
    // Records are encoded in the byte order of the file being built, and the tests decode them
    // with the same swap flag.
    write_Elf32_PHattr(bytes, r, ef->swap_control_data());
  }
  // With no records there is no first byte to point at, so the section is then left without data.
  if (bytes.size()) attr->write_to_raw_data(bytes[0], bytes.size(), 0);
  ELF_SEGMENT_TABLE* segs = ef->segment_table();
  ELF_SEGMENT* load = segs->new_segment();
  load->program_header().p_type = PT_LOAD;
  load->program_header().p_vaddr = load->program_header().p_paddr = 0x8000;
  load->program_header().p_flags = PF_R | PF_X;
  // The loadable segment is created first and the attribute segment second, so seg 0 in an ATTR
  // means the loadable one and seg 1 the attribute segment. Only the loadable one is given a
  // section to hold.
  load->add_seg_object(ELF_SEGMENT::SEG_OBJECT::SECTION, text->id());
  ELF_SEGMENT* attr_seg = segs->new_segment();
  attr_seg->program_header().p_type = PT_VX_SEG_ATTR;
  attr_seg->raw_data();
  // EXPECT rather than ASSERT, because a fatal assertion can't return from a function with a
  // result. After a failed save the object is still deleted and the path returned.
  EXPECT_EQ(of->save_obj(path.c_str()), 0) << of->error_text();
  delete of;
  return path;
}

// Owns the object file for one scope. Tables, attributes, sections and segments reached through it
// must not be used after that scope ends.
struct OPENED {
  OBJECT_FILE* of;
  ELF_FILE* ef;
  explicit OPENED(const std::string& path) {
    of = OBJECT_FILE::new_OBJECT_FILE(path.c_str());
    // A file that does not open leaves both pointers null. Destruction still works then, but
    // table() needs a non-null ef.
    ef = of ? of->ELF_api() : nullptr;
  }
  ~OPENED() { delete of; }
  ELF_SEG_ATTR_TABLE* table() { return ef->seg_attr_db()->table(); }
};

}  // namespace

TEST(SegmentAttributes, LoadDescribeAndLock) {
  // The values 7 and 9 are nonzero on purpose: the lock further down has to turn them into 0. The
  // all-zero record is the terminator.
  std::string path = write_attr_file({{1, PHA_BOUND, 7}, {0, 0x1234, 9}, {0, 0, 0}});
  OPENED f(path);
  ASSERT_NE(f.ef, nullptr);
  ASSERT_TRUE(f.ef->has_seg_attr_db());
  ELF_SEG_ATTR_TABLE* t = f.table();
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->attr_num(), 3u);
  ELF_SEG_ATTR* bound = t->attr(0);
  EXPECT_EQ(bound->seg(), 1u);
  EXPECT_STREQ(bound->name(), "PHA_BOUND");
  EXPECT_EQ(f.ef->segment_table()->segment(1)->seg_attr_tag(PHA_BOUND), bound);
  EXPECT_EQ(f.ef->segment_table()->segment(0)->seg_attr_tag(PHA_BOUND), nullptr);
  // The file holds 7, but this tag carries no value, so the read yields 0 and records an error. It
  // is cleared below so that it can't be mistaken for one from a later step.
  EXPECT_EQ(bound->val(), 0u);
  EXPECT_EQ(std::string(f.of->error_text()), "invalid access to val field of a PHA_BOUND seg_attr entry");
  f.of->clear_error();
  ELF_SEG_ATTR* unknown = t->attr(1);
  EXPECT_STREQ(unknown->name(), "PHA_0x1234");
  EXPECT_EQ(unknown->tag_info()->kind, 2);
  EXPECT_EQ(t->tag_info(0x1234), unknown->tag_info());
  EXPECT_EQ(t->attr(2)->tag(), 0u);
  EXPECT_EQ(t->attr(3), nullptr);

  // Locking zeroes the values of tags without one and keeps a single terminating record.
  ASSERT_EQ(f.ef->seg_attr_db()->set_state(1), 0);
  ASSERT_EQ(t->attr_num(), 3u);
  DATA_MAP& data = t->section()->raw_data_map();
  // Three records of 8 bytes each.
  ASSERT_EQ(data.size(), 24u);
  bool swap = f.ef->swap_control_data();
  std::vector<ATTR> expect = {{1, PHA_BOUND, 0}, {0, 0x1234, 0}, {0, 0, 0}};
  data.seek(0);
  for (const ATTR& a : expect) {
    Elf32_PHattr r;
    read_Elf32_PHattr(data, r, swap);
    EXPECT_EQ(r.pha_seg_id, a.seg);
    EXPECT_EQ(r.pha_tag, a.tag);
    EXPECT_EQ(r.pha_value, a.value);
  }
  // In the locked state set_seg rewrites exactly its own record.
  std::vector<uint8_t> before(data[0], data[0] + data.size());
  t->attr(1)->set_seg(3);
  std::vector<uint8_t> after(data[0], data[0] + data.size());
  for (size_t i = 0; i < before.size(); ++i) {
    // Record 1 occupies bytes 8 to 15; every byte outside that range must be as before.
    if (i < 8 || i >= 16) {
      EXPECT_EQ(before[i], after[i]) << i;
    }
  }
  data.seek(8);
  Elf32_PHattr r;
  read_Elf32_PHattr(data, r, swap);
  EXPECT_EQ(r.pha_seg_id, 3u);
}

TEST(SegmentAttributes, DeletingRenumbersAndDumps) {
  std::string path = write_attr_file({{0, PHA_BOUND, 0}, {1, PHA_READONLY, 0}, {1, PHA_BOUND, 0}, {0, 0, 0}});
  OPENED f(path);
  ELF_SEG_ATTR_TABLE* t = f.table();
  ASSERT_EQ(t->attr_num(), 4u);
  t->delete_attr(1);
  // After the purge the records that had ids 2 and 3 have ids 1 and 2, so index 1 is now the
  // second PHA_BOUND record.
  t->purge_deleted_attrs();
  ASSERT_EQ(t->attr_num(), 3u);
  for (unsigned long i = 0; i < 3; ++i) EXPECT_EQ(t->attr(i)->id(), i);
  EXPECT_STREQ(t->attr(1)->name(), "PHA_BOUND");
  char* text = nullptr;
  size_t size = 0;
  FILE* mem = open_memstream(&text, &size);
  t->save_text(mem);
  // The stream must be closed before text and size are read, since only a flush or close brings
  // them up to date. The buffer then belongs to the caller, who frees it.
  std::fclose(mem);
  std::string out(text, size);
  std::free(text);
  EXPECT_NE(out.find("\n Segment Attributes in \".VX.phattrs\"\n\n"), std::string::npos) << out;
  EXPECT_NE(out.find("PHA_BOUND"), std::string::npos);
  EXPECT_EQ(out.find("PHA_READONLY"), std::string::npos);
}

// The caller holding the table, its attribute, the section or the segment may still read them.
TEST(SegmentAttributes, AnEmptyTableTakesItsSectionAndSegmentAlong) {
  // A table holding nothing but its terminator counts as empty.
  std::string path = write_attr_file({{0, 0, 0}});
  std::string out = path + ".saved";
  {
    OPENED f(path);
    ASSERT_NE(f.ef, nullptr);
    ELF_SEG_ATTR_TABLE* t = f.table();
    ASSERT_EQ(t->attr_num(), 1u);
    ELF_SEG_ATTR* attr = t->attr(0);
    EXPECT_EQ(attr->tag(), 0u);
    ELF_SECTION* section = t->section();
    ELF_SEGMENT* segment = f.ef->segment_table()->segment_type(PT_VX_SEG_ATTR);
    ASSERT_NE(segment, nullptr);
    // The save itself removes the section and segment. The pointers taken above are read
    // afterwards, while f still keeps the object file alive.
    ASSERT_EQ(f.of->save_obj(out.c_str()), 0) << f.of->error_text();
    EXPECT_FALSE(f.ef->has_seg_attr_db());
    EXPECT_TRUE(attr->retired());
    EXPECT_EQ(attr->tag(), 0u);
    EXPECT_EQ(t->attr_num(), 0u);
    EXPECT_STREQ(section->name(), ".VX.phattrs");
    EXPECT_EQ(section->seg_attr_table_api(), t);
    EXPECT_TRUE(segment->retired());
    EXPECT_EQ(segment->type(), PT_VX_SEG_ATTR);
  }
  OPENED again(out);
  ASSERT_NE(again.ef, nullptr);
  EXPECT_EQ(again.of->section_table()->section_name(".VX.phattrs"), nullptr);
  EXPECT_EQ(again.ef->segment_table()->segnum(), 1u);
  EXPECT_EQ(again.ef->segment_table()->segment_type(PT_VX_SEG_ATTR), nullptr);
  EXPECT_FALSE(again.ef->has_seg_attr_db());
}

// A section knows the loadable segment that places it; it is in ROM when that segment carries both
// the read-only and the bound attribute.
TEST(SegmentAttributes, SectionsKnowTheirSegmentAndWhetherItIsRom) {
  // Bit 0 adds PHA_BOUND and bit 1 PHA_READONLY, so 0 is neither, 1 and 2 are one alone, and 3 is
  // both, the only case that counts as ROM.
  for (int kinds = 0; kinds < 4; ++kinds) {
    std::vector<ATTR> attrs;
    if (kinds & 1) attrs.push_back({0, PHA_BOUND, 0});
    if (kinds & 2) attrs.push_back({0, PHA_READONLY, 0});
    attrs.push_back({0, 0, 0});
    OPENED f(write_attr_file(attrs));
    ASSERT_NE(f.ef, nullptr);
    ELF_SECTION* text = static_cast<ELF_SECTION*>(f.of->section_table()->section_name(".text"));
    ASSERT_NE(text, nullptr);
    f.ef->segment_table()->load_all_segments_into_mem();
    ASSERT_NE(text->segment(), nullptr);
    EXPECT_EQ(text->segment()->run_addr(), 0x8000u);
    EXPECT_EQ(text->is_in_rom(), kinds == 3) << kinds;
    EXPECT_TRUE(text->alloc_flag() == text->allocated() && text->execinstr_flag() == text->exec());
    ELF_SECTION* attr = static_cast<ELF_SECTION*>(f.of->section_table()->section_name(".VX.phattrs"));
    ASSERT_NE(attr, nullptr);
    // No loadable segment was given this section, so it is not in ROM even when segment 0 has both
    // attributes.
    EXPECT_EQ(attr->segment(), nullptr);
    EXPECT_FALSE(attr->is_in_rom());
  }
}
