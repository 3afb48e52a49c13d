// The line cache. theLineCache itself is defined with the other runtime
// globals, in the order of their exit handlers.
#include "runtime/line_file.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "runtime/file_names.h"
#include "runtime/file_replacement.h"
#include "runtime/line_reader.h"
#include "runtime/packed_archive.h"
#include "runtime/runtime_error.h"

namespace {

bool valid_line(int n) { return n >= 0 && n < kLineCount; }

void write_back(LineFileCache& cache) {
  if (cache.file_name[0] == '\0' || !cache.dirty) return;
  bool written = false;
  if (!cache.loaded_in_part) {
    try {
      std::string text;
      for (int32_t i = 0; i <= cache.last_line && i < kLineCount; ++i) {
        text += cache.lines[i];
        text += "\r\n";
      }
      const char* path = cache.write_path.len > 0 ? cache.write_path.c_str() : cache.file_name;
      written = replace_file_contents(path, text.data(), text.size());
    } catch (const std::bad_alloc&) {
      written = false;  // the text could not be made: the file stays as it was
    }
  }
  if (!written) std::printf("can't write to file: %s\n", cache.file_name);
}

void clear(LineFileCache& cache) {
  std::memset(cache.lines, 0, sizeof cache.lines);
  cache.last_line = 0;
  cache.dirty = 0;
  cache.loaded_in_part = 0;
  cache.file_name[0] = '\0';
  cache.write_path = BasicString();
}

Number load_failed(LineFileCache& cache) {
  cache.loaded_in_part = 1;
  set_runtime_error(kErrorFileIo);
  return kErrorFileIo;
}

// Reads lines 0 to 255, no further than the file's length at the open;
// whatever does not fit marks the file as loaded in part. Only the first
// kLineBytes bytes of a line are held: the rest is passed over.
Number load(LineFileCache& cache, FileChannel& file) {
  std::string line;
  line.reserve(kLineBytes);
  int64_t left = whole_file_length(file);
  int32_t index = 0;
  bool cut = false;
  while (index < kLineCount && read_text_line(file, line, kLineBytes, left, cut)) {
    const size_t text = std::strlen(line.c_str());  // a NUL byte ends the text
    size_t kept = text < static_cast<size_t>(kLineBytes - 1) ? text : static_cast<size_t>(kLineBytes - 1);
    if (kept != line.size() || cut) cache.loaded_in_part = 1;
    std::memcpy(cache.lines[index], line.data(), kept);
    cache.lines[index][kept] = '\0';
    cache.last_line = index;
    ++index;
  }
  if (std::ferror(file.file)) return load_failed(cache);
  // More lines, or more than the length at the open.
  if ((index == kLineCount || left <= 0) && std::fgetc(file.file) != EOF) cache.loaded_in_part = 1;
  if (std::ferror(file.file)) return load_failed(cache);
  return 0;
}

}  // namespace

Number LineFileCache::select_file(const char* name) {
  if (name != nullptr && std::strcmp(name, file_name) == 0) return 0;
  // The name may lie in the cache, which is cleared below: a copy that takes
  // no memory, as the cache can hold no longer name.
  char wanted[kLineBytes];
  const size_t length = name != nullptr ? strnlen(name, sizeof wanted) : 0;
  if (length < sizeof wanted) std::memcpy(wanted, name != nullptr ? name : "", length + 1);
  write_back(*this);
  clear(*this);
  if (name == nullptr) return 0;
  if (length >= sizeof wanted) {
    set_runtime_error(kErrorFileIo);  // a name the cache cannot hold
    return kErrorFileIo;
  }
  std::memcpy(file_name, wanted, length + 1);

  // Every block the load takes, the absolute name and the lookup's path
  // included, is had within the file's memory.
  try {
    const FileContentsMemory loading_memory;
    write_path = absolute_path(wanted);
    BasicString path;
    bool unreadable = false;  // the archive holds it, but could not give it
    const bool resolved = resolve_media_path(theMediaArchive, wanted, path, unreadable) == 1;
    FileChannel file;
    // Only a regular file is loaded: a FIFO would wait for a writer.
    if (!resolved || !file.open_whole(path.c_str())) {
      // Something there that could not be opened (no descriptor or memory
      // left, no permission), in the archive or in another letter case, was
      // not read at all: it is never written over.
      if (resolved || unreadable || entry_may_exist(write_path.c_str())) loaded_in_part = 1;
      set_runtime_error(kErrorFileIo);
      return kErrorFileIo;
    }
    return load(*this, file);
  } catch (const std::bad_alloc&) {
    // As a file that cannot be loaded, but never written over.
    std::memset(lines, 0, sizeof lines);
    last_line = 0;
    std::printf("# malloc error\n%s\n", file_name);
    return load_failed(*this);
  }
}

void flush_line_file_cache() { theLineCache.select_file(nullptr); }

Number get_file_line(const char* name, int n, BasicString& out) {
  if (!valid_line(n)) {
    out.assign_cstr("NO_DATA");
    set_runtime_error(kErrorAllocation);
    return kErrorAllocation;
  }
  const Number status = theLineCache.select_file(name);
  if (status != 0) {
    out.assign_cstr("NO_FILE");
    return status;
  }
  out.assign_cstr(theLineCache.lines[n]);
  trim_trailing_controls(out);
  if (out.len == 0) out.assign_cstr("NO_DATA");
  return 0;
}

Number get_file_line(const BasicString& name, Number n, BasicString& out) {
  return get_file_line(name.c_str(), number_to_int(n), out);
}

void get_file_line_number(const BasicString& name, Number n, Number& out) {
  BasicString text;
  get_file_line(name, n, text);
  out = cstring_to_number(text.c_str());
}

Number put_file_line(const char* name, int n, const char* text) {
  if (!valid_line(n)) {
    set_runtime_error(kErrorAllocation);
    return kErrorAllocation;
  }
  const std::string line = text != nullptr ? text : "";  // text may lie in the cache
  theLineCache.select_file(name);
  if (line.size() >= static_cast<size_t>(kLineBytes)) {
    set_runtime_error(kErrorAllocation);  // does not fit a line: nothing stored
    return kErrorAllocation;
  }
  std::memcpy(theLineCache.lines[n], line.c_str(), line.size() + 1);
  if (n > theLineCache.last_line) theLineCache.last_line = n;
  theLineCache.dirty = 1;
  return 0;
}

void put_file_line(const BasicString& name, Number n, const BasicString& text) {
  put_file_line(name.c_str(), number_to_int(n), text.c_str());
}

void put_file_line_number(const BasicString& name, Number n, Number value) {
  put_file_line(name, n, BasicString(value));
}
