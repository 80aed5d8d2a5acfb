#include "plexcore_config.h"

#include <stdint.h>
#include <stdio.h>

#include "file_text.h"
#include "text_utf8.h"

bool WritePlexcoreConfig(const std::wstring& templatePath, const std::wstring& configPath,
                         HWND launcherWindow, std::string* error) {
  std::string text;
  if (!templatePath.empty() && !ReadFileText(templatePath, &text)) {
    *error = "cannot read the shared-data template " + ToUtf8(templatePath);
    return false;
  }
  // The template's last line may lack its end; the added line must stand on its own.
  if (!text.empty() && text.back() != '\n') text += '\n';
  char line[64];
  snprintf(line, sizeof line, "halvane_wnd=0x%lx\n",
           static_cast<unsigned long>(reinterpret_cast<uintptr_t>(launcherWindow)));
  text += line;
  if (!WriteFileText(configPath, text)) {
    *error = "cannot write the shared-data config " + ToUtf8(configPath);
    return false;
  }
  return true;
}
