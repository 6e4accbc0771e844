// Text and XML dumps of the sample files against golden files (the XML also through xmllint), and
// the dumps of what the library itself writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include <unistd.h>

#include "base/FILEIO/fhm.h"
#include "objfile/OBJEDIT04/of_dispflags.h"
#include "objfile/vxcoff/tests/vxcoff_test_util.h"

using namespace OFE;
using vxtest::CONFIG;

namespace {

// The dump names the file as it was opened: by its name in the test's folder, opened from there.
std::string dump(const CONFIG& c, bool xml, bool verbose) {
  setenv("TZ", "UTC", 1);
  tzset();
  const std::string path = vxtest::sample_file(c);
  char cwd[4096];
  EXPECT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(chdir(oftest::temp_dir().c_str()), 0);
  VXCOFF_FILE* vx = vxtest::open(path.substr(path.rfind('/') + 1));
  EXPECT_NE(vx, nullptr);
  if (!vx) {
    EXPECT_EQ(chdir(cwd), 0);
    return "";
  }
  vx->make_disp_flags();
  vx->disp_flags()->set_flag("rawdata", true);
  vx->set_verbose_save_text(verbose);
  const std::string out = oftest::temp_dir() + "/dump_" + vxtest::config_name(c) + (xml ? ".xml" : ".txt");
  EXPECT_EQ(xml ? vx->save_xml(out.c_str()) : vx->save_text(out.c_str()), 0);
  EXPECT_FALSE(vx->error_is_set()) << vx->error_text();
  delete vx;
  EXPECT_EQ(chdir(cwd), 0);
  return oftest::read_file(out);
}

std::string golden_path(const std::string& name) {
  return std::string(KORRIN_SOURCE_DIR) + "/objfile/vxcoff/tests/golden/" + name;
}

void compare_with_golden(const std::string& text, const std::string& name) {
  const std::string path = golden_path(name);
  if (std::getenv("KORRIN_UPDATE_GOLDEN")) oftest::write_file(path, text);
  const std::string golden = oftest::read_file(path);
  EXPECT_FALSE(golden.empty()) << path;
  EXPECT_TRUE(text == golden) << name << ": " << vxtest::first_difference(text, golden) << "\n" << text;
}

TEST(VxcoffDump, TextMatchesGolden) {
  compare_with_golden(dump({3, false}, false, false), "sample_v3_le.txt");
  compare_with_golden(dump({3, true}, false, true), "sample_v3_be_verbose.txt");
  compare_with_golden(dump({1, true}, false, true), "sample_v1_be_verbose.txt");
}

TEST(VxcoffDump, XmlMatchesGoldenAndIsWellFormed) {
  compare_with_golden(dump({3, false}, true, false), "sample_v3_le.xml");
  compare_with_golden(dump({2, true}, true, false), "sample_v2_be.xml");
  if (!oftest::have_tool("xmllint")) GTEST_SKIP() << "xmllint not installed";
  for (const CONFIG& c : vxtest::configs()) {
    const std::string path = oftest::temp_dir() + "/lint_" + vxtest::config_name(c) + ".xml";
    oftest::write_file(path, dump(c, true, false));
    int status = -1;
    const std::string out = oftest::run("xmllint --noout " + path, &status);
    EXPECT_EQ(status, 0) << vxtest::config_name(c) << ": " << out;
    // The root element and one element per symbol and section of the sample.
    const std::string count = oftest::run("xmllint --xpath 'count(/vx_coff/symbol_table/symbol)' " + path);
    EXPECT_EQ(count, c.version == 3 ? "25\n" : "24\n") << vxtest::config_name(c);
    const std::string sections = oftest::run("xmllint --xpath 'count(/vx_coff/section)' " + path);
    EXPECT_EQ(sections, c.version == 3 ? "9\n" : "5\n") << vxtest::config_name(c);
  }
}

}  // namespace
