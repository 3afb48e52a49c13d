// Case-forgiving file opening, the FileChannel record and the file and
// directory commands.
#include "runtime/file_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/file_replacement.h"
#include "runtime/grow_array.h"

namespace {

enum class Regular { kYes, kMissing, kNot };

// Whether `path` names a regular file, by the entry itself.
Regular regular_entry(const char* path) {
  struct stat about;
  if (stat(path, &about) != 0) return Regular::kMissing;
  return S_ISREG(about.st_mode) ? Regular::kYes : Regular::kNot;
}

// Opens the entry without an open that can wait and keeps it only when the
// open file is a regular file (the entry may have changed since any check of
// its name); reads then wait as usual.
FILE* open_regular_entry(const char* path) {
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat about;
  const int flags = fcntl(fd, F_GETFL);
  if (fstat(fd, &about) != 0 || !S_ISREG(about.st_mode) || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return nullptr;
  }
  FILE* file = fdopen(fd, "rb");
  if (file == nullptr) close(fd);
  return file;
}

// A regular file by its exact name: the name is checked first, so that
// nothing else is ever opened, then the entry is opened as above.
FILE* open_regular(const char* path) {
  if (regular_entry(path) != Regular::kYes) return nullptr;
  return open_regular_entry(path);
}

// The case-forgiving open for reading: the exact name, else the first entry
// of its directory whose last component matches without regard to case.
// `regular` takes only a regular file.
FILE* open_case(const char* path, const char* mode, bool regular) {
  if (regular) {
    if (FILE* file = open_regular(path)) return file;
    if (regular_entry(path) == Regular::kNot) return nullptr;
  } else if (FILE* probe = std::fopen(path, "rb")) {
    std::fclose(probe);
    if (FILE* file = std::fopen(path, mode)) return file;
  }
  std::printf("fopen(\"%s\", \"rb\") failed. Mode is %s\n", path, mode);

  // Only the last component is looked up without regard to case.
  const char* slash = std::strrchr(path, '/');
  std::string folder;
  std::string wanted;
  if (slash != nullptr) {
    std::puts("internal error: relative pathname and non-matching case sensitivity");
    folder.assign(path, static_cast<size_t>(slash - path));
    wanted = slash + 1;
  } else {
    folder = ".";
    wanted = path;
  }

  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) {
    std::printf("cannot read directory %s - watch case sensitivity for directory names!\n", folder.c_str());
    std::puts("fopen_case - bailing out");
    return nullptr;
  }
  std::string entry;
  bool matched = false;
  while (const dirent* e = readdir(listing)) {
    if (strcasecmp(e->d_name, wanted.c_str()) == 0) {
      entry = e->d_name;
      matched = true;
      break;
    }
  }
  closedir(listing);
  if (!matched) {
    std::puts("fopen_case - bailing out");
    return nullptr;
  }

  const std::string name = slash != nullptr ? folder + "/" + entry : entry;
  if (regular && regular_entry(name.c_str()) == Regular::kNot) {
    std::puts("fopen_case - bailing out");
    return nullptr;
  }
  FILE* file = regular ? open_regular(name.c_str()) : std::fopen(name.c_str(), mode);
  // The entry found may still not open (a link in a loop, no permission).
  if (file != nullptr) {
    std::printf("can open(\"%s\", \"%s\");\n", name.c_str(), mode);
  } else {
    std::printf("can't open(\"%s\", \"%s\");\n", name.c_str(), mode);
  }
  return file;
}

}  // namespace

FILE* fopen_case(const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr) return nullptr;
  if (std::strchr(mode, 'w') != nullptr) return std::fopen(path, mode);
  return open_case(path, mode, false);
}

FILE* fopen_case_regular(const char* path) { return path != nullptr ? open_case(path, "rb", true) : nullptr; }

FILE* fopen_regular(const char* path) { return path != nullptr ? open_regular(path) : nullptr; }

