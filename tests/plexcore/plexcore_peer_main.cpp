// plexcore_peer.exe: another process of a test session of the shared-data double. It loads
// the double (beside itself, with the session's PLEXCORE_DOUBLE_CONFIG) and either stores
// values or reads them back:
//
//   plexcore_peer.exe store   stores the values of kPeerStores below
//   plexcore_peer.exe read    prints what it reads, one "name=value" a line:
//                             halvane, kestrio, portal, login (windows in hexadecimal),
//                             message (GetChMsg's text), and ostra<N> and status<N> for
//                             each slot N from -1 to 6 (the launcher's side of the double)
#include <windows.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "launcher_side.h"
#include "plexcore_peer.h"
#include "shared_data.h"

namespace {

unsigned long Number(HWND window) {
  return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(window));
}

template <typename Fn>
Fn Bound(const char* name) {
  return reinterpret_cast<Fn>(GetProcAddress(GetModuleHandleW(PLEXCORE_LIBRARY_NAME), name));
}

int Store() {
  SetKestrioWnd(reinterpret_cast<HWND>(kPeerStores.kestrioWnd));
  SetMsgLen(static_cast<int>(strlen(kPeerStores.message)));
  SetChmsg(kPeerStores.message);
  SetOstraClientWnd(kPeerStores.slot, reinterpret_cast<HWND>(kPeerStores.ostraWnd));
  SetLoginedStatus(kPeerStores.slot, kPeerStores.status);
  return 0;
}

int Read() {
  auto getOstraWnd = Bound<GetOstraClientWndFn>(PLEXCORE_DOUBLE_GET_OSTRA_CLIENT_WND);
  auto getStatus = Bound<GetLoginedStatusFn>(PLEXCORE_DOUBLE_GET_LOGINED_STATUS);
  if (getOstraWnd == nullptr || getStatus == nullptr) return 2;
  printf("halvane=0x%lx\n", Number(GetHalvaneWnd()));
  printf("kestrio=0x%lx\n", Number(GetKestrioWnd()));
  printf("portal=0x%lx\n", Number(GetPortalWnd()));
  printf("login=0x%lx\n", Number(GetLoginOperateWnd()));
  std::vector<char> message(PLEXCORE_MESSAGE_BUFFER_SIZE, 0);
  GetChMsg(message.data());
  printf("message=%s\n", message.data());
  for (int slot = -1; slot <= 6; ++slot) {
    printf("ostra%d=0x%lx\n", slot, Number(getOstraWnd(slot)));
    printf("status%d=%d\n", slot, getStatus(slot));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "store") == 0) return Store();
  if (argc == 2 && strcmp(argv[1], "read") == 0) return Read();
  fprintf(stderr, "usage: plexcore_peer.exe store|read\n");
  return 1;
}
