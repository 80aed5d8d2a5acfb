// Per-packet cost of the frame queue (add every packet of a frame, take them all) for frames
// of 10, 100 and 1000 packets arriving in order and reversed, then of the frame queue followed
// by the depacketizer (every taken packet goes through ProcessVideoPayload and each frame
// becomes a decode unit, handed to a submit that frees it at once), beside a plain copy of the
// same datagram bytes into a frame buffer. Both costs should stay flat as frames grow and close
// to the copy's. Prints a table and RATIO lines for the largest frames; the exit code is 0
// unless the queue or the depacketizer misbehaved.
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "bench_ratio.h"
#include "callbacks.h"
#include "connection.h"
#include "decode_unit.h"
#include "depacketizer.h"
#include "frame_queue.h"
#include "rtp_packet.h"
#include "video_packet.h"

namespace {

struct VideoPacketBuffer {
  uint8_t datagram[1024];
  FrameQueueEntry entry;
};

const int kDatagramLength = 1024;
const long kPacketsPerRun = 2000000;
const int kRuns = 5;  // the best run counts: the others carry the noise of the machine

FrameQueue g_queue;

// What the depacketizer handed on: units and payload bytes, to check that nothing was lost.
long g_units;
uint64_t g_unitBytes;

int CountingSubmit(DecodeUnit* unit) {
  g_units++;
  g_unitBytes += unit->totalLength;
  return 0;
}

// A fresh depacketizer that hands units straight to CountingSubmit (and so frees them at once),
// past its wait for a key frame: one small H.264 key frame goes through first.
void StartDepacketizer() {
  g_decoderCallbacks.submit = CountingSubmit;
  g_decoderCallbacks.capabilities = CAPABILITY_DIRECT_SUBMIT;
  CleanupVideoDepacketizer();
  InitVideoDepacketizer();
  const uint8_t keyFrame[] = {0, 0, 0, 1, 0x67, 0x42, 0, 0x1F, 0, 0, 0, 1, 0x68, 0xCE, 0x3C,
                              0x80, 0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00};
  uint8_t packet[VIDEO_HEADER_LENGTH + sizeof(keyFrame)] = {};
  SetVideoFrameNumber(packet, 1);
  SetVideoFlags(packet, VIDEO_FLAG_START_OF_FRAME | VIDEO_FLAG_END_OF_FRAME);
  memcpy(packet + VIDEO_HEADER_LENGTH, keyFrame, sizeof(keyFrame));
  ProcessVideoPayload(packet, sizeof(packet), 0);
  g_units = 0;
  g_unitBytes = 0;
}

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(to.QuadPart - from.QuadPart) / frequency.QuadPart;
}

void StampPacket(uint8_t* p, uint16_t sequence, uint32_t frame) {
  RtpSetSequence(p, sequence);
  uint8_t* video = p + RTP_HEADER_LENGTH;
  video[VIDEO_HEADER_OFFSET_FRAME_NUMBER] = static_cast<uint8_t>(frame);
  video[VIDEO_HEADER_OFFSET_FRAME_NUMBER + 1] = static_cast<uint8_t>(frame >> 8);
  video[VIDEO_HEADER_OFFSET_FRAME_NUMBER + 2] = static_cast<uint8_t>(frame >> 16);
  video[VIDEO_HEADER_OFFSET_FRAME_NUMBER + 3] = static_cast<uint8_t>(frame >> 24);
}

