// Packed resource archives and the media-file lookup in front of every
// loader.
//
// resolve_media_path gives back the name itself when that file opens, a
// regular file only (a FIFO, device or folder is a file that cannot be
// opened, whatever the letter case of its name); otherwise it looks the
// name's last component up in the archive, decodes the entry and writes it
// to a temporary file, whose path it gives back. The temporary file lives
// until the next lookup on the same archive record. The archive itself is a
// regular file too; a folder named as the archive (the engine names the
// program's folder) has no trailer, so each lookup is a miss.
//
// Archive format (32-bit integers little-endian, signed): the file ends with
// "sbX" and a directory offset D (from the start when D >= 0, -D bytes before
// the end when D < 0). The directory holds entries of a length byte n (0 ends
// it), n bytes of name, a data offset O (counted the same way as D) and a
// stored size S; the S bytes at O are a PackCodec block.
//
// An archive is never trusted: every offset and size is checked against the
// file, a damaged or short entry is not found, entry names that could leave
// the temporary folder are never matched, and the temporary file is always a
// new file (created exclusively, mode 0600, never through a link).
//
// Memory: where the lookup cannot have what it needs (the entry's stored
// block, its decoded bytes, or its own texts), it fails as for a missing
// file, never by an exception: "# malloc error" and the name asked for are
// printed on two lines, and the answer is 0 with out "". So every loader
// behind it sees a miss and goes on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/basic_string.h"

constexpr int kArchivePathBytes = 260;
// Longest entry name: "sbx", two letters and the name fit the path field.
constexpr int kMaxEntryName = 249;

struct PackedArchive {
  uint8_t enabled;                          // 0: no lookup touches the archive file
  char archive_path[kArchivePathBytes];     // "" for none
  char extracted_path[kArchivePathBytes];   // the last temporary file; "" for none
};

// The engine's two archive records; every lookup goes to theMediaArchive.
// Null until the start-up creates them.
extern PackedArchive* theMediaArchive;
extern PackedArchive* theSpareArchive;

// A new record: enabled, both paths empty.
PackedArchive* create_packed_archive();
// Removes its temporary file, frees the record and nulls the pointer.
void release_packed_archive(PackedArchive*& archive);
// The shutdown's release: theSpareArchive, then theMediaArchive.
void release_packed_archives();

// Resets both records (when created): enabled, temporary file removed, paths
// emptied, then archive_path set to the text. A path that does not fit the
// field leaves it empty, so lookups report that there is no archive.
void set_archive_paths(const BasicString& media_path, const BasicString& spare_path);

// The folder of the temporary files, ending in "/" ("/tmp/" by default).
void set_temporary_folder(const char* folder);
const char* temporary_folder();

// The lookup. 1: `out` holds the path to open. 0: not found; `out` is then
// "" or unchanged, as the case may be, and the reason is printed. `name` and
// `out` may be the same buffer. A path longer than out_size - 1 bytes is
// refused (0, out "").
int resolve_media_path(PackedArchive* archive, const char* name, char* out, size_t out_size);
// The same, growing `out` to hold the whole path.
int resolve_media_path(PackedArchive* archive, const char* name, BasicString& out);
// The same, and on 0 `unreadable` tells a name the lookup found but could not
// give (memory, a temporary file that could not be made or written, a failed
// read of the entry) from one that is not there: a reader that writes its
// file back must not make a new file over what it could not read. What is
// printed and answered is the same as above.
int resolve_media_path(PackedArchive* archive, const char* name, BasicString& out, bool& unreadable);
