/*
 * Turns a Mbit/s request into a bitrate special-option request for the option worker. On the
 * host's confirmation, only an offered rate is logged, stored when the launcher asked, and posted
 * to the launcher with a notice that depends on who asked.
 */
#include "bitrate_switch.h"

#include <windows.h>

#include "connection.h"
#include "control_packet.h"
#include "launcher_notice.h"
#include "log_file.h"
#include "option_worker.h"
#include "settings_file.h"
#include "switch_throttle.h"

namespace {

const uint32_t kBitsPerMbit = 1000000;

bool IsOfferedBitrate(uint32_t bitsPerSecond) {
  return bitsPerSecond == 4 * kBitsPerMbit || bitsPerSecond == 6 * kBitsPerMbit ||
         bitsPerSecond == 8 * kBitsPerMbit || bitsPerSecond == 10 * kBitsPerMbit;
}

}  // namespace

void ChangeBitrate(int mbps, int fromLauncher) {
  // Both origins are checked against the switch throttle, but only a launcher request resets
  // g_lastSwitchTick here.
  if (MsSinceLastSwitch() < BITRATE_SWITCH_INTERVAL_MS) return;
  uint32_t bitsPerSecond = static_cast<uint32_t>(mbps) * kBitsPerMbit;
  OnLogMessage("change bitrate: %d \n", static_cast<int>(bitsPerSecond));
  if (fromLauncher != 0) g_lastSwitchTick = GetTickCount();
  OptionRequest request = {SPECIAL_OPTION_BITRATE, bitsPerSecond, ApplyBitrateConfirmation,
                           fromLauncher != 0 ? 1 : 0};
  QueueOptionRequest(request);
}

void ApplyBitrateConfirmation(uint32_t bitsPerSecond, int origin) {
  if (!IsOfferedBitrate(bitsPerSecond)) return;
  OnLogMessage("change bitrate success \n");
  // The stored Quality is the confirmed value in Mbit/s, e.g. 6000000 gives 6.
  if (origin != 0) WriteQuality(static_cast<int>(bitsPerSecond / kBitsPerMbit));
  PostLauncherNotice(g_launcherWnd, origin != 0 ? CLIENT_NOTICE_BITRATE : CLIENT_NOTICE_OWN_BITRATE,
                     static_cast<LPARAM>(bitsPerSecond));
}
