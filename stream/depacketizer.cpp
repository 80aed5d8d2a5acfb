#include "depacketizer.h"

#include <stdlib.h>
#include <string.h>

#include "connection.h"
#include "control_requests.h"
#include "core_log.h"
#include "dropped_frames.h"
#include "frame_queue.h"
#include "video_packet.h"
#include "video_stream.h"

BlockingQueue g_decodeUnitQueue;
VideoDepacketizer g_videoDepacketizer;

namespace {

// The largest fragment one datagram can carry: a full datagram behind the shortest RTP header
// and the video header.
const size_t kPooledBlockBytes =
    sizeof(NalFragment) + VIDEO_DATAGRAM_CAPACITY - RTP_HEADER_LENGTH - VIDEO_PAYLOAD_OFFSET;
static_assert(sizeof(DecodeUnit) <= kPooledBlockBytes, "units come from the pool too");

// Plain functions rather than the library's entries, whose addresses may only be known once
// the process has loaded: the pool below must be a constant.
void* HeapAllocate(size_t size) { return malloc(size); }
void HeapRelease(void* block) { free(block); }

void* AllocateFromPool(size_t size) { return FragmentPoolAllocate(&g_depacketizerPool, size); }
void ReleaseToPool(void* block) { FragmentPoolRelease(&g_depacketizerPool, block); }

}  // namespace

// Constant-initialised: the decoder side may release into it whenever the table is the default.
FragmentPool g_depacketizerPool =
    FRAGMENT_POOL_INITIALIZER(kPooledBlockBytes, FRAME_QUEUE_MAX_FRAME_PACKETS, HeapAllocate,
                              HeapRelease);

const DepacketizerMemory kDefaultDepacketizerMemory = {AllocateFromPool, ReleaseToPool};
DepacketizerMemory g_depacketizerMemory = kDefaultDepacketizerMemory;

namespace {

// Set by the decoder thread, taken by the receive thread: the decoder never touches the
// fragments that the receive thread is appending to.
volatile LONG g_decoderWantsKeyFrame = 0;

VideoDepacketizer& State() { return g_videoDepacketizer; }

// The video threads never send on the control stream: they raise the flag and wake the thread
// that does.
void RequestIdrFrame() {
  InterlockedExchange(&idrFrameRequired, 1);
  CoreLog("idrFrameRequired 3 \n");
  if (invalidateRefFramesEvent != nullptr) {
    SetEvent(invalidateRefFramesEvent);
  }
}

// Takes the decode-unit queue's whole list under its mutex and frees it outside.
void FlushDecodeUnitQueue() {
  BlockingQueue* queue = &g_decodeUnitQueue;
  if (queue->mutex == nullptr) {
    return;
  }
  WaitForSingleObject(queue->mutex, INFINITE);
  BlockingQueueEntry* taken = queue->head;
  queue->head = nullptr;
  queue->tail = nullptr;
  queue->size = 0;
  // A shut-down queue keeps its event set so that no waiter sleeps through the shutdown.
  if (!queue->shutdown) {
    ResetEvent(queue->containsDataEvent);
  }
  ReleaseMutex(queue->mutex);
  FreeDecodeUnits(taken);
}

void FreeFragmentList(NalFragment* fragment) {
  while (fragment != nullptr) {
    NalFragment* next = fragment->next;
    g_depacketizerMemory.release(fragment);
    fragment = next;
  }
}

// A start code at `offset`: 0 when none, else its length. A run of three zero bytes not
// followed by 01 is reported as a 3-byte code whose last byte is 00; callers test that byte.
int FindStartCode(const uint8_t* bytes, uint32_t offset, uint32_t remaining) {
  if (remaining < START_CODE_SHORT_LENGTH || bytes[offset] != 0 || bytes[offset + 1] != 0) {
    return 0;
  }
  if (bytes[offset + 2] == 1) {
    return START_CODE_SHORT_LENGTH;
  }
  if (bytes[offset + 2] != 0) {
    return 0;
  }
  if (remaining >= START_CODE_LONG_LENGTH && bytes[offset + 3] == 1) {
    return START_CODE_LONG_LENGTH;
  }
  return START_CODE_SHORT_LENGTH;
}

// Whole NAL header bytes: HEVC IRAP pictures (types 16 to 21, layer id top bit clear) and
// H.264 IDR slice, SPS and PPS with nal_ref_idc 3.
bool IsKeyFrameNal(uint8_t nalHeader) {
  switch (nalHeader) {
    case 0x20: case 0x22: case 0x24: case 0x26: case 0x28: case 0x2A:
    case NAL_H264_IDR: case NAL_H264_SPS: case NAL_H264_PPS:
      return true;
    default:
      return false;
  }
}

bool BeginsWithLongStartCode(const uint8_t* bytes, uint32_t length) {
  return length > START_CODE_LONG_LENGTH && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 &&
         bytes[3] == 1;
}

uint32_t ClassifyNal(const uint8_t* bytes, uint32_t length) {
  if (!BeginsWithLongStartCode(bytes, length)) {
    return BUFFER_TYPE_PICDATA;
  }
  switch (bytes[START_CODE_LONG_LENGTH]) {
    case NAL_HEVC_VPS:
      return BUFFER_TYPE_VPS;
    case NAL_HEVC_SPS:
    case NAL_H264_SPS:
      return BUFFER_TYPE_SPS;
    case NAL_HEVC_PPS:
    case NAL_H264_PPS:
      return BUFFER_TYPE_PPS;
    default:
      return BUFFER_TYPE_PICDATA;
  }
}

// Only a start-of-frame packet that opens with a parameter set is scanned for start codes.
bool BeginsWithParameterSet(const uint8_t* bytes, uint32_t length) {
  return BeginsWithLongStartCode(bytes, length) &&
         (bytes[START_CODE_LONG_LENGTH] == NAL_H264_SPS ||
          bytes[START_CODE_LONG_LENGTH] == NAL_HEVC_VPS);
}

}  // namespace

