// Gathers the RTP packets of one video frame and releases them, in sequence order, only once
// the frame is whole. Used by the video receive thread alone, without a lock. Nothing is
// allocated: every packet buffer carries its own FrameQueueEntry, and an index by sequence
// number keeps the cost of a packet independent of the size of its frame.
#pragma once

#include <stdint.h>

// Most packets one frame may span. A frame that would need more is discarded: it could not be
// handed to the decoder anyway (about 2 MB of payload, twice the decoder's frame buffer).
// A power of two: the index slot of a packet is its sequence number modulo this.
enum { FRAME_QUEUE_MAX_FRAME_PACKETS = 2048 };

enum {
  FRAME_QUEUE_QUEUED = 0,    // the queue owns the buffer; the frame is not complete yet
  FRAME_QUEUE_READY = 1,     // the queue owns the buffer; take packets until none is left
  FRAME_QUEUE_REJECTED = 2,  // the caller keeps the buffer and may reuse it
};

// Lives inside the packet buffer, behind the datagram bytes. Belongs to the queue from a
// result 0 or 1 until FrameQueueTakePacket returns it; freeing the buffer frees the entry.
struct FrameQueueEntry {
  uint8_t* packet;       // start of the buffer: the RTP header; free() releases the buffer
  int length;            // bytes received
  uint64_t arrivalTime;  // milliseconds of the queue's clock when the packet was added
  FrameQueueEntry* next;
  FrameQueueEntry* previous;
};

// Millisecond tick count; tests inject their own.
typedef uint64_t (*FrameQueueClock)(void);

struct FrameQueue {
  // Packets of completed frames, in sequence order.
  FrameQueueEntry* completedHead;
  FrameQueueEntry* completedTail;
  int completedCount;

  // The frame being gathered, in arrival order.
  FrameQueueEntry* pendingHead;
  FrameQueueEntry* pendingTail;
  int pendingCount;
  uint16_t lowestSequence;   // lowest and highest of the pending packets, in serial order;
  uint16_t highestSequence;  // the highest also outlives the frame as the next frame's floor
  int hasStartPacket;        // the packet with the start-of-frame flag is pending
  uint16_t startSequence;
  int hasEndPacket;          // the packet that ends the frame is pending
  uint16_t endSequence;

  // Frame number being gathered; after a completed frame, the one expected next.
  int hasFrameNumber;  // 0 until the first packet: any first frame number is accepted
  uint32_t currentFrameNumber;
  // Sequence numbers before this one are rejected.
  int hasNextSequence;  // 0 until the second frame opens: any first sequence is accepted
  uint16_t nextSequence;

  // A host that steps its frame numbers back has every packet rejected for a long while:
  // one log line per run of such packets, not one per packet.
  int loggedBehindRun;

  FrameQueueClock now;
  FrameQueueEntry* slots[FRAME_QUEUE_MAX_FRAME_PACKETS];  // pending packets by sequence number
};

// The video stream's one queue.
extern FrameQueue g_frameQueue;

// Empties the record and expects nothing yet. `now` null means the system's tick count.
// Holds no packets afterwards; call FreeFrameQueue first on a queue that may hold some.
void FrameQueueInit(FrameQueue* queue, FrameQueueClock now);

// Adds one received datagram of `length` bytes whose sequence number is already in host order.
// Too-short datagrams, duplicates, packets behind the expected sequence number or behind the
// current frame are rejected; a packet of a new frame discards an unfinished one.
int FrameQueueAddPacket(FrameQueue* queue, uint8_t* packet, int length, FrameQueueEntry* entry);

// The completed packet with the lowest sequence number, unlinked, or null when none is left.
FrameQueueEntry* FrameQueueTakePacket(FrameQueue* queue);

// Frees the buffer of every pending and completed packet; both lists are empty afterwards.
void FreeFrameQueue(FrameQueue* queue);
