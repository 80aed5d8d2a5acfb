/*
 * Fills the stage table with the real platform, handshake, control, video and audio functions, and
 * makes that table the one in use from program start.
 */
#include "stage_operations.h"

#include "audio_stream.h"
#include "connection.h"
#include "control_requests.h"
#include "handshake.h"
#include "platform_init.h"
#include "video_stream.h"

// Aggregate initialization is positional: each entry must sit in the same order as its field in
// StageOperations.
const StageOperations kDefaultStageOperations = {
    InitializePlatform,
    CleanupPlatform,
    performRtspHandshake,
    InitializeControlStream,
    CleanupControlStream,
    InitVideoStream,
    CleanupVideoStream,
    InitializeAudioStream,
    CleanupAudioStream,
    StartControlStream,
    StopControlStream,
    ResolveHostName,
    StartVideoStream,
    StopVideoStream,
    StartAudioStream,
};

// A copy, not a pointer, so replacing entries here leaves kDefaultStageOperations unchanged and it
// can be copied back.
StageOperations g_stageOperations = kDefaultStageOperations;
