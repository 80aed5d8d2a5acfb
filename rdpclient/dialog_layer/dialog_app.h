// The application object of a dialog program: WinMain runs its start-up (InitInstance) and
// its end (ExitInstance). A dialog program does all its work in InitInstance, which runs the
// main dialog modally and returns FALSE, so that the program then ends.
#pragma once

#include <windows.h>

class DialogApp {
 public:
  DialogApp() = default;
  virtual ~DialogApp() = default;
  DialogApp(const DialogApp&) = delete;
  DialogApp& operator=(const DialogApp&) = delete;

  virtual BOOL InitInstance() = 0;
  // Undoes the start-up; its result is the program's exit code.
  virtual int ExitInstance();

 protected:
  // Readies the thread for hosting controls (single-threaded OLE); false when it cannot.
  bool EnableControlContainer();

 private:
  bool oleReady_ = false;
};

// The body of WinMain: InitInstance, then ExitInstance, whose result it returns.
int RunDialogApp(DialogApp* app);

// The application's title: the program file's name without its extension.
void GetAppTitle(char* title, size_t size);
// A modal message box of the application: its title as caption, owned by `owner` (may be
// null). Returns the button pressed.
int AppMessageBox(HWND owner, const char* text, UINT type);
