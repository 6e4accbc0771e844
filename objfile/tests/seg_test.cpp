// Program segments: the segment list and section-to-segment mapping against readelf, layout of
// a lock/save round trip, and the table's editing, ordering and layout rules.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/elf_layout.h"
#include "objfile/OBJEDIT04/elf_section.h"
#include "objfile/OBJEDIT04/elf_segment.h"
#include "objfile/tests/of_test_util.h"

using namespace OFE;

namespace {

std::vector<std::string> all_executables() {
  std::vector<std::string> out;
  for (const oftest::LINKED& l : oftest::linked_executables()) out.push_back(l.path);
  for (const std::string& p : oftest::korrin_programs()) out.push_back(p);
  return out;
}

// Sections a segment holds, directly or through the segments it holds.
std::set<std::string> held_sections(ELF_SEGMENT_TABLE* table, ELF_SEGMENT* s, ELF_SECTION_TABLE* sections) {
  std::set<std::string> names;
  std::function<void(ELF_SEGMENT*, int)> walk = [&](ELF_SEGMENT* seg, int depth) {
    if (!seg || depth > 8) return;
    for (unsigned j = 0; j < seg->seg_object_num(); ++j) {
      const ELF_SEGMENT::SEG_OBJECT* o = seg->seg_object(j);
      if (o->kind == ELF_SEGMENT::SEG_OBJECT::SECTION) {
        if (OF_SECTION* sec = sections->section(static_cast<unsigned>(o->reference))) names.insert(sec->name());
      } else if (o->kind == ELF_SEGMENT::SEG_OBJECT::SEGMENT) {
        walk(table->segment(static_cast<unsigned>(o->reference)), depth + 1);
      }
    }
  };
  walk(s, 0);
  return names;
}

// Sections that readelf and the model may list differently: empty ones and thread-local bss
// (which readelf leaves out of every segment but the TLS one).
std::set<std::string> comparable(const std::set<std::string>& names, ELF_SECTION_TABLE* sections) {
  std::set<std::string> out;
  for (const std::string& n : names) {
    ELF_SECTION* s = static_cast<ELF_SECTION*>(sections->section_name(n.c_str()));
    if (!s || s->section_header().sh_size == 0) continue;
    if (s->nobits_type() && (s->flags() & SHF_TLS)) continue;
    out.insert(n);
  }
  return out;
}

std::string flags_text(const ELF_SEGMENT* s) {
  std::string f;
  if (s->read_flag()) f += "R";
  if (s->write_flag()) f += "W";
  if (s->execute_flag()) f += "E";
  return f;
}

void expect_segments_match(const std::string& path, ELF_FILE* ef) {
  oftest::PROGRAM_HEADERS ref = oftest::readelf_segments(path);
  ELF_SEGMENT_TABLE* table = ef->segment_table();
  ASSERT_EQ(table->segnum(), ref.segments.size());
  ELF_SECTION_TABLE* sections = ef->elf_section_table();
  for (unsigned i = 0; i < table->segnum(); ++i) {
    SCOPED_TRACE("segment " + std::to_string(i) + " " + ref.segments[i].type);
    ELF_SEGMENT* s = table->segment(i);
    ASSERT_NE(s, nullptr);
    const oftest::PHDR& p = ref.segments[i];
    long type = oftest::readelf_type_number(p.type);
    if (type >= 0) {
      EXPECT_EQ(static_cast<long>(s->type()), type);
    }
    EXPECT_EQ(s->file_offset(), p.offset);
    EXPECT_EQ(s->run_addr(), p.vaddr);
    EXPECT_EQ(s->load_addr(), p.paddr);
    EXPECT_EQ(s->file_size(), p.filesz);
    EXPECT_EQ(s->mem_size(), p.memsz);
    EXPECT_EQ(s->align(), p.align);
    EXPECT_EQ(flags_text(s), p.flags);
    if (i >= ref.mapping.size()) continue;
    std::set<std::string> ours = comparable(held_sections(table, s, sections), sections);
    std::set<std::string> theirs = comparable(ref.mapping[i], sections);
    if (s->type() == PT_LOAD) {
      EXPECT_EQ(ours, theirs);
    } else {
      for (const std::string& n : ours) EXPECT_TRUE(theirs.count(n)) << n;
    }
  }
}

}  // namespace

TEST(SegmentReadelf, SegmentsAndMappingMatchReadelf) {
  if (!oftest::have_tool("readelf")) GTEST_SKIP();
  std::vector<std::string> inputs = all_executables();
  ASSERT_FALSE(inputs.empty());
  for (const std::string& path : inputs) {
    SCOPED_TRACE(path);
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(path.c_str());
    ASSERT_NE(of, nullptr);
    ELF_FILE* ef = of->ELF_api();
    ASSERT_NE(ef, nullptr);
    expect_segments_match(path, ef);
    // A loadable segment at offset 0 holds the file header.
    ELF_SEGMENT* first = ef->segment_table()->segment_offset_type(0, PT_LOAD);
    if (first && first->file_offset() == 0) {
      EXPECT_TRUE(ef->header_in_segment());
      ASSERT_GT(first->seg_object_num(), 0u);
      EXPECT_EQ(first->seg_object(0)->kind, ELF_SEGMENT::SEG_OBJECT::HEADER);
    }
    EXPECT_FALSE(of->error_is_set()) << of->error_text();
    delete of;
  }
}

TEST(SegmentReadelf, RoundTripKeepsTheProgramHeaders) {
  if (!oftest::have_tool("readelf")) GTEST_SKIP();
  std::vector<std::string> inputs = all_executables();
  int n = 0;
  for (const std::string& path : inputs) {
    SCOPED_TRACE(path);
    oftest::PROGRAM_HEADERS before = oftest::readelf_segments(path);
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(path.c_str());
    ASSERT_NE(of, nullptr);
    std::string out = oftest::temp_dir() + "/seg_roundtrip_" + std::to_string(n++);
    ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
    EXPECT_FALSE(of->error_is_set()) << of->error_text();
    delete of;
    int st = 0;
    std::string text = oftest::run("readelf -l -W " + out, &st);
    EXPECT_EQ(st, 0) << text;
    EXPECT_EQ(text.find("Warning"), std::string::npos) << text;
    oftest::PROGRAM_HEADERS after = oftest::readelf_segments(out);
    ASSERT_EQ(after.segments.size(), before.segments.size());
    // The table is written in its locked order: PHDR, the loadable segments, then the others.
    std::multiset<std::string> types_before, types_after;
    std::vector<const oftest::PHDR*> loads_before, loads_after;
    for (const oftest::PHDR& p : before.segments) {
      types_before.insert(p.type);
      if (p.type == "LOAD") loads_before.push_back(&p);
    }
    for (const oftest::PHDR& p : after.segments) {
      types_after.insert(p.type);
      if (p.type == "LOAD") loads_after.push_back(&p);
    }
    EXPECT_EQ(types_after, types_before);
    ASSERT_EQ(loads_after.size(), loads_before.size());
    for (size_t i = 0; i < loads_before.size(); ++i) {
      EXPECT_EQ(loads_after[i]->vaddr, loads_before[i]->vaddr);
      EXPECT_EQ(loads_after[i]->paddr, loads_before[i]->paddr);
      EXPECT_EQ(loads_after[i]->filesz, loads_before[i]->filesz);
      EXPECT_EQ(loads_after[i]->memsz, loads_before[i]->memsz);
      EXPECT_EQ(loads_after[i]->flags, loads_before[i]->flags);
      EXPECT_EQ(loads_after[i]->offset % 0x1000, loads_before[i]->offset % 0x1000);
    }
    // The rewritten file reads back with every loadable segment holding the same sections.
    OBJECT_FILE* again = OBJECT_FILE::new_OBJECT_FILE(out.c_str());
    ASSERT_NE(again, nullptr);
    expect_segments_match(out, again->ELF_api());
    delete again;
  }
}

// ---------------------------------------------------------------- files built in memory

