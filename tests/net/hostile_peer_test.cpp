// A hosted session under attack from raw peers on 127.0.0.1: broken and
// forged packets, impostors, floods, too many connections and a peer that
// never reads. Throughout, an honest client keeps being served, and reset and
// shutdown finish within their deadlines. Every wait is bounded.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "launcher.h"
#include "net/net_commands.h"
#include "support/loopback.h"

namespace {

using loopback::eventually;
using loopback::message;
using loopback::RawPeer;
using loopback::request;

std::string text(const BasicString& b) { return b.c_str(); }

using loopback::elapsed_ms;

std::string le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[size_t(i)] = char(uint8_t(v >> (8 * i)));
  return s;
}

// A header by hand: magic, type, length, destination, sender.
std::string header(uint8_t type, uint32_t length, int32_t destination, int32_t sender, const char* magic = "QRVN") {
  return std::string(magic, 4) + char(type) + le32(length) + le32(uint32_t(destination)) + le32(uint32_t(sender));
}

class HostilePeers : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = loopback::host_on_free_port(host_);
    ASSERT_NE(port_, 0);
    alice_ = text(net_create_player("alice", host_));
    ASSERT_EQ(net_join("127.0.0.1", BasicString(int(port_)), client_), 1.0);
    bob_ = text(net_create_player("bob", client_));
    ASSERT_EQ(alice_, "101");
    ASSERT_EQ(bob_, "103");
  }

  void TearDown() override {
    // The stop handshake, one goodbye's write deadline and one flush's: it
    // ends.
    release_net_session(client_);
    release_net_session(host_);
  }

  // The honest client is still served: a request is answered and a text
  // from bob reaches alice.
  void expect_honest_served(int visible_players) {
    EXPECT_EQ(net_player_count(client_), double(visible_players));
    EXPECT_EQ(text(net_get_player_name(alice_.c_str(), client_)), "alice");
    ASSERT_EQ(net_send(bob_.c_str(), alice_.c_str(), "still here", client_), 1.0);
    // (Older messages, such as a flood's, are passed over.)
    const auto start = std::chrono::steady_clock::now();
    bool found = false;
    while (!found && elapsed_ms(start) < 4000) {
      const std::string got = text(net_get_message(alice_.c_str(), host_));
      found = got == "still here";
      if (got.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(found);
  }

  uint16_t port_ = 0;
  NetSession* host_ = new NetSession;
  NetSession* client_ = new NetSession;
  std::string alice_, bob_;
};

TEST_F(HostilePeers, BrokenPacketsAreDroppedAndTheConnectionStaysServed) {
  RawPeer peer(port_);
  const int32_t id = peer.join("mallory");
  ASSERT_GT(id, 0);
  const std::vector<std::pair<const char*, std::string>> bad = {
      {"0 bytes", ""},
      {"1 byte", "Q"},
      {"19 bytes", header(kNetHello, 0, 0, id).substr(0, 17) + "xx"},
      {"bad magic", header(kNetHello, 0, 0, id, "QRVX") + "\0\0\0"},
      {"length 2049", header(kNetText, 2049, 101, id) + std::string(2051, 'a')},
      {"length 0x80000000", header(kNetHello, 0x80000000u, 0, id) + "\0\0\0"},
      {"length 0xFFFFFFFF", header(kNetHello, 0xFFFFFFFFu, 0, id) + "\0\0\0"},
      {"more claimed than came", header(kNetText, 100, 101, id) + std::string(50, 'b')},
      {"2069 bytes", header(kNetText, 2048, 101, id) + std::string(2052, 'c')},
      {"65536 bytes", header(kNetText, 2048, 101, id) + std::string(65536 - 17, 'd')},
  };
  for (const auto& [what, bytes] : bad) {
    ASSERT_TRUE(peer.send_frame(bytes)) << what;
    ASSERT_TRUE(peer.send_message(request(kNetHello, id, 0, 0))) << what;
    NetMessage answer;
    ASSERT_TRUE(peer.receive_message(kNetHello, &answer)) << "after " << what;
    int32_t value = 0;
    EXPECT_TRUE(net_payload_int(answer, &value));
    EXPECT_EQ(value, 1);
    EXPECT_EQ(+answer.destination, id);
    EXPECT_EQ(+answer.sender, 0);
  }
  EXPECT_EQ(text(net_get_message(alice_.c_str(), host_)), "") << "no broken text was delivered";
  // A valid packet written one byte at a time is read once, whole.
  ASSERT_TRUE(peer.send_message(message(kNetText, 5, 101, id, "slow!")));
  ASSERT_TRUE(peer.send_frame(loopback::wire(request(kNetPlayerCount, id, 0, 0)), true));
  NetMessage count;
  ASSERT_TRUE(peer.receive_message(kNetPlayerCount, &count));
  int32_t n = 0;
  net_payload_int(count, &n);
  EXPECT_EQ(n, 3);
  EXPECT_TRUE(eventually([&] { return text(net_get_message(alice_.c_str(), host_)) == "slow!"; }));
  expect_honest_served(3);
}

TEST_F(HostilePeers, AFrameBeyondThePacketLimitOrAnEndInMidFrameDropsThePeer) {
  for (int how = 0; how < 3; ++how) {
    RawPeer peer(port_);
    ASSERT_GT(peer.join("short-lived"), 0);
    EXPECT_TRUE(eventually([&] { return net_player_count(client_) == 3.0; }));
    if (how == 0) {
      peer.send_raw(le32(65537) + "QRVN");
      EXPECT_TRUE(peer.sees_end()) << "a header past the limit breaks the connection";
    } else {
      peer.send_raw(le32(40) + header(kNetText, 20, 101, 0));
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      if (how == 1) peer.close(); else peer.reset();
    }
    EXPECT_TRUE(eventually([&] { return net_player_count(client_) == 2.0; })) << how;
  }
  expect_honest_served(2);
}

TEST_F(HostilePeers, AJoinFromAConnectionThatClosedMakesNoPlayer) {
  for (int i = 0; i < 5; ++i) {
    RawPeer peer(port_);
    ASSERT_TRUE(peer.send_message(loopback::join_message("ghost")));
    peer.close();  // the join and the end arrive together
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(net_player_count(client_), 2.0) << "no player left behind on a closed connection";
}

TEST_F(HostilePeers, ATextSentRightBeforeTheCloseIsStillDelivered) {
  RawPeer peer(port_);
  const int32_t id = peer.join("brief");
  ASSERT_GT(id, 0);
  ASSERT_TRUE(peer.send_message(message(kNetText, 3, 101, id, "bye")));
  peer.close();  // the text and the end arrive together
  EXPECT_TRUE(eventually([&] { return text(net_get_message(alice_.c_str(), host_)) == "bye"; }));
  EXPECT_TRUE(eventually([&] { return net_player_count(client_) == 2.0; })) << "and its player is gone";
}

TEST_F(HostilePeers, ShortJoinsAreIgnoredAndLongNamesCut) {
  RawPeer peer(port_);
  for (uint32_t length : {0u, 1u, 8u}) {
    NetMessage join = loopback::join_message("tiny");
    join.length = length;
    ASSERT_TRUE(peer.send_message(join));
  }
  NetMessage answer;
  EXPECT_FALSE(peer.receive_message(kNetJoinAnswer, &answer, 150)) << "no player for a short join";
  // A name filling the payload with no NUL: 127 bytes of it are kept.
  const int32_t id = peer.join(std::string(143, 'N'));
  ASSERT_GT(id, 0);
  EXPECT_EQ(text(net_get_player_name(BasicString(int(id)), client_)), std::string(127, 'N'));
  // Length 9: a join with an empty name.
  NetMessage bare = loopback::join_message("ignored");
  bare.length = 9;
  ASSERT_TRUE(peer.send_message(bare));
  ASSERT_TRUE(peer.receive_message(kNetJoinAnswer, &answer));
  EXPECT_EQ(text(net_get_player_name(BasicString(int(answer.destination)), client_)), "");
  expect_honest_served(4);
}

TEST_F(HostilePeers, ImpostorsCannotSpeakForOtherConnections) {
  RawPeer peer(port_);
  const int32_t id = peer.join("mallory");
  ASSERT_GT(id, 0);
  const int32_t bob = 103;
  // A leave, requests and a text in bob's name from the wrong connection.
  ASSERT_TRUE(peer.send_message(message(kNetLeave, 0, 0, bob)));
  ASSERT_TRUE(peer.send_message(request(kNetPlayerCount, bob, 0, 0)));
  ASSERT_TRUE(peer.send_message(request(kNetHello, 0, 0, 0)));
  ASSERT_TRUE(peer.send_message(request(kNetHello, 999, 0, 0)));
  ASSERT_TRUE(peer.send_message(message(kNetText, 6, 101, bob, "forged")));
  NetMessage answer;
  EXPECT_FALSE(peer.receive_message(kNetPlayerCount, &answer, 150));
  EXPECT_FALSE(peer.receive_message(kNetHello, &answer, 50));
  EXPECT_EQ(text(net_get_message(alice_.c_str(), host_)), "");
  EXPECT_EQ(text(net_get_player_name("103", client_)), "bob") << "bob stayed";
  // Requests 102 with indexes out of range are answered with 0.
  for (int32_t index : {-1, 2147483647, 3}) {
    ASSERT_TRUE(peer.send_message(request(kNetPlayerIdByIndex, id, index)));
    ASSERT_TRUE(peer.receive_message(kNetPlayerIdByIndex, &answer)) << index;
    int32_t value = -7;
    EXPECT_TRUE(net_payload_int(answer, &value));
    EXPECT_EQ(value, 0) << index;
  }
  // A name comes with its length and nothing after it; an unknown id gets length 0.
  for (const auto& [who, name] : std::vector<std::pair<int32_t, std::string>>{{101, "alice"}, {999, ""}}) {
    ASSERT_TRUE(peer.send_message(request(kNetPlayerName, id, who)));
    ASSERT_TRUE(peer.receive_message(kNetPlayerName, &answer)) << who;
    EXPECT_EQ(+answer.length, name.size()) << who;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(answer.payload), answer.length), name) << who;
  }
  // Unknown types get no answer and change nothing.
  for (uint8_t type : {0, 5, 99, 100, 105, 255}) ASSERT_TRUE(peer.send_message(message(type, 4, 0, id, "abcd")));
  std::string frame;
  EXPECT_FALSE(peer.receive_frame(&frame, 150));
  // Its own leave is heard.
  ASSERT_TRUE(peer.send_message(message(kNetLeave, 0, 0, id)));
  EXPECT_TRUE(eventually([&] { return net_player_count(client_) == 2.0; }));
  expect_honest_served(2);
}

