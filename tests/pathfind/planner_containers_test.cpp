/*
 * Tests the containers behind the path search: a ring of fixed length, a chained hash table of
 * nodes with its cursor and iterator, and a pool that hands out nodes. The ring cases set the
 * positions by hand, run one operation and compare contents and positions. The table tests link
 * nodes through a field of the nodes themselves, then find and remove them. The table does not own
 * its nodes, so many of them are plain locals here, and clear_counting moves the pool's index
 * back.
 */
#include "pathfind/planner_containers.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Named nodes 'a'..'z' for the deque cases.
Node* named(char c) {
  // Static, so a letter stands for the same address throughout; the deque tests use the nodes for
  // their addresses only.
  static Node nodes[26];
  return &nodes[c - 'a'];
}

// Measures the distance from the node of 'a', so it holds just for nodes that named gave out.
char name_of(const Node* n) { return static_cast<char>('a' + (n - named('a'))); }

// The deque's entries from the head, by name.
std::string entries(const FixedDeque<Node*>& d) {
  std::string s;
  for (uint32_t i = 0; i < d.size(); ++i) s += name_of(d.at(i));
  return s;
}

// A deque of the ring's length whose slots hold the named nodes ('.' unused).
void set_ring(FixedDeque<Node*>& d, const std::string& ring, uint32_t head, uint32_t tail, bool empty) {
  ASSERT_EQ(d.allocate(static_cast<uint32_t>(ring.size())), 1);
  for (size_t i = 0; i < ring.size(); ++i) d.items[i] = ring[i] == '.' ? nullptr : named(ring[i]);
  d.head = head;
  d.tail = tail;
  // head equal to tail stands for a full ring as well as an empty one, and this flag alone tells
  // which.
  d.empty = empty ? 1 : 0;
}

enum class Op { Insert, Erase };

