#include "launch_setup.h"

#include "channels/arrow_push_channel.h"
#include "channels/network_delay_channel.h"
#include "connection.h"
#include "shared_data.h"

ClientLaunchData g_clientLaunchData;

bool TakeLaunchData(void) {
  unsigned char scratch[LAUNCH_DATA_SIZE] = {0};
  bool taken = LoadClientLaunchData(&g_clientLaunchData, GetKestrioData(scratch));
  g_controlPort = LaunchDataPort(g_clientLaunchData, LAUNCH_PORT_CONTROL);
  g_videoPort = LaunchDataPort(g_clientLaunchData, LAUNCH_PORT_VIDEO);
  g_audioPort = LaunchDataPort(g_clientLaunchData, LAUNCH_PORT_AUDIO);
  g_networkDelayPort = LaunchDataPort(g_clientLaunchData, LAUNCH_PORT_NETWORK_DELAY);
  g_arrowPushPort = LaunchDataPort(g_clientLaunchData, LAUNCH_PORT_CURSOR_PUSH);
  static_assert(sizeof g_serverAddress == LAUNCH_HOST_SIZE, "host field and core input differ");
  static_assert(sizeof g_accessString == LAUNCH_ACCESS_SIZE, "access field and core input differ");
  LaunchDataHost(g_clientLaunchData, g_serverAddress);
  // All 32 bytes travel in the stream-start packet: a string that fills the field has no
  // terminator, and nothing is read past the field.
  LaunchDataAccessString(g_clientLaunchData, g_accessString);
  return taken;
}
