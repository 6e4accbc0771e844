/*
 * Spreads key and data pairs over an array of sorted lists, picking the list by hash and the entry
 * by bisection within it. Adding takes an item from a process-wide pool, stores the key in it and
 * hands it to a bucket; erasing and clearing return it there. The bucket array lives in the
 * table's zone and must be torn down before that zone is reset or deleted. The first add fixes
 * whether keys are pointers or scalars, and iteration goes bucket by bucket, so it is ordered by
 * key just within a bucket.
 */
#include "base/CONTAINERS/kvthash.h"

#include <cinttypes>
#include <cstring>
#include <new>

#include "base/CONTAINERS/pool_blocks.h"
#include "base/DIAG/user_msg_api.h"

// Free items are chained through their data field and shared by all tables.
SHASH::LITEM* SHASH::free_litem_list = nullptr;

namespace {
uint32_t litem_alloc_count = 0;
}

uint32_t SHASH::litems_allocated() { return litem_alloc_count; }

// ---- hash and compare functions -------------------------------------------

unsigned SHASH::str_hash(const KEY* keyref, unsigned nbuckets) {
  const char* s = reinterpret_cast<const char*>(*keyref);
  uint32_t h = 0;
  if (s) {
    for (; *s; ++s) {
      // Characters count as signed bytes.
      h = (h << 4) + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*s)));
      // The top four bits are folded back and cleared, so h stays within 28 bits. For "ab", 0x61
      // becomes 0x610 + 0x62 = 0x672, or 1650, which is bucket 0 of 10. A null string also lands
      // in bucket 0.
      uint32_t g = h & 0xF0000000u;
      if (g) h ^= g >> 24;
      h &= ~g;
    }
  }
  return h % nbuckets;
}

unsigned SHASH::ptr_hash(const KEY* keyref, unsigned nbuckets) {
  // The low two bits are dropped because they are the same for 4-byte aligned addresses. With 8
  // buckets, 0x1000 and 0x1004 go to buckets 0 and 1.
  return static_cast<unsigned>((*keyref >> 2) % nbuckets);
}

unsigned SHASH::UINT32_hash(const KEY* keyref, unsigned nbuckets) {
  return static_cast<unsigned>(*keyref % nbuckets);
}

int SHASH::UINT32_cmp(const void* a, const void* b) {
  KEY x = *static_cast<const LITEM*>(a)->keyref;
  KEY y = *static_cast<const LITEM*>(b)->keyref;
  return x < y ? -1 : (x > y ? 1 : 0);
}

int SHASH::str_cmp(const void* a, const void* b) {
  const char* x = reinterpret_cast<const char*>(*static_cast<const LITEM*>(a)->keyref);
  const char* y = reinterpret_cast<const char*>(*static_cast<const LITEM*>(b)->keyref);
  // A null string sorts before any text and equals another null.
  if (!x) return y ? -1 : 0;
  if (!y) return 1;
  return std::strcmp(x, y);
}

// ---- construction ---------------------------------------------------------

SHASH::SHASH(MZONE* zone, HASH_FUNC hash, CMP_FUNC cmp, int nbuckets) { init_shash(zone, hash, cmp, nbuckets); }

SHASH::SHASH(HASH_FUNC hash, CMP_FUNC cmp, int nbuckets) { init_shash(nullptr, hash, cmp, nbuckets); }

void SHASH::init_shash(MZONE* zone, HASH_FUNC hash, CMP_FUNC cmp, int nbuckets) {
  count_m = 0;
  // At least one bucket is forced, because the hash functions take a remainder by this number.
  nbuckets_m = nbuckets > 0 ? nbuckets : 1;
  zone_m = zone;
  owns_zone_m = false;
  kind_m = KIND_NONE;
  if (!zone_m) {
    zone_m = mz_factory("CONTAINERS/kvthash", 91)(1024);
    owns_zone_m = true;
  }
  // The buckets must exist before set_cmp_func, which writes to each of them.
  make_buckets();
  set_hash_func(hash);
  set_cmp_func(cmp);
}

void SHASH::make_buckets() {
  void* mem = zone_m->alloc(static_cast<size_t>(nbuckets_m) * sizeof(SLIST));
  buckets_m = static_cast<SLIST*>(mem);
  // Zone memory is raw, so each list is constructed in place. Sharing the table's zone with the
  // lists means that their sorted tables live there too and that they don't delete it.
  for (int i = 0; i < nbuckets_m; ++i) new (&buckets_m[i]) SLIST(nullptr);
  for (int i = 0; i < nbuckets_m; ++i) buckets_m[i].set_mzone(zone_m);
}

// Gives every entry back to the item pool and every node back to the node
// pool, then ends the bucket lists (their memory stays in the zone).
void SHASH::drop_buckets() {
  if (!buckets_m) return;
  for (int i = 0; i < nbuckets_m; ++i) {
    SLIST& b = buckets_m[i];
    // Items are released before the list is ended, while its nodes can still be walked;
    // release_item changes the item and leaves the node's link alone.
    for (NODE* n = b.begin(); n; n = n->next) release_item(static_cast<LITEM*>(n->item));
    b.~SLIST();
  }
  buckets_m = nullptr;
}

