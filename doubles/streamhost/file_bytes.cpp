#include "file_bytes.h"

#include <windows.h>

namespace {

// Larger than any clip the double is meant to stream; a bigger file is a wrong argument.
const LONGLONG kLargestFile = 256ll * 1024 * 1024;

}  // namespace

bool ReadWholeFile(const std::wstring& path, std::vector<uint8_t>* bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size = {};
  bool ok = GetFileSizeEx(file, &size) && size.QuadPart <= kLargestFile;
  if (ok) {
    bytes->assign(static_cast<size_t>(size.QuadPart), 0);
    size_t done = 0;
    while (ok && done < bytes->size()) {
      DWORD got = 0;
      ok = ReadFile(file, bytes->data() + done, static_cast<DWORD>(bytes->size() - done), &got,
                    nullptr) &&
           got > 0;
      done += got;
    }
  }
  CloseHandle(file);
  return ok;
}
