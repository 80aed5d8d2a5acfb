// Scratch folders and file reading for the client's tests.
#pragma once

#include <windows.h>

#include <string>

// A new folder under the temp folder, removed with its contents when the object goes.
class TestFolder {
 public:
  TestFolder();
  ~TestFolder();
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  const std::wstring& Path() const { return path_; }

 private:
  std::wstring path_;
};

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name);
// Creates every missing folder along `path`; true when it exists afterwards.
bool MakeFolders(const std::wstring& path);
bool FolderExists(const std::wstring& path);
bool FileExists(const std::wstring& path);
// The file's bytes; empty when it cannot be read.
std::string ReadWholeFile(const std::wstring& path);
bool WriteWholeFile(const std::wstring& path, const std::string& bytes);
void RemoveTree(const std::wstring& path);
std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& wide);
