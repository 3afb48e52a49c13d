// FIFOs for the tests of readers that must never open one. A thread watches
// them: whenever something holds one open for reading (the open that waits
// for a writer), it opens it for writing and closes it again, so that the
// open returns and the read finds the end, and counts it. A reader that
// opens a FIFO thus fails the test by the count, never by hanging.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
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
