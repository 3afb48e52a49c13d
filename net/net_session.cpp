/*
 * Keeps the session's state and lifetime: its player lists, its two mutexes, the start and stop of
 * its thread, and the ways a message reaches the server. A client's messages go to the connection
 * socket under write_mutex, while a host's are queued in memory for its own server. Wherever both
 * mutexes are needed, write_mutex is taken first. Teardown stops the thread before sockets are
 * closed and lists are freed, since the thread shares them.
 */
#include "net/net_session.h"

#include <time.h>

#include <cstring>

#include "net/net_clock.h"

NetSession* theNetwork = nullptr;

NetPlayer* net_player_append(NetPlayerList& list, int32_t socket, int32_t id, uint8_t flag, const char* name) {
  // The braces zero the record, so a name cut at 127 bytes still ends in a NUL and join_sent
  // starts at 0.
  NetPlayer* player = new NetPlayer{};
  player->socket = socket;
  player->id = id;
  player->flag = flag;
  if (name != nullptr) std::strncpy(player->name, name, kNetNameBytes - 1);
  player->prev = list.tail;
  if (list.tail != nullptr) {
    list.tail->next = player;
  } else {
    list.head = player;
  }
  list.tail = player;
  ++list.count;
  return player;
}

void net_player_remove(NetPlayerList& list, NetPlayer* player) {
  if (player->prev != nullptr) {
    player->prev->next = player->next;
  } else {
    list.head = player->next;
  }
  if (player->next != nullptr) {
    player->next->prev = player->prev;
  } else {
    list.tail = player->prev;
  }
  --list.count;
  // Deleting the player does not free its queue's nodes, so they are cleared first.
  net_queue_clear(player->messages);
  delete player;
}

void net_player_clear(NetPlayerList& list) {
  while (list.head != nullptr) net_player_remove(list, list.head);
}

// The flags start as if a thread had already been stopped, so stop_thread and reset return from
// their wait at once on a fresh session.
NetSession::NetSession()
    : next_player_id(kFirstPlayerId),
      own_id(-1),
      is_server(0),
      listen_socket(NL_INVALID),
      connection_socket(NL_INVALID),
      network_type(static_cast<int32_t>(NL_IP)),
      socket_type(static_cast<int32_t>(NL_TCP_PACKETS)),
      stop_request(1),
      thread_running(0),
      mutex(nullptr),
      write_mutex(nullptr) {
  nlMutexInit(&mutex);
  nlMutexInit(&write_mutex);
}

NetSession::~NetSession() {
  if (mutex != nullptr) nlMutexDestroy(&mutex);
  if (write_mutex != nullptr) nlMutexDestroy(&write_mutex);
}

namespace {

// The handshake's pause between two looks at the thread flag (real time).
void pause_50ns() { net_sleep_ns(50); }

}  // namespace

// The thread is not joinable, so thread_running is the only sign of its end. The mutex is released
// between looks because the thread shares it; a caller holding it, or the session thread itself,
// would wait forever.
void NetSession::stop_thread() {
  nlMutexLock(&mutex);
  stop_request = 1;
  nlMutexUnlock(&mutex);
  for (;;) {
    nlMutexLock(&mutex);
    const bool running = thread_running != 0;
    nlMutexUnlock(&mutex);
    if (!running) return;
    pause_50ns();
  }
}

void NetSession::close_sockets() {
  // Taking write_mutex first lets a write in progress finish, so the socket is not closed under
  // it.
  nlMutexLock(&write_mutex);
  nlMutexLock(&mutex);
  if (listen_socket != NL_INVALID) nlClose(listen_socket);
  if (connection_socket != NL_INVALID) nlClose(connection_socket);
  listen_socket = NL_INVALID;
  connection_socket = NL_INVALID;
  nlMutexUnlock(&mutex);
  nlMutexUnlock(&write_mutex);
}

// The handle is a copy. To keep it from being closed while in use, a writer holds write_mutex
// around both this call and the write.
NLsocket NetSession::connection() {
  nlMutexLock(&mutex);
  const NLsocket socket = connection_socket;
  nlMutexUnlock(&mutex);
  return socket;
}

NLint NetSession::hand_to_own_server(const NetMessage& message, int wait_ms) {
  if (message.length > kNetMaxPayload) return NL_INVALID;
  const bool in_order = message.type == kNetText || message.type == kNetLeave;
  const int64_t give_up = net_now_ms() + wait_ms;
  for (;;) {
    nlMutexLock(&mutex);
    // Checked on every pass, so a command waiting for room gives up when the session ends.
    if (connection_socket == NL_INVALID || thread_running == 0) {
      nlMutexUnlock(&mutex);
      return NL_INVALID;
    }
    // Only texts and leaves are bounded: with 64 waiting, the next text waits but a join or
    // request is still queued.
    if (!in_order || host_texts.count < kHostLaneMessages) {
      net_queue_append(in_order ? host_texts : host_requests, message);
      nlMutexUnlock(&mutex);
      return NLint(message.length) + kNetWireOverhead;
    }
    nlMutexUnlock(&mutex);
    // A caller that would not wait gets 0, meaning try later; one that waited in vain gets the
    // same failure as a broken connection.
    if (net_now_ms() >= give_up) return wait_ms == 0 ? 0 : NL_INVALID;
    net_sleep_ms(1);
  }
}