SHASH::~SHASH() {
  // The bucket array lies inside the zone, so it has to be dropped before the zone is deleted.
  drop_buckets();
  if (owns_zone_m) delete zone_m;
}

void SHASH::set_cmp_func(CMP_FUNC f) {
  cmp_m = f;
  for (int i = 0; i < nbuckets_m; ++i) buckets_m[i].set_cmp_func(f);
}

// Entries already stored are not moved to new buckets, so set the hash function before the first
// add.
void SHASH::set_hash_func(HASH_FUNC f) { hash_m = f; }

// ---- item pool --------------------------------------------------------------

SHASH::LITEM* SHASH::alloc_list_item() {
  if (!free_litem_list) {
    // Each new block holds half of all items made so far, and at least 32: 32, 32, 32, 48, 72. The
    // first item is returned and the rest are chained. The caller must fill the fields, since a
    // reused item's data still holds the old link.
    uint32_t k = litem_alloc_count / 2;
    if (k < 32) k = 32;
    LITEM* block = new LITEM[k];
    keep_pool_block(block);
    for (uint32_t i = 1; i < k; ++i) block[i].data = i + 1 < k ? &block[i + 1] : nullptr;
    free_litem_list = k > 1 ? &block[1] : nullptr;
    litem_alloc_count += k;
    return &block[0];
  }
  LITEM* it = free_litem_list;
  free_litem_list = static_cast<LITEM*>(it->data);
  return it;
}

void SHASH::release_item(LITEM* item) {
  if (!item) return;
  item->keyref = nullptr;
  item->key = 0;
  item->data = free_litem_list;
  free_litem_list = item;
}

// ---- adding and updating --------------------------------------------------

void SHASH::add(const void* key, void* data) {
  // The first add settles the key kind, and clear() does not reset it. The pointer itself is
  // stored; str_hash and str_cmp follow it, so the text must stay valid and unchanged while the
  // entry exists.
  if (kind_m == KIND_NONE) kind_m = KIND_POINTER;
  if (kind_m != KIND_POINTER) USER_MSG::get_umsg_obj()->die("SHASH::add (pointer)", "cannot mix hash key types");
  add_key(reinterpret_cast<KEY>(key), KIND_POINTER, data);
}

void SHASH::add(uint32_t key, void* data) {
  if (kind_m == KIND_NONE) kind_m = KIND_SCALAR;
  if (kind_m != KIND_SCALAR) USER_MSG::get_umsg_obj()->die("SHASH::add (scalar)", "cannot mix hash key types");
  add_key(static_cast<KEY>(key), KIND_SCALAR, data);
}

void SHASH::add_key(KEY key, int, void* data) {
  LITEM* it = alloc_list_item();
  it->key = key;
  // The reference points into the item itself, so an item must not be copied or moved while it is
  // in use.
  it->keyref = &it->key;
  it->data = data;
  buckets_m[bucket_of(it->keyref)].insert_sorted(it);
  ++count_m;
}

void SHASH::update(NODE* node, void* data) {
  // The key is untouched, so the bucket's order still holds. The old data is not freed.
  if (node && node->item) item_of(node)->data = data;
}

// ---- lookups ---------------------------------------------------------------

void SHASH::check_kind(int kind, const char* where) {
  // A table that has had no add accepts lookups of either kind.
  if (kind_m != KIND_NONE && kind_m != kind) USER_MSG::get_umsg_obj()->die(where, "cannot mix key types");
}

SHASH::NODE* SHASH::find_key(KEY key) {
  // A temporary item stands in for the key; the supplied compare functions read just keyref. Among
  // equal keys, the result is whichever entry the bisection meets.
  LITEM tmp = {&key, nullptr, key};
  return buckets_m[bucket_of(&key)].find(&tmp);
}

SHASH::NODE* SHASH::find_first_key(KEY key) {
  LITEM tmp = {&key, nullptr, key};
  SLIST& b = buckets_m[bucket_of(&key)];
  // The list's find_first walks back over the links, so these must be in key order first.
  b.sort(false);
  return b.find_first(&tmp);
}

SHASH::NODE* SHASH::find(const void* key) {
  check_kind(KIND_POINTER, "SHASH::find (pointer)");
  return find_key(reinterpret_cast<KEY>(key));
}

SHASH::NODE* SHASH::find(uint32_t key) {
  check_kind(KIND_SCALAR, "SHASH::find (scalar)");
  return find_key(key);
}

SHASH::NODE* SHASH::find_first(const void* key) {
  check_kind(KIND_POINTER, "SHASH::find (pointer)");
  return find_first_key(reinterpret_cast<KEY>(key));
}

