/*
 * Runs the shell's folder dialog: BrowseForFolder hands the caller's buffer to the callback as its
 * data, so the dialog opens at that folder and then shows each selected folder's path as status
 * text. A chosen item is turned into a path and freed with the shell allocator.
 */
#include "folder_browser.h"

#include <objbase.h>
#include <shlobj.h>

int CALLBACK BrowseCallbackProc(HWND dialog, UINT message, LPARAM lParam, LPARAM data) {
  if (message == BFFM_INITIALIZED) {
    // TRUE because the data is a path text, not an item list.
    SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, data);
  } else if (message == BFFM_SELCHANGED) {
    wchar_t selection[MAX_PATH] = {0};
    if (SHGetPathFromIDListW(reinterpret_cast<LPCITEMIDLIST>(lParam), selection)) {
      SendMessageW(dialog, BFFM_SETSTATUSTEXTW, 0, reinterpret_cast<LPARAM>(selection));
    }
  }
  return 0;
}

BOOL BrowseForFolder(HWND owner, wchar_t* path) {
  HRESULT initialized = CoInitialize(nullptr);
  BOOL chosen = FALSE;
  IMalloc* allocator = nullptr;
  if (SUCCEEDED(SHGetMalloc(&allocator))) {
    BROWSEINFOW browse = {};
    browse.hwndOwner = owner;
    browse.lpszTitle = L"请选择路径";
    browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    browse.lpfn = BrowseCallbackProc;
    browse.lParam = reinterpret_cast<LPARAM>(path);
    LPITEMIDLIST item = SHBrowseForFolderW(&browse);
    if (item != nullptr) {
      // Into a scratch buffer: a failed conversion must not empty the caller's folder.
      wchar_t folder[MAX_PATH] = {0};
      if (SHGetPathFromIDListW(item, folder)) {
        lstrcpynW(path, folder, MAX_PATH);
        chosen = TRUE;
      }
      allocator->Free(item);
    }
    allocator->Release();
  }
  // S_OK and S_FALSE both need this balancing call; a thread already in another apartment mode
  // fails the call above and keeps its state.
  if (SUCCEEDED(initialized)) CoUninitialize();
  return chosen;
}
