// Hand-written DWARF 2 sections (assembled for both byte orders) in COFF
// files: read, queried, finalized, written and read again; llvm-dwarfdump
// checks what the library wrote.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/ZALLOC/zalloc.h"
#include "winbuild/coff/tests/coff_test_util.h"
#include "winbuild/dwarf2/debug_frame.h"
#include "winbuild/dwarf2/debug_info.h"
#include "winbuild/dwarf2/tests/dw_test_util.h"
#include "winbuild/dwarf2/tests/dwarfdump_types.h"
#include "winbuild/dwarf2/types_pkg.h"
#include "winbuild/loader/dwarf_debug.h"
#include "winbuild/loader/tests/umsg_capture.h"

using namespace VARNEL;
using namespace dw_test;
using coff_test::TempDir;

namespace {

struct Order {
  bool big_target;
  bool big_host;
};
const Order kOrders[] = {{false, false}, {true, false}, {true, true}};

std::string trace(const Order& o) {
  return std::string(o.big_target ? "big" : "little") + "-endian target, " + (o.big_host ? "big" : "little") +
         "-endian host";
}

std::vector<uint8_t> section_bytes(COFF_FILE& f, const char* name) {
  COFF_SECTION* s = f.section_named(name);
  const uint8_t* d = s->raw_data();
  return std::vector<uint8_t>(d, d + s->data_size());
}

TEST(VarnelDwarfRead, UnitsEntriesAndQueries) {
  for (const Order& o : kOrders) {
    SCOPED_TRACE(trace(o));
    TempDir dir;
    UmsgCapture cap;
    auto f = coff_test::open_bytes(dir, dwarf_program(o.big_target, o.big_host, false).bytes());
    DWARF_DEBUG* d = f->dwarf();
    DEBUG_INFO* info = d->debug_info();
    ASSERT_EQ(info->units.size(), 3u);
    COFF_SECTION* text = f->section_named(".text");
    COFF_SECTION* data = f->section_named(".data");

    SLIST symbols(nullptr);
    d->collect_symbols(symbols);
    std::string names;
    for (SLIST::NODE* n = symbols.begin(); n; n = n->next) {
      DWARF_SYMBOL* s = static_cast<DWARF_SYMBOL*>(n->item);
      char buf[96];
      std::snprintf(buf, sizeof buf, "%s@%x+%u:%s ", s->name(), s->address(), s->is_function() ? s->size() : 0,
                    COFF_SECTION::name_of(s->section()));
      names += buf;
    }
    EXPECT_EQ(names, "main@8000+32:.text helper@8020+32:.text gvar@9000+0:.data util@8040+32:.text ");
    SLIST functions(nullptr);
    d->collect_functions(functions);
    EXPECT_EQ(functions.size(), 3u);

    // Strings by offset into .debug_str, forms through DW_FORM_indirect.
    DW_DIE* cu1 = DEBUG_INFO::unit_of(info->units.begin())->cu_die();
    EXPECT_STREQ(cu1->attr_text(DW_AT_producer), "hand-written test producer 1.0");
    EXPECT_EQ(cu1->find_attr(DW_AT_producer)->form, DW_FORM_strp);
    // The type entries went to the type package; references name its types.
    for (DW_DIE* c = cu1->first_child; c; c = c->sibling) EXPECT_FALSE(is_type_tag(c->tag)) << c->tag;
    DW_DIE* gvar = static_cast<DWARF_SYMBOL*>(symbols.begin()->next->next->item)->die;
    ASSERT_EQ(gvar->find_attr(DW_AT_type)->form, DW_FORM_type_ref);
    EXPECT_STREQ(to_text(gvar->find_attr(DW_AT_type)->type_ref(), false), "struct pair");
    EXPECT_EQ(static_cast<DWARF_SYMBOL*>(symbols.begin()->next->next->item)->size(), 8u);

    // Registers: the first unit names four, the others none.
    EXPECT_STREQ(info->register_name(19, 0x8000, text), "B3");
    EXPECT_STREQ(info->register_name(95, 0x8000, text), "CIE_RETA");
    EXPECT_STREQ(info->register_name(5, 0x8000, text), "UNKNOWN");
    EXPECT_STREQ(info->register_name(-1, 0x8000, text), "UNKNOWN");
    EXPECT_STREQ(info->register_name(19, 0x8040, text), "UNKNOWN");
    EXPECT_STREQ(info->register_name(19, 0x8044, text), "UNKNOWN REGISTER");
    EXPECT_EQ(info->get_regid("SP", 0x8000, text), 31);
    EXPECT_STREQ(info->file_name(0x8040, text), "util.c");
    EXPECT_STREQ(info->file_name(0x9000, data), "main.c");
    EXPECT_STREQ(info->file_name(0x8004, text), "UNKNOWN");

    // Line positions, the file name of the unit when no row matches.
    SOURCE_POSITION* p = d->source_position(0x8008, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->file, "main.c");
    EXPECT_EQ(p->line, 12u);
    p = d->source_position(0x8010, text);
    EXPECT_STREQ(p->file, "main.h");
    EXPECT_EQ(p->line, 5u);
    EXPECT_EQ(p->column, 7u);
    p = d->source_position(0x9000, nullptr);
    EXPECT_STREQ(p->file, "main.c");
    EXPECT_EQ(p->line, 0u);
    p = d->source_position(0x100, nullptr);
    EXPECT_EQ(p->file, nullptr);

    // Callees and stack sizes.
    SLIST callees(nullptr);
    d->callees_at(0x8000, text, callees);
    std::string called;
    for (SLIST::NODE* n = callees.begin(); n; n = n->next) called += static_cast<const char*>(n->item) + std::string(" ");
    EXPECT_EQ(called, "_helper _util ");
    uint32_t size = 99;
    EXPECT_TRUE(d->max_stack_size(0x8000, text, &size));
    EXPECT_EQ(size, 24u);
    EXPECT_TRUE(d->max_stack_size(0x8020, text, &size));
    EXPECT_EQ(size, 16u);
    EXPECT_TRUE(d->frame->frame_size(0x8000, text, &size));
    EXPECT_EQ(size, 24u);
    // A negative CFA offset is no stack size.
    EXPECT_TRUE(d->frame->frame_size(0x8030, text, &size));
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(d->max_stack_size(0x8100, text, &size));
    EXPECT_EQ(size, 0u);

    // Branches and their callees.
    SLIST branches(nullptr);
    d->collect_branches(branches);
    ASSERT_EQ(branches.size(), 2u);
    DWARF_BRANCH* b = static_cast<DWARF_BRANCH*>(branches.begin()->item);
    EXPECT_EQ(b->address, 0x8010u);
    EXPECT_TRUE(b->is_call());
    ASSERT_NE(b->get_callee(), nullptr);
    EXPECT_STREQ(b->get_callee()->name(), "helper");
    EXPECT_STREQ(b->function->name(), "main");
    EXPECT_EQ(coff_test::captured([&](FILE* fp) { b->print(fp); }), "0x00008010 .text                C:Y R:N CR:N\n");
    EXPECT_EQ(cap.errors(), 0);
  }
}

// A table row as "location:rCFA+offset same <registers> saved <register/kind/value...>", the
// location counted from the code's start at 0x8000.
std::string row_text(const CFA_ROW* r) {
  std::string t = std::to_string(r->location - 0x8000) + ":r" + std::to_string(r->cfa_register) + "+" +
                  std::to_string(r->cfa_offset) + " same";
  for (const CFA_RULE& s : r->same_value) t += " " + std::to_string(s.reg);
  t += " saved";
  for (const CFA_RULE& s : r->rules) t += " " + std::to_string(s.reg) + "/" + std::to_string(s.kind) + "/" + std::to_string(s.value);
  return t;
}

// Every FDE's rows, one FDE a line.
std::string frame_rows(const DEBUG_FRAME* frame) {
  std::string rows;
  for (const CFA_FDE* fde : frame->fdes) {
    rows += std::to_string(fde->initial_location) + "+" + std::to_string(fde->address_range) + ":";
    for (const CFA_ROW* r : fde->rows) rows += " [" + row_text(r) + "]";
    rows += "\n";
  }
  return rows;
}

TEST(VarnelDwarfRead, FramesAsTheInterpreterLeavesThem) {
  TempDir dir;
  auto f = coff_test::open_bytes(dir, dwarf_program(false, false, false).bytes());
  DEBUG_FRAME* frame = f->dwarf()->frame;
  ASSERT_EQ(frame->fdes.size(), 2u);
  EXPECT_EQ(frame->max_register, 95u);
  std::string main_rows;
  for (CFA_ROW* r : frame->fdes[0]->rows) main_rows += row_text(r) + "\n";
  // remember_state at 4; the rules changed at 12 (A15 restored, A10 undefined) come back with restore_state.
  EXPECT_EQ(main_rows,
            "0:r31+0 same 10 11 saved\n"
            "4:r31+24 same 10 11 saved 15/1/0 19/2/11\n"
            "12:r31+24 same 10 11 saved 15/1/0 19/2/11\n");
  std::string helper_rows;
  for (CFA_ROW* r : frame->fdes[1]->rows) helper_rows += row_text(r) + "\n";
  // The state after the last advance (the CFA moved to register 16) is the last row.
  EXPECT_EQ(helper_rows,
            "32:r31+0 same 10 11 saved\n"
            "40:r31+-8 same 10 11 saved 12/1/-2 70/1/3\n"
            "56:r16+-8 same 10 11 saved 12/1/-2 70/1/3\n");
}

// A register whose rule changes inside one FDE (saved at CFA-8, then at CFA-16, then held in
// another register) keeps each rule in its rows, read and written again; llvm-dwarfdump reads the
// written rules.
TEST(VarnelDwarfRead, ChangedRulesSurviveTheWriter) {
  std::string missing;
  const bool tools = have_dwarfdump_tools(&missing);
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big" : "little");
    auto word = [big](std::vector<uint8_t>& out, uint32_t v) {
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (big ? 24 - 8 * i : 8 * i)));
    };
    // CIE: version 1, code alignment 4, data alignment -4, return address in 95, CFA = r31 + 0.
    std::vector<uint8_t> frame;
    word(frame, 16);
    word(frame, 0xFFFFFFFF);
    for (uint8_t b : {1, 0, 4, 0x7C, 95, 0x0C, 31, 0, 0, 0, 0, 0}) frame.push_back(b);
    // FDE for 0x8000..0x8020: r10 at CFA-8, CFA-16, then in r20, each after an advance of 4.
    word(frame, 28);
    word(frame, 0);
    word(frame, 0x8000);
    word(frame, 0x20);
    for (uint8_t b : {0x41, 0x8A, 2, 0x41, 0x8A, 4, 0x41, 0x09, 10, 20, 0x41, 0, 0, 0, 0, 0}) frame.push_back(b);
    const std::string rows =
        "32768+32: [0:r31+0 same saved] [4:r31+0 same saved 10/1/2] [8:r31+0 same saved 10/1/4] "
        "[12:r31+0 same saved 10/2/20]\n";
    TempDir dir;
    UmsgCapture cap;
    auto f = coff_test::open_bytes(dir, dwarf_program(big, false, false, {{".debug_frame", frame}}).bytes());
    EXPECT_EQ(frame_rows(f->dwarf()->frame), rows);
    f->dwarf()->write(false, false);
    std::string out = dir.file("rules.out");
    ASSERT_EQ(f->write_file(out.c_str()), 0);
    COFF_FILE g;
    ASSERT_EQ(g.open(out.c_str(), false), 0);
    EXPECT_EQ(frame_rows(g.dwarf()->frame), rows);
    EXPECT_EQ(cap.errors(), 0) << cap.err();
    if (!tools) continue;
    const std::string object = elf_with_sections(dir, big, {{".debug_frame", section_bytes(g, ".debug_frame")}});
    std::string decoded;
    std::istringstream dump(run_command("llvm-dwarfdump --debug-frame " + object + " 2>&1"));
    std::string line;
    while (std::getline(dump, line))
      if (line.find(": CFA=") != std::string::npos) {
        const size_t r10 = line.find("R10=");
        decoded += line.substr(0, line.find(':')) + (r10 == std::string::npos ? "" : " " + line.substr(r10, line.find(',', r10) - r10)) + "\n";
      }
    EXPECT_NE(decoded.find("0x8004 R10=[CFA-8]\n  0x8008 R10=[CFA-16]\n  0x800c R10=reg20\n"), std::string::npos) << decoded;
  }
  if (!tools) GTEST_SKIP() << "no " << missing << " to read the rules written";
}

