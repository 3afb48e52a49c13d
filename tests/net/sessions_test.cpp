// Two and three sessions in one process, each with its own session thread,
// talking over real sockets on 127.0.0.1: hosting, joining, texts to one
// player and to everybody, every request, leaving, reset and the shutdown
// handshake. Every wait is bounded.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "compat/hawknl/socket_table.h"
#include "net/net_commands.h"
#include "net/net_http.h"
#include "printed_by.h"
#include "support/loopback.h"

namespace {

using loopback::eventually;

// A session of its own, released (with the stop handshake) at the end.
struct Session {
  NetSession* s = new NetSession;
  ~Session() { release_net_session(s); }
  NetSession* operator->() { return s; }
};

std::string text(const BasicString& b) { return b.c_str(); }

BasicString port_text(uint16_t port) { return BasicString(int(port)); }

// The next message for a local player, waited for.
std::string next_message(Session& at, const char* id) {
  std::string got;
  eventually([&] {
    got = text(net_get_message(id, at.s));
    return !got.empty();
  });
  return got;
}

using loopback::elapsed_ms;

TEST(NetSessions, PortTextsFallBackToTheDefaultPort) {
  EXPECT_EQ(net_port_of(""), 26000);
  EXPECT_EQ(net_port_of("0"), 26000);
  EXPECT_EQ(net_port_of("-5"), 26000);
  EXPECT_EQ(net_port_of("abc"), 26000);
  EXPECT_EQ(net_port_of("4000"), 4000);
  EXPECT_EQ(net_port_of("65537"), 1) << "truncated to 16 bits";
}

TEST(NetSessions, HostAndClientTalkAndAnswerEveryRequest) {
  Session host, client;
  const uint16_t port = loopback::host_on_free_port(host.s);
  ASSERT_NE(port, 0);
  EXPECT_EQ(host->is_server, 1);
  EXPECT_EQ(text(net_create_player("alice", host.s)), "101") << "the first player of a fresh host";
  ASSERT_EQ(net_join("127.0.0.1", port_text(port), client.s), 1.0) << "greeted";
  EXPECT_EQ(client->own_id, 102) << "the hello came from the client's request player";
  EXPECT_EQ(text(net_create_player("bob", client.s)), "103");
  EXPECT_EQ(text(net_create_player("carol", client.s)), "104") << "ids in creation order";

  EXPECT_EQ(net_player_count(host.s), 3.0) << "request players are not counted";
  EXPECT_EQ(host->own_id, 105);
  EXPECT_EQ(net_player_count(client.s), 3.0);
  EXPECT_EQ(text(net_get_player_id(0, client.s)), "101");
  EXPECT_EQ(text(net_get_player_id(2, client.s)), "104");
  EXPECT_EQ(text(net_get_player_id(3, client.s)), "0") << "beyond the visible players";
  EXPECT_EQ(text(net_get_player_name("103", host.s)), "bob");
  EXPECT_EQ(text(net_get_player_name("999", host.s)), "") << "answered, but nobody has that id";

  // One player to another, both ways across the server, and to the host's own.
  EXPECT_EQ(net_send("101", "103", "to bob", host.s), 1.0);
  EXPECT_EQ(next_message(client, "103"), "to bob");
  EXPECT_EQ(text(net_last_sender()), "101");
  EXPECT_EQ(net_send("104", "101", "to alice", client.s), 1.0);
  EXPECT_EQ(next_message(host, "101"), "to alice");
  EXPECT_EQ(text(net_last_sender()), "104");
  EXPECT_EQ(text(net_get_message("104", client.s)), "") << "nothing for carol";
  EXPECT_EQ(text(net_last_sender()), "104") << "unchanged without a message";
  EXPECT_EQ(text(net_get_message("555", client.s)), "");

  // To everybody (to 0): every other player once, the sender not.
  EXPECT_EQ(net_send("103", "0", "hello all", client.s), 1.0);
  EXPECT_EQ(next_message(host, "101"), "hello all");
  EXPECT_EQ(next_message(client, "104"), "hello all");
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(text(net_get_message("101", host.s)), "") << "one copy only";
  EXPECT_EQ(text(net_get_message("104", client.s)), "");
  EXPECT_EQ(text(net_get_message("103", client.s)), "") << "not back to the sender";

  // A text of 2048 bytes arrives whole; a longer one is refused.
  const std::string longest(2048, 'x');
  EXPECT_EQ(net_send("101", "104", longest.c_str(), host.s), 1.0);
  EXPECT_EQ(next_message(client, "104"), longest);
  EXPECT_EQ(net_send("101", "104", std::string(2049, 'y').c_str(), host.s), 0.0);

  // Leaving: the server forgets the player; a negative id sends nothing.
  EXPECT_EQ(net_kill_player("-1", client.s), 1.0);
  EXPECT_EQ(net_kill_player("104", client.s), 1.0);
  EXPECT_TRUE(eventually([&] { return net_player_count(host.s) == 2.0; }));
}

TEST(NetSessions, ThreeSessionsRouteThroughTheServerAndForgetWhoLeaves) {
  Session host, b, c;
  const uint16_t port = loopback::host_on_free_port(host.s);
  ASSERT_NE(port, 0);
  ASSERT_EQ(net_join("", port_text(port), b.s), 1.0) << "the empty address is this machine";
  ASSERT_EQ(net_join("localhost", port_text(port), c.s), 1.0);
  const std::string hb = text(net_create_player("hb", host.s));
  const std::string pb = text(net_create_player("pb", b.s));
  const std::string pc = text(net_create_player("pc", c.s));
  ASSERT_NE(pb, "-1");
  ASSERT_NE(pc, "-1");
  EXPECT_EQ(net_player_count(c.s), 3.0);

  EXPECT_EQ(net_send(pb.c_str(), pc.c_str(), "b to c", b.s), 1.0);
  EXPECT_EQ(next_message(c, pc.c_str()), "b to c");
  EXPECT_EQ(text(net_last_sender()), pb);
  EXPECT_EQ(net_send(pc.c_str(), "0", "c to all", c.s), 1.0);
  EXPECT_EQ(next_message(b, pb.c_str()), "c to all");
  EXPECT_EQ(next_message(host, hb.c_str()), "c to all");

  // A reset ends c's session: its connection closes and its players go.
  c->reset();
  EXPECT_EQ(c->thread_running, 0);
  EXPECT_EQ(c->connection_socket, NL_INVALID);
  EXPECT_TRUE(eventually([&] { return net_player_count(b.s) == 2.0; }));
  // The shutdown handshake of b: goodbyes for its players, then the sockets.
  // The host sees its player go.
  release_net_session(b.s);
  EXPECT_TRUE(eventually([&] { return net_player_count(host.s) == 1.0; }));
  EXPECT_EQ(text(net_get_player_id(0, host.s)), hb);
}

TEST(NetSessions, JoiningNobodyFailsAndLeavesNoThread) {
  Session s;
  const loopback::HeldPort nobody;
  // Refused at once: a join that waited for a greeting would have started
  // its session thread, which says so when it starts.
  const std::string printed =
      printed_by([&] { EXPECT_EQ(net_join("127.0.0.1", port_text(nobody.port()), s.s), 0.0); });
  EXPECT_EQ(printed.find("thread - UP"), std::string::npos) << "refused at once, before any greeting";
  EXPECT_EQ(s->thread_running, 0);
  EXPECT_EQ(s->connection_socket, NL_INVALID);
  EXPECT_EQ(net_join("no such host!", "4000", s.s), 0.0) << "not looked up";
  EXPECT_EQ(s->connection_socket, NL_INVALID);
}

TEST(NetSessions, WithoutASessionCommandsGiveTheirFailureResults) {
  Session s;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(text(net_create_player("lonely", s.s)), "-1");
  EXPECT_GE(elapsed_ms(start), 2000) << "the full deadline was waited";
  EXPECT_EQ(s->local_players.count, 0) << "the abandoned player is gone";
  EXPECT_EQ(net_send("101", "102", "x", s.s), 0.0);
  EXPECT_EQ(net_kill_player("101", s.s), 1.0);
  EXPECT_EQ(text(net_get_message("101", s.s)), "");
  EXPECT_EQ(net_player_count(nullptr), 0.0);
  EXPECT_EQ(text(net_get_player_id(0, nullptr)), "0");
  EXPECT_EQ(text(net_get_player_name("101", nullptr)), "NO_DATA");
  EXPECT_EQ(text(net_create_player("x", nullptr)), "-1");
  EXPECT_EQ(net_host("4000", nullptr), 0.0);
}

TEST(NetSessions, HostingTwiceOnOnePortFailsCleanly) {
  Session first, second;
  const uint16_t port = loopback::host_on_free_port(first.s);
  ASSERT_NE(port, 0);
  EXPECT_EQ(net_host(port_text(port), second.s), 0.0) << "the port is taken";
  EXPECT_EQ(second->listen_socket, NL_INVALID);
  EXPECT_EQ(second->connection_socket, NL_INVALID);
  EXPECT_EQ(second->thread_running, 0);
  // Hosting again on the same session ends the old one first.
  ASSERT_EQ(net_host(port_text(port), first.s), 1.0);
  EXPECT_EQ(text(net_create_player("again", first.s)), "101") << "ids start over";
}

TEST(NetSessions, AFailedThreadStartClosesBothSockets) {
  Session s;
  const loopback::HeldPort spare(loopback::HeldPort::kForHosting);
  hawknl::fail_next_thread_create();
  EXPECT_EQ(net_host(port_text(spare.port()), s.s), 0.0);
  EXPECT_EQ(s->thread_running, 0);
  EXPECT_EQ(s->stop_request, 1);
  EXPECT_EQ(s->listen_socket, NL_INVALID);
  EXPECT_EQ(s->connection_socket, NL_INVALID);
}

TEST(NetSessions, LocalAddressesEndTheSessionAndListThisMachine) {
  Session s;
  ASSERT_NE(loopback::host_on_free_port(s.s), 0);
  const std::string all = text(net_local_addresses(s.s));
  EXPECT_EQ(s->thread_running, 0) << "the session was reset";
  EXPECT_EQ(s->listen_socket, NL_INVALID);
  ASSERT_FALSE(all.empty());
  size_t at = 0;
  for (;;) {
    const size_t bar = all.find('|', at);
    const std::string one = all.substr(at, bar == std::string::npos ? std::string::npos : bar - at);
    in_addr parsed;
    EXPECT_EQ(inet_pton(AF_INET, one.c_str(), &parsed), 1) << one;
    if (bar == std::string::npos) break;
    at = bar + 1;
  }
}

}  // namespace
