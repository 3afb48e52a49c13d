// The session thread: the one reader of the session's sockets. Each pass of
// about 10 ms sends the joins of new local players, reads what has arrived,
// accepts and serves client connections on the hosting machine, and routes
// every message; what nobody takes within its pass is dropped.
//
// Who may say what: only the connection to the server gives join answers and
// replies, and texts for everybody; on the server, a connection speaks only
// for the players that joined through it (texts, leaves and requests from
// other senders are dropped).
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "net/net_session.h"

namespace {

constexpr int kMaxConnections = 100;
// Packets read from one socket in one pass, so that a flooding peer cannot
// hold the thread.
constexpr int kReadsPerPass = 16;
constexpr int kPassSleepMs = 10;
// The connection recorded for what came from the server: no handle, so that
// it stays apart from the clients' connections also once the server's
// socket is closed and its handle given to a new connection.
constexpr NLsocket kFromServer = -2;

// A write of this pass: the socket and which of the pass's messages.
struct Write {
  NLsocket socket;
  size_t message;
};

class SessionThread {
 public:
  explicit SessionThread(NetSession& s) : s_(s) {}

  void run();

 private:
  void lock() { nlMutexLock(&s_.mutex); }
  void unlock() { nlMutexUnlock(&s_.mutex); }

  bool stop_requested();
  void send_joins();
  void read_server_connection();
  // False when the server must end (the listening socket failed).
  bool accept_one();
  void read_clients();
  // Reads up to kReadsPerPass packets from `socket` into the inbox, each
  // recorded as having come on `connection`; false when the peer has gone.
  bool read_packets(NLsocket socket, NLsocket connection);
  void drop_connection(NLsocket socket);
  void route();
  void route_from_server(const NetMessage& m);
  void route_from_client(const NetMessage& m, NLsocket from);
  void deliver(NetPlayer* player, const NetMessage& m);
  NetPlayer* joined_through(int32_t id, NLsocket connection);
  void answer(const NetMessage& request, NLsocket to);
  // Queues a write of `m` to `to` (a new copy of the message).
  void write_later(NLsocket to, const NetMessage& m);
  void send_outgoing();
  void end_server();
  void finish();

