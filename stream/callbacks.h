// The three callback tables through which the stream core reaches the application.
// Plain records of function pointers; the core copies each one whole at start.
#pragma once

struct DecodeUnit;

typedef void (*ConnListenerStageBegin)(int stage);
typedef void (*ConnListenerStageDone)(int stage);
typedef void (*ConnListenerStageError)(int stage, int error);
typedef void (*ConnListenerConnectionUp)(void);
typedef void (*ConnListenerConnectionEnded)(int error);
typedef void (*ConnListenerSpare)(void);
typedef void (*ConnListenerLogText)(const char* format, ...);
typedef void (*ConnListenerErrorCode)(int code);

struct ConnectionListenerCallbacks {
  ConnListenerStageBegin stageBegin;
  ConnListenerStageDone stageDone;
  ConnListenerStageError stageError;
  ConnListenerConnectionUp connectionUp;
  ConnListenerConnectionEnded connectionEnded;
  ConnListenerSpare spare5;
  ConnListenerSpare spare6;
  ConnListenerLogText logText;
  ConnListenerErrorCode errorCode;
  void* endMarker;  // always null
};

typedef int (*DecoderRendererSetup)(int videoFormat, int width, int height, int frameRate,
                                    void* renderContext, int renderFlags);
typedef void (*DecoderRendererStart)(void);
typedef void (*DecoderRendererStop)(void);
typedef void (*DecoderRendererCleanup)(void);
typedef int (*DecoderRendererSubmit)(DecodeUnit* unit);

// Bit 0 of `capabilities`: the core calls `submit` on its receive path itself.
enum { CAPABILITY_DIRECT_SUBMIT = 0x1 };

struct DecoderRendererCallbacks {
  DecoderRendererSetup setup;
  DecoderRendererStart start;
  DecoderRendererStop stop;
  DecoderRendererCleanup cleanup;
  DecoderRendererSubmit submit;
  int capabilities;
};

// The slot types are named apart from the application's operations of the same slots
// (AudioRendererInit ...).
typedef void (*AudioInitCallback)(int a, int b, int c, int d);
typedef void (*AudioStartCallback)(void);
typedef void (*AudioStopCallback)(void);
typedef void (*AudioCleanupCallback)(void);
// A call with a null payload and length 0 says packets are missing before `sequenceNumber`.
typedef void (*AudioSubmitPacketCallback)(const unsigned char* payload, int length,
                                          unsigned short sequenceNumber);

struct AudioRendererCallbacks {
  AudioInitCallback init;
  AudioStartCallback start;
  AudioStopCallback stop;
  AudioCleanupCallback cleanup;
  AudioSubmitPacketCallback submitPacket;
  int capabilities;
};
