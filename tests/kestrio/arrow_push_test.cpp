// The cursor-push channel against the stream-host double, in this program, with a window in
// the streaming window's place: the cursor each pushed picture gives, the requests that fail
// and what the channel does then, bodies too long or too broken for it.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <memory>

#include "channel_fixture.h"
#include "channels/arrow_push_channel.h"
#include "channels/arrow_push_proc.h"
#include "channels/pushed_cursor.h"
#include "channels/side_channel.h"
#include "client_window.h"
#include "control_test_bytes.h"
#include "side_channel_packet.h"

namespace {

const size_t kGuard = 64;
const uint8_t kGuardByte = 0xee;

class ArrowPushTest : public ChannelTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ChannelTest::SetUp());
    window_.reset(new CursorWindow());
    ASSERT_NE(window_->Window(), nullptr);
    ForgetPushedCursorBody();
  }
  void TearDown() override {
    g_arrowPushRun = 0;
    ChannelTest::TearDown();
    if (g_arrowPushBuffer == buffer_.data()) g_arrowPushBuffer = nullptr;
    window_.reset();
    if (g_pushedCursor != nullptr) DestroyCursor(g_pushedCursor);
    g_pushedCursor = nullptr;
  }

  // Connects as the thread does, with a body buffer that has guard bytes behind it.
  void ConnectByHand() {
    buffer_.assign(ARROW_PUSH_BODY_CAPACITY + kGuard, kGuardByte);
    g_arrowPushBuffer = buffer_.data();
    g_arrowPushRun = 1;
    ASSERT_EQ(InitArrowPushEnet(g_arrowPushPort), 0);
    g_arrowPushConnected = 1;
  }

  // One request as the thread makes it; a body that arrived is made into the cursor, and the
  // window has handled what that posted to it.
  int RequestAndInstall() {
    uint8_t request[14];
    WriteCursorRequest(request);
    int result = RequestArrowPush(request, sizeof request);
    if (result == 0) MakeAndInstallPushedCursor(g_arrowPushBuffer, g_arrowPushLength);
    window_->Sync();
    return result;
  }

  bool GuardIntact() const {
    for (size_t i = ARROW_PUSH_BODY_CAPACITY; i < buffer_.size(); ++i) {
      if (buffer_[i] != kGuardByte) return false;
    }
    return true;
  }

  std::unique_ptr<CursorWindow> window_;
  std::vector<uint8_t> buffer_;
};

// The colour (0xRRGGBB) of the cursor's top-left pixel drawn over `background` (0xRRGGBB).
uint32_t DrawnOver(HCURSOR cursor, uint32_t background) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = 4;
  info.bmiHeader.biHeight = -4;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP target = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ previous = SelectObject(dc, target);
  uint32_t* pixels = static_cast<uint32_t*>(bits);
  for (int i = 0; i < 16; ++i) pixels[i] = background;
  DrawIconEx(dc, 0, 0, cursor, 0, 0, 0, nullptr, DI_NORMAL);
  GdiFlush();
  uint32_t drawn = pixels[0] & 0xffffff;
  SelectObject(dc, previous);
  DeleteDC(dc);
  DeleteObject(target);
  return drawn;
}

HCURSOR ClassCursor() {
  return reinterpret_cast<HCURSOR>(static_cast<LONG_PTR>(GetClassLongW(g_mainWnd, GCL_HCURSOR)));
}

