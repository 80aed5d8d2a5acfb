// The installer's only window: page 0 asks for the install folder, page 1 shows the copy's
// progress until the worker (or the fallback copy) has put the payload in place.
#pragma once

#include <windows.h>

#include "window_impl_base.h"

class CButtonUI;
class CControlUI;
class CProgressUI;
class CTabLayoutUI;

class CMainWnd : public WindowImplBase {
 public:
  // Ends a running extraction splash.
  CMainWnd();
  // Stops the worker and the fallback thread and waits for them: no thread outlives the window.
  ~CMainWnd() override;

  void InitWindow() override;
  void Notify(TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

 protected:
  const wchar_t* GetWindowClassName() const override;
  CDuiString GetSkinFile() override;
  void OnFinalMessage(HWND hWnd) override;
  LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

 private:
  LRESULT OnTimer(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  bool BindControls();
  void ShowProgressStep();
  [[noreturn]] void FinishInstall();
  // The one way the window ends the process: once the worker and the fallback have ended.
  [[noreturn]] void EndInstaller(int exitCode);
  void OnOneClick();
  void OnBrowse();
  // The close question; Yes ends the setup package and closes the window.
  void AskToClose();
  void StartFallback();
  void SwitchOff(const wchar_t* name);

  CTabLayoutUI* m_pStepTabLayout = nullptr;
  CControlUI* m_pTextProgress = nullptr;
  CButtonUI* m_pBtnOneClick = nullptr;
  CProgressUI* m_pProgress = nullptr;
  CButtonUI* m_pBtnBrowse = nullptr;
  CButtonUI* m_pBtnClose = nullptr;
  HANDLE m_hInstallThread = nullptr;
  HANDLE m_hFallbackThread = nullptr;
  // Set by the first accepted one-click: every later click (the second of a double click)
  // is ignored, and the browse button no longer writes the folder the worker reads.
  bool m_installStarted = false;
  bool m_askingToClose = false;
  bool m_closeConfirmed = false;
};
