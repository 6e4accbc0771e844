/*
 * Keeps item pointers in a doubly linked list and, when order is needed, builds an array of its
 * nodes sorted by the compare function. Bisection runs over that array, while walking and dumping
 * follow the links. table_valid_m says the array matches the nodes and sorted_m says the links
 * follow the same order; a change to the links must either patch the array or clear both flags.
 * Nodes come from a process-wide pool and the array from a zone. Items belong to the caller and
 * are not freed here.
 */
#include "base/CONTAINERS/kvtlist.h"

#include <cinttypes>
#include <cstring>

#include "base/CONTAINERS/pool_blocks.h"
#include "base/DIAG/user_msg_api.h"

SLIST::NODE* SLIST::free_node_list = nullptr;

namespace {
uint32_t node_alloc_count = 0;
const char kNoCmp[] = "Use set_cmp_func to specify compare function";
}  // namespace

uint32_t SLIST::nodes_allocated() { return node_alloc_count; }

// Orders items by their addresses, for lists where identity is the key.
int SLIST::ptr_cmp(const void* a, const void* b) {
  uintptr_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
  return x == y ? 0 : (x > y ? 1 : -1);
}

SLIST::SLIST(MZONE* zone) : zone_m(zone) {}

SLIST::~SLIST() {
  // The nodes go back to the shared pool; a zone passed in by the caller is left alone.
  clear();
  if (owns_zone_m) delete zone_m;
}

// ---- node pool ----------------------------------------------------------

SLIST::NODE* SLIST::alloc_node(void* item) {
  if (!free_node_list) {
    // The pool grows by half of all nodes made so far, at least 32 at a time. The first node of a
    // block is used at once and the others are chained through next.
    uint32_t k = node_alloc_count / 2;
    if (k < 32) k = 32;
    NODE* block = new NODE[k];
    keep_pool_block(block);
    for (uint32_t i = 1; i < k; ++i) block[i].next = i + 1 < k ? &block[i + 1] : nullptr;
    free_node_list = k > 1 ? &block[1] : nullptr;
    node_alloc_count += k;
    block[0].item = item;
    block[0].list = this;
    block[0].next = block[0].prev = nullptr;
    block[0].index = 0;
    return &block[0];
  }
  NODE* n = free_node_list;
  free_node_list = n->next;
  n->item = item;
  n->list = this;
  n->next = n->prev = nullptr;
  n->index = 0;
  return n;
}

void SLIST::release_node(NODE* node) {
  // A null list marks the node as free, so the ownership tests in the other methods reject a
  // pointer kept to it. The next field now belongs to the pool chain, so read it before releasing.
  node->list = nullptr;
  node->prev = nullptr;
  node->next = free_node_list;
  free_node_list = node;
}

// ---- linking ------------------------------------------------------------

void SLIST::link_node(NODE* node, NODE* before) {
  // A null before means the tail. This sets links and nothing else; the count, the owner and the
  // sorted table are the caller's job.
  if (before) {
    if (before == head_m) head_m = node;
    node->prev = before->prev;
    node->next = before;
    before->prev = node;
    if (node->prev) node->prev->next = node;
  } else if (!tail_m) {
    head_m = tail_m = node;
    node->next = node->prev = nullptr;
  } else {
    node->prev = tail_m;
    node->next = nullptr;
    tail_m->next = node;
    tail_m = node;
  }
}

void SLIST::unlink_node(NODE* node) {
  // The node keeps its own links and owner, so move_node can link it in again without a trip
  // through the pool.
  if (!node || node->list != this) return;
  if (node->prev)
    node->prev->next = node->next;
  else
    head_m = node->next;
  if (node->next)
    node->next->prev = node->prev;
  else
    tail_m = node->prev;
}

void SLIST::clear_sorted_table() {
  // Just the flags are dropped; the array's memory is kept for the next build.
  sorted_m = false;
  table_valid_m = false;
}

// Call this after changing an item in a way that affects its order. The whole table is rebuilt at
// next use, whichever node changed.
void SLIST::set_node_modified(NODE*) { clear_sorted_table(); }

// ---- adding -------------------------------------------------------------

SLIST::NODE* SLIST::prepend(void* item) {
  NODE* n = alloc_node(item);
  link_node(n, head_m);
  ++count_m;
  clear_sorted_table();
  adjust_mempoolsz();
  return n;
}

