// Bounded first-in-first-out hand-over of buffers between core threads. The link lives inside
// the buffer it carries, so queuing allocates nothing.
#pragma once

#include <windows.h>

struct BlockingQueueEntry {
  BlockingQueueEntry* next;
  BlockingQueueEntry* previous;
  void* data;  // the buffer holding this entry: what a taker gets and what cleanup frees
};

struct BlockingQueue {
  HANDLE mutex;                       // guards size, head and tail
  HANDLE containsDataEvent;           // manual reset: set by offer and shutdown
  int bound;                          // 0 when the kernel objects could not be made
  int size;
  volatile LONG shutdown;
  BlockingQueueEntry* volatile head;  // read without the lock by the empty test of poll
  BlockingQueueEntry* tail;
};

enum {
  BLOCKING_QUEUE_OK = 0,
  BLOCKING_QUEUE_SHUTDOWN = 1,
  BLOCKING_QUEUE_FULL = 2,
  BLOCKING_QUEUE_EMPTY = 3,
};

// 0 when the queue is ready; -1 when its event or mutex cannot be made (whatever was made is
// closed again, and the queue refuses every offer as full).
int BlockingQueueInit(BlockingQueue* queue, int bound);

// 0 queued (the buffer now belongs to the queue), 1 shut down, 2 full; on 1 and 2 the entry is
// not linked and the buffer stays with the caller.
int BlockingQueueOffer(BlockingQueue* queue, void* data, BlockingQueueEntry* entry);

// Never waits: 0 taken, 1 shut down, 3 empty.
int BlockingQueuePoll(BlockingQueue* queue, void** data);

// Waits with no time-out: 0 taken, 1 shut down (or the wait itself failed).
int BlockingQueueWait(BlockingQueue* queue, void** data);

// Wakes every waiter; queued buffers stay until cleanup.
void BlockingQueueShutdown(BlockingQueue* queue);

// Closes the kernel objects and frees every buffer still queued. Only after every thread that
// uses the queue has been stopped.
void BlockingQueueCleanup(BlockingQueue* queue);