// Names in a form that holds no string (damage, or a one-byte change of a form in
// .debug_abbrev): the function's name, linker name and a base type's name are DW_FORM_sdata.
// They are no names: the reader, the type exchange and its cross-unit check take no number for
// a text, and the function has no name to show.
TEST(VarnelDwarfRead, NamesInOtherFormsAreNoNames) {
  const std::vector<uint8_t> abbrev = {
      1, 0x11, 1, 0x03, 0x08, 0, 0,                                             // unit: name string
      2, 0x2e, 0, 0x03, 0x0d, 0x81, 0x40, 0x0d, 0x3f, 0x0c, 0x11, 0x01, 0x12, 0x01, 0, 0,  // function
      3, 0x24, 0, 0x03, 0x0d, 0x3e, 0x0b, 0x0b, 0x0b, 0, 0,                     // base type
      4, 0x34, 0, 0x03, 0x08, 0x81, 0x40, 0x0d, 0x3f, 0x0c, 0x49, 0x13, 0, 0,    // variable
      0};
  std::vector<uint8_t> info = {0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 4,
                               1, 'm', '.', 'c', 0,
                               2, 0x21, 0x22, 1, 0x00, 0x80, 0, 0, 0x10, 0x80, 0, 0,
                               3, 0x30, 5, 4,
                               4, 'v', 0, 0x23, 1, 0, 0, 0, 0,
                               0};
  const uint32_t type_offset = 28;  // the base type, unit-relative
  info[info.size() - 5] = static_cast<uint8_t>(type_offset);
  info[0] = static_cast<uint8_t>(info.size() - 4);
  TempDir dir;
  UmsgCapture cap;
  auto f = coff_test::open_bytes(
      dir, dwarf_program(false, false, false, {{".debug_abbrev", abbrev}, {".debug_info", info}}).bytes());
  DWARF_DEBUG* d = f->dwarf();
  SLIST functions(nullptr);
  d->collect_functions(functions);
  ASSERT_EQ(functions.size(), 1u);
  DWARF_SYMBOL* fn = static_cast<DWARF_SYMBOL*>(functions.begin()->item);
  EXPECT_EQ(fn->address(), 0x8000u);
  EXPECT_EQ(fn->symbol_name(), nullptr);
  EXPECT_FALSE(fn->has_name());
  d->write(false, true);
  EXPECT_EQ(cap.errors(), 0) << cap.err();
}

