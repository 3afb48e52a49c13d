// Socket handles, connecting, reading and writing. A handle is an index into
// one table guarded by a lock, so the session thread and the program's thread
// may both use it; each socket's state is shared by the calls that use it, and
// its descriptor is closed when the last of them lets go.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <linux/sockios.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "compat/hawknl/hawknl.h"
#include "compat/hawknl/socket_internal.h"
#include "compat/hawknl/socket_table.h"

namespace hawknl {

Socket::~Socket() {
  if (fd >= 0) ::close(fd);
}

namespace {

std::mutex the_lock;
std::shared_ptr<Socket> the_table[kMaxSockets];
std::atomic<int> the_connect_deadline_ms{kConnectMs};

NLenum error_of(int err) {
  return err == EPIPE || err == ECONNRESET || err == ENOTCONN || err == ETIMEDOUT ? NL_SOCK_DISCONNECT
                                                                                   : NL_SYSTEM_ERROR;
}

void fail_with(int err) {
  if (error_of(err) == NL_SYSTEM_ERROR) {
    set_system_error(err);
  } else {
    set_error(NL_SOCK_DISCONNECT);
  }
}

int64_t now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool set_non_blocking(int fd, bool on) {
  const int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0) return false;
  return fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) == 0;
}

// A broken socket fails every later read and write; the peer sees it end.
void break_socket(Socket& s) {
  if (!s.broken.exchange(true)) ::shutdown(s.fd, SHUT_RDWR);
}

}  // namespace

void set_connect_deadline_ms(int ms) { the_connect_deadline_ms = ms; }

NLsocket adopt_descriptor(int fd, NLenum type, bool blocking) {
  set_non_blocking(fd, !blocking);
  auto s = std::make_shared<Socket>();
  s->fd = fd;
  s->type = type;
  s->blocking = blocking;
  std::lock_guard<std::mutex> hold(the_lock);
  for (NLsocket h = 0; h < kMaxSockets; ++h) {
    if (the_table[h] == nullptr) {
      the_table[h] = std::move(s);
      return h;
    }
  }
  s->fd = -1;  // the caller keeps the descriptor
  set_system_error(EMFILE);
  return NL_INVALID;
}

std::shared_ptr<Socket> find_socket(NLsocket socket) {
  std::lock_guard<std::mutex> hold(the_lock);
  if (socket < 0 || socket >= kMaxSockets || the_table[socket] == nullptr) {
    set_error(NL_INVALID_SOCKET);
    return nullptr;
  }
  return the_table[socket];
}

}  // namespace hawknl

using hawknl::Socket;

NLsocket nlOpen(NLushort port, NLenum type) {
  if (nlSelectedNetwork() != NL_IP) {
    hawknl::set_error(NL_NO_NETWORK);
    return NL_INVALID;
  }
  if (type != NL_TCP && type != NL_TCP_PACKETS) {
    hawknl::set_error(NL_INVALID_ENUM);
    return NL_INVALID;
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    hawknl::set_system_error(errno);
    return NL_INVALID;
  }
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    hawknl::set_system_error(errno);
    ::close(fd);
    return NL_INVALID;
  }
  const NLsocket s = hawknl::adopt_descriptor(fd, type, hawknl::blocking_enabled());
  if (s == NL_INVALID) ::close(fd);
  return s;
}

NLboolean nlListen(NLsocket socket) {
  auto s = hawknl::find_socket(socket);
  if (s == nullptr) return NL_FALSE;
  if (::listen(s->fd, SOMAXCONN) != 0) {
    hawknl::set_system_error(errno);
    return NL_FALSE;
  }
  s->listening = true;
  return NL_TRUE;
}

