// Holds, keeping up and drops: how the session thread judges a receiver (a
// client connection that the server sends to) from what its system
// acknowledges.
//
// Room. A client's queue has room for a message while it stays within the
// hold mark (48 KiB) with it. A message that finds no room waits with the
// connection it came on: its sender is held (and a sender's net_send answers
// 0 once it has waited the 1 s write deadline).
//
// Busy time is the thread's clock while bytes wait in a receiver's queue; a
// pass counts for 50 ms at most, so a pause of the thread is never taken for
// a receiver that takes nothing.
//
// Slow holds. A receiver's first fill is what its system took in its first
// 0.5 s of busy time (from the first pass with bytes waiting for it, whether
// or not it took then): what its buffers hold, which may come in a few runs. One that has taken nothing since its fill is slow; from
// its first take after the fill, that take included, it is slow while it took
// less than kSlowBytesPerSecond (16 KiB/s, half the rate below) over its last
// 4 s of busy time (or all it has had since that take). The wait before that
// take is charged as taking nothing (below) and is not counted against its
// pace as well: after a first step of S bytes it holds at its pace for up to
// S / 16 KiB/s (at most until its 4 s window turns or its silent drop).
// Every pass in which a full, slow receiver held a sender (during its fill, a
// pass in which it took nothing), and every pass with bytes waiting for a
// receiver that has taken nothing since its fill (whether or not its queue is
// full yet, so that two silent receivers do not hold in turn), counts against
// its budget of kSlowHoldMs (2 s), in all, never given back: once it is used
// up the receiver holds nobody again for as long as its connection lasts (a
// pause and a resumption, or a second silence, get no fresh budget). Its
// messages then go in regardless; it is dropped with its players when its
// queue, after a pass's writes, holds more than 64 KiB. A receiver that is not slow
// holds its senders to its pace, without limit; whether it is judged so
// depends on the steps in which its window opens (below).
//
// Slow holds in all. A receiver is behind while, since its fill, it has
// taken nothing or is slow. The session's slow holds are what connections
// that had been behind at some time before they went (dropped or closed)
// had used of their budgets within the last kSlowMemoryMs (30 s), by the
// second in which they used it, whether or not they were behind when they
// went, plus the most that one open receiver that is behind has used (those
// behind at the same time hold together). A connection that goes also leaves
// there what it held its senders since its last take while it was judged at
// its pace: all of it when it was dropped as silent, else what is past the
// time its last step lasts at 32 KiB/s (so an honest receiver that goes
// between two steps leaves nothing more); the next connection from its
// address starts with that too. Once they
// come to 2 s, a receiver that is behind holds nobody: however many peers,
// from however many addresses, take nothing, one after another or together,
// they hold senders after their fills about 2 s within 30 s in all, not 2 s
// each. What stays per receiver:
// - its fill: a pass of it in which it took nothing holds as before (up to
//   0.5 s of busy time), since a receiver that keeps up takes in steps with
//   passes between them;
// - after its first step of S bytes, the time it is judged at its pace (up to
//   S / 16 KiB/s, or until its silent drop): counted once it has gone, not
//   refused meanwhile (measured: five peers from five addresses, 6 s apart,
//   each taking 128 KiB once after its fill and then nothing, held two
//   senders of 200 KB/s 3.4 to 5 s within 32 s in all, the first about 3 s
//   and each later one about its fill, as the first one's drop had used up
//   the session's slow holds; ten that take nothing once their 256 KiB
//   buffers are full, 3 s apart, 4.7 to 5 s);
// - the time a receiver that kept up and then trickles takes to be judged
//   slow: its last 4 s of busy time still hold what it took before, and
//   until they have turned it holds as one that keeps up, outside both
//   budgets (measured: five peers from five addresses that trickle at 16,000
//   B/s in turn, 6 s each, held two senders of 200 KB/s 4.4 to 10.3 s within
//   31 s).
// What the bound costs: a receiver whose first step after its fill comes
// while the session's slow holds are used up is not held for until it
// takes; it is dropped if more than 64 KiB wait for it meanwhile, however
// fast it reads, since at the end of its fill it has not taken since
// (measured: engine clients joining a flood 6 s after one silent peer, at
// 32, 48, 64, 100 and 200 KiB/s, were dropped in 4 runs of 4). A receiver that has
// been behind and goes leaves what it used in the session's slow holds for
// 30 s, also an honest one that was only reading its first step: a client
// that joins within 30 s after it leaves, while a flood fills its queue at
// once, has that much less for its own first step.
//
// A peer that connects again is a new receiver: the budget of a connection
// from the same address that was dropped or closed within the last 30 s
// carries over to it (GoneReceivers, below: what those that had been behind
// used is summed by second, so no number of connections that go can push it
// out of the session's slow holds).
//
// Silent drop. A receiver with bytes waiting that takes nothing for 1 s plus
// the time its largest recent step takes at 32 KiB/s (at most 5 s) is
// dropped.
//
// What that gives, measured on loopback (where a receiver's window opens
// only once its buffer has about emptied, so what it takes shows in steps of
// about its buffer):
// - The engine's own client asks a 32 KiB receive buffer (64 KiB kept): its
//   window opens in steps of 30 to 64 KB, 1 to 2 s apart at 32 KiB/s. One
//   that takes 32 KiB/s looks silent from its fill to its first step and
//   uses 0.9 to 2 s of its budget there (about 0.5 s of it in its fill),
//   once; after that it is not slow and holds its senders to its pace
//   (among five flooders: kept in 22 runs of 23 at 32 KiB/s). The margin is
//   what the budget leaves over the drain of its buffer: none to 0.2 s when
//   its window opens only once the whole buffer has drained, or when a step
//   comes at the end of its fill and so counts in it, so a client that its
//   system does not run for that long, or that takes less than 32 KiB/s,
//   can reach its first step after its budget: it holds its senders about
//   1.5 s, is then fed regardless and is dropped once it falls 64 KiB
//   behind (at 24 KiB/s kept in 1 run of 4, at 20 KiB/s in none of 3; under
//   the emulator, with other suites running at once, the client at 32 KiB/s
//   was dropped so in 1 run of 2).
// - A raw reader is judged by the same steps: one whose window opens in
//   steps that take it 2 s or more to read (a 64 KiB buffer at 32 KiB/s, or
//   large gulps) uses its budget before its first step and is then fed
//   regardless: it is kept only while it takes what others send it before
//   64 KiB wait (at 33 KiB/s with a 32 KiB buffer, dropped in 5 runs of 7).
//   One with a larger buffer can be dropped as silent first: its fill comes
//   in runs of a few passes, the largest of which sets its silent drop
//   (measured: with the system's own buffer, about 110 KB, readers taking
//   64 KiB every 2 s to 128 KiB every 4 s were dropped as silent about 1.1 s
//   after their fills, and one taking 32 KiB a second 3.4 to 9.4 s after it
//   joined).
// - A receiver that takes nothing, or less than 16 KiB/s from the start,
//   holds its senders 2 s in all (plus a pass), and all such receivers
//   together about 2 s within 30 s after their fills; then each gets its
//   messages until its queue passes 64 KiB (dropped) or the silent drop.
// - The host's own players are never dropped: a full one holds its senders
//   as long as it stays full (its queue is judged elsewhere).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>

