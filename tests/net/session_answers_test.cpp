// Each answer goes to the request it answers, on 127.0.0.1 with engine
// sessions and scripted servers: answers that come after their request gave
// up are dropped, never taken by the next request; a join the server refuses
// answers -1 as soon as the refusal comes. Every wait is bounded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/net_commands.h"
#include "support/loopback.h"

namespace {

using loopback::elapsed_ms;
using loopback::RawPeer;

std::string text(const BasicString& b) { return b.c_str(); }

NetMessage answer_int(uint8_t type, int32_t to, int32_t value) {
  NetMessage m = make_net_message(type, 4, to, 0);
  net_set_payload_int(m, value);
  return m;
}

// A server of the test's own: the join and the greeting are answered at once;
// every other request is answered `late_ms` after it was read, in the order
// they came, unless it is the `prompt_from`-th request or later (counted from
// 0), which is answered as soon as what came before it has been. A count is
// answered with 1000 + its number, a name with "name-" and the id asked.
class LateServer {
 public:
  LateServer(int late_ms, int prompt_from) : late_ms_(late_ms), prompt_from_(prompt_from) {
    thread_ = std::thread([this] { serve(); });
  }
  ~LateServer() {
    stop_ = true;
    thread_.join();
  }
  BasicString port() const { return BasicString(int(listener_.port())); }

 private:
  void serve() {
    const int fd = listener_.accept(5000);
    if (fd < 0) return;
    RawPeer peer(RawPeer::Adopt{fd});
    int asked = 0;
    struct Due {
      std::chrono::steady_clock::time_point at;
      NetMessage answer;
    };
    std::deque<Due> due;
    std::string frame;
    while (!stop_ && peer.connected()) {
      while (!due.empty() && std::chrono::steady_clock::now() >= due.front().at) {
        peer.send_message(due.front().answer);
        due.pop_front();
      }
      if (!peer.receive_frame(&frame, 10)) continue;
      NetMessage m;
      if (!net_parse_packet(reinterpret_cast<const uint8_t*>(frame.data()), frame.size(), m)) continue;
      if (m.type == kNetJoin) {
        peer.send_message(make_net_message(kNetJoinAnswer, 0, 101, 0));
        continue;
      }
      if (m.type == kNetHello) {
        peer.send_message(answer_int(kNetHello, m.sender, 1));
        continue;
      }
      NetMessage answer = make_net_message(m.type, 0, m.sender, 0);
      int32_t value = 0;
      net_payload_int(m, &value);
      if (m.type == kNetPlayerCount) {
        answer = answer_int(kNetPlayerCount, m.sender, 1000 + asked);
      } else if (m.type == kNetPlayerName) {
        const std::string name = "name-" + std::to_string(value);
        answer = loopback::message(kNetPlayerName, uint32_t(name.size()), m.sender, 0, name);
      } else if (m.type == kNetPlayerIdByIndex) {
        answer = answer_int(kNetPlayerIdByIndex, m.sender, 500 + value);
      }
      const auto now = std::chrono::steady_clock::now();
      auto at = asked >= prompt_from_ ? now : now + std::chrono::milliseconds(late_ms_);
      if (!due.empty() && at < due.back().at) at = due.back().at;  // in the order they came
      due.push_back(Due{at, answer});
      ++asked;
    }
  }

