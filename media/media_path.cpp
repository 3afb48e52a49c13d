// The in-place lookup of a media file name.
#include "media/media_path.h"

#include "runtime/packed_archive.h"

int resolve_media_path_in_place(BasicString& file) {
  // The lookup copies the name before it writes the result into the string,
  // and grows the string to the whole path.
  return resolve_media_path(theMediaArchive, file.c_str(), file);
}