TEST(FixedDeque, InsertAndEraseCases) {
  struct Case {
    const char* what;
    const char* ring;
    uint32_t head, tail;
    bool empty;
    Op op;
    uint32_t index;
    char value;
    int result;
    const char* after;  // entries from the head
    uint32_t head_after, tail_after;
    bool empty_after;
  };
  // tail is the slot after the last entry. Work at either end moves one position, with wrapping: a
  // front insert at head 0 goes to slot 3 of 4, and erasing the last entry at tail 0 brings tail
  // to 3. A middle insert or erase leaves the entries laid out from slot 0: x, a, b with head 3
  // becomes x, a, y, b with head and tail 0. Index 6 in a ring of 4 would wrap to slot 2, the
  // tail, and must be refused, not taken for an append.
  const Case cases[] = {
      {"capacity 4, middle insert fills it", "abc.", 0, 3, false, Op::Insert, 1, 'x', 1, "axbc", 0, 0, false},
      {"insert into a full deque", "axbc", 0, 0, false, Op::Insert, 2, 'y', 0, "axbc", 0, 0, false},
      {"append at a full deque's end", "axbc", 0, 0, false, Op::Insert, 4, 'y', 0, "axbc", 0, 0, false},
      {"front insert moves the head back", "ab..", 0, 2, false, Op::Insert, 0, 'x', 1, "xab", 3, 2, false},
      {"append", "ab..", 0, 2, false, Op::Insert, 2, 'x', 1, "abx", 0, 3, false},
      {"append wraps the tail", ".abc", 1, 0, false, Op::Insert, 3, 'x', 1, "abcx", 1, 1, false},
      {"insert into an empty deque", "....", 2, 2, true, Op::Insert, 0, 'x', 1, "x", 2, 3, false},
      {"insert beyond the size", "ab..", 0, 2, false, Op::Insert, 3, 'x', 0, "ab", 0, 2, false},
      {"index that wraps onto the tail", "ab..", 0, 2, false, Op::Insert, 6, 'x', 0, "ab", 0, 2, false},
      {"index beyond an empty deque", "....", 0, 0, true, Op::Insert, 1, 'x', 0, "", 0, 0, true},
      {"middle insert across the wrap", "ab.x", 3, 2, false, Op::Insert, 2, 'y', 1, "xayb", 0, 0, false},
      {"middle insert leaves room", "abcd..", 0, 4, false, Op::Insert, 2, 'x', 1, "abxcd", 0, 5, false},
      {"erase the last entry", "abc.", 0, 3, false, Op::Erase, 2, 0, 1, "ab", 0, 2, false},
      {"erase the last entry when tail is 0", "abcd", 1, 0, false, Op::Erase, 2, 0, 1, "bc", 1, 3, false},
      {"erase the head", "abc.", 0, 3, false, Op::Erase, 0, 0, 1, "bc", 1, 3, false},
      {"erase the head at the end of the ring", "bc.a", 3, 2, false, Op::Erase, 0, 0, 1, "bc", 0, 2, false},
      {"erase the only entry (as the last)", "..a.", 2, 3, false, Op::Erase, 0, 0, 1, "", 2, 2, true},
      {"middle erase rebuilds from 0", ".abcd", 1, 0, false, Op::Erase, 1, 0, 1, "acd", 0, 3, false},
      {"middle erase across the wrap", "cd.ab", 3, 2, false, Op::Erase, 2, 0, 1, "abd", 0, 3, false},
      {"erase from an empty deque", "....", 1, 1, true, Op::Erase, 0, 0, 0, "", 1, 1, true},
      {"erase at the size of a full deque", "abcd", 0, 0, false, Op::Erase, 4, 0, 0, "abcd", 0, 0, false},
      {"erase beyond the size", "abc.", 0, 3, false, Op::Erase, 3, 0, 0, "abc", 0, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FixedDeque<Node*> d;
    set_ring(d, c.ring, c.head, c.tail, c.empty);
    // Erase cases carry the value 0, which names no node; the conditional keeps named from being
    // called for them.
    const int result = c.op == Op::Insert ? d.insert_at(c.index, named(c.value)) : d.erase_at(c.index);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(entries(d), c.after);
    EXPECT_EQ(d.head, c.head_after);
    EXPECT_EQ(d.tail, c.tail_after);
    EXPECT_EQ(d.empty != 0, c.empty_after);
  }
}

TEST(FixedDeque, PushAndPopAtTheTail) {
  FixedDeque<Node*> d;
  ASSERT_EQ(d.allocate(3), 1);
  ASSERT_EQ(d.push_back(named('a')), 1);
  ASSERT_EQ(d.push_back(named('b')), 1);
  Node* out = nullptr;
  ASSERT_EQ(d.pop_back(out), 1);
  EXPECT_EQ(out, named('b'));
  ASSERT_EQ(d.pop_back(out), 1);
  EXPECT_EQ(out, named('a'));
  EXPECT_EQ(d.empty, 1);
  EXPECT_EQ(d.pop_back(out), 0);
  // A refused pop leaves the output as it was.
  EXPECT_EQ(out, named('a'));

  // Emptied at head = tail = 0; pushing works from there on, and wraps.
  for (char c : std::string("xyz")) ASSERT_EQ(d.push_back(named(c)), 1);
  EXPECT_EQ(entries(d), "xyz");
  EXPECT_EQ(d.tail, 0u);
  EXPECT_EQ(d.push_back(named('w')), 0);
  EXPECT_EQ(entries(d), "xyz");

  // Emptied in the middle of the ring: the same positions are used again.
  d.erase_at(0);
  d.erase_at(0);
  // The two erased heads moved head from 0 to 2; this pop takes tail from 0 back to 2, where they
  // meet.
  ASSERT_EQ(d.pop_back(out), 1);
  EXPECT_EQ(d.empty, 1);
  EXPECT_EQ(d.head, 2u);
  ASSERT_EQ(d.push_back(named('q')), 1);
  EXPECT_EQ(d.items[2], named('q'));
  EXPECT_EQ(entries(d), "q");
}

TEST(FixedDeque, WithoutStorageTakesNothing) {
  FixedDeque<Node*> d;
  EXPECT_EQ(d.size(), 0u);
  EXPECT_EQ(d.push_back(named('a')), 0);
  EXPECT_EQ(d.insert_at(0, named('a')), 0);
  EXPECT_EQ(d.erase_at(0), 0);
  Node* out = nullptr;
  EXPECT_EQ(d.pop_back(out), 0);
  // Success does not mean room: a ring of 0 slots still refuses the push below.
  EXPECT_EQ(d.allocate(0), 1);
  EXPECT_EQ(d.push_back(named('a')), 0);
}

TEST(FixedDeque, AllocateEmptiesAndResizes) {
  FixedDeque<Node*> d;
  ASSERT_EQ(d.allocate(2), 1);
  d.push_back(named('a'));
  d.push_back(named('b'));
  ASSERT_EQ(d.allocate(5), 1);
  EXPECT_EQ(d.capacity, 5u);
  EXPECT_EQ(d.size(), 0u);
  EXPECT_EQ(d.empty, 1);
  EXPECT_EQ(d.head, 0u);
  EXPECT_EQ(d.tail, 0u);
}

// ---------------------------------------------------------------------------

Node cell(int32_t x, int32_t y) {
  // Value-initialised, so that hash_next holds no stray address before the node is linked.
  Node n{};
  n.x = x;
  n.y = y;
  return n;
}

TEST(NodeHashTable, ResizeRoundsAndCaps) {
  struct Case {
    int32_t asked, bits;
  };
  // x and y each supply half of the bits, so an odd count is rounded down, 9 to 8 and 1 to 0. A
  // negative one becomes 0, which still leaves one bucket.
  const Case cases[] = {{25, 24}, {24, 24}, {9, 8}, {8, 8}, {1, 0}, {0, 0}, {-3, 0}};
  for (const Case& c : cases) {
    NodeHashTable t;
    ASSERT_EQ(t.resize(c.asked), 1);
    EXPECT_EQ(t.bits, c.bits) << c.asked;
    EXPECT_EQ(t.bucket_count(), 1u << c.bits);
  }
  NodeHashTable t;
  EXPECT_EQ(t.bits, 0);
  EXPECT_EQ(t.hash(12345, 678), 0u);
  t.resize(8);
  EXPECT_EQ(t.hash(1, 2), 33u);
  // With 8 bits the bucket is the low four bits of x plus 16 times those of y: 17 and 18 leave 1
  // and 2, hence 1 + 32 = 33 again.
  EXPECT_EQ(t.hash(17, 18), 33u);
  EXPECT_EQ(t.hash(15, 15), 255u);
  EXPECT_EQ(t.hash(16, 16), 0u);
}

TEST(NodeHashTable, SharedBucketFindsTheRightNode) {
  NodeHashTable t;
  t.resize(8);
  Node near = cell(1, 2), far = cell(17, 18);
  ASSERT_EQ(t.insert(&near), 1);
  ASSERT_EQ(t.insert(&far), 1);
  NodeHashCursor cursor;
  EXPECT_EQ(t.find(cursor, 17, 18), &far);
  EXPECT_EQ(cursor.bucket, 33);
  EXPECT_EQ(t.find(cursor, 1, 2), &near);
  // (33, 34) falls in bucket 33 too, so only comparing coordinates along the whole chain shows
  // that it is absent.
  EXPECT_EQ(t.find(cursor, 33, 34), nullptr);
  EXPECT_EQ(cursor.node, nullptr);
  EXPECT_EQ(t.count(), 2);

  // Removing the found node unlinks just it; a cursor that found nothing removes nothing.
  EXPECT_EQ(t.remove_found(cursor), nullptr);
  ASSERT_EQ(t.find(cursor, 1, 2), &near);
  EXPECT_EQ(t.remove_found(cursor), &near);
  // The first removal uses the cursor up, so a repeated call unlinks nothing.
  EXPECT_EQ(t.remove_found(cursor), nullptr);
  EXPECT_EQ(t.find(cursor, 1, 2), nullptr);
  EXPECT_EQ(t.find(cursor, 17, 18), &far);
  EXPECT_EQ(t.count(), 1);
}

TEST(NodeHashTable, InsertRefusesNullAndTheSameNode) {
  NodeHashTable t;
  t.resize(4);
  Node first = cell(3, 3), second = cell(3, 3);
  EXPECT_EQ(t.insert(nullptr), 0);
  EXPECT_EQ(t.insert(&first), 1);
  // Linking a node in at the front a second time would make its chain run in a circle. The check
  // is on the address, not on the cell.
  EXPECT_EQ(t.insert(&first), 0);
  EXPECT_EQ(t.insert(&second), 1);  // another node of the same cell
  EXPECT_EQ(t.count(), 2);
  NodeHashCursor cursor;
  EXPECT_EQ(t.find(cursor, 3, 3), &second);  // the front of the chain
}

TEST(NodeHashTable, ClearCountingGivesNodesBackToThePool) {
  NodeFactory pool;
  ASSERT_EQ(pool.allocate(8), 1);
  NodeHashTable t;
  t.resize(2);
  for (int i = 0; i < 5; ++i) {
    Node* n = pool.take();
    n->x = i;
    n->y = 0;
    ASSERT_EQ(t.insert(n), 1);
  }
  EXPECT_EQ(pool.next, 5);
  pool.next = 3;  // never below 0
  // Five nodes are linked but the index stands at 3, so it reaches 0 after three of them and must
  // stay there for the other two.
  t.clear_counting(pool);
  EXPECT_EQ(pool.next, 0);
  EXPECT_EQ(t.count(), 0);
}

TEST(NodeHashTable, CopiesShareTheChains) {
  NodeHashTable t;
  t.resize(2);
  Node a = cell(0, 0), b = cell(1, 0);
  t.insert(&a);
  t.insert(&b);
  // The copy has a bucket array of its own, but the chains run through hash_next in the shared
  // nodes, so unlinking a node through one table can change what the other finds.
  NodeHashTable copy(t);
  EXPECT_EQ(copy.bits, 2);
  EXPECT_NE(copy.buckets, t.buckets);
  NodeHashCursor cursor;
  EXPECT_EQ(copy.find(cursor, 1, 0), &b);

  NodeHashTable assigned;
  assigned = t;
  EXPECT_EQ(assigned.bits, 2);
  EXPECT_EQ(assigned.find(cursor, 0, 0), &a);
  Node** before = assigned.buckets;
  NodeHashTable& self = assigned;
  // Self-assignment must not release the buckets it is about to read; the array stays the same
  // one.
  assigned = self;
  EXPECT_EQ(assigned.buckets, before);
  EXPECT_EQ(assigned.count(), 2);
}

// A table made for a grid hashes a cell by its index i = x + width * y, read
// as the cell (i, i >> h): the index's low bits. Every cell of a grid with no
// more cells than buckets has a bucket of its own, whatever the grid's shape.
TEST(NodeHashTable, GridTableHashesByTheCellsIndex) {
  NodeHashTable t;
  ASSERT_EQ(t.resize_for_grid(4, 3), 1);  // 16 buckets, a grid 3 wide
  EXPECT_EQ(t.bits, 4);
  struct Case {
    int32_t x, y;
    uint32_t bucket;
  };
  // (2, 4) has index 2 + 3 * 4 = 14. Its low two bits give 2 and those of 14 >> 2 give 3, together
  // 2 + 4 * 3 = 14 again. (0, 6) has index 18, which wraps to 2.
  for (const Case& c : {Case{2, 0, 2}, Case{0, 1, 3}, Case{2, 4, 14}, Case{0, 6, 2}}) {
    EXPECT_EQ(t.hash(c.x, c.y), c.bucket) << c.x << "," << c.y;
  }
  std::set<uint32_t> buckets;
  for (int32_t y = 0; y < 5; ++y) {
    for (int32_t x = 0; x < 3; ++x) buckets.insert(t.hash(x, y));
  }
  EXPECT_EQ(buckets.size(), 15u);
  ASSERT_EQ(t.resize_for_grid(8, 1), 1);  // one cell wide: the row alone
  EXPECT_EQ(t.hash(0, 200), 200u);
  EXPECT_EQ(t.hash(0, 263), 7u);

  // Cells whose indexes share a bucket are told apart in its chain.
  ASSERT_EQ(t.resize_for_grid(2, 3), 1);
  Node a = cell(0, 0), b = cell(1, 1);  // indexes 0 and 4
  ASSERT_EQ(t.insert(&a), 1);
  ASSERT_EQ(t.insert(&b), 1);
  NodeHashCursor cursor;
  EXPECT_EQ(t.find(cursor, 0, 0), &a);
  EXPECT_EQ(cursor.bucket, 0);
  EXPECT_EQ(t.find(cursor, 1, 1), &b);
  EXPECT_EQ(cursor.bucket, 0);
  // The copy must take over the width as well as the bits: hashed by (x, y), cell (1, 1) would be
  // looked up in bucket 1 + 2 = 3, not 0.
  NodeHashTable copy(t);
  EXPECT_EQ(copy.find(cursor, 1, 1), &b);

  // Bits are rounded and capped as by resize; a width of 0 or less, and resize
  // itself, hash by (x, y).
  ASSERT_EQ(t.resize_for_grid(25, 5), 1);
  EXPECT_EQ(t.bits, 24);
  ASSERT_EQ(t.resize_for_grid(9, 5), 1);
  EXPECT_EQ(t.bits, 8);
  EXPECT_EQ(t.hash(3, 1), 8u);
  ASSERT_EQ(t.resize_for_grid(8, 0), 1);
  EXPECT_EQ(t.hash(17, 18), 33u);
  ASSERT_EQ(t.resize_for_grid(8, 7), 1);
  // This must drop the width of 7 set just before, with which (1, 2) would hash to 1 + 14 = 15.
  ASSERT_EQ(t.resize(8), 1);
  EXPECT_EQ(t.hash(1, 2), 33u);
  EXPECT_EQ(t.hash(17, 18), 33u);
}

TEST(NodeHashTable, IteratorWalksAndRemoves) {
  NodeHashTable t;
  t.resize(2);  // four buckets: (x & 1) | ((y & 1) << 1)
  std::vector<Node> nodes = {cell(0, 0), cell(2, 0), cell(1, 1), cell(0, 1), cell(3, 1)};
  // The table keeps addresses into the vector, so the vector must not grow from here on.
  for (Node& n : nodes) t.insert(&n);
  // Bucket 0: (2,0) (0,0); bucket 2: (0,1); bucket 3: (3,1) (1,1).
  NodeHashIterator it(t);
  std::vector<Node*> seen;
  for (Node* n = it.first(); n != nullptr; n = it.next()) seen.push_back(n);
  const std::vector<Node*> order = {&nodes[1], &nodes[0], &nodes[3], &nodes[4], &nodes[2]};
  EXPECT_EQ(seen, order);

  // Remove every other node, then the rest.
  std::vector<Node*> removed;
  Node* n = it.first();
  while (n != nullptr) {
    // The call returns the node it removed and already stands on the one after it, so the next()
    // below skips a node. (2, 0) goes, (0, 0) is skipped, (0, 1) goes, (3, 1) is skipped and (1,
    // 1) goes.
    removed.push_back(it.remove_and_next());
    n = it.next();
  }
  EXPECT_EQ(removed, (std::vector<Node*>{&nodes[1], &nodes[3], &nodes[2]}));
  EXPECT_EQ(t.count(), 2);
  for (n = it.first(); n != nullptr;) {
    it.remove_and_next();
    // current() gives the node that the removal moved on to; next() here would leave every other
    // node in the table.
    n = it.current();
  }
  EXPECT_EQ(t.count(), 0);
  EXPECT_EQ(it.first(), nullptr);
  EXPECT_EQ(it.remove_and_next(), nullptr);
}

// ---------------------------------------------------------------------------

TEST(NodeFactory, HandsOutEachNodeOnceAndCountsBack) {
  NodeFactory pool;
  EXPECT_EQ(pool.take(), nullptr);
  EXPECT_EQ(pool.allocate(0), 0);
  EXPECT_EQ(pool.allocate(-2), 0);
  ASSERT_EQ(pool.allocate(3), 1);
  EXPECT_EQ(pool.count, 3);
  Node* a = pool.take();
  Node* b = pool.take();
  Node* c = pool.take();
  EXPECT_EQ(pool.take(), nullptr);
  EXPECT_NE(a, b);
  EXPECT_NE(b, c);
  EXPECT_EQ(pool.next, 3);
  // No node is named: the index drops from 3 to 2, and slot 2, which is c, is handed out again
  // even if someone still holds it.
  pool.give_back();
  EXPECT_EQ(pool.take(), c);  // giving back only moves the index
  for (int i = 0; i < 5; ++i) pool.give_back();
  EXPECT_EQ(pool.next, 0);

  // A refused size keeps the pool; a new one starts handing out from 0.
  EXPECT_EQ(pool.allocate(0), 0);
  EXPECT_EQ(pool.count, 3);
  // Moves the index to 1, so that its return to 0 by allocate shows.
  pool.take();
  ASSERT_EQ(pool.allocate(2), 1);
  EXPECT_EQ(pool.count, 2);
  EXPECT_EQ(pool.next, 0);
}

}  // namespace
