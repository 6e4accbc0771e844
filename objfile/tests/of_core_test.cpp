// Object states, error recording, names and code mappings of the format-independent model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/XML/xmlgen.h"
#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/object_file.h"
#include "objfile/OBJEDIT04/of_xmltags.h"
#include "objfile/tests/of_test_util.h"

using namespace OFE;

namespace {

// A state machine that records the steps it is asked to make.
class RECORDER : public OF_STATE_MACHINE {
 public:
  // The recorder starts in state 0, attached to the file that receives its error reports.
  explicit RECORDER(OBJECT_FILE* of) : OF_STATE_MACHINE(of, 0) {}
  // Called once for each state on the way up. The target is recorded before the result is decided,
  // so a refused step also shows up in calls; a nonzero return means failure.
  int progress_to_state(int target) override {
    calls.push_back(target);
    return target == fail_at ? 1 : 0;
  }
  int revert_to_state(int target) override {
    // Moves back are stored as -10 minus the target, so that they cannot be mistaken for steps
    // forward: a return to state 0 is -10, one to state 2 would be -12.
    calls.push_back(-10 - target);
    return 0;
  }
  std::vector<int> calls;
  // The state whose step is refused. The default -1 matches no forward target, so every step
  // succeeds.
  int fail_at = -1;
};

OBJECT_FILE* new_elf(int machine = 6) { return OBJECT_FILE::new_OBJECT_FILE(2, 4, machine); }

}  // namespace

// Going up calls progress_to_state for each state in turn, while going back is a single
// revert_to_state call with the final target. A request for the current state calls neither.
TEST(ObjectStates, StepsForwardOneAtATimeAndBackInOneCall) {
  OBJECT_FILE* of = new_elf();
  RECORDER r(of);
  EXPECT_EQ(r.set_state(0), 0);
  EXPECT_EQ(r.reset_state(0), 0);
  EXPECT_TRUE(r.calls.empty());
  EXPECT_EQ(r.set_state(3), 0);
  EXPECT_EQ(r.calls, (std::vector<int>{1, 2, 3}));
  // The recorded steps are dropped so that the next comparison sees only the move back.
  r.calls.clear();
  EXPECT_EQ(r.reset_state(0), 0);
  EXPECT_EQ(r.calls, (std::vector<int>{-10}));
  EXPECT_EQ(r.own_state(), 0);
  EXPECT_FALSE(of->error_is_set());
  delete of;
}

// A request that fails part way must leave the object in the state it started from, even though
// some of its steps had succeeded.
TEST(ObjectStates, FailingStepLeavesTheStateAndReports) {
  OBJECT_FILE* of = new_elf();
  RECORDER r(of);
  r.fail_at = 2;
  EXPECT_EQ(r.set_state(3), -1);
  EXPECT_EQ(r.own_state(), 0);
  // The step made and the step refused part way are undone in one move back to where it was.
  EXPECT_EQ(r.calls, (std::vector<int>{1, 2, -10}));
  // The message names the step that failed, from 1 (locked) to 2 (formatted), and not the whole
  // request from 0 to 3.
  EXPECT_EQ(of->error_code(), OFE::OFE_INTERNAL);
  EXPECT_STREQ(of->error_text(),
               "an error was encountered while progressing an OBJECT_FILE object from the locked to the formatted state");
  delete of;
}

TEST(ObjectStates, GuardsAndNames) {
  OBJECT_FILE* of = new_elf();
  RECORDER r(of);
  r.set_state(2);
  // set_state only moves forward. Going back needs an explicit reset_state, so a lower target is
  // refused with an error.
  EXPECT_EQ(r.set_state(1), -1);
  EXPECT_STREQ(of->error_text(),
               "this OBJECT_FILE object is currently in the formatted state, and cannot revert to the locked state to "
               "perform the requested operation ");
  // A pending error is not replaced by another of the same rank, so without this the next check
  // would read the old text.
  of->clear_error();
  EXPECT_EQ(r.max_state(1), -1);
  EXPECT_STREQ(of->error_text(),
               "this OBJECT_FILE object is currently in the formatted state, and must be in at most the locked state "
               "to perform the requested operation ");
  of->clear_error();
  // min_state only tests the state: it reports the shortfall and does not advance the object to
  // state 3.
  EXPECT_EQ(r.min_state(3), -1);
  EXPECT_STREQ(of->error_text(),
               "this OBJECT_FILE object is currently in the formatted state, and must be in at least the saved state "
               "to perform the requested operation ");
  EXPECT_STREQ(OF_STATE_MACHINE::state_name(4), "unknown");
  EXPECT_STREQ(OF_STATE_MACHINE::state_name(-1), "unknown");
  // The effective state follows the file while the object's own state stays behind.
  RECORDER child(of);
  // Moving the file to state 2 raises the child's effective state without a step of its own.
  // max_state(0) still passes because it looks at the child's own state, which is 0.
  of->set_state(2);
  EXPECT_EQ(child.state(), 2);
  EXPECT_EQ(child.max_state(0), 0);
  delete of;
}