  loopback::Listener listener_;
  const int late_ms_;
  const int prompt_from_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(Answers, AnAnswerThatComesAfterItsRequestGaveUpGoesToNoOtherRequest) {
  // Requests 0 to 2 are answered 3 s late (after their 2.5 s), each while
  // the next one waits; requests 3 and 4 as soon as their turn comes.
  LateServer server(3000, 3);
  NetSession* s = new NetSession;
  ASSERT_EQ(net_join("127.0.0.1", server.port(), s), 1.0);
  const double first = net_player_count(s);
  const std::string seventh = text(net_get_player_name("7", s));
  const std::string eighth = text(net_get_player_name("8", s));
  const std::string ninth = text(net_get_player_name("9", s));
  const double last = net_player_count(s);
  // Each got its own answer or none; one that was late got none.
  EXPECT_TRUE(first == 0.0 || first == 1000.0) << first;
  EXPECT_TRUE(seventh == "NO_DATA" || seventh == "name-7") << seventh;
  EXPECT_TRUE(eighth == "NO_DATA" || eighth == "name-8") << eighth;
  EXPECT_EQ(ninth, "name-9") << "answered behind the late ones: its own answer";
  EXPECT_EQ(last, 1004.0);
  int late = 0;
  late += first == 0.0;
  late += seventh == "NO_DATA";
  late += eighth == "NO_DATA";
  EXPECT_GE(late, 1) << "the server's 3 s were later than a request waits";
  release_net_session(s);
}

TEST(Joins, AJoinPastTheCapAnswersMinusOneAsSoonAsTheRefusalComes) {
  NetSession* host = new NetSession;
  const uint16_t port = loopback::host_on_free_port(host);
  ASSERT_NE(port, 0);
  NetSession* client = new NetSession;
  ASSERT_EQ(net_join("127.0.0.1", BasicString(int(port)), client), 1.0);
  for (int i = 0; i < kMaxPlayersPerConnection; ++i) {
    ASSERT_NE(text(net_create_player("p", client)), "-1") << i;
  }
  // A join waited for to its deadline takes 2.5 s every time; the refusal
  // comes within a pass or two. The median of several, against half the
  // deadline, lets a busy machine stretch a few.
  loopback::Latencies refused;
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(text(net_create_player("one too many", client)), "-1");
    refused.add(elapsed_ms(start));
  }
  EXPECT_LT(refused.median(), kNetAnswerDeadlineMs / 2) << "the refusal ends the wait";
  EXPECT_TRUE(loopback::eventually([&] {
    nlMutexLock(&client->mutex);
    const int32_t n = client->local_players.count;
    nlMutexUnlock(&client->mutex);
    return n == kMaxPlayersPerConnection + 1;
  })) << "the refused players are freed; the joined ones and the request player stay";
  EXPECT_EQ(net_player_count(client), double(kMaxPlayersPerConnection));
  release_net_session(client);
  release_net_session(host);
}

TEST(Joins, AJoinWhoseConnectionTheServerClosesAnswersAtOnce) {
  // A server that closes each connection as soon as it has it (one that
  // has no place for it).
  loopback::Listener listener;
  std::atomic<bool> stop{false};
  std::thread closer([&] {
    while (!stop) {
      const int fd = listener.accept(50);
      if (fd >= 0) close(fd);
    }
  });
  // Waited for to its deadline, a join takes 2.5 s every time; the end of
  // the connection is seen within a pass or two.
  loopback::Latencies joins;
  for (int i = 0; i < 5; ++i) {
    NetSession* client = new NetSession;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(net_join("127.0.0.1", BasicString(int(listener.port())), client), 0.0);
    joins.add(elapsed_ms(start));
    release_net_session(client);
  }
  stop = true;
  closer.join();
  EXPECT_LT(joins.median(), kNetAnswerDeadlineMs / 2) << "the end of the connection ends the wait";
}

// A server that answers the joins and the greeting, and each count with
// `replies` (framed messages, sent in one write) followed by a text to the
// client's player 102, which shows that everything before it was routed.
class BurstServer {
 public:
  explicit BurstServer(std::string replies) : replies_(std::move(replies)) {
    thread_ = std::thread([this] {
      const int fd = listener_.accept(5000);
      if (fd < 0) return;
      RawPeer peer(RawPeer::Adopt{fd});
      int32_t next_id = 101;
      std::string frame;
      while (!stop_ && peer.connected()) {
        if (!peer.receive_frame(&frame, 10)) continue;
        NetMessage m;
        if (!net_parse_packet(reinterpret_cast<const uint8_t*>(frame.data()), frame.size(), m)) continue;
        if (m.type == kNetJoin) peer.send_message(make_net_message(kNetJoinAnswer, 0, next_id++, 0));
        if (m.type == kNetHello) peer.send_message(answer_int(kNetHello, m.sender, 1));
        if (m.type == kNetPlayerCount) {
          const std::string marker = "routed";
          peer.send_raw(replies_ + loopback::frame(loopback::wire(
                                       loopback::message(kNetText, uint32_t(marker.size()), 102, 0, marker))));
        }
      }
    });
  }
  ~BurstServer() {
    stop_ = true;
    thread_.join();
  }
  BasicString port() const { return BasicString(int(listener_.port())); }

