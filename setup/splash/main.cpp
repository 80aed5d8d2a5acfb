// Brimlo: the splash shown while the setup package unpacks.
#include "decomp_dialog.h"
#include "single_application.h"

int main(int argc, char* argv[]) {
  SingleApplication app(argc, argv);
  if (app.isRunning()) return 0;
  DecompDialog dialog;
  app.m_pWindow = &dialog;
  dialog.show();
  return app.exec();
}
