/*
 * Holds the video-side state behind the control stream's two request threads and builds their
 * packets. InitializeControlStream resets the frame numbers and flags and makes the event.
 * StartControlStream then runs a loss-report thread, which sends g_lastGoodFrameNumber every 50
 * ms, and an invalidation thread, which sleeps on the event and sends an IDR request when
 * idrFrameRequired was raised. StopControlStream sets the stopping flag, asks both threads to
 * stop, wakes the sleeping one and joins both.
 */
#include "control_requests.h"

#include <stdlib.h>
#include <string.h>

#include "connection.h"
#include "control_packet.h"
#include "control_stream.h"
#include "core_log.h"

HANDLE invalidateRefFramesEvent = nullptr;
volatile LONG idrFrameRequired = 0;
volatile int g_lastGoodFrameNumber = 0;
volatile int g_lastSeenFrameNumber = 0;
volatile LONG g_controlStreamStopping = 0;

PltThread g_lossStatsThread = {};
PltThread g_invalidateRefFramesThread = {};

namespace {

const DWORD kLossReportIntervalMs = 50;

void ReportConnectionEnded(int error) {
  ConnListenerConnectionEnded ended = g_listener.connectionEnded;
  if (ended != nullptr) {
    ended(error);
  }
}

// Frame numbers travel as signed 64-bit values.
void PutFrameNumber(uint8_t* field, int frameNumber) {
  // The value is sign-extended, so frame number -1 is written as eight 0xFF bytes rather than
  // 0x00000000FFFFFFFF.
  PutLe64(field, static_cast<uint64_t>(static_cast<int64_t>(frameNumber)));
}

}  // namespace

int InitializeControlStream(void) {
  // Reset before any thread starts, so that a new connection begins with no pending IDR request
  // and no old frame numbers.
  idrFrameRequired = 0;
  g_lastGoodFrameNumber = 0;
  g_lastSeenFrameNumber = 0;
  g_controlStreamStopping = 0;
  invalidateRefFramesEvent = PltCreateEvent(TRUE, FALSE);
  if (invalidateRefFramesEvent == nullptr) {
    return -1;
  }
  return 0;
}

void CleanupControlStream(void) {
  if (invalidateRefFramesEvent != nullptr) {
    CloseHandle(invalidateRefFramesEvent);
    // Clearing the handle makes QueueReferenceFrameInvalidation and StopControlStream skip
    // SetEvent afterwards.
    invalidateRefFramesEvent = nullptr;
  }
}

void FillLossReportPacket(uint8_t* packet, int lastGoodFrameNumber) {
  // Every byte not written below stays zero.
  memset(packet, 0, CONTROL_PACKET_LOSS_REPORT.size);
  WriteControlHeader(packet, CONTROL_PACKET_LOSS_REPORT);
  PutLe32(packet + LOSS_REPORT_OFFSET_COUNT, 0);
  PutLe32(packet + LOSS_REPORT_OFFSET_FIXED_14, LOSS_REPORT_FIXED_14);
  PutLe32(packet + LOSS_REPORT_OFFSET_FIXED_18, LOSS_REPORT_FIXED_18);
  PutFrameNumber(packet + LOSS_REPORT_OFFSET_LAST_GOOD_FRAME, lastGoodFrameNumber);
  PutLe32(packet + LOSS_REPORT_OFFSET_FIXED_38, LOSS_REPORT_FIXED_38);
}

void FillIdrRequestPacket(uint8_t* packet, int lastSeenFrameNumber) {
  memset(packet, 0, CONTROL_PACKET_IDR_REQUEST.size);
  WriteControlHeader(packet, CONTROL_PACKET_IDR_REQUEST);
  int first = 0;
  int last = IDR_REQUEST_FRAME_SPAN;
  // The range always spans IDR_REQUEST_FRAME_SPAN frames and never starts below 0. With
  // lastSeenFrameNumber = SPAN + 5 it is 5 to SPAN + 5. With any smaller number it is fixed at 0
  // to SPAN.
  if (lastSeenFrameNumber >= IDR_REQUEST_FRAME_SPAN) {
    first = lastSeenFrameNumber - IDR_REQUEST_FRAME_SPAN;
    last = lastSeenFrameNumber;
  }
  PutFrameNumber(packet + IDR_REQUEST_OFFSET_FIRST_FRAME, first);
  PutFrameNumber(packet + IDR_REQUEST_OFFSET_LAST_FRAME, last);
}

