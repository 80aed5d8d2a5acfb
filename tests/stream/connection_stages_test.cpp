/*
 * Runs LiStartConnection against recording stage operations and listener tables, then compares the
 * recorded events with a list built from kStageViews. Begun, Completed and Undone add the events
 * one stage is expected to produce, so each test states only which stages run, which one fails and
 * in what order stages are undone. Other tests check the control stream's reset state, the
 * server-name check and its termination, that application tables are copied at start, and a run
 * with the real platform and control state stages. TearDown restores the global operation and seam
 * tables that tests replace.
 */
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "connection.h"
#include "control_requests.h"
#include "core_log.h"
#include "platform.h"
#include "recording_tables.h"
#include "stage_operations.h"

namespace {

typedef std::vector<std::string> Events;

// What each stage is expected to show: its start text, the operation it runs (with the
// arguments the recording inputs give), its undo text and undo operation.
struct StageView {
  int number;
  const char* startText;
  const char* operation;  // null: none
  const char* undoText;   // null: passed over by the teardown
  // A null undoOperation with an undoText means the undo is only logged, as for stage 7.
  const char* undoOperation;
};

// There is no stage 2; stage 7 runs no operation, and stages 3 and 10 have no undo, so a teardown
// skips them.
const StageView kStageViews[] = {
    {1, "Initializing platform...", "op initializePlatform", "Cleaning up platform...",
     "op cleanupPlatform"},
    {3, "Starting RTSP handshake...", "op performRtspHandshake 47989 1920 1080 1", nullptr,
     nullptr},
    {4, "Initializing control stream...", "op initializeControlStream",
     "Cleaning up control stream...", "op cleanupControlStream"},
    {5, "Initializing video stream...", "op initVideoStream", "Cleaning up video stream...",
     "op cleanupVideoStream"},
    {6, "Initializing audio stream...", "op initializeAudioStream",
     "Cleaning up audio stream...", "op cleanupAudioStream"},
    {7, "Initializing input stream...", nullptr, "Cleaning up input stream...", nullptr},
    {8, "Starting control stream...", "op startControlStream", "Stopping control stream...",
     "op stopControlStream"},
    {9, "Starting video stream...", "op startVideoStream 00000000 0", "Stopping video stream...",
     "op stopVideoStream"},
    {10, "Starting audio stream...", "op startAudioStream", nullptr, nullptr},
};

// Looks a stage up by number; an unknown number records a test failure and returns the first view
// so callers never hold a null reference.
const StageView& View(int number) {
  for (const StageView& view : kStageViews) {
    if (view.number == number) return view;
  }
  ADD_FAILURE() << "no stage " << number;
  return kStageViews[0];
}

void Append(Events* events, std::initializer_list<std::string> more) {
  events->insert(events->end(), more);
}

// Events of a stage up to and including its operation.
void Begun(Events* events, int number) {
  const StageView& view = View(number);
  Append(events, {std::string("log ") + view.startText, "begin " + std::to_string(number)});
  if (view.operation) events->push_back(view.operation);
}

void Completed(Events* events, int number) {
  Begun(events, number);
  Append(events, {"done " + std::to_string(number), "log done\n"});
  if (number == 8) events->push_back("op resolveHostName 127.0.0.1");
}

// Produces the undo log line, the undo operation if there is one, and "log done\n"; callers pass
// only stages that have an undo text.
void Undone(Events* events, int number) {
  const StageView& view = View(number);
  events->push_back(std::string("log ") + view.undoText);
  if (view.undoOperation) events->push_back(view.undoOperation);
  events->push_back("log done\n");
}

class ConnectionStagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRecording();
    UseRecordingInputs();
  }
  // Frees what the control stream stage made and puts back the operation and seam tables that
  // tests replace.
  void TearDown() override {
    CleanupControlStream();
    g_stageOperations = kDefaultStageOperations;
    g_platformSeams = kDefaultPlatformSeams;
  }
};

