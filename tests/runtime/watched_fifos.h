// FIFOs for the tests of readers that must never open one. A thread watches
// them: whenever something holds one open for reading (the open that waits
// for a writer), it opens it for writing and closes it again, so that the
// open returns and the read finds the end, and counts it. A reader that
// opens a FIFO thus fails the test by the count, never by hanging.
//
// UnwrittenFifo is for the open that may hold a FIFO for an instant without
// waiting: only a reader still there after a patience is let go, and that is
// recorded.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class WatchedFifos {
 public:
  // Makes a FIFO at each path (false from made() when one cannot be made).
  explicit WatchedFifos(std::vector<std::string> paths) : paths_(std::move(paths)) {
    for (const std::string& path : paths_) made_ = made_ && mkfifo(path.c_str(), 0600) == 0;
    watcher_ = std::thread([this] { watch(); });
  }
  ~WatchedFifos() {
    stop_ = true;
    watcher_.join();
  }
  WatchedFifos(const WatchedFifos&) = delete;
  WatchedFifos& operator=(const WatchedFifos&) = delete;

  bool made() const { return made_; }
  // How many times one was found open for reading.
  int opened() const { return opened_; }

 private:
  void watch() {
    while (!stop_) {
      for (const std::string& path : paths_) {
        // Succeeds only while a reader has the FIFO open.
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
          ++opened_;
          close(fd);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  std::vector<std::string> paths_;
  bool made_ = true;
  std::atomic<bool> stop_{false};
  std::atomic<int> opened_{0};
  std::thread watcher_;
};

// A FIFO without a writer. Should anything still have it open for reading
// once `patience` has passed since the watch began (an open that waits for a
// writer), a thread opens it for writing and closes it again, so that the
// open returns and the read finds the end, and records it. An open that
// holds the FIFO for an instant and lets it go is not seen.
class UnwrittenFifo {
 public:
  UnwrittenFifo(std::string path, std::chrono::milliseconds patience) : path_(std::move(path)), patience_(patience) {
    made_ = mkfifo(path_.c_str(), 0600) == 0;
    watcher_ = std::thread([this] { watch(); });
  }
  ~UnwrittenFifo() { finish(); }
  UnwrittenFifo(const UnwrittenFifo&) = delete;
  UnwrittenFifo& operator=(const UnwrittenFifo&) = delete;

  bool made() const { return made_; }
  const std::string& path() const { return path_; }
  // Ends the watch; true when a reader had to be let go.
  bool finish() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    woken_.notify_all();
    if (watcher_.joinable()) watcher_.join();
    return released_;
  }

 private:
  void watch() {
    std::unique_lock<std::mutex> hold(lock_);
    if (woken_.wait_for(hold, patience_, [this] { return stop_; })) return;
    while (!stop_) {
      hold.unlock();
      const int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        released_ = true;
        close(fd);
      }
      hold.lock();
      woken_.wait_for(hold, std::chrono::milliseconds(2), [this] { return stop_; });
    }
  }

  std::string path_;
  std::chrono::milliseconds patience_;
  bool made_ = false;
  std::mutex lock_;
  std::condition_variable woken_;
  bool stop_ = false;
  std::atomic<bool> released_{false};
  std::thread watcher_;
};
