#include "stage_operations.h"

#include "connection.h"
#include "control_requests.h"
#include "platform_init.h"

const StageOperations kDefaultStageOperations = {
    InitializePlatform,
    CleanupPlatform,
    nullptr,  // stream-start handshake
    InitializeControlStream,
    CleanupControlStream,
    nullptr,  // video stream set-up
    nullptr,
    nullptr,  // audio stream set-up
    nullptr,
    nullptr,  // control stream threads
    nullptr,
    ResolveHostName,
    nullptr,  // video stream threads
    nullptr,
    nullptr,  // audio stream threads
};

StageOperations g_stageOperations = kDefaultStageOperations;
