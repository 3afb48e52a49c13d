// Session messages: the packed 2068-byte record with its four-byte magic, the
// message types, the queues that hold them, and writing one to a socket.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compat/hawknl/hawknl.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "message integers are stored little-endian as the host keeps them");

constexpr int kNetMessageBytes = 2068;
constexpr int kNetHeaderBytes = 17;
// Bytes on the wire besides the payload: the header and three unused bytes.
constexpr int kNetWireOverhead = 20;
constexpr uint32_t kNetMaxPayload = 2048;
constexpr int kNetDefaultPort = 26000;

enum NetMessageType : uint8_t {
  kNetJoin = 1,
  kNetJoinAnswer = 2,
  kNetText = 3,
  kNetLeave = 4,
  kNetPlayerCount = 101,
  kNetPlayerIdByIndex = 102,
  kNetPlayerName = 103,
  kNetHello = 104,
};

#pragma pack(push, 1)
struct NetMessage {
  char magic[4];          // "QRVN"
  uint8_t type;           // a NetMessageType
  uint32_t length;        // payload bytes
  int32_t destination;    // a player id; 0 the server; -1 everybody
  int32_t sender;         // the sending player's id; 0 for the server's answers
  uint8_t payload[kNetMessageBytes - kNetHeaderBytes];
};
#pragma pack(pop)
static_assert(sizeof(NetMessage) == kNetMessageBytes, "NetMessage is packed without gaps");

// A zeroed message with the magic, the type and the three integers.
NetMessage make_net_message(uint8_t type, uint32_t length, int32_t destination, int32_t sender);
// Writes the magic into the first four bytes.
void stamp_net_magic(NetMessage& message);
// Whether the first four bytes are the magic.
bool has_net_magic(const NetMessage& message);

// How long a write may wait for room before the peer counts as gone.
constexpr int kNetWriteDeadlineMs = 1000;

// Writes the message's first length + 20 bytes as one packet, trying again
// while the socket has no room, until `deadline_ms` have passed; -1 when a
// write fails or times out (the message is abandoned) or when the length
// exceeds kNetMaxPayload, else the bytes written. A packet taken in part is
// finished by the socket's later writes or nlFlush.
NLint net_write_message(NLsocket socket, const NetMessage& message, int deadline_ms = kNetWriteDeadlineMs);

// The packet reader: checks `n` received bytes and copies them into `out`
// (cleared first). A message needs at least 20 bytes, the magic, a length of
// at most 2048 and length + 20 <= n; a NUL is placed right after its payload.
// False, and `out` holds no message, for anything else.
bool net_parse_packet(const uint8_t* bytes, size_t n, NetMessage& out);

// A join's flag and name (at most 127 bytes from inside the payload, always
// NUL-terminated); false when the payload is shorter than the 9 bytes before
// the name.
bool net_join_fields(const NetMessage& message, uint8_t* flag, char (&name)[128]);

// The 32-bit integer at payload offset 0; false (and 0) when the payload is
// shorter than 4 bytes.
bool net_payload_int(const NetMessage& message, int32_t* value);
void net_set_payload_int(NetMessage& message, int32_t value);

// A queued message. A node is allocated for its message's first length +
// 20 bytes only (what goes on the wire, the NUL after the payload within
// them): `message` is valid that far and no further.
struct NetQueueNode {
  NetQueueNode* prev;
  NetQueueNode* next;
  // The connection the message came on (never sent): kept so that the
  // session answers and trusts only what a connection may say for itself.
  // The session thread marks what came from the server with a value that is
  // no handle.
  NLsocket connection;
  NetMessage message;  // last: cut after its wire bytes
};

// What a node for a payload of `length` bytes costs in memory: its
// allocation with the allocator's own 8 bytes, in its 16-byte units.
constexpr size_t net_queue_node_cost(uint32_t length) {
  return (offsetof(NetQueueNode, message) + size_t(length) + kNetWireOverhead + 8 + 15) / 16 * 16;
}

// Messages oldest first: appended at the tail, taken from the head.
struct NetQueue {
  NetQueueNode* head = nullptr;
  NetQueueNode* tail = nullptr;
  int32_t count = 0;
  size_t bytes = 0;  // what its nodes cost (net_queue_node_cost)
};

// Appends a copy of the message's first length + 20 bytes with the
// connection it came on; the new node.
NetQueueNode* net_queue_append(NetQueue& queue, const NetMessage& message, NLsocket connection = NL_INVALID);
// Copies a node's message into a whole record (the bytes past its wire
// bytes are zero).
void net_queue_copy_out(const NetQueueNode* node, NetMessage& out);
// Unlinks the node from the queue and frees it.
void net_queue_remove(NetQueue& queue, NetQueueNode* node);
// Frees every node.
void net_queue_clear(NetQueue& queue);
