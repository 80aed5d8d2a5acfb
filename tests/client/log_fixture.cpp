/*
 * Points the log file's seams at fakes that read this file's globals for folder lookup and local
 * time. SetUp makes the log folder and installs the folder fake, and UseFixedTime installs the
 * clock fake. TearDown restores the seams and empties the recorded log path under g_logLock.
 */
#include "log_fixture.h"

#include "log_file.h"

namespace {

std::wstring g_fakeAppData;
SYSTEMTIME g_fixedTime;
// Copy of the seams taken when this file's statics are set up; TearDown restores it.
const LogFileSeams g_realSeams = g_logFileSeams;

BOOL FakeAppDataFolder(wchar_t* folder) {
  if (g_fakeAppData.empty()) return FALSE;
  // Copies at most MAX_PATH - 1 characters plus a terminator, so the caller's buffer must hold
  // MAX_PATH.
  lstrcpynW(folder, g_fakeAppData.c_str(), MAX_PATH);
  return TRUE;
}

void WINAPI FixedLocalTime(SYSTEMTIME* time) { *time = g_fixedTime; }

}  // namespace

void LogFileTest::SetUp() {
  ASSERT_TRUE(MakeFolders(LogFolder()));
  SetAppDataFolder(AppData());
}

void LogFileTest::TearDown() {
  g_logFileSeams = g_realSeams;
  AcquireSRWLockExclusive(&g_logLock);
  g_logFilePath[0] = 0;
  ReleaseSRWLockExclusive(&g_logLock);
}

void LogFileTest::SetAppDataFolder(const std::wstring& folder) {
  g_fakeAppData = folder;
  g_logFileSeams.getAppDataFolder = FakeAppDataFolder;
}

void LogFileTest::UseFixedTime(WORD year, WORD month, WORD day, WORD hour, WORD minute,
                               WORD second, WORD millisecond) {
  g_fixedTime = SYSTEMTIME{};
  g_fixedTime.wYear = year;
  g_fixedTime.wMonth = month;
  g_fixedTime.wDay = day;
  g_fixedTime.wHour = hour;
  g_fixedTime.wMinute = minute;
  g_fixedTime.wSecond = second;
  g_fixedTime.wMilliseconds = millisecond;
  g_logFileSeams.getLocalTime = FixedLocalTime;
}

std::wstring LogFileTest::CurrentLogPath() const {
  AcquireSRWLockShared(&g_logLock);
  std::wstring path = g_logFilePath;
  ReleaseSRWLockShared(&g_logLock);
  return path;
}
