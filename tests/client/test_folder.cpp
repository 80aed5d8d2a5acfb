/*
 * Makes uniquely named scratch folders under the system temp path, each removed with everything in
 * it when its TestFolder is destroyed. Plain helpers round this out: path joining, nested folder
 * creation, existence checks, whole-file reading and writing, and UTF-8 to UTF-16 conversion both
 * ways.
 */
#include "test_folder.h"

#include <stdio.h>

namespace {

// The process id, an atomically incremented per-process counter and the 64-bit tick together keep
// names apart across parallel test processes and across folders in one process.
std::wstring NewFolderName() {
  static LONG counter = 0;
  wchar_t name[64];
  swprintf(name, 64, L"kestrio-test-%lu-%ld-%llu", GetCurrentProcessId(),
           InterlockedIncrement(&counter), static_cast<unsigned long long>(GetTickCount64()));
  return name;
}

}  // namespace

TestFolder::TestFolder() {
  wchar_t temp[MAX_PATH];
  DWORD length = GetTempPathW(MAX_PATH, temp);
  std::wstring base(temp, length);
  // GetTempPathW ends its path with a backslash; dropping it keeps JoinPath from doubling it.
  if (!base.empty() && base.back() == L'\\') base.pop_back();
  path_ = JoinPath(base, NewFolderName());
  MakeFolders(path_);
}

TestFolder::~TestFolder() { RemoveTree(path_); }

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
  return folder + L"\\" + name;
}

bool MakeFolders(const std::wstring& path) {
  // The search starts at index 3 to pass over a drive root such as "C:\". Each ancestor is created
  // in turn, and failures for existing ones are ignored; only the final folder's existence decides
  // the result.
  for (size_t at = path.find(L'\\', 3); at != std::wstring::npos; at = path.find(L'\\', at + 1)) {
    CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
  }
  CreateDirectoryW(path.c_str(), nullptr);
  return FolderExists(path);
}

bool FolderExists(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool FileExists(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string ReadWholeFile(const std::wstring& path) {
  std::string bytes;
  FILE* file = _wfopen(path.c_str(), L"rb");
  // A file that cannot be opened reads as "", the same as an empty file.
  if (file == nullptr) return bytes;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
  fclose(file);
  return bytes;
}

bool WriteWholeFile(const std::wstring& path, const std::string& bytes) {
  FILE* file = _wfopen(path.c_str(), L"wb");
  if (file == nullptr) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose is checked as well, since a buffered write can first fail when the file is closed.
  return fclose(file) == 0 && ok;
}

// Depth first: RemoveDirectoryW removes only empty folders, so the contents go first. Failures are
// ignored.
void RemoveTree(const std::wstring& path) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(JoinPath(path, L"*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring child = JoinPath(path, name);
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(child);
      } else {
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(path.c_str());
}

std::wstring Widen(const std::string& utf8) {
  // Two calls: the first measures the converted length, the second fills a buffer of exactly that
  // size.
  int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                   nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], length);
  return wide;
}

std::string Narrow(const std::wstring& wide) {
  int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                   nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &utf8[0], length,
                      nullptr, nullptr);
  return utf8;
}
