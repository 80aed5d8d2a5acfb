// Runs one of the control stream's fatal paths to its end, so that a test can watch the box
// and read the exit code from outside. The core's log goes to standard output.
//
//   control_fatal_probe fatal CONDITION WINDOW   FatalExit(CONDITION), notices to WINDOW
//   control_fatal_probe fatal-beside-user CONDITION
//                                                FatalExit(CONDITION) while another thread
//                                                uses an object of static storage; its
//                                                destructor prints "torn down in use" when
//                                                it runs while that thread still does
//   control_fatal_probe unreachable WINDOW       handshake with a host that never answers
//   control_fatal_probe short-replies WINDOW     handshake whose host always answers 11 bytes
//   control_fatal_probe senders COUNT            COUNT threads send after the host dropped the
//                                                stream; each prints "sender N: RESULT"
//   control_fatal_probe option-disconnect        the host drops the stream while a special
//                                                option waits for its reply
//
// WINDOW is a window handle as a decimal number, 0 for none. Reaching the end of a path that
// should have ended the process returns PROBE_FELL_THROUGH; bad arguments PROBE_USAGE.
#include <winsock2.h>
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "connection.h"
#include "control_packet.h"
#include "control_requests.h"
#include "control_stream.h"
#include "control_test_server.h"
#include "fatal_exit.h"
#include "handshake.h"

namespace {

enum {
  PROBE_FELL_THROUGH = 70,
  PROBE_USAGE = 71,
  PROBE_NO_HOST = 72,
};

void PrintLog(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  vprintf(format, arguments);
  va_end(arguments);
  fflush(stdout);
}

HWND WindowArgument(const char* text) {
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(strtoul(text, nullptr, 10)));
}

bool ConnectTo(ControlTestServer* server) {
  if (!server->Start(AF_INET)) return false;
  if (InitConnEnet("127.0.0.1", server->Port()) != 0) return false;
  return ControlTestServer::WaitUntil([&] { return server->Connects() == 1; }, 5000);
}

int Handshake(unsigned short port) {
  strcpy(g_serverAddress, "127.0.0.1");
  performRtspHandshake(port, 1920, 1080, 1);
  return PROBE_FELL_THROUGH;
}

int Unreachable() {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  // Takes the connect requests and never answers them.
  SOCKET silent = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  int length = sizeof(address);
  getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
  return Handshake(ntohs(address.sin_port));
}

int ShortReplies() {
  static ControlTestServer server;
  if (!server.Start(AF_INET)) return PROBE_NO_HOST;
  server.SetStartReplies({Bytes(HANDSHAKE_REPLY_SIZE - 1, 'r')});
  return Handshake(server.Port());
}

int Senders(int count) {
  static ControlTestServer server;
  if (!ConnectTo(&server)) return PROBE_NO_HOST;
  server.DisconnectClients();
  if (!server.WaitSent(10000)) return PROBE_NO_HOST;

  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::vector<std::thread> senders;
  for (int i = 0; i < count; i++) {
    senders.emplace_back([i, go] {
      uint8_t packet[CONTROL_PACKET_LOSS_REPORT.size];
      FillLossReportPacket(packet, 0);
      WaitForSingleObject(go, INFINITE);
      int result = SendEnetMessageLocked(sizeof(packet), packet);
      printf("sender %d: %d\n", i, result);
      fflush(stdout);
    });
  }
  SetEvent(go);
  for (std::thread& sender : senders) sender.join();
  return PROBE_FELL_THROUGH;
}

int OptionDisconnect() {
  static ControlTestServer server;
  server.SetOptionReply([](const Bytes&) {
    server.DisconnectClients();
    return Bytes();
  });
  if (!ConnectTo(&server)) return PROBE_NO_HOST;
  unsigned char* packet = GetSpecialOptionPacket(SPECIAL_OPTION_GAME_MODE, GAME_MODE_3D);
  unsigned char reply[SPECIAL_OPTION_REPLY_CAPACITY] = {};
  int replyLength = 0;
  int result = SendSpecialOption(CONTROL_PACKET_SPECIAL_OPTION.size, packet, reply, &replyLength);
  printf("option: %d\n", result);
  fflush(stdout);
  return PROBE_FELL_THROUGH;
}

}  // namespace

// An object of static storage that a thread of the process uses until the process ends, as the
// client's threads use theirs (a pushed cursor's bytes, a queue) when a fatal condition ends it.
struct UsedToTheEnd {
  std::vector<unsigned char> bytes = std::vector<unsigned char>(4096);
  volatile LONG inUse = 0;
  ~UsedToTheEnd() {
    if (inUse != 0) {
      printf("torn down in use\n");
      fflush(stdout);
    }
  }
};
UsedToTheEnd g_usedToTheEnd;

[[noreturn]] void FatalBesideUser(FatalCondition condition) {
  std::thread([] {
    g_usedToTheEnd.inUse = 1;
    for (unsigned char round = 0;; round++) {
      for (unsigned char& byte : g_usedToTheEnd.bytes) byte = round;
      Sleep(1);
    }
  }).detach();
  while (g_usedToTheEnd.inUse == 0) Sleep(1);
  printf("user running\n");
  fflush(stdout);
  FatalExit(condition);
}

int main(int argc, char** argv) {
  // The log texts reach the test as they are, newlines included.
  _setmode(_fileno(stdout), _O_BINARY);
  g_listener.logText = PrintLog;
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "fatal" && argc == 4) {
    g_launcherWnd = WindowArgument(argv[3]);
    FatalExit(static_cast<FatalCondition>(atoi(argv[2])));
  }
  if (mode == "fatal-beside-user" && argc == 3) {
    FatalBesideUser(static_cast<FatalCondition>(atoi(argv[2])));
  }
  if (mode == "unreachable" && argc == 3) {
    g_launcherWnd = WindowArgument(argv[2]);
    return Unreachable();
  }
  if (mode == "short-replies" && argc == 3) {
    g_launcherWnd = WindowArgument(argv[2]);
    return ShortReplies();
  }
  if (mode == "senders" && argc == 3) return Senders(atoi(argv[2]));
  if (mode == "option-disconnect" && argc == 2) return OptionDisconnect();
  fprintf(stderr, "usage: see control_fatal_probe_main.cpp\n");
  return PROBE_USAGE;
}
