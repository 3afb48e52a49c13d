// The network session: one instance, theNetwork, made idle by the engine's
// start-up and released at shutdown. A session thread (one per hosted or
// joined session) shares the one mutex with the network commands; stopping it
// is a handshake on stop_request and thread_running.
#pragma once

#include <climits>
#include <cstdint>

#include "compat/hawknl/hawknl.h"
#include "net/net_message.h"

constexpr int kNetNameBytes = 128;  // names hold at most 127 bytes
constexpr int32_t kFirstPlayerId = 101;

// Player ids below 0.
constexpr int32_t kPlayerWaiting = -1;    // waiting to join
constexpr int32_t kPlayerAbandoned = -2;  // gave up waiting; the thread frees it
constexpr int32_t kPlayerJoinSent = -3;
// The server refused its join: its command gives up at once.
constexpr int32_t kPlayerRefused = -4;
// The join answer's id for a join the server refused (its connection has all
// the players it may join, or no id is left). Any other id below 0 in a join
// answer is passed over.
constexpr int32_t kJoinRefused = INT32_MIN;

// What a local player's queue may cost in memory, its messages charged by
// net_queue_node_cost (a 64-byte text 112 bytes, a 2,048-byte one 2,096):
// 9,362 texts of 64 bytes, seven players' 30 a second for 44 s; 500 of the
// longest. When it is full the session thread takes no more messages for
// that player, so their senders are held; a player with nothing queued
// always takes one. While a request waits for its answer a client's players
// take what comes before it past this bound, up to kPlayerReadOnBytes in all.
constexpr size_t kPlayerQueueBytes = 1024 * 1024;
// What a client's players may hold past their bound, all of them together
// and whatever the requests: what an honest server can have on its way
// before an answer (its queue for the connection and the two sockets'
// buffers, 64 KiB each). While it is used up and a text for a full player
// waits, a request answers 0 at once.
constexpr size_t kPlayerReadOnBytes = 256 * 1024;
// How many texts of the longest length a player's queue holds.
constexpr int32_t kPlayerQueueMessages = int32_t(kPlayerQueueBytes / net_queue_node_cost(kNetMaxPayload));
// Players one connection may join: ordinary players (flag 0), and hidden
// request players (a machine has one; a second covers one whose join timed
// out and whose late answer is being given back). Further joins are
// answered as refused (kJoinRefused), as a join the server cannot serve.
constexpr int32_t kMaxPlayersPerConnection = 16;
constexpr int32_t kMaxHiddenPlayersPerConnection = 2;
// On the host: how many texts and leaves its commands may have waiting for
// its own server; past it a command waits for room, as a socket write does.
constexpr int32_t kHostLaneMessages = 64;

// How many requests that gave up a client remembers (the oldest is
// forgotten past it: a server that never answers costs nothing).
constexpr int32_t kNetUnansweredKept = 64;

struct NetPlayer {
  NetPlayer* prev;
  NetPlayer* next;
  int32_t socket;   // -1 for local players; on the server the connection joined through
  int32_t id;
  uint8_t flag;     // 0 an ordinary player, 1 the hidden request player
  char name[kNetNameBytes];
  NetQueue messages;  // delivered to this local player, oldest first
  // Local players: the session thread has sent this player's join. A player
  // abandoned after that (-2) stays as a placeholder until its answer comes.
  uint8_t join_sent;
};

struct NetPlayerList {
  NetPlayer* head = nullptr;
  NetPlayer* tail = nullptr;
  int32_t count = 0;
};

// Appends a new player with an empty queue; the name is cut to 127 bytes.
NetPlayer* net_player_append(NetPlayerList& list, int32_t socket, int32_t id, uint8_t flag, const char* name);
// Unlinks the player and frees it with its queued messages.
void net_player_remove(NetPlayerList& list, NetPlayer* player);
void net_player_clear(NetPlayerList& list);

