// The media-file lookup and the packed-archive reader.
#include "runtime/packed_archive.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "runtime/file_names.h"
#include "runtime/pack_codec.h"
#include "runtime/runtime_error.h"

PackedArchive* theMediaArchive = nullptr;
PackedArchive* theSpareArchive = nullptr;

namespace {

std::string& the_temporary_folder() {
  static std::string* folder = new std::string("/tmp/");
  return *folder;
}

// Trailer: "sbX" and the directory offset.
constexpr int64_t kTrailerBytes = 7;
// How many other names are tried when the temporary name is taken.
constexpr int kNameAttempts = 100;

void remove_extracted(PackedArchive& archive) {
  if (archive.extracted_path[0] != '\0') std::remove(archive.extracted_path);
  archive.extracted_path[0] = '\0';
}

bool copy_path(char* field, const char* text) {
  const size_t n = std::strlen(text);
  if (n >= static_cast<size_t>(kArchivePathBytes)) {
    field[0] = '\0';
    return false;
  }
  std::memcpy(field, text, n + 1);
  return true;
}

bool read_at(FILE* file, int64_t at, void* bytes, size_t count) {
  return fseeko(file, static_cast<off_t>(at), SEEK_SET) == 0 && std::fread(bytes, count, 1, file) == 1;
}

bool read_int32(FILE* file, int32_t& value) {
  uint8_t b[4];
  if (std::fread(b, sizeof b, 1, file) != 1) return false;
  value = static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
  return true;
}

// An entry name is used in a file name: nothing that could leave the
// temporary folder, and nothing longer than the path field allows.
bool safe_entry_name(const std::string& name) {
  return !name.empty() && name.size() <= static_cast<size_t>(kMaxEntryName) &&
         name.find('/') == std::string::npos && name.find('\0') == std::string::npos &&
         name.find("..") == std::string::npos;
}

// The bytes after the last "/" or "\\".
const char* last_component(const char* name) {
  const char* start = name;
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') start = p + 1;
  }
  return start;
}

struct Entry {
  std::string name;
  int32_t offset = 0;
  int32_t size = 0;
};

// Walks the directory from `start` for the wanted name.
bool find_entry(FILE* file, int64_t start, const char* wanted, Entry& found) {
  if (fseeko(file, static_cast<off_t>(start), SEEK_SET) != 0) return false;
  for (;;) {
    const int n = std::fgetc(file);
    if (n == EOF || n == 0) return false;
    std::string name(static_cast<size_t>(n), '\0');
    Entry entry;
    if (std::fread(&name[0], name.size(), 1, file) != 1 || !read_int32(file, entry.offset) ||
        !read_int32(file, entry.size))
      return false;
    if (safe_entry_name(name) && strcasecmp(name.c_str(), wanted) == 0) {
      entry.name = name;
      found = entry;
      return true;
    }
  }
}

// Creates the temporary file exclusively: the name the archive format gives
// when it is free, else a numbered variant. -1 when none can be made.
int create_temporary(const Entry& entry, std::string& path) {
  const char first = static_cast<char>('A' + static_cast<uint32_t>(entry.offset) % 26);
  const char second = static_cast<char>('A' + static_cast<uint32_t>(entry.size) % 26);
  const std::string stem = the_temporary_folder() + "sbx" + first + second;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    path = attempt == 0 ? stem + entry.name : stem + std::to_string(attempt) + "-" + entry.name;
    if (path.size() >= static_cast<size_t>(kArchivePathBytes)) return -1;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    if (errno != EEXIST && errno != ELOOP) return -1;
  }
  return -1;
}

