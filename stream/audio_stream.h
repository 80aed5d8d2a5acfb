// The audio stream: its UDP socket; the ping thread that keeps the host sending to it; the
// receive thread that puts the Opus datagrams back into sequence order with the reorder queue;
// and the decoder thread that hands each payload with its sequence number to the application's
// audio renderer table, marking the gaps.
//
// Threads: StartAudioStream starts them, StopAudioStream ends them (flag, wake, join). In a
// normal run they live as long as the process.
#pragma once

#include <stdint.h>

#include "blocking_queue.h"
#include "media_counters.h"
#include "media_socket.h"
#include "platform.h"
#include "reorder_queue.h"

enum {
  AUDIO_DATAGRAM_CAPACITY = 250,  // larger datagrams are dropped
  AUDIO_SOCKET_RECEIVE_BUFFER = 65536,
  AUDIO_RECEIVE_WAIT_MS = 100,
  AUDIO_PACKET_QUEUE_BOUND = 30,
};

// One received datagram. A packet sits in at most one queue at a time, first the reorder queue
// and then the audio packet queue, so the two links share one area.
struct AudioPacketBuffer {
  uint8_t datagram[AUDIO_DATAGRAM_CAPACITY];  // first: the buffer's address is the packet's
  int length;                                 // bytes received
  union {
    ReorderQueueEntry reorder;
    BlockingQueueEntry queue;
  } link;
};

extern MediaSocket g_audioSocket;
extern PltThread g_audioPingThread;
extern PltThread g_audioReceiveThread;
extern PltThread g_audioDecoderThread;  // only without direct submission
// Packets waiting for the decoder thread; exists only without direct submission.
extern BlockingQueue g_audioPacketQueue;
// The last sequence number handed to submitPacket; used by one thread only.
extern RtpSequenceTracker g_lastAudioSequence;
extern MediaStreamCounters g_audioCounters;

// Stage "Initializing audio stream...": the audio packet queue and an empty reorder queue.
// 0, or -1 when the audio packet queue cannot be made.
int InitializeAudioStream(void);

// Undoes InitializeAudioStream once no audio thread runs: every packet still queued or held
// by the reorder queue is freed.
void CleanupAudioStream(void);

// Stage "Starting audio stream...": the renderer table's init, the ping address, the socket,
// the ping thread, the renderer table's start, the receive and decoder threads. 0, or the
// resolver's error, the socket error or -1 for a thread that could not start, after undoing
// exactly what had been done.
int StartAudioStream(void);

// Ends the three threads, closes the socket and calls the renderer table's stop and cleanup.
void StopAudioStream(void);

// What the receive thread does with one datagram of `length` bytes in *packet (its sequence
// number still in network order). On return *packet is the buffer the caller still holds,
// null when it was handed on (whoever holds it last frees it with free()). False when the
// receive thread must end. Receive thread only.
bool HandleAudioDatagram(AudioPacketBuffer** packet, int length);

// Thread bodies.
void AudioPingThreadProc(void* context);
void AudioReceiveThreadProc(void* context);
void AudioDecoderThreadProc(void* context);
