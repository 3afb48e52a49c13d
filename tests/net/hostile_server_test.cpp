// The client side against a scripted server of the test's own on 127.0.0.1:
// join answers with odd ids, replies of the wrong type or too short, a name
// without NUL, late answers, and a server that closes. Every wait is bounded.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/net_commands.h"
#include "support/loopback.h"

namespace {

using loopback::message;
using loopback::RawPeer;

std::string text(const BasicString& b) { return b.c_str(); }

using loopback::elapsed_ms;

NetMessage answer_int(uint8_t type, int32_t to, int32_t value) {
  NetMessage m = make_net_message(type, 4, to, 0);
  net_set_payload_int(m, value);
  return m;
}

// Accepts one client and hands each of its messages to the script, which
// answers through the peer. Everything it received is kept.
class ScriptedServer {
 public:
  using Script = std::function<void(const NetMessage&, RawPeer&)>;

  explicit ScriptedServer(Script script, int receive_buffer = 0)
      : listener_(receive_buffer), script_(std::move(script)) {
    thread_ = std::thread([this] {
      const int fd = listener_.accept(5000);
      if (fd < 0) return;
      RawPeer peer(RawPeer::Adopt{fd});
      std::string frame;
      while (!stop_ && peer.connected()) {
        if (!peer.receive_frame(&frame, 20)) continue;
        NetMessage m;
        if (!net_parse_packet(reinterpret_cast<const uint8_t*>(frame.data()), frame.size(), m)) continue;
        {
          std::lock_guard<std::mutex> hold(lock_);
          received_.push_back(m);
        }
        script_(m, peer);
      }
    });
  }
  ~ScriptedServer() {
    stop_ = true;
    thread_.join();
  }
  BasicString port() const { return BasicString(int(listener_.port())); }
  std::vector<NetMessage> received() {
    std::lock_guard<std::mutex> hold(lock_);
    return received_;
  }

 private:
  loopback::Listener listener_;
  Script script_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<NetMessage> received_;
  std::thread thread_;
};

struct Client {
  NetSession* s = new NetSession;
  ~Client() {
    // The stop handshake, one goodbye's write deadline and one flush's: it
    // ends.
    release_net_session(s);
  }
};

TEST(HostileServer, JoinAnswersWithNegativeIdsAreIgnored) {
  int joins = 0;
  ScriptedServer server([&](const NetMessage& m, RawPeer& peer) {
    if (m.type == kNetJoin && joins++ == 0) {
      for (int32_t id : {-2, -1, 0}) peer.send_message(make_net_message(kNetJoinAnswer, 0, id, 0));
    } else if (m.type == kNetJoin) {
      for (int32_t id : {-1, -3, 7}) peer.send_message(make_net_message(kNetJoinAnswer, 0, id, 0));
    } else if (m.type == kNetHello) {
      peer.send_message(answer_int(kNetHello, m.sender, 1));
    }
  });
  Client c;
  ASSERT_EQ(net_join("127.0.0.1", server.port(), c.s), 1.0);
  EXPECT_EQ(c.s->own_id, 0) << "0 is an id like any other; the negative ones were passed over";
  EXPECT_EQ(text(net_create_player("p", c.s)), "7");
  const auto got = server.received();
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(+got[0].type, kNetJoin);
  EXPECT_EQ(+got[0].length, 152u);
  EXPECT_EQ(got[0].payload[8], 1) << "the hidden request player";
  EXPECT_EQ(+got[1].type, kNetHello);
  EXPECT_EQ(+got[1].sender, 0);
  EXPECT_EQ(+got[1].length, 0u);
}

TEST(HostileServer, RepliesOfTheWrongTypeOrTooShortAreNotTaken) {
  ScriptedServer server([&](const NetMessage& m, RawPeer& peer) {
    const int32_t to = m.sender;
    switch (m.type) {
      case kNetJoin:
        peer.send_message(make_net_message(kNetJoinAnswer, 0, 101, 0));
        break;
      case kNetHello:
        peer.send_message(answer_int(kNetPlayerCount, to, 9));
        peer.send_message(answer_int(kNetHello, to, 1));
        break;
      case kNetPlayerCount:
        peer.send_message(answer_int(kNetHello, to, 1));
        peer.send_message(make_net_message(kNetPlayerCount, 0, to, 0));
        break;
      case kNetPlayerIdByIndex: {
        NetMessage shorter = answer_int(kNetPlayerIdByIndex, to, 0x7777);
        shorter.length = 2;
        peer.send_message(shorter);
        break;
      }
      case kNetPlayerName:
        peer.send_message(message(kNetPlayerName, 2048, to, 0, std::string(2048, 'N')));
        break;
      default:
        break;
    }
  });
  Client c;
  ASSERT_EQ(net_join("127.0.0.1", server.port(), c.s), 1.0);
  EXPECT_EQ(net_player_count(c.s), 0.0) << "an answer of length 0 holds no count";
  EXPECT_EQ(text(net_get_player_id(0, c.s)), "0");
  EXPECT_EQ(text(net_get_player_name("101", c.s)), std::string(2048, 'N')) << "cut after its length";
  EXPECT_EQ(c.s->replies.count, 0);
}

TEST(HostileServer, AnAbandonedPlayersLateIdIsGivenBack) {
  std::atomic<int> joins{0};
  ScriptedServer server([&](const NetMessage& m, RawPeer& peer) {
    if (m.type == kNetJoin && joins++ == 0) {
      peer.send_message(make_net_message(kNetJoinAnswer, 0, 101, 0));
    } else if (m.type == kNetHello) {
      peer.send_message(answer_int(kNetHello, m.sender, 1));
    } else if (m.type == kNetJoin) {
      // Well after the asker gave up (2.5 s), even on a busy machine.
      std::this_thread::sleep_for(std::chrono::milliseconds(4000));
      peer.send_message(make_net_message(kNetJoinAnswer, 0, 150, 0));
    }
  });
  Client c;
  ASSERT_EQ(net_join("127.0.0.1", server.port(), c.s), 1.0);
  EXPECT_EQ(text(net_create_player("slowpoke", c.s)), "-1");
  EXPECT_TRUE(loopback::eventually([&] {
    for (const NetMessage& m : server.received())
      if (m.type == kNetLeave && m.sender == 150) return true;
    return false;
  }));
  nlMutexLock(&c.s->mutex);
  EXPECT_EQ(c.s->local_players.count, 1) << "only the request player is left";
  nlMutexUnlock(&c.s->mutex);
}

TEST(HostileServer, AServerThatClosesEndsTheRequestsQuickly) {
  std::atomic<bool> greeted{false};
  ScriptedServer server([&](const NetMessage& m, RawPeer& peer) {
    if (m.type == kNetJoin) peer.send_message(make_net_message(kNetJoinAnswer, 0, 101, 0));
    if (m.type == kNetHello) {
      peer.send_message(answer_int(kNetHello, m.sender, 1));
      greeted = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      peer.close();
    }
  });
  Client c;
  ASSERT_EQ(net_join("127.0.0.1", server.port(), c.s), 1.0);
  EXPECT_TRUE(loopback::eventually([&] { return c.s->connection() == NL_INVALID; }))
      << "the thread let go of the dead connection";
  // A request that waited for an answer would take its whole deadline
  // (2.5 s) every time: the median of several, against half of it, lets a
  // busy machine stretch a few.
  loopback::Latencies asked;
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(net_player_count(c.s), 0.0);
    EXPECT_EQ(text(net_get_player_name("101", c.s)), "NO_DATA");
    asked.add(elapsed_ms(start) / 2);
  }
  EXPECT_LT(asked.median(), kNetAnswerDeadlineMs / 2) << "nothing waits on a connection that has gone";
  EXPECT_EQ(net_send("101", "0", "anyone?", c.s), 0.0);
}

