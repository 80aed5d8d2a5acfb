#include "frame_queue.h"

#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include "core_log.h"
#include "rtp_packet.h"

FrameQueue g_frameQueue;

namespace {

const unsigned kSlotMask = FRAME_QUEUE_MAX_FRAME_PACKETS - 1;

uint64_t SystemTick(void) { return GetTickCount64(); }

FrameQueueEntry*& SlotOf(FrameQueue* queue, uint16_t sequence) {
  return queue->slots[sequence & kSlotMask];
}

// Packets of a frame span this many sequence numbers from `lowest` to `highest` inclusive.
int SpanOf(uint16_t lowest, uint16_t highest) {
  return static_cast<uint16_t>(highest - lowest) + 1;
}

bool EndsFrame(const uint8_t* packet, uint8_t flags) {
  return flags == VIDEO_FLAGS_LAST_PACKET || flags == VIDEO_FLAGS_ONLY_PACKET ||
         packet[RTP_OFFSET_PAYLOAD_TYPE] == RTP_VIDEO_END_OF_FRAME_TYPE;
}

// Frame numbers are 32 bits wide but only their low 16 bits are ordered, so that both a
// 16-bit counter wrapping to 0 and a 32-bit one passing 65535 keep moving forward.
bool FrameBefore(uint32_t a, uint32_t b) {
  return Serial16Before(static_cast<uint16_t>(a), static_cast<uint16_t>(b));
}

void ClearPending(FrameQueue* queue) {
  queue->pendingHead = nullptr;
  queue->pendingTail = nullptr;
  queue->pendingCount = 0;
  queue->hasStartPacket = 0;
  queue->hasEndPacket = 0;
}

// An unfinished frame is given up: its packets' buffers are freed. The depacketizer notices
// the missing frame by its frame numbers.
void DiscardPending(FrameQueue* queue) {
  FrameQueueEntry* entry = queue->pendingHead;
  while (entry != nullptr) {
    FrameQueueEntry* next = entry->next;
    SlotOf(queue, RtpSequence(entry->packet)) = nullptr;
    free(entry->packet);
    entry = next;
  }
  ClearPending(queue);
}

void AppendCompleted(FrameQueue* queue, FrameQueueEntry* entry) {
  entry->next = nullptr;
  entry->previous = queue->completedTail;
  if (queue->completedTail != nullptr) {
    queue->completedTail->next = entry;
  } else {
    queue->completedHead = entry;
  }
  queue->completedTail = entry;
  queue->completedCount++;
}

// The frame has no gap, so every slot from the lowest to the highest sequence holds one of
// its packets: walking them relinks the frame in sequence order.
void CompletePending(FrameQueue* queue) {
  uint16_t sequence = queue->lowestSequence;
  for (int i = 0; i < queue->pendingCount; i++, sequence++) {
    FrameQueueEntry*& slot = SlotOf(queue, sequence);
    AppendCompleted(queue, slot);
    slot = nullptr;
  }
  ClearPending(queue);
  queue->currentFrameNumber++;
}

bool FrameQueueIsComplete(const FrameQueue* queue) {
  return queue->hasStartPacket && queue->hasEndPacket &&
         queue->startSequence == queue->lowestSequence &&
         queue->endSequence == queue->highestSequence &&
         queue->pendingCount == SpanOf(queue->lowestSequence, queue->highestSequence);
}

// The slot of the packet's sequence number is free: duplicates were turned away before.
void FrameQueueInsert(FrameQueue* queue, FrameQueueEntry* entry, uint8_t* packet,
                      int length) {
  entry->packet = packet;
  entry->length = length;
  entry->arrivalTime = queue->now();
  entry->next = nullptr;
  entry->previous = queue->pendingTail;
  if (queue->pendingTail != nullptr) {
    queue->pendingTail->next = entry;
  } else {
    queue->pendingHead = entry;
  }
  queue->pendingTail = entry;
  queue->pendingCount++;
  SlotOf(queue, RtpSequence(packet)) = entry;
}

void OpenFrame(FrameQueue* queue, uint32_t frameNumber, uint16_t sequence) {
  // Packets behind the previous frame's highest can only be late or duplicated.
  if (queue->hasFrameNumber) {
    queue->nextSequence = queue->highestSequence;
    queue->hasNextSequence = 1;
  }
  DiscardPending(queue);
  queue->currentFrameNumber = frameNumber;
  queue->hasFrameNumber = 1;
  queue->lowestSequence = sequence;
  queue->highestSequence = sequence;
}

}  // namespace

