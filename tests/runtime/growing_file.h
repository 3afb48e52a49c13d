// A file that grows while it is read: a thread of its own appends to it as
// soon as it is first read, piece after piece, until stopped or a bound is
// reached. The first read comes after the reader opened and measured the
// file, so what the file held at that open is what it held before the
// thread began. (Keep the file's length a multiple of 64 KiB: the C
// library's seek to an unaligned end reads the block there, which would
// count as a read before the reader's own.)
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

// `text` followed by comment lines of `line` bytes (";", "x"s and a line
// feed; the last may be shorter) to exactly `length` bytes. Short lines take
// a reader longest.
inline std::string padded_with_comments(std::string text, size_t length, size_t line = 2) {
  text.reserve(length);
  while (text.size() < length) {
    const size_t n = std::min(line, length - text.size());
    text += n > 1 ? ";" + std::string(n - 2, 'x') + "\n" : "\n";
  }
  return text;
}

class GrowingFile {
 public:
  GrowingFile(const std::string& path, std::string piece, size_t most)
      : path_(path), piece_(std::move(piece)), most_(most) {
    watch_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch_ >= 0 && inotify_add_watch(watch_, path.c_str(), IN_ACCESS) < 0) {
      close(watch_);
      watch_ = -1;
    }
    if (watch_ >= 0) appender_ = std::thread([this] { run(); });
  }
  ~GrowingFile() {
    stop();
    if (watch_ >= 0) close(watch_);
  }
  GrowingFile(const GrowingFile&) = delete;
  GrowingFile& operator=(const GrowingFile&) = delete;

  // Whether the file is watched (the thread runs).
  bool watching() const { return watch_ >= 0; }
  void stop() {
    stop_ = true;
    if (appender_.joinable()) appender_.join();
  }
  // Bytes appended so far; once stopped, more than 0 when the file was read.
  size_t appended() const { return appended_; }

 private:
  void run() {
    pollfd wait = {watch_, POLLIN, 0};
    for (;;) {
      // A read before the stop has its event queued by then: a last look
      // without waiting still finds it.
      const bool stopping = stop_;
      if (poll(&wait, 1, stopping ? 0 : 10) > 0) break;
      if (stopping) return;
    }
    const int fd = open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return;
    do {  // once read, the file grows at least once
      const ssize_t n = write(fd, piece_.data(), piece_.size());
      if (n <= 0) break;
      appended_ += static_cast<size_t>(n);
    } while (!stop_ && appended_ < most_);
    close(fd);
  }

  std::string path_;
  std::string piece_;
  size_t most_;
  int watch_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> appended_{0};
  std::thread appender_;
};