namespace {
// The handler is a plain function without a user pointer, so it has to record into a variable
// outside the tests. Tests that use it clear it first.
std::vector<std::pair<int, std::string>> handled;
// The text is copied into a string, so the record does not depend on how long the file keeps its
// message.
void handler(OBJECT_FILE*, int code, const char* text) { handled.emplace_back(code, text); }
}  // namespace

// The rank of an error is not its numeric code. Internal (7) stays when corrupt (3) follows, and
// development stays when truncated follows but gives way to illegal.
TEST(ObjectErrors, MoreSeriousErrorsReplaceWarningsOnly) {
  OBJECT_FILE* of = new_elf();
  of->set_error(OFE::OFE_WARNING, "first warning");
  of->set_error(OFE::OFE_WARNING, "second warning");
  EXPECT_STREQ(of->error_text(), "first warning");
  of->set_error(OFE::OFE_INTERNAL, "internal %d", 1);
  EXPECT_EQ(of->error_code(), OFE::OFE_INTERNAL);
  of->set_error(OFE::OFE_CORRUPT, "corrupt");
  EXPECT_STREQ(of->error_text(), "internal 1");
  // Clearing removes the internal error, which would otherwise keep the development error from
  // becoming the pending one.
  of->clear_error();
  of->set_error(OFE::OFE_DEVELOPMENT, "dev");
  of->set_error(OFE::OFE_TRUNCATED, "trunc");
  EXPECT_EQ(of->error_code(), OFE::OFE_DEVELOPMENT);
  of->set_error(OFE::OFE_ILLEGAL, "illegal");
  EXPECT_EQ(of->error_code(), OFE::OFE_ILLEGAL);
  delete of;
}

TEST(ObjectErrors, HandlerIsCalledAtOnceForAPendingError) {
  handled.clear();
  OBJECT_FILE* of = new_elf();
  of->set_error(OFE::OFE_WARNING, "pending");
  // The handler is installed after the error was recorded, so this call itself has to deliver it.
  // The code 4 compared below is the warning.
  of->set_error_handler(handler);
  ASSERT_EQ(handled.size(), 1u);
  EXPECT_EQ(handled[0], std::make_pair(4, std::string("pending")));
  delete of;
}

// The handler hears every report once, in the order made, whether or not it becomes the pending
// error; the pending error stays the first of the most serious rank.
TEST(ObjectErrors, HandlerHearsEveryReportOnce) {
  handled.clear();
  OBJECT_FILE* of = new_elf();
  // Nothing is pending yet, so installing the handler delivers nothing and the record starts with
  // the first warning.
  of->set_error_handler(handler);
  of->set_error(OFE::OFE_WARNING, "first warning");
  of->set_error(OFE::OFE_WARNING, "second warning");
  of->set_error(OFE::OFE_TRUNCATED, "truncated");
  of->set_error(OFE::OFE_INTERNAL, "internal");
  of->set_error(OFE::OFE_CORRUPT, "corrupt %d", 2);
  const std::vector<std::pair<int, std::string>> expected = {
      {4, "first warning"}, {4, "second warning"}, {6, "truncated"}, {7, "internal"}, {3, "corrupt 2"}};
  EXPECT_EQ(handled, expected);
  EXPECT_EQ(of->error_code(), OFE::OFE_INTERNAL);
  EXPECT_STREQ(of->error_text(), "internal");
  // The count covers all reports, including the second warning and the corrupt error, which never
  // became the pending error.
  EXPECT_EQ(of->error_count(), 5u);
  delete of;
}

// Each file must keep its own message text. With a buffer shared between files, the report on b
// would overwrite the text of a.
TEST(ObjectErrors, OneFilesErrorDoesNotChangeAnothersText) {
  OBJECT_FILE* a = new_elf();
  OBJECT_FILE* b = new_elf();
  a->set_error(OFE::OFE_CORRUPT, "error of a");
  b->set_error(OFE::OFE_CORRUPT, "error of b");
  EXPECT_STREQ(a->error_text(), "error of a");
  std::string long_text(5000, 'x');
  // b already holds an error of the same rank, so it has to be cleared before the long text can be
  // stored.
  b->clear_error();
  b->set_error(OFE::OFE_CORRUPT, "%s", long_text.c_str());
  // A message that is too long is cut and not refused: 5000 characters become 4094.
  EXPECT_EQ(std::string(b->error_text()).size(), 4094u);
  delete a;
  delete b;
}

