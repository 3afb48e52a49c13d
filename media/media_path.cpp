// The in-place lookup of a media file name.
#include "media/media_path.h"

#include "runtime/packed_archive.h"

int resolve_media_path_in_place(BasicString& file) {
  // Room for a path of 256 characters at least; the lookup copies the name
  // before it writes the result into the string, and grows the string
  // further when the path is longer.
  file.reserve(256);
  return resolve_media_path(theMediaArchive, file.c_str(), file);
}
