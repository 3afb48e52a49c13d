/*
 * Helpers for running network sessions against real loopback sockets with bounded waits. Ports are
 * reserved by holding a bound socket, then a session hosts on one or joins through the ordinary
 * commands. The other route speaks the protocol by hand: a NetMessage is built, cut to its wire
 * bytes, prefixed with a length and written to a plain socket, and received bytes gather in a
 * pending buffer until a whole frame can be parsed. On top of that sit load tools that flood, read
 * at a set rate and check numbered texts for order, plus forked child processes driven through
 * pipes.
 */
#include "loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "net/net_commands.h"

namespace loopback {

namespace {

sockaddr_in loopback_address(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

// Deadlines use the steady clock, so a change of the wall clock cannot stretch or cut a wait.
int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// The socket is bound but never listens, so a connect to the held port is refused while nobody
// else listens there. Port 0 in the bind lets the system choose, and getsockname then overwrites
// the address with the chosen port.
HeldPort::HeldPort(Use use) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  // Without SO_REUSEADDR no other socket may bind the port; with it, only
  // sockets that set it too (as the session's listener does) and name the
  // port. Sockets that let the system choose a port never get this one.
  const int on = 1;
  if (use == kForHosting) setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t size = sizeof a;
  if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  port_ = ntohs(a.sin_port);
}

HeldPort::~HeldPort() {
  if (fd_ >= 0) ::close(fd_);
}

// The port stays held while net_host binds it, so the system cannot hand it to another socket in
// between. The hold ends on return, when the session has its own listener. Returns 0 after five
// failed attempts.
uint16_t host_on_free_port(NetSession* session) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    const HeldPort held(HeldPort::kForHosting);
    if (held.port() == 0) continue;
    if (net_host(BasicString(int(held.port())), session) == 1.0) return held.port();
  }
  return 0;
}

// A failed player creation is retried on the same connection up to four times before the whole
// join is repeated. Creation reports failure as a text that atoi turns into a number not above 0,
// such as "-1".
int32_t join_with_player(NetSession* session, uint16_t port, const char* name) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (net_join("127.0.0.1", BasicString(int(port)), session) != 1.0) continue;
    for (int again = 0; again < 4; ++again) {
      const int32_t id = int32_t(std::atoi(net_create_player(name, session).c_str()));
      if (id > 0) return id;
    }
  }
  return -1;
}

// With an even number of samples this is the upper of the two middle ones: 1, 2, 3, 4 gives index
// 2, so 3.
int64_t Latencies::median() const {
  if (ms_.empty()) return 0;
  std::vector<int64_t> sorted = ms_;
  std::sort(sorted.begin(), sorted.end());
  return sorted[sorted.size() / 2];
}

int64_t Latencies::worst() const { return ms_.empty() ? 0 : *std::max_element(ms_.begin(), ms_.end()); }

