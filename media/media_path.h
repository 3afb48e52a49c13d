// The file-name lookup that every media loader makes first: the file itself,
// else an entry of the packed resource archive extracted to a temporary file.
#pragma once

#include "runtime/basic_string.h"

// Looks `file` up in theMediaArchive and replaces its text by the path to
// open (grown to hold the whole path, however long). 1 when found; 0 when
// not, and the text is then what the lookup left (often "").
int resolve_media_path_in_place(BasicString& file);
