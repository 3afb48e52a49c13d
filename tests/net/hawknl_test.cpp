// The networking stand-in: library state, socket handles, packet framing on
// real loopback connections, groups, addresses and threads.
#include "compat/hawknl/hawknl.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "compat/hawknl/socket_table.h"
#include "support/loopback.h"

namespace {

TEST(HawkNL, NetworkIsSelectedOnlyWhileStarted) {
  // Library state is shared by the whole process, so the test first undoes any start made by an
  // earlier one.
  nlShutdown();
  EXPECT_EQ(nlSelectNetwork(NL_IP), NL_FALSE);
  EXPECT_EQ(nlGetError(), NL_NO_NETWORK);
  ASSERT_EQ(nlInit(), NL_TRUE);
  EXPECT_EQ(nlSelectNetwork(7), NL_FALSE);
  EXPECT_EQ(nlGetError(), NL_INVALID_ENUM);
  // The refused value 7 leaves nothing selected, rather than being stored.
  EXPECT_EQ(nlSelectedNetwork(), 0u);
  EXPECT_EQ(nlSelectNetwork(NL_IP), NL_TRUE);
  EXPECT_EQ(nlSelectedNetwork(), NL_IP);
  nlShutdown();
  EXPECT_EQ(nlSelectedNetwork(), 0u);
}

// A socket pair lets the test read the raw bytes that a packet write produces, without the library
// unpacking them at the other end.
TEST(HawkNL, PacketsCarryTheirLengthAndBadHandlesAreRefused) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  const NLsocket s = hawknl::adopt_descriptor(fds[0], NL_TCP_PACKETS);
  ASSERT_NE(s, NL_INVALID);
  EXPECT_EQ(nlWrite(s, "abc", 3), 3);
  // An empty packet returns 0 yet still sends its four-byte header, as the bytes compared at the
  // end show.
  EXPECT_EQ(nlWrite(s, "", 0), 0);
  EXPECT_EQ(nlWrite(s, nullptr, 3), NL_INVALID);
  EXPECT_EQ(nlGetError(), NL_BAD_ARGUMENT);
  EXPECT_EQ(nlWrite(s, "abc", -1), NL_INVALID);
  EXPECT_EQ(nlClose(s), NL_TRUE);
  // Three kinds of bad handle: one just closed, the invalid marker, and the table size used as a
  // handle.
  for (NLsocket bad : {s, NL_INVALID, hawknl::kMaxSockets}) {
    EXPECT_EQ(nlWrite(bad, "x", 1), NL_INVALID) << bad;
    EXPECT_EQ(nlGetError(), NL_INVALID_SOCKET);
    EXPECT_EQ(nlClose(bad), NL_FALSE) << bad;
    EXPECT_EQ(nlGetError(), NL_INVALID_SOCKET);
  }
  std::string bytes;
  char buffer[64];
  // Ends because nlClose(s) closed the other end, so read returns 0 once the bytes are used up.
  for (ssize_t got; (got = read(fds[1], buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(got));
  close(fds[1]);
  // The first packet is a little-endian length of 3 and its text, 7 bytes; the empty one adds 4.
  // The refused writes added nothing. The length 11 is given because the literal contains NULs.
  EXPECT_EQ(bytes, std::string("\x03\0\0\0abc\0\0\0\0", 11));
}

TEST(HawkNL, WriteToAClosedPeerFailsAsDisconnected) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  const NLsocket s = hawknl::adopt_descriptor(fds[0], NL_TCP_PACKETS);
  // Closing one end of a socket pair is known to the other at once, so the very first write fails
  // and no retry is needed.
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
  // Destroying clears the caller's handle, which is how the second destroy is recognised and
  // refused.
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(nlMutexDestroy(&m), NL_FALSE);
}

// A listening packet socket on loopback and a raw client of it, accepted.
struct PacketLink {
  NLsocket listener = NL_INVALID;
  // Stays NL_INVALID when no connection came in time. Tests check it first, because fatal
  // assertions cannot be used in a constructor.
  NLsocket accepted = NL_INVALID;
  std::unique_ptr<loopback::RawPeer> raw;

