// The stand-in's writes that never wait, and the far end's address: packets
// to a peer that reads late are taken whole or not at all, what the system
// did not take goes out later in order, and no call waits for room.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "compat/hawknl/hawknl.h"
#include "support/loopback.h"

namespace {

int64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

// A packet socket accepted from a raw peer.
struct Accepted {
  NLsocket listener = NL_INVALID;
  NLsocket socket = NL_INVALID;
  uint16_t port = 0;
  Accepted() {
    nlInit();
    nlSelectNetwork(NL_IP);
    listener = nlOpen(0, NL_TCP_PACKETS);
    nlListen(listener);
    NLaddress own;
    nlGetLocalAddr(listener, &own);
    port = nlGetPortFromAddr(&own);
  }
  bool accept() {
    return loopback::eventually([&] { return (socket = nlAcceptConnection(listener)) != NL_INVALID; });
  }
  ~Accepted() {
    if (socket != NL_INVALID) nlClose(socket);
    nlClose(listener);
  }
};

// Packet i: its number, then filler.
std::string packet(int i) { return std::to_string(i) + ":" + std::string(3000, char('a' + i % 26)); }

TEST(HawkNLNoWait, PacketsGoWholeAndInOrderWithoutEverWaiting) {
  Accepted a;
  loopback::RawPeer late(a.port, 1);  // reads only at the end
  ASSERT_TRUE(a.accept());
  const auto start = std::chrono::steady_clock::now();
  int taken = 0;
  bool refused = false;
  NLint left = 0;
  for (int tries = 0; tries < 20000 && !refused; ++tries) {
    const std::string p = packet(taken);
    const NLint got = nlWriteNoWait(a.socket, p.data(), NLint(p.size()));
    ASSERT_NE(got, NL_INVALID);
    if (got == 0) {
      refused = true;
    } else {
      ASSERT_EQ(got, NLint(p.size()));
      ++taken;
    }
  }
  ASSERT_TRUE(refused) << "the socket filled";
  left = nlFlush(a.socket);
  EXPECT_GE(left, 0);
  EXPECT_LT(left, 3010) << "at most the rest of one packet waits";
  EXPECT_LT(elapsed_ms(start), 1000) << "no call waited for room";
  // The peer reads now: every packet arrives whole and in order, the rest of
  // the last one once the socket is flushed.
  for (int i = 0; i < taken; ++i) {
    std::string frame;
    for (int wait = 0; wait < 100 && !late.receive_frame(&frame, 20); ++wait) nlFlush(a.socket);
    ASSERT_EQ(frame, packet(i)) << i;
  }
  EXPECT_EQ(nlFlush(a.socket), 0);
  // A waiting write after a packet left in part sends that rest first.
  const std::string p = packet(taken);
  ASSERT_EQ(nlWriteNoWait(a.socket, p.data(), NLint(p.size())), NLint(p.size()));
  ASSERT_EQ(nlWrite(a.socket, "after", 5), 5);
  std::string frame;
  ASSERT_TRUE(late.receive_frame(&frame));
  EXPECT_EQ(frame, p);
  ASSERT_TRUE(late.receive_frame(&frame));
  EXPECT_EQ(frame, "after");
}

TEST(HawkNLNoWait, AGonePeerFailsTheWritesAndBadHandlesAreRefused) {
  Accepted a;
  loopback::RawPeer peer(a.port);
  ASSERT_TRUE(a.accept());
  peer.reset();
  const std::string p = packet(1);
  EXPECT_TRUE(loopback::eventually([&] { return nlWriteNoWait(a.socket, p.data(), NLint(p.size())) == NL_INVALID; }));
  EXPECT_EQ(nlGetError(), NL_SOCK_DISCONNECT);
  EXPECT_EQ(nlWriteNoWait(999, "x", 1), NL_INVALID);
  EXPECT_EQ(nlGetError(), NL_INVALID_SOCKET);
  EXPECT_EQ(nlFlush(999), NL_INVALID);
  EXPECT_EQ(nlWriteNoWait(a.listener, nullptr, 1), NL_INVALID);
  EXPECT_EQ(nlGetError(), NL_BAD_ARGUMENT);
}

TEST(HawkNLNoWait, TheFarEndOfAConnectionIsTheOtherSocketsOwnAddress) {
  Accepted a;
  const NLsocket mine = nlOpen(0, NL_TCP_PACKETS);
  NLaddress to;
  ASSERT_EQ(nlGetLocalAddr(a.listener, &to), NL_TRUE);
  ASSERT_EQ(nlConnect(mine, &to), NL_TRUE);
  ASSERT_TRUE(a.accept());
  NLaddress far, near;
  ASSERT_EQ(nlGetRemoteAddr(a.socket, &far), NL_TRUE);
  ASSERT_EQ(nlGetLocalAddr(mine, &near), NL_TRUE);
  char far_text[NL_MAX_STRING_LENGTH], near_text[NL_MAX_STRING_LENGTH];
  EXPECT_STREQ(nlAddrToString(&far, far_text), nlAddrToString(&near, near_text));
  EXPECT_EQ(nlGetRemoteAddr(a.listener, &far), NL_FALSE) << "a listener has no far end";
  EXPECT_EQ(nlGetRemoteAddr(a.socket, nullptr), NL_FALSE);
  nlClose(mine);
}

}  // namespace
