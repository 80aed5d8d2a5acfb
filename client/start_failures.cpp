#include "start_failures.h"

#include <stdio.h>

#include "kestrio_exit_codes.h"
#include "launcher_notice.h"

namespace {

const wchar_t kCaption[] = L"提示";

struct FailureView {
  const wchar_t* text;  // null: the narrow connect-failure box
  int exitCode;
};

const FailureView kFailures[] = {
    {L"客户端文件错误，请从主程序启动客户端！", KESTRIO_EXIT_WRONG_VERSION},
    {nullptr, KESTRIO_EXIT_START_FAILED},
    {L"视频初始化失败！", KESTRIO_EXIT_VIDEO_SETUP_FAILED},
    {L"视频解码初始化失败！", KESTRIO_EXIT_VIDEO_SETUP_FAILED},
    {L"音频解码初始化失败！", KESTRIO_EXIT_AUDIO_SETUP_FAILED},
};
static_assert(sizeof kFailures / sizeof kFailures[0] == START_FAILURE_AUDIO_THREAD + 1,
              "one view per StartFailure");

// "连接服务器失败, 请检查网络(0x%x)。" and "提示" in code page 936: this box goes through the
// narrow API, which reads its text in the system's ANSI code page, 936 on the machines the
// client serves.
const char kConnectFailedFormatGbk[] =
    "\xC1\xAC\xBD\xD3\xB7\xFE\xCE\xF1\xC6\xF7\xCA\xA7\xB0\xDC, "
    "\xC7\xEB\xBC\xEC\xB2\xE9\xCD\xF8\xC2\xE7(0x%x)\xA1\xA3";
const char kCaptionGbk[] = "\xCC\xE1\xCA\xBE";

const UINT kBoxStyle = MB_OK | MB_SYSTEMMODAL;

}  // namespace

int GiveUpStart(StartFailure failure, HWND noticeTarget, HWND owner, int code) {
  const FailureView& view = kFailures[failure];
  PostLauncherNotice(noticeTarget, CLIENT_NOTICE_STATE, CLIENT_STATE_START_FAILED);
  if (view.text != nullptr) {
    MessageBoxW(owner, view.text, kCaption, kBoxStyle);
  } else {
    char text[1024] = {0};
    snprintf(text, sizeof text, kConnectFailedFormatGbk, static_cast<unsigned int>(code));
    MessageBoxA(owner, text, kCaptionGbk, kBoxStyle);
  }
  return view.exitCode;
}

void WarnNoLauncherWindow(HWND owner) {
  MessageBoxW(owner, L"参数错误，请重新连接！", kCaption, kBoxStyle);
}

void WarnInputSetupFailed(HWND owner) {
  MessageBoxW(owner, L"键鼠初始化失败！", kCaption, kBoxStyle);
}

void WarnMouseThreadFailed(HWND owner) {
  MessageBoxW(owner, L"键鼠连接失败！", kCaption, kBoxStyle);
}
