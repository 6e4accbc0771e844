// Handlers made in two variants from one definition: exec_<form>, which tests its record's
// predicate, and exec_<form>_always, which tests none. The decoder installs the `_always` variant
// in a record decoded with pred_always (korrin_decode_tables.unconditional_variant); a record with
// any other predicate keeps the plain handler, as do the tests that call a handler directly.
#pragma once

#include "sim/engine/engine_state.h"

#include <vector>

struct UnconditionalVariant {
  Handler tested;  // exec_<form>
  Handler always;  // exec_<form>_always
};

// Records a pair at start-up (the definitions below do); answers true.
bool register_unconditional_variant(Handler tested, Handler always);
// Every pair recorded.
const std::vector<UnconditionalVariant>& unconditional_variants();
// The `_always` variant of a handler, or the handler itself when it has none (decode time only).
Handler unconditional_variant(Handler tested);

// Defines `int name()` and its `_always` variant from one expression of `Test` (PREDICATE_TESTED in
// name, PREDICATE_NONE in name_always), which the expression hands to the result helper that ends
// in when_predicate_holds<Test>, e.g.
//   PREDICATED_HANDLER(exec_add_L, word_result<Test>([](const Insn* i) { return s1(i) + s2(i); }))
#define PREDICATED_HANDLER(name, ...)                                        \
  template <PredicateTest Test>                                              \
  static inline int name##_variant() {                                       \
    return __VA_ARGS__;                                                      \
  }                                                                          \
  int name() { return name##_variant<PREDICATE_TESTED>(); }                  \
  static int name##_always() { return name##_variant<PREDICATE_NONE>(); }    \
  [[maybe_unused]] static const bool name##_registered =                     \
      register_unconditional_variant(name, name##_always);
