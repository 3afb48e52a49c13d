// A temporary directory for one test, removed with everything in it.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// Ties a uniquely named directory to the object's lifetime and builds paths inside it.
class ScratchDir {
 public:
  ScratchDir() {
    // mkdtemp overwrites the X's in place, so this must be a writable array.
    char pattern[] = "/tmp/media-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    path_ = made != nullptr ? made : "/tmp";
  }
  ~ScratchDir() {
    std::error_code ignored;
    // After a failed mkdtemp, path_ is the shared /tmp, which must survive.
    if (path_ != "/tmp") std::filesystem::remove_all(path_, ignored);
  }
  // A copy's destructor would delete the directory while the original still uses it.
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};