TEST_F(ConnectionStagesTest, SuccessfulStartRunsEveryStageInOrderThenReportsUp) {
  EXPECT_EQ(0, LiStartConnection(1));

  Events expected;
  for (int stage : {1, 3, 4, 5, 6, 7, 8, 9, 10}) Completed(&expected, stage);
  expected.push_back("up");
  EXPECT_EQ(expected, RecordedEvents());
  // The stage counter is left at the last stage reached, 10 for a full start.
  EXPECT_EQ(10, g_connectionStage);
  EXPECT_EQ(0, g_connectionTerminating);
  EXPECT_EQ(0, g_connectionStopping);
}

struct FailureCase {
  int stage;
  int error;
  const char* failureLog;
  // Stages the teardown must undo, latest first; only completed stages that have an undo text
  // appear.
  std::vector<int> undoOrder;
};

TEST_F(ConnectionStagesTest, FailedStageUndoesTheCompletedStagesInReverse) {
  const FailureCase cases[] = {
      {1, WSAVERNOTSUPPORTED, "log failed: 10092\n", {}},
      {3, -1, "log failed: -1\n", {1}},
      {4, -1, "log failed: -1\n", {1}},  // its event cannot be made
      {5, -1, "log failed: -1\n", {4, 1}},
      {6, -1, "log failed: -1\n", {5, 4, 1}},
      {8, -1, "log failed: -1\n", {7, 6, 5, 4, 1}},
      {9, 0x4003, "log Video stream start failed: 16387\n", {8, 7, 6, 5, 4, 1}},
      {10, -22, "log Audio stream start failed: -22\n", {9, 8, 7, 6, 5, 4, 1}},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE("failing stage " + std::to_string(c.stage));
    ResetRecording();
    g_platformSeams = kDefaultPlatformSeams;
    // Stage 4 is failed through the event seam instead of an operation, so its operation is still
    // recorded before the failure and -1 is returned.
    if (c.stage == 4) {
      g_platformSeams.createEvent = [](BOOL, BOOL) -> HANDLE { return nullptr; };
    } else {
      std::string operation = View(c.stage).operation;
      // Takes the name between "op " and the next space: "op startVideoStream 00000000 0" gives
      // "startVideoStream". With no space, find returns npos and substr stops at the string's end,
      // so "op initializePlatform" gives "initializePlatform".
      operation = operation.substr(3, operation.find(' ', 3) - 3);
      FailOperation(operation, c.error);
    }

    EXPECT_EQ(c.error, LiStartConnection(1));

    Events expected;
    for (int stage : {1, 3, 4, 5, 6, 7, 8, 9, 10}) {
      if (stage == c.stage) break;
      Completed(&expected, stage);
    }
    Begun(&expected, c.stage);
    Append(&expected, {c.failureLog, "error " + std::to_string(c.stage) + " " +
                                         std::to_string(c.error)});
    for (int stage : c.undoOrder) Undone(&expected, stage);
    EXPECT_EQ(expected, RecordedEvents());
    // After a failed start the stage counter is 0, the connection is marked terminating, and
    // stopping is exactly 1.
    EXPECT_EQ(0, g_connectionStage);
    EXPECT_NE(0, g_connectionTerminating);
    EXPECT_EQ(1, g_connectionStopping);
  }
}

// Dirty values before the start show that the control stream stage clears the frame-request state
// on every start, not only the first.
TEST_F(ConnectionStagesTest, ControlStreamStageResetsTheRequestStateAndMakesTheEvent) {
  idrFrameRequired = 1;
  g_lastGoodFrameNumber = 41;
  g_lastSeenFrameNumber = 42;
  g_controlStreamStopping = 1;

  ASSERT_EQ(0, LiStartConnection(0));

  EXPECT_EQ(0, idrFrameRequired);
  EXPECT_EQ(0, g_lastGoodFrameNumber);
  EXPECT_EQ(0, g_lastSeenFrameNumber);
  EXPECT_EQ(0, g_controlStreamStopping);
  ASSERT_NE(nullptr, invalidateRefFramesEvent);
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(invalidateRefFramesEvent, 0)) << "starts clear";
  SetEvent(invalidateRefFramesEvent);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(invalidateRefFramesEvent, 0));
  // Still signaled after a successful wait, which shows the event does not reset itself.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(invalidateRefFramesEvent, 0)) << "manual reset";
}