namespace {

struct MEMFILE {
  OBJECT_FILE* of;
  ELF_FILE* ef;
  ELF_SEGMENT_TABLE* table;
  std::vector<std::string> errors;
  MEMFILE() {
    of = OBJECT_FILE::new_OBJECT_FILE(2, 4, 0);
    ef = of->ELF_api();
    table = ef->segment_table();
  }
  ~MEMFILE() { delete of; }
  ELF_SEGMENT* add(uint32_t type, uint32_t vaddr = 0, uint32_t align = 0) {
    ELF_SEGMENT* s = table->new_segment();
    s->program_header().p_type = type;
    s->program_header().p_vaddr = vaddr;
    s->program_header().p_paddr = vaddr;
    s->program_header().p_align = align;
    return s;
  }
};

}  // namespace

TEST(SegmentTable, EmptyTableFormatsToItsOffsetAndFindsNothing) {
  MEMFILE m;
  EXPECT_EQ(m.table->segnum(), 0u);
  EXPECT_EQ(m.table->segment(0), nullptr);
  EXPECT_EQ(m.table->segment_type(PT_LOAD), nullptr);
  ELF_LAYOUT plan(m.ef);
  EXPECT_EQ(m.table->format_segments(plan, 0x34), 0x34u);
  EXPECT_EQ(m.table->save(), 0);
}

TEST(SegmentTable, LoadSegmentOffsetFollowsAddressModuloAlignment) {
  struct CASE {
    uint32_t vaddr, align, page;
    unsigned long offset;
  } cases[] = {
      {0x1000, 0x1000, 0, 0x1000}, {0x1010, 0x1000, 0, 0x1010}, {0x1010, 0, 0, 0x34},
      {0x2004, 4, 0, 0x34},        {0x2008, 16, 0, 0x38},       {0x1010, 0, 0x100, 0x110},
  };
  for (const CASE& c : cases) {
    MEMFILE m;
    m.table->set_page_size(c.page);
    ELF_SEGMENT* s = m.add(PT_LOAD, c.vaddr, c.align);
    s->raw_data();
    ELF_LAYOUT plan(m.ef);
    m.table->format_segments(plan, 0x34);
    plan.apply();
    EXPECT_EQ(s->file_offset(), c.offset) << std::hex << c.vaddr << " " << c.align;
  }
}

TEST(SegmentTable, SectionsInALoadSegmentArePlacedByAddress) {
  MEMFILE m;
  ELF_SECTION_TABLE* st = m.ef->elf_section_table();
  ELF_SECTION* text = static_cast<ELF_SECTION*>(st->new_section(".text"));
  text->section_header().sh_addr = 0x8040;
  text->section_header().sh_size = 0x20;
  ELF_SECTION* bss = static_cast<ELF_SECTION*>(st->new_section(".bss"));
  bss->section_header().sh_addr = 0x8060;
  bss->section_header().sh_size = 0x100;
  ELF_SECTION* low = static_cast<ELF_SECTION*>(st->new_section(".data"));
  low->section_header().sh_addr = 0x7000;
  low->section_header().sh_size = 4;
  ELF_SEGMENT* s = m.add(PT_LOAD, 0x8000, 0x100);
  s->add_seg_object(ELF_SEGMENT::SEG_OBJECT::SECTION, text->id());
  s->add_seg_object(ELF_SEGMENT::SEG_OBJECT::SECTION, bss->id());
  EXPECT_TRUE(text->in_segment());
  EXPECT_EQ(m.table->segment_section(text->id()), s);
  ELF_LAYOUT plan(m.ef);
  m.table->format_segments(plan, 0x34);
  plan.apply();
  EXPECT_EQ(s->file_offset(), 0x100u);
  EXPECT_EQ(text->file_offset(), 0x140u);
  EXPECT_EQ(s->file_size(), 0x60u);
  EXPECT_EQ(s->mem_size(), 0x160u);
  EXPECT_FALSE(m.of->error_is_set());
  // A section below the segment's start is reported and moved to the start, in the plan only.
  s->add_seg_object(ELF_SEGMENT::SEG_OBJECT::SECTION, low->id());
  ELF_LAYOUT again(m.ef);
  m.table->calculate_segment_sizes(again);
  EXPECT_EQ(std::string(m.of->error_text()),
            "program segment contains a section whose vaddr (0x00007000) is less than the program segments "
            "(0x00008000)");
  EXPECT_EQ(again.section(low).addr, 0x8000u);
  EXPECT_EQ(low->run_addr(), 0x7000u);
}

// A section's load address is where the loadable segment that places it loads it (here a segment
// loaded 0x10000000 above where it runs): asked before anything read the segments, and after the
// section was moved past the memory its segment had (whose save grows the segment over it; a load
// address the caller gave a section that a segment places is not its own), as the saved file has it.
TEST(SegmentTable, ASectionIsLoadedWhereItsLoadableSegmentLoadsIt) {
  std::string program;
  for (const std::string& p : oftest::korrin_programs())
    if (p.find("-le/") != std::string::npos && program.empty()) program = p;
  if (program.empty()) GTEST_SKIP() << "no little-endian Korrin program";
  const uint32_t away = 0x10000000;
  const std::string loaded = oftest::temp_dir() + "/loaded_away.out", moved = oftest::temp_dir() + "/loaded_away_moved.out";
  // The last loadable segment of the program, and the last section with bytes that it places.
  auto last_load = [](OBJECT_FILE* of) {
    ELF_SEGMENT_TABLE* segs = of->ELF_api()->segment_table();
    ELF_SEGMENT* last = nullptr;
    for (unsigned i = 0; i < segs->segnum(); ++i)
      if (segs->segment(i)->load_type()) last = segs->segment(i);
    return last;
  };
  std::string name;
  {
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(program.c_str());
    ASSERT_NE(of, nullptr);
    ELF_SEGMENT* data = last_load(of);
    ASSERT_NE(data, nullptr);
    data->program_header().p_paddr = data->program_header().p_vaddr + away;
    ELF_SECTION_TABLE* st = of->ELF_api()->elf_section_table();
    for (unsigned i = 1; i < st->scnnum(); ++i)
      if (st->elf_section(i)->initialized() && st->elf_section(i)->segment() == data) name = st->elf_section(i)->name();
    ASSERT_EQ(of->save_obj(loaded.c_str()), 0) << of->error_text();
    delete of;
  }
  ASSERT_FALSE(name.empty());
  SCOPED_TRACE(program + " " + name);
  OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(loaded.c_str());
  ASSERT_NE(of, nullptr);
  OF_SECTION* sec = of->section_table()->section_name(name.c_str());
  ASSERT_NE(sec, nullptr);
  EXPECT_EQ(sec->load_addr(), sec->run_addr() + away);
  const Elf32_Phdr& data = last_load(of)->program_header();
  const unsigned long past = (data.p_vaddr + data.p_memsz + 0x40 + sec->align()) & ~(sec->align() - 1);
  sec->set_load_addr(0x4000);
  sec->set_run_addr(past);
  EXPECT_EQ(sec->load_addr(), past + away);
  ASSERT_EQ(of->save_obj(moved.c_str()), 0) << of->error_text();
  delete of;
  OBJECT_FILE* back = OBJECT_FILE::new_OBJECT_FILE(moved.c_str());
  ASSERT_NE(back, nullptr);
  OF_SECTION* again = back->section_table()->section_name(name.c_str());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->run_addr(), past);
  EXPECT_EQ(again->load_addr(), past + away);
  delete back;
}