void FreePendingNals(void) {
  FreeFragmentList(State().pendingHead);
  State().pendingHead = nullptr;
  State().pendingTail = nullptr;
  State().frameLength = 0;
}

void FreeDecodeUnit(DecodeUnit* unit) {
  if (unit == nullptr) {
    return;
  }
  FreeFragmentList(unit->fragments);
  g_depacketizerMemory.release(unit);
}

void FreeDecodeUnits(BlockingQueueEntry* first) {
  while (first != nullptr) {
    // The entry lives inside the unit being freed.
    BlockingQueueEntry* next = first->next;
    FreeDecodeUnit(static_cast<DecodeUnit*>(first->data));
    first = next;
  }
}

namespace {

void DropPendingFrame() {
  State().waitingForIdr = 1;
  State().consecutiveDrops++;
  if (State().consecutiveDrops >= CONSECUTIVE_DROP_LIMIT) {
    CoreLog("Reached consecutive drop limit\n");
    State().consecutiveDrops = 0;
    RequestIdrFrame();
  }
  FreePendingNals();
}

// The frame cannot be decoded as it stands: whatever it gathered goes, and so does the rest of
// it, because the depacketizer now waits for a key frame.
void DropMalformedPayload() {
  State().malformedPayloads++;
  DropPendingFrame();
}

// Applied on the receive thread, so that the fragments are only ever touched by it.
void TakeDecoderKeyFrameRequest() {
  if (g_decoderWantsKeyFrame != 0 && InterlockedExchange(&g_decoderWantsKeyFrame, 0) != 0) {
    State().waitingForIdr = 1;
    DropPendingFrame();
  }
}

// False when the bytes could not be kept: the frame has a hole and has been dropped, so that
// it cannot reach the decoder and the depacketizer waits for a key frame.
bool AppendNalFragment(const uint8_t* bytes, uint32_t offset, uint32_t length) {
  if (length == 0) {
    return true;
  }
  if (State().frameLength + static_cast<uint64_t>(length) > DEPACKETIZER_MAX_FRAME_BYTES) {
    DropMalformedPayload();
    return false;
  }
  NalFragment* fragment =
      static_cast<NalFragment*>(g_depacketizerMemory.allocate(sizeof(NalFragment) + length));
  if (fragment == nullptr) {
    DropPendingFrame();
    return false;
  }
  fragment->next = nullptr;
  fragment->data = reinterpret_cast<unsigned char*>(fragment + 1);
  memcpy(fragment->data, bytes + offset, length);
  fragment->length = length;
  fragment->bufferType = ClassifyNal(fragment->data, length);
  State().frameLength += length;
  if (State().pendingTail == nullptr) {
    State().pendingHead = fragment;
  } else {
    State().pendingTail->next = fragment;
  }
  State().pendingTail = fragment;
  return true;
}

// One fragment per real start code, each running up to the next start code (or three zero
// bytes) or the end. Bytes before the first start code and zero bytes in front of a start code
// belong to no fragment. A key NAL behind a 4-byte start code ends the wait for a key frame;
// a fragment that cannot be kept ends the scan, so that a later key NAL cannot undo the drop.
void SplitOnStartCodes(const uint8_t* bytes, uint32_t length) {
  uint32_t position = 0;
  bool inFragment = false;
  uint32_t fragmentStart = 0;
  while (position < length) {
    int codeLength = FindStartCode(bytes, position, length - position);
    if (codeLength != 0) {
      if (bytes[position + codeLength - 1] == 1) {
        inFragment = true;
        uint32_t behind = position + codeLength;
        if (codeLength == START_CODE_LONG_LENGTH && behind < length &&
            IsKeyFrameNal(bytes[behind])) {
          State().waitingForIdr = 0;
          State().frameLost = 0;
        }
        fragmentStart = position;
        position = behind;
      } else {
        position++;
        inFragment = false;
      }
    }
    // Scan for the next code; leave the loop to look at it again from the top.
    while (position < length) {
      codeLength = FindStartCode(bytes, position, length - position);
      if (codeLength != 0) {
        if (inFragment) {
          if (!AppendNalFragment(bytes, fragmentStart, position - fragmentStart)) {
            return;
          }
          inFragment = false;
          break;
        }
        if (bytes[position + codeLength - 1] == 1) {
          break;
        }
      }
      position++;
    }
  }
  if (inFragment) {
    AppendNalFragment(bytes, fragmentStart, length - fragmentStart);
  }
}

void AssembleDecodeUnit(uint32_t frameNumber) {
  if (State().pendingHead == nullptr) {
    return;
  }
  DecodeUnit* unit = static_cast<DecodeUnit*>(g_depacketizerMemory.allocate(sizeof(DecodeUnit)));
  if (unit == nullptr) {
    // The fragments must not join the next frame's; the frame is lost like any other.
    CountDroppedFrame();
    DropPendingFrame();
    return;
  }
  memset(unit, 0, sizeof(*unit));
  unit->frameNumber = frameNumber;
  unit->frameType = State().pendingHead->bufferType != BUFFER_TYPE_PICDATA ? 1 : 0;
  unit->arrivalTime = State().frameArrivalTime;
  unit->totalLength = State().frameLength;
  unit->fragments = State().pendingHead;
  State().pendingHead = nullptr;
  State().pendingTail = nullptr;
  State().frameLength = 0;

  if (State().directSubmit) {
    int result = g_decoderCallbacks.submit != nullptr ? g_decoderCallbacks.submit(unit) : 0;
    FreeDecodeUnit(unit);
    if (result == -1) {
      CoreLog("Requesting IDR frame on behalf of DR\n");
      RequestIdrFrame();
    }
  } else {
    int result = BlockingQueueOffer(&g_decodeUnitQueue, unit, &unit->queueEntry);
    if (result == BLOCKING_QUEUE_FULL) {
      CoreLog("Video decode unit queue overflow\n");
      FreeDecodeUnit(unit);
      DropPendingFrame();
      FlushDecodeUnitQueue();
      RequestIdrFrame();
      return;
    }
    if (result != BLOCKING_QUEUE_OK) {
      // Shut down: nobody will take it.
      FreeDecodeUnit(unit);
      return;
    }
  }
  g_lastGoodFrameNumber = static_cast<int>(frameNumber);
  State().consecutiveDrops = 0;
}

}  // namespace

