// Whole-file writes that never lose the old file: the new contents go to a
// temporary file in the same folder, which is renamed over the old file only
// once everything was written. A failed write leaves the old file as it was.
// The new file keeps the old one's mode (and its owner where the process may
// set it), and a file the process could not have written is never replaced.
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
  // link). It takes the old file's permissions and owner, or the usual ones
  // for a new file. False when `path` may not be replaced (see
  // file_may_be_replaced), the folder cannot take the temporary file, or
  // memory for the names cannot be had.
  bool open(const char* path);
  // As open, with the temporary file at the name `temporary` (in the same
  // folder as `path`, so that the rename stays within one file system). Only
  // an entry made here is written: a regular file already at that name (what
  // an interrupted write leaves) is removed first; a link, FIFO, folder or
  // device there makes the open fail and is left as it is.
  bool open_as(const char* path, const char* temporary);
  // Appends bytes; false once any write failed.
  bool write(const void* data, size_t count);
  // Closes the temporary file and renames it over the target. False, and the
  // temporary file removed, when a write, the close or the rename failed, or
  // the target may no longer be replaced.
  bool commit();
  // Removes the temporary file, when there is one; the target is untouched.
  void abandon();

 private:
  // Creates `temporary` exclusively, never through a link; false when it
  // cannot be made.
  bool create(const std::string& temporary);

  int fd_ = -1;
  bool failed_ = false;
  std::string target_;
  std::string temporary_;
};

// Writes `count` bytes as the whole new contents of `path` through a
// FileReplacement; false when anything failed (the old file is then intact).
bool replace_file_contents(const char* path, const void* data, size_t count);

// Whether a whole-file write may put a new file at `path`: yes when nothing
// is there; an existing file only when it is a regular file that the process
// could open for writing and that has a write permission bit at all. The last
// rule keeps a read-only file also from a process that permission bits do not
// bind (root), as that process's execute permission needs an execute bit.
bool file_may_be_replaced(const char* path);

// Gives the finished file `temporary` the mode and, where the process may set
// it, the owner of `target`, and renames it over `target`. False (nothing
// renamed) when `target` may not be replaced or the rename fails; the caller
// removes `temporary` then.
bool replace_file_with(const char* temporary, const char* target);
