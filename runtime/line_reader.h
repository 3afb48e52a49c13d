// The text-line reading that the channels, the INI reader and the line files
// share: the file is read in pieces of 64 bytes; after the "\n" the rest of
// the piece is given back to the file, so the next read starts just after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/file_names.h"

// No limit on the length of a line.
constexpr size_t kUnlimitedLine = static_cast<size_t>(-1);

// How far the readers of a whole file read one whose length measures 0: the
// kernel's process files measure 0 and make their lines as they are read
// (a process's page map reads on for hundreds of gigabytes): 16 MiB.
constexpr int64_t kUnmeasuredFileBytes = int64_t{16} << 20;

// Reads the next line into `line` without its "\n" and without a "\r"
// directly before it. A line also ends where the file ends, and after
// `limit` bytes (a multiple of 64) without a "\n": the next read continues
// with the byte after them. Each piece adds its count to the channel's
// position; the bytes given back are taken off again. False when not a single
// byte came (the end of the file, or a read error: see ferror).
bool read_text_line(FileChannel& channel, std::string& line, size_t limit);
// As above, but the file ends after `left` more bytes, whatever it holds
// beyond them: `left` is lowered by the bytes the line takes. The readers of
// a whole file pass what whole_file_length gives, so a file that grows
// meanwhile is read only that far.
bool read_text_line(FileChannel& channel, std::string& line, size_t limit, int64_t& left);
// As the one above, but a line longer than `limit` bytes is cut there: the
// rest of it, up to and including its "\n" (or to the end of the file), is
// read from the stream's buffer and passed over, never held, and `cut` is set. A
// line of exactly `limit` bytes is whole, its "\r\n" dropped as always.
bool read_text_line(FileChannel& channel, std::string& line, size_t limit, int64_t& left, bool& cut);

// The bytes a reader of the whole open file reads: its length measured now,
// or kUnmeasuredFileBytes when that is 0.
int64_t whole_file_length(const FileChannel& channel);