NLint NetSession::write_to_server(const NetMessage& message) {
  if (is_server) return hand_to_own_server(message, kNetWriteDeadlineMs);
  nlMutexLock(&write_mutex);
  // Read only once write_mutex is held, so a socket closed during the wait for it is seen as gone.
  // The main mutex is free again during the write, which may last a second.
  const NLsocket socket = connection();
  const NLint written = socket == NL_INVALID ? NL_INVALID : net_write_message(socket, message);
  nlMutexUnlock(&write_mutex);
  return written;
}

NLint NetSession::write_to_server_now(const NetMessage& message) {
  if (message.length > kNetMaxPayload) return NL_INVALID;
  if (is_server) return hand_to_own_server(message, 0);
  nlMutexLock(&write_mutex);
  const NLsocket socket = connection();
  const NLint written =
      socket == NL_INVALID ? NL_INVALID : nlWriteNoWait(socket, &message, NLint(message.length) + kNetWireOverhead);
  nlMutexUnlock(&write_mutex);
  return written;
}

void NetSession::flush_to_server() {
  // Not under write_mutex, which a command holds while it waits for room:
  // the socket keeps its packets apart, and only the session thread (the
  // caller) closes it while a session runs.
  const NLsocket socket = connection();
  if (socket != NL_INVALID) nlFlush(socket);
}

bool net_start_session_thread(NetSession& s) {
  nlMutexLock(&s.mutex);
  // Set before the thread exists: a stop_thread right after the start then waits for it, and the
  // thread does not find the idle session's stop_request of 1.
  s.thread_running = 1;
  s.stop_request = 0;
  nlMutexUnlock(&s.mutex);
  if (nlThreadCreate(net_session_thread, &s, NL_FALSE) != nullptr) return true;
  nlMutexLock(&s.mutex);
  s.thread_running = 0;
  s.stop_request = 1;
  nlMutexUnlock(&s.mutex);
  s.close_sockets();
  return false;
}

void NetSession::reset() {
  stop_thread();
  close_sockets();
  nlMutexLock(&mutex);
  net_queue_clear(inbox);
  net_queue_clear(replies);
  net_queue_clear(host_texts);
  net_queue_clear(host_requests);
  net_player_clear(local_players);
  net_player_clear(remote_players);
  network_type = static_cast<int32_t>(NL_IP);
  socket_type = static_cast<int32_t>(NL_TCP_PACKETS);
  next_player_id = kFirstPlayerId;
  own_id = -1;
  awaiting_reply = 0;
  // These belong to the old connection: a type left here would make the thread drop the new
  // session's first answer of that type.
  unanswered_count = 0;
  answers_blocked = 0;
  nlMutexUnlock(&mutex);
  nlShutdown();
  if (nlInit() == NL_TRUE) nlSelectNetwork(static_cast<NLenum>(network_type));
}

void release_net_session(NetSession*& session) {
  if (session == nullptr) return;
  NetSession& s = *session;
  // With the thread gone, the player list can be walked below without the mutex.
  s.stop_thread();
  // A server that does not read gets no more goodbyes after the first one
  // that could not be written.
  for (NetPlayer* p = s.local_players.head; p != nullptr; p = p->next) {
    // Players without an id are passed over. On a host the hand-over gives -1 once the thread has
    // stopped, so the loop ends at the first player with an id.
    if (p->id >= 0 && s.write_to_server(make_net_message(kNetLeave, 0, 0, p->id)) == NL_INVALID) break;
  }
  // A goodbye that went out in part is finished before the socket closes.
  const int64_t give_up = net_now_ms() + kNetWriteDeadlineMs;
  // A positive result means bytes are still left; 0 or an error ends the loop, and a server that
  // reads nothing holds up the shutdown for about a second.
  for (const NLsocket socket = s.connection(); socket != NL_INVALID && nlFlush(socket) > 0;) {
    if (net_now_ms() >= give_up) break;
    net_sleep_ms(1);
  }
  s.close_sockets();
  // Nothing after this may lock: connection and close_sockets have had their last use, and the
  // queues and players are freed without a mutex.
  nlMutexDestroy(&s.mutex);
  nlMutexDestroy(&s.write_mutex);
  nlShutdown();
  net_queue_clear(s.replies);
  net_queue_clear(s.inbox);
  net_queue_clear(s.host_texts);
  net_queue_clear(s.host_requests);
  net_player_clear(s.local_players);
  net_player_clear(s.remote_players);
  delete session;
  // The caller's own pointer is cleared, so a second release returns at once.
  session = nullptr;
}
