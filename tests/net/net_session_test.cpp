// The idle session, its reset, and its release at shutdown with the stop
// handshake: a stand-in for the session thread follows the thread's part of
// the handshake, and the connection is a real local socket pair.
#include "net/net_session.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "compat/hawknl/socket_table.h"

namespace {

// A packet socket on one end of a socket pair; the test reads the other end.
struct Connection {
  NLsocket socket = NL_INVALID;
  int peer = -1;

  Connection() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return;
    socket = hawknl::adopt_descriptor(fds[0], NL_TCP_PACKETS);
    peer = fds[1];
  }
  ~Connection() {
    if (peer >= 0) close(peer);
  }

  // Every packet written before the sending end was closed. Writes to a
  // socket pair land in the peer at once, so this never waits: an end that
  // is still open shows as a read that would block, and fails the test.
  std::vector<std::string> packets_until_closed() const {
    std::string bytes;
    char buffer[4096];
    ssize_t got;
    while ((got = recv(peer, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) bytes.append(buffer, static_cast<size_t>(got));
    EXPECT_EQ(got, 0) << "the sending end is still open";
    std::vector<std::string> packets;
    size_t at = 0;
    while (at + hawknl::kPacketHeaderBytes <= bytes.size()) {
      uint32_t length = 0;
      for (int i = 0; i < hawknl::kPacketHeaderBytes; ++i)
        length |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
      at += hawknl::kPacketHeaderBytes;
      packets.push_back(bytes.substr(at, length));
      at += length;
    }
    EXPECT_EQ(at, bytes.size()) << "a packet was cut";
    return packets;
  }
};

std::string leave_message_of(int32_t id) {
  const NetMessage m = make_net_message(kNetLeave, 0, 0, id);
  return std::string(reinterpret_cast<const char*>(&m), kNetWireOverhead);
}

TEST(NetSession, StartsIdleWithItsMutex) {
  NetSession s;
  EXPECT_EQ(s.next_player_id, 101);
  EXPECT_EQ(s.own_id, -1);
  EXPECT_EQ(s.is_server, 0);
  EXPECT_EQ(s.listen_socket, -1);
  EXPECT_EQ(s.connection_socket, -1);
  EXPECT_EQ(s.local_players.count, 0);
  EXPECT_EQ(s.remote_players.count, 0);
  EXPECT_EQ(s.inbox.count, 0);
  EXPECT_EQ(s.replies.count, 0);
  EXPECT_EQ(s.network_type, 3);
  EXPECT_EQ(s.socket_type, 0x11);
  EXPECT_EQ(s.stop_request, 1);
  EXPECT_EQ(s.thread_running, 0);
  // An error-checking mutex: a second lock or unlock by the same thread fails.
  EXPECT_EQ(nlMutexLock(&s.mutex), NL_TRUE);
  EXPECT_EQ(nlMutexLock(&s.mutex), NL_FALSE);
  EXPECT_EQ(nlMutexUnlock(&s.mutex), NL_TRUE);
  EXPECT_EQ(nlMutexUnlock(&s.mutex), NL_FALSE);
  nlMutexDestroy(&s.mutex);
}

TEST(NetMessage, LeaveMessageTravelsAsTwentyBytes) {
  Connection link;
  ASSERT_NE(link.socket, NL_INVALID);
  EXPECT_EQ(net_write_message(link.socket, make_net_message(kNetLeave, 0, 0, 0x01020304)), 20);
  NetMessage too_long = make_net_message(kNetText, kNetMaxPayload + 1, -1, 101);
  EXPECT_EQ(net_write_message(link.socket, too_long), NL_INVALID) << "would read past the record";
  nlClose(link.socket);
  const auto packets = link.packets_until_closed();
  ASSERT_EQ(packets.size(), 1u);
  const std::string expected("QRVN\x04\0\0\0\0\0\0\0\0\x04\x03\x02\x01\0\0\0", 20);
  EXPECT_EQ(packets[0], expected);
}

// The thread's side of the handshake: it marks itself running, works until
// it sees the stop request, writes one last packet, and then, last of all and
// under the mutex, clears thread_running. Every wait is bounded: a stop
// request that has not come after a long while is recorded and the stand-in
// ends all the same, so a broken handshake fails the test instead of hanging
// it.
class SessionThreadStandIn {
 public:
  explicit SessionThreadStandIn(NetSession* s) {
    std::future<void> is_up = up_.get_future();
    thread_ = std::thread([this, s] {
      nlMutexLock(&s->mutex);
      s->thread_running = 1;
      s->stop_request = 0;
      nlMutexUnlock(&s->mutex);
      up_.set_value();
      // Pauses between looks keep the mutex free for the stopping side.
      const auto give_up = std::chrono::steady_clock::now() + kLongestWait;
      while (!saw_stop_ && std::chrono::steady_clock::now() < give_up) {
        nlMutexLock(&s->mutex);
        saw_stop_ = s->stop_request != 0;
        nlMutexUnlock(&s->mutex);
        if (!saw_stop_) std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
      const char last[] = "thread's last packet";
      nlWrite(s->connection_socket, last, sizeof last - 1);
      nlMutexLock(&s->mutex);
      s->stop_request = 1;
      s->thread_running = 0;
      nlMutexUnlock(&s->mutex);
    });
    is_up.wait();  // running, and the stop request taken back
  }
  ~SessionThreadStandIn() {
    thread_.join();
    EXPECT_TRUE(saw_stop_) << "the stop request never came";
  }

 private:
  // Only a broken handshake waits this long; a working one ends at once.
  static constexpr std::chrono::seconds kLongestWait{30};
  std::promise<void> up_;
  bool saw_stop_ = false;  // written by the thread only, read after the join
  std::thread thread_;
};

TEST(NetSession, ReleaseStopsTheThreadThenSaysGoodbyeForEachJoinedPlayer) {
  Connection link;
  ASSERT_NE(link.socket, NL_INVALID);
  NetSession* session = new NetSession;
  session->connection_socket = link.socket;
  for (int32_t id : {101, kPlayerWaiting, 0, kPlayerJoinSent, 102})
    net_player_append(session->local_players, -1, id, 0, "player");
  net_player_append(session->remote_players, 5, 103, 0, "remote");
  NetPlayer* with_mail = session->local_players.head;
  net_queue_append(with_mail->messages, make_net_message(kNetText, 2, 101, 102));
  net_queue_append(session->inbox, make_net_message(kNetText, 0, 0, 0));
  net_queue_append(session->replies, make_net_message(kNetHello, 4, 101, 0));
  {
    SessionThreadStandIn thread(session);
    release_net_session(session);
    EXPECT_EQ(session, nullptr);
  }
  const std::vector<std::string> expected = {"thread's last packet", leave_message_of(101), leave_message_of(0),
                                             leave_message_of(102)};
  EXPECT_EQ(link.packets_until_closed(), expected) << "the socket is closed after the leave messages";
  EXPECT_EQ(nlClose(link.socket), NL_FALSE) << "already closed";

  release_net_session(session);  // a second release does nothing
  EXPECT_EQ(session, nullptr);
}

TEST(NetSession, ResetStopsTheThreadClosesSocketsAndForgetsPlayers) {
  Connection listen_end, link;
  NetSession s;
  s.listen_socket = listen_end.socket;
  s.connection_socket = link.socket;
  s.next_player_id = 107;
  s.own_id = 104;
  s.network_type = 0;
  s.socket_type = 0;
  net_player_append(s.local_players, -1, 104, 1, "");
  net_player_append(s.remote_players, 4, 105, 0, "remote");
  {
    SessionThreadStandIn thread(&s);
    s.reset();
  }
  EXPECT_EQ(s.thread_running, 0);
  EXPECT_EQ(s.stop_request, 1);
  EXPECT_EQ(s.listen_socket, NL_INVALID);
  EXPECT_EQ(s.connection_socket, NL_INVALID);
  EXPECT_EQ(nlClose(listen_end.socket), NL_FALSE);
  EXPECT_EQ(link.packets_until_closed(), std::vector<std::string>{"thread's last packet"});
  EXPECT_EQ(s.local_players.head, nullptr);
  EXPECT_EQ(s.local_players.count, 0);
  EXPECT_EQ(s.remote_players.head, nullptr);
  EXPECT_EQ(s.next_player_id, 101);
  EXPECT_EQ(s.own_id, -1);
  EXPECT_EQ(s.network_type, 3);
  EXPECT_EQ(s.socket_type, 0x11);
  EXPECT_EQ(nlSelectedNetwork(), NL_IP) << "the library was started again on NL_IP";
  nlMutexDestroy(&s.mutex);
}

TEST(NetPlayer, NamesAreCutTo127Bytes) {
  NetPlayerList list;
  const std::string long_name(300, 'n');
  NetPlayer* p = net_player_append(list, -1, -1, 0, long_name.c_str());
  EXPECT_EQ(std::string(p->name), long_name.substr(0, 127));
  net_player_append(list, -1, -1, 0, nullptr);
  EXPECT_EQ(list.count, 2);
  EXPECT_EQ(list.head, p);
  EXPECT_EQ(list.tail->prev, p);
  net_player_clear(list);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.tail, nullptr);
}

TEST(NetMessage, ThePacketReaderTakesOnlyWholeMessages) {
  auto bytes_of = [](const NetMessage& m, size_t n) { return std::string(reinterpret_cast<const char*>(&m), n); };
  NetMessage good = make_net_message(kNetText, 5, 101, 102);
  std::memcpy(good.payload, "hello", 5);
  NetMessage bad_magic = good;
  bad_magic.magic[3] = 'X';
  auto with_length = [&](uint32_t length) {
    NetMessage m = good;
    m.length = length;
    return m;
  };
  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"whole", bytes_of(good, 25), true},
      {"extra bytes after it", bytes_of(good, 40), true},
      {"empty", "", false},
      {"1 byte", "Q", false},
      {"19 bytes", bytes_of(make_net_message(kNetHello, 0, 0, 1), 19), false},
      {"20 bytes, length 0", bytes_of(make_net_message(kNetHello, 0, 0, 1), 20), true},
      {"bad magic", bytes_of(bad_magic, 25), false},
      {"payload cut short", bytes_of(good, 24), false},
      {"length 2049", bytes_of(with_length(2049), 2068), false},
      {"length 2048", bytes_of(with_length(2048), 2068), true},
      {"length 0x80000000", bytes_of(with_length(0x80000000u), 2068), false},
      {"length 0xFFFFFFFF", bytes_of(with_length(0xFFFFFFFFu), 2068), false},
      {"2069 bytes", bytes_of(with_length(5), 2068) + "x", false},
  };
  for (const Case& c : cases) {
    NetMessage out;
    std::memset(&out, 0x55, sizeof out);
    EXPECT_EQ(net_parse_packet(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), out), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(out.payload[out.length], 0) << c.what << ": NUL after the payload";
    } else {
      EXPECT_FALSE(has_net_magic(out)) << c.what << ": nothing kept";
    }
  }
}

TEST(NetMessage, JoinFieldsAndAnswerIntegersStayInsideThePayload) {
  NetMessage join = make_net_message(kNetJoin, 152, 0, 0);
  join.payload[8] = 1;
  std::memset(join.payload + 9, 'N', 143);  // no NUL in the payload
  uint8_t flag = 0;
  char name[128];
  ASSERT_TRUE(net_join_fields(join, &flag, name));
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(std::string(name), std::string(127, 'N'));
  join.length = 12;
  ASSERT_TRUE(net_join_fields(join, &flag, name));
  EXPECT_EQ(std::string(name), "NNN") << "no further than the payload";
  join.length = 8;
  EXPECT_FALSE(net_join_fields(join, &flag, name));
  EXPECT_STREQ(name, "");

  NetMessage answer = make_net_message(kNetPlayerCount, 4, 101, 0);
  net_set_payload_int(answer, -5);
  int32_t value = 0;
  EXPECT_TRUE(net_payload_int(answer, &value));
  EXPECT_EQ(value, -5);
  answer.length = 3;
  EXPECT_FALSE(net_payload_int(answer, &value));
  EXPECT_EQ(value, 0);
}

}  // namespace
