// The stored password of a slot: the file's layout, the adapter text that binds it to the
// machine, and the check that turns the file's bytes into the password.
#pragma once

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <stdint.h>

// The deciphered file, byte by byte: the adapter text of the machine that stored it, the
// password, a NUL; whatever follows the NUL is ignored. The client reads at most the first
// STORED_PASSWORD_FILE_MAX bytes, so the whole text and its NUL lie within them.
enum {
  STORED_PASSWORD_OFFSET_ADAPTER_TEXT = 0,
  STORED_PASSWORD_ADAPTER_TEXT_LENGTH = 12,
  STORED_PASSWORD_OFFSET_PASSWORD = 12,
  STORED_PASSWORD_FILE_MAX = 1024,
  ADAPTER_TEXT_SIZE = STORED_PASSWORD_ADAPTER_TEXT_LENGTH + 1,  // with its NUL
};

// Stands in for IP Helper's GetAdaptersInfo; tests give any adapter list through it.
typedef ULONG(WINAPI* GetAdaptersInfoFn)(PIP_ADAPTER_INFO list, PULONG size);
extern GetAdaptersInfoFn g_getAdaptersInfo;

// Writes the two digits of one address byte, its low four bits first, upper case.
void ByteToHexLowFirst(uint8_t byte, char output[2]);

// Writes the adapter text of the first adapter's first six address bytes (twelve "0" when
// there is no adapter list) and its NUL.
void GetMacAddressString(char output[ADAPTER_TEXT_SIZE]);

// Deciphers `length` bytes of the stored file in `buffer` (a STORED_PASSWORD_FILE_MAX-byte
// buffer, zero behind the bytes read) and accepts them when they are this machine's adapter
// text followed by a password and a NUL within the deciphered bytes; the buffer then holds
// the password as a NUL-terminated text. Refused, its content is of no use.
bool CheckStoredPassword(uint8_t* buffer, int length);
