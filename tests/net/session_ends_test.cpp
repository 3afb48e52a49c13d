// Connections that end or never speak, on 127.0.0.1 with an engine host and
// raw peers: a client that leaves while it is held leaves the count; peers
// that never greet are closed, so an honest client gets their places. Every
// wait is bounded.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/net_commands.h"
#include "support/loopback.h"

namespace {

using loopback::elapsed_ms;
using loopback::eventually;
using loopback::RawPeer;

std::string text(const BasicString& b) { return b.c_str(); }

class Ends : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = loopback::host_on_free_port(host_);
    ASSERT_NE(port_, 0);
    ASSERT_EQ(text(net_create_player("keeper", host_)), "101");
  }
  void TearDown() override { release_net_session(host_); }

  uint16_t port_ = 0;
  NetSession* host_ = new NetSession;
};

TEST_F(Ends, AClientThatLeavesWhileHeldLeavesTheCount) {
  // The host's player takes nothing, so a client that broadcasts is held
  // and, once 64 KiB of its texts wait, read no further; another one reads.
  std::vector<std::unique_ptr<RawPeer>> loud;
  std::vector<int32_t> loud_id;
  ASSERT_TRUE(loopback::join_raw_peers(port_, 1, "loud", loud, loud_id));
  RawPeer quiet(port_);
  ASSERT_GT(quiet.join("quiet"), 0);
  ASSERT_EQ(net_player_count(host_), 3.0);
  loopback::SelfFlood flood(loud_id, std::string(2000, 'l'), -1);
  // Until its socket takes nothing more for a while: the server reads it no
  // further.
  int idle_rounds = 0;
  for (int round = 0; round < 20000 && idle_rounds < 200; ++round) {
    idle_rounds = flood.round(loud) ? 0 : idle_rounds + 1;
    char sink[65536];
    while (recv(quiet.fd(), sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
    while (recv(loud[0]->fd(), sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(idle_rounds, 200) << "the loud client was held";
  EXPECT_EQ(net_player_count(host_), 3.0) << "held, not dropped";
  // It ends abruptly (as one killed with texts unread does): the end
  // reaches the server although what it sent still waits.
  loud[0]->reset();
  // Seen within the silent-drop time (5 s at most); the bound here is wide.
  EXPECT_TRUE(eventually([&] { return net_player_count(host_) == 2.0; }, 15000)) << "it left the count";
  EXPECT_EQ(net_player_count(host_), 2.0);
  // Its place is free: a new client joins and is counted.
  RawPeer next(port_);
  EXPECT_GT(next.join("next"), 0);
  EXPECT_EQ(net_player_count(host_), 3.0);
}

TEST_F(Ends, ConnectionsThatNeverSpeakAreClosedAndAnHonestClientGetsIn) {
  // 99 connections (the host's own is the 100th) that send nothing, or
  // only a hello from no player of theirs: neither greets.
  std::vector<std::unique_ptr<RawPeer>> mute;
  for (int i = 0; i < 99; ++i) {
    mute.push_back(std::make_unique<RawPeer>(port_));
    ASSERT_TRUE(mute.back()->connected());
    if (i % 2 == 1) {
      ASSERT_TRUE(mute.back()->send_message(loopback::request(kNetHello, 0, 0, 0)));
    }
  }
  // An honest client takes the place of one of them (it tries again while
  // it cannot; the bound on its tries is far past the greeting deadline).
  NetSession* client = new NetSession;
  bool joined = false;
  int tries = 0;
  const auto start = std::chrono::steady_clock::now();
  while (!joined && elapsed_ms(start) < 40000) {
    ++tries;
    joined = net_join("127.0.0.1", BasicString(int(port_)), client) == 1.0;
    if (!joined) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::printf("joined after %d tries, %lld ms\n", tries, static_cast<long long>(elapsed_ms(start)));
  EXPECT_TRUE(joined) << "the mute connections were closed";
  if (joined) {
    EXPECT_EQ(text(net_create_player("honest", client)), "103");
    EXPECT_EQ(net_player_count(client), 2.0);
  }
  // The others are closed at their greeting deadline; the bound is wide.
  const auto closing = std::chrono::steady_clock::now();
  int closed = 0;
  for (auto& m : mute) closed += m->sees_end(int(std::max<int64_t>(100, 20000 - elapsed_ms(closing)))) ? 1 : 0;
  EXPECT_EQ(closed, 99) << "every mute connection was closed";
  release_net_session(client);
}

// Connections that never greet, each made again the moment it is closed, so
// that every place is taken nearly all the time: more of them than there are
// places, and some that say a little first; those that join as an honest
// client does come from another address than the honest clients.
struct Squatters {
  const char* name;
  int count;
  enum Opener { kNothing, kPartOfAHeader, kAJoin } opener;
  uint8_t from_host = 1;  // 127.0.0.from_host
};

class Comebacks : public Ends, public ::testing::WithParamInterface<Squatters> {};

TEST_P(Comebacks, KeepNoHonestClientOut) {
  const Squatters& c = GetParam();
  std::atomic<bool> stop{false};
  std::atomic<long> comebacks{0};
  const auto open = [&](std::unique_ptr<RawPeer>& m) {
    m = std::make_unique<RawPeer>(port_, 0, c.from_host);
    if (c.opener == Squatters::kPartOfAHeader) {
      // A packet of 60,000 bytes announced, 10 of them sent.
      m->send_raw(loopback::frame(std::string(60000, 'h')).substr(0, 14));
    } else if (c.opener == Squatters::kAJoin) {
      m->send_message(loopback::join_message("squatter"));  // and never a hello
    }
  };
  std::thread squatters([&] {
    std::vector<std::unique_ptr<RawPeer>> mute(size_t(c.count));
    for (auto& m : mute) open(m);
    while (!stop) {
      for (auto& m : mute) {
        if (m->connected() && !m->sees_end(0)) continue;
        open(m);
        ++comebacks;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  // Every place is taken before the honest clients come.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  int joined = 0;
  constexpr int kJoins = 5;
  for (int i = 0; i < kJoins; ++i) {
    NetSession* client = new NetSession;
    joined += net_join("127.0.0.1", BasicString(int(port_)), client) == 1.0 ? 1 : 0;
    release_net_session(client);
  }
  stop = true;
  squatters.join();
  std::printf("%d of %d joins; the squatters came back %ld times\n", joined, kJoins, comebacks.load());
  EXPECT_EQ(joined, kJoins) << "each honest join took the place of a connection that had not greeted";
}

INSTANTIATE_TEST_SUITE_P(Cases, Comebacks,
                         ::testing::Values(Squatters{"NinetyNineSilent", 99, Squatters::kNothing},
                                           Squatters{"ThreeHundredSilent", 300, Squatters::kNothing},
                                           Squatters{"ThreeHundredWithPartOfAHeader", 300, Squatters::kPartOfAHeader},
                                           Squatters{"ThreeHundredThatJoinFromAnotherAddress", 300, Squatters::kAJoin, 2}),
                         [](const ::testing::TestParamInfo<Squatters>& i) { return std::string(i.param.name); });

TEST_F(Ends, ManyConnectionsWaitingToBeAcceptedKeepNoHonestClientOut) {
  // 2,000 connections made and closed at once wait in the system's queue;
  // taken one a pass, they would keep a join waiting 20 s, past its deadline.
  for (int i = 0; i < 2000; ++i) RawPeer(port_).close();
  NetSession* client = new NetSession;
  EXPECT_EQ(net_join("127.0.0.1", BasicString(int(port_)), client), 1.0);
  EXPECT_EQ(text(net_create_player("honest", client)), "103");
  release_net_session(client);
}

TEST_F(Ends, AGreetedConnectionWithoutPlayersStays) {
  // It greets (as net_join does) but makes no player for a while.
  NetSession* client = new NetSession;
  ASSERT_EQ(net_join("127.0.0.1", BasicString(int(port_)), client), 1.0);
  RawPeer mute(port_);
  ASSERT_TRUE(mute.connected());
  EXPECT_TRUE(mute.sees_end(20000)) << "the one that never greeted is closed";
  EXPECT_EQ(net_player_count(client), 1.0) << "the greeted one is still served";
  EXPECT_EQ(text(net_create_player("later", client)), "103");
  EXPECT_EQ(net_player_count(client), 2.0);
  release_net_session(client);
}

}  // namespace