TEST(ObjectNames, FormatsTypesErrorsAndByteOrders) {
  EXPECT_STREQ(OBJECT_FILE::format_name(1), "VX-COFF");
  EXPECT_STREQ(OBJECT_FILE::format_name(2), "ELF");
  EXPECT_STREQ(OBJECT_FILE::format_name(0), "UNKNOWN");
  // Format version codes are not the version numbers themselves: code 4 is version 1 and code 3 is
  // version 2.
  EXPECT_STREQ(OBJECT_FILE::format_version_name(4), "1");
  EXPECT_STREQ(OBJECT_FILE::format_version_name(3), "2");
  EXPECT_STREQ(OBJECT_FILE::format_version_name(0), "unknown format version");
  EXPECT_STREQ(OBJECT_FILE::file_type_name(3), "shared object file");
  EXPECT_STREQ(OBJECT_FILE::file_type_name(5), "unknown file type");
  EXPECT_STREQ(OBJECT_FILE::error_code_name(3), "corrupted object file");
  EXPECT_STREQ(OBJECT_FILE::error_code_name(8), "development issue");
  EXPECT_STREQ(OBJECT_FILE::error_code_name(9), "unknown error");
  EXPECT_STREQ(OBJECT_FILE::endian_name(2), "big endian");
  EXPECT_STREQ(OBJECT_FILE::endian_name(7), "unknown endianness");
  EXPECT_STREQ(OBJECT_FILE::vendor_name("aeabi"), "ABI for the ARM Architecture");
  EXPECT_STREQ(OBJECT_FILE::vendor_name("krxabi"), "ABI for the Vexcor Korrin Architecture");
  // Vendor names are matched with regard to case. A name that is not in the table is returned
  // unchanged, so the caller still has something to print.
  EXPECT_STREQ(OBJECT_FILE::vendor_name("Aeabi"), "Aeabi");
}

TEST(ObjectNames, MachineCodesBothWays) {
  // In the elf column, 0 means that the machine has no ELF number.
  struct ROW { int machine; uint16_t elf, vx_out, vx_in; };
  const ROW rows[] = {{1, 40, 0x97, 0x97}, {2, 105, 0xA0, 0xA0}, {3, 0, 0x9D, 0x9D}, {4, 0, 0x98, 0x98},
                      {5, 0, 0x9C, 0x9C},  {6, 140, 0x99, 0x99}, {7, 0, 0xA1, 0xA1}, {9, 143, 0xA2, 0xA2}};
  for (const ROW& r : rows) {
    EXPECT_EQ(OBJECT_FILE::OF_MACHINE_to_ELF(r.machine), r.elf);
    // Machines 3, 4, 5 and 7 all map to ELF number 0, so there is no way back from it and the
    // reverse check is left out for them.
    if (r.elf) {
      EXPECT_EQ(OBJECT_FILE::OF_MACHINE_from_ELF(r.elf), r.machine);
    }
    EXPECT_EQ(OBJECT_FILE::OF_MACHINE_to_VXCOFF(r.machine), r.vx_out);
    EXPECT_EQ(OBJECT_FILE::OF_MACHINE_from_VXCOFF(r.vx_in), r.machine);
  }
  // Machines 8 and 9 share the magic 0xA2, and reading it back gives 9. Machine 8 therefore does
  // not survive a round trip, which is why it has no row in the table above.
  EXPECT_EQ(OBJECT_FILE::OF_MACHINE_to_VXCOFF(8), 0xA2);
  EXPECT_EQ(OBJECT_FILE::OF_MACHINE_from_VXCOFF(0xA2), 9);
  EXPECT_EQ(OBJECT_FILE::OF_MACHINE_from_ELF(3), 0);
  EXPECT_EQ(OBJECT_FILE::OF_MACHINE_to_VXCOFF(10), 0);
  EXPECT_EQ(OBJECT_FILE::OF_FORMAT_VER_from_ELF(1), 4);
  EXPECT_EQ(OBJECT_FILE::OF_FORMAT_VER_from_ELF(2), 0);
  EXPECT_EQ(OBJECT_FILE::OF_FORMAT_VER_to_ELF(4), 1ul);
  OBJECT_FILE* of = new_elf(0);
  EXPECT_STREQ(of->machine_name(8), "Welo");
  // Adding 0x10000 to an ELF machine number names a machine that has no code of its own here: 0x28
  // is 40, the ELF number for ARM, and 0x10003 carries ELF number 3.
  EXPECT_STREQ(of->machine_name(0x10028), "Advanced RISC Machines ARM");
  EXPECT_STREQ(of->machine_name(0x10003), "Intel 80386");
  EXPECT_STREQ(of->machine_name(0), "unknown machine");
  // A file made for machine 0 reports its raw ELF number in the same form: 0x10000 + 0.
  EXPECT_EQ(of->machine(), 0x10000);
  delete of;
}

