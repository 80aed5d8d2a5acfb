// The shared-data double's settings for the client under test: a copy of a given template
// with the launcher's window added, so the client finds it through GetHalvaneWnd.
#pragma once

#include <windows.h>

#include <string>

// Writes `configPath` anew: the template's text (none when `templatePath` is empty), then
// "halvane_wnd=0x...". A halvane_wnd line of the template is overridden by the added one,
// since the double lets later lines win. False with *error set when a file fails.
bool WritePlexcoreConfig(const std::wstring& templatePath, const std::wstring& configPath,
                         HWND launcherWindow, std::string* error);
