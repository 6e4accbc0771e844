// Store handlers. A store never writes memory while its execute packet runs: it queues its data
// in pending_stores, which the run loop writes when the packet ends (.D1 before .D2); in the fast
// loop the packet's last record may write its own store at once (the AtOnce variants).
#include <cstring>

#include "sim/isa/mem_handlers.h"
#include "sim/isa/unconditional_variants.h"

namespace {

inline void count_store(uint32_t size) { engine_stats.stores[access_width_index(size)]++; }

// Writes the low Size bytes of value at address through the write window, if the window holds
// them: answers whether it did.
template <uint32_t Size>
inline bool write_in_window(uint32_t value, uint32_t address) {
  StoreElement<Size> v = static_cast<StoreElement<Size>>(value);
  return mem_window_access<Size == 1 ? MEM_WRITE8 : Size == 2 ? MEM_WRITE16 : MEM_WRITE32>(&v, address);
}

// Where a byte, halfword or word store's element goes: into the queue that the end of its packet
// writes; or, in a run of the fast loop (see store_at_once_variant), written at once by a store that
// ends its packet (AT_ONCE_LAST) or by one that only a quiet record follows in it
// (AT_ONCE_BEFORE_QUIET), where the queue would write the same bytes before anything reads them.
enum StoreWrite { QUEUED, AT_ONCE_LAST, AT_ONCE_BEFORE_QUIET };

// The rest of r's execute packet is one record that the issue reaches without decoding (its entry
// holds r's next PC) and that ends the packet quietly: nothing in the packet after r reads or
// writes memory, decodes, or runs a hook.
inline bool quiet_rest_of_packet(const PredecodedInstruction& r) {
  const PredecodedInstruction& n = *r.next;
  return n.pc == r.pc + r.length && n.ends_quietly;
}

// Byte, halfword and word stores (sl is a word store at the base register). The at-once variants
// (W other than QUEUED) write an element that the write window holds at once when no store of the
// packet waits before them (and, before a quiet record, when the rest of the packet is that
// record), which is where the end of the packet would write it: nothing from then until that end
// reads memory in the fast loop. The unconditional AT_ONCE_LAST one is also the `_last` variant
// (PREDICATE_NONE_LAST), whose base update goes through post_result. The Counted variants (and the
// at-once ones, which run in the fast loop alone) record only the count of the packet's data
// accesses: the fast loop reads no more of the record (engine_opts.accesses_counted); without
// Reported (where nothing reads the report's counts, engine_opts.counts_read) not the store. The stops
// (a full ring slot for the base update, a full queue) are reached by tail jumps, so that a folded
// store without a data cache calls nothing and keeps no stack frame.
template <AddressSource S, uint32_t Size, bool L1d, PredicateTest Test = PREDICATE_TESTED,
          StoreWrite W = QUEUED, bool Counted = W != QUEUED, bool Reported = true>
void store() {
  const PredecodedInstruction& r = *cur_insn;
  if (Test == PREDICATE_TESTED && !predicate_holds(r)) return;
  if (base_update_overflows<S, Test>()) return ring_slot_overflow_exit();
  const uint32_t data = *r.dst;  // the element is the low Size bytes, in host order
  const uint32_t a = access_address<S, Size, Test>(r);
  if (Reported) count_store(Size);
  record_access<Counted, Size>(r, a, false);
  if (L1d) data_write_hook(a, l1d_cache, Size);
  // Writing at once is the rule where an at-once variant is chosen: its path comes first.
  if (W != QUEUED && __builtin_expect(pending_store_count == 0 && (W == AT_ONCE_LAST || quiet_rest_of_packet(r)) &&
                                          write_in_window<Size>(data, a),
                                      1))
    return;
  if (pending_stores_full()) return pending_store_overflow_exit();
  post_pending_element<Size>(data, a);
}

// stdw: two word elements, the one at the lower address first; on a little-endian target that
// is the even (low) register, on a big-endian one the odd register.
template <bool Little, bool L1d>
void store_double() {
  const PredecodedInstruction& r = *cur_insn;
  if (!predicate_holds(r)) return;
  const uint32_t w[2] = {Little ? r.dst[0] : r.dst[1], Little ? r.dst[1] : r.dst[0]};
  const uint32_t a = r.address_fn(r);
  count_store(8);
  add_packet_data_access(a, r.const2, 0xFF, false);
  if (L1d) data_write_hook(a, l1d_cache, 8);
  post_pending_store(w, 4, 2, a);
}

inline void put_le(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void put_be(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Non-aligned stores: the value's memory image, split at the element boundary into byte pieces.
template <uint32_t Size, bool Little, bool L1d>
void store_nonaligned() {
  const PredecodedInstruction& r = *cur_insn;
  if (!predicate_holds(r)) return;
  uint8_t image[Size];
  if (Size == 4) {
    Little ? put_le(image, r.dst[0]) : put_be(image, r.dst[0]);
  } else if (Little) {
    put_le(image, r.dst[0]);
    put_le(image + 4, r.dst[1]);
  } else {
    put_be(image, r.dst[1]);
    put_be(image + 4, r.dst[0]);
  }
  const uint32_t e = r.address_fn(r), m = misalignment, x = end_address;
  count_store(Size);
  if (L1d) data_write_hook(e + m, l1d_cache, Size - m);
  post_pending_store(image, 1, Size - m, e + m);
  if (m) {
    if (L1d) data_write_hook(x, l1d_cache, m);
    post_pending_store(image + Size - m, 1, m, x);
  }
}

}  // namespace

void exec_stb_D() { return store<ADDRESS_FN, 1, false>(); }
void exec_stb_D_l1d() { return store<ADDRESS_FN, 1, true>(); }
void exec_stb_i_D() { return store<BASE_PLUS_CONST, 1, false>(); }
void exec_stb_i_D_l1d() { return store<BASE_PLUS_CONST, 1, true>(); }
void exec_sth_D() { return store<ADDRESS_FN, 2, false>(); }
void exec_sth_D_l1d() { return store<ADDRESS_FN, 2, true>(); }
void exec_sth_i_D() { return store<BASE_PLUS_CONST, 2, false>(); }
void exec_sth_i_D_l1d() { return store<BASE_PLUS_CONST, 2, true>(); }
void exec_stw_D() { return store<ADDRESS_FN, 4, false>(); }
void exec_stw_D_l1d() { return store<ADDRESS_FN, 4, true>(); }
void exec_stw_i_D() { return store<BASE_PLUS_CONST, 4, false>(); }
void exec_stw_i_D_l1d() { return store<BASE_PLUS_CONST, 4, true>(); }
void exec_sl_D() { return store<BASE, 4, false>(); }
void exec_sl_D_l1d() { return store<BASE, 4, true>(); }

void exec_stdw_D_be() { return store_double<false, false>(); }
void exec_stdw_D_be_l1d() { return store_double<false, true>(); }
void exec_stdw_D() { return store_double<true, false>(); }
void exec_stdw_D_l1d() { return store_double<true, true>(); }

void exec_stnw_D_be() { return store_nonaligned<4, false, false>(); }
void exec_stnw_D_be_l1d() { return store_nonaligned<4, false, true>(); }
void exec_stnw_D() { return store_nonaligned<4, true, false>(); }
void exec_stnw_D_l1d() { return store_nonaligned<4, true, true>(); }
void exec_stndw_D_be() { return store_nonaligned<8, false, false>(); }
void exec_stndw_D_be_l1d() { return store_nonaligned<8, false, true>(); }
void exec_stndw_D() { return store_nonaligned<8, true, false>(); }
void exec_stndw_D_l1d() { return store_nonaligned<8, true, true>(); }
void exec_stndw_sc_D_be() { return store_nonaligned<8, false, false>(); }
void exec_stndw_sc_D_be_l1d() { return store_nonaligned<8, false, true>(); }
void exec_stndw_sc_D() { return store_nonaligned<8, true, false>(); }
void exec_stndw_sc_D_l1d() { return store_nonaligned<8, true, true>(); }

#define KSIM_FOLDED_SHAPES(...)                                                  \
  {{store<STEP, __VA_ARGS__>, store<STEP_CIRC, __VA_ARGS__>},                    \
   {store<STEP_PRE, __VA_ARGS__>, store<STEP_PRE_CIRC, __VA_ARGS__>},            \
   {store<STEP_POST, __VA_ARGS__>, store<STEP_POST_CIRC, __VA_ARGS__>}}
#define KSIM_FOLDED_STORE(name, Size)                                                              \
  const FoldedVariants name = {KSIM_FOLDED_SHAPES(Size, false), KSIM_FOLDED_SHAPES(Size, true),   \
                               KSIM_FOLDED_SHAPES(Size, false, PREDICATE_NONE),                  \
                               KSIM_FOLDED_SHAPES(Size, true, PREDICATE_NONE),                   \
                               KSIM_FOLDED_SHAPES(Size, false, PREDICATE_TESTED, QUEUED, true),  \
                               KSIM_FOLDED_SHAPES(Size, false, PREDICATE_NONE, QUEUED, true),    \
                               KSIM_FOLDED_SHAPES(Size, false, PREDICATE_TESTED, QUEUED, true, false), \
                               KSIM_FOLDED_SHAPES(Size, false, PREDICATE_NONE, QUEUED, true, false)};  \
  [[maybe_unused]] static const bool name##_registered = register_folded_variants(name);
KSIM_FOLDED_STORE(kFoldedStb, 1)
KSIM_FOLDED_STORE(kFoldedSth, 2)
KSIM_FOLDED_STORE(kFoldedStw, 4)
#undef KSIM_FOLDED_STORE

namespace {

// The at-once variants of the plain folded stores (no data cache), tested and unconditional: for a
// record that ends its packet (the unconditional one also writing its base update at once where
// post_last_result may) and for one before the packet's last record; those that count the store and
// those that do not (Reported). The unconditional ones are registered as the tested ones' unconditional
// variants, so the decoder's one unconditional step installs them (a record that takes a `last`
// store ends its packet).
struct AtOnceStores {
  const Handler (&queued)[3][2];          // the queued variants they replace: plain or uncounted,
  const Handler (&queued_counted)[3][2];  // and counted (the same set for the uncounted ones)
  Handler last[3][2];
  Handler last_always[3][2];
  Handler before_quiet[3][2];
  Handler before_quiet_always[3][2];
};
#define KSIM_AT_ONCE_STORES(queued, queued_counted, Size, Reported)                                    \
  {queued, queued_counted, KSIM_FOLDED_SHAPES(Size, false, PREDICATE_TESTED, AT_ONCE_LAST, true, Reported),    \
   KSIM_FOLDED_SHAPES(Size, false, PREDICATE_NONE_LAST, AT_ONCE_LAST, true, Reported),                        \
   KSIM_FOLDED_SHAPES(Size, false, PREDICATE_TESTED, AT_ONCE_BEFORE_QUIET, true, Reported),                   \
   KSIM_FOLDED_SHAPES(Size, false, PREDICATE_NONE, AT_ONCE_BEFORE_QUIET, true, Reported)}
const AtOnceStores kAtOnceStores[] = {
    KSIM_AT_ONCE_STORES(kFoldedStb.plain, kFoldedStb.counted, 1, true),
    KSIM_AT_ONCE_STORES(kFoldedSth.plain, kFoldedSth.counted, 2, true),
    KSIM_AT_ONCE_STORES(kFoldedStw.plain, kFoldedStw.counted, 4, true),
    KSIM_AT_ONCE_STORES(kFoldedStb.uncounted, kFoldedStb.uncounted, 1, false),
    KSIM_AT_ONCE_STORES(kFoldedSth.uncounted, kFoldedSth.uncounted, 2, false),
    KSIM_AT_ONCE_STORES(kFoldedStw.uncounted, kFoldedStw.uncounted, 4, false)};
#undef KSIM_AT_ONCE_STORES

bool register_at_once_stores() {
  for (const AtOnceStores& s : kAtOnceStores)
    for (uint32_t update = 0; update < 3; ++update)
      for (uint32_t circular = 0; circular < 2; ++circular) {
        register_unconditional_variant(s.last[update][circular], s.last_always[update][circular],
                                       s.last_always[update][circular]);
        register_unconditional_variant(s.before_quiet[update][circular], s.before_quiet_always[update][circular]);
      }
  return true;
}
[[maybe_unused]] const bool at_once_stores_registered = register_at_once_stores();

}  // namespace
#undef KSIM_FOLDED_SHAPES

Handler store_at_once_variant(Handler folded, bool ends_packet) {
  for (const AtOnceStores& s : kAtOnceStores)
    for (uint32_t update = 0; update < 3; ++update)
      for (uint32_t circular = 0; circular < 2; ++circular)
        if (folded == s.queued[update][circular] || folded == s.queued_counted[update][circular])
          return (ends_packet ? s.last : s.before_quiet)[update][circular];
  return folded;
}
