// Load, save and load again: every DWARF section of the shared programs and of ARM programs built
// at test time survives a save with llvm-dwarfdump --verify clean and the oracles' dumps unchanged
// (offsets, forms and the order of attributes aside).
#include <gtest/gtest.h>

#include "dwarf/tests/dw_test_util.h"

using namespace DWE;

namespace {

std::vector<std::string> roundtrip_files() {
  std::vector<std::string> files;
  for (const std::string& p : oftest::korrin_programs())
    if (p.find("/k3000-le/") != std::string::npos || p.find("/k3000-be/") != std::string::npos) files.push_back(p);
  for (const dwtest::ARM_BUILD& b : dwtest::arm_programs()) {
    const std::string p = dwtest::arm_program(b);
    if (!p.empty()) files.push_back(p);
  }
  return files;
}

// Saves the file's DWARF through the editor into a new file and answers its name.
std::string saved_copy(const std::string& path, bool use_debug_str, int* status) {
  const std::string out = oftest::temp_dir() + "/roundtrip" + (use_debug_str ? "_str" : "") + ".out";
  std::unique_ptr<OFE::OBJECT_FILE> of(OFE::OBJECT_FILE::new_OBJECT_FILE(path.c_str()));
  {
    DWARF_EDITOR editor(of.get());
    editor.load();
    editor.set_use_debug_str(use_debug_str);
    *status = editor.save(false);
    EXPECT_EQ(editor.error_code(), 0) << editor.error_msg();
  }
  EXPECT_EQ(of->save_obj(out.c_str()), 0) << of->error_text();
  return out;
}

TEST(DwarfRoundTrip, EverySectionSurvivesASave) {
  if (!oftest::have_tool("llvm-dwarfdump")) GTEST_SKIP() << "no llvm-dwarfdump";
  const std::vector<std::string> files = roundtrip_files();
  ASSERT_FALSE(files.empty());
  for (const std::string& path : files) {
    for (bool use_debug_str : {false, true}) {
      SCOPED_TRACE(path + (use_debug_str ? " (strings in .debug_str)" : ""));
      int status = -1;
      const std::string out = saved_copy(path, use_debug_str, &status);
      EXPECT_EQ(status, 0);
      EXPECT_EQ(dwtest::verify(out), "");
      // Entries and values.
      const auto before = dwtest::normalized_dies(path);
      const auto after = dwtest::normalized_dies(out);
      ASSERT_FALSE(before.empty());
      ASSERT_EQ(before.size(), after.size());
      EXPECT_EQ(dwtest::first_entry_difference(before, after), "");
      // Line rows.
      const auto rows_before = dwtest::sorted_readelf_rows(path);
      const auto rows_after = dwtest::sorted_readelf_rows(out);
      EXPECT_TRUE(rows_before == rows_after) << rows_before.size() << " rows before, " << rows_after.size() << " after";
      // Call frames.
      const std::string frames = dwtest::frame_rows(path);
      EXPECT_NE(frames.find("FDE pc="), std::string::npos);
      EXPECT_EQ(frames, dwtest::frame_rows(out));
      // Macro information (the -g3 program has some).
      EXPECT_EQ(oftest::run("readelf -W --debug-dump=macro " + path + " | grep DW_MACINFO"),
                oftest::run("readelf -W --debug-dump=macro " + out + " | grep DW_MACINFO"));
      // Strings: in .debug_str only when asked for; the lookup sections at every version.
      const std::string sections = oftest::run("readelf -S -W " + out);
      EXPECT_NE(sections.find(".debug_pubnames"), std::string::npos);
      EXPECT_NE(sections.find(".debug_aranges"), std::string::npos);
      EXPECT_EQ(sections.find(".debug_str") != std::string::npos, use_debug_str);
      // A second round changes nothing more.
      int again = -1;
      const std::string out2 = saved_copy(out, use_debug_str, &again);
      EXPECT_EQ(again, 0);
      EXPECT_EQ(oftest::run("readelf -W --debug-dump=info,abbrev,rawline,pubnames,aranges,frames " + out + " | tail -n +3"),
                oftest::run("readelf -W --debug-dump=info,abbrev,rawline,pubnames,aranges,frames " + out2 + " | tail -n +3"));
    }
  }
}

}  // namespace
