/*
 * Provides the storage behind the search: a node pool that owns the nodes, and a hash table with
 * an iterator that link those nodes through hash_next without owning them. The table finds a cell
 * through a cursor that remembers the link pointing at the node, so removal needs no second walk.
 * Since the pool deletes its nodes when it is allocated anew, tables holding them must be emptied
 * first.
 */
#include "pathfind/planner_containers.h"

// --- NodeFactory ------------------------------------------------------------

NodeFactory::~NodeFactory() { free_nodes(); }

void NodeFactory::free_nodes() {
  if (nodes != nullptr) {
    for (int32_t i = count; i > 0; --i) delete nodes[i - 1];
    delete[] nodes;
  }
  nodes = nullptr;
  count = 0;
  next = 0;
}

int NodeFactory::allocate(int32_t n) {
  if (n <= 0) return 0;
  free_nodes();
  nodes = new (std::nothrow) Node*[static_cast<size_t>(n)];
  if (nodes == nullptr) return 0;
  for (int32_t i = 0; i < n; ++i) {
    nodes[i] = new (std::nothrow) Node;
    if (nodes[i] == nullptr) {
      // free_nodes deletes the first count entries, so count must cover just the nodes already
      // made; the rest of the array is uninitialised.
      count = i;  // the ones made so far go again
      free_nodes();
      return 0;
    }
  }
  count = n;
  return 1;
}

// --- NodeHashTable ----------------------------------------------------------

NodeHashTable::NodeHashTable() : buckets(new Node*[1]()), bits(0) {}

NodeHashTable::NodeHashTable(const NodeHashTable& other)
    : buckets(new Node*[other.bucket_count()]), bits(other.bits), index_width(other.index_width) {
  // Copies only the chain heads. Both tables then link the same nodes through the same hash_next
  // fields, so a change to a chain through one can show in the other.
  std::memcpy(buckets, other.buckets, sizeof(Node*) * bucket_count());
}

NodeHashTable& NodeHashTable::operator=(const NodeHashTable& other) {
  if (this == &other) return *this;
  // Allocated before the old buckets are deleted, so a throwing new leaves this table unchanged.
  Node** copy = new Node*[other.bucket_count()];
  std::memcpy(copy, other.buckets, sizeof(Node*) * other.bucket_count());
  delete[] buckets;
  buckets = copy;
  bits = other.bits;
  index_width = other.index_width;
  return *this;
}

NodeHashTable::~NodeHashTable() { delete[] buckets; }

int NodeHashTable::make_buckets(int32_t new_bits) {
  if (new_bits > kMaxBits) new_bits = kMaxBits;
  if (new_bits < 0) new_bits = 0;
  // Clears the lowest bit, so 5 becomes 4; hash splits the bits into two equal halves.
  new_bits &= ~1;
  Node** fresh = new (std::nothrow) Node*[size_t{1} << new_bits]();
  if (fresh == nullptr) return 0;
  delete[] buckets;
  buckets = fresh;
  bits = new_bits;
  return 1;
}

int NodeHashTable::resize(int32_t new_bits) {
  if (make_buckets(new_bits) == 0) {
    clear();
    return 0;
  }
  index_width = 0;
  return 1;
}

int NodeHashTable::resize_for_grid(int32_t new_bits, int32_t width) {
  if (new_bits > kMaxBits) new_bits = kMaxBits;
  if (new_bits < 0) new_bits = 0;
  // Rounded here as well because the loop below steps down by 2 and stops on exactly 0, which an
  // odd start would miss.
  new_bits &= ~1;
  // Any size hashes a grid's cells evenly, so a smaller table will do.
  while (make_buckets(new_bits) == 0) {
    if (new_bits == 0) {
      clear();
      return 0;
    }
    new_bits -= 2;
  }
  index_width = width > 0 ? width : 0;
  return 1;
}

int NodeHashTable::insert(Node* node) {
  if (node == nullptr) return 0;
  Node** chain = &buckets[hash(node->x, node->y)];
  for (Node* n = *chain; n != nullptr; n = n->hash_next) {
    // Compares node pointers, not cells: a different node for the same cell would be accepted and,
    // being at the front, found first.
    if (n == node) return 0;
  }
  node->hash_next = *chain;
  *chain = node;
  return 1;
}

Node* NodeHashTable::find(NodeHashCursor& cursor, int32_t x, int32_t y) const {
  const uint32_t b = hash(x, y);
  cursor.table = this;
  cursor.bucket = static_cast<int32_t>(b);
  // link is the address of the pointer leading to the current node, either the bucket head or the
  // previous node's hash_next. It stays usable only while that part of the chain is unchanged.
  for (Node** link = &buckets[b]; *link != nullptr; link = &(*link)->hash_next) {
    Node* n = *link;
    if (n->x == x && n->y == y) {
      cursor.node = n;
      cursor.link = link;
      return n;
    }
  }
  cursor.node = nullptr;
  cursor.link = nullptr;
  return nullptr;
}

Node* NodeHashTable::remove_found(NodeHashCursor& cursor) {
  Node* n = cursor.node;
  if (n == nullptr || cursor.table != this || cursor.link == nullptr) return nullptr;
  *cursor.link = n->hash_next;
  // Emptying the cursor makes a second call with it return null instead of unlinking again.
  cursor.node = nullptr;
  cursor.link = nullptr;
  return n;
}

int NodeHashTable::count() const {
  int total = 0;
  for (uint32_t b = 0; b < bucket_count(); ++b) {
    for (const Node* n = buckets[b]; n != nullptr; n = n->hash_next) ++total;
  }
  return total;
}

void NodeHashTable::clear() { std::memset(buckets, 0, sizeof(Node*) * bucket_count()); }

void NodeHashTable::clear_counting(NodeFactory& pool) {
  for (uint32_t b = 0; b < bucket_count(); ++b) {
    // Only the pool's index moves; the nodes keep their fields, so the chain can be followed while
    // counting.
    for (const Node* n = buckets[b]; n != nullptr; n = n->hash_next) pool.give_back();
  }
  clear();
}

// --- NodeHashIterator -------------------------------------------------------

Node* NodeHashIterator::seek(uint32_t b) {
  for (; b < table_->bucket_count(); ++b) {
    if (table_->buckets[b] != nullptr) {
      bucket_ = b;
      link_ = &table_->buckets[b];
      node_ = *link_;
      return node_;
    }
  }
  // Past the last bucket node_ is null, so next and remove_and_next return null until first is
  // called again.
  bucket_ = table_->bucket_count();
  link_ = nullptr;
  node_ = nullptr;
  return nullptr;
}

Node* NodeHashIterator::first() { return seek(0); }

Node* NodeHashIterator::next() {
  if (node_ == nullptr) return nullptr;
  link_ = &node_->hash_next;
  node_ = *link_;
  if (node_ != nullptr) return node_;
  return seek(bucket_ + 1);
}

Node* NodeHashIterator::remove_and_next() {
  if (node_ == nullptr) return nullptr;
  Node* removed = node_;
  *link_ = removed->hash_next;
  // link_ stays where it is, since it now points at the removed node's successor; only at the end
  // of the chain does the walk go to a later bucket.
  node_ = *link_;
  if (node_ == nullptr) seek(bucket_ + 1);
  return removed;
}
