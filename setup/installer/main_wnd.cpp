/*
 * Runs the installer's window and ends the process. An accepted one-click checks the typed folder,
 * starts the command that ends the launcher, and hands its handle to the worker thread. It then
 * switches to the progress page and starts a 100 ms timer. Each tick reads the shared counters
 * files, folders and copys together with g_installCopied, shows a percent and lets
 * ChooseInstallEnd keep showing, finish, or start the fallback copy thread. The threads report
 * back with posted messages, and every end goes through EndInstaller, which joins both threads
 * before exit.
 */
#include "main_wnd.h"

#include <stdlib.h>
#include <wchar.h>

#include "control_ui.h"
#include "fallback_copy.h"
#include "folder_browser.h"
#include "install_boxes.h"
#include "install_exit_codes.h"
#include "install_paths.h"
#include "install_progress.h"
#include "install_state.h"
#include "install_trace.h"
#include "install_worker.h"
#include "setup_commands.h"
#include "system_command.h"

namespace {

// OnTimer ignores ticks of any other timer id.
const UINT_PTR kProgressTimer = 1000;
const UINT kProgressPeriodMs = 100;
// Upper bound for FinishInstall's wait for the worker's done event, which the worker sets after
// its own 2 s pause.
const DWORD kFinishWaitMs = 10000;

// The value shown while nothing has been counted yet.
int g_fakeProgress = 0;

// Waits for `event` up to `ms`, repainting the window meanwhile but taking no input.
void WaitPainting(HANDLE event, DWORD ms) {
  // The unsigned subtraction stays right across a GetTickCount wrap.
  DWORD start = GetTickCount();
  for (;;) {
    DWORD elapsed = GetTickCount() - start;
    if (elapsed >= ms) return;
    DWORD woke = MsgWaitForMultipleObjects(event != nullptr ? 1 : 0, &event, FALSE, ms - elapsed,
                                           QS_PAINT);
    // With a null event the count is 0, and WAIT_OBJECT_0 then stands for a paint message rather
    // than the event, so it ends the wait only when there is an event.
    if (event != nullptr && woke == WAIT_OBJECT_0) return;
    if (woke == WAIT_TIMEOUT || woke == WAIT_FAILED) return;
    // Only paint messages are removed and dispatched; clicks and keys stay queued until the wait
    // returns.
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE | PM_QS_PAINT)) DispatchMessageW(&message);
  }
}

// The chosen folder as the worker reads it: g_installPath (one trailing backslash removed) and
// the target recorded as "root".
void ComposeRootPath(void) {
  // lstrcpynW cuts at INSTALL_PATH_CHARS - 1 characters and always terminates.
  lstrcpynW(g_rootPath, TargetFolderOf(g_installPath).c_str(), INSTALL_PATH_CHARS);
}

// Takes the folder text, as TypedFolder reads it, for the install; false, with the box that says
// why, when the install cannot take it. A relative folder would land wherever the installer was
// started from, and a "%" would be expanded by the fallback copy's command line.
bool TakeChosenFolder(const CDuiString& text, InstallBox* refusal) {
  // The order of the checks decides which box is shown: empty, then not full, then "%", then too
  // long.
  const std::wstring folder = TypedFolder(text.GetData());
  if (folder.empty()) {
    *refusal = INSTALL_BOX_PATH_EMPTY;
    return false;
  }
  if (!IsFullFolderPath(folder.c_str())) {
    *refusal = INSTALL_BOX_PATH_NOT_FULL;
    return false;
  }
  if (folder.find(L'%') != std::wstring::npos) {
    *refusal = INSTALL_BOX_PATH_PERCENT;
    return false;
  }
  bool fits = folder.size() < INSTALL_PATH_CHARS;
  if (fits) {
    // The length check above keeps the text inside g_installPath; InstallFolderFits then weighs
    // the trimmed folder against the payload.
    _snwprintf(g_installPath, INSTALL_PATH_CHARS - 1, L"%s", folder.c_str());
    RemoveOneTrailingBackslash(g_installPath);
    fits = InstallFolderFits(g_installPath, InstallerPayloadFolder());
  }
  if (!fits) {
    // A refused folder is cleared so that neither ComposeRootPath nor the worker can pick it up.
    g_installPath[0] = L'\0';
    *refusal = INSTALL_BOX_PATH_TOO_LONG;
    return false;
  }
  ComposeRootPath();
  return true;
}

