// The exit-code precedence, the fatal reports and Terminate (in child processes),
// and the user-break poll.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/disk_file.h"
#include "platform/error.h"
#include "platform/name_template.h"
#include "test_util.h"

namespace {

using test::Exists;
using test::RecordingHooks;
using test::ScopedHooks;
using test::TempDir;

TEST(ExitCode, PrecedenceOfSetExitCode) {
  const struct {
    int first, then, expect;
  } kCases[] = {
      {0, Warning, Warning},
      {0, UserBreak, UserBreak},
      {0, FatalError, FatalError},
      {Warning, FatalError, FatalError},      // 2 over 1
      {Warning, UserBreak, Warning},          // 255 only over 0
      {UserBreak, Warning, UserBreak},        // 1 only over 0
      {UserBreak, FatalError, UserBreak},     // 2 only over 0 and 1
      {CrcError, Warning, CrcError},
      {CrcError, FatalError, CrcError},
      {CrcError, UserBreak, CrcError},
      {CreateError, FatalError, CreateError},
      {CrcError, CreateError, CreateError},   // any other code replaces
      {CrcError, WriteError, WriteError},
      {WriteError, CrcError, CrcError},
      {FatalError, MemoryError, MemoryError},
      {UserBreak, OpenError, OpenError},
      {FatalError, Warning, FatalError},
  };
  for (const auto& c : kCases) {
    ResetErrors();
    SetExitCode(c.first);
    SetExitCode(c.then);
    EXPECT_EQ(c.expect, GetExitCode()) << c.first << " then " << c.then;
    EXPECT_EQ(c.expect, MergedExitCode(MergedExitCode(Success, c.first), c.then)) << c.first << " then " << c.then;
  }
  ResetErrors();
  EXPECT_EQ(0, GetExitCode());
}

TEST(ErrorReports, NonFatalReportsFormatTheNameAndRecordNoCode) {
  RecordingHooks hooks;
  ScopedHooks scope(&hooks);
  ReportOpenError("a.zub");
  ReportCreateError("dir\\out.txt");
  EXPECT_EQ(0, GetExitCode());
  ASSERT_EQ(2u, hooks.lines.size());
  EXPECT_EQ("Cannot open a.zub", hooks.lines[0]);
  EXPECT_EQ("Cannot create dir\\out.txt", hooks.lines[1]);
}

// Texts may come from a message catalogue inside the archive's module: they are
// templates where only "%s" and "%%" mean anything, never printf formats.
TEST(ErrorReports, ReplacedTextsAreTemplatesNotFormats) {
  RecordingHooks hooks;
  ScopedHooks scope(&hooks);
  hooks.loadText = [](int id) -> const char* {
    if (id == kTextCannotOpen) return "%d%n%x %s: 100%% or 50% %s";
    if (id == kTextWriteError) return "%n%n%n%n %s";
    return nullptr;
  };
  ReportOpenError("a.zub");
  ASSERT_EQ(1u, hooks.lines.size());
  EXPECT_EQ("%d%n%x a.zub: 100% or 50% a.zub", hooks.lines[0]);
  AskWriteRetry("out");
  ASSERT_EQ(1u, hooks.questions.size());
  EXPECT_EQ("Error: %n%n%n%n out", hooks.questions[0]);
}

// A translated text keeps its backslashes as written; only the name takes the
// system's separator, where the Linux module's entry asks for it.
TEST(ErrorReports, BackslashesOfTheTextStayAndTheNameTakesTheSystemSeparator) {
  RecordingHooks hooks;
  ScopedHooks scope(&hooks);
  hooks.loadText = [](int id) -> const char* {
    if (id == kTextCannotOpen) return "C:\\Programme\\ \\\\srv\\x %s \\";
    if (id == kTextWriteError) return "\\%s\\";
    return nullptr;
  };
  SetSystemNames(true);
  ReportOpenError("dir\\sub\\a.zub");
  AskWriteRetry("d\\out");
  char line[64];
  FormatNameTemplate(line, sizeof line, "a\\%s\\%%", "b\\c");
  SetSystemNames(false);
  ASSERT_EQ(1u, hooks.lines.size());
  EXPECT_EQ("C:\\Programme\\ \\\\srv\\x dir/sub/a.zub \\", hooks.lines[0]);
  ASSERT_EQ(1u, hooks.questions.size());
  EXPECT_EQ("Error: \\d/out\\", hooks.questions[0]);
  EXPECT_STREQ("a\\b/c\\%", line);
  // In the program's own form (in-process callers) and for other values, both stay.
  FormatNameTemplate(line, sizeof line, "a\\%s", "b\\c");
  EXPECT_STREQ("a\\b\\c", line);
  FormatTemplate(line, sizeof line, "a\\%s", "b\\c");
  EXPECT_STREQ("a\\b\\c", line);
}

TEST(ErrorReports, AskWriteRetryShowsTheQuestionAndReturnsTheAnswer) {
  RecordingHooks hooks;
  ScopedHooks scope(&hooks);
  EXPECT_FALSE(AskWriteRetry("out.bin"));
  hooks.onRetry = [](RecordingHooks*) { return true; };
  EXPECT_TRUE(AskWriteRetry("out.bin"));
  ASSERT_EQ(2u, hooks.questions.size());
  EXPECT_EQ("Error: Write error in the file out.bin. Probably the disk is full", hooks.questions[0]);
  EXPECT_TRUE(hooks.lines.empty());  // asking is not an error line
  EXPECT_EQ(0, GetExitCode());
}

// Every fatal report ends the process with its own code and its line (if any).
TEST(ErrorReportsDeathTest, FatalReportsEndTheRunWithTheirCodes) {
  const struct {
    void (*report)();
    int code;
    const char* line;
  } kCases[] = {
      {[] { ReportReadError("arc.zub"); }, FatalError, "log: Read error in the file arc.zub"},
      {[] { ReportWriteError("out.txt"); }, WriteError,
       "log: Write error in the file out.txt. Probably the disk is full"},
      {[] { ReportCloseError("out.txt"); }, FatalError, "log: File close error\n"},
      {[] { ReportSeekError("arc.zub"); }, FatalError, ""},
      {[] { ReportOutOfMemory(); }, MemoryError, "log: Not enough memory"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.code);
    EXPECT_EXIT(
        {
          RecordingHooks hooks;
          ScopedHooks scope(&hooks);
          hooks.echo = true;
          c.report();
          exit(100);
        },
        testing::ExitedWithCode(c.code), c.line);
  }
}

TEST(ErrorReportsDeathTest, OutOfMemoryIsShownEvenWhenTheRunIsNoLongerRunning) {
  EXPECT_EXIT(
      {
        RecordingHooks hooks;
        ScopedHooks scope(&hooks);
        hooks.echo = true;
        hooks.running = false;
        ReportOutOfMemory();
      },
      testing::ExitedWithCode(MemoryError), "log: Not enough memory");
}

// Terminate exits with the code it was given, even over a stronger recorded one,
// and the window is finished only after every unfinished output is gone.
TEST(TerminateDeathTest, ClosesFilesThenFinishesTheWindowThenExitsWithItsCode) {
  TempDir dir;
  ASSERT_TRUE(test::WriteFile(dir.Sys("input"), "in"));
  static std::string outSys;
  outSys = dir.Sys("out");
  std::string out = dir.Path("out"), input = dir.Path("input");
  EXPECT_EXIT(
      {
        RecordingHooks hooks;
        ScopedHooks scope(&hooks);
        hooks.onFinish = [](RecordingHooks*) {
          fprintf(stderr, "finish: output %s\n", test::Exists(outSys) ? "still there" : "gone");
        };
        DiskFile reading;
        reading.Open(input.c_str(), nullptr);
        DiskFile writing;
        writing.Create(out.c_str(), nullptr);
        writing.Write("partial", 7);
        SetExitCode(CrcError);
        Terminate(FatalError);
      },
      testing::ExitedWithCode(FatalError), "finish: output gone");
  EXPECT_FALSE(Exists(dir.Sys("out")));
  EXPECT_EQ("in", test::ReadFile(dir.Sys("input")));
}

TEST(UserBreak, NoCheckWithinTheFirst100Milliseconds) {
  RecordingHooks hooks;
  ScopedHooks scope(&hooks);
  ResetUserBreakClock();
  // Calls spread over some 40 ms: neither the cancel check nor the pump may run.
  uint32_t before = TickCount();
  CheckUserBreak();
  usleep(20000);
  CheckUserBreak();
  usleep(20000);
  CheckUserBreak();
  uint32_t after = TickCount();
  ResetUserBreakClock();
  if (after - before > 100) GTEST_SKIP() << "the machine paused for more than 100 ms";
  EXPECT_EQ(0, hooks.runningChecks);
  EXPECT_EQ(0, hooks.pumps);
}

// After the first 100 ms every call polls: a running run gets one event served
// per call, a cancelled one ends with 255 and loses its unfinished outputs.
TEST(UserBreakDeathTest, AfterTheFirst100MillisecondsEveryCallPolls) {
  TempDir dir;
  std::string out = dir.Path("out");
  EXPECT_EXIT(
      {
        RecordingHooks hooks;
        ScopedHooks scope(&hooks);
        DiskFile writing;
        writing.Create(out.c_str(), nullptr);
        ResetUserBreakClock();
        for (int i = 0; i < 1000 && hooks.pumps == 0; ++i) {
          CheckUserBreak();
          usleep(5000);
        }
        if (hooks.pumps != 1) exit(101);
        CheckUserBreak();
        CheckUserBreak();
        if (hooks.pumps != 3 || hooks.runningChecks != 3) exit(102);
        SetExitCode(CrcError);
        hooks.running = false;  // the user pressed Cancel
        CheckUserBreak();
        exit(103);
      },
      testing::ExitedWithCode(UserBreak), "");
  EXPECT_FALSE(Exists(dir.Sys("out")));
}

}  // namespace