std::vector<VideoPacketBuffer*> MakeFrameBuffers(int count) {
  std::vector<VideoPacketBuffer*> buffers;
  for (int i = 0; i < count; i++) {
    VideoPacketBuffer* buffer = static_cast<VideoPacketBuffer*>(calloc(1, sizeof(*buffer)));
    buffer->datagram[RTP_OFFSET_FLAGS] = 0x80;
    buffer->datagram[RTP_OFFSET_PAYLOAD_TYPE] = 0x66;
    for (int b = RTP_HEADER_LENGTH + VIDEO_HEADER_LENGTH; b < kDatagramLength; b++) {
      buffer->datagram[b] = static_cast<uint8_t>(b * 7 + i);
    }
    uint8_t flags = count == 1 ? 6 : i == 0 ? 5 : i == count - 1 ? 3 : 1;
    buffer->datagram[RTP_HEADER_LENGTH + VIDEO_HEADER_OFFSET_FLAGS] = flags;
    if (i == 0) {
      // A predicted slice behind the 8 extra header bytes of a flags-5 packet: the depacketizer
      // keeps it as one fragment, as it does every packet of a frame that is not a key frame.
      const uint8_t slice[] = {0, 0, 0, 1, 0x41, 0x9A};
      int payload = RTP_HEADER_LENGTH + VIDEO_HEADER_LENGTH + (flags == 5 ? 8 : 0);
      memcpy(buffer->datagram + payload, slice, sizeof(slice));
    }
    buffers.push_back(buffer);
  }
  return buffers;
}

// Payload bytes the depacketizer keeps of one frame made of these buffers.
uint64_t FramePayloadBytes(const std::vector<VideoPacketBuffer*>& buffers) {
  uint64_t bytes = 0;
  for (size_t i = 0; i < buffers.size(); i++) {
    uint8_t flags = buffers[i]->datagram[RTP_HEADER_LENGTH + VIDEO_HEADER_OFFSET_FLAGS];
    bytes += kDatagramLength - RTP_HEADER_LENGTH - VIDEO_HEADER_LENGTH - (flags == 5 ? 8 : 0);
  }
  return bytes;
}

// Nanoseconds per packet through the queue (and, with `depacketize`, the depacketizer), or a
// negative value when a frame did not come out whole and in order.
double QueueCost(const std::vector<VideoPacketBuffer*>& buffers, bool reversed,
                 bool depacketize) {
  int count = static_cast<int>(buffers.size());
  long frames = kPacketsPerRun / count;
  FrameQueueInit(&g_queue, nullptr);
  if (depacketize) StartDepacketizer();
  uint16_t firstSequence = 0;
  uint32_t frame = 2;  // the depacketizer's key frame was frame 1
  LARGE_INTEGER start, end;
  QueryPerformanceCounter(&start);
  for (long f = 0; f < frames;
       f++, frame++, firstSequence = static_cast<uint16_t>(firstSequence + count)) {
    int result = FRAME_QUEUE_REJECTED;
    for (int k = 0; k < count; k++) {
      int i = reversed ? count - 1 - k : k;
      VideoPacketBuffer* buffer = buffers[i];
      StampPacket(buffer->datagram, static_cast<uint16_t>(firstSequence + i), frame);
      result = FrameQueueAddPacket(&g_queue, buffer->datagram, kDatagramLength, &buffer->entry);
    }
    if (result != FRAME_QUEUE_READY) return -1;
    uint16_t expected = firstSequence;
    while (FrameQueueEntry* entry = FrameQueueTakePacket(&g_queue)) {
      if (RtpSequence(entry->packet) != expected++) return -1;
      if (depacketize) {
        ProcessVideoPayload(entry->packet + RTP_HEADER_LENGTH, entry->length - RTP_HEADER_LENGTH,
                            entry->arrivalTime);
      }
    }
    if (expected != static_cast<uint16_t>(firstSequence + count)) return -1;
  }
  QueryPerformanceCounter(&end);
  const uint64_t expectedBytes = static_cast<uint64_t>(frames) * FramePayloadBytes(buffers);
  if (depacketize && (g_units != frames || g_unitBytes != expectedBytes)) return -1;
  return Seconds(start, end) * 1e9 / (static_cast<double>(frames) * count);
}

double CopyCost(const std::vector<VideoPacketBuffer*>& buffers, uint8_t* frameBuffer) {
  int count = static_cast<int>(buffers.size());
  long frames = kPacketsPerRun / count;
  LARGE_INTEGER start, end;
  QueryPerformanceCounter(&start);
  for (long f = 0; f < frames; f++) {
    for (int i = 0; i < count; i++) {
      memcpy(frameBuffer + static_cast<size_t>(i) * kDatagramLength, buffers[i]->datagram,
             kDatagramLength);
    }
    // Keeps the copies from being optimised away.
    __asm__ __volatile__("" : : "r"(frameBuffer) : "memory");
  }
  QueryPerformanceCounter(&end);
  return Seconds(start, end) * 1e9 / (static_cast<double>(frames) * count);
}