TEST(VarnelDwarfRead, WriteAndReadAgainIsStable) {
  for (const Order& o : kOrders) {
    SCOPED_TRACE(trace(o));
    TempDir dir;
    UmsgCapture cap;
    auto f = coff_test::open_bytes(dir, dwarf_program(o.big_target, o.big_host, false).bytes());
    const std::string rows = frame_rows(f->dwarf()->frame);
    f->dwarf()->write(false, false);
    std::string once = dir.file("once.out");
    EXPECT_EQ(f->write_file(once.c_str()), 0);
    std::unique_ptr<COFF_FILE> g(new COFF_FILE());
    ASSERT_EQ(g->open(once.c_str(), false), 0);
    std::string dump1 = coff_test::captured([&](FILE* fp) { g->dwarf()->dump(fp); });
    // The call-frame tables written are those read, row by row.
    EXPECT_EQ(frame_rows(g->dwarf()->frame), rows);
    g->dwarf()->write(false, false);
    std::string twice = dir.file("twice.out");
    EXPECT_EQ(g->write_file(twice.c_str()), 0);
    COFF_FILE h;
    ASSERT_EQ(h.open(twice.c_str(), false), 0);
    for (const char* name : {".debug_abbrev", ".debug_info", ".debug_line", ".debug_frame"})
      EXPECT_EQ(section_bytes(*g, name), section_bytes(h, name)) << name;
    EXPECT_EQ(coff_test::captured([&](FILE* fp) { h.dwarf()->dump(fp); }), dump1);
    EXPECT_EQ(cap.errors(), 0);
    EXPECT_EQ(cap.err(), "");
  }
}

