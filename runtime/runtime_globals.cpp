// The runtime's globals that are released at process exit, defined here
// together so that they are built in this order, each followed by the
// registration of the handler that releases it. Exit handlers run in the
// reverse order: the command line is freed, the INI document written when
// dirty, the channels closed, the line cache written back when dirty, the
// library table emptied. They run only when the process ends through exit.
#include <cstdlib>

#include "runtime/command_line.h"
#include "runtime/file_channels.h"
#include "runtime/ini_file.h"
#include "runtime/line_file.h"
#include "runtime/platform_services.h"

namespace {

struct AtExit {
  explicit AtExit(void (*handler)()) { std::atexit(handler); }
};

}  // namespace

LibraryTable theLibraryTable;
static const AtExit the_library_table_release(free_library_table);

LineFileCache theLineCache;
static const AtExit the_line_cache_release(flush_line_file_cache);

FileChannel theFileChannels[kChannelCount];
static const AtExit the_channels_release(close_all_channels);

IniDocument theIni;
static const AtExit the_ini_release(close_ini_file);

BasicString theCommandLine;
static const AtExit the_command_line_release(destroy_command_line);

void destroy_command_line() { theCommandLine = BasicString(); }
