// The networking stand-in: library state, socket handles and packet writes.
#include "compat/hawknl/hawknl.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "compat/hawknl/socket_table.h"

namespace {

TEST(HawkNL, NetworkIsSelectedOnlyWhileStarted) {
  nlShutdown();
  EXPECT_EQ(nlSelectNetwork(NL_IP), NL_FALSE);
  EXPECT_EQ(nlGetError(), NL_NO_NETWORK);
  ASSERT_EQ(nlInit(), NL_TRUE);
  EXPECT_EQ(nlSelectNetwork(7), NL_FALSE);
  EXPECT_EQ(nlGetError(), NL_INVALID_ENUM);
  EXPECT_EQ(nlSelectedNetwork(), 0u);
  EXPECT_EQ(nlSelectNetwork(NL_IP), NL_TRUE);
  EXPECT_EQ(nlSelectedNetwork(), NL_IP);
  nlShutdown();
  EXPECT_EQ(nlSelectedNetwork(), 0u);
}

TEST(HawkNL, PacketsCarryTheirLengthAndBadHandlesAreRefused) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  const NLsocket s = hawknl::adopt_descriptor(fds[0], NL_TCP_PACKETS);
  ASSERT_NE(s, NL_INVALID);
  EXPECT_EQ(nlWrite(s, "abc", 3), 3);
  EXPECT_EQ(nlWrite(s, "", 0), 0);
  EXPECT_EQ(nlWrite(s, nullptr, 3), NL_INVALID);
  EXPECT_EQ(nlGetError(), NL_BAD_ARGUMENT);
  EXPECT_EQ(nlWrite(s, "abc", -1), NL_INVALID);
  EXPECT_EQ(nlClose(s), NL_TRUE);
  for (NLsocket bad : {s, NL_INVALID, hawknl::kMaxSockets}) {
    EXPECT_EQ(nlWrite(bad, "x", 1), NL_INVALID) << bad;
    EXPECT_EQ(nlGetError(), NL_INVALID_SOCKET);
    EXPECT_EQ(nlClose(bad), NL_FALSE) << bad;
    EXPECT_EQ(nlGetError(), NL_INVALID_SOCKET);
  }
  std::string bytes;
  char buffer[64];
  for (ssize_t got; (got = read(fds[1], buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(got));
  close(fds[1]);
  EXPECT_EQ(bytes, std::string("\x03\0\0\0abc\0\0\0\0", 11));
}

TEST(HawkNL, WriteToAClosedPeerFailsAsDisconnected) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  const NLsocket s = hawknl::adopt_descriptor(fds[0], NL_TCP_PACKETS);
  close(fds[1]);
  EXPECT_EQ(nlWrite(s, "abc", 3), NL_INVALID) << "and no SIGPIPE ends the process";
  EXPECT_EQ(nlGetError(), NL_SOCK_DISCONNECT);
  nlClose(s);
}

TEST(HawkNL, MutexArgumentsAreChecked) {
  NLmutex m = nullptr;
  EXPECT_EQ(nlMutexLock(&m), NL_FALSE);
  EXPECT_EQ(nlGetError(), NL_BAD_ARGUMENT);
  EXPECT_EQ(nlMutexInit(nullptr), NL_FALSE);
  ASSERT_EQ(nlMutexInit(&m), NL_TRUE);
  EXPECT_EQ(nlMutexDestroy(&m), NL_TRUE);
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(nlMutexDestroy(&m), NL_FALSE);
}

}  // namespace