struct NetSession {
  int32_t next_player_id;
  int32_t own_id;
  uint8_t is_server;
  NLsocket listen_socket;
  NLsocket connection_socket;
  NetPlayerList local_players;
  NetPlayerList remote_players;
  int32_t network_type;
  int32_t socket_type;
  uint8_t stop_request;
  uint8_t thread_running;
  NLmutex mutex;
  NetQueue inbox;    // read by the session thread, not yet routed
  NetQueue replies;  // answers to requests, waiting for the asker
  // Held across every write to connection_socket (the commands and the
  // thread both write there; packets never interleave) and while that
  // socket is closed by the thread. Taken before `mutex`, never after it.
  NLmutex write_mutex;
  // On the host, what its commands and its thread send to its own server is
  // handed over inside the process, never written to the socket: texts and
  // leaves in order (at most kHostLaneMessages), and joins and requests
  // apart, which are served first and never wait behind the texts.
  NetQueue host_texts;
  NetQueue host_requests;
  // 1 while a request waits for its answer (net_request), and the type of
  // that request: the only reply the session thread takes.
  uint8_t awaiting_reply = 0;
  uint8_t awaiting_type = 0;
  // The types of the requests that gave up before their answer came, oldest
  // first. The server answers a connection's requests in the order they
  // came, so the next answer of the oldest one's type is that request's:
  // the thread drops it rather than give it to a later request.
  uint8_t unanswered_types[kNetUnansweredKept] = {};
  int32_t unanswered_count = 0;
  // 1 while a text from the server waits for a full player and the players
  // have used up kPlayerReadOnBytes: no answer can come before the program
  // takes messages, so requests answer 0 at once.
  uint8_t answers_blocked = 0;

  // The idle session: no sockets, no players, no thread, the mutex made.
  NetSession();
  // Destroys the mutexes still there (release_net_session destroys them first).
  ~NetSession();
  NetSession(const NetSession&) = delete;
  NetSession& operator=(const NetSession&) = delete;

  // Back to idle for a new session: the thread stopped, sockets closed,
  // players freed, ids reset, the library restarted on NL_IP.
  void reset();
  // Sets stop_request and waits until the session thread has stopped
  // (returns at once when none runs).
  void stop_thread();
  // Closes both sockets (each field becomes -1).
  void close_sockets();
  // The connection socket as the commands see it, read under the mutex.
  NLsocket connection();
  // Writes a message to connection_socket under write_mutex (on the host:
  // hands it to its own server, waiting as long for room); -1 when there is
  // no connection or the write fails.
  NLint write_to_server(const NetMessage& message);
  // As write_to_server, but never waiting for room: 0 when the socket has
  // none now (nothing was sent).
  NLint write_to_server_now(const NetMessage& message);
  // The host's hand-over to its own server: the bytes, 0 when the texts'
  // lane stayed full for `wait_ms`, -1 without a running session.
  NLint hand_to_own_server(const NetMessage& message, int wait_ms);
  // Sends what the socket takes now of a packet that went out in part.
  void flush_to_server();
};

// The send buffer a client asks for its connection (the system keeps up to
// twice this).
constexpr NLint kNetClientSendBufferBytes = 64 * 1024;
// The receive buffer a client asks for its connection (kept: 64 KiB).
constexpr NLint kNetClientReceiveBufferBytes = 32 * 1024;

// How long the commands wait for a join answer or a reply.
constexpr int kNetAnswerDeadlineMs = 2500;

// The session thread's body (started by net_host and net_join).
void* net_session_thread(void* session);
// Starts the session thread: thread_running 1 and stop_request 0 first; when
// the thread cannot be started both are undone, both sockets closed, false.
bool net_start_session_thread(NetSession& session);

extern NetSession* theNetwork;

// The release at shutdown: the thread stopped, a leave message for each local
// player that has an id, sockets closed, mutex destroyed, library stopped,
// queues and players freed, the record deleted and the pointer cleared.
// Nothing happens when the pointer is null.
void release_net_session(NetSession*& session);