// The rules for the first packet of a reply, on headers written out byte by byte: byte 0 is 1,
// the 16-bit little-endian fields at 1, 3 and 7 are not zero, bytes 5 and 6 are not looked at,
// and a header holds at least 9 bytes.
TEST(ArrowPushHeaderTest, WhatIsAHeader) {
  struct Row {
    const char* what;
    const char* hex;
    bool header;
  } rows[] = {
      {"each field 1", "01  01 00  01 00  00 00  01 00", true},
      {"each field's high byte alone", "01  00 01  00 01  00 00  00 01", true},
      {"bytes 5 and 6 any", "01  01 00  01 00  ff ff  01 00", true},
      {"bytes after the ninth", "01  01 00  01 00  00 00  01 00  00 00 00", true},
      {"byte 0 is 2", "02  01 00  01 00  01 01  01 00", false},
      {"byte 0 is 0", "00  01 00  01 00  01 01  01 00", false},
      {"the field at 1 is zero", "01  00 00  01 00  01 01  01 00", false},
      {"the field at 3 is zero", "01  01 00  00 00  01 01  01 00", false},
      {"the field at 7 is zero", "01  01 00  01 00  01 01  00 00", false},
      {"8 bytes", "01  01 00  01 00  01 01  01", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Bytes bytes = HexBytes(row.hex);
    EXPECT_EQ(IsArrowPushHeader(bytes.data(), bytes.size()), row.header);
  }
}

TEST_F(ArrowPushTest, EachPictureBecomesTheWindowsCursor) {
  ASSERT_NO_FATAL_FAILURE(StartHost(
      {L"--cursor-reply", L"solid:000000,solid:010000,solid:00ff00:3x2,solid:ffffff:2x2"}));
  ASSERT_NO_FATAL_FAILURE(ConnectByHand());
  struct Row {
    const char* what;
    uint32_t overWhite;  // the top-left pixel drawn over white (0xRRGGBB) ...
    uint32_t overGrey;   // ... and over grey
  };
  const Row rows[] = {
      {"pure black is wholly transparent", 0xffffff, 0x808080},
      {"RGB(1, 0, 0) is opaque", 0x010000, 0x010000},
      {"green, 3x2", 0x00ff00, 0x00ff00},
      {"white, 2x2", 0xffffff, 0xffffff},
  };
  std::vector<HCURSOR> made;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_EQ(RequestAndInstall(), 0);
    HCURSOR cursor = g_pushedCursor;
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(ClassCursor(), cursor) << "the window's class shows the pushed cursor";
    EXPECT_EQ(DrawnOver(cursor, 0xffffff), row.overWhite);
    EXPECT_EQ(DrawnOver(cursor, 0x808080), row.overGrey);
    ICONINFO info;
    ASSERT_TRUE(GetIconInfo(cursor, &info));
    EXPECT_FALSE(info.fIcon) << "a cursor, not an icon";
    EXPECT_EQ(info.xHotspot, 0u);
    EXPECT_EQ(info.yHotspot, 0u);
    if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
    if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
    made.push_back(cursor);
  }
  // Every replaced cursor was handed to the window and destroyed there; the last one lives.
  for (size_t i = 0; i + 1 < made.size(); ++i) EXPECT_FALSE(CursorAlive(made[i])) << i;
  EXPECT_TRUE(CursorAlive(made.back()));
  EXPECT_TRUE(GuardIntact());
}

TEST_F(ArrowPushTest, TheSamePictureAgainChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(StartHost({L"--cursor-reply", L"solid:00ff00:8x8"}));
  ASSERT_NO_FATAL_FAILURE(ConnectByHand());
  ASSERT_EQ(RequestAndInstall(), 0);
  HCURSOR first = g_pushedCursor;
  ASSERT_NE(first, nullptr);
  const int kRequests = 20;
  long gdi = GdiObjectsInUse();
  for (int i = 0; i < kRequests; ++i) ASSERT_EQ(RequestAndInstall(), 0);
  EXPECT_EQ(g_pushedCursor, first);
  EXPECT_TRUE(CursorAlive(first));
  // A picture made and kept for each request would add one object or more per request.
  long gdiAfter = GdiObjectsInUse();
  EXPECT_LE(gdiAfter, gdi + kRequests / 5) << kRequests << " requests: GDI objects " << gdi
                                           << " -> " << gdiAfter;
}

