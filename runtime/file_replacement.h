// Whole-file writes that never lose the old file: the new contents go to a
// temporary file in the same folder, which is renamed over the old file only
// once everything was written. A failed write leaves the old file as it was.
#pragma once

#include <cstddef>
#include <string>

class FileReplacement {
 public:
  FileReplacement() = default;
  ~FileReplacement() { abandon(); }
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Creates the temporary file beside `path` (exclusively, never through a
  // link). It takes the old file's permissions, or the usual ones for a new
  // file. False when the folder cannot take it.
  bool open(const char* path);
  // Appends bytes; false once any write failed.
  bool write(const void* data, size_t count);
  // Closes the temporary file and renames it over the target. False, and the
  // temporary file removed, when a write, the close or the rename failed.
  bool commit();
  // Removes the temporary file, when there is one; the target is untouched.
  void abandon();

 private:
  int fd_ = -1;
  bool failed_ = false;
  std::string target_;
  std::string temporary_;
};

// Writes `count` bytes as the whole new contents of `path` through a
// FileReplacement; false when anything failed (the old file is then intact).
bool replace_file_contents(const char* path, const void* data, size_t count);
