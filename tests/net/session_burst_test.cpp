// Bursts and floods through a hosted session on 127.0.0.1, every client an
// engine process of its own: many clients sending one text each at the same
// moment lose nobody and nothing; clients flooding the host's player while
// the host takes none are held, not dropped, and lose nothing that was sent;
// the host is answered at once while it floods. Every wait is bounded.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "net/net_commands.h"
#include "sanitizer.h"
#include "support/loopback.h"

namespace {

using loopback::elapsed_ms;
using loopback::put;
using loopback::take;
using loopback::eventually;

std::string text(const BasicString& b) { return b.c_str(); }

// Under the sanitizers and the emulator every process costs several times
// more: fewer clients and shorter floods there.
bool slow_build() { return kAddressSanitizer || std::getenv("ENGINE_TEST_LAUNCHER") != nullptr; }
int scaled(int clients) {
  if (std::getenv("ENGINE_TEST_LAUNCHER") != nullptr) return std::max(4, clients / 4);
  return kAddressSanitizer ? clients / 2 : clients;
}

bool has_word(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

// What a client is told to do, and what it tells back.
enum Mode : int32_t { kBurst, kFlood, kRead };
struct Order {
  uint16_t port;
  int32_t mode;
  int32_t bytes;   // each text's length
  int32_t sends;   // a burst: whether it sends its one text
  int32_t expect;  // a burst: the texts it waits for
};
struct Report {
  int32_t sent;      // sends that answered 1
  int32_t got;       // texts taken
  int32_t senders;   // distinct senders among them
  int32_t in_order;  // 1 when each sender's numbered texts came in order, none missing
};

// A text: its number, then padding to the length.
std::string numbered(int32_t n, int32_t bytes) {
  std::string t = std::to_string(n) + "|";
  t.resize(size_t(std::max<int32_t>(bytes, int32_t(t.size()))), 'p');
  return t;
}

// Takes the player's messages, checking each sender's numbers.
struct Taker {
  std::map<int32_t, int32_t> next;  // the number expected next from each sender
  int32_t got = 0;
  bool in_order = true;
  int take_all(NetSession* s, const BasicString& id) {
    int n = 0;
    for (std::string t; !(t = text(net_get_message(id, s))).empty(); ++n) {
      const int32_t sender = int32_t(std::atoi(net_last_sender().c_str()));
      in_order = in_order && std::atoi(t.c_str()) == next[sender];
      ++next[sender];
      ++got;
    }
    return n;
  }
};

[[noreturn]] void client_process(int in, int out) {
  Order order;
  if (!take(in, &order, sizeof order)) _exit(2);
  NetSession* s = new NetSession;
  const int32_t mine = loopback::join_with_player(s, order.port, "client");
  if (mine <= 0) _exit(3);
  const BasicString id{static_cast<int>(mine)};
  if (!put(out, &mine, sizeof mine)) _exit(4);
  // The word to go comes with where its texts go (0: everybody).
  char word;
  int32_t destination = 0;
  if (!take(in, &word, 1) || !take(in, &destination, sizeof destination)) _exit(5);
  Report r{};
  Taker taker;
  const BasicString to{static_cast<int>(destination)};
  if (order.mode == kBurst) {
    // All at one moment: 100 ms after the word.
    timespec at;
    clock_gettime(CLOCK_MONOTONIC, &at);
    at.tv_nsec += 100 * 1000000L;
    if (at.tv_nsec >= 1000000000L) {
      at.tv_sec += 1;
      at.tv_nsec -= 1000000000L;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
    if (order.sends != 0) r.sent = net_send(id, to, numbered(0, order.bytes).c_str(), s) == 1.0 ? 1 : 0;
    const auto start = std::chrono::steady_clock::now();
    while (taker.got < order.expect && elapsed_ms(start) < 30000) {
      if (taker.take_all(s, id) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  } else if (order.mode == kFlood) {
    // As fast as the sends return, until told to stop; a text whose send
    // answered 0 goes again with the same number.
    while (!has_word(in)) r.sent += net_send(id, to, numbered(r.sent, order.bytes).c_str(), s) == 1.0 ? 1 : 0;
    if (!take(in, &word, 1)) _exit(6);
  } else {
    // Reads steadily until told how many to wait for.
    while (!has_word(in)) {
      if (taker.take_all(s, id) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    int32_t expect = 0;
    if (!take(in, &word, 1) || !take(in, &expect, sizeof expect)) _exit(6);
    const auto start = std::chrono::steady_clock::now();
    while (taker.got < expect && elapsed_ms(start) < 30000) {
      if (taker.take_all(s, id) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  r.got = taker.got;
  r.senders = int32_t(taker.next.size());
  r.in_order = taker.in_order ? 1 : 0;
  if (!put(out, &r, sizeof r)) _exit(7);
  // Goes on taking until it may end.
  while (!has_word(in)) {
    if (taker.take_all(s, id) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  release_net_session(s);
  _exit(0);
}

// Client processes, started before this process runs any thread, ended and
// waited for whatever happens.
struct Clients : loopback::ChildProcesses {
  explicit Clients(int n) : ChildProcesses(n, client_process) {}
  ~Clients() {
    EXPECT_TRUE(end("e", 1, 10000));
  }
  // Gives each its order and waits for its player's id.
  bool start(const std::vector<Order>& orders) {
    for (size_t i = 0; i < children.size(); ++i) {
      if (!put(children[i].to, &orders[i], sizeof orders[i])) return false;
    }
    for (Child& c : children) {
      if (!take(c.from, &c.id, sizeof c.id, 60000) || c.id <= 0) return false;
    }
    return true;
  }
  // The word to go, to all of them at about the same moment, with where
  // their texts go.
  void go(int32_t to) {
    const char word[5] = {'g', char(to & 0xFF), char((to >> 8) & 0xFF), char((to >> 16) & 0xFF),
                          char((to >> 24) & 0xFF)};
    for (Child& c : children) put(c.to, word, sizeof word);
  }
};

long peak_memory_kb() {
  rusage use;
  getrusage(RUSAGE_SELF, &use);
  return use.ru_maxrss;
}

struct BurstCase {
  int clients;
  int32_t bytes;
  bool to_one;  // all to one more client, else each to everybody
};

void PrintTo(const BurstCase& c, std::ostream* os) {
  *os << c.clients << " clients, " << c.bytes << " bytes, " << (c.to_one ? "to one" : "to everybody");
}

class Burst : public ::testing::TestWithParam<BurstCase> {};

TEST_P(Burst, NobodyIsDroppedAndEveryTextArrives) {
  const BurstCase bc = GetParam();
  const int senders = scaled(bc.clients);
  Clients clients(senders + (bc.to_one ? 1 : 0));
  ASSERT_EQ(clients.children.size(), size_t(senders + (bc.to_one ? 1 : 0)));
  NetSession* host = new NetSession;
  const uint16_t port = loopback::host_on_free_port(host);
  ASSERT_NE(port, 0);
  ASSERT_EQ(text(net_create_player("keeper", host)), "101");
  // With one receiver, the first client is it and sends nothing.
  std::vector<Order> orders;
  for (size_t i = 0; i < clients.children.size(); ++i) {
    const bool receiver = bc.to_one && i == 0;
    orders.push_back(
        Order{port, kBurst, bc.bytes, receiver ? 0 : 1, bc.to_one ? (receiver ? senders : 0) : senders - 1});
  }
  ASSERT_TRUE(clients.start(orders));
  const double everybody = 1.0 + double(clients.children.size());
  ASSERT_TRUE(eventually([&] { return net_player_count(host) == everybody; }, 20000));
  clients.go(bc.to_one ? clients.children[0].id : 0);
  Taker keeper;
  const BasicString keeper_id("101");
  std::vector<Report> reports(clients.children.size());
  for (size_t i = 0; i < clients.children.size(); ++i) {
    const auto start = std::chrono::steady_clock::now();
    bool answered = false;
    while (!answered && elapsed_ms(start) < 40000) {
      keeper.take_all(host, keeper_id);
      pollfd p{clients.children[i].from, POLLIN, 0};
      if (poll(&p, 1, 2) > 0) answered = take(clients.children[i].from, &reports[i], sizeof reports[i]);
    }
    ASSERT_TRUE(answered) << "client " << i;
  }
  int sent = 0;
  for (size_t i = 0; i < reports.size(); ++i) {
    sent += reports[i].sent;
    const bool receiver = bc.to_one && i == 0;
    const int32_t expect = bc.to_one ? (receiver ? senders : 0) : senders - 1;
    EXPECT_EQ(reports[i].got, expect) << "client " << i;
    EXPECT_EQ(reports[i].senders, expect) << "each from another sender, client " << i;
    EXPECT_EQ(reports[i].in_order, 1) << "client " << i;
  }
  EXPECT_EQ(sent, senders) << "every send answered 1";
  if (!bc.to_one) {
    EXPECT_TRUE(eventually([&] {
      keeper.take_all(host, keeper_id);
      return keeper.got >= senders;
    }));
    EXPECT_EQ(keeper.got, senders) << "the host's player got every text";
    EXPECT_EQ(int(keeper.next.size()), senders);
  }
  EXPECT_EQ(net_player_count(host), everybody) << "nobody was dropped";
  release_net_session(host);
}

INSTANTIATE_TEST_SUITE_P(Clients, Burst,
                         ::testing::Values(BurstCase{40, 2048, false}, BurstCase{90, 1024, false},
                                           BurstCase{60, 1024, true}),
                         [](const ::testing::TestParamInfo<BurstCase>& info) {
                           return std::to_string(info.param.clients) + (info.param.to_one ? "ToOne" : "ToAll") +
                                  std::to_string(info.param.bytes);
                         });

TEST(Flood, ClientsFloodingTheHostsPlayerAreHeldAndLoseNothing) {
  constexpr int kFlooders = 3;
  const int flood_ms = slow_build() ? 4000 : 10000;
  Clients clients(kFlooders);
  ASSERT_EQ(clients.children.size(), size_t(kFlooders));
  NetSession* host = new NetSession;
  const uint16_t port = loopback::host_on_free_port(host);
  ASSERT_NE(port, 0);
  ASSERT_EQ(text(net_create_player("keeper", host)), "101");
  ASSERT_TRUE(clients.start(std::vector<Order>(kFlooders, Order{port, kFlood, 2048, 1, 0})));
  ASSERT_TRUE(eventually([&] { return net_player_count(host) == 1.0 + kFlooders; }, 20000));
  const long memory_before = peak_memory_kb();
  clients.go(101);
  // The host takes none; it asks for the count every 250 ms. Every answer is
  // right; they come in under 500 ms as a rule (the median: a machine busy
  // with other work may stretch a few, a host whose requests wait behind the
  // flood would have most of them wait).
  loopback::Latencies answers;
  const auto start = std::chrono::steady_clock::now();
  for (int sample = 0; elapsed_ms(start) < flood_ms; ++sample) {
    const auto asked = std::chrono::steady_clock::now();
    const double count = net_player_count(host);
    const int64_t took = elapsed_ms(asked);
    answers.add(took);
    EXPECT_EQ(count, 1.0 + kFlooders) << "sample " << sample;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max<int64_t>(0, 250 - took)));
  }
  EXPECT_LT(answers.median(), 500) << "most answers came at once";
  EXPECT_LT(answers.worst(), 2 * kNetAnswerDeadlineMs) << "no answer waited long";
  const long grown_kb = peak_memory_kb() - memory_before;
  for (auto& c : clients.children) put(c.to, "s", 1);
  int32_t sent = 0;
  for (auto& c : clients.children) {
    Report r{};
    ASSERT_TRUE(take(c.from, &r, sizeof r, 20000));
    sent += r.sent;
  }
  std::printf("%d texts sent; answers: median %lld ms, worst %lld ms; the host grew by %ld KB while it took none\n",
              sent, static_cast<long long>(answers.median()), static_cast<long long>(answers.worst()), grown_kb);
  EXPECT_GT(sent, 0);
  // Its player's queue holds kPlayerQueueMessages (about 1.1 MB), and the
  // senders wait. (The address sanitizer keeps freed blocks; the emulator's
  // peak counts the code it translates.)
  if (!kSanitizerMemory) {
    EXPECT_LT(grown_kb, (std::getenv("ENGINE_TEST_LAUNCHER") != nullptr ? 16 : 5) * 1024);
  }
  // Now the host takes them: every one that was sent, in order.
  Taker keeper;
  const BasicString keeper_id("101");
  EXPECT_TRUE(eventually(
      [&] {
        keeper.take_all(host, keeper_id);
        return keeper.got >= sent;
      },
      60000));
  EXPECT_EQ(keeper.got, sent);
  EXPECT_TRUE(keeper.in_order);
  EXPECT_EQ(int(keeper.next.size()), kFlooders);
  EXPECT_EQ(net_player_count(host), 1.0 + kFlooders) << "the flooders kept their connections";
  release_net_session(host);
}

TEST(Flood, AHostSendingAsFastAsItCanIsAnsweredAtOnce) {
  Clients clients(1);
  ASSERT_EQ(clients.children.size(), 1u);
  NetSession* host = new NetSession;
  const uint16_t port = loopback::host_on_free_port(host);
  ASSERT_NE(port, 0);
  ASSERT_EQ(text(net_create_player("keeper", host)), "101");
  ASSERT_TRUE(clients.start({Order{port, kRead, 64, 0, 0}}));
  ASSERT_TRUE(eventually([&] { return net_player_count(host) == 2.0; }, 20000));
  clients.go(0);
  int32_t sent = 0, refused = 0;
  const auto start = std::chrono::steady_clock::now();
  while (elapsed_ms(start) < 1500) {
    if (net_send("101", "0", numbered(sent, 64).c_str(), host) == 1.0) {
      ++sent;
    } else {
      ++refused;
    }
  }
  // Its next requests: each answers right (one waiting behind its texts
  // would miss its deadline and answer 0), in under 500 ms as a rule (the
  // median of five; a busy machine may stretch one or two).
  loopback::Latencies answers;
  for (int i = 0; i < 5; ++i) {
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(net_player_count(host), 2.0) << "request " << i;
    answers.add(elapsed_ms(asked));
  }
  std::printf("%d texts sent (%d refused); the next counts took %lld ms (median), %lld ms (worst)\n", sent, refused,
              static_cast<long long>(answers.median()), static_cast<long long>(answers.worst()));
  EXPECT_LT(answers.median(), 500);
  EXPECT_EQ(refused, 0) << "a fast host is slowed, not refused";
  put(clients.children[0].to, "s", 1);
  put(clients.children[0].to, &sent, sizeof sent);
  Report r{};
  ASSERT_TRUE(take(clients.children[0].from, &r, sizeof r, 40000));
  EXPECT_EQ(r.got, sent) << "the client got every text";
  EXPECT_EQ(r.in_order, 1);
  release_net_session(host);
}

}  // namespace