TEST_F(ConnectionStagesTest, FailingNameCheckIsLoggedAndTheStartGoesOn) {
  strcpy(g_serverAddress, "a..b");  // refused by the resolver without a query on the network
  UseRealNameCheck(true);

  // A failed name check does not stop the start; the connection still comes up.
  EXPECT_EQ(0, LiStartConnection(1));

  Events events = RecordedEvents();
  auto check = std::find(events.begin(), events.end(), "op resolveHostName a..b");
  ASSERT_NE(events.end(), check);
  ASSERT_LT(check + 2, events.end());
  // Only the prefix and the trailing newline are checked, since the resolver's error text is not
  // fixed.
  EXPECT_EQ(0u, check[1].find("log getaddrinfo() failed: ")) << check[1];
  EXPECT_EQ('\n', check[1].back());
  EXPECT_EQ("log Starting video stream...", check[2]);
  EXPECT_EQ("up", events.back());
}

// The field is filled with no terminator at all; the start must terminate it at index 31 and check
// the 31 characters before that.
TEST_F(ConnectionStagesTest, ServerAddressIsTerminatedWhateverTheFieldHolds) {
  memset(g_serverAddress, 'a', sizeof(g_serverAddress));

  EXPECT_EQ(0, LiStartConnection(1));

  EXPECT_EQ('\0', g_serverAddress[31]);
  Events events = RecordedEvents();
  EXPECT_NE(events.end(), std::find(events.begin(), events.end(),
                                    "op resolveHostName " + std::string(31, 'a')));
}

TEST_F(ConnectionStagesTest, ChangingTheApplicationsTablesAfterTheStartChangesNothing) {
  ConnectionListenerCallbacks listener = g_recordingListener;
  DecoderRendererCallbacks decoder = g_recordingDecoder;
  AudioRendererCallbacks audio = g_recordingAudio;
  g_listenerTable = &listener;
  g_decoderTable = &decoder;
  g_audioTable = &audio;
  ASSERT_EQ(0, LiStartConnection(1));
  // Cleared after the start so that the first event recorded is this test's own log line.
  ResetRecording();

  listener.logText = nullptr;
  listener.connectionEnded = nullptr;
  decoder.capabilities = CAPABILITY_DIRECT_SUBMIT;
  decoder.submit = nullptr;
  audio.capabilities = CAPABILITY_DIRECT_SUBMIT;

  CoreLog("still logged %d\n", 7);
  g_listener.connectionEnded(-5);
  ASSERT_TRUE(WaitForEnded(5000));
  EXPECT_EQ(-5, EndedError());
  EXPECT_EQ("log still logged 7\n", RecordedEvents().front());
  // The capabilities and submit function are still the ones copied at start, even though the
  // application's table has since changed.
  EXPECT_EQ(0, g_decoderCallbacks.capabilities);
  EXPECT_EQ(g_recordingDecoder.submit, g_decoderCallbacks.submit);
  EXPECT_EQ(0, g_audioCallbacks.capabilities);
}

// The stages that need no peer run for real; the network stages stay recorded (the whole road
// with a host is covered by the cross-process tests).
TEST_F(ConnectionStagesTest, RealPlatformAndControlStateStagesComplete) {
  // Only the platform and control stream stages run for real; every other stage stays recorded.
  g_stageOperations = kRecordingStageOperations;
  g_stageOperations.initializePlatform = kDefaultStageOperations.initializePlatform;
  g_stageOperations.cleanupPlatform = kDefaultStageOperations.cleanupPlatform;
  g_stageOperations.initializeControlStream = kDefaultStageOperations.initializeControlStream;
  g_stageOperations.cleanupControlStream = kDefaultStageOperations.cleanupControlStream;

  EXPECT_EQ(0, LiStartConnection(0));

  EXPECT_EQ(10, g_connectionStage);
  EXPECT_NE(nullptr, invalidateRefFramesEvent);
  // The socket layer is up: a socket can be made without the test starting Winsock itself.
  SOCKET s = OpenUdpSocket(65536);
  EXPECT_NE(INVALID_SOCKET, s);
  closesocket(s);
  Events events = RecordedEvents();
  EXPECT_EQ("up", events.back());
  // The real platform stage started Winsock and no platform cleanup runs in this test, so it
  // balances that startup here.
  WSACleanup();
}

}  // namespace