// The second argument chooses between the constant's spelling (true) and a readable description
// (false). Values outside the tables have a fallback text in both forms.
TEST(ElfNames, HeaderValueTables) {
  EXPECT_STREQ(ELF_FILE::e_machine_name(140, true), "EM_VX_KORRIN");
  EXPECT_STREQ(ELF_FILE::e_machine_name(140, false), "Vexcor QeltKorrin DSP family");
  EXPECT_STREQ(ELF_FILE::e_machine_name(6, true), "EM_UNKNOWN");
  EXPECT_STREQ(ELF_FILE::e_machine_name(160, false), "unknown machine");
  // The unused values run from 144 to 159 and are numbered from 05: 159 is 15 further on, so it is
  // 20. The value 160 is the first one past the table.
  EXPECT_STREQ(ELF_FILE::e_machine_name(144, true), "EM_VX_UNUSED05");
  EXPECT_STREQ(ELF_FILE::e_machine_name(159, true), "EM_VX_UNUSED20");
  EXPECT_STREQ(ELF_FILE::e_machine_name(105, false), "Vexcor embedded microcontroller nivo");
  EXPECT_STREQ(ELF_FILE::e_machine_name(0, false), "no machine");
  EXPECT_STREQ(ELF_FILE::e_type_name(0xfe00, true), "unknown file type");
  EXPECT_STREQ(ELF_FILE::e_type_name(2, false), "executable file");
  EXPECT_STREQ(ELF_FILE::ei_class_name(2, true), "ELFCLASS64");
  EXPECT_STREQ(ELF_FILE::ei_class_name(9, false), "unknown class");
  EXPECT_STREQ(ELF_FILE::ei_data_name(0, false), "unspecified endian");
  EXPECT_STREQ(ELF_FILE::ei_data_name(3, true), "ELFDATAUNKNOWN");
  // OS/ABI and flag names are asked of a file because some depend on its machine. Value 0x40 is
  // printed as a number for machine 0 but has a Korrin name for machine 6.
  OBJECT_FILE* plain = new_elf(0);
  ELF_FILE* e = plain->ELF_api();
  EXPECT_STREQ(e->ei_osabi_name(5, true), "ELFOSABI_0x05");
  EXPECT_STREQ(e->ei_osabi_name(0x40, true), "ELFOSABI_0x40");
  EXPECT_STREQ(e->ei_osabi_name(3, false), "Linux");
  EXPECT_STREQ(e->e_flag_name(1, false), "");
  delete plain;
  OBJECT_FILE* krx = new_elf(6);
  EXPECT_STREQ(krx->ELF_api()->ei_osabi_name(0x40, true), "ELFOSABI_KORRIN_EABI");
  EXPECT_STREQ(krx->ELF_api()->ei_osabi_name(0x41, false), "ELFOSABI_KORRIN_LINUX");
  EXPECT_STREQ(krx->ELF_api()->e_flag_name(1, false), "EF_KORRIN_REL");
  delete krx;
}

// A setter given an invalid value does not keep the old one: it stores 0 and records an error.
TEST(ElfFile, HeaderSettersCheckTheirValues) {
  OBJECT_FILE* of = new_elf();
  ELF_FILE* e = of->ELF_api();
  EXPECT_EQ(e->file_type(), 1);
  EXPECT_EQ(e->file_header().e_machine, 140);
  EXPECT_EQ(e->machine(), 6);
  EXPECT_EQ(e->machine_endian(), 1);
  e->set_file_type(5);
  EXPECT_EQ(e->file_header().e_type, 0);
  EXPECT_STREQ(of->error_text(), "invalid file type");
  // Both setters report errors, so the first must be cleared for the second text to be seen.
  of->clear_error();
  e->set_machine_endian(3);
  EXPECT_EQ(e->machine_endian(), 0);
  EXPECT_STREQ(of->error_text(), "invalid endian setting");
  // The offset is raised to the next one that has the same remainder as the address. 0x1004 leaves
  // 4 modulo 8, as 0x34 already does, while 0x35 has to move up to 0x3c. An alignment of 0 leaves
  // the offset unchanged.
  EXPECT_EQ(ELF_FILE::align_file_offset(0x34, 0x1004, 8), 0x34ul);
  EXPECT_EQ(ELF_FILE::align_file_offset(0x35, 0x1004, 8), 0x3cul);
  EXPECT_EQ(ELF_FILE::align_file_offset(0x35, 0x1004, 0), 0x35ul);
  // An ELF file has no VX-COFF interface, so the answer is null.
  EXPECT_EQ(of->VXCOFF_api(), nullptr);
  EXPECT_STREQ(of->error_text(), "invalid endian setting");  // the pending error is kept
  delete of;
}

