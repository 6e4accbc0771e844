// Writes the named constants of the object-file XML tag table as a C++ header: one constant per
// row, XT_ followed by the tag's name, qualified by its parents' names (nearest first outward) as
// far as it takes to tell it from every other row, and by its id where two rows are alike.
#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

struct XMLTAG_ROW {
  unsigned id;
  unsigned parent;
  const char* name;
  const char* description;
};

const XMLTAG_ROW rows[] = {
#include "objfile/OBJEDIT04/of_xmltags_table.inc"
};

const XMLTAG_ROW* row(unsigned id) {
  for (const XMLTAG_ROW& r : rows)
    if (r.id == id) return &r;
  return nullptr;
}

// The names of a row and of up to depth - 1 of its parents, outermost first.
std::string path(const XMLTAG_ROW& r, int depth) {
  std::string out = r.name;
  const XMLTAG_ROW* cur = &r;
  for (int d = 1; d < depth && cur->parent != 0; ++d) {
    cur = row(cur->parent);
    if (!cur) break;
    out = std::string(cur->name) + "_" + out;
  }
  return out;
}

std::string constant(const std::string& p) {
  std::string out = "XT_";
  for (char c : p) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: xmltag_ids OUTPUT_HEADER\n");
    return 2;
  }
  std::map<unsigned, std::string> names;
  std::set<std::string> taken;
  for (int depth = 1; depth <= 4; ++depth) {
    std::map<std::string, int> count;
    for (const XMLTAG_ROW& r : rows) ++count[path(r, depth)];
    for (const XMLTAG_ROW& r : rows) {
      if (names.count(r.id)) continue;
      std::string p = path(r, depth);
      if (count[p] == 1 && !taken.count(p)) {
        names[r.id] = p;
        taken.insert(p);
      }
    }
  }
  for (const XMLTAG_ROW& r : rows)
    if (!names.count(r.id)) names[r.id] = path(r, 2) + "_" + std::to_string(r.id);
  FILE* f = std::fopen(argv[1], "w");
  if (!f) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(f,
               "// Generated from objfile/OBJEDIT04/of_xmltags_table.inc by objfile/tools/xmltag_ids.cpp: do not "
               "edit.\n#pragma once\n\nnamespace OFE {\n\n// Ids of the XML tag table, for OBJECT_FILE::xmltag.\n"
               "enum OF_XMLTAG_ID : unsigned {\n");
  for (const XMLTAG_ROW& r : rows)
    std::fprintf(f, "  %s = %u,  // %s\n", constant(names[r.id]).c_str(), r.id, r.description);
  std::fprintf(f, "};\n\n}  // namespace OFE\n");
  return std::fclose(f) == 0 ? 0 : 1;
}
