/*
 * Points the process's "appdata" variable at a test folder once, on first use, and builds the data
 * folder's paths under it. Writing or removing a file there also clears the profile functions'
 * cached copy, so later reads see the disk. Passwords are zero-padded and enciphered block by
 * block after the key is set, and OneAdapter answers the GetAdaptersInfo size probe with a single
 * adapter.
 */
#include "data_folder_fixture.h"

#include <windows.h>
#include <string.h>

#include "password_cipher.h"
#include "test_folder.h"

const std::wstring& TestAppData() {
  static TestFolder folder;
  // The lambda runs only with the first call, so the variable is set before any caller builds a
  // path; its result is kept only to force that one run.
  static bool set = [] { return SetEnvironmentVariableW(L"appdata", folder.Path().c_str()) != 0; }();
  (void)set;
  return folder.Path();
}

std::wstring TestDataFolder() { return JoinPath(TestAppData(), L"QuelinPCClient"); }

void WriteDataFile(const std::wstring& name, const std::string& text) {
  std::wstring path = JoinPath(TestDataFolder(), name);
  // For "Config\\LoginInfo2.txt" the last backslash cuts off the file name, so the folders up to
  // "...\\QuelinPCClient\\Config" are made first.
  MakeFolders(path.substr(0, path.find_last_of(L'\\')));
  WriteWholeFile(path, text);
  // The profile functions may keep a file's old content; this drops it.
  WritePrivateProfileStringW(nullptr, nullptr, nullptr, path.c_str());
}

void RemoveDataFile(const std::wstring& name) {
  std::wstring path = JoinPath(TestDataFolder(), name);
  DeleteFileW(path.c_str());
  WritePrivateProfileStringW(nullptr, nullptr, nullptr, path.c_str());
}

std::string EncipherStoredPassword(const std::string& plaintext) {
  std::string file = plaintext;
  // Rounds up to whole blocks: were the block size 16, a 5-byte password would grow to 16 with
  // zeros; an empty one stays empty and runs no block.
  file.resize((file.size() + CIPHER_BLOCK_SIZE - 1) / CIPHER_BLOCK_SIZE * CIPHER_BLOCK_SIZE, '\0');
  // The key must be set before any block runs.
  CipherSetKey();
  for (size_t at = 0; at < file.size(); at += CIPHER_BLOCK_SIZE) {
    uint8_t* block = reinterpret_cast<uint8_t*>(&file[at]);
    CipherRunBlock(block, block, false);
  }
  return file;
}

const char kAdapterText[] = "00A1B2C3D4E5";

ULONG WINAPI OneAdapter(PIP_ADAPTER_INFO list, PULONG size) {
  // A null list or a short buffer gets the needed size and ERROR_BUFFER_OVERFLOW, so the caller
  // allocates and calls again.
  if (list == nullptr || *size < sizeof(IP_ADAPTER_INFO)) {
    *size = sizeof(IP_ADAPTER_INFO);
    return ERROR_BUFFER_OVERFLOW;
  }
  // Zeroing leaves Next null, so the list holds exactly one adapter.
  memset(list, 0, sizeof *list);
  const BYTE address[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  list->AddressLength = 6;
  memcpy(list->Address, address, 6);
  return ERROR_SUCCESS;
}
