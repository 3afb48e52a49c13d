// Our own small stand-in for the networking library the session code is
// written against: library start and stop, network selection, packet-framed
// TCP socket handles, and error-checking mutexes. POSIX threads and sockets
// underneath.
//
// Calls report failure by their result (NL_FALSE or NL_INVALID); nlGetError
// then tells why. The error is kept per thread.
#pragma once

#include <cstdint>

typedef int32_t NLint;
typedef uint8_t NLboolean;
typedef uint32_t NLenum;
typedef NLint NLsocket;

constexpr NLboolean NL_FALSE = 0;
constexpr NLboolean NL_TRUE = 1;
constexpr NLint NL_INVALID = -1;

// Networks and socket types.
constexpr NLenum NL_IP = 3;
constexpr NLenum NL_TCP_PACKETS = 0x11;  // each write arrives as one read

// Errors.
constexpr NLenum NL_NO_ERROR = 0;
constexpr NLenum NL_SYSTEM_ERROR = 0x106;
constexpr NLenum NL_SOCK_DISCONNECT = 0x107;
// Errors of this stand-in (no fixed numbers elsewhere).
constexpr NLenum NL_NO_NETWORK = 0x180;       // nlInit not called, or nlShutdown since
constexpr NLenum NL_INVALID_ENUM = 0x181;     // unknown network or socket type
constexpr NLenum NL_INVALID_SOCKET = 0x182;   // no such open socket
constexpr NLenum NL_BAD_ARGUMENT = 0x183;     // null buffer, negative length, bad mutex

// Starts the library; NL_TRUE. Calling it again while started is harmless.
NLboolean nlInit();
// Stops the library: no network is selected until nlInit and
// nlSelectNetwork again. Open sockets stay open.
void nlShutdown();
// Selects the network for later sockets: NL_IP only (NL_INVALID_ENUM
// otherwise, NL_NO_NETWORK before nlInit).
NLboolean nlSelectNetwork(NLenum network);
// The network selected since the last nlInit; 0 for none.
NLenum nlSelectedNetwork();

// Closes the socket and frees its handle.
NLboolean nlClose(NLsocket socket);
// Writes `nbytes` bytes. On a packet socket they travel as one packet and the
// whole packet goes out or nothing does. Returns the bytes written, or
// NL_INVALID (NL_SOCK_DISCONNECT when the peer has gone, NL_SYSTEM_ERROR for
// other failures).
NLint nlWrite(NLsocket socket, const void* buffer, NLint nbytes);

NLenum nlGetError();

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
