// Load handlers. A load reads target memory when it executes (never the packet's pending stores)
// and posts its value at latency 5. The variants differ only in the data-cache timing call and,
// where the handler assembles bytes itself, in the byte order.
#include <cstring>
#include <type_traits>

#include "sim/isa/mem_handlers.h"

namespace {

constexpr uint32_t kLoadLatency = 5;

// A load from a fetch packet with protected loads covers its own delay slots while the loop
// buffer is idle (also when its predicate is false). The folded variants are never installed in
// such a load (fold_constant_mode) and leave this out.
template <bool Folded>
inline void finish(const PredecodedInstruction& r) {
  if (!Folded && r.nop_cycles && (sploop.sploop_state & SPLOOP_IDLE)) nop_counter = r.nop_cycles;
}

inline void count_load(uint32_t size) { engine_stats.loads[access_width_index(size)]++; }

// The element of a byte, halfword or word load, its access code, and its value as the load
// writes it (sign- or zero-extended).
template <uint32_t Size>
using Element = std::conditional_t<Size == 1, uint8_t, std::conditional_t<Size == 2, uint16_t, uint32_t>>;
template <uint32_t Size>
constexpr uint32_t kReadCode = Size == 1 ? MEM_READ8 : Size == 2 ? MEM_READ16 : MEM_READ32;
template <uint32_t Size, bool Signed>
inline uint32_t extended(Element<Size> e) {
  if (Size == 4 || !Signed) return e;
  return static_cast<uint32_t>(static_cast<std::make_signed_t<Element<Size>>>(e));
}

// The rest of a load whose element lies outside the read window: mem_access reads it. Out of
// line, so that a load served by the window calls nothing and needs no frame.
template <uint32_t Size, bool Signed, bool Folded>
[[gnu::noinline]] void load_outside_window(const PredecodedInstruction& r, uint32_t a) {
  Element<Size> e;
  mem_access(&e, kReadCode<Size>, a);
  post_delayed_write(r.dst, extended<Size, Signed>(e), kLoadLatency);
  return finish<Folded>(r);
}

// Byte, halfword and word loads (sign- or zero-extended). The Counted variants, for the fast loop
// (engine_opts.accesses_counted), record only the count of the packet's data accesses; without
// Reported (where nothing reads the report's counts, engine_opts.counts_read) not the load. The stop
// (a ring slot full) is reached by tail jumps, so that a load that calls nothing else (an
// unconditional folded load served by the window) keeps no stack frame.
template <AddressSource S, uint32_t Size, bool Signed, bool Timed, PredicateTest Test = PREDICATE_TESTED,
          bool Counted = false, bool Reported = true>
void load() {
  constexpr bool folded = S >= STEP;
  const PredecodedInstruction& r = *cur_insn;
  if (Test != PREDICATE_TESTED || predicate_holds(r)) {
    // The value's slot, read before the stores below (which the compiler cannot tell from the
    // ring's slot index); only the base update posts before the value, into another slot.
    const RingTail value_slot = ring_tail(kLoadLatency);
    // A base update that would overflow its slot stops here (base_update_overflows).
    if (base_update_overflows<S, Test>()) return ring_slot_overflow_exit();
    const uint32_t a = access_address<S, Size, Test>(r);
    if (Reported) count_load(Size);
    record_access<Counted, Size>(r, a, true);
    if (Timed) data_read_hook(a, l1d_cache, Size);
    Element<Size> e;
    if (!mem_window_access<kReadCode<Size>>(&e, a)) return load_outside_window<Size, Signed, folded>(r, a);
    if (!try_post_into(value_slot, r.dst, extended<Size, Signed>(e))) return ring_slot_overflow_exit();
  }
  return finish<folded>(r);
}

// lddw: the word at the lower address is the low word on a little-endian target, the high word
// on a big-endian one.
template <bool Little, bool Timed>
void load_double() {
  const PredecodedInstruction& r = *cur_insn;
  if (predicate_holds(r)) {
    const uint32_t a = r.address_fn(r);
    count_load(8);
    add_packet_data_access(a, r.const2, 0xFF, true);
    if (Timed) data_read_hook(a, l1d_cache, 8);
    uint32_t w[2];
    mem_access_element<MEM_READ64>(w, a);
    post_delayed_write_pair(r.dst, Little ? w[0] : w[1], Little ? w[1] : w[0], kLoadLatency);
  }
  return finish<false>(r);
}

inline uint32_t word_le(const uint8_t* b) {
  return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}
inline uint32_t word_be(const uint8_t* b) {
  return static_cast<uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
}

// Non-aligned loads: the one or two aligned blocks that hold the bytes, read in memory order.
// The second block is read only when the access crosses into it, so an aligned access never
// touches the memory past its own element.
template <uint32_t Size, bool Little, bool Timed>
void load_nonaligned() {
  const PredecodedInstruction& r = *cur_insn;
  if (predicate_holds(r)) {
    const uint32_t a = r.address_fn(r), e = end_address, m = misalignment;
    count_load(Size);
    uint8_t b[2 * Size];
    if (Timed) data_read_hook(a, l1d_cache, Size);
    mem_block_access(b, MEM_BLOCK_READ, Size, a);
    if (m) {
      if (Timed) data_read_hook(e, l1d_cache, Size);
      mem_block_access(b + Size, MEM_BLOCK_READ, Size, e);
    }
    const uint8_t* p = b + m;
    if (Size == 4) {
      post_delayed_write(r.dst, Little ? word_le(p) : word_be(p), kLoadLatency);
    } else if (Little) {
      post_delayed_write_pair(r.dst, word_le(p), word_le(p + 4), kLoadLatency);
    } else {
      post_delayed_write_pair(r.dst, word_be(p + 4), word_be(p), kLoadLatency);
    }
  }
  return finish<false>(r);
}

}  // namespace

