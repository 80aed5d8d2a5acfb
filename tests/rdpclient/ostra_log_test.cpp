// The client's log beside the program: one file per calendar month, each line ending with
// exactly one CR LF, a text too long for the line cut but never the line's end.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "data_paths.h"
#include "ostra_log.h"
#include "test_folder.h"

namespace {

// The clock the log reads while a test runs: SetUp puts FixedLocalTime in g_logLocalTime, so each
// WriteLog stamps whatever g_now holds at that call.
SYSTEMTIME g_now;
void WINAPI FixedLocalTime(SYSTEMTIME* time) { *time = g_now; }

SYSTEMTIME At(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second) {
  SYSTEMTIME time = {};
  time.wYear = year;
  time.wMonth = month;
  time.wDay = day;
  time.wHour = hour;
  time.wMinute = minute;
  time.wSecond = second;
  return time;
}

// The log files these tests write beside the test program, removed before and after.
class OstraLogTest : public ::testing::Test {
 protected:
  // Old files are removed before the clock is swapped, so each Read sees only this test's lines.
  void SetUp() override {
    char folder[OSTRA_PATH_SIZE];
    GetModuleDir(folder);
    folder_ = Widen(folder);
    ASSERT_FALSE(folder_.empty());
    RemoveFiles();
    g_logLocalTime = FixedLocalTime;
  }
  void TearDown() override {
    g_logLocalTime = GetLocalTime;
    RemoveFiles();
  }
  void RemoveFiles() {
    for (const wchar_t* name : kFiles) DeleteFileW(JoinPath(folder_, name).c_str());
  }
  std::string Read(const wchar_t* name) { return ReadWholeFile(JoinPath(folder_, name)); }

  // One name per month the tests stamp: year in four digits, then month in two.
  static constexpr const wchar_t* kFiles[] = {L"Norvex_203112.log", L"Norvex_203201.log",
                                              L"Norvex_203102.log"};
  std::wstring folder_;
};

TEST_F(OstraLogTest, EachMonthHasItsOwnFile) {
  g_now = At(2031, 12, 31, 23, 59, 59);
  WriteLog("OnClose---START");
  WriteLog("OnClose---END");
  // One second later both year and month change, so this line opens a new file instead of joining
  // December's.
  g_now = At(2032, 1, 1, 0, 0, 0);
  WriteLog("OnConnectedMstscax1---START");
  g_now = At(2031, 2, 3, 4, 5, 6);
  // An empty text still gets its stamp, the blank after it and CR LF.
  WriteLog("");

  EXPECT_EQ(Read(L"Norvex_203112.log"),
            "[2031-12-31 23:59:59] OnClose---START\r\n[2031-12-31 23:59:59] OnClose---END\r\n");
  EXPECT_EQ(Read(L"Norvex_203201.log"), "[2032-01-01 00:00:00] OnConnectedMstscax1---START\r\n");
  EXPECT_EQ(Read(L"Norvex_203102.log"), "[2031-02-03 04:05:06] \r\n");
}

TEST_F(OstraLogTest, OverLongTextIsCutAndTheLineStillEnds) {
  g_now = At(2031, 12, 1, 8, 0, 0);
  WriteLog(std::string(5000, 'x').c_str());
  WriteLog("after");
  std::string log = Read(L"Norvex_203112.log");
  const std::string prefix = "[2031-12-01 08:00:00] ";
  const std::string second = prefix + "after\r\n";
  ASSERT_GT(log.size(), second.size());
  // The 5000 x's exceed LOG_LINE_SIZE, so everything before the second line is the cut first line.
  std::string first = log.substr(0, log.size() - second.size());
  EXPECT_EQ(log.substr(first.size()), second);
  EXPECT_EQ(first.size(), static_cast<size_t>(LOG_LINE_SIZE - 1));
  // The x's give up room for the prefix and the two-character CR LF, so the cut falls inside the
  // text, never on the line's end.
  EXPECT_EQ(first, prefix + std::string(LOG_LINE_SIZE - 1 - prefix.size() - 2, 'x') + "\r\n");
}

}  // namespace