#include "compat/hawknl/hawknl.h"

// A client's queue: the hold mark and the bound after the pass's writes.
constexpr size_t kQueueHoldBytes = 48 * 1024;
constexpr size_t kQueueBoundBytes = 64 * 1024;
constexpr uint64_t kKeepUpBytesPerSecond = 32 * 1024;
constexpr uint64_t kSlowBytesPerSecond = kKeepUpBytesPerSecond / 2;
constexpr int64_t kSlowHoldMs = 2000;
constexpr int64_t kSlowMemoryMs = 30000;

// Slow-hold time, summed by second of the session thread's clock and kept
// for kSlowMemoryMs (a second's sum is forgotten 30 to 31 s after it).
class HoldSeconds {
 public:
  void add(int64_t now_ms, int64_t ms);
  void add(const HoldSeconds& other);
  // What was added within the last 30 s (older seconds are let go).
  int64_t sum(int64_t now_ms);

 private:
  void forget(int64_t now_ms);  // lets the seconds 30 s old go
  std::deque<std::pair<int64_t, int64_t>> seconds_;  // (second, ms), oldest first
};

// One receiver's pace, fed once a pass with what its system acknowledged.
class ReceiverPace {
 public:
  // A new receiver that has already used `used_ms` of its slow-hold budget.
  explicit ReceiverPace(int64_t used_ms = 0) : slow_hold_ms_(used_ms) {}
  // Once a pass, after the writes: `delivered` is what its system has
  // acknowledged in all, `busy` whether bytes waited after the last pass's
  // writes, `pass_ms` the pass's time, `now_ms` the thread's clock. False
  // when it is to be dropped as silent.
  bool note(NLulong delivered, bool busy, int64_t pass_ms, int64_t now_ms);
  // Its queue is full and a message for it waits: whether it holds the
  // sender (false once its budget is used up, or while it is behind and
  // `session_behind_ms`, the slow holds of the session, is 2 s or more).
  bool holds(int64_t session_behind_ms);
  int64_t slow_hold_ms() const { return slow_hold_ms_; }
  // Since its fill it has taken nothing, or it is slow: what it has used
  // counts in the session's slow holds.
  bool behind() const { return filled_ && (!took_since_fill_ || slow()); }
  // What it used of its budget, by second, and whether it has been behind
  // since it was made: once it has gone, one that has been behind counts all
  // it used in the session's slow holds, whether or not it was behind when
  // it went (one that takes a burst and goes would escape them otherwise).
  const HoldSeconds& used() const { return used_; }
  bool has_been_behind() const { return been_behind_; }
  // What it held its senders since its last take without being charged (it
  // was judged at its pace): once it has gone, that counts as slow holds too,
  // in the session's and for its address; all of it when it was dropped as
  // silent, else what is past the time its last step lasts at the keep-up
  // rate (what an honest receiver that goes between two steps held).
  int64_t unjudged_hold_ms() const;