bool write_all(int fd, const uint8_t* bytes, size_t count) {
  while (count > 0) {
    const ssize_t n = write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

enum class Outcome {
  kFound,       // `path` holds the path to open
  kEmptied,     // not found; out becomes ""
  kKept,        // not found; out stays as it was
  kUnreadable,  // found (or not to be told apart from found) but not given; out becomes ""
};

Outcome not_found(const char* name) {
  std::printf("can't open(3): %s\n", name);
  return Outcome::kEmptied;
}

// The memory an entry needs cannot be had: a miss, as for a missing file,
// but one that may be there.
Outcome no_memory(const char* name) {
  std::printf("# malloc error\n%s\n", name);
  return Outcome::kUnreadable;
}

// Extracts the entry from the open archive file (which it closes).
Outcome extract(PackedArchive& archive, FileChannel& file, int64_t length, int64_t base, const Entry& entry,
                const char* name, std::string& path) {
  const int64_t at = base + entry.offset;
  if (entry.size < 4 || at < 0 || at + entry.size > length) return not_found(name);
  // An entry that cannot be had is a miss before its stored block is read:
  // its raw length past what the decoder takes, or its block more than twice
  // as long as a compressor makes for that length (LZO1X-1's worst case is
  // R + R / 16 + 67). A stream may be padded past that (its end marker takes
  // any number of zero bytes), but no compressor writes one.
  int32_t head = 0;
  if (fseeko(file.file, static_cast<off_t>(at), SEEK_SET) != 0 || !read_int32(file.file, head)) {
    not_found(name);
    return Outcome::kUnreadable;  // within the file, but the read failed
  }
  const uint32_t raw = static_cast<uint32_t>(head);
  if (raw > PackCodec::kMaxRawLength || entry.size - 4 > 2 * int64_t{raw} + 64) return not_found(name);
  // The stored block and the decoded bytes are taken with allocations that
  // do not throw: an entry larger than the memory left is a miss.
  std::unique_ptr<uint8_t[]> stored(new (std::nothrow) uint8_t[static_cast<size_t>(entry.size)]);
  if (stored == nullptr) return no_memory(name);
  if (!read_at(file.file, at, stored.get(), static_cast<size_t>(entry.size))) {
    not_found(name);
    return Outcome::kUnreadable;  // within the file, but the read failed
  }
  file.close();

  PackCodec codec;
  codec.decode(stored.get(), entry.size);
  stored.reset();
  if (codec.lacked_memory()) return no_memory(name);
  if (!codec.decoded_whole()) return not_found(name);

  std::string temporary;
  const int fd = create_temporary(entry, temporary);
  const bool written = fd >= 0 && write_all(fd, codec.output, static_cast<size_t>(codec.output_length));
  if (fd >= 0 && (close(fd) != 0 || !written)) std::remove(temporary.c_str());
  if (fd < 0 || !written) {
    std::printf("can't write to file: %s\n", temporary.c_str());
    return Outcome::kUnreadable;
  }
  copy_path(archive.extracted_path, temporary.c_str());
  path = temporary;
  return Outcome::kFound;
}

Outcome lookup(PackedArchive* archive, const char* name, std::string& path) {
  if (archive != nullptr) remove_extracted(*archive);
  if (name == nullptr || *name == '\0') return Outcome::kEmptied;

  // Only a regular file is found as itself: a FIFO, device or folder is a
  // file that cannot be opened, as is the archive below.
  FileChannel file;
  if (file.open_whole(name)) {
    path = name;
    return Outcome::kFound;
  }
  if (archive == nullptr || !archive->enabled) {
    std::printf("can't open(0): %s\n", name);
    return Outcome::kKept;
  }
  if (archive->archive_path[0] == '\0') {
    archive->enabled = 0;
    std::printf("can't open(2): %s\n", name);
    return Outcome::kKept;
  }
  if (!file.open_whole(archive->archive_path)) {
    // The engine names the program's folder as its archive: a folder has no
    // trailer to read, and stays the archive.
    if (is_directory(archive->archive_path)) return not_found(name);
    archive->enabled = 0;
    std::printf("can't open(1): %s\n", name);
    return Outcome::kKept;
  }

  const int64_t length = measure_stream_length(file.file);
  char magic[3];
  int32_t directory = 0;
  if (length < kTrailerBytes || !read_at(file.file, length - kTrailerBytes, magic, sizeof magic) ||
      !read_int32(file.file, directory))
    return not_found(name);
  if (std::memcmp(magic, "sbX", 3) != 0) {
    archive->enabled = 0;
    return Outcome::kKept;
  }

  // Offsets count from the start when D >= 0, from the end when D < 0.
  const int64_t base = directory >= 0 ? 0 : length;
  const int64_t start = base + directory;
  Entry entry;
  if (start < 0 || start > length - kTrailerBytes || !find_entry(file.file, start, last_component(name), entry))
    return not_found(name);
  return extract(*archive, file, length, base, entry, name, path);
}

// The lookup's own texts (names, paths, the directory walk) are small, but
// memory may be short even for them: a miss, never the end of the program.
Outcome guarded_lookup(PackedArchive* archive, const char* name, std::string& path) {
  try {
    const std::string requested = name != nullptr ? name : "";  // name may lie in the caller's buffer
    return lookup(archive, name != nullptr ? requested.c_str() : nullptr, path);
  } catch (const std::bad_alloc&) {
    if (archive != nullptr) remove_extracted(*archive);
    path.clear();
    return no_memory(name != nullptr ? name : "");
  }
}

}  // namespace

PackedArchive* create_packed_archive() {
  PackedArchive* archive = new PackedArchive;
  archive->enabled = 1;
  archive->archive_path[0] = '\0';
  archive->extracted_path[0] = '\0';
  return archive;
}

void release_packed_archive(PackedArchive*& archive) {
  if (archive == nullptr) return;
  archive->enabled = 1;
  remove_extracted(*archive);
  archive->archive_path[0] = '\0';
  delete archive;
  archive = nullptr;
}

void release_packed_archives() {
  release_packed_archive(theSpareArchive);
  release_packed_archive(theMediaArchive);
}

void set_archive_paths(const BasicString& media_path, const BasicString& spare_path) {
  PackedArchive* const records[2] = {theMediaArchive, theSpareArchive};
  const BasicString* const paths[2] = {&media_path, &spare_path};
  for (int k = 0; k < 2; ++k) {
    if (records[k] == nullptr) continue;
    records[k]->enabled = 1;
    remove_extracted(*records[k]);
    copy_path(records[k]->archive_path, paths[k]->c_str());
  }
}

void set_temporary_folder(const char* folder) {
  std::string text = folder != nullptr && *folder != '\0' ? folder : "/tmp/";
  if (text.back() != '/') text += '/';
  the_temporary_folder() = text;
}

const char* temporary_folder() { return the_temporary_folder().c_str(); }

int resolve_media_path(PackedArchive* archive, const char* name, BasicString& out) {
  bool unreadable = false;
  return resolve_media_path(archive, name, out, unreadable);
}

int resolve_media_path(PackedArchive* archive, const char* name, BasicString& out, bool& unreadable) {
  unreadable = false;
  std::string path;
  Outcome outcome = guarded_lookup(archive, name, path);
  if (outcome == Outcome::kFound) {
    // The path's copy is the lookup's own text too: memory that cannot be
    // had for it is a miss, never the end of the program.
    try {
      const FileContentsMemory out_memory;
      out.assign_cstr(path.c_str());
      return 1;
    } catch (const std::bad_alloc&) {
      if (archive != nullptr) remove_extracted(*archive);
      outcome = no_memory(name != nullptr ? name : "");
    }
  }
  if (outcome == Outcome::kKept) return 0;
  unreadable = outcome == Outcome::kUnreadable;
  out = BasicString();
  return 0;
}

int resolve_media_path(PackedArchive* archive, const char* name, char* out, size_t out_size) {
  std::string path;
  const Outcome outcome = guarded_lookup(archive, name, path);
  if (outcome == Outcome::kKept) return 0;
  if (outcome == Outcome::kFound && out != nullptr && path.size() < out_size) {
    std::memcpy(out, path.c_str(), path.size() + 1);
    return 1;
  }
  // Found, but the caller's buffer cannot take the path: refused.
  if (outcome == Outcome::kFound && archive != nullptr) remove_extracted(*archive);
  if (out != nullptr && out_size > 0) out[0] = '\0';
  return 0;
}
