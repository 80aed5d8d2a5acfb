/*
 * Tests the log file writer, with the clock and the roaming data folder set through UseFixedTime
 * and SetAppDataFolder. InitLogFile picks a file under the data folder, named after the start
 * minute. OnLogMessage and WriteLogFile then prefix each line with a millisecond timestamp, cut it
 * at LOG_LINE_MAX_CHARS and end it with CRLF. The tests also check that lines still reach the
 * debugger output when no file can be opened, that many threads never interleave their lines, and
 * that logging works before InitLogFile has run.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "debug_output.h"
#include "log_file.h"
#include "log_fixture.h"
#include "test_folder.h"

namespace {

// This is the prefix for 2024-3-7 at 9:05:06.007, with no leading zeros and a dot before the
// message.
const char kFixedLineTime[] = "2024-3-7-9.5.6.7.";  // 17 characters

std::string Repeat(char c, size_t n) { return std::string(n, c); }

TEST_F(LogFileTest, TimeTextsHaveNoLeadingZeros) {
  struct Case {
    WORD year, month, day, hour, minute, second, ms;
    const char* fileTime;
    const char* lineTime;
  } cases[] = {
      {2024, 3, 7, 9, 5, 6, 7, "2024-3-7-9.5", "2024-3-7-9.5.6.7"},
      {2024, 12, 31, 23, 59, 59, 999, "2024-12-31-23.59", "2024-12-31-23.59.59.999"},
      {2025, 1, 1, 0, 0, 0, 0, "2025-1-1-0.0", "2025-1-1-0.0.0.0"},
  };
  // Both formatters return heap strings that the caller frees. The file form stops at the minute,
  // and the line form goes on to seconds and milliseconds.
  for (const Case& c : cases) {
    UseFixedTime(c.year, c.month, c.day, c.hour, c.minute, c.second, c.ms);
    char* fileTime = FormatFileTimestamp();
    char* lineTime = FormatLogTimestamp();
    ASSERT_NE(fileTime, nullptr);
    ASSERT_NE(lineTime, nullptr);
    EXPECT_STREQ(fileTime, c.fileTime);
    EXPECT_STREQ(lineTime, c.lineTime);
    free(fileTime);
    free(lineTime);
  }
}

TEST_F(LogFileTest, FileIsNamedAfterTheStartMinuteAndSharedWithinIt) {
  UseFixedTime(2024, 3, 7, 9, 5, 6, 7);
  ASSERT_EQ(InitLogFile(), 1);
  // The name carries the time only up to the minute, so every start within 9:05 maps to this one
  // path.
  std::wstring first = JoinPath(LogFolder(), L"DKestrio.2024-3-7-9.5.log");
  EXPECT_EQ(CurrentLogPath(), first);
  OnLogMessage("first start\n");

  // A second start in the same minute appends to the same file.
  UseFixedTime(2024, 3, 7, 9, 5, 59, 999);
  ASSERT_EQ(InitLogFile(), 1);
  EXPECT_EQ(CurrentLogPath(), first);
  OnLogMessage("second start\n");
  EXPECT_EQ(ReadWholeFile(first),
            "2024-3-7-9.5.6.7.first start\r\n2024-3-7-9.5.59.999.second start\r\n");

  // The next minute starts a new one.
  UseFixedTime(2024, 3, 7, 9, 6, 0, 0);
  ASSERT_EQ(InitLogFile(), 1);
  EXPECT_EQ(CurrentLogPath(), JoinPath(LogFolder(), L"DKestrio.2024-3-7-9.6.log"));
}

TEST_F(LogFileTest, MessageArgumentsAreFormattedAndTextIsWrittenLiterally) {
  UseFixedTime(2024, 3, 7, 9, 5, 6, 7);
  ASSERT_EQ(InitLogFile(), 1);
  // Arguments are expanded only from OnLogMessage's own format. The second call shows that percent
  // signs inside an argument reach the file as written.
  OnLogMessage("recv failed: %d, frame %d\n", -10054, 1234567);
  OnLogMessage("%s", "server said 100% %s %n %d\n");
  // Text handed straight to the file is never read as a format.
  WriteLogFile("sent 50% of %s then %n\n");
  EXPECT_EQ(CurrentLogContents(),
            "2024-3-7-9.5.6.7.recv failed: -10054, frame 1234567\r\n"
            "2024-3-7-9.5.6.7.server said 100% %s %n %d\r\n"
            "2024-3-7-9.5.6.7.sent 50% of %s then %n\r\n");
}

TEST_F(LogFileTest, LongLinesAreCutAtTheLineLimitKeepingTheirNewline) {
  UseFixedTime(2024, 3, 7, 9, 5, 6, 7);
  const size_t prefix = sizeof kFixedLineTime - 1;
  // Lengths of "<time>.<message>" including the message's newline.
  const size_t lineLengths[] = {LOG_LINE_MAX_CHARS - 1, LOG_LINE_MAX_CHARS,
                                LOG_LINE_MAX_CHARS + 1, 5000};
  for (size_t lineLength : lineLengths) {
    SCOPED_TRACE(lineLength);
    // Each length gets a fresh folder, so the file holds only this round's three lines.
    TestFolder scratch;
    SetAppDataFolder(scratch.Path());
    ASSERT_TRUE(MakeFolders(JoinPath(scratch.Path(), L"QuelinPcClient")));
    ASSERT_EQ(InitLogFile(), 1);

    // Prefix plus message comes to exactly lineLength. For example, with 5000 the message is 5000
    // - 17 - 1 = 4982 x's plus the newline.
    std::string message = Repeat('x', lineLength - prefix - 1) + "\n";
    OnLogMessage("%s", message.c_str());
    WriteLogFile(message.c_str());
    OnLogMessage("next %d\n", 2);

    // A longer line keeps LOG_LINE_MAX_CHARS characters, counting its newline, which is then
    // written as CRLF. A shorter line passes whole.
    size_t kept = std::min(lineLength, static_cast<size_t>(LOG_LINE_MAX_CHARS));
    std::string cut = kFixedLineTime + Repeat('x', kept - prefix - 1) + "\r\n";
    EXPECT_EQ(CurrentLogContents(), cut + cut + kFixedLineTime + "next 2\r\n");
  }
}

TEST_F(LogFileTest, CutLineWithoutNewlineStaysWithoutOne) {
  UseFixedTime(2024, 3, 7, 9, 5, 6, 7);
  ASSERT_EQ(InitLogFile(), 1);
  // These 2000 characters have no newline, so the cut line gets no CRLF either.
  std::string message = Repeat('y', 2000);
  WriteLogFile(message.c_str());
  EXPECT_EQ(CurrentLogContents(),
            kFixedLineTime + Repeat('y', LOG_LINE_MAX_CHARS - (sizeof kFixedLineTime - 1)));
}

TEST_F(LogFileTest, ChineseAndLongRoamingFolderStillGetsTheLog) {
  // Far past the 127 characters a narrow fixed-size path would hold, and not
  // representable in most ANSI code pages.
  std::wstring appData = JoinPath(folder_.Path(), L"漫游数据");
  while (appData.size() < 200) appData = JoinPath(appData, L"云电脑客户端的漫游应用数据文件夹");
  // The folder plus the 41-character tail must fit, so only the wide characters and the length are
  // under test, not the path limit.
  ASSERT_LT(appData.size() + 41, static_cast<size_t>(MAX_PATH));
  std::wstring logFolder = JoinPath(appData, L"QuelinPcClient");
  ASSERT_TRUE(MakeFolders(logFolder));
  SetAppDataFolder(appData);
  UseFixedTime(2024, 3, 7, 9, 5, 6, 7);

  ASSERT_EQ(InitLogFile(), 1);
  std::wstring expected = JoinPath(logFolder, L"DKestrio.2024-3-7-9.5.log");
  EXPECT_EQ(CurrentLogPath(), expected);
  OnLogMessage("decoder %d ready\n", 1);
  EXPECT_EQ(ReadWholeFile(expected), "2024-3-7-9.5.6.7.decoder 1 ready\r\n");
}

TEST_F(LogFileTest, PathThatWouldNotFitLeavesTheLogToTheDebuggerOutput) {
  UseFixedTime(2024, 3, 7, 9, 5, 6, 7);
  // "\QuelinPcClient\DKestrio.2024-3-7-9.5.log" is 41 characters.
  struct Case {
    size_t folderLength;
    int result;
  } cases[] = {{MAX_PATH - 1 - 41, 1}, {MAX_PATH - 41, 0}, {MAX_PATH - 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folderLength);
    // The drive prefix counts toward folderLength, so the repeated part is three shorter.
    std::wstring folder = L"C:\\" + std::wstring(c.folderLength - 3, L'd');
    SetAppDataFolder(folder);
    EXPECT_EQ(InitLogFile(), c.result);
    if (c.result == 1) {
      EXPECT_EQ(CurrentLogPath(), folder + L"\\QuelinPcClient\\DKestrio.2024-3-7-9.5.log");
    } else {
      EXPECT_EQ(CurrentLogPath(), L"");
    }
    DebugOutputCapture debugger;
    OnLogMessage("still logging %d\n", 3);
    // Whether or not a file was opened, each message also goes to the debugger output exactly
    // once.
    EXPECT_EQ(debugger.Count("still logging 3\n"), 1u);
  }
}

TEST_F(LogFileTest, UnknownRoamingFolderFailsAndLoggingGoesOn) {
  ASSERT_EQ(InitLogFile(), 1);
  std::wstring earlier = CurrentLogPath();
  SetAppDataFolder(L"");
  // An empty folder makes InitLogFile fail and clears the current path. The final check shows that
  // later lines do not return to the earlier file.
  EXPECT_EQ(InitLogFile(), 0);
  EXPECT_EQ(CurrentLogPath(), L"");
  DebugOutputCapture debugger;
  OnLogMessage("nowhere to write %d\n", 4);
  EXPECT_EQ(debugger.Count("nowhere to write 4\n"), 1u);
  EXPECT_EQ(ReadWholeFile(earlier).find("nowhere to write"), std::string::npos)
      << "a line reached the earlier file";
}

TEST_F(LogFileTest, MissingDataFolderLosesLinesAndIsNotCreated) {
  // InitLogFile still succeeds here. The later write then fails, and the logger does not create
  // the folder.
  RemoveTree(LogFolder());
  ASSERT_EQ(InitLogFile(), 1);
  DebugOutputCapture debugger;
  OnLogMessage("lost %d\n", 5);
  EXPECT_FALSE(FolderExists(LogFolder()));
  EXPECT_EQ(debugger.Count("lost 5\n"), 1u) << "the debugger output has it still";
}

TEST_F(LogFileTest, LinesFromManyThreadsStayWholeAndNoneIsLost) {
  ASSERT_EQ(InitLogFile(), 1);
  // Each line is about 200 characters, so a write split between threads would show up as a broken
  // line.
  const int kThreads = 8;
  const int kLines = 400;
  const std::string padding = Repeat('p', 180);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &padding] {
      for (int i = 0; i < kLines; ++i) OnLogMessage("thread %d line %d %s\n", t, i, padding.c_str());
    });
  }
  for (std::thread& thread : threads) thread.join();

  std::string contents = CurrentLogContents();
  // Groups 1 to 7 are the time fields, 8 is the thread, 9 is the line number and 10 is the
  // padding.
  const std::regex line("(\\d+)-(\\d+)-(\\d+)-(\\d+)\\.(\\d+)\\.(\\d+)\\.(\\d+)\\.thread (\\d+) line "
                        "(\\d+) (p+)");
  std::set<std::pair<int, int>> seen;
  size_t start = 0;
  int lineCount = 0;
  // Every line must match the whole pattern with its full padding. All 3200 (thread, line) pairs
  // must appear, so no line was merged or dropped.
  while (start < contents.size()) {
    size_t end = contents.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << "last line not ended";
    std::string text = contents.substr(start, end - start);
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(text, parts, line)) << "line " << lineCount << ": " << text;
    EXPECT_EQ(parts[10].str(), padding);
    seen.insert({std::stoi(parts[8].str()), std::stoi(parts[9].str())});
    ++lineCount;
    start = end + 2;
  }
  EXPECT_EQ(lineCount, kThreads * kLines);
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
}

// Runs `log` on a thread of its own and ends the process with 3 when it does not come back:
// a log lock that was never made usable blocks its first caller for good.
DWORD WINAPI RunLogWork(void* work) {
  reinterpret_cast<void (*)()>(work)();
  return 0;
}

void LogOrExit(void (*log)()) {
  HANDLE thread = CreateThread(nullptr, 0, RunLogWork, reinterpret_cast<void*>(log), 0, nullptr);
  if (thread == nullptr) _exit(4);
  // Code 4 marks a thread that could not be created, and ten seconds is how long a log call may
  // take before it counts as hung.
  if (WaitForSingleObject(thread, 10000) != WAIT_OBJECT_0) _exit(3);
  CloseHandle(thread);
}

// Installed through g_logFileSeams as the data-folder lookup, this reports failure, so InitLogFile
// finds no folder.
BOOL NoFolder(wchar_t*) { return FALSE; }

// Each _exit code names the step that failed, and exit(0) is the only outcome the death test
// accepts. The first two calls run while nothing has set up the log.
void LogBeforeAndAfterAFailedInit() {
  DebugOutputCapture debugger;
  LogOrExit([] { OnLogMessage("before InitLogFile %d\n", 1); });
  LogOrExit([] { WriteLogFile("before InitLogFile\n"); });
  g_logFileSeams.getAppDataFolder = NoFolder;
  if (InitLogFile() != 0) _exit(5);
  LogOrExit([] { OnLogMessage("after a failed InitLogFile %d\n", 2); });
  // The lines went nowhere but to the debugger output.
  if (debugger.Count("before InitLogFile 1\n") != 1) _exit(6);
  if (debugger.Count("after a failed InitLogFile 2\n") != 1) _exit(7);
  exit(0);
}

// A fresh process, as at program start: nothing has set up the log yet.
TEST(LogBeforeInitDeathTest, LoggingWorksBeforeAndWithoutInitLogFile) {
  // EXPECT_EXIT runs the body in a child process, so the log there starts as it does at program
  // start.
  EXPECT_EXIT(LogBeforeAndAfterAFailedInit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