NLsocket nlAcceptConnection(NLsocket socket) {
  auto s = hawknl::find_socket(socket);
  if (s == nullptr) return NL_INVALID;
  if (!s->listening) {
    hawknl::set_error(NL_NOT_LISTEN);
    return NL_INVALID;
  }
  int fd;
  do {
    fd = ::accept4(s->fd, nullptr, nullptr, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      hawknl::set_error(NL_NO_PENDING);
    } else {
      hawknl::set_system_error(errno);
    }
    return NL_INVALID;
  }
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  const NLsocket accepted = hawknl::adopt_descriptor(fd, s->type, s->blocking);
  if (accepted == NL_INVALID) ::close(fd);
  return accepted;
}

NLboolean nlConnect(NLsocket socket, const NLaddress* address) {
  auto s = hawknl::find_socket(socket);
  if (s == nullptr) return NL_FALSE;
  if (address == nullptr || address->valid != NL_TRUE || address->driver != NL_IP) {
    hawknl::set_error(NL_BAD_ADDR);
    return NL_FALSE;
  }
  sockaddr_in peer;
  std::memcpy(&peer, address->addr, sizeof peer);
  // Always made without blocking, so that the wait below bounds it: a
  // blocking connect to a peer that never answers would wait for minutes.
  if (s->blocking) hawknl::set_non_blocking(s->fd, true);
  int result = ::connect(s->fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
  int err = result == 0 ? 0 : errno;
  if (err == EINPROGRESS || err == EINTR) {
    // Bounded: a connection that is not made within this long fails.
    pollfd room{s->fd, POLLOUT, 0};
    int ready;
    const int64_t give_up = hawknl::now_ms() + hawknl::the_connect_deadline_ms;
    do {
      ready = ::poll(&room, 1, static_cast<int>(std::max<int64_t>(0, give_up - hawknl::now_ms())));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) {
      err = ETIMEDOUT;
    } else {
      socklen_t size = sizeof err;
      if (getsockopt(s->fd, SOL_SOCKET, SO_ERROR, &err, &size) != 0) err = errno;
    }
  }
  if (s->blocking) hawknl::set_non_blocking(s->fd, false);
  if (err == 0) return NL_TRUE;
  if (err == ECONNREFUSED) {
    hawknl::set_error(NL_CON_REFUSED);
  } else {
    hawknl::set_system_error(err);
  }
  return NL_FALSE;
}

NLboolean nlClose(NLsocket socket) {
  std::shared_ptr<Socket> s;
  {
    std::lock_guard<std::mutex> hold(hawknl::the_lock);
    if (socket >= 0 && socket < hawknl::kMaxSockets) s = std::move(hawknl::the_table[socket]);
  }
  if (s == nullptr) {
    hawknl::set_error(NL_INVALID_SOCKET);
    return NL_FALSE;
  }
  return NL_TRUE;  // the descriptor closes with the last user
}

namespace {

// One receive into `into`: bytes, 0 at the end of the stream, -1 with errno.
ssize_t receive(const Socket& s, uint8_t* into, size_t n) {
  ssize_t got;
  do {
    got = ::recv(s.fd, into, n, s.blocking ? 0 : MSG_DONTWAIT);
  } while (got < 0 && errno == EINTR);
  return got;
}

NLint read_packet(Socket& s, uint8_t* buffer, NLint nbytes) {
  std::vector<uint8_t>& in = s.partial;
  for (;;) {
    size_t need = hawknl::kPacketHeaderBytes;
    if (in.size() >= need) {
      uint32_t length = 0;
      for (int i = 0; i < hawknl::kPacketHeaderBytes; ++i) length |= uint32_t(in[size_t(i)]) << (8 * i);
      if (length > uint32_t(hawknl::kMaxPacketBytes)) {
        hawknl::break_socket(s);
        hawknl::set_error(NL_SOCK_DISCONNECT);
        return NL_INVALID;
      }
      need += length;
      if (in.size() == need) {
        const NLint got = static_cast<NLint>(length);
        if (got > nbytes) {  // the whole packet is dropped
          in.clear();
          hawknl::set_error(NL_BUFFER_SIZE);
          return NL_INVALID;
        }
        if (got > 0) std::memcpy(buffer, in.data() + hawknl::kPacketHeaderBytes, length);
        in.clear();
        return got;
      }
    }
    const size_t have = in.size();
    in.resize(need);
    const ssize_t got = receive(s, in.data() + have, need - have);
    if (got > 0) {
      in.resize(have + size_t(got));
      continue;
    }
    in.resize(have);
    if (got == 0) {
      // An orderly end between packets; in mid-packet the connection broke.
      hawknl::set_error(have == 0 ? NL_MESSAGE_END : NL_SOCK_DISCONNECT);
      return NL_INVALID;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    hawknl::fail_with(errno);
    return NL_INVALID;
  }
}

}  // namespace

NLint nlRead(NLsocket socket, void* buffer, NLint nbytes) {
  auto s = hawknl::find_socket(socket);
  if (s == nullptr) return NL_INVALID;
  if (buffer == nullptr || nbytes < 0) {
    hawknl::set_error(NL_BAD_ARGUMENT);
    return NL_INVALID;
  }
  std::lock_guard<std::mutex> one_reader(s->read_lock);
  if (s->broken) {
    hawknl::set_error(NL_SOCK_DISCONNECT);
    return NL_INVALID;
  }
  uint8_t* bytes = static_cast<uint8_t*>(buffer);
  if (s->type == NL_TCP_PACKETS) return read_packet(*s, bytes, nbytes);
  if (nbytes == 0) return 0;
  const ssize_t got = receive(*s, bytes, size_t(nbytes));
  if (got > 0) return static_cast<NLint>(got);
  if (got == 0) {
    hawknl::set_error(NL_MESSAGE_END);
    return NL_INVALID;
  }
  if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
  hawknl::fail_with(errno);
  return NL_INVALID;
}

namespace {

// Sends what the socket takes now (a blocking socket waits for room unless
// `no_wait`): bytes sent, -1 with errno.
ssize_t send_some(Socket& s, const uint8_t* bytes, size_t n, bool no_wait = false) {
  ssize_t got;
  do {
    got = ::send(s.fd, bytes, n, MSG_NOSIGNAL | (s.blocking && !no_wait ? 0 : MSG_DONTWAIT));
  } while (got < 0 && errno == EINTR);
  if (got > 0) s.sent += uint64_t(got);
  return got;
}

bool would_block(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

// Sends the rest of a packet that has begun to go out, waiting for room: on a
// blocking socket as long as it takes, else up to kPartialPacketMs, after
// which the socket is broken (the peer could not find the next packet).
bool finish_packet(Socket& s, const uint8_t* bytes, size_t n, size_t sent) {
  const int64_t give_up = hawknl::now_ms() + hawknl::kPartialPacketMs;
  while (sent < n) {
    const ssize_t got = send_some(s, bytes + sent, n - sent);
    if (got > 0) {
      sent += size_t(got);
      continue;
    }
    if (got < 0 && !would_block(errno)) {
      hawknl::fail_with(errno);
      hawknl::break_socket(s);
      return false;
    }
    const int64_t left = give_up - hawknl::now_ms();
    if (!s.blocking && left <= 0) {
      hawknl::break_socket(s);
      hawknl::set_error(NL_SOCK_DISCONNECT);
      return false;
    }
    pollfd room{s.fd, POLLOUT, 0};
    ::poll(&room, 1, s.blocking ? -1 : static_cast<int>(left));
  }
  return true;
}

// A packet socket's packet as it travels: its length, then its bytes.
std::vector<uint8_t> framed(const uint8_t* bytes, NLint nbytes) {
  std::vector<uint8_t> packet(hawknl::kPacketHeaderBytes + size_t(nbytes));
  const uint32_t length = static_cast<uint32_t>(nbytes);
  for (int i = 0; i < hawknl::kPacketHeaderBytes; ++i) packet[size_t(i)] = static_cast<uint8_t>(length >> (8 * i));
  if (nbytes > 0) std::memcpy(packet.data() + hawknl::kPacketHeaderBytes, bytes, size_t(nbytes));
  return packet;
}

// With the write lock held: sends what the socket takes now of the unsent
// rest; false (the socket broken, the error set) when the connection failed.
bool flush_unsent(Socket& s) {
  while (s.unsent_from < s.unsent.size()) {
    const ssize_t got = send_some(s, s.unsent.data() + s.unsent_from, s.unsent.size() - s.unsent_from, true);
    if (got > 0) {
      s.unsent_from += size_t(got);
      continue;
    }
    if (got < 0 && !would_block(errno)) {
      hawknl::fail_with(errno);
      hawknl::break_socket(s);
      return false;
    }
    return true;
  }
  s.unsent.clear();
  s.unsent_from = 0;
  return true;
}

// With the write lock held: the unsent rest goes out before anything else,
// waiting for room as a packet's own rest does.
bool finish_unsent(Socket& s) {
  if (s.unsent.empty()) return true;
  const bool done = finish_packet(s, s.unsent.data(), s.unsent.size(), s.unsent_from);
  s.unsent.clear();
  s.unsent_from = 0;
  return done;
}

// The checks every write makes; the socket, or null with the error set.
std::shared_ptr<Socket> writable(NLsocket socket, const void* buffer, NLint nbytes) {
  auto s = hawknl::find_socket(socket);
  if (s == nullptr) return nullptr;
  if (buffer == nullptr || nbytes < 0) {
    hawknl::set_error(NL_BAD_ARGUMENT);
    return nullptr;
  }
  if (s->broken) {
    hawknl::set_error(NL_SOCK_DISCONNECT);
    return nullptr;
  }
  if (s->type == NL_TCP_PACKETS && nbytes > hawknl::kMaxPacketBytes) {
    hawknl::set_error(NL_BAD_ARGUMENT);
    return nullptr;
  }
  return s;
}

// A plain socket's write: the bytes sent, 0 when there is no room.
NLint write_plain(Socket& s, const uint8_t* bytes, NLint nbytes) {
  if (nbytes == 0) return 0;
  const ssize_t got = send_some(s, bytes, size_t(nbytes));
  if (got >= 0) return static_cast<NLint>(got);
  if (would_block(errno)) return 0;
  hawknl::fail_with(errno);
  return NL_INVALID;
}

}  // namespace

NLint nlWriteNoWait(NLsocket socket, const void* buffer, NLint nbytes) {
  auto s = writable(socket, buffer, nbytes);
  if (s == nullptr) return NL_INVALID;
  const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
  if (s->type != NL_TCP_PACKETS) return write_plain(*s, bytes, nbytes);
  std::lock_guard<std::mutex> one_writer(s->write_lock);
  if (!flush_unsent(*s)) return NL_INVALID;
  if (!s->unsent.empty()) return 0;
  // Header and bytes straight from where they are: a socket that has no
  // room costs no copy.
  uint8_t header[hawknl::kPacketHeaderBytes];
  for (int i = 0; i < hawknl::kPacketHeaderBytes; ++i) header[i] = static_cast<uint8_t>(uint32_t(nbytes) >> (8 * i));
  iovec parts[2] = {{header, sizeof header}, {const_cast<uint8_t*>(bytes), size_t(nbytes)}};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = 2;
  ssize_t got;
  do {
    got = ::sendmsg(s->fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    if (would_block(errno)) return 0;
    hawknl::fail_with(errno);
    return NL_INVALID;
  }
  s->sent += uint64_t(got);
  const size_t total = sizeof header + size_t(nbytes);
  if (size_t(got) < total) {
    s->unsent = framed(bytes, nbytes);
    s->unsent_from = size_t(got);
  }
  return nbytes;
}

NLint nlFlush(NLsocket socket) {
  auto s = hawknl::find_socket(socket);
  if (s == nullptr) return NL_INVALID;
  if (s->broken) {
    hawknl::set_error(NL_SOCK_DISCONNECT);
    return NL_INVALID;
  }
  std::lock_guard<std::mutex> one_writer(s->write_lock);
  if (!flush_unsent(*s)) return NL_INVALID;
  return static_cast<NLint>(s->unsent.size() - s->unsent_from);
}

NLint nlWrite(NLsocket socket, const void* buffer, NLint nbytes) {
  auto s = writable(socket, buffer, nbytes);
  if (s == nullptr) return NL_INVALID;
  const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
  if (s->type != NL_TCP_PACKETS) return write_plain(*s, bytes, nbytes);
  // Header and bytes in one buffer, so that the packet goes out in one piece.
  std::vector<uint8_t> packet = framed(bytes, nbytes);
  std::lock_guard<std::mutex> one_writer(s->write_lock);
  if (!finish_unsent(*s)) return NL_INVALID;
  const ssize_t got = send_some(*s, packet.data(), packet.size());
  if (got < 0) {
    if (would_block(errno)) return 0;  // nothing went out
    hawknl::fail_with(errno);
    return NL_INVALID;
  }
  if (!finish_packet(*s, packet.data(), packet.size(), size_t(got))) return NL_INVALID;
  return nbytes;
}

NLboolean nlSetSocketBuffers(NLsocket socket, NLint send_bytes, NLint receive_bytes) {
  auto s = hawknl::find_socket(socket);
  if (s == nullptr) return NL_FALSE;
  if (send_bytes < 0 || receive_bytes < 0) {
    hawknl::set_error(NL_BAD_ARGUMENT);
    return NL_FALSE;
  }
  const int options[2] = {SO_SNDBUF, SO_RCVBUF};
  const int sizes[2] = {send_bytes, receive_bytes};
  for (int i = 0; i < 2; ++i) {
    if (sizes[i] > 0 && setsockopt(s->fd, SOL_SOCKET, options[i], &sizes[i], sizeof sizes[i]) != 0) {
      hawknl::set_system_error(errno);
      return NL_FALSE;
    }
  }
  return NL_TRUE;
}

NLboolean nlGetSocketBuffers(NLsocket socket, NLint* send_bytes, NLint* receive_bytes) {
  auto s = hawknl::find_socket(socket);
  if (s == nullptr) return NL_FALSE;
  if (send_bytes == nullptr || receive_bytes == nullptr) {
    hawknl::set_error(NL_BAD_ARGUMENT);
    return NL_FALSE;
  }
  int sizes[2] = {0, 0};
  const int options[2] = {SO_SNDBUF, SO_RCVBUF};
  for (int i = 0; i < 2; ++i) {
    socklen_t size = sizeof sizes[i];
    if (getsockopt(s->fd, SOL_SOCKET, options[i], &sizes[i], &size) != 0) {
      hawknl::set_system_error(errno);
      return NL_FALSE;
    }
  }
  *send_bytes = sizes[0];
  *receive_bytes = sizes[1];
  return NL_TRUE;
}

NLboolean nlGetDelivered(NLsocket socket, NLulong* delivered, NLulong* undelivered) {
  auto s = hawknl::find_socket(socket);
  if (s == nullptr) return NL_FALSE;
  if (delivered == nullptr || undelivered == nullptr) {
    hawknl::set_error(NL_BAD_ARGUMENT);
    return NL_FALSE;
  }
  const uint64_t sent = s->sent;
  // Bytes the system still holds: not yet acknowledged by the peer. Where
  // the system cannot say, all it took counts as delivered.
  int held = 0;
  if (ioctl(s->fd, SIOCOUTQ, &held) != 0 || held < 0) held = 0;
  *undelivered = std::min<uint64_t>(uint64_t(held), sent);
  *delivered = sent - *undelivered;
  return NL_TRUE;
}

NLboolean nlPeerHasEnded(NLsocket socket) {
  auto s = hawknl::find_socket(socket);
  if (s == nullptr) return NL_FALSE;
  if (s->broken) return NL_TRUE;
  pollfd p{s->fd, POLLRDHUP, 0};
  if (poll(&p, 1, 0) != 1) return NL_FALSE;
  return (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0 ? NL_TRUE : NL_FALSE;
}
