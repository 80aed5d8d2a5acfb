// Compiled with GBK as the execution character set (see CMakeLists.txt): the texts below are
// written here in UTF-8 and stored in the program as code page 936.
#include "logon_error_text.h"

#include <stdio.h>

#include "slot_settings.h"

void FormatLogonErrorText(int slotNumber, long lError, char* text, size_t size) {
  if (size == 0) return;
  text[0] = 0;
  if (slotNumber == 1) {
    snprintf(text, size, "可能因为网络或端口错误，%s登录失败,lError =%ld!", "Tarsel", lError);
  } else if (IsSlotNumber(slotNumber)) {
    snprintf(text, size, "可能因为网络或端口错误，%s%d登录失败,lError =%ld!", "远端桌面",
             slotNumber - 1, lError);
  }
}
