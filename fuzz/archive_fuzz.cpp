// Packed archives on any bytes: the first byte gives the length of the name
// looked up (the bytes after it), the rest is the archive file. A found entry
// is a new regular file in the temporary folder and nowhere else.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/support/fuzz_support.h"
#include "runtime/packed_archive.h"

namespace {

PackedArchive* theArchive = nullptr;
std::string theExtractFolder;

void check_found(const char* path) {
  const size_t n = theExtractFolder.size();
  if (std::strncmp(path, theExtractFolder.c_str(), n) != 0 || std::strchr(path + n, '/') != nullptr) std::abort();
  struct stat st;
  if (lstat(path, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0077) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  theExtractFolder = fuzz::scratch_folder() + "/extract/";
  mkdir(theExtractFolder.c_str(), 0700);
  set_temporary_folder(theExtractFolder.c_str());
  theArchive = create_packed_archive();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t name_bytes = data[0] & 0x3F;
  const bool small_out = (data[0] & 0x40) != 0;
  const bool string_out = (data[0] & 0x80) != 0;
  if (size < 1 + name_bytes) return 0;
  // The name asked for lies in a folder that does not exist, so only the
  // archive can give it; a NUL ends it, as it would any C text.
  std::string name(reinterpret_cast<const char*>(data + 1), name_bytes);
  name.resize(std::strlen(name.c_str()));
  for (char& c : name)
    if (c == '/') c = '_';
  const std::string wanted = fuzz::scratch_folder() + "/absent/" + name;
  const std::string archive_path =
      fuzz::write_scratch_file("media.sbx", data + 1 + name_bytes, size - 1 - name_bytes);

  theArchive->enabled = 1;
  std::strcpy(theArchive->archive_path, archive_path.c_str());
  if (string_out) {
    BasicString out("unchanged");
    if (resolve_media_path(theArchive, wanted.c_str(), out) == 1) check_found(out.c_str());
  } else {
    char out[kArchivePathBytes];
    const size_t room = small_out ? theExtractFolder.size() + 8 : sizeof out;
    if (resolve_media_path(theArchive, wanted.c_str(), out, room) == 1) check_found(out);
  }
  // The next lookup removes the extracted file; an empty name does only that.
  char none[4];
  resolve_media_path(theArchive, "", none, sizeof none);
  return 0;
}
