// What plexcore_peer.exe stores, for the test that reads it back.
#pragma once

#include <stdint.h>

struct PeerStores {
  uintptr_t kestrioWnd;
  const char* message;
  int slot;
  uintptr_t ostraWnd;
  int status;
};

constexpr PeerStores kPeerStores = {0x4242, "host says \"hello\"", 4, 0x5151, 3};
