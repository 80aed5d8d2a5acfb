/*
 * Copies a template's text into a freshly written shared-data config file; with no template path
 * the file is written empty. Either file failing yields an error naming its path.
 */
#include "plexcore_config.h"

#include "file_text.h"
#include "text_utf8.h"

bool WritePlexcoreConfig(const std::wstring& templatePath, const std::wstring& configPath,
                         std::string* error) {
  std::string text;
  if (!templatePath.empty() && !ReadFileText(templatePath, &text)) {
    *error = "cannot read the shared-data template " + ToUtf8(templatePath);
    return false;
  }
  if (!WriteFileText(configPath, text)) {
    *error = "cannot write the shared-data config " + ToUtf8(configPath);
    return false;
  }
  return true;
}
