// IPv4 addresses: a socket's own, the machine's, names and their text form.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "compat/hawknl/hawknl.h"
#include "compat/hawknl/socket_internal.h"
#include "compat/hawknl/socket_table.h"

namespace {

// Converts between NLaddress records and the system's sockaddr_in, and fills records from sockets,
// network interfaces and names. A record carries the raw bytes of a sockaddr_in: address_of stores
// them, and ipv4_of checks the record's marks before copying them back out for the port and text
// functions. Address and port stay in network byte order inside the record and are converted only
// at the edges. The list of the machine's addresses is the one piece of shared state, rebuilt
// under a mutex on each successful interface query.
static_assert(sizeof(sockaddr_in) <= sizeof(NLaddress::addr), "an IPv4 address fits the record");

// The record is zeroed first, so the bytes of addr behind the sockaddr_in are never left
// indeterminate.
NLaddress address_of(const sockaddr_in& in) {
  NLaddress a;
  std::memset(&a, 0, sizeof a);
  std::memcpy(a.addr, &in, sizeof in);
  a.driver = NL_IP;
  a.valid = NL_TRUE;
  return a;
}

// On failure *in is left unwritten, so callers must test the result before reading it.
bool ipv4_of(const NLaddress* address, sockaddr_in* in) {
  if (address == nullptr || address->valid != NL_TRUE || address->driver != NL_IP) {
    hawknl::set_error(NL_BAD_ADDR);
    return false;
  }
  std::memcpy(in, address->addr, sizeof *in);
  return true;
}

// Letters, digits and hyphens in dot-separated labels of 1 to 63 bytes, 253
// bytes at most: anything else is no host name and is never looked up.
bool is_host_name(const char* name) {
  const size_t n = std::strlen(name);
  if (n == 0 || n > 253) return false;
  // Length of the current label. A dot that finds it at 0 is a leading or doubled one, as in
  // "a..b".
  size_t label = 0;
  for (size_t i = 0; i < n; ++i) {
    const char c = name[i];
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') {
      if (++label > 63) return false;
    } else {
      return false;
    }
  }
  // A trailing dot leaves the last label empty, so "host." is refused.
  return label > 0;
}

std::mutex the_local_lock;
// Owns the array handed out by nlGetAllLocalAddr; the caller frees nothing.
std::vector<NLaddress> the_local_addresses;

// The socket's address as `name_of` (getsockname or getpeername) gives it;
// with `any_as_loopback`, the address of every local one as the loopback one.
NLboolean socket_address(NLsocket socket, NLaddress* address, int (*name_of)(int, sockaddr*, socklen_t*),
                         bool any_as_loopback) {
  auto s = hawknl::find_socket(socket);
  if (s == nullptr) return NL_FALSE;
  if (address == nullptr) {
    hawknl::set_error(NL_BAD_ARGUMENT);
    return NL_FALSE;
  }
  sockaddr_in in{};
  socklen_t size = sizeof in;
  if (name_of(s->fd, reinterpret_cast<sockaddr*>(&in), &size) != 0) {
    hawknl::set_system_error(errno);
    return NL_FALSE;
  }
  // The any-address is no destination a peer could use, so loopback replaces it; the port is kept.
  if (any_as_loopback && in.sin_addr.s_addr == htonl(INADDR_ANY)) in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  *address = address_of(in);
  return NL_TRUE;
}

}  // namespace

NLboolean nlGetLocalAddr(NLsocket socket, NLaddress* address) {
  return socket_address(socket, address, getsockname, true);
}

// An unconnected socket fails here, because getpeername has no peer to report.
NLboolean nlGetRemoteAddr(NLsocket socket, NLaddress* address) {
  return socket_address(socket, address, getpeername, false);
}

