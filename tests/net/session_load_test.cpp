// A hosted session under load on 127.0.0.1: clients in processes of their
// own that flood texts for everybody, and peers that never read. The host
// keeps its players, the others are served throughout, and the peers that
// never read are dropped at once. Every wait is bounded.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/net_commands.h"
#include "sanitizer.h"
#include "support/loopback.h"

namespace {

using loopback::eventually;
using loopback::RawPeer;

std::string text(const BasicString& b) { return b.c_str(); }

using loopback::elapsed_ms;
using loopback::put;
using loopback::take;

constexpr int kTexts = 3000;
const std::string kBigText(2048, 'f');

// What the host tells a client, and what the client tells back.
struct Start {
  uint16_t port;
  int32_t host_player;
};
struct Report {
  int32_t failed_sends;
  char host_name[kNetNameBytes];
  int32_t after_sent;
};

// A client process: joins, makes its player, floods texts for everybody on
// the host's word, then asks for the host player's name and sends it a text.
[[noreturn]] void client_process(int in, int out, const char* name) {
  Start start;
  if (!take(in, &start, sizeof start)) _exit(2);
  NetSession* s = new NetSession;
  const int32_t mine = loopback::join_with_player(s, start.port, name);
  if (mine <= 0) _exit(3);
  const BasicString id{static_cast<int>(mine)};
  if (!put(out, &mine, sizeof mine)) _exit(4);
  char go;
  if (!take(in, &go, 1)) _exit(5);
  Report r{};
  // Its program takes its messages as it goes, as a game does each frame
  // (a player that never takes any holds its senders, then loses its
  // connection).
  for (int i = 0; i < kTexts; ++i) {
    r.failed_sends += net_send(id, "0", kBigText.c_str(), s) == 1.0 ? 0 : 1;
    while (net_get_message(id, s).len > 0) {
    }
  }
  if (!put(out, &r.failed_sends, sizeof r.failed_sends)) _exit(6);
  // What the flood left to read may delay the first answer; it comes.
  const BasicString host(int(start.host_player));
  std::string seen = "NO_DATA";
  const auto asked = std::chrono::steady_clock::now();
  while (seen == "NO_DATA" && elapsed_ms(asked) < 30000) {
    while (net_get_message(id, s).len > 0) {
    }
    seen = text(net_get_player_name(host, s));
  }
  std::strncpy(r.host_name, seen.c_str(), sizeof r.host_name - 1);
  r.after_sent = net_send(id, host, (std::string("after the flood from ") + name).c_str(), s) == 1.0 ? 1 : 0;
  if (!put(out, &r, sizeof r)) _exit(7);
  for (pollfd p{in, POLLIN, 0}; poll(&p, 1, 2) == 0;) {
    while (net_get_message(id, s).len > 0) {
    }
  }
  if (!take(in, &go, 1)) _exit(8);
  release_net_session(s);
  _exit(0);
}

// Client processes, ended and waited for whatever happens.
struct Clients {
  struct Child {
    pid_t pid;
    int to, from;
  };
  std::vector<Child> children;
  ~Clients() {
    for (Child& c : children) {
      close(c.to);
      close(c.from);
      EXPECT_TRUE(loopback::child_ended_well(c.pid, 5000)) << "client process " << c.pid;
    }
  }
  void start(const char* name) {
    // A child that ended early fails the test by an assertion, not this
    // process by SIGPIPE when it is written to.
    signal(SIGPIPE, SIG_IGN);
    int down[2], up[2];
    ASSERT_EQ(pipe(down), 0);
    ASSERT_EQ(pipe(up), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(down[1]);
      close(up[0]);
      client_process(down[0], up[1], name);
    }
    close(down[0]);
    close(up[1]);
    children.push_back(Child{pid, down[1], up[0]});
  }
};

// Takes every message of the player: the count of big texts; the others
// are kept.
int drain(NetSession* s, const char* id, std::vector<std::string>* kept = nullptr) {
  int n = 0;
  for (std::string got; !(got = text(net_get_message(id, s))).empty();) {
    if (got == kBigText) {
      ++n;
    } else if (kept != nullptr) {
      kept->push_back(got);
    }
  }
  return n;
}

TEST(SessionLoad, ClientsFloodingEverybodyNeverCostTheHostItsPlayers) {
  // The clients are forked first, while this process runs no thread.
  Clients clients;
  clients.start("ann");
  clients.start("ben");
  ASSERT_EQ(clients.children.size(), 2u);
  NetSession* host = new NetSession;
  const uint16_t port = loopback::host_on_free_port(host);
  ASSERT_NE(port, 0);
  ASSERT_EQ(text(net_create_player("keeper", host)), "101");
  const Start start{port, 101};
  std::vector<int32_t> ids;
  for (auto& c : clients.children) ASSERT_TRUE(put(c.to, &start, sizeof start));
  for (auto& c : clients.children) {
    int32_t id = 0;
    ASSERT_TRUE(take(c.from, &id, sizeof id, 20000));
    ids.push_back(id);
  }
  ASSERT_TRUE(eventually([&] { return net_player_count(host) == 3.0; }));
  for (auto& c : clients.children) ASSERT_TRUE(put(c.to, "g", 1));

  // The host takes its texts while the clients flood.
  int received = 0;
  std::vector<std::string> others;
  int32_t failed[2] = {-1, -1};
  const auto flood = std::chrono::steady_clock::now();
  for (size_t done = 0; done < 2 && elapsed_ms(flood) < 120000;) {
    received += drain(host, "101", &others);
    pollfd p{clients.children[done].from, POLLIN, 0};
    if (poll(&p, 1, 1) > 0) {
      ASSERT_TRUE(take(clients.children[done].from, &failed[done], sizeof failed[done]));
      ++done;
    }
  }
  ASSERT_GE(failed[0], 0) << "the first client finished its flood";
  ASSERT_GE(failed[1], 0) << "the second client finished its flood";
  std::printf("flood of %d texts took %lld ms; %d and %d sends failed\n", 2 * kTexts,
              static_cast<long long>(elapsed_ms(flood)), failed[0], failed[1]);
  EXPECT_EQ(failed[0] + failed[1], 0) << "a busy client is slowed, its sends are not refused";

  EXPECT_EQ(net_player_count(host), 3.0) << "the host still counts its player";
  EXPECT_TRUE(eventually(
      [&] {
        received += drain(host, "101", &others);
        return received == 2 * kTexts - failed[0] - failed[1];
      },
      30000))
      << "every text for everybody reached the host's player: " << received;
  for (size_t i = 0; i < 2; ++i) {
    Report r{};
    ASSERT_TRUE(take(clients.children[i].from, &r, sizeof r, 40000)) << i;
    EXPECT_STREQ(r.host_name, "keeper") << "client " << i << " still sees the host's player";
    EXPECT_EQ(r.after_sent, 1) << i;
  }
  EXPECT_TRUE(eventually(
      [&] {
        drain(host, "101", &others);
        return others.size() == 2;
      },
      10000))
      << "a text from each client reached the host's player";
  std::sort(others.begin(), others.end());
  EXPECT_EQ(others, (std::vector<std::string>{"after the flood from ann", "after the flood from ben"}));
  EXPECT_EQ(net_player_count(host), 3.0);
  for (auto& c : clients.children) put(c.to, "e", 1);
  release_net_session(host);
}

long peak_memory_kb() {
  rusage use;
  getrusage(RUSAGE_SELF, &use);
  return use.ru_maxrss;
}

TEST(SessionLoad, PeersThatNeverReadCostTheOthersNothing) {
  NetSession* host = new NetSession;
  NetSession* client = new NetSession;
  const uint16_t port = loopback::host_on_free_port(host);
  ASSERT_NE(port, 0);
  const std::string keeper = text(net_create_player("keeper", host));
  ASSERT_EQ(net_join("127.0.0.1", BasicString(int(port)), client), 1.0);
  const std::string honest = text(net_create_player("honest", client));
  ASSERT_EQ(net_player_count(client), 2.0);
  constexpr int kSilent = 20;
  std::vector<std::unique_ptr<RawPeer>> silent;
  std::vector<int32_t> ids;
  // The smallest receive buffer, never read.
  ASSERT_TRUE(loopback::join_raw_peers(port, kSilent, "silent", silent, ids, 1));
  ASSERT_EQ(net_player_count(client), 2.0 + kSilent);
  const long memory_before = peak_memory_kb();

  // Each sends texts to itself until the server takes no more from it: its
  // connection takes far fewer.
  loopback::SelfFlood flood(ids, kBigText);
  const auto flooding = std::chrono::steady_clock::now();
  while (flood.round(silent) && elapsed_ms(flooding) < 5000) std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const auto filled = std::chrono::steady_clock::now();
  std::printf("filled in %lld ms\n", static_cast<long long>(elapsed_ms(flooding)));
  for (const auto& s : flood.streams) EXPECT_GT(s.texts, 16);

  // The honest client is answered right throughout, in under 500 ms as a
  // rule (the median: a machine busy with other work may stretch a few
  // answers, a server stalled by the silent peers would stretch most), and
  // its texts reach the host's player.
  loopback::Latencies answers;
  int64_t dropped_ms = -1;
  int sent = 0;
  for (int sample = 0; sample < 16; ++sample) {
    const auto asked = std::chrono::steady_clock::now();
    const double count = net_player_count(client);
    EXPECT_EQ(text(net_get_player_name(keeper.c_str(), client)), "keeper") << sample;
    const int64_t took = elapsed_ms(asked);
    answers.add(took);
    EXPECT_GE(count, 2.0) << sample;
    if (count == 2.0 && dropped_ms < 0) dropped_ms = elapsed_ms(filled);
    sent += net_send(honest.c_str(), keeper.c_str(), "ping", client) == 1.0 ? 1 : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max<int64_t>(0, 250 - took)));
  }
  std::printf("answers: median %lld ms, worst %lld ms; the silent peers were gone %lld ms after filling\n",
              static_cast<long long>(answers.median()), static_cast<long long>(answers.worst()),
              static_cast<long long>(dropped_ms));
  EXPECT_LT(answers.median(), 500) << "most answers came at once";
  EXPECT_LT(answers.worst(), 2 * kNetAnswerDeadlineMs) << "no answer waited long";
  EXPECT_GE(dropped_ms, 0) << "every silent peer was dropped";
  EXPECT_LT(dropped_ms, 3000) << "within a few seconds of filling its buffers (it takes nothing for 1 s)";
  EXPECT_EQ(sent, 16);
  std::vector<std::string> pings;
  EXPECT_TRUE(eventually([&] {
    drain(host, keeper.c_str(), &pings);
    return pings.size() == size_t(sent);
  }));
  EXPECT_EQ(pings, std::vector<std::string>(size_t(sent), "ping"));
  for (auto& p : silent) EXPECT_TRUE(p->sees_end(0)) << "its connection was closed";
  // Queues hold 64 KiB each at most: twenty stuck peers cost about 1.3 MB
  // (a bound ten times larger would cost about 12 MB). The address
  // sanitizer keeps freed blocks, so there the peak says how much went
  // through, not how much was held; under the emulator the peak also counts
  // the code it translates meanwhile.
  const long grown_kb = peak_memory_kb() - memory_before;
  std::printf("grew by %ld KB\n", grown_kb);
  if (!kSanitizerMemory) {
    EXPECT_LT(grown_kb, (std::getenv("ENGINE_TEST_LAUNCHER") != nullptr ? 16 : 6) * 1024);
  }
  release_net_session(client);
  release_net_session(host);
}

}  // namespace
