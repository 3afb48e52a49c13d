// The stand-in's open sockets and its hooks for tests: each handle names one
// descriptor with its socket type and reading state. Shared by the calls that
// open, use and close sockets.
#pragma once

#include <cstdint>

#include "compat/hawknl/hawknl.h"

namespace hawknl {

// Most sockets open at once.
constexpr int kMaxSockets = 1024;
// A packet travels as its length (4 bytes, little-endian) and then its bytes.
constexpr int kPacketHeaderBytes = 4;
// Longest packet a packet socket carries.
constexpr NLint kMaxPacketBytes = 65536;
// How long a packet that went out in part may wait for room for the rest.
constexpr int kPartialPacketMs = 1000;
// How long a connect may wait for the other side, blocking socket or not.
constexpr int kConnectMs = 10000;

// Takes over the open descriptor `fd` as a new socket of `type` (made
// non-blocking unless `blocking`); NL_INVALID (descriptor left open, error
// set) when the table is full.
NLsocket adopt_descriptor(int fd, NLenum type, bool blocking = false);

void set_error(NLenum error);
// NL_SYSTEM_ERROR with the errno behind it.
void set_system_error(int err);
// Whether NL_BLOCKING_IO is enabled now.
bool blocking_enabled();

// For tests: the next nlThreadCreate fails.
void fail_next_thread_create();
// For tests: the connect deadline (kConnectMs unless set).
void set_connect_deadline_ms(int ms);

}  // namespace hawknl