 private:
  bool slow() const;

  NLulong delivered_ = 0;
  int64_t busy_ms_ = 0;
  int64_t took_at_ms_ = 0;
  bool took_last_pass_ = false;
  int run_passes_ = 0;
  bool fill_begun_ = false;   // bytes have waited for it
  int64_t fill_from_ms_ = 0;  // the busy time of the first pass they did
  bool filled_ = false;     // its first fill has ended
  bool took_since_fill_ = false;
  bool held_ = false;    // it held a sender in this pass
  int64_t slow_hold_ms_ = 0;
  std::deque<std::pair<int64_t, NLulong>> steps_;    // (busy time, bytes), oldest first
  std::deque<std::pair<int64_t, NLulong>> samples_;  // (busy time, delivered) since the fill
  NLulong step_ = 0;
  HoldSeconds used_;
  bool been_behind_ = false;
  int64_t held_since_take_ms_ = 0;  // passes it held in, not charged, since its last take
  bool silent_ = false;             // dropped as silent
};

// What connections that went (dropped or closed) had used of their slow-hold
// budgets, kept for kSlowMemoryMs (30 s). By address: what the last one from
// there had used, which a new connection from there starts with (at most
// kGoneAddressesKept addresses, the one that went longest ago forgotten
// first). And what those that had been behind used, in all, summed by the
// second in which it was used, so that no number of connections that go,
// from however many addresses, can push what earlier ones used out of the
// session's slow holds, and one that takes a burst before it goes still
// counts what it used before. Each also counts what it held unjudged since
// its last take (ReceiverPace::unjudged_hold_ms), at the second it went.
class GoneReceivers {
 public:
  static constexpr size_t kGoneAddressesKept = 256;
  void note(const std::string& address, const ReceiverPace& pace, int64_t now_ms);
  // What a new connection from `address` starts with: 0 when none went from
  // there within 30 s.
  int64_t carried(const std::string& address, int64_t now_ms) const;
  // What those that went, having been behind, used within the last 30 s.
  int64_t behind_ms(int64_t now_ms) { return behind_.sum(now_ms); }

 private:
  struct Address {
    std::string address;
    int64_t used_ms;
    int64_t at_ms;
  };
  std::deque<Address> addresses_;  // oldest first
  HoldSeconds behind_;
};
