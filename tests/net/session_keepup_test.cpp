// Receivers that keep taking and programs that pause, through a hosted
// session on 127.0.0.1 with engine clients in processes of their own and raw
// peers: readers at a steady pace among flooders are kept and get every text;
// a client that takes nothing for a few seconds, or whose player holds many
// texts, is kept, answered and gets every text. Every wait is bounded.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/net_commands.h"
#include "sanitizer.h"
#include "support/loopback.h"

namespace {

using loopback::elapsed_ms;
using loopback::eventually;
using loopback::numbered_text;
using loopback::put;
using loopback::RawPeer;
using loopback::take;

std::string text(const BasicString& b) { return b.c_str(); }

// Under the emulator every process costs many times more, under the
// sanitizers several: fewer flooders and shorter floods there.
bool emulated() { return std::getenv("ENGINE_TEST_LAUNCHER") != nullptr; }
bool slow_build() { return kAddressSanitizer || emulated(); }

bool has_word(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

// What a client process is told to do, one command at a time; between
// commands it takes its player's messages or not, as it was started.
enum Op : int32_t {
  kFlood,          // sends to `to` as fast as its sends return, until kStop
  kStop,
  kSendUntilHeld,  // sends to `to` until a send answers 0 (at most `count`)
  kAsk,            // asks the player count `count` times (`expect` is right)
  kTake,           // takes until `count` texts have come in all
  kEnd,
};
struct Start {
  uint16_t port;
  int32_t takes_between;  // takes its messages while it waits for a command
  int32_t bytes_per_s = 0;  // how fast it takes them (0: as fast as they come)
};
struct Command {
  int32_t op;
  int32_t to;
  int32_t bytes;
  int32_t count;
  int32_t expect;
};
struct Result {
  int32_t sent;      // sends that answered 1 (texts numbered from 0)
  int32_t zeros;     // sends that answered 0 (sent again with the same number)
  int32_t got;       // texts taken so far
  int32_t senders;   // distinct senders among them
  int32_t in_order;  // 1 when each sender's texts came 0, 1, 2, ... once each
  int32_t right;     // answers that were right
  int64_t median_ms;
  int64_t worst_ms;
  int32_t most_zeros;  // the most sends in a row that answered 0
};

[[noreturn]] void client_process(int in, int out) {
  Start start;
  if (!take(in, &start, sizeof start)) _exit(2);
  NetSession* s = new NetSession;
  const int32_t mine = loopback::join_with_player(s, start.port, "client");
  if (mine <= 0) _exit(3);
  const BasicString id{static_cast<int>(mine)};
  if (!put(out, &mine, sizeof mine)) _exit(4);
  loopback::TextTally tally;
  Result r{};
  // At a pace: what it may take now, made up for a quarter of a second at
  // most when it had nothing to take.
  double allowance = 0;
  auto paced_at = std::chrono::steady_clock::now();
  const auto take_paced = [&] {
    const auto now = std::chrono::steady_clock::now();
    allowance = std::min(allowance + start.bytes_per_s * std::chrono::duration<double>(now - paced_at).count(),
                         start.bytes_per_s / 4.0 + 2048);
    paced_at = now;
    int n = 0;
    while (allowance > 0) {
      const BasicString t = net_get_message(id, s);
      if (t.len == 0) break;
      tally.add(int32_t(std::atoi(net_last_sender().c_str())), t.c_str());
      allowance -= double(t.len) + kNetWireOverhead;
      ++n;
    }
    return n;
  };
  const auto take_now = [&] {
    if (start.takes_between == 0) return 0;
    return start.bytes_per_s > 0 ? take_paced() : loopback::take_texts(s, id, tally);
  };
  int32_t zeros_in_a_row = 0;
  const auto send_next = [&](const Command& c) {
    const bool sent = net_send(id, BasicString(int(c.to)), numbered_text(r.sent, size_t(c.bytes)).c_str(), s) == 1.0;
    (sent ? r.sent : r.zeros)++;
    zeros_in_a_row = sent ? 0 : zeros_in_a_row + 1;
    r.most_zeros = std::max(r.most_zeros, zeros_in_a_row);
    return sent;
  };
  for (;;) {
    while (!has_word(in)) {
      if (take_now() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Command c;
    if (!take(in, &c, sizeof c)) _exit(5);
    if (c.op == kEnd) break;
    if (c.op == kFlood) {
      while (!has_word(in)) {
        send_next(c);
        take_now();
      }
      if (!take(in, &c, sizeof c) || c.op != kStop) _exit(6);
    } else if (c.op == kSendUntilHeld) {
      const auto started = std::chrono::steady_clock::now();
      while (r.sent < c.count && elapsed_ms(started) < 60000 && send_next(c)) take_now();
    } else if (c.op == kAsk) {
      loopback::Latencies answers;
      r.right = 0;
      for (int i = 0; i < c.count; ++i) {
        const auto asked = std::chrono::steady_clock::now();
        r.right += net_player_count(s) == double(c.expect) ? 1 : 0;
        answers.add(elapsed_ms(asked));
      }
      r.median_ms = answers.median();
      r.worst_ms = answers.worst();
    } else if (c.op == kTake) {
      // Until they have come, or the connection has ended and nothing more
      // comes for a second.
      auto last = std::chrono::steady_clock::now();
      const auto started = last;
      while (tally.got < c.count && elapsed_ms(started) < 60000 &&
             (s->connection() != NL_INVALID || elapsed_ms(last) < 1000)) {
        if (loopback::take_texts(s, id, tally) == 0) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } else {
          last = std::chrono::steady_clock::now();
        }
      }
    }
    r.got = int32_t(tally.got);
    r.senders = int32_t(tally.next.size());
    r.in_order = tally.in_order ? 1 : 0;
    if (!put(out, &r, sizeof r)) _exit(7);
  }
  release_net_session(s);
  _exit(0);
}

// Client processes, forked before this process runs any thread, told to end
// and waited for whatever happens.
struct Clients : loopback::ChildProcesses {
  explicit Clients(int n) : ChildProcesses(n, client_process) {}
  ~Clients() {
    const Command word{kEnd, 0, 0, 0, 0};
    EXPECT_TRUE(end(&word, sizeof word, 20000));
  }
  // Each joins a player; whether all of them did.
  bool start(uint16_t port, bool takes_between, int32_t paced_bytes_per_s = 0, size_t paced_children = 0) {
    for (size_t i = 0; i < children.size(); ++i) {
      const Start s{port, takes_between ? 1 : 0, i < paced_children ? paced_bytes_per_s : 0};
      if (!put(children[i].to, &s, sizeof s)) return false;
    }
    for (Child& c : children) {
      if (!take(c.from, &c.id, sizeof c.id, 60000) || c.id <= 0) return false;
    }
    return true;
  }
  bool order(size_t i, const Command& c) { return put(children[i].to, &c, sizeof c); }
  bool result(size_t i, Result* r, int ms = 120000) { return take(children[i].from, r, sizeof *r, ms); }
};

class KeepUp : public ::testing::Test {
 protected:
  void TearDown() override { release_net_session(host_); }
  // Hosts, with the host's own player 101.
  void host() {
    port_ = loopback::host_on_free_port(host_);
    ASSERT_NE(port_, 0);
    ASSERT_EQ(text(net_create_player("keeper", host_)), "101");
  }

  NetSession* host_ = new NetSession;
  uint16_t port_ = 0;
};

TEST_F(KeepUp, SteadyReadersAmongFloodersAreKeptAndGetEveryText) {
  const int flooders = emulated() ? 3 : 5;
  const int flood_ms = slow_build() ? 4000 : 10000;
  Clients clients(flooders);
  ASSERT_EQ(clients.children.size(), size_t(flooders));
  host();
  ASSERT_TRUE(clients.start(port_, true));
  // Two raw peers with a player each, reading their sockets at a steady 50
  // and 100 KiB/s; the flooders take their own messages as they go.
  const double rates[2] = {50 * 1024, 100 * 1024};
  std::vector<std::unique_ptr<RawPeer>> peers;
  std::vector<int32_t> reader_ids;
  ASSERT_TRUE(loopback::join_raw_peers(port_, 2, "reader", peers, reader_ids));
  const double everybody = 1.0 + flooders + 2;
  ASSERT_TRUE(eventually([&] { return net_player_count(host_) == everybody; }, 20000));

  std::vector<std::unique_ptr<loopback::PacedReader>> readers;
  for (int i = 0; i < 2; ++i) readers.push_back(std::make_unique<loopback::PacedReader>(*peers[size_t(i)], rates[i]));
  // Phase 0: the flood, at the steady pace; 1: after it, as fast as it
  // comes, until `expected` texts or 60 s.
  // (2: stop at once, when the test ends early.)
  std::atomic<int> phase{0};
  std::atomic<int64_t> expected{0};
  std::atomic<int64_t> got[2] = {{0}, {0}};
  std::atomic<int64_t> flood_bytes[2] = {{0}, {0}};  // taken during the flood
  std::atomic<bool> ended[2] = {{false}, {false}};
  std::atomic<int64_t> ended_after_ms[2] = {{-1}, {-1}};
  const auto flood_start = std::chrono::steady_clock::now();
  struct Joined {
    std::vector<std::thread> threads;
    std::atomic<int>& phase;
    void join() {
      for (auto& t : threads) {
        if (t.joinable()) t.join();
      }
    }
    ~Joined() {
      phase = 2;
      join();
    }
  } readers_running{{}, phase};
  for (int i = 0; i < 2; ++i) {
    readers_running.threads.emplace_back([&, i] {
      loopback::PacedReader& r = *readers[size_t(i)];
      bool fast = false;
      std::chrono::steady_clock::time_point drain_start;
      while (phase != 2) {
        if (!r.step()) {
          ended[i] = true;
          ended_after_ms[i] = elapsed_ms(flood_start);
          return;
        }
        got[i] = r.tally.got;
        if (!fast) flood_bytes[i] = r.bytes;
        if (phase == 1 && !fast) {
          r.set_rate(0);
          fast = true;
          drain_start = std::chrono::steady_clock::now();
        }
        if (fast && (r.tally.got >= expected || elapsed_ms(drain_start) > 60000)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  for (size_t i = 0; i < clients.children.size(); ++i) {
    ASSERT_TRUE(clients.order(i, Command{kFlood, 0, 2048, 0, 0}));
  }
  loopback::TextTally keeper;
  const BasicString keeper_id("101");
  while (elapsed_ms(flood_start) < flood_ms) {
    if (loopback::take_texts(host_, keeper_id, keeper) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (size_t i = 0; i < clients.children.size(); ++i) clients.order(i, Command{kStop, 0, 0, 0, 0});
  std::vector<Result> flooded(clients.children.size());
  int64_t sent = 0;
  for (size_t i = 0; i < clients.children.size(); ++i) {
    // The host's player goes on taking while the flooders finish.
    const auto asked = std::chrono::steady_clock::now();
    bool answered = false;
    while (!answered && elapsed_ms(asked) < 30000) {
      loopback::take_texts(host_, keeper_id, keeper);
      pollfd p{clients.children[i].from, POLLIN, 0};
      if (poll(&p, 1, 2) > 0) answered = clients.result(i, &flooded[i]);
    }
    ASSERT_TRUE(answered) << "flooder " << i;
    sent += flooded[i].sent;
  }
  expected = sent;
  phase = 1;
  const auto drained = std::chrono::steady_clock::now();
  while (elapsed_ms(drained) < 65000 && ((got[0] < sent && !ended[0]) || (got[1] < sent && !ended[1]))) {
    if (loopback::take_texts(host_, keeper_id, keeper) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  readers_running.join();

  for (int i = 0; i < 2; ++i) {
    const loopback::PacedReader& r = *readers[size_t(i)];
    const int64_t steady_ms =
        ended[i] ? std::max<int64_t>(1, std::min<int64_t>(ended_after_ms[i], flood_ms)) : flood_ms;
    std::printf("reader at %.0f KiB/s: %lld texts, %.1f KiB/s while the flood lasted%s\n", rates[i] / 1024,
                static_cast<long long>(r.tally.got), double(flood_bytes[i]) / 1024 / (double(steady_ms) / 1000.0),
                ended[i] ? ", dropped" : "");
    EXPECT_FALSE(ended[i]) << "reader at " << rates[i] / 1024 << " KiB/s was dropped after "
                           << ended_after_ms[i] << " ms";
    EXPECT_TRUE(r.tally.in_order) << "reader " << i << ": each text once, in order";
    for (size_t f = 0; f < clients.children.size(); ++f) {
      EXPECT_EQ(r.tally.from(clients.children[f].id), flooded[f].sent) << "reader " << i << ", flooder " << f;
    }
  }
  int64_t zeros = 0;
  for (const Result& f : flooded) zeros += f.zeros;
  std::printf("%d flooders for %d ms: %lld texts sent, %lld sends answered 0\n", flooders, flood_ms,
              static_cast<long long>(sent), static_cast<long long>(zeros));
  EXPECT_GT(sent, 0);
  EXPECT_EQ(net_player_count(host_), everybody) << "nobody was dropped";
  // Their connections are still served: each reader's own request is
  // answered.
  for (int i = 0; i < 2; ++i) {
    if (ended[i]) continue;
    loopback::PacedReader& r = *readers[size_t(i)];
    r.others.clear();
    ASSERT_TRUE(peers[size_t(i)]->send_message(loopback::request(kNetPlayerCount, reader_ids[size_t(i)], 0, 0)));
    EXPECT_TRUE(eventually([&] { return !r.step() || !r.others.empty(); }, 10000)) << "reader " << i;
    int32_t count = 0;
    if (!r.others.empty()) {
      EXPECT_EQ(r.others[0].type, kNetPlayerCount);
      net_payload_int(r.others[0], &count);
    }
    EXPECT_EQ(count, int32_t(everybody)) << "reader " << i << " is answered";
  }
}

TEST_F(KeepUp, AClientThatTakesNothingForSecondsIsKeptAndGetsEveryText) {
  // Seven players send it 30 texts of 64 bytes a second each while its
  // program takes none for 5 s (a level loading), then takes them.
  constexpr int kSenders = 7;
  constexpr int kPerSecond = 30;
  constexpr int kPauseMs = 5000;
  Clients clients(1);
  ASSERT_EQ(clients.children.size(), 1u);
  host();
  ASSERT_TRUE(clients.start(port_, false));
  const int32_t to = clients.children[0].id;
  std::vector<std::unique_ptr<RawPeer>> senders;
  std::vector<int32_t> ids;
  ASSERT_TRUE(loopback::join_raw_peers(port_, kSenders, "sender", senders, ids));
  const double everybody = 2.0 + kSenders;
  ASSERT_TRUE(eventually([&] { return net_player_count(host_) == everybody; }, 20000));
  std::vector<int32_t> sent(kSenders, 0);
  int32_t total = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int64_t now = 0; now < kPauseMs; now = elapsed_ms(start)) {
    const int32_t due = int32_t(now * kPerSecond / 1000) + 1;
    for (int i = 0; i < kSenders; ++i) {
      for (; sent[size_t(i)] < due; ++sent[size_t(i)], ++total) {
        const std::string t = numbered_text(sent[size_t(i)], 64);
        ASSERT_TRUE(senders[size_t(i)]->send_message(loopback::message(kNetText, 64, to, ids[size_t(i)], t)));
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::printf("%d texts sent while it took none\n", total);
  EXPECT_EQ(net_player_count(host_), everybody) << "kept through its pause";
  ASSERT_TRUE(clients.order(0, Command{kTake, 0, 0, total, 0}));
  Result r{};
  ASSERT_TRUE(clients.result(0, &r));
  EXPECT_EQ(r.got, total) << "every text";
  EXPECT_EQ(r.senders, kSenders);
  EXPECT_EQ(r.in_order, 1) << "each once, in order";
  ASSERT_TRUE(clients.order(0, Command{kAsk, 0, 0, 1, int32_t(everybody)}));
  ASSERT_TRUE(clients.result(0, &r));
  EXPECT_EQ(r.right, 1) << "its connection is served";
  EXPECT_EQ(net_player_count(host_), everybody);
}

TEST_F(KeepUp, AClientWhosePlayerHoldsManyTextsIsAnsweredAndKept) {
  // The host sends up to 1,100 texts of 2 KB to a client that takes none.
  // Once a send has waited 300 ms (the client is full and holds it) the
  // client asks for the count and the host sends no more after that send:
  // the client asks long before one that takes nothing is dropped.
  constexpr int kTexts = 1100;
  Clients clients(1);
  ASSERT_EQ(clients.children.size(), 1u);
  host();
  ASSERT_TRUE(clients.start(port_, false));
  const BasicString to{static_cast<int>(clients.children[0].id)};
  ASSERT_TRUE(eventually([&] { return net_player_count(host_) == 2.0; }, 20000));
  int32_t sent = 0, zeros = 0;
  std::atomic<bool> stop{false}, ended{false};
  std::atomic<int64_t> waiting_since{-1};  // when the send that waits began (ms), -1 when none
  const auto started = std::chrono::steady_clock::now();
  std::thread sender([&] {
    while (sent < kTexts && !stop) {
      waiting_since = elapsed_ms(started);
      const bool in = net_send("101", to, numbered_text(sent, 2048).c_str(), host_) == 1.0;
      waiting_since = -1;
      if (!in) {
        ++zeros;
        break;
      }
      ++sent;
    }
    ended = true;
  });
  while (!ended && !(waiting_since >= 0 && elapsed_ms(started) - waiting_since >= 300)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const bool asked = clients.order(0, Command{kAsk, 0, 0, 1, 2});
  stop = true;
  sender.join();
  ASSERT_TRUE(asked);
  std::printf("%d texts sent to it, %d sends answered 0\n", sent, zeros);
  Result r{};
  ASSERT_TRUE(clients.result(0, &r));
  std::printf("its count took %lld ms\n", static_cast<long long>(r.median_ms));
  EXPECT_EQ(r.right, 1) << "answered right whatever its player holds";
  EXPECT_EQ(net_player_count(host_), 2.0) << "kept";
  ASSERT_TRUE(clients.order(0, Command{kTake, 0, 0, sent, 0}));
  ASSERT_TRUE(clients.result(0, &r));
  EXPECT_EQ(r.got, sent) << "every text whose send answered 1";
  EXPECT_EQ(r.in_order, 1) << "each once, in order";
  EXPECT_EQ(net_player_count(host_), 2.0);
}

// The flooders flood everybody for `flood_ms` while the host's player takes
// what comes and `meanwhile` runs; their results, or false.
bool flood_everybody(Clients& clients, size_t first, NetSession* host, int flood_ms, loopback::TextTally& keeper,
                     std::vector<Result>& flooded, const std::function<void()>& meanwhile,
                     const std::function<void(int64_t sent)>& stopped = nullptr) {
  for (size_t i = first; i < clients.children.size(); ++i) {
    if (!clients.order(i, Command{kFlood, 0, 2048, 0, 0})) return false;
  }
  const BasicString keeper_id("101");
  const auto start = std::chrono::steady_clock::now();
  while (elapsed_ms(start) < flood_ms) {
    meanwhile();
    if (loopback::take_texts(host, keeper_id, keeper) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (size_t i = first; i < clients.children.size(); ++i) clients.order(i, Command{kStop, 0, 0, 0, 0});
  flooded.assign(clients.children.size(), Result{});
  for (size_t i = first; i < clients.children.size(); ++i) {
    const auto asked = std::chrono::steady_clock::now();
    bool answered = false;
    while (!answered && elapsed_ms(asked) < 30000) {
      meanwhile();
      loopback::take_texts(host, keeper_id, keeper);
      pollfd p{clients.children[i].from, POLLIN, 0};
      if (poll(&p, 1, 2) > 0) answered = clients.result(i, &flooded[i]);
    }
    if (!answered) return false;
  }
  // The host's player takes what is still on its way.
  int64_t sent = 0;
  for (size_t i = first; i < clients.children.size(); ++i) sent += flooded[i].sent;
  if (stopped) stopped(sent);
  const auto drained = std::chrono::steady_clock::now();
  while (keeper.got < sent && elapsed_ms(drained) < 30000) {
    meanwhile();
    if (loopback::take_texts(host, keeper_id, keeper) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

struct SlowCase {
  const char* name;
  int silent;       // raw peers that never read
  double paced;     // a raw reader at this pace (0: none)
  bool rejoins;     // once the silent one is dropped, it joins again (and stays silent)
  int in_turn = 0;  // then as many more from other addresses, each once the one before is dropped
};

class SlowReceivers : public KeepUp, public ::testing::WithParamInterface<SlowCase> {};

TEST_P(SlowReceivers, HoldTheirSendersOnlyBrieflyAndCostTheOthersNothing) {
  const SlowCase& c = GetParam();
  const int flooders = emulated() ? 3 : 5;
  const int flood_ms = (slow_build() ? 4000 : 6000) * (c.in_turn > 0 ? 2 : 1);
  Clients clients(flooders);
  ASSERT_EQ(clients.children.size(), size_t(flooders));
  host();
  ASSERT_TRUE(clients.start(port_, true));
  std::vector<std::unique_ptr<RawPeer>> peers;
  std::vector<int32_t> ids;
  ASSERT_TRUE(loopback::join_raw_peers(port_, c.silent + (c.paced > 0 ? 1 : 0), "slow", peers, ids));
  ASSERT_TRUE(eventually([&] { return net_player_count(host_) == 1.0 + flooders + double(peers.size()); }, 20000));
  std::unique_ptr<loopback::PacedReader> reader;
  if (c.paced > 0) reader = std::make_unique<loopback::PacedReader>(*peers.back(), c.paced);
  loopback::TextTally keeper;
  std::vector<Result> flooded;
  bool rejoined = false;
  int joined_in_turn = 0;
  const double counted = 1.0 + flooders + double(peers.size());
  ASSERT_TRUE(flood_everybody(clients, 0, host_, flood_ms, keeper, flooded, [&] {
    if (reader != nullptr) reader->step();
    const bool next = c.rejoins && (!rejoined || joined_in_turn < c.in_turn);
    if (next && net_player_count(host_) < counted) {
      // Again from its own address, then from 127.0.0.2, .3, ...
      peers.push_back(std::make_unique<RawPeer>(port_, 0, uint8_t(rejoined ? 2 + joined_in_turn : 1)));
      const bool in = peers.back()->join("again") > 0;
      joined_in_turn += rejoined && in ? 1 : 0;
      rejoined = rejoined || in;
    }
  }));
  if (c.rejoins) {
    EXPECT_TRUE(rejoined) << "the silent one was dropped and joined again";
    EXPECT_EQ(joined_in_turn, c.in_turn) << "silent peers from other addresses joined in turn";
  }
  for (int f = 0; f < flooders; ++f) {
    const Result& r = flooded[size_t(f)];
    std::printf("flooder %d: %d sent, %d answered 0, at most %d in a row\n", f, r.sent, r.zeros, r.most_zeros);
    // Each 0 is a send that waited its whole second.
    EXPECT_LE(r.most_zeros, 2) << "flooder " << f << " was held for more than 2 s at a time";
    // Joining again, from the same address or others, brings no fresh
    // budget: the holds of all those connections together are those of one.
    if (c.rejoins) {
      EXPECT_LE(r.zeros, 3) << "flooder " << f << " was held again by the peers that joined again";
    }
    EXPECT_GT(r.sent, 0);
    EXPECT_EQ(r.in_order, 1) << "flooder " << f << " got each text once, in order";
    EXPECT_EQ(keeper.from(clients.children[size_t(f)].id), r.sent) << "the host's player got all of flooder " << f;
  }
  EXPECT_TRUE(keeper.in_order);
  EXPECT_GE(net_player_count(host_), 1.0 + flooders) << "no sender was dropped";
}

INSTANTIATE_TEST_SUITE_P(Cases, SlowReceivers,
                         ::testing::Values(SlowCase{"TwoSilentClients", 2, 0, false}, SlowCase{"AReaderAt8KiBs", 0, 8 * 1024, false},
                                           SlowCase{"ASilentClientThatJoinsAgain", 1, 0, true},
                                           SlowCase{"SilentPeersFromOtherAddressesInTurn", 1, 0, true, 5}),
                         [](const ::testing::TestParamInfo<SlowCase>& i) { return std::string(i.param.name); });

TEST_F(KeepUp, TheEngineClientTakingThirtyTwoKiBsAmongFloodersIsKeptAndGetsEveryText) {
  const int flooders = emulated() ? 3 : 5;
  const int flood_ms = slow_build() ? 4000 : 6000;
  Clients clients(flooders + 1);
  ASSERT_EQ(clients.children.size(), size_t(flooders + 1));
  host();
  // The first client's program takes 32 KiB/s of texts; the others flood.
  ASSERT_TRUE(clients.start(port_, true, 32 * 1024, 1));
  const double everybody = 2.0 + flooders;
  ASSERT_TRUE(eventually([&] { return net_player_count(host_) == everybody; }, 20000));
  loopback::TextTally keeper;
  std::vector<Result> flooded;
  // Once the flood stops, the paced client takes the rest as fast as it
  // comes, while the host's player does.
  int32_t sent = 0;
  bool told = false;
  ASSERT_TRUE(flood_everybody(clients, 1, host_, flood_ms, keeper, flooded, [] {}, [&](int64_t n) {
    sent = int32_t(n);
    told = clients.order(0, Command{kTake, 0, 0, sent, 0});
  }));
  ASSERT_TRUE(told);
  EXPECT_GT(sent, 0);
  EXPECT_EQ(keeper.got, sent) << "the host's player got every text";
  EXPECT_EQ(net_player_count(host_), everybody) << "nobody was dropped";
  Result r{};
  ASSERT_TRUE(clients.result(0, &r));
  std::printf("%d texts sent by %d flooders; the paced client got %d\n", sent, flooders, r.got);
  EXPECT_EQ(r.got, sent) << "every text";
  EXPECT_EQ(r.senders, flooders);
  EXPECT_EQ(r.in_order, 1) << "each once, in order";
  EXPECT_EQ(net_player_count(host_), everybody);
}

}  // namespace
