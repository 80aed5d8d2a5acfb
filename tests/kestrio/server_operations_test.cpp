// What the client does with each reply to a server-operation poll: one row per operation, written
// out byte by byte, with the notices the launcher gets and the calls the shared-data library
// sees, in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channel_fixture.h"
#include "channels/server_operations.h"
#include "connection.h"
#include "control_test_bytes.h"
#include "launcher_notice.h"

namespace {

typedef std::vector<std::pair<WPARAM, long>> Notices;

// The reply written out field by field from the layout: the header (10 bytes, not read), the
// operation at 10 (16 bits), the sub-operation at 12 and the value at 16 (32 bits each), 4 bytes
// not read, the text's length at 24 (32 bits) and the text from 28; all little-endian.
const char kHeader[] = "11 02 00 00 00 1c 00 00 00 05 ";

Bytes Reply(const std::string& fields) { return HexBytes(kHeader + fields); }

std::vector<std::string> TextCalls(size_t length, const std::string& quoted) {
  return {"SetMsgLen " + std::to_string(length), "SetChmsg \"" + quoted + "\"", "GetChMsg buffer"};
}

struct Row {
  const char* what;
  Bytes reply;
  size_t length;  // what the client read of it; 0: all of it
  Notices notices;
  std::vector<std::string> calls;
};

class ServerOperationsTest : public ChannelTest {};

TEST_F(ServerOperationsTest, EachOperationDoesWhatItSays) {
  const size_t kReplyBuffer = 10240;  // what the client reads of one reply
  Bytes cut = Reply("08 00  00 00 00 00  00 00 00 00  00 00 00 00  20 4e 00 00");  // 20000
  cut.resize(kReplyBuffer, 'z');
  const std::string quotedStart = std::string("SetChmsg \"") + std::string(100, 'z');

  const Row rows[] = {
      {"4.1 carries its value",
       Reply("04 00  01 00 00 00  4d 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00"), 0,
       {{CLIENT_NOTICE_SERVER_VALUE, 77}}, {}},
      {"4.1 carries all 32 bits of its value",
       Reply("04 00  01 00 00 00  4d 01 02 03  00 00 00 00  00 00 00 00  00 00 00 00"), 0,
       {{CLIENT_NOTICE_SERVER_VALUE, 0x0302014d}}, {}},
      {"4.2", Reply("04 00  02 00 00 00  09 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00"), 0,
       {{CLIENT_NOTICE_SERVER_OP_2, 0}}, {}},
      {"4 with 2 in the sub-operation's low bits and more above them is unknown",
       Reply("04 00  02 00 01 01  09 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00"), 0, {}, {}},
      {"4.3", Reply("04 00  03 00 00 00  09 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00"), 0,
       {{CLIENT_NOTICE_SERVER_OP_3, 0}}, {}},
      {"4.5 is unknown",
       Reply("04 00  05 00 00 00  01 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00"), 0, {}, {}},
      {"4.0 is unknown",
       Reply("04 00  00 00 00 00  01 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00"), 0, {}, {}},
      {"6 is unknown",
       Reply("06 00  01 00 00 00  01 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00"), 0, {}, {}},
      {"8 hands the text over first",
       Reply("08 00  00 00 00 00  00 00 00 00  00 00 00 00  05 00 00 00  68 65 6c 6c 6f"), 0,
       {{CLIENT_NOTICE_SERVER_TEXT, 0}}, TextCalls(5, "hello")},
      {"8 claiming more than came is clamped",
       Reply("08 00  00 00 00 00  00 00 00 00  00 00 00 00  f4 01 00 00  68 65 6c 6c 6f"), 0,
       {{CLIENT_NOTICE_SERVER_TEXT, 0}}, TextCalls(5, "hello")},
      {"8 claiming less takes that much",
       Reply("08 00  00 00 00 00  00 00 00 00  00 00 00 00  03 00 00 00  68 65 6c 6c 6f"), 0,
       {{CLIENT_NOTICE_SERVER_TEXT, 0}}, TextCalls(3, "hel")},
      {"8 claiming 2^32-1",
       Reply("08 00  00 00 00 00  00 00 00 00  00 00 00 00  ff ff ff ff  61 62 63"), 0,
       {{CLIENT_NOTICE_SERVER_TEXT, 0}}, TextCalls(3, "abc")},
      {"8 too short for its length field", Reply("08 00  00 00 00 00  00 00 00 00"), 0,
       {{CLIENT_NOTICE_SERVER_TEXT, 0}}, TextCalls(0, "")},
      {"8 cut to the reply buffer", cut, kReplyBuffer, {{CLIENT_NOTICE_SERVER_TEXT, 0}}, {}},
      {"a reply too short for its sub-operation", Reply("04"), 0, {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    size_t before = launcher_.Notices().size();
    size_t callsFrom = 0;
    SharedDataCallsSince(0, &callsFrom);
    size_t length = row.length != 0 ? row.length : row.reply.size();
    ActOnServerOperation(row.reply.data(), static_cast<int>(length));
    // The notices are posted before the call returns: once the stand-in has settled, every one
    // of them is in.
    ASSERT_TRUE(launcher_.Settle());
    Notices got;
    std::vector<ReceivedNotice> all = launcher_.Notices();
    for (size_t i = before; i < all.size(); ++i) got.emplace_back(all[i].code, all[i].value);
    EXPECT_EQ(got, row.notices);
    std::vector<std::string> calls = SharedDataCallsSince(callsFrom);
    if (row.length == kReplyBuffer) {
      ASSERT_EQ(calls.size(), 3u);
      EXPECT_EQ(calls[0], "SetMsgLen " + std::to_string(kReplyBuffer - 28));
      EXPECT_EQ(calls[1].compare(0, quotedStart.size(), quotedStart), 0) << calls[1].substr(0, 40);
      EXPECT_EQ(calls[2], "GetChMsg buffer");
    } else {
      EXPECT_EQ(calls, row.calls);
    }
  }
}

TEST_F(ServerOperationsTest, NoticesWithoutALauncherWindowAreDropped) {
  g_launcherWnd = nullptr;
  Bytes reply = Reply("04 00  02 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00");
  ActOnServerOperation(reply.data(), static_cast<int>(reply.size()));
  Bytes text = Reply("08 00  00 00 00 00  00 00 00 00  00 00 00 00  01 00 00 00  78");
  ActOnServerOperation(text.data(), static_cast<int>(text.size()));
  ASSERT_TRUE(launcher_.Settle());
  EXPECT_TRUE(launcher_.Notices().empty());
  // A notice for no window would land in this thread's own queue.
  MSG message;
  EXPECT_FALSE(PeekMessageW(&message, reinterpret_cast<HWND>(-1), WM_CLIENT_NOTIFY, WM_CLIENT_NOTIFY,
                            PM_REMOVE));
}

}  // namespace
