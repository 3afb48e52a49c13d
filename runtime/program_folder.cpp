#include "runtime/program_folder.h"

#include <unistd.h>

#include <cstdlib>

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
  BasicString directory = directory_of_path(resolved);
  std::free(resolved);
  return directory;
}

void change_to_program_directory() {
  // A folder that cannot be entered leaves the working directory as it was.
  if (chdir(program_directory().c_str()) != 0) return;
}
