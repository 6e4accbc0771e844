/*
 * Tests SLIST, a doubly linked list of untyped item pointers that can search, sort and remove
 * duplicates once it has a compare function. Most tests append addresses of local Items, act on
 * the list, compare items_of with the expected pointers and let check_links verify the structure,
 * so results are judged by identity and not by key. Small fixed cases pin down single rules, and a
 * randomized test then runs mixed operations against a vector that models the node order. The last
 * test captures the diagnostics in debug mode, where a reported failure returns and does not end
 * the process.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/CONTAINERS/kvtlist.h"

namespace {

// Only key takes part in the comparison. Items with equal keys are told apart by their addresses;
// id merely labels them for the reader.
struct Item {
  int key;
  int id;
};

// Compares with < and > because x - y could overflow for int keys that lie far apart.
int item_cmp(const void* a, const void* b) {
  int x = static_cast<const Item*>(a)->key, y = static_cast<const Item*>(b)->key;
  return x < y ? -1 : (x > y ? 1 : 0);
}

std::vector<void*> items_of(const SLIST& l) {
  std::vector<void*> v;
  // Steps with the list's next() accessor, whereas check_links follows the raw next fields.
  for (SLIST::NODE* n = l.begin(); n; n = l.next(n)) v.push_back(n->item);
  return v;
}

// Checks the links both ways, the owners and the count.
void check_links(const SLIST& l) {
  // A failed ASSERT leaves only this helper, so the calling test still runs on to its next
  // statement.
  std::vector<SLIST::NODE*> fwd, bwd;
  for (SLIST::NODE* n = l.begin(); n; n = n->next) {
    ASSERT_EQ(n->mylist(), &l);
    if (n->next) {
      ASSERT_EQ(n->next->prev, n);
    }
    fwd.push_back(n);
    // Stops a forward chain that loops back on itself; without this bound the walk would never
    // end.
    ASSERT_LE(fwd.size(), l.size());
  }
  for (SLIST::NODE* n = l.end(); n; n = n->prev) bwd.push_back(n);
  // The backward walk collects the nodes from last to first, so it is reversed before the two are
  // compared.
  std::reverse(bwd.begin(), bwd.end());
  ASSERT_EQ(fwd, bwd);
  ASSERT_EQ(fwd.size(), l.size());
  ASSERT_EQ(l.is_empty(), l.size() == 0);
}

std::string hex(const void* p) {
  char buf[40];
  // The width of 8 is a minimum: a longer address prints in full, and 16 digits still fit the
  // buffer.
  std::snprintf(buf, sizeof buf, "0x%08lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
  return buf;
}

TEST(Slist, NewListIsEmpty) {
  SLIST l;
  EXPECT_TRUE(l.is_empty());
  EXPECT_EQ(l.begin(), nullptr);
  EXPECT_EQ(l.end(), nullptr);
  EXPECT_EQ(l.remove_first(), nullptr);
  EXPECT_EQ(l.remove_last(), nullptr);
  Item a{1, 0};
  // No compare function is set. On an empty list the lookup returns null and does not die as it
  // does on a filled one.
  EXPECT_EQ(l.find(&a), nullptr);
  EXPECT_TRUE(l.is_sorted());
  EXPECT_FALSE(l.table_valid());
  EXPECT_FALSE(l.owns_zone());
}

TEST(SlistDeathTest, MissingCompareFunctionDies) {
  Item a{1, 0}, b{2, 1};
  // Each statement runs in a child process and builds its own list there, so the parent's state is
  // untouched. The pattern accepts any run of white space between the words of the message.
  EXPECT_DEATH({ SLIST l; l.append(&a); l.append(&b); l.find(&a); }, "SLIST::find_index:[[:space:]]+Use[[:space:]]+set_cmp_func");
  EXPECT_DEATH({ SLIST l; l.append(&a); l.append(&b); l.sort(true); }, "SLIST::stable_itemcmp:[[:space:]]+Use[[:space:]]+set_cmp_func");
  // uniq reports from the same stable_itemcmp as sort, so both need the compare function at that
  // point.
  EXPECT_DEATH({ SLIST l; l.append(&a); l.append(&b); l.uniq(); }, "SLIST::stable_itemcmp:[[:space:]]+Use[[:space:]]+set_cmp_func");
  // A single node is enough here: find_next insists on the function even when no later node could
  // match.
  EXPECT_DEATH({ SLIST l; SLIST::NODE* n = l.append(&a); l.find_next(n); }, "SLIST::find_next:[[:space:]]+Use[[:space:]]+set_cmp_func");
}

TEST(Slist, OneItemSortsWithoutCompareFunction) {
  Item a{1, 0};
  SLIST l;
  l.append(&a);
  // With one item there is nothing to compare, so the missing function is not reported.
  l.sort(true);
  EXPECT_EQ(items_of(l), std::vector<void*>{&a});
}

TEST(Slist, SortIsStable) {
  std::vector<Item> v = {{3, 0}, {1, 1}, {3, 2}, {2, 3}, {1, 4}, {3, 5}, {2, 6}};
  SLIST l;
  l.set_cmp_func(item_cmp);
  for (Item& i : v) l.append(&i);
  l.sort();
  // The keys are 3, 1, 3, 2, 1, 3, 2. The ones sit at 1 and 4, the twos at 3 and 6, the threes at
  // 0, 2 and 5, and each group keeps its order of insertion.
  std::vector<void*> expect = {&v[1], &v[4], &v[3], &v[6], &v[0], &v[2], &v[5]};
  EXPECT_EQ(items_of(l), expect);
  check_links(l);
}

TEST(Slist, UniqKeepsLatestOfEachGroup) {
  Item a3{3, 0}, one{1, 1}, b3{3, 2}, two{2, 3}, b1{1, 4};
  SLIST l;
  l.set_cmp_func(item_cmp);
  for (Item* i : {&a3, &one, &b3, &two, &b1}) l.append(i);
  l.uniq();
  // a3 goes because b3 follows it, and one goes because b1 does. The survivors keep their list
  // order, so the keys read 3, 2, 1 and the result is not sorted.
  EXPECT_EQ(items_of(l), (std::vector<void*>{&b3, &two, &b1}));
  check_links(l);
}

TEST(Slist, InsertSortedPlacement) {
  Item five{5, 0}, five2{5, 1};
  SLIST l;
  l.set_cmp_func(item_cmp);
  l.insert_sorted(&five);
  l.insert_sorted(&five2);
  // A new item goes in front of an equal one already there.
  EXPECT_EQ(items_of(l), (std::vector<void*>{&five2, &five}));

  Item one{1, 0}, three{3, 0}, two{2, 0};
  SLIST m;
  m.set_cmp_func(item_cmp);
  m.append(&one);
  m.append(&three);
  m.insert_sorted(&two);
  EXPECT_EQ(items_of(m), (std::vector<void*>{&one, &two, &three}));
  // The insertion leaves the lookup table valid, and the find that follows must already see the
  // new item.
  EXPECT_TRUE(m.table_valid());
  EXPECT_EQ(m.find(&two)->item, &two);
}

TEST(Slist, InsertPositionLookups) {
  Item a{10, 0}, b{20, 0}, c{30, 0}, low{5, 0}, high{40, 0}, mid{25, 0};
  SLIST l;
  l.set_cmp_func(item_cmp);
  for (Item* i : {&a, &b, &c}) l.append(i);
  // Null marks the open ends: nothing precedes a key below the first item, and nothing succeeds
  // one above the last.
  EXPECT_EQ(l.find_insert_pred(&low), nullptr);
  EXPECT_EQ(l.find_insert_succ(&high), nullptr);
  EXPECT_EQ(l.find_insert_succ(&low)->item, &a);
  EXPECT_EQ(l.find_insert_pred(&high)->item, &c);
  EXPECT_EQ(l.find_insert_pred(&mid)->item, &b);
  EXPECT_EQ(l.find_insert_succ(&mid)->item, &c);
  // On an equal key the predecessor is the equal item itself, not the one before it.
  EXPECT_EQ(l.find_insert_pred(&b)->item, &b);
}

TEST(Slist, EraseItemByIdentityOrByComparison) {
  Item x{7, 0}, y{7, 1};
  SLIST l;
  l.set_cmp_func(item_cmp);
  l.append(&x);
  l.append(&y);
  // Table not valid: removes the node holding exactly this pointer.
  l.erase(static_cast<void*>(&y));
  EXPECT_EQ(items_of(l), std::vector<void*>{&x});
  l.append(&y);
  // The probe is not in the list and matches by key alone. Looking it up also makes the table
  // valid, which changes how the next erase picks its node.
  Item probe{7, 9};
  ASSERT_NE(l.find(&probe), nullptr);
  EXPECT_TRUE(l.table_valid());
  // Table valid: the equal item met by bisection goes, whatever the pointer.
  l.erase(static_cast<void*>(&probe));
  EXPECT_EQ(l.size(), 1u);
  EXPECT_TRUE(l.table_valid());
  Item other{8, 0};
  // No item has key 8, so the erase changes nothing.
  l.erase(static_cast<void*>(&other));
  EXPECT_EQ(l.size(), 1u);
}

TEST(Slist, NullItemsOnlyGoThroughPurge) {
  Item a{1, 0};
  SLIST l;
  SLIST::NODE* n = l.append(nullptr);
  l.append(&a);
  l.append(nullptr);
  // Erasing a node whose item is null is ignored, so all three nodes remain until purge drops the
  // null ones.
  l.erase(n);
  EXPECT_EQ(l.size(), 3u);
  l.purge();
  EXPECT_EQ(items_of(l), std::vector<void*>{&a});
  check_links(l);
}

TEST(Slist, MergeAndPremerge) {
  Item a{1, 0}, b{2, 0}, c{3, 0};
  SLIST ab, c1, c2;
  ab.append(&a);
  ab.append(&b);
  c1.append(&c);
  c2.append(&c);
  // premerge puts the other list's items in front and keeps their order; merge puts them behind.
  // Either way the source list stays as it was.
  c1.premerge(&ab);
  EXPECT_EQ(items_of(c1), (std::vector<void*>{&a, &b, &c}));
  c2.merge(&ab);
  EXPECT_EQ(items_of(c2), (std::vector<void*>{&c, &a, &b}));
  EXPECT_EQ(items_of(ab), (std::vector<void*>{&a, &b}));
  // A list merged with itself doubles once.
  ab.merge(&ab);
  EXPECT_EQ(items_of(ab), (std::vector<void*>{&a, &b, &a, &b}));
  // The list holds 4 items by now, so merging it with itself once more gives 8. Following the
  // source to a moving end would never stop.
  ab.premerge(&ab);
  EXPECT_EQ(ab.size(), 8u);
  check_links(ab);
  SLIST cp;
  cp.copy(&c2);
  EXPECT_EQ(items_of(cp), items_of(c2));
}

TEST(Slist, SwapAndMoveNodes) {
  Item v[4] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
  SLIST l;
  std::vector<SLIST::NODE*> n;
  // The nodes are kept by the item they were created for, not by their current position in the
  // list.
  for (Item& i : v) n.push_back(l.append(&i));
  l.swap_nodes(n[1], n[2]);
  EXPECT_EQ(items_of(l), (std::vector<void*>{&v[0], &v[2], &v[1], &v[3]}));
  l.swap_nodes(n[1], n[2]);  // the other argument order on neighbours
  EXPECT_EQ(items_of(l), (std::vector<void*>{&v[0], &v[1], &v[2], &v[3]}));
  l.swap_nodes(n[2], n[1]);
  EXPECT_EQ(items_of(l), (std::vector<void*>{&v[0], &v[2], &v[1], &v[3]}));
  // Swapping a node with itself must leave the order alone.
  l.swap_nodes(n[0], n[0]);
  l.swap_nodes(n[0], n[3]);
  EXPECT_EQ(items_of(l), (std::vector<void*>{&v[3], &v[2], &v[1], &v[0]}));
  // A null target means the end. The swap before put n[3] first, so the move gives 2, 1, 0, 3. Had
  // swap_nodes exchanged the items and not the nodes, n[3] would already be last and nothing would
  // change.
  l.move_node(n[3], nullptr);
  EXPECT_EQ(items_of(l), (std::vector<void*>{&v[2], &v[1], &v[0], &v[3]}));
  SLIST other;
  SLIST::NODE* foreign = other.append(&v[0]);
  // A node of another list is refused both as the node to move and as the target, and neither list
  // changes.
  l.move_node(foreign, n[2]);
  l.move_node(n[2], foreign);
  EXPECT_EQ(l.size(), 4u);
  check_links(l);
  check_links(other);
}

TEST(Slist, OwnZoneGrowsWithSize) {
  std::vector<Item> v(100);
  SLIST l;
  l.set_cmp_func(item_cmp);
  // Stops at 99 items so that the append further down is the one that reaches 100, where min_alloc
  // is expected to be 500.
  for (int i = 0; i < 99; ++i) {
    v[i] = {i, i};
    l.append(&v[i]);
  }
  l.find(&v[0]);
  ASSERT_TRUE(l.owns_zone());
  EXPECT_EQ(l.mzone()->line(), 910);
  EXPECT_STREQ(l.mzone()->file(), "CONTAINERS/kvtlist");
  v[99] = {99, 99};
  l.append(&v[99]);
  EXPECT_EQ(l.mzone()->min_alloc(), 500u);

  // The zone is declared before the list that uses it, so it is destroyed after it. A zone handed
  // in keeps its own min_alloc of 64 even with 100 items, and the list does not own it.
  MZONE z(64, "test", 0);
  SLIST given(&z);
  given.set_cmp_func(item_cmp);
  for (Item& i : v) given.append(&i);
  given.find(&v[3]);
  EXPECT_EQ(z.min_alloc(), 64u);
  EXPECT_FALSE(given.owns_zone());
}

TEST(Slist, SortedTableGrowsByAQuarter) {
  std::vector<Item> v(20);
  SLIST l;
  l.set_cmp_func(item_cmp);
  for (int i = 0; i < 8; ++i) {
    v[i] = {i, i};
    l.append(&v[i]);
  }
  // The first lookup builds the table with exactly one slot for each of the 8 items.
  l.find(&v[0]);
  EXPECT_EQ(l.table_capacity(), 8);
  v[8] = {8, 8};
  l.insert_sorted(&v[8]);
  // Nine items no longer fit in 8 slots. The new capacity of 11 equals 9 plus a quarter of 9
  // rounded down, which leaves two slots spare.
  EXPECT_EQ(l.table_capacity(), 11);
}

TEST(Slist, DumpText) {
  Item a{1, 0}, b{2, 0};
  SLIST l;
  SLIST::NODE* na = l.append(&a);
  SLIST::NODE* nb = l.append(&b);
  FILE* f = std::tmpfile();
  l.dump(f);
  std::rewind(f);
  std::string out;
  // c is an int so that EOF stays distinct from every byte value.
  for (int c; (c = std::fgetc(f)) != EOF;) out += static_cast<char>(c);
  std::fclose(f);
  // Each line under ITEMS gives the position, the node's address and then the item's address.
  std::string expect = "SLIST:  " + hex(&l) + "\nSIZE:     00000002\nITEMS:\n" + "0         :  " + hex(na) + "  " +
                       hex(&a) + "\n" + "1         :  " + hex(nb) + "  " + hex(&b) + "\n\n";
  EXPECT_EQ(out, expect);
}

// Random operation sequences against a model of the link order (nodes and
// their items), covering order, stability and duplicate keys.
TEST(Slist, RandomOperationsMatchModel) {
  // The seed is fixed, so each run repeats the same sequence and the round and step in a failure
  // message lead back to the same operation.
  std::mt19937 rng(20261214);
  std::vector<Item> pool(400);
  // 400 items share 25 keys, so runs of equal keys are common.
  for (int i = 0; i < 400; ++i) pool[i] = {static_cast<int>(rng() % 25), i};
  auto less = [](const std::pair<SLIST::NODE*, void*>& a, const std::pair<SLIST::NODE*, void*>& b) {
    return item_cmp(a.second, b.second) < 0;
  };
  for (int round = 0; round < 30; ++round) {
    SLIST l;
    l.set_cmp_func(item_cmp);
    // Holds pairs of node and item because the same item can be in the list several times; only
    // the node tells those entries apart.
    std::vector<std::pair<SLIST::NODE*, void*>> model;
    auto list_nodes = [&] {
      std::vector<std::pair<SLIST::NODE*, void*>> v;
      for (SLIST::NODE* n = l.begin(); n; n = n->next) v.push_back({n, n->item});
      return v;
    };
    for (int step = 0; step < 300; ++step) {
      Item* it = &pool[rng() % pool.size()];
      int op = static_cast<int>(rng() % 14);
      // An empty model also gives 0, so the cases that use k as an index must test for empty
      // first.
      size_t k = model.empty() ? 0 : rng() % model.size();
      switch (op) {
        case 0:
          model.push_back({l.append(it), it});
          break;
        case 1:
          model.insert(model.begin(), {l.prepend(it), it});
          break;
        case 2: {
          if (model.empty()) break;
          l.insert(it, model[k].first);
          // insert places the item before the given node, so the new node is reached through that
          // node's prev.
          SLIST::NODE* added = model[k].first->prev;
          ASSERT_EQ(added->item, it);
          model.insert(model.begin() + k, {added, it});
          break;
        }
        case 3: {
          // The list is first sorted stably; the new item joins its run of equals.
          std::stable_sort(model.begin(), model.end(), less);
          l.insert_sorted(it);
          auto now = list_nodes();
          ASSERT_TRUE(std::is_sorted(now.begin(), now.end(), less));
          auto without = now;
          // The new node is the one pair the model does not know. With it taken out, the rest must
          // equal the stably sorted model, which shows that no other node moved.
          auto pos = std::find_if(without.begin(), without.end(), [&](const std::pair<SLIST::NODE*, void*>& e) {
            return std::find(model.begin(), model.end(), e) == model.end();
          });
          ASSERT_TRUE(pos != without.end());
          ASSERT_EQ(pos->second, it);
          without.erase(pos);
          ASSERT_EQ(without, model);
          model = now;
          break;
        }
        case 4:
          if (model.empty()) break;
          l.erase(model[k].first);
          model.erase(model.begin() + k);
          break;
        case 5:
          ASSERT_EQ(l.remove_first(), model.empty() ? nullptr : model.front().second);
          if (!model.empty()) model.erase(model.begin());
          break;
        case 6:
          ASSERT_EQ(l.remove_last(), model.empty() ? nullptr : model.back().second);
          if (!model.empty()) model.pop_back();
          break;
        case 7: {
          if (model.empty()) break;
          // t may equal the size, which stands for the end and is passed as a null target.
          size_t t = rng() % (model.size() + 1);
          if (t == k) break;
          l.move_node(model[k].first, t < model.size() ? model[t].first : nullptr);
          auto moving = model[k];
          model.erase(model.begin() + k);
          // Removing entry k shifts the later ones down by one. With k = 1 and t = 3 the entry
          // therefore goes in at index 2.
          model.insert(model.begin() + (t > k ? t - 1 : t), moving);
          break;
        }
        case 8: {
          if (model.size() < 2) break;
          size_t j = rng() % model.size();
          l.swap_nodes(model[k].first, model[j].first);
          std::swap(model[k], model[j]);
          break;
        }
        case 9:
          // Either value of the flag must give the same stable order.
          l.sort(rng() % 2);
          std::stable_sort(model.begin(), model.end(), less);
          break;
        case 10: {
          SLIST::NODE* f = l.find(it);
          bool present = std::any_of(model.begin(), model.end(),
                                     [&](const std::pair<SLIST::NODE*, void*>& e) { return item_cmp(e.second, it) == 0; });
          ASSERT_EQ(f != nullptr, present);
          if (f) {
            // Which of several equal items find returns is left open, so only the key is checked.
            ASSERT_EQ(item_cmp(f->item, it), 0);
          }
          break;
        }
        case 11: {
          // After a sort, find_first/find_next walk the run of equals in order.
          l.sort();
          std::stable_sort(model.begin(), model.end(), less);
          std::vector<SLIST::NODE*> expect, got;
          for (auto& e : model)
            if (item_cmp(e.second, it) == 0) expect.push_back(e.first);
          for (SLIST::NODE* n = l.find_first(it); n; n = l.find_next(n)) got.push_back(n);
          ASSERT_EQ(got, expect);
          break;
        }
        case 12: {
          // Runs one time in four, since at most one node for each of the 25 keys survives it.
          if (rng() % 4) break;
          decltype(model) kept;
          for (size_t i = 0; i < model.size(); ++i) {
            // A node is kept only if no later node has an equal key, the rule uniq follows without
            // sorting the list.
            bool later_equal = false;
            for (size_t j = i + 1; j < model.size(); ++j) later_equal |= item_cmp(model[i].second, model[j].second) == 0;
            if (!later_equal) kept.push_back(model[i]);
          }
          l.uniq();
          model = kept;
          break;
        }
        case 13:
          if (rng() % 10 == 0) {
            l.clear();
            model.clear();
          }
          break;
      }
      // Compared after every step, so even a lookup that disturbed the order would show up here.
      ASSERT_EQ(list_nodes(), model) << "round " << round << " step " << step << " op " << op;
      check_links(l);
    }
  }
}

}  // namespace

#include "base/DIAG/diag.h"
#include "base/tests/diag_capture.h"

namespace {

// In debug mode the die reports return; the list must stay consistent.
TEST(Slist, MissingCompareFunctionInDebugModeKeepsListSound) {
  DiagCapture diag;
  // The mode is pushed, so the pop at the end has to match it or later tests would run in debug
  // mode too.
  DIAGNOSTIC::push_debug_mode(true);
  Item a{1, 0}, b{2, 1}, c{0, 2};
  SLIST l;
  l.append(&a);
  l.append(&b);
  l.insert_sorted(&c);
  // Without a compare function the position is arbitrary, but it must be null or a node of this
  // very list.
  for (SLIST::NODE* n : {l.find_insert_succ(&c), l.find_insert_pred(&c)}) {
    EXPECT_TRUE(n == nullptr || n->mylist() == &l);
  }
  // c is in the list, as the size of 3 below confirms, yet the lookup gives null because nothing
  // can be compared.
  EXPECT_EQ(l.find(&c), nullptr);
  l.sort(true);
  EXPECT_EQ(l.size(), 3u);
  check_links(l);
  DIAGNOSTIC::pop_debug_mode();
  EXPECT_NE(diag.text().find("SLIST::find_index"), std::string::npos);
}

}  // namespace
