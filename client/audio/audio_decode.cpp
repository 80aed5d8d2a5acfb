#include "audio_decode.h"

#include <opus/opus_multistream.h>

#include "audio_format.h"
#include "audio_rings.h"
#include "audio_threads.h"
#include "log_file.h"

OpusMSDecoder* g_opusDecoder = nullptr;

namespace {

const unsigned char kChannelMapping[AUDIO_CHANNELS] = {0, 1};

// How long the thread waits for a packet when the ring is empty, and pauses after a packet it
// could not turn into a frame.
const DWORD kIdleWaitMs = 10;
const DWORD kRetryPauseMs = 2;

const UINT kBoxStyle = MB_OK | MB_SYSTEMMODAL;
const wchar_t kBoxCaption[] = L"错误";

DWORD EndWithFailure(const wchar_t* boxText, const char* logText) {
  MessageBoxW(nullptr, boxText, kBoxCaption, kBoxStyle);
  OnLogMessage("%s", logText);
  OnLogMessage("AudioDecodeProc exit(-1) \n");
  return static_cast<DWORD>(-1);
}

}  // namespace

int AudioOpusDecoderInit(void) {
  if (g_opusDecoder != nullptr) return 0;
  int error = OPUS_OK;
  OpusMSDecoder* decoder = opus_multistream_decoder_create(AUDIO_SAMPLE_RATE, AUDIO_CHANNELS, 1,
                                                           1, kChannelMapping, &error);
  if (decoder == nullptr || error != OPUS_OK) {
    if (decoder != nullptr) opus_multistream_decoder_destroy(decoder);
    return error != OPUS_OK ? error : OPUS_ALLOC_FAIL;
  }
  g_opusDecoder = decoder;
  return 0;
}

AudioDecodeStep DecodeOneAudioPacket(void) {
  PwRingSlot* packet = GetPwRingBuffer(&g_audioPacketRing);
  if (packet == nullptr) return AUDIO_DECODE_NOTHING;
  PwRingSlot* frame = GetPwRingUnuseBuffer(&g_audioPcmRing);
  if (frame == nullptr) {
    ReleasePwRingBuffer(&g_audioPacketRing);
    return AUDIO_DECODE_DROPPED;
  }
  const unsigned char* payload = packet->length > 0 ? packet->data : nullptr;
  int samples = opus_multistream_decode(g_opusDecoder, payload,
                                        static_cast<opus_int32>(packet->length),
                                        reinterpret_cast<opus_int16*>(frame->data),
                                        AUDIO_FRAME_SAMPLES, 0);
  uint32_t tag = packet->tag;
  ReleasePwRingBuffer(&g_audioPacketRing);
  if (samples < 0) {
    // The full-width exclamation mark in the ANSI code page (936) the log is read in.
    OnLogMessage("failed to decode an audio frame\xA3\xA1\n");
    return AUDIO_DECODE_FAILED;
  }
  frame->length = static_cast<uint32_t>(samples) * AUDIO_BYTES_PER_SAMPLE_FRAME;
  frame->tag = tag;
  CommitPwRingBuffer(&g_audioPcmRing);
  SignalAudioEvent(g_audioPcmEvent);
  return AUDIO_DECODE_DONE;
}

DWORD WINAPI AudioDecodeProc(LPVOID) {
  OnLogMessage("AudioDecodeProc start \n");
  if (AudioOpusDecoderInit() != 0) {
    return EndWithFailure(L"音频解码器初始化失败！", "AudioOpusDecoderInit failed \n");
  }
  if (!StartAudioPlayThread() && !AudioStopped()) {
    return EndWithFailure(L"音频播放器创建失败！", "g_audioPlayThread create failed \n");
  }
  while (g_audioDecodeRun) {
    if (GetPwRingCount(&g_audioPacketRing) < 1) {
      // Woken by the next packet rather than a fixed sleep: every millisecond spent here is
      // a millisecond of delay before the sound is heard.
      HANDLE arrived = g_audioPacketEvent;
      if (arrived != nullptr) {
        WaitForSingleObject(arrived, kIdleWaitMs);
      } else {
        Sleep(kIdleWaitMs);
      }
      continue;
    }
    switch (DecodeOneAudioPacket()) {
      case AUDIO_DECODE_DONE:
        break;
      case AUDIO_DECODE_NOTHING:
      case AUDIO_DECODE_DROPPED:
      case AUDIO_DECODE_FAILED:
        Sleep(kRetryPauseMs);
        break;
    }
  }
  OnLogMessage("AudioDecodeProc exit(0) \n");
  return 0;
}
