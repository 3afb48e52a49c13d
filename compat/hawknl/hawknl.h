// Our own small stand-in for the networking library the session code is
// written against: library start and stop, network selection, IPv4 TCP
// sockets (plain or packet-framed), addresses, socket groups, threads and
// error-checking mutexes. POSIX threads and sockets underneath.
//
// Calls report failure by their result (NL_FALSE or NL_INVALID); nlGetError
// then tells why (nlGetSystemError gives the errno behind NL_SYSTEM_ERROR).
// The error is kept per thread.
//
// Sockets are non-blocking unless NL_BLOCKING_IO was enabled when they were
// opened. A packet socket (NL_TCP_PACKETS) frames each write on the stream as
// its length (4 bytes, little-endian) and then its bytes; its reads return
// whole packets only.
#pragma once

#include <cstdint>

typedef int32_t NLint;
typedef uint8_t NLboolean;
typedef uint32_t NLenum;
typedef uint16_t NLushort;
typedef char NLchar;
typedef uint64_t NLulong;
typedef NLint NLsocket;

constexpr NLboolean NL_FALSE = 0;
constexpr NLboolean NL_TRUE = 1;
constexpr NLint NL_INVALID = -1;

// Networks and socket types.
constexpr NLenum NL_IP = 3;
constexpr NLenum NL_TCP = 0x10;          // a plain byte stream
constexpr NLenum NL_TCP_PACKETS = 0x11;  // each write arrives as one read

// Library settings (nlEnable, nlDisable, nlGetBoolean).
constexpr NLenum NL_BLOCKING_IO = 0x40;  // sockets opened from now on block
constexpr NLenum NL_SOCKET_STATS = 0x41;  // kept, no effect here

// Group poll kinds.
constexpr NLenum NL_READ_STATUS = 0x50;

// Errors.
constexpr NLenum NL_NO_ERROR = 0;
constexpr NLenum NL_SYSTEM_ERROR = 0x106;     // nlGetSystemError tells the errno
constexpr NLenum NL_SOCK_DISCONNECT = 0x107;  // the connection broke or was reset
constexpr NLenum NL_NOT_LISTEN = 0x108;       // accept on a socket that does not listen
constexpr NLenum NL_NO_PENDING = 0x10a;       // no connection waits to be accepted
constexpr NLenum NL_MESSAGE_END = 0x10c;      // the peer closed the connection
// Errors of this stand-in (no fixed numbers elsewhere).
constexpr NLenum NL_NO_NETWORK = 0x180;       // nlInit not called, or nlShutdown since
constexpr NLenum NL_INVALID_ENUM = 0x181;     // unknown network, socket type or setting
constexpr NLenum NL_INVALID_SOCKET = 0x182;   // no such open socket
constexpr NLenum NL_BAD_ARGUMENT = 0x183;     // null buffer, negative length, bad mutex
constexpr NLenum NL_BUFFER_SIZE = 0x184;      // a packet larger than the read buffer (dropped)
constexpr NLenum NL_CON_REFUSED = 0x185;      // nobody listens at that address
constexpr NLenum NL_BAD_ADDR = 0x186;         // a name that does not resolve, an invalid address
constexpr NLenum NL_INVALID_GROUP = 0x187;    // no such group
constexpr NLenum NL_OUT_OF_GROUPS = 0x188;    // every group is in use
constexpr NLenum NL_OUT_OF_GROUP_SOCKETS = 0x189;  // the group is full

// Longest text nlAddrToString writes, its NUL included.
constexpr int NL_MAX_STRING_LENGTH = 256;

// An IPv4 address and port; `valid` is NL_TRUE once it holds one.
struct NLaddress {
  uint8_t addr[32];
  NLenum driver;
  NLboolean valid;
};

// Starts the library; NL_TRUE. Calling it again while started is harmless
// (the selected network stays).
NLboolean nlInit();
// Stops the library: no network is selected until nlInit and
// nlSelectNetwork again; the settings go back to their defaults. Open
// sockets stay open.
void nlShutdown();
// Selects the network for later sockets: NL_IP only (NL_INVALID_ENUM
// otherwise, NL_NO_NETWORK before nlInit).
NLboolean nlSelectNetwork(NLenum network);
// The network selected since the last nlInit; 0 for none.
NLenum nlSelectedNetwork();

// Settings: NL_BLOCKING_IO and NL_SOCKET_STATS (NL_INVALID_ENUM otherwise).
NLboolean nlEnable(NLenum name);
NLboolean nlDisable(NLenum name);
NLboolean nlGetBoolean(NLenum name);

// Opens an IPv4 socket of `type` (NL_TCP or NL_TCP_PACKETS) bound to `port`
// on every local address (0: any free port). Needs a selected network.
NLsocket nlOpen(NLushort port, NLenum type);
// Makes the socket listen for connections.
NLboolean nlListen(NLsocket socket);
// One pending connection as a new socket of the listener's type; NL_INVALID
// with NL_NO_PENDING when none waits, NL_NOT_LISTEN when the socket does not
// listen, NL_SYSTEM_ERROR (and the errno) when the system refuses.
NLsocket nlAcceptConnection(NLsocket socket);
// Connects to the address; NL_CON_REFUSED when nobody listens there. The
// connection is made before the call returns, also on a non-blocking socket.
NLboolean nlConnect(NLsocket socket, const NLaddress* address);
// Closes the socket and frees its handle.
NLboolean nlClose(NLsocket socket);