// Waits with no time limit and nulls the handle, so the destructor and EndInstaller can both call
// it and the second call does nothing.
void WaitAndClose(HANDLE* thread) {
  if (*thread == nullptr) return;
  WaitForSingleObject(*thread, INFINITE);
  CloseHandle(*thread);
  *thread = nullptr;
}

}  // namespace

CMainWnd::CMainWnd() { RunSystemCommand(END_SPLASH_COMMAND); }

CMainWnd::~CMainWnd() {
  // The stop event is set before the joins, so a worker still waiting for the launcher wakes at
  // once instead of waiting out its 30 s.
  if (g_installStopEvent != nullptr) SetEvent(g_installStopEvent);
  WaitAndClose(&m_hInstallThread);
  WaitAndClose(&m_hFallbackThread);
  // Cleared only after both threads have ended, so nothing posts to the destroyed window.
  g_hMainWnd = nullptr;
}

const wchar_t* CMainWnd::GetWindowClassName() const {
  try {
    return L"Norvex安装向导";
  } catch (...) {
    throw "CMainWnd::GetWindowClassName";
  }
}

CDuiString CMainWnd::GetSkinFile() {
  try {
    return CDuiString(L"DlgMain.xml");
  } catch (...) {
    throw "CMainWnd::GetSkinFile";
  }
}

void CMainWnd::InitWindow() {
  try {
    WindowImplBase::InitWindow();
    if (!BindControls()) {
      // Nothing runs yet but this thread.
      ShowInstallBox(INSTALL_BOX_SKIN_INCOMPLETE);
      exit(INSTALL_EXIT_FAILED);
    }
    // Published only once the controls are bound; the worker posts WM_INSTALL_FAILED to this
    // handle, or exits by itself while it is null.
    g_hMainWnd = m_hWnd;
    // Moving it to the top and then making it topmost brings the window in front and keeps it
    // above other windows.
    SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    SetForegroundWindow(m_hWnd);
  } catch (...) {
    throw "CMainWnd::Init";
  }
}

void CMainWnd::OnFinalMessage(HWND hWnd) {
  try {
    WindowImplBase::OnFinalMessage(hWnd);
    // The quit message ends the message loop; delete this comes last, because no member may be
    // touched after it.
    PostQuitMessage(0);
    delete this;
  } catch (...) {
    throw "CMainWnd::OnFinalMessage";
  }
}

bool CMainWnd::BindControls() {
  m_pStepTabLayout = dynamic_cast<CTabLayoutUI*>(m_PaintManager.FindControl(L"stepTabLayout"));
  m_pTextProgress = m_PaintManager.FindControl(L"textProgress");
  m_pBtnOneClick = dynamic_cast<CButtonUI*>(m_PaintManager.FindControl(L"BtnOneClick"));
  m_pProgress = dynamic_cast<CProgressUI*>(m_PaintManager.FindControl(L"install"));
  m_pBtnBrowse = dynamic_cast<CButtonUI*>(m_PaintManager.FindControl(L"browse"));
  m_pBtnClose = dynamic_cast<CButtonUI*>(m_PaintManager.FindControl(L"closebtn1"));
  // Page 1 is the progress page that ShowProgressStep selects. "InstPath" is looked up again later
  // without a null check, and this test is what allows that.
  if (m_pStepTabLayout == nullptr || m_pStepTabLayout->GetCount() < 2 || m_pTextProgress == nullptr ||
      m_pBtnOneClick == nullptr || m_pProgress == nullptr || m_pBtnBrowse == nullptr ||
      m_pBtnClose == nullptr || m_PaintManager.FindControl(L"InstPath") == nullptr) {
    return false;
  }
  m_pProgress->SetValue(0);
  // The done event resets itself after one wait, and the stop event stays set for every waiter. A
  // null handle from a failed creation is tolerated by WaitPainting, the worker and the
  // destructor.
  g_installDoneEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  g_installStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return true;
}