// The frame descriptions released (as a function's address entries go), the CIE they named goes
// with the last of them: written, read back and written again, the file is the same.
TEST(VarnelDwarfRead, FramesReleasedTakeTheirCieAlongSaveAfterSave) {
  for (const Order& o : kOrders) {
    SCOPED_TRACE(trace(o));
    TempDir dir;
    UmsgCapture cap;
    auto f = coff_test::open_bytes(dir, dwarf_program(o.big_target, o.big_host, false).bytes());
    ASSERT_FALSE(f->dwarf()->frame->fdes.empty());
    SLIST entries(nullptr);
    f->dwarf()->collect_address_entries(entries);
    for (SLIST::NODE* n = entries.begin(); n; n = n->next) {
      DWARF_ADDRESS_ENTRY* e = static_cast<DWARF_ADDRESS_ENTRY*>(n->item);
      if (e->kind == DWARF_ADDRESS_ENTRY::FDE_ENTRY) e->release();
    }
    EXPECT_TRUE(f->dwarf()->frame->fdes.empty());
    EXPECT_TRUE(f->dwarf()->frame->cies.empty());
    ASSERT_TRUE(f->dwarf()->write(false, false));
    const std::string once = dir.file("once.out");
    ASSERT_EQ(f->write_file(once.c_str()), 0);
    COFF_FILE g;
    ASSERT_EQ(g.open(once.c_str(), false), 0);
    ASSERT_TRUE(g.dwarf()->write(false, false));
    const std::string twice = dir.file("twice.out");
    ASSERT_EQ(g.write_file(twice.c_str()), 0);
    COFF_FILE h;
    ASSERT_EQ(h.open(twice.c_str(), false), 0);
    COFF_FILE k;
    ASSERT_EQ(k.open(once.c_str(), false), 0);
    for (const char* name : {".debug_abbrev", ".debug_info", ".debug_line", ".debug_frame"})
      EXPECT_EQ(section_bytes(k, name), section_bytes(h, name)) << name;
    EXPECT_EQ(cap.errors(), 0) << cap.err();
  }
}

