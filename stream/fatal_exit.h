// The ends of the process that the control stream's fatal conditions lead to: each tells the
// user with a system-modal box and ends the process with its own exit code; the ones that
// happen while the stream starts first tell the launcher that the start failed.
#pragma once

enum FatalCondition {
  FATAL_CONNECT_FAILED,       // 0x5001: the control stream cannot be connected
  FATAL_HANDSHAKE_FAILED,     // 0x5002: the stream-start handshake failed too often
  FATAL_CONTROL_DISCONNECTED, // 0x5003: the host dropped the control stream
};

// Posts the launcher notice where the condition has one (to g_launcherWnd; dropped when there
// is no launcher window), shows the box with no owner window and the caption "提示", and when
// the user has closed it, exits with the condition's code. Never returns.
[[noreturn]] void FatalExit(FatalCondition condition);
