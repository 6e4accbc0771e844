// The editor on VX-COFF files: the shared programs converted to VX-COFF read the same as their ELF
// originals, and survive a save.
#include <gtest/gtest.h>

#include "dwarf/tests/dw_test_util.h"

using namespace DWE;

namespace {

// The signature taken from the ELF file is the single expected value: the converted file has to
// match it when first opened, and again after it was saved and reopened.
TEST(DwarfVxcoff, ConvertedProgramsReadAndSaveAlike) {
#ifndef KORRIN_ELF2VXCOFF
  GTEST_SKIP() << "no VX-COFF converter in this build";
#else
  int done = 0;
  for (const std::string& path : oftest::korrin_programs()) {
    if (path.find("/k3000-le/") == std::string::npos && path.find("/k3000-be/") == std::string::npos) continue;
    SCOPED_TRACE(path);
    const std::string vx = oftest::temp_dir() + "/program_vx.out";
    int st = 0;
    EXPECT_EQ(oftest::run(std::string(KORRIN_ELF2VXCOFF) + " " + path + " " + vx, &st), "");
    // A failed conversion ends the whole test here, because the steps below would have no usable
    // output to open.
    ASSERT_EQ(st, 0);
    dwtest::OPENED elf(path);
    dwtest::OPENED coff(vx);
    ASSERT_NE(coff.editor, nullptr);
    ASSERT_EQ(coff.ofile->format(), OFE::OFF_VXCOFF);
    const auto want = dwtest::editor_signature(elf.editor);
    // Two empty signatures would compare equal, so an ELF file that yields nothing has to fail
    // before the comparisons.
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(dwtest::editor_signature(coff.editor), want);
    EXPECT_EQ(coff.editor->pubnamenum(), elf.editor->pubnamenum());
    EXPECT_EQ(coff.editor->error_code(), 0) << coff.editor->error_msg();
    // Saved and read again.
    EXPECT_EQ(coff.editor->save(false), 0) << coff.editor->error_msg();
    const std::string saved = oftest::temp_dir() + "/program_vx_saved.out";
    ASSERT_EQ(coff.ofile->save_obj(saved.c_str()), 0) << coff.ofile->error_text();
    dwtest::OPENED again(saved);
    EXPECT_EQ(dwtest::editor_signature(again.editor), want);
    EXPECT_EQ(again.editor->error_code(), 0) << again.editor->error_msg();
    ++done;
  }
  // Guards against a path filter that matches no program, in which case the loop would pass
  // without checking anything.
  EXPECT_GT(done, 0);
#endif
}

}  // namespace