void FrameQueueInit(FrameQueue* queue, FrameQueueClock now) {
  memset(queue, 0, sizeof(*queue));
  queue->now = now != nullptr ? now : SystemTick;
}

int FrameQueueAddPacket(FrameQueue* queue, uint8_t* packet, int length, FrameQueueEntry* entry) {
  if (packet == nullptr || entry == nullptr || length < RTP_HEADER_LENGTH) {
    return FRAME_QUEUE_REJECTED;
  }
  int headerLength = RtpHeaderLength(packet);
  if (length < headerLength + VIDEO_HEADER_LENGTH) return FRAME_QUEUE_REJECTED;

  uint16_t sequence = RtpSequence(packet);
  if (queue->hasNextSequence && Serial16Before(sequence, queue->nextSequence)) {
    return FRAME_QUEUE_REJECTED;
  }

  const uint8_t* videoHeader = packet + headerLength;
  uint32_t frameNumber = VideoFrameNumber(videoHeader);
  if (queue->hasFrameNumber && FrameBefore(frameNumber, queue->currentFrameNumber)) {
    if (!queue->loggedBehindRun) CoreLog("Reject frames behind our current frame number \n");
    queue->loggedBehindRun = 1;
    return FRAME_QUEUE_REJECTED;
  }
  queue->loggedBehindRun = 0;

  if (queue->pendingCount > 0 && frameNumber == queue->currentFrameNumber) {
    FrameQueueEntry* held = SlotOf(queue, sequence);
    if (held != nullptr) return FRAME_QUEUE_REJECTED;  // a duplicate; the window rules out others
    uint16_t lowest = queue->lowestSequence;
    uint16_t highest = queue->highestSequence;
    if (Serial16Before(sequence, lowest)) lowest = sequence;
    if (Serial16Before(highest, sequence)) highest = sequence;
    // Past the cap the index would alias and the frame could never be decoded.
    if (SpanOf(lowest, highest) > FRAME_QUEUE_MAX_FRAME_PACKETS) return FRAME_QUEUE_REJECTED;
    queue->lowestSequence = lowest;
    queue->highestSequence = highest;
  } else {
    OpenFrame(queue, frameNumber, sequence);
  }

  FrameQueueInsert(queue, entry, packet, length);

  uint8_t flags = VideoFlags(videoHeader);
  if (flags & VIDEO_FLAG_START_OF_FRAME) {
    queue->hasStartPacket = 1;
    queue->startSequence = sequence;
  }
  if (EndsFrame(packet, flags)) {
    queue->hasEndPacket = 1;
    queue->endSequence = sequence;
  }

  if (FrameQueueIsComplete(queue)) CompletePending(queue);
  return queue->completedHead != nullptr ? FRAME_QUEUE_READY : FRAME_QUEUE_QUEUED;
}

FrameQueueEntry* FrameQueueTakePacket(FrameQueue* queue) {
  FrameQueueEntry* entry = queue->completedHead;
  if (entry == nullptr) return nullptr;
  queue->completedHead = entry->next;
  if (queue->completedHead != nullptr) {
    queue->completedHead->previous = nullptr;
  } else {
    queue->completedTail = nullptr;
  }
  queue->completedCount--;
  entry->next = nullptr;
  entry->previous = nullptr;
  return entry;
}

void FreeFrameQueue(FrameQueue* queue) {
  DiscardPending(queue);
  FrameQueueEntry* entry = queue->completedHead;
  while (entry != nullptr) {
    FrameQueueEntry* next = entry->next;
    free(entry->packet);
    entry = next;
  }
  queue->completedHead = nullptr;
  queue->completedTail = nullptr;
  queue->completedCount = 0;
}
