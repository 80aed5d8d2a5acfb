/*
 * Runs the video stream's socket and threads. The receive thread fills one buffer per datagram,
 * HandleVideoDatagram passes it to the frame queue, and each completed frame goes in sequence
 * order to the depacketizer. Without direct submission, a decoder thread takes decode units from
 * their queue and hands them to the decoder table. InitVideoStream and CleanupVideoStream bracket
 * StartVideoStream and StopVideoStream.
 */
#include "video_stream.h"

#include <stdlib.h>
#include <string.h>

#include "connection.h"
#include "core_log.h"
#include "depacketizer.h"
#include "receive_buffers.h"
#include "rtp_packet.h"
#include "udp_ping.h"

MediaSocket g_videoSocket = kClosedMediaSocket;
PltThread g_videoReceiveThread;
PltThread g_videoDecoderThread;
PltThread g_videoPingThread;
MediaStreamCounters g_videoCounters;

namespace {

const PingThreadConfig kVideoPing = {
    &g_videoSocket,
    &g_videoPingThread,
    &g_videoPort,
    "UdpPingThreadProc start \n",
    "UdpPingThreadProc stop \n",
    "Video Ping: send() failed: %d\n",
};

bool DirectSubmission() {
  return g_videoDepacketizer.directSubmit != 0;
}

void ReportConnectionEnded(int error) {
  if (g_listener.connectionEnded != nullptr) g_listener.connectionEnded(error);
}

VideoPacketBuffer* AllocateVideoPacketBuffer() {
  // Not cleared: the receive writes the bytes that arrived and nothing past them is read.
  return static_cast<VideoPacketBuffer*>(g_receiveBufferMemory.allocate(sizeof(VideoPacketBuffer)));
}

// The packets of a completed frame, in sequence order, lose their RTP header and go to the
// depacketizer. The frame queue has checked that each holds its headers.
void DeliverCompletedFrame() {
  while (FrameQueueEntry* entry = FrameQueueTakePacket(&g_frameQueue)) {
    int headerLength = RtpHeaderLength(entry->packet);
    ProcessVideoPayload(entry->packet + headerLength, entry->length - headerLength,
                        entry->arrivalTime);
    // Frees the whole VideoPacketBuffer, since the datagram is its first member.
    free(entry->packet);
  }
}

}  // namespace

bool HandleVideoDatagram(uint8_t* datagram, int length, FrameQueueEntry* entry) {
  // Counted before the length check, so malformed datagrams are in the netflow total too, each as
  // a full datagram.
  CountNetflowBytes(VIDEO_NETFLOW_BYTES_PER_DATAGRAM);
  // Nothing is read before the datagram is known to hold its RTP and video headers.
  if (length < RTP_HEADER_LENGTH || length < RtpHeaderLength(datagram) + VIDEO_HEADER_LENGTH) {
    CountMediaEvent(&g_videoCounters.malformed);
    return false;
  }
  // Converted in place before queuing, so the frame queue orders packets by a host-order sequence
  // number.
  RtpSequenceToHostOrder(datagram);
  int result = FrameQueueAddPacket(&g_frameQueue, datagram, length, entry);
  // On false the receive thread keeps the buffer and reuses it for the next receive.
  if (result == FRAME_QUEUE_REJECTED) {
    CountMediaEvent(&g_videoCounters.rejected);
    return false;
  }
  // The frame this packet completed is drained at once, on the receive thread.
  if (result == FRAME_QUEUE_READY) {
    DeliverCompletedFrame();
  }
  return true;
}

namespace {

// Every thread that StartVideoStream may have started: flag, wake, join. Threads that never
// started are passed over.
void StopVideoThreads() {
  // Shut down first so that a decoder thread blocked in BlockingQueueWait returns and can be
  // joined.
  ShutdownDecodeUnitQueue();
  PltRequestStop(&g_videoPingThread);
  PltRequestStop(&g_videoDecoderThread);
  PltRequestStop(&g_videoReceiveThread);
  // The flags are set before the wake, so any receive or pause that returns sees its stop request;
  // the joins follow.
  WakeMediaSocketThreads(&g_videoSocket);
  PltJoinThread(&g_videoPingThread);
  PltJoinThread(&g_videoReceiveThread);
  PltJoinThread(&g_videoDecoderThread);
}

void CallDecoderStop() {
  if (g_decoderCallbacks.stop != nullptr) g_decoderCallbacks.stop();
}

void CallDecoderCleanup() {
  if (g_decoderCallbacks.cleanup != nullptr) g_decoderCallbacks.cleanup();
}

}  // namespace

int InitVideoStream(void) {
  // Each connection resolves the ping address anew and counts from zero.
  ForgetPingAddress();
  memset(&g_videoCounters, 0, sizeof(g_videoCounters));
  if (InitVideoDepacketizer() != 0) {
    return -1;
  }
  FrameQueueInit(&g_frameQueue, nullptr);
  return 0;
}

void CleanupVideoStream(void) {
  CleanupVideoDepacketizer();
  FreeFrameQueue(&g_frameQueue);
}

