// Socket groups and polling them for sockets ready to be read.
#include <poll.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include "compat/hawknl/hawknl.h"
#include "compat/hawknl/socket_internal.h"
#include "compat/hawknl/socket_table.h"

namespace {

// Keeps a fixed table of socket groups and polls a group's members for readiness. A group's number
// is its index in the table, resolved through group_of under the_lock. Groups store handles rather
// than sockets, so a member closed later stays listed and polling passes over it. nlPollGroup
// copies the handles under the lock and waits after releasing it, so a long wait does not block
// the other group calls.
constexpr int kMaxGroups = 64;
constexpr size_t kMaxGroupSockets = 1024;

struct Group {
  bool used = false;
  std::vector<NLsocket> sockets;
};

std::mutex the_lock;
Group the_groups[kMaxGroups];

// The caller must hold the_lock, and keep it for as long as it uses the returned pointer.
Group* group_of(NLint group) {
  if (group < 0 || group >= kMaxGroups || !the_groups[group].used) {
    hawknl::set_error(NL_INVALID_GROUP);
    return nullptr;
  }
  return &the_groups[group];
}

}  // namespace

NLint nlGroupCreate() {
  std::lock_guard<std::mutex> hold(the_lock);
  // The lowest free number is taken, so a destroyed group's number can soon name a new group.
  for (NLint g = 0; g < kMaxGroups; ++g) {
    if (!the_groups[g].used) {
      the_groups[g].used = true;
      the_groups[g].sockets.clear();
      return g;
    }
  }
  hawknl::set_error(NL_OUT_OF_GROUPS);
  return NL_INVALID;
}

NLboolean nlGroupDestroy(NLint group) {
  std::lock_guard<std::mutex> hold(the_lock);
  Group* g = group_of(group);
  if (g == nullptr) return NL_FALSE;
  g->used = false;
  // Swapping with an empty temporary releases the memory, which clear() need not do.
  std::vector<NLsocket>().swap(g->sockets);
  return NL_TRUE;
}

NLboolean nlGroupAddSocket(NLint group, NLsocket socket) {
  if (hawknl::find_socket(socket) == nullptr) return NL_FALSE;
  std::lock_guard<std::mutex> hold(the_lock);
  Group* g = group_of(group);
  if (g == nullptr) return NL_FALSE;
  // Adding a member again succeeds without a second entry, even when the group is full, so a poll
  // reports each socket once.
  for (NLsocket s : g->sockets)
    if (s == socket) return NL_TRUE;
  if (g->sockets.size() >= kMaxGroupSockets) {
    hawknl::set_error(NL_OUT_OF_GROUP_SOCKETS);
    return NL_FALSE;
  }
  g->sockets.push_back(socket);
  return NL_TRUE;
}

NLboolean nlGroupDeleteSocket(NLint group, NLsocket socket) {
  std::lock_guard<std::mutex> hold(the_lock);
  Group* g = group_of(group);
  if (g == nullptr) return NL_FALSE;
  // The socket itself is not looked up, so a handle that is already closed can still be removed.
  for (size_t i = 0; i < g->sockets.size(); ++i) {
    if (g->sockets[i] == socket) {
      g->sockets.erase(g->sockets.begin() + static_cast<std::ptrdiff_t>(i));
      return NL_TRUE;
    }
  }
  hawknl::set_error(NL_INVALID_SOCKET);
  return NL_FALSE;
}

NLint nlPollGroup(NLint group, NLenum name, NLsocket* sockets, NLint number, NLint timeout) {
  if (name != NL_READ_STATUS) {
    hawknl::set_error(NL_INVALID_ENUM);
    return NL_INVALID;
  }
  if (sockets == nullptr || number < 0) {
    hawknl::set_error(NL_BAD_ARGUMENT);
    return NL_INVALID;
  }
  std::vector<NLsocket> members;
  {
    std::lock_guard<std::mutex> hold(the_lock);
    Group* g = group_of(group);
    if (g == nullptr) return NL_INVALID;
    members = g->sockets;
  }
  // The sockets are held while polled, so that their descriptors stay theirs.
  std::vector<std::shared_ptr<hawknl::Socket>> held;
  std::vector<NLsocket> handles;
  std::vector<pollfd> fds;
  for (NLsocket s : members) {
    auto socket = hawknl::find_socket(s);
    if (socket == nullptr) continue;
    // The three vectors grow together, so one index fits all. If the second of three members is
    // closed, fds[1] and handles[1] both belong to the third.
    fds.push_back(pollfd{socket->fd, POLLIN, 0});
    handles.push_back(s);
    held.push_back(std::move(socket));
  }
  int ready;
  do {
    ready = ::poll(fds.data(), fds.size(), timeout < 0 ? -1 : timeout);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) {
    hawknl::set_system_error(errno);
    return NL_INVALID;
  }
  NLint count = 0;
  for (size_t i = 0; i < fds.size() && count < number; ++i) {
    // POLLHUP and POLLERR arrive without being requested and count as ready, so that the caller's
    // next read meets the broken connection. When `number` is small, sockets added earlier win.
    if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) sockets[count++] = handles[i];
  }
  return count;
}
