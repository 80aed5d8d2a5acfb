// The text of the logon-error box, in code page 936 (GBK) like every Chinese text of the
// client.
#pragma once

#include <stddef.h>

// The text for slot number `slotNumber` and the control's `lError`, cut to `size` bytes with
// its NUL; empty for a slot number outside 1 to 6.
void FormatLogonErrorText(int slotNumber, long lError, char* text, size_t size);
