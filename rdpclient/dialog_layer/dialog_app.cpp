#include "dialog_app.h"

#include <ole2.h>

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