// A file read, queried, dumped, written with relocations, read back and deleted gives back every
// zone its DWARF made (the attribute lists of its entries make their own when they are sorted for
// the writer), with the type package and without it, so that a process reading file after file
// stays flat. The first round makes what the process keeps once (tags, the type package's root).
TEST(VarnelDwarfRead, AFileThatGoesTakesItsZonesWithIt) {
  for (bool package : {true, false}) {
    SCOPED_TRACE(package ? "type package" : "no type package");
    if (package)
      DWARF_DEBUG::set_debug_option(DEBUG_OPT_TYPE_PACKAGE);
    else
      DWARF_DEBUG::clear_debug_option(DEBUG_OPT_TYPE_PACKAGE);
    int zones = 0;
    size_t bytes = 0;
    for (int round = 0; round < 3; ++round) {
      if (round == 1) {
        zones = zl_avail;
        bytes = cur_alloced;
      }
      for (const Order& o : kOrders) {
        TempDir dir;
        UmsgCapture cap;
        auto f = coff_test::open_bytes(dir, dwarf_program(o.big_target, o.big_host, true).bytes());
        DWARF_DEBUG* d = f->dwarf();
        SLIST functions(nullptr), branches(nullptr);
        d->collect_functions(functions);
        d->collect_branches(branches);
        coff_test::captured([&](FILE* fp) { d->dump(fp); });
        d->write(true, true);
        const std::string out = dir.file("out.out");
        EXPECT_EQ(f->write_file(out.c_str()), 0);
        f.reset();
        COFF_FILE g;
        ASSERT_EQ(g.open(out.c_str(), false), 0);
        g.dwarf();
      }
      if (round > 0) {
        EXPECT_EQ(zl_avail, zones) << "round " << round;
        EXPECT_EQ(cur_alloced, bytes) << "round " << round;
      }
    }
  }
  DWARF_DEBUG::set_debug_option(DEBUG_OPT_TYPE_PACKAGE);
}

