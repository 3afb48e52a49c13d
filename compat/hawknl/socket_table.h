// The stand-in's open sockets: each handle names one descriptor and its
// socket type. Shared by the calls that open, use and close sockets.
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

// Takes over the open descriptor `fd` as a new socket of `type`; NL_INVALID
// (descriptor left open, error set) when the table is full.
NLsocket adopt_descriptor(int fd, NLenum type);
// The descriptor and type of an open socket; false (error NL_INVALID_SOCKET)
// when `socket` names none.
bool find_socket(NLsocket socket, int* fd, NLenum* type);
// Frees the handle and gives back its descriptor (not closed); -1 when
// `socket` names none.
int forget_socket(NLsocket socket);

void set_error(NLenum error);

}  // namespace hawknl
