#pragma once
// Test support for the type package: owned packages and small type builders.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "winbuild/dwarf2/types_pkg.h"

namespace VARNEL {

struct PKG_DELETE {
  void operator()(TYPE_PKG *p) const { delete p; }
};
typedef std::unique_ptr<TYPE_PKG, PKG_DELETE> PKG;
inline PKG new_package() { return PKG(new TYPE_PKG); }

typedef std::vector<std::pair<const char *, TYPE *>> MEMBERS;

// A complete struct (or class, union) with data members laid out one after another.
inline TYPE *make_record(TYPE_PKG &pkg, int kind, const char *name, const MEMBERS &members) {
  int size = 0;
  for (const auto &m : members) size += m.second->size();
  TYPE *t = kind == K_CLASS   ? pkg.mk_class(name, size, 32, true)
            : kind == K_UNION ? pkg.mk_union(name, size, 32, true)
                              : pkg.mk_struct(name, size, 32, true);
  int offset = 0;
  for (const auto &m : members) {
    t->add_data_member(m.first, m.second, ACC_PUBLIC, offset, false, m.second->size());
    if (kind != K_UNION) offset += m.second->size();
  }
  pkg.type_frozen(&t);
  return t;
}

// A function type with the given parameters, frozen.
inline TYPE *make_function(TYPE_PKG &pkg, TYPE *ret, bool cplusplus, bool prototyped,
                           const std::vector<TYPE *> &params, bool ellipsis = false) {
  TYPE *f = pkg.mk_function(ret, cplusplus, prototyped, ellipsis, 0, 0, 0);
  for (TYPE *p : params) f->add_param(p, p->is_reference());
  pkg.type_frozen(&f);
  return f;
}

// What a stream-writing function printed.
template <class WRITE>
std::string captured(WRITE write) {
  char *buffer = nullptr;
  size_t length = 0;
  FILE *f = open_memstream(&buffer, &length);
  write(f);
  std::fclose(f);
  std::string text(buffer, length);
  std::free(buffer);
  return text;
}

// Each case, run on a fresh package in a child process, ends with exit status 1 and the
// package's internal-error line (message is a regular expression).
struct INTERNAL_ERROR_CASE {
  void (*run)(TYPE_PKG &);
  const char *message;
};

template <size_t N>
void expect_internal_errors(const INTERNAL_ERROR_CASE (&cases)[N]) {
  for (const INTERNAL_ERROR_CASE &c : cases) {
    EXPECT_EXIT(
        {
          PKG pkg = new_package();
          c.run(*pkg);
        },
        ::testing::ExitedWithCode(1), std::string("TP>> internal error: ") + c.message)
        << c.message;
  }
}

}  // namespace VARNEL
