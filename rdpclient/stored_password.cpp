#include "stored_password.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "password_cipher.h"

GetAdaptersInfoFn g_getAdaptersInfo = GetAdaptersInfo;

void ByteToHexLowFirst(uint8_t byte, char output[2]) {
  static const char kDigits[] = "0123456789ABCDEF";
  output[0] = kDigits[byte & 0x0F];
  output[1] = kDigits[byte >> 4];
}

void GetMacAddressString(char output[ADAPTER_TEXT_SIZE]) {
  uint8_t address[6] = {0};
  ULONG size = 0;
  g_getAdaptersInfo(nullptr, &size);
  if (size >= sizeof(IP_ADAPTER_INFO)) {
    IP_ADAPTER_INFO* list = static_cast<IP_ADAPTER_INFO*>(calloc(1, size));
    // The first six bytes whatever length the adapter states: that is how the launcher
    // bound the files it stored.
    if (list != nullptr && g_getAdaptersInfo(list, &size) == ERROR_SUCCESS) {
      memcpy(address, list->Address, sizeof address);
    }
    free(list);
  }
  memset(output, '0', STORED_PASSWORD_ADAPTER_TEXT_LENGTH);
  output[STORED_PASSWORD_ADAPTER_TEXT_LENGTH] = 0;
  for (int i = 0; i < 6; ++i) ByteToHexLowFirst(address[i], output + 2 * i);
}

bool CheckStoredPassword(uint8_t* buffer, int length) {
  if (buffer == nullptr) return false;
  char adapter[ADAPTER_TEXT_SIZE];
  GetMacAddressString(adapter);
  char line[64];
  snprintf(line, sizeof line, "MAC address is :%s", adapter);
  OutputDebugStringA(line);

  int processed = DecryptBuffer(buffer, length);
  if (processed == 0) {
    OutputDebugStringA("Decry failed!!");
    return false;
  }
  // A text whose NUL lies beyond the deciphered bytes is not one the launcher wrote; reading
  // on would run past the buffer.
  const uint8_t* end = static_cast<const uint8_t*>(memchr(buffer, 0, processed));
  if (end == nullptr) return false;
  size_t textLength = static_cast<size_t>(end - buffer);
  char text[STORED_PASSWORD_FILE_MAX];
  if (textLength >= sizeof text) return false;
  memcpy(text, buffer, textLength + 1);
  if (textLength < STORED_PASSWORD_ADAPTER_TEXT_LENGTH ||
      memcmp(text + STORED_PASSWORD_OFFSET_ADAPTER_TEXT, adapter,
             STORED_PASSWORD_ADAPTER_TEXT_LENGTH) != 0) {
    OutputDebugStringA("MAC address is not the previous one!!");
    return false;
  }
  memcpy(buffer, text + STORED_PASSWORD_OFFSET_PASSWORD,
         textLength + 1 - STORED_PASSWORD_OFFSET_PASSWORD);
  return true;
}