SLIST::NODE* SLIST::append(void* item) {
  NODE* n = alloc_node(item);
  link_node(n, nullptr);
  ++count_m;
  clear_sorted_table();
  adjust_mempoolsz();
  return n;
}

void SLIST::insert(void* item, NODE* before) {
  // A position in another list is treated as no position, so the item goes to the tail.
  if (before && before->list != this) before = nullptr;
  NODE* n = alloc_node(item);
  link_node(n, before);
  ++count_m;
  clear_sorted_table();
  adjust_mempoolsz();
}

void SLIST::insert_sorted(void* item) {
  NODE* node = alloc_node(item);
  // The links must follow the table before the search, because the index found in the table is
  // also used as the place in the links.
  sort(false);
  int32_t index = 0;
  // Into 10, 20, 30, the item 25 gets index 2. Another 20 gets index 1 and lands before the
  // existing one, so equal items don't keep their order of arrival.
  find_index(item, index, cmp_m);
  if (count_m > 0 && !table_valid_m) {
    // No order to keep (the compare function is missing): add at the tail.
    link_node(node, nullptr);
    ++count_m;
    clear_sorted_table();
    adjust_mempoolsz();
    return;
  }
  // Grow before reading table_m, since growing may move the array. An empty list reaches this
  // point with index 0 and needs no compare function.
  grow_sorted_table(static_cast<int32_t>(count_m) + 1);
  int32_t count = static_cast<int32_t>(count_m);
  if (index >= count) {
    index = count;
    link_node(node, nullptr);
  } else {
    NODE* at = table_m[index];
    // The array is patched in step with the links, so a run of sorted inserts need not sort again.
    std::memmove(&table_m[index + 1], &table_m[index], (count - index) * sizeof(NODE*));
    link_node(node, at);
  }
  ++count_m;
  adjust_mempoolsz();
  table_m[index] = node;
}

// ---- removing -----------------------------------------------------------

void* SLIST::remove_first() {
  NODE* h = head_m;
  // Null is the result for an empty list and also for a stored null item.
  if (!h) return nullptr;
  void* item = h->item;
  head_m = h->next;
  if (head_m)
    head_m->prev = nullptr;
  else
    tail_m = nullptr;
  release_node(h);
  --count_m;
  clear_sorted_table();
  return item;
}

void* SLIST::remove_last() {
  NODE* t = tail_m;
  if (!t) return nullptr;
  void* item = t->item;
  tail_m = t->prev;
  if (tail_m)
    tail_m->next = nullptr;
  else
    head_m = nullptr;
  release_node(t);
  --count_m;
  clear_sorted_table();
  return item;
}

void SLIST::erase_node(NODE* node) {
  // A node with a null item is left in place; purge() removes those. The sorted table is not
  // touched here, so each caller must patch or drop it.
  if (!node || !node->item || node->list != this) return;
  unlink_node(node);
  release_node(node);
  --count_m;
}

void SLIST::erase(NODE* node) {
  erase_node(node);
  clear_sorted_table();
}

void SLIST::erase(void* item) {
  // With a valid table, item is a search key and an entry that compares equal is removed.
  // Otherwise the scan below looks for this exact pointer.
  if (table_valid_m && cmp_m) {
    int32_t index = 0;
    if (!find_index(item, index, cmp_m)) return;
    NODE* node = table_m[index];
    // erase_node would refuse this node, so stop before its slot is taken out of the table.
    if (!node->item) return;
    int32_t count = static_cast<int32_t>(count_m);
    // Closing the gap keeps the table valid and saves a new sort on the next lookup.
    std::memmove(&table_m[index], &table_m[index + 1], (count - index - 1) * sizeof(NODE*));
    erase_node(node);
    return;
  }
  for (NODE* n = head_m; n; n = n->next) {
    if (n->item == item) {
      // Leave at once after this call: the node is in the pool and its next no longer leads
      // through this list.
      erase(n);
      return;
    }
  }
}

void SLIST::purge() {
  bool removed = false;
  NODE* n = head_m;
  while (n) {
    // Read the link first, because release_node overwrites it.
    NODE* next = n->next;
    if (!n->item) {
      unlink_node(n);
      release_node(n);
      --count_m;
      removed = true;
    }
    n = next;
  }
  if (removed) clear_sorted_table();
}

