// The launcher double's script: which commands to send the client, when, to which of its
// windows, and how to answer its message boxes. The format is described in launcher_main.cpp.
#pragma once

#include <windows.h>
#include <stdint.h>

#include <string>
#include <vector>

struct ScriptStep {
  int line = 0;               // in the script file, for the record
  bool waitsForNotice = false;
  UINT noticeCode = 0;
  bool anyNoticeValue = true;
  LPARAM noticeValue = 0;
  uint64_t afterMs = 0;       // after the previous step (or the notice), whichever is later
  WPARAM command = 0;
  LPARAM value = 0;
};

struct CommandScript {
  std::vector<int> boxAnswers;  // empty: the box watcher's default rule
  std::vector<ScriptStep> steps;
};

// False with *error naming the line when the text is not a script.
bool ParseCommandScript(const std::string& text, CommandScript* script, std::string* error);