 private:
  loopback::Listener listener_;
  std::string replies_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::string reply_frame(uint8_t type, int32_t value) {
  return loopback::frame(loopback::wire(answer_int(type, 101, value)));
}

struct BurstCase {
  const char* name;
  std::string replies;  // what comes for one count, in one write
  double count;         // what the count answers
};

class ReplyBursts : public ::testing::TestWithParam<BurstCase> {};

TEST_P(ReplyBursts, TheThreadTakesOnlyTheOneReplyTheRequestWaitsFor) {
  const BurstCase& c = GetParam();
  BurstServer server(c.replies);
  NetSession* s = new NetSession;
  ASSERT_EQ(net_join("127.0.0.1", server.port(), s), 1.0);
  ASSERT_EQ(text(net_create_player("p", s)), "102");
  EXPECT_EQ(net_player_count(s), c.count);
  EXPECT_TRUE(loopback::eventually([&] { return text(net_get_message("102", s)) == "routed"; }, 10000));
  nlMutexLock(&s->mutex);
  EXPECT_EQ(s->replies.count, 0) << "no reply was taken besides the one the request took";
  nlMutexUnlock(&s->mutex);
  release_net_session(s);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyBursts,
    ::testing::Values(
        BurstCase{"AnotherTypeFirst", reply_frame(kNetHello, 1) + reply_frame(kNetPlayerIdByIndex, 9) +
                                          reply_frame(kNetPlayerCount, 5),
                  5.0},
        BurstCase{"TwoOfTheType", reply_frame(kNetPlayerCount, 5) + reply_frame(kNetPlayerCount, 6), 5.0},
        BurstCase{"ThreeOfTheType", reply_frame(kNetPlayerCount, 7) + reply_frame(kNetPlayerCount, 8) +
                                        reply_frame(kNetPlayerCount, 9),
                  7.0}),
    [](const ::testing::TestParamInfo<BurstCase>& i) { return std::string(i.param.name); });

TEST(HiddenPlayers, TheServerForwardsNoTextToAHiddenPlayer) {
  // A raw client with an ordinary player and a hidden one, which reads
  // everything that comes (a raw peer drops nothing); another one sends a
  // text to the hidden player, then one to the ordinary player.
  NetSession* host = new NetSession;
  const uint16_t port = loopback::host_on_free_port(host);
  ASSERT_NE(port, 0);
  RawPeer owner(port);
  const int32_t open = owner.join("open");
  ASSERT_GT(open, 0);
  ASSERT_TRUE(owner.send_message(loopback::join_message("", 1)));
  NetMessage answer;
  ASSERT_TRUE(owner.receive_message(kNetJoinAnswer, &answer));
  const int32_t hidden = answer.destination;
  ASSERT_GT(hidden, 0);
  RawPeer sender(port);
  const int32_t from = sender.join("sender");
  ASSERT_GT(from, 0);
  ASSERT_TRUE(sender.send_message(loopback::message(kNetText, 6, hidden, from, "hidden")));
  ASSERT_TRUE(sender.send_message(loopback::message(kNetText, 4, open, from, "open")));
  // Texts from one sender to one receiver keep their order: whatever came
  // for the hidden player came before this one.
  int for_hidden = 0;
  bool got_open = false;
  std::string frame;
  for (int i = 0; i < 100 && !got_open && owner.receive_frame(&frame, 5000); ++i) {
    NetMessage m;
    if (!net_parse_packet(reinterpret_cast<const uint8_t*>(frame.data()), frame.size(), m) || m.type != kNetText) {
      continue;
    }
    if (m.destination == hidden) ++for_hidden;
    if (m.destination == open) got_open = true;
  }
  EXPECT_TRUE(got_open);
  EXPECT_EQ(for_hidden, 0) << "the server dropped the text to the hidden player";
  release_net_session(host);
}

}  // namespace
