// The session thread: the one reader of the session's sockets. Each pass of
// about 10 ms sends the joins of new local players, reads what has arrived,
// accepts and serves client connections on the hosting machine, and routes
// every message (one that goes to nobody is dropped).
//
// The server never waits on a client: what it sends goes to that connection's
// queue, and each pass writes what the socket takes without waiting.
//
// Room and holds. A message is routed only when every queue it goes to has
// room: a client's queue as net/session_holds.h rules (which also says when
// a receiver is held for, judged slow, or dropped), a local player's while
// it stays within kPlayerQueueBytes (1 MiB of what its messages cost; one
// with nothing queued always has room). A message that finds no room waits
// with the connection it came on: the sender is held. A held connection is
// read on: its requests are answered at once, ahead of what waits, in the
// order they came; its texts, joins and leaves wait behind the first, in
// order; once what waits costs 64 KiB it is read no further (then its
// requests wait too). So what one pass reads never passes anybody's bound.
//
// A connection whose peer has gone is seen within a pass even while it is read
// no further, once its system reports the end (a reset, or a close whose end
// has reached it), and one that went while what it sent still waits is dropped
// after kGoneGraceMs (1 s) at the latest: its players leave the count, its
// place is freed, and what it had sent that was not yet routed is dropped
// then. What stays a limit: a peer that closes in order while its own socket
// still holds texts for the server sends its end behind them, which cannot
// arrive while it is read no further; it is seen once its held texts move (or,
// on the host, once the host's player takes). A connection that has not
// greeted (the hello request of net_join, from a player that joined through
// it) within kGreetMs (5 s) of its accept is closed. While every place is
// taken a new connection takes the place of one that has not greeted: one
// from the address that has most such connections, of those one that has
// sent no whole message before one that has, and of those the one that has
// waited longest. The server accepts every pending connection each pass (64
// at most). So connections that never speak, or that come back at once when
// closed, cannot keep the session's places or keep a join waiting in the
// system's queue of connections; a greeted one stays, with or without
// players (measured: 300 peers that come back as fast as they are closed,
// silent, or sending part of a packet's header, or joining a player but
// never greeting from another address, let 5 of 5 honest joins in; 200
// connections a second closed as soon as made, 10 of 10, in 21 ms). What
// stays a limit: peers from the honest client's own address that join as it
// does and come back as fast as they are closed are its equals until it
// greets, and push it out first once the older ones have gone (300 such
// peers from 127.0.0.1: 0 of 5 joins).
//
// On a client, texts from the server wait for room in the players' queues in
// the same way (the connection is read no further meanwhile), except while a
// request waits for its answer: then what comes before the answer goes in
// past the bound, up to kPlayerReadOnBytes (256 KiB) past it for all the
// players together, whatever the requests (what an honest server can have
// on its way before an answer: its queue for the connection, its socket and
// the client's, 64 KiB each). Once that is used up and a text waits, no
// answer can come before the program takes messages, so requests answer 0
// at once; so does a request once the connection has gone. A client's
// players hold at most 1 MiB each plus 256 KiB in all: 100 players, 100 MiB
// plus 256 KiB. The server answers a connection's requests in the order they
// came, so a client drops the answer of a request that gave up (it comes
// before the next one's) and each answer goes to its own request.
//
// What the server sends to the host's own connection is handed over inside
// the process, never written to the socket, and what the host sends to its
// own server comes the same way (NetSession::host_texts, host_requests): the
// host's requests are answered next pass whatever it sends, and its texts
// are taken as its receivers have room, which slows its net_send.
//
// Who may say what: only the connection to the server gives join answers and
// replies, and texts for everybody; a client takes a reply only while a
// request of its type waits for one. On the server, a connection speaks only
// for the players that joined through it (texts, leaves and requests from
// other senders are dropped), and joins at most kMaxPlayersPerConnection
// players and kMaxHiddenPlayersPerConnection hidden ones (further joins are
// answered as refused). A text to a hidden request player is dropped, on the
// server and on every client, as one to an unknown id is.
//
// Memory for 100 connections: their queues 6.4 MB, what held connections
// wait with 6.4 MB, the packet each is reading (its block is as long as its
// header announces, up to 64 KiB: 6.4 MB), the system's buffers 12.8 MB;
// each local player 1 MiB (plus 256 KiB in all before answers on a client).
//
// What stays a limit: a client that fills its own socket while it is held
// cannot be answered until it moves (its requests answer 0 at the write
// deadline), and a program that stops taking while more than its player's
// bound arrives is dropped (on the host: holds its senders while full).
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/net_clock.h"
#include "net/net_session.h"
#include "net/session_holds.h"

