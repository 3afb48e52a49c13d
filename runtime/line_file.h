// Line-addressed text files: a program reads or sets line n of a named file
// without opening anything. One file at a time is kept in theLineCache;
// naming another writes the cached one back (when changed) and loads the new
// one. Failures store a runtime error code without ending the program: 3 when
// the file cannot be loaded, 7 for a line number outside 0 to 255 (or a text
// too long for a line).
//
// A file that did not fit the cache (more than 256 lines, a line longer than
// 1023 bytes), could not be read whole, or is there but could not be opened
// (no descriptor or memory left, no permission; in the archive, under the
// name in another letter case, or where its folder cannot be listed to tell)
// is never written back, so
// that no part of it is lost; the write-back reports "can't write to file:
// %s\n".
//
// Loading holds no more than a line of 1024 bytes beside the cache: the rest
// of a longer line is read and passed over.
// The file is read no further than its length at the open (16 MiB,
// kUnmeasuredFileBytes, when that measures 0, as the kernel's process files
// do). Where memory cannot be had (for any block of the load, the absolute
// name and the lookup's path included), the load fails as for a missing file,
// with "# malloc error" and the name, and the file is never written over.
#pragma once

#include <cstdint>

#include "runtime/basic_string.h"
#include "runtime/number.h"

constexpr int kLineCount = 256;
constexpr int kLineBytes = 1024;  // a line holds at most 1023 bytes of text

struct LineFileCache {
  char file_name[kLineBytes] = {};           // "" when no file is cached
  char lines[kLineCount][kLineBytes] = {};   // lines not in the file are empty
  int32_t last_line = 0;                     // highest line loaded or written
  uint8_t dirty = 0;                         // a line was written since loading
  uint8_t loaded_in_part = 0;                // never write this file back
  BasicString write_path;                    // file_name made absolute when selected

  // Makes the named file (or none, for null) the cached one. 0, or 3 when
  // it cannot be loaded (error 3 stored); the name is kept all the same, so
  // that lines put afterwards make a new file of that name.
  Number select_file(const char* name);
};

// The one cache; flush_line_file_cache runs at process exit.
extern LineFileCache theLineCache;

// Writes the cached file back when dirty and forgets it.
void flush_line_file_cache();

// Status 0, 3 or 7. `out` is line n without trailing bytes below 32;
// "NO_DATA" when that is empty or n is invalid, "NO_FILE" when the file
// cannot be loaded.
Number get_file_line(const BasicString& name, Number n, BasicString& out);
Number get_file_line(const char* name, int n, BasicString& out);
// strtod of the line (0 for "NO_DATA", "NO_FILE" and non-numbers).
void get_file_line_number(const BasicString& name, Number n, Number& out);
void put_file_line(const BasicString& name, Number n, const BasicString& text);
// 0, or 7 when n is invalid or the text longer than 1023 bytes.
Number put_file_line(const char* name, int n, const char* text);
// The value's text form (5 gives "5", 0.25 gives ".25").
void put_file_line_number(const BasicString& name, Number n, Number value);