TEST(HostileServer, WhatTheServerSentBeforeItClosedIsStillTaken) {
  std::atomic<int> joins{0};
  ScriptedServer server([&](const NetMessage& m, RawPeer& peer) {
    if (m.type == kNetJoin && joins++ == 0) peer.send_message(make_net_message(kNetJoinAnswer, 0, 101, 0));
    if (m.type == kNetHello) peer.send_message(answer_int(kNetHello, m.sender, 1));
    if (m.type == kNetJoin && joins == 2) {
      peer.send_message(make_net_message(kNetJoinAnswer, 0, 102, 0));
      peer.send_message(message(kNetText, 4, 102, 101, "last"));
      peer.close();  // the answer, a text and the end arrive together
    }
  });
  Client c;
  ASSERT_EQ(net_join("127.0.0.1", server.port(), c.s), 1.0);
  EXPECT_EQ(text(net_create_player("p", c.s)), "102");
  EXPECT_TRUE(loopback::eventually([&] { return c.s->connection() == NL_INVALID; }));
  EXPECT_EQ(text(net_get_message("102", c.s)), "last");
}

TEST(HostileServer, AServerThatStopsReadingForAWhileKeepsTheConnection) {
  // The server reads nothing from "stop" until the client's socket has
  // filled (or a minute has passed).
  std::atomic<bool> resume{false};
  ScriptedServer server(
      [&](const NetMessage& m, RawPeer& peer) {
        if (m.type == kNetHello) peer.send_message(answer_int(kNetHello, m.sender, 1));
        if (m.type == kNetJoin) peer.send_message(make_net_message(kNetJoinAnswer, 0, 101, 0));
        if (m.type == kNetPlayerCount) peer.send_message(answer_int(kNetPlayerCount, m.sender, 7));
        if (m.type == kNetText && m.length == 4) {
          for (int i = 0; i < 600 && !resume; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
      },
      4096);
  Client c;
  ASSERT_EQ(net_join("127.0.0.1", server.port(), c.s), 1.0);
  ASSERT_EQ(net_send("101", "0", "stop", c.s), 1.0);
  // Texts until one finds no room within its deadline (the one before it
  // may have gone out in part): far fewer than 40 MB of them, more than any
  // socket holds.
  const std::string big(2000, 'x');
  constexpr int kMostSends = 20000;
  int sends = 0;
  while (sends < kMostSends && net_send("101", "0", big.c_str(), c.s) == 1.0) ++sends;
  resume = true;
  EXPECT_LT(sends, kMostSends) << "the socket filled";
  EXPECT_TRUE(loopback::eventually([&] { return net_player_count(c.s) == 7.0; }, 8000))
      << "the server is heard again on the same connection";
}

TEST(HostileServer, AServerThatNeverGreetsFailsTheJoin) {
  ScriptedServer server([](const NetMessage&, RawPeer&) {});
  Client c;
  // The join gives up at its answer deadline (2.5 s): it ends with 0.
  EXPECT_EQ(net_join("127.0.0.1", server.port(), c.s), 0.0);
  EXPECT_EQ(c.s->thread_running, 0);
  EXPECT_EQ(c.s->connection_socket, NL_INVALID);
}

}  // namespace
