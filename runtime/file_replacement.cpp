// Whole-file replacement through a temporary file renamed over the target.
#include "runtime/file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <new>

namespace {

// Distinguishes the temporary files of one process.
std::atomic<unsigned> the_next_serial{0};

// How many names are tried when the first ones are taken.
constexpr int kNameAttempts = 100;

// Gives the open file the old file's owner (where allowed: the owner needs
// privilege, the group membership) and then its mode, since a change of owner
// may clear the set-id bits.
void take_attributes(int fd, const struct stat& old) {
  if (old.st_uid != geteuid() || old.st_gid != getegid()) {
    const bool owner_kept = fchown(fd, old.st_uid, old.st_gid) == 0;
    if (!owner_kept && fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
      // Not a member of the old group either: the process's own ids stay.
    }
  }
  fchmod(fd, old.st_mode & 07777);
}

}  // namespace

bool file_may_be_replaced(const char* path) {
  if (path == nullptr || *path == '\0') return false;
  struct stat old;
  if (stat(path, &old) != 0) return errno == ENOENT;
  if (!S_ISREG(old.st_mode)) return false;
  if ((old.st_mode & 0222) == 0) return false;
  return faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0;
}

bool replace_file_with(const char* temporary, const char* target) {
  if (temporary == nullptr || !file_may_be_replaced(target)) return false;
  struct stat old;
  if (stat(target, &old) == 0) {
    const int fd = ::open(temporary, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    take_attributes(fd, old);
    ::close(fd);
  }
  return std::rename(temporary, target) == 0;
}

bool FileReplacement::create(const std::string& temporary) {
  fd_ = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd_ < 0) return false;
  temporary_ = temporary;
  struct stat old;
  if (stat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) take_attributes(fd_, old);
  failed_ = false;
  return true;
}

bool FileReplacement::open(const char* path) {
  abandon();
  if (!file_may_be_replaced(path)) return false;
  try {  // memory for the names may be short (the program may be ending for it)
    target_ = path;
    const size_t slash = target_.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      char leaf[64];
      std::snprintf(leaf, sizeof leaf, ".~%ld-%u.tmp", static_cast<long>(getpid()), the_next_serial++);
      if (create(folder + leaf)) return true;
      if (errno != EEXIST) break;
    }
  } catch (const std::bad_alloc&) {
    abandon();
  }
  return false;
}

bool FileReplacement::open_as(const char* path, const char* temporary) {
  abandon();
  if (temporary == nullptr || *temporary == '\0' || !file_may_be_replaced(path)) return false;
  try {
    target_ = path;
    struct stat left;
    if (lstat(temporary, &left) == 0 && S_ISREG(left.st_mode)) unlink(temporary);
    return create(temporary);
  } catch (const std::bad_alloc&) {
    abandon();
    return false;
  }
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
  // The target is checked again: it may have changed while the file was written.
  if (failed_ || !closed || !file_may_be_replaced(target_.c_str()) ||
      std::rename(temporary_.c_str(), target_.c_str()) != 0) {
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
