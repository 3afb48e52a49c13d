// Who may make a session's machines hold what, on 127.0.0.1 with engine
// sessions and raw peers: texts to a hidden request player are dropped on the
// server and on every client; a client takes only the reply its request waits
// for; a connection joins a bounded number of players; a client held behind
// a full player is still answered. Every wait is bounded.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "launcher.h"
#include "net/net_commands.h"
#include "sanitizer.h"
#include "support/loopback.h"

namespace {

using loopback::elapsed_ms;
using loopback::eventually;
using loopback::numbered_text;
using loopback::RawPeer;

std::string text(const BasicString& b) { return b.c_str(); }

bool under_emulator() { return std::getenv("ENGINE_TEST_LAUNCHER") != nullptr; }
// Fewer texts where every process costs several times more.
int scaled(int n) {
  if (under_emulator()) return std::max(8, n / 4);
  return kAddressSanitizer ? n / 2 : n;
}

long peak_memory_kb() {
  rusage use;
  getrusage(RUSAGE_SELF, &use);
  return use.ru_maxrss;
}

// How many messages this machine's players with `flag` hold.
int32_t queued_for(NetSession* s, uint8_t flag) {
  nlMutexLock(&s->mutex);
  int32_t n = 0;
  for (NetPlayer* p = s->local_players.head; p != nullptr; p = p->next) n += p->flag == flag ? p->messages.count : 0;
  nlMutexUnlock(&s->mutex);
  return n;
}

// Every request below answers right; the median of their times.
struct Asker {
  loopback::Latencies times;
  int wrong = 0;
  void count(NetSession* s, double expect) {
    const auto asked = std::chrono::steady_clock::now();
    const double got = net_player_count(s);
    times.add(elapsed_ms(asked));
    if (got != expect) ++wrong;
  }
};

TEST(HiddenPlayers, TextsToThemAreDroppedAndTheirMachinesGoOn) {
  NetSession* host = new NetSession;
  NetSession* victim = new NetSession;
  NetSession* attacker = new NetSession;
  const uint16_t port = loopback::host_on_free_port(host);
  ASSERT_NE(port, 0);
  ASSERT_EQ(text(net_create_player("keeper", host)), "101");
  ASSERT_EQ(net_player_count(host), 1.0);  // the host's hidden player is 102
  ASSERT_EQ(net_join("127.0.0.1", BasicString(int(port)), victim), 1.0);
  ASSERT_EQ(text(net_create_player("victim", victim)), "104");  // its hidden player is 103
  ASSERT_EQ(net_join("127.0.0.1", BasicString(int(port)), attacker), 1.0);
  ASSERT_EQ(text(net_create_player("attacker", attacker)), "106");
  // The next ids are easy to guess: the victim's and the host's hidden
  // players are sent more texts than any player's queue would hold.
  const int to_victim = scaled(1500), to_host = scaled(600);
  int sent = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < to_victim + to_host && elapsed_ms(start) < 20000; ++i) {
    sent += net_send("106", i < to_victim ? "103" : "102", ("hidden " + std::to_string(i)).c_str(), attacker) == 1.0;
  }
  EXPECT_EQ(sent, to_victim + to_host) << "the attacker is never held by them";
  // Then the host and the attacker send the victim's real player three each.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(net_send("101", "104", ("host " + std::to_string(i)).c_str(), host), 1.0);
    EXPECT_EQ(net_send("106", "104", ("attacker " + std::to_string(i)).c_str(), attacker), 1.0);
  }
  std::vector<std::string> got;
  EXPECT_TRUE(eventually(
      [&] {
        for (std::string t; !(t = text(net_get_message("104", victim))).empty();) got.push_back(t);
        return got.size() >= 6;
      },
      10000));
  std::map<std::string, int> from;
  for (const std::string& t : got) ++from[t.substr(0, t.find(' '))];
  EXPECT_EQ(got.size(), 6u) << "the victim's player gets every text sent to it";
  EXPECT_EQ(from["host"], 3);
  EXPECT_EQ(from["attacker"], 3);
  EXPECT_EQ(queued_for(victim, 1), 0) << "nothing was queued for a hidden player";
  EXPECT_EQ(queued_for(host, 1), 0);
  Asker asker;
  for (int round = 0; round < 5; ++round) {
    for (NetSession* s : {host, victim, attacker}) asker.count(s, 3.0);
  }
  EXPECT_EQ(asker.wrong, 0) << "every count answers right";
  EXPECT_LT(asker.times.median(), 500);
  std::printf("counts: median %lld ms, worst %lld ms\n", static_cast<long long>(asker.times.median()),
              static_cast<long long>(asker.times.worst()));
  release_net_session(attacker);
  release_net_session(victim);
  release_net_session(host);
}