FILE* fopen_regular_entry(const char* path) { return path != nullptr ? open_regular_entry(path) : nullptr; }

int64_t measure_stream_length(FILE* file) {
  const off_t here = ftello(file);
  if (here < 0 || fseeko(file, 0, SEEK_END) != 0) return 0;
  const off_t end = ftello(file);
  fseeko(file, here, SEEK_SET);
  return end < 0 ? 0 : static_cast<int64_t>(end);
}

namespace {

// The length as the record keeps it: an unsigned 32-bit count in an int32.
int32_t stored_length(int64_t length) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(length)));
}

}  // namespace

bool FileChannel::open_read(const char* name) {
  close();
  file = fopen_case(name, "rb");
  position = 0;
  size = file != nullptr ? stored_length(measure_stream_length(file)) : 0;
  return file != nullptr;
}

bool FileChannel::open_whole(const char* name) {
  close();
  file = fopen_case_regular(name);
  position = 0;
  size = file != nullptr ? stored_length(measure_stream_length(file)) : 0;
  return file != nullptr;
}

bool FileChannel::open_write(const char* name) {
  close();
  file = fopen_case(name, "wb");
  if (file == nullptr && name != nullptr) file = std::fopen(name, "wb");
  if (file == nullptr) std::printf("can't write to file: %s\n", name != nullptr ? name : "");
  size = 0;
  position = 0;
  return file != nullptr;
}

void FileChannel::close() {
  if (file != nullptr) std::fclose(file);
  file = nullptr;
  size = 0;
  position = 0;
}

namespace {

// An answer of stat or opendir that says nothing is there.
bool says_missing(int error) { return error == ENOENT || error == ENOTDIR; }

}  // namespace

bool entry_may_exist(const char* path) {
  if (path == nullptr || *path == '\0') return false;
  struct stat about;
  if (stat(path, &about) == 0 || !says_missing(errno)) return true;
  // The folder and the last component as fopen_case splits them.
  const char* slash = std::strrchr(path, '/');
  std::string folder = ".";
  if (slash == path) {
    folder = "/";
  } else if (slash != nullptr) {
    folder.assign(path, static_cast<size_t>(slash - path));
  }
  const char* wanted = slash == nullptr ? path : slash + 1;
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return !says_missing(errno);
  bool found = false;
  errno = 0;
  while (const dirent* e = readdir(listing)) {
    if (strcasecmp(e->d_name, wanted) == 0) {
      found = true;
      break;
    }
  }
  if (!found && errno != 0) found = true;  // the listing broke off: it cannot be told
  closedir(listing);
  return found;
}

BasicString absolute_path(const char* name) {
  if (name == nullptr || *name == '\0' || *name == '/') return BasicString(name);
  char* folder = getcwd(nullptr, 0);
  if (folder == nullptr) return BasicString(name);
  BasicString path(folder);
  std::free(folder);
  if (path.len == 0 || path.c_str()[path.len - 1] != '/') path.append_cstr("/");
  path.append_cstr(name);
  return path;
}

// ---- Commands ----

// The queries and the copy take only a regular file: a FIFO would wait for a
// writer, and a device or folder has no length to give.
Number file_exists(const BasicString& name) {
  FileChannel channel;
  return channel.open_whole(name.c_str()) ? 1.0 : 0.0;
}

Number get_file_size(const BasicString& name) {
  FileChannel channel;
  if (!channel.open_whole(name.c_str())) return 0.0;
  return unsigned_to_number(static_cast<uint32_t>(stored_length(measure_stream_length(channel.file))));
}