SHASH::NODE* SHASH::find_first(uint32_t key) {
  check_kind(KIND_SCALAR, "SHASH::find (scalar)");
  return find_first_key(key);
}

SHASH::NODE* SHASH::find_next(const NODE* node) {
  if (!node || !node->mylist()) return nullptr;
  // Equal keys share a bucket, so the search need not leave this list.
  return node->mylist()->find_next(node);
}

// ---- erasing ---------------------------------------------------------------

void SHASH::erase_key(KEY key) {
  LITEM tmp = {&key, nullptr, key};
  SLIST& b = buckets_m[bucket_of(&key)];
  NODE* n = b.find(&tmp);
  if (!n) return;
  // The list removes the entry its bisection meets, which is the one find met.
  LITEM* it = static_cast<LITEM*>(n->item);
  // The find above left a valid sorted table, so the list erases by comparison and not by the
  // address of tmp. The item is released and the count lowered just when the bucket really shrank.
  uint32_t before = b.size();
  b.erase(static_cast<void*>(&tmp));
  if (b.size() < before) {
    release_item(it);
    --count_m;
  }
}

void SHASH::erase(const void* key) {
  check_kind(KIND_POINTER, "SHASH::erase (pointer)");
  erase_key(reinterpret_cast<KEY>(key));
}

void SHASH::erase(uint32_t key) {
  check_kind(KIND_SCALAR, "SHASH::erase (scalar)");
  erase_key(key);
}

void SHASH::erase(NODE* node) {
  if (!node || !node->item) return;
  SLIST* list = node->mylist();
  // Turns away nodes already released and nodes of lists outside this table's bucket array, which
  // keeps count_m right.
  if (!list || list < buckets_m || list >= buckets_m + nbuckets_m) return;
  LITEM* it = static_cast<LITEM*>(node->item);
  list->erase(node);
  release_item(it);
  --count_m;
}

void SHASH::clear() {
  // An owned zone can be reset whole, which also frees old sorted tables. The rebuilt lists have
  // no compare function, so it is set again. A caller's zone may hold other data, so there the
  // lists are emptied in place.
  if (owns_zone_m) {
    drop_buckets();
    zone_m->reset();
    make_buckets();
    for (int i = 0; i < nbuckets_m; ++i) buckets_m[i].set_cmp_func(cmp_m);
  } else {
    for (int i = 0; i < nbuckets_m; ++i) {
      SLIST& b = buckets_m[i];
      for (NODE* n = b.begin(); n; n = n->next) release_item(static_cast<LITEM*>(n->item));
      b.clear();
    }
  }
  count_m = 0;
}

// ---- iteration --------------------------------------------------------------

SHASH::NODE* SHASH::begin() const {
  for (int i = 0; i < nbuckets_m; ++i)
    if (NODE* n = buckets_m[i].begin()) return n;
  return nullptr;
}

SHASH::NODE* SHASH::end() const {
  for (int i = nbuckets_m - 1; i >= 0; --i)
    if (NODE* n = buckets_m[i].end()) return n;
  return nullptr;
}

SHASH::NODE* SHASH::next(const NODE* node) const {
  if (!node) return nullptr;
  if (node->next) return node->next;
  // The bucket is found by hashing the entry's key again, so the key must still be readable. Fetch
  // the next node before erasing this one, because a released node's link leads into the free
  // pool.
  for (int i = static_cast<int>(bucket_of(item_of(node)->keyref)) + 1; i < nbuckets_m; ++i)
    if (NODE* n = buckets_m[i].begin()) return n;
  return nullptr;
}

SHASH::NODE* SHASH::prev(const NODE* node) const {
  if (!node) return nullptr;
  if (node->prev) return node->prev;
  const SLIST* list = node->mylist();
  // The bucket is found by the list's address, without hashing. If no bucket matches, b ends below
  // zero and the result is null.
  int b = nbuckets_m - 1;
  while (b >= 0 && &buckets_m[b] != list) --b;
  for (--b; b >= 0; --b)
    if (NODE* n = buckets_m[b].end()) return n;
  return nullptr;
}

// ---- dump ---------------------------------------------------------------------

void SHASH::dump(FILE* fp) const {
  int empty = 0;
  for (int i = 0; i < nbuckets_m; ++i) empty += buckets_m[i].is_empty();
  std::fprintf(fp, "SHASH:  0x%08lx\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)));
  std::fprintf(fp, "SIZE:     %08d\n", count_m);
  std::fprintf(fp, "ROWS:     %08d\n", nbuckets_m);
  std::fprintf(fp, "  - %d/%d Rows are empty\n", empty, nbuckets_m);
  for (int i = 0; i < nbuckets_m; ++i)
    if (!buckets_m[i].is_empty()) std::fprintf(fp, "  - Row %d has %d entries\n", i, static_cast<int>(buckets_m[i].size()));
  std::fprintf(fp, "\n");
}
