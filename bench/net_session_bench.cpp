// Texts for everybody through a hosted session on 127.0.0.1: 2, 10 or 50
// clients (each a session of its own with a thread that sends 2048-byte texts
// as fast as they are taken), with or without 20 peers that never read and
// fill their connections with texts to themselves. Reports the texts per
// second that reach the host's player, the host's request latency meanwhile
// (median and worst), and the players the host counts at the end (all the
// senders' and its own: the silent peers are dropped).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/net_commands.h"
#include "support/loopback.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFloodMs = 3000;
constexpr int kRequestEveryMs = 20;
const std::string kText(2048, 't');

void BM_TextsForEverybodyThroughTheHost(benchmark::State& state) {
  const int clients = int(state.range(0));
  const int silent = int(state.range(1));
  for (auto _ : state) {
    NetSession* host = new NetSession;
    const uint16_t port = loopback::host_on_free_port(host);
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
    // Peers with the smallest receive buffer that send texts to themselves
    // and never read.
    std::vector<std::unique_ptr<loopback::RawPeer>> peers;
    std::vector<int32_t> peer_ids;
    for (int i = 0; i < silent; ++i) {
      peers.push_back(std::make_unique<loopback::RawPeer>(port, 1));
      peer_ids.push_back(peers.back()->join("silent"));
    }
    loopback::SelfFlood flood(peer_ids, kText);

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
        flood.round(peers);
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
