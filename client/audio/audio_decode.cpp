#include "audio_decode.h"

#include <opus/opus_multistream.h>

#include "audio_format.h"
#include "audio_rings.h"
#include "audio_threads.h"
#include "log_file.h"
#include "precise_clock.h"

OpusMSDecoder* g_opusDecoder = nullptr;
AudioDecodeSeams g_audioDecodeSeams = {opus_multistream_decoder_create};

namespace {

const unsigned char kChannelMapping[AUDIO_CHANNELS] = {0, 1};

// How long the thread waits for a packet when the ring is empty, and pauses after a packet it
// could not turn into a frame.
const DWORD kIdleWaitMs = 10;
const DWORD kRetryPauseMs = 2;

// Without the events the playback cannot say it runs short: an empty packet ring is then looked
// at this often, and a gap bridged whenever fewer than a quarter's frames wait.
const DWORD kGapPollMs = 5;
const int kLoggedGapFrames = 4;

// A turn of the loop takes a wait of kIdleWaitMs at most and a decode or a quarter's concealed
// frames. One that took two quarters' time or more while packets came, and ended with the
// playback's frames all gone or a gap being bridged, held the thread up while the playback ran
// short: told, so that the silent quarters the playback logs read as the thread's hold-up, not
// as a gap it failed to bridge.
const DWORD kHeldUpMs = 2 * AUDIO_QUARTER_MS;

const UINT kBoxStyle = MB_OK | MB_SYSTEMMODAL;

// The decode thread's view of the stream's gaps; used by that thread alone.
struct GapState {
  bool flowing;        // a packet came, and the gap after it (if any) is not yet given up
  DWORD lastPacketAt;  // PreciseMs of the last packet decoded
  int concealed;       // frames concealed since that packet
};
GapState g_gap = {false, 0, 0};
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
  OpusMSDecoder* decoder = g_audioDecodeSeams.createDecoder(AUDIO_SAMPLE_RATE, AUDIO_CHANNELS, 1,
                                                             1, kChannelMapping, &error);
  if (decoder == nullptr || error != OPUS_OK) {
    if (decoder != nullptr) opus_multistream_decoder_destroy(decoder);
    return error != OPUS_OK ? error : OPUS_ALLOC_FAIL;
  }
  g_opusDecoder = decoder;
  return 0;
}

namespace {

// Decodes `length` bytes of `payload` (none: a lost packet, concealed) into the free PCM slot
// `frame` and publishes it. False when the decoder refused.
bool DecodeInto(PwRingSlot* frame, const unsigned char* payload, uint32_t length, uint32_t tag) {
  int samples = opus_multistream_decode(g_opusDecoder, payload, static_cast<opus_int32>(length),
                                        reinterpret_cast<opus_int16*>(frame->data),
                                        AUDIO_FRAME_SAMPLES, 0);
  if (samples < 0) {
    // The full-width exclamation mark in the ANSI code page (936) the log is read in.
    OnLogMessage("failed to decode an audio frame\xA3\xA1\n");
    return false;
  }
  frame->length = static_cast<uint32_t>(samples) * AUDIO_BYTES_PER_SAMPLE_FRAME;
  frame->tag = tag;
  CommitPwRingBuffer(&g_audioPcmRing);
  SignalAudioEvent(g_audioPcmEvent);
  return true;
}

// Waits for the next packet, at most kIdleWaitMs. True when the playback said meanwhile that it
// runs short, and, without the events, after every pause.
bool WaitForPacketOrShortPlayback(void) {
  HANDLE events[2] = {g_audioPacketEvent, g_audioPcmShortEvent};
  if (events[0] == nullptr || events[1] == nullptr) {
    Sleep(kGapPollMs);
    return true;
  }
  return WaitForMultipleObjects(2, events, FALSE, kIdleWaitMs) == WAIT_OBJECT_0 + 1;
}

}  // namespace