LRESULT CMainWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  switch (uMsg) {
    case WM_TIMER:
      return OnTimer(uMsg, wParam, lParam, bHandled);
    case WM_INSTALL_FAILED:
      // EndInstaller never returns, so this case does not run on into the next one.
      EndInstaller(INSTALL_EXIT_FAILED);
    case WM_FALLBACK_DONE:
      // A nonzero wParam ends through FinishInstall, which exits with the done code; otherwise the
      // installer ends as failed.
      if (wParam != 0) FinishInstall();
      EndInstaller(INSTALL_EXIT_FAILED);
    default:
      return 0;
  }
}

void CMainWnd::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_CLICK) {
    if (msg.pSender == m_pBtnOneClick) {
      // The one-click returns before the base Notify, which only the other notifications reach.
      OnOneClick();
      return;
    }
    if (msg.pSender == m_pBtnBrowse) {
      OnBrowse();
    } else if (msg.pSender == m_pBtnClose) {
      AskToClose();
    }
  }
  WindowImplBase::Notify(msg);
}

void CMainWnd::OnOneClick() {
  if (m_installStarted) return;
  CControlUI* pathField = m_PaintManager.FindControl(L"InstPath");
  // Overwritten by TakeChosenFolder on every refusal.
  InstallBox refusal = INSTALL_BOX_PATH_EMPTY;
  if (!TakeChosenFolder(pathField->GetText(), &refusal)) {
    ShowInstallBox(refusal);
    return;
  }
  // Only for a folder the install takes: a refused click leaves the launcher running.
  HANDLE launcherEnd = StartSystemCommand(END_LAUNCHER_COMMAND);
  // Set before the controls are switched off and the thread starts, so a second click that is
  // already queued returns at once.
  m_installStarted = true;

  SwitchOff(L"InstPath");
  SwitchOff(L"InstTip");
  SwitchOff(L"browse");
  SwitchOff(L"Install");
  m_hInstallThread = CreateThread(nullptr, 0, InstallThreadProc, launcherEnd, 0, nullptr);
  if (m_hInstallThread == nullptr) {
    // Without a thread, nothing else would close the launcher handle.
    if (launcherEnd != nullptr) CloseHandle(launcherEnd);
    ShowInstallBox(INSTALL_BOX_INSTALL_FAILED);
    EndInstaller(INSTALL_EXIT_FAILED);
  }
  ShowProgressStep();
}

void CMainWnd::OnBrowse() {
  if (m_installStarted) return;
  // BrowseForFolder writes g_installPath directly. The field then shows the pick, and the
  // one-click still reads the field and checks it with TakeChosenFolder.
  if (!BrowseForFolder(m_hWnd, g_installPath)) return;
  RemoveOneTrailingBackslash(g_installPath);
  ComposeRootPath();
  if (CControlUI* pathField = m_PaintManager.FindControl(L"InstPath")) pathField->SetText(g_installPath);
}

LRESULT CMainWnd::OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  // Alt+F4, the system menu and a close sent from outside ask as the close button does; only
  // a close the user has confirmed goes on to destroy the window.
  if (m_closeConfirmed) {
    // Passing the message on lets the base class destroy the window.
    bHandled = FALSE;
    return 0;
  }
  AskToClose();
  return 0;
}

