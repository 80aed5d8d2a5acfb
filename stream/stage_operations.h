// The operations behind the connection stages, as one replaceable table. An empty entry means
// "nothing to do" and counts as success. Start operations return 0 or their error; the
// results of undo operations are not used.
#pragma once

struct StageOperations {
  int (*initializePlatform)(void);                       // stage 1
  void (*cleanupPlatform)(void);
  int (*performRtspHandshake)(int controlPort, int width, int height,
                              int hevcAllowed);          // stage 3
  int (*initializeControlStream)(void);                  // stage 4
  void (*cleanupControlStream)(void);
  int (*initVideoStream)(void);                          // stage 5
  void (*cleanupVideoStream)(void);
  int (*initializeAudioStream)(void);                    // stage 6
  void (*cleanupAudioStream)(void);
  int (*startControlStream)(void);                       // stage 8
  int (*stopControlStream)(void);
  int (*resolveHostName)(void);                          // name check, after stage 8
  int (*startVideoStream)(void* renderContext, int renderFlags);  // stage 9
  void (*stopVideoStream)(void);
  int (*startAudioStream)(void);                         // stage 10
};

extern StageOperations g_stageOperations;
extern const StageOperations kDefaultStageOperations;
