// The remote-desktop control's dispatch ids as the client uses them: properties of the control
// and of its advanced-settings object, the one method, and the events of its event interface.
#pragma once

#include <windows.h>
#include <oleauto.h>

// Properties of the control (CMstscax1). Kind: text (BSTR), number (32-bit), flag, object.
enum MstscaxDispid : DISPID {
  MSTSCAX_SERVER = 1,               // Server, text
  MSTSCAX_USER_NAME = 3,            // UserName, text
  MSTSCAX_CONNECTING_TEXT = 5,      // ConnectingText, text
  MSTSCAX_DESKTOP_WIDTH = 12,       // DesktopWidth, number
  MSTSCAX_DESKTOP_HEIGHT = 13,      // DesktopHeight, number
  MSTSCAX_FULL_SCREEN_TITLE = 19,   // FullScreenTitle, text
  MSTSCAX_CONNECT = 30,             // Connect, method without arguments
  MSTSCAX_ADVANCED_SETTINGS = 98,   // AdvancedSettings, object (read)
  MSTSCAX_COLOR_DEPTH = 100,        // ColorDepth, number
  MSTSCAX_FULL_SCREEN = 104,        // FullScreen, flag
};

// Properties of the advanced-settings object.
enum AdvancedSettingsDispid : DISPID {
  ADVANCED_RDP_PORT = 108,                              // RDPPort, number
  ADVANCED_MAXIMIZE_SHELL = 113,                        // MaximizeShell, number
  ADVANCED_SHUTDOWN_TIMEOUT = 163,                      // shutdownTimeout, number
  ADVANCED_CONNECT_TO_SERVER_CONSOLE = 178,             // ConnectToServerConsole, flag
  ADVANCED_SMART_SIZING = 184,                          // SmartSizing, flag
  ADVANCED_CLEAR_TEXT_PASSWORD = 186,                   // ClearTextPassword, text
  ADVANCED_DISPLAY_CONNECTION_BAR = 187,                // DisplayConnectionBar, flag
  ADVANCED_REDIRECT_DRIVES = 191,                       // RedirectDrives, flag
  ADVANCED_REDIRECT_PRINTERS = 192,                     // RedirectPrinters, flag
  ADVANCED_PERFORMANCE_FLAGS = 200,                     // PerformanceFlags, number
  ADVANCED_CONNECTION_BAR_SHOW_MINIMIZE_BUTTON = 210,   // ConnectionBarShowMinimizeButton, flag
  ADVANCED_CONNECTION_BAR_SHOW_RESTORE_BUTTON = 211,    // ConnectionBarShowRestoreButton, flag
  ADVANCED_REDIRECT_CLIPBOARD = 213,                    // RedirectClipboard, flag
  ADVANCED_CONNECTION_BAR_SHOW_PIN_BUTTON = 216,        // ConnectionBarShowPinButton, flag
  ADVANCED_CONNECT_TO_ADMINISTER_SERVER = 228,          // ConnectToAdministerServer, flag
};

// Events of the control's event interface.
enum MstscaxEvent : DISPID {
  MSTSCAX_ON_CONNECTING = 1,
  MSTSCAX_ON_CONNECTED = 2,
  MSTSCAX_ON_DISCONNECTED = 4,                 // 32-bit discReason
  MSTSCAX_ON_ENTER_FULL_SCREEN_MODE = 5,
  MSTSCAX_ON_LEAVE_FULL_SCREEN_MODE = 6,
  MSTSCAX_ON_FATAL_ERROR = 10,                 // 32-bit error code
  MSTSCAX_ON_REQUEST_CONTAINER_MINIMIZE = 14,
  MSTSCAX_ON_CONFIRM_CLOSE = 15,               // pointer to the allow-close flag
  MSTSCAX_ON_LOGON_ERROR = 22,                 // 32-bit lError
};