// A raw server, by hand: answers joins with ids from 201 and the hello.
struct RawServer {
  loopback::Listener listener;
  std::unique_ptr<RawPeer> peer;
  int32_t next_id = 201;
  // Serves until `done` is true or `ms` have passed.
  bool serve(const std::atomic<bool>& done, int ms) {
    const auto start = std::chrono::steady_clock::now();
    if (peer == nullptr) {
      const int fd = listener.accept(ms);
      if (fd < 0) return false;
      peer = std::make_unique<RawPeer>(RawPeer::Adopt{fd});
    }
    while (!done && elapsed_ms(start) < ms) {
      std::string frame;
      NetMessage m;
      if (!peer->receive_frame(&frame, 20)) continue;
      if (!net_parse_packet(reinterpret_cast<const uint8_t*>(frame.data()), frame.size(), m)) continue;
      if (m.type == kNetJoin) {
        peer->send_message(loopback::message(kNetJoinAnswer, 0, next_id++, 0));
      } else if (m.type == kNetHello) {
        const int32_t asker = m.sender;
        NetMessage answer = loopback::request(kNetHello, 0, 1);
        answer.destination = asker;
        peer->send_message(answer);
      }
    }
    return bool(done);
  }
  // Sends every frame, waiting for room as long as `ms` allow.
  bool send_all(const std::string& frames, int ms = 10000) {
    size_t at = 0;
    const auto start = std::chrono::steady_clock::now();
    while (at < frames.size() && elapsed_ms(start) < ms) {
      const ssize_t got = send(peer->fd(), frames.data() + at, frames.size() - at, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (got > 0) {
        at += size_t(got);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    return at == frames.size();
  }
};

std::string text_frame(int32_t to, const std::string& t) {
  return loopback::frame(loopback::wire(loopback::message(kNetText, uint32_t(t.size()), to, 0, t)));
}

// Run in a child, whose peak memory is its own. Exit codes: 0 when every
// rule held, else the step that failed.
void flood_a_client_from_its_server() {
  RawServer server;
  NetSession* client = new NetSession;
  std::atomic<bool> joined{false};
  bool ok = false;
  std::thread joiner([&] {
    ok = net_join("127.0.0.1", BasicString(int(server.listener.port())), client) == 1.0 &&
         text(net_create_player("real", client)) == "202";
    joined = true;
  });
  server.serve(joined, 20000);
  joiner.join();
  if (!ok) _exit(2);
  // Texts for the hidden player (201) from a server that forwards them, then
  // three for the real one.
  std::string frames;
  for (int i = 0; i < scaled(600); ++i) frames += text_frame(201, "hidden");
  for (int i = 0; i < 3; ++i) frames += text_frame(202, "real " + std::to_string(i));
  if (!server.send_all(frames)) _exit(3);
  int real = 0;
  if (!eventually(
          [&] {
            for (std::string t; !(t = text(net_get_message("202", client))).empty();) real += t.rfind("real", 0) == 0;
            return real >= 3;
          },
          10000) ||
      real != 3) {
    _exit(4);
  }
  if (queued_for(client, 1) != 0) _exit(5);
  // Replies nobody asked for, as fast as the client takes them.
  const long before = peak_memory_kb();
  const int flood_ms = under_emulator() || kAddressSanitizer ? 4000 : 10000;
  std::string replies;
  for (uint8_t type : {kNetPlayerCount, kNetPlayerIdByIndex, kNetPlayerName, kNetHello}) {
    replies += loopback::frame(loopback::wire(loopback::message(type, 2048, 201, 0, std::string(2048, 'r'))));
  }
  size_t at = 0;
  long frames_sent = 0;
  const auto start = std::chrono::steady_clock::now();
  while (elapsed_ms(start) < flood_ms) {
    const ssize_t got = send(server.peer->fd(), replies.data() + at, replies.size() - at, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (got > 0) {
      at += size_t(got);
      if (at == replies.size()) {
        at = 0;
        frames_sent += 4;
      }
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  const long grown_kb = peak_memory_kb() - before;
  std::fprintf(stderr, "%ld replies; the client grew by %ld KB\n", frames_sent, grown_kb);
  if (frames_sent < 1000) _exit(6);  // the client kept taking them
  if (!kSanitizerMemory && grown_kb >= (under_emulator() ? 24 : 8) * 1024) _exit(7);
  if (!server.send_all(replies.substr(at) + text_frame(202, "after"))) _exit(8);
  if (!eventually([&] { return text(net_get_message("202", client)) == "after"; }, 10000)) _exit(9);
  _exit(0);
}

TEST(Replies, AServerFloodingRepliesNobodyAskedForCostsTheClientLittle) {
  GTEST_FLAG_SET(death_test_style, fresh_child_death_test_style());
  EXPECT_EXIT(flood_a_client_from_its_server(), ::testing::ExitedWithCode(0), "");
}

// Run in a child: one raw peer joins players as fast as it can.
void flood_joins() {
  NetSession* host = new NetSession;
  const uint16_t port = loopback::host_on_free_port(host);
  if (port == 0) _exit(2);
  if (text(net_create_player("keeper", host)) != "101" || net_player_count(host) != 1.0) _exit(3);
  RawPeer joiner(port);
  // It joins a player and greets from it first, as net_join does, so that
  // its connection is kept (that player is one of its cap).
  if (!joiner.connected() || joiner.join("j") <= 0) _exit(4);
  std::string joins;
  for (int i = 0; i < 64; ++i) joins += loopback::frame(loopback::wire(loopback::join_message("j", uint8_t(i % 2))));
  const long before = peak_memory_kb();
  const int flood_ms = under_emulator() || kAddressSanitizer ? 4000 : 10000;
  size_t at = 0;
  long sent = 0;
  const auto start = std::chrono::steady_clock::now();
  while (elapsed_ms(start) < flood_ms) {
    const ssize_t got = send(joiner.fd(), joins.data() + at, joins.size() - at, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (got > 0) {
      at += size_t(got);
      if (at == joins.size()) {
        at = 0;
        sent += 64;
      }
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    char sink[4096];
    while (recv(joiner.fd(), sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
  }
  const long grown_kb = peak_memory_kb() - before;
  const double count = net_player_count(host);
  nlMutexLock(&host->mutex);
  const int32_t players = host->remote_players.count;
  nlMutexUnlock(&host->mutex);
  std::fprintf(stderr, "%ld joins sent; %g players counted, %d in all; the host grew by %ld KB\n", sent, count,
               players, grown_kb);
  if (sent < 1000) _exit(5);
  // The keeper, and the cap of ordinary players; two hidden ones besides the
  // host's own.
  if (count != 1.0 + kMaxPlayersPerConnection) _exit(6);
  if (players != 2 + kMaxPlayersPerConnection + kMaxHiddenPlayersPerConnection) _exit(7);
  if (!kSanitizerMemory && grown_kb >= (under_emulator() ? 16 : 1) * 1024) _exit(8);
  RawPeer other(port);
  if (other.join("other") <= 0 || net_player_count(host) != 2.0 + kMaxPlayersPerConnection) _exit(9);
  _exit(0);
}

TEST(Joins, OneConnectionJoinsNoMorePlayersThanItsCap) {
  GTEST_FLAG_SET(death_test_style, fresh_child_death_test_style());
  EXPECT_EXIT(flood_joins(), ::testing::ExitedWithCode(0), "");
}

TEST(Joins, AJoinPastTheCapIsRefusedAndTheNextJoinsKeepTheirIds) {
  // A client at its cap: a further player gets no id, and once one of its
  // players has left, the next join gets the next id (not the answer of the
  // refused join before it, nor one behind it).
  NetSession* host = new NetSession;
  const uint16_t port = loopback::host_on_free_port(host);
  ASSERT_NE(port, 0);
  NetSession* client = new NetSession;
  const int32_t first = loopback::join_with_player(client, port, "p0");
  ASSERT_GT(first, 0);
  std::vector<int32_t> ids{first};
  for (int i = 1; i < kMaxPlayersPerConnection; ++i) {
    ids.push_back(int32_t(std::atoi(text(net_create_player(("p" + std::to_string(i)).c_str(), client)).c_str())));
    ASSERT_GT(ids.back(), ids[ids.size() - 2]) << "player " << i;
  }
  EXPECT_EQ(text(net_create_player("refused", client)), "-1");
  EXPECT_EQ(net_kill_player(std::to_string(ids[3]).c_str(), client), 1.0);
  EXPECT_TRUE(eventually([&] { return net_player_count(client) == double(kMaxPlayersPerConnection) - 1; }));
  // Ids are never given twice: the next is one past the last given.
  const int32_t next = int32_t(std::atoi(text(net_create_player("next", client)).c_str()));
  EXPECT_GT(next, ids.back());
  EXPECT_EQ(text(net_create_player("refused again", client)), "-1");
  EXPECT_EQ(net_player_count(client), double(kMaxPlayersPerConnection));
  EXPECT_EQ(text(net_get_player_id(double(kMaxPlayersPerConnection - 1), client)), std::to_string(next));
  nlMutexLock(&client->mutex);
  int32_t waiting = 0;
  for (NetPlayer* p = client->local_players.head; p != nullptr; p = p->next) waiting += p->id < 0 ? 1 : 0;
  nlMutexUnlock(&client->mutex);
  EXPECT_TRUE(eventually([&] {
    nlMutexLock(&client->mutex);
    int32_t left = 0;
    for (NetPlayer* p = client->local_players.head; p != nullptr; p = p->next) left += p->id < 0 ? 1 : 0;
    nlMutexUnlock(&client->mutex);
    return left == 0;
  })) << "the refused players are freed (" << waiting << " were waiting)";
  release_net_session(client);
  release_net_session(host);
}

TEST(PlayerQueues, APlayerHoldsWhatItsMessagesCostNotACountOfThem) {
  // A client whose program takes nothing: thousands of small texts fit its
  // player's queue, but only kPlayerQueueMessages of the longest; the rest
  // wait and come as it takes.
  NetSession* host = new NetSession;
  NetSession* client = new NetSession;
  const uint16_t port = loopback::host_on_free_port(host);
  ASSERT_NE(port, 0);
  ASSERT_EQ(text(net_create_player("keeper", host)), "101");
  ASSERT_GT(loopback::join_with_player(client, port, "small"), 0);
  const std::string small_id = text(net_get_player_id(1, client));
  RawPeer sender(port);
  const int32_t from = sender.join("sender");
  ASSERT_GT(from, 0);
  // `count` texts of `bytes` to the small player, numbered from `first`.
  const auto texts = [&](int first, int count, uint32_t bytes) {
    std::string frames;
    for (int i = 0; i < count; ++i) {
      frames += loopback::frame(loopback::wire(
          loopback::message(kNetText, bytes, std::atoi(small_id.c_str()), from, numbered_text(first + i, bytes))));
    }
    return frames;
  };
  const int small = scaled(2000);
  ASSERT_TRUE(sender.send_raw(texts(0, small, 64)));
  EXPECT_TRUE(eventually([&] { return queued_for(client, 0) == small; }, 20000))
      << "small texts queued: " << queued_for(client, 0);
  nlMutexLock(&client->mutex);
  const size_t small_bytes = client->local_players.tail->messages.bytes;
  nlMutexUnlock(&client->mutex);
  EXPECT_LE(small_bytes, kPlayerQueueBytes);
  loopback::TextTally got;
  loopback::take_texts(client, BasicString(small_id.c_str()), got);
  EXPECT_EQ(got.got, small);
  EXPECT_TRUE(got.in_order);
  // Now the longest texts: the queue stops at what they cost.
  const int kLong = kPlayerQueueMessages + 40;
  ASSERT_TRUE(sender.send_raw(texts(small, kLong, 2048)));
  EXPECT_TRUE(eventually([&] { return queued_for(client, 0) == kPlayerQueueMessages; }, 20000));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(queued_for(client, 0), kPlayerQueueMessages) << "no more than their cost allows";
  EXPECT_TRUE(eventually(
      [&] {
        loopback::take_texts(client, BasicString(small_id.c_str()), got);
        return got.got >= small + kLong;
      },
      20000));
  EXPECT_EQ(got.got, small + kLong);
  EXPECT_TRUE(got.in_order);
  EXPECT_EQ(net_player_count(host), 3.0);
  release_net_session(client);
  release_net_session(host);
}

TEST(HeldClients, AClientHeldByTheHostsFullPlayerIsAnsweredAndLosesNothing) {
  NetSession* host = new NetSession;
  NetSession* filler = new NetSession;
  NetSession* held = new NetSession;
  const uint16_t port = loopback::host_on_free_port(host);
  ASSERT_NE(port, 0);
  ASSERT_EQ(text(net_create_player("keeper", host)), "101");
  ASSERT_GT(loopback::join_with_player(filler, port, "filler"), 0);
  const std::string filler_id = text(net_get_player_id(1, filler));
  ASSERT_GT(loopback::join_with_player(held, port, "held"), 0);
  const std::string held_id = text(net_get_player_id(2, held));
  ASSERT_EQ(net_player_count(host), 3.0);
  // The filler fills the host's player, which takes nothing, and a few
  // texts more wait: its connection is held.
  const int fill = kPlayerQueueMessages + 10;
  for (int i = 0; i < fill; ++i) {
    ASSERT_EQ(net_send(filler_id.c_str(), "101", numbered_text(i, 2048).c_str(), filler), 1.0);
  }
  ASSERT_TRUE(eventually([&] { return queued_for(host, 0) == kPlayerQueueMessages; }, 20000));
  // The other client sends to everybody: every text waits for the host's
  // player, behind its first.
  constexpr int kBroadcasts = 30;
  for (int i = 0; i < kBroadcasts; ++i) {
    ASSERT_EQ(net_send(held_id.c_str(), "0", numbered_text(i, 1024).c_str(), held), 1.0);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(queued_for(host, 0), kPlayerQueueMessages) << "the host's player is still full";
  EXPECT_EQ(queued_for(filler, 0), 0) << "the broadcasts wait for the host's player";
  // Both held clients ask: every count right, at once as a rule.
  Asker asker;
  for (int i = 0; i < 6; ++i) {
    asker.count(held, 3.0);
    asker.count(filler, 3.0);
  }
  std::printf("held clients' counts: median %lld ms, worst %lld ms\n", static_cast<long long>(asker.times.median()),
              static_cast<long long>(asker.times.worst()));
  EXPECT_EQ(asker.wrong, 0) << "every count answers right";
  EXPECT_LT(asker.times.median(), 500);
  // Then the host's player takes: every text, each sender's in order, and
  // the broadcasts reach the filler's player too.
  loopback::TextTally keeper, filler_got;
  EXPECT_TRUE(eventually(
      [&] {
        loopback::take_texts(host, BasicString("101"), keeper);
        loopback::take_texts(filler, BasicString(filler_id.c_str()), filler_got);
        return keeper.got >= fill + kBroadcasts && filler_got.got >= kBroadcasts;
      },
      20000));
  EXPECT_EQ(keeper.got, fill + kBroadcasts);
  EXPECT_EQ(keeper.from(std::atoi(filler_id.c_str())), fill);
  EXPECT_EQ(keeper.from(std::atoi(held_id.c_str())), kBroadcasts);
  EXPECT_TRUE(keeper.in_order);
  EXPECT_EQ(filler_got.got, kBroadcasts);
  EXPECT_TRUE(filler_got.in_order);
  EXPECT_EQ(net_player_count(host), 3.0) << "nobody was dropped";
  release_net_session(held);
  release_net_session(filler);
  release_net_session(host);
}

}  // namespace
