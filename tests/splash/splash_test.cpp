// Brimlo.exe as the setup package runs it: on the screen, one instance at a time, dragged with
// the mouse, and its close confirmation with the commands that end the installation. Every case
// observes the program from outside: its windows, the screen, its exit code and standard error,
// the box watcher and the recording taskkill stand-in.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "box_watcher.h"
#include "mouse_input.h"
#include "process_runner.h"
#include "screen_grab.h"
#include "shared_file.h"
#include "splash_run.h"
#include "recording_taskkill.h"
#include "text_utf8.h"

namespace {

const DWORD kShowWaitMs = 30000;
const DWORD kExitWaitMs = 30000;

// Colours of the committed pictures (setup/splash/make_pictures.py).
const uint32_t kBand = 0x16324F;    // title band of the background
const uint32_t kBody = 0xF4F6F9;    // the rest of the background
const uint32_t kTrack = 0xDDE3EA;   // progress track
const uint32_t kRunner = 0x2A7FD4;  // the block that runs along it
// Where the progress animation lies in the window, and a row through its middle.
const RECT kProgress = {80, 322, 80 + 421, 322 + 20};
const int kProgressMiddle = 332;

std::string Hex(uint32_t rgb) {
  char text[16];
  wsprintfA(text, "%06X", rgb);
  return text;
}

// The runner's pixels along the middle row of the progress picture, as a string of marks.
std::string ProgressRow(const ScreenGrab& grab) {
  std::string row;
  for (int x = kProgress.left; x < kProgress.right; ++x) {
    uint32_t p = grab.At(x, kProgressMiddle);
    row += p == kRunner ? 'R' : p == kTrack ? '-' : '?';
  }
  return row;
}

// Standard error of a start, without the line end the C runtime wrote in its text mode.
std::string WithoutLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Starts `name` from the folder and waits for its splash window to show.
void StartShown(const SplashFolder& folder, const wchar_t* name, ChildProcess* splash,
                HWND* window, bool captureStderr = false) {
  std::string error;
  ASSERT_TRUE(StartInFolder(folder, name, {}, splash, &error, captureStderr)) << error;
  *window = WaitForSplashWindow(splash->Pid(), kShowWaitMs);
  ASSERT_NE(*window, nullptr);
}

TEST(Splash, ShowsItsPicturesAndTheAnimationMoves) {
  SplashFolder folder;
  ASSERT_TRUE(folder.AddProgram(L"Brimlo.exe", L"Brimlo.exe"));
  ChildProcess splash;
  HWND window = nullptr;
  ASSERT_NO_FATAL_FAILURE(StartShown(folder, L"Brimlo.exe", &splash, &window));
  RECT rect = WindowRect(window);
  ASSERT_EQ(rect.right - rect.left, kSplashWidth);
  ASSERT_EQ(rect.bottom - rect.top, kSplashHeight);
  // Shown is not yet painted: wait for the background and the first frame of the animation.
  ScreenGrab first;
  WaitUntil(
      [&] {
        first = GrabScreen(rect);
        return first.At(300, 30) == kBand && ProgressRow(first).find('?') == std::string::npos;
      },
      kShowWaitMs);
  first.SaveBmp(L"splash_first.bmp");
  struct Spot {
    int x, y;
    uint32_t rgb;
    const char* what;
  } const spots[] = {
      {300, 30, kBand, "title band"},
      {520, 50, kBand, "title band right of the close button"},
      {288, 200, kBody, "body"},
      {40, 370, kBody, "body, lower left"},
      {560, 300, kBody, "body, right"},
      {kProgress.left, kProgress.top + 5, kTrack, "progress track, first column"},
      {kProgress.right - 1, kProgress.bottom - 5, kTrack, "progress track, last column"},
  };
  for (const Spot& s : spots) {
    uint32_t seen = first.At(s.x, s.y);
    if (s.rgb == kTrack && seen == kRunner) continue;  // the runner may be passing over it
    EXPECT_EQ(Hex(seen), Hex(s.rgb)) << s.what << " at " << s.x << "," << s.y;
  }
  std::string before = ProgressRow(first);
  EXPECT_EQ(before.find('?'), std::string::npos) << before;

  // A moment later the runner stands elsewhere, and nothing else has changed.
  ScreenGrab later;
  std::string after;
  bool moved = WaitUntil(
      [&] {
        later = GrabScreen(rect);
        after = ProgressRow(later);
        return after != before;
      },
      5000);
  later.SaveBmp(L"splash_later.bmp");
  EXPECT_TRUE(moved) << before;
  EXPECT_EQ(after.find('?'), std::string::npos) << after;
  int changedOutside = 0;
  for (int y = 0; y < first.height; ++y) {
    for (int x = 0; x < first.width; ++x) {
      bool inProgress = x >= kProgress.left && x < kProgress.right && y >= kProgress.top &&
                        y < kProgress.bottom;
      if (!inProgress && first.At(x, y) != later.At(x, y)) ++changedOutside;
    }
  }
  EXPECT_EQ(changedOutside, 0);
}

TEST(Splash, OneInstancePerProgramName) {
  SplashFolder folder;
  ASSERT_TRUE(folder.AddProgram(L"Brimlo.exe", L"Brimlo.exe"));
  ASSERT_TRUE(folder.AddProgram(L"Brimlo.exe", L"Brimlo_copy.exe"));
  std::string error;

  ChildProcess first;
  HWND firstWindow = nullptr;
  ASSERT_NO_FATAL_FAILURE(StartShown(folder, L"Brimlo.exe", &first, &firstWindow));

  // Another file name is another server name: the copy runs beside the first and, shown later
  // at the same place, covers it.
  ChildProcess copy;
  HWND copyWindow = nullptr;
  ASSERT_NO_FATAL_FAILURE(StartShown(folder, L"Brimlo_copy.exe", &copy, &copyWindow, true));
  EXPECT_FALSE(first.WaitExit(0).has_value());
  EXPECT_TRUE(WaitUntil([&] { return IsAbove(copyWindow, firstWindow); }, 5000));
  EXPECT_EQ(VisibleSplashWindows().size(), 2u);

  // A second start under the first one's name: no window, a line on standard error, exit 0,
  // and the first window comes to the front.
  ChildProcess second;
  ASSERT_TRUE(StartInFolder(folder, L"Brimlo.exe", {}, &second, &error, true)) << error;
  size_t mostWindows = 0;
  std::optional<DWORD> secondExit;
  WaitUntil(
      [&] {
        mostWindows = std::max(mostWindows, VisibleSplashWindows().size());
        secondExit = second.WaitExit(0);
        return secondExit.has_value();
      },
      kExitWaitMs);
  EXPECT_EQ(secondExit, std::optional<DWORD>(0));
  EXPECT_EQ(mostWindows, 2u);
  EXPECT_EQ(WithoutLineEnd(second.Output()), "Brimlo.exe already running.");
  EXPECT_TRUE(WaitUntil([&] { return IsAbove(firstWindow, copyWindow); }, 5000))
      << "the first splash was not raised";
  EXPECT_TRUE(WaitUntil([&] { return GetForegroundWindow() == firstWindow; }, 5000))
      << "the first splash was not activated";
  EXPECT_TRUE(IsWindowVisible(firstWindow));
  EXPECT_FALSE(first.WaitExit(0).has_value());
  EXPECT_FALSE(copy.WaitExit(0).has_value());

  // The first instance dies without cleaning up: the next start becomes the server, and the
  // one after it finds that one.
  ASSERT_TRUE(first.Kill());
  ChildProcess next;
  ASSERT_TRUE(StartInFolder(folder, L"Brimlo.exe", {}, &next, &error, true)) << error;
  HWND nextWindow = WaitForSplashWindow(next.Pid(), kShowWaitMs);
  ASSERT_NE(nextWindow, nullptr);
  ChildProcess probe;
  ASSERT_TRUE(StartInFolder(folder, L"Brimlo.exe", {}, &probe, &error, true)) << error;
  EXPECT_EQ(probe.WaitExit(kExitWaitMs), std::optional<DWORD>(0));
  EXPECT_EQ(WithoutLineEnd(probe.Output()), "Brimlo.exe already running.");
  EXPECT_FALSE(next.WaitExit(0).has_value());
  EXPECT_EQ(WithoutLineEnd(next.Output(0)), "");
  EXPECT_EQ(WithoutLineEnd(copy.Output(0)), "");
}

TEST(Splash, LeftButtonDragsTheWindowRightButtonDoesNot) {
  SplashFolder folder;
  ASSERT_TRUE(folder.AddProgram(L"Brimlo.exe", L"Brimlo.exe"));
  ChildProcess splash;
  HWND window = nullptr;
  ASSERT_NO_FATAL_FAILURE(StartShown(folder, L"Brimlo.exe", &splash, &window));
  Sleep(500);

  struct Case {
    MouseButton button;
    POINT grip;    // where on the window the drag starts
    POINT travel;  // how far the cursor goes
    bool moves;
    const char* what;
  } const cases[] = {
      {MouseButton::kLeft, {300, 200}, {60, 40}, true, "left, on the body"},
      {MouseButton::kLeft, {200, 30}, {-90, 55}, true, "left, on the title band, up and left"},
      {MouseButton::kRight, {300, 200}, {70, 45}, false, "right"},
      {MouseButton::kLeft, {250, 331}, {35, -25}, true, "left, on the progress animation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RECT before = WindowRect(window);
    POINT from = {before.left + c.grip.x, before.top + c.grip.y};
    POINT to = {from.x + c.travel.x, from.y + c.travel.y};
    POINT pressed = {}, released = {};
    ASSERT_TRUE(Drag(c.button, from, to, &pressed, &released));
    LONG dx = c.moves ? released.x - pressed.x : 0;
    LONG dy = c.moves ? released.y - pressed.y : 0;
    EXPECT_TRUE(WaitUntil(
        [&] {
          RECT now = WindowRect(window);
          return now.left == before.left + dx && now.top == before.top + dy;
        },
        3000));
    Sleep(300);  // nothing more follows later either
    RECT after = WindowRect(window);
    EXPECT_EQ(after.left, before.left + dx);
    EXPECT_EQ(after.top, before.top + dy);
    EXPECT_EQ(after.right - after.left, kSplashWidth);
  }
}

TEST(Splash, CloseConfirmationEndsTheInstallationOnlyOnYes) {
  SplashFolder folder;
  ASSERT_TRUE(folder.AddProgram(L"Brimlo.exe", L"Brimlo.exe"));
  // Programs named like those the commands run, planted in the splash's own folder, which is
  // also its working folder, as an extraction folder may hold them: the commands run the
  // system's own, and a plant that is started leaves a mark beside itself.
  const wchar_t* const planted[] = {L"cmd.exe", L"taskkill.exe"};
  for (const wchar_t* name : planted) ASSERT_TRUE(folder.AddProgram(L"planted.exe", name));
  ASSERT_TRUE(folder.AddProgram(L"boxdemo.exe", L"Install.exe"));
  ASSERT_TRUE(folder.AddProgram(L"boxdemo.exe", L"QuelinNorvex_setup_2.1.exe"));
  ASSERT_TRUE(folder.AddProgram(L"boxdemo.exe", L"Bystander.exe"));
  const std::wstring record = folder.File(L"taskkill.txt");
  std::string error;

  ChildProcess installer, setupPackage, bystander;
  ASSERT_TRUE(StartInFolder(folder, L"Install.exe", {L"hang"}, &installer, &error)) << error;
  ASSERT_TRUE(StartInFolder(folder, L"QuelinNorvex_setup_2.1.exe", {L"hang"}, &setupPackage, &error))
      << error;
  ASSERT_TRUE(StartInFolder(folder, L"Bystander.exe", {L"hang"}, &bystander, &error)) << error;
  ChildProcess splash;
  ASSERT_TRUE(StartInFolder(folder, L"Brimlo.exe", {}, &splash, &error, false,
                            {{L"TASKKILL_DOUBLE_RECORD", record}}))
      << error;
  HWND window = WaitForSplashWindow(splash.Pid(), kShowWaitMs);
  ASSERT_NE(window, nullptr);
  Sleep(500);

  BoxWatchOptions options;
  options.answers = {IDNO, IDYES};
  BoxWatcher watcher(splash.Pid(), options);
  RECT rect = WindowRect(window);
  const POINT closeButton = {rect.left + 525 + 15, rect.top + 10 + 17};

  // No: the question goes away and everything runs on.
  ASSERT_TRUE(Click(closeButton));
  ASSERT_TRUE(watcher.WaitForBoxes(1, 15000));
  {
    BoxRecord box = watcher.Boxes()[0];
    EXPECT_EQ(box.CaptionUtf8(), u8"警告：");
    EXPECT_EQ(box.TextUtf8(), u8"退出将导致安装失败，点击否继续安装。");
    EXPECT_EQ(box.owner, window);
    EXPECT_TRUE(box.HasButton(IDYES));
    EXPECT_TRUE(box.HasButton(IDNO));
    EXPECT_FALSE(box.HasButton(IDCANCEL));
  }
  EXPECT_TRUE(WaitUntil([&] { return watcher.Boxes()[0].answered == IDNO; }, 5000));
  // Until the box has gone the splash is disabled, and a click on it would be lost.
  EXPECT_TRUE(WaitUntil(
      [&] { return !IsWindow(watcher.Boxes()[0].hwnd) && IsWindowEnabled(window); }, 5000));
  EXPECT_FALSE(splash.WaitExit(2000).has_value());
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_FALSE(installer.WaitExit(0).has_value());
  EXPECT_FALSE(setupPackage.WaitExit(0).has_value());
  EXPECT_EQ(ReadSharedFile(record), "");

  // Yes: both commands run, the splash exits with 0, the installer and the setup package end.
  ASSERT_TRUE(Click(closeButton));
  ASSERT_TRUE(watcher.WaitForBoxes(2, 15000));
  EXPECT_EQ(watcher.Boxes()[1].CaptionUtf8(), u8"警告：");
  EXPECT_EQ(splash.WaitExit(kExitWaitMs), std::optional<DWORD>(0));
  EXPECT_TRUE(installer.WaitExit(kExitWaitMs).has_value());
  EXPECT_TRUE(setupPackage.WaitExit(kExitWaitMs).has_value());
  std::string lines;
  WaitUntil(
      [&] {
        lines = ReadSharedFile(record);
        return std::count(lines.begin(), lines.end(), '\n') >= 2;
      },
      kExitWaitMs);
  EXPECT_NE(lines.find("args=/F /IM Install.exe killed=Install.exe:" +
                       std::to_string(installer.Pid()) + "\n"),
            std::string::npos)
      << lines;
  EXPECT_NE(lines.find("args=/F /IM QuelinNorvex_setup* killed=QuelinNorvex_setup_2.1.exe:" +
                       std::to_string(setupPackage.Pid()) + "\n"),
            std::string::npos)
      << lines;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2) << lines;
  EXPECT_FALSE(bystander.WaitExit(500).has_value());
  for (const wchar_t* name : planted) {
    std::wstring mark = folder.File(std::wstring(name) + L".ran");
    EXPECT_EQ(GetFileAttributesW(mark.c_str()), INVALID_FILE_ATTRIBUTES)
        << "started: " << ToUtf8(name) << ": " << ReadSharedFile(mark);
  }
}

}  // namespace
