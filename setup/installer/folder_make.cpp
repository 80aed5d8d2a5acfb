/*
 * Checks for and makes a folder given as ANSI text. WideToAnsi produces that text. EnsureDirectory
 * drops one trailing separator and then either only checks with _stat or builds the missing levels
 * through CreateDirectoryTree. CreateDirectoryTree splits the path at each separator, calls _mkdir
 * on each growing prefix and reports _stat of the whole path.
 */
#include "folder_make.h"

#include <windows.h>

#include <direct.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

namespace {

const size_t kPathBytes = 260;

int StatStatus(const char* path) {
  struct _stat info;
  return _stat(path, &info);
}

}  // namespace

int WideToAnsi(const wchar_t* text, char** out) {
  *out = nullptr;
  // With -1 the size counts the NUL, so the second call writes the terminated text into exactly
  // that many bytes.
  int size = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return 0;
  char* narrow = static_cast<char*>(calloc(static_cast<size_t>(size), 1));
  if (narrow == nullptr) return 0;
  if (WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, size, nullptr, nullptr) <= 0) {
    free(narrow);
    return 0;
  }
  *out = narrow;
  return 1;
}

int EnsureDirectory(const char* path, bool checkOnly) {
  char copy[kPathBytes] = {0};
  // A path of 260 bytes or more is cut to its first 259.
  strncpy(copy, path, kPathBytes - 1);
  size_t length = strlen(copy);
  // "C:\" keeps its backslash, since "C:" alone names a path relative to that drive.
  bool driveRoot = length == 3 && copy[1] == ':';
  if (!driveRoot && length > 0) {
    const char* backslash = strrchr(copy, '\\');
    const char* slash = strrchr(copy, '/');
    if (backslash != nullptr && backslash == copy + length - 1) {
      copy[length - 1] = '\0';
    } else if (slash != nullptr && slash == copy + length - 1) {
      copy[length - 1] = '\0';
    }
  }
  if (checkOnly) return StatStatus(copy);
  if (StatStatus(copy) == 0) return 0;
  return CreateDirectoryTree(copy);
}

int CreateDirectoryTree(const char* path) {
  char tokens[kPathBytes] = {0};
  strncpy(tokens, path, kPathBytes - 1);
  char prefix[kPathBytes * 2] = {0};
  char* context = nullptr;
  char* token = strtok_s(tokens, "\\/", &context);
  if (path[0] == '\\' && path[1] == '\\') {
    // \\server\share\: the share is the root to build on.
    char* share = token != nullptr ? strtok_s(nullptr, "\\/", &context) : nullptr;
    // A bare \\server or \\server\share leaves nothing to make, so its status is returned as it
    // is.
    if (token == nullptr || share == nullptr) return StatStatus(path);
    // For example, "\\srv\share\a" gives the prefix "\\srv\share\" and starts the loop at "a".
    snprintf(prefix, sizeof prefix, "\\\\%s\\%s\\", token, share);
    token = strtok_s(nullptr, "\\/", &context);
  } else if (path[0] != '\0' && path[1] == ':') {
    if (token == nullptr) return StatStatus(path);
    // For "C:\a\b" the first token is "C:", the prefix becomes "C:\" and the loop makes C:\a, then
    // C:\a\b.
    snprintf(prefix, sizeof prefix, "%s\\", token);
    token = strtok_s(nullptr, "\\/", &context);
  }
  for (; token != nullptr; token = strtok_s(nullptr, "\\/", &context)) {
    // A level that would not fit with its separator and NUL stops the building, and _stat then
    // reports the path as missing.
    if (strlen(prefix) + strlen(token) + 2 > sizeof prefix) break;
    strcat(prefix, token);
    _mkdir(prefix);  // an existing level fails here, which is fine
    strcat(prefix, "\\");
  }
  return StatStatus(path);
}