void SLIST::uniq() {
  // Works on neighbours in the sorted table, so equal items need not be adjacent in the links, and
  // the survivors keep their link order.
  build_sorted_table();
  if (!cmp_m || count_m <= 1) return;
  bool removed = false;
  int32_t old = static_cast<int32_t>(count_m);
  for (int32_t i = 0; i + 1 < old; ++i) {
    if (cmp_m(table_m[i]->item, table_m[i + 1]->item) == 0) {
      // The earlier of two equal entries goes, so the last of a run survives: 5a, 5b, 7 leaves 5b,
      // 7. Entry i + 1 stays alive for the next comparison.
      unlink_node(table_m[i]);
      release_node(table_m[i]);
      --count_m;
      removed = true;
    }
  }
  if (removed) clear_sorted_table();
}

void SLIST::clear() {
  if (!head_m) return;
  clear_sorted_table();
  // The next links are kept, so the whole chain can be hooked onto the free pool in one step
  // through the tail.
  for (NODE* n = head_m; n; n = n->next) {
    n->list = nullptr;
    n->prev = nullptr;
  }
  tail_m->next = free_node_list;
  free_node_list = head_m;
  head_m = tail_m = nullptr;
  count_m = 0;
}

// ---- copying and merging ------------------------------------------------

void SLIST::copy(const SLIST* other) {
  if (!other || other == this) return;
  clear();
  // The compare functions come along, but the nodes are new and the items are shared with the
  // other list.
  cmp_m = other->cmp_m;
  find_cmp_m = other->find_cmp_m;
  clear_sorted_table();
  for (NODE* n = other->head_m; n; n = n->next) append(n->item);
}

void SLIST::merge(const SLIST* other) {
  if (!other || !other->tail_m) return;
  NODE* last = other->tail_m;  // a list merged into itself stops at its old tail
  for (NODE* n = other->head_m; n; n = n->next) {
    append(n->item);
    if (n == last) break;
  }
}

void SLIST::premerge(const SLIST* other) {
  if (!other || !other->head_m) return;
  NODE* first = other->head_m;  // a list merged into itself stops at its old head
  // Walking backwards while prepending keeps the other list's order: 1, 2 put before 3, 4 gives 2,
  // 3, 4 and then 1, 2, 3, 4.
  for (NODE* n = other->tail_m; n; n = n->prev) {
    prepend(n->item);
    if (n == first) break;
  }
}

// ---- moving -------------------------------------------------------------

void SLIST::move_node(NODE* node, NODE* before) {
  if (!node || node->list != this) return;
  if (before && before->list != this) return;
  // Linking a node before itself would make it its own neighbour. A null before moves the node to
  // the tail.
  if (before == node) return;
  unlink_node(node);
  link_node(node, before);
  clear_sorted_table();
}

void SLIST::swap_nodes(NODE* a, NODE* b) {
  if (a == b || !a || !b || a->list != this || b->list != this) return;
  // The successor of b is saved before anything moves, as it marks where a must go. From a, x, b,
  // y the first move gives b, a, x, y and the second b, x, a, y. When a directly follows b, one
  // move is enough.
  NODE* nb = b->next;
  if (nb == a) {
    move_node(a, b);
  } else {
    move_node(b, a);
    move_node(a, nb);
  }
}

// ---- compare functions and zone -----------------------------------------

void SLIST::set_cmp_func(CMP_FUNC f) {
  // Setting the same function again keeps the sorted table.
  if (f != cmp_m) {
    cmp_m = f;
    clear_sorted_table();
  }
}

void SLIST::set_find_cmp_func(CMP_FUNC f) {
  // Lookups bisect a table sorted by cmp_m, so this function must agree with that order. It
  // becomes cmp_m too when none is set.
  find_cmp_m = f;
  if (!cmp_m) set_cmp_func(f);
}

MZONE* SLIST::mzone() {
  // The zone is made on first need, so a list that is never sorted doesn't create one.
  if (!zone_m) {
    zone_m = mz_factory("CONTAINERS/kvtlist", 910)(200);
    owns_zone_m = true;
  }
  return zone_m;
}

