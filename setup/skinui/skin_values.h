// Attribute values of skin elements: rectangles "left,top,right,bottom", sizes "cx,cy",
// colours "#AARRGGBB" or "#RRGGBB", and booleans "true"/"false".
#pragma once

#include <windows.h>

bool ParseSkinRect(const wchar_t* text, RECT* rect);
bool ParseSkinSize(const wchar_t* text, SIZE* size);
bool ParseSkinColor(const wchar_t* text, COLORREF* color);
bool ParseSkinBool(const wchar_t* text);
