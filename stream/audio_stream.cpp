#include "audio_stream.h"

#include <stdlib.h>
#include <string.h>

#include "connection.h"
#include "core_log.h"
#include "netflow.h"
#include "receive_buffers.h"
#include "rtp_packet.h"
#include "udp_ping.h"

MediaSocket g_audioSocket = kClosedMediaSocket;
PltThread g_audioPingThread;
PltThread g_audioReceiveThread;
PltThread g_audioDecoderThread;
BlockingQueue g_audioPacketQueue;
RtpSequenceTracker g_lastAudioSequence;
MediaStreamCounters g_audioCounters;

namespace {

const PingThreadConfig kAudioPing = {
    &g_audioSocket,
    &g_audioPingThread,
    &g_audioPort,
    nullptr,
    nullptr,
    "Audio Ping: sendto() failed: %d\n",
};

// Latched at set-up from the renderer table, which does not change afterwards.
bool g_audioDirectSubmit = false;

void ReportConnectionEnded(int error) {
  if (g_listener.connectionEnded != nullptr) g_listener.connectionEnded(error);
}

AudioPacketBuffer* AllocateAudioPacketBuffer() {
  return static_cast<AudioPacketBuffer*>(g_receiveBufferMemory.allocate(sizeof(AudioPacketBuffer)));
}

// Hands one packet to the renderer table, after a call that marks the packets missing before
// it. Runs on the decoder thread, or on the receive thread with direct submission.
void SubmitAudioPacket(const AudioPacketBuffer* packet) {
  uint16_t sequence = RtpSequence(packet->datagram);
  uint16_t expected = 0;
  AudioSubmitPacketCallback submit = g_audioCallbacks.submitPacket;
  if (RtpSequenceTrackerAdvance(&g_lastAudioSequence, sequence, &expected)) {
    CoreLog("Received OOS audio data (expected %d, but got %d)\n", expected, sequence);
    if (submit != nullptr) submit(nullptr, 0, sequence);
  }
  if (submit != nullptr) {
    submit(packet->datagram + RTP_HEADER_LENGTH, packet->length - RTP_HEADER_LENGTH, sequence);
  }
}

// Takes the queue's whole list under its mutex and frees it outside.
void FlushAudioPacketQueue() {
  BlockingQueue* queue = &g_audioPacketQueue;
  WaitForSingleObject(queue->mutex, INFINITE);
  BlockingQueueEntry* entry = queue->head;
  queue->head = nullptr;
  queue->tail = nullptr;
  queue->size = 0;
  // A shut-down queue keeps its event set so that no waiter sleeps through the shutdown.
  if (!queue->shutdown) ResetEvent(queue->containsDataEvent);
  ReleaseMutex(queue->mutex);
  while (entry != nullptr) {
    BlockingQueueEntry* next = entry->next;  // the entry lives inside the buffer being freed
    free(entry->data);
    entry = next;
  }
}

// Gives the packet to the decoder thread; the receive thread no longer holds it afterwards. A
// full queue means the decoder thread has fallen far behind: everything waiting is dropped with
// this packet, and the renderer hears of the gap before the next one. False when the queue has
// been shut down: the receive thread ends.
bool QueueAudioPacket(AudioPacketBuffer* packet) {
  int result = BlockingQueueOffer(&g_audioPacketQueue, packet, &packet->link.queue);
  if (result == BLOCKING_QUEUE_OK) {
    return true;
  }
  if (result == BLOCKING_QUEUE_FULL && g_audioPacketQueue.mutex != nullptr) {
    FlushAudioPacketQueue();
  }
  free(packet);
  return result != BLOCKING_QUEUE_SHUTDOWN;
}

// A packet the reorder queue let through. `inHand` is the packet the receive thread keeps for
// its next datagram (the one just received), which it still owns after a direct submission.
// False when the thread must end.
bool DeliverAudioPacket(AudioPacketBuffer* packet, bool inHand) {
  if (g_audioDirectSubmit) {
    SubmitAudioPacket(packet);
    if (!inHand) free(packet);
    return true;
  }
  return QueueAudioPacket(packet);
}

// Everything the reorder queue has ready, in order. Safe after any result of the add.
bool DeliverReadyAudioPackets() {
  while (uint8_t* ready = ReorderQueueTakePacket(&g_reorderQueue)) {
    if (!DeliverAudioPacket(reinterpret_cast<AudioPacketBuffer*>(ready), false)) return false;
  }
  return true;
}

}  // namespace

bool HandleAudioDatagram(AudioPacketBuffer** packet, int length) {
  AudioPacketBuffer* received = *packet;
  received->length = length;
  CountNetflowBytes(length + NETFLOW_DATAGRAM_OVERHEAD);
  // A datagram without a payload carries nothing to decode; its sequence number is then
  // reported as a gap before the next packet, like any other lost one.
  if (length <= RTP_HEADER_LENGTH ||
      received->datagram[RTP_OFFSET_PAYLOAD_TYPE] != RTP_AUDIO_PAYLOAD_TYPE) {
    CountMediaEvent(&g_audioCounters.malformed);
    return true;
  }
  RtpSequenceToHostOrder(received->datagram);
  int result =
      ReorderQueueAddPacket(&g_reorderQueue, received->datagram, length, &received->link.reorder);
  switch (result) {
    case RTPQ_RET_PASS:
      if (g_audioDirectSubmit) {
        DeliverAudioPacket(received, true);
      } else {
        *packet = nullptr;
        if (!QueueAudioPacket(received)) return false;
      }
      break;
    case RTPQ_RET_REJECTED:
      CountMediaEvent(&g_audioCounters.rejected);
      break;
    default:  // held by the reorder queue
      *packet = nullptr;
      break;
  }
  return DeliverReadyAudioPackets();
}

