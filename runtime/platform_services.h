// The runtime's platform-dependent services: the time text of the platform
// query, and the table of shared libraries through which a program could bind
// functions by name. The query itself asks the screen and the renderer and is
// the program layer's (program/platform_info.h).
#pragma once

#include <cstdint>

#include "runtime/basic_string.h"
#include "runtime/grow_array.h"

// The local time in the form of the "TIME" query (no leading zeros).
BasicString format_platform_time(int year, int month, int day, int hour, int minute, int second);

// The shared libraries a program has bound: entry i of both arrays belongs
// together. Nothing in the engine adds one, so the table stays empty.
struct LibraryTable {
  GrowArray<BasicString> names;  // lower case
  GrowArray<void*> handles;      // the system's handles, or null
};

// Empty before the program starts; free_library_table runs at process exit.
extern LibraryTable theLibraryTable;

// Lower-cases the library name in place; `out` becomes the function's
// address from the first table entry of that name, or null (then, with the
// debug report on, "Failed to load: " and the name are printed).
void bind_library_function(BasicString& library, const BasicString& function, void** out);
// Closes every handle and empties both arrays.
void free_library_table();
