// The runtime error record and the program's one way out.
//
// A fatal runtime error stores its code and the current source line with
// set_runtime_error and then calls end_program, which never returns. Only the
// line-addressed text files store a code and carry on.
#pragma once

#include "runtime/number.h"

// Runtime error codes (stored as Numbers in theErrorCode).
constexpr int kErrorNone = 0;             // normal end: END, exit combination, refused frame
constexpr int kErrorFileIo = 3;           // a channel read/write failed; a line file could not be opened
constexpr int kErrorAllocation = 7;       // allocation failed, bad channel number, index beyond a fixed table
constexpr int kErrorDeleteIndex = 8;      // index given to delete an array element is out of range
constexpr int kErrorArrayIndex = 9;       // array index out of range in some dimension

// The error record (static storage, zero at load).
extern Number theErrorCode;        // code of the last runtime error (0 after a normal end)
extern Number theErrorLine;        // theCurrentLine at the moment the error was recorded
extern Number theCurrentLine;      // current source line, as reported through set_current_line
extern Number theCurrentLineTag;   // second value stored with the current line
extern int theDebugReport;         // non-zero: end_program prints the "-End On Line" report

// theErrorCode = code; theErrorLine = theCurrentLine. Does not end the program.
void set_runtime_error(Number code);

// theCurrentLineTag = tag; theCurrentLine = line.
void set_current_line(Number tag, Number line);

// What end_program runs to release the engine (the program layer installs
// engine_shutdown when it brings the engine up). Until one is installed, or
// after a null one, the release is the runtime's own: "shutdown" printed and
// the packed archives released, all that the runtime alone makes.
using ShutdownHandler = void (*)();
void set_shutdown_handler(ShutdownHandler handler);

// Ends the program: the installed release (engine_shutdown), the "-End On Line" report when
// theDebugReport is set, then back to the program's directory and the
// console's menu program in place of this process ("gp2xmenu.pge",
// "gp2xmenu.pgu", "gp2xmenu" there, then "gp2xmenu" in "/usr/gp2x"). Only when
// none of them starts: "exit" and exit(0). end_program is also registered to
// run at process exit, so that exit runs it a second time: with everything
// already released it repeats the report and the menu attempts, and the
// process then ends with status 0. A call made while engine_shutdown runs (a
// runtime error raised while releasing) skips the release. Never throws: a
// release that throws (memory that ran out while the program ends) stops
// there and the end goes on, and where the program's folder cannot be had it
// stays in the folder it is in.
[[noreturn]] void end_program();

// The END statement: set_runtime_error(0), then end_program.
[[noreturn]] void end_statement();

// set_runtime_error(code), then end_program: the usual form of a fatal error.
[[noreturn]] void raise_runtime_error(int code);

// A string or GrowArray block that cannot be had: runtime error 7, except
// while a FileContentsMemory lives on this thread, where it throws
// std::bad_alloc instead. A reader of a file takes one for as long as it
// fills memory whose size the file decides, and meets the exception as a
// missing file ("# malloc error" and the name); the program's own strings
// and arrays keep their runtime error.
[[noreturn]] void allocation_failed();

class FileContentsMemory {
 public:
  FileContentsMemory();
  ~FileContentsMemory();
  FileContentsMemory(const FileContentsMemory&) = delete;
  FileContentsMemory& operator=(const FileContentsMemory&) = delete;
};
