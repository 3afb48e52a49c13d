// Texts for everybody through a hosted session on 127.0.0.1: 2, 10 or 50
// clients (each a session of its own with a thread that sends 2048-byte texts
// as fast as they are taken), with or without 20 peers that never read and
// fill their connections with texts to themselves. Reports the texts per
// second that reach the host's player, the host's request latency meanwhile
// (median and worst), and the players the host counts at the end (all the
// senders' and its own: the silent peers are dropped).
//
// Also: a burst (every client sends one text at the same moment, to
// everybody or to one client) with the time until all of it arrived and the
// players left; and three clients flooding the host's player while the host
// takes none, with the host's memory growth and request latency meanwhile.
//
// And: a raw reader taking a steady 50 KiB/s among five clients flooding
// texts for everybody (whether it was kept, the rate it took, whether every
// text whose send answered 1 reached it); a client that takes nothing for
// 5 s while seven peers send it 30 texts of 64 bytes a second each (how many
// of them it got); a client whose player holds 1,100 texts of 2 KB asking
// for the count (how long the answer took, and whether it was right).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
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

// The process's resident memory now.
double resident_mb() {
  long pages = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0.0;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(f);
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

struct Joined {
  NetSession* host = nullptr;
  uint16_t port = 0;
  std::vector<NetSession*> sessions;
  std::vector<std::string> ids;
  bool ok = false;
  void release() {
    for (NetSession*& s : sessions) release_net_session(s);
    release_net_session(host);
  }
};

Joined join_clients(int clients) {
  Joined j;
  j.host = new NetSession;
  const uint16_t port = loopback::host_on_free_port(j.host);
  j.port = port;
  if (port == 0 || std::string(net_create_player("keeper", j.host).c_str()) != "101") return j;
  for (int i = 0; i < clients; ++i) {
    j.sessions.push_back(new NetSession);
    net_join("127.0.0.1", BasicString(int(port)), j.sessions.back());
    j.ids.push_back(net_create_player("sender", j.sessions.back()).c_str());
    if (j.ids.back() == "-1") return j;
  }
  j.ok = true;
  return j;
}

// Each client sends one text at the same moment (to everybody, or to the
// first client when `to_one`), every client reading steadily; the time until
// every text arrived (10 s at most) and the players left.
void BM_Burst(benchmark::State& state) {
  const int clients = int(state.range(0));
  const std::string burst(size_t(state.range(1)), 'b');
  const bool to_one = state.range(2) != 0;
  for (auto _ : state) {
    Joined j = join_clients(clients);
    if (!j.ok) {
      state.SkipWithError("cannot join");
      j.release();
      return;
    }
    std::atomic<int> go{0};
    std::atomic<int64_t> got{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
      threads.emplace_back([&, i] {
        const BasicString me(j.ids[size_t(i)].c_str());
        while (go == 0) {
        }
        net_send(me, to_one ? j.ids[0].c_str() : "0", burst.c_str(), j.sessions[size_t(i)]);
        while (go == 1) {
          bool any = false;
          while (net_get_message(me, j.sessions[size_t(i)]).len > 0) {
            ++got;
            any = true;
          }
          if (!any) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      });
    }
    const int64_t expected = to_one ? clients : int64_t(clients) * (clients - 1) + clients;
    const auto start = Clock::now();
    go = 1;
    while (got < expected && Clock::now() - start < std::chrono::seconds(10)) {
      while (net_get_message("101", j.host).len > 0) ++got;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    go = 2;
    for (auto& t : threads) t.join();
    const double players = net_player_count(j.host);
    j.release();
    state.SetIterationTime(seconds);
    state.counters["delivered"] = double(got);
    state.counters["expected"] = double(expected);
    state.counters["players_left"] = players;
  }
}

BENCHMARK(BM_Burst)
    ->ArgNames({"clients", "bytes", "to_one"})
    ->Args({40, 2048, 0})
    ->Args({90, 1024, 0})
    ->Args({60, 1024, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Three clients send 2048-byte texts to the host's player as fast as their
// sends return while the host takes none; then the host takes them all.
void BM_FloodOfTheHostsPlayer(benchmark::State& state) {
  for (auto _ : state) {
    Joined j = join_clients(3);
    if (!j.ok) {
      state.SkipWithError("cannot join");
      j.release();
      return;
    }
    const double memory_before = resident_mb();
    std::atomic<bool> stop{false};
    std::atomic<int64_t> sent{0}, refused{0};
    std::vector<std::thread> senders;
    for (int i = 0; i < 3; ++i) {
      senders.emplace_back([&, i] {
        const BasicString me(j.ids[size_t(i)].c_str());
        while (!stop) (net_send(me, "101", kText.c_str(), j.sessions[size_t(i)]) == 1.0 ? sent : refused)++;
      });
    }
    std::vector<double> latencies;
    double memory_peak = 0;
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::milliseconds(kFloodMs)) {
      const auto asked = Clock::now();
      net_player_count(j.host);
      latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
      memory_peak = std::max(memory_peak, resident_mb());
      std::this_thread::sleep_for(std::chrono::milliseconds(kRequestEveryMs));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    stop = true;
    for (auto& t : senders) t.join();
    int64_t taken = 0;
    for (auto idle = Clock::now(); Clock::now() - idle < std::chrono::milliseconds(500);) {
      if (net_get_message("101", j.host).len > 0) {
        ++taken;
        idle = Clock::now();
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    const double players = net_player_count(j.host);
    j.release();
    state.SetIterationTime(seconds);
    std::sort(latencies.begin(), latencies.end());
    state.counters["memory_growth_mb"] = memory_peak - memory_before;
    state.counters["sent"] = double(sent);
    state.counters["refused"] = double(refused);
    state.counters["taken_after"] = double(taken);
    state.counters["request_median_ms"] = latencies.empty() ? 0.0 : latencies[latencies.size() / 2];
    state.counters["request_worst_ms"] = latencies.empty() ? 0.0 : latencies.back();
    state.counters["players_left"] = players;
  }
}

BENCHMARK(BM_FloodOfTheHostsPlayer)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Five clients send 2048-byte texts for everybody as fast as their sends
// return (taking their own messages as they go) while a raw peer reads its
// socket at 50 KiB/s; after 5 s it reads what is left as fast as it comes.
void BM_SteadyReaderAmongFlooders(benchmark::State& state) {
  constexpr int kFlooders = 5;
  constexpr int kSteadyMs = 5000;
  constexpr double kRate = 50 * 1024;
  for (auto _ : state) {
    Joined j = join_clients(kFlooders);
    if (!j.ok) {
      state.SkipWithError("cannot join");
      j.release();
      return;
    }
    auto peer = std::make_unique<loopback::RawPeer>(j.port);
    const int32_t reader_id = peer->join("reader");
    if (reader_id <= 0) {
      state.SkipWithError("cannot join the reader");
      j.release();
      return;
    }
    // The flooders send until `stop`, and take their own messages until
    // `done`, so that what is still on its way is not held for them.
    std::atomic<bool> stop{false}, done{false};
    std::atomic<int64_t> sent{0}, refused{0};
    std::vector<std::thread> senders;
    for (int i = 0; i < kFlooders; ++i) {
      senders.emplace_back([&, i] {
        const BasicString me(j.ids[size_t(i)].c_str());
        for (int32_t n = 0; !done;) {
          if (!stop) {
            if (net_send(me, "0", loopback::numbered_text(n, 2048).c_str(), j.sessions[size_t(i)]) == 1.0) {
              ++n;
              ++sent;
            } else {
              ++refused;
            }
          } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          while (net_get_message(me, j.sessions[size_t(i)]).len > 0) {
          }
        }
      });
    }
    loopback::PacedReader reader(*peer, kRate);
    bool kept = true;
    const auto start = Clock::now();
    while (kept && Clock::now() - start < std::chrono::milliseconds(kSteadyMs)) {
      kept = reader.step();
      while (net_get_message("101", j.host).len > 0) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double steady_kib_s = double(reader.bytes) / 1024 / seconds;
    stop = true;
    reader.set_rate(0);
    // (A send under way when `stop` came still counts: wait for the drain
    // to be idle, not for a count.)
    for (auto idle = Clock::now(); kept && Clock::now() - idle < std::chrono::seconds(2);) {
      const int64_t before = reader.tally.got;
      kept = reader.step();
      while (net_get_message("101", j.host).len > 0) {
      }
      if (reader.tally.got > before) idle = Clock::now();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    done = true;
    for (auto& t : senders) t.join();
    const double players = net_player_count(j.host);
    peer.reset();
    j.release();
    state.SetIterationTime(seconds);
    state.counters["reader_kept"] = kept ? 1 : 0;
    state.counters["reader_kib_s"] = steady_kib_s;
    state.counters["sent"] = double(sent);
    state.counters["refused"] = double(refused);
    state.counters["reader_got"] = double(reader.tally.got);
    state.counters["reader_in_order"] = reader.tally.in_order ? 1 : 0;
    state.counters["players_left"] = players;
  }
}

BENCHMARK(BM_SteadyReaderAmongFlooders)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A client takes nothing for 5 s while seven raw peers send it 30 texts of
// 64 bytes a second each; then it takes them.
void BM_PausingClient(benchmark::State& state) {
  constexpr int kSenders = 7;
  constexpr int kPerSecond = 30;
  constexpr int kPauseMs = 5000;
  for (auto _ : state) {
    Joined j = join_clients(1);
    if (!j.ok) {
      state.SkipWithError("cannot join");
      j.release();
      return;
    }
    const int32_t to = int32_t(std::atoi(j.ids[0].c_str()));
    std::vector<std::unique_ptr<loopback::RawPeer>> peers;
    std::vector<int32_t> ids;
    for (int i = 0; i < kSenders; ++i) {
      peers.push_back(std::make_unique<loopback::RawPeer>(j.port));
      ids.push_back(peers.back()->join("sender"));
    }
    std::vector<int32_t> sent(kSenders, 0);
    int64_t total = 0;
    const auto start = Clock::now();
    for (auto now = start; now - start < std::chrono::milliseconds(kPauseMs); now = Clock::now()) {
      const int32_t due =
          int32_t(std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count() * kPerSecond / 1000) + 1;
      for (int i = 0; i < kSenders; ++i) {
        for (; sent[size_t(i)] < due; ++sent[size_t(i)], ++total) {
          const std::string t = loopback::numbered_text(sent[size_t(i)], 64);
          peers[size_t(i)]->send_message(loopback::message(kNetText, 64, to, ids[size_t(i)], t));
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double kept = net_player_count(j.host) == 2.0 + kSenders ? 1 : 0;
    loopback::TextTally tally;
    const BasicString me(j.ids[0].c_str());
    for (auto idle = Clock::now(); tally.got < total && Clock::now() - idle < std::chrono::seconds(2);) {
      if (loopback::take_texts(j.sessions[0], me, tally) > 0) {
        idle = Clock::now();
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    peers.clear();
    j.release();
    state.SetIterationTime(seconds);
    state.counters["sent"] = double(total);
    state.counters["delivered"] = double(tally.got);
    state.counters["in_order"] = tally.in_order ? 1 : 0;
    state.counters["kept"] = kept;
  }
}

BENCHMARK(BM_PausingClient)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The host sends 1,100 texts of 2 KB to a client that takes none (three
// sends in a row answering 0 end it), then the client asks for the count.
void BM_RequestBehindManyTexts(benchmark::State& state) {
  constexpr int kTexts = 1100;
  for (auto _ : state) {
    Joined j = join_clients(1);
    if (!j.ok) {
      state.SkipWithError("cannot join");
      j.release();
      return;
    }
    const BasicString to(j.ids[0].c_str());
    int64_t sent = 0, refused = 0;
    for (int in_a_row = 0; sent < kTexts && in_a_row < 3;) {
      if (net_send("101", to, loopback::numbered_text(int32_t(sent), 2048).c_str(), j.host) == 1.0) {
        ++sent;
        in_a_row = 0;
      } else {
        ++refused;
        ++in_a_row;
      }
    }
    const auto asked = Clock::now();
    const double count = net_player_count(j.sessions[0]);
    const double answer_ms = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
    loopback::TextTally tally;
    for (auto idle = Clock::now(); tally.got < sent && Clock::now() - idle < std::chrono::seconds(2);) {
      if (loopback::take_texts(j.sessions[0], to, tally) > 0) {
        idle = Clock::now();
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    const double kept = net_player_count(j.host) == 2.0 ? 1 : 0;
    j.release();
    state.SetIterationTime(answer_ms / 1000);
    state.counters["answer_ms"] = answer_ms;
    state.counters["answer_right"] = count == 2.0 ? 1 : 0;
    state.counters["sent"] = double(sent);
    state.counters["refused"] = double(refused);
    state.counters["delivered"] = double(tally.got);
    state.counters["kept"] = kept;
  }
}

BENCHMARK(BM_RequestBehindManyTexts)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