namespace {

constexpr int kMaxConnections = 100;
// Packets read from one client connection in one pass, so that a flooding
// peer cannot hold the thread.
constexpr int kReadsPerPass = 16;
constexpr int kPassSleepMs = 10;
// What a held connection (its first message waits for room) may have read
// and not routed, charged by net_queue_node_cost: past it, it is read no
// further (its requests then wait too). 100 connections: 6.4 MB at most.
constexpr size_t kHeldBytes = 64 * 1024;
// Packets a client reads from its server connection in one pass at most.
constexpr int kServerReadsPerPass = 512;

// A client's queue is charged its wire bytes plus a charge for each
// packet's own records; 100 connections hold at most 6.4 MB (and 12.8 MB in
// the system's socket buffers, below), and a text for everybody is kept
// once for all the queues it is in.
constexpr size_t kPacketCharge = 64;
// A pass counts for this much of the thread's clock at most.
constexpr int64_t kLongestPassMs = 50;
// How long a connection whose peer has gone keeps what it sent waiting.
constexpr int64_t kGoneGraceMs = kNetWriteDeadlineMs;
// How long a connection may stay without greeting.
constexpr int64_t kGreetMs = 5000;
// Connections accepted in one pass at most.
constexpr int kAcceptsPerPass = 64;
// The buffers asked for each accepted connection: the system keeps up to
// twice this (64 KiB each way) for the socket, so that what the kernel holds
// for a peer stays as small as its queue: a peer that does not read would
// otherwise have megabytes in its send buffer before its queue starts to
// fill, and a held sender as much in its receive buffer.
constexpr NLint kSocketBufferBytes = 32 * 1024;

// A message's first length + 20 bytes, as it is written; one copy however
// many queues hold it.
using Wire = std::vector<uint8_t>;
using WireRef = std::shared_ptr<const Wire>;

struct Connection {
  NLsocket socket = NL_INVALID;
  // The host's own connection: what goes to it is routed at once as what
  // came from the server, and what the host sends comes from its lane.
  bool own = false;
  std::deque<WireRef> queue;
  size_t queued = 0;  // charged bytes of the queue
  NLint unsent = 0;   // bytes of a packet that has gone out in part
  // To be dropped at the end of the pass: a write failed, the bound was
  // passed, or it was silent too long.
  bool failed = false;
  ReceiverPace pace;
  bool busy = false;  // bytes waited after the last pass's writes
  int64_t accepted_ms = 0;  // the thread's clock when it was accepted
  bool greeted = false;     // it sent a hello request
  bool spoke = false;       // a whole message has been read from it
  int64_t gone_ms = 0;      // the clock when its peer was seen gone
  std::string address;      // its peer's address, without the port
  // Messages read from it that wait for room, oldest first: the first found
  // none, the others came behind it. Its requests are answered meanwhile.
  NetQueue held;
  bool gone = false;  // its peer has gone; dropped once nothing is held
  unsigned stamp = 0;  // the broadcast that was last queued to it

  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { net_queue_clear(held); }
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
  // Accepts one pending connection: kEnd when the server must end (the
  // listening socket failed), kNone when none is pending now.
  enum class Accept { kOne, kNone, kEnd };
  Accept accept_one();
  void read_clients();
  enum class Read { kMessage, kStop, kGone };
  // Reads and routes one packet: kStop when there is none (or a broken one)
  // or when it found no room and waits, kGone when the peer has gone.
  Read read_from_server(NLsocket socket);
  // The same for a client connection: what waits goes first, a held one is
  // read on for requests within its bound, and the host's own connection
  // takes from the host's lane. kMessage when anything was read or routed.
  Read read_from_client(Connection& c);
  // The joins and requests of the host's own commands.
  void serve_host_requests();
  // Whether a queue has room for `charge` more bytes (a full one that has
  // stopped holding always has); notes when it became full.
  bool has_room(Connection& c, size_t charge);
  // Once a pass: what a receiver has taken, whether it is to be dropped.
  void note_progress(Connection& c, int64_t pass_ms);
  // Connections whose peer has gone while they were read no further, or
  // that never greeted in time: dropped at the end of the pass.
  void look_for_ends();
  Connection* find(NLsocket socket);
  Connection* own_connection();
  bool is_own_connection(NLsocket accepted);
  // While every place is taken: the connection that gives its place up to a
  // new one, or null when every one has greeted.
  Connection* place_to_give_up();
  void drop_connection(NLsocket socket);
  // Under the mutex. False when the message found no room (nothing was
  // routed: it waits with its connection).
  bool route_from_server(const NetMessage& m);
  bool route_from_client(const NetMessage& m, NLsocket from);
  bool route_text_from_client(const NetMessage& m, NLsocket from);
  // This machine's players that a text from the server goes to.
  void local_targets(const NetMessage& m);
  // Whether every target has room; a player's within kPlayerQueueBytes.
  bool targets_have_room(const NetMessage& m);
  // Whether this machine's players, with `m` for its targets, hold at most
  // kPlayerReadOnBytes past their bound in all.
  bool read_on_has_room(const NetMessage& m);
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
  // What dropped or closed connections had used of their slow-hold budgets:
  // a new connection from the same address starts with it, and what those
  // that had been behind used counts in the session's slow holds.
  GoneReceivers gone_;
  // The session's slow holds this pass: what gone connections that had
  // been behind used within kSlowMemoryMs, plus the most that an open one
  // that is behind has used (those open at the same time hold together).
  int64_t behind_ms_ = 0;
  void count_slow_holds();
  std::vector<NetMessage> to_server_;
  // A message from the server that waits for room in a local player's queue.
  bool server_has_pending_ = false;
  NetMessage server_pending_;
  // Where the text being routed goes.
  std::vector<Connection*> to_connections_;
  std::vector<NetPlayer*> to_players_;
  unsigned broadcast_stamp_ = 0;
  // The thread's own clock at the start of this pass: real time, but a pass
  // counts for kLongestPassMs at most, so that a pause of this thread (a
  // busy machine) is never taken for a peer that takes nothing.
  int64_t clock_ms_ = 1;
  int64_t last_pass_ms_ = 0;
  int64_t progress_ms_ = 1;  // the clock when progress was last noted
  size_t passes_ = 0;
  NetMessage buffer_;
  NetMessage incoming_;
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

Connection* SessionThread::own_connection() {
  for (auto& c : connections_) {
    if (c->own) return c.get();
  }
  return nullptr;
}

bool SessionThread::has_room(Connection& c, size_t charge) {
  if (c.failed || c.queued + charge <= kQueueHoldBytes) return true;
  // One that has used its budget, or is behind while the session's slow
  // holds are used up, holds nobody.
  return !c.pace.holds(behind_ms_);
}

SessionThread::Read SessionThread::read_from_server(NLsocket socket) {
  if (server_has_pending_) {
    lock();
    const bool routed = route_from_server(server_pending_);
    unlock();
    if (!routed) return Read::kStop;
    server_has_pending_ = false;
    return Read::kMessage;
  }
  std::memset(&buffer_, 0, sizeof buffer_);
  const NLint got = nlRead(socket, &buffer_, sizeof buffer_);
  if (got == NL_INVALID) {
    const NLenum error = nlGetError();
    const bool gone = error == NL_SOCK_DISCONNECT || error == NL_MESSAGE_END || error == NL_INVALID_SOCKET;
    return gone ? Read::kGone : Read::kStop;
  }
  if (got == 0) return Read::kStop;
  if (!net_parse_packet(reinterpret_cast<const uint8_t*>(&buffer_), size_t(got), server_pending_)) return Read::kStop;
  lock();
  const bool routed = route_from_server(server_pending_);
  unlock();
  if (!routed) {
    server_has_pending_ = true;
    return Read::kStop;
  }
  return Read::kMessage;
}

SessionThread::Read SessionThread::read_from_client(Connection& c) {
  if (c.failed) return Read::kStop;
  if (c.own) {
    lock();
    NetQueueNode* n = s_.host_texts.head;
    const bool routed = n != nullptr && route_from_client(n->message, c.socket);
    if (routed) net_queue_remove(s_.host_texts, n);
    unlock();
    return routed ? Read::kMessage : Read::kStop;
  }
  // What waits goes first, in order; behind it the connection is read on
  // for its requests while what it holds stays within the bound.
  if (c.held.head != nullptr) {
    lock();
    const bool routed = route_from_client(c.held.head->message, c.socket);
    if (routed) net_queue_remove(c.held, c.held.head);
    unlock();
    if (routed) return Read::kMessage;
    if (c.held.bytes >= kHeldBytes) return Read::kStop;
  }
  if (c.gone) return c.held.head == nullptr ? Read::kGone : Read::kStop;
  std::memset(&buffer_, 0, sizeof buffer_);
  const NLint got = nlRead(c.socket, &buffer_, sizeof buffer_);
  if (got == NL_INVALID) {
    const NLenum error = nlGetError();
    if (error != NL_SOCK_DISCONNECT && error != NL_MESSAGE_END && error != NL_INVALID_SOCKET) return Read::kStop;
    // Gone: dropped once what it sent before has been routed (or its grace
    // has passed).
    c.gone = true;
    c.gone_ms = clock_ms_;
    return c.held.head == nullptr ? Read::kGone : Read::kStop;
  }
  if (got == 0) return Read::kStop;
  if (!net_parse_packet(reinterpret_cast<const uint8_t*>(&buffer_), size_t(got), incoming_)) return Read::kStop;
  c.spoke = true;
  lock();
  // A request is answered at once, ahead of what waits; anything else waits
  // behind it, in order.
  const bool is_request = incoming_.type > 99;
  if ((c.held.head != nullptr && !is_request) || !route_from_client(incoming_, c.socket)) {
    net_queue_append(c.held, incoming_);
  }
  unlock();
  return Read::kMessage;
}

void SessionThread::read_server_connection() {
  const NLsocket socket = s_.connection();
  if (socket == NL_INVALID) return;
  // Read while this machine's players have room: a player's queue bounds
  // what a pass can bring, and a client reading a few packets a pass would
  // be full, and hold its senders, long before its program is.
  Read read = Read::kMessage;
  for (int i = 0; i < kServerReadsPerPass && read == Read::kMessage; ++i) read = read_from_server(socket);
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

// The peer's address without its port ("" when it cannot be told).
std::string peer_address(NLsocket socket) {
  NLaddress far;
  char text[NL_MAX_STRING_LENGTH];
  if (nlGetRemoteAddr(socket, &far) != NL_TRUE || nlAddrToString(&far, text) == nullptr) return std::string();
  std::string address(text);
  const size_t colon = address.rfind(':');
  return colon == std::string::npos ? address : address.substr(0, colon);
}

bool transient_accept_error(NLint err) {
  return err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM || err == ECONNABORTED ||
         err == EPROTO || err == EPERM || err == EINTR;
}

// Whether the accepted connection comes from this machine's own connection
// socket: its far end is that socket's address.
bool SessionThread::is_own_connection(NLsocket accepted) {
  if (own_connection() != nullptr) return false;
  const NLsocket mine = s_.connection();
  NLaddress far, near;
  if (mine == NL_INVALID || nlGetRemoteAddr(accepted, &far) != NL_TRUE || nlGetLocalAddr(mine, &near) != NL_TRUE) {
    return false;
  }
  char far_text[NL_MAX_STRING_LENGTH], near_text[NL_MAX_STRING_LENGTH];
  return std::strcmp(nlAddrToString(&far, far_text), nlAddrToString(&near, near_text)) == 0;
}

Connection* SessionThread::place_to_give_up() {
  // Of the connections that have not greeted: one from the address that has
  // most of them, so that peers from one address cannot push out one from
  // another; of those, one that has sent no whole message before one that
  // has (an honest client sends its join at once), so that connections that
  // come back without a word cannot push out one that speaks; and of those
  // the one that has waited longest.
  std::map<std::string, int> waiting;
  for (const auto& c : connections_) {
    if (!c->own && !c->greeted && !c->failed) ++waiting[c->address];
  }
  Connection* pick = nullptr;
  int pick_waiting = 0;
  for (const auto& c : connections_) {
    if (c->own || c->greeted || c->failed) continue;
    const int n = waiting[c->address];
    const bool better = pick == nullptr || n > pick_waiting ||
                        (n == pick_waiting && (c->spoke != pick->spoke ? !c->spoke : c->accepted_ms < pick->accepted_ms));
    if (better) {
      pick = c.get();
      pick_waiting = n;
    }
  }
  return pick;
}

SessionThread::Accept SessionThread::accept_one() {
  const NLsocket accepted = nlAcceptConnection(s_.listen_socket);
  if (accepted != NL_INVALID) {
    if (int(connections_.size()) >= kMaxConnections) {
      if (Connection* mute = place_to_give_up()) drop_connection(mute->socket);
    }
    if (int(connections_.size()) >= kMaxConnections || nlGroupAddSocket(group_, accepted) != NL_TRUE) {
      nlClose(accepted);
    } else {
      auto c = std::make_unique<Connection>();
      c->socket = accepted;
      c->own = is_own_connection(accepted);
      c->accepted_ms = clock_ms_;
      c->address = peer_address(accepted);
      c->pace = ReceiverPace(gone_.carried(c->address, clock_ms_));
      nlSetSocketBuffers(accepted, kSocketBufferBytes, kSocketBufferBytes);
      connections_.push_back(std::move(c));
    }
    return Accept::kOne;
  }
  const NLenum error = nlGetError();
  if (error == NL_NOT_LISTEN || error == NL_INVALID_SOCKET) return Accept::kEnd;
  if (error == NL_SYSTEM_ERROR && !transient_accept_error(nlGetSystemError())) return Accept::kEnd;
  return Accept::kNone;
}

void SessionThread::drop_connection(NLsocket socket) {
  bool known = false;
  for (size_t i = 0; i < connections_.size(); ++i) {
    if (connections_[i]->socket == socket) {
      const Connection& c = *connections_[i];
      if (!c.own) gone_.note(c.address, c.pace, clock_ms_);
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
  unlock();
}

void SessionThread::count_slow_holds() {
  int64_t open = 0;
  for (const auto& c : connections_) {
    if (!c->own && c->pace.behind()) open = std::max(open, c->pace.slow_hold_ms());
  }
  behind_ms_ = gone_.behind_ms(clock_ms_) + open;
}

void SessionThread::serve_host_requests() {
  Connection* own = own_connection();
  if (own == nullptr) return;  // until the host's own connection is accepted
  lock();
  while (NetQueueNode* n = s_.host_requests.head) {
    route_from_client(n->message, own->socket);
    net_queue_remove(s_.host_requests, n);
  }
  unlock();
}

void SessionThread::read_clients() {
  const NLint ready = nlPollGroup(group_, NL_READ_STATUS, ready_, kMaxConnections, 0);
  lock();
  const bool host_sends = s_.host_texts.count > 0;
  unlock();
  // The connections with something to read (a packet, a message waiting
  // for room, the host's lane), one message each in turn, starting with
  // another one each pass, so that senders share the room in the queues
  // they send to.
  std::vector<Connection*> reading;
  Connection* own = nullptr;
  for (auto& c : connections_) {
    bool is_ready = c->held.head != nullptr || c->gone || (c->own && host_sends);
    for (NLint i = 0; i < ready && !is_ready; ++i) is_ready = ready_[i] == c->socket;
    if (is_ready) reading.push_back(c.get());
    if (c->own) own = c.get();
  }
  if (!reading.empty()) {
    std::rotate(reading.begin(), reading.begin() + std::ptrdiff_t(passes_ % reading.size()), reading.end());
  }
  for (int round = 0; round < kReadsPerPass && !reading.empty(); ++round) {
    for (size_t i = 0; i < reading.size();) {
      const Read read = read_from_client(*reading[i]);
      if (read == Read::kGone) ended_.push_back(reading[i]->socket);
      if (read == Read::kMessage) {
        ++i;
      } else {
        reading.erase(reading.begin() + std::ptrdiff_t(i));
      }
    }
  }
  // The host's own texts go on past the per-pass cap while their receivers
  // have room.
  if (own != nullptr) {
    for (int i = 0; i < kHostLaneMessages && read_from_client(*own) == Read::kMessage; ++i) {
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

void SessionThread::local_targets(const NetMessage& m) {
  if (m.destination == -1) {
    // For everybody: each of this machine's players but the sender.
    for (NetPlayer* p = s_.local_players.head; p != nullptr; p = p->next) {
      if (p->flag == 0 && p->id >= 0 && p->id != m.sender) to_players_.push_back(p);
    }
    return;
  }
  // A hidden request player takes no texts: one for it is dropped as one
  // for an unknown id is.
  for (NetPlayer* p = s_.local_players.head; p != nullptr; p = p->next) {
    if (p->id == m.destination) {
      if (p->flag == 0) to_players_.push_back(p);
      return;
    }
  }
}

bool SessionThread::targets_have_room(const NetMessage& m) {
  const size_t charge = size_t(m.length) + kNetWireOverhead + kPacketCharge;
  bool room = true;
  // Every full receiver is asked, so that each one that holds the sender
  // counts the hold against its own budget.
  for (Connection* c : to_connections_) room = has_room(*c, charge) && room;
  const size_t cost = net_queue_node_cost(m.length);
  for (NetPlayer* p : to_players_) {
    room = room && (p->messages.count == 0 || p->messages.bytes + cost <= kPlayerQueueBytes);
  }
  return room;
}

namespace {

size_t past_bound(size_t bytes) { return bytes > kPlayerQueueBytes ? bytes - kPlayerQueueBytes : 0; }

}  // namespace

bool SessionThread::read_on_has_room(const NetMessage& m) {
  size_t past = 0;
  for (NetPlayer* p = s_.local_players.head; p != nullptr; p = p->next) past += past_bound(p->messages.bytes);
  const size_t cost = net_queue_node_cost(m.length);
  for (NetPlayer* p : to_players_) past += past_bound(p->messages.bytes + cost) - past_bound(p->messages.bytes);
  return past <= kPlayerReadOnBytes;
}

// Under the mutex: a message that came from the server.
bool SessionThread::route_from_server(const NetMessage& m) {
  if (m.type == kNetText) {
    to_connections_.clear();
    to_players_.clear();
    local_targets(m);
    if (!targets_have_room(m)) {
      // While a request waits for its answer, which may come behind texts
      // for a full player, they go in past the bound, within what the
      // players may hold past it in all; once that is used up no answer
      // can come until the program takes messages.
      const bool read_on = read_on_has_room(m);
      s_.answers_blocked = read_on ? 0 : 1;
      if (!read_on || s_.awaiting_reply == 0 || s_.replies.count != 0) return false;
    }
    s_.answers_blocked = 0;
    for (NetPlayer* p : to_players_) deliver(p, m);
    return true;
  }
  if (m.sender != 0) return true;
  if (m.type > 99) {
    // The server answers requests in the order they came: the answer of a
    // request that gave up comes before the waiting one's and is dropped.
    if (s_.unanswered_count > 0 && m.type == s_.unanswered_types[0]) {
      --s_.unanswered_count;
      std::memmove(s_.unanswered_types, s_.unanswered_types + 1, size_t(s_.unanswered_count));
      return true;
    }
    // Only the answer a waiting request asks for, and one at most: replies
    // nobody asked for cost nothing.
    if (s_.awaiting_reply != 0 && m.type == s_.awaiting_type && s_.replies.count == 0) {
      net_queue_append(s_.replies, m);
    }
    return true;
  }
  if (m.type != kNetJoinAnswer || (m.destination < 0 && m.destination != kJoinRefused)) return true;
  const bool refused = m.destination == kJoinRefused;
  // Joins went out in list order and are answered in that order.
  for (NetPlayer* p = s_.local_players.head; p != nullptr; p = p->next) {
    if (p->join_sent == 0) continue;
    if (p->id == kPlayerJoinSent) {
      if (refused) {
        // No id: its command gives up at once, and the player is never sent
        // again (nor waits for an answer).
        p->join_sent = 0;
        p->id = kPlayerRefused;
      } else {
        p->id = m.destination;
      }
      return true;
    }
    if (p->id == kPlayerAbandoned) {
      // Its asker gave up: the server forgets the id again.
      if (!refused) to_server_.push_back(make_net_message(kNetLeave, 0, 0, m.destination));
      net_player_remove(s_.local_players, p);
      return true;
    }
  }
  return true;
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
    route_from_server(m);  // answers only: texts for the host's players go straight to them
    return;
  }
  if (to.failed) return;
  if (wire == nullptr) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&m);
    wire = std::make_shared<const Wire>(bytes, bytes + m.length + kNetWireOverhead);
  }
  to.queue.push_back(wire);
  to.queued += wire->size() + kPacketCharge;
}

void SessionThread::write_later(NLsocket to, const NetMessage& m) {
  WireRef wire;
  if (Connection* c = find(to)) send_to(*c, m, wire);
}

// Under the mutex, on the server: a text from a client connection, routed
// only when all its receivers have room.
bool SessionThread::route_text_from_client(const NetMessage& m, NLsocket from) {
  if (joined_through(m.sender, from) == nullptr) return true;
  to_connections_.clear();
  to_players_.clear();
  if (m.destination == -1) {
    // One write for each connection; every machine hands it to its players.
    ++broadcast_stamp_;
    for (NetPlayer* p = s_.remote_players.head; p != nullptr; p = p->next) {
      if (p->socket == NL_INVALID) continue;
      Connection* c = find(p->socket);
      if (c == nullptr || c->stamp == broadcast_stamp_) continue;
      c->stamp = broadcast_stamp_;
      if (c->own) {
        local_targets(m);
      } else {
        to_connections_.push_back(c);
      }
    }
  } else {
    local_targets(m);  // a player of this machine: straight into its queue
    for (NetPlayer* p = s_.remote_players.head; p != nullptr && to_players_.empty(); p = p->next) {
      if (p->id != m.destination) continue;
      Connection* c = p->flag == 0 ? find(p->socket) : nullptr;  // none for a hidden player
      if (c != nullptr && !c->own) to_connections_.push_back(c);
      break;
    }
  }
  if (!targets_have_room(m)) return false;
  WireRef wire;
  for (Connection* c : to_connections_) send_to(*c, m, wire);
  for (NetPlayer* p : to_players_) deliver(p, m);
  return true;
}

// Under the mutex, on the server: a message from a client connection.
bool SessionThread::route_from_client(const NetMessage& m, NLsocket from) {
  switch (m.type) {
    case kNetText:
      return route_text_from_client(m, from);
    case kNetJoin: {
      if (m.destination != 0) return true;
      uint8_t flag;
      char name[kNetNameBytes];
      // A join the server cannot serve (no id left, or the connection has all
      // the players it may have of that kind) is answered as refused, so that
      // the client's later joins keep their answers; one too short to be a
      // join is no join and gets none.
      if (!net_join_fields(m, &flag, name)) return true;
      bool served = s_.next_player_id != INT32_MAX;
      int32_t of_kind = 0;
      for (NetPlayer* p = s_.remote_players.head; p != nullptr && served; p = p->next) {
        if (p->socket == from && (p->flag == 0) == (flag == 0)) ++of_kind;
      }
      served = served && of_kind < (flag == 0 ? kMaxPlayersPerConnection : kMaxHiddenPlayersPerConnection);
      if (!served) {
        write_later(from, make_net_message(kNetJoinAnswer, 0, kJoinRefused, 0));
        return true;
      }
      const int32_t id = s_.next_player_id++;
      net_player_append(s_.remote_players, from, id, flag, name);
      write_later(from, make_net_message(kNetJoinAnswer, 0, id, 0));
      return true;
    }
    case kNetLeave:
      if (m.destination != 0) return true;
      for (NetPlayer* p = s_.remote_players.head; p != nullptr;) {
        NetPlayer* next = p->next;
        if (p->id == m.sender && p->socket == from) net_player_remove(s_.remote_players, p);
        p = next;
      }
      return true;
    case kNetPlayerCount:
    case kNetPlayerIdByIndex:
    case kNetPlayerName:
    case kNetHello:
      // A hello from a player that joined through it greets: it speaks the
      // session's protocol.
      if (m.type == kNetHello && m.destination == 0 && joined_through(m.sender, from) != nullptr) {
        if (Connection* c = find(from)) c->greeted = true;
      }
      if (m.destination == 0 && joined_through(m.sender, from) != nullptr) answer(m, from);
      return true;
    default:
      return true;
  }
}

void SessionThread::write_queue(Connection& c) {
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
  }
  c.unsent = nlFlush(c.socket);
  if (c.unsent == NL_INVALID) {
    c.failed = true;
    return;
  }
  // What it still has not taken after the writes: only a queue that stopped
  // holding its senders can be past the bound.
  if (c.queued > kQueueBoundBytes) c.failed = true;
}

void SessionThread::note_progress(Connection& c, int64_t pass_ms) {
  NLulong delivered = 0, undelivered = 0;
  if (nlGetDelivered(c.socket, &delivered, &undelivered) != NL_TRUE) return;
  if (!c.pace.note(delivered, c.busy, pass_ms, clock_ms_)) c.failed = true;
}

void SessionThread::look_for_ends() {
  for (auto& c : connections_) {
    if (c->own || c->failed) continue;
    if (!c->greeted && clock_ms_ - c->accepted_ms >= kGreetMs) {
      c->failed = true;  // it never said hello
      continue;
    }
    if (!c->gone && c->held.bytes >= kHeldBytes && nlPeerHasEnded(c->socket) == NL_TRUE) {
      // Read no further, but gone: nothing it sent after what waits can
      // still be routed.
      c->gone = true;
      c->gone_ms = clock_ms_;
    }
    if (c->gone && c->held.head != nullptr && clock_ms_ - c->gone_ms >= kGoneGraceMs) {
      ended_.push_back(c->socket);  // with what still waits
    }
  }
}

void SessionThread::send_outgoing() {
  // A stop request ends the writing, so that a reset never waits on peers.
  const int64_t pass_ms = clock_ms_ - progress_ms_;
  progress_ms_ = clock_ms_;
  for (auto& c : connections_) {
    if (c->own || c->failed) continue;
    if (!c->queue.empty() || c->unsent != 0) {
      if (stop_requested()) break;
      write_queue(*c);
    }
    note_progress(*c, pass_ms);
    c->busy = !c->queue.empty() || c->unsent > 0;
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
      // Every pending connection, up to kAcceptsPerPass: one a pass let a
      // queue of connections that never greet keep a join waiting past its
      // deadline.
      Accept accepted = Accept::kOne;
      for (int i = 0; i < kAcceptsPerPass && accepted == Accept::kOne; ++i) accepted = accept_one();
      if (accepted == Accept::kEnd) {
        end_server();
        break;
      }
      count_slow_holds();
      serve_host_requests();
      read_clients();
      look_for_ends();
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