double Best(double a, double b) { return (a < 0 || b < 0) ? -1 : (a < b ? a : b); }

// Per frame size: the cost in order and reversed beside the plain copy, then how the cost grows
// from the smallest frames to the largest.
void PrintCostTable(const int sizes[3], const double cost[3][2], const double copyCost[3]) {
  printf("%-8s %10s %10s %10s %12s %12s\n", "packets", "in order", "reversed", "copy",
         "order/copy", "rev/copy");
  for (int s = 0; s < 3; s++) {
    printf("%-8d %10.1f %10.1f %10.1f %12.2f %12.2f\n", sizes[s], cost[s][0], cost[s][1],
           copyCost[s], cost[s][0] / copyCost[s], cost[s][1] / copyCost[s]);
  }
  printf("growth 10 -> 1000 packets: in order %.2fx, reversed %.2fx\n", cost[2][0] / cost[0][0],
         cost[2][1] / cost[0][1]);
}

}  // namespace

int main() {
  const int sizes[] = {10, 100, 1000};
  double queueCost[3][2];
  double depacketizerCost[3][2];
  double copyCost[3];

  for (int s = 0; s < 3; s++) {
    std::vector<VideoPacketBuffer*> buffers = MakeFrameBuffers(sizes[s]);
    uint8_t* frameBuffer =
        static_cast<uint8_t*>(malloc(static_cast<size_t>(sizes[s]) * kDatagramLength));
    queueCost[s][0] = queueCost[s][1] = copyCost[s] = 1e30;
    depacketizerCost[s][0] = depacketizerCost[s][1] = 1e30;
    for (int run = 0; run < kRuns; run++) {
      for (int order = 0; order < 2; order++) {
        queueCost[s][order] = Best(queueCost[s][order], QueueCost(buffers, order == 1, false));
        depacketizerCost[s][order] =
            Best(depacketizerCost[s][order], QueueCost(buffers, order == 1, true));
      }
      copyCost[s] = Best(copyCost[s], CopyCost(buffers, frameBuffer));
    }
    if (queueCost[s][0] < 0 || queueCost[s][1] < 0) {
      printf("frame of %d packets did not come out whole and in order\n", sizes[s]);
      return 1;
    }
    if (depacketizerCost[s][0] < 0 || depacketizerCost[s][1] < 0) {
      printf("frame of %d packets did not become one whole decode unit\n", sizes[s]);
      return 1;
    }
    free(frameBuffer);
    for (VideoPacketBuffer* buffer : buffers) free(buffer);
  }
  CleanupVideoDepacketizer();

  printf("Frame queue, nanoseconds per packet (add and take; best of %d runs of %ld packets)\n",
         kRuns, kPacketsPerRun);
  PrintCostTable(sizes, queueCost, copyCost);
  printf("\nFrame queue and depacketizer, nanoseconds per packet (one decode unit per frame)\n");
  PrintCostTable(sizes, depacketizerCost, copyCost);

  // The largest frames are where a queue that does not stay flat shows.
  const char* kBench = "packet path";
  PrintRatio(kBench, "queue, 1000-packet frames in order / plain copy", queueCost[2][0],
             copyCost[2], "ns/packet");
  PrintRatio(kBench, "queue, 1000-packet frames reversed / plain copy", queueCost[2][1],
             copyCost[2], "ns/packet");
  PrintRatio(kBench, "queue + depacketizer, 1000-packet frames in order / plain copy",
             depacketizerCost[2][0], copyCost[2], "ns/packet");
  PrintRatio(kBench, "queue + depacketizer in order, 1000-packet / 10-packet frames",
             depacketizerCost[2][0], depacketizerCost[0][0], "ns/packet");
  return 0;
}
