// What the fake client shows and reports beyond the real client's notices, shared by the
// fake client and the tests that read the launcher double's record.
#pragma once

// Notices only the fake client posts, so the record shows what reached it.
enum : unsigned {
  FAKE_NOTICE_COMMAND_SEEN = 0x7000,  // value: the code of the command it received
  FAKE_NOTICE_BOX_ANSWERED = 0x7001,  // value: the button that closed its box
};

#define FAKE_BOX_CAPTION L"提示"
#define FAKE_BOX_TEXT L"收到启动器命令，继续吗？"