AudioDecodeStep DecodeOneAudioPacket(DWORD now) {
  PwRingSlot* packet = GetPwRingBuffer(&g_audioPacketRing);
  if (packet == nullptr) return AUDIO_DECODE_NOTHING;
  const bool lost = packet->length == 0;
  if (lost && g_gap.concealed > 0) {
    ReleasePwRingBuffer(&g_audioPacketRing);
    return AUDIO_DECODE_CONCEALED;
  }
  if (!lost) {
    // A frame or two bridge the usual jitter of packets; only a loss is worth a line.
    if (g_gap.concealed >= kLoggedGapFrames) {
      OnLogMessage("AudioDecodeProc: %d frames concealed over a gap \n", g_gap.concealed);
    }
    g_gap = {true, now, 0};
  }
  PwRingSlot* frame = GetPwRingUnuseBuffer(&g_audioPcmRing);
  if (frame == nullptr) {
    ReleasePwRingBuffer(&g_audioPacketRing);
    return AUDIO_DECODE_DROPPED;
  }
  bool decoded = DecodeInto(frame, lost ? nullptr : packet->data, packet->length, packet->tag);
  ReleasePwRingBuffer(&g_audioPacketRing);
  return decoded ? AUDIO_DECODE_DONE : AUDIO_DECODE_FAILED;
}

bool ConcealGapFrame(DWORD now) {
  if (!g_gap.flowing || now - g_gap.lastPacketAt < AUDIO_GAP_MS) return false;
  if (GetPwRingCount(&g_audioPcmRing) >= AUDIO_FRAMES_PER_QUARTER) return false;
  if (g_gap.concealed >= AUDIO_MOST_CONCEALED_FRAMES) {
    OnLogMessage("AudioDecodeProc: no packets after %d concealed frames \n", g_gap.concealed);
    g_gap.flowing = false;
    return false;
  }
  PwRingSlot* frame = GetPwRingUnuseBuffer(&g_audioPcmRing);
  if (frame == nullptr || !DecodeInto(frame, nullptr, 0, 0)) return false;
  g_gap.concealed++;
  return true;
}

void ResetAudioGap(void) { g_gap = {false, 0, 0}; }

DWORD WINAPI AudioDecodeProc(LPVOID) {
  OnLogMessage("AudioDecodeProc start \n");
  if (AudioOpusDecoderInit() != 0) {
    return EndWithFailure(L"音频解码器初始化失败！", "AudioOpusDecoderInit failed \n");
  }
  if (!StartAudioPlayThread() && !AudioStopped()) {
    return EndWithFailure(L"音频播放器创建失败！", "g_audioPlayThread create failed \n");
  }
  // The gap is timed by the performance counter: it is shorter than one step of Windows' tick
  // count, which would make a packet merely late count as a gap whenever it stepped.
  DWORD turnAt = PreciseMs();
  while (g_audioDecodeRun) {
    const DWORD now = PreciseMs();
    if (g_gap.flowing && now - turnAt >= kHeldUpMs &&
        (g_gap.concealed > 0 || GetPwRingCount(&g_audioPcmRing) == 0)) {
      OnLogMessage("AudioDecodeProc: held up %lu ms while the playback ran short \n",
                   static_cast<unsigned long>(now - turnAt));
    }
    turnAt = now;
    if (GetPwRingCount(&g_audioPacketRing) < 1) {
      // Woken by the next packet rather than a fixed sleep: every millisecond spent here is
      // a millisecond of delay before the sound is heard.
      if (WaitForPacketOrShortPlayback()) {
        // Concealed only when the playback would otherwise go short: a frame concealed
        // before a packet that was merely late would put one frame of delay in front of all
        // that follow. The playback gets a quarter's frames in one go.
        while (GetPwRingCount(&g_audioPacketRing) < 1 && ConcealGapFrame(PreciseMs())) {
        }
      }
      continue;
    }
    switch (DecodeOneAudioPacket(PreciseMs())) {
      case AUDIO_DECODE_DONE:
      case AUDIO_DECODE_CONCEALED:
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
