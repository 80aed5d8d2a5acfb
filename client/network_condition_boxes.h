// The streaming client's own network-condition questions and messages, each with its code in
// the text: no video within the first seconds (0x5004) and a side channel that cannot connect
// (0x5005, 0x5006). Shown without an owner window and system-modal, like the control stream's
// (stream/fatal_exit.cpp), so that they stand above the full-screen streaming window.
#pragma once

enum NetworkConditionBox {
  NETWORK_BOX_NO_VIDEO,               // 0x5004, OK only
  NETWORK_BOX_NETWORK_DELAY_CHANNEL,  // 0x5005, OK and Cancel
  NETWORK_BOX_CURSOR_CHANNEL,         // 0x5006, OK and Cancel
};

// Shows the box and returns the button the user pressed (IDOK or IDCANCEL).
int ShowNetworkConditionBox(NetworkConditionBox box);