#define KSIM_LOAD(name, ...)                          \
  void name() { return __VA_ARGS__, false>(); }       \
  void name##_l1d() { return __VA_ARGS__, true>(); }

KSIM_LOAD(exec_ldb_D, load<ADDRESS_FN, 1, true)
KSIM_LOAD(exec_ldbu_D, load<ADDRESS_FN, 1, false)
KSIM_LOAD(exec_ldb_i_D, load<BASE_PLUS_CONST, 1, true)
KSIM_LOAD(exec_ldbu_i_D, load<BASE_PLUS_CONST, 1, false)
KSIM_LOAD(exec_ldh_D, load<ADDRESS_FN, 2, true)
KSIM_LOAD(exec_ldhu_D, load<ADDRESS_FN, 2, false)
KSIM_LOAD(exec_ldh_i_D, load<BASE_PLUS_CONST, 2, true)
KSIM_LOAD(exec_ldhu_i_D, load<BASE_PLUS_CONST, 2, false)
KSIM_LOAD(exec_ldw_D, load<ADDRESS_FN, 4, false)
KSIM_LOAD(exec_ldw_i_D, load<BASE_PLUS_CONST, 4, false)
KSIM_LOAD(exec_ll_D, load<BASE, 4, false)
KSIM_LOAD(exec_cmtl_D, load<BASE, 4, false)
KSIM_LOAD(exec_lddw_D, load_double<true)
KSIM_LOAD(exec_lddw_D_be, load_double<false)
KSIM_LOAD(exec_ldnw_D, load_nonaligned<4, true)
KSIM_LOAD(exec_ldnw_D_be, load_nonaligned<4, false)
KSIM_LOAD(exec_ldndw_D, load_nonaligned<8, true)
KSIM_LOAD(exec_ldndw_D_be, load_nonaligned<8, false)
KSIM_LOAD(exec_ldndw_sc_D, load_nonaligned<8, true)
KSIM_LOAD(exec_ldndw_sc_D_be, load_nonaligned<8, false)

#define KSIM_FOLDED_SHAPES(T, ...)                                                 \
  {{T<STEP, __VA_ARGS__>, T<STEP_CIRC, __VA_ARGS__>},                              \
   {T<STEP_PRE, __VA_ARGS__>, T<STEP_PRE_CIRC, __VA_ARGS__>},                      \
   {T<STEP_POST, __VA_ARGS__>, T<STEP_POST_CIRC, __VA_ARGS__>}}
// The `_last` shapes: only the modes that update the base have a latency-1 result.
#define KSIM_FOLDED_UPDATING_SHAPES(T, ...)                                        \
  {{nullptr, nullptr},                                                             \
   {T<STEP_PRE, __VA_ARGS__>, T<STEP_PRE_CIRC, __VA_ARGS__>},                      \
   {T<STEP_POST, __VA_ARGS__>, T<STEP_POST_CIRC, __VA_ARGS__>}}
#define KSIM_FOLDED_LOAD(name, ...)                                                      \
  const FoldedVariants name = {KSIM_FOLDED_SHAPES(load, __VA_ARGS__, false),             \
                               KSIM_FOLDED_SHAPES(load, __VA_ARGS__, true),              \
                               KSIM_FOLDED_SHAPES(load, __VA_ARGS__, false, PREDICATE_NONE), \
                               KSIM_FOLDED_SHAPES(load, __VA_ARGS__, true, PREDICATE_NONE), \
                               KSIM_FOLDED_SHAPES(load, __VA_ARGS__, false, PREDICATE_TESTED, true), \
                               KSIM_FOLDED_SHAPES(load, __VA_ARGS__, false, PREDICATE_NONE, true), \
                               KSIM_FOLDED_SHAPES(load, __VA_ARGS__, false, PREDICATE_TESTED, true, false), \
                               KSIM_FOLDED_SHAPES(load, __VA_ARGS__, false, PREDICATE_NONE, true, false)}; \
  const FoldedLastVariants name##Last = {                                                \
      KSIM_FOLDED_UPDATING_SHAPES(load, __VA_ARGS__, false, PREDICATE_NONE_LAST),        \
      KSIM_FOLDED_UPDATING_SHAPES(load, __VA_ARGS__, true, PREDICATE_NONE_LAST),         \
      KSIM_FOLDED_UPDATING_SHAPES(load, __VA_ARGS__, false, PREDICATE_NONE_LAST, true),  \
      KSIM_FOLDED_UPDATING_SHAPES(load, __VA_ARGS__, false, PREDICATE_NONE_LAST, true, false)}; \
  [[maybe_unused]] static const bool name##_registered = register_folded_variants(name, &name##Last);

KSIM_FOLDED_LOAD(kFoldedLdb, 1, true)
KSIM_FOLDED_LOAD(kFoldedLdbu, 1, false)
KSIM_FOLDED_LOAD(kFoldedLdh, 2, true)
KSIM_FOLDED_LOAD(kFoldedLdhu, 2, false)
KSIM_FOLDED_LOAD(kFoldedLdw, 4, false)

#undef KSIM_FOLDED_LOAD
#undef KSIM_FOLDED_UPDATING_SHAPES
#undef KSIM_FOLDED_SHAPES
