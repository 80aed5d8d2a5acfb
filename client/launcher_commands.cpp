#include "launcher_commands.h"

#include "control_packet.h"
#include "launcher_notice.h"
#include "loading_picture.h"
#include "log_file.h"
#include "main_window.h"
#include "switch_throttle.h"

namespace {

// Game-mode and bitrate switching ask the host with special options and wait for its answer;
// that part of the client is not in this build, so a request that passes its checks is only
// logged.
void GameModeSwitchUnavailable(LPARAM mode) {
  OnLogMessage("switch gamemode to %ld: not available in this build \n", static_cast<long>(mode));
}

void BitrateSwitchUnavailable(LPARAM mbps) {
  OnLogMessage("switch bitrate to %ldM: not available in this build \n", static_cast<long>(mbps));
}

}  // namespace

bool IsGameModeValue(LPARAM value) { return value == GAME_MODE_2D || value == GAME_MODE_3D; }

bool IsBitrateMbpsValue(LPARAM value) {
  return value == 4 || value == 6 || value == 8 || value == 10;
}

bool HandleLauncherCommand(HWND window, WPARAM code, LPARAM value) {
  switch (code) {
    case CLIENT_COMMAND_QUIT:
      QuitClient();
      return true;
    case CLIENT_COMMAND_DROP_LOADING_PICTURE:
      DropLoadingPicture(window);
      return false;
    case CLIENT_COMMAND_GAME_MODE:
      if (!IsGameModeValue(value)) {
        OnLogMessage("switch gamemode param error \n");
      } else if (PassSwitchThrottle(GAME_MODE_SWITCH_INTERVAL_MS)) {
        GameModeSwitchUnavailable(value);
      }
      return false;
    case CLIENT_COMMAND_BITRATE:
      if (!IsBitrateMbpsValue(value)) {
        OnLogMessage("switch bitrate param error \n");
      } else {
        BitrateSwitchUnavailable(value);
      }
      return false;
    default:
      return false;
  }
}

void HandleOwnDelayedCommand(HWND window, WPARAM code, LPARAM value) {
  switch (code) {
    case NOTIFY_OWN_GAME_MODE_3D:
      if (PassSwitchThrottle(GAME_MODE_SWITCH_INTERVAL_MS)) GameModeSwitchUnavailable(GAME_MODE_3D);
      break;
    case NOTIFY_OWN_BITRATE_SWITCH:
      BitrateSwitchUnavailable(value);
      break;
    default:
      break;
  }
}