int InitVideoDepacketizer(void) {
  memset(&g_videoDepacketizer, 0, sizeof(g_videoDepacketizer));
  State().nextFrameNumber = 1;
  State().waitingForIdr = 1;
  State().directSubmit = (g_decoderCallbacks.capabilities & CAPABILITY_DIRECT_SUBMIT) != 0;
  InterlockedExchange(&g_decoderWantsKeyFrame, 0);
  memset(&g_decodeUnitQueue, 0, sizeof(g_decodeUnitQueue));
  if (!State().directSubmit && BlockingQueueInit(&g_decodeUnitQueue, DECODE_UNIT_QUEUE_BOUND) != 0) {
    return -1;
  }
  return 0;
}

void ProcessVideoPayload(const uint8_t* bytes, int length, uint64_t arrivalTime) {
  TakeDecoderKeyFrameRequest();
  if (bytes == nullptr || length < VIDEO_HEADER_LENGTH) {
    DropMalformedPayload();
    return;
  }
  const uint32_t frameNumber = VideoFrameNumber(bytes);
  const uint8_t flags = VideoFlags(bytes);
  const bool startOfFrame = (flags & VIDEO_FLAG_START_OF_FRAME) != 0;
  const uint32_t payloadOffset = startOfFrame && flags == VIDEO_FLAGS_EXTENDED_START
                                     ? VIDEO_EXTENDED_PAYLOAD_OFFSET
                                     : VIDEO_PAYLOAD_OFFSET;
  if (static_cast<uint32_t>(length) < payloadOffset) {
    DropMalformedPayload();
    return;
  }
  const uint8_t* payload = bytes + payloadOffset;
  const uint32_t payloadLength = static_cast<uint32_t>(length) - payloadOffset;

  g_lastSeenFrameNumber = static_cast<int>(frameNumber);

  if (startOfFrame) {
    // A number behind the expected one (a late or repeated frame) passes unnoticed.
    if (FrameNumberAfter(frameNumber, State().nextFrameNumber)) {
      CoreLog("Network dropped an entire frame\n");
      State().nextFrameNumber = frameNumber;
      State().frameLost = 1;
      DropPendingFrame();
    }
    State().frameArrivalTime = arrivalTime;
    if (BeginsWithParameterSet(payload, payloadLength)) {
      SplitOnStartCodes(payload, payloadLength);
    } else {
      AppendNalFragment(payload, 0, payloadLength);
    }
  } else {
    AppendNalFragment(payload, 0, payloadLength);
  }

  if ((flags & VIDEO_FLAG_END_OF_FRAME) == 0) {
    return;
  }
  State().nextFrameNumber = frameNumber + 1;
  if (State().frameLost) {
    QueueReferenceFrameInvalidation();
    State().frameLost = 0;
  }
  // A refusal that arrived while this frame was gathered drops it here rather than after it
  // was queued behind the flush.
  TakeDecoderKeyFrameRequest();
  if (State().waitingForIdr) {
    CountDroppedFrame();
    OutputDebugStringA("drop a frame \n");
    DropPendingFrame();
    return;
  }
  AssembleDecodeUnit(frameNumber);
}

void RequestKeyFrameForDecoder(void) {
  InterlockedExchange(&g_decoderWantsKeyFrame, 1);
  if (!State().directSubmit) {
    FlushDecodeUnitQueue();
  }
  RequestIdrFrame();
}

void ShutdownDecodeUnitQueue(void) {
  if (!State().directSubmit && g_decodeUnitQueue.mutex != nullptr) {
    BlockingQueueShutdown(&g_decodeUnitQueue);
  }
}

void CleanupVideoDepacketizer(void) {
  if (!State().directSubmit) {
    FlushDecodeUnitQueue();
    BlockingQueueCleanup(&g_decodeUnitQueue);
  }
  FreePendingNals();
  InterlockedExchange(&g_decoderWantsKeyFrame, 0);
  FragmentPoolDrain(&g_depacketizerPool);
}