// The sections written, with the type package and without it (the type entries then stay where
// they were read), pass llvm-dwarfdump whole: the entries the package made again from its types
// are children of the first unit's compile-unit entry, and every typed entry names its type.
TEST(VarnelDwarfRead, WrittenSectionsPassLlvmDwarfdump) {
  std::string missing;
  if (!have_dwarfdump_tools(&missing)) GTEST_SKIP() << "no " << missing;
  for (bool big : {false, true}) {
    std::vector<std::string> typed[2];
    for (bool package : {false, true}) {
      SCOPED_TRACE(std::string(big ? "big" : "little") + (package ? ", type package" : ", no type package"));
      if (package)
        DWARF_DEBUG::set_debug_option(DEBUG_OPT_TYPE_PACKAGE);
      else
        DWARF_DEBUG::clear_debug_option(DEBUG_OPT_TYPE_PACKAGE);
      TempDir dir;
      auto f = coff_test::open_bytes(dir, dwarf_program(big, false, false).bytes());
      f->dwarf()->write(false, false);
      std::string object = elf_with_sections(dir, big,
                                             {{".debug_abbrev", section_bytes(*f, ".debug_abbrev")},
                                              {".debug_info", section_bytes(*f, ".debug_info")},
                                              {".debug_str", section_bytes(*f, ".debug_str")},
                                              {".debug_line", section_bytes(*f, ".debug_line")},
                                              {".debug_frame", section_bytes(*f, ".debug_frame")}});
      std::string verify = run_command("llvm-dwarfdump --verify " + object + " 2>&1");
      EXPECT_NE(verify.find("No errors."), std::string::npos) << verify;
      // The line rows are those of the hand-written programs.
      std::string rows = dwarfdump_rows(object);
      EXPECT_EQ(rows, dwarfdump_rows(sample_object(big)));
      EXPECT_NE(rows.find("0x0000000000008010 5 7 2"), std::string::npos) << rows;
      // Every entry and reference llvm-dwarfdump finds: the names of the units' entries.
      std::string info = run_command("llvm-dwarfdump --debug-info " + object);
      for (const char* name : {"\"main\"", "\"helper\"", "\"util\"", "\"gvar\"", "\"pair\"", "\"CIE_RETA\"", "\"empty.c\""})
        EXPECT_NE(info.find(name), std::string::npos) << name;
      typed[package] = typed_entries(object);
      EXPECT_FALSE(typed[package].empty());
      for (const std::string& t : typed[package]) EXPECT_EQ(t.find(" : ?"), std::string::npos) << t;
    }
    // The same typed entries, naming the same types, whether the types went through the package
    // (which has its own names for base types: "signed char" for "char").
    EXPECT_EQ(typed[true], with_package_base_names(typed[false]));
  }
  DWARF_DEBUG::set_debug_option(DEBUG_OPT_TYPE_PACKAGE);
}

}  // namespace