TEST_F(ArrowPushTest, APictureThatGivesNoCursorKeepsTheOldOneLoggedOncePerRun) {
  ASSERT_NO_FATAL_FAILURE(
      StartHost({L"--cursor-reply", L"solid:0000ff,body:00112233,body:44556677,"
                                    L"solid:ff0000:300x2,solid:00ff00,body:8899"}));
  ASSERT_NO_FATAL_FAILURE(ConnectByHand());
  ASSERT_EQ(RequestAndInstall(), 0);
  HCURSOR blue = g_pushedCursor;
  ASSERT_NE(blue, nullptr);
  for (const char* what : {"not a PNG", "another", "larger than a cursor can be"}) {
    SCOPED_TRACE(what);
    ASSERT_EQ(RequestAndInstall(), 0);
    EXPECT_EQ(g_pushedCursor, blue);
    EXPECT_EQ(ClassCursor(), blue);
  }
  EXPECT_EQ(Occurrences(LogText(), "pushed cursor image not used: "), 1u) << LogText();
  ASSERT_EQ(RequestAndInstall(), 0);
  EXPECT_NE(g_pushedCursor, blue);
  HCURSOR green = g_pushedCursor;
  ASSERT_EQ(RequestAndInstall(), 0);
  EXPECT_EQ(g_pushedCursor, green);
  EXPECT_EQ(Occurrences(LogText(), "pushed cursor image not used: "), 2u) << LogText();
}

TEST_F(ArrowPushTest, RequestsThatFailAndWhatFollowsThem) {
  // A header with its field at offset 7 zero; no answer at all; then a good one.
  ASSERT_NO_FATAL_FAILURE(
      StartHost({L"--cursor-reply", L"header:010100010000000000,none,solid:00ff00"}));
  ASSERT_NO_FATAL_FAILURE(ConnectByHand());
  EXPECT_EQ(RequestAndInstall(), -5);
  EXPECT_EQ(g_pushedCursor, nullptr);
  // Its body arrives too; the next request's drain throws it away.
  Sleep(200);
  DWORD start = GetTickCount();
  EXPECT_EQ(RequestAndInstall(), -5);
  EXPECT_GE(GetTickCount() - start, 950u) << "no answer is waited for a second";
  ASSERT_EQ(RequestAndInstall(), 0);
  EXPECT_EQ(DrawnOver(g_pushedCursor, 0xffffff) & 0xffffff, 0x00ff00u);
  EXPECT_EQ(SideConnects("cursor"), 1u);

  g_arrowPushConnected = 0;
  EXPECT_EQ(RequestAndInstall(), -5) << "a channel marked unusable asks nothing";
}

TEST_F(ArrowPushTest, ABodyLongerThanTheBufferIsCutToIt) {
  ASSERT_NO_FATAL_FAILURE(StartHost({L"--cursor-reply", L"padded:30000"}));
  ASSERT_NO_FATAL_FAILURE(ConnectByHand());
  ASSERT_EQ(RequestAndInstall(), 0);
  EXPECT_EQ(g_arrowPushLength, ARROW_PUSH_BODY_CAPACITY);
  EXPECT_TRUE(GuardIntact()) << "written past the body buffer";
  ASSERT_NE(g_pushedCursor, nullptr) << "the picture at the front still decodes";
}

TEST_F(ArrowPushTest, NoReplyAsksAgainWithoutReconnecting) {
  ASSERT_NO_FATAL_FAILURE(StartHost({L"--cursor-reply", L"none"}));
  ASSERT_TRUE(StartSideChannelThread(&g_arrowPushChannel, ArrowPushProc));
  ASSERT_TRUE(WaitUntil([&] { return host_.Lines("cursor-request").size() >= 3; }, 20000));
  EXPECT_EQ(SideConnects("cursor"), 1u);
  EXPECT_EQ(g_arrowPushConnected, 1);
  // The thread's request as the layout writes it out: the header (type 0x0212, length 12 and
  // kind 0 in network order), then a 32-bit zero.
  for (const std::string& request : host_.Lines("cursor-request")) {
    EXPECT_EQ(RecordedBytes(request), Squeezed("12 02  00 00 00 0c  00 00 00 00  00 00 00 00"))
        << request;
  }
  StopSideChannels();
  EXPECT_EQ(g_arrowPushThread, nullptr);
  EXPECT_EQ(g_arrowPushHost, nullptr);
  EXPECT_EQ(g_arrowPushBuffer, nullptr) << "the thread frees its buffer";
  EXPECT_NE(LogText().find("ArrowPushProc exit(0)"), std::string::npos);
}