TEST_F(HostilePeers, ForgedAnswersToTheHostAreIgnored) {
  RawPeer peer(port_);
  ASSERT_GT(peer.join("mallory"), 0);
  std::atomic<bool> done{false};
  std::thread forger([&] {
    NetMessage count = message(kNetPlayerCount, 4, 0, 0);
    const int32_t seventy_seven = 77;
    std::memcpy(count.payload, &seventy_seven, 4);
    while (!done) {
      for (int32_t dest : {106, 107, 555, 999}) peer.send_message(message(kNetJoinAnswer, 0, dest, 0));
      count.destination = 106;
      peer.send_message(count);
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
  });
  EXPECT_EQ(text(net_create_player("dave", host_)), "105") << "the server's id, not a forged one";
  EXPECT_EQ(net_player_count(host_), 4.0);
  done = true;
  forger.join();
  expect_honest_served(4);
}

TEST_F(HostilePeers, ConnectionsBeyondAHundredAreClosedAtOnce) {
  // The host's own connection and the client's make two.
  std::vector<std::unique_ptr<RawPeer>> peers;
  for (int i = 0; i < 99; ++i) {
    peers.push_back(std::make_unique<RawPeer>(port_));
    ASSERT_TRUE(peers.back()->connected());
  }
  // 101 connections in all: exactly one of the raw ones is turned away.
  int ended = 0;
  EXPECT_TRUE(eventually(
      [&] {
        ended = 0;
        for (auto& p : peers) ended += p->sees_end(0) ? 1 : 0;
        return ended >= 1;
      },
      6000));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ended = 0;
  for (auto& p : peers) ended += p->sees_end(0) ? 1 : 0;
  EXPECT_EQ(ended, 1);
  expect_honest_served(2);
  peers.clear();
  // Room again once they have gone.
  EXPECT_TRUE(eventually(
      [&] {
        RawPeer late(port_);
        if (!late.send_message(loopback::join_message("late"))) return false;
        NetMessage answer;
        return late.receive_message(kNetJoinAnswer, &answer, 300);
      },
      6000));
}

TEST_F(HostilePeers, APeerThatNeverReadsIsDroppedWithoutStallingOthers) {
  RawPeer sloth(port_, 1);  // the smallest receive buffer, never read
  ASSERT_GT(sloth.join("sloth"), 0);
  ASSERT_TRUE(eventually([&] { return net_player_count(client_) == 3.0; }));
  const std::string big(2048, 'z');
  const auto start = std::chrono::steady_clock::now();
  bool dropped = false;
  // The sloth is dropped as silent within 5 s. A send stalled by it waits
  // out its 1 s write deadline, so a stalled run fails here rather than by
  // its 4,000 deadlines.
  constexpr int64_t kRunMs = 5000 * loopback::kDeadlineMargin;
  for (int round = 0; round < 4000 && !dropped && elapsed_ms(start) < kRunMs; ++round) {
    // Broadcasts go to every connection, the sloth's among them.
    ASSERT_EQ(net_send(bob_.c_str(), "0", big.c_str(), client_), 1.0);
    if (round % 100 == 99) {
      const double count = net_player_count(client_);
      EXPECT_GE(count, 2.0) << "requests answered meanwhile";
      dropped = count == 2.0;
    }
  }
  // A send stalled by the sloth answers 0, which the loop's check catches:
  // the run's time is only its guard.
  EXPECT_TRUE(dropped || eventually([&] { return net_player_count(client_) == 2.0; }));
  expect_honest_served(2);
}

TEST(HostileLimits, EndingTheSessionClosesEveryConnection) {
  NetSession* host = new NetSession;
  const uint16_t port = loopback::host_on_free_port(host);
  ASSERT_NE(port, 0);
  // Accepted in the order they connect: the silent one is taken first.
  RawPeer silent(port), joined(port);
  ASSERT_TRUE(silent.connected());
  ASSERT_GT(joined.join("leaving"), 0);
  host->reset();
  EXPECT_TRUE(joined.sees_end(2000)) << "a connection with a player";
  EXPECT_TRUE(silent.sees_end(2000)) << "a connection that never joined";
  release_net_session(host);
}

// The time in microseconds a host's reset takes while `count` peers that
// never read have their queues full of broadcasts and are not yet dropped
// (-1 when the set-up failed).
int64_t reset_among_sloths(int count) {
  NetSession* host = new NetSession;
  const uint16_t port = loopback::host_on_free_port(host);
  int64_t took = -1;
  if (port != 0) {
    std::vector<std::unique_ptr<RawPeer>> sloths;
    bool joined = true;
    for (int i = 0; i < count && joined; ++i) {
      sloths.push_back(std::make_unique<RawPeer>(port, 1));
      joined = sloths.back()->join("sloth") > 0;
    }
    // Broadcasts fill the sloths' queues; the reset comes while they are
    // still stuck on them, before the server gives up on them. (A raw peer
    // floods: a session's sends would wait while the sloths hold it.)
    std::vector<std::unique_ptr<RawPeer>> flooder;
    flooder.push_back(std::make_unique<RawPeer>(port));
    const int32_t flooder_id = flooder.back()->join("flooder");
    if (joined && flooder_id > 0) {
      loopback::SelfFlood flood({flooder_id}, std::string(2048, 'z'), -1);
      const auto flooding = std::chrono::steady_clock::now();
      while (elapsed_ms(flooding) < 150) {
        flood.round(flooder);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      if (net_player_count(host) == count + 1.0) {  // the sloths are not dropped yet
        const auto start = std::chrono::steady_clock::now();
        host->reset();
        took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
      }
    }
  }
  release_net_session(host);
  return took;
}

TEST(HostileLimits, ManyPeersThatNeverReadDoNotHoldUpAReset) {
  // A reset that waited for each sloth's write deadline would take 56 more
  // deadlines among 64 than among 8; one that waits for one write at most
  // takes less than one deadline more. (Closing and freeing cost grows with
  // the count too, so the two times' ratio tells nothing: both ways it can
  // reach eight.) The sizes take turns, and each counts its quickest reset,
  // so that the machine's load weighs on both.
  constexpr int64_t kDeadlineUs = int64_t{kNetWriteDeadlineMs} * 1000;
  int64_t among_8 = -1, among_64 = -1;
  for (int round = 0; round < 3; ++round) {
    const int64_t few = reset_among_sloths(8), many = reset_among_sloths(64);
    ASSERT_GE(few, 0);
    ASSERT_GE(many, 0);
    among_8 = among_8 < 0 ? few : std::min(among_8, few);
    among_64 = among_64 < 0 ? many : std::min(among_64, many);
  }
  std::printf("a reset among 8 sloths took %lld us, among 64 %lld us\n", static_cast<long long>(among_8),
              static_cast<long long>(among_64));
  EXPECT_LT(among_64 - among_8, kDeadlineUs) << "the reset waits for one write at most";
}

long peak_memory_kb() {
  rusage use;
  getrusage(RUSAGE_SELF, &use);
  return use.ru_maxrss;
}

// Run in a child, whose peak memory is its own: many connections flood the
// server with tiny texts for everybody, each copied to every connection.
void flood_broadcasts() {
  NetSession* host = new NetSession;
  const uint16_t port = loopback::host_on_free_port(host);
  if (port == 0) _exit(2);
  constexpr int kPeers = 40, kTexts = 48;
  std::vector<std::unique_ptr<RawPeer>> peers;
  std::vector<int32_t> ids;
  for (int i = 0; i < kPeers; ++i) {
    peers.push_back(std::make_unique<RawPeer>(port));
    ids.push_back(peers.back()->join("crowd"));
    if (ids.back() <= 0) _exit(3);
  }
  const long before = peak_memory_kb();
  for (int i = 0; i < kPeers; ++i) {
    std::string texts;
    for (int t = 0; t < kTexts; ++t) {
      const std::string one = loopback::wire(message(kNetText, 1, -1, ids[size_t(i)], "x"));
      texts += le32(uint32_t(one.size())) + one;
    }
    if (!peers[size_t(i)]->send_raw(texts)) _exit(4);
  }
  NetMessage m;
  for (int got = 0; got < kPeers * kTexts; ++got)
    if (!peers[0]->receive_message(kNetText, &m)) _exit(5);
  const long grown_kb = peak_memory_kb() - before;
  std::fprintf(stderr, "grew by %ld KB\n", grown_kb);
  _exit(grown_kb < 40 * 1024 ? 0 : 6);
}

TEST(HostileLimits, AFloodOfBroadcastsIsNotCopiedOncePerConnection) {
  GTEST_FLAG_SET(death_test_style, fresh_child_death_test_style());
  EXPECT_EXIT(flood_broadcasts(), ::testing::ExitedWithCode(0), "");
}

// Run in a child: the descriptor limit is lowered until the server's accept
// fails for want of descriptors, then raised again.
void serve_through_descriptor_shortage() {
  NetSession* host = new NetSession;
  const uint16_t port = loopback::host_on_free_port(host);
  if (port == 0) _exit(2);
  if (text(net_create_player("alice", host)) != "101") _exit(3);
  // Fill every free descriptor below a limit one above the highest open one,
  // so at least one filler exists however the descriptors lie when we start.
  const int base = open("/dev/null", O_RDONLY);
  if (base < 0) _exit(4);
  rlimit old;
  getrlimit(RLIMIT_NOFILE, &old);
  int highest = 0;
  for (int fd = 0; fd < 4096; ++fd)
    if (fcntl(fd, F_GETFD) != -1) highest = fd;
  rlimit low = old;
  low.rlim_cur = rlim_t(highest) + 2;
  if (setrlimit(RLIMIT_NOFILE, &low) != 0) _exit(4);
  std::vector<int> fillers;
  for (int fd; (fd = dup(base)) >= 0;) fillers.push_back(fd);
  if (fillers.empty()) _exit(4);
  close(fillers.back());
  fillers.pop_back();
  RawPeer peer(port);  // takes the last descriptor; the accept has none
  if (!peer.connected()) _exit(5);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (int fd : fillers) close(fd);
  close(base);
  setrlimit(RLIMIT_NOFILE, &old);
  if (peer.join("patient") <= 0) _exit(6);
  if (net_player_count(host) != 2.0) _exit(7);
  release_net_session(host);
  _exit(0);
}

TEST(HostileLimits, TheServerOutlastsARunOutOfDescriptors) {
  GTEST_FLAG_SET(death_test_style, fresh_child_death_test_style());
  EXPECT_EXIT(serve_through_descriptor_shortage(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