TEST(SegmentTable, HeldSegmentsAndTheFileHeader) {
  MEMFILE m;
  ELF_SEGMENT* load = m.add(PT_LOAD, 0x8000, 0x1000);
  ELF_SEGMENT* phdr = m.add(PT_PHDR, 0x8034, 4);
  ELF_SEGMENT* note = m.add(PT_NOTE, 0x9000, 4);
  load->add_seg_object(ELF_SEGMENT::SEG_OBJECT::HEADER, 0);
  load->add_seg_object(ELF_SEGMENT::SEG_OBJECT::SEGMENT, phdr->id());
  EXPECT_TRUE(m.ef->header_in_segment());
  EXPECT_TRUE(m.table->phdr_in_segment());
  EXPECT_TRUE(phdr->contained());
  // Only a loadable segment holds segments.
  note->add_seg_object(ELF_SEGMENT::SEG_OBJECT::SEGMENT, phdr->id());
  EXPECT_EQ(std::string(m.of->error_text()), "illegal attempt to add a segment to a non-PT_LOAD segment");
  EXPECT_EQ(note->seg_object_num(), 0u);
  m.of->clear_error();
  m.ef->file_header().e_ehsize = 52;
  ELF_LAYOUT plan(m.ef);
  unsigned long end = m.table->format_segments(plan, 0);
  plan.apply();
  EXPECT_EQ(load->file_offset(), 0u);
  EXPECT_EQ(phdr->file_offset(), 0x34u);
  EXPECT_EQ(m.table->file_offset(), 0x34u);
  EXPECT_EQ(phdr->file_size(), 3u * 32u);
  EXPECT_GE(load->file_size(), 0x34u + 3u * 32u);
  EXPECT_GE(end, load->file_size());
  load->delete_seg_object(1);
  EXPECT_FALSE(m.table->phdr_in_segment());
  EXPECT_FALSE(phdr->contained());
  load->purge_deleted_seg_objects();
  EXPECT_EQ(load->seg_object_num(), 1u);
}

TEST(SegmentTable, PurgeRenumbersSegmentsAndTheirReferences) {
  MEMFILE m;
  ELF_SEGMENT* a = m.add(PT_LOAD, 0x1000);
  ELF_SEGMENT* b = m.add(PT_NOTE, 0x1100);
  ELF_SEGMENT* c = m.add(PT_DYNAMIC, 0x1200);
  a->add_seg_object(ELF_SEGMENT::SEG_OBJECT::SEGMENT, b->id());
  a->add_seg_object(ELF_SEGMENT::SEG_OBJECT::SEGMENT, c->id());
  m.table->delete_segment(1);
  EXPECT_EQ(m.table->segment_type(PT_NOTE), nullptr);
  m.table->purge_deleted_segments();
  ASSERT_EQ(m.table->segnum(), 2u);
  EXPECT_EQ(m.table->segment(0), a);
  EXPECT_EQ(m.table->segment(1), c);
  EXPECT_EQ(c->id(), 1u);
  ASSERT_EQ(a->seg_object_num(), 1u);
  EXPECT_EQ(a->seg_object(0)->reference, 1);
  EXPECT_FALSE(m.of->error_is_set()) << m.of->error_text();
}

TEST(SegmentTable, LockOrdersPhdrThenLoadThenOthers) {
  MEMFILE m;
  ELF_SEGMENT* l1 = m.add(PT_LOAD, 0x1000);
  ELF_SEGMENT* note = m.add(PT_NOTE, 0x1100);
  ELF_SEGMENT* phdr = m.add(PT_PHDR, 0x1034);
  ELF_SEGMENT* l2 = m.add(PT_LOAD, 0x2000);
  l1->add_seg_object(ELF_SEGMENT::SEG_OBJECT::SEGMENT, note->id());
  ASSERT_EQ(m.table->set_state(1), 0);
  EXPECT_EQ(m.table->segment(0), phdr);
  EXPECT_EQ(m.table->segment(1), l1);
  EXPECT_EQ(m.table->segment(2), l2);
  EXPECT_EQ(m.table->segment(3), note);
  for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(m.table->segment(i)->id(), i);
  EXPECT_EQ(l1->seg_object(0)->reference, 3);
  // Only layout remains editable: adding a segment is reported (and carried out).
  m.table->new_segment();
  EXPECT_EQ(m.of->error_code(), OFE::OFE_ILLEGAL);
}

TEST(SegmentTable, NamesOfTypesAndFlags) {
  MEMFILE m;
  ELF_SEGMENT* s = m.add(PT_LOAD);
  EXPECT_STREQ(s->p_type_name(PT_PHDR), "PT_PHDR");
  EXPECT_STREQ(s->p_type_name(0x6474e551), "PT_UNKNOWN (0x6474e551)");
  EXPECT_STREQ(s->p_flag_name(PF_W), "PF_W");
  EXPECT_STREQ(s->p_flag_name(0x100), "PF_0x100");
  s->program_header().p_flags = PF_R | PF_X;
  EXPECT_STREQ(s->p_flags_str(), "r-x");
  s->program_header().p_flags = PF_W;
  EXPECT_STREQ(s->p_flags_str(), "-w-");
}

TEST(SegmentTable, RawDataTurnsAHoldingSegmentIntoARawOne) {
  std::vector<std::string> inputs = all_executables();
  if (inputs.empty()) GTEST_SKIP();
  OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(inputs[0].c_str());
  ASSERT_NE(of, nullptr);
  ELF_SEGMENT* s = of->ELF_api()->segment_table()->segment_type(PT_LOAD);
  ASSERT_NE(s, nullptr);
  ASSERT_GT(s->seg_object_num(), 0u);
  DATA_MAP& raw = s->raw_data();
  EXPECT_EQ(raw.size(), s->file_size());
  EXPECT_EQ(s->seg_object_num(), 0u);
  std::string bytes = oftest::run("head -c 4 " + inputs[0]);
  raw.seek(0);
  EXPECT_EQ(raw.UINT8_read(), 0x7f);
  delete of;
}

