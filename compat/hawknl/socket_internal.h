// The state behind one socket handle, shared by the stand-in's source files.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "compat/hawknl/hawknl.h"

namespace hawknl {

struct Socket {
  int fd = -1;
  NLenum type = 0;
  bool blocking = false;
  bool listening = false;
  std::atomic<bool> broken{false};
  std::mutex read_lock;           // one reader at a time
  std::vector<uint8_t> partial;   // the packet read so far, its header included
  std::mutex write_lock;          // packets from two threads never interleave
  std::vector<uint8_t> unsent;    // the rest of a packet taken without waiting
  size_t unsent_from = 0;         // how much of it has gone out since
  std::atomic<uint64_t> sent{0};  // bytes the system has taken for sending

  ~Socket();  // closes the descriptor
};

// The socket behind a handle; null (error NL_INVALID_SOCKET) when there is none.
std::shared_ptr<Socket> find_socket(NLsocket socket);

}  // namespace hawknl
