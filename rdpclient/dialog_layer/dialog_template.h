// Reading an extended dialog template (DLGTEMPLATEEX) as the resource compiler lays it out,
// so that the controls the window manager cannot make (those named by a class id, such as
// "{...}") are set aside for the control container, and the rest becomes the template the
// dialog is created from.
#pragma once

#include <windows.h>
#include <stdint.h>

#include <string>
#include <vector>

// Fixed part of the template's header, offsets from its start.
enum {
  DLGEX_OFFSET_VERSION = 0,     // 16 bits, 1
  DLGEX_OFFSET_SIGNATURE = 2,   // 16 bits, 0xFFFF
  DLGEX_OFFSET_HELP_ID = 4,     // 32 bits
  DLGEX_OFFSET_EX_STYLE = 8,    // 32 bits
  DLGEX_OFFSET_STYLE = 12,      // 32 bits
  DLGEX_OFFSET_ITEM_COUNT = 16, // 16 bits
  DLGEX_OFFSET_X = 18,          // 16 bits each: x, y, cx, cy in dialog units
  DLGEX_HEADER_FIXED_SIZE = 26, // then menu, class, title and, with DS_SETFONT, the font
};

// Fixed part of each item, which starts on a 32-bit boundary.
enum {
  DLGEX_ITEM_OFFSET_HELP_ID = 0,   // 32 bits
  DLGEX_ITEM_OFFSET_EX_STYLE = 4,  // 32 bits
  DLGEX_ITEM_OFFSET_STYLE = 8,     // 32 bits
  DLGEX_ITEM_OFFSET_X = 12,        // 16 bits each: x, y, cx, cy in dialog units
  DLGEX_ITEM_OFFSET_ID = 20,       // 32 bits
  DLGEX_ITEM_FIXED_SIZE = 24,      // then class, title, 16-bit extra count and extra bytes
};

// A control of the template that the container, not the window manager, creates.
struct TemplateControl {
  int id = 0;
  std::wstring classId;  // "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}"
  DWORD style = 0;
  DWORD exStyle = 0;
  RECT dialogUnits = {};  // left, top, right, bottom
};

struct SplitTemplate {
  std::vector<uint8_t> bytes;  // the template without the controls below, DWORD aligned
  std::vector<TemplateControl> controls;
  DWORD style = 0;             // the header's style as the resource gives it
};

// False when `size` bytes at `data` are not a well-formed extended template.
bool SplitDialogTemplate(const void* data, size_t size, SplitTemplate* split);
