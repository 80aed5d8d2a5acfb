/*
 * Backs the depacketizer tests. It swaps the depacketizer's allocate and release for counting
 * versions that track live blocks in a set and can be made to fail. It also builds video packets,
 * cuts access units into frames for ProcessVideoPayload, and drains the decode-unit queue into
 * copies. SetUp records the log, switches to counting memory, opens the control stream, creates
 * the dropped-frame mutex and initializes the depacketizer, so the depacketizer's allocations are
 * counted. TearDown cleans up and checks that no block leaked or was freed twice.
 */
#include "depacketizer_harness.h"

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <mutex>
#include <set>

#include "connection.h"
#include "control_requests.h"
#include "depacketizer.h"
#include "dropped_frames.h"
#include "log_file_writer.h"
#include "video_packet.h"

namespace {

// --- Counting memory: the receive and decoder threads allocate and free concurrently.
std::mutex g_memoryMutex;
std::set<void*> g_live;
long g_badReleases;
int g_refuseAfter = -1;

void* CountingAllocate(size_t size) {
  std::lock_guard<std::mutex> lock(g_memoryMutex);
  // A count of 0 fails just this allocation and returns to -1; RefuseAllocationAfter(2) lets two
  // succeed and fails the third.
  if (g_refuseAfter == 0) {
    g_refuseAfter = -1;
    return nullptr;
  }
  if (g_refuseAfter > 0) g_refuseAfter--;
  void* block = malloc(size);
  // A failed malloc is not recorded, so LiveBlocks counts only blocks that were handed out.
  if (block != nullptr) g_live.insert(block);
  return block;
}

void CountingRelease(void* block) {
  if (block == nullptr) return;
  std::lock_guard<std::mutex> lock(g_memoryMutex);
  if (g_live.erase(block) == 0) {
    // Not handed out or already freed: keep it, so a double free shows as a count, not as a
    // corrupted heap.
    g_badReleases++;
    return;
  }
  free(block);
}

}  // namespace

// The core reaches the application's log file only from the control stream, which these tests
// never open.
void WriteLogFile(const char*) {}

void UseCountingMemory() {
  std::lock_guard<std::mutex> lock(g_memoryMutex);
  // Reset so that counts from one test never carry into the next.
  g_live.clear();
  g_badReleases = 0;
  g_refuseAfter = -1;
  g_depacketizerMemory.allocate = CountingAllocate;
  g_depacketizerMemory.release = CountingRelease;
}

void UseDefaultMemory() { g_depacketizerMemory = kDefaultDepacketizerMemory; }

long LiveBlocks() {
  std::lock_guard<std::mutex> lock(g_memoryMutex);
  return static_cast<long>(g_live.size());
}

long BadReleases() {
  std::lock_guard<std::mutex> lock(g_memoryMutex);
  return g_badReleases;
}

void RefuseAllocationAfter(int succeeding) {
  std::lock_guard<std::mutex> lock(g_memoryMutex);
  g_refuseAfter = succeeding;
}

Bytes VideoPacket(uint32_t frameNumber, uint8_t flags, const Bytes& payload) {
  // Only flags exactly equal to VIDEO_FLAGS_EXTENDED_START get the longer header; every other
  // value gets the plain offset.
  size_t offset = flags == VIDEO_FLAGS_EXTENDED_START ? VIDEO_EXTENDED_PAYLOAD_OFFSET
                                                      : VIDEO_PAYLOAD_OFFSET;
  Bytes packet(offset, 0xEE);  // header bytes the depacketizer does not read
  SetVideoFrameNumber(packet.data(), frameNumber);
  SetVideoFlags(packet.data(), flags);
  packet.insert(packet.end(), payload.begin(), payload.end());
  return packet;
}

uint8_t PacketFlags(int index, int count, bool plainFlags) {
  // A one-packet frame is both start and end, so it gets kFlagsOnly whatever plainFlags says.
  if (count == 1) return kFlagsOnly;
  if (index == 0) return plainFlags ? VIDEO_FLAG_START_OF_FRAME : kFlagsFirst;
  if (index == count - 1) return plainFlags ? VIDEO_FLAG_END_OF_FRAME : kFlagsLast;
  return plainFlags ? 0 : kFlagsMiddle;
}

void FeedFrame(uint32_t frameNumber, const Bytes& unit, size_t chunk, bool plainFlags,
               uint64_t arrivalTime) {
  // Rounded-up packet count: 2500 bytes at chunk 1008 gives 3 packets of 1008, 1008 and 484 bytes.
  // An empty unit still sends one packet with an empty payload.
  int count = static_cast<int>((unit.size() + chunk - 1) / chunk);
  if (count == 0) count = 1;
  for (int i = 0; i < count; i++) {
    size_t begin = i * chunk;
    size_t end = begin + chunk < unit.size() ? begin + chunk : unit.size();
    Bytes payload(unit.begin() + begin, unit.begin() + end);
    Bytes packet = VideoPacket(frameNumber, PacketFlags(i, count, plainFlags), payload);
    ProcessVideoPayload(packet.data(), static_cast<int>(packet.size()), arrivalTime);
  }
}

