#include "connection.h"

#include <string.h>

#include "core_log.h"
#include "stage_operations.h"

char g_serverAddress[32];
char g_accessString[32];
unsigned int g_controlPort;
unsigned int g_videoPort;
unsigned int g_audioPort;
int g_screenWidth;
int g_screenHeight;
ConnectionListenerCallbacks* g_listenerTable;
DecoderRendererCallbacks* g_decoderTable;
AudioRendererCallbacks* g_audioTable;
void* g_renderContext;
int g_renderFlags;
HWND g_launcherWnd;

ConnectionListenerCallbacks g_listener;
DecoderRendererCallbacks g_decoderCallbacks;
AudioRendererCallbacks g_audioCallbacks;
ConnListenerConnectionEnded g_clientTerminatedCallback;

int g_connectionStage;
volatile LONG g_connectionTerminating;
volatile LONG g_connectionStopping;
volatile int g_terminationError;

namespace {

// --- Adapters from a stage to its entry in g_stageOperations (an empty entry succeeds).

int StartPlatformStage(int) {
  return g_stageOperations.initializePlatform ? g_stageOperations.initializePlatform() : 0;
}
void UndoPlatformStage() {
  if (g_stageOperations.cleanupPlatform) g_stageOperations.cleanupPlatform();
}

int StartHandshakeStage(int hevcAllowed) {
  if (!g_stageOperations.performRtspHandshake) return 0;
  return g_stageOperations.performRtspHandshake(static_cast<int>(g_controlPort), g_screenWidth,
                                                g_screenHeight, hevcAllowed);
}

int StartControlInitStage(int) {
  return g_stageOperations.initializeControlStream ? g_stageOperations.initializeControlStream()
                                                   : 0;
}
void UndoControlInitStage() {
  if (g_stageOperations.cleanupControlStream) g_stageOperations.cleanupControlStream();
}

int StartVideoInitStage(int) {
  return g_stageOperations.initVideoStream ? g_stageOperations.initVideoStream() : 0;
}
void UndoVideoInitStage() {
  if (g_stageOperations.cleanupVideoStream) g_stageOperations.cleanupVideoStream();
}

int StartAudioInitStage(int) {
  return g_stageOperations.initializeAudioStream ? g_stageOperations.initializeAudioStream() : 0;
}
void UndoAudioInitStage() {
  if (g_stageOperations.cleanupAudioStream) g_stageOperations.cleanupAudioStream();
}

// Input packets go onto the control stream through the application's sender: nothing to set up
// or tear down here.
int StartInputStage(int) { return 0; }

int StartControlStreamStage(int) {
  return g_stageOperations.startControlStream ? g_stageOperations.startControlStream() : 0;
}
void UndoControlStreamStage() {
  if (g_stageOperations.stopControlStream) g_stageOperations.stopControlStream();
}

// Only logs what it finds; the stream goes on whatever the answer.
void CheckServerName() {
  if (g_stageOperations.resolveHostName) g_stageOperations.resolveHostName();
}

int StartVideoStreamStage(int) {
  if (!g_stageOperations.startVideoStream) return 0;
  return g_stageOperations.startVideoStream(g_renderContext, g_renderFlags);
}
void UndoVideoStreamStage() {
  if (g_stageOperations.stopVideoStream) g_stageOperations.stopVideoStream();
}

int StartAudioStreamStage(int) {
  return g_stageOperations.startAudioStream ? g_stageOperations.startAudioStream() : 0;
}

struct ConnectionStage {
  int number;
  const char* startText;
  int (*start)(int hevcAllowed);
  const char* failureText;   // logged with the error
  const char* undoText;      // null: the teardown passes the stage over
  void (*undo)(void);        // null: nothing to run
  void (*afterDone)(void);   // run after the stage completed, with no stage reports
};

const char kStageFailed[] = "failed: %d\n";

// Stage numbers 2 and 11 are not used. A start operation that fails undoes its own partial
// work, so the last stage needs no undo step.
const ConnectionStage kStages[] = {
    {1, "Initializing platform...", StartPlatformStage, kStageFailed,
     "Cleaning up platform...", UndoPlatformStage, nullptr},
    {3, "Starting RTSP handshake...", StartHandshakeStage, kStageFailed, nullptr, nullptr, nullptr},
    {4, "Initializing control stream...", StartControlInitStage, kStageFailed,
     "Cleaning up control stream...", UndoControlInitStage, nullptr},
    {5, "Initializing video stream...", StartVideoInitStage, kStageFailed,
     "Cleaning up video stream...", UndoVideoInitStage, nullptr},
    {6, "Initializing audio stream...", StartAudioInitStage, kStageFailed,
     "Cleaning up audio stream...", UndoAudioInitStage, nullptr},
    {7, "Initializing input stream...", StartInputStage, kStageFailed,
     "Cleaning up input stream...", nullptr, nullptr},
    {8, "Starting control stream...", StartControlStreamStage, kStageFailed,
     "Stopping control stream...", UndoControlStreamStage, CheckServerName},
    {9, "Starting video stream...", StartVideoStreamStage, "Video stream start failed: %d\n",
     "Stopping video stream...", UndoVideoStreamStage, nullptr},
    {10, "Starting audio stream...", StartAudioStreamStage, "Audio stream start failed: %d\n",
     nullptr, nullptr, nullptr},
};
const int kStageCount = sizeof(kStages) / sizeof(kStages[0]);

const char kStepDone[] = "done\n";

// An absent table leaves the copy empty rather than reading through a null pointer.
template <typename Table>
void CopyTable(Table* copy, const Table* original) {
  if (original != nullptr) {
    *copy = *original;
  } else {
    memset(copy, 0, sizeof(*copy));
  }
}

void ReportStageBegin(int stage) {
  if (g_listener.stageBegin) g_listener.stageBegin(stage);
}
void ReportStageDone(int stage) {
  if (g_listener.stageDone) g_listener.stageDone(stage);
}
void ReportStageError(int stage, int error) {
  if (g_listener.stageError) g_listener.stageError(stage, error);
}
void ReportConnectionUp() {
  if (g_listener.connectionUp) g_listener.connectionUp();
}

}  // namespace

