#include "net/net_session.h"

#include <time.h>

#include <cstring>

#include "platform/console.h"

NetSession* theNetwork = nullptr;

NetPlayer* net_player_append(NetPlayerList& list, int32_t socket, int32_t id, uint8_t flag, const char* name) {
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
  net_queue_clear(player->messages);
  delete player;
}

void net_player_clear(NetPlayerList& list) {
  while (list.head != nullptr) net_player_remove(list, list.head);
}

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
      mutex(nullptr) {
  nlMutexInit(&mutex);
}

namespace {

// The handshake's pause between two looks at the thread flag.
void pause_50ns() {
  const timespec pause{0, 50};
  console::sleep_for(&pause, nullptr);
}

void close_socket(NLsocket& socket) {
  if (socket != NL_INVALID) nlClose(socket);
  socket = NL_INVALID;
}

}  // namespace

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

void NetSession::reset() {
  stop_thread();
  close_socket(listen_socket);
  close_socket(connection_socket);
  net_player_clear(local_players);
  net_player_clear(remote_players);
  network_type = static_cast<int32_t>(NL_IP);
  socket_type = static_cast<int32_t>(NL_TCP_PACKETS);
  next_player_id = kFirstPlayerId;
  own_id = -1;
  nlShutdown();
  if (nlInit() == NL_TRUE) nlSelectNetwork(static_cast<NLenum>(network_type));
}

void release_net_session(NetSession*& session) {
  if (session == nullptr) return;
  NetSession& s = *session;
  s.stop_thread();
  for (NetPlayer* p = s.local_players.head; p != nullptr; p = p->next) {
    if (p->id >= 0) net_write_message(s.connection_socket, make_net_message(kNetLeave, 0, 0, p->id));
  }
  close_socket(s.listen_socket);
  close_socket(s.connection_socket);
  nlMutexDestroy(&s.mutex);
  nlShutdown();
  net_queue_clear(s.replies);
  net_queue_clear(s.inbox);
  net_player_clear(s.local_players);
  net_player_clear(s.remote_players);
  delete session;
  session = nullptr;
}