// Reads into the buffer. A packet socket gives one whole packet (its length)
// or 0 when no whole packet has arrived yet; a packet larger than `nbytes` is
// dropped and the call fails with NL_BUFFER_SIZE; a frame header announcing
// more than 65536 bytes breaks the connection. A plain socket gives the bytes
// that have arrived, up to `nbytes`. 0 on a non-blocking socket when nothing
// is there; NL_INVALID with NL_MESSAGE_END once the peer has closed and
// everything was read, NL_SOCK_DISCONNECT when the connection broke.
NLint nlRead(NLsocket socket, void* buffer, NLint nbytes);
// Writes `nbytes` bytes. On a packet socket they travel as one packet: the
// result is `nbytes`, or 0 when a non-blocking socket has no room for any of
// it (nothing was sent; try again). A packet that went out in part and cannot
// be finished within about a second leaves the socket broken. A plain socket
// gives the bytes written (0 when there is no room). NL_INVALID with
// NL_SOCK_DISCONNECT when the peer has gone, NL_SYSTEM_ERROR otherwise.
NLint nlWrite(NLsocket socket, const void* buffer, NLint nbytes);
// Writes without ever waiting. On a packet socket the packet is taken whole
// (the result is `nbytes`) or not at all (0): not while the rest of a packet
// taken before is still unsent, nor when the socket has no room for any of
// it. What the system does not take of a taken packet stays with the socket
// and goes out first, at the next nlWriteNoWait or nlFlush (or nlWrite, which
// waits for it as for its own packet). A plain socket writes as nlWrite does.
// NL_INVALID as nlWrite.
NLint nlWriteNoWait(NLsocket socket, const void* buffer, NLint nbytes);
// Sends without waiting what it can of the unsent rest that nlWriteNoWait
// left; the bytes still unsent (0 when none), NL_INVALID as nlWrite.
NLint nlFlush(NLsocket socket);

// Asks the system for send and receive buffers of these sizes for the
// socket (0 leaves one as it is); the system keeps up to twice each for its
// own records. NL_TRUE when both are set.
NLboolean nlSetSocketBuffers(NLsocket socket, NLint send_bytes, NLint receive_bytes);
// The buffers the system keeps for the socket.
NLboolean nlGetSocketBuffers(NLsocket socket, NLint* send_bytes, NLint* receive_bytes);
// Of the bytes the system has taken for sending on a connected socket (a
// packet socket's length headers included): how many the peer has
// acknowledged (they are in its receive buffer or read), and how many the
// system still holds for it.
NLboolean nlGetDelivered(NLsocket socket, NLulong* delivered, NLulong* undelivered);
// Whether the peer has ended the connection (closed its side, or it broke),
// even while bytes it sent before are still unread; reads nothing.
NLboolean nlPeerHasEnded(NLsocket socket);

// The socket's own address. A socket bound to every local address reports
// the loopback address with its port.
NLboolean nlGetLocalAddr(NLsocket socket, NLaddress* address);
// The address of the other end of a connected socket.
NLboolean nlGetRemoteAddr(NLsocket socket, NLaddress* address);
// This machine's IPv4 addresses, port 0, found without contacting anything:
// those of the interfaces that are up, the loopback ones only when there is
// no other. The array stays valid until the next call. *count gets their
// number; null when there is none.
const NLaddress* nlGetAllLocalAddr(NLint* count);
NLboolean nlSetAddrPort(NLaddress* address, NLushort port);
NLushort nlGetPortFromAddr(const NLaddress* address);
// Resolves a dotted address or a host name ("localhost" through the hosts
// file). A text that is no valid host name fails (NL_BAD_ADDR) without any
// look-up.
NLboolean nlGetAddrFromName(const NLchar* name, NLaddress* address);
// "a.b.c.d:port", or "a.b.c.d" for port 0, into `string` (at least
// NL_MAX_STRING_LENGTH bytes); returns `string`.
NLchar* nlAddrToString(const NLaddress* address, NLchar* string);

// Socket groups: sets of sockets polled together.
NLint nlGroupCreate();
NLboolean nlGroupDestroy(NLint group);
NLboolean nlGroupAddSocket(NLint group, NLsocket socket);
NLboolean nlGroupDeleteSocket(NLint group, NLsocket socket);
// Fills `sockets` with up to `number` sockets of the group that are ready to
// be read (NL_READ_STATUS: data, a closed or broken connection); waits up to
// `timeout` milliseconds (0: not at all, negative: without limit). The count,
// or NL_INVALID.
NLint nlPollGroup(NLint group, NLenum name, NLsocket* sockets, NLint number, NLint timeout);

NLenum nlGetError();
// The errno behind the last NL_SYSTEM_ERROR of this thread.
NLint nlGetSystemError();

// Threads.
typedef void* (*NLThreadFunc)(void* data);
struct NLthreadRecord;
typedef NLthreadRecord* NLthreadID;
// Starts `func` with `data` on a new thread; not joinable unless asked.
// Null when the thread cannot be started.
NLthreadID nlThreadCreate(NLThreadFunc func, void* data, NLboolean joinable);
// Waits for a joinable thread to end and frees its handle.
NLboolean nlThreadJoin(NLthreadID thread, void** status);
// Sleeps the calling thread for `ms` milliseconds of real time.
void nlThreadSleep(NLint ms);

// Error-checking mutexes: locking a mutex the thread already holds, or
// unlocking one it does not hold, fails (NL_SYSTEM_ERROR) instead of
// deadlocking.
struct NLmutexRecord;
typedef NLmutexRecord* NLmutex;
NLboolean nlMutexInit(NLmutex* mutex);
NLboolean nlMutexLock(NLmutex* mutex);
NLboolean nlMutexUnlock(NLmutex* mutex);
// Destroys the mutex and sets *mutex to null.
NLboolean nlMutexDestroy(NLmutex* mutex);
