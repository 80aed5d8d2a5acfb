// A minute of the cursor-push channel at its full rate with a new picture every time: the
// process's GDI and USER objects stay where they were. Under Wine, whose GetGuiResources
// reports nothing, GDI objects are counted by filling the GDI handle table (a leaked cursor
// holds two bitmaps there), and the cursors that were replaced are checked one by one.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <set>

#include "channel_fixture.h"
#include "channels/arrow_push_channel.h"
#include "channels/arrow_push_proc.h"
#include "channels/pushed_cursor.h"
#include "channels/side_channel.h"

namespace {

class CursorLeakTest : public ChannelTest {};

TEST_F(CursorLeakTest, AMinuteOfChangingPicturesLeavesTheObjectCountsFlat) {
  const DWORD kRunMs = 60000;
  ASSERT_NO_FATAL_FAILURE(StartHost({L"--cursor-reply", L"changing:32x32"}));
  CursorWindow window;
  ASSERT_TRUE(StartSideChannelThread(&g_arrowPushChannel, ArrowPushProc));
  ASSERT_TRUE(WaitUntil([] { return g_pushedCursor != nullptr; }, 20000));
  Sleep(2000);

  const DWORD userBefore = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
  const long gdiBefore = GdiObjectsInUse();
  std::set<HCURSOR> seen;
  DWORD start = GetTickCount();
  long gdiHighest = gdiBefore;
  while (GetTickCount() - start < kRunMs) {
    HCURSOR current = g_pushedCursor;
    seen.insert(current);
    Sleep(5);
    if ((GetTickCount() - start) % 5000 < 5) {
      long gdi = GdiObjectsInUse();
      if (gdi > gdiHighest) gdiHighest = gdi;
    }
  }
  const size_t requests = host_.Lines("cursor-request").size();
  StopSideChannels();
  window.Sync();
  const long gdiAfter = GdiObjectsInUse();

  // At its full rate a request goes every 15 ms and the exchange, a new cursor for each: some
  // 3000 in the minute on a loaded machine. A channel that paused a second, or waited out a
  // reply wait, would ask a few dozen times; a few hundred cursors already show a leak of two
  // objects each against the margins below.
  EXPECT_GE(requests, kRunMs / 100) << "the channel did not run at its rate";
  EXPECT_GE(seen.size(), kRunMs / 200) << "too few cursors were made to show anything";
  // The last cursor stays, as the window's; a few objects of the window's own come and go.
  EXPECT_LE(gdiAfter, gdiBefore + 4) << "GDI objects grew over the run";
  // Cursors made while the window's thread is held up wait for it to put them in place, two
  // objects each, a few dozen on a loaded machine. Cursors kept until the channel stops would
  // pile up two objects for every cursor of the run: at the sample of the run's last 5 s, some
  // twenty times this margin of five seconds' cursors.
  const long pileMargin = std::max<long>(16, static_cast<long>(seen.size() / 12));
  EXPECT_LE(gdiHighest, gdiBefore + pileMargin) << "GDI objects piled up during the run";
  size_t alive = 0;
  for (HCURSOR cursor : seen) {
    if (cursor != g_pushedCursor && CursorAlive(cursor)) ++alive;
  }
  EXPECT_EQ(alive, 0u) << "replaced cursors were never destroyed";
  if (userBefore != 0) {
    EXPECT_LE(GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS), userBefore + 2);
  }
  std::cout << "cursor run: " << requests << " requests, " << seen.size()
            << " cursors seen, GDI objects " << gdiBefore << " -> " << gdiAfter << " (highest "
            << gdiHighest << ")\n";
  DestroyCursor(g_pushedCursor);
  g_pushedCursor = nullptr;
}

}  // namespace
