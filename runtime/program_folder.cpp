#include "runtime/program_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <string>

namespace {

// The path of this process's own program file, as the system keeps it; ""
// when it cannot tell.
std::string own_program_path() {
  std::string path(256, '\0');
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", &path[0], path.size());
    if (length < 0) return std::string();
    if (static_cast<size_t>(length) < path.size()) {
      path.resize(static_cast<size_t>(length));
      return path;
    }
    path.resize(path.size() * 2);  // it may have been cut: try with more room
  }
}

// Whether the resolved path names a program other than this one: an
// executable file that is not the file this process runs. That is what the
// shell leaves in "_" when the program was started through another one
// (timeout, valgrind, gdb, a test runner). A file that is not executable
// cannot have started anything and is taken as naming this program.
bool names_another_program(const char* resolved, const std::string& own) {
  struct stat named;
  if (stat(resolved, &named) != 0) return false;
  if (!S_ISREG(named.st_mode) || (named.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0) return false;
  struct stat self;
  if (own.empty() || stat(own.c_str(), &self) != 0) return false;
  return named.st_dev != self.st_dev || named.st_ino != self.st_ino;
}

}  // namespace

BasicString directory_of_path(const char* path) {
  BasicString text(path != nullptr ? path : "");
  for (int i = text.length_of() - 1; i > 0; --i) {
    const int c = text.char_at(i);
    if (c == '/' || c == '\\') {
      text.truncate(static_cast<uint32_t>(i));
      break;
    }
  }
  return text;
}

BasicString program_directory() {
  const char* path = std::getenv("_");
  if (path == nullptr) return BasicString();
  // The resolved path has no fixed limit: realpath allocates it.
  char* resolved = realpath(path, nullptr);
  if (resolved == nullptr) return BasicString();
  const std::string own = own_program_path();
  BasicString directory = directory_of_path(names_another_program(resolved, own) ? own.c_str() : resolved);
  std::free(resolved);
  return directory;
}

namespace {

// program_directory as a plain text, taking no string of the engine: "" when
// it cannot be told.
std::string program_directory_text() {
  const char* path = std::getenv("_");
  if (path == nullptr) return std::string();
  char* resolved = realpath(path, nullptr);
  if (resolved == nullptr) return std::string();
  std::string text;
  try {
    const std::string own = own_program_path();
    text = names_another_program(resolved, own) ? own : std::string(resolved);
  } catch (const std::bad_alloc&) {
    text.clear();
  }
  std::free(resolved);
  // As directory_of_path: up to the last slash or backslash that is not the
  // first byte.
  for (size_t i = text.size(); i > 1; --i) {
    if (text[i - 1] == '/' || text[i - 1] == '\\') {
      text.resize(i - 1);
      break;
    }
  }
  return text;
}

}  // namespace

void change_to_program_directory() {
  // Runs while the program ends, when memory may be short: where the folder's
  // path cannot be had, the working directory stays as it was. A folder that
  // cannot be entered leaves it as it was too.
  try {
    const std::string folder = program_directory_text();
    if (chdir(folder.c_str()) != 0) return;
  } catch (const std::bad_alloc&) {
    return;
  }
}
