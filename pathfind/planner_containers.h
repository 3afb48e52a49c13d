// The containers of the path search: a pool that makes every node in advance,
// a fixed-capacity ring buffer that holds the sorted open list, and a chained
// hash table of nodes keyed by their cell. None of them allocates while a
// search runs.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>

#include "pathfind/node.h"

// All nodes made at once; handing out and giving back only move an index.
class NodeFactory {
 public:
  NodeFactory() = default;
  NodeFactory(const NodeFactory&) = delete;
  NodeFactory& operator=(const NodeFactory&) = delete;
  virtual ~NodeFactory();

  // Makes n nodes (their fields are not set) after deleting the earlier ones;
  // next = 0. 0 when n is not positive (nothing changes) or when the memory
  // cannot be had: the pool is then left with count 0 and no array.
  int allocate(int32_t n);

  // nodes[next], next + 1; null when no node is left.
  Node* take() {
    if (nodes == nullptr || next >= count) return nullptr;
    return nodes[next++];
  }
  // next - 1, never below 0. Nodes are not handed back one by one: the pool
  // only counts.
  void give_back() {
    if (next > 0) --next;
  }

  int32_t count = 0;       // nodes made
  Node** nodes = nullptr;
  int32_t next = 0;        // index of the next node to hand out

 private:
  void free_nodes();
};

// Fixed-capacity double-ended queue on a ring buffer. Entry i is the i-th from
// the head: items[(head + i) mod capacity]. head == tail means empty when the
// flag is set and full otherwise. Both ends work in constant time; an insertion
// or erasure in the middle rebuilds the entries as one run from position 0 of
// the spare buffer, which then becomes the buffer.
template <typename T>
class FixedDeque {
 public:
  FixedDeque() = default;
  FixedDeque(const FixedDeque&) = delete;
  FixedDeque& operator=(const FixedDeque&) = delete;
  virtual ~FixedDeque() { free_buffers(); }

  // Frees both buffers and allocates them anew for n entries, empty. 0 when
  // the memory cannot be had: the deque is then left with capacity 0.
  int allocate(uint32_t n) {
    free_buffers();
    if (n == 0) return 1;
    items = new (std::nothrow) T[n];
    spare = new (std::nothrow) T[n];
    if (items == nullptr || spare == nullptr) {
      free_buffers();
      return 0;
    }
    capacity = n;
    return 1;
  }

  uint32_t size() const {
    if (empty) return 0;
    return head < tail ? tail - head : tail + capacity - head;
  }
  // A deque without storage is full as well as empty: it takes nothing.
  bool full() const { return capacity == 0 || (head == tail && !empty); }

  // Entry i from the head; i must be below size().
  T& at(uint32_t i) { return items[wrap(static_cast<uint64_t>(head) + i)]; }
  const T& at(uint32_t i) const { return items[wrap(static_cast<uint64_t>(head) + i)]; }

  int push_back(T value) {
    if (full()) return 0;
    items[tail] = value;
    tail = tail + 1 == capacity ? 0 : tail + 1;
    empty = 0;
    return 1;
  }

  int pop_back(T& value) {
    if (empty) return 0;
    tail = tail == 0 ? capacity - 1 : tail - 1;
    value = items[tail];
    if (head == tail) empty = 1;
    return 1;
  }

  // Inserts value before entry index (index == size() appends). Refused (0,
  // nothing changes) when full or when index is beyond the size.
  int insert_at(uint32_t index, T value) {
    if (full()) return 0;
    const uint32_t n = size();
    if (index > n) return 0;
    const uint32_t p = wrap(static_cast<uint64_t>(head) + index);
    if (p == tail) return push_back(value);
    if (p == head) {
      head = head == 0 ? capacity - 1 : head - 1;
      items[head] = value;
      empty = 0;
      return 1;
    }
    copy_run(0, index, spare);
    spare[index] = value;
    copy_run(index, n - index, spare + index + 1);
    swap_buffers();
    head = 0;
    tail = n + 1 == capacity ? 0 : n + 1;
    empty = 0;
    return 1;
  }

  // Erases entry index. Refused (0, nothing changes) when empty or when index
  // is not below the size.
  int erase_at(uint32_t index) {
    if (empty) return 0;
    const uint32_t n = size();
    if (index >= n) return 0;
    const uint32_t p = wrap(static_cast<uint64_t>(head) + index);
    const uint32_t last = tail == 0 ? capacity - 1 : tail - 1;
    if (p == last) {
      tail = last;
      if (head == tail) empty = 1;
      return 1;
    }
    if (p == head) {
      head = head + 1 == capacity ? 0 : head + 1;
      if (head == tail) empty = 1;
      return 1;
    }
    copy_run(0, index, spare);
    copy_run(index + 1, n - index - 1, spare + index);
    swap_buffers();
    head = 0;
    tail = n - 1;
    return 1;
  }

  T* items = nullptr;
  T* spare = nullptr;      // same capacity, used for rebuilding
  uint32_t capacity = 0;
  uint32_t head = 0;
  uint32_t tail = 0;
  uint8_t empty = 1;

