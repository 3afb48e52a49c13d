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

// Reads the next line into `line` without its "\n" and without a "\r"
// directly before it. A line also ends where the file ends, and after
// `limit` bytes (a multiple of 64) without a "\n": the next read continues
// with the byte after them. Each piece adds its count to the channel's
// position; the bytes given back are taken off again. False when not a single
// byte came (the end of the file, or a read error: see ferror).
bool read_text_line(FileChannel& channel, std::string& line, size_t limit);
// As above, but the file ends after `left` more bytes, whatever it holds
// beyond them: `left` is lowered by the bytes the line takes. The readers of
// a whole file pass the length measured at the open, so a file that grows
// meanwhile is read only that far.
bool read_text_line(FileChannel& channel, std::string& line, size_t limit, int64_t& left);
