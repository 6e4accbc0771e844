// Handlers made in variants from one definition: exec_<form>, which tests its record's predicate,
// exec_<form>_always, which tests none, and exec_<form>_last, which tests none and writes its
// latency-1 register results at once where that is the same as posting them (post_last_result).
// The decoder installs the `_always` variant in a record decoded with pred_always
// (korrin_decode_tables.unconditional_variant), and the `_last` one instead when the record also
// ends its execute packet in a run with engine_opts.results_at_once; a record with any other
// predicate keeps the plain handler, as do the tests that call a handler directly.
#pragma once

#include "sim/engine/engine_state.h"

#include <vector>

struct UnconditionalVariant {
  Handler tested;  // exec_<form>
  Handler always;  // exec_<form>_always
  Handler last;    // exec_<form>_last, or null: the form has no latency-1 register result
  bool quiet;      // `last` reads and writes registers and the delayed-write ring alone
};

// Records a variant set at start-up (the definitions below do); answers true.
bool register_unconditional_variant(Handler tested, Handler always, Handler last = nullptr, bool quiet = false);
// Every set recorded.
const std::vector<UnconditionalVariant>& unconditional_variants();
// The variant of a handler for an unconditional record: `_last` when `ends_packet` and the form has
// one, else `_always`, or the handler itself when it has neither (decode time only).
Handler unconditional_variant(Handler tested, bool ends_packet = false);
// Whether a handler is the `_last` variant of a set recorded as quiet (decode time only): no
// memory access, no hook, nothing that stops the run but the engine's internal-error stops.
bool quiet_last_variant(Handler handler);

// Defines `void name()` and its `_always` and `_last` variants from one expression of `Test`
// (PREDICATE_TESTED in name, PREDICATE_NONE in name_always, PREDICATE_NONE_LAST in name_last),
// which the expression hands to the result helper that ends in when_predicate_holds<Test> and
// posts through post_result<Test, ...>, e.g.
//   PREDICATED_HANDLER(exec_add_L, word_result<Test>([](const Insn* i) { return s1(i) + s2(i); }))
// The `_last` variant must leave the register write as its last access to the registers. The
// forms read and write registers alone (no memory, no hook): their `_last` variants are quiet.
#define PREDICATED_HANDLER(name, ...)                                                  \
  PREDICATED_VARIANTS_(name, __VA_ARGS__)                                              \
  static void name##_last() { return name##_variant<PREDICATE_NONE_LAST>(); }          \
  [[maybe_unused]] static const bool name##_registered =                               \
      register_unconditional_variant(name, name##_always, name##_last, true);

// The same without the `_last` variant, for forms whose results all land two cycles on or later.
#define PREDICATED_MULTICYCLE_HANDLER(name, ...)                                       \
  PREDICATED_VARIANTS_(name, __VA_ARGS__)                                              \
  [[maybe_unused]] static const bool name##_registered =                               \
      register_unconditional_variant(name, name##_always);

// What both define: the variants' template, the handler and its `_always` variant.
#define PREDICATED_VARIANTS_(name, ...)                                                \
  template <PredicateTest Test>                                                        \
  static inline void name##_variant() {                                                \
    return __VA_ARGS__;                                                                \
  }                                                                                    \
  void name() { return name##_variant<PREDICATE_TESTED>(); }                           \
  static void name##_always() { return name##_variant<PREDICATE_NONE>(); }
