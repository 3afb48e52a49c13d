// How the server holds senders for receivers that are slow, and when it gives
// up on a receiver, on 127.0.0.1 with raw peers: one that takes nothing is
// dropped after a second even with little waiting for it, and the system
// holds little for it; one that takes a little, steadily, holds its senders
// only half a second and is then dropped; senders that share one receiver
// all get their turn. What connections that went had used is remembered
// whatever their number. Judged pass by pass, a receiver whose window opens
// in steps at 32 KiB/s keeps holding its senders and one below 16 KiB/s
// stops within its budget. Every wait is bounded.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/net_commands.h"
#include "net/session_holds.h"
#include "support/loopback.h"

namespace {

using loopback::elapsed_ms;
using loopback::eventually;
using loopback::RawPeer;

std::string text(const BasicString& b) { return b.c_str(); }

// Reads a raw peer's stream a few bytes at a time and counts the texts in
// it by their sender.
struct Trickle {
  std::string pending;
  std::map<int32_t, int> texts;
  int total = 0;
  // Takes up to `bytes` that have arrived; false when the connection ended.
  bool take(RawPeer& peer, size_t bytes) {
    char buffer[4096];
    const ssize_t got = recv(peer.fd(), buffer, std::min(bytes, sizeof buffer), MSG_DONTWAIT);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return false;
    if (got > 0) pending.append(buffer, size_t(got));
    while (pending.size() >= 4) {
      uint32_t n = 0;
      for (int i = 0; i < 4; ++i) n |= uint32_t(uint8_t(pending[size_t(i)])) << (8 * i);
      if (pending.size() < 4 + size_t(n)) break;
      NetMessage m;
      if (net_parse_packet(reinterpret_cast<const uint8_t*>(pending.data() + 4), n, m) && m.type == kNetText) {
        const int32_t sender = m.sender;  // (the record is packed)
        ++texts[sender];
        ++total;
      }
      pending.erase(0, 4 + size_t(n));
    }
    return true;
  }
};

// Takes every message of the host's player; how many.
int drain(NetSession* s, const char* id) {
  int n = 0;
  while (net_get_message(id, s).len > 0) ++n;
  return n;
}

// A receiver driven pass by pass (10 ms each) from `*now_ms`: its system
// takes 64 KiB at once (its fill begins), then nothing for `silent_ms` while
// it is full and holds a sender each pass, then `burst` bytes at once.
ReceiverPace held_receiver(int64_t* now_ms, int64_t silent_ms, NLulong burst = 0) {
  ReceiverPace pace;
  NLulong delivered = 64 * 1024;
  pace.note(delivered, true, 10, *now_ms);
  for (int64_t t = 0; t < silent_ms; t += 10) {
    *now_ms += 10;
    pace.holds(0);
    pace.note(delivered, true, 10, *now_ms);
  }
  if (burst > 0) {
    *now_ms += 10;
    delivered += burst;
    pace.note(delivered, true, 10, *now_ms);
  }
  return pace;
}

TEST(GoneReceivers, WhatOneThatHadBeenBehindUsedCountsForThirtySecondsWhateverComesAfter) {
  GoneReceivers gone;
  int64_t now = 500;
  // Silent past its fill (0.5 s), then a burst just before it goes: not
  // behind when it went, but what it used counts.
  const ReceiverPace burst = held_receiver(&now, 1600, 800 * 1024);
  ASSERT_FALSE(burst.behind());
  ASSERT_TRUE(burst.has_been_behind());
  const int64_t used = burst.slow_hold_ms();
  EXPECT_GE(used, 1500);
  gone.note("10.0.0.1", burst, now);
  EXPECT_EQ(gone.behind_ms(now), used);
  // A thousand more that went during their fills, never behind, each from
  // its own address: their holds stay their own, and push nothing out.
  for (int i = 0; i < 1000; ++i) {
    int64_t at = now;
    const ReceiverPace filling = held_receiver(&at, 200);
    ASSERT_FALSE(filling.has_been_behind());
    ASSERT_GT(filling.slow_hold_ms(), 0);
    gone.note("10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250), filling, at);
  }
  EXPECT_EQ(gone.behind_ms(now + 1000), used) << "pushed out by those that came after";
  // A second's sum goes once all of that second is 30 s old.
  EXPECT_GT(gone.behind_ms(30999), 0);
  EXPECT_EQ(gone.behind_ms(33000), 0);
}

// A receiver that fills (64 KiB at once), takes nothing for 0.3 s past its
// fill, takes `step` bytes and then holds a sender in every pass for
// `then_ms`, taking `every` bytes each 900 ms (0: nothing), unless it is
// dropped as silent first.
ReceiverPace stepped_receiver(int64_t* now_ms, NLulong step, int64_t then_ms, NLulong every, bool* dropped) {
  ReceiverPace pace = held_receiver(now_ms, 800, step);
  NLulong delivered = 64 * 1024 + step;
  *dropped = false;
  for (int64_t t = 10; t <= then_ms && !*dropped; t += 10) {
    *now_ms += 10;
    pace.holds(0);
    if (every > 0 && t % 900 == 0) delivered += every;
    *dropped = !pace.note(delivered, true, 10, *now_ms);
  }
  return pace;
}

TEST(GoneReceivers, WhatOneHeldAtItsPaceWithoutTakingCountsOnceItHasGone) {
  const struct {
    const char* name;
    NLulong step;
    int64_t then_ms;
    NLulong every;
    bool dropped;
    int64_t least_counted_ms;  // counted past what its budget was charged
    int64_t most_counted_ms;
  } cases[] = {
      // One step, then nothing: judged at its pace until the silent drop
      // (1 s plus the step at 32 KiB/s); all of that counts.
      {"dropped as silent after one step", 56 * 1024, 10000, 0, true, 2000, 3000},
      // Gone first: what is past the step's time at 32 KiB/s (1.75 s).
      {"gone 2.6 s after one step", 56 * 1024, 2600, 0, false, 800, 900},
      // Steps at 32 KiB/s, gone just before the next one: nothing more.
      {"gone between two steps at 32 KiB/s", 30720, 8 * 900 - 10, 30720, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GoneReceivers gone;
    int64_t now = 500;
    bool dropped = false;
    const ReceiverPace pace = stepped_receiver(&now, c.step, c.then_ms, c.every, &dropped);
    EXPECT_EQ(dropped, c.dropped);
    ASSERT_TRUE(pace.has_been_behind());
    ASSERT_LT(pace.slow_hold_ms(), kSlowHoldMs);
    gone.note("10.0.0.1", pace, now);
    const int64_t counted = gone.behind_ms(now) - pace.slow_hold_ms();
    EXPECT_GE(counted, c.least_counted_ms);
    EXPECT_LE(counted, c.most_counted_ms);
    EXPECT_EQ(gone.carried("10.0.0.1", now), pace.slow_hold_ms() + counted) << "the next one from its address";
  }
}

TEST(GoneReceivers, ANewConnectionStartsWithWhatTheLastOneFromItsAddressUsed) {
  GoneReceivers gone;
  int64_t now = 1000;
  const ReceiverPace first = held_receiver(&now, 300);
  gone.note("10.0.0.1", first, now);
  const ReceiverPace second = held_receiver(&now, 1200);
  gone.note("10.0.0.1", second, now);
  const int64_t last = now;
  const ReceiverPace other = held_receiver(&now, 200);
  gone.note("10.0.0.2", other, now);
  const struct {
    const char* address;
    int64_t now_ms;
    int64_t carried;
  } cases[] = {
      {"10.0.0.1", last, second.slow_hold_ms()},  // the last one's
      {"10.0.0.2", now, other.slow_hold_ms()},
      {"10.0.0.3", now, 0},  // none went from there
      {"10.0.0.1", last + 29999, second.slow_hold_ms()},
      {"10.0.0.1", last + 30000, 0},  // 30 s on
  };
  for (const auto& c : cases) EXPECT_EQ(gone.carried(c.address, c.now_ms), c.carried) << c.address << " at " << c.now_ms;
  // Past the addresses it keeps, the one that went longest ago is forgotten.
  for (size_t i = 0; i < GoneReceivers::kGoneAddressesKept; ++i) gone.note("10.2.0." + std::to_string(i), other, now);
  EXPECT_EQ(gone.carried("10.0.0.1", now), 0);
  EXPECT_EQ(gone.carried("10.2.0.0", now), other.slow_hold_ms());
}

constexpr int64_t kPassMs = 10;

struct Reader {
  const char* name;
  NLulong fill;           // what its system takes as its queue begins to fill
  int64_t first_step_ms;  // after its fill began (0: it never takes again)
  NLulong step;           // bytes its window opens by each time
  int64_t every_ms;       // between its steps
  bool kept;              // still held for after 20 s
};

// The receiver first takes 1 MB at full speed while nothing waits for it (the
// program's queue fills), then its buffers are full: its queue on the server
// fills and it holds its senders in every pass. Its fill takes `fill` and
// 1 KB (nothing when `fill` is 0); its window then opens in steps as its
// program drains its buffers.
// Answers the busy time at which it stopped holding, or 0 if it never did.
int64_t stopped_holding_at(const Reader& r, int64_t* used) {
  ReceiverPace pace;
  int64_t now = 0;
  NLulong delivered = 0;
  for (int i = 0; i < 22; ++i) {
    delivered += 48 * 1024;
    now += kPassMs;
    EXPECT_TRUE(pace.note(delivered, false, kPassMs, now));
  }
  for (int64_t busy = 0; busy <= 20000; busy += kPassMs) {
    now += kPassMs;
    if (!pace.holds(0)) {
      *used = pace.slow_hold_ms();
      return busy;
    }
    if (busy == 0) delivered += r.fill;
    if (busy == 200 && r.fill > 0) delivered += 1024;
    if (r.first_step_ms > 0 && busy >= r.first_step_ms && (busy - r.first_step_ms) % r.every_ms == 0) delivered += r.step;
    if (!pace.note(delivered, true, kPassMs, now)) {
      *used = pace.slow_hold_ms();
      return busy;
    }
  }
  *used = pace.slow_hold_ms();
  return 0;
}

class Pace : public ::testing::TestWithParam<Reader> {};

TEST_P(Pace, AReceiverKeepsHoldingAtTheKeepUpRateAndStopsWithinItsBudgetBelowTheSlowRate) {
  const Reader& r = GetParam();
  int64_t used = 0;
  const int64_t stopped = stopped_holding_at(r, &used);
  if (r.kept) {
    EXPECT_EQ(stopped, 0) << "it stopped holding after " << stopped << " ms of busy time, with " << used << " ms of its budget used";
    EXPECT_LT(used, kSlowHoldMs);
  } else {
    // Its whole budget, within a few seconds, not for as long as it keeps
    // trickling or until it is dropped as silent.
    EXPECT_GT(stopped, 0) << "it held its senders for 20 s";
    EXPECT_LE(stopped, 5000);
    EXPECT_GE(used, kSlowHoldMs) << "it stopped before its budget was used";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Readers, Pace,
    ::testing::Values(
        // 32 KiB/s and more, its first step once its whole buffer has drained.
        Reader{"ThirtyTwoKiBsInHalfBufferSteps", 14504, 1800, 30720, 900, true},
        Reader{"ThirtyTwoKiBsInWholeBufferSteps", 14504, 1800, 65536, 2000, true},
        Reader{"FortyKiBsInHalfBufferSteps", 14504, 1500, 30720, 750, true},
        // Less than 16 KiB/s, or nothing.
        Reader{"EightKiBsInSmallSteps", 14504, 1000, 8192, 1000, false},
        Reader{"TwelveKiBsInHalfBufferSteps", 14504, 1800, 30720, 2500, false}, Reader{"Silent", 14504, 0, 0, 1, false},
        // Full before its queue began to fill: it takes nothing while bytes
        // wait for it.
        Reader{"SilentOnceItsBuffersAreFull", 0, 0, 0, 1, false}),
    [](const ::testing::TestParamInfo<Reader>& i) { return std::string(i.param.name); });

class Holds : public ::testing::Test {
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

TEST_F(Holds, APeerThatTakesNothingIsDroppedAfterASecondWithLittleWaitingForIt) {
  RawPeer silent(port_, 1);  // the smallest receive buffer, never read
  const int32_t id = silent.join("silent");
  ASSERT_GT(id, 0);
  ASSERT_EQ(net_player_count(host_), 2.0);
  // A little more than the kernel takes for it, far less than its bound:
  // nothing but its taking nothing can drop it.
  const std::string big(2048, 's');
  for (int i = 0; i < 40; ++i) ASSERT_EQ(net_send("101", BasicString(int(id)), big.c_str(), host_), 1.0) << i;
  const auto sent = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const double early = net_player_count(host_);
  // Judged only when the answer came well inside its second: a busy machine
  // may delay this thread past it.
  if (elapsed_ms(sent) < 800) {
    EXPECT_EQ(early, 2.0) << "not dropped before its second is up";
  } else {
    std::printf("asked too late (%lld ms) to see it before its second was up\n", static_cast<long long>(elapsed_ms(sent)));
  }
  EXPECT_TRUE(eventually([&] { return net_player_count(host_) == 1.0; }, 10000)) << "dropped";
  EXPECT_TRUE(silent.sees_end(1000)) << "its connection was closed";
  std::printf("dropped %lld ms after the texts\n", static_cast<long long>(elapsed_ms(sent)));
}

TEST_F(Holds, WhatTheSystemHoldsForAPeerThatTakesNothingIsSmall) {
  RawPeer silent(port_, 1);  // the smallest receive buffer, read only at the end
  const int32_t id = silent.join("silent");
  ASSERT_GT(id, 0);
  // 300 texts (640 KB): far more than its queue and the server's socket
  // buffer together may hold for it.
  const std::string big(2048, 'k');
  for (int i = 0; i < 300; ++i) net_send("101", BasicString(int(id)), big.c_str(), host_);
  EXPECT_TRUE(eventually([&] { return net_player_count(host_) == 1.0; }, 10000)) << "dropped";
  // What it gets after that is what the system had taken for it.
  Trickle reads;
  const auto start = std::chrono::steady_clock::now();
  while (reads.take(silent, 1 << 16) && elapsed_ms(start) < 5000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::printf("%d texts were in the system's buffers\n", reads.total);
  EXPECT_LT(reads.total, 100) << "the server's socket keeps a small send buffer";
}

TEST_F(Holds, AReceiverThatTakesTooLittleHoldsItsSendersOnlyHalfASecond) {
  // A broadcaster that reads its own copies, and a receiver that takes 2 KB
  // every 100 ms: it keeps taking, but less than it is sent.
  std::vector<std::unique_ptr<RawPeer>> broadcaster;
  broadcaster.push_back(std::make_unique<RawPeer>(port_));
  const int32_t from = broadcaster.back()->join("loud");
  ASSERT_GT(from, 0);
  RawPeer slow(port_, 1);
  ASSERT_GT(slow.join("slow"), 0);
  ASSERT_EQ(net_player_count(host_), 3.0);
  loopback::SelfFlood flood({from}, std::string(2048, 'b'), -1);
  Trickle slow_reads, own_copies;
  int keeper = 0;
  bool dropped = false;
  const auto start = std::chrono::steady_clock::now();
  auto next_take = start;
  while (!dropped && elapsed_ms(start) < 10000) {
    flood.round(broadcaster);
    own_copies.take(*broadcaster[0], 1 << 20);
    keeper += drain(host_, "101");
    if (std::chrono::steady_clock::now() >= next_take) {
      slow_reads.take(slow, 2048);
      dropped = net_player_count(host_) == 2.0;
      next_take += std::chrono::milliseconds(100);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::printf("the slow receiver was dropped after %lld ms, having taken %d texts; the keeper got %d\n",
              static_cast<long long>(elapsed_ms(start)), slow_reads.total, keeper);
  EXPECT_TRUE(dropped) << "a receiver that takes too little is dropped in the end";
  // The others go on at full pace once it has gone.
  const int before = keeper;
  EXPECT_TRUE(eventually(
      [&] {
        flood.round(broadcaster);
        own_copies.take(*broadcaster[0], 1 << 20);
        keeper += drain(host_, "101");
        return keeper > before + 200;
      },
      10000));
  EXPECT_EQ(net_player_count(host_), 2.0);
  EXPECT_TRUE(slow.sees_end(10000)) << "its connection was closed";
}

TEST_F(Holds, AClientWithAFullPlayerIsStillAnswered) {
  NetSession* client = new NetSession;
  ASSERT_EQ(net_join("127.0.0.1", BasicString(int(port_)), client), 1.0);
  const std::string mine = text(net_create_player("full", client));
  ASSERT_EQ(net_player_count(client), 2.0);
  RawPeer flooder(port_);
  const int32_t from = flooder.join("flooder");
  ASSERT_GT(from, 0);
  // A few texts more than its player's queue holds: the client takes no more
  // from its connection, and its answers come behind them.
  constexpr int kTexts = kPlayerQueueMessages + 20;
  const std::string one =
      loopback::wire(loopback::message(kNetText, 2048, int32_t(std::atoi(mine.c_str())), from, std::string(2048, 'f')));
  for (int i = 0; i < kTexts; ++i) ASSERT_TRUE(flooder.send_frame(one)) << i;
  const auto queued = [&] {
    nlMutexLock(&client->mutex);
    int32_t n = 0;
    for (NetPlayer* p = client->local_players.head; p != nullptr; p = p->next) n = std::max(n, p->messages.count);
    nlMutexUnlock(&client->mutex);
    return n;
  };
  EXPECT_TRUE(eventually([&] { return queued() == kPlayerQueueMessages; }, 20000));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(queued(), kPlayerQueueMessages) << "its player's queue is full";
  EXPECT_EQ(net_player_count(client), 3.0) << "answered while its program takes none";
  int got = 0;
  EXPECT_TRUE(eventually(
      [&] {
        while (net_get_message(mine.c_str(), client).len > 0) ++got;
        return got >= kTexts;
      },
      20000));
  EXPECT_EQ(got, kTexts) << "nothing was lost";
  EXPECT_EQ(net_player_count(host_), 3.0);
  release_net_session(client);
}

TEST_F(Holds, AHostWhoseOwnPlayerIsFullIsHeldButStillAnswered) {
  // The longest texts to its own player, which takes none: its queue fills
  // (kPlayerQueueMessages of them), then the host's texts wait for it, and
  // at last a send gives up.
  const auto numbered = [](int n) {
    std::string t = std::to_string(n);
    t.resize(kNetMaxPayload, '.');
    return t;
  };
  int sent = 0;
  const auto start = std::chrono::steady_clock::now();
  while (elapsed_ms(start) < 10000 && net_send("101", "101", numbered(sent).c_str(), host_) == 1.0) ++sent;
  EXPECT_GE(sent, kPlayerQueueMessages);
  EXPECT_LE(sent, kPlayerQueueMessages + kHostLaneMessages + 1);
  // Its requests do not wait behind its texts: each answers right, in under
  // 500 ms as a rule (the median of five; a busy machine may stretch one or
  // two).
  loopback::Latencies answers;
  for (int i = 0; i < 5; ++i) {
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(net_player_count(host_), 1.0) << "request " << i;
    answers.add(elapsed_ms(asked));
  }
  EXPECT_LT(answers.median(), 500) << "its requests do not wait behind its texts";
  int got = 0;
  bool in_order = true;
  EXPECT_TRUE(eventually(
      [&] {
        for (std::string t; !(t = text(net_get_message("101", host_))).empty(); ++got)
          in_order = in_order && t == numbered(got);
        return got >= sent;
      },
      10000));
  EXPECT_EQ(got, sent) << "every text whose send answered 1";
  EXPECT_TRUE(in_order);
}

TEST_F(Holds, SendersSharingOneReceiverAllGetTheirTurn) {
  // Ten peers flood one receiver that takes at most one text every few ms:
  // once the queues and the system's buffers are full, room comes a text or
  // two a pass, shared by all ten. What fills them at the start goes to every
  // sender whatever the turn (each connection is read once a round), so only
  // the texts after the first kFirst show the turn. Counted in texts, not
  // time: a slow machine takes longer, not fewer.
  constexpr int kSenders = 10;
  constexpr int kFirst = 150;
  constexpr int kCounted = 200;
  RawPeer receiver(port_, 1);
  const int32_t to = receiver.join("shared");
  ASSERT_GT(to, 0);
  std::vector<std::unique_ptr<RawPeer>> senders;
  std::vector<int32_t> ids;
  ASSERT_TRUE(loopback::join_raw_peers(port_, kSenders, "sender", senders, ids));
  loopback::SelfFlood flood(ids, std::string(2048, 'x'), to);
  Trickle reads;
  std::map<int32_t, int> before;  // what each had got when the count began
  int counted_from = -1;
  const auto start = std::chrono::steady_clock::now();
  bool open = true;
  // (The time is only a guard against a hang.)
  while (open && reads.total < kFirst + kCounted && elapsed_ms(start) < 120000) {
    flood.round(senders);
    open = reads.take(receiver, 2048);
    if (counted_from < 0 && reads.total >= kFirst) {
      before = reads.texts;
      counted_from = reads.total;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  ASSERT_TRUE(open) << "a receiver that keeps up is not dropped";
  ASSERT_GE(reads.total, kFirst + kCounted) << "the texts came (" << elapsed_ms(start) << " ms)";
  const int counted = reads.total - counted_from;
  int fewest = counted;
  for (int32_t id : ids) fewest = std::min(fewest, reads.texts[id] - before[id]);
  std::printf("%d texts in %lld ms; of the last %d the fewest from one sender %d\n", reads.total,
              static_cast<long long>(elapsed_ms(start)), counted, fewest);
  EXPECT_GE(fewest, counted / (4 * kSenders)) << "every sender got about its share through";
  EXPECT_EQ(net_player_count(host_), 2.0 + kSenders);
}

}  // namespace
