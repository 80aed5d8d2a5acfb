// Turns the in-order packets of complete video frames into DecodeUnits: one unit per frame,
// its payload as Annex-B fragments. Tracks frame numbers to notice lost frames, drops frames
// while it waits for a key frame, and asks for an IDR frame when the picture cannot go on.
//
// Threads: the video receive thread owns all of this and calls ProcessVideoPayload. The video
// decoder thread only takes units from g_decodeUnitQueue, frees them with FreeDecodeUnit and
// calls RequestKeyFrameForDecoder, which touches nothing the receive thread works on.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "blocking_queue.h"
#include "decode_unit.h"
#include "fragment_pool.h"

enum { DECODE_UNIT_QUEUE_BOUND = 15 };

// Drops in a row (every DropPendingFrame, the one of a queue overflow too) after which an IDR
// frame is asked for again.
enum { CONSECUTIVE_DROP_LIMIT = 5 };

// Larger pending frames are given up: a frame queue frame holds at most 2048 packets of about
// 1 KB, and the decoder's frame buffer takes 1 MiB, so this bounds memory only against a stream
// that never ends its frames.
enum { DEPACKETIZER_MAX_FRAME_BYTES = 4 * 1024 * 1024 };

// Assembled units waiting for the video decoder thread; exists only when the decoder table
// does not ask for direct submission. Entries are DecodeUnits: free them with FreeDecodeUnit.
extern BlockingQueue g_decodeUnitQueue;

// State of the receive thread.
struct VideoDepacketizer {
  NalFragment* pendingHead;   // fragments gathered for the current frame, in payload order
  NalFragment* pendingTail;   // kept so that appending a packet costs the same at any length
  uint64_t frameArrivalTime;  // arrival of the current frame's first packet
  uint32_t frameLength;       // sum of the pending fragment lengths
  uint32_t nextFrameNumber;   // expected at the next start of frame
  int consecutiveDrops;       // frames dropped since the last unit was handed on
  int waitingForIdr;          // while set, every completed frame is dropped
  int frameLost;              // a start of frame revealed lost frames
  int directSubmit;           // latched from the decoder table's capabilities at init
  uint32_t malformedPayloads; // datagrams too short for their header, dropped
};
extern VideoDepacketizer g_videoDepacketizer;

// Every allocation and release of fragments and units goes through this table (tests count
// live allocations and refuse some). The defaults take blocks from g_depacketizerPool, whose
// heap is malloc and free: a fragment of one datagram and a unit fit its blocks, larger
// fragments go to the heap.
struct DepacketizerMemory {
  void* (*allocate)(size_t size);
  void (*release)(void* block);
};
extern DepacketizerMemory g_depacketizerMemory;
extern const DepacketizerMemory kDefaultDepacketizerMemory;

// Blocks for the default table: units are allocated on the receive thread and freed on the
// decoder thread, so the cache is lock-free. It holds at most a frame queue frame's worth of
// blocks (about 2 MiB) and is emptied by CleanupVideoDepacketizer.
extern FragmentPool g_depacketizerPool;

// Sets the initial state and, without direct submission, makes the decode-unit queue.
// 0, or -1 when the queue's kernel objects cannot be made (nothing is left to clean up).
int InitVideoDepacketizer(void);

// One packet of a completed frame, in sequence order: `bytes` are the datagram behind the RTP
// header (the video header, then the payload), `length` their count. Packets too short for
// their header are dropped with the frame they belong to and counted.
void ProcessVideoPayload(const uint8_t* bytes, int length, uint64_t arrivalTime);

// The decoder refused a frame: the queued units are freed, an IDR frame is requested, and the
// receive thread drops what it gathers until a key frame. Safe on any thread.
void RequestKeyFrameForDecoder(void);

// Wakes and ends a decoder thread waiting on the queue (no direct submission only).
void ShutdownDecodeUnitQueue(void);

// After the video threads have ended: frees the queued units, closes the queue's kernel objects,
// frees the fragments of an unfinished frame and hands the pool's cached blocks to the heap.
void CleanupVideoDepacketizer(void);

// Frees a unit with its fragments.
void FreeDecodeUnit(DecodeUnit* unit);
// Frees the unit of every entry of a list of queue entries, starting at `first`.
void FreeDecodeUnits(BlockingQueueEntry* first);
// Frees the fragments gathered for the current frame; receive thread (or cleanup) only.
void FreePendingNals(void);
