#include "blocking_queue.h"

#include <stdlib.h>
#include <string.h>

#include "platform.h"

namespace {

// The event is reset only under the mutex and only while the queue is not shut down; shutdown
// sets its flag and the event under the same mutex. So once shut down the event stays set and
// no waiter can sleep through the shutdown, whatever another taker resets at that moment.
void ResetUnlessShutDown(BlockingQueue* queue) {
  if (!queue->shutdown) {
    ResetEvent(queue->containsDataEvent);
  }
}

// Unlinks the head entry; the caller holds the mutex and has seen a non-null head.
void* TakeHead(BlockingQueue* queue) {
  BlockingQueueEntry* entry = queue->head;
  queue->head = entry->next;
  queue->size--;
  if (queue->head != nullptr) {
    queue->head->previous = nullptr;
  } else {
    queue->tail = nullptr;
    ResetUnlessShutDown(queue);
  }
  return entry->data;
}

}  // namespace

int BlockingQueueInit(BlockingQueue* queue, int bound) {
  memset(queue, 0, sizeof(*queue));
  queue->containsDataEvent = PltCreateEvent(TRUE, FALSE);
  if (queue->containsDataEvent == nullptr) {
    return -1;
  }
  queue->mutex = PltCreateMutex();
  if (queue->mutex == nullptr) {
    CloseHandle(queue->containsDataEvent);
    queue->containsDataEvent = nullptr;
    return -1;
  }
  queue->bound = bound;
  return 0;
}

int BlockingQueueOffer(BlockingQueue* queue, void* data, BlockingQueueEntry* entry) {
  if (queue->shutdown) {
    return BLOCKING_QUEUE_SHUTDOWN;
  }
  // A queue without kernel objects has bound 0 and is full for good; it must not touch a null
  // mutex.
  if (queue->bound == 0) {
    return BLOCKING_QUEUE_FULL;
  }
  entry->next = nullptr;
  entry->data = data;

  WaitForSingleObject(queue->mutex, INFINITE);
  if (queue->size == queue->bound) {
    ReleaseMutex(queue->mutex);
    return BLOCKING_QUEUE_FULL;
  }
  entry->previous = queue->tail;
  if (queue->tail == nullptr) {
    queue->head = entry;
  } else {
    queue->tail->next = entry;
  }
  queue->tail = entry;
  queue->size++;
  ReleaseMutex(queue->mutex);

  SetEvent(queue->containsDataEvent);
  return BLOCKING_QUEUE_OK;
}

int BlockingQueuePoll(BlockingQueue* queue, void** data) {
  if (queue->shutdown) {
    return BLOCKING_QUEUE_SHUTDOWN;
  }
  // The cheap test first: an empty queue costs no lock.
  if (queue->head == nullptr) {
    return BLOCKING_QUEUE_EMPTY;
  }
  WaitForSingleObject(queue->mutex, INFINITE);
  if (queue->head == nullptr) {
    ReleaseMutex(queue->mutex);
    return BLOCKING_QUEUE_EMPTY;
  }
  *data = TakeHead(queue);
  ReleaseMutex(queue->mutex);
  return BLOCKING_QUEUE_OK;
}

int BlockingQueueWait(BlockingQueue* queue, void** data) {
  if (queue->shutdown) {
    return BLOCKING_QUEUE_SHUTDOWN;
  }
  for (;;) {
    if (WaitForSingleObject(queue->containsDataEvent, INFINITE) != WAIT_OBJECT_0) {
      return BLOCKING_QUEUE_SHUTDOWN;
    }
    if (queue->shutdown) {
      return BLOCKING_QUEUE_SHUTDOWN;
    }
    WaitForSingleObject(queue->mutex, INFINITE);
    if (queue->head != nullptr) {
      break;
    }
    if (queue->shutdown) {
      ReleaseMutex(queue->mutex);
      return BLOCKING_QUEUE_SHUTDOWN;
    }
    // Another taker was faster; the event must not keep every waiter spinning.
    ResetEvent(queue->containsDataEvent);
    ReleaseMutex(queue->mutex);
  }
  *data = TakeHead(queue);
  ReleaseMutex(queue->mutex);
  return BLOCKING_QUEUE_OK;
}

void BlockingQueueShutdown(BlockingQueue* queue) {
  // Flag before event, both under the mutex (see ResetUnlessShutDown).
  if (queue->mutex != nullptr) {
    WaitForSingleObject(queue->mutex, INFINITE);
  }
  InterlockedExchange(&queue->shutdown, 1);
  if (queue->containsDataEvent != nullptr) {
    SetEvent(queue->containsDataEvent);
  }
  if (queue->mutex != nullptr) {
    ReleaseMutex(queue->mutex);
  }
}

void BlockingQueueCleanup(BlockingQueue* queue) {
  if (queue->mutex != nullptr) {
    CloseHandle(queue->mutex);
    queue->mutex = nullptr;
  }
  if (queue->containsDataEvent != nullptr) {
    CloseHandle(queue->containsDataEvent);
    queue->containsDataEvent = nullptr;
  }
  BlockingQueueEntry* entry = queue->head;
  while (entry != nullptr) {
    // The entry lives inside the buffer being freed.
    BlockingQueueEntry* next = entry->next;
    free(entry->data);
    entry = next;
  }
  queue->head = nullptr;
  queue->tail = nullptr;
  queue->size = 0;
}
