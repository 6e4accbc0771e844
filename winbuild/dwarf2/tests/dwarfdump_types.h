#pragma once
// Test support: the typed entries llvm-dwarfdump finds in a file's .debug_info, for comparing the
// entries this library wrote with those it read.

#include <algorithm>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/tests/run_command.h"

namespace dw_test {

// A type's text with the base types named as the type package names its types of the same
// encoding and size, for a target whose long is 32 bits ("long int" is "int", "char" is "signed
// char", "short unsigned int" is "unsigned short", ...), each qualifier once.
inline std::string package_base_names(std::string text) {
  static const std::pair<std::regex, const char*> names[] = {
      {std::regex(R"(\blong long unsigned int\b)"), "unsigned long long"},
      {std::regex(R"(\blong long int\b)"), "long long"},
      {std::regex(R"(\blong unsigned int\b)"), "unsigned int"},
      {std::regex(R"(\bshort unsigned int\b)"), "unsigned short"},
      {std::regex(R"(\bshort int\b)"), "short"},
      {std::regex(R"(\blong int\b)"), "int"},
      {std::regex(R"(\bunsigned char\b)"), "unsigned @"},
      {std::regex(R"(\bsigned char\b)"), "signed @"},
      {std::regex(R"(\bchar\b)"), "signed @"},
      {std::regex("@"), "char"},
      // One qualifier of a kind: a const array of const elements is an array of const elements.
      {std::regex(R"(\bconst const\b)"), "const"},
  };
  for (const auto& n : names) text = std::regex_replace(text, n.first, n.second);
  return text;
}

// One "tag name : type" text per entry that has a DW_AT_type, sorted. The type is the name
// llvm-dwarfdump gives the entry the attribute names ("?" where it finds none: a reference it
// cannot follow). The type entries themselves and what they hold (members, the parameters of
// subroutine types) are left out unless `with_types`: the type package keeps one entry for each
// type, shared among units, so their number changes.
inline std::vector<std::string> typed_entries(const std::string& object, bool with_types = false) {
  std::istringstream dump(run_command("llvm-dwarfdump --debug-info '" + object + "' 2>/dev/null"));
  static const std::regex entry_re(R"(^0x[0-9a-f]{8}:( +)(DW_TAG_\w+|NULL))");
  static const std::regex name_re(R"re(^\s+DW_AT_name\s+\("(.*)"\)\s*$)re");
  static const std::regex type_re(R"re(^\s+DW_AT_type\s+\((0x[0-9a-f]+)(?: "(.*)")?\)\s*$)re");
  auto is_type_tag = [](const std::string& tag) {
    return (tag.size() > 5 && tag.compare(tag.size() - 5, 5, "_type") == 0) || tag == "DW_TAG_typedef";
  };
  std::vector<std::string> out;
  std::vector<std::pair<size_t, bool>> open;  // depth of each enclosing entry, and whether it is a type
  std::string tag, name, type, line;
  bool in_type = false;
  auto flush = [&]() {
    if (!type.empty() && (with_types || !in_type)) out.push_back(tag + " " + name + " : " + type);
    tag.clear();
    name.clear();
    type.clear();
  };
  std::smatch m;
  while (std::getline(dump, line)) {
    if (std::regex_search(line, m, entry_re)) {
      flush();
      const size_t depth = m[1].length();
      while (!open.empty() && open.back().first >= depth) open.pop_back();
      if (m[2] == "NULL") continue;
      tag = m[2];
      in_type = is_type_tag(tag);
      for (const auto& o : open) in_type = in_type || o.second;
      open.emplace_back(depth, is_type_tag(tag));
    } else if (std::regex_match(line, m, name_re)) {
      name = m[1];
    } else if (std::regex_match(line, m, type_re)) {
      type = m[2].matched ? std::string(m[2]) : "?";
    }
  }
  flush();
  std::sort(out.begin(), out.end());
  return out;
}

// What only one of two sorted lists of texts holds, one line each ("" when they are the same).
inline std::string text_differences(const std::vector<std::string>& want, const std::vector<std::string>& got) {
  std::vector<std::string> missing, added;
  std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(missing));
  std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(added));
  std::string text;
  for (const std::string& t : missing) text += "  lost:  " + t + "\n";
  for (const std::string& t : added) text += "  added: " + t + "\n";
  return text;
}

// typed_entries texts with the package's base type names, sorted again.
inline std::vector<std::string> with_package_base_names(std::vector<std::string> texts) {
  for (std::string& t : texts) t = package_base_names(t);
  std::sort(texts.begin(), texts.end());
  return texts;
}

}  // namespace dw_test
