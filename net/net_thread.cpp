// The session thread: the one reader of the session's sockets. Each pass of
// about 10 ms sends the joins of new local players, reads what has arrived,
// accepts and serves client connections on the hosting machine, and routes
// every message; what nobody takes within its pass is dropped.
//
// The server never waits on a client: what it sends goes to that connection's
// queue, and each pass writes what the socket takes without waiting. A client
// whose queue passes its bound, or that takes no byte for a second while it
// has some waiting, is dropped with its players. A connection whose last
// message went to a queue that is full is not read until that queue has
// room, so a fast sender is slowed to the pace of its slowest receiver (one
// that stays behind for half a second holds nobody, and soon passes its
// bound). What the server sends to the host's own connection is handed over
// inside the process, never written to the socket, so no flood can cost the
// host its players.
//
// Who may say what: only the connection to the server gives join answers and
// replies, and texts for everybody; on the server, a connection speaks only
// for the players that joined through it (texts, leaves and requests from
// other senders are dropped).
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "net/net_clock.h"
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

// A client's queue, in wire bytes plus a charge for each packet's own
// records. Past the hold mark its senders are not read; past the bound it is
// dropped. Held senders add about one message each, so the bound is met only
// by a peer that does not keep up. 100 connections hold at most 6.4 MB, and
// a text for everybody is kept once for all the queues it is in.
constexpr size_t kQueueHoldBytes = 32 * 1024;
constexpr size_t kQueueBoundBytes = 64 * 1024;
constexpr size_t kPacketCharge = 64;
// A receiver whose queue stays past the hold mark this long holds its
// senders no more: their texts go on into its queue, and a receiver that
// does not catch up passes the bound. Well within the second a sender's own
// write waits.
constexpr int kHoldMs = 500;
constexpr int64_t kLongestPassMs = 50;

// A message's first length + 20 bytes, as it is written; one copy however
// many queues hold it.
using Wire = std::vector<uint8_t>;
using WireRef = std::shared_ptr<const Wire>;

struct Connection {
  NLsocket socket = NL_INVALID;
  // The host's own connection: what goes to it is routed at once as what
  // came from the server.
  bool own = false;
  std::deque<WireRef> queue;
  size_t queued = 0;  // charged bytes of the queue
  NLint unsent = 0;   // bytes of a packet that has gone out in part
  // When it last took bytes, or got something to write while it had nothing.
  int64_t waiting_since = 0;
  // To be dropped at the end of the pass: a write failed, the bound was
  // passed, or it took nothing for the write deadline.
  bool failed = false;
  // Where its last message went: to everybody, or to this connection.
  bool broadcasts = false;
  NLsocket sent_to = NL_INVALID;
  int64_t past_hold_since = 0;  // 0 while the queue is below the hold mark
  unsigned stamp = 0;  // the broadcast that was last queued to it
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
  enum class Read { kMessage, kStop, kGone };
  // Reads one packet from `socket`, recorded as having come on `connection`
  // and routed at once: kStop when there is none (or a broken one) or while
  // `from` (a client connection, or null) is held, kGone when the peer has
  // gone.
  Read read_one(NLsocket socket, NLsocket connection, Connection* from);
  // Whether the connection is not to be read now: it is failing, or its
  // last message went to a queue that is past the hold mark (for less than
  // kHoldMs).
  bool held(const Connection& c) const;
  // Notes when a queue went past the hold mark.
  void queued_changed(Connection& c);
  Connection* find(NLsocket socket);
  bool is_own_connection(NLsocket accepted);
  void drop_connection(NLsocket socket);
  void route();
  void route_from_server(const NetMessage& m);
  void route_from_client(const NetMessage& m, NLsocket from);
  void deliver(NetPlayer* player, const NetMessage& m);
  NetPlayer* joined_through(int32_t id, NLsocket connection);
  void answer(const NetMessage& request, NLsocket to);
  // Sends `m` to a client connection: handed over when it is the host's own,
  // else queued (`wire` is made once and shared by the queues).
  void send_to(Connection& to, const NetMessage& m, WireRef& wire);
  void write_later(NLsocket to, const NetMessage& m);
  // Writes what each client's socket takes now, then the thread's own
  // messages to the server; drops the connections that failed.
  void send_outgoing();
  void write_queue(Connection& c);
  void end_server();
  void finish();