int StartVideoStream(void* renderContext, int renderFlags) {
  if (g_decoderCallbacks.setup != nullptr) {
    int result = g_decoderCallbacks.setup(0, 0, 0, 0, renderContext, renderFlags);
    if (result != 0) {
      return result;
    }
  }
  int error = ResolvePingAddress();
  if (error == 0) {
    error = OpenMediaSocket(&g_videoSocket, VIDEO_SOCKET_RECEIVE_BUFFER);
  }
  // Neither the decoder start nor any thread has run yet, so the setup's cleanup is the only undo
  // needed.
  if (error != 0) {
    CallDecoderCleanup();
    return error;
  }
  if (g_decoderCallbacks.start != nullptr) g_decoderCallbacks.start();

  bool started = PltStartThread(VideoReceiveProc, nullptr, &g_videoReceiveThread) == 0;
  // With direct submission no decoder thread is started.
  if (started && !DirectSubmission()) {
    started = PltStartThread(VideoDecoderProc, nullptr, &g_videoDecoderThread) == 0;
  }
  if (started) {
    started = PltStartThread(UdpPingThreadProc, nullptr, &g_videoPingThread) == 0;
    if (!started) CoreLog("UdpPingThreadProc create failed \n");
  }
  // StopVideoStream undoes every case: stop and cleanup, joins of the threads that did start, and
  // the socket's close; -1 whichever thread failed.
  if (!started) {
    StopVideoStream();
    return -1;
  }
  return 0;
}

void StopVideoStream(void) {
  // The decoder's cleanup comes last, once no thread can submit to it.
  CallDecoderStop();
  StopVideoThreads();
  CloseMediaSocket(&g_videoSocket);
  CallDecoderCleanup();
}

void UdpPingThreadProc(void*) {
  RunPingThread(&kVideoPing);
}

void VideoReceiveProc(void*) {
  // Kept across passes until the frame queue takes it; time-outs, oversized datagrams and
  // rejections reuse it.
  VideoPacketBuffer* buffer = nullptr;
  bool failing = false;
  while (!PltIsStopRequested(&g_videoReceiveThread)) {
    if (buffer == nullptr) {
      // A failed allocation reports the connection ended and ends the thread; it is not retried.
      buffer = AllocateVideoPacketBuffer();
      if (buffer == nullptr) {
        CoreLog("Video Receive: malloc() failed\n");
        ReportConnectionEnded(-1);
        return;
      }
    }
    int length = 0;
    int error = 0;
    int result = MediaSocketReceive(&g_videoSocket, buffer->datagram, VIDEO_DATAGRAM_CAPACITY,
                                    VIDEO_RECEIVE_WAIT_MS, &length, &error);
    // Leaves before the switch, so a stop is not counted as an event.
    if (result == MEDIA_RECEIVE_STOPPED) {
      break;
    }
    switch (result) {
      case MEDIA_RECEIVE_DATAGRAM:
        failing = false;
        if (HandleVideoDatagram(buffer->datagram, length, &buffer->entry)) buffer = nullptr;
        // Counted whether or not the frame queue took the datagram.
        CountMediaEvent(&g_videoCounters.datagrams);
        break;
      case MEDIA_RECEIVE_OVERSIZED:
        CountMediaEvent(&g_videoCounters.oversized);
        break;
      case MEDIA_RECEIVE_IGNORED:
        CountMediaEvent(&g_videoCounters.networkReports);
        break;
      case MEDIA_RECEIVE_FAILED:
        // One report per run of failures: the connection's one fatal report is not spent on a
        // repeat, and the pause keeps a socket that fails at once from spinning the thread.
        CountMediaEvent(&g_videoCounters.receiveErrors);
        if (!failing) {
          CoreLog("Video Receive: recvUdpSocket() failed: %d \n", error);
          ReportConnectionEnded(error);
          failing = true;
        }
        MediaSocketPause(&g_videoSocket, VIDEO_RECEIVE_WAIT_MS);
        break;
      default:  // time-out
        break;
    }
  }
  // Frees a buffer still held; it is null when the last one went to the frame queue.
  free(buffer);
}

void VideoDecoderProc(void*) {
  while (!PltIsStopRequested(&g_videoDecoderThread)) {
    void* data = nullptr;
    // A failed wait, as after ShutdownDecodeUnitQueue, ends the thread before its stop flag is
    // checked again.
    if (BlockingQueueWait(&g_decodeUnitQueue, &data) != BLOCKING_QUEUE_OK) {
      break;
    }
    DecodeUnit* unit = static_cast<DecodeUnit*>(data);
    // Without a submit callback each unit is only freed; the unit is freed once submit returns, so
    // the decoder cannot keep it.
    int result = g_decoderCallbacks.submit != nullptr ? g_decoderCallbacks.submit(unit) : 0;
    FreeDecodeUnit(unit);
    // A result of -1 from submit asks the host for a key frame.
    if (result == -1) {
      CoreLog("Requesting IDR frame on behalf of DR\n");
      RequestKeyFrameForDecoder();
    }
  }
}