  // The raw client with the given receive buffer, when one is given.
  explicit PacketLink(int receive_buffer = 0) {
    nlInit();
    nlSelectNetwork(NL_IP);
    // Port 0 lets the system choose a free port, which is then read back from the socket's own
    // address for the raw client.
    listener = nlOpen(0, NL_TCP_PACKETS);
    nlListen(listener);
    NLaddress own;
    nlGetLocalAddr(listener, &own);
    raw = std::make_unique<loopback::RawPeer>(nlGetPortFromAddr(&own), receive_buffer);
    // Accepting does not wait: it gives NL_INVALID while nobody is pending, so it is repeated.
    loopback::eventually([&] { return (accepted = nlAcceptConnection(listener)) != NL_INVALID; });
  }
  ~PacketLink() {
    // Runs before the members are destroyed, so both library sockets are closed while the raw
    // client still exists.
    nlClose(accepted);
    nlClose(listener);
  }
  // The next read that is not "nothing yet", within a bound.
  NLint read(void* buffer, NLint n) {
    // 0 means that no whole packet is there yet. A size or NL_INVALID ends the wait, so errors
    // come back at once, and 0 comes back when the time runs out.
    NLint got = 0;
    loopback::eventually([&] { return (got = nlRead(accepted, buffer, n)) != 0; }, 2000);
    return got;
  }
};

TEST(HawkNL, APacketArrivingByteByByteIsReadOnceWhole) {
  PacketLink link;
  ASSERT_NE(link.accepted, NL_INVALID);
  char buffer[64];
  // The link has already taken the one connection made, so the listener has nothing more to give.
  EXPECT_EQ(nlAcceptConnection(link.listener), NL_INVALID);
  EXPECT_EQ(nlGetError(), NL_NO_PENDING);
  EXPECT_EQ(nlRead(link.accepted, buffer, sizeof buffer), 0) << "nothing yet";
  ASSERT_TRUE(link.raw->send_frame("hello packet", true));
  EXPECT_EQ(link.read(buffer, sizeof buffer), 12);
  EXPECT_EQ(std::string(buffer, 12), "hello packet");
  EXPECT_EQ(nlRead(link.accepted, buffer, sizeof buffer), 0) << "returned once";
  // Too big for the buffer: dropped whole, and the next one is fine.
  ASSERT_TRUE(link.raw->send_frame(std::string(100, 'x')));
  ASSERT_TRUE(link.raw->send_frame("next"));
  // 100 bytes do not fit in 64. This error costs one packet and not the connection, unlike a bad
  // header or an end in mid-packet.
  EXPECT_EQ(link.read(buffer, sizeof buffer), NL_INVALID);
  EXPECT_EQ(nlGetError(), NL_BUFFER_SIZE);
  EXPECT_EQ(link.read(buffer, sizeof buffer), 4);
  // The peer's orderly end.
  link.raw->close();
  EXPECT_EQ(link.read(buffer, sizeof buffer), NL_INVALID);
  // An end between two packets has its own code, apart from NL_SOCK_DISCONNECT for a broken
  // stream.
  EXPECT_EQ(nlGetError(), NL_MESSAGE_END);
}

TEST(HawkNL, AFrameHeaderPastTheLimitBreaksTheConnection) {
  PacketLink link;
  // The bytes read as 1 + 65536 in little-endian order. No payload follows, so the header alone
  // must be enough to break the connection.
  ASSERT_TRUE(link.raw->send_raw(std::string("\x01\x00\x01\x00", 4)));  // 65537
  char buffer[64];
  EXPECT_EQ(link.read(buffer, sizeof buffer), NL_INVALID);
  EXPECT_EQ(nlGetError(), NL_SOCK_DISCONNECT);
  EXPECT_TRUE(link.raw->sees_end(2000)) << "the peer sees the end";
  // The handle stays valid after the break: the error is a disconnect, not an invalid socket, and
  // the handle still has to be closed.
  EXPECT_EQ(nlWrite(link.accepted, "x", 1), NL_INVALID);
  EXPECT_EQ(nlGetError(), NL_SOCK_DISCONNECT);
}

TEST(HawkNL, AnEndInMidPacketIsABrokenConnection) {
  PacketLink link;
  // The header promises 8 bytes and 3 follow. The literal is split because a, b and c are hex
  // digits and would otherwise be read as part of the last \x escape.
  ASSERT_TRUE(link.raw->send_raw(std::string("\x08\x00\x00\x00" "abc", 7)));
  char buffer[64];
  // A packet in part counts as nothing yet, and its bytes are kept for later reads.
  EXPECT_EQ(nlRead(link.accepted, buffer, sizeof buffer), 0);
  link.raw->close();
  EXPECT_EQ(link.read(buffer, sizeof buffer), NL_INVALID);
  EXPECT_EQ(nlGetError(), NL_SOCK_DISCONNECT);
}

TEST(HawkNL, GroupsReportTheSocketsReadyToBeRead) {
  PacketLink a, b;
  const NLint group = nlGroupCreate();
  ASSERT_NE(group, NL_INVALID);
  EXPECT_EQ(nlGroupAddSocket(group, a.accepted), NL_TRUE);
  EXPECT_EQ(nlGroupAddSocket(group, b.accepted), NL_TRUE);
  EXPECT_EQ(nlGroupAddSocket(group, NL_INVALID), NL_FALSE);
  NLsocket ready[4];
  EXPECT_EQ(nlPollGroup(group, NL_READ_STATUS, ready, 4, 0), 0);
  b.raw->send_frame("b");
  // Waits for the data to cross the loopback connection, whereas the polls with 0 look once and
  // return.
  ASSERT_EQ(nlPollGroup(group, NL_READ_STATUS, ready, 4, 2000), 1);
  EXPECT_EQ(ready[0], b.accepted);
  EXPECT_EQ(nlGroupDeleteSocket(group, b.accepted), NL_TRUE);
  // b's packet has still not been read, so an empty result shows that b left the group, not that
  // its data was used up.
  EXPECT_EQ(nlPollGroup(group, NL_READ_STATUS, ready, 4, 0), 0);
  EXPECT_EQ(nlPollGroup(group, 0x51, ready, 4, 0), NL_INVALID);
  EXPECT_EQ(nlGroupDestroy(group), NL_TRUE);
  EXPECT_EQ(nlPollGroup(group, NL_READ_STATUS, ready, 4, 0), NL_INVALID);
  EXPECT_EQ(nlGetError(), NL_INVALID_GROUP);
}

TEST(HawkNL, AddressesNamesAndTheirText) {
  nlInit();
  nlSelectNetwork(NL_IP);
  NLaddress a;
  char text[NL_MAX_STRING_LENGTH];
  ASSERT_EQ(nlGetAddrFromName("127.0.0.1", &a), NL_TRUE);
  // A port of 0 is left out of the text; once it is set to 26000 it follows after a colon.
  EXPECT_STREQ(nlAddrToString(&a, text), "127.0.0.1");
  ASSERT_EQ(nlSetAddrPort(&a, 26000), NL_TRUE);
  EXPECT_STREQ(nlAddrToString(&a, text), "127.0.0.1:26000");
  EXPECT_EQ(nlGetPortFromAddr(&a), 26000);
  ASSERT_EQ(nlGetAddrFromName("localhost", &a), NL_TRUE);
  EXPECT_STREQ(nlAddrToString(&a, text), "127.0.0.1");
  for (const char* bad : {"", "no such host!", "a..b", "-", "x\r\n"}) {
    EXPECT_EQ(nlGetAddrFromName(bad, &a), NL_FALSE) << bad;
    EXPECT_EQ(nlGetError(), NL_BAD_ADDR);
  }
  // A socket bound to every address reports the loopback one.
  const NLsocket s = nlOpen(0, NL_TCP);
  ASSERT_EQ(nlGetLocalAddr(s, &a), NL_TRUE);
  // rfind with position 0 tests for a prefix. The port behind it was chosen by the system, so it
  // cannot be compared.
  EXPECT_EQ(std::string(nlAddrToString(&a, text)).rfind("127.0.0.1:", 0), 0u) << text;
  nlClose(s);
  // Starts at -1 so that a count left unwritten fails the check below.
  NLint count = -1;
  const NLaddress* all = nlGetAllLocalAddr(&count);
  ASSERT_GT(count, 0);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(nlGetPortFromAddr(&all[0]), 0);
}

TEST(HawkNL, ConnectingToNobodyIsRefusedAndSettingsAreChecked) {
  nlInit();
  nlSelectNetwork(NL_IP);
  const NLsocket s = nlOpen(0, NL_TCP_PACKETS);
  NLaddress nobody;
  nlGetAddrFromName("127.0.0.1", &nobody);
  // Must live until after the connect, which needs a port where nothing is listening.
  const loopback::HeldPort held;
  nlSetAddrPort(&nobody, held.port());
  EXPECT_EQ(nlConnect(s, &nobody), NL_FALSE);
  EXPECT_EQ(nlGetError(), NL_CON_REFUSED);
  // s never became a listener, so the error differs from the NL_NO_PENDING of a listener with
  // nobody waiting.
  EXPECT_EQ(nlAcceptConnection(s), NL_INVALID);
  EXPECT_EQ(nlGetError(), NL_NOT_LISTEN);
  nlClose(s);
  EXPECT_EQ(nlOpen(0, 0x12), NL_INVALID);
  EXPECT_EQ(nlGetError(), NL_INVALID_ENUM);
  EXPECT_EQ(nlEnable(NL_BLOCKING_IO), NL_TRUE);
  EXPECT_EQ(nlGetBoolean(NL_BLOCKING_IO), NL_TRUE);
  // The setting belongs to the library and not to one socket, so it is turned off again; other
  // tests expect reads to return at once.
  EXPECT_EQ(nlDisable(NL_BLOCKING_IO), NL_TRUE);
  EXPECT_EQ(nlGetBoolean(NL_BLOCKING_IO), NL_FALSE);
  EXPECT_EQ(nlEnable(0x42), NL_FALSE);
  nlShutdown();
  EXPECT_EQ(nlOpen(0, NL_TCP), NL_INVALID) << "no network selected";
  EXPECT_EQ(nlGetError(), NL_NO_NETWORK);
}

TEST(HawkNL, AThreadThatCannotStartIsReported) {
  // The failure applies to one creation: the next thread below starts normally.
  hawknl::fail_next_thread_create();
  EXPECT_EQ(nlThreadCreate([](void*) -> void* { return nullptr; }, nullptr, NL_FALSE), nullptr);
  int ran = 0;
  NLthreadID t = nlThreadCreate(
      [](void* data) -> void* {
        ++*static_cast<int*>(data);
        return nullptr;
      },
      &ran, NL_TRUE);
  ASSERT_NE(t, nullptr);
  // The join must come before ran is read, since the thread writes to it without a lock.
  EXPECT_EQ(nlThreadJoin(t, nullptr), NL_TRUE);
  EXPECT_EQ(ran, 1);
}

TEST(HawkNL, APacketStuckHalfWayBreaksTheSocketWithinItsDeadline) {
  nlInit();
  nlSelectNetwork(NL_IP);
  const NLsocket listener = nlOpen(0, NL_TCP_PACKETS);
  ASSERT_EQ(nlListen(listener), NL_TRUE);
  NLaddress own;
  nlGetLocalAddr(listener, &own);
  loopback::RawPeer sloth(nlGetPortFromAddr(&own), 1);  // never reads
  NLsocket accepted = NL_INVALID;
  ASSERT_TRUE(loopback::eventually([&] { return (accepted = nlAcceptConnection(listener)) != NL_INVALID; }));
  const std::string big(60000, 'b');
  NLint got = 0;
  // Each write adds 60000 bytes that nobody reads, until the buffers on both sides are full. The
  // loop ends at the first result that is not positive.
  for (int i = 0; i < 2000 && (got = nlWrite(accepted, big.data(), NLint(big.size()))) > 0; ++i) {
  }
  // Its deadline (1 s) ended a write: without one the loop would never end.
  EXPECT_LE(got, 0) << "a write ended at its deadline";
  // Both endings are valid. If no byte of the packet went out, the stream is still at a packet
  // boundary and 0 is returned. If part of it did, the peer could no longer find the next header,
  // so the socket is broken.
  if (got == 0) {
    SUCCEED() << "the socket was full between two packets: nothing of the last one went out";
  } else {
    ASSERT_EQ(got, NL_INVALID);
    EXPECT_EQ(nlGetError(), NL_SOCK_DISCONNECT);
    EXPECT_EQ(nlWrite(accepted, "x", 1), NL_INVALID) << "broken for good";
    EXPECT_TRUE(sloth.sees_end(3000)) << "the peer is told, so it never reads half a packet as whole";
  }
  nlClose(accepted);
  nlClose(listener);
}

// Writes that never wait, and the far end's address: packets to a peer that
// reads late are taken whole or not at all, what the system did not take goes
// out later in order, and no call waits for room.

// Packet i: its number, then filler.
std::string packet(int i) { return std::to_string(i) + ":" + std::string(3000, char('a' + i % 26)); }

TEST(HawkNLNoWait, PacketsGoWholeAndInOrderWithoutEverWaiting) {
  PacketLink link(1);  // the raw client reads only at the end
  ASSERT_NE(link.accepted, NL_INVALID);
  loopback::RawPeer& late = *link.raw;
  const auto start = std::chrono::steady_clock::now();
  // Also the number of the next packet, so a refused packet leaves no gap in the numbering.
  int taken = 0;
  bool refused = false;
  NLint left = 0;
  for (int tries = 0; tries < 20000 && !refused; ++tries) {
    const std::string p = packet(taken);
    const NLint got = nlWriteNoWait(link.accepted, p.data(), NLint(p.size()));
    ASSERT_NE(got, NL_INVALID);
    // 0 means that nothing of the packet was kept. A full size means that it was accepted whole,
    // though its tail may still wait inside the library.
    if (got == 0) {
      refused = true;
    } else {
      ASSERT_EQ(got, NLint(p.size()));
      ++taken;
    }
  }
  ASSERT_TRUE(refused) << "the socket filled";
  left = nlFlush(link.accepted);
  EXPECT_GE(left, 0);
  // The longest packet has a five-digit number, a colon and 3000 letters, 3006 bytes, or 3010 with
  // its header. Less than that means that part of it has already gone out.
  EXPECT_LT(left, 3010) << "at most the rest of one packet waits";
  // Measured before one_write_deadline_ms() is called, so the time of that call is not counted.
  // With a deadline of 1000 ms the writes would have to take under 500.
  const int64_t writes_ms = loopback::elapsed_ms(start);
  // Against one write deadline as this machine takes it now: a call that
  // waited for room would have waited that long.
  EXPECT_LT(2 * writes_ms, loopback::one_write_deadline_ms()) << "no call waited for room";
  // The peer reads now: every packet arrives whole and in order, the rest of
  // the last one once the socket is flushed.
  for (int i = 0; i < taken; ++i) {
    std::string frame;
    // Reading makes room at the peer, but the library's waiting tail needs a flush to move.
    // Without it the last frame would stay incomplete.
    for (int wait = 0; wait < 100 && !late.receive_frame(&frame, 20); ++wait) nlFlush(link.accepted);
    ASSERT_EQ(frame, packet(i)) << i;
  }
  EXPECT_EQ(nlFlush(link.accepted), 0);
  // A waiting write after a packet left in part sends that rest first.
  const std::string p = packet(taken);
  // This is the packet that was refused above; now that the peer has read everything, it is taken.
  ASSERT_EQ(nlWriteNoWait(link.accepted, p.data(), NLint(p.size())), NLint(p.size()));
  ASSERT_EQ(nlWrite(link.accepted, "after", 5), 5);
  std::string frame;
  ASSERT_TRUE(late.receive_frame(&frame));
  EXPECT_EQ(frame, p);
  ASSERT_TRUE(late.receive_frame(&frame));
  EXPECT_EQ(frame, "after");
}

TEST(HawkNLNoWait, AGonePeerFailsTheWritesAndBadHandlesAreRefused) {
  PacketLink link;
  ASSERT_NE(link.accepted, NL_INVALID);
  link.raw->reset();
  const std::string p = packet(1);
  // TCP may still accept writes until the peer's reset is noticed, so the write is repeated until
  // it fails.
  EXPECT_TRUE(
      loopback::eventually([&] { return nlWriteNoWait(link.accepted, p.data(), NLint(p.size())) == NL_INVALID; }));
  EXPECT_EQ(nlGetError(), NL_SOCK_DISCONNECT);
  EXPECT_EQ(nlWriteNoWait(999, "x", 1), NL_INVALID);
  EXPECT_EQ(nlGetError(), NL_INVALID_SOCKET);
  EXPECT_EQ(nlFlush(999), NL_INVALID);
  // The handle is a real one here, so the error is about the null data and not about the socket.
  EXPECT_EQ(nlWriteNoWait(link.listener, nullptr, 1), NL_INVALID);
  EXPECT_EQ(nlGetError(), NL_BAD_ARGUMENT);
}

TEST(HawkNLNoWait, SocketBuffersAreSetAsAskedAndBadArgumentsRefused) {
  PacketLink link;
  ASSERT_NE(link.accepted, NL_INVALID);
  NLint send = 0, receive = 0;
  ASSERT_EQ(nlGetSocketBuffers(link.accepted, &send, &receive), NL_TRUE);
  const NLint receive_before = receive;
  // A size of 0 leaves that buffer alone, so each direction can be set without touching the other.
  ASSERT_EQ(nlSetSocketBuffers(link.accepted, 16 * 1024, 0), NL_TRUE);
  ASSERT_EQ(nlGetSocketBuffers(link.accepted, &send, &receive), NL_TRUE);
  // The system keeps up to twice what was asked for its own records.
  EXPECT_GE(send, 16 * 1024);
  // Asking for 16384 bytes may therefore read back as anything from 16384 to 32768.
  EXPECT_LE(send, 2 * 16 * 1024);
  EXPECT_EQ(receive, receive_before) << "0 leaves it as it is";
  ASSERT_EQ(nlSetSocketBuffers(link.accepted, 0, 16 * 1024), NL_TRUE);
  ASSERT_EQ(nlGetSocketBuffers(link.accepted, &send, &receive), NL_TRUE);
  EXPECT_LE(receive, 2 * 16 * 1024);
  EXPECT_EQ(nlSetSocketBuffers(link.accepted, -1, 0), NL_FALSE);
  EXPECT_EQ(nlGetError(), NL_BAD_ARGUMENT);
  EXPECT_EQ(nlGetSocketBuffers(link.accepted, nullptr, &receive), NL_FALSE);
  EXPECT_EQ(nlGetError(), NL_BAD_ARGUMENT);
  EXPECT_EQ(nlSetSocketBuffers(999, 1024, 1024), NL_FALSE);
  EXPECT_EQ(nlGetError(), NL_INVALID_SOCKET);
}

TEST(HawkNLNoWait, TheFarEndOfAConnectionIsTheOtherSocketsOwnAddress) {
  PacketLink link;
  const NLsocket mine = nlOpen(0, NL_TCP_PACKETS);
  NLaddress to;
  ASSERT_EQ(nlGetLocalAddr(link.listener, &to), NL_TRUE);
  ASSERT_EQ(nlConnect(mine, &to), NL_TRUE);
  // The link's own accepted socket belongs to its raw client, so this second connection needs a
  // handle of its own.
  NLsocket accepted = NL_INVALID;
  ASSERT_TRUE(loopback::eventually([&] { return (accepted = nlAcceptConnection(link.listener)) != NL_INVALID; }));
  NLaddress far, near;
  ASSERT_EQ(nlGetRemoteAddr(accepted, &far), NL_TRUE);
  ASSERT_EQ(nlGetLocalAddr(mine, &near), NL_TRUE);
  // Two buffers, because both texts must exist at the same time to be compared.
  char far_text[NL_MAX_STRING_LENGTH], near_text[NL_MAX_STRING_LENGTH];
  EXPECT_STREQ(nlAddrToString(&far, far_text), nlAddrToString(&near, near_text));
  EXPECT_EQ(nlGetRemoteAddr(link.listener, &far), NL_FALSE) << "a listener has no far end";
  EXPECT_EQ(nlGetRemoteAddr(accepted, nullptr), NL_FALSE);
  // The link's destructor does not know these two sockets, so the test closes them itself.
  nlClose(accepted);
  nlClose(mine);
}

}  // namespace