  NetSession& s_;
  NLint group_ = NL_INVALID;
  std::vector<std::unique_ptr<Connection>> connections_;
  // Connections whose peer has gone, dropped once what they sent before is
  // routed: a last text still arrives, a last join makes no lasting player.
  std::vector<NLsocket> ended_;
  std::vector<NetMessage> to_server_;
  // The client connection whose message is being routed (null for others).
  Connection* source_ = nullptr;
  unsigned broadcast_stamp_ = 0;
  // The thread's own clock at the start of this pass: real time, but a pass
  // counts for kLongestPassMs at most, so that a pause of this thread (a
  // busy machine) is never taken for a peer that takes nothing.
  int64_t clock_ms_ = 1;
  int64_t last_pass_ms_ = 0;
  size_t passes_ = 0;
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
  s_.flush_to_server();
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
      const NLint sent = s_.write_to_server_now(join);
      lock();
      if (sent == 0) {
        // No room now: sent again next pass, before any later player's.
        p->join_sent = 0;
        break;
      }
      // A join that never went out gets no answer: it waits for none (and
      // is not sent again).
      if (sent == NL_INVALID) p->join_sent = 0;
      if (p->id == kPlayerWaiting) p->id = kPlayerJoinSent;
      next = p->next;  // players may have been added meanwhile
    }
    p = next;
  }
  unlock();
}

Connection* SessionThread::find(NLsocket socket) {
  for (auto& c : connections_) {
    if (c->socket == socket) return c.get();
  }
  return nullptr;
}

bool SessionThread::held(const Connection& c) const {
  if (c.failed) return true;
  for (const auto& to : connections_) {
    if (to->failed || to->past_hold_since == 0 || clock_ms_ - to->past_hold_since >= kHoldMs) continue;
    if (c.broadcasts || to->socket == c.sent_to) return true;
  }
  return false;
}

void SessionThread::queued_changed(Connection& c) {
  if (c.queued < kQueueHoldBytes) {
    c.past_hold_since = 0;
  } else if (c.past_hold_since == 0) {
    c.past_hold_since = clock_ms_;
  }
}

SessionThread::Read SessionThread::read_one(NLsocket socket, NLsocket connection, Connection* from) {
  if (from != nullptr && held(*from)) return Read::kStop;
  std::memset(&buffer_, 0, sizeof buffer_);
  const NLint got = nlRead(socket, &buffer_, sizeof buffer_);
  if (got == NL_INVALID) {
    const NLenum error = nlGetError();
    const bool gone = error == NL_SOCK_DISCONNECT || error == NL_MESSAGE_END || error == NL_INVALID_SOCKET;
    return gone ? Read::kGone : Read::kStop;
  }
  if (got == 0) return Read::kStop;
  NetMessage message;
  if (!net_parse_packet(reinterpret_cast<const uint8_t*>(&buffer_), size_t(got), message)) return Read::kStop;
  lock();
  net_queue_append(s_.inbox, message, connection);
  route();
  unlock();
  return Read::kMessage;
}

