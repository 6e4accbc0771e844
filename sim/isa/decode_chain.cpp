// The order of the decoder's chain. Rows of one segment are tried in table order, segments in the
// order below; where two rows accept one word the later one wins.
#include <algorithm>
#include <functional>

#include "sim/isa/decode_rows.h"
#include "sim/isa/unconditional_variants.h"

namespace {

const DecodeSegment* const kChain[] = {
    &decode_rows_s_unit,
    &decode_rows_special,
    &decode_rows_l_unit,
    &decode_rows_l_float,
    &decode_rows_d_unit,
    &decode_rows_load_store,
    &decode_rows_d_unit_late,
    &decode_rows_m_unit,
};

// Filled during start-up by the handler files; made on first use and never destroyed, so the
// order of their initialisation does not matter.
std::vector<UnconditionalVariant>& variant_pairs() {
  static std::vector<UnconditionalVariant>* pairs = new std::vector<UnconditionalVariant>;
  return *pairs;
}

}  // namespace

bool register_unconditional_variant(Handler tested, Handler always, Handler last, bool quiet) {
  variant_pairs().push_back({tested, always, last, quiet && last});
  return true;
}

const std::vector<UnconditionalVariant>& unconditional_variants() { return variant_pairs(); }

namespace {
// The sets ordered by their tested handler, for the decoder's lookups (made again when sets were
// recorded since); of sets with one tested handler the first recorded comes first.
const std::vector<UnconditionalVariant>& variants_by_handler() {
  static std::vector<UnconditionalVariant>* const sorted = new std::vector<UnconditionalVariant>;
  if (sorted->size() != variant_pairs().size()) {
    *sorted = variant_pairs();
    std::stable_sort(sorted->begin(), sorted->end(), [](const UnconditionalVariant& a, const UnconditionalVariant& b) {
      return std::less<Handler>()(a.tested, b.tested);
    });
  }
  return *sorted;
}
}  // namespace

Handler unconditional_variant(Handler tested, bool ends_packet) {
  const std::vector<UnconditionalVariant>& sets = variants_by_handler();
  const auto v = std::lower_bound(sets.begin(), sets.end(), tested, [](const UnconditionalVariant& s, Handler h) {
    return std::less<Handler>()(s.tested, h);
  });
  if (v == sets.end() || v->tested != tested) return tested;
  return ends_packet && v->last ? v->last : v->always;
}

namespace {
// The quiet `_last` variants, ordered (made again when sets were recorded since).
const std::vector<Handler>& quiet_last_handlers() {
  static std::vector<Handler>* const handlers = new std::vector<Handler>;
  static size_t sets_seen = 0;
  if (sets_seen != variant_pairs().size()) {
    sets_seen = variant_pairs().size();
    handlers->clear();
    for (const UnconditionalVariant& v : variant_pairs())
      if (v.quiet) handlers->push_back(v.last);
    std::sort(handlers->begin(), handlers->end(), std::less<Handler>());
  }
  return *handlers;
}
}  // namespace

bool quiet_last_variant(Handler handler) {
  const std::vector<Handler>& quiet = quiet_last_handlers();
  return std::binary_search(quiet.begin(), quiet.end(), handler, std::less<Handler>());
}

const DecodeTables korrin_decode_tables = {kChain, sizeof(kChain) / sizeof(kChain[0]), decode_compact_instruction,
                                           unconditional_variant, quiet_last_variant, compact_path_branch};