void SLIST::set_mzone(MZONE* zone) {
  // Changing the zone empties the list, so do it before adding items.
  if (count_m) clear();
  if (owns_zone_m) delete zone_m;
  zone_m = zone;
  owns_zone_m = false;
  // The sorted table lived in the old zone.
  table_m = nullptr;
  table_cap_m = 0;
  table_valid_m = false;
}

void SLIST::adjust_mempoolsz() {
  // Integer division comes first: 41 items give 10 * 20 = 200, the figure mzone() starts with, and
  // 100 give 500. A shared zone is not adjusted.
  if (owns_zone_m && count_m > 40) zone_m->set_min_alloc((count_m / 4) * 20);
}

// ---- sorted table -------------------------------------------------------

void SLIST::grow_sorted_table(int32_t n) {
  if (table_cap_m >= n) return;
  // The first array is exact and later ones get a quarter more, so 41 entries reserve 51. The old
  // array is not released singly; it stays in the zone.
  int32_t cap = table_m ? n + n / 4 : n;
  NODE** t = static_cast<NODE**>(mzone()->alloc(static_cast<size_t>(cap) * sizeof(NODE*)));
  // The contents are carried over because insert_sorted grows a table that is still valid.
  if (table_m && table_cap_m) std::memcpy(t, table_m, table_cap_m * sizeof(NODE*));
  table_m = t;
  table_cap_m = cap;
}

void SLIST::build_sorted_table() {
  if (count_m == 0 || table_valid_m) return;
  grow_sorted_table(static_cast<int32_t>(count_m));
  uint32_t i = 0;
  for (NODE* n = head_m; n; n = n->next, ++i) {
    // Link positions are recorded first, because stable_itemcmp uses them to break ties.
    n->index = i;
    table_m[i] = n;
  }
  qsort(table_m, static_cast<int32_t>(count_m));
  table_valid_m = true;
}

int SLIST::stable_itemcmp(const NODE* a, const NODE* b) {
  if (!cmp_m) {
    USER_MSG::get_umsg_obj()->die("SLIST::stable_itemcmp", kNoCmp);
  } else {
    int r = cmp_m(a->item, b->item);
    if (r != 0) return r;
  }
  // Equal items keep their link order, and a result of 0 is left for a node compared with itself.
  return a->index < b->index ? -1 : (a->index > b->index ? 1 : 0);
}

// Quicksort around the middle element, its position tracked through swaps.
// The order (items, then link positions) is total, so the result is fully
// determined. The larger part is handled by the loop to bound the recursion.
void SLIST::qsort(NODE** t, int32_t n) {
  while (t && n >= 2) {
    // For 3, 1, 2 the pivot is the 1 in the middle. It is swapped with the 3, giving 1, 3, 2, and
    // p follows it to slot 0. The loop then goes on with 3, 2.
    int32_t p = n / 2, i = 0, j = n - 1;
    while (i < j) {
      while (i < n - 1 && stable_itemcmp(t[i], t[p]) < 0) ++i;
      while (j > 0 && stable_itemcmp(t[j], t[p]) > 0) --j;
      if (i < j) {
        NODE* tmp = t[i];
        t[i] = t[j];
        t[j] = tmp;
        if (p == i)
          p = j;
        else if (p == j)
          p = i;
        ++i;
        --j;
      } else if (i == j) {
        // Both scans stopped on one entry; stepping past it leaves it out of both parts.
        ++i;
        --j;
        break;
      }
    }
    // A part that would hold a single entry is given length 0, as it needs no sorting.
    int32_t left = j > 0 ? j + 1 : 0;         // entries 0 .. j
    int32_t right = i < n - 1 ? n - i : 0;    // entries i .. n-1
    if (left < right) {
      qsort(t, left);
      t += i;
      n = right;
    } else {
      qsort(t + i, right);
      n = left;
    }
  }
}

