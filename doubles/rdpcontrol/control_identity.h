// Who the fake remote-desktop control is: the real control's class id, and interface ids of
// its own for its dispatch interface, its event interface and the type library that its class
// information comes from. The client learns the event interface from the class information,
// never from these numbers.
#pragma once

#include <windows.h>
#include <oleauto.h>

// {54D38BF7-B1EF-4479-9674-1BD6EA465258}, under which the tests register the fake.
const CLSID kControlClassId = {0x54D38BF7, 0xB1EF, 0x4479, {0x96, 0x74, 0x1B, 0xD6, 0xEA, 0x46, 0x52, 0x58}};
#define CONTROL_CLASS_ID_TEXT "{54D38BF7-B1EF-4479-9674-1BD6EA465258}"

// The fake's own.
const IID kControlInterfaceId = {0x965b882d, 0xa52d, 0x4c8e, {0xbf, 0x7c, 0x80, 0xbb, 0xab, 0x44, 0x45, 0xa4}};
const IID kEventInterfaceId = {0x85bc1c8e, 0x5937, 0x4854, {0xb5, 0x78, 0xff, 0x60, 0xc2, 0xa2, 0xa2, 0xb3}};
const GUID kTypeLibraryId = {0xe559f28d, 0x1df4, 0x44ac, {0x8b, 0x17, 0x74, 0xc8, 0x1c, 0x7e, 0x2c, 0x6b}};

// The events the fake raises by itself; a test can have it raise any id.
enum ControlEvent : LONG {
  EVENT_CONNECTING = 1,
  EVENT_CONNECTED = 2,
  EVENT_DISCONNECTED = 4,             // reason, 32-bit
  EVENT_ENTER_FULL_SCREEN_MODE = 5,
  EVENT_LEAVE_FULL_SCREEN_MODE = 6,
  EVENT_FATAL_ERROR = 10,             // error code, 32-bit
  EVENT_REQUEST_CONTAINER_MINIMIZE = 14,
  EVENT_CONFIRM_CLOSE = 15,           // pointer to the allow-close flag
  EVENT_LOGON_ERROR = 22,             // error, 32-bit
};

// Disconnect reasons the fake gives, as the control reports them.
enum DisconnectReason : LONG {
  REASON_LOCAL = 1,           // the container closed the control while connected
  REASON_NAME_NOT_FOUND = 260,
  REASON_CONNECT_FAILED = 516,  // refused, or no route to the server
};

enum { DEFAULT_RDP_PORT = 3389 };
