// Scratch folders and small file trees for the installer's tests: payloads, targets and
// their comparison.
#pragma once

#include <windows.h>

#include <map>
#include <string>

#include "shared_file.h"
#include "text_utf8.h"

// A new folder under the temp folder (or under `base`), removed with its contents at the end.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::wstring& base = std::wstring());
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::wstring& Path() const { return m_path; }
  std::wstring operator/(const std::wstring& relative) const { return m_path + L"\\" + relative; }

 private:
  std::wstring m_path;
};

bool MakeFolders(const std::wstring& path);
bool WriteBytes(const std::wstring& path, const std::string& bytes);  // makes missing folders
bool FileExists(const std::wstring& path);
bool FolderExists(const std::wstring& path);
void RemoveTree(const std::wstring& path);
// Bytes that differ from file to file: a seeded pattern of `size` bytes.
std::string PatternBytes(size_t size, unsigned seed);

// Every entry below `root`, by relative path: folders map to "<folder>", files to their bytes.
std::map<std::wstring, std::string> ReadTree(const std::wstring& root);
// Writes such a map below `root`.
bool WriteTree(const std::wstring& root, const std::map<std::wstring, std::string>& tree);
// What differs between the payload `expected` and `actual` (entries missing or different),
// one line each; empty when every expected entry is there with the same bytes.
std::string TreeDifferences(const std::map<std::wstring, std::string>& expected,
                            const std::map<std::wstring, std::string>& actual);
// The value of [section] key in an ini file, read as the installer's readers would.
std::wstring IniValue(const std::wstring& file, const wchar_t* section, const wchar_t* key);

extern const char kFolderMark[];  // "<folder>"
