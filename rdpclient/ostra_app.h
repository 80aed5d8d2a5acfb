// COstraClientApp, the application object: start-up, the slot number from the command line,
// and the dialog run modally, after which the program ends.
#pragma once

#include "dialog_layer/dialog_app.h"

class COstraClientApp : public DialogApp {
 public:
  // Returns FALSE, so that the program ends when the dialog has ended.
  BOOL InitInstance() override;
};
