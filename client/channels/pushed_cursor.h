// The cursor the host pushes: built from the PNG body into a Windows cursor (pure black
// transparent, every other colour opaque, hot spot at the top-left pixel), installed as the
// streaming window's class cursor by the cursor-push thread and made current by the window
// when it paints.
//
// A replaced cursor may still be the window thread's current cursor, or be in the middle of
// its SetCursor: the cursor-push thread never destroys one. It hands it to the window with
// WM_PUSHED_CURSOR_RETIRED, and the window thread moves to the newer cursor first and then
// destroys it.
#pragma once

#include <windows.h>
#include <stdint.h>

#include "png_image.h"

// The last cursor made from a pushed image; null before the first. Written by the cursor-push
// thread, read by the window thread.
extern HCURSOR volatile g_pushedCursor;

// Larger pictures are no cursor: they are refused before they are decoded.
enum { PUSHED_CURSOR_MAX_SIDE = 256 };

// Cursor-push thread. Makes a cursor of the PNG body and installs it on g_mainWnd's class,
// then hands the cursor it replaced to the window. A body equal to the last one changes
// nothing; one that does not decode, is larger than a cursor can be or gives no cursor keeps
// the old cursor, logged once per run of such bodies.
void MakeAndInstallPushedCursor(const unsigned char* body, int length);

// The mask (white where the picture is pure black, so transparent; black elsewhere) and the
// colour bitmap (black where transparent, the picture's colour elsewhere) of a cursor of the
// picture's size; the picture's alpha plays no part. False, with nothing made, on failure;
// the caller deletes both after CreateIconIndirect.
bool BuildCursorBitmaps(const RgbaImage& picture, HBITMAP* mask, HBITMAP* colour);

// Window thread, when it paints: makes g_pushedCursor the current cursor, when there is one.
void SetPushedCursor(void);

// Window thread, on WM_PUSHED_CURSOR_RETIRED: moves off `retired` if it is still the current
// cursor, then destroys it.
void RetirePushedCursor(HCURSOR retired);

// Forgets the last body, so that the next one is built whatever it holds (a new thread).
void ForgetPushedCursorBody(void);
