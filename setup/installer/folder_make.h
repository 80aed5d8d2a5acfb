// The chosen folder's existence check and creation, on its ANSI form.
#pragma once

// Converts in the ANSI code page into a new zeroed array that the caller frees with free().
// 1 on success; 0, with *out set to null, when the text cannot be converted.
int WideToAnsi(const wchar_t* text, char** out);

// 0 when the folder exists (or, without checkOnly, was made), the non-zero status of _stat
// otherwise. One trailing separator is ignored, except after a drive root such as C:\.
int EnsureDirectory(const char* path, bool checkOnly);

// Makes every missing level of the path, network (\\server\share\...) and drive paths alike;
// the status of _stat of the path afterwards.
int CreateDirectoryTree(const char* path);
