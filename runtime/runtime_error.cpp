// The runtime error record and end_program.
#include "runtime/runtime_error.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "runtime/packed_archive.h"
#include "runtime/program_folder.h"

Number theErrorCode = 0;
Number theErrorLine = 0;
Number theCurrentLine = 0;
Number theCurrentLineTag = 0;
int theDebugReport = 0;

void set_runtime_error(Number code) {
  theErrorCode = code;
  theErrorLine = theCurrentLine;
}

void set_current_line(Number tag, Number line) {
  theCurrentLineTag = tag;
  theCurrentLine = line;
}

namespace {

// How many FileContentsMemory live on this thread.
thread_local int theFileContentsReaders = 0;

}  // namespace

FileContentsMemory::FileContentsMemory() { ++theFileContentsReaders; }
FileContentsMemory::~FileContentsMemory() { --theFileContentsReaders; }

void allocation_failed() {
  if (theFileContentsReaders > 0) throw std::bad_alloc();
  raise_runtime_error(kErrorAllocation);
}

namespace {

// True while engine_shutdown runs, so that a runtime error raised inside it
// (say, while releasing an object) does not start the release again.
bool theShutdownRunning = false;

void release_runtime_only() {
  puts("shutdown");
  fflush(stdout);
  release_packed_archives();
}

ShutdownHandler theShutdownHandler = nullptr;

void print_end_report() {
  puts("-End On Line");
  printf("%d\n", number_to_int(theErrorCode));
  printf("%d\n", number_to_int(theErrorLine - 1));
  printf("%d\n", number_to_int(theCurrentLine));
  printf("%d\n", number_to_int(theCurrentLineTag));
}

// Replaces the process with the console's menu program; returns only when
// every attempt failed. Each execl returns only when it failed.
void start_menu_program() {
  execl("gp2xmenu.pge", "gp2xmenu.gpe", static_cast<char*>(nullptr));
  execl("gp2xmenu.pgu", "gp2xmenu.gpu", static_cast<char*>(nullptr));
  execl("gp2xmenu", "gp2xmenu", static_cast<char*>(nullptr));
  if (chdir("/usr/gp2x") != 0) {
    // Tried all the same: in the folder we are in.
  }
  execl("gp2xmenu", "gp2xmenu", static_cast<char*>(nullptr));
}

}  // namespace

void set_shutdown_handler(ShutdownHandler handler) { theShutdownHandler = handler; }

void end_program() {
  fflush(stdout);
  if (!theShutdownRunning) {
    theShutdownRunning = true;
    // Nothing leaves end_program: a release that throws (memory that a
    // file's reader asked for while the program ends) stops there, and the
    // program ends all the same.
    try {
      if (theShutdownHandler != nullptr) {
        theShutdownHandler();
      } else {
        release_runtime_only();
      }
    } catch (...) {
    }
    theShutdownRunning = false;
  }
  if (theDebugReport != 0) print_end_report();
  change_to_program_directory();
  // What was printed must not be lost when the process is replaced.
  fflush(stdout);
  start_menu_program();
  puts("exit");
  fflush(stdout);
  // When this call comes from an exit handler, the C library has already
  // taken that handler off its list: this exit runs the remaining handlers and
  // ends the process, so it cannot loop.
  exit(0);
}

void end_statement() {
  set_runtime_error(kErrorNone);
  end_program();
}

void raise_runtime_error(int code) {
  set_runtime_error(code);
  end_program();
}
