// Test helpers for real sockets on 127.0.0.1: free ports, a raw peer that
// speaks the packet framing (or anything else) by hand, bounded waits.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/net_message.h"
#include "net/net_session.h"
#include "runtime/basic_string.h"

namespace loopback {

// A port that stays this test's while the object lives: a socket is bound to
// it (on every address) and never listens, so no other process picks it for
// itself meanwhile. kNobodyServes: nobody else may bind it at all, so a
// connection to it is always refused. kForHosting: the session's own
// listener (which sets SO_REUSEADDR) may bind and listen on it.
class HeldPort {
 public:
  enum Use { kNobodyServes, kForHosting };
  explicit HeldPort(Use use = kNobodyServes);
  ~HeldPort();
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// Hosts the session on a port held for it until it listens there, trying
// another one when hosting failed; the port, or 0 when hosting failed every
// time.
uint16_t host_on_free_port(NetSession* session);

// Times of a run of requests. A loaded machine may stretch a few of them by
// a second or more, never most of them: a latency rule is held by the median,
// and the worst is bounded only widely.
class Latencies {
 public:
  void add(int64_t ms) { ms_.push_back(ms); }
  int64_t median() const;
  int64_t worst() const;
  size_t size() const { return ms_.size(); }

 private:
  std::vector<int64_t> ms_;
};

// Joins the session hosted on 127.0.0.1:`port` and makes a player named
// `name`: its id, or -1. A machine busy with many processes may make the
// greeting or the player's id miss its deadline; then both are tried again,
// a few times (the join and the id are not what the callers test).
int32_t join_with_player(NetSession* session, uint16_t port, const char* name);

// Calls `done` every few milliseconds until it is true or `ms` have passed;
// whether it became true.
bool eventually(const std::function<bool()>& done, int ms = 4000);
// Milliseconds since `since`.
int64_t elapsed_ms(std::chrono::steady_clock::time_point since);
// How long one write to a peer that never reads takes to reach its deadline
// (kNetWriteDeadlineMs) on this machine now: what a call that must never
// wait is measured against, so that a busy machine stretches both alike.
// Opens and closes sockets of its own (HawkNL must be started).
int64_t one_write_deadline_ms();
// How many times its own length a check that a deadline fires allows: what a
// loaded or emulated machine may take on top, never what a missing deadline
// takes.
constexpr int64_t kDeadlineMargin = 30;
// Whole records over a pipe to or from a child process: put writes all of
// them, take waits up to `ms` for all of them.
bool put(int fd, const void* data, size_t n);
bool take(int fd, void* data, size_t n, int ms = 60000);
// Waits up to `ms` for the child process to end, then kills it; whether it
// ended by itself with status 0.
bool child_ended_well(int pid, int ms);

// Child processes, forked before the calling process runs any thread, each
// running `body(in, out)` (which ends with _exit) with a pipe each way. end()
// writes the word that ends them to each, closes the pipes and waits up to
// `ms` for each; whether all of them ended well.
class ChildProcesses {
 public:
  struct Child {
    int pid;
    int to, from;
    int32_t id;
  };
  ChildProcesses(int n, void (*body)(int in, int out));
  bool end(const void* word, size_t n, int ms);
  std::vector<Child> children;
};

// One packet as it travels: its 4-byte length, then the bytes.
std::string frame(const std::string& bytes);

// The first `length + 20` bytes of a message.
std::string wire(const NetMessage& m);
NetMessage message(uint8_t type, uint32_t length, int32_t destination, int32_t sender, const std::string& payload = "");
// A join as the session thread sends it: 152 bytes, flag and name inside.
NetMessage join_message(const std::string& name, uint8_t flag = 0);
// A request with its int at payload offset 0 when it has one.
NetMessage request(uint8_t type, int32_t sender, int32_t value, uint32_t length = 4);

// A raw TCP connection to 127.0.0.1 (a client), or one accepted by a Listener.
class RawPeer {
 public:
  // Connects from 127.0.0.`from_host`.
  explicit RawPeer(uint16_t port, int receive_buffer = 0, uint8_t from_host = 1);
  // Takes over a descriptor (one that Listener::accept gave).
  struct Adopt {
    int fd;
  };
  explicit RawPeer(Adopt accepted) : fd_(accepted.fd) {}
  ~RawPeer();
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  bool connected() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Bytes as they are, in one write (or one byte per write).
  bool send_raw(const std::string& bytes, bool byte_by_byte = false);
  // One packet: its 4-byte length, then the bytes.
  bool send_frame(const std::string& bytes, bool byte_by_byte = false);
  bool send_message(const NetMessage& m) { return send_frame(wire(m)); }
  // The next whole packet within `ms`; false on time-out or end.
  bool receive_frame(std::string* frame, int ms = 3000);
  // The next message of `type` within `ms` (others skipped).
  bool receive_message(uint8_t type, NetMessage* m, int ms = 3000);
  // Whether the other side closed the connection within `ms` (data is read
  // and dropped meanwhile).
  bool sees_end(int ms = 3000);
  // Joins a player and gives its id (-1 when no answer came); the first
  // one joined also greets the server (the hello request), as net_join does.
  int32_t join(const std::string& name);
  void close();
  // Ends the connection with a reset instead of an orderly close.
  void reset();