// The condition is tested before the deadline, so it runs at least once even with ms at 0. A slow
// condition can overrun the limit, because time is only checked between calls.
bool eventually(const std::function<bool()>& done, int ms) {
  const int64_t give_up = now_ms() + ms;
  for (;;) {
    if (done()) return true;
    if (now_ms() >= give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Measures how long nlWrite blocks before it gives up on a peer that does not read. Early writes
// are absorbed by the socket buffers; the loop stops at the first one that returns 0 or less, and
// that one's duration is the result. Without a listener the result is 0.
int64_t one_write_deadline_ms() {
  const NLsocket listener = nlOpen(0, NL_TCP_PACKETS);
  if (listener == NL_INVALID || nlListen(listener) != NL_TRUE) return 0;
  NLaddress own;
  nlGetLocalAddr(listener, &own);
  // Asking for a one-byte receive buffer gets the system's minimum, so the connection fills up
  // after fewer writes.
  RawPeer sloth(nlGetPortFromAddr(&own), 1);  // never reads
  NLsocket accepted = NL_INVALID;
  eventually([&] { return (accepted = nlAcceptConnection(listener)) != NL_INVALID; });
  int64_t last_ms = 0;
  const std::string big(60000, 'b');
  for (int i = 0; i < 2000 && accepted != NL_INVALID; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const NLint got = nlWrite(accepted, big.data(), NLint(big.size()));
    last_ms = elapsed_ms(start);
    if (got <= 0) break;
  }
  nlClose(accepted);
  nlClose(listener);
  return last_ms;
}

int64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

// A partial write counts as failure and is not continued.
bool put(int fd, const void* data, size_t n) { return write(fd, data, n) == ssize_t(n); }

// The limit covers all n bytes together, not each read, since a pipe may deliver them in pieces.
// On false, bytes already read are gone from the descriptor.
bool take(int fd, void* data, size_t n, int ms) {
  uint8_t* at = static_cast<uint8_t*>(data);
  const auto start = std::chrono::steady_clock::now();
  while (n > 0) {
    const int64_t left = ms - elapsed_ms(start);
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, int(left)) <= 0) return false;
    const ssize_t got = read(fd, at, n);
    if (got <= 0) return false;
    at += got;
    n -= size_t(got);
  }
  return true;
}

// WNOHANG makes waitpid return 0 while the child still runs. A child over the limit is killed and
// then waited for once more, so that no zombie remains.
bool child_ended_well(int pid, int ms) {
  int status = 0;
  const auto start = std::chrono::steady_clock::now();
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (elapsed_ms(start) > ms) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The length prefix is little-endian and does not count itself: 300 bytes (0x012C) give 2C 01 00
// 00 before the data.
std::string frame(const std::string& bytes) {
  std::string framed(4, '\0');
  const uint32_t n = uint32_t(bytes.size());
  for (int i = 0; i < 4; ++i) framed[size_t(i)] = char(uint8_t(n >> (8 * i)));
  return framed + bytes;
}

// Relies on the struct's memory layout being the wire layout. The length plus the overhead must
// not exceed the size of NetMessage, or the copy reads past it.
std::string wire(const NetMessage& m) {
  return std::string(reinterpret_cast<const char*>(&m), size_t(m.length) + kNetWireOverhead);
}

// The length field is taken as given and not compared with the payload, so the two may differ. A
// payload larger than the array is cut.
NetMessage message(uint8_t type, uint32_t length, int32_t destination, int32_t sender, const std::string& payload) {
  NetMessage m = make_net_message(type, length, destination, sender);
  std::memcpy(m.payload, payload.data(), std::min(payload.size(), sizeof m.payload));
  return m;
}

// The 152 payload bytes are two int32 values of -1, the flag at offset 8 and up to 143 bytes of
// name from offset 9 (4 + 4 + 1 + 143).
NetMessage join_message(const std::string& name, uint8_t flag) {
  NetMessage m = make_net_message(kNetJoin, 152, 0, 0);
  const int32_t minus_one = -1;
  std::memcpy(m.payload, &minus_one, 4);
  std::memcpy(m.payload + 4, &minus_one, 4);
  m.payload[8] = flag;
  std::memcpy(m.payload + 9, name.data(), std::min<size_t>(name.size(), 143));
  return m;
}

NetMessage request(uint8_t type, int32_t sender, int32_t value, uint32_t length) {
  NetMessage m = make_net_message(type, length, 0, sender);
  std::memcpy(m.payload, &value, 4);
  return m;
}

// A from_host other than 1 binds the source address first, so 2 connects from 127.0.0.2. On
// failure fd_ is -1, which the sending and receiving methods check.
RawPeer::RawPeer(uint16_t port, int receive_buffer, uint8_t from_host) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The buffer size must be set before connect, because the TCP window scale is agreed during the
  // handshake.
  if (receive_buffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  const int on = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  bool bound = true;
  if (from_host != 1) {
    sockaddr_in from = loopback_address(0);
    from.sin_addr.s_addr = htonl(0x7F000000u | from_host);
    bound = bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0;
  }
  sockaddr_in a = loopback_address(port);
  if (!bound || connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

RawPeer::~RawPeer() { close(); }

// Byte-by-byte mode pauses after each byte and, with TCP_NODELAY set, makes the receiver likely to
// see a message in fragments. On false, part of the data may already have been sent.
bool RawPeer::send_raw(const std::string& bytes, bool byte_by_byte) {
  if (fd_ < 0) return false;
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t n = byte_by_byte ? 1 : bytes.size() - at;
    const ssize_t got = send(fd_, bytes.data() + at, n, MSG_NOSIGNAL);
    if (got <= 0) return false;
    at += size_t(got);
    if (byte_by_byte) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

bool RawPeer::send_frame(const std::string& bytes, bool byte_by_byte) {
  return send_raw(frame(bytes), byte_by_byte);
}

// Buffered bytes are examined before the socket and the deadline, so a frame that is already
// complete is returned even after the connection closed. A prefix of 5 needs 9 pending bytes; with
// 7 the call reads on. Whatever follows the frame, or is incomplete at a timeout, stays for the
// next call.
bool RawPeer::receive_frame(std::string* frame, int ms) {
  const int64_t give_up = now_ms() + ms;
  for (;;) {
    if (pending_.size() >= 4) {
      uint32_t n = 0;
      // The cast to uint8_t prevents sign extension: a plain char of 0x80 could otherwise set all
      // the higher bits.
      for (int i = 0; i < 4; ++i) n |= uint32_t(uint8_t(pending_[size_t(i)])) << (8 * i);
      if (pending_.size() >= 4 + size_t(n)) {
        *frame = pending_.substr(4, n);
        pending_.erase(0, 4 + size_t(n));
        return true;
      }
    }
    const int64_t left = give_up - now_ms();
    if (fd_ < 0 || left <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, int(left)) <= 0) continue;
    char buffer[8192];
    const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    pending_.append(buffer, size_t(got));
  }
}

// Frames of other types that arrive first are discarded, so waiting for messages out of their
// arrival order loses the earlier ones. The limit covers the whole search.
bool RawPeer::receive_message(uint8_t type, NetMessage* m, int ms) {
  const int64_t give_up = now_ms() + ms;
  std::string frame;
  while (receive_frame(&frame, int(std::max<int64_t>(0, give_up - now_ms())))) {
    if (frame.size() < 20 || frame.compare(0, 4, "QRVN") != 0) continue;
    NetMessage got;
    if (!net_parse_packet(reinterpret_cast<const uint8_t*>(frame.data()), frame.size(), got)) continue;
    if (got.type == type) {
      *m = got;
      return true;
    }
  }
  return false;
}

// Unread data is thrown away to reach the end of the stream, bypassing pending_, so later receive
// calls will not find it. A connection reset counts as an end too.
bool RawPeer::sees_end(int ms) {
  const int64_t give_up = now_ms() + ms;
  for (;;) {
    const int64_t left = give_up - now_ms();
    if (fd_ < 0) return true;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, int(std::max<int64_t>(0, left))) > 0) {
      char buffer[8192];
      const ssize_t got = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) return true;
      if (got > 0) continue;
    }
    if (left <= 0) return false;
  }
}

int32_t RawPeer::join(const std::string& name) {
  if (!send_message(join_message(name))) return -1;
  NetMessage answer;
  if (!receive_message(kNetJoinAnswer, &answer)) return -1;
  const int32_t id = answer.destination;
  // The first player greets the server as net_join does, so that the
  // connection is kept.
  if (!greeted_ && id > 0) {
    NetMessage hello;
    if (!send_message(request(kNetHello, id, 0, 0)) || !receive_message(kNetHello, &hello)) return -1;
    greeted_ = true;
  }
  return id;
}

// A failed peer stays in the list with its id of -1, so peers and ids still match by index.
bool join_raw_peers(uint16_t port, int count, const char* name, std::vector<std::unique_ptr<RawPeer>>& peers,
                    std::vector<int32_t>& ids, int receive_buffer) {
  for (int i = 0; i < count; ++i) {
    peers.push_back(std::make_unique<RawPeer>(port, receive_buffer));
    ids.push_back(peers.back()->join(name));
    if (ids.back() <= 0) return false;
  }
  return true;
}

void RawPeer::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void RawPeer::reset() {
  if (fd_ < 0) return;
  // Lingering with a zero timeout makes the close drop unsent data and send a reset instead of an
  // orderly end.
  linger l{1, 0};
  setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  close();
}

Listener::Listener(int receive_buffer) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // Set before listen so that accepted sockets inherit the size.
  if (receive_buffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  sockaddr_in a = loopback_address(0);
  bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(fd_, 16);
  socklen_t size = sizeof a;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size);
  port_ = ntohs(a.sin_port);
}

