// Kestrio.exe, the streaming client: one process serves one stream. Everything it needs comes
// from the launcher's shared-data library; it reads no command line.
//
// Start-up, in order: the log and the crash dump; the shared-data library's interface version;
// no input method editor; the streaming window (not yet visible; its creation installs the
// keyboard hook); window handles exchanged with the launcher; the launch record; the hardware
// decoding probe; the timer resolution raised to 1 ms; the stream core; the video decoder and
// the render thread; the audio decoding thread; the DirectInput mouse and its thread; the side
// threads (statistics and side channels); the started notice to the launcher; the window shown;
// the message loop. The client ends through ShutdownClient on the window's quit paths, the
// launcher's quit command and a side channel's failure question answered with OK.

#include <windows.h>
#include <imm.h>

#include "audio_renderer.h"
#include "audio_rings.h"
#include "audio_threads.h"
#include "client_shutdown.h"
#include "client_window.h"
#include "connection.h"
#include "crash_dump.h"
#include "frame_handover.h"
#include "handshake.h"
#include "hardware_probe.h"
#include "launch_setup.h"
#include "launcher_notice.h"
#include "listener_callbacks.h"
#include "log_file.h"
#include "main_window.h"
#include "mouse_start.h"
#include "render_thread.h"
#include "shared_data.h"
#include "side_threads.h"
#include "start_failures.h"
#include "switch_throttle.h"
#include "timer_resolution.h"
#include "video_decoder.h"
#include "video_decoder_open.h"

namespace {

int RunMessageLoop(void) {
  MSG message;
  BOOL got;
  while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return got == 0 ? static_cast<int>(message.wParam) : 0;
}

// The tables and render arguments the stream core copies at its start. The audio rings are
// emptied here, before the core can deliver the first packet into them.
void SetCoreInputs(void) {
  g_listenerTable = &g_clientListenerCallbacks;
  g_decoderTable = &g_clientDecoderCallbacks;
  PrepareAudioRings();
  g_audioTable = &g_clientAudioCallbacks;
  g_renderContext = nullptr;
  g_renderFlags = 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int show) {
  InitLogFile();
  g_hInstance = instance;
  g_lastSwitchTick = GetTickCount();
  InstallCrashDump();

  if (GetInternalVersion() != PLEXCORE_INTERFACE_VERSION) {
    return GiveUpStart(START_FAILURE_WRONG_VERSION, GetKestrioWnd(), nullptr, 0);
  }

  ImmDisableIME(0);
  if (previousInstance == nullptr) RegisterMainWindowClass(instance);
  SetCoreInputs();
  g_screenHeight = GetSystemMetrics(SM_CYSCREEN);
  g_screenWidth = GetSystemMetrics(SM_CXSCREEN);
  g_mainWnd = CreateMainWindow(instance, GetFullScreen2() != 0);

  g_launcherWnd = GetHalvaneWnd();
  SetKestrioWnd(g_mainWnd);
  if (g_launcherWnd == nullptr) WarnNoLauncherWindow(g_mainWnd);
  // A box's modal loop dispatches the launcher's commands; after a quit nothing more starts and
  // the loop ends on the quit message the shut-down left.
  if (ShutdownBegun()) return RunMessageLoop();

  if (!TakeLaunchData()) {
    OnLogMessage("GetKestrioData returned no launch data \n");
    return GiveUpStart(START_FAILURE_CONNECT, g_launcherWnd, g_mainWnd,
                       START_ERROR_NO_LAUNCH_DATA);
  }

  g_hevcDecodable = ProbeDxva2Support();
  int hevcAllowed = g_hwDecode != 0 && g_hevcDecodable != 0 ? 1 : 0;

  // Frames may reach the hand-over as soon as the core runs, before the render thread exists.
  CreateDxVideoEvent();
  // Given back by ShutdownClient; a start-up failure from here on ends the process, which
  // drops the request with it.
  RaiseTimerResolution();
  int result = LiStartConnection(hevcAllowed);
  if (result != 0) {
    OnLogMessage("LiStartConnection start failed, error code : 0x%x \n",
                 static_cast<unsigned int>(result));
    return GiveUpStart(START_FAILURE_CONNECT, g_launcherWnd, g_mainWnd, result);
  }

  // The decoder follows what the host says it streams. HEVC is decoded in hardware only where
  // the client offered it; a host that streams HEVC although the client did not offer it gets
  // the software HEVC decoder, never an H.264 one.
  int hevcStream = g_serverHevc != 0 ? 1 : 0;
  if (hevcStream && !hevcAllowed) g_hwDecode = 0;
  result = InitDxVideoDecoRender(g_mainWnd, g_screenWidth, g_screenHeight, hevcStream);
  if (ShutdownBegun()) return RunMessageLoop();
  if (result != 0) {
    return GiveUpStart(START_FAILURE_VIDEO_DECODER, g_launcherWnd, g_mainWnd, result);
  }
  if (StartDxVideoThread() != 0) {
    return GiveUpStart(START_FAILURE_RENDER_THREAD, g_launcherWnd, g_mainWnd, 0);
  }

  if (!StartAudioDecodeThread()) {
    return GiveUpStart(START_FAILURE_AUDIO_THREAD, g_launcherWnd, g_mainWnd, 0);
  }
  if (!StartMouseInput(g_mainWnd, instance)) return RunMessageLoop();
  StartSideThreads();

  PostLauncherNotice(g_launcherWnd, CLIENT_NOTICE_STATE, CLIENT_STATE_STARTED);
  ShowWindow(g_mainWnd, SW_SHOWNORMAL);
  UpdateWindow(g_mainWnd);
  return RunMessageLoop();
}
