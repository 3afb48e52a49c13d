// The platform services the runtime holds itself: the time text of the
// platform query and the table of shared libraries. theLibraryTable itself is
// defined with the other runtime globals, in the order of their exit handlers.
#include "runtime/platform_services.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "runtime/runtime_error.h"
#include "runtime/string_funcs.h"

BasicString format_platform_time(int year, int month, int day, int hour, int minute, int second) {
  char text[96];
  std::snprintf(text, sizeof text, "%d-%d-%d %d:%d:%d", year, month, day, hour, minute, second);
  return BasicString(text);
}

void bind_library_function(BasicString& library, const BasicString& function, void** out) {
  if (out != nullptr) *out = nullptr;
  library.assign(string_lower(library));
  for (int32_t i = 0; i < theLibraryTable.names.count; ++i) {
    const BasicString& name = theLibraryTable.names.items[i];
    if (name.len != library.len || std::memcmp(name.c_str(), library.c_str(), library.len) != 0) continue;
    void* handle = i < theLibraryTable.handles.count ? theLibraryTable.handles.items[i] : nullptr;
    if (handle != nullptr) {
      if (out != nullptr) *out = dlsym(handle, function.c_str());
      return;
    }
    break;
  }
  if (theDebugReport) std::printf("Failed to load: %s", library.c_str());
}

void free_library_table() {
  for (int32_t i = 0; i < theLibraryTable.handles.count; ++i) {
    if (theLibraryTable.handles.items[i] != nullptr) dlclose(theLibraryTable.handles.items[i]);
  }
  theLibraryTable.handles.clear();
  theLibraryTable.names.clear();
}
