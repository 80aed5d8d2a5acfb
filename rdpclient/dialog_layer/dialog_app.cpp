/*
 * Gives dialog programs their start and end: RunDialogApp runs InitInstance and then ExitInstance,
 * and oleReady_ makes sure OleUninitialize runs only after a successful OleInitialize. The title
 * comes from the program file's name.
 */
#include "dialog_app.h"

#include <ole2.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int DialogApp::ExitInstance() {
  if (oleReady_) {
    OleUninitialize();
    oleReady_ = false;
  }
  return 0;
}

bool DialogApp::EnableControlContainer() {
  if (!oleReady_) oleReady_ = SUCCEEDED(OleInitialize(nullptr));
  return oleReady_;
}

int RunDialogApp(DialogApp* app) {
  app->InitInstance();
  return app->ExitInstance();
}

void GetAppTitle(char* title, size_t size) {
  if (size == 0) return;
  title[0] = 0;
  char program[MAX_PATH] = {0};
  DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
  // A failed or cut-short module path leaves the title empty.
  if (length == 0 || length >= sizeof program) return;
  char name[_MAX_FNAME];
  _splitpath(program, nullptr, nullptr, name, nullptr);
  snprintf(title, size, "%s", name);
}

int AppMessageBox(HWND owner, const char* text, UINT type) {
  char title[_MAX_FNAME];
  GetAppTitle(title, sizeof title);
  return MessageBoxA(owner, text, title, type);
}
