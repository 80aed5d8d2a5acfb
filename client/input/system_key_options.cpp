/*
 * Queues the Alt+Tab and Ctrl+Shift+Esc special options; only the latter is throttled, by the
 * process-wide g_lastSwitchTick.
 */
#include "system_key_options.h"

#include <windows.h>

#include "control_packet.h"
#include "control_stream.h"
#include "input_sender.h"
#include "switch_throttle.h"

namespace {

void QueueOption(unsigned short option) {
  unsigned char* packet = GetSpecialOptionPacket(option, 0);
  if (packet == nullptr) return;
  QueueInputPacket(packet, CONTROL_PACKET_SPECIAL_OPTION.size, INPUT_ALWAYS_QUEUED);
}

}  // namespace

void SendAltTabOption(void) { QueueOption(SPECIAL_OPTION_ALT_TAB); }

void SendCtrlShiftEscOption(void) {
  if (MsSinceLastSwitch() < CTRL_SHIFT_ESC_INTERVAL_MS) return;
  // The tick is set before queueing, so a repeat inside the interval is dropped even when no
  // packet could be built.
  g_lastSwitchTick = GetTickCount();
  QueueOption(SPECIAL_OPTION_CTRL_SHIFT_ESC);
}
