/*
 * Takes the running executable's path, doubling the buffer while it comes back full, and puts
 * fileName in place of the part after the last slash; fileName alone on failure or with no slash.
 */
#include "sibling_program.h"

#include <windows.h>

std::wstring ProgramBesideSelf(const std::wstring& fileName)
{
    std::wstring self(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, &self[0], static_cast<DWORD>(self.size()));
        if (length == 0)
            return fileName;
        if (length < self.size()) {
            self.resize(length);
            break;
        }
        self.resize(self.size() * 2);
    }
    size_t slash = self.find_last_of(L"\\/");
    return slash == std::wstring::npos ? fileName : self.substr(0, slash + 1) + fileName;
}