  NetSession& s_;
  NLint group_ = NL_INVALID;
  std::vector<NLsocket> connections_;
  // Connections whose peer has gone, dropped once what they sent before is
  // routed: a last text still arrives, a last join makes no lasting player.
  std::vector<NLsocket> ended_;
  // Each message once, however many connections it goes to: a flood of
  // texts for everybody costs its own size, not that times the connections.
  std::vector<NetMessage> messages_;
  std::vector<Write> outgoing_;
  std::vector<NetMessage> to_server_;
  NetMessage buffer_;
  NLsocket ready_[kMaxConnections];
};

bool SessionThread::stop_requested() {
  lock();
  const bool stop = s_.stop_request != 0;
  unlock();
  return stop;
}

void SessionThread::send_joins() {
  lock();
  NetPlayer* p = s_.local_players.head;
  while (p != nullptr) {
    NetPlayer* next = p->next;
    if (p->id == kPlayerAbandoned && p->join_sent == 0) {
      net_player_remove(s_.local_players, p);
    } else if (p->id == kPlayerWaiting && p->join_sent == 0) {
      NetMessage join = make_net_message(kNetJoin, 152, 0, 0);
      std::memcpy(join.payload + 0, &p->socket, 4);
      std::memcpy(join.payload + 4, &p->id, 4);
      join.payload[8] = p->flag;
      std::memcpy(join.payload + 9, p->name, sizeof p->name);
      join.payload[9 + sizeof p->name - 1] = 0;
      p->join_sent = 1;
      unlock();
      const bool sent = s_.write_to_server(join) != NL_INVALID;
      lock();
      // A join that never went out gets no answer: it waits for none (and
      // is not sent again).
      if (!sent) p->join_sent = 0;
      if (p->id == kPlayerWaiting) p->id = kPlayerJoinSent;
      next = p->next;  // players may have been added meanwhile
    }
    p = next;
  }
  unlock();
}

bool SessionThread::read_packets(NLsocket socket, NLsocket connection) {
  for (int i = 0; i < kReadsPerPass; ++i) {
    std::memset(&buffer_, 0, sizeof buffer_);
    const NLint got = nlRead(socket, &buffer_, sizeof buffer_);
    if (got == NL_INVALID) {
      const NLenum error = nlGetError();
      return error != NL_SOCK_DISCONNECT && error != NL_MESSAGE_END && error != NL_INVALID_SOCKET;
    }
    if (got == 0) return true;
    NetMessage message;
    if (!net_parse_packet(reinterpret_cast<const uint8_t*>(&buffer_), size_t(got), message)) return true;
    lock();
    net_queue_append(s_.inbox, message, connection);
    unlock();
  }
  return true;
}

void SessionThread::read_server_connection() {
  const NLsocket socket = s_.connection();
  if (socket == NL_INVALID || read_packets(socket, kFromServer)) return;
  // The server has gone: the commands see no connection from now on. What
  // it sent before is still routed.
  nlMutexLock(&s_.write_mutex);
  lock();
  if (s_.connection_socket == socket) {
    nlClose(socket);
    s_.connection_socket = NL_INVALID;
  }
  unlock();
  nlMutexUnlock(&s_.write_mutex);
}

bool transient_accept_error(NLint err) {
  return err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM || err == ECONNABORTED ||
         err == EPROTO || err == EPERM || err == EINTR;
}

bool SessionThread::accept_one() {
  const NLsocket accepted = nlAcceptConnection(s_.listen_socket);
  if (accepted != NL_INVALID) {
    if (int(connections_.size()) >= kMaxConnections || nlGroupAddSocket(group_, accepted) != NL_TRUE) {
      nlClose(accepted);
    } else {
      connections_.push_back(accepted);
    }
    return true;
  }
  const NLenum error = nlGetError();
  if (error == NL_NOT_LISTEN || error == NL_INVALID_SOCKET) return false;
  return error != NL_SYSTEM_ERROR || transient_accept_error(nlGetSystemError());
}

void SessionThread::drop_connection(NLsocket socket) {
  bool known = false;
  for (size_t i = 0; i < connections_.size(); ++i) {
    if (connections_[i] == socket) {
      connections_.erase(connections_.begin() + std::ptrdiff_t(i));
      known = true;
      break;
    }
  }
  if (!known) return;
  nlGroupDeleteSocket(group_, socket);
  nlClose(socket);
  lock();
  for (NetPlayer* p = s_.remote_players.head; p != nullptr;) {
    NetPlayer* next = p->next;
    if (p->socket == socket) net_player_remove(s_.remote_players, p);
    p = next;
  }
  // Nothing read from it is routed any more.
  for (NetQueueNode* n = s_.inbox.head; n != nullptr;) {
    NetQueueNode* next = n->next;
    if (n->connection == socket) net_queue_remove(s_.inbox, n);
    n = next;
  }
  unlock();
}

void SessionThread::read_clients() {
  const NLint ready = nlPollGroup(group_, NL_READ_STATUS, ready_, kMaxConnections, 0);
  for (NLint i = 0; i < ready; ++i) {
    if (!read_packets(ready_[i], ready_[i])) ended_.push_back(ready_[i]);
  }
}

void SessionThread::deliver(NetPlayer* player, const NetMessage& m) { net_queue_append(player->messages, m); }

NetPlayer* SessionThread::joined_through(int32_t id, NLsocket connection) {
  for (NetPlayer* p = s_.remote_players.head; p != nullptr; p = p->next) {
    if (p->id == id && p->socket == connection) return p;
  }
  return nullptr;
}

// Under the mutex: a message that came from the server.
void SessionThread::route_from_server(const NetMessage& m) {
  if (m.type == kNetText) {
    if (m.destination == -1) {
      // For everybody: each of this machine's players but the sender.
      for (NetPlayer* p = s_.local_players.head; p != nullptr; p = p->next) {
        if (p->flag == 0 && p->id >= 0 && p->id != m.sender) deliver(p, m);
      }
      return;
    }
    for (NetPlayer* p = s_.local_players.head; p != nullptr; p = p->next) {
      if (p->id == m.destination) {
        deliver(p, m);
        return;
      }
    }
    return;
  }
  if (m.sender != 0) return;
  if (m.type > 99) {
    net_queue_append(s_.replies, m);
    return;
  }
  if (m.type != kNetJoinAnswer || m.destination < 0) return;
  // Joins went out in list order and are answered in that order.
  for (NetPlayer* p = s_.local_players.head; p != nullptr; p = p->next) {
    if (p->join_sent == 0) continue;
    if (p->id == kPlayerJoinSent) {
      p->id = m.destination;
      return;
    }
    if (p->id == kPlayerAbandoned) {
      // Its asker gave up: the server forgets the id again.
      to_server_.push_back(make_net_message(kNetLeave, 0, 0, m.destination));
      net_player_remove(s_.local_players, p);
      return;
    }
  }
}

void SessionThread::answer(const NetMessage& request, NLsocket to) {
  NetMessage reply = make_net_message(request.type, 0, request.sender, 0);
  int32_t value = 0;
  net_payload_int(request, &value);
  switch (request.type) {
    case kNetPlayerCount: {
      int32_t count = 0;
      for (NetPlayer* p = s_.remote_players.head; p != nullptr; p = p->next) count += p->flag == 0 ? 1 : 0;
      reply.length = 4;
      net_set_payload_int(reply, count);
      break;
    }
    case kNetPlayerIdByIndex: {
      int32_t id = 0;
      int32_t at = 0;
      for (NetPlayer* p = s_.remote_players.head; p != nullptr && value >= 0; p = p->next) {
        if (p->flag != 0) continue;
        if (at++ == value) {
          id = p->id;
          break;
        }
      }
      reply.length = 4;
      net_set_payload_int(reply, id);
      break;
    }
    case kNetPlayerName: {
      for (NetPlayer* p = s_.remote_players.head; p != nullptr; p = p->next) {
        if (p->id == value) {
          const size_t n = strnlen(p->name, sizeof p->name - 1);
          std::memcpy(reply.payload, p->name, n);
          reply.length = uint32_t(n);
          break;
        }
      }
      break;
    }
    default:  // hello
      reply.length = 4;
      net_set_payload_int(reply, 1);
      break;
  }
  write_later(to, reply);
}

void SessionThread::write_later(NLsocket to, const NetMessage& m) {
  messages_.push_back(m);
  outgoing_.push_back(Write{to, messages_.size() - 1});
}

// Under the mutex, on the server: a message from a client connection.
void SessionThread::route_from_client(const NetMessage& m, NLsocket from) {
  switch (m.type) {
    case kNetText: {
      if (joined_through(m.sender, from) == nullptr) return;
      if (m.destination == -1) {
        // One write for each connection; every machine hands it to its players.
        messages_.push_back(m);
        std::vector<NLsocket> sent;
        for (NetPlayer* p = s_.remote_players.head; p != nullptr; p = p->next) {
          if (p->socket == NL_INVALID) continue;
          bool again = false;
          for (NLsocket s : sent) again = again || s == p->socket;
          if (again) continue;
          sent.push_back(p->socket);
          outgoing_.push_back(Write{p->socket, messages_.size() - 1});
        }
        return;
      }
      for (NetPlayer* p = s_.local_players.head; p != nullptr; p = p->next) {
        if (p->id == m.destination) {
          deliver(p, m);  // a player of this machine: straight into its queue
          return;
        }
      }
      for (NetPlayer* p = s_.remote_players.head; p != nullptr; p = p->next) {
        if (p->id == m.destination) {
          write_later(p->socket, m);
          return;
        }
      }
      return;
    }
    case kNetJoin: {
      if (m.destination != 0) return;
      uint8_t flag;
      char name[kNetNameBytes];
      if (!net_join_fields(m, &flag, name) || s_.next_player_id == INT32_MAX) return;
      const int32_t id = s_.next_player_id++;
      net_player_append(s_.remote_players, from, id, flag, name);
      write_later(from, make_net_message(kNetJoinAnswer, 0, id, 0));
      return;
    }
    case kNetLeave:
      if (m.destination != 0) return;
      for (NetPlayer* p = s_.remote_players.head; p != nullptr;) {
        NetPlayer* next = p->next;
        if (p->id == m.sender && p->socket == from) net_player_remove(s_.remote_players, p);
        p = next;
      }
      return;
    case kNetPlayerCount:
    case kNetPlayerIdByIndex:
    case kNetPlayerName:
    case kNetHello:
      if (m.destination == 0 && joined_through(m.sender, from) != nullptr) answer(m, from);
      return;
    default:
      return;
  }
}

void SessionThread::route() {
  lock();
  while (NetQueueNode* n = s_.inbox.head) {
    if (n->connection == kFromServer) {
      route_from_server(n->message);
    } else if (s_.is_server) {
      route_from_client(n->message, n->connection);
    }
    net_queue_remove(s_.inbox, n);
  }
  unlock();
}

void SessionThread::send_outgoing() {
  // Writes to clients: a peer that takes nothing within the deadline is
  // dropped with its players, and gets no further writes. A stop request
  // ends the writing, so that a reset waits for one deadline at most.
  std::vector<NLsocket> failed;
  for (const Write& o : outgoing_) {
    if (stop_requested()) break;
    bool gone = false;
    for (NLsocket f : failed) gone = gone || f == o.socket;
    if (gone) continue;
    if (net_write_message(o.socket, messages_[o.message]) == NL_INVALID) failed.push_back(o.socket);
  }
  outgoing_.clear();
  messages_.clear();
  for (NLsocket f : failed) drop_connection(f);
  for (const NetMessage& message : to_server_) {
    if (stop_requested()) break;
    s_.write_to_server(message);
  }
  to_server_.clear();
}

void SessionThread::end_server() {
  lock();
  s_.stop_request = 1;
  unlock();
  s_.close_sockets();
  std::puts("Cannot Accept connection");
}

void SessionThread::finish() {
  for (NLsocket c : connections_) nlClose(c);
  connections_.clear();
  if (group_ != NL_INVALID) nlGroupDestroy(group_);
  lock();
  net_queue_clear(s_.inbox);
  s_.stop_request = 1;
  s_.thread_running = 0;  // last: the stopping side may now free the session
  unlock();
}

void SessionThread::run() {
  std::printf("{ %s thread - UP\n", s_.is_server ? "server" : "client");
  std::fflush(stdout);
  group_ = nlGroupCreate();
  for (;;) {
    if (stop_requested()) break;
    send_joins();
    read_server_connection();
    if (s_.listen_socket != NL_INVALID) {
      if (!accept_one()) {
        end_server();
        break;
      }
      read_clients();
    }
    route();
    send_outgoing();
    for (NLsocket e : ended_) drop_connection(e);
    ended_.clear();
    nlThreadSleep(kPassSleepMs);
  }
  finish();
}

}  // namespace

void* net_session_thread(void* session) {
  SessionThread thread(*static_cast<NetSession*>(session));
  thread.run();
  return nullptr;
}