const NLaddress* nlGetAllLocalAddr(NLint* count) {
  if (count == nullptr) {
    hawknl::set_error(NL_BAD_ARGUMENT);
    return nullptr;
  }
  *count = 0;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    hawknl::set_system_error(errno);
    return nullptr;
  }
  std::vector<NLaddress> outside, loopback;
  for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    // An interface may be listed without an address, so the null test must come before the family
    // is read.
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET || (i->ifa_flags & IFF_UP) == 0) continue;
    sockaddr_in in;
    std::memcpy(&in, i->ifa_addr, sizeof in);
    in.sin_port = 0;
    ((i->ifa_flags & IFF_LOOPBACK) != 0 ? loopback : outside).push_back(address_of(in));
  }
  freeifaddrs(list);
  std::lock_guard<std::mutex> hold(the_local_lock);
  // With one loopback and two outside addresses up, the result holds just the two.
  the_local_addresses = outside.empty() ? loopback : outside;
  *count = static_cast<NLint>(the_local_addresses.size());
  // data() of an empty vector need not be null, so the empty case is spelled out; *count is then 0
  // and no error is set.
  return the_local_addresses.empty() ? nullptr : the_local_addresses.data();
}

NLboolean nlSetAddrPort(NLaddress* address, NLushort port) {
  sockaddr_in in;
  if (!ipv4_of(address, &in)) return NL_FALSE;
  // Only the port changes in the copy; the family and address go back as they were.
  in.sin_port = htons(port);
  std::memcpy(address->addr, &in, sizeof in);
  return NL_TRUE;
}

// 0 stands both for an invalid address and for a valid one without a port; only the former sets
// NL_BAD_ADDR.
NLushort nlGetPortFromAddr(const NLaddress* address) {
  sockaddr_in in;
  return ipv4_of(address, &in) ? ntohs(in.sin_port) : 0;
}

NLboolean nlGetAddrFromName(const NLchar* name, NLaddress* address) {
  if (name == nullptr || address == nullptr) {
    hawknl::set_error(NL_BAD_ARGUMENT);
    return NL_FALSE;
  }
  // Cleared before any look-up, so after a failure the record is not valid and ipv4_of refuses it.
  std::memset(address, 0, sizeof *address);
  sockaddr_in in{};
  in.sin_family = AF_INET;
  // Full dotted addresses end here without the resolver. A short form such as "10.1" is not
  // accepted by inet_pton, passes is_host_name and goes on to getaddrinfo.
  if (inet_pton(AF_INET, name, &in.sin_addr) == 1) {
    *address = address_of(in);
    return NL_TRUE;
  }
  if (!is_host_name(name)) {
    hawknl::set_error(NL_BAD_ADDR);
    return NL_FALSE;
  }
  addrinfo hints{};
  // Restricting the family to IPv4 is what makes the copy of ai_addr into a sockaddr_in correct;
  // the first result is taken.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) {
    hawknl::set_error(NL_BAD_ADDR);
    return NL_FALSE;
  }
  std::memcpy(&in, found->ai_addr, sizeof in);
  freeaddrinfo(found);
  in.sin_port = 0;
  *address = address_of(in);
  return NL_TRUE;
}

NLchar* nlAddrToString(const NLaddress* address, NLchar* string) {
  if (string == nullptr) {
    hawknl::set_error(NL_BAD_ARGUMENT);
    return nullptr;
  }
  sockaddr_in in;
  // An invalid address still returns the buffer, as an empty string with the error set; null means
  // only that no buffer was given.
  if (!ipv4_of(address, &in)) {
    string[0] = '\0';
    return string;
  }
  char dotted[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &in.sin_addr, dotted, sizeof dotted);
  const NLushort port = ntohs(in.sin_port);
  if (port == 0) {
    std::snprintf(string, NL_MAX_STRING_LENGTH, "%s", dotted);
  } else {
    std::snprintf(string, NL_MAX_STRING_LENGTH, "%s:%u", dotted, static_cast<unsigned>(port));
  }
  return string;
}