bool SLIST::find_index(const void* item, int32_t& index, CMP_FUNC f) {
  // An empty list is answered before the compare function is checked, so a first insert works
  // without one.
  if (count_m == 0) {
    index = 0;
    return false;
  }
  if (!f) {
    USER_MSG::get_umsg_obj()->die("SLIST::find_index", kNoCmp);
    index = 0;
    return false;
  }
  build_sorted_table();
  int32_t lo = 0, hi = static_cast<int32_t>(count_m) - 1, mid = 0;
  int r = 0;
  while (lo <= hi) {
    mid = lo + (hi - lo) / 2;
    // The searched item is the first argument here, but find_first passes the list's item first,
    // so a find compare function must accept both orders.
    r = f(item, table_m[mid]->item);
    if (r == 0) {
      index = mid;
      return true;
    }
    if (r < 0)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  // The last probe decides the insertion place. For 25 in 10, 20, 30 the probes are 20 and then
  // 30; 25 is less than 30, so the index is 2. Past the end it equals count_m.
  index = r < 0 ? mid : mid + 1;
  return false;
}

void SLIST::sort(bool force) {
  // Forcing redoes the links but reuses a table that is still valid, so it does not notice items
  // changed in place.
  if (force) sorted_m = false;
  if (sorted_m || count_m == 0) return;
  build_sorted_table();
  if (!table_valid_m) return;
  int32_t count = static_cast<int32_t>(count_m);
  // Relinks the nodes in table order. The table itself stays valid, and later calls return early
  // until a change clears sorted_m.
  head_m = table_m[0];
  tail_m = table_m[count - 1];
  for (int32_t i = 0; i < count; ++i) {
    table_m[i]->prev = i > 0 ? table_m[i - 1] : nullptr;
    table_m[i]->next = i + 1 < count ? table_m[i + 1] : nullptr;
  }
  sorted_m = true;
}

// ---- lookups ------------------------------------------------------------

SLIST::NODE* SLIST::find(const void* item) {
  // The lookup may build the table but leaves the link order alone.
  CMP_FUNC f = find_cmp_m ? find_cmp_m : cmp_m;
  int32_t index = 0;
  return find_index(item, index, f) ? table_m[index] : nullptr;
}

SLIST::NODE* SLIST::find_first(const void* item) {
  CMP_FUNC f = find_cmp_m ? find_cmp_m : cmp_m;
  // find may land anywhere in a run of equal items, so the loop walks back over the links. This
  // reaches the first one only if the links are sorted.
  NODE* n = find(item);
  if (!n) return nullptr;
  while (n->prev && f(n->prev->item, item) == 0) n = n->prev;
  return n;
}

SLIST::NODE* SLIST::find_next(const NODE* node) {
  if (!cmp_m) {
    USER_MSG::get_umsg_obj()->die("SLIST::find_next", kNoCmp);
    return nullptr;
  }
  if (!node) return nullptr;
  // Scans the rest of the links with cmp_m, so equal items are found in an unsorted list too, at
  // the cost of going to the end when there is none.
  for (NODE* n = node->next; n; n = n->next)
    if (cmp_m(node->item, n->item) == 0) return n;
  return nullptr;
}

SLIST::NODE* SLIST::find_insert_succ(const void* item) {
  int32_t index = 0;
  // In 10, 20, 30 the item 25 gives the node of 30. Null means the item belongs at the tail, or
  // that there is no table.
  find_index(item, index, cmp_m);
  if (!table_valid_m) return nullptr;
  return index < static_cast<int32_t>(count_m) ? table_m[index] : nullptr;
}

SLIST::NODE* SLIST::find_insert_pred(const void* item) {
  int32_t index = 0;
  // A matching entry counts as the predecessor. Otherwise 25 in 10, 20, 30 gives the node of 20,
  // and 5 gives null.
  if (find_index(item, index, cmp_m)) return table_m[index];
  if (!table_valid_m) return nullptr;
  return index > 0 ? table_m[index - 1] : nullptr;
}

// ---- dump ---------------------------------------------------------------

void SLIST::dump(FILE* fp) const {
  std::fprintf(fp, "SLIST:  0x%08lx\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)));
  std::fprintf(fp, "SIZE:     %08ld\n", static_cast<long>(count_m));
  std::fprintf(fp, "ITEMS:\n");
  // Positions count along the links, which may differ from the sorted order.
  int pos = 0;
  for (NODE* n = head_m; n; n = n->next, ++pos)
    std::fprintf(fp, "%-10d:  0x%08lx  0x%08lx\n", pos, static_cast<unsigned long>(reinterpret_cast<uintptr_t>(n)),
                 static_cast<unsigned long>(reinterpret_cast<uintptr_t>(n->item)));
  std::fprintf(fp, "\n");
}
