// The video stream: its UDP socket; the ping thread that keeps the host sending to it; the
// receive thread that puts every datagram into the frame queue and hands each completed frame,
// in sequence order, to the depacketizer; and the decoder thread that passes the assembled
// units to the application's decoder table.
//
// Threads: StartVideoStream starts them, StopVideoStream ends them (flag, wake, join). In a
// normal run they live as long as the process.
#pragma once

#include <stdint.h>

#include "frame_queue.h"
#include "media_counters.h"
#include "media_socket.h"
#include "netflow.h"
#include "platform.h"

enum {
  VIDEO_DATAGRAM_CAPACITY = 1024,        // larger datagrams are dropped
  VIDEO_SOCKET_RECEIVE_BUFFER = 524288,  // datagrams wait here while a frame is processed
  VIDEO_RECEIVE_WAIT_MS = 100,
  // Every datagram counts as a full one, whatever its length.
  VIDEO_NETFLOW_BYTES_PER_DATAGRAM = VIDEO_DATAGRAM_CAPACITY + NETFLOW_DATAGRAM_OVERHEAD,
};

// One received datagram. The frame queue links it through its own entry, so queuing allocates
// nothing; whoever holds it last frees the whole buffer.
struct VideoPacketBuffer {
  uint8_t datagram[VIDEO_DATAGRAM_CAPACITY];  // first: the buffer's address is the packet's
  FrameQueueEntry entry;
};

extern MediaSocket g_videoSocket;
extern PltThread g_videoReceiveThread;
extern PltThread g_videoDecoderThread;  // only without direct submission
extern PltThread g_videoPingThread;
extern MediaStreamCounters g_videoCounters;

// Stage "Initializing video stream...": the depacketizer (and its decode-unit queue) and an
// empty frame queue. 0, or -1 when the decode-unit queue cannot be made.
int InitVideoStream(void);

// Undoes InitVideoStream once no video thread runs: queued units, the fragments of an
// unfinished frame and every packet the frame queue still holds are freed.
void CleanupVideoStream(void);

// Stage "Starting video stream...": the decoder table's setup, the ping address, the socket,
// the decoder table's start and the three threads. 0, or the setup's result, the resolver's
// error, the socket error or -1 for a thread that could not start, after undoing exactly what
// had been done.
int StartVideoStream(void* renderContext, int renderFlags);

// Ends the three threads, closes the socket and calls the decoder table's stop and cleanup.
void StopVideoStream(void);

// What the receive thread does with one datagram of `length` bytes at `datagram` (its
// sequence number still in network order): true when the frame queue took it, linked through
// `entry` (whoever holds it last frees it with free() through `datagram`); false when the
// caller keeps the buffer. A frame it completes goes on to the depacketizer at once. Receive
// thread only.
bool HandleVideoDatagram(uint8_t* datagram, int length, FrameQueueEntry* entry);

// Thread bodies.
void VideoReceiveProc(void* context);
void VideoDecoderProc(void* context);
void UdpPingThreadProc(void* context);
