/*
 * Loads the loading picture once as a screen-sized bitmap, tiles it on each paint, and deletes it
 * on the launcher's command; the bitmap and its size are globals set and cleared together.
 */
#include "loading_picture.h"

#include "log_file.h"
#include "png_image.h"

HBITMAP g_loadingBitmap = nullptr;
int g_loadingBitmapWidth = 0;
int g_loadingBitmapHeight = 0;

void LoadLoadingPicture(int width, int height) {
  RgbaImage picture;
  ImageLoadResult result = LoadPngFile(LOADING_PICTURE_FILE_NAME, &picture);
  if (result != IMAGE_LOADED) {
    OnLogMessage("loading picture not shown: %s \n", ImageLoadResultText(result));
    return;
  }
  g_loadingBitmap = MakeBitmap(ResampleNearest(picture, width, height));
  if (g_loadingBitmap == nullptr) {
    OnLogMessage("loading picture not shown: no bitmap \n");
    return;
  }
  BITMAP info = {};
  // The size is read back from the bitmap; if GetObjectW fails it stays 0 and painting is skipped.
  GetObjectW(g_loadingBitmap, sizeof info, &info);
  g_loadingBitmapWidth = info.bmWidth;
  g_loadingBitmapHeight = info.bmHeight;
}

void PaintLoadingPicture(HDC dc, int width, int height) {
  if (g_loadingBitmap == nullptr || g_loadingBitmapWidth <= 0 || g_loadingBitmapHeight <= 0) {
    return;
  }
  HDC memory = CreateCompatibleDC(dc);
  if (memory == nullptr) return;
  HGDIOBJ previous = SelectObject(memory, g_loadingBitmap);
  for (int y = 0; y < height; y += g_loadingBitmapHeight) {
    // Tiling covers a smaller bitmap: 800x600 on a 1920x1080 screen is drawn at x 0, 800 and 1600
    // on rows 0 and 600.
    for (int x = 0; x < width; x += g_loadingBitmapWidth) {
      BitBlt(dc, x, y, g_loadingBitmapWidth, g_loadingBitmapHeight, memory, 0, 0, SRCCOPY);
    }
  }
  // Restored before DeleteDC, so the bitmap is no longer selected into a DC when
  // DropLoadingPicture deletes it.
  SelectObject(memory, previous);
  DeleteDC(memory);
}

void DropLoadingPicture(HWND window) {
  if (g_loadingBitmap == nullptr) return;
  DeleteObject(g_loadingBitmap);
  g_loadingBitmap = nullptr;
  g_loadingBitmapWidth = 0;
  g_loadingBitmapHeight = 0;
  // Until video is presented the window shows its class background.
  InvalidateRect(window, nullptr, TRUE);
}
