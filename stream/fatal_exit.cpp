/*
 * Maps each fatal condition to its row of message, exit code, launcher-notice flag and log line,
 * then shows the box and ends the process. The rows are indexed by the FatalCondition value, so
 * their order must follow the enum.
 */
#include "fatal_exit.h"

#include <windows.h>

#include "connection.h"
#include "core_log.h"
#include "launcher_notice.h"
#include "process_end.h"

namespace {

struct FatalConditionView {
  const wchar_t* text;
  int exitCode;
  bool noticeLauncher;          // tell the launcher the start failed, before the box
  const char* logAfterBox;      // null: nothing
};

const FatalConditionView kConditions[] = {
    {L"连接失败，请检查本地网络是否畅通以及服务是否可用(0x5001)。", 0, true, nullptr},
    {L"服务连接失败，请检查服务是否可用(0x5002)。", 1, true, "enetServiceThread exit(1)\n"},
    {L"网络波动导致连接断开，请重新连接(0x5003)。", 1, false, nullptr},
};

const wchar_t kCaption[] = L"提示";

}  // namespace

void FatalExit(FatalCondition condition) {
  const FatalConditionView& view = kConditions[condition];
  if (view.noticeLauncher) {
    PostLauncherNotice(g_launcherWnd, CLIENT_NOTICE_STATE, CLIENT_STATE_START_FAILED);
  }
  // The box blocks until the user closes it, so the log line and the exit come only after that.
  MessageBoxW(nullptr, view.text, kCaption, MB_OK | MB_SYSTEMMODAL);
  if (view.logAfterBox != nullptr) {
    CoreLog(view.logAfterBox);
  }
  EndProcess(view.exitCode);
}
