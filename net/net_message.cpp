/*
 * Builds, checks, writes and queues the session's messages. A message travels and is stored as its
 * payload length plus 20 bytes, so each copy is sized from the length field and that field is
 * checked or capped before it is used. Received bytes pass through net_parse_packet before the
 * field readers take them apart. The queues are doubly linked lists that own their nodes and keep
 * a running count and memory cost; they take no lock, so callers sharing one must hold their own.
 */
#include "net/net_message.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "net/net_clock.h"

namespace {

constexpr char kMagic[4] = {'Q', 'R', 'V', 'N'};

}  // namespace

void stamp_net_magic(NetMessage& message) { std::memcpy(message.magic, kMagic, sizeof kMagic); }

NetMessage make_net_message(uint8_t type, uint32_t length, int32_t destination, int32_t sender) {
  NetMessage message;
  // Zeroing matters on the wire too: the three bytes sent after the payload would otherwise carry
  // whatever was on the stack.
  std::memset(&message, 0, sizeof message);
  stamp_net_magic(message);
  message.type = type;
  message.length = length;
  message.destination = destination;
  message.sender = sender;
  return message;
}

bool has_net_magic(const NetMessage& message) {
  return std::memcmp(message.magic, kMagic, sizeof kMagic) == 0;
}

NLint net_write_message(NLsocket socket, const NetMessage& message, int deadline_ms) {
  // At the limit, 2048 + 20 is exactly the 2068-byte record; a longer length would send memory
  // past it.
  if (message.length > kNetMaxPayload) return NL_INVALID;
  const NLint total = static_cast<NLint>(message.length) + kNetWireOverhead;
  const int64_t give_up = net_now_ms() + deadline_ms;
  for (;;) {
    // Taken whole or not at all (0: no room yet), never waiting inside: a
    // part the system did not take yet goes out at a later write or flush,
    // so a peer that is slow to read never breaks the connection.
    const NLint got = nlWriteNoWait(socket, &message, total);
    if (got == total) return got;
    if (got != 0) return NL_INVALID;
    // The time is checked after a try, so a deadline of 0 still makes one attempt.
    if (net_now_ms() >= give_up) return NL_INVALID;
    net_sleep_ms(1);
  }
}

bool net_parse_packet(const uint8_t* bytes, size_t n, NetMessage& out) {
  std::memset(&out, 0, sizeof out);
  if (bytes == nullptr || n < size_t(kNetWireOverhead) || n > sizeof out) return false;
  std::memcpy(&out, bytes, n);
  // A length of 5 needs at least 25 received bytes. Extra bytes are allowed and stay in the record
  // after the payload.
  if (!has_net_magic(out) || out.length > kNetMaxPayload || size_t(out.length) + kNetWireOverhead > n) {
    std::memset(&out, 0, sizeof out);
    return false;
  }
  // The payload array has 2051 bytes, so the NUL fits even after 2048.
  out.payload[out.length] = 0;
  return true;
}

bool net_join_fields(const NetMessage& message, uint8_t* flag, char (&name)[128]) {
  name[0] = '\0';
  *flag = 0;
  constexpr uint32_t kNameAt = 9;
  if (message.length < kNameAt || message.length > kNetMaxPayload) return false;
  *flag = message.payload[8];
  const uint32_t room = message.length - kNameAt;
  // The name ends at its NUL, at the payload's end or at 127 bytes, whichever comes first: a
  // length of 12 leaves room for 3 bytes, and an unterminated "Bob" is still read whole.
  uint32_t n = 0;
  while (n < room && n < sizeof name - 1 && message.payload[kNameAt + n] != 0) ++n;
  std::memcpy(name, message.payload + kNameAt, n);
  name[n] = '\0';
  return true;
}

bool net_payload_int(const NetMessage& message, int32_t* value) {
  *value = 0;
  if (message.length < 4) return false;
  // The payload starts at offset 17 of a packed record, so the integer may be unaligned and is
  // copied rather than read through a pointer.
  std::memcpy(value, message.payload, sizeof *value);
  return true;
}

// The length field is left alone; the caller has to set it to at least 4 for the value to be sent
// whole.
void net_set_payload_int(NetMessage& message, int32_t value) { std::memcpy(message.payload, &value, sizeof value); }

namespace {

size_t wire_bytes(const NetMessage& message) {
  return std::min(size_t(message.length), size_t(kNetMaxPayload)) + kNetWireOverhead;
}

}  // namespace

NetQueueNode* net_queue_append(NetQueue& queue, const NetMessage& message, NLsocket connection) {
  const size_t n = wire_bytes(message);
  // The block ends inside NetMessage: a 2-byte text gets 22 message bytes. Copying the node's
  // message as a whole struct would read past the block, which is why net_queue_copy_out exists.
  void* memory = ::operator new(offsetof(NetQueueNode, message) + n);
  NetQueueNode* node = static_cast<NetQueueNode*>(memory);
  node->prev = queue.tail;
  node->next = nullptr;
  node->connection = connection;
  std::memcpy(&node->message, &message, n);
  if (queue.tail != nullptr) {
    queue.tail->next = node;
  } else {
    queue.head = node;
  }
  queue.tail = node;
  ++queue.count;
  queue.bytes += net_queue_node_cost(node->message.length);
  return node;
}

void net_queue_copy_out(const NetQueueNode* node, NetMessage& out) {
  std::memset(&out, 0, sizeof out);
  std::memcpy(&out, &node->message, wire_bytes(node->message));
}

void net_queue_remove(NetQueue& queue, NetQueueNode* node) {
  if (node->prev != nullptr) {
    node->prev->next = node->next;
  } else {
    queue.head = node->next;
  }
  if (node->next != nullptr) {
    node->next->prev = node->prev;
  } else {
    queue.tail = node->prev;
  }
  --queue.count;
  // The cost is worked out again from the stored length, so a queued message's length must not
  // change, and this must come before the node is freed.
  queue.bytes -= net_queue_node_cost(node->message.length);
  ::operator delete(node);
}

void net_queue_clear(NetQueue& queue) {
  while (queue.head != nullptr) net_queue_remove(queue, queue.head);
}