void SendIdrRequest(void) {
  const ControlPacketShape& shape = CONTROL_PACKET_IDR_REQUEST;
  uint8_t* packet = static_cast<uint8_t*>(malloc(shape.size));
  if (packet == nullptr) {
    CoreLog("PIDR_REQ_PACKET malloc failed!");
    // A failed allocation ends the connection through the listener instead of sending.
    ReportConnectionEnded(-1);
    return;
  }
  FillIdrRequestPacket(packet, g_lastSeenFrameNumber);
  // The call takes the stream mutex itself; a 0 result, when the stream is unusable or a step
  // failed, is only logged.
  int sent = SendEnetMessageLocked(static_cast<short>(shape.size), packet);
  free(packet);
  CoreLog(sent ? "IDR frame request sent\n" : "IDR frame request not sent\n");
}

void QueueReferenceFrameInvalidation(void) {
  CoreLog("idrFrameRequired x \n");
  // The flag is set before the event, so the woken thread finds it raised.
  InterlockedExchange(&idrFrameRequired, 1);
  CoreLog("PltSetEvent(&invalidateRefFramesEvent) \n");
  if (invalidateRefFramesEvent != nullptr) {
    SetEvent(invalidateRefFramesEvent);
  }
}

void InvalidateRefFramesThreadProc(void* context) {
  PltThread* self = static_cast<PltThread*>(context);
  while (!PltIsStopRequested(self)) {
    if (WaitForSingleObject(invalidateRefFramesEvent, INFINITE) == WAIT_FAILED) {
      return;
    }
    // Reset before the flag is read, and the flag cleared before the request is built: a
    // request raised at any moment is served by this pass or the next.
    ResetEvent(invalidateRefFramesEvent);
    // StopControlStream signals the event only to break the INFINITE wait; this check turns that
    // wake-up into an exit.
    if (g_controlStreamStopping) {
      return;
    }
    // Reading and clearing happen in one step, so several raises before one wake-up give a single
    // request.
    if (InterlockedExchange(&idrFrameRequired, 0) != 0) {
      SendIdrRequest();
    }
  }
}

void LossStatsThreadProc(void* context) {
  PltThread* self = static_cast<PltThread*>(context);
  const ControlPacketShape& shape = CONTROL_PACKET_LOSS_REPORT;
  // Made once and refilled in place every pass.
  uint8_t* packet = static_cast<uint8_t*>(malloc(shape.size));
  if (packet == nullptr) {
    CoreLog("PFRAMELOST_PACKET malloc failed!");
    ReportConnectionEnded(-1);
    return;
  }
  while (!PltIsStopRequested(self)) {
    FillLossReportPacket(packet, g_lastGoodFrameNumber);
    SendEnetMessageLocked(static_cast<short>(shape.size), packet);
    // A stop request is noticed within about one interval.
    PltPause(kLossReportIntervalMs);
  }
  free(packet);
}

int StartControlStream(void) {
  if (PltStartThread(LossStatsThreadProc, &g_lossStatsThread, &g_lossStatsThread) != 0) {
    InterlockedExchange(&g_controlStreamStopping, 1);
    return -1;
  }
  if (PltStartThread(InvalidateRefFramesThreadProc, &g_invalidateRefFramesThread,
                     &g_invalidateRefFramesThread) != 0) {
    InterlockedExchange(&g_controlStreamStopping, 1);
    // The first thread is stopped and joined, so that a failure leaves nothing running.
    PltRequestStop(&g_lossStatsThread);
    PltJoinThread(&g_lossStatsThread);
    return -1;
  }
  return 0;
}

int StopControlStream(void) {
  InterlockedExchange(&g_controlStreamStopping, 1);
  PltRequestStop(&g_lossStatsThread);
  PltRequestStop(&g_invalidateRefFramesThread);
  if (invalidateRefFramesEvent != nullptr) {
    // Without this signal the invalidation thread would stay in its INFINITE wait and the join
    // below would never return.
    SetEvent(invalidateRefFramesEvent);
  }
  PltJoinThread(&g_lossStatsThread);
  PltJoinThread(&g_invalidateRefFramesThread);
  return 0;
}