Bytes KeyFrame(uint8_t tag) {
  return Bytes{0, 0, 0, 1, 0x67, 0x42, tag, 0, 0, 0, 1, 0x68, 0xCE, tag, 0, 0, 1, 0x65, 0x88, tag};
}

Bytes PredictedFrame(uint8_t tag) { return Bytes{0, 0, 0, 1, 0x41, 0x9A, tag, tag}; }

Bytes FromHex(const std::string& hex) {
  Bytes bytes;
  std::string digits;
  for (char c : hex) {
    if (c != ' ') digits += c;
  }
  // A trailing unpaired digit is ignored.
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(strtoul(digits.substr(i, 2).c_str(), nullptr, 16)));
  }
  return bytes;
}

std::string ToHex(const Bytes& bytes) {
  std::string hex;
  char text[4];
  for (uint8_t b : bytes) {
    snprintf(text, sizeof(text), "%02x", b);
    hex += text;
  }
  return hex;
}

Bytes UnitCopy::Joined() const {
  Bytes joined;
  for (const Bytes& fragment : fragments) joined.insert(joined.end(), fragment.begin(), fragment.end());
  return joined;
}

UnitCopy CopyUnit(const DecodeUnit* unit) {
  UnitCopy copy;
  copy.frameNumber = unit->frameNumber;
  copy.frameType = unit->frameType;
  copy.arrivalTime = unit->arrivalTime;
  copy.totalLength = unit->totalLength;
  // Walks the linked list in order, keeping each fragment's bytes and buffer type at the same
  // index.
  for (const NalFragment* f = unit->fragments; f != nullptr; f = f->next) {
    copy.fragments.push_back(Bytes(f->data, f->data + f->length));
    copy.bufferTypes.push_back(f->bufferType);
  }
  return copy;
}

std::vector<UnitCopy> TakeQueuedUnits() {
  std::vector<UnitCopy> units;
  void* data = nullptr;
  while (BlockingQueuePoll(&g_decodeUnitQueue, &data) == BLOCKING_QUEUE_OK) {
    DecodeUnit* unit = static_cast<DecodeUnit*>(data);
    units.push_back(CopyUnit(unit));
    // Freed right after copying, so the counting memory sees every taken unit released.
    FreeDecodeUnit(unit);
  }
  return units;
}

bool TakeIdrRequest() {
  // Both the flag and the event are read and cleared; the test fails if only one was set, and the
  // result is true only when both were.
  bool flag = InterlockedExchange(&idrFrameRequired, 0) != 0;
  bool signalled = WaitForSingleObject(invalidateRefFramesEvent, 0) == WAIT_OBJECT_0;
  ResetEvent(invalidateRefFramesEvent);
  EXPECT_EQ(flag, signalled) << "the flag and the event go together";
  return flag && signalled;
}

int DroppedFrameCount() {
  // Needs the mutex SetUp creates, so this must not run after TearDown closes it.
  WaitForSingleObject(g_droppedFrameMutex, INFINITE);
  int count = g_droppedFrameCount;
  ReleaseMutex(g_droppedFrameMutex);
  return count;
}

void DepacketizerTest::SetUp() {
  RecordCoreLog();
  UseCountingMemory();
  ASSERT_EQ(0, InitializeControlStream());
  g_droppedFrameMutex = CreateMutexW(nullptr, FALSE, nullptr);
  g_droppedFrameCount = 0;
  InitWithCapabilities(0);
}

void DepacketizerTest::InitWithCapabilities(int capabilities) {
  CleanupVideoDepacketizer();  // harmless before the first init: nothing is held
  // Callbacks are reset to defaults with only capabilities set before the depacketizer initializes
  // with them.
  g_decoderCallbacks = DecoderRendererCallbacks{};
  g_decoderCallbacks.capabilities = capabilities;
  ASSERT_EQ(0, InitVideoDepacketizer());
}

void DepacketizerTest::TearDown() {
  CleanupVideoDepacketizer();
  // Checked after cleanup has freed what the depacketizer held, and before counting memory is
  // switched off.
  EXPECT_EQ(0, LiveBlocks()) << "fragments or units leaked";
  EXPECT_EQ(0, BadReleases()) << "a block was freed twice or was not ours";
  UseDefaultMemory();
  CleanupControlStream();
  // The global is nulled before the handle is closed, so it never names a closed handle.
  HANDLE mutex = g_droppedFrameMutex;
  g_droppedFrameMutex = nullptr;
  CloseHandle(mutex);
  g_decoderCallbacks = DecoderRendererCallbacks{};
  // Unhooks the recorder that RecordCoreLog installed in SetUp.
  g_listener.logText = nullptr;
}
