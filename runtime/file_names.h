// The engine's lowest file layer: case-forgiving opening, the FileChannel
// record behind every whole-file reader and writer, and the program-facing
// file and directory commands.
//
// File names are byte strings handed to the system unchanged; "/" separates
// directories. Nothing here raises a runtime error: failures are null
// streams, 0 results or nothing at all, with the printed lines below.
#pragma once

#include <cstdint>
#include <cstdio>

#include "runtime/arrays.h"
#include "runtime/basic_string.h"
#include "runtime/number.h"

// Opens `path` with `mode` ("rb" or "wb"). Writing opens the name unchanged.
// Reading tries the exact name first, else looks for the last component in
// its directory without regard to letter case (the directory part must match
// exactly) and opens the entry found. Prints what it had to do, and whether
// the entry found opened.
FILE* fopen_case(const char* path, const char* mode);

// Opens `path` for reading ("rb") as fopen_case does, exact name first and
// then the case-forgiving search, but takes only a regular file: the entry
// chosen is checked before it is opened and opened so that the open cannot
// wait (a FIFO waits for a writer), and checked again once open. A FIFO,
// device or folder is refused as a file that cannot be opened: null, and
// when it is the exact name, silently and without a search. For the readers
// that take a whole file and the queries about one.
FILE* fopen_case_regular(const char* path);
// Opens exactly `path` for reading, as fopen_case_regular takes its exact
// name: a regular file only, never a search; null otherwise. The entry is
// checked by its name first, so that a device, FIFO or folder is never
// opened at all, and then opened with fopen_regular_entry.
FILE* fopen_regular(const char* path);
// The open beneath every read of a whole file: opens the entry `path` names
// for reading with an open that cannot wait (a FIFO without a writer opens at
// once) and keeps it only when the open file is a regular file; null at once
// otherwise. A check of the name before it cannot see an entry swapped in
// the meantime; this open sees what it opened. It opens whatever the entry
// is for that moment (a device too), which is why the readers check the name
// before they call it.
FILE* fopen_regular_entry(const char* path);

// Length of an open stream, measured by seeking to its end and back; 0 when
// the stream cannot seek.
int64_t measure_stream_length(FILE* file);

// One open file with its measured size. Owns its stream.
struct FileChannel {
  FILE* file = nullptr;   // null: closed
  int32_t size = 0;       // length in bytes when opened for reading, else 0
  int32_t position = 0;   // bytes consumed by the channel reads

  FileChannel() = default;
  ~FileChannel() { close(); }
  FileChannel(const FileChannel&) = delete;
  FileChannel& operator=(const FileChannel&) = delete;

  // Closes first, then opens with fopen_case "rb"; size measured (the length
  // taken as an unsigned 32-bit count), position 0. False when it cannot open.
  // Opens whatever the name is, a FIFO or a device too (and waits for a
  // FIFO's writer): the file channels a program opens itself.
  bool open_read(const char* name);
  // As open_read, but opens with fopen_case_regular: only a regular file.
  // For the readers that take a whole file and the queries about one.
  bool open_whole(const char* name);
  // Closes first, then fopen_case "wb", then once more the system's fopen;
  // prints "can't write to file: %s\n" when both fail. size and position 0.
  bool open_write(const char* name);
  // Closes the stream when there is one; all fields 0.
  void close();
};

// Whether something may be there under `path` for fopen_case to find: an
// entry of the exact name (of any kind), an entry of its folder whose name
// matches the last component without regard to letter case, or a question
// that cannot be answered (the folder cannot be listed for want of
// descriptors, memory or permission). False only when nothing is there: a
// reader that could not open such a name must not make a new file beside it.
bool entry_may_exist(const char* path);

// The name relative to the working directory at this moment: `name` itself
// when it starts with "/", else the working directory, "/" and the name.
BasicString absolute_path(const char* name);

// ---- Program-facing commands ----

// The queries and the copy take only a regular file (opened as
// fopen_case_regular opens it): a FIFO, device or folder is a file that
// cannot be opened, whatever the letter case of its name.
Number file_exists(const BasicString& name);
// The file's length as an unsigned 32-bit count; 0 when it cannot be opened.
Number get_file_size(const BasicString& name);
// Copies source onto destination through a temporary file beside the
// destination, which replaces it only when the copy is whole: a failed copy
// leaves the old destination as it was, and copying a file onto itself
// leaves it intact. A missing source, or one that is no regular file,
// creates nothing.
void copy_file(const BasicString& source, const BasicString& destination);
// The system's remove: 0 on success, -1 on failure.
int delete_file(const BasicString& name);
Number change_directory(const BasicString& path);
// The working directory with "\\" turned into "/" and a "/" at the end; "/"
// when it cannot be read.
BasicString get_current_directory();
void to_forward_slashes(BasicString& path);
int is_directory(const char* path);
// "*" matches any run of bytes (one back-tracking point: the last "*"), "?"
// any one byte but ".", ASCII letters match without regard to case.
int match_wildcard(const char* pattern, const char* name);
// Lists the working directory into result: every directory first ("." and
// ".." included, whatever the pattern), then the other entries whose names
// match the pattern, each in the system's order. Returns files + 65536 * dirs.
Number list_files(const BasicString& pattern, StringArray& result);