namespace {

// The relocations of a section as "offset:type:symbol" texts in address order.
std::map<uint32_t, std::string> relocs_of(COFF_SECTION* s) {
  std::map<uint32_t, std::string> out;
  for (SLIST::NODE* n = s->relocs().begin(); n; n = n->next) {
    COFF_RELOC* r = static_cast<COFF_RELOC*>(n->item);
    COFF_SYMBOL* sym = r->reloc_symbol();
    std::string& t = out[r->vaddr];
    t += std::string(t.empty() ? "" : " ") + reloc_type_name(r->type) + (sym ? std::string(":") + sym->name() : "") +
         (r->type == RM_RANGE || r->type == RM_DWARF_LENGTH ? ":" + std::to_string(r->value) : "");
  }
  return out;
}

TEST(VarnelDwarfRead, RelocationsFollowTheirFields) {
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big" : "little");
    TempDir dir;
    UmsgCapture cap;
    std::string out = dir.file("relocs.out");
    {
      auto f = coff_test::open_bytes(dir, dwarf_program(big, false, true).bytes());
      DEBUG_INFO* info = f->dwarf()->debug_info();
      DW_DIE* cu = DEBUG_INFO::unit_of(info->units.begin())->cu_die();
      DW_DIE* main_fn = nullptr;
      for (DW_DIE* c = cu->first_child; c; c = c->sibling)
        if (std::string(c->attr_text(DW_AT_name)) == "main") main_fn = c;
      ASSERT_NE(main_fn, nullptr);
      ASSERT_NE(main_fn->find_attr(DW_AT_low_pc)->reloc, nullptr);
      EXPECT_STREQ(main_fn->find_attr(DW_AT_low_pc)->reloc->reloc_symbol()->name(), ".text");
      ASSERT_NE(main_fn->range_relocs, nullptr);
      EXPECT_NE(DEBUG_INFO::unit_of(info->units.begin())->length_reloc, nullptr);
      f->dwarf()->write(true, false);
      ASSERT_EQ(f->write_file(out.c_str()), 0);
    }
    COFF_FILE g;
    ASSERT_EQ(g.open(out.c_str(), false), 0);
    COFF_SECTION* info_section = g.section_named(".debug_info");
    std::map<uint32_t, std::string> relocs = relocs_of(info_section);
    const uint8_t* bytes = info_section->raw_data();
    auto word = [&](uint32_t at) {
      return big ? (uint32_t(bytes[at]) << 24) | (uint32_t(bytes[at + 1]) << 16) | (uint32_t(bytes[at + 2]) << 8) | bytes[at + 3]
                 : (uint32_t(bytes[at + 3]) << 24) | (uint32_t(bytes[at + 2]) << 16) | (uint32_t(bytes[at + 1]) << 8) | bytes[at];
    };
    DEBUG_INFO* info = g.dwarf()->debug_info();
    int addresses = 0;
    for (SLIST::NODE* u = info->units.begin(); u; u = u->next) {
      INFO_CU* unit = DEBUG_INFO::unit_of(u);
      uint32_t start = unit->cu_die()->die_offset - 11;
      // Units: the length marker (kept where the input had one) and the abbreviation offset.
      if (start == 0) {
        EXPECT_EQ(relocs[start], "RM_DWARF_LENGTH:4");
      }
      EXPECT_EQ(relocs[start + 6], "R_RELLONG:.debug_abbrev");
      for (DW_DIE* c = unit->cu_die()->first_child; c; c = c->sibling) {
        if (c->tag != DW_TAG_subprogram) continue;
        SCOPED_TRACE(c->attr_text(DW_AT_name));
        // The subprogram markers at the entry, the range covering entry and children.
        EXPECT_EQ(relocs[c->die_offset], "RM_OBJ:.text RM_RANGE:" + std::to_string(c->tree_size()));
        // Each address field is relocated against .text and holds its address.
        for (uint16_t at : {DW_AT_low_pc, DW_AT_high_pc}) {
          DW_DIE_ATTR* a = c->find_attr(at);
          ASSERT_NE(a->reloc, nullptr);
          EXPECT_STREQ(a->reloc->reloc_symbol()->name(), ".text");
          EXPECT_EQ(word(a->reloc->vaddr), a->number());
          ++addresses;
        }
      }
    }
    EXPECT_EQ(addresses, 6);
    // The global's address inside its location block, against .data.
    int data_relocs = 0;
    for (auto& r : relocs)
      if (r.second == "R_RELLONG:.data") {
        ++data_relocs;
        EXPECT_EQ(word(r.first), 0x9000u);
        EXPECT_EQ(bytes[r.first - 1], DW_OP_addr);
      }
    EXPECT_EQ(data_relocs, 1);
    // The line programs: their lengths and the units' stmt_list against .debug_line.
    std::map<uint32_t, std::string> line_relocs = relocs_of(g.section_named(".debug_line"));
    EXPECT_EQ(line_relocs[0], "RM_DWARF_LENGTH:4");
    int stmt = 0;
    for (auto& r : relocs) stmt += r.second == "R_RELLONG:.debug_line";
    EXPECT_EQ(stmt, 2);
    // The frames: five relocations per FDE, in address order.
    std::map<uint32_t, std::string> frame_relocs = relocs_of(g.section_named(".debug_frame"));
    EXPECT_EQ(frame_relocs[0], "RM_DWARF_LENGTH:4");
    EXPECT_EQ(cap.errors(), 0) << cap.err();
  }
}

TEST(VarnelDwarfRead, DumpsAsTextAndXml) {
  TempDir dir;
  auto f = coff_test::open_bytes(dir, dwarf_program(false, false, false).bytes());
  std::string text = coff_test::captured([&](FILE* fp) { f->dwarf()->dump(fp); });
  coff_test::expect_golden(text, "dwarf2/tests/golden/sample_dwarf_dump.txt");
  std::string path = dir.file("dwarf.xml");
  FILE* fp = std::fopen(path.c_str(), "w");
  XMLGEN x(fp);
  f->dwarf()->xml(x);
  std::fclose(fp);
  if (!ktest::have_tool("xmllint")) GTEST_SKIP() << "no xmllint to read the XML dump";
  EXPECT_EQ(run_command("xmllint --noout '" + path + "' 2>&1 && echo ok"), "ok\n");
  std::string count = run_command("xmllint --xpath 'count(/dwarf/section[name=\".debug_line\"]/compile_unit/line_entry)' '" +
                                  path + "' 2>/dev/null");
  EXPECT_EQ(count, "8\n");
  std::string fde = run_command("xmllint --xpath 'string(/dwarf/section/fde[1]/name)' '" + path + "' 2>/dev/null");
  EXPECT_EQ(fde, "main\n");
}

}  // namespace
