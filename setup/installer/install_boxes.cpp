#include "install_boxes.h"

#include <stdio.h>

namespace {

struct BoxView {
  const wchar_t* text;      // shown with MessageBoxW; null for a narrow box
  const wchar_t* caption;
  const char* textGbk;      // shown with MessageBoxA: code page 936, the installer users' ANSI
  const char* captionGbk;   // code page
  UINT style;
};

// "安装错误：" in code page 936.
#define CAPTION_INSTALL_ERROR_GBK "\xB0\xB2\xD7\xB0\xB4\xED\xCE\xF3\xA3\xBA"

// Boxes without an owner that can open while the window is up are system-modal, which makes
// them topmost: the window is topmost itself and would otherwise hide them. (MB_TOPMOST alone
// does not make a box topmost everywhere.)
const BoxView kBoxes[] = {
    // "[2]复制文件错误！"
    {nullptr, nullptr, "[2]\xB8\xB4\xD6\xC6\xCE\xC4\xBC\xFE\xB4\xED\xCE\xF3\xA3\xA1",
     CAPTION_INSTALL_ERROR_GBK, MB_OK | MB_SYSTEMMODAL},
    // "复制文件错误！"
    {nullptr, nullptr, "\xB8\xB4\xD6\xC6\xCE\xC4\xBC\xFE\xB4\xED\xCE\xF3\xA3\xA1",
     CAPTION_INSTALL_ERROR_GBK, MB_OK | MB_SYSTEMMODAL},
    {L"PATHDIR", L"info", nullptr, nullptr, MB_OK | MB_SYSTEMMODAL},
    {nullptr, nullptr, "[Installer] CreateDir err:[%d].", "Error", MB_OK | MB_SYSTEMMODAL},
    {L"╮(╯▽╰)╭哎呀！吓de我都安装出错了\n换个姿势试试看？", L"安装提醒", nullptr, nullptr,
     MB_OK | MB_SYSTEMMODAL},
    {L"文件复制失败，请重新安装", L"安装错误：", nullptr, nullptr, MB_OK | MB_SYSTEMMODAL},
    {L"路径不能为空！", L"warning", nullptr, nullptr, MB_OK | MB_SYSTEMMODAL},
    {L"安装路径过长，请选择较短的路径！", L"warning", nullptr, nullptr, MB_OK | MB_SYSTEMMODAL},
    {L"安装路径不完整，请选择完整的路径！", L"warning", nullptr, nullptr, MB_OK | MB_SYSTEMMODAL},
    {L"安装路径不能包含%字符，请选择其他路径！", L"warning", nullptr, nullptr, MB_OK | MB_SYSTEMMODAL},
    {L"退出将导致安装失败，点击否继续安装。", L"警告：", nullptr, nullptr, MB_YESNO},
    {L"您的系统版本太低，安装包仅支持windows7 sp1以上版本!!", L"安装错误", nullptr, nullptr, MB_OK},
    {L"请在64位系统上使用本程序!!", L"安装错误", nullptr, nullptr, MB_OK},
    {L"加载 d3d9.dll 失败，一些特效可能无法显示！", L"信息提示", nullptr, nullptr, MB_ICONWARNING},
    {L"安装界面文件不完整，请重新下载安装包！", L"安装错误", nullptr, nullptr, MB_OK | MB_SYSTEMMODAL},
};
static_assert(sizeof kBoxes / sizeof kBoxes[0] == INSTALL_BOX_COUNT, "one view per box");

}  // namespace

int ShowInstallBox(InstallBox box, HWND owner, int value) {
  const BoxView& view = kBoxes[box];
  if (view.text != nullptr) return MessageBoxW(owner, view.text, view.caption, view.style);
  char text[128];
  snprintf(text, sizeof text, view.textGbk, value);
  return MessageBoxA(owner, text, view.captionGbk, view.style);
}