namespace {

void StopAudioThreads() {
  if (!g_audioDirectSubmit && g_audioPacketQueue.mutex != nullptr) {
    BlockingQueueShutdown(&g_audioPacketQueue);
  }
  PltRequestStop(&g_audioPingThread);
  PltRequestStop(&g_audioReceiveThread);
  PltRequestStop(&g_audioDecoderThread);
  WakeMediaSocketThreads(&g_audioSocket);
  PltJoinThread(&g_audioPingThread);
  PltJoinThread(&g_audioReceiveThread);
  PltJoinThread(&g_audioDecoderThread);
}

void CallRendererStop() {
  if (g_audioCallbacks.stop != nullptr) g_audioCallbacks.stop();
}

void CallRendererCleanup() {
  if (g_audioCallbacks.cleanup != nullptr) g_audioCallbacks.cleanup();
}

}  // namespace

int InitializeAudioStream(void) {
  ForgetPingAddress();
  memset(&g_audioCounters, 0, sizeof(g_audioCounters));
  memset(&g_lastAudioSequence, 0, sizeof(g_lastAudioSequence));
  g_audioDirectSubmit = (g_audioCallbacks.capabilities & CAPABILITY_DIRECT_SUBMIT) != 0;
  memset(&g_audioPacketQueue, 0, sizeof(g_audioPacketQueue));
  if (!g_audioDirectSubmit &&
      BlockingQueueInit(&g_audioPacketQueue, AUDIO_PACKET_QUEUE_BOUND) != 0) {
    return -1;
  }
  ReorderQueueInit(&g_reorderQueue, nullptr);
  return 0;
}

void CleanupAudioStream(void) {
  if (!g_audioDirectSubmit) {
    BlockingQueueCleanup(&g_audioPacketQueue);
  }
  ReorderQueueFreeAll(&g_reorderQueue);
}

int StartAudioStream(void) {
  if (g_audioCallbacks.init != nullptr) g_audioCallbacks.init(0, 0, 0, 0);

  int error = ResolvePingAddress();
  if (error == 0) {
    error = OpenMediaSocket(&g_audioSocket, AUDIO_SOCKET_RECEIVE_BUFFER);
  }
  if (error != 0) {
    CallRendererCleanup();
    return error;
  }
  // The ping first: the host learns the audio port before anything is listened for.
  if (PltStartThread(AudioPingThreadProc, nullptr, &g_audioPingThread) != 0) {
    CallRendererCleanup();
    CloseMediaSocket(&g_audioSocket);
    return -1;
  }
  if (g_audioCallbacks.start != nullptr) g_audioCallbacks.start();

  bool started = PltStartThread(AudioReceiveThreadProc, nullptr, &g_audioReceiveThread) == 0;
  if (started && !g_audioDirectSubmit) {
    started = PltStartThread(AudioDecoderThreadProc, nullptr, &g_audioDecoderThread) == 0;
  }
  if (!started) {
    StopAudioStream();
    return -1;
  }
  return 0;
}

void StopAudioStream(void) {
  CallRendererStop();
  StopAudioThreads();
  CloseMediaSocket(&g_audioSocket);
  CallRendererCleanup();
}

void AudioPingThreadProc(void*) {
  RunPingThread(&kAudioPing);
}

void AudioReceiveThreadProc(void*) {
  AudioPacketBuffer* packet = nullptr;
  bool failing = false;
  while (!PltIsStopRequested(&g_audioReceiveThread)) {
    if (packet == nullptr) {
      packet = AllocateAudioPacketBuffer();
      if (packet == nullptr) {
        CoreLog("Audio Receive: malloc() failed\n");
        ReportConnectionEnded(-1);
        return;
      }
    }
    int length = 0;
    int error = 0;
    int result = MediaSocketReceive(&g_audioSocket, packet->datagram, AUDIO_DATAGRAM_CAPACITY,
                                    AUDIO_RECEIVE_WAIT_MS, &length, &error);
    if (result == MEDIA_RECEIVE_STOPPED) {
      break;
    }
    bool goOn = true;
    switch (result) {
      case MEDIA_RECEIVE_DATAGRAM:
        failing = false;
        goOn = HandleAudioDatagram(&packet, length);
        CountMediaEvent(&g_audioCounters.datagrams);
        break;
      case MEDIA_RECEIVE_OVERSIZED:
        CountMediaEvent(&g_audioCounters.oversized);
        break;
      case MEDIA_RECEIVE_IGNORED:
        CountMediaEvent(&g_audioCounters.networkReports);
        break;
      case MEDIA_RECEIVE_FAILED:
        // As on the video stream: one report per run of failures, and a pause after each.
        CountMediaEvent(&g_audioCounters.receiveErrors);
        if (!failing) {
          ReportConnectionEnded(error);
          failing = true;
        }
        MediaSocketPause(&g_audioSocket, AUDIO_RECEIVE_WAIT_MS);
        break;
      default:  // time-out
        break;
    }
    if (!goOn) break;
  }
  free(packet);
}

void AudioDecoderThreadProc(void*) {
  while (!PltIsStopRequested(&g_audioDecoderThread)) {
    void* data = nullptr;
    if (BlockingQueueWait(&g_audioPacketQueue, &data) != BLOCKING_QUEUE_OK) {
      break;
    }
    AudioPacketBuffer* packet = static_cast<AudioPacketBuffer*>(data);
    SubmitAudioPacket(packet);
    free(packet);
  }
}