void SessionThread::read_server_connection() {
  const NLsocket socket = s_.connection();
  if (socket == NL_INVALID) return;
  Read read = Read::kMessage;
  for (int i = 0; i < kReadsPerPass && read == Read::kMessage; ++i) read = read_one(socket, kFromServer, nullptr);
  if (read != Read::kGone) return;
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

// Whether the accepted connection comes from this machine's own connection
// socket: its far end is that socket's address.
bool SessionThread::is_own_connection(NLsocket accepted) {
  for (const auto& c : connections_) {
    if (c->own) return false;
  }
  const NLsocket mine = s_.connection();
  NLaddress far, near;
  if (mine == NL_INVALID || nlGetRemoteAddr(accepted, &far) != NL_TRUE || nlGetLocalAddr(mine, &near) != NL_TRUE) {
    return false;
  }
  char far_text[NL_MAX_STRING_LENGTH], near_text[NL_MAX_STRING_LENGTH];
  return std::strcmp(nlAddrToString(&far, far_text), nlAddrToString(&near, near_text)) == 0;
}

bool SessionThread::accept_one() {
  const NLsocket accepted = nlAcceptConnection(s_.listen_socket);
  if (accepted != NL_INVALID) {
    if (int(connections_.size()) >= kMaxConnections || nlGroupAddSocket(group_, accepted) != NL_TRUE) {
      nlClose(accepted);
    } else {
      auto c = std::make_unique<Connection>();
      c->socket = accepted;
      c->own = is_own_connection(accepted);
      connections_.push_back(std::move(c));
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
    if (connections_[i]->socket == socket) {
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
  if (ready <= 0) return;
  // One packet from each in turn, starting with another one each pass, so
  // that senders share the room in the queues they send to.
  std::vector<NLsocket> reading(ready_, ready_ + ready);
  std::rotate(reading.begin(), reading.begin() + std::ptrdiff_t(passes_ % reading.size()), reading.end());
  for (int round = 0; round < kReadsPerPass && !reading.empty(); ++round) {
    for (size_t i = 0; i < reading.size();) {
      Connection* from = find(reading[i]);
      const Read read = from == nullptr ? Read::kStop : read_one(reading[i], reading[i], from);
      if (read == Read::kGone) ended_.push_back(reading[i]);
      if (read == Read::kMessage) {
        ++i;
      } else {
        reading.erase(reading.begin() + std::ptrdiff_t(i));
      }
    }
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

void SessionThread::send_to(Connection& to, const NetMessage& m, WireRef& wire) {
  if (to.own) {
    route_from_server(m);
    return;
  }
  if (to.failed) return;
  if (wire == nullptr) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&m);
    wire = std::make_shared<const Wire>(bytes, bytes + m.length + kNetWireOverhead);
  }
  const size_t charge = wire->size() + kPacketCharge;
  if (to.queued + charge > kQueueBoundBytes) {
    to.failed = true;  // dropped at the end of the pass
    return;
  }
  if (to.queue.empty() && to.unsent == 0) to.waiting_since = clock_ms_;
  to.queue.push_back(wire);
  to.queued += charge;
  queued_changed(to);
  if (source_ != nullptr) source_->sent_to = to.socket;
}

void SessionThread::write_later(NLsocket to, const NetMessage& m) {
  WireRef wire;
  if (Connection* c = find(to)) send_to(*c, m, wire);
}

// Under the mutex, on the server: a message from a client connection.
void SessionThread::route_from_client(const NetMessage& m, NLsocket from) {
  switch (m.type) {
    case kNetText: {
      if (joined_through(m.sender, from) == nullptr) return;
      if (m.destination == -1) {
        // One write for each connection; every machine hands it to its players.
        if (source_ != nullptr) source_->broadcasts = true;
        WireRef wire;
        ++broadcast_stamp_;
        for (NetPlayer* p = s_.remote_players.head; p != nullptr; p = p->next) {
          if (p->socket == NL_INVALID) continue;
          Connection* c = find(p->socket);
          if (c == nullptr || c->stamp == broadcast_stamp_) continue;
          c->stamp = broadcast_stamp_;
          send_to(*c, m, wire);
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

// Under the mutex.
void SessionThread::route() {
  while (NetQueueNode* n = s_.inbox.head) {
    if (n->connection == kFromServer) {
      route_from_server(n->message);
    } else if (s_.is_server) {
      source_ = find(n->connection);
      if (source_ != nullptr) {
        source_->broadcasts = false;
        source_->sent_to = NL_INVALID;
      }
      route_from_client(n->message, n->connection);
      source_ = nullptr;
    }
    net_queue_remove(s_.inbox, n);
  }
}

void SessionThread::write_queue(Connection& c) {
  const NLint unsent_before = c.unsent;
  bool took = false;
  while (!c.queue.empty()) {
    const Wire& next = *c.queue.front();
    const NLint got = nlWriteNoWait(c.socket, next.data(), NLint(next.size()));
    if (got == NL_INVALID) {
      c.failed = true;
      return;
    }
    if (got == 0) break;
    c.queued -= next.size() + kPacketCharge;
    c.queue.pop_front();
    took = true;
  }
  queued_changed(c);
  c.unsent = nlFlush(c.socket);
  if (c.unsent == NL_INVALID) {
    c.failed = true;
    return;
  }
  if (took || c.unsent < unsent_before) {
    c.waiting_since = clock_ms_;
  } else if (clock_ms_ - c.waiting_since >= kNetWriteDeadlineMs) {
    c.failed = true;  // a peer that takes nothing
  }
}

void SessionThread::send_outgoing() {
  // A stop request ends the writing, so that a reset never waits on peers.
  for (auto& c : connections_) {
    if (c->failed || (c->queue.empty() && c->unsent == 0)) continue;
    if (stop_requested()) break;
    write_queue(*c);
  }
  std::vector<NLsocket> failed;
  for (const auto& c : connections_) {
    if (c->failed) failed.push_back(c->socket);
  }
  for (NLsocket f : failed) drop_connection(f);
  // The thread's own messages to the server, in order, as the socket takes
  // them; the rest next pass.
  size_t written = 0;
  while (written < to_server_.size() && s_.write_to_server_now(to_server_[written]) != 0) ++written;
  to_server_.erase(to_server_.begin(), to_server_.begin() + std::ptrdiff_t(written));
}

void SessionThread::end_server() {
  lock();
  s_.stop_request = 1;
  unlock();
  s_.close_sockets();
  std::puts("Cannot Accept connection");
}

void SessionThread::finish() {
  for (const auto& c : connections_) nlClose(c->socket);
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
    const int64_t now = net_now_ms();
    if (last_pass_ms_ != 0) clock_ms_ += std::min<int64_t>(now - last_pass_ms_, kLongestPassMs);
    last_pass_ms_ = now;
    ++passes_;
    send_joins();
    read_server_connection();
    if (s_.listen_socket != NL_INVALID) {
      if (!accept_one()) {
        end_server();
        break;
      }
      read_clients();
    }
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