TEST(XmlTags, TableIdsNamesAndParents) {
  EXPECT_STREQ(OBJECT_FILE::xmltag(0)->name(), "invalid");
  // The last id is 370. Anything past it gives the same object as row 0, so a caller gets a tag
  // named "invalid" and not a null pointer.
  EXPECT_EQ(OBJECT_FILE::xmltag(371), OBJECT_FILE::xmltag(0));
  EXPECT_EQ(OBJECT_FILE::xmltag(1000), OBJECT_FILE::xmltag(0));
  EXPECT_STREQ(OBJECT_FILE::xmltag(152)->name(), "");
  EXPECT_EQ(OBJECT_FILE::xmltag(152)->parent(), nullptr);
  XMLTAG* flag = OBJECT_FILE::xmltag(27);
  EXPECT_STREQ(flag->name(), "flag");
  EXPECT_STREQ(flag->parent()->name(), "flags");
  EXPECT_STREQ(flag->parent()->parent()->name(), "group");
  // The chain of parents ends in null at the outermost tag: flag, flags, group, then nothing.
  EXPECT_EQ(flag->parent()->parent()->parent(), nullptr);
  EXPECT_STREQ(OBJECT_FILE::xmltag(195)->description(), "Raw data (base64-encoded)");
  EXPECT_STREQ(OBJECT_FILE::xmltag(33)->description(), "Machine magic number");
  EXPECT_STREQ(OBJECT_FILE::xmltag(370)->name(), "operand_2");
  EXPECT_STREQ(OBJECT_FILE::xmltag(370)->parent()->name(), "macinfo_entry");
  EXPECT_STREQ(OBJECT_FILE::xmltag(182)->parent()->name(), "elf32_shdr");
}

// The generated names: each constant's id is a row whose name (and, where the constant says so, its
// parents' names) the constant spells; every row has its constant.
TEST(XmlTags, GeneratedNamesSpellTheirRows) {
  struct CASE {
    OF_XMLTAG_ID id;
    const char* name;
    const char* parent;  // null: not in the constant
  } cases[] = {
      {XT_INVALID, "invalid", nullptr},
      {XT_FLAGS_FLAG, "flag", "flags"},
      {XT_TARGET_ID, "target_id", nullptr},
      {XT_SECTION_TABLE, "section_table", nullptr},
      {XT_SECTION_TABLE_SECTION, "section", "section_table"},
      {XT_ELF32_SHDR_SH_NAME_STRING, "sh_name_string", "elf32_shdr"},
      {XT_SECTION_TABLE_SECTION_RAW_DATA, "raw_data", "section"},
      {XT_SYMBOL_TABLE_ELF32_SYM_INDEX, "index", "elf32_sym"},
      {XT_OPERAND_2, "operand_2", nullptr},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    XMLTAG& t = xml_tag(c.id);
    EXPECT_STREQ(t.name(), c.name);
    // Only the direct parent is compared, even where the constant spells more of the path:
    // XT_SECTION_TABLE_SECTION_RAW_DATA is checked against "section" alone.
    if (c.parent) {
      ASSERT_NE(t.parent(), nullptr);
      EXPECT_STREQ(t.parent()->name(), c.parent);
    }
  }
  // One constant per row: the header lists 371 rows, the last being the table's last id.
  std::string header = oftest::read_file(std::string(KORRIN_BINARY_DIR) + "/generated/objfile/OBJEDIT04/of_xmltag_ids.h");
  size_t rows = 0;
  // Each constant is written with its value, so counting " = " counts the constants. Any other
  // text in the header containing " = " would be counted as well.
  for (size_t at = header.find(" = "); at != std::string::npos; at = header.find(" = ", at + 1)) ++rows;
  // Ids run from 0 to 370, which makes 371 rows. This number and the bounds checked in the table
  // test above have to change together.
  EXPECT_EQ(rows, 371u);
}
