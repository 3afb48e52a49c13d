// A client's memory stays bounded whatever its program asks and whatever its
// server sends, on 127.0.0.1 with engine sessions and a scripted server:
// while requests wait, the players past their bound take at most
// kPlayerReadOnBytes in all; a request that could only be answered past that
// answers 0 at once. Every wait is bounded.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "launcher.h"
#include "net/net_commands.h"
#include "sanitizer.h"
#include "support/loopback.h"

namespace {

using loopback::elapsed_ms;
using loopback::RawPeer;

std::string text(const BasicString& b) { return b.c_str(); }

bool under_emulator() { return std::getenv("ENGINE_TEST_LAUNCHER") != nullptr; }

long peak_memory_kb() {
  rusage use;
  getrusage(RUSAGE_SELF, &use);
  return use.ru_maxrss;
}

// What this machine's players hold, all of them, and the most one holds.
struct Held {
  size_t all = 0;
  size_t most = 0;
};
Held held_by_players(NetSession* s) {
  Held h;
  nlMutexLock(&s->mutex);
  for (NetPlayer* p = s->local_players.head; p != nullptr; p = p->next) {
    h.all += p->messages.bytes;
    h.most = std::max(h.most, p->messages.bytes);
  }
  nlMutexUnlock(&s->mutex);
  return h;
}

// Watches a session's players every millisecond while it lives: the most
// they held.
class Watcher {
 public:
  explicit Watcher(NetSession* s) : s_(s) {
    thread_ = std::thread([this] {
      while (!stop_) {
        const Held h = held_by_players(s_);
        most_one_ = std::max(most_one_.load(), h.most);
        most_all_ = std::max(most_all_.load(), h.all);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  ~Watcher() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  size_t most_one() const { return most_one_; }
  size_t most_all() const { return most_all_; }

 private:
  NetSession* s_;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> most_one_{0};
  std::atomic<size_t> most_all_{0};
  std::thread thread_;
};

// The most a client's players hold: each its bound (a player with nothing
// queued takes one text of any size), and all of them together the read-on
// past it.
constexpr size_t kOneText = net_queue_node_cost(kNetMaxPayload);

TEST(ReadOn, AnUnreadPlayerStaysBoundedWhileItsProgramAsksBackToBack) {
  NetSession* host = new NetSession;
  const uint16_t port = loopback::host_on_free_port(host);
  ASSERT_NE(port, 0);
  ASSERT_EQ(text(net_create_player("flooder", host)), "101");
  NetSession* client = new NetSession;
  ASSERT_EQ(net_join("127.0.0.1", BasicString(int(port)), client), 1.0);  // its request player is 102
  ASSERT_EQ(text(net_create_player("sink", client)), "103");
  std::atomic<bool> stop{false};
  std::atomic<long> sent{0};
  std::thread flooder([&] {
    const BasicString big(std::string(2000, 'f').c_str());
    while (!stop) sent += net_send("101", "103", big, host) == 1.0 ? 1 : 0;
  });
  Watcher watch(client);
  // Counts back to back while the flood goes on, never reading the sink.
  const int rounds = under_emulator() || kSanitizerMemory ? 60 : 200;
  int right = 0, none = 0, wrong = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds && elapsed_ms(start) < 60000; ++i) {
    const double got = net_player_count(client);
    if (got == 2.0) {
      ++right;
    } else if (got == 0.0) {
      ++none;
    } else {
      ++wrong;
    }
  }
  stop = true;
  flooder.join();
  watch.stop();
  std::printf("%ld texts sent; counts: %d right, %d none; the sink held %zu bytes at most\n", sent.load(), right,
              none, watch.most_one());
  EXPECT_EQ(wrong, 0) << "every count is right or 0";
  EXPECT_GT(right, 0);
  EXPECT_GE(watch.most_one(), kPlayerQueueBytes - 2 * kOneText) << "the flood filled the sink";
  EXPECT_LE(watch.most_one(), kPlayerQueueBytes + kPlayerReadOnBytes + kOneText);
  release_net_session(client);
  release_net_session(host);
}

// Run in a child, whose peak memory is its own: a server that answers the
// joins and the greeting, then, from the first count on, streams texts to
// the client's player and never answers again. Exit codes: 0 when every
// rule held, else the step that failed.
void stream_while_a_request_waits() {
  loopback::Listener listener;
  std::atomic<bool> stop{false};
  std::atomic<long> streamed{0};
  std::thread server([&] {
    const int fd = listener.accept(5000);
    if (fd < 0) return;
    RawPeer peer(RawPeer::Adopt{fd});
    int32_t next_id = 201;
    bool streaming = false;
    const std::string text_frame = loopback::frame(
        loopback::wire(loopback::message(kNetText, 2000, 202, 0, std::string(2000, 's'))));
    size_t at = 0;
    std::string frame;
    while (!stop && peer.connected()) {
      if (streaming) {
        for (int i = 0; i < 64; ++i) {
          const ssize_t got =
              send(peer.fd(), text_frame.data() + at, text_frame.size() - at, MSG_DONTWAIT | MSG_NOSIGNAL);
          if (got <= 0) break;
          at += size_t(got);
          if (at == text_frame.size()) {
            at = 0;
            ++streamed;
          }
        }
      }
      if (!peer.receive_frame(&frame, 1)) continue;
      NetMessage m;
      if (!net_parse_packet(reinterpret_cast<const uint8_t*>(frame.data()), frame.size(), m)) continue;
      if (m.type == kNetJoin) peer.send_message(make_net_message(kNetJoinAnswer, 0, next_id++, 0));
      if (m.type == kNetHello) {
        NetMessage hello = make_net_message(kNetHello, 4, m.sender, 0);
        net_set_payload_int(hello, 1);
        peer.send_message(hello);
      }
      if (m.type == kNetPlayerCount) streaming = true;
    }
  });
  NetSession* client = new NetSession;
  if (net_join("127.0.0.1", BasicString(int(listener.port())), client) != 1.0) _exit(2);
  if (text(net_create_player("sink", client)) != "202") _exit(3);
  const long before = peak_memory_kb();
  Watcher watch(client);
  // The first count waits its deadline while the texts come; the others
  // find the players' read-on used up and answer 0 at once.
  if (net_player_count(client) != 0.0) _exit(4);
  loopback::Latencies later;
  for (int i = 0; i < 5; ++i) {
    const auto asked = std::chrono::steady_clock::now();
    if (net_player_count(client) != 0.0) _exit(5);
    later.add(elapsed_ms(asked));
  }
  // Then a while longer of streaming, asking now and then.
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (net_player_count(client) != 0.0) _exit(6);
  }
  watch.stop();
  const long grown_kb = peak_memory_kb() - before;
  stop = true;
  server.join();
  std::fprintf(stderr, "%ld texts streamed; the client grew by %ld KB, its players held %zu bytes at most\n",
               streamed.load(), grown_kb, watch.most_all());
  if (streamed.load() * 2000 < long(kPlayerQueueBytes + kPlayerReadOnBytes)) _exit(7);  // it did stream
  if (watch.most_all() > kPlayerQueueBytes + kPlayerReadOnBytes + kOneText) _exit(8);
  if (!kSanitizerMemory && grown_kb >= (under_emulator() ? 24 : 8) * 1024) _exit(9);
  if (later.median() >= kNetAnswerDeadlineMs / 2) _exit(10);
  _exit(0);
}

TEST(ReadOn, AServerThatStreamsWhileARequestWaitsCostsTheClientLittle) {
  GTEST_FLAG_SET(death_test_style, fresh_child_death_test_style());
  EXPECT_EXIT(stream_while_a_request_waits(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
