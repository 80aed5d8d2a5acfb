// COstraClientDlg, the client's one window: the dialog of template 102 that hosts the
// remote-desktop control. Its initialisation binds the shared-data library and loads the
// slot, which ends the process when the slot has no settings.
#pragma once

#include <windows.h>

#include "data_paths.h"
#include "dialog_layer/dialog.h"
#include "ostra_resources.h"

class COstraClientDlg : public Dialog {
 public:
  enum { IDD = OSTRA_DIALOG_RESOURCE };

  COstraClientDlg();

  // Fills this slot's entry of g_slotSettings, the connecting text, the program folder and
  // the language file name; reports a slot without settings (or a slot number outside 1 to
  // 6) to the launcher and ends the process with code 0.
  void LoadSlotSettings();
  // The language file name from the system's default locale.
  void SelectLanguageFile();

  const char* ProgramFolder() const { return programFolder_; }
  const char* LanguageFile() const { return languageFile_; }

 protected:
  BOOL OnInitDialog() override;

 private:
  HICON icon_;
  char programFolder_[OSTRA_PATH_SIZE] = {0};
  char languageFile_[16] = {0};
};