TEST_F(ArrowPushTest, ADisconnectWhileWaitingIsReconnected) {
  ASSERT_NO_FATAL_FAILURE(StartHost({L"--cursor-reply", L"disconnect,solid:00ff00"}));
  ASSERT_TRUE(StartSideChannelThread(&g_arrowPushChannel, ArrowPushProc));
  ASSERT_TRUE(WaitUntil([&] { return g_pushedCursor != nullptr; }, 20000)) << host_.RecordText();
  EXPECT_EQ(SideConnects("cursor"), 2u);
  EXPECT_EQ(Occurrences(LogText(), "ArrowPushProc()  enet disconnect "), 1u) << LogText();
}

// A reconnect that fails is tried again, once a second: the channel comes back when the host
// does, instead of asking nothing for the rest of the session.
TEST_F(ArrowPushTest, AFailedReconnectIsTriedAgain) {
  ASSERT_NO_FATAL_FAILURE(StartHost({L"--cursor-reply", L"disconnect,solid:00ff00"}));
  const unsigned int hostPort = g_arrowPushPort;
  // A port nothing answers on: one a socket had, closed again.
  WSADATA wsa;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
  SOCKET probe = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  ASSERT_NE(probe, INVALID_SOCKET);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  int length = sizeof address;
  ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
  closesocket(probe);
  WSACleanup();
  const unsigned int deadPort = ntohs(address.sin_port);

  ASSERT_TRUE(StartSideChannelThread(&g_arrowPushChannel, ArrowPushProc));
  // The host drops the first connection at its first request; the reconnect waits a second
  // before it tries, and finds nothing on the port meanwhile.
  ASSERT_TRUE(WaitUntil([&] { return SideConnects("cursor") >= 1; }, 20000)) << host_.RecordText();
  g_arrowPushPort = deadPort;
  ASSERT_TRUE(WaitUntil([&] { return Occurrences(LogText(), "ArrowPushProc()  enet disconnect ") >= 1; }, 20000));
  Sleep(4000);  // a failed reconnect or more
  EXPECT_EQ(g_arrowPushConnected, 0);
  EXPECT_EQ(SideConnects("cursor"), 1u);
  g_arrowPushPort = hostPort;
  EXPECT_TRUE(WaitUntil([&] { return g_pushedCursor != nullptr; }, 20000)) << host_.RecordText();
  EXPECT_EQ(SideConnects("cursor"), 2u);
}

TEST_F(ArrowPushTest, ThousandsOfMalformedRepliesAndTheChannelGoesOn) {
  const int kMalformed = 3000;
  ASSERT_NO_FATAL_FAILURE(StartHost(
      {L"--cursor-reply", L"malformed:21*" + std::to_wstring(kMalformed) + L",solid:ff00ff"}));
  ASSERT_NO_FATAL_FAILURE(ConnectByHand());
  for (int i = 0; i < 50; ++i) RequestAndInstall();
  size_t heapBefore = HeapBytesInUse();
  long gdiBefore = GdiObjectsInUse();
  int requests = 50;
  auto magenta = [] {
    return g_pushedCursor != nullptr && (DrawnOver(g_pushedCursor, 0) & 0xffffff) == 0xff00ffu;
  };
  while (!magenta() && requests < kMalformed + 200) {
    EXPECT_NE(RequestAndInstall(), -1) << "the channel was lost at request " << requests;
    ++requests;
  }
  EXPECT_TRUE(magenta()) << "no good picture was shown after " << requests << " requests";
  EXPECT_GE(requests, kMalformed);
  EXPECT_EQ(ClassCursor(), g_pushedCursor);
  EXPECT_TRUE(GuardIntact());
  EXPECT_EQ(SideConnects("cursor"), 1u);
  // A reply packet or a buffer kept for each malformed reply would be 40 KB or more; the
  // channel's own heap stays where it was.
  size_t heapAfter = HeapBytesInUse();
  printf("%d requests: heap %zu -> %zu bytes\n", requests, heapBefore, heapAfter);
  EXPECT_LT(heapAfter, heapBefore + 16 * 1024);
  EXPECT_LE(GdiObjectsInUse(), gdiBefore + 4);
}

}  // namespace