TEST(SegmentTable, ExtremeProgramHeaderFieldsNeverCrash) {
  std::vector<oftest::LINKED> exes = oftest::linked_executables();
  if (exes.empty()) GTEST_SKIP();
  const std::string& src = exes[0].path;
  OBJECT_FILE* probe = OBJECT_FILE::new_OBJECT_FILE(src.c_str());
  ASSERT_NE(probe, nullptr);
  unsigned long phoff = probe->ELF_api()->file_header().e_phoff;
  unsigned phnum = probe->ELF_api()->file_header().e_phnum;
  delete probe;
  const uint32_t values[] = {0, 1, 0x7fffffffu, 0xffffffffu, 0xfffffff0u};
  int n = 0;
  for (unsigned seg = 0; seg < phnum && seg < 4; ++seg) {
    for (unsigned field = 1; field < 8; ++field) {
      for (uint32_t v : values) {
        std::string copy = oftest::temp_dir() + "/phdr_fuzz.elf";
        oftest::run("cp " + src + " " + copy);
        FILE* f = std::fopen(copy.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        std::fseek(f, static_cast<long>(phoff + seg * 32 + field * 4), SEEK_SET);
        unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                              static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
        std::fwrite(b, 1, 4, f);
        std::fclose(f);
        OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(copy.c_str());
        if (!of) continue;
        ELF_SEGMENT_TABLE* t = of->ELF_api()->segment_table();
        t->load_all_segments_into_mem();
        for (unsigned i = 0; i < t->segnum(); ++i) t->segment(i)->raw_data();
        std::string out = oftest::temp_dir() + "/phdr_fuzz_" + std::to_string(n++ % 4) + ".elf";
        delete of;
        of = OBJECT_FILE::new_OBJECT_FILE(copy.c_str());
        if (!of) continue;
        of->save_obj(out.c_str());
        delete of;
      }
    }
  }
}

// ---------------------------------------------------------------- segments added to a program

namespace {

// A program with a note section of its own (the ARM tool chain adds none).
const char* noted_program() {
  return "#include <stdio.h>\n"
         "__asm__(\".section .note.tag,\\\"a\\\",%note\\n.balign 4\\n.long 4\\n.long 4\\n.long 1\\n"
         ".asciz \\\"KOR\\\"\\n.long 7\\n.text\\n\");\n"
         "int main(void) { printf(\"hello from a noted program\\n\"); return 0; }\n";
}

struct NOTED {
  const char* label;
  const char* tool;
  const char* command;
  const char* note;     // the note section the new segment describes
  const char* machine;  // what runs it
};

const NOTED noted[] = {
    {"noted_pie", "gcc", "gcc -m32 -O1 -o $OUT note.c", ".note.ABI-tag", "i386"},
    {"noted_nopie", "gcc", "gcc -m32 -O1 -no-pie -o $OUT note.c", ".note.ABI-tag", "i386"},
    // No PT_PHDR: its start-up code finds the table the first loadable segment holds.
    {"noted_static", "gcc", "gcc -m32 -O1 -static -o $OUT note.c", ".note.ABI-tag", "i386"},
    {"noted_arm", "arm-none-eabi-gcc", "arm-none-eabi-gcc -O1 -specs=rdimon.specs -o $OUT note.c", ".note.tag", "arm"},
};

std::string noted_input(const NOTED& n) {
  return oftest::built_input(n.label, n.tool, n.command, {{"note.c", noted_program()}});
}

// Adds a PT_NOTE segment describing the note section, after reading the program's segments or not.
void add_note_segment(OBJECT_FILE* of, const char* note, bool read_segments_first) {
  ELF_FILE* ef = of->ELF_api();
  ELF_SEGMENT_TABLE* segs = ef->segment_table();
  if (read_segments_first)
    for (unsigned i = 0; i < segs->segnum(); ++i) segs->segment(i);
  OF_SECTION* section = of->section_table()->section_name(note);
  ASSERT_NE(section, nullptr);
  ELF_SEGMENT* s = segs->new_segment();
  s->program_header().p_type = PT_NOTE;
  s->program_header().p_flags = PF_R;
  s->program_header().p_align = 4;
  s->add_seg_object(ELF_SEGMENT::SEG_OBJECT::SECTION, section->id());
}

// The lines of readelf's listings that must not change: section addresses and the interpreter.
std::vector<std::string> fixed_lines(const std::string& path) {
  std::vector<std::string> out;
  for (const oftest::SECTION_ROW& r : oftest::readelf_sections(path))
    if (r.flags.find('A') != std::string::npos) out.push_back(r.name + " at " + std::to_string(r.addr));
  for (const std::string& line : oftest::split_lines(oftest::run("readelf -l -W " + path)))
    if (line.find("Requesting program interpreter") != std::string::npos) out.push_back(line);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

// A PT_NOTE segment added to a linked program (i386 with its interpreter, ARM static) describes the
// note where the program has it: the grown program header table moves where no section lies, the
// PT_PHDR segment and the loadable segment that holds the table follow it, no section moves, and
// the program runs.
TEST(SegmentAdd, AddedNoteSegmentIsSavedAndTheProgramRuns) {
  int tried = 0;
  for (const NOTED& n : noted) {
    std::string in = noted_input(n);
    if (in.empty()) continue;
    ++tried;
    for (bool read_first : {false, true}) {
      SCOPED_TRACE(std::string(n.label) + (read_first ? ", segments read first" : ""));
      OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(in.c_str());
      ASSERT_NE(of, nullptr);
      add_note_segment(of, n.note, read_first);
      std::string out = oftest::temp_dir() + "/" + n.label + (read_first ? "_read" : "") + ".noted";
      ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
      EXPECT_FALSE(of->error_is_set()) << of->error_text();
      delete of;
      EXPECT_EQ(oftest::readelf_complaints(out), std::vector<std::string>());
      EXPECT_EQ(fixed_lines(out), fixed_lines(in));
      oftest::PROGRAM_HEADERS before = oftest::readelf_segments(in), after = oftest::readelf_segments(out);
      ASSERT_EQ(after.segments.size(), before.segments.size() + 1);
      ASSERT_EQ(after.mapping.size(), after.segments.size());
      // The new segment comes last, and holds the note where the program has it.
      EXPECT_EQ(after.segments.back().type, "NOTE");
      EXPECT_EQ(after.mapping.back(), std::set<std::string>{n.note});
      for (const oftest::SECTION_ROW& r : oftest::readelf_sections(out))
        if (r.name == n.note) {
          EXPECT_EQ(after.segments.back().vaddr, r.addr);
          EXPECT_EQ(after.segments.back().offset, r.offset);
          EXPECT_EQ(after.segments.back().filesz, r.size);
        }
      // A table the first loadable segment held stays in it (with the PT_PHDR segment, if any).
      std::string header = oftest::run("readelf -h " + out);
      unsigned long phoff = std::stoul(header.substr(header.find(':', header.find("Start of program headers")) + 1));
      const oftest::PHDR* load = nullptr;
      for (const oftest::PHDR& l : after.segments)
        if (l.type == "LOAD" && !load) load = &l;
      ASSERT_NE(load, nullptr);
      if (n.machine == std::string("i386")) {
        EXPECT_TRUE(phoff >= load->offset && phoff + 32 * after.segments.size() <= load->offset + load->filesz);
      }
      for (const oftest::PHDR& p : after.segments)
        if (p.type == "PHDR") {
          EXPECT_EQ(p.offset, phoff);
          EXPECT_EQ(p.filesz, 32 * after.segments.size());
          EXPECT_EQ(p.offset - load->offset, p.vaddr - load->vaddr);
        }
      const auto run_it = oftest::launcher(n.machine);
      if (run_it) {
        chmod(out.c_str(), 0755);
        EXPECT_EQ(oftest::run(*run_it + out), "hello from a noted program\n");
      }
    }
  }
  if (tried == 0) GTEST_SKIP() << "gcc -m32 and arm-none-eabi-gcc missing";
}

// When the grown table fits neither where it lies nor after what its loadable segment holds, the
// save is refused naming the segment, and the destination keeps its bytes; the segments deleted
// again, the model saves as the file with no edit.
TEST(SegmentAdd, ATableThatFindsNoRoomRefusesTheSave) {
  std::string in = noted_input(noted[0]);
  if (in.empty()) GTEST_SKIP() << "gcc -m32 missing";
  std::string dest = oftest::temp_dir() + "/crowded.noted";
  oftest::run("cp " + in + " " + dest + " && chmod u+w " + dest);
  std::string bytes = oftest::read_file(dest);
  OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(in.c_str());
  ASSERT_NE(of, nullptr);
  // A page of program headers cannot follow the first loadable segment's contents in its page.
  for (int i = 0; i < 128; ++i) add_note_segment(of, noted[0].note, false);
  size_t last = oftest::readelf_segments(in).segments.size() + 127;
  EXPECT_NE(of->save_obj(dest.c_str()), 0);
  std::string error = of->error_text();
  EXPECT_NE(error.find("segment " + std::to_string(last) + " (PT_NOTE) was added: the program header table"),
            std::string::npos)
      << error;
  EXPECT_NE(error.find("where it would cover section \".interp\""), std::string::npos) << error;
  EXPECT_EQ(oftest::read_file(dest), bytes);
  // The added segments deleted again, the model saves as the file with no edit.
  ELF_SEGMENT_TABLE* segments = of->ELF_api()->segment_table();
  for (unsigned i = segments->segnum(); i-- > last - 127;) segments->delete_segment(i);
  EXPECT_EQ(oftest::undone_edit_saves_as_input(of, in, "crowded_undone"), "");
  delete of;
}

namespace {

// The complaints (warnings, errors) of readelf and llvm-readelf about a file, without its name.
std::set<std::string> reader_complaints(const std::string& path) {
  std::set<std::string> out;
  for (const char* tool : {"readelf", "llvm-readelf"}) {
    if (!oftest::have_tool(tool)) continue;
    const std::string errors = oftest::run(std::string(tool) + " -a -W " + path + " 2>&1 >/dev/null");
    for (std::string line : oftest::split_lines(errors)) {
      for (size_t at; (at = line.find(path)) != std::string::npos;) line.replace(at, path.size(), "FILE");
      if (!line.empty()) out.insert(std::string(tool) + ": " + line);
    }
  }
  return out;
}

// The notes readelf finds in a file, without the offsets it found them at.
std::vector<std::string> note_texts(const std::string& path) {
  std::vector<std::string> out;
  for (const std::string& line : oftest::split_lines(oftest::run("readelf -n -W " + path + " 2>&1")))
    if (line.find("Displaying notes found") == std::string::npos && !line.empty()) out.push_back(line);
  return out;
}

}  // namespace

// A library whose build-id note lies right after its program header table (where GNU ld puts it),
// saved, read back and given segments of the OS's range, with its section header table and without
// (where no section holds the note, only the note segment and the bytes of the first loadable
// segment that nothing else describes): the grown table moves off the note, which stays where its
// segments say, byte for byte; readelf and llvm-readelf warn of nothing new, the notes read as in
// the input, a program linked by GNU ld against the saved library runs as one linked against the
// input, and a second save writes the same bytes. Also when the note segment was deleted first, so
// that only the loadable segment maps the note. (Read without section headers, the library's table
// grew over the note: readelf read program headers as its notes.)
TEST(SegmentAdd, AGrownTableLeavesTheNotesAfterItWhereTheyAre) {
  const auto launcher = oftest::i386_launcher();
  if (!launcher || !oftest::have_tool("readelf") || !oftest::have_tool("ld")) GTEST_SKIP() << "no gcc -m32 programs run here";
  const std::map<std::string, std::string> sources = {{"lib.c", oftest::corpus_sources::library()},
                                                      {"use.c", oftest::corpus_sources::library_user()}};
  const std::string label = "libsegnote.so";
  const std::string input = oftest::built_input(
      label, "gcc", "gcc -m32 -O1 -fPIC -shared -Wl,--build-id=sha1 -Wl,-soname," + label + " -o $OUT lib.c", sources);
  ASSERT_FALSE(input.empty());
  const std::string dir = oftest::temp_dir() + "/segnote";
  mkdir(dir.c_str(), 0755);
  const std::string nosh = dir + "/" + label + "_nosh";
  ASSERT_TRUE(oftest::write_without_section_headers(input, nosh));
  // What the user prints linked against a library (the file copied into a folder of its own).
  auto user_prints = [&](const std::string& library, const std::string& folder) {
    mkdir(folder.c_str(), 0755);
    oftest::run("cp " + library + " " + folder + "/" + label);
    oftest::write_file(folder + "/use.c", sources.at("use.c"));
    int st = 0;
    const std::string linked = oftest::run(
        "cd " + folder + " && gcc -m32 -O1 -no-pie -o user use.c -L. -l:" + label + " 2>&1", &st);
    if (st != 0) return "not linked: " + linked;
    return oftest::run("LD_LIBRARY_PATH=" + folder + " " + *launcher + folder + "/user 2>&1");
  };
  const std::string expected = user_prints(input, dir + "/input");
  ASSERT_EQ(expected.compare(0, 6, "13 32 "), 0) << expected;
  // The first section with bytes at an address: the note where the section header table is kept.
  auto first_loaded = [](OBJECT_FILE* of) -> long {
    ELF_SECTION_TABLE* st = of->ELF_api()->elf_section_table();
    for (unsigned i = 1; i < st->scnnum(); ++i)
      if (ELF_SECTION* s = st->elf_section(i))
        if (s->allocated() && !s->nobits_type() && s->section_header().sh_size > 0) return static_cast<long>(i);
    return -1;
  };
  auto add_segment = [&](OBJECT_FILE* of) {
    ELF_SEGMENT_TABLE* segs = of->ELF_api()->segment_table();
    for (unsigned i = 0; i < segs->segnum(); ++i) segs->segment(i);
    const long member = first_loaded(of);
    ASSERT_GE(member, 0);
    ELF_SEGMENT* s = segs->new_segment();
    s->program_header().p_type = 0x60000001u;
    s->program_header().p_flags = PF_R;
    s->program_header().p_align = 4;
    s->add_seg_object(ELF_SEGMENT::SEG_OBJECT::SECTION, member);
  };
  struct EDIT {
    const char* label;
    bool note_segment_deleted;
    int added;
  } edits[] = {{"a segment added", false, 1}, {"the note segment deleted, two added", true, 2}};
  int n = 0;
  for (const std::string& in : {input, nosh}) {
    const std::set<std::string> before = reader_complaints(in);
    const oftest::PROGRAM_HEADERS headers = oftest::readelf_segments(in);
    const oftest::PHDR* note = nullptr;
    for (const oftest::PHDR& p : headers.segments)
      if (p.type == "NOTE") note = &p;
    ASSERT_NE(note, nullptr);
    // Where the program header table ends, the note begins.
    ASSERT_EQ(52 + 32 * headers.segments.size(), note->offset);
    const std::string note_bytes = oftest::read_file(in).substr(note->offset, note->filesz);
    for (const EDIT& e : edits) {
      SCOPED_TRACE(in + ": " + e.label);
      const std::string folder = dir + "/case" + std::to_string(n++);
      mkdir(folder.c_str(), 0755);
      const std::string once = folder + "/once", out = folder + "/" + label;
      OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(in.c_str());
      ASSERT_NE(of, nullptr);
      ASSERT_EQ(of->save_obj(once.c_str()), 0) << of->error_text();
      delete of;
      of = OBJECT_FILE::new_OBJECT_FILE(once.c_str());
      ASSERT_NE(of, nullptr);
      if (e.note_segment_deleted) {
        ELF_SEGMENT_TABLE* segs = of->ELF_api()->segment_table();
        for (unsigned i = 0; i < segs->segnum(); ++i)
          if (segs->segment(i)->type() == PT_NOTE) segs->delete_segment(i);
      }
      for (int k = 0; k < e.added; ++k) add_segment(of);
      ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
      delete of;
      const oftest::PROGRAM_HEADERS after = oftest::readelf_segments(out);
      EXPECT_EQ(after.segments.size(), headers.segments.size() + e.added - (e.note_segment_deleted ? 1 : 0));
      for (const std::string& c : reader_complaints(out)) EXPECT_TRUE(before.count(c)) << c;
      // The note's bytes where the file had them, and where the note segment (if kept) says.
      EXPECT_TRUE(oftest::read_file(out).substr(note->offset, note->filesz) == note_bytes) << "the note was overwritten";
      if (!e.note_segment_deleted) {
        EXPECT_EQ(note_texts(out), note_texts(in));
        for (const oftest::PHDR& p : after.segments)
          if (p.type == "NOTE") {
            EXPECT_EQ(p.offset, note->offset);
            EXPECT_EQ(p.vaddr, note->vaddr);
          }
      }
      EXPECT_EQ(user_prints(out, folder + "/user"), expected);
      EXPECT_EQ(oftest::unedited_save(out), oftest::read_file(out)) << "saved again unedited: other bytes";
    }
  }
}

// A segment added over sections that two loadable segments place (an OS-specific one, read-only):
// when one header can describe them where they are (both have addresses, and their file offsets
// follow their addresses alike, as the read-only and code segments of i386 programs do), the
// segment says so and the program runs; otherwise (the read-only and the writable data, a note
// with the unallocated .comment) the save is refused naming the segment, and the destination keeps
// its bytes. Either way no section leaves the file offset its loadable segment maps it from.
TEST(SegmentAdd, ASegmentOverTwoLoadableSegmentsDescribesItsSectionsWhereTheyAre) {
  struct PAIR {
    const char* first;  // null: the program's note
    const char* second;
    bool second_taken_out = false;  // the second leaves the segment again before the save
  };
  const PAIR pairs[] = {
      {".rodata", ".data"}, {nullptr, ".comment"}, {".text", ".rodata"}, {".rodata", ".data", true}};
  int tried = 0, saved = 0, refused = 0;
  for (const NOTED& n : noted) {
    const std::string in = noted_input(n);
    if (in.empty()) continue;
    ++tried;
    const std::vector<oftest::SECTION_ROW> rows = oftest::readelf_sections(in);
    const oftest::PROGRAM_HEADERS before = oftest::readelf_segments(in);
    for (const PAIR& p : pairs) {
      const std::string a = p.first ? p.first : n.note, b = p.second;
      SCOPED_TRACE(std::string(n.label) + ": a segment over " + a + " and " + b + (p.second_taken_out ? ", then " + b + " taken out" : ""));
      auto row = [&rows](const std::string& name) {
        for (const oftest::SECTION_ROW& r : rows)
          if (r.name == name) return r;
        ADD_FAILURE() << "no section " << name;
        return oftest::SECTION_ROW{};
      };
      const oftest::SECTION_ROW ra = row(a), rb = row(b);
      const bool describable = p.second_taken_out || (ra.flags.find('A') != std::string::npos &&
                                                      rb.flags.find('A') != std::string::npos &&
                                                      ra.addr - ra.offset == rb.addr - rb.offset);
      const std::string dest = oftest::temp_dir() + "/" + n.label + "_over_" + a.substr(1) + "_" + b.substr(1) +
                               (p.second_taken_out ? "_out" : "") + ".seg";
      oftest::run("cp " + in + " " + dest + " && chmod u+w " + dest);
      const std::string bytes = oftest::read_file(dest);

      OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(in.c_str());
      ASSERT_NE(of, nullptr);
      ELF_SEGMENT* s = of->ELF_api()->segment_table()->new_segment();
      s->program_header().p_type = 0x60000001;
      s->program_header().p_flags = PF_R;
      s->program_header().p_align = 4;
      for (const std::string& name : {a, b}) {
        OF_SECTION* section = of->section_table()->section_name(name.c_str());
        ASSERT_NE(section, nullptr);
        s->add_seg_object(ELF_SEGMENT::SEG_OBJECT::SECTION, section->id());
      }
      // Its loadable segment still places the section taken out.
      if (p.second_taken_out) s->delete_seg_object(1);
      const int result = of->save_obj(dest.c_str());
      const std::string error = of->error_text();
      if (!describable) {
        ++refused;
        EXPECT_EQ(result, -1);
        const std::string segment = "segment " + std::to_string(before.segments.size()) + " (PT_UNKNOWN (0x60000001))";
        EXPECT_NE(error.find(segment), std::string::npos) << error;
        EXPECT_EQ(oftest::read_file(dest), bytes);
        // Deleted again, the segment leaves the model as it was.
        of->ELF_api()->segment_table()->delete_segment(s->id());
        EXPECT_EQ(oftest::undone_edit_saves_as_input(of, in, "over_two_undone"), "");
        delete of;
        continue;
      }
      delete of;
      ++saved;
      ASSERT_EQ(result, 0) << error;
      EXPECT_EQ(oftest::readelf_complaints(dest), std::vector<std::string>());
      EXPECT_EQ(fixed_lines(dest), fixed_lines(in));
      // The loadable segments hold what they held; the new one, last, starts at the first section
      // where it lies and reaches to the end of the second.
      const oftest::PROGRAM_HEADERS after = oftest::readelf_segments(dest);
      ASSERT_EQ(after.segments.size(), before.segments.size() + 1);
      ASSERT_EQ(after.mapping.size(), after.segments.size());
      auto loads = [](const oftest::PROGRAM_HEADERS& h) {
        std::vector<std::set<std::string>> out;
        for (size_t i = 0; i < h.segments.size() && i < h.mapping.size(); ++i)
          if (h.segments[i].type == "LOAD") out.push_back(h.mapping[i]);
        return out;
      };
      EXPECT_EQ(loads(after), loads(before));
      const oftest::PHDR& added = after.segments.back();
      EXPECT_EQ(oftest::readelf_type_number(added.type), -1) << added.type;
      EXPECT_EQ(after.mapping.back().count(a) + after.mapping.back().count(b), p.second_taken_out ? 1u : 2u);
      for (const oftest::SECTION_ROW& r : oftest::readelf_sections(dest)) {
        if (r.name == a) {
          EXPECT_EQ(added.vaddr, r.addr);
          EXPECT_EQ(added.offset, r.offset);
        }
        if (r.name == (p.second_taken_out ? a : b)) {
          EXPECT_EQ(added.offset + added.filesz, r.offset + r.size);
          EXPECT_EQ(added.vaddr + added.memsz, r.addr + r.size);
        }
      }
      // A file this library saved loads and saves again as it is.
      OBJECT_FILE* again = OBJECT_FILE::new_OBJECT_FILE(dest.c_str());
      ASSERT_NE(again, nullptr);
      EXPECT_EQ(again->save_obj((dest + ".again").c_str()), 0) << again->error_text();
      delete again;
      EXPECT_EQ(oftest::run("readelf -l -W " + dest + ".again"), oftest::run("readelf -l -W " + dest));
      if (const auto run_it = oftest::launcher(n.machine)) {
        chmod(dest.c_str(), 0755);
        EXPECT_EQ(oftest::run(*run_it + dest), "hello from a noted program\n");
      }
    }
  }
  if (tried == 0) GTEST_SKIP() << "gcc -m32 and arm-none-eabi-gcc missing";
  // Both outcomes were seen: the i386 programs' code and read-only data can be described together.
  if (tried == static_cast<int>(sizeof noted / sizeof noted[0])) {
    EXPECT_GT(saved, 0);
    EXPECT_GT(refused, 0);
  }
}

// A loadable segment whose memory reaches a section with bytes maps them from where the section
// lies in the file, or the save is refused naming both, and the destination keeps its bytes: a
// loader would find other bytes at the section's addresses. The edit undone, the model saves as the
// file with no edit.
TEST(SegmentAdd, ASectionItsLoadableSegmentNoLongerMapsRefusesTheSave) {
  // Each edit, and its undoing (which the segment it touched is handed).
  struct CASE {
    const char* what;
    const char* section;
    std::function<ELF_SEGMENT*(ELF_SEGMENT_TABLE*, OF_SECTION*)> edit;
    std::function<void(ELF_SEGMENT_TABLE*, OF_SECTION*, ELF_SEGMENT*)> undo;
  };
  const CASE cases[] = {
      {"taken out of its loadable segment", ".rodata",
       [](ELF_SEGMENT_TABLE* segs, OF_SECTION* sec) {
         ELF_SEGMENT* load = segs->segment_section(sec->id());
         EXPECT_NE(load, nullptr);
         for (unsigned j = 0; load && j < load->seg_object_num(); ++j)
           if (load->seg_object(j)->kind == ELF_SEGMENT::SEG_OBJECT::SECTION &&
               static_cast<unsigned>(load->seg_object(j)->reference) == sec->id())
             load->delete_seg_object(j);
         return load;
       },
       [](ELF_SEGMENT_TABLE*, OF_SECTION* sec, ELF_SEGMENT* load) {
         load->add_seg_object(ELF_SEGMENT::SEG_OBJECT::SECTION, sec->id());
       }},
      {"held by a second loadable segment", ".data",
       [](ELF_SEGMENT_TABLE* segs, OF_SECTION* sec) {
         ELF_SEGMENT* s = segs->new_segment();
         s->program_header().p_type = PT_LOAD;
         s->program_header().p_flags = PF_R | PF_W;
         s->program_header().p_align = 0x1000;
         s->program_header().p_vaddr = s->program_header().p_paddr = static_cast<Elf32_Addr>(sec->run_addr());
         s->add_seg_object(ELF_SEGMENT::SEG_OBJECT::SECTION, sec->id());
         return s;
       },
       [](ELF_SEGMENT_TABLE* segs, OF_SECTION*, ELF_SEGMENT* added) { segs->delete_segment(added->id()); }},
  };
  std::string in = noted_input(noted[1]);
  if (in.empty()) GTEST_SKIP() << "gcc -m32 missing";
  for (const CASE& c : cases) {
    SCOPED_TRACE(std::string(c.section) + " " + c.what);
    const std::string dest = oftest::temp_dir() + "/unmapped_" + std::string(c.section).substr(1) + ".seg";
    oftest::run("cp " + in + " " + dest + " && chmod u+w " + dest);
    const std::string bytes = oftest::read_file(dest);
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(in.c_str());
    ASSERT_NE(of, nullptr);
    OF_SECTION* sec = of->section_table()->section_name(c.section);
    ASSERT_NE(sec, nullptr);
    ELF_SEGMENT* touched = c.edit(of->ELF_api()->segment_table(), sec);
    ASSERT_NE(touched, nullptr);
    EXPECT_EQ(of->save_obj(dest.c_str()), -1);
    const std::string error = of->error_text();
    EXPECT_NE(error.find("(PT_LOAD) maps file offsets"), std::string::npos) << error;
    EXPECT_NE(error.find("section \"" + std::string(c.section) + "\""), std::string::npos) << error;
    EXPECT_NE(error.find("a loader would not find its bytes at its addresses"), std::string::npos) << error;
    EXPECT_EQ(oftest::read_file(dest), bytes);
    // Undone, the edit leaves the model as it was.
    c.undo(of->ELF_api()->segment_table(), sec, touched);
    EXPECT_EQ(oftest::undone_edit_saves_as_input(of, in, "unmapped_undone"), "");
    delete of;
  }
}

// A segment taken out of a program read without section headers: the bytes of the loadable
// segment it lay in that nothing else describes (its notes, and the tables after them) stay where
// the loadable segment maps them, and the segment keeps its extent. Deleting the note segment of
// such a program cut its first loadable segment down to the program headers, and the programs
// (a static one applies relocations that lie there) crashed.
TEST(SegmentDelete, ADeletedSegmentLeavesTheBytesItLayAmong) {
  int ran = 0;
  for (const char* label : {"i386_pie_nosh", "i386_static_nosh"}) {
    std::string in;
    for (const oftest::SAMPLE& s : oftest::corpus())
      if (s.label == label) in = s.path;
    if (in.empty()) continue;
    SCOPED_TRACE(label);
    OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(in.c_str());
    ASSERT_NE(of, nullptr);
    ELF_SEGMENT_TABLE* segs = of->ELF_api()->segment_table();
    unsigned notes = 0;
    for (unsigned i = 0; i < segs->segnum(); ++i)
      if (segs->segment(i)->type() == PT_NOTE) {
        segs->delete_segment(i);
        ++notes;
      }
    ASSERT_GT(notes, 0u);
    const std::string out = oftest::temp_dir() + "/" + label + "_no_notes";
    ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
    delete of;
    // The loadable segments map the same bytes at the same addresses.
    const oftest::PROGRAM_HEADERS before = oftest::readelf_segments(in), after = oftest::readelf_segments(out);
    const std::string in_bytes = oftest::read_file(in), out_bytes = oftest::read_file(out);
    std::vector<oftest::PHDR> loads_before, loads_after;
    for (const oftest::PHDR& p : before.segments)
      if (p.type == "LOAD") loads_before.push_back(p);
    for (const oftest::PHDR& p : after.segments) {
      EXPECT_NE(p.type, "NOTE");
      if (p.type == "LOAD") loads_after.push_back(p);
    }
    ASSERT_EQ(loads_after.size(), loads_before.size());
    // The dynamic entries, which a save writes in its own order, at their addresses; the section
    // indexes of the dynamic symbols, which name the sections of the table the save writes.
    unsigned long dynamic_addr = 0, dynamic_size = 0, dynsym_addr = 0, dynsym_size = 0;
    for (const oftest::SECTION_ROW& r : oftest::readelf_sections(out)) {
      if (r.type == "DYNAMIC") dynamic_addr = r.addr, dynamic_size = r.size;
      if (r.type == "DYNSYM") dynsym_addr = r.addr, dynsym_size = r.size;
    }
    for (size_t k = 0; k < loads_before.size(); ++k) {
      const oftest::PHDR &b = loads_before[k], &a = loads_after[k];
      EXPECT_EQ(a.vaddr, b.vaddr);
      EXPECT_EQ(a.filesz, b.filesz);
      EXPECT_EQ(a.memsz, b.memsz);
      // Past the file header and the program headers (fewer now), the bytes are the input's (but
      // for the dynamic entries).
      const unsigned long skip = k == 0 ? 52 + 32 * before.segments.size() : 0;
      std::string was = in_bytes.substr(b.offset + skip, b.filesz - skip), is = out_bytes.substr(a.offset + skip, a.filesz - skip);
      if (dynamic_size && dynamic_addr >= a.vaddr + skip && dynamic_addr + dynamic_size <= a.vaddr + a.filesz) {
        was.replace(dynamic_addr - a.vaddr - skip, dynamic_size, dynamic_size, '\0');
        is.replace(dynamic_addr - a.vaddr - skip, dynamic_size, dynamic_size, '\0');
      }
      for (unsigned long at = dynsym_addr + 14; at + 2 <= dynsym_addr + dynsym_size; at += 16)
        if (at >= a.vaddr + skip && at + 2 <= a.vaddr + a.filesz) {
          was.replace(at - a.vaddr - skip, 2, 2, '\0');
          is.replace(at - a.vaddr - skip, 2, 2, '\0');
        }
      EXPECT_TRUE(is == was) << "loadable segment " << k << " maps other bytes";
    }
    const auto launcher = oftest::i386_launcher();
    if (!launcher) continue;
    chmod(out.c_str(), 0755);
    int st = 0;
    EXPECT_EQ(oftest::run(*launcher + out, &st), oftest::run(*launcher + in));
    EXPECT_EQ(st, 0);
    ++ran;
  }
  if (ran == 0) GTEST_SKIP() << "gcc -m32 missing, or this host runs no i386 programs";
}

// A segment deleted hands its sections to the loadable segment that held it also when a segment the
// caller added describes them (which places nothing): a PIE's unwind index, described by an added
// segment of the OS's range and no longer by PT_GNU_EH_FRAME, stays where its loadable segment maps
// it, and the program runs. The save was refused: that segment no longer held the section.
TEST(SegmentDelete, ASectionAnAddedSegmentDescribesStaysInItsLoadableSegment) {
  std::string in;
  for (const oftest::SAMPLE& s : oftest::corpus())
    if (s.label == "i386_pie") in = s.path;
  if (in.empty() || !oftest::have_tool("readelf")) GTEST_SKIP() << "gcc -m32 or readelf missing";
  OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(in.c_str());
  ASSERT_NE(of, nullptr);
  OF_SECTION* index = of->section_table()->section_name(".eh_frame_hdr");
  ASSERT_NE(index, nullptr);
  ELF_SEGMENT_TABLE* segs = of->ELF_api()->segment_table();
  ELF_SEGMENT* unwind = segs->segment_type(0x6474e550u);
  ASSERT_NE(unwind, nullptr);
  const unsigned unwind_id = unwind->id();
  ELF_SEGMENT* added = segs->new_segment();
  added->program_header().p_type = 0x60000001u;
  added->program_header().p_flags = PF_R;
  added->program_header().p_align = 4;
  added->add_seg_object(ELF_SEGMENT::SEG_OBJECT::SECTION, index->id());
  segs->delete_segment(unwind_id);
  const std::string out = oftest::temp_dir() + "/unwind_index_described_anew";
  ASSERT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
  delete of;
  const oftest::PROGRAM_HEADERS after = oftest::readelf_segments(out);
  unsigned loads = 0, described = 0;
  for (size_t i = 0; i < after.segments.size() && i < after.mapping.size(); ++i) {
    EXPECT_NE(after.segments[i].type, "GNU_EH_FRAME");
    if (!after.mapping[i].count(".eh_frame_hdr")) continue;
    loads += after.segments[i].type == "LOAD";
    described += after.segments[i].type == "LOOS+0x1";
  }
  EXPECT_EQ(loads, 1u);
  EXPECT_EQ(described, 1u);
  const auto launcher = oftest::i386_launcher();
  if (!launcher) return;
  chmod(out.c_str(), 0755);
  int st = 0;
  EXPECT_EQ(oftest::run(*launcher + out, &st), oftest::run(*launcher + in));
  EXPECT_EQ(st, 0);
}

// ---------------------------------------------------------------- segments that follow their sections

namespace {

// The segments other than loadable ones that describe sections a program needs where they are: the
// interpreter's name, the dynamic section, the notes and the index of the frame tables.
const std::set<std::string>& followed_types() {
  static const std::set<std::string> types = {"INTERP", "DYNAMIC", "NOTE", "GNU_EH_FRAME"};
  return types;
}

const oftest::SECTION_ROW* row_named(const std::vector<oftest::SECTION_ROW>& rows, const std::string& name) {
  for (const oftest::SECTION_ROW& r : rows)
    if (r.name == name) return &r;
  return nullptr;
}

}  // namespace

// Each section that a segment of those types describes, in a program, a position-independent
// program, a C++ program and a library, moved into the free memory at the end of its loadable
// segment and past the last loadable segment: the save is refused and the destination keeps its
// bytes, or the file is saved with the segment starting at the section's new address, as large as
// the sections it describes and over no other, and the program runs (the library serves its user)
// as before; moved back, the model saves as the input with no edit. A load address given to the
// section is none of its own: it loads where its loadable segment loads it, before the save as in
// the file. (The segment stayed where it was and stretched to the section's new end, over bytes no
// section of it held: a program whose interpreter's name moved no longer started, one whose dynamic
// section moved crashed; the section given a load address answered it, and the file had another.)
TEST(SegmentLayout, SegmentsOfMovedSectionsStartWhereTheyGo) {
  const std::string lib_command = "gcc -m32 -O1 -fPIC -shared -Wl,-soname,libfollow.so -o $OUT lib.c";
  const std::map<std::string, std::string> sources = {
      {"prog.c", oftest::corpus_sources::program()},
      {"lib.c", oftest::corpus_sources::library()},
      {"use.c", oftest::corpus_sources::library_user()},
      {"part.cpp", oftest::corpus_sources::comdat_part()},
      {"main.cpp", oftest::corpus_sources::comdat_main()}};
  struct INPUT {
    const char* label;
    std::string path;
    bool library;
  } inputs[] = {
      {"program", oftest::built_input("follow_nopie", "gcc", "gcc -m32 -O1 -no-pie -o $OUT prog.c", sources), false},
      {"pie", oftest::built_input("follow_pie", "gcc", "gcc -m32 -O1 -pie -fPIE -o $OUT prog.c", sources), false},
      {"c++", oftest::built_input("follow_cpp", "g++", "g++ -m32 -O0 -o $OUT part.cpp main.cpp", sources), false},
      {"library", oftest::built_input("libfollow.so", "gcc", lib_command, sources), true},
  };
  const std::string user = oftest::built_input(
      "follow_user", "gcc",
      "gcc -m32 -O1 -fPIC -shared -Wl,-soname,libfollow.so -o libfollow.so lib.c && "
      "gcc -m32 -O1 -o $OUT use.c -L. -lfollow '-Wl,-rpath,$ORIGIN'",
      sources);
  for (const INPUT& in : inputs)
    if (in.path.empty() || user.empty()) GTEST_SKIP() << "gcc -m32 or g++ -m32 missing";
  const auto launcher = oftest::i386_launcher();
  // What the program prints (the library: what its user prints with it), "" where none runs here.
  auto runs_as = [&](const std::string& path, bool library) {
    if (!launcher) return std::string();
    std::string program = path;
    if (library) {
      const std::string dir = path + ".run";
      mkdir(dir.c_str(), 0755);
      oftest::run("cp " + user + " " + dir + "/user && cp " + path + " " + dir + "/libfollow.so");
      program = dir + "/user";
    }
    chmod(program.c_str(), 0755);
    int status = 0;
    const std::string out = oftest::run(*launcher + program, &status);
    return out + (status ? "(status " + std::to_string(status) + ")" : "");
  };
  std::map<std::string, int> saved;
  int refused = 0, n = 0;
  for (const INPUT& in : inputs) {
    const std::vector<oftest::SECTION_ROW> rows = oftest::readelf_sections(in.path);
    const oftest::PROGRAM_HEADERS before = oftest::readelf_segments(in.path);
    ASSERT_EQ(before.mapping.size(), before.segments.size());
    const std::string printed = runs_as(in.path, in.library);
    unsigned long last_end = 0;
    for (const oftest::PHDR& p : before.segments)
      if (p.type == "LOAD") last_end = std::max(last_end, p.vaddr + p.memsz);
    for (size_t i = 0; i < before.segments.size(); ++i) {
      const std::string type = before.segments[i].type;
      if (!followed_types().count(type)) continue;
      for (const std::string& name : before.mapping[i]) {
        const oftest::SECTION_ROW* row = row_named(rows, name);
        ASSERT_NE(row, nullptr) << name;
        const unsigned long align = row->align > 1 ? row->align : 1;
        auto up = [align](unsigned long v) { return (v + align - 1) / align * align; };
        unsigned long load_end = 0;
        for (size_t j = 0; j < before.segments.size(); ++j)
          if (before.segments[j].type == "LOAD" && before.mapping[j].count(name))
            load_end = before.segments[j].vaddr + before.segments[j].memsz;
        ASSERT_NE(load_end, 0u) << name;
        for (unsigned long to : {up(load_end), up(last_end + 0x1000)}) {
          char what[200];
          std::snprintf(what, sizeof what, "%s: %s of %s moved to 0x%lx", in.label, name.c_str(), type.c_str(), to);
          SCOPED_TRACE(what);
          OBJECT_FILE* of = OBJECT_FILE::new_OBJECT_FILE(in.path.c_str());
          ASSERT_NE(of, nullptr);
          OF_SECTION* s = of->section_table()->section_name(name.c_str());
          ASSERT_NE(s, nullptr);
          const unsigned long was = s->run_addr();
          s->set_run_addr(to);
          // A load address of its own is none for a section that a segment places: it loads where
          // its loadable segment loads it (these run where they load).
          s->set_load_addr(0x40000000);
          EXPECT_EQ(s->load_addr(), to);
          const std::string out = oftest::temp_dir() + "/followed_" + std::to_string(n++);
          oftest::write_file(out, "left as it was");
          const int result = of->save_obj(out.c_str());
          const std::string error = of->error_text();
          if (result != 0) {
            delete of;
            ++refused;
            EXPECT_EQ(oftest::read_file(out), "left as it was");
            EXPECT_EQ(error.find("currently in the"), std::string::npos) << error;
            continue;
          }
          // Moved back after the save, the section takes its segment back where it was.
          ASSERT_EQ(of->reopen_for_editing(), 0) << of->error_text();
          s->set_run_addr(was);
          s->set_load_addr(0);
          EXPECT_EQ(oftest::undone_edit_saves_as_input(of, in.path, "followed_back"), "");
          delete of;
          ++saved[type];
          EXPECT_EQ(oftest::readelf_complaints(out), std::vector<std::string>());
          // The segment describes the sections it described, and none beside them, from the lowest
          // of them to the end of the highest, at the file offsets of their addresses.
          const std::vector<oftest::SECTION_ROW> now = oftest::readelf_sections(out);
          const oftest::PROGRAM_HEADERS after = oftest::readelf_segments(out);
          ASSERT_EQ(after.segments.size(), before.segments.size());
          ASSERT_EQ(after.mapping.size(), after.segments.size());
          const oftest::PHDR& g = after.segments[i];
          EXPECT_EQ(g.type, type);
          EXPECT_EQ(after.mapping[i], before.mapping[i]);
          unsigned long lowest = ~0ul, highest = 0;
          for (const std::string& described : before.mapping[i]) {
            const oftest::SECTION_ROW* r = row_named(now, described);
            ASSERT_NE(r, nullptr) << described;
            lowest = std::min(lowest, r->addr);
            highest = std::max(highest, r->addr + r->size);
            EXPECT_EQ(r->offset - g.offset, r->addr - g.vaddr) << described;
          }
          EXPECT_EQ(row_named(now, name)->addr, to);
          EXPECT_EQ(g.vaddr, lowest);
          EXPECT_EQ(g.vaddr + g.memsz, highest);
          EXPECT_EQ(g.filesz, g.memsz);
          EXPECT_EQ(runs_as(out, in.library), printed);
        }
      }
    }
  }
  // Each kind of segment follows a section somewhere (the moves that would take another segment's
  // memory, or stretch a note over sections between, are refused).
  for (const std::string& type : followed_types()) EXPECT_GT(saved[type], 0) << type;
  EXPECT_GT(refused, 0);
  if (!launcher) GTEST_SKIP() << "this host runs no i386 programs (and has no qemu-i386)";
}