int LiStartConnection(int hevcAllowed) {
  // The field comes from a fixed 32-byte record that need not hold a terminator.
  g_serverAddress[sizeof(g_serverAddress) - 1] = '\0';

  CopyTable(&g_decoderCallbacks, g_decoderTable);
  CopyTable(&g_audioCallbacks, g_audioTable);
  CopyTable(&g_listener, g_listenerTable);
  g_clientTerminatedCallback = g_listener.connectionEnded;
  g_listener.connectionEnded = InternalConnectionTerminated;
  InterlockedExchange(&g_connectionTerminating, CONNECTION_TERMINATING_CLEAR);
  InterlockedExchange(&g_connectionStopping, 0);
  g_connectionStage = 0;

  for (int i = 0; i < kStageCount; i++) {
    const ConnectionStage& stage = kStages[i];
    CoreLog(stage.startText);
    ReportStageBegin(stage.number);
    int error = stage.start(hevcAllowed);
    if (error != 0) {
      CoreLog(stage.failureText, error);
      ReportStageError(stage.number, error);
      StopConnection();
      return error;
    }
    g_connectionStage = stage.number;
    ReportStageDone(stage.number);
    CoreLog(kStepDone);
    if (stage.afterDone) stage.afterDone();
  }

  ReportConnectionUp();
  return 0;
}

void StopConnection(void) {
  // From here on no fatal report may reach the application, and control-stream waits end.
  InterlockedExchange(&g_connectionTerminating, CONNECTION_TERMINATING_BY_STOP);
  InterlockedExchange(&g_connectionStopping, 1);

  for (int i = kStageCount - 1; i >= 0; i--) {
    const ConnectionStage& stage = kStages[i];
    if (stage.number > g_connectionStage || stage.undoText == nullptr) {
      continue;
    }
    CoreLog(stage.undoText);
    if (stage.undo) stage.undo();
    g_connectionStage = i > 0 ? kStages[i - 1].number : 0;
    CoreLog(kStepDone);
  }
}