void copy_file(const BasicString& source, const BasicString& destination) {
  FileChannel from;
  if (!from.open_whole(source.c_str())) return;
  FileReplacement to;
  if (!to.open(destination.c_str())) {
    std::printf("can't write to file: %s\n", destination.c_str());
    return;
  }
  // The whole length, also past 4 GiB (the record's size keeps 32 bits).
  int64_t left = measure_stream_length(from.file);
  char block[4096];
  while (left > 0) {
    const uint32_t n = left < static_cast<int64_t>(sizeof block) ? static_cast<uint32_t>(left) : static_cast<uint32_t>(sizeof block);
    if (std::fread(block, n, 1, from.file) != 1) return;  // `to` removes its temporary file
    from.position = static_cast<int32_t>(static_cast<uint32_t>(from.position) + n);
    if (!to.write(block, n)) {
      // A full disk, say: the temporary file goes, the old destination stays.
      std::printf("can't write to file: %s\n", destination.c_str());
      return;
    }
    left -= n;
  }
  // The rename fails when the destination cannot be replaced (a folder, say).
  if (!to.commit()) std::printf("can't write to file: %s\n", destination.c_str());
}

int delete_file(const BasicString& name) { return std::remove(name.c_str()); }

Number change_directory(const BasicString& path) { return chdir(path.c_str()) == 0 ? 1.0 : 0.0; }

BasicString get_current_directory() {
  char* folder = getcwd(nullptr, 0);
  BasicString path(folder != nullptr ? folder : "");
  std::free(folder);
  to_forward_slashes(path);
  if (path.len == 0 || path.c_str()[path.len - 1] != '/') path.append_cstr("/");
  return path;
}

void to_forward_slashes(BasicString& path) {
  for (uint32_t i = 0; i < path.len; ++i) {
    if (path.c_str()[i] == '\\') path.set_char_at(static_cast<int>(i), '/');
  }
}

int is_directory(const char* path) {
  struct stat info;
  return path != nullptr && stat(path, &info) == 0 && S_ISDIR(info.st_mode) ? 1 : 0;
}

namespace {

unsigned char fold_case(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

bool byte_matches(unsigned char pattern, unsigned char name) {
  if (pattern == '?') return name != '.';
  return fold_case(pattern) == fold_case(name);
}

}  // namespace

int match_wildcard(const char* pattern, const char* name) {
  if (pattern == nullptr || name == nullptr) return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(pattern);
  const unsigned char* n = reinterpret_cast<const unsigned char*>(name);
  const unsigned char* after_star = nullptr;  // pattern just after the last "*"
  const unsigned char* attempt = nullptr;     // where the name's last attempt after it began
  while (*n != '\0') {
    if (*p == '*') {
      while (*p == '*') ++p;
      if (*p == '\0') return 1;
      after_star = p;
      attempt = n;
      continue;
    }
    if (*p != '\0' && byte_matches(*p, *n)) {
      ++p;
      ++n;
      continue;
    }
    if (after_star == nullptr) return 0;
    p = after_star;
    n = ++attempt;
  }
  while (*p == '*') ++p;
  return *p == '\0' ? 1 : 0;
}

Number list_files(const BasicString& pattern, StringArray& result) {
  // The pattern may be an element of the result, which the DIM below empties.
  const BasicString wanted(pattern);
  GrowArray<BasicString> folders;
  GrowArray<BasicString> files;
  if (DIR* listing = opendir(".")) {
    while (const dirent* e = readdir(listing)) {
      struct stat info;
      if (stat(e->d_name, &info) == 0 && S_ISDIR(info.st_mode)) {
        folders.append(BasicString(e->d_name));
      } else if (match_wildcard(wanted.c_str(), e->d_name)) {
        files.append(BasicString(e->d_name));
      }
    }
    closedir(listing);
  }
  dim_string_array(result, static_cast<Number>(folders.count) + files.count, 0, 0, 0);
  int32_t k = 0;
  for (int32_t i = 0; i < folders.count; ++i) result.element_at(k++)->assign(folders.items[i]);
  for (int32_t i = 0; i < files.count; ++i) result.element_at(k++)->assign(files.items[i]);
  return static_cast<Number>(files.count) + 65536.0 * folders.count;
}
