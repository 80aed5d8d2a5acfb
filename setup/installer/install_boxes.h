// Every message box of the installer, each with its text, caption and style in one place.
#pragma once

#include <windows.h>

enum InstallBox {
  INSTALL_BOX_PAYLOAD_EMPTY,      // the payload totals 0 bytes
  INSTALL_BOX_COPY_FAILED,        // a file could not be copied, or a listing opened
  INSTALL_BOX_NOT_A_FOLDER,       // a copy source that is no folder
  INSTALL_BOX_CREATE_DIR_FAILED,  // a target folder could not be made (value: the error)
  INSTALL_BOX_INSTALL_FAILED,     // the worker's closing word on any failure
  INSTALL_BOX_FALLBACK_FAILED,    // the fallback copy did not put the payload in place
  INSTALL_BOX_PATH_EMPTY,         // no install folder given
  INSTALL_BOX_PATH_TOO_LONG,      // the install folder leaves no room for the payload's paths
  INSTALL_BOX_PATH_NOT_FULL,      // the install folder is no full path (no drive or share)
  INSTALL_BOX_PATH_PERCENT,       // the install folder holds a "%", which cmd would expand
  INSTALL_BOX_CONFIRM_CLOSE,      // the close button's question (owned by the window)
  INSTALL_BOX_WINDOWS_TOO_OLD,    // older than Windows 7 SP1
  INSTALL_BOX_NOT_64_BIT,         // not a 64-bit system
  INSTALL_BOX_D3D9_MISSING,       // d3d9.dll cannot be loaded
  INSTALL_BOX_SKIN_INCOMPLETE,    // the layout lacks a control the window needs
  INSTALL_BOX_COUNT
};

// Shows the box and returns the button pressed. `value` fills the texts that carry a number.
int ShowInstallBox(InstallBox box, HWND owner = nullptr, int value = 0);