 private:
  int fd_ = -1;
  std::string pending_;
  bool greeted_ = false;
};

// Appends `count` raw peers on `port` (with the given receive buffer), each
// with a joined player called `name`, and their ids. False when one did not
// join.
bool join_raw_peers(uint16_t port, int count, const char* name, std::vector<std::unique_ptr<RawPeer>>& peers,
                    std::vector<int32_t>& ids, int receive_buffer = 0);

// A listening socket on 127.0.0.1 (its connections with the given receive
// buffer, when one is given).
class Listener {
 public:
  explicit Listener(int receive_buffer = 0);
  ~Listener();
  uint16_t port() const { return port_; }
  // The next connection within `ms`; -1 on time-out.
  int accept(int ms = 3000);

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// Joined peers sending texts to their own players without ever waiting for
// room (and never reading).
class SelfFlood {
 public:
  struct Stream {
    std::string frame;  // one text, framed
    size_t at = 0;      // how much of it has gone out
    int texts = 0;      // whole texts sent
  };
  // Peer i sends `text` from player ids[i] to that same player, or to `to`
  // when it is not 0 (-1: everybody).
  SelfFlood(const std::vector<int32_t>& ids, const std::string& text, int32_t to = 0);
  // Sends on every peer until its socket takes no more; whether any byte went.
  bool round(std::vector<std::unique_ptr<RawPeer>>& peers);

  std::vector<Stream> streams;
};

// A numbered text: the number, '|', then padding up to `bytes`.
std::string numbered_text(int32_t n, size_t bytes);

// Numbered texts counted by sender: each sender's must come as 0, 1, 2, ...,
// none twice, none missing, none out of order.
struct TextTally {
  std::map<int32_t, int32_t> next;  // the number expected next from each sender
  int64_t got = 0;
  bool in_order = true;
  void add(int32_t sender, const char* text);
  // How many came from `sender`.
  int32_t from(int32_t sender) const;
};

// Takes every message a local player has into the tally; how many.
int take_texts(NetSession* session, const BasicString& id, TextTally& tally);

// Reads a raw peer's socket at a steady pace: at most `bytes_per_s` on
// average (0: as fast as it comes). What it could not take for want of data
// is made up later, up to a quarter of a second's worth, so a reader that is
// late by a moment keeps its average. Texts go to the tally, other messages
// to `others`.
class PacedReader {
 public:
  PacedReader(RawPeer& peer, double bytes_per_s);
  // Takes what the pace allows now; false once the connection has ended.
  bool step();
  void set_rate(double bytes_per_s);

  TextTally tally;
  std::vector<NetMessage> others;
  int64_t bytes = 0;  // taken from the socket so far

 private:
  RawPeer& peer_;
  double rate_;
  double allowance_ = 0;
  std::chrono::steady_clock::time_point last_;
  std::string pending_;
};

}  // namespace loopback