 private:
  // position mod capacity, for positions below twice the capacity (head plus
  // an index within the size), without a division.
  uint32_t wrap(uint64_t position) const {
    return static_cast<uint32_t>(position >= capacity ? position - capacity : position);
  }

  // Copies count entries from entry first on to out, in at most two pieces
  // (the run may wrap around the end of the ring).
  void copy_run(uint32_t first, uint32_t count, T* out) const {
    if (count == 0) return;
    const uint32_t p = wrap(static_cast<uint64_t>(head) + first);
    const uint32_t before_end = capacity - p;
    const uint32_t piece = count < before_end ? count : before_end;
    std::memcpy(static_cast<void*>(out), items + p, sizeof(T) * piece);
    if (piece < count) std::memcpy(static_cast<void*>(out + piece), items, sizeof(T) * (count - piece));
  }

  void swap_buffers() {
    T* t = items;
    items = spare;
    spare = t;
  }

  void free_buffers() {
    delete[] items;
    delete[] spare;
    items = nullptr;
    spare = nullptr;
    capacity = 0;
    head = 0;
    tail = 0;
    empty = 1;
  }
};

class NodeHashTable;

// A search position in one table: the node found and the link that points at it.
struct NodeHashCursor {
  const NodeHashTable* table = nullptr;
  int32_t bucket = 0;
  Node* node = nullptr;
  Node** link = nullptr;
};

// Chained hash table of nodes keyed by (x, y), linked through Node::hash_next.
// The nodes belong to the pool; the table only links them.
//
// A table made for a grid (resize_for_grid) hashes a cell by its index
// x + width * y instead, taken as a cell of a grid 2^(bits / 2) wide, that is
// by the index's low bits: the cells of a grid of any shape then spread
// evenly, one per bucket when the grid has no more cells than the table has
// buckets.
class NodeHashTable {
 public:
  static constexpr int32_t kMaxBits = 24;

  NodeHashTable();  // bits 0, one empty bucket
  NodeHashTable(const NodeHashTable& other);
  NodeHashTable& operator=(const NodeHashTable& other);
  virtual ~NodeHashTable();

  // bits above 24 become 24, odd bits are rounded down to even, negative bits
  // are 0; the old buckets are freed and 2^bits empty ones made, hashed by
  // (x, y). 0 when the new buckets cannot be had: the table keeps its old
  // size, emptied.
  int resize(int32_t new_bits);
  // As resize, for the cells of a grid of the given width (0 or less: hashed
  // by (x, y) as after resize). When 2^bits buckets cannot be had, the table
  // takes the most (by even bits) that can; 0 only when not even one bucket
  // can be had.
  int resize_for_grid(int32_t new_bits, int32_t width);

  // h = bits / 2, m = 2^h - 1: (x & m) | ((y & m) << h), where a table made
  // for a grid takes the index i = x + width * y as the cell (i, i >> h).
  uint32_t hash(int32_t x, int32_t y) const {
    const uint32_t h = static_cast<uint32_t>(bits) / 2;
    const uint32_t m = (1u << h) - 1;
    uint32_t hx = static_cast<uint32_t>(x);
    uint32_t hy = static_cast<uint32_t>(y);
    if (index_width != 0) {
      hx += static_cast<uint32_t>(index_width) * hy;
      hy = hx >> h;
    }
    return (hx & m) | ((hy & m) << h);
  }

  // 0 for null and for a node already in its bucket's chain; else the node is
  // pushed at the front of its chain.
  int insert(Node* node);
  // The first node of (x, y)'s chain with that cell, or null; the cursor
  // records where it was found.
  Node* find(NodeHashCursor& cursor, int32_t x, int32_t y) const;
  // Unlinks the cursor's node; null when the cursor holds none.
  Node* remove_found(NodeHashCursor& cursor);

  int count() const;
  void clear();
  // The pool's next index goes back by one for every node in the table, then
  // the table is emptied.
  void clear_counting(NodeFactory& pool);

  Node** buckets;   // 2^bits chains
  int32_t bits;     // even, 0..24
  int32_t index_width = 0;  // 0: hashed by (x, y); else the grid's width

  uint32_t bucket_count() const { return 1u << bits; }

 private:
  // bits as resize rounds them; 0 (nothing changes) when the buckets cannot
  // be had.
  int make_buckets(int32_t new_bits);
};

// A walk over every node of a table, bucket by bucket, chain by chain.
class NodeHashIterator {
 public:
  explicit NodeHashIterator(NodeHashTable& table) : table_(&table) {}

  Node* first();
  Node* next();
  // Unlinks the current node and moves on as next does; returns the removed
  // node (null when there is no current node).
  Node* remove_and_next();
  Node* current() const { return node_; }

 private:
  // From bucket b on: the first node of the first non-empty bucket.
  Node* seek(uint32_t b);

  NodeHashTable* table_;
  uint32_t bucket_ = 0;
  Node* node_ = nullptr;
  Node** link_ = nullptr;
};
