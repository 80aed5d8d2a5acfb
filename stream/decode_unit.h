// One assembled video frame as the core hands it to the decoder table: the frame's payload
// as a list of Annex-B fragments, each starting with its start code.
#pragma once

#include <stdint.h>

#include "blocking_queue.h"

enum NalBufferType {
  BUFFER_TYPE_PICDATA = 0,
  BUFFER_TYPE_SPS = 1,
  BUFFER_TYPE_PPS = 2,
  BUFFER_TYPE_VPS = 3,
};

// Allocated together with its bytes, which follow the record: freeing the record frees both.
struct NalFragment {
  NalFragment* next;
  unsigned char* data;
  uint32_t length;
  uint32_t bufferType;  // NalBufferType
};

// The core allocates the unit and its fragments and frees them after `submit` returns;
// `submit` only reads them.
struct DecodeUnit {
  uint32_t frameNumber;
  uint32_t frameType;    // 1 when the first fragment is a parameter set
  uint64_t arrivalTime;  // ms, 64-bit tick of the frame's first packet
  uint32_t totalLength;  // sum of the fragment lengths
  NalFragment* fragments;
  BlockingQueueEntry queueEntry;
};
