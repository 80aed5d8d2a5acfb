/*
 * Builds throwaway folders and small file trees on disk for the installer tests and reads them
 * back. ScratchFolder picks a fresh folder under the temp path or a given base when constructed,
 * and deletes it with its contents when destroyed. Trees are maps from backslash-separated
 * relative paths to bytes, with kFolderMark standing for a folder. ReadTree fills such a map from
 * disk, WriteTree lays one out, and TreeDifferences compares an expected map with one read back.
 */
#include "scratch_tree.h"

#include <stdio.h>

namespace {

// The atomic counter makes names differ between calls within a process, and the process id makes
// them differ across processes; the tick count is appended as well.
std::wstring NewName() {
  static LONG counter = 0;
  wchar_t name[80];
  swprintf(name, 80, L"install-test-%lu-%ld-%llu", GetCurrentProcessId(), InterlockedIncrement(&counter),
           static_cast<unsigned long long>(GetTickCount64()));
  return name;
}

void ReadInto(const std::wstring& root, const std::wstring& relative,
              std::map<std::wstring, std::string>* tree) {
  // An empty relative path means root itself, and keys stay relative: with root "C:\x", the file
  // "C:\x\a\b.txt" is stored as "a\b.txt" and "a" maps to kFolderMark.
  std::wstring folder = relative.empty() ? root : root + L"\\" + relative;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring name = found.cFileName;
    // These pseudo-entries name the folder itself and its parent; following them would recurse
    // without end.
    if (name == L"." || name == L"..") continue;
    std::wstring child = relative.empty() ? name : relative + L"\\" + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      (*tree)[child] = kFolderMark;
      ReadInto(root, child, tree);
    } else {
      (*tree)[child] = ReadSharedFile(root + L"\\" + child);
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

}  // namespace

const char kFolderMark[] = "<folder>";

ScratchFolder::ScratchFolder(const std::wstring& base) {
  std::wstring root = base;
  if (root.empty()) {
    wchar_t temp[MAX_PATH];
    DWORD length = GetTempPathW(MAX_PATH, temp);
    root.assign(temp, length);
  }
  // GetTempPathW ends in a backslash, so dropping it keeps the joined path from holding a doubled
  // separator.
  if (!root.empty() && root.back() == L'\\') root.pop_back();
  m_path = root + L"\\" + NewName();
  MakeFolders(m_path);
}

ScratchFolder::~ScratchFolder() { RemoveTree(m_path); }

bool MakeFolders(const std::wstring& path) {
  // Searching from index 3 skips the separator after a drive such as "C:\". Each prefix is then
  // created in turn: "C:\t\a\b" makes "C:\t" and "C:\t\a" before the full path. Errors for folders
  // that already exist are ignored, and only the final check decides the result.
  for (size_t at = path.find(L'\\', 3); at != std::wstring::npos; at = path.find(L'\\', at + 1)) {
    CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
  }
  CreateDirectoryW(path.c_str(), nullptr);
  return FolderExists(path);
}

bool WriteBytes(const std::wstring& path, const std::string& bytes) {
  size_t slash = path.find_last_of(L'\\');
  if (slash != std::wstring::npos) MakeFolders(path.substr(0, slash));
  // CREATE_ALWAYS truncates an existing file, and share mode 0 keeps other openers out while it is
  // written.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // An empty payload skips WriteFile and still leaves an empty file; otherwise every byte must be
  // written.
  bool ok = bytes.empty() ||
            (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
             written == bytes.size());
  CloseHandle(file);
  return ok;
}

bool FileExists(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  // A missing path gives INVALID_FILE_ATTRIBUTES, so both this and FolderExists return false for
  // it.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool FolderExists(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void RemoveTree(const std::wstring& path) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring child = path + L"\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(child);
      } else {
        // DeleteFileW refuses read-only files, so their attributes are reset first.
        SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  // This runs after the contents are gone, because RemoveDirectoryW only removes an empty folder.
  // Results are not checked, so a path that does not exist is left alone.
  RemoveDirectoryW(path.c_str());
}

std::string PatternBytes(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  // Each byte is bits 16 to 23 of the next state. Seed 0 starts at state 1, which steps to
  // 1103527590; its bits from 16 up are 0x41C6, so the first byte is 0xC6.
  unsigned state = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    bytes[i] = static_cast<char>(state >> 16);
  }
  return bytes;
}

std::map<std::wstring, std::string> ReadTree(const std::wstring& root) {
  std::map<std::wstring, std::string> tree;
  ReadInto(root, std::wstring(), &tree);
  return tree;
}

bool WriteTree(const std::wstring& root, const std::map<std::wstring, std::string>& tree) {
  MakeFolders(root);
  for (const auto& entry : tree) {
    std::wstring path = root + L"\\" + entry.first;
    // Any entry whose value equals kFolderMark becomes a folder, and every other entry becomes a
    // file. WriteBytes makes any missing parent folders, and the first failure stops the walk.
    bool ok = entry.second == kFolderMark ? MakeFolders(path) : WriteBytes(path, entry.second);
    if (!ok) return false;
  }
  return true;
}

std::string TreeDifferences(const std::map<std::wstring, std::string>& expected,
                            const std::map<std::wstring, std::string>& actual) {
  std::string differences;
  // Only keys of expected are looked up, so extra entries in actual go unreported. A size-only
  // line reads, for example, "differs a\b (12 bytes, expected 8)".
  for (const auto& entry : expected) {
    auto found = actual.find(entry.first);
    if (found == actual.end()) {
      differences += "missing " + ToUtf8(entry.first) + "\n";
    } else if (found->second != entry.second) {
      differences += "differs " + ToUtf8(entry.first) + " (" + std::to_string(found->second.size()) +
                     " bytes, expected " + std::to_string(entry.second.size()) + ")\n";
    }
  }
  return differences;
}

std::wstring IniValue(const std::wstring& file, const wchar_t* section, const wchar_t* key) {
  wchar_t value[1024] = {0};
  // A missing file, section or key yields the empty default, and a longer value is cut to fit the
  // 1024-character buffer.
  GetPrivateProfileStringW(section, key, L"", value, 1024, file.c_str());
  return value;
}
