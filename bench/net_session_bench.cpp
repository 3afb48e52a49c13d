// Texts for everybody through a hosted session on 127.0.0.1: 2, 10 or 50
// clients (each a session of its own with a thread that sends 2048-byte texts
// as fast as they are taken), with or without 20 peers that never read and
// fill their connections with texts to themselves. Reports the texts per
// second that reach the host's player, the host's request latency meanwhile
// (median and worst), and the players the host counts at the end (all the
// senders' and its own: the silent peers are dropped).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "net/net_commands.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFloodMs = 3000;
constexpr int kRequestEveryMs = 20;
const std::string kText(2048, 't');

sockaddr_in loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

uint16_t host_on_free_port(NetSession* s) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(0);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t size = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    close(fd);
    const uint16_t port = ntohs(a.sin_port);
    if (net_host(BasicString(int(port)), s) == 1.0) return port;
  }
  return 0;
}

// A framed packet of a message's wire bytes.
std::string frame(const NetMessage& m) {
  const uint32_t n = m.length + kNetWireOverhead;
  std::string f(4, '\0');
  for (int i = 0; i < 4; ++i) f[size_t(i)] = char(uint8_t(n >> (8 * i)));
  return f + std::string(reinterpret_cast<const char*>(&m), n);
}

// A raw peer with the smallest receive buffer that joins and then only sends
// texts to itself, never reading.
struct SilentPeer {
  int fd = -1;
  std::string text;
  size_t at = 0;

  explicit SilentPeer(uint16_t port) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &one, sizeof one);
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a = loopback(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
    NetMessage join = make_net_message(kNetJoin, 152, 0, 0);
    const int32_t minus_one = -1;
    std::memcpy(join.payload, &minus_one, 4);
    std::memcpy(join.payload + 4, &minus_one, 4);
    std::memcpy(join.payload + 9, "silent", 6);
    const std::string j = frame(join);
    send(fd, j.data(), j.size(), MSG_NOSIGNAL);
    // The answer: a 4-byte length and 20 bytes.
    uint8_t answer[24];
    size_t got = 0;
    while (got < sizeof answer) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 3000) <= 0) return;
      const ssize_t n = recv(fd, answer + got, sizeof answer - got, 0);
      if (n <= 0) return;
      got += size_t(n);
    }
    int32_t id;
    std::memcpy(&id, answer + 4 + 9, 4);  // the answer's destination
    NetMessage m = make_net_message(kNetText, 2048, id, id);
    std::memcpy(m.payload, kText.data(), kText.size());
    text = frame(m);
  }
  ~SilentPeer() {
    if (fd >= 0) close(fd);
  }
  // Sends what the socket takes now.
  void push() {
    if (text.empty()) return;
    for (;;) {
      const ssize_t n = send(fd, text.data() + at, text.size() - at, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n <= 0) return;
      at = (at + size_t(n)) % text.size();
    }
  }
};

void BM_TextsForEverybodyThroughTheHost(benchmark::State& state) {
  const int clients = int(state.range(0));
  const int silent = int(state.range(1));
  for (auto _ : state) {
    NetSession* host = new NetSession;
    const uint16_t port = host_on_free_port(host);
    if (port == 0 || std::string(net_create_player("keeper", host).c_str()) != "101") {
      state.SkipWithError("cannot host");
      release_net_session(host);
      return;
    }
    std::vector<NetSession*> sessions;
    std::vector<std::string> ids;
    for (int i = 0; i < clients; ++i) {
      sessions.push_back(new NetSession);
      net_join("127.0.0.1", BasicString(int(port)), sessions.back());
      ids.push_back(net_create_player("sender", sessions.back()).c_str());
    }
    std::vector<std::unique_ptr<SilentPeer>> peers;
    for (int i = 0; i < silent; ++i) peers.push_back(std::make_unique<SilentPeer>(port));

    std::atomic<bool> stop{false};
    std::vector<std::thread> senders;
    for (int i = 0; i < clients; ++i) {
      senders.emplace_back([&, i] {
        const BasicString me(ids[size_t(i)].c_str());
        while (!stop) {
          net_send(me, "0", kText.c_str(), sessions[size_t(i)]);
          while (net_get_message(me, sessions[size_t(i)]).len > 0) {
          }
        }
      });
    }
    std::thread flooder([&] {
      while (!stop) {
        for (auto& p : peers) p->push();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
      }
    });

    std::vector<double> latencies;
    int64_t texts = 0;
    const auto start = Clock::now();
    auto next_request = start;
    while (Clock::now() - start < std::chrono::milliseconds(kFloodMs)) {
      while (net_get_message("101", host).len > 0) ++texts;
      if (Clock::now() >= next_request) {
        const auto asked = Clock::now();
        net_player_count(host);
        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
        next_request = asked + std::chrono::milliseconds(kRequestEveryMs);
      } else {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double players = net_player_count(host);  // the host's, the senders', silent ones left
    stop = true;
    for (auto& t : senders) t.join();
    flooder.join();
    peers.clear();
    for (NetSession*& s : sessions) release_net_session(s);
    release_net_session(host);

    state.SetIterationTime(seconds);
    std::sort(latencies.begin(), latencies.end());
    state.counters["texts_per_s"] = double(texts) / seconds;
    state.counters["request_median_ms"] = latencies.empty() ? 0.0 : latencies[latencies.size() / 2];
    state.counters["request_worst_ms"] = latencies.empty() ? 0.0 : latencies.back();
    state.counters["players_left"] = players;
  }
}

BENCHMARK(BM_TextsForEverybodyThroughTheHost)
    ->ArgNames({"clients", "silent"})
    ->ArgsProduct({{2, 10, 50}, {0, 20}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
