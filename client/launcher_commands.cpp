/*
 * Dispatches the launcher's window commands and the client's own delayed commands to the quit,
 * loading-picture, game-mode and bitrate actions. A value outside the accepted set is only logged.
 * Game-mode switches from either source must pass the shared switch throttle; bitrate changes do
 * not.
 */
#include "launcher_commands.h"

#include "bitrate_switch.h"
#include "client_shutdown.h"
#include "control_packet.h"
#include "game_mode_switch.h"
#include "launcher_notice.h"
#include "loading_picture.h"
#include "log_file.h"
#include "switch_throttle.h"

namespace {

// After the client's own bitrate request, as after Ctrl+F5: requests that come in a row do
// not reach the host back to back.
const DWORD kOwnBitratePauseMs = 100;

}  // namespace

bool IsGameModeValue(LPARAM value) { return value == GAME_MODE_2D || value == GAME_MODE_3D; }

bool IsBitrateMbpsValue(LPARAM value) {
  // Any other rate, such as 5, is refused and logged by HandleLauncherCommand.
  return value == 4 || value == 6 || value == 8 || value == 10;
}

bool HandleLauncherCommand(HWND window, WPARAM code, LPARAM value) {
  switch (code) {
    case CLIENT_COMMAND_QUIT:
      QuitClient();
      // Only quit returns true, so the window procedure returns 0 instead of passing the message
      // on to DefWindowProc.
      return true;
    case CLIENT_COMMAND_DROP_LOADING_PICTURE:
      DropLoadingPicture(window);
      return false;
    case CLIENT_COMMAND_GAME_MODE:
      if (!IsGameModeValue(value)) {
        OnLogMessage("switch gamemode param error \n");
      } else if (PassSwitchThrottle(GAME_MODE_SWITCH_INTERVAL_MS)) {
        SwitchGameMode(static_cast<int>(value), 1);
      }
      return false;
    case CLIENT_COMMAND_BITRATE:
      if (!IsBitrateMbpsValue(value)) {
        OnLogMessage("switch bitrate param error \n");
      } else {
        ChangeBitrate(static_cast<int>(value), 1);
      }
      return false;
    default:
      return false;
  }
}

void HandleOwnDelayedCommand(HWND window, WPARAM code, LPARAM value) {
  switch (code) {
    case NOTIFY_OWN_GAME_MODE_3D:
      if (PassSwitchThrottle(GAME_MODE_SWITCH_INTERVAL_MS)) SwitchGameMode(GAME_MODE_3D, 0);
      break;
    case NOTIFY_OWN_BITRATE_SWITCH:
      ChangeBitrate(static_cast<int>(value), 0);
      // Holds the UI thread, so the next queued request is dispatched no sooner than 100 ms later.
      Sleep(kOwnBitratePauseMs);
      break;
    default:
      break;
  }
}
