// Socket handles and writing. A handle is an index into one table guarded by
// a lock, so the session thread and the program's thread may both use it.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "compat/hawknl/hawknl.h"
#include "compat/hawknl/socket_table.h"

namespace hawknl {
namespace {

struct Entry {
  bool open = false;
  int fd = -1;
  NLenum type = 0;
};

std::mutex the_lock;
Entry the_table[kMaxSockets];
// One writer at a time per socket: packets from two threads never interleave.
std::mutex the_write_locks[kMaxSockets];

}  // namespace

NLsocket adopt_descriptor(int fd, NLenum type) {
  std::lock_guard<std::mutex> hold(the_lock);
  for (NLsocket s = 0; s < kMaxSockets; ++s) {
    if (!the_table[s].open) {
      the_table[s] = Entry{true, fd, type};
      return s;
    }
  }
  set_error(NL_SYSTEM_ERROR);
  return NL_INVALID;
}

bool find_socket(NLsocket socket, int* fd, NLenum* type) {
  std::lock_guard<std::mutex> hold(the_lock);
  if (socket < 0 || socket >= kMaxSockets || !the_table[socket].open) {
    set_error(NL_INVALID_SOCKET);
    return false;
  }
  *fd = the_table[socket].fd;
  *type = the_table[socket].type;
  return true;
}

int forget_socket(NLsocket socket) {
  std::lock_guard<std::mutex> hold(the_lock);
  if (socket < 0 || socket >= kMaxSockets || !the_table[socket].open) return -1;
  const int fd = the_table[socket].fd;
  the_table[socket] = Entry{};
  return fd;
}

namespace {

NLenum error_of(int err) {
  return err == EPIPE || err == ECONNRESET || err == ENOTCONN ? NL_SOCK_DISCONNECT : NL_SYSTEM_ERROR;
}

// Sends all `n` bytes, waiting for room when the descriptor is non-blocking.
bool send_all(int fd, const uint8_t* bytes, size_t n) {
  size_t sent = 0;
  while (sent < n) {
    const ssize_t got = ::send(fd, bytes + sent, n - sent, MSG_NOSIGNAL);
    if (got > 0) {
      sent += static_cast<size_t>(got);
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd room{fd, POLLOUT, 0};
      if (::poll(&room, 1, -1) < 0 && errno != EINTR) {
        set_error(NL_SYSTEM_ERROR);
        return false;
      }
    } else {
      set_error(got < 0 ? error_of(errno) : NL_SYSTEM_ERROR);
      return false;
    }
  }
  return true;
}

std::mutex& write_lock(NLsocket socket) { return the_write_locks[socket]; }

}  // namespace
}  // namespace hawknl

NLboolean nlClose(NLsocket socket) {
  const int fd = hawknl::forget_socket(socket);
  if (fd < 0) {
    hawknl::set_error(NL_INVALID_SOCKET);
    return NL_FALSE;
  }
  ::close(fd);
  return NL_TRUE;
}

NLint nlWrite(NLsocket socket, const void* buffer, NLint nbytes) {
  int fd = -1;
  NLenum type = 0;
  if (!hawknl::find_socket(socket, &fd, &type)) return NL_INVALID;
  if (buffer == nullptr || nbytes < 0) {
    hawknl::set_error(NL_BAD_ARGUMENT);
    return NL_INVALID;
  }
  const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
  if (type != NL_TCP_PACKETS) {
    const ssize_t got = ::send(fd, bytes, static_cast<size_t>(nbytes), MSG_NOSIGNAL);
    if (got < 0) {
      hawknl::set_error(hawknl::error_of(errno));
      return NL_INVALID;
    }
    return static_cast<NLint>(got);
  }
  if (nbytes > hawknl::kMaxPacketBytes) {
    hawknl::set_error(NL_BAD_ARGUMENT);
    return NL_INVALID;
  }
  // Header and bytes in one buffer, so that the packet goes out in one piece.
  std::vector<uint8_t> packet(hawknl::kPacketHeaderBytes + static_cast<size_t>(nbytes));
  const uint32_t length = static_cast<uint32_t>(nbytes);
  for (int i = 0; i < hawknl::kPacketHeaderBytes; ++i) packet[i] = static_cast<uint8_t>(length >> (8 * i));
  if (nbytes > 0) std::memcpy(packet.data() + hawknl::kPacketHeaderBytes, bytes, static_cast<size_t>(nbytes));
  std::lock_guard<std::mutex> one_writer(hawknl::write_lock(socket));
  if (!hawknl::send_all(fd, packet.data(), packet.size())) return NL_INVALID;
  return nbytes;
}
