// Install.exe: checks the system, shows the wizard window and runs its message loop until the
// window ends the program.
#include <windows.h>
#include <objbase.h>

#include "install_boxes.h"
#include "install_exit_codes.h"
#include "main_wnd.h"
#include "paint_manager_ui.h"
#include "resource_manager.h"
#include "system_checks.h"

namespace {

const DWORD kMainWindowStyle = 0x96C80000;  // visible popup window with caption and frame
const int kMainWindowWidth = 900;
const int kMainWindowHeight = 600;

}  // namespace

void LoadSkinResources(void) {
  CPaintManagerUI::SetResourceType(UILIB_FILE);
  CDuiString skinFolder = CPaintManagerUI::GetInstancePath();
  skinFolder = std::wstring(skinFolder.GetData()) + L"skin\\";
  CPaintManagerUI::SetResourcePath(skinFolder);
  CResourceManager::GetInstance()->LoadResource(L"res.xml", nullptr);
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  if (FAILED(CoInitialize(nullptr))) return 0;
  CPaintManagerUI::SetInstance(instance);
  LoadSkinResources();
  CheckSystemRequirements();

  // Only a warning: the installer itself draws nothing with Direct3D.
  if (LoadLibraryW(L"d3d9.dll") == nullptr) ShowInstallBox(INSTALL_BOX_D3D9_MISSING);

  CMainWnd* window = new CMainWnd();
  // A window that cannot be built has already told why and deleted itself.
  if (window->Create(nullptr, L"Norvex安装", kMainWindowStyle, 0, 0, 0, kMainWindowWidth,
                     kMainWindowHeight, nullptr) == nullptr) {
    CoUninitialize();
    return INSTALL_EXIT_FAILED;
  }
  window->CenterWindow();
  ShowWindow(window->GetHWND(), SW_SHOW);
  CPaintManagerUI::MessageLoop();
  CoUninitialize();
  return INSTALL_EXIT_DONE;
}
