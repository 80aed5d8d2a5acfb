// A per-user data folder for the client's code running inside a test: "appdata" points at a
// test folder before the client first builds its paths (which it keeps for the life of the
// process), and the files of the folder are written as the launcher's installation would.
#pragma once

#include <windows.h>
#include <iphlpapi.h>

#include <string>

// The folder that stands for the roaming application-data folder in this process.
const std::wstring& TestAppData();
// TestAppData() + "\QuelinPCClient".
std::wstring TestDataFolder();

// Writes `text` to `name` in the data folder (folders made as needed) and makes sure that
// the profile functions read the new content.
void WriteDataFile(const std::wstring& name, const std::string& text);
void RemoveDataFile(const std::wstring& name);

// `plaintext` zero-filled to whole blocks and enciphered as the launcher stores a password.
std::string EncipherStoredPassword(const std::string& plaintext);

// The machine of these tests: its first adapter is 00-1A-2B-3C-4D-5E, so its adapter text, the
// start of every stored password, is kAdapterText. OneAdapter stands in for GetAdaptersInfo.
extern const char kAdapterText[];
ULONG WINAPI OneAdapter(PIP_ADAPTER_INFO list, PULONG size);
