// Whole-file replacement through a temporary file renamed over the target.
#include "runtime/file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace {

// Distinguishes the temporary files of one process.
std::atomic<unsigned> the_next_serial{0};

// How many names are tried when the first ones are taken.
constexpr int kNameAttempts = 100;

}  // namespace

bool FileReplacement::open(const char* path) {
  abandon();
  if (path == nullptr || *path == '\0') return false;
  target_ = path;
  const size_t slash = target_.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    char leaf[64];
    std::snprintf(leaf, sizeof leaf, ".~%ld-%u.tmp", static_cast<long>(getpid()), the_next_serial++);
    temporary_ = folder + leaf;
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ >= 0) break;
    if (errno != EEXIST) break;
  }
  if (fd_ < 0) {
    temporary_.clear();
    return false;
  }
  struct stat old;
  if (stat(path, &old) == 0 && S_ISREG(old.st_mode)) fchmod(fd_, old.st_mode & 07777);
  failed_ = false;
  return true;
}

bool FileReplacement::write(const void* data, size_t count) {
  if (fd_ < 0 || failed_) return false;
  const char* p = static_cast<const char*>(data);
  while (count > 0) {
    const ssize_t n = ::write(fd_, p, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      return false;
    }
    p += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

bool FileReplacement::commit() {
  if (fd_ < 0) return false;
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  if (failed_ || !closed || std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    std::remove(temporary_.c_str());
    temporary_.clear();
    return false;
  }
  temporary_.clear();
  return true;
}

void FileReplacement::abandon() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temporary_.empty()) {
    std::remove(temporary_.c_str());
    temporary_.clear();
  }
  failed_ = false;
}

bool replace_file_contents(const char* path, const void* data, size_t count) {
  FileReplacement file;
  return file.open(path) && file.write(data, count) && file.commit();
}