void CMainWnd::AskToClose() {
  // A close that arrives while the question is open is that same close.
  if (m_askingToClose) return;
  // The flag spans the modal box, because closes that arrive during its message loop come back
  // here.
  m_askingToClose = true;
  int answer = ShowInstallBox(INSTALL_BOX_CONFIRM_CLOSE, m_hWnd);
  m_askingToClose = false;
  if (answer != IDYES) return;
  RunSystemCommand(END_SETUP_PACKAGE_COMMAND);
  m_closeConfirmed = true;
  // m_closeConfirmed is set before this close, so OnClose passes the resulting WM_CLOSE on instead
  // of asking again.
  Close(1);
}

void CMainWnd::SwitchOff(const wchar_t* name) {
  if (CControlUI* control = m_PaintManager.FindControl(name)) control->SetEnabled(false);
}

void CMainWnd::ShowProgressStep() {
  m_pStepTabLayout->SelectItem(1);
  SetTimer(m_hWnd, kProgressTimer, kProgressPeriodMs, nullptr);
}

LRESULT CMainWnd::OnTimer(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  if (wParam != kProgressTimer) return 0;
  // Set to 0 by a failed worker: the ticks then show nothing until WM_INSTALL_FAILED ends the
  // installer.
  if (g_installOk == 0) {
    InstallTrace("========Invalid dir=======.\n");
    return 0;
  }
  // Read first: once the worker has marked its copy as run through, the counters are final.
  bool copied = g_installCopied != 0;
  // The two LONG counts are summed in 64 bits so the sum cannot overflow.
  uint64_t counted = static_cast<uint64_t>(files) + static_cast<uint64_t>(folders);
  uint64_t done = static_cast<uint64_t>(copys);
  int percent;
  if (counted != 0) {
    percent = InstallPercent(done, counted);
    InstallTrace("val:[%d],copys:[%d],files:[%d],folders:[%d].\n", percent, static_cast<int>(copys),
                 static_cast<int>(files), static_cast<int>(folders));
  } else {
    InstallTrace("Processbar files is 0!!\n");
    g_fakeProgress = NextPlaceholderPercent(g_fakeProgress);
    percent = g_fakeProgress;
  }
  switch (ChooseInstallEnd(copied, done, counted)) {
    case INSTALL_END_FINISH:
      m_pProgress->SetValue(100);
      // FinishInstall never returns, so the finish case does not fall into the fallback case.
      FinishInstall();
    case INSTALL_END_FALL_BACK:
      // The timer is stopped first, so the fallback thread starts only once.
      KillTimer(m_hWnd, kProgressTimer);
      m_pProgress->SetValue(100);
      StartFallback();
      return 0;
    case INSTALL_END_KEEP_SHOWING:
      break;
  }
  // Reached only when the end choice keeps showing progress.
  m_pProgress->SetValue(percent);
  CDuiString text;
  text.Format(L"正在安装（%d%%）", percent);
  m_pTextProgress->SetText(text);
  return 0;
}

void CMainWnd::StartFallback() {
  // The fallback thread reports back to the window with WM_FALLBACK_DONE.
  m_hFallbackThread = CreateThread(nullptr, 0, XcopyThreadProc, nullptr, 0, nullptr);
  if (m_hFallbackThread == nullptr) {
    ShowInstallBox(INSTALL_BOX_FALLBACK_FAILED);
    EndInstaller(INSTALL_EXIT_FAILED);
  }
}

void CMainWnd::FinishInstall() {
  m_pTextProgress->SetText(L"安装完成！");
  // The timer stops so that no later tick runs the end choice again; FinishInstall is also reached
  // from WM_FALLBACK_DONE.
  KillTimer(m_hWnd, kProgressTimer);
  InstallTrace("=====1--wait for end====\n");
  WaitPainting(g_installDoneEvent, kFinishWaitMs);
  InstallTrace("=====wait for end====\n");
  EndInstaller(INSTALL_EXIT_DONE);
}

void CMainWnd::EndInstaller(int exitCode) {
  // exit runs static destructors, so no worker or fallback thread may still be running when it is
  // called.
  WaitAndClose(&m_hInstallThread);
  WaitAndClose(&m_hFallbackThread);
  exit(exitCode);
}
