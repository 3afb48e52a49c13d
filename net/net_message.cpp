#include "net/net_message.h"

#include <cstring>

namespace {

constexpr char kMagic[4] = {'Q', 'R', 'V', 'N'};

}  // namespace

NetMessage make_net_message(uint8_t type, uint32_t length, int32_t destination, int32_t sender) {
  NetMessage message;
  std::memset(&message, 0, sizeof message);
  std::memcpy(message.magic, kMagic, sizeof kMagic);
  message.type = type;
  message.length = length;
  message.destination = destination;
  message.sender = sender;
  return message;
}

bool has_net_magic(const NetMessage& message) {
  return std::memcmp(message.magic, kMagic, sizeof kMagic) == 0;
}

NLint net_write_message(NLsocket socket, const NetMessage& message) {
  if (message.length > kNetMaxPayload) return NL_INVALID;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&message);
  const NLint total = static_cast<NLint>(message.length) + kNetWireOverhead;
  NLint sent = 0;
  while (sent < total) {
    const NLint got = nlWrite(socket, bytes + sent, total - sent);
    if (got <= 0) return NL_INVALID;  // a write that moves nothing would never finish
    sent += got;
  }
  return sent;
}

NetQueueNode* net_queue_append(NetQueue& queue, const NetMessage& message) {
  NetQueueNode* node = new NetQueueNode{queue.tail, nullptr, message};
  if (queue.tail != nullptr) {
    queue.tail->next = node;
  } else {
    queue.head = node;
  }
  queue.tail = node;
  ++queue.count;
  return node;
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
  delete node;
}

void net_queue_clear(NetQueue& queue) {
  while (queue.head != nullptr) net_queue_remove(queue, queue.head);
}
