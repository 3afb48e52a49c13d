#include "runtime/runtime_error.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "program/support_programs/program_run.h"

namespace {

// end_program goes back to the program's folder and looks for the menu
// programs there: "_" names a program in a folder of this suite's own.
class ProgramFolderEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { setenv("_", (folder_.app() + "/program.gpe").c_str(), 1); }

 private:
  ProgramFolder folder_;
};
const ::testing::Environment* const the_program_folder =
    ::testing::AddGlobalTestEnvironment(new ProgramFolderEnvironment);

// The end of the program is checked in a death-test child whose standard
// output goes to the captured error stream.
void capture_stdout() {
  fflush(stdout);
  dup2(STDERR_FILENO, STDOUT_FILENO);
}

void reset_record() {
  theErrorCode = theErrorLine = theCurrentLine = theCurrentLineTag = 0;
  theDebugReport = 0;
}

TEST(RuntimeError, RecordsCodeAndCurrentLine) {
  reset_record();
  set_current_line(4, 120);
  EXPECT_EQ(theCurrentLineTag, 4);
  EXPECT_EQ(theCurrentLine, 120);
  set_runtime_error(9);
  EXPECT_EQ(theErrorCode, 9);
  EXPECT_EQ(theErrorLine, 120);
  set_current_line(0, 130);  // a later line does not move the recorded one
  EXPECT_EQ(theErrorLine, 120);
}

TEST(RuntimeErrorDeathTest, EndWithoutReportPrintsShutdownAndExit) {
  reset_record();
  EXPECT_EXIT((capture_stdout(), end_statement()), testing::ExitedWithCode(0),
              testing::Eq("shutdown\nexit\n"));
}

TEST(RuntimeErrorDeathTest, DebugReportListsTheRecord) {
  struct Case {
    int code;
    Number line, tag;
    const char* output;
  };
  const Case cases[] = {
      {9, 0, 0, "shutdown\n-End On Line\n9\n-1\n0\n0\nexit\n"},
      {3, 12, 5, "shutdown\n-End On Line\n3\n11\n12\n5\nexit\n"},
      {7, 2.9, -1.5, "shutdown\n-End On Line\n7\n1\n2\n-1\nexit\n"},  // each truncated
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    reset_record();
    theDebugReport = 1;
    set_current_line(c.tag, c.line);
    EXPECT_EXIT((capture_stdout(), raise_runtime_error(c.code)), testing::ExitedWithCode(0),
                testing::Eq(c.output));
  }
}

TEST(RuntimeErrorDeathTest, EndStatementReportsCodeZero) {
  reset_record();
  theDebugReport = 1;
  theErrorCode = 9;  // a normal end overwrites an earlier code
  EXPECT_EXIT((capture_stdout(), end_statement()), testing::ExitedWithCode(0),
              testing::Eq("shutdown\n-End On Line\n0\n-1\n0\n0\nexit\n"));
}

// end_program is also registered to run at process exit: the second run
// repeats the shutdown and the report and then lets the process end.
TEST(RuntimeErrorDeathTest, SecondRunFromExitHandlerEndsOnce) {
  reset_record();
  theDebugReport = 1;
  EXPECT_EXIT(
      {
        capture_stdout();
        atexit(end_program);
        raise_runtime_error(8);
      },
      testing::ExitedWithCode(0),
      testing::Eq("shutdown\n-End On Line\n8\n-1\n0\n0\nexit\n"
                  "shutdown\n-End On Line\n8\n-1\n0\n0\nexit\n"));
}

}  // namespace
