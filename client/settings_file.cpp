/*
 * Reads and writes three values in one section of an INI file under the roaming application-data
 * folder, through the profile-string API. SettingsFilePath builds the path on each call through a
 * replaceable folder query, and every read or write gives up silently when that fails. Numbers
 * travel as decimal text. The server address is converted to the OEM code page on reading and from
 * the ANSI code page on writing.
 */
#include "settings_file.h"

#include <shlobj.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "client_window.h"
#include "connection.h"

namespace {

const wchar_t kSection[] = L"Kestrio";
const wchar_t kQualityKey[] = L"Quality";
const wchar_t kMouseModeKey[] = L"MouseMode";
const wchar_t kCurrentAddressKey[] = L"CurrentAddress";
const wchar_t kFileInFolder[] = L"\\QuelinPcClient\\Kestrio.ini";

// Numbers are read from this many characters of their text.
const DWORD kNumberChars = 7;
// An address is read as at most this many characters.
const DWORD kAddressChars = 32;

BOOL QueryRoamingAppDataFolder(wchar_t* folder) {
  return SHGetSpecialFolderPathW(g_mainWnd, folder, CSIDL_APPDATA, FALSE);
}

// The key's text, at most `capacity` - 1 characters; false when the file has no path or the
// key no value.
bool ReadValue(const wchar_t* key, wchar_t* text, DWORD capacity) {
  wchar_t path[MAX_PATH];
  if (!SettingsFilePath(path)) return false;
  GetPrivateProfileStringW(kSection, key, L"", text, capacity, path);
  // An empty value and a missing key both come back as the empty default, so both read as absent.
  return text[0] != 0;
}

void WriteValue(const wchar_t* key, const wchar_t* text) {
  wchar_t path[MAX_PATH];
  if (!SettingsFilePath(path)) return;
  WritePrivateProfileStringW(kSection, key, text, path);
}

void WriteNumber(const wchar_t* key, int value) {
  wchar_t text[16];
  _snwprintf(text, sizeof text / sizeof text[0], L"%d", value);
  // Terminates the text by hand, because _snwprintf leaves no terminator when the text fills the
  // buffer.
  text[sizeof text / sizeof text[0] - 1] = 0;
  WriteValue(key, text);
}

bool ReadNumber(const wchar_t* key, int* value) {
  // Only 7 characters are read, so a longer number is cut: 12345678 reads as 1234567.
  wchar_t text[kNumberChars + 1] = {0};
  if (!ReadValue(key, text, kNumberChars + 1)) return false;
  *value = _wtoi(text);
  return true;
}

}  // namespace

SettingsFileSeams g_settingsFileSeams = {QueryRoamingAppDataFolder};

bool SettingsFilePath(wchar_t* path) {
  wchar_t folder[MAX_PATH] = {0};
  if (!g_settingsFileSeams.getAppDataFolder(folder)) return false;
  folder[MAX_PATH - 1] = 0;
  size_t folderLength = wcslen(folder);
  size_t fileLength = wcslen(kFileInFolder);
  // The joined path and its terminator must fit in MAX_PATH, and an empty folder gives no path.
  if (folderLength == 0 || folderLength + fileLength + 1 > MAX_PATH) return false;
  memcpy(path, folder, folderLength * sizeof(wchar_t));
  memcpy(path + folderLength, kFileInFolder, (fileLength + 1) * sizeof(wchar_t));
  return true;
}

void WriteQuality(int mbps) { WriteNumber(kQualityKey, mbps); }

int ReadQuality(int* out) { return ReadNumber(kQualityKey, out) ? 1 : 0; }

void WriteMouseMode(int mode) { WriteNumber(kMouseModeKey, mode); }

void ReadMouseMode(int* out) {
  *out = 0;
  ReadNumber(kMouseModeKey, out);
}

void ReadCurrentAddress(char** out) {
  wchar_t text[kAddressChars + 1] = {0};
  if (!ReadValue(kCurrentAddressKey, text, kAddressChars + 1)) return;
  // With no buffer, the call returns the size including the terminator, which the copy then uses.
  int size = WideCharToMultiByte(CP_OEMCP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return;
  char* copy = static_cast<char*>(calloc(static_cast<size_t>(size), 1));
  if (copy == nullptr) return;
  WideCharToMultiByte(CP_OEMCP, 0, text, -1, copy, size, nullptr, nullptr);
  *out = copy;
}

void WriteCurrentAddress(int length) {
  // The address field is 32 bytes and holds its terminator within them; a longer length
  // would read past it.
  size_t limit = strnlen(g_serverAddress, sizeof g_serverAddress);
  // A negative length writes an empty address, and a longer one is cut at the buffer's first zero
  // byte.
  size_t bytes = length < 0 ? 0 : static_cast<size_t>(length);
  if (bytes > limit) bytes = limit;
  int size = MultiByteToWideChar(CP_ACP, 0, g_serverAddress, static_cast<int>(bytes), nullptr, 0);
  // The extra character keeps the text terminated, and with size 0 the buffer holds only that
  // terminator.
  wchar_t* text = static_cast<wchar_t*>(calloc(static_cast<size_t>(size) + 1, sizeof(wchar_t)));
  if (text == nullptr) return;
  if (size > 0) {
    MultiByteToWideChar(CP_ACP, 0, g_serverAddress, static_cast<int>(bytes), text, size);
  }
  WriteValue(kCurrentAddressKey, text);
  free(text);
}
