// The ABI scheme against c++filt on every mangled name g++ makes for a test source with
// templates, operators, nested names and substitutions. The texts differ where this library
// writes its own forms (qualifiers before the type, blanks, casts in literals, variant and
// special-name texts, no return type of function templates); the comparison is structural.

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/tests/run_command.h"
#include "tests/support/ktest.h"
#include "winbuild/dwarf2/demangle.h"

using namespace VARNEL;

namespace {

std::vector<std::string> lines(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) out.push_back(line);
  return out;
}

std::string replace_all(std::string text, const std::string &from, const std::string &to) {
  for (size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
    text.replace(pos, from.size(), to);
  return text;
}

// This library's own texts written the way c++filt writes them.
std::string in_oracle_terms(std::string text) {
  static const char *const pairs[][2] = {
      {" [deleting]", ""},
      {" [subobject]", ""},
      {" [allocating]", ""},
      {"Virtual function table for ", "vtable for "},
      {"Virtual table table for ", "VTT for "},
      {"Typeinfo name for ", "typeinfo name for "},
      {"Typeinfo for ", "typeinfo for "},
      {"Initialization guard variable for ", "guard variable for "},
      {"<unnamed>", "(anonymous namespace)"},
      {"(bool)1", "true"},
      {"(bool)0", "false"},
  };
  for (const auto &pair : pairs) text = replace_all(text, pair[0], pair[1]);
  return std::regex_replace(text, std::regex("\\(int\\)(-?[0-9])"), "$1");
}

// The structure of a source form: its identifiers and punctuation in order, without blanks and
// without cv-qualifiers (whose place differs), and how many cv-qualifiers there are.
struct STRUCTURE {
  std::vector<std::string> tokens;
  int cv = 0;
};

STRUCTURE structure(const std::string &text) {
  STRUCTURE s;
  static const std::regex token("[A-Za-z_][A-Za-z0-9_]*|[^ A-Za-z0-9_]|[0-9]+");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), token);
       it != std::sregex_iterator(); ++it) {
    std::string t = it->str();
    if (t == "const" || t == "volatile")
      ++s.cv;
    else
      s.tokens.push_back(t);
  }
  return s;
}

bool ends_with(const std::vector<std::string> &all, const std::vector<std::string> &tail) {
  if (tail.size() > all.size()) return false;
  for (size_t k = 0; k < tail.size(); ++k)
    if (all[all.size() - tail.size() + k] != tail[k]) return false;
  return true;
}

TEST(DemangleOracle, GxxNamesMatchCxxfiltStructurally) {
  std::string missing;
  for (const char *tool : {"g++", "nm", "c++filt"})
    if (!ktest::have_tool(tool)) missing += (missing.empty() ? "" : ", ") + std::string(tool);
  if (!missing.empty()) GTEST_SKIP() << "no " << missing << " to make and read the names";
  std::string source = std::string(KORRIN_SOURCE_DIR) + "/winbuild/dwarf2/tests/data/abi_names.cpp";
  std::string object = std::string(KORRIN_BINARY_DIR) + "/demangle_oracle_abi_names.o";
  ASSERT_EQ(std::system(("g++ -std=gnu++17 -O0 -c -o '" + object + "' '" + source + "'").c_str()),
            0);
  std::vector<std::string> names;
  for (const std::string &line : lines(run_command("nm -P '" + object + "'"))) {
    std::string name = line.substr(0, line.find(' '));
    if (name.compare(0, 2, "_Z") == 0) names.push_back(name);
  }
  ASSERT_GT(names.size(), 50u);
  std::string list = std::string(KORRIN_BINARY_DIR) + "/demangle_oracle_names.txt";
  {
    FILE *f = std::fopen(list.c_str(), "w");
    ASSERT_NE(f, nullptr);
    for (const std::string &n : names) std::fprintf(f, "%s\n", n.c_str());
    std::fclose(f);
  }
  std::vector<std::string> oracle = lines(run_command("c++filt < '" + list + "'"));
  ASSERT_EQ(oracle.size(), names.size());

  mangling_scheme = 1;
  int compared = 0;
  int templates = 0;
  for (size_t k = 0; k < names.size(); ++k) {
    std::string ours = demangle_symbol(names[k].c_str(), 1);
    if (std::regex_search(names[k], std::regex("[CD][45]E"))) {
      // g++'s comdat-group constructor and destructor names: variants outside the subset.
      EXPECT_EQ(ours, names[k]);
      continue;
    }
    ASSERT_NE(ours, names[k]) << "not decoded: " << names[k] << " (c++filt: " << oracle[k] << ")";
    if (ours.find("Thunk for") != std::string::npos) continue;  // texts of their own
    if (std::regex_search(ours, std::regex("\\bT[0-9]+\\b"))) continue;  // parameters unnamed
    STRUCTURE mine = structure(in_oracle_terms(ours));
    STRUCTURE theirs = structure(oracle[k]);
    if (mine.tokens == theirs.tokens) {
      EXPECT_EQ(mine.cv, theirs.cv) << names[k] << "\n ours:     " << ours << "\n c++filt:  "
                                    << oracle[k];
    } else {
      // A function template's encoding carries its return type, which this library does not
      // write.
      bool template_function = ours.find('<') != std::string::npos && ours.find('(') != std::string::npos;
      EXPECT_TRUE(template_function && ends_with(theirs.tokens, mine.tokens))
          << names[k] << "\n ours:     " << ours << "\n c++filt:  " << oracle[k];
      templates += template_function;
    }
    ++compared;
  }
  mangling_scheme = 0;
  EXPECT_GT(compared, 50);
  EXPECT_GE(templates, 3);
}

}  // namespace
