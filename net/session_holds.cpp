#include "net/session_holds.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr int64_t kKeepUpWindowMs = 4000;
constexpr uint64_t kLargestStepBytes = 128 * 1024;
constexpr int64_t kSilentLeastMs = 1000;
constexpr int64_t kSilentMostMs = kSilentLeastMs + int64_t(kLargestStepBytes * 1000 / kKeepUpBytesPerSecond);
constexpr int64_t kSampleMs = 100;
// How long a step is remembered (in busy time), and how many at most.
constexpr int64_t kStepMemoryMs = 2 * kKeepUpWindowMs;
constexpr size_t kStepsKept = 256;
// The most passes one step takes.
constexpr int kStepPasses = 3;
constexpr int64_t kFillMs = 500;

}  // namespace

bool ReceiverPace::slow() const {
  if (!filled_) return false;
  if (samples_.empty()) return true;
  const auto& from = samples_.front();
  const int64_t span = busy_ms_ - from.first;
  const NLulong took = delivered_ - from.second;
  if (took == 0) return true;
  return took * 1000 < kSlowBytesPerSecond * NLulong(std::max<int64_t>(span, 1));
}

bool ReceiverPace::holds(int64_t session_behind_ms) {
  if (slow_hold_ms_ >= kSlowHoldMs) return false;
  if (session_behind_ms >= kSlowHoldMs && behind()) return false;
  held_ = true;
  return true;
}

bool ReceiverPace::note(NLulong delivered, bool busy, int64_t pass_ms, int64_t now_ms) {
  if (busy) busy_ms_ += pass_ms;
  // Its fill begins with the first pass in which bytes wait for it, whether
  // or not it takes then: one whose buffers were full before its queue began
  // to fill takes nothing while bytes wait, and is judged all the same.
  if (busy && !fill_begun_) {
    fill_begun_ = true;
    fill_from_ms_ = busy_ms_;
  }
  // The pass counts against the budget when it held a sender and was slow,
  // or when bytes wait for it and it has taken nothing since its fill (a
  // silent receiver uses its budget even while another one holds
  // everybody, so that several hold in turn no longer than one).
  // During its fill, only the passes in which it took nothing count.
  const bool filling = fill_begun_ && !filled_ && delivered <= delivered_;
  if ((held_ && (filling || slow())) || (busy && filled_ && !took_since_fill_)) {
    slow_hold_ms_ += pass_ms;
    used_.add(now_ms, pass_ms);
  } else if (held_) {
    held_since_take_ms_ += pass_ms;
  }
  held_ = false;
  if (delivered > delivered_) {
    // A window that opens is taken within a few passes; a steady trickle
    // makes small steps.
    if (took_last_pass_ && !steps_.empty() && run_passes_ < kStepPasses) {
      steps_.back().second += delivered - delivered_;
      ++run_passes_;
    } else {
      steps_.emplace_back(busy_ms_, delivered - delivered_);
      run_passes_ = 1;
    }
    if (filled_ && !took_since_fill_) {
      // Its pace is judged from its first take after the fill, that take
      // included: the wait before it has been charged as taking nothing.
      samples_.clear();
      samples_.emplace_back(busy_ms_, delivered_);
    }
    delivered_ = delivered;
    took_since_fill_ = filled_;
    took_at_ms_ = busy_ms_;
    took_last_pass_ = true;
    held_since_take_ms_ = 0;
  } else {
    took_last_pass_ = false;
  }
  // Its first fill is what it takes in its first kFillMs of busy time: what
  // its buffers hold, which the system may take in a few runs. What it takes
  // from then on is what it reads.
  if (busy && fill_begun_ && !filled_ && busy_ms_ - fill_from_ms_ >= kFillMs) {
    filled_ = true;
    samples_.clear();
  }
  while (steps_.size() > kStepsKept || (steps_.size() > 1 && busy_ms_ - steps_.front().first > kStepMemoryMs)) {
    steps_.pop_front();
  }
  step_ = 0;
  for (const auto& step : steps_) step_ = std::max(step_, step.second);
  bool keep = true;
  if (busy) {
    const int64_t silent_ms =
        std::min(kSilentMostMs, kSilentLeastMs + int64_t(std::min(step_, kLargestStepBytes) * 1000 / kKeepUpBytesPerSecond));
    if (busy_ms_ - took_at_ms_ >= silent_ms) keep = false;  // a peer that takes nothing
    silent_ = !keep;
  }
  if (filled_ && (samples_.empty() || busy_ms_ - samples_.back().first >= kSampleMs)) {
    samples_.emplace_back(busy_ms_, delivered_);
  }
  while (samples_.size() > 1 && busy_ms_ - samples_[1].first >= kKeepUpWindowMs) samples_.pop_front();
  been_behind_ = been_behind_ || behind();
  return keep;
}

int64_t ReceiverPace::unjudged_hold_ms() const {
  if (silent_) return held_since_take_ms_;
  const NLulong last_step = steps_.empty() ? 0 : steps_.back().second;
  const int64_t draining_ms = int64_t(std::min(last_step, kLargestStepBytes) * 1000 / kKeepUpBytesPerSecond);
  return std::max<int64_t>(held_since_take_ms_ - draining_ms, 0);
}

void HoldSeconds::add(int64_t now_ms, int64_t ms) {
  forget(now_ms);
  if (ms <= 0) return;
  const int64_t second = now_ms / 1000;
  auto at = seconds_.end();
  while (at != seconds_.begin() && std::prev(at)->first > second) --at;
  if (at != seconds_.begin() && std::prev(at)->first == second) {
    std::prev(at)->second += ms;
  } else {
    seconds_.insert(at, std::make_pair(second, ms));
  }
}

void HoldSeconds::add(const HoldSeconds& other) {
  for (const auto& s : other.seconds_) add(s.first * 1000, s.second);
}

void HoldSeconds::forget(int64_t now_ms) {
  // A second's sum goes once all of that second is 30 s old.
  while (!seconds_.empty() && now_ms - (seconds_.front().first + 1) * 1000 >= kSlowMemoryMs) seconds_.pop_front();
}

int64_t HoldSeconds::sum(int64_t now_ms) {
  forget(now_ms);
  int64_t sum = 0;
  for (const auto& s : seconds_) sum += s.second;
  return sum;
}

void GoneReceivers::note(const std::string& address, const ReceiverPace& pace, int64_t now_ms) {
  if (pace.has_been_behind()) behind_.add(pace.used());
  behind_.add(now_ms, pace.unjudged_hold_ms());
  const int64_t used_ms = pace.slow_hold_ms() + pace.unjudged_hold_ms();
  if (used_ms <= 0) return;
  for (auto a = addresses_.begin(); a != addresses_.end(); ++a) {
    if (a->address == address) {
      addresses_.erase(a);
      break;
    }
  }
  addresses_.push_back(Address{address, used_ms, now_ms});
  while (addresses_.size() > kGoneAddressesKept || now_ms - addresses_.front().at_ms >= kSlowMemoryMs) {
    addresses_.pop_front();
    if (addresses_.empty()) break;
  }
}

int64_t GoneReceivers::carried(const std::string& address, int64_t now_ms) const {
  for (const Address& a : addresses_) {
    if (a.address == address && now_ms - a.at_ms < kSlowMemoryMs) return a.used_ms;
  }
  return 0;
}
