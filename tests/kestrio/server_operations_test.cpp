// What the client does with each reply to a server-operation poll: one row per operation, with
// the notices the launcher gets and the calls the shared-data library sees, in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channel_fixture.h"
#include "channels/server_operations.h"
#include "connection.h"
#include "control_packet.h"
#include "launcher_notice.h"
#include "side_channel_packet.h"

namespace {

typedef std::vector<std::pair<WPARAM, long>> Notices;

std::vector<uint8_t> Operation(uint16_t operation, uint32_t sub, uint32_t value) {
  std::vector<uint8_t> reply(CONTROL_PACKET_SPECIAL_OPTION.size, 0);
  WriteControlHeader(reply.data(), CONTROL_PACKET_SPECIAL_OPTION);
  PutLe16(&reply[SERVER_OPERATION_OFFSET_OPERATION], operation);
  PutLe32(&reply[SERVER_OPERATION_OFFSET_SUB], sub);
  PutLe32(&reply[SERVER_OPERATION_OFFSET_VALUE], value);
  return reply;
}

std::vector<uint8_t> Text(const std::string& text, uint32_t declared) {
  std::vector<uint8_t> reply = Operation(SERVER_OPERATION_TEXT, 0, 0);
  PutLe32(&reply[SERVER_OPERATION_OFFSET_TEXT_LENGTH], declared);
  reply.insert(reply.end(), text.begin(), text.end());
  return reply;
}

std::vector<std::string> TextCalls(size_t length, const std::string& quoted) {
  return {"SetMsgLen " + std::to_string(length), "SetChmsg \"" + quoted + "\"", "GetChMsg buffer"};
}

struct Row {
  const char* what;
  std::vector<uint8_t> reply;
  size_t length;  // what the client read of it; 0: all of it
  Notices notices;
  std::vector<std::string> calls;
};

class ServerOperationsTest : public ChannelTest {};

TEST_F(ServerOperationsTest, EachOperationDoesWhatItSays) {
  std::vector<uint8_t> cut = Text(std::string(SERVER_OPERATION_REPLY_CAPACITY, 'z'), 20000);
  const std::string quotedStart = std::string("SetChmsg \"") + std::string(100, 'z');
  std::vector<uint8_t> shortReply = Text("", 0);
  shortReply.resize(20);
  std::vector<uint8_t> eleven = Operation(4, 2, 0);
  eleven.resize(11);

  const Row rows[] = {
      {"4.1 carries its value", Operation(4, 1, 77), 0, {{CLIENT_NOTICE_SERVER_VALUE, 77}}, {}},
      {"4.2", Operation(4, 2, 9), 0, {{CLIENT_NOTICE_SERVER_OP_2, 0}}, {}},
      {"4.3", Operation(4, 3, 9), 0, {{CLIENT_NOTICE_SERVER_OP_3, 0}}, {}},
      {"4.5 is unknown", Operation(4, 5, 1), 0, {}, {}},
      {"4.0 is unknown", Operation(4, 0, 1), 0, {}, {}},
      {"6 is unknown", Operation(6, 1, 1), 0, {}, {}},
      {"8 hands the text over first", Text("hello", 5), 0, {{CLIENT_NOTICE_SERVER_TEXT, 0}},
       TextCalls(5, "hello")},
      {"8 claiming more than came is clamped", Text("hello", 500), 0,
       {{CLIENT_NOTICE_SERVER_TEXT, 0}}, TextCalls(5, "hello")},
      {"8 claiming less takes that much", Text("hello", 3), 0, {{CLIENT_NOTICE_SERVER_TEXT, 0}},
       TextCalls(3, "hel")},
      {"8 claiming 2^32-1", Text("abc", 0xffffffffu), 0, {{CLIENT_NOTICE_SERVER_TEXT, 0}},
       TextCalls(3, "abc")},
      {"8 too short for its length field", shortReply, 0, {{CLIENT_NOTICE_SERVER_TEXT, 0}},
       TextCalls(0, "")},
      {"8 cut to the reply buffer", cut, SERVER_OPERATION_REPLY_CAPACITY,
       {{CLIENT_NOTICE_SERVER_TEXT, 0}}, {}},
      {"a reply too short for its sub-operation", eleven, 0, {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    size_t before = launcher_.Notices().size();
    size_t callsFrom = 0;
    SharedDataCallsSince(0, &callsFrom);
    size_t length = row.length != 0 ? row.length : row.reply.size();
    ActOnServerOperation(row.reply.data(), static_cast<int>(length));
    if (!row.notices.empty()) {
      ASSERT_TRUE(launcher_.WaitForNotices(before + 1, 5000));
    }
    Sleep(50);
    Notices got;
    std::vector<ReceivedNotice> all = launcher_.Notices();
    for (size_t i = before; i < all.size(); ++i) got.emplace_back(all[i].code, all[i].value);
    EXPECT_EQ(got, row.notices);
    std::vector<std::string> calls = SharedDataCallsSince(callsFrom);
    if (row.length == SERVER_OPERATION_REPLY_CAPACITY) {
      ASSERT_EQ(calls.size(), 3u);
      EXPECT_EQ(calls[0], "SetMsgLen " + std::to_string(SERVER_OPERATION_REPLY_CAPACITY -
                                                        SERVER_OPERATION_OFFSET_TEXT));
      EXPECT_EQ(calls[1].compare(0, quotedStart.size(), quotedStart), 0) << calls[1].substr(0, 40);
      EXPECT_EQ(calls[2], "GetChMsg buffer");
    } else {
      EXPECT_EQ(calls, row.calls);
    }
  }
}

TEST_F(ServerOperationsTest, NoticesWithoutALauncherWindowAreDropped) {
  g_launcherWnd = nullptr;
  std::vector<uint8_t> reply = Operation(4, 2, 0);
  ActOnServerOperation(reply.data(), static_cast<int>(reply.size()));
  std::vector<uint8_t> text = Text("x", 1);
  ActOnServerOperation(text.data(), static_cast<int>(text.size()));
  Sleep(200);
  EXPECT_TRUE(launcher_.Notices().empty());
  // A notice for no window would land in this thread's own queue.
  MSG message;
  EXPECT_FALSE(PeekMessageW(&message, reinterpret_cast<HWND>(-1), WM_CLIENT_NOTIFY, WM_CLIENT_NOTIFY,
                            PM_REMOVE));
}

}  // namespace
