/*
 * Shows one of the network-condition boxes, taking its text and buttons from the kBoxes row that
 * the enum value indexes.
 */
#include "network_condition_boxes.h"

#include <windows.h>

namespace {

struct BoxView {
  const wchar_t* text;
  UINT buttons;
};

const BoxView kBoxes[] = {
    {L"连接超时，请退出重试！(0x5004)。", MB_OK},
    {L"服务连接异常，部分功能不可用，是否重新连接(0x5005)？", MB_OKCANCEL},
    {L"服务连接异常，部分功能不可用，是否重新连接(0x5006)？", MB_OKCANCEL},
};
// Keeps one row per enum value, because ShowNetworkConditionBox indexes kBoxes directly by that
// value.
static_assert(sizeof kBoxes / sizeof kBoxes[0] == NETWORK_BOX_CURSOR_CHANNEL + 1,
              "one view per NetworkConditionBox");

const wchar_t kCaption[] = L"提示";

}  // namespace

int ShowNetworkConditionBox(NetworkConditionBox box) {
  return MessageBoxW(nullptr, kBoxes[box].text, kCaption, kBoxes[box].buttons | MB_SYSTEMMODAL);
}
