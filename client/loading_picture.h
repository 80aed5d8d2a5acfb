// The loading picture: "loading.png" from the working folder, shown at the screen's size in the
// streaming window from its creation until the launcher drops it. UI thread only.
#pragma once

#include <windows.h>

#define LOADING_PICTURE_FILE_NAME L"loading.png"

// The picture as a bitmap and its size in pixels; null while there is none.
extern HBITMAP g_loadingBitmap;
extern int g_loadingBitmapWidth;
extern int g_loadingBitmapHeight;

// Loads the picture and resamples it to width x height. A missing file, a file that is not a
// PNG or a PNG that cannot be read is logged and leaves no bitmap.
void LoadLoadingPicture(int width, int height);

// Tiles the bitmap over width x height from the top left of `dc`; nothing without a bitmap.
void PaintLoadingPicture(HDC dc, int width, int height);

// Deletes the bitmap and repaints `window` without it; nothing when it is already gone.
void DropLoadingPicture(HWND window);