Listener::~Listener() {
  if (fd_ >= 0) ::close(fd_);
}

// Returns -1 on a timeout; otherwise the caller owns the descriptor and must close it.
int Listener::accept(int ms) {
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return -1;
  return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

// With to at 0, each player's texts are addressed to itself. Streams pair with peers by index in
// round, so ids must be in the same order as the peers.
SelfFlood::SelfFlood(const std::vector<int32_t>& ids, const std::string& text, int32_t to) {
  for (int32_t id : ids) {
    Stream s;
    s.frame = frame(wire(message(kNetText, uint32_t(text.size()), to == 0 ? id : to, id, text)));
    streams.push_back(s);
  }
}

// Writes to each peer until its socket accepts no more, without blocking. If 60 of a frame's 100
// bytes go out, the next round resumes at byte 60, which keeps the framing intact. False means
// that no peer took a byte.
bool SelfFlood::round(std::vector<std::unique_ptr<RawPeer>>& peers) {
  bool moved = false;
  for (size_t i = 0; i < peers.size() && i < streams.size(); ++i) {
    Stream& s = streams[i];
    for (;;) {
      const ssize_t got =
          send(peers[i]->fd(), s.frame.data() + s.at, s.frame.size() - s.at, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (got <= 0) break;
      moved = true;
      s.at += size_t(got);
      if (s.at == s.frame.size()) {
        s.at = 0;
        ++s.texts;
      }
    }
  }
  return moved;
}

// Pads to the wanted size, so 7 with 10 bytes gives "7|pppppppp". The number and bar are not cut
// when they are already longer.
std::string numbered_text(int32_t n, size_t bytes) {
  std::string t = std::to_string(n) + "|";
  if (t.size() < bytes) t.resize(bytes, 'p');
  return t;
}

// Each sender's numbers must start at 0, the value a new map entry gets. After 0, 1, 3 the third
// text meets an expected 2, and in_order stays false from then on.
void TextTally::add(int32_t sender, const char* text) {
  int32_t& expected = next[sender];
  in_order = in_order && std::atoi(text) == expected && std::strchr(text, '|') != nullptr;
  ++expected;
  ++got;
}

int32_t TextTally::from(int32_t sender) const {
  const auto found = next.find(sender);
  return found == next.end() ? 0 : found->second;
}

// The sender must be read right after its message, before the next one is fetched. An empty text
// ends the loop, as it also stands for no message.
int take_texts(NetSession* session, const BasicString& id, TextTally& tally) {
  int n = 0;
  for (BasicString t; (t = net_get_message(id, session)).len > 0; ++n) {
    tally.add(int32_t(std::atoi(net_last_sender().c_str())), t.c_str());
  }
  return n;
}

PacedReader::PacedReader(RawPeer& peer, double bytes_per_s)
    : peer_(peer), rate_(bytes_per_s), last_(std::chrono::steady_clock::now()) {}

// Clearing the allowance and restarting the clock keeps time spent at the old rate from counting
// at the new one.
void PacedReader::set_rate(double bytes_per_s) {
  rate_ = bytes_per_s;
  allowance_ = 0;
  last_ = std::chrono::steady_clock::now();
}

// Elapsed time earns an allowance of bytes, capped at a quarter second's worth: at 40000 bytes/s,
// 0.1 s allows 4000 and a long pause at most 10000. A rate of 0 or less reads without pacing.
// False means that the connection ended or failed.
bool PacedReader::step() {
  size_t room = 1 << 16;
  if (rate_ > 0) {
    const auto now = std::chrono::steady_clock::now();
    allowance_ += rate_ * std::chrono::duration<double>(now - last_).count();
    allowance_ = std::min(allowance_, rate_ / 4);
    last_ = now;
    // Less than one byte must not reach recv: a zero-sized read returns 0, which would be taken
    // for the end of the connection.
    if (allowance_ < 1) return true;
    room = std::min(room, size_t(allowance_));
  }
  char buffer[1 << 16];
  const ssize_t got = recv(peer_.fd(), buffer, room, MSG_DONTWAIT);
  if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return false;
  if (got < 0) return true;
  bytes += got;
  if (rate_ > 0) allowance_ -= double(got);
  pending_.append(buffer, size_t(got));
  size_t at = 0;
  while (pending_.size() - at >= 4) {
    uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n |= uint32_t(uint8_t(pending_[at + size_t(i)])) << (8 * i);
    if (pending_.size() - at < 4 + size_t(n)) break;
    NetMessage m;
    if (net_parse_packet(reinterpret_cast<const uint8_t*>(pending_.data() + at + 4), n, m)) {
      if (m.type == kNetText) {
        tally.add(m.sender, reinterpret_cast<const char*>(m.payload));
      } else {
        others.push_back(m);
      }
    }
    // Frames that fail to parse are skipped by their length too, so the next prefix is still
    // found.
    at += 4 + size_t(n);
  }
  pending_.erase(0, at);
  return true;
}

ChildProcesses::ChildProcesses(int n, void (*body)(int in, int out)) {
  // A child that ended early fails the test by an assertion, not this
  // process by SIGPIPE when it is written to.
  signal(SIGPIPE, SIG_IGN);
  for (int i = 0; i < n; ++i) {
    int down[2], up[2];
    if (pipe(down) != 0 || pipe(up) != 0) return;
    const pid_t pid = fork();
    if (pid < 0) return;
    if (pid == 0) {
      close(down[1]);
      close(up[0]);
      // The fork copied the parent's pipe ends for earlier children. Left open here, they would
      // keep those children from seeing end of file when the parent closes its own.
      for (const Child& c : children) {
        close(c.to);
        close(c.from);
      }
      // The body has to end the process itself; returning would let the child run on into the
      // parent's code.
      body(down[0], up[1]);
    }
    close(down[0]);
    close(up[1]);
    children.push_back(Child{pid, down[1], up[0], 0});
  }
}

// Every child gets the word before any is waited for, so they can finish side by side. The limit
// applies to each child in turn, so the total wait can be longer.
bool ChildProcesses::end(const void* word, size_t n, int ms) {
  for (Child& c : children) put(c.to, word, n);
  bool well = true;
  for (Child& c : children) {
    close(c.to);
    close(c.from);
    if (!child_ended_well(c.pid, ms)) {
      std::fprintf(stderr, "client process %d did not end well\n", c.pid);
      well = false;
    }
  }
  children.clear();
  return well;
}

}  // namespace loopback
